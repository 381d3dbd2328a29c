// modeler_bench.cpp - The modeler's model on a 200,000-face model (a 400 x 500 grid of quads, one
// object): one undo step (push_undo, a whole copy of the vertices and faces) once the 60 steps
// are full, so that the oldest is dropped as in a long session; and fix_normals over every face,
// which goes through the edge map and should stay linear in the faces.
// Goal: push_undo within 15 ms.
#include <benchmark/benchmark.h>

#include "model.h"
#include "modeler_grid.h"

#include <vector>

namespace {

void BM_PushUndo200kFaces(benchmark::State &state) {
  bench_grid(400, 500);
  for (int32_t i = 0; i < MODEL_UNDO_STEPS; i++) push_undo();
  for (auto _ : state) push_undo();
  model_reset();
}
BENCHMARK(BM_PushUndo200kFaces)->Unit(benchmark::kMillisecond);

void BM_FixNormals200kFaces(benchmark::State &state) {
  bench_grid(400, 500);
  std::vector<uint8_t> all((size_t)g_model.nf, 1);
  for (auto _ : state) fix_normals(all.data());
  model_reset();
}
BENCHMARK(BM_FixNormals200kFaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
