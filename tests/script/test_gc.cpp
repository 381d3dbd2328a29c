// test_gc.cpp - The garbage collector: reclaiming, weak tables, finalizers, barriers, modes, pacing and the heap verifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "lfunc.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// Work that would take minutes when every collection check collects everything is scaled down
// in GC-stress builds; the shape of each test stays the same.
#if defined(VEK_GC_STRESS)
constexpr int kScale = 100;
constexpr long kVerifyEvery = 64; // the heap verifier after every full collection is too slow
#else
constexpr int kScale = 1;
constexpr long kVerifyEvery = 1;
#endif

// Tests of the pacing (when steps, minor and major collections happen) mean nothing when every
// check collects everything, and the heaviest verifier runs would take far too long there.
#if defined(VEK_GC_STRESS)
#define SKIP_UNDER_GC_STRESS() GTEST_SKIP() << "not run in GC-stress builds"
#else
#define SKIP_UNDER_GC_STRESS() (void)0
#endif

// Warnings of a state, joined into lines.
struct WarnLog {
  std::vector<std::string> lines;
  std::string current;
};

void warn_collect(void *ud, const char *msg, int tocont) {
  WarnLog *log = static_cast<WarnLog *>(ud);
  log->current += msg;
  if (!tocont) {
    log->lines.push_back(log->current);
    log->current.clear();
  }
}

// Runs a chunk; the test fails with the error message when it raises.
::testing::AssertionResult run(lua_State *L, const std::string &code) {
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_pop(L, 1);
    return ::testing::AssertionFailure() << msg;
  }
  return ::testing::AssertionSuccess();
}

// Runs a chunk and returns its first result as an integer (-999 when it raised).
lua_Integer eval_int(lua_State *L, const std::string &code) {
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_pop(L, 1);
    return -999;
  }
  lua_Integer v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return v;
}

// The heap verifier runs after every collector step while one of these lives; the first fault
// it reports is kept (and fails the test when the guard ends).
struct VerifyEveryStep {
  static std::string fault;
  static long checks;
  static long sliced; // checks made while some table was being traversed in slices
  static long every;         // verify after every that many steps,
  static bool whileslicing;  // and after each one while a table is traversed in slices
  static void hook(lua_State *L) {
    checks++;
    bool slicing = G(L)->nslices > 0;
    if (slicing) sliced++;
    bool due = checks % every == 0 || (whileslicing && slicing);
    if (!fault.empty() || !due) return;
    const char *f = luaC_verifyheap(L);
    if (f != nullptr) {
      fault = f;
      std::fprintf(stderr, "heap verifier: %s\n", f); // before anything the fault may crash
    }
  }
  VerifyEveryStep() {
    fault.clear();
    checks = 0;
    sliced = 0;
    every = kVerifyEvery;
    whileslicing = false;
    luaC_testhook = hook;
  }
  ~VerifyEveryStep() {
    luaC_testhook = nullptr;
    EXPECT_EQ(fault, "") << "heap verifier";
  }
};
std::string VerifyEveryStep::fault;
long VerifyEveryStep::checks = 0;
long VerifyEveryStep::sliced = 0;
long VerifyEveryStep::every = kVerifyEvery;
bool VerifyEveryStep::whileslicing = false;

void expect_heap_ok(lua_State *L) {
  const char *f = luaC_verifyheap(L);
  EXPECT_EQ(f, nullptr) << f;
}

// Small steps make the collector interleave with the program as much as possible.
void small_steps(lua_State *L) {
  lua_gc(L, LUA_GCPARAM, LUA_GCPSTEPSIZE, 256);
  lua_gc(L, LUA_GCPARAM, LUA_GCPSTEPMUL, 100);
  lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, 100);
}

enum Mode { INC, GEN };
const char *mode_name(Mode m) { return m == INC ? "incremental" : "generational"; }
void set_mode(lua_State *L, Mode m) { lua_gc(L, m == INC ? LUA_GCINC : LUA_GCGEN); }

// Finalizer counter shared with the C finalizers below.
int g_finalized = 0;
std::vector<int> g_order;

// __gc that records the integer in the userdata's block.
int record_gc(lua_State *L) {
  int *id = static_cast<int *>(lua_touserdata(L, 1));
  g_order.push_back(*id);
  g_finalized++;
  return 0;
}

// A state with the standard libraries on the counting allocator (statetest.h): closed and
// leak-checked however a test ends. `log` outlives the state, for the tests that collect its
// warnings.
struct GcTest : StateTest {
  WarnLog log;
  void SetUp() override {
    StateTest::SetUp();
    if (L) luaL_openlibs(L);
  }
};
using GcParams = GcTest;
using GcControl = GcTest;
using GcModeSwitch = GcTest;
using GcWeak = GcTest;
using GcFinalizer = GcTest;
using GcThreads = GcTest;
using GcGenerational = GcTest;
using GcMemory = GcTest;
using GcVerifier = GcTest;

// A state of its own with the standard libraries on the counting allocator, for tests that
// need a fresh one per case; closed and leak-checked at the end of its scope.
struct CaseState {
  FailAlloc fa;
  lua_State *L = failalloc_newstate(&fa);
  CaseState() { luaL_openlibs(L); }
  ~CaseState() {
    lua_close(L);
    EXPECT_EQ(fa.in_use, 0u);
  }
  CaseState(const CaseState &) = delete;
  CaseState &operator=(const CaseState &) = delete;
};

// A state on an allocator of the test's own, closed however the test ends.
using OwnState = std::unique_ptr<lua_State, void (*)(lua_State *)>;

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameters and control
// ---------------------------------------------------------------------------------------------

TEST_F(GcParams, OneByteEncodingReadsBackWhatItCanHold) {
  struct Case {
    int param, set, readback;
  } cases[] = {
      {LUA_GCPPAUSE, 333, 325},       // not representable: the next lower value
      {LUA_GCPPAUSE, 100, 100},
      {LUA_GCPSTEPSIZE, 9600, 9600},
      {LUA_GCPMINORMAJOR, 70, 68},
      {LUA_GCPMINORMAJOR, 0, 0},
      {LUA_GCPSTEPMUL, 1000000, 396800}, // beyond the encoding: its largest value
  };
  for (const Case &c : cases) {
    lua_gc(L, LUA_GCPARAM, c.param, c.set);
    EXPECT_EQ(lua_gc(L, LUA_GCPARAM, c.param, -1), c.readback) << "param " << c.param << " set " << c.set;
  }
}

TEST_F(GcControl, StoppedCollectorCollectsNothingUntilRestarted) {
  lua_gc(L, LUA_GCCOLLECT);
  ASSERT_TRUE(run(L, "collectgarbage('stop'); t = setmetatable({}, {__gc = function() gcs = (gcs or 0) + 1 end}); t = nil"));
  // Plenty of garbage while stopped: no step runs, so no finalizer and no shrinking.
  ASSERT_TRUE(run(L, "for i = 1, 20000 do local x = {i} end"));
  EXPECT_EQ(eval_int(L, "return gcs or 0"), 0);
  EXPECT_EQ(G(L)->gcstate, GCSpause);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 0);
  // Restarting makes the debt 0: the very next check runs a step.
  lua_gc(L, LUA_GCRESTART);
  EXPECT_LE(G(L)->GCdebt, 0);
  lua_newtable(L);
#if !defined(VEK_GC_STRESS) // a stress build finishes whole collections there
  EXPECT_NE(G(L)->gcstate, GCSpause);
#endif
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(eval_int(L, "return gcs or 0"), 1);
}

TEST_F(GcControl, StepReportsTheEndOfACycle) {
  ASSERT_TRUE(run(L, "keep = {} for i = 1, 2000 do keep[i] = {i} end"));
  lua_gc(L, LUA_GCCOLLECT);
  // Small explicit steps walk one cycle through to its end; the cycle end is reported once.
  int steps = 0, ends = 0;
  while (steps < 100000 && ends == 0) {
    ends += lua_gc(L, LUA_GCSTEP, size_t{0});
    steps++;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_GT(steps, 1) << "a cycle over this heap is more than one default step";
  EXPECT_EQ(G(L)->gcstate, GCSpause);
}

TEST_F(GcControl, StepWhileStoppedStillStepsAndKeepsTheStop) {
  lua_gc(L, LUA_GCCOLLECT); // at the pause, so that one step cannot finish a cycle
  lua_gc(L, LUA_GCSTOP);
  EXPECT_EQ(lua_gc(L, LUA_GCSTEP, size_t{0}), 0);
  EXPECT_NE(G(L)->gcstate, GCSpause);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 0);
}

// ---------------------------------------------------------------------------------------------
// Reclaiming
// ---------------------------------------------------------------------------------------------

struct GcModes : GcTest, ::testing::WithParamInterface<Mode> {};
INSTANTIATE_TEST_SUITE_P(Gc, GcModes, ::testing::Values(INC, GEN),
                         [](const ::testing::TestParamInfo<Mode> &i) { return std::string(mode_name(i.param)); });

TEST_P(GcModes, GarbageIsFreedAndLiveDataKept) {
  set_mode(L, GetParam());
  lua_gc(L, LUA_GCCOLLECT);
  size_t base = fa.in_use;
  ASSERT_TRUE(run(L, R"(
    keep = {}
    for i = 1, 300 do keep[i] = {name = "k" .. i, f = function() return i end} end
    for round = 1, 20 do
      local g = {}
      for i = 1, 500 do g[i] = {tostring(i) .. "garbage", {i}} end
    end
  )"));
  lua_gc(L, LUA_GCCOLLECT);
  expect_heap_ok(L);
  // Only the kept data (a few hundred small objects) is left over the base.
  EXPECT_LT(fa.in_use, base + 300 * 1024);
  ASSERT_TRUE(run(L, R"(
    for i = 1, 300 do
      assert(keep[i].name == "k" .. i and keep[i].f() == i)
    end
    keep = nil
  )"));
  for (int i = 0; i < 4; i++) lua_gc(L, LUA_GCCOLLECT); // the string table shrinks by halves
  EXPECT_LT(fa.in_use, base + 16 * 1024);
  expect_heap_ok(L);
}

TEST_P(GcModes, ProgramsRunWithTheVerifierAfterEveryStep) {
  // A workload that writes into objects the collector has already traversed in every way the
  // runtime can: table stores (array, hash, new keys), upvalues, metatables, user values,
  // coroutines with open upvalues, weak tables and finalizers. Tiny steps interleave the
  // collector with it; the verifier after each step catches a missing barrier at once.
  set_mode(L, GetParam());
  small_steps(L);
  lua_gc(L, LUA_GCPARAM, LUA_GCPMINORMUL, 1);
  {
    VerifyEveryStep verify;
    std::string code = R"(
      local N = )" + std::to_string(300 / kScale + 20) + R"(
      local root = {list = {}, map = {}}
      local weakv = setmetatable({}, {__mode = "v"})
      local weakk = setmetatable({}, {__mode = "k"})
      local fin = 0
      local function counter()
        local n = 0
        return function(d) n = n + (d or 0) return n end, function() return n end
      end
      local cos = {}
      for i = 1, N do
        local t = {i, tostring(i)}
        root.list[#root.list + 1] = t
        root.map["k" .. i] = {t}
        weakv[i] = {i}
        weakk[t] = {tostring(i) .. "v"}
        local inc, get = counter()
        inc(i)
        root.map[i] = get
        setmetatable({}, {__gc = function() fin = fin + 1 end})
        if i % 7 == 0 then
          local co = coroutine.wrap(function(a)
            local captured = {a}
            local f = function() return captured[1] end
            while true do a = coroutine.yield(f) captured = {a} end
          end)
          cos[#cos + 1] = {co, co(i)}
        end
        if i % 5 == 0 then root.list[#root.list - 1] = nil end
        if i % 11 == 0 then
          for j = 1, #cos do local c = cos[j]; c[2] = c[1](i + j) end
        end
        root.list[i % 13 + 1] = {i}
      end
      for j = 1, #cos do assert(type(cos[j][2]()) == "number") end
      for i = 1, N do assert(root.map[i]() == i) assert(root.map["k" .. i][1][1] == i) end
      collectgarbage()
      for k, v in pairs(weakk) do assert(type(k) == "table" and v[1] == tostring(k[1]) .. "v") end
      assert(fin > 0)
    )";
    ASSERT_TRUE(run(L, code));
    EXPECT_GT(VerifyEveryStep::checks, 10);
  }
}

TEST_P(GcModes, LanguageScriptsKeepTheHeapSound) {
  // Every script of the language tests, run with small steps and the heap verifier after each
  // one: the runtime's own code (libraries, coroutines, metamethods, the compiler) must leave
  // no black-to-white reference and no lost object behind. Output is thrown away; the scripts'
  // own checks are the script tests' business. (GC-stress builds run the scripts themselves.)
  SKIP_UNDER_GC_STRESS();
  std::string here = __FILE__;
  std::string dir = here.substr(0, here.find_last_of('/')) + "/lang";
  char oldcwd[4096];
  ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0) << dir; // the scripts open their fixtures by relative name
  std::vector<std::string> scripts;
  if (DIR *d = opendir(".")) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // lib_io reads its standard input, which a unit test must leave alone; lib_json builds
      // documents of about a million values, and verifying a heap that size after every step
      // takes minutes (the script tests run it under GC stress instead).
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".vek") == 0 && n != "lib_io.vek" && n != "lib_json.vek")
        scripts.push_back(n);
    }
    closedir(d);
  }
  int ran = 0;
  for (const std::string &name : scripts) {
    std::string path = dir + "/" + name;
    CaseState cs;
    lua_State *L = cs.L;
    lua_setwarnf(L, nullptr, nullptr);
    // The library tests load their check harness from support/.
    ASSERT_TRUE(run(L, "print = function() end io.write = function() return io.stdout end "
                       "package.path = '" + dir + "/support/?.vek'"));
    set_mode(L, GetParam());
    lua_gc(L, LUA_GCPARAM, LUA_GCPSTEPSIZE, 4096);
    lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, 100);
    lua_gc(L, LUA_GCPARAM, LUA_GCPMINORMUL, 10);
    {
      VerifyEveryStep verify;
      if (luaL_loadfile(L, path.c_str()) == LUA_OK) lua_pcall(L, 0, 0, 0);
      lua_settop(L, 0);
      lua_gc(L, LUA_GCCOLLECT);
      EXPECT_EQ(VerifyEveryStep::fault, "") << name;
    }
    ran++;
  }
  ASSERT_EQ(chdir(oldcwd), 0);
  EXPECT_GT(ran, 10);
}

TEST_F(GcModeSwitch, SwitchingBackAndForthKeepsEveryReachableObject) {
  small_steps(L);
  VerifyEveryStep verify;
  ASSERT_TRUE(run(L, R"(
    data = {}
    for i = 1, 200 do data[i] = {tostring(i), {i}} end
  )"));
  for (int round = 0; round < 6 / (kScale > 1 ? 3 : 1); round++) {
    // Switch in the middle of whatever the collector was doing.
    for (int i = 0; i < round * 3; i++) lua_gc(L, LUA_GCSTEP, size_t{0});
    lua_gc(L, round % 2 == 0 ? LUA_GCGEN : LUA_GCINC);
    expect_heap_ok(L);
    ASSERT_TRUE(run(L, R"(
      for i = 1, 200 do assert(data[i][1] == tostring(i) and data[i][2][1] == i) end
      for i = 1, 100 do data[#data + 1] = {i} data[#data] = nil local g = {i, {}} end
    )"));
  }
}

// ---------------------------------------------------------------------------------------------
// Weak tables
// ---------------------------------------------------------------------------------------------

TEST_P(GcModes, WeakTablesLoseExactlyTheUnreachableEntries) {
  struct Case {
    const char *what;
    const char *code; // ends in an assertion that holds after a full collection
  } cases[] = {
      {"weak keys: the unreachable key goes, a string key stays",
       "local t = setmetatable({}, {__mode = 'k'}) local k = {} t[k] = 1 t[{}] = 2 t['s'] = 3 "
       "collectgarbage() local n = 0 for _ in pairs(t) do n = n + 1 end "
       "assert(n == 2 and t[k] == 1 and t.s == 3)"},
      {"weak values: the unreachable value goes from both parts, strings stay",
       "local t = setmetatable({}, {__mode = 'v'}) local v = {} t[1] = {} t[2] = v t.a = {} t.b = v t.c = 'str' "
       "collectgarbage() assert(t[1] == nil and t[2] == v and t.a == nil and t.b == v and t.c == 'str')"},
      {"both weak",
       "local t = setmetatable({}, {__mode = 'kv'}) local k = {} t[k] = {} t[{}] = k t.x = k "
       "collectgarbage() assert(next(t) == 'x' and next(t, 'x') == nil)"},
      {"an ephemeron value that refers to its own key does not keep it",
       "local t = setmetatable({}, {__mode = 'k'}) do local k = {} t[k] = {k} end "
       "collectgarbage() assert(next(t) == nil)"},
      {"a chain of ephemerons is kept from its reachable end",
       "local t = setmetatable({}, {__mode = 'k'}) local first = {} local k = first "
       "for i = 1, 50 do local nk = {} t[k] = nk k = nk end t[k] = 'end' "
       "collectgarbage() local n, x = 0, first while t[x] do n = n + 1 x = t[x] end assert(n == 51 and x == 'end')"},
      {"the same chain is dropped when its head is",
       "local t = setmetatable({}, {__mode = 'k'}) do local k = {} "
       "for i = 1, 50 do local nk = {} t[k] = nk k = nk end end "
       "collectgarbage() assert(next(t) == nil)"},
      {"a weak-valued table reached only through an ephemeron value is still cleared",
       "local e = setmetatable({}, {__mode = 'k'}) local k = {} local w = setmetatable({}, {__mode = 'v'}) "
       "e[k] = w w[1] = {} collectgarbage() assert(e[k] == w and w[1] == nil)"},
      {"a weak-valued table reached only from an object being finalized is cleared before it runs",
       "local w = setmetatable({}, {__mode = 'v'}) w[1] = {} "
       "setmetatable({w}, {__gc = function(o) got = o[1][1] or 'cleared' end}) w = nil "
       "collectgarbage() assert(got == 'cleared')"},
      {"a __mode set after the table was filled takes effect",
       "local t = {} t[1] = {} setmetatable(t, {__mode = 'v'}) collectgarbage() assert(t[1] == nil)"},
      {"a __mode that is no string leaves the table strong",
       "local t = setmetatable({}, {__mode = 7}) t[1] = {} collectgarbage() assert(t[1] ~= nil)"},
      {"a dead key does not disturb next",
       "local t = setmetatable({}, {__mode = 'k'}) local keep = {} for i = 1, 20 do t[{}] = i end t[keep] = 0 "
       "local seen = 0 for k, v in pairs(t) do collectgarbage() seen = seen + 1 end "
       "assert(seen >= 1 and t[keep] == 0)"},
  };
  for (const Case &c : cases) {
    CaseState cs;
    set_mode(cs.L, GetParam());
    EXPECT_TRUE(run(cs.L, c.code)) << c.what;
    expect_heap_ok(cs.L);
  }
}

TEST_F(GcWeak, EntriesOfObjectsBeingFinalizedLeaveWeakValuesFirstAndWeakKeysLater) {
  // A weak map must never hand out an object whose finalizer is pending, while the finalizer
  // itself can still find what the object keyed.
  ASSERT_TRUE(run(L, R"(
    wv = setmetatable({}, {__mode = 'v'})
    wk = setmetatable({}, {__mode = 'k'})
    local o = setmetatable({}, {__gc = function(self)
      seen_value = wv[1]
      seen_key = wk[self]
      revived = self
    end})
    wv[1] = o
    wk[o] = "props"
    o = nil
    collectgarbage()
    assert(seen_value == nil, "weak value survived into the finalizer")
    assert(seen_key == "props", "weak key gone before the finalizer")
    assert(wv[1] == nil)
    -- The object lives on through 'revived' and keeps its weak-keyed entry.
    assert(wk[revived] == "props")
    revived = nil
    collectgarbage()
    assert(next(wk) == nil)
  )"));
}

TEST_F(GcWeak, StringCacheDropsCollectedStrings) {
  char buf[] = "a string only the cache knows";
  TString *s = luaS_new(L, buf);
  (void)s;
  lua_gc(L, LUA_GCCOLLECT);
  for (auto &row : G(L)->strcache)
    for (TString *e : row) EXPECT_FALSE(e != G(L)->memerrmsg && std::strcmp(getstr(e), buf) == 0);
  expect_heap_ok(L);
}

// ---------------------------------------------------------------------------------------------
// Finalizers
// ---------------------------------------------------------------------------------------------

TEST_P(GcModes, FinalizersRunOnceInReverseOrderOfRegistration) {
  set_mode(L, GetParam());
  ASSERT_TRUE(run(L, R"(
    order = {}
    local mt = {__gc = function(o) order[#order + 1] = o.id; if o.id == 2 then keep = o end end}
    local objs = {}
    for i = 1, 5 do objs[i] = setmetatable({id = i}, mt) end
    objs = nil
    collectgarbage()
    assert(table.concat(order, ",") == "5,4,3,2,1", table.concat(order, ","))
    -- 2 stored itself: it lives, and is not finalized again...
    assert(keep.id == 2)
    keep = nil
    collectgarbage() collectgarbage()
    assert(#order == 5)
    -- ...unless its metatable is set again.
    local o = setmetatable({id = 9}, mt)
    o = nil
    collectgarbage()
    assert(order[6] == 9)
  )"));
}

TEST_F(GcFinalizer, GcFieldAddedAfterSetmetatableIsNeverCalled) {
  ASSERT_TRUE(run(L, R"(
    called = false
    local mt = {}
    setmetatable({}, mt)
    mt.__gc = function() called = true end
    collectgarbage() collectgarbage()
    assert(not called)
  )"));
}

TEST_F(GcFinalizer, ErrorsBecomeWarningsAndCollectionGoesOn) {
  lua_setwarnf(L, warn_collect, &log);
  ASSERT_TRUE(run(L, R"(
    after = 0
    local objs = {
      setmetatable({}, {__gc = function() after = after + 1 end}),
      setmetatable({}, {__gc = function() error("boom", 0) end}),
      setmetatable({}, {__gc = function() error({}) end}),
      setmetatable({}, {__gc = function() after = after + 1 end}),
    }
    objs = nil
    collectgarbage()
    assert(after == 2)
  )"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "error in __gc (error object is not a string)");
  EXPECT_EQ(log.lines[1], "error in __gc (boom)");
}

TEST_F(GcFinalizer, CloseFinalizesEverythingInReverseOrderOfRegistration) {
  g_order.clear();
  luaL_newmetatable(L, "Rec");
  lua_pushcfunction(L, record_gc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  lua_newtable(L); // keeps the even ones alive until the end
  for (int i = 1; i <= 10; i++) {
    int *p = static_cast<int *>(lua_newuserdatauv(L, sizeof(int), 0));
    *p = i;
    luaL_setmetatable(L, "Rec");
    lua_rawseti(L, -2, i);
  }
  for (int i = 1; i <= 10; i += 2) { // the odd ones all go at once
    lua_pushnil(L);
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, "keep");
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(g_order, (std::vector<int>{9, 7, 5, 3, 1}));
  g_order.clear();
  close_state();
  EXPECT_EQ(g_order, (std::vector<int>{10, 8, 6, 4, 2}));
}

TEST_F(GcFinalizer, FinalizerCanAllocateAndResurrectInBothModes) {
  for (Mode m : {INC, GEN}) {
    CaseState cs;
    lua_State *L = cs.L;
    set_mode(L, m);
    small_steps(L);
    VerifyEveryStep verify;
    ASSERT_TRUE(run(L, R"(
      saved = {}
      local mt = {__gc = function(o) saved[#saved + 1] = {o, string.rep("x", 100)} end}
      local n = )" + std::to_string(300 / kScale + 10) + R"(
      for i = 1, n do setmetatable({i}, mt) local junk = {i, {}} end
      collectgarbage()
      assert(#saved == n)
      for _, s in ipairs(saved) do assert(type(s[1][1]) == "number" and #s[2] == 100) end
    )")) << mode_name(m);
  }
}

// ---------------------------------------------------------------------------------------------
// Threads and upvalues
// ---------------------------------------------------------------------------------------------

TEST_P(GcModes, OpenUpvaluesOfDeadCoroutinesKeepTheirValues) {
  set_mode(L, GetParam());
  small_steps(L);
  VerifyEveryStep verify;
  ASSERT_TRUE(run(L, R"(
    local getters = {}
    for i = 1, 50 do
      local co = coroutine.create(function()
        local v = {i}
        getters[i] = function() return v[1] end
        coroutine.yield()
      end)
      coroutine.resume(co) -- suspended: v is still an open upvalue of co
    end
    -- The coroutines are unreachable now; closing them must keep what the closures see.
    for r = 1, 3 do collectgarbage() end
    for i = 1, 50 do assert(getters[i]() == i) end
  )"));
}

TEST_F(GcGenerational, UpvalueJoinedIntoAnOldClosureKeepsAYoungCoroutinesValue) {
  // An old closure that takes over (upvaluejoin) an open upvalue of a young coroutine: when
  // the coroutine dies, the upvalue closes over a young value, which must not be lost by the
  // minor collections that no longer look at the old upvalue.
  lua_gc(L, LUA_GCGEN);
  lua_gc(L, LUA_GCPARAM, LUA_GCPMINORMAJOR, 0); // minor collections only
  VerifyEveryStep verify;
  ASSERT_TRUE(run(L, R"(
    local y
    old = function(v) if v then y = v end return y end
    collectgarbage() collectgarbage() -- 'old' and its upvalue are old now
    local co = coroutine.create(function()
      local x = 0
      young = function() return x end
      coroutine.yield()
    end)
    coroutine.resume(co)
    debug.upvaluejoin(old, 1, young, 1)
    young = nil
    -- One minor collection: the shared upvalue is old1, the coroutine a survival. Then a
    -- fresh value goes into the upvalue (no barrier: open upvalues are gray), and the
    -- coroutine dies in the next minor collection, when the upvalue has just become old.
    collectgarbage("step")
    old({"payload"})
    co = nil
    for i = 1, 6 do collectgarbage("step") local junk = {{}, {}} end
    assert(old()[1] == "payload")
  )"));
}

TEST_F(GcThreads, AtomicPhaseGivesBackTheStackOfADeepRecursion) {
  ASSERT_TRUE(run(L, R"(
    co = coroutine.create(function()
      local function deep(n) if n == 0 then return coroutine.yield() end return deep(n - 1) + 1 end
      deep(5000)
    end)
    coroutine.resume(co)
  )"));
  lua_getglobal(L, "co");
  lua_State *co = lua_tothread(L, -1);
  lua_pop(L, 1);
  int deepsize = stacksize(co);
  ASSERT_TRUE(run(L, "coroutine.resume(co, 1)")); // unwinds and finishes
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_LT(stacksize(co), deepsize / 4);
  expect_heap_ok(L);
}

// ---------------------------------------------------------------------------------------------
// Generational mode
// ---------------------------------------------------------------------------------------------

TEST_F(GcGenerational, MinorCollectionsFreeYoungGarbageAndKeepOldData) {
  lua_gc(L, LUA_GCGEN);
  VerifyEveryStep verify;
  ASSERT_TRUE(run(L, "old = {} for i = 1, 500 do old[i] = {i} end collectgarbage()"));
  ASSERT_TRUE(run(L, "rounds = " + std::to_string(200 / kScale + 5)));
  ASSERT_TRUE(run(L, R"(
    for round = 1, rounds do
      local t = {}
      for i = 1, 200 do t[i] = {i} end
      old[round % 500 + 1] = {round}          -- young object into an old table
    end
    for i = 1, 500 do assert(old[i][1] ~= nil) end
  )"));
  EXPECT_GT(VerifyEveryStep::checks, 5) << "minor collections ran";
  // 200 rounds of 200 tables were allocated; far less than that is ever in use at once.
  EXPECT_LT(fa.peak, 40u * 200 * 200);
}

TEST_F(GcGenerational, MinorToMajorZeroNeverStartsAMajorCollection) {
  lua_gc(L, LUA_GCGEN);
  lua_gc(L, LUA_GCPARAM, LUA_GCPMINORMAJOR, 0);
  bool sawmajor = false;
  for (int round = 0; round < 100 / kScale + 5; round++) {
    ASSERT_TRUE(run(L, "keep = keep or {} for i = 1, 500 do keep[#keep + 1] = {i} end"));
    if (G(L)->gckind == KGC_GENMAJOR) sawmajor = true;
  }
  EXPECT_FALSE(sawmajor);
  EXPECT_EQ(G(L)->gckind, KGC_GENMINOR);
}

TEST_F(GcGenerational, GrowingOldDataStartsAMajorCollectionAndReturnsToMinor) {
  SKIP_UNDER_GC_STRESS();
  lua_gc(L, LUA_GCGEN);
  bool sawmajor = false, backtominor = false;
  VerifyEveryStep verify;
  for (int round = 0; round < 400 / kScale + 5 && !backtominor; round++) {
    ASSERT_TRUE(run(L, R"(
      keep = keep or {}
      for i = 1, 300 do keep[#keep + 1] = {i} end
      if #keep > 30000 then keep = {} end
    )"));
    if (G(L)->gckind == KGC_GENMAJOR) sawmajor = true;
    if (sawmajor && G(L)->gckind == KGC_GENMINOR) backtominor = true;
  }
  EXPECT_TRUE(sawmajor);
  EXPECT_TRUE(backtominor);
}

TEST_F(GcGenerational, WeakEntriesOfYoungObjectsGoInMinorCollections) {
  lua_gc(L, LUA_GCGEN);
  lua_gc(L, LUA_GCPARAM, LUA_GCPMINORMAJOR, 0); // minor collections only
  VerifyEveryStep verify;
  ASSERT_TRUE(run(L, R"(
    wv = setmetatable({}, {__mode = 'v'})
    wk = setmetatable({}, {__mode = 'k'})
    kept = {}
    collectgarbage() -- the weak tables are old now
    for i = 1, 100 do
      local o = {i}
      wv[i] = o
      wk[o] = i
      if i % 10 == 0 then kept[#kept + 1] = o end
    end
    for i = 1, 4 do collectgarbage("step") end
    local nv, nk = 0, 0
    for _ in pairs(wv) do nv = nv + 1 end
    for _ in pairs(wk) do nk = nk + 1 end
    assert(nv == 10 and nk == 10, nv .. " " .. nk)
    for _, o in ipairs(kept) do assert(wv[o[1]] == o and wk[o] == o[1]) end
  )"));
}

TEST_F(GcFinalizer, RegisteringAtTheSweepPositionKeepsTheSweepOnItsList) {
  // The sweep stands at the link of the object it swept last. When that object moves to the
  // finalizable list, the sweep must not go on from the moved object's link.
  SKIP_UNDER_GC_STRESS();
  ASSERT_TRUE(run(L, "objs = {} for i = 1, 5000 do objs[i] = {} end mt = {__gc = function() fin = (fin or 0) + 1 end}"));
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCPARAM, LUA_GCPSTEPSIZE, 64); // tiny steps: a few objects swept at a time
  lua_gc(L, LUA_GCSTOP);
  global_State *g = G(L);
  bool hit = false;
  for (int steps = 0; steps < 200000 && !hit; steps++) {
    lua_gc(L, LUA_GCSTEP, size_t{0});
    if (g->gcstate != GCSswpallgc || g->sweepgc == NULL) continue;
    // Is the sweep standing right after one of our tables?
    lua_getglobal(L, "objs");
    for (int i = 1; i <= 5000 && !hit; i++) {
      lua_rawgeti(L, -1, i);
      GCObject *o = gcvalue(s2v(L->top.p - 1));
      if (g->sweepgc == &o->next) {
        lua_getglobal(L, "mt");
        lua_setmetatable(L, -2); // registers it while the sweep stands on its link
        hit = true;
        EXPECT_NE(g->sweepgc, &o->next);
        lua_pushnil(L);
        lua_rawseti(L, -3, i);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    expect_heap_ok(L);
  }
  ASSERT_TRUE(hit);
  lua_gc(L, LUA_GCRESTART);
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  expect_heap_ok(L);
  EXPECT_EQ(eval_int(L, "return fin"), 1);
}

// ---------------------------------------------------------------------------------------------
// Memory pressure
// ---------------------------------------------------------------------------------------------

namespace {
// Refuses requests that would take the bytes in use above a limit.
struct LimitAlloc {
  size_t in_use = 0;
  size_t limit = SIZE_MAX;
  long refusals = 0;
};

void *limit_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  LimitAlloc *la = static_cast<LimitAlloc *>(ud);
  size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    la->in_use -= old;
    return nullptr;
  }
  if (nsize > old && la->in_use + (nsize - old) > la->limit) {
    la->refusals++;
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  if (p) la->in_use = la->in_use - old + nsize;
  return p;
}
} // namespace

TEST_P(GcModes, EmergencyCollectionMakesRoomWithoutRunningFinalizers) {
  LimitAlloc la;
  OwnState own(lua_newstate(limit_alloc, &la, 1), lua_close);
  lua_State *L = own.get();
  luaL_openlibs(L);
  set_mode(L, GetParam());
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCSTOP); // only emergencies collect from here on...
  lua_gc(L, LUA_GCSTEP, size_t{0}); // ...and the first one comes in the middle of a cycle
  int strt_before = G(L)->strt.size;
  la.limit = la.in_use + 256 * 1024;
  ASSERT_TRUE(run(L, R"(
    fin = 0
    setmetatable({}, {__gc = function() fin = fin + 1 end})
    for i = 1, 2000 do local t = {string.rep("x", 200) .. i} end
  )")) << "the loop needs far more than the limit, so it only fits by collecting";
  EXPECT_GT(la.refusals, 0);
  EXPECT_EQ(eval_int(L, "return fin"), 0) << "no finalizer inside an emergency collection";
  EXPECT_GE(G(L)->strt.size, strt_before) << "no string table shrinking in an emergency";
  expect_heap_ok(L);
  la.limit = SIZE_MAX;
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(eval_int(L, "return fin"), 1);
  own.reset();
  EXPECT_EQ(la.in_use, 0u);
}

TEST_F(GcMemory, OutOfMemoryInsideAFinalizerIsAWarning) {
  LimitAlloc la;
  OwnState own(lua_newstate(limit_alloc, &la, 1), lua_close);
  lua_State *L = own.get();
  luaL_openlibs(L);
  lua_setwarnf(L, warn_collect, &log);
  ASSERT_TRUE(run(L, "setmetatable({}, {__gc = function() local t = {} for i = 1, 1e6 do t[i] = i end end})"));
  la.limit = la.in_use + 64 * 1024;
  lua_gc(L, LUA_GCCOLLECT);
  la.limit = SIZE_MAX;
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "error in __gc (not enough memory)");
  expect_heap_ok(L);
}

TEST_F(GcMemory, StringTableShrinksAfterACollection) {
  // Table keys are interned strings (a concatenation's result alone would not be).
  ASSERT_TRUE(run(L, "local t = {} for i = 1, 5000 do t['str' .. i] = i end"));
  int big = G(L)->strt.size;
  ASSERT_GE(big, 4096);
  for (int i = 0; i < 8; i++) lua_gc(L, LUA_GCCOLLECT);
  // Halved at the end of each cycle while fewer strings than an eighth of the slots remain.
  EXPECT_LT(G(L)->strt.size, big);
  EXPECT_LE(G(L)->strt.size, 8 * G(L)->strt.nuse);
  EXPECT_GT(G(L)->strt.size, G(L)->strt.nuse / 2);
  ASSERT_TRUE(run(L, "assert(('str' .. 42) == 'str42')"));
}

// ---------------------------------------------------------------------------------------------
// The engine's pattern at scale
// ---------------------------------------------------------------------------------------------

namespace {
// The engine maps light userdata (its native object) to the script-side full userdata in a
// weak-valued table, keeps some of them with luaL_ref, and counts finalizers.
struct EnginePattern {
  static constexpr int kObjects = 200000 / kScale;
  static constexpr int kKept = kObjects / 10;
  std::vector<int> refs;

  static int map_count(lua_State *L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "objmap");
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      n++;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return n;
  }

  void build(lua_State *L, bool interleave) {
    luaL_newmetatable(L, "EngineObject");
    lua_pushcfunction(L, record_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, "objmap");
    lua_getfield(L, LUA_REGISTRYINDEX, "objmap");
    for (int i = 0; i < kObjects; i++) {
      int *block = static_cast<int *>(lua_newuserdatauv(L, sizeof(int), 1));
      *block = i;
      lua_pushfstring(L, "object %d", i); // its user value
      lua_setiuservalue(L, -2, 1);
      luaL_setmetatable(L, "EngineObject");
      lua_pushlightuserdata(L, reinterpret_cast<void *>(static_cast<uintptr_t>(i + 1) * 16));
      lua_pushvalue(L, -2);
      lua_rawset(L, -4); // objmap[light] = userdata
      if (i % 10 == 0)
        refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
      else
        lua_pop(L, 1);
      if (interleave && i % 4 == 0) {
        lua_createtable(L, 4, 0); // unrelated garbage between the objects
        lua_pushfstring(L, "garbage %d", i);
        lua_rawseti(L, -2, 1);
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }

  // The kept objects are still mapped, with their user values.
  void check_kept(lua_State *L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "objmap");
    for (size_t k = 0; k < refs.size(); k += 97) {
      int i = static_cast<int>(k) * 10;
      lua_pushlightuserdata(L, reinterpret_cast<void *>(static_cast<uintptr_t>(i + 1) * 16));
      lua_rawget(L, -2);
      ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA) << i;
      EXPECT_EQ(*static_cast<int *>(lua_touserdata(L, -1)), i);
      lua_getiuservalue(L, -1, 1);
      EXPECT_EQ(std::string(lua_tostring(L, -1)), "object " + std::to_string(i));
      lua_pop(L, 2);
    }
    lua_pop(L, 1);
  }
};
} // namespace

TEST_P(GcModes, EngineObjectsAtScale) {
  set_mode(L, GetParam());
  g_finalized = 0;
  g_order.clear();
  EnginePattern p;
  p.build(L, true); // unrelated garbage between the objects, so collections run meanwhile
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(g_finalized, EnginePattern::kObjects - EnginePattern::kKept);
  EXPECT_EQ(EnginePattern::map_count(L), EnginePattern::kKept);
  p.check_kept(L);
  expect_heap_ok(L);
  // Closing finalizes the kept ones, newest registration first.
  g_order.clear();
  close_state();
  ASSERT_EQ(g_order.size(), static_cast<size_t>(EnginePattern::kKept));
  for (size_t k = 0; k + 1 < g_order.size(); k++) ASSERT_GT(g_order[k], g_order[k + 1]) << k;
}

// ---------------------------------------------------------------------------------------------
// The verifier itself
// ---------------------------------------------------------------------------------------------

TEST_F(GcVerifier, ReportsABlackObjectPointingToAWhiteOne) {
  lua_gc(L, LUA_GCSTOP);
  lua_newtable(L);
  lua_setglobal(L, "parent");
  // Run into the propagate phase and traverse everything: parent is black now.
  lua_gc(L, LUA_GCCOLLECT);
  luaC_runtilstate(L, GCSpropagate, 0);
  luaC_runtilstate(L, GCSenteratomic, 0);
  expect_heap_ok(L);
  lua_getglobal(L, "parent");
  Table *parent = hvalue(s2v(L->top.p - 1));
  ASSERT_TRUE(isblack(parent));
  // A store that skips the barrier.
  lua_newtable(L);
  TValue child;
  sethvalue(L, &child, hvalue(s2v(L->top.p - 1)));
  luaH_setint(L, parent, 1, &child);
  lua_pop(L, 2);
  const char *fault = luaC_verifyheap(L);
  std::string missed = fault ? fault : "";
  // With the barrier the same store is fine.
  luaC_barrierback(L, obj2gco(parent), &child);
  expect_heap_ok(L);
  EXPECT_NE(missed.find("points to white"), std::string::npos) << missed;
  lua_gc(L, LUA_GCRESTART);
}

TEST_F(GcVerifier, ReportsAnObjectOnTwoListsAndALostObject) {
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCSTOP);
  lua_newtable(L);
  GCObject *t = gcvalue(s2v(L->top.p - 1));
  global_State *g = G(L);
  ASSERT_EQ(g->allgc, t);
  // Each fault is undone before its report is checked, so that the state closes soundly.
  // Lost: unlinked from the list of all objects although the stack still holds it.
  g->allgc = t->next;
  const char *fault = luaC_verifyheap(L);
  std::string lost = fault ? fault : "";
  g->allgc = t;
  EXPECT_NE(lost.find("no list"), std::string::npos) << lost;
  // On two lists: the finalizable list shares the tail of the list of all objects.
  GCObject *savedfin = g->finobj;
  g->finobj = t->next;
  fault = luaC_verifyheap(L);
  bool twice = fault != nullptr;
  g->finobj = savedfin;
  EXPECT_TRUE(twice);
  expect_heap_ok(L);
  lua_pop(L, 1);
}

// ---------------------------------------------------------------------------------------------
// Large tables are traversed in slices while the program runs between the steps.

TEST_F(GcWeak, LargeTablesTraversedInSlicesKeepWhatIsReachableAndLoseTheRest) {
  // Each case builds a table far larger than one slice, then runs whole incremental cycles in
  // tiny steps with the verifier after every step while it stores into the table, inserts new
  // keys (which move colliding ones into free nodes) and makes it grow (which starts its
  // traversal over). A slot the traversal missed would be freed while reachable: the verifier
  // or the address checker reports it, and the final assertions read every entry. Expected
  // contents follow from the rules: an entry stays exactly when its key and value (those that
  // are weak) are reachable from outside the table, or, for weak keys, from the value of an
  // entry whose key is.
  SKIP_UNDER_GC_STRESS(); // a full collection at every allocation never runs a cycle in steps
  const std::string driver = R"(
    -- Runs n whole incremental cycles of tiny steps, calling f between the steps.
    function cycles(n, f)
      local i = 0
      for c = 1, n do
        repeat i = i + 1 if f then f(i) end until collectgarbage('step', 0)
      end
    end
    function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
  )";
  struct Case {
    const char *what;
    const char *code;
  } cases[] = {
      {"a strong array part stored into while it is traversed",
       R"(local t = {} for i = 1, 5000 do t[i] = {i} end
          cycles(2, function(s) local k = s % 5000 + 1 t[k] = {k} end)
          for i = 1, 5000 do assert(t[i][1] == i) end)"},
      {"a strong hash part that gains keys and grows while it is traversed",
       R"(local t = {} for i = 1, 4500 do t['k' .. i] = {i} end
          local n = 4500
          cycles(2, function(s) n = n + 1 t['k' .. n] = {n} t[{n}] = {n} end)
          for i = 1, n do assert(t['k' .. i][1] == i) end
          for k, v in pairs(t) do if type(k) == 'table' then assert(k[1] == v[1]) end end)"},
      {"weak values: the held half stays, the rest goes, new entries made while stepping too",
       R"(local w = setmetatable({}, {__mode = 'v'}) local hold = {}
          for i = 1, 5000 do local o = {i} w[i] = o w['s' .. i] = o if i % 2 == 0 then hold[i] = o end end
          local n = 5000
          cycles(1, function(s)
            n = n + 1 local o = {n} w[n] = o if n % 2 == 0 then hold[n] = o end
            local v = w[s % n + 1] if v ~= nil then assert(v[1] == s % n + 1) end
          end)
          cycles(2)
          for i = 1, n do
            if i % 2 == 0 then assert(w[i] == hold[i]) else assert(w[i] == nil) end
          end
          for i = 1, 5000 do assert(w['s' .. i] == hold[i]) end)"},
      {"weak keys: entries of held keys stay, with their values; chains through values are kept",
       R"(local w = setmetatable({}, {__mode = 'k'}) local hold = {}
          for i = 1, 5000 do local k = {i} w[k] = {i} if i % 2 == 0 then hold[#hold + 1] = k end end
          -- a chain: each key reachable only from the value of the previous entry
          local head = {} local k = head
          for i = 1, 1000 do local nk = {} w[k] = {next = nk} k = nk end
          w[k] = 'end'
          local dropped = {} k = dropped
          for i = 1, 1000 do local nk = {} w[k] = {next = nk} k = nk end
          dropped = nil
          -- entries stored while the table is traversed live through that cycle
          cycles(2, function(s) local o = {s} w[o] = s end)
          cycles(2)
          for _, k in ipairs(hold) do assert(w[k][1] == k[1]) end
          local x, steps = head, 0
          while type(w[x]) == 'table' do x = w[x].next steps = steps + 1 end
          assert(steps == 1000 and w[x] == 'end')
          assert(count(w) == #hold + 1001))"},
      {"weak keys and values: an entry goes when either side goes",
       R"(local w = setmetatable({}, {__mode = 'kv'}) local hk, hv = {}, {}
          for i = 1, 6000 do
            local k, v = {i}, {i}
            if i % 3 ~= 0 then hk[i] = k end
            if i % 3 ~= 1 then hv[i] = v end
            w[k] = v
          end
          cycles(3)
          for i = 1, 6000 do if hk[i] and hv[i] then assert(w[hk[i]] == hv[i]) end end
          assert(count(w) == 2000))"},
      {"a weak table made strong while it is traversed keeps values no longer held elsewhere",
       R"(local w = setmetatable({}, {__mode = 'v'}) local hold = {}
          for i = 1, 5000 do w[i] = {i} hold[i] = w[i] end
          cycles(1)
          cycles(1, function(s) if s == 8 then getmetatable(w).__mode = nil hold = nil end end)
          cycles(1)
          for i = 1, 5000 do assert(w[i][1] == i) end)"},
      {"objects being finalized leave weak values before their finalizers and weak keys after",
       R"(local wv = setmetatable({}, {__mode = 'v'}) local wk = setmetatable({}, {__mode = 'k'})
          collectgarbage('stop') -- or the tables would lose their entries while being filled
          for i = 1, 5000 do wv[i] = {} wk[{}] = i end
          collectgarbage('restart')
          seen_v, seen_k = 'unset', 'unset'
          local o = setmetatable({}, {__gc = function(self) seen_v = wv.o seen_k = wk[self] end})
          wv.o = o wk[o] = 'props' o = nil
          cycles(3)
          assert(seen_v == nil and seen_k == 'props')
          assert(wv.o == nil and count(wk) == 0))"},
  };
  for (const Case &c : cases) {
    CaseState cs;
    small_steps(cs.L);
    lua_gc(cs.L, LUA_GCPARAM, LUA_GCPSTEPSIZE, 4096); // about one slice a step
    ASSERT_TRUE(run(cs.L, driver));
    VerifyEveryStep verify;
    VerifyEveryStep::every = 16; // the heap is large: verify now and then,
    VerifyEveryStep::whileslicing = true; // but at every step while a table is sliced
    EXPECT_TRUE(run(cs.L, c.code)) << c.what;
    EXPECT_GT(VerifyEveryStep::sliced, 0) << c.what << ": no table was traversed in slices";
  }
}

// A program that allocates in few large blocks (tables doubling their parts) with hardly any
// collection check in between must still pay for every byte: otherwise each check buys one
// small step, the cycle crawls and the dead tables of earlier rounds pile up.
TEST_F(GcMemory, LargeBlocksBetweenFewChecksArePaidFor) {
  SKIP_UNDER_GC_STRESS();
  // A round fills an array of 131072 slots once doubled (9 bytes a slot: 1.1 MiB) and a hash
  // part of 131072 nodes (24 bytes a node: 3 MiB), allocating about as much again in the
  // blocks they grew through: 8.3 MiB allocated, 4.2 MiB live at its end. Its only collection
  // checks are its table constructors, the last ten while both tables live. A cycle marks at
  // most the previous and the current round's tables (8.4 MiB), so with the default pause of
  // 250 % the next one starts by 21 MiB, and one round's allocation comes on top before a
  // check pays for it: 29.3 MiB at most. Unpaid, the heap passes 100 MiB.
  lua_Integer peak = eval_int(L, R"(
    local peak = 0
    for round = 1, 40 do
      local a = {}
      for i = 1, 100000 do a[i] = i end
      local b = {}
      for i = 1, 100000 do b[i + 0.5] = i end
      for j = 1, 10 do local c = {} end
      local kb = collectgarbage("count")
      if kb > peak then peak = kb end
    end
    return math.floor(peak)
  )");
  EXPECT_LT(peak, 32 * 1024);
}
