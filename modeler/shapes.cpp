// shapes.cpp - The modeler's nine basic shapes, built into the open model as new objects with
// every face turned away from the inside of the shape.
#include "shapes.h"

#include <cmath>

// Shapes are built by appending vertices to g_model and then faces that index them, around a given
// centre. add_shape is the undoable entry: it notes the vertex and face counts, lets add_shape_raw
// pick a builder by index, then selects what was appended. The builders don't rely on corner order
// for facing; they add a face first and turn it afterwards, by a reference point or by the sign of
// its normal's height. The names here go by the same index, so their order must match the cases in
// add_shape_raw.
const char *const shapeNames[SHAPE_COUNT] = {"Cube",  "Sphere",       "Cylinder",    "Cone",          "Wedge",
                                             "Plane", "Torus (ring)", "Tube (pipe)", "Character base"};

namespace {

constexpr float DEG = 3.14159265358979f / 180.0f;
// Tied to the 22.5 degree step (360 / 16) written out in ring, sphere and torus; changing one
// without the other leaves a gap or an overlap.
constexpr int RING = 16;  // corners of every round shape

int32_t face_of(int32_t n, const int32_t *idx, uint8_t smooth) {
  return add_f(n, idx, MODEL_DEFAULT.r, MODEL_DEFAULT.g, MODEL_DEFAULT.b, smooth);
}

int32_t tri(int32_t a, int32_t b, int32_t c, uint8_t smooth) {
  int32_t idx[3] = {a, b, c};
  return face_of(3, idx, smooth);
}

int32_t quad_s(int32_t a, int32_t b, int32_t c, int32_t d, uint8_t smooth) {
  int32_t idx[4] = {a, b, c, d};
  return face_of(4, idx, smooth);
}

// The 16-corner cap over a ring.
int32_t cap(int32_t first) {
  // Works because ring numbers its vertices in a row, so first to first + 15 already run around
  // the rim. Which way the cap faces is left to the caller.
  int32_t idx[RING];
  for (int k = 0; k < RING; k++) idx[k] = first + k;
  return face_of(RING, idx, 0);
}

// Covers the faces from firstF to the current end, so firstF is read before the shape's first face
// and this is called after its last. p must lie off every face's plane and on its inner side.
void turn_away_from(int32_t firstF, Vector3 p) {
  for (int32_t f = firstF; f < g_model.nf; f++) face_away(f, p);
}

// Flips face f when its normal's vertical part has the wrong sign (up > 0 wants it up).
void face_vertical(int32_t f, float up) {
  if (face_normal(f).y * up < 0) face_flip(f);
}

void sphere(Vector3 c, int32_t obj) {
  int32_t firstF = g_model.nf;
  int32_t top = add_v(c.x, c.y + 1, c.z, obj);
  int32_t rings[7];
  for (int i = 0; i < 7; i++) {
    // The angle down from the top: 22.5 to 157.5 degrees, so rings[3] at 90 is the equator with
    // radius 1. The poles are single vertices, not rings.
    float phi = (float)(i + 1) * 22.5f * DEG;
    rings[i] = ring(c, std::sin(phi), std::cos(phi), obj);
  }
  int32_t bottom = add_v(c.x, c.y - 1, c.z, obj);
  for (int k = 0; k < RING; k++) tri(top, rings[0] + k, rings[0] + (k + 1) % RING, 1);
  // Seven rings leave six bands between them; the triangle fans close the two ends.
  for (int i = 0; i < 6; i++) {
    for (int k = 0; k < RING; k++) {
      int k1 = (k + 1) % RING;
      quad_s(rings[i] + k, rings[i] + k1, rings[i + 1] + k1, rings[i + 1] + k, 1);
    }
  }
  for (int k = 0; k < RING; k++) tri(rings[6] + (k + 1) % RING, rings[6] + k, bottom, 1);
  turn_away_from(firstF, c);
}

void cylinder(Vector3 c, int32_t obj) {
  int32_t firstF = g_model.nf;
  int32_t lo = ring(c, 1, -1, obj), hi = ring(c, 1, 1, obj);
  for (int k = 0; k < RING; k++) quad(lo + k, lo + (k + 1) % RING, hi + (k + 1) % RING, hi + k);
  cap(lo);
  cap(hi);
  turn_away_from(firstF, c);
}

void cone(Vector3 c, int32_t obj) {
  int32_t firstF = g_model.nf;
  int32_t lo = ring(c, 1, -1, obj);
  int32_t apex = add_v(c.x, c.y + 1, c.z, obj);
  for (int k = 0; k < RING; k++) tri(lo + k, lo + (k + 1) % RING, apex, 0);
  cap(lo);
  turn_away_from(firstF, c);
}

void wedge(Vector3 c, int32_t obj) {
  int32_t firstF = g_model.nf;
  // Bottom corners 0..3 (x-, x+ at z-, then at z+), top corners 4, 5 at z+.
  int32_t b = add_v(c.x - 1, c.y - 1, c.z - 1, obj);
  add_v(c.x + 1, c.y - 1, c.z - 1, obj);
  add_v(c.x - 1, c.y - 1, c.z + 1, obj);
  add_v(c.x + 1, c.y - 1, c.z + 1, obj);
  add_v(c.x - 1, c.y + 1, c.z + 1, obj);
  add_v(c.x + 1, c.y + 1, c.z + 1, obj);
  quad(b + 0, b + 1, b + 3, b + 2);  // bottom
  quad(b + 2, b + 3, b + 5, b + 4);  // back
  quad(b + 0, b + 1, b + 5, b + 4);  // slope
  tri(b + 0, b + 2, b + 4, 0);       // sides
  tri(b + 1, b + 3, b + 5, 0);
  // The slope's plane passes through c itself, which therefore can't tell its two sides apart.
  // This point is moved down and towards the back, inside the solid.
  turn_away_from(firstF, Vector3{c.x, c.y - 0.3f, c.z + 0.3f});
}

void plane(Vector3 c, int32_t obj) {
  int32_t a = add_v(c.x - 1, c.y, c.z - 1, obj);
  add_v(c.x + 1, c.y, c.z - 1, obj);
  add_v(c.x + 1, c.y, c.z + 1, obj);
  add_v(c.x - 1, c.y, c.z + 1, obj);
  // A flat sheet has no inside and c lies in it, so the normal's height decides instead.
  face_vertical(quad(a, a + 1, a + 2, a + 3), 1);
}

void torus(Vector3 c, int32_t obj) {
  constexpr int TUBE = 8;
  int32_t first = g_model.nv;
  for (int k = 0; k < RING; k++) {
    float a = (float)k * 22.5f * DEG;
    for (int j = 0; j < TUBE; j++) {
      float t = (float)j * 45.0f * DEG;
      float r = 1 + 0.35f * std::cos(t);
      add_v(c.x + r * std::sin(a), c.y + 0.35f * std::sin(t), c.z + r * std::cos(a), obj);
    }
  }
  for (int k = 0; k < RING; k++) {
    int k1 = (k + 1) % RING;
    float mid = ((float)k + 0.5f) * 22.5f * DEG;
    // The middle of the tube's own cross-section, halfway along this segment (11.25 degrees for k
    // = 0). Turning away from c would fail on the side near the hole, whose faces must look
    // towards c.
    Vector3 axis = {c.x + std::sin(mid), c.y, c.z + std::cos(mid)};
    for (int j = 0; j < TUBE; j++) {
      int j1 = (j + 1) % TUBE;
      int32_t f = quad_s(first + k * TUBE + j, first + k1 * TUBE + j, first + k1 * TUBE + j1, first + k * TUBE + j1, 1);
      face_away(f, axis);
    }
  }
}

void tube(Vector3 c, int32_t obj) {
  int32_t ob = ring(c, 1, -1, obj), ot = ring(c, 1, 1, obj);
  int32_t ib = ring(c, 0.6f, -1, obj), it = ring(c, 0.6f, 1, obj);
  for (int k = 0; k < RING; k++) {
    int k1 = (k + 1) % RING;
    face_away(quad(ob + k, ob + k1, ot + k1, ot + k), c);
    // The inner wall faces the axis: turned away from the centre, then over.
    int32_t in = quad(ib + k, ib + k1, it + k1, it + k);
    face_away(in, c);
    face_flip(in);
    face_vertical(quad(ot + k, ot + k1, it + k1, it + k), 1);
    face_vertical(quad(ob + k, ob + k1, ib + k1, ib + k), -1);
  }
}

void character(Vector3 p) {
  struct Box {
    Vector3 at, half;
  };
  static const Box boxes[6] = {
      {{0, 1, 0}, {1, 1, 0.5f}},           // torso
      {{0, 2.6f, 0}, {0.6f, 0.6f, 0.6f}},  // head
      {{-1.5f, 1, 0}, {0.5f, 1, 0.5f}},    // arms
      {{1.5f, 1, 0}, {0.5f, 1, 0.5f}},
      {{-0.5f, -1, 0}, {0.5f, 1, 0.5f}},   // legs
      {{0.5f, -1, 0}, {0.5f, 1, 0.5f}},
  };
  // Each box takes its own object number, six in all. The legs reach down to p.y - 2 and the head
  // up to p.y + 3.2, so p is where legs and torso meet.
  for (const Box &b : boxes) box_at(Vector3{p.x + b.at.x, p.y + b.at.y, p.z + b.at.z}, b.half, shape_object());
}

}  // namespace

int32_t shape_object() {
  ModelState &m = g_model;
  // The second modulo keeps the index in range for a negative nextObj: with 1024 objects, -1 gives
  // -1, then 1023.
  int32_t obj = ((m.nextObj % MODEL_OBJECTS) + MODEL_OBJECTS) % MODEL_OBJECTS;
  m.nextObj++;
  // Numbers come round again after a full cycle, so a flag left by an earlier object must not pass
  // to this one.
  m.objNeg[obj] = 0;
  return obj;
}

int32_t box_at(Vector3 c, Vector3 h, int32_t obj) {
  int32_t first = g_model.nv;
  for (int i = 0; i < 8; i++)
    add_v(c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z), obj);
  // Per face the four corners that share one bit, in order around the face.
  static const int sides[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto &s : sides) face_away(quad(first + s[0], first + s[1], first + s[2], first + s[3]), c);
  return first;
}

int32_t ring(Vector3 c, float radius, float dy, int32_t obj) {
  int32_t first = g_model.nv;
  for (int k = 0; k < RING; k++) {
    // k = 0 lies towards +z and k = 4, at 90 degrees, towards +x. Rings with equal k line up,
    // which lets the walls join them corner by corner.
    float a = (float)k * 22.5f * DEG;
    add_v(c.x + radius * std::sin(a), c.y + dy, c.z + radius * std::cos(a), obj);
  }
  return first;
}

int32_t quad(int32_t a, int32_t b, int32_t c, int32_t d) { return quad_s(a, b, c, d, 0); }

void add_shape_raw(int32_t index, Vector3 point) {
  // Handled before shape_object is called, since character takes a number per box and one taken
  // here would go unused.
  if (index == 8) {
    character(point);
    return;
  }
  int32_t obj = shape_object();
  switch (index) {
    case 0: box_at(point, Vector3{1, 1, 1}, obj); break;
    case 1: sphere(point, obj); break;
    case 2: cylinder(point, obj); break;
    case 3: cone(point, obj); break;
    case 4: wedge(point, obj); break;
    case 5: plane(point, obj); break;
    case 6: torus(point, obj); break;
    case 7: tube(point, obj); break;
    default: break;  // no such shape: the number is used all the same
  }
}

void add_shape(int32_t index, Vector3 point) {
  ModelState &m = g_model;
  // Must come before the first vertex is added, so that the undo step holds the model without the
  // shape.
  push_undo();
  int32_t firstV = m.nv, firstF = m.nf;
  add_shape_raw(index, point);
  select_new(firstV, firstF);
  if (m.mode == MODE_EDGE) m.mode = MODE_VERTEX;
}
