// kit.cpp - The modeler's parts kit: shapes scaled, turned, moved and coloured into parts of props
// (gun parts, a blade, a wheel, a rod) and two starter assemblies of several parts. Every piece is
// an object of its own.
#include "shapes.h"

#include <cmath>

const char *const kitNames[KIT_COUNT] = {"Barrel", "Body (receiver)", "Grip",  "Magazine", "Scope", "Trigger guard",
                                         "Stock",  "Blade",           "Wheel", "Rod",      "Pistol (starter)",
                                         "Rifle (starter)"};

namespace {

constexpr float DEG = 3.14159265358979f / 180.0f;

enum { SHAPE_CYLINDER = 2, SHAPE_WEDGE = 4, SHAPE_TORUS = 6, SHAPE_TUBE = 7 };

Vector3 add3(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }

// One piece: the shape made at the origin, then transformed and painted on its own.
void piece(int32_t shape, Vector3 scale, float ax, float az, Vector3 at, ShapeColor col) {
  int32_t firstV = g_model.nv, firstF = g_model.nf;
  add_shape_raw(shape, Vector3{0, 0, 0});
  kit_xf(firstV, scale, ax, az, at, col, firstF);
}

// A box piece of half extents 1 made at the origin; shape_raw's Cube, with the Blade's change.
void box_piece(Vector3 scale, float ax, Vector3 at, ShapeColor col, bool blade) {
  int32_t firstV = g_model.nv, firstF = g_model.nf;
  box_at(Vector3{0, 0, 0}, Vector3{1, 1, 1}, shape_object());
  if (blade) {
    // The four upper corners raised and pulled in towards the edge line.
    for (int i = 0; i < 8; i++) {
      if (!(i & 2)) continue;
      ModelVertex &v = g_model.V[firstV + i];
      v.y += 0.35f;
      v.z *= 0.15f;
    }
  }
  kit_xf(firstV, scale, ax, 0, at, col, firstF);
}

void scope(Vector3 p) {
  piece(SHAPE_CYLINDER, Vector3{0.09f, 0.45f, 0.09f}, 90, 0, p, DARK);
  box_piece(Vector3{0.04f, 0.06f, 0.04f}, 0, add3(p, Vector3{0, -0.12f, 0.2f}), METAL, false);
  box_piece(Vector3{0.04f, 0.06f, 0.04f}, 0, add3(p, Vector3{0, -0.12f, -0.2f}), METAL, false);
}

}  // namespace

void kit_xf(int32_t firstV, Vector3 scale, float ax, float az, Vector3 offset, ShapeColor col, int32_t firstF) {
  ModelState &m = g_model;
  float cx = std::cos(ax * DEG), sx = std::sin(ax * DEG);
  float cz = std::cos(az * DEG), sz = std::sin(az * DEG);
  for (int32_t i = firstV; i < m.nv; i++) {
    ModelVertex &v = m.V[i];
    float x = v.x * scale.x, y = v.y * scale.y, z = v.z * scale.z;
    if (ax != 0) {
      float y2 = y * cx - z * sx, z2 = y * sx + z * cx;
      y = y2, z = z2;
    }
    if (az != 0) {
      float x2 = x * cz - y * sz, y2 = x * sz + y * cz;
      x = x2, y = y2;
    }
    v.x = x + offset.x, v.y = y + offset.y, v.z = z + offset.z;
  }
  for (int32_t f = firstF; f < m.nf; f++) m.F[f].r = col.r, m.F[f].g = col.g, m.F[f].b = col.b;
}

void kit_part(int32_t index, Vector3 p) {
  switch (index) {
    case 1: box_piece(Vector3{0.14f, 0.2f, 0.6f}, 0, p, METAL, false); break;
    case 2: box_piece(Vector3{0.11f, 0.32f, 0.16f}, -15, p, DARK, false); break;
    case 3: box_piece(Vector3{0.07f, 0.3f, 0.14f}, 8, p, DARK, false); break;
    case 4: scope(p); break;
    case 5: piece(SHAPE_TORUS, Vector3{0.14f, 0.14f, 0.14f}, 0, 90, p, METAL); break;
    case 6: piece(SHAPE_WEDGE, Vector3{0.12f, 0.25f, 0.45f}, 0, 0, p, WOOD); break;
    case 7: box_piece(Vector3{0.03f, 1, 0.16f}, 0, p, STEEL, true); break;
    case 8: piece(SHAPE_CYLINDER, Vector3{0.6f, 0.15f, 0.6f}, 0, 90, p, DARK); break;
    case 9: piece(SHAPE_CYLINDER, Vector3{0.05f, 0.5f, 0.05f}, 0, 0, p, METAL); break;
    case 10:
      kit_part(1, p);
      kit_part(0, add3(p, Vector3{0, 0.06f, -0.75f}));
      kit_part(2, add3(p, Vector3{0, -0.42f, 0.38f}));
      kit_part(5, add3(p, Vector3{0, -0.25f, 0.02f}));
      break;
    case 11:
      box_piece(Vector3{0.14f, 0.2f, 0.95f}, 0, p, METAL, false);  // the long receiver
      kit_part(0, add3(p, Vector3{0, 0.05f, -1.9f}));
      kit_part(2, add3(p, Vector3{0, -0.42f, 0.35f}));
      kit_part(3, add3(p, Vector3{0, -0.42f, -0.35f}));
      kit_part(6, add3(p, Vector3{0, -0.05f, 1.45f}));
      kit_part(4, add3(p, Vector3{0, 0.38f, 0}));
      kit_part(5, add3(p, Vector3{0, -0.25f, 0.02f}));
      break;
    default: piece(SHAPE_TUBE, Vector3{0.12f, 1, 0.12f}, 90, 0, p, METAL); break;  // the Barrel, also past 11
  }
}
