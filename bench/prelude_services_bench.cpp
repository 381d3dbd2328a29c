// prelude_services_bench.cpp - Speed of the runtime's services inside a started engine: the
// frame cost of 1,000 tweens playing at once, and remote messages encoded and decoded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "console.h"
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

// Starts the engine once on an empty game folder with the repository's runtime.
bool engine_ready() {
  static int ready = -1;
  if (ready < 0) {
    char dir[] = "/tmp/vek_services_bench_XXXXXX";
    ready = mkdtemp(dir) && engine_init(dir, VEK_RUNTIME_DIR) ? 1 : 0;
    g_err_hook = count_error;
  }
  return ready == 1;
}

// Runs a chunk with the prelude's table and the game root as its arguments.
bool run_chunk(const char *code) {
  lua_State *L = engine_state();
  if (luaL_loadstring(L, code) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  inst_push(L, g_engine.game);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Runs a studio command (a game script) that sets the scene up.
bool command(const char *text) {
  lua_State *L = engine_state();
  prelude_push_entry(L, PRE_COMMAND);
  lua_pushstring(L, text);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// One frame of the prelude (tweens, the scheduler, Stepped), as the engine calls it.
void prelude_frame(double now) {
  lua_State *L = engine_state();
  prelude_push_entry(L, PRE_STEP);
  lua_pushnumber(L, 1.0 / 60);
  lua_pushnumber(L, now);
  lua_pushnil(L);
  if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
    errors_seen++;
    lua_pop(L, 1);
  }
}

// The prelude's frame with `count` Position tweens of anchored parts and `count` number tweens
// playing (long enough never to end): the cost per frame of tweening. Items are tweens moved.
void bench_tween_frame(benchmark::State &state, int count) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  std::string setup = "local T = game:GetService('Tweens') local info = TweenInfo.new(1e6, Enum.EasingStyle.Sine)\n"
                      "local f = Instance.new('Folder') f.Name = 'Tweened' f.Parent = world\n"
                      "local all = {} shared.benchTweens = all\n"
                      "for i = 1, " +
                      std::to_string(count) +
                      " do\n"
                      "  local p = Instance.new('Part') p.Anchored = true p.Parent = f\n"
                      "  all[#all + 1] = T:Create(p, info, {Position = Vector3.new(i, 50, 0)})\n"
                      "  local v = Instance.new('NumberValue') all[#all + 1] = T:Create(v, info, {Value = i})\n"
                      "end\n"
                      "for _, t in ipairs(all) do t:Play() end";
  if (count > 0 && !command(setup.c_str())) {
    state.SkipWithError("the set-up failed");
    return;
  }
  errors_seen = 0;
  double now = 0;
  for (auto _ : state) prelude_frame(now += 1.0 / 60);
  if (errors_seen) state.SkipWithError("a frame failed");
  state.SetItemsProcessed(state.iterations() * 2 * count);
  // The benchmark library calls this more than once: the tweens stop and the parts go, so every
  // run (and the next benchmark) starts from a quiet prelude and a small world.
  if (count > 0) command("for _, t in ipairs(shared.benchTweens) do t:Cancel() end world.Tweened:Destroy()");
}
void BM_frame_no_tweens(benchmark::State &state) { bench_tween_frame(state, 0); }
void BM_frame_1000_tweens(benchmark::State &state) { bench_tween_frame(state, 1000); }

// A typical message: a small table, a Vector3, a Color3 and a part reference.
const char *message_setup =
    "local f = Instance.new('Folder', world) f.Name = 'Net' local ev = Instance.new('RemoteEvent', f) ev.Name = 'Ev'\n"
    "Instance.new('Part', f).Name = 'Target'";
const char *message_args =
    "w.Net.Ev, {name = 'coin', score = 1250, pos = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ok = true}, "
    "Vector3.new(1.5, 2.5, -3), Color3.new(1, 0.5, 0.25), w.Net.Target";

// The values come from the game side (the engine's own state has no game globals).
void bench_remote(benchmark::State &state, bool decode) {
  if (!engine_ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  static bool made = false;
  if (!made) {
    made = command(message_setup) &&
           command((std::string("local w = world local b = Instance.new('BindableFunction', w.Net) b.Name = 'Args' "
                                "b.OnInvoke = function() return ") +
                    message_args + " end")
                       .c_str());
  }
  if (!made) {
    state.SkipWithError("the set-up failed");
    return;
  }
  const char *encode_loop = "local P, game = ... local w = game:GetService('World').Net\n"
                            "local enc = P.remoteEncodeEvent local a = table.pack(w.Args:Invoke())\n"
                            "for i = 1, 10000 do enc(table.unpack(a, 1, a.n)) end";
  const char *decode_loop = "local P, game = ... local w = game:GetService('World').Net\n"
                            "local s = P.remoteEncodeEvent(w.Args:Invoke()) local dec = P.remoteDecode\n"
                            "for i = 1, 10000 do assert(dec(s, 1)) end";
  for (auto _ : state)
    if (!run_chunk(decode ? decode_loop : encode_loop)) {
      state.SkipWithError("the loop failed");
      return;
    }
  state.SetItemsProcessed(state.iterations() * 10000);
}
void BM_remote_encode_10k(benchmark::State &state) { bench_remote(state, false); }
void BM_remote_decode_10k(benchmark::State &state) { bench_remote(state, true); }

} // namespace

BENCHMARK(BM_frame_no_tweens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_1000_tweens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_remote_encode_10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_remote_decode_10k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
