// studio_bench_game.h - What the studio's benchmarks share: an empty scratch game opened in edit
// mode behind a capture-only window, and all of it let go after the run.
#pragma once

#include <benchmark/benchmark.h>

#include "studio.h"
#include "view.h"

#include "gfx_test.h"
#include "raylib.h"
#include "startup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes the folder from dir (a mkdtemp template, changed in place) with an empty world, starts
// the engine in edit mode on it and opens a capture window of w x h. Answers false, with the
// benchmark skipped, when one of them fails.
inline bool bench_open_game(benchmark::State &state, char *dir, int w, int h, const char *title) {
  SetTraceLogLevel(LOG_WARNING);
  if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder"), false;
  std::ofstream(std::string(dir) + "/World.json") << R"({"format": "vek-world", "version": 1})";
  if (!engine_init_edit(dir, VEK_RUNTIME_DIR)) return state.SkipWithError("the engine did not start"), false;
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  InitWindow(w, h, title);
  return true;
}

// After the run: the studio's selection and undo, the window, the engine and the folder.
inline void bench_close_game(const char *dir) {
  sel_clear();
  expand_clear();
  free_stacks();
  CloseWindow();
  engine_shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
