// modeler_menu_bench.cpp - The modeler's open right-click menu in the capture backend (no OpenGL:
// the render batch is filled and flushed, nothing is rasterised): one frame of draw_menu with the
// largest submenu open (the parts kit, 12 entries) and the mouse on one of its entries, so that
// every row is hit-tested, filled where hot and labelled.
// Goal: the side panel with the open menu within 0.3 ms a frame; the menu's share is measured here.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "rlgl.h"
#include "view.h"

namespace {

struct Window {
  Window() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1200, 800, "modeler menu bench");
  }
  ~Window() { CloseWindow(); }
};

// The menu at (300, 200) in a 1000 x 700 view, "Parts kit" open (its submenu at 478, 224) and the
// mouse on its sixth entry.
void BM_MenuFrame(benchmark::State &state) {
  Window win;
  ViewState &v = g_view;
  v.view = {0, 38, 1000, 700};
  v.mouseOk = 1;
  v.menuAt = {300, 200};
  v.mouse = {558, 224 + 3 + 5 * 24 + 12};
  for (auto _ : state) {
    v.menuOpen = 1;
    v.menuSub = 1;
    draw_menu();
    rlDrawRenderBatchActive();
  }
  benchmark::DoNotOptimize(v.menuSub);
  v.menuOpen = 0;
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
