// parts_bench.cpp - Part drawing on mixed scenes of 2,000 parts on a Baseplate: the CPU time
// draw_part spends emitting a frame on the capture backend, and whole frames through the lit
// world shader on headless OpenGL with Mesa's software renderer at 1280 x 720, classic and
// realistic paths (wall-clock time: the renderer works on threads of its own). Two mixes: a built
// world (mostly blocks, a few of every other kind) and every kind in equal shares (balls and
// trusses are 40 and 28 boxes' worth of vertices each). Both have blocks of many Materials,
// transparent, reflective and glowing parts. Goals: emission at most 2 ms a frame; 60 frames a
// second in the classic path.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "parts.h"
#include "props.h"
#include "raylib.h"
#include "render.h"
#include "startup.h"
#include "state.h"
#include "textures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kParts = 2000;

std::vector<Instance *> scene;
int sceneMix = -1;
Instance *pool[kParts];

// The kind of part i in a mix: 0 a built world, 1 every kind in equal shares.
int kind_of(int mix, int i) {
  if (mix == 1) return i % 10;
  // Out of 100: 84 blocks, 4 wedges, 2 corner wedges, 2 balls, 3 cylinders, 2 seats, 3 trusses.
  int k = i % 100;
  return k < 84 ? 0 : k < 88 ? 6 : k < 90 ? 7 : k < 92 ? 4 : k < 95 ? 5 : k < 97 ? 8 : 9;
}

// Starts the engine in edit mode on an empty game once, and lays out the scene of a mix.
bool build_scene(int mix) {
  static const char *const kinds[] = {"Part", "Part", "Part", "Part", "Part", "Part", "WedgePart", "CornerWedgePart", "Seat", "TrussPart"};
  if (sceneMix == mix) return true;
  if (sceneMix < 0) {
    char tmpl[] = "/tmp/vek_parts_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    std::string dir = tmpl;
    FILE *f = fopen((dir + "/World.json").c_str(), "w");
    if (!f) return false;
    fputs("{\"format\": \"vek-world\", \"version\": 1}", f);
    fclose(f);
    if (!engine_init_edit(dir.c_str(), VEK_RUNTIME_DIR)) return false;
  }
  lua_State *L = engine_state();
  int material = prop_intern("Material");
  scene.clear();
  for (int i = 0; i < kParts; i++) {
    const char *cls = i == 0 ? "Part" : kinds[kind_of(mix, i)];
    Instance *p = inst_create(L, cls, i == 0 ? "Baseplate" : "Brick");
    set_parent_raw(L, p, g_engine.workspace);
    lua_pop(L, 1);
    if (pool[i]) inst_destroy(L, pool[i]);
    pool[i] = p;
    scene.push_back(p);
  }
  sceneMix = mix;
  Instance *base = scene[0];
  base->orientation[0] = base->orientation[1] = base->orientation[2] = 0;
  base->position[0] = 0, base->position[1] = -10, base->position[2] = 0;
  base->size[0] = 512, base->size[1] = 20, base->size[2] = 512;
  const int materials[] = {256, 272, 512, 528, 784, 816, 848, 880, 1056, 1072, 1088, 1280, 1296, 1312, 1536, 1568, 288};
  for (int i = 1; i < kParts; i++) {
    int k = kind_of(mix, i);
    Instance *p = scene[i];
    p->position[0] = (float)(i % 40) * 6 - 120;
    p->position[1] = 2 + (float)(i / 1600) * 6;
    p->position[2] = (float)((i / 40) % 40) * 6 - 120;
    p->orientation[0] = p->orientation[2] = 0;
    p->orientation[1] = (float)(i * 37 % 360);
    p->size[0] = 4, p->size[1] = k == 9 ? 10 : 2, p->size[2] = k == 9 ? 2 : 3;
    p->color[0] = (float)(i * 53 % 255) / 255, p->color[1] = (float)(i * 97 % 255) / 255, p->color[2] = 0.5f;
    p->shape = k == 4 ? 1 : k == 5 ? 2 : 0;
    p->transparency = i % 23 == 0 ? 0.5f : 0;
    p->reflectance = i % 17 == 0 ? 0.3f : 0;
    if (PropSlot *m = prop_get(p, material)) m->v[0] = materials[i % (sizeof materials / sizeof materials[0])];
  }
  return true;
}

Camera3D camera() {
  Camera3D c{};
  c.position = Vector3{60, 70, 160};
  c.target = Vector3{0, 0, 0};
  c.up = Vector3{0, 1, 0};
  c.fovy = 70;
  c.projection = CAMERA_PERSPECTIVE;
  return c;
}

// One frame: the scene in 3D, through the lit shader when `lit`.
void frame(bool lit, bool realistic) {
  Camera3D cam = camera();
  BeginDrawing();
  ClearBackground(Color{190, 200, 215, 255});
  BeginMode3D(cam);
  if (lit) {
    g_wl.realistic = realistic;
    lit_begin(cam.position);
  }
  for (Instance *p : scene) draw_part(p);
  if (lit && litOn) {
    EndShaderMode();
    litOn = realNow = 0;
  }
  EndMode3D();
  EndDrawing();
}

// The scene of the benchmark's mix, in a 1280 x 720 window of `backend` with the clock held
// still; false (the benchmark skipped with the reason) when either cannot be had.
bool open_scene(benchmark::State &state, GfxBackend backend) {
  if (!build_scene((int)state.range(0))) {
    state.SkipWithError("the engine did not start");
    return false;
  }
  gfx_set_backend(backend);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(1280, 720, "parts_bench");
  if (!IsWindowReady()) {
    state.SkipWithError("the window could not be opened");
    return false;
  }
  gfx_clock_set(1.0);
  return true;
}

void close_window() {
  for (Texture2D &t : matTex) {
    if (t.id != 0) UnloadTexture(t);
    t = Texture2D{};
  }
  render_shutdown();
  CloseWindow();
}

// The CPU time of emitting the whole scene on the capture backend (no OpenGL); range 0 is the mix.
void BM_parts_emit(benchmark::State &state) {
  if (!open_scene(state, GFX_BACKEND_CAPTURE)) return;
  gfx_capture_begin(false);
  frame(false, false);
  gfx_capture_end();
  int vertices = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) vertices += d.vertexCount;
  double calls = (double)gfx_capture().draws.size();
  for (auto _ : state) frame(false, false);
  state.counters["vertices_per_frame"] = vertices;
  state.counters["draw_calls_per_frame"] = calls;
  state.SetItemsProcessed(state.iterations() * (int64_t)scene.size());
  gfx_clock_release();
  close_window();
}

// Whole frames at 1280 x 720 in Mesa's software renderer through the lit world shader; range 0
// is the mix, range 1 the path: 0 classic, 1 realistic.
void BM_parts_frame(benchmark::State &state) {
  if (!open_scene(state, GFX_BACKEND_HEADLESS)) return;
  bool realistic = state.range(1) != 0;
  frame(true, realistic);
  for (auto _ : state) frame(true, realistic);
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  gfx_clock_release();
  render_default_light(&g_wl);
  close_window();
}

}  // namespace

BENCHMARK(BM_parts_emit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parts_frame)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
