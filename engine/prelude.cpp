// prelude.cpp - The prelude's entry points: their names, the typed argument pusher and the calls into the prelude.
#include "prelude.h"

#include <cstring>

#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "scripthost.h"
#include "state.h"
#include "values.h"

namespace {

// The fields of runtime/prelude.vek's table, in PreludeEntry's order (checked below, so the
// table is indexed by the entry).
struct EntryName {
  PreludeEntry entry;
  const char *name;
};
constexpr EntryName entry_names[] = {
    {PRE_SETUP,             "setup"},
    {PRE_LOAD_WORLD,        "loadWorld"},
    {PRE_RUN_SCRIPT,        "runScript"},
    {PRE_PLAYER_JOINED,     "playerJoined"},
    {PRE_STEP,              "step"},
    {PRE_NEW_SIGNAL,        "newSignal"},
    {PRE_GET_SIGNAL,        "getSignal"},
    {PRE_HAS_SIGNAL,        "hasSignal"},
    {PRE_FIRE,              "fire"},
    {PRE_FIRE_NAMED,        "fireNamed"},
    {PRE_FIRE_BATCH,        "fireBatch"},
    {PRE_DESTROY_SIGNAL,    "destroySignal"},
    {PRE_DESTROY_SIGNALS,   "destroySignals"},
    {PRE_CHANGED,           "changed"},
    {PRE_REPARENTED,        "reparented"},
    {PRE_MEMBER,            "member"},
    {PRE_SET_MEMBER,        "setMember"},
    {PRE_WAIT_FOR_CHILD,    "waitForChild"},
    {PRE_CHAT_INTERCEPT,    "chatIntercept"},
    {PRE_COMMAND,           "command"},
    {PRE_STYLE_LIST,        "styleList"},
    {PRE_STYLE_SET,         "styleSet"},
    {PRE_STYLE_RULE,        "styleRule"},
    {PRE_FOCUS_BOX,         "focusBox"},
    {PRE_EQUIP_SLOT,        "equipSlot"},
    {PRE_CHARACTER_SPAWNED, "characterSpawned"},
    {PRE_MP_JOIN,           "mpJoin"},
    {PRE_MP_LEAVE,          "mpLeave"},
    {PRE_MP_CHAT,           "mpChat"},
    {PRE_MP_STATE,          "mpState"},
    {PRE_MP_REMOTE,         "mpRemote"},
    {PRE_MP_FRAME,          "mpFrame"},
};

constexpr bool entry_names_in_order() {
  for (int i = 0; i < PRE_COUNT; i++)
    if (entry_names[i].entry != i) return false;
  return true;
}
static_assert(sizeof entry_names / sizeof entry_names[0] == PRE_COUNT && entry_names_in_order(),
              "one name for each PreludeEntry, in its order");

// base is the stack top before the call pushed anything: PA_STACK's negative indexes count from it.
void push_arg(lua_State *L, const PreludeArg &a, int base) {
  switch (a.kind) {
  case PA_NIL: lua_pushnil(L); break;
  case PA_NUMBER: lua_pushnumber(L, a.number); break;
  case PA_INTEGER: lua_pushinteger(L, (lua_Integer)a.integer); break;
  case PA_BOOLEAN: lua_pushboolean(L, a.small); break;
  case PA_STRING:
    if (a.text)
      lua_pushlstring(L, a.text, a.len);
    else
      lua_pushnil(L);
    break;
  case PA_INSTANCE: inst_push(L, a.inst); break;
  case PA_ENUM: enum_push(L, a.text, a.small); break;
  case PA_REF: lua_rawgeti(L, LUA_REGISTRYINDEX, a.small); break;
  case PA_STACK: lua_pushvalue(L, a.small < 0 ? base + 1 + a.small : a.small); break;
  }
}

// Pushes the entry's function and then its arguments; answers the function's stack index.
int push_call(lua_State *L, PreludeEntry entry, const PreludeArg *args, int nargs) {
  int base = lua_gettop(L);
  prelude_push_entry(L, entry);
  // A native function has room for LUA_MINSTACK values; only a longer list asks for more.
  if (nargs > 8) luaL_checkstack(L, nargs, "too many arguments");
  for (int i = 0; i < nargs; i++) push_arg(L, args[i], base);
  return base + 1;
}

void log_error(lua_State *L) {
  const char *msg = lua_tostring(L, -1);
  con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
  lua_pop(L, 1);
}

struct EngineCall {
  PreludeEntry entry;
  const PreludeArg *args;
  int nargs;
};

int engine_call_body(lua_State *L) {
  const EngineCall *c = static_cast<const EngineCall *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  prelude_push_entry(L, c->entry);
  if (lua_isnil(L, -1)) return 0; // an entry the prelude lacks is no error
  if (c->nargs > 8) luaL_checkstack(L, c->nargs, "too many arguments");
  for (int i = 0; i < c->nargs; i++) push_arg(L, c->args[i], 0);
  lua_call(L, c->nargs, 0);
  return 0;
}

} // namespace

const char *prelude_entry_name(PreludeEntry entry) { return entry_names[entry].name; }

void prelude_push(lua_State *L, const char *name) {
  luaL_checkstack(L, 2, "too many nested calls");
  if (g_engine.ref.prelude != -2 && lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.prelude) == LUA_TTABLE) {
    lua_getfield(L, -1, name);
    lua_replace(L, -2); // the function takes the table's place
  } else {
    if (g_engine.ref.prelude != -2) lua_pop(L, 1);
    lua_pushnil(L);
  }
}

void prelude_push_entry(lua_State *L, PreludeEntry entry) { prelude_push(L, entry_names[entry].name); }

PreludeArg pre_string(const char *text) { return pre_lstring(text, text ? strlen(text) : 0); }

void prelude_push_arg(lua_State *L, const PreludeArg &arg) { push_arg(L, arg, lua_gettop(L)); }

void prelude_invoke(lua_State *L, PreludeEntry entry, const PreludeArg *args, int nargs, int nresults) {
  // A missing prelude or function leaves nil in the function's place, so the call fails as a
  // call of nil where the engine made it.
  push_call(L, entry, args, nargs);
  lua_call(L, nargs, nresults);
}

int prelude_invoke_logged(lua_State *L, PreludeEntry entry, const PreludeArg *args, int nargs, int nresults) {
  push_call(L, entry, args, nargs);
  if (lua_pcall(L, nargs, nresults, 0) == LUA_OK) return 1;
  log_error(L);
  return 0;
}

void engine_call(PreludeEntry entry, const PreludeArg *args, int nargs) {
  if (!g_engine.L) return;
  EngineCall c = {entry, args, nargs};
  int top = lua_gettop(g_engine.L);
  engine_protected(g_engine.L, engine_call_body, &c);
  lua_settop(g_engine.L, top);
}

void engine_set_prelude(lua_State *L, int index) {
  if (!lua_istable(L, index)) luaL_error(L, "prelude must be a table");
  lua_pushvalue(L, index);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  if (g_engine.ref.prelude != -2) luaL_unref(L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  g_engine.ref.prelude = ref;
}
