// test_settings_window.cpp - The Settings dialog's Game Window tab: the bar style and its rows,
// the colour swatches, and the preview of the game's own title bar.
#include "settings/host.h"

#include <cmath>

namespace {

constexpr Color kAccent = ui_rgba32(0xFFE68C30);
constexpr Color kGameArea = ui_rgba32(0xFFCDA078);

struct WindowTabTest : SettingsHost {
  // Rows of the tab by the rhythm it is drawn in.
  float choice_y() const { return cy() + 254; }
  float swatch_y() const { return cy() + 284; }
  float preview_y() const { return cy() + 408; }
  Rectangle swatch(int i) const { return {cx() + 210 + i * 28.0f, swatch_y(), 22, 22}; }
  Rectangle preview(float h) const { return {cx(), preview_y(), 600, h}; }
  static void set_color(const char *property, double r, double g, double b) {
    PropSlot *s = settings_slot(setup(), property);
    s->v[0] = r / 255, s->v[1] = g / 255, s->v[2] = b / 255;
  }
  // The game's own bar with every part off.
  void own_bar_plain() {
    set_ps("TitleBar", 1);
    for (const char *p : {"TitleBarIcon", "TitleBarTitle", "MinimizeButton", "MaximizeButton", "CloseButton"})
      set_ps(p, 0);
  }
};

TEST_F(WindowTabTest, TheChosenSwatchIsOutlinedInTheAccent) {
  open(SET_WINDOW);
  own_bar_plain();
  const struct {
    double r, g, b;
    int chosen;  // -1 none
  } cases[] = {
      {36, 90, 170, 2},     // the third swatch
      {36.9, 89.2, 170, 2}, // within 1 of each byte
      {0, 0, 0, 7},
      {37, 90, 172, -1},    // a colour set in the properties panel that no swatch has
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.chosen);
    set_color("TitleBarColor", c.r, c.g, c.b);
    auto draws = draw_frame();
    for (int i = 0; i < 8; i++) {
      Rectangle r = swatch(i), around = {r.x - 1, r.y - 1, r.width + 2, r.height + 2};
      EXPECT_EQ(fill_bounds(draws, kAccent, around).width >= 0, i == c.chosen) << i;
    }
  }
  g_studio.dirty = 0;
  click(swatch(4).x + 11, swatch(4).y + 11);
  PropSlot *s = settings_slot(setup(), "TitleBarColor");
  EXPECT_NEAR(s->v[0] * 255, 40, 1e-6);
  EXPECT_NEAR(s->v[1] * 255, 115, 1e-6);
  EXPECT_NEAR(s->v[2] * 255, 60, 1e-6);
  EXPECT_EQ(g_studio.dirty, 1);
}

TEST_F(WindowTabTest, APlainBarAtTheClampedHeight) {
  open(SET_WINDOW);
  own_bar_plain();
  set_color("TitleBarColor", 160, 40, 40);
  set_color("TitleBarTextColor", 255, 210, 80);
  const struct {
    double stored, h;
  } cases[] = {{100, 80}, {5, 20}, {32, 32}, {NAN, 32}};
  for (auto c : cases) {
    SCOPED_TRACE(c.stored);
    set_ps("TitleBarHeight", c.stored);
    auto draws = draw_frame();
    Rectangle bar = fill_bounds(draws, {160, 40, 40, 255}, {cx() - 1, preview_y() - 1, 602, 100});
    EXPECT_EQ(bar.y, preview_y());
    EXPECT_EQ(bar.width, 600);
    EXPECT_EQ(bar.height, c.h);
    Rectangle area = fill_bounds(draws, kGameArea, {cx() - 1, preview_y() - 1, 602, 140});
    EXPECT_EQ(area.y, preview_y() + c.h);
    EXPECT_EQ(area.height, 36);
    // Nothing in the text colour on the bar: no icon, title or buttons.
    EXPECT_LT(fill_bounds(draws, {255, 210, 80, 255}, preview(c.h)).width, 0);
    EXPECT_EQ(glyphs(draws, {255, 210, 80, 255}, preview(c.h)), 0);
  }
}

TEST_F(WindowTabTest, TheBarShowsIconTitleAndButtons) {
  open(SET_WINDOW);
  own_bar_plain();
  set_color("TitleBarTextColor", 255, 210, 80);
  set_ps("TitleBarHeight", 40);
  ps_set_str("WindowTitle", "Rocket");
  for (const char *p : {"TitleBarIcon", "TitleBarTitle", "MinimizeButton", "MaximizeButton", "CloseButton"})
    set_ps(p, 1);
  auto draws = draw_frame();
  const Color ink = {255, 210, 80, 255};
  EXPECT_EQ(glyphs(draws, ink, preview(40)), inked("Rocket"));
  // The icon placeholder (0.55 h = 22 square at x + 10) in the text colour faded to 0.85.
  Rectangle icon = fill_bounds(draws, Fade(ink, 0.85f), preview(40));
  EXPECT_NEAR(icon.x, cx() + 10, 0.5);
  EXPECT_NEAR(icon.width, 22, 0.5);
  // Buttons of 1.45 h = 58 from the right: close glyph centred at 600 - 29, glyph half-size 5.
  Rectangle right = fill_bounds(draws, ink, {cx() + 400, preview_y(), 200, 40});
  EXPECT_NEAR(right.x + right.width, cx() + 600 - 29 + 5, 1);
  EXPECT_NEAR(right.x, cx() + 600 - 3 * 58 + 29 - 5, 1);
}

TEST_F(WindowTabTest, TheStyleDecidesWhichRowsShow) {
  open(SET_WINDOW);
  own_bar_plain();
  set_color("TitleBarColor", 36, 90, 170);
  auto own = draw_frame();
  EXPECT_GE(fill_bounds(own, {36, 90, 170, 255}, swatch(2)).width, 0);
  // "None": a click on the third caption; the swatches and the preview go, the note comes.
  float x = cx() + 210;
  x += ui_text_w("The system's own", 15) + 22 + 4 + ui_text_w("The game's own", 15) + 22 + 4;
  click(x + 10, choice_y() + 12);
  EXPECT_EQ(ps("TitleBar"), 2);
  auto none = draw_frame();
  EXPECT_LT(fill_bounds(none, {36, 90, 170, 255}, {cx(), swatch_y(), 600, 200}).width, 0);
  EXPECT_LT(fill_bounds(none, kGameArea, {cx(), swatch_y(), 600, 300}).width, 0);
  const char *noteText = "No bar: the game moves and closes the window itself (or Alt+F4).";
  EXPECT_EQ(glyphs(none, ui_rgba32(0xFF8C8787), {cx() + 200, swatch_y() - 4, 560, 24}), inked(noteText));
  // The system's own bar: nothing below the choice.
  set_ps("TitleBar", 0);
  auto sys = draw_frame();
  EXPECT_EQ(glyphs(sys, ui_rgba32(0xFF8C8787), {cx() + 200, swatch_y() - 4, 560, 24}), 0);
  EXPECT_LT(fill_bounds(sys, kGameArea, {cx(), swatch_y(), 600, 300}).width, 0);
}

TEST_F(WindowTabTest, WithoutPlayerSetupOnlyTheStyleChoiceAtTheSystemBar) {
  // No game: no PlayerSetup. The tab drawn on its own shows the choice alone, at caption 0.
  std::vector<GfxDrawCall> draws;
  frame([&] { draws = capture_draws([&] { tab_window(100, 100); }); });
  EXPECT_EQ(glyphs(draws, UI_TEXT, {95, 126, 200, 36}), inked("Title bar"));
  Rectangle chosen = fill_bounds(draws, ui_rgba32(0xFF84500C), {0, 0, 1000, 760});
  EXPECT_EQ(chosen.x, 310);
  EXPECT_EQ(chosen.y, 132);
  EXPECT_EQ(chosen.width, ui_text_w("The system's own", 15) + 22);
  EXPECT_EQ(glyphs(draws, ui_rgba32(0xFF8C8787), {0, 0, 1000, 760}), inked("How the game's window opens (also in the exported .exe)."));
}

} // namespace
