// input.cpp - Keys and mouse to the engine's input, the chat line, the console and the mouse lock.
//
// Who holds the keys: a prompt waiting for the player (keys_free 0) holds them all, and then the
// cursor is shown and free so it can be answered; otherwise the open chat line or a focused
// TextBox holds them (g_app.keys_taken says so for the frame) and the character stands still.
// Movement keys walk in the camera's frame: the last frame's camera, since input comes before
// the step and the camera after it. PlayerSetup's Show* switches are applied to g_coregui on a
// game's first frame, as setCoreGui would, so scripts can turn the panels on and off after.
#include "program.h"

#include "api_interface.h"
#include "assets.h"
#include "catalog.h"
#include "chat.h"
#include "gui.h"
#include "hud.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFontRegular = 3; // the Font enum's regular interface face
constexpr int kCoreChat = 3;    // g_coregui's chat switch (CoreGuiType Chat)

// The window layer's keys beside the KeyCode numbers the studio binds them as: the keys a
// player can bind in the settings, and nothing else.
struct KeyPair {
  int16_t key, code;
};
constexpr KeyPair kKeys[] = {
    {KEY_SPACE, 32}, {KEY_APOSTROPHE, 39}, {KEY_COMMA, 44}, {KEY_MINUS, 45}, {KEY_PERIOD, 46},
    {KEY_SLASH, 47}, {KEY_SEMICOLON, 59}, {KEY_EQUAL, 61}, {KEY_LEFT_BRACKET, 91},
    {KEY_BACKSLASH, 92}, {KEY_RIGHT_BRACKET, 93}, {KEY_GRAVE, 96}, {KEY_ENTER, 13}, {KEY_TAB, 9},
    {KEY_INSERT, 277}, {KEY_RIGHT, 275}, {KEY_LEFT, 276}, {KEY_DOWN, 274}, {KEY_UP, 273},
    {KEY_PAGE_UP, 280}, {KEY_PAGE_DOWN, 281}, {KEY_HOME, 278}, {KEY_END, 279},
    {KEY_CAPS_LOCK, 301}, {KEY_KP_ENTER, 271}, {KEY_LEFT_SHIFT, 304}, {KEY_LEFT_CONTROL, 306},
    {KEY_LEFT_ALT, 308}, {KEY_RIGHT_SHIFT, 303}, {KEY_RIGHT_CONTROL, 305}, {KEY_RIGHT_ALT, 307},
};

// A PlayerSetup property's first number; fallback without the service or the property.
double setup_num(const char *name, double fallback) {
  const Instance *setup = g_engine.svc.starterplayer;
  const PropSlot *slot = setup ? prop_get(setup, prop_intern(name)) : nullptr;
  return slot && std::isfinite(slot->v[0]) ? slot->v[0] : fallback;
}

// The PlayerSetup key property's key was pressed this frame.
int key_pressed(const char *name) {
  int key = app_key_of(setup_num(name, 0));
  return key && IsKeyPressed(key);
}

// The cursor's look the frame wants: 0 shown, 1 hidden, 2 locked (hidden, held, turning the
// camera with its movement).
enum { CURSOR_SHOWN = 0, CURSOR_HIDDEN = 1, CURSOR_LOCKED = 2 };

void apply_cursor(int want) {
  AppInput &in = g_app.input;
  if (in.cursor == want) return;
  if (want == CURSOR_LOCKED) DisableCursor();
  else if (want == CURSOR_HIDDEN) HideCursor();
  else EnableCursor();
  in.cursor = want;
  in.mouse_locked = want == CURSOR_LOCKED;
}

// PlayerSetup's Show* switches, once a game: they turn panels off through the same switches
// setCoreGui sets, so a script can turn them on again.
void apply_setup_switches() {
  static const char *const kShow[4] = {"ShowPlayerList", "ShowHealth", "ShowHotbar", "ShowChat"};
  for (int i = 0; i < 4; i++)
    if (!setup_num(kShow[i], 1)) g_coregui[i] = 0;
}

void chat_close() {
  AppInput &in = g_app.input;
  in.chat_open = 0;
  in.chat_text[0] = 0;
  te_free(&in.chat_edit);
}

// The open chat line takes this frame's typing: Enter sends what it holds (an empty line is not
// sent) and closes it, Escape closes it.
void chat_frame() {
  AppInput &in = g_app.input;
  int r = te_keys(&in.chat_edit, in.chat_text, sizeof in.chat_text, 0, 0);
  if (r & TE_ENTER) {
    char line[CHAT_MAX + 1];
    if (chat_filter(in.chat_text, std::strlen(in.chat_text), line) > 0) engine_player_chat(in.chat_text);
    chat_close();
  } else if (r & TE_ESCAPE) {
    chat_close();
  }
}

// Movement from the keys, turned from the camera's frame into the world's: forward is where
// the camera looks, flattened onto the ground. A 2D game moves along X only.
void movement(EngineInput *e) {
  float fwd = (float)(app_setup_key_down("ForwardKey") || app_setup_key_down("ForwardKey2")) -
              (float)(app_setup_key_down("BackKey") || app_setup_key_down("BackKey2"));
  float right = (float)(app_setup_key_down("RightKey") || app_setup_key_down("RightKey2")) -
                (float)(app_setup_key_down("LeftKey") || app_setup_key_down("LeftKey2"));
  e->throttle = fwd;
  e->steer = right;
  e->jump = app_setup_key_down("JumpKey");
  if (engine_is_2d()) {
    e->move_x = right;
    return;
  }
  float f[2];
  app_camera_forward(f);
  // The camera's right on the ground is its forward turned a quarter to the right.
  float x = fwd * f[0] - right * f[1], z = fwd * f[1] + right * f[0];
  float len = std::sqrt(x * x + z * z);
  if (len > 1) x /= len, z /= len; // a diagonal walks no faster
  e->move_x = x;
  e->move_z = z;
}

// The name of the KeyCode a PlayerSetup key property holds, "-" for none.
const char *key_label(const char *name) {
  const EnumItemRow *row = enum_find("KeyCode", (int)std::clamp(setup_num(name, 0), -1.0, 1e6));
  return row && row->value != 0 ? row->name : "-";
}

// PlayerSetup's ShowControlsHint: one line at the bottom left naming the game's own keys, above
// the frame-rate line when that shows.
void draw_controls_hint() {
  char line[256];
  std::snprintf(line, sizeof line, "%s %s %s %s move   %s jump   %s chat   right drag turns   %s %s zoom",
                key_label("ForwardKey"), key_label("LeftKey"), key_label("BackKey"), key_label("RightKey"),
                key_label("JumpKey"), key_label("ChatKey"), key_label("ZoomInKey"), key_label("ZoomOutKey"));
  Font font = asset_font(kFontRegular, 15);
  Vector2 size = MeasureTextEx(font, line, 15, 0);
  // The frame-rate line of ShowFPS keeps the corner itself: the hint stands above it.
  float y = (float)GetScreenHeight() - 26 - (g_app.win.show_fps ? 28 : 0);
  DrawRectangleRounded(Rectangle{8, y - 4, size.x + 16, 23}, 0.3f, 6, Fade(BLACK, 0.3f));
  DrawTextEx(font, line, Vector2{16, y}, 15, 0, Fade(WHITE, 0.85f));
}

} // namespace

int app_key_of(double code) {
  if (!(code >= 0 && code <= 1024)) return 0;
  int c = (int)code;
  if (c >= 'a' && c <= 'z') return KEY_A + (c - 'a');
  if (c >= '0' && c <= '9') return c;
  if (c >= 282 && c <= 293) return KEY_F1 + (c - 282);
  if (c >= 256 && c <= 265) return KEY_KP_0 + (c - 256);
  for (const KeyPair &k : kKeys)
    if (k.code == c) return k.key;
  return 0;
}

int app_setup_key_down(const char *name) {
  int key = app_key_of(setup_num(name, 0));
  return key && IsKeyDown(key);
}

void app_input_frame(int keys_free) {
  AppInput &in = g_app.input;
  in.engine = EngineInput{};
  // Escape belongs to the game (it closes the chat line, lets a TextBox go): it never closes
  // the window, which the graphics layer would otherwise do.
  SetExitKey(KEY_NULL);
  if (!in.setup_applied && g_engine.game) {
    apply_setup_switches();
    in.setup_applied = 1;
  }
  // A prompt waiting for the player holds the keys, and the cursor must be free to answer it.
  if (!keys_free) {
    apply_cursor(CURSOR_SHOWN);
    g_app.keys_taken = 1;
    return;
  }
  // In first person the mouse turns the view, as under LockCenter: the cursor is held.
  int lock = g_mouse_lock == 1 || app_camera_first_person();
  apply_cursor(lock ? CURSOR_LOCKED : g_mouse_icon ? CURSOR_SHOWN : CURSOR_HIDDEN);

  if (in.chat_open && !g_coregui[kCoreChat]) chat_close(); // a script turned the chat off
  int box = gui_wants_keyboard();
  if (in.chat_open) {
    chat_frame();
  } else if (!box && g_coregui[kCoreChat] && key_pressed("ChatKey")) {
    // The key that opens the chat also typed its own character this frame: it is not the
    // line's first.
    while (GetCharPressed()) {}
    in.chat_open = 1;
    in.chat_text[0] = 0;
    te_reset(&in.chat_edit, in.chat_text);
  }
  if (!in.chat_open && !box && IsKeyPressed(KEY_F9) && app_console_allowed()) in.console_open = !in.console_open;
  g_app.keys_taken = in.chat_open || box;
  if (!g_app.keys_taken) movement(&in.engine);
}

int app_console_allowed() {
  return setup_num(g_app.opt.studio ? "OutputConsole" : "OutputConsoleInExport", g_app.opt.studio) != 0;
}

void app_input_draw() {
  AppInput &in = g_app.input;
  if (app_console_allowed()) hud_draw_console(in.console_open);
  else in.console_open = 0;
  hud_draw_chat(in.chat_open, in.chat_text, &in.chat_edit);
  if (setup_num("ShowControlsHint", 1)) draw_controls_hint();
}

void app_input_reset() {
  AppInput &in = g_app.input;
  chat_close();
  in.console_open = 0;
  in.setup_applied = 0;
  in.engine = EngineInput{};
  if (in.cursor != CURSOR_SHOWN && IsWindowReady()) EnableCursor();
  in.cursor = CURSOR_SHOWN;
  in.mouse_locked = 0;
}
