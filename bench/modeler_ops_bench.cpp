// modeler_ops_bench.cpp - The modeler's growing operations on large models, each run with its undo
// step (the copy of the model before the change) as the user would:
//   smooth Subdivide of a closed 50,000-face model (a 250 x 200 torus of quads, one object): goal
//   150 ms, measured with the largest selection the face limit allows, and for a whole torus that
//   comes out with 50,000 faces;
//   object Bevel of a 10,002-face model (1,667 separate cubes, every edge sharp): goal 100 ms.
// The model is built again, untimed, before every run.
#include <benchmark/benchmark.h>

#include "model.h"
#include "view.h"

#include <cmath>

namespace {

// A closed torus of w x h quads (radii 3 and 1), one object, faces pointing outward.
void bench_torus(int32_t w, int32_t h) {
  model_reset();
  grow_v(w * h);
  grow_f(w * h);
  for (int32_t i = 0; i < w; i++) {
    float a = 6.2831853f * (float)i / (float)w;
    for (int32_t j = 0; j < h; j++) {
      float t = 6.2831853f * (float)j / (float)h, r = 3 + cosf(t);
      add_v(r * sinf(a), sinf(t), r * cosf(a), 0);
    }
  }
  for (int32_t i = 0; i < w; i++)
    for (int32_t j = 0; j < h; j++) {
      int32_t i1 = (i + 1) % w, j1 = (j + 1) % h;
      int32_t q[4] = {i * h + j, i * h + j1, i1 * h + j1, i1 * h + j};
      add_f(4, q, 190, 190, 196, 1);
    }
}

// n separate cubes of side 1 in rows of 50, one object, faces pointing outward.
void bench_cubes(int32_t n) {
  model_reset();
  static const int32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (int32_t c = 0; c < n; c++) {
    int32_t first = g_model.nv;
    float x = (float)(c % 50) * 2, z = (float)(c / 50) * 2;
    for (int32_t i = 0; i < 8; i++) add_v(x + (float)(i & 1), (float)((i >> 1) & 1), z + (float)((i >> 2) & 1), 0);
    for (const auto &q : quads) {
      int32_t v[4] = {first + q[0], first + q[1], first + q[2], first + q[3]};
      add_f(4, v, 190, 190, 196, 0);
    }
  }
}

// Times run on the model that setup builds again, untimed, before every run.
template <typename Setup, typename Run> void bench_op(benchmark::State &state, Setup setup, Run run) {
  for (auto _ : state) {
    state.PauseTiming();
    setup();
    state.ResumeTiming();
    run();
  }
  state.counters["faces"] = g_model.nf;
  model_reset();
}

void select_all_objects() {
  g_model.mode = MODE_OBJECT;
  g_model.objs[0] = 1;
}

// Subdivide refuses when the face count plus 8 per selected face passes 200,000, so of a
// 50,000-face model it takes at most 18,750 faces at once: here a band of the torus that many
// faces wide, giving 106,250 faces. The whole of a 12,500-face torus gives 50,000.
void BM_SubdivideSmooth50kModel(benchmark::State &state) {
  bench_op(
      state,
      [] {
        bench_torus(250, 200);
        g_model.mode = MODE_FACE;
        for (int32_t f = 0; f < 18750; f++) g_model.fs[f] = 1;
      },
      [] { op_subdivide(1); });
}
BENCHMARK(BM_SubdivideSmooth50kModel)->Unit(benchmark::kMillisecond);

void BM_SubdivideSmoothTo50kFaces(benchmark::State &state) {
  bench_op(state, [] { bench_torus(125, 100), select_all_objects(); }, [] { op_subdivide(1); });
}
BENCHMARK(BM_SubdivideSmoothTo50kFaces)->Unit(benchmark::kMillisecond);

void BM_BevelObject10kFaces(benchmark::State &state) {
  g_view.bevelW = 0.1f;
  bench_op(state, [] { bench_cubes(1667), select_all_objects(); }, [] { op_bevel(); });
}
BENCHMARK(BM_BevelObject10kFaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
