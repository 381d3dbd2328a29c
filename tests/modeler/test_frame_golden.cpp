// test_frame_golden.cpp - Pictures of the modeler's frame drawn on headless OpenGL and, a test of
// its own, in a window under Xvfb (VEK_GFX=window), compared with the committed goldens: at most
// 1 pixel in 200 may differ by more than 4 in a channel. VEK_WRITE_GOLDEN=1 writes them anew.
#include "golden_host.h"

namespace {

// A new model: the starting cube selected in Object mode with the Move gizmo; the top bar in
// one row, the hint, the opening message and the triangle count.
TEST_F(FrameGolden, ANewModel) { check("new_model"); }

// Vertex mode: the dots (two selected) and a box being dragged.
TEST_F(FrameGolden, VertexModeDotsAndABox) {
  g_model.mode = MODE_VERTEX;
  clear_sel();
  g_model.vs[0] = g_model.vs[1] = 1;
  host.move(500, 300);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  host.frame();
  gfx_input_mouse_move(820, 560);
  check("vertex_box");
}

// Edge mode: two edges of one face selected.
TEST_F(FrameGolden, AnEdgeSelection) {
  g_model.mode = MODE_EDGE;
  clear_sel();
  const ModelFace &f = g_model.F[0];
  edge_toggle(f.v[0], f.v[1], 1);
  edge_toggle(f.v[1], f.v[2], 1);
  check("edge_selection");
}

// X-ray on, with a second cube that is a cutter.
TEST_F(FrameGolden, XrayWithACutter) {
  add_shape_raw(0, {1.2f, 1.4f, 0.6f});
  g_model.objNeg[1] = 1;
  clear_sel();
  g_model.xray = 1;
  check("xray_cutter");
}

// The reference picture as a board in each plane, seen from the opening 3D view, and the side one
// at interface scale 1.5: a checked
// picture twice as wide as high with a red block in its top left corner, so that both its
// proportions and which way up it stands show.
TEST_F(FrameGolden, AReferenceBoardInEachPlane) {
  const std::string path = host.dir + "/board.png";
  Image img = GenImageChecked(64, 32, 8, 8, {230, 230, 230, 255}, {40, 90, 160, 255});
  ImageDrawRectangle(&img, 0, 0, 16, 8, {220, 40, 40, 255});
  ASSERT_TRUE(ExportImage(img, path.c_str()));
  UnloadImage(img);
  ref_load(path.c_str());
  ASSERT_EQ(g_ref.refOn, 1);
  const char *names[3] = {"ref_front", "ref_side", "ref_top"};
  for (int plane = 0; plane < 3; plane++) {
    SCOPED_TRACE(names[plane]);
    g_ref.refPlane = plane;
    check(names[plane]);
  }
  // The side board once more at interface scale 1.5 (an area of 1000 x 600 units fills the window).
  g_ref.refPlane = REF_SIDE;
  g_ui_scale = 1.5f;
  host.area = {0, 0, 1000, 600};
  check("ref_side_scaled");
  ref_unload();
}

// Each tool's gizmo with the mouse on its X arm (the arm hot).
TEST_F(FrameGolden, EachToolsGizmoHot) {
  const char *names[3] = {"gizmo_move", "gizmo_scale", "gizmo_rotate"};
  for (int tool = 0; tool < 3; tool++) {
    SCOPED_TRACE(names[tool]);
    g_model.tool = tool;
    host.frame();
    ASSERT_GT(g_view.gizmoLen, 0);
    const Vector2 arm = to_screen({g_view.gizmoAt.x + g_view.gizmoLen * 0.85f, g_view.gizmoAt.y, g_view.gizmoAt.z});
    host.move(arm.x, arm.y);
    EXPECT_EQ(g_view.hotAxis, 0);
    check(names[tool]);
  }
}

// Two rows of the top bar at interface scale 1.5: an area of 1000 x 600 units fills the window.
TEST_F(FrameGolden, TwoRowsAtScale15) {
  g_ui_scale = 1.5f;
  host.area = {0, 0, 1000, 600};
  host.move(300, 400);
  check("two_rows_scaled");
}

// The context menu opened at (300, 200) with the Mesh submenu (at 478, 272) and "Bevel  (B)"
// under the mouse, at scale 1 and at 1.5 on an area of 1000 x 600 units.
TEST_F(FrameGolden, TheMenuWithTheMeshSubmenu) {
  const struct {
    const char *name;
    float scale, w, h;
  } rows[] = {{"menu_mesh", 1, 1500, 900}, {"menu_mesh_scaled", 1.5f, 1000, 600}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    g_ui_scale = row.scale;
    host.area = {0, 0, row.w, row.h};
    host.click(300, 200, MOUSE_BUTTON_RIGHT);
    host.move(390, 200 + 3 + 3 * 24 + 12);
    host.move(478 + 105, 272 + 3 + 2 * 24 + 12);
    ASSERT_EQ(g_view.menuSub, 3);
    check(row.name);
    g_view.menuOpen = 0;
  }
}

} // namespace
