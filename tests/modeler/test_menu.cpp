// test_menu.cpp - The right-click menu: where it and its submenus stand (kept inside the view,
// submenus to the left near the right edge), which row opens which submenu as the mouse moves,
// what a choice does (shapes, kit parts and starters, operations, Delete), and that a press
// anywhere else only closes it. The area is 1400 x 800 from (0, 0): the view is (0, 38) to
// (1214, 800), the panel's 186 units and the one-row top bar of 38 taken off.
#include "frame_host.h"

#include <cmath>

namespace {

using MenuTest = FrameTest;

constexpr Color kFill = {44, 44, 47, 255};
constexpr Color kHot = {12, 80, 132, 255};

// 1 when the draws hold the four corners of r as vertices of colour c (a filled rectangle).
bool drew_rect(const std::vector<GfxDrawCall> &draws, Color c, Rectangle r) {
  const Vector2 corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
  for (const Vector2 &k : corners) {
    bool found = false;
    for (const GfxDrawCall &d : draws)
      for (size_t i = 0; i < d.positions.size() && !found; i++) {
        const Color &col = d.colors[i];
        found = col.r == c.r && col.g == c.g && col.b == c.b && col.a == c.a &&
                std::fabs(d.positions[i].x - k.x) < 0.01f && std::fabs(d.positions[i].y - k.y) < 0.01f;
      }
    if (!found) return false;
  }
  return true;
}

// The middle of main-menu row i of a menu at (x, y), and of submenu entry i at (sx, sy), width w.
Vector2 top_row(float x, float y, int i) { return {x + 90, y + 3 + 24.0f * i + 12}; }
Vector2 sub_row(float sx, float sy, float w, int i) { return {sx + w / 2, sy + 3 + 24.0f * i + 12}; }

// A right click at p opens the menu there.
void open_at(Vector2 p) {
  FrameTest::host.click(p.x, p.y, MOUSE_BUTTON_RIGHT);
  ASSERT_EQ(g_view.menuOpen, 1);
}

// A left press and release at p.
void press_at(Vector2 p) { FrameTest::host.click(p.x, p.y); }

// The menu at the right click, moved left by the right edge (1214 - 180 = 1034) and up by the
// bottom (800 - 198 = 602), and from the view's top (38) on when the view is lower than it. A
// submenu stands at x + 178, or at x - width + 2 when it would pass 1214; at y + 24 row, moved up
// to end at the view's bottom and down to start at its top.
TEST_F(MenuTest, MenuAndSubmenuStayInsideTheView) {
  const struct {
    const char *name;
    float areaH;
    Vector2 at;
    int row;
    Rectangle main, sub;
  } rows[] = {
      {"middle", 800, {400, 300}, 3, {400, 300, 180, 198}, {578, 372, 210, 198}},
      {"right edge", 800, {1150, 300}, 3, {1034, 300, 180, 198}, {826, 372, 210, 198}},
      {"right, no room for the submenu", 800, {1000, 100}, 0, {1000, 100, 180, 198}, {842, 100, 160, 222}},
      {"bottom", 800, {400, 790}, 3, {400, 602, 180, 198}, {578, 602, 210, 198}},
      {"bottom, the kit", 800, {400, 790}, 1, {400, 602, 180, 198}, {578, 506, 160, 294}},
      // A view 162 high: the menu from its top; View's submenu (126 high) ends at its bottom, 200.
      {"low view", 200, {400, 150}, 6, {400, 38, 180, 198}, {578, 74, 210, 126}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    host.area = {0, 0, 1400, row.areaH};
    host.frame();
    open_at(row.at);
    const Vector2 hover = top_row(row.main.x, row.main.y, row.row);
    host.move(hover.x, hover.y);
    EXPECT_EQ(g_view.menuSub, row.row);
    const std::vector<GfxDrawCall> draws = host.captured();
    EXPECT_TRUE(drew_rect(draws, kFill, row.main));
    EXPECT_TRUE(drew_rect(draws, kFill, row.sub));
    EXPECT_TRUE(drew_rect(draws, kHot, {row.main.x + 3, row.main.y + 3 + 24.0f * row.row, 174, 24}));
    g_view.menuOpen = 0;
  }
}

// A view 300 wide (an area of 486: the bar takes two rows, 70): the menu at 300 - 180 = 120 and no
// room for Mesh's submenu on either side, so it starts at the view's left edge and covers the
// main menu's left part, where it takes the mouse: a press on its "Knife  (K)" (entry 4, y 471 to
// 495) turns the knife on and neither opens nor runs "Delete  (Del)" (row 7, the same y) under it.
TEST_F(MenuTest, ANarrowViewKeepsTheSubmenuInsideAndOnTop) {
  host.area = {0, 0, 486, 800};
  host.frame();
  open_at({200, 300});
  host.move(top_row(120, 300, 3).x, top_row(120, 300, 3).y);
  ASSERT_EQ(g_view.menuSub, 3);
  EXPECT_TRUE(drew_rect(host.captured(), kFill, {0, 372, 210, 198}));
  const Vector2 under = {180, 372 + 3 + 4 * 24 + 12};
  host.move(under.x, under.y);
  EXPECT_EQ(g_view.menuSub, 3);
  ASSERT_EQ(g_model.nf, 6);
  press_at(under);
  EXPECT_EQ(g_view.menuOpen, 0);
  EXPECT_EQ(g_model.knifeOn, 1);
  EXPECT_EQ(g_model.nf, 6);
}

// menuSub follows the main row under the mouse and stays while the mouse crosses onto the
// submenu (the two overlap by 2 units); "Delete  (Del)" closes it. Hovering only: nothing runs.
TEST_F(MenuTest, HoverOpensAndClosesSubmenus) {
  const int faces = g_model.nf;
  open_at({400, 300});
  EXPECT_EQ(g_view.menuSub, -1);
  const struct {
    Vector2 at;
    int sub;
  } steps[] = {{top_row(400, 300, 3), 3},          // "Mesh"
               {{579, 300 + 3 + 72 + 12}, 3},      // the overlap: x + 178 .. x + 180
               {sub_row(578, 372, 210, 7), 3},     // down its last entry, past the main menu's rows
               {top_row(400, 300, 4), 4},          // "Objects"
               {top_row(400, 300, 7), -1},         // "Delete  (Del)"
               {top_row(400, 300, 0), 0},          // "Add shape"
               {{300, 300}, 0}};                   // off both: the submenu stays
  for (const auto &s : steps) {
    host.move(s.at.x, s.at.y);
    EXPECT_EQ(g_view.menuSub, s.sub) << s.at.x << ", " << s.at.y;
  }
  // Hovering "Delete  (Del)" draws no submenu: the only menu fill left is the main menu's.
  host.move(top_row(400, 300, 7).x, top_row(400, 300, 7).y);
  const std::vector<GfxDrawCall> draws = host.captured();
  EXPECT_FALSE(drew_rect(draws, kFill, {578, 300, 160, 222}));
  // A mouse the studio keeps moves nothing.
  host.mouse = 0;
  host.move(top_row(400, 300, 3).x, top_row(400, 300, 3).y);
  EXPECT_EQ(g_view.menuSub, -1);
  host.mouse = 1;
  EXPECT_EQ(g_model.nf, faces);
  EXPECT_EQ(g_view.menuOpen, 1);
}

// Choosing an operation closes the menu and runs it through the operation table.
TEST_F(MenuTest, OperationEntriesRunTheirOperation) {
  const Vector2 at = {400, 300};
  // "View" (row 6): "X-ray  (Z)" (entry 3) switches X-ray; "Reference picture..." (entry 4) runs
  // operation 30, the reference picture's file picker.
  open_at(at);
  host.move(top_row(400, 300, 6).x, top_row(400, 300, 6).y);
  press_at(sub_row(578, 300 + 144, 210, 3));
  EXPECT_EQ(g_view.menuOpen, 0);
  EXPECT_EQ(g_model.xray, 1);
  open_at(at);
  host.move(top_row(400, 300, 6).x, top_row(400, 300, 6).y);
  setenv("VEK_PICK_FILE", "", 1);
  press_at(sub_row(578, 300 + 144, 210, 4));
  unsetenv("VEK_PICK_FILE");
  EXPECT_STREQ(g_model.msg, "Drop a picture (.png or .jpg) on the 3D Model view to use it as a reference.")
      << "the picker ran and was cancelled";
  // "Delete  (Del)" on the main menu: the new model's cube is selected in Object mode.
  ASSERT_EQ(g_model.nf, 6);
  open_at(at);
  press_at(top_row(400, 300, 7));
  EXPECT_EQ(g_view.menuOpen, 0);
  EXPECT_EQ(g_model.nf, 0);
}

// A shape is added at addAt, fixed when the menu opened, and becomes the selection.
TEST_F(MenuTest, AddShapeAddsAtTheMenusPoint) {
  open_at({300, 200});
  const Vector3 addAt = g_view.addAt;
  const int32_t firstV = g_model.nv, firstF = g_model.nf;
  host.move(top_row(300, 200, 0).x, top_row(300, 200, 0).y);
  host.move(500, 500); // off the menu: addAt stays
  press_at(sub_row(478, 200, 160, 1)); // "Sphere"
  EXPECT_EQ(g_view.menuOpen, 0);
  ASSERT_GT(g_model.nf, firstF);
  Vector3 mn = {1e30f, 1e30f, 1e30f}, mx = {-1e30f, -1e30f, -1e30f};
  for (int32_t i = firstV; i < g_model.nv; i++) {
    const Vector3 p = {g_model.V[i].x, g_model.V[i].y, g_model.V[i].z};
    mn = {fminf(mn.x, p.x), fminf(mn.y, p.y), fminf(mn.z, p.z)};
    mx = {fmaxf(mx.x, p.x), fmaxf(mx.y, p.y), fmaxf(mx.z, p.z)};
  }
  // The sphere is symmetric about its centre on every axis.
  EXPECT_NEAR((mn.x + mx.x) / 2, addAt.x, 1e-3);
  EXPECT_NEAR((mn.y + mx.y) / 2, addAt.y, 1e-3);
  EXPECT_NEAR((mn.z + mx.z) / 2, addAt.z, 1e-3);
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.fs[f], f >= firstF ? 1 : 0) << f;
}

// A kit part or a starter: one undo step, what was added selected (and nothing else), Object
// mode, and the kit's or the starter's message.
TEST_F(MenuTest, KitPartsAndStartersAreSelectedInObjectMode) {
  const struct {
    int entry;
    const char *name, *msg;
  } rows[] = {{9, "Rod", "Added. Each kit part is its own object."},
              {10, "Pistol (starter)", "A starter: each part is its own object. Move them, reshape them, Union them."}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(host.open(), 1);
    host.frame();
    g_model.mode = MODE_FACE;
    for (int32_t f = 0; f < g_model.nf; f++) g_model.fs[f] = 1;
    const int32_t firstV = g_model.nv, firstF = g_model.nf;
    open_at({300, 200});
    host.move(top_row(300, 200, 1).x, top_row(300, 200, 1).y);
    press_at(sub_row(478, 224, 160, row.entry));
    EXPECT_EQ(g_view.menuOpen, 0);
    EXPECT_EQ(g_model.mode, MODE_OBJECT);
    EXPECT_STREQ(g_model.msg, row.msg);
    ASSERT_GT(g_model.nf, firstF);
    for (int32_t i = 0; i < g_model.nv; i++) EXPECT_EQ(g_model.vs[i], i >= firstV ? 1 : 0) << i;
    for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.fs[f], f >= firstF ? 1 : 0) << f;
    do_undo();
    EXPECT_EQ(g_model.nv, firstV) << "one undo step takes it all away";
    EXPECT_EQ(g_model.nf, firstF);
  }
}

// A left press off both menus closes the menu; nothing runs, the view neither selects nor
// begins a box. Presses on the menu that choose nothing (a submenu's row, a border) keep it.
TEST_F(MenuTest, APressOutsideOnlyCloses) {
  clear_sel();
  const int32_t faces = g_model.nf;
  open_at({100, 100});
  host.move(top_row(100, 100, 3).x, top_row(100, 100, 3).y);
  press_at(top_row(100, 100, 3));
  EXPECT_EQ(g_view.menuOpen, 1) << "the \"Mesh\" row only opens its submenu";
  press_at({101, 101}); // the border
  EXPECT_EQ(g_view.menuOpen, 1);
  // The cube in the middle of the view: a click there would select it.
  const Vector2 c = host.centre();
  gfx_input_mouse_move(c.x, c.y);
  host.frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  host.frame();
  EXPECT_EQ(g_view.menuOpen, 0);
  EXPECT_EQ(g_view.boxing, 0);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  host.frame();
  EXPECT_EQ(g_model.nf, faces);
  for (int32_t i = 0; i < g_model.nv; i++) EXPECT_EQ(g_model.vs[i], 0) << i;
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.fs[f], 0) << f;
  // With the mouse kept by the studio a press closes nothing.
  open_at({100, 100});
  host.mouse = 0;
  press_at(c);
  host.mouse = 1;
  EXPECT_EQ(g_view.menuOpen, 1);
}

// A menu at the view's bottom right lies over the preset view buttons: a press on its "Delete
// (Del)" is the menu's and leaves the camera. The menu stands at (1034, 602); the row spans y 773
// to 797 and "Side" (the second button) x 1052 to 1100, y 768 to 794.
TEST_F(MenuTest, ThePresetViewButtonsUnderTheMenuStayAsleep) {
  const float yaw = g_model.camYaw, pitch = g_model.camPitch;
  open_at({1210, 795});
  press_at({1080, 785});
  EXPECT_EQ(g_model.nf, 0) << "Delete ran";
  EXPECT_EQ(g_model.camYaw, yaw);
  EXPECT_EQ(g_model.camPitch, pitch);
  // With the menu closed the button is the view's again.
  press_at({1080, 785});
  EXPECT_FLOAT_EQ(g_model.camYaw, 1.5707964f);
}

} // namespace
