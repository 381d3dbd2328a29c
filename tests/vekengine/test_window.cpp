// test_window.cpp - The game window: settings read from PlayerSetup and clamped, the window's
// flags, the game's own title bar drawn on the capture backend, dragged and its buttons pressed.
#include "program.h"

#include "api_camera.h" // g_top_inset
#include "drawcapture.h"
#include "play_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

Instance *player_setup() { return engine_service("PlayerSetup"); }

void set_num(const char *prop, double v) { present_set_num(player_setup(), prop, v); }

void set_color(const char *prop, double r, double g, double b) {
  PropSlot *s = present_slot(player_setup(), prop);
  if (s) s->v[0] = r, s->v[1] = g, s->v[2] = b;
}

void set_text(const char *prop, const char *text) {
  Instance *setup = player_setup();
  prop_set_string(setup, prop_slot(setup, prop_intern(prop)), text);
}

struct WindowTest : testing::Test {
  PlayHost host;
  void SetUp() override {
    ASSERT_TRUE(host.start("vekwin", 800, 600));
    g_app = AppState{};
    g_app.running = 1;
  }
  void TearDown() override {
    g_top_inset = 0;
    host.stop();
  }
};

// ---- Settings ----

TEST_F(WindowTest, SettingsAreReadClampedAndFallBack) {
  // Each row sets one property and names the field it lands in and the value expected there.
  struct Case {
    const char *prop;
    double value;
    int32_t AppWindow::*field;
    int32_t want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"WindowWidth", 1024, &AppWindow::width, 1024},
      {"WindowWidth", 100, &AppWindow::width, 320},       // below the range: its floor
      {"WindowWidth", 10000, &AppWindow::width, 7680},    // above: its ceiling
      {"WindowWidth", nan, &AppWindow::width, 1280},      // not a number: the default
      {"WindowWidth", 1e300, &AppWindow::width, 7680},    // never reaches the int conversion
      {"WindowHeight", 50, &AppWindow::height, 200},
      {"WindowHeight", 9999, &AppWindow::height, 4320},
      {"WindowHeight", -INFINITY, &AppWindow::height, 720},
      {"TitleBar", 1, &AppWindow::title_bar, 1},
      {"TitleBar", 2, &AppWindow::title_bar, 2},
      {"TitleBar", 5, &AppWindow::title_bar, 0},          // no such style: the system's bar
      {"TitleBar", -1, &AppWindow::title_bar, 0},
      {"TitleBarHeight", 10, &AppWindow::bar_height, 20},
      {"TitleBarHeight", 200, &AppWindow::bar_height, 80},
      {"TitleBarHeight", nan, &AppWindow::bar_height, 32},
      {"Fullscreen", 1, &AppWindow::fullscreen, 1},
      {"Resizable", 0, &AppWindow::resizable, 0},
      {"ShowFPS", 1, &AppWindow::show_fps, 1},
      {"MinimizeButton", 0, &AppWindow::bar_min, 0},
      {"CloseButton", 1, &AppWindow::bar_close, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.prop) + " = " + std::to_string(c.value));
    double before = present_slot(player_setup(), c.prop)->v[0];
    set_num(c.prop, c.value);
    AppWindow w;
    app_window_settings(&w);
    EXPECT_EQ(w.*c.field, c.want);
    set_num(c.prop, before);
  }
}

TEST_F(WindowTest, TitleAndColoursComeFromPlayerSetup) {
  AppWindow w;
  set_text("WindowTitle", "");
  app_window_settings(&w);
  EXPECT_STREQ(w.title, engine_gamename()) << "an empty title is the game's name";

  set_text("WindowTitle", "Gem Garden Deluxe");
  set_color("TitleBarColor", 36 / 255.0, 90 / 255.0, 170 / 255.0);
  set_color("TitleBarTextColor", 1, 210 / 255.0, 80 / 255.0);
  set_text("Icon", "art/icon.png");
  app_window_settings(&w);
  EXPECT_STREQ(w.title, "Gem Garden Deluxe");
  EXPECT_EQ((int)w.bar.r, 36);
  EXPECT_EQ((int)w.bar.g, 90);
  EXPECT_EQ((int)w.bar.b, 170);
  EXPECT_EQ((int)w.bar_text.g, 210);
  EXPECT_STREQ(w.icon, "art/icon.png");

  // A title longer than 255 bytes is cut before the character that would not fit whole: 254
  // letters and a two-byte one fill 256 bytes, so the last goes.
  std::string long_title = std::string(254, 'a') + "\xc3\xa9";
  set_text("WindowTitle", long_title.c_str());
  app_window_settings(&w);
  EXPECT_EQ(std::string(w.title), std::string(254, 'a'));

  // A channel outside 0..1 (or not a number) is not a colour: the bar's fallback grey.
  set_color("TitleBarColor", 2, 0.5, std::nan(""));
  app_window_settings(&w);
  EXPECT_EQ((int)w.bar.r, 80);
  EXPECT_EQ((int)w.bar.g, 80);
  EXPECT_EQ((int)w.bar.b, 80);
}

// ---- Opening ----

TEST(WindowOpen, FlagsFollowTheBarStyleSizeAndFullScreen) {
  struct Case {
    int32_t title_bar, resizable, fullscreen;
    bool undecorated;
  };
  const Case cases[] = {
      {0, 0, 0, false}, // the system's frame
      {1, 1, 0, true},  // the game draws its own bar: no frame
      {2, 0, 1, true},  // no bar at all
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("TitleBar " + std::to_string(c.title_bar));
    AppWindow w = {};
    snprintf(w.title, sizeof w.title, "Flags");
    w.width = 640, w.height = 360;
    w.title_bar = c.title_bar, w.resizable = c.resizable, w.fullscreen = c.fullscreen;
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    ASSERT_EQ(app_window_open(&w), 1);
    EXPECT_EQ(GetScreenWidth(), 640);
    EXPECT_EQ(GetScreenHeight(), 360);
    EXPECT_EQ(IsWindowState(FLAG_WINDOW_UNDECORATED), c.undecorated);
    EXPECT_EQ(IsWindowState(FLAG_WINDOW_RESIZABLE), c.resizable != 0);
    EXPECT_EQ(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE), c.fullscreen != 0);
    if (c.fullscreen) ToggleBorderlessWindowed();
    CloseWindow();
    ClearWindowState(FLAG_WINDOW_UNDECORATED | FLAG_WINDOW_RESIZABLE);
  }
}

// ---- The game's own bar ----

// A bar 800 wide and 40 high: buttons 58 wide from the right: Close 742..800, Maximize 684..742,
// Minimize 626..684; glyph half-size min(0.17 x 40, 5) = 5.
void own_bar(AppWindow &w, int parts) {
  w.title_bar = 1;
  w.bar_height = 40;
  w.bar = Color{36, 90, 170, 255};
  w.bar_text = Color{255, 210, 80, 255};
  w.bar_icon = w.bar_title = w.bar_min = w.bar_max = w.bar_close = parts;
  snprintf(w.title, sizeof w.title, "Garden");
}

// What a vertex was drawn with: shapes use the layer's default texture, glyphs and pictures
// their own.
enum Drawn { ANY, SHAPES, TEXTURED };

// The bounds of every vertex drawn in colour c (exactly, alpha included) of the kind asked and
// within [xmin, xmax); width -1 for none.
Rectangle bounds_of(const std::vector<GfxDrawCall> &draws, Color c, Drawn kind = ANY, float xmin = -1e9f,
                    float xmax = 1e9f) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const GfxDrawCall &d : draws) {
    bool shape = d.textureId == 0 || d.textureId == rlGetTextureIdDefault();
    if ((kind == SHAPES && !shape) || (kind == TEXTURED && shape)) continue;
    for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++) {
      const Color &k = d.colors[i];
      const Vector3 &p = d.positions[i];
      if (k.r != c.r || k.g != c.g || k.b != c.b || k.a != c.a || p.x < xmin || p.x >= xmax) continue;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  if (x1 < x0) return Rectangle{0, 0, -1, -1};
  return Rectangle{x0, y0, x1 - x0, y1 - y0};
}

std::vector<GfxDrawCall> draw_bar(Vector2 pointer) {
  return capture_draws([&] {
    BeginDrawing();
    app_titlebar(pointer, 0, 0);
    app_titlebar_draw();
    EndDrawing();
  });
}

TEST_F(WindowTest, BarIsDrawnAcrossTheWindowAtItsHeightAndColours) {
  own_bar(g_app.win, 1);
  std::vector<GfxDrawCall> draws = draw_bar(Vector2{400, 300});
  EXPECT_EQ(g_top_inset, 40) << "the bar's height is reserved for the game's GUI";

  Rectangle bar = bounds_of(draws, Color{36, 90, 170, 255});
  EXPECT_FLOAT_EQ(bar.x, 0);
  EXPECT_FLOAT_EQ(bar.y, 0);
  EXPECT_FLOAT_EQ(bar.width, 800) << "the full window's width";
  EXPECT_FLOAT_EQ(bar.height, 40);

  // The icon placeholder: a square of 0.55 h = 22 at x 10, centred: 9..31, text colour at 0.85.
  Rectangle icon = bounds_of(draws, Fade(Color{255, 210, 80, 255}, 0.85f));
  EXPECT_NEAR(icon.x, 10, 0.01);
  EXPECT_NEAR(icon.y, 9, 0.01);
  EXPECT_NEAR(icon.width, 22, 0.01);
  EXPECT_NEAR(icon.height, 22, 0.01);

  // The title's glyphs: textured quads in the text colour, set at x 42 after the icon (their
  // quads carry the font's padding, so they start a little before it but after the icon), on
  // the bar.
  Rectangle title = bounds_of(draws, Color{255, 210, 80, 255}, TEXTURED);
  ASSERT_GT(title.width, 0) << "the title is drawn";
  EXPECT_GT(title.x, 32);
  EXPECT_LT(title.x, 42);
  EXPECT_LT(title.x + title.width, 626) << "left of the buttons";
  EXPECT_GE(title.y, 0);
  EXPECT_LE(title.y + title.height, 40);

  // The buttons' glyphs: lines 1.2 wide in the text colour, 2 g = 10 across, centred in each
  // button's slot on the bar's middle line (the width of the lines adds at most 0.6 a side).
  struct Glyph {
    float cx;
    const char *name;
    bool flat; // a horizontal line
  };
  for (Glyph g : {Glyph{771, "Close", false}, Glyph{713, "Maximize", false}, Glyph{655, "Minimize", true}}) {
    SCOPED_TRACE(g.name);
    Rectangle r = bounds_of(draws, Color{255, 210, 80, 255}, SHAPES, g.cx - 29, g.cx + 29);
    ASSERT_GT(r.width, 0);
    EXPECT_NEAR(r.x + r.width / 2, g.cx, 0.01);
    EXPECT_NEAR(r.y + r.height / 2, 20, 0.01);
    EXPECT_NEAR(r.width, 10, 1.2);
    if (g.flat) EXPECT_LT(r.height, 1.3);
    else EXPECT_NEAR(r.height, 10, 1.2);
  }
}

TEST_F(WindowTest, HoveredButtonsLightAndPlainBarHasNothingButItsFill) {
  own_bar(g_app.win, 1);
  // Close turns red under the pointer; the others take the text colour faintly.
  std::vector<GfxDrawCall> draws = draw_bar(Vector2{760, 20});
  Rectangle red = bounds_of(draws, Color{196, 43, 28, 255});
  EXPECT_FLOAT_EQ(red.x, 742);
  EXPECT_FLOAT_EQ(red.width, 58);
  EXPECT_FLOAT_EQ(red.height, 40);
  draws = draw_bar(Vector2{700, 20});
  Rectangle lit = bounds_of(draws, Fade(Color{255, 210, 80, 255}, 0.18f));
  EXPECT_FLOAT_EQ(lit.x, 684);
  EXPECT_FLOAT_EQ(lit.width, 58);
  EXPECT_EQ(bounds_of(draws, Color{196, 43, 28, 255}).width, -1);

  // With every part off the bar is a plain fill of its height.
  own_bar(g_app.win, 0);
  draws = draw_bar(Vector2{760, 20});
  int vertices = 0;
  for (const GfxDrawCall &d : draws) vertices += d.vertexCount;
  Rectangle bar = bounds_of(draws, Color{36, 90, 170, 255});
  EXPECT_FLOAT_EQ(bar.height, 40);
  EXPECT_EQ(vertices, 4) << "one rectangle";

  // Other bar styles draw nothing and reserve nothing.
  g_app.win.title_bar = 2;
  draws = draw_bar(Vector2{760, 20});
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(g_top_inset, 0);
}

TEST_F(WindowTest, IconPictureIsStretchedIntoItsSquare) {
  Image img = GenImageColor(8, 8, RED);
  ASSERT_TRUE(ExportImage(img, (host.game + "/icon.png").c_str()));
  UnloadImage(img);
  own_bar(g_app.win, 0);
  g_app.win.bar_icon = 1;
  snprintf(g_app.win.icon, sizeof g_app.win.icon, "icon.png");
  std::vector<GfxDrawCall> draws = draw_bar(Vector2{0, 300});
  Rectangle pic = bounds_of(draws, WHITE, TEXTURED);
  EXPECT_NEAR(pic.x, 10, 0.01);
  EXPECT_NEAR(pic.y, 9, 0.01);
  EXPECT_NEAR(pic.width, 22, 0.01);
  EXPECT_EQ(bounds_of(draws, Fade(Color{255, 210, 80, 255}, 0.85f)).width, -1) << "no placeholder";
}

TEST_F(WindowTest, DragMovesTheWindowByTheMousesMovementAndButtonsAct) {
  own_bar(g_app.win, 1);
  SetWindowPosition(200, 100);
  auto at = [] { return GetWindowPosition(); };

  // Press on the bar's free part, move 30 right and 15 down: the window follows by as much.
  app_titlebar(Vector2{300, 10}, 1, 1);
  app_titlebar(Vector2{330, 25}, 0, 1);
  EXPECT_FLOAT_EQ(at().x, 230);
  EXPECT_FLOAT_EQ(at().y, 115);
  // The window moved under the pointer, which is back at the pressed point: no further move.
  app_titlebar(Vector2{300, 10}, 0, 1);
  EXPECT_FLOAT_EQ(at().x, 230);
  EXPECT_FLOAT_EQ(at().y, 115);
  // Released: the mouse moves freely again.
  app_titlebar(Vector2{300, 10}, 0, 0);
  app_titlebar(Vector2{500, 200}, 0, 1);
  EXPECT_FLOAT_EQ(at().x, 230);
  // A press below the bar, or on a button, starts no drag.
  for (Vector2 p : {Vector2{300, 45}, Vector2{655, 20}}) {
    app_titlebar(p, 1, 1);
    app_titlebar(Vector2{p.x + 50, p.y + 50}, 0, 1);
    app_titlebar(Vector2{p.x + 50, p.y + 50}, 0, 0);
    EXPECT_FLOAT_EQ(at().x, 230);
    EXPECT_FLOAT_EQ(at().y, 115);
  }

  // The buttons act on the press: Minimize, Maximize toggling, Close stopping the program.
  ClearWindowState(FLAG_WINDOW_MINIMIZED | FLAG_WINDOW_MAXIMIZED);
  app_titlebar(Vector2{655, 20}, 0, 0);
  EXPECT_FALSE(IsWindowState(FLAG_WINDOW_MINIMIZED)) << "hovering is not pressing";
  app_titlebar(Vector2{655, 20}, 1, 1);
  EXPECT_TRUE(IsWindowState(FLAG_WINDOW_MINIMIZED));
  RestoreWindow();
  app_titlebar(Vector2{713, 20}, 1, 1);
  EXPECT_TRUE(IsWindowState(FLAG_WINDOW_MAXIMIZED));
  app_titlebar(Vector2{713, 20}, 1, 1);
  EXPECT_FALSE(IsWindowState(FLAG_WINDOW_MAXIMIZED));
  EXPECT_EQ(g_app.running, 1);
  app_titlebar(Vector2{771, 20}, 1, 1);
  EXPECT_EQ(g_app.running, 0);
  ClearWindowState(FLAG_WINDOW_MINIMIZED | FLAG_WINDOW_MAXIMIZED);
}

} // namespace
