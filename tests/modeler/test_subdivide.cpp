// test_subdivide.cpp - The modeler's Subdivide, plain and smooth, and Add detail: the quads each
// face becomes, where the Catmull-Clark rules move the points and where they must not, and the
// face limits both refuse at.
#include "closed_model.h"
#include "grow_fixtures.h"
#include "model.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(ModelSubdivide, OneCubeFaceBecomesFourQuadsAndItsNeighboursGainTheEdgePoints) {
  // Plain and smooth alike: the face's corners are on the selection's border, so nothing moves
  // and the face stays flat; smoothing only marks the new quads smooth.
  struct Row {
    int smooth;
    const char *msg;
  } rows[] = {
      {0, "Subdivided: more faces to work with."},
      {1, "Subdivided and rounded. Mark it Flat to see the faces again."},
  };
  for (const Row &r : rows) {
    model_reset();
    fix_cube({0, 0, 0}, 1, 0);
    std::vector<ModelVertex> before(g_model.V, g_model.V + 8);
    g_model.mode = MODE_FACE;
    g_model.fs[3] = 1; // +Y: corners 2, 6, 7, 3
    op_subdivide(r.smooth);
    EXPECT_STREQ(g_model.msg, r.msg);
    EXPECT_EQ(g_model.nundo, 1);
    ASSERT_EQ(g_model.nf, 9);
    ASSERT_EQ(g_model.nv, 13);
    EXPECT_EQ(memcmp(g_model.V, before.data(), sizeof(ModelVertex) * 8), 0) << r.smooth;
    EXPECT_EQ(points_on(1, 1), 9) << r.smooth; // 4 corners, 4 edge points, the face point
    // The first quad keeps the face's place: corner 2 (-1, 1, -1), the middle of 2-6, the face
    // point, the middle of 3-2.
    EXPECT_EQ(std::vector<int32_t>(g_model.F[3].v, g_model.F[3].v + g_model.F[3].n),
              (std::vector<int32_t>{2, point_at(-1, 1, 0), point_at(0, 1, 0), point_at(0, 1, -1)}));
    EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{3, 6, 7, 8}));
    for (int32_t f : {3, 6, 7, 8}) EXPECT_EQ(g_model.F[f].smooth, r.smooth) << f;
    for (int32_t f : {0, 1, 4, 5}) EXPECT_EQ(g_model.F[f].n, 5) << f;
    EXPECT_EQ(g_model.F[2].n, 4);
    EXPECT_EQ(closed_open_edge(), "");
    EXPECT_NEAR(closed_volume(), 8, 1e-5);
  }
}

TEST(ModelSubdivide, SmoothWholeCubeFollowsTheCatmullClarkRules) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.objs[0] = 1;
  g_model.mode = MODE_OBJECT;
  op_subdivide(1);
  ASSERT_EQ(g_model.nf, 24);
  ASSERT_EQ(g_model.nv, 26); // 8 corners, 6 face points, 12 edge points
  for (int32_t f = 0; f < 24; f++) {
    EXPECT_EQ(g_model.F[f].n, 4);
    EXPECT_EQ(g_model.F[f].smooth, 1);
    EXPECT_EQ(g_model.fs[f], 1);
  }
  // Corner (1, 1, 1): its face points average (1/3, 1/3, 1/3), its edge middles (2/3, 2/3, 2/3);
  // with 3 faces and 3 edges it moves to (F + 2 R + 0 P) / 3 = (1/3 + 4/3) / 3 = 5/9 on each axis.
  for (int32_t i = 0; i < 8; i++) {
    const ModelVertex &p = g_model.V[i];
    EXPECT_NEAR(fabsf(p.x), 5.0f / 9, 1e-6) << i;
    EXPECT_NEAR(fabsf(p.y), 5.0f / 9, 1e-6) << i;
    EXPECT_NEAR(fabsf(p.z), 5.0f / 9, 1e-6) << i;
  }
  // Edge (1, 1, -1)-(1, 1, 1): (P + Q + (1, 0, 0) + (0, 1, 0)) / 4 = (0.75, 0.75, 0). Face points
  // stay at the centres.
  EXPECT_GE(point_at(0.75f, 0.75f, 0), 0);
  EXPECT_GE(point_at(-0.75f, 0, -0.75f), 0);
  EXPECT_GE(point_at(0, 1, 0), 0);
  EXPECT_GE(point_at(0, 0, -1), 0);
  EXPECT_EQ(closed_open_edge(), "");
}

TEST(ModelSubdivide, RefusesPastTwoHundredThousandFacesOrWithNothingSelected) {
  // The bound is the face count plus 8 per selected face: 25,000 + 200,000 is over it; 40,000 +
  // 8 x 20,000 is exactly on it and runs, giving 40,000 + 3 x 20,000 = 100,000 quads; one face
  // more is over.
  struct Row {
    int32_t w, h, selected;
    bool runs;
  } rows[] = {{250, 100, 25000, false}, {200, 200, 20000, true}, {200, 200, 20001, false}};
  for (const Row &r : rows) {
    model_reset();
    fix_grid(r.w, r.h);
    g_model.mode = MODE_FACE;
    memset(g_model.fs, 1, (size_t)r.selected);
    op_subdivide(0);
    if (r.runs) {
      EXPECT_EQ(g_model.nf, 100000);
      EXPECT_EQ(g_model.nundo, 1);
    } else {
      EXPECT_STREQ(g_model.msg, "That would be too many faces.") << r.selected;
      EXPECT_EQ(g_model.nf, r.w * r.h);
      EXPECT_EQ(g_model.nundo, 0);
    }
  }
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_SCULPT; // Sculpt mode covers no face
  op_subdivide(1);
  EXPECT_STREQ(g_model.msg, "Subdivide: pick an object or faces first.");
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelAddDetail, SmoothsEveryVisibleFaceUpToThirtyThousand) {
  // A cube with its top hidden: the five visible faces become 20 smooth quads; the hidden top is
  // not subdivided and gains the four edge points; the mode comes back, nothing stays selected.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.F[3].hidden = 1;
  g_model.mode = MODE_EDGE;
  edge_toggle(0, 1, 1);
  op_add_detail();
  EXPECT_EQ(g_model.nundo, 1);
  EXPECT_EQ(g_model.nf, 21);
  EXPECT_EQ(g_model.F[3].n, 8);
  EXPECT_EQ(g_model.F[3].hidden, 1);
  EXPECT_EQ(g_model.mode, MODE_EDGE);
  EXPECT_EQ(g_model.nes, 0);
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());
  EXPECT_EQ(closed_open_edge(), "");

  // 30,001 faces: refused at once. 30,000: it runs, and subdivide refuses (30,000 + 8 x 30,000).
  struct Row {
    bool extra;
    const char *msg;
  } rows[] = {
      {true, "It has a lot of detail already (more would be slow)."},
      {false, "That would be too many faces."},
  };
  for (const Row &r : rows) {
    model_reset();
    fix_grid(300, 100);
    if (r.extra) {
      int32_t tri[3] = {0, 1, 302};
      add_f(3, tri, 190, 190, 196, 0);
    }
    g_model.mode = MODE_OBJECT;
    op_add_detail();
    EXPECT_STREQ(g_model.msg, r.msg);
    EXPECT_EQ(g_model.nundo, 0);
    EXPECT_EQ(g_model.nf, r.extra ? 30001 : 30000);
    EXPECT_EQ(g_model.mode, MODE_OBJECT);
  }
}

} // namespace
