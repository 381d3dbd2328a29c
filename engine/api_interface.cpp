// api_interface.cpp - The interface for scripts: focus, HUD, mouse, notices, chat, GUI hits and presentation commands.
#include "api_interface.h"

#include <cstring>

#include "api.h"
#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "state.h"
#include "values.h"

// Carries requests from scripts to the presentation and the HUD, and keeps the state both sides
// look at. Commands and notices wait in fixed arrays that drop new entries when full, until
// engine_take_cmds and engine_take_notices hand them over. A queued command's instance is also
// held in the anchor table under the command's number, and engine_cmds_done clears those holds
// before the queue counts as empty. A change of focus fires the lost events for the old box before
// the new box is set up and announced.
int32_t g_coregui[5] = {1, 1, 1, 1, 1};
int32_t g_mouse_lock = 0;
int32_t g_mouse_icon = 1;
Instance *g_textfocus = nullptr;
int (*g_gui_at)(float x, float y, Instance **out, int cap) = nullptr;

namespace {

EngineCommand cmds_[ENGINE_MAX_CMDS];
int ncmds_ = 0;
EngineNotice notices_[ENGINE_MAX_NOTICES];
int nnotices_ = 0;

} // namespace

// ---- Commands for the presentation ----

namespace {

int queue_command(lua_State *L, int kind) {
  Instance *inst = inst_check(L, 1);
  size_t len;
  const char *command = luaL_checklstring(L, 2, &len);
  double value = kind == 1 ? luaL_optnumber(L, 3, 0) : 0;
  // The arguments are checked before this, so a wrong one raises an error even when the queue is
  // full; a full queue itself just ignores the command.
  if (ncmds_ >= ENGINE_MAX_CMDS || !api_anchors_live()) return 0;
  lua_pushvalue(L, 1);
  // The hold goes in before the count rises, so an error here can't leave a queued command without
  // its hold. cmds_[0] pairs with key 1.
  api_anchor_set(L, nullptr, ncmds_ + 1);
  EngineCommand &c = cmds_[ncmds_++];
  c.instance = inst;
  c.kind = kind;
  api_copy_cut(c.command, sizeof c.command, command, len);
  c.value = value;
  return 0;
}

} // namespace

int l_soundCommand(lua_State *L) { return queue_command(L, 0); }
int l_effectCommand(lua_State *L) { return queue_command(L, 1); }
int l_promptCommand(lua_State *L) { return queue_command(L, 2); }

// ---- Focus, HUD, mouse, notices ----

namespace {

// With one argument the stack entries are -1 and 0, and the count of 3 leaves the second out; with
// two they are -2 and -1.
void fire_named(lua_State *L, Instance *inst, const char *event, int nargs) {
  // The nargs (at most 2) arguments are on top of the stack; the call takes them.
  PreludeArg args[4] = {pre_inst(inst), pre_string(event), pre_stack(-nargs), pre_stack(1 - nargs)};
  prelude_invoke(L, PRE_FIRE_NAMED, args, 2 + nargs, 0);
  lua_pop(L, nargs);
}

} // namespace

int l_setFocus(lua_State *L) {
  Instance *box = lua_isnoneornil(L, 1) ? nullptr : inst_test(L, 1);
  int submitted = lua_toboolean(L, 2);
  if (box && box == g_textfocus) return 0;
  if (Instance *old = g_textfocus) {
    // Cleared before any event fires, so a handler that asks for the focus during FocusLost
    // doesn't get the old box.
    g_textfocus = nullptr;
    // Hold the old box on the stack while its events run, then let our hold go.
    inst_push(L, old);
    int held = lua_gettop(L);
    if (api_anchors_live()) {
      lua_pushnil(L);
      api_anchor_set(L, "focus", 0);
    }
    lua_pushboolean(L, submitted);
    fire_named(L, old, "FocusLost", 1);
    if (g_engine.svc.uis) {
      lua_pushvalue(L, held);
      fire_named(L, g_engine.svc.uis, "TextBoxFocusReleased", 1);
    }
    lua_settop(L, held - 1);
  }
  // Anything but a live TextBox stops here with the old box already unfocused, so passing one
  // works like passing nil.
  if (box && inst_isa(box, "TextBox") && !box->destroyed) {
    g_textfocus = box;
    if (api_anchors_live()) {
      lua_pushvalue(L, 1);
      api_anchor_set(L, "focus", 0);
    }
    static int clear_id = -1, text_id = -1;
    if (P_bool(box, api_prop_id(&clear_id, "ClearTextOnFocus"))) {
      int slot = prop_slot(box, api_prop_id(&text_id, "Text"));
      if (slot >= 0) {
        prop_set_string(box, slot, "");
        engine_notify(box, "Text");
      }
    }
    fire_named(L, box, "Focused", 0);
    if (g_engine.svc.uis) {
      lua_pushvalue(L, 1);
      fire_named(L, g_engine.svc.uis, "TextBoxFocused", 1);
    }
  }
  return 0;
}

int l_getFocus(lua_State *L) {
  inst_push(L, g_textfocus);
  return 1;
}

int l_setCoreGui(lua_State *L) {
  lua_Integer index = luaL_checkinteger(L, 1);
  int on = lua_toboolean(L, 2);
  if (index >= 0 && index <= 3) g_coregui[index] = on;
  // Index 4 writes all five flags; an index outside 0 to 4 changes nothing.
  if (index == 4)
    for (int32_t &flag : g_coregui) flag = on;
  return 0;
}

int l_getCoreGui(lua_State *L) {
  lua_Integer index = luaL_checkinteger(L, 1);
  // An index outside the array is answered with true rather than an error.
  lua_pushboolean(L, index >= 0 && index <= 4 ? g_coregui[index] : 1);
  return 1;
}

int l_notify(lua_State *L) {
  size_t tlen, xlen;
  const char *title = luaL_checklstring(L, 1, &tlen);
  const char *text = luaL_checklstring(L, 2, &xlen);
  double seconds = luaL_optnumber(L, 3, 5);
  if (nnotices_ >= ENGINE_MAX_NOTICES) return 0;
  EngineNotice &n = notices_[nnotices_++];
  api_copy_cut(n.title, sizeof n.title, title, tlen);
  api_copy_cut(n.text, sizeof n.text, text, xlen);
  n.seconds = (float)seconds;
  return 0;
}

int l_chat(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *text = luaL_checkstring(L, 2);
  chat_add_kind(name, text, (int)luaL_optinteger(L, 3, 0));
  return 0;
}

int l_setMouseLock(lua_State *L) {
  g_mouse_lock = num_to_int((double)luaL_checkinteger(L, 1));
  return 0;
}

int l_setMouseIcon(lua_State *L) {
  g_mouse_icon = lua_toboolean(L, 1);
  return 0;
}

int l_keyName(lua_State *L) {
  const EnumItemRow *row = enum_find("KeyCode", num_to_int(luaL_checknumber(L, 1)));
  lua_pushstring(L, row ? row->name : "Unknown");
  return 1;
}

int l_guiAt(lua_State *L) {
  float x = (float)luaL_checknumber(L, 1), y = (float)luaL_checknumber(L, 2);
  Instance *found[ENGINE_MAX_GUI_AT];
  int n = g_gui_at ? g_gui_at(x, y, found, ENGINE_MAX_GUI_AT) : 0;
  // The count comes from an installed function, so it is forced into 0 to 64 before found is read.
  if (n < 0) n = 0;
  if (n > ENGINE_MAX_GUI_AT) n = ENGINE_MAX_GUI_AT;
  lua_createtable(L, n, 0);
  lua_Integer k = 0;
  for (int i = 0; i < n; i++) {
    inst_push(L, found[i]);
    if (lua_isnil(L, -1))
      lua_pop(L, 1); // a record no longer alive
    else
      lua_rawseti(L, -2, ++k);
  }
  return 1;
}

int engine_take_cmds(const EngineCommand **list) {
  *list = cmds_;
  return ncmds_;
}

void engine_cmds_done() {
  if (!api_anchors_live()) {
    ncmds_ = 0;
    return;
  }
  int ok = engine_protected(
      g_engine.L,
      [](lua_State *L) {
        if (api_anchor_push(L) != LUA_TTABLE) return 0;
        // Clears the numbered holds one by one; the hold named "focus" isn't touched.
        for (int i = ncmds_; i >= 1; i--) {
          lua_pushnil(L);
          lua_rawseti(L, -2, i);
        }
        return 0;
      },
      nullptr);
  if (ok) ncmds_ = 0; // else the holds stay and the next frame tries again
}

int engine_take_notices(EngineNotice *buf, int max) {
  // Notices beyond max are dropped, not kept for later: with 5 queued and max 3, three are copied
  // and the count still goes to 0. A negative max copies nothing.
  int n = nnotices_ < max ? nnotices_ : max;
  if (n < 0) n = 0;
  if (n) memcpy(buf, notices_, sizeof(EngineNotice) * n);
  nnotices_ = 0;
  return n;
}

// HUD switches, mouse settings and waiting notices survive the opening of a state;
// api_reset_interface is what puts those back.
void api_open_interface() {
  ncmds_ = 0;
  g_textfocus = nullptr;
}

void api_reset_interface() {
  g_textfocus = nullptr;
  for (int32_t &flag : g_coregui) flag = 1;
  g_mouse_lock = 0;
  g_mouse_icon = 1;
  ncmds_ = 0;
  nnotices_ = 0;
}
