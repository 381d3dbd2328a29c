// test_gcfinalizers.cpp - The collector's own pace keeps up with short-lived objects that have finalizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lauxlib.h"
#include "lgc.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"
#include "statetest.h"

namespace {

// Millions of objects in an optimised build; a GC-stress build collects everything at every
// check and sanitizers slow each allocation down, so there the loop is shorter (the heap then
// never gets far from the live set anyway, and the test still checks that nothing breaks).
#if defined(VEK_GC_STRESS)
constexpr long kObjects = 3000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kObjects = 300000;
#else
constexpr long kObjects = 3000000;
#endif

// Objects made between two samples of the heap size.
constexpr long kSampleEvery = 1000;

struct GcFinalizerTest : StateTest, ::testing::WithParamInterface<int> {
  long finalized = 0;

  void SetUp() override {
    StateTest::SetUp();
    luaL_openlibs(L);
    lua_gc(L, GetParam());
  }

  // The native side of the loop: samples the heap every kSampleEvery objects and keeps the peak.
  static int sample(lua_State *L) {
    auto *peak = static_cast<int *>(lua_touserdata(L, lua_upvalueindex(1)));
    *peak = std::max(*peak, lua_gc(L, LUA_GCCOUNT));
    return 0;
  }
};

// A program that only makes and drops objects with a __gc metamethod (tables and full
// userdata), never calling collectgarbage, must run in a heap of the size of its live data:
// every such object is garbage as soon as the next one is made.
//
// The bound: the live set L0 is what remains after a full collection before the loop (the
// libraries, the metatables, the loop's function). Between cycles the collector lets the heap
// grow to the pause share of the live data (250%, so 2.5 * L0). While one cycle runs, the
// program allocates in proportion to the collector's work, which is marking L0 (a few times
// L0 at most) and finalizing and sweeping the garbage of the previous cycle (less than what
// that garbage holds, or the heap could not settle at all). Garbage whose finalizer ran is
// freed by the next cycle, so at most two cycles' garbage is in the heap at once. 8 * L0
// leaves room for all of that; a collector that lets pending finalizable garbage raise its
// threshold grows the heap by a factor every cycle and passes it within a few cycles.
TEST_P(GcFinalizerTest, HeapStaysNearLiveSetWithoutCollectgarbage) {
  int peak = 0;
  lua_pushlightuserdata(L, &peak);
  lua_pushcclosure(L, sample, 1);
  lua_setglobal(L, "sample");
  lua_pushlightuserdata(L, &finalized);
  lua_pushcclosure(
      L,
      [](lua_State *L) -> int {
        ++*static_cast<long *>(lua_touserdata(L, lua_upvalueindex(1)));
        return 0;
      },
      1);
  lua_setglobal(L, "count");
  const std::string code = R"(
    local tmt = {__gc = function() count() end}
    local umt = {__gc = function() count() end}
    local newproxy = ...
    return function(n, every)
      for i = 1, n // every do
        for j = 1, every // 2 do
          local t = setmetatable({}, tmt)
          local u = newproxy(umt)
        end
        sample()
      end
    end
  )";
  ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK) << str(-1);
  // Full userdata with a metatable, made natively: the script library has no constructor.
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_newuserdatauv(L, 8, 0);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    return 1;
  });
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << str(-1);
  lua_gc(L, LUA_GCCOLLECT);
  const int live = lua_gc(L, LUA_GCCOUNT); // kilobytes

  lua_pushinteger(L, kObjects);
  lua_pushinteger(L, kSampleEvery);
  ASSERT_EQ(lua_pcall(L, 2, 0, 0), LUA_OK) << str(-1);

  EXPECT_LT(peak, 8 * live) << "live set " << live << " KB";
  // The finalizers ran along the way: all but what the last cycles left pending, and the
  // collection at the end runs every one that is left.
  EXPECT_GT(finalized, 0);
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_EQ(finalized, kObjects);
  // The first full collection runs what was pending, the second frees those objects: the heap
  // is back at the live set (one kilobyte for the rounding of the count and the call records
  // the loop's calls left on the thread).
  EXPECT_LE(lua_gc(L, LUA_GCCOUNT), live + 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, GcFinalizerTest, ::testing::Values(LUA_GCINC, LUA_GCGEN),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param == LUA_GCINC ? "incremental" : "generational");
                         });

} // namespace
