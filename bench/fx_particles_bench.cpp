// fx_particles_bench.cpp - One frame of the particle effects in a started engine with 10
// alpha-blended ParticleEmitters of 4,000 particles each (Rate 1,000, Lifetime 4 s, Sphere
// shape, spread, acceleration and drag), filled before timing. Each iteration is one effects
// update of 1/60 s (emission, stepping, retirement) and one effects draw on the capture backend
// (the back-to-front sort of every pool and the quads of every particle), the camera moving a
// little each frame. Goal: within 5 ms of CPU a frame. The argument picks the work: 3 the whole
// frame, 1 the update alone, 2 the draw alone. Counter: particles per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "frontend.h"
#include "fx_effects.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kEmitters = 10;

Instance *make(lua_State *L, const char *cls, Instance *parent) { return bench_make(L, cls, parent); }

void set(Instance *inst, const char *prop, double a, double b = 0, double c = 0) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = a, s->v[1] = b, s->v[2] = c;
}

void BM_ParticlesFrame(benchmark::State &state) {
  char dir[] = "/tmp/vek_particles_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "fx_particles_bench");
  if (!L) return;
  for (int i = 0; i < kEmitters; i++) {
    Instance *part = make(L, "Part", g_engine.workspace);
    part->size[0] = part->size[1] = part->size[2] = 4;
    part->position[0] = static_cast<float>(i) * 8 - 40;
    Instance *e = make(L, "ParticleEmitter", part);
    set(e, "Rate", 1000);
    set(e, "Lifetime", 4, 4);
    set(e, "Shape", 1);
    set(e, "SpreadAngle", 20, 20);
    set(e, "Acceleration", 0, -2, 0);
    set(e, "Drag", 0.5);
  }
  Camera3D cam = {{0, 5, 60}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  frontend_begin(cam);
  for (int f = 0; f < 300; f++) fxe_update(cam, 1.0f / 60);
  long particles = 0;
  for (int i = 0; i < g_fxe.nems; i++) particles += g_fxe.ems[i].count;
  if (g_fx.emitters.count != kEmitters || particles < kEmitters * 3900)
    state.SkipWithError("the pools did not fill");
  float x = 0;
  for (auto _ : state) {
    cam.position.x = x = x > 40 ? -40 : x + 0.25f;
    if (state.range(0) & 1) fxe_update(cam, 1.0f / 60);
    if (state.range(0) & 2) fxe_draw(cam);
    benchmark::DoNotOptimize(g_fxe.ems[0].count);
  }
  state.counters["particles_per_second"] =
      benchmark::Counter(static_cast<double>(particles) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  bench_present_stop(dir);
}

BENCHMARK(BM_ParticlesFrame)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
