// engine_bench.cpp - Speed of instance member access from scripts, against a plain table-field
// read in the same script state: fixed fields (Position), catalogued properties, children by
// name, and Instance.new followed by Destroy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "prelude.h"
#include "script_face.h"
#include "state.h"

namespace {

// A prelude with only what these loops reach: member reads that the engine does not answer
// ask it first (nil here), and destroyed instances may report their signals.
const char *const bench_prelude = R"(
  local P = {}
  function P.member(inst, key) return nil end
  function P.setMember() return false end
  function P.newSignal() return {} end
  function P.getSignal() return {} end
  function P.destroySignal() end
  function P.destroySignals() end
  function P.changed() end
  function P.reparented() end
  return P
)";

// The shared setup of every loop: a part, a GUI frame and a model with a named child, each a
// local of the loop's chunk, and a table with the same fields.
const char *const loop_head = R"(
  local n = ...
  local Instance, Vector3 = N.Instance, N.Vector3
  local p = Instance.new("Part")
  local fr = Instance.new("Frame")
  local m = Instance.new("Model")
  Instance.new("Part", m).Name = "Wheel"
  local t = {Position = Vector3.new(), Rotation = 0, Wheel = p}
  local v
)";

struct Loop {
  const char *name;
  const char *body;
};

const Loop loops[] = {
    {"table_field", "for i = 1, n do v = t.Position end"},
    {"fixed_field", "for i = 1, n do v = p.Position end"},
    {"property", "for i = 1, n do v = fr.Rotation end"},
    {"child_by_name", "for i = 1, n do v = m.Wheel end"},
    {"new_destroy", "for i = 1, n do Instance.new('Part'):Destroy() end"},
    // Not instance access: the cost of making one Vector3 from a script, the floor under any
    // read that answers a new Vector3.
    {"vector3_new", "for i = 1, n do v = Vector3.new(1, 2, 3) end"},
    // Not instance access either: a userdata whose __index is a native function answering a
    // number at once, the floor under any member read that goes through a metamethod.
    {"bare_index", "local b = BARE for i = 1, n do v = b.Position end"},
};

struct Engine {
  lua_State *L = nullptr;
  std::vector<int> fns; // registry references of the compiled loops

  Engine() {
    L = luaL_newstate();
    luaL_openlibs(L);
    g_engine.L = L;
    engine_open_types(L);
    lua_setglobal(L, "N");
    if (luaL_loadstring(L, bench_prelude) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) abort();
    engine_set_prelude(L, -1);
    lua_pop(L, 1);
    lua_newuserdatauv(L, 8, 0);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, [](lua_State *S) {
      lua_pushinteger(S, 1);
      return 1;
    });
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "BARE");
    for (const Loop &l : loops) {
      std::string src = std::string(loop_head) + l.body;
      if (luaL_loadbufferx(L, src.data(), src.size(), l.name, "t") != LUA_OK) abort();
      fns.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
  }
  ~Engine() {
    lua_close(L);
    g_engine.L = nullptr;
    g_engine.ref.prelude = g_engine.ref.instmap = g_engine.ref.pinned = g_engine.ref.types = -2;
  }
  // Runs loop i for n rounds; answers false with the message on the stack on failure.
  bool run(size_t i, lua_Integer n) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fns[i]);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) return false;
    return true;
  }
  // Median nanoseconds per round of loop i over nine runs of n rounds. The time is the
  // thread's CPU time: on a shared machine the wall clock also counts waiting for a core.
  double ns_per_round(size_t i, lua_Integer n) {
    std::vector<double> t;
    for (int k = 0; k < 9; k++) {
      double a = thread_ns();
      if (!run(i, n)) return -1;
      double b = thread_ns();
      t.push_back((b - a) / (double)n);
    }
    std::sort(t.begin(), t.end());
    return t[4];
  }
  static double thread_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
  }
};

void BM_member(benchmark::State &state, size_t loop) {
  Engine e;
  const lua_Integer n = 100000;
  for (auto _ : state) {
    if (!e.run(loop, n)) {
      state.SkipWithError(lua_tostring(e.L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  // What the heap holds after the last run, the collector left to its own pace.
  state.counters["heap_mb"] = lua_gc(e.L, LUA_GCCOUNT) / 1024.0;
}

// Each loop's time per round divided by the table-field read's, measured in one state.
void BM_ratios(benchmark::State &state) {
  Engine e;
  const lua_Integer n = 200000;
  for (auto _ : state) {
    double base = e.ns_per_round(0, n);
    state.counters["table_ns"] = base;
    for (size_t i = 1; i < std::size(loops); i++)
      state.counters[std::string(loops[i].name) + "_x"] = e.ns_per_round(i, n) / base;
  }
}

} // namespace

BENCHMARK_CAPTURE(BM_member, table_field, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, fixed_field, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, property, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, child_by_name, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, new_destroy, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, vector3_new, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_member, bare_index, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

// `engine_bench --rounds NAME N` runs loop NAME once for N rounds and exits: the form to run
// under an instruction counter (valgrind --tool=callgrind), where two round counts give the
// instructions of one round without the setup.
int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--rounds") == 0) {
    for (size_t i = 0; i < std::size(loops); i++) {
      if (strcmp(loops[i].name, argv[2]) != 0) continue;
      Engine e;
      if (e.run(i, std::atoll(argv[3]))) return 0;
      fprintf(stderr, "%s\n", lua_tostring(e.L, -1));
      return 1;
    }
    fprintf(stderr, "no loop named %s\n", argv[2]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
