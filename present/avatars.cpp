// avatars.cpp - The character renderer: generated avatars, their heads, clothing, poses, held
// tools and force fields.
#include "avatars.h"

#include "api_humanoid.h"
#include "assets.h"
#include "clothing.h"
#include "geom.h"
#include "instance.h"
#include "parts.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "sim.h"
#include "state.h"

#include <cmath>
#include <cstring>

float g_char_alpha = 1.0f;
float g_air = 0.0f;
float bodyA = 1.0f;

namespace {

// The body being drawn; set for the length of one body. A nested draw must not interleave.
const BodyView *body = nullptr;

constexpr float kPi = 3.14159265358979f;

// ---- Body layout ----

enum { LIMB_RIGHT_ARM, LIMB_LEFT_ARM, LIMB_RIGHT_LEG, LIMB_LEFT_LEG, LIMBS };

// Names the script poses are stored under, in limb order.
const char *const kLimbNames[LIMBS] = {"Right Arm", "Left Arm", "Right Leg", "Left Leg"};
// Shoulder and hip joints in the body frame.
const float kJoints[LIMBS][3] = {{-1.5f, 1, 0}, {1.5f, 1, 0}, {-0.5f, -1, 0}, {0.5f, -1, 0}};

// The BodyColors properties in the order head, torso, right arm, left arm, right leg, left leg,
// with their defaults in bytes.
enum { COL_HEAD, COL_TORSO, COL_RIGHT_ARM, COL_LEFT_ARM, COL_RIGHT_LEG, COL_LEFT_LEG, COLS };
const char *const kColorProps[COLS] = {"HeadColor3",     "TorsoColor3",    "RightArmColor3",
                                       "LeftArmColor3",  "RightLegColor3", "LeftLegColor3"};
const unsigned char kColorDefaults[COLS][3] = {{242, 242, 242}, {27, 27, 30},    {242, 242, 242},
                                               {242, 242, 242}, {242, 242, 242}, {242, 242, 242}};
const int kLimbColor[LIMBS] = {COL_RIGHT_ARM, COL_LEFT_ARM, COL_RIGHT_LEG, COL_LEFT_LEG};

const float kTorsoSize[3] = {2, 2, 1};
const float kLimbSize[3] = {1, 2, 1};
const float kHeadPoint[3] = {0, 1.62f, 0};

// ---- Small frame helpers ----

// Rotation by angle radians about one of the three axes.
Mat3 axis_rotation(int axis, float angle) {
  float k[3] = {0, 0, 0};
  k[axis] = 1;
  Mat3 m;
  geom_rot_axis(k, angle, &m);
  return m;
}

Vector3 vec(const float v[3]) { return Vector3{v[0], v[1], v[2]}; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The cached texture of a content property of the model's first child of class cls; null when
// the child is missing, the name is empty or it does not load.
Texture2D *child_texture(const Instance *model, const char *cls, int id) {
  const char *name = P_str(inst_find_class(model, cls), id);
  return name[0] ? asset_texture(name) : nullptr;
}

// ---- Head ----

// The head's profile from the bottom centre upward: radius, height and the outward normal's
// radial and vertical parts.
struct ProfilePoint {
  float r, y, nr, ny;
};
enum { HEAD_PROFILE = 14, HEAD_SECTORS = 40, HEAD_VERTICES = (HEAD_PROFILE - 1) * HEAD_SECTORS * 6 };
static_assert(HEAD_VERTICES == 3120, "13 bands of 40 sectors, two triangles each");

struct HeadProfile {
  ProfilePoint p[HEAD_PROFILE];
};

// Built once: the flat bottom, a rounded lower rim, the straight side, a rounded upper rim and
// the flat top, so the head reads as a soft block from any side.
const HeadProfile &head_profile() {
  static const HeadProfile prof = [] {
    HeadProfile h{};
    int n = 0;
    h.p[n++] = {0, -0.575f, 0, -1};
    h.p[n++] = {0.38f, -0.575f, 0, -1};
    for (int i = 1; i <= 5; i++) {  // lower rim about (0.38, -0.335), from straight down to out
      float a = -kPi / 2 + kPi / 2 * (float)i / 5;
      h.p[n++] = {0.38f + 0.24f * std::cos(a), -0.335f + 0.24f * std::sin(a), std::cos(a), std::sin(a)};
    }
    h.p[n++] = {0.62f, 0.335f, 1, 0};
    for (int i = 1; i <= 5; i++) {  // upper rim about (0.38, 0.335), from out to straight up
      float a = kPi / 2 * (float)i / 5;
      h.p[n++] = {0.38f + 0.24f * std::cos(a), 0.335f + 0.24f * std::sin(a), std::cos(a), std::sin(a)};
    }
    h.p[n++] = {0, 0.575f, 0, 1};
    return h;
  }();
  return prof;
}

// ---- Clothing on a box ----

// Per face, in the face order +X, -X, +Y, -Y, +Z, -Z: its normal, across and down directions.
const float kFaceAxes[CLOTHES_FACES][3][3] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

// |d| . size: the box's extent along an axis direction.
float extent(const float d[3], const float size[3]) {
  return std::fabs(d[0]) * size[0] + std::fabs(d[1]) * size[1] + std::fabs(d[2]) * size[2];
}

// The clothing of texture on the box, just outside its faces, with the six template rectangles;
// a graphic covers only the front, at 0.8 of its extents, with the whole image.
void clothes_on_box(const float centre[3], const float size[3], const float R[9], const Texture2D *texture,
                    const ClothesRect rects[CLOTHES_FACES], int graphic) {
  rlCheckRenderBatchLimit(24);
  rl_begin(RL_QUADS, texture->id);
  for (int f = graphic ? CLOTHES_PZ : 0; f < (graphic ? CLOTHES_PZ + 1 : CLOTHES_FACES); f++) {
    const float *n = kFaceAxes[f][0], *u = kFaceAxes[f][1], *v = kFaceAxes[f][2];
    float k = graphic ? 0.8f : 1.0f;
    float eu = extent(u, size) * k, ev = extent(v, size) * k, off = extent(n, size) / 2 + 0.012f;
    float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    if (!graphic) {
      const ClothesRect &q = rects[f];
      s0 = q.x / (float)CLOTHES_W, s1 = (q.x + q.w) / (float)CLOTHES_W;
      t0 = q.y / (float)CLOTHES_H, t1 = (q.y + q.h) / (float)CLOTHES_H;
    }
    float wn[3];
    mul(wn, R, n);
    uint32_t c = shade(1, 1, 1, 1, vec(wn));
    rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24);
    static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto &cc : kCorners) {
      float local[3], world[3];
      for (int i = 0; i < 3; i++) local[i] = n[i] * off + u[i] * cc[0] * eu / 2 + v[i] * cc[1] * ev / 2;
      mul(world, R, local);
      rlTexCoord2f(cc[0] < 0 ? s0 : s1, cc[1] < 0 ? t0 : t1);
      rlVertex3f(centre[0] + world[0], centre[1] + world[1], centre[2] + world[2]);
    }
  }
  rlEnd();
  rlSetTexture(rlGetTextureIdDefault());
}

// ---- Held tool ----

// Puts the Handle of the model's first Tool at the hand of an arm with rotation R and centre,
// offset by the tool's Grip. Nothing without a Tool with a Handle part.
void place_tool(const Instance *model, const Mat3 &R, const float centre[3]) {
  Instance *tool = inst_find_isa(model, "Tool");
  Instance *handle = inst_find_child(tool, "Handle");
  if (!handle || !handle->is_part) return;
  Mat3 H;
  Mat3 down = axis_rotation(0, -kPi / 2);
  mat3_mul(&R, &down, &H);
  const float armEnd[3] = {0, -1, 0};
  float hand[3];
  geom_to_world(hand, &R, centre, armEnd);
  // The grip is where the hand holds the handle, in the handle's frame: the handle's frame is the
  // hand's frame times the grip's inverse.
  static const int grip_id = prop_intern("Grip");
  const PropSlot *grip = prop_get(tool, grip_id);
  float p[3] = {0, 0, 0};
  Mat3 G;
  mat3_identity(&G);
  if (grip && grip->array && grip->count >= 12) {
    for (int i = 0; i < 3; i++) p[i] = grip->array[i];
    for (int i = 0; i < 9; i++) G.m[i] = grip->array[3 + i];
  }
  Mat3 Gt, rot;
  mat3_transpose(&G, &Gt);
  mat3_mul(&H, &Gt, &rot);
  float gp[3], hp[3], pos[3];
  geom_dir_world(gp, &Gt, p);
  geom_dir_world(hp, &H, gp);
  for (int i = 0; i < 3; i++) pos[i] = hand[i] - hp[i];
  sim_hold_tool(tool, pos, &rot);
}

// ---- Force field ----

// 1 when the model's first ForceField has Visible true.
int visible_force_field(const Instance *model) {
  static const int visible_id = prop_intern("Visible");
  const Instance *ff = inst_find_class(model, "ForceField");
  return ff && P_bool(ff, visible_id);
}

// The pale blue bubble around a character standing at P: unlit, without depth writes, so what
// lies inside stays visible and nothing behind it is hidden.
void draw_force_field(const float P[3]) {
  fullbright = 1;
  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  draw_ball(Vector3{P[0], P[1] - 0.4f, P[2]}, 3.4f, 0.45f, 0.7f, 1.0f, 0.16f + 0.06f * std::sin(4 * (float)g_engine.time));
  rlDrawRenderBatchActive();
  rlEnableDepthMask();
  fullbright = 0;
}

// ---- Body ----

// Swing (about the limb's X) and side (about its Z) angles of the four limbs.
struct LimbAngles {
  float swing[LIMBS], side[LIMBS];
};

// The pose of the body: walk cycle and idle sway blended towards the airborne pose, then seated,
// climbing, holding a tool and the scripts' own poses, each later one over the earlier.
LimbAngles body_pose(const BodyView &b, int holding) {
  LimbAngles a{};
  float t = (float)g_engine.time;
  float h = 0.9f * std::sin(b.walkPhase) * b.walkBlend;
  float s = 0.06f * std::sin(2 * t) * (1 - b.walkBlend);
  a.swing[LIMB_RIGHT_ARM] = lerp(-h - s, -2.9f, b.air);
  a.swing[LIMB_LEFT_ARM] = lerp(h - s, -2.9f, b.air);
  a.swing[LIMB_RIGHT_LEG] = lerp(h, -0.35f, b.air);
  a.swing[LIMB_LEFT_LEG] = lerp(-h, 0.25f, b.air);
  if (b.seated) {
    a.swing[LIMB_RIGHT_LEG] = a.swing[LIMB_LEFT_LEG] = -1.57f;
    a.swing[LIMB_RIGHT_ARM] = a.swing[LIMB_LEFT_ARM] = -0.3f;
  }
  if (b.climbing) {
    float c = std::fabs(b.verticalSpeed) > 0.5f ? 0.5f * std::sin(8 * t) : 0.0f;
    a.swing[LIMB_RIGHT_ARM] = c - 2.6f;
    a.swing[LIMB_LEFT_ARM] = -2.6f - c;
    a.swing[LIMB_RIGHT_LEG] = -0.6f - c;
    a.swing[LIMB_LEFT_LEG] = c - 0.6f;
  }
  if (holding) a.swing[LIMB_RIGHT_ARM] = -1.57f;
  for (int i = 0; i < LIMBS; i++) {
    float pose[4];
    if (!engine_pose(b.model, kLimbNames[i], pose) || !(pose[3] > 0)) continue;
    a.swing[i] = lerp(a.swing[i], -pose[0] * kPi / 180, pose[3]);
    a.side[i] = lerp(a.side[i], -pose[2] * kPi / 180, pose[3]);
  }
  return a;
}

// The body view's colours, from its model's BodyColors where it has them.
void body_colors(const Instance *model, float out[COLS][3]) {
  static int ids[COLS] = {-1, -1, -1, -1, -1, -1};
  if (ids[0] < 0)
    for (int i = 0; i < COLS; i++) ids[i] = prop_intern(kColorProps[i]);
  const Instance *bc = inst_find_class(model, "BodyColors");
  for (int i = 0; i < COLS; i++) {
    const PropSlot *slot = prop_get(bc, ids[i]);
    for (int c = 0; c < 3; c++) out[i][c] = slot ? (float)slot->v[c] : kColorDefaults[i][c] / 255.0f;
  }
}

// The child of parent named "face" when it is a Decal, else null.
const Instance *face_decal(const Instance *parent) {
  const Instance *face = inst_find_child(parent, "face");
  return face && face->class_name && !strcmp(face->class_name, "Decal") ? face : nullptr;
}

// The texture a face decal names, or null when there is none or it does not load.
Texture2D *decal_texture(const Instance *decal) {
  static const int texture_id = prop_intern("Texture");
  const char *name = P_str(decal, texture_id);
  return name[0] ? asset_texture(name) : nullptr;
}

// The face texture of a model: its face decal's when that loads, else the default face.
const Texture2D *model_face(const Instance *model) {
  const Texture2D *t = decal_texture(face_decal(model));
  return t ? t : render_face_texture();
}

// Draws the body of the current body view at opacity bodyA; clothing only when it is opaque.
void draw_body(int skip_head) {
  const BodyView &b = *body;
  static const int shirt_id = prop_intern("ShirtTemplate"), pants_id = prop_intern("PantsTemplate"),
                   graphic_id = prop_intern("Graphic");
  float col[COLS][3];
  body_colors(b.model, col);
  Texture2D *shirt = child_texture(b.model, "Shirt", shirt_id);
  Texture2D *pants = child_texture(b.model, "Pants", pants_id);
  Texture2D *graphic = child_texture(b.model, "ShirtGraphic", graphic_id);
  int holding = inst_find_isa(b.model, "Tool") != nullptr;
  LimbAngles pose = body_pose(b, holding);

  Mat3 Y = axis_rotation(1, b.yaw);
  int opaque = bodyA > 0.99f;
  draw_box(vec(b.position), vec(kTorsoSize), Y.m, col[COL_TORSO][0], col[COL_TORSO][1], col[COL_TORSO][2], bodyA, opaque);
  if (opaque && shirt) clothes_on_box(b.position, kTorsoSize, Y.m, shirt, T_TORSO, 0);
  if (opaque && graphic) clothes_on_box(b.position, kTorsoSize, Y.m, graphic, T_TORSO, 1);

  Mat3 armR{};
  float armCentre[3] = {0, 0, 0};
  for (int i = 0; i < LIMBS; i++) {
    // The left limbs turn the other way about Z, so one side angle raises both arms outward.
    float side = (i == LIMB_LEFT_ARM || i == LIMB_LEFT_LEG) ? -pose.side[i] : pose.side[i];
    Mat3 X = axis_rotation(0, pose.swing[i]), Z = axis_rotation(2, side), R;
    mat3_mul(&Y, &X, &R);
    mat3_mul(&R, &Z, &R);
    float joint[3], down[3], centre[3];
    const float up[3] = {0, 1, 0};
    geom_to_world(joint, &Y, b.position, kJoints[i]);
    geom_dir_world(down, &R, up);
    for (int c = 0; c < 3; c++) centre[c] = joint[c] - down[c];
    const float *lc = col[kLimbColor[i]];
    draw_box(vec(centre), vec(kLimbSize), R.m, lc[0], lc[1], lc[2], bodyA, opaque);
    Texture2D *cloth = i <= LIMB_LEFT_ARM ? shirt : pants;
    if (opaque && cloth) clothes_on_box(centre, kLimbSize, R.m, cloth, (i % 2) ? T_LEFT : T_RIGHT, 0);
    if (i == LIMB_RIGHT_ARM) armR = R, std::memcpy(armCentre, centre, sizeof armCentre);
  }
  place_tool(b.model, armR, armCentre);

  if (!skip_head) {
    float head[3];
    geom_to_world(head, &Y, b.position, kHeadPoint);
    draw_head(head, Y.m, col[COL_HEAD][0], col[COL_HEAD][1], col[COL_HEAD][2], model_face(b.model));
  }
}

// Draws one body view at opacity bodyA; the view pointer lives only for this call.
void draw_view(const BodyView &view, int skip_head) {
  body = &view;
  draw_body(skip_head);
  body = nullptr;
}

// The local character when its model is built of real parts: the part renderer draws them, so
// only its tool is put in the right hand, from the arm part or, without one, from where a
// generated right arm would hang.
void place_local_tool() {
  const CharacterState &c = g_engine.character;
  Instance *arm = inst_find_child(c.model, "Right Arm");
  Mat3 R;
  float centre[3];
  if (arm && arm->is_part) {
    geom_rot_matrix(arm->orientation, &R);
    std::memcpy(centre, arm->position, sizeof centre);
  } else {
    const float o[3] = {0, c.yaw * GEOM_RAD2DEG + 180, 0}, shoulder[3] = {1.5f, 0, 0};
    geom_rot_matrix(o, &R);
    geom_to_world(centre, &R, engine_char_pos(), shoulder);
  }
  place_tool(c.model, R, centre);
}

// The local character's body, at g_char_alpha (or invisible): a translucent body writes no
// depth, so what lies behind it still shows through.
void draw_local(int hide_local) {
  const CharacterState &c = g_engine.character;
  static const int sit_id = prop_intern("Sit");
  BodyView v{};
  std::memcpy(v.position, engine_char_pos(), sizeof v.position);
  v.yaw = c.yaw;
  v.walkPhase = c.walk_phase;
  v.walkBlend = c.walk_blend;
  v.air = g_air;
  v.verticalSpeed = c.vel[1];
  v.climbing = c.climbing;
  v.seated = c.seat ? 1 : P_bool(c.humanoid, sit_id);
  v.alive = 1;
  v.model = c.model;
  bodyA = hide_local ? 0.0f : g_char_alpha;
  int translucent = bodyA < 0.99f;
  if (translucent) {
    rlDrawRenderBatchActive();
    rlDisableDepthMask();
  }
  draw_view(v, hide_local);
  if (translucent) {
    rlDrawRenderBatchActive();
    rlEnableDepthMask();
  }
  bodyA = 1;
}

}  // namespace

void draw_character(int hide_local) {
  const CharacterState &c = g_engine.character;
  int local = c.alive && c.model;
  if (local) {
    if (sim_char_part_body())
      place_local_tool();
    else
      draw_local(hide_local);
  }
  const NpcView *views = nullptr;
  int n = sim_npcs(&views);
  for (int i = 0; i < n; i++) {
    const NpcView &e = views[i];
    if (!e.needs_body || !e.alive) continue;
    BodyView v{};
    std::memcpy(v.position, e.position, sizeof v.position);
    v.yaw = e.yaw;
    v.walkPhase = e.walk_phase;
    v.walkBlend = e.walk_blend;
    v.air = e.air_blend;
    v.alive = 1;
    v.model = e.model;
    draw_view(v, 0);
  }
  if (local && visible_force_field(c.model)) draw_force_field(engine_char_pos());
  for (int i = 0; i < n; i++)
    if (views[i].alive && visible_force_field(views[i].model)) draw_force_field(views[i].position);
}

void draw_character_preview(Instance *model, const float position[3], float yaw) {
  if (!model) return;
  BodyView v{};
  std::memcpy(v.position, position, sizeof v.position);
  v.yaw = yaw;
  v.alive = 1;
  v.model = model;
  bodyA = 1;
  draw_view(v, 0);
}

void draw_head(const float centre[3], const float rotation[9], float r, float g, float b, const Texture2D *face) {
  if (bodyA <= 0.01f) return;
  const HeadProfile &prof = head_profile();
  // The vertex at profile point j and sector k, with its shaded colour.
  auto vertex = [&](int j, int k) {
    const ProfilePoint &p = prof.p[j];
    float th = 2 * kPi * (float)k / (float)HEAD_SECTORS, sn = std::sin(th), cs = std::cos(th);
    float local[3] = {p.r * sn, p.y, p.r * cs}, normal[3] = {p.nr * sn, p.ny, p.nr * cs}, w[3], n[3];
    mul(w, rotation, local);
    mul(n, rotation, normal);
    uint32_t c = shade(r, g, b, bodyA, vec(n));
    rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24);
    rlVertex3f(centre[0] + w[0], centre[1] + w[1], centre[2] + w[2]);
  };
  rlCheckRenderBatchLimit(HEAD_VERTICES);
  rl_begin(RL_TRIANGLES, 0);
  for (int k = 0; k < HEAD_SECTORS; k++)
    for (int j = 0; j + 1 < HEAD_PROFILE; j++) {
      vertex(j, k), vertex(j, k + 1), vertex(j + 1, k + 1);
      vertex(j, k), vertex(j + 1, k + 1), vertex(j + 1, k);
    }
  rlEnd();
  if (!face) return;

  // The face: a strip of 12 quads on a cylinder just outside the side, over the front.
  const float front[3] = {0, 0, 1};
  float fn[3];
  mul(fn, rotation, front);
  uint32_t c = shade(1, 1, 1, bodyA, vec(fn));
  rlCheckRenderBatchLimit(48);
  rl_begin(RL_QUADS, face->id);
  rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24);
  auto corner = [&](int i, float y, float t) {
    float a = ((float)i / 12 - 0.5f) * 1.15f;
    float local[3] = {0.624f * std::sin(a), y, 0.624f * std::cos(a)}, w[3];
    mul(w, rotation, local);
    rlTexCoord2f(1 - (float)i / 12, t);
    rlVertex3f(centre[0] + w[0], centre[1] + w[1], centre[2] + w[2]);
  };
  for (int i = 0; i < 12; i++) {
    corner(i, 0.42f, 0);
    corner(i, -0.46f, 1);
    corner(i + 1, -0.46f, 1);
    corner(i + 1, 0.42f, 0);
  }
  rlEnd();
  rlSetTexture(rlGetTextureIdDefault());
}

void draw_head_part(const Instance *part, const float R[9], float r, float g, float b) {
  static const int transparency_id = prop_intern("Transparency");
  const Instance *decal = face_decal(part);
  const Texture2D *face = decal && P_num(decal, transparency_id) < 1 ? decal_texture(decal) : nullptr;
  // Part-built characters face their part's -Z: the head is turned half a turn about its Y axis,
  // the first and third columns negated.
  const float turned[9] = {-R[0], R[1], -R[2], -R[3], R[4], -R[5], -R[6], R[7], -R[8]};
  float was = bodyA;
  bodyA = 1 - part->transparency;
  draw_head(part->position, turned, r, g, b, face);
  bodyA = was;
}

int character_head(const Instance *part) {
  if (!part || !part->is_part || part->shape_kind != 0 || part->shape != 0 || strcmp(part->name, "Head") != 0)
    return 0;
  return part->parent && inst_find_class(part->parent, "Humanoid") && !inst_find_class(part, "SpecialMesh");
}

int render_is_character_face(const Instance *decal) {
  return decal && decal->class_name && !strcmp(decal->class_name, "Decal") && !strcmp(decal->name, "face") &&
         character_head(decal->parent);
}

void render_clothes_preview(const Texture2D *texture, int kind, float x, float y, float z, float sx, float sy,
                            float sz) {
  if (!texture) return;
  const float centre[3] = {x, y, z}, size[3] = {sx, sy, sz};
  Mat3 I;
  mat3_identity(&I);
  int was = fullbright;
  fullbright = 1;
  clothes_on_box(centre, size, I.m, texture, kind == 0 ? T_TORSO : kind == 1 ? T_RIGHT : T_LEFT, 0);
  fullbright = was;
}
