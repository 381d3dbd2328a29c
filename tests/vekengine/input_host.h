// input_host.h - A play-mode host for the engine program's input and camera: the engine playing a
// scratch game on a capture-only window with a floor to walk on, the clock held, scripted input,
// and one frame that runs input, the step, the camera and the GUI in the program's order.
#pragma once

#include "program.h"

#include "api_interface.h"
#include "frame.h"
#include "gfx_test.h"
#include "gui.h"
#include "instance.h"
#include "play_host.h"
#include "present_engine.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <string>

struct InputHost : PlayHost {
  float dt = 1.0f / 60;
  Rectangle view = {0, 0, 640, 360};
  int keys_free = 1, mouse_free = 1;

  // Starts the engine in play mode on an empty scratch game with a 400-stud floor at y 0, behind
  // a 640 x 360 capture window; 1 when it started and the local character stands on the floor.
  int start(const char *prefix) {
    if (!PlayHost::start(prefix, 640, 360)) return 0;
    Instance *floor = present_make("Part", "Floor");
    floor->anchored = 1;
    floor->size[0] = floor->size[2] = 400, floor->size[1] = 2;
    floor->position[0] = floor->position[2] = 0, floor->position[1] = -1;
    g_app = AppState{};
    // The character lands on the floor before a test looks.
    for (int i = 0; i < 30; i++) frame();
    return g_engine.character.alive;
  }
  void stop() {
    app_input_reset();
    PlayHost::stop();
    g_app = AppState{};
  }
  // One frame: input, the step, the camera, the GUI's layout, drawing, input and typing, then the
  // chat and console.
  void frame() {
    gfx_input_poll();
    app_input_frame(keys_free);
    engine_setinput(&g_app.input.engine);
    engine_step(dt);
    BeginDrawing();
    gui_begin();
    gui_render_surfaces(0);
    Camera3D cam = app_camera_update(dt, view, mouse_free, keys_free);
    gui_layout_screen(engine_player_gui(), view);
    gui_draw();
    gui_input(GetMousePosition(), cam, view);
    if (keys_free && !g_app.input.chat_open && gui_wants_keyboard()) gui_text_input();
    app_input_draw();
    EndDrawing();
    clock += dt;
    gfx_clock_set(clock);
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
  // A key held for n frames, then let go (one more frame).
  void hold(int key, int n) {
    gfx_input_key(key, true);
    frames(n);
    gfx_input_key(key, false);
    frame();
  }
  void tap(int key) { hold(key, 1); }
  void type(const char *text) {
    for (const char *c = text; *c; c++) gfx_input_char((unsigned char)*c);
    frame();
  }
  // A key pressed as a keyboard does: the key and the character it types in the same frame.
  void press_typing(int key, int ch) {
    gfx_input_key(key, true);
    gfx_input_char(ch);
    frame();
    gfx_input_key(key, false);
    frame();
  }
  // Sets the first number of a property of an instance (a test failure when it has none).
  static void set(Instance *inst, const char *prop, double v) {
    ASSERT_NE(inst, nullptr);
    present_set_num(inst, prop, v);
  }
  static Vector3 char_pos() {
    const float *p = engine_char_pos();
    return Vector3{p[0], p[1], p[2]};
  }
};
