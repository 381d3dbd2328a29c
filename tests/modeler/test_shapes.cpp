// test_shapes.cpp - The shape library and the parts kit: sizes, closed and outward surfaces,
// objects, colours, and what adding a shape does to the selection, the mode and undo.
#include "model.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

// The faces of object obj form a closed surface (every directed edge once, its reverse once)
// whose signed volume (fan triangles, as fix_normals sums it) is returned; NAN when not closed.
double closed_volume(int32_t obj) {
  const ModelState &m = g_model;
  std::map<std::pair<int, int>, int> edges;
  double vol = 0;
  for (int32_t f = 0; f < m.nf; f++) {
    if (face_object(f) != obj) continue;
    const ModelFace &face = m.F[f];
    for (int i = 0; i < face.n; i++) edges[{face.v[i], face.v[(i + 1) % face.n]}]++;
    const ModelVertex &p0 = m.V[face.v[0]];
    for (int k = 2; k < face.n; k++) {
      const ModelVertex &a = m.V[face.v[k - 1]], &b = m.V[face.v[k]];
      vol += p0.x * (a.y * b.z - a.z * b.y) + p0.y * (a.z * b.x - a.x * b.z) + p0.z * (a.x * b.y - a.y * b.x);
    }
  }
  for (const auto &[e, count] : edges) {
    if (count != 1) return NAN;
    auto back = edges.find({e.second, e.first});
    if (back == edges.end() || back->second != 1) return NAN;
  }
  return vol / 6;
}

std::set<int32_t> objects_used() {
  std::set<int32_t> objs;
  for (int32_t i = 0; i < g_model.nv; i++) objs.insert(g_model.V[i].object);
  return objs;
}

// Volumes worked out by hand: a 16-corner polygon of radius 1 has area 8·sin 22.5° = 3.06147.
TEST(Shapes, EachShapeHasItsSizeAndACLosedOutwardSurface) {
  const double poly16 = 8 * std::sin(22.5 * M_PI / 180);
  struct Row {
    int index, nv, nf;
    double volume;  // NAN: not a closed shape, or no simple figure
  };
  const Row rows[] = {
      {0, 8, 6, 8},                        // 2 x 2 x 2
      {1, 114, 128, NAN},                  // checked closed and positive below
      {2, 32, 18, 2 * poly16},             // prism of height 2
      {3, 17, 17, 2 * poly16 / 3},         // cone of height 2
      {4, 6, 5, 4},                        // half the 2 x 2 x 2 box
      {6, 128, 128, NAN},
      {7, 64, 64, 2 * poly16 * (1 - 0.36)},  // ring between radius 1 and 0.6
      {8, 48, 36, 4 + 1.728 + 4 * 2},      // torso, head, two arms and two legs
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(shapeNames[r.index]);
    model_reset();
    add_shape_raw(r.index, Vector3{3, -2, 5});
    EXPECT_EQ(g_model.nv, r.nv);
    EXPECT_EQ(g_model.nf, r.nf);
    double total = 0;
    for (int32_t obj : objects_used()) {
      double v = closed_volume(obj);
      ASSERT_FALSE(std::isnan(v)) << "object " << obj << " is not closed with agreeing faces";
      EXPECT_GT(v, 0) << "object " << obj << " faces inward";
      total += v;
    }
    if (!std::isnan(r.volume)) {
      EXPECT_NEAR(total, r.volume, 1e-4);
    }
  }
}

TEST(Shapes, SphereAndTorusAreSmoothAndCapsHaveSixteenCorners) {
  model_reset();
  add_shape_raw(1, Vector3{0, 0, 0});
  add_shape_raw(6, Vector3{0, 0, 0});
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].smooth, 1);

  model_reset();
  add_shape_raw(2, Vector3{0, 0, 0});
  int caps = 0;
  for (int32_t f = 0; f < g_model.nf; f++) caps += g_model.F[f].n == 16;
  EXPECT_EQ(caps, 2);
  model_reset();
  add_shape_raw(3, Vector3{0, 0, 0});
  caps = 0;
  for (int32_t f = 0; f < g_model.nf; f++) caps += g_model.F[f].n == 16;
  EXPECT_EQ(caps, 1);
}

TEST(Shapes, PlaneFacesUpAtThePointsHeight) {
  model_reset();
  add_shape_raw(5, Vector3{1, 4, 2});
  ASSERT_EQ(g_model.nf, 1);
  EXPECT_GT(face_normal(0).y, 0.99f);
  for (int32_t i = 0; i < g_model.nv; i++) EXPECT_EQ(g_model.V[i].y, 4);
}

TEST(Shapes, EveryShapeTakesTheNextObjectAndClearsItsCutterFlag) {
  model_reset();
  g_model.nextObj = 1023;
  g_model.objNeg[1023] = 1;
  g_model.objNeg[0] = 1;
  add_shape_raw(0, Vector3{0, 0, 0});
  add_shape_raw(0, Vector3{0, 0, 0});
  EXPECT_EQ(g_model.V[0].object, 1023);
  EXPECT_EQ(g_model.V[8].object, 0);  // wrapped
  EXPECT_EQ(g_model.objNeg[1023], 0);
  EXPECT_EQ(g_model.objNeg[0], 0);
  add_shape_raw(9, Vector3{0, 0, 0});  // no such shape: nothing built, the number used
  EXPECT_EQ(g_model.nv, 16);
  EXPECT_EQ(g_model.nextObj, 1026);
}

TEST(Shapes, AddShapeIsOneUndoStepLeavingTheShapeSelected) {
  model_reset();
  add_shape(0, Vector3{0, 0, 0});
  g_model.mode = MODE_EDGE;
  add_shape(8, Vector3{5, 0, 0});
  EXPECT_EQ(g_model.mode, MODE_VERTEX);
  EXPECT_EQ(objects_used().size(), 7u);
  for (int32_t i = 0; i < g_model.nv; i++) EXPECT_EQ(g_model.vs[i], i >= 8) << i;
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.fs[f], f >= 6) << f;
  EXPECT_EQ(g_model.objs[0], 0);
  for (int obj = 1; obj <= 6; obj++) EXPECT_EQ(g_model.objs[obj], 1);
  do_undo();
  EXPECT_EQ(g_model.nv, 8);
  EXPECT_EQ(g_model.nf, 6);
  EXPECT_EQ(g_model.mode, MODE_VERTEX);

  g_model.mode = MODE_FACE;
  add_shape(5, Vector3{0, 0, 0});
  EXPECT_EQ(g_model.mode, MODE_FACE);
}

TEST(Kit, PartsAreClosedOutwardObjectsInTheirColours) {
  struct Row {
    int index;
    size_t objects;
    ShapeColor first;  // the colour of the first face made
  };
  const Row rows[] = {{0, 1, METAL}, {1, 1, METAL}, {2, 1, DARK},  {3, 1, DARK},    {4, 3, DARK},  {5, 1, METAL},
                      {6, 1, WOOD},  {7, 1, STEEL}, {8, 1, DARK},  {9, 1, METAL},   {10, 4, METAL}, {11, 9, METAL},
                      {12, 1, METAL}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.index < KIT_COUNT ? kitNames[r.index] : "past the last part");
    model_reset();
    kit_part(r.index, Vector3{1, 2, 3});
    std::set<int32_t> objs = objects_used();
    EXPECT_EQ(objs.size(), r.objects);
    EXPECT_EQ(g_model.nextObj, (int32_t)r.objects);
    for (int32_t obj : objs) {
      double v = closed_volume(obj);
      ASSERT_FALSE(std::isnan(v)) << "object " << obj;
      EXPECT_GT(v, 0) << "object " << obj;
    }
    ASSERT_GT(g_model.nf, 0);
    EXPECT_EQ(g_model.F[0].r, r.first.r);
    EXPECT_EQ(g_model.F[0].g, r.first.g);
    EXPECT_EQ(g_model.F[0].b, r.first.b);
  }
}

// The transform's order: scale, then the turn about X, then about Z, then the offset.
TEST(Kit, TransformScalesThenTurnsAboutXThenZThenMoves) {
  model_reset();
  add_v(1, 2, 3, 0);
  add_v(1, 2, 3, 0);
  kit_xf(1, Vector3{2, 1, 1}, 90, 90, Vector3{10, 20, 30}, WOOD, 0);
  // (1,2,3) scaled (2,2,3); about X by 90: (2,-3,2); about Z by 90: (3,2,2); moved (13,22,32).
  EXPECT_EQ(g_model.V[0].x, 1);
  EXPECT_NEAR(g_model.V[1].x, 13, 1e-5);
  EXPECT_NEAR(g_model.V[1].y, 22, 1e-5);
  EXPECT_NEAR(g_model.V[1].z, 32, 1e-5);
}

TEST(Kit, BarrelLiesAlongZAndTheWheelsAxleAlongX) {
  Vector3 mn, mx;
  model_reset();
  kit_part(0, Vector3{0, 0, 0});
  g_model.mode = MODE_VERTEX;
  for (int32_t i = 0; i < g_model.nv; i++) g_model.vs[i] = 1;
  sel_bounds(&mn, &mx);
  EXPECT_NEAR(mx.z - mn.z, 2, 1e-4);
  EXPECT_NEAR(mx.y - mn.y, 0.24, 1e-4);

  model_reset();
  kit_part(8, Vector3{0, 0, 0});
  g_model.mode = MODE_VERTEX;
  for (int32_t i = 0; i < g_model.nv; i++) g_model.vs[i] = 1;
  sel_bounds(&mn, &mx);
  EXPECT_NEAR(mx.x - mn.x, 0.3, 1e-4);
  EXPECT_NEAR(mx.y - mn.y, 1.2, 1e-4);
}

}  // namespace
