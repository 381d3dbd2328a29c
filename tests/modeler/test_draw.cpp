// test_draw.cpp - The modeler's scene drawing as the capture backend records it: the fan
// triangles of each face, their colours, alphas, depth and cull states; the wireframe of each
// mode; Vertex mode's dots; the gizmo and the brush ring drawn through the model.
#include "test_pick_fixtures.h"
#include "model_fixtures.h"

#include "gfx_test.h"
#include "raymath.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr Color C_SELECTED = {255, 160, 40, 255};
constexpr Color C_WIRE = {30, 30, 34, 255};
constexpr Color C_DOT = {20, 20, 24, 255};
constexpr Color C_HOT = {255, 230, 90, 255};

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class Draw : public ::testing::Test {
protected:
  void SetUp() override {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 200, "draw");
    ASSERT_TRUE(IsWindowReady());
    fix_front();
  }
  void TearDown() override {
    gfx_capture_end();
    CloseWindow();
  }
  // What fn draws inside a camera pass with the depth test on, as recorded calls.
  std::vector<GfxDrawCall> run(const std::function<void()> &fn) {
    gfx_capture_begin(true);
    rlEnableDepthTest();
    fn();
    rlDrawRenderBatchActive();
    rlDisableDepthTest();
    gfx_capture_end();
    return gfx_capture().draws;
  }
  static std::vector<const GfxDrawCall *> of_mode(const std::vector<GfxDrawCall> &d, int mode) {
    std::vector<const GfxDrawCall *> out;
    for (const GfxDrawCall &c : d)
      if (c.mode == mode) out.push_back(&c);
    return out;
  }
  static int count_color(const std::vector<GfxDrawCall> &d, int mode, Color col) {
    int n = 0;
    for (const GfxDrawCall &c : d)
      if (c.mode == mode)
        for (Color k : c.colors) n += same(k, col);
    return n;
  }
};

// A regular n-gon of radius 1 in the plane z = 0, facing the eye, in colour (190, 190, 196).
int32_t ngon(int32_t n) {
  int32_t v[MAX_FACE_CORNERS];
  for (int32_t i = 0; i < n; i++) {
    float a = 6.2831853f * (float)i / (float)n;
    v[i] = add_v(cosf(a), sinf(a), 0, 0);
  }
  return add_f(n, v, 190, 190, 196, 0);
}

TEST_F(Draw, AFaceOfNCornersIsNMinusTwoTriangles) {
  for (int32_t n : {3, 4, 5, 8}) {
    SCOPED_TRACE(n);
    fix_front();
    ngon(n);
    auto d = run([] { draw_faces(0); });
    auto tris = of_mode(d, RL_TRIANGLES);
    ASSERT_EQ(tris.size(), 1u);
    ASSERT_EQ(tris[0]->vertexCount, 3 * (n - 2));
    // The fan: (v0, v1, v2), then (v0, v2, v3) ...
    const auto &p = tris[0]->positions;
    EXPECT_NEAR(p[0].x, 1, 1e-5f);
    if (n > 3) {
      EXPECT_NEAR(p[3].x, 1, 1e-5f);
      EXPECT_NEAR(p[4].x, p[2].x, 1e-6f);
      EXPECT_NEAR(p[4].y, p[2].y, 1e-6f);
    }
  }
}

// Shades by hand: a face towards the eye with normal (0, 0, 1) has shade 0.55 + 0.45 x 0.48795 =
// 0.7695775. Cutter red (230, 70, 70) becomes (177.0, 53.87, 53.87) -> (177, 53, 53); highlighted,
// x 0.55 + (114.75, 72, 18) -> (212.1, 101.6, 47.6) -> (212, 101, 47). The face's own
// (190, 190, 196) becomes (146.2, 146.2, 150.8) -> (146, 146, 150); highlighted (195, 152, 100).
TEST_F(Draw, CuttersSeeThroughRedInEveryMode) {
  for (int32_t mode = MODE_OBJECT; mode <= MODE_SCULPT; mode++) {
    SCOPED_TRACE(mode);
    fix_front();
    ngon(4);
    g_model.objNeg[0] = 1;
    g_model.objs[0] = 1;
    g_model.mode = mode;
    EXPECT_TRUE(of_mode(run([] { draw_faces(0); }), RL_TRIANGLES).empty()); // not opaque
    auto d = run([] { draw_mesh(); });
    auto tris = of_mode(d, RL_TRIANGLES);
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_FALSE(tris[0]->depthMask);
    EXPECT_TRUE(tris[0]->depthTest);
    EXPECT_FALSE(tris[0]->cullFace);
    Color want = mode == MODE_OBJECT ? Color{212, 101, 47, 80} : Color{177, 53, 53, 80};
    for (Color c : tris[0]->colors) EXPECT_TRUE(same(c, want)) << (int)c.r << " " << (int)c.g << " " << (int)c.a;
  }
}

TEST_F(Draw, OpaqueXrayAndHighlight) {
  struct Row {
    int xray;
    int32_t mode;
    int selected;
    Color want;
    bool depthMask;
  } rows[] = {
      {0, MODE_FACE, 0, {146, 146, 150, 255}, true},
      {0, MODE_FACE, 1, {195, 152, 100, 255}, true},
      {0, MODE_VERTEX, 1, {146, 146, 150, 255}, true},  // no highlight outside Face and Object
      {1, MODE_FACE, 0, {146, 146, 150, 120}, false},   // X-ray: see-through, no depth writes
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode * 10 + r.selected + 100 * r.xray);
    fix_front();
    int32_t f = ngon(4);
    g_model.fs[f] = (uint8_t)r.selected;
    g_model.xray = r.xray;
    g_model.mode = r.mode;
    auto d = run([] { draw_mesh(); });
    auto tris = of_mode(d, RL_TRIANGLES);
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0]->depthMask, r.depthMask);
    for (Color c : tris[0]->colors) EXPECT_TRUE(same(c, r.want)) << (int)c.r << " " << (int)c.b;
    // The wireframe comes after, depth-tested, writing depth, with culling back on: with X-ray it
    // shows through the whole model.
    auto lines = of_mode(d, RL_LINES);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]->depthTest);
    EXPECT_TRUE(lines[0]->depthMask);
    EXPECT_TRUE(lines[0]->cullFace);
  }
}

TEST_F(Draw, ShadeByTheLightAndFromBehind) {
  // Colour (200, 100, 40). From behind: x 0.35 -> (70, 35, 14). A face with normal (0, 1, 0) seen
  // from above: 0.55 + 0.45 x 0.78072 = 0.901324 -> (180.26, 90.13, 36.05) -> (180, 90, 36).
  struct Row {
    Vector3 eye;
    bool flip;
    Color want;
  } rows[] = {
      {{0, 0, 10}, true, {70, 35, 14, 255}},     // wound away from the eye
      {{0, 5, 10}, false, {180, 90, 36, 255}},   // turned up, below the eye
      {{0, -5, 10}, false, {70, 35, 14, 255}},   // turned up, seen from below
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.eye.y);
    fix_view(r.eye, {0, 0, 0});
    int32_t v[4];
    if (r.eye.y == 0) { // in the plane z = 0
      v[0] = add_v(-1, -1, 0, 0), v[1] = add_v(1, -1, 0, 0), v[2] = add_v(1, 1, 0, 0), v[3] = add_v(-1, 1, 0, 0);
    } else { // in the plane y = 0, facing up
      v[0] = add_v(-1, 0, -1, 0), v[1] = add_v(-1, 0, 1, 0), v[2] = add_v(1, 0, 1, 0), v[3] = add_v(1, 0, -1, 0);
    }
    int32_t f = add_f(4, v, 200, 100, 40, 0);
    if (r.flip) face_flip(f);
    auto d = run([] { draw_faces(0); });
    auto tris = of_mode(d, RL_TRIANGLES);
    ASSERT_EQ(tris.size(), 1u);
    for (Color c : tris[0]->colors) EXPECT_TRUE(same(c, r.want)) << (int)c.r << " " << (int)c.g << " " << (int)c.b;
  }
}

TEST_F(Draw, WireframeOfEachMode) {
  // A 2 x 1 wall: 8 face edges (the middle one twice), 16 line ends. Vertices 1 and 4 make the
  // middle edge.
  struct Row {
    int32_t mode;
    bool objSel;
    int orange, dark;
  } rows[] = {
      {MODE_VERTEX, false, 0, 16}, {MODE_FACE, false, 0, 16}, {MODE_EDGE, false, 4, 12},
      {MODE_OBJECT, false, 0, 0},  {MODE_OBJECT, true, 16, 0}, {MODE_SCULPT, true, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode);
    fix_front(1, 0.5f);
    fix_wall(2, 1);
    edge_toggle(4, 1, 1);
    g_model.objs[0] = r.objSel;
    g_model.mode = r.mode;
    auto d = run([] { draw_mesh(); });
    EXPECT_EQ(count_color(d, RL_LINES, C_SELECTED), r.orange);
    EXPECT_EQ(count_color(d, RL_LINES, C_WIRE), r.dark);
  }
}

TEST_F(Draw, HiddenFacesAndTheirLonePointsAreNotDrawn) {
  // Triangles A (0, 1, 2) and B (2, 3, 4) share vertex 2. With B hidden: A's triangle and outline
  // only, and dots for 0, 1, 2; with both shown, dots for all five.
  auto scene = [](bool hideB) {
    fix_front();
    fix_tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    int32_t v[3] = {2, add_v(1, 1, 0, 0), add_v(-1, 2, 0, 0)};
    int32_t b = add_f(3, v, 190, 190, 196, 0);
    g_model.F[b].hidden = hideB;
    g_model.mode = MODE_VERTEX;
  };
  scene(true);
  auto d = run([] { draw_mesh(); });
  EXPECT_EQ(of_mode(d, RL_TRIANGLES)[0]->vertexCount, 3);
  EXPECT_EQ(count_color(d, RL_LINES, C_WIRE), 6);
  int dotsHidden = count_color(run([] { draw_dots(); }), RL_QUADS, C_DOT);
  scene(false);
  int dotsAll = count_color(run([] { draw_dots(); }), RL_QUADS, C_DOT);
  ASSERT_GT(dotsHidden, 0);
  EXPECT_EQ(dotsHidden * 5, dotsAll * 3);
  // A selected point: a larger dot in the highlight colour; none outside Vertex mode.
  g_model.vs[0] = 1;
  d = run([] { draw_dots(); });
  EXPECT_GT(count_color(d, RL_QUADS, C_SELECTED), 0);
  EXPECT_EQ(count_color(d, RL_QUADS, C_DOT) * 5, dotsAll * 4);
  // Every dot is wound as the layer's own filled circles are, so that 2D culling keeps both.
  auto turn = [](Vector3 a, Vector3 b, Vector3 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
  };
  auto circle = run([] { DrawCircleV({50, 50}, 4, C_DOT); });
  ASSERT_EQ(circle.size(), 1u);
  bool want = turn(circle[0].positions[0], circle[0].positions[1], circle[0].positions[2]);
  for (const GfxDrawCall &c : d)
    for (size_t q = 0; q + 3 < c.positions.size(); q += 4) {
      EXPECT_EQ(turn(c.positions[q], c.positions[q + 1], c.positions[q + 2]), want);
      EXPECT_EQ(turn(c.positions[q], c.positions[q + 2], c.positions[q + 3]), want);
    }
  g_model.mode = MODE_FACE;
  EXPECT_TRUE(run([] { draw_dots(); }).empty());
}

TEST_F(Draw, GizmoShowsThroughTheModel) {
  for (int32_t tool : {TOOL_MOVE, TOOL_SCALE, TOOL_ROTATE}) {
    SCOPED_TRACE(tool);
    fix_front();
    fix_cube({0, 0, 0}, 0.5f, 0);
    g_model.objs[0] = 1;
    g_model.tool = tool;
    gizmo_place();
    g_view.hotAxis = 1;
    auto d = run([] {
      gizmo_draw();
      DrawLine3D({0, 0, 0}, {1, 1, 1}, C_WIRE); // drawn after: the depth test is back on
    });
    ASSERT_GE(d.size(), 2u);
    for (size_t i = 0; i + 1 < d.size(); i++) EXPECT_FALSE(d[i].depthTest);
    EXPECT_TRUE(d.back().depthTest);
    int hot = 0, x = 0, y = 0;
    for (const GfxDrawCall &c : d)
      for (Color k : c.colors) {
        hot += same(k, C_HOT);
        x += same(k, Color{225, 70, 60, 255});
        y += same(k, Color{80, 200, 80, 255});
      }
    EXPECT_GT(hot, 0);
    EXPECT_GT(x, 0);
    EXPECT_EQ(y, 0); // the hot arm is drawn in the hot colour only
  }
  // No gizmo in Sculpt mode.
  g_model.mode = MODE_SCULPT;
  EXPECT_TRUE(run([] { gizmo_draw(); }).empty());
}

TEST_F(Draw, BrushRingLiesOnTheSurface) {
  fix_front();
  g_model.mode = MODE_SCULPT;
  g_model.mirrorX = 1;
  g_view.brushHit = 1;
  g_view.brushAt = {0.5f, 1, 0};
  g_view.brushN = {0, 1, 0};
  g_view.brushSize = 0.6f;
  auto d = run([] { draw_brush_ring(); });
  // Both rings in the plane y = 1.01, of radius 0.6 about (0.5, 1.01, 0) and its mirror image
  // (-0.5, 1.01, 0); the mirrored one at alpha 120; neither depth-tested.
  int ring = 0, mirrored = 0;
  for (const GfxDrawCall &c : d) {
    EXPECT_FALSE(c.depthTest);
    for (size_t i = 0; i < c.positions.size(); i++) {
      Vector3 p = c.positions[i];
      Color k = c.colors[i];
      EXPECT_NEAR(p.y, 1.01f, 1e-4f);
      float cx = k.a == 255 ? 0.5f : -0.5f;
      EXPECT_NEAR(Vector2Length({p.x - cx, p.z}), 0.6f, 1e-4f);
      (k.a == 255 ? ring : mirrored)++;
      EXPECT_TRUE(k.a == 255 || k.a == 120);
    }
  }
  EXPECT_GT(ring, 0);
  EXPECT_EQ(ring, mirrored);
  g_view.brushHit = 0;
  EXPECT_TRUE(run([] { draw_brush_ring(); }).empty());
}

} // namespace
