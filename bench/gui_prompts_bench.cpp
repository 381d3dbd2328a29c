// gui_prompts_bench.cpp - The world interaction prompts in a started engine: a world of 10,000
// parts (a 100 x 100 floor of tiles below the character) with a ClickDetector under the pointer,
// and 10 ProximityPrompts that require line of sight, in reach, each nearer than the one before
// it in World's order so that every one is tested for sight against every part. Each iteration is
// one frame: the ClickDetector pick along the pointer's ray (hud_click_detectors) and hud_prompts
// inside the graphics layer's frame, drawing the nearest prompt. Goal: within 2 ms CPU a frame.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "frame.h"
#include "gfx_test.h"
#include "hud.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <cmath>

namespace {

constexpr int kSide = 100, kPrompts = 10;

Instance *part_at(lua_State *L, Instance *parent, float x, float y, float z, float s) {
  Instance *p = bench_make(L, "Part", parent);
  p->position[0] = x, p->position[1] = y, p->position[2] = z;
  p->size[0] = p->size[1] = p->size[2] = s;
  p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
  return p;
}

// The world: answers the number of parts under World.
int build(lua_State *L) {
  Instance *world = g_engine.workspace;
  for (int32_t i = world->child_count - 1; i >= 0; i--)
    if (world->children[i]->is_part) inst_destroy(L, world->children[i]);
  // The prompts' parts first (World's order), farthest first: 9 .. 0.9 studs away, each in
  // its own direction 30 degrees from the last, so no prompt's part hides another.
  for (int i = 0; i < kPrompts; i++) {
    const float r = 0.9f * (float)(kPrompts - i), a = 0.5236f * (float)i;
    Instance *p = part_at(L, world, r * std::sin(a), 1, -r * std::cos(a), 0.5f);
    Instance *pr = bench_make(L, "ProximityPrompt", p);
    if (PropSlot *s = prop_edit(pr, prop_intern("RequiresLineOfSight"))) s->v[0] = 1;
  }
  // The clickable crate the pointer rests on.
  Instance *crate = part_at(L, world, 0, 1, 6, 2);
  bench_make(L, "ClickDetector", crate);
  // The floor: tiles of 2 studs below the character's eyes, out of every line of sight.
  Instance *floor = bench_make(L, "Model", world);
  for (int i = 0; i < kSide * kSide - kPrompts - 1; i++)
    part_at(L, floor, (float)(i % kSide - kSide / 2) * 2, -3, (float)(i / kSide - kSide / 2) * 2, 2);
  Instance **parts = nullptr;
  return engine_collect_parts(&parts);
}

void BM_GuiPromptsFrame(benchmark::State &state) {
  char dir[] = "/tmp/vek_gui_prompts_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_prompts_bench");
  if (!L) return;
  gfx_clock_set(100); // frames do not wait
  const int nparts = build(L);
  if (nparts < kSide * kSide) state.SkipWithError("the world is not built");
  g_engine.character.alive = 1;
  float *pos = engine_char_pos();
  pos[0] = pos[1] = pos[2] = 0;
  hud_reset();
  Camera3D cam = {{0, 4, -12}, {0, 1, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  const Ray ray = {cam.position, {0, -3, 18}}; // onto the crate
  const Vector2 pointer = {10, 10};
  BeginDrawing();
  hud_click_detectors(ray, 0, 0, 0);
  hud_prompts(cam, 0.016f, 0, pointer, 0);
  EndDrawing();
  if (gfx_mouse_cursor() != MOUSE_CURSOR_POINTING_HAND) state.SkipWithError("the pointer missed the crate");
  for (auto _ : state) {
    BeginDrawing();
    benchmark::DoNotOptimize(hud_click_detectors(ray, 0, 0, 0));
    benchmark::DoNotOptimize(hud_prompts(cam, 0.016f, 0, pointer, 0));
    EndDrawing();
  }
  state.counters["parts"] = nparts;
  hud_reset();
  bench_present_stop(dir);
}

} // namespace

BENCHMARK(BM_GuiPromptsFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
