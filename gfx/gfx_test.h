/* gfx_test.h - Vek's own additions to the graphics layer for tests and tools: choosing a
 * headless or capture-only output, recording what the render batch draws, a settable clock and
 * a queue of scripted input; the two facts the presentation shares with the layer, the
 * animation frame step and the frame count; and withdrawing a close request, which the studio
 * needs when closing would lose work. Nothing here is part of the raylib interface. */
#ifndef GFX_TEST_H
#define GFX_TEST_H

#include "raylib.h"

#include <vector>

/* Where InitWindow puts its output, chosen before InitWindow. Without a call to
 * gfx_set_backend the environment variable VEK_GFX ("window", "headless", "capture") chooses,
 * and without that a window is opened. */
enum GfxBackend {
    GFX_BACKEND_WINDOW = 0,  /* a GLFW window with an OpenGL 3.3 core context */
    GFX_BACKEND_HEADLESS,    /* EGL without a surface (Mesa's software renderer); the screen is an
                                off-screen framebuffer of the window's size */
    GFX_BACKEND_CAPTURE      /* no OpenGL at all: objects get ids, draws are only recorded */
};

void gfx_set_backend(GfxBackend backend);
GfxBackend gfx_backend(void);
/* True when InitWindow reached an OpenGL context (window or headless). */
bool gfx_has_gl(void);

/* One draw call as the render batch issued it, with the state it was drawn under. */
struct GfxDrawCall {
    int mode;                /* RL_LINES, RL_TRIANGLES or RL_QUADS */
    int vertexCount;
    unsigned int textureId;
    unsigned int shaderId;
    unsigned int framebuffer; /* 0 = the screen */
    int blendMode;           /* -1 when colour blending is disabled */
    bool depthTest;
    bool depthMask;
    bool cullFace;
    bool scissor;
    int scissorRect[4];      /* x, y, width, height in framebuffer pixels */
    Matrix mvp;
    /* Vertex data of the call: positions after the batch transform, texcoords and colours. */
    std::vector<Vector3> positions;
    std::vector<Vector2> texcoords;
    std::vector<Color> colors;
};

/* One uniform set through rlSetUniform/rlSetUniformMatrix/rlSetUniformSampler. */
struct GfxUniformSet {
    unsigned int shaderId;
    int location;
    int type;                /* RL_SHADER_UNIFORM_*, or -1 for a matrix, -2 for a sampler */
    int count;
    std::vector<float> values; /* ints are stored as floats */
};

struct GfxCapture {
    std::vector<GfxDrawCall> draws;
    std::vector<GfxUniformSet> uniforms;
    int batchFlushes;        /* rlDrawRenderBatch calls that drew at least one vertex */
    int clears;
};

/* Starts recording (clearing what was recorded); recording runs on every backend. */
void gfx_capture_begin(bool keepVertices);
/* Stops recording; the record stays readable through gfx_capture(). */
void gfx_capture_end(void);
const GfxCapture &gfx_capture(void);
/* Whether a texture id is live in the capture backend's registry (capture backend only). */
bool gfx_capture_texture_alive(unsigned int id);
int gfx_capture_live_textures(void);

/* Seconds between two frame poses of an animation clip. The layer samples glTF clips at this
 * step and the presentation's skinning steps through them at the same one, so a clip of N
 * frames lasts N x 0.017 seconds everywhere. */
constexpr double GFX_ANIM_FRAME_TIME = 0.017;

/* Frames finished so far (EndDrawing calls since the process started). Can't fail. */
unsigned long long gfx_frame_count(void);

/* The mouse cursor last set with SetMouseCursor (MOUSE_CURSOR_DEFAULT at start), on every
 * backend. */
int gfx_mouse_cursor(void);
/* True while DisableCursor holds the cursor (until EnableCursor, ShowCursor, HideCursor or
 * CloseWindow), on every backend. */
bool gfx_cursor_locked(void);

/* Withdraws a close request, so WindowShouldClose answers false again until the next one: for a
 * program that keeps its window open when closing would lose work. Nothing while the window is
 * not open. */
void gfx_cancel_close(void);

/* The window's title as InitWindow or SetWindowTitle last set it, on every backend. */
const char *gfx_window_title(void);

/* Clock: while set, GetTime returns the set time and frames do not wait. */
void gfx_clock_set(double seconds);
void gfx_clock_advance(double seconds);
void gfx_clock_release(void);

/* Scripted input: events take effect at the next frame boundary (EndDrawing's input poll),
 * in the order they were queued. */
void gfx_input_key(int key, bool down);
void gfx_input_char(int codepoint);
void gfx_input_mouse_move(float x, float y);
void gfx_input_mouse_button(int button, bool down);
void gfx_input_wheel(float dx, float dy);
void gfx_input_drop_files(const std::vector<const char *> &paths);
/* Runs the next input poll without drawing a frame: for tests of input alone. */
void gfx_input_poll(void);

/* Largest image (in pixels) that loading, generating and resizing accept; 64 Mi by default.
 * The fuzz target lowers it so that tiny compressed files cannot take seconds to decode. */
void gfx_set_image_pixel_limit(long long pixels);

/* Models from bytes (fileType ".glb", ".gltf" or ".obj"; animations from glTF only), read as
 * LoadModel and LoadModelAnimations read files but without a GPU: meshes are not uploaded, images
 * are decoded and dropped, and only embedded data is followed (an OBJ's material libraries are
 * not opened). Free with UnloadModel and UnloadModelAnimations. */
Model gfx_load_model_data(const char *fileType, const unsigned char *data, int size);
ModelAnimation *gfx_load_model_animations_data(const char *fileType, const unsigned char *data, int size, int *animCount);

/* Largest number of vertices (and indices) one model file may make, and of frame poses (frames
 * times bones) its animations may make; 16 Mi each by default, 0 restores a default. The fuzz
 * target lowers them so that a tiny file cannot ask for gigabytes. */
void gfx_set_model_limits(long long vertices, long long poses);

#endif /* GFX_TEST_H */
