// anim_bench.cpp - The Animation and States tabs on the capture backend, the engine in edit mode:
// a frame of the Animation tab with 256 keys posing a blocky character, and a frame of the States
// tab with 64 states and 300 transitions. Goals: 0.3 ms and 1 ms.
#include <benchmark/benchmark.h>

#include "studio_bench_game.h"

#include "anim.h"

#include "studio.h"
#include "view.h"

#include "bridge.h"
#include "gfx_test.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Times one studio tab frame per iteration, once for the Animation tab and once for the States
// tab. Both benchmarks call start, which builds the game, the rig, its keys and the state machine
// on the first successful call and leaves them in globals for later calls. Each benchmark then
// selects its own instance and tab, since the other may have left different ones set.
char g_dir[] = "/tmp/vek_anim_bench_XXXXXX";
bool g_started = false;
Instance *g_rig = nullptr, *g_machine = nullptr;
constexpr Rectangle kPanel = {0, 0, 1200, 360};

// Position z is left as studio_new made it; width and depth are fixed at 1, so limbs differ only
// in x, y and height.
Instance *part(const char *name, Instance *parent, float x, float y, float h) {
  Instance *p = studio_new("Part", parent, name);
  p->position[0] = x, p->position[1] = y;
  p->size[0] = 1, p->size[1] = h, p->size[2] = 1;
  return p;
}

void set_str(Instance *p, const char *key, const char *text) { prop_set_string(p, prop_slot(p, prop_id(key)), text); }

bool start(benchmark::State &state) {
  if (g_started) return true;
  if (!bench_open_game(state, g_dir, 1280, 720, "anim bench")) return false;
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", g_dir);
  g_studio.bottomTab = TAB_ANIMATION;
  g_pick.heldRun = g_engine.game->serial;

  // The character and 256 keys over 10 s, every limb moving.
  g_rig = studio_new("Model", g_engine.workspace, "Rig");
  studio_new("Humanoid", g_rig, "Humanoid");
  part("Torso", g_rig, 0, 3, 2);
  part("Head", g_rig, 0, 4.5f, 1);
  part("Right Arm", g_rig, 1.5f, 3, 2);
  part("Left Arm", g_rig, -1.5f, 3, 2);
  part("Right Leg", g_rig, 0.5f, 1, 2);
  part("Left Leg", g_rig, -0.5f, 1, 2);
  g_anim.animLen = 10;
  for (int i = 0; i < ANIM_KEYS_MAX; i++) {
    AnimKey &k = g_anim.akeys[i];
    k = AnimKey{};
    // Times are evenly spaced and ascending, and the last key falls one step short of 10.
    k.time = 10.0f * (float)i / (float)ANIM_KEYS_MAX;
    if (i % 8 == 0) snprintf(k.name, sizeof k.name, "Step%d", i / 8);
    // The remainder keeps each angle within -45 to 44; key 1, limb 2, axis 1 gives 7 + 26 + 29 =
    // 62, so 17.
    for (int l = 0; l < ANIM_LIMB_COUNT; l++)
      for (int a = 0; a < 3; a++) k.pose[l][a] = (float)((i * 7 + l * 13 + a * 29) % 90) - 45;
  }
  g_anim.nAKeys = ANIM_KEYS_MAX;

  // The machine: 64 states, 300 transitions spread over them (some two-way).
  g_machine = studio_new("AnimationStateMachine", g_rig, "AnimationStateMachine");
  Instance *states[64];
  for (int i = 0; i < 64; i++) {
    char name[16];
    snprintf(name, sizeof name, "S%d", i);
    states[i] = studio_new("AnimationState", g_machine, name);
    PropSlot *gp = prop_edit(states[i], prop_id("GraphPosition"));
    // Eight states to a row: S10 lands at (280, 40), and S63 at (980, 280) still starts inside
    // kPanel.
    gp->v[0] = (i % 8) * 140, gp->v[1] = (i / 8) * 40;
  }
  for (int t = 0; t < 300; t++) {
    char to[16];
    // Source and target both repeat every 64 steps, so each state's four or five transitions share
    // one target: t = 1 and t = 65 both join S1 to S16. No state targets itself.
    snprintf(to, sizeof to, "S%d", (t * 11 + 5) % 64);
    Instance *tr = studio_new("AnimationTransition", states[t % 64], "T");
    set_str(tr, "To", to);
    set_str(tr, "Condition", t % 2 ? "moving" : "in air and not dead");
  }
  // Set last, so a failed open leaves the next benchmark to try again.
  g_started = true;
  return true;
}

void BM_AnimationTabFrame(benchmark::State &state) {
  if (!start(state)) return;
  select_inst(g_rig);
  g_studio.bottomTab = TAB_ANIMATION;
  float t = 0;
  for (auto _ : state) {
    g_anim.animTime = t;
    // Playback advances 16 ms a frame and restarts once it reaches 10, so long runs keep sweeping
    // the keys.
    t = t >= 10 ? 0 : t + 0.016f;
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_animation(kPanel);
    anim_frame(0);
    EndDrawing();
  }
  anim_forget_rig();
}

void BM_StatesTabFrame(benchmark::State &state) {
  if (!start(state)) return;
  select_inst(g_machine);
  g_studio.bottomTab = TAB_STATES;
  for (auto _ : state) {
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_states(kPanel);
    EndDrawing();
  }
}

} // namespace

BENCHMARK(BM_AnimationTabFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatesTabFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
