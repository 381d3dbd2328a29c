// gui_surfaces_bench.cpp - One frame of the game GUI's render-texture containers in a started
// engine: 20 SurfaceGuis on part faces (each a 200 x 100 canvas with a panel, a list of three
// rows and a label) rendered and drawn in the world, and a ScreenGui of 8 ViewportFrames, each
// showing 6 parts from its automatic camera. Each iteration is the studio's GUI frame on the
// capture backend (every vertex goes through the render batch; no GPU): gui_begin,
// gui_render_surfaces, gui_draw_surfaces_3d inside 3D mode, the screen layout and gui_draw.
// Goal: within 3 ms CPU a frame.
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

constexpr int kSurfaces = 20, kViewports = 8, kViewportParts = 6;

void set_num(Instance *inst, const char *prop, double v) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = v;
}

void set_text(lua_State *L, Instance *inst, const char *text) {
  int slot = prop_slot(inst, prop_intern("Text"));
  if (slot >= 0) prop_set_string(inst, slot, text);
}

// A board's SurfaceGui with a panel, a list of three rows and a label.
void surface(lua_State *L, int i) {
  Instance *sg = bench_surface_board(L, i);
  Instance *panel = bench_make(L, "Frame", sg);
  bench_set_udim2(panel, "Size", 1, -10, 1, -10);
  bench_set_udim2(panel, "Position", 0, 5, 0, 5);
  bench_make(L, "UIListLayout", panel);
  for (int r = 0; r < 3; r++) {
    Instance *row = bench_make(L, "Frame", panel);
    bench_set_udim2(row, "Size", 1, 0, 0, 24);
    set_num(row, "LayoutOrder", r);
  }
  Instance *label = bench_make(L, "TextLabel", panel);
  bench_set_udim2(label, "Size", 1, 0, 0, 20);
  set_num(label, "LayoutOrder", 3);
  set_text(L, label, "Surface");
}

// A ViewportFrame of 160 x 120 pixels showing a row of parts.
void viewport(lua_State *L, Instance *screen, int i) {
  Instance *vp = bench_make(L, "ViewportFrame", screen);
  bench_set_udim2(vp, "Size", 0, 160, 0, 120);
  bench_set_udim2(vp, "Position", 0, (i % 4) * 170, 0, (i / 4) * 130);
  for (int k = 0; k < kViewportParts; k++) {
    Instance *p = bench_make(L, "Part", vp);
    p->position[0] = (float)k * 2.5f;
    p->size[0] = p->size[1] = p->size[2] = 2;
  }
}

void BM_GuiSurfaces(benchmark::State &state) {
  char dir[] = "/tmp/vek_gui_surfaces_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_surfaces_bench");
  if (!L) return;
  gui_init();
  for (int i = 0; i < kSurfaces; i++) surface(L, i);
  Instance *screens = engine_service("Screens");
  Instance *screen = bench_make(L, "ScreenGui", screens);
  for (int i = 0; i < kViewports; i++) viewport(L, screen, i);
  Camera3D cam = {{10, 5, -30}, {10, 3, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  Rectangle view = {0, 0, 1280, 720};
  auto frame = [&] {
    BeginDrawing();
    gui_begin();
    gui_render_surfaces(1);
    BeginMode3D(cam);
    gui_draw_surfaces_3d();
    EndMode3D();
    gui_layout_screen(screens, view);
    gui_draw();
    EndDrawing();
  };
  frame();
  int used = 0;
  for (int i = 0; i < g_gui.nsurfs; i++) used += g_gui.surfs[i].used;
  if (used != kSurfaces) state.SkipWithError("not every SurfaceGui was rendered");
  int pictures = 0;
  for (const GuiViewport &v : g_gui.vps) pictures += v.serial != 0 && v.target.id != 0;
  if (pictures != kViewports) state.SkipWithError("not every ViewportFrame got a picture");
  for (auto _ : state) frame();
  gui_shutdown();
  bench_present_stop(dir);
}

} // namespace

BENCHMARK(BM_GuiSurfaces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
