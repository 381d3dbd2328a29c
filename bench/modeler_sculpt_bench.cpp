// modeler_sculpt_bench.cpp - One frame of a sculpt stroke on a 30,000-face model (a 200 x 150 grid
// of quads, 0.1 apart): the vertex normals over every face and the brush over every vertex, for
// Raise and Smooth, once and with Mirror X (the brush applied twice). Goals: 3 ms a frame, 6 ms
// with Mirror X.
#include <benchmark/benchmark.h>

#include "view.h"

namespace {

void grid(int32_t w, int32_t h) {
  model_reset();
  grow_v((w + 1) * (h + 1));
  grow_f(w * h);
  for (int32_t j = 0; j <= h; j++)
    for (int32_t i = 0; i <= w; i++) add_v((float)i * 0.1f - 10, 0, (float)j * 0.1f - 7.5f, 0);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t a = j * (w + 1) + i;
      int32_t q[4] = {a, a + w + 1, a + w + 2, a + 1};
      add_f(4, q, 190, 190, 196, 0);
    }
}

void frame(benchmark::State &state, int brush, int mirror) {
  grid(200, 150);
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

} // namespace

BENCHMARK_MAIN();
