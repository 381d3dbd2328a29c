// host.cpp - The script host: calls into the runtime prelude by name.
#include "host.h"

#include "engine.h"
#include "lauxlib.h"
#include "lua.h"

void prelude_push(lua_State *L, const char *name) {
  luaL_checkstack(L, 2, "too many nested calls");
  if (ref_prelude != -2 && lua_rawgeti(L, LUA_REGISTRYINDEX, ref_prelude) == LUA_TTABLE) {
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
  } else {
    if (ref_prelude != -2) lua_pop(L, 1);
    lua_pushnil(L);
  }
}

void prelude_call(lua_State *L, const char *name, int nargs, int nresults) {
  // A missing prelude or function leaves nil in the function's place, so the call fails as a
  // call of nil where the engine made it.
  prelude_push(L, name);
  lua_insert(L, -(nargs + 1));
  lua_call(L, nargs, nresults);
}

void engine_set_prelude(lua_State *L, int index) {
  if (!lua_istable(L, index)) luaL_error(L, "prelude must be a table");
  lua_pushvalue(L, index);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  if (ref_prelude != -2) luaL_unref(L, LUA_REGISTRYINDEX, ref_prelude);
  ref_prelude = ref;
}
