// modeler_solids_bench.cpp - Union of two overlapping spheres (centres 0.728 apart, radius 1), each
// of 2,048 faces (64 segments by 32 bands) and of 8,192 faces (128 by 64): both trees built as
// chains from the polygons' own planes, the clipping, welding and the T-junctions found through a
// grid. Each iteration starts again from the two spheres (outside the timing).
// Goals: 2,048-face spheres within 100 ms, 8,192-face ones within 1 s.
#include <benchmark/benchmark.h>

#include "model.h"
#include "../tests/modeler/closed_model.h"

namespace {

void BM_UnionSpheres(benchmark::State &state) {
  int32_t segments = (int32_t)state.range(0), bands = segments / 2;
  for (auto _ : state) {
    state.PauseTiming();
    model_reset();
    g_model.mode = MODE_OBJECT;
    closed_sphere({0, 0, 0}, 1, segments, bands, 0);
    closed_sphere({0.7f, 0.2f, 0}, 1, segments, bands, 1);
    g_model.objs[0] = g_model.objs[1] = 1;
    state.ResumeTiming();
    op_union();
  }
  state.counters["faces_out"] = (double)g_model.nf;
  model_reset();
}
BENCHMARK(BM_UnionSpheres)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
