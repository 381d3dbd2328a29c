// gui_hud_panels_bench.cpp - One frame of every heads-up display panel at its fullest in a
// started engine, drawn on the capture backend (every glyph and box through the render batch; no
// GPU): the open chat with nine lines and a typed input, the open console with 24 lines, a
// leaderboard of eight columns, the health bar, the speedometer and a hotbar of nine named tools
// with the pointer's tooltip. Goal: within 1 ms a frame.
#include <benchmark/benchmark.h>

#include "present_start.h"

#include "api_interface.h"
#include "console.h"
#include "hud.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raylib.h"
#include "rlgl.h"
#include "state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void BM_AllPanels(benchmark::State &state) {
  char dir[] = "/tmp/vek_hud_panels_bench_XXXXXX";
  lua_State *L = bench_present_start(state, dir, "gui_hud_panels_bench");
  if (!L) return;
  SetWindowSize(1280, 720);
  Instance *player = g_engine.player;
  if (!player || !g_engine.backpack) {
    state.SkipWithError("no local player");
    bench_present_stop(dir);
    return;
  }
  for (int i = 0; i < 9; i++) chat_add_kind("Player", "Has anyone found the key to the tower yet?", i == 4);
  fflush(stdout);
  for (int i = 0; i < 24; i++) con_add(i % 3, "Workspace.Script:12: a console line of moderate length");
  Instance *stats = bench_make(L, "Folder", player);
  std::snprintf(stats->name, sizeof stats->name, "leaderstats");
  const char *kinds[] = {"IntValue", "NumberValue", "StringValue", "BoolValue"};
  for (int i = 0; i < 8; i++) {
    Instance *v = bench_make(L, kinds[i % 4], stats);
    std::snprintf(v->name, sizeof v->name, "Stat%d", i);
    v->num_value = i * 2.25;
  }
  Instance *model = bench_make(L, "Model", g_engine.workspace);
  Instance *humanoid = bench_make(L, "Humanoid", model);
  humanoid->health = 40, humanoid->max_health = 100;
  Instance *seat = bench_make(L, "VehicleSeat", g_engine.workspace);
  g_engine.character.model = model;
  g_engine.character.humanoid = humanoid;
  g_engine.character.alive = 1;
  g_engine.character.seat = seat;
  for (int i = 0; i < 9; i++) {
    Instance *tool = bench_make(L, "Tool", g_engine.backpack);
    std::snprintf(tool->name, sizeof tool->name, "Tool number %d", i);
    prop_set_string(tool, prop_slot(tool, prop_intern("ToolTip")), "A tool with a tip");
  }
  TextEditState edit{};
  const char *input = "hello there, this is a message being typed";
  te_reset(&edit, input);
  Vector2 pointer{640, 660};
  for (auto _ : state) {
    hud_draw_chat(1, input, &edit);
    hud_draw_console(1);
    hud_draw_leaderboard();
    hud_draw_health();
    hud_draw_vehicle();
    hud_draw_hotbar(pointer);
    rlDrawRenderBatchActive();
  }
  te_free(&edit);
  g_engine.character = CharacterState{};
  bench_present_stop(dir);
}

BENCHMARK(BM_AllPanels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
