// test_selops.cpp - The modeler's selection commands: all or none, select linked, grow and
// shrink, and the edge-loop walk. None of them records an undo step.
#include "model.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ModelSelectAll, SelectsEverythingThenClears) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({4, 0, 0}, 1, 3);
  g_model.mode = MODE_EDGE;
  op_select_all();
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv).size(), 16u);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf).size(), 12u);
  EXPECT_EQ(fix_set(g_model.objs, MODEL_OBJECTS), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(g_model.nes, 24); // twelve edges a cube, each once
  op_select_all();
  EXPECT_EQ(g_model.nes, 0);
  EXPECT_TRUE(fix_set(g_model.vs, g_model.nv).empty());
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());
  EXPECT_TRUE(fix_set(g_model.objs, MODEL_OBJECTS).empty());
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelSelectLinked, TakesTheWholeConnectedPiece) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({4, 0, 0}, 1, 1);
  g_model.F[9].hidden = 1; // hidden faces still connect, but are not selected
  g_model.mode = MODE_VERTEX;
  g_model.vs[13] = 1;      // one corner of the second cube
  op_select_linked();
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv), (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{6, 7, 8, 10, 11}));
  EXPECT_TRUE(fix_set(g_model.objs, MODEL_OBJECTS).empty());
  EXPECT_EQ(g_model.nundo, 0);

  // In Edge mode the edges of those faces are added to what was selected.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({4, 0, 0}, 1, 1);
  g_model.mode = MODE_EDGE;
  edge_toggle(8, 9, 1);
  op_select_linked();
  EXPECT_EQ(g_model.nes, 12);

  // Object mode, or nothing selected: only the message.
  for (int32_t mode : {MODE_OBJECT, MODE_FACE}) {
    model_reset();
    fix_cube({0, 0, 0}, 1, 0);
    g_model.mode = mode;
    g_model.objs[0] = mode == MODE_OBJECT;
    model_msg("");
    op_select_linked();
    EXPECT_STREQ(g_model.msg, "Select linked: pick a point, edge or face first (then Ctrl+L).");
    EXPECT_TRUE(fix_set(g_model.vs, g_model.nv).empty());
  }
}

TEST(ModelGrow, FaceModeGrowsByTouchingFacesAndShrinksFromTheBorder) {
  model_reset();
  fix_grid(3, 3); // nine faces, face 4 in the middle
  g_model.mode = MODE_FACE;
  g_model.fs[4] = 1;
  op_grow(1);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf).size(), 9u);
  op_grow(0); // every selected face now borders nothing unselected
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf).size(), 9u);
  clear_sel();
  g_model.fs[4] = 1;
  op_grow(0); // one face touching unselected ones
  EXPECT_TRUE(fix_set(g_model.fs, g_model.nf).empty());
  // A hidden face keeps its flag either way.
  g_model.F[0].hidden = 1;
  g_model.fs[4] = 1;
  op_grow(1);
  EXPECT_EQ(g_model.fs[0], 0);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf).size(), 8u);
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelGrow, PointModesGrowOverVisibleFaces) {
  model_reset();
  fix_grid(2, 2); // vertices 0..8, 4 in the middle
  add_v(9, 9, 9, 0); // 9: used by no face
  g_model.mode = MODE_VERTEX;
  g_model.vs[4] = g_model.vs[9] = 1;
  op_grow(1);
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  op_grow(0);
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv).size(), 9u); // every face around them wholly selected
  clear_sel();
  g_model.vs[0] = g_model.vs[1] = g_model.vs[3] = g_model.vs[4] = 1; // the first face
  op_grow(0); // 1, 3 and 4 touch faces that are not wholly selected
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv), std::vector<int32_t>{0});

  // Edge mode rebuilds the edges from the grown points: every face edge with both ends in.
  clear_sel();
  g_model.mode = MODE_EDGE;
  edge_toggle(0, 1, 1);
  op_grow(1); // points 0, 1, 2, 3, 4, 5: the two lower faces
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(g_model.nes, 7);

  // Object mode: only the message.
  g_model.mode = MODE_OBJECT;
  g_model.objs[0] = 1;
  op_grow(1);
  EXPECT_STREQ(g_model.msg, "Grow / shrink: pick points, edges or faces first.");
}

TEST(ModelEdgeLoop, ClosedRingsEndAtTheirFirstEdge) {
  // The middle ring of a three-ring cylinder: every point there has four neighbours (quad rule).
  model_reset();
  fix_cylinder(16, 3, true);
  edge_loop(16, 17, 1);
  ASSERT_EQ(g_model.nes, 16);
  for (int32_t e = 0; e < g_model.nes; e++) {
    EXPECT_GE(std::min(g_model.es[e].a, g_model.es[e].b), 16);
    EXPECT_LT(std::max(g_model.es[e].a, g_model.es[e].b), 32);
  }
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv).size(), 16u);

  // The bottom ring: three neighbours each, so the walk follows the 16-corner cap (n-gon rule).
  model_reset();
  fix_cylinder(16, 2, true);
  edge_loop(1, 0, 0);
  ASSERT_EQ(g_model.nes, 16);
  for (int32_t e = 0; e < g_model.nes; e++) EXPECT_LT(std::max(g_model.es[e].a, g_model.es[e].b), 16);
  EXPECT_TRUE(fix_set(g_model.vs, g_model.nv).empty());

  // Without caps the border points have no face to follow: the loop is the one edge.
  model_reset();
  fix_cylinder(16, 2, false);
  edge_loop(0, 1, 0);
  EXPECT_EQ(g_model.nes, 1);
}

TEST(ModelEdgeLoop, OnAGridRunsToBothBorders) {
  model_reset();
  fix_grid(4, 4); // vertex (i, j) at j * 5 + i
  edge_loop(12, 13, 0); // along row 2, from the middle
  using E = std::pair<int32_t, int32_t>;
  EXPECT_EQ(selected_edges(), (std::vector<E>{{10, 11}, {11, 12}, {12, 13}, {13, 14}}));
  // Across the rows: a column, border to border.
  clear_sel();
  edge_loop(7, 12, 0);
  EXPECT_EQ(selected_edges(), (std::vector<E>{{2, 7}, {7, 12}, {12, 17}, {17, 22}}));
}

TEST(ModelEdgeLoop, AtAPoleOnlyANonQuadFaceLeadsOn) {
  // A fan of five triangles around a centre point 0, rim points 1..5: the centre has five
  // neighbours, so the walk from the rim into it follows the first triangle holding the edge.
  model_reset();
  add_v(0, 0, 0, 0);
  for (int32_t i = 0; i < 5; i++) add_v(cosf(1.2566371f * (float)i), 0, sinf(1.2566371f * (float)i), 0);
  for (int32_t i = 0; i < 5; i++) {
    int32_t t[3] = {0, 1 + (i + 1) % 5, 1 + i};
    add_f(3, t, 1, 1, 1, 0);
  }
  edge_loop(1, 0, 0);
  // From 0 the first triangle holding 1 next to 0 is triangle 0 (0, 2, 1): 0's other side is 2.
  // From 2 (three neighbours: 0, 1, 3) the first triangle holding 0 next to 2 is triangle 0 too,
  // whose other corner of 2 is 1: the edge 2-1, then 1-0 is selected already and the walk ends.
  using E = std::pair<int32_t, int32_t>;
  EXPECT_EQ(selected_edges(), (std::vector<E>{{0, 1}, {0, 2}, {1, 2}}));
}

} // namespace
