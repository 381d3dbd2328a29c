// test_extrude_closed.cpp - Every operation that grows or cuts geometry keeps a closed model
// closed: on a cube, the Sphere and the Torus, after each of them every directed edge still has
// exactly one reverse and the enclosed volume is positive (the faces still point outward). The
// operations that only split flat faces keep the volume; the cube's volumes are worked out by hand.
#include "closed_model.h"
#include "grow_fixtures.h"
#include "model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void select_face0() {
  g_model.mode = MODE_FACE;
  g_model.fs[0] = 1;
}

void select_object() {
  g_model.mode = MODE_OBJECT;
  g_model.objs[0] = 1;
}

// The first quad's first edge (the Sphere starts with triangles round its top).
void select_quad_edge() {
  g_model.mode = MODE_EDGE;
  for (int32_t f = 0; f < g_model.nf; f++)
    if (g_model.F[f].n == 4) {
      edge_toggle(g_model.F[f].v[0], g_model.F[f].v[1], 1);
      return;
    }
}

struct Op {
  const char *what;
  void (*run)();
  bool keepsVolume;
  double cubeVolume; // worked out by hand; NaN where it is not
};

const double kNone = NAN;

const Op kOps[] = {
    // Extruding one side of the side-2 cube adds a 2 x 2 x 0.5 slab: 8 + 2.
    {"extrude a face", [] { select_face0(), op_extrude(); }, false, 10},
    {"extrude the object", [] { select_object(), op_extrude(); }, false, 8},
    {"inset a face", [] { select_face0(), op_inset(); }, true, 8},
    // 0.1 off every edge and corner: 8 - 0.108 - 0.0066667 (test_extrude.cpp works it out).
    {"bevel the object", [] { select_object(), op_bevel(); }, false, 7.8853333},
    {"bevel every point", [] { g_model.mode = MODE_VERTEX, memset(g_model.vs, 1, (size_t)g_model.nv), op_bevel(); }, false, 7.8853333},
    {"bevel a face's edges",
     [] {
       g_model.mode = MODE_EDGE;
       const ModelFace f = g_model.F[0];
       for (int32_t i = 0; i < f.n; i++) edge_toggle(f.v[i], f.v[(i + 1) % f.n], 1);
       op_bevel();
     },
     false, kNone},
    {"loop cut", [] { select_quad_edge(), op_loopcut(); }, true, 8},
    {"knife across everything", [] { knife_view(), knife_cut(Vector2{100, 250}, Vector2{700, 340}); }, true, 8},
    {"knife ending inside", [] { knife_view(), knife_cut(Vector2{100, 250}, Vector2{420, 300}); }, true, 8},
    {"subdivide a face", [] { select_face0(), op_subdivide(0); }, true, 8},
    {"subdivide the object", [] { select_object(), op_subdivide(0); }, true, 8},
    {"smooth a face", [] { select_face0(), op_subdivide(1); }, false, kNone},
    {"smooth the object", [] { select_object(), op_subdivide(1); }, false, kNone},
};

TEST(ModelClosed, GrowingAndCuttingKeepAClosedModelClosed) {
  struct Shape {
    const char *name;
    int32_t index;
  } shapes[] = {{"cube", 0}, {"sphere", 1}, {"torus", 6}};
  g_view.bevelW = 0.1f;
  for (const Shape &s : shapes)
    for (const Op &op : kOps) {
      model_reset();
      add_shape_raw(s.index, {0, 0, 0});
      ASSERT_EQ(closed_open_edge(), "") << s.name;
      const double before = closed_volume();
      op.run();
      // The Sphere's faces meet at 22.5 degrees: no edge is sharp enough for an object bevel.
      bool refused = s.index == 1 && strcmp(op.what, "bevel the object") == 0;
      EXPECT_EQ(g_model.nundo, refused ? 0 : 1) << s.name << ", " << op.what << ": " << g_model.msg;
      EXPECT_EQ(closed_open_edge(), "") << s.name << ", " << op.what;
      const double after = closed_volume();
      EXPECT_GT(after, 0) << s.name << ", " << op.what;
      if (op.keepsVolume) {
        EXPECT_NEAR(after, before, 1e-4 * before) << s.name << ", " << op.what;
      }
      if (s.index == 0 && !std::isnan(op.cubeVolume)) {
        EXPECT_NEAR(after, op.cubeVolume, 1e-5) << op.what;
      }
    }
}

} // namespace
