// test_view_golden.cpp - Pictures of the view's overlays drawn headless and, a test of its own, in
// a window under Xvfb, compared with the committed goldens by the graphics tests' rule: each
// tool's handles on a turned part, the move arrows on a Model, a box selection with its outlines
// and rectangle, the hovered gizmo and the grid of a 2D game. VEK_WRITE_GOLDEN=1 writes them anew.
#include "view_host.h"

#include "frontend.h"
#include "smoke_scene.h"
#include "world.h"

#include <cmath>
#include <cstdlib>

namespace {

struct ViewGolden : ::testing::Test {
  static ViewHost host;
  static void SetUpTestSuite() {
    // VEK_GFX=window draws the same pictures in a window (the test under Xvfb); else headless.
    const char *backend = std::getenv("VEK_GFX");
    const GfxBackend b = backend && *backend ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS;
    ASSERT_EQ(host.start("vek_view_golden_", b), 1);
    ASSERT_TRUE(gfx_has_gl()) << "no OpenGL window or headless context";
    smoke_keep_driver_loaded();
    g_fx_studio = 1;
    frontend_init();
  }
  static void TearDownTestSuite() {
    frontend_shutdown();
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    g_studio.cam = Camera3D{{9, 8, 12}, {0, 0.5f, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  }
  // A turned part and a Model of two parts beside it.
  static Instance *scene(Instance **model) {
    Instance *p = ViewHost::part("Turned", {-2, 1, 0}, {4, 2, 2});
    p->orientation[0] = 15, p->orientation[1] = 30;
    p->color[0] = 0.8f, p->color[1] = 0.5f, p->color[2] = 0.3f;
    Instance *m = ViewHost::make("Model", "Cart", g_engine.workspace);
    ViewHost::part("Base", {5, 0.5f, -3}, {3, 1, 2}, m);
    ViewHost::part("Top", {5.5f, 1.75f, -3}, {1, 1.5f, 1}, m);
    *model = m;
    return p;
  }
  // The view as the frame draws it: the world, the selection outlines, the handles, then over
  // the picture the gizmo and a running box selection; compared with (or written as) name.
  static void check(const char *name, int hovered) {
    BeginDrawing();
    ClearBackground(UI_WINDOW);
    gui_begin();
    Camera3D cam = g_studio.cam;
    frontend_begin(cam);
    ClearBackground(render_background());
    begin_3d_aspect(cam, 640.0f / 360.0f);
    if (engine_is_2d()) draw_grid_2d();
    draw_world(cam.position, 0);
    SelBox b;
    if (sel_box(&b)->valid) draw_selection_box(&b);
    if (g_sel.nmsel > 0) {
      SelBox one;
      if (box_of(&one, g_sel.sel)->valid) draw_selection_box(&one);
      for (int i = 0; i < g_sel.nmsel; i++)
        if (box_of(&one, g_sel.msel[i])->valid) draw_selection_box(&one);
    }
    draw_handles(&b, hovered);
    EndMode3D();
    draw_axis_gizmo(1);
    draw_box_rect();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    std::string ref = std::string(VEK_STUDIO_TEST_DIR) + "/view/" + name + ".png";
    const char *write = std::getenv("VEK_WRITE_GOLDEN");
    if (write && *write) ExportImage(shot, ref.c_str());
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, ref.c_str(), (std::string(name) + "_actual.png").c_str(), &why)) << why;
    UnloadImage(shot);
  }
};
ViewHost ViewGolden::host;

TEST_F(ViewGolden, EachToolOnATurnedPart) {
  Instance *model;
  Instance *p = scene(&model);
  select_inst(p);
  const struct {
    int tool, hovered;
    const char *name;
  } shots[] = {{TOOL_MOVE, 0, "move_part"}, {TOOL_SCALE, 3, "scale_part"}, {TOOL_ROTATE, 1, "rotate_part"}};
  for (const auto &s : shots) {
    SCOPED_TRACE(s.name);
    g_drag.tool = s.tool;
    check(s.name, s.hovered);
  }
}

TEST_F(ViewGolden, MoveArrowsOnAModel) {
  Instance *model;
  scene(&model);
  select_inst(model);
  check("move_model", -1);
}

TEST_F(ViewGolden, BoxSelection) {
  Instance *model;
  Instance *p = scene(&model);
  select_inst(p);
  toggle_select(model);
  g_pick.boxing = 1;
  g_pick.boxA[0] = 90, g_pick.boxA[1] = 60, g_pick.boxB[0] = 520, g_pick.boxB[1] = 300;
  check("box_selection", -1);
  g_pick.boxing = 0;
}

TEST_F(ViewGolden, HoveredGizmo) {
  Instance *model;
  scene(&model);
  // The mouse on the +X end: G + 34 (X . right, -(X . up)) of the camera's right and up.
  const Camera3D &c = g_studio.cam;
  Vector3 f = {c.target.x - c.position.x, c.target.y - c.position.y, c.target.z - c.position.z};
  float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  f = {f.x / fl, f.y / fl, f.z / fl};
  float rl = std::sqrt(f.z * f.z + f.x * f.x);
  Vector3 r = {-f.z / rl, 0, f.x / rl};
  float upX = r.y * f.z - r.z * f.y; // the x component of right x forward
  gfx_input_mouse_move(588 + 34 * r.x, 52 - 34 * upX);
  gfx_input_poll();
  check("gizmo_hover", -1);
}

TEST_F(ViewGolden, Grid2D) {
  ASSERT_EQ(engine_command("game.World.Mode2D = true"), 1);
  Instance *p = ViewHost::part("Block", {2, 5, 0}, {4, 2, 1});
  p->color[0] = 0.3f, p->color[1] = 0.6f, p->color[2] = 0.9f;
  select_inst(p);
  g_sel.cam2dX = 0, g_sel.cam2dY = 6, g_sel.cam2dZoom = 40;
  camera_controls(0, 0);
  check("grid_2d", -1);
  ASSERT_EQ(engine_command("game.World.Mode2D = false"), 1);
}

} // namespace
