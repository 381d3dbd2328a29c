// test_corelibs.cpp - Opening the libraries and the built-in record, and the base, string, table, coroutine,
// math and utf8 libraries where C++ pins what scripts cannot (io, os, package and debug: test_systemlibs.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "failalloc.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  ~State() { lua_close(L); }
};

// Answers whether registry[set][key] is true; the key is the value on top, which is popped.
bool inset(lua_State *L, const char *set) {
  lua_getfield(L, LUA_REGISTRYINDEX, set);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return false;
  }
  lua_rotate(L, -2, 1);
  lua_rawget(L, -2);
  bool r = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return r;
}

bool builtin_name(lua_State *L, const char *name) {
  lua_pushstring(L, name);
  return inset(L, "_VEK_BUILTIN_NAMES");
}

// Whether the value of `expr` (a global, or "global.field") is a recorded built-in value.
bool builtin_value(lua_State *L, const char *global, const char *field = nullptr) {
  lua_getglobal(L, global);
  if (field) {
    lua_getfield(L, -1, field);
    lua_remove(L, -2);
  }
  return inset(L, "_VEK_BUILTIN_VALUES");
}

int count_keys(lua_State *L, int idx) {
  int n = 0;
  idx = lua_absindex(L, idx);
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    n++;
  }
  return n;
}

// Calls global function lib.fn with the string arguments and returns its string result or
// the error message (prefixed with "error: ").
std::string callstr(lua_State *L, const char *lib, const char *fn, std::initializer_list<const char *> args) {
  lua_getglobal(L, lib);
  lua_getfield(L, -1, fn);
  lua_remove(L, -2);
  for (const char *a : args) lua_pushstring(L, a);
  int st = lua_pcall(L, (int)args.size(), 1, 0);
  size_t len = 0;
  const char *s = lua_tolstring(L, -1, &len);
  std::string r = (st ? "error: " : "") + std::string(s ? s : "<not a string>", s ? len : 14);
  lua_pop(L, 1);
  return r;
}

TEST(LibOpen, NothingSelectedStillRecords) {
  State s;
  lua_State *L = s.L;
  int top = lua_gettop(L);
  luaL_openselectedlibs(L, 0, 0);
  EXPECT_EQ(lua_gettop(L), top);
  lua_getfield(L, LUA_REGISTRYINDEX, "_VEK_BUILTIN_NAMES");
  ASSERT_TRUE(lua_istable(L, -1));
  EXPECT_EQ(count_keys(L, -1), 0);
  lua_pop(L, 1);
  lua_pushglobaltable(L);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  EXPECT_TRUE(lua_istable(L, -1));
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  // No string library, so no string metatable to copy.
  EXPECT_EQ(lua_getfield(L, LUA_REGISTRYINDEX, "_VEK_STRING_META"), LUA_TNIL);
  lua_pop(L, 1);
}

TEST(LibOpen, MasksChooseOpenedAndPreloadedRows) {
  State s;
  lua_State *L = s.L;
  // string opened; math preloaded only; table in both masks is opened, not preloaded; bit 20 ignored.
  luaL_openselectedlibs(L, LUA_STRLIBK | LUA_TABLIBK, LUA_MATHLIBK | LUA_TABLIBK | (1 << 20));
  EXPECT_EQ(lua_getglobal(L, "string"), LUA_TTABLE);
  EXPECT_EQ(lua_getglobal(L, "table"), LUA_TTABLE);
  EXPECT_EQ(lua_getglobal(L, "math"), LUA_TNIL);
  EXPECT_EQ(lua_getglobal(L, "print"), LUA_TNIL);
  lua_settop(L, 0);

  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  EXPECT_EQ(lua_getfield(L, -1, "string"), LUA_TTABLE);
  lua_getglobal(L, "string");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);

  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  EXPECT_EQ(lua_getfield(L, -1, "math"), LUA_TFUNCTION);
  EXPECT_TRUE(lua_iscfunction(L, -1));
  // The preloaded opener is a built-in value; its library does not exist yet.
  lua_pushvalue(L, -1);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  EXPECT_EQ(lua_getfield(L, -2, "table"), LUA_TNIL);
  lua_settop(L, 0);

  EXPECT_TRUE(builtin_name(L, "string"));
  EXPECT_TRUE(builtin_name(L, "table"));
  EXPECT_FALSE(builtin_name(L, "math"));
  EXPECT_TRUE(builtin_value(L, "string"));
  EXPECT_TRUE(builtin_value(L, "string", "format"));
  EXPECT_TRUE(builtin_value(L, "table", "sort"));
}

TEST(LibOpen, RecordsWhatIsReachableAndNothingLater) {
  State s;
  lua_State *L = s.L;
  luaL_openlibs(L);
  EXPECT_TRUE(builtin_name(L, "print"));
  EXPECT_TRUE(builtin_name(L, "_G"));
  EXPECT_TRUE(builtin_name(L, "_VERSION"));
  EXPECT_TRUE(builtin_value(L, "print"));
  EXPECT_TRUE(builtin_value(L, "math", "random"));
  // math.random's generator state is a userdata upvalue, reached through the function.
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "random");
  ASSERT_NE(lua_getupvalue(L, -1, 1), nullptr);
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  lua_settop(L, 0);
  // The main thread is recorded (through the registry).
  lua_pushthread(L);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));
  // The string metatable is reached and recorded.
  lua_pushliteral(L, "");
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_remove(L, -2);
  EXPECT_TRUE(inset(L, "_VEK_BUILTIN_VALUES"));

  // What the host adds or replaces afterwards is not a built-in; the old names stay.
  lua_newtable(L);
  lua_setglobal(L, "hostdata");
  lua_pushcfunction(L, [](lua_State *) { return 0; });
  lua_setglobal(L, "print");
  EXPECT_FALSE(builtin_name(L, "hostdata"));
  EXPECT_FALSE(builtin_value(L, "hostdata"));
  EXPECT_TRUE(builtin_name(L, "print"));
  EXPECT_FALSE(builtin_value(L, "print"));
}

TEST(LibOpen, SecondOpeningAddsNamesButNoValues) {
  State s;
  lua_State *L = s.L;
  luaL_openselectedlibs(L, LUA_GLIBK | LUA_STRLIBK, 0);
  lua_getfield(L, LUA_REGISTRYINDEX, "_VEK_STRING_META");
  const void *first_copy = lua_topointer(L, -1);
  lua_pop(L, 1);
  lua_newtable(L);
  lua_setglobal(L, "extra");
  luaL_openselectedlibs(L, LUA_TABLIBK, 0);
  EXPECT_TRUE(builtin_name(L, "table"));
  EXPECT_TRUE(builtin_name(L, "extra"));
  // The global table and registry were already recorded, so nothing new is visited.
  EXPECT_FALSE(builtin_value(L, "table"));
  EXPECT_FALSE(builtin_value(L, "extra"));
  EXPECT_TRUE(builtin_value(L, "print"));
  lua_getfield(L, LUA_REGISTRYINDEX, "_VEK_STRING_META");
  EXPECT_EQ(lua_topointer(L, -1), first_copy);
  lua_pop(L, 1);
}

TEST(LibOpen, StringMetatableCopyIsDetached) {
  State s;
  lua_State *L = s.L;
  luaL_openlibs(L);
  ASSERT_EQ(lua_getfield(L, LUA_REGISTRYINDEX, "_VEK_STRING_META"), LUA_TTABLE);
  int copy = lua_gettop(L);
  lua_pushliteral(L, "");
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_remove(L, -2);
  int mt = lua_gettop(L);
  EXPECT_FALSE(lua_rawequal(L, copy, mt));
  // Same fields, but __index is a copy of the string library, not the library itself.
  EXPECT_EQ(count_keys(L, copy), count_keys(L, mt));
  lua_getfield(L, copy, "__add");
  lua_getfield(L, mt, "__add");
  EXPECT_TRUE(lua_isfunction(L, -1));
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_getfield(L, copy, "__index");
  int lib_copy = lua_gettop(L);
  lua_getglobal(L, "string");
  int lib = lua_gettop(L);
  ASSERT_TRUE(lua_istable(L, lib_copy));
  EXPECT_FALSE(lua_rawequal(L, lib_copy, lib));
  EXPECT_EQ(count_keys(L, lib_copy), count_keys(L, lib));
  lua_getfield(L, lib_copy, "upper");
  lua_getfield(L, lib, "upper");
  EXPECT_TRUE(lua_isfunction(L, -1));
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
}

// Opening every library must survive an allocation failure at any point: the failure is
// an ordinary memory error and the state stays usable and closes cleanly.
TEST(LibOpen, SurvivesAllocationFailureAnywhere) {
  long total = 0;
  {
    FailAlloc fa;
    lua_State *L = failalloc_newstate(&fa);
    ASSERT_NE(L, nullptr);
    long before = fa.requests;
    lua_pushcfunction(L, [](lua_State *L) {
      luaL_openlibs(L);
      return 0;
    });
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    total = fa.requests - before;
    lua_close(L);
  }
  ASSERT_GT(total, 0);
  for (long k = 1; k <= total; k++) {
    FailAlloc fa;
    lua_State *L = failalloc_newstate(&fa);
    ASSERT_NE(L, nullptr);
    lua_pushcfunction(L, [](lua_State *L) {
      luaL_openlibs(L);
      return 0;
    });
    fa.fail_at = fa.requests + k;
    int st = lua_pcall(L, 0, 0, 0);
    EXPECT_TRUE(st == LUA_OK || st == LUA_ERRMEM) << "request " << k << " status " << st;
    lua_close(L);
  }
}

TEST(StringLib, FormatLimitsAndForms) {
  State s;
  lua_State *L = s.L;
  luaL_openlibs(L);
  struct Case {
    const char *fmt;
    const char *arg;
    const char *want;
  } cases[] = {
      {"%99.99f", "1", nullptr},  // accepted (length checked below)
      {"%5.2s", "abc", "   ab"},
      {"%-5d|", "42", "42   |"},
      {"%+.3d", "7", "+007"},
      {"%x", "255", "ff"},
      {"%#o", "8", "010"},
      {"%u", "-1", "18446744073709551615"},
      {"%a", "1", "0x1p+0"},
      {"%a", "0.5", "0x1p-1"},
      {"%A", "-3", "-0X1.8P+1"},
      {"%q", "a\"b\\c\n", "\"a\\\"b\\\\c\\\n\""},
      {"%100d", "1", "error: invalid conversion specification: '%100d'"},
      {"%1.100f", "1", "error: invalid conversion specification: '%1.100f'"},
      {"%10F", "1", "error: invalid conversion '%10F' to 'format'"},
      {"%5a", "1", "error: modifiers for format '%a'/'%A' not implemented"},
      {"%5q", "1", "error: specifier '%q' cannot have modifiers"},
      {"%#d", "1", "error: invalid conversion specification: '%#d'"},
      {"%0000000000000000000000d", "1", "error: invalid format (too long)"},
  };
  for (const Case &c : cases) {
    std::string got = callstr(L, "string", "format", {c.fmt, c.arg});
    if (c.want == nullptr) {
      EXPECT_EQ(got.size(), 101u) << c.fmt;
      continue;
    }
    std::string want = c.want;
    if (want.rfind("error: ", 0) == 0) {
      // Errors carry no position here (called from C); compare the message only.
      EXPECT_NE(got.find(want.substr(7)), std::string::npos) << c.fmt << " gave " << got;
    } else {
      EXPECT_EQ(got, want) << c.fmt;
    }
  }
}

TEST(StringLib, FormatOfHugeFloatFitsItsBuffer) {
  State s;
  lua_State *L = s.L;
  luaL_openlibs(L);
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "format");
  lua_pushliteral(L, "%99.99f");
  lua_pushnumber(L, -1.7976931348623157e308);
  ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
  size_t len;
  const char *r = lua_tolstring(L, -1, &len);
  EXPECT_EQ(len, 1u + 309u + 1u + 99u);
  EXPECT_EQ(r[0], '-');
}

}  // namespace

namespace {

// Library code that grows buffers, builds tables and calls back into scripts, run again and
// again with one allocation failing at a different point each time: every run must end
// normally or with the memory error, and the state must stay usable for the next run.
TEST(LibMemory, EveryAllocationFailureIsAMemoryError) {
  static const char *script = R"vek(
    local big = string.rep("ab", 700, ",")
    local s = string.format("%s|%5.1f|%q|%d", big, 1.5, "q\n", 42)
    local g = s:gsub("a", function(x) return x:upper() end)
    local h = g:gsub("(B)(,)", "%2%1")
    local t = {}
    for w in h:gmatch("[^,]+") do t[#t + 1] = w end
    table.sort(t, function(a, b) return a > b end)
    local c = table.concat(t, ";")
    local p = string.pack("<s4 z i8", c, "zz", 7)
    local u = utf8.char(228, 8364, 66, 0x10FFFF)
    local d = string.dump(function(x) return x + 1 end)
    local co = coroutine.wrap(function(a) coroutine.yield(a .. u) return #p end)
    -- one digit whatever the generator draws, so every run has the same answer
    return #c + #co("x") + co() + #d + #tostring(math.random(9)) + #table.pack(string.byte(big, 1, 50))
  )vek";
  FailAlloc fa;
  lua_State *L = failalloc_newstate(&fa);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  ASSERT_EQ(luaL_loadstring(L, script), LUA_OK);
  lua_pushvalue(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  lua_Integer want = lua_tointeger(L, -1);
  lua_pop(L, 1);
  bool completed = false;
  long k = 1;
  for (; k < 100000 && !completed; k++) {
    long failures = fa.failures;
    fa.fail_at = fa.requests + k;
    lua_pushvalue(L, -1);
    int st = lua_pcall(L, 0, 1, 0);
    fa.fail_at = -1;
    if (fa.failures == failures) {
      ASSERT_EQ(st, LUA_OK);
      EXPECT_EQ(lua_tointeger(L, -1), want);
      completed = true;
    } else if (st != LUA_OK) {
      const char *msg = lua_tostring(L, -1);
      // A stack growth refused inside lua_checkstack is reported by its result, which
      // luaL_checkstack turns into "stack overflow (...)"; it happens when a collection has
      // just given stack space back.
      EXPECT_TRUE(st == LUA_ERRMEM || (msg && (strstr(msg, "not enough memory") || strstr(msg, "stack overflow"))))
          << "failing request " << k << ": status " << st << " " << (msg ? msg : "?");
    }
    lua_pop(L, 1);
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(k, 40);  // the run allocates often enough to fail at many different points
  lua_close(L);
}

}  // namespace
