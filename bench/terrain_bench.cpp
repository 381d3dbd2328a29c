// terrain_bench.cpp - The world pass's terrain on the capture backend (no OpenGL): the CPU time
// a frame spends emitting hilly terrain of 257, 513 and 1025 vertices a side (6 (N - 1)^2
// vertices each frame). Three cases: a steady frame (the lit vertex colours kept from the last
// frame), a frame whose light changed (every vertex lit again, as while the sun moves), and a
// frame after an edit (normals and colours rebuilt too). Goal: 513 a side within 8 ms a frame.
#include <benchmark/benchmark.h>

#include "gfx_test.h"
#include "raylib.h"
#include "render.h"
#include "rlgl.h"
#include "simstate.h"
#include "terrain.h"
#include "world.h"

#include <cmath>

namespace {

// Rolling hills with steep flanks (so steep grass shows) and a mix of materials.
bool build_terrain(int n) {
  static bool window = false;
  if (!window) {
    SetTraceLogLevel(LOG_WARNING);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "terrain_bench");
    window = true;
  }
  if (g_sim.terrain.n == n) return true;
  if (!terrain_create(n - 1, 4, 0)) return false;
  TerrainGrid &t = g_sim.terrain;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      float h = 30.0f * std::sin((float)c * 0.031f) * std::cos((float)r * 0.023f) +
                6.0f * std::sin((float)(c + r) * 0.17f);
      t.heights[r * n + c] = h;
      t.materials[r * n + c] = (uint8_t)(h > 20 ? 4 : h > 8 ? 3 : h < -20 ? 2 : 0);
    }
  t.changes++;
  terrain_sync_found(1);
  render_default_light(&g_wl);
  return true;
}

// What changes between two frames: 0 nothing, 1 the sun's direction, 2 the terrain itself.
void run(benchmark::State &state, int change) {
  const int n = (int)state.range(0);
  if (!build_terrain(n)) {
    state.SkipWithError("the terrain could not be made");
    return;
  }
  const Vector3 cam = {0, 80, -300};
  draw_world(cam, 0);
  rlDrawRenderBatchActive();
  int frame = 0;
  for (auto _ : state) {
    if (change == 1) g_wl.sunDir[0] = 0.42f + 0.001f * (float)(frame & 63);
    if (change == 2) g_sim.terrain.changes++;
    draw_world(cam, 0);
    rlDrawRenderBatchActive();
    frame++;
  }
  state.counters["vertices_per_frame"] = 6.0 * (n - 1) * (n - 1);
  state.SetItemsProcessed(state.iterations() * 6LL * (n - 1) * (n - 1));
  render_default_light(&g_wl);
}

void BM_terrain_steady(benchmark::State &state) { run(state, 0); }
void BM_terrain_relit(benchmark::State &state) { run(state, 1); }
void BM_terrain_edited(benchmark::State &state) { run(state, 2); }

BENCHMARK(BM_terrain_steady)->Arg(257)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terrain_relit)->Arg(257)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terrain_edited)->Arg(257)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
