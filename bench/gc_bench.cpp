// gc_bench.cpp - Benchmarks of the garbage collector: allocation throughput, the longest incremental step, the atomic phase against weak-table size.
//
// A game runs at 60 frames a second, so a collector pause is a frame hitch. The step and atomic
// benchmarks report the longest single step they saw as counters (milliseconds); the goal is no
// step above 1 ms on heaps of tens of megabytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <string>
#include <vector>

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

// The calling thread's processor time in milliseconds: unlike the wall clock, it does not count
// the time the thread waits for a core on a busy machine.
double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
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

// Pauses over many cycles: every collector step of `cycles` whole cycles is timed, with the
// program's work between the steps, and the longest and the 99th-percentile step are reported,
// both over all steps and over the steps that ran the atomic phase. The program's work writes
// into old and new objects alike, so barriers fire as they do in a game.
struct PauseStats {
  std::vector<double> steps, stepscpu;
  std::vector<double> quiet; // processor time of the steps during which the thread kept its core
  std::vector<double> atomics, atomicscpu;
  int longestphase = -1;
  double longest = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void run_cycles(benchmark::State &state, lua_State *L, int cycles, PauseStats &st) {
  for (int c = 0; c < cycles; c++) {
    int done = 0;
    while (!done) {
      lua_getglobal(L, "churn");
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
      }
      int before = G(L)->gcstate;
      rusage r0, r1;
      getrusage(RUSAGE_THREAD, &r0);
      double c0 = thread_cpu_ms();
      Clock::time_point t0 = Clock::now();
      done = lua_gc(L, LUA_GCSTEP, size_t{0});
      double ms = ms_since(t0);
      double cpu = thread_cpu_ms() - c0;
      getrusage(RUSAGE_THREAD, &r1);
      if (r1.ru_nivcsw == r0.ru_nivcsw && r1.ru_nvcsw == r0.ru_nvcsw) st.quiet.push_back(cpu);
      int after = G(L)->gcstate;
      st.steps.push_back(ms);
      st.stepscpu.push_back(cpu);
      if (cpu > st.longest) {
        st.longest = cpu;
        st.longestphase = before;
      }
      if (before <= GCSenteratomic && after >= GCSswpallgc && after <= GCSswpend) {
        st.atomics.push_back(ms);
        st.atomicscpu.push_back(cpu);
      }
    }
  }
}

void report_pauses(benchmark::State &state, lua_State *L, const PauseStats &st, int cycles) {
  // Wall-clock figures, then processor-time ones (cpu_*), which a busy machine disturbs less.
  state.counters["step_max_ms"] = percentile(st.steps, 1.0);
  state.counters["step_p99_ms"] = percentile(st.steps, 0.99);
  state.counters["atomic_max_ms"] = percentile(st.atomics, 1.0);
  state.counters["atomic_p99_ms"] = percentile(st.atomics, 0.99);
  state.counters["cpu_step_max_ms"] = st.longest;
  state.counters["cpu_step_p99_ms"] = percentile(st.stepscpu, 0.99);
  state.counters["cpu_atomic_max_ms"] = percentile(st.atomicscpu, 1.0);
  state.counters["cpu_atomic_p99_ms"] = percentile(st.atomicscpu, 0.99);
  // The longest step the thread ran without being switched out: the closest this machine gets
  // to the step's own length when other programs keep its cores busy.
  state.counters["quiet_step_max_ms"] = percentile(st.quiet, 1.0);
  state.counters["quiet_share"] = static_cast<double>(st.quiet.size()) / static_cast<double>(st.steps.size());
  state.counters["longest_step_phase"] = st.longestphase;
  state.counters["steps_per_cycle"] = static_cast<double>(st.steps.size()) / cycles;
  state.counters["heap_mb"] = lua_gc(L, LUA_GCCOUNT) / 1024.0;
}

// A heap of about 32 MB (32 to 40 over a cycle) of mixed objects: groups of small records with strings, one table
// with a large array part, one with a large hash part, closures with upvalues, long strings.
void BM_StepPausesMixedHeap(benchmark::State &state) {
  lua_State *L = bench_state(LUA_GCINC);
  must_run(state, L, R"(
    heap = {}
    for g = 1, 20 do
      local grp = {}
      heap[g] = grp
      for i = 1, 1000 do grp[i] = {id = i, name = 'obj' .. g .. '.' .. i, pos = {i, i + 1, i + 2}} end
    end
    bigarray = {}
    for i = 1, 500000 do bigarray[i] = i * 0.5 end
    bigrefs = {}
    for i = 1, 100000 do bigrefs[i] = {i} end
    bigmap = {}
    for i = 1, 50000 do bigmap['k' .. i] = {i} end
    funcs = {}
    for i = 1, 20000 do local u = {i} funcs[i] = function() return u end end
    texts = {}
    for i = 1, 200 do texts[i] = string.rep('x' .. i, 2000) end
    local n = 0
    function churn()
      n = n + 1
      local t = {}
      for i = 1, 20 do t[i] = {i} end
      local grp = heap[math.random(#heap)]
      grp[math.random(#grp)].tags = t
      bigrefs[math.random(#bigrefs)] = {n}
      bigmap['k' .. math.random(50000)] = t
      bigarray[math.random(#bigarray)] = n
    end
  )");
  lua_gc(L, LUA_GCCOLLECT);
  const int cycles = 10;
  PauseStats st;
  for (auto _ : state) run_cycles(state, L, cycles, st);
  report_pauses(state, L, st, cycles * static_cast<int>(state.iterations()));
  lua_close(L);
}
BENCHMARK(BM_StepPausesMixedHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

// A weak table of 10^6 entries (range(0): 1 weak keys, 2 weak values, 3 both), half of whose
// keys or values are kept alive elsewhere, while the program adds entries with new objects
// (most of them dying) and drops others between the steps.
void BM_StepPausesWeakTable(benchmark::State &state) {
  lua_State *L = bench_state(LUA_GCINC);
  const char *modes[] = {"", "k", "v", "kv"};
  std::string mode = modes[state.range(0)];
  must_run(state, L, "mode = '" + mode + "'\n" + R"(
    objs = {}
    weak = setmetatable({}, {__mode = mode})
    local function put(i, o)
      if mode == 'v' then weak[i] = o else weak[o] = i end
    end
    for i = 1, 1000000 do
      local o = {i}
      if i % 2 == 0 then objs[#objs + 1] = o end
      put(i, o)
    end
    local n = 1000000
    function churn()
      for j = 1, 10 do
        n = n + 1
        local o = {n}
        if n % 8 == 0 then objs[math.random(#objs)] = o end
        put(n, o)
      end
    end
  )");
  lua_gc(L, LUA_GCCOLLECT);
  const int cycles = 10;
  PauseStats st;
  for (auto _ : state) run_cycles(state, L, cycles, st);
  report_pauses(state, L, st, cycles * static_cast<int>(state.iterations()));
  lua_close(L);
}
BENCHMARK(BM_StepPausesWeakTable)->Arg(1)->Arg(2)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
