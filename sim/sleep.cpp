// sleep.cpp - Free assemblies at rest (see sleep.h): which sleep, which wake, and the lookup of
// the sleepers' reach boxes by coarse cell.
#include "sleep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "body.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"

namespace {

// The lookup's cell edge in studs, and the most cells a box may span before it is kept apart.
constexpr float kCell = 16.0f;
constexpr int64_t kMaxCells = 64;
// Cell coordinates are kept within 21 bits each.
constexpr float kMaxCoord = 1048000.0f * kCell;

// lo..hi and a..b meet, faces touching included; a NaN bound always meets.
bool meets(const float *lo, const float *hi, const float *a, const float *b) {
  for (int k = 0; k < 3; k++)
    if (hi[k] < a[k] || b[k] < lo[k]) return false;
  return true;
}

bool finite_box(const float *lo, const float *hi) {
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k])) return false;
  return true;
}

// The cell range of a finite box within the coordinate bound, false when it spans too many.
bool cell_range(const float *lo, const float *hi, int64_t c0[3], int64_t c1[3]) {
  int64_t cells = 1;
  for (int k = 0; k < 3; k++) {
    if (!(lo[k] > -kMaxCoord && hi[k] < kMaxCoord)) return false;
    c0[k] = static_cast<int64_t>(std::floor(lo[k] / kCell));
    c1[k] = static_cast<int64_t>(std::floor(hi[k] / kCell));
    cells *= c1[k] - c0[k] + 1;
    if (cells > kMaxCells) return false;
  }
  return true;
}

uint64_t cell_key(int64_t x, int64_t y, int64_t z) {
  constexpr int64_t kBias = int64_t(1) << 20;
  return (static_cast<uint64_t>(x + kBias) << 42) | (static_cast<uint64_t>(y + kBias) << 21) |
         static_cast<uint64_t>(z + kBias);
}

// Every bit of the key reaches the low bits of the slot (the coordinates lie 21 bits apart).
size_t cell_slot(uint64_t key, size_t mask) {
  key ^= key >> 31;
  key *= 0x7FB5D329728EA185ull;
  key ^= key >> 27;
  key *= 0x81DADEF4BC2DD44Dull;
  key ^= key >> 33;
  return static_cast<size_t>(key) & mask;
}

float *reach_of(int32_t bi) { return &g_sim.sleep.reach[6 * static_cast<size_t>(bi)]; }

// Files sleeper bi under every cell its reach box spans (or in the list looked at one by one).
void lookup_insert(int32_t bi) {
  SimSleep &s = g_sim.sleep;
  const float *r = reach_of(bi);
  if (r[0] > r[3]) return; // an empty reach: the assembly met and asked nothing
  if (++s.table_version == 0) { // wrapped: forget every clear box
    for (SleepClear &c : s.clear) c.version = 0;
    s.table_version = 1;
  }
  int64_t c0[3], c1[3];
  if (!cell_range(r, r + 3, c0, c1)) {
    s.apart.push_back(bi);
    return;
  }
  const size_t mask = s.cell_head.size() - 1;
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        const uint64_t key = cell_key(x, y, z);
        const size_t h = cell_slot(key, mask);
        SleepCellEntry e;
        e.key = key;
        e.body = bi;
        e.next = s.cell_head[h];
        std::memcpy(e.reach, r, sizeof e.reach);
        s.cells.push_back(e);
        s.cell_head[h] = static_cast<int32_t>(s.cells.size() - 1);
      }
}

// Makes the lookup again from the sleepers that still sleep (the list is compacted too), with a
// table of at least twice as many chains as entries. A woken assembly's entries stay until then
// (every entry's state is looked at); a new sleeper is filed as it falls asleep.
void rebuild_lookup() {
  SimSleep &s = g_sim.sleep;
  std::vector<int32_t> &list = s.sleepers;
  // An assembly that slept, woke and slept again is listed once per sleep.
  list.erase(std::remove_if(list.begin(), list.end(), [&](int32_t bi) { return s.state[bi] != SLEEP_ASLEEP; }),
             list.end());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  s.apart.clear();
  s.cells.clear();
  size_t cap = 1024;
  while (cap < 4 * list.size()) cap *= 2;
  s.cell_head.assign(cap, -1);
  for (int32_t bi : list) lookup_insert(bi);
}

void set_rest(int32_t bi, uint8_t on) {
  const Body &b = g_sim.graph.bodies[bi];
  for (int32_t k = 0; k < b.count; k++) g_sim.sleep.part_rest[static_cast<size_t>(b.members[k])] = on;
}

// Every member of b as the last step left it, and nothing placed or held it since. The box of
// a member the grid already holds (part_box_filed) is not compared.
bool members_unchanged(const Body &b) {
  const SimFrame &fr = g_sim.frame;
  const GridSlot *slot = g_sim.contacts.grid.slot.data();
  if (b.kind != BODY_FREE || g_sim.contacts.grid.slot.size() != static_cast<size_t>(fr.nparts)) return false;
  for (int32_t k = 0; k < b.count; k++) {
    const int32_t m = b.members[k];
    if ((fr.pbits[m] & (HOT_SAME | HOT_BOX_MOVED)) != HOT_SAME || fr.part_flags[m]) return false;
    if (part_box_filed(m)) continue;
    if (std::memcmp(&fr.pbox[m], slot[m].box, sizeof(PartBox)) != 0) return false;
  }
  return true;
}

// Assembly b stepped from the state it started this step in back to that same state, bit for bit.
bool at_fixed_point(const Body &b) {
  const SimFrame &fr = g_sim.frame;
  constexpr int32_t kPrev = HOT_PREV_VALID | HOT_PREV_SAME;
  for (int32_t k = 0; k < b.count; k++) {
    const int32_t m = b.members[k];
    if ((fr.pbits[m] & (kPrev | HOT_BOX_MOVED)) != kPrev || fr.part_flags[m]) return false;
    for (int32_t s = fr.adj_head[m]; s >= 0; s = fr.adj_next[s])
      if (g_sim.graph.edges[s / 2].kind != EDGE_RIGID) return false;
    const Instance *p = fr.parts[m];
    const PartHot &h = fr.hot[m];
    // The previous pose held the pose as the step began (HOT_PREV_SAME) and is written only
    // after this, so it still holds the orientation the step started from.
    if (std::memcmp(p->position, h.position, sizeof h.position) != 0 ||
        std::memcmp(p->orientation, p->prev_orientation, sizeof p->prev_orientation) != 0 ||
        std::memcmp(b.v, h.v, sizeof h.v) != 0 || std::memcmp(b.w, h.w, sizeof h.w) != 0)
      return false;
  }
  return true;
}

} // namespace

void sleep_wake_all() {
  SimSleep &s = g_sim.sleep;
  for (int32_t bi : s.sleepers)
    if (static_cast<size_t>(bi) < s.state.size() && s.state[bi] == SLEEP_ASLEEP) s.state[bi] = SLEEP_AWAKE;
  std::fill(s.part_rest.begin(), s.part_rest.end(), 0);
  s.sleepers.clear();
  s.cells.clear();
  s.cell_head.clear();
  s.apart.clear();
  s.nasleep = 0;
}

void sleep_begin(float dt) {
  SimSleep &s = g_sim.sleep;
  const SimFrame &fr = g_sim.frame;
  const SimGraph &gr = g_sim.graph;
  s.dt = dt;
  s.turn = -1;
  for (int32_t bi : s.marked)
    if (static_cast<size_t>(bi) < s.state.size() && s.state[bi] == SLEEP_MIXED) s.state[bi] = SLEEP_AWAKE;
  s.marked.clear();
  const bool can = s.enabled && !g_sim.reference && gr.kept && !engine_is_2d() &&
                   s.state.size() == static_cast<size_t>(gr.nbodies) &&
                   s.part_rest.size() == static_cast<size_t>(fr.nparts);
  // A change of the terrain, the gravity or the step's length reaches every sleeper.
  const bool world_same = s.terrain_stamp == g_sim.terrain.changes && s.terrain_was_on == (terrain_on() != 0) &&
                          std::memcmp(&s.gravity_at, &g_engine.gravity, sizeof(float)) == 0 &&
                          std::memcmp(&s.dt_at, &dt, sizeof(float)) == 0;
  if (!can || (s.nasleep > 0 && !world_same)) sleep_wake_all();
  if (!can) {
    s.state.assign(static_cast<size_t>(gr.nbodies), SLEEP_AWAKE);
    s.part_rest.assign(static_cast<size_t>(fr.nparts), 0);
    s.reach.resize(6 * static_cast<size_t>(gr.nbodies));
    s.phase = s.enabled && !g_sim.reference && !engine_is_2d() ? SLEEP_PH_START : SLEEP_PH_NONE;
    return;
  }
  s.phase = SLEEP_PH_START;
  for (int32_t bi : s.sleepers)
    if (s.state[bi] == SLEEP_ASLEEP && !members_unchanged(gr.bodies[bi])) sleep_wake(bi);
}

void sleep_phase(int32_t phase) {
  SimSleep &s = g_sim.sleep;
  if (s.phase == SLEEP_PH_NONE) return;
  s.phase = phase;
  if (phase != SLEEP_PH_CONTACTS) return;
  // The awake free assemblies' reach is taken afresh in this pass.
  const SimGraph &gr = g_sim.graph;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (int32_t q = 0; q < gr.nfree; q++) {
    const int32_t bi = gr.free_list[q];
    if (s.state[bi] == SLEEP_ASLEEP) continue;
    float *r = reach_of(bi);
    r[0] = r[1] = r[2] = kInf;
    r[3] = r[4] = r[5] = -kInf;
  }
}

void sleep_wake(int32_t bi) {
  SimSleep &s = g_sim.sleep;
  if (s.nasleep <= 0 || s.state[bi] != SLEEP_ASLEEP) return;
  // Woken in a step, it does not go back to sleep after that step.
  if (s.phase == SLEEP_PH_NONE) {
    s.state[bi] = SLEEP_AWAKE;
  } else {
    s.state[bi] = SLEEP_MIXED;
    s.marked.push_back(bi);
  }
  s.nasleep--;
  set_rest(bi, 0);
  Body *b = &g_sim.graph.bodies[bi];
  // The moves it missed, each as the step's own loops make them: assemblies move apart from one
  // another until the contact pass, so these are the numbers it would hold now.
  const bool ahead = s.phase < SLEEP_PH_CONTACTS || (s.phase == SLEEP_PH_CONTACTS && bi > s.turn);
  if (s.phase >= SLEEP_PH_GRAVITY && ahead) body_gravity(b, s.dt);
  if (s.phase >= SLEEP_PH_MOVED && ahead) body_advance(b, s.dt);
  if (s.phase == SLEEP_PH_CONTACTS && ahead) {
    // Its boxes are made again and filed before the contact pass's next query.
    SimContacts &bc = g_sim.contacts;
    if (bc.on && !bc.dirty[bi]) {
      bc.dirty[bi] = 1;
      bc.pending.push_back(bi);
    }
  }
}

void sleep_mixed(int32_t bi) {
  SimSleep &s = g_sim.sleep;
  if (s.phase == SLEEP_PH_NONE) return;
  sleep_wake(bi);
  if (s.state[bi] == SLEEP_AWAKE) {
    s.state[bi] = SLEEP_MIXED;
    s.marked.push_back(bi);
  }
}

namespace {

// Calls met(bi) for every sleeper whose reach meets lo..hi (finite, in cells c0..c1): those
// looked at one by one, then the cells' entries. Stops with false when met answers false.
template <class Met>
bool each_sleeper_met(const float lo[3], const float hi[3], const int64_t c0[3], const int64_t c1[3], Met met) {
  const SimSleep &s = g_sim.sleep;
  for (int32_t bi : s.apart)
    if (s.state[bi] == SLEEP_ASLEEP && meets(lo, hi, reach_of(bi), reach_of(bi) + 3) && !met(bi)) return false;
  if (s.cell_head.empty()) return true;
  const size_t mask = s.cell_head.size() - 1;
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        const uint64_t key = cell_key(x, y, z);
        for (int32_t k = s.cell_head[cell_slot(key, mask)]; k >= 0;) {
          const SleepCellEntry &e = s.cells[static_cast<size_t>(k)];
          k = e.next;
          // The entry's copy of the reach holds while its assembly sleeps (the reach is made
          // again only while it is awake).
          if (e.key != key || !meets(lo, hi, e.reach, e.reach + 3) || s.state[e.body] != SLEEP_ASLEEP) continue;
          if (!met(e.body)) return false;
        }
      }
  return true;
}

} // namespace

void sleep_reach_check(const float lo[3], const float hi[3]) {
  SimSleep &s = g_sim.sleep;
  if (s.nasleep <= 0 || s.phase == SLEEP_PH_NONE) return;
  int64_t c0[3], c1[3];
  if (!finite_box(lo, hi) || !cell_range(lo, hi, c0, c1)) {
    // Too large for the cells (or not a number): every sleeper is looked at.
    for (size_t k = 0; k < s.sleepers.size(); k++) {
      const int32_t bi = s.sleepers[k];
      if (s.state[bi] == SLEEP_ASLEEP && meets(lo, hi, reach_of(bi), reach_of(bi) + 3)) sleep_wake(bi);
    }
    return;
  }
  each_sleeper_met(lo, hi, c0, c1, [](int32_t bi) {
    sleep_wake(bi);
    return true;
  });
}

void sleep_reach_check_part(int32_t i, const float lo[3], const float hi[3]) {
  SimSleep &s = g_sim.sleep;
  if (s.nasleep <= 0 || s.phase == SLEEP_PH_NONE) return;
  if (i < 0 || i >= g_sim.frame.nparts || !finite_box(lo, hi)) {
    sleep_reach_check(lo, hi);
    return;
  }
  // Made when first needed and kept across changes of the parts: a clear box is a statement
  // about space, whichever part it was made for.
  if (static_cast<size_t>(i) >= s.clear.size()) s.clear.resize(static_cast<size_t>(g_sim.frame.nparts));
  SleepClear &c = s.clear[static_cast<size_t>(i)];
  const float *b = c.box;
  if (c.version == s.table_version && lo[0] >= b[0] && lo[1] >= b[1] && lo[2] >= b[2] && hi[0] <= b[3] &&
      hi[1] <= b[4] && hi[2] <= b[5])
    return;
  // The box grown by half a stud and a tenth of its largest edge: a part that moves or turns a
  // little stays inside it for a few steps.
  const float edge = std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2]));
  const float m = 0.5f + 0.1f * edge;
  const float glo[3] = {lo[0] - m, lo[1] - m, lo[2] - m}, ghi[3] = {hi[0] + m, hi[1] + m, hi[2] + m};
  int64_t c0[3], c1[3];
  if (finite_box(glo, ghi) && cell_range(glo, ghi, c0, c1) &&
      each_sleeper_met(glo, ghi, c0, c1, [](int32_t) { return false; })) {
    std::memcpy(c.box, glo, sizeof glo);
    std::memcpy(c.box + 3, ghi, sizeof ghi);
    c.version = s.table_version;
    return;
  }
  c.version = 0;
  sleep_reach_check(lo, hi);
}

void sleep_track(int32_t bi, const float lo[3], const float hi[3]) {
  SimSleep &s = g_sim.sleep;
  if (s.phase != SLEEP_PH_CONTACTS) return;
  float *r = reach_of(bi);
  for (int k = 0; k < 3; k++) {
    // A NaN bound leaves a NaN reach, which never sleeps.
    r[k] = lo[k] < r[k] || std::isnan(lo[k]) ? lo[k] : r[k];
    r[3 + k] = hi[k] > r[3 + k] || std::isnan(hi[k]) ? hi[k] : r[3 + k];
  }
}

void sleep_end() {
  SimSleep &s = g_sim.sleep;
  if (s.phase != SLEEP_PH_CONTACTS) {
    s.phase = SLEEP_PH_NONE;
    return;
  }
  const SimGraph &gr = g_sim.graph;
  for (int32_t q = 0; q < gr.nfree; q++) {
    const int32_t bi = gr.free_list[q];
    if (s.state[bi] != SLEEP_AWAKE) continue;
    const Body &b = gr.bodies[bi];
    const float *r = reach_of(bi);
    const bool empty = r[0] > r[3] && r[1] > r[4] && r[2] > r[5];
    if (b.kind != BODY_FREE || (!empty && !finite_box(r, r + 3)) || !at_fixed_point(b)) continue;
    s.state[bi] = SLEEP_ASLEEP;
    s.nasleep++;
    s.sleepers.push_back(bi);
    set_rest(bi, 1);
    if (s.cell_head.size() >= 4 * s.sleepers.size()) lookup_insert(bi);
  }
  for (int32_t bi : s.marked)
    if (s.state[bi] == SLEEP_MIXED) s.state[bi] = SLEEP_AWAKE;
  s.marked.clear();
  s.terrain_stamp = g_sim.terrain.changes;
  s.terrain_was_on = terrain_on() != 0;
  s.gravity_at = g_engine.gravity;
  s.dt_at = s.dt;
  // Made again when the table is too small for the sleepers listed (the new ones then wait for
  // it) or the woken ones' entries outnumber the others.
  if (s.nasleep > 0 && (s.cell_head.size() < 4 * s.sleepers.size() || s.sleepers.size() > 64 + 2 * static_cast<size_t>(s.nasleep)))
    rebuild_lookup();
  s.phase = SLEEP_PH_WRITE;
}

void sleep_part_changed(int32_t i) {
  const SimSleep &s = g_sim.sleep;
  if (i < 0 || i >= g_sim.frame.nparts || s.nasleep <= 0 || static_cast<size_t>(i) >= s.part_rest.size() ||
      !s.part_rest[static_cast<size_t>(i)])
    return;
  sleep_wake(g_sim.frame.body_of[i]);
}
