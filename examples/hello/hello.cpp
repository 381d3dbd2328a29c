// hello.cpp - A first look at the script runtime: makes a state and prints a few values.
#include <cstdio>

#include "lauxlib.h"
#include "lua.h"

// Pushes four values onto a fresh stack and prints each by its absolute index, then fills a table
// and prints its length.
int main() {
  lua_State *L = luaL_newstate();
  if (L == nullptr) {
    std::fprintf(stderr, "vekhello: cannot create a script state: not enough memory\n");
    return 1;
  }
  std::printf("%s\n", LUA_RELEASE);
  lua_pushinteger(L, 42);
  lua_pushnumber(L, 1.0 / 3.0);
  lua_pushnumber(L, 9007199254740992.0);
  lua_pushstring(L, " 10 ");
  std::printf("integer 42 -> %s\n", lua_tostring(L, 1));
  std::printf("1/3 -> %s\n", lua_tostring(L, 2));
  std::printf("2^53 -> %s\n", lua_tostring(L, 3));
  // lua_tointeger accepts a string that reads as a whole number, spaces around it included, so
  // this prints 10.
  std::printf("\" 10 \" as a number -> %lld\n", (long long)lua_tointeger(L, 4));
  lua_createtable(L, 0, 0);
  for (int i = 1; i <= 100; i++) {
    lua_pushinteger(L, i * i);
    // Pops the pushed square, which leaves the table on top for the next round.
    lua_rawseti(L, -2, i);
  }
  std::printf("a table of 100 squares has length %llu\n", (unsigned long long)lua_rawlen(L, -1));
  lua_close(L);
  return 0;
}
