// mp_check.cpp - The host's checks of a player's character state before it is relayed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "mp_internal.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"

namespace {

// Judges a player's movement records, passing good ones on and moving the player back for bad
// ones. mp_check_state is the way in: it refuses impossible numbers, refreshes the shared rules,
// takes the position on trust for a dead player, a first record or a running grace period, and
// otherwise asks check. What one record leaves for the next sits in the peer's MpMove, so records
// must be handled in the order they arrived. A record is 30 bytes: the id, seven floats (position,
// yaw, velocity) and a byte of flags.
struct Rules {
  double read_at = -1e30;
  int check = 1, teleports = 0;
  float speed = 0, jump = 0;
} rules;

// Walks all parts to find the fastest seat, so it works at most once in 3 s; a changed property
// may take that long to count.
void read_rules(double now) {
  if (rules.read_at > -1e29 && now - rules.read_at < 3) return;
  rules.read_at = now;
  static int id_check = -1, id_tele = -1, id_walk = -1, id_jump = -1, id_max = -1;
  if (id_check < 0) {
    id_check = prop_intern("CheckMovement");
    id_tele = prop_intern("AllowTeleports");
    id_walk = prop_intern("MaxWalkSpeed");
    id_jump = prop_intern("MaxJumpPower");
    id_max = prop_intern("MaxSpeed");
  }
  Instance *setup = g_engine.game ? engine_service("PlayerSetup") : nullptr;
  double walk = 16, jump = 50;
  rules.check = 1, rules.teleports = 0;
  if (setup) {
    rules.check = P_bool(setup, id_check);
    rules.teleports = P_bool(setup, id_tele);
    walk = P_num(setup, id_walk);
    jump = P_num(setup, id_jump);
  }
  walk = std::max(16.0, walk);
  jump = std::max(50.0, jump);
  double seat = 0;
  Instance **parts = nullptr;
  int n = g_engine.workspace ? engine_collect_parts(&parts) : 0;
  for (int i = 0; i < n; i++)
    if (!strcmp(parts[i]->class_name, "VehicleSeat")) seat = std::max(seat, P_num(parts[i], id_max));
  double g = g_engine.gravity > 1 ? g_engine.gravity : 196.2;
  // With the least walk speed of 16 and no seat this gives 16 * 1.5 + 6 = 30 per second; a seat
  // with a MaxSpeed of 50 gives 60 * 1.5 + 6 = 96.
  rules.speed = (float)(std::max(walk, 1.2 * seat) * 1.5 + 6);
  // The height of a jump is v * v / (2 * g). With 50 and 196.2 that is 6.4, and the margin makes
  // it 11.9.
  rules.jump = (float)(jump * jump / (2 * g) * 1.4 + 3);
}

// Accepts a position without judging it. A non-zero grace opens one more second of trust; zero
// leaves the running period as it is, so it can't prolong itself.
void rebaseline(MpMove &m, float x, float y, float z, double now, int grace) {
  if (grace) m.grace_until = now + 1;
  m.baseline = 1;
  m.was_dead = 0;
  m.air = 0;
  m.good[0] = m.grounded[0] = x;
  m.good[1] = m.grounded[1] = y;
  m.good[2] = m.grounded[2] = z;
  m.last_h = y;
  m.ground_h = y - 3;
  m.budget = rules.speed;
}

void relay(MpPeer *p, const uint8_t *b) {
  uint8_t s[30];
  memcpy(s, b, 30);
  s[0] = (uint8_t)p->id;
  mp_broadcast('S', s, 30, p);
  float f[7];
  memcpy(f, b + 1, 28);
  mp_state_event(p->id, f, b[29]);
}

// The message to the player and the console line have their own cooldowns, counted down in
// mp_step, but the standstill state goes out for every refused record. A reason must fit the 40
// bytes kept for it in t.
void violation(MpPeer *p, const uint8_t *b, const char *reason) {
  MpMove &m = p->mv;
  if (m.back_cd <= 0) {
    uint8_t t[12 + 40];
    memcpy(t, m.good, 12);
    size_t n = strlen(reason);
    memcpy(t + 12, reason, n);
    mp_msg(p, 'T', t, 12 + n);
    m.back_cd = 0.4f;
  }
  if (m.con_cd <= 0) {
    char line[160];
    snprintf(line, sizeof line, "%s was moved back (%s)", p->uname, reason);
    con_add(CON_WARN, line);
    m.con_cd = 5;
  }
  uint8_t s[30];
  const float zero[3] = {0, 0, 0};
  mp_state_payload(s, p->id, m.good, 0, zero, 3);
  mp_broadcast('S', s, 30, p);
  float f[7] = {m.good[0], m.good[1], m.good[2], 0, 0, 0, 0};
  memcpy(&f[3], b + 13, 4); // the yaw it sent
  mp_state_event(p->id, f, 3);
}

// The reason the movement is impossible, or NULL when it passes. Updates the baseline fields.
const char *check(MpMove &m, float x, float y, float z, float K) {
  if (!rules.check) return nullptr;
  // Distance is paid from a budget that time refills. At a speed of 30, a record 0.05 s after the
  // last adds 1.5, and a long pause saves up no more than 40.
  m.budget = std::min(m.budget + K * rules.speed, rules.speed + 10);
  float dx = x - m.good[0], dz = z - m.good[2], d = std::sqrt(dx * dx + dz * dz);
  if (d > m.budget) {
    if (!rules.teleports) return "moving too fast";
    m.budget = rules.speed;
  } else {
    m.budget -= d;
  }
  Instance **parts = nullptr;
  int n = g_engine.workspace ? engine_collect_parts(&parts) : 0;
  float best = -1e30f;
  int found = 0;
  const float origin[3] = {x, y, z}, down[3] = {0, -1, 0};
  for (int i = 0; i < n; i++) {
    Instance *pt = parts[i];
    if (!pt->can_collide || pt->destroyed) continue;
    // Half the diagonal bounds the part however it is turned, so distant parts are passed over
    // without a ray cast.
    float r = 0.5f * std::sqrt(pt->size[0] * pt->size[0] + pt->size[1] * pt->size[1] + pt->size[2] * pt->size[2]);
    if (std::fabs(pt->position[0] - x) > 1 + r || std::fabs(pt->position[2] - z) > 1 + r || pt->position[1] - r > y)
      continue;
    float t, nrm[3];
    if (geom_ray_part(pt, origin, down, 4.5f, &t, nrm) && y - t > best) {
      best = y - t;
      found = 1;
    }
  }
  float th, w;
  int ton = terrain_on();
  if (ton && terrain_height(x, z, &th) && y >= th && y - th <= 4.5f && th > best) {
    best = th;
    found = 1;
  }
  int grounded = 0;
  float gh = 0;
  // The position is 3 above the feet. At y = 10 a surface at 5.6 leaves a gap of 1.4 and still
  // counts as standing.
  if (found && y - 3 - best < 1.5f) grounded = 1, gh = best;
  else if (ton && terrain_water_at(x, z, &w) && y - 3 < w + 2) grounded = 1, gh = y - 3;
  else {
    for (int i = 0; i < n && !grounded; i++) {
      if (strcmp(parts[i]->class_name, "TrussPart") != 0) continue;
      float lo[3], hi[3];
      part_aabb(parts[i], lo, hi);
      if (lo[0] - 2.5f < x && x < hi[0] + 2.5f && lo[2] - 2.5f < z && z < hi[2] + 2.5f && lo[1] - 4 < y &&
          y < hi[1] + 6)
        grounded = 1, gh = y - 3;
    }
  }
  if (grounded) {
    m.air = 0;
    m.ground_h = gh;
    m.grounded[0] = x, m.grounded[1] = y, m.grounded[2] = z;
  } else {
    float v = m.ground_h + 3 + rules.jump;
    if (y > v) {
      // Time counts only while not sinking, so a long fall isn't taken for flying unless it is
      // more than 8 above the limit.
      if (y >= m.last_h - 0.05f) m.air += K;
      if (!rules.teleports && (y - v > 8 || m.air > 1)) {
        // Goes back to the last place on the ground, since the last accepted one may itself be in
        // the air.
        memcpy(m.good, m.grounded, 12);
        m.air = 0;
        m.last_h = m.grounded[1];
        m.ground_h = m.grounded[1] - 3;
        return "flying";
      }
    }
  }
  m.last_h = y;
  if (ton && terrain_height(x, z, &th) && y < th - 5) return "walking through a wall";
  for (int i = 0; i < n; i++) {
    Instance *pt = parts[i];
    if (!pt->can_collide || !pt->anchored || pt->destroyed || !strcmp(pt->class_name, "TrussPart") ||
        part_shape(pt) != SHAPE_BOX)
      continue;
    if (pt->size[0] < 3 || pt->size[1] < 3 || pt->size[2] < 3) continue;
    // A point inside the box lies within half its diagonal of the centre on every axis.
    float r = 0.5f * std::sqrt(pt->size[0] * pt->size[0] + pt->size[1] * pt->size[1] + pt->size[2] * pt->size[2]);
    if (std::fabs(x - pt->position[0]) > r || std::fabs(y - pt->position[1]) > r || std::fabs(z - pt->position[2]) > r)
      continue;
    Mat3 R;
    geom_rot_matrix(pt->orientation, &R);
    float l[3];
    geom_to_local(l, &R, pt->position, origin);
    // The outer 1 on each side is tolerated: a box 10 wide refuses only local positions within 4
    // of its centre.
    if (std::fabs(l[0]) < pt->size[0] / 2 - 1 && std::fabs(l[1]) < pt->size[1] / 2 - 1 &&
        std::fabs(l[2]) < pt->size[2] / 2 - 1)
      return "walking through a wall";
  }
  return nullptr;
}

} // namespace

void mp_check_state(MpPeer *p, const uint8_t *b) {
  MpMove &m = p->mv;
  float f[7];
  memcpy(f, b + 1, 28);
  double now = g_mp.clock;
  // Must come before the other checks: comparisons with NaN are false, so NaN would pass the speed
  // limit.
  for (float v : f)
    if (!std::isfinite(v) || std::fabs(v) > 1000000) {
      violation(p, b, "that wasn't a real place");
      return;
    }
  read_rules(now);
  float K = (float)std::clamp(now - m.last_time, 0.0, 1.0);
  m.last_time = now;
  float x = f[0], y = f[1], z = f[2];
  if (!(b[29] & 2)) {
    if (!m.was_dead) {
      m.was_dead = 1;
      m.dead_time = 0;
    }
    m.dead_time += K;
    relay(p, b);
    return;
  }
  if (!m.baseline) {
    rebaseline(m, x, y, z, now, 1);
    relay(p, b);
    return;
  }
  if (m.was_dead) {
    // Coming back to life earns a new baseline only after a second dead or within a grace period;
    // otherwise a brief flip of the flag would be a free jump to anywhere.
    if (m.dead_time >= 1 || now < m.grace_until) {
      rebaseline(m, x, y, z, now, 1);
      relay(p, b);
      return;
    }
    m.was_dead = 0;
  } else if (now < m.grace_until) {
    rebaseline(m, x, y, z, now, 0);
    relay(p, b);
    return;
  }
  const char *why = check(m, x, y, z, K);
  if (why) {
    violation(p, b, why);
    return;
  }
  m.good[0] = x, m.good[1] = y, m.good[2] = z;
  relay(p, b);
}

// Lets tests start from freshly read rules.
void mp_check_reset_rules() { rules = Rules{}; }
