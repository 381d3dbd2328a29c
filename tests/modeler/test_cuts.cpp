// test_cuts.cpp - The modeler's loop cut and knife: which faces split, which neighbours gain the
// new points, what ends up selected, and that a knife line that splits nothing changes nothing.
#include "closed_model.h"
#include "grow_fixtures.h"
#include "model.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TEST(ModelLoopCut, CubeSidesAreHalvedAroundTheRing) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_EDGE;
  edge_toggle(0, 2, 1); // a vertical edge, between -X and -Z
  op_loopcut();
  EXPECT_STREQ(g_model.msg, "Loop cut: the new edges' points are selected.");
  EXPECT_EQ(g_model.nundo, 1);
  EXPECT_EQ(g_model.mode, MODE_VERTEX);
  ASSERT_EQ(g_model.nf, 10);
  ASSERT_EQ(g_model.nv, 12);
  // The four midpoints of the vertical edges, at half height, are the selection.
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv), (std::vector<int32_t>{8, 9, 10, 11}));
  EXPECT_EQ(points_on(1, 0), 4);
  EXPECT_EQ(g_model.nes, 0);
  // Top and bottom keep their four corners; each side is now two quads of half its height.
  EXPECT_EQ(g_model.F[2].n, 4);
  EXPECT_EQ(g_model.F[3].n, 4);
  for (int32_t f = 0; f < g_model.nf; f++) {
    ASSERT_EQ(g_model.F[f].n, 4);
    if (f == 2 || f == 3) continue;
    float lo = 1e9f, hi = -1e9f;
    for (int32_t i = 0; i < 4; i++) lo = std::min(lo, g_model.V[g_model.F[f].v[i]].y), hi = std::max(hi, g_model.V[g_model.F[f].v[i]].y);
    EXPECT_FLOAT_EQ(hi - lo, 1) << f;
  }
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 8, 1e-5);
}

TEST(ModelLoopCut, StopsAtBordersAndAnEndTriangleGainsACorner) {
  // A row of two quads, x 0..2 and z 0..1, with a triangle beyond x = 2 on their edge (2,0,0)-(2,0,1).
  model_reset();
  fix_grid(2, 1);
  int32_t tip = add_v(3, 0, 0.5f, 0);
  int32_t tri[3] = {2, 5, tip};
  add_f(3, tri, 190, 190, 196, 0);
  g_model.mode = MODE_EDGE;
  edge_toggle(1, 4, 1); // the middle edge across the row
  op_loopcut();
  ASSERT_EQ(g_model.nf, 5);
  EXPECT_EQ(g_model.nv, 10); // three midpoints: x = 0, 1 and 2, at z = 0.5
  for (float x : {0.0f, 1.0f, 2.0f}) EXPECT_GE(point_at(x, 0, 0.5f), 0) << x;
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv).size(), 3u);
  ASSERT_EQ(g_model.F[2].n, 4);
  EXPECT_EQ(g_model.F[2].v[1], point_at(2, 0, 0.5f));
}

TEST(ModelLoopCut, NeedsQuadsBesideTheEdge) {
  model_reset();
  add_v(0, 0, 0, 0);
  add_v(1, 0, 0, 0);
  add_v(0, 0, 1, 0);
  int32_t tri[3] = {0, 2, 1};
  add_f(3, tri, 190, 190, 196, 0);
  g_model.mode = MODE_EDGE;
  edge_toggle(0, 1, 1);
  op_loopcut();
  EXPECT_STREQ(g_model.msg, "Loop cut needs four-sided faces next to the edge.");
  EXPECT_EQ(g_model.nundo, 0);
  EXPECT_EQ(g_model.nv, 3);
  EXPECT_EQ(g_model.nes, 1);
}

// The middle row of the view is the plane y = 0 (grow_fixtures.h), and there the cube's x from -1
// to 1 at z = 1 lies within x 300..500 of the window, so a line from 100 to 700 crosses it.
const Vector2 kLeft{100, 300}, kRight{700, 300}, kMiddle{400, 300};

TEST(ModelKnife, LineAcrossASelectedFaceSplitsItAndItsNeighboursGainTheCrossings) {
  model_reset();
  knife_view();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  g_model.fs[5] = 1;         // +Z, facing the eye
  g_model.F[0].hidden = 1;   // -X: hidden faces gain the crossings too
  knife_cut(kLeft, kRight);
  EXPECT_STREQ(g_model.msg, "Cut 1 faces. The new edges are selected.");
  EXPECT_EQ(g_model.nundo, 1);
  EXPECT_EQ(g_model.mode, MODE_EDGE);
  ASSERT_EQ(g_model.nf, 7);
  ASSERT_EQ(g_model.nv, 10);
  int32_t left = point_at(-1, 0, 1), right = point_at(1, 0, 1);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  EXPECT_EQ(selected_edges(), (std::vector<std::pair<int32_t, int32_t>>{{std::min(left, right), std::max(left, right)}}));
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());
  // The face keeps one half, the new face takes the other, both quads.
  EXPECT_EQ(g_model.F[5].n, 4);
  EXPECT_EQ(g_model.F[6].n, 4);
  EXPECT_LT(face_center(5).y * face_center(6).y, 0);
  // -X and +X gain the crossing on their edge at z = 1; the others, -Z among them (crossed by the
  // plane but not selected), are as they were.
  EXPECT_EQ(g_model.F[0].n, 5);
  EXPECT_EQ(g_model.F[1].n, 5);
  for (int32_t f : {2, 3, 4}) EXPECT_EQ(g_model.F[f].n, 4);
  EXPECT_EQ(closed_open_edge(), "");
  EXPECT_NEAR(closed_volume(), 8, 1e-5);
}

TEST(ModelKnife, ALineThatSplitsNothingLeavesTheModelAndItsHistoryAsTheyWere) {
  // The line stops at the face's middle: the crossing at x = -1 lies on it, the one at x = 1 does
  // not, so the face has one cut point and nothing splits. Nothing the line met may stay behind:
  // not the crossing point in -X, not an undo step, not the redo step waiting.
  model_reset();
  knife_view();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  g_model.fs[0] = 1;
  op_flip();
  do_undo(); // one step to redo
  ASSERT_EQ(g_model.nredo, 1);
  g_model.changed = 0;
  g_model.fs[5] = 1;
  std::vector<ModelVertex> V(g_model.V, g_model.V + g_model.nv);
  std::vector<ModelFace> F(g_model.F, g_model.F + g_model.nf);
  knife_cut(kLeft, kMiddle);
  EXPECT_STREQ(g_model.msg, "The line didn't cut across any face. Draw it all the way over the faces.");
  ASSERT_EQ(g_model.nv, (int32_t)V.size());
  ASSERT_EQ(g_model.nf, (int32_t)F.size());
  EXPECT_EQ(memcmp(g_model.V, V.data(), sizeof(ModelVertex) * V.size()), 0);
  EXPECT_EQ(memcmp(g_model.F, F.data(), sizeof(ModelFace) * F.size()), 0);
  EXPECT_EQ(g_model.nundo, 0);
  EXPECT_EQ(g_model.nredo, 1);
  EXPECT_EQ(g_model.changed, 0);
  EXPECT_EQ(g_model.mode, MODE_FACE);
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());

  // Two clicks at one spot, and a line shorter than 4 pixels: nothing at all.
  for (Vector2 end : {kLeft, Vector2{102, 302}}) {
    g_model.fs[5] = 1;
    model_msg("before");
    knife_cut(kLeft, end);
    EXPECT_STREQ(g_model.msg, "before");
    EXPECT_EQ(g_model.nv, 8);
    EXPECT_EQ(g_model.nundo, 0);
    EXPECT_EQ(g_model.fs[5], 1);
  }
}

TEST(ModelKnife, ALineThroughCornersCutsAtTheCorners) {
  // A prism whose ends are diamonds, corners (+-1, 0, z) and (0, +-1, z) at z = 1 and -1. The
  // plane y = 0 passes exactly through the side corners: each diamond splits along its diagonal
  // into two triangles, with no new point; each side quad has its two cut corners side by side, so
  // it stays whole.
  model_reset();
  knife_view();
  const float ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (float z : {1.0f, -1.0f})
    for (const auto &p : ring) add_v(p[0], p[1], z, 0);
  int32_t front[4] = {0, 1, 2, 3}, back[4] = {7, 6, 5, 4};
  add_f(4, front, 190, 190, 196, 0);
  add_f(4, back, 190, 190, 196, 0);
  for (int32_t i = 0; i < 4; i++) {
    int32_t j = (i + 1) % 4;
    int32_t side[4] = {i, 4 + i, 4 + j, j};
    add_f(4, side, 190, 190, 196, 0);
  }
  ASSERT_EQ(closed_open_edge(), "");
  knife_cut(kLeft, kRight);
  EXPECT_STREQ(g_model.msg, "Cut 2 faces. The new edges are selected.");
  EXPECT_EQ(g_model.nv, 8);
  ASSERT_EQ(g_model.nf, 8);
  for (int32_t f : {0, 1, 6, 7}) EXPECT_EQ(g_model.F[f].n, 3) << f;
  for (int32_t f = 2; f < 6; f++) EXPECT_EQ(g_model.F[f].n, 4) << f;
  EXPECT_EQ(selected_edges(), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {4, 6}}));
  EXPECT_EQ(closed_open_edge(), "");
}

TEST(ModelKnife, AFaceThatWouldPassThirtyTwoCornersIsLeftWhole) {
  // A 32-sided cylinder seen from the side, cut by a vertical line: the side quads split, but the
  // caps already have 32 corners and take no crossing point.
  model_reset();
  knife_view();
  fix_cylinder(32, 2, true);
  const int32_t nf0 = g_model.nf;
  knife_cut(Vector2{410, 100}, Vector2{410, 500});
  EXPECT_EQ(g_model.F[nf0 - 2].n, 32);
  EXPECT_EQ(g_model.F[nf0 - 1].n, 32);
  EXPECT_GT(g_model.nf, nf0);
}

} // namespace
