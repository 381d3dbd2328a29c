// extrude.cpp - The modeler's operations that grow geometry out of faces and edges: Extrude pulls a
// region of faces out along its normal and walls it in, Inset shrinks each selected face into its
// middle with a ring of faces around it, and Bevel cuts the chosen edges off into strips of faces
// with patches at the corners.
#include "view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

// Appends a copy of vertex i at p, with i's object, unselected.
int32_t add_v_at(Vector3 p, int32_t i) { return add_v(p.x, p.y, p.z, g_model.V[i].object); }

} // namespace

// ---- Extrude ----

void op_extrude() {
  ModelState &m = g_model;
  std::vector<uint8_t> region((size_t)m.nf + 1, 0);
  int32_t count = 0;
  // In Face and Object mode sel_faces gives exactly the region: the selected faces, or the faces
  // of the selected objects.
  if (m.mode == MODE_FACE || m.mode == MODE_OBJECT) count = sel_faces(region.data(), 0);
  if (count == 0) {
    model_msg("Extrude: pick faces first (Face mode, 4).");
    return;
  }
  push_undo();

  // Which directed edges the region holds: an edge whose reverse no other region face holds is on
  // the region's border (also where the other side is a face outside the region).
  EdgeMap held;
  em_init(&held, count);
  const int32_t nf0 = m.nf, nv0 = m.nv;
  for (int32_t f = 0; f < nf0; f++) {
    if (!region[(size_t)f]) continue;
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) em_put(&held, em_key(face.v[i], face.v[(i + 1) % face.n]), f);
  }
  std::vector<int32_t> copy((size_t)nv0, -1);
  auto dup = [&](int32_t v) {
    if (copy[(size_t)v] < 0) copy[(size_t)v] = add_v_at(vpos(v), v);
    return copy[(size_t)v];
  };

  Vector3 sum{0, 0, 0};
  for (int32_t f = 0; f < nf0; f++) {
    if (!region[(size_t)f]) continue;
    Vector3 n = face_normal(f);
    sum.x += n.x, sum.y += n.y, sum.z += n.z;
    const ModelFace face = m.F[f]; // add_f below may move F
    for (int32_t i = 0; i < face.n; i++) {
      int32_t t = face.v[i], nx = face.v[(i + 1) % face.n];
      int32_t other = em_get(&held, em_key(nx, t), -1);
      if (other >= 0 && other != f) continue;
      int32_t tc = dup(t), nc = dup(nx);
      int32_t wall[4] = {t, nx, nc, tc};
      add_f(4, wall, face.r, face.g, face.b, face.smooth);
    }
  }
  for (int32_t f = 0; f < nf0; f++) {
    if (!region[(size_t)f]) continue;
    ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) face.v[i] = dup(face.v[i]);
  }

  // Every copy moves; the normal sum of a closed object is zero, and then nothing moves.
  float len = sqrtf(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
  if (len != 0) sum.x /= len, sum.y /= len, sum.z /= len;
  for (int32_t i = nv0; i < m.nv; i++) {
    m.V[i].x += 0.5f * sum.x;
    m.V[i].y += 0.5f * sum.y;
    m.V[i].z += 0.5f * sum.z;
  }

  clear_sel();
  for (int32_t f = 0; f < nf0; f++) m.fs[f] = region[(size_t)f];
  m.mode = MODE_FACE;
  m.tool = TOOL_MOVE;
  compact();
  model_msg("Extruded: drag the arrows to pull it further.");
}

// ---- Inset ----

void op_inset() {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1, 0);
  if (m.mode != MODE_FACE || sel_faces(sel.data(), 0) == 0) {
    model_msg("Inset: pick faces first (Face mode, 4).");
    return;
  }
  push_undo();
  const int32_t nf0 = m.nf;
  for (int32_t f = 0; f < nf0; f++) {
    if (!sel[(size_t)f]) continue;
    const ModelFace face = m.F[f];
    Vector3 c = face_center(f);
    int32_t w[MAX_FACE_CORNERS];
    for (int32_t i = 0; i < face.n; i++) {
      Vector3 q = vpos(face.v[i]);
      w[i] = add_v_at({q.x + 0.3f * (c.x - q.x), q.y + 0.3f * (c.y - q.y), q.z + 0.3f * (c.z - q.z)}, face.v[i]);
    }
    for (int32_t i = 0; i < face.n; i++) {
      int32_t j = (i + 1) % face.n;
      int32_t ring[4] = {face.v[i], face.v[j], w[j], w[i]};
      add_f(4, ring, face.r, face.g, face.b, face.smooth);
    }
    memcpy(m.F[f].v, w, sizeof(int32_t) * (size_t)face.n);
  }
  model_msg("Inset: the new faces are selected (Extrude them, or move them).");
}

// ---- Bevel ----

namespace {

// One edge to cut off: a -> b in face f1 (a < b), b -> a in face f2; ia and ib are the corners of
// a in f1 and of b in f2.
struct BevelEdge {
  int32_t a, b, f1, ia, f2, ib;
};

// Appends a corner to a face being rebuilt; a face never passes 32 corners, later ones are dropped.
void face_push(ModelFace *face, int32_t v) {
  if (face->n < MAX_FACE_CORNERS) face->v[face->n++] = v;
}

// The bevel edges the mode's selection asks for, each once (from the face where it runs from the
// lower to the higher index), with a face on each side.
std::vector<BevelEdge> bevel_edges() {
  const ModelState &m = g_model;
  EdgeMap half;
  half_edges(&half);
  std::vector<uint8_t> pts, faces;
  EdgeMap picked;
  float limit = 0.866f;
  if (m.mode == MODE_EDGE) {
    sel_edge_map(&picked);
  } else if (m.mode == MODE_VERTEX) {
    pts.assign((size_t)m.nv + 1, 0);
    sel_points(pts.data());
    limit = 0.985f;
  } else {
    faces.assign((size_t)m.nf + 1, 0);
    sel_faces(faces.data(), 0);
  }
  std::vector<Vector3> normals;
  if (m.mode != MODE_EDGE) {
    normals.resize((size_t)m.nf);
    for (int32_t f = 0; f < m.nf; f++) normals[(size_t)f] = face_normal(f);
  }

  std::vector<BevelEdge> out;
  EdgeMap taken;
  em_init(&taken, m.nf / 4 + 1);
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
      if (a >= b) continue;
      int32_t other = em_get(&half, em_key(b, a), -1);
      if (other < 0 || other / 32 == f) continue;
      int32_t f2 = other / 32;
      uint64_t key = em_edge_key(a, b);
      if (em_get(&taken, key, -1) >= 0) continue;
      bool want;
      if (m.mode == MODE_EDGE) {
        want = em_get(&picked, key, -1) >= 0;
      } else {
        const Vector3 &n1 = normals[(size_t)f], &n2 = normals[(size_t)f2];
        bool sharp = n1.x * n2.x + n1.y * n2.y + n1.z * n2.z < limit;
        want = sharp && (m.mode == MODE_VERTEX ? pts[(size_t)a] && pts[(size_t)b] : faces[(size_t)f] && faces[(size_t)f2]);
      }
      if (!want) continue;
      em_put(&taken, key, (int32_t)out.size());
      out.push_back(BevelEdge{a, b, f, i, f2, other % 32});
    }
  }
  return out;
}

} // namespace

void op_bevel() {
  ModelState &m = g_model;
  const float W = g_view.bevelW;
  std::vector<BevelEdge> bev = bevel_edges();
  if (bev.empty()) {
    model_msg(m.mode == MODE_EDGE ? "Bevel: the selected edges need a face on each side."
                                  : "Bevel: pick edges (Edge mode), or an object with sharp corners.");
    return;
  }
  push_undo();
  const int32_t nf0 = m.nf, nv0 = m.nv;
  EdgeMap isBev;
  em_init(&isBev, (int32_t)bev.size() / 4 + 1);
  std::vector<uint8_t> isEnd((size_t)nv0, 0);
  for (size_t e = 0; e < bev.size(); e++) {
    em_put(&isBev, em_edge_key(bev[e].a, bev[e].b), (int32_t)e);
    isEnd[(size_t)bev[e].a] = isEnd[(size_t)bev[e].b] = 1;
  }
  auto bevelled = [&](int32_t a, int32_t b) { return em_get(&isBev, em_edge_key(a, b), -1) >= 0; };

  // Corners: the new vertex of each face's corner (-1 = keeps its vertex). A corner between two
  // bevel edges moves into its face alone; a corner beside one slides along its other edge, and
  // that slid vertex, keyed by (corner, far end), is shared with the face across that edge.
  std::vector<int32_t> start((size_t)nf0 + 1, 0);
  for (int32_t f = 0; f < nf0; f++) start[(size_t)f + 1] = start[(size_t)f] + m.F[f].n;
  std::vector<int32_t> newAt((size_t)start[(size_t)nf0], -1);
  EdgeMap slid;
  em_init(&slid, (int32_t)bev.size());
  for (int32_t f = 0; f < nf0; f++) {
    const int32_t n = m.F[f].n;
    for (int32_t i = 0; i < n; i++) {
      const ModelFace &face = m.F[f];
      int32_t M = face.v[i], N = face.v[(i + n - 1) % n], L = face.v[(i + 1) % n];
      if (!isEnd[(size_t)M]) continue;
      bool bN = bevelled(N, M), bL = bevelled(M, L);
      if (!bN && !bL) continue;
      Vector3 pm = vpos(M), pn = vpos(N), pl = vpos(L);
      Vector3 toN{pn.x - pm.x, pn.y - pm.y, pn.z - pm.z}, toL{pl.x - pm.x, pl.y - pm.y, pl.z - pm.z};
      float dN = sqrtf(toN.x * toN.x + toN.y * toN.y + toN.z * toN.z);
      float dL = sqrtf(toL.x * toL.x + toL.y * toL.y + toL.z * toL.z);
      // A short edge lets the corner move 45 % of it, so that the two ends never cross.
      float kN = std::min(0.45f * dN, W) / std::max(dN, 1e-6f);
      float kL = std::min(0.45f * dL, W) / std::max(dL, 1e-6f);
      int32_t made;
      if (bN && bL) {
        made = add_v_at({pm.x + toN.x * kN + toL.x * kL, pm.y + toN.y * kN + toL.y * kL, pm.z + toN.z * kN + toL.z * kL}, M);
      } else {
        int32_t X = bL ? N : L;
        Vector3 to = bL ? toN : toL;
        float k = bL ? kN : kL;
        uint64_t key = em_key(M, X);
        made = em_get(&slid, key, -1);
        if (made < 0) {
          made = add_v_at({pm.x + to.x * k, pm.y + to.y * k, pm.z + to.z * k}, M);
          em_put(&slid, key, made);
        }
      }
      newAt[(size_t)(start[(size_t)f] + i)] = made;
    }
  }

  // The faces rebuilt into a new array. A corner at the end of a bevel edge that its face does not
  // hold opens up into the vertices slid from it along the face's two edges.
  std::vector<ModelFace> out;
  out.reserve((size_t)nf0 + bev.size() + 64);
  for (int32_t f = 0; f < nf0; f++) {
    const ModelFace &face = m.F[f];
    ModelFace rebuilt = face;
    rebuilt.n = 0;
    for (int32_t i = 0; i < face.n; i++) {
      int32_t M = face.v[i], at = newAt[(size_t)(start[(size_t)f] + i)];
      if (at >= 0) {
        face_push(&rebuilt, at);
      } else if (!isEnd[(size_t)M]) {
        face_push(&rebuilt, M);
      } else {
        int32_t p = em_get(&slid, em_key(M, face.v[(i + face.n - 1) % face.n]), M);
        int32_t q = em_get(&slid, em_key(M, face.v[(i + 1) % face.n]), M);
        face_push(&rebuilt, p);
        if (q != p) face_push(&rebuilt, q);
      }
    }
    out.push_back(rebuilt);
  }

  // Strips: one quad along each bevel edge, between the new corners of its two faces.
  for (const BevelEdge &e : bev) {
    const int32_t n1 = m.F[e.f1].n, n2 = m.F[e.f2].n;
    int32_t f1a = newAt[(size_t)(start[(size_t)e.f1] + e.ia)];
    int32_t f1b = newAt[(size_t)(start[(size_t)e.f1] + (e.ia + 1) % n1)];
    int32_t f2b = newAt[(size_t)(start[(size_t)e.f2] + e.ib)];
    int32_t f2a = newAt[(size_t)(start[(size_t)e.f2] + (e.ib + 1) % n2)];
    if (f1a < 0 || f1b < 0 || f2a < 0 || f2b < 0) continue;
    ModelFace strip = m.F[e.f1];
    strip.n = 4;
    strip.v[0] = f1b, strip.v[1] = f1a, strip.v[2] = f2a, strip.v[3] = f2b;
    strip.hidden = 0;
    out.push_back(strip);
  }

  // Corner patches: the edges left without a reverse, between new vertices and bevel ends, are
  // the borders of holes; each hole that closes after 3..32 vertices gets a face.
  const int32_t nvAll = m.nv;
  auto edgeEnd = [&](int32_t v) { return v >= nv0 || isEnd[(size_t)v]; };
  EdgeMap dir;
  em_init(&dir, (int32_t)out.size());
  for (size_t f = 0; f < out.size(); f++)
    for (int32_t i = 0; i < out[f].n; i++) em_put(&dir, em_key(out[f].v[i], out[f].v[(i + 1) % out[f].n]), (int32_t)f);
  std::vector<int32_t> link((size_t)nvAll, -1);
  for (size_t f = 0; f < out.size(); f++)
    for (int32_t i = 0; i < out[f].n; i++) {
      int32_t x = out[f].v[i], y = out[f].v[(i + 1) % out[f].n];
      if (edgeEnd(x) && edgeEnd(y) && em_get(&dir, em_key(y, x), -1) < 0) link[(size_t)y] = x;
    }
  std::vector<uint8_t> used((size_t)nvAll, 0);
  for (int32_t s = 0; s < nvAll; s++) {
    if (link[(size_t)s] < 0 || used[(size_t)s]) continue;
    int32_t loop[MAX_FACE_CORNERS + 1];
    int32_t k = 0, cur = s;
    do {
      loop[k++] = cur;
      cur = link[(size_t)cur];
    } while (k <= MAX_FACE_CORNERS && cur >= 0 && cur != s && !used[(size_t)cur]);
    if (cur != s || k < 3 || k > MAX_FACE_CORNERS) continue;
    ModelFace patch = out[(size_t)em_get(&dir, em_key(loop[1], loop[0]), 0)];
    patch.n = k;
    memcpy(patch.v, loop, sizeof(int32_t) * (size_t)k);
    patch.hidden = 0;
    out.push_back(patch);
    for (int32_t j = 0; j < k; j++) used[(size_t)loop[j]] = 1;
  }

  grow_f((int32_t)out.size());
  memcpy(m.F, out.data(), sizeof(ModelFace) * out.size());
  m.nf = (int32_t)out.size();
  memset(m.fs, 0, (size_t)m.cf);
  compact();
  clear_sel();
  model_msg("Bevelled. Bevel again to round it more (the width is in Numbers).");
}
