// api_interface.h - The interface for scripts and what the presentation and the HUD share with it:
// HUD switches, the mouse, keyboard focus, GUI hits, notices and the frame's commands
// (api_interface.cpp).
#pragma once

#include <cstdint>

struct lua_State;
struct Instance;

// ---- Shared with the presentation ----

// A sound, effect or prompt command a script queued this frame.
struct EngineCommand {
  Instance *instance; // kept alive while queued
  int32_t kind;       // 0 sound, 1 visual effect, 2 prompt
  char command[16];   // at most 15 bytes
  double value;       // effects only; 0 for sounds and prompts
};

// An on-screen notice a script asked for.
struct EngineNotice {
  char title[100]; // at most 99 bytes
  char text[300];  // at most 299 bytes
  float seconds;
};

enum { ENGINE_MAX_CMDS = 256, ENGINE_MAX_NOTICES = 8, ENGINE_MAX_GUI_AT = 64 };

extern int32_t g_coregui[5];      // HUD parts shown: player list, health, hotbar, chat, all
extern int32_t g_mouse_lock;      // mouse lock mode scripts asked for (MouseBehavior value)
extern int32_t g_mouse_icon;      // 1 while the mouse pointer is shown
extern Instance *g_textfocus;     // the TextBox with keyboard focus, kept alive while focused
// Installed by the GUI layer: writes at most cap GUI instances under the screen point (x, y)
// into out, topmost first, and returns how many it wrote. NULL until then.
extern int (*g_gui_at)(float x, float y, Instance **out, int cap);

// This frame's commands, in the order scripts queued them; valid until the next engine frame.
int engine_take_cmds(const EngineCommand **list);
// Called at the start of each engine frame: lets the queued instances go and empties the queue.
void engine_cmds_done();
// Copies at most max queued notices into buf, empties the queue and answers how many it copied.
int engine_take_notices(EngineNotice *buf, int max);

// ---- Natives: commands for the presentation ----
int l_soundCommand(lua_State *L);  // soundCommand(sound, command)
int l_effectCommand(lua_State *L); // effectCommand(instance, command [, value])
int l_promptCommand(lua_State *L); // promptCommand(prompt, command)

// ---- Natives: focus, HUD, mouse, notices, chat ----
int l_setFocus(lua_State *L);     // setFocus(box or nil [, submitted])
int l_getFocus(lua_State *L);     // getFocus() -> the focused TextBox or nil
int l_setCoreGui(lua_State *L);   // setCoreGui(index, on)
int l_getCoreGui(lua_State *L);   // getCoreGui(index) -> on
int l_notify(lua_State *L);       // notify(title, text [, seconds])
int l_chat(lua_State *L);         // chat(name, text [, kind])
int l_setMouseLock(lua_State *L); // setMouseLock(mode)
int l_setMouseIcon(lua_State *L); // setMouseIcon(shown)
int l_keyName(lua_State *L);      // keyName(keyCode) -> its name or "Unknown"
int l_guiAt(lua_State *L);        // guiAt(x, y) -> GUI instances under the point, topmost first
