// test_colour.cpp - The paint colour: the hexcone conversions both ways, greys keeping their hue,
// the recent colours, the hex field's texts, and painting the selection or the whole model.
#include "view.h"

#include "model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ColourTest : ::testing::Test {
  void SetUp() override {
    model_reset();
    g_colour = ColourState{};
    g_model.msg[0] = 0;
  }
};

TEST_F(ColourTest, HueSaturationValueBothWays) {
  struct Row {
    float h, s, v, r, g, b;
  } rows[] = {
      {0, 1, 1, 1, 0, 0},       {120, 1, 1, 0, 1, 0},   {240, 1, 0.5f, 0, 0, 0.5f},
      {60, 1, 1, 1, 1, 0},      {420, 1, 1, 1, 1, 0},   {300, 0.5f, 1, 1, 0.5f, 1},
      {30, 0, 0.4f, 0.4f, 0.4f, 0.4f},
  };
  for (const Row &row : rows) {
    float r, g, b;
    cp_to_rgb(row.h, row.s, row.v, &r, &g, &b);
    EXPECT_NEAR(r, row.r, 1e-6) << row.h;
    EXPECT_NEAR(g, row.g, 1e-6) << row.h;
    EXPECT_NEAR(b, row.b, 1e-6) << row.h;
  }
  cp_from_rgb(1, 0.5f, 1);
  EXPECT_NEAR(g_colour.hue, 300, 1e-4);
  EXPECT_NEAR(g_colour.sat, 0.5f, 1e-6);
  EXPECT_NEAR(g_colour.val, 1, 1e-6);
  // A grey has no hue of its own: the bar's marker stays where it was.
  cp_from_rgb(0.3f, 0.3f, 0.3f);
  EXPECT_NEAR(g_colour.hue, 300, 1e-4);
  EXPECT_EQ(g_colour.sat, 0);
  EXPECT_EQ(g_colour.last[1], 0.3f);
}

TEST_F(ColourTest, RecentColoursKeepOneEntryEachAndDropTheOldest) {
  cp_remember(1, 0, 0);
  cp_remember(0, 1, 0);
  cp_remember(1, 0.001f, 0); // within 0.003 of red: red moves to the front, taking this colour
  ASSERT_EQ(g_colour.nRecent, 2);
  EXPECT_EQ(g_colour.recent[0][1], 0.001f);
  EXPECT_EQ(g_colour.recent[1][1], 1);
  for (int i = 0; i < 7; i++) cp_remember(0, 0, (float)(i + 1) / 10);
  ASSERT_EQ(g_colour.nRecent, 8);
  EXPECT_EQ(g_colour.recent[0][2], 0.7f);
  EXPECT_EQ(g_colour.recent[7][0], 1) << "the ninth colour dropped green, the oldest";
  EXPECT_EQ(g_colour.recent[6][2], 0.1f);
}

TEST_F(ColourTest, HexTextsAreThreeOrSixDigits) {
  struct Row {
    const char *text;
    int ok;
    int r, g, b;
  } rows[] = {
      {"#f80", 1, 255, 136, 0},   {"ff8800", 1, 255, 136, 0}, {"  #ABC", 1, 170, 187, 204},
      {"##00ff00", 1, 0, 255, 0}, {"#ff880", 0, 0, 0, 0},     {"fff ", 0, 0, 0, 0},
      {"#12345g", 0, 0, 0, 0},    {"#1234567", 0, 0, 0, 0},   {"", 0, 0, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    g_model.msg[0] = 0;
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(cp_read_hex(row.text, rgb), row.ok);
    if (row.ok) {
      EXPECT_FLOAT_EQ(rgb[0], row.r / 255.0f);
      EXPECT_FLOAT_EQ(rgb[1], row.g / 255.0f);
      EXPECT_FLOAT_EQ(rgb[2], row.b / 255.0f);
      EXPECT_STREQ(g_model.msg, "");
    } else {
      EXPECT_EQ(rgb[0], 0.5f) << "a wrong text keeps the old colour";
      EXPECT_STREQ(g_model.msg, "A hex color is 6 digits/letters, like #ff8800.");
    }
  }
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
