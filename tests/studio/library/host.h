// host.h - The studio shell's parts on a capture-only window, in a scratch working directory
// with its own per-user folder: what the game library and the bottom panel's tests start from.
#pragma once

#include "studio.h"

#include "assets.h"
#include "console.h"
#include "drawcapture.h"
#include "gfx_test.h"
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

inline bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The glyphs drawn in colour c whose every corner lies inside area: one textured quad of the
// interface font each (spaces draw nothing).
inline int glyphs(const std::vector<GfxDrawCall> &draws, Color c, Rectangle area) {
  const unsigned font = GetFontDefault().texture.id;
  int n = 0;
  for (const GfxDrawCall &d : draws) {
    if (d.textureId != font || d.mode != RL_QUADS) continue;
    for (size_t q = 0; q + 3 < d.positions.size() && q + 3 < d.colors.size(); q += 4) {
      bool in = same(d.colors[q], c);
      for (size_t k = q; k < q + 4 && in; k++)
        in = d.positions[k].x >= area.x - 0.5f && d.positions[k].x <= area.x + area.width + 0.5f &&
             d.positions[k].y >= area.y - 0.5f && d.positions[k].y <= area.y + area.height + 0.5f;
      n += in;
    }
  }
  return n;
}

// The bounds of the untextured vertices drawn in colour c inside area; width -1 when none.
inline Rectangle fill_bounds(const std::vector<GfxDrawCall> &draws, Color c, Rectangle area) {
  const unsigned font = GetFontDefault().texture.id;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const GfxDrawCall &d : draws) {
    if (d.textureId == font) continue;
    for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++) {
      const Vector3 p = d.positions[i];
      if (!same(d.colors[i], c) || p.x < area.x || p.x > area.x + area.width || p.y < area.y ||
          p.y > area.y + area.height)
        continue;
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  if (x1 < x0) return {0, 0, -1, -1};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Characters of a text that draw a glyph.
inline int inked(const char *text) { return (int)std::count_if(text, text + strlen(text), [](char ch) { return ch != ' '; }); }

struct ShellHost : testing::Test {
  std::string old_cwd, root, user;
  double clock = 100;

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    std::string tmpl = "/tmp/vekshellXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    std::filesystem::create_directory(root + "/work");
    user = root + "/user";
    std::filesystem::create_directory(user);
    ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    setenv("VEK_USER_DIR", user.c_str(), 1);
    g_studio = StudioState{};
    g_field = StudioField{};
    g_problems.nProblems = 0;
    g_problems.nScriptList = 0;
    g_sel = StudioSelection{};
    logged().clear();
    g_con_hook = log_hook;
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(900, 600, "shell host");
    gfx_clock_set(clock);
  }
  void TearDown() override {
    g_con_hook = nullptr;
    gui_shutdown();
    asset_unload_all();
    engine_shutdown();
    CloseWindow();
    gfx_clock_release();
    unsetenv("VEK_USER_DIR");
    g_studio = StudioState{};
    g_field = StudioField{};
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // The messages this test logged, in order (the console itself keeps only the last 200).
  static std::vector<std::pair<int, std::string>> &logged() {
    static std::vector<std::pair<int, std::string>> messages;
    return messages;
  }
  static void log_hook(int level, const char *text) { logged().emplace_back(level, text); }
  // The index of the newest message of this test at this level that holds the text, or -1.
  static int console_find(int level, const char *text) {
    for (int i = (int)logged().size() - 1; i >= 0; i--)
      if (logged()[i].first == level && logged()[i].second.find(text) != std::string::npos) return i;
    return -1;
  }
  // What the fixture's frames draw: the part of the shell under test.
  virtual void draw() {}
  // One frame of draw(); what it drew.
  std::vector<GfxDrawCall> draw_frame() {
    std::vector<GfxDrawCall> draws;
    frame([&] { draws = capture_draws([&] { draw(); }); });
    return draws;
  }
  // A left click at (x, y): a frame with the button pressed, then one with it let go.
  void click(float x, float y) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    draw_frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    draw_frame();
  }
  // A key pressed for a frame, then let go for one.
  void key(int k) {
    gfx_input_key(k, true);
    draw_frame();
    gfx_input_key(k, false);
    draw_frame();
  }
  // Focuses field id with text in it (as a click and typing would) and commits it with Enter.
  void commit(int id, const std::string &text) {
    g_studio.activeField = id;
    snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%s", text.c_str());
    g_field.fieldLastId = -1;
    key(KEY_ENTER);
  }
  // One frame around draw: this frame's scripted input, then draw inside Begin/EndDrawing with
  // mouseTaken cleared as the frame clears it.
  template <class F> void frame(F draw) {
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    g_field.fieldKeysUsed = 0;
    draw();
    EndDrawing();
    g_studio.frameNo++;
    clock += 1.0 / 60;
    gfx_clock_set(clock);
  }
};
