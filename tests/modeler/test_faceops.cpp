// test_faceops.cpp - The modeler's operation table and its small operations: delete, merge, hide
// and show, flip, fix faces, smooth and flat, and the numeric transform with Mirror X.
#include "model.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <string>

namespace {

// Two cubes: object 0 about the origin (faces 0..5), object 1 at x = 4 (faces 6..11).
void two_cubes() {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  fix_cube({4, 0, 0}, 1, 1);
}

TEST(ModelDelete, EachModeMarksItsOwnFaces) {
  struct Row {
    const char *what;
    int32_t mode;
    void (*select)();
    int32_t facesLeft, pointsLeft;
  } rows[] = {
      // One corner of a cube takes the three faces around it; the corner goes with them.
      {"vertex", MODE_VERTEX, [] { g_model.vs[0] = 1; }, 9, 15},
      {"edge", MODE_EDGE, [] { edge_toggle(4, 0, 1); }, 10, 16}, // the -X and -Y faces
      {"face", MODE_FACE, [] { g_model.fs[7] = 1; }, 11, 16},
      {"object", MODE_OBJECT, [] { g_model.objs[1] = 1; }, 6, 8},
      {"sculpt uses edges", MODE_SCULPT, [] { edge_toggle(0, 4, 1); }, 10, 16},
  };
  for (const Row &r : rows) {
    two_cubes();
    g_model.mode = r.mode;
    r.select();
    op_delete();
    EXPECT_EQ(g_model.nf, r.facesLeft) << r.what;
    EXPECT_EQ(g_model.nv, r.pointsLeft) << r.what;
    EXPECT_EQ(g_model.nundo, 1) << r.what;
    EXPECT_EQ(g_model.nes, 0) << r.what;
    EXPECT_TRUE(fix_set(g_model.objs, MODEL_OBJECTS).empty()) << r.what;
  }
  // The vertex row kept exactly the three faces away from corner 0: +X, +Y and +Z.
  two_cubes();
  g_model.mode = MODE_VERTEX;
  g_model.vs[0] = 1;
  op_delete();
  for (int32_t f = 0; f < 3; f++) EXPECT_TRUE(fix_faces_away(f, {0, 0, 0}));
  EXPECT_NEAR(face_normal(0).x, 1, 1e-6);
  EXPECT_NEAR(face_normal(1).y, 1, 1e-6);
  EXPECT_NEAR(face_normal(2).z, 1, 1e-6);

  // Nothing marked: no change, no undo step.
  two_cubes();
  g_model.mode = MODE_FACE;
  op_delete();
  EXPECT_EQ(g_model.nf, 12);
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelMerge, FourCornersOfAQuadBecomeOnePointAtTheirMean) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  for (int32_t v : {2, 3, 6, 7}) g_model.vs[v] = 1; // the +Y quad's corners
  g_model.mode = MODE_VERTEX;
  op_merge();
  EXPECT_EQ(g_model.nundo, 1);
  ASSERT_EQ(g_model.nf, 5); // the quad is gone
  ASSERT_EQ(g_model.nv, 5);
  int32_t triangles = 0, quads = 0;
  for (int32_t f = 0; f < g_model.nf; f++) (g_model.F[f].n == 3 ? triangles : quads)++;
  EXPECT_EQ(triangles, 4); // the four sides
  EXPECT_EQ(quads, 1);     // the bottom
  const ModelVertex &p = g_model.V[2]; // the target, the lowest merged index, after 0 and 1
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.y, 1);
  EXPECT_FLOAT_EQ(p.z, 0);
  EXPECT_EQ(g_model.mode, MODE_VERTEX);
  EXPECT_TRUE(fix_set(g_model.vs, g_model.nv).empty());
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_TRUE(fix_faces_away(f, {0, 0, 0})) << f;
}

TEST(ModelMerge, OnlyNeighbouringRepeatsGo) {
  model_reset();
  // A hexagon whose corners 1 and 3 merge: (0, T, 2, T, 4, 5) keeps its six corners, the two
  // T apart; a triangle (1, 3, 6) loses one and is removed.
  for (int32_t i = 0; i < 7; i++) add_v(cosf((float)i), sinf((float)i), 0, 0);
  int32_t hex[6] = {0, 1, 2, 3, 4, 5}, tri[3] = {1, 3, 6};
  add_f(6, hex, 1, 1, 1, 0);
  add_f(3, tri, 1, 1, 1, 0);
  g_model.mode = MODE_VERTEX;
  g_model.vs[1] = g_model.vs[3] = 1;
  op_merge();
  ASSERT_EQ(g_model.nf, 1);
  ASSERT_EQ(g_model.F[0].n, 6);
  EXPECT_EQ(g_model.F[0].v[1], g_model.F[0].v[3]);
  EXPECT_EQ(g_model.nv, 5); // 3 and 6 are gone
}

TEST(ModelMerge, FewerThanTwoPointsOnlySaySo) {
  model_reset();
  fix_cube({0, 0, 0}, 1, 0);
  g_model.mode = MODE_VERTEX;
  g_model.vs[5] = 1;
  op_merge();
  EXPECT_STREQ(g_model.msg, "Merge: pick 2 or more points (Vertex mode, 2).");
  EXPECT_EQ(g_model.nundo, 0);
  EXPECT_EQ(g_model.nv, 8);
}

TEST(ModelHide, HideTheRestThenShowAll) {
  two_cubes();
  g_model.mode = MODE_FACE;
  // Nothing selected: Hide only says so; Hide the rest hides everything.
  op_hide(0);
  EXPECT_STREQ(g_model.msg, "Hide: pick something first (H hides it, Alt+H shows everything).");
  EXPECT_EQ(g_model.nundo, 0);
  op_hide(1);
  EXPECT_STREQ(g_model.msg, "Everything else is hidden. Alt+H shows it again.");
  for (int32_t f = 0; f < 12; f++) EXPECT_EQ(g_model.F[f].hidden, 1);
  // Show all brings them back and leaves the selection as it is.
  g_model.fs[4] = 1;
  op_show_all();
  EXPECT_EQ(g_model.nundo, 2);
  for (int32_t f = 0; f < 12; f++) EXPECT_EQ(g_model.F[f].hidden, 0);
  EXPECT_EQ(fix_set(g_model.fs, 12), std::vector<int32_t>{4});
  // With nothing hidden it does nothing at all.
  op_show_all();
  EXPECT_EQ(g_model.nundo, 2);
  // Hide hides the selection and clears it; Hide the rest hides the others.
  op_hide(0);
  EXPECT_STREQ(g_model.msg, "Hidden. Alt+H shows everything again.");
  EXPECT_EQ(g_model.F[4].hidden, 1);
  EXPECT_EQ(g_model.F[5].hidden, 0);
  EXPECT_TRUE(fix_set(g_model.fs, 12).empty());
  g_model.mode = MODE_OBJECT;
  g_model.objs[1] = 1;
  op_hide(1);
  for (int32_t f = 0; f < 12; f++) EXPECT_EQ(g_model.F[f].hidden, f < 6 ? 1 : 0) << f;
}

TEST(ModelFaceOps, FlipFixSmoothFlatTakeTheSelectionOrEverything) {
  // Each records an undo step even on a model without faces.
  model_reset();
  op_flip();
  op_fix_faces();
  op_smooth(1);
  op_smooth(0);
  EXPECT_EQ(g_model.nundo, 4);
  EXPECT_STREQ(g_model.msg, "Faces turned to point outward.");

  two_cubes();
  g_model.mode = MODE_FACE;
  g_model.fs[7] = 1;
  op_flip();
  EXPECT_FALSE(fix_faces_away(7, {4, 0, 0}));
  EXPECT_TRUE(fix_faces_away(6, {4, 0, 0}));
  op_smooth(1);
  EXPECT_EQ(g_model.F[7].smooth, 1);
  EXPECT_EQ(g_model.F[6].smooth, 0);
  clear_sel(); // nothing selected: every face
  op_fix_faces();
  for (int32_t f = 0; f < 12; f++) EXPECT_TRUE(fix_faces_away(f, {f < 6 ? 0.0f : 4.0f, 0, 0})) << f;
  op_smooth(1);
  for (int32_t f = 0; f < 12; f++) EXPECT_EQ(g_model.F[f].smooth, 1);
  op_flip();
  for (int32_t f = 0; f < 12; f++) EXPECT_FALSE(fix_faces_away(f, {f < 6 ? 0.0f : 4.0f, 0, 0}));
}

TEST(ModelXform, MirrorXMovesPartnersAndKeepsPointsOnThePlane) {
  model_reset();
  int32_t a = add_v(2, 1, 0, 0);       // selected
  int32_t twin = add_v(-2, 1, 0, 0);   // its partner
  int32_t mid = add_v(0.0005f, 3, 0, 0); // selected, on the plane
  int32_t far = add_v(-2, 1, 0.5f, 0); // not a partner: z differs
  g_model.mode = MODE_VERTEX;
  g_model.vs[a] = g_model.vs[mid] = 1;
  g_model.mirrorX = 1;
  xform_points({1, 0.5f, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}, 0);
  g_model.mirrorX = 0;
  EXPECT_FLOAT_EQ(g_model.V[a].x, 3);
  EXPECT_FLOAT_EQ(g_model.V[a].y, 1.5f);
  EXPECT_FLOAT_EQ(g_model.V[twin].x, -3);
  EXPECT_FLOAT_EQ(g_model.V[twin].y, 1.5f);
  EXPECT_EQ(g_model.V[mid].x, 0.0f);
  EXPECT_FLOAT_EQ(g_model.V[mid].y, 3.5f);
  EXPECT_FLOAT_EQ(g_model.V[far].x, -2);
  EXPECT_EQ(g_model.nundo, 1);
}

TEST(ModelXform, ScaleAndTurnAboutThePivot) {
  struct Row {
    const char *what;
    Vector3 scale, axis;
    float angle;
    Vector3 want;
  } rows[] = {
      // (3, 0, 0) about the pivot (1, 0, 0): d = (2, 0, 0).
      {"scale", {2, 1, 1}, {0, 1, 0}, 0, {5, 0, 0}},
      {"quarter turn about +Y", {1, 1, 1}, {0, 1, 0}, 1.5707964f, {1, 0, -2}}, // right-hand rule
      {"axis not unit", {1, 1, 1}, {0, 0, 5}, 1.5707964f, {1, 2, 0}},
      {"axis of zero length", {1, 1, 1}, {0, 0, 0}, 1.5707964f, {3, 0, 0}},
  };
  for (const Row &r : rows) {
    model_reset();
    add_v(3, 0, 0, 0);
    g_model.mode = MODE_VERTEX;
    g_model.vs[0] = 1;
    xform_points({0, 0, 0}, r.scale, {1, 0, 0}, r.axis, r.angle);
    EXPECT_NEAR(g_model.V[0].x, r.want.x, 1e-5) << r.what;
    EXPECT_NEAR(g_model.V[0].y, r.want.y, 1e-5) << r.what;
    EXPECT_NEAR(g_model.V[0].z, r.want.z, 1e-5) << r.what;
  }
  // No point selected: nothing, and no undo step.
  model_reset();
  add_v(3, 0, 0, 0);
  g_model.mode = MODE_VERTEX;
  xform_points({1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}, 0);
  EXPECT_EQ(g_model.V[0].x, 3.0f);
  EXPECT_EQ(g_model.nundo, 0);
}

TEST(ModelOps, TheTableRunsItsOperations) {
  // The reference picture (30) asks for a file: a cancelled picker changes the model in no way.
  two_cubes();
  setenv("VEK_PICK_FILE", "", 1);
  run_op(30);
  unsetenv("VEK_PICK_FILE");
  EXPECT_EQ(g_model.nv, 16);
  EXPECT_EQ(g_model.nundo, 0);
  // Outside 1..31 nothing happens, the submenu ids included.
  two_cubes();
  model_msg("before");
  for (int32_t id : {0, 32, 100, 106, -1}) run_op(id);
  EXPECT_STREQ(g_model.msg, "before");
  EXPECT_STREQ(op_label(0), "");
  EXPECT_STREQ(op_label(27), "Hide the rest  (Shift+H)");

  // Loop cut asks for an edge in Edge mode first.
  g_model.mode = MODE_VERTEX;
  run_op(4);
  EXPECT_STREQ(g_model.msg, "Loop cut: pick one edge first (Edge mode, 3).");
  g_model.mode = MODE_EDGE;
  edge_toggle(0, 1, 1);
  run_op(4);
  EXPECT_STREQ(g_model.msg, "Loop cut: the new edges' points are selected.");
  do_undo();

  // Built ids reach their operation.
  g_model.mode = MODE_FACE;
  g_model.fs[0] = 1;
  run_op(20);
  EXPECT_EQ(g_model.nf, 11);
  run_op(25);
  EXPECT_STREQ(g_model.msg,
               "Loop select: hold Alt and click an edge (Edge or Vertex mode) or a face (Face mode).");
  run_op(29);
  EXPECT_EQ(g_model.xray, 1);
  run_op(29);
  EXPECT_EQ(g_model.xray, 0);
  run_op(21);
  EXPECT_EQ(fix_set(g_model.fs, g_model.nf).size(), 11u);
  run_op(19);
  run_op(18);
  EXPECT_EQ(g_model.F[3].smooth, 1);
}

} // namespace
