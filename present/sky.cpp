// sky.cpp - The skybox or procedural sky dome, the stars, moon and sun, and the cloud layer with
// its tiling value-noise texture.
#include "sky.h"

#include "assets.h"
#include "envlight.h"
#include "frontend.h"
#include "fx_effects.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The six Sky image properties in face order, and per face its centre direction, right axis and
// down axis: together an 800-stud cube about the camera, each image seen upright from inside.
const char *const kFaceNames[6] = {"SkyboxFt", "SkyboxBk", "SkyboxLf", "SkyboxRt", "SkyboxUp", "SkyboxDn"};
constexpr float kFaces[6][3][3] = {
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  // Ft
    {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},  // Bk
    {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, // Lf
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // Rt
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // Up
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // Dn
};

// The glow colour about the sun near the horizon.
constexpr float kSunset[3] = {0.98f, 0.52f, 0.24f};
// The two triangles of a dome cell, and the corners of a cloud cell, by corner.
constexpr int kTri[6] = {0, 1, 2, 0, 2, 3};
constexpr int kCorner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// The clouds: their fixed height, the half width of the layer, the studs one texture repeat
// covers, and the drift speed in studs a second.
constexpr float kCloudHeight = 520, kCloudHalf = 2100, kCloudRepeat = 1400, kCloudDrift = 4;
constexpr int kCloudGrid = 12;

// The stars, made once per process with a fixed seed so they stand still between frames and runs.
float stars[SKY_STARS][3];
int32_t nstars = 0;

// The cloud texture and the cover and density it was made for (-1: none yet, remake).
Texture2D cloudTex = {};
float cloudCover = -1, cloudDensity = -1;
float cloudDrift = 0; // grows while clouds are drawn; never reset

// Property ids, interned once.
struct Ids {
  int faces[6], sunTexture, cover, density, color, enabled;
};
Ids id;
bool ids_ready = false;

void intern_ids() {
  if (ids_ready) return;
  for (int f = 0; f < 6; f++) id.faces[f] = prop_intern(kFaceNames[f]);
  id.sunTexture = prop_intern("SunTextureId");
  id.cover = prop_intern("Cover");
  id.density = prop_intern("Density");
  id.color = prop_intern("Color");
  id.enabled = prop_intern("Enabled");
  ids_ready = true;
}

// A number property of inst: def when absent or not a finite number (a world's NaN or infinity
// reads as the default, as the lighting reads it).
float num(const Instance *inst, int pid, float def) {
  const PropSlot *s = prop_get(inst, pid);
  if (!s || !std::isfinite(s->v[0])) return def;
  return static_cast<float>(std::clamp(s->v[0], -ENV_NUM_LIMIT, ENV_NUM_LIMIT));
}

float smooth(float o) { return o * o * (3 - 2 * o); }
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A drawing byte: truncated, 0 below 0 (or not a number), 255 above.
uint32_t byte_of(float v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint32_t>(v);
}

uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

void set_colour(uint32_t c) { rlColor4ub(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24); }

// ---- Skybox ----

// The six face images of sky, true only when every one loads.
bool skybox_images(Instance *sky, Texture2D *out[6]) {
  if (!sky) return false;
  for (int f = 0; f < 6; f++)
    if (!(out[f] = asset_texture(P_str(sky, id.faces[f])))) return false;
  return true;
}

void draw_skybox(const float p[3], Texture2D *images[6], float day) {
  float g = 0.3f + day * 0.7f;
  uint32_t colour = pack(byte_of(g * 255), byte_of(g * 255), byte_of(g * 255), 255);
  for (int f = 0; f < 6; f++) {
    SetTextureWrap(*images[f], TEXTURE_WRAP_CLAMP); // no seam from the opposite edge
    float q[3], u[3], minus_v[3];
    for (int c = 0; c < 3; c++) {
      q[c] = p[c] + kFaces[f][0][c] * SKY_BOX_HALF;
      u[c] = kFaces[f][1][c] * SKY_BOX_HALF;
      minus_v[c] = -kFaces[f][2][c] * SKY_BOX_HALF;
    }
    rl_begin(RL_QUADS, images[f]->id);
    quad(q, u, minus_v, colour); // Q - U - V at (0, 0) to Q + U + V at (1, 1)
    rlEnd();
  }
}

// ---- Dome ----

// The colour of the dome towards unit direction n.
uint32_t dome_colour(const float n[3], const SkyState &s) {
  const float *d = s.sunDir;
  float h = std::sqrt(clamp01(n[1]));
  float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  float a = flat <= 1e-4f ? 0 : std::max(0.0f, (d[0] * n[0] + d[2] * n[2]) / flat);
  float glow = (1 - std::min(1.0f, std::fabs(n[1]) * 2.2f)) * a * a * a * s.twilight * 0.75f;
  float spot = std::pow(std::max(0.0f, d[0] * n[0] + d[1] * n[1] + d[2] * n[2]), 48.0f) * 0.45f * s.day;
  uint32_t b[3];
  for (int c = 0; c < 3; c++) {
    float base = n[1] >= 0 ? s.horizon[c] + (s.zenith[c] - s.horizon[c]) * h
                           : s.horizon[c] * (1 - 0.18f * std::min(1.0f, 4 * -n[1]));
    b[c] = byte_of(clamp01(base + (kSunset[c] - base) * glow + spot) * 255);
  }
  return pack(b[0], b[1], b[2], 255);
}

void draw_dome(const float p[3], const SkyState &s) {
  // Corner colours once per grid point; the last sector's far edge is the first's near edge.
  constexpr float step = PI / SKY_BANDS; // 11.25 degrees, both ways
  float pos[SKY_BANDS + 1][SKY_SECTORS + 1][3];
  uint32_t col[SKY_BANDS + 1][SKY_SECTORS + 1];
  for (int i = 0; i <= SKY_BANDS; i++) {
    float lat = -PI / 2 + i * step;
    for (int k = 0; k <= SKY_SECTORS; k++) {
      float lon = k * step;
      float n[3] = {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
      for (int c = 0; c < 3; c++) pos[i][k][c] = p[c] + n[c] * SKY_DOME_RADIUS;
      col[i][k] = dome_colour(n, s);
    }
  }
  rl_begin(RL_TRIANGLES, 0);
  for (int i = 0; i < SKY_BANDS; i++)
    for (int k = 0; k < SKY_SECTORS; k++) {
      // Lower latitude earlier longitude, lower later, upper later, upper earlier.
      const int cell[4][2] = {{i, k}, {i, k + 1}, {i + 1, k + 1}, {i + 1, k}};
      rlCheckRenderBatchLimit(6);
      for (int t : kTri) {
        set_colour(col[cell[t][0]][cell[t][1]]);
        const float *v = pos[cell[t][0]][cell[t][1]];
        rlVertex3f(v[0], v[1], v[2]);
      }
    }
  rlEnd();
}

// ---- Stars, moon and sun ----

void make_stars() {
  if (nstars) return;
  uint32_t state = 777;
  int n = 0;
  while (n < SKY_STARS) {
    float v[3];
    for (float &x : v) {
      state = state * 1664525u + 1013904223u;
      x = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1; // 2^-23
    }
    float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (len2 < 0.01f || len2 > 1) continue;
    float len = std::sqrt(len2);
    stars[n][0] = v[0] / len;
    stars[n][1] = std::fabs(v[1] / len); // every star lies in the upper half
    stars[n][2] = v[2] / len;
    n++;
  }
  nstars = SKY_STARS;
}

void draw_stars(Camera3D cam, const float p[3], const SkyState &s) {
  make_stars();
  if (!(1 - s.day > 0.02f)) return;
  int count = std::clamp(s.stars / 2, 0, SKY_STARS);
  double t = GetTime();
  for (int j = 0; j < count; j++) {
    const float *dir = stars[j];
    float centre[3];
    for (int c = 0; c < 3; c++) centre[c] = p[c] + dir[c] * SKY_DOME_RADIUS * 0.98f;
    float twinkle = static_cast<float>(std::sin(((j % 7) * 0.4 + 1.3) * t + j));
    uint32_t a = byte_of((twinkle * 0.35f + 0.65f) * (1 - s.day) * 255 * clamp01(4 * dir[1]));
    fxw_billboard(cam.position, cam.target, cam.up, centre, (j % 3) * 0.35f + 0.9f, pack(255, 255, 255, a));
  }
}

void draw_moon(Camera3D cam, const float p[3], const SkyState &s) {
  const float *d = s.sunDir;
  if (!(d[1] < 0.1f)) return;
  float centre[3];
  for (int c = 0; c < 3; c++) centre[c] = p[c] - d[c] * SKY_DOME_RADIUS * 0.95f;
  float r = std::tan(s.moonSize / 2 * GEOM_DEG2RAD) * SKY_DOME_RADIUS * 0.5f;
  float m = (1 - s.day) * 0.65f + 0.35f;
  uint32_t k = byte_of(std::min(1.0f, 0.6f - 6 * d[1]) * 255 * m);
  fxw_billboard(cam.position, cam.target, cam.up, centre, 2.2f * r, pack(200, 210, 255, byte_of(k * 0.25f)));
  fxw_billboard(cam.position, cam.target, cam.up, centre, r, pack(235, 238, 250, k));
}

// Draws the sun; leaves the batch open with the soft sprite, or with the sun's own image when
// one loads.
void draw_sun(Camera3D cam, const float p[3], const SkyState &s, Instance *sky) {
  const float *d = s.sunDir;
  if (!(d[1] > -0.15f)) return;
  float centre[3];
  for (int c = 0; c < 3; c++) centre[c] = p[c] + d[c] * SKY_DOME_RADIUS * 0.95f;
  float r = std::tan(s.sunSize / 2 * GEOM_DEG2RAD) * SKY_DOME_RADIUS * 0.45f;
  float v = 6 * d[1] + 0.9f;
  uint32_t c = 0, b = 150;
  if (v >= 0) {
    c = byte_of(std::min(1.0f, v) * 255);
    float u = d[1] / 0.4f;
    if (u >= 0) b = byte_of(smooth(std::min(1.0f, u)) * 100 + 150);
  }
  fxw_billboard(cam.position, cam.target, cam.up, centre, 3 * r, pack(255, b, byte_of(b * 0.8f), byte_of(c * 0.35f)));
  Texture2D *image = sky ? asset_texture(P_str(sky, id.sunTexture)) : nullptr;
  if (image) {
    rlEnd();
    rl_begin(RL_QUADS, image->id);
    fxw_billboard(cam.position, cam.target, cam.up, centre, r, pack(255, 255, 255, c));
    return;
  }
  fxw_billboard(cam.position, cam.target, cam.up, centre, 1.15f * r, pack(255, 250, std::min(b + 5, 255u), c));
  fxw_billboard(cam.position, cam.target, cam.up, centre, 0.8f * r, pack(255, 255, 250, c));
}

// ---- Clouds ----

// The value of lattice point (i, j) of a noise octave whose lattice repeats every p points.
float lattice(int i, int j, int p) {
  i = ((i % p) + p) % p;
  j = ((j % p) + p) % p;
  uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h % 65536) / 65535;
}

} // namespace

void fxw_billboard(Vector3 position, Vector3 target, Vector3 up, const float centre[3], float half, uint32_t colour) {
  auto normalise = [](float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
      for (int c = 0; c < 3; c++) v[c] /= len;
  };
  float f[3] = {target.x - position.x, target.y - position.y, target.z - position.z};
  normalise(f);
  float r[3] = {f[1] * up.z - f[2] * up.y, f[2] * up.x - f[0] * up.z, f[0] * up.y - f[1] * up.x};
  normalise(r);
  float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  float a[3], b[3];
  for (int c = 0; c < 3; c++) a[c] = r[c] * half, b[c] = u[c] * half;
  rlCheckRenderBatchLimit(4);
  quad(centre, a, b, colour);
}

void fxw_sky(Camera3D camera) {
  intern_ids();
  const SkyState &s = g_sky;
  const float p[3] = {camera.position.x, camera.position.y, camera.position.z};
  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  rlDisableDepthTest();
  rlDisableBackfaceCulling();

  Texture2D *images[6];
  if (skybox_images(g_fx.sky, images)) draw_skybox(p, images, s.day);
  else draw_dome(p, s);

  if (s.bodiesShown) {
    rl_begin(RL_QUADS, fx_soft().id);
    draw_stars(camera, p, s);
    draw_moon(camera, p, s);
    draw_sun(camera, p, s, g_fx.sky);
    rlEnd();
  }

  rlDrawRenderBatchActive();
  rlEnableDepthTest();
  rlEnableDepthMask();
  rlEnableBackfaceCulling();
}

Image fxw_cloud_image(float cover, float density) {
  Image img = GenImageColor(SKY_CLOUD_SIZE, SKY_CLOUD_SIZE, {0, 0, 0, 0});
  Color *px = static_cast<Color *>(img.data);
  if (!px) return img;
  // Five octaves of value noise, 8 lattice points across at the coarsest, doubling; each
  // octave's lattice repeats across the 256 pixels, so the texture tiles.
  constexpr int kOctaves = 5;
  std::vector<float> noise(SKY_CLOUD_SIZE * SKY_CLOUD_SIZE, 0.0f);
  for (int k = 0; k < kOctaves; k++) {
    int period = 8 << k;
    float f = static_cast<float>(1 << k) / 32, weight = std::ldexp(1.0f, -(k + 1));
    std::vector<float> v(static_cast<size_t>(period) * period);
    for (int j = 0; j < period; j++)
      for (int i = 0; i < period; i++) v[static_cast<size_t>(j) * period + i] = lattice(i, j, period);
    auto at = [&](int i, int j) { return v[static_cast<size_t>(j % period) * period + i % period]; };
    for (int y = 0; y < SKY_CLOUD_SIZE; y++) {
      float Y = y * f;
      int j = static_cast<int>(std::floor(Y));
      float sy = smooth(Y - j);
      for (int x = 0; x < SKY_CLOUD_SIZE; x++) {
        float X = x * f;
        int i = static_cast<int>(std::floor(X));
        float sx = smooth(X - i);
        float top = at(i, j) + (at(i + 1, j) - at(i, j)) * sx;
        float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * sx;
        noise[y * SKY_CLOUD_SIZE + x] += weight * (top + (bottom - top) * sy);
      }
    }
  }
  for (int i = 0; i < SKY_CLOUD_SIZE * SKY_CLOUD_SIZE; i++) {
    float n = noise[i] / 0.97f;
    float q = (n - (1 - cover - 0.12f)) / 0.34f;
    uint32_t alpha = byte_of(density * (q < 0 ? 0 : smooth(std::min(1.0f, q))) * 255);
    float s = (n - (1 - cover)) * 3;
    uint32_t g = s < 0 ? 198 : byte_of((std::min(1.0f, s) * 0.22f + 0.78f) * 255);
    px[i] = {static_cast<unsigned char>(g), static_cast<unsigned char>(g), static_cast<unsigned char>(g),
             static_cast<unsigned char>(alpha)};
  }
  return img;
}

void fxw_clouds(Camera3D camera, float dt) {
  intern_ids();
  Instance *clouds = g_fx.clouds;
  if (!clouds || !P_bool(clouds, id.enabled)) return;
  float cover = num(clouds, id.cover, 0.5f), density = num(clouds, id.density, 0.7f);
  if (cover < 0 || density < 0) return;
  cover = std::min(cover, 1.0f);
  density = std::min(density, 1.0f);
  if (cover <= 0.001f || density <= 0.001f) return;

  if (std::fabs(cover - cloudCover) > 0.01f || std::fabs(density - cloudDensity) > 0.01f) {
    if (cloudTex.id) UnloadTexture(cloudTex);
    Image img = fxw_cloud_image(cover, density);
    cloudTex = LoadTextureFromImage(img);
    UnloadImage(img);
    if (cloudTex.id) {
      SetTextureWrap(cloudTex, TEXTURE_WRAP_REPEAT);
      GenTextureMipmaps(&cloudTex);
      SetTextureFilter(cloudTex, TEXTURE_FILTER_BILINEAR);
    }
    // Kept even when the texture failed, so a failing upload is not retried every frame.
    cloudCover = cover;
    cloudDensity = density;
  }
  cloudDrift += kCloudDrift * dt;
  if (!cloudTex.id) return; // no layer rather than a white sheet

  const SkyState &s = g_sky;
  const PropSlot *k = prop_get(clouds, id.color);
  float kr = k ? static_cast<float>(k->v[0]) : 1, kg = k ? static_cast<float>(k->v[1]) : 1,
        kb = k ? static_cast<float>(k->v[2]) : 1;
  float w = 0.5f * s.twilight, l = 0.65f * s.day + 0.35f;
  uint32_t rgb = pack(byte_of((1 + 0.2f * w) * kr * l * 255), byte_of((1 - 0.15f * w) * kg * l * 255),
                      byte_of((1 - 0.35f * w) * kb * l * 255), 0);

  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  rlDisableBackfaceCulling();
  rl_begin(RL_QUADS, cloudTex.id);
  for (int a = 0; a < kCloudGrid; a++)
    for (int b = 0; b < kCloudGrid; b++) {
      rlCheckRenderBatchLimit(4);
      for (const int *corner : kCorner) {
        float ga = static_cast<float>(a + corner[0]) / kCloudGrid * 2 - 1;
        float gb = static_cast<float>(b + corner[1]) / kCloudGrid * 2 - 1;
        float x = ga * kCloudHalf + camera.position.x, z = gb * kCloudHalf + camera.position.z;
        float e2 = ga * ga + gb * gb; // the rim fades: alpha 1 - e^2
        set_colour(rgb | byte_of(std::max(0.0f, 1 - e2) * 255) << 24);
        rlTexCoord2f((cloudDrift + x) / kCloudRepeat, z / kCloudRepeat);
        rlVertex3f(x, kCloudHeight, z);
      }
    }
  rlEnd();
  rlDrawRenderBatchActive();
  rlEnableDepthMask();
  rlEnableBackfaceCulling();
}

void fxw_sky_release() {
  if (cloudTex.id) UnloadTexture(cloudTex);
  cloudTex = Texture2D{};
  cloudCover = cloudDensity = -1;
}

const float (*fxw_star_dirs())[3] {
  make_stars();
  return stars;
}
