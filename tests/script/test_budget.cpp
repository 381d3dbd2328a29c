// test_budget.cpp - The time budget of game code: every way a script can keep running without
// waiting is stopped at its line, each resumption by the main thread gets a budget of its own,
// and the host's stop reaches scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"
#include "statetest.h"

namespace {

constexpr const char *over = "script stopped: it ran for more than 0.05 seconds without waiting";

struct Budget : LibStateTest {
  void SetUp() override {
    LibStateTest::SetUp();
    if (HasFatalFailure()) return;
    luaL_openlibs(L);
    lua_setbudget(L, 0.05);
  }

  // Runs code (chunk name "Budget") in a coroutine the main thread resumes, as the host runs
  // game code. "ok" when it returned, "yield" when it waited, else the error text.
  std::string run_game(const char *code) {
    lua_State *co = lua_newthread(L);
    if (luaL_loadbuffer(co, code, strlen(code), "=Budget") != LUA_OK) {
      std::string err = lua_tostring(co, -1);
      lua_pop(L, 1);
      return "compile: " + err;
    }
    int nres = 0;
    int status = lua_resume(co, L, 0, &nres);
    std::string out = status == LUA_OK ? "ok" : status == LUA_YIELD ? "yield" : str_of(co, -1);
    lua_pop(L, 1);  // the thread
    return out;
  }

  static std::string str_of(lua_State *co, int idx) {
    const char *s = lua_tostring(co, idx);
    return s ? s : "(not a string)";
  }
};

TEST_F(Budget, EveryWayOfRunningOnStopsAtItsLine) {
  // line: where the script was stopped; 0 when that may be either the loop or a function it
  // calls (the interpreter's entries count too).
  struct Case {
    const char *what;
    const char *code;
    int line;
  };
  const Case cases[] = {
      {"a loop that only jumps", "local n = 0\nwhile true do end", 2},
      {"a loop that jumps back on a test", "local n = 0\nrepeat n = n + 1 until n < 0", 2},
      {"a counted loop", "local s = 0\nfor i = 1, math.maxinteger do s = s + i end", 2},
      {"an endless iterator", "local function it()\nreturn 1 end\nfor _ in it do end", 0},
      {"tail calls", "local function f() return f() end\nf()", 1},
      {"recursion without a loop", "local function fib(n) if n < 2 then return n end\n"
                                   "return fib(n - 1) + fib(n - 2) end\nfib(80)", 0},
      {"catching the error in a loop", "\nwhile true do pcall(function() while true do end end) end", 2},
      {"catching the error in a handler",
       "\nwhile true do xpcall(function() while true do end end, function(e) return e end) end", 2},
      {"a coroutine of its own", "local co = coroutine.create(function() while true do end end)\n"
                                  "assert(coroutine.resume(co))", 1},
      {"resuming short coroutines", "\nwhile true do coroutine.resume(coroutine.create(function() end)) end", 2},
      {"a callback of gsub", "local s = ('x'):rep(50000000)\ns:gsub('.', function() end)", 2},
      {"find backtracking", "local s = ('a'):rep(30)\nstring.find(s, ('a*'):rep(30) .. 'b')", 2},
      {"match backtracking", "local s = ('a'):rep(30)\nstring.match(s, ('a*'):rep(30) .. 'b')", 2},
      {"gmatch backtracking", "local s = ('a'):rep(30)\nfor _ in s:gmatch(('a*'):rep(30) .. 'b') do end", 2},
      {"gsub backtracking", "local s = ('a'):rep(30)\ns:gsub(('a*'):rep(30) .. 'b', '')", 2},
  };
  for (const Case &c : cases) {
    std::string got = run_game(c.code);
    if (c.line == 0) {
      EXPECT_TRUE(got == std::string("Budget:1: ") + over || got == std::string("Budget:2: ") + over ||
                  got == std::string("Budget:3: ") + over)
          << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, "Budget:" + std::to_string(c.line) + ": " + over) << c.what;
    }
  }
}

// An order function that is called over and over by the sort, the table made by the host.
TEST_F(Budget, ASortsOrderFunctionCounts) {
  // Numbers, not tables: a million objects made first would take the collector's stress build
  // hours, while the sort's calls allocate nothing.
  ASSERT_EQ(luaL_dostring(L, "t = {} for i = 1, 1000000 do t[i] = -i end"), LUA_OK);
  EXPECT_EQ(run_game("table.sort(t, function(a, b)\nreturn a < b end)"), std::string("Budget:2: ") + over);
}

// A run stopped at its budget leaves the next resumption by the main thread a budget of its
// own: a short loop of a few checks' worth then ends as it should.
TEST_F(Budget, TheNextResumptionStartsAfresh) {
  ASSERT_EQ(run_game("while true do end"), std::string("Budget:1: ") + over);
  EXPECT_EQ(run_game("local s = 0 for i = 1, 20000 do s = s + i end assert(s == 200010000)"), "ok");
  // the same through the interpreter's own resume, the driver on the main thread
  const char *code =
      "local co = coroutine.create(function() coroutine.yield() while true do end end)\n"
      "coroutine.resume(co)\n"
      "local ok, err = coroutine.resume(co)\n"
      "local fine = coroutine.create(function() coroutine.yield() local s = 0 for i = 1, 20000 do s = s + i end return s end)\n"
      "coroutine.resume(fine)\n"
      "return select(2, coroutine.resume(fine)) .. ' ' .. err";
  ASSERT_EQ(luaL_loadbuffer(L, code, strlen(code), "=Driver"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(std::string(lua_tostring(L, -1)), std::string("200010000 Driver:1: ") + over);
}

// A resumption made by game code shares its resumer's budget: a script cannot buy itself time.
TEST_F(Budget, ACoroutineResumedByGameCodeSharesTheBudget) {
  EXPECT_EQ(run_game("local co = coroutine.wrap(function() while true do coroutine.yield() end end)\n"
                     "while true do co() end"),
            std::string("Budget:2: ") + over);
}

// The main thread is the host's own: it is never stopped, and a state without a budget never
// stops anything.
TEST_F(Budget, TheHostsThreadAndAStateWithoutABudgetRunOn) {
  const char *code = "local t = os.clock() while os.clock() - t < 0.1 do end return 'done'";
  ASSERT_EQ(luaL_loadstring(L, code), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "done");
  lua_pop(L, 1);
  lua_setbudget(L, 0);
  EXPECT_EQ(run_game("local t = os.clock() while os.clock() - t < 0.1 do end"), "ok");
}

}  // namespace
