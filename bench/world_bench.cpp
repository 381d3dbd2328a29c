// world_bench.cpp - Speed of the world file writer and reader on worlds of 1k, 10k and 50k parts:
// the whole-world text (the studio's undo snapshot), a save to World.json, and loading the text
// back through the prelude's world reader (replacing the world, as undo does).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge.h"
#include "console.h"
#include "instance.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

namespace {

int errors_seen = 0;
void count_error(const char *) { errors_seen++; }

// Starts the engine in edit mode on an empty game and fills the World with n parts, unless it
// already holds them.
bool world_of(int n) {
  static std::string dir;
  static int parts = -1;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vek_world_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir = tmpl;
    g_err_hook = count_error;
  }
  if (parts == n && g_engine.L) return true;
  // An empty world file: the saves of an earlier run must not be loaded with the new parts.
  FILE *f = fopen((dir + "/World.json").c_str(), "w");
  if (!f) return false;
  fputs("{\"format\": \"vek-world\", \"version\": 1}", f);
  fclose(f);
  if (!engine_init_edit(dir.c_str(), VEK_RUNTIME_DIR)) return false;
  for (int i = 0; i < n; i++) {
    Instance *p = studio_new("Part", g_engine.workspace, "Brick");
    if (!p) return false;
    p->position[0] = (float)(i % 100) * 4.25f;
    p->position[1] = (float)(i / 10000) * 1.5f + 0.5f;
    p->position[2] = (float)((i / 100) % 100) * 2.125f;
    p->size[1] = 1 + (float)(i % 7) * 0.5f;
    p->color[0] = (float)(i % 255) / 255.0f;
    p->anchored = i % 10 != 0;
  }
  parts = n;
  return true;
}

void BM_world_json(benchmark::State &state) {
  if (!world_of((int)state.range(0))) return state.SkipWithError("the engine did not start");
  size_t bytes = 0;
  for (auto _ : state) {
    char *text = engine_world_json();
    bytes = text ? strlen(text) : 0;
    free(text);
  }
  state.counters["bytes"] = (double)bytes;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_save_world(benchmark::State &state) {
  if (!world_of((int)state.range(0))) return state.SkipWithError("the engine did not start");
  for (auto _ : state)
    if (!engine_save_world()) return state.SkipWithError("the save failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_load_world(benchmark::State &state) {
  if (!world_of((int)state.range(0))) return state.SkipWithError("the engine did not start");
  char *text = engine_world_json();
  for (auto _ : state)
    if (!engine_load_world_json(text)) return state.SkipWithError("the load failed");
  free(text);
  if (errors_seen) state.SkipWithError("the console reported errors");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_world_json)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_world)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_world)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
