// constraints.cpp - Constraints between assemblies: ropes, rods, springs, align and velocity
// constraints. Only free assemblies are moved or given velocity; other ends hold still.
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The assembly of a constraint's end, or NULL when its attachment's parent is not a part of the
// frame.
Body *end_body(const ConEnd &e) {
  if (e.part < 0) return nullptr;
  sleep_mixed(g_sim.frame.body_of[e.part]); // a constraint acts on it: awake for this step
  return &g_sim.graph.bodies[g_sim.frame.body_of[e.part]];
}

// The end's attachment in world space (bodies_attach_world); rot may be NULL for the kinds that
// do not turn by it.
bool end_world(const ConEnd &e, float pos[3], Mat3 *rot) {
  if (!e.placed) return false;
  bodies_attach_place(e.parent, e.pos, e.ori, pos, rot);
  return true;
}

// Whether end e is on a still part whose record holds its pose this step: its world position is
// then the one it had in the last step.
bool end_on_held_part(const ConEnd &e) {
  return e.part >= 0 && part_still(e.part) && g_sim.frame.snap_ok[e.part] == SNAP_HELD;
}

// The world position of end `which` of the constraint whose record is in, as end_world gives
// it. An end on a still part whose record holds its pose this step takes the position it had in
// this step or the last, while its record is the same, instead of reading its part's record (a
// rope's anchor on an anchored part, read twice a step, is often the only reason that record is
// read at all). The checked builds read the record all the same and stop when the two differ.
bool end_pos(const ConIn &in, int which, float pos[3]) {
  const ConEnd &e = in.end[which];
  if (!e.placed) return false;
  SimGraph &gr = g_sim.graph;
  if (gr.con_place.size() != gr.con_in.size()) gr.con_place.resize(gr.con_in.size(), SimGraph::ConPlace{});
  SimGraph::ConPlace &c = gr.con_place[static_cast<size_t>(&in - gr.con_in.data())];
  if (!end_on_held_part(e)) {
    // A part that moved, even within a step, keeps nothing: it may hold its new pose later.
    if (c.pass[which] != 0) c.pass[which] = 0;
    bodies_attach_place(e.parent, e.pos, e.ori, pos, nullptr);
    return true;
  }
  const uint32_t now = gr.joint_pass;
  if (c.epoch[which] == in.epoch && c.pass[which] != 0 && (c.pass[which] == now || c.pass[which] + 1 == now)) {
    memcpy(pos, c.pos[which], sizeof c.pos[which]);
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
    float fresh[3];
    bodies_attach_place(e.parent, e.pos, e.ori, fresh, nullptr);
    if (memcmp(fresh, pos, sizeof fresh) != 0) {
      fprintf(stderr, "physics: the kept place of a constraint's end differs from its part's record\n");
      abort();
    }
#endif
  } else {
    bodies_attach_place(e.parent, e.pos, e.ori, pos, nullptr);
    memcpy(c.pos[which], pos, sizeof c.pos[which]);
    c.epoch[which] = in.epoch;
  }
  c.pass[which] = now;
  return true;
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

// Ropes, rods and springs: both passes. A spring keeps Stiffness, FreeLength, Damping and
// MaxForce in num[0..3], LimitsEnabled in flag and MinLength and MaxLength in num[4..5]; a rope
// or rod its Length in num[0], and a rope WinchEnabled in flag and WinchSpeed and WinchTarget in
// num[1..2].
void distance_constraint(Instance *c, ConIn &in, int cls, Body *a, Body *b, float dt, int pass) {
  const Ids &id = ids();
  float pA[3], pB[3];
  if (!a || !b || a == b || !end_pos(in, 0, pA) || !end_pos(in, 1, pB)) return;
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
    // written back (nor read: the record holds what it was).
    const double now = len;
    if (in.cur_slot && memcmp(&in.cur, &now, sizeof now) != 0) {
      in.cur_slot->v[0] = now;
      prop_count_write(cls == 2 ? id.CurrentLength : id.CurrentDistance);
      in.cur = now;
    }
    if (W == 0) return;
  }

  if (cls == 2) { // spring
    if (pass == 0) {
      float rel = (b->v[0] - a->v[0]) * n[0] + (b->v[1] - a->v[1]) * n[1] +
                  (b->v[2] - a->v[2]) * n[2];
      float F = in.num[0] * (len - in.num[1]) + in.num[2] * rel;
      float mf = in.num[3];
      F = F < -mf ? -mf : (F > mf ? mf : F);
      if (!std::isfinite(F)) return;
      if (freeA)
        for (int k = 0; k < 3; k++) a->v[k] += n[k] * (F * wA * dt);
      if (freeB)
        for (int k = 0; k < 3; k++) b->v[k] -= n[k] * (F * wB * dt);
    } else if (in.flag) {
      float lo = in.num[4], hi = in.num[5];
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
  float L = in.num[0];
  if (cls == 0 && in.flag) {
    float step = in.num[1] * dt, want = in.num[2] - L;
    L += want < -step ? -step : (want > step ? step : want);
    if (!std::isfinite(L)) return;
    if (PropSlot *s = prop_edit(c, id.Length)) {
      s->v[0] = L;
      in.num[0] = static_cast<float>(s->v[0]); // as the record would read it again
    }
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

// AlignPosition: Mode in mode, Position in vec (has_vec), RigidityEnabled in flag,
// Responsiveness, MaxForce and MaxVelocity in num[0..2].
void align_position(const ConIn &in, Body *a) {
  float pA[3], target[3];
  if (!a || a->kind != BODY_FREE || !end_pos(in, 0, pA)) return;
  if (in.mode == 0) {
    for (int k = 0; k < 3; k++) target[k] = in.has_vec ? in.vec[k] : pA[k];
  } else if (!end_pos(in, 1, target)) {
    return;
  }
  float d[3] = {target[0] - pA[0], target[1] - pA[1], target[2] - pA[2]};
  if (!finite3(d)) return;
  if (in.flag) {
    bodies_move(a, d);
    a->v[0] = a->v[1] = a->v[2] = 0;
    return;
  }
  float k = gain(in.num[0]);
  if (!(in.num[1] > 0)) return;
  float v[3];
  for (int i = 0; i < 3; i++) v[i] = d[i] * k * 0.5f;
  limit_len(v, in.num[2]);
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

// AlignOrientation: Mode in mode, the rotation of a CFrame whose numbers are finite in frame
// (has_frame), RigidityEnabled in flag, Responsiveness, MaxTorque and MaxAngularVelocity in
// num[0..2].
void align_orientation(const ConIn &in, Body *a) {
  float pos[3];
  Mat3 Rc, Rt;
  if (!a || a->kind != BODY_FREE || !end_world(in.end[0], pos, &Rc)) return;
  if (in.mode == 0) {
    mat3_identity(&Rt);
    if (in.has_frame) memcpy(Rt.m, in.frame, sizeof Rt.m);
  } else if (!end_world(in.end[1], pos, &Rt)) {
    return;
  }
  float r[3];
  rotation_between(&Rt, &Rc, r);
  if (!finite3(r)) return;
  if (in.flag) {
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
  float k = gain(in.num[0]);
  if (!(in.num[1] > 0)) return;
  float w[3];
  for (int i = 0; i < 3; i++) w[i] = r[i] * k * 0.5f;
  limit_len(w, in.num[2]);
  set_vel(a->w, w);
}

// LinearVelocity (angular = false) and AngularVelocity (angular = true): the velocity in vec
// (has_vec), MaxForce or MaxTorque in num[0], RelativeTo in mode.
void velocity_constraint(const ConIn &in, bool angular, Body *a) {
  if (!a || a->kind != BODY_FREE) return;
  if (!in.has_vec || !(in.num[0] > 0)) return;
  float v[3] = {in.vec[0], in.vec[1], in.vec[2]};
  const int rel = in.mode;
  float pos[3], out[3];
  Mat3 R;
  if ((rel == 0 && end_world(in.end[0], pos, &R)) || (rel == 1 && end_world(in.end[1], pos, &R))) {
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

// Reads what the passes of constraint c, of kind k, read of its slots and its attachments' into
// *in; every other byte of *in is 0. The numbers are kept as the passes use them (see the
// functions above).
void con_read(Instance *c, ConKind k, ConIn *in) {
  const Ids &id = ids();
  memset(in, 0, sizeof *in);
  in->enabled = P_bool(c, id.Enabled) ? 1 : 0;
  // Only the constraints that turn or steer by an attachment's frame read its orientation.
  const bool frame = k == CON_ALIGN_ORI || k == CON_LINVEL || k == CON_ANGVEL;
  const int slots[2] = {id.Attachment0, id.Attachment1};
  for (int e = 0; e < 2; e++) {
    ConEnd &end = in->end[e];
    end.part = -1;
    const Instance *att = P_inst(c, slots[e]);
    if (!att) continue;
    end.parent = att->parent;
    end.part = part_index(att->parent);
    end.placed = bodies_attach_numbers(att, end.pos, frame ? end.ori : nullptr);
  }
  auto vec = [&](int slot_id) {
    if (const PropSlot *s = prop_get(c, slot_id)) {
      in->has_vec = 1;
      for (int q = 0; q < 3; q++) in->vec[q] = static_cast<float>(s->v[q]);
    }
  };
  auto cur = [&](int slot_id) {
    if (const int at = prop_slot(c, slot_id); at >= 0) {
      in->cur_slot = &c->prop_slots[at];
      in->cur = in->cur_slot->v[0];
    }
  };
  switch (k) {
  case CON_SPRING:
    in->num[0] = numf(c, id.Stiffness), in->num[1] = numf(c, id.FreeLength);
    in->num[2] = numf(c, id.Damping), in->num[3] = numf(c, id.MaxForce);
    in->flag = P_bool(c, id.LimitsEnabled) ? 1 : 0;
    in->num[4] = numf(c, id.MinLength), in->num[5] = numf(c, id.MaxLength);
    cur(id.CurrentLength);
    break;
  case CON_ROPE:
    in->flag = P_bool(c, id.WinchEnabled) ? 1 : 0;
    in->num[1] = numf(c, id.WinchSpeed), in->num[2] = numf(c, id.WinchTarget);
    [[fallthrough]];
  case CON_ROD:
    in->num[0] = numf(c, id.Length);
    cur(id.CurrentDistance);
    break;
  case CON_ALIGN_POS:
    in->mode = num_int(P_num(c, id.Mode));
    vec(id.Position);
    in->flag = P_bool(c, id.RigidityEnabled) ? 1 : 0;
    in->num[0] = numf(c, id.Responsiveness), in->num[1] = numf(c, id.MaxForce), in->num[2] = numf(c, id.MaxVelocity);
    break;
  case CON_ALIGN_ORI: {
    in->mode = num_int(P_num(c, id.Mode));
    const PropSlot *s = prop_get(c, id.CFrame);
    if (s && s->array && s->count >= 12) {
      bool ok = true;
      for (int q = 3; q < 12; q++) ok = ok && std::isfinite(s->array[q]);
      if (ok) {
        in->has_frame = 1;
        memcpy(in->frame, s->array + 3, sizeof in->frame);
      }
    }
    in->flag = P_bool(c, id.RigidityEnabled) ? 1 : 0;
    in->num[0] = numf(c, id.Responsiveness), in->num[1] = numf(c, id.MaxTorque);
    in->num[2] = numf(c, id.MaxAngularVelocity);
    break;
  }
  case CON_LINVEL:
  case CON_ANGVEL:
    vec(k == CON_ANGVEL ? id.AngularVelocity : id.VectorVelocity);
    in->num[0] = numf(c, k == CON_ANGVEL ? id.MaxTorque : id.MaxForce);
    in->mode = num_int(P_num(c, id.RelativeTo));
    break;
  case CON_NONE:
    break;
  }
}

// The properties con_read reads, of constraints and of attachments.
const std::vector<int> &read_ids() {
  static const std::vector<int> list = [] {
    const Ids &id = ids();
    return std::vector<int>{id.Enabled, id.Attachment0, id.Attachment1, id.Length, id.WinchEnabled, id.WinchTarget,
                            id.WinchSpeed, id.CurrentDistance, id.FreeLength, id.Stiffness, id.Damping, id.MaxForce,
                            id.LimitsEnabled, id.MinLength, id.MaxLength, id.CurrentLength, id.Mode, id.Position,
                            id.RigidityEnabled, id.Responsiveness, id.MaxVelocity, id.CFrame, id.MaxAngularVelocity,
                            id.MaxTorque, id.VectorVelocity, id.RelativeTo, id.AngularVelocity, id.Orientation};
  }();
  return list;
}

// The record of the constraint at place i, made again unless it holds (the checked builds read
// the slots all the same and stop when the record differs).
ConIn &con_in(int32_t i, ConKind k) {
  SimGraph &gr = g_sim.graph;
  return slot_keep_record(gr.con_keep, gr.con_in[static_cast<size_t>(i)],
                          [i, k](ConIn *in) { con_read(g_sim.graph.cons.items[i], k, in); }, "constraint", i);
}

// Asks for what the record of list[q + k] leads to, a few places ahead: the record, then its
// ends' parts and their assemblies, and in the second pass the current length's slot, which it
// may write. Hints only.
void con_in_prefetch(const int32_t *list, int32_t n, int32_t q, int pass) {
  const SimGraph &gr = g_sim.graph;
  if (q + 8 < n) {
    prefetch_lines(&gr.con_in[static_cast<size_t>(list[q + 8])], sizeof(ConIn));
  }
  if (q + 4 < n) {
    const ConIn &in = gr.con_in[static_cast<size_t>(list[q + 4])];
    if (in.epoch == gr.con_keep.epoch) {
      for (const ConEnd &e : in.end)
        if (e.part >= 0) {
          // Such an end mostly keeps its place (end_pos): its record's lines would be fetched
          // for nothing.
          if (!end_on_held_part(e)) part_prefetch(e.parent);
          __builtin_prefetch(&gr.bodies[g_sim.frame.body_of[e.part]]);
        }
      if (pass == 1 && in.cur_slot) __builtin_prefetch(in.cur_slot, 1);
    }
  }
}

} // namespace

void constraints_apply(float dt, int pass) {
  const Ids &id = ids();
  SimGraph &gr = g_sim.graph;
  // The first pass lists the constraints that act in each pass (the tree does not change during
  // the step); each pass then visits its own.
  const uint32_t kept = bodies_kept_lists();
  if (pass == 0 && (kept == 0 || gr.con_kinds_lists != kept || gr.con_kinds.size() != static_cast<size_t>(gr.cons.count))) {
    gr.con_kinds.clear();
    gr.con_first.clear();
    gr.con_second.clear();
    gr.con_kinds_lists = bodies_list_visit();
    for (int32_t i = 0; i < gr.cons.count; i++) {
      if (i + kPartAhead < gr.cons.count) __builtin_prefetch(gr.cons.items[i + kPartAhead]); // its class
      const ConKind k = con_kind(gr.cons.items[i]->class_name);
      gr.con_kinds.push_back(static_cast<uint8_t>(k));
      if (acts_in(k, 0)) gr.con_first.push_back(i);
      if (acts_in(k, 1)) gr.con_second.push_back(i);
    }
  }
  // The records hold while the lists are theirs (across steps: kept; between the passes of one
  // step: the same) and no property they read has been written since the last pass.
  const std::vector<int> &rids = read_ids();
  const uint32_t lists = pass == 0 ? kept : bodies_list_visit();
  const bool holds = slot_keep_holds(gr.con_keep, rids, lists, gr.con_in.size() == static_cast<size_t>(gr.cons.count));
  if (!holds) gr.con_in.resize(static_cast<size_t>(gr.cons.count));
  const std::vector<int32_t> &list = pass == 0 ? gr.con_first : gr.con_second;
  const int32_t n = static_cast<int32_t>(list.size());
  for (int32_t q = 0; q < n; q++) {
    if (holds)
      con_in_prefetch(list.data(), n, q, pass);
    else
      constraints_prefetch(list.data(), n, q, id, pass);
    const int32_t i = list[q];
    const ConKind k = static_cast<ConKind>(gr.con_kinds[static_cast<size_t>(i)]);
    ConIn &in = con_in(i, k);
    if (!in.enabled) continue;
    Body *a = end_body(in.end[0]), *b = end_body(in.end[1]);
    Instance *c = gr.cons.items[i];
    switch (k) {
    case CON_ROPE: distance_constraint(c, in, 0, a, b, dt, pass); break;
    case CON_ROD: distance_constraint(c, in, 1, a, b, dt, pass); break;
    case CON_SPRING: distance_constraint(c, in, 2, a, b, dt, pass); break;
    case CON_ALIGN_POS: align_position(in, a); break;
    case CON_ALIGN_ORI: align_orientation(in, a); break;
    case CON_LINVEL: velocity_constraint(in, false, a); break;
    case CON_ANGVEL: velocity_constraint(in, true, a); break;
    case CON_NONE: break;
    }
  }
  // What this pass leaves, its own writes counted.
  slot_keep_seen(gr.con_keep, rids);
}
