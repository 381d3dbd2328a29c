// test_colour.cpp - The modeler's paint colour: the hex field's text, and painting the selection
// or the whole model.
#include "view.h"

#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ColourTest : ::testing::Test {
  void SetUp() override {
    model_reset();
    g_colour = ColourState{};
  }
};

// The hex field shows '#' and two lower-case digits a channel, channels clamped to 0..1. (The
// picker's conversions and recent colours are the studio's picker tests'.)
TEST_F(ColourTest, HexTextOfAColour) {
  char text[8];
  cp_hex_text(g_colour.pc, text);
  EXPECT_STREQ(text, "#bebec4");
  const float out[3] = {-1, 2, 0.5f};
  cp_hex_text(out, text);
  EXPECT_STREQ(text, "#00ff80");
}

TEST_F(ColourTest, PaintingTakesTheSelectionOrEverything) {
  fix_cube({0, 0, 0}, 1, 0);
  const float red[3] = {1, 0, 0};
  paint_faces(red);
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].r, 255) << "nothing selected: all of it";
  EXPECT_EQ(g_model.changed, 1);
  g_model.mode = MODE_FACE;
  g_model.fs[2] = 1;
  const float blue[3] = {0, 0, 1};
  paint_faces(blue);
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].b, f == 2 ? 255 : 0) << f;
  // Object mode: the selected object's faces; an object selected without faces counts as none.
  fix_cube({5, 0, 0}, 1, 1);
  g_model.mode = MODE_OBJECT;
  g_model.objs[1] = 1;
  const float green[3] = {0, 1, 0};
  paint_faces(green);
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].g, f >= 6 ? 255 : 0) << f;
  g_model.objs[1] = 0;
  g_model.objs[7] = 1;
  const float white[3] = {1, 1, 1};
  paint_faces(white);
  for (int32_t f = 0; f < g_model.nf; f++) EXPECT_EQ(g_model.F[f].g, 255) << f;
}

} // namespace
