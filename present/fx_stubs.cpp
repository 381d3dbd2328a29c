// fx_stubs.cpp - Stand-ins for the post-processing and prompt modules the front end drives.
// Not built yet: each does nothing, except the duties that keep a frame correct without them
// (the environment's shutdown releases the shared soft sprite and the cloud texture).
#include "fx_stubs.h"

#include "frontend.h"
#include "sky.h"

int fxw_post_begin() { return 0; }
void fxw_post_end(Camera3D) {}
void fxw_shutdown() {
  fxw_sky_release();
  fx_soft_release();
}

void hud_prompt_command(Instance *, const char *) {}
