// test_sculpt.cpp - The sculpt brushes on a flat grid of unit quads: the falloff's edge, Raise and
// its inverse, the frame time's cap, Smooth's share, Mirror X, hidden faces, Grab, and a stroke
// whose model changed under it.
#include "view.h"

#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 9 x 9 grid of unit quads facing up, centred on the origin: vertex (x, z) for x, z in -4..4
// at index (z + 4) * 9 + (x + 4). Every vertex normal is (0, 1, 0).
int32_t at(int x, int z) { return (z + 4) * 9 + (x + 4); }

struct SculptTest : ::testing::Test {
  void SetUp() override {
    model_reset();
    g_model.mirrorX = 0;
    for (int z = -4; z <= 4; z++)
      for (int x = -4; x <= 4; x++) add_v((float)x, 0, (float)z, 0);
    for (int z = -4; z < 4; z++)
      for (int x = -4; x < 4; x++) {
        int32_t q[4] = {at(x, z), at(x, z + 1), at(x + 1, z + 1), at(x + 1, z)};
        add_f(4, q, 190, 190, 196, 0);
      }
    ViewState &v = g_view;
    v.brush = 0, v.brushSize = 2, v.brushStr = 0.5f;
    v.brushHit = 1, v.brushAt = {0, 0, 0}, v.brushN = {0, 1, 0};
    v.stroking = 0;
  }
  void TearDown() override {
    sculpt_end();
    g_model.mirrorX = 0;
  }
  static Vector3 p(int32_t i) { return {g_model.V[i].x, g_model.V[i].y, g_model.V[i].z}; }
  static void stroke(float dt, int invert = 0, int smooth = 0) {
    sculpt_begin();
    sculpt_step(dt, invert, smooth);
    sculpt_end();
  }
};

// Raise moves by strength x r x 0.8 x dt x F along the brush normal, F = (1 - (d/r)^2)^2: with
// strength 0.5, r 2 and dt 0.05 that is 0.04 F. F is 1 at the centre, 0.5625 at d 1, 0.25 at
// d sqrt 2 and 0 at d = r = 2 and beyond. Ctrl lowers by as much; a frame of 0.2 s counts as 0.05.
TEST_F(SculptTest, RaiseFollowsTheFalloffInvertsAndCapsTheFrameTime) {
  struct Row {
    const char *what;
    float dt;
    int invert;
    float sign;
  } rows[] = {{"raise", 0.05f, 0, 1}, {"Ctrl lowers", 0.05f, 1, -1}, {"0.2 s acts as 0.05 s", 0.2f, 0, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    stroke(row.dt, row.invert);
    EXPECT_NEAR(p(at(0, 0)).y, row.sign * 0.04f, 1e-6);
    EXPECT_NEAR(p(at(1, 0)).y, row.sign * 0.0225f, 1e-6);
    EXPECT_NEAR(p(at(1, 1)).y, row.sign * 0.01f, 1e-6);
    EXPECT_EQ(p(at(2, 0)).y, 0) << "exactly r from the centre";
    EXPECT_EQ(p(at(3, 3)).y, 0);
    EXPECT_EQ(p(at(1, 0)).x, 1) << "Raise moves along the normal only";
  }
  EXPECT_EQ(g_model.nundo, 1) << "a stroke is one undo step";
}

// Smooth at strength 1 and dt 0.05 moves the vertex at the brush centre (F 1) 8 x 1 x 0.05 =
// 40 % of the way to the mean of its neighbours (each listed twice, as two faces share each
// edge; all at y 0).
TEST_F(SculptTest, SmoothTakesItsShareTowardsTheNeighbours) {
  g_model.V[at(0, 0)].y = 1;
  g_view.brushAt = {0, 1, 0};
  g_view.brushStr = 1;
  g_view.brush = 1;
  stroke(0.05f);
  EXPECT_NEAR(p(at(0, 0)).y, 0.6f, 1e-6);
  // Its neighbour (1, 0, 0) lies sqrt 2 from the centre (F 0.25, t 0.1) and moves towards its own
  // neighbours' mean, which holds the raised vertex once in 4: mean y 0.25, so 0.1 x 0.25.
  EXPECT_NEAR(p(at(1, 0)).y, 0.025f, 1e-6);
}

// With Mirror X a raise at (1, 0, 0) raises (-1, 0, 0) as well; the vertices on x = 0 get both
// applications and keep x = 0 exactly.
TEST_F(SculptTest, MirrorXRaisesBothSidesAndKeepsTheMirrorPlane) {
  g_model.mirrorX = 1;
  g_view.brushAt = {1, 0, 0};
  g_view.brushSize = 1.5f;
  // 0.5 x 1.5 x 0.8 x 0.05 = 0.03 at F 1; (0, 0, 0) is 1 from both centres: F (1 - 1/2.25)^2 each.
  const float f1 = (1 - 1 / 2.25f) * (1 - 1 / 2.25f);
  g_view.brush = 4; // Pinch: pulls sideways, so the plane's own points would leave it unless kept
  stroke(0.05f);
  EXPECT_EQ(p(at(0, 1)).x, 0);
  EXPECT_EQ(p(at(0, -1)).x, 0);
  EXPECT_LT(p(at(2, 1)).x, 2) << "pinched towards the centre";
  SetUp();
  g_model.mirrorX = 1;
  g_view.brushAt = {1, 0, 0};
  g_view.brushSize = 1.5f;
  stroke(0.05f);
  EXPECT_NEAR(p(at(1, 0)).y, 0.03f, 1e-6);
  EXPECT_NEAR(p(at(-1, 0)).y, 0.03f, 1e-6);
  // The second application sees the point already raised by 0.03 F, a hair further away.
  EXPECT_NEAR(p(at(0, 0)).y, 2 * 0.03f * f1, 1e-5);
  EXPECT_EQ(p(at(0, 0)).x, 0);
}

// A hidden face's own vertices never move; a Grab stroke with Shift smooths instead and then
// needs the mouse over a face.
TEST_F(SculptTest, HiddenVerticesStayAndShiftTurnsGrabIntoSmooth) {
  const int32_t first = g_model.nv;
  add_v(0.2f, 0.1f, 0.2f, 0), add_v(0.2f, 0.1f, 0.4f, 0), add_v(0.4f, 0.1f, 0.4f, 0);
  int32_t tri[3] = {first, first + 1, first + 2};
  const int32_t f = add_f(3, tri, 190, 190, 196, 0);
  g_model.F[f].hidden = 1;
  stroke(0.05f);
  for (int32_t i = first; i < first + 3; i++) EXPECT_EQ(p(i).y, 0.1f) << i;

  SetUp();
  g_model.V[at(0, 0)].y = 1;
  g_view.brush = 3;
  g_view.brushHit = 0;
  stroke(0.05f, 0, 1);
  EXPECT_EQ(p(at(0, 0)).y, 1) << "smoothing needs the mouse over a face";
  g_view.brushHit = 1;
  stroke(0.05f, 0, 1);
  EXPECT_LT(p(at(0, 0)).y, 1);
}

// Grab: looking straight down at the start point, so the drag plane is y = 0, the mouse moved
// off it drags the point under it by the whole way (weight 1) and leaves points r or more away;
// with Mirror X the mirrored side moves mirrored in x.
TEST_F(SculptTest, GrabDragsByTheWeightsAndMirrors) {
  ViewState &v = g_view;
  v.view = {0, 0, 200, 200};
  v.rtW = v.rtH = 200;
  v.cam = Camera3D{{1, 10, 0}, {1, 0, 0}, {0, 0, -1}, 50, CAMERA_PERSPECTIVE};
  g_model.mirrorX = 1;
  v.brush = 3;
  v.brushAt = {1, 0, 0};
  v.brushSize = 1.5f;
  v.mouse = {100, 100};
  sculpt_begin();
  v.mouse = {130, 100};
  const Vector3 hit = plane_hit(mouse_ray(), {1, 0, 0}, {0, 1, 0});
  const Vector3 d = {hit.x - 1, hit.y, hit.z};
  ASSERT_GT(fabsf(d.x) + fabsf(d.z), 0.1f);
  sculpt_step(1.0f / 60, 0, 0);
  sculpt_end();
  EXPECT_NEAR(p(at(1, 0)).x, 1 + d.x, 1e-5);
  EXPECT_NEAR(p(at(1, 0)).z, d.z, 1e-5);
  EXPECT_NEAR(p(at(-1, 0)).x, -1 - d.x, 1e-5) << "the mirrored point moves mirrored";
  EXPECT_EQ(p(at(3, 0)).x, 3);
  EXPECT_EQ(p(at(0, 0)).x, 0) << "the mirror plane keeps its x";
}

// A change not made by the stroke ends it: vertices added under it end it at its next step,
// which then moves nothing and reads no table past its end; an undo (Ctrl+Z with Ctrl held for
// the inverted brush) or redo ends it at once, so a Grab does not put the undone positions back.
TEST_F(SculptTest, AStrokeWhoseModelChangedEnds) {
  g_view.brush = 1;
  sculpt_begin();
  add_v(9, 9, 9, 0);
  sculpt_step(0.05f, 0, 0);
  EXPECT_EQ(g_view.stroking, 0);
  EXPECT_EQ(p(at(0, 0)).y, 0);

  SetUp();
  g_view.brush = 0;
  sculpt_begin();
  sculpt_step(0.05f, 0, 0);
  ASSERT_GT(p(at(0, 0)).y, 0);
  do_undo();
  EXPECT_EQ(g_view.stroking, 0);
  EXPECT_EQ(p(at(0, 0)).y, 0);
  sculpt_step(0.05f, 0, 0);
  EXPECT_EQ(p(at(0, 0)).y, 0) << "the ended stroke does nothing more";
}

} // namespace
