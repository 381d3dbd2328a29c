// host.h - The studio shell's parts on a capture-only window, in a scratch working directory
// with its own per-user folder: what the game library and the bottom panel's tests start from.
#pragma once

#include "studio.h"

#include "assets.h"
#include "console.h"
#include "gfx_test.h"
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(900, 600, "shell host");
    gfx_clock_set(clock);
  }
  void TearDown() override {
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

  // The index of the newest console line at this level that holds the text, or -1.
  static int console_find(int level, const char *text) {
    for (int i = con_count() - 1; i >= 0; i--) {
      int l = -1;
      const char *line = con_line(i, &l, nullptr);
      if (l == level && strstr(line, text)) return i;
    }
    return -1;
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
