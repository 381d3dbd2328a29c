// modeler_brush_bench.cpp - The modeler's brushes. One frame of a sculpt stroke on a 30,000-face
// model (a 200 x 150 grid of quads, 0.1 apart): the vertex normals over every face and the brush
// over every vertex, for Raise and Smooth, once and with Mirror X (the brush applied twice); and
// one frame of painting 200,000 faces (nothing selected: all of them). Goals: 3 ms a sculpt frame,
// 6 ms with Mirror X, 2 ms a paint frame.
#include <benchmark/benchmark.h>

#include "modeler_grid.h"
#include "view.h"

namespace {

void frame(benchmark::State &state, int brush, int mirror) {
  bench_grid(200, 150, -10, -7.5f);
  g_model.mirrorX = mirror;
  ViewState &v = g_view;
  v.brush = brush, v.brushSize = 1.5f, v.brushStr = 0.5f;
  v.brushHit = 1, v.brushAt = {2, 0, 1}, v.brushN = {0, 1, 0};
  sculpt_begin();
  for (auto _ : state) sculpt_step(1.0f / 60, 0, 0);
  sculpt_end();
  g_model.mirrorX = 0;
  model_reset();
}
void BM_SculptRaise30kFaces(benchmark::State &state) { frame(state, 0, 0); }
void BM_SculptRaise30kFacesMirrorX(benchmark::State &state) { frame(state, 0, 1); }
void BM_SculptSmooth30kFaces(benchmark::State &state) { frame(state, 1, 0); }
void BM_SculptSmooth30kFacesMirrorX(benchmark::State &state) { frame(state, 1, 1); }
BENCHMARK(BM_SculptRaise30kFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SculptRaise30kFacesMirrorX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SculptSmooth30kFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SculptSmooth30kFacesMirrorX)->Unit(benchmark::kMillisecond);

void BM_Paint200kFaces(benchmark::State &state) {
  bench_grid(400, 500);
  const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
  int k = 0;
  for (auto _ : state) paint_faces(colours[k ^= 1]);
  model_reset();
}
BENCHMARK(BM_Paint200kFaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
