// gc_bench.cpp - Benchmarks of the garbage collector: allocation throughput, the longest incremental step, the atomic phase against weak-table size.
//
// A game runs at 60 frames a second, so a collector pause is a frame hitch. The step and atomic
// benchmarks report the longest single step they saw as counters (milliseconds); the goal is no
// step above 1 ms on heaps of tens of megabytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "lauxlib.h"
#include "lgc.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

lua_State *bench_state(int mode) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_gc(L, mode);
  return L;
}

void must_run(benchmark::State &state, lua_State *L, const std::string &code) {
  if (luaL_dostring(L, code.c_str()) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
}

// Builds a heap of about `mb` megabytes of small tables and strings reachable from a global,
// grouped in tables of a thousand objects (as a game's object tree would be): one table is
// traversed in one piece, so a single table of a million entries would make a step of its own
// size whatever the pacing.
void build_heap(benchmark::State &state, lua_State *L, int mb) {
  must_run(state, L,
           "heap = {} for g = 1, " + std::to_string(mb * 5 / 2) +
               " do local grp = {} heap[g] = grp for i = 1, 1000 do "
               "grp[i] = {id = i, name = 'obj' .. g .. '.' .. i, pos = {i, i + 1, i + 2}, tags = {}} end end");
}

// Allocation throughput: short-lived tables and strings with a little long-lived data, in the
// collector's normal pacing.
void BM_AllocationThroughput(benchmark::State &state) {
  lua_State *L = bench_state(static_cast<int>(state.range(0)));
  must_run(state, L, R"(
    keep = {}
    function churn(n)
      local sum = 0
      for i = 1, n do
        local t = {i, i * 2, name = "n" .. (i % 1000)}
        sum = sum + #t
        if i % 100 == 0 then keep[(i // 100) % 1000 + 1] = t end
      end
      return sum
    end
  )");
  const int n = 100000;
  for (auto _ : state) {
    lua_getglobal(L, "churn");
    lua_pushinteger(L, n);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * n);
  lua_close(L);
}
BENCHMARK(BM_AllocationThroughput)->Arg(LUA_GCINC)->Arg(LUA_GCGEN)->ArgName("mode")->Unit(benchmark::kMillisecond);

// The longest single incremental step while a program allocates on a heap of range(0) MB: each
// automatic step is timed through the step hook of lua_gc (one step per call, the work of one
// default step).
void BM_LongestIncrementalStep(benchmark::State &state) {
  lua_State *L = bench_state(LUA_GCINC);
  build_heap(state, L, static_cast<int>(state.range(0)));
  must_run(state, L, R"(
    function churn()
      local t = {}
      for i = 1, 50 do t[i] = {i} end
      local grp = heap[math.random(#heap)]
      grp[math.random(#grp)].tags = t
    end
  )");
  lua_gc(L, LUA_GCCOLLECT);
  double longest = 0, atomic = 0;
  int longestphase = -1;
  long steps = 0;
  for (auto _ : state) {
    // One whole cycle, a step at a time, with allocation between the steps.
    int done = 0;
    while (!done) {
      lua_getglobal(L, "churn");
      lua_call(L, 0, 0);
      int before = G(L)->gcstate;
      Clock::time_point t0 = Clock::now();
      done = lua_gc(L, LUA_GCSTEP, size_t{0});
      double ms = ms_since(t0);
      int after = G(L)->gcstate;
      steps++;
      if (ms > longest) {
        longest = ms;
        longestphase = before;
      }
      if (before <= GCSenteratomic && after >= GCSswpallgc && after <= GCSswpend) atomic = std::max(atomic, ms);
    }
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["atomic_step_ms"] = atomic;
  state.counters["longest_step_phase"] = longestphase;
  state.counters["steps_per_cycle"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["heap_mb"] = lua_gc(L, LUA_GCCOUNT) / 1024.0;
  lua_close(L);
}
BENCHMARK(BM_LongestIncrementalStep)->Arg(8)->Arg(32)->ArgName("mb")->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest single step and the heap size while a program makes and drops objects with a
// __gc metamethod on a heap of range(0) MB, the collector at its own pace: finalizers run in
// steps and must keep up with the allocation without making any step long.
void BM_FinalizerChurn(benchmark::State &state) {
  lua_State *L = bench_state(LUA_GCINC);
  build_heap(state, L, static_cast<int>(state.range(0)));
  must_run(state, L, R"(
    local mt = {__gc = function(o) o.done = true end}
    function churn() for i = 1, 50 do local t = setmetatable({}, mt) end end
  )");
  lua_gc(L, LUA_GCCOLLECT);
  double longest = 0;
  int peak = 0;
  const int rounds = 200000; // ten million objects
  for (auto _ : state) {
    for (int r = 0; r < rounds; r++) {
      lua_getglobal(L, "churn");
      GCObject *before = G(L)->tobefnz;
      int phase = G(L)->gcstate;
      Clock::time_point t0 = Clock::now();
      lua_call(L, 0, 0);
      double ms = ms_since(t0);
      // Only calls in which the collector ran count: the loop alone takes a few microseconds.
      if (phase != G(L)->gcstate || before != G(L)->tobefnz) longest = std::max(longest, ms);
      if (r % 64 == 0) peak = std::max(peak, lua_gc(L, LUA_GCCOUNT));
    }
  }
  state.counters["longest_call_ms"] = longest;
  state.counters["peak_heap_mb"] = peak / 1024.0;
  lua_close(L);
}
BENCHMARK(BM_FinalizerChurn)->Arg(8)->ArgName("mb")->Unit(benchmark::kMillisecond)->Iterations(1);

// The atomic phase against the size of a weak table (range(0) entries): weak tables are
// traversed again and cleared in the atomic phase, which runs without interruption.
void BM_AtomicPhaseWeakTable(benchmark::State &state) {
  lua_State *L = bench_state(LUA_GCINC);
  const std::string n = std::to_string(state.range(0));
  must_run(state, L, "objs = {} weak = setmetatable({}, {__mode = '" + std::string(state.range(1) ? "k" : "v") +
                         "'}) for i = 1, " + n +
                         " do local o = {i} if i % 2 == 0 then objs[#objs + 1] = o end "
                         "if " + std::to_string(state.range(1)) + " == 1 then weak[o] = i else weak[i] = o end end");
  lua_gc(L, LUA_GCCOLLECT);
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    luaC_runtilstate(L, GCSenteratomic, 0);
    state.ResumeTiming();
    Clock::time_point t0 = Clock::now();
    lua_gc(L, LUA_GCSTEP, size_t{0}); // from here a step runs the atomic phase and stops after it
    longest = std::max(longest, ms_since(t0));
    state.PauseTiming();
    luaC_runtilstate(L, GCSpause, 1);
    state.ResumeTiming();
  }
  state.counters["atomic_ms"] = longest;
  lua_close(L);
}
BENCHMARK(BM_AtomicPhaseWeakTable)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"entries", "weakkeys"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A full collection of a heap of range(0) MB (what collectgarbage() costs a game).
void BM_FullCollection(benchmark::State &state) {
  lua_State *L = bench_state(static_cast<int>(state.range(1)));
  build_heap(state, L, static_cast<int>(state.range(0)));
  for (auto _ : state) lua_gc(L, LUA_GCCOLLECT);
  lua_close(L);
}
BENCHMARK(BM_FullCollection)
    ->ArgsProduct({{8, 32}, {LUA_GCINC, LUA_GCGEN}})
    ->ArgNames({"mb", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
