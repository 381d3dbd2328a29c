// model_fixtures.h - Small models the modeler's tests build straight into the open model: a cube,
// a grid of quads and a ring of quads, with the face, point and edge look-ups the tests share.
#pragma once

#include "model.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// A cube of half size h about c as object obj: corner i is +x for bit 0, +y for bit 1, +z for
// bit 2; faces -X, +X, -Y, +Y, -Z, +Z in that order, each counter-clockwise seen from outside.
// Returns the index of its first vertex.
inline int32_t fix_cube(Vector3 c, float h, int32_t obj) {
  int32_t first = g_model.nv;
  for (int32_t i = 0; i < 8; i++)
    add_v(c.x + ((i & 1) ? h : -h), c.y + ((i & 2) ? h : -h), c.z + ((i & 4) ? h : -h), obj);
  static const int32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto &q : quads) {
    int32_t v[4] = {first + q[0], first + q[1], first + q[2], first + q[3]};
    add_f(4, v, 190, 190, 196, 0);
  }
  return first;
}

// A w x h grid of quads in the plane y = 0 facing up, vertex (i, j) at index j * (w + 1) + i.
inline void fix_grid(int32_t w, int32_t h) {
  for (int32_t j = 0; j <= h; j++)
    for (int32_t i = 0; i <= w; i++) add_v((float)i, 0, (float)j, 0);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t a = j * (w + 1) + i;
      int32_t q[4] = {a, a + w + 1, a + w + 2, a + 1};
      add_f(4, q, 190, 190, 196, 0);
    }
}

// A cylinder of k sides and the given number of rings (at y = 0, 1, ...; ring r's vertex i at
// index r * k + i), side quads facing outward, and with caps a k-corner face at each end.
inline void fix_cylinder(int32_t k, int32_t rings, bool caps) {
  for (int32_t r = 0; r < rings; r++)
    for (int32_t i = 0; i < k; i++) {
      float a = 6.2831853f * (float)i / (float)k;
      add_v(sinf(a), (float)r, cosf(a), 0);
    }
  for (int32_t r = 0; r + 1 < rings; r++)
    for (int32_t i = 0; i < k; i++) {
      int32_t j = (i + 1) % k;
      int32_t q[4] = {r * k + i, r * k + j, (r + 1) * k + j, (r + 1) * k + i};
      add_f(4, q, 190, 190, 196, 0);
    }
  if (!caps) return;
  int32_t bottom[MAX_FACE_CORNERS], top[MAX_FACE_CORNERS];
  for (int32_t i = 0; i < k; i++) {
    bottom[i] = k - 1 - i;
    top[i] = (rings - 1) * k + i;
  }
  add_f(k, bottom, 190, 190, 196, 0);
  add_f(k, top, 190, 190, 196, 0);
}

// True when face f points away from p (its normal and the way from p to its centre agree).
inline bool fix_faces_away(int32_t f, Vector3 p) {
  Vector3 c = face_center(f), n = face_normal(f);
  return (c.x - p.x) * n.x + (c.y - p.y) * n.y + (c.z - p.z) * n.z > 0;
}

// The indices of the set bytes of a selection array of n bytes.
inline std::vector<int32_t> fix_set(const uint8_t *bytes, int32_t n) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < n; i++)
    if (bytes[i]) out.push_back(i);
  return out;
}

// The selected edges as sorted pairs, in sorted order.
inline std::vector<std::pair<int32_t, int32_t>> selected_edges() {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t e = 0; e < g_model.nes; e++)
    out.emplace_back(std::min(g_model.es[e].a, g_model.es[e].b), std::max(g_model.es[e].a, g_model.es[e].b));
  std::sort(out.begin(), out.end());
  return out;
}
