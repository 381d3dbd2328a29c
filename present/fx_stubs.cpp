// fx_stubs.cpp - Stand-ins for the effect, environment and prompt modules the front end
// drives. Not built yet: each does nothing, except the two duties that keep a frame correct
// without them (the environment update leaves the default lighting in g_wl, and the
// environment's shutdown releases the shared soft sprite).
#include "fx_stubs.h"

#include "frontend.h"
#include "render.h"

void fxe_update(Camera3D, float) {}
void fxe_draw(Camera3D) {}
void fxe_command(Instance *, const char *, double) {}
void fxe_shutdown() {}

// Without the environment's lighting, the frame is lit by the default light.
void fxw_update(Camera3D, float) { render_default_light(&g_wl); }
void fxw_sky(Camera3D) {}
void fxw_clouds(Camera3D, float) {}
int fxw_post_begin() { return 0; }
void fxw_post_end(Camera3D) {}
void fxw_shutdown() { fx_soft_release(); }

void hud_prompt_command(Instance *, const char *) {}
