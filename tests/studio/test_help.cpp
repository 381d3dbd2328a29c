// test_help.cpp - The Controls card and the open-source notices on a capture-only window: the
// licences scroll exactly to their last line, reopen at the top and close on Escape (the card
// does not), and neither lets a click through to what lies under it.
#include "library/host.h"

#include <cmath>
#include <string>

namespace {

struct HelpTest : ShellHost {
  int buttonUnder = 0; // a button under the window took a click
  void draw() override {
    draw_help();
    if (small_button({20, 300, 80, 24}, "under")) buttonUnder = 1;
  }
  static int licence_line_count() {
    int n = 0;
    for (const char *p = VEK_LICENSES; *p; p++) n += *p == '\n';
    return n;
  }
};

TEST_F(HelpTest, LicencesScrollToTheirLastLinePlusTenAndNoFurther) {
  struct Case {
    int height;
    float expect; // the scroll after a long wheel down
  } cases[] = {
      {600, licence_line_count() * 19.0f - (600 - 152) + 10},
      {800, licence_line_count() * 19.0f - (800 - 152) + 10},
      {5000, 0}, // everything fits: no scrolling
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    SetWindowSize(900, c.height);
    g_studio.helpOpen = 2;
    g_studio.helpScroll = 0;
    gfx_input_mouse_move(450, 200);
    for (int i = 0; i < 40; i++) {
      gfx_input_wheel(0, -10);
      draw_frame();
    }
    EXPECT_FLOAT_EQ(g_studio.helpScroll, c.expect);
    // Wheel up goes back to the top and stops there.
    for (int i = 0; i < 40; i++) {
      gfx_input_wheel(0, 10);
      draw_frame();
    }
    EXPECT_EQ(g_studio.helpScroll, 0);
  }
}

TEST_F(HelpTest, TheLastLineShowsAtTheEndOfTheScroll) {
  SetWindowSize(900, 600);
  g_studio.helpOpen = 2;
  gfx_input_mouse_move(450, 200);
  gfx_input_wheel(0, -100);
  draw_frame();
  std::vector<GfxDrawCall> draws = draw_frame();
  // 76 - scroll + 19 (n - 1) = 448 - 10 + 76 - 19: the last line sits 10 units above the area's end.
  float y = 70 + (600 - 152) - 10 - 19 + 6;
  const char *last = "SOFTWARE.";
  EXPECT_EQ(glyphs(draws, UI_TEXT, {0, y - 4, 900, 24}), inked(last));
}

TEST_F(HelpTest, EscapeClosesTheLicencesAndTheyReopenAtTheTop) {
  g_studio.helpOpen = 2;
  gfx_input_mouse_move(450, 200);
  gfx_input_wheel(0, -3);
  draw_frame();
  EXPECT_FLOAT_EQ(g_studio.helpScroll, 171);
  key(KEY_ESCAPE);
  EXPECT_EQ(g_studio.helpOpen, 0);
  EXPECT_EQ(g_studio.helpScroll, 0);
  g_studio.helpOpen = 2;
  draw_frame();
  EXPECT_EQ(g_studio.helpScroll, 0);
}

TEST_F(HelpTest, TheControlsCardStaysOnEscapeAndClosesOnOk) {
  g_studio.helpOpen = 1;
  key(KEY_ESCAPE);
  EXPECT_EQ(g_studio.helpOpen, 1);
  // Centred in 900 x 600: the panel at (90, 160); OK at (+620, +246).
  click(90 + 620 + 45, 160 + 246 + 13);
  EXPECT_EQ(g_studio.helpOpen, 0);
}

TEST_F(HelpTest, EveryControlsLineStaysInsideTheCard) {
  SetWindowSize(1500, 880);
  g_studio.helpOpen = 1;
  std::vector<GfxDrawCall> draws = draw_frame();
  // The card: 720 wide at (390, 300), outlined 1 unit.
  int all = glyphs(draws, UI_TEXT, {0, 330, 1500, 200});
  int inside = glyphs(draws, UI_TEXT, {391, 330, 718, 200});
  EXPECT_GT(all, 300);
  EXPECT_EQ(inside, all);
}

TEST_F(HelpTest, ClicksUnderEitherWindowDoNothing) {
  for (int open : {1, 2}) {
    SCOPED_TRACE(open);
    g_studio.helpOpen = open;
    buttonUnder = 0;
    click(60, 312);
    EXPECT_EQ(buttonUnder, 0);
    EXPECT_EQ(g_studio.helpOpen, open);
  }
  g_studio.helpOpen = 0;
  click(60, 312);
  EXPECT_EQ(buttonUnder, 1);
}

} // namespace
