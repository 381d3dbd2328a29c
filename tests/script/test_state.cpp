// test_state.cpp - Creating and closing states, threads, call records, debt, warnings and the depth limit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// Reads registry[k] with the table's own lookup.
TValue registry_get(lua_State *L, lua_Integer k) {
  TValue v;
  if (tagisempty(luaH_getint(hvalue(&G(L)->l_registry), k, &v))) setnilvalue(&v);
  return v;
}

// Counts the entries of a table by walking both parts directly.
int count_entries(Table *t) {
  int n = 0;
  for (unsigned i = 0; i < t->asize; i++)
    if (!tagisempty(*getArrTag(t, i))) n++;
  if (!isdummy(t))
    for (int i = 0; i < sizenode(t); i++)
      if (!isempty(gval(gnode(t, i)))) n++;
  return n;
}

// The tests run on the fixture's state, which is closed and leak-checked however a test ends.
using StateCreate = StateTest;
using StateThreads = StateTest;
using StateCallRecords = StateTest;
using StateDebt = StateTest;
using StateWarnings = StateTest;
using StateCstack = StateTest;

} // namespace

TEST_F(StateCreate, FreshRegistryHoldsFalseGlobalsAndMainThread) {
  ASSERT_TRUE(ttistable(&G(L)->l_registry));
  Table *reg = hvalue(&G(L)->l_registry);
  TValue v1 = registry_get(L, 1), v2 = registry_get(L, LUA_RIDX_GLOBALS), v3 = registry_get(L, LUA_RIDX_MAINTHREAD);
  EXPECT_TRUE(ttisfalse(&v1));
  ASSERT_TRUE(ttistable(&v2));
  EXPECT_EQ(count_entries(hvalue(&v2)), 0);
  ASSERT_TRUE(ttisthread(&v3));
  EXPECT_EQ(thvalue(&v3), L);
  EXPECT_EQ(count_entries(reg), 3);
}

TEST_F(StateCreate, NewStateIsCompleteWithItsFirstStack) {
  global_State *g = G(L);
  EXPECT_TRUE(completestate(g));
  EXPECT_TRUE(gcrunning(g));
  EXPECT_EQ(mainthread(g), L);
  EXPECT_EQ(stacksize(L), 40);
  EXPECT_EQ(L->top.p, L->stack.p + 1);
  EXPECT_EQ(L->ci, &L->base_ci);
  EXPECT_EQ(L->ci->top.p, L->stack.p + 21);
  EXPECT_TRUE(L->ci->callstatus & CIST_C);
  EXPECT_FALSE(yieldable(L)); // the main thread never yields
  EXPECT_EQ(L->status, LUA_OK);
  // The memory-error message, event names and reserved words are exempt from collection.
  EXPECT_STREQ(getstr(g->memerrmsg), "not enough memory");
  EXPECT_STREQ(getstr(g->tmname[TM_INDEX]), "__index");
  EXPECT_STREQ(getstr(g->tmname[TM_CLOSE]), "__close");
  int fixed = 0;
  for (GCObject *o = g->fixedgc; o != nullptr; o = o->next) fixed++;
  EXPECT_GE(fixed, 1 + TM_N);
  // Every type starts without a metatable, and the main thread is the oldest object.
  for (int t = 0; t < LUA_NUMTYPES; t++) EXPECT_EQ(g->mt[t], nullptr);
  GCObject *last = g->allgc;
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last, obj2gco(L));
}

TEST_F(StateCreate, ByteCountMatchesWhatTheAllocatorHandedOut) {
  EXPECT_EQ(gettotalbytes(G(L)), fa.in_use);
  EXPECT_GT(gettotalbytes(G(L)), sizeof(LG));
  size_t reported = size_t(lua_gc(L, LUA_GCCOUNT)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB));
  EXPECT_EQ(reported, fa.in_use);
}

TEST_F(StateCreate, CollectorParametersHaveTheirDefaults) {
  global_State *g = G(L);
  EXPECT_EQ(applygcparam(g, LUA_GCPMINORMUL, 100), 20);
  EXPECT_EQ(applygcparam(g, LUA_GCPMAJORMINOR, 100), 50);
  EXPECT_EQ(applygcparam(g, LUA_GCPMINORMAJOR, 100), 68); // 70 is not representable
  EXPECT_EQ(applygcparam(g, LUA_GCPPAUSE, 100), 250);
  EXPECT_EQ(applygcparam(g, LUA_GCPSTEPMUL, 100), 200);
  EXPECT_EQ(applygcparam(g, LUA_GCPSTEPSIZE, 100), 9600);
}

TEST_F(StateCreate, MainBlockRequestCarriesTheThreadKind) {
  struct Probe {
    size_t first_osize = 0;
    bool seen = false;
  } probe;
  auto alloc = [](void *ud, void *ptr, size_t osize, size_t nsize) -> void * {
    Probe *p = static_cast<Probe *>(ud);
    if (!p->seen && ptr == nullptr) {
      p->seen = true;
      p->first_osize = osize;
    }
    if (nsize == 0) {
      std::free(ptr);
      return nullptr;
    }
    return std::realloc(ptr, nsize);
  };
  // A state of its own beside the fixture's, on this allocator; closed however the test ends.
  std::unique_ptr<lua_State, void (*)(lua_State *)> S(lua_newstate(alloc, &probe, 1), lua_close);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(probe.first_osize, size_t(LUA_TTHREAD));
}

// Failing the first request returns NULL; failing any later request while the state is built
// returns NULL too, and everything allocated until then is given back.
TEST_F(StateCreate, AllocationFailureAnywhereGivesNullWithoutLeaks) {
  long needed = fa.requests;  // what making the fixture's state took
  ASSERT_GT(needed, 3);
  for (long k = 1; k <= needed; k++) {
    FailAlloc each;
    each.fail_at = k;
    lua_State *S = failalloc_newstate(&each);
    EXPECT_EQ(S, nullptr) << "request " << k;
    EXPECT_EQ(each.in_use, 0u) << "request " << k;
    if (S != nullptr) lua_close(S);
  }
}

TEST_F(StateThreads, NewThreadIsPushedAndInheritsHooksAndExtraSpace) {
  std::memcpy(lua_getextraspace(L), "VEKSPACE", LUA_EXTRASPACE);
  L->basehookcount = 7;
  L->hookmask = LUA_MASKCOUNT;
  StkId before = L->top.p;
  lua_State *L1 = lua_newthread(L);
  ASSERT_EQ(L->top.p, before + 1);
  ASSERT_TRUE(ttisthread(s2v(before)));
  EXPECT_EQ(thvalue(s2v(before)), L1);
  EXPECT_EQ(G(L1), G(L));
  EXPECT_EQ(std::memcmp(lua_getextraspace(L1), "VEKSPACE", LUA_EXTRASPACE), 0);
  EXPECT_EQ(L1->hookmask, LUA_MASKCOUNT);
  EXPECT_EQ(L1->basehookcount, 7);
  EXPECT_EQ(L1->hookcount, 7);
  EXPECT_EQ(L1->nCcalls, 0u);
  EXPECT_TRUE(yieldable(L1));
  EXPECT_EQ(stacksize(L1), 40);
  EXPECT_EQ(L1->top.p, L1->stack.p + 1);
  EXPECT_FALSE(isintwups(L1));
  EXPECT_EQ(G(L)->allgc, obj2gco(L1));
  L->hookmask = 0;
}

TEST_F(StateThreads, ThreadSizeCountsRecordStackAndCallRecords) {
  lua_State *L1 = lua_newthread(L);
  lu_mem base = luaE_threadsize(L1);
  EXPECT_EQ(base, sizeof(LX) + (40 + EXTRA_STACK) * sizeof(StackValue));
  luaE_extendCI(L1, 1);
  EXPECT_EQ(luaE_threadsize(L1), base + sizeof(CallInfo));
}

TEST_F(StateCallRecords, ExtendLinksAfterCurrentAndShrinkFreesEverySecondSpare) {
  CallInfo *base = L->ci;
  std::vector<CallInfo *> made;
  for (int i = 0; i < 6; i++) {
    CallInfo *ci = luaE_extendCI(L, 1);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->previous, L->ci);
    EXPECT_EQ(L->ci->next, ci);
    EXPECT_EQ(ci->u.l.trap, 0u);
    L->ci = ci;
    made.push_back(ci);
  }
  EXPECT_EQ(L->nci, 6);
  L->ci = base; // all six become spares
  luaE_shrinkCI(L);
  // Spares 1, 3 and 5 stay (0-based 0, 2, 4), relinked both ways.
  EXPECT_EQ(L->nci, 3);
  EXPECT_EQ(base->next, made[0]);
  EXPECT_EQ(made[0]->next, made[2]);
  EXPECT_EQ(made[2]->previous, made[0]);
  EXPECT_EQ(made[2]->next, made[4]);
  EXPECT_EQ(made[4]->previous, made[2]);
  EXPECT_EQ(made[4]->next, nullptr);
  luaE_shrinkCI(L);
  EXPECT_EQ(L->nci, 2);
}

TEST_F(StateCallRecords, FailedExtensionWithoutRaiseReturnsNull) {
  fa.failing = true;
  EXPECT_EQ(luaE_extendCI(L, 0), nullptr);
  fa.failing = false;
  EXPECT_EQ(L->ci->next, nullptr);
  EXPECT_EQ(L->nci, 0);
}

TEST_F(StateDebt, SetDebtKeepsBytesInUseAndClampsTheTotal) {
  global_State *g = G(L);
  lu_mem inuse = gettotalbytes(g);
  luaE_setdebt(g, 5000);
  EXPECT_EQ(g->GCdebt, 5000);
  EXPECT_EQ(gettotalbytes(g), inuse);
  luaE_setdebt(g, -300);
  EXPECT_EQ(g->GCdebt, -300);
  EXPECT_EQ(gettotalbytes(g), inuse);
  luaE_setdebt(g, MAX_LMEM);
  EXPECT_EQ(g->totalbytes, MAX_LMEM);
  EXPECT_EQ(gettotalbytes(g), inuse);
}

namespace {

struct WarnLog {
  std::vector<std::string> pieces;
  std::vector<int> conts;
};

void warn_collect(void *ud, const char *msg, int tocont) {
  WarnLog *w = static_cast<WarnLog *>(ud);
  w->pieces.push_back(msg);
  w->conts.push_back(tocont);
}

// The warning log outlives the state even when a failed assertion leaves it to TearDown, whose
// closing still warns.
struct StateClose : StateTest {
  WarnLog log;
};

} // namespace

TEST_F(StateWarnings, ErrorWarningIsFivePiecesWithContinuationFlags) {
  WarnLog log;
  G(L)->warnf = warn_collect;
  G(L)->ud_warn = &log;
  setsvalue2s(L, L->top.p, luaS_new(L, "boom"));
  L->top.p++;
  luaE_warnerror(L, "__gc");
  setnilvalue(s2v(L->top.p - 1)); // an error object that is no string
  luaE_warnerror(L, "__close");
  std::vector<std::string> want = {"error in ", "__gc",    " (", "boom", ")",
                                   "error in ", "__close", " (", "error object is not a string", ")"};
  EXPECT_EQ(log.pieces, want);
  std::vector<int> conts = {1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
  EXPECT_EQ(log.conts, conts);
  // Without a warning function nothing happens.
  G(L)->warnf = nullptr;
  luaE_warning(L, "dropped", 0);
  EXPECT_EQ(log.pieces.size(), want.size());
}

// Finalizers run when the state closes: newest registration first, each once, errors as warnings.
namespace {

std::vector<std::string> g_finalized;

int gc_recorder(lua_State *L) {
  g_finalized.push_back(lua_tostring(L, lua_upvalueindex(1)));
  return 0;
}

int gc_raiser(lua_State *L) {
  lua_pushstring(L, "finalizer failed");
  return lua_error(L);
}

// A finalizer that sets its object's metatable again and allocates while the state closes.
int gc_reregister(lua_State *L) {
  g_finalized.push_back("again");
  lua_getmetatable(L, 1);
  lua_setmetatable(L, 1);
  lua_newtable(L);
  lua_pushstring(L, "made while closing, freed all the same");
  lua_setfield(L, -2, "x");
  return 0;
}

// Pushes a userdata whose metatable has __gc = f (with `name` as its upvalue).
void push_finalizable(lua_State *L, const char *name, lua_CFunction f) {
  lua_newuserdatauv(L, 16, 0);
  lua_newtable(L);
  lua_pushstring(L, name);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
}

} // namespace

TEST_F(StateClose, FinalizersRunNewestFirstAndErrorsBecomeWarnings) {
  lua_setwarnf(L, warn_collect, &log);
  g_finalized.clear();
  push_finalizable(L, "A", gc_recorder);
  push_finalizable(L, "B", gc_raiser);
  push_finalizable(L, "C", gc_recorder);
  push_finalizable(L, "D", gc_reregister);
  // __gc added after setmetatable: never registered.
  lua_newuserdatauv(L, 8, 0);
  lua_newtable(L);
  lua_setmetatable(L, -2);
  lua_getmetatable(L, -1);
  lua_pushstring(L, "late");
  lua_pushcclosure(L, gc_recorder, 1);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  // An object whose metatable lost its __gc before the end runs nothing.
  push_finalizable(L, "removed", gc_recorder);
  lua_getmetatable(L, -1);
  lua_pushnil(L);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  close_state();
  EXPECT_EQ(g_finalized, (std::vector<std::string>{"again", "C", "A"}));
  std::vector<std::string> want = {"error in ", "__gc", " (", "finalizer failed", ")"};
  EXPECT_EQ(log.pieces, want);
}

TEST_F(StateClose, PendingToBeClosedOfTheMainThreadAreClosed) {
  g_finalized.clear();
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "main tbc");
  lua_pushcclosure(L, gc_recorder, 1);
  lua_setfield(L, -2, "__close");
  lua_setmetatable(L, -2);
  lua_toclose(L, -1);
  close_state();
  EXPECT_EQ(g_finalized, (std::vector<std::string>{"main tbc"}));
}

// Closing a coroutine runs its pending __close; an error there is the status and the error
// object stays at slot 1.
TEST_F(StateThreads, ClosethreadRunsPendingCloseAndReportsItsError) {
  g_finalized.clear();
  struct Case {
    lua_CFunction close;
    int status;
  } cases[] = {{gc_recorder, LUA_OK}, {gc_raiser, LUA_ERRRUN}};
  for (const Case &c : cases) {
    lua_State *L1 = lua_newthread(L);
    lua_newtable(L1);
    lua_newtable(L1);
    lua_pushstring(L1, "co tbc");
    lua_pushcclosure(L1, c.close, 1);
    lua_setfield(L1, -2, "__close");
    lua_setmetatable(L1, -2);
    lua_toclose(L1, -1);
    lua_pushinteger(L1, 99);
    EXPECT_EQ(lua_closethread(L1, L), c.status);
    EXPECT_EQ(L1->ci, &L1->base_ci);
    EXPECT_EQ(L1->tbclist.p, L1->stack.p);
    if (c.status == LUA_OK) {
      EXPECT_EQ(lua_gettop(L1), 0);
    } else {
      ASSERT_EQ(lua_gettop(L1), 1);
      EXPECT_STREQ(lua_tostring(L1, 1), "finalizer failed");
    }
    lua_pop(L, 1);
  }
  EXPECT_EQ(g_finalized, (std::vector<std::string>{"co tbc"}));
}

// The native call depth: exactly 200 is "C stack overflow", 201 to 219 leave room to handle
// it, 220 and beyond is an error while handling the error.
TEST_F(StateCstack, DepthLimitAndErrorInErrorThreshold) {
  struct Case {
    l_uint32 before;
    int status;
  } cases[] = {{0, LUA_OK}, {198, LUA_OK}, {199, LUA_ERRRUN}, {200, LUA_OK}, {218, LUA_OK}, {219, LUA_ERRERR}, {240, LUA_ERRERR}};
  for (const Case &c : cases) {
    l_uint32 saved = L->nCcalls;
    L->nCcalls = (saved & 0xffff0000u) | c.before;
    int top = lua_gettop(L);
    int status = luaD_rawrunprotected(L, [](lua_State *L, void *) { luaE_incCstack(L); }, nullptr);
    EXPECT_EQ(status, c.status) << c.before;
    EXPECT_EQ(getCcalls(L), c.before) << "the protected run restores the count";
    if (status == LUA_ERRRUN) {
      std::string msg = lua_tostring(L, -1);
      EXPECT_NE(msg.find("C stack overflow"), std::string::npos) << msg;
    }
    lua_settop(L, top);
    L->nCcalls = saved;
  }
}

TEST_F(StateCstack, TwoHundredNestedNativeCallsOverflow) {
  static int deepest;
  deepest = 0;
  lua_CFunction recurse = [](lua_State *L) -> int {
    int depth = cast_int(lua_tointeger(L, 1));
    if (depth > deepest) deepest = depth;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushinteger(L, depth + 1);
    lua_call(L, 1, 0);
    return 0;
  };
  lua_pushnil(L);
  lua_pushcclosure(L, recurse, 1); // its upvalue becomes itself below
  lua_pushvalue(L, -1);
  lua_setupvalue(L, -2, 1);
  lua_pushinteger(L, 1);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  std::string msg = lua_tostring(L, -1);
  EXPECT_NE(msg.find("C stack overflow"), std::string::npos) << msg;
  EXPECT_EQ(deepest, LUAI_MAXCCALLS - 1); // the 200th call is the one refused
}

TEST_F(StateClose, ScriptFinalizersRunOnceAtCloseNewestFirst) {
  luaL_openselectedlibs(L, LUA_GLIBK, 0);
  lua_setwarnf(L, warn_collect, &log);
  g_finalized.clear();
  lua_register(L, "record", [](lua_State *L) -> int {
    g_finalized.push_back(luaL_checkstring(L, 1));
    return 0;
  });
  const char *src =
      // Held in a global until the state closes: a collection may run at any check before.
      "objs = {}\n"
      "for i = 1, 3 do objs[i] = setmetatable({}, {__gc = function() record('t' .. i) end}) end\n"
      "objs[4] = setmetatable({}, {__gc = function() error('in gc', 0) end})\n"
      "keep = setmetatable({}, {__gc = function(o) record('kept'); keep2 = o end})\n"
      "local late = setmetatable({}, {})\n"
      "getmetatable(late).__gc = function() record('late') end\n";
  ASSERT_EQ(luaL_dostring(L, src), LUA_OK) << lua_tostring(L, -1);
  close_state();
  EXPECT_EQ(g_finalized, (std::vector<std::string>{"kept", "t3", "t2", "t1"}));
  std::vector<std::string> want = {"error in ", "__gc", " (", "in gc", ")"};
  EXPECT_EQ(log.pieces, want);
}
