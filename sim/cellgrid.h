// cellgrid.h - A uniform hash grid of part boxes kept from frame to frame, shared by the contact
// pass and the humanoid passes: it answers which parts may meet a box, in part order.
//
// The owner keeps every part's box in the grid's slots and, whenever a box may have changed,
// calls cgrid_file for that part: the box's cells are compared with those of its filing, and a
// part whose cells changed (moved, resized, turned, a new part at that index) is filed again in
// a second, chained grid whose entries carry the part's generation, so its older filing is
// skipped from then on. The first grid, a counting sort of (bucket, part) pairs, is made afresh
// by cgrid_rebuild when the part count changed or the chain has grown long. Boxes are compared
// bit for bit by the owners, so the grid always holds exactly the floats part_aabb gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Where a part's current filing lies.
enum : uint8_t { CELL_NONE = 0, CELL_BASE = 1, CELL_CHAIN = 2 };

// What a query reads of a part, in one half line: its box (lo then hi) and the bookkeeping that
// decides whether a filing found is current and not yet taken by this query.
struct GridSlot {
  float box[6];
  uint32_t stamp; // the last query that took the part
  uint32_t gen;   // the generation of its chained filing
};
static_assert(sizeof(GridSlot) == 32, "two parts to a cache line");

// A part's cells, lo then hi per axis; all of lo above hi for the lists of big parts.
struct CellBox {
  int32_t c[6];
  bool operator==(const CellBox &o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

// A part's filing in one bucket, while the first grid is built.
struct CellPart {
  uint32_t bucket;
  int32_t part;
};

// Where a bucket's filings start: in the first grid (its entries end where the next bucket's
// start) and in the chained grid. Both in one place, so a cell costs one line.
struct CellBucket {
  int32_t first; // first grid: the bucket's first entry
  int32_t chain; // chained grid: its newest entry, -1 when none
};

// One filing of a part in the first grid: the part and its cell's tag (cgrid_cell_tag), so that
// a query passes over the filings of other cells that share the bucket without reading anything
// of their parts.
struct CellEntry {
  int32_t part;
  uint32_t tag;
};

// One filing of a part in the chained grid.
struct ChainEntry {
  int32_t part;
  uint32_t gen; // the part's generation when filed; stale once the part is filed again
  int32_t next; // next entry of the same bucket, -1 at the end
  uint32_t tag; // the cell's tag, as in CellEntry (cbig: 0)
};

struct CellGrid {
  std::vector<GridSlot> slot;   // per part; the owner writes the boxes
  std::vector<uint8_t> where;   // per part: CELL_*
  std::vector<CellBox> cells;   // per part: the cells of its current filing
  uint32_t query = 0;
  double invCell = 0.25;        // 1 / the cell's edge
  uint32_t mask = 0;            // hash table size - 1
  std::vector<CellBucket> bucket; // mask + 2 buckets (the last one marks the end)
  std::vector<CellEntry> entries; // first grid: filings, parts ascending within a bucket
  std::vector<int32_t> big;     // first grid: parts over too many cells or not finite
  std::vector<CellPart> pairs;  // the first grid's filings in part order (while it is built)
  std::vector<uint32_t> pair_tags; // their cells' tags
  std::vector<ChainEntry> chain;
  std::vector<ChainEntry> cbig; // chained big parts (next unused)
  std::vector<float> ext;
  int32_t builtParts = -1;      // the part count the first grid was made for; -1: none
  // Counts every change of what a query can find (a filing made or dropped, a rebuild): two
  // queries of the same cells with the same version visit the same parts.
  uint64_t version = 0;
};

// A part spanning more cells than this goes to the list every query takes.
constexpr int64_t kCellMaxPartCells = 64;

// The bucket of cell (x, y, z) in a table of mask + 1 buckets: a scrambled column (x, y) plus z,
// so that the cells a box spans along z lie in neighbouring buckets, and a query's walk up a
// column reads one or two lines of the table and of the entries instead of one per cell.
inline uint32_t cgrid_column(int64_t x, int64_t y) {
  uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull ^ (uint64_t)y * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return (uint32_t)(h ^ (h >> 32));
}
// The cell's tag: its bucket before the mask. Two cells of one bucket mostly differ in it, and a
// part whose box meets a query's is always filed under a cell of the query with the same tag.
inline uint32_t cgrid_cell_tag(int64_t x, int64_t y, int64_t z) {
  return cgrid_column(x, y) + (uint32_t)(uint64_t)z;
}
inline uint32_t cgrid_cell_hash(int64_t x, int64_t y, int64_t z, uint32_t mask) {
  return cgrid_cell_tag(x, y, z) & mask;
}

// The cells of lo..hi at the grid's cell size: false when a bound is not finite or lies too far
// out, or the range spans more than limit cells.
bool cgrid_range(const CellGrid &g, const double lo[3], const double hi[3], int64_t limit, int64_t c0[3],
                 int64_t c1[3]);

// Makes the first grid afresh over the boxes in g.slot[0..n) and empties the chained grid. The
// parts files(i) declines (all when files is null) are not filed and leave the cell size alone.
void cgrid_rebuild(CellGrid &g, int32_t n, bool (*files)(int32_t));

// Part i's box in g.slot may have changed: when its cells differ from its filing's, or it has
// none, it is filed again in the chained grid.
void cgrid_file(CellGrid &g, int32_t i);

// Part i is filed no more (its filings are skipped from now).
inline void cgrid_unfile(CellGrid &g, int32_t i) {
  if (g.where[i] != CELL_NONE) {
    g.where[i] = CELL_NONE;
    ++g.slot[i].gen;
    ++g.version;
  }
}

// The chained grid's walks lengthen with every filing: past limit chained filings the first
// grid is made again over the n parts.
inline void cgrid_trim(CellGrid &g, int32_t n, size_t limit, bool (*files)(int32_t)) {
  if (g.chain.size() + g.cbig.size() > limit) cgrid_rebuild(g, n, files);
}

// 1 when box b lies clearly apart from lo..hi on some axis (a NaN bound never does).
inline bool cgrid_apart(const float b[6], const double lo[3], const double hi[3]) {
  return b[3] < lo[0] || b[0] > hi[0] || b[4] < lo[1] || b[1] > hi[1] || b[5] < lo[2] || b[2] > hi[2];
}

// Calls take(i) once for every part after index `after` with a current filing in a cell of
// lo..hi or among the big parts, in no particular order (callers sort what they keep). False,
// and no call, when the box spans more than limit cells or cannot be placed in cells.
template <class Take>
bool cgrid_query(CellGrid &g, const double lo[3], const double hi[3], int64_t limit, int32_t after, Take take) {
  int64_t c0[3], c1[3];
  if (!cgrid_range(g, lo, hi, limit, c0, c1)) return false;
  if (++g.query == 0) { // wrapped: forget every stamp
    for (GridSlot &s : g.slot) s.stamp = 0;
    g.query = 1;
  }
  const uint32_t q = g.query;
  GridSlot *slot = g.slot.data();
  const uint8_t *where = g.where.data();
  auto visit = [&](int32_t i) {
    if (i <= after || slot[i].stamp == q) return;
    slot[i].stamp = q;
    take(i);
  };
  // Only a part's current filing counts; an older one is skipped before it stamps the part.
  for (int32_t i : g.big)
    if (where[i] == CELL_BASE) visit(i);
  for (const ChainEntry &e : g.cbig)
    if (e.gen == slot[e.part].gen && where[e.part] == CELL_CHAIN) visit(e.part);
  const CellBucket *bucket = g.bucket.data();
  const CellEntry *entries = g.entries.data();
  const ChainEntry *chain = g.chain.data();
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        const uint32_t tag = cgrid_cell_tag(x, y, z), h = tag & g.mask;
        for (int32_t e = bucket[h].first; e < bucket[h + 1].first; e++)
          if (entries[e].tag == tag && where[entries[e].part] == CELL_BASE) visit(entries[e].part);
        for (int32_t e = bucket[h].chain; e >= 0; e = chain[e].next) {
          const ChainEntry &ce = chain[e];
          if (ce.tag == tag && ce.gen == slot[ce.part].gen && where[ce.part] == CELL_CHAIN) visit(ce.part);
        }
      }
  return true;
}

// ---- Asking ahead ---------------------------------------------------------------------------
// A query walks from a cell's bucket to the bucket's entries, one line after the other. Over a
// grid much larger than the cache each is a wait; a caller that knows the box it will query a
// little later names its cells early (cgrid_ahead_cells asks for their buckets) and then asks
// for their entries (cgrid_ahead_entries). Hints only: a box that moves meanwhile is queried all
// the same.
struct CellAhead {
  static constexpr int kCells = 8;
  uint32_t tag[kCells];
  int n = 0;
};

// Adds the cells of box (lo then hi) to a while they fit, and asks for their buckets. The cells
// are taken as cgrid_range takes them for any box a query would not pass to the plain scan.
inline void cgrid_ahead_cells(const CellGrid &g, const float box[6], CellAhead *a) {
  int64_t c0[3], c1[3], cells = 1;
  for (int k = 0; k < 3; k++) {
    const double lo = box[k] * g.invCell, hi = box[3 + k] * g.invCell;
    if (!(lo >= -1e12 && hi <= 1e12 && lo <= hi)) return;
    c0[k] = (int64_t)lo - ((double)(int64_t)lo > lo);
    c1[k] = (int64_t)hi - ((double)(int64_t)hi > hi);
    const int64_t d = c1[k] - c0[k] + 1;
    if (d > CellAhead::kCells) return; // each count apart: their product could wrap
    cells *= d;
  }
  if (cells > CellAhead::kCells - a->n) return;
  for (int64_t x = c0[0]; x <= c1[0]; x++)
    for (int64_t y = c0[1]; y <= c1[1]; y++)
      for (int64_t z = c0[2]; z <= c1[2]; z++) {
        const uint32_t tag = cgrid_cell_tag(x, y, z);
        a->tag[a->n++] = tag;
        __builtin_prefetch(&g.bucket[tag & g.mask]);
      }
}

// Asks for the first line of entries of each of a's cells (their buckets in hand) and the newest
// of their chained filings.
inline void cgrid_ahead_entries(const CellGrid &g, const CellAhead &a) {
  const CellBucket *bucket = g.bucket.data();
  for (int k = 0; k < a.n; k++) {
    const uint32_t h = a.tag[k] & g.mask;
    if (bucket[h].first < bucket[h + 1].first) __builtin_prefetch(&g.entries[static_cast<size_t>(bucket[h].first)]);
    if (bucket[h].chain >= 0) __builtin_prefetch(&g.chain[static_cast<size_t>(bucket[h].chain)]);
  }
}
