// shapes.h - The modeler's shape library and parts kit: the pieces shapes are built from, the
// names the Add menu shows and the kit's colours. add_shape, add_shape_raw and kit_part are
// declared with the model (model.h).
#pragma once

#include "model.h"

enum { SHAPE_COUNT = 9, KIT_COUNT = 12 };

// The Add menu's names, by index.
extern const char *const shapeNames[SHAPE_COUNT];
extern const char *const kitNames[KIT_COUNT];

// Colours (red, green, blue): new faces take MODEL_DEFAULT; the kit paints its parts.
struct ShapeColor {
  uint8_t r, g, b;
};
constexpr ShapeColor MODEL_DEFAULT = {190, 190, 196};
constexpr ShapeColor STEEL = {190, 190, 196};
constexpr ShapeColor WOOD = {124, 92, 70};
constexpr ShapeColor DARK = {40, 40, 44};
constexpr ShapeColor METAL = {60, 60, 64};

// Takes the next object number (nextObj rises by one; the number is its value modulo 1024) and
// clears that object's cutter flag. Can't fail.
int32_t shape_object();

// A box of half extents h around c in object obj: 8 vertices (corner i has +h.x when bit 0 of i
// is set, +y for bit 1, +z for bit 2) and 6 quads, each turned away from c. Returns the first
// vertex.
int32_t box_at(Vector3 c, Vector3 h, int32_t obj);

// Sixteen vertices at k·22.5° around the vertical axis through c (x = c.x + radius·sin,
// z = c.z + radius·cos, y = c.y + dy) in object obj; returns the first.
int32_t ring(Vector3 c, float radius, float dy, int32_t obj);

// A 4-corner face over a, b, c, d in the default colour, flat; its index (never -1).
int32_t quad(int32_t a, int32_t b, int32_t c, int32_t d);

// Transforms every vertex from firstV on: scale, then the turn about X by ax degrees (when not
// 0), then about Z by az degrees (when not 0), then the offset; paints every face from firstF on.
void kit_xf(int32_t firstV, Vector3 scale, float ax, float az, Vector3 offset, ShapeColor col, int32_t firstF);
