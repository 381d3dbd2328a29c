// gfx_internal.h - State shared between the files of the graphics layer (not for callers).
#ifndef GFX_INTERNAL_H
#define GFX_INTERNAL_H

#include "raylib.h"
#include "gfx_test.h"

// Set up by rlglInit: true when OpenGL calls may be made (window or headless backend).
extern bool gfx_gl;

// The framebuffer that stands for the screen: 0 for a window, the off-screen framebuffer of
// the headless backend.
unsigned int gfx_screen_framebuffer(void);
void gfx_set_screen_framebuffer(unsigned int id);

// Size of the framebuffer being drawn into (the screen's render size, or the render texture's
// in texture mode); 2D scissor rectangles are flipped against its height.
int gfx_current_fbo_height(void);

// Records a draw call / uniform in the capture when recording; rlgl calls these.
bool gfx_capture_on(void);
bool gfx_capture_keeps_vertices(void);
void gfx_capture_add_draw(GfxDrawCall &&call);
void gfx_capture_add_uniform(GfxUniformSet &&set);
void gfx_capture_count_flush(void);
void gfx_record_mesh_draw(int vertexCount, unsigned int textureId, unsigned int shaderId, Matrix mvp);
void gfx_capture_count_clear(void);
// Capture-backend registry of textures: added when created, dropped when unloaded.
void gfx_capture_texture_created(unsigned int id);
void gfx_capture_texture_deleted(unsigned int id);

// Default font lifetime, tied to the window.
void gfx_font_default_load(void);
void gfx_font_default_unload(void);

// Shapes texture reset at window start.
void gfx_shapes_reset(void);

#endif
