// vekengine_camera_bench.cpp - The engine program's input and play camera in a started engine:
// a world of 10,000 parts (a 100 x 100 floor of tiles below the character and a wall behind it,
// in the camera's way). Each iteration is one frame of the two sections: the keys to the
// engine's input (W held) and the Custom camera following the character, its line of sight
// tested against every part, the wall bringing it in. Goal: within 0.3 ms CPU a frame.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "program.h"

#include "frame.h"
#include "instance.h"
#include "state.h"

namespace {

constexpr int kSide = 100;

Instance *part_at(lua_State *L, Instance *parent, float x, float y, float z, float sx, float sy, float sz) {
  Instance *p = bench_make(L, "Part", parent);
  p->position[0] = x, p->position[1] = y, p->position[2] = z;
  p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
  p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
  p->anchored = 1;
  return p;
}

void BM_AppCameraFrame(benchmark::State &state) {
  char dir[] = "/tmp/vek_camera_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "vekengine_camera_bench");
  if (!L) return;
  gfx_clock_set(100);
  Instance *world = g_engine.workspace;
  for (int32_t i = world->child_count - 1; i >= 0; i--)
    if (world->children[i]->is_part) inst_destroy(L, world->children[i]);
  // The wall 6 studs behind the character (the camera looks along -Z from +Z), then the floor.
  part_at(L, world, 0, 2, 6, 20, 20, 1);
  Instance *floor = bench_make(L, "Model", world);
  for (int i = 0; i < kSide * kSide - 1; i++)
    part_at(L, floor, (float)(i % kSide - kSide / 2) * 2, -3, (float)(i / kSide - kSide / 2) * 2, 2, 2, 2);
  Instance **parts = nullptr;
  const int nparts = engine_collect_parts(&parts);
  g_engine.character.alive = 1;
  float *pos = engine_char_pos();
  pos[0] = pos[1] = pos[2] = 0;
  g_app = AppState{};
  g_app.camera.zoom = 10, g_app.camera.pitch = 0.35f;
  const Rectangle view = {0, 0, 64, 64};
  gfx_input_key(KEY_W, true);
  gfx_input_poll();
  app_input_frame(1);
  app_camera_update(1.0f / 60, view, 1, 1);
  if (!(g_app.input.engine.move_z < -0.99f)) state.SkipWithError("W did not walk ahead");
  if (!(g_app.camera.cam.position.z < 5.5f)) state.SkipWithError("the wall did not bring the camera in");
  for (auto _ : state) {
    app_input_frame(1);
    benchmark::DoNotOptimize(app_camera_update(1.0f / 60, view, 1, 1));
  }
  state.counters["parts"] = nparts;
  app_input_reset();
  bench_present_stop(dir);
}

} // namespace

BENCHMARK(BM_AppCameraFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
