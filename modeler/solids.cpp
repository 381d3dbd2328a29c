// solids.cpp - The modeler's solids: Negate (an object becomes a cutter, or a solid again) and Union
// (the selected solids added together and the selected cutters carved out of them).
//
// Union works on polygons with binary space partitioning trees: each operand becomes a tree of
// splitting planes holding its polygons, each tree clips away the other operand's polygons that lie
// inside it, and what remains is joined into one tree and read back. The resulting polygons become
// faces again: equal positions (to 1/2000 unit) weld into shared vertices, and the T-junctions left
// along the new seams are closed.
//
// A convex operand's tree is a chain as deep as its polygons (every polygon lies behind the plane of
// the first), so every walk of a tree here uses a stack of its own, never the call stack. Polygons
// and nodes live in pools that are freed together when the union ends.
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- Polygons ----

constexpr int CSG_MAX_VERTS = 72;   // a polygon of the CSG keeps at most this many vertices
constexpr float CSG_EPS = 0.00001f; // closer to a plane than this is on it

// A convex planar polygon: its vertices (n of them from first in the vertex arena), its plane
// n . p = w, and the colour and smooth flag of the face it came from. node is where cnode_clip_to
// found it; the pieces it is split into inherit it.
struct CsgPolygon {
  int32_t n, first;
  float plane[4];
  uint8_t r, g, b, smooth;
  int32_t node;
};

using CsgList = std::vector<int32_t>; // polygon indices into the pool

// A node of a tree: its plane once set, its children (-1 when absent) and the polygons lying in
// its plane.
struct CsgNode {
  float plane[4] = {0, 0, 0, 0};
  bool hasPlane = false;
  int32_t front = -1, back = -1;
  CsgList polys;
};

// A list of polygons on its way down a tree from a node.
struct CsgTask {
  int32_t node;
  CsgList list;
};

// Everything one union makes: the vertex arena, the polygon pool and the node pool, and the work
// stack the tree walks share. bound holds four floats per polygon, apart from the pool so that a
// walk down a long chain of planes reads little memory: the centre of a sphere around its vertices
// and that sphere's radius, grown by the rounding the products over these magnitudes may make.
// It settles most classifications against a plane with one product.
struct Csg {
  std::vector<Vector3> verts;
  std::vector<CsgPolygon> polys;
  std::vector<float> bound;
  std::vector<CsgNode> nodes;
  std::vector<CsgTask> stack;
};

int32_t cpoly_new(Csg &c, int32_t n, const Vector3 *v, const float plane[4], const CsgPolygon &attrs) {
  CsgPolygon p = attrs;
  p.n = n;
  p.first = (int32_t)c.verts.size();
  memcpy(p.plane, plane, sizeof p.plane);
  float mn[3] = {v[0].x, v[0].y, v[0].z}, mx[3] = {v[0].x, v[0].y, v[0].z};
  for (int32_t i = 1; i < n; i++) {
    const float q[3] = {v[i].x, v[i].y, v[i].z};
    for (int a = 0; a < 3; a++) mn[a] = fminf(mn[a], q[a]), mx[a] = fmaxf(mx[a], q[a]);
  }
  float ctr[3], r2 = 0;
  for (int a = 0; a < 3; a++) ctr[a] = 0.5f * (mn[a] + mx[a]);
  for (int32_t i = 0; i < n; i++) {
    float dx = v[i].x - ctr[0], dy = v[i].y - ctr[1], dz = v[i].z - ctr[2];
    r2 = fmaxf(r2, dx * dx + dy * dy + dz * dz);
  }
  float reach = sqrtf(r2) * 1.0001f + 1e-6f * (fabsf(ctr[0]) + fabsf(ctr[1]) + fabsf(ctr[2]) + 1);
  c.bound.insert(c.bound.end(), {ctr[0], ctr[1], ctr[2], reach});
  c.verts.insert(c.verts.end(), v, v + n);
  c.polys.push_back(p);
  return (int32_t)c.polys.size() - 1;
}

// The plane of n vertices by Newell's method; the normal is unit length unless it is zero.
void cplane_of(const Vector3 *v, int32_t n, float out[4]) {
  float nx = 0, ny = 0, nz = 0;
  for (int32_t i = 0; i < n; i++) {
    const Vector3 &a = v[i], &b = v[(i + 1) % n];
    nx += (a.y - b.y) * (a.z + b.z);
    ny += (a.z - b.z) * (a.x + b.x);
    nz += (a.x - b.x) * (a.y + b.y);
  }
  float len = sqrtf(nx * nx + ny * ny + nz * nz);
  if (len != 0) nx /= len, ny /= len, nz /= len;
  out[0] = nx, out[1] = ny, out[2] = nz;
  out[3] = n > 0 ? nx * v[0].x + ny * v[0].y + nz * v[0].z : 0;
}

enum { COPLANAR = 0, FRONT = 1, BACK = 2, SPANNING = 3 };

// Where polygon pi lies against the plane.
enum SplitKind { SPLIT_COPLANAR_FRONT, SPLIT_COPLANAR_BACK, SPLIT_FRONT, SPLIT_BACK, SPLIT_SPANNING };

// Splits polygon pi by the plane. A polygon on one side, or in the plane (facing the plane's way
// or not), comes back whole as its kind; a spanning one in two new pieces, *f in front and *b
// behind, each -1 when it keeps fewer than 3 vertices.
SplitKind csplit(Csg &c, const float plane[4], int32_t pi, int32_t *f, int32_t *b) {
  const CsgPolygon poly = c.polys[(size_t)pi]; // by value: new pieces may move the pool
  const Vector3 *v = &c.verts[(size_t)poly.first];
  uint8_t types[CSG_MAX_VERTS];
  int type = 0;
  for (int32_t i = 0; i < poly.n; i++) {
    float d = plane[0] * v[i].x + plane[1] * v[i].y + plane[2] * v[i].z - plane[3];
    types[i] = d < -CSG_EPS ? BACK : d > CSG_EPS ? FRONT : COPLANAR;
    type |= types[i];
  }
  switch (type) {
  case COPLANAR: {
    float dot = plane[0] * poly.plane[0] + plane[1] * poly.plane[1] + plane[2] * poly.plane[2];
    return dot > 0 ? SPLIT_COPLANAR_FRONT : SPLIT_COPLANAR_BACK;
  }
  case FRONT: return SPLIT_FRONT;
  case BACK: return SPLIT_BACK;
  default: break;
  }
  Vector3 fv[CSG_MAX_VERTS], bv[CSG_MAX_VERTS];
  int32_t nf = 0, nb = 0;
  for (int32_t i = 0; i < poly.n; i++) {
    int32_t j = (i + 1) % poly.n;
    uint8_t ti = types[i], tj = types[j];
    const Vector3 vi = v[i], vj = v[j];
    if (ti != BACK && nf < CSG_MAX_VERTS) fv[nf++] = vi;
    if (ti != FRONT && nb < CSG_MAX_VERTS) bv[nb++] = vi;
    if ((ti | tj) == SPANNING) {
      Vector3 d{vj.x - vi.x, vj.y - vi.y, vj.z - vi.z};
      float t = (plane[3] - (plane[0] * vi.x + plane[1] * vi.y + plane[2] * vi.z)) /
                (plane[0] * d.x + plane[1] * d.y + plane[2] * d.z);
      Vector3 p{vi.x + d.x * t, vi.y + d.y * t, vi.z + d.z * t};
      if (nf < CSG_MAX_VERTS) fv[nf++] = p;
      if (nb < CSG_MAX_VERTS) bv[nb++] = p;
    }
  }
  *f = nf >= 3 ? cpoly_new(c, nf, fv, poly.plane, poly) : -1;
  *b = nb >= 3 ? cpoly_new(c, nb, bv, poly.plane, poly) : -1;
  return SPLIT_SPANNING;
}

// Splits every polygon of list by the plane: the pieces in front (and, with coplanarToOwn unset,
// the coplanar ones facing the plane's way) are appended to front; those behind are packed into
// list itself, which a polygon never outgrows (it leaves at most one piece behind); with
// coplanarToOwn set the coplanar ones go to own.
void csplit_list(Csg &c, const float plane[4], CsgList &list, CsgList *front, CsgList *own) {
  // Locals, so that the stores into the list need not reload them (this is the innermost loop of
  // every walk down a chain).
  const float px = plane[0], py = plane[1], pz = plane[2], pw = plane[3];
  const float planeSlack = 1e-6f * fabsf(pw);
  int32_t *items = list.data();
  const size_t count = list.size();
  const float *bound = c.bound.data();
  size_t kept = 0;
  for (size_t i = 0; i < count; i++) {
    int32_t p = items[i];
    // The bounding sphere first: wholly beyond EPS on one side means every vertex is.
    const float *s = bound + (size_t)p * 4;
    float dc = px * s[0] + py * s[1] + pz * s[2] - pw, reach = s[3] + planeSlack;
    if (dc + reach < -CSG_EPS) {
      items[kept++] = p;
      continue;
    }
    if (dc - reach > CSG_EPS) {
      front->push_back(p);
      continue;
    }
    int32_t f = -1, b = -1;
    SplitKind kind = csplit(c, plane, p, &f, &b);
    bound = c.bound.data(); // the new pieces may have moved it
    switch (kind) {
    case SPLIT_COPLANAR_FRONT:
      if (own) own->push_back(p);
      else front->push_back(p);
      break;
    case SPLIT_COPLANAR_BACK:
      if (own) own->push_back(p);
      else items[kept++] = p;
      break;
    case SPLIT_FRONT: front->push_back(p); break;
    case SPLIT_BACK: items[kept++] = p; break;
    case SPLIT_SPANNING:
      if (f >= 0) front->push_back(f);
      if (b >= 0) items[kept++] = b;
      break;
    }
  }
  list.resize(kept);
}

// ---- Trees ----

int32_t cnode_new(Csg &c) {
  c.nodes.emplace_back();
  return (int32_t)c.nodes.size() - 1;
}

// Every node of the tree under root, each once (in no particular order).
std::vector<int32_t> cnode_each(const Csg &c, int32_t root) {
  std::vector<int32_t> out, stack{root};
  while (!stack.empty()) {
    int32_t n = stack.back();
    stack.pop_back();
    out.push_back(n);
    if (c.nodes[(size_t)n].back >= 0) stack.push_back(c.nodes[(size_t)n].back);
    if (c.nodes[(size_t)n].front >= 0) stack.push_back(c.nodes[(size_t)n].front);
  }
  return out;
}

// The child of node on one side, made when missing.
int32_t cnode_child(Csg &c, int32_t node, bool front) {
  int32_t have = front ? c.nodes[(size_t)node].front : c.nodes[(size_t)node].back;
  if (have >= 0) return have;
  int32_t child = cnode_new(c);
  (front ? c.nodes[(size_t)node].front : c.nodes[(size_t)node].back) = child;
  return child;
}

// The walks down a tree: step runs on the list at node, then on every task it pushes onto the
// work stack, the last pushed first, until the stack is back where it was. The stack lives on the
// heap, however deep the tree.
template <typename Step> void cnode_walk(Csg &c, int32_t node, CsgList list, Step step) {
  size_t base = c.stack.size();
  c.stack.push_back(CsgTask{node, std::move(list)});
  while (c.stack.size() > base) {
    CsgTask t = std::move(c.stack.back());
    c.stack.pop_back();
    step(t);
  }
}

// Builds the list into the tree under node: a node without a plane takes that of the list's first
// polygon; coplanar polygons stay in the node, the others go down to the front or back child.
// What goes behind follows the back children in place, so a chain costs no list per node.
void cnode_build(Csg &c, int32_t node, CsgList list) {
  cnode_walk(c, node, std::move(list), [&c](CsgTask &t) {
    while (!t.list.empty()) {
      if (!c.nodes[(size_t)t.node].hasPlane) {
        memcpy(c.nodes[(size_t)t.node].plane, c.polys[(size_t)t.list[0]].plane, sizeof(float) * 4);
        c.nodes[(size_t)t.node].hasPlane = true;
      }
      float plane[4];
      memcpy(plane, c.nodes[(size_t)t.node].plane, sizeof plane);
      CsgList own = std::move(c.nodes[(size_t)t.node].polys), front;
      csplit_list(c, plane, t.list, &front, &own);
      c.nodes[(size_t)t.node].polys = std::move(own);
      if (!front.empty()) {
        int32_t child = cnode_child(c, t.node, true);
        c.stack.push_back(CsgTask{child, std::move(front)});
      }
      if (t.list.empty()) break;
      t.node = cnode_child(c, t.node, false);
    }
  });
}

// A new tree built from fresh copies of the list's polygons.
int32_t cnode_from(Csg &c, const CsgList &list) {
  CsgList copies;
  copies.reserve(list.size());
  for (int32_t p : list) {
    CsgPolygon src = c.polys[(size_t)p];
    Vector3 v[CSG_MAX_VERTS];
    memcpy(v, &c.verts[(size_t)src.first], sizeof(Vector3) * (size_t)src.n);
    copies.push_back(cpoly_new(c, src.n, v, src.plane, src));
  }
  int32_t root = cnode_new(c);
  cnode_build(c, root, std::move(copies));
  return root;
}

// Turns the solid inside out: every polygon reversed with its plane, every plane negated, front
// and back swapped.
void cnode_invert(Csg &c, int32_t root) {
  for (int32_t n : cnode_each(c, root)) {
    CsgNode &node = c.nodes[(size_t)n];
    for (int32_t p : node.polys) {
      CsgPolygon &poly = c.polys[(size_t)p];
      std::reverse(c.verts.begin() + poly.first, c.verts.begin() + poly.first + poly.n);
      for (float &x : poly.plane) x = -x;
    }
    for (float &x : node.plane) x = -x;
    std::swap(node.front, node.back);
  }
}

// The parts of the list's polygons that lie outside the solid of the tree under node, in the order
// a front-first walk meets them: what reaches a missing back child is inside and dropped.
CsgList cnode_clip(Csg &c, int32_t node, CsgList list) {
  CsgList out;
  cnode_walk(c, node, std::move(list), [&c, &out](CsgTask &t) {
    while (!t.list.empty()) {
      const CsgNode &n = c.nodes[(size_t)t.node];
      if (!n.hasPlane) {
        out.insert(out.end(), t.list.begin(), t.list.end());
        break;
      }
      float plane[4];
      memcpy(plane, n.plane, sizeof plane);
      int32_t fc = n.front, bc = n.back;
      CsgList front;
      csplit_list(c, plane, t.list, &front, nullptr);
      if (bc < 0) t.list.clear(); // behind the last plane: inside, dropped
      if (fc >= 0 && !front.empty()) {
        // Everything under the front child is given out before the back pieces' share.
        if (!t.list.empty()) c.stack.push_back(CsgTask{bc, std::move(t.list)});
        c.stack.push_back(CsgTask{fc, std::move(front)});
        break;
      }
      out.insert(out.end(), front.begin(), front.end());
      t.node = bc;
    }
  });
  return out;
}

// Every node's polygons under root clipped by the tree under other. Each polygon's pieces depend on
// it alone, and a clip gives them out in the order of the walk, then of the list; so all the nodes'
// polygons go down the other tree as one list, and each node gets back its own in the order its
// list alone would have given. One walk instead of one per node: a chain's nodes hold a polygon
// or two each.
void cnode_clip_to(Csg &c, int32_t root, int32_t other) {
  CsgList all;
  for (int32_t n : cnode_each(c, root)) {
    for (int32_t p : c.nodes[(size_t)n].polys) {
      c.polys[(size_t)p].node = n;
      all.push_back(p);
    }
    c.nodes[(size_t)n].polys.clear();
  }
  for (int32_t p : cnode_clip(c, other, std::move(all))) c.nodes[(size_t)c.polys[(size_t)p].node].polys.push_back(p);
}

// The polygons of the tree: the node's own, then the front subtree's, then the back subtree's.
CsgList cnode_all(const Csg &c, int32_t root) {
  CsgList out;
  std::vector<int32_t> stack{root};
  while (!stack.empty()) {
    int32_t n = stack.back();
    stack.pop_back();
    const CsgNode &node = c.nodes[(size_t)n];
    out.insert(out.end(), node.polys.begin(), node.polys.end());
    if (node.back >= 0) stack.push_back(node.back);
    if (node.front >= 0) stack.push_back(node.front);
  }
  return out;
}

// The union (subtract 0) of two solids' polygons, or a minus b (subtract 1).
CsgList csg_op(Csg &c, const CsgList &a, const CsgList &b, int subtract) {
  int32_t A = cnode_from(c, a), B = cnode_from(c, b);
  if (subtract) cnode_invert(c, A);
  cnode_clip_to(c, A, B);
  cnode_clip_to(c, B, A);
  cnode_invert(c, B);
  cnode_clip_to(c, B, A);
  cnode_invert(c, B);
  cnode_build(c, A, cnode_all(c, B));
  if (subtract) cnode_invert(c, A);
  return cnode_all(c, A);
}

// ---- From faces and back ----

Vector3 vsub(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float vdot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 vcross(Vector3 a, Vector3 b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Adds one polygon over the given corners with the face's colour and flag, unless it has no area.
void csg_add_face_poly(Csg &c, const Vector3 *v, int32_t n, const ModelFace &face, CsgList *out) {
  float plane[4];
  cplane_of(v, n, plane);
  if (plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2] <= 0.25f) return;
  CsgPolygon attrs{};
  attrs.r = face.r, attrs.g = face.g, attrs.b = face.b, attrs.smooth = face.smooth;
  out->push_back(cpoly_new(c, n, v, plane, attrs));
}

// The polygons of every face (hidden ones too) whose object's list is given in byObj: a convex
// planar face whole, any other as the fan of triangles from its first corner.
void csg_faces_of(Csg &c, std::vector<CsgList *> &byObj) {
  const ModelState &m = g_model;
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.n < 3) continue;
    CsgList *out = byObj[(size_t)face_object(f)];
    if (!out) continue;
    Vector3 p[MAX_FACE_CORNERS];
    for (int32_t i = 0; i < face.n; i++) p[i] = Vector3{m.V[face.v[i]].x, m.V[face.v[i]].y, m.V[face.v[i]].z};
    Vector3 N = face_normal(f);
    bool whole = true;
    for (int32_t k = 0; k < face.n && whole; k++) {
      Vector3 prev = p[(k + face.n - 1) % face.n], next = p[(k + 1) % face.n];
      whole = vdot(vcross(vsub(p[k], prev), vsub(next, p[k])), N) >= -0.000001f &&
              fabsf(vdot(vsub(p[k], p[0]), N)) <= 0.0001f;
    }
    if (whole) {
      csg_add_face_poly(c, p, face.n, face, out);
    } else {
      for (int32_t k = 1; k + 1 < face.n; k++) {
        Vector3 tri[3] = {p[0], p[k], p[k + 1]};
        csg_add_face_poly(c, tri, 3, face, out);
      }
    }
  }
}

// Welding: positions rounded to 1/2000 unit (halves away from zero) on all three axes map to one
// vertex. The key is the whole rounded triple, so no two positions that round differently share
// a vertex, however far from the origin they lie.
struct WeldMap {
  std::vector<double> keys; // three per slot
  std::vector<int32_t> vals; // -1 = empty slot
  uint32_t cap = 0;
  int32_t n = 0;
};

uint64_t weld_bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

uint32_t weld_slot(const double k[3], uint32_t cap) {
  uint64_t h = weld_bits(k[0]) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ weld_bits(k[1])) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ (h >> 32) ^ weld_bits(k[2])) * 0x165667B19E3779F9ull;
  return (uint32_t)(h >> 32) & (cap - 1);
}

void weld_alloc(WeldMap *w, uint32_t cap) {
  w->cap = cap;
  w->n = 0;
  w->keys.assign((size_t)cap * 3, 0.0);
  w->vals.assign(cap, -1);
}

// The slot holding the key, or the empty slot where it would go.
uint32_t weld_find(const WeldMap *w, const double k[3]) {
  uint32_t s = weld_slot(k, w->cap);
  while (w->vals[s] >= 0) {
    const double *q = &w->keys[(size_t)s * 3];
    if (weld_bits(q[0]) == weld_bits(k[0]) && weld_bits(q[1]) == weld_bits(k[1]) &&
        weld_bits(q[2]) == weld_bits(k[2]))
      return s;
    s = (s + 1) & (w->cap - 1);
  }
  return s;
}

// x in units of 1/2000, rounded half away from zero; + 0.0 makes -0 and 0 one key.
double weld_round(double x) { return std::round(x * 2000.0) + 0.0; }

// The vertex at p, made (in object obj, unselected) when its rounded position has none yet.
//
// The same seam point, cut from two polygons, can come out a rounding error apart; where that
// error straddles a half of 1/2000 the two round apart and the seam would open. So a position
// that lies that close to a rounding boundary also takes the vertex of its other rounding.
int32_t weld_vertex(WeldMap *w, Vector3 p, int32_t obj) {
  double pos[3] = {(double)p.x, (double)p.y, (double)p.z};
  double k[3], alt[3][3];
  int32_t alts[3];
  for (int a = 0; a < 3; a++) {
    k[a] = weld_round(pos[a]);
    double slack = 1e-5 + fabs(pos[a]) * 1e-6; // well above float rounding, far below 1/2000
    alt[a][0] = k[a];
    alts[a] = 1;
    for (double q : {weld_round(pos[a] - slack), weld_round(pos[a] + slack)})
      if (q != k[a]) alt[a][alts[a]++] = q;
  }
  for (int32_t i = 0; i < alts[0]; i++)
    for (int32_t j = 0; j < alts[1]; j++)
      for (int32_t l = 0; l < alts[2]; l++) {
        double q[3] = {alt[0][i], alt[1][j], alt[2][l]};
        uint32_t t = weld_find(w, q);
        if (w->vals[t] >= 0) return w->vals[t];
      }
  uint32_t s = weld_find(w, k);
  if ((uint64_t)w->cap < 2 * (uint64_t)w->n + 2) {
    WeldMap bigger;
    weld_alloc(&bigger, w->cap * 2);
    for (uint32_t i = 0; i < w->cap; i++)
      if (w->vals[i] >= 0) {
        uint32_t t = weld_find(&bigger, &w->keys[(size_t)i * 3]);
        memcpy(&bigger.keys[(size_t)t * 3], &w->keys[(size_t)i * 3], sizeof(double) * 3);
        bigger.vals[t] = w->vals[i];
        bigger.n++;
      }
    *w = std::move(bigger);
    s = weld_find(w, k);
  }
  int32_t v = add_v(p.x, p.y, p.z, obj);
  memcpy(&w->keys[(size_t)s * 3], k, sizeof k);
  w->vals[s] = v;
  w->n++;
  return v;
}

// Whether the welded corners span no width: twice the area over the longest edge (the height on it)
// below 1e-5, far under the welding's 1/2000. The trees leave such slivers along seams, and
// welding can fold one flat; as a face it would run its edges both ways along one line. Without
// it the edges beside it meet its corners as T-junctions, which are closed below.
bool weld_sliver(const int32_t *idx, int32_t n) {
  const ModelVertex *V = g_model.V;
  double nx = 0, ny = 0, nz = 0, longest = 0;
  for (int32_t i = 0; i < n; i++) {
    const ModelVertex &a = V[idx[i]], &b = V[idx[(i + 1) % n]];
    nx += ((double)a.y - b.y) * ((double)a.z + b.z);
    ny += ((double)a.z - b.z) * ((double)a.x + b.x);
    nz += ((double)a.x - b.x) * ((double)a.y + b.y);
    double dx = (double)b.x - a.x, dy = (double)b.y - a.y, dz = (double)b.z - a.z;
    longest = std::max(longest, dx * dx + dy * dy + dz * dz);
  }
  return sqrt(nx * nx + ny * ny + nz * nz) < 1e-5 * sqrt(longest);
}

// Writes the polygons as faces of object obj over welded vertices; returns the faces made.
int32_t csg_to_faces(const Csg &c, const CsgList &result, int32_t obj) {
  WeldMap w;
  uint64_t cap = 64;
  while (cap < 8 * (uint64_t)result.size()) cap *= 2;
  weld_alloc(&w, (uint32_t)cap);
  int32_t made = 0;
  for (int32_t pi : result) {
    const CsgPolygon &poly = c.polys[(size_t)pi];
    int32_t idx[CSG_MAX_VERTS];
    int32_t n = 0;
    for (int32_t i = 0; i < poly.n; i++) {
      int32_t v = weld_vertex(&w, c.verts[(size_t)poly.first + (size_t)i], obj);
      if (n > 0 && idx[n - 1] == v) continue;
      idx[n++] = v;
    }
    if (n > 1 && idx[n - 1] == idx[0]) n--;
    if (n < 3 || weld_sliver(idx, n)) continue;
    if (n <= MAX_FACE_CORNERS) {
      made += add_f(n, idx, poly.r, poly.g, poly.b, poly.smooth) >= 0;
    } else {
      for (int32_t k = 1; k + 1 < n; k++) {
        int32_t tri[3] = {idx[0], idx[k], idx[k + 1]};
        made += add_f(3, tri, poly.r, poly.g, poly.b, poly.smooth) >= 0;
      }
    }
  }
  return made;
}

// A uniform grid over the vertices lo..hi, for finding the ones near an edge.
struct PointGrid {
  Vector3 origin{};
  float cell = 1;
  int32_t dim[3] = {1, 1, 1};
  std::vector<int32_t> start, items;
};

int32_t grid_coord(const PointGrid &g, float x, float o, int axis) {
  float c = floorf((x - o) / g.cell);
  if (!(c >= 0)) return 0;
  if (c >= (float)g.dim[axis]) return g.dim[axis] - 1;
  return (int32_t)c;
}

// Cells about as wide as the new faces' average edge, but never more cells than a few per vertex.
void grid_build(PointGrid *g, int32_t lo, int32_t hi, int32_t firstF) {
  const ModelState &m = g_model;
  Vector3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
  for (int32_t v = lo; v <= hi; v++) {
    const ModelVertex &p = m.V[v];
    mn.x = fminf(mn.x, p.x), mn.y = fminf(mn.y, p.y), mn.z = fminf(mn.z, p.z);
    mx.x = fmaxf(mx.x, p.x), mx.y = fmaxf(mx.y, p.y), mx.z = fmaxf(mx.z, p.z);
  }
  double sum = 0;
  int64_t edges = 0;
  for (int32_t f = firstF; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) {
      const ModelVertex &a = m.V[m.F[f].v[i]], &b = m.V[m.F[f].v[(i + 1) % m.F[f].n]];
      sum += sqrt((double)((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)));
      edges++;
    }
  float extent = fmaxf(mx.x - mn.x, fmaxf(mx.y - mn.y, mx.z - mn.z));
  float cell = edges ? (float)(sum / (double)edges) : extent;
  if (!(cell > extent / 1024)) cell = extent / 1024;
  if (!(cell > 1e-6f)) cell = 1e-6f;
  int64_t limit = 4 * (int64_t)(hi - lo + 1) + 64;
  for (;;) {
    int64_t total = 1;
    for (int a = 0; a < 3; a++) {
      float span = a == 0 ? mx.x - mn.x : a == 1 ? mx.y - mn.y : mx.z - mn.z;
      if (!std::isfinite(span)) span = 0; // an infinite coordinate: one cell across that axis
      g->dim[a] = (int32_t)fminf(span / cell, 4096.0f) + 1;
      total *= g->dim[a];
    }
    if (total <= limit) break;
    cell *= 1.5f;
  }
  g->origin = mn;
  g->cell = cell;
  size_t cells = (size_t)g->dim[0] * (size_t)g->dim[1] * (size_t)g->dim[2];
  g->start.assign(cells + 1, 0);
  g->items.assign((size_t)(hi - lo + 1), 0);
  std::vector<int32_t> cellOf((size_t)(hi - lo + 1));
  for (int32_t v = lo; v <= hi; v++) {
    const ModelVertex &p = m.V[v];
    size_t c = ((size_t)grid_coord(*g, p.z, mn.z, 2) * (size_t)g->dim[1] + (size_t)grid_coord(*g, p.y, mn.y, 1)) *
                   (size_t)g->dim[0] +
               (size_t)grid_coord(*g, p.x, mn.x, 0);
    cellOf[(size_t)(v - lo)] = (int32_t)c;
    g->start[c + 1]++;
  }
  for (size_t c = 0; c < cells; c++) g->start[c + 1] += g->start[c];
  std::vector<int32_t> fill(g->start.begin(), g->start.end() - 1);
  for (int32_t v = lo; v <= hi; v++) g->items[(size_t)fill[(size_t)cellOf[(size_t)(v - lo)]]++] = v;
}

// One pass over the faces from firstF on: each edge without a twin gets the vertices lo..hi that
// lie on it (strictly inside, within 1e-4 of it), at most 32 of them, in order along it. Returns
// whether anything was inserted.
bool close_t_junctions(int32_t firstF, int32_t lo, int32_t hi, const PointGrid &g) {
  ModelState &m = g_model;
  EdgeMap twins;
  half_edges(&twins);
  struct Hit {
    int32_t v;
    float t;
  };
  std::vector<Hit> hits;
  bool inserted = false;
  for (int32_t f = firstF; f < m.nf; f++) {
    ModelFace face = m.F[f];
    int32_t out[MAX_FACE_CORNERS];
    int32_t n = 0;
    bool grew = false;
    for (int32_t i = 0; i < face.n; i++) {
      int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
      if (n < MAX_FACE_CORNERS) out[n++] = a;
      if (em_get(&twins, em_key(b, a), -1) >= 0) continue;
      Vector3 pa{m.V[a].x, m.V[a].y, m.V[a].z}, pb{m.V[b].x, m.V[b].y, m.V[b].z};
      Vector3 d = vsub(pb, pa);
      float len2 = vdot(d, d);
      if (len2 < 1e-12f) continue;
      hits.clear();
      constexpr float R = 1e-4f; // sqrt of the 1e-8 squared distance allowed
      int32_t c0[3] = {grid_coord(g, fminf(pa.x, pb.x) - R, g.origin.x, 0),
                       grid_coord(g, fminf(pa.y, pb.y) - R, g.origin.y, 1),
                       grid_coord(g, fminf(pa.z, pb.z) - R, g.origin.z, 2)};
      int32_t c1[3] = {grid_coord(g, fmaxf(pa.x, pb.x) + R, g.origin.x, 0),
                       grid_coord(g, fmaxf(pa.y, pb.y) + R, g.origin.y, 1),
                       grid_coord(g, fmaxf(pa.z, pb.z) + R, g.origin.z, 2)};
      for (int32_t z = c0[2]; z <= c1[2]; z++)
        for (int32_t y = c0[1]; y <= c1[1]; y++)
          for (int32_t x = c0[0]; x <= c1[0]; x++) {
            size_t c = ((size_t)z * (size_t)g.dim[1] + (size_t)y) * (size_t)g.dim[0] + (size_t)x;
            for (int32_t k = g.start[c]; k < g.start[c + 1]; k++) {
              int32_t v = g.items[(size_t)k];
              if (v == a || v == b) continue;
              Vector3 pm{m.V[v].x, m.V[v].y, m.V[v].z};
              Vector3 am = vsub(pm, pa);
              float t = vdot(am, d) / len2;
              if (!(t > 0.0001f && t < 0.9999f)) continue;
              Vector3 off{am.x - d.x * t, am.y - d.y * t, am.z - d.z * t};
              if (vdot(off, off) > 1e-8f) continue;
              hits.push_back(Hit{v, t});
            }
          }
      if (hits.empty()) continue;
      // The 32 lowest-numbered, as a walk through the vertices in order would find them.
      if (hits.size() > 32) {
        std::sort(hits.begin(), hits.end(), [](const Hit &p, const Hit &q) { return p.v < q.v; });
        hits.resize(32);
      }
      std::sort(hits.begin(), hits.end(), [](const Hit &p, const Hit &q) { return p.t < q.t; });
      for (const Hit &h : hits)
        if (n < MAX_FACE_CORNERS) out[n++] = h.v;
      grew = true;
    }
    if (!grew) continue;
    m.F[f].n = n;
    memcpy(m.F[f].v, out, sizeof(int32_t) * (size_t)n);
    inserted = true;
  }
  return inserted;
}

// Takes the folds out of face f's corner list: a corner whose neighbours on both sides are one
// vertex (x, y, x: out to y and straight back) goes with one of the two x, and a corner equal to
// the one before it goes, until none is left. Slivers along a seam come out of the trees and the
// T-junction pass as such folds; each fold's two edges run both ways along one line and, left in,
// would pair with the faces on either side of that line twice. Returns the corners left.
int32_t unfold_face(int32_t f) {
  ModelFace &face = g_model.F[f];
  int32_t *v = face.v;
  int32_t n = face.n;
  bool changed = true;
  while (changed && n >= 3) {
    changed = false;
    for (int32_t i = 0; i < n && n >= 3; i++) {
      int32_t prev = v[(i + n - 1) % n], next = v[(i + 1) % n];
      int32_t drop = -1, drop2 = -1;
      if (v[i] == prev) {
        drop = i;
      } else if (prev == next) {
        drop = i;
        drop2 = (i + 1) % n;
      }
      if (drop < 0) continue;
      // Remove the higher position first so that the lower one stays where it is.
      int32_t hi = std::max(drop, drop2), lo = std::min(drop, drop2);
      for (int32_t k : {hi, lo}) {
        if (k < 0) continue;
        memmove(v + k, v + k + 1, sizeof(int32_t) * (size_t)(n - k - 1));
        n--;
      }
      changed = true;
      break;
    }
  }
  face.n = n < 0 ? 0 : n;
  return face.n;
}

} // namespace

void op_negate() {
  ModelState &m = g_model;
  if (m.mode != MODE_OBJECT) m.mode = MODE_OBJECT;
  bool any = false, allCutters = true;
  for (int32_t o = 0; o < MODEL_OBJECTS; o++) {
    if (!m.objs[o]) continue;
    any = true;
    allCutters = allCutters && m.objNeg[o];
  }
  if (!any) {
    model_msg("Negate: pick the object that should cut a hole, then Negate it.");
    return;
  }
  push_undo();
  for (int32_t o = 0; o < MODEL_OBJECTS; o++)
    if (m.objs[o]) m.objNeg[o] = allCutters ? 0 : 1;
  model_msg(allCutters ? "Not a cutter anymore." : "It's a cutter now: select it with the solid and press Union.");
}

void op_union() {
  ModelState &m = g_model;
  if (m.mode != MODE_OBJECT) {
    model_msg("Union works on objects (Object mode, 1): select two or more.");
    return;
  }
  // The selected objects that own a face, as solids and cutters; the lowest solid is the result.
  std::vector<uint8_t> hasFace(MODEL_OBJECTS, 0);
  for (int32_t f = 0; f < m.nf; f++) hasFace[(size_t)face_object(f)] = 1;
  int32_t solids = 0, cutters = 0, result = -1;
  for (int32_t o = 0; o < MODEL_OBJECTS; o++) {
    if (!m.objs[o] || !hasFace[(size_t)o]) continue;
    if (m.objNeg[o]) {
      cutters++;
    } else {
      solids++;
      if (result < 0) result = o;
    }
  }
  if (solids == 0 || solids + cutters < 2) {
    model_msg("Union: select two or more objects (Shift+click). Negate ones cut holes.");
    return;
  }
  push_undo();

  Csg c;
  c.verts.reserve(4096);
  c.polys.reserve(1024);
  c.bound.reserve(4096);
  c.nodes.reserve(256);
  std::vector<CsgList> lists(MODEL_OBJECTS);
  std::vector<CsgList *> byObj(MODEL_OBJECTS, nullptr);
  for (int32_t o = 0; o < MODEL_OBJECTS; o++)
    if (m.objs[o] && hasFace[(size_t)o]) byObj[(size_t)o] = &lists[(size_t)o];
  csg_faces_of(c, byObj);
  CsgList acc = lists[(size_t)result];
  for (int32_t o = result + 1; o < MODEL_OBJECTS; o++)
    if (byObj[(size_t)o] && !m.objNeg[o] && !lists[(size_t)o].empty()) acc = csg_op(c, acc, lists[(size_t)o], 0);
  // Once a cutter has taken everything, nothing is left to cut: a tree without a plane keeps all it
  // clips, so carving a further cutter out of nothing would give that cutter back inside out.
  for (int32_t o = 0; o < MODEL_OBJECTS && !acc.empty(); o++)
    if (byObj[(size_t)o] && m.objNeg[o] && !lists[(size_t)o].empty()) acc = csg_op(c, acc, lists[(size_t)o], 1);

  // Every face of the selected objects goes, cutters included.
  std::vector<uint8_t> del((size_t)m.nf + 1, 0);
  for (int32_t f = 0; f < m.nf; f++) del[(size_t)f] = m.objs[face_object(f)];
  remove_faces(del.data());

  int32_t firstF = m.nf;
  int32_t made = csg_to_faces(c, acc, result);

  // T-junctions: the seams the trees cut leave long edges beside chains of shorter ones.
  if (made > 0) {
    int32_t lo = m.nv, hi = -1;
    for (int32_t f = firstF; f < m.nf; f++)
      for (int32_t i = 0; i < m.F[f].n; i++) lo = std::min(lo, m.F[f].v[i]), hi = std::max(hi, m.F[f].v[i]);
    PointGrid grid;
    grid_build(&grid, lo, hi, firstF);
    for (int pass = 0; pass < 3 && close_t_junctions(firstF, lo, hi, grid); pass++) {
    }
    std::vector<uint8_t> gone((size_t)m.nf + 1, 0);
    bool anyGone = false;
    for (int32_t f = firstF; f < m.nf; f++)
      if (unfold_face(f) < 3) gone[(size_t)f] = 1, anyGone = true;
    if (anyGone) remove_faces(gone.data());
  }

  clear_sel();
  m.objNeg[result] = 0;
  m.objs[result] = 1;
  compact();
  model_msg(made > 0 ? "Union done: it's one object now."
                     : "Union left nothing (the cutter covered all of it). Undo to get it back.");
}
