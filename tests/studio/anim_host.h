// anim_host.h - The Animation and States tabs on a started engine: the view host's scratch game,
// a blocky character in it, and frames that draw one tab in the bottom panel's place and run the
// frame's animation preview after it.
#pragma once

#include "view_host.h"

#include "anim.h"
#include "drawcapture.h"

#include <cstring>
#include <functional>
#include <vector>

struct AnimHost {
  inline static ViewHost host;
  inline static Rectangle panel = {0, 0, 900, 360};

  static void start() {
    ASSERT_EQ(host.start("vek_anim_test_"), 1);
  }
  static void stop() {
    anim_forget_rig();
    state_drop_refs();
    host.stop();
  }
  // Each test: an empty world, no animation, nothing pending in either tab.
  static void reset() {
    anim_forget_rig();
    state_drop_refs();
    host.clear_world();
    host.reset();
    anim_new();
    g_anim.animLimb = 2;
    g_anim.animListOpen = 0;
    g_studio.activeField = -1;
    g_studio.bottomTab = TAB_ANIMATION;
    g_studio.showOutput = 1;
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    panel = {0, 0, 900, 360};
  }

  // A blocky character under World: Torso (0, 3, 0) 2 x 2 x 1, arms beside it, head above,
  // legs below.
  static Instance *rig(const char *name = "Rig") {
    Instance *m = ViewHost::make("Model", name, g_engine.workspace);
    ViewHost::make("Humanoid", "Humanoid", m);
    ViewHost::part("Torso", {0, 3, 0}, {2, 2, 1}, m);
    ViewHost::part("Head", {0, 4.5f, 0}, {2, 1, 1}, m);
    ViewHost::part("Right Arm", {1.5f, 3, 0}, {1, 2, 1}, m);
    ViewHost::part("Left Arm", {-1.5f, 3, 0}, {1, 2, 1}, m);
    ViewHost::part("Right Leg", {0.5f, 1, 0}, {1, 2, 1}, m);
    ViewHost::part("Left Leg", {-0.5f, 1, 0}, {1, 2, 1}, m);
    return m;
  }

  // One frame of a tab: input, the tab in the panel's rectangle, then the frame's preview step.
  static std::vector<GfxDrawCall> frame(void (*tab)(Rectangle) = draw_animation) {
    std::vector<GfxDrawCall> draws;
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    g_field.fieldKeysUsed = 0;
    g_studio.frameNo++;
    view_frame_begin();
    draws = capture_draws([&] { tab(panel); });
    anim_frame(1.0f / 60);
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
    return draws;
  }
  static void click(float x, float y, void (*tab)(Rectangle) = draw_animation) {
    drag(x, y, x, y, tab);
  }
  // The left button pressed at (x0, y0), moved to (x1, y1) over two frames and let go there.
  static void drag(float x0, float y0, float x1, float y1, void (*tab)(Rectangle) = draw_animation) {
    gfx_input_mouse_move(x0, y0);
    frame(tab);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame(tab);
    gfx_input_mouse_move((x0 + x1) / 2, (y0 + y1) / 2);
    frame(tab);
    gfx_input_mouse_move(x1, y1);
    frame(tab);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame(tab);
  }
  static void key(int k) {
    gfx_input_key(k, true);
    frame();
    gfx_input_key(k, false);
    frame();
  }
  // Types text into the field at (x, y) in place of what it shows, and commits it with Enter.
  static void type_into(float x, float y, const char *text) {
    click(x, y);
    gfx_input_key(KEY_LEFT_CONTROL, true);
    key(KEY_A);
    gfx_input_key(KEY_LEFT_CONTROL, false);
    for (const char *c = text; *c; c++) gfx_input_char((unsigned char)*c);
    frame();
    key(KEY_ENTER);
  }
};
