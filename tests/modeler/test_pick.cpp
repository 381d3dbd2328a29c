// test_pick.cpp - What lies under the mouse in the modeler's view and what a click, a box or an
// Alt+click selects in each mode; the point where the context menu adds shapes.
#include "test_pick_fixtures.h"
#include "model_fixtures.h"

#include "raymath.h"

#include <gtest/gtest.h>

namespace {

constexpr float EPS = 1e-3f;

#define EXPECT_V2(a, x_, y_)                                                                     \
  do {                                                                                           \
    Vector2 v2_ = (a);                                                                           \
    EXPECT_NEAR(v2_.x, (x_), EPS);                                                               \
    EXPECT_NEAR(v2_.y, (y_), EPS);                                                               \
  } while (0)
#define EXPECT_V3(a, x_, y_, z_)                                                                 \
  do {                                                                                           \
    Vector3 v3_ = (a);                                                                           \
    EXPECT_NEAR(v3_.x, (x_), EPS);                                                               \
    EXPECT_NEAR(v3_.y, (y_), EPS);                                                               \
    EXPECT_NEAR(v3_.z, (z_), EPS);                                                               \
  } while (0)

// ---- Screen, ray, plane, segment ----

TEST(PickScreen, PointsLandWhereTheCameraPutsThem) {
  fix_front();
  // One unit at depth 10 spans FIX_PPU screen units; at depth 20 half as many.
  EXPECT_V2(to_screen({0, 0, 0}), 130, 90);
  EXPECT_V2(to_screen({1, 0, 0}), 130 + FIX_PPU, 90);
  EXPECT_V2(to_screen({0, 1, 0}), 130, 90 - FIX_PPU);
  EXPECT_V2(to_screen({1, 0, -10}), 130 + FIX_PPU / 2, 90);
  // The one-matrix projection of the many-point passes lands on exactly the same spot.
  ScreenProj sp = screen_proj();
  for (Vector3 p : {Vector3{0, 0, 0}, Vector3{1.3f, -2.1f, 0.7f}, Vector3{-4, 3, -9}}) {
    Vector2 a = to_screen(p), b = screen_at(sp, p);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
  }
  // The mouse ray through a point's screen spot passes through the point.
  g_view.mouse = {130 + FIX_PPU, 90};
  Ray r = mouse_ray();
  EXPECT_V3(r.position, 0, 0, 10);
  Vector3 at = plane_hit(r, {0, 0, 0}, {0, 0, 1});
  EXPECT_V3(at, 1, 0, 0);
}

TEST(PickScreen, PlaneHits) {
  struct Row {
    Vector3 from, dir, q, n, want;
  } rows[] = {
      {{1, 5, 2}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 2}},          // straight down
      {{1, 5, 2}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 2}},           // plane behind the origin
      {{0, 5, 0}, {1, 0, 0}, {3, 0, 3}, {0, 1, 0}, {3, 0, 3}},           // parallel: the plane point
      {{0, 2, 0}, {0.7071068f, -0.7071068f, 0}, {0, 0, 0}, {0, 1, 0}, {2, 0, 0}}, // 45 degrees
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.want.x);
    EXPECT_V3(plane_hit(Ray{r.from, r.dir}, r.q, r.n), r.want.x, r.want.y, r.want.z);
  }
}

TEST(PickScreen, SegmentDistances) {
  struct Row {
    Vector2 p, a, b;
    float want;
  } rows[] = {
      {{5, 3}, {0, 0}, {10, 0}, 3},           // beside the middle
      {{-4, 3}, {0, 0}, {10, 0}, 5},          // before the start: to the end point (3-4-5)
      {{13, 4}, {0, 0}, {10, 0}, 5},          // past the end
      {{3, 4}, {1, 1}, {1, 1}, 3.6055513f},   // a segment of no length: sqrt(4 + 9)
  };
  for (const Row &r : rows) EXPECT_NEAR(seg2(r.p, r.a, r.b), r.want, 1e-5f);
}

// ---- Face pick and visibility ----

TEST(PickFace, NearestVisibleFaceWins) {
  fix_view({0.5f, 0.5f, 10}, {0.5f, 0.5f, 0});
  fix_wall(1, 1, -2); // face 0, behind
  fix_wall(1, 1, 0);  // face 1, in front
  Ray r = mouse_ray();
  float t;
  EXPECT_EQ(pick_face(r, &t), 1);
  EXPECT_NEAR(t, 10, EPS);
  face_flip(1); // seen from behind: still hit
  EXPECT_EQ(pick_face(r, &t), 1);
  int32_t same[4] = {4, 5, 6, 7}; // face 2 on face 1's corners: a tie keeps the lower index
  add_f(4, same, 1, 2, 3, 0);
  EXPECT_EQ(pick_face(r, &t), 1);
  g_model.F[1].hidden = 1;
  EXPECT_EQ(pick_face(r, &t), 2);
  g_model.F[2].hidden = 1;
  EXPECT_EQ(pick_face(r, &t), 0);
  EXPECT_NEAR(t, 12, EPS);
  g_model.F[0].hidden = 1;
  EXPECT_EQ(pick_face(r, &t), -1);
  EXPECT_EQ(t, 1e30f);
}

TEST(PickFace, EveryFanTriangleCounts) {
  fix_front();
  // A pentagon (0,0) (2,0) (2,1) (1,2) (0,1): (0.3, 1.2) lies only in its last fan triangle
  // v0 v3 v4, between the lines x = y / 2 and x = y - 1.
  int32_t v[5] = {add_v(0, 0, 0, 0), add_v(2, 0, 0, 0), add_v(2, 1, 0, 0), add_v(1, 2, 0, 0),
                  add_v(0, 1, 0, 0)};
  add_f(5, v, 1, 2, 3, 0);
  float t;
  EXPECT_EQ(pick_face(Ray{{0.3f, 1.2f, 5}, {0, 0, -1}}, &t), 0);
  EXPECT_NEAR(t, 5, EPS);
  EXPECT_EQ(pick_face(Ray{{1.8f, 1.8f, 5}, {0, 0, -1}}, &t), -1);
}

TEST(PickFace, VisibleInFrontAndNotBehindTheSurface) {
  fix_front();
  struct Row {
    Vector3 p;
    float limit;
    int xray, want;
  } rows[] = {
      {{0, 0, 0}, 10, 0, 1},       // on the surface
      {{0, 0, -0.04f}, 10, 0, 1},  // within the 0.05 margin
      {{0, 0, -0.1f}, 10, 0, 0},   // behind the surface
      {{0, 0, -0.1f}, 10, 1, 1},   // ... seen with X-ray
      {{0, 0, 12}, 1e30f, 1, 0},   // behind the eye, even with X-ray
      {{5, 0, 10}, 1e30f, 1, 0},   // level with the eye
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.p.z);
    g_model.xray = r.xray;
    EXPECT_EQ(visible(r.p, r.limit), r.want);
  }
}

// ---- Clicks ----

TEST(PickClick, VertexCloserThanTwelveUnits) {
  struct Row {
    Vector2 off;
    int picked;
  } rows[] = {{{12, 0}, 0}, {{11.9f, 0}, 1}, {{-11.9f, 0}, 1}, {{8.5f, 8.5f}, 0}, {{8.4f, 8.4f}, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.off.x);
    fix_front();
    fix_tri({0, 0, 0}, {3, 0, 0}, {0, 3, 0}); // the other corners lie 32 units away
    g_model.mode = MODE_VERTEX;
    Vector2 s = to_screen({0, 0, 0});
    fix_click({s.x + r.off.x, s.y + r.off.y});
    EXPECT_EQ(g_model.vs[0], r.picked);
    EXPECT_EQ(g_model.vs[1] + g_model.vs[2], 0);
  }
}

TEST(PickClick, VertexBehindAFaceOnlyWithXray) {
  for (int xray : {0, 1}) {
    fix_front();
    int32_t q[4] = {add_v(-2, -2, 0, 0), add_v(2, -2, 0, 0), add_v(2, 2, 0, 0), add_v(-2, 2, 0, 0)};
    add_f(4, q, 190, 190, 196, 0);
    fix_tri({0.5f, 0.5f, -3}, {3, 0.5f, -3}, {0.5f, 3, -3}); // vertex 4 behind the square
    g_model.mode = MODE_VERTEX;
    g_model.xray = xray;
    fix_click(to_screen({0.5f, 0.5f, -3}));
    EXPECT_EQ(fix_set(g_model.vs, g_model.nv), xray ? std::vector<int32_t>{4} : std::vector<int32_t>{});
    // A box takes it whatever X-ray says.
    clear_sel();
    Vector2 s = to_screen({0.5f, 0.5f, -3});
    fix_release({s.x - 3, s.y - 3}, {s.x + 3, s.y + 3});
    EXPECT_EQ(fix_set(g_model.vs, g_model.nv), std::vector<int32_t>{4});
  }
}

TEST(PickClick, VertexBehindTheEyeNever) {
  fix_front();
  g_model.xray = 1;
  // (0, 0, 12) stands behind the eye at (0, 0, 10), yet projects onto the view's centre.
  fix_tri({0, 0, 12}, {5, 0, 12}, {0, 5, 12});
  g_model.mode = MODE_VERTEX;
  fix_click(FIX_CENTRE);
  EXPECT_TRUE(fix_set(g_model.vs, g_model.nv).empty());
}

TEST(PickClick, FacesToggleOrReplace) {
  fix_front(1.5f, 0.5f);
  fix_wall(3, 1); // face i spans x = i .. i + 1
  g_model.mode = MODE_FACE;
  auto centre = [](int32_t f) { return to_screen({f + 0.5f, 0.5f, 0}); };
  struct Row {
    std::vector<int32_t> before;
    int ctrl, shift;
    Vector2 at;
    std::vector<int32_t> after;
  } rows[] = {
      {{0, 1}, 0, 1, centre(1), {0}},          // Shift+click a selected face: removed
      {{0, 2}, 0, 0, centre(0), {0}},          // plain click: only it
      {{0}, 1, 0, centre(2), {0, 2}},          // Ctrl+click: added
      {{0, 1}, 0, 0, {40, 45}, {}},            // empty space: cleared
      {{0, 1}, 0, 1, {40, 45}, {0, 1}},        // empty space, additive: nothing
  };
  for (const Row &r : rows) {
    clear_sel();
    for (int32_t f : r.before) g_model.fs[f] = 1;
    g_view.ctrl = r.ctrl, g_view.shift = r.shift;
    fix_click(r.at);
    EXPECT_EQ(fix_set(g_model.fs, g_model.nf), r.after);
  }
}

TEST(PickClick, AltClickSelectsTheQuadLoop) {
  // A 4 x 1 wall: near a vertical edge of face 1 the loop runs along the row; near its top edge
  // it runs up, where there is nothing but face 1.
  struct Row {
    Vector3 at;
    std::vector<int32_t> want;
  } rows[] = {{{1.9f, 0.5f, 0}, {0, 1, 2, 3}}, {{1.5f, 0.9f, 0}, {1}}};
  for (const Row &r : rows) {
    fix_front(2, 0.5f);
    fix_wall(4, 1);
    g_model.mode = MODE_FACE;
    g_view.alt = 1;
    fix_click(to_screen(r.at));
    EXPECT_EQ(fix_set(g_model.fs, g_model.nf), r.want);
  }
  // A closed ring of 8 quads: the walk comes round to its start edge and stops there.
  fix_view({0, 0.5f, 10}, {0, 0.5f, 0});
  fix_cylinder(8, 2, false); // face 0 spans the angles 0 .. 45 degrees, facing +z
  g_model.mode = MODE_FACE;
  g_view.alt = 1;
  fix_click(to_screen({0.05f, 0.5f, 1}));
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // A triangle beside quads: only the triangle.
  fix_front(0.5f, 0.5f);
  fix_wall(1, 1);
  int32_t tri = fix_tri({-1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  g_model.mode = MODE_FACE;
  g_view.alt = 1;
  fix_click(to_screen({-0.3f, 0.3f, 0}));
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), std::vector<int32_t>{tri});
}

TEST(PickClick, AltClickInObjectModeIsAPlainClick) {
  for (int alt : {0, 1}) {
    fix_front(1.5f, 0.5f);
    fix_wall(1, 1);                                      // object 0
    fix_tri({2, 0, 0}, {3, 0, 0}, {2, 1, 0}, 1);         // object 1
    g_model.mode = MODE_OBJECT;
    g_model.objs[0] = 1;
    g_view.alt = alt;
    fix_click(to_screen({2.2f, 0.2f, 0}));
    EXPECT_EQ(fix_set(g_model.objs, MODEL_OBJECTS), std::vector<int32_t>{1});
  }
}

TEST(PickClick, EdgesNearerThanEightUnits) {
  fix_front(1.5f, 0.5f);
  fix_wall(3, 1); // vertical edge x = 0 joins vertices 0 and 4
  g_model.mode = MODE_EDGE;
  Vector2 e = to_screen({0, 0.5f, 0});
  fix_click({e.x - 8, e.y});
  EXPECT_EQ(g_model.nes, 0);
  fix_click({e.x - 7.9f, e.y});
  ASSERT_EQ(g_model.nes, 1);
  EXPECT_EQ(em_edge_key(g_model.es[0].a, g_model.es[0].b), em_edge_key(0, 4));
  // Ctrl+click on it again takes it away; Ctrl+click on another adds it.
  g_view.ctrl = 1;
  fix_click({e.x - 2, e.y});
  EXPECT_EQ(g_model.nes, 0);
  fix_click(to_screen({1, 0.5f, 0}));
  fix_click(to_screen({2, 0.5f, 0}));
  EXPECT_EQ(g_model.nes, 2);
  // Alt+click in Vertex mode: the loop's points stay selected, its edges do not.
  g_view.ctrl = 0, g_view.alt = 1;
  g_model.mode = MODE_VERTEX;
  fix_click(to_screen({1, 0.5f, 0}));
  EXPECT_EQ(g_model.nes, 0);
  EXPECT_TRUE(g_model.vs[1] && g_model.vs[5]);
}

// ---- Boxes ----

TEST(PickBox, TakesEverythingInsideThroughTheModel) {
  // A cube (object 0), a hidden triangle (object 1) and a triangle behind the eye (object 2):
  // a box over the whole view takes the cube's back points too, nothing hidden and nothing
  // behind the eye, whose points would project onto the view's centre.
  struct Row {
    int32_t mode;
    int32_t count;
  } rows[] = {{MODE_VERTEX, 8}, {MODE_EDGE, 12}, {MODE_FACE, 6}, {MODE_OBJECT, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode);
    fix_front();
    fix_cube({0, 0, 0}, 1, 0);
    int32_t hid = fix_tri({0.2f, 0.2f, 2}, {0.5f, 0.2f, 2}, {0.2f, 0.5f, 2}, 1);
    g_model.F[hid].hidden = 1;
    fix_tri({0, 0, 12}, {1, 0, 12}, {0, 1, 12}, 2);
    g_model.mode = r.mode;
    fix_release({30, 40}, {230, 140});
    int32_t got = r.mode == MODE_VERTEX ? (int32_t)fix_set(g_model.vs, g_model.nv).size()
                  : r.mode == MODE_EDGE ? g_model.nes
                  : r.mode == MODE_FACE ? (int32_t)fix_set(g_model.fs, g_model.nf).size()
                                        : (int32_t)fix_set(g_model.objs, MODEL_OBJECTS).size();
    EXPECT_EQ(got, r.count);
    if (r.mode == MODE_VERTEX) {
      EXPECT_EQ(fix_set(g_model.vs, g_model.nv).back(), 7);
    }
    if (r.mode == MODE_OBJECT) {
      EXPECT_EQ(g_model.objs[0], 1);
    }
    // A second, additive box over the same ground adds no edge twice.
    if (r.mode == MODE_EDGE) {
      g_view.shift = 1;
      fix_release({30, 40}, {230, 140});
      EXPECT_EQ(g_model.nes, 12);
    }
  }
  // A small box round the centre: the front and the back face's centres, one behind the other.
  fix_front();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  fix_release({125, 85}, {135, 95});
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{4, 5}));
}

// ---- The context menu's point ----

TEST(PickMenu, PointForAddedShapes) {
  fix_view({0, 6, 8}, {0, 0, 0});
  g_view.mouse = to_screen({1.1f, 0, 2.6f});
  pick_menu_point();
  EXPECT_EQ(g_view.menuOpen, 1);
  EXPECT_EQ(g_view.menuSub, -1);
  EXPECT_V2(g_view.menuAt, g_view.mouse.x, g_view.mouse.y);
  EXPECT_V3(g_view.addAt, 1.0f, 1, 2.5f); // rounded to 0.25, then lifted onto the ground
  g_model.snapOn = 0;
  pick_menu_point();
  EXPECT_V3(g_view.addAt, 1.1f, 1, 2.6f);
  // On a face: where the ray meets it, not lifted. From (0, 6, 8) towards the origin the ray
  // meets the cube's front (z = 1) at 7/8 of the way: (0, 0.75, 1).
  fix_view({0, 6, 8}, {0, 0, 0});
  fix_cube({0, 0, 0}, 1, 0);
  g_view.mouse = to_screen({0, 0, 0});
  pick_menu_point();
  EXPECT_V3(g_view.addAt, 0, 0.75f, 1);
  // Looking level: a ray along the ground gives the origin; one that meets it more than 200 units
  // away gives the camera target.
  fix_view({0, 1, 0}, {0, 1, -10});
  g_model.camTarget = {2, 0, 3};
  g_view.mouse = FIX_CENTRE;
  pick_menu_point();
  EXPECT_V3(g_view.addAt, 0, 1, 0);
  g_view.mouse = {130, 90.2f}; // about 0.0019 radians down: the ground some 540 units away
  pick_menu_point();
  EXPECT_V3(g_view.addAt, 2, 1, 3);
  // A snap step of 0 leaves the point as it is rather than making it NaN.
  fix_view({0, 6, 8}, {0, 0, 0});
  g_view.snapStep = 0;
  g_view.mouse = to_screen({1.1f, 0, 2.6f});
  pick_menu_point();
  EXPECT_V3(g_view.addAt, 1.1f, 1, 2.6f);
}

} // namespace
