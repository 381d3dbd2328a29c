// api_camera.h - The camera for scripts and the presentation: projection, rays through pixels and
// the view size (api_camera.cpp).
#pragma once

#include <cstdint>

struct lua_State;
struct Instance;

// ---- Shared with the presentation ----

extern int32_t g_viewW, g_viewH; // game view in pixels, set by the presentation (1280 x 720)
// Pixels left free at the top of the screen for ScreenGuis without IgnoreGuiInset; 0 at start,
// set by the engine program (the engine itself never changes it).
extern int32_t g_top_inset;

// Projects a world point through a camera (NULL: the current Camera). Writes the pixel and the
// depth along the look direction; answers 1 when the point is in front and inside the view.
// A point 0.01 studs or less in front gives x = y = -1000000 and 0.
int engine_world_to_screen(Instance *camera, const float point[3], float *x, float *y, float *depth);
// The ray through a pixel of the view: the camera position and a unit direction.
void engine_screen_ray(Instance *camera, float x, float y, float origin[3], float direction[3]);

// ---- Natives ----
int l_worldToScreen(lua_State *L); // worldToScreen(camera, point) -> x, y, depth, onScreen
int l_screenRay(lua_State *L);     // screenRay(camera, x, y) -> origin, unit direction
int l_viewport(lua_State *L);      // viewport() -> the view size as a Vector2
