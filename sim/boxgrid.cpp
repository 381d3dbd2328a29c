// boxgrid.cpp - The humanoid passes' broad phase: the pass's part boxes and a uniform hash grid
// over them, answering which parts may meet a box in the order the plain loops visit them.
//
// The grid is the contacts' kind (sim/contacts.cpp): cells about twice the median part across,
// buckets filled by a counting sort so each holds ascending part indices, parts over too many
// cells or with a box that is not finite in a list every query takes. The humanoid passes move
// only the parts of the model they step; those parts get their box made again and go to a list
// of loose parts that every query takes too (their old filing is skipped), so every caller sees
// exactly the boxes part_aabb gives at the time of its test.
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


struct HumanoidGrid {
  std::vector<float> box;        // lo and hi per part
  std::vector<uint8_t> loose;    // per part: box made again since the grid was built
  std::vector<int32_t> looseList;
  std::vector<int32_t> big;      // over too many cells or not finite
  std::vector<uint32_t> stamp;   // per part: the last query that took it
  uint32_t query = 0;
  double invCell = 0.25;
  uint32_t mask = 0;
  std::vector<int32_t> start;    // bucket -> first entry (mask + 2 slots)
  std::vector<int32_t> entries;  // part indices, ascending within a bucket
  std::vector<CellPart> pairs;
  std::vector<float> ext;
  int32_t cellParts = -1; // the part count the cell size was chosen for
  int32_t sinceCell = 0;  // builds since
  bool ready = false;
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

inline bool part_cells(int32_t i, int64_t c0[3], int64_t c1[3]) {
  const float *b = &hg.box[6 * (size_t)i];
  const double lo[3] = {b[0], b[1], b[2]}, hi[3] = {b[3], b[4], b[5]};
  return cell_range(lo, hi, c0, c1, kMaxPartCells);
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

int hbox_ready() { return hg.ready ? 1 : 0; }

const float *hbox(int32_t i) { return &hg.box[6 * (size_t)i]; }

void hbox_ensure() {
  if (hg.ready) return;
  hg.ready = true;
  hg.box.resize(6 * (size_t)NP);
  // Only the last pass's loose parts need clearing; stamps stay below the running query count.
  for (int32_t i : hg.looseList)
    if (i < (int32_t)hg.loose.size()) hg.loose[i] = 0;
  hg.loose.resize(NP, 0);
  hg.looseList.clear();
  hg.big.clear();
  hg.stamp.resize(NP, 0);
  // The step made every box while it built the assemblies (and again for each part placed
  // since); the reference build makes them here from the records.
  const float *made = g_sim_reference ? nullptr : part_boxes();
  if (made) {
    std::memcpy(hg.box.data(), made, sizeof(float) * 6 * (size_t)NP);
  } else {
    for (int32_t i = 0; i < NP; i++) {
      part_prefetch_ahead(P, i, NP);
      float *b = &hg.box[6 * (size_t)i];
      part_aabb(P[i], b, b + 3);
    }
  }
  if (g_sim_reference) return; // the plain loops need only the boxes
  // Cells about twice the median part across. Any cell size finds the same parts, so the median
  // is taken again only once a second of steps or when the part count changed.
  if (hg.sinceCell >= 60 || NP != hg.cellParts) {
    hg.sinceCell = 0;
    hg.cellParts = NP;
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
  }
  hg.sinceCell++;

  size_t want = 2 * (size_t)NP + 16, size = 16;
  while (size < want) size *= 2;
  hg.mask = (uint32_t)(size - 1);
  hg.start.assign(size + 1, 0);
  hg.pairs.clear();
  int64_t c0[3], c1[3];
  for (int32_t i = 0; i < NP; i++) {
    if (!part_cells(i, c0, c1)) {
      hg.big.push_back(i);
      continue;
    }
    if (c0[0] == c1[0] && c0[1] == c1[1] && c0[2] == c1[2]) { // most parts lie in one cell
      uint32_t h = cell_hash(c0[0], c0[1], c0[2]);
      hg.start[h + 1]++;
      hg.pairs.push_back({h, i});
      continue;
    }
    for (int64_t x = c0[0]; x <= c1[0]; x++)
      for (int64_t y = c0[1]; y <= c1[1]; y++)
        for (int64_t z = c0[2]; z <= c1[2]; z++) {
          uint32_t h = cell_hash(x, y, z);
          hg.start[h + 1]++;
          hg.pairs.push_back({h, i});
        }
  }
  grid_fill_buckets(hg.start, hg.entries, hg.pairs, size);
}

void hbox_refresh(int32_t i) {
  if (!hg.ready || i < 0 || i >= NP) return;
  float *b = &hg.box[6 * (size_t)i];
  part_aabb(P[i], b, b + 3);
  if (!hg.loose[i]) {
    hg.loose[i] = 1;
    hg.looseList.push_back(i);
  }
}

int hbox_query(const double lo[3], const double hi[3], int32_t after, std::vector<int32_t> *out) {
  out->clear();
  if (g_sim_reference || !hg.ready) return 0;
  int64_t c0[3], c1[3];
  if (!cell_range(lo, hi, c0, c1, kMaxQueryCells)) return 0;
  if (++hg.query == 0) { // wrapped: forget every stamp
    std::fill(hg.stamp.begin(), hg.stamp.end(), 0u);
    hg.query = 1;
  }
  for (int32_t i : hg.big) take(i, after, lo, hi, out);
  for (int32_t i : hg.looseList) take(i, after, lo, hi, out);
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        uint32_t h = cell_hash(x, y, z);
        for (int32_t e = hg.start[h]; e < hg.start[h + 1]; e++) {
          int32_t i = hg.entries[e];
          // A loose part's filing is its old box; the loose list has it already.
          if (!hg.loose[i]) take(i, after, lo, hi, out);
        }
      }
  std::sort(out->begin(), out->end());
  return 1;
}
