// side_bench.cpp - The studio's side column on a started engine behind a capture-only window: the
// explorer with an open Folder of 10,000 children, a part's properties panel with every category
// open, and the content list of a game folder of 5,000 files. Goals: 0.5 ms, 0.5 ms and 20 ms.
#include <benchmark/benchmark.h>

#include "studio_bench_game.h"

#include "side.h"
#include "studio.h"
#include "view.h"

#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "startup.h"
#include "state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

char g_dir[] = "/tmp/vek_side_bench_XXXXXX";
bool g_started = false;
Instance *g_folder = nullptr, *g_part = nullptr;

// The engine, the window, the Folder and its children, and the game's files, once for every
// benchmark of the run.
bool start(benchmark::State &state) {
  if (g_started) return true;
  if (!bench_open_game(state, g_dir, 900, 1000, "side bench")) return false;
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", g_dir);
  lua_State *L = engine_state();
  g_folder = inst_create(L, "Folder", "Many");
  set_parent_raw(L, g_folder, g_engine.workspace);
  lua_pop(L, 1);
  for (int i = 0; i < 10000; i++) {
    char name[32];
    snprintf(name, sizeof name, "Item%d", i);
    Instance *p = inst_create(L, "Part", nullptr);
    snprintf(p->name, sizeof p->name, "%s", name);
    set_parent_raw(L, p, g_folder);
    lua_pop(L, 1);
  }
  g_part = inst_create(L, "Part", "Shown");
  set_parent_raw(L, g_part, g_engine.workspace);
  lua_pop(L, 1);
  // 5,000 files: pictures, sounds and others spread over the folders the list reads.
  const char *folders[] = {"images", "sounds", "meshes", "textures"};
  const char *exts[] = {".png", ".ogg", ".glb", ".txt"};
  for (const char *f : folders) std::filesystem::create_directories(std::string(g_dir) + "/" + f);
  for (int i = 0; i < 5000; i++) {
    char path[600];
    snprintf(path, sizeof path, "%s/%s/file%d%s", g_dir, folders[i % 4], i, exts[(i / 4) % 4]);
    std::ofstream(path) << "x";
  }
  expand_add(g_engine.workspace);
  expand_add(g_folder);
  g_started = true;
  return true;
}

// One explorer frame in the middle of the Folder's children.
void BM_ExplorerTenThousandChildren(benchmark::State &state) {
  if (!start(state)) return;
  g_side.explorerScroll = 100000;
  for (auto _ : state) {
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_explorer(Rectangle{0, 0, 350, 500});
    EndDrawing();
  }
  state.counters["rows"] = (g_side.rowY - 25) / 20;
}

// One properties frame of a part with every category open.
void BM_PropertiesOfAPart(benchmark::State &state) {
  if (!start(state)) return;
  select_inst(g_part);
  g_side.nCollapsed = 0;
  for (auto _ : state) {
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_properties(Rectangle{350, 0, 350, 1000});
    EndDrawing();
  }
  select_inst(nullptr);
}

// The content list read from a game folder of 5,000 files.
void BM_ContentListOf5000Files(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) list_content_files("Image");
  state.counters["listed"] = g_side.nContentFiles;
}

} // namespace

BENCHMARK(BM_ExplorerTenThousandChildren)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PropertiesOfAPart)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ContentListOf5000Files)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
