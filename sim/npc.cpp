// npc.cpp - Non-player humanoids: walking, jumping, falling and dying like the local character
// under a smaller rule set, their records and the views the character renderer draws.
#include <cmath>
#include <cstring>
#include <vector>

#include "body.h"
#include "boxgrid.h"
#include "humanoid.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "startup.h"
#include "state.h"

namespace {

// The pass's part boxes (part_aabb) and the grid over them (boxgrid.h): a cheap first test
// before the exact ones. A part's collision box lies within its box, so a part whose box misses
// a query box misses it too. Refreshed for a model's parts whenever the pass has placed them.
bool box_meets(int32_t i, const float lo[3], const float hi[3]) {
  const float *b = hbox(i);
  return geom_overlap(lo, hi, b, b + 3);
}

// After the pass placed a model's parts, their boxes follow (the step's shared boxes too, which
// the contact pass trusts for anchored parts).
void refresh_boxes(Instance *model) {
  if (!model) return;
  static std::vector<Instance *> stack;
  stack.clear();
  stack.push_back(model);
  while (!stack.empty()) {
    Instance *inst = stack.back();
    stack.pop_back();
    int32_t i = part_index(inst);
    if (i >= 0) {
      part_box_moved(i);
      if (hbox_ready()) hbox_refresh(i);
    }
    for (int k = 0; k < inst->child_count; k++) stack.push_back(inst->children[k]);
  }
}

// The parts after index `after` that may meet the box lo..hi, ascending, in *out: the grid's
// answer, or every part after `after` (the plain loop) when the grid does not serve the box.
void near_parts(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  const double dlo[3] = {lo[0], lo[1], lo[2]}, dhi[3] = {hi[0], hi[1], hi[2]};
  if (hbox_query(dlo, dhi, after, out)) return;
  out->clear();
  for (int32_t i = after + 1; i < g_sim.frame.nparts; i++) out->push_back(i);
}

constexpr float DEG = 57.29578f;
constexpr float RAD = 0.0174533f;
// HumanoidStateType of the controller states: Running, Jumping, Freefall, Climbing, Seated, Dead.
constexpr int STATE_TYPE[6] = {8, 3, 5, 12, 13, 15};

struct Ids {
  int Jump, Sit, PlatformStand, AutoRotate, MoveDirection, Transparency;
};
const Ids &ids() {
  static const Ids id = {prop_intern("Jump"),          prop_intern("Sit"),
                         prop_intern("PlatformStand"), prop_intern("AutoRotate"),
                         prop_intern("MoveDirection"), prop_intern("Transparency")};
  return id;
}

bool below(const Instance *inst, const Instance *ancestor) {
  if (!ancestor) return false;
  for (const Instance *p = inst; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Lets go of the part a MoveTo follows.
void clear_move_part(NpcRecord *r) {
  if (r->move_to_part) sim_keep(r->move_to_part, 0);
  r->move_to_part = nullptr;
}

NpcRecord *npc_for(const Instance *humanoid, int create) {
  if (!humanoid) return nullptr;
  SimNpcs &ns = g_sim.npcs;
  for (int32_t i = 0; i < ns.nrecs; i++)
    if (ns.recs[i].key == humanoid->serial) return &ns.recs[i];
  if (!create) return nullptr;
  void *grown = ns.recs;
  if (!sim_grow(&grown, &ns.cap_recs, ns.nrecs + 1, 8, sizeof(NpcRecord))) return nullptr;
  ns.recs = static_cast<NpcRecord *>(grown);
  NpcRecord *r = &ns.recs[ns.nrecs++];
  memset(r, 0, sizeof *r);
  r->key = humanoid->serial;
  r->alive = 1;
  r->last_state = -1;
  return r;
}

void add_view(const NpcRecord *r) {
  SimNpcs &ns = g_sim.npcs;
  void *grown = ns.views;
  if (!sim_grow(&grown, &ns.cap_views, ns.nviews + 1, 8, sizeof(NpcView))) return;
  ns.views = static_cast<NpcView *>(grown);
  NpcView &v = ns.views[ns.nviews++];
  v.model = r->model;
  v.humanoid = r->humanoid;
  v.root = r->root;
  memcpy(v.position, r->root->position, sizeof v.position);
  v.yaw = r->yaw;
  v.walk_phase = r->walk_phase;
  v.walk_blend = r->walk_blend;
  v.air_blend = r->air_blend;
  v.alive = r->alive;
  v.needs_body = 0;
}

// 1 when some child of the model is a visible part of its own other than the root.
int own_body(Instance *const *children, int count, const Instance *root) {
  for (int i = 0; i < count; i++) {
    const Instance *c = children[i];
    if (c->is_part && c != root && c->transparency < 1 && strcmp(c->name, "HumanoidRootPart") != 0) return 1;
  }
  return 0;
}

int needs_body(const Instance *model, const Instance *root, int limbs) {
  return limbs == 0 && !own_body(model->children, model->child_count, root);
}

void npc_state(NpcRecord *r, int s) {
  if (s == r->last_state) return;
  Instance *h = r->humanoid;
  SimEvents *ev = &g_sim.events;
  if (r->last_state >= 0) sim_ev_state(ev, h, STATE_TYPE[r->last_state], STATE_TYPE[s]);
  if (s == 1) sim_ev_event(ev, h, SIM_EV_JUMPING, 1);
  if (s == 2) sim_ev_event(ev, h, SIM_EV_FREE_FALLING, 1);
  if (s == 0 && r->last_state == 2) sim_ev_event(ev, h, SIM_EV_FREE_FALLING, 0);
  r->last_state = s;
}

// A part the NPC collides with: it can collide and lies neither in the NPC's model nor in the
// local character.
bool obstacle(const NpcRecord *r, const Instance *u) {
  return u->can_collide && !below(u, r->model) && !phys_in_char(u);
}

void npc_box(const float p[3], float lo[3], float hi[3]) {
  lo[0] = p[0] - 1, lo[1] = p[1] - 3, lo[2] = p[2] - 1;
  hi[0] = p[0] + 1, hi[1] = p[1] + 2, hi[2] = p[2] + 1;
}

// Whether the NPC's box lo..hi meets an obstacle part.
bool npc_blocked(const NpcRecord *r, const float lo[3], const float hi[3]) {
  static std::vector<int32_t> near;
  near_parts(lo, hi, -1, &near);
  for (int32_t j : near) {
    Instance *w = g_sim.frame.parts[j];
    float wlo[3], whi[3];
    if (box_meets(j, lo, hi) && obstacle(r, w) && geom_part_box(w, lo, hi, wlo, whi) && geom_overlap(lo, hi, wlo, whi))
      return true;
  }
  return false;
}

// The NPC's box at p meets obstacle part u (collision box lo..hi) after a move of delta along
// axis: out of it, onto it, or up a low ledge, as the local character.
void npc_resolve(NpcRecord *r, float p[3], int axis, float delta, int step_allowed, const float lo[3],
                 const float hi[3]) {
  if (axis == 1) {
    if (delta < 0) {
      p[1] = hi[1] + 3;
      r->grounded = 1;
    } else {
      p[1] = lo[1] - 2;
    }
    r->vel[1] = 0;
    return;
  }
  if (step_allowed) {
    float rise = hi[1] - (p[1] - 3);
    if (rise > 0 && rise <= 1.1f) {
      float raised[3] = {p[0], p[1] + rise + 0.01f, p[2]};
      float rlo[3], rhi[3];
      npc_box(raised, rlo, rhi);
      if (!npc_blocked(r, rlo, rhi)) {
        p[1] = raised[1];
        return;
      }
    }
  }
  p[axis] = delta > 0 ? lo[axis] - 1 : hi[axis] + 1;
}

// Resolves the NPC's box at p after a move of delta along axis against the parts in index
// order. A resolved part moves the box, so the parts after it are gathered again for the new box.
void npc_move_axis(NpcRecord *r, float p[3], int axis, float delta, int step_allowed) {
  static std::vector<int32_t> near;
  int32_t after = -1;
  for (bool again = true; again;) {
    again = false;
    float qlo[3], qhi[3];
    npc_box(p, qlo, qhi);
    near_parts(qlo, qhi, after, &near);
    for (int32_t i : near) {
      after = i;
      Instance *u = g_sim.frame.parts[i];
      float lo[3], hi[3];
      if (!box_meets(i, qlo, qhi) || !obstacle(r, u)) continue;
      if (!geom_part_box(u, qlo, qhi, lo, hi) || !geom_overlap(qlo, qhi, lo, hi)) continue;
      npc_resolve(r, p, axis, delta, step_allowed, lo, hi);
      again = true;
      break;
    }
  }
}

// Turns yaw toward the direction u at 12 turns' worth per second, wrapping the difference.
void turn_toward(float *yaw, const float u[2], float dt) {
  float diff = std::atan2(u[0], u[1]) - *yaw;
  const float pi = 3.14159265f;
  if (std::isfinite(diff)) {
    diff -= std::floor((diff + pi) / (2 * pi)) * 2 * pi;
    *yaw += diff * std::fmin(12 * dt, 1.0f);
  }
}

void set_root_yaw(Instance *root, float yaw) {
  float o[3] = {0, yaw * DEG + 180, 0};
  Mat3 R;
  geom_rot_matrix(o, &R);
  geom_matrix_to_orient(root->orientation, &R);
  inst_phys_changed(root);
}

void hold_accessories(Instance *model) {
  for (int i = 0; i < model->child_count; i++) {
    Instance *c = model->children[i];
    if (c->class_name && (!strcmp(c->class_name, "Accessory") || !strcmp(c->class_name, "Hat"))) bodies_hold_parts_in(c);
  }
}

void pose_record(const NpcRecord *r, int dead) {
  PoseRecord pr = {r->model, r->root, {r->vel[0], r->vel[1], r->vel[2]}, r->yaw,
                   r->walk_phase, r->walk_blend, r->air_blend};
  pose_limbs(&pr, dead);
}

// Death: Died, the Dead state, and the fall starts.
void npc_die(NpcRecord *r) {
  r->alive = 0;
  sim_ev_died(&g_sim.events, r->humanoid);
  npc_state(r, 5);
  r->dead_time = 0;
}

void simulate(NpcRecord *r, float dt) {
  const Ids &id = ids();
  Instance *h = r->humanoid, *root = r->root;
  float p[3] = {root->position[0], root->position[1], root->position[2]};

  float d[2] = {r->move_dir[0], r->move_dir[2]};
  if (r->move_to_active) {
    float goal[3];
    memcpy(goal, r->move_to_target, sizeof goal);
    if (r->move_to_part && !r->move_to_part->destroyed)
      for (int k = 0; k < 3; k++) goal[k] = r->move_to_part->position[k] + r->move_to_offset[k];
    r->move_to_timeout -= dt;
    float gx = goal[0] - p[0], gz = goal[2] - p[2];
    float dist = std::sqrt(gx * gx + gz * gz);
    if (dist < 1 || r->move_to_timeout <= 0) {
      r->move_to_active = 0;
      clear_move_part(r);
      sim_ev_event(&g_sim.events, h, SIM_EV_MOVE_TO_FINISHED, dist < 1 ? 1 : 0);
    } else {
      d[0] = gx / dist, d[1] = gz / dist;
    }
  }
  if (PropSlot *js = prop_edit(h, id.Jump); js && js->v[0] != 0) {
    js->v[0] = 0;
    r->jump = 1;
  }
  if (P_bool(h, id.PlatformStand) || P_bool(h, id.Sit)) {
    r->jump = 0;
    d[0] = d[1] = 0;
  }
  if (engine_is_2d()) d[1] = 0, r->vel[2] = 0;
  float speed = h->walk_speed >= 0 ? h->walk_speed : 0;

  float m = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  PropSlot *md = prop_edit(h, id.MoveDirection);
  if (m > 0.001f) {
    float u[2] = {d[0] / m, d[1] / m};
    if (md) md->v[0] = u[0], md->v[1] = 0, md->v[2] = u[1];
    r->vel[0] = speed * u[0], r->vel[2] = speed * u[1];
    if (P_bool(h, id.AutoRotate)) turn_toward(&r->yaw, u, dt);
    r->walk_blend = std::fmin(r->walk_blend + 6 * dt, 1.0f);
    r->walk_phase += speed * dt * 0.6f;
  } else {
    if (md) md->v[0] = md->v[1] = md->v[2] = 0;
    r->vel[0] = r->vel[2] = 0;
    r->walk_blend = std::fmax(r->walk_blend - 6 * dt, 0.0f);
  }

  float v = r->vel[1];
  if (r->jump && r->grounded && h->jump_power > 0) v = h->jump_power;
  r->jump = 0;
  v -= g_engine.gravity * dt;
  r->vel[1] = v > -300 ? v : -300;
  int step_allowed = r->grounded && r->vel[1] <= 0;
  r->grounded = 0;

  const int order[3] = {0, 2, 1};
  for (int axis : order) {
    float delta = r->vel[axis] * dt;
    if (delta == 0) continue;
    p[axis] += delta;
    npc_move_axis(r, p, axis, delta, step_allowed);
  }

  float th;
  if (terrain_height(p[0], p[2], &th) &&
      (th > p[1] - 3 || (step_allowed && !r->grounded && r->vel[1] <= 0 && (p[1] - 3) - th < 1))) {
    p[1] = th + 3;
    r->vel[1] = std::fmax(r->vel[1], 0.0f);
    r->grounded = 1;
  }

  r->air_blend += ((r->grounded ? 0.0f : 1.0f) - r->air_blend) * std::fmin(8 * dt, 1.0f);
  memcpy(root->position, p, sizeof p);
  set_root_yaw(root, r->yaw);
  memcpy(root->linear_velocity, r->vel, sizeof r->vel);
  inst_phys_changed(root);

  int state = r->grounded ? 0 : r->vel[1] > 0 ? 1 : 2;
  npc_state(r, state);
  float s = r->grounded ? std::sqrt(r->vel[0] * r->vel[0] + r->vel[2] * r->vel[2]) : 0.0f;
  if ((s > 0.1f) != (r->last_run_speed > 0.1f)) {
    sim_ev_event(&g_sim.events, h, SIM_EV_RUNNING, static_cast<double>(s));
    r->last_run_speed = s;
  }

  if (r->limbs > 0) pose_record(r, 0);
  sim_place_accessories(r->model, root->position, r->yaw);
  hold_accessories(r->model);

  // Touches: each part touching the box fires Touched once when the touch begins.
  float tlo[3] = {p[0] - 1, p[1] - 3 - 0.05f, p[2] - 1}, thi[3] = {p[0] + 1, p[1] + 2, p[2] + 1};
  int32_t now[16];
  int32_t nnow = 0;
  static std::vector<int32_t> near;
  near_parts(tlo, thi, -1, &near);
  for (int32_t i : near) {
    if (nnow >= 16) break;
    Instance *u = g_sim.frame.parts[i];
    if (!u->can_touch || !box_meets(i, tlo, thi) || below(u, r->model) || phys_in_char(u)) continue;
    float lo[3], hi[3];
    if (!geom_part_box(u, tlo, thi, lo, hi) || !geom_overlap(tlo, thi, lo, hi)) continue;
    now[nnow++] = u->serial;
    bool before = false;
    for (int32_t k = 0; k < r->touch_count; k++) before = before || r->touched[k] == u->serial;
    if (!before) sim_ev_touch(&g_sim.events, u, root);
  }
  memcpy(r->touched, now, sizeof(int32_t) * static_cast<size_t>(nnow));
  r->touch_count = nnow;

  // Below the world the NPC dies now, while its root still exists: the step's fallen-part pass
  // destroys the root right after this step's events.
  if (p[1] < -500) {
    h->health = 0;
    npc_die(r);
  } else {
    add_view(r);
  }
}

// A puppet driven from outside: only its walk and air weights and its facing follow.
void animate_remote(NpcRecord *r, float dt) {
  float s = std::sqrt(r->vel[0] * r->vel[0] + r->vel[2] * r->vel[2]);
  if (s > 0.5f) {
    r->walk_blend = std::fmin(r->walk_blend + 6 * dt, 1.0f);
    r->walk_phase += s * dt * 0.6f;
  } else {
    r->walk_blend = std::fmax(r->walk_blend - 6 * dt, 0.0f);
  }
  r->air_blend += ((r->grounded ? 0.0f : 1.0f) - r->air_blend) * std::fmin(8 * dt, 1.0f);
  float a = std::fmod(r->yaw * DEG + 180, 360.0f);
  float o[3] = {0, std::isfinite(a) ? a : 0, 0};
  Mat3 R;
  geom_rot_matrix(o, &R);
  geom_matrix_to_orient(r->root->orientation, &R);
  inst_phys_changed(r->root);
}

void dead_step(NpcRecord *r, float dt) {
  r->dead_time += dt;
  Instance *root = r->root;
  if (r->limbs >= 3 && ragdoll_step(r->model, root, r->vel, dt)) {
    sim_place_accessories(r->model, root->position, r->yaw);
    hold_accessories(r->model);
    return;
  }
  if (!root->anchored && r->dead_time < 0.6f) {
    float k = std::fmax(r->dead_time / 0.6f, 0.0f);
    float o[3] = {90 * k, r->yaw * DEG + 180, 0};
    Mat3 R;
    geom_rot_matrix(o, &R);
    geom_matrix_to_orient(root->orientation, &R);
    root->position[1] -= 3 * dt * (1 - k);
    inst_phys_changed(root);
    if (r->limbs > 0) pose_record(r, 1);
  }
}

Instance *part_child(const Instance *model, const char *name) {
  Instance *c = inst_find_child(model, name);
  return c && c->is_part ? c : nullptr;
}

void drop_record(int32_t i) {
  SimNpcs &ns = g_sim.npcs;
  clear_move_part(&ns.recs[i]);
  ns.recs[i] = ns.recs[--ns.nrecs];
}

// Views of every Humanoid below inst with a HumanoidRootPart part, without simulating.
void still_views(Instance *inst, int depth) {
  if (depth >= 41) return;
  for (int i = 0; i < inst->child_count; i++) {
    Instance *c = inst->children[i];
    if (c->class_name && !strcmp(c->class_name, "Humanoid") && inst != g_engine.workspace && inst != g_engine.character.model) {
      Instance *root = part_child(inst, "HumanoidRootPart");
      if (root) {
        NpcRecord r{};
        r.model = inst, r.humanoid = c, r.root = root, r.alive = 1;
        r.yaw = (root->orientation[1] - 180) * RAD;
        SimNpcs &ns = g_sim.npcs;
        int before = ns.nviews;
        add_view(&r);
        if (ns.nviews > before) ns.views[before].needs_body = needs_body(inst, root, limb_count(inst, root));
        sim_place_accessories(inst, root->position, r.yaw);
      }
    }
    still_views(c, depth + 1);
  }
}

} // namespace

int limb_count(const Instance *model, const Instance *root) {
  int n = 0;
  for (const char *name : LIMB_NAMES) {
    const Instance *c = inst_find_child(model, name);
    if (c && c->is_part && c != root) n++;
  }
  return n;
}

void npc_pass(float dt) {
  SimNpcs &ns = g_sim.npcs;
  for (int32_t i = 0; i < ns.nrecs; i++) ns.recs[i].seen = 0;
  ns.nviews = 0;
  hbox_begin();
  for (int32_t hi = 0; hi < g_sim.graph.hums.count; hi++) {
    Instance *h = g_sim.graph.hums.items[hi];
    if (h == g_engine.character.humanoid || !h->parent || h->parent == g_engine.workspace) continue;
    Instance *model = h->parent;
    Instance *root = part_child(model, "HumanoidRootPart");
    if (!root) root = part_child(model, "Torso");
    int ri = part_index(root);
    if (ri < 0) continue;
    NpcRecord *r = npc_for(h, 1);
    if (!r) continue; // no room for a record this step: the NPC stands still
    r->seen = 1;
    r->humanoid = h, r->model = model, r->root = root;
    r->limbs = limb_count(model, root);
    g_sim.frame.fixedp[ri] = 1;
    g_sim.graph.bodies[g_sim.frame.body_of[ri]].kind = root->anchored ? BODY_FIXED : BODY_HELD;

    if (r->last_state == -1 && !r->remote) r->yaw = (root->orientation[1] - 180) * RAD;
    if (r->alive && h->health <= 0) npc_die(r);
    if (!r->alive) {
      dead_step(r, dt);
    } else if (!root->anchored) {
      hbox_ensure();
      simulate(r, dt);
    } else {
      if (r->remote) animate_remote(r, dt);
      if (r->limbs > 0) pose_record(r, 0);
      sim_place_accessories(model, root->position, r->yaw);
      hold_accessories(model);
      add_view(r);
    }
    refresh_boxes(model);
    // The view of this step takes the body test of this step.
    if (r->alive && ns.nviews > 0 && ns.views[ns.nviews - 1].humanoid == h)
      ns.views[ns.nviews - 1].needs_body = needs_body(model, root, r->limbs);
  }
  for (int32_t i = 0; i < ns.nrecs;)
    if (!ns.recs[i].seen)
      drop_record(i);
    else
      i++;
}

void sim_npc_move_to(Instance *humanoid, const float target[3], Instance *part) {
  NpcRecord *r = npc_for(humanoid, 1);
  if (!r) return;
  // Keep the new part before letting the old one go: they may be the same.
  if (part && !sim_keep(part, 1)) part = nullptr;
  clear_move_part(r);
  r->move_to_active = 1;
  memcpy(r->move_to_target, target, sizeof r->move_to_target);
  r->move_to_part = part;
  if (part)
    for (int k = 0; k < 3; k++) r->move_to_offset[k] = target[k] - part->position[k];
  r->move_to_timeout = 8;
}

void sim_npc_move(Instance *humanoid, const float dir[3]) {
  NpcRecord *r = npc_for(humanoid, 1);
  if (!r) return;
  r->move_to_active = 0;
  clear_move_part(r);
  memcpy(r->move_dir, dir, sizeof r->move_dir);
}

int sim_npc_motion(Instance *humanoid, float vel[3], int *grounded) {
  NpcRecord *r = npc_for(humanoid, 0);
  if (!r) return 0;
  memcpy(vel, r->vel, sizeof r->vel);
  *grounded = r->grounded;
  return 1;
}

void sim_npc_remote(Instance *humanoid, const float vel[3], float yaw, int grounded) {
  NpcRecord *r = npc_for(humanoid, 1);
  if (!r) return;
  r->remote = 1;
  memcpy(r->vel, vel, sizeof r->vel);
  r->grounded = grounded;
  r->yaw = yaw;
}

int sim_npcs(const NpcView **out) {
  *out = g_sim.npcs.views;
  return g_sim.npcs.nviews;
}

void sim_npc_views_still() {
  g_sim.npcs.nviews = 0;
  if (g_engine.workspace) still_views(g_engine.workspace, 0);
}

void sim_reset() {
  // The script state that held the parts is gone with its holds.
  g_sim.npcs.nrecs = 0;
  g_sim.npcs.nviews = 0;
  ragdoll_reset();
  rig_reset();
  sim_state_release(); // with the path finder's storage
}
