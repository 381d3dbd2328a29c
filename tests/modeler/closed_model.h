// closed_model.h - The closed-surface checks the modeler's operation tests share: whether every
// directed edge of the open model has exactly one reverse, the volume the faces enclose, and a
// closed sphere to run them on.
#pragma once

#include "model.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

// "" when the faces firstF.. form a closed, consistently wound surface: every directed edge
// (a -> b) held by exactly one face and its reverse (b -> a) by exactly one. Otherwise the first
// offending edge, for the failure message; a face wound the wrong way shows up as edges held twice.
inline std::string closed_open_edge(int32_t firstF = 0) {
  const ModelState &m = g_model;
  std::unordered_map<uint64_t, int32_t> held;
  for (int32_t f = firstF; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) held[em_key(m.F[f].v[i], m.F[f].v[(i + 1) % m.F[f].n])]++;
  for (const auto &[key, count] : held) {
    auto rev = held.find((key << 32) | (key >> 32));
    const int32_t back = rev == held.end() ? 0 : rev->second;
    if (count != 1 || back != 1)
      return "edge " + std::to_string((int32_t)(key >> 32)) + "->" + std::to_string((int32_t)(uint32_t)key) +
             " runs " + std::to_string(count) + " time(s), back " + std::to_string(back);
  }
  return "";
}

// The signed volume the faces firstF.. enclose, positive when they point outward: a sixth of the
// sum of p0 . (p(k-1) x p(k)) over every face's fan of triangles, in double precision.
inline double closed_volume(int32_t firstF = 0) {
  const ModelState &m = g_model;
  double sum = 0;
  for (int32_t f = firstF; f < m.nf; f++) {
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

// A sphere of the given radius about c in object obj: `bands` bands of `segments` faces from pole
// to pole (triangles at the poles, quads between), segments * bands faces, pointing outward.
inline void closed_sphere(Vector3 c, float radius, int32_t segments, int32_t bands, int32_t obj) {
  const float pi = 3.14159265358979f;
  int32_t top = add_v(c.x, c.y + radius, c.z, obj);
  int32_t first = g_model.nv;
  for (int32_t b = 1; b < bands; b++) {
    float phi = pi * (float)b / (float)bands;
    for (int32_t s = 0; s < segments; s++) {
      float th = 2 * pi * (float)s / (float)segments;
      add_v(c.x + radius * sinf(phi) * cosf(th), c.y + radius * cosf(phi), c.z - radius * sinf(phi) * sinf(th), obj);
    }
  }
  int32_t bottom = add_v(c.x, c.y - radius, c.z, obj);
  auto at = [&](int32_t b, int32_t s) { return first + (b - 1) * segments + s % segments; };
  for (int32_t s = 0; s < segments; s++) {
    int32_t t[3] = {top, at(1, s), at(1, s + 1)};
    add_f(3, t, 190, 190, 196, 1);
    for (int32_t b = 1; b + 1 < bands; b++) {
      int32_t q[4] = {at(b, s), at(b + 1, s), at(b + 1, s + 1), at(b, s + 1)};
      add_f(4, q, 190, 190, 196, 1);
    }
    int32_t u[3] = {bottom, at(bands - 1, s + 1), at(bands - 1, s)};
    add_f(3, u, 190, 190, 196, 1);
  }
}
