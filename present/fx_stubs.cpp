// fx_stubs.cpp - Stand-ins for the sky and prompt modules the front end drives. Not built yet:
// each does nothing.
#include "fx_stubs.h"

void fxw_sky(Camera3D) {}
void fxw_clouds(Camera3D, float) {}

void hud_prompt_command(Instance *, const char *) {}
