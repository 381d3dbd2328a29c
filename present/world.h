// world.h - The world pass: terrain, opaque parts, transparent parts from far to near and water,
// in one fixed order each frame; the 3D camera set-up and the clear colour of the 3D view.
//
// Contents:
//   draw_world                   the pass itself, seen from the camera position
//   begin_3d_aspect, begin_3d    the 3D camera (near plane 0.1, far plane 2500) for a viewport
//   render_background            the clear colour of the 3D view
//   TransparentEntry, by_dist    the transparent list and its far-to-near order
//   world_shutdown               frees the kept lists and terrain caches
//
// A frame calls, after the environment update and the shadow pass: render_background for the
// clear colour, begin_3d_aspect (or begin_3d), the sky, draw_world, then the effects and
// overlays, and closes 3D mode with EndMode3D. Everything here runs on the render thread.
#pragma once

#include "raylib.h"

struct Instance;

// The 3D camera's clipping planes, in studs.
constexpr float WORLD_NEAR = 0.1f;
constexpr float WORLD_FAR = 2500.0f;

// One part waiting for the transparent pass, with its squared distance from the camera.
struct TransparentEntry {
  Instance *part;
  float dist;
};

// Draws the world seen from camPos inside the 3D mode the caller began: the lit shader bound
// for the pass, terrain (unless the game is 2D), every part under World in tree order (opaque
// ones now, transparent ones after, farthest first), then water (unless 2D). hide_local = 1
// leaves the local character's parts out; the studio passes 0. Leaves realNow, litOn and
// flat2d at 0 and the shader unbound. A transparent part whose distance is not a finite
// number is not drawn. When the transparent list or the terrain caches cannot grow, that part
// or the terrain is left out of this frame and a warning is logged once. No result.
void draw_world(Vector3 camPos, int hide_local);

// Opens 3D mode for `camera` with width / height = aspect: flushes the batch, pushes a
// projection (orthographic when camera.projection is CAMERA_ORTHOGRAPHIC, fovy then being the
// view's height in studs; otherwise perspective with fovy the vertical angle in degrees) with
// planes WORLD_NEAR and WORLD_FAR, loads the camera's look-at view and turns the depth test
// on. The caller closes it with EndMode3D. Can't fail.
void begin_3d_aspect(Camera3D camera, float aspect);

// begin_3d_aspect with the screen's width / height; a screen of height 0 or less takes its
// width in pixels as the aspect.
void begin_3d(Camera3D camera);

// The clear colour of the 3D view: in a 2D game World's BackgroundColor (each channel x 255,
// truncated) with alpha 255; otherwise, or without that property, (152, 196, 236, 255).
Color render_background();

// qsort order of two TransparentEntry: farthest first (-1 when a is farther, 1 when b is, 0 when
// equal). Total on every float: a distance that is not a number counts as farther than any
// other, and two such are equal. Can't fail.
int by_dist(const void *a, const void *b);

// Frees the transparent list and the terrain caches; the next pass grows them afresh.
void world_shutdown();

// ---- Test seams ----

// From the nth growth of the transparent list or the terrain caches on (1 = the next one),
// every growth fails as if memory had run out; 0 turns it off.
void world_test_fail_growth(int nth);
