// compile_bench.cpp - Benchmarks of the source compiler: a large mixed chunk, many small
// functions, a long table constructor and a long if/elseif chain.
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

// 40,000 branches: the exits of every branch share one jump list, which must grow in constant
// time per branch for the compile time to stay linear.
static std::string elseif_chunk() {
  std::string s = "local x = ... local r\nif x == 0 then r = 0\n";
  for (int i = 1; i < 40000; i++) s += "elseif x == " + std::to_string(i) + " then r = " + std::to_string(i) + "\n";
  return s + "else r = -1 end\nreturn r\n";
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
static void compile_elseif(benchmark::State &state) { compile(state, elseif_chunk()); }

BENCHMARK(compile_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(compile_constructor)->Unit(benchmark::kMillisecond);
BENCHMARK(compile_elseif)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
