// test_gchook.cpp - The collector's step hook (lua_setgchook): when it is called and with what.
#include <gtest/gtest.h>

#include <vector>

#include "lauxlib.h"
#include "lgc.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"

namespace {

// One call of the hook, with the collector's phase and kind at that moment.
struct GCHookCall {
  lua_State *L;
  int event;
  int gcstate;
  int gckind;
};

void record_gchook(lua_State *L, int event, void *ud) {
  static_cast<std::vector<GCHookCall> *>(ud)->push_back(
      {L, event, G(L)->gcstate, G(L)->gckind});
}

// Every call is one step's start followed by the same step's end, on the main thread.
void expect_pairs(const std::vector<GCHookCall> &calls, lua_State *L) {
  ASSERT_EQ(calls.size() % 2, 0u);
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(calls[i].event, i % 2 == 0 ? LUA_GCSTEPBEGIN : LUA_GCSTEPEND) << "call " << i;
    EXPECT_EQ(calls[i].L, L) << "call " << i;
  }
}

TEST(GCHook, CalledAroundEveryStepOnlyWhileSet) {
  lua_State *L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  std::vector<GCHookCall> calls;
  lua_setgchook(L, record_gchook, &calls);

  // Explicit steps with the collector stopped, so that no allocation steps in between. From
  // the pause, one incremental step starts a cycle: the hook sees the pause before the step
  // and a later phase after it.
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCSTOP);
  ASSERT_EQ(G(L)->gcstate, GCSpause);
  EXPECT_TRUE(calls.empty()) << "a full collection is not a step";
  lua_gc(L, LUA_GCSTEP, size_t{0});
  ASSERT_EQ(calls.size(), 2u);
  expect_pairs(calls, L);
  EXPECT_EQ(calls[0].gcstate, GCSpause);
  EXPECT_NE(calls[1].gcstate, GCSpause);
  EXPECT_EQ(calls[0].gckind, KGC_INC);

  // A minor collection is a step too.
  lua_gc(L, LUA_GCGEN);
  calls.clear();
  for (int i = 0; i < 3; i++) lua_gc(L, LUA_GCSTEP, size_t{0});
  ASSERT_EQ(calls.size(), 6u);
  expect_pairs(calls, L);
  EXPECT_EQ(calls[0].gckind, KGC_GENMINOR);
  lua_gc(L, LUA_GCINC);

  // Steps the allocation asks for, with the collector running (a GC-stress build turns those
  // into full collections, which are not reported).
  lua_gc(L, LUA_GCRESTART);
  calls.clear();
  ASSERT_EQ(luaL_dostring(L, "local t\n"
                             "for i = 1, 100000 do t = { i, tostring(i) } end\n"
                             "return t[1]"),
            LUA_OK);
#if !defined(VEK_GC_STRESS)
  EXPECT_GE(calls.size(), 2u) << "a script that allocates megabytes takes steps";
#endif
  expect_pairs(calls, L);

  // Removed, it is not called again.
  lua_setgchook(L, nullptr, nullptr);
  calls.clear();
  lua_gc(L, LUA_GCSTEP, size_t{0});
  ASSERT_EQ(luaL_dostring(L, "for i = 1, 100000 do local t = { i } end"), LUA_OK);
  EXPECT_TRUE(calls.empty());
  lua_close(L);
}

} // namespace
