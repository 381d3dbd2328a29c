// contacts.cpp - Assembly contacts: free assemblies pushed out of other parts along the axis of
// least penetration, landing and friction, motor-wheel drive, and terrain and water support.
//
// There is no contact solver and no restitution: each contact is a positional push-out of
// world-aligned boxes with simple velocity rules. Fixed and driven assemblies are immovable
// obstacles; held assemblies and the local character's parts are no obstacles at all (their
// own code moves them). The pass allocates nothing and cannot fail.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "body.h"
#include "cellgrid.h"
#include "contacts.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "sleep.h"
#include "state.h"
#include "terrain.h"

namespace {

// ---- Broad phase --------------------------------------------------------------------------
// The plain pass tests every free member against every part. The broad phase visits the same
// parts in the same order, but only those whose box meets the member's: a hash grid of the
// collidable parts that lives from frame to frame. Each frame every part's box is taken again
// and compared bit for bit with the one filed: a part alone in a fixed assembly that no pass
// placed (part_box_moved) keeps the box bodies_begin made from its record this step, and every
// other part's box is made again from its record (part_aabb). A part whose box changed its cells
// (moved, resized, turned, a new part at that index, CanCollide turned on) is filed again in a
// second, chained grid and its older filing is skipped from then on, so whatever path changed
// a part (a script, replication, the loader, a clone, a destroy or a reparent) the grid holds
// the frame's boxes. The first grid is made afresh only when the part count changed or the
// chained grid has grown long. The assemblies the pass pushes are filed again the same way
// before the next query. Boxes are cached per part and remade with part_aabb after each push
// of their assembly, so every test sees exactly the floats the plain pass computes.

// A member box spanning more cells than this falls back to the plain scan.
constexpr int64_t kMaxQueryCells = 4096;
// The grid, the per-part and per-assembly lists and the pass's flags live in g_sim.contacts.

// A part's byte in g_sim.contacts.obstacle: 0 for no obstacle, else an obstacle that is still
// (part_still: an anchored part alone, whose assembly no query asks for) or not.
constexpr uint8_t kObstacle = 1, kObstacleStill = 3;
// broad_update files eight parts' bytes at once as the collide bit plus the still bit shifted
// up by one: the values must stay these.
static_assert(kObstacle == 1 && kObstacleStill == (kObstacle | 2),
              "the obstacle bytes broad_update writes eight at a time");

bool collides(int32_t ui) { return (g_sim.frame.pbits[ui] & HOT_CAN_COLLIDE) != 0; }

// Part ui's cached box was made again: a collidable part whose cells changed is filed again, and
// one that does not collide is filed nowhere, so one that starts colliding later is filed
// afresh.
void refile(int32_t ui) {
  if (!collides(ui))
    cgrid_unfile(g_sim.contacts.grid, ui);
  else
    cgrid_file(g_sim.contacts.grid, ui);
}

// Moves an assembly; its parts are filed again at their new boxes before the next query.
void push_body(Body *b, const float d[3]) {
  SimContacts &bc = g_sim.contacts;
  bodies_move(b, d);
  if (!bc.on) return;
  int32_t bi = (int32_t)(b - g_sim.graph.bodies);
  if (!bc.dirty[bi]) {
    bc.dirty[bi] = 1;
    bc.pending.push_back(bi);
  }
}

// Remakes the boxes of the assemblies pushed since the last query and files again those of
// their parts whose cells changed.
void file_pushed() {
  SimContacts &bc = g_sim.contacts;
  // A box that meets a sleeper's reach wakes it, which may add to the list while it is read.
  for (size_t q = 0; q < bc.pending.size(); q++) {
    const int32_t bi = bc.pending[q];
    bc.dirty[bi] = 0;
    const Body &b = g_sim.graph.bodies[bi];
    for (int32_t k = 0; k < b.count; k++) {
      int32_t m = b.members[k];
      float *box = bc.grid.slot[m].box;
      float was[6];
      std::memcpy(was, box, sizeof was);
      part_aabb(g_sim.frame.parts[m], box, box + 3);
      if (std::memcmp(was, box, sizeof was) != 0 || (collides(m) && bc.grid.where[m] == CELL_NONE)) refile(m);
      if (collides(m)) {
        if (b.kind == BODY_FREE) sleep_track(bi, box, box + 3);
        sleep_reach_check_part(m, box, box + 3);
      }
    }
  }
  bc.pending.clear();
}

// Brings the grid to the frame's parts: boxes and flags taken again, changed parts filed again,
// the whole grid made afresh when the part count changed or the chained grid grew long.
void broad_update() {
  SimFrame &fr = g_sim.frame;
  SimContacts &bc = g_sim.contacts;
  const bool fresh = bc.grid.builtParts != fr.nparts;
  bc.grid.slot.resize(fr.nparts);
  bc.obstacle.resize(fr.nparts);
  bc.dirty.assign(g_sim.graph.nbodies, 0);
  bc.pending.clear();
  bc.loose.clear();
  const int32_t n = fr.nparts;
  SimSleep &sl = g_sim.sleep;
  if (sl.was_still.size() != static_cast<size_t>(n)) sl.was_still.assign(static_cast<size_t>(n), 1);
  // The records are read only for the parts whose box must be made again; those a few places
  // ahead are asked for early, with what the sleepers' check reads of them.
  auto from_record = [](int32_t ui) { return !part_still(ui) && !sleep_part_asleep(ui); };
  const SleepClear *clear = sleep_clear_boxes(n);
  for (int32_t ui = 0; ui < n; ui++) {
    // A still or asleep part whose box the grid holds, filed as it collides. A still part can
    // neither have left a sleeper nor come to meet one, and an asleep part's assembly is free
    // and not the character's. Only its bytes are read, in a run up to the next part that is
    // not such a part (a wake in the work on that one may change what the parts after it are).
    // A still part is an anchored part alone: its assembly is fixed, neither held nor the
    // character's; an asleep part's record holds what it held when its box was made this step.
    if (!fresh) {
      const uint8_t *pbits = fr.pbits, *filed = fr.snap_ok, *rest = sleep_asleep_marks();
      uint8_t *obstacle = bc.obstacle.data(), *was_still = sl.was_still.data();
      auto still_bits = [](int32_t bits) { return (bits & (HOT_ALONE | HOT_BOX_MOVED)) == HOT_ALONE; };
      // Eight parts at a time while all eight are such parts (0x80 in the byte of each part).
      auto still8 = [pbits](int32_t i) {
        return ~bytes_set((bytes8(pbits + i) & bytes_each(HOT_ALONE | HOT_BOX_MOVED)) ^ bytes_each(HOT_ALONE)) &
               bytes_each(0x80);
      };
      static_assert(HOT_CAN_COLLIDE == 4, "the collide bit is bit 2");
      for (; ui + 8 <= n; ui += 8) {
        const uint64_t still = still8(ui);
        const uint64_t held = ~bytes_set(bytes8(filed + ui) ^ bytes_each(SNAP_HELD)) & bytes_each(0x80);
        if (((still | bytes_set_at(rest, ui)) & held) != bytes_each(0x80)) break;
        if (ui + 16 <= n) // from_record, for the next eight
          for (uint64_t m = ~(still8(ui + 8) | bytes_set_at(rest, ui + 8)) & bytes_each(0x80); m != 0; m &= m - 1) {
            const int32_t ahead = ui + 8 + static_cast<int32_t>(__builtin_ctzll(m) >> 3);
            part_prefetch(fr.parts[ahead]);
            if (clear) __builtin_prefetch(&clear[ahead]);
          }
        const uint64_t bits = bytes8(pbits + ui);
        const uint64_t collide = (bits >> 2) & bytes_each(1);
        bytes8_put(obstacle + ui, collide | ((collide & (still >> 7)) << 1));
        bytes8_put(was_still + ui, still >> 7);
        for (uint64_t m = bytes_set((bits & bytes_each(HOT_CAN_COLLIDE)) ^ bytes_each(HOT_CAN_COLLIDE)); m != 0; m &= m - 1)
          bc.loose.push_back(ui + static_cast<int32_t>(__builtin_ctzll(m) >> 3));
      }
      for (; ui < n; ui++) {
        // from_record, on the bytes in hand.
        if (const int32_t ahead = ui + kPartAhead; ahead < n && !still_bits(pbits[ahead]) && !(rest && rest[ahead])) {
          part_prefetch(fr.parts[ahead]);
          if (clear) __builtin_prefetch(&clear[ahead]);
        }
        const int32_t bits = pbits[ui];
        const bool still = still_bits(bits);
        if (!(still || (rest && rest[ui])) || filed[ui] != SNAP_HELD) break;
        const bool collide = (bits & HOT_CAN_COLLIDE) != 0;
        obstacle[ui] = collide ? (still ? kObstacleStill : kObstacle) : 0;
        if (!collide) bc.loose.push_back(ui);
        if (was_still[ui] != still) was_still[ui] = still;
      }
      if (ui == n) break;
    } else if (ui + kPartAhead < n && from_record(ui + kPartAhead)) {
      part_prefetch(fr.parts[ui + kPartAhead]);
      if (clear) __builtin_prefetch(&clear[ui + kPartAhead]);
    }
    const int32_t bits = fr.pbits[ui];
    const bool still = part_still(ui);
    const bool moves = !still && !sleep_part_asleep(ui);
    float *s = bc.grid.slot[ui].box;
    PartBox &box = fr.pbox[ui];
    const bool obstacle = (bits & HOT_CAN_COLLIDE) && (still || (!(fr.part_flags[ui] & PART_IN_CHAR) &&
                                                                g_sim.graph.bodies[fr.body_of[ui]].kind != BODY_HELD));
    bc.obstacle[ui] = obstacle ? (still ? kObstacleStill : kObstacle) : 0;
    if (moves) {
      part_aabb(fr.parts[ui], box.lo, box.hi);
      fr.snap_ok[ui] = SNAP_NONE; // the box is the record's now, not part_fill's
    }
    if (!(bits & HOT_CAN_COLLIDE)) bc.loose.push_back(ui);
    if (moves && (bits & HOT_CAN_COLLIDE) && g_sim.graph.bodies[fr.body_of[ui]].kind == BODY_FREE)
      sleep_track(fr.body_of[ui], box.lo, box.hi);
    if (!fresh && g_sim.sleep.nasleep > 0 && g_sim.sleep.phase != SLEEP_PH_NONE && !sleep_part_asleep(ui)) {
      // A sleeper met only parts that were still in the step it fell asleep: one of those that
      // changed or moves now may have left it (its box as filed is looked at), and a part that
      // changed or moves may come to meet it (its box now).
      const bool changed = !(bits & HOT_SAME) || std::memcmp(&box, s, sizeof box) != 0;
      if (sleep_was_still(ui) && (changed || moves)) sleep_reach_check_part(ui, s, s + 3);
      if (changed || (moves && (bits & HOT_CAN_COLLIDE))) sleep_reach_check_part(ui, box.lo, box.hi);
    }
    sleep_note_still(ui, still);
    if (fresh) {
      std::memcpy(s, &box, sizeof box);
      continue;
    }
    // A part is filed exactly while it collides, so the parts the grid leaves out are the loose list.
    if (std::memcmp(&box, s, sizeof box) == 0 && ((bits & HOT_CAN_COLLIDE) != 0) == (bc.grid.where[ui] != CELL_NONE))
      continue;
    std::memcpy(s, &box, sizeof box);
    refile(ui);
  }
  // The chained grid's walks lengthen with every filing: past a quarter of the parts the first
  // grid is made again, which costs about what a frame's filings would.
  if (fresh) cgrid_rebuild(bc.grid, fr.nparts, collides);
  else cgrid_trim(bc.grid, fr.nparts, 1024 + (size_t)fr.nparts / 4, collides);
}

// The parts after index `after` that are obstacles to the member of assembly bi with box
// (lo, hi) and whose boxes meet it, ascending, in g_sim.contacts.cands; false when the box is too large or
// not finite and the caller scans every part instead. Every box is current: the pushed
// assemblies are filed again first.
// A member's box is asked about again after every push, mostly still within the same cells: the
// parts the grid found in those cells are kept (bc.found), and taken again while the grid has not
// changed since (the same cells and grid version find the same parts).
bool broad_query(int32_t bi, int32_t after, const float lo[3], const float hi[3]) {
  SimContacts &bc = g_sim.contacts;
  const double dlo[3] = {lo[0], lo[1], lo[2]}, dhi[3] = {hi[0], hi[1], hi[2]};
  int64_t c0[3], c1[3];
  if (!cgrid_range(bc.grid, dlo, dhi, kMaxQueryCells, c0, c1)) return false;
  if (!bc.pending.empty()) file_pushed();
  bc.cands.clear();
  const GridSlot *slot = bc.grid.slot.data();
  auto take = [&](int32_t ui) {
    // A still part is alone in a fixed assembly, never the asking one.
    const uint8_t ob = bc.obstacle[ui];
    if (ui <= after || !ob || (ob != kObstacleStill && g_sim.frame.body_of[ui] == bi)) return;
    if (geom_overlap(lo, hi, slot[ui].box, slot[ui].box + 3)) bc.cands.push_back(ui);
  };
  const bool same = bc.found_ok && bc.found_version == bc.grid.version &&
                    std::memcmp(bc.found_c0, c0, sizeof c0) == 0 && std::memcmp(bc.found_c1, c1, sizeof c1) == 0;
  if (same) {
    for (int32_t ui : bc.found) take(ui);
  } else {
    bc.found.clear();
    cgrid_query(bc.grid, dlo, dhi, kMaxQueryCells, -1, [&](int32_t ui) {
      bc.found.push_back(ui);
      take(ui);
    });
    std::memcpy(bc.found_c0, c0, sizeof c0);
    std::memcpy(bc.found_c1, c1, sizeof c1);
    bc.found_version = bc.grid.version;
    bc.found_ok = true;
  }
  std::sort(bc.cands.begin(), bc.cands.end());
  return true;
}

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
  double t = P_num(hinge, g_sim.contacts.actuator_id);
  return t >= 1.0 && t < 2.0;
}

// Gathers the drive of every motor hinge whose wheel (its second part) is member mi, at a
// resting contact of that member.
void gather_drive(int32_t mi, Drive *drive) {
  SimFrame &fr = g_sim.frame;
  const Instance *m = fr.parts[mi];
  for (int32_t s = fr.adj_head[mi]; s >= 0; s = fr.adj_next[s]) {
    const Edge &e = g_sim.graph.edges[s / 2];
    if (e.kind != EDGE_HINGE || e.b != mi || !e.joint || !e.state || !hinge_is_motor(e.joint)) continue;
    // Half of the larger of size.y and size.z; a damaged size reads as 0 (no drive, no NaN).
    float half[3];
    part_half_size(m, half);
    float r = half[1] > half[2] ? half[1] : half[2];
    Mat3 Ra;
    geom_rot_matrix(fr.parts[e.a]->orientation, &Ra);
    float k[3];
    geom_dir_world(k, &Ra, e.state->axis);
    float sp = -e.state->speed * r;
    drive->count++;
    drive->ax += -k[2] * sp;
    drive->az += k[0] * sp;
  }
}

// Whether coordinate `axis` of m's position (mp) is at least u's. Every box of a part is its
// position less and plus a half extent that is never negative, so the position lies within
// its box: for a still part, whose record holds the pose its box was made from, the box
// answers unless mp lies within it on that axis (or a bound is not a number), and only then is
// the record read. The checked builds read it all the same and stop when the two differ.
bool at_or_above(float mp, int32_t ui, int axis, const float blo[3], const float bhi[3], bool still) {
  int by_box = -1;
  if (still) {
    if (mp >= bhi[axis]) by_box = 1;
    else if (mp < blo[axis]) by_box = 0;
  }
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  const bool by_record = mp >= g_sim.frame.parts[ui]->position[axis];
  if (by_box >= 0 && by_box != static_cast<int>(by_record)) {
    fprintf(stderr, "physics: the box of still part %d does not hold its position\n", static_cast<int>(ui));
    abort();
  }
#endif
  if (by_box >= 0) return by_box != 0;
  return mp >= g_sim.frame.parts[ui]->position[axis];
}

// Pushes the assemblies of member m (box A) and part u (box B) apart and applies the velocity
// rules.
void resolve_pair(Body *b, int32_t mi, int32_t ui, float alo[3], float ahi[3], const float blo[3],
                  const float bhi[3], float slide, float spin, Drive *drive) {
  const Instance *m = g_sim.frame.parts[mi];
  // A still part is an anchored part alone: its assembly is fixed, and its record is not read.
  const bool still = part_still(ui);
  Body *o = still ? nullptr : &g_sim.graph.bodies[g_sim.frame.body_of[ui]];
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  if (still && g_sim.graph.bodies[g_sim.frame.body_of[ui]].kind != BODY_FIXED) {
    fprintf(stderr, "physics: still part %d is not alone in a fixed assembly\n", static_cast<int>(ui));
    abort();
  }
#endif
  if (!still) {
    sleep_mixed(g_sim.frame.body_of[mi]);
    sleep_mixed(g_sim.frame.body_of[ui]);
  }
  float pen[3];
  for (int a = 0; a < 3; a++) {
    float p1 = ahi[a] - blo[a], p2 = bhi[a] - alo[a];
    pen[a] = p1 < p2 ? p1 : p2;
  }
  // Least penetration; ties go to Y, then X, then Z.
  int axis = 1;
  if (pen[0] < pen[1] || pen[2] < pen[1]) axis = pen[2] < pen[0] ? 2 : 0;
  float d[3] = {0.0f, 0.0f, 0.0f};
  d[axis] = at_or_above(m->position[axis], ui, axis, blo, bhi, still) ? pen[axis] : -pen[axis];

  const bool other_free = o && o->kind == BODY_FREE;
  float mine[3] = {d[0], d[1], d[2]};
  if (other_free) {
    float theirs[3];
    for (int a = 0; a < 3; a++) {
      mine[a] = d[a] / 2.0f;
      theirs[a] = -mine[a];
    }
    push_body(b, mine);
    push_body(o, theirs);
  } else {
    push_body(b, mine);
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
    const Instance *m = g_sim.frame.parts[b->members[k]];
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
    push_body(b, up);
    if (b->v[1] < 0.0f) b->v[1] = 0.0f;
    rest_friction(b, slide, spin);
  }
  const Instance *root = b->root >= 0 ? g_sim.frame.parts[b->root] : nullptr;
  float level;
  if (root && terrain_water_at(root->position[0], root->position[2], &level) && level > root->position[1]) {
    // Buoyancy exceeds gravity by a tenth, so a free assembly floats up.
    float f = std::pow(kWaterDecay, dt);
    b->v[0] *= f;
    b->v[2] *= f;
    b->v[1] = b->v[1] * f + 1.1f * g_engine.gravity * dt;
  }
}

// The plain scan of every part for member mi of assembly bi from index `from` on.
void scan_all(Body *b, int32_t bi, int32_t mi, int32_t from, float alo[3], float ahi[3], float slide,
              float spin, Drive *drive) {
  for (int32_t ui = from; ui < g_sim.frame.nparts; ui++) {
    const Instance *u = g_sim.frame.parts[ui];
    if (!u->can_collide || g_sim.frame.body_of[ui] == bi || phys_in_char(u) ||
        g_sim.graph.bodies[g_sim.frame.body_of[ui]].kind == BODY_HELD)
      continue;
    float blo[3], bhi[3];
    part_aabb(u, blo, bhi);
    if (!geom_overlap(alo, ahi, blo, bhi)) continue;
    resolve_pair(b, mi, ui, alo, ahi, blo, bhi, slide, spin, drive);
  }
}

// Member mi through the broad phase: the same parts as scan_all, in the same order. A push
// moves the member's box and other assemblies, so the candidates are gathered again after it.
void scan_broad(Body *b, int32_t bi, int32_t mi, float alo[3], float ahi[3], float slide, float spin,
                Drive *drive) {
  int32_t after = -1;
  for (;;) {
    // What the query could meet of a sleeper wakes it first (and files it again); the member's
    // box as filed was looked at when it was made.
    const float *filed = g_sim.contacts.grid.slot[mi].box;
    sleep_track(bi, alo, ahi);
    if (std::memcmp(alo, filed, 3 * sizeof(float)) != 0 || std::memcmp(ahi, filed + 3, 3 * sizeof(float)) != 0)
      sleep_reach_check_part(mi, alo, ahi);
    if (!broad_query(bi, after, alo, ahi)) {
      scan_all(b, bi, mi, after + 1, alo, ahi, slide, spin, drive);
      return;
    }
    if (g_sim.contacts.cands.empty()) return;
    int32_t ui = g_sim.contacts.cands[0];
    // The cached box is current: pushed assemblies were filed again before the query.
    float blo[3], bhi[3];
    const float *box = g_sim.contacts.grid.slot[ui].box;
    for (int a = 0; a < 3; a++) blo[a] = box[a], bhi[a] = box[3 + a];
    resolve_pair(b, mi, ui, alo, ahi, blo, bhi, slide, spin, drive);
    after = ui;
  }
}

} // namespace

void contact_pass(float dt) {
  SimContacts &bc = g_sim.contacts;
  if (bc.actuator_id < 0) bc.actuator_id = prop_intern("ActuatorType");
  const float slide = std::pow(kSlideDecay, dt), spin = std::pow(kSpinDecay, dt);
  const int terrain = terrain_on();
  bc.on = !g_sim.reference;
  bc.boxes = false;
  sleep_phase(SLEEP_PH_CONTACTS);
  bc.found_ok = false;
  if (bc.on) broad_update();
  else bc.grid.builtParts = -1; // the grid is not kept up to date meanwhile
  // The free assemblies in index order (one may have been held since they were listed).
  const SimGraph &gr = g_sim.graph;
  // What the queries of the assemblies a few places ahead will read is asked for in stages: their
  // members' slots (with their records), the buckets of the cells of the members' boxes, then
  // those buckets' entries. Only over a grid larger than a core's own cache: a smaller one mostly
  // stays there, and the asking would cost more than the waits it saves.
  constexpr size_t kAheadBytes = size_t{2} << 20;
  const CellGrid &grid = bc.grid;
  const bool far = bc.on && grid.slot.size() * sizeof(GridSlot) + grid.entries.size() * sizeof(CellEntry) +
                                    grid.bucket.size() * sizeof(CellBucket) >
                                kAheadBytes;
  CellAhead ahead[4];
  auto awake_free = [](int32_t q) {
    const SimGraph &g = g_sim.graph;
    return q < g.nfree && !sleep_asleep(g.free_list[q]) && g.bodies[g.free_list[q]].kind == BODY_FREE;
  };
  auto ask_ahead = [&](int32_t q) {
    CellAhead &a = ahead[(q + 2) & 3];
    a.n = 0;
    if (awake_free(q + 2)) {
      const Body &b = gr.bodies[gr.free_list[q + 2]];
      for (int32_t k = 0; k < b.count && k < CellAhead::kCells; k++)
        if (collides(b.members[k])) cgrid_ahead_cells(grid, grid.slot[static_cast<size_t>(b.members[k])].box, &a);
    }
    cgrid_ahead_entries(grid, ahead[(q + 1) & 3]);
  };
  if (far) ask_ahead(-1);
  for (int32_t q = 0; q < gr.nfree; q++) {
    if (far) ask_ahead(q);
    const int32_t bi = gr.free_list[q];
    // A sleeper is passed over on its byte of state, before its assembly's record is read.
    if (sleep_asleep(bi)) continue;
    Body *b = &gr.bodies[bi];
    if (b->kind != BODY_FREE) continue;
    sleep_turn(bi);
    constexpr int32_t kBodiesAhead = 4;
    if (q + kBodiesAhead < gr.nfree && !sleep_asleep(gr.free_list[q + kBodiesAhead])) {
      bodies_prefetch(gr.free_list[q + kBodiesAhead]);
      if (far) {
        const Body &f = gr.bodies[gr.free_list[q + kBodiesAhead]];
        for (int32_t k = 0; k < f.count && k < CellAhead::kCells; k++)
          __builtin_prefetch(&grid.slot[static_cast<size_t>(f.members[k])]);
      }
    }
    Drive drive = {0, 0.0f, 0.0f};
    for (int32_t k = 0; k < b->count; k++) {
      int32_t mi = b->members[k];
      float alo[3], ahi[3];
      if (bc.on) {
        // The member's box from the grid's slots, made from its record this pass and again
        // after every push of its assembly, instead of a third visit of the record.
        if (!collides(mi)) continue;
        if (!bc.pending.empty()) file_pushed();
        const float *box = bc.grid.slot[mi].box;
        for (int a = 0; a < 3; a++) alo[a] = box[a], ahi[a] = box[3 + a];
        scan_broad(b, bi, mi, alo, ahi, slide, spin, &drive);
      } else {
        if (!g_sim.frame.parts[mi]->can_collide) continue;
        part_aabb(g_sim.frame.parts[mi], alo, ahi);
        scan_all(b, bi, mi, 0, alo, ahi, slide, spin, &drive);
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
  if (bc.on) {
    // The assemblies pushed since the last query: their boxes and filings follow.
    file_pushed();
    bc.boxes = true;
  }
  bc.on = false;
}

namespace {
bool contact_boxes_hold() {
  const SimContacts &bc = g_sim.contacts;
  return bc.boxes && bc.grid.slot.size() == (size_t)g_sim.frame.nparts && bc.grid.builtParts == g_sim.frame.nparts;
}
} // namespace

const GridSlot *contact_boxes() {
  const SimContacts &bc = g_sim.contacts;
  return bc.boxes && bc.grid.slot.size() == (size_t)g_sim.frame.nparts ? bc.grid.slot.data() : nullptr;
}

void contact_boxes_forget() { g_sim.contacts.boxes = false; }

int contact_grid_query(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  out->clear();
  if (g_sim.reference || !contact_boxes_hold()) return 0;
  const double dlo[3] = {lo[0], lo[1], lo[2]}, dhi[3] = {hi[0], hi[1], hi[2]};
  const GridSlot *slot = g_sim.contacts.grid.slot.data();
  // A part is taken unless its box lies clearly apart on some axis (a NaN bound never does).
  if (!cgrid_query(g_sim.contacts.grid, dlo, dhi, kMaxQueryCells, after, [&](int32_t ui) {
        if (!cgrid_apart(slot[ui].box, dlo, dhi)) out->push_back(ui);
      }))
    return 0;
  std::sort(out->begin(), out->end());
  return 1;
}

int contact_grid_query_all(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  SimContacts &bc = g_sim.contacts;
  if (!contact_grid_query(lo, hi, after, out)) return 0;
  // The parts the grid does not file are those that do not collide, listed as the pass began:
  // their boxes are the ones the pass left.
  const size_t filed = out->size();
  const double dlo[3] = {lo[0], lo[1], lo[2]}, dhi[3] = {hi[0], hi[1], hi[2]};
  for (auto it = std::upper_bound(bc.loose.begin(), bc.loose.end(), after); it != bc.loose.end(); ++it)
    if (!cgrid_apart(bc.grid.slot[*it].box, dlo, dhi)) out->push_back(*it);
  std::inplace_merge(out->begin(), out->begin() + (std::ptrdiff_t)filed, out->end());
  return 1;
}
