// smoke_scene.h - The graphics layer's smoke scene: shapes, text, a textured lit cube and a
// skinned animated model from a GLB drawn into a render texture and onto the screen, and the test
// fixture that opens a window on headless OpenGL. Shared by the tests and the gfx_smoke program.
#ifndef GFX_SMOKE_SCENE_H
#define GFX_SMOKE_SCENE_H

#include "raylib.h"

#include <gtest/gtest.h>
#include <string>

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

// The animation frame the smoke scene poses its model in: 44 of "bend" (t = 44 x 0.017 =
// 0.748 s), tip turned 67.3 degrees.
constexpr int kSmokeFigureFrame = 44;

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

// A test on headless OpenGL (EGL without a surface, Mesa's software renderer): each case opens a
// window of the size given to the constructor and closes it afterwards. The case fails at once
// when there is no OpenGL; a fixture that adds to SetUp returns when HasFatalFailure() after
// calling this one, as an assertion in its own SetUp would.
class SmokeHeadless : public ::testing::Test {
protected:
    SmokeHeadless(int width, int height, const char *title) : width_(width), height_(height), title_(title) {}
    void SetUp() override;
    void TearDown() override;

private:
    int width_, height_;
    const char *title_;
};

// How a rendered picture differs from its reference: pixels whose worst colour channel differs by
// more than 24, the most such pixels allowed (1 in 200), and the mean difference per channel.
struct SmokeDiff {
    int off;
    int offLimit;
    double mean;
};

// The graphics tests' rule for a picture against its committed reference: software rendering of
// another Mesa build may differ at edges, so at most 1 pixel in 200 may differ by more than 24 in
// a channel and the mean difference per channel must stay at or below 1.5. Both images are
// compared as RGBA8 (converted copies; alpha is not compared). Returns false, with off = -1, when
// the sizes differ or an image is not valid.
bool smoke_images_match(const Image &shot, const Image &ref, SmokeDiff *diff);

// smoke_images_match against the golden picture in the file refPath. When they do not match,
// writes the picture to actualPath for a look at what differs; *why says how they differ (also for
// a missing reference or one of another size).
bool smoke_matches_reference(const Image &shot, const char *refPath, const char *actualPath, std::string *why);

#endif
