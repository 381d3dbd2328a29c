// test_clothing.cpp - Clothing images and the default face, pixel by pixel: every expected pixel
// is worked out from the painting rules (face rectangle origin + row and column, then the
// blending rule), noted beside it.
#include "clothing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Px {
  int r, g, b, a;
  bool operator==(const Px &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream &operator<<(std::ostream &os, const Px &p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

Px pixel(const Image &img, int x, int y) {
  const unsigned char *p = (const unsigned char *)img.data + ((size_t)y * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A pixel of a face rectangle, addressed within the face.
Px at(const Image &img, const ClothesRect &face, int col, int row) { return pixel(img, face.x + col, face.y + row); }

const Px kEmpty = {0, 0, 0, 0};

TEST(Clothing, NamesParseAsStyleAndColour) {
  struct Case {
    const char *rest;
    int ok, style;
    uint32_t rgb;
  } cases[] = {
      {"3:ff8000", 1, 3, 0xff8000},
      {"2", 1, 2, 0},                       // no colour: black
      {"-1:12", 1, -1, 0x12},
      {" 5:ab", 1, 5, 0xab},
      {"1:1234567", 1, 1, 0x123456},         // six digits at most
      {"1:0x1f", 1, 1, 0x1f},
      {"1:zz", 1, 1, 0},
      {"99999999999:ff", 1, INT_MAX, 0xff},  // saturates, no overflow
      {"x", 0, 0, 0},
      {"", 0, 0, 0},
      {":ff0000", 0, 0, 0},
  };
  for (const Case &c : cases) {
    int style = 0;
    uint32_t rgb = 0;
    EXPECT_EQ(clothes_parse(c.rest, &style, &rgb), c.ok) << c.rest;
    if (!c.ok) continue;
    EXPECT_EQ(style, c.style) << c.rest;
    EXPECT_EQ(rgb, c.rgb) << c.rest;
  }
}

TEST(Clothing, NameWithoutStyleGivesNoImage) {
  for (const char *name : {"vek:shirt:x", "vek:pants:", "vek:shirt:-"}) {
    Image img = render_clothes_image(name);
    EXPECT_EQ(img.data, nullptr) << name;
  }
}

struct PixelCase {
  const char *name;
  const ClothesRect *box;
  int face, col, row;
  Px want;
  const char *why;
};

TEST(Clothing, PaintedPixelsFollowTheRules) {
  // c = (100, 200, 50) gives the dark shade d = (70, 140, 35); the pocket edge is d x 0.8 =
  // (56, 112, 28). Stripes are white (245) at alpha 210: over an empty pixel they store that;
  // over the opaque green sleeve (0, 255, 0) they mix to (0*45 + 245*210)/255 = 201 and
  // (255*45 + 245*210)/255 = 246, alpha staying 255.
  const PixelCase cases[] = {
      {"vek:shirt:0:ff0000", T_RIGHT, CLOTHES_PX, 0, 0, {255, 0, 0, 255}, "short sleeve, top row"},
      {"vek:shirt:0:ff0000", T_RIGHT, CLOTHES_PX, 63, 51, {255, 0, 0, 255}, "short sleeve, row 51"},
      {"vek:shirt:0:ff0000", T_RIGHT, CLOTHES_PX, 0, 52, kEmpty, "short sleeve ends at 52 rows"},
      {"vek:shirt:0:ff0000", T_LEFT, CLOTHES_NZ, 10, 10, {255, 0, 0, 255}, "left sleeve back"},
      {"vek:shirt:0:ff0000", T_RIGHT, CLOTHES_PY, 63, 63, {255, 0, 0, 255}, "shoulder face"},
      {"vek:shirt:0:ff0000", T_RIGHT, CLOTHES_NY, 10, 10, kEmpty, "no hand end"},
      {"vek:shirt:0:ff0000", T_TORSO, CLOTHES_PZ, 64, 64, kEmpty, "transparent torso"},
      {"vek:shirt:2:64c832", T_RIGHT, CLOTHES_PX, 0, 113, {100, 200, 50, 255}, "long sleeve"},
      {"vek:shirt:2:64c832", T_RIGHT, CLOTHES_PX, 0, 114, {70, 140, 35, 255}, "cuff from row 114"},
      {"vek:shirt:2:64c832", T_RIGHT, CLOTHES_PX, 63, 127, {70, 140, 35, 255}, "cuff to the end"},
      {"vek:shirt:2:64c832", T_RIGHT, CLOTHES_NY, 30, 30, {70, 140, 35, 255}, "dark hand end"},
      {"vek:shirt:2:64c832", T_RIGHT, CLOTHES_NY, 0, 64, kEmpty, "hand end clipped to its face"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_PY, 100, 60, {70, 140, 35, 255}, "hood over the top"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_NZ, 5, 29, {70, 140, 35, 255}, "hood on the back"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_NZ, 5, 30, kEmpty, "hood is 30 rows"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_NZ, 5, 116, {70, 140, 35, 255}, "waistband"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_PZ, 32, 88, {70, 140, 35, 255}, "pocket"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_PZ, 32, 78, {56, 112, 28, 255}, "pocket edge"},
      {"vek:shirt:2:64c832", T_TORSO, CLOTHES_PZ, 49, 5, {240, 240, 240, 255}, "cord"},
      {"vek:shirt:1:00ff00", T_TORSO, CLOTHES_PZ, 0, 10, {245, 245, 245, 210}, "stripe over nothing"},
      {"vek:shirt:1:00ff00", T_RIGHT, CLOTHES_PX, 0, 10, {201, 246, 201, 255}, "stripe over the sleeve"},
      {"vek:shirt:1:00ff00", T_TORSO, CLOTHES_PZ, 0, 19, kEmpty, "stripes are 9 rows"},
      {"vek:pants:2:0000ff", T_RIGHT, CLOTHES_PX, 0, 66, {0, 0, 255, 255}, "shorts' lower leg"},
      {"vek:pants:2:0000ff", T_LEFT, CLOTHES_NZ, 63, 127, {0, 0, 255, 255}, "to the bottom row"},
      {"vek:pants:2:0000ff", T_RIGHT, CLOTHES_NY, 20, 20, {0, 0, 255, 255}, "the foot"},
      {"vek:pants:2:0000ff", T_RIGHT, CLOTHES_PX, 0, 65, {0, 0, 0, 70}, "hem line"},
      {"vek:pants:2:0000ff", T_RIGHT, CLOTHES_PX, 0, 60, {0, 0, 0, 70}, "hem line's first row"},
      {"vek:pants:2:0000ff", T_RIGHT, CLOTHES_PX, 0, 59, kEmpty, "upper leg stays the body"},
      // Waist shade (black, 60) over a white stripe: 245 * 195 / 255 = 187, alpha kept.
      {"vek:pants:3:000000", T_RIGHT, CLOTHES_PX, 24, 0, {187, 187, 187, 255}, "waist over stripe"},
      {"vek:pants:3:000000", T_RIGHT, CLOTHES_PX, 0, 0, {0, 0, 0, 60}, "waist over nothing"},
      // The flap (alpha 90) over the pocket (alpha 55): black stays black, the larger alpha wins.
      {"vek:pants:4:000000", T_LEFT, CLOTHES_NX, 12, 50, {0, 0, 0, 90}, "flap over pocket"},
      {"vek:pants:4:000000", T_LEFT, CLOTHES_NX, 12, 57, {0, 0, 0, 55}, "pocket below the flap"},
      {"vek:pants:1:000000", T_RIGHT, CLOTHES_PZ, 52, 1, {210, 180, 80, 255}, "button over the belt"},
      {"vek:pants:1:000000", T_LEFT, CLOTHES_PZ, 52, 1, {45, 32, 24, 255}, "no button on the left"},
  };
  std::string last;
  Image img = {};
  for (const PixelCase &c : cases) {
    if (last != c.name) {
      UnloadImage(img);
      img = render_clothes_image(c.name);
      last = c.name;
      ASSERT_NE(img.data, nullptr) << c.name;
      ASSERT_EQ(img.width, CLOTHES_W);
      ASSERT_EQ(img.height, CLOTHES_H);
    }
    EXPECT_EQ(at(img, c.box[c.face], c.col, c.row), c.want) << c.name << ": " << c.why;
  }
  UnloadImage(img);
}

TEST(Clothing, PantsWithoutADesignAreTransparent) {
  Image img = render_clothes_image("vek:pants:7:ff00ff");
  ASSERT_NE(img.data, nullptr);
  int painted = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) painted += pixel(img, x, y).a != 0;
  EXPECT_EQ(painted, 0);
  UnloadImage(img);
}

TEST(Clothing, DefaultFaceHasEyesAndSmile) {
  Image img = render_face_image();
  ASSERT_NE(img.data, nullptr);
  ASSERT_EQ(img.width, FACE_SIZE);
  // Pixel centres (x + 0.5, y + 0.5): at the eye centres the ellipse distance is about 0, so
  // coverage clamps to 1; (128, 174) lies 62.5 below the smile's centre, within its 7.5 half
  // thickness; the image centre is 16.5 from the smile's centre, far from both.
  struct Case {
    int x, y;
    Px want;
  } cases[] = {
      {82, 98, {22, 22, 26, 255}},
      {174, 98, {22, 22, 26, 255}},
      {128, 174, {22, 22, 26, 255}},
      {128, 128, kEmpty},
      {0, 0, kEmpty},
  };
  for (const Case &c : cases) EXPECT_EQ(pixel(img, c.x, c.y), c.want) << c.x << ", " << c.y;
  UnloadImage(img);
}

}  // namespace
