// assembly.cpp - The assembly step: joints and assemblies, the characters' passes, hinges,
// gravity, constraints, integration, contacts and the write-back into the parts.
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "body.h"
#include "console.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "sleep.h"
#include "state.h"

int64_t sim_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

struct Ids {
  int ActuatorType, AngularVelocity, MotorMaxAcceleration, MotorMaxTorque, TargetAngle,
      AngularSpeed, ServoMaxTorque, LimitsEnabled, LowerAngle, UpperAngle, Restitution,
      CurrentAngle;
};
const Ids &ids() {
  static Ids s = {prop_intern("ActuatorType"),   prop_intern("AngularVelocity"),
                  prop_intern("MotorMaxAcceleration"), prop_intern("MotorMaxTorque"),
                  prop_intern("TargetAngle"),    prop_intern("AngularSpeed"),
                  prop_intern("ServoMaxTorque"), prop_intern("LimitsEnabled"),
                  prop_intern("LowerAngle"),     prop_intern("UpperAngle"),
                  prop_intern("Restitution"),    prop_intern("CurrentAngle")};
  return s;
}

inline float numf(const Instance *inst, int id) { return static_cast<float>(P_num(inst, id)); }

// An enum read as a number, truncated; a value that is not a finite int reads as 0.
inline int num_int(double v) { return v > -2e9 && v < 2e9 ? static_cast<int>(v) : 0; }

inline void mat_vec(const Mat3 *R, const float v[3], float out[3]) {
  const float *m = R->m;
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

// Torque about k of gravity on the part u, and its inertia about the axis through p.
void swing_term(const Instance *u, const float p[3], const float k[3], float *T, float *I) {
  float m = part_mass(u);
  float r[3] = {u->position[0] - p[0], u->position[1] - p[1], u->position[2] - p[2]};
  float rk = r[0] * k[0] + r[1] * k[1] + r[2] * k[2];
  float rp[3] = {r[0] - rk * k[0], r[1] - rk * k[1], r[2] - rk * k[2]};
  float f[3] = {0, -(g_engine.gravity * m), 0};
  float tau[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                  r[0] * f[1] - r[1] * f[0]};
  *T += tau[0] * k[0] + tau[1] * k[1] + tau[2] * k[2];
  float s[3];
  part_size(u, s);
  *I += m * ((s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / 12 +
             (rp[0] * rp[0] + rp[1] * rp[1] + rp[2] * rp[2]));
}

// 1 when part u is joined to part b directly by a rigid edge.
bool rigid_to(int32_t u, int32_t b) {
  for (int32_t s = g_sim.frame.adj_head[u]; s >= 0; s = g_sim.frame.adj_next[s]) {
    const Edge *e = &g_sim.graph.edges[s / 2];
    if (e->kind != EDGE_RIGID) continue;
    if ((e->a == u ? e->b : e->a) == b) return true;
  }
  return false;
}

// Reads what actuate_hinge reads of hinge h's slots into *in; every other byte of *in is 0.
void hinge_read(Instance *h, HingeIn *in) {
  const Ids &id = ids();
  memset(in, 0, sizeof *in);
  in->type = num_int(P_num(h, id.ActuatorType));
  if (in->type == 1) {
    in->num[0] = numf(h, id.AngularVelocity), in->num[1] = numf(h, id.MotorMaxAcceleration);
    in->num[2] = numf(h, id.MotorMaxTorque);
  } else if (in->type == 2) {
    in->num[0] = numf(h, id.AngularSpeed), in->num[1] = numf(h, id.ServoMaxTorque), in->num[2] = numf(h, id.TargetAngle);
  }
  in->limits = P_bool(h, id.LimitsEnabled) ? 1 : 0;
  if (in->limits) in->num[3] = numf(h, id.LowerAngle), in->num[4] = numf(h, id.UpperAngle), in->num[5] = numf(h, id.Restitution);
  if (const int at = prop_slot(h, id.CurrentAngle); at >= 0) {
    in->cur_slot = &h->prop_slots[at];
    in->cur = in->cur_slot->v[0];
  }
}

// The properties hinge_read reads.
const std::vector<int> &hinge_ids() {
  static const std::vector<int> list = [] {
    const Ids &id = ids();
    return std::vector<int>{id.ActuatorType,  id.AngularVelocity, id.MotorMaxAcceleration, id.MotorMaxTorque,
                            id.TargetAngle,   id.AngularSpeed,    id.ServoMaxTorque,       id.LimitsEnabled,
                            id.LowerAngle,    id.UpperAngle,      id.Restitution,          id.CurrentAngle};
  }();
  return list;
}

// The actuation record of the hinge of edge e, made again unless it holds (the checked builds
// read the slots all the same and stop when the record differs).
HingeIn &hinge_in(const Edge *e) {
  SimGraph &gr = g_sim.graph;
  const int32_t at = e->state->at;
  return slot_keep_record(gr.hinge_keep, gr.hinge_in[static_cast<size_t>(at)],
                          [e](HingeIn *in) { hinge_read(e->joint, in); }, "hinge", at);
}

void actuate_hinge(const Edge *e, HingeIn &in, float dt) {
  SimFrame &fr = g_sim.frame;
  const Ids &id = ids();
  JointState *rec = e->state;
  float th = rec->angle, om = rec->speed;
  const int type = in.type;
  if (type == 1) {
    float target = in.num[0];
    float acc = in.num[1];
    if (in.num[2] > 0) {
      float step = (acc < 1e6f ? acc : 1e6f) * dt;
      float d = target - om;
      if (d < -step)
        om -= step;
      else
        om += d < step ? d : step;
    }
  } else if (type == 2) {
    float speed = in.num[0];
    if (in.num[1] <= 0 || speed <= 0) {
      om = 0;
    } else {
      float want = (in.num[2] * 0.0174533f - th) / (dt > 0.0001f ? dt : 0.0001f);
      om = want < -speed ? -speed : (want > speed ? speed : want);
    }
  } else {
    // A free hinge swings under gravity: the torque about the axis through the pivot of the
    // second part and the parts welded straight to it.
    const Instance *A = fr.parts[e->a];
    Mat3 Ra;
    geom_rot_matrix(A->orientation, &Ra);
    float k[3], t[3], p[3];
    mat_vec(&Ra, rec->axis, k);
    mat_vec(&Ra, rec->anchor, t);
    for (int i = 0; i < 3; i++) p[i] = A->position[i] + t[i];
    float T = 0, I = 0.5f;
    // The assembly's members are the frame's parts of that assembly in index order.
    const Body *bb = &g_sim.graph.bodies[fr.body_of[e->b]];
    int counted = 0;
    for (int32_t q = 0; q < bb->count && counted < 64; q++) {
      int32_t u = bb->members[q];
      if (u != e->b && !rigid_to(u, e->b)) continue;
      swing_term(fr.parts[u], p, k, &T, &I);
      counted++;
    }
    float alpha = fr.nparts > 0 ? T / I : 0.0f;
    om = std::pow(0.6f, dt) * (om + alpha * dt);
  }
  th += om * dt;
  if (in.limits) {
    float lower = in.num[3] * 0.0174533f;
    float upper = in.num[4] * 0.0174533f;
    float rest = in.num[5];
    if (th < lower) {
      th = lower;
      om = -om * rest;
    }
    if (th > upper) {
      th = upper;
      om = -om * rest;
    }
  }
  if (th > 1000) th -= 999.0265f;
  if (th < -1000) th += 999.0265f;
  // Numbers a script set to infinity or NaN must not reach the parts' poses.
  if (!std::isfinite(th)) th = 0;
  if (!std::isfinite(om)) om = 0;
  rec->angle = th;
  rec->speed = om;
  if (in.cur_slot) {
    float d = std::fmod(th * 57.29578f, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    // Left clean when it already holds bit for bit (a still hinge's slot line is not written).
    const double now = d;
    if (memcmp(&in.cur, &now, sizeof now) != 0) {
      in.cur_slot->v[0] = now;
      prop_count_write(id.CurrentAngle);
      in.cur = now;
    }
  }
}

void integrate(Body *b, float dt) {
  Instance *root = g_sim.frame.parts[b->root];
  for (int i = 0; i < 3; i++) root->position[i] += b->v[i] * dt;
  float wl = std::sqrt(b->w[0] * b->w[0] + b->w[1] * b->w[1] + b->w[2] * b->w[2]);
  if (wl > 1e-5f) {
    float k[3] = {b->w[0] / wl, b->w[1] / wl, b->w[2] / wl};
    Mat3 H, R, Rn;
    geom_rot_axis(k, wl * dt, &H);
    float c[3], d[3], t[3];
    for (int i = 0; i < 3; i++) c[i] = b->com[i] + b->v[i] * dt;
    geom_rot_matrix(root->orientation, &R);
    mat3_mul(&H, &R, &Rn);
    for (int i = 0; i < 3; i++) d[i] = root->position[i] - c[i];
    mat_vec(&H, d, t);
    for (int i = 0; i < 3; i++) root->position[i] = c[i] + t[i];
    geom_matrix_to_orient(root->orientation, &Rn);
  }
  inst_phys_changed(root);
}

} // namespace

void body_gravity(Body *b, float dt) {
  if (b->kind != BODY_FREE || !(b->mass > 0)) return;
  float vy = b->v[1] - g_engine.gravity * dt;
  b->v[1] = vy > -300 ? vy : -300;
}

void body_advance(Body *b, float dt) {
  if (b->kind == BODY_FREE) integrate(b, dt);
  if ((b->kind != BODY_DRIVEN && b->count > 1) || b->kind == BODY_HELD) bodies_settle(b);
  bodies_com(b);
}

int bodies_step(Instance **parts, int n, float dt) {
  SimFrame &fr = g_sim.frame;
  SimGraph &gr = g_sim.graph;
  int64_t t0 = g_sim.timing.on ? sim_now_ns() : 0, t1;
  auto lap = [&](int phase) {
    if (!g_sim.timing.on) return;
    t1 = sim_now_ns();
    g_sim.timing.phase_ns[phase] = t1 - t0;
    t0 = t1;
  };

  // The joint graph and the assemblies. A failed growth leaves the frame's records unusable,
  // so nothing moves this step; the parts keep their poses and velocities.
  int gathered = g_sim.gather.gathered;
  g_sim.gather.gathered = 0;
  if (!gathered) gr.joints.count = gr.cons.count = gr.hums.count = 0;
  if (!bodies_begin(parts, n) || gathered < 0 || (!gathered && g_engine.workspace && !bodies_walk(g_engine.workspace, 0)) ||
      !bodies_build_edges() || !bodies_build()) {
    fr.nparts = gr.nedges = gr.nbodies = 0;
    con_add(CON_ERROR, "Physics step skipped: out of memory for the assemblies.");
    return 0;
  }
  lap(SIM_PH_GRAPH);

  npc_pass(dt);
  char_rig_step(dt);
  ragdoll_prune();
  // The hinges' actuation records hold while the lists are theirs and no property they read has
  // been written since the last actuation (which counted its own writes).
  const std::vector<int> &hids = hinge_ids();
  const bool holds =
      slot_keep_holds(gr.hinge_keep, hids, bodies_kept_lists(), gr.hinge_in.size() == static_cast<size_t>(gr.cons.count));
  if (!holds) gr.hinge_in.resize(static_cast<size_t>(gr.cons.count));
  for (int32_t j = 0; j < gr.nedges; j++) {
    // A hinge reads its joint record and its actuation record, or else a dozen of its slots:
    // those are asked for ahead.
    if (j + 2 * kPartAhead < gr.nedges && gr.edges[j + 2 * kPartAhead].kind == EDGE_HINGE) {
      const Edge &f = gr.edges[j + 2 * kPartAhead];
      prefetch_lines(f.state, sizeof(JointState));
      if (!holds) part_prefetch_head(f.joint);
    }
    if (j + kPartAhead < gr.nedges && gr.edges[j + kPartAhead].kind == EDGE_HINGE) {
      const Edge &f = gr.edges[j + kPartAhead];
      if (holds) {
        prefetch_lines(&gr.hinge_in[static_cast<size_t>(f.state->at)], sizeof(HingeIn));
      } else {
        part_prefetch_slots(f.joint);
      }
    }
    if (gr.edges[j].kind == EDGE_HINGE) actuate_hinge(&gr.edges[j], hinge_in(&gr.edges[j]), dt);
  }
  slot_keep_seen(gr.hinge_keep, hids);
  lap(SIM_PH_HINGES);
  part_boxes_close(); // the constraints and the integration move parts from here

  sleep_begin(dt);
  for (int32_t k = 0; k < gr.nfree; k++) {
    if (sleep_asleep(gr.free_list[k])) continue;
    body_gravity(&gr.bodies[gr.free_list[k]], dt);
  }
  sleep_phase(SLEEP_PH_GRAVITY);
  constraints_apply(dt, 0);
  lap(SIM_PH_FORCES);

  // Assemblies share no parts, so each is integrated, settled and measured in one visit, in
  // any order. An anchored part alone keeps the centre of mass bodies_build gave it unless a
  // pass placed it (part_box_moved listed those).
  constexpr int32_t kBodiesAhead = 4;
  for (int32_t k = 0; k < gr.nbusy; k++) {
    if (k + kBodiesAhead < gr.nbusy && !sleep_asleep(gr.busy[k + kBodiesAhead])) bodies_prefetch(gr.busy[k + kBodiesAhead]);
    if (sleep_asleep(gr.busy[k])) continue;
    body_advance(&gr.bodies[gr.busy[k]], dt);
  }
  for (int32_t k = 0; k < fr.nmoved; k++) {
    Body *b = &gr.bodies[fr.body_of[fr.moved[k]]];
    if (b->kind == BODY_FIXED && b->count == 1) bodies_com(b);
  }
  sleep_phase(SLEEP_PH_MOVED);
  lap(SIM_PH_INTEGRATE);

  constraints_apply(dt, 1);
  lap(SIM_PH_LIMITS);

  contact_pass(dt);
  sleep_end();
  lap(SIM_PH_CONTACTS);

  // A still part whose record held its pose in prev_position and prev_orientation at the step's
  // start has nothing to write: its record is not read.
  // Where most parts are still or asleep, the records to write lie many indices apart: they are
  // picked first, eight parts' bytes at a time, and asked for a few entries ahead.
  const uint8_t *pbits = fr.pbits;
  const uint8_t *rest = sleep_asleep_marks();
  // Still with its previous pose held: these bits and no others of kQuietMask.
  constexpr int32_t kQuietMask = HOT_PREV_SAME | HOT_PREV_VALID | HOT_ALONE | HOT_BOX_MOVED;
  constexpr int32_t kQuiet = HOT_PREV_SAME | HOT_PREV_VALID | HOT_ALONE;
  auto touched = [pbits, rest](int32_t i) { return (pbits[i] & kQuietMask) != kQuiet && !(rest && rest[i]); };
  auto touched8 = [pbits, rest](int32_t i) {
    return bytes_set((bytes8(pbits + i) & bytes_each(kQuietMask)) ^ bytes_each(kQuiet)) & ~bytes_set_at(rest, i);
  };
  const int32_t nwrite = parts_pick8(fr.nparts, touched8, touched, fr.pick);
  for (int32_t k = 0; k < nwrite; k++) {
    if (k + kPartAhead < nwrite) part_prefetch(fr.parts[fr.pick[k + kPartAhead]]);
    const int32_t i = fr.pick[k];
    Instance *p = fr.parts[i];
    // Most parts did not move: their records are left clean, so nothing is written back.
    bool wrote = false;
    if (memcmp(p->prev_position, p->position, sizeof p->prev_position) != 0) {
      memcpy(p->prev_position, p->position, sizeof p->prev_position);
      wrote = true;
    }
    if (memcmp(p->prev_orientation, p->orientation, sizeof p->prev_orientation) != 0) {
      memcpy(p->prev_orientation, p->orientation, sizeof p->prev_orientation);
      wrote = true;
    }
    if (!(fr.hot[i].bits & HOT_PREV_VALID)) {
      p->prev_valid = 1;
      wrote = true;
    }
    // The members of a free assembly take its velocities (each part is in one assembly).
    const Body *b = &gr.bodies[fr.body_of[i]];
    if (b->kind == BODY_FREE && (memcmp(p->linear_velocity, b->v, sizeof b->v) != 0 ||
                                 memcmp(p->angular_velocity, b->w, sizeof b->w) != 0)) {
      memcpy(p->linear_velocity, b->v, sizeof b->v);
      memcpy(p->angular_velocity, b->w, sizeof b->w);
      wrote = true;
    }
    if (wrote) inst_phys_changed(p);
  }
  sleep_finish();
  lap(SIM_PH_WRITE);
  return 1;
}
