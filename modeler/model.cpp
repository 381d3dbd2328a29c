// model.cpp - The modeler's open model: growth of the vertex and face arrays, faces, compaction,
// the selection sets, face normals, smooth normals, the neighbour table, the edge map, consistent
// outward faces, the status line and the reset that opening a model does.
#include "model.h"
#include "modeler.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Keeps one polygon mesh in flat, growable arrays and supplies the primitives that build, select
// and orient it. Faces and selected edges refer to vertices by index, so dropping a vertex means
// renumbering both together, which compact does as the last step of remove_faces. Selection is
// stored separately for vertices, faces, edges and objects, and sel_points and sel_faces turn
// whichever of these the current mode uses into byte marks. The neighbour table and the edge maps
// are derived data: they do not follow later edits and have to be built again once faces or
// indices change.
ModelState g_model;

// ---- Growth and building ----

// Running out of memory is not something the modeler can recover from: say so and stop.
static void *model_realloc(void *p, size_t bytes) {
  // A request for 0 bytes may legally return null, so at least 1 byte is asked for and null can
  // only mean failure.
  void *q = realloc(p, bytes ? bytes : 1);
  if (!q) {
    fprintf(stderr, "Vek ran out of memory in the modeler.\n");
    abort();
  }
  return q;
}

// Grows an element array and its selection bytes together to a capacity of at least n: 256 from
// 0, else doubled until large enough. The new selection bytes are 0.
template <typename T> static void model_grow(T **items, uint8_t **sel, int32_t *cap, int32_t n) {
  // When the arrays do grow they may move, so a pointer or reference into them must be taken after
  // the call.
  if (*cap >= n) return;
  // Doubling in 64 bits cannot overflow on the way past INT32_MAX. With a capacity of 256 and n =
  // 600 it goes 512, 1024.
  int64_t c = *cap > 0 ? *cap : 256;
  while (c < n) c *= 2;
  if (c > INT32_MAX) c = INT32_MAX;
  *items = (T *)model_realloc(*items, sizeof(T) * (size_t)c);
  *sel = (uint8_t *)model_realloc(*sel, (size_t)c);
  // realloc leaves the added bytes undefined. This has to run while *cap still holds the old
  // capacity, which marks where they begin.
  memset(*sel + *cap, 0, (size_t)(c - *cap));
  *cap = (int32_t)c;
}

void grow_v(int32_t n) { model_grow(&g_model.V, &g_model.vs, &g_model.cv, n); }

void grow_f(int32_t n) { model_grow(&g_model.F, &g_model.fs, &g_model.cf, n); }

int32_t add_v(float x, float y, float z, int32_t object) {
  ModelState &m = g_model;
  grow_v(m.nv + 1);
  m.V[m.nv] = ModelVertex{x, y, z, object};
  m.vs[m.nv] = 0;
  return m.nv++;
}

// idx must not point into g_model.F, because grow_f may move that array before the corners are
// copied.
int32_t add_f(int32_t n, const int32_t *idx, uint8_t r, uint8_t g, uint8_t b, uint8_t smooth) {
  // The upper limit is also the size of the corner array, so the memcpy below stays inside the
  // face.
  if (n < 3 || n > MAX_FACE_CORNERS) return -1;
  ModelState &m = g_model;
  grow_f(m.nf + 1);
  ModelFace &f = m.F[m.nf];
  memset(&f, 0, sizeof f);
  f.n = n;
  memcpy(f.v, idx, sizeof(int32_t) * (size_t)n);
  f.r = r, f.g = g, f.b = b;
  f.smooth = smooth;
  f.hidden = 0;
  m.fs[m.nf] = 0;
  return m.nf++;
}

int32_t face_object(int32_t f) { return g_model.V[g_model.F[f].v[0]].object; }

void compact() {
  ModelState &m = g_model;
  // -1 means unused. The 0 written for used vertices is only a mark, replaced by the new index
  // further down. With vertices 1 and 3 of five unused, remap ends as 0, -1, 1, -1, 2.
  std::vector<int32_t> remap((size_t)m.nv, -1);
  for (int32_t f = 0; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) remap[(size_t)m.F[f].v[i]] = 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < m.nv; i++) {
    if (remap[(size_t)i] < 0) continue;
    // kept is at most i, so moving entries down in place does not overwrite one still to be read.
    m.V[kept] = m.V[i];
    m.vs[kept] = m.vs[i];
    remap[(size_t)i] = kept++;
  }
  // The bytes past the new count must read 0 for whatever is appended later.
  if (kept < m.nv) memset(m.vs + kept, 0, (size_t)(m.nv - kept));
  m.nv = kept;
  for (int32_t f = 0; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) m.F[f].v[i] = remap[(size_t)m.F[f].v[i]];
  // Selected edges keep their order; one with an end that is gone (or was never valid) goes.
  int32_t ne = 0;
  // nv has already been lowered, so the old vertex count comes from the size of remap.
  int32_t oldCount = (int32_t)remap.size();
  for (int32_t e = 0; e < m.nes; e++) {
    ModelEdge ed = m.es[e];
    if (ed.a < 0 || ed.b < 0 || ed.a >= oldCount || ed.b >= oldCount) continue;
    int32_t a = remap[(size_t)ed.a], b = remap[(size_t)ed.b];
    if (a < 0 || b < 0) continue;
    m.es[ne++] = ModelEdge{a, b};
  }
  m.nes = ne;
}

// del is indexed by the face numbers from before the call. compact runs only after nf is lowered,
// so that just the surviving faces keep vertices alive.
void remove_faces(const uint8_t *del) {
  ModelState &m = g_model;
  int32_t kept = 0;
  for (int32_t f = 0; f < m.nf; f++) {
    if (del[f]) continue;
    if (kept != f) m.F[kept] = m.F[f];
    m.fs[kept] = m.fs[f];
    kept++;
  }
  if (kept < m.nf) memset(m.fs + kept, 0, (size_t)(m.nf - kept));
  m.nf = kept;
  compact();
}

// ---- Selection ----

void clear_sel() {
  ModelState &m = g_model;
  if (m.nv) memset(m.vs, 0, (size_t)m.nv);
  if (m.nf) memset(m.fs, 0, (size_t)m.nf);
  m.nes = 0;
  memset(m.objs, 0, sizeof m.objs);
}

// Pass the nv and nf from before the new elements were appended; a negative start counts as 0.
// Each object id indexes objs directly, so it must already lie in 0..1023.
void select_new(int32_t firstV, int32_t firstF) {
  ModelState &m = g_model;
  clear_sel();
  for (int32_t i = firstV < 0 ? 0 : firstV; i < m.nv; i++) {
    m.vs[i] = 1;
    m.objs[m.V[i].object] = 1;
  }
  for (int32_t f = firstF < 0 ? 0 : firstF; f < m.nf; f++) m.fs[f] = 1;
}

int32_t sel_points(uint8_t *out) {
  const ModelState &m = g_model;
  if (m.nv) memset(out, 0, (size_t)m.nv);
  switch (m.mode) {
  case MODE_VERTEX:
    if (m.nv) memcpy(out, m.vs, (size_t)m.nv);
    break;
  case MODE_EDGE:
    for (int32_t e = 0; e < m.nes; e++) out[m.es[e].a] = out[m.es[e].b] = 1;
    break;
  case MODE_FACE:
    for (int32_t f = 0; f < m.nf; f++)
      if (m.fs[f])
        for (int32_t i = 0; i < m.F[f].n; i++) out[m.F[f].v[i]] = 1;
    break;
  default: // Object and Sculpt: the vertices of the selected objects
    for (int32_t i = 0; i < m.nv; i++) out[i] = m.objs[m.V[i].object];
    break;
  }
  // Counted from the marks, since faces and edges share points: two selected quads with a common
  // edge give 6, not 8.
  int32_t count = 0;
  for (int32_t i = 0; i < m.nv; i++) count += out[i] != 0;
  return count;
}

int32_t sel_faces(uint8_t *out, int allWhenNone) {
  const ModelState &m = g_model;
  if (m.nf) memset(out, 0, (size_t)m.nf);
  switch (m.mode) {
  case MODE_FACE:
    if (m.nf) memcpy(out, m.fs, (size_t)m.nf);
    break;
  case MODE_OBJECT:
    for (int32_t f = 0; f < m.nf; f++) out[f] = m.objs[face_object(f)];
    break;
  case MODE_VERTEX:
  case MODE_EDGE: {
    // The extra byte keeps the buffer from being empty when the model has no vertices.
    std::vector<uint8_t> pts((size_t)m.nv + 1);
    sel_points(pts.data());
    // A face is covered when all its corners are marked, however they came to be. In edge mode,
    // two opposite selected edges of a quad mark its four corners and so cover it.
    for (int32_t f = 0; f < m.nf; f++) {
      uint8_t all = 1;
      for (int32_t i = 0; i < m.F[f].n && all; i++) all = pts[(size_t)m.F[f].v[i]];
      out[f] = all ? 1 : 0;
    }
    break;
  }
  default: // Sculpt: no face
    break;
  }
  int32_t count = 0;
  for (int32_t f = 0; f < m.nf; f++) count += out[f] != 0;
  // Sculpt mode reaches this with a count of 0, so it yields every face when allWhenNone is set.
  if (count == 0 && allWhenNone) {
    if (m.nf) memset(out, 1, (size_t)m.nf);
    count = m.nf;
  }
  return count;
}

int32_t sel_bounds(Vector3 *mn, Vector3 *mx) {
  const ModelState &m = g_model;
  *mn = Vector3{1e30f, 1e30f, 1e30f};
  *mx = Vector3{-1e30f, -1e30f, -1e30f};
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  int32_t count = sel_points(pts.data());
  for (int32_t i = 0; i < m.nv; i++) {
    if (!pts[(size_t)i]) continue;
    const ModelVertex &p = m.V[i];
    // Comparisons rather than fminf and fmaxf, which are library calls here: the side panel asks
    // for the box every frame. A NaN coordinate is passed over either way.
    mn->x = p.x < mn->x ? p.x : mn->x, mn->y = p.y < mn->y ? p.y : mn->y, mn->z = p.z < mn->z ? p.z : mn->z;
    mx->x = p.x > mx->x ? p.x : mx->x, mx->y = p.y > mx->y ? p.y : mx->y, mx->z = p.z > mx->z ? p.z : mx->z;
  }
  return count;
}

std::vector<uint8_t> hidden_points() {
  const ModelState &m = g_model;
  // Every vertex starts as hidden, and a single visible face is enough to clear its mark.
  std::vector<uint8_t> out((size_t)m.nv, 1);
  for (int32_t f = 0; f < m.nf; f++)
    if (!m.F[f].hidden)
      for (int32_t i = 0; i < m.F[f].n; i++) out[(size_t)m.F[f].v[i]] = 0;
  return out;
}

int32_t edge_selected(int32_t a, int32_t b) {
  const ModelState &m = g_model;
  for (int32_t e = 0; e < m.nes; e++)
    if ((m.es[e].a == a && m.es[e].b == b) || (m.es[e].a == b && m.es[e].b == a)) return e;
  return -1;
}

void edge_append(int32_t a, int32_t b) {
  ModelState &m = g_model;
  if (m.nes == m.ces) {
    m.ces = m.ces ? m.ces * 2 : 64;
    m.es = (ModelEdge *)model_realloc(m.es, sizeof(ModelEdge) * (size_t)m.ces);
  }
  m.es[m.nes++] = ModelEdge{a, b};
}

void edge_toggle(int32_t a, int32_t b, int on) {
  ModelState &m = g_model;
  int32_t e = edge_selected(a, b);
  if (on) {
    if (e < 0) edge_append(a, b);
  } else if (e >= 0) {
    // If e is itself the last edge, this copies it onto itself and the lowered count alone removes
    // it.
    m.es[e] = m.es[--m.nes];
  }
}

void sel_edge_map(EdgeMap *map) {
  const ModelState &m = g_model;
  // em_init reserves 8 slots per unit, so dividing by 8 gives about one slot per edge: 100 edges
  // ask for 13 units, 104 slots, rounded up to 128. em_put doubles that when the 65th edge goes
  // in. The stored indices go stale as soon as es is reordered.
  em_init(map, m.nes / 8 + 1);
  for (int32_t e = 0; e < m.nes; e++) em_put(map, em_edge_key(m.es[e].a, m.es[e].b), e);
}

// ---- Faces and normals ----

Vector3 face_center(int32_t f) {
  const ModelState &m = g_model;
  const ModelFace &face = m.F[f];
  Vector3 c{0, 0, 0};
  for (int32_t i = 0; i < face.n; i++) {
    const ModelVertex &p = m.V[face.v[i]];
    c.x += p.x, c.y += p.y, c.z += p.z;
  }
  if (face.n > 0) c.x /= (float)face.n, c.y /= (float)face.n, c.z /= (float)face.n;
  return c;
}

// Reversing 0, 1, 2, 3 gives 3, 2, 1, 0, so the first corner changes too. face_object reads that
// corner, and half_edges stores corner positions, so both can give different results after a flip.
void face_flip(int32_t f) {
  ModelFace &face = g_model.F[f];
  for (int32_t i = 0, j = face.n - 1; i < j; i++, j--) {
    int32_t t = face.v[i];
    face.v[i] = face.v[j];
    face.v[j] = t;
  }
}

// Sums a term for each edge instead of crossing two edges, so it also works for concave and
// slightly bent faces. The square (0,0,0), (1,0,0), (1,1,0), (0,1,0) sums to (0, 0, 2), twice its
// area, and normalises to +Z.
Vector3 face_newell(const ModelFace &face) {
  const ModelVertex *V = g_model.V;
  Vector3 nrm{0, 0, 0};
  for (int32_t i = 0; i < face.n; i++) {
    const ModelVertex &p = V[face.v[i]];
    const ModelVertex &q = V[face.v[i + 1 < face.n ? i + 1 : 0]]; // no division: every drawn face asks
    nrm.x += (p.y - q.y) * (p.z + q.z);
    nrm.y += (p.z - q.z) * (p.x + q.x);
    nrm.z += (p.x - q.x) * (p.y + q.y);
  }
  float len = sqrtf(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
  // A face without area keeps the zero vector here instead of dividing by zero.
  if (len != 0) nrm.x /= len, nrm.y /= len, nrm.z /= len;
  return nrm;
}

Vector3 face_normal(int32_t f) { return face_newell(g_model.F[f]); }

void face_away(int32_t f, Vector3 p) {
  Vector3 c = face_center(f), n = face_normal(f);
  // With the centre at (0, 2, 0), p at the origin and the normal (0, -1, 0), d is -2 and the face
  // is flipped. A zero normal gives d = 0 and leaves the face alone.
  float d = (c.x - p.x) * n.x + (c.y - p.y) * n.y + (c.z - p.z) * n.z;
  if (d < 0) face_flip(f);
}

std::vector<Vector3> smooth_normals() {
  const ModelState &m = g_model;
  std::vector<Vector3> out((size_t)m.nv, Vector3{0, 0, 0});
  for (int32_t f = 0; f < m.nf; f++) {
    if (!m.F[f].smooth) continue;
    // The normal has unit length, so a large face weighs no more than a small one. Hidden smooth
    // faces count as well.
    Vector3 n = face_normal(f);
    for (int32_t i = 0; i < m.F[f].n; i++) {
      Vector3 &o = out[(size_t)m.F[f].v[i]];
      o.x += n.x, o.y += n.y, o.z += n.z;
    }
  }
  for (Vector3 &o : out) {
    float len = sqrtf(o.x * o.x + o.y * o.y + o.z * o.z);
    // Normals that cancel out exactly leave a zero vector.
    if (len != 0) o.x /= len, o.y /= len, o.z /= len;
  }
  return out;
}

void build_neighbours() {
  ModelState &m = g_model;
  // Counts are stored one place late, at vertex + 1, so that the running sum below turns them into
  // start offsets. A single triangle counts 0, 2, 2, 2 and sums to 0, 2, 4, 6.
  m.nbStart.assign((size_t)m.nv + 1, 0);
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      m.nbStart[(size_t)face.v[i] + 1]++;
      m.nbStart[(size_t)face.v[(i + 1) % face.n] + 1]++;
    }
  }
  for (int32_t i = 0; i < m.nv; i++) m.nbStart[(size_t)i + 1] += m.nbStart[(size_t)i];
  m.nbList.assign((size_t)m.nbStart[(size_t)m.nv], 0);
  // A write position per vertex, copied so that nbStart itself stays intact. The last entry is the
  // total, not a vertex, and is left out.
  std::vector<int32_t> fill(m.nbStart.begin(), m.nbStart.end() - 1);
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
      // This pass must visit the same edges as the counting pass, or the entries would run into
      // the next vertex's range.
      m.nbList[(size_t)fill[(size_t)a]++] = b;
      m.nbList[(size_t)fill[(size_t)b]++] = a;
    }
  }
}

// Union-find root with path halving.
static int32_t piece_root(std::vector<int32_t> &parent, int32_t x) {
  while (parent[(size_t)x] != x) {
    // Points x at its grandparent, which shortens later walks. A root is its own parent, so this
    // cannot step past it.
    parent[(size_t)x] = parent[(size_t)parent[(size_t)x]];
    x = parent[(size_t)x];
  }
  return x;
}

std::vector<int32_t> model_pieces() {
  const ModelState &m = g_model;
  std::vector<int32_t> parent((size_t)m.nv);
  for (int32_t i = 0; i < m.nv; i++) parent[(size_t)i] = i;
  for (int32_t f = 0; f < m.nf; f++) {
    // r0 stays a root for the whole face, because the loop only attaches other roots to it.
    int32_t r0 = piece_root(parent, m.F[f].v[0]);
    for (int32_t i = 1; i < m.F[f].n; i++) {
      int32_t r = piece_root(parent, m.F[f].v[i]);
      if (r != r0) parent[(size_t)r] = r0;
    }
  }
  // Flattens the links so that two vertices are in the same piece exactly when their entries are
  // equal.
  for (int32_t i = 0; i < m.nv; i++) parent[(size_t)i] = piece_root(parent, i);
  return parent;
}

void fix_normals(const uint8_t *take) {
  ModelState &m = g_model;
  // 1. Every undirected edge of the taking-part faces, with the first two faces that hold it.
  struct EdgeFaces {
    int32_t first, second;
  };
  EdgeMap em;
  em_init(&em, m.nf);
  std::vector<EdgeFaces> rec;
  for (int32_t f = 0; f < m.nf; f++) {
    if (!take[f]) continue;
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
      uint64_t key = em_edge_key(a, b);
      int32_t r = em_get(&em, key, -1);
      if (r < 0) {
        // The map holds an index into rec, where the face pair is kept. A third face on an edge is
        // not recorded, so orientation does not pass to it across that edge.
        em_put(&em, key, (int32_t)rec.size());
        rec.push_back(EdgeFaces{f, -1});
      } else if (rec[(size_t)r].second < 0 && rec[(size_t)r].first != f) {
        rec[(size_t)r].second = f;
      }
    }
  }
  // 2. and 3. Each connected group, breadth first from its lowest face, made to agree with that
  // face; then turned over whole when its signed volume is negative.
  std::vector<uint8_t> visited((size_t)m.nf, 0);
  std::vector<int32_t> group;
  for (int32_t start = 0; start < m.nf; start++) {
    if (!take[start] || visited[(size_t)start]) continue;
    group.clear();
    group.push_back(start);
    visited[(size_t)start] = 1;
    // group is both the queue and the finished list. It is walked by index because push_back may
    // move its storage.
    for (size_t qi = 0; qi < group.size(); qi++) {
      int32_t f = group[qi];
      for (int32_t i = 0; i < m.F[f].n; i++) {
        int32_t a = m.F[f].v[i], b = m.F[f].v[(i + 1) % m.F[f].n];
        const EdgeFaces &r = rec[(size_t)em_get(&em, em_edge_key(a, b), 0)];
        int32_t other = r.first == f ? r.second : r.second == f ? r.first : -1;
        if (other < 0 || visited[(size_t)other]) continue;
        const ModelFace &o = m.F[other];
        bool same = false;
        // Neighbours agree when they run along the shared edge in opposite directions. If this
        // face goes 1 -> 2 and the other also goes 1 -> 2, the other is flipped, and that happens
        // before it is queued so its own neighbours are compared with its final winding. The edge
        // keys ignore direction and stay valid.
        for (int32_t k = 0; k < o.n && !same; k++) same = o.v[k] == a && o.v[(k + 1) % o.n] == b;
        if (same) face_flip(other);
        visited[(size_t)other] = 1;
        group.push_back(other);
      }
    }
    // Each face is split into a fan of triangles from its first corner, and p0 . (p1 x p2) is
    // summed. That is six times the signed volume, but only the sign matters. For a closed group
    // the sum does not depend on where the origin lies.
    double volume = 0;
    for (int32_t f : group) {
      const ModelFace &face = m.F[f];
      const ModelVertex &p0 = m.V[face.v[0]];
      for (int32_t k = 2; k < face.n; k++) {
        const ModelVertex &p1 = m.V[face.v[k - 1]], &p2 = m.V[face.v[k]];
        float cx = p1.y * p2.z - p1.z * p2.y;
        float cy = p1.z * p2.x - p1.x * p2.z;
        float cz = p1.x * p2.y - p1.y * p2.x;
        volume += (double)(p0.x * cx + p0.y * cy + p0.z * cz);
      }
    }
    if (volume < 0)
      for (int32_t f : group) face_flip(f);
  }
}

// ---- Edge map ----

static const uint64_t EM_EMPTY = ~(uint64_t)0;

// The multiplication spreads neighbouring vertex indices over the table. Masking with cap - 1
// works as a remainder only because cap is a power of two.
static uint32_t em_slot(uint64_t key, uint32_t cap) {
  return (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 32) & (cap - 1);
}

// Sets the map up empty at capacity cap (a power of two).
static void em_alloc(EdgeMap *m, uint32_t cap) {
  m->cap = cap;
  m->n = 0;
  m->keys.assign(cap, EM_EMPTY);
  m->vals.assign(cap, 0);
}

void em_init(EdgeMap *m, int32_t f) {
  // A quad has four directed edges, so 8 slots per face leave a quad mesh at most half full: 10
  // faces want 80 slots and get 128, for 40 entries.
  uint64_t want = 8 * (uint64_t)(f > 0 ? f : 0), cap = 64;
  while (cap < want) cap *= 2;
  em_alloc(m, (uint32_t)cap);
}

void em_put(EdgeMap *m, uint64_t key, int32_t val) {
  // Keeps the table at most half full, so the probe loops always meet an empty slot and end. A
  // capacity of 64 doubles once 32 entries are in. A map that was never set up has capacity 0 and
  // gets its first 64 slots here.
  if ((uint64_t)m->cap < 2 * (uint64_t)m->n + 2) {
    std::vector<uint64_t> keys = std::move(m->keys);
    std::vector<int32_t> vals = std::move(m->vals);
    em_alloc(m, m->cap ? m->cap * 2 : 64);
    // Entries are inserted again instead of copied, since a key's slot depends on the capacity.
    // The doubled table has room for all of them, so these nested calls do not grow it again.
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] != EM_EMPTY) em_put(m, keys[i], vals[i]);
  }
  uint32_t s = em_slot(key, m->cap);
  while (m->keys[s] != EM_EMPTY && m->keys[s] != key) s = (s + 1) & (m->cap - 1);
  if (m->keys[s] == EM_EMPTY) {
    m->keys[s] = key;
    m->n++;
  }
  m->vals[s] = val;
}

int32_t em_get(const EdgeMap *m, uint64_t key, int32_t missing) {
  // Without slots there is nothing to index, so a map that was never set up answers as an empty
  // one.
  if (m->cap == 0) return missing;
  uint32_t s = em_slot(key, m->cap);
  // Stopping at the first empty slot is correct because keys are never removed one by one, which
  // would leave gaps in a probe run.
  while (m->keys[s] != EM_EMPTY) {
    if (m->keys[s] == key) return m->vals[s];
    s = (s + 1) & (m->cap - 1);
  }
  return missing;
}

void half_edges(EdgeMap *m) {
  const ModelState &g = g_model;
  em_init(m, g.nf);
  for (int32_t f = 0; f < g.nf; f++) {
    const ModelFace &face = g.F[f];
    // Corner positions are below 32, so face and corner both fit in the value: face 3, corner 2 is
    // 98, and 98 / 32 = 3, 98 % 32 = 2. The face across an edge a -> b is found under the reversed
    // key (b, a).
    for (int32_t i = 0; i < face.n; i++)
      em_put(m, em_key(face.v[i], face.v[(i + 1) % face.n]), f * 32 + i);
  }
}

// ---- State ----

void model_reset() {
  ModelState &m = g_model;
  // Every selection byte of the capacities: what is appended next must start unselected, also
  // where a file reader or a shape writes the arrays directly.
  if (m.cv) memset(m.vs, 0, (size_t)m.cv);
  if (m.cf) memset(m.fs, 0, (size_t)m.cf);
  m.nv = m.nf = m.nes = 0;
  m.nextObj = 0;
  memset(m.objNeg, 0, sizeof m.objNeg);
  // With the counts already 0 this skips the vertex and face bytes, cleared above over the full
  // capacities, and clears the object selection.
  clear_sel();
  // Otherwise an undo could bring the previous model back into the one just opened.
  model_undo_clear();
  m.mode = MODE_OBJECT;
  m.tool = TOOL_MOVE;
  m.changed = 0;
}

void model_msg(const char *text) {
  // Going through "%s" keeps any percent sign in the text literal.
  snprintf(g_model.msg, sizeof g_model.msg, "%s", text);
  g_model.msgAt = GetTime();
}

int modeler_is_open() { return g_model.isOpen; }
