// fx_stubs.cpp - Stand-ins for the sky, post-processing and prompt modules the front end
// drives. Not built yet: each does nothing, except the one duty that keeps a frame correct
// without them (the environment's shutdown releases the shared soft sprite).
#include "fx_stubs.h"

#include "frontend.h"

void fxw_sky(Camera3D) {}
void fxw_clouds(Camera3D, float) {}
int fxw_post_begin() { return 0; }
void fxw_post_end(Camera3D) {}
void fxw_shutdown() { fx_soft_release(); }

void hud_prompt_command(Instance *, const char *) {}
