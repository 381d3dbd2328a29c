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
// 1 from lit_begin until the world pass ends; the world pass unbinds the shader and clears it.
extern int litOn;

// Zeroes the whole record, then writes the default lighting: sun (0.42, 0.82, 0.38) of colour
// 0.38, ambient 0.62, fog colour 0.75 from 0 to 100000 studs, light gain 1, no lights.
void render_default_light(WorldLight *wl);

// The CPU lighting of one flat face of colour (r, g, b, a) (0..1, may exceed 1) facing `normal`
// (not normalised first), from g_wl and the flags above. Returns the bytes packed red in the low
// byte, then green, blue, alpha; each channel is clamped to 0..255 and truncated.
uint32_t shade(float r, float g, float b, float a, Vector3 normal);

// shade in two halves, for shapes that light many faces: shade_factors writes what shade
// multiplies red, green and blue by for a face facing `normal` (each 1 when faces are not lit on
// the CPU), shade_pack lights and packs one colour with them. shade(r, g, b, a, n) is exactly
// shade_pack(r, g, b, a, k) after shade_factors(n, k). Neither can fail.
inline void shade_factors(Vector3 normal, float k[3]) {
  if (realNow || shadowPass || flat2d) {
    k[0] = k[1] = k[2] = 1.0f;  // x 1 leaves every colour, even one not a number, as it is
    return;
  }
  if (fullbright) {
    k[0] = k[1] = k[2] = 1.12f;
    return;
  }
  float d = normal.x * g_wl.sunDir[0] + normal.y * g_wl.sunDir[1] + normal.z * g_wl.sunDir[2];
  float lit = d > 0 ? d : 0;
  float back = d < 0 ? -d : 0;
  float under = normal.y < -0.5f ? -0.12f : 0.0f;  // undersides are darker
  for (int c = 0; c < 3; c++) k[c] = g_wl.ambient[c] + g_wl.sunColor[c] * lit + g_wl.moonColor[c] * back + under;
}

// One channel in 0..1 (or beyond) as a byte: clamped to 0..255, then truncated; not a number
// gives 0.
inline uint32_t shade_byte(float x) {
  float v = x * 255.0f;
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return (uint32_t)v;
}

inline uint32_t shade_pack(float r, float g, float b, float a, const float k[3]) {
  return shade_byte(r * k[0]) | shade_byte(g * k[1]) << 8 | shade_byte(b * k[2]) << 16 | shade_byte(a) << 24;
}

// Binds `texture` (rlgl's default texture when 0), starts rlBegin(mode) and binds the texture
// again, since rlBegin may start a new draw call with the default texture.
void rl_begin(int mode, unsigned int texture);

// out = m x v for a 3x3 row-major matrix m (rows m[0..2], m[3..5], m[6..8]); out may be v.
void mul(float out[3], const float m[9], const float v[3]);

// The lit world shader, compiled on the first call and kept until render_shutdown; id 0 when it
// could not be built (a failed build is not retried before render_shutdown). Its locations of
// matModel, normalMap, metalMap and roughMap sit in raylib's model-matrix, normal-map,
// metalness-map and roughness-map slots, so a mesh draw sets them.
Shader render_lit_shader();

// Starts the lit world pass seen from camPos: binds the lit shader and uploads the lights, fog,
// sun, sky, material defaults and shadow maps of g_wl; sets realNow. Does nothing (raylib's
// default shader stays) when the shader is unavailable. Flushes the pending batch.
void lit_begin(Vector3 camPos);

// Sets the material roughness, metalness and bump strength of the parts drawn next. Equal values
// to the last sent do nothing; otherwise flushes the batch and uploads them. Nothing happens
// while the shader is unavailable.
void render_pbr(float rough, float metal, float bump);

// Switches the lit shader's emissive output for the faces drawn next (on: the colour shown as it
// is, unlit; used for glowing parts in the realistic path). Flushes the batch first. Nothing
// happens while the shader is unavailable.
void render_emissive(int on);

// Before a mesh draw inside the lit pass: the sun lights the mesh, by its vertex normals when
// `vertexNormals` is set, and the flags say which material maps (normal, roughness, metalness)
// are bound. Does nothing outside the lit pass; render_mesh_done undoes it.
void render_mesh_begin(int vertexNormals, int normalMap, int roughMap, int metalMap);

// After every mesh draw inside the lit pass: back to identity matModel and no sun, vertex
// normals or material maps. Does nothing outside the lit pass.
void render_mesh_done();

// Frees the shadow cascades and the lit shader; the next render_lit_shader compiles again.
void render_shutdown();

// Replaces the two shader texts that render_lit_shader builds (null restores the world shader's);
// takes effect at the next build, after render_shutdown. For tests of a shader that fails.
void render_set_lit_source(const char *vs, const char *fs);
