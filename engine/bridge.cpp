// bridge.cpp - The editing bridge: tree edits, typed property stores and prelude calls for the
// studio, the presentation and the HUD, each checked and run under a protected call.
#include "bridge.h"

#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "state.h"

namespace {

Instance *studio_result; // what a creating body made; cleared before each creating call

// Carries a call's arguments through Lua as a light userdata. It lives on the C stack of the
// function making the call, so a body must not keep the pointer. Fields a call does not use stay
// zero.
struct Args {
  Instance *inst, *other;
  const char *cls, *name, *text;
  PreludeArg value;
  int slot;
};

// Must come first in a body and only once: it empties the stack, so a second call would find no
// pointer, and what the body pushes starts at index 1.
Args *args_of(lua_State *L) {
  Args *a = static_cast<Args *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  return a;
}

int s_new(lua_State *L) {
  Args *a = args_of(L);
  // A class the catalogue does not know, including the empty name standing for null, becomes a
  // Script.
  const char *cls = class_info(a->cls) ? a->cls : "Script";
  Instance *inst = inst_create(L, cls, a->name);
  set_parent_raw(L, inst, a->inst);
  studio_result = inst;
  return 0;
}

int s_clone(lua_State *L) {
  Args *a = args_of(L);
  Instance *copy = clone_rec(L, a->inst);
  set_parent_raw(L, copy, a->inst->parent);
  studio_result = copy;
  return 0;
}

int s_destroy(lua_State *L) {
  inst_destroy(L, args_of(L)->inst);
  return 0;
}

int s_parent(lua_State *L) {
  Args *a = args_of(L);
  set_parent_raw(L, a->inst, a->other);
  return 0;
}

// set_prop is given no value, so it relies on the stack: instance, key and value at 1, 2 and 3.
// Keep the order of the pushes. The change notice follows the store, and only for an instance
// being watched.
int s_setprop(lua_State *L) {
  Args *a = args_of(L);
  int slot = prop_slot(a->inst, prop_id(a->name));
  if (slot < 0) return 0; // a property the class does not have
  inst_push(L, a->inst);
  lua_pushstring(L, a->name);
  prelude_push_arg(L, a->value);
  set_prop(L, a->inst, slot, a->name, 1);
  if (a->inst->watch_changed) prelude_invoke(L, PRE_CHANGED, {pre_inst(a->inst), pre_string(a->name)});
  return 0;
}

int s_command(lua_State *L) {
  Args *a = args_of(L);
  prelude_invoke(L, PRE_COMMAND, {pre_string(a->text)});
  return 0;
}

int s_has_signal(lua_State *L) {
  Args *a = args_of(L);
  prelude_invoke(L, PRE_HAS_SIGNAL, {pre_inst(a->inst), pre_string(a->name)}, 1);
  return 1;
}

int s_style_list(lua_State *L) {
  Args *a = args_of(L);
  prelude_invoke(L, PRE_STYLE_LIST, {pre_inst(a->inst)}, 1);
  return 1;
}

int s_style_set(lua_State *L) {
  Args *a = args_of(L);
  prelude_invoke(L, PRE_STYLE_SET, {pre_inst(a->inst), pre_string(a->name), pre_string(a->text ? a->text : "")});
  return 0;
}

int s_set_ref(lua_State *L) {
  Args *a = args_of(L);
  engine_set_ref(L, a->inst, a->slot, a->other);
  return 0;
}

// Runs body with a as its argument and one result left on the stack when it returned; false
// (the error logged unless quiet) when it raised.
bool call_with_result(lua_CFunction body, Args *a, bool quiet) {
  // On success the caller must pop the result. On failure the stack is back as it was; the message
  // is logged before the pop because its text belongs to the Lua string there.
  lua_pushcfunction(g_engine.L, body);
  lua_pushlightuserdata(g_engine.L, a);
  if (lua_pcall(g_engine.L, 1, 1, 0) == LUA_OK) return true;
  if (!quiet) {
    const char *msg = lua_tostring(g_engine.L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
  }
  lua_pop(g_engine.L, 1);
  return false;
}

// Climbs from inst to the top of its tree; a null inst gives false.
bool below_or_same(const Instance *inst, const Instance *root) {
  for (const Instance *a = inst; a; a = a->parent)
    if (a == root) return true;
  return false;
}

// Cuts by bytes and always ends the text: with size 8 and n 20, 7 bytes are copied. The source
// needs no terminator of its own.
void copy_cut(char *dst, int size, const char *src, size_t n) {
  if (!dst || size <= 0) return;
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

} // namespace

Instance *studio_new(const char *cls, Instance *parent, const char *name) {
  if (!g_engine.L || !parent || parent->destroyed) return nullptr;
  Args a = {};
  a.inst = parent;
  a.cls = cls ? cls : "";
  a.name = name;
  studio_result = nullptr;
  if (!engine_protected(g_engine.L, s_new, &a)) return nullptr;
  return studio_result;
}

// Copies before freeing, so text may be the instance's own current value. It enters no Lua and
// sends no change notice.
void studio_set_string(Instance *inst, const char *text) {
  if (!inst || inst->kind != KIND_STRINGVALUE) return;
  char *copy = strdup(text ? text : "");
  if (!copy) return; // the old Value stays rather than silently emptying
  free(inst->str_value);
  inst->str_value = copy;
}

Instance *studio_clone(Instance *inst) {
  // The copy becomes a sibling, so an instance without a parent is refused, as is one whose class
  // is not in the catalogue.
  if (!g_engine.L || !inst || !inst->parent || !class_info(inst->class_name)) return nullptr;
  Args a = {};
  a.inst = inst;
  studio_result = nullptr;
  if (!engine_protected(g_engine.L, s_clone, &a)) return nullptr;
  return studio_result;
}

void studio_destroy(Instance *inst) {
  if (!g_engine.L || !inst || inst->internal || inst == g_engine.game || inst->destroyed) return;
  Args a = {};
  a.inst = inst;
  engine_protected(g_engine.L, s_destroy, &a);
}

int studio_set_parent(Instance *inst, Instance *parent) {
  if (!g_engine.L || !inst || !parent || inst->internal || inst == g_engine.game || parent == g_engine.game) return 0;
  // Stops a loop in the tree: moving a folder into its own child is refused because the climb from
  // the child reaches the folder. Moving it into itself fails the same way.
  if (parent->destroyed || below_or_same(parent, inst)) return 0;
  Args a = {};
  a.inst = inst;
  a.other = parent;
  return engine_protected(g_engine.L, s_parent, &a);
}

void engine_set_prop(Instance *inst, const char *key, PreludeArg value) {
  if (!g_engine.L || !inst || !key) return;
  Args a = {};
  a.inst = inst;
  a.name = key;
  a.value = value;
  engine_protected(g_engine.L, s_setprop, &a);
}

int engine_has_signal(Instance *inst, const char *name) {
  // An instance nobody watches is answered without entering Lua.
  if (!g_engine.L || !inst || !name || !inst->watch_changed) return 0;
  Args a = {};
  a.inst = inst;
  a.name = name;
  if (!call_with_result(s_has_signal, &a, false)) return 0;
  int yes = lua_toboolean(g_engine.L, -1);
  lua_pop(g_engine.L, 1);
  return yes;
}

int engine_command(const char *text) {
  if (!g_engine.L || !text) return 0;
  Args a = {};
  a.text = text;
  return engine_protected(g_engine.L, s_command, &a);
}

// Compiles the text without running it. Returns -1 when it compiles, and also when there is no Lua
// state, no text or no stack room; otherwise the line of the error.
int engine_check_code(const char *text, char *msg, int size) {
  if (msg && size > 0) msg[0] = '\0';
  if (!g_engine.L || !text) return -1;
  if (!lua_checkstack(g_engine.L, 2)) return -1;
  // The = makes Lua use the name as it is, so messages begin with script:, which the parsing below
  // expects. The mode t accepts source text only.
  int status = luaL_loadbufferx(g_engine.L, text, strlen(text), "=script", "t");
  if (status == LUA_OK) {
    lua_pop(g_engine.L, 1);
    return -1;
  }
  int line = 1;
  const char *m = lua_type(g_engine.L, -1) == LUA_TSTRING ? lua_tostring(g_engine.L, -1) : "error";
  const char *shown = m;
  if (!strncmp(m, "script:", 7)) {
    char *end = nullptr;
    line = (int)strtol(m + 7, &end, 10);
    const char *colon = strchr(m + 7, ':');
    shown = colon ? colon + 1 : m + 7;
    if (*shown == ' ') shown++;
  }
  // Copied before the pop, since shown points into Lua's string.
  copy_cut(msg, size, shown, strlen(shown));
  lua_pop(g_engine.L, 1);
  return line;
}

// Returns 0 on an error, which is not logged; a result that is not a string returns 1 with the
// buffer empty.
int studio_style_list(Instance *inst, char *buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  if (!g_engine.L || !inst) return 0;
  Args a = {};
  a.inst = inst;
  if (!call_with_result(s_style_list, &a, true)) return 0;
  if (lua_type(g_engine.L, -1) == LUA_TSTRING) {
    size_t n = 0;
    const char *s = lua_tolstring(g_engine.L, -1, &n);
    copy_cut(buf, size, s, n);
  }
  lua_pop(g_engine.L, 1);
  return 1;
}

void studio_style_set(Instance *inst, const char *key, const char *value) {
  if (!g_engine.L || !inst || !key || !key[0]) return;
  Args a = {};
  a.inst = inst;
  a.name = key;
  a.text = value;
  engine_protected(g_engine.L, s_style_set, &a);
}

void studio_set_ref(Instance *inst, int slot, Instance *target) {
  if (!g_engine.L || !inst || !inst->prop_list || !inst->prop_slots) return;
  // The slot indexes the class's property list, so its range is checked before its type is read.
  if (slot < 0 || slot >= inst->prop_list->count) return;
  if (inst->prop_list->descs[slot]->type != PT_INSTANCE) return; // only references are set here
  Args a = {};
  a.inst = inst;
  a.other = target;
  a.slot = slot;
  engine_protected(g_engine.L, s_set_ref, &a);
}

void studio_collect() {
  // Asks for one step of collection, not a full cycle, so garbage goes gradually over repeated
  // calls.
  if (g_engine.L) lua_gc(g_engine.L, LUA_GCSTEP, 0);
}
