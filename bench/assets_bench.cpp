// assets_bench.cpp - The studio's asset list and prefabs on a game of 5,000 files (50 folders of
// 100 sounds, models, prefabs and notes), the engine in edit mode behind a capture-only window:
// a scan of the whole game, one frame of the Assets tab holding 1,024 tiles, a frame right after
// a search keystroke, and updating 100 copies of a 50-part prefab. Goals: 10 ms, 1 ms, 0.2 ms
// and 300 ms.
#include <benchmark/benchmark.h>

#include "studio_bench_game.h"

#include "assetfiles.h"
#include "studio.h"
#include "view.h"

#include "bridge.h"
#include "gfx_test.h"
#include "instance.h"
#include "startup.h"
#include "state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

char g_dir[] = "/tmp/vek_assets_bench_XXXXXX";
bool g_started = false;
constexpr Rectangle kTab = {0, 500, 1200, 300};

// The engine, the window and the game's files, once for every benchmark of the run.
bool start(benchmark::State &state) {
  if (g_started) return true;
  SetTraceLogLevel(LOG_WARNING);
  if (!mkdtemp(g_dir)) return state.SkipWithError("no temporary folder"), false;
  const std::string dir = g_dir;
  std::ofstream(dir + "/World.json") << R"({"format": "vek-world", "version": 1})";
  const char *exts[] = {".ogg", ".obj", ".prefab", ".md"};
  for (int f = 0; f < 50; f++) {
    char folder[64];
    snprintf(folder, sizeof folder, "/files%02d", f);
    std::filesystem::create_directory(dir + folder);
    for (int i = 0; i < 100; i++) {
      char name[64];
      snprintf(name, sizeof name, "/tile_%04d%s", f * 100 + i, exts[i % 4]);
      std::ofstream(dir + folder + name) << "x";
    }
  }
  if (!engine_init_edit(g_dir, VEK_RUNTIME_DIR)) return state.SkipWithError("the engine did not start"), false;
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", g_dir);
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(1200, 800, "assets bench");
  gfx_clock_set(10);
  g_studio.viewRect = Rectangle{0, 0, 1200, 500};
  g_studio.viewTexW = 1200, g_studio.viewTexH = 500;
  g_studio.cam = Camera3D{{0, 40, 60}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  g_started = true;
  return true;
}

void tab_frame() {
  BeginDrawing();
  g_studio.mouseTaken = 0;
  draw_assets(kTab);
  EndDrawing();
}

void BM_ListAssets5000(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) list_assets();
  state.counters["listed"] = g_assets.nAssets;
}

// The list full (1,024 entries), the clock held so no rescan runs inside the frame.
void BM_AssetsTab1024(benchmark::State &state) {
  if (!start(state)) return;
  list_assets();
  g_assets.assetSearch[0] = 0;
  for (auto _ : state) tab_frame();
  state.counters["entries"] = g_assets.nAssets;
}

// A keystroke changes the search; the next frame filters all 1,024 entries again.
void BM_SearchKeystroke(benchmark::State &state) {
  if (!start(state)) return;
  list_assets();
  int n = 0;
  for (auto _ : state) {
    snprintf(g_assets.assetSearch, sizeof g_assets.assetSearch, n++ % 2 ? "TILE_07" : "tile_0");
    tab_frame();
  }
  g_assets.assetSearch[0] = 0;
}

// The source copy holds 50 parts; 99 more copies are placed, so an update replaces 99 others
// and snapshots a world of 5,000 parts first. Made once for every repetition.
Instance *g_stack = nullptr;
void make_stack() {
  Instance *src = studio_new("Model", g_engine.workspace, "Stack");
  for (int i = 0; i < 50; i++) {
    Instance *p = studio_new("Part", src, "Brick");
    p->position[1] = (float)i;
    p->anchored = 1;
  }
  select_inst(src);
  make_prefab();
  for (int i = 1; i < 100; i++) {
    Instance *c = spawn_prefab("Stack", g_engine.workspace);
    const float d[3] = {(float)(i % 10) * 4, 0, (float)(i / 10) * 4};
    shift_parts(c, d);
  }
  g_stack = src;
}

void BM_UpdatePrefab100x50(benchmark::State &state) {
  if (!start(state)) return;
  if (!g_stack) make_stack();
  select_inst(g_stack);
  for (auto _ : state) update_prefab();
}

} // namespace

BENCHMARK(BM_ListAssets5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetsTab1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePrefab100x50)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_started) bench_close_game(g_dir);
  return 0;
}
