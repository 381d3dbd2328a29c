// fx_beams_bench.cpp - One frame of beams and trails in a started engine: 200 curved Beams of 100
// segments each and 50 Trails holding 2,000 points each, their parts moving so that every
// Trail adds a point (and drops its oldest) every frame. Each iteration is one effects update
// (the trail pass) and one effects draw on the capture backend (every ribbon vertex goes
// through the render batch; no GPU). Goal: within 2 ms a frame. Counter: ribbon quads per second.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "frontend.h"
#include "fx_beams.h"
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

constexpr int kBeams = 200, kTrails = 50;

Instance *make(lua_State *L, const char *cls, Instance *parent) { return bench_make(L, cls, parent); }

Instance *attachment(lua_State *L, Instance *part, float y) {
  Instance *a = make(L, "Attachment", part);
  if (PropSlot *s = prop_edit(a, prop_intern("Position"))) s->v[1] = y;
  return a;
}

// A ribbon of class cls between two new attachments: on one part for a Trail (1 stud above and
// below its centre), on two parts 10 studs apart for a Beam.
Instance *ribbon(lua_State *L, const char *cls, Instance *p0, Instance *p1) {
  Instance *r = make(L, cls, p0);
  prop_edit(r, prop_intern("Attachment0"))->ref = attachment(L, p0, p1 == p0 ? 1 : 0);
  prop_edit(r, prop_intern("Attachment1"))->ref = attachment(L, p1, p1 == p0 ? -1 : 0);
  return r;
}

void BM_Ribbons(benchmark::State &state) {
  char dir[] = "/tmp/vek_fx_beams_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "fx_beams_bench");
  if (!L) return;
  for (int i = 0; i < kBeams; i++) {
    Instance *a = make(L, "Part", g_engine.workspace), *b = make(L, "Part", g_engine.workspace);
    a->position[2] = b->position[2] = static_cast<float>(i) * 0.5f;
    b->position[0] = 10;
    Instance *beam = ribbon(L, "Beam", a, b);
    prop_edit(beam, prop_intern("Segments"))->v[0] = 100;
    prop_edit(beam, prop_intern("CurveSize0"))->v[0] = 3;
    prop_edit(beam, prop_intern("CurveSize1"))->v[0] = -3;
  }
  Instance *movers[kTrails];
  for (int i = 0; i < kTrails; i++) {
    movers[i] = make(L, "Part", g_engine.workspace);
    movers[i]->position[2] = static_cast<float>(i) * 2;
    Instance *trail = ribbon(L, "Trail", movers[i], movers[i]);
    prop_edit(trail, prop_intern("Lifetime"))->v[0] = 1e6;
  }
  Camera3D cam = {{5, 20, -30}, {5, 0, 50}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  frontend_begin(cam);
  if (g_fx.beams.count != kBeams || g_fx.trails.count != kTrails) state.SkipWithError("the scan missed ribbons");
  // Each frame every mover goes 0.1 studs along X, past the minimum length of a new point.
  auto frame = [&] {
    for (Instance *m : movers) m->position[0] += 0.1f;
    fxe_update(cam, 1.0f / 60);
  };
  for (int f = 0; f <= FXE_TRAIL_POINTS; f++) frame();
  const TrailPoint *pts;
  if (fxe_trail_points(g_fx.trails.items[0], &pts) != FXE_TRAIL_POINTS + 1) state.SkipWithError("trails not full");
  for (auto _ : state) {
    frame();
    fxe_draw(cam);
  }
  state.counters["quads_per_second"] = benchmark::Counter(
      static_cast<double>(kBeams * 100 + kTrails * FXE_TRAIL_POINTS) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  bench_present_stop(dir);
}

BENCHMARK(BM_Ribbons)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
