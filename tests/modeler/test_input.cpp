// test_input.cpp - The modeler's keys and mouse gestures over its view: the Control table and the
// plain keys, Sculpt mode's keys, Escape, the right click and the camera drags that are not
// clicks, the knife line, and a key during a gizmo drag ending the drag first.
#include "frame_host.h"

namespace {

using InputKeys = FrameTest;
using InputMouse = FrameTest;

int selected_points() {
  std::vector<uint8_t> marks(g_model.nv);
  return g_model.nv ? sel_points(marks.data()) : 0;
}

// While Control is held the plain keys do nothing: Ctrl+E does not extrude, Ctrl+A selects
// everything through the Control table; E alone reaches the operation table.
TEST_F(InputKeys, ControlTakesTheKeysOverThePlainOnes) {
  clear_sel();
  g_model.msg[0] = 0;
  host.key(KEY_E, {KEY_LEFT_CONTROL});
  EXPECT_STREQ(g_model.msg, "") << "no operation ran";
  host.key(KEY_A, {KEY_LEFT_CONTROL});
  EXPECT_EQ(selected_points(), 8) << "the cube's 8 corners";
  host.key(KEY_S, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_model.tool, TOOL_MOVE);
  host.key(KEY_E);
  EXPECT_STREQ(g_model.msg, "Extruded: drag the arrows to pull it further.");
}

// The plain keys, one row each: the key, the mode it starts in, and what it leaves.
TEST_F(InputKeys, PlainKeys) {
  const struct {
    int key, mode;
    int wantMode, wantTool, wantXray;
  } rows[] = {
      {KEY_THREE, MODE_OBJECT, MODE_EDGE, TOOL_MOVE, 0},  {KEY_FOUR, MODE_OBJECT, MODE_FACE, TOOL_MOVE, 0},
      {KEY_FIVE, MODE_OBJECT, MODE_SCULPT, TOOL_MOVE, 0}, {KEY_S, MODE_VERTEX, MODE_VERTEX, TOOL_SCALE, 0},
      {KEY_R, MODE_FACE, MODE_FACE, TOOL_ROTATE, 0},      {KEY_Z, MODE_OBJECT, MODE_OBJECT, TOOL_MOVE, 1},
      // Sculpt mode: the tool and operation keys do nothing.
      {KEY_G, MODE_SCULPT, MODE_SCULPT, TOOL_SCALE, 0},   {KEY_R, MODE_SCULPT, MODE_SCULPT, TOOL_SCALE, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.key);
    g_model.mode = row.mode, g_model.tool = TOOL_SCALE * (row.mode == MODE_SCULPT), g_model.xray = 0;
    host.key(row.key);
    EXPECT_EQ(g_model.mode, row.wantMode);
    EXPECT_EQ(g_model.tool, row.wantTool);
    EXPECT_EQ(g_model.xray, row.wantXray);
  }
  g_model.mode = MODE_SCULPT;
  g_model.msg[0] = 0;
  host.key(KEY_E);
  EXPECT_STREQ(g_model.msg, "");
  EXPECT_EQ(g_model.nf, 6);
}

// In Sculpt mode ] and [ size the brush by 1.2 within 0.02..50; elsewhere they grow and shrink
// the selection.
TEST_F(InputKeys, BracketsSizeTheBrushInSculptMode) {
  g_model.mode = MODE_SCULPT;
  const struct {
    float from;
    int key;
    float want;
  } rows[] = {{0.6f, KEY_RIGHT_BRACKET, 0.72f}, {0.6f, KEY_LEFT_BRACKET, 0.5f}, {45, KEY_RIGHT_BRACKET, 50},
              {0.021f, KEY_LEFT_BRACKET, 0.02f}};
  for (const auto &row : rows) {
    g_view.brushSize = row.from;
    host.key(row.key);
    EXPECT_NEAR(g_view.brushSize, row.want, 1e-5) << row.from;
  }
  g_view.brushSize = 0.6f;
  g_model.mode = MODE_FACE;
  clear_sel();
  g_model.fs[0] = 1;
  host.key(KEY_RIGHT_BRACKET);
  EXPECT_GT(selected_points(), 4) << "the selection grew past one face";
}

// Escape: the knife off first (the selection stays), then the selection cleared; the menu
// closes either way. H hides the selection, Shift+H the rest, Alt+H and Ctrl+Alt+H show all.
TEST_F(InputKeys, EscapeAndHiding) {
  // A knife line being dragged (the left button down) is dropped with the knife.
  const Vector2 c = host.centre();
  g_model.knifeOn = 1;
  gfx_input_mouse_move(c.x, c.y);
  host.frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  host.frame();
  ASSERT_EQ(g_model.knifeDrag, 1);
  g_view.menuOpen = 1;
  gfx_input_mouse_move(c.x + 50, c.y);
  host.key(KEY_ESCAPE);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  host.frame();
  EXPECT_EQ(g_model.knifeOn, 0);
  EXPECT_EQ(g_model.knifeDrag, 0);
  EXPECT_STREQ(g_model.msg, "Right-click for shapes and tools. 1 Object, 2 Vertex, 3 Edge, 4 Face.") << "no cut";
  EXPECT_EQ(g_view.menuOpen, 0);
  EXPECT_EQ(selected_points(), 8);
  host.key(KEY_ESCAPE);
  EXPECT_EQ(selected_points(), 0);

  g_model.mode = MODE_FACE;
  g_model.fs[0] = 1;
  host.key(KEY_H);
  EXPECT_EQ(g_model.F[0].hidden, 1);
  EXPECT_EQ(g_model.F[1].hidden, 0);
  host.key(KEY_H, {KEY_LEFT_ALT});
  EXPECT_EQ(g_model.F[0].hidden, 0);
  g_model.fs[0] = 1;
  host.key(KEY_H, {KEY_LEFT_SHIFT});
  EXPECT_EQ(g_model.F[0].hidden, 0);
  EXPECT_EQ(g_model.F[1].hidden, 1);
  host.key(KEY_H, {KEY_LEFT_CONTROL, KEY_LEFT_ALT});
  EXPECT_EQ(g_model.F[1].hidden, 0);
}

// No shortcut acts while the studio keeps the keyboard or the name field has it; L outside Edge
// mode only says what it needs; Delete removes the selection.
TEST_F(InputKeys, WhenKeysActAndDelete) {
  host.keyboard = 0;
  host.key(KEY_TWO);
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  host.keyboard = 1;
  g_model.nameFocus = 1;
  host.key(KEY_TWO);
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  g_model.nameFocus = 0;
  host.key(KEY_L);
  EXPECT_STREQ(g_model.msg, "Loop cut: pick one edge first (Edge mode, 3).");
  for (int key : {KEY_DELETE, KEY_X, KEY_BACKSPACE}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(host.open(), 1);
    host.frame();
    host.key(key);
    EXPECT_EQ(g_model.nf, 0);
  }
}

// A change the drag did not make ends the drag first, keeping what it moved: the drag of the
// cube's centre handle is under way (left button held) when the key comes, and the frames after
// it, the button still down, move nothing more.
TEST_F(InputKeys, AKeyDuringAGizmoDragEndsItFirst) {
  const std::vector<std::vector<int>> rows = {{KEY_LEFT_CONTROL, KEY_Z}, {KEY_LEFT_CONTROL, KEY_Y}, {KEY_DELETE},
                                              {KEY_E}, {KEY_H}, {KEY_LEFT_CONTROL, KEY_D}};
  for (const std::vector<int> &keys : rows) {
    SCOPED_TRACE(keys.back());
    ASSERT_EQ(host.open(), 1);
    host.frame();
    ASSERT_GT(g_view.gizmoLen, 0);
    const Vector2 at = to_screen(g_view.gizmoAt);
    gfx_input_mouse_move(at.x, at.y);
    host.frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    host.frame();
    ASSERT_EQ(g_view.dragAxis, 3) << "the centre handle";
    gfx_input_mouse_move(at.x + 40, at.y);
    host.frame();
    host.key(keys.back(), std::vector<int>(keys.begin(), keys.end() - 1));
    EXPECT_EQ(g_view.dragAxis, -1);
    std::vector<Vector3> after;
    for (int32_t i = 0; i < g_model.nv; i++) after.push_back({g_model.V[i].x, g_model.V[i].y, g_model.V[i].z});
    gfx_input_mouse_move(at.x + 120, at.y + 30);
    host.frame();
    host.frame();
    ASSERT_EQ((size_t)g_model.nv, after.size());
    for (int32_t i = 0; i < g_model.nv; i++) {
      EXPECT_EQ(g_model.V[i].x, after[i].x) << i;
      EXPECT_EQ(g_model.V[i].y, after[i].y) << i;
    }
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    host.frame();
  }
}

// A right click opens the menu; a Shift+right click is a pan and a middle press a pan even
// without moving: neither opens it. While the knife is on a right click stops it instead.
TEST_F(InputMouse, RightClicksAndPans) {
  const Vector2 c = host.centre();
  const struct {
    int button;
    std::vector<int> held;
    int knife;
    const char *msg;
    int menu;
  } rows[] = {{MOUSE_BUTTON_RIGHT, {}, 0, "", 1},
              {MOUSE_BUTTON_RIGHT, {KEY_LEFT_SHIFT}, 0, "", 0},
              {MOUSE_BUTTON_MIDDLE, {}, 0, "", 0},
              {MOUSE_BUTTON_RIGHT, {}, 1, "Knife stopped.", 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.button << " knife " << row.knife);
    g_model.knifeOn = row.knife;
    g_model.msg[0] = 0;
    g_view.menuOpen = 0;
    host.click(c.x, c.y, row.button, row.held);
    EXPECT_EQ(g_model.knifeOn, 0);
    EXPECT_STREQ(g_model.msg, row.msg);
    EXPECT_EQ(g_view.menuOpen, row.menu);
  }
  g_view.menuOpen = 0;
  // A right drag that left its circle turns the camera and opens no menu; neither the mouse kept
  // by the studio nor one outside the view acts.
  g_model.msg[0] = 0;
  host.drag(MOUSE_BUTTON_RIGHT, c.x, c.y, c.x + 30, c.y);
  host.mouse = 0;
  host.click(c.x, c.y, MOUSE_BUTTON_RIGHT);
  host.mouse = 1;
  host.click(g_view.view.x + g_view.view.width + 20, c.y, MOUSE_BUTTON_RIGHT);
  EXPECT_STREQ(g_model.msg, "");
  EXPECT_EQ(g_view.menuOpen, 0);
}

// A knife line of 6 units or less cuts nothing and leaves the knife on; a longer one cuts and the
// knife goes off. The line is drawn while it is dragged.
TEST_F(InputMouse, KnifeLines) {
  const Vector2 c = host.centre();
  g_model.knifeOn = 1;
  host.drag(MOUSE_BUTTON_LEFT, c.x, c.y, c.x + 6, c.y);
  EXPECT_EQ(g_model.knifeOn, 1);
  EXPECT_EQ(g_model.knifeDrag, 0);
  EXPECT_STREQ(g_model.msg, "Right-click for shapes and tools. 1 Object, 2 Vertex, 3 Edge, 4 Face.");
  gfx_input_mouse_move(c.x, c.y);
  host.frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  host.frame();
  gfx_input_mouse_move(c.x + 40, c.y + 30);
  EXPECT_TRUE(drew_colour(host.captured(), {255, 214, 120, 255})) << "the line follows the mouse";
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  host.frame();
  EXPECT_EQ(g_model.knifeOn, 0);
  // The knife ran on the line: a short line over the cube that crosses no face from side to side
  // splits nothing and says so.
  EXPECT_STREQ(g_model.msg, "The line didn't cut across any face. Draw it all the way over the faces.");
}

// A left press on the view begins a box, which its release ends; not while the menu is open, and
// not on the preset view buttons, which are the top bar's.
TEST_F(InputMouse, LeftPressesBeginABox) {
  const Vector2 c = host.centre();
  const Rectangle v = g_view.view;
  const struct {
    Vector2 at;
    int menu, boxing;
  } rows[] = {{c, 0, 1}, {c, 1, 0}, {{v.x + v.width - 214 + 24, v.y + v.height - 32 + 13}, 0, 0}};
  for (const auto &row : rows) {
    gfx_input_mouse_move(row.at.x, row.at.y);
    host.frame();
    g_view.menuOpen = row.menu;
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    host.frame();
    EXPECT_EQ(g_view.boxing, row.boxing);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    host.frame();
    EXPECT_EQ(g_view.boxing, 0);
  }
  g_view.menuOpen = 0;
}

} // namespace
