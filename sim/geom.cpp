// geom.cpp - Part geometry: rotations, frames, boxes, exact shapes, ray and point tests.
//
// Everything here is a pure function of its arguments computed in single precision, with the
// arithmetic written out in a fixed order so that every caller (simulation, renderer, studio,
// network) gets bit-identical results for the same inputs.
#include "geom.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>

#include "instance.h"
#include "simstate.h"

namespace {

float geom_angle(float deg) { return std::isfinite(deg) ? deg * GEOM_DEG2RAD : 0.0f; }

float geom_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void geom_set(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void geom_plane(FacePlane *p, float nx, float ny, float nz, float offset) {
  geom_set(p->normal, nx, ny, nz);
  p->offset = offset;
}

// Unit normal (0, a/L, -b/L) of a slope through the part centre. A slope of a part without
// extent on both axes has no direction; its plane then constrains nothing (normal 0, offset 0)
// instead of dividing 0 by 0.
void geom_slope(FacePlane *p, float nx_num, float ny_num, float nz_num, float L) {
  if (!(L > 0.0f) || !std::isfinite(L)) {
    geom_plane(p, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  geom_plane(p, nx_num / L, ny_num / L, nz_num / L, 0.0f);
}

// Ray against a convex solid given by planes, in part space.
int geom_ray_planes(const FacePlane *pl, int n, const float o[3], const float l[3], float maxDist,
                    float *t, const float **normal) {
  float tEnter = 0.0f, tExit = maxDist;
  const FacePlane *best = nullptr;
  for (int i = 0; i < n; i++) {
    float den = geom_dot(pl[i].normal, l);
    float num = pl[i].offset - geom_dot(pl[i].normal, o);
    if (std::fabs(den) < 1e-9f) {
      if (num < 0.0f) return 0;
      continue;
    }
    float ti = num / den;
    if (den < 0.0f) {
      if (ti > tEnter) {
        tEnter = ti;
        best = &pl[i];
      }
    } else if (den > 0.0f) {
      if (ti < tExit) tExit = ti;
    }
    if (tEnter > tExit) return 0;
  }
  // A NaN ray compares false everywhere above and leaves no best plane.
  if (!best) return 0;
  *t = tEnter;
  *normal = best->normal;
  return 1;
}

int geom_ray_ball(float r, const float o[3], const float l[3], float maxDist, float *t,
                  float n[3]) {
  float c = geom_dot(o, o) - r * r;
  if (!(c > 0.0f)) return 0;
  float b = geom_dot(l, o);
  float disc = b * b - c;
  if (!(disc >= 0.0f)) return 0;
  float ti = -b - std::sqrt(disc);
  if (!(ti >= 0.0f) || ti > maxDist) return 0;
  if (!(r > 0.0f)) return 0; // a ball without extent has no surface to report a normal on
  *t = ti;
  geom_set(n, (o[0] + ti * l[0]) / r, (o[1] + ti * l[1]) / r, (o[2] + ti * l[2]) / r);
  return 1;
}

int geom_ray_cylinder(float h, float r, const float o[3], const float l[3], float maxDist,
                      float *t, float n[3]) {
  // A separate hit flag: with an infinite maxDist, maxDist + 1 is no "nothing found" marker
  // and a miss would otherwise come back as a hit at infinity.
  float tBest = maxDist + 1.0f;
  int hit = 0;
  geom_set(n, 0.0f, 0.0f, 0.0f);
  float a = l[1] * l[1] + l[2] * l[2];
  if (a > 1e-12f) {
    float b = l[1] * o[1] + l[2] * o[2];
    float c = o[1] * o[1] + o[2] * o[2] - r * r;
    float disc = b * b - a * c;
    if (disc >= 0.0f) {
      float ti = (-b - std::sqrt(disc)) / a;
      if (ti >= 0.0f && ti <= maxDist && std::fabs(o[0] + ti * l[0]) <= h && c > 0.0f && r > 0.0f) {
        tBest = ti;
        hit = 1;
        geom_set(n, 0.0f, (o[1] + ti * l[1]) / r, (o[2] + ti * l[2]) / r);
      }
    }
  }
  if (std::fabs(l[0]) > 1e-12f) {
    for (int s = -1; s <= 1; s += 2) {
      float sf = (float)s;
      float ti = (sf * h - o[0]) / l[0];
      float py = o[1] + ti * l[1], pz = o[2] + ti * l[2];
      if (ti >= 0.0f && ti < tBest && sf * (o[0] - sf * h) > 0.0f &&
          py * py + pz * pz <= r * r) {
        tBest = ti;
        hit = 1;
        geom_set(n, sf, 0.0f, 0.0f);
      }
    }
  }
  if (!hit || tBest > maxDist) return 0;
  *t = tBest;
  return 1;
}

float geom_min3(float a, float b, float c) {
  float m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

} // namespace

// ---- Rotations -----------------------------------------------------------------------------

void geom_rot_matrix(const float orientation[3], Mat3 *out) {
  // An unturned part (all three angles +0, the common case) gives what the products below give
  // with cosines of 1 and sines of +0, the -0 of m[5] included, without the three sine-cosine
  // pairs.
  uint32_t bits[3];
  std::memcpy(bits, orientation, sizeof bits);
  if ((bits[0] | bits[1] | bits[2]) == 0) {
    *out = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -0.0f, 0.0f, 0.0f, 1.0f}};
    return;
  }
  float x = geom_angle(orientation[0]), y = geom_angle(orientation[1]), z = geom_angle(orientation[2]);
  float cx = std::cos(x), sx = std::sin(x);
  float cy = std::cos(y), sy = std::sin(y);
  float cz = std::cos(z), sz = std::sin(z);
  float *m = out->m;
  m[0] = cy * cz + sx * sy * sz;
  m[1] = sx * sy * cz - cy * sz;
  m[2] = cx * sy;
  m[3] = cx * sz;
  m[4] = cx * cz;
  m[5] = -sx;
  m[6] = sx * cy * sz - sy * cz;
  m[7] = sy * sz + sx * cy * cz;
  m[8] = cx * cy;
}

void geom_matrix_to_orient(float out[3], const Mat3 *mat) {
  const float *m = mat->m;
  for (int i = 0; i < 9; i++) {
    if (!std::isfinite(m[i])) {
      geom_set(out, 0.0f, 0.0f, 0.0f);
      return;
    }
  }
  const float half_pi = 1.5707964f;
  float X, Y, Z;
  int gimbal;
  if (m[5] < -1.0f) {
    X = half_pi;
    gimbal = 1;
  } else if (m[5] > 1.0f) {
    X = -half_pi;
    gimbal = 1;
  } else {
    X = std::asin(-m[5]);
    gimbal = !(std::fabs(m[5]) < 0.99999f);
  }
  if (!gimbal) {
    Y = std::atan2(m[2], m[8]);
    Z = std::atan2(m[3], m[4]);
  } else {
    Y = std::atan2(-m[6], m[0]);
    Z = 0.0f;
  }
  geom_set(out, X * GEOM_RAD2DEG, Y * GEOM_RAD2DEG, Z * GEOM_RAD2DEG);
}

void mat3_mul(const Mat3 *a, const Mat3 *b, Mat3 *out) {
  Mat3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r.m[3 * i + j] = a->m[3 * i] * b->m[j] + a->m[3 * i + 1] * b->m[3 + j] + a->m[3 * i + 2] * b->m[6 + j];
  *out = r;
}

void mat3_transpose(const Mat3 *m, Mat3 *out) {
  Mat3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r.m[3 * i + j] = m->m[3 * j + i];
  *out = r;
}

void mat3_identity(Mat3 *out) {
  static const Mat3 id = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  *out = id;
}

void geom_rot_axis(const float k[3], float angle, Mat3 *out) {
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  float x = k[0], y = k[1], z = k[2];
  float *m = out->m;
  m[0] = t * x * x + c, m[1] = t * x * y - s * z, m[2] = t * x * z + s * y;
  m[3] = t * x * y + s * z, m[4] = t * y * y + c, m[5] = t * y * z - s * x;
  m[6] = t * x * z - s * y, m[7] = t * y * z + s * x, m[8] = t * z * z + c;
}

void geom_to_world(float out[3], const Mat3 *R, const float position[3], const float p[3]) {
  const float *m = R->m;
  for (int i = 0; i < 3; i++) out[i] = (m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2]) + position[i];
}

void geom_to_local(float out[3], const Mat3 *R, const float position[3], const float p[3]) {
  float d[3] = {p[0] - position[0], p[1] - position[1], p[2] - position[2]};
  geom_dir_local(out, R, d);
}

void geom_dir_world(float out[3], const Mat3 *R, const float v[3]) {
  const float *m = R->m;
  for (int i = 0; i < 3; i++) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

void geom_dir_local(float out[3], const Mat3 *R, const float v[3]) {
  const float *m = R->m;
  for (int i = 0; i < 3; i++) out[i] = m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2];
}

// ---- Shapes --------------------------------------------------------------------------------

int part_shape(const Instance *part) {
  switch (part->shape_kind) {
  case 2: return SHAPE_WEDGE;
  case 3: return SHAPE_CORNER_WEDGE;
  case 0:
  case 1:
    if (part->shape == 1) return SHAPE_BALL;
    if (part->shape == 2) return SHAPE_CYLINDER;
    return SHAPE_BOX;
  default: return SHAPE_BOX;
  }
}

// Half of a size component; 0 for one that is not a positive finite number.
static inline float half_extent(float s) { return (std::isfinite(s) && s > 0.0f) ? s * 0.5f : 0.0f; }

void part_half_size(const Instance *part, float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = half_extent(part->size[i]);
}

int part_planes(const Instance *part, FacePlane *out) {
  float e[3];
  part_half_size(part, e);
  float hx = e[0], hy = e[1], hz = e[2];
  if (part->shape_kind == 2) {
    geom_plane(&out[0], 0, -1, 0, hy);
    geom_plane(&out[1], 0, 0, 1, hz);
    geom_plane(&out[2], 1, 0, 0, hx);
    geom_plane(&out[3], -1, 0, 0, hx);
    geom_slope(&out[4], 0.0f, hz, -hy, std::sqrt(hz * hz + hy * hy));
    return 5;
  }
  if (part->shape_kind == 3) {
    geom_plane(&out[0], 0, -1, 0, hy);
    geom_plane(&out[1], 1, 0, 0, hx);
    geom_plane(&out[2], 0, 0, 1, hz);
    geom_slope(&out[3], 0.0f, hz, -hy, std::sqrt(hz * hz + hy * hy));
    geom_slope(&out[4], -hy, hx, 0.0f, std::sqrt(hx * hx + hy * hy));
    return 5;
  }
  geom_plane(&out[0], 0, -1, 0, hy);
  geom_plane(&out[1], 0, 1, 0, hy);
  geom_plane(&out[2], 1, 0, 0, hx);
  geom_plane(&out[3], -1, 0, 0, hx);
  geom_plane(&out[4], 0, 0, 1, hz);
  geom_plane(&out[5], 0, 0, -1, hz);
  return 6;
}

// ---- Boxes ---------------------------------------------------------------------------------

// The half extents of turned parts are remembered in g_sim.extents (GeomExtentMemo).

void geom_extents_reserve(int32_t n) {
  std::vector<GeomExtentMemo> &more = g_sim.extents_more;
  if (n <= kGeomExtentSlots || (size_t)(n - kGeomExtentSlots) <= more.size()) return;
  try {
    more.resize(std::max((size_t)(n - kGeomExtentSlots), 2 * more.size()), GeomExtentMemo{});
  } catch (const std::bad_alloc &) {
    // Parts past the room share slots, as they did before it grew.
  }
}

void part_aabb(const Instance *part, float lo[3], float hi[3]) {
  const float *o = part->orientation;
  if (o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f) {
    // The half sizes stay in registers: stored one by one and read back as a pair, they would
    // wait for the stores to reach the cache.
    const float *x = part->position, *s = part->size;
    const float e0 = half_extent(s[0]), e1 = half_extent(s[1]), e2 = half_extent(s[2]);
    lo[0] = x[0] - e0, lo[1] = x[1] - e1, lo[2] = x[2] - e2;
    hi[0] = x[0] + e0, hi[1] = x[1] + e1, hi[2] = x[2] + e2;
    return;
  }
  const uint32_t slot = static_cast<uint32_t>(part->frame_index);
  GeomExtentMemo &memo = slot >= (uint32_t)kGeomExtentSlots && slot - kGeomExtentSlots < g_sim.extents_more.size()
                             ? g_sim.extents_more[slot - kGeomExtentSlots]
                             : g_sim.extents[slot & (kGeomExtentSlots - 1)];
  if (memo.part != part || std::memcmp(memo.size, part->size, sizeof memo.size) != 0 ||
      std::memcmp(memo.orientation, o, sizeof memo.orientation) != 0) {
    float e[3];
    part_half_size(part, e);
    Mat3 R;
    geom_rot_matrix(o, &R);
    for (int i = 0; i < 3; i++) {
      const float *row = &R.m[3 * i];
      memo.w[i] = std::fabs(row[0]) * e[0] + std::fabs(row[1]) * e[1] + std::fabs(row[2]) * e[2];
    }
    memo.part = part;
    std::memcpy(memo.size, part->size, sizeof memo.size);
    std::memcpy(memo.orientation, o, sizeof memo.orientation);
  }
  for (int i = 0; i < 3; i++) {
    lo[i] = part->position[i] - memo.w[i];
    hi[i] = part->position[i] + memo.w[i];
  }
}

int geom_overlap(const float aLo[3], const float aHi[3], const float bLo[3], const float bHi[3]) {
  return bHi[0] > aLo[0] && aHi[0] > bLo[0] && bHi[1] > aLo[1] && aHi[1] > bLo[1] && bHi[2] > aLo[2] &&
         aHi[2] > bLo[2];
}

int geom_part_box(const Instance *part, const float qLo[3], const float qHi[3], float lo[3],
                  float hi[3]) {
  part_aabb(part, lo, hi);
  if (part->shape_kind != 2 && part->shape_kind != 3) return 1;
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  if (!(std::fabs(R.m[4]) >= 0.999f)) return 1;
  const float xs[3] = {qLo[0] + 0.05f, (qLo[0] + qHi[0]) / 2.0f, qHi[0] - 0.05f};
  const float zs[3] = {qLo[2] + 0.05f, (qLo[2] + qHi[2]) / 2.0f, qHi[2] - 0.05f};
  float top = -1e9f;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float h = geom_wedge_top(part, xs[i], zs[j]);
      if (h > top) top = h;
    }
  if (top < -1e8f) return 0;
  hi[1] = top;
  return 1;
}

// ---- Ray and point tests -------------------------------------------------------------------

int geom_ray_part(const Instance *part, const float origin[3], const float dir[3], float maxDist,
                  float *t, float normal[3]) {
  if (!(maxDist >= 0.0f)) return 0;
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  float o[3], l[3], ln[3];
  geom_to_local(o, &R, part->position, origin);
  geom_dir_local(l, &R, dir);
  float e[3];
  part_half_size(part, e);
  float ti = 0.0f;
  switch (part_shape(part)) {
  case SHAPE_BALL:
    if (!geom_ray_ball(geom_min3(e[0], e[1], e[2]), o, l, maxDist, &ti, ln)) return 0;
    break;
  case SHAPE_CYLINDER:
    if (!geom_ray_cylinder(e[0], e[1] < e[2] ? e[1] : e[2], o, l, maxDist, &ti, ln)) return 0;
    break;
  default: {
    FacePlane pl[GEOM_MAX_PLANES];
    int n = part_planes(part, pl);
    const float *pn = nullptr;
    if (!geom_ray_planes(pl, n, o, l, maxDist, &ti, &pn)) return 0;
    geom_set(ln, pn[0], pn[1], pn[2]);
    break;
  }
  }
  *t = ti;
  geom_dir_world(normal, &R, ln);
  return 1;
}

int geom_point_in_part(const Instance *part, const float p[3]) {
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  float l[3];
  geom_to_local(l, &R, part->position, p);
  float e[3];
  part_half_size(part, e);
  int shape = part_shape(part);
  if (shape == SHAPE_BALL) {
    float r = geom_min3(e[0], e[1], e[2]);
    return r * r >= geom_dot(l, l);
  }
  if (shape == SHAPE_CYLINDER) {
    float r = e[1] < e[2] ? e[1] : e[2];
    return std::fabs(l[0]) <= e[0] && l[1] * l[1] + l[2] * l[2] <= r * r;
  }
  FacePlane pl[GEOM_MAX_PLANES];
  int n = part_planes(part, pl);
  for (int i = 0; i < n; i++)
    if (!(geom_dot(pl[i].normal, l) <= pl[i].offset + 1e-4f)) return 0;
  return 1;
}

float geom_wedge_top(const Instance *part, float x, float z) {
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  if (!(std::fabs(R.m[4]) >= 0.999f)) return -1e9f;
  float e[3];
  part_half_size(part, e);
  // Start above the whole part, whatever its extents: the sum of all sizes plus one.
  float y0 = part->position[1] + e[1] * 2.0f + e[0] * 2.0f + e[2] * 2.0f + 1.0f;
  const float origin[3] = {x, y0, z};
  const float down[3] = {0.0f, -1.0f, 0.0f};
  float t, n[3];
  if (!geom_ray_part(part, origin, down, 1e6f, &t, n)) return -1e9f;
  return y0 - t;
}

// ---- Bounds for rays over many parts --------------------------------------------------------

void geom_part_bound(const Instance *part, GeomBound *out) {
  float e[3];
  part_half_size(part, e);
  std::memcpy(out->c, part->position, sizeof out->c);
  int shape = part_shape(part);
  int open = (shape == SHAPE_WEDGE || shape == SHAPE_CORNER_WEDGE) && !(e[0] > 0.0f && e[1] > 0.0f && e[2] > 0.0f);
  // A huge size makes the radius infinite, which turns no ray away: the exact test decides.
  out->r = open ? HUGE_VALF : std::sqrt(geom_dot(e, e));
}

// The exact test meets the solid in the part's own frame, after turning the ray into it; what
// it takes for a hit may lie outside the true solid by a few units in the last place of the
// distances involved. kGeomBoundSlack widens the sphere by far more than that: about 2.5e-5 of
// (distance to the centre + radius + 1 stud), reckoned on squares as
// (r + k s)^2 <= r^2 + 4k (s^2 + r^2 + 1) for s = |v| + r + 1 and small k.
constexpr float kGeomBoundSlack = 1e-4f;

int geom_ray_bound(const GeomBound *b, const float origin[3], const float dir[3], float maxDist) {
  const float v[3] = {b->c[0] - origin[0], b->c[1] - origin[1], b->c[2] - origin[2]};
  // The point of the ray within 0..maxDist nearest the centre.
  float tc = geom_dot(v, dir);
  if (tc > maxDist) tc = maxDist;
  if (tc < 0.0f) tc = 0.0f;
  const float q[3] = {v[0] - tc * dir[0], v[1] - tc * dir[1], v[2] - tc * dir[2]};
  const float rr = b->r * b->r;
  // NaN and infinity compare false here and leave the part to the exact test.
  return !(geom_dot(q, q) > rr + kGeomBoundSlack * (geom_dot(v, v) + rr + 1.0f));
}
