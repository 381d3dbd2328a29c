// frame_host.h - The modeler's frame on a capture-only window: a scratch game folder, the clock
// held, scripted input, and one frame of modeler_frame over an area as the studio would give it.
#pragma once

#include "modeler.h"
#include "view.h"

#include "gfx_test.h"
#include "gui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct FrameHost {
  std::string dir;               // the scratch game folder
  double clock = 100;
  Rectangle area = {0, 0, 1400, 800};
  int mouse = 1, keyboard = 1;   // what the studio leaves to the modeler
  char path[300] = "";
  int isNew = -1;

  void start(GfxBackend backend = GFX_BACKEND_CAPTURE, int width = 1600, int height = 900) {
    char tmpl[] = "/tmp/vek_modeler_frame_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    gfx_set_backend(backend);
    InitWindow(width, height, "modeler frame");
    gfx_clock_set(clock);
  }
  void stop() {
    g_model.isOpen = 0;
    input_reset();
    modeler_view_unload();
    CloseWindow();
    gfx_clock_release();
    g_ui_scale = 1, g_ui_scaling = 0, g_ui_saved = 0;
    std::filesystem::remove_all(dir);
  }
  // Opens the modeler on a model of the folder, or on a new model (one cube, selected).
  int open(const char *rel = nullptr) {
    char err[300] = "";
    input_reset();
    area = {0, 0, 1400, 800};
    mouse = keyboard = 1;
    const int ok = modeler_open(dir.c_str(), rel, GetFontDefault(), 15, err, sizeof err);
    EXPECT_EQ(ok, 1) << err;
    return ok;
  }
  // One frame as the studio draws it: the input queued since the last one, the window cleared and
  // scaled to interface units, then modeler_frame; with shot, the screen read back before the
  // frame ends. Answers modeler_frame's result.
  int frame(Image *shot = nullptr) {
    gfx_input_poll();
    BeginDrawing();
    ClearBackground({34, 34, 36, 255});
    // The drawing scaled to interface units, as the studio's frame starts (the one routine that
    // puts the scaling back on the matrix).
    g_ui_saved = g_ui_scale != 1;
    gui_scaling_restore();
    path[0] = 0;
    isNew = -1;
    const int r = modeler_frame(area, mouse, keyboard, path, sizeof path, &isNew);
    if (shot) *shot = LoadImageFromScreen();
    EndDrawing();
    tick(1.0 / 60);
    return r;
  }
  void tick(double seconds) {
    clock += seconds;
    gfx_clock_set(clock);
  }
  // The draws of one frame.
  std::vector<GfxDrawCall> captured() {
    gfx_capture_begin(true);
    frame();
    gfx_capture_end();
    return gfx_capture().draws;
  }
  // A key pressed in one frame with the keys in held down, then everything let go.
  void key(int k, std::vector<int> held = {}) {
    for (int h : held) gfx_input_key(h, true);
    gfx_input_key(k, true);
    frame();
    gfx_input_key(k, false);
    for (int h : held) gfx_input_key(h, false);
    frame();
  }
  void move(float x, float y) {
    gfx_input_mouse_move(x, y);
    frame();
  }
  // A button pressed at (x0, y0), the mouse moved to (x1, y1) and the button released there, one
  // frame each, with keys held through it. Answers the largest result of those frames.
  int drag(int button, float x0, float y0, float x1, float y1, std::vector<int> held = {}) {
    for (int h : held) gfx_input_key(h, true);
    gfx_input_mouse_move(x0, y0);
    int r = frame();
    gfx_input_mouse_button(button, true);
    r = std::max(r, frame());
    gfx_input_mouse_move(x1, y1);
    r = std::max(r, frame());
    gfx_input_mouse_button(button, false);
    r = std::max(r, frame());
    for (int h : held) gfx_input_key(h, false);
    return r;
  }
  int click(float x, float y, int button = MOUSE_BUTTON_LEFT, std::vector<int> held = {}) {
    return drag(button, x, y, x, y, held);
  }
  // Characters typed in one frame.
  void type(const char *text) {
    for (const char *c = text; *c; c++) gfx_input_char((unsigned char)*c);
    frame();
  }
  // The middle of the view.
  Vector2 centre() const {
    return {g_view.view.x + g_view.view.width / 2, g_view.view.y + g_view.view.height / 2};
  }
};

// 1 when some vertex of the draws has this colour (alpha included).
inline bool drew_colour(const std::vector<GfxDrawCall> &draws, Color c) {
  for (const GfxDrawCall &d : draws)
    for (const Color &k : d.colors)
      if (k.r == c.r && k.g == c.g && k.b == c.b && k.a == c.a) return true;
  return false;
}

// The suites' fixture: one window per suite, a new model opened for each test.
struct FrameTest : ::testing::Test {
  inline static FrameHost host;
  static void SetUpTestSuite() { host.start(); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    std::filesystem::remove_all(host.dir + "/models");
    g_model.xray = 0, g_model.mirrorX = 0, g_model.snapOn = 1;
    g_model.knifeOn = 0, g_model.knifeDrag = 0;
    ASSERT_EQ(host.open(), 1);
    host.frame();
  }
  void TearDown() override { g_model.isOpen = 0; }
};
