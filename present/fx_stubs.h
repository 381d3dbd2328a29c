// fx_stubs.h - What the effects front end calls of the particles, the environment (sky, clouds,
// post-processing) and the world prompts. These are not built yet: each is a
// stand-in that does nothing (fx_stubs.cpp) until its own module replaces it.
#pragma once

#include "raylib.h"

struct Instance;

// ---- Visual effects ----
void fxe_update(Camera3D camera, float dt);                      // advances every effect by dt
void fxe_draw(Camera3D camera);                                  // draws every effect
void fxe_command(Instance *inst, const char *text, double value); // one effect command
void fxe_shutdown();                                             // frees every effect record

// ---- Environment: sky, clouds, post-processing (the lighting is envlight.h) ----
void fxw_sky(Camera3D camera);              // the sky behind the world
void fxw_clouds(Camera3D camera, float dt); // the cloud layer
int fxw_post_begin();                       // 1 when the post target is open for drawing
void fxw_post_end(Camera3D camera);         // closes the target and draws it processed
void fxw_shutdown();                        // releases the target, shaders and textures

// ---- World prompts ----
void hud_prompt_command(Instance *prompt, const char *text); // a script's hold of a prompt
