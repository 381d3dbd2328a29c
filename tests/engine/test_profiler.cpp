// The profiler's samples and report, its clock, and the debugger natives relaying to a
// recording host hook. Samples are taken by Lua chunks whose names stand for game scripts.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "profiler.h"
#include "startup.h"
#include "state.h"

namespace {

std::string report() {
  FILE *f = tmpfile();
  EXPECT_NE(f, nullptr);
  engine_prof_write(f);
  rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

struct ProfilerTest : ::testing::Test {
  lua_State *L = nullptr;
  void SetUp() override {
    report(); // whatever an earlier test left
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "profSample", l_profSample);
    lua_register(L, "debugOn", l_debugOn);
    lua_register(L, "debugInit", l_debugInit);
    lua_register(L, "debugLine", l_debugLine);
    // The sampler the prelude hooks into game threads: the sample is of its caller.
    ASSERT_EQ(luaL_dostring(L, "function s() profSample() end"), LUA_OK);
  }
  void TearDown() override {
    lua_close(L);
    g_engine.debug_line = nullptr;
    g_dbg_state_ref = g_dbg_lines_ref = -2;
  }
  // Runs code as a chunk of that source name (a game script's is "=" and its full name).
  void run(const std::string &code, const std::string &source) {
    ASSERT_EQ(luaL_loadbufferx(L, code.data(), code.size(), source.c_str(), "t"), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
  }
};

TEST_F(ProfilerTest, AnEmptyReportDividesByOneFrame) {
  EXPECT_EQ(report(), "scripts 0.000\nphysics 0.000\nsamples 0\nEND\n");
  // Two frames of 4 ms of scripts and 2 ms of physics: 4 and 2 ms per frame.
  engine_prof_frame(0.004, 0.002);
  engine_prof_frame(0.004, 0.002);
  EXPECT_EQ(report(), "scripts 4.000\nphysics 2.000\nsamples 0\nEND\n");
  EXPECT_EQ(report(), "scripts 0.000\nphysics 0.000\nsamples 0\nEND\n"); // reset by the first
}

TEST_F(ProfilerTest, SamplesAreKeyedByScriptAndLine) {
  // Line 2 of a game script three times, line 3 once; a file chunk of the runtime and a name
  // without a dot count under the runtime's key with line 0.
  run("\ns() s() s()\ns()\n", "=World.Door");
  run("s()", "@prelude.vek");
  run("s()", "=Boot");
  EXPECT_EQ(report(), "scripts 0.000\nphysics 0.000\nsamples 6\n"
                      "hit 3 2 World.Door\n"
                      "hit 2 0 (Vek runtime: events, tweens, GUI...)\n"
                      "hit 1 3 World.Door\n"
                      "END\n");
}

TEST_F(ProfilerTest, AFullTableDropsNewKeysAndTheReportShowsTwoHundred) {
  // Lines 1 to 512 once each (line 1 three times) fill the table; then lines 513 to 600 twice
  // each come too late: counted in the samples, never listed, though they have more hits than
  // most kept lines. Samples: 512 + 2 + 88 * 2 = 690.
  std::string first, second;
  for (int line = 1; line <= 600; line++) {
    first += line == 1 ? "s() s() s()\n" : line <= 512 ? "s()\n" : "\n";
    second += line > 512 ? "s() s()\n" : "\n";
  }
  run(first, "=World.Busy");
  run(second, "=World.Busy");
  std::vector<std::string> got = lines(report());
  ASSERT_EQ(got.size(), 3u + 200u + 1u);
  EXPECT_EQ(got[2], "samples 690");
  EXPECT_EQ(got[3], "hit 3 1 World.Busy");
  for (int i = 4; i < 203; i++) {
    int hits = 0, line = 0;
    ASSERT_EQ(sscanf(got[i].c_str(), "hit %d %d World.Busy", &hits, &line), 2) << got[i];
    EXPECT_EQ(hits, 1) << got[i];
    EXPECT_LE(line, 512) << got[i];
  }
  EXPECT_EQ(got[203], "END");
}

TEST_F(ProfilerTest, ControlCharactersInNamesCannotForgeLines) {
  run("s()", std::string("=World.A\nhit 999 1 Forged\r"));
  std::string text = report();
  EXPECT_EQ(text, "scripts 0.000\nphysics 0.000\nsamples 1\nhit 1 1 World.A\\x0ahit 999 1 Forged\\x0d\nEND\n");
}

TEST_F(ProfilerTest, TheClockCountsSecondsOfProcessorTime) {
  // Against the system's own process clock: a tenth of a second of work reads as about a tenth
  // of a second, not a thousand times more or less.
  timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  double p0 = prof_clock();
  volatile double sink = 0;
  double spent = 0;
  while (spent < 0.1) {
    for (int i = 0; i < 100000; i++) sink = sink + i * 0.5;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    spent = (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  }
  double measured = prof_clock() - p0;
  EXPECT_GT(measured, 0.05);
  EXPECT_LT(measured, 0.5);
}

struct HookCall {
  lua_State *L;
  int line;
};
std::vector<HookCall> hook_calls;
int recording_hook(lua_State *L, int line) {
  hook_calls.push_back({L, line});
  return line == 7;
}

TEST_F(ProfilerTest, DebuggerNativesRelayToTheHostHook) {
  hook_calls.clear();
  // Without a hook: off, every line answers false, nothing is called.
  run("assert(debugOn() == false) assert(debugLine(7) == false) debugInit({}, {})", "=World.Dbg");
  EXPECT_TRUE(hook_calls.empty());
  g_engine.debug_line = recording_hook;
  run("assert(debugOn() == true) state, lines = {name = 'state'}, {name = 'lines'} debugInit(state, lines)",
      "=World.Dbg");
  ASSERT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(hook_calls[0].line, 0); // the hook learns the tables are there
  EXPECT_EQ(hook_calls[0].L, L);
  // The host reads the two tables through the registry.
  for (auto [ref, want] : {std::pair{g_dbg_state_ref, "state"}, std::pair{g_dbg_lines_ref, "lines"}}) {
    ASSERT_EQ(lua_rawgeti(L, LUA_REGISTRYINDEX, ref), LUA_TTABLE);
    lua_getfield(L, -1, "name");
    EXPECT_STREQ(lua_tostring(L, -1), want);
    lua_pop(L, 2);
  }
  run("assert(debugLine(7) == true) assert(debugLine(8) == false)", "=World.Dbg");
  ASSERT_EQ(hook_calls.size(), 3u);
  EXPECT_EQ(hook_calls[1].line, 7);
  EXPECT_EQ(hook_calls[2].line, 8);
  // A second registration replaces the first pair.
  run("debugInit({name = 'state2'}, {name = 'lines2'})", "=World.Dbg");
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
  lua_getfield(L, -1, "name");
  EXPECT_STREQ(lua_tostring(L, -1), "state2");
  lua_pop(L, 2);
  EXPECT_EQ(hook_calls.size(), 4u);
  // Both arguments must be tables.
  EXPECT_NE(luaL_dostring(L, "debugInit({}, 5)"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("table expected"), std::string::npos) << lua_tostring(L, -1);
  lua_pop(L, 1);
  EXPECT_EQ(hook_calls.size(), 4u);
}

// The debugger's table references belong to the script state that made them: after a shutdown
// there are none, so the next engine's first debugInit releases nothing of its own registry.
TEST(ProfilerEngineTest, ShutdownForgetsTheDebuggerTables) {
  const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";
  testing::internal::CaptureStdout();
  ASSERT_EQ(engine_init_edit((dir + "/Empty").c_str(), (dir + "/runtime").c_str()), 1);
  testing::internal::GetCapturedStdout();
  lua_pushcfunction(g_engine.L, l_debugInit);
  lua_newtable(g_engine.L);
  lua_newtable(g_engine.L);
  ASSERT_EQ(lua_pcall(g_engine.L, 2, 0, 0), LUA_OK);
  EXPECT_GE(g_dbg_state_ref, 0);
  EXPECT_GE(g_dbg_lines_ref, 0);
  engine_shutdown();
  EXPECT_EQ(g_dbg_state_ref, -2);
  EXPECT_EQ(g_dbg_lines_ref, -2);
}

} // namespace
