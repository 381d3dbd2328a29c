// clothing.cpp - Clothing images behind the built-in clothing names and the default face.
#include "clothing.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

// Each entry is x, y, w, h in the template image, in the order +X, -X, +Y, -Y, +Z, -Z. The four
// sides lie in one row with two-pixel gaps: -X ends at 229 and the front starts at 231.
const ClothesRect T_TORSO[CLOTHES_FACES] = {{361, 74, 64, 128}, {165, 74, 64, 128}, {231, 8, 128, 64},
                                            {231, 204, 128, 64}, {231, 74, 128, 128}, {427, 74, 128, 128}};
// Serves the right arm in a shirt image and the right leg in a pants image.
const ClothesRect T_RIGHT[CLOTHES_FACES] = {{151, 355, 64, 128}, {19, 355, 64, 128}, {217, 289, 64, 64},
                                            {217, 485, 64, 64}, {217, 355, 64, 128}, {85, 355, 64, 128}};
const ClothesRect T_LEFT[CLOTHES_FACES] = {{506, 355, 64, 128}, {374, 355, 64, 128}, {308, 289, 64, 64},
                                           {308, 485, 64, 64}, {308, 355, 64, 128}, {440, 355, 64, 128}};

namespace {

struct Rgb {
  int r, g, b;
};

const Rgb kWhite = {245, 245, 245};
const Rgb kBlack = {0, 0, 0};
const Rgb kShirtWhite = {240, 240, 240};

// The faces called the sides: +X, -X, +Z, -Z.
const int kSides[4] = {CLOTHES_PX, CLOTHES_NX, CLOTHES_PZ, CLOTHES_NZ};
// The right limb must stay first: paint_pants treats index 0 as the right leg.
const ClothesRect *const kLimbs[2] = {T_RIGHT, T_LEFT};

// The only drawing primitive: a rectangle clipped to its face and to the image. An empty pixel
// takes the colour and alpha; a covered one is mixed, so translucent rectangles shade what lies
// below them, and keeps the larger alpha.
void paint(Image &img, const ClothesRect &face, int x, int y, int w, int h, Rgb c, int a) {
  // The pointer arithmetic below relies on four bytes per pixel in RGBA order, which GenImageColor
  // produces.
  unsigned char *px = (unsigned char *)img.data;
  for (int row = y; row < y + h; row++) {
    // x and y are relative to the face, so callers may pass oversized rectangles: a width of 128
    // on a 64-pixel side fills just that side.
    if (row < 0 || row >= face.h) continue;
    int iy = face.y + row;
    if (iy < 0 || iy >= img.height) continue;
    for (int col = x; col < x + w; col++) {
      if (col < 0 || col >= face.w) continue;
      int ix = face.x + col;
      if (ix < 0 || ix >= img.width) continue;
      unsigned char *p = px + ((size_t)iy * (size_t)img.width + (size_t)ix) * 4;
      if (p[3] == 0) {
        p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b, p[3] = (unsigned char)a;
        continue;
      }
      // Integer mix that truncates: 245 at alpha 210 over 100 gives (100 * 45 + 245 * 210) / 255 =
      // 219. Alpha 255 replaces the old colour outright.
      p[0] = (unsigned char)((p[0] * (255 - a) + c.r * a) / 255);
      p[1] = (unsigned char)((p[1] * (255 - a) + c.g * a) / 255);
      p[2] = (unsigned char)((p[2] * (255 - a) + c.b * a) / 255);
      if (a > p[3]) p[3] = (unsigned char)a;
    }
  }
}

// Using the same offsets on all four sides makes a full-width rectangle read as one continuous
// band around the box.
void paint_sides(Image &img, const ClothesRect *box, int x, int y, int w, int h, Rgb c, int a) {
  for (int f : kSides) paint(img, box[f], x, y, w, h, c, a);
}

void paint_sleeves(Image &img, int style, Rgb c, Rgb d) {
  // Styles outside 2 to 5, unknown ones included, get short sleeves: the top 52 of 128 rows, with
  // the hand end left unpainted.
  bool longSleeves = style >= 2 && style <= 5;
  for (const ClothesRect *arm : kLimbs) {
    for (int f = 0; f < CLOTHES_FACES; f++) {
      bool side = f == CLOTHES_PX || f == CLOTHES_NX || f == CLOTHES_PZ || f == CLOTHES_NZ;
      if (side && longSleeves) {
        paint(img, arm[f], 0, 0, 64, 128, c, 255);
        paint(img, arm[f], 0, 114, 64, 14, d, 255);  // the cuff
      } else if (side) {
        paint(img, arm[f], 0, 0, 64, 52, c, 255);
      } else if (f == CLOTHES_PY) {
        paint(img, arm[f], 0, 0, 64, 64, c, 255);
      } else if (longSleeves) {  // -Y, the hand end
        paint(img, arm[f], 0, 0, 64, 128, c, 255);
        paint(img, arm[f], 0, 0, 64, 64, d, 255);
      }
    }
  }
}

// Dark bands start at 4, 36, 68 and so on, light threads at 22, 54, 86 and so on. The threads come
// last so that they lie over the dark bands.
void paint_plaid(Image &img, const ClothesRect &face) {
  int W = face.w, H = face.h;
  for (int k = 0; 32 * k < W; k++) paint(img, face, 4 + 32 * k, 0, 11, H, kBlack, 70);
  for (int k = 0; 32 * k < H; k++) paint(img, face, 0, 4 + 32 * k, W, 11, kBlack, 70);
  for (int k = 0; 32 * k < W; k++) paint(img, face, 22 + 32 * k, 0, 2, H, {255, 255, 255}, 90);
  for (int k = 0; 32 * k < H; k++) paint(img, face, 0, 22 + 32 * k, W, 2, {255, 255, 255}, 90);
}

void paint_shirt(Image &img, int style, Rgb c, Rgb d) {
  // Sleeves go first because several styles below paint arm details that must end up on top of
  // them.
  paint_sleeves(img, style, c, d);
  const ClothesRect *t = T_TORSO;
  switch (style) {
  case 1:  // stripes
    for (int y = 10; y <= 110; y += 20) paint_sides(img, t, 0, y, 128, 9, kWhite, 210);
    for (const ClothesRect *arm : kLimbs)
      for (int y = 10; y <= 50; y += 20) paint_sides(img, arm, 0, y, 64, 9, kWhite, 210);
    break;
  case 2: {  // hoodie
    // Darker than d, to mark the top edge of the front pocket; it has to be painted after the
    // pocket itself.
    Rgb edge = {(int)(d.r * 0.8), (int)(d.g * 0.8), (int)(d.b * 0.8)};
    paint(img, t[CLOTHES_PZ], 22, 78, 84, 40, d, 255);
    paint(img, t[CLOTHES_PZ], 22, 78, 84, 3, edge, 255);
    paint(img, t[CLOTHES_PZ], 48, 0, 3, 40, {240, 240, 240}, 255);
    paint(img, t[CLOTHES_PZ], 77, 0, 3, 40, {240, 240, 240}, 255);
    paint(img, t[CLOTHES_NZ], 0, 0, 128, 30, d, 255);
    paint(img, t[CLOTHES_PY], 0, 0, 128, 64, d, 255);
    paint_sides(img, t, 0, 116, 128, 12, d, 255);
    break;
  }
  case 3:  // jacket over a shirt
    paint(img, t[CLOTHES_PZ], 50, 0, 28, 128, {235, 235, 235}, 255);
    // The dark edges overlap the light strip by a column or more on each side, so they must follow
    // it.
    paint(img, t[CLOTHES_PZ], 48, 0, 3, 128, {60, 60, 64}, 255);
    paint(img, t[CLOTHES_PZ], 77, 0, 3, 128, {60, 60, 64}, 255);
    for (int f = 0; f < CLOTHES_FACES; f++) {
      if (f == CLOTHES_PY) paint(img, t[f], 0, 0, 128, 64, d, 255);
      else if (f != CLOTHES_NY) paint(img, t[f], 0, 0, 128, 10, d, 255);
    }
    paint(img, t[CLOTHES_PZ], 12, 92, 28, 3, d, 255);
    paint(img, t[CLOTHES_PZ], 88, 92, 28, 3, d, 255);
    break;
  case 4: {  // suit with tie
    const ClothesRect &front = t[CLOTHES_PZ];
    for (int y = 0; y <= 65; y++) {
      // Half-width of the shirt opening, narrowing from 30 at the top to 1 at row 65. At row 33 it
      // is 15, so the shirt spans columns 49 to 78 with a lapel edge of three pixels on either
      // side.
      int F = 30 - (30 * y) / 66;
      paint(img, front, 64 - F, y, 2 * F, 1, kShirtWhite, 255);
      paint(img, front, 61 - F, y, 3, 1, d, 255);
      paint(img, front, 64 + F, y, 3, 1, d, 255);
    }
    paint(img, front, 58, 2, 12, 10, {140, 22, 28}, 255);
    for (int y = 12; y <= 59; y++) paint(img, front, 59, y, 10, 1, {160, 26, 32}, 255);
    for (int y = 60; y <= 73; y++) {
      // Half-width of the tie's tip: 5 at row 60, matching the 10-pixel blade above, 7 at row 68,
      // then down to 3 at row 73.
      int G = y / 4 - std::max(y, 68) + 58;
      paint(img, front, 64 - G, y, 2 * G, 1, {160, 26, 32}, 255);
    }
    paint(img, front, 61, 88, 6, 6, {30, 30, 34}, 255);
    paint(img, front, 61, 106, 6, 6, {30, 30, 34}, 255);
    // Covers only the last 8 rows of the 14-row cuff, leaving 6 rows of d showing above the white.
    for (const ClothesRect *arm : kLimbs) paint_sides(img, arm, 0, 120, 64, 8, kShirtWhite, 255);
    break;
  }
  case 5:  // plaid
    for (int f = 0; f < CLOTHES_FACES; f++)
      if (f != CLOTHES_NY) paint_plaid(img, t[f]);
    for (const ClothesRect *arm : kLimbs)
      for (int f = 0; f < CLOTHES_FACES; f++) {
        if (f == CLOTHES_NY) continue;
        // The height of 114 stops the bands where the cuff begins, so the cuff stays plain.
        for (int x : {4, 36}) paint(img, arm[f], x, 0, 11, 114, kBlack, 70);
        for (int y : {4, 36, 68, 100}) paint(img, arm[f], 0, y, 64, 11, kBlack, 70);
      }
    break;
  case 6:  // jersey
    // These are the last six rows of the 52-row short sleeve; the two lengths must change
    // together.
    for (const ClothesRect *arm : kLimbs) paint_sides(img, arm, 0, 46, 64, 6, kWhite, 255);
    // The two strokes start at columns 48 and 78 and meet at column 63 on row 15, forming a V
    // neck.
    for (int y = 0; y <= 15; y++) {
      paint(img, t[CLOTHES_PZ], 48 + y, y, 3, 1, kWhite, 255);
      paint(img, t[CLOTHES_PZ], 78 - y, y, 3, 1, kWhite, 255);
    }
    paint(img, t[CLOTHES_PX], 28, 0, 6, 128, kWhite, 255);
    paint(img, t[CLOTHES_NX], 28, 0, 6, 128, kWhite, 255);
    paint(img, t[CLOTHES_NZ], 36, 26, 56, 12, kWhite, 255);
    // The slanted stroke starts flush with the bar's right end, column 91, and moves left 29
    // pixels on its way down.
    for (int i = 0; i <= 69; i++) paint(img, t[CLOTHES_NZ], 80 - (30 * i) / 70, 38 + i, 12, 1, kWhite, 255);
    paint(img, t[CLOTHES_PZ], 86, 30, 18, 5, kWhite, 255);
    for (int i = 0; i <= 23; i++) paint(img, t[CLOTHES_PZ], 99 - (9 * i) / 24, 35 + i, 5, 1, kWhite, 255);
    break;
  default:  // 0 and unknown styles: a plain shirt
    break;
  }
}

void paint_pants(Image &img, int style, Rgb c) {
  const Rgb thread = {255, 230, 160};
  for (int leg = 0; leg < 2; leg++) {
    const ClothesRect *l = kLimbs[leg];
    switch (style) {
    case 1:  // jeans
      paint_sides(img, l, 0, 0, 64, 8, {45, 32, 24}, 255);
      paint_sides(img, l, 0, 122, 64, 6, kBlack, 60);
      paint(img, l[CLOTHES_PX], 30, 8, 3, 114, thread, 110);
      paint(img, l[CLOTHES_NX], 30, 8, 3, 114, thread, 110);
      // The seam slants in opposite directions on the two legs, so the pair looks mirrored.
      for (int k = 0; k <= 17; k++) paint(img, l[CLOTHES_PZ], leg == 0 ? 18 + k : 44 - k, 10 + k, 3, 1, thread, 120);
      // Right leg only, at the edge next to the left leg; painted after the waistband so that it
      // lies on top.
      if (leg == 0) paint(img, l[CLOTHES_PZ], 52, 1, 12, 6, {210, 180, 80}, 255);
      break;
    case 2:  // shorts
      paint_sides(img, l, 0, 66, 64, 62, c, 255);
      paint(img, l[CLOTHES_NY], 0, 0, 64, 64, c, 255);
      paint_sides(img, l, 0, 60, 64, 6, kBlack, 70);
      break;
    case 3:  // track pants
      for (int f : {CLOTHES_PX, CLOTHES_NX}) {
        paint(img, l[f], 24, 0, 4, 112, kWhite, 255);
        paint(img, l[f], 34, 0, 4, 112, kWhite, 255);
      }
      paint_sides(img, l, 0, 112, 64, 16, kBlack, 80);
      paint_sides(img, l, 0, 0, 64, 6, kBlack, 60);
      break;
    case 4:  // cargo
      for (int f : {CLOTHES_PX, CLOTHES_NX}) {
        paint(img, l[f], 12, 50, 40, 36, kBlack, 55);
        // Painting the top 7 rows a second time makes the pocket's flap darker than the rest.
        paint(img, l[f], 12, 50, 40, 7, kBlack, 90);
      }
      paint_sides(img, l, 0, 0, 64, 7, {40, 40, 40}, 255);
      break;
    default:
      break;
    }
  }
}

// The cast matters: std::isspace is undefined for negative char values, which non-ASCII bytes can
// be.
bool is_blank(char ch) { return std::isspace((unsigned char)ch) != 0; }

// The -1 also covers the terminating zero, which is what stops clothes_parse at the end of the
// string.
int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// Read as "%d:%6x" reads: blanks, a signed decimal, ':', then within six characters an optional
// sign, an optional "0x" and hex digits. Done by hand so that a style beyond int saturates
// instead of overflowing the conversion.
int clothes_parse(const char *rest, int *style, uint32_t *rgb) {
  const char *p = rest;
  while (is_blank(*p)) p++;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  // Without a digit the parse fails and leaves both outputs untouched.
  if (!std::isdigit((unsigned char)*p)) return 0;
  long long v = 0;
  // Capping at INT_MAX + 1 keeps v * 10 within range yet still lets a negated value reach INT_MIN.
  // Surplus digits are still consumed, so p ends up at the colon.
  for (; std::isdigit((unsigned char)*p); p++) v = std::min(v * 10 + (*p - '0'), (long long)INT_MAX + 1);
  v = neg ? -v : v;
  *style = (int)std::clamp(v, (long long)INT_MIN, (long long)INT_MAX);
  *rgb = 0;
  // The colour is optional: "3" alone succeeds with style 3 and black.
  if (*p != ':') return 1;
  p++;
  while (is_blank(*p)) p++;
  // The sign and "0x" use up this budget: "+ff8000" reads only ff800, and "0x123456" only 1234.
  int left = 6;
  bool hexNeg = false;
  if (left > 0 && (*p == '-' || *p == '+')) hexNeg = *p++ == '-', left--;
  if (left >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) p += 2, left -= 2;
  uint32_t value = 0;
  // Six digits at most, so value cannot overflow. Short colours are not expanded: "f00" means
  // 000f00, a dark green. A minus wraps under the 24-bit mask, so "-1" gives ffffff.
  for (; left > 0 && hex_value(*p) >= 0; p++, left--) value = value * 16 + (uint32_t)hex_value(*p);
  *rgb = (hexNeg ? 0u - value : value) & 0xffffffu;
  return 1;
}

// The caller owns the returned image and must unload it. A name that does not parse yields an
// image with null data.
Image render_clothes_image(const char *name) {
  Image none = {};
  // Ten is the length of "vek:shirt:"; the check keeps name + 10 inside the string.
  if (!name || std::strlen(name) < 10) return none;
  int style = 0;
  uint32_t rgb = 0;
  if (!clothes_parse(name + 10, &style, &rgb)) return none;
  Rgb c = {(int)((rgb >> 16) & 255), (int)((rgb >> 8) & 255), (int)(rgb & 255)};
  // The trim colour, truncated per channel: ff8000 gives c = (255, 128, 0) and d = (178, 89, 0).
  Rgb d = {(int)(c.r * 0.7), (int)(c.g * 0.7), (int)(c.b * 0.7)};
  // Must start with zero alpha, since paint recognises an untouched pixel by it.
  Image img = GenImageColor(CLOTHES_W, CLOTHES_H, Color{0, 0, 0, 0});
  if (!img.data) return img;
  // Any other prefix is painted as pants, so telling the names apart is up to the caller.
  if (std::strncmp(name, "vek:shirt:", 10) == 0) paint_shirt(img, style, c, d);
  else paint_pants(img, style, c);
  return img;
}

namespace {

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Coverage of the face's features at a pixel centre: two eyes (ellipses) and a smile (an arc
// with round ends).
float face_coverage(float px, float py) {
  float eye = 0;
  for (float cx : {82.0f, 174.0f}) {
    float ex = (px - cx) / 15.0f, ey = (py - 98.0f) / 24.0f;
    // Coverage is 0.5 on the ellipse's outline. The factor 15 turns the normalised distance back
    // into pixels along x, giving an edge about one pixel wide there.
    eye = std::max(eye, clamp01(0.5f - (std::sqrt(ex * ex + ey * ey) - 1.0f) * 15.0f));
  }
  float dx = px - 128.0f, dy = py - 112.0f;
  float angle = std::atan2(dy, dx);
  float dist;
  // Image y grows downward, so these angles, 0.55 to pi - 0.55, select the lower part of a circle
  // of radius 62 with a half-thickness of 7.5.
  if (angle >= 0.55f && angle <= 2.5915928f) {
    dist = std::fabs(std::sqrt(dy * dy + dx * dx) - 62.0f) - 7.5f;
  } else {
    // The arc's two end points, 128 ± 62 cos 0.55 and 112 + 62 sin 0.55. They must be recomputed
    // if the radius, centre or angles change.
    float ax = px - 180.85652f, bx = px - 75.14348f, ay = py - 144.40662f;
    dist = std::min(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + ay * ay)) - 7.5f;
  }
  // The maximum, not a sum, keeps the result within 0 to 1.
  return std::max(eye, clamp01(0.5f - dist));
}

}  // namespace

Image render_face_image() {
  Image img = GenImageColor(FACE_SIZE, FACE_SIZE, Color{0, 0, 0, 0});
  for (int y = 0; y < FACE_SIZE; y++)
    for (int x = 0; x < FACE_SIZE; x++) {
      float cov = face_coverage(x + 0.5f, y + 0.5f);
      // The colour is constant and only alpha varies, which gives smooth edges.
      if (cov > 0) ImageDrawPixel(&img, x, y, Color{22, 22, 26, (unsigned char)(int)(cov * 255.0f)});
    }
  return img;
}

// Creates the texture on first use, so the first call needs a live graphics context. The static
// texture is shared; callers must not unload it.
Texture2D *render_face_texture() {
  static Texture2D face = {};
  static bool made = false;
  if (!made) {
    // Set before loading, so a failed load is not retried on later calls.
    made = true;
    Image img = render_face_image();
    face = LoadTextureFromImage(img);
    UnloadImage(img);
    // Trilinear filtering blends between mipmap levels, so they have to exist before the filter is
    // set.
    GenTextureMipmaps(&face);
    SetTextureFilter(face, TEXTURE_FILTER_TRILINEAR);
    SetTextureWrap(face, TEXTURE_WRAP_CLAMP);
  }
  return &face;
}
