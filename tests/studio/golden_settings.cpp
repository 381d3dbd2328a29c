// test_settings_golden.cpp - The Settings dialog drawn headless (EGL) on each of its tabs, and the
// Game Window tab with the game's own bar (icon placeholder, title and three buttons), compared
// with their golden pictures by the graphics tests' rule. With VEK_SETTINGS_WINDOW set they are
// drawn through a real window instead (run under Xvfb), against the same pictures.
#include "settings/host.h"

#include "smoke_scene.h"

namespace {

struct SettingsGolden : SettingsHost {
  void SetUp() override {
    SettingsHost::SetUp();
    // The same window size, drawn for real.
    CloseWindow();
    gfx_set_backend(getenv("VEK_SETTINGS_WINDOW") ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS);
    InitWindow(1000, 760, "settings golden");
    ASSERT_TRUE(IsWindowReady());
    o = settings_origin();
    new_game("Golden", 0);
    g_studio.settingsOpen = 1;
    gfx_input_mouse_move(2, 2);  // hovering nothing
  }
  void TearDown() override {
    SettingsHost::TearDown();
    gfx_set_backend(GFX_BACKEND_CAPTURE);
  }
  // One frame of the dialog over the window's colour; the picture matches the golden NAME.png.
  void expect_golden(const char *name) {
    frame([&] {});
    gfx_input_poll();
    BeginDrawing();
    ClearBackground({34, 34, 36, 255});
    g_studio.mouseTaken = 0;
    draw_settings();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    const std::string golden = std::string(VEK_STUDIO_TEST_DIR) + "/settings/goldens/" + name + ".png";
    const std::string actual = root + "/../settings_" + name + ".png";
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, golden.c_str(), actual.c_str(), &why)) << name << ": " << why;
    UnloadImage(shot);
  }
};

TEST_F(SettingsGolden, EachTab) {
  const char *const names[SET_TAB_COUNT] = {"controls", "window", "builtin_ui", "graphics",
                                            "multiplayer", "permissions", "studio"};
  set_ps("ShowChat", 1);
  set_ps("ShowHealth", 1);
  set_ps("CheckMovement", 1);
  for (int t = 0; t < SET_TAB_COUNT; t++) {
    g_settings.settingsTab = t;
    expect_golden(names[t]);
  }
}

TEST_F(SettingsGolden, TheGameWindowTabPreviewsTheGamesOwnBar) {
  g_settings.settingsTab = SET_WINDOW;
  set_ps("TitleBar", 1);
  set_ps("TitleBarHeight", 40);
  PropSlot *bar = settings_slot(setup(), "TitleBarColor");
  bar->v[0] = 36 / 255.0, bar->v[1] = 90 / 255.0, bar->v[2] = 170 / 255.0;
  ps_set_str("WindowTitle", "Rocket Run");
  for (const char *p : {"TitleBarIcon", "TitleBarTitle", "MinimizeButton", "MaximizeButton", "CloseButton"})
    set_ps(p, 1);
  expect_golden("window_own_bar");
}

} // namespace
