// render.cpp - The world light record, the CPU lighting of flat faces and the lit world shader.
#include "render.h"

#include "rlgl.h"

WorldLight g_wl = {
    {0.42f, 0.82f, 0.38f}, {0.38f, 0.38f, 0.38f}, {0, 0, 0}, {0.62f, 0.62f, 0.62f}, {0.75f, 0.75f, 0.75f},
    0.0f, 100000.0f, 0.0f, 1.0f, 0, {}, 0, 0, 0, 0.0f, {0, 0, 0}, {0, 0, 0},
};

int fullbright = 0;
int shadowPass = 0;
int flat2d = 0;
int realNow = 0;

void render_default_light(WorldLight *wl) {
  *wl = WorldLight{};
  const float sun[3] = {0.42f, 0.82f, 0.38f};
  for (int c = 0; c < 3; c++) {
    wl->sunDir[c] = sun[c];
    wl->sunColor[c] = 0.38f;
    wl->ambient[c] = 0.62f;
    wl->fogColor[c] = 0.75f;
  }
  wl->fogEnd = 100000.0f;
  wl->lightK = 1.0f;
}

namespace {
// One channel in 0..1 (or beyond) as a byte: clamped to 0..255, then truncated.
uint32_t shade_byte(float x) {
  float v = x * 255.0f;
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v > 255.0f) return 255;
  return (uint32_t)v;
}
}  // namespace

uint32_t shade(float r, float g, float b, float a, Vector3 normal) {
  float rgb[3] = {r, g, b};
  if (!realNow && !shadowPass && !flat2d) {
    float d = normal.x * g_wl.sunDir[0] + normal.y * g_wl.sunDir[1] + normal.z * g_wl.sunDir[2];
    float lit = d > 0 ? d : 0;
    float back = d < 0 ? -d : 0;
    float under = normal.y < -0.5f ? -0.12f : 0.0f;  // undersides are darker
    for (int c = 0; c < 3; c++) {
      float k = fullbright ? 1.12f : g_wl.ambient[c] + g_wl.sunColor[c] * lit + g_wl.moonColor[c] * back + under;
      rgb[c] *= k;
    }
  }
  return shade_byte(rgb[0]) | shade_byte(rgb[1]) << 8 | shade_byte(rgb[2]) << 16 | shade_byte(a) << 24;
}

void rl_begin(int mode, unsigned int texture) {
  unsigned int id = texture ? texture : rlGetTextureIdDefault();
  rlSetTexture(id);
  rlBegin(mode);
  rlSetTexture(id);
}

void mul(float out[3], const float m[9], const float v[3]) {
  float x = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  float y = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  float z = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
