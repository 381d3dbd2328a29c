// closed_model.h - The closed-surface checks the modeler's operation tests share: whether every
// directed edge of the open model has exactly one reverse, and the volume the faces enclose.
#pragma once

#include "model.h"

#include <cstdint>
#include <unordered_map>

// The number of directed face edges (a -> b) that break a closed, consistently wound surface:
// those held by more than one face, and those whose reverse (b -> a) no face holds, or more than
// one face holds. 0 for a closed surface; a face wound the wrong way shows up as its own edges
// being held twice.
inline int32_t closed_bad_edges() {
  const ModelState &m = g_model;
  std::unordered_map<uint64_t, int32_t> held;
  for (int32_t f = 0; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) held[em_key(m.F[f].v[i], m.F[f].v[(i + 1) % m.F[f].n])]++;
  int32_t bad = 0;
  for (const auto &[key, count] : held) {
    auto rev = held.find((key << 32) | (key >> 32));
    if (count != 1 || rev == held.end() || rev->second != 1) bad += count;
  }
  return bad;
}

// The signed volume the faces enclose, positive when they point outward: a sixth of the sum of
// p0 . (p(k-1) x p(k)) over every face's fan of triangles, in double precision.
inline double closed_volume() {
  const ModelState &m = g_model;
  double sum = 0;
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    const ModelVertex &a = m.V[face.v[0]];
    for (int32_t k = 2; k < face.n; k++) {
      const ModelVertex &b = m.V[face.v[k - 1]], &c = m.V[face.v[k]];
      double cx = (double)b.y * c.z - (double)b.z * c.y;
      double cy = (double)b.z * c.x - (double)b.x * c.z;
      double cz = (double)b.x * c.y - (double)b.y * c.x;
      sum += a.x * cx + a.y * cy + a.z * cz;
    }
  }
  return sum / 6;
}
