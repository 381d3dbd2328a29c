// subdivide.cpp - The modeler's Subdivide: every selected face split into four-sided faces around
// its centre, and with smoothing rounded by the Catmull-Clark rules wherever the selection closes
// around a vertex; and Add detail, which subdivides and smooths every visible face at once so the
// sculpt brushes have points to move.
#include "model.h"

#include <cstring>
#include <vector>

namespace {

// Subdivide refuses when the model would pass this many faces (8 per selected face is the bound
// it checks against).
constexpr int64_t SUBDIVIDE_FACE_LIMIT = 200000;
// Add detail refuses a model that already has more faces than this.
constexpr int32_t ADD_DETAIL_FACE_LIMIT = 30000;

// One undirected edge: how many faces use it (1 per selected face, 100 per other face, so 2 means
// exactly two selected faces) and its edge point (-1 until a selected face makes it).
struct SubEdge {
  int32_t count, point;
};

struct Sum {
  float x = 0, y = 0, z = 0;
  int32_t n = 0;
  void add(const ModelVertex &p) { x += p.x, y += p.y, z += p.z, n++; }
};

} // namespace

void op_subdivide(int smooth) {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1, 0);
  int32_t count = sel_faces(sel.data(), 0);
  if (count == 0) {
    model_msg("Subdivide: pick an object or faces first.");
    return;
  }
  if ((int64_t)m.nf + 8 * (int64_t)count > SUBDIVIDE_FACE_LIMIT) {
    model_msg("That would be too many faces.");
    return;
  }
  push_undo();
  const int32_t nf0 = m.nf, nv0 = m.nv;

  // Every face corner's edge (to the next corner) as an index into edges.
  std::vector<int32_t> start((size_t)nf0 + 1, 0);
  for (int32_t f = 0; f < nf0; f++) start[(size_t)f + 1] = start[(size_t)f] + m.F[f].n;
  std::vector<int32_t> edgeOf((size_t)start[(size_t)nf0]);
  std::vector<SubEdge> edges;
  edges.reserve((size_t)start[(size_t)nf0] / 2 + 1);
  EdgeMap em;
  em_init(&em, nf0);
  for (int32_t f = 0; f < nf0; f++) {
    const ModelFace &face = m.F[f];
    const int32_t weight = sel[(size_t)f] ? 1 : 100;
    for (int32_t i = 0; i < face.n; i++) {
      uint64_t key = em_edge_key(face.v[i], face.v[(i + 1) % face.n]);
      int32_t e = em_get(&em, key, -1);
      if (e < 0) {
        e = (int32_t)edges.size();
        em_put(&em, key, e);
        edges.push_back(SubEdge{0, -1});
      }
      edges[(size_t)e].count += weight;
      edgeOf[(size_t)(start[(size_t)f] + i)] = e;
    }
  }

  // Points: a face point at each selected face's centre, and an edge point at the middle of each
  // of its edges, made once and shared.
  grow_v(nv0 + count + (int32_t)edges.size());
  std::vector<int32_t> facePt((size_t)nf0, -1);
  for (int32_t f = 0; f < nf0; f++) {
    if (!sel[(size_t)f]) continue;
    Vector3 c = face_center(f);
    facePt[(size_t)f] = add_v(c.x, c.y, c.z, m.V[m.F[f].v[0]].object);
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      SubEdge &e = edges[(size_t)edgeOf[(size_t)(start[(size_t)f] + i)]];
      if (e.point >= 0) continue;
      const ModelVertex &p = m.V[face.v[i]], &q = m.V[face.v[(i + 1) % face.n]];
      e.point = add_v((p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2, p.object);
    }
  }

  // Smoothing works on a copy of the positions, so every rule reads the points as step 3 left
  // them. A vertex on the selection's border, or used by a face outside it, stays where it is.
  std::vector<ModelVertex> moved;
  if (smooth) {
    moved.assign(m.V, m.V + m.nv);
    std::vector<uint8_t> frozen((size_t)nv0, 0);
    std::vector<Sum> faceSum((size_t)nv0), edgeSum((size_t)nv0);
    EdgeMap dir;
    em_init(&dir, count);
    for (int32_t f = 0; f < nf0; f++) {
      const ModelFace &face = m.F[f];
      if (!sel[(size_t)f]) {
        for (int32_t i = 0; i < face.n; i++) frozen[(size_t)face.v[i]] = 1;
        continue;
      }
      const ModelVertex &fp = m.V[facePt[(size_t)f]];
      for (int32_t i = 0; i < face.n; i++) {
        faceSum[(size_t)face.v[i]].add(fp);
        em_put(&dir, em_key(face.v[i], face.v[(i + 1) % face.n]), f);
      }
    }
    for (int32_t f = 0; f < nf0; f++) {
      if (!sel[(size_t)f]) continue;
      const ModelFace &face = m.F[f];
      for (int32_t i = 0; i < face.n; i++) {
        int32_t P = face.v[i], Q = face.v[(i + 1) % face.n];
        const SubEdge &e = edges[(size_t)edgeOf[(size_t)(start[(size_t)f] + i)]];
        const ModelVertex &middle = m.V[e.point];
        if (e.count == 2) {
          if (P > Q) continue; // an inner edge is handled once, from the face where P < Q
          int32_t other = em_get(&dir, em_key(Q, P), -1);
          if (other >= 0 && other != f) {
            const ModelVertex &p = m.V[P], &q = m.V[Q], &f1 = m.V[facePt[(size_t)f]], &f2 = m.V[facePt[(size_t)other]];
            ModelVertex &ep = moved[(size_t)e.point];
            ep.x = (p.x + q.x + f1.x + f2.x) / 4;
            ep.y = (p.y + q.y + f1.y + f2.y) / 4;
            ep.z = (p.z + q.z + f1.z + f2.z) / 4;
          }
        } else {
          frozen[(size_t)P] = frozen[(size_t)Q] = 1;
        }
        edgeSum[(size_t)P].add(middle);
        edgeSum[(size_t)Q].add(middle);
      }
    }
    for (int32_t v = 0; v < nv0; v++) {
      const Sum &fs = faceSum[(size_t)v], &es = edgeSum[(size_t)v];
      if (frozen[(size_t)v] || fs.n < 3 || es.n < 3) continue;
      // (average face point + 2 x average edge middle + (valence - 3) x the point) / valence
      const float n = (float)fs.n, k = (float)es.n;
      ModelVertex &p = moved[(size_t)v];
      const ModelVertex &old = m.V[v];
      p.x = (fs.x / n + 2 * es.x / k + (k - 3) * old.x) / k;
      p.y = (fs.y / n + 2 * es.y / k + (k - 3) * old.y) / k;
      p.z = (fs.z / n + 2 * es.z / k + (k - 3) * old.z) / k;
    }
  }

  // Faces: corner i of a selected face becomes the quad (corner, edge point after it, face point,
  // edge point before it); the first quad takes the face's place.
  int32_t quads = 0;
  for (int32_t f = 0; f < nf0; f++)
    if (sel[(size_t)f]) quads += m.F[f].n - 1;
  grow_f(nf0 + quads);
  for (int32_t f = 0; f < nf0; f++) {
    if (!sel[(size_t)f]) continue;
    const ModelFace face = m.F[f];
    const int32_t fp = facePt[(size_t)f], *eo = &edgeOf[(size_t)start[(size_t)f]];
    for (int32_t i = 0; i < face.n; i++) {
      int32_t before = edges[(size_t)eo[(i + face.n - 1) % face.n]].point, after = edges[(size_t)eo[i]].point;
      int32_t q[4] = {face.v[i], after, fp, before};
      int32_t at = f;
      if (i == 0) {
        m.F[f].n = 4;
        memcpy(m.F[f].v, q, sizeof q);
        m.F[f].hidden = 0;
        m.F[f].smooth = smooth ? 1 : face.smooth;
      } else {
        at = add_f(4, q, face.r, face.g, face.b, smooth ? 1 : face.smooth);
      }
      m.fs[at] = 1;
    }
  }
  // Every other face beside a split edge gains its edge point, while it stays within 32 corners.
  for (int32_t f = 0; f < nf0; f++) {
    if (sel[(size_t)f]) continue;
    ModelFace &face = m.F[f];
    int32_t out[MAX_FACE_CORNERS], k = 0;
    const int32_t *eo = &edgeOf[(size_t)start[(size_t)f]];
    for (int32_t i = 0; i < face.n; i++) {
      out[k++] = face.v[i];
      int32_t p = edges[(size_t)eo[i]].point;
      if (p >= 0 && k + (face.n - 1 - i) < MAX_FACE_CORNERS) out[k++] = p;
    }
    face.n = k;
    memcpy(face.v, out, sizeof(int32_t) * (size_t)k);
  }
  if (smooth) memcpy(m.V, moved.data(), sizeof(ModelVertex) * moved.size());
  model_msg(smooth ? "Subdivided and rounded. Mark it Flat to see the faces again." : "Subdivided: more faces to work with.");
}

void op_add_detail() {
  ModelState &m = g_model;
  if (m.nf > ADD_DETAIL_FACE_LIMIT) {
    model_msg("It has a lot of detail already (more would be slow).");
    return;
  }
  const int32_t mode = m.mode;
  m.mode = MODE_FACE;
  clear_sel();
  for (int32_t f = 0; f < m.nf; f++) m.fs[f] = m.F[f].hidden ? 0 : 1;
  op_subdivide(1);
  clear_sel();
  m.mode = mode;
}
