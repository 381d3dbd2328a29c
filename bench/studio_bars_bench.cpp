// studio_bars_bench.cpp - The studio's bars on the capture backend at 1500 x 880: one frame of the
// menu bar, the toolbar and the ribbon (Home tab, the Model tab's full row), the same with the
// View menu's sixteen items open, and the open-source notices window. Goals: the bars with an
// open menu within 0.3 ms CPU a frame, the notices within 0.2 ms.
#include <benchmark/benchmark.h>

#include "studio.h"
#include "winframe.h"

#include "gfx_test.h"
#include "gui.h"
#include "raylib.h"

namespace {

struct Window {
  Window() {
    SetTraceLogLevel(LOG_WARNING);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1500, 880, "studio_bars_bench");
    g_studio = StudioState{};
    g_studio.font = GetFontDefault();
    g_studio.ownBar = winframe_attach();
    g_studio.menuH = 32;
    g_ui_scale = 1;
  }
  ~Window() {
    g_winframe = WinFrame{};
    CloseWindow();
  }
};

void bars_frame() {
  BeginDrawing();
  g_studio.mouseTaken = 0;
  draw_menubar();
  draw_toolbar();
  draw_ribbon();
  g_studio.mouseTaken = 0;
  draw_menu_popup();
  EndDrawing();
}

// range(0): the ribbon tab (0 Home, 1 Model); range(1): 1 with the View menu open.
void BM_Bars(benchmark::State &state) {
  Window w;
  g_studio.ribbonTab = (int)state.range(0);
  g_studio.openMenu = state.range(1) ? 2 : -1;
  gfx_input_mouse_move(600, 400);
  gfx_input_poll();
  for (auto _ : state) bars_frame();
}
BENCHMARK(BM_Bars)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The notices scrolled to their middle.
void BM_Licences(benchmark::State &state) {
  Window w;
  g_studio.helpOpen = 2;
  g_studio.helpScroll = 2000;
  for (auto _ : state) {
    BeginDrawing();
    draw_help();
    EndDrawing();
  }
}
BENCHMARK(BM_Licences)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
