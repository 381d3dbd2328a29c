// test_compiler.cpp - What the compiler emits: instruction selection, folding, constants, table
// constructors, line information, vararg kinds, closing, jumps, limits and syntax errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "ldebug.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// A program's state with every library open.
struct Compiler : LibStateTest {
  // The base class's SetUp has to run first, because it provides L. A fatal assertion only leaves
  // the function it stands in, so a failure in the base would let this one carry on; the
  // HasFatalFailure check stops it before L is used.
  void SetUp() override {
    LibStateTest::SetUp();
    if (HasFatalFailure()) return;
    luaL_openlibs(L);
  }

  // Compiles src as chunk "=script" and returns its main prototype (the closure stays on the
  // stack); nullptr, with a test failure, when it does not compile.
  const Proto *compile(const std::string &src) {
    // A prototype returned here lives only as long as its closure stays on the stack. The next
    // compile or run starts with this same reset, so a test must finish reading one prototype
    // before it asks for another.
    lua_settop(L, 0); // one chunk at a time: the previous prototype may go
    // The "=" in the chunk name makes messages show it as plain "script", which is why the
    // expected errors begin with "script:1:". Mode "t" accepts source text only.
    if (luaL_loadbufferx(L, src.data(), src.size(), "=script", "t") != LUA_OK) {
      // This records a failure without ending the test, so callers check for nullptr themselves
      // before they read the prototype.
      ADD_FAILURE() << "compiling: " << src << "\n" << lua_tostring(L, -1);
      return nullptr;
    }
    return getproto(s2v(L->top.p - 1));
  }

  // The body of `function(x, y, t) <src> end`.
  const Proto *fn(const std::string &src) {
    // The wrapper fixes the register layout that many expectations rely on: x, y and t are
    // parameters in registers 0, 1 and 2, so the first local of src gets register 3. The main
    // chunk contains one function, whose prototype is p[0]; the main closure on the stack keeps it
    // alive.
    const Proto *p = compile("return function(x, y, t) " + src + " end");
    return p ? p->p[0] : nullptr;
  }

  // The message of a chunk that must not compile (with its status in *status).
  std::string error(const std::string &src, int *status = nullptr) {
    // Unlike compile and run, this does not clear the stack first. It pops only its own message,
    // so a closure left by compile stays where it was.
    int st = luaL_loadbufferx(L, src.data(), src.size(), "=script", "t");
    if (status) *status = st;
    if (st == LUA_OK) {
      ADD_FAILURE() << "compiled but should not: " << src;
      return "";
    }
    // The text is copied before the pop, since the Lua string may be collected once nothing on the
    // stack refers to it.
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }

  // Runs a chunk and returns its first result as text (or the error message).
  std::string run(const std::string &src) {
    // Clearing the stack also releases the closure that compile left there, so prototypes obtained
    // earlier must not be read after a run.
    lua_settop(L, 0);
    // A chunk that does not compile gives its bare message, while one that fails when running gets
    // an "error: " prefix. The tests tell the two apart by that prefix.
    if (luaL_loadbufferx(L, src.data(), src.size(), "=script", "t") != LUA_OK) return lua_tostring(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) return std::string("error: ") + lua_tostring(L, -1);
    // luaL_tolstring converts as tostring does, so floats keep their mark: 3 ^ 2 gives "9.0" and
    // not "9". It pushes the text above the original value, which is why two values are popped
    // below.
    const char *s = luaL_tolstring(L, -1, nullptr);
    std::string r = s ? s : "?";
    lua_pop(L, 2);
    return r;
  }
};

// Opcode names of instructions first .. last - 1, separated by blanks.
std::string opnames(const Proto *p, int first, int last) {
  std::string s;
  for (int i = first; i < last; i++) {
    if (!s.empty()) s += ' ';
    s += luaP_opnames[GET_OPCODE(p->code[i])];
  }
  return s;
}

// Opcode names of the whole code.
std::string ops(const Proto *p) { return opnames(p, 0, p->sizecode); }

// The opcodes of a function body without its closing OP_RETURN0 (or the main function's
// OP_VARARGPREP and final OP_RETURN).
std::string body(const Proto *p) {
  // Only the last instruction is dropped, so an explicit return stays visible: "return x" compiles
  // to RETURN1 RETURN0 and shows as "RETURN1". The first instruction is skipped only when it is
  // OP_VARARGPREP, so functions with fixed parameters are listed from index 0.
  int first = (p->sizecode > 0 && GET_OPCODE(p->code[0]) == OP_VARARGPREP) ? 1 : 0;
  return opnames(p, first, p->sizecode - 1);
}

// The first instruction with opcode op (fails the test when there is none).
Instruction find(const Proto *p, OpCode op, int nth = 0) {
  // nth counts down on matching instructions only, because the && skips the decrement when the
  // opcode differs. With nth = 1 the first match lowers it to 0 and the second is returned.
  for (int i = 0; i < p->sizecode; i++)
    if (GET_OPCODE(p->code[i]) == op && nth-- == 0) return p->code[i];
  ADD_FAILURE() << "no " << luaP_opnames[op] << " in " << ops(p);
  return 0;
}

// Finding nothing is a valid answer here, unlike in find, so tests can use it to state that an
// opcode is absent.
int count(const Proto *p, OpCode op) {
  int n = 0;
  for (int i = 0; i < p->sizecode; i++) n += GET_OPCODE(p->code[i]) == op;
  return n;
}

// The line of every instruction, decoded from the byte deltas and the absolute entries.
std::vector<int> lines(const Proto *p) {
  // Line steps are relative to the line before them, and the first one is relative to the line
  // where the function is defined.
  std::vector<int> out;
  int line = p->linedefined;
  int abs = 0;
  for (int pc = 0; pc < p->sizelineinfo; pc++) {
    // The marker stands where a step is replaced by a full line number. Absolute entries are
    // consumed in order, one for each marker, and each must name the very instruction that carries
    // its marker.
    if (p->lineinfo[pc] == ABSLINEINFO) {
      EXPECT_LT(abs, p->sizeabslineinfo);
      EXPECT_EQ(p->abslineinfo[abs].pc, pc);
      line = p->abslineinfo[abs++].line;
    } else {
      // Steps are signed, since an instruction can belong to an earlier line than the one before
      // it, such as a call reported at its "(" after an argument on a later line.
      line += p->lineinfo[pc];
    }
    out.push_back(line);
  }
  return out;
}

// What expected holds depends on the test: a blank-separated opcode list for body, the result text
// for run, or a whole error message for error.
struct Case {
  const char *src;
  const char *expected;
};

// ------------------------------------------------------------------------------------------
// Instruction selection

TEST_F(Compiler, ChoosesTheInstructionFormsOfEachOperator) {
  // Statements inside function(x, y, t); the closing OP_RETURN0 is left out.
  const Case cases[] = {
      {"local a = x + 1", "ADDIMM MMBINIMM"},
      {"local a = 1 + x", "ADDIMM MMBINIMM"},
      {"local a = x + 300", "ADDK MMBINK"},
      {"local a = x + 1.5", "ADDK MMBINK"},
      {"local a = x - 127", "ADDIMM MMBINIMM"},
      {"local a = x - 128", "SUBK MMBINK"},
      {"local a = 2 - x", "LOADINT SUB MMBIN"},
      {"local a = x + y", "ADD MMBIN"},
      {"local a = x * 2", "MULK MMBINK"},
      {"local a = 2 * x", "MULK MMBINK"},
      {"local a = x / 2", "DIVK MMBINK"},
      {"local a = x // 2", "IDIVK MMBINK"},
      {"local a = x % 2", "MODK MMBINK"},
      {"local a = x ^ 2", "POWK MMBINK"},
      {"local a = 2 ^ x", "LOADINT POW MMBIN"},
      {"local a = x & 1", "BANDK MMBINK"},
      {"local a = 1 | x", "BORK MMBINK"},
      {"local a = x ~ y", "BXOR MMBIN"},
      {"local a = x & 1.0", "LOADFLT BAND MMBIN"},
      {"local a = x << 2", "SHRIMM MMBINIMM"},
      {"local a = 1 << x", "SHLIMM MMBINIMM"},
      {"local a = x >> 2", "SHRIMM MMBINIMM"},
      {"local a = x << y", "SHL MMBIN"},
      {"local a = x >> 200", "LOADINT SHR MMBIN"},
      {"local a = x .. y .. t", "MOVE MOVE MOVE CONCAT"},
      {"local a = (x .. y) .. (t .. x)", "MOVE MOVE CONCAT MOVE MOVE CONCAT"},
      {"local a = -x", "UNM"},
      {"local a = ~x", "BNOT"},
      {"local a = #x", "LEN"},
      {"local a = not x", "NOT"},
      {"local a = x and y", "TESTSET JMP MOVE"},
      {"local a = x > 1", "GTIMM JMP LOADFALSESKIP LOADTRUE"},
      {"if x == 1 then t() end", "EQIMM JMP MOVE CALL"},
      {"if x == 1.0 then t() end", "EQIMM JMP MOVE CALL"},
      {"if x == 'a' then t() end", "EQK JMP MOVE CALL"},
      {"if 'a' == x then t() end", "EQK JMP MOVE CALL"},
      {"if x ~= y then t() end", "EQ JMP MOVE CALL"},
      {"if x < 1 then t() end", "LTIMM JMP MOVE CALL"},
      {"if x <= 1.0 then t() end", "LEIMM JMP MOVE CALL"},
      {"if 1 < x then t() end", "GTIMM JMP MOVE CALL"},
      {"if x > 1 then t() end", "GTIMM JMP MOVE CALL"},
      {"if x >= 1 then t() end", "GEIMM JMP MOVE CALL"},
      {"if x < 1.5 then t() end", "LOADK LT JMP MOVE CALL"},
      {"if x > y then t() end", "LT JMP MOVE CALL"},
      {"if not x then t() end", "TEST JMP MOVE CALL"},
      {"if x then t() end", "TEST JMP MOVE CALL"},
      {"if nil then t() end", "LOADFALSE TEST JMP MOVE CALL"},
      {"if true then t() end", "MOVE CALL"},
      {"t.f = 1", "SETFIELD"},
      {"t[1] = x", "SETINDEX"},
      {"t[x] = 1", "SETTABLE"},
      {"t[256] = 1", "LOADINT SETTABLE"},
      {"t.a_field_name_longer_than_forty_bytes_is_long = 1", "LOADK SETTABLE"},
      {"g = 1", "SETTABUP"},
      {"local a = g", "GETTABUP"},
      {"local a = t.f", "GETFIELD"},
      {"local a = t[1]", "GETINDEX"},
      {"local a = t[x]", "GETTABLE"},
      {"local a = t.f.g", "GETFIELD GETFIELD"},
      {"t:m(1)", "SELF LOADINT CALL"},
      {"local a = {}", "NEWTABLE EXTRAARG"},
      {"local a = {1, 2, k = 1}", "NEWTABLE EXTRAARG LOADINT LOADINT SETFIELD SETLIST"},
      {"local a, b", "LOADNIL"},
      {"local a; local b", "LOADNIL"},
      {"local a = 65536", "LOADINT"},
      {"local a = 65537", "LOADK"},
      {"local a = -65535", "LOADINT"},
      {"local a = 0.5", "LOADK"},
      {"local a = 3.0", "LOADFLT"},
      {"local a = true", "LOADTRUE"},
      {"return x", "RETURN1"},
      {"return x, y", "MOVE MOVE RETURN"},
      {"return t(x)", "MOVE MOVE TAILCALL RETURN"},
      {"return (t(x))", "MOVE MOVE CALL RETURN1"},
      {"x = x + 1", "ADDIMM MMBINIMM"},
  };
  // The list marks where each operand form ends. x - 127 becomes ADDIMM but x - 128 needs SUBK;
  // t[1] uses SETINDEX but t[256] loads its key into a register; 65536 fits LOADINT but 65537 is a
  // constant. Comparisons may also swap: 1 < x becomes GTIMM and x > y becomes LT.
  for (const Case &c : cases) {
    const Proto *p = fn(c.src);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(body(p), c.expected) << c.src;
  }
}

TEST_F(Compiler, ImmediateAndConstantOperandsAreEncoded) {
  const Proto *p = fn("local a = x + 1");
  // Every arithmetic instruction is followed by its metamethod partner, which repeats the operand
  // and names the event for the case where the operands are not plain numbers. The two must agree,
  // so both are decoded.
  Instruction add = find(p, OP_ADDIMM), mm = find(p, OP_MMBINIMM);
  EXPECT_EQ(GETARG_sC(add), 1);
  EXPECT_EQ(GETARG_sB(mm), 1);
  EXPECT_EQ(GETARG_C(mm), 6); // __add
  EXPECT_EQ(GETARG_k(mm), 0);

  p = fn("local a = 1 + x"); // swapped operands are flagged on the metamethod instruction
  EXPECT_EQ(GETARG_k(find(p, OP_MMBINIMM)), 1);

  p = fn("local a = x - 127"); // added negated, reported as the subtraction of 127
  EXPECT_EQ(GETARG_sC(find(p, OP_ADDIMM)), -127);
  // A metamethod has to see the operation as written, so the partner holds 127 and __sub, although
  // ADDIMM itself adds -127.
  mm = find(p, OP_MMBINIMM);
  EXPECT_EQ(GETARG_sB(mm), 127);
  EXPECT_EQ(GETARG_C(mm), 7); // __sub

  p = fn("local a = x << 3"); // shifted right by the negated count, reported as a left shift
  EXPECT_EQ(GETARG_sC(find(p, OP_SHRIMM)), -3);
  // Event 16 is the left shift: the metamethod follows the source operator, not the SHRIMM that
  // carries it out.
  EXPECT_EQ(GETARG_C(find(p, OP_MMBINIMM)), 16);

  p = fn("local a = 5 << x");
  Instruction shl = find(p, OP_SHLIMM);
  EXPECT_EQ(GETARG_sC(shl), 5);
  EXPECT_EQ(GETARG_B(shl), 0); // x
  // The immediate is the left operand of the shift while x sits in B, so the flag tells the
  // metamethod call to put the number first.
  EXPECT_EQ(GETARG_k(find(p, OP_MMBINIMM)), 1);

  p = fn("local a = x - 128");
  // Turning this into an addition would need the immediate -128, which does not fit, so 128 is
  // kept as a constant with its sign unchanged and C is its index in the constant table.
  Instruction subk = find(p, OP_SUBK);
  EXPECT_TRUE(ttisinteger(&p->k[GETARG_C(subk)]));
  EXPECT_EQ(ivalue(&p->k[GETARG_C(subk)]), 128);

  p = fn("local a = x == 2.0"); // a float immediate is flagged in C; k is the sense
  Instruction eq = find(p, OP_EQIMM);
  EXPECT_EQ(GETARG_sB(eq), 2);
  EXPECT_EQ(GETARG_C(eq), 1);
  EXPECT_EQ(GETARG_k(eq), 1);
  // The same opcode serves ~= with the sense in k reversed: 1 for the equality above, 0 here. C is
  // 0 because this 2 was written as an integer.
  p = fn("local a = x ~= 2");
  eq = find(p, OP_EQIMM);
  EXPECT_EQ(GETARG_C(eq), 0);
  EXPECT_EQ(GETARG_k(eq), 0);

  p = fn("local a = x .. y .. t .. x"); // one concatenation of four registers
  EXPECT_EQ(count(p, OP_CONCAT), 1);
  // B is the number of operands. They are copied into consecutive registers first, which is why
  // even plain locals cost a MOVE each.
  EXPECT_EQ(GETARG_B(find(p, OP_CONCAT)), 4);

  p = fn("local a; local b; local c = nil"); // adjacent nil loads merge
  EXPECT_EQ(body(p), "LOADNIL");
  // A is the first register and B how many more follow it, so A = 3 and B = 2 clear registers 3, 4
  // and 5, which are a, b and c.
  EXPECT_EQ(GETARG_A(find(p, OP_LOADNIL)), 3);
  EXPECT_EQ(GETARG_B(find(p, OP_LOADNIL)), 2);

  p = fn("t.f = 1");
  Instruction set = find(p, OP_SETFIELD);
  EXPECT_EQ(GETARG_k(set), 1); // the value is a constant operand
  // With k set, C is an index into the constant table rather than a register, so it must be looked
  // up in p->k.
  EXPECT_EQ(ivalue(&p->k[GETARG_C(set)]), 1);
}

TEST_F(Compiler, CallsMethodsAndVarargsSetTheirCounts) {
  const Proto *p = fn("t(x, y)");
  // Both counts are stored plus one, which leaves 0 free to mean "up to the top of the stack". Two
  // arguments give B = 3 and no results give C = 1.
  Instruction call = find(p, OP_CALL);
  EXPECT_EQ(GETARG_B(call), 3);
  EXPECT_EQ(GETARG_C(call), 1); // a call statement keeps no results

  p = fn("local a, b = t()");
  EXPECT_EQ(GETARG_C(find(p, OP_CALL)), 3);
  p = fn("t(x, t())"); // the last call passes all its values
  // The inner call is emitted first, so it is match 0 and the outer one is match 1. The inner C =
  // 0 leaves all its results on the stack and the outer B = 0 takes everything up to the top, so
  // neither needs to know the count.
  EXPECT_EQ(GETARG_B(find(p, OP_CALL, 1)), 0);
  EXPECT_EQ(GETARG_C(find(p, OP_CALL, 0)), 0);

  p = compile("local a, b, c = ...");
  Instruction va = find(p, OP_VARARG);
  // C is the wanted count plus one, 3 + 1 = 4. B equals the number of fixed parameters, which is 0
  // for a main function.
  EXPECT_EQ(GETARG_C(va), 4);
  EXPECT_EQ(GETARG_B(va), 0);

  p = fn("t:m(x)");
  // OP_SELF fills two registers, the method and the object, so the call that follows counts the
  // object as its first argument: self and x plus one give B = 3.
  Instruction self = find(p, OP_SELF);
  EXPECT_EQ(GETARG_B(self), 2); // t
  EXPECT_TRUE(ttisshrstring(&p->k[GETARG_C(self)]));
  EXPECT_EQ(GETARG_B(find(p, OP_CALL)), 3); // self and x
}

TEST_F(Compiler, CompoundAssignmentEvaluatesTheTargetOnce) {
  const Case cases[] = {
      {"x += 1", "ADDIMM MMBINIMM"},
      {"x ..= y", "MOVE MOVE CONCAT MOVE"},
      {"t.f += x", "GETFIELD ADD MMBIN SETFIELD"},
      {"t[x] *= 2", "GETTABLE MULK MMBINK SETTABLE"},
      {"t[1] -= 1", "GETINDEX ADDIMM MMBINIMM SETINDEX"},
      {"g //= 2", "GETTABUP IDIVK MMBINK SETTABUP"},
      {"t.f ^= x - y", "GETFIELD SUB MMBIN POW MMBIN SETFIELD"},
      {"t[t()] += t()", "MOVE CALL GETTABLE MOVE CALL ADD MMBIN SETTABLE"},
  };
  // "t[t()] += t()" shows the single evaluation best: it has two CALLs, one for the key and one
  // for the value. Written out as t[t()] = t[t()] + t() it would need three.
  for (const Case &c : cases) {
    const Proto *p = fn(c.src);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(body(p), c.expected) << c.src;
  }
  const Proto *p = fn("x += 1"); // a local is updated in place
  Instruction add = find(p, OP_ADDIMM);
  // A and B are both register 0, the home of x, so no temporary and no MOVE are needed.
  EXPECT_EQ(GETARG_A(add), 0);
  EXPECT_EQ(GETARG_B(add), 0);

  // An upvalue is read into a register and written back.
  p = compile("local u = 0; return function() u += 5 end");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(body(p->p[0]), "GETUPVAL ADDIMM MMBINIMM SETUPVAL");
}

TEST_F(Compiler, CompoundAssignmentComputesLikeTheWrittenOutForm) {
  const Case cases[] = {
      {"local a = 10; a -= 4 - 1; return a", "7"},
      {"local s = 'a'; s ..= 'b' .. 'c'; return s", "abc"},
      {"local n = 3; n ^= 2; return n", "9.0"},
      {"local n = 7; n //= 2; return n", "3"},
      {"local n = 7; n /= 2; return n", "3.5"},
      {"local n = -7; n %= 3; return n", "2"},
      {"local n = 6; n *= 7; return n", "42"},
      {"local n = 1; n += 0.5; return n", "1.5"},
      {"g = 1; g += 1; return g", "2"},
      {"local t = {v = 1}; t.v += 1; return t.v", "2"},
      {"local c, t = 0, {3}; local function i() c = c + 1 return 1 end; t[i()] += 1; return c .. ',' .. t[1]",
       "1,4"},
      {"local t = {}; t.a = {b = 1}; t.a.b ..= 2; return t.a.b", "12"},
      {"local t = setmetatable({}, {__index = function() return 5 end}); t.x += 1; return rawget(t, 'x')", "6"},
  };
  // The right side counts as one operand: a -= 4 - 1 is 10 - (4 - 1) = 7, not 5. In t[i()] += 1
  // the counter ends at 1, which proves that the key function ran once. The __index case reads 5
  // through the metamethod and then stores 6 in the table itself.
  for (const Case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

// ------------------------------------------------------------------------------------------
// Constant folding

TEST_F(Compiler, FoldsOnlyOperationsThatCannotFail) {
  // An operator that stays in the code is one whose folding could change behaviour: a division by
  // zero, a result of float zero where the sign matters, a string operand, or an operand without
  // an integer value, as in 3 & 1.5. 3 & 2.0 folds because 2.0 is exactly 2.
  const Case cases[] = {
      {"return 2 ^ 10", "LOADFLT RETURN1"},
      {"return 1 + 2 * 3", "LOADINT RETURN1"},
      {"return 10 // 3", "LOADINT RETURN1"},
      {"return 10 % 3.0", "LOADFLT RETURN1"},
      {"return ~5", "LOADINT RETURN1"},
      {"return 3 & 2.0", "LOADINT RETURN1"},
      {"return -(-3)", "LOADINT RETURN1"},
      {"return 1 << 63", "LOADK RETURN1"},
      {"return not nil", "LOADTRUE RETURN1"},
      {"return not 'x'", "LOADFALSE RETURN1"},
      {"return 7 // 0", "LOADINT IDIVK MMBINK RETURN1"},
      {"return 7 % 0", "LOADINT MODK MMBINK RETURN1"},
      {"return 1 / 0", "LOADINT DIVK MMBINK RETURN1"},
      {"return 1.0 // 0.0", "LOADFLT IDIVK MMBINK RETURN1"},
      {"return 0.0 * -1", "LOADINT MULK MMBINK RETURN1"},
      {"return -0.0", "LOADFLT UNM RETURN1"},
      {"return 3 & 1.5", "LOADK BANDK MMBINK RETURN1"},
      {"return ~1.5", "LOADK BNOT RETURN1"},
      {"return 'a' + 1", "LOADK ADDIMM MMBINIMM RETURN1"},
      {"return #'abc'", "LOADK LEN RETURN1"},
      {"return 'a' .. 'b'", "LOADK LOADK CONCAT RETURN1"},
  };
  for (const Case &c : cases) {
    const Proto *p = fn(c.src);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(body(p), c.expected) << c.src;
  }
  const Proto *p = fn("return 2 ^ 10");
  // LOADFLT keeps a float with an integral value as an integer in sBx, so 1024.0 is compared as
  // 1024 here.
  EXPECT_EQ(GETARG_sBx(find(p, OP_LOADFLT)), 1024);
  p = fn("return 1 + 2 * 3");
  EXPECT_EQ(GETARG_sBx(find(p, OP_LOADINT)), 7);
  p = fn("return 1 << 63");
  // The lowest integer is far outside the range of the LOADINT operand, so the folded result goes
  // to the constant table.
  EXPECT_EQ(ivalue(&p->k[GETARG_Bx(find(p, OP_LOADK))]), LLONG_MIN);
  // The folded values are the run-time ones.
  EXPECT_EQ(run("return 2^10"), "1024.0");
  EXPECT_EQ(run("return 7 // 2 + 0.5"), "3.5");
  // 1/(-0.0) is minus infinity only if the sign of the zero survives compilation; with a plain 0.0
  // the test would see plus infinity.
  EXPECT_EQ(run("return math.tointeger(-0.0) == 0 and 1/(-0.0) < 0"), "true");
}

// Random arithmetic over literals, once as written (so the compiler folds what it may) and once
// with every literal read from a table at run time: both must give the same values and fail
// in the same places.
TEST_F(Compiler, FoldedAndRunTimeArithmeticAgree) {
  // The literals sit on the edges where encodings and number types change: 127 and 128, 255 and
  // 256, and 65536 around the operand limits, the largest integer, a hexadecimal literal that
  // wraps to -1, and 2^53 + 1, which no double can hold exactly.
  static const char *const lits[] = {"0", "1", "2", "3", "7", "127", "128", "255", "256", "65536",
                                     "0.5", "2.0", "3.5", "1e300", "0x7fffffffffffffff",
                                     "0xffffffffffffffff", "9007199254740993"};
  static const char *const binops[] = {"+", "-", "*", "/", "//", "%", "^", "&", "|", "~", "<<", ">>"};
  static const char *const cmps[] = {"<", "<=", ">", ">=", "==", "~="};
  // The fixed seed makes every run test the same expressions, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::vector<std::string> used;
  // Builds an expression; a literal i shows as "\1i\2" until it is spelled out.
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    unsigned r = rng() % 10;
    // Depth 0 forces a literal, which ends the recursion. Otherwise r picks from ten values: 0 to
    // 2 give a literal, 3 a unary operator, 4 a comparison and 5 to 9 a binary operator.
    if (depth == 0 || r < 3) {
      // The marker number is the position in used counted from 1, so it works directly as the
      // index into the Lua table v. This holds only if used is emptied before each new expression.
      used.push_back(lits[rng() % std::size(lits)]);
      return "\1" + std::to_string(used.size()) + "\2";
    }
    // The parentheses fix the grouping and also keep two minus signs from meeting, which Lua would
    // read as the start of a comment.
    if (r < 4) return std::string("(") + (rng() % 2 ? "-" : "~") + gen(depth - 1) + ")";
    // Comparisons give booleans, so one that ends up inside arithmetic raises an error at run
    // time. These are the cases that check that folding does not hide a failure.
    std::string op = (r < 5) ? cmps[rng() % std::size(cmps)] : binops[rng() % std::size(binops)];
    // The operands are generated in separate statements because C++ does not fix the order of two
    // calls within one expression, and the random sequence depends on that order.
    std::string a = gen(depth - 1);
    std::string b = gen(depth - 1);
    return "(" + a + " " + op + " " + b + ")";
  };
  auto spell = [&](const std::string &e, bool inline_lits) {
    std::string out;
    for (size_t i = 0; i < e.size(); i++) {
      if (e[i] != '\1') {
        out += e[i];
        continue;
      }
      size_t end = e.find('\2', i);
      // The number lies strictly between the two marker characters. For "\1" "12" "\2" starting at
      // i, end is i + 3 and the substring has end - i - 1 = 2 characters.
      int n = std::stoi(e.substr(i + 1, end - i - 1));
      out += inline_lits ? std::string(used[n - 1]) : "v[" + std::to_string(n) + "]";
      // i is left on the closing marker, and the loop's own increment then steps past it.
      i = end;
    }
    return out;
  };
  int folded = 0;
  for (int round = 0; round < 600; round++) {
    used.clear();
    std::string e = gen(1 + round % 4);
    std::string table = "local v = {";
    // The literals are listed in the order of their numbers, so v[n] holds exactly what spell
    // writes inline for marker n. Lua accepts the comma after the last item.
    for (const std::string &l : used) table += l + ",";
    table += "} ";
    std::string a = run("return " + spell(e, true));
    std::string b = run(table + "return " + spell(e, false));
    bool aerr = a.rfind("error:", 0) == 0, berr = b.rfind("error:", 0) == 0;
    // Only the fact of failing is compared, not the message, since the message may name the
    // operand differently when it comes from a table field.
    EXPECT_EQ(aerr, berr) << spell(e, true) << "\n" << a << "\n" << b;
    if (!aerr && !berr) {
      // Comparing text also catches a change of number type, because 1 and 1.0 print differently.
      EXPECT_EQ(a, b) << spell(e, true);
    }
    const Proto *p = compile("return " + spell(e, true));
    if (p && p->sizecode == 4) folded++; // VARARGPREP, one load, the two returns
  }
  EXPECT_GT(folded, 50); // the comparison covers folded code
}

TEST_F(Compiler, ConstantsAreStoredOnceEachAndKeepTheirTypes) {
  const Proto *p = fn("local a = x + 100000; local b = y + 100000; local c = x + 100000.0; local d = 't' .. 't'");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->sizek, 3); // 100000, 100000.0 and 't'
  // 100000 and 100000.0 are equal as numbers, so a lookup by value alone would merge them and turn
  // c = x + 100000.0 into an integer addition. The entries stand in order of first use.
  EXPECT_TRUE(ttisinteger(&p->k[0]));
  EXPECT_TRUE(ttisfloat(&p->k[1]));
  EXPECT_TRUE(ttisstring(&p->k[2]));

  // nil, false, true and zero as constants.
  p = fn("t[x] = nil; t[y] = false; t[x] = true; t[y] = nil; t[x] = 0.0; t[y] = 0.0; t[x] = 0");
  ASSERT_NE(p, nullptr);
  // Seven stores use five different values: nil, false, true, 0.0 and 0. The repeated nil and 0.0
  // share an entry, while 0.0 and 0 remain apart.
  EXPECT_EQ(p->sizek, 5);

  // Floats whose cache keys would be integral are still stored correctly.
  EXPECT_EQ(run("local a = 2^60 + 0.0; local b = 2^60; return a == b and math.type(2^60) == 'float'"), "true");
  EXPECT_EQ(run("local x = 1; return (x + 2^53) - (x + 2^53 + 0.0)"), "0.0");
}

TEST_F(Compiler, ConstantsRepeatedFarApartAreStoredOnce) {
  // Strings and integers interleaved, all used once and then again in the same order: each is
  // stored once, in order of first use, whether it sits among the first few constants of the
  // function or far behind them. true and false join after them and repeat as well.
  std::string round;
  // The integers start at ten million because smaller ones would be encoded in LOADINT and never
  // reach the constant table.
  for (int i = 0; i < 30; i++) round += "x = 's" + std::to_string(i) + "' x = " + std::to_string(10000000 + i) + " ";
  const Proto *p = fn(round + "t[x] = true t[y] = false " + round + "t[y] = true t[x] = false");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->sizek, 62); // 30 strings, 30 integers, true, false
  // Each pass of the loop above adds a string and then an integer, so pair i occupies entries 2 *
  // i and 2 * i + 1, and the booleans follow at 60 and 61.
  for (int i = 0; i < 30; i++) {
    ASSERT_TRUE(ttisshrstring(&p->k[2 * i])) << i;
    EXPECT_EQ(std::string(getstr(tsvalue(&p->k[2 * i]))), "s" + std::to_string(i));
    ASSERT_TRUE(ttisinteger(&p->k[2 * i + 1])) << i;
    EXPECT_EQ(ivalue(&p->k[2 * i + 1]), 10000000 + i);
  }
  EXPECT_TRUE(ttistrue(&p->k[60]));
  EXPECT_TRUE(ttisfalse(&p->k[61]));
}

TEST_F(Compiler, ConstantsPastIndex255StayOutOfOperands) {
  std::string src;
  // Every name is new, so the constant index of "k" followed by i is i itself. That makes the
  // split exact: 256 names fit the operand and 300 - 256 = 44 do not.
  for (int i = 0; i < 300; i++) src += "x = t.k" + std::to_string(i) + " ";
  const Proto *p = fn(src);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count(p, OP_GETFIELD), 256); // keys 0..255 fit the operand
  EXPECT_EQ(count(p, OP_GETTABLE), 44);  // the others go through a register
  EXPECT_EQ(count(p, OP_LOADK), 44);
  for (int i = 0; i < p->sizecode; i++) {
    Instruction ins = p->code[i];
    if (GET_OPCODE(ins) == OP_GETTABLE) {
      // The key is loaded just before the GETTABLE that uses it, so the preceding instruction must
      // be the load of a constant that did not fit.
      EXPECT_GE(GETARG_Bx(p->code[i - 1]), 256) << i;
    }
  }
  // A method name past 255 is fetched with OP_GETTABLE; the object goes to base + 1.
  p = fn(src + "t:m()");
  ASSERT_NE(p, nullptr);
  // The name m is the constant after k0 to k299, index 300, so OP_SELF cannot hold it.
  EXPECT_EQ(count(p, OP_SELF), 0);
  // These strings fill the first 300 constants of the chunk and push the method name past the
  // limit. The method returns its argument only if self is t, so the result 5 confirms that both
  // the object and the argument arrived in the right registers.
  std::string strings;
  for (int i = 0; i < 300; i++) strings += "'s" + std::to_string(i) + "',";
  EXPECT_EQ(run("local t = {} local u = {" + strings + "} function t:m(a) return self == t and a end return t:m(5)"),
            "5");
}

TEST_F(Compiler, HugeConstantListsUseTheExtraArgumentLoad) {
  std::string src = "local a\n";
  // Every assignment brings a new constant too large for LOADINT. That makes 131074 constants with
  // indexes 0 to 131073, and the last two are beyond the largest Bx, 131071.
  const int n = MAXARG_Bx + 3;
  src.reserve(static_cast<size_t>(n) * 20);
  for (int i = 0; i < n; i++) src += "a = " + std::to_string(1000000 + i) + "\n";
  src += "return a\n";
  const Proto *p = compile(src);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count(p, OP_LOADKX), 2); // indexes 131072 and 131073
  EXPECT_EQ(count(p, OP_EXTRAARG), 2);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  // Each assignment overwrites a, so the result is the last constant, at index 131073: a wrong
  // index in the extended load would show up here.
  EXPECT_EQ(lua_tointeger(L, -1), 1000000 + n - 1);
}

// ------------------------------------------------------------------------------------------
// Table constructors

// The SETLIST instructions of p as (vB, vC, k, extra) rows.
std::vector<std::vector<int>> setlists(const Proto *p) {
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < p->sizecode; i++) {
    Instruction ins = p->code[i];
    if (GET_OPCODE(ins) != OP_SETLIST) continue;
    // The instruction after a SETLIST is its extra argument only when k is set; otherwise it is
    // ordinary code, so -1 marks a row without one.
    int extra = GETARG_k(ins) ? GETARG_Ax(p->code[i + 1]) : -1;
    rows.push_back({GETARG_vB(ins), GETARG_vC(ins), GETARG_k(ins), extra});
  }
  return rows;
}

std::string items(int n, int from = 1) {
  std::string s;
  for (int i = 0; i < n; i++) s += std::to_string(from + i) + ",";
  return s;
}

TEST_F(Compiler, ConstructorsFlushPositionalItemsInBatches) {
  const Proto *p = compile("local t = {" + items(120) + "}");
  ASSERT_NE(p, nullptr);
  // The first number is the size of the batch and the second how many items are already stored, so
  // 120 items make batches of 50, 50 and 20 starting after 0, 50 and 100.
  std::vector<std::vector<int>> expect = {{50, 0, 0, -1}, {50, 50, 0, -1}, {20, 100, 0, -1}};
  EXPECT_EQ(setlists(p), expect);
  Instruction nt = find(p, OP_NEWTABLE);
  EXPECT_EQ(GETARG_vB(nt), 0);
  EXPECT_EQ(GETARG_vC(nt), 120);
  EXPECT_EQ(GETARG_k(nt), 0);

  p = compile("local t = {" + items(2000) + "} return t[2000] + #t");
  ASSERT_NE(p, nullptr);
  auto rows = setlists(p);
  ASSERT_EQ(rows.size(), 40u);
  // The offset field holds values below 1024. Offset 1000 still fits; 1050 is split into 1 * 1024
  // + 26, with 26 in vC and 1 in the extra argument. The last batch starts at 1950 = 1024 + 926.
  EXPECT_EQ(rows[20], (std::vector<int>{50, 1000, 0, -1}));
  EXPECT_EQ(rows[21], (std::vector<int>{50, 1050 % 1024, 1, 1}));
  EXPECT_EQ(rows[39], (std::vector<int>{50, 1950 % 1024, 1, 1}));
  nt = find(p, OP_NEWTABLE);
  EXPECT_EQ(GETARG_vC(nt), 2000 % 1024);
  EXPECT_EQ(GETARG_k(nt), 1);
  EXPECT_EQ(GETARG_Ax(p->code[1 + 1]), 1); // the OP_EXTRAARG after OP_NEWTABLE
  // compile left the closure on the stack, so it can be called directly. The call removes it, and
  // from then on p must not be read. The sum is t[2000] + #t = 2000 + 2000.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 4000);

  // Higher registers use smaller batches: 10 from register 96, 1 from register 176.
  std::string locals;
  // Items wait in registers until a SETLIST stores them, so a frame that already holds 100 locals
  // has less room for them: 25 items go out as 10, 10 and 5.
  for (int i = 0; i < 100; i++) locals += "local l" + std::to_string(i) + " ";
  p = compile(locals + "local t = {" + items(25) + "}");
  ASSERT_NE(p, nullptr);
  expect = {{10, 0, 0, -1}, {10, 10, 0, -1}, {5, 20, 0, -1}};
  EXPECT_EQ(setlists(p), expect);
  std::string many;
  for (int i = 0; i < 180; i++) many += "local m" + std::to_string(i) + " ";
  p = compile(many + "local t = {1, 2, 3}");
  ASSERT_NE(p, nullptr);
  expect = {{1, 0, 0, -1}, {1, 1, 0, -1}, {1, 2, 0, -1}};
  EXPECT_EQ(setlists(p), expect);
}

TEST_F(Compiler, ConstructorsSizeTheirParts) {
  const Proto *p = compile("local t = {a = 1, b = 2, c = 3, 10, 20}");
  Instruction nt = find(p, OP_NEWTABLE);
  // The size of the hash part is stored as a logarithm plus one, so that 0 can mean no hash part.
  // For three fields that is 2 + 1 = 3.
  EXPECT_EQ(GETARG_vB(nt), 3); // ceil(log2(3)) + 1
  EXPECT_EQ(GETARG_vC(nt), 2);

  p = compile("local t = {1, 2, f()}"); // the open last item passes all values, uncounted
  nt = find(p, OP_NEWTABLE);
  EXPECT_EQ(GETARG_vC(nt), 2);
  // vB = 0 stores everything up to the top of the stack, so 1, 2 and all the results of f go into
  // the table with one instruction from offset 0.
  EXPECT_EQ(setlists(p), (std::vector<std::vector<int>>{{0, 0, 0, -1}}));

  p = compile("local t = {...}");
  EXPECT_EQ(GETARG_vC(find(p, OP_NEWTABLE)), 0);
  EXPECT_EQ(GETARG_C(find(p, OP_VARARG)), 0);

  EXPECT_EQ(run("local function f() return 3, 4 end local t = {1, 2, f()} return #t"), "4");
  // The positional 'c' is item 2 and is stored by the final SETLIST, after [2] = 'b' was set, so
  // it wins and the result ends in "ac".
  EXPECT_EQ(run("local t = {f = 1, [2] = 'b', 'a'; 'c'} return t.f .. t[1] .. t[2]"), "1ac");
  // Keys longer than a short string go through registers, everywhere.
  EXPECT_EQ(run("local t = {a_field_name_longer_than_forty_bytes_is_long = 2} "
                "function t:a_method_name_longer_than_forty_bytes_is_long(x) return self.a_field_name_longer_than_forty_bytes_is_long * x end "
                "t.a_field_name_longer_than_forty_bytes_is_long += 1 "
                "return t:a_method_name_longer_than_forty_bytes_is_long(5)"),
            "15");
}

// ------------------------------------------------------------------------------------------
// Line information

TEST_F(Compiler, LineInformationDecodesToTheSourceLines) {
  // 400 instructions on line 1, then a jump of 300 lines, then ordinary lines.
  std::string src;
  for (int i = 0; i < 200; i++) src += "x = 1 ";
  src += std::string(300, '\n');
  src += "x = 2\ny = 3\n\n\nz = 4\n";
  const Proto *p = compile(src);
  ASSERT_NE(p, nullptr);
  std::vector<int> l = lines(p);
  ASSERT_EQ(static_cast<int>(l.size()), p->sizecode);
  for (int pc = 1; pc <= 200; pc++) EXPECT_EQ(l[pc], 1) << pc; // the SETTABUPs
  EXPECT_EQ(l[201], 301);
  EXPECT_EQ(l[202], 302);
  EXPECT_EQ(l[203], 305);
  // An absolute entry at least every 128 instructions.
  int last = 0;
  for (int i = 0; i < p->sizeabslineinfo; i++) {
    EXPECT_LE(p->abslineinfo[i].pc - last, 128);
    last = p->abslineinfo[i].pc;
  }
  // The stretch after the last absolute entry has to obey the same limit, and the loop only
  // measures the gaps between entries.
  EXPECT_LE(p->sizecode - 1 - last, 128);
  // The debug interface reads the same lines.
  for (int pc = 0; pc < p->sizecode; pc++) EXPECT_EQ(luaG_getfuncline(p, pc), l[pc]) << pc;
}

TEST_F(Compiler, OperatorsAndCallsCarryTheirOwnLines) {
  const Proto *p = fn("local a = x\n+\ny\nt\n(\nx)");
  ASSERT_NE(p, nullptr);
  std::vector<int> l = lines(p);
  for (int pc = 0; pc < p->sizecode; pc++) {
    OpCode op = GET_OPCODE(p->code[pc]);
    if (op == OP_ADD || op == OP_MMBIN) {
      EXPECT_EQ(l[pc], 2) << luaP_opnames[op];
    }
    if (op == OP_CALL) {
      EXPECT_EQ(l[pc], 5);
    }
  }
  p = compile("for i = 1,\n2\ndo\nend");
  ASSERT_NE(p, nullptr);
  l = lines(p);
  for (int pc = 0; pc < p->sizecode; pc++) {
    OpCode op = GET_OPCODE(p->code[pc]);
    if (op == OP_FORPREP || op == OP_FORLOOP) {
      EXPECT_EQ(l[pc], 1) << luaP_opnames[op];
    }
  }
  // For the generic loop the expected line is 2, where the iterator expressions begin, and not the
  // line of the for keyword as in the numeric loop above.
  p = compile("for k in\nnext, {} do\nend");
  ASSERT_NE(p, nullptr);
  l = lines(p);
  for (int pc = 0; pc < p->sizecode; pc++) {
    OpCode op = GET_OPCODE(p->code[pc]);
    if (op == OP_TFORCALL || op == OP_TFORLOOP) {
      EXPECT_EQ(l[pc], 2) << luaP_opnames[op];
    }
  }
}

// ------------------------------------------------------------------------------------------
// Functions: varargs, upvalues, returns

TEST_F(Compiler, NamedVarargParametersGetATableOnlyWhenTheyEscape) {
  // flag says how the extra arguments are kept: PF_VAHID for hidden ones that need no table,
  // PF_VATAB for a real table. getvarg is the number of direct reads that OP_GETVARG serves
  // without a table.
  struct VCase {
    const char *src;
    int flag;
    int getvarg;
  };
  const VCase cases[] = {
      {"local function f(... t) return t.n, t[1], t[x] end", PF_VAHID, 3},
      {"local function f(... t) return t end", PF_VATAB, 0},
      {"local function f(... t) return function() return t end end", PF_VATAB, 0},
      {"local function f(... t) local a = t[1]; t.x = 1 end", PF_VATAB, 0},
      {"local function f(... t) t[1] += 1 end", PF_VATAB, 0},
      {"local function f(a, ...) return ... end", PF_VAHID, 0},
      {"local function f(a) return a end", 0, 0},
  };
  for (const VCase &c : cases) {
    const Proto *main = compile(c.src);
    ASSERT_NE(main, nullptr);
    const Proto *p = main->p[0];
    // Only the two vararg bits are compared, since flag can carry other bits as well. A table is
    // needed as soon as the parameter is returned, captured or written to; plain reads such as t.n
    // and t[x] are not enough.
    EXPECT_EQ(p->flag & (PF_VAHID | PF_VATAB), c.flag) << c.src;
    EXPECT_EQ(count(p, OP_GETVARG), c.getvarg) << c.src;
  }
  // Hidden arguments: the returns restore the frame (C = fixed parameters + 1).
  const Proto *p = compile("local function f(a, ...) return ... end")->p[0];
  EXPECT_EQ(p->numparams, 1);
  EXPECT_EQ(GETARG_B(find(p, OP_VARARG)), 1);
  EXPECT_EQ(GETARG_k(find(p, OP_VARARG)), 0);
  EXPECT_EQ(GETARG_C(find(p, OP_RETURN)), 2);
  EXPECT_EQ(GET_OPCODE(p->code[0]), OP_VARARGPREP);
  // A real table: the vararg expression reads the table; the returns need no fix.
  p = compile("local function f(... t) g = t; return ... end")->p[0];
  EXPECT_EQ(GETARG_k(find(p, OP_VARARG)), 1);
  EXPECT_EQ(GETARG_C(find(p, OP_RETURN)), 0);
  // Reads that were emitted before the parameter escaped become table reads.
  p = compile("local function f(... t) local a = t[1]; return t end")->p[0];
  EXPECT_EQ(count(p, OP_GETVARG), 0);
  EXPECT_EQ(count(p, OP_GETTABLE), 1);

  // Where a table exists it is the only store of the arguments, so changes to it show through
  // "...": after t.n = 1 the expression yields one value instead of two, and after t[2] = 'z' the
  // second value is 'z'.
  const Case runs[] = {
      {"local function f(... t) return t.n .. ':' .. tostring(t[2]) end return f(1, 2, 3)", "3:2"},
      {"local function f(... t) return t.n end return f()", "0"},
      {"local function f(a, ... t) return select('#', ...) .. tostring(t[1]) end return f(1, 'x')", "1x"},
      {"local function f(... t) return function() return t[1] end end return f('c')()", "c"},
      {"local function f(... t) t.n = 1; return ... end return select('#', f(5, 6))", "1"},
      {"local function f(... t) t[2] = 'z'; return select(2, ...) end return f(5, 6)", "z"},
  };
  for (const Case &c : runs) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

TEST_F(Compiler, UpvalueDescriptorsRecordWhereAndWhat) {
  // The value of a comes from a call, so it cannot be a compile-time constant despite <const>: it
  // lives in register 0 and must be captured like b in register 1. Further down, k = 42 is known
  // while compiling and disappears from the upvalue list.
  const Proto *p = compile("local a <const> = g(); local b = 1; return function() return function() return a, b end end");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->sizeupvalues, 1); // the main function has only _ENV
  EXPECT_STREQ(getstr(p->upvalues[0].name), "_ENV");
  EXPECT_EQ(p->upvalues[0].instack, 1);
  EXPECT_EQ(p->upvalues[0].idx, 0);
  EXPECT_EQ(p->upvalues[0].kind, 0);
  const Proto *mid = p->p[0];
  ASSERT_EQ(mid->sizeupvalues, 2);
  EXPECT_EQ(mid->upvalues[0].instack, 1);
  EXPECT_EQ(mid->upvalues[0].idx, 0);
  EXPECT_EQ(mid->upvalues[0].kind, 1); // a read-only local stays read-only
  EXPECT_EQ(mid->upvalues[1].idx, 1);
  EXPECT_EQ(mid->upvalues[1].kind, 0);
  const Proto *inner = mid->p[0];
  ASSERT_EQ(inner->sizeupvalues, 2);
  // instack = 0 makes idx refer to the upvalue list of the enclosing function instead of its
  // registers, so a and b are reached here as upvalues 0 and 1 of mid.
  EXPECT_EQ(inner->upvalues[0].instack, 0); // through the middle function's upvalue
  EXPECT_EQ(inner->upvalues[1].idx, 1);

  // A compile-time constant needs no upvalue at all.
  p = compile("local k <const> = 42; return function() return k end");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->p[0]->sizeupvalues, 0);
  EXPECT_EQ(body(p->p[0]), "LOADINT RETURN1");
}

TEST_F(Compiler, ReturnsCloseWhatTheFunctionCaptured) {
  // Captured locals or to-be-closed variables make every return close first.
  const Proto *p = compile("local a = {}; g = function() return a end; if g then return end");
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < p->sizecode; i++) {
    OpCode op = GET_OPCODE(p->code[i]);
    // The short return forms have no flag for closing, so both the written return and the one at
    // the end of the chunk must use the general OP_RETURN with k set.
    EXPECT_NE(op, OP_RETURN0);
    if (op == OP_RETURN) {
      EXPECT_EQ(GETARG_k(p->code[i]), 1);
    }
  }
  p = compile("local function f() local x <close> = nil; return 1 end")->p[0];
  EXPECT_EQ(count(p, OP_TBC), 1);
  EXPECT_EQ(count(p, OP_RETURN1), 0);
  EXPECT_EQ(GETARG_k(find(p, OP_RETURN)), 1);
  p = compile("local function f() return 1 end")->p[0];
  // ops shows the whole code, so the final RETURN0 that body would drop appears after the written
  // return.
  EXPECT_EQ(ops(p), "LOADINT RETURN1 RETURN0");
  // No tail call inside the scope of a to-be-closed variable.
  p = compile("local function f() local x <close> = nil; return f() end")->p[0];
  // x may only be closed after f has returned, so this frame still has work to do and cannot be
  // replaced by the call.
  EXPECT_EQ(count(p, OP_TAILCALL), 0);
  p = compile("local function f() return f() end")->p[0];
  EXPECT_EQ(count(p, OP_TAILCALL), 1);
  // A block with a captured variable closes it when it ends.
  p = fn("do local a = {}; t = function() return a end end; x = 1");
  EXPECT_EQ(count(p, OP_CLOSE), 1);
  // Closing starts at register 3, where a lives just above x, y and t, so the parameters are left
  // alone.
  EXPECT_EQ(GETARG_A(find(p, OP_CLOSE)), 3);
}

// ------------------------------------------------------------------------------------------
// Jumps, gotos, loops

TEST_F(Compiler, GotosLeavingCapturedVariablesCloseThem) {
  // Placeholder after every goto; it stays dead when no closing is needed.
  const Proto *p = fn("goto l; ::l::");
  EXPECT_EQ(body(p), "JMP CLOSE");
  Instruction ph = p->code[1];
  EXPECT_EQ(GETARG_A(ph), 0);
  EXPECT_EQ(GETARG_B(ph), 1);
  // Jump offsets count from the next instruction: at index 0 an offset of 1 leads to index 2, past
  // the placeholder at index 1.
  EXPECT_EQ(GETARG_sJ(p->code[0]), 1); // over the placeholder

  // Backward jump out of a block whose local is captured: close, then jump.
  p = fn("::top:: do local a = {}; t = function() return a end; if x then goto top end end");
  ASSERT_NE(p, nullptr);
  bool found = false;
  // The pattern sought is a CLOSE directly followed by a jump back to instruction 0, where the
  // label stands. For a jump at i + 1 the target is i + 2 plus its offset. The bound i + 1 keeps
  // the look at the next instruction inside the code.
  for (int i = 0; i + 1 < p->sizecode; i++) {
    if (GET_OPCODE(p->code[i]) == OP_CLOSE && GET_OPCODE(p->code[i + 1]) == OP_JMP &&
        i + 2 + GETARG_sJ(p->code[i + 1]) == 0) {
      EXPECT_EQ(GETARG_A(p->code[i]), 3);
      found = true;
    }
  }
  EXPECT_TRUE(found) << ops(p);
  // Each pass through the block must give its closure a fresh variable. The three hold 0, 1 and 2,
  // so the result is 0 + 1 * 10 + 2 * 100 = 210; without the closing they would share one
  // register.
  EXPECT_EQ(run("local fs, i = {}, 0 ::top:: do local a = i; fs[#fs + 1] = function() return a end; i = i + 1; "
                "if i < 3 then goto top end end return fs[1]() + fs[2]() * 10 + fs[3]() * 100"),
            "210");
}

TEST_F(Compiler, JumpChainsAreShortenedAtMostAHundredSteps) {
  // Nested if-else: each inner branch ends with a jump to the outer branch's jump.
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "if x then ";
    s += "t()";
    for (int i = 0; i < n; i++) s += " else y() end";
    return s;
  };
  auto ends_on_jump = [](const Proto *p) {
    for (int i = 0; i < p->sizecode; i++) {
      if (GET_OPCODE(p->code[i]) != OP_JMP) continue;
      // The target is counted from the instruction after the jump. A jump that lands on another
      // jump is one whose chain was not followed to its end.
      int target = i + 1 + GETARG_sJ(p->code[i]);
      if (GET_OPCODE(p->code[target]) == OP_JMP) return true;
    }
    return false;
  };
  const Proto *p = fn(nested(50));
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(ends_on_jump(p));
  // With 120 levels the chain from the innermost branch is longer than the hundred steps that are
  // followed, so some jump still lands on another one. The code stays right; it only takes an
  // extra hop.
  p = fn(nested(120));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ends_on_jump(p));
}

TEST_F(Compiler, LongIfElseifChainsTakeTheRightBranch) {
  // 100,000 branches: branch i answers i * 2 for x == i (a conditional with an `or` in every
  // fourth one, so that short true/false lists mix with the long list of exits); else -1.
  constexpr int n = 100000;
  std::string src = "local x = ... local r\nif x == 0 then r = 0\n";
  for (int i = 1; i < n; i++) {
    std::string v = std::to_string(i);
    if (i % 4 == 0)
      src += "elseif x == " + v + " or x == -" + v + " then r = " + std::to_string(2 * i) + "\n";
    else
      src += "elseif x == " + v + " then r = " + std::to_string(2 * i) + "\n";
  }
  src += "else r = -1 end\nreturn r\n";
  // The chunk is loaded once and stays at stack index 1. Each case below pushes a copy of it,
  // because a call consumes the function it is given.
  lua_settop(L, 0);
  ASSERT_EQ(luaL_loadbufferx(L, src.data(), src.size(), "=chain", "t"), LUA_OK) << lua_tostring(L, -1);
  const struct {
    lua_Integer x, r;
  } cases[] = {{0, 0}, {1, 2}, {4, 8}, {-4, 8}, {-5, -1}, {50001, 100002}, {99996, 199992}, {-99996, 199992},
               {99999, 199998}, {100000, -1}};
  // The inputs probe both ends and the mixed conditions: -4 matches since 4 is a multiple of four,
  // -5 falls through to else, 99999 is the last branch and 100000 lies just past it.
  for (const auto &c : cases) {
    lua_pushvalue(L, 1);
    lua_pushinteger(L, c.x);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), c.r) << "x = " << c.x;
    lua_pop(L, 1);
  }
}

TEST_F(Compiler, LoopsAndContinueRunAsWritten) {
  // continue still runs what ends a pass: in the repeat loop it goes on to the until test, giving
  // "134", and it closes captured locals, so every closure keeps its own v. It also remains usable
  // as a name: "s + continue continue" reads the local and then continues, and two passes of 5
  // give 10.
  const Case cases[] = {
      {"local s = 0 for i = 1, 10 do if i % 2 == 0 then continue end s = s + i end return s", "25"},
      {"local s, i = 0, 0 while i < 5 do i = i + 1 if i == 3 then continue end s = s + i end return s", "12"},
      {"local n, s = 0, '' repeat n = n + 1 local k = n if k == 2 then continue end s = s .. k until k >= 4 "
       "return s",
       "134"},
      {"local s = '' for _, v in ipairs({'a', 'b', 'c'}) do if v == 'b' then continue end s = s .. v end return s",
       "ac"},
      {"local fs = {} for i = 1, 3 do local v = i * 2 fs[i] = function() return v end if i < 3 then continue end "
       "end return fs[1]() + fs[2]() + fs[3]()",
       "12"},
      {"local fs, i = {}, 0 while i < 3 do i = i + 1 local v = i fs[i] = function() v = v + 10 return v end "
       "if true then continue end end return fs[1]() + fs[1]() + fs[2]()",
       "44"},
      {"local s = 0 for i = 1, 3 do for j = 1, 3 do if j == 2 then continue end s = s + j end if i == 2 then "
       "continue end s = s + 100 end return s",
       "212"},
      {"local s = 0 for i = 1, 100 do if i > 4 then break end s = s + i end return s", "10"},
      {"local continue = 5 local s = 0 for i = 1, 2 do s = s + continue continue end return s", "10"},
      {"local function continue() return 'called' end return continue()", "called"},
      {"local i = 0 ::a:: i = i + 1 if i < 10 then goto a end return i", "10"},
      {"for i = 3, 1, -1 do g = (g or '') .. i end return g", "321"},
      {"local s = 0 for i = 1.0, 2.0, 0.5 do s = s + i end return s", "4.5"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

// ------------------------------------------------------------------------------------------
// Declarations

TEST_F(Compiler, GlobalDeclarationsAndAttributes) {
  // A global that already has a value is only discovered when the declaration runs, so those two
  // cases compile and fail later, which the "error: " prefix from run shows.
  const Case cases[] = {
      {"global print, x; x = 1; print = nil; return x", "1"},
      {"global *; y = 2; return y", "2"},
      {"global = 5; return global", "5"},
      {"local t = {} t.global = 1 return t.global", "1"},
      {"global r1, r2 = 10, 20; return r1 + r2", "30"},
      {"local x2 = 1; global x2 = x2 + 5; return _ENV.x2", "6"},
      {"global function gf() return 'gf' end; return gf()", "gf"},
      {"gf2 = 1; global function gf2() end", "error: script:1: global 'gf2' already defined"},
      {"g3 = 1; global g3 = 2", "error: script:1: global 'g3' already defined"},
      {"global<const> k = 7; return k", "7"},
      {"local c <const> = 'c'; local function f() return c .. c end return f()", "cc"},
      {"local a <const>, b = 1, 2; return a + b", "3"},
      {"local <const> a, b = 1, 2; return a + b", "3"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
  // A collective declaration's attribute reaches every undeclared name.
  EXPECT_EQ(error("global<const> *; z = 1"), "script:1: attempt to assign to const variable 'z'");
  // The declaration takes effect after the statement: the expression still sees the local.
  const Proto *p = compile("local x = 1; global x = x");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count(p, OP_ERRNNIL), 1);
  Instruction en = find(p, OP_ERRNNIL);
  // Bx holds the index of the name plus one, hence the subtraction before the lookup.
  EXPECT_STREQ(svalue(&p->k[GETARG_Bx(en) - 1]), "x");
}

// ------------------------------------------------------------------------------------------
// Errors and limits

TEST_F(Compiler, SyntaxErrorsNameTheirPlace) {
  const Case cases[] = {
      {"x = 1\ny = 2 ==", "script:2: unexpected symbol near <eof>"},
      {"x = = 1", "script:1: unexpected symbol near '='"},
      {"local t = {1, 2\n3}", "script:2: '}' expected (to close '{' at line 1) near '3'"},
      {"if x then\n\n", "script:3: 'end' expected (to close 'if' at line 1) near <eof>"},
      {"f(", "script:1: unexpected symbol near <eof>"},
      {"f(1", "script:1: ')' expected near <eof>"},
      {"x = 1 1", "script:1: unexpected symbol near '1'"},
      {"return return", "script:1: unexpected symbol near 'return'"},
      {"return 1 x = 2", "script:1: <eof> expected near 'x'"},
      {"x.y", "script:1: syntax error near <eof>"},
      {"a, b += 1", "script:1: '=' expected near '+='"},
      {"f() += 1", "script:1: syntax error near '+='"},
      {"(a) += 1", "script:1: syntax error near '+='"},
      {"a + = 1", "script:1: syntax error near '+'"},
      {"a.b:c = 1", "script:1: function arguments expected near '='"},
      {"for x y", "script:1: '=' or 'in' expected near 'y'"},
      {"function f(a, 1) end", "script:1: <name> or '...' expected near '1'"},
      {"function f(a end", "script:1: ')' expected near 'end'"},
      {"local x = ...; function g() return ... end", "script:1: cannot use '...' outside a vararg function near '...'"},
      {"break", "script:1: break outside loop near 'break'"},
      {"while true do local function g() continue end end", "script:1: continue outside a loop near 'end'"},
      {"print(1) continue print(2)", "script:1: syntax error near 'print'"},
      {"x = \xC3", "script:1: unexpected symbol near '<\\195>'"},
      {"repeat\nif c then continue end\nlocal k = 1\nuntil k",
       "script:4: 'continue' at line 2 skips the local 'k', which the 'until' condition uses"},
      {"do goto l; local a; ::l:: print(a) end", "script:1: <goto l> at line 1 jumps into the scope of 'a'"},
      {"do goto l; global *; ::l:: x = 1 end", "script:1: <goto l> at line 1 jumps into the scope of '*'"},
      {"goto nowhere", "script:1: no visible label 'nowhere' for <goto> at line 1"},
      {"::a::\n::a::", "script:2: label 'a' already defined on line 2"}, // the later one is made first
      {"::a:: do ::a:: end", "script:1: label 'a' already defined on line 1"},
      {"local c <const> = 1; c = 2", "script:1: attempt to assign to const variable 'c'"},
      {"for i = 1, 2 do i = 5 end", "script:1: attempt to assign to const variable 'i'"},
      {"for k, v in pairs({}) do k = 1 end", "script:1: attempt to assign to const variable 'k'"},
      {"local function f(... t) t = 1 end", "script:1: attempt to assign to const variable 't'"},
      {"local x <const> = 1; x += 1", "script:1: attempt to assign to const variable 'x'"},
      {"local x <close> = nil; x = 1", "script:1: attempt to assign to const variable 'x'"},
      {"local y <const> = {}; function f() y = 1 end", "script:1: attempt to assign to const variable 'y'"},
      {"local y <const> = {}; function y.f() end; function y() end", "script:1: attempt to assign to const variable 'y'"},
      {"global<const> g; g = 1", "script:1: attempt to assign to const variable 'g'"},
      {"local <foo> a", "script:1: unknown attribute 'foo'"},
      {"local a <close>, b <close> = nil, nil", "script:1: multiple to-be-closed variables in local list"},
      {"global<close> x", "script:1: global variables cannot be to-be-closed"},
      {"global x; y = 1", "script:1: variable 'y' not declared"},
      {"global _ENV, x; x = 1", "script:1: _ENV is global when accessing variable 'x'"},
  };
  for (const Case &c : cases) {
    int status = LUA_OK;
    EXPECT_EQ(error(c.src, &status), c.expected) << c.src;
    // The status is checked too, because other failures while compiling, such as running out of
    // native stack, come with a different one.
    EXPECT_EQ(status, LUA_ERRSYNTAX) << c.src;
  }
}

TEST_F(Compiler, LimitsAreReportedWithTheFunction) {
  std::string locals;
  for (int i = 0; i < 200; i++) locals += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  // Exactly 200 locals are still accepted, so the next line tests the first count past the limit.
  EXPECT_NE(compile(locals), nullptr);
  std::string msg = error(locals + "local last = 1\n");
  EXPECT_NE(msg.find("too many local variables (limit is 200) in main function"), std::string::npos) << msg;
  // The limit is counted for each function, and the message gives the line where the offending one
  // starts: 2 here, because of the statement placed before it.
  msg = error("x = 1\nlocal function f()\n" + locals + "local last = 1 end");
  EXPECT_NE(msg.find("too many local variables (limit is 200) in function at line 2"), std::string::npos) << msg;

  std::string args;
  for (int i = 0; i < 300; i++) args += std::to_string(i) + ",";
  msg = error("f(" + args + "1)");
  EXPECT_NE(msg.find("too many registers (limit is 255) in main function"), std::string::npos) << msg;

  // 300 upvalues of one function, from two enclosing functions of 150 locals each.
  std::string outer, inner, uses;
  for (int i = 0; i < 150; i++) {
    outer += "local a" + std::to_string(i) + " ";
    inner += "local b" + std::to_string(i) + " ";
    uses += "a" + std::to_string(i) + ", b" + std::to_string(i) + ", ";
  }
  msg = error("local function f()\n" + outer + "\nlocal function g()\n" + inner +
              "\nreturn function() return " + uses + "1 end end end");
  EXPECT_NE(msg.find("too many upvalues (limit is 255) in function at line 5"), std::string::npos) << msg;
}

TEST_F(Compiler, LoopBodiesLongerThanTheirJumpFieldAreRefused) {
  auto loop = [](int n) {
    std::string s = "local x\nfor i = 1, 1 do\n";
    s.reserve(static_cast<size_t>(n) * 6 + 40);
    for (int j = 0; j < n; j++) s += "x = 1 "; // one instruction each
    return s + "\nend\nreturn x";
  };
  // The loop's jump has to span its whole body in one Bx field. Ten instructions of margin on
  // either side keep the test clear of the few that the loop adds itself. Running the accepted
  // loop checks that the long jumps land correctly.
  const Proto *p = compile(loop(MAXARG_Bx - 10));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  EXPECT_EQ(error(loop(MAXARG_Bx + 10)), "script:4: control structure too long near 'end'");
}

TEST_F(Compiler, DeepNestingStopsAtTheNativeLimit) {
  auto parens = [](int n) { return "return " + std::string(n, '(') + "1" + std::string(n, ')'); };
  EXPECT_NE(compile(parens(150)), nullptr);
  int status = LUA_OK;
  std::string msg = error(parens(300), &status);
  EXPECT_NE(msg.find("C stack overflow"), std::string::npos) << msg;
  // This is not a syntax error, so it comes with the status of a run-time error.
  EXPECT_EQ(status, LUA_ERRRUN);
  std::string blocks;
  for (int i = 0; i < 300; i++) blocks += "do ";
  for (int i = 0; i < 300; i++) blocks += "end ";
  msg = error(blocks);
  EXPECT_NE(msg.find("C stack overflow"), std::string::npos) << msg;
  std::string minus;
  // The blank matters: without it two minus signs would start a comment and nothing would be
  // nested.
  for (int i = 0; i < 300; i++) minus += "- ";
  msg = error("return " + minus + "1");
  EXPECT_NE(msg.find("C stack overflow"), std::string::npos) << msg;
  // The state is usable afterwards.
  EXPECT_EQ(run("return 1 + 1"), "2");
}

TEST_F(Compiler, MultipleAssignmentKeepsTheTargetsItWillStore) {
  const Case cases[] = {
      {"local a, i = {}, 1; i, a[i] = 2, 'x'; return a[1] .. i", "x2"},
      {"local a, i = {}, 1; a[i], i = 'x', 2; return a[1] .. i", "x2"},
      {"local t, u = {}, {}; t.f, t = 1, u; return tostring(u.f) .. tostring(t.f)", "nilnil"},
      {"local x, y = 1, 2; x, y = y, x; return x * 10 + y", "21"},
      {"local a, b, c = (function() return 1, 2, 3 end)(); return a + b + c", "6"},
      {"local a, b, c = 1; return tostring(b) .. tostring(c)", "nilnil"},
      {"local a = 1, g(); return a", "error: script:1: attempt to call a nil value (global 'g')"},
      {"local u = {}; local function f() u, u.x = 5, 1 end f() return u", "5"},
      {"local u = {}; local old = u; local function f() u.x, u = 1, 5 end f() return old.x .. u", "15"},
  };
  // Tables and keys of the targets are settled before anything is stored. In "i, a[i] = 2, 'x'"
  // the string goes to a[1], by the old i, and the result is "x2". In "t.f, t = 1, u" the field is
  // set in the old table, so both u.f and the new t.f are nil.
  for (const Case &c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
}

// ------------------------------------------------------------------------------------------
// Memory failures

// A chunk that touches most of the compiler: nested functions and upvalues, constructors,
// loops with continue and goto, compound assignment, constants and long strings.
const char *const kBusyChunk = R"(
local t = {1, 2, 3, k = "v", [0.5] = 10}
local function add(a, b) return a + b end
local s = 0
for i = 1, #t do
  if i == 2 then continue end
  s += add(t[i], 0)
end
local n = 0
::again:: n = n + 1 if n < 3 then goto again end
local u = 0
local function bump() u += 1 return u end
bump() bump()
local long = "a long string constant that is longer than forty bytes, to be a long string"
local obj = {v = 5}
function obj:get() return self.v end
repeat local r = obj:get() s = s + r until r == 5
return s * 1000 + n * 100 + u * 10 + #long // 10
)";

TEST(CompilerMemory, EmergencyCollectionsDuringCompilationKeepEverything) {
  // Each allocation fails once; the retry after an emergency collection succeeds, so the
  // compilation must succeed and the code must be intact.
  FailAlloc fa;
  lua_State *L = failalloc_newstate(&fa);
  ASSERT_NE(L, nullptr);
  long i = 1;
  for (; i < 100000; i++) {
    // failures is a running total, so the loop compares it with this snapshot to learn whether the
    // planned failure happened in this pass.
    long before = fa.failures;
    // requests is also a running total, so i is added to it to pick the i-th allocation of this
    // compilation.
    fa.fail_at = fa.requests + i;
    fa.fail_once = true;
    int st = luaL_loadstring(L, kBusyChunk);
    // Failures are switched off before the chunk runs, so only allocations made while compiling
    // are tested.
    fa.fail_at = -1;
    ASSERT_EQ(st, LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    // s is 1 + 3 with the 2 skipped, plus 5 from the repeat loop, so 9; n is 3, u is 2, and the
    // long string has 75 bytes, which gives 7. A constant or string lost in a collection would
    // change the sum or raise an error.
    EXPECT_EQ(lua_tointeger(L, -1), 9000 + 300 + 20 + 7) << i;
    lua_settop(L, 0);
    if (fa.failures == before) break; // every allocation point was tried
  }
  // Guards against a test that ends at once because hardly any allocation was made to fail.
  EXPECT_GT(i, 50);
  lua_close(L);
  EXPECT_EQ(fa.in_use, 0u);
}

TEST(CompilerMemory, RunningOutOfMemoryIsAMemoryErrorAndLeaksNothing) {
  FailAlloc fa;
  lua_State *L = failalloc_newstate(&fa, 1);
  ASSERT_NE(L, nullptr);
  // Starting with an error status lets the loop begin. It ends with the first n that is larger
  // than the number of requests a whole compilation makes.
  int st = LUA_ERRMEM;
  long n = 1;
  for (; st != LUA_OK && n < 100000; n++) {
    fa.fail_from(n); // every request from the n-th on fails
    st = luaL_loadstring(L, kBusyChunk);
    // Allocation has to work again before the result is examined, so that the checks and the next
    // round are not hit by the planned failure.
    fa.stop_failing();
    if (st != LUA_OK) {
      // Running out of memory must come out as this status at every point, and never as a syntax
      // or run-time error from a half-finished compilation.
      ASSERT_EQ(st, LUA_ERRMEM) << n;
      EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    }
    lua_settop(L, 0);
  }
  EXPECT_EQ(st, LUA_OK);
  EXPECT_GT(n, 50);
  // The state still compiles and runs normally.
  ASSERT_EQ(luaL_loadstring(L, kBusyChunk), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 9327);
  lua_close(L);
  // Closing the state returns everything it still owns, so bytes left in use would be blocks that
  // a failed compilation lost track of.
  EXPECT_EQ(fa.in_use, 0u);
}

}  // namespace
