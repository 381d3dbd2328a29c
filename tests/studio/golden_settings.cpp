// golden_settings.cpp - The Settings dialog drawn headless (EGL) on each of its tabs, and the
// Game Window tab with the game's own bar (icon placeholder, title and three buttons), compared
// with their golden pictures by the graphics tests' rule. With VEK_SETTINGS_WINDOW set they are
// drawn through a real window instead (run under Xvfb), against the same pictures.
#include "golden_host.h"
#include "settings/host.h"

namespace {

struct SettingsGolden : GoldenHost<SettingsHost> {
  void SetUp() override {
    SettingsHost::SetUp();
    ASSERT_TRUE(open_real_window("VEK_SETTINGS_WINDOW", "settings golden"));
    o = settings_origin();
    new_game("Golden", 0);
    g_studio.settingsOpen = 1;
    gfx_input_mouse_move(2, 2);  // hovering nothing
  }
  void expect_golden(const char *name) {
    GoldenHost::expect_golden(std::string(VEK_STUDIO_TEST_DIR) + "/settings/goldens", "settings", name);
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
