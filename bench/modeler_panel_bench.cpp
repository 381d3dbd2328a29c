// modeler_panel_bench.cpp - The modeler's side panel, one frame of it in the capture backend (the
// render batch filled and flushed, nothing rasterised): every section open, laid out, drawn and
// hit-tested, in Object mode with the whole model selected, so that the Numbers section measures
// the selection's box and the Color section looks for the selection's first face every frame.
// Arg: the model's faces (a wall of quads): 6 (about the new cube) and 30,000.
// Goal: the panel within 0.3 ms CPU a frame.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "rlgl.h"
#include "view.h"

namespace {

// A wall of w x h quads, 0.1 apart, one object, every face painted alike.
void bench_wall(int32_t w, int32_t h) {
  model_reset();
  grow_v((w + 1) * (h + 1));
  grow_f(w * h);
  for (int32_t j = 0; j <= h; j++)
    for (int32_t i = 0; i <= w; i++) add_v((float)i * 0.1f, (float)j * 0.1f, 0, 0);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t a = j * (w + 1) + i;
      int32_t q[4] = {a, a + 1, a + w + 2, a + w + 1};
      add_f(4, q, 190, 190, 196, 0);
    }
}

void BM_SidePanel(benchmark::State &state) {
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(1400, 900, "modeler panel bench");
  const int32_t faces = (int32_t)state.range(0);
  if (faces == 6) bench_wall(3, 2);
  else bench_wall(150, 200);
  g_model.mode = MODE_OBJECT;
  g_model.objs[0] = 1;
  g_model.FSZ = 15;
  for (uint8_t &open : g_panel.secOpen) open = 1;
  ViewState &v = g_view;
  v.area = {0, 0, 1400, 900};
  v.topH = 38;
  v.mouseOk = 1;
  v.mouse = {1300, 300}; // over the panel, on nothing that reacts to a hover alone
  for (auto _ : state) {
    side_panel();
    rlDrawRenderBatchActive();
  }
  model_reset();
  CloseWindow();
}
BENCHMARK(BM_SidePanel)->Arg(6)->Arg(30000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
