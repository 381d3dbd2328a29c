// test_debug.cpp - Line information, activations and locals, hooks, the naming of variables and
// functions in messages, and the typed run-time errors. Script frames are built by hand here, so
// that the naming rules are pinned instruction by instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lua.h"
#include "statetest.h"

namespace {

// What a hand-built prototype holds. Lines are absolute, one per instruction.
struct ProtoSpec {
  std::vector<Instruction> code;
  // Either empty, which leaves the prototype without line information, or exactly as long as code,
  // because push_closure reads lines[i] for every instruction.
  std::vector<int> lines;
  std::vector<const char *> k; // string constants; nullptr stands for the integer 0
  std::vector<const char *> upnames; // nullptr: a stripped name
  struct Local {
    const char *name;
    // Half-open range of instructions: the variable is active at pc when startpc <= pc < endpc.
    // With {"b", 1, 3} it has no name at instruction 0 but has one at 1 and 2.
    int startpc, endpc;
  };
  std::vector<Local> locals;
  // Base from which the first line difference is counted. A value of 0 also makes lua_getinfo
  // report the function as "main" instead of "Lua".
  int linedefined = 1;
  int numparams = 0;
  lu_byte flag = 0;
  // Size of the register window that enter sets up. Code may only use registers below it, and
  // enter puts the stack top halfway through it, so this also decides which unnamed registers
  // count as temporaries.
  lu_byte maxstack = 8;
  // The first character follows the chunk name convention: '@' introduces a file name, '=' a text
  // shown as it is, and anything else is the script text itself. nullptr makes a prototype without
  // a source.
  const char *source = "@test.vek";
};

Instruction ABC(OpCode o, int a, int b, int c, int k = 0) { return CREATE_ABCk(o, a, b, c, k); }
Instruction ABx(OpCode o, int a, int bx) { return CREATE_ABx(o, a, bx); }
// The offset counts from the instruction after the jump, so Jmp(1) at pc 1 lands on pc 3 and
// Jmp(0) simply falls through to pc 2. SETARG_sJ is used because it applies the bias that lets the
// field hold signed offsets.
Instruction Jmp(int offset) {
  Instruction i = CREATE_sJ(OP_JMP, 0, 0);
  SETARG_sJ(i, offset);
  return i;
}

// Sets up script frames without running the interpreter. The expected order is push_closure, then
// enter, then the calls under test, then leave; enter needs the closure on top of the stack, and
// leave puts it back there so that it can be entered again at another instruction.
struct DebugTest : StateTest {
  // Pushes a script closure over a prototype built from spec; its upvalues are closed and nil.
  LClosure *push_closure(const ProtoSpec &spec) {
    Proto *p = luaF_newproto(L);
    LClosure *cl = luaF_newLclosure(L, static_cast<int>(spec.upnames.size()));
    cl->p = p;
    // Puts the closure on the stack before the arrays and strings below are allocated, so that the
    // collector can reach the prototype and what is already hung on it.
    setclLvalue2s(L, L->top.p, cl);
    L->top.p++;
    luaF_initupvals(L, cl);
    int n = static_cast<int>(spec.code.size());
    p->code = luaM_newvector(L, n, Instruction);
    p->sizecode = n;
    for (int i = 0; i < n; i++) p->code[i] = spec.code[i];
    if (!spec.lines.empty()) {
      p->lineinfo = luaM_newvector(L, n, ls_byte);
      p->sizelineinfo = n;
      std::vector<AbsLineInfo> abs;
      int prev = spec.linedefined;
      for (int i = 0; i < n; i++) {
        int delta = spec.lines[i] - prev;
        if (delta < -127 || delta > 127) {
          p->lineinfo[i] = ABSLINEINFO;
          abs.push_back({i, spec.lines[i]});
        } else {
          p->lineinfo[i] = static_cast<ls_byte>(delta);
        }
        prev = spec.lines[i];
      }
      // The entries were collected while walking pc upwards, so the table is sorted by pc, as the
      // line lookup needs it.
      if (!abs.empty()) {
        p->abslineinfo = luaM_newvector(L, abs.size(), AbsLineInfo);
        p->sizeabslineinfo = static_cast<int>(abs.size());
        for (size_t i = 0; i < abs.size(); i++) p->abslineinfo[i] = abs[i];
      }
    }
    int nk = static_cast<int>(spec.k.size());
    if (nk > 0) {
      p->k = luaM_newvector(L, nk, TValue);
      p->sizek = nk;
      for (int i = 0; i < nk; i++) {
        // setsvalue expands to a braced block, so a semicolon after it would end the if statement
        // and leave the else without a partner.
        if (spec.k[i]) setsvalue(L, &p->k[i], luaS_new(L, spec.k[i]))
        else setivalue(&p->k[i], 0);
      }
    }
    int nu = static_cast<int>(spec.upnames.size());
    if (nu > 0) {
      p->upvalues = luaM_newvector(L, nu, Upvaldesc);
      p->sizeupvalues = nu;
      for (int i = 0; i < nu; i++) {
        p->upvalues[i].name = spec.upnames[i] ? luaS_new(L, spec.upnames[i]) : nullptr;
        // instack and idx tell OP_CLOSURE where to capture an upvalue from. This closure is made
        // directly and gets fresh upvalues from luaF_initupvals, so here they only have to hold
        // defined values.
        p->upvalues[i].instack = 0;
        p->upvalues[i].idx = static_cast<lu_byte>(i);
        p->upvalues[i].kind = 0;
      }
    }
    int nl = static_cast<int>(spec.locals.size());
    if (nl > 0) {
      p->locvars = luaM_newvector(L, nl, LocVar);
      p->sizelocvars = nl;
      for (int i = 0; i < nl; i++) {
        p->locvars[i].varname = luaS_new(L, spec.locals[i].name);
        p->locvars[i].startpc = spec.locals[i].startpc;
        p->locvars[i].endpc = spec.locals[i].endpc;
      }
    }
    p->source = spec.source ? luaS_new(L, spec.source) : nullptr;
    p->linedefined = spec.linedefined;
    p->lastlinedefined = spec.lines.empty() ? spec.linedefined : spec.lines.back();
    p->numparams = static_cast<lu_byte>(spec.numparams);
    p->flag = spec.flag;
    p->maxstacksize = spec.maxstack;
    return cl;
  }

  // Makes the closure on top the running function, stopped just after instruction pc (its
  // current instruction), with every register nil.
  CallInfo *enter(int pc) {
    // The closure's own slot becomes the function slot of the new frame, and register 0 is the
    // slot right above it.
    StkId func = L->top.p - 1;
    Proto *p = clLvalue(s2v(func))->p;
    EXPECT_TRUE(lua_checkstack(L, p->maxstacksize + LUA_MINSTACK));
    // Call records are kept in a linked list and reused: the one left behind by an earlier call or
    // enter is taken if there is one, and a new one is added only at the end of the list.
    CallInfo *ci = L->ci->next ? L->ci->next : luaE_extendCI(L, 1);
    ci->func.p = func;
    ci->top.p = func + 1 + p->maxstacksize;
    // Overwrites the whole status, so flags that a test set on a reused record, such as
    // CIST_HOOKED or CIST_FIN, do not carry over into this frame.
    ci->callstatus = 1;
    // savedpc points at the next instruction to run, while error and debug code take the one
    // before it as current. For enter(1) it is code + 2, and the reported line is that of
    // instruction 1.
    ci->u.l.savedpc = p->code + pc + 1;
    ci->u.l.trap = 0;
    ci->u.l.nextraargs = 0;
    // The slots may still hold values from earlier pushes. The tests count on nil, since many
    // expected messages speak of "a nil value" without setting the register first.
    for (StkId r = func + 1; r < ci->top.p; r++) setnilvalue(s2v(r));
    L->ci = ci;
    // For the running function, lua_getlocal accepts unnamed slots only below the top. With
    // maxstack 6 the top is at register 3, so locals 1 to 3 exist and 4 does not; the upper half
    // stays free for values the test pushes.
    L->top.p = func + 1 + p->maxstacksize / 2;
    return ci;
  }

  // Returns to the caller's record, leaving the closure on top.
  void leave() {
    // Read before L->ci moves back, since afterwards the slot belongs to a record that is no
    // longer current. The record itself stays in the list for the next enter.
    StkId func = L->ci->func.p;
    L->ci = L->ci->previous;
    L->top.p = func + 1;
  }

  // Addresses a register of the current frame, so it needs an enter without its leave. The pointer
  // goes stale when the stack is reallocated, which is why the tests ask for it again at each use.
  TValue *reg(int r) { return s2v(L->ci->func.p + 1 + r); }

  // Runs f protected and answers the error message it raised ("" when it returned).
  std::string raised(const std::function<void()> &f) {
    // Kept as an offset because the stack may move while f runs or while the error message is
    // built; a plain pointer could then refer to freed memory.
    ptrdiff_t top = savestack(L, L->top.p);
    int status = statetest_protected(L, f);
    if (status == LUA_OK) return "";
    // The text is copied into a std::string before the top is lowered, because the Lua string may
    // be collected once it is off the stack. An error value that is not a string is reported as
    // "<error object>".
    std::string msg = ttisstring(s2v(L->top.p - 1)) ? svalue(s2v(L->top.p - 1)) : "<error object>";
    L->top.p = restorestack(L, top);
    return msg;
  }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Line information
// ---------------------------------------------------------------------------------------------

TEST_F(DebugTest, LinesDecodeFromDeltasAndAbsoluteEntries) {
  // 300 instructions, one line each from line 6, with absolute entries at 100 and 200.
  ProtoSpec spec;
  spec.linedefined = 5;
  for (int i = 0; i < 300; i++) {
    spec.code.push_back(ABC(OP_MOVE, 0, 0, 0));
    // Apart from the jumps from 105 to 500 and from 599 to 900, each line is one above the
    // previous, so those two steps are the only ones too big for a byte.
    spec.lines.push_back(i < 100 ? 6 + i : i < 200 ? 500 + (i - 100) : 900 + (i - 200));
  }
  LClosure *cl = push_closure(spec);
  const Proto *p = cl->p;
  ASSERT_EQ(p->sizeabslineinfo, 2);
  struct Case { int pc, line; } cases[] = {{0, 6}, {99, 105}, {100, 500}, {150, 550}, {199, 599},
                                          {200, 900}, {255, 955}, {299, 999}};
  for (const Case &c : cases) EXPECT_EQ(luaG_getfuncline(p, c.pc), c.line) << c.pc;

  // A negative difference and no line information at all.
  ProtoSpec back;
  back.code = {ABC(OP_MOVE, 0, 0, 0), ABC(OP_MOVE, 0, 0, 0), ABC(OP_MOVE, 0, 0, 0)};
  // Counted from linedefined 1, the differences are +3, -2 and +1, so instruction 1 decodes to 1 +
  // 3 - 2 = 2.
  back.lines = {4, 2, 3};
  EXPECT_EQ(luaG_getfuncline(push_closure(back)->p, 1), 2);
  ProtoSpec stripped;
  stripped.code = {ABC(OP_RETURN0, 0, 0, 0)};
  EXPECT_EQ(luaG_getfuncline(push_closure(stripped)->p, 0), -1);
}

TEST_F(DebugTest, ValidLinesSkipTheHiddenVarargInstruction) {
  struct Case { int second_line; std::vector<int> want; } cases[] = {{11, {11, 12}}, {10, {10, 12}}};
  for (const Case &c : cases) {
    ProtoSpec spec;
    spec.linedefined = 10;
    spec.flag = PF_VAHID;
    spec.code = {ABC(OP_VARARGPREP, 0, 0, 0), ABC(OP_LOADNIL, 0, 0, 0), ABC(OP_RETURN0, 0, 0, 0)};
    spec.lines = {10, c.second_line, 12};
    push_closure(spec);
    lua_Debug ar;
    ASSERT_EQ(lua_getinfo(L, ">L", &ar), 1);
    ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
    std::vector<int> got;
    // The table has line numbers as keys and true as value. The range 0 to 20 covers every line
    // used here with room on both sides, so a stray entry near them would show up as well.
    for (int line = 0; line <= 20; line++) {
      if (lua_rawgeti(L, -1, line) == LUA_TBOOLEAN) got.push_back(line);
      lua_pop(L, 1);
    }
    EXPECT_EQ(got, c.want) << c.second_line;
    lua_settop(L, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Activations and locals
// ---------------------------------------------------------------------------------------------

namespace {
// Collects what inspect_self finds while it is active, because its activation is gone by the time
// the test compares the results.
struct InfoSeen {
  int levels = 0;
  lua_Debug ar{};
  int status = -1;
  std::string locals;
};
InfoSeen g_info;

int inspect_self(lua_State *L) {
  lua_Debug ar;
  g_info.levels = 0;
  while (lua_getstack(L, g_info.levels, &ar)) g_info.levels++;
  // Level 0 is the function that asks, here inspect_self itself. The loop above stops at the first
  // level that does not exist, which makes levels the number of active functions.
  lua_getstack(L, 0, &g_info.ar);
  g_info.status = lua_getinfo(L, "Slnutr", &g_info.ar);
  g_info.locals.clear();
  for (int n = 1;; n++) {
    // Each name that is found comes with its value pushed on the stack, so the value has to be
    // popped before the next query; otherwise it would itself turn into another temporary of this
    // function and the loop would not end.
    const char *name = lua_getlocal(L, &g_info.ar, n);
    if (!name) break;
    g_info.locals += name;
    g_info.locals += "=";
    g_info.locals += luaL_typename(L, -1);
    g_info.locals += " ";
    lua_pop(L, 1);
  }
  return 0;
}

int nest_once(lua_State *L) {
  lua_pushcfunction(L, inspect_self);
  // The two arguments are the only values in the callee's frame, and they turn up there as two
  // unnamed temporaries, a number and a string.
  lua_pushinteger(L, 1);
  lua_pushstring(L, "two");
  lua_call(L, 2, 0);
  return 0;
}
} // namespace

TEST_F(DebugTest, NativeActivations) {
  lua_Debug ar;
  EXPECT_EQ(lua_getstack(L, 0, &ar), 0) << "no function runs at the base";
  EXPECT_EQ(lua_getstack(L, -1, &ar), 0);

  lua_pushcfunction(L, nest_once);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << str(-1);
  EXPECT_EQ(g_info.levels, 2);
  EXPECT_EQ(g_info.status, 1);
  EXPECT_STREQ(g_info.ar.what, "C");
  EXPECT_STREQ(g_info.ar.source, "=[C]");
  EXPECT_EQ(g_info.ar.srclen, 4u);
  EXPECT_STREQ(g_info.ar.short_src, "[C]");
  EXPECT_EQ(g_info.ar.currentline, -1);
  EXPECT_EQ(g_info.ar.linedefined, -1);
  EXPECT_EQ(g_info.ar.lastlinedefined, -1);
  EXPECT_EQ(g_info.ar.nups, 0);
  EXPECT_EQ(g_info.ar.nparams, 0);
  EXPECT_EQ(g_info.ar.isvararg, 1);
  EXPECT_EQ(g_info.ar.istailcall, 0);
  EXPECT_EQ(g_info.ar.extraargs, 0);
  EXPECT_STREQ(g_info.ar.namewhat, ""); // called from native code: no name
  EXPECT_EQ(g_info.ar.name, nullptr);
  EXPECT_EQ(g_info.ar.ftransfer, 0);
  EXPECT_EQ(g_info.locals, "(C temporary)=number (C temporary)=string ");
}

TEST_F(DebugTest, InfoOfAFunctionOnTop) {
  lua_pushinteger(L, 5);
  lua_pushcclosure(L, nest_once, 1);
  lua_Debug ar;
  EXPECT_EQ(lua_getinfo(L, ">Su", &ar), 1);
  EXPECT_EQ(lua_gettop(L), 0) << "the function is popped";
  EXPECT_EQ(ar.nups, 1);
  EXPECT_STREQ(ar.what, "C");

  // Unknown letters answer 0 but the known ones are still filled; f and L push in order.
  lua_pushcfunction(L, nest_once);
  // A value that cannot be the answer, so the check below proves that 'l' was filled in although
  // the unknown letter 'x' made the call return 0.
  ar.currentline = 99;
  EXPECT_EQ(lua_getinfo(L, ">lxfL", &ar), 0);
  EXPECT_EQ(ar.currentline, -1);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tocfunction(L, 1), nest_once);
  EXPECT_TRUE(lua_isnil(L, 2)) << "a native function has no line table";
  lua_settop(L, 0);

  // The main chunk of a source without a name.
  ProtoSpec spec;
  spec.linedefined = 0;
  spec.source = nullptr;
  spec.code = {ABC(OP_RETURN0, 0, 0, 0)};
  spec.lines = {1};
  spec.upnames = {"_ENV"};
  push_closure(spec);
  EXPECT_EQ(lua_getinfo(L, ">Su", &ar), 1);
  EXPECT_STREQ(ar.what, "main");
  EXPECT_STREQ(ar.source, "=?");
  EXPECT_EQ(ar.srclen, 2u);
  EXPECT_STREQ(ar.short_src, "?");
  EXPECT_EQ(ar.nups, 1);
  EXPECT_EQ(ar.isvararg, 0);
}

TEST_F(DebugTest, ScriptActivationLocalsAndTemporaries) {
  ProtoSpec spec;
  spec.linedefined = 3;
  spec.numparams = 1;
  spec.code = {ABC(OP_LOADINT, 1, 0, 0), ABC(OP_MOVE, 2, 1, 0), ABC(OP_RETURN0, 0, 0, 0)};
  spec.lines = {4, 5, 6};
  // Both variables are active at instruction 1, where the frame is stopped, but only "a" is active
  // at instruction 0. The query without an activation at the end of the test relies on that
  // difference.
  spec.locals = {{"a", 0, 3}, {"b", 1, 3}};
  spec.maxstack = 6;
  push_closure(spec);
  enter(1);
  setivalue(reg(0), 10);
  setivalue(reg(1), 20);
  lua_Debug ar;
  ASSERT_EQ(lua_getstack(L, 0, &ar), 1);
  ASSERT_EQ(lua_getinfo(L, "Sl", &ar), 1);
  EXPECT_STREQ(ar.what, "Lua");
  EXPECT_STREQ(ar.short_src, "test.vek");
  EXPECT_EQ(ar.currentline, 5);
  EXPECT_EQ(ar.linedefined, 3);

  EXPECT_STREQ(lua_getlocal(L, &ar, 1), "a");
  EXPECT_EQ(lua_tointeger(L, -1), 10);
  lua_pop(L, 1);
  EXPECT_STREQ(lua_getlocal(L, &ar, 2), "b");
  lua_pop(L, 1);
  EXPECT_STREQ(lua_getlocal(L, &ar, 3), "(temporary)"); // below the top, unnamed
  lua_pop(L, 1);
  EXPECT_EQ(lua_getlocal(L, &ar, 4), nullptr); // at the top
  EXPECT_EQ(lua_getlocal(L, &ar, 0), nullptr);
  EXPECT_EQ(lua_getlocal(L, &ar, -1), nullptr) << "no hidden varargs";

  // lua_setlocal takes the new value from the top of the stack and pops it when the local exists.
  // The second call asks for local 9, beyond the top, so its value stays and has to be popped by
  // hand.
  lua_pushinteger(L, 77);
  EXPECT_STREQ(lua_setlocal(L, &ar, 2), "b");
  EXPECT_EQ(ivalue(reg(1)), 77);
  lua_pushinteger(L, 1);
  int top = lua_gettop(L);
  EXPECT_EQ(lua_setlocal(L, &ar, 9), nullptr);
  EXPECT_EQ(lua_gettop(L), top) << "nothing popped when there is no such local";
  lua_pop(L, 1);
  leave();

  // Without an activation: the parameter names of the function on top.
  EXPECT_STREQ(lua_getlocal(L, nullptr, 1), "a");
  EXPECT_EQ(lua_getlocal(L, nullptr, 2), nullptr) << "b is not active at the first instruction";
}

TEST_F(DebugTest, HiddenVarargsAreNegativeLocals) {
  ProtoSpec spec;
  spec.flag = PF_VAHID;
  spec.code = {ABC(OP_VARARGPREP, 0, 0, 0), ABC(OP_RETURN0, 0, 0, 0)};
  spec.lines = {1, 1};
  // Frame as it is after entry: two extra arguments below the moved function slot.
  lua_pushinteger(L, 100); // old function slot (cleared on entry; any value here)
  lua_pushinteger(L, 11);  // extra 1
  lua_pushinteger(L, 22);  // extra 2
  push_closure(spec);
  CallInfo *ci = enter(1);
  // enter has just reset this count to 0, so it must be set afterwards. With two extra arguments,
  // local -1 is read two slots below the function (11), -2 one slot below it (22), and -3 is
  // beyond the count.
  ci->u.l.nextraargs = 2;
  lua_Debug ar;
  ASSERT_EQ(lua_getstack(L, 0, &ar), 1);
  EXPECT_STREQ(lua_getlocal(L, &ar, -1), "(vararg)");
  EXPECT_EQ(lua_tointeger(L, -1), 11);
  EXPECT_STREQ(lua_getlocal(L, &ar, -2), "(vararg)");
  EXPECT_EQ(lua_tointeger(L, -1), 22);
  EXPECT_EQ(lua_getlocal(L, &ar, -3), nullptr);
  lua_pop(L, 2);
  leave();
}

// ---------------------------------------------------------------------------------------------
// Naming in messages
// ---------------------------------------------------------------------------------------------

TEST_F(DebugTest, CallErrorsNameTheCalledVariable) {
  // Every program ends in an OP_CALL on a nil register, and the name comes from looking back for
  // the instruction that last set that register. A move is followed to its source, so the 'up'
  // loaded into register 0 still names register 1. A call wipes the registers from its A upwards,
  // so a value it left there has no name.
  struct Case {
    const char *what;
    std::vector<Instruction> code;
    std::vector<ProtoSpec::Local> locals;
    const char *want;
  } cases[] = {
      {"global", {ABC(OP_GETTABUP, 0, 0, 0), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:2: attempt to call a nil value (global 'foo')"},
      {"field of an upvalue", {ABC(OP_GETTABUP, 0, 1, 0), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:2: attempt to call a nil value (field 'foo')"},
      {"local", {ABC(OP_LOADNIL, 0, 0, 0), ABC(OP_CALL, 0, 1, 1)}, {{"f", 1, 2}},
       "test.vek:2: attempt to call a nil value (local 'f')"},
      {"upvalue", {ABC(OP_GETUPVAL, 0, 1, 0), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:2: attempt to call a nil value (upvalue 'up')"},
      {"method", {ABC(OP_SELF, 1, 0, 0), ABC(OP_CALL, 1, 2, 1)}, {{"obj", 0, 2}},
       "test.vek:2: attempt to call a nil value (method 'foo')"},
      {"field of a local _ENV", {ABC(OP_GETFIELD, 1, 0, 0), ABC(OP_CALL, 1, 1, 1)}, {{"_ENV", 0, 2}},
       "test.vek:2: attempt to call a nil value (global 'foo')"},
      {"field of another local", {ABC(OP_GETFIELD, 1, 0, 0), ABC(OP_CALL, 1, 1, 1)}, {{"t", 0, 2}},
       "test.vek:2: attempt to call a nil value (field 'foo')"},
      {"integer index", {ABC(OP_GETINDEX, 0, 2, 3), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:2: attempt to call a nil value (field 'integer index')"},
      {"key register holding a constant", {ABx(OP_LOADK, 3, 0), ABC(OP_GETTABLE, 0, 2, 3), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:3: attempt to call a nil value (field 'foo')"},
      {"key register of unknown value", {ABC(OP_GETTABLE, 0, 2, 3), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:2: attempt to call a nil value (field '?')"},
      {"move from a lower register", {ABC(OP_GETUPVAL, 0, 1, 0), ABC(OP_MOVE, 1, 0, 0), ABC(OP_CALL, 1, 1, 1)}, {},
       "test.vek:3: attempt to call a nil value (upvalue 'up')"},
      // Set only on one path (before the jump's target): no name.
      {"set before a join", {ABC(OP_TEST, 4, 0, 0), Jmp(1), ABC(OP_GETTABUP, 0, 0, 0), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:4: attempt to call a nil value"},
      {"set after the join", {ABC(OP_TEST, 4, 0, 0), Jmp(0), ABC(OP_GETTABUP, 0, 0, 0), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:4: attempt to call a nil value (global 'foo')"},
      {"clobbered by a call", {ABC(OP_GETTABUP, 0, 0, 0), ABC(OP_CALL, 0, 1, 1), ABC(OP_CALL, 0, 1, 1)}, {},
       "test.vek:3: attempt to call a nil value"},
  };
  // In "set before a join", the jump at pc 1 goes to pc 3 and can skip the load at pc 2, so the
  // load does not prove what register 0 holds. With offset 0 the jump lands on the load itself,
  // which then runs on both paths, and the name comes back.
  for (const Case &c : cases) {
    ProtoSpec spec;
    spec.code = c.code;
    // Instruction i is on line i + 1, so the line in the message also shows which instruction was
    // taken as current: 2 for programs of two instructions, 4 for those of four.
    for (size_t i = 0; i < c.code.size(); i++) spec.lines.push_back(static_cast<int>(i) + 1);
    spec.k = {"foo"};
    // The order matters to the programs: OP_GETTABUP on upvalue 0, called _ENV, makes 'foo' a
    // global, while the same access through upvalue 1 makes it a field.
    spec.upnames = {"_ENV", "up"};
    spec.locals = c.locals;
    push_closure(spec);
    int pc = static_cast<int>(c.code.size()) - 1;
    enter(pc);
    // The A operand of the final call is the register that holds the called value, so each program
    // chooses which register gets named.
    int a = GETARG_A(c.code[pc]);
    EXPECT_EQ(raised([&] { luaG_callerror(L, reg(a)); }), c.want) << c.what;
    leave();
    lua_settop(L, 0);
  }
}

TEST_F(DebugTest, TypeErrorsNameRegistersAndUpvalues) {
  ProtoSpec spec;
  // Stopped at instruction 1, register 1 is traced to the upvalue load before it. Stopped at
  // instruction 3, register 0 is the local x and register 3 is traced to the constant loaded at
  // instruction 2.
  spec.code = {ABC(OP_GETUPVAL, 1, 1, 0), ABC(OP_GETFIELD, 2, 1, 0), ABx(OP_LOADK, 3, 0), ABC(OP_ADD, 4, 0, 3)};
  spec.lines = {1, 2, 3, 4};
  spec.k = {"foo"};
  spec.upnames = {"_ENV", "up"};
  spec.locals = {{"x", 0, 4}};
  LClosure *cl = push_closure(spec);
  enter(1);
  EXPECT_EQ(raised([&] { luaG_typeerror(L, reg(1), "index"); }), "test.vek:2: attempt to index a nil value (upvalue 'up')");
  // The upvalue's own value slot is named too.
  EXPECT_EQ(raised([&] { luaG_typeerror(L, cl->upvals[1]->v.p, "index"); }),
            "test.vek:2: attempt to index a nil value (upvalue 'up')");
  leave();
  // Builds the frame anew at the addition, which sets all registers back to nil; the operands are
  // then filled in separately for each error.
  enter(3);
  // Both operands are unfit for arithmetic, a boolean and a nil, and the first one is blamed.
  setbtvalue(reg(0));
  EXPECT_EQ(raised([&] { luaG_opinterror(L, reg(0), reg(3), "perform arithmetic on"); }),
            "test.vek:4: attempt to perform arithmetic on a boolean value (local 'x')");
  // 1.5 cannot become an integer while 1 already is one, so the message is about the first
  // operand.
  setfltvalue(reg(0), 1.5);
  setivalue(reg(3), 1);
  EXPECT_EQ(raised([&] { luaG_tointerror(L, reg(0), reg(3)); }),
            "test.vek:4: number (local 'x') has no integer representation");
  setsvalue(L, reg(0), luaS_new(L, "s"));
  // The first operand is now a string, which can be concatenated, so the blame goes to the second.
  // Its name comes from the OP_LOADK that set the register and not from the value, so false is
  // still called constant 'foo'.
  setbfvalue(reg(3));
  EXPECT_EQ(raised([&] { luaG_concaterror(L, reg(0), reg(3)); }),
            "test.vek:4: attempt to concatenate a boolean value (constant 'foo')");
  // A value that lives nowhere in the frame gets no name.
  TValue loose;
  setnilvalue(&loose);
  EXPECT_EQ(raised([&] { luaG_typeerror(L, &loose, "call"); }), "test.vek:4: attempt to call a nil value");
  leave();
}

namespace {
std::string g_name;

// Asks about its own activation. The answer depends on the caller's current instruction, so this
// function has to be called directly from the frame under test.
int record_name(lua_State *L) {
  lua_Debug ar;
  lua_getstack(L, 0, &ar);
  lua_getinfo(L, "n", &ar);
  g_name = std::string(ar.namewhat) + ":" + (ar.name ? ar.name : "-");
  return 0;
}
} // namespace

TEST_F(DebugTest, CalledFunctionsAreNamedFromTheCallingInstruction) {
  struct Case {
    Instruction i;
    // A selector used by the loop below, not a real call status: 0 leaves the frame alone, 1 marks
    // it as running a hook and 2 as running a finalizer.
    lu_byte status;
    const char *want;
  } cases[] = {
      {ABC(OP_TFORCALL, 0, 0, 1), 0, "for iterator:for iterator"},
      {ABC(OP_SELF, 0, 1, 0), 0, "metamethod:index"},
      {ABC(OP_GETTABUP, 0, 0, 0), 0, "metamethod:index"},
      {ABC(OP_GETINDEX, 0, 1, 2), 0, "metamethod:index"},
      {ABC(OP_SETFIELD, 0, 0, 1), 0, "metamethod:newindex"},
      {ABC(OP_MMBIN, 0, 1, TM_ADD), 0, "metamethod:add"},
      {ABC(OP_MMBINK, 0, 1, TM_SHL), 0, "metamethod:shl"},
      {ABC(OP_UNM, 0, 1, 0), 0, "metamethod:unm"},
      {ABC(OP_BNOT, 0, 1, 0), 0, "metamethod:bnot"},
      {ABC(OP_LEN, 0, 1, 0), 0, "metamethod:len"},
      {ABC(OP_CONCAT, 0, 2, 0), 0, "metamethod:concat"},
      {ABC(OP_EQ, 0, 1, 0), 0, "metamethod:eq"},
      {ABC(OP_LT, 0, 1, 0), 0, "metamethod:lt"},
      {ABC(OP_GTIMM, 0, 1, 0), 0, "metamethod:lt"},
      {ABC(OP_LEIMM, 0, 1, 0), 0, "metamethod:le"},
      {ABC(OP_GEIMM, 0, 1, 0), 0, "metamethod:le"},
      {ABC(OP_CLOSE, 0, 0, 0), 0, "metamethod:close"},
      {ABC(OP_RETURN, 0, 1, 0), 0, "metamethod:close"},
      {ABC(OP_EQK, 0, 0, 0), 0, ":-"},
      {ABC(OP_EQIMM, 0, 1, 0), 0, ":-"},
      {ABC(OP_LEN, 0, 1, 0), 1, "hook:?"},
      {ABC(OP_LEN, 0, 1, 0), 2, "metamethod:__gc"},
  };
  // The instruction under test is not executed; it only has to be the current one of the frame
  // that calls record_name. Comparisons written with > or >= against an immediate report lt and
  // le, since a > 5 is answered as 5 < a.
  for (const Case &c : cases) {
    ProtoSpec spec;
    spec.code = {c.i, ABC(OP_RETURN0, 0, 0, 0)};
    spec.lines = {1, 1};
    spec.k = {"foo", "bar"};
    spec.upnames = {"_ENV"};
    push_closure(spec);
    CallInfo *ci = enter(0);
    // These marks win over the instruction: the same OP_LEN that gives "metamethod:len" in a plain
    // frame gives "hook:?" or "metamethod:__gc" here.
    if (c.status == 1) ci->callstatus |= CIST_HOOKED;
    if (c.status == 2) ci->callstatus |= CIST_FIN;
    g_name.clear();
    lua_pushcfunction(L, record_name);
    lua_call(L, 0, 0);
    EXPECT_EQ(g_name, c.want) << luaP_opnames[GET_OPCODE(c.i)];
    leave();
    lua_settop(L, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Typed errors from native code and error plumbing
// ---------------------------------------------------------------------------------------------

TEST_F(DebugTest, TypedErrorMessages) {
  // From a native activation no position is added and no variable is named.
  lua_pushinteger(L, 1);      // 1
  lua_pushstring(L, "x");     // 2
  lua_newtable(L);            // 3
  lua_newtable(L);            // 4
  lua_newtable(L);            // 5: named Point
  lua_newtable(L);
  lua_pushstring(L, "Point");
  // A string in the metatable's __name field replaces the basic type name in messages, so this
  // table is reported as "Point" and not as "table".
  lua_setfield(L, -2, "__name");
  // Pops the metatable, so the next value pushed really lands at index 6.
  lua_setmetatable(L, 5);
  lua_pushnumber(L, 1.5);     // 6
  lua_pushnil(L);             // 7
  // Turns an index from the list above into the address of the value, worked out at each use so
  // that it holds even if the stack has moved in between.
  auto v = [&](int i) { return s2v(L->ci->func.p + i); };
  struct Case {
    std::function<void()> f;
    const char *want;
  } cases[] = {
      {[&] { luaG_ordererror(L, v(1), v(2)); }, "attempt to compare number with string"},
      {[&] { luaG_ordererror(L, v(3), v(4)); }, "attempt to compare two table values"},
      {[&] { luaG_ordererror(L, v(5), v(1)); }, "attempt to compare Point with number"},
      {[&] { luaG_concaterror(L, v(2), v(3)); }, "attempt to concatenate a table value"},
      {[&] { luaG_concaterror(L, v(3), v(2)); }, "attempt to concatenate a table value"},
      {[&] { luaG_concaterror(L, v(1), v(7)); }, "attempt to concatenate a nil value"},
      {[&] { luaG_opinterror(L, v(1), v(5), "perform arithmetic on"); }, "attempt to perform arithmetic on a Point value"},
      {[&] { luaG_opinterror(L, v(7), v(3), "perform bitwise operation on"); }, "attempt to perform bitwise operation on a nil value"},
      {[&] { luaG_tointerror(L, v(6), v(1)); }, "number has no integer representation"},
      {[&] { luaG_forerror(L, v(2), "limit"); }, "bad 'for' limit (number expected, got string)"},
      {[&] { luaG_forerror(L, v(3), "initial value"); }, "bad 'for' initial value (number expected, got table)"},
      {[&] { luaG_typeerror(L, v(7), "index"); }, "attempt to index a nil value"},
      {[&] { luaG_typeerror(L, v(5), "get length of"); }, "attempt to get length of a Point value"},
      {[&] { luaG_callerror(L, v(4)); }, "attempt to call a table value"},
      {[&] { luaG_runerror(L, "%d%% of %s", 5, "it"); }, "5% of it"},
  };
  // With two operands, the message is about the one that does not fit: 1 and nil blame the nil in
  // a concatenation, and 1 and the Point table blame the table in arithmetic. If neither fits, the
  // first is named, as with nil and a table in the bitwise case.
  for (const Case &c : cases) EXPECT_EQ(raised(c.f), c.want);
}

TEST_F(DebugTest, AlreadyDefinedGlobalNamesTheConstant) {
  ProtoSpec spec;
  spec.code = {ABx(OP_ERRNNIL, 0, 1), ABC(OP_RETURN0, 0, 0, 0)};
  spec.lines = {7, 7};
  // The second constant is the integer 0, which cannot serve as a variable name.
  spec.k = {"g", nullptr};
  LClosure *cl = push_closure(spec);
  enter(0);
  // The last argument is the constant's index plus one. So 1 finds "g", 2 finds the integer and
  // falls back to '?', and 0 stands for no recorded constant, again '?'.
  EXPECT_EQ(raised([&] { luaG_errnnil(L, cl, 1); }), "test.vek:7: global 'g' already defined");
  EXPECT_EQ(raised([&] { luaG_errnnil(L, cl, 0); }), "test.vek:7: global '?' already defined");
  EXPECT_EQ(raised([&] { luaG_errnnil(L, cl, 2); }), "test.vek:7: global '?' already defined");
  leave();
}

TEST_F(DebugTest, PositionPrefixes) {
  // Without a source the line is dropped as well, so 3 shows up as '?'. A source that is script
  // text is cut at its first line break and marked with dots.
  struct Case { const char *src; int line; const char *want; } cases[] = {
      {nullptr, 3, "?:?: m"},
      {"@dir/file.vek", 7, "dir/file.vek:7: m"},
      {"=stdin", 2, "stdin:2: m"},
      {"x = 1\ny = 2", 1, "[string \"x = 1...\"]:1: m"},
  };
  for (const Case &c : cases) {
    TString *src = c.src ? luaS_new(L, c.src) : nullptr;
    // The result is a string on the Lua stack, so it has to be compared before the stack is
    // cleared.
    EXPECT_STREQ(luaG_addinfo(L, "m", src, c.line), c.want);
    lua_settop(L, 0);
  }
}

namespace {
int raise_with_handler_count(lua_State *L) {
  lua_pushstring(L, "inner");
  return lua_error(L);
}
int prefix_handler(lua_State *L) {
  // The value returned here replaces the error object that lua_pcall leaves on the stack, so the
  // caller sees the bracketed text.
  lua_pushfstring(L, "[%s]", lua_tostring(L, 1));
  return 1;
}
} // namespace

TEST_F(DebugTest, RunErrorsGoThroughTheMessageHandler) {
  // Pushed first so that it sits at index 1, the position passed to lua_pcall as message handler.
  lua_pushcfunction(L, prefix_handler);
  lua_pushcfunction(L, raise_with_handler_count);
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "[inner]");
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

namespace {
std::vector<int> g_hook_lines;
std::vector<int> g_hook_events;

void record_hook(lua_State *L, lua_Debug *ar) {
  (void)L;
  g_hook_events.push_back(ar->event);
  g_hook_lines.push_back(ar->currentline);
}
} // namespace

TEST_F(DebugTest, HookSettingsAndTraps) {
  ProtoSpec spec;
  spec.code = {ABC(OP_RETURN0, 0, 0, 0)};
  spec.lines = {1};
  push_closure(spec);
  CallInfo *ci = enter(0);
  lua_sethook(L, record_hook, LUA_MASKLINE | LUA_MASKCOUNT, 5);
  EXPECT_EQ(lua_gethook(L), record_hook);
  EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE | LUA_MASKCOUNT);
  EXPECT_EQ(lua_gethookcount(L), 5);
  // The running counter starts from the full interval, so the first count event comes after five
  // instructions.
  EXPECT_EQ(L->hookcount, 5);
  // enter left the trap at 0, so a nonzero value can only come from lua_sethook, which marks the
  // script frames that are already active.
  EXPECT_NE(ci->u.l.trap, 0u) << "running Lua functions notice the new hook";
  lua_sethook(L, record_hook, 0, 3); // a zero mask turns the hook off
  EXPECT_EQ(lua_gethook(L), nullptr);
  EXPECT_EQ(lua_gethookmask(L), 0);
  // A null function turns the hook off just as a zero mask does, and the requested mask is not
  // kept.
  lua_sethook(L, nullptr, LUA_MASKCALL, 0);
  EXPECT_EQ(lua_gethookmask(L), 0);
  leave();
}

TEST_F(DebugTest, LineHooksFollowLineChangesAndBackwardJumps) {
  ProtoSpec spec;
  spec.code.assign(6, ABC(OP_MOVE, 0, 0, 0));
  spec.lines = {1, 1, 2, 2, 3, 3};
  spec.linedefined = 1;
  push_closure(spec);
  CallInfo *ci = enter(0);
  Proto *p = ci_func(ci)->p;
  lua_sethook(L, record_hook, LUA_MASKLINE, 0);
  g_hook_lines.clear();
  // Last instruction seen by the line hook. Starting at 0 makes the first traced instruction count
  // as a repeat, since a pc not above the previous one fires even when the line is unchanged.
  L->oldpc = 0;
  // Executes 0..4, then loops back to 1 and 0 (as a one-line loop would).
  for (int pc : {0, 1, 2, 3, 4, 1, 0, 1}) EXPECT_EQ(luaG_traceexec(L, p->code + pc), 1);
  // The five events come from pc 0 (not above oldpc), 2 and 4 (new lines), then 1 and 0 (steps
  // backwards). The other three steps move forward within one line and stay silent.
  EXPECT_EQ(g_hook_lines, (std::vector<int>{1, 2, 3, 1, 1}));

  // Count hooks every second instruction; the line hook is off.
  lua_sethook(L, record_hook, LUA_MASKCOUNT, 2);
  g_hook_events.clear();
  // With an interval of 2, the second and fourth instructions fire, and the fifth only begins a
  // new count.
  for (int pc = 0; pc < 5; pc++) luaG_traceexec(L, p->code + pc);
  EXPECT_EQ(g_hook_events, (std::vector<int>{LUA_HOOKCOUNT, LUA_HOOKCOUNT}));

  // With only a call hook there is nothing to trace per instruction: the trap goes off.
  lua_sethook(L, record_hook, LUA_MASKCALL, 0);
  EXPECT_EQ(luaG_traceexec(L, p->code), 0);
  EXPECT_EQ(ci->u.l.trap, 0u);
  lua_sethook(L, nullptr, 0, 0);
  leave();
}

TEST_F(DebugTest, FunctionEntryTrace) {
  struct Case { lu_byte flag; int startpc; int answer; size_t calls; } cases[] = {
      {0, 0, 1, 1},        // a fresh start: call hook
      {PF_VAHID, 0, 0, 0}, // vararg: its first instruction calls the hook later
      {0, 1, 1, 0},        // a continuation: no hook
  };
  for (const Case &c : cases) {
    ProtoSpec spec;
    spec.flag = c.flag;
    spec.code = {ABC(c.flag ? OP_VARARGPREP : OP_MOVE, 0, 0, 0), ABC(OP_RETURN0, 0, 0, 0)};
    spec.lines = {1, 1};
    push_closure(spec);
    CallInfo *ci = enter(0);
    // enter(0) leaves savedpc one past the first instruction, so it is set again here. Exactly at
    // the start of the code means that nothing has run yet; anything later is a function being
    // continued.
    ci->u.l.savedpc = ci_func(ci)->p->code + c.startpc;
    lua_sethook(L, record_hook, LUA_MASKCALL, 0);
    g_hook_events.clear();
    EXPECT_EQ(luaG_tracecall(L), c.answer);
    EXPECT_EQ(g_hook_events.size(), c.calls);
    EXPECT_NE(ci->u.l.trap, 0u);
    lua_sethook(L, nullptr, 0, 0);
    leave();
    lua_settop(L, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Compiled scripts: what native code and hooks see of running script functions
// ---------------------------------------------------------------------------------------------

namespace {
struct ScriptDebugTest : DebugTest {
  // Returns nothing because ASSERT_EQ can only be used in void functions. Mode "t" accepts source
  // text only, and the '=' in the chunk name makes positions read "s:line".
  void load(const char *src) {
    ASSERT_EQ(luaL_loadbufferx(L, src, std::strlen(src), "=s", "t"), LUA_OK) << str(-1);
  }
};

std::vector<std::string> g_seen;

std::string describe_level(lua_State *L, int level) {
  lua_Debug ar;
  if (!lua_getstack(L, level, &ar)) return "none";
  lua_getinfo(L, "Slnut", &ar);
  // ar.name is appended only when namewhat is not empty, since it may be null for a function
  // without a name.
  std::string s = std::string(ar.what) + " " + (ar.namewhat[0] ? std::string(ar.namewhat) + " " + ar.name : "-") +
                  " line " + std::to_string(ar.currentline) + " def " + std::to_string(ar.linedefined) + "-" +
                  std::to_string(ar.lastlinedefined) + " params " + std::to_string(ar.nparams) +
                  (ar.isvararg ? " vararg" : "") + (ar.istailcall ? " tail" : "");
  for (int n = 1;; n++) {
    const char *name = lua_getlocal(L, &ar, n);
    if (!name) break;
    // Integers are shown by value and everything else by type name, so the text does not depend on
    // addresses.
    s += std::string(" ") + name + "=" + (lua_isinteger(L, -1) ? std::to_string(lua_tointeger(L, -1)) : luaL_typename(L, -1));
    lua_pop(L, 1);
  }
  // Only the first extra argument is asked for, so a call with 40 and 50 shows just 40. Functions
  // without hidden varargs answer null and add nothing.
  const char *va = lua_getlocal(L, &ar, -1);
  if (va) {
    s += std::string(" ") + va + "=" + std::to_string(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  return s;
}

int probe_stack(lua_State *L) {
  // Every call adds two entries, first the native function itself and then its caller, so the two
  // probes in the script below give four.
  g_seen.push_back(describe_level(L, 0));
  g_seen.push_back(describe_level(L, 1));
  return 0;
}
} // namespace

TEST_F(ScriptDebugTest, ScriptActivationsSeenFromNativeCode) {
  lua_register(L, "probe", probe_stack);
  load("local function g()\n"
       "  probe()\n"
       "end\n"
       "local function f(a, ...)\n"
       "  local x = 5\n"
       "  probe()\n"
       "  return g()\n"
       "end\n"
       "f(1, 40, 50)\n");
  g_seen.clear();
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << str(-1);
  ASSERT_EQ(g_seen.size(), 4u);
  // The "-1--1" is the first and last defined line, both -1 for a native function, joined by a
  // dash.
  EXPECT_EQ(g_seen[0], "C global probe line -1 def -1--1 params 0 vararg");
  // The compiler keeps the vararg parameter as a hidden local; the extra arguments are negative locals.
  EXPECT_EQ(g_seen[1], "Lua local f line 6 def 4-8 params 1 vararg a=1 (vararg table)=nil x=5 (vararg)=40");
  EXPECT_EQ(g_seen[2], "C global probe line -1 def -1--1 params 0 vararg");
  EXPECT_EQ(g_seen[3], "Lua - line 2 def 1-3 params 0 tail") << "entered by a tail call: no name";
}

namespace {
void record_line(lua_State *L, lua_Debug *ar) {
  (void)L;
  g_hook_lines.push_back(ar->currentline);
}

struct Transfer {
  std::string text;
};
Transfer g_transfer;

void record_transfer(lua_State *L, lua_Debug *ar) {
  lua_getinfo(L, "nr", ar);
  // The hook also fires for the main chunk, which has no name here; the null test has to come
  // first because a std::string must not be built from a null pointer.
  if (ar->name == nullptr || std::string(ar->name) != "f") return;
  g_transfer.text += ar->event == LUA_HOOKCALL ? "call" : "return";
  for (int i = 0; i < ar->ntransfer; i++) {
    // ftransfer is the local index of the first value passed and ntransfer their number, so the
    // arguments or results can be read like ordinary locals. In the test that gives 1 and 2 on the
    // call, then 3 and 7 on the return.
    lua_getlocal(L, ar, ar->ftransfer + i);
    g_transfer.text += " " + std::to_string(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  g_transfer.text += ";";
}

int g_hook_yields = 0;
void yield_on_count(lua_State *L, lua_Debug *ar) {
  (void)ar;
  g_hook_yields++;
  // A hook may yield only for count and line events, and only without values.
  lua_yield(L, 0);
}
} // namespace

TEST_F(ScriptDebugTest, LineHookRunsOnEveryIterationOfAOneLineLoop) {
  load("local n = 0\nfor i = 1, 3 do n = n + i end\nreturn n");
  lua_sethook(L, record_line, LUA_MASKLINE, 0);
  g_hook_lines.clear();
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << str(-1);
  lua_sethook(L, nullptr, 0, 0);
  EXPECT_EQ(lua_tointeger(L, -1), 6);
  EXPECT_EQ(g_hook_lines, (std::vector<int>{1, 2, 2, 2, 3}));
}

TEST_F(ScriptDebugTest, CallAndReturnHooksSeeTheTransferredValues) {
  load("local function f(a, b) return a + b, 7 end\nf(1, 2)");
  g_transfer.text.clear();
  lua_sethook(L, record_transfer, LUA_MASKCALL | LUA_MASKRET, 0);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << str(-1);
  lua_sethook(L, nullptr, 0, 0);
  EXPECT_EQ(g_transfer.text, "call 1 2;return 3 7;");
}

TEST_F(ScriptDebugTest, CountHookMayYieldAndTheFunctionCarriesOnExactly) {
  // The new thread stays on L's stack during the whole test, which keeps it from being collected.
  lua_State *co = lua_newthread(L);
  const char *src = "local n = 0 for i = 1, 100 do n = n + 1 end return n";
  ASSERT_EQ(luaL_loadbufferx(co, src, std::strlen(src), "=co", "t"), LUA_OK);
  // Set on the coroutine alone, since hooks belong to a thread; L itself runs without one.
  lua_sethook(co, yield_on_count, LUA_MASKCOUNT, 10);
  g_hook_yields = 0;
  int nres = 0;
  int status;
  int resumes = 0;
  while ((status = lua_resume(co, L, 0, &nres)) == LUA_YIELD) {
    // Keeps the test from running forever if the coroutine made no progress between yields.
    ASSERT_LT(++resumes, 1000);
    lua_pop(co, nres);
  }
  ASSERT_EQ(status, LUA_OK) << lua_tostring(co, -1);
  ASSERT_EQ(nres, 1);
  EXPECT_EQ(lua_tointeger(co, -1), 100) << "no instruction skipped or repeated across the yields";
  // Every yield from the hook must surface as exactly one LUA_YIELD result.
  EXPECT_EQ(resumes, g_hook_yields);
  // Each of the 100 iterations takes at least an addition and a loop step, so about 200
  // instructions run and, at one event per ten, some 20 yields are expected. The bound of 15
  // leaves some slack.
  EXPECT_GE(resumes, 15);
}
