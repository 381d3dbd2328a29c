// Engine start-up, shutdown and the frame: the fixed tree, the default world, the modes, the
// queues after physics and the local player's chat, against a prelude that records its calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chat.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "sim.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

#include <unistd.h>

namespace {

const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";

// The prelude's log, one string per call.
std::vector<std::string> prelude_log() {
  std::vector<std::string> out;
  if (!g_engine.L) return out;
  prelude_push(g_engine.L, "log");
  lua_Integer n = luaL_len(g_engine.L, -1);
  for (lua_Integer i = 1; i <= n; i++) {
    lua_rawgeti(g_engine.L, -1, i);
    out.emplace_back(lua_tostring(g_engine.L, -1));
    lua_pop(g_engine.L, 1);
  }
  lua_pop(g_engine.L, 1);
  return out;
}

bool logged(const std::string &line) {
  for (const std::string &l : prelude_log())
    if (l == line) return true;
  return false;
}

std::vector<std::string> child_names(const Instance *p) {
  std::vector<std::string> names;
  for (int i = 0; i < p->child_count; i++) names.emplace_back(p->children[i]->name);
  return names;
}

struct EngineTest : ::testing::Test {
  void TearDown() override {
    engine_shutdown();
    g_engine.dedicated = 0;
    g_engine.player_name[0] = '\0';
  }
  void start(const char *game, int edit = 0) {
    testing::internal::CaptureStdout();
    int ok = edit ? engine_init_edit((dir + "/" + game).c_str(), (dir + "/runtime").c_str())
                  : engine_init((dir + "/" + game).c_str(), (dir + "/runtime").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
  }
};

TEST_F(EngineTest, BuildsTheFixedTreeInOrder) {
  start("Empty");
  ASSERT_NE(g_engine.game, nullptr);
  EXPECT_STREQ(g_engine.game->name, "Game");
  std::vector<std::string> want = {"World", "Players", "Environment", "Shared", "ServerScripts", "ServerOnly",
                                   "Screens", "StartingTools", "PlayerSetup", "Teams", "Audio", "Chat", "Loop",
                                   "Tweens", "Input", "Actions", "Cleanup", "Tags", "Web", "Prompts", "UI",
                                   "Shop", "Pathfinding", "Teleport", "Saves", "Collisions", "Text", "Languages",
                                   "Badges", "Links", "Clipboard", "Multiplayer", "Net"};
  EXPECT_EQ(child_names(g_engine.game), want);
  EXPECT_EQ(child_names(g_engine.svc.starterplayer), (std::vector<std::string>{"PlayerScripts", "CharacterScripts"}));
  EXPECT_EQ(g_engine.player->parent, g_engine.svc.players);
  EXPECT_STREQ(g_engine.player->name, "Player1");
  EXPECT_EQ(child_names(g_engine.player), (std::vector<std::string>{"PlayerGui", "Backpack", "PlayerScripts"}));
  EXPECT_TRUE(g_engine.camera->internal);
  EXPECT_EQ(g_engine.camera->parent, g_engine.workspace);
  EXPECT_EQ(P_inst(g_engine.workspace, prop_intern("CurrentCamera")), g_engine.camera);
  EXPECT_STREQ(P_str(g_engine.player, prop_intern("DisplayName")), "Player1");
  EXPECT_TRUE(logged("setup"));
  EXPECT_TRUE(logged("playerJoined"));
}

TEST_F(EngineTest, MissingWorldGivesBaseplateAndSpawn) {
  start("Empty");
  // No World.json: the reader is not called and the default world stands beside the Camera; the
  // local character (a Model named like the player) spawned after it.
  EXPECT_FALSE(logged("loadWorld"));
  EXPECT_EQ(child_names(g_engine.workspace),
            (std::vector<std::string>{"Camera", "Baseplate", "SpawnLocation", "Player1"}));
  Instance *base = inst_find_child(g_engine.workspace, "Baseplate");
  EXPECT_EQ(base->size[0], 512);
  EXPECT_EQ(base->size[1], 16);
  EXPECT_EQ(base->position[1], -8);
  EXPECT_TRUE(base->anchored);
  EXPECT_EQ(base->color[0], 99 / 255.0f);
  EXPECT_EQ(inst_find_child(g_engine.workspace, "SpawnLocation")->position[1], 0.5f);
  EXPECT_EQ(engine_open_failed(), 0);
}

TEST_F(EngineTest, AWorldThatDoesNotLoadIsNeverSavedOver) {
  testing::internal::CaptureStderr();
  start("BadWorld");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[error] World.json could not be loaded"), std::string::npos);
  EXPECT_TRUE(logged("loadWorld"));
  EXPECT_NE(inst_find_child(g_engine.workspace, "Baseplate"), nullptr); // the default world, added
  EXPECT_EQ(engine_open_failed(), 1);
  engine_shutdown();
  start("Good");
  EXPECT_EQ(engine_open_failed(), 0);
  EXPECT_EQ(inst_find_child(g_engine.workspace, "Baseplate"), nullptr); // the reader answered true
}

TEST_F(EngineTest, EditAndDedicatedModesSkipPlayerJoined) {
  start("Empty", 1);
  EXPECT_FALSE(logged("playerJoined"));
  EXPECT_EQ(g_engine.editmode, 1);
  engine_shutdown();
  g_engine.dedicated = 1;
  start("Empty");
  EXPECT_FALSE(logged("playerJoined"));
  EXPECT_EQ(g_engine.player->parent, nullptr);
}

TEST_F(EngineTest, TwoStartsAndStopsInOneProcess) {
  for (int round = 0; round < 2; round++) {
    start("Empty");
    static int last_serial = 0;
    EXPECT_GT(g_engine.game->serial, last_serial); // serials keep counting across engines
    last_serial = g_engine.game->serial;
    engine_step(1.0 / 60);
    engine_shutdown();
    EXPECT_EQ(g_engine.L, nullptr);
    EXPECT_EQ(g_engine.game, nullptr);
    EXPECT_EQ(engine_service("World"), nullptr);
    engine_step(1.0 / 60); // no engine: nothing happens
  }
}

TEST_F(EngineTest, StepClampsDtAndAdvancesGameTime) {
  start("Empty");
  double t0 = g_engine.time;
  engine_step(0.25);
  EXPECT_DOUBLE_EQ(g_engine.time - t0, (double)0.1f);
  engine_step(1.0 / 60);
  std::vector<std::string> log = prelude_log();
  char want[64];
  snprintf(want, sizeof want, "step 0.1000 %.4f", t0 + (double)0.1f);
  EXPECT_EQ(log[log.size() - 2], want);
}

TEST_F(EngineTest, AfterPhysicsFiresEachEventOnItsOwn) {
  start("Empty");
  Instance *base = inst_find_child(g_engine.workspace, "Baseplate");
  SimEvents ev{};
  sim_ev_event(&ev, base, SIM_EV_RUNNING, 1.5);
  sim_ev_event(&ev, base, SIM_EV_CLIMBING, 0); // the recording prelude raises for Climbing
  sim_ev_event(&ev, base, SIM_EV_MOVE_TO_FINISHED, 1);
  sim_ev_state(&ev, base, 8, 3);
  testing::internal::CaptureStderr();
  engine_after_physics(&ev);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("boom"), std::string::npos);
  EXPECT_TRUE(logged("fireNamed Baseplate Running 1.5 nil"));
  // The failing callback did not stop the next ones; flags go as booleans, states as the
  // HumanoidStateType items (8 Running, 3 Jumping).
  EXPECT_TRUE(logged("fireNamed Baseplate MoveToFinished true nil"));
  EXPECT_TRUE(logged("fireNamed Baseplate StateChanged Enum.HumanoidStateType.Running "
                     "Enum.HumanoidStateType.Jumping"));
  EXPECT_TRUE(logged("fireBatch 0"));
}

TEST_F(EngineTest, FallenPartsAreDestroyedBeforeCallbacks) {
  start("Empty");
  Instance *base = inst_find_child(g_engine.workspace, "Baseplate");
  Instance *spawn = inst_find_child(g_engine.workspace, "SpawnLocation");
  SimEvents ev{};
  ev.fallen[0] = base;
  ev.fallen[1] = spawn;
  ev.nfallen = 2;
  engine_after_physics(&ev);
  EXPECT_TRUE(base->destroyed);
  EXPECT_TRUE(spawn->destroyed);
  EXPECT_EQ(child_names(g_engine.workspace), (std::vector<std::string>{"Camera", "Player1"}));
}

TEST_F(EngineTest, EventQueueHolds64AFrame) {
  start("Empty");
  Instance *base = inst_find_child(g_engine.workspace, "Baseplate");
  SimEvents ev{};
  for (int i = 0; i < 70; i++) sim_ev_event(&ev, base, SIM_EV_RUNNING, i);
  engine_after_physics(&ev);
  int fired = 0;
  for (const std::string &l : prelude_log())
    if (l.rfind("fireNamed Baseplate Running", 0) == 0) fired++;
  EXPECT_EQ(fired, 64);
}

TEST_F(EngineTest, PlayerChatIsCleanedCutAndVetoable) {
  start("Empty");
  // The chat history is a ring that earlier tests in the same process may have filled, so a
  // line's arrival shows in the newest line, not in the count.
  auto newest = [] { return std::string(chat_line(chat_count() - 1, nullptr, nullptr)); };
  chat_add_kind("Someone", "marker", 0);
  engine_player_chat("   ");
  EXPECT_EQ(newest(), "marker");
  engine_player_chat("  hi\tthere  ");
  const char *who = nullptr;
  EXPECT_STREQ(chat_line(chat_count() - 1, &who, nullptr), "hithere");
  EXPECT_STREQ(who, "Player1");
  std::string longline(300, 'a');
  engine_player_chat(longline.c_str());
  EXPECT_EQ(newest(), longline.substr(0, 200));
  engine_player_chat("veto");
  EXPECT_EQ(newest(), longline.substr(0, 200));
  EXPECT_TRUE(logged("chatIntercept veto"));
  const char *bubble = nullptr;
  chat_bubble(&bubble);
  EXPECT_EQ(std::string(bubble), longline.substr(0, 200));
}

TEST_F(EngineTest, CollectPartsIsDepthFirstWithoutTheCharacterRoot) {
  start("Empty");
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(parts[0]->name, "Baseplate");
  EXPECT_STREQ(parts[1]->name, "SpawnLocation");
  // The list leaves out whichever part is the character's root: with the baseplate named as the
  // root, the real root part of the spawned character is listed after the spawn.
  Instance *root = g_engine.character.root;
  ASSERT_NE(root, nullptr);
  g_engine.character.root = parts[0];
  ASSERT_EQ(engine_collect_parts(&parts), 2);
  EXPECT_STREQ(parts[0]->name, "SpawnLocation");
  EXPECT_EQ(parts[1], root);
  g_engine.character.root = root;
}

} // namespace

namespace {

// A game pack may carry a runtime folder of its own (a joined game's pack holds the host's
// runtime files); the engine must still load the prelude from this machine's runtime folder.
TEST_F(EngineTest, ThePreludeNeverComesFromAGamePack) {
  char tmpl[] = "/tmp/vekpackXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  FILE *f = fdopen(fd, "w+b");
  std::string evil = std::string(VEK_ENGINE_TEST_DIR) + "/host/BadWorld/World.json"; // any file
  std::string bad_prelude = std::string(tmpl) + ".vek";
  FILE *p = fopen(bad_prelude.c_str(), "wb");
  fputs("return 42", p);
  fclose(p);
  const char *sources[] = {bad_prelude.c_str(), evil.c_str()};
  const char *names[] = {"runtime/prelude.vek", "Empty/World.json"};
  char err[200];
  ASSERT_EQ(vfs_append_pack(f, sources, names, 2, err, sizeof err), 1) << err;
  fclose(f);
  ASSERT_EQ(vfs_mount_file(tmpl), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((std::string(VEK_ENGINE_TEST_DIR) + "/host").c_str()), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int ok = engine_init("Empty", "runtime");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, 1);                 // the disk prelude ran, not the packed one returning 42
  EXPECT_TRUE(logged("loadWorld")); // while the world itself did come from the pack
  // The prelude's own modules load from disk too: the disk prelude returns a table, the packed
  // one 42.
  prelude_push(g_engine.L, "loadRuntime");
  lua_pushstring(g_engine.L, "prelude.vek");
  lua_call(g_engine.L, 1, 1);
  ASSERT_TRUE(lua_isfunction(g_engine.L, -1));
  lua_call(g_engine.L, 0, 1);
  EXPECT_TRUE(lua_istable(g_engine.L, -1));
  lua_pop(g_engine.L, 1);
  engine_shutdown();
  EXPECT_EQ(chdir(cwd), 0);
  vfs_unmount();
  remove(tmpl);
  remove(bad_prelude.c_str());
}

} // namespace

namespace {

bool pinned(Instance *inst) {
  lua_rawgeti(g_engine.L, LUA_REGISTRYINDEX, g_engine.ref.pinned);
  inst_push(g_engine.L, inst);
  lua_rawget(g_engine.L, -2);
  bool on = lua_toboolean(g_engine.L, -1);
  lua_pop(g_engine.L, 2);
  return on;
}

void say_bubble(Instance *head, const char *text) {
  lua_pushcfunction(g_engine.L, l_bubble);
  inst_push(g_engine.L, head);
  lua_pushstring(g_engine.L, text);
  lua_call(g_engine.L, 2, 0);
}

TEST_F(EngineTest, SixteenBubblesAndTheOldestMakesRoom) {
  start("Empty");
  std::vector<Instance *> heads;
  for (int i = 0; i < 17; i++) {
    heads.push_back(inst_create(g_engine.L, "Part", ("Head" + std::to_string(i)).c_str()));
    set_parent_raw(g_engine.L, heads.back(), g_engine.workspace);
    lua_pop(g_engine.L, 1);
  }
  for (int i = 0; i < 16; i++) {
    say_bubble(heads[i], "hello");
    engine_step(0.01); // each bubble a little later than the one before
  }
  EXPECT_TRUE(pinned(heads[0]));
  say_bubble(heads[16], "late");
  EXPECT_FALSE(pinned(heads[0])); // the bubble set longest ago gave its slot to the new head
  EXPECT_TRUE(pinned(heads[16]));
  float pos[3];
  const char *text = nullptr;
  float age = -1;
  ASSERT_EQ(engine_bubble_at(0, pos, &text, &age), 1);
  EXPECT_STREQ(text, "late");
  // A head that leaves the tree loses its bubble the next time the presentation asks.
  set_parent_raw(g_engine.L, heads[16], nullptr);
  EXPECT_EQ(engine_bubble_at(0, pos, &text, &age), 0);
  EXPECT_FALSE(pinned(heads[16]));
  // Eight seconds later every other bubble has expired as well.
  for (int i = 0; i < 90; i++) engine_step(0.1);
  for (int slot = 1; slot < 16; slot++) EXPECT_EQ(engine_bubble_at(slot, pos, &text, &age), 0);
}

} // namespace
