// host.h - The Settings dialog on a capture-only window with a game open: the panel's corner, its
// tabs' places and the game's setup values the settings tests drive and read it through.
#pragma once

#include "../library/host.h"

#include "settings.h"

#include <string>

struct SettingsHost : ShellHost {
  Vector2 o{};       // the panel's corner
  int keysUsed = 0;  // fieldKeysUsed as the last frame left it

  void SetUp() override {
    ShellHost::SetUp();
    SetWindowSize(1000, 760);
    g_settings = SettingsState{};
    watch_set_avatar_reset();
    o = settings_origin();
  }
  void draw() override {
    draw_settings();
    keysUsed = g_field.fieldKeysUsed;
  }
  // A new game, the dialog open on tab.
  void open(int tab) {
    new_game("Set", 0);
    ASSERT_NE(setup(), nullptr);
    g_studio.settingsOpen = 1;
    g_settings.settingsTab = tab;
    draw_frame();
  }
  static Instance *setup() { return engine_service("PlayerSetup"); }
  static double ps(const char *property) { return settings_num(setup(), property, -12345); }
  static void set_ps(const char *property, double v) { settings_slot(setup(), property)->v[0] = v; }
  // The content origin of every tab.
  float cx() const { return o.x + 24; }
  float cy() const { return o.y + 72; }
  // The centre of a tab's caption button.
  Vector2 tab_centre(int tab) const {
    static const char *const captions[] = {"Controls", "Game Window", "Built-in UI", "Graphics",
                                           "Multiplayer", "Permissions", "Studio"};
    float x = o.x + 12;
    for (int t = 0; t < tab; t++) x += ui_text_w(captions[t], 15) + 28 + 4;
    return {x + 10, o.y + 44};
  }
};
