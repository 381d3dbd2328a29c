// fx_sky_bench.cpp - The sky and clouds of one frame in a started engine at midnight: the
// procedural dome (16 x 32 cells recoloured), 1,500 stars, the moon and the cloud layer, drawn
// into the capture backend's render batch and flushed (the CPU side of a frame; no GPU). And the
// cloud texture's remake on the CPU, which happens only when Cover or Density moves. No goal:
// the figures are reported. Counter: frames per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "frontend.h"
#include "instance.h"
#include "props.h"
#include "raylib.h"
#include "rlgl.h"
#include "sky.h"
#include "startup.h"
#include "state.h"

namespace {

void BM_SkyAndClouds(benchmark::State &state) {
  char dir[] = "/tmp/vek_sky_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "sky_bench");
  if (!L) return;
  Instance *env = engine_service("Environment");
  bench_make(L, "Sky", env);
  bench_make(L, "Clouds", env);
  if (PropSlot *s = prop_edit(env, prop_intern("ClockTime"))) s->v[0] = 0; // night: stars and moon
  Camera3D cam = {{0, 5, 0}, {0, 5, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  frontend_begin(cam);
  for (auto _ : state) {
    fxw_sky(cam);
    fxw_clouds(cam, 1.0f / 60);
    rlDrawRenderBatchActive();
  }
  bench_present_stop(dir);
}

void BM_CloudImage(benchmark::State &state) {
  float cover = 0.5f;
  for (auto _ : state) {
    Image img = fxw_cloud_image(cover, 0.7f);
    benchmark::DoNotOptimize(img.data);
    UnloadImage(img);
    cover = cover > 0.9f ? 0.5f : cover + 0.02f;
  }
}

BENCHMARK(BM_SkyAndClouds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloudImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
