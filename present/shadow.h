// shadow.h - The sun's two shadow cascades (realistic path) and the local character's drop
// shadow (classic path).
//
// Contents:
//   ShadowMaps g_shadow    the cascades' targets, light matrices, ready flag and map size
//   render_shadow_pass     renders the shadow-casting parts into both cascades, once a frame
//   shadow_target          makes one cascade's framebuffer, grey colour and depth textures
//   shadow_free            frees both cascades (render_shutdown, a change of size)
//   shadow_light_view      the texel-snapped light view of one cascade
//   draw_shadow            the soft disc under the local character
#pragma once

#include "raylib.h"

struct Instance;

enum { SHADOW_CASCADES = 2 };

// Per cascade: the texture unit its depth texture is bound to in the lit shader, the studs from
// the camera to its centre along the view direction, and its half width in studs. Cascade 0 is
// the sharp one just ahead of the camera, cascade 1 the coarse one further ahead.
constexpr int kShadowUnit[SHADOW_CASCADES] = {15, 14};
constexpr float kShadowAhead[SHADOW_CASCADES] = {18, 120};
constexpr float kShadowHalf[SHADOW_CASCADES] = {26, 150};
// The sun's eye stands this far from a cascade's centre; the maps hold depths 1 to 900 from it.
constexpr float kShadowLightDistance = 400;
constexpr float kShadowNear = 1, kShadowFar = 900;

// The shadow cascades. Written only by this module; lit_begin reads them to bind the maps.
struct ShadowMaps {
  unsigned int shFbo[SHADOW_CASCADES];    // framebuffer; 0 = not made
  unsigned int shColor[SHADOW_CASCADES];  // its 8-bit grey colour attachment (never sampled)
  unsigned int shDepth[SHADOW_CASCADES];  // its depth texture, sampled by the lit shader
  Matrix lightVP[SHADOW_CASCADES];        // view x projection: lightVP x world point = clip space
  int shadowReady;                        // 1 when this frame's maps are valid
  int shadowSize;                         // map size in texels: 2048, or 3072 with ultra
};
extern ShadowMaps g_shadow;

// Renders this frame's shadow maps for the camera: every part under World with Transparency
// below 0.5 and CastShadow, into both cascades. Clears shadowReady first and sets it only when
// both maps were drawn, so a frame without shadows (classic path, GlobalShadows off, sun lower
// than 0.03, no lit shader, a target that cannot be made) never samples stale maps. Rebuilds
// both targets when `ultra` changes the size. Restores rlgl's matrices, framebuffer, viewport,
// culling and depth test. Main thread, between the environment update and the world pass.
void render_shadow_pass(Camera3D camera);

// Makes cascade k's framebuffer at the current shadowSize: a grey colour texture (1 mip level)
// and a depth texture (a texture, not a renderbuffer) attached and tested for completeness.
// Returns false when any of them cannot be made; the framebuffer and colour texture are then
// unloaded and the three ids are 0, so the next frame tries again.
bool shadow_target(int k);

// Frees both cascades' framebuffers (with their depth textures) and colour textures, zeroes
// the ids and clears shadowReady. Safe to call when nothing was made.
void shadow_free();

// Cascade k's light view for a camera at p looking along the unit direction f, with maps of
// `size` texels: the sun's eye 400 studs from the cascade's centre, its translation snapped to
// whole texels so shadow edges stay still while the camera moves.
Matrix shadow_light_view(Vector3 p, Vector3 f, int k, int size);

// The local character's drop shadow: a disc on the highest surface below it (parts that
// collide and are not fully transparent among parts[0..count), and the terrain), darker and
// wider the closer it stands. Nothing when the character is dead or absent, in the realistic
// path, in a 2D game, or when nothing lies below it. The world pass calls it with culling off.
void draw_shadow(Instance *const *parts, int count);
