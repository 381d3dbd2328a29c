// cuts.cpp - The modeler's operations that split faces along a line: the loop cut halves a ring
// of four-sided faces across an edge, and the knife cuts faces along a line dragged across the
// view. Both keep a closed surface closed: every face beside a cut edge gains the new point as an
// extra corner.
#include "view.h"

#include "raymath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

// Rebuilds face f with, after each corner, the point of its edge to the next corner that cut
// gives (point(a, b) < 0 for none), as long as the face stays within 32 corners.
template <typename PointOf> void face_gain_points(int32_t f, PointOf point) {
  ModelFace &face = g_model.F[f];
  if (face.n >= MAX_FACE_CORNERS) return;
  int32_t out[MAX_FACE_CORNERS];
  int32_t k = 0;
  for (int32_t i = 0; i < face.n; i++) {
    int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
    out[k++] = a;
    // Room must stay for the corners still to come.
    int32_t p = point(a, b);
    if (p >= 0 && k + (face.n - 1 - i) < MAX_FACE_CORNERS) out[k++] = p;
  }
  face.n = k;
  std::copy(out, out + k, face.v);
}

// The faces beside each edge, in face order: every face edge as (edge key, face), sorted.
struct EdgeFaces {
  std::vector<std::pair<uint64_t, int32_t>> list;

  void build() {
    const ModelState &m = g_model;
    list.clear();
    for (int32_t f = 0; f < m.nf; f++)
      for (int32_t i = 0; i < m.F[f].n; i++) list.push_back({em_edge_key(m.F[f].v[i], m.F[f].v[(i + 1) % m.F[f].n]), f});
    std::sort(list.begin(), list.end());
  }
  // The first face in index order, holding {a, b} either way, that ok(face) accepts; -1 for none.
  template <typename Ok> int32_t first(int32_t a, int32_t b, Ok ok) const {
    uint64_t key = em_edge_key(a, b);
    auto it = std::lower_bound(list.begin(), list.end(), std::pair<uint64_t, int32_t>{key, INT32_MIN});
    for (; it != list.end() && it->first == key; ++it)
      if (ok(it->second)) return it->second;
    return -1;
  }
};

} // namespace

// ---- Loop cut ----

void op_loopcut() {
  ModelState &m = g_model;
  if (m.nes == 0) return;
  const int32_t a = m.es[0].a, b = m.es[0].b;
  EdgeFaces around;
  around.build();

  // The ring: each quad with the corner at which the edge it was entered by starts.
  struct RingQuad {
    int32_t f, k;
  };
  std::vector<RingQuad> ring;
  std::vector<uint8_t> inRing((size_t)m.nf + 1, 0);
  // Walks from {a, b} across quads; true when the walk came back to {a, b} (the ring closed).
  auto walk = [&](bool mayClose) {
    int32_t ea = a, eb = b;
    for (int32_t steps = 0;; steps++) {
      int32_t k = -1;
      int32_t f = around.first(ea, eb, [&](int32_t g) {
        const ModelFace &q = m.F[g];
        if (q.n != 4 || inRing[(size_t)g]) return false;
        for (int32_t i = 0; i < 4 && k < 0; i++)
          if ((q.v[i] == ea && q.v[(i + 1) % 4] == eb) || (q.v[i] == eb && q.v[(i + 1) % 4] == ea)) k = i;
        return k >= 0;
      });
      if (f < 0) return false;
      inRing[(size_t)f] = 1;
      ring.push_back(RingQuad{f, k});
      ea = m.F[f].v[(k + 2) % 4], eb = m.F[f].v[(k + 3) % 4];
      if (mayClose && steps >= 1 && em_edge_key(ea, eb) == em_edge_key(a, b)) return true;
    }
  };
  if (!walk(true)) walk(false);
  if (ring.empty()) {
    model_msg("Loop cut needs four-sided faces next to the edge.");
    return;
  }
  push_undo();

  // Each cut edge's midpoint, made once and shared by the quads on both sides.
  EdgeMap mids;
  em_init(&mids, (int32_t)ring.size());
  std::vector<int32_t> made;
  auto mid = [&](int32_t p, int32_t q) {
    uint64_t key = em_edge_key(p, q);
    int32_t v = em_get(&mids, key, -1);
    if (v < 0) {
      Vector3 pp = vpos(p), pq = vpos(q);
      v = add_v((pp.x + pq.x) / 2, (pp.y + pq.y) / 2, (pp.z + pq.z) / 2, m.V[p].object);
      em_put(&mids, key, v);
      made.push_back(v);
    }
    return v;
  };
  const int32_t nf0 = m.nf;
  for (const RingQuad &r : ring) {
    const ModelFace quad = m.F[r.f];
    int32_t q0 = quad.v[r.k], q1 = quad.v[(r.k + 1) % 4], q2 = quad.v[(r.k + 2) % 4], q3 = quad.v[(r.k + 3) % 4];
    int32_t g = mid(q0, q1), f = mid(q2, q3);
    ModelFace &kept = m.F[r.f];
    kept.v[0] = q0, kept.v[1] = g, kept.v[2] = f, kept.v[3] = q3;
    int32_t half[4] = {g, q1, q2, f};
    add_f(4, half, quad.r, quad.g, quad.b, quad.smooth); // visible, unselected
  }
  for (int32_t f = 0; f < nf0; f++)
    if (!inRing[(size_t)f]) face_gain_points(f, [&](int32_t p, int32_t q) { return em_get(&mids, em_edge_key(p, q), -1); });

  clear_sel();
  m.mode = MODE_VERTEX;
  for (int32_t v : made) m.vs[v] = 1;
  model_msg("Loop cut: the new edges' points are selected.");
}

// ---- Knife ----

namespace {

// Where the knife's plane crosses an edge: the point and the object of the edge's first end.
struct KnifePoint {
  Vector3 p;
  int32_t object;
};

// A face the knife splits: its outline (corners, and crossings as -1 - index) and the two cut
// points on it.
struct KnifeSplit {
  int32_t f;
  std::vector<int32_t> outline;
  int32_t c1, c2;
};

} // namespace

// The cut is planned before anything changes: a line that splits no face leaves the model, its
// undo history and its changed flag exactly as they were.
void knife_cut(Vector2 from, Vector2 to) {
  ModelState &m = g_model;
  const ViewState &view = g_view;
  Vector2 along = Vector2Subtract(to, from);
  float along2 = Vector2DotProduct(along, along);
  if (along2 < 16) return;
  Vector2 corner{view.view.x, view.view.y};
  Ray r1 = GetScreenToWorldRayEx(Vector2Subtract(from, corner), view.cam, view.rtW, view.rtH);
  Ray r2 = GetScreenToWorldRayEx(Vector2Subtract(to, corner), view.cam, view.rtW, view.rtH);
  Vector3 normal = Vector3CrossProduct(r1.direction, r2.direction);
  float len = Vector3Length(normal);
  if (len < 1e-7f) return;
  normal = Vector3Scale(normal, 1 / len);
  const Vector3 eye = view.cam.position;

  std::vector<uint8_t> take((size_t)m.nf + 1, 0);
  if (sel_faces(take.data(), 0) == 0) std::fill(take.begin(), take.end(), 1);

  // Each crossed edge is judged once, and the face on its other side takes the same answer, so a
  // closed surface stays closed: -2 not yet judged, -1 outside the dragged line, else the point.
  EdgeMap crossing;
  em_init(&crossing, m.nf);
  std::vector<KnifePoint> points;
  std::vector<KnifeSplit> splits;
  std::vector<float> d;
  std::vector<int32_t> outline, cuts;
  const int32_t nf0 = m.nf;
  for (int32_t f = 0; f < nf0; f++) {
    const ModelFace &face = m.F[f];
    if (!take[(size_t)f] || face.hidden) continue;
    d.resize((size_t)face.n);
    for (int32_t i = 0; i < face.n; i++) d[(size_t)i] = Vector3DotProduct(Vector3Subtract(vpos(face.v[i]), eye), normal);
    outline.clear();
    cuts.clear();
    for (int32_t i = 0; i < face.n; i++) {
      int32_t j = (i + 1) % face.n;
      float da = d[(size_t)i], db = d[(size_t)j];
      outline.push_back(face.v[i]);
      if (fabsf(da) < 1e-6f) cuts.push_back((int32_t)outline.size() - 1);
      if (!((da > 1e-6f && db < -1e-6f) || (da < -1e-6f && db > 1e-6f))) continue;
      uint64_t key = em_edge_key(face.v[i], face.v[j]);
      int32_t c = em_get(&crossing, key, -2);
      if (c == -2) {
        Vector3 pa = vpos(face.v[i]);
        Vector3 p = Vector3Add(pa, Vector3Scale(Vector3Subtract(vpos(face.v[j]), pa), da / (da - db)));
        float t = Vector2DotProduct(Vector2Subtract(to_screen(p), from), along) / along2;
        c = -1;
        if (t >= -0.01f && t <= 1.01f) {
          c = (int32_t)points.size();
          points.push_back(KnifePoint{p, m.V[face.v[i]].object});
        }
        em_put(&crossing, key, c);
      }
      if (c < 0) continue;
      outline.push_back(-1 - c);
      cuts.push_back((int32_t)outline.size() - 1);
    }
    if (outline.size() > (size_t)MAX_FACE_CORNERS || cuts.size() != 2) continue;
    int32_t c1 = cuts[0], c2 = cuts[1], last = (int32_t)outline.size() - 1;
    if (c2 - c1 == 1 || (c1 == 0 && c2 == last)) continue; // neighbours: no chord to cut along
    splits.push_back(KnifeSplit{f, outline, c1, c2});
  }

  if (splits.empty()) {
    clear_sel();
    model_msg("The line didn't cut across any face. Draw it all the way over the faces.");
    return;
  }
  push_undo();
  const int32_t base = m.nv;
  for (const KnifePoint &k : points) add_v(k.p.x, k.p.y, k.p.z, k.object);
  auto vertex = [&](int32_t entry) { return entry >= 0 ? entry : base + (-1 - entry); };

  std::vector<uint8_t> split((size_t)nf0, 0);
  std::vector<ModelEdge> chords;
  for (const KnifeSplit &s : splits) {
    split[(size_t)s.f] = 1;
    const int32_t count = (int32_t)s.outline.size();
    int32_t rest[MAX_FACE_CORNERS], k = 0;
    for (int32_t i = s.c2; i != s.c1; i = (i + 1) % count) rest[k++] = vertex(s.outline[(size_t)i]);
    rest[k++] = vertex(s.outline[(size_t)s.c1]);
    ModelFace &face = m.F[s.f];
    face.n = 0;
    for (int32_t i = s.c1; i <= s.c2; i++) face.v[face.n++] = vertex(s.outline[(size_t)i]);
    const ModelFace kept = face;
    add_f(k, rest, kept.r, kept.g, kept.b, kept.smooth);
    chords.push_back(ModelEdge{vertex(s.outline[(size_t)s.c1]), vertex(s.outline[(size_t)s.c2])});
  }
  for (int32_t f = 0; f < nf0; f++)
    if (!split[(size_t)f])
      face_gain_points(f, [&](int32_t a, int32_t b) {
        int32_t c = em_get(&crossing, em_edge_key(a, b), -1);
        return c >= 0 ? base + c : -1;
      });

  clear_sel();
  m.mode = MODE_EDGE;
  for (const ModelEdge &e : chords) edge_toggle(e.a, e.b, 1);
  compact();
  char line[MODEL_MSG];
  snprintf(line, sizeof line, "Cut %d faces. The new edges are selected.", (int)splits.size());
  model_msg(line);
}
