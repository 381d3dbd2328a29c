// test_copies.cpp - Duplicate, Mirror across the middle, Copies, Spin and Separate.
#include "model.h"
#include "model_fixtures.h"
#include "closed_model.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The side panel's settings back at their defaults, with an empty model in the given mode.
void fresh(int32_t mode) {
  model_reset();
  g_model.mode = mode;
  g_view.arrCount = 3;
  g_view.arrOff = Vector3{2, 0, 0};
  g_view.spinSteps = 12;
  g_view.spinAngle = 360;
}

int32_t objects_selected() {
  int32_t n = 0;
  for (uint8_t o : g_model.objs) n += o;
  return n;
}

TEST(ModelDuplicate, CopiesTheObjectIntoANewIdOnTopAndSelectsIt) {
  fresh(MODE_OBJECT);
  fix_cube({0, 0, 0}, 1, 0);
  g_model.nextObj = 1;
  g_model.objs[0] = 1;
  run_op(9);
  ASSERT_EQ(g_model.nf, 12);
  ASSERT_EQ(g_model.nv, 16);
  EXPECT_EQ(g_model.nundo, 1);
  EXPECT_STREQ(g_model.msg, "Duplicated: it's on top of the original. Drag it away.");
  EXPECT_EQ(g_model.nextObj, 2);
  for (int32_t v = 0; v < 16; v++) {
    EXPECT_EQ(g_model.V[v].object, v < 8 ? 0 : 1);
    EXPECT_EQ(g_model.vs[v], v < 8 ? 0 : 1);
  }
  // Each copy lies on its source, corner by corner, over the new vertices.
  for (int32_t f = 0; f < 6; f++)
    for (int32_t i = 0; i < 4; i++) {
      const ModelVertex &a = g_model.V[g_model.F[f].v[i]], &b = g_model.V[g_model.F[f + 6].v[i]];
      EXPECT_GE(g_model.F[f + 6].v[i], 8);
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << f << " " << i;
    }
  for (int32_t f = 0; f < 12; f++) EXPECT_EQ(g_model.fs[f], f >= 6 ? 1 : 0) << f;
  EXPECT_TRUE(g_model.objs[1]);
  EXPECT_FALSE(g_model.objs[0]);
  EXPECT_EQ(closed_open_edge(6), "");

  // Nothing selected: the message, and no undo step.
  fresh(MODE_FACE);
  fix_cube({0, 0, 0}, 1, 0);
  run_op(9);
  EXPECT_EQ(g_model.nf, 6);
  EXPECT_EQ(g_model.nundo, 0);
  EXPECT_STREQ(g_model.msg, "Duplicate: pick an object or faces first.");
}

// The half of a box x in [0, 1], y and z in [-1, 1], open at x = 0: five faces pointing outward.
void half_box() {
  int32_t first = g_model.nv;
  for (int32_t i = 0; i < 8; i++) add_v((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 0);
  static const int32_t quads[5][4] = {{1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto &q : quads) {
    int32_t v[4] = {first + q[0], first + q[1], first + q[2], first + q[3]};
    add_f(4, v, 190, 190, 196, 0);
  }
}

TEST(ModelMirror, HalfBoxEndingOnTheMiddleBecomesOneClosedOutwardBox) {
  fresh(MODE_OBJECT);
  half_box();
  run_op(10); // nothing selected: all of it
  EXPECT_STREQ(g_model.msg, "Mirrored across the middle (X = 0).");
  EXPECT_EQ(g_model.nundo, 1);
  // The four corners on x = 0 are shared; the four at x = 1 get images at x = -1.
  EXPECT_EQ(g_model.nv, 12);
  ASSERT_EQ(g_model.nf, 10);
  EXPECT_EQ(closed_open_edge(), "");
  // A 2 x 2 x 2 box.
  EXPECT_NEAR(closed_volume(), 8.0, 1e-5);
  for (int32_t f = 5; f < 10; f++) {
    EXPECT_TRUE(fix_faces_away(f, {0, 0, 0})) << f;
    EXPECT_TRUE(g_model.fs[f]);
  }
  for (int32_t v = 8; v < 12; v++) EXPECT_FLOAT_EQ(g_model.V[v].x, -1);
}

TEST(ModelCopies, CountIsCutToTwoToAHundredAndEachCopyMovesOneOffsetFurther) {
  struct Row {
    int32_t count, copies;
  } rows[] = {{0, 1}, {1, 1}, {3, 2}, {150, 99}};
  for (const Row &r : rows) {
    fresh(MODE_OBJECT);
    fix_cube({0, 0, 0}, 1, 0);
    g_model.nextObj = 1;
    g_model.objs[0] = 1;
    g_view.arrCount = r.count;
    g_view.arrOff = Vector3{3, 0, -1};
    run_op(14);
    EXPECT_EQ(g_model.nf, 6 * (r.copies + 1)) << r.count;
    EXPECT_EQ(g_model.msg, "Made " + std::to_string(r.copies) + " copies.") << r.count;
    EXPECT_EQ(g_model.nundo, 1);
    // Copy i is cube i + 1 of the vertices: its corner 0 (-1, -1, -1) moved by i * (3, 0, -1), in
    // object i (the ids handed out from nextObj 1).
    for (int32_t i = 1; i <= r.copies; i++) {
      const ModelVertex &p = g_model.V[8 * i];
      EXPECT_FLOAT_EQ(p.x, -1.0f + 3.0f * (float)i) << i;
      EXPECT_FLOAT_EQ(p.y, -1.0f) << i;
      EXPECT_FLOAT_EQ(p.z, -1.0f - (float)i) << i;
      EXPECT_EQ(p.object, i);
    }
    // Everything selected: the source again and every copy.
    EXPECT_EQ(objects_selected(), r.copies + 1);
    for (int32_t f = 0; f < g_model.nf; f++) EXPECT_TRUE(g_model.fs[f]) << f;
  }
}

TEST(ModelCopies, RefusesPastTwoHundredThousandFaces) {
  // 2,000 faces selected: 2000 + 99 * 2000 = 200,000 is allowed, one more copy in all is not.
  struct Row {
    int32_t count;
    bool runs;
  } rows[] = {{99, true}, {100, false}};
  for (const Row &r : rows) {
    fresh(MODE_OBJECT);
    fix_grid(20, 100);
    g_model.objs[0] = 1;
    g_view.arrCount = r.count;
    run_op(14);
    EXPECT_EQ(g_model.nf, r.runs ? 2000 * r.count : 2000) << r.count;
    EXPECT_EQ(g_model.nundo, r.runs ? 1 : 0);
    if (!r.runs) {
      EXPECT_STREQ(g_model.msg, "That would be too many faces.");
    }
  }
  fresh(MODE_OBJECT);
  fix_cube({0, 0, 0}, 1, 0);
  run_op(14);
  EXPECT_STREQ(g_model.msg, "Copies: pick an object or faces first.");
  EXPECT_EQ(g_model.nundo, 0);
}

// A quad with the given corners (in that order) in object 0, coloured (10, 20, 30).
int32_t quad_at(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
  int32_t v[4] = {add_v(a.x, a.y, a.z, 0), add_v(b.x, b.y, b.z, 0), add_v(c.x, c.y, c.z, 0), add_v(d.x, d.y, d.z, 0)};
  return add_f(4, v, 10, 20, 30, 0);
}

TEST(ModelSpin, AnEdgeTurnsIntoAClosedTubeOfGreyQuadsFacingOutward) {
  fresh(MODE_EDGE);
  quad_at({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  edge_toggle(1, 2, 1); // (1, 0, 0) - (1, 1, 0)
  run_op(15);
  EXPECT_STREQ(g_model.msg, "Spun all the way round.");
  EXPECT_EQ(g_model.nundo, 1);
  // 11 turned copies of each end: the 12th step closes on the vertices themselves.
  EXPECT_EQ(g_model.nv, 4 + 22);
  ASSERT_EQ(g_model.nf, 1 + 12);
  for (int32_t f = 1; f < 13; f++) {
    const ModelFace &q = g_model.F[f];
    EXPECT_EQ(q.n, 4);
    EXPECT_EQ(q.r, 190);
    EXPECT_EQ(q.g, 190);
    EXPECT_EQ(q.b, 196);
    EXPECT_FALSE(q.smooth);
    Vector3 c = face_center(f);
    EXPECT_TRUE(fix_faces_away(f, {0, c.y, 0})) << f;
    for (int32_t i = 0; i < 4; i++) {
      const ModelVertex &p = g_model.V[q.v[i]];
      EXPECT_NEAR(p.x * p.x + p.z * p.z, 1.0f, 1e-5) << f; // on the unit circle
    }
  }
}

TEST(ModelSpin, AnEdgeFromTheAxisMakesACone) {
  fresh(MODE_EDGE);
  int32_t v[3] = {add_v(0, 0, 0, 0), add_v(1, 1, 0, 0), add_v(0, 1, 0, 0)};
  add_f(3, v, 10, 20, 30, 0);
  edge_toggle(0, 1, 1);
  run_op(15);
  EXPECT_EQ(g_model.nv, 3 + 11); // the axis end is shared by every step
  ASSERT_EQ(g_model.nf, 1 + 12);
  for (int32_t f = 1; f < 13; f++) {
    const ModelFace &t = g_model.F[f];
    ASSERT_EQ(t.n, 3);
    int32_t apex = 0;
    for (int32_t i = 0; i < 3; i++) apex += t.v[i] == 0;
    EXPECT_EQ(apex, 1) << f;
  }
}

TEST(ModelSpin, AFaceSweepsASolid) {
  // The unit square x in [1, 2], y in [0, 1] on z = 0, turned about Y. Each of the 12 steps of
  // angle a adds a slab of height 1 over the ring sector between the chords at radius 1 and 2:
  // (2^2 - 1^2) / 2 * sin a. By 90 degrees: 12 * 1.5 * sin 7.5°; all the way round: 12 * 1.5 *
  // sin 30° = 9.
  struct Row {
    float angle;
    int32_t faces;
    double volume;
    const char *msg;
  } rows[] = {
      {90, 1 + 48 + 1, 18 * sin(7.5 * M_PI / 180), "Spun 90 degrees."},
      {360, 48, 9, "Spun all the way round."},
  };
  for (const Row &r : rows) {
    fresh(MODE_FACE);
    quad_at({1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0});
    g_model.fs[0] = 1;
    g_view.spinAngle = r.angle;
    run_op(15);
    EXPECT_STREQ(g_model.msg, r.msg);
    EXPECT_EQ(g_model.nf, r.faces) << r.angle;
    EXPECT_EQ(closed_open_edge(), "") << r.angle;
    EXPECT_NEAR(closed_volume(), r.volume, 1e-4) << r.angle;
    // The walls take the face's colour.
    for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].r, 10);
  }
}

TEST(ModelSpin, NothingToTurnOrTooManyFacesChangesNothing) {
  // Every edge of a 40 x 40 grid in Vertex mode: 2 * 40 * 41 = 3,280 edges, times 128 steps, is
  // well past 200,000 faces.
  fresh(MODE_VERTEX);
  fix_grid(40, 40);
  for (int32_t v = 0; v < g_model.nv; v++) g_model.vs[v] = 1;
  g_view.spinSteps = 500; // cut to 128
  run_op(15);
  EXPECT_STREQ(g_model.msg, "That would be too many faces.");
  EXPECT_EQ(g_model.nf, 1600);
  EXPECT_EQ(g_model.nundo, 0);

  fresh(MODE_EDGE);
  fix_cube({0, 0, 0}, 1, 0);
  run_op(15);
  EXPECT_STREQ(g_model.msg, "Spin: pick edges (Edge mode) or faces. They turn around the middle (Y axis).");
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelSeparate, LoosePiecesOfAnObjectGetNewIds) {
  fresh(MODE_OBJECT);
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({4, 0, 0}, 1, 0);
  g_model.nextObj = 5;
  g_model.objNeg[0] = 1; // the new piece stays a cutter like the object it came from
  g_model.objs[0] = 1;
  run_op(13);
  EXPECT_STREQ(g_model.msg, "Separated into 1 more objects.");
  EXPECT_EQ(g_model.nundo, 1);
  for (int32_t v = 0; v < 16; v++) EXPECT_EQ(g_model.V[v].object, v < 8 ? 0 : 5) << v;
  EXPECT_TRUE(g_model.objNeg[5]);
  EXPECT_TRUE(g_model.objs[0] && g_model.objs[5]);
  EXPECT_EQ(g_model.nextObj, 6);

  // One piece: nothing to do, so no undo step either.
  fresh(MODE_OBJECT);
  fix_cube({0, 0, 0}, 1, 0);
  g_model.objs[0] = 1;
  run_op(13);
  EXPECT_STREQ(g_model.msg, "It's all one piece already.");
  EXPECT_EQ(g_model.nundo, 0);

  fresh(MODE_OBJECT);
  fix_cube({0, 0, 0}, 1, 0);
  run_op(13);
  EXPECT_STREQ(g_model.msg, "Separate: pick an object first.");
}

TEST(ModelSeparate, SelectedFacesComeLooseAsTheirOwnObject) {
  fresh(MODE_FACE);
  fix_cube({0, 0, 0}, 1, 0);
  g_model.nextObj = 1;
  g_model.objNeg[1] = 1; // a stale flag on the id handed out is cleared
  g_model.fs[1] = g_model.fs[3] = 1; // +X and +Y: they share an edge and keep sharing it
  run_op(13);
  EXPECT_STREQ(g_model.msg, "Separated: it's its own object now.");
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  EXPECT_FALSE(g_model.objNeg[1]);
  EXPECT_TRUE(g_model.objs[1]);
  // The cube keeps its 8 corners (the other four faces still use all of them); the two faces'
  // 6 distinct corners are copied once each.
  EXPECT_EQ(g_model.nv, 8 + 6);
  for (int32_t f = 0; f < 6; f++) EXPECT_EQ(face_object(f), f == 1 || f == 3 ? 1 : 0) << f;
  for (int32_t f = 0; f < 6; f++) EXPECT_FALSE(g_model.fs[f]);

  fresh(MODE_FACE);
  fix_cube({0, 0, 0}, 1, 0);
  run_op(13);
  EXPECT_STREQ(g_model.msg, "Separate: pick faces (Face mode), or objects to split into loose pieces.");
  EXPECT_EQ(g_model.nundo, 0);
}

} // namespace
