// vekmod.cpp - A small native module for the package library's tests.
//
// One shared object with several entry points, so that the tests can copy it under other names
// and reach it through every native search rule: its own name, a name with the ignore mark, a
// submodule in the root library, and a library without the expected entry point.
#include "lauxlib.h"
#include "lua.h"

namespace {

int vekmod_add(lua_State *L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

// Returns {entry = which entry point ran, name = first argument, data = second, add = vekmod_add}.
int vekmod_open(lua_State *L, const char *entry) {
  lua_createtable(L, 0, 4);
  lua_pushstring(L, entry);
  lua_setfield(L, -2, "entry");
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, "name");
  lua_pushvalue(L, 2);
  lua_setfield(L, -2, "data");
  lua_pushcfunction(L, vekmod_add);
  lua_setfield(L, -2, "add");
  return 1;
}

}  // namespace

extern "C" int luaopen_vekmod(lua_State *L) {
  return vekmod_open(L, "luaopen_vekmod");
}

extern "C" int luaopen_vekmod_inner(lua_State *L) {
  return vekmod_open(L, "luaopen_vekmod_inner");
}

// Answers nothing, so that require records true.
extern "C" int luaopen_vekmod_quiet(lua_State *L) {
  return 0;
}
