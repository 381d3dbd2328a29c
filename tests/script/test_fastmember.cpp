// test_fastmember.cpp - lua_setfastindex and lua_setfastnewindex: member-access shortcuts for
// full userdata must answer exactly what the metamethods would, and step aside whenever the
// metamethod call itself is observable (a replaced metamethod, call hooks, declined keys).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekfast.h"

namespace {

// A point userdata {x, y}: __index answers x, y, "name" (a fresh string) and "collect", raises
// for the rest; __newindex takes numbers for x and y. The shortcuts answer x, y, name and
// collect (after a full collection) and store numbers into x; they count their answers, the
// metamethods count their calls.
struct Point {
  double x, y;
};
const void *point_mt = nullptr;
int slow_gets = 0, fast_gets = 0, slow_sets = 0, fast_sets = 0;

Point *self(lua_State *L) { return static_cast<Point *>(luaL_checkudata(L, 1, "Point")); }

int pt_index(lua_State *L) {
  slow_gets++;
  Point *p = self(L);
  const char *k = luaL_checkstring(L, 2);
  if (strcmp(k, "x") == 0) lua_pushnumber(L, p->x);
  else if (strcmp(k, "y") == 0) lua_pushnumber(L, p->y);
  else if (strcmp(k, "name") == 0) lua_pushfstring(L, "point %d", (int)p->x);
  else if (strcmp(k, "collect") == 0) lua_pushliteral(L, "collected");
  else return luaL_error(L, "%s is not a member of Point", k);
  return 1;
}

int pt_newindex(lua_State *L) {
  slow_sets++;
  Point *p = self(L);
  const char *k = luaL_checkstring(L, 2);
  double v = luaL_checknumber(L, 3);
  if (strcmp(k, "x") == 0) p->x = v;
  else if (strcmp(k, "y") == 0) p->y = v;
  else return luaL_error(L, "%s is not a member of Point", k);
  return 0;
}

int pt_fast_index(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  if (mt != point_mt || len == 0) return 0;
  Point *p = static_cast<Point *>(block);
  if (strcmp(k, "x") == 0) lua_pushnumber(L, p->x);
  else if (strcmp(k, "y") == 0) lua_pushnumber(L, p->y);
  else if (strcmp(k, "name") == 0) lua_pushfstring(L, "point %d", (int)p->x); // allocates
  else if (strcmp(k, "collect") == 0) {
    lua_gc(L, LUA_GCCOLLECT); // runs the finalizers due, as an allocation's collector step may
    lua_pushliteral(L, "collected");
  } else return 0;
  fast_gets++;
  return 1;
}

int pt_fast_newindex(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  if (mt != point_mt || len != 1 || k[0] != 'x' || lua_type(L, -1) != LUA_TNUMBER) return 0;
  static_cast<Point *>(block)->x = lua_tonumber(L, -1);
  fast_sets++;
  return 1;
}

int pt_new(lua_State *L) {
  Point *p = static_cast<Point *>(lua_newuserdatauv(L, sizeof(Point), 0));
  p->x = luaL_checknumber(L, 1);
  p->y = luaL_checknumber(L, 2);
  luaL_setmetatable(L, "Point");
  return 1;
}

struct State {
  lua_State *L = luaL_newstate();
  explicit State(bool shortcuts = true) {
    luaL_openlibs(L);
    luaL_newmetatable(L, "Point");
    point_mt = lua_topointer(L, -1);
    lua_pushcfunction(L, pt_index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, pt_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    lua_register(L, "Point", pt_new);
    if (shortcuts) {
      EXPECT_EQ(lua_setfastindex(L, pt_index, pt_fast_index), 1);
      EXPECT_EQ(lua_setfastnewindex(L, pt_newindex, pt_fast_newindex), 1);
    }
    slow_gets = fast_gets = slow_sets = fast_sets = 0;
  }
  ~State() { lua_close(L); }
  // Runs code; answers what it returns as text, or "error: " and the message.
  std::string run(const char *code) {
    if (luaL_dostring(L, code) != LUA_OK) {
      std::string m = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, 0);
      return m;
    }
    std::string r = lua_gettop(L) > 0 ? luaL_tolstring(L, 1, nullptr) : "";
    lua_settop(L, 0);
    return r;
  }
};

// Each script runs with and without shortcuts and must answer the same; the counts say
// which path served it (derived from the keys each script uses).
TEST(FastMember, ShortcutsAnswerWhatTheMetamethodsWould) {
  struct Case {
    const char *code;
    int fast_gets, slow_gets, fast_sets, slow_sets; // with shortcuts
  } cases[] = {
      // Two reads answered by the shortcut, no metamethod call.
      {"local p = Point(3, 4) return p.x + p.y", 2, 0, 0, 0},
      // A string made inside the shortcut, many times, while the collector runs.
      {"local p = Point(7, 0) local s for i = 1, 200 do s = p.name collectgarbage('step') end return s", 200, 0, 0, 0},
      // A collection inside the shortcut (what its allocations may start) runs finalizers
      // that grow the stack: the read's register moves while the shortcut runs.
      {"local p = Point(7, 0) local function deep(n) if n > 0 then return deep(n - 1) + 1 end return 0 end "
       "local s = '' for i = 1, 3 do setmetatable({}, {__gc = function() deep(400) end}) s = s .. p.collect .. ' ' end "
       "return s",
       3, 0, 0, 0},
      // A key the shortcut declines: the metamethod raises its own message.
      {"local p = Point(1, 2) return p.z", 0, 1, 0, 0},
      // A method-call form reads through the same path, then calls the (number) value.
      {"local p = Point(1, 2) return pcall(function() return p:x() end)", 1, 0, 0, 0},
      // Writes: x through the shortcut; y, and x with a string, through __newindex.
      {"local p = Point(1, 2) p.x = 10 p.y = 20 return p.x * 100 + p.y", 2, 0, 1, 1},
      {"local p = Point(1, 2) p.x = 'no' return p.x", 0, 0, 0, 1},
      // Short-string keys in registers take the shortcut as constants do; a long one doesn't.
      {"local p = Point(1, 2) local k = 'x' return p[k] + p[('y'):rep(1)]", 2, 0, 0, 0},
      {"local p = Point(1, 2) return p[('x'):rep(60)]", 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    std::string plain;
    {
      State s(false);
      plain = s.run(c.code);
    }
    State s;
    EXPECT_EQ(s.run(c.code), plain) << c.code;
    EXPECT_EQ(fast_gets, c.fast_gets) << c.code;
    EXPECT_EQ(slow_gets, c.slow_gets) << c.code;
    EXPECT_EQ(fast_sets, c.fast_sets) << c.code;
    EXPECT_EQ(slow_sets, c.slow_sets) << c.code;
  }
}

TEST(FastMember, ErrorsAndTracebacksComeFromTheMetamethod) {
  State s;
  // The declined key raises inside __index, which shows in the traceback as a native call.
  std::string r = s.run(R"(
    local p = Point(1, 2)
    local ok, tb = xpcall(function() return p.nope end, debug.traceback)
    return tb
  )");
  EXPECT_NE(r.find("nope is not a member of Point"), std::string::npos) << r;
  EXPECT_NE(r.find("[C]: in metamethod 'index'"), std::string::npos) << r;
  EXPECT_EQ(slow_gets, 1);
}

TEST(FastMember, AReplacedMetamethodIsCalledInstead) {
  State s;
  EXPECT_EQ(s.run(R"(
    local mt = debug.getmetatable(Point(0, 0))
    rawset(mt, "__index", function(p, k) return "script " .. k end)
    rawset(mt, "__newindex", function(p, k, v) seen = k .. "=" .. tostring(v) end)
    local p = Point(1, 2)
    p.x = 5
    return p.x .. " " .. seen
  )"),
            "script x x=5");
  EXPECT_EQ(fast_gets + slow_gets + fast_sets + slow_sets, 0);
}

TEST(FastMember, ChangesToTheMetatableAfterReadsAreSeen) {
  State s;
  // Reads first (the interpreter remembers where __index sits), then the metatable grows
  // (its nodes move) and later loses its __index to a script function.
  EXPECT_EQ(s.run(R"(
    local p = Point(1, 2)
    local mt = debug.getmetatable(p)
    local a = p.x
    for i = 1, 40 do rawset(mt, "k" .. i, i) end
    local b = p.y
    rawset(mt, "__index", function(_, k) return "script " .. k end)
    local c = p.x
    rawset(mt, "__index", nil)
    local ok, err = pcall(function() return p.x end)
    return a .. " " .. b .. " " .. c .. " " .. tostring(ok) .. " " .. err
  )"),
            // The pcall is on the chunk's tenth line (the first is empty); p is the closure's upvalue.
            "1.0 2.0 script x false [string \"...\"]:10: attempt to index a Point value (upvalue 'p')");
  EXPECT_EQ(fast_gets, 2);
  EXPECT_EQ(slow_gets, 0);
}

TEST(FastMember, CallHooksStillSeeTheMetamethodCalls) {
  State s;
  // With a call hook every read and write calls the metamethods (one call event each).
  EXPECT_EQ(s.run(R"(
    local p = Point(1, 2)
    local calls = 0
    debug.sethook(function() calls = calls + 1 end, "c")
    local v = p.x + p.y
    p.x = 3
    debug.sethook()
    return v .. " " .. calls
  )"),
            // 3 metamethod calls, plus the call of debug.sethook that ends the hook.
            "3.0 4");
  EXPECT_EQ(fast_gets + fast_sets, 0);
  EXPECT_EQ(slow_gets, 2);
  EXPECT_EQ(slow_sets, 1);
  // A count hook alone does not see native calls: the shortcuts stay on.
  EXPECT_EQ(s.run(R"(
    local p = Point(1, 2)
    debug.sethook(function() end, "", 1)
    local v = p.x
    debug.sethook()
    return v
  )"),
            "1.0");
  EXPECT_EQ(fast_gets, 1);
}

// Reads through a native __index that has no shortcut call it every time, also once the
// interpreter remembers that metatable; a shortcut registered later, or an __index replaced by
// another native function, is taken from the next read on.
TEST(FastMember, ANativeIndexWithoutAShortcutIsCalledAtEachRead) {
  State s(false);
  lua_State *L = s.L;
  EXPECT_EQ(s.run("p = Point(1, 2) local v = 0 for i = 1, 3 do v = v + p.x end return v"), "3.0");
  EXPECT_EQ(slow_gets, 3);
  EXPECT_EQ(lua_setfastindex(L, pt_index, pt_fast_index), 1);
  EXPECT_EQ(s.run("return p.x + p.y"), "3.0");
  EXPECT_EQ(fast_gets, 2);
  EXPECT_EQ(slow_gets, 3);
  EXPECT_EQ(lua_setfastindex(L, pt_index, nullptr), 1);
  EXPECT_EQ(s.run("return p.y"), "2.0");
  EXPECT_EQ(slow_gets, 4);
  // Another native __index replaces the remembered one (type answers its first argument's
  // type name), and then a script function.
  EXPECT_EQ(s.run("rawset(debug.getmetatable(p), '__index', type) return p.y"), "userdata");
  EXPECT_EQ(s.run("rawset(debug.getmetatable(p), '__index', function(_, k) return k .. '!' end) return p.x"), "x!");
  EXPECT_EQ(slow_gets, 4);
}

TEST(FastMember, NativeReadsUseTheShortcutToo) {
  State s;
  lua_State *L = s.L;
  lua_pushnumber(L, 5);
  lua_pushnumber(L, 6);
  pt_new(L);
  lua_replace(L, 1);
  lua_settop(L, 1);
  EXPECT_EQ(lua_getfield(L, 1, "y"), LUA_TNUMBER);
  EXPECT_EQ(lua_tonumber(L, -1), 6);
  EXPECT_EQ(lua_getfield(L, 1, "name"), LUA_TSTRING);
  EXPECT_STREQ(lua_tostring(L, -1), "point 5");
  EXPECT_EQ(lua_gettop(L), 3);
  EXPECT_EQ(fast_gets, 2);
  EXPECT_EQ(slow_gets, 0);
}

// A userdata whose __index is a table reads that table and its class chain directly when
// shortcuts are registered; without them the general path runs. Both must answer the same,
// the values below (what the chain of tables holds), and call no Point metamethod.
TEST(FastMember, UserdataWithAnIndexTableReadsTheClassChain) {
  const char *prefix =
      "local p = Point(1, 2) "
      "local A = {a = 'A', f = function(self) return self == p end} "
      "local B = setmetatable({b = 'B'}, {__index = A}) ";
  struct Case {
    const char *code, *want;
  } cases[] = {
      {"debug.setmetatable(p, {__index = A}) return p.a .. tostring(p.zz)", "Anil"},
      {"debug.setmetatable(p, {__index = B}) return p.a .. p.b .. tostring(p:f())", "ABtrue"},
      // The function at the end of the chain gets the table that missed, A.
      {"setmetatable(A, {__index = function(t, k) return k .. tostring(t == A) end}) "
       "debug.setmetatable(p, {__index = B}) return p.zz",
       "zztrue"},
      // A string as __index: the read goes on in the string's own __index, the string table.
      {"debug.setmetatable(p, {__index = 'str'}) return tostring(p.upper == string.upper)", "true"},
      {"debug.setmetatable(p, {__index = {}}) local ok, e = pcall(function() return p:nope() end) "
       "return e:match('attempt to call a nil value %(method .nope.%)') or e",
       "attempt to call a nil value (method 'nope')"},
      {"local T = {} setmetatable(T, {__index = T}) debug.setmetatable(p, {__index = T}) "
       "local ok, e = pcall(function() return p.k end) return e:match('chain too long') or e",
       "chain too long"},
      // p's __index is c1, ci's is c(i+1): ci is read in step i of the 2000 the chain may
      // take, so c2000 is the last one reached.
      {"local function chain(n) local cs = {} for i = 1, n do cs[i] = {} end "
       "for i = 1, n - 1 do setmetatable(cs[i], {__index = cs[i + 1]}) end cs[n].k = 'deep' "
       "debug.setmetatable(p, {__index = cs[1]}) local ok, v = pcall(function() return p.k end) "
       "return ok and v or (v:match('chain too long') or v) end "
       "return chain(2000) .. ' ' .. chain(2001)",
       "deep chain too long"},
  };
  for (const Case &c : cases) {
    std::string code = std::string(prefix) + c.code;
    for (bool shortcuts : {false, true}) {
      State s(shortcuts);
      EXPECT_EQ(s.run(code.c_str()), c.want) << c.code << (shortcuts ? " (shortcuts)" : "");
      EXPECT_EQ(fast_gets + slow_gets, 0) << c.code;
    }
  }
}

TEST(FastMember, RegistrationHoldsFourAndCanBeUndone) {
  State s(false);
  lua_State *L = s.L;
  lua_CFunction fns[] = {
      [](lua_State *) { return 0; }, [](lua_State *) { return 0; }, [](lua_State *) { return 0; },
      [](lua_State *) { return 0; }, [](lua_State *) { return 0; },
  };
  for (int i = 0; i < 4; i++) EXPECT_EQ(lua_setfastindex(L, fns[i], pt_fast_index), 1);
  EXPECT_EQ(lua_setfastindex(L, fns[4], pt_fast_index), 0);  // full
  EXPECT_EQ(lua_setfastindex(L, fns[0], pt_fast_index), 1);  // replacing one still fits
  EXPECT_EQ(lua_setfastindex(L, fns[1], nullptr), 1);        // removed: room again
  EXPECT_EQ(lua_setfastindex(L, fns[4], pt_fast_index), 1);
  // Removing the Point shortcut (never added here) changes nothing; reads take __index.
  EXPECT_EQ(lua_setfastindex(L, pt_index, nullptr), 1);
  EXPECT_EQ(s.run("return Point(2, 3).y"), "3.0");
  EXPECT_EQ(slow_gets, 1);
}

} // namespace
