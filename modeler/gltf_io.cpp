// gltf_io.cpp - The visible parts of a subtree exported as one binary glTF file, and model files
// copied into a game's models/ folder with the files they name.
#include "gltf_io.h"

#include "files.h"              // put_int, put_num, glb_heads: the modeler's own GLB writer
#include "../platform/files.h"  // plat_*: the modeler's files.h hides the platform's by name

#include "assets.h"  // asset_model, asset_model_bounds
#include "geom.h"    // Mat3, geom_rot_matrix, geom_to_world, geom_dir_world, part_half_size
#include "instance.h"
#include "props.h"
#include "raylib.h"  // IsFileExtension, TraceLog

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- Messages ----

void say(char *message, int size, const char *fmt, ...) {
  if (!message || size <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, (size_t)size, fmt, ap);
  va_end(ap);
}

// ---- Part meshes ----

// One part's triangles, unindexed: three vertices each, a position and a normal per vertex.
struct PartMesh {
  std::vector<float> pos, nrm;
  PartMesh() {
    pos.reserve(768 * 3);
    nrm.reserve(768 * 3);
  }
  int count() const { return (int)(pos.size() / 3); }
};

// v made unit into out; 0 when that can't be done (missing, zero, or not finite).
int unit(const float *v, float out[3]) {
  if (!v) return 0;
  const double l = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
  if (!(l > 1e-9) || !std::isfinite(l)) return 0;
  for (int k = 0; k < 3; k++) out[k] = (float)(v[k] / l);
  return 1;
}

// Appends the triangle a, b, c (world space). A triangle without area, or with a coordinate
// that is not a finite number, is dropped. Each corner takes its given normal made unit; one
// not given, or one that can't be made unit, takes the triangle's flat normal.
void tri_add(PartMesh &m, const float a[3], const float b[3], const float c[3], const float *na = nullptr,
             const float *nb = nullptr, const float *nc = nullptr) {
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(a[k]) || !std::isfinite(b[k]) || !std::isfinite(c[k])) return;
  // In double: the differences and products of any two finite floats stay finite there.
  const double e1[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
  const double e2[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len >= 1e-12)) return;
  const float flat[3] = {(float)(n[0] / len), (float)(n[1] / len), (float)(n[2] / len)};
  const float *corner[3] = {a, b, c}, *given[3] = {na, nb, nc};
  for (int i = 0; i < 3; i++) {
    float u[3];
    if (!unit(given[i], u)) memcpy(u, flat, sizeof u);
    m.pos.insert(m.pos.end(), corner[i], corner[i] + 3);
    m.nrm.insert(m.nrm.end(), u, u + 3);
  }
}

// A polygon of 3 or 4 corners in part space, turned to face away from `inside` (a point inside
// the solid, in part space) and added as flat triangles. The winding is decided in part space,
// where the corners are exact: a rotation keeps it.
void face(PartMesh &m, const Mat3 &R, const float position[3], float c[][3], int n, const float inside[3]) {
  double e1[3], e2[3], mid[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    e1[k] = (double)c[1][k] - c[0][k];
    e2[k] = (double)c[2][k] - c[0][k];
    for (int i = 0; i < n; i++) mid[k] += c[i][k];
    mid[k] = mid[k] / n - inside[k];
  }
  const double nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2], nz = e1[0] * e2[1] - e1[1] * e2[0];
  if (nx * mid[0] + ny * mid[1] + nz * mid[2] < 0)
    for (int k = 0; k < 3; k++) std::swap(c[1][k], c[n - 1][k]);
  float w[4][3];
  for (int i = 0; i < n; i++) geom_to_world(w[i], &R, position, c[i]);
  tri_add(m, w[0], w[1], w[2]);
  if (n == 4) tri_add(m, w[0], w[2], w[3]);
}

// The six rectangles of a block of half sizes h.
void box(PartMesh &m, const Mat3 &R, const float position[3], const float h[3]) {
  static const float centre[3] = {0, 0, 0};
  for (int a = 0; a < 3; a++) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (float s : {-1.0f, 1.0f}) {
      float c[4][3];
      const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
      for (int i = 0; i < 4; i++) {
        c[i][a] = s * h[a];
        c[i][u] = su[i] * h[u];
        c[i][v] = sv[i] * h[v];
      }
      face(m, R, position, c, 4, centre);
    }
  }
}

// A wedge (corner 0: the slope rises from the bottom front edge to the top back edge) or a corner
// wedge (corner 1: a pyramid on the bottom rectangle with its top at (+hx, +hy, +hz)). Every face
// is turned away from the solid's centroid: the slopes pass through the part's Position, so the
// Position can't tell their sides apart.
void wedge(PartMesh &m, const Mat3 &R, const float position[3], const float h[3], int corner) {
  const float x = h[0], y = h[1], z = h[2];
  float bottom[4][3] = {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}};
  float right[3][3] = {{x, -y, -z}, {x, -y, z}, {x, y, z}};
  if (!corner) {
    const float inside[3] = {0, -y / 3, z / 3};
    float back[4][3] = {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}};
    float slope[4][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, z}, {-x, y, z}};
    float left[3][3] = {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}};
    face(m, R, position, bottom, 4, inside);
    face(m, R, position, back, 4, inside);
    face(m, R, position, slope, 4, inside);
    face(m, R, position, right, 3, inside);
    face(m, R, position, left, 3, inside);
    return;
  }
  const float inside[3] = {x / 4, -y / 2, z / 4};
  float back[3][3] = {{-x, -y, z}, {x, -y, z}, {x, y, z}};
  float front[3][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, z}};
  float left[3][3] = {{-x, -y, -z}, {-x, -y, z}, {x, y, z}};
  face(m, R, position, bottom, 4, inside);
  face(m, R, position, right, 3, inside);
  face(m, R, position, back, 3, inside);
  face(m, R, position, front, 3, inside);
  face(m, R, position, left, 3, inside);
}

constexpr int kBands = 16, kSteps = 24, kRim = 32;
constexpr double kPi = 3.14159265358979323846;

// A sphere of radius r about the Position: 16 bands from the bottom pole to the top one, 24 steps
// around; the bands at the poles are fans. Every vertex's normal is its direction from the
// centre. Corner (i, j) lies at latitude -pi/2 + i pi/16 and longitude j 2pi/24; with
// P = (cos lat cos lon, sin lat, cos lat sin lon), dP/dlat x dP/dlon points outward, so each
// cell is (i, j), (i+1, j), (i+1, j+1) and (i, j), (i+1, j+1), (i, j+1).
void ball(PartMesh &m, const float position[3], float r) {
  struct Dirs {
    float d[kBands + 1][kSteps + 1][3];
  };
  static const Dirs table = [] {
    Dirs t;
    for (int i = 0; i <= kBands; i++)
      for (int j = 0; j <= kSteps; j++) {
        const double lat = -kPi / 2 + i * kPi / kBands, lon = (j % kSteps) * 2 * kPi / kSteps;
        // The poles exactly, so the fans meet in one point.
        const double cl = i == 0 || i == kBands ? 0.0 : std::cos(lat);
        const double sl = i == 0 ? -1.0 : i == kBands ? 1.0 : std::sin(lat);
        t.d[i][j][0] = (float)(cl * std::cos(lon));
        t.d[i][j][1] = (float)sl;
        t.d[i][j][2] = (float)(cl * std::sin(lon));
      }
    return t;
  }();
  const auto &dir = table.d;
  float p[kBands + 1][kSteps + 1][3];
  for (int i = 0; i <= kBands; i++)
    for (int j = 0; j <= kSteps; j++)
      for (int k = 0; k < 3; k++) p[i][j][k] = position[k] + r * dir[i][j][k];
  for (int i = 0; i < kBands; i++)
    for (int j = 0; j < kSteps; j++) {
      if (i != kBands - 1) tri_add(m, p[i][j], p[i + 1][j], p[i + 1][j + 1], dir[i][j], dir[i + 1][j], dir[i + 1][j + 1]);
      if (i != 0) tri_add(m, p[i][j], p[i + 1][j + 1], p[i][j + 1], dir[i][j], dir[i + 1][j + 1], dir[i][j + 1]);
    }
}

// A cylinder along the part's X axis, length 2 hx, radius r, 32 steps around. With rim points
// P = (x, r cos a, r sin a), dP/da x dP/dx points outward: each side step is (-, k), (-, k+1),
// (+, k+1) and (-, k), (+, k+1), (+, k). The ends are fans from their centres, flat.
void cylinder(PartMesh &m, const Mat3 &R, const float position[3], float hx, float r) {
  float rim[2][kRim + 1][3], n[kRim + 1][3];
  for (int k = 0; k <= kRim; k++) {
    const double a = (k % kRim) * 2 * kPi / kRim;
    const float radial[3] = {0, (float)std::cos(a), (float)std::sin(a)};
    geom_dir_world(n[k], &R, radial);
    for (int e = 0; e < 2; e++) {
      const float local[3] = {e ? hx : -hx, r * radial[1], r * radial[2]};
      geom_to_world(rim[e][k], &R, position, local);
    }
  }
  float ends[2][3];
  for (int e = 0; e < 2; e++) {
    const float local[3] = {e ? hx : -hx, 0, 0};
    geom_to_world(ends[e], &R, position, local);
  }
  for (int k = 0; k < kRim; k++) {
    tri_add(m, rim[0][k], rim[0][k + 1], rim[1][k + 1], n[k], n[k + 1], n[k + 1]);
    tri_add(m, rim[0][k], rim[1][k + 1], rim[1][k], n[k], n[k + 1], n[k]);
    tri_add(m, ends[1], rim[1][k], rim[1][k + 1]);
    tri_add(m, ends[0], rim[0][k + 1], rim[0][k]);
  }
}

// A MeshPart's model from the presentation's cache, centred on its bounds and stretched to the
// part's size. Answers 0 when the model does not load (the caller makes a block instead).
int mesh_model(PartMesh &m, const Instance *p, const Mat3 &R, const float h[3]) {
  static const int meshId = prop_intern("MeshId");
  const char *id = P_str(p, meshId);
  if (!*id) return 0;
  const Model *model = asset_model(id);
  if (!model) return 0;
  const BoundingBox b = asset_model_bounds(id);
  const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
  float centre[3], scale[3];
  bool stretched = true;  // every axis keeps some extent: normals can follow the stretch
  for (int k = 0; k < 3; k++) {
    const float extent = hi[k] - lo[k];
    centre[k] = (lo[k] + hi[k]) / 2;
    scale[k] = extent > 1e-6f ? 2 * h[k] / extent : 1;
    if (!(scale[k] > 0)) stretched = false;
  }
  for (int mi = 0; mi < model->meshCount; mi++) {
    const Mesh &mesh = model->meshes[mi];
    if (!mesh.vertices || mesh.vertexCount <= 0 || mesh.triangleCount <= 0) continue;
    const int64_t nv = mesh.vertexCount;
    int64_t tris = mesh.triangleCount;
    if (!mesh.indices && tris * 3 > nv) tris = nv / 3;
    for (int64_t t = 0; t < tris; t++) {
      float w[3][3], wn[3][3];
      const float *given[3] = {nullptr, nullptr, nullptr};
      bool inRange = true;
      for (int c = 0; c < 3; c++) {
        const int64_t v = mesh.indices ? (int64_t)mesh.indices[3 * t + c] : 3 * t + c;
        if (v >= nv) {
          inRange = false;
          break;
        }
        float local[3];
        for (int k = 0; k < 3; k++) local[k] = (mesh.vertices[3 * v + k] - centre[k]) * scale[k];
        geom_to_world(w[c], &R, p->position, local);
        if (mesh.normals && stretched) {
          // A normal follows the inverse of the stretch.
          float ln[3];
          for (int k = 0; k < 3; k++) ln[k] = mesh.normals[3 * v + k] / scale[k];
          geom_dir_world(wn[c], &R, ln);
          given[c] = wn[c];
        }
      }
      if (inRange) tri_add(m, w[0], w[1], w[2], given[0], given[1], given[2]);
    }
  }
  return 1;
}

// The triangles of one part, by its class and then its Shape.
void part_mesh(PartMesh &m, const Instance *p) {
  Mat3 R;
  geom_rot_matrix(p->orientation, &R);
  float h[3];
  part_half_size(p, h);
  if (p->shape_kind == 2 || p->shape_kind == 3) wedge(m, R, p->position, h, p->shape_kind == 3);
  else if (p->shape_kind == 5 && mesh_model(m, p, R, h)) return;
  else if (p->shape_kind != 5 && p->shape == 1) ball(m, p->position, std::fmin(h[0], std::fmin(h[1], h[2])));
  else if (p->shape_kind != 5 && p->shape == 2) cylinder(m, R, p->position, h[0], std::fmin(h[1], h[2]));
  else box(m, R, p->position, h);
}

// ---- Choosing the parts ----

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Appends the parts of the subtree that show, root first, then depth first in child order; the
// walk goes below every instance, taken or not, with a stack of its own.
void collect(Instance *root, std::vector<Instance *> &list) {
  inst_walk_from(root, [&](Instance *x) {
    if (!x->is_part || !(x->transparency < 1) || strcmp(x->name, "HumanoidRootPart") == 0) return;
    // Worlds come from anyone: a part that is nowhere can't be drawn by anyone else either.
    if (!finite3(x->position) || !finite3(x->size) || !finite3(x->orientation)) return;
    list.push_back(x);
  });
}

// ---- Materials ----

struct Colour {
  float c[4];
};

struct ColourKey {
  uint32_t b[4];
  bool operator==(const ColourKey &o) const { return memcmp(b, o.b, sizeof b) == 0; }
};
struct ColourHash {
  size_t operator()(const ColourKey &k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : k.b) h = (h ^ v) * 1099511628211ull;
    return (size_t)h;
  }
};

// The distinct colours in first-use order: a colour is the first entry whose every channel lies
// within 0.001. Entries are only appended, so the entry a colour first matched stays its first
// match: the exact colours seen are remembered and skip the scan.
struct Materials {
  std::vector<Colour> list;
  std::unordered_map<ColourKey, int, ColourHash> seen;

  int index_of(const Colour &col) {
    ColourKey key;
    memcpy(key.b, col.c, sizeof key.b);
    auto it = seen.find(key);
    if (it != seen.end()) return it->second;
    int found = -1;
    for (size_t i = 0; i < list.size() && found < 0; i++) {
      const float *e = list[i].c;
      if (std::fabs(e[0] - col.c[0]) < 0.001f && std::fabs(e[1] - col.c[1]) < 0.001f &&
          std::fabs(e[2] - col.c[2]) < 0.001f && std::fabs(e[3] - col.c[3]) < 0.001f)
        found = (int)i;
    }
    if (found < 0) {
      found = (int)list.size();
      list.push_back(col);
    }
    seen.emplace(key, found);
    return found;
  }
};

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN reads as 0

// ---- The JSON text ----

void put_fixed4(std::string &s, double v) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  s.append(buf, r.ptr);
}

// The length of the well-formed UTF-8 sequence at p (up to end), or 0 when none starts there.
int utf8_len(const unsigned char *p, const unsigned char *end) {
  const unsigned char c = p[0];
  int n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (end - p < n) return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A JSON string: quote and backslash escaped, control characters as \u00XX, and each byte that
// does not start well-formed UTF-8 as U+FFFD, so any Name gives valid JSON.
void put_name(std::string &s, const char *name) {
  s += '"';
  const unsigned char *p = (const unsigned char *)name, *end = p + strlen(name);
  while (p < end) {
    const int n = utf8_len(p, end);
    if (n == 0) {
      s += "\xEF\xBF\xBD";
      p++;
      continue;
    }
    if (n == 1 && (*p == '"' || *p == '\\')) {
      s += '\\';
      s += (char)*p;
    } else if (n == 1 && *p < 32) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", *p);
      s += buf;
    } else {
      s.append((const char *)p, (size_t)n);
    }
    p += n;
  }
  s += '"';
}

// One written part: its node and mesh name, vertex count, bounds and material.
struct Written {
  const Instance *part;
  int count;
  float lo[3], hi[3];
  int material;
};

std::string json_text(const std::vector<Written> &parts, const Materials &mats) {
  const size_t n = parts.size();
  std::string s;
  s.reserve(256 + n * 420 + mats.list.size() * 130);
  s += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Vek Studio\"},\"scene\":0,\"scenes\":[{\"nodes\":[";
  for (size_t i = 0; i < n; i++) {
    if (i) s += ',';
    put_int(s, (int64_t)i);
  }
  s += "]}],\"nodes\":[";
  for (size_t i = 0; i < n; i++) {
    s += i ? ",{\"name\":" : "{\"name\":";
    put_name(s, parts[i].part->name);
    s += ",\"mesh\":";
    put_int(s, (int64_t)i);
    s += '}';
  }
  s += "],\"meshes\":[";
  for (size_t i = 0; i < n; i++) {
    s += i ? ",{\"name\":" : "{\"name\":";
    put_name(s, parts[i].part->name);
    s += ",\"primitives\":[{\"attributes\":{\"POSITION\":";
    put_int(s, 2 * (int64_t)i);
    s += ",\"NORMAL\":";
    put_int(s, 2 * (int64_t)i + 1);
    s += "},\"material\":";
    put_int(s, parts[i].material);
    s += "}]}";
  }
  s += "],\"materials\":[";
  for (size_t i = 0; i < mats.list.size(); i++) {
    const float *c = mats.list[i].c;
    s += i ? ",{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" : "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
    for (int k = 0; k < 3; k++) {
      put_fixed4(s, std::pow((double)c[k], 2.2));
      s += ',';
    }
    put_fixed4(s, c[3]);
    s += "],\"metallicFactor\":0,\"roughnessFactor\":0.8}";
    if (c[3] < 0.999f) s += ",\"alphaMode\":\"BLEND\"";
    s += '}';
  }
  s += "],\"accessors\":[";
  for (size_t i = 0; i < n; i++) {
    const Written &w = parts[i];
    s += i ? ",{\"bufferView\":" : "{\"bufferView\":";
    put_int(s, 2 * (int64_t)i);
    s += ",\"componentType\":5126,\"count\":";
    put_int(s, w.count);
    s += ",\"type\":\"VEC3\",\"min\":[";
    for (int k = 0; k < 3; k++) {
      if (k) s += ',';
      put_num(s, w.lo[k]);
    }
    s += "],\"max\":[";
    for (int k = 0; k < 3; k++) {
      if (k) s += ',';
      put_num(s, w.hi[k]);
    }
    s += "]},{\"bufferView\":";
    put_int(s, 2 * (int64_t)i + 1);
    s += ",\"componentType\":5126,\"count\":";
    put_int(s, w.count);
    s += ",\"type\":\"VEC3\"}";
  }
  s += "],\"bufferViews\":[";
  uint64_t offset = 0;
  for (size_t i = 0; i < n; i++) {
    const uint64_t len = (uint64_t)parts[i].count * 12;
    for (int half = 0; half < 2; half++) {
      s += i || half ? ",{\"buffer\":0,\"byteOffset\":" : "{\"buffer\":0,\"byteOffset\":";
      put_int(s, (int64_t)(offset + half * len));
      s += ",\"byteLength\":";
      put_int(s, (int64_t)len);
      s += ",\"target\":34962}";
    }
    offset += 2 * len;
  }
  s += "],\"buffers\":[{\"byteLength\":";
  put_int(s, (int64_t)offset);
  s += "}]}";
  while (s.size() % 4) s += ' ';
  return s;
}

int export_parts(Instance *root, const char *path, char *message, int messageSize) {
  std::vector<Instance *> list;
  list.reserve(64);
  collect(root, list);
  Materials mats;
  std::vector<Written> written;
  written.reserve(list.size());
  std::vector<float> bin;
  PartMesh m;
  for (Instance *p : list) {
    m.pos.clear();
    m.nrm.clear();
    part_mesh(m, p);
    // A part without a triangle would need an empty accessor, which glTF forbids: it is left out.
    if (m.count() == 0) continue;
    Written w{p, m.count(), {m.pos[0], m.pos[1], m.pos[2]}, {m.pos[0], m.pos[1], m.pos[2]}, 0};
    for (size_t i = 3; i < m.pos.size(); i += 3)
      for (int k = 0; k < 3; k++) {
        w.lo[k] = std::fmin(w.lo[k], m.pos[i + k]);
        w.hi[k] = std::fmax(w.hi[k], m.pos[i + k]);
      }
    const Colour col{{clamp01(p->color[0]), clamp01(p->color[1]), clamp01(p->color[2]), clamp01(1 - p->transparency)}};
    w.material = mats.index_of(col);
    written.push_back(w);
    bin.insert(bin.end(), m.pos.begin(), m.pos.end());
    bin.insert(bin.end(), m.nrm.begin(), m.nrm.end());
  }
  if (written.empty()) {
    say(message, messageSize, "There are no visible parts in %s to export.", root->name);
    return 0;
  }
  const std::string json = json_text(written, mats);
  const uint64_t binLen = bin.size() * sizeof(float);
  unsigned char head[20], binHead[8];
  if (!glb_heads(json.size(), binLen, head, binHead)) {
    say(message, messageSize, "Couldn't write %s", path);
    return 0;
  }
  std::string file;
  file.reserve(sizeof head + json.size() + sizeof binHead + binLen);
  file.append((const char *)head, sizeof head);
  file += json;
  file.append((const char *)binHead, sizeof binHead);
  file.append((const char *)bin.data(), binLen);
  // Through a temporary file renamed into place: a full disk leaves the old export whole.
  if (!plat_write_file(path, file.data(), file.size())) {
    say(message, messageSize, "Couldn't write %s", path);
    return 0;
  }
  say(message, messageSize, "%d parts", (int)written.size());
  return 1;
}

// ---- Import ----

// A model's folder name: the file name without its extension, each character other than A-Z,
// a-z, 0-9, "-" and "_" made "_" (a UTF-8 character once), at most 127 bytes; "model" when empty.
std::string model_name(const char *file) {
  const char *dot = strrchr(file, '.');
  const size_t len = dot ? (size_t)(dot - file) : strlen(file);
  std::string name;
  for (size_t i = 0; i < len && name.size() < 127; i++) {
    const unsigned char c = (unsigned char)file[i];
    if ((c & 0xC0) == 0x80 && i > 0 && ((unsigned char)file[i - 1] & 0x80)) continue;  // within a character
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name += keep ? (char)c : '_';
  }
  return name.empty() ? "model" : name;
}

std::string read_text(const char *path) {
  std::string text;
  FILE *f = fopen(path, "rb");
  if (!f) return text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

constexpr size_t kMaxRef = 599;

// The references a text glTF file (every "uri") or an OBJ file (every "mtllib" line) names, as
// written. One longer than 599 bytes is left out: cut, it would name another file.
std::vector<std::string> references(const std::string &text, bool obj) {
  std::vector<std::string> refs;
  const std::string key = obj ? "mtllib" : "\"uri\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    size_t p = at + key.size();
    if (obj) {
      // The word only: not the end of a longer word, and followed by a space or a tab.
      if (at > 0 && !isspace((unsigned char)text[at - 1])) continue;
      if (p >= text.size() || (text[p] != ' ' && text[p] != '\t')) continue;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) p++;
      const size_t e = text.find_first_of("\r\n", p);
      const std::string ref = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
      if (ref.size() <= kMaxRef) refs.push_back(ref);
    } else {
      while (p < text.size() && strchr(" \t\r\n:", text[p])) p++;
      if (p >= text.size() || text[p] != '"') continue;
      const size_t e = text.find('"', p + 1);
      if (e == std::string::npos) continue;
      if (e - p - 1 <= kMaxRef) refs.push_back(text.substr(p + 1, e - p - 1));
    }
  }
  return refs;
}

// The reference as a path below the model's folder ("/" between folders; a backslash separates
// them too, and "%20" is a space), or "" when it must not be followed: empty, embedded data,
// absolute, with a drive letter or any ":", or with "..".
std::string usable(std::string ref) {
  for (char &c : ref)
    if (c == '\\') c = '/';
  if (ref.empty() || ref.rfind("data:", 0) == 0 || ref.find("..") != std::string::npos || ref[0] == '/' ||
      ref.find(':') != std::string::npos)
    return "";
  std::string out;
  for (size_t i = 0; i < ref.size(); i++) {
    if (ref.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += ref[i];
    }
  }
  return out;
}

// Copies fromFolder/ref to toFolder/ref, making the folders on the way; a missing file leaves
// a warning in the log.
void copy_reference(const std::string &fromFolder, const std::string &toFolder, const std::string &ref) {
  const std::string from = fromFolder + "/" + ref, to = toFolder + "/" + ref;
  for (size_t s = to.find('/', toFolder.size() + 1); s != std::string::npos; s = to.find('/', s + 1))
    plat_mkdir(to.substr(0, s).c_str());
  if (!plat_copy_file(from.c_str(), to.c_str())) TraceLog(LOG_WARNING, "import: missing %s", from.c_str());
}

}  // namespace

int gltf_export(Instance *root, const char *path, char *message, int messageSize) {
  if (message && messageSize > 0) message[0] = 0;
  if (!root || !path) {
    say(message, messageSize, "Couldn't write %s", path ? path : "");
    return 0;
  }
  try {
    return export_parts(root, path, message, messageSize);
  } catch (const std::bad_alloc &) {
    // A world too large for memory: nothing was written.
    say(message, messageSize, "Couldn't write %s", path);
    return 0;
  }
}

void gltf_file_name(const char *name, char *out, int size) {
  if (!out || size <= 0) return;
  if (!name) name = "";
  int n = 0;
  const int most = size - 1 < 127 ? size - 1 : 127;
  for (const char *c = name; *c && n < most; c++) out[n++] = strchr("\\/:*?\"<>| ", *c) ? '_' : *c;
  // Cut at a character's start, so the name stays whole UTF-8.
  if ((int)strlen(name) > n)
    while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) n--;
  out[n] = 0;
}

int gltf_is_model_file(const char *path) { return path && IsFileExtension(path, ".glb;.gltf;.obj") ? 1 : 0; }

int gltf_copy_import(const char *source, const char *gameFolder, char *relativeOut, int relativeOutSize,
                     char *message, int messageSize) {
  if (relativeOut && relativeOutSize > 0) relativeOut[0] = 0;
  if (message && messageSize > 0) message[0] = 0;
  if (!gltf_is_model_file(source)) {
    say(message, messageSize, "Vek can import .glb, .gltf and .obj models.");
    return 0;
  }
  if (!gameFolder) {
    say(message, messageSize, "Couldn't copy %s", source);
    return 0;
  }
  const char *slash = strrchr(source, '/');
  const char *file = slash ? slash + 1 : source;
  const std::string sourceFolder = slash ? std::string(source, (size_t)(slash - source)) : std::string(".");
  const std::string name = model_name(file);
  const std::string models = std::string(gameFolder) + "/models";
  const bool madeModels = !plat_exists(models.c_str());
  if (!plat_mkdir(models.c_str())) {
    say(message, messageSize, "Couldn't copy %s", source);
    return 0;
  }
  // A folder that is there already holds another model: count on (past 999 too) to a free one.
  std::string folder = name;
  for (long n = 2; plat_exists((models + "/" + folder).c_str()); n++) folder = name + std::to_string(n);
  const std::string target = models + "/" + folder;
  const std::string rel = "models/" + folder + "/" + file;
  const auto undo = [&] {
    rmdir(target.c_str());
    if (madeModels) rmdir(models.c_str());
  };
  if (!relativeOut || rel.size() >= (size_t)relativeOutSize || !plat_mkdir(target.c_str()) ||
      !plat_copy_file(source, (target + "/" + file).c_str())) {
    undo();
    say(message, messageSize, "Couldn't copy %s", source);
    return 0;
  }
  memcpy(relativeOut, rel.c_str(), rel.size() + 1);
  if (IsFileExtension(source, ".glb")) return 1;
  for (const std::string &ref : references(read_text(source), IsFileExtension(source, ".obj"))) {
    const std::string path = usable(ref);
    if (!path.empty()) copy_reference(sourceFolder, target, path);
  }
  return 1;
}
