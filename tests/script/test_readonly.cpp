// test_readonly.cpp - Read-only tables (lua_readonlynewindex): every way of storing into one is
// refused with the metatable's text, while the language's own rule for present keys of other
// tables with a __newindex stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekfast.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  State() {
    luaL_openlibs(L);
    lua_pushcfunction(L, lua_readonlynewindex);
    lua_setglobal(L, "RO");
  }
  ~State() { lua_close(L); }

  // Runs code as chunk "c" on a fresh t = {10, 20, 30} of metatable ro (text "T values can't be
  // changed"): the tostring of its first result, or "error: " and the message.
  std::string run(const std::string &code) {
    std::string full = "ro = {__newindex = RO, __readonly = \"T values can't be changed\"} "
                       "t = setmetatable({10, 20, 30}, ro) " +
                       code;
    if (luaL_loadbufferx(L, full.data(), full.size(), "=c", "t") != LUA_OK) return "load: " + std::string(lua_tostring(L, -1));
    std::string out;
    if (lua_pcall(L, 0, 1, 0) != LUA_OK)
      out = "error: " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
      out = luaL_tolstring(L, -1, nullptr);
    lua_settop(L, 0);
    return out;
  }
};

const char *const kRefused = "error: c:1: T values can't be changed";

TEST(ReadOnlyTable, EveryStoreIsRefusedAndTheTableStaysAsItWas) {
  State s;
  struct Case {
    const char *code;
    const char *expected;
  } cases[] = {
      {"t[1] = 5", kRefused},   // a present key of the array part
      {"t[3] = nil", kRefused}, // removing one
      {"t[4] = 5", kRefused},   // a missing key
      {"t.x = 5", kRefused},
      {"t[1.0] = 5", kRefused},
      {"local k = 2 t[k] = 5", kRefused},
      {"rawset(t, 1, 5)", kRefused},
      {"rawset(t, 'x', 5)", kRefused},
      {"setmetatable(t, nil)", kRefused},
      {"setmetatable(t, {})", kRefused},
      // Library functions store through the interpreter's own path (no line of a script).
      {"table.insert(t, 5)", "error: T values can't be changed"},
      {"table.insert(t, 1, 5)", "error: T values can't be changed"},
      {"table.remove(t)", "error: T values can't be changed"},
      {"table.move({1, 2, 3}, 1, 3, 1, t)", "error: T values can't be changed"},
      {"table.sort(t, function(a, b) return a > b end)", kRefused}, // the loop swaps raw slots
      {"table.sort(t)", kRefused},
      // Without a text of its own the refusal says what happened.
      {"local u = setmetatable({1, 2}, {__newindex = RO}) u[1] = 3", "error: c:1: attempt to change a read-only table"},
      // A read-only metatable only fits a table whose contents are all in its array part.
      {"setmetatable({x = 1}, ro)", "error: c:1: a read-only table keeps its contents at the keys 1 to n"},
      {"setmetatable({1, 2, [10] = 3}, ro)", "error: c:1: a read-only table keeps its contents at the keys 1 to n"},
      {"return #setmetatable({}, ro)", "0"},
      // Reads are those of any table.
      {"return t[1] + t[2] + t[3] + #t", "63"},
      {"local n = 0 for k, v in pairs(t) do n = n + k * v end return n", "140"},
      {"return rawget(t, 2) + select(2, next(t))", "30"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(s.run(c.code), c.expected) << c.code;
    // Whatever was tried, the table holds what it held.
    EXPECT_EQ(s.run(std::string("pcall(function() ") + c.code + " end) return table.concat(t, ' ') .. ' ' .. #t"),
              "10 20 30 3")
        << c.code;
  }
}

TEST(ReadOnlyTable, NativeStoresAreRefusedToo) {
  State s;
  lua_State *L = s.L;
  ASSERT_EQ(s.run("keep = t"), "nil");
  struct Case {
    const char *what;
    lua_CFunction store;
  } cases[] = {
      {"lua_rawseti", [](lua_State *L) { lua_getglobal(L, "keep"); lua_pushinteger(L, 5); lua_rawseti(L, -2, 1); return 0; }},
      {"lua_rawset", [](lua_State *L) { lua_getglobal(L, "keep"); lua_pushinteger(L, 4); lua_pushinteger(L, 5); lua_rawset(L, -3); return 0; }},
      {"lua_rawsetp", [](lua_State *L) { lua_getglobal(L, "keep"); lua_pushinteger(L, 5); lua_rawsetp(L, -2, L); return 0; }},
      {"lua_seti", [](lua_State *L) { lua_getglobal(L, "keep"); lua_pushinteger(L, 5); lua_seti(L, -2, 2); return 0; }},
      {"lua_setfield", [](lua_State *L) { lua_getglobal(L, "keep"); lua_pushinteger(L, 5); lua_setfield(L, -2, "x"); return 0; }},
  };
  for (const Case &c : cases) {
    lua_pushcfunction(L, c.store);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK) << c.what;
    EXPECT_STREQ(lua_tostring(L, -1), "T values can't be changed") << c.what;
    lua_pop(L, 1);
  }
  EXPECT_EQ(s.run("return table.concat(keep, ' ') .. ' ' .. #keep .. ' ' .. tostring(next(keep, 3))"), "10 20 30 3 nil");
}

TEST(ReadOnlyTable, PresentKeysOfOtherTablesWithANewindexAreStoredRaw) {
  // The interpreter now sends stores into array slots of such tables to its full path: the
  // language's rule (a present key is stored, a missing one goes to __newindex) must still hold.
  State s;
  struct Case {
    const char *code;
    const char *expected;
  } cases[] = {
      {"local log = {} local p = setmetatable({1, 2}, {__newindex = function(t, k, v) log[#log + 1] = k rawset(t, k, v) end}) "
       "p[1] = 5 p[3] = 7 local i = 2 p[i] = 6 return p[1] .. p[2] .. p[3] .. ' ' .. table.concat(log, ',')",
       "567 3"},
      {"local into = {} local p = setmetatable({1, 2}, {__newindex = into}) p[2] = 9 p[3] = 8 "
       "return p[2] .. ' ' .. tostring(rawget(p, 3)) .. ' ' .. into[3]",
       "9 nil 8"},
      {"local p = setmetatable({1, 2}, {__index = function() return 0 end}) p[1] = 4 p[5] = 3 return p[1] + p[5]", "7"},
      {"local p = setmetatable({1, 2, 3}, {__newindex = function() error('missing only') end}) "
       "table.remove(p) p[2] = 5 table.sort(p, function(a, b) return a > b end) return table.concat(p, ' ') .. ' ' .. #p",
       "5 1 2"},
      {"local p = setmetatable({3, 1, 2}, {__newindex = function() error('missing only') end}) "
       "table.sort(p, function(a, b) return a < b end) p[1] = p[3] return table.concat(p, ' ')",
       "3 2 3"},
  };
  for (const Case &c : cases) EXPECT_EQ(s.run(c.code), c.expected) << c.code;
}

} // namespace
