// golden_host.h - A shell host's dialog drawn for real and compared with its golden pictures by
// the graphics tests' rule: headless (EGL), or through a real window (run under Xvfb) when the
// suite's environment variable is set, against the same pictures.
#pragma once

#include "library/host.h"

#include "smoke_scene.h"

#include <cstdlib>
#include <string>

// Host is the capture-only fixture whose draw() draws the dialog (a ShellHost).
template <class Host> struct GoldenHost : Host {
  // Swaps the host's capture-only window for one of the same size drawn for real: through a real
  // window when the environment variable windowVar is set, headless otherwise. False when it did
  // not open.
  bool open_real_window(const char *windowVar, const char *title) {
    const int w = GetScreenWidth(), h = GetScreenHeight();
    CloseWindow();
    gfx_set_backend(getenv(windowVar) ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS);
    InitWindow(w, h, title);
    return IsWindowReady();
  }
  void TearDown() override {
    Host::TearDown();
    gfx_set_backend(GFX_BACKEND_CAPTURE);
  }
  // One frame of the dialog over the window's colour; the picture must match goldenDir/NAME.png.
  // One that does not is written beside the scratch folder as PREFIX_NAME.png.
  void expect_golden(const std::string &goldenDir, const char *prefix, const char *name) {
    this->frame([&] {});
    gfx_input_poll();
    BeginDrawing();
    ClearBackground({34, 34, 36, 255});
    g_studio.mouseTaken = 0;
    this->draw();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    const std::string golden = goldenDir + "/" + name + ".png";
    const std::string actual = this->root + "/../" + prefix + "_" + name + ".png";
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, golden.c_str(), actual.c_str(), &why)) << name << ": " << why;
    UnloadImage(shot);
  }
};
