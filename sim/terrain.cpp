// terrain.cpp - The terrain heightmap: grid lifetime, the terrain.bin reader and writer, and the
// height, material, water and ray queries.
#include "terrain.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instance.h"
#include "simstate.h"
#include "state.h"
#include "vfs.h"

namespace {

const char kMagic[8] = {'V', 'E', 'K', 'T', 'E', 'R', 'R', '1'};

const char *const matNames[TERRAIN_MATERIALS] = {"Grass", "Dirt", "Sand", "Rock", "Snow", "Mud", "Ground", "Basalt"};
const float matColors[TERRAIN_MATERIALS][3] = {
    {0.42f, 0.62f, 0.27f}, {0.52f, 0.40f, 0.28f}, {0.86f, 0.80f, 0.60f}, {0.50f, 0.50f, 0.50f},
    {0.93f, 0.95f, 0.97f}, {0.36f, 0.30f, 0.24f}, {0.44f, 0.38f, 0.30f}, {0.24f, 0.24f, 0.26f},
};

size_t terrain_file_size(int n) { return TERRAIN_HEADER + 9 * (size_t)n * (size_t)n; }

void terrain_release() {
  std::free(g_sim.terrain.heights);
  std::free(g_sim.terrain.materials);
  std::free(g_sim.terrain.water);
  g_sim.terrain.heights = nullptr;
  g_sim.terrain.materials = nullptr;
  g_sim.terrain.water = nullptr;
  g_sim.terrain.n = 0;
}

uint32_t get_u32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
float get_f32(const unsigned char *p) {
  uint32_t u = get_u32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
unsigned char *put_u32(unsigned char *p, uint32_t u) {
  p[0] = (unsigned char)u;
  p[1] = (unsigned char)(u >> 8);
  p[2] = (unsigned char)(u >> 16);
  p[3] = (unsigned char)(u >> 24);
  return p + 4;
}
unsigned char *put_f32(unsigned char *p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return put_u32(p, u);
}

// Locates a world point on the grid: cell (i, j) and the fractions inside it. Points on the far
// edges belong to the last cell with fraction 1; NaN and infinite coordinates lie outside.
int grid_at(float x, float z, int *i, int *j, float *fx, float *fz) {
  const TerrainGrid &g = g_sim.terrain;
  float gx = (x - g.origin_x) / g.cell, gz = (z - g.origin_z) / g.cell;
  float last = (float)(g.n - 1);
  if (!(gx >= 0.0f) || !(gz >= 0.0f) || gx > last || gz > last) return 0;
  int ci = (int)gx, cj = (int)gz;
  if (ci > g.n - 2) ci = g.n - 2;
  if (cj > g.n - 2) cj = g.n - 2;
  *i = ci;
  *j = cj;
  *fx = gx - (float)ci;
  *fz = gz - (float)cj;
  return 1;
}

// Narrows [r0, r1] to the parameters where o + r * d lies in [lo, hi] on one axis; false when
// it never does.
bool ray_clip(double o, double d, double lo, double hi, double *r0, double *r1) {
  if (d == 0.0) return o >= lo && o <= hi;
  double a = (lo - o) / d, b = (hi - o) / d;
  if (a > b) std::swap(a, b);
  if (a > *r0) *r0 = a;
  if (b < *r1) *r1 = b;
  return *r0 <= *r1;
}

bool under_surface(float ox, float oy, float oz, float dx, float dy, float dz, float r) {
  float h;
  return terrain_height(ox + dx * r, oz + dz * r, &h) && h >= oy + dy * r;
}

} // namespace

// ---- Grid lifetime -------------------------------------------------------------------------

void terrain_free() {
  terrain_release();
  g_sim.terrain.changes++;
}

void terrain_reset() {
  g_sim.terrain_active = 0;
  terrain_free();
}

int terrain_alloc(int n) {
  terrain_free();
  if (n < TERRAIN_MIN_N || n > TERRAIN_MAX_N) return 0;
  size_t count = (size_t)n * (size_t)n;
  g_sim.terrain.heights = (float *)std::calloc(count, sizeof(float));
  g_sim.terrain.materials = (uint8_t *)std::calloc(count, 1);
  g_sim.terrain.water = (float *)std::malloc(count * sizeof(float));
  if (!g_sim.terrain.heights || !g_sim.terrain.materials || !g_sim.terrain.water) {
    terrain_release();
    return 0;
  }
  g_sim.terrain.n = n;
  return 1;
}

int terrain_create(int cells, float cellSize, float height) {
  if (cells < TERRAIN_MIN_CELLS || cells > TERRAIN_MAX_CELLS) return 0;
  // A cell size or height that is not a finite number, or a grid too large to place, would
  // give every query NaN or out-of-range cells.
  if (!(cellSize > 0.0f) || !std::isfinite(cellSize) || !std::isfinite(height)) return 0;
  float origin = -(float)cells * cellSize * 0.5f;
  if (!std::isfinite(origin)) return 0;
  if (!terrain_alloc(cells + 1)) return 0;
  g_sim.terrain.cell = cellSize;
  g_sim.terrain.origin_x = origin;
  g_sim.terrain.origin_z = origin;
  size_t count = (size_t)g_sim.terrain.n * (size_t)g_sim.terrain.n;
  for (size_t k = 0; k < count; k++) {
    g_sim.terrain.heights[k] = height;
    g_sim.terrain.water[k] = TERRAIN_NO_WATER;
  }
  g_sim.terrain.changes++;
  return 1;
}

// ---- The terrain.bin file ------------------------------------------------------------------

int terrain_load_bytes(const unsigned char *data, size_t len) {
  if (data == nullptr || len < TERRAIN_HEADER || std::memcmp(data, kMagic, 8) != 0) return 0;
  int32_t n = (int32_t)get_u32(data + 8);
  if (n < TERRAIN_MIN_N || n > TERRAIN_MAX_N || len < terrain_file_size(n)) return 0;
  float cell = get_f32(data + 12), ox = get_f32(data + 16), oz = get_f32(data + 20);
  // The file's own checks stop at the magic, n and the length; a cell of 0, a negative or NaN
  // cell, or a non-finite origin would send every query to out-of-range cells, and non-finite
  // heights or water would reach part positions. Such files are damaged.
  if (!(cell > 0.0f) || !std::isfinite(cell) || !std::isfinite(ox) || !std::isfinite(oz)) return 0;
  size_t count = (size_t)n * (size_t)n;
  const unsigned char *hp = data + TERRAIN_HEADER, *mp = hp + 4 * count, *wp = mp + count;
  for (size_t k = 0; k < count; k++) {
    if (!std::isfinite(get_f32(hp + 4 * k)) || !std::isfinite(get_f32(wp + 4 * k))) return 0;
  }
  if (!terrain_alloc(n)) return 0;
  g_sim.terrain.cell = cell;
  g_sim.terrain.origin_x = ox;
  g_sim.terrain.origin_z = oz;
  for (size_t k = 0; k < count; k++) {
    g_sim.terrain.heights[k] = get_f32(hp + 4 * k);
    g_sim.terrain.materials[k] = mp[k] < TERRAIN_MATERIALS ? mp[k] : 0;
    g_sim.terrain.water[k] = get_f32(wp + 4 * k);
  }
  g_sim.terrain.changes++;
  return 1;
}

int terrain_load(const char *path) {
  size_t len = 0;
  char *bytes = vfs_load(path, &len);
  if (!bytes) return 0;
  int ok = terrain_load_bytes((const unsigned char *)bytes, len);
  std::free(bytes);
  return ok;
}

int terrain_encode(unsigned char **out, size_t *len) {
  *out = nullptr;
  *len = 0;
  const TerrainGrid &g = g_sim.terrain;
  if (g.n <= 0) return 0;
  size_t size = terrain_file_size(g.n), count = (size_t)g.n * (size_t)g.n;
  unsigned char *buf = (unsigned char *)std::malloc(size);
  if (!buf) return 0;
  std::memcpy(buf, kMagic, 8);
  unsigned char *p = put_u32(buf + 8, (uint32_t)g.n);
  p = put_f32(p, g.cell);
  p = put_f32(p, g.origin_x);
  p = put_f32(p, g.origin_z);
  for (size_t k = 0; k < count; k++) p = put_f32(p, g.heights[k]);
  std::memcpy(p, g.materials, count);
  p += count;
  for (size_t k = 0; k < count; k++) p = put_f32(p, g.water[k]);
  *out = buf;
  *len = size;
  return 1;
}

int terrain_save(const char *path) {
  unsigned char *bytes;
  size_t len;
  if (!terrain_encode(&bytes, &len)) return 0;
  // The grid goes to a temporary file beside the old one and replaces it only once it is
  // complete on disk, so a full disk or a crash never leaves a cut-off terrain behind.
  std::string tmp = std::string(path) + ".new";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  int ok = f != nullptr;
  if (ok) {
    ok = std::fwrite(bytes, 1, len, f) == len;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), path) == 0;
    if (!ok) std::remove(tmp.c_str());
  }
  std::free(bytes);
  return ok;
}

// ---- Activity ------------------------------------------------------------------------------

int terrain_sync() {
  g_sim.terrain_active = 0;
  const Instance *w = g_engine.workspace;
  if (w) {
    for (int i = 0; i < w->child_count; i++) {
      const Instance *c = w->children[i];
      if (c && c->class_name && std::strcmp(c->class_name, "Terrain") == 0) {
        g_sim.terrain_active = 1;
        break;
      }
    }
  }
  return g_sim.terrain_active;
}

void terrain_sync_found(int found) { g_sim.terrain_active = found ? 1 : 0; }

int terrain_on() { return g_sim.terrain.n > 0 && g_sim.terrain_active; }

// ---- Queries -------------------------------------------------------------------------------

int terrain_height(float x, float z, float *h) {
  if (!terrain_on()) return 0;
  int i, j;
  float fx, fz;
  if (!grid_at(x, z, &i, &j, &fx, &fz)) return 0;
  const int n = g_sim.terrain.n;
  const float *H = g_sim.terrain.heights;
  float h00 = H[j * n + i], h10 = H[j * n + i + 1], h01 = H[(j + 1) * n + i], h11 = H[(j + 1) * n + i + 1];
  if (fx + fz <= 1.0f)
    *h = h00 + (h10 - h00) * fx + (h01 - h00) * fz;
  else
    *h = h11 + (h01 - h11) * (1.0f - fx) + (h10 - h11) * (1.0f - fz);
  return 1;
}

int terrain_material_at(float x, float z) {
  if (!terrain_on()) return -1;
  int i, j;
  float fx, fz;
  if (!grid_at(x, z, &i, &j, &fx, &fz)) return -1;
  int vx = i + (fx > 0.5f ? 1 : 0), vz = j + (fz > 0.5f ? 1 : 0);
  return g_sim.terrain.materials[vz * g_sim.terrain.n + vx];
}

const char *terrain_material_name(float x, float z) {
  int code = terrain_material_at(x, z);
  return code < 0 ? nullptr : terrain_mat_name(code);
}

int terrain_water_at(float x, float z, float *level) {
  if (!terrain_on()) return 0;
  int i, j;
  float fx, fz;
  if (!grid_at(x, z, &i, &j, &fx, &fz)) return 0;
  const int n = g_sim.terrain.n;
  const float *W = g_sim.terrain.water;
  const float corners[4] = {W[j * n + i], W[j * n + i + 1], W[(j + 1) * n + i], W[(j + 1) * n + i + 1]};
  float best = corners[0];
  for (int k = 1; k < 4; k++)
    if (corners[k] > best) best = corners[k];
  // Written as a negated test so that a NaN level (an editor's fault) also reads as no water.
  if (!(best > TERRAIN_NO_WATER)) return 0;
  *level = best;
  return 1;
}

int terrain_ray(float ox, float oy, float oz, float dx, float dy, float dz, float maxDist, float *t) {
  if (!terrain_on() || !(maxDist >= 0.0f)) return 0;
  // A ray with a non-finite part is never over the grid at a finite point.
  const float parts[6] = {ox, oy, oz, dx, dy, dz};
  for (float v : parts)
    if (!std::isfinite(v)) return 0;
  const TerrainGrid &g = g_sim.terrain;
  const float step = 0.25f * g.cell;
  // Samples run r = k * step for k = 0, 1, 2 ... while r <= maxDist. Only the samples where the
  // ray can be over the grid can go under its surface, so the walk starts where the ray enters
  // the grid and ends where it leaves it. The box is widened by a cell and by the rounding of
  // single precision at these magnitudes, so no sample that the grid answers for is skipped.
  double span = (double)(g.n - 1) * g.cell;
  double padx = g.cell + 1e-5 * (std::fabs((double)ox) + std::fabs((double)g.origin_x) + span);
  double padz = g.cell + 1e-5 * (std::fabs((double)oz) + std::fabs((double)g.origin_z) + span);
  double r0 = 0.0, r1 = maxDist;
  if (!ray_clip(ox, dx, g.origin_x - padx, g.origin_x + span + padx, &r0, &r1)) return 0;
  if (!ray_clip(oz, dz, g.origin_z - padz, g.origin_z + span + padz, &r0, &r1)) return 0;
  double kFirst = std::floor(r0 / step) - 1.0;
  if (dx == 0.0f && dz == 0.0f) {
    // A vertical ray stays over one column: rising, only its first sample can be under the
    // surface; falling, it crosses the column's height once, so the walk starts just before.
    float h;
    if (!terrain_height(ox, oz, &h)) return 0;
    if (dy >= 0.0f) r1 = 0.0;
    else {
      double drop = (double)oy - h - 1e-5 * (std::fabs((double)oy) + std::fabs((double)h));
      kFirst = std::floor(drop / -(double)dy / step) - 2.0;
    }
  }
  if (!(kFirst >= 0.0)) kFirst = 0.0;
  double samples = std::floor(r1 / step) + 1.0 - kFirst; // infinite for a ray that never leaves
  if (!(samples <= (double)TERRAIN_RAY_MAX_SAMPLES)) samples = TERRAIN_RAY_MAX_SAMPLES;
  if (kFirst + 1.0 == kFirst) samples = 0; // so far out that every later sample is this one
  // Far from the origin or with a tiny direction, neighbouring samples can round to the same
  // point; the surface answers the same there, so only a new point is asked.
  float px = 0.0f, py = 0.0f, pz = 0.0f;
  for (int64_t c = 0; c <= (int64_t)samples; c++) {
    float r = (float)(kFirst + (double)c) * step;
    if (!(r <= maxDist)) break;
    float x = ox + dx * r, y = oy + dy * r, z = oz + dz * r, h;
    if (c > 0 && x == px && y == py && z == pz) continue;
    px = x, py = y, pz = z;
    if (!terrain_height(x, z, &h) || !(h >= y)) continue;
    float lo = r - step, hi = r;
    if (lo < 0.0f) lo = 0.0f;
    for (int b = 0; b < 20; b++) {
      float mid = (lo + hi) / 2.0f;
      if (under_surface(ox, oy, oz, dx, dy, dz, mid))
        hi = mid;
      else
        lo = mid;
    }
    *t = hi;
    return 1;
  }
  return 0;
}

const char *terrain_mat_name(int code) {
  return code >= 0 && code < TERRAIN_MATERIALS ? matNames[code] : matNames[0];
}

void terrain_mat_color(int code, float rgb[3]) {
  const float *c = code >= 0 && code < TERRAIN_MATERIALS ? matColors[code] : matColors[0];
  rgb[0] = c[0];
  rgb[1] = c[1];
  rgb[2] = c[2];
}
