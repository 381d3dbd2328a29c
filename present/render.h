// render.h - The world light record, the CPU lighting of flat faces and the lit world shader.
#pragma once

#include "raylib.h"

#include <cstdint>

// One light of the world, nearest the camera first.
struct WorldLamp {
  float pos[3];    // world position
  float color[3];  // colour times brightness
  float dir[3];    // unit direction the light shines along (not read for omnidirectional lights)
  float cone;      // cosine of the half cone angle; -1.5 or less (in practice -2) = omnidirectional
  float range;     // studs; the light reaches nothing at or beyond it
};

enum { WORLD_LAMPS = 16 };

// What the world is lit by this frame: filled once a frame by the environment update, reset to
// the default lighting by render_default_light.
struct WorldLight {
  float sunDir[3];     // unit direction towards the sun
  float sunColor[3];
  float moonColor[3];  // applied to faces turned away from the sun
  float ambient[3];
  float fogColor[3];
  float fogStart;      // distance where linear fog begins
  float fogEnd;        // distance where linear fog is complete
  float fogDensity;    // exponential fog density; 0 = none
  float lightK;        // gain of the lights in the classic path
  int lightCount;      // used light slots, 0 to WORLD_LAMPS
  WorldLamp lights[WORLD_LAMPS];
  int realistic;       // 1 = the realistic (per pixel, linear light) path
  int globalShadows;   // 1 = sun shadows wanted
  int ultra;           // 1 = physically based shading (only with realistic)
  float shadowSoftness;  // 0..1, widens the shadow filter
  float skyZenith[3];
  float skyHorizon[3];
};

// The world light of the current frame; starts with the default lighting.
extern WorldLight g_wl;

// Flags the drawing code sets and shade reads: a Neon or ForceField part is being drawn; parts
// are being drawn into a shadow map; the world pass draws a 2D-mode game.
extern int fullbright;
extern int shadowPass;
extern int flat2d;
// The realistic value of the current world pass (0 outside a world pass).
extern int realNow;

// Zeroes the whole record, then writes the default lighting: sun (0.42, 0.82, 0.38) of colour
// 0.38, ambient 0.62, fog colour 0.75 from 0 to 100000 studs, light gain 1, no lights.
void render_default_light(WorldLight *wl);

// The CPU lighting of one flat face of colour (r, g, b, a) (0..1, may exceed 1) facing `normal`
// (not normalised first), from g_wl and the flags above. Returns the bytes packed red in the low
// byte, then green, blue, alpha; each channel is clamped to 0..255 and truncated.
uint32_t shade(float r, float g, float b, float a, Vector3 normal);

// Binds `texture` (rlgl's default texture when 0), starts rlBegin(mode) and binds the texture
// again, since rlBegin may start a new draw call with the default texture.
void rl_begin(int mode, unsigned int texture);

// out = m x v for a 3x3 row-major matrix m (rows m[0..2], m[3..5], m[6..8]); out may be v.
void mul(float out[3], const float m[9], const float v[3]);
