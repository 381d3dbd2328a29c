// shadow_bench.cpp - CPU time of the sun's shadow pass: both cascades over a World of 2,000 parts
// on the graphics layer's capture backend, so what is timed is our own work (the casters'
// geometry into the render batch, twice) and not the software renderer's. Goal: within 3 ms a
// frame. The second argument is how many parts in a hundred are balls: a ball is 1,440
// vertices against a block's 36, so the share of balls decides the time; the rest are blocks,
// with every seventh a wedge and every tenth a cylinder, and every tenth part turned.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "instance.h"
#include "raylib.h"
#include "render.h"
#include "shadow.h"
#include "state.h"

#include <vector>

namespace {

// A grid of parts ahead of the camera, within both cascades, every tenth one turned.
struct BenchWorld {
  Instance root{};
  std::vector<Instance> parts;
  std::vector<Instance *> kids;

  BenchWorld(int n, int ballsInHundred) {
    parts.resize((size_t)n);
    for (int i = 0; i < n; i++) {
      Instance &p = parts[(size_t)i];
      p.class_name = "Part";
      p.kind = 2;
      p.is_part = 1;
      p.can_collide = p.cast_shadow = 1;
      p.shape_kind = i % 7 == 6 ? 2 : 0;
      p.shape = i % 100 < ballsInHundred ? 1 : i % 10 == 3 ? 2 : 0;
      p.position[0] = (float)(i % 50) * 3 - 75;
      p.position[1] = 2 + (float)(i % 3);
      p.position[2] = -(float)(i / 50) * 3 - 5;
      p.size[0] = 2, p.size[1] = 2 + (float)(i % 4), p.size[2] = 2;
      if (i % 10 == 9) p.orientation[1] = 30;
      p.color[0] = p.color[1] = p.color[2] = 0.6f;
      kids.push_back(&p);
    }
    root.class_name = "World";
    root.children = kids.data();
    root.child_count = n;
    g_engine.workspace = &root;
  }
  ~BenchWorld() { g_engine.workspace = nullptr; }
};

void BM_ShadowPass(benchmark::State &state) {
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(640, 480, "shadow_bench");
  BenchWorld world((int)state.range(0), (int)state.range(1));
  render_default_light(&g_wl);
  g_wl.realistic = g_wl.globalShadows = 1;
  Camera3D cam = {{0, 20, 10}, {0, 5, -40}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};
  render_shadow_pass(cam);  // makes the targets and the shader
  if (!g_shadow.shadowReady) state.SkipWithError("the shadow pass did not run");
  for (auto _ : state) render_shadow_pass(cam);
  state.counters["parts_per_second"] =
      benchmark::Counter((double)state.range(0) * (double)state.iterations(), benchmark::Counter::kIsRate);
  render_shutdown();
  CloseWindow();
}
BENCHMARK(BM_ShadowPass)
    ->ArgNames({"parts", "balls_in_100"})
    ->Args({2000, 0})
    ->Args({2000, 5})
    ->Args({2000, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
