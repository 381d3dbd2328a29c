// shadow.cpp - The sun's two shadow cascades (realistic path) and the local character's drop
// shadow (classic path).
#include "shadow.h"

#include "avatars.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "parts.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "state.h"
#include "terrain.h"

#include <cmath>

ShadowMaps g_shadow = {{0, 0}, {0, 0}, {0, 0}, {}, 0, 2048};

namespace {

constexpr int kShadowSize = 2048, kShadowSizeUltra = 3072;
// Below this height of the sun the shadows would stretch to the horizon: none are drawn.
constexpr float kShadowLowestSun = 0.03f;

// A translation snapped down to whole texels. From 2^23 texels on a float holds no fraction,
// and the floor would change nothing.
float snap_texel(float t, float texel) {
  float q = t / texel;
  if (!(std::fabs(q) < 8388608.0f)) return t;
  return std::floor(q) * texel;
}

void free_cascade(int k) {
  if (g_shadow.shFbo[k]) rlUnloadFramebuffer(g_shadow.shFbo[k]);  // frees the attached depth texture too
  if (g_shadow.shColor[k]) rlUnloadTexture(g_shadow.shColor[k]);
  g_shadow.shFbo[k] = g_shadow.shColor[k] = g_shadow.shDepth[k] = 0;
}

// Only parts that are mostly opaque and allowed to cast enter the maps.
bool casts_shadow(const Instance *part) { return part->transparency < 0.5f && part->cast_shadow; }

// Whether a part can leave anything in a cascade's map: its world box, grown by a quarter and a
// stud for what a part draws beyond its Size (a seat's cushion, a head's shape), seen along the
// light view's axes against the orthographic box of that view. A part wholly outside would be
// clipped anyway; skipping it saves its geometry, most parts lying outside the sharp cascade.
// A MeshPart is always drawn: a posed skinned mesh may reach beyond its Size. A box that is
// not a number is not skipped (the part drawer decides).
bool reaches_cascade(const Instance *part, const Matrix &view, float half) {
  if (part->shape_kind == 5) return true;
  float lo[3], hi[3];
  part_aabb(part, lo, hi);
  float c[3], e[3];
  for (int i = 0; i < 3; i++) {
    c[i] = 0.5f * (lo[i] + hi[i]);
    e[i] = 0.5f * (hi[i] - lo[i]) * 1.25f + 1;
  }
  const float rows[3][4] = {{view.m0, view.m4, view.m8, view.m12},
                            {view.m1, view.m5, view.m9, view.m13},
                            {view.m2, view.m6, view.m10, view.m14}};
  float at[3], reach[3];
  for (int r = 0; r < 3; r++) {
    at[r] = rows[r][0] * c[0] + rows[r][1] * c[1] + rows[r][2] * c[2] + rows[r][3];
    reach[r] = std::fabs(rows[r][0]) * e[0] + std::fabs(rows[r][1]) * e[1] + std::fabs(rows[r][2]) * e[2];
  }
  for (int r = 0; r < 2; r++)
    if (at[r] - reach[r] > half || at[r] + reach[r] < -half) return false;
  // The view looks down its -z axis: depths near to far are z from -near to -far.
  if (at[2] - reach[2] > -kShadowNear || at[2] + reach[2] < -kShadowFar) return false;
  return true;
}

}  // namespace

void shadow_free() {
  for (int k = 0; k < SHADOW_CASCADES; k++) free_cascade(k);
  g_shadow.shadowReady = 0;
}

bool shadow_target(int k) {
  int size = g_shadow.shadowSize;
  unsigned int fbo = rlLoadFramebuffer();
  unsigned int color = rlLoadTexture(nullptr, size, size, RL_PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, 1);
  unsigned int depth = rlLoadTextureDepth(size, size, false);
  g_shadow.shFbo[k] = fbo;
  g_shadow.shColor[k] = color;
  g_shadow.shDepth[k] = depth;
  if (fbo && color && depth) {
    rlFramebufferAttach(fbo, color, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
    rlFramebufferAttach(fbo, depth, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
    if (rlFramebufferComplete(fbo)) return true;
  } else if (depth) {
    rlUnloadTexture(depth);  // attached to no framebuffer whose unloading would free it
  }
  free_cascade(k);
  return false;
}

Matrix shadow_light_view(Vector3 p, Vector3 f, int k, int size) {
  const Vector3 sun = {g_wl.sunDir[0], g_wl.sunDir[1], g_wl.sunDir[2]};
  // A sun straight overhead is parallel to the usual up vector.
  const Vector3 up = std::fabs(sun.y) > 0.98f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  const float texel = 2 * kShadowHalf[k] / (float)size;  // studs per texel
  Vector3 q = Vector3Add(p, Vector3Scale(f, kShadowAhead[k]));
  Vector3 e = Vector3Add(q, Vector3Scale(sun, kShadowLightDistance));
  Vector3 z = Vector3Normalize(Vector3Subtract(e, q));
  Vector3 x = Vector3Normalize(Vector3CrossProduct(up, z));
  Vector3 y = Vector3CrossProduct(z, x);
  float tx = snap_texel(-Vector3DotProduct(x, e), texel);
  float ty = snap_texel(-Vector3DotProduct(y, e), texel);
  return Matrix{x.x, x.y, x.z, tx, y.x, y.y, y.z, ty, z.x, z.y, z.z, -Vector3DotProduct(z, e), 0, 0, 0, 1};
}

void render_shadow_pass(Camera3D camera) {
  g_shadow.shadowReady = 0;
  if (!g_wl.realistic || !g_wl.globalShadows) return;
  if (!(g_wl.sunDir[1] >= kShadowLowestSun)) return;  // also a sun direction that is not a number

  int size = g_wl.ultra ? kShadowSizeUltra : kShadowSize;
  if (size != g_shadow.shadowSize) {
    shadow_free();  // made again below at the new size
    g_shadow.shadowSize = size;
  }

  // Nothing would sample the maps without the lit shader.
  if (render_lit_shader().id == 0) return;
  for (int k = 0; k < SHADOW_CASCADES; k++)
    if (!g_shadow.shFbo[k] && !shadow_target(k)) return;

  Vector3 p = camera.position;
  Vector3 f = Vector3Normalize(Vector3Subtract(camera.target, p));

  rlDrawRenderBatchActive();
  Matrix keptProjection = rlGetMatrixProjection();
  Matrix keptModelview = rlGetMatrixModelview();
  Instance **parts = nullptr;
  int count = engine_collect_parts(&parts);

  for (int k = 0; k < SHADOW_CASCADES; k++) {
    float half = kShadowHalf[k];
    Matrix view = shadow_light_view(p, f, k, size);
    Matrix projection = MatrixOrtho(-half, half, -half, half, kShadowNear, kShadowFar);

    rlEnableFramebuffer(g_shadow.shFbo[k]);
    rlViewport(0, 0, size, size);
    rlClearColor(255, 255, 255, 255);
    rlClearScreenBuffers();
    rlSetMatrixProjection(projection);
    rlSetMatrixModelview(view);
    rlEnableDepthTest();
    rlDisableBackfaceCulling();  // thin and open geometry casts from both sides
    shadowPass = 1;

    // Depth only: while shadowPass is set, shade gives plain colours and no outline edges are
    // drawn. ForceFields draw nothing here and Sprites their plain shape.
    for (int i = 0; i < count; i++)
      if (casts_shadow(parts[i]) && reaches_cascade(parts[i], view, half)) draw_part(parts[i]);
    // Characters cast fully opaque, also while the local one is drawn faded.
    float keptAlpha = g_char_alpha;
    g_char_alpha = 1;
    draw_character(0);
    g_char_alpha = keptAlpha;

    rlDrawRenderBatchActive();
    shadowPass = 0;
    g_shadow.lightVP[k] = MatrixMultiply(view, projection);
  }

  rlEnableBackfaceCulling();
  rlDisableDepthTest();
  rlSetMatrixProjection(keptProjection);
  rlSetMatrixModelview(keptModelview);
  rlDisableFramebuffer();
  rlViewport(0, 0, GetRenderWidth(), GetRenderHeight());
  g_shadow.shadowReady = 1;
}

//----------------------------------------------------------------------------------------------
// The drop shadow

namespace {

constexpr int kDiscSlices = 24;
// The disc lies this far above the ground so it does not fight the ground's own faces.
constexpr float kDiscLift = 0.04f;
// A surface up to this far above the character's feet still counts as below it.
constexpr float kGroundSlack = 0.2f;
constexpr float kNothingBelow = -1e9f;

}  // namespace

void draw_shadow(Instance *const *parts, int count) {
  const CharacterState &ch = g_engine.character;
  if (!ch.alive || realNow || flat2d) return;
  const float *pos = engine_char_pos();
  float x = pos[0], y = pos[1], z = pos[2];
  float top = y - 3;  // the feet, 3 studs below the torso centre

  float ground = kNothingBelow;
  for (int i = 0; i < count; i++) {
    const Instance *part = parts[i];
    if (!part->can_collide || !(part->transparency < 1)) continue;
    float lo[3], hi[3];
    part_aabb(part, lo, hi);
    if (lo[0] <= x && x <= hi[0] && lo[2] <= z && z <= hi[2] && hi[1] <= top + kGroundSlack)
      ground = std::fmax(ground, hi[1]);
  }
  float h;
  if (terrain_height(x, z, &h) && h <= top + kGroundSlack) ground = std::fmax(ground, h);
  if (ground < -1e8f) return;  // nothing below: over the void

  float fade = std::fmax(0.35f, 1 - (top - ground) / 25);
  unsigned char alpha = (unsigned char)(fade * 0.35f * 255);
  float radius = 1.7f * fade;
  float gy = ground + kDiscLift;

  rlCheckRenderBatchLimit(3 * kDiscSlices);
  rl_begin(RL_TRIANGLES, 0);
  for (int i = 0; i < kDiscSlices; i++) {
    float a0 = (float)i * 2 * PI / kDiscSlices, a1 = (float)(i + 1) * 2 * PI / kDiscSlices;
    rlColor4ub(0, 0, 0, alpha);
    rlVertex3f(x, gy, z);
    rlColor4ub(0, 0, 0, 0);  // fading to nothing at the rim
    rlVertex3f(x + radius * std::cos(a1), gy, z + radius * std::sin(a1));
    rlVertex3f(x + radius * std::cos(a0), gy, z + radius * std::sin(a0));
  }
  rlEnd();
}
