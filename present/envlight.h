// envlight.h - World environment lighting: once a frame, the time of day, the Environment, an
// Atmosphere, the Sky and the lights nearest the camera become the world light g_wl and the sky
// state g_sky.
//
// Contents: the sky state the sky and clouds draw from (SkyState g_sky); the frame update
// (fxw_update); the limits that keep a world's numbers finite on the way in.
#pragma once

#include "raylib.h"

#include <cstdint>

// What the sky and clouds draw from, rewritten by every fxw_update.
struct SkyState {
  float sunDir[3];           // unit vector towards the sun
  float day;                 // day factor: 0 at night to 1 by day
  float horizon[3];          // sky colour at the horizon, after fog or atmosphere
  float zenith[3];           // sky colour overhead
  float twilight;            // 1 with the sun on the horizon, 0 once it is 0.35 or more above or below
  float atmosphereColor[3];  // the Atmosphere's Color; keeps its last value while there is none
  float haze;                // atmosphere strength, 0 without an Atmosphere
  int32_t bodiesShown;       // draw sun, moon and stars
  int32_t stars;             // star count, within -ENV_NUM_LIMIT..ENV_NUM_LIMIT
  float sunSize;             // sun angular size in degrees
  float moonSize;            // moon angular size in degrees
};

extern SkyState g_sky;

// A number read from the world that is not finite reads as its default; any other is limited to
// +-ENV_NUM_LIMIT, and ExposureCompensation to +-ENV_EXPOSURE_LIMIT stops, so every product the
// update forms stays a finite float. ClockTime and GeographicLatitude are wrapped to one period
// in double first, so a huge time of day still tells the right hour.
constexpr double ENV_NUM_LIMIT = 1e9;
constexpr double ENV_EXPOSURE_LIMIT = 64;

// Once a frame before the shadow pass and any 3D drawing (the front end's frontend_begin, after
// its scan): writes g_wl (sun, moon, ambient, sky colours, fog or haze, the quality and shadow
// switches, the WORLD_LAMPS lights nearest camera.position) and g_sky from the Environment
// service, g_fx.atmosphere, g_fx.sky and g_fx.lights. Anything absent takes its default; there
// are no failures. Light slots beyond lightCount, and the dir of point lights, are left as they
// were. At equal distance the light earlier in g_fx.lights comes first. dt is not used.
void fxw_update(Camera3D camera, float dt);
