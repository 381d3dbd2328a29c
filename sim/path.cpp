// path.cpp - The path finder: a grid of up to four floors per cell laid over the region around
// start and goal, A* over eight neighbours with jumps and drops across gaps, the route
// straightened by line of sight and optionally subdivided to a waypoint spacing.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "body.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "sim.h"
#include "state.h"

// A grid cell's floors (up to four, by height) and whether an agent can stand on each.
struct PathCell {
  float floors[4];
  uint8_t nfloors;
  uint8_t walkable[4];
};

// A heap entry keeps the cost it was pushed with: a node pushed again with a lower cost must not
// change the key of its older entry under the heap, which would break the heap's order.
struct PathHeapEntry {
  float f;
  int32_t node;
};

// What the search keeps per node, together so that one visit touches one place.
struct PathNodeRec {
  float gcost;   // cost from the start
  int32_t from;  // predecessor
  uint8_t state; // 1 open, 2 closed, plus 4 when reached by a jump
};

namespace {

constexpr int GRID_MAX = 200;
constexpr int MAX_ROUTE = kPathMaxRoute;


// The grid, the obstacles and the search's records are kept from call to call in g_sim.paths.

template <typename T> bool grow(T **arr, int32_t *cap, int32_t need, int32_t first) {
  void *p = *arr;
  bool ok = sim_grow(&p, cap, need, first, sizeof(T));
  *arr = static_cast<T *>(p);
  return ok;
}

int add_obstacle(int32_t cell, float lo, float hi) {
  SimPaths &ps = g_sim.paths;
  if (ps.nob >= ps.cap_ob || ps.nob >= ps.cap_ob_hi || ps.nob >= ps.cap_ob_next) {
    if (ps.nob >= INT32_MAX / 4 || !grow(&ps.ob_lo, &ps.cap_ob, ps.nob + 1, 4096) ||
        !grow(&ps.ob_hi, &ps.cap_ob_hi, ps.nob + 1, 4096) || !grow(&ps.ob_next, &ps.cap_ob_next, ps.nob + 1, 4096))
      return 0;
  }
  ps.ob_lo[ps.nob] = lo, ps.ob_hi[ps.nob] = hi, ps.ob_next[ps.nob] = ps.ob_head[cell];
  ps.ob_head[cell] = ps.nob++;
  return 1;
}

void add_floor(PathCell *c, float y) {
  for (int i = 0; i < c->nfloors; i++)
    if (std::fabs(c->floors[i] - y) <= 0.3f) {
      if (y > c->floors[i]) c->floors[i] = y;
      return;
    }
  if (c->nfloors < 4) {
    c->floors[c->nfloors++] = y;
    return;
  }
  int low = 0;
  for (int i = 1; i < 4; i++)
    if (c->floors[i] < c->floors[low]) low = i;
  if (y > c->floors[low]) c->floors[low] = y;
}

// The walkable floor of the cell best suited to stand at height y: the highest not above
// y + tol, else the lowest above it; -1 when the cell has no walkable floor.
int floor_near(const PathCell *c, float y, float tol) {
  int best = -1;
  float bestScore = 0;
  for (int i = 0; i < c->nfloors; i++) {
    if (!c->walkable[i]) continue;
    float f = c->floors[i];
    float score = f <= y + tol ? y + tol - f : 100 + 4 * (f - y);
    if (best < 0 || score < bestScore) best = i, bestScore = score;
  }
  return best;
}

// The cell range whose centres lie over [lo, hi] along one axis, clamped to the grid; false when
// it is empty. Works in floating point so far or broken boxes never overflow a conversion.
bool cell_span(float lo, float hi, float origin, int size, int *a, int *b) {
  double fa = std::ceil((static_cast<double>(lo) - origin) / g_sim.paths.cell_size - 0.5);
  double fb = std::floor((static_cast<double>(hi) - origin) / g_sim.paths.cell_size - 0.5);
  if (!(fa <= fb) || fb < 0 || fa > size - 1) return false;
  *a = fa < 0 ? 0 : static_cast<int>(fa);
  *b = fb > size - 1 ? size - 1 : static_cast<int>(fb);
  return true;
}

// The cell holding world coordinate v along one axis, or a value outside the grid.
int cell_of(float v, float origin, int size) {
  double f = std::floor((static_cast<double>(v) - origin) / g_sim.paths.cell_size);
  if (!(f >= -4 && f < size + 4)) return -100;
  return static_cast<int>(f);
}

bool inside(int x, int z) { return x >= 0 && z >= 0 && x < g_sim.paths.gw && z < g_sim.paths.gh; }

// The standing height within 1.1 of y in cell (x, z), or NaN.
float stand_y(int x, int z, float y) {
  if (!inside(x, z)) return NAN;
  const PathCell *c = &g_sim.paths.cells[z * g_sim.paths.gw + x];
  int f = floor_near(c, y, 1.1f);
  if (f < 0 || std::fabs(c->floors[f] - y) > 1.1f) return NAN;
  return c->floors[f];
}

float stand_y_at(float x, float z, float y) {
  const SimPaths &ps = g_sim.paths;
  return stand_y(cell_of(x, ps.ox, ps.gw), cell_of(z, ps.oz, ps.gh), y);
}

// The node (cell * 4 + floor) to start or end at near p, or -1.
int node_at(const float p[3]) {
  SimPaths &ps = g_sim.paths;
  int cx = cell_of(p[0], ps.ox, ps.gw), cz = cell_of(p[2], ps.oz, ps.gh);
  for (int r = 0; r <= 2; r++)
    for (int dz = -r; dz <= r; dz++)
      for (int dx = -r; dx <= r; dx++) {
        if (std::abs(dx) != r && std::abs(dz) != r) continue;
        int x = cx + dx, z = cz + dz;
        if (!inside(x, z)) continue;
        const PathCell *c = &ps.cells[z * ps.gw + x];
        int f = floor_near(c, p[1], 3.5f);
        if (f >= 0 && std::fabs(c->floors[f] - p[1]) <= 3.5f) return (z * ps.gw + x) * 4 + f;
      }
  return -1;
}

// The estimate from cell (ax, az) to cell (bx, bz) with cells of edge cs: diagonal steps, then
// straight ones. The searches pass the grid's cell edge from a local: read from g_sim after
// each store of the search it would be loaded again every time.
float est(int ax, int az, int bx, int bz, float cs) {
  int dx = std::abs(ax - bx), dz = std::abs(az - bz);
  int mx = dx > dz ? dx : dz, mn = dx > dz ? dz : dx;
  return (static_cast<float>(mx) + 0.4142f * static_cast<float>(mn)) * cs;
}

struct Search {
  PathNodeRec *node;   // the plain search's records, by node number
  PathHeapEntry *heap; // grows on demand up to capHeap entries
  int32_t nheap, capHeap, allocHeap;
  bool out_of_memory;
  // The fast search keeps its records in flat arrays by floor-major index f * ncells + cell,
  // so that the nodes of one floor level lie together.
  bool fast;
  int32_t ncells;
  float *gcost;
  int32_t *from; // predecessor, as a floor-major index
  uint8_t *state;
  // Its heap: the same binary heap as `heap`, with the costs apart from the nodes so that a
  // descent reads a child pair from one place; key[nheap] is +infinity.
  float *key;
  int32_t *hnode;
  int32_t allocKeys;
};

// The floor-major index of node (cell * 4 + floor) and back.
inline int32_t fm_index(const Search *s, int32_t node) { return (node % 4) * s->ncells + node / 4; }
inline int32_t fm_node(const Search *s, int32_t i) { return (i % s->ncells) * 4 + i / s->ncells; }

// The predecessor of node and whether it was reached by a jump, from either search's records.
int32_t pred(const Search *s, int32_t node) {
  if (!s->fast) return s->node[node].from;
  int32_t f = s->from[fm_index(s, node)];
  return f < 0 ? -1 : fm_node(s, f);
}
uint8_t node_state(const Search *s, int32_t node) {
  return s->fast ? s->state[fm_index(s, node)] : s->node[node].state;
}

// Pushes node with its cost plus estimate f; a push into a full heap is dropped.
inline void heap_push(Search *s, int32_t node, float f) {
  SimPaths &ps = g_sim.paths;
  if (s->nheap >= s->capHeap) return;
  if (s->nheap >= s->allocHeap) {
    int32_t want = s->allocHeap < s->capHeap / 2 ? s->allocHeap * 2 : s->capHeap;
    if (!grow(&ps.heap_store, &ps.cap_heap_store, want > 1024 ? want : 1024, 1024)) {
      s->out_of_memory = true;
      return;
    }
    s->heap = ps.heap_store;
    s->allocHeap = ps.cap_heap_store < s->capHeap ? ps.cap_heap_store : s->capHeap;
  }
  PathHeapEntry in = {f, node};
  int32_t e = s->nheap++;
  while (e > 0) {
    int32_t parent = (e - 1) / 2;
    if (!(in.f < s->heap[parent].f)) break;
    s->heap[e] = s->heap[parent];
    e = parent;
  }
  s->heap[e] = in;
}

int32_t heap_pop(Search *s) {
  PathHeapEntry *h = s->heap;
  int32_t top = h[0].node;
  PathHeapEntry last = h[--s->nheap];
  int32_t e = 0, n = s->nheap;
  if (n == 0) return top;
  for (;;) {
    int32_t c = 2 * e + 1;
    if (c >= n) break;
    // The right child only when strictly lower, chosen without a branch.
    c += static_cast<int32_t>(c + 1 < n && h[c + 1].f < h[c].f);
    if (!(h[c].f < last.f)) break;
    h[e] = h[c];
    e = c;
  }
  h[e] = last;
  return top;
}

// heap_push for the fast search: the same drop rule when full, the same rise.
inline void fheap_push(Search *s, int32_t node, float f) {
  SimPaths &ps = g_sim.paths;
  if (s->nheap >= s->capHeap) return;
  if (s->nheap + 2 > s->allocKeys) {
    int32_t want = s->allocKeys < 512 ? 1024 : s->allocKeys * 2;
    if (want > s->capHeap + 1) want = s->capHeap + 1;
    if (!grow(&ps.fast_key, &ps.cap_fast_key, want, 1024) ||
        !grow(&ps.fast_heap_node, &ps.cap_fast_heap_node, want, 1024)) {
      s->out_of_memory = true;
      return;
    }
    s->key = ps.fast_key;
    s->hnode = ps.fast_heap_node;
    s->allocKeys = ps.cap_fast_key < ps.cap_fast_heap_node ? ps.cap_fast_key : ps.cap_fast_heap_node;
  }
  float *k = s->key;
  int32_t *nd = s->hnode;
  int32_t e = s->nheap++;
  while (e > 0) {
    int32_t parent = (e - 1) / 2;
    if (!(f < k[parent])) break;
    k[e] = k[parent];
    nd[e] = nd[parent];
    e = parent;
  }
  k[e] = f;
  nd[e] = node;
  k[s->nheap] = INFINITY;
}

// heap_pop for the fast search, leaving the same heap. The hole first goes down to a leaf
// along the path heap_pop would follow (the +infinity after the last entry is never the
// lower child), then the last entry rises from there. Along that path the costs never fall
// (every parent is at most its children, and every cost is finite), so the entry comes to
// rest where heap_pop's descent would have stopped, with one comparison per level on the way
// down instead of two.
inline int32_t fheap_pop(Search *s) {
  float *k = s->key;
  int32_t *nd = s->hnode;
  int32_t top = nd[0];
  int32_t n = --s->nheap;
  float lk = k[n];
  int32_t ln = nd[n];
  k[n] = INFINITY;
  if (n == 0) return top;
  int32_t e = 0;
  for (;;) {
    int32_t c = 2 * e + 1;
    if (c >= n) break;
    c += static_cast<int32_t>(k[c + 1] < k[c]);
    k[e] = k[c];
    nd[e] = nd[c];
    e = c;
  }
  while (e > 0) {
    int32_t parent = (e - 1) / 2;
    if (k[parent] < lk) break;
    k[e] = k[parent];
    nd[e] = nd[parent];
    e = parent;
  }
  k[e] = lk;
  nd[e] = ln;
  return top;
}

constexpr int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
// Per direction, the DIRS entries of the side cells a diagonal step passes: (dx, 0) is entry 0
// or 1 and (0, dz) entry 2 or 3.
constexpr int SIDE_X[8] = {0, 1, 1, 1, 0, 0, 1, 1};
constexpr int SIDE_Z[8] = {3, 3, 2, 3, 2, 3, 2, 3};

// The search as plainly written, kept as the reference the fast one is checked against.
bool search_plain(Search *s, int start, int goal, const PathParams *pp) {
  SimPaths &ps = g_sim.paths;
  // Locals of the grid's fields of g_sim: the stores below could otherwise alias them.
  const int W = ps.gw, H = ps.gh;
  const float cs = ps.cell_size;
  const PathCell *const C = ps.cells;
  const bool can_jump = pp->can_jump != 0;
  int32_t nodes = W * H * 4;
  PathNodeRec *nr = s->node;
  for (int32_t i = 0; i < nodes; i++) nr[i] = {1e30f, -1, 0};
  const int gx = (goal / 4) % W, gz = (goal / 4) / W;
  auto standable_at = [&](int x, int z, float y) {
    if (x < 0 || z < 0 || x >= W || z >= H) return false;
    const PathCell *c = &C[z * W + x];
    int f = floor_near(c, y, 1.1f);
    return f >= 0 && std::fabs(c->floors[f] - y) <= 1.1f;
  };
  nr[start].gcost = 0;
  nr[start].state = 1;
  s->nheap = 0;
  heap_push(s, start, est((start / 4) % W, (start / 4) / W, gx, gz, cs));
  while (s->nheap > 0 && !s->out_of_memory) {
    int32_t cur = heap_pop(s);
    if (nr[cur].state & 2) continue;
    nr[cur].state |= 2;
    if (cur == goal) return true;
    int cell = cur / 4, cx = cell % W, cz = cell / W;
    float cy = C[cell].floors[cur % 4];
    float gcur = nr[cur].gcost;
    // Whether each neighbour has a floor within 1.1 of this one: the side cells of a diagonal
    // step and the middle cells of two-cell moves are all among them.
    bool standable[8];
    for (int i = 0; i < 8; i++) standable[i] = standable_at(cx + DIRS[i][0], cz + DIRS[i][1], cy);
    for (int k = 1; k <= 2; k++)
      for (int di = 0; di < 8; di++) {
        if (k == 2 && standable[di]) continue; // two-cell moves only cross gaps
        const int *d = DIRS[di];
        int tx = cx + k * d[0], tz = cz + k * d[1];
        if (tx < 0 || tz < 0 || tx >= W || tz >= H) continue;
        const PathCell *tc = &C[tz * W + tx];
        int nf = tc->nfloors;
        if (nf == 0) continue;
        bool diag = d[0] != 0 && d[1] != 0;
        // DIRS lists (dx, 0) as entry 0 or 1 and (0, dz) as entry 2 or 3.
        bool corner_free = !(k == 1 && diag) || (standable[d[0] > 0 ? 0 : 1] && standable[d[1] > 0 ? 2 : 3]);
        float step = cs * static_cast<float>(k) * (diag ? 1.4142f : 1.0f);
        for (int f = 0; f < nf; f++) {
          int32_t t = (tz * W + tx) * 4 + f;
          if (!tc->walkable[f] || (nr[t].state & 2)) continue;
          float rise = tc->floors[f] - cy;
          bool jump = rise > 1.1f;
          if (jump) {
            if (!can_jump || rise > 5) continue;
          } else {
            if (rise < -40) continue;
            if (k == 2 && std::fabs(rise) <= 1.1f) continue;
            if (!corner_free) continue;
          }
          float cost = step;
          if (jump) cost += 2 * cs;
          if (rise < -1.1f) cost += cs;
          float g = gcur + cost;
          if (!(g < nr[t].gcost)) continue;
          nr[t].gcost = g;
          nr[t].from = cur;
          nr[t].state = static_cast<uint8_t>(1 | (jump ? 4 : 0));
          heap_push(s, t, g + est(tx, tz, gx, gz, cs));
        }
      }
  }
  return false;
}

// The same search over floor-major flat arrays: the same pushes, pops and costs in the same
// order, so the same route. A cell with one floor answers the standing test without the scan.
bool search_fast(Search *s, int start, int goal, const PathParams *pp) {
  SimPaths &ps = g_sim.paths;
  const int W = ps.gw, H = ps.gh;
  const int32_t NC = W * H;
  const float cs = ps.cell_size;
  const PathCell *const C = ps.cells;
  const bool can_jump = pp->can_jump != 0;
  float *const G = s->gcost;
  int32_t *const F = s->from;
  uint8_t *const S = s->state;
  // Floor levels that no cell has are never reached: only the others are reset.
  int maxf = 0;
  for (int32_t i = 0; i < NC; i++)
    if (C[i].nfloors > maxf) maxf = C[i].nfloors;
  for (int32_t i = 0; i < maxf * NC; i++) {
    G[i] = 1e30f;
    F[i] = -1;
    S[i] = 0;
  }
  // Move costs by step length and diagonality, computed as the plain search computes them.
  float stepCost[3][2];
  for (int k = 1; k <= 2; k++)
    for (int diag = 0; diag < 2; diag++) stepCost[k][diag] = cs * static_cast<float>(k) * (diag ? 1.4142f : 1.0f);
  const float jumpCost = 2 * cs;
  const int32_t startI = fm_index(s, start), goalI = fm_index(s, goal);
  const int gx = (goal / 4) % W, gz = (goal / 4) / W;
  auto standable_in = [&](const PathCell *c, float y) {
    if (c->nfloors == 1) return c->walkable[0] != 0 && std::fabs(c->floors[0] - y) <= 1.1f;
    int f = floor_near(c, y, 1.1f);
    return f >= 0 && std::fabs(c->floors[f] - y) <= 1.1f;
  };
  G[startI] = 0;
  S[startI] = 1;
  s->nheap = 0;
  fheap_push(s, startI, est((start / 4) % W, (start / 4) / W, gx, gz, cs));
  while (s->nheap > 0 && !s->out_of_memory) {
    int32_t cur = fheap_pop(s);
    if (S[cur] & 2) continue;
    S[cur] |= 2;
    if (cur == goalI) return true;
    int level = cur / NC, cell = cur - level * NC, cx = cell % W, cz = cell / W;
    float cy = C[cell].floors[level];
    float gcur = G[cur];
    // Whether each neighbour has a floor within 1.1 of this one: the side cells of a diagonal
    // step and the middle cells of two-cell moves are all among them.
    bool standable[8];
    const bool interior = cx > 0 && cz > 0 && cx < W - 1 && cz < H - 1;
    int simple = interior; // every neighbour has a single floor and can be stood on
    for (int i = 0; i < 8; i++) {
      int x = cx + DIRS[i][0], z = cz + DIRS[i][1];
      standable[i] = (interior || (x >= 0 && z >= 0 && x < W && z < H)) && standable_in(&C[z * W + x], cy);
      simple &= standable[i] && C[z * W + x].nfloors == 1;
    }
    if (simple) {
      // The common open ground: each step reaches the neighbour's one floor, within 1.1 of
      // this one, so it is a plain walk (no jump, no drop, the corners free) and no two-cell
      // move is tried; the same costs and pushes as below, in the same order.
      for (int di = 0; di < 8; di++) {
        const int32_t t = cell + DIRS[di][1] * W + DIRS[di][0];
        if (S[t] & 2) continue;
        float g = gcur + stepCost[1][di >= 4];
        if (!(g < G[t])) continue;
        G[t] = g;
        F[t] = cur;
        S[t] = 1;
        fheap_push(s, t, g + est(cx + DIRS[di][0], cz + DIRS[di][1], gx, gz, cs));
      }
      continue;
    }
    for (int k = 1; k <= 2; k++)
      for (int di = 0; di < 8; di++) {
        if (k == 2 && standable[di]) continue; // two-cell moves only cross gaps
        const int *d = DIRS[di];
        int tx = cx + k * d[0], tz = cz + k * d[1];
        if (!(k == 1 && interior) && (tx < 0 || tz < 0 || tx >= W || tz >= H)) continue;
        const int32_t tcell = tz * W + tx;
        const PathCell *tc = &C[tcell];
        int nf = tc->nfloors;
        if (nf == 0) continue;
        const int diag = di >= 4; // DIRS lists the four straight steps first
        const bool corner_free = !(k == 1 && diag) || (standable[SIDE_X[di]] && standable[SIDE_Z[di]]);
        const float step = stepCost[k][diag];
        for (int f = 0; f < nf; f++) {
          int32_t t = f * NC + tcell;
          if (!tc->walkable[f] || (S[t] & 2)) continue;
          float rise = tc->floors[f] - cy;
          bool jump = rise > 1.1f;
          if (jump) {
            if (!can_jump || rise > 5) continue;
          } else {
            if (rise < -40) continue;
            if (k == 2 && std::fabs(rise) <= 1.1f) continue;
            if (!corner_free) continue;
          }
          float cost = step;
          if (jump) cost += jumpCost;
          if (rise < -1.1f) cost += cs;
          float g = gcur + cost;
          if (!(g < G[t])) continue;
          G[t] = g;
          F[t] = cur;
          S[t] = static_cast<uint8_t>(1 | (jump ? 4 : 0));
          fheap_push(s, t, g + est(tx, tz, gx, gz, cs));
        }
      }
  }
  return false;
}

// The route's points before subdivision: index 0 the start, the last the goal.
struct Route {
  int32_t *nodes; // start first
  int32_t n;
  float start[3], goal[3];
};

void node_point(const Route *r, int i, float out[3]) {
  SimPaths &ps = g_sim.paths;
  int32_t node = r->nodes[i];
  int cell = node / 4;
  float y = ps.cells[cell].floors[node % 4];
  if (i == 0) {
    out[0] = r->start[0], out[1] = y, out[2] = r->start[2];
  } else if (i == r->n - 1) {
    out[0] = r->goal[0], out[1] = y, out[2] = r->goal[2];
  } else {
    out[0] = ps.ox + (static_cast<float>(cell % ps.gw) + 0.5f) * ps.cell_size;
    out[1] = y;
    out[2] = ps.oz + (static_cast<float>(cell / ps.gw) + 0.5f) * ps.cell_size;
  }
}

// 1 when walking from point a to point b keeps a floor within 1.1 of the last height throughout.
bool visible(const float a[3], const float b[3]) {
  float dx = b[0] - a[0], dz = b[2] - a[2];
  double steps = std::floor(std::sqrt(dx * dx + dz * dz) / (0.5 * g_sim.paths.cell_size));
  if (!(steps < 4 * GRID_MAX)) return false;
  int n = static_cast<int>(steps) + 1;
  float y = a[1];
  for (int t = 1; t <= n; t++) {
    float f = static_cast<float>(t) / static_cast<float>(n);
    float h = stand_y_at(a[0] + dx * f, a[2] + dz * f, y);
    if (std::isnan(h)) return false;
    y = h;
  }
  return std::fabs(y - b[1]) <= 1.1f;
}

bool jumped(const Search *s, const Route *r, int i) { return (node_state(s, r->nodes[i]) & 4) != 0; }

// Straightens the route into corner points; returns their count.
int straighten(const Search *s, const Route *r, PathPoint *pts) {
  int np = 0;
  float p[3];
  node_point(r, 0, p);
  pts[np++] = {p[0], p[1], p[2], 0};
  int last = r->n - 1;
  if (last == 0) {
    node_point(r, 0, p);
    pts[np++] = {r->goal[0], p[1], r->goal[2], 0};
    return np;
  }
  int i = 0;
  while (i < last && np < MAX_ROUTE) {
    int next = i + 1;
    if (!jumped(s, r, i + 1)) {
      float a[3], b[3];
      node_point(r, i, a);
      for (int j = i + 1; j <= last; j++) {
        if (jumped(s, r, j)) break;
        node_point(r, j, b);
        if (visible(a, b))
          next = j;
        else if (j > i + 6)
          break;
      }
    }
    node_point(r, next, p);
    pts[np++] = {p[0], p[1], p[2], jumped(s, r, next) ? 1 : 0};
    i = next;
  }
  return np;
}

// Lays the grid and fills floors and obstacles from World's parts and the terrain.
bool build_grid(const float start[3], const float goal[3], const PathParams *pp) {
  SimPaths &ps = g_sim.paths;
  float minX = std::fmin(start[0], goal[0]) - 48, maxX = std::fmax(start[0], goal[0]) + 48;
  float minZ = std::fmin(start[2], goal[2]) - 48, maxZ = std::fmax(start[2], goal[2]) + 48;
  ps.cell_size = std::fmax(std::fmax(maxX - minX, maxZ - minZ) / GRID_MAX, 2.0f);
  double w = std::ceil((static_cast<double>(maxX) - minX) / ps.cell_size),
         h = std::ceil((static_cast<double>(maxZ) - minZ) / ps.cell_size);
  ps.gw = static_cast<int>(std::fmin(std::fmax(w, 1.0), GRID_MAX));
  ps.gh = static_cast<int>(std::fmin(std::fmax(h, 1.0), GRID_MAX));
  ps.ox = minX, ps.oz = minZ;
  const int32_t ncells = ps.gw * ps.gh;
  if (!grow(&ps.cells, &ps.cap_cells, ncells, ncells) || !grow(&ps.ob_head, &ps.cap_head, ncells, ncells)) return false;
  for (int i = 0; i < ncells; i++) {
    ps.cells[i].nfloors = 0;
    ps.ob_head[i] = -1;
  }
  ps.nob = 0;

  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  for (int i = 0; i < n; i++) {
    Instance *u = parts[i];
    if (!u->can_collide || u->destroyed) continue;
    bool character = false;
    for (const Instance *a = u->parent; a && a != g_engine.workspace && !character; a = a->parent)
      for (int c = 0; c < a->child_count && !character; c++)
        character = a->children[c]->class_name && !strcmp(a->children[c]->class_name, "Humanoid");
    if (character) continue;
    float lo[3], hi[3];
    part_aabb(u, lo, hi);
    if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) continue;
    int x0, x1, z0, z1;
    if (cell_span(lo[0], hi[0], ps.ox, ps.gw, &x0, &x1) && cell_span(lo[2], hi[2], ps.oz, ps.gh, &z0, &z1))
      for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) add_floor(&ps.cells[z * ps.gw + x], hi[1]);
    if (cell_span(lo[0] - pp->radius, hi[0] + pp->radius, ps.ox, ps.gw, &x0, &x1) &&
        cell_span(lo[2] - pp->radius, hi[2] + pp->radius, ps.oz, ps.gh, &z0, &z1))
      for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
          if (!add_obstacle(z * ps.gw + x, lo[1], hi[1])) return false;
  }
  if (terrain_on())
    for (int z = 0; z < ps.gh; z++)
      for (int x = 0; x < ps.gw; x++) {
        float th;
        if (terrain_height(ps.ox + (static_cast<float>(x) + 0.5f) * ps.cell_size,
                           ps.oz + (static_cast<float>(z) + 0.5f) * ps.cell_size, &th))
          add_floor(&ps.cells[z * ps.gw + x], th);
      }
  // Locals of the obstacle lists: the stores into the cells could otherwise alias g_sim's fields.
  const int32_t *const ob_head = ps.ob_head, *const ob_next = ps.ob_next;
  const float *const ob_lo = ps.ob_lo, *const ob_hi = ps.ob_hi;
  PathCell *const cells = ps.cells;
  for (int i = 0; i < ncells; i++) {
    PathCell *c = &cells[i];
    for (int f = 0; f < c->nfloors; f++) {
      float y = c->floors[f];
      c->walkable[f] = 1;
      for (int32_t o = ob_head[i]; o >= 0; o = ob_next[o])
        if (ob_lo[o] < y + pp->height && ob_hi[o] > y + 1.1f) {
          c->walkable[f] = 0;
          break;
        }
    }
  }
  return true;
}

int out_of_memory() {
  con_add(CON_ERROR, "Path finding ran out of memory.");
  return PATH_NO_PATH;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

int path_compute(const float start[3], const float goal[3], const PathParams *params, PathPoint *out,
                 int max_points, int *count) {
  SimPaths &ps = g_sim.paths;
  *count = 0;
  // Points or an agent that are not numbers have no floor to stand on.
  if (!finite3(start) || !std::isfinite(params->radius) || !std::isfinite(params->height)) return PATH_NO_START;
  if (!finite3(goal)) return PATH_NO_GOAL;
  if (!build_grid(start, goal, params)) return out_of_memory();
  int s = node_at(start);
  if (s < 0) return PATH_NO_START;
  int g = node_at(goal);
  if (g < 0) return PATH_NO_GOAL;

  Search se{};
  const int32_t nodes = ps.gw * ps.gh * 4;
  se.fast = !g_sim.reference;
  se.ncells = ps.gw * ps.gh;
  if (se.fast) {
    if (!grow(&ps.fast_g, &ps.cap_fast_g, nodes, nodes) ||
        !grow(&ps.fast_from, &ps.cap_fast_from, nodes, nodes) ||
        !grow(&ps.fast_state, &ps.cap_fast_state, nodes, nodes))
      return out_of_memory();
    se.gcost = ps.fast_g, se.from = ps.fast_from, se.state = ps.fast_state;
    se.key = ps.fast_key, se.hnode = ps.fast_heap_node;
    se.allocKeys = ps.cap_fast_key < ps.cap_fast_heap_node ? ps.cap_fast_key : ps.cap_fast_heap_node;
  } else {
    if (!grow(&ps.node_recs, &ps.cap_nodes, nodes, nodes)) return out_of_memory();
    se.node = ps.node_recs;
  }
  se.heap = ps.heap_store;
  se.capHeap = ps.gw * ps.gh * 128;
  se.allocHeap = ps.cap_heap_store < se.capHeap ? ps.cap_heap_store : se.capHeap;
  bool found = se.fast ? search_fast(&se, s, g, params) : search_plain(&se, s, g, params);
  if (se.out_of_memory) return out_of_memory();
  if (!found) return PATH_NO_PATH;

  int32_t len = 0;
  for (int32_t v = g; v >= 0 && v != s; v = pred(&se, v)) len++;
  PathPoint *pts = ps.points;
  if (!grow(&ps.route_nodes, &ps.cap_route, len + 1, 256)) return out_of_memory();
  Route r{ps.route_nodes, len + 1, {start[0], start[1], start[2]}, {goal[0], goal[1], goal[2]}};
  int32_t k = len;
  for (int32_t v = g; k >= 0; v = pred(&se, v)) r.nodes[k--] = v;
  int np = straighten(&se, &r, pts);

  int written = 0;
  for (int i = 0; i < np && written < max_points; i++) {
    out[written++] = pts[i];
    if (i + 1 >= np || !(params->spacing > 0.5f)) continue;
    const PathPoint &a = pts[i], &b = pts[i + 1];
    float dx = b.x - a.x, dz = b.z - a.z;
    double m = std::ceil(std::sqrt(dx * dx + dz * dz) / params->spacing);
    if (!(m > 1)) continue;
    // The caller's room ends the loop long before a huge m would.
    for (double j = 1; j < m && written < max_points; j++) {
      float f = static_cast<float>(j / m);
      PathPoint q = {a.x + dx * f, a.y + (b.y - a.y) * f, a.z + dz * f, 0};
      float h = stand_y_at(q.x, q.z, q.y);
      if (!std::isnan(h)) q.y = h;
      out[written++] = q;
    }
  }
  *count = written;
  return PATH_OK;
}

void path_release() {
  SimPaths &ps = g_sim.paths;
  for (void *p : {static_cast<void *>(ps.ob_lo), static_cast<void *>(ps.ob_hi), static_cast<void *>(ps.ob_next),
                  static_cast<void *>(ps.cells), static_cast<void *>(ps.ob_head), static_cast<void *>(ps.node_recs),
                  static_cast<void *>(ps.heap_store), static_cast<void *>(ps.fast_g), static_cast<void *>(ps.fast_from),
                  static_cast<void *>(ps.fast_state), static_cast<void *>(ps.fast_key),
                  static_cast<void *>(ps.fast_heap_node), static_cast<void *>(ps.route_nodes)})
    free(p);
  ps = SimPaths{};
}
