// parts.cpp - Part drawing: parts of every kind and the shapes they are made of, in rlgl immediate mode.
#include "parts.h"

#include "render.h"
#include "rlgl.h"

#include "instance.h"
#include "props.h"

#include <cmath>
#include <cstring>

unsigned int boxTex = 0;
float uvTile = 0.0f;

namespace {

constexpr float kPi = 3.14159265358979f;

// A float as a byte: clamped to 0..255 and truncated; not a number gives 0.
unsigned char sat_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return (unsigned char)v;
}

Vector3 v3(float x, float y, float z) { return Vector3{x, y, z}; }

// centre + R x local.
Vector3 to_world(const float R[9], Vector3 centre, Vector3 local) {
  const float l[3] = {local.x, local.y, local.z};
  float w[3];
  mul(w, R, l);
  return v3(centre.x + w[0], centre.y + w[1], centre.z + w[2]);
}

Vector3 turn(const float R[9], float x, float y, float z) {
  const float l[3] = {x, y, z};
  float w[3];
  mul(w, R, l);
  return v3(w[0], w[1], w[2]);
}

void put_color(uint32_t c) { rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24); }

void put(Vector3 p) { rlVertex3f(p.x, p.y, p.z); }

// Edges are the face colour at about 59 % brightness and 63 % opacity.
Color outline_color(float r, float g, float b, float a) {
  return Color{sat_byte(r * 150.0f), sat_byte(g * 150.0f), sat_byte(b * 150.0f), sat_byte(a * 160.0f)};
}

bool edges_hidden() { return realNow || shadowPass || flat2d; }

}  // namespace

//----------------------------------------------------------------------------------------------
// Shapes

void edge(Vector3 p, Vector3 q, Color colour) {
  if (edges_hidden()) return;
  DrawLine3D(p, q, colour);
}

void draw_box(Vector3 centre, Vector3 size, const float R[9], float r, float g, float b, float a, int outline) {
  if (!(a > 0.01f)) return;
  Vector3 local[8], world[8];
  for (int k = 0; k < 8; k++) {
    local[k] = v3((k & 1 ? 0.5f : -0.5f) * size.x, (k & 2 ? 0.5f : -0.5f) * size.y, (k & 4 ? 0.5f : -0.5f) * size.z);
    world[k] = to_world(R, centre, local[k]);
  }
  // Faces +X, -X, +Y, -Y, +Z, -Z: their corner quads and outward axis.
  static const int quads[6][4] = {{1, 5, 7, 3}, {4, 0, 2, 6}, {2, 3, 7, 6}, {4, 5, 1, 0}, {5, 4, 6, 7}, {0, 1, 3, 2}};
  static const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  static const int tri[6] = {0, 2, 1, 0, 3, 2};

  rlCheckRenderBatchLimit(PART_BOX_VERTS);
  rl_begin(RL_TRIANGLES, boxTex);
  for (int f = 0; f < 6; f++) {
    put_color(shade(r, g, b, a, turn(R, axes[f][0], axes[f][1], axes[f][2])));
    for (int t = 0; t < 6; t++) {
      int k = quads[f][tri[t]];
      float s = 0.5f, u = 0.5f;
      if (uvTile > 0.0f) {
        const Vector3 &l = local[k];
        if (f < 2) s = l.z, u = -l.y;
        else if (f < 4) s = l.x, u = -l.z;
        else s = l.x, u = -l.y;
        s /= uvTile;
        u /= uvTile;
      }
      rlTexCoord2f(s, u);
      put(world[k]);
    }
  }
  rlEnd();

  if (!outline || edges_hidden()) return;
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  Color c = outline_color(r, g, b, a);
  for (const auto &e : edges) edge(world[e[0]], world[e[1]], c);
}

void draw_face(const Vector3 *verts, int count, Vector3 centre, float r, float g, float b, float a) {
  if (!verts || (count != 3 && count != 4)) return;
  Vector3 p0 = verts[0], p1 = verts[1], p2 = verts[2];
  Vector3 e1 = v3(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), e2 = v3(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
  Vector3 n = v3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(len >= 1e-9f)) return;
  Vector3 m = {0, 0, 0};
  for (int i = 0; i < count; i++) m.x += verts[i].x, m.y += verts[i].y, m.z += verts[i].z;
  m = v3(m.x / count - centre.x, m.y / count - centre.y, m.z / count - centre.z);
  bool reversed = m.x * n.x + m.y * n.y + m.z * n.z < 0.0f;
  if (reversed) n = v3(-n.x, -n.y, -n.z);

  rlCheckRenderBatchLimit(3 * count);
  rl_begin(RL_TRIANGLES, 0);
  put_color(shade(r, g, b, a, v3(n.x / len, n.y / len, n.z / len)));
  for (int k = 1; k + 1 < count; k++) {
    put(verts[0]);
    put(verts[reversed ? k + 1 : k]);
    put(verts[reversed ? k : k + 1]);
  }
  rlEnd();
}

void draw_ball(Vector3 centre, float radius, float r, float g, float b, float a) {
  constexpr int RINGS = 12, SEGMENTS = 20;
  auto point = [](int i, int j) {
    float th = i * kPi / RINGS, ph = j * 2.0f * kPi / SEGMENTS;
    return v3(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
  };
  auto at = [&](Vector3 c) { return v3(centre.x + radius * c.x, centre.y + radius * c.y, centre.z + radius * c.z); };

  rlCheckRenderBatchLimit(PART_BALL_VERTS);
  rl_begin(RL_TRIANGLES, 0);
  for (int i = 0; i < RINGS; i++) {
    for (int j = 0; j < SEGMENTS; j++) {
      Vector3 c0 = point(i, j), c1 = point(i, j + 1), c2 = point(i + 1, j + 1), c3 = point(i + 1, j);
      // The light of the quad's middle direction, deliberately not normalised.
      put_color(shade(r, g, b, a, v3((c0.x + c2.x) / 2, (c0.y + c2.y) / 2, (c0.z + c2.z) / 2)));
      put(at(c0));
      put(at(c1));
      put(at(c2));
      put(at(c0));
      put(at(c2));
      put(at(c3));
    }
  }
  rlEnd();
}

void draw_cylinder(Vector3 centre, float radius, float height, const float R[9], float r, float g, float b, float a) {
  constexpr int SEGMENTS = 20;
  float h = 0.5f * height;
  uint32_t top = shade(r, g, b, a, turn(R, 0, 1, 0));
  uint32_t bottom = shade(r, g, b, a, turn(R, 0, -1, 0));
  Vector3 ct = to_world(R, centre, v3(0, h, 0)), cb = to_world(R, centre, v3(0, -h, 0));

  rlCheckRenderBatchLimit(PART_CYLINDER_VERTS);
  rl_begin(RL_TRIANGLES, 0);
  for (int i = 0; i < SEGMENTS; i++) {
    float a0 = i * 2.0f * kPi / SEGMENTS, a1 = (i + 1) * 2.0f * kPi / SEGMENTS, am = 0.5f * (a0 + a1);
    float x0 = radius * std::cos(a0), z0 = radius * std::sin(a0);
    float x1 = radius * std::cos(a1), z1 = radius * std::sin(a1);
    Vector3 t0 = to_world(R, centre, v3(x0, h, z0)), t1 = to_world(R, centre, v3(x1, h, z1));
    Vector3 b0 = to_world(R, centre, v3(x0, -h, z0)), b1 = to_world(R, centre, v3(x1, -h, z1));
    put_color(shade(r, g, b, a, turn(R, std::cos(am), 0, std::sin(am))));
    put(b0);
    put(t0);
    put(t1);
    put(b0);
    put(t1);
    put(b1);
    put_color(top);
    put(ct);
    put(t1);
    put(t0);
    put_color(bottom);
    put(cb);
    put(b0);
    put(b1);
  }
  rlEnd();
}

void draw_wedge(const Instance *part, const float R[9], float r, float g, float b, float a, int corner) {
  if (!part) return;
  float hx = 0.5f * part->size[0], hy = 0.5f * part->size[1], hz = 0.5f * part->size[2];
  Vector3 c = v3(part->position[0], part->position[1], part->position[2]);
  const Vector3 local[6] = {v3(-hx, -hy, -hz), v3(hx, -hy, -hz), v3(hx, -hy, hz),
                            v3(-hx, -hy, hz),  v3(-hx, hy, hz),  v3(hx, hy, hz)};
  Vector3 W[6];
  for (int k = 0; k < 6; k++) W[k] = to_world(R, c, local[k]);

  auto face = [&](int i, int j, int k, int l) {
    const Vector3 q[4] = {W[i], W[j], W[k], l < 0 ? W[k] : W[l]};
    draw_face(q, l < 0 ? 3 : 4, c, r, g, b, a);
  };
  Color oc = outline_color(r, g, b, a);
  face(0, 1, 2, 3);  // the bottom
  if (!corner) {
    face(3, 2, 5, 4);  // the back
    face(0, 1, 5, 4);  // the slope
    face(1, 2, 5, -1);
    face(0, 3, 4, -1);
    static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {3, 4}, {2, 5}, {0, 4}, {1, 5}};
    for (const auto &e : edges) edge(W[e[0]], W[e[1]], oc);
  } else {
    face(1, 2, 5, -1);
    face(3, 2, 5, -1);
    face(0, 1, 5, -1);
    face(0, 3, 5, -1);
    static const int edges[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 5}, {1, 5}, {2, 5}, {3, 5}};
    for (const auto &e : edges) edge(W[e[0]], W[e[1]], oc);
  }
}

//----------------------------------------------------------------------------------------------
// Material tables

namespace {

struct MaterialRow {
  int material;
  int recipe;
  float tile;  // studs per texture repeat
  float rough, metal, bump;
};

// Plastic, SmoothPlastic, Neon, Glass, ForceField and Air have no texture.
constexpr MaterialRow kMaterials[] = {
    {256, 0, 8, 0.55f, 0, 0},       // Plastic
    {272, 0, 8, 0.3f, 0, 0},        // SmoothPlastic
    {512, 3, 6, 0.7f, 0, 0.6f},     // Wood
    {528, 4, 8, 0.7f, 0, 0.9f},     // WoodPlanks
    {784, 11, 12, 0.18f, 0, 0.3f},  // Marble
    {788, 10, 10, 0.8f, 0, 1.0f},   // Basalt
    {800, 10, 10, 0.8f, 0, 1.0f},   // Slate
    {804, 6, 10, 0.8f, 0, 1.0f},    // CrackedLava
    {816, 1, 6, 0.9f, 0, 0.8f},     // Concrete
    {820, 1, 6, 0.9f, 0, 0.8f},     // Limestone
    {832, 1, 8, 0.55f, 0, 0.6f},    // Granite
    {836, 13, 8, 0.85f, 0, 1.0f},   // Pavement
    {848, 5, 4, 0.9f, 0, 1.3f},     // Brick
    {864, 6, 3, 0.8f, 0, 1.3f},     // Pebble
    {880, 6, 6, 0.8f, 0, 1.3f},     // Cobblestone
    {896, 1, 8, 0.85f, 0, 1.0f},    // Rock
    {912, 1, 6, 0.85f, 0, 1.0f},    // Sandstone
    {1040, 1, 6, 0.75f, 0.6f, 0.8f},  // CorrodedMetal
    {1056, 7, 3, 0.35f, 1, 0.6f},     // DiamondPlate
    {1072, 9, 6, 0.25f, 1, 0.08f},    // Foil
    {1088, 9, 6, 0.32f, 1, 0.06f},    // Metal
    {1280, 12, 6, 0.95f, 0, 0.8f},    // Grass
    {1284, 12, 6, 0.95f, 0, 0.8f},    // LeafyGrass
    {1296, 2, 3, 0.95f, 0, 0.5f},     // Sand
    {1312, 8, 2, 0.95f, 0, 0.6f},     // Fabric
    {1328, 2, 3, 0.75f, 0, 0.3f},     // Snow
    {1344, 1, 6, 0.65f, 0, 0.6f},     // Mud
    {1360, 1, 6, 0.92f, 0, 0.6f},     // Ground
    {1376, 1, 6, 0.92f, 0, 0.6f},     // Asphalt
    {1392, 2, 3, 0.95f, 0, 0.5f},     // Salt
    {1536, 10, 12, 0.06f, 0, 0.2f},   // Ice
    {1552, 10, 12, 0.2f, 0, 0.3f},    // Glacier
    {1568, 0, 8, 0.04f, 0, 0},        // Glass
};

const MaterialRow *material_row(int material) {
  for (const MaterialRow &m : kMaterials)
    if (m.material == material) return &m;
  return &kMaterials[0];  // Plastic's look
}

}  // namespace

int material_look(int material, float *tile) {
  const MaterialRow *m = material_row(material);
  if (tile) *tile = m->tile;
  return m->recipe;
}

void material_pbr(int material, float *rough, float *metal, float *bump) {
  const MaterialRow *m = material_row(material);
  *rough = m->rough;
  *metal = m->metal;
  *bump = m->bump;
}

//----------------------------------------------------------------------------------------------
// Body colours

int part_body_color(const Instance *part, float rgb[3]) {
  static const char *const limbs[6] = {"Head", "Torso", "Left Arm", "Right Arm", "Left Leg", "Right Leg"};
  static const char *const props[6] = {"HeadColor3",     "TorsoColor3",   "LeftArmColor3",
                                       "RightArmColor3", "LeftLegColor3", "RightLegColor3"};
  static int ids[6] = {-1, -1, -1, -1, -1, -1};
  if (!part || !part->parent) return 0;
  int limb = -1;
  for (int i = 0; i < 6 && limb < 0; i++)
    if (std::strcmp(part->name, limbs[i]) == 0) limb = i;
  if (limb < 0) return 0;
  Instance *colors = inst_find_class(part->parent, "BodyColors");
  if (!colors) return 0;
  if (ids[limb] < 0) ids[limb] = prop_intern(props[limb]);
  const PropSlot *slot = prop_get(colors, ids[limb]);
  if (!slot) return 0;
  for (int c = 0; c < 3; c++) rgb[c] = (float)slot->v[c];
  return 1;
}
