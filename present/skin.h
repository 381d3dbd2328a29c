// skin.h - Skinned-model animation: MeshParts whose mesh is a skinned glTF model are posed on the
// CPU each time they are drawn (skin.cpp).
//
// Contents: the skinned test, posing one part for this draw, clip names and clip lengths for
// the studio and for scripts, and the engine hook. Without script involvement a part plays the
// clips that the movement of its character model chooses (idle, walk, run, jump, fall, death),
// cross-fading over 0.2 s; a script track ("models/x.glb#Wave", or "#Wave" for the part's own
// mesh, with a time and a weight) is blended over the chosen clip. Clips come from the model
// cache (assets.h) and are sampled every GFX_ANIM_FRAME_TIME seconds, as the graphics layer
// reads them. Render thread only: the pose buffers are shared, so a part is skinned and then
// drawn before the next one is skinned.
#pragma once

#include "raylib.h"

struct Instance;

// 1 when model is not null, has at least one bone and a bind pose. Can't fail.
int skin_is_skinned(const Model *model);

// Poses model (the cached model of the part's MeshId, meshName) for the MeshPart part and
// writes the skinned positions and normals into the model's GPU buffers. The part renderer
// calls it for every skinned MeshPart right before drawing it, each time it is drawn; a second
// draw in one frame finds no time passed. Nothing for a model that is not skinned; a model
// without clips shows its rest pose. Never fails.
void skin_apply(Instance *part, const char *meshName, Model *model);

// The number of clips of the model meshName, and their names joined by ", " in buffer (at most
// size bytes with the terminating zero, cut where it runs out; empty when there are none).
int skin_clip_names(const char *meshName, char *buffer, int size);

// The length in seconds of the clip a reference names ("model#clip", "#clip" for the mesh of
// the first skinned MeshPart directly under model), 0 when it names none. Never fails.
double skin_length(Instance *model, const char *reference);

// Stores skin_length into the engine's hook, which the script function skinLength calls.
void skin_install();

// ---- Test seams ----

// Forgets every part's animation state and the bone map.
void skin_test_reset();
// The number of parts with an animation state.
int skin_test_state_count();
