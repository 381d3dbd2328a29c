// gltf_bench.cpp - The parts' export to one binary glTF file on a world of 10,000 parts in 1,000
// distinct colours, every part turned: a mixed world (per 100 parts 80 blocks, 8 wedges, 6 corner
// wedges, 4 cylinders and 2 balls: 903,600 vertices, 21.7 MB of them) and one of blocks only
// (360,000 vertices, 8.6 MB), each with about 4.9 MB of JSON (490 bytes a part), written through
// a temporary file renamed into place.
// Goal: the 10,000-part world exports within 200 ms.
#include <benchmark/benchmark.h>

#include "gltf_io.h"

#include "instance.h"
#include "lua.h"
#include "startup.h"
#include "state.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct BenchWorld {
  std::string dir;
  BenchWorld() {
    char tmpl[] = "/tmp/vek_gltf_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir + "/World.json") << R"({"format": "vek-world", "version": 1})";
    if (!engine_init_edit(dir.c_str(), VEK_RUNTIME_DIR)) fprintf(stderr, "gltf_bench: the engine did not start\n");
  }
  ~BenchWorld() {
    engine_shutdown();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// 10,000 parts on a 100 x 100 grid, part i in colour i % 1000 (red, green and blue from its
// digits), each turned differently; mixed, every hundredth run of parts holds the other shapes.
void make_world(bool mixed) {
  lua_State *L = engine_state();
  for (int i = 0; i < 10000; i++) {
    // Of each hundred: 0-79 blocks, 80-83 cylinders, 84-85 balls, 86-93 wedges, 94-99 corner wedges.
    const int k = mixed ? i % 100 : 0;
    Instance *p = inst_create(L, k < 86 ? "Part" : k < 94 ? "WedgePart" : "CornerWedgePart", "Brick");
    set_parent_raw(L, p, g_engine.workspace);
    lua_pop(L, 1);
    p->shape = k >= 80 && k < 84 ? 2 : k >= 84 && k < 86 ? 1 : 0;
    const float pos[3] = {(float)(i % 100) * 4, (float)(i % 7), (float)(i / 100) * 4};
    const float size[3] = {2, 1.2f, 3}, turn[3] = {(float)(i % 30), (float)(i % 360), (float)(i % 45)};
    const int c = i % 1000;
    const float rgb[3] = {(c / 100) / 9.0f, (c / 10 % 10) / 9.0f, (c % 10) / 9.0f};
    for (int a = 0; a < 3; a++) {
      p->position[a] = pos[a], p->size[a] = size[a], p->orientation[a] = turn[a], p->color[a] = rgb[a];
    }
  }
}

void run(benchmark::State &state, bool mixed) {
  BenchWorld world;
  make_world(mixed);
  const std::string path = world.dir + "/out.glb";
  char msg[400];
  for (auto _ : state)
    if (!gltf_export(g_engine.workspace, path.c_str(), msg, sizeof msg)) state.SkipWithError(msg);
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  state.counters["MB"] = (double)f.tellg() / 1e6;
}

void BM_Export10kPartsMixed(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_Export10kPartsMixed)->Unit(benchmark::kMillisecond);

void BM_Export10kBlocks(benchmark::State &state) { run(state, false); }
BENCHMARK(BM_Export10kBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
