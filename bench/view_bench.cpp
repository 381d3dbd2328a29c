// view_bench.cpp - The studio's 3D view on a world of 10,000 parts (a 100 x 100 floor of tiles,
// every tenth turned), the engine in edit mode behind a capture-only window: a click pick, a
// box selection over the whole view (and one that takes nothing, judging every part), a world
// snapshot, an undo, one frame of a move drag of 512
// parts, and the memory 60 snapshots hold. Goals: 1 ms, 5 ms, 20 ms, 250 ms and 0.5 ms.
#include <benchmark/benchmark.h>

#include "studio_bench_game.h"

#include "view.h"

#include "studio.h"

#include "frame.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "startup.h"
#include "state.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kSide = 100;
char g_dir[] = "/tmp/vek_view_bench_XXXXXX";
bool g_started = false;

Instance *tile(lua_State *L, Instance *parent, int i) {
  Instance *p = inst_create(L, "Part", nullptr);
  set_parent_raw(L, p, parent);
  lua_pop(L, 1);
  p->position[0] = (float)(i % kSide - kSide / 2) * 2;
  p->position[1] = -1;
  p->position[2] = (float)(i / kSide - kSide / 2) * 2;
  p->size[0] = p->size[2] = 1.8f, p->size[1] = 1;
  p->orientation[1] = i % 10 == 0 ? 20.0f : 0.0f;
  p->anchored = 1;
  return p;
}

// The engine, the window and the world, once for every benchmark of the run.
bool start(benchmark::State &state) {
  if (g_started) return true;
  if (!bench_open_game(state, g_dir, 640, 360, "view bench")) return false;
  lua_State *L = engine_state();
  for (int i = 0; i < kSide * kSide; i++) tile(L, g_engine.workspace, i);
  g_studio.viewRect = Rectangle{0, 0, 640, 360};
  g_studio.viewTexW = 640, g_studio.viewTexH = 360;
  // From above the floor's middle, looking down on all of it.
  g_studio.cam = Camera3D{{0, 160, 60}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  g_started = true;
  return true;
}

void BM_ClickPick(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(part_at(Vector2{320, 180}, nullptr));
}

void BM_BoxSelectWholeView(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    g_pick.boxA[0] = 0, g_pick.boxA[1] = 0, g_pick.boxB[0] = 640, g_pick.boxB[1] = 360;
    g_pick.boxAdd = 0;
    finish_box();
  }
  state.counters["selected"] = g_sel.sel ? g_sel.nmsel + 1 : 0;
  select_inst(nullptr);
}

// A small rectangle in a corner: no part is taken, so every part is judged.
void BM_BoxSelectNothing(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) {
    g_pick.boxA[0] = 0, g_pick.boxA[1] = 0, g_pick.boxB[0] = 40, g_pick.boxB[1] = 30;
    g_pick.boxAdd = 0;
    finish_box();
  }
}

void BM_UndoPush(benchmark::State &state) {
  if (!start(state)) return;
  for (auto _ : state) undo_push();
  size_t bytes = 0;
  for (int i = 0; i < g_undo.nUndo; i++) bytes += strlen(g_undo.undoStack[i]) + 1;
  state.counters["snapshots"] = g_undo.nUndo;
  state.counters["MiB_held"] = (double)bytes / (1024 * 1024);
  free_stacks();
}

void BM_Undo(benchmark::State &state) {
  if (!start(state)) return;
  undo_push();
  for (auto _ : state) {
    undo();
    state.PauseTiming();
    redo();
    state.ResumeTiming();
  }
  free_stacks();
}

void BM_MoveDrag512(benchmark::State &state) {
  if (!start(state)) return;
  Instance **parts = nullptr;
  engine_collect_parts(&parts);
  select_inst(parts[0]);
  for (int i = 1; i < SEL_MAX; i++) toggle_select(parts[i]);
  g_drag.tool = TOOL_MOVE;
  g_drag.moveSnap = 1;
  drag_begin(0, Vector2{320, 180});
  SelBox b;
  sel_box(&b);
  float x = 320;
  for (auto _ : state) {
    x = x > 600 ? 320 : x + 1;
    gfx_input_mouse_move(x, 180);
    gfx_input_poll();
    update_drag(&b);
  }
  state.counters["parts"] = g_drag.nDragParts;
  view_drag_end();
  select_inst(nullptr);
  free_stacks();
}

} // namespace

BENCHMARK(BM_ClickPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxSelectWholeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxSelectNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoPush)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MoveDrag512)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_started) bench_close_game(g_dir);
  return 0;
}
