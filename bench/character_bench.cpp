// character_bench.cpp - The character renderer's emission: the CPU time of drawing 50 clothed
// generated avatars (torso and limb boxes, shirt and pants on every box, the 3,120-vertex head
// and its face) on the capture backend, where no OpenGL runs. Each avatar is 1,100 triangles
// (3,300 vertices), 42 clothing and face quads and the outline edges of its five boxes: 3,588
// vertices. No goal is set; the figure shows what a crowd of avatars adds to a frame.
#include <benchmark/benchmark.h>

// The simulation has a character.h of its own, earlier on this program's include path.
#include "avatars.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kAvatars = 50;

std::vector<Instance *> avatars;

// Starts the engine in edit mode on an empty game and makes the avatars: each with body colours,
// a shirt and pants of its own style.
bool build_avatars() {
  if (!avatars.empty()) return true;
  char tmpl[] = "/tmp/vek_character_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  if (!engine_init_edit(tmpl, VEK_RUNTIME_DIR)) return false;
  lua_State *L = engine_state();
  auto make = [&](const char *cls, Instance *parent) {
    Instance *inst = inst_create(L, cls, nullptr);
    set_parent_raw(L, inst, parent);
    lua_pop(L, 1);
    return inst;
  };
  for (int i = 0; i < kAvatars; i++) {
    Instance *m = make("Model", g_engine.workspace);
    make("Humanoid", m);
    make("BodyColors", m);
    char name[40];
    std::snprintf(name, sizeof name, "vek:shirt:%d:%06x", i % 7, i * 0x51f3a7 & 0xffffff);
    Instance *shirt = make("Shirt", m);
    prop_set_string(shirt, prop_slot(shirt, prop_intern("ShirtTemplate")), name);
    std::snprintf(name, sizeof name, "vek:pants:%d:%06x", i % 4 + 1, i * 0x2b9d41 & 0xffffff);
    Instance *pants = make("Pants", m);
    prop_set_string(pants, prop_slot(pants, prop_intern("PantsTemplate")), name);
    avatars.push_back(m);
  }
  return true;
}

// One frame of the crowd: ten avatars to a row, five rows.
void frame() {
  Camera3D cam = {{0, 20, 60}, {0, 0, 0}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};
  BeginDrawing();
  BeginMode3D(cam);
  for (int i = 0; i < kAvatars; i++) {
    const float pos[3] = {(float)(i % 10) * 5 - 22.5f, 0, (float)(i / 10) * 6 - 12};
    draw_character_preview(avatars[i], pos, (float)i * 0.4f);
  }
  EndMode3D();
  EndDrawing();
}

void BM_avatars_emit(benchmark::State &state) {
  if (!build_avatars()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(1280, 720, "character_bench");
  gfx_clock_set(1.0);
  gfx_capture_begin(false);
  frame();  // the clothing images are painted and cached here, outside the timing
  gfx_capture_end();
  int vertices = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) vertices += d.vertexCount;
  for (auto _ : state) frame();
  state.counters["vertices_per_frame"] = vertices;
  state.SetItemsProcessed(state.iterations() * kAvatars);
  gfx_clock_release();
  CloseWindow();
}

}  // namespace

BENCHMARK(BM_avatars_emit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
