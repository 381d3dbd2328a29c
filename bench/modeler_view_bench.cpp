// modeler_view_bench.cpp - The modeler's view on large models in the capture backend (no OpenGL:
// the render batch is filled and flushed, nothing is rasterised): one frame's share of the view on
// a 30,000-face model (the hidden-vertex marks, the gizmo's place, the shaded model with its
// wireframe, Vertex mode's dots, and the hover pick: the face under the mouse and the gizmo
// handle), and one click pick over 100,000 faces.
// Goals: the frame's share within 8 ms CPU; a click pick within 10 ms.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "rlgl.h"
#include "view.h"

namespace {

// A w x h wall of quads in the plane z = 0 facing +z, 0.1 apart, one object; w * h faces.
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

// The camera 30 units in front of the wall's middle, through a 1000 x 700 view; the mouse over
// the wall a little off the middle.
void bench_view(float cx, float cy) {
  ViewState &v = g_view;
  v.view = {0, 38, 1000, 700};
  v.rtW = 1000, v.rtH = 700;
  v.cam = Camera3D{{cx, cy, 30}, {cx, cy, 0}, {0, 1, 0}, 50, CAMERA_PERSPECTIVE};
  v.mouse = {530, 410};
}

struct Window {
  Window() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(1200, 800, "modeler view bench");
  }
  ~Window() { CloseWindow(); }
};

// One frame's share of the view: marks, gizmo, the model (and dots in Vertex mode), hover pick.
void view_frame() {
  g_view.hiddenPts = hidden_points();
  gizmo_place();
  float t;
  benchmark::DoNotOptimize(pick_face(mouse_ray(), &t));
  g_view.hotAxis = g_view.gizmoLen > 0 ? gizmo_hit(g_view.mouse) : -1;
  BeginMode3D(g_view.cam);
  draw_mesh();
  gizmo_draw();
  EndMode3D();
  draw_dots();
  rlDrawRenderBatchActive();
  g_view.hiddenPts.clear();
}

// state.range(0): the mode; Object with the whole object selected (every face highlighted and
// outlined), Vertex with all points shown as dots (none selected), Face with every face selected.
void BM_ViewFrame30kFaces(benchmark::State &state) {
  Window win;
  bench_wall(150, 200);
  bench_view(7.5f, 10);
  g_model.mode = (int32_t)state.range(0);
  if (g_model.mode == MODE_OBJECT) g_model.objs[0] = 1;
  if (g_model.mode == MODE_FACE)
    for (int32_t f = 0; f < g_model.nf; f++) g_model.fs[f] = 1;
  for (auto _ : state) view_frame();
  model_reset();
}
BENCHMARK(BM_ViewFrame30kFaces)->Arg(MODE_OBJECT)->Arg(MODE_VERTEX)->Arg(MODE_FACE)->Unit(benchmark::kMillisecond);

// A left click (press and release on one spot) in Face mode over 100,000 faces: clearing the
// selection, the face pick and setting its byte. In Vertex mode the click also projects every
// point to find the nearest.
void BM_ClickPick100kFaces(benchmark::State &state) {
  Window win;
  bench_wall(250, 400);
  bench_view(12.5f, 20);
  g_model.mode = (int32_t)state.range(0);
  for (auto _ : state) {
    g_view.boxA = g_view.mouse;
    g_view.boxing = 1;
    pick_release();
  }
  model_reset();
}
BENCHMARK(BM_ClickPick100kFaces)->Arg(MODE_FACE)->Arg(MODE_VERTEX)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
