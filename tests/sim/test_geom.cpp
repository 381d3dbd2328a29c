// test_geom.cpp - Part geometry: rotation convention, boxes, shapes, ray and point tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "geom.h"
#include "sim_fixture.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kR2 = 0.70710678f; // 1/sqrt(2)
const float kA5 = 0.89442719f; // 2/sqrt(5)
const float kB5 = 0.44721360f; // 1/sqrt(5)

// Single-axis rotations written out from the right-hand rule, independent of geom_rot_matrix.
Mat3 axis_rot(int axis, float deg) {
  float a = deg * 0.017453292f, c = std::cos(a), s = std::sin(a);
  Mat3 m;
  if (axis == 0) m = {{1, 0, 0, 0, c, -s, 0, s, c}};
  else if (axis == 1) m = {{c, 0, s, 0, 1, 0, -s, 0, c}};
  else m = {{c, -s, 0, s, c, 0, 0, 0, 1}};
  return m;
}

void expect_mat_near(const Mat3 &a, const Mat3 &b, float tol) {
  for (int i = 0; i < 9; i++) EXPECT_NEAR(a.m[i], b.m[i], tol) << "entry " << i;
}

} // namespace

TEST(Geom, RotMatrixIsYawThenPitchThenRoll) {
  // R = Ry * Rx * Rz, built here from the single-axis matrices by mat3_mul.
  const float angles[][3] = {{30, 45, 60}, {-80, 170, -10}, {0, 90, 0}, {89, -45, 200}};
  for (auto &o : angles) {
    Mat3 R, ryx, expect;
    geom_rot_matrix(o, &R);
    Mat3 rx = axis_rot(0, o[0]), ry = axis_rot(1, o[1]), rz = axis_rot(2, o[2]);
    mat3_mul(&ry, &rx, &ryx);
    mat3_mul(&ryx, &rz, &expect);
    expect_mat_near(R, expect, 1e-6f);
  }
  // 90 degrees about Y turns the local X axis (column 0) to world -Z and Z to +X.
  Mat3 R;
  const float yaw[3] = {0, 90, 0};
  geom_rot_matrix(yaw, &R);
  EXPECT_NEAR(R.m[0], 0, 1e-6f);
  EXPECT_NEAR(R.m[6], -1, 1e-6f);
  EXPECT_NEAR(R.m[2], 1, 1e-6f);
  // 90 degrees about X turns local Y (column 1) to world +Z; entry 5 is -sin X.
  const float pitch[3] = {90, 0, 0};
  geom_rot_matrix(pitch, &R);
  EXPECT_NEAR(R.m[7], 1, 1e-6f);
  EXPECT_FLOAT_EQ(R.m[5], -1);
}

// The unturned part's matrix skips the sines and cosines: it must be what they give, bit for bit
// (-sin 0 in entry 5 is -0), or a step over unturned parts would differ from one over parts
// turned by a whisker and back.
TEST(Geom, UnturnedMatrixIsTheFormulasIdentityBitForBit) {
  const float zero[3] = {0, 0, 0};
  Mat3 R;
  geom_rot_matrix(zero, &R);
  const float c = std::cos(0.0f), s = std::sin(0.0f);
  const Mat3 formula = {{c * c + s * s * s, s * s * c - c * s, c * s, c * s, c * c, -s, s * c * s - s * c,
                         s * s + s * c * c, c * c}};
  EXPECT_EQ(std::memcmp(&R, &formula, sizeof R), 0);
  EXPECT_TRUE(std::signbit(R.m[5]));
  // A tiny turn takes the general path and lands next to it.
  const float tiny[3] = {1e-20f, 0, -1e-20f};
  Mat3 T;
  geom_rot_matrix(tiny, &T);
  expect_mat_near(T, R, 1e-6f);
}

TEST(Geom, MatrixProductAndTransposeMayWriteOverTheirInputs) {
  Mat3 a = axis_rot(1, 30), b = axis_rot(0, 20), expect;
  mat3_mul(&a, &b, &expect);
  Mat3 a2 = a;
  mat3_mul(&a2, &b, &a2);
  expect_mat_near(a2, expect, 0);
  Mat3 b2 = b;
  mat3_mul(&a, &b2, &b2);
  expect_mat_near(b2, expect, 0);
  // R * R^T is the identity for a rotation.
  Mat3 t = expect, id, eye;
  mat3_transpose(&t, &t);
  mat3_mul(&expect, &t, &id);
  mat3_identity(&eye);
  expect_mat_near(id, eye, 1e-6f);
}

TEST(Geom, FrameTransformsInvertEachOther) {
  const float o[3] = {20, -35, 50}, pos[3] = {1, 2, 3}, p[3] = {-4, 5, 0.5f};
  Mat3 R;
  geom_rot_matrix(o, &R);
  float w[3], back[3], d[3], dback[3];
  geom_to_world(w, &R, pos, p);
  geom_to_local(back, &R, pos, w);
  geom_dir_world(d, &R, p);
  geom_dir_local(dback, &R, d);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(back[i], p[i], 1e-5f);
    EXPECT_NEAR(dback[i], p[i], 1e-5f);
    EXPECT_NEAR(w[i], d[i] + pos[i], 1e-6f); // a point is its direction plus the origin
  }
}

TEST(Geom, MatrixToOrientRoundTripsAndFoldsGimbalIntoYaw) {
  const float angles[][3] = {{0, 0, 0}, {30, 45, 60}, {-89, 120, -170}, {45, -179, 10}, {10, 0, 90}};
  for (auto &a : angles) {
    Mat3 R;
    float out[3];
    geom_rot_matrix(a, &R);
    geom_matrix_to_orient(out, &R);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], a[i], 2e-3f) << a[0] << "," << a[1] << "," << a[2];
  }
  // X = 90: Ry(Y) Rx(90) Rz(Z) = Ry(Y - Z) Rx(90) since Rx(90) turns the Z axis onto -Y, so
  // (90, 30, 20) comes back as (90, 10, 0).
  const float g[3] = {90, 30, 20};
  Mat3 R;
  float out[3];
  geom_rot_matrix(g, &R);
  geom_matrix_to_orient(out, &R);
  EXPECT_NEAR(out[0], 90, 1e-3f);
  EXPECT_NEAR(out[1], 10, 1e-3f);
  EXPECT_EQ(out[2], 0);
  // Entry 5 outside [-1, 1]: X is +-90 by the gimbal rule.
  Mat3 bad = {{1, 0, 0, 0, 0, -1.5f, 0, 1, 0}};
  geom_matrix_to_orient(out, &bad);
  EXPECT_NEAR(out[0], 90, 1e-4f);
  EXPECT_EQ(out[2], 0);
  bad.m[5] = 1.5f;
  geom_matrix_to_orient(out, &bad);
  EXPECT_NEAR(out[0], -90, 1e-4f);
}

TEST(Geom, BadAnglesAndMatricesGiveNoNaN) {
  const float o[3] = {kNaN, kInf, 45};
  Mat3 R, expect;
  geom_rot_matrix(o, &R);
  const float only_z[3] = {0, 0, 45};
  geom_rot_matrix(only_z, &expect);
  expect_mat_near(R, expect, 0); // non-finite angles read as 0
  Mat3 nan = {{kNaN, 0, 0, 0, 1, 0, 0, 0, 1}};
  float out[3] = {7, 7, 7};
  geom_matrix_to_orient(out, &nan);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
}

TEST(Geom, ShapeCodesFollowClassAndPartType) {
  struct { int kind, shape, code; } cases[] = {
      {0, 0, SHAPE_BOX},  {0, 1, SHAPE_BALL}, {0, 2, SHAPE_CYLINDER}, {1, 1, SHAPE_BALL},
      {1, 2, SHAPE_CYLINDER}, {2, 1, SHAPE_WEDGE}, {3, 2, SHAPE_CORNER_WEDGE}, {4, 1, SHAPE_BOX},
      {5, 2, SHAPE_BOX},  {6, 1, SHAPE_BOX},  {8, 1, SHAPE_BOX},      {-1, 1, SHAPE_BOX},
      {0, 7, SHAPE_BOX},
  };
  for (auto &c : cases) {
    Instance p = sim_part(c.kind, c.shape, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(part_shape(&p), c.code) << c.kind << "/" << c.shape;
  }
}

TEST(Geom, PlaneListsInOrder) {
  FacePlane pl[GEOM_MAX_PLANES];
  Instance box = sim_part(4, 0, 0, 0, 0, 2, 4, 6); // a truss is a box
  ASSERT_EQ(part_planes(&box, pl), 6);
  const float boxp[6][4] = {{0, -1, 0, 2}, {0, 1, 0, 2}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 0, 1, 3}, {0, 0, -1, 3}};
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 3; j++) EXPECT_EQ(pl[i].normal[j], boxp[i][j]) << i;
    EXPECT_EQ(pl[i].offset, boxp[i][3]) << i;
  }
  // Wedge (4, 2, 4): hy = 1, hz = 2, L = sqrt(5); slope normal (0, 2, -1) / sqrt(5).
  Instance w = sim_part(2, 0, 0, 0, 0, 4, 2, 4);
  ASSERT_EQ(part_planes(&w, pl), 5);
  EXPECT_EQ(pl[1].normal[2], 1);
  EXPECT_EQ(pl[1].offset, 2);
  EXPECT_NEAR(pl[4].normal[1], kA5, 1e-6f);
  EXPECT_NEAR(pl[4].normal[2], -kB5, 1e-6f);
  EXPECT_EQ(pl[4].offset, 0);
  // Corner wedge (2, 2, 2): slopes (0, 1, -1)/sqrt2 and (-1, 1, 0)/sqrt2, both through the centre.
  Instance cw = sim_part(3, 0, 0, 0, 0, 2, 2, 2);
  ASSERT_EQ(part_planes(&cw, pl), 5);
  EXPECT_EQ(pl[1].normal[0], 1);
  EXPECT_EQ(pl[2].normal[2], 1);
  EXPECT_NEAR(pl[3].normal[1], kR2, 1e-6f);
  EXPECT_NEAR(pl[3].normal[2], -kR2, 1e-6f);
  EXPECT_NEAR(pl[4].normal[0], -kR2, 1e-6f);
  EXPECT_NEAR(pl[4].normal[1], kR2, 1e-6f);
}

TEST(Geom, AabbExactWhenUnrotatedAndSwappedByAQuarterTurn) {
  Instance p = sim_part(0, 0, 1, 2, 3, 4, 6, 8);
  float lo[3], hi[3];
  part_aabb(&p, lo, hi);
  const float elo[3] = {-1, -1, -1}, ehi[3] = {3, 5, 7};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(lo[i], elo[i]);
    EXPECT_EQ(hi[i], ehi[i]);
  }
  // 90 degrees about Y: X and Z extents swap (half 4 on X, half 2 on Z).
  p.orientation[1] = 90;
  part_aabb(&p, lo, hi);
  EXPECT_NEAR(lo[0], 1 - 4, 1e-5f);
  EXPECT_NEAR(hi[0], 1 + 4, 1e-5f);
  EXPECT_NEAR(lo[1], -1, 1e-5f);
  EXPECT_NEAR(lo[2], 3 - 2, 1e-5f);
  EXPECT_NEAR(hi[2], 3 + 2, 1e-5f);
  // 45 degrees about Y for a 2-stud cube: half extent cos45 + sin45 = sqrt2 on X and Z.
  Instance c = sim_part(0, 0, 0, 0, 0, 2, 2, 2, 0, 45, 0);
  part_aabb(&c, lo, hi);
  EXPECT_NEAR(hi[0], 1.4142136f, 1e-5f);
  EXPECT_NEAR(hi[2], 1.4142136f, 1e-5f);
  EXPECT_NEAR(hi[1], 1, 1e-6f);
}

TEST(Geom, BadSizesGiveFiniteBoxes) {
  const float sizes[][3] = {{0, 0, 0}, {kNaN, 1, 1}, {kInf, -kInf, 2}, {-3, 1, 1}};
  for (auto &s : sizes) {
    for (float yaw : {0.0f, 30.0f}) {
      Instance p = sim_part(2, 0, 5, 5, 5, s[0], s[1], s[2], 0, yaw, 0);
      float lo[3], hi[3];
      part_aabb(&p, lo, hi);
      for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(std::isfinite(lo[i]) && std::isfinite(hi[i]));
        EXPECT_LE(lo[i], hi[i]);
      }
      // A wedge without extent has no NaN planes and nothing to hit.
      FacePlane pl[GEOM_MAX_PLANES];
      int n = part_planes(&p, pl);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < 3; j++) EXPECT_FALSE(std::isnan(pl[i].normal[j]));
      const float o[3] = {5, 50, 5}, d[3] = {0, -1, 0};
      float t = -1, nrm[3] = {0, 0, 0};
      if (geom_ray_part(&p, o, d, 100, &t, nrm)) {
        EXPECT_TRUE(std::isfinite(t));
        for (float v : nrm) EXPECT_TRUE(std::isfinite(v));
      }
    }
  }
}

TEST(Geom, OverlapIsStrict) {
  const float aLo[3] = {0, 0, 0}, aHi[3] = {1, 1, 1};
  struct { float lo[3], hi[3]; int expect; } cases[] = {
      {{1, 0, 0}, {2, 1, 1}, 0},          // shares the +X face
      {{0.999f, 0, 0}, {2, 1, 1}, 1},     // pushed into it
      {{0, 1, 0}, {1, 2, 1}, 0},          // shares the top face
      {{0.5f, 0.5f, -1}, {2, 2, 0}, 0},   // touches along Z only
      {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, 1}, // inside
      {{kNaN, 0, 0}, {2, 1, 1}, 0},
  };
  for (auto &c : cases) {
    EXPECT_EQ(geom_overlap(aLo, aHi, c.lo, c.hi), c.expect);
    EXPECT_EQ(geom_overlap(c.lo, c.hi, aLo, aHi), c.expect);
  }
}

// Rays: expected distances and normals worked out from the shape's faces.
TEST(Geom, RayCasesByShape) {
  struct Case {
    const char *what;
    Instance part;
    float o[3], d[3], maxDist;
    int hit;
    float t, n[3];
  };
  const Case cases[] = {
      // Box 2x2x2 at the origin: the -X face is 4 from (-5, 0, 0).
      {"box front", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, 0, 0}, {1, 0, 0}, 100, 1, 4, {-1, 0, 0}},
      {"box too far", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, 0, 0}, {1, 0, 0}, 3.9f, 0, 0, {}},
      {"box inside", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {0, 0, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"box on face, in", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-1, 0, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"box on face, out", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-1, 0, 0}, {-1, 0, 0}, 100, 0, 0, {}},
      {"box parallel outside slab", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, 2, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"box behind", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {5, 0, 0}, {1, 0, 0}, 100, 0, 0, {}},
      // Through the edge at (-1, -1): the -Y plane (listed first) and -X give the same t = 4 sqrt2;
      // the first one keeps it.
      {"box edge, first plane wins", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, -5, 0}, {kR2, kR2, 0}, 100, 1,
       5.6568542f, {0, -1, 0}},
      {"box infinite reach", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {0, 10, 0}, {0, -1, 0}, kInf, 1, 9, {0, 1, 0}},
      // Turned 90 about Z, the 4-stud local Y axis lies along world X (local +Y faces world -X).
      {"rotated box", sim_part(0, 0, 0, 0, 0, 2, 4, 2, 0, 0, 90), {-5, 0, 0}, {1, 0, 0}, 100, 1, 3, {-1, 0, 0}},
      // Ball: radius min(4, 6, 8) / 2 = 2 at (10, 0, 0), near side at x = 8.
      {"ball", sim_part(0, 1, 10, 0, 0, 4, 6, 8), {0, 0, 0}, {1, 0, 0}, 100, 1, 8, {-1, 0, 0}},
      {"ball passes over", sim_part(0, 1, 10, 0, 0, 4, 6, 8), {0, 2.5f, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"ball inside", sim_part(0, 1, 10, 0, 0, 4, 6, 8), {10, 1, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"ball out of reach", sim_part(0, 1, 10, 0, 0, 4, 6, 8), {0, 0, 0}, {1, 0, 0}, 7.5f, 0, 0, {}},
      {"ball spawn location", sim_part(1, 1, 0, -10, 0, 2, 2, 2), {0, 0, 0}, {0, -1, 0}, 100, 1, 9, {0, 1, 0}},
      // A truss with Shape Ball is still a box: half height 3 catches the ray the ball missed.
      {"truss ignores ball", sim_part(4, 1, 10, 0, 0, 4, 6, 8), {0, 2.5f, 0}, {1, 0, 0}, 100, 1, 8, {-1, 0, 0}},
      // Cylinder 6x2x4 along X: half-length 3, radius min(2, 4) / 2 = 1.
      {"cylinder side from above", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {0, 5, 0}, {0, -1, 0}, 100, 1, 4, {0, 1, 0}},
      {"cylinder side along z", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {1, 0, 5}, {0, 0, -1}, 100, 1, 4, {0, 0, 1}},
      {"cylinder low cap", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {-10, 0, 0}, {1, 0, 0}, 100, 1, 7, {-1, 0, 0}},
      {"cylinder high cap", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {10, 0.5f, 0}, {-1, 0, 0}, 100, 1, 7, {1, 0, 0}},
      {"cylinder outside radius", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {-10, 1.5f, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"cylinder beyond its end", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {5, 0, 5}, {0, 0, -1}, 100, 0, 0, {}},
      {"cylinder inside", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {0, 0, 0}, {0, 1, 0}, 100, 0, 0, {}},
      {"cylinder miss, infinite reach", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {-10, 5, 0}, {1, 0, 0}, kInf, 0, 0, {}},
      {"cylinder hit, infinite reach", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {-10, 0, 0}, {1, 0, 0}, kInf, 1, 7, {-1, 0, 0}},
      // Wedge 4x2x4: solid y <= z / 2 above y = -1; from (0, 5, 0) the slope is at y = 0.
      {"wedge slope", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 5, 0}, {0, -1, 0}, 100, 1, 5, {0, kA5, -kB5}},
      {"wedge back face", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 0, 10}, {0, 0, -1}, 100, 1, 8, {0, 0, 1}},
      // From the low end at y = 0.5 the slope (y = z / 2) is reached at z = 1: t = 11.
      {"wedge slope from the front", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 0.5f, -10}, {0, 0, 1}, 100, 1, 11,
       {0, kA5, -kB5}},
      {"wedge over the low end", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 0.5f, -10}, {0, 0, 1}, 10.5f, 0, 0, {}},
      {"wedge inside", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, -0.5f, 1}, {0, 1, 0}, 100, 0, 0, {}},
      // Corner wedge 2x2x2: solid y <= min(x, z), x <= 1, z <= 1, y >= -1.
      {"corner wedge x slope", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {0.25f, 5, 0.75f}, {0, -1, 0}, 100, 1, 4.75f,
       {-kR2, kR2, 0}},
      {"corner wedge z slope", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {0.75f, 5, 0.25f}, {0, -1, 0}, 100, 1, 4.75f,
       {0, kR2, -kR2}},
      {"corner wedge bottom", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {-0.5f, -5, 0.5f}, {0, 1, 0}, 100, 1, 4, {0, -1, 0}},
      {"corner wedge beside", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {1.5f, 5, 0}, {0, -1, 0}, 100, 0, 0, {}},
      // Bad rays never hit.
      {"nan direction", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, 0, 0}, {kNaN, 0, 0}, 100, 0, 0, {}},
      {"nan origin", sim_part(0, 1, 0, 0, 0, 2, 2, 2), {kNaN, 0, 0}, {1, 0, 0}, 100, 0, 0, {}},
      {"nan reach", sim_part(0, 2, 0, 0, 0, 2, 2, 2), {-5, 0, 0}, {1, 0, 0}, kNaN, 0, 0, {}},
      {"negative reach", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {-5, 0, 0}, {1, 0, 0}, -1, 0, 0, {}},
  };
  for (const Case &c : cases) {
    float t = -1, n[3] = {9, 9, 9};
    int hit = geom_ray_part(&c.part, c.o, c.d, c.maxDist, &t, n);
    EXPECT_EQ(hit, c.hit) << c.what;
    if (!hit || !c.hit) continue;
    EXPECT_NEAR(t, c.t, 2e-5f) << c.what;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.n[i], 2e-5f) << c.what << " normal " << i;
  }
}

TEST(Geom, PointCasesByShape) {
  struct { const char *what; Instance part; float p[3]; int inside; } cases[] = {
      {"box centre", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {0, 0, 0}, 1},
      {"box corner", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {1, 1, 1}, 1},
      {"box within tolerance", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {1.00005f, 0, 0}, 1},
      {"box beyond tolerance", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {1.0002f, 0, 0}, 0},
      {"rotated box", sim_part(0, 0, 0, 0, 0, 2, 4, 2, 0, 0, 90), {1.9f, 0, 0}, 1},
      {"rotated box, old extent", sim_part(0, 0, 0, 0, 0, 2, 4, 2, 0, 0, 90), {0, 1.9f, 0}, 0},
      // Ball radius 1 (smallest size 2): the box corner (0.9, 0.9, 0) is outside.
      {"ball surface", sim_part(0, 1, 0, 0, 0, 2, 4, 4), {1, 0, 0}, 1},
      {"ball box corner", sim_part(0, 1, 0, 0, 0, 2, 4, 4), {0.9f, 0.9f, 0}, 0},
      // Cylinder 6x2x4: |x| <= 3 and y^2 + z^2 <= 1.
      {"cylinder end", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {3, 0, 0.5f}, 1},
      {"cylinder past end", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {3.01f, 0, 0}, 0},
      {"cylinder box corner", sim_part(0, 2, 0, 0, 0, 6, 2, 4), {0, 0.8f, 0.8f}, 0},
      // Wedge 4x2x4: y <= z / 2.
      {"wedge under slope", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 0.4f, 1}, 1},
      {"wedge over slope", sim_part(2, 0, 0, 0, 0, 4, 2, 4), {0, 0.6f, 1}, 0},
      {"wedge ball shape ignored", sim_part(2, 1, 0, 0, 0, 4, 2, 4), {1.9f, -0.9f, 1.9f}, 1},
      {"corner wedge low", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {0.5f, 0.4f, 0.5f}, 1},
      {"corner wedge high", sim_part(3, 0, 0, 0, 0, 2, 2, 2), {0.5f, 0.4f, -0.5f}, 0},
      // Other classes are boxes whatever their Shape.
      {"seat with ball shape", sim_part(6, 1, 0, 0, 0, 2, 2, 2), {0.9f, 0.9f, 0.9f}, 1},
      {"nan point", sim_part(0, 0, 0, 0, 0, 2, 2, 2), {kNaN, 0, 0}, 0},
      {"nan point, ball", sim_part(0, 1, 0, 0, 0, 2, 2, 2), {kNaN, 0, 0}, 0},
  };
  for (auto &c : cases) EXPECT_EQ(geom_point_in_part(&c.part, c.p), c.inside) << c.what;
}

TEST(Geom, WedgeTopFollowsTheSlope) {
  Instance w = sim_part(2, 0, 0, 0, 0, 4, 2, 4);
  // Slope y = z / 2 from the bottom edge (z = -2, y = -1) to the top edge (z = 2, y = 1).
  EXPECT_NEAR(geom_wedge_top(&w, 0, 0), 0, 1e-5f);
  EXPECT_NEAR(geom_wedge_top(&w, 0, 2), 1, 1e-5f);
  EXPECT_NEAR(geom_wedge_top(&w, 0, -1.9f), -0.95f, 1e-5f);
  // Exactly over the bottom edge the slope and the bottom meet at the same t, which single
  // precision resolves either way; it must still be one of the two answers.
  float edge = geom_wedge_top(&w, 0, -2);
  EXPECT_TRUE(edge == -1e9f || std::fabs(edge + 1) < 1e-5f) << edge;
  EXPECT_EQ(geom_wedge_top(&w, 0, 3), -1e9f);
  // Upside down still counts as upright: the top is then the flat bottom face, at y = +1.
  Instance flipped = sim_part(2, 0, 0, 0, 0, 4, 2, 4, 180, 0, 0);
  EXPECT_NEAR(geom_wedge_top(&flipped, 0, 0), 1, 1e-5f);
  Instance tilted = sim_part(2, 0, 0, 0, 0, 4, 2, 4, 30, 0, 0);
  EXPECT_EQ(geom_wedge_top(&tilted, 0, 0), -1e9f);
}

TEST(Geom, PartBoxCutsUprightWedgesToTheirSurface) {
  Instance w = sim_part(2, 0, 0, 0, 0, 4, 2, 4);
  float lo[3], hi[3];
  // Query columns x in {-0.95, 0, 0.95} by z in {0.55, 1, 1.45}: highest slope point z = 1.45,
  // y = 0.725.
  const float qLo[3] = {-1, -5, 0.5f}, qHi[3] = {1, 5, 1.5f};
  ASSERT_EQ(geom_part_box(&w, qLo, qHi, lo, hi), 1);
  EXPECT_NEAR(hi[1], 0.725f, 1e-5f);
  EXPECT_EQ(lo[1], -1);
  EXPECT_EQ(hi[0], 2);
  // No sample column over the wedge: no solid.
  const float fLo[3] = {10, -5, 10}, fHi[3] = {12, 5, 12};
  EXPECT_EQ(geom_part_box(&w, fLo, fHi, lo, hi), 0);
  // A tilted wedge collides with its whole box; so does a plain box.
  Instance tilted = sim_part(2, 0, 0, 0, 0, 4, 2, 4, 30, 0, 0);
  float alo[3], ahi[3];
  part_aabb(&tilted, alo, ahi);
  ASSERT_EQ(geom_part_box(&tilted, fLo, fHi, lo, hi), 1);
  EXPECT_EQ(hi[1], ahi[1]);
  Instance box = sim_part(0, 0, 0, 0, 0, 4, 2, 4);
  ASSERT_EQ(geom_part_box(&box, fLo, fHi, lo, hi), 1);
  EXPECT_EQ(hi[1], 1);
}

// ---- Bounds for rays over many parts ----

TEST(Geom, RayBoundTurnsAwayOnlyRaysThatPassTheSphereBy) {
  // A 2x2x2 box at (10, 0, 0): sphere radius sqrt 3 (about 1.732).
  const Instance box = sim_part(0, 0, 10, 0, 0, 2, 2, 2);
  struct {
    const char *what;
    Instance part;
    float o[3], d[3], maxDist;
    int may;
  } cases[] = {
      {"through the centre", box, {0, 0, 0}, {1, 0, 0}, 100, 1},
      {"passes 1.7 off", box, {0, 1.7f, 0}, {1, 0, 0}, 100, 1},
      {"passes 1.8 off", box, {0, 1.8f, 0}, {1, 0, 0}, 100, 0},
      {"points away", box, {0, 0, 0}, {-1, 0, 0}, 100, 0},
      {"stops 2 short", box, {0, 0, 0}, {1, 0, 0}, 6, 0},
      {"stops at the sphere", box, {0, 0, 0}, {1, 0, 0}, 8.3f, 1},
      {"starts inside", box, {10, 0.5f, 0}, {0, 0, 1}, 0.1f, 1},
      {"infinite reach", box, {-1e6f, 1, 0}, {1, 0, 0}, kInf, 1},
      {"nan origin", box, {kNaN, 50, 0}, {1, 0, 0}, 100, 1},
      {"nan direction", box, {0, 50, 0}, {kNaN, 0, 0}, 100, 1},
      {"nan position", sim_part(0, 0, kNaN, 0, 0, 2, 2, 2), {0, 50, 0}, {1, 0, 0}, 100, 1},
      {"huge size", sim_part(0, 0, 10, 0, 0, 1e30f, 2, 2), {0, 50, 0}, {1, 0, 0}, 100, 1},
      // A wedge of size (4, 0, 0) keeps only y >= 0, z <= 0 and |x| <= 2: no end upwards.
      {"open wedge far above", sim_part(2, 0, 10, 0, 0, 4, 0, 0), {10, 60, 50}, {0, 0, -1}, 100, 1},
      {"bad-size ball is a point", sim_part(0, 1, 10, 0, 0, kNaN, kInf, -1), {0, 1, 0}, {1, 0, 0}, 100, 0},
  };
  for (auto &c : cases) {
    GeomBound b;
    geom_part_bound(&c.part, &b);
    EXPECT_EQ(geom_ray_bound(&b, c.o, c.d, c.maxDist), c.may) << c.what;
  }
  // The open wedge is met through its z = 0 face 60 studs above its position, far outside any
  // finite sphere.
  const Instance open = sim_part(2, 0, 10, 0, 0, 4, 0, 0);
  const float o[3] = {10, 60, 50}, d[3] = {0, 0, -1};
  float t = 0, n[3];
  EXPECT_EQ(geom_ray_part(&open, o, d, 100, &t, n), 1);
  EXPECT_EQ(t, 50);
}

// The bound before the exact test answers the same nearest hit, part for part and bit for bit,
// as the exact test alone, over a crowd of shapes, turns and sizes (bad ones among them) and
// rays that graze their corners, run along their edges and touch their spheres.
TEST(Geom, RayBoundKeepsEveryHitOfTheExactTest) {
  const int kinds[][2] = {{0, 0}, {0, 1}, {0, 2}, {2, 0}, {3, 0}, {4, 1}}; // box, ball, cylinder, wedges, truss
  const float turns[][3] = {{0, 0, 0}, {0, 45, 0}, {30, -60, 15}, {90, 0, 0}, {-170, 33, 271}};
  const float sizes[][3] = {{2, 2, 2}, {4, 1, 0.5f}, {0, 2, 2}, {2, 0, 2}, {2, 2, 0}, {kNaN, 1, 1}, {kInf, 1, 1}, {1e30f, 1, 1}};
  std::vector<Instance> parts;
  for (auto &k : kinds)
    for (auto &o : turns)
      for (auto &s : sizes) {
        const float i = static_cast<float>(parts.size());
        parts.push_back(sim_part(k[0], k[1], std::fmod(i, 17.0f) * 3 - 25, std::fmod(i, 5.0f) * 2.5f - 5,
                                 std::floor(i / 17) * 3 - 25, s[0], s[1], s[2], o[0], o[1], o[2]));
      }
  parts.push_back(sim_part(0, 0, kNaN, 0, 0, 2, 2, 2));

  struct Ray3 {
    float o[3], d[3], maxDist;
  };
  std::vector<Ray3> rays;
  auto aim = [&](const float from[3], const float at[3], int stopThere) {
    float d[3] = {at[0] - from[0], at[1] - from[1], at[2] - from[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0)) return;
    rays.push_back({{from[0], from[1], from[2]}, {d[0] / len, d[1] / len, d[2] / len}, stopThere ? len : kInf});
  };
  const float eyes[][3] = {{0, 40, 0}, {-60, 3, -60}, {0.5f, 0.5f, 0.5f}};
  for (const Instance &p : parts) {
    float e[3];
    part_half_size(&p, e);
    Mat3 R;
    geom_rot_matrix(p.orientation, &R);
    for (int c = 0; c < 8; c++) {
      // Each corner of the part's box: aimed at from every eye, with the reach ending right on
      // the corner; then along each of the part's axes through the corner, grazing its edges.
      const float local[3] = {c & 1 ? e[0] : -e[0], c & 2 ? e[1] : -e[1], c & 4 ? e[2] : -e[2]};
      float corner[3];
      geom_to_world(corner, &R, p.position, local);
      for (auto &eye : eyes) aim(eye, corner, c & 1);
      for (int a = 0; a < 3; a++) {
        const float axis[3] = {R.m[a], R.m[3 + a], R.m[6 + a]};
        const float from[3] = {corner[0] - 30 * axis[0], corner[1] - 30 * axis[1], corner[2] - 30 * axis[2]};
        aim(from, corner, 0);
      }
    }
    // Touching the sphere of a ball: a ray from above that passes exactly one radius from its
    // centre, and a hair inside it.
    const float r = std::fmin(e[0], std::fmin(e[1], e[2]));
    for (float off : {r, r * 0.9999f}) {
      const float from[3] = {p.position[0] + off, p.position[1] + 50, p.position[2]};
      const float to[3] = {p.position[0] + off, p.position[1], p.position[2]};
      aim(from, to, 0);
    }
  }

  long turnedAway = 0, pairs = 0, hits = 0;
  for (const Ray3 &ray : rays) {
    int exactBest = -1, boundBest = -1;
    float exactT = ray.maxDist, boundT = ray.maxDist;
    for (size_t i = 0; i < parts.size(); i++) {
      float t, n[3];
      const int hit = geom_ray_part(&parts[i], ray.o, ray.d, ray.maxDist, &t, n);
      GeomBound b;
      geom_part_bound(&parts[i], &b);
      const int may = geom_ray_bound(&b, ray.o, ray.d, ray.maxDist);
      pairs++, turnedAway += !may, hits += hit;
      ASSERT_TRUE(may || !hit) << "part " << i << " from (" << ray.o[0] << ", " << ray.o[1] << ", " << ray.o[2]
                               << ") along (" << ray.d[0] << ", " << ray.d[1] << ", " << ray.d[2] << ")";
      // The nearest hit as a pick takes it, with the reach shrinking to the best so far.
      if (geom_ray_part(&parts[i], ray.o, ray.d, exactT, &t, n)) exactT = t, exactBest = static_cast<int>(i);
      if (geom_ray_bound(&b, ray.o, ray.d, boundT) && geom_ray_part(&parts[i], ray.o, ray.d, boundT, &t, n))
        boundT = t, boundBest = static_cast<int>(i);
    }
    ASSERT_EQ(boundBest, exactBest);
    ASSERT_EQ(boundT, exactT);
  }
  // The crowd is worth the name: many hits, and the bound turns away most parts.
  EXPECT_GT(hits, static_cast<long>(rays.size()));
  EXPECT_GT(turnedAway * 2, pairs);
}
