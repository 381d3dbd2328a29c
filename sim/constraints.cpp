// constraints.cpp - Constraints between assemblies: ropes, rods, springs, align and velocity
// constraints. Only free assemblies are moved or given velocity; other ends hold still.
#include <cmath>
#include <cstring>
#include <vector>

#include "body.h"
#include "sleep.h"
#include "instance.h"
#include "props.h"

namespace {

struct Ids {
  int Enabled, Attachment0, Attachment1, Length, WinchEnabled, WinchTarget, WinchSpeed,
      CurrentDistance, FreeLength, Stiffness, Damping, MaxForce, LimitsEnabled, MinLength,
      MaxLength, CurrentLength, Mode, Position, RigidityEnabled, Responsiveness, MaxVelocity,
      CFrame, MaxAngularVelocity, MaxTorque, VectorVelocity, RelativeTo, AngularVelocity, Orientation;
};
const Ids &ids() {
  static Ids s = {
      prop_intern("Enabled"),         prop_intern("Attachment0"),    prop_intern("Attachment1"),
      prop_intern("Length"),          prop_intern("WinchEnabled"),   prop_intern("WinchTarget"),
      prop_intern("WinchSpeed"),      prop_intern("CurrentDistance"), prop_intern("FreeLength"),
      prop_intern("Stiffness"),       prop_intern("Damping"),        prop_intern("MaxForce"),
      prop_intern("LimitsEnabled"),   prop_intern("MinLength"),      prop_intern("MaxLength"),
      prop_intern("CurrentLength"),   prop_intern("Mode"),           prop_intern("Position"),
      prop_intern("RigidityEnabled"), prop_intern("Responsiveness"), prop_intern("MaxVelocity"),
      prop_intern("CFrame"),          prop_intern("MaxAngularVelocity"), prop_intern("MaxTorque"),
      prop_intern("VectorVelocity"),  prop_intern("RelativeTo"),     prop_intern("AngularVelocity"),
      prop_intern("Orientation")};
  return s;
}

constexpr float PI_F = 3.14159265f;

inline float numf(const Instance *inst, int id) { return static_cast<float>(P_num(inst, id)); }
inline int num_int(double v) { return v > -2e9 && v < 2e9 ? static_cast<int>(v) : 0; }
inline bool finite3(const float v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline void mat_vec(const Mat3 *R, const float v[3], float out[3]) {
  const float *m = R->m;
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

// The assembly of an attachment's parent part, or NULL when it is not a part of the frame.
Body *end_body(const Instance *att) {
  if (!att) return nullptr;
  int i = part_index(att->parent);
  if (i < 0) return nullptr;
  sleep_mixed(g_sim.frame.body_of[i]); // a constraint acts on it: awake for this step
  return &g_sim.graph.bodies[g_sim.frame.body_of[i]];
}

float inv_mass(const Body *b) {
  if (b->kind != BODY_FREE) return 0;
  return 1 / (b->mass > 0.01f ? b->mass : 0.01f);
}

void set_vel(float dst[3], const float v[3]) {
  if (finite3(v)) memcpy(dst, v, sizeof(float) * 3);
}

// Responsiveness as a gain: 1..200.
float gain(float resp) { return resp < 1 ? 1.0f : (resp > 200 ? 200.0f : resp); }

// v scaled down to length at most max (a length of at most 1e-6 gives 0).
void limit_len(float v[3], float max) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > max)) return;
  for (int k = 0; k < 3; k++) v[k] = len > 1e-6f ? v[k] / len * max : 0.0f;
}

// Ropes, rods and springs: both passes.
void distance_constraint(Instance *c, int cls, Body *a, Body *b, const Instance *A0,
                         const Instance *A1, float dt, int pass) {
  const Ids &id = ids();
  float pA[3], pB[3];
  if (!a || !b || a == b || !bodies_attach_world(A0, pA, nullptr) || !bodies_attach_world(A1, pB, nullptr))
    return;
  float d[3] = {pB[0] - pA[0], pB[1] - pA[1], pB[2] - pA[2]};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  float n[3] = {0, -1, 0};
  if (len > 1e-5f)
    for (int k = 0; k < 3; k++) n[k] = d[k] / len;
  float wA = inv_mass(a), wB = inv_mass(b), W = wA + wB;
  bool freeA = a->kind == BODY_FREE, freeB = b->kind == BODY_FREE;
  if (pass == 0 && W == 0) return;
  if (pass == 1) {
    // Left clean when it already holds bit for bit: a still rope's slot line need not be
    // written back.
    const double now = len;
    if (PropSlot *s = prop_edit(c, cls == 2 ? id.CurrentLength : id.CurrentDistance);
        s && memcmp(&s->v[0], &now, sizeof now) != 0)
      s->v[0] = now;
    if (W == 0) return;
  }

  if (cls == 2) { // spring
    if (pass == 0) {
      float rel = (b->v[0] - a->v[0]) * n[0] + (b->v[1] - a->v[1]) * n[1] +
                  (b->v[2] - a->v[2]) * n[2];
      float F = numf(c, id.Stiffness) * (len - numf(c, id.FreeLength)) + numf(c, id.Damping) * rel;
      float mf = numf(c, id.MaxForce);
      F = F < -mf ? -mf : (F > mf ? mf : F);
      if (!std::isfinite(F)) return;
      if (freeA)
        for (int k = 0; k < 3; k++) a->v[k] += n[k] * (F * wA * dt);
      if (freeB)
        for (int k = 0; k < 3; k++) b->v[k] -= n[k] * (F * wB * dt);
    } else if (P_bool(c, id.LimitsEnabled)) {
      float lo = numf(c, id.MinLength), hi = numf(c, id.MaxLength);
      float target = len < lo ? lo : (len < hi ? len : hi);
      if (target == len) return;
      float e = len - target;
      float ma[3], mb[3];
      for (int k = 0; k < 3; k++) ma[k] = n[k] * (wA * e / W), mb[k] = -n[k] * (wB * e / W);
      if (freeA) bodies_move(a, ma);
      if (freeB) bodies_move(b, mb);
    }
    return;
  }

  if (pass != 1) return;
  float L = numf(c, id.Length);
  if (cls == 0 && P_bool(c, id.WinchEnabled)) {
    float step = numf(c, id.WinchSpeed) * dt, want = numf(c, id.WinchTarget) - L;
    L += want < -step ? -step : (want > step ? step : want);
    if (!std::isfinite(L)) return;
    if (PropSlot *s = prop_edit(c, id.Length)) s->v[0] = L;
  }
  if (cls == 0 ? !(len > L) : !(std::fabs(len - L) > 0.0001f)) return;
  float e = len - L;
  float ma[3], mb[3];
  for (int k = 0; k < 3; k++) ma[k] = n[k] * (wA * e / W), mb[k] = -n[k] * (wB * e / W);
  if (freeA) bodies_move(a, ma);
  if (freeB) bodies_move(b, mb);
  float rel =
      (b->v[0] - a->v[0]) * n[0] + (b->v[1] - a->v[1]) * n[1] + (b->v[2] - a->v[2]) * n[2];
  if (cls == 1 || rel > 0) {
    float va[3], vb[3];
    for (int k = 0; k < 3; k++) {
      va[k] = a->v[k] + n[k] * (wA * rel / W);
      vb[k] = b->v[k] - n[k] * (wB * rel / W);
    }
    if (freeA) set_vel(a->v, va);
    if (freeB) set_vel(b->v, vb);
  }
}

void align_position(Instance *c, Body *a, const Instance *A0, const Instance *A1) {
  const Ids &id = ids();
  float pA[3], target[3];
  if (!a || a->kind != BODY_FREE || !bodies_attach_world(A0, pA, nullptr)) return;
  if (num_int(P_num(c, id.Mode)) == 0) {
    const PropSlot *s = prop_get(c, id.Position);
    for (int k = 0; k < 3; k++) target[k] = s ? static_cast<float>(s->v[k]) : pA[k];
  } else if (!bodies_attach_world(A1, target, nullptr)) {
    return;
  }
  float d[3] = {target[0] - pA[0], target[1] - pA[1], target[2] - pA[2]};
  if (!finite3(d)) return;
  if (P_bool(c, id.RigidityEnabled)) {
    bodies_move(a, d);
    a->v[0] = a->v[1] = a->v[2] = 0;
    return;
  }
  float k = gain(numf(c, id.Responsiveness));
  if (!(numf(c, id.MaxForce) > 0)) return;
  float v[3];
  for (int i = 0; i < 3; i++) v[i] = d[i] * k * 0.5f;
  limit_len(v, numf(c, id.MaxVelocity));
  set_vel(a->v, v);
}

// The rotation vector (axis times angle) that turns Rc into Rt.
void rotation_between(const Mat3 *Rt, const Mat3 *Rc, float r[3]) {
  Mat3 Rct, D;
  mat3_transpose(Rc, &Rct);
  mat3_mul(Rt, &Rct, &D);
  const float *m = D.m;
  r[0] = r[1] = r[2] = 0;
  float c = (m[0] + m[4] + m[8] - 1) / 2;
  float angle = c < -1 ? PI_F : std::acos(c < 1 ? c : 1.0f);
  if (!(angle >= 0.0001f)) return;
  float ax[3] = {m[7] - m[5], m[2] - m[6], m[3] - m[1]};
  float len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  if (len < 1e-6f) {
    // A half turn: D = 2 k k^T - I, so the diagonal gives the axis's magnitudes and the
    // off-diagonal terms its signs relative to its largest component.
    for (int i = 0; i < 3; i++) {
      float q = (m[4 * i] + 1) / 2;
      ax[i] = std::sqrt(q > 0 ? q : 0.0f);
    }
    int big = 0;
    for (int i = 1; i < 3; i++)
      if (ax[i] > ax[big]) big = i;
    for (int j = 0; j < 3; j++)
      if (j != big && m[3 * big + j] + m[3 * j + big] < 0) ax[j] = -ax[j];
    len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  }
  if (!(len > 1e-6f)) return;
  for (int i = 0; i < 3; i++) r[i] = ax[i] / len * angle;
}

void align_orientation(Instance *c, Body *a, const Instance *A0, const Instance *A1) {
  const Ids &id = ids();
  float pos[3];
  Mat3 Rc, Rt;
  if (!a || a->kind != BODY_FREE || !bodies_attach_world(A0, pos, &Rc)) return;
  if (num_int(P_num(c, id.Mode)) == 0) {
    mat3_identity(&Rt);
    const PropSlot *s = prop_get(c, id.CFrame);
    if (s && s->array && s->count >= 12) {
      bool ok = true;
      for (int i = 3; i < 12; i++) ok = ok && std::isfinite(s->array[i]);
      if (ok) memcpy(Rt.m, s->array + 3, sizeof Rt.m);
    }
  } else if (!bodies_attach_world(A1, pos, &Rt)) {
    return;
  }
  float r[3];
  rotation_between(&Rt, &Rc, r);
  if (!finite3(r)) return;
  if (P_bool(c, id.RigidityEnabled)) {
    float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (rl > 1e-5f) {
      float k[3] = {r[0] / rl, r[1] / rl, r[2] / rl};
      Mat3 H, R, Rn;
      geom_rot_axis(k, rl, &H);
      for (int32_t q = 0; q < a->count; q++) {
        Instance *p = g_sim.frame.parts[a->members[q]];
        geom_rot_matrix(p->orientation, &R);
        mat3_mul(&H, &R, &Rn);
        float d[3] = {p->position[0] - a->com[0], p->position[1] - a->com[1],
                      p->position[2] - a->com[2]},
              t[3];
        mat_vec(&H, d, t);
        for (int i = 0; i < 3; i++) p->position[i] = a->com[i] + t[i];
        geom_matrix_to_orient(p->orientation, &Rn);
        inst_phys_changed(p);
      }
    }
    a->w[0] = a->w[1] = a->w[2] = 0;
    return;
  }
  float k = gain(numf(c, id.Responsiveness));
  if (!(numf(c, id.MaxTorque) > 0)) return;
  float w[3];
  for (int i = 0; i < 3; i++) w[i] = r[i] * k * 0.5f;
  limit_len(w, numf(c, id.MaxAngularVelocity));
  set_vel(a->w, w);
}

// LinearVelocity (angular = false) and AngularVelocity (angular = true).
void velocity_constraint(Instance *c, bool angular, Body *a, const Instance *A0,
                         const Instance *A1) {
  const Ids &id = ids();
  if (!a || a->kind != BODY_FREE) return;
  const PropSlot *s = prop_get(c, angular ? id.AngularVelocity : id.VectorVelocity);
  if (!s || !(numf(c, angular ? id.MaxTorque : id.MaxForce) > 0)) return;
  float v[3] = {static_cast<float>(s->v[0]), static_cast<float>(s->v[1]),
                static_cast<float>(s->v[2])};
  int rel = num_int(P_num(c, id.RelativeTo));
  float pos[3], out[3];
  Mat3 R;
  if ((rel == 0 && bodies_attach_world(A0, pos, &R)) || (rel == 1 && bodies_attach_world(A1, pos, &R))) {
    mat_vec(&R, v, out);
    memcpy(v, out, sizeof v);
  }
  set_vel(angular ? a->w : a->v, v);
}

// What each kind of constraint does in the two passes: ropes and rods act in the second pass
// only (their first-pass work has no effect), springs in both, the others in the first; a class
// of none of these (a hinge, which the joint graph takes) in neither.
enum ConKind { CON_NONE, CON_ROPE, CON_ROD, CON_SPRING, CON_ALIGN_POS, CON_ALIGN_ORI, CON_LINVEL, CON_ANGVEL };

ConKind con_kind(const char *cls) {
  if (!cls) return CON_NONE;
  if (!strcmp(cls, "RopeConstraint")) return CON_ROPE;
  if (!strcmp(cls, "RodConstraint")) return CON_ROD;
  if (!strcmp(cls, "SpringConstraint")) return CON_SPRING;
  if (!strcmp(cls, "AlignPosition")) return CON_ALIGN_POS;
  if (!strcmp(cls, "AlignOrientation")) return CON_ALIGN_ORI;
  if (!strcmp(cls, "LinearVelocity")) return CON_LINVEL;
  if (!strcmp(cls, "AngularVelocity")) return CON_ANGVEL;
  return CON_NONE;
}

bool acts_in(ConKind k, int pass) {
  if (k == CON_NONE) return false;
  if (k == CON_SPRING) return true;
  return (k == CON_ROPE || k == CON_ROD) == (pass == 1);
}

// Asks for what the constraint list[i + k] will read, a few places ahead: the record, then its
// slots, then its attachments' records, then their slots and parts. Each stage reads the lines an
// earlier one asked for, so the stages run at shrinking distances. Hints only: nothing moves.
void constraints_prefetch(const int32_t *list, int32_t n, int32_t i, const Ids &id, int pass) {
  Instance *const *items = g_sim.graph.cons.items;
  if (i + 12 < n) part_prefetch_head(items[list[i + 12]]);
  // The slots the pass reads (a class has only some of them).
  if (i + 8 < n) {
    const Instance *c = items[list[i + 8]];
    part_prefetch_props(c, {id.Enabled, id.Attachment0, id.Attachment1});
    if (pass == 0)
      part_prefetch_props(c, {id.Stiffness, id.FreeLength, id.Damping, id.MaxForce, id.Mode, id.Position,
                              id.RigidityEnabled, id.Responsiveness, id.MaxVelocity, id.CFrame,
                              id.MaxAngularVelocity, id.MaxTorque, id.VectorVelocity, id.RelativeTo,
                              id.AngularVelocity});
    else
      part_prefetch_props(c, {id.CurrentDistance, id.CurrentLength, id.LimitsEnabled, id.MinLength,
                              id.MaxLength, id.Length, id.WinchEnabled});
  }
  if (i + 4 < n) {
    for (int a : {id.Attachment0, id.Attachment1})
      if (const Instance *att = P_inst(items[list[i + 4]], a)) part_prefetch_head(att);
  }
  if (i + 2 < n) {
    // Only the constraints that turn or steer by an attachment's frame read its orientation.
    const ConKind k = static_cast<ConKind>(g_sim.graph.con_kinds[static_cast<size_t>(list[i + 2])]);
    const bool frame = k == CON_ALIGN_ORI || k == CON_LINVEL || k == CON_ANGVEL;
    for (int a : {id.Attachment0, id.Attachment1}) {
      if (const Instance *att = P_inst(items[list[i + 2]], a)) {
        if (frame)
          part_prefetch_props(att, {id.Position, id.Orientation});
        else
          part_prefetch_props(att, {id.Position});
        if (att->parent) part_prefetch(att->parent);
      }
    }
  }
}

} // namespace

void constraints_apply(float dt, int pass) {
  const Ids &id = ids();
  SimGraph &gr = g_sim.graph;
  // The first pass lists the constraints that act in each pass (the tree does not change during
  // the step); each pass then visits its own.
  if (pass == 0) {
    gr.con_kinds.clear();
    gr.con_first.clear();
    gr.con_second.clear();
    for (int32_t i = 0; i < gr.cons.count; i++) {
      if (i + kPartAhead < gr.cons.count) __builtin_prefetch(gr.cons.items[i + kPartAhead]); // its class
      const ConKind k = con_kind(gr.cons.items[i]->class_name);
      gr.con_kinds.push_back(static_cast<uint8_t>(k));
      if (acts_in(k, 0)) gr.con_first.push_back(i);
      if (acts_in(k, 1)) gr.con_second.push_back(i);
    }
  }
  const std::vector<int32_t> &list = pass == 0 ? gr.con_first : gr.con_second;
  const int32_t n = static_cast<int32_t>(list.size());
  for (int32_t q = 0; q < n; q++) {
    constraints_prefetch(list.data(), n, q, id, pass);
    const int32_t i = list[q];
    Instance *c = gr.cons.items[i];
    const Instance *A0 = P_inst(c, id.Attachment0), *A1 = P_inst(c, id.Attachment1);
    if (!P_bool(c, id.Enabled)) continue;
    Body *a = end_body(A0), *b = end_body(A1);
    switch (static_cast<ConKind>(gr.con_kinds[static_cast<size_t>(i)])) {
    case CON_ROPE: distance_constraint(c, 0, a, b, A0, A1, dt, pass); break;
    case CON_ROD: distance_constraint(c, 1, a, b, A0, A1, dt, pass); break;
    case CON_SPRING: distance_constraint(c, 2, a, b, A0, A1, dt, pass); break;
    case CON_ALIGN_POS: align_position(c, a, A0, A1); break;
    case CON_ALIGN_ORI: align_orientation(c, a, A0, A1); break;
    case CON_LINVEL: velocity_constraint(c, false, a, A0, A1); break;
    case CON_ANGVEL: velocity_constraint(c, true, a, A0, A1); break;
    case CON_NONE: break;
    }
  }
}
