// script_bench.cpp - Benchmarks of the script VM on small programs (bench/vm/*.vek).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#ifndef VEK_BENCH_DIR
#define VEK_BENCH_DIR "bench/vm"
#endif

// Compiles the script once, then runs it once per iteration in the same state.
static void run_script(benchmark::State &state, const char *name) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  std::string path = std::string(VEK_BENCH_DIR) + "/" + name + ".vek";
  if (luaL_loadfile(L, path.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}

BENCHMARK_CAPTURE(run_script, intloop, "intloop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_script, fib, "fib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_script, fields, "fields")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_script, methods, "methods")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_script, strings, "strings")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
