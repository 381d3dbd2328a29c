// test_terrain.cpp - The terrain tool on a started engine behind a capture-only window: the brushes
// under scripted mouse over a fixed camera with the clock held (so every frame's time is known),
// strokes and their undo, the tab's buttons and fields, and making a terrain.
#include "terraintool.h"

#include "view_host.h"

#include "simstate.h"
#include "terrain.h"

#include <cmath>
#include <vector>

namespace {

// The grid every test starts from: 64 cells of 4 studs, flat at 0, centred on the origin, so
// vertex (row i, column j) lies at (-128 + 4j, -128 + 4i); the origin is vertex (32, 32).
constexpr int N = 65, MID = 32;

struct TerrainTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_terrain_test_"), 1); }
  static void TearDownTestSuite() {
    terr_undo_clear();
    terrain_free();
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    g_studio.font = Font{};  // the layer's own font, whose glyphs the checks count
    ASSERT_NE(studio_new("Terrain", g_engine.workspace, "Terrain"), nullptr);
    ASSERT_EQ(terrain_create(64, 4, 0), 1);
    ASSERT_EQ(terrain_sync(), 1);
    terr_undo_clear();
    TerrainTool &t = g_terr;
    t.terrTool = TERR_RAISE, t.terrSize = 12, t.terrStrength = 0.5f, t.terrDepth = 4, t.terrMat = 0;
    t.terrStroke = t.terrHit = 0;
    g_studio.showOutput = 1, g_studio.bottomTab = TAB_TERRAIN, g_studio.openMenu = -1;
    // Looking down at the origin from the south and above.
    g_studio.cam = Camera3D{{0, 60, 60}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
    // A frame without a press, so that the next frame's time is the one a test gives.
    frame();
  }
  void TearDown() override {
    for (int k : {KEY_LEFT_SHIFT}) gfx_input_key(k, false);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
    terr_undo_clear();
    g_studio.gamedir[0] = 0;
  }
  static float &h(int i, int j) { return g_sim.terrain.heights[i * N + j]; }
  static float &water(int i, int j) { return g_sim.terrain.water[i * N + j]; }
  // One studio frame of dt seconds: the clock moves on, the queued input arrives, and the frame
  // runs terrain_sync and the brush as the studio's frame does.
  static void frame(double dt = 1.0 / 60) {
    host.clock += dt;
    gfx_clock_set(host.clock);
    BeginDrawing();
    EndDrawing();
    g_studio.mouseTaken = 0;
    terrain_sync();
    terr_update();
  }
  static void aim(Vector3 p) {
    const Vector2 s = ViewHost::at(p);
    gfx_input_mouse_move(s.x, s.y);
  }
  static void press(Vector3 p, double dt = 1.0 / 60) {
    aim(p);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame(dt);
  }
  static void release() {
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
  }
  static std::vector<float> heights() {
    return std::vector<float>(g_sim.terrain.heights, g_sim.terrain.heights + N * N);
  }
};

TEST_F(TerrainTest, RaiseLiftsTheCentreAndHalfAsFastHalfwayOut) {
  g_terr.terrSize = 8;  // R / 2 is the next vertex, 4 studs away
  const int changes = g_sim.terrain.changes;
  press({0, 0, 0});
  ASSERT_EQ(g_terr.terrHit, 1);
  // 16 x falloff x strength x dt: 16 x 1 x 0.5 / 60 at the centre, falloff 0.5 at R / 2.
  EXPECT_NEAR(h(MID, MID), 16 * 0.5 / 60, 1e-3);
  EXPECT_NEAR(h(MID, MID + 1), 16 * 0.5 * 0.5 / 60, 1e-3);
  EXPECT_NEAR(h(MID, MID + 2), 0, 1e-6) << "the rim does not move";
  frame();
  EXPECT_NEAR(h(MID, MID), 2 * 16 * 0.5 / 60, 2e-3);
  EXPECT_GT(g_sim.terrain.changes, changes);
  EXPECT_EQ(g_studio.dirty, 1);
}

TEST_F(TerrainTest, FlattenAndSmoothReachTheirTargetInOneLongFrameWithoutOvershoot) {
  // Flatten to the start height 0: a long frame sets the vertex to it (a = min(10 f s dt, 1)).
  g_terr.terrTool = TERR_FLATTEN;
  h(MID, MID + 1) = 10, h(MID + 1, MID) = -6;
  press({0, 0, 0}, 1.0);
  EXPECT_EQ(h(MID, MID + 1), 0);
  EXPECT_EQ(h(MID + 1, MID), 0);
  release();
  // Smooth a spike of 8: the centre takes its neighbours' average 0, each neighbour the average
  // of the copy's (8 + 0 + 0 + 0) / 4 = 2, all at once.
  g_terr.terrTool = TERR_SMOOTH;
  h(MID, MID) = 8;
  // Aimed at the spike's face towards the camera, halfway up (its top is only grazed).
  press({0, 4, 2}, 1.0);
  EXPECT_NEAR(h(MID, MID), 0, 1e-5);
  EXPECT_NEAR(h(MID, MID + 1), 2, 1e-5);
  EXPECT_NEAR(h(MID - 1, MID), 2, 1e-5);
}

TEST_F(TerrainTest, WaterStaysOffAHillAboveTheStrokesLevel) {
  // Start at height 0 with depth 4: the level is 4, laid where the ground is below 5.
  g_terr.terrTool = TERR_WATER;
  h(MID, MID + 2) = 20;
  h(MID, MID - 2) = 4.5f;
  press({0, 0, 0});
  EXPECT_EQ(water(MID, MID), 4);
  EXPECT_EQ(water(MID, MID - 2), 4);
  EXPECT_EQ(water(MID, MID + 2), TERRAIN_NO_WATER) << "the hilltop stays dry";
  release();
  g_terr.terrTool = TERR_UNWATER;
  press({0, 0, 0});
  EXPECT_EQ(water(MID, MID), TERRAIN_NO_WATER);
}

TEST_F(TerrainTest, ShiftTurnsRaiseIntoLowerWhileItIsHeld) {
  gfx_input_key(KEY_LEFT_SHIFT, true);
  press({0, 0, 0});
  const float step = 16 * 0.5f / 60;
  EXPECT_NEAR(h(MID, MID), -step, 1e-3);
  gfx_input_key(KEY_LEFT_SHIFT, false);
  frame();
  EXPECT_NEAR(h(MID, MID), 0, 2e-3);
  frame();
  EXPECT_NEAR(h(MID, MID), step, 3e-3);
}

TEST_F(TerrainTest, TwentyStrokesAreKeptAndUndoneNewestFirst) {
  std::vector<std::vector<float>> before;
  for (int k = 0; k < 21; k++) {
    before.push_back(heights());
    press({0, h(MID, MID), 0});
    release();
  }
  EXPECT_EQ(terr_undo_count(), 20) << "the 21st stroke drops the first";
  for (int k = 0; k < 20; k++) EXPECT_EQ(terr_undo_pop(), 1);
  EXPECT_EQ(heights(), before[1]) << "the last undo gives the grid as it was before the second stroke";
  EXPECT_EQ(terr_undo_pop(), 0);
}

TEST_F(TerrainTest, AnUndoEntryOfAnotherGridSizeIsDropped) {
  press({0, 0, 0});
  release();
  ASSERT_EQ(terr_undo_count(), 1);
  ASSERT_EQ(terrain_create(32, 4, 0), 1);
  const std::vector<float> now(g_sim.terrain.heights, g_sim.terrain.heights + 33 * 33);
  EXPECT_EQ(terr_undo_pop(), 1);
  EXPECT_EQ(terr_undo_count(), 0);
  EXPECT_EQ(std::vector<float>(g_sim.terrain.heights, g_sim.terrain.heights + 33 * 33), now);
}

TEST_F(TerrainTest, BrushingNeverLeavesTheHeightRange) {
  struct Case {
    int tool;
    float start, strength, expect;
  } cases[] = {
      {TERR_RAISE, 999.9f, 1, 1000},   // raised past the top
      {TERR_LOWER, -399.9f, 1, -400},  // lowered past the bottom
      {TERR_PAINT, 1200, 1, 1000},     // any tool clamps a vertex out of range
      {TERR_WATER, -500, 1, -400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    g_terr.terrTool = c.tool, g_terr.terrStrength = c.strength;
    for (float *p = g_sim.terrain.heights; p < g_sim.terrain.heights + N * N; p++) *p = c.start;
    g_terr.terrPoint = {0, c.start, 0};
    terr_apply(1.0f);
    EXPECT_EQ(h(MID, MID), c.expect);
  }
}

// Each height tool against the brush's rules worked vertex by vertex in doubles: the falloff
// 0.5 + 0.5 cos(pi d / R) within R of the brush point; Raise and Lower move by 16 f s dt; Smooth
// moves towards the mean of the four neighbours as they were before the frame (at a grid edge the
// vertex stands in for the one missing) by min(10 f s dt, 1); Flatten towards the stroke's height
// by the same share. The grid is bumpy so that every neighbour differs, and the brush lies on the
// grid's corner, on its edge and inside, so that the edge columns and rows are crossed.
TEST_F(TerrainTest, HeightToolsFollowTheBrushRuleAtEdgesAndInside) {
  auto bump = [](int i, int j) { return (float)(std::sin(i * 0.7) * 3 + std::cos(j * 1.3) * 2 + (i * 7 + j * 3) % 5); };
  const int tools[] = {TERR_RAISE, TERR_LOWER, TERR_SMOOTH, TERR_FLATTEN};
  const Vector3 points[] = {{-128, 1.5f, -128}, {-126, 1.5f, 10}, {3, 1.5f, -7}, {128, 1.5f, 127}};
  const float dt = 1.0f / 30;
  for (int tool : tools)
    for (Vector3 p : points) {
      SCOPED_TRACE(testing::Message() << "tool " << tool << " at " << p.x << ", " << p.z);
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) h(i, j) = bump(i, j);
      const std::vector<float> before = heights();
      g_terr.terrTool = tool, g_terr.terrSize = 21, g_terr.terrStrength = 0.7f;
      g_terr.terrPoint = p;
      g_terr.terrFlatH = p.y;
      terr_apply(dt);
      const double R = 21, s = 0.7;
      int moved = 0;
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
          const double dx = -128 + 4 * j - p.x, dz = -128 + 4 * i - p.z, d = std::sqrt(dx * dx + dz * dz);
          const double old = before[i * N + j];
          double want = old;
          if (d <= R) {
            const double f = 0.5 + 0.5 * std::cos(3.141592653589793 * d / R);
            auto at = [&](int a, int b) {
              return (a < 0 || a >= N || b < 0 || b >= N) ? old : (double)before[a * N + b];
            };
            const double share = std::min(10 * f * s * dt, 1.0);
            switch (tool) {
            case TERR_RAISE: want = old + 16 * f * s * dt; break;
            case TERR_LOWER: want = old - 16 * f * s * dt; break;
            case TERR_SMOOTH:
              want = old + ((at(i, j - 1) + at(i, j + 1) + at(i - 1, j) + at(i + 1, j)) / 4 - old) * share;
              break;
            case TERR_FLATTEN: want = old + (p.y - old) * share; break;
            }
            moved += want != old;
          }
          ASSERT_NEAR(h(i, j), want, 2e-4) << "vertex " << i << ", " << j;
        }
      EXPECT_GT(moved, 10);
    }
}

// A number that is no finite number reads as the field's minimum, and a brush point or size
// that is not finite (or far too large) never reaches the integer bounds unconverted.
TEST_F(TerrainTest, TypedValuesAndBrushBoundsStayNumbers) {
  struct Case {
    const char *typed;
    float expect;
  } cases[] = {{"0.05", 0.05f}, {"0.3", 0.3f}, {"5", 1}, {"-2", 0.05f}, {"nan", 0.05f}, {"inf", 0.05f},
               {"-inf", 0.05f}, {"abc", 0.05f}, {"", 0.05f}, {"1e999", 0.05f}};
  for (const Case &c : cases) EXPECT_FLOAT_EQ(terr_field_value(c.typed, 0.05f, 1), c.expect) << c.typed;

  const std::vector<float> flat = heights();
  g_terr.terrTool = TERR_RAISE;
  for (Vector3 p : {Vector3{NAN, 0, 0}, Vector3{0, 0, INFINITY}, Vector3{-1e30f, 0, 1e30f}}) {
    g_terr.terrPoint = p;
    terr_apply(1.0f / 60);
  }
  EXPECT_EQ(heights(), flat);
  g_terr.terrPoint = {0, 0, 0};
  g_terr.terrSize = NAN;
  terr_apply(1.0f / 60);
  EXPECT_EQ(heights(), flat);
  g_terr.terrSize = 1e30f;  // covers the whole grid, bounds saturated to its edges
  terr_apply(1.0f / 60);
  EXPECT_NEAR(h(0, 0), 16 * 0.5 / 60, 1e-3);
  EXPECT_NEAR(h(N - 1, N - 1), 16 * 0.5 / 60, 1e-3);
}

TEST_F(TerrainTest, AStrokeSlidesOnItsStartHeightsPlane) {
  // A wall of height 30 at z = 20 between the camera (south, at z = 60) and the point (0, 0, 8);
  // the stroke starts in front of it at z = 30.
  for (int j = MID - 3; j <= MID + 3; j++) h(MID + 5, j) = 30;
  g_terr.terrTool = TERR_PAINT;
  aim({0, 0, 8});
  frame();
  ASSERT_EQ(g_terr.terrHit, 1);
  EXPECT_GT(g_terr.terrPoint.y, 5) << "without a stroke the ray meets the wall";
  press({0, 0, 30});
  EXPECT_NEAR(g_terr.terrStrokeY, 0, 1e-4);
  aim({0, 0, 8});
  frame();
  ASSERT_EQ(g_terr.terrHit, 1);
  EXPECT_NEAR(g_terr.terrPoint.z, 8, 0.05f);
  EXPECT_NEAR(g_terr.terrPoint.y, 0, 1e-4);
}

TEST_F(TerrainTest, TheToolRestsWhileThePanelShowsAnotherTab) {
  g_studio.bottomTab = TAB_OUTPUT;
  press({0, 0, 0});
  EXPECT_EQ(g_terr.terrHit, 0);
  EXPECT_EQ(h(MID, MID), 0);
  EXPECT_EQ(terr_undo_count(), 0);
  EXPECT_EQ(g_studio.mouseTaken, 0) << "the view keeps its clicks";
}

// The tab's buttons, drawn at the top of a panel at y 200.
struct TerrainTab : TerrainTest {
  static constexpr float TOP = 200, Y = TOP + 8;
  static void draw_click(float x, float y) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    tab_frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    tab_frame();
  }
  static void tab_frame() {
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_terrain_tab(TOP);
    EndDrawing();
  }
};

TEST_F(TerrainTab, StrengthMinusStopsAtOneTenth) {
  for (int k = 0; k < 6; k++) draw_click(358 + 12, Y + 36 + 12);
  EXPECT_NEAR(g_terr.terrStrength, 0.1f, 1e-6);
  for (int k = 0; k < 12; k++) draw_click(440 + 12, Y + 36 + 12);
  EXPECT_FLOAT_EQ(g_terr.terrStrength, 1);
}

TEST_F(TerrainTab, MakeTerrainAtTheChosenSize) {
  for (int i = g_engine.workspace->child_count - 1; i >= 0; i--) studio_destroy(g_engine.workspace->children[i]);
  terrain_free();
  terrain_sync();
  g_terr.terrCreate = 0;
  press({0, 0, 0});
  release();
  ASSERT_EQ(terr_undo_count(), 0) << "no terrain, no stroke";
  // The "512 x 512" button, then "Make terrain" 14 after the last size button.
  float x = 12 + ui_text_w("No terrain yet. Make one (in studs):", 14) + 14;
  const float w0 = ui_text_w("256 x 256", 14) + 20, w1 = ui_text_w("512 x 512", 14) + 20;
  const float w2 = ui_text_w("1024 x 1024", 14) + 20;
  draw_click(x + w0 + 4 + 5, Y + 12);
  EXPECT_EQ(g_terr.terrCreate, 1);
  host.notes.clear();
  draw_click(x + w0 + w1 + w2 + 8 + 14 + 5, Y + 12);
  EXPECT_EQ(g_sim.terrain.n, 129);
  EXPECT_EQ(g_sim.terrain.cell, 4);
  EXPECT_EQ(terrain_on(), 1);
  EXPECT_NE(inst_find_class(g_engine.workspace, "Terrain"), nullptr);
  EXPECT_TRUE(host.noted(CON_INFO, "Made a 512 x 512 stud terrain. Raise hills with the left mouse; it's saved "
                                   "with the game."));
}

} // namespace
