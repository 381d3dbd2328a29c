// selops.cpp - The modeler's selection commands: all or none, select linked, grow and shrink, and
// the edge-loop walk behind Alt+click. They change only the selection sets, never the geometry,
// so none of them records an undo step.
#include "model.h"

#include <cstddef>
#include <vector>

namespace {

// Selects every edge of the faces marked in mark (one byte per face) that is not selected yet.
// One map of the selected edges answers for all of them: edge_toggle alone would look through
// every selected edge for each new one.
void select_face_edges(const uint8_t *mark) {
  const ModelState &m = g_model;
  EdgeMap have;
  sel_edge_map(&have);
  for (int32_t f = 0; f < m.nf; f++) {
    if (!mark[f]) continue;
    const ModelFace &face = m.F[f];
    for (int32_t i = 0; i < face.n; i++) {
      int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
      uint64_t key = em_edge_key(a, b);
      if (em_get(&have, key, -1) >= 0) continue;
      em_put(&have, key, m.nes);
      edge_append(a, b);
    }
  }
}

} // namespace

void op_select_all() {
  ModelState &m = g_model;
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (sel_points(pts.data()) > 0) {
    clear_sel();
    return;
  }
  for (int32_t i = 0; i < m.nv; i++) {
    m.vs[i] = 1;
    m.objs[m.V[i].object] = 1;
  }
  for (int32_t f = 0; f < m.nf; f++) m.fs[f] = 1;
  if (m.mode == MODE_EDGE) select_face_edges(m.fs);
}

void op_select_linked() {
  ModelState &m = g_model;
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (m.mode == MODE_OBJECT || sel_points(pts.data()) == 0) {
    model_msg("Select linked: pick a point, edge or face first (then Ctrl+L).");
    return;
  }
  // 1. Connected groups over all faces, hidden ones too: every corner joins its face's first.
  std::vector<int32_t> piece = model_pieces();
  // 2. The groups that hold a selected point.
  std::vector<uint8_t> marked((size_t)m.nv + 1, 0);
  for (int32_t i = 0; i < m.nv; i++)
    if (pts[(size_t)i]) marked[(size_t)piece[(size_t)i]] = 1;
  // 3. Added to the selection: their vertices and their visible faces (with their edges in Edge
  // mode). Objects stay as they are.
  for (int32_t i = 0; i < m.nv; i++)
    if (marked[(size_t)piece[(size_t)i]]) m.vs[i] = 1;
  std::vector<uint8_t> added((size_t)m.nf + 1, 0);
  for (int32_t f = 0; f < m.nf; f++)
    if (!m.F[f].hidden && marked[(size_t)piece[(size_t)m.F[f].v[0]]]) m.fs[f] = added[(size_t)f] = 1;
  if (m.mode == MODE_EDGE) select_face_edges(added.data());
}

void op_grow(int grow) {
  ModelState &m = g_model;
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (m.mode == MODE_OBJECT || sel_points(pts.data()) == 0) {
    model_msg("Grow / shrink: pick points, edges or faces first.");
    return;
  }
  if (m.mode == MODE_FACE) {
    // Inner: the corners of selected faces; outer: those of unselected faces (hidden ones too).
    // Every visible face is decided on the old state in one pass; hidden faces keep their flag.
    std::vector<uint8_t> inner((size_t)m.nv + 1, 0), outer((size_t)m.nv + 1, 0);
    for (int32_t f = 0; f < m.nf; f++)
      for (int32_t i = 0; i < m.F[f].n; i++) (m.fs[f] ? inner : outer)[(size_t)m.F[f].v[i]] = 1;
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      if (face.hidden) continue;
      const std::vector<uint8_t> &probe = grow ? inner : outer;
      bool touches = false;
      for (int32_t i = 0; i < face.n && !touches; i++) touches = probe[(size_t)face.v[i]];
      m.fs[f] = grow ? (m.fs[f] || touches) : (m.fs[f] && !touches);
    }
    return;
  }
  // Vertex, Edge and Sculpt: the points P of the selection, grown or shrunk over visible faces.
  std::vector<uint8_t> next((size_t)m.nv + 1, 0);
  if (grow) {
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      if (face.hidden) continue;
      bool touches = false;
      for (int32_t i = 0; i < face.n && !touches; i++) touches = pts[(size_t)face.v[i]];
      if (touches)
        for (int32_t i = 0; i < face.n; i++) next[(size_t)face.v[i]] = 1;
    }
  } else {
    next = pts;
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      if (face.hidden) continue;
      bool whole = true;
      for (int32_t i = 0; i < face.n && whole; i++) whole = pts[(size_t)face.v[i]];
      if (!whole)
        for (int32_t i = 0; i < face.n; i++) next[(size_t)face.v[i]] = 0;
    }
  }
  for (int32_t i = 0; i < m.nv; i++) m.vs[i] = next[(size_t)i];
  if (m.mode == MODE_EDGE) {
    // Rebuilt from every face edge (of all faces) with both ends in the new set.
    m.nes = 0;
    EdgeMap have;
    em_init(&have, m.nf);
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      for (int32_t i = 0; i < face.n; i++) {
        int32_t a = face.v[i], b = face.v[(i + 1) % face.n];
        if (!next[(size_t)a] || !next[(size_t)b]) continue;
        uint64_t key = em_edge_key(a, b);
        if (em_get(&have, key, -1) >= 0) continue;
        em_put(&have, key, 1);
        edge_append(a, b);
      }
    }
  }
}

void edge_loop(int32_t a, int32_t b, int selectPoints) {
  ModelState &m = g_model;
  if (a < 0 || b < 0 || a >= m.nv || b >= m.nv) return;
  build_neighbours();
  // The faces around each vertex, for "does a face hold e, c and m" and the n-gon rule.
  std::vector<int32_t> fStart((size_t)m.nv + 1, 0), fList;
  for (int32_t f = 0; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) fStart[(size_t)m.F[f].v[i] + 1]++;
  for (int32_t i = 0; i < m.nv; i++) fStart[(size_t)i + 1] += fStart[(size_t)i];
  fList.resize((size_t)fStart[(size_t)m.nv]);
  std::vector<int32_t> fill(fStart.begin(), fStart.end() - 1);
  for (int32_t f = 0; f < m.nf; f++)
    for (int32_t i = 0; i < m.F[f].n; i++) fList[(size_t)fill[(size_t)m.F[f].v[i]]++] = f;
  auto face_holds = [&](int32_t f, int32_t v) {
    for (int32_t i = 0; i < m.F[f].n; i++)
      if (m.F[f].v[i] == v) return true;
    return false;
  };
  // Walks one direction from the edge e -> c until the loop ends or closes on itself.
  auto walk = [&](int32_t e, int32_t c) {
    for (int32_t steps = 0;; steps++) {
      edge_toggle(e, c, 1);
      if (selectPoints) m.vs[e] = m.vs[c] = 1;
      if (steps + 1 > m.nv) return;
      int32_t nb[16], nnb = 0;
      for (int32_t k = m.nbStart[(size_t)c]; k < m.nbStart[(size_t)c + 1]; k++) {
        int32_t v = m.nbList[(size_t)k];
        bool seen = false;
        for (int32_t j = 0; j < nnb && !seen; j++) seen = nb[j] == v;
        if (!seen && nnb < 16) nb[nnb++] = v;
      }
      int32_t next = -1;
      if (nnb == 4) {
        // Quad rule: the one neighbour that no face shares with e and c lies straight ahead.
        int32_t found = 0;
        for (int32_t j = 0; j < nnb; j++) {
          if (nb[j] == e) continue;
          bool shared = false;
          for (int32_t k = fStart[(size_t)c]; k < fStart[(size_t)c + 1] && !shared; k++) {
            int32_t f = fList[(size_t)k];
            shared = face_holds(f, e) && face_holds(f, nb[j]);
          }
          if (!shared) next = nb[j], found++;
        }
        if (found != 1) return;
        if (edge_selected(c, next) >= 0) return; // the loop has closed
      } else {
        // N-gon rule: along the first visible face, not a quad, that holds c next to e.
        int32_t best = -1;
        for (int32_t k = fStart[(size_t)c]; k < fStart[(size_t)c + 1]; k++) {
          int32_t f = fList[(size_t)k];
          const ModelFace &face = m.F[f];
          if (face.hidden || face.n == 4 || (best >= 0 && f >= best)) continue;
          for (int32_t i = 0; i < face.n; i++) {
            if (face.v[i] != c) continue;
            int32_t prev = face.v[(i + face.n - 1) % face.n], after = face.v[(i + 1) % face.n];
            if (prev == e || after == e) {
              best = f;
              next = prev == e ? after : prev;
              break;
            }
          }
        }
        if (best < 0 || edge_selected(c, next) >= 0) return;
      }
      e = c;
      c = next;
    }
  };
  walk(a, b);
  walk(b, a);
}
