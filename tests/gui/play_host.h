// play_host.h - A small play-mode host for the GUI's input tests: the engine playing a scratch
// game on a capture-only window, a scenario script run as a command, scripted input, the clock
// held still, and one frame function that lays out, draws and feeds the GUI its input as the
// engine program does.
#pragma once

#include "gui.h"

#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "present_engine.h"
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <string>

struct PlayHost : ScratchGame {
  int width = 400, height = 300;
  double clock = 100;
  // The 3D camera the frame sees SurfaceGuis through: from 10 studs in front of the origin
  // (towards -Z) looking along +Z.
  Camera3D camera = {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};
  int took = 0; // what the last frame's gui_input answered

  // Starts the engine in play mode on an empty scratch game behind a w x h capture window with
  // the clock at 100 s; 1 when it started.
  int start(const char *prefix, int w = 400, int h = 300) {
    width = w, height = h;
    make(prefix);
    if (root.empty() || !present_start_engine(game.c_str(), false)) return 0;
    // The new game's own parts (its spawn location) would stand in the scenarios' scenes.
    Instance *world = g_engine.workspace;
    for (int32_t i = world->child_count - 1; i >= 0; i--)
      if (world->children[i]->is_part) inst_destroy(engine_state(), world->children[i]);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(width, height, "play host");
    gfx_clock_set(clock);
    gui_init();
    gui_begin();
    return IsWindowReady();
  }
  // Lets go of the GUI, the engine and the window, and removes the scratch game.
  void stop() {
    gui_begin();
    gui_shutdown();
    gui_release_shader();
    engine_shutdown();
    CloseWindow();
    gfx_clock_release();
    remove();
  }
  // Runs script text as a command; "" when it ran through, else the error.
  static std::string run(const std::string &code) {
    lua_State *L = engine_state();
    prelude_push_entry(L, PRE_COMMAND);
    lua_pushstring(L, code.c_str());
    if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
    std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
    lua_pop(L, 1);
    return msg;
  }
  // One frame: this frame's scripted input, then the GUI's frame in the engine program's order
  // (layout of surfaces, billboards and the screen, drawing, input, typing). Answers what
  // gui_input answered.
  int frame() {
    gfx_input_poll();
    BeginDrawing();
    gui_begin();
    gui_render_surfaces(0);
    const Rectangle view = {0, 0, (float)width, (float)height};
    gui_layout_billboards(camera, view, 0);
    gui_layout_screen(engine_player_gui(), view);
    gui_draw();
    took = gui_input(GetMousePosition(), camera, view);
    if (gui_wants_keyboard()) gui_text_input();
    EndDrawing();
    clock += 1.0 / 60;
    gfx_clock_set(clock);
    return took;
  }
  // Input, each followed by a frame.
  int move(float x, float y) { return gfx_input_mouse_move(x, y), frame(); }
  int button(int b, bool down) { return gfx_input_mouse_button(b, down), frame(); }
  int wheel(float dy) { return gfx_input_wheel(0, dy), frame(); }
  int key(int k) {
    gfx_input_key(k, true);
    frame();
    gfx_input_key(k, false);
    return frame();
  }
  int type(const char *text) {
    for (const char *c = text; *c; c++) gfx_input_char((unsigned char)*c);
    return frame();
  }
};
