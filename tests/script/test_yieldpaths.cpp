// test_yieldpaths.cpp - Yields that reach lua_resume by returning through the interpreter
// (a native function called straight from the coroutine's own run) and yields that must
// unwind native frames, mixed in one coroutine: both leave the thread in the same state.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// A program's state with every library open.
struct YieldPaths : LibStateTest {
  // The libraries go in only once the base fixture has set up L, so every script can use
  // coroutine, table and the rest.
  void SetUp() override {
    LibStateTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so this check keeps
    // luaL_openlibs from running after a failed setup.
    if (HasFatalFailure()) return;
    luaL_openlibs(L);
  }

  // Runs a chunk that returns one string; the string, or the error text.
  std::string run(const char *code) {
    // A failed load skips the call. Either failure leaves one message on the stack, so a single
    // pop restores the balance.
    if (luaL_loadstring(L, code) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      // The text is copied into err before the pop, since Lua may free the string once it is off
      // the stack.
      std::string err = std::string("error: ") + lua_tostring(L, -1);
      lua_pop(L, 1);
      return err;
    }
    // lua_tostring also accepts numbers, so a numeric result comes back as text; nil, booleans and
    // tables give the placeholder.
    std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(not a string)";
    lua_pop(L, 1);
    return out;
  }
};

// Resumes co with nargs arguments; "Y"/"O"/"E" and the values as text.
std::string resume(lua_State *from, lua_State *co, int nargs) {
  int nres = 0;
  int status = lua_resume(co, from, nargs, &nres);
  std::string out = status == LUA_YIELD ? "Y" : status == LUA_OK ? "O" : "E";
  // Statuses above LUA_YIELD are errors, where just the error object on top matters, whatever
  // count lua_resume stored.
  if (status > LUA_YIELD) nres = 1;
  // The results are the top nres slots: with nres 2 and a top of 5, i runs over 4 and 5. The bound
  // is read again on each pass, so the body must leave the top unchanged.
  for (int i = lua_gettop(co) - nres + 1; i <= lua_gettop(co); i++) {
    out += " ";
    // luaL_tolstring pushes a converted copy and leaves the original value alone; the pop below
    // removes that copy.
    out += luaL_tolstring(co, i, nullptr);
    lua_pop(co, 1);
  }
  // The yielded values must go before the caller pushes arguments for the next resume.
  lua_pop(co, nres);
  return out;
}

TEST_F(YieldPaths, ScriptsSeeTheSameValuesOnEveryPath) {
  // In the first case co(1) yields 1 + 1, co(10) makes b 10 and yields 20, and co('last') comes
  // back through the tail call as the body's own result.
  struct Case {
    const char *what;
    const char *code;
    const char *want;
  } cases[] = {
      {"a plain call and a tail call of yield",
       "local co = coroutine.wrap(function(a)\n"
       "  local b = coroutine.yield(a + 1)\n"
       "  return coroutine.yield(b * 2)\n"
       "end)\n"
       "return table.concat({co(1), co(10), co('last')}, ',')",
       "2,20,last"},
      {"the native yield is the body itself",
       "local co = coroutine.create(coroutine.yield)\n"
       "local _, a, b = coroutine.resume(co, 'x', 'y')\n"
       "local ok, c = coroutine.resume(co, 'z')\n"
       "return a .. b .. c .. tostring(ok) .. coroutine.status(co)",
       "xyztruedead"},
      {"yields between yields that unwind (pcall, metamethod, iterator)",
       "local mt = {__index = function(_, k) return coroutine.yield('index ' .. k) end}\n"
       "local gen = coroutine.wrap(function()\n"
       "  coroutine.yield('plain 1')\n"
       "  local ok, v = pcall(coroutine.yield, 'in pcall')\n"
       "  coroutine.yield('plain 2 ' .. tostring(ok) .. ' ' .. v)\n"
       "  local t = setmetatable({}, mt)\n"
       "  coroutine.yield('plain 3 ' .. t.key)\n"
       "  for i in function(_, i) if i < 2 then return coroutine.yield('iter ' .. i) end end, nil, 0 do\n"
       "    coroutine.yield('body ' .. i)\n"
       "  end\n"
       "  return 'done'\n"
       "end)\n"
       "local out = {gen()}\n"
       "out[#out + 1] = gen()\n"
       "out[#out + 1] = gen('p')\n"
       "out[#out + 1] = gen()\n"
       "out[#out + 1] = gen('K')\n"
       "out[#out + 1] = gen()\n"
       "out[#out + 1] = gen(1)\n"
       "out[#out + 1] = gen()\n"
       "out[#out + 1] = gen(2)\n"
       "out[#out + 1] = gen()\n"
       "return table.concat(out, '|')",
       "plain 1|in pcall|plain 2 true p|index key|plain 3 K|iter 0|body 1|iter 1|body 2|done"},
      {"nested coroutines, each yielding to its own resumer",
       "local inner = coroutine.wrap(function()\n"
       "  for i = 1, 3 do coroutine.yield(i) end\n"
       "end)\n"
       "local outer = coroutine.wrap(function()\n"
       "  for _ = 1, 3 do coroutine.yield(inner() * 10) end\n"
       "  return 'end'\n"
       "end)\n"
       "return table.concat({outer(), outer(), outer(), outer()}, ',')",
       "10,20,30,end"},
      {"an error after yields, caught inside and outside",
       "local co = coroutine.create(function()\n"
       "  coroutine.yield(1)\n"
       "  local ok, e = pcall(function() coroutine.yield(2) error('inner', 0) end)\n"
       "  coroutine.yield(e)\n"
       "  error('outer', 0)\n"
       "end)\n"
       "local out = {}\n"
       "for _ = 1, 5 do\n"
       "  local ok, v = coroutine.resume(co)\n"
       "  out[#out + 1] = tostring(ok) .. ':' .. tostring(v)\n"
       "end\n"
       "return table.concat(out, ' ') .. ' ' .. coroutine.status(co)",
       "true:1 true:2 true:inner false:outer false:cannot resume dead coroutine dead"},
      {"a to-be-closed variable closes once, after the last yield",
       "local log = {}\n"
       "local co = coroutine.wrap(function()\n"
       "  local x <close> = setmetatable({}, {__close = function() log[#log + 1] = 'closed' end})\n"
       "  coroutine.yield(1)\n"
       "  log[#log + 1] = 'after'\n"
       "  return coroutine.yield(2)\n"
       "end)\n"
       "co(); co(); co()\n"
       "return table.concat(log, ',')",
       "after,closed"},
  };
  // EXPECT_EQ lets later cases run after a mismatch. They all share one state, which works because
  // the scripts keep their variables local.
  for (const Case &c : cases) EXPECT_EQ(run(c.code), c.want) << c.what;
}

// A native function whose continuation yields again twice before it returns; ctx counts.
int again_k(lua_State *L, int status, lua_KContext ctx) {
  EXPECT_EQ(status, LUA_YIELD);
  // The first yield passes ctx 1, so the continuation yields for 1 and 2 and returns for 3.
  if (ctx < 3) {
    // The top of the stack is the last value passed to the resume: 5 with ctx 1 gives 105, 7 with
    // ctx 2 gives 207.
    lua_pushinteger(L, ctx * 100 + lua_tointeger(L, -1));
    // The next resume enters again_k afresh instead of carrying on here, so progress has to travel
    // in ctx.
    return lua_yieldk(L, 1, ctx + 1, again_k);
  }
  lua_pushstring(L, "returned");
  return 1;
}

int again(lua_State *L) {
  lua_pushinteger(L, 0);
  return lua_yieldk(L, 1, 1, again_k);
}

TEST_F(YieldPaths, ContinuationsThatYieldAgain) {
  // Straight from the coroutine's body, and from a Lua function the body calls.
  lua_pushcfunction(L, again);
  // Threads made from L share its globals, so the chunk loaded on co can find this function.
  lua_setglobal(L, "again");
  for (const char *body : {"", "return function() local r = again() return r .. '!' end"}) {
    // The new thread stays on L's stack while in use, which keeps it from being collected.
    lua_State *co = lua_newthread(L);
    if (*body == '\0') {
      lua_pushcfunction(co, again);
    } else {
      // The chunk runs on co outside any resume and leaves the inner function on its stack, ready
      // to be the coroutine's body.
      ASSERT_EQ(luaL_loadstring(co, body), LUA_OK);
      ASSERT_EQ(lua_pcall(co, 0, 1, 0), LUA_OK);
    }
    // Only the Lua wrapper appends the mark, which shows that again's result went back through its
    // caller.
    std::string tail = *body == '\0' ? "" : "!";
    EXPECT_EQ(resume(L, co, 0), "Y 0");
    lua_pushinteger(co, 5);
    EXPECT_EQ(resume(L, co, 1), "Y 105");
    lua_pushinteger(co, 7);
    EXPECT_EQ(resume(L, co, 1), "Y 207");
    EXPECT_EQ(resume(L, co, 0), "O returned" + tail);
    EXPECT_EQ(lua_status(co), LUA_OK);
    lua_pop(L, 1);
  }
}

// A hook receives no user pointer, so the count lives at namespace scope and the test resets it
// before use.
int counted = 0;
void count_calls(lua_State *L, lua_Debug *ar) {
  (void)L;
  // Tail calls arrive as a separate event and are not counted.
  if (ar->event == LUA_HOOKCALL || ar->event == LUA_HOOKRET) counted++;
}

TEST_F(YieldPaths, HooksSetWhileYielding) {
  // Call and return hooks see a yield as a call that has not returned yet.
  lua_State *co = lua_newthread(L);
  // y(1) yields 1 and the resume with 4 sets a; y(4) yields 4 and the resume with 6 sets b, so the
  // chunk returns 10.
  ASSERT_EQ(luaL_loadstring(co, "local y = coroutine.yield; local a = y(1); local b = y(a); return a + b"), LUA_OK);
  counted = 0;
  // The hook is set on co alone and after loading, so only what the coroutine runs is counted.
  lua_sethook(co, count_calls, LUA_MASKCALL | LUA_MASKRET, 0);
  EXPECT_EQ(resume(L, co, 0), "Y 1");
  lua_pushinteger(co, 4);
  EXPECT_EQ(resume(L, co, 1), "Y 4");
  lua_pushinteger(co, 6);
  EXPECT_EQ(resume(L, co, 1), "O 10");
  // The chunk's call and return, and two calls and two returns of yield.
  EXPECT_EQ(counted, 6);
  lua_pop(L, 1);
}

}  // namespace
