// test_solids_checks.h - What a closed model must satisfy, for the tests of the operations that
// copy, spin and merge solids: every directed edge has exactly one reverse, and the signed volume
// the faces enclose.
#pragma once

#include "model.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

// "" when every directed edge of the faces firstF.. has exactly one face running it and exactly
// one running it back; otherwise the first offending edge, for the failure message.
inline std::string solid_open_edge(int32_t firstF = 0) {
  const ModelState &m = g_model;
  std::map<std::pair<int32_t, int32_t>, int32_t> count;
  for (int32_t f = firstF; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) count[{m.F[f].v[i], m.F[f].v[(i + 1) % m.F[f].n]}]++;
  for (const auto &[e, n] : count) {
    auto back = count.find({e.second, e.first});
    int32_t r = back == count.end() ? 0 : back->second;
    if (n != 1 || r != 1)
      return "edge " + std::to_string(e.first) + "->" + std::to_string(e.second) + " runs " + std::to_string(n) +
             " time(s), back " + std::to_string(r);
  }
  return "";
}

// The volume the faces firstF.. enclose: a sixth of the sum over the fan triangles of each face of
// p0 . (p1 x p2); positive for a closed surface whose faces point outward.
inline double solid_volume(int32_t firstF = 0) {
  const ModelState &m = g_model;
  double sum = 0;
  for (int32_t f = firstF; f < m.nf; f++) {
    const ModelVertex &a = m.V[m.F[f].v[0]];
    for (int32_t k = 2; k < m.F[f].n; k++) {
      const ModelVertex &b = m.V[m.F[f].v[k - 1]], &c = m.V[m.F[f].v[k]];
      sum += (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) + (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
  }
  return sum / 6;
}

// A sphere of the given radius about c in object obj: `bands` bands of `segments` faces from pole
// to pole (triangles at the poles, quads between), segments * bands faces, pointing outward.
inline void solid_sphere(Vector3 c, float radius, int32_t segments, int32_t bands, int32_t obj) {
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
