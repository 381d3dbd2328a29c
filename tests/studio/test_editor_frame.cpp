// test_editor_frame.cpp - The script editor inside the studio's frame on the capture backend: the
// tabs push the view down, the keys reach the editor only while no field has the focus and no
// pop-up is open, a press in the editor takes the keyboard back, and the Place tab gives the view
// back to the 3D view.
#include "editor.h"

#include "gfx_test.h"
#include "scratchgame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class EditorFrame : public ::testing::Test {
protected:
  static ScratchGame scratch;
  static std::string home;
  static void SetUpTestSuite() {
    home = std::filesystem::current_path().string();
    scratch.make("vek_editor_frame_");
    std::filesystem::create_directories(scratch.root + "/user");
    ASSERT_EQ(chdir(scratch.root.c_str()), 0);
    setenv("VEK_USER_DIR", (scratch.root + "/user").c_str(), 1);
    unsetenv("VEK_STUDIO_SCRIPT");
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    char prog[] = "vekstudio";
    char *argv[] = {prog, nullptr};
    ASSERT_EQ(studio_start(1, argv), 1);
  }
  static void TearDownTestSuite() {
    for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
    studio_shutdown();
    (void)chdir(home.c_str());
    scratch.remove();
  }
  void SetUp() override {
    // Started without a game, the studio shows the game library; the editor tests start from an
    // open view with nothing modal over it.
    g_studio.openDialog = 0;
    gfx_clock_set(100);
    std::ofstream(scratch.root + "/Main.vek") << "x\n";
    ASSERT_EQ(editor_open((scratch.root + "/Main.vek").c_str(), "Main", 0), 1);
  }
  void TearDown() override {
    for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
    editor_close_all();
    g_studio.openDialog = 0;
    g_studio.activeField = -1;
    gfx_clock_release();
  }
  // One frame with this character typed and, when press, a left press at (x, y).
  static void frame(int typed, bool press = false, float x = 0, float y = 0) {
    gfx_input_mouse_move(x, y);
    if (typed) gfx_input_char(typed);
    if (press) gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    ASSERT_EQ(studio_frame(), 1);
    if (press) gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
  }
  static std::string text() { return ed_get_text(editor_shown()); }
};
ScratchGame EditorFrame::scratch;
std::string EditorFrame::home;

TEST_F(EditorFrame, KeysReachTheEditorOnlyWhenNothingElseHasThem) {
  frame('a');
  EXPECT_EQ(text(), "ax\n");
  EXPECT_EQ(g_studio.viewRect.y, 138 + 28) << "the tab strip takes the view's top 28 units";
  // A focused text field keeps the keys.
  g_studio.activeField = 7;
  frame('b');
  EXPECT_EQ(text(), "ax\n");
  // A press in the editor takes the keyboard back in the same frame (the keys come before the
  // click, so "c" goes in at the old cursor).
  Rectangle v = g_studio.viewRect;
  frame('c', true, v.x + v.width / 2, v.y + v.height / 2);
  EXPECT_EQ(g_studio.activeField, -1);
  EXPECT_EQ(text(), "acx\n");
  // An open dialog blocks both.
  g_studio.openDialog = 1;
  frame('d', true, v.x + v.width / 2, v.y + v.height / 2);
  EXPECT_EQ(text(), "acx\n");
}

TEST_F(EditorFrame, ThePlaceTabGivesTheViewBack) {
  ASSERT_EQ(editor_showing(), 1);
  frame(0, true, 10, 138 + 14);
  EXPECT_EQ(editor_showing(), 0);
  EXPECT_EQ(editor_count(), 1);
  // The 3D view draws again: its texture is copied into the window.
  gfx_capture_begin(false);
  frame(0);
  gfx_capture_end();
  int copies = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) copies += d.textureId == g_studio.viewTex.texture.id;
  EXPECT_EQ(copies, 1);
}

} // namespace
