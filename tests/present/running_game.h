// running_game.h - A running engine on a scratch game for the presentation's tests: a
// capture-only (or headless OpenGL) window and the front end started, its audio side on SDL's
// disk output.
#pragma once

#include "frontend.h"
#include "gfx_test.h"
#include "lua.h"
#include "raylib.h"
#include "scratchgame.h"
#include "smoke_scene.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Makes a scratch game named after prefix, starts the engine on it (its L into *L), opens a
// capture-only window titled title (or, with GFX_BACKEND_HEADLESS, a width x height one on
// headless OpenGL, Mesa's driver kept loaded) and starts the front end, whose audio output goes
// to SDL's disk driver writing /dev/null: never a sound card. A failure is a fatal test failure.
inline void running_game_start(ScratchGame &g, lua_State **L, const char *prefix, const char *title,
                               GfxBackend backend = GFX_BACKEND_CAPTURE, int width = 320, int height = 240) {
  g.make(prefix);
  testing::internal::CaptureStdout();
  int ok = engine_init(g.game.c_str(), VEK_RUNTIME_DIR);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1);
  *L = engine_state();
  gfx_set_backend(backend);
  InitWindow(width, height, title);
  if (backend == GFX_BACKEND_HEADLESS) {
    ASSERT_TRUE(gfx_has_gl()) << "no headless OpenGL";
    smoke_keep_driver_loaded();
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  frontend_init();
}

// Shuts the front end, the window and the engine down and removes the scratch game.
inline void running_game_stop(ScratchGame &g) {
  frontend_shutdown();
  CloseWindow();
  engine_shutdown();
  g.remove();
}
