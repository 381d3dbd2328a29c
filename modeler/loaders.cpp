// loaders.cpp - Model files made elsewhere (glTF, GLB, OBJ) read into the modeler's terms: each
// mesh welded on its own, its triangles coloured by material and vertex colour.
#include "files.h"

#include "raylib.h"
#include "rlgl.h"

#include <cmath>
#include <cstring>

namespace {

// Corners closer than this are one vertex.
constexpr double WELD_DIST = 1e-4;
// The hash's cells are larger than the weld distance, so that a position's neighbourhood mostly
// lies in one cell (at most two per axis).
constexpr double WELD_CELL = 4e-4;
// Cell coordinates are clamped here before they become integers: far positions then share a
// cell, which costs time but never a wrong weld (distances are always measured).
constexpr double WELD_CELL_LIMIT = 1e15;

int64_t cell_of(double v) {
  double c = std::floor(v / WELD_CELL);
  if (!(c > -WELD_CELL_LIMIT)) c = -WELD_CELL_LIMIT;
  if (c > WELD_CELL_LIMIT) c = WELD_CELL_LIMIT;
  return (int64_t)c;
}

uint64_t cell_hash(int64_t x, int64_t y, int64_t z) {
  uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t)y * 0xC2B2AE3D27D4EB4Full + (h >> 29);
  h ^= (uint64_t)z * 0x165667B19E3779F9ull + (h >> 31);
  return h ^ (h >> 32);
}

void put_msg(std::string *err, const char *fmt, const char *arg) {
  char buf[700];
  snprintf(buf, sizeof buf, fmt, arg);
  *err = buf;
}

}  // namespace

void mload_weld(const float *xyz, int count, std::vector<float> *out, std::vector<int> *map) {
  out->clear();
  map->assign(count > 0 ? (size_t)count : 0, -1);
  if (count <= 0) return;
  // Open addressing: each slot holds the newest welded vertex of one cell (its cell is found
  // again from its position), and next[] chains the older ones of the same cell.
  size_t cap = 64;
  while (cap < (size_t)count * 2) cap *= 2;
  std::vector<int> head(cap, -1);
  std::vector<int> next;
  next.reserve((size_t)count);
  out->reserve((size_t)count * 3);
  auto slot_of = [&](int64_t cx, int64_t cy, int64_t cz) -> size_t {
    size_t s = cell_hash(cx, cy, cz) & (cap - 1);
    while (head[s] >= 0) {
      const float *p = out->data() + (size_t)head[s] * 3;
      if (cell_of(p[0]) == cx && cell_of(p[1]) == cy && cell_of(p[2]) == cz) break;
      s = (s + 1) & (cap - 1);
    }
    return s;
  };
  for (int i = 0; i < count; i++) {
    double x = xyz[i * 3], y = xyz[i * 3 + 1], z = xyz[i * 3 + 2];
    int best = -1;
    int64_t lo[3] = {cell_of(x - WELD_DIST), cell_of(y - WELD_DIST), cell_of(z - WELD_DIST)};
    int64_t hi[3] = {cell_of(x + WELD_DIST), cell_of(y + WELD_DIST), cell_of(z + WELD_DIST)};
    for (int64_t cx = lo[0]; cx <= hi[0]; cx++) {
      for (int64_t cy = lo[1]; cy <= hi[1]; cy++) {
        for (int64_t cz = lo[2]; cz <= hi[2]; cz++) {
          for (int w = head[slot_of(cx, cy, cz)]; w >= 0; w = next[(size_t)w]) {
            if (best >= 0 && w > best) continue;
            const float *p = out->data() + (size_t)w * 3;
            double dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < WELD_DIST) best = w;
          }
        }
      }
    }
    if (best < 0) {
      best = (int)next.size();
      out->push_back((float)x);
      out->push_back((float)y);
      out->push_back((float)z);
      size_t s = slot_of(cell_of(x), cell_of(y), cell_of(z));
      next.push_back(head[s]);
      head[s] = best;
    }
    (*map)[(size_t)i] = best;
  }
}

int mload_read(const char *path, std::vector<LoadedMesh> *meshes, std::string *err) {
  meshes->clear();
  Model model = LoadModel(path);
  if (model.meshCount <= 0 || !model.meshes) {
    UnloadModel(model);
    put_msg(err, "Vek couldn't read %s.", path);
    return 0;
  }
  if (model.boneCount > 0) {
    UnloadModel(model);
    *err = "This model has a skeleton (it can move): edit it in Blender.";
    return 0;
  }
  for (int i = 0; i < model.materialCount; i++) {
    const Material &mat = model.materials[i];
    if (mat.maps && mat.maps[MATERIAL_MAP_DIFFUSE].texture.id != rlGetTextureIdDefault()) {
      UnloadModel(model);
      *err = "This model has pictures on it (textures): edit it in Blender.";
      return 0;
    }
  }
  meshes->resize((size_t)model.meshCount);
  std::vector<int> map;
  for (int m = 0; m < model.meshCount; m++) {
    const Mesh &mesh = model.meshes[m];
    LoadedMesh &out = (*meshes)[(size_t)m];
    Color mc = WHITE;
    int mi = model.meshMaterial ? model.meshMaterial[m] : 0;
    if (mi >= 0 && mi < model.materialCount && model.materials[mi].maps)
      mc = model.materials[mi].maps[MATERIAL_MAP_DIFFUSE].color;
    int nvert = mesh.vertexCount > 0 && mesh.vertices ? mesh.vertexCount : 0;
    int64_t ntri = mesh.indices ? (mesh.triangleCount > 0 ? mesh.triangleCount : 0) : nvert / 3;
    bool bad = false;
    for (int64_t i = 0; i < (int64_t)nvert * 3 && !bad; i++) bad = !std::isfinite(mesh.vertices[i]);
    if (mesh.indices) {
      for (int64_t i = 0; i < ntri * 3 && !bad; i++) bad = mesh.indices[i] >= (unsigned)nvert;
    }
    if (bad) {
      UnloadModel(model);
      meshes->clear();
      put_msg(err, "Vek couldn't read %s.", path);
      return 0;
    }
    mload_weld(mesh.vertices, nvert, &out.pos, &map);
    out.smooth = mesh.normals != nullptr;
    out.tri.reserve((size_t)ntri * 3);
    out.rgb.reserve((size_t)ntri * 3);
    for (int64_t t = 0; t < ntri; t++) {
      int c[3];
      for (int k = 0; k < 3; k++) {
        int64_t e = t * 3 + k;
        c[k] = mesh.indices ? (int)mesh.indices[e] : (int)e;
      }
      int a = map[(size_t)c[0]], b = map[(size_t)c[1]], d = map[(size_t)c[2]];
      if (a == b || b == d || a == d) continue;
      out.tri.insert(out.tri.end(), {a, b, d});
      unsigned char rgb[3] = {mc.r, mc.g, mc.b};
      if (mesh.colors) {
        const unsigned char *vc = mesh.colors + (size_t)c[0] * 4;
        for (int k = 0; k < 3; k++) rgb[k] = (unsigned char)(vc[k] * rgb[k] / 255);
      }
      out.rgb.insert(out.rgb.end(), {rgb[0], rgb[1], rgb[2]});
    }
  }
  UnloadModel(model);
  return 1;
}
