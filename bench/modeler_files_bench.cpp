// modeler_files_bench.cpp - The modeler's files on large models made of spheres (each 114 vertices
// and 128 smooth faces, 224 triangles, its own object): saving a model of 200,000 faces (both
// files through temporary files, flushed to disk), opening it again from its side file, and
// opening a model file of 300,000 triangles that has no side file (read, then welded per mesh).
// Goals: save within 150 ms, open from the side file within 200 ms, open the model file within
// 400 ms.
#include <benchmark/benchmark.h>

#include "model.h"
#include "modeler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct BenchGame {
  std::string dir;
  BenchGame() {
    char tmpl[] = "/tmp/vek_modeler_bench_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~BenchGame() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// A new model of `spheres` spheres in rows, saved as models/<name>.glb; the model stays open.
void make_spheres(const BenchGame &game, int spheres, const char *name) {
  char err[300];
  modeler_open(game.dir.c_str(), nullptr, Font{}, 15, err, sizeof err);
  model_reset();
  for (int i = 0; i < spheres; i++) add_shape_raw(1, Vector3{(float)(i % 40) * 3, 0, (float)(i / 40) * 3});
  snprintf(g_model.nameBuf, sizeof g_model.nameBuf, "%s", name);
  char path[300];
  int isNew;
  finished(path, sizeof path, &isNew);
}

// 1563 spheres: 200,064 faces.
void BM_Save200kFaces(benchmark::State &state) {
  BenchGame game;
  make_spheres(game, 1563, "Big");
  char path[300];
  int isNew;
  for (auto _ : state) {
    if (!finished(path, sizeof path, &isNew)) state.SkipWithError(g_model.msg);
  }
  state.counters["faces"] = g_model.nf;
}
BENCHMARK(BM_Save200kFaces)->Unit(benchmark::kMillisecond);

void BM_OpenSideFile200kFaces(benchmark::State &state) {
  BenchGame game;
  make_spheres(game, 1563, "Big");
  char err[300];
  for (auto _ : state) {
    if (!modeler_open(game.dir.c_str(), "models/Big.glb", Font{}, 15, err, sizeof err)) state.SkipWithError(err);
  }
  state.counters["faces"] = g_model.nf;
}
BENCHMARK(BM_OpenSideFile200kFaces)->Unit(benchmark::kMillisecond);

// 1340 spheres: 300,160 triangles, 900,480 corners to weld.
void BM_OpenModelFile300kTriangles(benchmark::State &state) {
  BenchGame game;
  make_spheres(game, 1340, "Tris");
  unlink((game.dir + "/models/Tris.vekmesh").c_str());
  char err[300];
  for (auto _ : state) {
    if (!modeler_open(game.dir.c_str(), "models/Tris.glb", Font{}, 15, err, sizeof err)) state.SkipWithError(err);
  }
  state.counters["faces"] = g_model.nf;
  state.counters["vertices"] = g_model.nv;
}
BENCHMARK(BM_OpenModelFile300kTriangles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
