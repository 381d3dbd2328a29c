// present_start.h - The presentation benchmarks' world: the engine on an empty temporary game with
// a capture-only window and the front end started (sound on the silent device), and instances made straight under a parent.
#pragma once

#include <benchmark/benchmark.h>

#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "raylib.h"
#include "startup.h"

#include <cstdlib>
#include <filesystem>

// Starts it all in `dir` (a mkdtemp pattern, filled in); the engine's Lua state, or null (and
// the benchmark marked skipped) when the engine did not start.
inline lua_State *bench_present_start(benchmark::State &state, char *dir, const char *title) {
  SetTraceLogLevel(LOG_WARNING);
  if (!mkdtemp(dir) || !engine_init(dir, VEK_RUNTIME_DIR)) {
    state.SkipWithError("the engine did not start");
    return nullptr;
  }
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(64, 64, title);
  setenv("SDL_AUDIODRIVER", "dummy", 1); // the front end's sound side runs, silently
  frontend_init();
  return engine_state();
}

// Stops what bench_present_start started and removes the folder.
inline void bench_present_stop(const char *dir) {
  frontend_shutdown();
  CloseWindow();
  engine_shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A new instance of class cls under parent, without events.
inline Instance *bench_make(lua_State *L, const char *cls, Instance *parent) {
  Instance *inst = inst_create(L, cls, nullptr);
  set_parent_raw(L, inst, parent);
  lua_pop(L, 1);
  return inst;
}
