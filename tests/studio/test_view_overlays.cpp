// test_view_overlays.cpp - What the view draws over the world and where new things go: the 2D
// grid's step and its bounded lines far from the origin, the axis gizmo turning the camera,
// the selection box's twelve edges, placement points, the first spawn's top and the parts drawn
// for the default character.
#include "view_host.h"

#include "rlgl.h"

#include <cmath>

namespace {

struct ViewOverlays : ViewTest {
  // The lines one call draws inside a 3D pass of the edit camera: (vertex pairs, colours).
  template <typename Draw> static std::vector<GfxDrawCall> lines_of(Draw draw) {
    BeginDrawing();
    BeginMode3D(g_studio.cam);
    rlDrawRenderBatchActive();
    gfx_capture_begin(true);
    draw();
    rlDrawRenderBatchActive();
    gfx_capture_end();
    EndMode3D();
    EndDrawing();
    std::vector<GfxDrawCall> out;
    for (const GfxDrawCall &d : gfx_capture().draws)
      if (d.mode == RL_LINES) out.push_back(d);
    return out;
  }
  static int vertices(const std::vector<GfxDrawCall> &calls) {
    int n = 0;
    for (const GfxDrawCall &d : calls) n += d.vertexCount;
    return n;
  }
};

// The grid's step is 4, 16 above a zoom of 40 and 64 above 160; lines run at the step's
// multiples over the visible area, the axis darker. Far from the origin, where a float no longer
// changes by one step, the grid still ends, with the lines of one view at most.
TEST_F(ViewOverlays, GridStepsAndBoundedLines) {
  struct Case {
    float zoom, step;
  } cases[] = {{40, 4}, {41, 16}, {160, 16}, {161, 64}, {3, 4}, {1000, 64}};
  for (const Case &c : cases) EXPECT_EQ(grid_step(c.zoom), c.step) << "zoom " << c.zoom;

  // Zoom 40 over 640 x 360: x from -35.6 to 35.6 gives -36 .. 32 (18 lines), y from -14 to 26
  // gives -16 .. 24 (11 lines).
  g_sel.cam2dX = 0, g_sel.cam2dY = 6, g_sel.cam2dZoom = 40;
  std::vector<GfxDrawCall> calls = lines_of(draw_grid_2d);
  EXPECT_EQ(vertices(calls), 2 * (18 + 11));
  int axis = 0;
  for (const GfxDrawCall &d : calls)
    for (size_t i = 0; i < d.colors.size(); i++) {
      const Color &k = d.colors[i];
      EXPECT_TRUE(k.r == 0 && k.g == 0 && k.b == 0 && (k.a == 20 || k.a == 51));
      axis += k.a == 51;
    }
  EXPECT_EQ(axis, 4) << "the x = 0 and y = 0 lines";
  for (float far : {1.3e8f, -3e12f}) {
    g_sel.cam2dX = far;
    int n = vertices(lines_of(draw_grid_2d));
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 2 * (18 + 11) + 4) << "at " << far;
  }
}

// The gizmo: a click on +Y with nothing selected looks straight down on the point 30 ahead from
// 30 above it; on +X with a 4 x 1 x 2 part selected the camera stands 3 x 2 + 10 = 16 from the
// part's centre on its +X side looking along -X. A press inside the circle never reaches the view.
TEST_F(ViewOverlays, GizmoTurnsTheCamera) {
  // Looking along -Z: right is +X and up +Y on the screen, so +X ends at G + (34, 0) and +Y at
  // G - (0, 34), with G = (640 - 52, 52).
  host.click(588, 18);
  EXPECT_TRUE(host.noted(CON_INFO, "Looking along -Y."));
  const Camera3D &c = g_studio.cam;
  EXPECT_FLOAT_EQ(g_studio.camPitch, 1.5f);
  EXPECT_FLOAT_EQ(g_studio.camYaw, 0);
  // The point 30 ahead is (0, 0, -10); the camera 30 behind it along the new view direction.
  const float fy = -std::sin(1.5f), fz = -std::cos(1.5f);
  EXPECT_NEAR(c.position.x, 0, 1e-4);
  EXPECT_NEAR(c.position.y, -30 * fy, 1e-4);
  EXPECT_NEAR(c.position.z, -10 - 30 * fz, 1e-4);
  EXPECT_NEAR(c.target.y - c.position.y, fy, 1e-5);
  EXPECT_EQ(g_sel.sel, nullptr) << "the press did not reach the view";
  EXPECT_EQ(g_pick.boxing, 0);

  host.reset();
  Instance *p = ViewHost::part("P", {1, 2, 3}, {4, 1, 2});
  select_inst(p);
  host.click(622, 52);
  EXPECT_TRUE(host.noted(CON_INFO, "Looking along -X."));
  EXPECT_NEAR(c.position.x, 17, 1e-4);
  EXPECT_NEAR(c.position.y, 2, 1e-4);
  EXPECT_NEAR(c.position.z, 3, 1e-4);
  EXPECT_NEAR(c.target.x - c.position.x, -1, 1e-5);
  EXPECT_EQ(g_sel.sel, p);
  // A press inside the circle away from every end is taken and does nothing.
  host.reset();
  Camera3D before = g_studio.cam;
  host.click(560, 80);
  EXPECT_EQ(g_studio.cam.position.z, before.position.z);
  EXPECT_TRUE(host.notes.empty());
}

// The selection box's twelve edges lie 0.03 outside the box, in the accent colour.
TEST_F(ViewOverlays, SelectionBoxEdges) {
  Instance *p = ViewHost::part("P", {0, 0, 0}, {4, 2, 2});
  SelBox b;
  box_of(&b, p);
  std::vector<GfxDrawCall> calls = lines_of([&] { draw_selection_box(&b); });
  ASSERT_EQ(vertices(calls), 24);
  for (const GfxDrawCall &d : calls)
    for (const Color &k : d.colors) EXPECT_TRUE(k.r == UI_ACCENT.r && k.g == UI_ACCENT.g && k.b == UI_ACCENT.b);
}

// Placement: nothing within 60 ahead puts a 1-high object 60 ahead, raised by half its height; a
// part in the way stops the ray at its box; a 2D game places at the view's centre, x whole and
// y on a half.
TEST_F(ViewOverlays, SpawnPoints) {
  Vector3 v = spawn_point(1);
  EXPECT_FLOAT_EQ(v.x, 0);
  EXPECT_FLOAT_EQ(v.y, 0.5f);
  EXPECT_FLOAT_EQ(v.z, -40);
  ViewHost::part("Wall", {0, 0, 0}, {4, 4, 4})->transparency = 1; // all parts count
  v = spawn_point(3);
  EXPECT_FLOAT_EQ(v.z, 2);
  EXPECT_FLOAT_EQ(v.y, 1.5f);
  ASSERT_EQ(engine_command("game.World.Mode2D = true"), 1);
  g_sel.cam2dX = 3.6f, g_sel.cam2dY = 6.3f;
  v = spawn_point(2);
  EXPECT_FLOAT_EQ(v.x, 4);
  EXPECT_FLOAT_EQ(v.y, 7.5f);
  EXPECT_FLOAT_EQ(v.z, 0);
  ASSERT_EQ(engine_command("game.World.Mode2D = false"), 1);
}

// The first SpawnLocation's top, 3 above its upper face; none leaves the caller's default. The
// default character's preview draws only the parts that are not fully transparent.
TEST_F(ViewOverlays, SpawnTopAndPreviewParts) {
  float out[3] = {0, 3, 0};
  EXPECT_EQ(find_spawn_top(g_engine.workspace, out), 0);
  EXPECT_FLOAT_EQ(out[1], 3);
  Instance *f = ViewHost::make("Folder", "F", g_engine.workspace);
  Instance *s = ViewHost::make("SpawnLocation", "Spawn", f);
  s->position[0] = 4, s->position[1] = 1, s->position[2] = -2, s->size[1] = 1;
  ViewHost::make("SpawnLocation", "Second", g_engine.workspace);
  EXPECT_EQ(find_spawn_top(g_engine.workspace, out), 1);
  EXPECT_FLOAT_EQ(out[0], 4);
  EXPECT_FLOAT_EQ(out[1], 4.5f);
  EXPECT_FLOAT_EQ(out[2], -2);

  Instance *m = ViewHost::make("Model", "Char", g_engine.workspace);
  ViewHost::part("Head", {0, 0, 0}, {1, 1, 1}, m);
  ViewHost::part("Root", {0, 0, 0}, {1, 1, 1}, m)->transparency = 1;
  auto drawn = [&] {
    BeginDrawing();
    BeginMode3D(g_studio.cam);
    rlDrawRenderBatchActive();
    gfx_capture_begin(false);
    draw_parts_in(m);
    rlDrawRenderBatchActive();
    gfx_capture_end();
    EndMode3D();
    EndDrawing();
    int n = 0;
    for (const GfxDrawCall &d : gfx_capture().draws) n += d.vertexCount;
    return n;
  };
  int both = drawn();
  EXPECT_GT(both, 0);
  ViewHost::find(m, "Root")->transparency = 0;
  EXPECT_EQ(drawn(), 2 * both) << "the transparent part was left out";
}

} // namespace
