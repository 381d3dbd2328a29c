// parts.cpp - Part drawing: parts of every kind and the shapes they are made of, in rlgl immediate mode.
#include "parts.h"

#include "assets.h"
#include "avatars.h"
#include "render.h"
#include "rlgl.h"
#include "skin.h"
#include "textures.h"

#include "geom.h"
#include "instance.h"
#include "props.h"

#include <cmath>
#include <cstdint>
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

// R x (x, y, z) (the same product as render's mul, here where the compiler can inline it: the
// shapes do it for every corner).
Vector3 turn(const float R[9], float x, float y, float z) {
  return v3(R[0] * x + R[1] * y + R[2] * z, R[3] * x + R[4] * y + R[5] * z, R[6] * x + R[7] * y + R[8] * z);
}

// centre + R x local.
Vector3 to_world(const float R[9], Vector3 centre, Vector3 local) {
  Vector3 w = turn(R, local.x, local.y, local.z);
  return v3(centre.x + w.x, centre.y + w.y, centre.z + w.z);
}

void put_color(uint32_t c) { rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24); }

void put(Vector3 p) { rlVertex3f(p.x, p.y, p.z); }

// A colour packed by shade as its bytes.
Color unpack(uint32_t c) {
  return Color{(unsigned char)(c & 255), (unsigned char)(c >> 8 & 255), (unsigned char)(c >> 16 & 255),
               (unsigned char)(c >> 24)};
}

// shade's colour as bytes, worked out here where the compiler can inline it: the shapes light
// thousands of faces a frame.
Color lit_color(float r, float g, float b, float a, Vector3 normal) {
  float k[3];
  shade_factors(normal, k);
  return unpack(shade_pack(r, g, b, a, k));
}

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

namespace {

// The outline lines between corners W[e[i][0]] and W[e[i][1]], emitted as `count` edge calls
// would emit them (one lines draw call, the colour set once per line, rlEnd after each), in one
// pass.
void edges(const Vector3 *W, const int (*e)[2], int count, Color colour) {
  if (edges_hidden()) return;
  Vector3 ends[24];
  for (int i = 0; i < count; i++) ends[2 * i] = W[e[i][0]], ends[2 * i + 1] = W[e[i][1]];
  rlBegin(RL_LINES);
  rlColor4ub(colour.r, colour.g, colour.b, colour.a);
  gfx_vertices(ends, nullptr, nullptr, 2 * count);
  for (int i = 0; i < count; i++) rlEnd();
}

}  // namespace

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

  bool tiled = uvTile > 0.0f;
  Vector3 pos[PART_BOX_VERTS];
  Vector2 uv[PART_BOX_VERTS];
  Color col[PART_BOX_VERTS];
  for (int f = 0, n = 0; f < 6; f++) {
    Color c = lit_color(r, g, b, a, turn(R, axes[f][0], axes[f][1], axes[f][2]));
    for (int t = 0; t < 6; t++, n++) {
      int k = quads[f][tri[t]];
      if (tiled) {
        const Vector3 &l = local[k];
        float s, u;
        if (f < 2) s = l.z, u = -l.y;
        else if (f < 4) s = l.x, u = -l.z;
        else s = l.x, u = -l.y;
        uv[n] = Vector2{s / uvTile, u / uvTile};
      }
      pos[n] = world[k];
      col[n] = c;
    }
  }
  rlCheckRenderBatchLimit(PART_BOX_VERTS);
  rl_begin(RL_TRIANGLES, boxTex);
  if (!tiled) rlTexCoord2f(0.5f, 0.5f);  // the texture's centre for every vertex
  gfx_vertices(pos, tiled ? uv : nullptr, col, PART_BOX_VERTS);
  rlEnd();

  if (!outline) return;
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  edges(world, kEdges, 12, outline_color(r, g, b, a));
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

  Vector3 pos[6];
  int n3 = 0;
  for (int k = 1; k + 1 < count; k++) {
    pos[n3++] = verts[0];
    pos[n3++] = verts[reversed ? k + 1 : k];
    pos[n3++] = verts[reversed ? k : k + 1];
  }
  rlCheckRenderBatchLimit(3 * count);
  rl_begin(RL_TRIANGLES, 0);
  put_color(shade(r, g, b, a, v3(n.x / len, n.y / len, n.z / len)));
  gfx_vertices(pos, nullptr, nullptr, n3);
  rlEnd();
}

namespace {

constexpr int kBallRings = 12, kBallSegments = 20, kCylinderSegments = 20;

// The unit sphere's points P(i pi / 12, j 2 pi / 20) and the unit circle's (cos, sin) at
// i 2 pi / 20, worked out once: thousands of balls a frame would otherwise spend their time in
// sin and cos.
struct RoundTables {
  Vector3 ball[kBallRings + 1][kBallSegments + 1];
  float circle[kCylinderSegments + 1][2];
  float middle[kCylinderSegments][2];  // at the middle angle of each segment
  RoundTables() {
    for (int i = 0; i <= kBallRings; i++)
      for (int j = 0; j <= kBallSegments; j++) {
        float th = i * kPi / kBallRings, ph = j * 2.0f * kPi / kBallSegments;
        ball[i][j] = v3(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
      }
    for (int i = 0; i <= kCylinderSegments; i++) {
      float al = i * 2.0f * kPi / kCylinderSegments;
      circle[i][0] = std::cos(al);
      circle[i][1] = std::sin(al);
      if (i == kCylinderSegments) break;
      float am = (i + 0.5f) * 2.0f * kPi / kCylinderSegments;
      middle[i][0] = std::cos(am);
      middle[i][1] = std::sin(am);
    }
  }
};

const RoundTables &round_tables() {
  static const RoundTables t;
  return t;
}

// shade's factors for each of a ball's quads (rings x segments, by the quad's middle direction),
// kept while the light they came from stays the same: every ball of a frame shares them.
const float (*ball_factors())[3] {
  struct Cache {
    bool have = false;
    float light[12];
    int flags[4];
    float k[kBallRings * kBallSegments][3];
  };
  static Cache cache;
  float light[12];
  for (int c = 0; c < 3; c++) {
    light[c] = g_wl.sunDir[c], light[3 + c] = g_wl.sunColor[c];
    light[6 + c] = g_wl.moonColor[c], light[9 + c] = g_wl.ambient[c];
  }
  const int flags[4] = {realNow, shadowPass, flat2d, fullbright};
  if (cache.have && std::memcmp(light, cache.light, sizeof light) == 0 && std::memcmp(flags, cache.flags, sizeof flags) == 0)
    return cache.k;
  const RoundTables &t = round_tables();
  for (int i = 0; i < kBallRings; i++)
    for (int j = 0; j < kBallSegments; j++) {
      Vector3 c0 = t.ball[i][j], c2 = t.ball[i + 1][j + 1];
      // The light of the quad's middle direction, deliberately not normalised.
      shade_factors(v3((c0.x + c2.x) / 2, (c0.y + c2.y) / 2, (c0.z + c2.z) / 2), cache.k[i * kBallSegments + j]);
    }
  std::memcpy(cache.light, light, sizeof light);
  std::memcpy(cache.flags, flags, sizeof flags);
  cache.have = true;
  return cache.k;
}

}  // namespace

void draw_ball(Vector3 centre, float radius, float r, float g, float b, float a) {
  const RoundTables &t = round_tables();
  const float(*k)[3] = ball_factors();
  Vector3 at[kBallRings + 1][kBallSegments + 1];
  for (int i = 0; i <= kBallRings; i++)
    for (int j = 0; j <= kBallSegments; j++) {
      Vector3 c = t.ball[i][j];
      at[i][j] = v3(centre.x + radius * c.x, centre.y + radius * c.y, centre.z + radius * c.z);
    }
  Vector3 pos[PART_BALL_VERTS];
  Color col[PART_BALL_VERTS];
  int n = 0;
  for (int i = 0; i < kBallRings; i++) {
    for (int j = 0; j < kBallSegments; j++) {
      Color c = unpack(shade_pack(r, g, b, a, k[i * kBallSegments + j]));
      const Vector3 quad[6] = {at[i][j], at[i][j + 1], at[i + 1][j + 1], at[i][j], at[i + 1][j + 1], at[i + 1][j]};
      for (const Vector3 &p : quad) pos[n] = p, col[n++] = c;
    }
  }
  rlCheckRenderBatchLimit(PART_BALL_VERTS);
  rl_begin(RL_TRIANGLES, 0);
  gfx_vertices(pos, nullptr, col, PART_BALL_VERTS);
  rlEnd();
}

void draw_cylinder(Vector3 centre, float radius, float height, const float R[9], float r, float g, float b, float a) {
  const RoundTables &t = round_tables();
  float h = 0.5f * height;
  uint32_t top = shade(r, g, b, a, turn(R, 0, 1, 0));
  uint32_t bottom = shade(r, g, b, a, turn(R, 0, -1, 0));
  Vector3 ct = to_world(R, centre, v3(0, h, 0)), cb = to_world(R, centre, v3(0, -h, 0));

  Color topC = unpack(top), bottomC = unpack(bottom);
  Vector3 pos[PART_CYLINDER_VERTS];
  Color col[PART_CYLINDER_VERTS];
  int n = 0;
  for (int i = 0; i < kCylinderSegments; i++) {
    float x0 = radius * t.circle[i][0], z0 = radius * t.circle[i][1];
    float x1 = radius * t.circle[i + 1][0], z1 = radius * t.circle[i + 1][1];
    Vector3 t0 = to_world(R, centre, v3(x0, h, z0)), t1 = to_world(R, centre, v3(x1, h, z1));
    Vector3 b0 = to_world(R, centre, v3(x0, -h, z0)), b1 = to_world(R, centre, v3(x1, -h, z1));
    Color side = lit_color(r, g, b, a, turn(R, t.middle[i][0], 0, t.middle[i][1]));
    const Vector3 seg[12] = {b0, t0, t1, b0, t1, b1, ct, t1, t0, cb, b0, b1};
    for (int v = 0; v < 12; v++) pos[n] = seg[v], col[n++] = v < 6 ? side : v < 9 ? topC : bottomC;
  }
  rlCheckRenderBatchLimit(PART_CYLINDER_VERTS);
  rl_begin(RL_TRIANGLES, 0);
  gfx_vertices(pos, nullptr, col, PART_CYLINDER_VERTS);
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
    static const int kEdges[9][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {3, 4}, {2, 5}, {0, 4}, {1, 5}};
    edges(W, kEdges, 9, oc);
  } else {
    face(1, 2, 5, -1);
    face(3, 2, 5, -1);
    face(0, 1, 5, -1);
    face(0, 3, 5, -1);
    static const int kEdges[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 5}, {1, 5}, {2, 5}, {3, 5}};
    edges(W, kEdges, 8, oc);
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
  char first = part->name[0];  // most parts are named after no limb: one look at the first letter
  if (first != 'H' && first != 'T' && first != 'L' && first != 'R') return 0;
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

//----------------------------------------------------------------------------------------------
// Parts

namespace {

enum { MAT_NEON = 288, MAT_DIAMOND_PLATE = 1056, MAT_FOIL = 1072, MAT_METAL = 1088, MAT_GLASS = 1568, MAT_FORCE_FIELD = 1584 };
enum { KIND_SPAWN = 1, KIND_WEDGE = 2, KIND_CORNER_WEDGE = 3, KIND_TRUSS = 4, KIND_MESH = 5, KIND_SEAT = 6,
       KIND_VEHICLE_SEAT = 7, KIND_SPRITE = 8 };
enum { SHAPE_BALL_PART = 1, SHAPE_CYLINDER_PART = 2 };

// Property ids, interned on first use and kept for the run.
struct PartProps {
  int material = -1, meshId, textureId, doubleSided, meshSize, image, flipX, flipY, pixelated;
  int colorMap, normalMap, roughnessMap, metalnessMap, color;
};

const PartProps &part_props() {
  static PartProps p;
  if (p.material < 0) {
    p.meshId = prop_intern("MeshId");
    p.textureId = prop_intern("TextureID");
    p.doubleSided = prop_intern("DoubleSided");
    p.meshSize = prop_intern("MeshSize");
    p.image = prop_intern("Image");
    p.flipX = prop_intern("FlipX");
    p.flipY = prop_intern("FlipY");
    p.pixelated = prop_intern("Pixelated");
    p.colorMap = prop_intern("ColorMap");
    p.normalMap = prop_intern("NormalMap");
    p.roughnessMap = prop_intern("RoughnessMap");
    p.metalnessMap = prop_intern("MetalnessMap");
    p.color = prop_intern("Color");
    p.material = prop_intern("Material");
  }
  return p;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A world from another player may carry numbers that are not finite; such a part has no place
// or extent to draw at.
bool part_drawable(const Instance *p) {
  return finite3(p->position) && finite3(p->size) && finite3(p->orientation) && finite3(p->color) &&
         std::isfinite(p->transparency);
}

// A property number as an int, saturated; not a number reads 0.
int to_int(double v) {
  if (!(v == v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return (int)v;
}

// Glass is drawn a little paler and bluer in every path.
void glass_tint(float c[3]) {
  const float add[3] = {0.12f, 0.15f, 0.18f};
  for (int i = 0; i < 3; i++) c[i] = 0.8f * c[i] + add[i];
}

// Everything one part's shapes share: where it is, its final colour, alpha and outline.
struct PartDraw {
  Instance *part;
  Vector3 pos, size;
  float R[9];
  float col[3];
  float alpha;
  int outline;
};

// The Baseplate grid: lines 4 studs apart on the top face, in 0.86 of the part's own colour.
// Lines are counted with an integer from the first one within the far plane of the centre, so a
// part of any size draws at most 1,251 lines each way and the loop always ends.
void draw_grid(const PartDraw &d) {
  const Instance *p = d.part;
  float y = p->position[1] + 0.5f * p->size[1] + 0.02f;
  double hx = 0.5 * p->size[0], hz = 0.5 * p->size[2];
  uint32_t c = shade(0.86f * p->color[0], 0.86f * p->color[1], 0.86f * p->color[2], 1.0f, v3(0, 1, 0));
  for (int axis = 0; axis < 2; axis++) {
    double h = axis == 0 ? hx : hz, other = axis == 0 ? hz : hx;
    // The first line at -h + 4 i that is at least -PART_FAR from the centre.
    double first = -h;
    if (h > PART_FAR) {
      double r = std::fmod(h - PART_FAR, 4.0);
      first = -PART_FAR + (r > 0 ? 4.0 - r : 0.0);
    }
    double last = h < PART_FAR ? h : PART_FAR;
    if (!(first <= last)) continue;
    int count = (int)std::floor((last - first) / 4.0) + 1;
    rlCheckRenderBatchLimit(2 * count);
    rl_begin(RL_LINES, 0);
    put_color(c);
    for (int i = 0; i < count; i++) {
      float at = (float)(first + 4.0 * i), lo = (float)-other, hi = (float)other;
      if (axis == 0) {
        rlVertex3f(p->position[0] + at, y, p->position[2] + lo);
        rlVertex3f(p->position[0] + at, y, p->position[2] + hi);
      } else {
        rlVertex3f(p->position[0] + lo, y, p->position[2] + at);
        rlVertex3f(p->position[0] + hi, y, p->position[2] + at);
      }
    }
    rlEnd();
  }
}

void draw_by_shape(const PartDraw &d) {
  const Instance *p = d.part;
  const float *c = d.col;
  if (p->shape == SHAPE_BALL_PART) {
    draw_ball(d.pos, 0.5f * std::fmin(d.size.x, std::fmin(d.size.y, d.size.z)), c[0], c[1], c[2], d.alpha);
  } else if (p->shape == SHAPE_CYLINDER_PART) {
    // R x Q, where Q takes the cylinder's local (x, y, z) to the part's (y, -x, z): the
    // cylinder's axis lies along the part's X axis.
    const float *R = d.R;
    const float Rq[9] = {-R[1], R[0], R[2], -R[4], R[3], R[5], -R[7], R[6], R[8]};
    draw_cylinder(d.pos, 0.5f * std::fmin(d.size.y, d.size.z), d.size.x, Rq, c[0], c[1], c[2], d.alpha);
  } else {
    draw_box(d.pos, d.size, d.R, c[0], c[1], c[2], d.alpha, d.outline);
    if (std::strcmp(p->name, "Baseplate") == 0 && p->orientation[0] == 0.0f && p->orientation[2] == 0.0f) draw_grid(d);
  }
}

// A truss: four rails along its longest axis and rectangular rings of rungs about 2 studs apart;
// only the rungs within the far plane of its centre are drawn.
void draw_truss(const PartDraw &d) {
  const float sz[3] = {d.size.x, d.size.y, d.size.z};
  int ax = 1;
  if (!(sz[1] >= sz[0] && sz[1] >= sz[2])) ax = sz[0] >= sz[2] ? 0 : 2;
  int ua = ax == 0 ? 1 : 0, ub = ax == 2 ? 1 : 2;  // the two cross axes, in order
  float L = sz[ax], A = sz[ua], B = sz[ub];
  float oa = 0.5f * (A - 0.25f), ob = 0.5f * (B - 0.25f);
  const float *c = d.col;

  // One bar: `offset` in the part's local frame, `extent` its size there.
  auto bar = [&](const float offset[3], const float extent[3], float k) {
    Vector3 centre = to_world(d.R, d.pos, v3(offset[0], offset[1], offset[2]));
    draw_box(centre, v3(extent[0], extent[1], extent[2]), d.R, c[0] * k, c[1] * k, c[2] * k, d.alpha, 0);
  };
  for (int s = 0; s < 4; s++) {
    float off[3] = {0, 0, 0}, ext[3];
    off[ua] = s & 1 ? oa : -oa;
    off[ub] = s & 2 ? ob : -ob;
    ext[ax] = L, ext[ua] = 0.25f, ext[ub] = 0.25f;
    bar(off, ext, 1.0f);
  }

  double half = 0.5 * (double)L;
  double n = std::fmax(1.0, std::trunc(half));
  double step = ((double)L - 0.25) / n, start = 0.125 - half;
  // Levels i = 0 .. n at start + i x step; keep those within PART_FAR of the centre.
  double lo = 0, hi = n;
  if (step > 0) {
    lo = std::fmax(0.0, std::ceil((-PART_FAR - start) / step));
    hi = std::fmin(n, std::floor((PART_FAR - start) / step));
  }
  if (!(lo <= hi)) return;
  int levels = (int)std::fmin(hi - lo + 1.0, 2.0 * PART_FAR + 2.0);
  for (int k = 0; k < levels; k++) {
    float at = (float)(start + (lo + k) * step);
    for (int s = 0; s < 4; s++) {
      float off[3] = {0, 0, 0}, ext[3];
      off[ax] = at;
      ext[ax] = 0.25f;
      if (s < 2) {  // along the first cross axis, at the second's edges
        off[ub] = s & 1 ? ob : -ob;
        ext[ua] = A, ext[ub] = 0.25f;
      } else {
        off[ua] = s & 1 ? oa : -oa;
        ext[ua] = 0.25f, ext[ub] = B;
      }
      bar(off, ext, 0.9f);
    }
  }
}

void draw_seat(const PartDraw &d) {
  const float *c = d.col;
  draw_box(d.pos, d.size, d.R, c[0], c[1], c[2], d.alpha, 1);
  Vector3 top = to_world(d.R, d.pos, v3(0, 0.5f * d.size.y + 0.05f, 0));
  draw_box(top, v3(0.8f * d.size.x, 0.1f, 0.8f * d.size.z), d.R, c[0] * 0.75f, c[1] * 0.75f, c[2] * 0.75f, d.alpha, 0);
}

// The texture a content property names, or null when it is empty or does not load.
Texture2D *texture_of(const Instance *inst, int id) {
  const char *name = P_str(inst, id);
  if (!*name) return nullptr;
  Texture2D *t = asset_texture(name);
  return t && t->id ? t : nullptr;
}

Color color_bytes(float r, float g, float b, float a) {
  return Color{sat_byte(r * 255.0f), sat_byte(g * 255.0f), sat_byte(b * 255.0f), sat_byte(a * 255.0f)};
}

// Maps in every material the graphics layer makes (as raylib, LoadMaterialDefault allocates 12).
constexpr int kMaterialMaps = 12;

// A MeshPart: its model stretched so that the model's bounds fill the part's Size.
void draw_mesh(const PartDraw &d) {
  const PartProps &ids = part_props();
  Instance *p = d.part;
  const float *c = d.col;
  const char *meshId = P_str(p, ids.meshId);
  Model *model = *meshId ? asset_model(meshId) : nullptr;
  if (!model) {
    draw_box(d.pos, d.size, d.R, c[0], c[1], c[2], d.alpha, 1);
    return;
  }
  // A skinned model is posed for this frame right before it draws.
  if (skin_is_skinned(model)) skin_apply(p, meshId, model);

  BoundingBox bounds = asset_model_bounds(meshId);
  const float mn[3] = {bounds.min.x, bounds.min.y, bounds.min.z}, mx[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
  const float size[3] = {d.size.x, d.size.y, d.size.z};
  PropSlot *meshSize = prop_edit(p, ids.meshSize);
  float s[3], mid[3];
  for (int i = 0; i < 3; i++) {
    float extent = mx[i] - mn[i];
    if (meshSize) meshSize->v[i] = extent;
    s[i] = extent > 0.000001f ? size[i] / extent : 1.0f;
    mid[i] = s[i] * 0.5f * (mn[i] + mx[i]);
  }
  const float *R = d.R;
  float shift[3];
  mul(shift, R, mid);
  Matrix m = {R[0] * s[0], R[1] * s[1], R[2] * s[2], d.pos.x - shift[0],
              R[3] * s[0], R[4] * s[1], R[5] * s[2], d.pos.y - shift[1],
              R[6] * s[0], R[7] * s[1], R[8] * s[2], d.pos.z - shift[2],
              0,           0,           0,           1};

  Texture2D *tex = texture_of(p, ids.textureId);
  Color tint = tex ? Color{255, 255, 255, 255} : color_bytes(c[0], c[1], c[2], 1);
  Instance *look = inst_find_class(p, "SurfaceAppearance");
  if (look) {
    if (Texture2D *t = texture_of(look, ids.colorMap)) tex = t;
    if (const PropSlot *col = prop_get(look, ids.color))
      tint = color_bytes((float)col->v[0], (float)col->v[1], (float)col->v[2], 1);
  }
  unsigned char alpha = sat_byte(d.alpha * 255.0f);

  // Physically based maps of the SurfaceAppearance, in the realistic physically based path only.
  Texture2D *maps[3] = {nullptr, nullptr, nullptr};  // normal, roughness, metalness
  bool pbr = litOn && realNow && g_wl.ultra && look;
  if (pbr) {
    maps[0] = texture_of(look, ids.normalMap);
    maps[1] = texture_of(look, ids.roughnessMap);
    maps[2] = texture_of(look, ids.metalnessMap);
  }
  Shader lit = litOn ? render_lit_shader() : Shader{0, nullptr};

  rlDrawRenderBatchActive();
  int doubleSided = P_bool(p, ids.doubleSided);
  if (doubleSided) rlDisableBackfaceCulling();
  for (int i = 0; i < model->meshCount; i++) {
    int mi = model->meshMaterial ? model->meshMaterial[i] : 0;
    if (mi < 0 || mi >= model->materialCount || !model->materials[mi].maps) continue;
    // The model's own material stays as loaded: the draw uses a copy of its maps.
    Material mat = model->materials[mi];
    MaterialMap own[kMaterialMaps];
    std::memcpy(own, mat.maps, sizeof own);
    mat.maps = own;
    MaterialMap &albedo = own[MATERIAL_MAP_ALBEDO];
    Color w = albedo.color;
    bool plain = (albedo.texture.id == 0 || albedo.texture.id == rlGetTextureIdDefault()) && w.r == 255 &&
                 w.g == 255 && w.b == 255;
    if (plain || tex) {
      if (tex) albedo.texture = *tex;
      albedo.color = Color{tint.r, tint.g, tint.b, alpha};
    } else {
      albedo.color.a = (unsigned char)(albedo.color.a * alpha / 255);
    }
    if (lit.id) {
      mat.shader = lit;
      if (maps[0]) own[MATERIAL_MAP_NORMAL].texture = *maps[0];
      if (maps[1]) own[MATERIAL_MAP_ROUGHNESS].texture = *maps[1];
      if (maps[2]) own[MATERIAL_MAP_METALNESS].texture = *maps[2];
      render_mesh_begin(model->meshes[i].normals != nullptr, maps[0] != nullptr, maps[1] != nullptr, maps[2] != nullptr);
      if (pbr) render_pbr(maps[1] ? 1.0f : 0.55f, maps[2] ? 1.0f : 0.0f, 0.0f);
    }
    DrawMesh(model->meshes[i], mat, m);
    render_mesh_done();
  }
  rlEnableBackfaceCulling();
}

// A Sprite: the image on a double-sided quad at the part's front (+Z) face, unlit; the back
// shows the mirror of the front so that the image reads the right way round from behind.
void draw_sprite(const PartDraw &d, Texture2D *tex) {
  const PartProps &ids = part_props();
  const Instance *p = d.part;
  SetTextureFilter(*tex, P_bool(p, ids.pixelated) ? TEXTURE_FILTER_POINT : TEXTURE_FILTER_BILINEAR);
  rlDrawRenderBatchActive();
  rlDisableBackfaceCulling();
  float hx = 0.5f * d.size.x, hy = 0.5f * d.size.y, z = 0.5f * d.size.z + 0.002f;
  float s0 = P_bool(p, ids.flipX) ? 1.0f : 0.0f, s1 = 1.0f - s0;
  float t0 = P_bool(p, ids.flipY) ? 1.0f : 0.0f, t1 = 1.0f - t0;
  const Vector3 corner[4] = {v3(-hx, hy, z), v3(-hx, -hy, z), v3(hx, -hy, z), v3(hx, hy, z)};
  const float st[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
  Color c = color_bytes(d.col[0], d.col[1], d.col[2], d.alpha);

  rlCheckRenderBatchLimit(8);
  rl_begin(RL_QUADS, tex->id);
  rlColor4ub(c.r, c.g, c.b, c.a);
  for (int k = 0; k < 4; k++) {
    rlTexCoord2f(st[k][0], st[k][1]);
    put(to_world(d.R, d.pos, corner[k]));
  }
  for (int k = 3; k >= 0; k--) {
    rlTexCoord2f(1.0f - st[k][0], st[k][1]);
    put(to_world(d.R, d.pos, v3(corner[k].x, corner[k].y, -z)));
  }
  rlEnd();
  rl_begin(RL_TRIANGLES, 0);
  rlEnd();
  rlDrawRenderBatchActive();
  rlEnableBackfaceCulling();
}

}  // namespace

void draw_part(Instance *part) {
  if (!part || !part_drawable(part)) return;
  const PartProps &ids = part_props();
  PartDraw d;
  d.part = part;
  d.pos = v3(part->position[0], part->position[1], part->position[2]);
  d.size = v3(part->size[0], part->size[1], part->size[2]);
  for (int c = 0; c < 3; c++) d.col[c] = part->color[c];
  part_body_color(part, d.col);
  Mat3 M;
  geom_rot_matrix(part->orientation, &M);
  std::memcpy(d.R, M.m, sizeof d.R);
  d.alpha = 1.0f - part->transparency;
  int material = to_int(P_num(part, ids.material));
  bool shaderLit = realNow && litOn;

  // A force field glows and pulses, casts no shadow, and ignores its shape and material.
  if (material == MAT_FORCE_FIELD) {
    if (shadowPass) return;
    float pulse = 0.45f + 0.2f * std::sin(3.0f * (float)GetTime());
    fullbright = 1;
    if (shaderLit) render_emissive(1);
    draw_box(d.pos, d.size, d.R, d.col[0], d.col[1], d.col[2], d.alpha * pulse, 0);
    if (shaderLit) render_emissive(0);
    fullbright = 0;
    return;
  }

  Texture2D *tex = nullptr;
  float tile = 8;
  float *c = d.col;
  if (material == MAT_NEON) {
    fullbright = 1;
    if (shaderLit) render_emissive(1);
  } else {
    int recipe = material_look(material, &tile);
    if (recipe) {
      tex = material_texture(recipe);
      if (tex && tex->id == 0) tex = nullptr;
    }
    float rho = part->reflectance;
    if (realNow && g_wl.ultra && !shadowPass) {
      float rough, metal, bump;
      material_pbr(material, &rough, &metal, &bump);
      if (material == MAT_GLASS) glass_tint(c);
      if (rho > 0) rough *= 1.0f - 0.85f * std::fmin(rho, 1.0f);
      render_pbr(rough, metal, tex ? bump : 0.0f);
    } else {
      if (material == MAT_GLASS) glass_tint(c);
      if (material == MAT_DIAMOND_PLATE || material == MAT_FOIL || material == MAT_METAL)
        for (int i = 0; i < 3; i++) c[i] = 0.85f * c[i] + (i == 2 ? 0.12f : 0.1f);
      if (rho > 0) {
        // A pale blue sheen.
        float u = 0.55f * rho;
        const float sheen[3] = {0.8f, 0.88f, 1.0f};
        for (int i = 0; i < 3; i++) c[i] = c[i] * (1.0f - u) + sheen[i] * u;
      }
    }
  }
  if (tex) {
    boxTex = tex->id;
    uvTile = tile;
  }
  d.outline = !fullbright;

  // A character's head draws as the character renderer's rounded head with its face.
  if (character_head(part)) draw_head_part(part, d.R, c[0], c[1], c[2]);
  else switch (part->shape_kind) {
  case KIND_WEDGE:
  case KIND_CORNER_WEDGE:
    draw_wedge(part, d.R, c[0], c[1], c[2], d.alpha, part->shape_kind == KIND_CORNER_WEDGE);
    break;
  case KIND_TRUSS:
    draw_truss(d);
    break;
  case KIND_MESH:
    draw_mesh(d);
    break;
  case KIND_SEAT:
  case KIND_VEHICLE_SEAT:
    draw_seat(d);
    break;
  case KIND_SPRITE: {
    Texture2D *image = shadowPass ? nullptr : texture_of(part, ids.image);
    if (image) draw_sprite(d, image);
    else draw_by_shape(d);
    break;
  }
  default:
    draw_by_shape(d);
    break;
  }

  if (tex) {
    boxTex = 0;
    uvTile = 0;
  }
  if (fullbright) {
    if (shaderLit) render_emissive(0);
    fullbright = 0;
  }
}
