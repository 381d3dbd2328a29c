// world.cpp - The world pass in its fixed order, the 3D camera and the clear colour of the 3D view.
#include "world.h"

#include "avatars.h"
#include "parts.h"
#include "render.h"
#include "rlgl.h"
#include "shadow.h"

#include "console.h"
#include "frame.h"
#include "instance.h"
#include "props.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Kept between frames; they only grow ----

// The parts waiting for the transparent pass this frame.
TransparentEntry *trans = nullptr;
int captrans = 0;
int ntrans = 0;

// What shade depends on besides a vertex's own colour and normal: the terrain's lit colours
// stay valid while this is unchanged.
struct LitKey {
  float sunDir[3], sunColor[3], moonColor[3], ambient[3];
  int32_t flags; // realNow, shadowPass, flat2d, fullbright
};

// The terrain caches: per vertex its unit normal, its colour before lighting (material, steep
// grass, brightness jitter) and its lit colour as shade packs it. terVer is the change counter
// the normals and colours were built for (-1: none yet); litFor the light the lit colours were
// made under, litOk whether they match the current normals and colours.
float *terNorm = nullptr;
float *terBase = nullptr;
uint32_t *terLit = nullptr;
int terCap = 0;
int terVer = -1;
LitKey litFor;
bool litOk = false;

// The test seam's countdown (0 = off) and whether the last growth of each store failed, so an
// out-of-memory that lasts frame after frame is logged once.
int failFrom = 0;
bool transWarned = false;
bool terWarned = false;

const char *const kTransWarning = "Out of memory: some transparent parts are not drawn.";
const char *const kTerrainWarning = "Out of memory: the terrain is not drawn.";

bool growth_allowed() {
  if (failFrom == 0) return true;
  if (failFrom > 1) {
    failFrom--;
    return true;
  }
  return false;
}

// Logs the warning on the first failure of a run of failures; a success ends the run.
void growth_result(bool ok, bool *warned, const char *text) {
  if (!ok && !*warned) con_add(CON_WARN, text);
  *warned = !ok;
}

// ---- The local character ----

bool in_local_character(const Instance *part) {
  const Instance *model = g_engine.character.model;
  for (const Instance *q = part; q && model; q = q->parent)
    if (q == model) return true;
  return false;
}

bool local_fading() { return g_char_alpha < 0.99f && g_engine.character.model; }

// ---- The transparent list ----

// Appends part with its squared distance from cam. A part whose distance is not a finite
// number is left out (it would have no place in the order); so is one the list cannot grow
// for.
void trans_add(Instance *part, Vector3 cam) {
  double dx = (double)part->position[0] - cam.x;
  double dy = (double)part->position[1] - cam.y;
  double dz = (double)part->position[2] - cam.z;
  double d = dx * dx + dy * dy + dz * dz;
  if (!std::isfinite(d)) return;
  if (ntrans == captrans) {
    int cap = captrans ? captrans * 2 : 64;
    void *grown = captrans <= INT_MAX / 2 && growth_allowed()
                      ? std::realloc(trans, sizeof(TransparentEntry) * static_cast<size_t>(cap))
                      : nullptr;
    growth_result(grown != nullptr, &transWarned, kTransWarning);
    if (!grown) return;
    trans = static_cast<TransparentEntry *>(grown);
    captrans = cap;
  }
  // Beyond FLT_MAX a part is far past the far plane: its place among the others is kept.
  trans[ntrans++] = TransparentEntry{part, (float)std::fmin(d, (double)FLT_MAX)};
}

// ---- Terrain ----

// Makes room for `count` vertices in every terrain cache. False (the old caches kept, terCap
// unchanged) when one cannot be allocated.
bool terrain_grow(int count) {
  if (count <= terCap) return true;
  size_t n = static_cast<size_t>(count);
  float *norm = nullptr, *base = nullptr;
  uint32_t *lit = nullptr;
  if (growth_allowed()) {
    norm = static_cast<float *>(std::malloc(n * 3 * sizeof(float)));
    base = static_cast<float *>(std::malloc(n * 3 * sizeof(float)));
    lit = static_cast<uint32_t *>(std::malloc(n * sizeof(uint32_t)));
  }
  bool ok = norm && base && lit;
  growth_result(ok, &terWarned, kTerrainWarning);
  if (!ok) {
    std::free(norm);
    std::free(base);
    std::free(lit);
    return false;
  }
  std::free(terNorm);
  std::free(terBase);
  std::free(terLit);
  terNorm = norm, terBase = base, terLit = lit;
  terCap = count;
  return true;
}

// Every vertex's normal and colour before lighting, rows in order, columns in order.
void terrain_rebuild(const TerrainGrid &t) {
  const int n = t.n;
  float dirt[3];
  terrain_mat_color(1, dirt);
  for (int r = 0; r < n; r++) {
    const float *row = t.heights + (size_t)r * n;
    const float *down = t.heights + (size_t)(r > 0 ? r - 1 : 0) * n;
    const float *up = t.heights + (size_t)(r + 1 < n ? r + 1 : n - 1) * n;
    for (int c = 0; c < n; c++) {
      size_t i = (size_t)r * n + c;
      float nx = row[c > 0 ? c - 1 : 0] - row[c + 1 < n ? c + 1 : n - 1];
      float ny = 2.0f * t.cell;
      float nz = down[c] - up[c];
      float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (len > 0) nx /= len, ny /= len, nz /= len;
      float *nrm = terNorm + i * 3;
      nrm[0] = nx, nrm[1] = ny, nrm[2] = nz;
      float rgb[3];
      terrain_mat_color(t.materials[i], rgb);
      // Steep grass turns to dirt: fully at a normal of 0.4167 up or less.
      if (ny < 0.75f && t.materials[i] == 0) {
        float k = std::fmin((0.75f - ny) * 3.0f, 1.0f);
        for (int ch = 0; ch < 3; ch++) rgb[ch] += (dirt[ch] - rgb[ch]) * k;
      }
      // A fixed brightness per vertex between 0.94 and 1.06, so flat ground is not one flat tone.
      uint32_t seed = (uint32_t)r * 19349663u ^ (uint32_t)c * 73856093u;
      float k = 0.94f + 0.12f * (float)(seed % 1000u) / 1000.0f;
      float *base = terBase + i * 3;
      for (int ch = 0; ch < 3; ch++) base[ch] = rgb[ch] * k;
    }
  }
  litOk = false;
}

LitKey light_now() {
  LitKey k;
  std::memcpy(k.sunDir, g_wl.sunDir, sizeof k.sunDir);
  std::memcpy(k.sunColor, g_wl.sunColor, sizeof k.sunColor);
  std::memcpy(k.moonColor, g_wl.moonColor, sizeof k.moonColor);
  std::memcpy(k.ambient, g_wl.ambient, sizeof k.ambient);
  k.flags = (realNow ? 1 : 0) | (shadowPass ? 2 : 0) | (flat2d ? 4 : 0) | (fullbright ? 8 : 0);
  return k;
}

// The lit colour of every vertex, made again only when the light or the terrain changed: each
// vertex is drawn six times a frame but lit once.
void terrain_light(int count) {
  LitKey now = light_now();
  if (litOk && std::memcmp(&now, &litFor, sizeof now) == 0) return;
  for (int i = 0; i < count; i++) {
    const float *b = terBase + (size_t)i * 3, *nrm = terNorm + (size_t)i * 3;
    terLit[i] = shade(b[0], b[1], b[2], 1.0f, Vector3{nrm[0], nrm[1], nrm[2]});
  }
  litFor = now;
  litOk = true;
}

// One row of terrain vertices on its way to the batch (a row has at most 6 (TERRAIN_MAX_N - 1)).
Vector3 rowPos[6 * (TERRAIN_MAX_N - 1)];
Color rowCol[6 * (TERRAIN_MAX_N - 1)];

inline void put(int &k, uint32_t c, float x, float y, float z) {
  rowPos[k] = Vector3{x, y, z};
  rowCol[k] = Color{(unsigned char)(c & 255), (unsigned char)(c >> 8 & 255), (unsigned char)(c >> 16 & 255),
                    (unsigned char)(c >> 24)};
  k++;
}

// The terrain: a triangle batch of 6 (N - 1) vertices per row of cells, each cell split on its
// (c + 1, r) - (c, r + 1) diagonal like the terrain's height query, so what is drawn is what
// characters stand on.
void draw_terrain() {
  const TerrainGrid &t = g_sim.terrain;
  const int n = t.n;
  if (n < 2 || n > TERRAIN_MAX_N || !t.heights || !t.materials) return;
  const int count = n * n;
  if (t.changes != terVer || count > terCap) {
    if (!terrain_grow(count)) return;
    terrain_rebuild(t);
    terVer = t.changes;
  }
  terrain_light(count);
  const int rowVerts = 6 * (n - 1);
  for (int r = 0; r + 1 < n; r++) {
    rlCheckRenderBatchLimit(rowVerts);
    rl_begin(RL_TRIANGLES, 0);
    rlTexCoord2f(0.5f, 0.5f);
    const float z0 = t.origin_z + (float)r * t.cell, z1 = t.origin_z + (float)(r + 1) * t.cell;
    const float *h0 = t.heights + (size_t)r * n, *h1 = h0 + n;
    const uint32_t *l0 = terLit + (size_t)r * n, *l1 = l0 + n;
    float x0 = t.origin_x;
    int k = 0;
    for (int c = 0; c + 1 < n; c++) {
      const float x1 = t.origin_x + (float)(c + 1) * t.cell;
      put(k, l0[c], x0, h0[c], z0);
      put(k, l1[c], x0, h1[c], z1);
      put(k, l0[c + 1], x1, h0[c + 1], z0);
      put(k, l1[c + 1], x1, h1[c + 1], z1);
      put(k, l0[c + 1], x1, h0[c + 1], z0);
      put(k, l1[c], x0, h1[c], z1);
      x0 = x1;
    }
    gfx_vertices(rowPos, nullptr, rowCol, k);
    rlEnd();
  }
}

// Water: a sheet 0.15 below the highest corner level of every cell that has water at all four
// corners and ground below that level somewhere, gently waving. It writes no depth, so what
// lies under it shows through.
void draw_water() {
  const TerrainGrid &t = g_sim.terrain;
  const int n = t.n;
  if (n < 2 || n > TERRAIN_MAX_N || !t.heights || !t.water) return;
  float rgb[3] = {0.22f, 0.49f, 0.75f};
  float alpha = 0.65f;
  if (Instance *terrain = inst_find_class(g_engine.workspace, "Terrain")) {
    static int idColor = -1, idTransparency = -1;
    if (idColor < 0) idColor = prop_intern("WaterColor"), idTransparency = prop_intern("WaterTransparency");
    if (const PropSlot *s = prop_get(terrain, idColor))
      for (int ch = 0; ch < 3; ch++) rgb[ch] = (float)s->v[ch];
    if (const PropSlot *s = prop_get(terrain, idTransparency))
      alpha = 1.0f - (float)std::fmin(std::fmax(s->v[0], 0.0), 1.0);
  }
  const uint32_t colour = shade(rgb[0], rgb[1], rgb[2], alpha, Vector3{0, 1, 0});
  const double time = GetTime();
  rlDrawRenderBatchActive();
  rlDisableBackfaceCulling();
  rlDisableDepthMask();
  for (int r = 0; r + 1 < n; r++) {
    rlCheckRenderBatchLimit(6 * (n - 1));
    rl_begin(RL_TRIANGLES, 0);
    rlTexCoord2f(0.5f, 0.5f);
    int v = 0;
    for (int c = 0; c + 1 < n; c++) {
      // Corners 0 (c, r), 1 (c, r + 1), 2 (c + 1, r), 3 (c + 1, r + 1).
      const int col[4] = {c, c, c + 1, c + 1}, row[4] = {r, r + 1, r, r + 1};
      float level = TERRAIN_NO_WATER;
      bool wet = true, below = false;
      for (int k = 0; k < 4; k++) {
        float w = t.water[(size_t)row[k] * n + col[k]];
        wet = wet && w > TERRAIN_NO_WATER;
        level = std::fmax(level, w);
      }
      if (!wet) continue;
      for (int k = 0; k < 4; k++) below = below || t.heights[(size_t)row[k] * n + col[k]] < level;
      if (!below) continue;
      static const int order[6] = {0, 1, 2, 3, 2, 1};
      for (int k : order) {
        float x = t.origin_x + (float)col[k] * t.cell, z = t.origin_z + (float)row[k] * t.cell;
        float y = level - 0.15f + 0.08f * (float)std::sin(1.3 * time + 0.35 * x + 0.25 * z);
        put(v, colour, x, y, z);
      }
    }
    gfx_vertices(rowPos, nullptr, rowCol, v);
    rlEnd();
  }
  rlDrawRenderBatchActive();
  rlEnableDepthMask();
  rlEnableBackfaceCulling();
}

// A local character's part in the transparent pass: at its own Transparency faded by
// g_char_alpha, writing no depth so the body does not hide itself, its Transparency put back.
void draw_faded(Instance *part) {
  float keep = part->transparency;
  part->transparency = 1.0f - g_char_alpha * (1.0f - keep);
  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  draw_part(part);
  rlDrawRenderBatchActive();
  rlEnableDepthMask();
  part->transparency = keep;
}

} // namespace

int by_dist(const void *a, const void *b) {
  float da = static_cast<const TransparentEntry *>(a)->dist;
  float db = static_cast<const TransparentEntry *>(b)->dist;
  bool na = std::isnan(da), nb = std::isnan(db);
  if (na || nb) return na == nb ? 0 : na ? -1 : 1;
  return da > db ? -1 : da < db ? 1 : 0;
}

void draw_world(Vector3 camPos, int hide_local) {
  Instance **parts = nullptr;
  int count = engine_collect_parts(&parts);
  flat2d = engine_is_2d();
  lit_begin(camPos);
  rlEnableBackfaceCulling();
  if (realNow && g_wl.ultra) render_pbr(0.92f, 0, 0); // the terrain's roughness
  const bool ground = terrain_on() && !flat2d;
  if (ground) draw_terrain();

  // Opaque parts now, in tree order; the transparent ones wait for the sort. The local
  // character's parts wait too while it fades, whatever their own Transparency.
  ntrans = 0;
  const bool fading = local_fading();
  for (int i = 0; i < count; i++) {
    Instance *p = parts[i];
    if (fading && in_local_character(p)) {
      if (!hide_local && g_char_alpha > 0.02f) trans_add(p, camPos);
    } else if (p->transparency <= 0) {
      draw_part(p);
    } else if (p->transparency < 1) {
      trans_add(p, camPos);
    }
  }
  if (realNow && g_wl.ultra) render_pbr(0.6f, 0, 0);

  // Characters stand upright in a 2D game too, so they draw with its flag cleared.
  const int keep2d = flat2d;
  flat2d = 0;
  draw_character(hide_local);
  flat2d = keep2d;
  rlDisableBackfaceCulling();
  draw_shadow(parts, count);
  rlEnableBackfaceCulling();

  if (ntrans > 1) std::qsort(trans, (size_t)ntrans, sizeof(TransparentEntry), by_dist);
  for (int i = 0; i < ntrans; i++) {
    Instance *p = trans[i].part;
    if (fading && in_local_character(p)) draw_faded(p);
    else draw_part(p);
  }
  rlDrawRenderBatchActive();
  if (ground) draw_water();

  realNow = 0;
  if (litOn) {
    EndShaderMode();
    litOn = 0;
  }
  flat2d = 0;
}

void begin_3d_aspect(Camera3D camera, float aspect) {
  rlDrawRenderBatchActive();
  rlMatrixMode(RL_PROJECTION);
  rlPushMatrix();
  rlLoadIdentity();
  if (camera.projection == CAMERA_ORTHOGRAPHIC) {
    double h = camera.fovy / 2.0, w = h * aspect;
    rlOrtho(-w, w, -h, h, WORLD_NEAR, WORLD_FAR);
  } else {
    double h = WORLD_NEAR * std::tan(camera.fovy / 2.0 * (3.14159265358979323846 / 180.0)), w = h * aspect;
    rlFrustum(-w, w, -h, h, WORLD_NEAR, WORLD_FAR);
  }
  rlMatrixMode(RL_MODELVIEW);
  rlLoadIdentity();
  // The look-at view: forward points from the target back to the eye.
  Vector3 eye = camera.position;
  auto unit = [](Vector3 v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len != 0 ? Vector3{v.x / len, v.y / len, v.z / len} : v;
  };
  auto cross = [](Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  Vector3 f = unit(Vector3{eye.x - camera.target.x, eye.y - camera.target.y, eye.z - camera.target.z});
  Vector3 r = unit(cross(camera.up, f));
  Vector3 u = unit(cross(f, r));
  // Column-major, as rlMultMatrixf takes it: the rows of the view are right, up and forward.
  const float view[16] = {r.x, u.x, f.x, 0, r.y, u.y, f.y, 0, r.z, u.z, f.z, 0,
                          -dot(r, eye), -dot(u, eye), -dot(f, eye), 1};
  rlMultMatrixf(view);
  rlEnableDepthTest();
}

void begin_3d(Camera3D camera) {
  int w = GetScreenWidth(), h = GetScreenHeight();
  begin_3d_aspect(camera, h > 0 ? (float)w / (float)h : (float)w);
}

Color render_background() {
  static int idColor = -1;
  if (idColor < 0) idColor = prop_intern("BackgroundColor");
  const PropSlot *s = engine_is_2d() ? prop_get(g_engine.workspace, idColor) : nullptr;
  if (!s) return Color{152, 196, 236, 255};
  unsigned char ch[3];
  for (int i = 0; i < 3; i++) {
    double v = s->v[i] * 255.0;
    ch[i] = !(v > 0) ? 0 : v >= 255 ? 255 : (unsigned char)v; // also a colour that is not a number
  }
  return Color{ch[0], ch[1], ch[2], 255};
}

void world_shutdown() {
  std::free(trans);
  trans = nullptr;
  captrans = ntrans = 0;
  std::free(terNorm);
  std::free(terBase);
  std::free(terLit);
  terNorm = terBase = nullptr;
  terLit = nullptr;
  terCap = 0;
  terVer = -1;
  litOk = false;
}

void world_test_fail_growth(int nth) { failFrom = nth > 0 ? nth : 0; }
