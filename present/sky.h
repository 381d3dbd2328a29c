// sky.h - What lies behind the world: a skybox from a Sky's six images or the procedural dome
// coloured from the time of day, the stars, moon and sun, and a drifting layer of clouds high
// above the camera.
//
// Contents: the two frame entry points the front end calls inside 3D mode (fxw_sky before the
// world, fxw_clouds after the effects), the release of the cloud texture, the camera-facing
// billboard the stars, moon and sun are drawn as, and the test seams. Both entry points draw
// from the sky state g_sky that fxw_update wrote this frame and the Sky and Clouds instances of
// g_fx. Everything here runs on the game thread.
#pragma once

#include "raylib.h"

#include <cstdint>

// How far the skybox faces, the dome, and the stars, moon and sun stand from the camera; all
// inside the far plane of the world's 3D mode.
constexpr float SKY_BOX_HALF = 400;
constexpr float SKY_DOME_RADIUS = 450;
// The dome's bands of latitude and sectors of longitude (11.25 degrees each).
constexpr int SKY_BANDS = 16, SKY_SECTORS = 32;
// The stars made once per process; at most this many show.
constexpr int SKY_STARS = 1500;
// The cloud texture's side in pixels; it tiles.
constexpr int SKY_CLOUD_SIZE = 256;

// ---- Frame entry points ----

// Inside 3D mode before the world: the skybox when g_fx.sky has all six images (else the dome
// from g_sky), then, when g_sky says so, the stars, the moon and the sun around camera.position.
// Draws without depth test, depth writes or culling, and turns all three back on. Can't fail: a
// missing image falls back to the dome, a missing sun image to the drawn sun.
void fxw_sky(Camera3D camera);

// Inside 3D mode after the effects: advances the drift by dt seconds and draws the cloud layer of
// g_fx.clouds (nothing without one, when it is disabled, or with no cover or density), remaking
// the cloud texture when Cover or Density moved by more than 0.01 since it was made. Draws with
// the depth test but without depth writes or culling, and turns both back on. Can't fail.
void fxw_clouds(Camera3D camera, float dt);

// Unloads the cloud texture and forgets the cover and density it was made for, so the next
// clouds make it again. The stars stay. Called by the environment's shutdown.
void fxw_sky_release();

// ---- Shared drawing ----

// Adds one quad facing the camera (seen from position towards target, with the camera's up) to
// the open quads batch: half size `half` around centre, texture corners (0, 0) at the top left
// to (1, 1) at the bottom right, all in colour (packed red in the low byte). A zero-length axis
// is used as it is.
void fxw_billboard(Vector3 position, Vector3 target, Vector3 up, const float centre[3], float half, uint32_t colour);

// ---- Test seams ----

// The cloud image for a cover and density (each 0..1), 256 x 256 RGBA; the caller unloads it.
Image fxw_cloud_image(float cover, float density);

// The star directions (SKY_STARS unit vectors, all with y >= 0), made on first use.
const float (*fxw_star_dirs())[3];
