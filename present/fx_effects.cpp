// fx_effects.cpp - The particle pools of the visual effects, the effects' frame entry points and
// the drawing routines every effect shares.
#include "fx_effects.h"

#include "assets.h"
#include "fx_beams.h"
#include "frontend.h"
#include "fx_looks.h"
#include "fx_marks.h"
#include "instance.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

FxeState g_fxe = {};

namespace {

// Property ids, interned once on first use.
struct Ids {
  int Enabled, Rate, TimeScale, LightEmission, LockedToPart, Size;
  int Shape, ShapeStyle, ShapeInOut, EmissionDirection, SpreadAngle, Speed, VelocityInheritance;
  int Lifetime, Rotation, RotSpeed, Acceleration, Drag;
  int Texture, Color, Transparency, Squash, Brightness, LightInfluence, Orientation, ZOffset;
};
Ids id = {};
bool ids_ready = false;

const Ids &ids() {
  if (!ids_ready) {
    id = {prop_intern("Enabled"), prop_intern("Rate"), prop_intern("TimeScale"),
          prop_intern("LightEmission"), prop_intern("LockedToPart"), prop_intern("Size"),
          prop_intern("Shape"), prop_intern("ShapeStyle"), prop_intern("ShapeInOut"),
          prop_intern("EmissionDirection"), prop_intern("SpreadAngle"), prop_intern("Speed"),
          prop_intern("VelocityInheritance"), prop_intern("Lifetime"), prop_intern("Rotation"),
          prop_intern("RotSpeed"), prop_intern("Acceleration"), prop_intern("Drag"),
          prop_intern("Texture"), prop_intern("Color"), prop_intern("Transparency"),
          prop_intern("Squash"), prop_intern("Brightness"), prop_intern("LightInfluence"),
          prop_intern("Orientation"), prop_intern("ZOffset")};
    ids_ready = true;
  }
  return id;
}

constexpr float DEG = 0.017453292f; // degrees to radians
constexpr float TWO_PI = 6.2831853f;

// ParticleEmitterShape, ParticleEmitterShapeStyle, ParticleEmitterShapeInOut and
// ParticleOrientation values.
enum { SHAPE_BOX = 0, SHAPE_SPHERE = 1, SHAPE_CYLINDER = 2, SHAPE_DISC = 3 };
enum { STYLE_VOLUME = 0, STYLE_SURFACE = 1 };
enum { INOUT_OUTWARD = 0, INOUT_INWARD = 1, INOUT_BOTH = 2 };
enum { FACE_CAMERA = 0, FACE_CAMERA_WORLD_UP = 1, VELOCITY_PARALLEL = 2, VELOCITY_PERPENDICULAR = 3 };

// An enum value read from a world: an unknown value (also a fraction, a huge number or NaN)
// reads as -1, which every switch treats as its default, so nothing converts it unchecked.
int enum_of(double v) { return v >= 0 && v < 64 && v == std::floor(v) ? static_cast<int>(v) : -1; }

float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(float out[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

// v normalized in place, or (0, 1, 0) when its length is 1e-6 or less: a degenerate direction
// still gives a usable axis.
void unit_or_up(float v[3]) {
  float len = std::sqrt(dot(v, v));
  if (len <= 1e-6f) {
    v[0] = 0, v[1] = 1, v[2] = 0;
    return;
  }
  v[0] /= len, v[1] /= len, v[2] /= len;
}

bool refuse_growth = false; // test seam: every growth of the table or a pool fails

// realloc, or null while growth is refused.
void *grow(void *ptr, size_t bytes) { return refuse_growth ? nullptr : realloc(ptr, bytes); }

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void vec_prop(const Instance *inst, int pid, float out[3]) {
  const PropSlot *s = prop_get(inst, pid);
  for (int i = 0; i < 3; i++) out[i] = s ? static_cast<float>(s->v[i]) : 0;
}

// Removes particle i by moving the last one into its slot; the order of a pool is not kept.
void kill_particle(EmitterRecord *rec, int i) { rec->particles[i] = rec->particles[--rec->count]; }

void free_record(EmitterRecord *rec) {
  free(rec->particles);
  rec->particles = nullptr;
  rec->count = rec->cap = 0;
}

// Carries the particles of a LockedToPart emitter with its anchor: each position turns and moves
// by the anchor's change of pose since the last locked update; velocities keep their direction.
void carry_with_anchor(EmitterRecord *rec, Instance *anchor) {
  float P[3], R[9];
  if (!fx_world_point(anchor, P, R)) return;
  if (rec->hasLast) {
    float M[9]; // R x transpose(lastRot)
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++)
        M[r * 3 + c] = R[r * 3] * rec->lastRot[c * 3] + R[r * 3 + 1] * rec->lastRot[c * 3 + 1] +
                       R[r * 3 + 2] * rec->lastRot[c * 3 + 2];
    for (int i = 0; i < rec->count; i++) {
      float *p = rec->particles[i].position;
      float d[3] = {p[0] - rec->lastPos[0], p[1] - rec->lastPos[1], p[2] - rec->lastPos[2]};
      mul(d, M, d);
      for (int k = 0; k < 3; k++) p[k] = P[k] + d[k];
    }
  }
  memcpy(rec->lastPos, P, sizeof P);
  memcpy(rec->lastRot, R, sizeof R);
  rec->hasLast = 1;
}

// How many particles are due this frame: rate x dt particles are added to the carry, the whole
// ones are taken and at most FXE_SPAWN_MAX of them spawn (the excess is lost). A carry that is
// not finite (a Rate of infinity or NaN, or one so large the sum overflows) spawns nothing and
// starts again from 0, so no such number reaches the integer conversion.
int take_due(EmitterRecord *rec, float due) {
  float c = rec->carry + due;
  if (!std::isfinite(c)) {
    rec->carry = 0;
    return 0;
  }
  float whole = std::trunc(c);
  rec->carry = c - whole;
  if (whole > FXE_SPAWN_MAX) return FXE_SPAWN_MAX;
  return whole > 0 ? static_cast<int>(whole) : 0;
}

// The emitter pass for one instance of this frame's list.
void update_emitter(Instance *inst, float dt) {
  const Ids &p = ids();
  EmitterRecord *rec = find_emitter(inst);
  if (!rec) return; // the table could not grow: this emitter shows nothing this frame
  bool enabled = P_bool(inst, p.Enabled);
  rec->seen = 1;
  rec->inst = inst;

  // Kind, rate and time scale by the first letter of the class name (and the second for S).
  const char *cls = inst->class_name ? inst->class_name : "";
  float rate = 0, ts = 1;
  bool known = true;
  if (cls[0] == 'P') {
    rec->kind = FXE_EMITTER;
    rate = static_cast<float>(P_num(inst, p.Rate));
    rec->additive = P_num(inst, p.LightEmission) >= 0.5;
  } else if (cls[0] == 'F') {
    rec->kind = FXE_FIRE;
    rate = static_cast<float>(P_num(inst, p.Size) * 4 + 30); // the Size as stored, not limited
    rec->additive = 1;
  } else if (cls[0] == 'S' && cls[1] == 'm') {
    rec->kind = FXE_SMOKE;
    rate = 9;
    rec->additive = 0;
  } else if (cls[0] == 'S' && cls[1] == 'p') {
    rec->kind = FXE_SPARKLES;
    rate = 18;
    rec->additive = 1;
  } else {
    known = false;
  }
  if (known) {
    float scale = static_cast<float>(P_num(inst, p.TimeScale));
    ts = !(scale > 0) ? 0 : scale > 10 ? 10 : scale;
  }

  if (rec->kind == FXE_EMITTER && P_bool(inst, p.LockedToPart)) carry_with_anchor(rec, inst->parent);

  if (enabled && inst->parent) {
    int n = take_due(rec, rate * dt * ts);
    if (n > 0) {
      if (rec->kind == FXE_EMITTER) spawn_emitter(rec, inst, n);
      else fxe_look_emit(rec, inst, n);
    }
  }
  step_particles(rec, ts * dt, inst);
}

// The sort key of a pool element whose first three floats are a world position: its depth along
// the view. A depth that is not a number counts as nearest, so the order is total and qsort's
// contract holds.
float depth_key(const void *e) {
  const float *pos = static_cast<const float *>(e);
  float d[3] = {pos[0] - g_fxe.camPos[0], pos[1] - g_fxe.camPos[1], pos[2] - g_fxe.camPos[2]};
  float k = dot(d, g_fxe.camFwd);
  return std::isnan(k) ? -INFINITY : k;
}

// qsort order: farthest along camFwd first.
int by_far(const void *a, const void *b) {
  float ka = depth_key(a), kb = depth_key(b);
  return (ka < kb) - (ka > kb);
}

// Scratch of the back-to-front sort, kept between frames: each particle's depth is worked out
// once instead of at every comparison, which is most of a large pool's drawing time.
struct DepthIndex {
  float key;
  int32_t index;
};
DepthIndex *sort_keys = nullptr;
Particle *sort_tmp = nullptr;
int32_t sort_cap = 0;

// Sorts rec's pool in place, farthest first (equal depths in any order). Without room for the
// scratch it falls back to qsort with by_far, which needs none.
void sort_far_first(EmitterRecord *rec) {
  int n = rec->count;
  if (n > sort_cap) {
    void *k = grow(sort_keys, sizeof(DepthIndex) * static_cast<size_t>(n));
    if (k) sort_keys = static_cast<DepthIndex *>(k);
    void *t = k ? grow(sort_tmp, sizeof(Particle) * static_cast<size_t>(n)) : nullptr;
    if (t) sort_tmp = static_cast<Particle *>(t);
    if (!k || !t) {
      qsort(rec->particles, static_cast<size_t>(n), sizeof(Particle), by_far);
      return;
    }
    sort_cap = n;
  }
  for (int i = 0; i < n; i++) sort_keys[i] = {depth_key(&rec->particles[i]), i};
  std::sort(sort_keys, sort_keys + n, [](const DepthIndex &a, const DepthIndex &b) { return a.key > b.key; });
  for (int i = 0; i < n; i++) sort_tmp[i] = rec->particles[sort_keys[i].index];
  memcpy(rec->particles, sort_tmp, sizeof(Particle) * static_cast<size_t>(n));
}

void free_sort_scratch() {
  free(sort_keys);
  free(sort_tmp);
  sort_keys = nullptr;
  sort_tmp = nullptr;
  sort_cap = 0;
}

// How a record's particles look this frame.
struct Look {
  const PropSlot *color, *size, *transparency, *squash; // ParticleEmitter sequences, else null
  bool emitter;    // a ParticleEmitter with its instance: the look comes from the sequences
  float bright;    // brightness factor
  float light;     // scene light factor
  int orientation; // ParticleOrientation
  float zoff;      // studs toward the camera
  Texture2D tex;
};

Look look_of(const EmitterRecord *rec) {
  Look lk = {};
  lk.tex = fx_soft();
  lk.bright = 1;
  lk.light = 1;
  lk.orientation = FACE_CAMERA;
  if (rec->kind == FXE_EMITTER && rec->inst) {
    const Ids &p = ids();
    const Instance *inst = rec->inst;
    const char *name = P_str(inst, p.Texture);
    if (name && name[0])
      if (Texture2D *t = asset_texture(name)) lk.tex = *t;
    lk.emitter = true;
    lk.color = prop_get(inst, p.Color);
    lk.size = prop_get(inst, p.Size);
    lk.transparency = prop_get(inst, p.Transparency);
    lk.squash = prop_get(inst, p.Squash);
    lk.bright = static_cast<float>(P_num(inst, p.Brightness));
    float influence = clampf(static_cast<float>(P_num(inst, p.LightInfluence)), 0, 1);
    lk.light = 1 + (world_light() - 1) * influence;
    lk.orientation = enum_of(P_num(inst, p.Orientation));
    lk.zoff = static_cast<float>(P_num(inst, p.ZOffset));
  } else if (rec->kind == FXE_SMOKE || (rec->kind == FXE_BURST && !rec->additive)) {
    lk.light = world_light();
  }
  return lk;
}

// The quad's across (R) and along (U) axes of a particle by the orientation mode.
void particle_axes(int orientation, const Particle &pt, float R[3], float U[3]) {
  if (orientation == VELOCITY_PARALLEL || orientation == VELOCITY_PERPENDICULAR) {
    float v[3] = {pt.velocity[0], pt.velocity[1], pt.velocity[2]};
    unit_or_up(v);
    if (orientation == VELOCITY_PARALLEL) {
      float to_cam[3] = {g_fxe.camPos[0] - pt.position[0], g_fxe.camPos[1] - pt.position[1],
                         g_fxe.camPos[2] - pt.position[2]};
      memcpy(U, v, sizeof v);
      cross(R, v, to_cam);
      unit_or_up(R);
    } else {
      float ref[3] = {0, 1, 0};
      if (!(std::fabs(v[1]) < 0.9f)) ref[0] = 1, ref[1] = 0;
      cross(R, v, ref);
      unit_or_up(R);
      cross(U, R, v);
    }
    return;
  }
  memcpy(R, g_fxe.camRight, sizeof g_fxe.camRight);
  if (orientation == FACE_CAMERA_WORLD_UP) {
    U[0] = 0, U[1] = 1, U[2] = 0;
  } else {
    memcpy(U, g_fxe.camUp, sizeof g_fxe.camUp);
  }
}

// One particle of a drawn record; i is its index in the (sorted) pool.
void draw_particle(const EmitterRecord *rec, const Look &lk, const Particle &pt, int i) {
  float t = pt.age / pt.lifetime;
  float c[3], size, alpha, squash = 0;
  if (lk.emitter) {
    fx_seq_color(lk.color, t, c);
    size = fx_seq_num(lk.size, t);
    alpha = 1 - fx_seq_num(lk.transparency, t);
    if (lk.squash) squash = fx_seq_num(lk.squash, t);
  } else {
    for (int k = 0; k < 3; k++) c[k] = pt.color0[k] + (pt.color1[k] - pt.color0[k]) * t;
    size = pt.size0 + (pt.size1 - pt.size0) * t;
    alpha = pt.alpha0 + (pt.alpha1 - pt.alpha0) * t;
    if (rec->kind == FXE_FIRE || rec->kind == FXE_SMOKE) alpha *= clampf(pt.age * 4, 0, 1); // fade in
    if (rec->kind == FXE_SPARKLES) alpha *= std::sin(pt.age * 25 + static_cast<float>(i)) * 0.4f + 0.6f; // twinkle
  }
  if (!(alpha > 0.003f && size > 0)) return;

  // Squash widens and flattens the quad; the height divisor stops at 0.1.
  float across = (1 + squash) * size / 2;
  float along = (size / 2) / (1 + (squash > -0.9f ? squash : -0.9f));
  float R[3], U[3];
  particle_axes(lk.orientation, pt, R, U);
  float phi = pt.rotation * DEG, cs = std::cos(phi), sn = std::sin(phi);
  float A[3], B[3];
  for (int k = 0; k < 3; k++) {
    A[k] = across * (cs * R[k] + sn * U[k]);
    B[k] = along * (-sn * R[k] + cs * U[k]);
  }
  float centre[3] = {pt.position[0], pt.position[1], pt.position[2]};
  if (lk.zoff != 0) {
    float to_cam[3] = {g_fxe.camPos[0] - centre[0], g_fxe.camPos[1] - centre[1], g_fxe.camPos[2] - centre[2]};
    float len = std::sqrt(dot(to_cam, to_cam));
    if (len <= 1e-6f) {
      centre[1] += lk.zoff;
    } else {
      for (int k = 0; k < 3; k++) centre[k] += to_cam[k] / len * lk.zoff;
    }
  }
  float k = lk.bright * lk.light;
  quad(centre, A, B, rgba(c[0] * k, c[1] * k, c[2] * k, alpha));
}

} // namespace

// ---- Shared drawing routines ----

float world_light() {
  const float *s = g_wl.sunColor, *a = g_wl.ambient;
  float f = (s[0] + s[1] + s[2]) / 3 * 0.7f + (a[0] + a[1] + a[2]) / 3;
  return clampf(f, 0.05f, 1);
}

namespace {

unsigned char channel(float x) {
  float v = x * 255;
  if (!(v >= 0)) return 0; // below 0, and not a number
  return static_cast<unsigned char>(v < 255 ? v : 255);
}

} // namespace

uint32_t rgba(float r, float g, float b, float a) {
  return static_cast<uint32_t>(channel(r)) | static_cast<uint32_t>(channel(g)) << 8 |
         static_cast<uint32_t>(channel(b)) << 16 | static_cast<uint32_t>(channel(a)) << 24;
}

void quad(const float centre[3], const float a[3], const float b[3], uint32_t colour) {
  rlColor4ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
  rlTexCoord2f(0, 0);
  rlVertex3f(centre[0] - a[0] + b[0], centre[1] - a[1] + b[1], centre[2] - a[2] + b[2]);
  rlTexCoord2f(0, 1);
  rlVertex3f(centre[0] - a[0] - b[0], centre[1] - a[1] - b[1], centre[2] - a[2] - b[2]);
  rlTexCoord2f(1, 1);
  rlVertex3f(centre[0] + a[0] - b[0], centre[1] + a[1] - b[1], centre[2] + a[2] - b[2]);
  rlTexCoord2f(1, 0);
  rlVertex3f(centre[0] + a[0] + b[0], centre[1] + a[1] + b[1], centre[2] + a[2] + b[2]);
}

float part_top(Instance *inst, float pos[3]) {
  if (!fx_world_point(inst, pos, nullptr)) {
    pos[0] = pos[1] = pos[2] = 0;
    return 0;
  }
  if (!inst->is_part) return 0.5f;
  return (inst->size[0] < inst->size[2] ? inst->size[0] : inst->size[2]) / 2;
}

// ---- Emitter routines ----

EmitterRecord *find_emitter(Instance *inst) {
  for (int i = 0; i < g_fxe.nems; i++)
    if (g_fxe.ems[i].key == inst->serial) return &g_fxe.ems[i];
  if (g_fxe.nems == g_fxe.capems) {
    int cap = g_fxe.capems ? g_fxe.capems * 2 : 16;
    void *grown = grow(g_fxe.ems, sizeof(EmitterRecord) * static_cast<size_t>(cap));
    if (!grown) return nullptr;
    g_fxe.ems = static_cast<EmitterRecord *>(grown);
    g_fxe.capems = cap;
  }
  EmitterRecord *rec = &g_fxe.ems[g_fxe.nems++];
  *rec = EmitterRecord{};
  rec->key = inst->serial;
  return rec;
}

Particle *new_particle(EmitterRecord *rec) {
  if (rec->count >= FXE_POOL_MAX) return nullptr;
  if (rec->count == rec->cap) {
    int cap = rec->cap ? rec->cap * 2 : 64;
    void *grown = grow(rec->particles, sizeof(Particle) * static_cast<size_t>(cap));
    if (!grown) return nullptr; // refused as a full pool is
    rec->particles = static_cast<Particle *>(grown);
    rec->cap = cap;
  }
  Particle *p = &rec->particles[rec->count++];
  *p = Particle{};
  return p;
}

void spawn_emitter(EmitterRecord *rec, Instance *inst, int n) {
  Instance *anchor = inst ? inst->parent : nullptr;
  float P[3], Rm[9];
  if (!anchor || n <= 0 || !fx_world_point(anchor, P, Rm)) return;
  const Ids &ip = ids();
  bool part = anchor->is_part;
  float h[3] = {anchor->size[0] / 2, anchor->size[1] / 2, anchor->size[2] / 2};
  const PropSlot *spread = prop_get(inst, ip.SpreadAngle);
  float spread_x = spread ? static_cast<float>(spread->v[0]) : 0, spread_y = spread ? static_cast<float>(spread->v[1]) : 0;
  const PropSlot *speed = prop_get(inst, ip.Speed), *life = prop_get(inst, ip.Lifetime);
  const PropSlot *rot = prop_get(inst, ip.Rotation), *rot_speed = prop_get(inst, ip.RotSpeed);
  float inherit = static_cast<float>(P_num(inst, ip.VelocityInheritance));
  int face = enum_of(P_num(inst, ip.EmissionDirection));

  for (int k = 0; k < n; k++) {
    Particle *p = new_particle(rec);
    int shape = enum_of(P_num(inst, ip.Shape)), style = enum_of(P_num(inst, ip.ShapeStyle));
    int inout = enum_of(P_num(inst, ip.ShapeInOut));
    if (!p) break;
    float dir[3], offset[3] = {0, 0, 0};
    fx_face_normal(face, dir);

    // The shape of a part anchor; an Attachment has none and takes no draws.
    if (part) {
      float r[3];
      for (float &x : r) x = 2 * fx_rand() - 1;
      bool reversible = true;
      if (shape == SHAPE_SPHERE) {
        float v[3] = {r[0], r[1], r[2]};
        unit_or_up(v);
        memcpy(dir, v, sizeof v);
        float s = style == STYLE_SURFACE ? 1 : std::cbrt(fx_rand());
        for (int c = 0; c < 3; c++) offset[c] = v[c] * h[c] * s;
      } else if (shape == SHAPE_CYLINDER || shape == SHAPE_DISC) {
        float a = TWO_PI * fx_rand();
        float s = style == STYLE_SURFACE ? 1 : std::sqrt(fx_rand());
        offset[0] = h[0] * std::cos(a) * s;
        offset[2] = h[2] * std::sin(a) * s;
        if (shape == SHAPE_CYLINDER) {
          offset[1] = r[1] * h[1];
          dir[0] = std::cos(a), dir[1] = 0, dir[2] = std::sin(a);
          unit_or_up(dir);
        }
      } else { // Box, and any other Shape value; its direction stays the EmissionDirection
        reversible = false;
        if (style == STYLE_SURFACE) {
          float nf[3];
          fx_face_normal(static_cast<int>(fx_rand() * 6) % 6, nf);
          for (int c = 0; c < 3; c++) offset[c] = nf[c] != 0 ? h[c] * nf[c] : h[c] * r[c];
        } else {
          for (int c = 0; c < 3; c++) offset[c] = h[c] * r[c];
        }
      }
      bool reverse = inout == INOUT_INWARD;
      if (inout == INOUT_BOTH) reverse = fx_rand() < 0.5f; // the draw is taken for a Box too
      if (reverse && reversible)
        for (float &x : dir) x = -x;
    }

    // Spread: turn the world direction by two angles about axes across it.
    float w[3], a[3], b[3];
    mul(w, Rm, dir);
    float ref[3] = {0, 1, 0};
    if (!(std::fabs(w[1]) < 0.9f)) ref[0] = 1, ref[1] = 0;
    cross(a, w, ref);
    unit_or_up(a);
    cross(b, w, a);
    float tx = (2 * fx_rand() - 1) * spread_x * DEG;
    float ty = (2 * fx_rand() - 1) * spread_y * DEG;
    float d[3];
    for (int c = 0; c < 3; c++)
      d[c] = std::cos(tx) * std::cos(ty) * w[c] + std::sin(tx) * a[c] + std::cos(tx) * std::sin(ty) * b[c];
    unit_or_up(d);

    if (part) {
      mul(p->position, Rm, offset);
      for (int c = 0; c < 3; c++) p->position[c] += P[c];
    } else {
      memcpy(p->position, P, sizeof P);
    }
    float v = fx_range(speed);
    for (int c = 0; c < 3; c++) p->velocity[c] = d[c] * v;
    if (part && inherit != 0)
      for (int c = 0; c < 3; c++) p->velocity[c] += anchor->linear_velocity[c] * inherit;
    p->lifetime = std::fmax(fx_range(life), 0.01f);
    p->rotation = fx_range(rot);
    p->rotSpeed = fx_range(rot_speed);
  }
}

void step_particles(EmitterRecord *rec, float dt, Instance *inst) {
  float acc[3] = {0, 0, 0}, drag = 0;
  if (rec->kind == FXE_EMITTER && inst) {
    const Ids &p = ids();
    vec_prop(inst, p.Acceleration, acc);
    drag = static_cast<float>(P_num(inst, p.Drag));
  } else if (rec->kind == FXE_BURST) {
    drag = 2.5f;
  } else if (rec->kind == FXE_FIRE) {
    drag = 0.5f;
  }
  float keep = drag != 0 ? std::exp2(-drag * dt) : 1;
  for (int i = 0; i < rec->count;) {
    Particle &pt = rec->particles[i];
    pt.age += dt;
    // The slot is examined again after a removal: the particle moved into it has not been
    // stepped yet this frame.
    if (!(pt.age < pt.lifetime)) {
      kill_particle(rec, i);
      continue;
    }
    for (int c = 0; c < 3; c++) {
      pt.velocity[c] += acc[c] * dt;
      pt.velocity[c] *= keep;
      pt.position[c] += pt.velocity[c] * dt;
    }
    pt.rotation += pt.rotSpeed * dt;
    if (!finite3(pt.position)) { // it could never be drawn or sorted again
      kill_particle(rec, i);
      continue;
    }
    i++;
  }
}

void draw_emitter(EmitterRecord *rec) {
  if (rec->count == 0) return;
  Look lk = look_of(rec);
  rlDrawRenderBatchActive();
  if (!rec->additive) {
    sort_far_first(rec);
  } else {
    BeginBlendMode(BLEND_ADDITIVE);
  }
  rl_begin(RL_QUADS, lk.tex.id);
  for (int i = 0; i < rec->count; i++) draw_particle(rec, lk, rec->particles[i], i);
  rlEnd();
  rlSetTexture(0);
  rlDrawRenderBatchActive();
  if (rec->additive) EndBlendMode();
}

// ---- Frame entry points ----

void fxe_update(Camera3D, float dt) {
  g_fxe.now += dt;
  for (int i = 0; i < g_fxe.nems; i++) g_fxe.ems[i].seen = 0;

  for (int i = 0; i < g_fx.emitters.count; i++) update_emitter(g_fx.emitters.items[i], dt);

  // Retirement: a record whose instance left the list loses its particles at once, without
  // fading; the last record takes its place and the same index is examined again.
  for (int i = 0; i < g_fxe.nems;) {
    EmitterRecord *rec = &g_fxe.ems[i];
    if (rec->seen) {
      i++;
      continue;
    }
    free_record(rec);
    *rec = g_fxe.ems[--g_fxe.nems];
  }

  step_particles(&g_fxe.loose[0], dt, nullptr);
  step_particles(&g_fxe.loose[1], dt, nullptr);

  fxe_trail_pass();
}

void fxe_draw(Camera3D camera) {
  // The camera basis every effect's drawing reads.
  float *pos = g_fxe.camPos, *fwd = g_fxe.camFwd, *right = g_fxe.camRight;
  pos[0] = camera.position.x, pos[1] = camera.position.y, pos[2] = camera.position.z;
  fwd[0] = camera.target.x - pos[0], fwd[1] = camera.target.y - pos[1], fwd[2] = camera.target.z - pos[2];
  float len = std::sqrt(dot(fwd, fwd));
  if (len != 0)
    for (int k = 0; k < 3; k++) fwd[k] /= len;
  float up[3] = {camera.up.x, camera.up.y, camera.up.z};
  cross(right, fwd, up);
  len = std::sqrt(dot(right, right));
  if (len != 0)
    for (int k = 0; k < 3; k++) right[k] /= len;
  cross(g_fxe.camUp, right, fwd);

  fxm_draw_decals();

  rlDrawRenderBatchActive();
  fxe_ribbons_draw();

  // Depth testing stays on, so nearer scenery hides particles, but they never hide one another.
  rlDisableDepthMask();
  for (int i = 0; i < g_fxe.nems; i++) draw_emitter(&g_fxe.ems[i]);
  draw_emitter(&g_fxe.loose[1]);
  draw_emitter(&g_fxe.loose[0]);
  rlEnableDepthMask();

  for (int i = 0; i < g_fx.highlights.count; i++) draw_highlight(g_fx.highlights.items[i]);
  fxm_draw_constraints();
  fxm_draw_attachments();
}

void fxe_shutdown() {
  for (int i = 0; i < g_fxe.nems; i++) free_record(&g_fxe.ems[i]);
  free(g_fxe.ems);
  g_fxe.ems = nullptr;
  g_fxe.nems = g_fxe.capems = 0;
  for (EmitterRecord &pool : g_fxe.loose) {
    free(pool.particles);
    pool = EmitterRecord{};
  }
  free_sort_scratch();
  fxe_trail_free();
}

void fxe_test_refuse_growth(int on) { refuse_growth = on != 0; }
