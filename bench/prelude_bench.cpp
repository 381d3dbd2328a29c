// prelude_bench.cpp - Speed of the runtime prelude inside a started engine: connecting handlers,
// firing events from scripts and from the engine, threads waiting for a frame, reading a child by
// name (which asks the prelude's member first) against a table-field read, and moves into World.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <string>

#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

namespace {

int errors_seen = 0;
void count_error(const char *) { errors_seen++; }

char g_dir[] = "/tmp/vek_prelude_bench_XXXXXX";

// Starts the engine once on an empty game folder (but for one animation file) with the
// repository's runtime.
bool engine_ready() {
  static int ready = -1;
  if (ready < 0) {
    ready = 0;
    if (mkdtemp(g_dir)) {
      const std::string anims = std::string(g_dir) + "/animations";
      if (mkdir(anims.c_str(), 0755) == 0)
        if (FILE *f = fopen((anims + "/swing.json").c_str(), "w")) {
          fputs("{\"Length\": 1, \"Looped\": true, \"Keyframes\": [{\"Time\": 0, \"Pose\": {\"Right Arm\": [40, 0, 0]}},"
                " {\"Time\": 1, \"Pose\": {\"Right Arm\": [-40, 0, 0]}}]}",
                f);
          fclose(f);
        }
      ready = engine_init(g_dir, VEK_RUNTIME_DIR) ? 1 : 0;
    }
    g_err_hook = count_error;
  }
  return ready == 1;
}

// Runs source as a game script (the prelude's runScript, as the engine starts scripts).
void run_script(const std::string &source) {
  lua_State *L = engine_state();
  prelude_push_entry(L, PRE_RUN_SCRIPT);
  lua_pushlstring(L, source.data(), source.size());
  lua_pushstring(L, "=Bench");
  lua_pushnil(L);
  if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
    errors_seen++;
    lua_pop(L, 1);
  }
}

// One benchmark: the script runs once per iteration and does `items` operations.
void bench_script(benchmark::State &state, const char *source, int64_t items) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  errors_seen = 0;
  for (auto _ : state) run_script(source);
  if (errors_seen) state.SkipWithError("the script failed (see the console)");
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_table_field(benchmark::State &state) {
  bench_script(state, "local t = {Wheel = 1} local v for i = 1, 100000 do v = t.Wheel end", 100000);
}
void BM_child_by_name(benchmark::State &state) {
  bench_script(state,
               "local m = Instance.new('Model') Instance.new('Part', m).Name = 'Wheel' "
               "local v for i = 1, 100000 do v = m.Wheel end",
               100000);
}
void BM_connect_10k(benchmark::State &state) {
  bench_script(state,
               "local s = Instance.new('BindableEvent').Event local f = function() end "
               "for i = 1, 10000 do s:Connect(f) end",
               10000);
}
void BM_fire_100k(benchmark::State &state) {
  bench_script(state,
               "local ev = Instance.new('BindableEvent') local n = 0 "
               "ev.Event:Connect(function(x) n += 1 end) "
               "for i = 1, 100000 do ev:Fire(i) end",
               100000);
}
// Ten fires of one event with 10,000 handlers: 100,000 handler calls.
void BM_fire_10k_handlers(benchmark::State &state) {
  bench_script(state,
               "local ev = Instance.new('BindableEvent') local n = 0 local f = function() n += 1 end "
               "for i = 1, 10000 do ev.Event:Connect(f) end "
               "for i = 1, 10 do ev:Fire(i) end",
               100000);
}

// 100,000 writes to a watched part with a Changed handler: the engine's write, the prelude's
// changed report and one handler call each.
void BM_changed_100k(benchmark::State &state) {
  bench_script(state,
               "local p = Instance.new('Part') local n = 0 "
               "p.Changed:Connect(function(k) n += 1 end) "
               "for i = 1, 100000 do p.Transparency = 0.5 end",
               100000);
}

// 100,000 events fired by the engine (engine_fire: a protected call into the prelude's
// fireNamed) at an instance with one handler.
void BM_engine_fire_100k(benchmark::State &state) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  run_script("local ev = Instance.new('BindableEvent') ev.Name = 'BenchEvent' ev.Parent = world "
             "local n = 0 ev.Event:Connect(function(x) n += x end)");
  Instance *ev = inst_find_child(g_engine.workspace, "BenchEvent");
  if (!ev) {
    state.SkipWithError("no BenchEvent");
    return;
  }
  errors_seen = 0;
  for (auto _ : state)
    for (int i = 0; i < 100000; i++) engine_fire(ev, "Event", {pre_number(1.0)});
  if (errors_seen) state.SkipWithError("a handler failed");
  state.SetItemsProcessed(state.iterations() * 100000);
}

// 10,000 threads each waiting for the next frame, and the frame that wakes them all.
void BM_wait_10k(benchmark::State &state) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  errors_seen = 0;
  for (auto _ : state) {
    run_script("for i = 1, 10000 do task.spawn(function() wait() end) end");
    engine_step(1.0 / 60);
  }
  if (errors_seen) state.SkipWithError("the script failed");
  state.SetItemsProcessed(state.iterations() * 10000);
}

// Moves into World and out again. Each arrival asks what starts once it is in World (explosions,
// state machines) of the whole moved subtree: a folder of 100 values stands for a model arriving,
// a lone value for the common single move, where the question is only the call.
void BM_reparent_folder_1k(benchmark::State &state) {
  bench_script(state,
               "local f = Instance.new('Folder') for i = 1, 100 do Instance.new('NumberValue', f) end "
               "for i = 1, 1000 do f.Parent = world f.Parent = nil end",
               1000);
}
void BM_reparent_lone_100k(benchmark::State &state) {
  bench_script(state,
               "local v = Instance.new('NumberValue') "
               "for i = 1, 50000 do v.Parent = world v.Parent = nil end",
               100000);
}

// A frame of 100 non-player characters walking in circles, first alone, then each with a state
// machine of 5 states and 10 transitions (two a state, on motion, a parameter and finished) whose
// states play an animation: the difference is what the machines add to a frame.
void frames(benchmark::State &state, bool machines) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  errors_seen = 0;
  static bool made = false, machined = false;
  if (!made) {
    made = true;
    run_script(R"(
      local floor = Instance.new("Part")
      floor.Anchored = true
      floor.Size = Vector3.new(400, 2, 400)
      floor.Position = Vector3.new(0, -1, 0)
      floor.Parent = world
      for i = 1, 100 do
        local model = Instance.new("Model")
        model.Name = "Walker" .. i
        local root = Instance.new("Part")
        root.Name = "HumanoidRootPart"
        root.Size = Vector3.new(2, 2, 1)
        root.Position = Vector3.new((i % 10) * 30 - 150, 3, (i // 10) * 30 - 150)
        root.Parent = model
        local hum = Instance.new("Humanoid")
        hum.Parent = model
        model.Parent = world
        hum:Move(Vector3.new(math.cos(i), 0, math.sin(i)))
      end)");
  }
  if (machines && !machined) {
    machined = true;
    run_script(R"(
      local conditions = {"moving", "stopped and on ground", "in air", "finished", "p or fast",
        "not moving", "falling or jumping", "dead", "moving and not p", "on ground"}
      for i = 1, 100 do
        local model = world["Walker" .. i]
        local m = Instance.new("AnimationStateMachine")
        for s = 1, 5 do
          local st = Instance.new("AnimationState")
          st.Name = "S" .. s
          st.AnimationId = "animations/swing.json"
          st.Parent = m
          for t = 1, 2 do
            local tr = Instance.new("AnimationTransition")
            tr.To = "S" .. ((s + t - 1) % 5 + 1)
            tr.Condition = conditions[(s * 2 + t) % 10 + 1]
            tr.Parent = st
          end
        end
        m.StartState = "S1"
        m.Parent = model
      end)");
  }
  for (auto _ : state) engine_step(1.0 / 60);
  if (errors_seen) state.SkipWithError("the script failed (see the console)");
}
void BM_frame_100_walkers(benchmark::State &state) { frames(state, false); }
void BM_frame_100_walkers_with_machines(benchmark::State &state) { frames(state, true); }

} // namespace

BENCHMARK(BM_table_field)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_child_by_name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_connect_10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fire_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fire_10k_handlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_changed_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_fire_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wait_10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reparent_folder_1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reparent_lone_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_100_walkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_100_walkers_with_machines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
