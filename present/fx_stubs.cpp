// fx_stubs.cpp - Stand-ins for the environment, sound and prompt modules the front end
// drives. Not built yet: each does nothing, except the one duty that keeps a frame correct
// without them (the environment's shutdown releases the shared soft sprite).
#include "fx_stubs.h"

#include "frontend.h"

void fxw_sky(Camera3D) {}
void fxw_clouds(Camera3D, float) {}
int fxw_post_begin() { return 0; }
void fxw_post_end(Camera3D) {}
void fxw_shutdown() { fx_soft_release(); }

int fxs_init() { return 0; }
void fxs_update(Camera3D) {}
void fxs_command(Instance *, const char *) {}
void fxs_shutdown() {}

void hud_prompt_command(Instance *, const char *) {}
