// contacts.cpp - Assembly contacts: free assemblies pushed out of other parts along the axis of
// least penetration, landing and friction, motor-wheel drive, and terrain and water support.
//
// There is no contact solver and no restitution: each contact is a positional push-out of
// world-aligned boxes with simple velocity rules. Fixed and driven assemblies are immovable
// obstacles; held assemblies and the local character's parts are no obstacles at all (their
// own code moves them). The pass allocates nothing and cannot fail.
#include <cmath>

#include "body.h"
#include "contacts.h"
#include "engine.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "terrain.h"

namespace {

int id_actuator = -1;

// Per-second decay rates of resting contact: 2 % of the sliding speed and 5 % of the spin are
// left after a second.
constexpr float kSlideDecay = 0.02f, kSpinDecay = 0.05f, kWaterDecay = 0.3f;

struct Drive {
  int count;
  float ax, az;
};

void rest_friction(Body *b, float slide, float spin) {
  b->v[0] *= slide;
  b->v[2] *= slide;
  for (float &c : b->w) c *= spin;
}

// ActuatorType read as the property's truncated number; 1 is Motor. Written as a range test so
// that a NaN or huge value is simply not a motor.
bool hinge_is_motor(const Instance *hinge) {
  double t = P_num(hinge, id_actuator);
  return t >= 1.0 && t < 2.0;
}

// Gathers the drive of every motor hinge whose wheel (its second part) is member mi, at a
// resting contact of that member.
void gather_drive(int32_t mi, Drive *drive) {
  const Instance *m = P[mi];
  for (int32_t s = adjHead[mi]; s >= 0; s = adjNext[s]) {
    const Edge &e = edges[s / 2];
    if (e.kind != EDGE_HINGE || e.b != mi || !e.joint || !e.state || !hinge_is_motor(e.joint)) continue;
    // Half of the larger of size.y and size.z; a damaged size reads as 0 (no drive, no NaN).
    float half[3];
    part_half_size(m, half);
    float r = half[1] > half[2] ? half[1] : half[2];
    Mat3 Ra;
    rot_matrix(P[e.a]->orientation, &Ra);
    float k[3];
    dir_world(k, &Ra, e.state->axis);
    float sp = -e.state->speed * r;
    drive->count++;
    drive->ax += -k[2] * sp;
    drive->az += k[0] * sp;
  }
}

// Pushes the assemblies of member m (box A) and part u apart and applies the velocity rules.
void resolve_pair(Body *b, int32_t mi, int32_t ui, float alo[3], float ahi[3], const float blo[3],
                  const float bhi[3], float slide, float spin, Drive *drive) {
  const Instance *m = P[mi], *u = P[ui];
  Body *o = &bodies[bodyOf[ui]];
  float pen[3];
  for (int a = 0; a < 3; a++) {
    float p1 = ahi[a] - blo[a], p2 = bhi[a] - alo[a];
    pen[a] = p1 < p2 ? p1 : p2;
  }
  // Least penetration; ties go to Y, then X, then Z.
  int axis = 1;
  if (pen[0] < pen[1] || pen[2] < pen[1]) axis = pen[2] < pen[0] ? 2 : 0;
  float d[3] = {0.0f, 0.0f, 0.0f};
  d[axis] = m->position[axis] >= u->position[axis] ? pen[axis] : -pen[axis];

  const bool other_free = o->kind == BODY_FREE;
  float mine[3] = {d[0], d[1], d[2]};
  if (other_free) {
    float theirs[3];
    for (int a = 0; a < 3; a++) {
      mine[a] = d[a] / 2.0f;
      theirs[a] = -mine[a];
    }
    move_body(b, mine);
    move_body(o, theirs);
  } else {
    move_body(b, mine);
  }
  // move_body refuses a non-finite push, and so does the box.
  if (std::isfinite(mine[axis])) {
    alo[axis] += mine[axis];
    ahi[axis] += mine[axis];
  }

  float *v = b->v;
  if (axis == 1) {
    bool closing = d[1] > 0.0f ? v[1] < 0.0f : v[1] > 0.0f;
    if (closing) {
      if (other_free) {
        float avg = (v[1] + o->v[1]) / 2.0f;
        v[1] = avg;
        o->v[1] = avg;
      } else {
        v[1] = 0.0f;
      }
    }
    if (d[1] > 0.0f) { // resting on u
      rest_friction(b, slide, spin);
      gather_drive(mi, drive);
    }
  } else if ((d[axis] > 0.0f && v[axis] < 0.0f) || (d[axis] < 0.0f && v[axis] > 0.0f)) {
    v[axis] = 0.0f;
  }
}

void terrain_support(Body *b, float slide, float spin, float dt) {
  float depth = 0.0f;
  for (int32_t k = 0; k < b->count; k++) {
    const Instance *m = P[b->members[k]];
    if (!m->can_collide) continue;
    float lo[3], hi[3];
    part_aabb(m, lo, hi);
    const float xs[5] = {lo[0], hi[0], lo[0], hi[0], (lo[0] + hi[0]) / 2.0f};
    const float zs[5] = {lo[2], lo[2], hi[2], hi[2], (lo[2] + hi[2]) / 2.0f};
    for (int c = 0; c < 5; c++) {
      float h;
      if (terrain_height(xs[c], zs[c], &h) && h - lo[1] > depth) depth = h - lo[1];
    }
  }
  if (depth > 0.0f) {
    const float up[3] = {0.0f, depth, 0.0f};
    move_body(b, up);
    if (b->v[1] < 0.0f) b->v[1] = 0.0f;
    rest_friction(b, slide, spin);
  }
  const Instance *root = b->root >= 0 ? P[b->root] : nullptr;
  float level;
  if (root && terrain_water_at(root->position[0], root->position[2], &level) && level > root->position[1]) {
    // Buoyancy exceeds gravity by a tenth, so a free assembly floats up.
    float f = std::pow(kWaterDecay, dt);
    b->v[0] *= f;
    b->v[2] *= f;
    b->v[1] = b->v[1] * f + 1.1f * g_gravity * dt;
  }
}

} // namespace

void assembly_contacts(float dt) {
  if (id_actuator < 0) id_actuator = prop_intern("ActuatorType");
  const float slide = std::pow(kSlideDecay, dt), spin = std::pow(kSpinDecay, dt);
  const int terrain = terrain_on();
  for (int32_t bi = 0; bi < nbodies; bi++) {
    Body *b = &bodies[bi];
    if (b->kind != BODY_FREE) continue;
    Drive drive = {0, 0.0f, 0.0f};
    for (int32_t k = 0; k < b->count; k++) {
      int32_t mi = b->members[k];
      if (!P[mi]->can_collide) continue;
      float alo[3], ahi[3];
      part_aabb(P[mi], alo, ahi);
      for (int32_t ui = 0; ui < NP; ui++) {
        const Instance *u = P[ui];
        if (!u->can_collide || bodyOf[ui] == bi || phys_in_char(u) || bodies[bodyOf[ui]].kind == BODY_HELD) continue;
        float blo[3], bhi[3];
        part_aabb(u, blo, bhi);
        if (!phys_overlap(alo, ahi, blo, bhi)) continue;
        resolve_pair(b, mi, ui, alo, ahi, blo, bhi, slide, spin, &drive);
      }
    }
    if (drive.count > 0) {
      float f = 6.0f * dt < 1.0f ? 6.0f * dt : 1.0f;
      float n = (float)drive.count;
      b->v[0] += (drive.ax / n - b->v[0]) * f;
      b->v[2] += (drive.az / n - b->v[2]) * f;
    }
    if (terrain) terrain_support(b, slide, spin, dt);
  }
}
