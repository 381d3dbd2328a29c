// link_bench.cpp - The studio's test link on a capture-only window: check_problems on an
// unchanged game of 1,024 scripts (10 MB of script files, every result from the syntax cache),
// a Stats recount of that game (no file changed), a full paused.txt (40 frames, 400 variables,
// 4,000 fields) taken in, and one frame's link polling while a test runs with nothing new.
// Goals: check_problems within 1 ms, a recount within 2 ms, the paused file within 2 ms, the
// polling within 0.05 ms a frame.
#include <benchmark/benchmark.h>

#include "bridge.h"
#include "gfx_test.h"
#include "link.h"
#include "process.h"
#include "raylib.h"
#include "startup.h"
#include "studio.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct LinkBench {
  std::string old_cwd, root;
  bool ok = false;
  double clock = 100;
  LinkBench() {
    SetTraceLogLevel(LOG_WARNING);
    char cwd[4096];
    char tmpl[] = "/tmp/veklinkbenchXXXXXX";
    if (!getcwd(cwd, sizeof cwd) || !mkdtemp(tmpl) || chdir(tmpl) != 0) return;
    old_cwd = cwd, root = tmpl;
    setenv("VEK_USER_DIR", tmpl, 1);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "studio link bench");
    gfx_clock_set(clock);
    // 1,024 loose server scripts of about 10 KB each.
    std::filesystem::create_directories("games/Big/ServerScripts");
    std::ofstream("games/Big/World.json") << "{\"format\": \"vek-world\", \"version\": 1}";
    std::string body;
    while (body.size() < 10 * 1024) body += "value = math.floor(12.5 * 3) + #\"some text of the line\"\n";
    for (int i = 0; i < 1024; i++) {
      char name[64];
      snprintf(name, sizeof name, "games/Big/ServerScripts/S%04d.vek", i);
      std::ofstream(name) << body;
    }
    open_game("games/Big");
    g_problems.nScriptList = 0;
    if (!g_studio.gamedir[0]) return;
    check_problems(); // fills the syntax cache
    ok = g_problems.nScriptList == 1024 && g_problems.nProblems == 0;
    if (!ok)
      fprintf(stderr, "link_bench: %d scripts, %d problems (%s)\n", g_problems.nScriptList, g_problems.nProblems,
              g_problems.nProblems ? g_problems.problems[0].message : "");
  }
  ~LinkBench() {
    plat_stop();
    engine_shutdown();
    CloseWindow();
    gfx_clock_release();
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void tick(double dt) {
    clock += dt;
    gfx_clock_set(clock);
  }
};

LinkBench &bench_game(benchmark::State &state) {
  static LinkBench b;
  if (!b.ok) state.SkipWithError("the 1,024-script game could not be made");
  return b;
}

void BM_CheckProblemsUnchanged1024Scripts(benchmark::State &state) {
  if (!bench_game(state).ok) return;
  for (auto _ : state) check_problems();
}
BENCHMARK(BM_CheckProblemsUnchanged1024Scripts)->Unit(benchmark::kMillisecond);

void BM_StatsRecount1024Scripts(benchmark::State &state) {
  LinkBench &b = bench_game(state);
  if (!b.ok) return;
  update_place_stats(); // the first count reads every file
  for (auto _ : state) {
    b.tick(2.5);
    update_place_stats();
  }
  state.counters["lines"] = g_placeStats.lines;
}
BENCHMARK(BM_StatsRecount1024Scripts)->Unit(benchmark::kMillisecond);

void BM_FullPausedFile(benchmark::State &state) {
  std::string text = "where\tServerScripts.Main\t5\n";
  for (int f = 0; f < 40; f++) {
    text += "frame\t" + std::to_string(f) + "\tServerScripts.Main\t" + std::to_string(f + 1) + "\tupdate\n";
    for (int v = 0; v < 10; v++) {
      text += "var\t0\tlocal\tvalue" + std::to_string(v) + "\ttable\t{a table of ten fields}\n";
      for (int k = 0; k < 10; k++) text += "field\t0\tkey" + std::to_string(k) + "\t\"a value of some length\"\n";
    }
  }
  text += "END\n";
  for (auto _ : state) link_parse_paused(text.data(), text.size());
  state.counters["frames"] = g_link.nFrames;
  state.counters["vars"] = g_link.nDVars;
  state.counters["fields"] = g_link.nDFields;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_FullPausedFile)->Unit(benchmark::kMillisecond);

// One frame of the studio's polling of a test with nothing new: the 0.1 s look at paused.txt and
// output.txt runs every sixth frame, so the frames are timed in sixes.
void BM_LinkPollingSixFrames(benchmark::State &state) {
  LinkBench &b = bench_game(state);
  if (!b.ok) return;
  // A stand-in engine that runs and writes nothing: a shell script that sleeps ("sh FILE --studio").
  std::ofstream("idle.sh") << "exec sleep 1000\n";
  if (!plat_play("/bin/sh", "idle.sh") || !plat_running()) {
    state.SkipWithError("no process to poll");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 6; i++) {
      b.tick(1.0 / 60);
      read_paused();
    }
  }
  plat_stop();
}
BENCHMARK(BM_LinkPollingSixFrames)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
