// test_calls.cpp - Calls, stack growth and overflow, protected execution, to-be-closed
// variables, coroutines, hooks and chunk-mode checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lobject.h"
#include "lstate.h"
#include "ltm.h"
#include "lua.h"
#include "statetest.h"
#include "vasm.h"

namespace {

using Calls = LibStateTest;

// Returns its upvalue-count n values: 1 .. n.
int retn(lua_State *L) {
  lua_Integer n = lua_tointeger(L, lua_upvalueindex(1));
  for (lua_Integer i = 1; i <= n; i++) lua_pushinteger(L, i);
  return static_cast<int>(n);
}

// function(f) return f() end, wanting `want` results from f (-1: all).
Vasm caller(int want) {
  Vasm a;
  a.numparams = 1;
  a.maxstack = 8;
  a.abc(OP_MOVE, 1, 0);
  a.abc(OP_CALL, 1, 1, want + 1);
  a.abc(OP_RETURN, 1, want < 0 ? 0 : want + 1, 0);
  return a;
}

TEST_F(Calls, ResultsAreAdjustedToTheWantedCount) {
  struct Case {
    int have, want;
    const char *got;
  } cases[] = {
      {3, 5, "int:1 int:2 int:3 nil nil"}, {0, 1, "nil"}, {3, 1, "int:1"}, {2, 0, ""},
      {3, -1, "int:1 int:2 int:3"},         {0, -1, ""},   {1, 2, "int:1 nil"},
  };
  for (const Case &c : cases) {
    // A native callee.
    vasm_push(L, caller(c.want));
    lua_pushinteger(L, c.have);
    lua_pushcclosure(L, retn, 1);
    EXPECT_EQ(vasm_pcall(L, 1), c.got) << "native " << c.have << "->" << c.want;

    // A Lua callee returning through OP_RETURN0, OP_RETURN1 or OP_RETURN.
    Vasm callee;
    callee.maxstack = 4;
    for (int i = 0; i < c.have; i++) callee.asbx(OP_LOADINT, i, i + 1);
    if (c.have == 0) callee.abc(OP_RETURN0, 0);
    else if (c.have == 1) callee.abc(OP_RETURN1, 0);
    else callee.abc(OP_RETURN, 0, c.have + 1, 0);
    vasm_push(L, caller(c.want));
    vasm_push(L, callee);
    EXPECT_EQ(vasm_pcall(L, 1), c.got) << "Lua " << c.have << "->" << c.want;
  }
}

// Reports how many arguments it got and the first one.
int countargs(lua_State *L) {
  lua_pushinteger(L, lua_gettop(L));
  return 1;
}

// Pushes a chain of n tables whose __call leads from one to the next and finally to
// countargs; leaves the first one on the stack.
void pushcallchain(lua_State *L, int n) {
  lua_pushcfunction(L, countargs);
  for (int i = 0; i < n; i++) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
  }
}

TEST_F(Calls, CallMetamethodChainsStopAfterFifteen) {
  // Through OP_CALL, OP_TAILCALL and the native interface; 15 inserted values plus 2
  // arguments reach the function.
  Vasm direct;
  direct.numparams = 1;
  direct.maxstack = 4;
  direct.abc(OP_MOVE, 1, 0);
  direct.asbx(OP_LOADINT, 2, 1);
  direct.asbx(OP_LOADINT, 3, 2);
  direct.abc(OP_CALL, 1, 3, 2);
  direct.abc(OP_RETURN1, 1);
  Vasm tail = direct;
  tail.code[3] = CREATE_ABCk(OP_TAILCALL, 1, 3, 0, 0);
  tail.code[4] = CREATE_ABCk(OP_RETURN, 1, 0, 0, 0);
  for (const Vasm *a : {&direct, &tail}) {
    vasm_push(L, *a);
    pushcallchain(L, 15);
    EXPECT_EQ(vasm_pcall(L, 1), "int:17");
    vasm_push(L, *a);
    pushcallchain(L, 16);
    EXPECT_EQ(vasm_pcall(L, 1), "err:vasm:1: '__call' chain too long");
  }
  pushcallchain(L, 15);
  lua_pushinteger(L, 1);
  EXPECT_EQ(vasm_pcall(L, 1), "int:16");
  pushcallchain(L, 16);
  EXPECT_EQ(vasm_pcall(L, 0), "err:'__call' chain too long");

  // A value with no __call at all.
  Vasm a = direct;
  a.locals.push_back({"f", 0, 5});
  vasm_push(L, a);
  lua_pushinteger(L, 3);
  EXPECT_EQ(vasm_pcall(L, 1), "err:vasm:1: attempt to call a number value (local 'f')");
}

TEST_F(Calls, TailCallsRunInConstantStack) {
  // function(n) if n == 0 then return "done" end return self(n - 1) end, self through an
  // upvalue; 100000 levels would need far more than the stack limit without reuse.
  Vasm f;
  f.numparams = 1;
  f.maxstack = 4;
  f.ups.push_back({false, 0, "self"});
  f.abc(OP_EQIMM, 0, vasm_sc(0), 0, 0);
  int j = f.jmp(0);
  f.abx(OP_LOADK, 1, f.kstr("done"));
  f.abc(OP_RETURN1, 1);
  f.patch(j, f.abc(OP_GETUPVAL, 1, 0));
  f.abc(OP_ADDIMM, 2, 0, vasm_sc(-1));
  f.abc(OP_MMBINIMM, 0, vasm_sc(-1), TM_ADD);
  f.abc(OP_TAILCALL, 1, 2, 0);
  f.abc(OP_RETURN, 1, 0, 0);
  vasm_push(L, f, false);
  lua_pushvalue(L, -1);
  lua_setupvalue(L, -2, 1);  // self
  lua_pushinteger(L, 100000);
  EXPECT_EQ(vasm_pcall(L, 1), "str:done");
  EXPECT_LT(stacksize(L), 1000);
}

// f(f): recursion without tail calls, 200 registers a frame.
Vasm deeprecursion() {
  Vasm a;
  a.numparams = 1;
  a.maxstack = 200;
  a.abc(OP_MOVE, 1, 0);
  a.abc(OP_MOVE, 2, 0);
  a.abc(OP_CALL, 1, 2, 1);
  a.abc(OP_RETURN0, 0);
  return a;
}

int handler_pushes(lua_State *L) {
  // Runs on the overflowed stack: it must still have room to work.
  luaL_checkstack(L, 10, "handler");
  lua_pushstring(L, "handled: ");
  lua_pushvalue(L, 1);
  lua_concat(L, 2);
  return 1;
}

TEST_F(Calls, StackOverflowLeavesRoomForTheHandlerAndShrinksAfterwards) {
  for (int round = 0; round < 2; round++) {
    lua_pushcfunction(L, handler_pushes);
    vasm_push(L, deeprecursion());
    lua_pushvalue(L, -1);
    ASSERT_EQ(lua_pcall(L, 1, 0, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "handled: vasm:1: stack overflow");
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_LT(stacksize(L), 1000) << "round " << round;
    lua_settop(L, 0);
  }
}

// Runs luaD_growstack with the top at `used` on a stack of `size` slots.
struct Grow {
  int size, used, n;
  int result = -1;
  int sizeafter = 0;
};

void dogrow(lua_State *L, void *ud) {
  Grow *g = static_cast<Grow *>(ud);
  luaD_reallocstack(L, g->size, 1);
  // The growth moves the stack: keep the old top as an offset, not a pointer.
  ptrdiff_t oldtop = L->top.p - L->stack.p;
  L->top.p = L->stack.p + g->used;
  g->result = luaD_growstack(L, g->n, 0);
  g->sizeafter = stacksize(L);
  L->top.p = L->stack.p + oldtop;
}

TEST_F(Calls, StackGrowsByHalfUpToTheLimitThenToTheErrorSize) {
  struct Case {
    int size, used, n, result, sizeafter;
  } cases[] = {
      {40, 30, 20, 1, 60},
      {40, 39, 100, 1, 139},
      {800000, 799990, 20, 1, 1000000},
      {1000000, 999990, 20, 0, 1000200},
  };
  for (const Case &c : cases) {
    Grow g{c.size, c.used, c.n};
    ASSERT_EQ(luaD_rawrunprotected(L, dogrow, &g), LUA_OK);
    EXPECT_EQ(g.result, c.result) << c.size;
    EXPECT_EQ(g.sizeafter, c.sizeafter) << c.size;
    luaD_shrinkstack(L);
  }
  EXPECT_LT(stacksize(L), 1000);
}

// Calls itself through the native interface until the depth limit stops it.
int g_depth = 0;
int crec(lua_State *L) {
  g_depth++;
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  return 0;
}

int rethrow(lua_State *L) {
  return lua_error(L);
}

TEST_F(Calls, NativeDepthLimitAndErrorInErrorHandling) {
  g_depth = 0;
  lua_pushcfunction(L, crec);
  lua_pushvalue(L, -1);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "C stack overflow");
  EXPECT_EQ(g_depth, LUAI_MAXCCALLS - 1);
  lua_settop(L, 0);

  // A handler that fails again every time is stopped once the depth reaches 220.
  lua_pushcfunction(L, rethrow);
  lua_pushcfunction(L, crec);
  lua_pushvalue(L, -1);
  ASSERT_EQ(lua_pcall(L, 1, 0, 1), LUA_ERRERR);
  EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
  EXPECT_EQ(getCcalls(L), 0u);
  lua_settop(L, 0);

  // The state is usable afterwards.
  lua_pushinteger(L, 2);
  lua_pushcclosure(L, retn, 1);
  EXPECT_EQ(vasm_pcall(L, 0), "int:1 int:2");
}

// To-be-closed objects: tables named by their field "name" whose __close appends
// "<name>/<argument count>[:<error>];" to the log.
std::string g_log;
int close_mm(lua_State *L) {
  lua_getfield(L, 1, "name");
  g_log += lua_tostring(L, -1);
  g_log += "/" + std::to_string(lua_gettop(L) - 1);
  if (lua_gettop(L) - 1 >= 2 && lua_isstring(L, 2)) g_log += std::string(":") + lua_tostring(L, 2);
  g_log += ";";
  lua_getfield(L, 1, "fail");
  if (lua_toboolean(L, -1)) {
    lua_pushstring(L, "close failed");
    lua_error(L);
  }
  return 0;
}

void pushclosable(lua_State *L, const char *name, bool fail = false) {
  lua_newtable(L);
  lua_pushstring(L, name);
  lua_setfield(L, -2, "name");
  lua_pushboolean(L, fail);
  lua_setfield(L, -2, "fail");
  lua_newtable(L);
  lua_pushcfunction(L, close_mm);
  lua_setfield(L, -2, "__close");
  lua_setmetatable(L, -2);
}

int boom(lua_State *L) {
  lua_pushstring(L, "boom");
  return lua_error(L);
}

// function(a, b, c, f) local x <close>, y <close>, z <close> = a, b, c; f(); return "end" end
Vasm threeclosables() {
  Vasm a;
  a.numparams = 4;
  a.maxstack = 6;
  a.locals = {{"a", 0, 8}, {"b", 0, 8}, {"c", 0, 8}};
  a.abc(OP_TBC, 0);
  a.abc(OP_TBC, 1);
  a.abc(OP_TBC, 2);
  a.abc(OP_MOVE, 4, 3);
  a.abc(OP_CALL, 4, 1, 1);
  a.abx(OP_LOADK, 4, a.kstr("end"));
  a.abc(OP_RETURN, 4, 2, 0, 1);
  return a;
}

TEST_F(Calls, ToBeClosedVariablesCloseInReverseOnReturnAndOnError) {
  struct Case {
    bool fail_b;
    lua_CFunction f;
    const char *log, *result;
  } cases[] = {
      {false, nullptr, "c/1;b/1;a/1;", "str:end"},
      {false, boom, "c/2:boom;b/2:boom;a/2:boom;", "err:boom"},
      {true, boom, "c/2:boom;b/2:boom;a/2:close failed;", "err:close failed"},
      {true, nullptr, "c/1;b/1;a/2:close failed;", "err:close failed"},
  };
  for (const Case &c : cases) {
    g_log.clear();
    int top = lua_gettop(L);
    vasm_push(L, threeclosables());
    pushclosable(L, "a");
    pushclosable(L, "b", c.fail_b);
    pushclosable(L, "c");
    if (c.f) {
      lua_pushcfunction(L, c.f);
    } else {
      lua_pushinteger(L, 0);
      lua_pushcclosure(L, retn, 1);  // returns nothing
    }
    EXPECT_EQ(vasm_pcall(L, 4), c.result) << c.log;
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(lua_gettop(L), top);
  }

  // A value without __close is refused with the variable's name.
  vasm_push(L, threeclosables());
  pushclosable(L, "a");
  lua_newtable(L);
  lua_pushnil(L);
  lua_pushcfunction(L, boom);
  g_log.clear();
  EXPECT_EQ(vasm_pcall(L, 4), "err:vasm:1: variable 'b' got a non-closable value");
  EXPECT_EQ(g_log, "a/2:vasm:1: variable 'b' got a non-closable value;");
}

// Moves the stack far away while a closure holds an open upvalue and a variable is pending.
int grow(lua_State *L) {
  EXPECT_TRUE(lua_checkstack(L, 50000));
  return 0;
}

TEST_F(Calls, StackReallocationKeepsUpvaluesAndPendingVariables) {
  Vasm get;
  get.maxstack = 1;
  get.ups.push_back({true, 2, "x"});
  get.abc(OP_GETUPVAL, 0, 0);
  get.abc(OP_RETURN1, 0);
  // function(obj, grow) local o <close> = obj; local x = 5; local get = function() return x end
  //   grow(); x = 9; return get() end
  Vasm a;
  a.numparams = 2;
  a.maxstack = 6;
  a.abc(OP_TBC, 0);
  a.asbx(OP_LOADINT, 2, 5);
  a.abx(OP_CLOSURE, 3, a.proto(get));
  a.abc(OP_MOVE, 4, 1);
  a.abc(OP_CALL, 4, 1, 1);
  a.asbx(OP_LOADINT, 2, 9);
  a.abc(OP_MOVE, 4, 3);
  a.abc(OP_CALL, 4, 1, 2);
  a.abc(OP_RETURN, 4, 2, 0, 1);
  g_log.clear();
  StkId before = L->stack.p;
  vasm_push(L, a);
  pushclosable(L, "o");
  lua_pushcfunction(L, grow);
  EXPECT_EQ(vasm_pcall(L, 2), "int:9");
  EXPECT_NE(L->stack.p, before);
  EXPECT_EQ(g_log, "o/1;");
}

TEST_F(Calls, FailedStackGrowthKeepsTheOldStack) {
  FailAlloc fa;
  lua_State *F = failalloc_newstate(&fa);
  ASSERT_NE(F, nullptr);
  for (int i = 0; i < 10; i++) lua_pushinteger(F, i);
  fa.fail_next();
  EXPECT_FALSE(lua_checkstack(F, 5000));
  EXPECT_EQ(lua_gettop(F), 10);
  EXPECT_EQ(lua_tointeger(F, 10), 9);
  EXPECT_TRUE(lua_checkstack(F, 5000));
  EXPECT_EQ(lua_tointeger(F, 10), 9);
  lua_close(F);
}

TEST_F(Calls, AnErrorOnAThreadWithoutRecoveryGoesToTheMainThread) {
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_State *co = lua_newthread(L);
    lua_pushstring(co, "raised on a bare thread");
    return lua_error(co);
  });
  EXPECT_EQ(vasm_pcall(L, 0), "err:raised on a bare thread");
}

// ---------------------------------------------------------------------------------------------
// Coroutines
// ---------------------------------------------------------------------------------------------

int yieldall(lua_State *L) {
  return lua_yield(L, lua_gettop(L));
}

// Resumes co with the values pushed by `args` and describes the outcome: the status letter
// (Y yield, O finished, E error) and the values.
std::string resume(lua_State *L, lua_State *co, int nargs) {
  int nres = 0;
  int status = lua_resume(co, L, nargs, &nres);
  std::string out = status == LUA_YIELD ? "Y" : status == LUA_OK ? "O" : "E";
  int first = lua_gettop(co) - nres + 1;
  if (status > LUA_YIELD) first = lua_gettop(co);
  for (int i = first; i <= lua_gettop(co); i++) out += " " + vasm_describe(co, i);
  lua_settop(co, status > LUA_YIELD ? lua_gettop(co) : first - 1);
  return out;
}

TEST_F(Calls, CoroutineYieldsAndFinishes) {
  // function(y, a) local r = y(a) return r, "end" end
  Vasm body;
  body.numparams = 2;
  body.maxstack = 4;
  body.abc(OP_MOVE, 2, 0);
  body.abc(OP_MOVE, 3, 1);
  body.abc(OP_CALL, 2, 2, 2);
  body.abx(OP_LOADK, 3, body.kstr("end"));
  body.abc(OP_RETURN, 2, 3, 0);
  lua_State *co = lua_newthread(L);
  vasm_push(co, body);
  lua_pushcfunction(co, yieldall);
  lua_pushinteger(co, 10);
  EXPECT_EQ(resume(L, co, 2), "Y int:10");
  EXPECT_EQ(lua_status(co), LUA_YIELD);
  lua_pushstring(co, "back");
  EXPECT_EQ(resume(L, co, 1), "O str:back str:end");
  EXPECT_EQ(lua_status(co), LUA_OK);
  lua_pushinteger(co, 1);
  EXPECT_EQ(resume(L, co, 1), "E str:cannot resume dead coroutine");

  // A coroutine that failed is dead too.
  lua_State *co2 = lua_newthread(L);
  lua_pushcfunction(co2, boom);
  EXPECT_EQ(resume(L, co2, 0), "E str:boom");
  EXPECT_EQ(lua_status(co2), LUA_ERRRUN);
  EXPECT_EQ(resume(L, co2, 0), "E str:cannot resume dead coroutine");
}

TEST_F(Calls, ResumeRefusesRunningAndDeeplyNestedCallers) {
  lua_State *co = lua_newthread(L);
  lua_pushcfunction(co, [](lua_State *co) -> int {
    int n;
    int status = lua_resume(co, co, 0, &n);
    lua_pushinteger(co, status);
    lua_rotate(co, -2, 1);
    return 2;
  });
  EXPECT_EQ(resume(L, co, 0), "O int:2 str:cannot resume non-suspended coroutine");

  lua_State *co2 = lua_newthread(L);
  lua_pushcfunction(co2, retn);
  l_uint32 saved = L->nCcalls;
  L->nCcalls = (saved & 0xffff0000u) | LUAI_MAXCCALLS;
  EXPECT_EQ(resume(L, co2, 0), "E str:C stack overflow");
  L->nCcalls = saved;
  EXPECT_EQ(lua_status(co2), LUA_OK);  // a refusal leaves the thread as it was
}

int pk_cont(lua_State *L, int status, lua_KContext ctx) {
  lua_pushinteger(L, status);
  lua_pushinteger(L, static_cast<lua_Integer>(ctx));
  return 3;
}

// Calls its first argument with the second in a yieldable protected call.
int pk_body(lua_State *L) {
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  int status = lua_pcallk(L, 1, 1, 0, 7, pk_cont);
  return pk_cont(L, status, 7);
}

int okf(lua_State *L) {
  lua_pushstring(L, "fine");
  return 1;
}

TEST_F(Calls, YieldAcrossAProtectedCallWithContinuation) {
  // g(y): local v = y(); return v() end
  Vasm g;
  g.numparams = 1;
  g.maxstack = 3;
  g.abc(OP_MOVE, 1, 0);
  g.abc(OP_CALL, 1, 1, 2);
  g.abc(OP_MOVE, 2, 1);
  g.abc(OP_CALL, 2, 1, 2);
  g.abc(OP_RETURN1, 2);
  struct Case {
    lua_CFunction second;
    const char *want;
  } cases[] = {{okf, "O str:fine int:1 int:7"}, {boom, "O str:boom int:2 int:7"}};
  for (const Case &c : cases) {
    lua_State *co = lua_newthread(L);
    lua_pushcfunction(co, pk_body);
    vasm_push(co, g);
    lua_pushcfunction(co, yieldall);
    EXPECT_EQ(resume(L, co, 2), "Y");
    lua_pushcfunction(co, c.second);
    EXPECT_EQ(resume(L, co, 1), c.want);
    lua_pop(L, 1);
  }

  // Without a yield the protected call finishes normally.
  lua_State *co = lua_newthread(L);
  lua_pushcfunction(co, pk_body);
  lua_pushcfunction(co, boom);
  EXPECT_EQ(resume(L, co, 1), "O str:boom int:2 int:7");
}

// A metamethod that yields nothing; the values of the next resume become its results.
int yield0(lua_State *L) {
  return lua_yield(L, 0);
}

void pushyieldingobject(lua_State *L) {
  lua_newtable(L);
  lua_newtable(L);
  for (const char *e : {"__index", "__add", "__lt", "__concat", "__len", "__unm", "__eq"}) {
    lua_pushcfunction(L, yield0);
    lua_setfield(L, -2, e);
  }
  lua_setmetatable(L, -2);
}

TEST_F(Calls, YieldInsideMetamethodsResumesTheInstruction) {
  Vasm get;  // return t.x
  get.numparams = 1;
  get.maxstack = 2;
  get.abc(OP_GETFIELD, 1, 0, get.kstr("x"));
  get.abc(OP_RETURN1, 1);
  Vasm add;  // return t + 1, then "after"
  add.numparams = 1;
  add.maxstack = 3;
  add.abc(OP_ADDIMM, 1, 0, vasm_sc(1));
  add.abc(OP_MMBINIMM, 0, vasm_sc(1), TM_ADD);
  add.abx(OP_LOADK, 2, add.kstr("after"));
  add.abc(OP_RETURN, 1, 3, 0);
  Vasm lt;  // return t < t2
  lt.numparams = 2;
  lt.maxstack = 3;
  lt.abc(OP_LT, 0, 1, 0, 1);
  int j = lt.jmp(0);
  lt.abc(OP_LOADFALSE, 2);
  lt.abc(OP_RETURN1, 2);
  lt.patch(j, lt.abc(OP_LOADTRUE, 2));
  lt.abc(OP_RETURN1, 2);
  Vasm cat;  // return "a" .. t .. "b"
  cat.numparams = 1;
  cat.maxstack = 4;
  cat.abx(OP_LOADK, 1, cat.kstr("a"));
  cat.abc(OP_MOVE, 2, 0);
  cat.abx(OP_LOADK, 3, cat.kstr("b"));
  cat.abc(OP_CONCAT, 1, 3);
  cat.abc(OP_RETURN1, 1);
  Vasm len;  // return #t
  len.numparams = 1;
  len.maxstack = 2;
  len.abc(OP_LEN, 1, 0);
  len.abc(OP_RETURN1, 1);

  enum { STR, TRUE, FALSE };
  struct Case {
    const Vasm *f;
    int nobjects;
    int resumewith;
    const char *want;
  } cases[] = {
      {&get, 1, STR, "O str:R"},  {&add, 1, STR, "O str:R str:after"}, {&lt, 2, TRUE, "O true"},
      {&lt, 2, FALSE, "O false"}, {&cat, 1, STR, "O str:aR"},          {&len, 1, STR, "O str:R"},
  };
  for (const Case &c : cases) {
    lua_State *co = lua_newthread(L);
    vasm_push(co, *c.f);
    for (int i = 0; i < c.nobjects; i++) pushyieldingobject(co);
    EXPECT_EQ(resume(L, co, c.nobjects), "Y") << c.want;
    if (c.resumewith == STR) lua_pushstring(co, "R");
    else lua_pushboolean(co, c.resumewith == TRUE);
    EXPECT_EQ(resume(L, co, 1), c.want);
    lua_pop(L, 1);
  }
}

TEST_F(Calls, YieldIsRefusedAcrossNativeCallsAndOutsideCoroutines) {
  // A native function that calls without a continuation.
  lua_State *co = lua_newthread(L);
  lua_pushcfunction(co, [](lua_State *L) -> int {
    lua_pushcfunction(L, yieldall);
    lua_call(L, 0, 0);
    return 0;
  });
  EXPECT_EQ(resume(L, co, 0), "E str:attempt to yield across a C-call boundary");

  // A metamethod reached through the native interface.
  lua_State *co2 = lua_newthread(L);
  lua_pushcfunction(co2, [](lua_State *L) -> int {
    lua_getfield(L, 1, "x");
    return 1;
  });
  pushyieldingobject(co2);
  EXPECT_EQ(resume(L, co2, 1), "E str:attempt to yield across a C-call boundary");

  // The main thread.
  lua_pushcfunction(L, yieldall);
  EXPECT_EQ(vasm_pcall(L, 0), "err:attempt to yield from outside a coroutine");
  EXPECT_FALSE(lua_isyieldable(L));
  EXPECT_TRUE(lua_isyieldable(co));
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

void record_hook(lua_State *L, lua_Debug *ar) {
  lua_getinfo(L, "r", ar);
  static const char *names[] = {"call", "ret", "line", "count", "tail"};
  g_log += std::string(names[ar->event]) + ":" + std::to_string(ar->ftransfer) + "/" +
           std::to_string(ar->ntransfer) + " ";
}

TEST_F(Calls, CallAndReturnHooksSeeTransferredValues) {
  // function(f) return f(1, 2) end with f returning three values, then a tail call of f.
  Vasm a;
  a.numparams = 1;
  a.maxstack = 4;
  a.abc(OP_MOVE, 1, 0);
  a.asbx(OP_LOADINT, 2, 1);
  a.asbx(OP_LOADINT, 3, 2);
  a.abc(OP_CALL, 1, 3, 0);
  a.abc(OP_RETURN, 1, 0, 0);
  g_log.clear();
  lua_sethook(L, record_hook, LUA_MASKCALL | LUA_MASKRET, 0);
  vasm_push(L, a);
  lua_pushinteger(L, 3);
  lua_pushcclosure(L, retn, 1);
  EXPECT_EQ(vasm_pcall(L, 1), "int:1 int:2 int:3");
  lua_sethook(L, nullptr, 0, 0);
  EXPECT_EQ(g_log, "call:1/1 call:1/2 ret:3/3 ret:2/3 ");
}

void yield_on_count(lua_State *L, lua_Debug *ar) {
  if (ar->event == LUA_HOOKCOUNT) lua_yield(L, 0);
}

TEST_F(Calls, CountHookYieldsAndTheLoopResumesWhereItStopped) {
  // local s = 0; for i = 1, 10 do s = s + i end; return s
  Vasm a;
  a.maxstack = 5;
  a.asbx(OP_LOADINT, 0, 0);
  a.asbx(OP_LOADINT, 1, 1);
  a.asbx(OP_LOADINT, 2, 10);
  a.asbx(OP_LOADINT, 3, 1);
  a.abx(OP_FORPREP, 1, 2);
  a.abc(OP_ADD, 0, 0, 3);
  a.abc(OP_MMBIN, 0, 3, TM_ADD);
  a.abx(OP_FORLOOP, 1, 3);
  a.abc(OP_RETURN1, 0);
  lua_State *co = lua_newthread(L);
  lua_sethook(co, yield_on_count, LUA_MASKCOUNT, 1);
  vasm_push(co, a);
  int yields = 0;
  std::string last;
  for (;;) {
    last = resume(L, co, 0);
    if (last != "Y") break;
    yields++;
    ASSERT_LT(yields, 1000);
  }
  EXPECT_EQ(last, "O int:55");
  EXPECT_EQ(yields, 26);  // once before each instruction that runs: 4 loads, the prep, 10 x 2, the return
}

// ---------------------------------------------------------------------------------------------
// Chunk modes
// ---------------------------------------------------------------------------------------------

const char *whole(lua_State *, void *ud, size_t *size) {
  std::string *s = static_cast<std::string *>(ud);
  if (s->empty()) {
    *size = 0;
    return nullptr;
  }
  static std::string held;
  held.swap(*s);
  s->clear();
  *size = held.size();
  return held.data();
}

TEST_F(Calls, LoadRefusesChunkKindsTheModeExcludes) {
  struct Case {
    std::string chunk;
    const char *mode;
    const char *msg;
  } cases[] = {
      {std::string("\x1bVek", 4), "t", "attempt to load a binary chunk (mode is 't')"},
      {"return 1", "b", "attempt to load a text chunk (mode is 'b')"},
      {"return 1", "", "attempt to load a text chunk (mode is '')"},
  };
  for (Case &c : cases) {
    int top = lua_gettop(L);
    EXPECT_EQ(lua_load(L, whole, &c.chunk, "=m", c.mode), LUA_ERRSYNTAX) << c.msg;
    EXPECT_STREQ(lua_tostring(L, -1), c.msg);
    EXPECT_EQ(lua_gettop(L), top + 1);
    lua_settop(L, top);
  }
}

}  // namespace
