// faceops.cpp - The small operations of the modeler's table: flip, fix faces, smooth and flat,
// hide, hide the rest, show all, delete, merge points, and the numeric transform of the selected
// points that the side panel's number fields use.
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The faces of sel_faces with the all-when-none flag, as a byte per face.
std::vector<uint8_t> faces_or_all() {
  std::vector<uint8_t> sel((size_t)g_model.nf + 1);
  sel_faces(sel.data(), 1);
  return sel;
}

} // namespace

void op_flip() {
  ModelState &m = g_model;
  std::vector<uint8_t> sel = faces_or_all();
  push_undo();
  for (int32_t f = 0; f < m.nf; f++)
    if (sel[(size_t)f]) face_flip(f);
}

void op_fix_faces() {
  std::vector<uint8_t> sel = faces_or_all();
  push_undo();
  fix_normals(sel.data());
  model_msg("Faces turned to point outward.");
}

void op_smooth(int on) {
  ModelState &m = g_model;
  std::vector<uint8_t> sel = faces_or_all();
  push_undo();
  for (int32_t f = 0; f < m.nf; f++)
    if (sel[(size_t)f]) m.F[f].smooth = on ? 1 : 0;
}

void op_hide(int rest) {
  ModelState &m = g_model;
  std::vector<uint8_t> sel((size_t)m.nf + 1);
  int32_t count = sel_faces(sel.data(), 0);
  if (count == 0 && !rest) {
    model_msg("Hide: pick something first (H hides it, Alt+H shows everything).");
    return;
  }
  push_undo();
  for (int32_t f = 0; f < m.nf; f++)
    if ((sel[(size_t)f] != 0) != (rest != 0)) m.F[f].hidden = 1;
  clear_sel();
  model_msg(rest ? "Everything else is hidden. Alt+H shows it again."
                 : "Hidden. Alt+H shows everything again.");
}

void op_show_all() {
  ModelState &m = g_model;
  int32_t hidden = 0;
  for (int32_t f = 0; f < m.nf && !hidden; f++) hidden = m.F[f].hidden;
  if (!hidden) return;
  push_undo();
  for (int32_t f = 0; f < m.nf; f++) m.F[f].hidden = 0;
}

void op_delete() {
  ModelState &m = g_model;
  std::vector<uint8_t> del((size_t)m.nf + 1, 0);
  int32_t count = 0;
  EdgeMap edges;
  if (m.mode == MODE_EDGE || m.mode == MODE_SCULPT) sel_edge_map(&edges);
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    uint8_t mark = 0;
    switch (m.mode) {
    case MODE_OBJECT: mark = m.objs[face_object(f)]; break;
    case MODE_FACE: mark = m.fs[f]; break;
    case MODE_VERTEX: // one selected corner is enough
      for (int32_t i = 0; i < face.n && !mark; i++) mark = m.vs[face.v[i]];
      break;
    default: // Edge and Sculpt: a face with a selected edge
      for (int32_t i = 0; i < face.n && !mark; i++)
        mark = em_get(&edges, em_edge_key(face.v[i], face.v[(i + 1) % face.n]), -1) >= 0;
      break;
    }
    del[(size_t)f] = mark ? 1 : 0;
    count += mark != 0;
  }
  if (count == 0) return;
  push_undo();
  remove_faces(del.data());
  clear_sel();
}

void op_merge() {
  ModelState &m = g_model;
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (sel_points(pts.data()) < 2) {
    model_msg("Merge: pick 2 or more points (Vertex mode, 2).");
    return;
  }
  push_undo();
  int32_t target = -1, count = 0;
  double sx = 0, sy = 0, sz = 0;
  for (int32_t i = 0; i < m.nv; i++) {
    if (!pts[(size_t)i]) continue;
    if (target < 0) target = i;
    sx += m.V[i].x, sy += m.V[i].y, sz += m.V[i].z;
    count++;
  }
  m.V[target].x = (float)(sx / count);
  m.V[target].y = (float)(sy / count);
  m.V[target].z = (float)(sz / count);
  // Each face takes the target for its merged corners; only repeats next to each other go (the
  // last corner against the first too), so a face whose corners repeat further apart keeps them.
  std::vector<uint8_t> del((size_t)m.nf + 1, 0);
  for (int32_t f = 0; f < m.nf; f++) {
    ModelFace &face = m.F[f];
    int32_t out[MAX_FACE_CORNERS], n = 0;
    for (int32_t i = 0; i < face.n; i++) {
      int32_t v = pts[(size_t)face.v[i]] ? target : face.v[i];
      if (n > 0 && out[n - 1] == v) continue;
      out[n++] = v;
    }
    if (n > 1 && out[n - 1] == out[0]) n--;
    if (n < 3) {
      del[(size_t)f] = 1;
      continue;
    }
    face.n = n;
    memcpy(face.v, out, sizeof(int32_t) * (size_t)n);
  }
  remove_faces(del.data());
  clear_sel();
  m.mode = MODE_VERTEX;
}

// The mirror partners of the selected points: for each, the first unselected point, in index
// order, within 0.001 of (-x, y, z) on each axis, or -1. Unselected points are filed in a grid of
// 0.001-wide cells, so that each look-up reads the 27 cells around its mirror point.
std::vector<int32_t> mirror_partners(const uint8_t *pts) {
  const ModelState &m = g_model;
  const double cell = 0.001;
  // Far-off coordinates share the outermost cells rather than overflow the integer.
  auto cell_of = [&](double c) { return (int64_t)std::clamp(std::floor(c / cell), -1e15, 1e15); };
  auto key_of = [](int64_t x, int64_t y, int64_t z) {
    return (uint64_t)(x * 73856093) ^ (uint64_t)(y * 19349663) ^ (uint64_t)(z * 83492791);
  };
  std::unordered_map<uint64_t, std::vector<int32_t>> grid;
  for (int32_t i = 0; i < m.nv; i++) {
    const ModelVertex &p = m.V[i];
    if (pts[i] || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    grid[key_of(cell_of(p.x), cell_of(p.y), cell_of(p.z))].push_back(i);
  }
  std::vector<int32_t> partner((size_t)m.nv, -1);
  for (int32_t i = 0; i < m.nv; i++) {
    const ModelVertex &p = m.V[i];
    if (!pts[i] || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    int64_t cx = cell_of(-p.x), cy = cell_of(p.y), cz = cell_of(p.z);
    int32_t best = -1;
    for (int64_t dx = -1; dx <= 1; dx++)
      for (int64_t dy = -1; dy <= 1; dy++)
        for (int64_t dz = -1; dz <= 1; dz++) {
          auto it = grid.find(key_of(cx + dx, cy + dy, cz + dz));
          if (it == grid.end()) continue;
          for (int32_t j : it->second) {
            const ModelVertex &q = m.V[j];
            if (fabsf(q.x + p.x) <= 0.001f && fabsf(q.y - p.y) <= 0.001f &&
                fabsf(q.z - p.z) <= 0.001f && (best < 0 || j < best))
              best = j;
          }
        }
    partner[(size_t)i] = best;
  }
  return partner;
}

void xform_points(Vector3 move, Vector3 scale, Vector3 pivot, Vector3 axis, float angle) {
  ModelState &m = g_model;
  std::vector<uint8_t> pts((size_t)m.nv + 1);
  if (sel_points(pts.data()) == 0) return;
  push_undo();
  std::vector<int32_t> partner;
  if (m.mirrorX) partner = mirror_partners(pts.data());
  // The unit quaternion of half the angle about the normalised axis; none for a zero axis.
  float alen = sqrtf(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  bool turn = angle != 0 && alen != 0;
  float s = turn ? sinf(angle * 0.5f) / alen : 0, w = cosf(angle * 0.5f);
  Vector3 u{axis.x * s, axis.y * s, axis.z * s};
  for (int32_t i = 0; i < m.nv; i++) {
    if (!pts[(size_t)i]) continue;
    ModelVertex &p = m.V[i];
    float oldX = p.x;
    Vector3 d{(p.x - pivot.x) * scale.x, (p.y - pivot.y) * scale.y, (p.z - pivot.z) * scale.z};
    if (turn) {
      // v' = v + 2w (u x v) + 2 u x (u x v)
      Vector3 t{2 * (u.y * d.z - u.z * d.y), 2 * (u.z * d.x - u.x * d.z), 2 * (u.x * d.y - u.y * d.x)};
      Vector3 c{u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x};
      d = Vector3{d.x + w * t.x + c.x, d.y + w * t.y + c.y, d.z + w * t.z + c.z};
    }
    p.x = pivot.x + d.x + move.x;
    p.y = pivot.y + d.y + move.y;
    p.z = pivot.z + d.z + move.z;
    if (!m.mirrorX) continue;
    if (fabsf(oldX) <= 0.001f) p.x = 0; // it stays on the mirror plane
    int32_t q = partner[(size_t)i];
    if (q >= 0) m.V[q] = ModelVertex{-p.x, p.y, p.z, m.V[q].object};
  }
}
