// textures.h - Procedural material textures: the 128 x 128 grey surface patterns of the Materials, computed from integer hashing and fractal value noise.
//
// Contents:
//   material_hash, material_grey   the hash and the grey-level conversion every recipe uses
//   fbm                            fractal value noise that repeats every 128 pixels
//   material_pixel, material_image one recipe's pixels on the CPU (no graphics context needed)
//   material_texture, matTex       one recipe's texture, built on first use and kept
//
// A recipe number (0..13) names a pattern; the part drawer maps each Material to one. Recipes 0
// and 1 draw the same pattern but are separate entries. The patterns repeat with the texture's
// 128-pixel period, so a surface tiled with them shows no seams; the only terms that break the
// period are those that scale a coordinate before the noise (the wood's second noise and the
// metal streaks).
#pragma once

#include "raylib.h"

#include <cstdint>

// Side of every material texture, in pixels.
constexpr int MATERIAL_TEX_SIZE = 128;
// Number of recipes: valid recipe numbers are 0 .. MATERIAL_RECIPES - 1.
constexpr int MATERIAL_RECIPES = 14;

// One texture per recipe; id 0 = not built. Built entries stay for the life of the program.
extern Texture2D matTex[MATERIAL_RECIPES];

// The 16-bit integer hash of v (0..65535), on wrapping 32-bit arithmetic. Can't fail.
uint32_t material_hash(uint32_t v);

// The byte of grey level g: g clamped to 0..1, times 255, truncated. Can't fail.
unsigned char material_grey(float g);

// Fractal value noise in 0..1 at pixel coordinates (x, y): `octaves` octaves starting with
// `period` lattice cells per 128 pixels and doubling the cells at each octave, averaged with
// halving weights; `seed` picks the lattice values. The lattice wraps with the period, so the
// result repeats exactly every 128 pixels in x and in y. period >= 1, octaves >= 1.
float fbm(float x, float y, int period, int octaves, int seed);

// The grey byte of recipe `recipe` (0..13) at column x, row y (0..127). A recipe outside 0..13
// gives white (255), the texture's untouched colour.
unsigned char material_pixel(int recipe, int x, int y);

// The 128 x 128 RGBA8 image of a recipe: every pixel (b, b, b, 255) with b = material_pixel.
// The caller frees it with UnloadImage. Returns an image without data when it cannot be
// allocated or the recipe is outside 0..13.
Image material_image(int recipe);

// The matTex entry of a recipe (0..13), built first when its id is 0: the image uploaded, then
// mipmaps, trilinear filtering and repeat wrapping. An entry already built is returned as it is.
// When the upload fails the entry stays 0 and the next call tries again. Needs the graphics
// context (InitWindow). Returns nullptr for a recipe outside 0..13.
Texture2D *material_texture(int recipe);
