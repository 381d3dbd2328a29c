// test_modeler_open.cpp - What the bars and the keys do while the modeler shows, with a test double
// of the modeler: this program's modeler_is_open answers what the test sets, in place of the
// studio's (which answers that it is never open).
#include "view_host.h"

#include "drawcapture.h"
#include "editor.h"

namespace {
int g_fake_modeler_open = 0;
} // namespace

int modeler_is_open() { return g_fake_modeler_open; }

namespace {

struct ModelerOpenTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_modeler_open_test_"), 1); }
  static void TearDownTestSuite() {
    SetWindowSize(640, 360);
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    editor_close_all();
    SetWindowSize(1500, 880);
    g_studio.menuH = 24;
    g_studio.ribbonTab = 1;
    g_studio.activeField = -1;
    g_field.fieldKeysUsed = 0;
    g_fake_modeler_open = 1;
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
  }
  void TearDown() override { g_fake_modeler_open = 0; }
  void bars() {
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_toolbar();
    draw_ribbon();
    EndDrawing();
  }
};

// The Model tab's modeler button (at the group's start + 360) is shown active and takes no press.
TEST_F(ModelerOpenTest, TheModelerButtonIsActiveAndCannotBePressed) {
  const float x = 301 + 112 + 112 + 13 + 360 + 20, y = 24 + 70;
  gfx_input_mouse_move(x, y);
  bars();
  host.notes.clear();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  bars();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  bars();
  EXPECT_TRUE(host.notes.empty()) << "nothing opened";
  std::vector<GfxDrawCall> draws = capture_draws([&] { bars(); });
  bool filled = false;
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++)
      if (d.colors[i].r == UI_SELECT.r && d.colors[i].g == UI_SELECT.g && d.colors[i].b == UI_SELECT.b &&
          d.positions[i].x >= x - 20 && d.positions[i].x <= x + 60 && d.positions[i].y >= 24 + 38)
        filled = true;
  EXPECT_TRUE(filled) << "shown active";
}

// With the modeler showing only Ctrl+S is the studio's; Ctrl+Z and the rest are the modeler's.
TEST_F(ModelerOpenTest, OnlyCtrlSIsTheStudios) {
  undo_push();
  ViewHost::part("Block", {0, 1, 0});
  g_studio.dirty = 1;
  press(KEY_Z, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_undo.nUndo, 1) << "the world's undo is left alone";
  EXPECT_NE(ViewHost::find(g_engine.workspace, "Block"), nullptr);
  press(KEY_DELETE);
  press(KEY_THREE);
  EXPECT_NE(ViewHost::find(g_engine.workspace, "Block"), nullptr);
  EXPECT_EQ(g_drag.tool, TOOL_MOVE);
  press(KEY_S, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_studio.dirty, 0) << "the game was saved";
}

} // namespace
