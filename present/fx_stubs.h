// fx_stubs.h - What the effects front end calls of the environment's post-processing and
// the world prompts. These are not built yet: each is a stand-in that does nothing
// (fx_stubs.cpp) until its own module replaces it.
#pragma once

#include "raylib.h"

struct Instance;

// ---- Environment: post-processing (the lighting is envlight.h, the sky and clouds sky.h) ----
int fxw_post_begin();                       // 1 when the post target is open for drawing
void fxw_post_end(Camera3D camera);         // closes the target and draws it processed
void fxw_shutdown();                        // releases the target, shaders and textures

// ---- World prompts ----
void hud_prompt_command(Instance *prompt, const char *text); // a script's hold of a prompt
