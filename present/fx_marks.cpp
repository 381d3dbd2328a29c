// fx_marks.cpp - Decals and textures on part faces, Highlight boxes, constraint shapes and
// attachment markers, drawn in rlgl immediate mode from this frame's effect lists.
#include "fx_marks.h"

#include "assets.h"
#include "avatars.h"
#include "frontend.h"
#include "fx_effects.h"
#include "render.h"
#include "raymath.h"
#include "rlgl.h"

#include "geom.h"
#include "instance.h"
#include "props.h"
#include "state.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// The six faces of a unit box as corner indices, counter-clockwise seen from outside; a corner
// index's bit 0 selects +x, bit 1 +y, bit 2 +z.
constexpr int faces[6][4] = {{1, 5, 7, 3}, {4, 0, 2, 6}, {2, 3, 7, 6}, {4, 5, 1, 0}, {5, 4, 6, 7}, {0, 1, 3, 2}};
// The twelve edges of that box as corner pairs.
constexpr int e[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// A constraint without a Color value is drawn in this blue.
constexpr float kConstraintBlue[3] = {0.05f, 0.4f, 0.67f};
// The attachment marker: (60, 220, 90), opaque, packed red in the low byte.
constexpr uint32_t kMarkerGreen = 0xff5adc3cu;
// Two effects closer than this are one point: no tube, no spring.
constexpr float kTouching = 0.0001f;

Vector3 v3(const float p[3]) { return Vector3{p[0], p[1], p[2]}; }


// R x v.
Vector3 turn(const Mat3 &R, Vector3 v) {
  const float *m = R.m;
  return Vector3{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                 m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// A unit vector across the axis d: Vector3CrossProduct(d, up), or Vector3CrossProduct(d, x) when d is nearly vertical;
// straight up when even that has no length.
Vector3 across(Vector3 d) {
  Vector3 ref = std::fabs(d.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
  Vector3 a = Vector3CrossProduct(d, ref);
  float l = Vector3Length(a);
  return l > 1e-6f ? Vector3Scale(a, 1.0f / l) : Vector3{0, 1, 0};
}

void put_color(uint32_t c) { rlColor4ub(c & 255, c >> 8 & 255, c >> 16 & 255, c >> 24); }
void put(Vector3 p) { rlVertex3f(p.x, p.y, p.z); }

float clamp01(double x) { return static_cast<float>(std::fmin(std::fmax(x, 0.0), 1.0)); }

// A Color3 property as 0..1 channels into out; false, out untouched, when the value is absent.
bool color_of(const Instance *inst, int id, float out[3]) {
  const PropSlot *s = prop_get(inst, id);
  if (!s) return false;
  for (int c = 0; c < 3; c++) out[c] = static_cast<float>(s->v[c]);
  return true;
}

// ---- Decals and textures ----

int z_index(const Instance *decal) {
  static const int id = prop_intern("ZIndex");
  return num_to_int(P_num(decal, id)); // a script's 1e300 or NaN must not reach a plain cast
}

int by_z(const void *a, const void *b) {
  int za = z_index(*static_cast<Instance *const *>(a)), zb = z_index(*static_cast<Instance *const *>(b));
  return (za > zb) - (za < zb);
}

// A texture's wrap mode belongs to the texture object, not to the quads drawn with it: a Decal
// (clamped) and a Texture (repeated) of one image in one batch would both draw with whichever mode
// was set last. The decal pass notes the mode each texture was set to; a texture that changes mode
// first sends the quads already batched with the old one.
struct WrapUse {
  unsigned int id;
  int wrap;
};
std::vector<WrapUse> wraps; // this decal pass's textures

void set_wrap(const Texture2D &tex, int wrap) {
  for (WrapUse &w : wraps)
    if (w.id == tex.id) {
      if (w.wrap != wrap) rlDrawRenderBatchActive();
      w.wrap = wrap;
      SetTextureWrap(tex, wrap);
      return;
    }
  wraps.push_back(WrapUse{tex.id, wrap});
  SetTextureWrap(tex, wrap);
}

void draw_decal(Instance *inst) {
  static const int id_texture = prop_intern("Texture"), id_color = prop_intern("Color3"),
                   id_transparency = prop_intern("Transparency"), id_face = prop_intern("Face"),
                   id_su = prop_intern("StudsPerTileU"), id_sv = prop_intern("StudsPerTileV"),
                   id_ou = prop_intern("OffsetStudsU"), id_ov = prop_intern("OffsetStudsV");
  Instance *part = inst->parent;
  if (!part || !part->is_part || !(part->transparency < 1) || render_is_character_face(inst)) return;
  Texture2D *tex = asset_texture(P_str(inst, id_texture));
  float T = clamp01(P_num(inst, id_transparency));
  if (!tex || !(T < 1)) return;

  // The face frame in the part's own axes: the image's up is world-up on the side faces and
  // toward -Z on the top (+Z on the bottom), so a decal reads upright as one walks around.
  float nf[3];
  fx_face_normal(num_to_int(P_num(inst, id_face)), nf);
  Vector3 n = v3(nf);
  Vector3 V = n.y > 0.5f ? Vector3{0, 0, -1} : n.y < -0.5f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  Vector3 U = Vector3CrossProduct(V, n);
  const float *size = part->size;
  float w = std::fabs(U.x) * size[0] + std::fabs(U.y) * size[1] + std::fabs(U.z) * size[2];
  float h = std::fabs(V.x) * size[0] + std::fabs(V.y) * size[1] + std::fabs(V.z) * size[2];

  // Placement: on the face, pushed off it by a little more the farther the camera is, so the
  // depth buffer keeps the image in front of its face at any distance.
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  Vector3 Rn = turn(R, n);
  Vector3 half{n.x * size[0] / 2, n.y * size[1] / 2, n.z * size[2] / 2};
  Vector3 centre = Vector3Add(v3(part->position), turn(R, half));
  float push = Vector3Distance(centre, v3(g_fxe.camPos)) * 0.0004f + 0.012f;
  centre = Vector3Add(centre, Vector3Scale(Rn, push));
  U = turn(R, U);
  V = turn(R, V);

  uint32_t s = shade(1, 1, 1, 1, Rn);
  float tint[3] = {1, 1, 1};
  color_of(inst, id_color, tint);
  uint32_t colour =
      rgba((s & 255) * tint[0] / 255, (s >> 8 & 255) * tint[1] / 255, (s >> 16 & 255) * tint[2] / 255, 1 - T);

  float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
  if (inst->class_name[0] == 'T') { // Texture: tiled in studs
    float su = static_cast<float>(std::fmax(P_num(inst, id_su), 0.01)),
          sv = static_cast<float>(std::fmax(P_num(inst, id_sv), 0.01));
    float ou = static_cast<float>(P_num(inst, id_ou)), ov = static_cast<float>(P_num(inst, id_ov));
    u0 = ou / su, u1 = (w + ou) / su, v0 = ov / sv, v1 = (h + ov) / sv;
    set_wrap(*tex, TEXTURE_WRAP_REPEAT);
  } else {
    set_wrap(*tex, TEXTURE_WRAP_CLAMP);
  }

  Vector3 du = Vector3Scale(U, w / 2), dv = Vector3Scale(V, h / 2);
  rl_begin(RL_QUADS, tex->id);
  put_color(colour);
  rlTexCoord2f(u0, v0);
  put(Vector3Add(Vector3Subtract(centre, du), dv));
  rlTexCoord2f(u0, v1);
  put(Vector3Subtract(Vector3Subtract(centre, du), dv));
  rlTexCoord2f(u1, v1);
  put(Vector3Subtract(Vector3Add(centre, du), dv));
  rlTexCoord2f(u1, v0);
  put(Vector3Add(Vector3Add(centre, du), dv));
  rlEnd();
  rlSetTexture(0);
}

// ---- Highlights ----

// The corners of a box of the part's Size + grow around its Position, turned by its Orientation.
void box_corners(const Instance *part, float grow, Vector3 out[8]) {
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  for (int i = 0; i < 8; i++) {
    Vector3 local{(i & 1 ? 0.5f : -0.5f) * (part->size[0] + grow), (i & 2 ? 0.5f : -0.5f) * (part->size[1] + grow),
                  (i & 4 ? 0.5f : -0.5f) * (part->size[2] + grow)};
    out[i] = Vector3Add(v3(part->position), turn(R, local));
  }
}

// ---- Constraints ----

void rope(Vector3 A0, Vector3 A1, float length_prop, float radius, const unsigned char c[3]) {
  // A parabola through both ends whose lowest point hangs sqrt(Length^2 - D^2) / 2 below the
  // straight line; taut (D >= Length) it is straight.
  float D = Vector3Length(Vector3Subtract(A1, A0));
  float sag = length_prop > D ? 2 * std::sqrt(length_prop * length_prop - D * D) : 0;
  Vector3 prev = A0;
  for (int i = 1; i <= 10; i++) {
    float t = i / 10.0f;
    Vector3 q = Vector3Add(A0, Vector3Scale(Vector3Subtract(A1, A0), t));
    q.y -= t * (1 - t) * sag;
    float a[3] = {prev.x, prev.y, prev.z}, b[3] = {q.x, q.y, q.z};
    tube(a, b, radius, c[0], c[1], c[2]);
    prev = q;
  }
}

void spring(Vector3 A0, Vector3 A1, double coils_prop, float coil_radius, float radius, const unsigned char c[3]) {
  float D = Vector3Length(Vector3Subtract(A1, A0));
  if (!(D >= kTouching)) return;
  Vector3 d = Vector3Scale(Vector3Subtract(A1, A0), 1.0f / D);
  // A script's Coils of 1e9 would ask 12 billion tubes a frame: the count is bounded.
  int coils = std::min(num_to_int(std::fmax(coils_prop, 1.0)), static_cast<int>(FXM_SPRING_COILS));
  Vector3 a = across(d), b = Vector3CrossProduct(d, a);
  int steps = 12 * coils;
  Vector3 prev = A0;
  for (int i = 1; i <= steps; i++) {
    float s = static_cast<float>(i) / steps, theta = 2 * kPi * s * coils;
    float r = i == steps ? 0 : coil_radius; // the last point lies on the axis: A1
    Vector3 ring = Vector3Add(Vector3Scale(a, r * std::cos(theta)), Vector3Scale(b, r * std::sin(theta)));
    Vector3 q = Vector3Add(Vector3Add(A0, Vector3Scale(d, s * D)), ring);
    float from[3] = {prev.x, prev.y, prev.z}, to[3] = {q.x, q.y, q.z};
    tube(from, to, radius, c[0], c[1], c[2]);
    prev = q;
  }
}

}  // namespace

//----------------------------------------------------------------------------------------------

void fxm_draw_decals() {
  InstList &l = g_fx.decals;
  if (l.count > 1) qsort(l.items, static_cast<size_t>(l.count), sizeof *l.items, by_z);
  rlDrawRenderBatchActive();
  wraps.clear();
  for (int i = 0; i < l.count; i++) draw_decal(l.items[i]);
}

int collect_parts(Instance *inst, Instance **out, int count) {
  if (!inst || count >= FXM_HIGHLIGHT_PARTS) return count;
  // One visit: take a visible part; -1 ends the walk once the boxes are full.
  auto take = [&](Instance *i) {
    if (i->is_part && i->transparency < 1) out[count++] = i;
    return count >= FXM_HIGHLIGHT_PARTS ? -1 : 1;
  };
  if (take(inst) > 0) inst_walk_below(inst, take);
  return count;
}

void draw_highlight(Instance *highlight) {
  static const int id_adornee = prop_intern("Adornee"), id_enabled = prop_intern("Enabled"),
                   id_depth = prop_intern("DepthMode"), id_fill = prop_intern("FillColor"),
                   id_fill_t = prop_intern("FillTransparency"), id_outline = prop_intern("OutlineColor"),
                   id_outline_t = prop_intern("OutlineTransparency");
  Instance *target = P_inst(highlight, id_adornee);
  if (!target) target = highlight->parent;
  if (!target || !P_bool(highlight, id_enabled)) return;

  Instance *boxes[FXM_HIGHLIGHT_PARTS];
  int n = 0;
  Instance body{}; // the local character is drawn by the character renderer, not as parts
  const CharacterState &ch = g_engine.character;
  if (target == ch.model && ch.alive) {
    body.is_part = 1;
    std::memcpy(body.position, engine_char_pos(), sizeof body.position);
    body.position[1] -= 0.5f;
    body.size[0] = 4, body.size[1] = 5, body.size[2] = 1.2f;
    body.orientation[1] = ch.yaw * GEOM_RAD2DEG;
    boxes[n++] = &body;
  } else {
    n = collect_parts(target, boxes, 0);
  }
  if (n == 0) return;

  int on_top = num_to_int(P_num(highlight, id_depth)) == 0; // AlwaysOnTop
  float fillA = 1 - clamp01(P_num(highlight, id_fill_t)), lineA = 1 - clamp01(P_num(highlight, id_outline_t));
  float fill[3], line[3];
  bool has_fill = color_of(highlight, id_fill, fill) && fillA > 0;
  bool has_line = color_of(highlight, id_outline, line) && lineA > 0;

  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  if (on_top) rlDisableDepthTest();
  Vector3 k[8];
  if (has_fill) {
    rl_begin(RL_QUADS, 0);
    put_color(rgba(fill[0], fill[1], fill[2], fillA));
    for (int b = 0; b < n; b++) {
      box_corners(boxes[b], 0.04f, k);
      for (const int *f : faces) put(k[f[0]]), put(k[f[3]]), put(k[f[2]]), put(k[f[1]]);
    }
    rlEnd();
    rlDrawRenderBatchActive();
  }
  if (has_line) {
    rlSetLineWidth(2.5f);
    rl_begin(RL_LINES, 0);
    put_color(rgba(line[0], line[1], line[2], lineA));
    for (int b = 0; b < n; b++) {
      box_corners(boxes[b], 0.06f, k);
      for (const int *edge : e) put(k[edge[0]]), put(k[edge[1]]);
    }
    rlEnd();
    rlDrawRenderBatchActive();
    rlSetLineWidth(1);
  }
  rlEnableDepthTest();
  rlEnableDepthMask();
}

void tube(const float from[3], const float to[3], float radius, unsigned char red, unsigned char green,
          unsigned char blue) {
  Vector3 A = v3(from), B = v3(to), axis = Vector3Subtract(B, A);
  float len = Vector3Length(axis);
  if (!(len >= kTouching)) return;
  axis = Vector3Scale(axis, 1 / len);
  Vector3 e0 = across(axis), e1 = Vector3CrossProduct(axis, e0);
  Vector3 ring[7];
  for (int k = 0; k < 6; k++) {
    float t = k * (kPi / 3);
    ring[k] = Vector3Add(Vector3Scale(e0, std::cos(t)), Vector3Scale(e1, std::sin(t)));
  }
  ring[6] = ring[0];
  float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
  rl_begin(RL_TRIANGLES, 0);
  for (int k = 0; k < 6; k++) {
    Vector3 n = Vector3Add(ring[k], ring[k + 1]);
    put_color(shade(r, g, b, 1, Vector3Scale(n, 1 / Vector3Length(n))) | 0xff000000u);
    Vector3 ak = Vector3Add(A, Vector3Scale(ring[k], radius)), ak1 = Vector3Add(A, Vector3Scale(ring[k + 1], radius));
    Vector3 bk = Vector3Add(B, Vector3Scale(ring[k], radius)), bk1 = Vector3Add(B, Vector3Scale(ring[k + 1], radius));
    put(ak), put(bk1), put(bk);
    put(ak), put(ak1), put(bk1);
  }
  rlEnd();
}

void fxm_draw_constraints() {
  static const int id_a0 = prop_intern("Attachment0"), id_a1 = prop_intern("Attachment1"),
                   id_color = prop_intern("Color"), id_thickness = prop_intern("Thickness"),
                   id_enabled = prop_intern("Enabled"), id_visible = prop_intern("Visible"),
                   id_length = prop_intern("Length"), id_coils = prop_intern("Coils"),
                   id_radius = prop_intern("Radius");
  for (int i = 0; i < g_fx.constraints.count; i++) {
    Instance *inst = g_fx.constraints.items[i];
    if (!P_bool(inst, id_enabled) || !(P_bool(inst, id_visible) || g_fx_studio)) continue;
    float a0[3], a1[3];
    if (!fx_world_point(P_inst(inst, id_a0), a0, nullptr) || !fx_world_point(P_inst(inst, id_a1), a1, nullptr))
      continue;
    float radius = static_cast<float>(std::fmax(P_num(inst, id_thickness), 0.03)) / 2;
    float c[3] = {kConstraintBlue[0], kConstraintBlue[1], kConstraintBlue[2]};
    color_of(inst, id_color, c);
    uint32_t packed = rgba(c[0], c[1], c[2], 1);
    const unsigned char rgb[3] = {static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                                  static_cast<unsigned char>(packed >> 16)};
    const char *cls = inst->class_name;
    if (cls[0] == 'S')
      spring(v3(a0), v3(a1), P_num(inst, id_coils), static_cast<float>(P_num(inst, id_radius)), radius, rgb);
    else if (cls[0] && cls[1] && cls[2] == 'p')
      rope(v3(a0), v3(a1), static_cast<float>(P_num(inst, id_length)), radius, rgb);
    else
      tube(a0, a1, radius, rgb[0], rgb[1], rgb[2]);
  }
}

void fxm_draw_attachments() {
  rlDrawRenderBatchActive();
  const float marker_half = 0.35f;
  const float *right = g_fxe.camRight, *up = g_fxe.camUp;
  float a[3] = {right[0] * marker_half, right[1] * marker_half, right[2] * marker_half},
        b[3] = {up[0] * marker_half, up[1] * marker_half, up[2] * marker_half};
  for (int i = 0; i < g_fx.attachments.count; i++) {
    float P[3];
    if (!fx_world_point(g_fx.attachments.items[i], P, nullptr)) continue;
    rlDisableDepthTest(); // the marker shows through walls
    rl_begin(RL_QUADS, fx_soft().id);
    quad(P, a, b, kMarkerGreen);
    rlEnd();
    rlSetTexture(0);
    rlDrawRenderBatchActive();
    rlEnableDepthTest();
  }
}
