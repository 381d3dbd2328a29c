// character.cpp - The local character controller: a kinematic 2 x 5 x 2 box moved axis by axis
// through the frame's parts, with seats and driving, moving ground, MoveTo, climbing, swimming,
// jumping, steps, the humanoid's states and events, touches and seat pick-up.
#include "character.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "body.h"
#include "contacts.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "state.h"

namespace {

constexpr int state_types[6] = {8, 3, 5, 12, 13, 15};

struct Ids {
  int sit, jump, platform_stand, auto_rotate, move_direction;
  int disabled, occupant;
  int max_speed, torque, turn_speed, throttle, steer, throttle_float, steer_float;
};

const Ids &ids() {
  static Ids i = {prop_intern("Sit"),      prop_intern("Jump"),         prop_intern("PlatformStand"),
                  prop_intern("AutoRotate"), prop_intern("MoveDirection"), prop_intern("Disabled"),
                  prop_intern("Occupant"), prop_intern("MaxSpeed"),     prop_intern("Torque"),
                  prop_intern("TurnSpeed"), prop_intern("Throttle"),    prop_intern("Steer"),
                  prop_intern("ThrottleFloat"), prop_intern("SteerFloat")};
  return i;
}

void set_num(Instance *inst, int id, double v) {
  if (PropSlot *s = prop_edit(inst, id)) s->v[0] = v;
}

// Replaces the instance held in *slot by inst, holding the new one before letting the old go.
// The holds are counted, so the same part can be the ground, the last spawn and a MoveTo goal
// at once; a hold that cannot be taken leaves the part merely unheld.
void hold_swap(Instance **slot, Instance *inst) {
  if (*slot == inst) return;
  inst_hold(inst, 1);
  inst_hold(*slot, 0);
  *slot = inst;
}

bool in_list(Instance **parts, int n, const Instance *p) {
  for (int i = 0; i < n; i++)
    if (parts[i] == p) return true;
  return false;
}

bool below(const Instance *inst, const Instance *ancestor) {
  for (const Instance *p = inst; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// The parts the character box ignores: those whose parent or grandparent is the model.
int own_part(const Instance *p) {
  const Instance *m = g_engine.character.model;
  return m && p->parent && (p->parent == m || (p->parent->parent && p->parent->parent == m));
}
int child_of_model(const Instance *p) { return g_engine.character.model && p->parent == g_engine.character.model; }

void char_box(const float pos[3], float lo[3], float hi[3], float grow) {
  lo[0] = pos[0] - CHAR_HALF_W - grow;
  lo[1] = pos[1] - CHAR_BELOW - grow;
  lo[2] = pos[2] - CHAR_HALF_W - grow;
  hi[0] = pos[0] + CHAR_HALF_W + grow;
  hi[1] = pos[1] + CHAR_ABOVE + grow;
  hi[2] = pos[2] + CHAR_HALF_W + grow;
}

void set_state(Instance *humanoid, int s) {
  SimCharacter &ch = g_sim.character;
  if (s == ch.last_state) return;
  SimEvents *ev = &g_sim.events;
  if (ch.last_state >= 0) sim_ev_state(ev, humanoid, state_types[ch.last_state], state_types[s]);
  if (s == 1) sim_ev_event(ev, humanoid, SIM_EV_JUMPING, 1);
  else if (s == 2) sim_ev_event(ev, humanoid, SIM_EV_FREE_FALLING, 1);
  else if (s == 3) sim_ev_event(ev, humanoid, SIM_EV_CLIMBING, 0.0);
  else if (s == 0 && ch.last_state == 2) sim_ev_event(ev, humanoid, SIM_EV_FREE_FALLING, 0);
  ch.last_state = s;
}

// What the axis moves test per part (SimCharacter::scan): wedges keep their own test, whose
// top depends on the character's box.
enum { SCAN_SKIP = 0, SCAN_BOX = 1, SCAN_WEDGE = 2 };

// The boxes the step's contact pass left, when they hold for this part list: nothing has moved
// a part since, so each is the box part_aabb gives now.
struct StepBoxes {
  const GridSlot *slot = nullptr;
  const float *lo(int i) const { return slot[i].box; }
  const float *hi(int i) const { return slot[i].box + 3; }
};

StepBoxes step_boxes(Instance **parts, int n) {
  StepBoxes sb;
  if (!g_sim.reference && parts == g_sim.frame.parts && n == g_sim.frame.nparts) sb.slot = contact_boxes();
  return sb;
}

// The parts after index `after` whose box may meet lo..hi, from the contact pass's grid: its
// boxes are part_aabb's, and a wedge's collision box is cut down from that box, but the cut is
// a ray's hit and may round past the box's top, so the box asked for is widened a little (more
// candidates, never fewer). 0 when the grid cannot serve.
int grid_near(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  float wlo[3], whi[3];
  for (int a = 0; a < 3; a++) {
    wlo[a] = lo[a] - (0.01f + 1e-5f * fabsf(lo[a]));
    whi[a] = hi[a] + (0.01f + 1e-5f * fabsf(hi[a]));
  }
  return contact_grid_query(wlo, whi, after, out);
}

void axis_scan_prepare(Instance **parts, int n, const StepBoxes &sb) {
  SimCharacter &ch = g_sim.character;
  ch.scan.use.assign(n, SCAN_SKIP);
  ch.scan.box.resize(6 * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    part_prefetch_ahead(parts, i, n);
    Instance *p = parts[i];
    if (!p->can_collide || own_part(p)) continue;
    if (p->shape_kind == 2 || p->shape_kind == 3) {
      ch.scan.use[i] = SCAN_WEDGE;
    } else {
      ch.scan.use[i] = SCAN_BOX;
      float *b = &ch.scan.box[6 * i];
      if (sb.slot) {
        memcpy(b, sb.slot[i].box, 6 * sizeof(float));
      } else {
        part_aabb(p, b, b + 3);
      }
    }
  }
}

// What an axis move does with part p: SCAN_* as axis_scan_prepare would take it.
int scan_use(const Instance *p) {
  if (!p->can_collide || own_part(p)) return SCAN_SKIP;
  return p->shape_kind == 2 || p->shape_kind == 3 ? SCAN_WEDGE : SCAN_BOX;
}

// The axis move's test of part i against the character's box at its root part, and what follows
// when they overlap. Returns 1 when they overlapped (the character may have moved).
int char_axis_test(Instance **parts, int n, int i, int use, const float *boxLo, const float *boxHi, int axis,
                   float delta, bool stepAllowed) {
  Instance *p = parts[i];
  float *pos = g_engine.character.root->position;
  inst_phys_changed(g_engine.character.root);
  float lo[3], hi[3], plo[3], phi[3];
  char_box(pos, lo, hi, 0);
  if (use == SCAN_BOX) {
    memcpy(plo, boxLo, sizeof plo);
    memcpy(phi, boxHi, sizeof phi);
  } else if (!geom_part_box(p, lo, hi, plo, phi)) {
    return 0;
  }
  if (!geom_overlap(lo, hi, plo, phi)) return 0;
  if (axis == 1) {
    if (delta < 0) {
      pos[1] = phi[1] + CHAR_BELOW;
      g_engine.character.grounded = 1;
      g_sim.character.landed_on = p;
    } else {
      pos[1] = plo[1] - CHAR_ABOVE;
    }
    g_engine.character.vel[1] = 0;
    return 1;
  }
  if (stepAllowed) {
    float rise = phi[1] - (pos[1] - CHAR_BELOW);
    if (rise > 0 && rise <= CHAR_MAX_STEP) {
      float raised[3] = {pos[0], pos[1] + rise + 0.01f, pos[2]};
      char_box(raised, lo, hi, 0);
      if (!char_box_blocked(parts, n, lo, hi, child_of_model)) {
        pos[1] = raised[1];
        return 1;
      }
    }
  }
  if (delta > 0)
    pos[axis] = plo[axis] - CHAR_HALF_W;
  else
    pos[axis] = phi[axis] + CHAR_HALF_W;
  return 1;
}

// Moves the character along one axis through the parts axis_scan_prepare took.
void char_move_axis(Instance **parts, int n, int axis, float delta, bool stepAllowed) {
  SimCharacter &ch = g_sim.character;
  for (int i = 0; i < n; i++) {
    const int use = ch.scan.use[i];
    if (use != SCAN_SKIP)
      char_axis_test(parts, n, i, use, &ch.scan.box[6 * i], &ch.scan.box[6 * i + 3], axis, delta, stepAllowed);
  }
}

// The same move through the contact pass's grid: the parts are visited in the same order, but
// only those whose box meets the character's box as it stands at their turn. Only a part that
// overlaps moves the character, so the candidates are gathered again after each such part.
// Wedges are cut down from their box, so their collision box lies inside it and the grid finds
// them too. When the grid cannot serve the character's box the rest of the move is plain.
void char_move_axis_grid(Instance **parts, int n, const StepBoxes &sb, int axis, float delta, bool stepAllowed) {
  static std::vector<int32_t> cands;
  int32_t after = -1;
  for (;;) {
    float lo[3], hi[3];
    char_box(g_engine.character.root->position, lo, hi, 0);
    if (!grid_near(lo, hi, after, &cands)) {
      // The plain move from here: every part after `after`, each box as part_aabb gives it.
      for (int i = after + 1; i < n; i++) {
        const int use = scan_use(parts[i]);
        if (use != SCAN_SKIP)
          char_axis_test(parts, n, i, use, sb.lo(i), sb.hi(i), axis, delta, stepAllowed);
      }
      return;
    }
    bool moved = false;
    for (int32_t i : cands) {
      const int use = scan_use(parts[i]);
      if (use == SCAN_SKIP) continue;
      if (char_axis_test(parts, n, i, use, sb.lo(i), sb.hi(i), axis, delta, stepAllowed)) {
        after = i;
        moved = true;
        break;
      }
    }
    if (!moved) return;
  }
}

// The vehicle's model: the seat raised through consecutive Model parents, stopping below World.
Instance *vehicle_root(Instance *seat) {
  Instance *root = seat;
  while (root->parent && root->parent != g_engine.workspace && root->parent->class_name &&
         !strcmp(root->parent->class_name, "Model"))
    root = root->parent;
  return root;
}

void move_vehicle_rec(Instance *inst, float pivotX, float pivotZ, float angle, const float delta[3]) {
  float c = cosf(angle), s = sinf(angle);
  inst_walk_from(inst, [&](Instance *p) {
    if (!p->is_part) return;
    float ex = p->position[0] - pivotX, ez = p->position[2] - pivotZ;
    p->position[0] = c * ex + s * ez + pivotX + delta[0];
    p->position[2] = -s * ex + c * ez + pivotZ + delta[2];
    p->position[1] += delta[1];
    p->orientation[1] += angle * GEOM_RAD2DEG;
    p->linear_velocity[0] = p->linear_velocity[1] = p->linear_velocity[2] = 0;
    inst_phys_changed(p);
  });
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int sign_of(float v) { return v > 0.5f ? 1 : v < -0.5f ? -1 : 0; }

void drive(Instance **parts, int n, Instance *seat, float dt, const EngineInput *input) {
  SimCharacter &ch = g_sim.character;
  const Ids &I = ids();
  Instance *root = vehicle_root(seat);
  int t = sign_of(input->throttle), s = sign_of(input->steer);
  float maxSpeed = (float)P_num(seat, I.max_speed), torque = (float)P_num(seat, I.torque);
  float turnSpeed = (float)P_num(seat, I.turn_speed);
  if ((int)P_num(seat, I.throttle) != t) {
    set_num(seat, I.throttle, t);
    sim_ev_changed(&g_sim.events, seat, "Throttle");
  }
  if ((int)P_num(seat, I.steer) != s) {
    set_num(seat, I.steer, s);
    sim_ev_changed(&g_sim.events, seat, "Steer");
  }
  set_num(seat, I.throttle_float, t);
  set_num(seat, I.steer_float, s);
  float a = (torque > 0 ? 2 * torque : 20) * dt;
  if (t == 0) a *= 1.5f;
  ch.vehicle_speed += clampf(t * maxSpeed - ch.vehicle_speed, -a, a);
  float speed = ch.vehicle_speed;
  if (fabsf(speed) < 0.01f && s == 0) return;
  Mat3 R;
  geom_rot_matrix(seat->orientation, &R);
  float fx = -R.m[2], fz = -R.m[8];
  float len = sqrtf(fx * fx + fz * fz);
  if (len < 1e-4f) return;
  fx /= len;
  fz /= len;
  float turn = turnSpeed * (float)-s * dt;
  if (speed < 0) turn = -turn;
  turn *= fminf(0.25f * fabsf(speed) + 0.3f, 1.0f);
  if (fabsf(speed) < 0.5f) turn *= 0.3f;
  float dx = fx * speed * dt, dz = fz * speed * dt;

  auto outside = [&](const Instance *p) { return !below(p, root) && !phys_in_char(p); };
  for (int i = 0; i < n && (dx != 0 || dz != 0); i++) {
    Instance *A = parts[i];
    if (!below(A, root)) continue;
    float alo[3], ahi[3];
    part_aabb(A, alo, ahi);
    alo[0] += dx, ahi[0] += dx, alo[2] += dz, ahi[2] += dz;
    alo[1] += 0.3f;
    for (int j = 0; j < n; j++) {
      Instance *B = parts[j];
      if (!B->can_collide || !outside(B)) continue;
      float blo[3], bhi[3];
      part_aabb(B, blo, bhi);
      if (geom_overlap(alo, ahi, blo, bhi) && bhi[1] > alo[1] + 1) {
        ch.vehicle_speed = 0;
        dx = dz = 0;
        break;
      }
    }
  }
  float lowest = 1e9f;
  for (int i = 0; i < n; i++) {
    if (!below(parts[i], root)) continue;
    float lo[3], hi[3];
    part_aabb(parts[i], lo, hi);
    lowest = fminf(lowest, lo[1]);
  }
  float ground = -1e9f;
  float cx = seat->position[0] + dx, cz = seat->position[2] + dz;
  for (int i = 0; i < n; i++) {
    Instance *B = parts[i];
    if (!B->can_collide || !outside(B)) continue;
    float lo[3], hi[3];
    part_aabb(B, lo, hi);
    if (cx >= lo[0] && cx <= hi[0] && cz >= lo[2] && cz <= hi[2] && hi[1] <= lowest + 1.5f)
      ground = fmaxf(ground, hi[1]);
  }
  float dy = ground > -1e8f ? ground - lowest : -0.1f * g_engine.gravity * dt;
  float delta[3] = {dx, dy, dz};
  move_vehicle_rec(root, seat->position[0], seat->position[2], turn, delta);
}

void leave_seat_if_seated() {
  if (g_engine.character.seat) sim_ev_seat(&g_sim.events, nullptr);
}


void touch_on(Instance *p) {
  p->touching = 1;
  if (sim_keep(p, 1))
    g_sim.character.touch_held.push_back(p);
  else
    g_sim.character.touch_unheld = true;
}

void touch_off(Instance *p) {
  SimCharacter &ch = g_sim.character;
  p->touching = 0;
  for (size_t k = 0; k < ch.touch_held.size(); k++)
    if (ch.touch_held[k] == p) {
      ch.touch_held[k] = ch.touch_held.back();
      ch.touch_held.pop_back();
      sim_keep(p, 0);
      return;
    }
}

// Part p (outside the character) against the character's box lo..hi; bl and bh its box as
// part_aabb gives it now, or null. Fires Touched when a touch begins and asks for a seat.
void touch_test(Instance *p, const float lo[3], const float hi[3], const float *bl, const float *bh) {
  SimCharacter &ch = g_sim.character;
  // Apart from wedges a part's collision box is its box: one that misses the character's box
  // is no touch, without making the box again.
  if (bl && p->shape_kind != 2 && p->shape_kind != 3 && !geom_overlap(lo, hi, bl, bh)) {
    if (p->touching) touch_off(p); // a line left clean is not written back
    return;
  }
  float plo[3], phi[3];
  if (!p->can_touch || !geom_part_box(p, lo, hi, plo, phi) || !geom_overlap(lo, hi, plo, phi)) {
    if (p->touching) touch_off(p);
    return;
  }
  if (!p->touching) {
    sim_ev_touch(&g_sim.events, p, g_engine.character.root);
    const Ids &I = ids();
    if ((p->shape_kind == 6 || p->shape_kind == 7) && !g_engine.character.seat && ch.seat_cooldown <= 0 &&
        !P_bool(p, I.disabled) && !P_inst(p, I.occupant) && g_engine.character.vel[1] <= 0.1f) {
      sim_ev_seat(&g_sim.events, p);
      ch.seat_cooldown = 0.5f;
      ch.vehicle_speed = 0;
    }
    touch_on(p);
  } else if (ch.touch_unheld &&
             std::find(ch.touch_held.begin(), ch.touch_held.end(), p) == ch.touch_held.end()) {
    if (sim_keep(p, 1)) ch.touch_held.push_back(p);
  }
}

// Every part outside the character is tested in index order; a part it does not touch has its
// flag cleared. Through the grid only the parts whose box meets the character's are tested
// (in the same order: only the first touch of each part fires, and the events keep the plain
// order), and the held parts not among them are cleared. A part out of every tree (no parent)
// drops its flag in both forms: it may be collected, and one put back later touches afresh.
void touches(Instance **parts, int n, const StepBoxes &sb) {
  SimCharacter &ch = g_sim.character;
  for (size_t k = 0; k < ch.touch_held.size();) {
    Instance *p = ch.touch_held[k];
    if (p->parent && !p->destroyed) {
      k++;
      continue;
    }
    touch_off(p); // swaps the last entry into place k
  }
  float lo[3], hi[3];
  char_box(g_engine.character.root->position, lo, hi, 0.05f);
  static std::vector<int32_t> near;
  // Widened as grid_near does: a wedge's cut box may round past its box.
  float qlo[3], qhi[3];
  for (int a = 0; a < 3; a++) {
    qlo[a] = lo[a] - (0.01f + 1e-5f * fabsf(lo[a]));
    qhi[a] = hi[a] + (0.01f + 1e-5f * fabsf(hi[a]));
  }
  const bool grid = sb.slot && !ch.touch_unheld && contact_grid_query_all(qlo, qhi, -1, &near);
  if (grid) {
    for (int32_t i : near) {
      Instance *p = parts[i];
      if (!phys_in_char(p)) touch_test(p, lo, hi, sb.lo(i), sb.hi(i));
    }
    for (size_t k = 0; k < ch.touch_held.size();) {
      Instance *p = ch.touch_held[k];
      int32_t i = p->frame_index;
      if (i >= 0 && i < n && parts[i] == p && !std::binary_search(near.begin(), near.end(), i) &&
          !phys_in_char(p)) {
        touch_off(p); // swaps the last entry into place k
        continue;
      }
      k++;
    }
    return;
  }
  const bool hadUnheld = ch.touch_unheld;
  for (int i = 0; i < n; i++) {
    part_prefetch_ahead(parts, i, n);
    Instance *p = parts[i];
    if (phys_in_char(p)) continue;
    touch_test(p, lo, hi, sb.slot ? sb.lo(i) : nullptr, sb.slot ? sb.hi(i) : nullptr);
  }
  // Every set flag in the list met the scan and took its hold again where it could.
  if (hadUnheld) {
    ch.touch_unheld = false;
    for (int i = 0; i < n && !ch.touch_unheld; i++)
      if (parts[i]->touching && std::find(ch.touch_held.begin(), ch.touch_held.end(), parts[i]) == ch.touch_held.end() &&
          !phys_in_char(parts[i]))
        ch.touch_unheld = true;
  }
}

} // namespace

int char_box_blocked(Instance **parts, int n, const float lo[3], const float hi[3],
                     int (*skip)(const Instance *part)) {
  auto blocks = [&](Instance *p) {
    if (!p->can_collide || (skip && skip(p))) return false;
    float plo[3], phi[3];
    return geom_part_box(p, lo, hi, plo, phi) && geom_overlap(lo, hi, plo, phi);
  };
  // Any blocker will do, so the grid's parts near the box are enough when it holds.
  static std::vector<int32_t> near;
  if (step_boxes(parts, n).slot && grid_near(lo, hi, -1, &near)) {
    for (int32_t i : near)
      if (blocks(parts[i])) return 1;
    return 0;
  }
  for (int i = 0; i < n; i++)
    if (blocks(parts[i])) return 1;
  return 0;
}

void char_forget_ground() {
  hold_swap(&g_sim.character.ground, nullptr);
  g_sim.character.root_yaw_set = 0;
}

void char_move_to(const float target[3], Instance *part) {
  for (int k = 0; k < 3; k++) {
    g_engine.character.move_to_target[k] = target[k];
    g_engine.character.move_to_offset[k] = part ? target[k] - part->position[k] : 0;
  }
  hold_swap(&g_sim.character.held_move_part, part);
  g_engine.character.move_to_part = part;
  g_engine.character.move_to_timeout = 8;
  g_engine.character.move_to_active = 1;
}

void char_move_to_clear() {
  g_engine.character.move_to_active = 0;
  g_engine.character.move_to_part = nullptr;
  hold_swap(&g_sim.character.held_move_part, nullptr);
}

void character_state_reset() {
  SimCharacter &ch = g_sim.character;
  // The script state is gone: the holds went with it.
  ch.ground = ch.landed_on = ch.held_move_part = nullptr;
  ch.touch_held.clear();
  ch.touch_unheld = false;
  g_engine.character.move_to_part = nullptr;
  g_engine.character.move_to_active = 0;
  ch.root_yaw_set = 0;
  ch.seat_cooldown = 0;
  ch.vehicle_speed = 0;
}

int phys_in_char(const Instance *part) {
  if (!g_engine.character.model) return 0;
  return below(part, g_engine.character.model) ? 1 : 0;
}

int phys_in_vehicle(const Instance *part) {
  Instance *seat = g_engine.character.seat;
  if (!seat || !seat->class_name || !inst_isa(seat, "VehicleSeat")) return 0;
  return below(part, vehicle_root(seat)) ? 1 : 0;
}

Instance *phys_vehicle_model() {
  Instance *seat = g_engine.character.seat;
  if (!seat || !seat->class_name || !inst_isa(seat, "VehicleSeat")) return nullptr;
  return vehicle_root(seat);
}

void update_character(Instance **parts, int n, float dt, EngineInput *input) {
  SimCharacter &ch = g_sim.character;
  CharacterState &c = g_engine.character;
  if (!c.alive) return;
  // A MoveTo part written by a script function is held from the first step that sees it.
  if (c.move_to_part != ch.held_move_part) hold_swap(&ch.held_move_part, c.move_to_part);

  Instance *model = c.model, *root = c.root, *hum = c.humanoid;
  if (!model || !root || !hum || model->destroyed || root->destroyed || hum->destroyed ||
      root->parent != model || hum->parent != model) {
    engine_char_leave();
    c.alive = 0;
    c.respawn_timer = 3;
    leave_seat_if_seated();
    c.climbing = 0;
    char_move_to_clear();
    return;
  }
  // The character stands where its root part stands: every move below is the root's.
  float *pos = root->position;
  inst_phys_changed(root);
  if (pos[1] < -500) hum->health = 0;
  if (hum->health <= 0) {
    engine_char_leave();
    c.alive = 0;
    c.respawn_timer = 3;
    leave_seat_if_seated();
    hum->health = 0;
    c.climbing = 0;
    char_move_to_clear();
    sim_ev_died(&g_sim.events, hum);
    set_state(hum, 5);
    return;
  }
  const Ids &I = ids();
  const float g = g_engine.gravity;
  if (ch.seat_cooldown > 0) ch.seat_cooldown -= dt;

  if (Instance *seat = c.seat) {
    bool valid = in_list(parts, n, seat) && !seat->destroyed && P_bool(hum, I.sit) && !P_bool(seat, I.disabled);
    bool platformStand = P_bool(hum, I.platform_stand);
    if (valid && (!input->jump || platformStand)) {
      if (seat->shape_kind == 7) drive(parts, n, seat, dt, input);
      Mat3 R;
      geom_rot_matrix(seat->orientation, &R);
      float h = seat->size[1] * 0.5f + 1;
      pos[0] = seat->position[0] + R.m[1] * h;
      pos[1] = seat->position[1] + R.m[4] * h;
      pos[2] = seat->position[2] + R.m[7] * h;
      c.yaw = atan2f(-R.m[2], -R.m[8]);
      c.vel[0] = c.vel[1] = c.vel[2] = 0;
      root->linear_velocity[0] = root->linear_velocity[1] = root->linear_velocity[2] = 0;
      c.walk_blend = 0;
      c.grounded = 1;
      hold_swap(&ch.ground, nullptr);
      set_state(hum, 4);
      return;
    }
    sim_ev_seat(&g_sim.events, nullptr);
    ch.seat_cooldown = 1;
    if (!seat->destroyed) {
      float lo[3], hi[3];
      part_aabb(seat, lo, hi);
      pos[1] = hi[1] + 3;
    }
    PropSlot *jump = prop_edit(hum, I.jump);
    if (input->jump || (jump && jump->v[0] != 0)) {
      c.vel[1] = 0.8f * hum->jump_power;
      // The leap off the seat is the jump: standing on the seat must not add a full jump on top.
      c.grounded = 0;
    }
    if (jump) jump->v[0] = 0;
  }

  // Carried by the ground stood on when it moved or turned.
  if (ch.ground && in_list(parts, n, ch.ground) &&
      (memcmp(ch.ground->position, ch.ground_pos, sizeof ch.ground_pos) || memcmp(ch.ground->orientation, ch.ground_rot, sizeof ch.ground_rot))) {
    Mat3 Rold, Rnew;
    geom_rot_matrix(ch.ground_rot, &Rold);
    geom_rot_matrix(ch.ground->orientation, &Rnew);
    float local[3], moved[3];
    geom_to_local(local, &Rold, ch.ground_pos, pos);
    geom_to_world(moved, &Rnew, ch.ground->position, local);
    memcpy(pos, moved, sizeof moved);
    c.yaw += (ch.ground->orientation[1] - ch.ground_rot[1]) * (float)M_PI / 180;
  }

  // Scripts that turned the root part win over the controller's own yaw.
  if (ch.root_yaw_set && root->orientation[1] != ch.root_yaw) c.yaw = (root->orientation[1] - 180) * 0.0174533f;

  float d[2] = {input->move_x, input->move_z};
  float m = sqrtf(d[0] * d[0] + d[1] * d[1]);
  if (c.move_to_active) {
    float goal[3];
    memcpy(goal, c.move_to_target, sizeof goal);
    if (c.move_to_part && !c.move_to_part->destroyed)
      for (int k = 0; k < 3; k++) goal[k] = c.move_to_part->position[k] + c.move_to_offset[k];
    c.move_to_timeout -= dt;
    float gx = goal[0] - pos[0], gz = goal[2] - pos[2];
    float dist = sqrtf(gx * gx + gz * gz);
    if (dist < 1) {
      char_move_to_clear();
      sim_ev_event(&g_sim.events, hum, SIM_EV_MOVE_TO_FINISHED, 1);
    } else if (c.move_to_timeout <= 0) {
      char_move_to_clear();
      sim_ev_event(&g_sim.events, hum, SIM_EV_MOVE_TO_FINISHED, 0);
    } else if (m <= 0.001f) {
      d[0] = gx / dist;
      d[1] = gz / dist;
    }
  } else if (m <= 0.001f && (c.move_dir[0] != 0 || c.move_dir[2] != 0)) {
    d[0] = c.move_dir[0];
    d[1] = c.move_dir[2];
  }

  bool jumpReq = input->jump != 0;
  if (PropSlot *jump = prop_edit(hum, I.jump); jump && jump->v[0] != 0) {
    jump->v[0] = 0;
    jumpReq = true;
  }
  if (P_bool(hum, I.sit) && !c.seat) {
    if (jumpReq) {
      if (PropSlot *sit = prop_edit(hum, I.sit)) sit->v[0] = 0;
      sim_ev_changed(&g_sim.events, hum, "Sit");
    }
    d[0] = d[1] = 0;
  }
  float speed = fmaxf(hum->walk_speed, 0);
  if (P_bool(hum, I.platform_stand)) {
    d[0] = d[1] = 0;
    jumpReq = false;
  }

  float m2 = sqrtf(d[0] * d[0] + d[1] * d[1]);
  float u[2] = {0, 0};
  if (PropSlot *md = prop_edit(hum, I.move_direction)) {
    md->v[0] = m2 > 0.001f ? d[0] / m2 : 0;
    md->v[1] = 0;
    md->v[2] = m2 > 0.001f ? d[1] / m2 : 0;
  }
  if (m2 > 0.001f) {
    u[0] = d[0] / m2;
    u[1] = d[1] / m2;
    c.vel[0] = speed * u[0];
    c.vel[2] = speed * u[1];
    if (P_bool(hum, I.auto_rotate)) {
      float diff = atan2f(u[0], u[1]) - c.yaw;
      diff -= 2 * (float)M_PI * floorf((diff + (float)M_PI) / (2 * (float)M_PI));
      c.yaw += diff * fminf(12 * dt, 1);
    }
    c.walk_phase += speed * dt * 0.6f;
    c.walk_blend = fminf(c.walk_blend + 6 * dt, 1);
  } else {
    c.vel[0] = c.vel[2] = 0;
    c.walk_blend = fmaxf(c.walk_blend - 6 * dt, 0);
  }

  // Truss climbing.
  bool skipFall = false;
  {
    Instance *truss = nullptr;
    float qlo[3] = {pos[0] - 1.4f, pos[1] - 3, pos[2] - 1.4f};
    float qhi[3] = {pos[0] + 1.4f, pos[1] + 2, pos[2] + 1.4f};
    // The first truss in part order whose box overlaps the reach; the contact pass's grid
    // names the parts near it when it can.
    auto truss_at = [&](int i) {
      Instance *p = parts[i];
      if (p->shape_kind != 4 || !p->can_collide) return false;
      float lo[3], hi[3];
      part_aabb(p, lo, hi);
      return geom_overlap(qlo, qhi, lo, hi) != 0;
    };
    static std::vector<int32_t> near;
    if (step_boxes(parts, n).slot && contact_grid_query(qlo, qhi, -1, &near)) {
      for (int32_t i : near)
        if (truss_at(i)) {
          truss = parts[i];
          break;
        }
    } else {
      for (int i = 0; i < n && !truss; i++)
        if (truss_at(i)) truss = parts[i];
    }
    bool climb = false;
    if (truss) {
      if (m2 > 0.001f) {
        float tx = truss->position[0] - pos[0], tz = truss->position[2] - pos[2];
        float toward = (u[0] * tx + u[1] * tz) / fmaxf(sqrtf(tx * tx + tz * tz), 0.01f);
        if (toward > 0.3f || c.climbing) {
          climb = true;
          c.vel[1] = 0.7f * speed;
        }
      } else if (c.climbing) {
        climb = true;
        c.vel[1] = 0;
      }
    }
    c.climbing = climb ? 1 : 0;
    if (climb) {
      if (jumpReq) {
        c.climbing = 0;
        c.vel[0] = -sinf(c.yaw) * speed;
        c.vel[1] = 0.6f * hum->jump_power;
        c.vel[2] = -cosf(c.yaw) * speed;
      } else {
        skipFall = true;
      }
    }
  }

  if (!skipFall) {
    float level;
    if (terrain_water_at(pos[0], pos[2], &level) && level > pos[1] - 3 + 1.5f) {
      c.vel[0] *= 0.7f;
      c.vel[2] *= 0.7f;
      if (jumpReq) {
        if (level > pos[1] - 0.5f)
          c.vel[1] = clampf(c.vel[1] + 60 * dt, -8, 10);
        else
          c.vel[1] = fmaxf(fmaxf(c.vel[1] - 0.15f * g * dt, -8), 0);
      } else {
        c.vel[1] = fmaxf(c.vel[1] - 0.15f * g * dt, -8);
      }
    } else if (!c.climbing) {
      float v = (jumpReq && c.grounded && hum->jump_power > 0) ? hum->jump_power : c.vel[1];
      c.vel[1] = fmaxf(v - g * dt, -300);
    }
  }

  bool stepAllowed = (c.grounded && c.vel[1] <= 0) || c.climbing;
  float x0 = pos[0], z0 = pos[2], h0 = 0, h1 = 0;
  bool has0 = terrain_height(x0, z0, &h0);
  c.grounded = 0;
  ch.landed_on = nullptr;
  const StepBoxes sb = step_boxes(parts, n);
  // With the contact pass's grid and boxes at hand the moves visit only the parts near the
  // character; otherwise every part's use and box is taken once for the three moves.
  if (!sb.slot) axis_scan_prepare(parts, n, sb);
  auto move_axis = [&](int axis, float delta) {
    if (sb.slot)
      char_move_axis_grid(parts, n, sb, axis, delta, stepAllowed);
    else
      char_move_axis(parts, n, axis, delta, stepAllowed);
  };
  if (c.vel[0] * dt != 0) {
    pos[0] += c.vel[0] * dt;
    move_axis(0, c.vel[0] * dt);
  }
  if (c.vel[2] * dt != 0) {
    pos[2] += c.vel[2] * dt;
    move_axis(2, c.vel[2] * dt);
  }
  if (has0 && terrain_height(pos[0], pos[2], &h1) && h1 > pos[1] - 3 + 0.05f) {
    float run = sqrtf((pos[0] - x0) * (pos[0] - x0) + (pos[2] - z0) * (pos[2] - z0));
    if (h1 - fmaxf(h0, pos[1] - 3) > 1.2f * run + 0.05f) {
      pos[0] = x0;
      pos[2] = z0;
    }
  }
  if (c.vel[1] * dt != 0) {
    pos[1] += c.vel[1] * dt;
    move_axis(1, c.vel[1] * dt);
  }
  float h;
  if (terrain_height(pos[0], pos[2], &h) &&
      (h > pos[1] - 3 || (stepAllowed && !c.grounded && c.vel[1] <= 0 && (pos[1] - 3) - h < 1))) {
    pos[1] = h + 3;
    c.vel[1] = fmaxf(c.vel[1], 0);
    c.grounded = 1;
  }

  memcpy(root->linear_velocity, c.vel, sizeof c.vel);
  float a = fmodf(c.yaw * 57.29578f + 180, 360);
  if (a > 180) a -= 360;
  if (a < -180) a += 360;
  root->orientation[0] = root->orientation[2] = 0;
  root->orientation[1] = a;
  ch.root_yaw_set = 1;
  ch.root_yaw = a;
  sim_place_accessories(model, pos, c.yaw);
  hold_swap(&ch.ground, ch.landed_on);
  if (ch.ground) {
    memcpy(ch.ground_pos, ch.ground->position, sizeof ch.ground_pos);
    memcpy(ch.ground_rot, ch.ground->orientation, sizeof ch.ground_rot);
  }

  int state = c.climbing ? 3 : c.grounded ? 0 : c.vel[1] > 0 ? 1 : 2;
  set_state(hum, state);
  float s = 0;
  bool report;
  if (state == 0 || (state == 3 && c.grounded)) {
    s = sqrtf(c.vel[0] * c.vel[0] + c.vel[2] * c.vel[2]);
    report = (s > 0.1f) != (ch.last_run_speed > 0.1f) || (s > 0.1f && fabsf(s - ch.last_run_speed) > 1);
  } else {
    report = ch.last_run_speed > 0.1f;
  }
  if (report) {
    sim_ev_event(&g_sim.events, hum, SIM_EV_RUNNING, (double)s);
    ch.last_run_speed = s;
  }

  touches(parts, n, sb);
}
