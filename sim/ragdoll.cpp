// ragdoll.cpp - Dead six-part bodies fall as ragdolls: eleven points joined by distance links,
// moved by Verlet integration under gravity, kept out of the terrain and of solid parts, placing
// the torso, the root part and the limbs every step.
#include <cmath>
#include <cstring>
#include <vector>

#include "body.h"
#include "boxgrid.h"
#include "humanoid.h"
#include "instance.h"
#include "sim.h"
#include "state.h"

namespace {

// Torso-local start positions: shoulders, hips, body centre, neck, head top, hands, feet.
constexpr float LOCAL_PTS[11][3] = {{1.5f, 1, 0},  {-1.5f, 1, 0}, {0.5f, -1, 0},  {-0.5f, -1, 0},
                                    {0, 0, 0.5f},  {0, 1, 0},     {0, 2, 0},      {1.5f, -1, 0},
                                    {-1.5f, -1, 0}, {0.5f, -3, 0}, {-0.5f, -3, 0}};
// Each limb: the point it starts from and the point its far end sets (Head upward, the rest down).
struct LimbStart {
  int from, to;
  float dir;
};
constexpr LimbStart LIMB_START[5] = {{5, 6, 1}, {0, 7, -1}, {1, 8, -1}, {2, 9, -1}, {3, 10, -1}};
// The links after the fifteen among points 0 to 5.
constexpr int EXTRA_LINKS[11][3] = {{5, 6, 0}, {0, 6, 1}, {1, 6, 1}, {0, 7, 0}, {1, 8, 0}, {2, 9, 0},
                                    {3, 10, 0}, {3, 9, 1}, {2, 10, 1}, {4, 7, 1}, {4, 8, 1}};
// Limb placement between two points, in limb order after the Torso.
constexpr int LIMB_ENDS[5][2] = {{6, 5}, {0, 7}, {1, 8}, {2, 9}, {3, 10}};

float len3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const float a[3], const float b[3], float out[3]) {
  float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}
void normalise(float v[3]) {
  float l = len3(v);
  for (int k = 0; k < 3; k++) v[k] = l > 1e-6f ? v[k] / l : 0.0f;
}
void columns(const float x[3], const float y[3], const float z[3], Mat3 *out) {
  for (int i = 0; i < 3; i++) out->m[3 * i] = x[i], out->m[3 * i + 1] = y[i], out->m[3 * i + 2] = z[i];
}

void rd_link(Ragdoll *rag, int a, int b, int kind) {
  if (rag->nlinks >= 48) return;
  float d[3];
  for (int k = 0; k < 3; k++) d[k] = rag->pts[b][k] - rag->pts[a][k];
  rag->links[rag->nlinks++] = {a, b, len3(d), static_cast<float>(kind)};
}

void rd_place(Instance *part, const float a[3], const float b[3], const float side[3]) {
  if (!part || !part->is_part) return;
  float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  normalise(u);
  if (len3(u) < 0.5f) return;
  float s = dot3(side, u);
  float p[3] = {side[0] - s * u[0], side[1] - s * u[1], side[2] - s * u[2]};
  if (len3(p) < 0.001f) {
    const float z[3] = {0, 0, 1};
    cross3(u, z, p);
  }
  normalise(p);
  float w[3];
  cross3(p, u, w);
  Mat3 R;
  columns(p, u, w, &R);
  for (int k = 0; k < 3; k++) part->position[k] = (a[k] + b[k]) / 2;
  geom_matrix_to_orient(part->orientation, &R);
  memset(part->linear_velocity, 0, sizeof part->linear_velocity);
  inst_phys_changed(part);
  part_box_moved_inst(part);
  bodies_hold_part(part);
}

Ragdoll *create(Instance *model, Instance *torso, const float vel[3]) {
  SimRagdolls &rs = g_sim.rags;
  if (!torso->is_part || rs.count >= 24 || !sim_keep(model, 1)) return nullptr;
  Ragdoll *rag = &rs.items[rs.count++];
  memset(rag, 0, sizeof *rag);
  rag->model = model;
  Mat3 R;
  geom_rot_matrix(torso->orientation, &R);
  for (int i = 0; i < 11; i++) geom_to_world(rag->pts[i], &R, torso->position, LOCAL_PTS[i]);
  for (int k = 0; k < 5; k++) {
    const Instance *limb = inst_find_child(model, LIMB_NAMES[k + 1]);
    if (!limb || !limb->is_part) continue;
    Mat3 L;
    geom_rot_matrix(limb->orientation, &L);
    float h = limb->size[1];
    const LimbStart &s = LIMB_START[k];
    for (int i = 0; i < 3; i++) rag->pts[s.to][i] = rag->pts[s.from][i] + s.dir * L.m[3 * i + 1] * h;
  }
  const float kick_local[3] = {0, 1.5f, 4};
  float kick[3];
  geom_dir_world(kick, &R, kick_local);
  for (int i = 0; i < 11; i++)
    for (int k = 0; k < 3; k++) rag->prev[i][k] = rag->pts[i][k] - (vel[k] + kick[k]) / 60;
  for (int a = 0; a < 6; a++)
    for (int b = a + 1; b < 6; b++) rd_link(rag, a, b, 0);
  for (const auto &l : EXTRA_LINKS) rd_link(rag, l[0], l[1], l[2]);
  return rag;
}

// A solid part's box grown by 0.45 on every side.
struct Grown {
  float lo[3], hi[3];
};

// Pushes a point out of a grown box onto its nearest face; 1 when it was inside.
bool push_out(float pt[3], const Grown &g) {
  const float *lo = g.lo, *hi = g.hi;
  for (int k = 0; k < 3; k++)
    if (pt[k] < lo[k] || pt[k] > hi[k]) return false;
  // Top, bottom, -X, +X, -Z, +Z: the first of equal distances wins.
  const float dist[6] = {hi[1] - pt[1], pt[1] - lo[1], pt[0] - lo[0], hi[0] - pt[0], pt[2] - lo[2], hi[2] - pt[2]};
  int best = 0;
  for (int f = 1; f < 6; f++)
    if (dist[f] < dist[best]) best = f;
  switch (best) {
  case 0: pt[1] = hi[1]; break;
  case 1: pt[1] = lo[1]; break;
  case 2: pt[0] = lo[0]; break;
  case 3: pt[0] = hi[0]; break;
  case 4: pt[2] = lo[2]; break;
  default: pt[2] = hi[2]; break;
  }
  return true;
}

// Part i is solid for the points of model's ragdoll: it can collide, is not fully transparent
// and lies outside the model.
bool solid_for(int32_t i, const Instance *model) {
  const Instance *u = g_sim.frame.parts[i];
  if (!u->can_collide || !(u->transparency < 1)) return false;
  for (const Instance *p = u; p; p = p->parent)
    if (p == model) return false;
  return true;
}

// Part i's box grown by 0.45 on every side: the box the pass made, or in the reference build the
// box made now, so that a box the pass failed to make again shows as a difference.
Grown grown_box(int32_t i) {
  float box[6];
  const float *b = box;
  if (g_sim.reference)
    part_aabb(g_sim.frame.parts[i], box, box + 3);
  else
    b = hbox(i);
  Grown g;
  for (int k = 0; k < 3; k++) g.lo[k] = b[k] - 0.45f, g.hi[k] = b[3 + k] + 0.45f;
  return g;
}

// Pushes pt out of the grown box of every solid part in index order; 1 when it was inside one.
// Only a push moves the point, so after one the parts after that part are gathered again
// around the point's new place. A grown box holding the point meets the box 1 stud around it:
// the growth of 0.45 rounds to at most about 0.55.
bool push_out_solids(float pt[3], const Instance *model) {
  static std::vector<int32_t> near;
  bool hit = false;
  int32_t after = -1;
  for (;;) {
    const double lo[3] = {pt[0] - 1.0, pt[1] - 1.0, pt[2] - 1.0}, hi[3] = {pt[0] + 1.0, pt[1] + 1.0, pt[2] + 1.0};
    if (!hbox_query(lo, hi, after, &near)) {
      for (int32_t i = after + 1; i < g_sim.frame.nparts; i++)
        if (solid_for(i, model)) hit = push_out(pt, grown_box(i)) || hit;
      return hit;
    }
    bool pushed = false;
    for (int32_t i : near) {
      after = i;
      if (solid_for(i, model) && push_out(pt, grown_box(i))) {
        pushed = hit = true;
        break;
      }
    }
    if (!pushed) return hit;
  }
}

} // namespace

int ragdoll_step(Instance *model, Instance *root, const float vel[3], float dt) {
  if (!model) return 0;
  Instance *torso = inst_find_child(model, "Torso");
  if (!torso) return 0;
  SimRagdolls &rs = g_sim.rags;
  Ragdoll *rag = nullptr;
  for (int32_t i = 0; i < rs.count && !rag; i++)
    if (rs.items[i].model == model) rag = &rs.items[i];
  if (!rag && !(rag = create(model, torso, vel))) return 0;
  rag->stepped = 1;

  float s = std::fmin(dt, 1.0f / 30);
  s *= s;
  for (int i = 0; i < 11; i++)
    for (int k = 0; k < 3; k++) {
      float now = rag->pts[i][k];
      rag->pts[i][k] = now + (now - rag->prev[i][k]) * 0.995f - (k == 1 ? g_engine.gravity * s : 0.0f);
      rag->prev[i][k] = now;
    }

  // The parts the points collide with: their boxes are made once for the pass (the humanoid
  // passes place only their own model's parts and make those boxes again).
  hbox_ensure();

  for (int pass = 0; pass < 10; pass++) {
    for (int32_t l = 0; l < rag->nlinks; l++) {
      const RagLink &link = rag->links[l];
      float *a = rag->pts[link.a], *b = rag->pts[link.b];
      float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      float len = len3(d);
      if (len < 1e-5f) continue;
      float r = link.rest;
      if (link.kind != 0) {
        if (!(len < 0.8f * link.rest)) continue;
        r = 0.8f * link.rest;
      }
      float k = (len - r) / len * 0.5f;
      for (int c = 0; c < 3; c++) a[c] += d[c] * k, b[c] -= d[c] * k;
    }
    for (int i = 0; i < 11; i++) {
      float *pt = rag->pts[i];
      bool hit = false;
      float h;
      if (terrain_height(pt[0], pt[2], &h) && h > pt[1] - 0.45f) {
        pt[1] = h + 0.45f;
        hit = true;
      }
      hit = push_out_solids(pt, model) || hit;
      if (hit) {
        rag->prev[i][0] = pt[0] - (pt[0] - rag->prev[i][0]) * 0.6f;
        rag->prev[i][2] = pt[2] - (pt[2] - rag->prev[i][2]) * 0.6f;
      }
    }
  }

  float (*pts)[3] = rag->pts;
  float hips[3], up[3], side[3], fwd[3];
  for (int k = 0; k < 3; k++) {
    hips[k] = (pts[2][k] + pts[3][k]) / 2;
    up[k] = pts[5][k] - hips[k];
    side[k] = pts[0][k] - pts[1][k];
  }
  normalise(up);
  float su = dot3(side, up);
  for (int k = 0; k < 3; k++) side[k] -= su * up[k];
  normalise(side);
  cross3(side, up, fwd);
  Mat3 F;
  columns(side, up, fwd, &F);
  if (torso->is_part) {
    for (int k = 0; k < 3; k++) torso->position[k] = (hips[k] + pts[5][k]) / 2;
    geom_matrix_to_orient(torso->orientation, &F);
    memset(torso->linear_velocity, 0, sizeof torso->linear_velocity);
    inst_phys_changed(torso);
    part_box_moved_inst(torso);
    bodies_hold_part(torso);
    if (root && root != torso) {
      memcpy(root->position, torso->position, sizeof root->position);
      memcpy(root->orientation, torso->orientation, sizeof root->orientation);
      memset(root->linear_velocity, 0, sizeof root->linear_velocity);
      inst_phys_changed(root);
      part_box_moved_inst(root);
    }
  }
  for (int k = 0; k < 5; k++)
    rd_place(inst_find_child(model, LIMB_NAMES[k + 1]), pts[LIMB_ENDS[k][0]], pts[LIMB_ENDS[k][1]], side);
  return 1;
}

void ragdoll_prune() {
  SimRagdolls &rs = g_sim.rags;
  for (int32_t i = 0; i < rs.count;) {
    Ragdoll &r = rs.items[i];
    // A record not stepped this step is dropped without looking at its model.
    if (r.stepped && r.model && !r.model->destroyed) {
      r.stepped = 0;
      i++;
      continue;
    }
    sim_keep(r.model, 0);
    rs.items[i] = rs.items[--rs.count];
  }
}

void ragdoll_reset() { g_sim.rags.count = 0; }
