// test_extrude.cpp - The modeler's Extrude, Inset and Bevel: where the new faces and points go,
// what stays selected, and what each refuses.
#include "closed_model.h"
#include "grow_fixtures.h"
#include "model.h"
#include "model_fixtures.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A closed wedge (a right-triangle prism along x), object 0, its faces turned outward: bottom
// y = 0, back z = 0, the slope from (y 1, z 0) down to (y 0, z 1), and the two triangle ends.
void fix_wedge() {
  const float yz[3][2] = {{0, 0}, {0, 1}, {1, 0}};
  for (float x : {-1.0f, 1.0f})
    for (const auto &p : yz) add_v(x, p[0], p[1], 0);
  const int32_t quads[3][4] = {{0, 1, 4, 3}, {0, 2, 5, 3}, {1, 2, 5, 4}};
  for (const auto &q : quads) add_f(4, q, 190, 190, 196, 0);
  const int32_t ends[2][3] = {{0, 1, 2}, {3, 4, 5}};
  for (const auto &t : ends) add_f(3, t, 190, 190, 196, 0);
  std::vector<uint8_t> all((size_t)g_model.nf, 1);
  fix_normals(all.data());
}

Vector3 pos(int32_t v) { return {g_model.V[v].x, g_model.V[v].y, g_model.V[v].z}; }

TEST(ModelExtrude, RegionMovesHalfAStudAlongItsNormalAndIsWalledIn) {
  // The copies move 0.5 along the normalised sum of the region's normals: +Y alone gives
  // (0, 0.5, 0); +Y with +X gives 0.5 (1, 1, 0) / sqrt 2 = (0.353553, 0.353553, 0); a whole closed
  // cube sums to zero and stays; the wedge's normals (0, -1, 0), (0, 0, -1), (0, 1, 1) / sqrt 2 and
  // (+-1, 0, 0) sum to (0, -0.292893, -0.292893), which normalises to (0, -1, -1) / sqrt 2.
  struct Row {
    const char *what;
    bool wedge;
    int32_t mode;
    std::vector<int32_t> faces; // Face mode: the selected faces; Object mode: object 0
    int32_t walls;
    Vector3 move;
  } rows[] = {
      {"cube top", false, MODE_FACE, {3}, 4, {0, 0.5f, 0}},
      {"top and +X, no wall between", false, MODE_FACE, {3, 1}, 6, {0.353553f, 0.353553f, 0}},
      {"whole cube", false, MODE_OBJECT, {}, 0, {0, 0, 0}},
      {"whole wedge", true, MODE_OBJECT, {}, 0, {0, -0.353553f, -0.353553f}},
  };
  for (const Row &r : rows) {
    model_reset();
    r.wedge ? fix_wedge() : (void)fix_cube({0, 0, 0}, 1, 0);
    const int32_t nf0 = g_model.nf, nv0 = g_model.nv;
    g_model.mode = r.mode;
    g_model.tool = TOOL_ROTATE;
    std::vector<uint8_t> region((size_t)nf0, r.mode == MODE_OBJECT ? 1 : 0);
    for (int32_t f : r.faces) region[(size_t)f] = g_model.fs[f] = 1;
    if (r.mode == MODE_OBJECT) g_model.objs[0] = 1;
    std::vector<std::vector<Vector3>> before((size_t)nf0);
    for (int32_t f = 0; f < nf0; f++)
      for (int32_t i = 0; i < g_model.F[f].n; i++) before[(size_t)f].push_back(pos(g_model.F[f].v[i]));

    op_extrude();
    EXPECT_STREQ(g_model.msg, "Extruded: drag the arrows to pull it further.") << r.what;
    EXPECT_EQ(g_model.nundo, 1) << r.what;
    EXPECT_EQ(g_model.mode, MODE_FACE) << r.what;
    EXPECT_EQ(g_model.tool, TOOL_MOVE) << r.what;
    ASSERT_EQ(g_model.nf, nf0 + r.walls) << r.what;
    EXPECT_EQ(closed_open_edge(), "") << r.what;
    for (int32_t f = 0; f < nf0; f++) {
      EXPECT_EQ(g_model.fs[f], region[(size_t)f]) << r.what << " face " << f;
      for (int32_t i = 0; i < g_model.F[f].n; i++) {
        Vector3 want = before[(size_t)f][(size_t)i];
        if (region[(size_t)f]) want = {want.x + r.move.x, want.y + r.move.y, want.z + r.move.z};
        Vector3 got = pos(g_model.F[f].v[i]);
        EXPECT_NEAR(got.x, want.x, 1e-5) << r.what;
        EXPECT_NEAR(got.y, want.y, 1e-5) << r.what;
        EXPECT_NEAR(got.z, want.z, 1e-5) << r.what;
      }
    }
    for (int32_t f = nf0; f < g_model.nf; f++) {
      EXPECT_EQ(g_model.F[f].n, 4) << r.what;
      EXPECT_EQ(g_model.fs[f], 0) << r.what;
    }
    // A whole object keeps its count of points: the copies replace the old ones.
    if (r.mode == MODE_OBJECT) {
      EXPECT_EQ(g_model.nv, nv0) << r.what;
    }
  }

  // The cube top: the old top corners stay for the walls and sides, the top uses only the copies,
  // and the cube grows by a 2 x 2 x 0.5 slab: 8 + 2 = 10.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  g_model.fs[3] = 1;
  op_extrude();
  EXPECT_EQ(g_model.nv, 12);
  for (int32_t i = 0; i < 4; i++) EXPECT_GE(g_model.F[3].v[i], 8);
  EXPECT_EQ(points_on(1, 1), 4);
  EXPECT_EQ(points_on(1, 1.5f), 4);
  EXPECT_NEAR(closed_volume(), 10, 1e-5);
}

TEST(ModelExtrude, PointsOnlyTheRegionUsedAreDropped) {
  // A 2 x 2 grid extruded whole: the 9 points are copied, 8 walls stand on the border, and the old
  // middle point, which only the region used, is gone: 9 + 9 - 1 = 17 points.
  model_reset();
  fix_grid(2, 2);
  g_model.mode = MODE_FACE;
  for (int32_t f = 0; f < 4; f++) g_model.fs[f] = 1;
  op_extrude();
  EXPECT_EQ(g_model.nf, 12);
  EXPECT_EQ(g_model.nv, 17);
  EXPECT_EQ(point_at(1, 0, 1), -1);
  EXPECT_EQ(points_on(1, 0), 8);
}

TEST(ModelExtrude, RefusesWithoutFacesInFaceOrObjectMode) {
  struct Row {
    int32_t mode;
    void (*select)();
  } rows[] = {
      {MODE_FACE, [] {}},
      {MODE_OBJECT, [] {}},
      {MODE_VERTEX, [] { memset(g_model.vs, 1, 8); }},
      {MODE_EDGE, [] { edge_toggle(0, 1, 1); }},
  };
  for (const Row &r : rows) {
    model_reset();
    fix_cube({0, 0, 0}, 1, 0);
    g_model.mode = r.mode;
    r.select();
    op_extrude();
    EXPECT_STREQ(g_model.msg, "Extrude: pick faces first (Face mode, 4).") << r.mode;
    EXPECT_EQ(g_model.nundo, 0);
    EXPECT_EQ(g_model.nf, 6);
    EXPECT_EQ(g_model.mode, r.mode);
  }
}

TEST(ModelInset, EachFaceShrinksThirtyPercentTowardsItsCentreInsideARing) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.F[3].r = 10; // the ring takes the face's colour
  g_model.mode = MODE_FACE;
  g_model.fs[3] = 1;
  const ModelFace old = g_model.F[3];
  op_inset();
  EXPECT_STREQ(g_model.msg, "Inset: the new faces are selected (Extrude them, or move them).");
  EXPECT_EQ(g_model.nundo, 1);
  ASSERT_EQ(g_model.nf, 10);
  EXPECT_EQ(g_model.nv, 12);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), std::vector<int32_t>{3});
  // The top's centre is (0, 1, 0): a corner (+-1, 1, +-1) moves 30 % of the way, to (+-0.7, 1, +-0.7).
  const ModelFace &inner = g_model.F[3];
  for (int32_t i = 0; i < 4; i++) {
    Vector3 q = pos(old.v[i]), w = pos(inner.v[i]);
    EXPECT_NEAR(w.x, 0.7f * q.x, 1e-6);
    EXPECT_FLOAT_EQ(w.y, 1);
    EXPECT_NEAR(w.z, 0.7f * q.z, 1e-6);
    // Ring quad i runs from the old corner i to i + 1, then back along the inner face.
    const ModelFace &ring = g_model.F[6 + i];
    int32_t j = (i + 1) % 4;
    EXPECT_EQ(std::vector<int32_t>(ring.v, ring.v + ring.n),
              (std::vector<int32_t>{old.v[i], old.v[j], inner.v[j], inner.v[i]}));
    EXPECT_EQ(ring.r, 10);
  }
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 8, 1e-5);

  // Two selected neighbours are inset each by itself: 4 new points each.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  g_model.fs[3] = g_model.fs[1] = 1;
  op_inset();
  EXPECT_EQ(g_model.nv, 16);
  EXPECT_EQ(g_model.nf, 14);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(closed_open_edge(), "");

  // Only in Face mode, with a face selected.
  for (int32_t mode : {MODE_OBJECT, MODE_FACE}) {
    model_reset();
    fix_cube({0, 0, 0}, 1, 0);
    g_model.objs[0] = 1;
    g_model.mode = mode;
    op_inset();
    EXPECT_STREQ(g_model.msg, "Inset: pick faces first (Face mode, 4).");
    EXPECT_EQ(g_model.nundo, 0);
    EXPECT_EQ(g_model.nf, 6);
  }
}

TEST(ModelBevel, OneCubeEdgeBecomesAStripAndBothEndFacesGainACorner) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_view.bevelW = 0.1f;
  g_model.mode = MODE_EDGE;
  edge_toggle(6, 7, 1); // (-1, 1, 1) - (1, 1, 1), between +Y and +Z
  op_bevel();
  EXPECT_STREQ(g_model.msg, "Bevelled. Bevel again to round it more (the width is in Numbers).");
  EXPECT_EQ(g_model.nundo, 1);
  ASSERT_EQ(g_model.nf, 7);
  EXPECT_EQ(g_model.nv, 10); // the edge's two ends become four points slid 0.1 along the sides
  EXPECT_EQ(g_model.nes, 0);
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());
  // The strip, 0.1 in from the edge on each side.
  const ModelFace &strip = g_model.F[6];
  ASSERT_EQ(strip.n, 4);
  std::vector<int32_t> want = {point_at(1, 1, 0.9f), point_at(-1, 1, 0.9f), point_at(-1, 0.9f, 1), point_at(1, 0.9f, 1)};
  EXPECT_EQ(std::vector<int32_t>(strip.v, strip.v + 4), want);
  Vector3 n = face_normal(6);
  EXPECT_NEAR(n.y, 0.707107, 1e-5);
  EXPECT_NEAR(n.z, 0.707107, 1e-5);
  EXPECT_EQ(g_model.F[0].n, 5); // -X
  EXPECT_EQ(g_model.F[1].n, 5); // +X
  for (int32_t f : {2, 3, 4, 5}) EXPECT_EQ(g_model.F[f].n, 4);
  EXPECT_EQ(closed_open_edge(), "");
  // Cut off: a prism of cross-section 0.1 x 0.1 / 2 and length 2, 0.01.
  EXPECT_NEAR(closed_volume(), 7.99, 1e-5);
}

TEST(ModelBevel, WholeCubeGetsTwelveStripsAndEightCornerPatches) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_view.bevelW = 0.1f;
  g_model.objs[0] = 1;
  g_model.mode = MODE_OBJECT;
  op_bevel();
  ASSERT_EQ(g_model.nf, 26);
  EXPECT_EQ(g_model.nv, 24); // each corner becomes one point in each of its three faces
  int32_t triangles = 0, quads = 0;
  for (int32_t f = 0; f < g_model.nf; f++) (g_model.F[f].n == 3 ? triangles : quads)++;
  EXPECT_EQ(triangles, 8);
  EXPECT_EQ(quads, 18);
  // The patch at the corner (1, 1, 1): 0.1 in along both edges of each face.
  EXPECT_GE(point_at(1, 0.9f, 0.9f), 0);
  EXPECT_GE(point_at(0.9f, 1, 0.9f), 0);
  EXPECT_GE(point_at(0.9f, 0.9f, 1), 0);
  EXPECT_EQ(closed_open_edge(), "");
  // With s = 0.1: each edge loses a prism of s^2 / 2 over its middle 2 - 2s, and each corner
  // block of s^3 keeps only the simplex u + v + w <= s beyond the patch's plane, so loses
  // 5 s^3 / 6: 8 - 12 x 0.005 x 1.8 - 8 x 5 x 0.001 / 6 = 8 - 0.108 - 0.0066667 = 7.8853333.
  EXPECT_NEAR(closed_volume(), 7.8853333, 1e-5);
}

TEST(ModelBevel, ACornerSlidesOnlyFortyFivePercentOfAShortEdge) {
  // A slab 0.1 high: beside its top front edge the corners slide 0.1 along the top (edges of 2)
  // but only 0.45 x 0.1 = 0.045 down the front (edges of 0.1, shorter than 0.1 / 0.45).
  model_reset();
  int32_t first = box_at({0, 0.05f, 0}, {1, 0.05f, 1}, 0);
  g_view.bevelW = 0.1f;
  g_model.mode = MODE_EDGE;
  edge_toggle(first + 6, first + 7, 1); // (-1, 0.1, 1) - (1, 0.1, 1)
  op_bevel();
  for (float x : {-1.0f, 1.0f}) {
    EXPECT_GE(point_at(x, 0.1f, 0.9f), 0) << x;
    EXPECT_GE(point_at(x, 0.055f, 1), 0) << x;
  }
  EXPECT_EQ(closed_open_edge(), "");
}

TEST(ModelBevel, EdgesAreChosenByModeAndAngle) {
  // Two quads meeting at 20 degrees along the edge (1, 0, 0) - (1, 0, 1): cos 20 = 0.94 is below
  // Vertex mode's 0.985 but not below the 0.866 of Object and Face mode.
  auto folded = [] {
    model_reset();
    const float c = cosf(20 * 3.14159265f / 180), s = sinf(20 * 3.14159265f / 180);
    const float xy[3][2] = {{0, 0}, {1, 0}, {1 + c, s}};
    for (const auto &p : xy)
      for (float z : {0.0f, 1.0f}) add_v(p[0], p[1], z, 0);
    const int32_t a[4] = {0, 1, 3, 2}, b[4] = {2, 3, 5, 4};
    add_f(4, a, 190, 190, 196, 0);
    add_f(4, b, 190, 190, 196, 0);
    g_model.objs[0] = 1;
    memset(g_model.vs, 1, 6);
    g_model.fs[0] = g_model.fs[1] = 1;
  };
  const char *none = "Bevel: pick edges (Edge mode), or an object with sharp corners.";
  struct Row {
    int32_t mode;
    const char *msg; // nullptr: bevelled
  } rows[] = {{MODE_VERTEX, nullptr}, {MODE_OBJECT, none}, {MODE_FACE, none}};
  for (const Row &r : rows) {
    folded();
    g_model.mode = r.mode;
    model_msg("");
    op_bevel();
    if (r.msg) {
      EXPECT_STREQ(g_model.msg, r.msg) << r.mode;
      EXPECT_EQ(g_model.nundo, 0) << r.mode;
      EXPECT_EQ(g_model.nf, 2) << r.mode;
    } else {
      EXPECT_EQ(g_model.nundo, 1);
      EXPECT_EQ(g_model.nf, 3); // the strip; the open border's two ends get no patch
      EXPECT_EQ(g_model.nv, 8);
    }
  }

  // Refusals: a border edge has no face on its other side; a flat plane has no sharp edge.
  struct Refusal {
    int32_t mode;
    void (*select)();
    const char *msg;
  } refusals[] = {
      {MODE_EDGE, [] { edge_toggle(0, 1, 1); }, "Bevel: the selected edges need a face on each side."},
      {MODE_EDGE, [] {}, "Bevel: the selected edges need a face on each side."},
      {MODE_OBJECT, [] { g_model.objs[0] = 1; }, none},
      {MODE_FACE, [] {}, none},
  };
  for (const Refusal &r : refusals) {
    model_reset();
    fix_grid(2, 1);
    g_model.mode = r.mode;
    r.select();
    op_bevel();
    EXPECT_STREQ(g_model.msg, r.msg) << r.mode;
    EXPECT_EQ(g_model.nundo, 0);
    EXPECT_EQ(g_model.nf, 2);
    EXPECT_EQ(g_model.nv, 6);
  }
}

TEST(ModelOps, GrowingAndCuttingIdsReachTheirOperations) {
  // With nothing to work on, each answers with its own refusal and records no undo step.
  struct Row {
    int32_t id;
    int32_t mode;
    const char *msg;
  } rows[] = {
      {1, MODE_FACE, "Extrude: pick faces first (Face mode, 4)."},
      {2, MODE_FACE, "Inset: pick faces first (Face mode, 4)."},
      {3, MODE_EDGE, "Bevel: the selected edges need a face on each side."},
      {6, MODE_FACE, "Subdivide: pick an object or faces first."},
      {7, MODE_FACE, "Subdivide: pick an object or faces first."},
  };
  for (const Row &r : rows) {
    model_reset();
    fix_cube({0, 0, 0}, 1, 0);
    g_model.mode = r.mode;
    run_op(r.id);
    EXPECT_STREQ(g_model.msg, r.msg) << r.id;
    EXPECT_EQ(g_model.nundo, 0) << r.id;
  }
  // Add detail runs on every visible face; the mode comes back.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_VERTEX;
  run_op(31);
  EXPECT_EQ(g_model.nf, 24);
  EXPECT_EQ(g_model.mode, MODE_VERTEX);

  // The knife switches on, Sculpt mode becoming Edge mode; other modes stay.
  for (int32_t mode : {MODE_SCULPT, MODE_FACE}) {
    model_reset();
    g_model.knifeDrag = 1;
    g_model.mode = mode;
    run_op(5);
    EXPECT_EQ(g_model.knifeOn, 1);
    EXPECT_EQ(g_model.knifeDrag, 0);
    EXPECT_EQ(g_model.mode, mode == MODE_SCULPT ? MODE_EDGE : mode);
    EXPECT_STREQ(g_model.msg,
                 "Knife: drag a line across the faces to cut them (Esc stops). Selected faces only, if any are selected.");
    g_model.knifeOn = 0;
  }
}

} // namespace
