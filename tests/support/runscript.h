// runscript.h - Running script text in a test that checks itself: what went wrong, or nothing.
#pragma once

#include <string>

#include "lauxlib.h"
#include "lua.h"

// Runs `code` in L, then empties the stack. Answers "" when it ran through, else the error
// message ("(error is not a string)" for an error value without text).
inline std::string runscript_error(lua_State *L, const std::string &code) {
  std::string msg;
  if (luaL_dostring(L, code.c_str()) != LUA_OK) {
    const char *s = lua_tostring(L, -1);
    msg = s != nullptr ? s : "(error is not a string)";
  }
  lua_settop(L, 0);
  return msg;
}
