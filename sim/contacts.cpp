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
#include <cstring>
#include <vector>

#include "body.h"
#include "cellgrid.h"
#include "contacts.h"
#include "engine.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "terrain.h"

#ifndef VEK_SIM_REFERENCE
#define VEK_SIM_REFERENCE 0
#endif
int g_sim_reference = VEK_SIM_REFERENCE;

namespace {

int id_actuator = -1;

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

// A part spanning more cells than this is kept in a list that every query takes.
constexpr int64_t kMaxPartCells = 64;
// A member box spanning more cells than this falls back to the plain scan.
constexpr int64_t kMaxQueryCells = 4096;

// Where a part's current filing lies.
enum : uint8_t { FILED_NONE = 0, FILED_BASE = 1, FILED_CHAIN = 2 };

// One filing of a part in the chained grid.
struct ChainEntry {
  int32_t part;
  uint32_t gen;  // the part's generation when filed; stale once the part is filed again
  int32_t next;  // next entry of the same bucket, -1 at the end
};

// A part's cells, lo then hi per axis; all of lo above hi for the list of big parts.
struct CellBox {
  int32_t c[6];
  bool operator==(const CellBox &o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

struct Broad {
  std::vector<float> lo, hi;       // cached box per part, 3 floats each
  std::vector<uint8_t> obstacle;   // collidable, outside the character, not in a held assembly
  std::vector<uint8_t> where;      // per part: FILED_*
  std::vector<CellBox> cells;      // per part: the cells of its current filing
  std::vector<uint32_t> gen;       // per part: the generation of its chained filing
  std::vector<uint8_t> dirty;      // per assembly: pushed since it was last filed
  std::vector<int32_t> pending;    // the dirty assemblies, in the order they were pushed
  std::vector<uint32_t> stamp;     // per part: the last query that took it
  uint32_t query = 0;
  float cell = 1.0f;
  double inv_cell = 1.0;           // 1 / cell
  uint32_t mask = 0;               // hash table size - 1
  std::vector<int32_t> start;      // bucket -> its first entry (mask + 2 slots)
  std::vector<int32_t> entries;    // part indices, ascending within a bucket
  std::vector<int32_t> big;        // first grid: parts over too many cells or not finite
  std::vector<CellPart> pairs;     // the first grid's filings in part order (while it is built)
  std::vector<int32_t> chead;      // chained grid: bucket -> its newest entry, -1 when none
  std::vector<ChainEntry> chain;   // chained grid's entries
  std::vector<ChainEntry> cbig;    // chained big parts (next unused)
  std::vector<int32_t> cands;
  std::vector<float> ext;
  int32_t builtParts = -1;         // the part count the first grid was made for; -1: none
};

Broad bp;
bool bpOn = false;     // the broad phase serves this pass
bool bpBoxes = false;  // bp.lo and bp.hi hold every part's box as the pass ended

uint32_t cell_hash(int64_t x, int64_t y, int64_t z) { return grid_cell_hash(x, y, z, bp.mask); }

// The cell of coordinate v: floor(v / cell) by a multiplication, with the floor taken by hand
// (a call to floor per coordinate showed in the profile). Any non-decreasing map from
// coordinates to cells files and finds the same pairs, since two boxes that meet share the
// cell of their common lower corner; false when v is not finite or lies too far out.
inline bool cell_of(float v, int64_t *c) {
  double x = (double)v * bp.inv_cell;
  if (!(x >= -1e12 && x <= 1e12)) return false;
  int64_t i = (int64_t)x;
  *c = (double)i > x ? i - 1 : i;
  return true;
}

// Cell range of a box; false when the box is not finite or lies too far out.
bool cell_range(const float lo[3], const float hi[3], int64_t c0[3], int64_t c1[3]) {
  for (int a = 0; a < 3; a++)
    if (!cell_of(lo[a], &c0[a]) || !cell_of(hi[a], &c1[a]) || c0[a] > c1[a]) return false;
  return true;
}

// Cells in the range, or more than limit.
int64_t cell_count(const int64_t c0[3], const int64_t c1[3], int64_t limit) {
  int64_t n = 1;
  for (int a = 0; a < 3; a++) {
    int64_t d = c1[a] - c0[a] + 1;
    if (d > limit) return limit + 1;
    n *= d;
    if (n > limit) return n;
  }
  return n;
}

// The cells part ui's cached box is filed under; false (and the big-list marker) when the box
// spans too many cells, is not finite or lies beyond the cells a filing records.
bool part_cellbox(int32_t ui, CellBox *cb) {
  int64_t c0[3], c1[3];
  bool ok = cell_range(&bp.lo[3 * ui], &bp.hi[3 * ui], c0, c1) && cell_count(c0, c1, kMaxPartCells) <= kMaxPartCells;
  for (int a = 0; ok && a < 3; a++)
    ok = c0[a] >= INT32_MIN && c1[a] <= INT32_MAX;
  if (!ok) {
    *cb = CellBox{{1, 1, 1, 0, 0, 0}};
    return false;
  }
  for (int a = 0; a < 3; a++) cb->c[a] = (int32_t)c0[a], cb->c[3 + a] = (int32_t)c1[a];
  return true;
}

// Files part ui in the chained grid at the cells cb; its earlier filings are skipped from now.
void file_chained(int32_t ui, const CellBox &cb, bool fits) {
  uint32_t g = ++bp.gen[ui];
  bp.where[ui] = FILED_CHAIN;
  bp.cells[ui] = cb;
  if (!fits) {
    bp.cbig.push_back({ui, g, -1});
    return;
  }
  for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
    for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
      for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
        uint32_t h = cell_hash(x, y, z);
        bp.chain.push_back({ui, g, bp.chead[h]});
        bp.chead[h] = (int32_t)bp.chain.size() - 1;
      }
}

// Part ui's cached box was made again: a collidable part whose cells changed is filed again.
// A part that does not collide keeps a filing only while its box stays put, so one that
// starts colliding later is filed afresh.
void refile(int32_t ui) {
  if (!(hot[ui].bits & HOT_CAN_COLLIDE)) {
    if (bp.where[ui] != FILED_NONE) {
      bp.where[ui] = FILED_NONE;
      ++bp.gen[ui];
    }
    return;
  }
  CellBox cb;
  bool fits = part_cellbox(ui, &cb);
  if (bp.where[ui] != FILED_NONE && cb == bp.cells[ui]) return;
  file_chained(ui, cb, fits);
}

// Moves an assembly; its parts are filed again at their new boxes before the next query.
void push_body(Body *b, const float d[3]) {
  move_body(b, d);
  if (!bpOn) return;
  int32_t bi = (int32_t)(b - bodies);
  if (!bp.dirty[bi]) {
    bp.dirty[bi] = 1;
    bp.pending.push_back(bi);
  }
}

// Remakes the boxes of the assemblies pushed since the last query and files again those of
// their parts whose cells changed.
void file_pushed() {
  for (int32_t bi : bp.pending) {
    bp.dirty[bi] = 0;
    const Body &b = bodies[bi];
    for (int32_t k = 0; k < b.count; k++) {
      int32_t m = b.members[k];
      float *lo = &bp.lo[3 * m], *hi = &bp.hi[3 * m];
      float was[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
      part_aabb(P[m], lo, hi);
      if (std::memcmp(was, lo, sizeof(float) * 3) != 0 || std::memcmp(was + 3, hi, sizeof(float) * 3) != 0 ||
          ((hot[m].bits & HOT_CAN_COLLIDE) && bp.where[m] == FILED_NONE))
        refile(m);
    }
  }
  bp.pending.clear();
}

// Makes the first grid afresh over every part's cached box and empties the chained grid.
void broad_rebuild() {
  bp.where.assign(NP, FILED_NONE);
  bp.cells.resize(NP);
  bp.gen.assign(NP, 0);
  bp.stamp.assign(NP, 0);
  bp.query = 0;
  bp.chain.clear();
  bp.cbig.clear();
  bp.big.clear();
  bp.ext.clear();
  for (int32_t ui = 0; ui < NP; ui++) {
    if (!(hot[ui].bits & HOT_CAN_COLLIDE)) continue;
    const float *lo = &bp.lo[3 * ui], *hi = &bp.hi[3 * ui];
    float e = std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2]));
    if (std::isfinite(e)) bp.ext.push_back(e);
  }
  // Cells about twice the median part across: most parts fall in a few cells, and a baseplate
  // goes to the list of big parts. Any size finds the same parts, so it is kept until the
  // next rebuild.
  float cell = 4.0f;
  if (!bp.ext.empty()) {
    auto mid = bp.ext.begin() + bp.ext.size() / 2;
    std::nth_element(bp.ext.begin(), mid, bp.ext.end());
    cell = 2.0f * *mid;
  }
  bp.cell = cell >= 0.25f && cell <= 1e6f ? cell : 4.0f;
  bp.inv_cell = 1.0 / (double)bp.cell;

  size_t want = 2 * (size_t)NP + 16, size = 16;
  while (size < want) size *= 2;
  bp.mask = (uint32_t)(size - 1);
  bp.start.assign(size + 1, 0);
  bp.chead.assign(size, -1);
  // A counting sort fills the buckets with ascending part indices: the cells are hashed once,
  // counted, and the remembered (bucket, part) pairs then placed in part order.
  bp.pairs.clear();
  for (int32_t ui = 0; ui < NP; ui++) {
    if (!(hot[ui].bits & HOT_CAN_COLLIDE)) continue;
    CellBox &cb = bp.cells[ui];
    bp.where[ui] = FILED_BASE;
    if (!part_cellbox(ui, &cb)) {
      bp.big.push_back(ui);
      continue;
    }
    for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
      for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
        for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
          uint32_t h = cell_hash(x, y, z);
          bp.start[h + 1]++;
          bp.pairs.push_back({h, ui});
        }
  }
  grid_fill_buckets(bp.start, bp.entries, bp.pairs, size);
  bp.builtParts = NP;
}

// Brings the grid to the frame's parts: boxes and flags taken again, changed parts filed again,
// the whole grid made afresh when the part count changed or the chained grid grew long.
void broad_update() {
  const bool fresh = bp.builtParts != NP;
  bp.lo.resize(3 * (size_t)NP);
  bp.hi.resize(3 * (size_t)NP);
  bp.obstacle.resize(NP);
  bp.dirty.assign(nbodies, 0);
  bp.pending.clear();
  // The records are read only for the parts whose box must be made again; those a few places
  // ahead are asked for early.
  auto from_record = [](int32_t ui) { return !part_still(ui); };
  for (int32_t ui = 0; ui < NP; ui++) {
    if (ui + kPartAhead < NP && from_record(ui + kPartAhead)) part_prefetch(P[ui + kPartAhead]);
    const int32_t bits = hot[ui].bits;
    float *lo = &bp.lo[3 * ui], *hi = &bp.hi[3 * ui];
    PartBox &box = pbox[ui];
    bp.obstacle[ui] = (bits & HOT_CAN_COLLIDE) && !(partFlags[ui] & PART_IN_CHAR) && bodies[bodyOf[ui]].kind != BODY_HELD;
    if (from_record(ui)) part_aabb(P[ui], box.lo, box.hi);
    if (fresh) {
      std::memcpy(lo, box.lo, sizeof box.lo);
      std::memcpy(hi, box.hi, sizeof box.hi);
      continue;
    }
    if (std::memcmp(box.lo, lo, sizeof box.lo) == 0 && std::memcmp(box.hi, hi, sizeof box.hi) == 0 &&
        (!(bits & HOT_CAN_COLLIDE) || bp.where[ui] != FILED_NONE))
      continue;
    std::memcpy(lo, box.lo, sizeof box.lo);
    std::memcpy(hi, box.hi, sizeof box.hi);
    refile(ui);
  }
  // The chained grid's walks lengthen with every filing: past a quarter of the parts the first
  // grid is made again, which costs about what a frame's filings would.
  if (fresh || bp.chain.size() + bp.cbig.size() > 1024 + (size_t)NP / 4) broad_rebuild();
}

// Takes ui as a candidate for the member of assembly bi with box (lo, hi) when it lies after
// index `after` and its current box meets the member's. Every box is current: file_pushed ran
// before the query.
inline void take(int32_t ui, int32_t bi, int32_t after, const float lo[3], const float hi[3]) {
  if (ui <= after || bp.stamp[ui] == bp.query) return;
  bp.stamp[ui] = bp.query;
  if (!bp.obstacle[ui] || bodyOf[ui] == bi) return;
  if (phys_overlap(lo, hi, &bp.lo[3 * ui], &bp.hi[3 * ui])) bp.cands.push_back(ui);
}

// The parts after index `after` whose boxes meet (lo, hi), ascending, in bp.cands; false when
// the box is too large or not finite and the caller scans every part instead.
bool broad_query(int32_t bi, int32_t after, const float lo[3], const float hi[3]) {
  int64_t c0[3], c1[3];
  if (!cell_range(lo, hi, c0, c1) || cell_count(c0, c1, kMaxQueryCells) > kMaxQueryCells) return false;
  if (!bp.pending.empty()) file_pushed();
  bp.cands.clear();
  if (++bp.query == 0) { // wrapped: forget every stamp
    std::fill(bp.stamp.begin(), bp.stamp.end(), 0u);
    bp.query = 1;
  }
  // Only a part's current filing counts; an older one is skipped before it stamps the part.
  for (int32_t ui : bp.big)
    if (bp.where[ui] == FILED_BASE) take(ui, bi, after, lo, hi);
  for (const ChainEntry &e : bp.cbig)
    if (e.gen == bp.gen[e.part] && bp.where[e.part] == FILED_CHAIN) take(e.part, bi, after, lo, hi);
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        uint32_t h = cell_hash(x, y, z);
        for (int32_t e = bp.start[h]; e < bp.start[h + 1]; e++) {
          int32_t ui = bp.entries[e];
          if (bp.where[ui] == FILED_BASE) take(ui, bi, after, lo, hi);
        }
        for (int32_t e = bp.chead[h]; e >= 0; e = bp.chain[e].next) {
          const ChainEntry &ce = bp.chain[e];
          if (ce.gen == bp.gen[ce.part] && bp.where[ce.part] == FILED_CHAIN) take(ce.part, bi, after, lo, hi);
        }
      }
  std::sort(bp.cands.begin(), bp.cands.end());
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
    push_body(b, up);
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

// The plain scan of every part for member mi of assembly bi from index `from` on.
void scan_all(Body *b, int32_t bi, int32_t mi, int32_t from, float alo[3], float ahi[3], float slide,
              float spin, Drive *drive) {
  for (int32_t ui = from; ui < NP; ui++) {
    const Instance *u = P[ui];
    if (!u->can_collide || bodyOf[ui] == bi || phys_in_char(u) || bodies[bodyOf[ui]].kind == BODY_HELD) continue;
    float blo[3], bhi[3];
    part_aabb(u, blo, bhi);
    if (!phys_overlap(alo, ahi, blo, bhi)) continue;
    resolve_pair(b, mi, ui, alo, ahi, blo, bhi, slide, spin, drive);
  }
}

// Member mi through the broad phase: the same parts as scan_all, in the same order. A push
// moves the member's box and other assemblies, so the candidates are gathered again after it.
void scan_broad(Body *b, int32_t bi, int32_t mi, float alo[3], float ahi[3], float slide, float spin,
                Drive *drive) {
  int32_t after = -1;
  for (;;) {
    if (!broad_query(bi, after, alo, ahi)) {
      scan_all(b, bi, mi, after + 1, alo, ahi, slide, spin, drive);
      return;
    }
    if (bp.cands.empty()) return;
    int32_t ui = bp.cands[0];
    // The cached box is current: pushed assemblies were filed again before the query.
    float blo[3], bhi[3];
    for (int a = 0; a < 3; a++) blo[a] = bp.lo[3 * ui + a], bhi[a] = bp.hi[3 * ui + a];
    resolve_pair(b, mi, ui, alo, ahi, blo, bhi, slide, spin, drive);
    after = ui;
  }
}

} // namespace

void assembly_contacts(float dt) {
  if (id_actuator < 0) id_actuator = prop_intern("ActuatorType");
  const float slide = std::pow(kSlideDecay, dt), spin = std::pow(kSpinDecay, dt);
  const int terrain = terrain_on();
  bpOn = !g_sim_reference;
  bpBoxes = false;
  if (bpOn) broad_update();
  else bp.builtParts = -1; // the grid is not kept up to date meanwhile
  for (int32_t bi = 0; bi < nbodies; bi++) {
    Body *b = &bodies[bi];
    if (b->kind != BODY_FREE) continue;
    body_prefetch_ahead(bi);
    Drive drive = {0, 0.0f, 0.0f};
    for (int32_t k = 0; k < b->count; k++) {
      int32_t mi = b->members[k];
      if (!P[mi]->can_collide) continue;
      float alo[3], ahi[3];
      part_aabb(P[mi], alo, ahi);
      if (bpOn)
        scan_broad(b, bi, mi, alo, ahi, slide, spin, &drive);
      else
        scan_all(b, bi, mi, 0, alo, ahi, slide, spin, &drive);
    }
    if (drive.count > 0) {
      float f = 6.0f * dt < 1.0f ? 6.0f * dt : 1.0f;
      float n = (float)drive.count;
      b->v[0] += (drive.ax / n - b->v[0]) * f;
      b->v[2] += (drive.az / n - b->v[2]) * f;
    }
    if (terrain) terrain_support(b, slide, spin, dt);
  }
  if (bpOn) {
    // The assemblies pushed since the last query: their boxes and filings follow.
    file_pushed();
    bpBoxes = true;
  }
  bpOn = false;
}

namespace {
bool contact_boxes_hold() { return bpBoxes && bp.lo.size() == 3 * (size_t)NP && bp.builtParts == NP; }
} // namespace

int contact_boxes(const float **lo, const float **hi) {
  if (!bpBoxes || bp.lo.size() != 3 * (size_t)NP) return 0;
  *lo = bp.lo.data();
  *hi = bp.hi.data();
  return 1;
}

void contact_boxes_forget() { bpBoxes = false; }

int contact_grid_query(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  out->clear();
  if (g_sim_reference || !contact_boxes_hold()) return 0;
  int64_t c0[3], c1[3];
  if (!cell_range(lo, hi, c0, c1) || cell_count(c0, c1, kMaxQueryCells) > kMaxQueryCells) return 0;
  if (++bp.query == 0) { // wrapped: forget every stamp
    std::fill(bp.stamp.begin(), bp.stamp.end(), 0u);
    bp.query = 1;
  }
  // A part is taken unless its box lies clearly apart on some axis (a NaN bound never does).
  auto take = [&](int32_t ui) {
    if (ui <= after || bp.stamp[ui] == bp.query) return;
    bp.stamp[ui] = bp.query;
    const float *plo = &bp.lo[3 * ui], *phi = &bp.hi[3 * ui];
    if (phi[0] < lo[0] || plo[0] > hi[0] || phi[1] < lo[1] || plo[1] > hi[1] || phi[2] < lo[2] || plo[2] > hi[2])
      return;
    out->push_back(ui);
  };
  for (int32_t ui : bp.big)
    if (bp.where[ui] == FILED_BASE) take(ui);
  for (const ChainEntry &e : bp.cbig)
    if (e.gen == bp.gen[e.part] && bp.where[e.part] == FILED_CHAIN) take(e.part);
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        uint32_t h = cell_hash(x, y, z);
        for (int32_t e = bp.start[h]; e < bp.start[h + 1]; e++)
          if (bp.where[bp.entries[e]] == FILED_BASE) take(bp.entries[e]);
        for (int32_t e = bp.chead[h]; e >= 0; e = bp.chain[e].next) {
          const ChainEntry &ce = bp.chain[e];
          if (ce.gen == bp.gen[ce.part] && bp.where[ce.part] == FILED_CHAIN) take(ce.part);
        }
      }
  std::sort(out->begin(), out->end());
  return 1;
}

int contact_grid_query_all(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out) {
  if (!contact_grid_query(lo, hi, after, out)) return 0;
  // The parts the grid does not file (they do not collide): a scan of one byte a part, and the
  // box the pass left for the few of them.
  const size_t filed = out->size();
  for (int32_t ui = after + 1; ui < NP; ui++) {
    if (bp.where[ui] != FILED_NONE) continue;
    const float *plo = &bp.lo[3 * ui], *phi = &bp.hi[3 * ui];
    if (phi[0] < lo[0] || plo[0] > hi[0] || phi[1] < lo[1] || plo[1] > hi[1] || phi[2] < lo[2] || plo[2] > hi[2])
      continue;
    out->push_back(ui);
  }
  std::inplace_merge(out->begin(), out->begin() + (std::ptrdiff_t)filed, out->end());
  return 1;
}
