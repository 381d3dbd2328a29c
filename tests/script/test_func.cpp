// test_func.cpp - Upvalues, to-be-closed variables, prototypes, metamethod lookup and vararg frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// The shared state, with helpers that build values straight on its stack.
struct StateFixture : StateTest {
  StkId push_int(lua_Integer i) {
    setivalue(s2v(L->top.p), i);
    return L->top.p++;
  }
  TString *str(const char *s) { return luaS_new(L, s); }
  Table *push_table() {
    Table *t = luaH_new(L);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    return t;
  }
  void set_field(Table *t, const char *k, const TValue *v) {
    TValue key;
    setsvalue(L, &key, str(k));
    luaH_set(L, t, &key, const_cast<TValue *>(v));
    invalidateTMcache(t);
  }
};

} // namespace

using FuncUpvalues = StateFixture;

TEST_F(FuncUpvalues, OneUpvaluePerSlotKeptSortedHighestFirst) {
  StkId a = push_int(10), b = push_int(20), c = push_int(30);
  UpVal *ua = luaF_findupval(L, a);
  UpVal *uc = luaF_findupval(L, c);
  UpVal *ub = luaF_findupval(L, b);
  EXPECT_EQ(luaF_findupval(L, b), ub); // shared by every closure that captures b
  EXPECT_EQ(luaF_findupval(L, a), ua);
  EXPECT_EQ(L->openupval, uc);
  EXPECT_EQ(uc->u.open.next, ub);
  EXPECT_EQ(ub->u.open.next, ua);
  EXPECT_EQ(ua->u.open.next, nullptr);
  EXPECT_EQ(ub->u.open.previous, &uc->u.open.next);
  // The thread went on the list of threads with open upvalues, once.
  EXPECT_TRUE(isintwups(L));
  EXPECT_EQ(G(L)->twups, L);
  // An open upvalue sees writes to its slot.
  setivalue(s2v(b), 21);
  EXPECT_EQ(ivalue(ub->v.p), 21);
}

TEST_F(FuncUpvalues, ClosingMovesValuesAndKeepsLowerOnesOpen) {
  StkId a = push_int(1), b = push_int(2), c = push_int(3);
  UpVal *ua = luaF_findupval(L, a), *ub = luaF_findupval(L, b), *uc = luaF_findupval(L, c);
  luaF_closeupval(L, b);
  EXPECT_FALSE(upisopen(ub));
  EXPECT_FALSE(upisopen(uc));
  EXPECT_TRUE(upisopen(ua));
  EXPECT_EQ(L->openupval, ua);
  EXPECT_EQ(ua->u.open.previous, &L->openupval);
  // Closed upvalues keep the values and no longer follow the stack; writes through one are
  // what every sharer reads afterwards.
  setivalue(s2v(b), 99);
  EXPECT_EQ(ivalue(ub->v.p), 2);
  setivalue(ub->v.p, 7);
  EXPECT_EQ(ivalue(ub->v.p), 7);
  EXPECT_EQ(ivalue(uc->v.p), 3);
  // A slot whose upvalue was closed gets a fresh one when captured again.
  UpVal *ub2 = luaF_findupval(L, b);
  EXPECT_NE(ub2, ub);
  EXPECT_TRUE(upisopen(ub2));
}

TEST_F(FuncUpvalues, UnlinkRemovesFromTheMiddle) {
  StkId a = push_int(1), b = push_int(2), c = push_int(3);
  UpVal *ua = luaF_findupval(L, a), *ub = luaF_findupval(L, b), *uc = luaF_findupval(L, c);
  luaF_unlinkupval(ub);
  EXPECT_EQ(uc->u.open.next, ua);
  EXPECT_EQ(ua->u.open.previous, &uc->u.open.next);
  luaF_unlinkupval(uc);
  EXPECT_EQ(L->openupval, ua);
  EXPECT_EQ(ua->u.open.previous, &L->openupval);
  ub->v.p = &ub->u.value; // detached: close them by hand so that closing the state sees them closed
  setnilvalue(ub->v.p);
  uc->v.p = &uc->u.value;
  setnilvalue(uc->v.p);
}

TEST_F(FuncUpvalues, FreeingAThreadClosesItsUpvalues) {
  lua_State *L1 = lua_newthread(L);
  setivalue(s2v(L1->top.p), 42);
  UpVal *uv = luaF_findupval(L1, L1->top.p);
  L1->top.p++;
  EXPECT_TRUE(upisopen(uv));
  // Take the thread off the list of all objects and its value off the stack, then free it
  // the way the collector does.
  GCObject **p = &G(L)->allgc;
  while (*p != obj2gco(L1)) p = &(*p)->next;
  *p = L1->next;
  L->top.p--;
  luaE_freethread(L, L1);
  EXPECT_FALSE(upisopen(uv));
  EXPECT_EQ(ivalue(uv->v.p), 42);
}

TEST_F(FuncUpvalues, InitupvalsGivesClosedNils) {
  LClosure *cl = luaF_newLclosure(L, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(cl->upvals[i], nullptr);
  luaF_initupvals(L, cl);
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(cl->upvals[i], nullptr);
    EXPECT_FALSE(upisopen(cl->upvals[i]));
    EXPECT_TRUE(ttisnil(cl->upvals[i]->v.p));
  }
  EXPECT_NE(cl->upvals[0], cl->upvals[1]);
}

using FuncProto = StateFixture;

TEST_F(FuncProto, LocalNamesFollowDeclarationOrderAndActiveRange) {
  Proto *p = luaF_newproto(L);
  struct { const char *name; int start, end; } vars[] = {{"a", 0, 10}, {"b", 2, 5}, {"c", 3, 10}, {"d", 6, 8}, {"e", 11, 12}};
  p->sizelocvars = 5;
  p->locvars = luaM_newvector(L, 5, LocVar);
  for (int i = 0; i < 5; i++) p->locvars[i] = {str(vars[i].name), vars[i].start, vars[i].end};
  struct { int n, pc; const char *want; } cases[] = {
      {1, 4, "a"}, {2, 4, "b"}, {3, 4, "c"}, {4, 4, nullptr}, // b is active from 2 to 4
      {2, 5, "c"}, {2, 6, "c"}, {3, 6, "d"},                  // b ended at 5, d started at 6
      {1, 1, "a"}, {2, 1, nullptr}, {1, 11, "e"}, {1, 10, nullptr},
  };
  for (auto &c : cases) {
    const char *got = luaF_getlocalname(p, c.n, c.pc);
    if (c.want == nullptr)
      EXPECT_EQ(got, nullptr) << c.n << "@" << c.pc;
    else
      EXPECT_STREQ(got, c.want) << c.n << "@" << c.pc;
  }
}

TEST_F(FuncProto, FixedCodeIsNeitherCountedNorFreed) {
  static Instruction fixedcode[4] = {0, 0, 0, 0};
  static ls_byte fixedlines[4] = {0, 0, 0, 0};
  Proto *owned = luaF_newproto(L);
  Proto *fixed = luaF_newproto(L);
  for (Proto *p : {owned, fixed}) {
    p->sizek = 2;
    p->k = luaM_newvector(L, 2, TValue);
    setnilvalue(&p->k[0]);
    setnilvalue(&p->k[1]);
    p->sizecode = 4;
    p->sizelineinfo = 4;
  }
  owned->code = luaM_newvector(L, 4, Instruction);
  owned->lineinfo = luaM_newvector(L, 4, ls_byte);
  fixed->flag = PF_FIXED;
  fixed->code = fixedcode;
  fixed->lineinfo = fixedlines;
  lu_mem common = sizeof(Proto) + 2 * sizeof(TValue);
  EXPECT_EQ(luaF_protosize(fixed), common);
  EXPECT_EQ(luaF_protosize(owned), common + 4 * sizeof(Instruction) + 4);
  // Closing the state frees both; ASan would catch a free of the static buffers and the
  // fixture's leak check any missed block.
}

using FuncMeta = StateFixture;

TEST_F(FuncMeta, AbsentFastEventIsCachedInTheMetatableFlags) {
  Table *mt = push_table();
  invalidateTMcache(mt); // as after keys were added
  EXPECT_EQ(gfasttm(G(L), mt, TM_INDEX), nullptr);
  EXPECT_TRUE(mt->flags & (1u << TM_INDEX));
  EXPECT_FALSE(mt->flags & (1u << TM_EQ));
  TValue f;
  setivalue(&f, 5);
  set_field(mt, "__index", &f); // adding a key clears the cache
  const TValue *tm = gfasttm(G(L), mt, TM_INDEX);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(ivalue(tm), 5);
  EXPECT_FALSE(mt->flags & (1u << TM_INDEX));
  // With the bit set no lookup happens at all, even if the field is there.
  mt->flags |= 1u << TM_INDEX;
  EXPECT_EQ(gfasttm(G(L), mt, TM_INDEX), nullptr);
}

TEST_F(FuncMeta, LookupByObjectUsesOwnOrPerTypeMetatable) {
  TValue num;
  setivalue(&num, 3);
  EXPECT_TRUE(notm(luaT_gettmbyobj(L, &num, TM_ADD)));
  Table *nummt = push_table();
  TValue f;
  setbtvalue(&f);
  set_field(nummt, "__add", &f);
  G(L)->mt[LUA_TNUMBER] = nummt;
  EXPECT_TRUE(ttistrue(luaT_gettmbyobj(L, &num, TM_ADD)));
  TValue tv;
  Table *t = push_table();
  sethvalue(L, &tv, t);
  EXPECT_TRUE(notm(luaT_gettmbyobj(L, &tv, TM_ADD))); // tables never use the per-type one
  t->metatable = nummt;
  EXPECT_TRUE(ttistrue(luaT_gettmbyobj(L, &tv, TM_ADD)));
  G(L)->mt[LUA_TNUMBER] = nullptr;
}

TEST_F(FuncMeta, TypeNamesUseAStringNameField) {
  TValue tv, ud, n;
  Table *t = push_table();
  sethvalue(L, &tv, t);
  Udata *u = luaS_newudata(L, 8, 0);
  setuvalue(L, &ud, u);
  setobj2s(L, L->top.p, &ud);
  L->top.p++;
  setnilvalue(&n);
  EXPECT_STREQ(luaT_objtypename(L, &tv), "table");
  EXPECT_STREQ(luaT_objtypename(L, &ud), "userdata");
  EXPECT_STREQ(luaT_objtypename(L, &n), "nil");
  Table *mt = push_table();
  t->metatable = mt;
  u->metatable = mt;
  EXPECT_STREQ(luaT_objtypename(L, &tv), "table"); // metatable without __name
  TValue name;
  setivalue(&name, 12);
  set_field(mt, "__name", &name);
  EXPECT_STREQ(luaT_objtypename(L, &tv), "table"); // not a string: ignored
  setsvalue(L, &name, str("Point"));
  set_field(mt, "__name", &name);
  EXPECT_STREQ(luaT_objtypename(L, &tv), "Point");
  EXPECT_STREQ(luaT_objtypename(L, &ud), "Point");
  G(L)->mt[LUA_TNUMBER] = mt; // other types never take __name
  TValue num;
  setivalue(&num, 1);
  EXPECT_STREQ(luaT_objtypename(L, &num), "number");
  G(L)->mt[LUA_TNUMBER] = nullptr;
  EXPECT_STREQ(ttypename(LUA_TNONE), "no value");
  EXPECT_STREQ(ttypename(LUA_TLIGHTUSERDATA), "userdata");
  EXPECT_STREQ(ttypename(LUA_TPROTO), "proto");
}

// Vararg frames, built by hand the way a call leaves them: function, arguments, top after them.
struct FuncVarargs : StateFixture {
  CallInfo *ci = nullptr;
  Proto *p = nullptr;
  StkId func = nullptr;

  // A call of a vararg function with `nfix` fixed parameters and the given integer arguments.
  void enter(int nfix, int flag, std::vector<lua_Integer> args) {
    p = luaF_newproto(L);
    p->numparams = cast_byte(nfix);
    p->flag = cast_byte(flag);
    p->maxstacksize = 6;
    func = L->top.p;
    setnilvalue(s2v(func)); // stands for the function
    L->top.p++;
    for (lua_Integer a : args) push_int(a);
    if (cast_int(args.size()) < nfix) // the call fills missing parameters with nil
      for (int i = cast_int(args.size()); i < nfix; i++) setnilvalue(s2v(L->top.p++));
    ci = luaE_extendCI(L, 1);
    ci->func.p = func;
    ci->top.p = func + 1 + p->maxstacksize;
    ci->callstatus = 0;
    L->ci = ci;
  }
  void leave() { L->ci = &L->base_ci; }
};

TEST_F(FuncVarargs, HiddenVarargsMoveTheFrameAboveTheExtras) {
  enter(2, PF_VAHID, {1, 2, 3, 4, 5});
  StkId oldfunc = ci->func.p;
  luaT_adjustvarargs(L, ci, p);
  EXPECT_EQ(ci->u.l.nextraargs, 3);
  EXPECT_EQ(ci->func.p, oldfunc + 6);
  EXPECT_EQ(ci->top.p, ci->func.p + 1 + p->maxstacksize);
  EXPECT_EQ(ivalue(s2v(ci->func.p + 1)), 1);
  EXPECT_EQ(ivalue(s2v(ci->func.p + 2)), 2);
  EXPECT_TRUE(ttisnil(s2v(ci->func.p + 3))); // the register after the parameters
  EXPECT_TRUE(ttisnil(s2v(oldfunc + 1)));    // old parameter slots are cleared
  EXPECT_TRUE(ttisnil(s2v(oldfunc + 2)));
  // The hidden table reads: integer keys (floats with an integral value too), "n", else nil.
  auto ikey = [](lua_Integer i) { TValue t; setivalue(&t, i); return t; };
  auto fkey = [](lua_Number n) { TValue t; setfltvalue(&t, n); return t; };
  struct { TValue key; bool isnil; lua_Integer want; } cases[] = {
      {ikey(1), false, 3}, {ikey(3), false, 5}, {fkey(2.0), false, 4},
      {ikey(4), true, 0},  {fkey(1.5), true, 0}, {ikey(0), true, 0},
  };
  StkId out = L->top.p;
  for (auto &c : cases) {
    lu_byte tag = luaT_getvararg(ci, out, &c.key);
    if (c.isnil) {
      EXPECT_TRUE(ttisnil(s2v(out)));
      EXPECT_TRUE(tagisempty(tag));
    } else {
      ASSERT_TRUE(ttisinteger(s2v(out)));
      EXPECT_EQ(ivalue(s2v(out)), c.want);
      EXPECT_EQ(tag, LUA_VNUMINT);
    }
  }
  TValue k;
  setsvalue(L, &k, str("n"));
  luaT_getvararg(ci, out, &k);
  EXPECT_EQ(ivalue(s2v(out)), 3);
  setsvalue(L, &k, str("x"));
  luaT_getvararg(ci, out, &k);
  EXPECT_TRUE(ttisnil(s2v(out)));
  leave();
}

TEST_F(FuncVarargs, HiddenVarargsCopyExactlyWhatIsWanted) {
  enter(1, PF_VAHID, {1, 7, 8, 9});
  luaT_adjustvarargs(L, ci, p);
  StkId where = ci->func.p + 2;
  luaT_getvarargs(L, ci, where, 2, -1);
  EXPECT_EQ(ivalue(s2v(where)), 7);
  EXPECT_EQ(ivalue(s2v(where + 1)), 8);
  luaT_getvarargs(L, ci, where, 5, -1);
  EXPECT_EQ(ivalue(s2v(where + 2)), 9);
  EXPECT_TRUE(ttisnil(s2v(where + 3)));
  EXPECT_TRUE(ttisnil(s2v(where + 4)));
  L->top.p = ci->top.p;
  luaT_getvarargs(L, ci, where, -1, -1); // all of them, top set after
  EXPECT_EQ(L->top.p, where + 3);
  EXPECT_EQ(ivalue(s2v(where + 2)), 9);
  leave();
}

TEST_F(FuncVarargs, FewerArgumentsThanParametersMeansNoExtras) {
  enter(3, PF_VAHID, {1});
  luaT_adjustvarargs(L, ci, p);
  EXPECT_EQ(ci->u.l.nextraargs, 0);
  StkId where = ci->func.p + 4;
  L->top.p = ci->top.p;
  luaT_getvarargs(L, ci, where, -1, -1);
  EXPECT_EQ(L->top.p, where);
  leave();
}

TEST_F(FuncVarargs, VarargTableHoldsExtrasAndCount) {
  enter(1, PF_VAHID | PF_VATAB, {5, 6, 7});
  StkId oldfunc = ci->func.p;
  luaT_adjustvarargs(L, ci, p);
  EXPECT_EQ(ci->func.p, oldfunc); // the frame stays
  ASSERT_TRUE(ttistable(s2v(func + 2)));
  Table *t = hvalue(s2v(func + 2));
  TValue v;
  ASSERT_EQ(luaH_getint(t, 1, &v), LUA_VNUMINT);
  EXPECT_EQ(ivalue(&v), 6);
  ASSERT_EQ(luaH_getint(t, 2, &v), LUA_VNUMINT);
  EXPECT_EQ(ivalue(&v), 7);
  ASSERT_EQ(luaH_getshortstr(t, str("n"), &v), LUA_VNUMINT);
  EXPECT_EQ(ivalue(&v), 2);
  EXPECT_EQ(ivalue(s2v(func + 1)), 5); // the fixed parameter is untouched
  // The vararg expression reads the table: keys 1..n, missing ones as nil.
  TValue n;
  setivalue(&n, 3);
  set_field(t, "n", &n);
  StkId where = func + 3;
  L->top.p = ci->top.p;
  luaT_getvarargs(L, ci, where, -1, 1);
  EXPECT_EQ(L->top.p, where + 3);
  EXPECT_EQ(ivalue(s2v(where)), 6);
  EXPECT_EQ(ivalue(s2v(where + 1)), 7);
  EXPECT_TRUE(ttisnil(s2v(where + 2)));
  leave();
}

// To-be-closed variables of native functions, closed on return, on errors and by lua_settop.
namespace {

std::vector<std::string> g_closed; // what the __close metamethods saw, in call order

// __close: logs "name:nargs" or "name:nargs:error".
int close_recorder(lua_State *L) {
  std::string entry = lua_tostring(L, lua_upvalueindex(1));
  entry += ":" + std::to_string(lua_gettop(L));
  if (lua_gettop(L) >= 2 && lua_isstring(L, 2)) entry += std::string(":") + lua_tostring(L, 2);
  g_closed.push_back(entry);
  return 0;
}

// Pushes a table whose metatable's __close logs under `name`.
void push_closable(lua_State *L, const char *name) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, name);
  lua_pushcclosure(L, close_recorder, 1);
  lua_setfield(L, -2, "__close");
  lua_setmetatable(L, -2);
}

// Runs body as a native function under lua_pcall; returns the status, message (if any) in *msg.
int run_protected(lua_State *L, lua_CFunction body, std::string *msg = nullptr) {
  lua_pushcfunction(L, body);
  int status = lua_pcall(L, 0, 0, 0);
  if (status != LUA_OK) {
    if (msg != nullptr && lua_isstring(L, -1)) *msg = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return status;
}

} // namespace

struct FuncToClose : StateFixture {
  void SetUp() override {
    StateFixture::SetUp();
    g_closed.clear();
  }
};

TEST_F(FuncToClose, ClosedInReverseOrderWithOnlyTheVariableOnReturn) {
  auto body = [](lua_State *L) -> int {
    for (const char *n : {"a", "b", "c"}) {
      push_closable(L, n);
      lua_toclose(L, -1);
    }
    return 0;
  };
  EXPECT_EQ(run_protected(L, body), LUA_OK);
  EXPECT_EQ(g_closed, (std::vector<std::string>{"c:1", "b:1", "a:1"}));
  EXPECT_EQ(L->tbclist.p, L->stack.p);
}

TEST_F(FuncToClose, ErrorObjectReachesEveryCloseInReverseOrder) {
  auto body = [](lua_State *L) -> int {
    for (const char *n : {"a", "b", "c"}) {
      push_closable(L, n);
      lua_toclose(L, -1);
    }
    lua_pushstring(L, "oops");
    return lua_error(L);
  };
  std::string msg;
  EXPECT_EQ(run_protected(L, body, &msg), LUA_ERRRUN);
  EXPECT_EQ(msg, "oops");
  EXPECT_EQ(g_closed, (std::vector<std::string>{"c:2:oops", "b:2:oops", "a:2:oops"}));
}

TEST_F(FuncToClose, NilAndFalseAreAcceptedAndNeverClosed) {
  static bool unchanged;
  auto body = [](lua_State *L) -> int {
    StkId head = L->tbclist.p;
    lua_pushnil(L);
    lua_toclose(L, -1);
    lua_pushboolean(L, 0);
    lua_toclose(L, -1);
    unchanged = (L->tbclist.p == head);
    return 0;
  };
  unchanged = false;
  EXPECT_EQ(run_protected(L, body), LUA_OK);
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(g_closed.empty());
}

// Variables far apart on the stack: gaps beyond 65535 slots are bridged by dummy entries.
TEST_F(FuncToClose, DistantVariablesAreAllClosed) {
  static int gap;
  auto body = [](lua_State *L) -> int {
    lua_checkstack(L, gap + 10);
    push_closable(L, "low");
    lua_toclose(L, -1);
    for (int i = 1; i < gap; i++) lua_pushnil(L);
    push_closable(L, "high");
    lua_toclose(L, -1);
    lua_settop(L, 0);
    return 0;
  };
  for (int g : {1, 65535, 65536, 65537, 131070, 131071, 200000}) {
    gap = g;
    g_closed.clear();
    EXPECT_EQ(run_protected(L, body), LUA_OK) << g;
    EXPECT_EQ(g_closed, (std::vector<std::string>{"high:1", "low:1"})) << g;
    EXPECT_EQ(L->tbclist.p, L->stack.p) << g;
  }
}

TEST_F(FuncToClose, MetamethodIsLookedUpAgainWhenClosing) {
  auto body = [](lua_State *L) -> int {
    push_closable(L, "gone");
    lua_toclose(L, -1);
    lua_getmetatable(L, -1);
    lua_pushnil(L);
    lua_setfield(L, -2, "__close");
    lua_pop(L, 1);
    return 0;
  };
  std::string msg;
  EXPECT_EQ(run_protected(L, body, &msg), LUA_ERRRUN);
  EXPECT_NE(msg.find("attempt to call a nil value"), std::string::npos) << msg;
  EXPECT_TRUE(g_closed.empty());
}

TEST_F(FuncToClose, ValueWithoutCloseIsRefused) {
  auto body = [](lua_State *L) -> int {
    lua_newtable(L);
    lua_toclose(L, -1);
    return 0;
  };
  std::string msg;
  EXPECT_EQ(run_protected(L, body, &msg), LUA_ERRRUN);
  EXPECT_NE(msg.find("got a non-closable value"), std::string::npos) << msg;
}

// Operators on values without metamethods raise the operator's own error; metamethods of either
// operand are used, and order results count as true unless nil or false.
namespace {

int meta_first(lua_State *L) {
  lua_pushvalue(L, 1); // the result is the first operand, so tests see the operand order
  return 1;
}

int meta_ret_zero(lua_State *L) {
  lua_pushinteger(L, 0);
  return 1;
}

int meta_ret_nil(lua_State *L) {
  lua_pushnil(L);
  return 1;
}

// Pushes a table with a metatable holding `event` = f (and __name when given).
void push_with_meta(lua_State *L, const char *event, lua_CFunction f, const char *name = nullptr) {
  lua_newtable(L);
  lua_newtable(L);
  if (event != nullptr) {
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, event);
  }
  if (name != nullptr) {
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
  }
  lua_setmetatable(L, -2);
}

struct OpCase {
  const char *what;
  void (*push)(lua_State *L);
  int op; // lua_arith operator, or -1 for concatenation, -2 for <, -3 for <=
  const char *message;
};

int op_body(lua_State *L) {
  const OpCase *c = static_cast<const OpCase *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  c->push(L);
  if (c->op == -1)
    lua_concat(L, 2);
  else if (c->op == -2)
    lua_compare(L, 1, 2, LUA_OPLT);
  else if (c->op == -3)
    lua_compare(L, 1, 2, LUA_OPLE);
  else
    lua_arith(L, c->op);
  return 0;
}

} // namespace

using FuncOperators = StateFixture;

TEST_F(FuncOperators, MissingMetamethodsRaiseTheOperatorsError) {
  static const OpCase cases[] = {
      {"band int float", [](lua_State *L) { lua_pushinteger(L, 1); lua_pushnumber(L, 1.5); }, LUA_OPBAND,
       "number has no integer representation"},
      {"band table int", [](lua_State *L) { lua_newtable(L); lua_pushinteger(L, 1); }, LUA_OPBAND,
       "attempt to perform bitwise operation on a table value"},
      {"shl string-free", [](lua_State *L) { lua_pushinteger(L, 1); lua_pushboolean(L, 1); }, LUA_OPSHL,
       "attempt to perform bitwise operation on a boolean value"},
      {"add table string", [](lua_State *L) { lua_newtable(L); lua_pushstring(L, "x"); }, LUA_OPADD,
       "attempt to perform arithmetic on a table value"},
      {"add named", [](lua_State *L) { push_with_meta(L, nullptr, nullptr, "Point"); lua_pushinteger(L, 1); },
       LUA_OPADD, "attempt to perform arithmetic on a Point value"},
      {"concat table", [](lua_State *L) { lua_newtable(L); lua_pushstring(L, "x"); }, -1,
       "attempt to concatenate a table value"},
      {"lt table int", [](lua_State *L) { lua_newtable(L); lua_pushinteger(L, 1); }, -2,
       "attempt to compare table with number"},
      {"le without fallback to lt", [](lua_State *L) { push_with_meta(L, "__lt", meta_ret_zero); lua_newtable(L); }, -3,
       "attempt to compare two table values"},
  };
  for (const OpCase &c : cases) {
    lua_pushcfunction(L, op_body);
    lua_pushlightuserdata(L, const_cast<OpCase *>(&c));
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN) << c.what;
    std::string msg = lua_tostring(L, -1);
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    lua_pop(L, 1);
  }
}

TEST_F(FuncOperators, EitherOperandsMetamethodIsUsed) {
  push_with_meta(L, "__add", meta_first);
  int t = lua_gettop(L);
  lua_pushinteger(L, 5);
  lua_pushvalue(L, t);
  lua_arith(L, LUA_OPADD); // 5 + t: the second operand's __add gets (5, t)
  EXPECT_TRUE(lua_isinteger(L, -1));
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_pop(L, 1);
  lua_pushvalue(L, t);
  lua_pushinteger(L, 5);
  lua_arith(L, LUA_OPADD);
  EXPECT_TRUE(lua_rawequal(L, -1, t));
  lua_settop(L, 0);
}

TEST_F(FuncOperators, OrderResultIsTrueUnlessNilOrFalse) {
  push_with_meta(L, "__lt", meta_ret_zero);
  lua_newtable(L);
  EXPECT_EQ(lua_compare(L, 1, 2, LUA_OPLT), 1); // 0 counts as true
  lua_settop(L, 0);
  push_with_meta(L, "__lt", meta_ret_nil);
  lua_newtable(L);
  EXPECT_EQ(lua_compare(L, 1, 2, LUA_OPLT), 0);
  lua_settop(L, 0);
}

// The same behaviours seen from scripts.
namespace {

struct ScriptFixture : StateFixture {
  void SetUp() override {
    StateFixture::SetUp();
    if (HasFatalFailure()) return; // no state to open the library in
    luaL_openselectedlibs(L, LUA_GLIBK, 0);
  }
  // Runs a chunk; returns its status and, joined by commas, its results (or the error message).
  int run(const char *src, std::string *out) {
    int base = lua_gettop(L);
    int status = luaL_loadstring(L, src);
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    out->clear();
    for (int i = base + 1; i <= lua_gettop(L); i++) {
      if (i > base + 1) *out += ",";
      *out += lua_isstring(L, i) ? lua_tostring(L, i) : luaL_typename(L, i);
    }
    lua_settop(L, base);
    return status;
  }
};

} // namespace

using FuncScripts = ScriptFixture;

TEST_F(FuncScripts, ClosuresShareCapturedLocals) {
  struct {
    const char *src;
    const char *want;
  } cases[] = {
      {"local function mk()\n"
       "  local x = 1\n"
       "  return function() return x end, function(v) x = v end\n"
       "end\n"
       "local g, s = mk()\n"
       "local g2, s2 = mk()\n"
       "s(42) s2(7)\n"
       "return g(), g2()",
       "42,7"},
      // Every iteration has its own loop variable.
      {"local fs = {}\n"
       "for i = 1, 3 do fs[i] = function() return i end end\n"
       "return fs[1]() + fs[2]() * 10 + fs[3]() * 100",
       "321"},
      // A local declared inside a loop body is closed at the end of every iteration.
      {"local fs, i = {}, 0\n"
       "while i < 3 do i = i + 1; local v = i * 2; fs[i] = function() v = v + 1; return v end end\n"
       "return fs[1](), fs[1](), fs[3]()",
       "3,4,7"},
      // A nested closure sees the same upvalue as its parent.
      {"local n = 0\n"
       "local function outer() return function() n = n + 1; return n end end\n"
       "local a, b = outer(), outer()\n"
       "a() b() a()\n"
       "return n",
       "3"},
  };
  for (auto &c : cases) {
    std::string out;
    EXPECT_EQ(run(c.src, &out), LUA_OK) << out;
    EXPECT_EQ(out, c.want) << c.src;
  }
}

TEST_F(FuncScripts, ToBeClosedVariablesInScopesAndErrors) {
  const char *prelude =
      "local log = {}\n"
      "local function closable(name)\n"
      "  return setmetatable({}, {__close = function(o, e, extra)\n"
      "    log[#log + 1] = name .. ':' .. tostring(e) .. (extra ~= nil and '+' or '')\n"
      "  end})\n"
      "end\n";
  struct {
    const char *body;
    int status;
    const char *want;
  } cases[] = {
      {"do local a <close> = closable('a'); local b <close> = closable('b'); local c <close> = closable('c') end\n"
       "return log[1] .. ' ' .. log[2] .. ' ' .. log[3]",
       LUA_OK, "c:nil b:nil a:nil"},
      {"local ok, err = pcall(function()\n"
       "  local a <close> = closable('a'); local b <close> = closable('b'); error('boom', 0)\n"
       "end)\n"
       "return tostring(ok) .. ' ' .. log[1] .. ' ' .. log[2]",
       LUA_OK, "false b:boom a:boom"},
      {"local function f() local a <close> = closable('r'); return 'v1', 'v2' end\n"
       "local x, y = f()\n"
       "return x .. y .. ' ' .. log[1]",
       LUA_OK, "v1v2 r:nil"},
      {"do local x <close> = nil; local y <close> = false end return #log", LUA_OK, "0"},
      {"local x <close> = {}", LUA_ERRRUN, "variable 'x' got a non-closable value"},
      {"local mt = {__close = function() end}\n"
       "local ok, err = pcall(function() local x <close> = setmetatable({}, mt); mt.__close = nil end)\n"
       "return err",
       LUA_OK, "attempt to call a nil value"},
  };
  for (auto &c : cases) {
    std::string src = std::string(prelude) + c.body, out;
    EXPECT_EQ(run(src.c_str(), &out), c.status) << c.body << "\n" << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << c.body << "\n" << out;
  }
}

TEST_F(FuncScripts, VarargsHiddenAndAsTable) {
  struct {
    const char *src;
    int status;
    const char *want;
  } cases[] = {
      {"local function f(a, b, ...) return select('#', ...) end return f(1)", LUA_OK, "0"},
      {"local function f(a, ...) return ... end return f(1, 2, 3)", LUA_OK, "2,3"},
      // A named vararg parameter that never escapes reads the hidden arguments.
      {"local function g(...t) return t[2], t.n, t[4] end return g(5, 6, 7)", LUA_OK, "6,3,nil"},
      // One that escapes is a real table.
      {"local function g(...t) return function() return t.n, t[1] end end return g(8, 9)()", LUA_OK, "2,8"},
      {"local function h(...t) t.n = 1; return ... end return h(4, 5, 6)", LUA_OK, "4"},
      {"local function h(...t) t.n = 'x'; return ... end return h(4, 5)", LUA_ERRRUN,
       "vararg table has no proper 'n'"},
      {"local function h(...t) t.n = -1; return ... end return h(4)", LUA_ERRRUN, "vararg table has no proper 'n'"},
  };
  for (auto &c : cases) {
    std::string out;
    EXPECT_EQ(run(c.src, &out), c.status) << c.src << "\n" << out;
    if (c.status == LUA_OK)
      EXPECT_EQ(out, c.want) << c.src;
    else
      EXPECT_NE(out.find(c.want), std::string::npos) << c.src << "\n" << out;
  }
}

TEST_F(FuncScripts, MetamethodAddedToAUsedMetatableTakesEffect) {
  std::string out;
  ASSERT_EQ(run("local mt = {}\n"
                "local t = setmetatable({}, mt)\n"
                "local before = t.x\n"
                "mt.__index = function(_, k) return k .. '!' end\n"
                "local eq1 = t == setmetatable({}, mt)\n"
                "mt.__eq = function() return true end\n"
                "return before, t.x, tostring(eq1), tostring(t == setmetatable({}, mt))",
                &out),
            LUA_OK)
      << out;
  EXPECT_EQ(out, "nil,x!,false,true");
}
