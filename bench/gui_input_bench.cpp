// gui_input_bench.cpp - The game GUI's input in a started engine: a ScreenGui of 1,040 objects
// (40 columns of 25 cells, every other cell a TextButton) over the left of a 1280 x 720 view,
// and 20 SurfaceGuis on boards in the world. Each iteration is one call of gui_input with the
// pointer moved: over the screen grid (the screen hit test, hover events for the objects under
// it), or over the empty right of the screen, where the pointer's ray is tested against every
// rendered SurfaceGui and every part of the world. The layout is done once before the loop.
// Goal: within 0.3 ms CPU a call.
#include <benchmark/benchmark.h>

#include "gui_boards.h"
#include "present_start.h"

#include "gui.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

namespace {

constexpr int kColumns = 40, kRows = 25, kSurfaces = 20;

// A board with a SurfaceGui holding one button.
void surface(lua_State *L, int i) {
  Instance *b = bench_make(L, "TextButton", bench_surface_board(L, i));
  bench_set_udim2(b, "Size", 1, 0, 1, 0);
}

// The world and the GUI, laid out once: answers the view.
Rectangle build(lua_State *L, Camera3D cam) {
  // The new game's own parts (its spawn location) would stand in the scene.
  Instance *world = g_engine.workspace;
  for (int32_t i = world->child_count - 1; i >= 0; i--)
    if (world->children[i]->is_part) inst_destroy(L, world->children[i]);
  gui_init();
  for (int i = 0; i < kSurfaces; i++) surface(L, i);
  Instance *screens = engine_service("Screens");
  Instance *screen = bench_make(L, "ScreenGui", screens);
  for (int c = 0; c < kColumns; c++) {
    Instance *column = bench_make(L, "Frame", screen);
    bench_set_udim2(column, "Size", 0, 15, 1, 0);
    bench_set_udim2(column, "Position", 0, c * 15, 0, 0);
    for (int r = 0; r < kRows; r++) {
      Instance *o = bench_make(L, (c + r) % 2 ? "TextButton" : "Frame", column);
      bench_set_udim2(o, "Size", 0, 14, 0, 28);
      bench_set_udim2(o, "Position", 0, 0, 0, r * 28.8);
    }
  }
  const Rectangle view = {0, 0, 1280, 720};
  gui_begin();
  gui_render_surfaces(0);
  gui_layout_billboards(cam, view, 0);
  gui_layout_screen(screens, view);
  return view;
}

// The pointer goes back and forth between two points of a region, one call each.
void run(benchmark::State &state, Vector2 a, Vector2 b, int wantTook) {
  char dir[] = "/tmp/vek_gui_input_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_input_bench");
  if (!L) return;
  Camera3D cam = {{10, 6, -30}, {10, 6, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  const Rectangle view = build(L, cam);
  if (g_gui.nnodes < kColumns * kRows + kSurfaces) state.SkipWithError("the GUI was not laid out");
  if (gui_input(a, cam, view) != wantTook) state.SkipWithError("the pointer did not meet what it should");
  int flip = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gui_input(flip ? a : b, cam, view));
    flip ^= 1;
  }
  gui_begin();
  gui_shutdown();
  bench_present_stop(dir);
}

// Over the screen grid: a TextButton and a Frame in turn.
void BM_GuiInputScreen(benchmark::State &state) { run(state, {316, 300}, {300, 300}, 1); }
// Over the world, through the empty right of the screen: the camera looks along +Z from
// (10, 6, -30), so the view's middle meets the board at (10, 6).
void BM_GuiInputWorld(benchmark::State &state) { run(state, {640, 360}, {660, 360}, 1); }

} // namespace

BENCHMARK(BM_GuiInputScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiInputWorld)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
