// smoke_scene.h - The graphics layer's smoke scene: shapes, text, a textured lit cube and a
// skinned animated model from a GLB drawn into a render texture and onto the screen. Shared by
// the tests and the gfx_smoke program.
#ifndef GFX_SMOKE_SCENE_H
#define GFX_SMOKE_SCENE_H

#include "raylib.h"

constexpr int kSmokeWidth = 320;
constexpr int kSmokeHeight = 240;

struct SmokeScene {
    Texture2D checker;
    RenderTexture2D target;
    Shader lit;
    int lightDirLoc;
    Model figure;            // fixtures/skinned.glb, skinned on the GPU by the skin shader
    ModelAnimation *anims;
    int animCount;
    Shader skin;
};

// The animation frame the smoke scene poses its model in: 45 of "bend", tip turned 67.5 degrees.
constexpr int kSmokeFigureFrame = 45;

// Loads the scene's texture, render texture and lit shader (the window must be open).
SmokeScene smoke_load(void);
// Draws one frame of the scene between BeginDrawing and EndDrawing, which the caller calls.
void smoke_draw(const SmokeScene &scene);
void smoke_unload(const SmokeScene &scene);

// Keeps Mesa's driver loaded until the process exits (call after InitWindow on headless
// OpenGL). The driver is unloaded when the display closes and keeps a few allocations past that;
// once unloaded, the leak checker cannot name the driver's code in their stacks, so the
// suppressions in lsan.supp cannot match them.
void smoke_keep_driver_loaded(void);

// How a rendered image differs from its reference, by the graphics layer's tolerance rule for
// golden images: software rendering of another Mesa build may differ at edges, so an image
// matches when at most one pixel in 200 has a channel more than 24 away from the reference
// (`off`) and the mean difference per colour channel (`mean`) is at most 1.5. Images of
// different sizes differ everywhere. Both images may be in any pixel format (compared as
// converted copies; the caller's images are not changed).
struct SmokeDiff {
    int off;      // pixels with a channel more than 24 away
    int pixels;
    double mean;  // mean difference per colour channel
};
SmokeDiff smoke_compare(const Image &shot, const Image &ref);
inline bool smoke_matches(const SmokeDiff &d) { return d.off <= d.pixels / 200 && d.mean <= 1.5; }

#endif
