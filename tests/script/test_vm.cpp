// test_vm.cpp - The interpreter on hand-assembled functions: arithmetic, comparisons, loops,
// concatenation, table access through metamethods, closures, varargs and damaged code.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lobject.h"
#include "lstate.h"
#include "ltable.h"
#include "ltm.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"
#include "vasm.h"

namespace {

// A value to push as an argument.
struct V {
  enum Kind { NIL, INT, FLT, STR, TABLE } kind = NIL;
  lua_Integer i = 0;
  double f = 0;
  std::string s;
};
V make(V::Kind k) {
  V v;
  v.kind = k;
  return v;
}
V vnil() { return make(V::NIL); }
V vi(lua_Integer i) { V v = make(V::INT); v.i = i; return v; }
V vf(double f) { V v = make(V::FLT); v.f = f; return v; }
V vs(const std::string &s) { V v = make(V::STR); v.s = s; return v; }
V vt() { return make(V::TABLE); }

void push(lua_State *L, const V &v) {
  switch (v.kind) {
    case V::NIL: lua_pushnil(L); break;
    case V::INT: lua_pushinteger(L, v.i); break;
    case V::FLT: lua_pushnumber(L, v.f); break;
    case V::STR: lua_pushlstring(L, v.s.data(), v.s.size()); break;
    case V::TABLE: lua_newtable(L); break;
  }
}

struct VM : LibStateTest {

  // Pushes the function, then the arguments, and runs it.
  std::string run(const Vasm &a, const std::vector<V> &args = {}) {
    vasm_push(L, a);
    for (const V &v : args) push(L, v);
    return vasm_pcall(L, static_cast<int>(args.size()));
  }
};

// function(a, b) return a <op> b end, with the metamethod fallback the compiler would emit.
Vasm binop(OpCode op) {
  Vasm a;
  a.numparams = 2;
  a.maxstack = 3;
  a.abc(op, 2, 0, 1);
  a.abc(OP_MMBIN, 0, 1, TM_ADD + (op - OP_ADD));
  a.abc(OP_RETURN1, 2);
  return a;
}

constexpr lua_Integer kMin = LLONG_MIN;
constexpr lua_Integer kMax = LLONG_MAX;

TEST_F(VM, TwoOperandArithmeticCornerCases) {
  struct Case {
    OpCode op;
    V a, b;
    const char *want;
  } cases[] = {
      {OP_IDIV, vi(kMin), vi(-1), "int:-9223372036854775808"},
      {OP_MUL, vi(kMin), vi(-1), "int:-9223372036854775808"},
      {OP_MOD, vi(kMin), vi(-1), "int:0"},
      {OP_ADD, vi(kMax), vi(1), "int:-9223372036854775808"},
      {OP_IDIV, vi(7), vi(0), "err:vasm:1: attempt to divide by zero"},
      {OP_MOD, vi(7), vi(0), "err:vasm:1: attempt to perform 'n%0'"},
      {OP_IDIV, vf(7.0), vi(0), "flt:inf"},
      {OP_MOD, vi(7), vf(0.0), "flt:nan"},
      {OP_MOD, vi(5), vi(-3), "int:-1"},
      {OP_MOD, vi(-5), vi(3), "int:1"},
      {OP_MOD, vf(5.5), vi(-2), "flt:-0.5"},
      {OP_MOD, vf(-6.0), vi(3), "flt:-0"},
      {OP_IDIV, vi(-7), vi(2), "int:-4"},
      {OP_IDIV, vi(7), vi(-2), "int:-4"},
      {OP_IDIV, vi(6), vi(-2), "int:-3"},
      {OP_IDIV, vf(-7.5), vi(2), "flt:-4"},
      {OP_POW, vi(3), vi(2), "flt:9"},
      {OP_POW, vi(2), vf(0.5), "flt:1.4142135623730951"},
      {OP_DIV, vi(1), vi(2), "flt:0.5"},
      {OP_DIV, vi(6), vi(3), "flt:2"},
      {OP_SUB, vf(0.5), vi(1), "flt:-0.5"},
      {OP_SHL, vi(1), vi(63), "int:-9223372036854775808"},
      {OP_SHL, vi(1), vi(64), "int:0"},
      {OP_SHR, vi(1), vi(64), "int:0"},
      {OP_SHR, vi(-1), vi(1), "int:9223372036854775807"},
      {OP_SHL, vi(1), vi(-1), "int:0"},
      {OP_SHL, vi(1), vi(kMin), "int:0"},
      {OP_SHR, vi(4), vi(-1), "int:8"},
      {OP_BAND, vi(3), vf(2.0), "int:2"},
      {OP_BXOR, vi(5), vi(3), "int:6"},
      {OP_BAND, vi(1), vf(1.5), "err:vasm:1: number has no integer representation"},
      {OP_BOR, vt(), vi(1), "err:vasm:1: attempt to perform bitwise operation on a table value"},
      {OP_ADD, vt(), vi(1), "err:vasm:1: attempt to perform arithmetic on a table value"},
      {OP_ADD, vi(1), vs("10"), "err:vasm:1: attempt to perform arithmetic on a string value"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(binop(c.op), {c.a, c.b}), c.want) << luaP_opnames[c.op] << " " << c.want;
  }
}

TEST_F(VM, ImmediateAndConstantOperands) {
  // R1 = R0 + (-5); R2 = R0 >> 2 (immediate); R3 = 3 << R0; R4 = R0 // K; R5 = R0 & K.
  Vasm a;
  a.numparams = 1;
  a.maxstack = 6;
  int kdiv = a.kint(-3);
  int kband = a.kint(0xF0);
  a.abc(OP_ADDIMM, 1, 0, vasm_sc(-5));
  a.abc(OP_MMBINIMM, 0, vasm_sc(-5), TM_ADD);
  a.abc(OP_SHRIMM, 2, 0, vasm_sc(2));
  a.abc(OP_MMBINIMM, 0, vasm_sc(2), TM_SHR);
  a.abc(OP_SHLIMM, 3, 0, vasm_sc(3));
  a.abc(OP_MMBINIMM, 0, vasm_sc(3), TM_SHL, 1);
  a.abc(OP_IDIVK, 4, 0, kdiv);
  a.abc(OP_MMBINK, 0, kdiv, TM_IDIV);
  a.abc(OP_BANDK, 5, 0, kband);
  a.abc(OP_MMBINK, 0, kband, TM_BAND);
  a.abc(OP_RETURN, 1, 6, 0);
  EXPECT_EQ(run(a, {vi(100)}), "int:95 int:25 int:0 int:-34 int:96");
  EXPECT_EQ(run(a, {vf(8.0)}), "flt:3 int:2 int:768 flt:-3 int:0");
}

// A C __add that reports its operands, so the operand order of the MMBIN forms is visible.
int add_mm(lua_State *L) {
  lua_pushstring(L, (vasm_describe(L, 1) + "+" + vasm_describe(L, 2)).c_str());
  return 1;
}

TEST_F(VM, MetamethodOperandOrderFollowsTheFlip) {
  // R1 = R0 + 7 as (7, R0) when k is set, as (R0, 7) otherwise; and R2 = -R0 through __unm.
  Vasm a;
  a.numparams = 1;
  a.maxstack = 4;
  int k7 = a.kint(7);
  a.abc(OP_ADDK, 1, 0, k7);
  a.abc(OP_MMBINK, 0, k7, TM_ADD, 1);
  a.abc(OP_ADDK, 2, 0, k7);
  a.abc(OP_MMBINK, 0, k7, TM_ADD, 0);
  a.abc(OP_ADDIMM, 3, 0, vasm_sc(-2));
  a.abc(OP_MMBINIMM, 0, vasm_sc(-2), TM_ADD, 1);
  a.abc(OP_RETURN, 1, 4, 0);
  vasm_push(L, a);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, add_mm);
  lua_setfield(L, -2, "__add");
  lua_setmetatable(L, -2);
  EXPECT_EQ(vasm_pcall(L, 1), "str:int:7+table str:table+int:7 str:int:-2+table");
}

// function(a, b) return a <cmp> b end for a comparison opcode.
Vasm cmpop(OpCode op, int b = 1, int c = 0) {
  Vasm a;
  a.numparams = 2;
  a.maxstack = 3;
  a.abc(op, 0, b, c, 1);
  int j = a.jmp(0);
  a.abc(OP_LOADFALSE, 2);
  a.abc(OP_RETURN1, 2);
  a.patch(j, a.abc(OP_LOADTRUE, 2));
  a.abc(OP_RETURN1, 2);
  return a;
}

TEST_F(VM, OrderAndEqualityOfMixedNumbersAndStrings) {
  const double two53 = 9007199254740992.0;
  struct Case {
    OpCode op;
    V a, b;
    const char *want;
  } cases[] = {
      {OP_LT, vf(two53), vi(9007199254740993), "true"},
      {OP_LT, vi(9007199254740993), vf(two53), "false"},
      {OP_LE, vi(9007199254740993), vf(two53), "false"},
      {OP_LE, vf(two53), vi(9007199254740992), "true"},
      {OP_EQ, vf(two53), vi(9007199254740993), "false"},
      {OP_EQ, vf(two53), vi(9007199254740992), "true"},
      {OP_LT, vi(kMax), vf(9223372036854775808.0), "true"},
      {OP_LE, vf(9223372036854775808.0), vi(kMax), "false"},
      {OP_LT, vi(kMin), vf(-9223372036854775808.0), "false"},
      {OP_LE, vi(kMin), vf(-9223372036854775808.0), "true"},
      {OP_LT, vi(kMin), vf(-1e300), "false"},
      {OP_LT, vi(1), vf(0.0 / 0.0), "false"},
      {OP_LE, vf(0.0 / 0.0), vi(1), "false"},
      {OP_EQ, vf(0.0 / 0.0), vf(0.0 / 0.0), "false"},
      {OP_EQ, vf(1.5), vi(1), "false"},
      {OP_LT, vs(std::string("a\0b", 3)), vs(std::string("a\0c", 3)), "true"},
      {OP_LT, vs("a"), vs(std::string("a\0", 2)), "true"},
      {OP_LE, vs(std::string("a\0", 2)), vs("a"), "false"},
      {OP_EQ, vs(std::string("a\0b", 3)), vs(std::string("a\0c", 3)), "false"},
      {OP_LE, vs("abc"), vs("abc"), "true"},
      {OP_LT, vi(1), vs("2"), "err:vasm:1: attempt to compare number with string"},
      {OP_LE, vt(), vt(), "err:vasm:1: attempt to compare two table values"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(cmpop(c.op), {c.a, c.b}), c.want) << luaP_opnames[c.op] << " " << c.want;
  }
}

TEST_F(VM, ComparisonsWithImmediatesAndConstants) {
  struct Case {
    OpCode op;
    int sb;
    int isfloat;
    V a;
    const char *want;
  } cases[] = {
      {OP_LTIMM, 5, 0, vi(4), "true"},  {OP_LTIMM, 5, 0, vf(5.0), "false"},
      {OP_LEIMM, 5, 0, vf(5.0), "true"}, {OP_GTIMM, -3, 0, vi(-2), "true"},
      {OP_GEIMM, -3, 0, vf(-3.5), "false"}, {OP_EQIMM, 2, 0, vf(2.0), "true"},
      {OP_EQIMM, 2, 0, vs("2"), "false"},
      {OP_GTIMM, 1, 1, vs("x"), "err:vasm:1: attempt to compare number with string"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(cmpop(c.op, vasm_sc(c.sb), c.isfloat), {c.a, vnil()}), c.want) << luaP_opnames[c.op];
  }
  Vasm eqk = cmpop(OP_EQK, 0);
  eqk.kflt(3.0);
  EXPECT_EQ(run(eqk, {vi(3), vnil()}), "true");
  EXPECT_EQ(run(eqk, {vs("3"), vnil()}), "false");
}

// A C __lt that returns its first upvalue.
int lt_mm(lua_State *L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

TEST_F(VM, OrderMetamethodResultIsTruthiness) {
  struct Case {
    V result;
    const char *want;
  } cases[] = {{vi(0), "true"}, {vnil(), "false"}, {vs(""), "true"}};
  for (const Case &c : cases) {
    vasm_push(L, cmpop(OP_LT));
    lua_newtable(L);
    lua_newtable(L);
    push(L, c.result);
    lua_pushcclosure(L, lt_mm, 1);
    lua_setfield(L, -2, "__lt");
    lua_setmetatable(L, -2);
    lua_pushinteger(L, 1);
    EXPECT_EQ(vasm_pcall(L, 2), c.want);
  }
}

// function(init, limit, step): runs a numeric for loop counting iterations; returns the count,
// the first and the last control value.
Vasm forloop() {
  Vasm a;
  a.numparams = 3;
  a.maxstack = 9;
  a.abc(OP_MOVE, 6, 0);
  a.abc(OP_MOVE, 7, 1);
  a.abc(OP_MOVE, 8, 2);
  a.asbx(OP_LOADINT, 3, 0);
  a.abc(OP_LOADNIL, 4, 1);
  a.abx(OP_FORPREP, 6, 6);  // skips past the FORLOOP
  a.abc(OP_TEST, 4, 0, 0, 1);  // first control value seen yet?
  a.jmp(1);
  a.abc(OP_MOVE, 4, 8);
  a.abc(OP_ADDIMM, 3, 3, vasm_sc(1));
  a.abc(OP_MMBINIMM, 3, vasm_sc(1), TM_ADD);
  a.abc(OP_MOVE, 5, 8);
  a.abx(OP_FORLOOP, 6, 7);  // back to the TEST
  a.abc(OP_RETURN, 3, 4, 0);
  return a;
}

TEST_F(VM, NumericForLoopEdges) {
  struct Case {
    V init, limit, step;
    const char *want;
  } cases[] = {
      {vi(1), vf(3.5), vi(1), "int:3 int:1 int:3"},
      {vi(3), vi(1), vi(1), "int:0 nil nil"},
      {vi(3), vi(1), vi(-1), "int:3 int:3 int:1"},
      {vi(3), vf(0.5), vi(-1), "int:3 int:3 int:1"},
      {vi(kMax - 1), vi(kMax), vi(1), "int:2 int:9223372036854775806 int:9223372036854775807"},
      {vi(kMin + 1), vi(kMin), vi(-1), "int:2 int:-9223372036854775807 int:-9223372036854775808"},
      {vi(kMin), vi(kMax), vi(kMax), "int:3 int:-9223372036854775808 int:9223372036854775806"},
      {vi(1), vf(1.0 / 0.0), vi(4611686018427387904), "int:2 int:1 int:4611686018427387905"},
      {vi(1), vf(-1.0 / 0.0), vi(1), "int:0 nil nil"},
      {vi(1), vf(0.0 / 0.0), vi(1), "int:0 nil nil"},
      {vi(1), vf(1e300), vi(-1), "int:0 nil nil"},
      {vi(1), vs("3"), vi(1), "int:3 int:1 int:3"},
      {vf(1.0), vi(2), vf(0.5), "int:3 flt:1 flt:2"},
      {vs("1"), vi(2), vi(1), "int:2 flt:1 flt:2"},
      {vf(0.1), vf(0.3), vf(0.1), "int:2 flt:0.10000000000000001 flt:0.20000000000000001"},
      {vi(1), vi(3), vi(0), "err:vasm:1: 'for' step is zero"},
      {vf(1), vi(3), vf(0), "err:vasm:1: 'for' step is zero"},
      {vi(1), vt(), vi(1), "err:vasm:1: bad 'for' limit (number expected, got table)"},
      {vi(1), vi(2), vs("x"), "err:vasm:1: bad 'for' step (number expected, got string)"},
      {vt(), vi(2), vi(1), "err:vasm:1: bad 'for' initial value (number expected, got table)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(forloop(), {c.init, c.limit, c.step}), c.want) << c.want;
  }
}

// function(...) return R0 .. R1 .. ... (n parameters joined by OP_CONCAT).
Vasm concat(int n) {
  Vasm a;
  a.numparams = n;
  a.maxstack = n + 1;
  a.abc(OP_CONCAT, 0, n);
  a.abc(OP_RETURN1, 0);
  return a;
}

TEST_F(VM, ConcatenationJoinsNumbersAndStrings) {
  EXPECT_EQ(run(concat(4), {vs("a"), vi(1), vs("b"), vf(2.0)}), "str:a1b2.0");
  EXPECT_EQ(run(concat(2), {vf(1.5), vs("")}), "str:1.5");
  EXPECT_EQ(run(concat(2), {vs(""), vi(7)}), "str:7");
  EXPECT_EQ(run(concat(3), {vs(std::string("x\0", 2)), vs(""), vs("y")}), "str:x\\0y");
  EXPECT_EQ(run(concat(3), {vs("a"), vt(), vs("b")}),
            "err:vasm:1: attempt to concatenate a table value");
  EXPECT_EQ(run(concat(2), {vnil(), vs("b")}), "err:vasm:1: attempt to concatenate a nil value");
}

// A result of up to forty bytes is a new object kept out of the string table, which still
// equals the interned string with its bytes and is filed under it as a table key; a longer
// one is an ordinary long string.
TEST_F(VM, ConcatenationResultUpToFortyBytesEqualsItsInternedTwin) {
  for (int len : {40, 41}) {
    vasm_push(L, concat(2));
    push(L, vs(std::string(20, 'a')));
    push(L, vs(std::string(len - 20, 'b')));
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
    const TValue *o = s2v(L->top.p - 1);
    ASSERT_TRUE(ttislngstring(o)) << len;
    EXPECT_EQ(vslen(o), static_cast<size_t>(len));
    std::string text = std::string(20, 'a') + std::string(len - 20, 'b');
    lua_pushstring(L, text.c_str());
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << len;
    if (len == 40) {
      EXPECT_NE(tsvalue(s2v(L->top.p - 1)), tsvalue(s2v(L->top.p - 2)));  // not interned
      // Stored under the new object, found under the interned string: one key.
      lua_newtable(L);
      lua_pushvalue(L, -3);
      lua_pushinteger(L, 7);
      lua_rawset(L, -3);
      lua_pushvalue(L, -2);
      EXPECT_EQ(lua_rawget(L, -2), LUA_TNUMBER);
      EXPECT_EQ(lua_tointeger(L, -1), 7);
      lua_pop(L, 2);
    }
    lua_pop(L, 2);
  }
}

TEST_F(VM, ConcatenationMetamethodSeesTheRightPair) {
  // "a" .. t .. "b" with __concat on t: the pair (t, "b") is joined first.
  vasm_push(L, concat(3));
  lua_pushstring(L, "a");
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_pushstring(L, ("[" + vasm_describe(L, 1) + "|" + vasm_describe(L, 2) + "]").c_str());
    return 1;
  });
  lua_setfield(L, -2, "__concat");
  lua_setmetatable(L, -2);
  lua_pushstring(L, "b");
  EXPECT_EQ(vasm_pcall(L, 3), "str:a[table|str:b]");
}

// function(t) return t.x end
Vasm getfield() {
  Vasm a;
  a.numparams = 1;
  a.maxstack = 2;
  a.abc(OP_GETFIELD, 1, 0, a.kstr("x"));
  a.abc(OP_RETURN1, 1);
  return a;
}

// function(t, v) t.x = v end
Vasm setfield() {
  Vasm a;
  a.numparams = 2;
  a.maxstack = 2;
  a.abc(OP_SETFIELD, 0, a.kstr("x"), 1);
  a.abc(OP_RETURN0, 0);
  return a;
}

// Pushes a chain of n tables, each the __index (and __newindex) of the previous one's
// metatable; the last holds x = "found". Leaves the first on the stack.
void pushchain(lua_State *L, int n) {
  lua_newtable(L);  // the last one
  lua_pushstring(L, "found");
  lua_setfield(L, -2, "x");
  for (int i = 0; i < n; i++) {
    lua_newtable(L);  // t
    lua_newtable(L);  // mt
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
  }
}

TEST_F(VM, IndexChainsStopAtTwoThousandSteps) {
  vasm_push(L, getfield());
  pushchain(L, 2000);
  EXPECT_EQ(vasm_pcall(L, 1), "str:found");
  vasm_push(L, getfield());
  pushchain(L, 2001);
  EXPECT_EQ(vasm_pcall(L, 1), "err:vasm:1: '__index' chain too long; possible loop");
  vasm_push(L, setfield());
  pushchain(L, 2001);
  lua_pushinteger(L, 1);
  EXPECT_EQ(vasm_pcall(L, 2), "err:vasm:1: '__newindex' chain too long; possible loop");

  // A table that is its own metatable and __index.
  vasm_push(L, getfield());
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, -1);
  lua_setmetatable(L, -2);
  EXPECT_EQ(vasm_pcall(L, 1), "err:vasm:1: '__index' chain too long; possible loop");
}

TEST_F(VM, NewindexChainStoresIntoTheLastTable) {
  vasm_push(L, setfield());
  pushchain(L, 3);
  lua_pushvalue(L, -1);
  lua_insert(L, -3);  // keep the head below the call
  lua_pushinteger(L, 42);
  EXPECT_EQ(vasm_pcall(L, 2), "");
  // The head never gets x: the store travels down to the table that holds it.
  lua_pushstring(L, "x");
  EXPECT_EQ(lua_rawget(L, -2), LUA_TNIL);
  lua_pop(L, 1);
  vasm_push(L, getfield());
  lua_pushvalue(L, -2);
  EXPECT_EQ(vasm_pcall(L, 1), "int:42");
}

TEST_F(VM, IndexFunctionsAndErrorsNameTheValue) {
  // __index as a function receives (t, key); a missing key on a plain table is nil.
  vasm_push(L, getfield());
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_pushstring(L, (vasm_describe(L, 1) + "," + vasm_describe(L, 2)).c_str());
    return 1;
  });
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  EXPECT_EQ(vasm_pcall(L, 1), "str:table,str:x");
  EXPECT_EQ(run(getfield(), {vt()}), "nil");

  // Indexing a local that holds nil names it.
  Vasm a = getfield();
  a.locals.push_back({"t", 0, 2});
  EXPECT_EQ(run(a, {vnil()}), "err:vasm:1: attempt to index a nil value (local 't')");
  EXPECT_EQ(run(setfield(), {vi(3), vi(1)}), "err:vasm:1: attempt to index a number value");
}

TEST_F(VM, TableReadsAndWritesByKeyKind) {
  // t[k] = v; return t[k], t[1.0], t[3] (OP_GETINDEX), #t
  Vasm a;
  a.numparams = 3;
  a.maxstack = 8;
  a.asbx(OP_LOADFLT, 7, 1);
  a.abc(OP_SETTABLE, 0, 1, 2);
  a.abc(OP_GETTABLE, 3, 0, 1);
  a.abc(OP_GETTABLE, 4, 0, 7);
  a.abc(OP_GETINDEX, 5, 0, 3);
  a.abc(OP_LEN, 6, 0);
  a.abc(OP_RETURN, 3, 5, 0);
  struct Case {
    V key, val;
    const char *want;
  } cases[] = {
      {vi(1), vs("one"), "str:one str:one nil int:1"},
      {vf(1.0), vs("one"), "str:one str:one nil int:1"},
      {vf(3.0), vi(9), "int:9 nil int:9 int:0"},
      {vs("k"), vt(), "table nil nil int:0"},
      {vf(9007199254740992.0), vi(1), "int:1 nil nil int:0"},
      {vnil(), vi(1), "err:vasm:1: table index is nil"},
      {vf(0.0 / 0.0), vi(1), "err:vasm:1: table index is NaN"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(a, {vt(), c.key, c.val}), c.want) << c.want;
  }
}


TEST_F(VM, TableConstructorSizesAndSetlistOffsets) {
  // t = {} with 3 array slots; t[2048 + 4 + i] = R[i] for i = 1..2 (k with an extra argument
  // of 2); t[1..3] = 10, 20, 30; return t[2053], t[2054], t[3]
  Vasm a;
  a.maxstack = 6;
  a.vabc(OP_NEWTABLE, 0, 0, 3);
  a.ax(OP_EXTRAARG, 0);
  a.asbx(OP_LOADINT, 1, 7);
  a.asbx(OP_LOADINT, 2, 8);
  a.vabc(OP_SETLIST, 0, 2, 4, 1);
  a.ax(OP_EXTRAARG, 2);
  a.asbx(OP_LOADINT, 1, 10);
  a.asbx(OP_LOADINT, 2, 20);
  a.asbx(OP_LOADINT, 3, 30);
  a.vabc(OP_SETLIST, 0, 3, 0);
  a.abx(OP_LOADK, 4, a.kint(2053));
  a.abx(OP_LOADK, 5, a.kint(2054));
  a.abc(OP_GETTABLE, 1, 0, 4);
  a.abc(OP_GETTABLE, 2, 0, 5);
  a.abc(OP_GETINDEX, 3, 0, 3);
  a.abc(OP_RETURN, 1, 4, 0);
  EXPECT_EQ(run(a), "int:7 int:8 int:30");

  // Sizes from vB and vC: 2^(vB-1) hash nodes, vC array slots.
  Vasm b;
  b.maxstack = 2;
  b.vabc(OP_NEWTABLE, 0, 3, 5);
  b.ax(OP_EXTRAARG, 0);
  b.vabc(OP_NEWTABLE, 1, 0, 0);
  b.ax(OP_EXTRAARG, 0);
  b.abc(OP_RETURN, 0, 3, 0);
  vasm_push(L, b);
  ASSERT_EQ(lua_pcall(L, 0, 2, 0), LUA_OK);
  Table *t = hvalue(s2v(L->top.p - 2));
  EXPECT_EQ(t->asize, 5u);
  EXPECT_EQ(sizenode(t), 4);
  Table *e = hvalue(s2v(L->top.p - 1));
  EXPECT_EQ(e->asize, 0u);
  EXPECT_TRUE(isdummy(e));
  lua_pop(L, 2);
}

TEST_F(VM, SetlistUpToTheTopAfterAnOpenCall) {
  // t = {f()} where f returns three values.
  Vasm a;
  a.numparams = 1;
  a.maxstack = 4;
  a.vabc(OP_NEWTABLE, 1, 0, 0);
  a.ax(OP_EXTRAARG, 0);
  a.abc(OP_MOVE, 2, 0);
  a.abc(OP_CALL, 2, 1, 0);
  a.vabc(OP_SETLIST, 1, 0, 0);
  a.abc(OP_LEN, 2, 1);
  a.abc(OP_GETINDEX, 3, 1, 3);
  a.abc(OP_RETURN, 2, 3, 0);
  vasm_push(L, a);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushstring(L, "three");
    return 3;
  });
  EXPECT_EQ(vasm_pcall(L, 1), "int:3 str:three");
}

TEST_F(VM, ClosuresShareAnOpenUpvalueUntilItCloses) {
  // local x = 1; local function get() return x end; local function set(v) x = v end
  // set(5); close x's scope; set(7); return get(), x (the register keeps 5)
  Vasm get;
  get.ups.push_back({true, 0, "x"});
  get.abc(OP_GETUPVAL, 0, 0);
  get.abc(OP_RETURN1, 0);
  get.maxstack = 1;
  Vasm set;
  set.numparams = 1;
  set.maxstack = 1;
  set.ups.push_back({true, 0, "x"});
  set.abc(OP_SETUPVAL, 0, 0);
  set.abc(OP_RETURN0, 0);

  Vasm a;
  a.maxstack = 8;
  a.asbx(OP_LOADINT, 0, 1);
  a.abx(OP_CLOSURE, 1, a.proto(get));
  a.abx(OP_CLOSURE, 2, a.proto(set));
  a.abc(OP_MOVE, 3, 2);
  a.asbx(OP_LOADINT, 4, 5);
  a.abc(OP_CALL, 3, 2, 1);
  a.abc(OP_MOVE, 5, 0);  // the register sees the write while the upvalue is open
  a.abc(OP_CLOSE, 0);
  a.abc(OP_MOVE, 3, 2);
  a.asbx(OP_LOADINT, 4, 7);
  a.abc(OP_CALL, 3, 2, 1);
  a.abc(OP_MOVE, 3, 1);
  a.abc(OP_CALL, 3, 1, 2);
  a.abc(OP_MOVE, 4, 0);
  a.abc(OP_RETURN, 3, 4, 0);
  EXPECT_EQ(run(a), "int:7 int:5 int:5");
}

TEST_F(VM, HiddenVarargsAreCopiedCountedAndIndexed) {
  // function(a, ...) return select('#', ...) via GETVARG "n", the second extra, then all extras
  Vasm a;
  a.numparams = 1;
  a.flag = PF_VAHID;
  a.maxstack = 6;
  a.abc(OP_VARARGPREP, 0);
  a.abx(OP_LOADK, 2, a.kstr("n"));
  a.abc(OP_GETVARG, 3, 1, 2);
  a.asbx(OP_LOADINT, 2, 2);
  a.abc(OP_GETVARG, 4, 1, 2);
  a.abc(OP_MOVE, 5, 0);
  a.abc(OP_VARARG, 6, 0, 0);
  a.abc(OP_RETURN, 3, 0, 2);  // all values up to the top; hidden varargs with 1 fixed parameter
  a.maxstack = 7;
  EXPECT_EQ(run(a, {vs("fixed"), vi(10), vi(20), vi(30)}), "int:3 int:20 str:fixed int:10 int:20 int:30");
  EXPECT_EQ(run(a, {vs("fixed")}), "int:0 nil str:fixed");
  EXPECT_EQ(run(a, {}), "int:0 nil nil");
}

TEST_F(VM, VarargTableNeedsAProperCount) {
  // function(...t) t.n = R1; return ... end, with the extras taken from the table
  Vasm a;
  a.numparams = 1;
  a.flag = PF_VATAB;
  a.maxstack = 4;
  a.abc(OP_VARARGPREP, 0);
  a.abc(OP_SETFIELD, 1, a.kstr("n"), 0);
  a.abc(OP_VARARG, 2, 1, 0, 1);
  a.abc(OP_RETURN, 2, 0, 0);
  EXPECT_EQ(run(a, {vi(2), vs("a"), vs("b"), vs("c")}), "str:a str:b");
  EXPECT_EQ(run(a, {vi(4), vs("a")}), "str:a nil nil nil");
  EXPECT_EQ(run(a, {vs("x"), vs("a")}), "err:vasm:1: vararg table has no proper 'n'");
  EXPECT_EQ(run(a, {vi(-1)}), "err:vasm:1: vararg table has no proper 'n'");
}

TEST_F(VM, GenericForCallsTheIteratorUntilNil) {
  // for k, v in iter, state, 0, nil do acc = acc .. k .. v end, iter counting to 3
  Vasm a;
  a.numparams = 1;
  a.maxstack = 10;
  a.abx(OP_LOADK, 1, a.kstr(""));  // acc
  a.abc(OP_MOVE, 2, 0);            // iterator
  a.abx(OP_LOADK, 3, a.kstr("s"));  // state
  a.asbx(OP_LOADINT, 4, 0);        // control
  a.abc(OP_LOADNIL, 5, 0);         // closing value
  int prep = a.abx(OP_TFORPREP, 2, 0);
  int body = a.abc(OP_MOVE, 7, 1);
  a.abc(OP_MOVE, 8, 5);
  a.abc(OP_MOVE, 9, 6);
  a.abc(OP_CONCAT, 7, 3);
  a.abc(OP_MOVE, 1, 7);
  int call = a.abc(OP_TFORCALL, 2, 0, 2);
  int loop = a.abx(OP_TFORLOOP, 2, 0);
  SETARG_Bx(a.code[prep], call - (prep + 1));
  SETARG_Bx(a.code[loop], loop + 1 - body);
  a.abc(OP_RETURN1, 1);
  vasm_push(L, a);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_Integer i = lua_tointeger(L, 2) + 1;
    if (i > 3) return 0;
    lua_pushinteger(L, i);
    lua_pushstring(L, (vasm_describe(L, 1) + ";").c_str());
    return 2;
  });
  EXPECT_EQ(vasm_pcall(L, 1), "str:1str:s;2str:s;3str:s;");
}

TEST_F(VM, TestsSetsAndSkips) {
  // return (a or "d"), (not a), LOADFALSESKIP result, LOADKX constant
  Vasm a;
  a.numparams = 1;
  a.maxstack = 5;
  int kd = a.kstr("d");
  a.abc(OP_TESTSET, 1, 0, 0, 1);
  int j = a.jmp(0);
  a.abx(OP_LOADK, 1, kd);
  a.patch(j, a.abc(OP_NOT, 2, 0));
  a.abc(OP_LOADFALSESKIP, 3);
  a.abc(OP_LOADTRUE, 3);
  a.abx(OP_LOADKX, 4, 0);
  a.ax(OP_EXTRAARG, a.kstr("far"));
  a.abc(OP_RETURN, 1, 5, 0);
  EXPECT_EQ(run(a, {vi(0)}), "int:0 false false str:far");
  EXPECT_EQ(run(a, {vnil()}), "str:d true false str:far");
}

TEST_F(VM, DefiningAGlobalTwiceIsRefused) {
  Vasm a;
  a.numparams = 1;
  a.maxstack = 1;
  int k = a.kstr("score");
  a.abx(OP_ERRNNIL, 0, k + 1);
  a.abx(OP_ERRNNIL, 0, 0);
  a.abc(OP_RETURN0, 0);
  EXPECT_EQ(run(a, {vnil()}), "");
  EXPECT_EQ(run(a, {vi(1)}), "err:vasm:1: global 'score' already defined");
}

TEST_F(VM, UnknownOpcodesAreRefused) {
  for (int op : {85, 100, 127}) {
    Vasm a;
    a.maxstack = 1;
    a.emit(static_cast<Instruction>(op));
    a.abc(OP_RETURN0, 0);
    std::string got = run(a);
    EXPECT_EQ(got.rfind("err:vasm:1: ", 0), 0u) << op << " " << got;
  }
}

TEST_F(VM, UnknownOpcodesAreRefusedWhateverTheFirstOperand) {
  // The dispatch reads the instruction's whole low byte, whose top bit is operand A's lowest:
  // an unknown opcode reached from another instruction, with A odd or even, is refused and
  // named by its own number.
  for (int op : {85, 100, 127}) {
    for (int ra : {0, 1, 255}) {
      Vasm a;
      a.maxstack = 1;
      a.abc(OP_LOADNIL, 0, 0);
      a.emit(static_cast<Instruction>(op) | (static_cast<Instruction>(ra) << POS_A));
      a.abc(OP_RETURN0, 0);
      EXPECT_EQ(run(a), "err:vasm:1: invalid instruction (opcode " + std::to_string(op) + ") in a damaged chunk")
          << op << " A=" << ra;
    }
  }
}

TEST_F(VM, IntegerDivisionAndModuloByConstantsAndRegisters) {
  // R2 = R0 <op> divisor, the divisor a constant (K forms) or the register R1, with the
  // operation on line 2 and its MMBIN on line 3: a division by zero must name line 2.
  // Expected values by floor division: q = floor(a / b), r = a - b * q; the minimum integer
  // divided by -1 wraps to itself, and min = -(7 * 1317624576693539401) - 1.
  struct Case {
    OpCode op;  // OP_IDIVK / OP_MODK, or OP_IDIV / OP_MOD with the divisor in R1
    V a, b;
    const char *want;
  } cases[] = {
      {OP_IDIVK, vi(7), vi(0), "err:vasm:2: attempt to divide by zero"},
      {OP_MODK, vi(7), vi(0), "err:vasm:2: attempt to perform 'n%0'"},
      {OP_IDIV, vi(7), vi(0), "err:vasm:2: attempt to divide by zero"},
      {OP_MOD, vi(7), vi(0), "err:vasm:2: attempt to perform 'n%0'"},
      {OP_IDIVK, vi(kMin), vi(-1), "int:-9223372036854775808"},
      {OP_MODK, vi(kMin), vi(-1), "int:0"},
      {OP_IDIVK, vi(7), vi(-1), "int:-7"},
      {OP_MODK, vi(7), vi(-1), "int:0"},
      {OP_IDIVK, vi(-7), vi(2), "int:-4"},
      {OP_MODK, vi(-7), vi(3), "int:2"},
      {OP_MODK, vi(7), vi(-3), "int:-2"},
      {OP_MOD, vi(-6), vi(3), "int:0"},
      {OP_IDIVK, vi(kMin), vi(7), "int:-1317624576693539402"},
      {OP_MODK, vi(kMin), vi(7), "int:6"},
      {OP_IDIV, vi(kMax), vi(kMin), "int:-1"},
      {OP_MOD, vi(kMax), vi(kMin), "int:-1"},
      {OP_IDIVK, vf(7.0), vi(0), "flt:inf"},
      {OP_MODK, vi(7), vf(0.0), "flt:nan"},
      {OP_MODK, vi(-7), vf(2.0), "flt:1"},
      {OP_IDIV, vi(-7), vf(2.0), "flt:-4"},
  };
  for (const Case &c : cases) {
    bool konst = c.op == OP_IDIVK || c.op == OP_MODK;
    Vasm a;
    a.numparams = 2;
    a.maxstack = 3;
    int kb = c.b.kind == V::INT ? a.kint(c.b.i) : a.kflt(c.b.f);
    TMS tm = (c.op == OP_IDIVK || c.op == OP_IDIV) ? TM_IDIV : TM_MOD;
    a.line = 2;
    a.abc(c.op, 2, 0, konst ? kb : 1);
    a.line = 3;
    if (konst) a.abc(OP_MMBINK, 0, kb, tm);
    else a.abc(OP_MMBIN, 0, 1, tm);
    a.line = 4;
    a.abc(OP_RETURN1, 2);
    EXPECT_EQ(run(a, {c.a, c.b}), c.want) << luaP_opnames[c.op] << " " << c.want;
  }
}

TEST_F(VM, EqualityOfFloatsInRegistersAndConstants) {
  // IEEE equality: zeros of either sign are equal, NaN equals nothing, and a float equals an
  // integer only when it is exactly that integer.
  const double nan = 0.0 / 0.0, inf = 1.0 / 0.0;
  struct Case {
    V a, b;
    const char *want;
  } cases[] = {
      {vf(-0.0), vf(0.0), "true"},  {vf(0.0), vi(0), "true"},      {vf(-0.0), vi(0), "true"},
      {vf(nan), vf(nan), "false"},  {vf(nan), vf(1.0), "false"},   {vf(1.5), vf(1.5), "true"},
      {vf(0.1 + 0.2), vf(0.3), "false"}, {vf(inf), vf(inf), "true"}, {vf(inf), vf(-inf), "false"},
      {vf(3.0), vi(3), "true"},     {vi(3), vf(3.5), "false"},     {vf(2.0), vs("2"), "false"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(cmpop(OP_EQ), {c.a, c.b}), c.want) << (&c - cases) << " " << c.want;
    if (c.b.kind == V::FLT && !std::isnan(c.b.f)) {
      Vasm eqk = cmpop(OP_EQK, 0);
      eqk.kflt(c.b.f);
      EXPECT_EQ(run(eqk, {c.a, vnil()}), c.want) << "EQK " << c.want;
    }
  }
}

TEST_F(VM, LengthOfTablesStringsAndMetatables) {
  // function(a) return #a end over plain tables (array and hash borders), short and long
  // strings, and a table whose metatable has or lacks __len.
  Vasm a;
  a.numparams = 1;
  a.maxstack = 2;
  a.abc(OP_LEN, 1, 0);
  a.abc(OP_RETURN1, 1);
  // Four tables: {1, 2, 3}; {n = 1}; {1, 2} with an empty metatable; {1} whose __len says 42.
  const char *want[] = {"int:3", "int:0", "int:2", "int:42"};
  for (int t = 0; t < 4; t++) {
    vasm_push(L, a);
    lua_createtable(L, 0, 0);
    int n = t == 0 ? 3 : t == 2 ? 2 : t == 3 ? 1 : 0;
    for (int j = 1; j <= n; j++) {
      lua_pushinteger(L, j);
      lua_rawseti(L, -2, j);
    }
    if (t == 1) {
      lua_pushinteger(L, 1);
      lua_setfield(L, -2, "n");
    }
    if (t >= 2) {
      lua_createtable(L, 0, 1);
      if (t == 3) {
        lua_pushcfunction(L, [](lua_State *S) { lua_pushinteger(S, 42); return 1; });
        lua_setfield(L, -2, "__len");
      }
      lua_setmetatable(L, -2);
    }
    EXPECT_EQ(vasm_pcall(L, 1), want[t]) << t;
  }
  EXPECT_EQ(run(a, {vs("")}), "int:0");
  EXPECT_EQ(run(a, {vs(std::string(100, 'x'))}), "int:100");
}

TEST_F(VM, RawEqualityAndLengthOfValues) {
  lua_pushstring(L, "abc");
  lua_pushexternalstring(L, "abc", 3, nullptr, nullptr);  // a long string with short contents
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pushinteger(L, 3);
  lua_pushnumber(L, 3.0);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pushcfunction(L, add_mm);
  lua_pushcfunction(L, add_mm);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pushinteger(L, 1);
  lua_pushcclosure(L, add_mm, 1);
  EXPECT_FALSE(lua_rawequal(L, -1, -2));  // light function and closure
  lua_settop(L, 0);

  Vasm a;
  a.numparams = 1;
  a.maxstack = 2;
  a.abc(OP_LEN, 1, 0);
  a.abc(OP_RETURN1, 1);
  EXPECT_EQ(run(a, {vs(std::string("a\0b", 3))}), "int:3");
  EXPECT_EQ(run(a, {vi(1)}), "err:vasm:1: attempt to get length of a number value");
}

}  // namespace

namespace {

// A native store under an external string whose contents are short: the table holds the key
// as its interned twin, so a remembered class look-up of that name must be forgotten just as
// for a store under the interned string itself.
TEST_F(VM, ExternalStringStoresForgetRememberedClassLookUps) {
  luaL_openlibs(L);
  const char *setup =
      "Base = {} Base.__index = Base\n"
      "function Base.speak() return 'base' end\n"
      "Child = setmetatable({}, Base) Child.__index = Child\n"
      "obj = setmetatable({}, Child)\n"
      "function ask() return obj.speak() end\n";
  struct Case {
    const char *table;  // where the store goes
    const char *want;   // what obj.speak() answers afterwards
  };
  // Base: an existing key overwritten in place. Child: a new key that now shadows Base's.
  const Case cases[] = {{"Base", "base2"}, {"Child", "base2"}};
  for (const Case &c : cases) {
    ASSERT_EQ(luaL_loadstring(L, setup), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
    for (int i = 0; i < 3; i++) {  // fill the class cache
      lua_getglobal(L, "ask");
      ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
      EXPECT_STREQ(lua_tostring(L, -1), "base");
      lua_pop(L, 1);
    }
    lua_getglobal(L, c.table);
    lua_pushexternalstring(L, "speak", 5, nullptr, nullptr);
    lua_pushcfunction(L, [](lua_State *S) {
      lua_pushstring(S, "base2");
      return 1;
    });
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_getglobal(L, "ask");
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), c.want) << c.table;
    lua_pop(L, 1);
  }
}

}  // namespace
