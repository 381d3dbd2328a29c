// findterrain_bench.cpp - The Find tab and the terrain brush at their largest: a search over 1,024
// script files of 10 MB in all, their Replace all (search, rewrite of every file with a match,
// search again), one brush frame of radius 200 on a grid of 1,025 vertices a side for Raise and
// for Smooth, and the start of a stroke (its undo copy of the whole grid). Goals: 150 ms, 400 ms,
// 1 ms, 1 ms and 10 ms.
#include <benchmark/benchmark.h>

#include "findtab.h"
#include "studio.h"
#include "terraintool.h"

#include "instance.h"
#include "lua.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kScripts = 1024, kScriptBytes = 10 * 1024;
char g_dir[] = "/tmp/vek_findterrain_bench_XXXXXX";
bool g_started = false;

// The engine in edit mode and a game of 1,024 scripts of 10 KB each; every script has one line
// with the word the search looks for, the rest is ordinary code.
bool start(benchmark::State &state) {
  if (g_started) return true;
  if (!mkdtemp(g_dir)) return state.SkipWithError("no temporary folder"), false;
  const std::string dir = g_dir;
  std::ofstream(dir + "/World.json") << R"({"format": "vek-world", "version": 1})";
  std::filesystem::create_directories(dir + "/scripts");
  if (!engine_init_edit(g_dir, VEK_RUNTIME_DIR)) return state.SkipWithError("the engine did not start"), false;
  lua_State *L = engine_state();
  Instance *holder = engine_service("ServerScripts");
  for (int i = 0; i < kScripts; i++) {
    Instance *s = inst_create(L, "Script", nullptr);
    set_parent_raw(L, s, holder);
    lua_pop(L, 1);
    snprintf(s->source, sizeof s->source, "scripts/s%04d.vek", i);
    std::string code;
    char line[120];
    for (int k = 0; code.size() < kScriptBytes; k++) {
      if (k == 40) code += "  local target = findme(player)\n";
      snprintf(line, sizeof line, "local value_%d = compute(value_%d, \"text %d\") + %d\n", k, k + 1, k * 7, i);
      code += line;
    }
    std::ofstream(dir + "/" + s->source, std::ios::binary) << code;
  }
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", g_dir);
  g_started = true;
  return true;
}

void BM_Search(benchmark::State &state) {
  if (!start(state)) return;
  snprintf(g_find.findText, sizeof g_find.findText, "findme");
  for (auto _ : state) {
    find_clear();
    run_find();
  }
  state.counters["rows"] = g_find.nHits;
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// Each round replaces the word by one of the same length and the next round puts it back.
int g_flip = 0;  // which word the files hold now, across the runs of the benchmark
void BM_ReplaceAll(benchmark::State &state) {
  if (!start(state)) return;
  int &flip = g_flip;
  for (auto _ : state) {
    snprintf(g_find.findText, sizeof g_find.findText, "%s", flip ? "findmf" : "findme");
    snprintf(g_find.replaceText, sizeof g_find.replaceText, "%s", flip ? "findme" : "findmf");
    find_replace_all();
    flip = !flip;
  }
  find_clear();
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

bool grid(benchmark::State &state) {
  if (g_sim.terrain.n == 1025) return true;
  if (!terrain_create(1024, 1, 0)) return state.SkipWithError("no memory for the grid"), false;
  return true;
}

void brush_frame(benchmark::State &state, int tool) {
  if (!grid(state)) return;
  g_terr.terrTool = tool, g_terr.terrSize = 200, g_terr.terrStrength = 0.5f;
  g_terr.terrPoint = {0, 0, 0};
  for (auto _ : state) terr_apply(1.0f / 60);
}
void BM_BrushRaise(benchmark::State &state) { brush_frame(state, TERR_RAISE); }
void BM_BrushSmooth(benchmark::State &state) { brush_frame(state, TERR_SMOOTH); }
BENCHMARK(BM_BrushRaise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushSmooth)->Unit(benchmark::kMillisecond);

void BM_StrokeStart(benchmark::State &state) {
  if (!grid(state)) return;
  for (auto _ : state) {
    terr_stroke_begin();
    state.PauseTiming();
    terr_undo_clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StrokeStart)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
