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
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "profiler.h"
#include "scratchgame.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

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
std::string call_with_text(PreludeEntry entry, const char *text) {
  lua_State *L = engine_state();
  prelude_push_entry(L, entry);
  lua_pushstring(L, text);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}

TEST_F(PreludeTest, EveryContractNameIsAFunction) {
  start();
  lua_State *L = engine_state();
  for (int e = 0; e < PRE_COUNT; e++) {
    prelude_push_entry(L, (PreludeEntry)e);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION) << prelude_entry_name((PreludeEntry)e);
    lua_pop(L, 1);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(PreludeTest, WithoutAWorldReaderTheWorldDoesNotLoad) {
  write_file(game + "/World.json", "{\"format\": \"vek-world\", \"version\": 1}");
  start();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0], "the world reader (world.vek) is missing from the runtime folder");
  // The default world stands in: the baseplate is there.
  EXPECT_NE(inst_find_child(g_engine.workspace, "Baseplate"), nullptr);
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
  EXPECT_NE(inst_find_child(g_engine.workspace, "WORLD TEXT|true|World"), nullptr);
  EXPECT_EQ(inst_find_child(g_engine.workspace, "Baseplate"), nullptr); // the world loaded
}

TEST_F(PreludeTest, ABrokenWorldReaderIsReportedAndTheWorldDoesNotLoad) {
  write_file(game + "/World.json", "{}");
  write_file(runtime + "/world.vek", "return 42\n");
  start();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0], "world.vek must return a table with loadWorld");
  EXPECT_NE(inst_find_child(g_engine.workspace, "Baseplate"), nullptr);
}

TEST_F(PreludeTest, StudioCommandsRunAsRestrictedScripts) {
  start();
  EXPECT_EQ(call_with_text(PRE_COMMAND, "Instance.new('Folder', world).Name = 'FromCommand'"), "");
  EXPECT_NE(inst_find_child(g_engine.workspace, "FromCommand"), nullptr);
  // A compile error and a run-time error reach the engine's caller, named after the command.
  EXPECT_EQ(call_with_text(PRE_COMMAND, "x = = 1"), "command:1: unexpected symbol near '='");
  EXPECT_EQ(call_with_text(PRE_COMMAND, "local t = nil\nreturn t.x"),
            "command:2: attempt to index a nil value (local 't')");
  // The same restrictions as game scripts.
  std::string msg = call_with_text(PRE_COMMAND, "io.open('x')");
  EXPECT_NE(msg.find("io.open is not available to game scripts"), std::string::npos) << msg;
}

TEST_F(PreludeTest, EngineEventsIntoWaitingAndFailingHandlersStayInTheRuntime) {
  start();
  // One handler waits half a second, one fails, one counts; all three see every fire.
  ASSERT_EQ(call_with_text(PRE_COMMAND,
                           "local ev = Instance.new('BindableEvent', world) ev.Name = 'Ev'\n"
                           "shared.count, shared.resumed = 0, 0\n"
                           "ev.Event:Connect(function() wait(0.5) shared.resumed += 1 end)\n"
                           "ev.Event:Connect(function() error('handler failed') end)\n"
                           "ev.Event:Connect(function(n) shared.count += n end)"),
            "");
  Instance *ev = inst_find_child(g_engine.workspace, "Ev");
  ASSERT_NE(ev, nullptr);
  errors.clear();
  engine_fire(ev, "Event", {pre_number(2.0)});
  engine_fire(ev, "Event", {pre_number(3.0)});
  // The failing handler is reported once per fire, as a script error with its line; nothing
  // else (no "yield across a C-call boundary") reaches the console.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "command:4: handler failed");
  // The waiting handlers resume after half a second of game time: 30 frames of 1/60.
  for (int i = 0; i < 30; i++) engine_step(1.0 / 60);
  EXPECT_EQ(call_with_text(PRE_COMMAND, "assert(shared.count == 5 and shared.resumed == 2, "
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
  g_engine.prof_on = 1;
  start();
  for (int i = 0; i < 10; i++) engine_step(1.0 / 60);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  engine_prof_write(f);
  g_engine.prof_on = 0;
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
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_TRUE(errors.empty());
}

// Runs a chunk with the prelude's table and the game root as its arguments; answers the error
// message or "".
std::string run_with_prelude(const char *code) {
  lua_State *L = engine_state();
  if (luaL_loadstring(L, code) != LUA_OK) {
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  inst_push(L, g_engine.game);
  if (lua_pcall(L, 2, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}

std::vector<std::string> warnings;
void keep_warning(int level, const char *text) {
  if (level == CON_WARN) warnings.emplace_back(text);
}

TEST_F(PreludeTest, OtherPlayersComeAndGoOncePerPlayerAndChat) {
  start();
  ASSERT_EQ(call_with_text(PRE_COMMAND,
                           "local P = game:GetService('Players') shared.log = {}\n"
                           "P.PlayerAdded:Connect(function(p) table.insert(shared.log, 'added ' .. p.Name .. ' '"
                           " .. p.DisplayName .. ' ' .. string.format('%d', p.UserId))\n"
                           "  p.Chatted:Connect(function(t) table.insert(shared.log, p.Name .. ' said ' .. t) end) end)\n"
                           "P.PlayerRemoving:Connect(function(p) table.insert(shared.log, 'removing ' .. p.Name"
                           " .. ' ' .. tostring(p.Parent)) end)"),
            "");
  // A repeated join or leave report changes nothing; a chat line of an unknown id is dropped.
  ASSERT_EQ(run_with_prelude("local P = ... local rec = string.rep('\\0', 34)\n"
                             "P.mpJoin(3, 'Ann', rec, 'Annie') P.mpJoin(3, 'Ann', rec, 'Annie')\n"
                             "P.mpJoin(4, 'Bo', rec, '') P.mpChat(3, 'hi') P.mpChat(9, 'nobody')\n"
                             "P.mpLeave(3) P.mpLeave(3) P.mpLeave(8)"),
            "");
  EXPECT_EQ(call_with_text(PRE_COMMAND,
                           "local got = table.concat(shared.log, '|')\n"
                           "assert(got == 'added Ann Annie 3|added Bo Bo 4|Ann said hi|removing Ann Players', got)\n"
                           "local names = {}\n"
                           "for _, p in ipairs(game:GetService('Players'):GetPlayers()) do names[#names + 1] = p.Name end\n"
                           "table.sort(names) assert(table.concat(names, ' ') == 'Bo Player1', table.concat(names, ' '))"),
            "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PreludeTest, RemoteMessagesCarryEveryValueKindIntact) {
  start();
  // The game side makes the values (the engine's own state has no game globals) and hands them
  // over through a bindable function.
  ASSERT_EQ(call_with_text(PRE_COMMAND,
                           "local ev = Instance.new('RemoteEvent', world) ev.Name = 'Ev'\n"
                           "for i = 1, 2 do local f = Instance.new('Folder', world) f.Name = 'Twin' "
                           "Instance.new('Part', f).Name = 'P' .. i end\n"
                           "local twins = {} for _, c in ipairs(world:GetChildren()) do "
                           "if c.Name == 'Twin' then twins[#twins + 1] = c end end\n"
                           "shared.part = twins[2].P2\n"
                           "ev.OnClientEvent:Connect(function(...) shared.got = table.pack(...) end)\n"
                           "local args = Instance.new('BindableFunction', world) args.Name = 'Args'\n"
                           "args.OnInvoke = function() return nil, true, false, 42, math.mininteger, 0.1, 'a\\0b',\n"
                           "  {1, 'two', nested = {deep = {x = false}}, [2.5] = 'half'}, Vector3.new(1.25, -2, 1e30),\n"
                           "  Color3.new(0.2, 0.4, 1), shared.part, nil end"),
            "");
  // Encoded and handed back as the host's message: the same values arrive, the second of two
  // same-named folders is found by its ordinal, and Vector3 and Color3 keep their (single
  // precision) components exactly.
  ASSERT_EQ(run_with_prelude("local P, game = ... local w = game:GetService('World')\n"
                             "P.mpRemote(1, P.remoteEncodeEvent(w.Ev, w.Args:Invoke()))"),
            "");
  EXPECT_EQ(call_with_text(PRE_COMMAND,
                           "local g = shared.got\n"
                           "assert(g.n == 12, 'count ' .. g.n)\n"
                           "assert(g[1] == nil and g[2] == true and g[3] == false and g[12] == nil)\n"
                           "assert(math.type(g[4]) == 'integer' and g[4] == 42 and g[5] == math.mininteger)\n"
                           "assert(math.type(g[6]) == 'float' and g[6] == 0.1 and g[7] == 'a\\0b')\n"
                           "local t = g[8]\n"
                           "assert(t[1] == 1 and t[2] == 'two' and t.nested.deep.x == false and t[2.5] == 'half')\n"
                           "assert(g[9] == Vector3.new(1.25, -2, 1e30), tostring(g[9]))\n"
                           "assert(g[10] == Color3.new(0.2, 0.4, 1), tostring(g[10]))\n"
                           "assert(g[11] == shared.part and g[11].Name == 'P2', tostring(g[11]))"),
            "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PreludeTest, ValuesThatCannotBeSentAreRefusedAtTheSender) {
  start();
  // Case i is the value the bindable function answers for i.
  ASSERT_EQ(call_with_text(PRE_COMMAND,
                           "Instance.new('RemoteEvent', world).Name = 'Ev'\n"
                           "local deep = {} for i = 1, 17 do deep = {deep} end\n"
                           "local loop = {} loop.self = loop\n"
                           "local cases = {function() end, Instance.new('Part'), string.rep('x', 32000), deep, loop}\n"
                           "local f = Instance.new('BindableFunction', world) f.Name = 'Case'\n"
                           "f.OnInvoke = function(i) return cases[i] end"),
            "");
  const char *messages[] = {
      "function values can't be sent",
      "an instance outside the game can't be sent (Part)",
      // "E", the reference (1 + World 2+5+2 + Ev 2+2+2 = 16), the count 2, tag and length 5, and
      // the 32000 bytes: 32024.
      "the message is 32024 bytes, more than the 32000 a message may have",
      "tables nested more than 16 deep can't be sent",
      "tables nested more than 16 deep can't be sent",
  };
  int i = 0;
  for (const char *message : messages) {
    std::string code = "local P, game = ... local w = game:GetService('World')\n"
                       "local ok, e = pcall(P.remoteEncodeEvent, w.Ev, w.Case:Invoke(" +
                       std::to_string(++i) + ")) assert(not ok) error(e, 0)";
    EXPECT_EQ(run_with_prelude(code.c_str()), message) << i;
  }
}

TEST_F(PreludeTest, MalformedRemoteMessagesAreRefusedWithOneLine) {
  start();
  ASSERT_EQ(call_with_text(PRE_COMMAND,
                           "local ev = Instance.new('RemoteEvent', world) ev.Name = 'Ev' shared.fired = 0\n"
                           "ev.OnClientEvent:Connect(function() shared.fired += 1 end)\n"
                           "Instance.new('Part', world).Name = 'Plain'"),
            "");
  // Each payload is Lua text. "E\1\0\2Ev\1\0" references World (ordinal 1) then Ev under it; a
  // message body follows: a value count (u16) and values.
  struct Case {
    const char *payload, *why;
  } cases[] = {
      {"''", "an empty message"},
      {"'Z'", "an unknown kind of message"},
      {"'E'", "cut short or damaged"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\1\\0\\99'", "unknown value tag 99"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\0\\0!'", "bytes after the end"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\1\\0\\5\\255\\255\\255\\0ab'", "cut short or damaged"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\1\\0\\6\\255\\255\\255\\255'", "a table longer than the message"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\255\\255'", "more values than the message holds"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\1\\0' .. string.rep('\\6\\1\\0\\0\\0\\2', 17) .. "
       "string.rep('\\0', 17)",
       "tables nested too deep"},
      {"'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\1\\0\\6\\1\\0\\0\\0\\0\\2'", "a table key that is nil or NaN"},
      {"'E\\2\\5\\0World\\1\\0\\5\\0Plain\\1\\0\\0\\0'", "it names no RemoteEvent"},
      {"'E\\2\\5\\0World\\1\\0\\7\\0Missing\\1\\0\\0\\0'", "it names no RemoteEvent"},
      {"'R\\1\\0\\0\\0\\2\\0\\0'", "a reply that is neither a result nor an error"},
      {"string.rep('E', 32001)", "a message of 32001 bytes"},
  };
  g_con_hook = keep_warning;
  for (const Case &c : cases) {
    warnings.clear();
    std::string code = std::string("local P = ... P.mpRemote(1, ") + c.payload + ")";
    EXPECT_EQ(run_with_prelude(code.c_str()), "") << c.payload;
    ASSERT_EQ(warnings.size(), 1u) << c.payload;
    EXPECT_EQ(warnings[0].rfind("A remote message from player 1 was refused: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(c.why), std::string::npos) << c.payload << ": " << warnings[0];
  }
  g_con_hook = nullptr;
  // The well-formed control case arrives, so the refusals above were for the faults alone.
  EXPECT_EQ(run_with_prelude("local P = ... P.mpRemote(1, 'E\\2\\5\\0World\\1\\0\\2\\0Ev\\1\\0\\0\\0')"), "");
  EXPECT_EQ(call_with_text(PRE_COMMAND, "assert(shared.fired == 1, shared.fired)"), "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
