// test_shortcuts.cpp - The studio's keyboard shortcuts on a started engine behind a capture-only
// window: what a focused field leaves to them, the paused debugger's keys, undo on the Terrain
// tab, cut, the tools and framing the selection.
#include "view_host.h"

#include "editor.h"
#include "process.h"

#include <unistd.h>


namespace {

struct ShortcutTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_shortcut_test_"), 1); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    host.clear_world();
    host.reset();
    g_studio.activeField = -1;
    g_studio.debugPaused = 0;
    g_studio.bottomTab = TAB_OUTPUT;
    g_field.fieldKeysUsed = 0;
    // A script tab an earlier suite left open would take the keys.
    editor_close_all();
    // The debugger's commands go to studio_link/ in the working directory: the scratch folder's.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(host.root.c_str()), 0);
  }
  char cwd[4096] = "";
  void TearDown() override {
    if (IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE)) ToggleBorderlessWindowed();
    if (plat_running()) plat_stop();
    if (cwd[0]) {
      EXPECT_EQ(chdir(cwd), 0);
    }
  }
  void start_run() { ASSERT_EQ(host.start_waiting_run(), 1); }
};

TEST_F(ShortcutTest, WhileTypingOnlyF11Fires) {
  Instance *p = ViewHost::part("Block", {0, 1, 0});
  select_inst(p);
  g_studio.activeField = 3;
  press(KEY_DELETE);
  press(KEY_THREE);
  EXPECT_FALSE(p->destroyed);
  EXPECT_EQ(g_drag.tool, TOOL_MOVE);
  press(KEY_F11);
  EXPECT_TRUE(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE));
  // A field that used the keys this frame keeps them too (the flag is cleared for the next).
  g_studio.activeField = -1;
  g_field.fieldKeysUsed = 1;
  gfx_input_key(KEY_DELETE, true);
  gfx_input_poll();
  shortcuts();
  gfx_input_key(KEY_DELETE, false);
  EXPECT_FALSE(p->destroyed);
  EXPECT_EQ(g_field.fieldKeysUsed, 0);
}

TEST_F(ShortcutTest, APausedDebuggerTakesF5AndF11ButShiftF5StillStops) {
  start_run();
  g_studio.debugPaused = 1;
  size_t notes = host.notes.size();
  press(KEY_F5);
  EXPECT_EQ(host.notes.size(), notes) << "F5 continues the paused run instead of starting one";
  g_studio.debugPaused = 1; // the continue above may have ended the pause
  press(KEY_F11);
  EXPECT_FALSE(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE)) << "F11 steps into instead";
  EXPECT_TRUE(plat_running());
  g_studio.debugPaused = 1;
  press(KEY_F5, {KEY_LEFT_SHIFT});
  EXPECT_FALSE(plat_running());
  EXPECT_TRUE(host.noted(CON_INFO, "Stopped."));
}

TEST_F(ShortcutTest, CtrlZOnTheTerrainTabWithoutStrokesUndoesTheWorld) {
  undo_push();
  Instance *p = ViewHost::part("Block", {0, 1, 0});
  ASSERT_EQ(g_undo.nUndo, 1);
  g_studio.showOutput = 1, g_studio.bottomTab = TAB_TERRAIN;
  press(KEY_Z, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_undo.nUndo, 0);
  EXPECT_EQ(g_undo.nRedo, 1);
  EXPECT_EQ(ViewHost::find(g_engine.workspace, "Block"), nullptr);
  (void)p;
  press(KEY_Z, {KEY_LEFT_CONTROL});
  EXPECT_TRUE(host.noted(CON_INFO, "Nothing to undo."));
  press(KEY_Y, {KEY_RIGHT_CONTROL});
  EXPECT_NE(ViewHost::find(g_engine.workspace, "Block"), nullptr);
}

TEST_F(ShortcutTest, CtrlXCutsAndSaysHowMany) {
  struct Case {
    int n;
    const char *notice;
  } cases[] = {{1, "Cut 1 object - Ctrl+V to paste it."}, {3, "Cut 3 objects - Ctrl+V to paste them."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    const int before = g_engine.workspace->child_count;
    for (int i = 0; i < c.n; i++) {
      Instance *p = ViewHost::part("Block", {4.0f * i, 1, 0});
      if (i == 0) select_inst(p);
      else toggle_select(p);
    }
    press(KEY_X, {KEY_LEFT_CONTROL});
    EXPECT_TRUE(host.noted(CON_INFO, c.notice));
    EXPECT_EQ(g_engine.workspace->child_count, before);
  }
}

TEST_F(ShortcutTest, NumberKeysPickToolsWithOrWithoutCtrl) {
  struct Case {
    int key;
    std::vector<int> held;
    int tool;
  } cases[] = {
      {KEY_ONE, {}, TOOL_SELECT},  {KEY_KP_3, {}, TOOL_SCALE},   {KEY_FOUR, {}, TOOL_ROTATE},
      {KEY_TWO, {KEY_LEFT_CONTROL}, TOOL_MOVE},
  };
  for (const Case &c : cases) {
    g_drag.tool = -1;
    press(c.key, c.held);
    EXPECT_EQ(g_drag.tool, c.tool) << c.key;
  }
}

TEST_F(ShortcutTest, FFramesTheSelectionAndNothingWithoutOne) {
  const Vector3 before = g_studio.cam.position;
  press(KEY_F);
  EXPECT_EQ(g_studio.cam.position.x, before.x);
  EXPECT_EQ(g_studio.cam.position.z, before.z);
  Instance *p = ViewHost::part("Block", {10, 1, 0}, {4, 2, 2});
  select_inst(p);
  g_studio.camYaw = 0, g_studio.camPitch = 0;
  press(KEY_F);
  // 2.5 times the largest half size (2) plus 8 along the view's direction: 13 behind the centre.
  EXPECT_NEAR(g_studio.cam.position.x, 10, 1e-4);
  EXPECT_NEAR(g_studio.cam.position.y, 1, 1e-4);
  EXPECT_NEAR(g_studio.cam.position.z, 13, 1e-4);
  // Ctrl+F is not F.
  g_studio.cam.position = before;
  press(KEY_F, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_studio.cam.position.z, before.z);
}

TEST_F(ShortcutTest, EscapeClearsTheSelectionAndClosesMenus) {
  select_inst(ViewHost::part("Block", {0, 1, 0}));
  g_studio.openMenu = 2, g_studio.ctxOpen = 1;
  press(KEY_ESCAPE);
  EXPECT_EQ(g_sel.sel, nullptr);
  EXPECT_EQ(g_studio.openMenu, -1);
  EXPECT_EQ(g_studio.ctxOpen, 0);
}

} // namespace
