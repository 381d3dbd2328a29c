// envlight_bench.cpp - The environment lighting update of one frame in a started engine with
// 1,000 enabled lights (point, spot and surface lights in turn) on 1,000 parts spread over a
// 100 x 100 stud square, and an Atmosphere and a Sky under the Environment. The effect lists are
// filled once by the front end's scan; each iteration is one fxw_update (the sun, colours, fog,
// the gathering, sort and choice of the 16 nearest lights), the camera moving a little each
// frame. Goal: within 0.5 ms a frame. Counter: lights considered per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "envlight.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "render.h"
#include "startup.h"
#include "state.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kLights = 1000;

Instance *make(lua_State *L, const char *cls, Instance *parent) { return bench_make(L, cls, parent); }

void BM_EnvLightUpdate(benchmark::State &state) {
  char dir[] = "/tmp/vek_envlight_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "envlight_bench");
  if (!L) return;
  Instance *env = engine_service("Environment");
  make(L, "Atmosphere", env);
  make(L, "Sky", env);
  const char *classes[] = {"PointLight", "SpotLight", "SurfaceLight"};
  int enabled = prop_intern("Enabled");
  for (int i = 0; i < kLights; i++) {
    Instance *part = make(L, "Part", g_engine.workspace);
    part->position[0] = static_cast<float>(i % 32) * 3.2f - 50;
    part->position[2] = static_cast<float>(i / 32) * 3.2f - 50;
    Instance *light = make(L, classes[i % 3], part);
    if (PropSlot *s = prop_edit(light, enabled)) s->v[0] = 1;
  }
  Camera3D cam = {{0, 5, 0}, {0, 5, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  frontend_begin(cam);
  if (g_fx.lights.count != kLights) state.SkipWithError("the scan did not find every light");
  float x = 0;
  for (auto _ : state) {
    cam.position.x = x = x > 40 ? -40 : x + 0.25f;
    fxw_update(cam, 1.0f / 60);
    benchmark::DoNotOptimize(g_wl.lightCount);
  }
  state.counters["lights_per_second"] =
      benchmark::Counter(static_cast<double>(kLights) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  bench_present_stop(dir);
}

BENCHMARK(BM_EnvLightUpdate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
