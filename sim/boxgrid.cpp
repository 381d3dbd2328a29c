// boxgrid.cpp - The humanoid passes' broad phase: every part's box and a uniform hash grid over
// them that lives from frame to frame, answering which parts may meet a box in the order the
// plain loops visit them.
//
// The grid is the contacts' kind (sim/contacts.cpp) but files every part, collidable or not
// (the touches and the NPCs' touch tests want the others too). Each pass that asks for it makes
// every part's box again (part_aabb) and compares it bit for bit with the one it holds; a part
// whose box changed its cells (moved, resized, turned, another part at that index) is filed
// again in a second, chained grid and its older filing is skipped from then on. Whatever path
// changed a part (a script, replication, the loader, a clone, a destroy or a reparent) the
// grid thus holds the boxes part_aabb gives at the time of the pass. The humanoid passes move
// only the parts of the model they step; those parts are made and filed again the same way, so
// every caller sees exactly the boxes part_aabb gives at the time of its test. The first grid
// is made afresh only when the part count changed or the chained grid has grown long.
#include "boxgrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "body.h"
#include "cellgrid.h"
#include "contacts.h" // g_sim_reference
#include "geom.h"

namespace {

// A part spanning more cells than this goes to the list every query takes.
constexpr int64_t kMaxPartCells = 64;
// A query spanning more cells than this is left to the caller's plain loop.
constexpr int64_t kMaxQueryCells = 512;

// Where a part's current filing lies.
enum : uint8_t { FILED_BASE = 1, FILED_CHAIN = 2 };

// A part's cells, lo then hi per axis; all of lo above hi for the lists of big parts.
struct CellBox {
  int32_t c[6];
  bool operator==(const CellBox &o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

// One filing of a part in the chained grid.
struct ChainEntry {
  int32_t part;
  uint32_t gen; // the part's generation when filed; stale once the part is filed again
  int32_t next; // next entry of the same bucket, -1 at the end
};

struct HumanoidGrid {
  std::vector<float> box;       // lo and hi per part
  std::vector<uint8_t> where;   // per part: FILED_*
  std::vector<CellBox> cells;   // per part: the cells of its current filing
  std::vector<uint32_t> gen;    // per part: the generation of its chained filing
  std::vector<uint32_t> stamp;  // per part: the last query that took it
  uint32_t query = 0;
  double invCell = 0.25;
  uint32_t mask = 0;
  std::vector<int32_t> start;   // first grid: bucket -> first entry (mask + 2 slots)
  std::vector<int32_t> entries; // first grid: part indices, ascending within a bucket
  std::vector<int32_t> big;     // first grid: over too many cells or not finite
  std::vector<CellPart> pairs;
  std::vector<int32_t> chead;   // chained grid: bucket -> its newest entry, -1 when none
  std::vector<ChainEntry> chain;
  std::vector<ChainEntry> cbig; // chained big parts (next unused)
  std::vector<float> ext;
  int32_t builtParts = -1;      // the part count the first grid was made for; -1: none
  bool ready = false;           // the boxes and the grid hold for this pass
};

HumanoidGrid hg;

uint32_t cell_hash(int64_t x, int64_t y, int64_t z) { return grid_cell_hash(x, y, z, hg.mask); }

// floor(v / cell): non-decreasing in v, which is all the filing needs (two boxes that meet share
// the cell of a common point). False when v is not finite or lies too far out.
inline bool cell_of(double v, int64_t *c) {
  double x = v * hg.invCell;
  if (!(x >= -1e12 && x <= 1e12)) return false;
  int64_t i = (int64_t)x;
  *c = (double)i > x ? i - 1 : i;
  return true;
}

inline bool cell_range(const double lo[3], const double hi[3], int64_t c0[3], int64_t c1[3], int64_t limit) {
  int64_t n = 1;
  for (int a = 0; a < 3; a++) {
    if (!cell_of(lo[a], &c0[a]) || !cell_of(hi[a], &c1[a]) || c0[a] > c1[a]) return false;
    n *= c1[a] - c0[a] + 1;
    if (n > limit) return false;
  }
  return true;
}

// The cells part i's box is filed under; false (and the big-list marker) when the box spans too
// many cells, is not finite or lies beyond the cells a filing records.
bool part_cellbox(int32_t i, CellBox *cb) {
  const float *b = &hg.box[6 * (size_t)i];
  const double lo[3] = {b[0], b[1], b[2]}, hi[3] = {b[3], b[4], b[5]};
  int64_t c0[3], c1[3];
  bool ok = cell_range(lo, hi, c0, c1, kMaxPartCells);
  for (int a = 0; ok && a < 3; a++) ok = c0[a] >= INT32_MIN && c1[a] <= INT32_MAX;
  if (!ok) {
    *cb = CellBox{{1, 1, 1, 0, 0, 0}};
    return false;
  }
  for (int a = 0; a < 3; a++) cb->c[a] = (int32_t)c0[a], cb->c[3 + a] = (int32_t)c1[a];
  return true;
}

// Makes the first grid afresh over every part's box and empties the chained grid.
void rebuild() {
  hg.where.assign(NP, FILED_BASE);
  hg.cells.resize(NP);
  hg.gen.assign(NP, 0);
  hg.stamp.assign(NP, 0);
  hg.query = 0;
  hg.chain.clear();
  hg.cbig.clear();
  hg.big.clear();
  // Cells about twice the median part across: most parts fall in one cell and a baseplate goes
  // to the list of big parts. Any size finds the same parts, so it is kept until the next
  // rebuild.
  hg.ext.clear();
  for (int32_t i = 0; i < NP; i++) {
    const float *b = &hg.box[6 * (size_t)i];
    float e = std::max(b[3] - b[0], std::max(b[4] - b[1], b[5] - b[2]));
    if (std::isfinite(e)) hg.ext.push_back(e);
  }
  float cell = 4.0f;
  if (!hg.ext.empty()) {
    auto mid = hg.ext.begin() + hg.ext.size() / 2;
    std::nth_element(hg.ext.begin(), mid, hg.ext.end());
    cell = 2.0f * *mid;
  }
  if (!(cell >= 0.25f && cell <= 1e6f)) cell = 4.0f;
  hg.invCell = 1.0 / (double)cell;

  size_t want = 2 * (size_t)NP + 16, size = 16;
  while (size < want) size *= 2;
  hg.mask = (uint32_t)(size - 1);
  hg.start.assign(size + 1, 0);
  hg.chead.assign(size, -1);
  hg.pairs.clear();
  for (int32_t i = 0; i < NP; i++) {
    CellBox &cb = hg.cells[i];
    if (!part_cellbox(i, &cb)) {
      hg.big.push_back(i);
      continue;
    }
    for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
      for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
        for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
          uint32_t h = cell_hash(x, y, z);
          hg.start[h + 1]++;
          hg.pairs.push_back({h, i});
        }
  }
  grid_fill_buckets(hg.start, hg.entries, hg.pairs, size);
  hg.builtParts = NP;
}

// Part i's box is b now: stored, and when its cells changed, filed again in the chained grid
// (its earlier filings are skipped from then on).
inline void set_box(int32_t i, const float b[6]) {
  float *s = &hg.box[6 * (size_t)i];
  if (std::memcmp(s, b, 6 * sizeof(float)) == 0) return;
  std::memcpy(s, b, 6 * sizeof(float));
  CellBox cb;
  bool fits = part_cellbox(i, &cb);
  if (cb == hg.cells[i]) return;
  uint32_t g = ++hg.gen[i];
  hg.where[i] = FILED_CHAIN;
  hg.cells[i] = cb;
  if (!fits) {
    hg.cbig.push_back({i, g, -1});
    return;
  }
  for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
    for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
      for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
        uint32_t h = cell_hash(x, y, z);
        hg.chain.push_back({i, g, hg.chead[h]});
        hg.chead[h] = (int32_t)hg.chain.size() - 1;
      }
}

// The chained grid's walks lengthen with every filing: once it holds as many filings as there
// are parts (half an entry a bucket) the first grid is made again. Every moving part of the
// world is filed again as it crosses a cell, so a shorter chain had the grid made afresh every
// few passes in a busy world.
void trim() {
  if (hg.chain.size() + hg.cbig.size() > 1024 + (size_t)NP) rebuild();
}

// Takes part i unless it lies at or before `after`, was taken already, or its box lies clearly
// apart from the query box on some axis (a box with a NaN bound is never clearly apart).
inline void take(int32_t i, int32_t after, const double lo[3], const double hi[3], std::vector<int32_t> *out) {
  if (i <= after || hg.stamp[i] == hg.query) return;
  hg.stamp[i] = hg.query;
  const float *b = &hg.box[6 * (size_t)i];
  if (b[3] < lo[0] || b[0] > hi[0] || b[4] < lo[1] || b[1] > hi[1] || b[5] < lo[2] || b[2] > hi[2]) return;
  out->push_back(i);
}

} // namespace

void hbox_begin() { hg.ready = false; }

void hbox_forget() {
  hg.ready = false;
  hg.builtParts = -1;
}

int hbox_ready() { return hg.ready ? 1 : 0; }

const float *hbox(int32_t i) { return &hg.box[6 * (size_t)i]; }

void hbox_ensure() {
  if (hg.ready) return;
  hg.ready = true;
  // The step made every box while it built the assemblies (and again for each part placed
  // since); the reference build makes them here from the records.
  const float *made = g_sim_reference ? nullptr : part_boxes();
  const bool fresh = g_sim_reference || hg.builtParts != NP;
  if (fresh) {
    hg.box.resize(6 * (size_t)NP);
    if (made) {
      std::memcpy(hg.box.data(), made, sizeof(float) * 6 * (size_t)NP);
    } else {
      for (int32_t i = 0; i < NP; i++) {
        part_prefetch_ahead(P, i, NP);
        float *b = &hg.box[6 * (size_t)i];
        part_aabb(P[i], b, b + 3);
      }
    }
    if (g_sim_reference) {
      hg.builtParts = -1; // the plain loops need only the boxes; the grid is not kept meanwhile
      return;
    }
    rebuild();
    return;
  }
  for (int32_t i = 0; i < NP; i++) {
    float b[6];
    if (made) {
      std::memcpy(b, made + 6 * (size_t)i, sizeof b);
    } else {
      part_prefetch_ahead(P, i, NP);
      part_aabb(P[i], b, b + 3);
    }
    set_box(i, b);
  }
  trim();
}

void hbox_refresh(int32_t i) {
  if (!hg.ready || i < 0 || i >= NP) return;
  float b[6];
  part_aabb(P[i], b, b + 3);
  if (hg.builtParts != NP) { // the reference build keeps only the boxes
    std::memcpy(&hg.box[6 * (size_t)i], b, sizeof b);
    return;
  }
  set_box(i, b);
}

int hbox_query(const double lo[3], const double hi[3], int32_t after, std::vector<int32_t> *out) {
  out->clear();
  if (g_sim_reference || !hg.ready || hg.builtParts != NP) return 0;
  int64_t c0[3], c1[3];
  if (!cell_range(lo, hi, c0, c1, kMaxQueryCells)) return 0;
  if (++hg.query == 0) { // wrapped: forget every stamp
    std::fill(hg.stamp.begin(), hg.stamp.end(), 0u);
    hg.query = 1;
  }
  // Only a part's current filing counts; an older one is skipped before it stamps the part.
  for (int32_t i : hg.big)
    if (hg.where[i] == FILED_BASE) take(i, after, lo, hi, out);
  for (const ChainEntry &e : hg.cbig)
    if (e.gen == hg.gen[e.part] && hg.where[e.part] == FILED_CHAIN) take(e.part, after, lo, hi, out);
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        uint32_t h = cell_hash(x, y, z);
        for (int32_t e = hg.start[h]; e < hg.start[h + 1]; e++) {
          int32_t i = hg.entries[e];
          if (hg.where[i] == FILED_BASE) take(i, after, lo, hi, out);
        }
        for (int32_t e = hg.chead[h]; e >= 0; e = hg.chain[e].next) {
          const ChainEntry &ce = hg.chain[e];
          if (ce.gen == hg.gen[ce.part] && hg.where[ce.part] == FILED_CHAIN) take(ce.part, after, lo, hi, out);
        }
      }
  std::sort(out->begin(), out->end());
  return 1;
}
