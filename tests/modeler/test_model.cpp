// test_model.cpp - The modeler's model: faces, compaction, selection sets, normals, the edge map
// and the 60-step undo.
#include "model.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ModelFaces, AddRefusesFacesOutsideThreeToThirtyTwoCorners) {
  model_reset();
  int32_t idx[33] = {};
  for (int32_t i = 0; i < 33; i++) idx[i] = add_v((float)i, 0, 0, 0);
  EXPECT_EQ(add_f(33, idx, 1, 2, 3, 0), -1);
  EXPECT_EQ(add_f(2, idx, 1, 2, 3, 0), -1);
  EXPECT_EQ(g_model.nf, 0);
  EXPECT_EQ(add_f(32, idx, 1, 2, 3, 1), 0);
  EXPECT_EQ(add_f(3, idx, 1, 2, 3, 0), 1);
  EXPECT_EQ(g_model.nf, 2);
  EXPECT_EQ(g_model.F[0].n, 32);
  EXPECT_EQ(g_model.F[0].smooth, 1);
}

TEST(ModelFaces, GrowingKeepsTheModelAndStartsNewSelectionBytesAtZero) {
  model_reset();
  for (int32_t i = 0; i < 600; i++) {
    add_v((float)i, 0, 0, 0);
    g_model.vs[i] = 1; // selected as it comes: a regrow must not carry bytes into new slots
  }
  g_model.nv = 300; // as a compaction would leave it
  for (int32_t i = 300; i < 600; i++) g_model.vs[i] = 0;
  grow_v(5000);
  EXPECT_GE(g_model.cv, 5000);
  EXPECT_EQ(g_model.V[299].x, 299.0f);
  EXPECT_EQ(add_v(1, 2, 3, 4), 300);
  EXPECT_EQ(g_model.vs[300], 0);
  EXPECT_EQ(g_model.vs[299], 1);
}

TEST(ModelFaces, CompactDropsUnusedPointsAndRenumbersCornersAndEdges) {
  model_reset();
  for (int32_t i = 0; i < 6; i++) add_v((float)i, 0, 0, 0);
  int32_t tri[3] = {1, 3, 5};
  add_f(3, tri, 9, 9, 9, 0);
  g_model.vs[3] = 1;
  edge_toggle(1, 3, 1); // both ends kept: renumbered to (0, 1)
  edge_toggle(0, 1, 1); // 0 goes: dropped
  edge_toggle(5, 3, 1); // kept as (2, 1)
  compact();
  ASSERT_EQ(g_model.nv, 3);
  EXPECT_EQ(g_model.V[1].x, 3.0f);
  EXPECT_EQ(g_model.vs[1], 1);
  EXPECT_EQ(g_model.vs[0] + g_model.vs[2], 0);
  EXPECT_EQ(g_model.F[0].v[0], 0);
  EXPECT_EQ(g_model.F[0].v[1], 1);
  EXPECT_EQ(g_model.F[0].v[2], 2);
  ASSERT_EQ(g_model.nes, 2);
  EXPECT_EQ(g_model.es[0].a, 0);
  EXPECT_EQ(g_model.es[0].b, 1);
  EXPECT_EQ(g_model.es[1].a, 2);
  EXPECT_EQ(g_model.es[1].b, 1);

  // Every face removed: no vertex is left, and no selected edge.
  uint8_t del[1] = {1};
  remove_faces(del);
  EXPECT_EQ(g_model.nf, 0);
  EXPECT_EQ(g_model.nv, 0);
  EXPECT_EQ(g_model.nes, 0);
}

TEST(ModelFaces, RemoveFacesKeepsTheOrderAndSelectionOfTheRest) {
  model_reset();
  fix_grid(3, 1); // faces 0, 1, 2 in a row
  g_model.fs[2] = 1;
  uint8_t del[3] = {0, 1, 0};
  remove_faces(del);
  ASSERT_EQ(g_model.nf, 2);
  EXPECT_EQ(g_model.fs[0], 0);
  EXPECT_EQ(g_model.fs[1], 1);
  EXPECT_EQ(g_model.nv, 8); // the middle face's corners are all shared
  EXPECT_EQ(g_model.V[g_model.F[1].v[0]].x, 2.0f);
}

TEST(ModelSelection, EdgeToggleTreatsBothOrientationsAsOneEdge) {
  model_reset();
  edge_toggle(4, 7, 1);
  edge_toggle(7, 4, 1);
  EXPECT_EQ(g_model.nes, 1);
  EXPECT_EQ(edge_selected(7, 4), 0);
  edge_toggle(2, 3, 1);
  edge_toggle(7, 4, 0);
  ASSERT_EQ(g_model.nes, 1);
  EXPECT_EQ(g_model.es[0].a, 2); // the last edge moved into the freed place
  EXPECT_EQ(edge_selected(4, 7), -1);
  for (int32_t i = 0; i < 200; i++) edge_toggle(100 + i, 101 + i, 1); // past the first 64
  EXPECT_EQ(g_model.nes, 201);
  EXPECT_EQ(edge_selected(300, 299), 200);
}

// What sel_points and sel_faces cover in each mode, on two cubes (objects 0 and 1) with one
// point, one edge, one face and object 1 selected at once.
TEST(ModelSelection, EachModeCoversItsOwnSet) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({5, 0, 0}, 1, 1);
  g_model.vs[0] = 1;             // a corner of the first cube
  edge_toggle(0, 4, 1);          // an edge of the first cube's -X face
  g_model.fs[3] = 1;             // the first cube's +Y face: corners 2, 3, 6, 7
  g_model.objs[1] = 1;           // the second cube
  struct Row {
    int32_t mode;
    std::vector<int32_t> points;
    std::vector<int32_t> faces;        // without the all-when-none flag
  } rows[] = {
      {MODE_VERTEX, {0}, {}},
      {MODE_EDGE, {0, 4}, {}},
      {MODE_FACE, {2, 3, 6, 7}, {3}},
      {MODE_OBJECT, {8, 9, 10, 11, 12, 13, 14, 15}, {6, 7, 8, 9, 10, 11}},
      {MODE_SCULPT, {8, 9, 10, 11, 12, 13, 14, 15}, {}},
  };
  for (const Row &r : rows) {
    g_model.mode = r.mode;
    uint8_t pts[16], fcs[12];
    EXPECT_EQ(sel_points(pts), (int32_t)r.points.size()) << r.mode;
    EXPECT_EQ(fix_set(pts, 16), r.points) << r.mode;
    EXPECT_EQ(sel_faces(fcs, 0), (int32_t)r.faces.size()) << r.mode;
    EXPECT_EQ(fix_set(fcs, 12), r.faces) << r.mode;
  }
  // Vertex mode: a face counts once all its corners are points.
  g_model.mode = MODE_VERTEX;
  for (int32_t v : {0, 2, 4, 6}) g_model.vs[v] = 1;
  uint8_t fcs[12];
  EXPECT_EQ(sel_faces(fcs, 0), 1);
  EXPECT_EQ(fcs[0], 1);
  // Sculpt mode covers no face, so the flag gives every face.
  g_model.mode = MODE_SCULPT;
  EXPECT_EQ(sel_faces(fcs, 1), 12);
  EXPECT_EQ(fix_set(fcs, 12).size(), 12u);
}

TEST(ModelSelection, BoundsOfNothingStayInsideOut) {
  model_reset();
  fix_cube({1, 2, 3}, 0.5f, 0);
  g_model.mode = MODE_VERTEX;
  Vector3 mn, mx;
  EXPECT_EQ(sel_bounds(&mn, &mx), 0);
  EXPECT_EQ(mn.x, 1e30f);
  EXPECT_EQ(mx.z, -1e30f);
  g_model.vs[0] = g_model.vs[7] = 1;
  EXPECT_EQ(sel_bounds(&mn, &mx), 2);
  EXPECT_EQ(mn.x, 0.5f);
  EXPECT_EQ(mn.y, 1.5f);
  EXPECT_EQ(mx.z, 3.5f);
}

TEST(ModelSelection, SelectNewSelectsTheTailAndItsObjects) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.fs[0] = 1;
  fix_cube({3, 0, 0}, 1, 7);
  select_new(8, 6);
  EXPECT_EQ(fix_set(g_model.vs, g_model.nv).size(), 8u);
  EXPECT_EQ(g_model.vs[7], 0);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf), (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(fix_set(g_model.objs, MODEL_OBJECTS), std::vector<int32_t>{7});
}

TEST(ModelSelection, HiddenPointsAreThoseNoVisibleFaceUses) {
  model_reset();
  fix_grid(2, 1); // vertices 0 1 2 / 3 4 5; face 0 uses 0 1 3 4, face 1 uses 1 2 4 5
  add_v(9, 9, 9, 0); // used by no face
  g_model.F[1].hidden = 1;
  EXPECT_EQ(fix_set(hidden_points().data(), g_model.nv), (std::vector<int32_t>{2, 5, 6}));
}

TEST(ModelNormals, NewellNormalAndFacesTurnedAway) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  Vector3 n = face_normal(3); // +Y
  EXPECT_NEAR(n.x, 0, 1e-6);
  EXPECT_NEAR(n.y, 1, 1e-6);
  face_away(3, {0, 5, 0}); // the centre lies behind the face seen from above: turned over
  EXPECT_NEAR(face_normal(3).y, -1, 1e-6);
  face_away(3, {0, 5, 0}); // already away: stays
  EXPECT_NEAR(face_normal(3).y, -1, 1e-6);
  EXPECT_EQ(g_model.F[3].v[0], 3); // reversed whole: v[0] and v[n-1] swapped
  // A face whose corners coincide has no normal and is left alone.
  int32_t p = add_v(4, 4, 4, 0), q = add_v(4, 4, 4, 0), r = add_v(4, 4, 4, 0);
  int32_t tri[3] = {p, q, r};
  int32_t f = add_f(3, tri, 1, 1, 1, 0);
  Vector3 z = face_normal(f);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0);
  face_away(f, {0, 0, 0});
  EXPECT_EQ(g_model.F[f].v[0], p);
}

TEST(ModelNormals, SmoothNormalsAverageSmoothFacesOnly) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.F[1].smooth = g_model.F[3].smooth = 1; // +X and +Y
  std::vector<Vector3> n = smooth_normals();
  ASSERT_EQ(n.size(), 8u);
  EXPECT_NEAR(n[3].x, 0.70710677f, 1e-6); // corner 3 (+x +y -z) touches both
  EXPECT_NEAR(n[3].y, 0.70710677f, 1e-6);
  EXPECT_NEAR(n[1].x, 1, 1e-6);           // corner 1 (+x -y -z) only +X
  EXPECT_EQ(n[0].x + n[0].y + n[0].z, 0); // corner 0 only flat faces
}

TEST(ModelNormals, NeighboursListEveryFaceEdgeFromBothEnds) {
  model_reset();
  fix_grid(2, 1);
  build_neighbours();
  ASSERT_EQ(g_model.nbStart.size(), 7u);
  // Vertex 1 lies on both quads: 0 and 4 from face 0, 4 and 2 from face 1; the shared edge 1-4
  // twice.
  std::vector<int32_t> nb(g_model.nbList.begin() + g_model.nbStart[1],
                          g_model.nbList.begin() + g_model.nbStart[2]);
  std::sort(nb.begin(), nb.end());
  EXPECT_EQ(nb, (std::vector<int32_t>{0, 2, 4, 4}));
}

TEST(ModelNormals, FixNormalsTurnsMixedWindingsOutwardPerShell) {
  // One cube with three faces turned in: all six end outward.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  for (int32_t f : {0, 3, 4}) face_flip(f);
  std::vector<uint8_t> all(6, 1);
  fix_normals(all.data());
  for (int32_t f = 0; f < 6; f++) EXPECT_TRUE(fix_faces_away(f, {0, 0, 0})) << f;

  // Two shells away from the origin: one wholly inside out with one face outward, one outward.
  // Each is judged by its own volume: a sum over both would turn the second one in.
  model_reset();
  fix_cube({5, 0, 0}, 1, 0);
  fix_cube({-4, 3, 0}, 2, 1);
  for (int32_t f = 0; f < 6; f++)
    if (f != 2) face_flip(f);
  std::vector<uint8_t> both(12, 1);
  fix_normals(both.data());
  for (int32_t f = 0; f < 6; f++) EXPECT_TRUE(fix_faces_away(f, {5, 0, 0})) << f;
  for (int32_t f = 6; f < 12; f++) EXPECT_TRUE(fix_faces_away(f, {-4, 3, 0})) << f;

  // Faces that do not take part are left as they are.
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  face_flip(1);
  std::vector<uint8_t> some = {1, 0, 1, 1, 1, 1};
  fix_normals(some.data());
  EXPECT_FALSE(fix_faces_away(1, {0, 0, 0}));
}

TEST(ModelEdgeMap, KeepsEveryKeyThroughRebuildsAndReplacesValues) {
  EdgeMap m;
  em_init(&m, 1);
  EXPECT_EQ(m.cap, 64u);
  for (int32_t i = 0; i < 1000; i++) em_put(&m, em_key(i, i * 7 + 1), i);
  em_put(&m, em_key(5, 36), -9);
  EXPECT_EQ(m.n, 1000);
  EXPECT_GE(m.cap, 2u * 1000 + 2);
  for (int32_t i = 0; i < 1000; i++) {
    int32_t want = i == 5 ? -9 : i;
    EXPECT_EQ(em_get(&m, em_key(i, i * 7 + 1), -1), want);
  }
  EXPECT_EQ(em_get(&m, em_key(5, 36), -1), -9);
  EXPECT_EQ(em_get(&m, em_key(36, 5), -1), -1); // a directed key
  em_init(&m, 9);
  EXPECT_EQ(m.cap, 128u);
}

TEST(ModelEdgeMap, HalfEdgesGiveFaceAndCorner) {
  model_reset();
  fix_grid(2, 1);
  EdgeMap m;
  half_edges(&m);
  // Face 1 is (1, 4, 5, 2): its corner 1 starts the edge 4 -> 5.
  EXPECT_EQ(em_get(&m, em_key(4, 5), -1), 1 * 32 + 1);
  EXPECT_EQ(em_get(&m, em_key(1, 4), -1), 1 * 32 + 0);
  EXPECT_EQ(em_get(&m, em_key(4, 1), -1), 0 * 32 + 2); // face 0 is (0, 3, 4, 1)
  EXPECT_EQ(em_get(&m, em_key(5, 4), -1), -1);
}

// Sixty-one changes, each a new nextObj: sixty undos reach the state after the first one.
TEST(ModelUndo, SixtyStepsBackAndRedoEmptiedByAChange) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  for (int32_t k = 1; k <= 61; k++) {
    push_undo();
    g_model.nextObj = k;
  }
  EXPECT_EQ(g_model.changed, 1);
  EXPECT_EQ(g_model.nundo, MODEL_UNDO_STEPS);
  for (int32_t k = 0; k < 60; k++) do_undo();
  EXPECT_EQ(g_model.nextObj, 1);
  do_undo(); // nothing left
  EXPECT_EQ(g_model.nextObj, 1);
  EXPECT_EQ(g_model.nredo, 60);
  do_redo();
  do_redo();
  EXPECT_EQ(g_model.nextObj, 3);
  push_undo();
  EXPECT_EQ(g_model.nredo, 0);
  do_redo();
  EXPECT_EQ(g_model.nextObj, 3);
  EXPECT_LE(g_model.nundo + g_model.nredo, MODEL_UNDO_STEPS);
}

TEST(ModelUndo, UndoRestoresGeometryAndCuttersClearsTheSelectionKeepsTheMode) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  push_undo();
  g_model.V[0].x = 42;
  g_model.objNeg[3] = 1;
  fix_cube({4, 0, 0}, 1, 1);
  g_model.mode = MODE_FACE;
  g_model.fs[8] = 1;
  g_model.vs[9] = 1;
  g_model.objs[1] = 1;
  edge_toggle(0, 1, 1);
  do_undo();
  EXPECT_EQ(g_model.nv, 8);
  EXPECT_EQ(g_model.nf, 6);
  EXPECT_EQ(g_model.V[0].x, -1.0f);
  EXPECT_EQ(g_model.objNeg[3], 0);
  EXPECT_EQ(g_model.mode, MODE_FACE);
  EXPECT_EQ(g_model.nes, 0);
  EXPECT_TRUE(fix_set(g_model.fs, g_model.cf).empty());
  EXPECT_TRUE(fix_set(g_model.vs, g_model.cv).empty());
  EXPECT_TRUE(fix_set(g_model.objs, MODEL_OBJECTS).empty());
  do_redo();
  EXPECT_EQ(g_model.nv, 16);
  EXPECT_EQ(g_model.V[0].x, 42.0f);
  EXPECT_EQ(g_model.objNeg[3], 1);
  EXPECT_EQ(g_model.changed, 1);
}

TEST(ModelState, ResetEmptiesTheModelAndItsHistory) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  push_undo();
  g_model.objNeg[2] = 1;
  g_model.nextObj = 9;
  g_model.mode = MODE_EDGE;
  g_model.tool = TOOL_ROTATE;
  g_model.xray = 1;
  model_reset();
  EXPECT_EQ(g_model.nv + g_model.nf + g_model.nes + g_model.nextObj, 0);
  EXPECT_EQ(g_model.nundo + g_model.nredo + g_model.changed, 0);
  EXPECT_EQ(g_model.objNeg[2], 0);
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  EXPECT_EQ(g_model.tool, TOOL_MOVE);
  EXPECT_EQ(g_model.xray, 1); // a switch of the frame, kept across openings
  g_model.xray = 0;
}

// A reader that appends straight into the arrays (as the file readers may) finds unselected
// bytes, and so does a model put back by undo that is smaller than the one before.
TEST(ModelState, SelectionBytesPastTheCountStayZero) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_FACE;
  op_select_all();
  model_reset();
  g_model.V[0] = ModelVertex{0, 0, 0, 0};
  g_model.nv = 1;
  EXPECT_EQ(g_model.vs[0], 0);
  EXPECT_EQ(g_model.fs[5], 0);

  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  push_undo();
  fix_cube({4, 0, 0}, 1, 1);
  op_select_all();
  do_undo();
  EXPECT_TRUE(fix_set(g_model.vs, g_model.cv).empty());
  EXPECT_TRUE(fix_set(g_model.fs, g_model.cf).empty());
}

} // namespace
