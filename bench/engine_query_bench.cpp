// engine_query_bench.cpp - Speed of the world queries scripts make (raycasts and box queries)
// over a world of 1,000 parts, called from a script the way the prelude calls them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "api.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "natives.h"
#include "prelude.h"
#include "script_face.h"
#include "state.h"

namespace {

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

// A 10 x 10 x 10 grid of 2-stud parts, 4 studs apart, nested ten to a model; then a loop.
const char *const world_head = R"(
  local n, world = ...
  local Instance, V = N.Instance, N.Vector3.new
  if not GRID then
    GRID = {}
    for x = 0, 9 do
      local m = Instance.new("Model")
      m.Parent = world
      GRID[#GRID + 1] = m
      for y = 0, 9 do for z = 0, 9 do
        local p = Instance.new("Part")
        p.Size = V(2, 2, 2)
        p.Position = V(x * 4, y * 4, z * 4)
        p.Parent = m
      end end
    end
  end
  local raycast, partsInBox = N.raycast, N.partsInBox
  local skip = {GRID[1], GRID[2], GRID[3]}
  local v
)";

struct Loop {
  const char *name;
  const char *body;
};

const Loop loops[] = {
    // Down through a column: the whole part list is tested, the nearest of ten hits wins.
    {"raycast_hit", "for i = 1, n do v = raycast(V(20, 100, 20), V(0, -200, 0)) end"},
    {"raycast_miss", "for i = 1, n do v = raycast(V(-50, 100, -50), V(0, -200, 0)) end"},
    {"raycast_filtered", "for i = 1, n do v = raycast(V(4, 100, 4), V(0, -200, 0), skip, 0) end"},
    // A 6-stud box around one part touches its neighbours: 27 parts answered.
    {"box_small", "for i = 1, n do v = partsInBox(V(20, 20, 20), V(6, 6, 6)) end"},
    {"box_radius", "for i = 1, n do v = partsInBox(V(20, 20, 20), V(12, 12, 12), nil, 0, 6) end"},
};

struct World {
  lua_State *L = nullptr;
  int fns[std::size(loops)];

  World() {
    L = luaL_newstate();
    luaL_openlibs(L);
    g_engine.L = L;
    engine_open_types(L);
    api_open(L);
    engine_set_natives(L, -1, NATIVE_ALL);
    lua_setglobal(L, "N");
    if (luaL_loadstring(L, bench_prelude) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) abort();
    engine_set_prelude(L, -1);
    lua_pop(L, 1);
    g_engine.game = inst_create(L, "DataModel", "Game");
    inst_pin(L, g_engine.game, 1);
    lua_pop(L, 1);
    g_engine.workspace = inst_create(L, "World", nullptr);
    set_parent_raw(L, g_engine.workspace, g_engine.game);
    lua_pop(L, 1);
    for (size_t i = 0; i < std::size(loops); i++) {
      std::string src = std::string(world_head) + loops[i].body;
      if (luaL_loadbufferx(L, src.data(), src.size(), loops[i].name, "t") != LUA_OK) abort();
      fns[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
  }
  ~World() {
    lua_close(L);
    g_engine.L = nullptr;
    g_engine.game = g_engine.workspace = nullptr;
    g_engine.ref.prelude = g_engine.ref.instmap = g_engine.ref.pinned = g_engine.ref.types = -2;
    api_reset();
  }
  bool run(size_t i, lua_Integer n) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fns[i]);
    lua_pushinteger(L, n);
    inst_push(L, g_engine.workspace);
    return lua_pcall(L, 2, 0, 0) == LUA_OK;
  }
};

void BM_query(benchmark::State &state, size_t loop) {
  World w;
  const lua_Integer n = 200;
  if (!w.run(loop, 1)) { // builds the grid outside the timing
    state.SkipWithError(lua_tostring(w.L, -1));
    return;
  }
  for (auto _ : state) {
    if (!w.run(loop, n)) {
      state.SkipWithError(lua_tostring(w.L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK_CAPTURE(BM_query, raycast_hit, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_query, raycast_miss, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_query, raycast_filtered, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_query, box_small, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_query, box_radius, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
