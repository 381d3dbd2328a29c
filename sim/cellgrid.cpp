// cellgrid.cpp - The hash grid of part boxes kept from frame to frame: cells of a box, the first
// grid made by a counting sort, and filings in the chained grid.
#include "cellgrid.h"

#include <algorithm>
#include <cmath>

namespace {

// floor(v / cell) by a multiplication, with the floor taken by hand (a call per coordinate showed
// in the profile). Any non-decreasing map from coordinates to cells files and finds the same
// pairs, since two boxes that meet share the cell of a common point. False when v is not finite
// or lies too far out.
inline bool cell_of(const CellGrid &g, double v, int64_t *c) {
  double x = v * g.invCell;
  if (!(x >= -1e12 && x <= 1e12)) return false;
  int64_t i = (int64_t)x;
  *c = (double)i > x ? i - 1 : i;
  return true;
}

// The cells part i's box is filed under; false (and the big-list marker) when the box spans too
// many cells, is not finite or lies beyond the cells a filing records.
bool part_cellbox(const CellGrid &g, int32_t i, CellBox *cb) {
  const float *b = g.slot[i].box;
  const double lo[3] = {b[0], b[1], b[2]}, hi[3] = {b[3], b[4], b[5]};
  int64_t c0[3], c1[3];
  bool ok = cgrid_range(g, lo, hi, kCellMaxPartCells, c0, c1);
  for (int a = 0; ok && a < 3; a++) ok = c0[a] >= INT32_MIN && c1[a] <= INT32_MAX;
  if (!ok) {
    *cb = CellBox{{1, 1, 1, 0, 0, 0}};
    return false;
  }
  for (int a = 0; a < 3; a++) cb->c[a] = (int32_t)c0[a], cb->c[3 + a] = (int32_t)c1[a];
  return true;
}

} // namespace

bool cgrid_range(const CellGrid &g, const double lo[3], const double hi[3], int64_t limit, int64_t c0[3],
                 int64_t c1[3]) {
  for (int a = 0; a < 3; a++)
    if (!cell_of(g, lo[a], &c0[a]) || !cell_of(g, hi[a], &c1[a]) || c0[a] > c1[a]) return false;
  int64_t n = 1;
  for (int a = 0; a < 3; a++) {
    int64_t d = c1[a] - c0[a] + 1;
    if (d > limit) return false;
    n *= d;
    if (n > limit) return false;
  }
  return true;
}

void cgrid_rebuild(CellGrid &g, int32_t n, bool (*files)(int32_t)) {
  g.where.assign(n, CELL_NONE);
  g.cells.resize(n);
  for (int32_t i = 0; i < n; i++) g.slot[i].stamp = 0, g.slot[i].gen = 0;
  g.query = 0;
  ++g.version;
  g.chain.clear();
  g.cbig.clear();
  g.big.clear();
  // Cells about twice the median part across: most parts fall in a few cells and a baseplate
  // goes to the list of big parts. Any size finds the same parts, so it is kept until the next
  // rebuild.
  g.ext.clear();
  for (int32_t i = 0; i < n; i++) {
    if (files && !files(i)) continue;
    const float *b = g.slot[i].box;
    float e = std::max(b[3] - b[0], std::max(b[4] - b[1], b[5] - b[2]));
    if (std::isfinite(e)) g.ext.push_back(e);
  }
  float cell = 4.0f;
  if (!g.ext.empty()) {
    auto mid = g.ext.begin() + g.ext.size() / 2;
    std::nth_element(g.ext.begin(), mid, g.ext.end());
    cell = 2.0f * *mid;
  }
  if (!(cell >= 0.25f && cell <= 1e6f)) cell = 4.0f;
  g.invCell = 1.0 / (double)cell;

  size_t want = 2 * (size_t)n + 16, size = 16;
  while (size < want) size *= 2;
  g.mask = (uint32_t)(size - 1);
  g.bucket.assign(size + 1, CellBucket{0, -1});
  // A counting sort fills the buckets with ascending part indices: the cells are hashed once,
  // counted, and the remembered (bucket, part) pairs then placed in part order.
  g.pairs.clear();
  g.pair_tags.clear();
  for (int32_t i = 0; i < n; i++) {
    if (files && !files(i)) continue;
    CellBox &cb = g.cells[i];
    g.where[i] = CELL_BASE;
    if (!part_cellbox(g, i, &cb)) {
      g.big.push_back(i);
      continue;
    }
    for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
      for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
        for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
          const uint32_t tag = cgrid_cell_tag(x, y, z), h = tag & g.mask;
          g.bucket[h + 1].first++;
          g.pairs.push_back({h, i});
          g.pair_tags.push_back(tag);
        }
  }
  for (size_t k = 1; k <= size; k++) g.bucket[k].first += g.bucket[k - 1].first;
  g.entries.resize(g.bucket[size].first);
  for (size_t k = 0; k < g.pairs.size(); k++)
    g.entries[g.bucket[g.pairs[k].bucket].first++] = {g.pairs[k].part, g.pair_tags[k]};
  // Bucket h's first entry now holds its end, which is where bucket h + 1 begins.
  for (size_t k = size; k > 0; k--) g.bucket[k].first = g.bucket[k - 1].first;
  g.bucket[0].first = 0;
  g.builtParts = n;
}

void cgrid_file(CellGrid &g, int32_t i) {
  CellBox cb;
  bool fits = part_cellbox(g, i, &cb);
  if (g.where[i] != CELL_NONE && cb == g.cells[i]) return;
  uint32_t gen = ++g.slot[i].gen;
  ++g.version;
  g.where[i] = CELL_CHAIN;
  g.cells[i] = cb;
  if (!fits) {
    g.cbig.push_back({i, gen, -1, 0});
    return;
  }
  for (int64_t x = cb.c[0]; x <= cb.c[3]; x++)
    for (int64_t y = cb.c[1]; y <= cb.c[4]; y++)
      for (int64_t z = cb.c[2]; z <= cb.c[5]; z++) {
        const uint32_t tag = cgrid_cell_tag(x, y, z), h = tag & g.mask;
        g.chain.push_back({i, gen, g.bucket[h].chain, tag});
        g.bucket[h].chain = (int32_t)g.chain.size() - 1;
      }
}
