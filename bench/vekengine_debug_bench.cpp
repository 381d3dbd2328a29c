// vekengine_debug_bench.cpp - The debugger's pause through the studio link: writing a stop of
// 400 variables to paused.txt (40 frames of ten variables, every fourth a table of ten fields;
// goal 2 ms), keeping the last frame when the pause begins, and the CPU a paused program takes
// while it keeps a 1280 x 720 window alive under the "Paused" banner (goal: under 5 % of a core).
#include <benchmark/benchmark.h>

#include "debug_link.h"
#include "gfx_test.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "profiler.h"
#include "raylib.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A state table as debugger.vek fills it for a deep stop.
const char *const kStop = R"(
local frames = {}
for f = 1, 40 do
  local vars = {}
  for v = 1, 10 do
    local var = {scope = v > 8 and "upvalue" or "local", name = "variable_" .. v, type = "string",
                 value = '"a value of a moderate length, as game text is"'}
    if v % 4 == 0 then
      var.type, var.value, var.fields = "table", "table: 0x55d0c0ffee00", {}
      for k = 1, 10 do var.fields[2 * k - 1], var.fields[2 * k] = "key" .. k, "field value " .. k end
    end
    vars[v] = var
  end
  frames[f] = {script = "ServerScripts.Deep", line = 100 + f, func = "level" .. f, vars = vars}
end
return {script = "ServerScripts.Deep", line = 101, reason = "breakpoint", frames = frames}
)";

std::string make_dir() {
  char dir[] = "/tmp/vek_debug_bench_XXXXXX";
  if (!mkdtemp(dir)) return "";
  return dir;
}

void remove_dir(const std::string &dir) {
  for (const char *f : {"paused.txt", "paused.txt.tmp", "debug_cmd.txt"}) remove((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

void BM_WritePaused400(benchmark::State &state) {
  std::string dir = make_dir();
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  if (dir.empty() || luaL_dostring(L, kStop) != LUA_OK) {
    state.SkipWithError("setup failed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = debug_link_paused_text(L, -1);
    bytes = text.size();
    if (!debug_link_write_file(dir, "paused.txt", text)) state.SkipWithError("write failed");
  }
  state.counters["bytes"] = (double)bytes;
  lua_close(L);
  remove_dir(dir);
}
BENCHMARK(BM_WritePaused400)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double cpu_now() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

double wall_now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

double g_until;
int g_looks;
// The window's own idle until the time is up, then the studio's "continue".
int idle_then_continue() {
  g_looks++;
  if (wall_now() >= g_until) {
    FILE *f = fopen((g_debug.dir + "/debug_cmd.txt").c_str(), "w");
    if (f) {
      fprintf(f, "%ld continue\n", g_debug.last_cmd + 1);
      fclose(f);
    }
    return 1;
  }
  return debug_link_idle_window();
}

// One pause of four seconds per iteration, through the engine's hook as a stop reaches it, on
// the headless backend (Mesa's software renderer, as under Xvfb). CPU time over wall time is the
// share of a core the paused program takes, the last frame's copy included.
void BM_PausedCpu(benchmark::State &state) {
  gfx_set_backend(GFX_BACKEND_HEADLESS);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(1280, 720, "vekengine_debug_bench");
  if (!IsWindowReady()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  SetTargetFPS(60);
  std::string dir = make_dir();
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kStop);
  g_dbg_state_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  g_debug = AppDebug{};
  g_debug.dir = dir;
  g_debug.idle = idle_then_continue;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    // A frame on the screen to keep.
    BeginDrawing();
    ClearBackground(SKYBLUE);
    DrawRectangle(100, 100, 600, 300, DARKGREEN);
    EndDrawing();
    g_looks = 0;
    double c0 = cpu_now(), w0 = wall_now();
    g_until = w0 + 4.0;
    debug_link_hook(L, 101);
    cpu += cpu_now() - c0;
    wall += wall_now() - w0;
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["looks"] = g_looks;
  g_debug = AppDebug{};
  g_dbg_state_ref = -2;
  lua_close(L);
  CloseWindow();
  remove_dir(dir);
}
BENCHMARK(BM_PausedCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// Keeping the last frame: the screen read back and made a texture, once as a pause begins.
void BM_KeepLastFrame(benchmark::State &state) {
  gfx_set_backend(GFX_BACKEND_HEADLESS);
  InitWindow(1280, 720, "vekengine_debug_bench");
  if (!IsWindowReady()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  for (auto _ : state) {
    Image img = LoadImageFromScreen();
    Texture2D tex = LoadTextureFromImage(img);
    UnloadImage(img);
    UnloadTexture(tex);
  }
  CloseWindow();
}
BENCHMARK(BM_KeepLastFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
