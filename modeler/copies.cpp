// copies.cpp - The modeler's object-level copies: Duplicate, Mirror across the middle (x = 0), Copies
// (a row at a fixed offset), Spin (a lathe about the Y axis) and Separate (selected faces made their
// own object, or objects split into their loose pieces). The first three share copy_faces.
#include "model.h"
#include "view.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Copies and Spin refuse to grow the model past this many faces: the undo copies and the drawing
// of a model much larger than that make the modeler unusable.
constexpr int64_t MAX_FACES = 200000;

// New faces of a spun profile (not of a spun face) take the modeler's default grey.
constexpr uint8_t SPIN_R = 190, SPIN_G = 190, SPIN_B = 196;

// Takes a new object id: nextObj, which then grows by one; the id is its value modulo 1024.
int32_t new_object() {
  ModelState &m = g_model;
  int32_t id = m.nextObj % MODEL_OBJECTS;
  m.nextObj++;
  return id;
}

int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// p turned by angle (radians) about the Y axis through the origin, right-handed, through the unit
// quaternion of half the angle: x' = x cos + z sin, z' = z cos - x sin, y unchanged.
Vector3 turn_y(Vector3 p, float angle) {
  float s = sinf(angle * 0.5f), c = cosf(angle * 0.5f);
  // v' = v + 2w (q x v) + 2 q x (q x v) with q = (0, s, 0) and w = c.
  float tx = 2 * (s * p.z), tz = 2 * (-s * p.x);    // t = 2 (q x v)
  float x = p.x + c * tx + (s * tz), z = p.z + c * tz - (s * tx); // v + w t + q x t
  return Vector3{x, p.y, z};
}

} // namespace

void copy_faces(const uint8_t *faces, int mirror) {
  ModelState &m = g_model;
  clear_sel();
  int32_t nf0 = m.nf, nv0 = m.nv;
  std::vector<int32_t> copyOf((size_t)nv0, -1);
  int32_t objCopy[MODEL_OBJECTS];
  for (int32_t &o : objCopy) o = -1;
  for (int32_t f = 0; f < nf0; f++) {
    if (!faces[f]) continue;
    ModelFace src = m.F[f]; // by value: add_v and add_f may move the arrays
    int32_t idx[MAX_FACE_CORNERS];
    for (int32_t i = 0; i < src.n; i++) {
      int32_t v = src.v[i];
      if (copyOf[(size_t)v] < 0) {
        ModelVertex p = m.V[v];
        if (mirror) {
          // A vertex on the mirror plane is shared, so that the two halves join there.
          copyOf[(size_t)v] = fabsf(p.x) < 0.001f ? v : add_v(-p.x, p.y, p.z, p.object);
        } else {
          if (objCopy[p.object] < 0) objCopy[p.object] = new_object();
          copyOf[(size_t)v] = add_v(p.x, p.y, p.z, objCopy[p.object]);
        }
      }
      idx[i] = copyOf[(size_t)v];
    }
    int32_t nfIdx = add_f(src.n, idx, src.r, src.g, src.b, src.smooth);
    if (nfIdx < 0) continue;
    if (mirror) face_flip(nfIdx); // the mirror image winds the other way: turn it back out
    m.fs[nfIdx] = 1;
  }
  for (int32_t v = nv0; v < m.nv; v++) {
    m.vs[v] = 1;
    m.objs[m.V[v].object] = 1;
  }
}

void op_duplicate() {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1);
  if (sel_faces(sel.data(), 0) == 0) {
    model_msg("Duplicate: pick an object or faces first.");
    return;
  }
  push_undo();
  copy_faces(sel.data(), 0);
  model_msg("Duplicated: it's on top of the original. Drag it away.");
}

void op_mirror_middle() {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1);
  sel_faces(sel.data(), 1);
  push_undo();
  copy_faces(sel.data(), 1);
  model_msg("Mirrored across the middle (X = 0).");
}

void op_array() {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1);
  int32_t count = sel_faces(sel.data(), 0);
  if (count == 0) {
    model_msg("Copies: pick an object or faces first.");
    return;
  }
  int32_t c = clamp_i(g_view.arrCount, 2, 100);
  if ((int64_t)m.nf + (int64_t)c * count > MAX_FACES) {
    model_msg("That would be too many faces.");
    return;
  }
  push_undo();
  int32_t nv0 = m.nv, nf0 = m.nf;
  Vector3 off = g_view.arrOff;
  for (int32_t i = 1; i < c; i++) {
    int32_t firstV = m.nv;
    sel.resize((size_t)m.nf + 1, 0); // the copies made so far are not copied again
    copy_faces(sel.data(), 0);
    for (int32_t v = firstV; v < m.nv; v++) {
      m.V[v].x += (float)i * off.x;
      m.V[v].y += (float)i * off.y;
      m.V[v].z += (float)i * off.z;
    }
  }
  select_new(nv0, nf0);
  for (int32_t f = 0; f < nf0; f++) {
    if (!sel[(size_t)f]) continue;
    m.fs[f] = 1;
    for (int32_t k = 0; k < m.F[f].n; k++) {
      int32_t v = m.F[f].v[k];
      m.vs[v] = 1;
      m.objs[m.V[v].object] = 1;
    }
  }
  char line[MODEL_MSG];
  snprintf(line, sizeof line, "Made %d copies.", c - 1);
  model_msg(line);
}

void op_spin() {
  ModelState &m = g_model;
  // 1. The profile: each undirected edge once, in the direction of the first face that holds it.
  struct ProfileEdge {
    int32_t a, b;
  };
  std::vector<ProfileEdge> profile;
  std::vector<uint8_t> selF((size_t)m.nf + 1, 0);
  int32_t faceCount = 0;
  bool faceCase = m.mode != MODE_EDGE && m.mode != MODE_VERTEX;
  {
    EdgeMap taken, chosen, selected;
    em_init(&taken, m.nf);
    if (m.mode == MODE_EDGE) sel_edge_map(&chosen);
    if (faceCase) {
      faceCount = sel_faces(selF.data(), 0);
      // The directed edges of the selected faces: an edge whose reverse is among them is inside.
      em_init(&selected, faceCount);
      for (int32_t f = 0; f < m.nf; f++)
        if (selF[(size_t)f])
          for (int32_t i = 0; i < m.F[f].n; i++)
            em_put(&selected, em_key(m.F[f].v[i], m.F[f].v[(i + 1) % m.F[f].n]), 1);
    }
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      if (faceCase && !selF[(size_t)f]) continue;
      for (int32_t i = 0; i < face.n; i++) {
        int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
        bool in;
        if (m.mode == MODE_EDGE) in = em_get(&chosen, em_edge_key(a, b), -1) >= 0;
        else if (m.mode == MODE_VERTEX) in = m.vs[a] && m.vs[b];
        else in = em_get(&selected, em_key(b, a), 0) == 0;
        if (!in || em_get(&taken, em_edge_key(a, b), 0)) continue;
        em_put(&taken, em_edge_key(a, b), 1);
        profile.push_back(ProfileEdge{a, b});
      }
    }
  }
  if (profile.empty()) {
    model_msg("Spin: pick edges (Edge mode) or faces. They turn around the middle (Y axis).");
    return;
  }
  // 2. Steps and angle; refuse a surface that would pass the face limit, as Copies does.
  int32_t s = clamp_i(g_view.spinSteps, 2, 128);
  float angle = g_view.spinAngle * 3.14159265358979f / 180.0f;
  bool closed = fabsf(g_view.spinAngle) >= 359.9f;
  int64_t caps = faceCase && !closed ? faceCount : 0;
  if ((int64_t)m.nf + (int64_t)s * (int64_t)profile.size() + caps > MAX_FACES) {
    model_msg("That would be too many faces.");
    return;
  }
  push_undo();

  // 3. The turned copies of every marked vertex, step by step; at[k * nv0 + v] is vertex v at
  // step k (step 0 the vertex itself). Vertices on the axis stay themselves at every step.
  int32_t nv0 = m.nv, nf0 = m.nf;
  std::vector<uint8_t> marked((size_t)nv0, 0);
  for (const ProfileEdge &e : profile) marked[(size_t)e.a] = marked[(size_t)e.b] = 1;
  if (faceCase)
    for (int32_t f = 0; f < nf0; f++)
      if (selF[(size_t)f])
        for (int32_t i = 0; i < m.F[f].n; i++) marked[(size_t)m.F[f].v[i]] = 1;
  std::vector<uint8_t> onAxis((size_t)nv0, 0);
  std::vector<int32_t> at((size_t)(s + 1) * (size_t)nv0, -1);
  uint8_t objHit[MODEL_OBJECTS] = {};
  for (int32_t v = 0; v < nv0; v++) {
    if (!marked[(size_t)v]) continue;
    ModelVertex p = m.V[v];
    objHit[p.object] = 1;
    onAxis[(size_t)v] = p.x * p.x + p.z * p.z < 1e-8f;
    at[(size_t)v] = v;
    for (int32_t k = 1; k <= s; k++) {
      int32_t idx;
      if (onAxis[(size_t)v] || (closed && k == s)) {
        idx = v;
      } else {
        Vector3 q = turn_y(Vector3{p.x, p.y, p.z}, angle * (float)k / (float)s);
        idx = add_v(q.x, q.y, q.z, p.object);
      }
      at[(size_t)k * (size_t)nv0 + (size_t)v] = idx;
    }
  }

  // 4. The surface: a quad per profile edge and step, a triangle where one end is on the axis.
  uint8_t r = SPIN_R, g = SPIN_G, b = SPIN_B;
  if (faceCase)
    for (int32_t f = 0; f < nf0; f++)
      if (selF[(size_t)f]) {
        r = m.F[f].r, g = m.F[f].g, b = m.F[f].b;
        break;
      }
  for (int32_t k = 1; k <= s; k++) {
    const int32_t *was = &at[(size_t)(k - 1) * (size_t)nv0];
    const int32_t *now = &at[(size_t)k * (size_t)nv0];
    for (const ProfileEdge &e : profile) {
      bool aAxis = onAxis[(size_t)e.a], bAxis = onAxis[(size_t)e.b];
      if (aAxis && bAxis) continue;
      int32_t idx[4] = {was[e.a], was[e.b], now[e.b], now[e.a]};
      if (bAxis) {
        int32_t tri[3] = {was[e.a], was[e.b], now[e.a]};
        add_f(3, tri, r, g, b, 0);
      } else if (aAxis) {
        add_f(3, idx, r, g, b, 0);
      } else {
        add_f(4, idx, r, g, b, 0);
      }
    }
  }

  // 5. A spun face: all the way round it would lie inside the surface, so it goes; otherwise it is
  // the start cap and a copy over the last step closes the far end.
  if (faceCase) {
    if (closed) {
      std::vector<uint8_t> del((size_t)m.nf + 1, 0);
      memcpy(del.data(), selF.data(), (size_t)nf0);
      remove_faces(del.data());
    } else {
      const int32_t *last = &at[(size_t)s * (size_t)nv0];
      for (int32_t f = 0; f < nf0; f++) {
        if (!selF[(size_t)f]) continue;
        ModelFace src = m.F[f];
        int32_t idx[MAX_FACE_CORNERS];
        for (int32_t i = 0; i < src.n; i++) idx[i] = last[src.v[i]];
        add_f(src.n, idx, src.r, src.g, src.b, src.smooth);
      }
    }
  }

  // 6. Outward: every face of the objects the spin touched.
  std::vector<uint8_t> take((size_t)m.nf + 1, 0);
  for (int32_t f = 0; f < m.nf; f++) take[(size_t)f] = objHit[face_object(f)];
  fix_normals(take.data());
  clear_sel();

  if (closed) {
    model_msg("Spun all the way round.");
  } else {
    char line[MODEL_MSG];
    snprintf(line, sizeof line, "Spun %.0f degrees.", (double)g_view.spinAngle);
    model_msg(line);
  }
}

// Separate in Face mode: the selected faces get their own copies of their corners in a new object.
static void separate_faces() {
  ModelState &m = g_model;
  bool any = false;
  for (int32_t f = 0; f < m.nf && !any; f++) any = m.fs[f] != 0;
  if (!any) {
    model_msg("Separate: pick faces (Face mode), or objects to split into loose pieces.");
    return;
  }
  push_undo();
  int32_t id = new_object();
  m.objNeg[id] = 0;
  int32_t nv0 = m.nv;
  std::vector<int32_t> copyOf((size_t)nv0, -1);
  for (int32_t f = 0; f < m.nf; f++) {
    if (!m.fs[f]) continue;
    for (int32_t i = 0; i < m.F[f].n; i++) {
      int32_t v = m.F[f].v[i];
      if (copyOf[(size_t)v] < 0) {
        ModelVertex p = m.V[v];
        copyOf[(size_t)v] = add_v(p.x, p.y, p.z, id);
      }
      m.F[f].v[i] = copyOf[(size_t)v];
    }
  }
  compact();
  clear_sel();
  m.objs[id] = 1;
  m.mode = MODE_OBJECT;
  model_msg("Separated: it's its own object now.");
}

void op_separate() {
  ModelState &m = g_model;
  if (m.mode == MODE_FACE) {
    separate_faces();
    return;
  }
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (sel_points(pts.data()) == 0) {
    model_msg("Separate: pick an object first.");
    return;
  }
  std::vector<int32_t> piece = model_pieces();
  // The first piece met of each object keeps its id; every further piece takes a new one with the
  // cutter flag of the object it came from. Worked out before anything changes, so that a
  // selection that is all one piece records no undo step.
  std::vector<int32_t> pieceObj((size_t)m.nv, -1);
  std::vector<uint8_t> kept(MODEL_OBJECTS, 0);
  struct NewId {
    int32_t root, from;
  };
  std::vector<NewId> fresh;
  for (int32_t v = 0; v < m.nv && m.nf > 0; v++) {
    if (!pts[(size_t)v]) continue;
    int32_t root = piece[(size_t)v];
    if (pieceObj[(size_t)root] != -1) continue;
    int32_t obj = m.V[v].object;
    if (!kept[(size_t)obj]) {
      kept[(size_t)obj] = 1;
      pieceObj[(size_t)root] = obj;
    } else {
      pieceObj[(size_t)root] = -2 - (int32_t)fresh.size(); // a new id, handed out below
      fresh.push_back(NewId{root, obj});
    }
  }
  if (fresh.empty()) {
    model_msg("It's all one piece already.");
    return;
  }
  push_undo();
  for (NewId &n : fresh) {
    int32_t id = new_object();
    m.objNeg[id] = m.objNeg[n.from];
    pieceObj[(size_t)n.root] = id;
  }
  for (int32_t v = 0; v < m.nv; v++) {
    if (!pts[(size_t)v]) continue;
    int32_t obj = pieceObj[(size_t)piece[(size_t)v]];
    m.V[v].object = obj;
    m.objs[obj] = 1;
  }
  char line[MODEL_MSG];
  snprintf(line, sizeof line, "Separated into %d more objects.", (int)fresh.size());
  model_msg(line);
}
