// clothing.h - Clothing and face images painted without image files: the built-in clothing
// names "vek:shirt:<style>:<RRGGBB>" and "vek:pants:<style>:<RRGGBB>", the clothing template
// layout, and the default face.
#pragma once

#include "raylib.h"

#include <cstdint>

// The clothing template: 585 x 559 RGBA pixels, row 0 at the top.
enum { CLOTHES_W = 585, CLOTHES_H = 559, FACE_SIZE = 256 };

// One face rectangle of the template in pixels.
struct ClothesRect {
  int16_t x, y, w, h;
};

// Face order of every box: +X, -X, +Y (top), -Y (bottom), +Z (front), -Z (back).
enum { CLOTHES_PX = 0, CLOTHES_NX, CLOTHES_PY, CLOTHES_NY, CLOTHES_PZ, CLOTHES_NZ, CLOTHES_FACES };

// The torso, the right arm or leg, the left arm or leg: six face rectangles each.
extern const ClothesRect T_TORSO[CLOTHES_FACES];
extern const ClothesRect T_RIGHT[CLOTHES_FACES];
extern const ClothesRect T_LEFT[CLOTHES_FACES];

// Reads the text after a clothing name's 10-character prefix: a decimal style number, then
// optionally ':' and up to six hex digits of colour RRGGBB (missing: black). Returns 1 and
// fills style and rgb (0xRRGGBB), or 0 when no style number can be read. Never fails otherwise.
int clothes_parse(const char *rest, int *style, uint32_t *rgb);

// The painted clothing of a clothing name (585 x 559 RGBA, freed by the caller with
// UnloadImage). A name whose text after the prefix holds no style number gives an image without
// pixel data. A name beginning "vek:shirt:" is a shirt; any other name is pants.
Image render_clothes_image(const char *name);

// The default face painted into a new 256 x 256 RGBA image (free with UnloadImage).
Image render_face_image();

// The default face texture: painted and uploaded on the first call, the same texture after.
// It is never released; emptying the asset caches leaves it alone.
Texture2D *render_face_texture();
