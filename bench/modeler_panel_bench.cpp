// modeler_panel_bench.cpp - The modeler's side panel, one frame of it in the capture backend (the
// render batch filled and flushed, nothing rasterised): every section open, laid out, drawn and
// hit-tested, in Object mode with the whole model selected, so that the Numbers section measures
// the selection's box and the Color section looks for the selection's first face every frame.
// Arg: the model's faces (a grid of quads): 6 (about the new cube) and 30,000.
// Goal: the panel within 0.3 ms CPU a frame.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "modeler_grid.h"
#include "rlgl.h"
#include "view.h"

namespace {

void BM_SidePanel(benchmark::State &state) {
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(1400, 900, "modeler panel bench");
  const int32_t faces = (int32_t)state.range(0);
  if (faces == 6) bench_grid(3, 2);
  else bench_grid(150, 200);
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
