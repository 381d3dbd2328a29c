// test_menus.cpp - The menu bar and its pop-up on a capture-only window: opening, switching and
// closing menus, the commands' notices and check marks, and the studio's own caption on the bar.
#include "library/host.h"

#include "winframe.h"

#include "online.h"

#include <cstdio>

namespace {

struct MenuTest : ShellHost {
  void SetUp() override {
    ShellHost::SetUp();
    g_winframe = WinFrame{};
    g_studio.ownBar = winframe_attach();
    g_studio.menuH = 32;
    SetWindowSize(1500, 880);
  }
  void TearDown() override {
    if (IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE)) ToggleBorderlessWindowed();
    g_winframe = WinFrame{};
    ShellHost::TearDown();
  }
  // The bar at the frame's start and the pop-up among the pop-ups, as the frame calls them.
  void draw() override {
    draw_menubar();
    g_studio.mouseTaken = 0;
    draw_menu_popup();
  }
  static float title_x(int menu) {
    const char *names[] = {"File", "Edit", "View", "Test", "Help"};
    float x = 6;
    for (int i = 0; i < menu; i++) x += ui_text_w(names[i], 15) + 16;
    return x;
  }
  void click_title(int menu) { click(title_x(menu) + 10, 12); }
  // A click on row i of the open menu.
  void click_row(int i) { click(title_x(g_studio.openMenu) + 40, 32 + 3 + 26 * i + 13); }
};

TEST_F(MenuTest, TitlesOpenSwitchAndCloseMenus) {
  click_title(0);
  EXPECT_EQ(g_studio.openMenu, 0) << "the opening click never closes it";
  click_title(2);
  EXPECT_EQ(g_studio.openMenu, 2) << "a click on another title switches";
  gfx_input_mouse_move(title_x(3) + 10, 12);
  draw_frame();
  EXPECT_EQ(g_studio.openMenu, 3) << "while open, hovering a title switches";
  click_title(3);
  EXPECT_EQ(g_studio.openMenu, -1) << "a click on the open title closes it";
  gfx_input_mouse_move(title_x(1) + 10, 12);
  draw_frame();
  EXPECT_EQ(g_studio.openMenu, -1) << "hovering opens nothing while closed";
  // A press below the bar and off the pop-up closes it.
  click_title(1);
  click(800, 500);
  EXPECT_EQ(g_studio.openMenu, -1);
  Rectangle r;
  menu_rect(&r);
  EXPECT_EQ(r.width, 0);
}

TEST_F(MenuTest, ARowRunsItsCommandAndClosesTheMenu) {
  click_title(4);
  click_row(1); // Help > Open source licenses
  EXPECT_EQ(g_studio.openMenu, -1);
  EXPECT_EQ(g_studio.helpOpen, 2);
  EXPECT_EQ(g_studio.popupFrame, g_studio.frameNo - 2) << "the window remembers the frame it opened in";
}

TEST_F(MenuTest, OutputSwitchesTabsThenHidesThePanel) {
  struct Case {
    int shown, tab;
    int expectShown;
  } cases[] = {
      {1, TAB_FIND, 1},   // another tab: switch to Output, keep the panel
      {1, TAB_OUTPUT, 0}, // already on Output: hide
      {0, TAB_FIND, 1},   // hidden: show on Output
  };
  for (const Case &c : cases) {
    g_studio.showOutput = c.shown, g_studio.bottomTab = c.tab;
    menu_command(24);
    EXPECT_EQ(g_studio.showOutput, c.expectShown);
    EXPECT_EQ(g_studio.bottomTab, TAB_OUTPUT);
  }
  menu_command(43);
  EXPECT_EQ(g_studio.showOutput, 1);
  EXPECT_EQ(g_studio.bottomTab, TAB_TERRAIN);
}

TEST_F(MenuTest, CommandsSayWhatTheyDid) {
  struct Case {
    int id;
    const char *notice; // null: nothing said
  } cases[] = {
      {11, "Nothing to undo."},
      {12, "Nothing to redo."},
      {31, "UI hidden."},
      {31, "UI shown over the 3D view."},
      {27, nullptr}, // Stop without a test running
      {5, nullptr}, // Export game...: its dialog opens, nothing is said
      {30, "There is no web service to report a bug to: vek_online.txt names none."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    size_t before = logged().size();
    menu_command(c.id);
    if (!c.notice) {
      EXPECT_EQ(logged().size(), before);
      continue;
    }
    ASSERT_EQ(logged().size(), before + 1);
    EXPECT_EQ(logged().back().second, c.notice);
  }
  EXPECT_EQ(g_studio.exportAsk, 1) << "Export game... opens the Export dialog";
  menu_command(6);
  EXPECT_EQ(g_studio.exportAsk, 2) << "Publish opens the Publish dialog";
}

TEST_F(MenuTest, ReportABugOpensOnlyAWebAddress) {
  // An address that is no web address (a local file, another scheme) is never handed on.
  for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm"}) {
    SCOPED_TRACE(bad);
    FILE *f = fopen("vek_online.txt", "wb");
    ASSERT_TRUE(f);
    fputs(bad, f);
    fclose(f);
    online_url_reload();
    size_t before = logged().size();
    menu_command(30);
    ASSERT_EQ(logged().size(), before + 1);
    EXPECT_EQ(logged().back().first, CON_ERROR);
  }
  remove("vek_online.txt");
  online_url_reload();
}

TEST_F(MenuTest, BiggerUiAtTheLargestScaleStaysAndSaysSo) {
  set_ui_scale(3, 0);
  menu_command(32);
  EXPECT_EQ(g_ui_scale, 3);
  EXPECT_EQ(logged().back().second, "UI size: 300%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)");
  menu_command(34);
  EXPECT_EQ(g_ui_scale, 1);
  EXPECT_EQ(logged().back().second, "UI size: 100%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)");
}

TEST_F(MenuTest, CheckMarksFollowPanelsAndTabs) {
  // View: Explorer (row 0), Properties (1), Output (2), Problems (3).
  g_studio.showExplorer = 1, g_studio.showProps = 0, g_studio.showOutput = 1, g_studio.bottomTab = TAB_PROBLEMS;
  click_title(2);
  std::vector<GfxDrawCall> draws = draw_frame();
  const float x = title_x(2);
  auto marked = [&](int row) { return glyphs(draws, UI_TEXT, {x + 8, 32 + 3 + 26.0f * row, 14, 26}) > 0; };
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_FALSE(marked(2));
  EXPECT_TRUE(marked(3));
}

TEST_F(MenuTest, TheOwnCaptionGoesAwayInFullScreenAndWhenCrowded) {
  // The caption buttons' glyphs (lines in the text or dim colour) right of W - 138.
  auto caption_drawn = [&] {
    std::vector<GfxDrawCall> draws = draw_frame();
    Rectangle area = {(float)GetScreenWidth() - 138, 0, 138, 32};
    return fill_bounds(draws, UI_TEXT, area).width > 0 || fill_bounds(draws, UI_DIM, area).width > 0;
  };
  auto title_glyphs = [&] {
    std::vector<GfxDrawCall> draws = draw_frame();
    return glyphs(draws, UI_DIM, {250, 0, (float)GetScreenWidth() - 400, 32}) +
           glyphs(draws, Color{110, 110, 116, 255}, {250, 0, (float)GetScreenWidth() - 400, 32});
  };
  EXPECT_TRUE(caption_drawn());
  EXPECT_GT(title_glyphs(), 0);
  EXPECT_EQ(g_winframe.active, 1);
  EXPECT_EQ(g_winframe.bar, 32);
  EXPECT_EQ(g_winframe.buttonsAt, 1500 - 138);
  ToggleBorderlessWindowed();
  EXPECT_EQ(title_glyphs(), 0);
  EXPECT_FALSE(caption_drawn());
  EXPECT_EQ(g_winframe.active, 0);
  ToggleBorderlessWindowed();
  // A window so narrow that the title would touch the caption buttons leaves the title out.
  SetWindowSize(420, 600);
  EXPECT_EQ(title_glyphs(), 0);
  EXPECT_TRUE(caption_drawn());
  EXPECT_EQ(g_winframe.active, 1);
}

} // namespace
