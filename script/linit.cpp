// linit.cpp - Opening the libraries into a state and recording which values are built-ins.
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"

namespace {

// Row i answers to bit i of the load and preload masks.
const luaL_Reg stdlibs[] = {
    {LUA_GNAME, luaopen_base},
    {LUA_LOADLIBNAME, luaopen_package},
    {LUA_COLIBNAME, luaopen_coroutine},
    {LUA_DBLIBNAME, luaopen_debug},
    {LUA_IOLIBNAME, luaopen_io},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_UTF8LIBNAME, luaopen_utf8},
    {LUA_JSONLIBNAME, luaopen_json},
    {nullptr, nullptr},
};

constexpr const char LINIT_NAMES[] = VEK_BUILTIN_NAMES;
constexpr const char LINIT_VALUES[] = VEK_BUILTIN_VALUES;
constexpr const char LINIT_STRMETA[] = VEK_STRING_META;

// Pushes registry[key] when it is a table, else a new empty table.
void linit_gettableor_new(lua_State *L, const char *key) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
  }
}

// Pushes a raw copy of every key and value of the table at idx.
void linit_shallowcopy(lua_State *L, int idx) {
  idx = lua_absindex(L, idx);
  lua_newtable(L);
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -4);
  }
}

}  // namespace

// Marks the value at idx as a built-in: a table, function, full userdata or thread not yet
// in `seen` (a stack index) becomes a key of `seen` with value true and, unless it is a
// thread, is appended to the work list at stack index `list`. Other values are ignored.
// Net stack effect zero; raises only on memory errors.
void vek_mark(lua_State *L, int seen, int list, int idx) {
  idx = lua_absindex(L, idx);
  int t = lua_type(L, idx);
  if (t != LUA_TTABLE && t != LUA_TFUNCTION && t != LUA_TUSERDATA && t != LUA_TTHREAD) return;
  lua_pushvalue(L, idx);
  if (lua_rawget(L, seen) != LUA_TNIL) {
    lua_pop(L, 1);
    return;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, idx);
  lua_pushboolean(L, 1);
  lua_rawset(L, seen);
  if (t != LUA_TTHREAD) {
    lua_pushvalue(L, idx);
    lua_rawseti(L, list, (lua_Integer)lua_rawlen(L, list) + 1);
  }
}

// Builds or extends the built-in records in the registry: the names of the global table,
// every value reachable from the global table, the registry and the string metatable, and
// (once) a copy of the string metatable. Raises "stack overflow (not enough stack to record
// built-ins)" when the stack cannot grow, and the memory error.
void vek_snapshotbuiltins(lua_State *L) {
  luaL_checkstack(L, 12, "not enough stack to record built-ins");
  int base = lua_gettop(L);
  linit_gettableor_new(L, LINIT_NAMES);
  int names = lua_gettop(L);
  linit_gettableor_new(L, LINIT_VALUES);
  int seen = lua_gettop(L);
  lua_newtable(L);
  int list = lua_gettop(L);

  // Names of the global table as it is now.
  lua_pushglobaltable(L);
  int globals = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, globals)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) {
      lua_pushvalue(L, -1);
      lua_pushboolean(L, 1);
      lua_rawset(L, names);
    }
  }
  vek_mark(L, seen, list, globals);
  lua_pop(L, 1);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  vek_mark(L, seen, list, -1);
  lua_pop(L, 1);
  lua_pushliteral(L, "");
  if (lua_getmetatable(L, -1)) {
    vek_mark(L, seen, list, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  // Breadth-first walk; the list grows while it is visited.
  for (lua_Integer i = 1; i <= (lua_Integer)lua_rawlen(L, list); i++) {
    lua_rawgeti(L, list, i);
    int v = lua_gettop(L);
    int t = lua_type(L, v);
    if (t != LUA_TFUNCTION && lua_getmetatable(L, v)) {
      vek_mark(L, seen, list, -1);
      lua_pop(L, 1);
    }
    if (t == LUA_TFUNCTION) {
      for (int n = 1; lua_getupvalue(L, v, n) != nullptr; n++) {
        vek_mark(L, seen, list, -1);
        lua_pop(L, 1);
      }
    } else if (t == LUA_TUSERDATA) {
      for (int n = 1; lua_getiuservalue(L, v, n) != LUA_TNONE; n++) {
        vek_mark(L, seen, list, -1);
        lua_pop(L, 1);
      }
      lua_pop(L, 1);  // the nil pushed for the missing user value
    } else {
      lua_pushnil(L);
      while (lua_next(L, v)) {
        vek_mark(L, seen, list, -2);
        vek_mark(L, seen, list, -1);
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }

  // The copy of the string metatable is made once and keeps the first recording.
  if (lua_getfield(L, LUA_REGISTRYINDEX, LINIT_STRMETA) == LUA_TNIL) {
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
      int mt = lua_gettop(L);
      linit_shallowcopy(L, mt);
      int copy = lua_gettop(L);
      lua_pushliteral(L, "__index");
      if (lua_rawget(L, mt) == LUA_TTABLE) {
        linit_shallowcopy(L, -1);
        lua_setfield(L, copy, "__index");
      }
      lua_pop(L, 1);
      lua_setfield(L, LUA_REGISTRYINDEX, LINIT_STRMETA);
      lua_pop(L, 1);  // the metatable
    }
    lua_pop(L, 1);  // the empty string
  }
  lua_pop(L, 1);

  lua_pushvalue(L, seen);
  lua_setfield(L, LUA_REGISTRYINDEX, LINIT_VALUES);
  lua_pushvalue(L, names);
  lua_setfield(L, LUA_REGISTRYINDEX, LINIT_NAMES);
  lua_settop(L, base);
}

// Opens the libraries whose bits are in `load` (into the loaded-modules table and the
// globals) and preloads those only in `preload`, then records the built-ins. The stack is
// left as it was; raises only on memory errors and errors of the openers.
LUALIB_API void luaL_openselectedlibs(lua_State *L, int load, int preload) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  int mask = 1;
  for (const luaL_Reg *lib = stdlibs; lib->name != nullptr; lib++, mask <<= 1) {
    if (load & mask) {
      luaL_requiref(L, lib->name, lib->func, 1);
      lua_pop(L, 1);
    } else if (preload & mask) {
      lua_pushcfunction(L, lib->func);
      lua_setfield(L, -2, lib->name);
    }
  }
  lua_pop(L, 1);  // the preload table
  vek_snapshotbuiltins(L);
}
