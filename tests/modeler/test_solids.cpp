// test_solids.cpp - Negate and Union: solids added, cutters carved out, positions welded, seams
// closed, and the trees walked without the call stack.
#include "model.h"
#include "model_fixtures.h"
#include "shapes.h"
#include "closed_model.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <string>

namespace {

void fresh() {
  model_reset();
  g_model.mode = MODE_OBJECT;
}

void paint(int32_t firstF, uint8_t r) {
  for (int32_t f = firstF; f < g_model.nf; f++) g_model.F[f].r = r;
}

TEST(ModelUnion, TwoOverlappingCubesBecomeOneClosedBox) {
  // Side-2 cubes about (0, 0, 0) and (1, 0, 0): together the box x in [-1, 2] by 2 by 2, 12.
  fresh();
  fix_cube({0, 0, 0}, 1, 0);
  paint(0, 200);
  fix_cube({1, 0, 0}, 1, 1);
  paint(6, 50);
  // An unselected cube whose +X corners touch the result's -X corners: not welded to them.
  fix_cube({-2, 0, 0}, 1, 2);
  g_model.F[0].hidden = 1; // the -X face of the first cube
  g_model.nextObj = 3;
  g_model.objs[0] = g_model.objs[1] = 1;
  run_op(11);
  EXPECT_STREQ(g_model.msg, "Union done: it's one object now.");
  EXPECT_EQ(g_model.nundo, 1);
  // The untouched cube moved to the front of the faces (the selected ones were removed).
  ASSERT_GE(g_model.nf, 12);
  for (int32_t f = 0; f < 6; f++) EXPECT_EQ(face_object(f), 2);
  EXPECT_EQ(closed_open_edge(6), "");
  EXPECT_NEAR(closed_volume(6), 12.0, 1e-4);
  // The result welds only among its own corners: none is shared with the other cube.
  for (int32_t f = 6; f < g_model.nf; f++)
    for (int32_t i = 0; i < g_model.F[f].n; i++) EXPECT_GE(g_model.F[f].v[i], 8) << f;
  for (int32_t f = 6; f < g_model.nf; f++) {
    const ModelFace &face = g_model.F[f];
    EXPECT_EQ(face_object(f), 0);
    EXPECT_FALSE(face.hidden) << f;
    Vector3 c = face_center(f);
    // Colours stay where they came from: the -X end was the first cube's, the +X end the second's.
    if (c.x < -0.99f) {
      EXPECT_EQ(face.r, 200);
    }
    if (c.x > 1.99f) {
      EXPECT_EQ(face.r, 50);
    }
  }
  EXPECT_TRUE(g_model.objs[0]);
  EXPECT_FALSE(g_model.objs[1] || g_model.objs[2]);
  EXPECT_FALSE(g_model.objNeg[0]);
}

TEST(ModelUnion, CuttersCarveTheirVolumeOut) {
  // The second cube as a cutter leaves x in [-1, 0] of the first: 1 * 2 * 2 = 4.
  fresh();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({1, 0, 0}, 1, 1);
  g_model.objNeg[1] = 1;
  g_model.objs[0] = g_model.objs[1] = 1;
  run_op(11);
  EXPECT_STREQ(g_model.msg, "Union done: it's one object now.");
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 4.0, 1e-4);
  EXPECT_FALSE(g_model.objNeg[0]);

  // A cutter sphere of radius 1 about the middle of the +X face: a dent of at most a half ball
  // (2/3 pi), and of more than half the ball's 128-face polyhedron, which lies inside the ball
  // with its corners on it (at least 2/3 of the ball's volume for this tessellation, so at
  // least 1.3 for the half).
  fresh();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.nextObj = 1;
  add_shape_raw(1, {1, 0, 0});
  g_model.objNeg[face_object(g_model.nf - 1)] = 1;
  g_model.objs[0] = g_model.objs[face_object(g_model.nf - 1)] = 1;
  run_op(11);
  EXPECT_EQ(closed_open_edge(), "");
  double v = closed_volume();
  EXPECT_GT(v, 8 - 2 * M_PI / 3);
  EXPECT_LT(v, 8 - 1.3);

  // A cutter covering the whole solid leaves nothing of either; the other object stays. A second
  // cutter after it has nothing left to cut (and must not come back inside out).
  for (bool second : {false, true}) {
    fresh();
    fix_cube({0, 0, 0}, 1, 0);
    fix_cube({0, 0, 0}, 2, 1);
    fix_cube({9, 0, 0}, 1, 2);
    fix_cube({1, 0, 0}, 0.5f, 3);
    g_model.objNeg[1] = g_model.objNeg[3] = 1;
    g_model.objs[0] = g_model.objs[1] = 1;
    g_model.objs[3] = second;
    run_op(11);
    EXPECT_STREQ(g_model.msg, "Union left nothing (the cutter covered all of it). Undo to get it back.");
    EXPECT_EQ(g_model.nf, second ? 6 : 12) << second;
    for (int32_t f = 0; f < g_model.nf; f++) EXPECT_NE(face_object(f), 0) << second;
    EXPECT_EQ(g_model.nundo, 1);
  }
}

TEST(ModelUnion, RefusesWithoutTwoObjectsAndASolidInObjectMode) {
  struct Row {
    const char *what;
    int32_t mode;
    bool cutter0, cutter1, select1;
    const char *msg;
  } rows[] = {
      {"one solid", MODE_OBJECT, false, false, false,
       "Union: select two or more objects (Shift+click). Negate ones cut holes."},
      {"only cutters", MODE_OBJECT, true, true, true,
       "Union: select two or more objects (Shift+click). Negate ones cut holes."},
      {"vertex mode", MODE_VERTEX, false, false, true, "Union works on objects (Object mode, 1): select two or more."},
  };
  for (const Row &r : rows) {
    fresh();
    fix_cube({0, 0, 0}, 1, 0);
    fix_cube({1, 0, 0}, 1, 1);
    g_model.mode = r.mode;
    g_model.objNeg[0] = r.cutter0;
    g_model.objNeg[1] = r.cutter1;
    g_model.objs[0] = 1;
    g_model.objs[1] = r.select1;
    run_op(11);
    EXPECT_STREQ(g_model.msg, r.msg) << r.what;
    EXPECT_EQ(g_model.nundo, 0) << r.what;
    EXPECT_EQ(g_model.nf, 12) << r.what;
    EXPECT_EQ(g_model.mode, r.mode) << r.what;
  }
}

TEST(ModelNegate, TogglesTheSelectedObjectsTogether) {
  struct Row {
    const char *what;
    bool before[3];
    bool after[3];
    const char *msg;
  } rows[] = {
      {"two cutters and a solid", {true, true, false}, {true, true, true},
       "It's a cutter now: select it with the solid and press Union."},
      {"two cutters", {true, true, false}, {false, false, false}, "Not a cutter anymore."},
  };
  for (int32_t i = 0; i < 2; i++) {
    const Row &r = rows[i];
    fresh();
    g_model.mode = MODE_VERTEX; // Negate goes to Object mode first
    for (int32_t o = 0; o < 3; o++) {
      fix_cube({3.0f * (float)o, 0, 0}, 1, o);
      g_model.objNeg[o] = r.before[o];
      g_model.objs[o] = i == 0 || o < 2;
    }
    run_op(12);
    EXPECT_EQ(g_model.mode, MODE_OBJECT);
    EXPECT_STREQ(g_model.msg, r.msg) << r.what;
    EXPECT_EQ(g_model.nundo, 1);
    for (int32_t o = 0; o < 3; o++) EXPECT_EQ(g_model.objNeg[o] != 0, r.after[o]) << r.what << " " << o;
  }
  fresh();
  fix_cube({0, 0, 0}, 1, 0);
  run_op(12);
  EXPECT_STREQ(g_model.msg, "Negate: pick the object that should cut a hole, then Negate it.");
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelUnion, NonConvexFacesGoInAsTriangles) {
  // A prism 1 high over the L (0,0) (2,0) (2,1) (1,1) (1,2) (0,2), area 3, and a unit cube away
  // from it: the union's volume is 3 + 1. The L's top goes in as the 4 triangles of the fan from
  // (0, 0) (the L's own planes may cut them further); no face of the result is concave, and the
  // faces at the top still cover the L's area of 3.
  fresh();
  const float L[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  int32_t bottom[6], top[6];
  for (int32_t i = 0; i < 6; i++) {
    bottom[i] = add_v(L[i][0], 0, L[i][1], 0);
    top[i] = add_v(L[i][0], 1, L[i][1], 0);
  }
  int32_t up[6], down[6];
  // Both start at (0, 0), from where the fan stays inside the L; the top runs the other way round
  // so that it faces up.
  for (int32_t i = 0; i < 6; i++) up[i] = top[(6 - i) % 6], down[i] = bottom[i];
  add_f(6, up, 190, 190, 196, 0);
  add_f(6, down, 190, 190, 196, 0);
  for (int32_t i = 0; i < 6; i++) {
    int32_t j = (i + 1) % 6;
    int32_t q[4] = {bottom[j], bottom[i], top[i], top[j]};
    add_f(4, q, 190, 190, 196, 0);
  }
  ASSERT_NEAR(closed_volume(), 3.0, 1e-6) << "the fixture itself points outward";
  fix_cube({5.5f, 0.5f, 0.5f}, 0.5f, 1);
  g_model.objs[0] = g_model.objs[1] = 1;
  run_op(11);
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 4.0, 1e-4);
  double topArea = 0;
  for (int32_t f = 0; f < g_model.nf; f++) {
    const ModelFace &face = g_model.F[f];
    Vector3 n = face_normal(f), c = face_center(f);
    if (c.x < 3 && c.y > 0.99f) {
      // Twice a convex face's area: the fan's cross products, all along n.
      const ModelVertex &p0 = g_model.V[face.v[0]];
      for (int32_t k = 2; k < face.n; k++) {
        const ModelVertex &p1 = g_model.V[face.v[k - 1]], &p2 = g_model.V[face.v[k]];
        topArea += 0.5 * (((double)p1.z - p0.z) * ((double)p2.x - p0.x) - ((double)p1.x - p0.x) * ((double)p2.z - p0.z));
      }
      EXPECT_LE(face.n, 5) << "the whole L went in as one polygon";
    }
    for (int32_t k = 0; k < face.n; k++) {
      const ModelVertex &a = g_model.V[face.v[(k + face.n - 1) % face.n]], &b = g_model.V[face.v[k]],
                        &d = g_model.V[face.v[(k + 1) % face.n]];
      Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{d.x - b.x, d.y - b.y, d.z - b.z};
      float turn = (e1.y * e2.z - e1.z * e2.y) * n.x + (e1.z * e2.x - e1.x * e2.z) * n.y + (e1.x * e2.y - e1.y * e2.x) * n.z;
      EXPECT_GE(turn, -1e-5f) << "face " << f << " is concave at corner " << k;
    }
  }
  EXPECT_NEAR(topArea, 3.0, 1e-5);
}

TEST(ModelUnion, WeldsByTheWholeRoundedPosition) {
  // Two side-2 cubes side by side, the second's -X face `gap` beyond the first's +X face at x = 1.
  // Within 1/4000 the four corners there round to the same multiples of 1/2000 and weld. A gap of
  // 1046.576 puts the second cube's far corners (x = 1049.576) exactly 2^21 / 2000 = 1048.576
  // from the first's near ones: a key cut to 21 bits a coordinate would weld those too.
  struct Row {
    float gap;
    int32_t vertices;
  } rows[] = {{0.0001f, 12}, {0.001f, 16}, {1046.576f, 16}};
  for (const Row &r : rows) {
    fresh();
    fix_cube({0, 0, 0}, 1, 0);
    fix_cube({2 + r.gap, 0, 0}, 1, 1);
    g_model.objs[0] = g_model.objs[1] = 1;
    run_op(11);
    EXPECT_EQ(g_model.nf, 12) << r.gap;
    EXPECT_EQ(g_model.nv, r.vertices) << r.gap;
  }
}

TEST(ModelUnion, LongEdgeBesideTwoShortGetsTheMiddleVertex) {
  // A 2 x 1 x 1 block and a unit cube on the left half of its top. The cube's faces are built with
  // its bottom first, so that the block's front face (z = 1) lies wholly in front of the root plane
  // of the cube's tree and comes through unsplit: its top edge from (2, 1, 1) to (0, 1, 1) then runs
  // beside the cube's front edge and the block's remaining top, which meet at (1, 1, 1).
  fresh();
  int32_t b[8], c[8];
  for (int32_t i = 0; i < 8; i++) {
    b[i] = add_v((i & 1) ? 2.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f, 0);
  }
  for (int32_t i = 0; i < 8; i++) {
    c[i] = add_v((i & 1) ? 1.0f : 0.0f, (i & 2) ? 2.0f : 1.0f, (i & 4) ? 1.0f : 0.0f, 1);
  }
  // -Y, -X, +X, +Y, -Z, +Z with corner i as in fix_cube.
  static const int32_t quads[6][4] = {{0, 1, 5, 4}, {0, 4, 6, 2}, {1, 3, 7, 5},
                                      {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto &q : quads) {
    int32_t v[4] = {b[q[0]], b[q[1]], b[q[2]], b[q[3]]};
    add_f(4, v, 190, 190, 196, 0);
  }
  for (const auto &q : quads) {
    int32_t v[4] = {c[q[0]], c[q[1]], c[q[2]], c[q[3]]};
    add_f(4, v, 190, 190, 196, 0);
  }
  g_model.objs[0] = g_model.objs[1] = 1;
  run_op(11);
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 3.0, 1e-5);
  // The block's front face: normal +Z, reaching down to y = 0. It holds (1, 1, 1).
  bool found = false;
  for (int32_t f = 0; f < g_model.nf && !found; f++) {
    Vector3 n = face_normal(f), ctr = face_center(f);
    if (n.z < 0.99f || ctr.y > 0.99f) continue;
    for (int32_t k = 0; k < g_model.F[f].n; k++) {
      const ModelVertex &p = g_model.V[g_model.F[f].v[k]];
      found = found || (p.x == 1 && p.y == 1 && p.z == 1);
    }
  }
  EXPECT_TRUE(found);
}

// The shapes of the library, two of each overlapping, united: the result is closed and its volume
// lies between the larger part's and the sum of both.
TEST(ModelUnion, ShapesUniteIntoClosedSolids) {
  struct Row {
    const char *what;
    int32_t shape;
    Vector3 offset;
  } rows[] = {
      {"cube", 0, {0.7f, 0.3f, 0.2f}},
      {"sphere", 1, {0.6f, 0.35f, 0.15f}},
      {"torus", 6, {0.5f, 0.1f, 0.3f}},
  };
  for (const Row &r : rows) {
    fresh();
    add_shape_raw(r.shape, {0, 0, 0});
    double one = closed_volume();
    add_shape_raw(r.shape, r.offset);
    ASSERT_EQ(closed_open_edge(), "") << r.what;
    g_model.objs[0] = g_model.objs[1] = 1;
    run_op(11);
    EXPECT_STREQ(g_model.msg, "Union done: it's one object now.") << r.what;
    EXPECT_EQ(closed_open_edge(), "") << r.what;
    double v = closed_volume();
    EXPECT_GT(v, one + 1e-3) << r.what;
    EXPECT_LT(v, 2 * one - 1e-3) << r.what;
  }
}

// Two 8,192-face spheres overlapping, on a thread with a 256 KiB stack: each operand's tree is a
// chain 8,192 nodes deep, far past what recursion would survive there.
void *unite_big_spheres(void *) {
  fresh();
  closed_sphere({0, 0, 0}, 1, 128, 64, 0);
  closed_sphere({0.7f, 0.2f, 0}, 1, 128, 64, 1);
  g_model.objs[0] = g_model.objs[1] = 1;
  run_op(11);
  return nullptr;
}

TEST(ModelUnion, DeepTreesNeedNoDeepStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, unite_big_spheres, nullptr), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_STREQ(g_model.msg, "Union done: it's one object now.");
  // Two unit balls (4/3 pi = 4.189 each) whose centres lie d = 0.728 apart overlap by
  // pi/12 (4 + d)(2 - d)^2 = 2.003, so together 6.375; the faceted balls lie just inside theirs.
  double v = closed_volume();
  EXPECT_GT(v, 6.2);
  EXPECT_LT(v, 6.38);
}

} // namespace
