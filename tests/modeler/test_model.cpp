// test_model.cpp - The modeler's model: faces, compaction, selection sets, normals and undo.
#include "model.h"

#include <gtest/gtest.h>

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

} // namespace
