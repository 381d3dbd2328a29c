// compile_bench.cpp - Benchmarks of the source compiler: a large mixed chunk, many small
// functions, and a long table constructor.
#include <benchmark/benchmark.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"

// About 6,000 lines of ordinary code: functions, loops, tables, strings, arithmetic.
static std::string mixed_chunk() {
  std::string s;
  for (int i = 0; i < 500; i++) {
    std::string n = std::to_string(i);
    s += "do local function f" + n + "(a, b, ...)\n";
    s += "  local t = {x = a, y = b, 'item" + n + "', " + n + ", " + n + ".5}\n";
    s += "  for i = 1, #t do\n";
    s += "    if t[i] == nil then continue end\n";
    s += "    t.x += i * 2 - b // 3\n";
    s += "  end\n";
    s += "  local s = 'name' .. a .. ':' .. tostring(b)\n";
    s += "  while a < b and not t.done do a = a + 1 end\n";
    s += "  return s, t.x, select('#', ...)\n";
    s += "end\n";
    s += "g" + n + " = f" + n + "(1, 2, 3) end\n";
    s += "\n";
  }
  return s;
}

static std::string constructor_chunk() {
  std::string s = "return {";
  for (int i = 0; i < 20000; i++) s += std::to_string(i) + ", ";
  return s + "}\n";
}

static void compile(benchmark::State &state, const std::string &src) {
  lua_State *L = luaL_newstate();
  for (auto _ : state) {
    if (luaL_loadbufferx(L, src.data(), src.size(), "=bench", "t") != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_settop(L, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  lua_close(L);
}

static void compile_mixed(benchmark::State &state) { compile(state, mixed_chunk()); }
static void compile_constructor(benchmark::State &state) { compile(state, constructor_chunk()); }

BENCHMARK(compile_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(compile_constructor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
