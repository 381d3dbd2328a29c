// test_keep.cpp - Instances the simulation keeps across frames (a MoveTo's part, rig entries)
// stay alive while kept, even destroyed and with a full collection every frame, and are let go
// when the MoveTo or the rig is replaced, cleared or dropped. The sanitizer build turns any read
// of a collected record into a failure.
#include <gtest/gtest.h>

#include <string>

#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "scratchgame.h"
#include "sim.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

namespace {

struct KeepTest : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  int weak = LUA_NOREF; // registry reference of a table with weak keys: the instances watched

  void SetUp() override {
    make("vek_keep_test_");
    testing::internal::CaptureStdout();
    int ok = engine_init(game.c_str(), VEK_RUNTIME_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    L = engine_state();
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    weak = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  void TearDown() override {
    engine_shutdown();
    remove();
  }

  Instance *make_inst(const char *cls, const char *name, Instance *parent) {
    return test_make_inst(L, cls, name, parent);
  }
  Instance *part(const char *name, Instance *parent, float x, float y, float z) {
    Instance *p = make_inst("Part", name, parent);
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    p->size[0] = 2, p->size[1] = 2, p->size[2] = 1;
    return p;
  }
  void watch(Instance *inst) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, weak);
    inst_push(L, inst);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  // How many watched instances are still alive after full collections (records with finalizers
  // leave weak keys one collection after they are finalised).
  int alive() {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, weak);
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      n++;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return n;
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      engine_step(1.0 / 60);
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
  }
};

TEST_F(KeepTest, MoveToPartLivesUntilTheMoveToEnds) {
  Instance *npc = make_inst("Model", "Npc", g_engine.workspace);
  Instance *hum = make_inst("Humanoid", nullptr, npc);
  part("HumanoidRootPart", npc, 20, 3, 20);
  Instance *mark = part("Mark", g_engine.workspace, 60, 1, 20);
  mark->anchored = 1;
  watch(mark);
  const float goal[3] = {60, 3, 20};
  sim_npc_move_to(hum, goal, mark);
  sim_npc_move_to(hum, goal, mark); // a new MoveTo to the same part keeps it
  inst_destroy(L, mark);
  frames(20);
  EXPECT_EQ(alive(), 1) << "the MoveTo still follows the destroyed part's last goal";
  float v[3];
  int grounded;
  ASSERT_TRUE(sim_npc_motion(hum, v, &grounded));
  EXPECT_GT(v[0], 0) << "still walking toward the goal";
  const float stop[3] = {0, 0, 0};
  sim_npc_move(hum, stop);
  frames(2);
  EXPECT_EQ(alive(), 0);

  // A record dropped with its Humanoid lets its part go too.
  Instance *mark2 = part("Mark2", g_engine.workspace, 60, 1, 20);
  watch(mark2);
  sim_npc_move_to(hum, goal, mark2);
  inst_destroy(L, mark2);
  frames(2);
  EXPECT_EQ(alive(), 1);
  inst_destroy(L, npc);
  frames(2);
  EXPECT_EQ(alive(), 0);
}

TEST_F(KeepTest, RigEntriesLiveUntilTheRigIsReset) {
  Instance *me = make_inst("Model", "Me", g_engine.workspace);
  Instance *gear = part("Gear", me, 0, 50, 0);
  watch(gear);
  const float off[3] = {1, 0, 0};
  Mat3 I;
  mat3_identity(&I);
  sim_char_rig_reset(me);
  sim_char_rig_add(gear, off, &I);
  sim_char_rig_add(gear, off, &I);
  inst_destroy(L, gear);
  frames(5);
  EXPECT_EQ(alive(), 1);
  sim_char_rig_reset(nullptr);
  EXPECT_EQ(alive(), 0);
}

} // namespace
