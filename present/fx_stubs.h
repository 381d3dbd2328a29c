// fx_stubs.h - What the effects front end calls of the sky, the clouds and the world prompts.
// These are not built yet: each is a stand-in that does nothing (fx_stubs.cpp) until its own
// module replaces it.
#pragma once

#include "raylib.h"

struct Instance;

// ---- Environment: sky and clouds (the lighting is envlight.h, post-processing post.h) ----
void fxw_sky(Camera3D camera);              // the sky behind the world
void fxw_clouds(Camera3D camera, float dt); // the cloud layer

// ---- World prompts ----
void hud_prompt_command(Instance *prompt, const char *text); // a script's hold of a prompt
