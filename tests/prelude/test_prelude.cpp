// test_prelude.cpp - The runtime prelude's contract with the engine, on a started engine: every
// name the engine calls exists, the world reader is loaded from world.vek and delegated to,
// studio commands run as scripts, and events that the engine fires into waiting or failing
// handlers never reach the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "engine.h"
#include "host.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "scratchgame.h"
#include "scripthost.h"

namespace {

std::vector<std::string> errors;
void keep_error(const char *text) { errors.emplace_back(text); }

void write_file(const std::string &path, const std::string &text) { scratch_write(path, text); }

// A scratch game folder and a copy of the repository's runtime in a temporary folder; the
// runtime copy leaves out world.vek, which each test supplies (or not) itself.
struct PreludeTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_prelude_test_");
    ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime, "world"), 0);
    errors.clear();
    g_err_hook = keep_error;
  }
  void TearDown() override {
    engine_shutdown();
    g_err_hook = nullptr;
    remove();
  }
  void start() {
    testing::internal::CaptureStdout();
    int ok = engine_init(game.c_str(), runtime.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << (errors.empty() ? "" : errors.back());
  }
};

// Pushes the prelude's function and calls it protected with a text argument; answers the
// error message or "".
std::string call_with_text(const char *name, const char *text) {
  lua_State *L = engine_state();
  prelude_push(L, name);
  lua_pushstring(L, text);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}

TEST_F(PreludeTest, EveryContractNameIsAFunction) {
  start();
  lua_State *L = engine_state();
  for (const char *name : {"setup", "loadWorld", "runScript", "playerJoined", "step", "newSignal", "getSignal",
                           "hasSignal", "fire", "fireNamed", "fireBatch", "destroySignal", "destroySignals", "changed",
                           "reparented", "member", "setMember", "waitForChild", "chatIntercept", "command",
                           "styleList", "styleSet", "characterSpawned", "mpJoin", "mpLeave", "mpChat", "mpState",
                           "mpRemote", "mpFrame"}) {
    prelude_push(L, name);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION) << name;
    lua_pop(L, 1);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(PreludeTest, WithoutAWorldReaderTheWorldDoesNotLoad) {
  write_file(game + "/World.json", "{\"format\": \"vek-world\", \"version\": 1}");
  start();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0], "the world reader is not built yet");
  // The default world stands in: the baseplate is there.
  EXPECT_NE(inst_find_child(g_workspace, "Baseplate"), nullptr);
}

TEST_F(PreludeTest, TheWorldReaderGetsTheNativeTableTextAndTargets) {
  write_file(game + "/World.json", "WORLD TEXT");
  // A reader that records what it was handed and builds one part in World.
  write_file(runtime + "/world.vek",
             "local W = {}\n"
             "function W.loadWorld(N, text, targets)\n"
             "  local p = N.Instance.new('Part')\n"
             "  p.Name = text .. '|' .. tostring(N.runtimeDir ~= nil) .. '|' .. targets.World.Name\n"
             "  p.Parent = targets.World\n"
             "  return true\n"
             "end\n"
             "return W\n");
  start();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_NE(inst_find_child(g_workspace, "WORLD TEXT|true|World"), nullptr);
  EXPECT_EQ(inst_find_child(g_workspace, "Baseplate"), nullptr); // the world loaded
}

TEST_F(PreludeTest, ABrokenWorldReaderIsReportedAndTheWorldDoesNotLoad) {
  write_file(game + "/World.json", "{}");
  write_file(runtime + "/world.vek", "return 42\n");
  start();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0], "world.vek must return a table with loadWorld");
  EXPECT_NE(inst_find_child(g_workspace, "Baseplate"), nullptr);
}

TEST_F(PreludeTest, StudioCommandsRunAsRestrictedScripts) {
  start();
  EXPECT_EQ(call_with_text("command", "Instance.new('Folder', world).Name = 'FromCommand'"), "");
  EXPECT_NE(inst_find_child(g_workspace, "FromCommand"), nullptr);
  // A compile error and a run-time error reach the engine's caller, named after the command.
  EXPECT_EQ(call_with_text("command", "x = = 1"), "command:1: unexpected symbol near '='");
  EXPECT_EQ(call_with_text("command", "local t = nil\nreturn t.x"),
            "command:2: attempt to index a nil value (local 't')");
  // The same restrictions as game scripts.
  std::string msg = call_with_text("command", "io.open('x')");
  EXPECT_NE(msg.find("io.open is not available to game scripts"), std::string::npos) << msg;
}

TEST_F(PreludeTest, EngineEventsIntoWaitingAndFailingHandlersStayInTheRuntime) {
  start();
  // One handler waits half a second, one fails, one counts; all three see every fire.
  ASSERT_EQ(call_with_text("command",
                           "local ev = Instance.new('BindableEvent', world) ev.Name = 'Ev'\n"
                           "shared.count, shared.resumed = 0, 0\n"
                           "ev.Event:Connect(function() wait(0.5) shared.resumed += 1 end)\n"
                           "ev.Event:Connect(function() error('handler failed') end)\n"
                           "ev.Event:Connect(function(n) shared.count += n end)"),
            "");
  Instance *ev = inst_find_child(g_workspace, "Ev");
  ASSERT_NE(ev, nullptr);
  errors.clear();
  engine_fire(ev, "Event", "n", 2.0);
  engine_fire(ev, "Event", "n", 3.0);
  // The failing handler is reported once per fire, as a script error with its line; nothing
  // else (no "yield across a C-call boundary") reaches the console.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "command:4: handler failed");
  // The waiting handlers resume after half a second of game time: 30 frames of 1/60.
  for (int i = 0; i < 30; i++) engine_step(1.0 / 60);
  EXPECT_EQ(call_with_text("command", "assert(shared.count == 5 and shared.resumed == 2, "
                                      "shared.count .. ' ' .. shared.resumed)"),
            "");
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(PreludeTest, TheProfilerSamplesTheLinesOfGameScripts) {
  mkdir((game + "/ServerScripts").c_str(), 0700);
  // Line 3 is where a busy Heartbeat handler spends its time: about 4 instructions a round,
  // 20,000 rounds a frame, so dozens of samples of 1,000 instructions per frame.
  write_file(game + "/ServerScripts/busy.vek",
             "game:GetService('Loop').Heartbeat:Connect(function()\n"
             "  local s = 0\n"
             "  for i = 1, 20000 do s += i % 7 end\n"
             "end)\n");
  g_prof_on = 1;
  start();
  for (int i = 0; i < 10; i++) engine_step(1.0 / 60);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  engine_prof_write(f);
  g_prof_on = 0;
  rewind(f);
  char line[256];
  long busy = 0;
  while (fgets(line, sizeof line, f)) {
    long hits = 0;
    int at = 0;
    char script[160];
    if (sscanf(line, "hit %ld %d %159s", &hits, &at, script) == 3 && at == 3 &&
        std::string(script) == "ServerScripts.busy")
      busy = hits;
  }
  fclose(f);
  EXPECT_GT(busy, 10);
  EXPECT_TRUE(errors.empty());
}

TEST_F(PreludeTest, MultiplayerReportsAreAccepted) {
  start();
  lua_State *L = engine_state();
  // mpJoin(id, name, avatar record, display name) ... mpFrame(dt): none of them fails.
  const char *code =
      "local P = ... P.mpJoin(3, 'Ann', string.rep('\\0', 34), 'Annie') P.mpChat(3, 'hi') "
      "P.mpState(3, 1, 2, 3, 4, 5, 6, 7, 8, 9) P.mpRemote(3, 'payload') P.mpFrame(1 / 60) P.mpLeave(3)";
  ASSERT_EQ(luaL_loadstring(L, code), LUA_OK);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_prelude);
  EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_TRUE(errors.empty());
}

} // namespace
