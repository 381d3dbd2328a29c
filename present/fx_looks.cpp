// fx_looks.cpp - Fire, Smoke and Sparkles emission, the explosion burst and the effect commands.
//
// Every random number is one fx_rand draw, taken in the order written here: the draws of one
// effect move the draws of every effect after it, so the order is behaviour, not style. In each
// loop a particle is taken first, the draws that decide whether and where follow, and only then
// does the loop stop when the pool refused the particle (those draws are spent either way).
#include "fx_looks.h"

#include "fx_beams.h"

#include "frontend.h"
#include "fx_effects.h"
#include "instance.h"
#include "props.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float TWO_PI = 6.2831853f;

float clampf(double v, float lo, float hi) {
  // NaN falls to lo: a world's number never slips past a limit.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : (float)v;
}

int id_of(int &id, const char *name) {
  if (id < 0) id = prop_intern(name);
  return id;
}

// A Color3 property into out; white when the value is absent.
void colour_of(const Instance *inst, const char *name, int &id, float out[3]) {
  const PropSlot *s = prop_get(inst, id_of(id, name));
  for (int i = 0; i < 3; i++) out[i] = s ? (float)s->v[i] : 1.0f;
}

double num_of(const Instance *inst, const char *name, int &id) { return P_num(inst, id_of(id, name)); }

// Three draws, each 2 x draw - 1 on x and z and the given form on y, normalized; straight up when
// the draws nearly cancel.
void unit_of(float x, float y, float z, float out[3]) {
  float len = std::sqrt(x * x + y * y + z * z);
  if (len <= 1e-6f) {
    out[0] = 0, out[1] = 1, out[2] = 0;
    return;
  }
  out[0] = x / len, out[1] = y / len, out[2] = z / len;
}

void set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }

// ---- The fixed looks ----

int id_color = -1, id_secondary = -1, id_heat = -1, id_size = -1, id_opacity = -1, id_rise = -1,
    id_sparkle = -1, id_position = -1, id_visible = -1;

void emit_fire(EmitterRecord *rec, Instance *inst, const float base[3], float half, int n) {
  float size = clampf(num_of(inst, "Size", id_size), 2, 30);
  float heat = clampf(num_of(inst, "Heat", id_heat), -25, 25);
  float c0[3], c1[3];
  colour_of(inst, "Color", id_color, c0);
  colour_of(inst, "SecondaryColor", id_secondary, c1);
  float grow = std::pow(size / 5, 0.35f);
  for (int i = 0; i < n; i++) {
    Particle *p = new_particle(rec);
    float a = fx_rand();
    float r = std::sqrt(fx_rand());
    if (!p) break;
    float angle = TWO_PI * a, rho = std::min(size * 0.3f, half) * r;
    set3(p->position, base[0] + std::cos(angle) * rho, base[1] + (fx_rand() - 0.3f) * size * 0.1f,
         base[2] + std::sin(angle) * rho);
    float vx = (fx_rand() - 0.5f) * 1.5f;
    float vy = fx_rand() * heat * 0.4f + heat * 0.9f + size * 0.3f;
    float vz = (fx_rand() - 0.5f) * 1.5f;
    set3(p->velocity, vx, vy, vz);
    p->lifetime = (fx_rand() * 0.45f + 0.45f) * grow;
    p->rotation = fx_rand() * 360;
    p->rotSpeed = (fx_rand() - 0.5f) * 90;
    memcpy(p->color0, c0, sizeof c0);
    memcpy(p->color1, c1, sizeof c1);
    p->alpha0 = 0.95f, p->alpha1 = 0;
    p->size0 = size * 0.55f, p->size1 = size * 0.12f;
  }
}

void emit_smoke(EmitterRecord *rec, Instance *inst, const float base[3], float half, int n) {
  float size = clampf(num_of(inst, "Size", id_size), 0.1f, 100);
  float rise = clampf(num_of(inst, "RiseVelocity", id_rise), -25, 25);
  float opacity = clampf(num_of(inst, "Opacity", id_opacity), 0, 1);
  float c[3];
  colour_of(inst, "Color", id_color, c);
  for (int i = 0; i < n; i++) {
    Particle *p = new_particle(rec);
    float a = fx_rand();
    float r = fx_rand();
    if (!p) break;
    float angle = TWO_PI * a, rho = std::min(size * 0.5f, half) * r;
    set3(p->position, base[0] + std::cos(angle) * rho, base[1], base[2] + std::sin(angle) * rho);
    float vx = (fx_rand() - 0.5f) * 1.2f;
    float vy = fx_rand() * 0.5f + rise;
    float vz = (fx_rand() - 0.5f) * 1.2f;
    set3(p->velocity, vx, vy, vz);
    p->lifetime = fx_rand() * 2 + 3.5f;
    p->rotation = fx_rand() * 360;
    p->rotSpeed = (fx_rand() - 0.5f) * 30;
    memcpy(p->color0, c, sizeof c);
    memcpy(p->color1, c, sizeof c);
    p->alpha0 = opacity, p->alpha1 = 0;
    p->size0 = size * 1.2f, p->size1 = size * 4;
  }
}

void emit_sparkles(EmitterRecord *rec, Instance *inst, const float base[3], float half, int n) {
  float reach = std::max(half, 1.0f);
  float c[3], white[3];
  colour_of(inst, "SparkleColor", id_sparkle, c);
  for (int k = 0; k < 3; k++) white[k] = c[k] + (1 - c[k]) * 0.6f; // 60 % of the way to white
  for (int i = 0; i < n; i++) {
    Particle *p = new_particle(rec);
    float x = 2 * fx_rand() - 1;
    float y = 2 * fx_rand() - 1;
    float z = 2 * fx_rand() - 1;
    float v[3];
    unit_of(x, y, z, v);
    if (!p) break;
    float rho = (fx_rand() * 0.6f + 0.6f) * reach;
    set3(p->position, base[0] + v[0] * rho, base[1] + v[1] * rho, base[2] + v[2] * rho);
    set3(p->velocity, v[0] * 1.5f, v[1] * 1.5f + 1.5f, v[2] * 1.5f);
    p->lifetime = fx_rand() * 0.6f + 0.6f;
    p->rotation = fx_rand() * 360;
    p->rotSpeed = 180;
    memcpy(p->color0, c, sizeof c);
    memcpy(p->color1, white, sizeof white);
    p->alpha0 = 1, p->alpha1 = 0.2f;
    p->size0 = 0.7f, p->size1 = 0.15f;
  }
}

// ---- The explosion burst ----

void burst(Instance *inst, double x) {
  const PropSlot *where = prop_get(inst, id_of(id_position, "Position"));
  if (!where || !P_bool(inst, id_of(id_visible, "Visible"))) return;
  const float centre[3] = {(float)where->v[0], (float)where->v[1], (float)where->v[2]};
  FxBurstSize b = fxe_burst_size(x);
  float r = b.radius;
  EmitterRecord *fire = &g_fxe.loose[0], *smoke = &g_fxe.loose[1];
  fire->kind = smoke->kind = 4;
  fire->additive = 1;

  for (int i = 0; i < b.sparks; i++) {
    Particle *p = new_particle(fire);
    float vx = 2 * fx_rand() - 1;
    float vy = 2 * fx_rand() - 0.6f; // biased upward: a blast throws more up than down
    float vz = 2 * fx_rand() - 1;
    float v[3];
    unit_of(vx, vy, vz, v);
    if (!p) break;
    float out = r * 0.15f * fx_rand();
    set3(p->position, centre[0] + v[0] * out, centre[1] + v[1] * out, centre[2] + v[2] * out);
    float speed = (fx_rand() * 2.5f + 2.5f) * r;
    set3(p->velocity, v[0] * speed, v[1] * speed, v[2] * speed);
    p->lifetime = fx_rand() * 0.5f + 0.5f;
    p->rotation = fx_rand() * 360;
    p->rotSpeed = (fx_rand() - 0.5f) * 200;
    set3(p->color0, 1, 0.85f, 0.45f);
    set3(p->color1, 0.9f, 0.25f, 0.05f);
    p->alpha0 = 1, p->alpha1 = 0;
    p->size0 = r * 0.6f, p->size1 = r * 0.25f;
  }

  if (Particle *p = new_particle(fire)) {
    memcpy(p->position, centre, sizeof centre);
    p->lifetime = 0.35f;
    set3(p->color0, 1, 1, 0.85f);
    set3(p->color1, 1, 0.5f, 0.1f);
    p->alpha0 = 1, p->alpha1 = 0;
    p->size0 = r * 1.5f, p->size1 = r * 4.5f;
  }

  for (int i = 0; i < b.smoke; i++) {
    Particle *p = new_particle(smoke);
    float vx = 2 * fx_rand() - 1;
    float vy = fx_rand() * 1.5f;
    float vz = 2 * fx_rand() - 1;
    float v[3];
    unit_of(vx, vy, vz, v);
    if (!p) break;
    set3(p->position, centre[0] + v[0] * r * 0.3f, centre[1] + v[1] * r * 0.3f, centre[2] + v[2] * r * 0.3f);
    set3(p->velocity, v[0] * r * 1.2f, v[1] * r * 1.2f + 2, v[2] * r * 1.2f);
    p->lifetime = fx_rand() * 1.5f + 1.5f;
    p->rotation = fx_rand() * 360;
    p->rotSpeed = (fx_rand() - 0.5f) * 40;
    set3(p->color0, 0.35f, 0.35f, 0.35f);
    set3(p->color1, 0.55f, 0.55f, 0.55f);
    p->alpha0 = 0.7f, p->alpha1 = 0;
    p->size0 = r * 0.8f, p->size1 = r * 1.8f;
  }
}

bool is_class(const Instance *inst, const char *name) {
  return inst->class_name && strcmp(inst->class_name, name) == 0;
}

} // namespace

FxBurstSize fxe_burst_size(double x) {
  if (std::isnan(x)) x = 0;
  if (x < 0.5) return {0.5f, 30, 10};
  float r = (float)std::min(x, 60.0);
  float k = r * 10;
  if (k < 30) return {r, 30, 10};
  int sparks = (int)std::min(k, 160.0f); // k is at most 600 here: the conversion is safe
  return {r, sparks, sparks / 3};
}

int fxe_emit_count(double x) { return (int)clampf(x, 0, 4000); }

void fxe_look_emit(EmitterRecord *rec, Instance *inst, int n) {
  if (n <= 0 || rec->kind < 1 || rec->kind > 3) return;
  float base[3] = {0, 0, 0}, half = 0;
  if (inst->parent) half = part_top(inst->parent, base);
  switch (rec->kind) {
  case 1: emit_fire(rec, inst, base, half, n); break;
  case 2: emit_smoke(rec, inst, base, half, n); break;
  default: emit_sparkles(rec, inst, base, half, n); break;
  }
}

void fxe_command(Instance *inst, const char *text, double value) {
  if (!inst || !text) return;
  // An explosion shows even when its instance was destroyed in the frame that queued it.
  if (strcmp(text, "explode") == 0) {
    burst(inst, value);
    return;
  }
  if (inst->destroyed) return;
  bool emit = strcmp(text, "emit") == 0, clear = strcmp(text, "clear") == 0;
  if (!emit && !clear) return;
  // A Trail's "clear" belongs to the trails, which keep their own records.
  if (clear && is_class(inst, "Trail")) {
    fxe_trail_clear(inst);
    return;
  }
  if (!is_class(inst, "ParticleEmitter")) return;
  EmitterRecord *rec = find_emitter(inst);
  if (!rec) return;
  rec->kind = FXE_EMITTER;
  if (clear) rec->count = 0;
  else spawn_emitter(rec, inst, fxe_emit_count(value)); // whether or not the emitter is enabled
}
