// pick.cpp - What lies under the mouse in the modeler's view: model points on the screen, the
// mouse ray, plane hits, the face hit first and whether a point can be seen; what a left click or
// a box selects in each mode, with the Alt loops; the point where the context menu adds shapes.
#include "view.h"

#include "raymath.h"
#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <utility>

static Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

Vector2 to_screen(Vector3 p) {
  Vector2 s = GetWorldToScreenEx(p, g_view.cam, g_view.rtW, g_view.rtH);
  return {s.x + g_view.view.x, s.y + g_view.view.y};
}

Ray mouse_ray() {
  Vector2 m = {g_view.mouse.x - g_view.view.x, g_view.mouse.y - g_view.view.y};
  return GetScreenToWorldRayEx(m, g_view.cam, g_view.rtW, g_view.rtH);
}

// A ray parallel to the plane gives q; a plane behind the origin is still hit (t < 0).
Vector3 plane_hit(Ray r, Vector3 q, Vector3 n) {
  float d = Vector3DotProduct(r.direction, n);
  if (fabsf(d) < 1e-6f) return q;
  float t = Vector3DotProduct(Vector3Subtract(q, r.position), n) / d;
  return Vector3Add(r.position, Vector3Scale(r.direction, t));
}

// Whether the ray can meet the box [lo, hi] (grown by a margin, so that rounding never drops a
// hit the triangle test would find) at or beyond its origin: the slab test.
static bool ray_meets_box(const Ray &r, Vector3 inv, Vector3 lo, Vector3 hi) {
  float ext = std::max(std::max(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
  float pad = 1e-4f * ext + 1e-5f;
  float t0 = 0, t1 = INFINITY;
  const float o[3] = {r.position.x, r.position.y, r.position.z};
  const float d[3] = {r.direction.x, r.direction.y, r.direction.z};
  const float iv[3] = {inv.x, inv.y, inv.z};
  const float l[3] = {lo.x - pad, lo.y - pad, lo.z - pad}, h[3] = {hi.x + pad, hi.y + pad, hi.z + pad};
  for (int k = 0; k < 3; k++) {
    if (d[k] == 0) {
      if (o[k] < l[k] || o[k] > h[k]) return false;
      continue;
    }
    float a = (l[k] - o[k]) * iv[k], b = (h[k] - o[k]) * iv[k];
    if (a > b) std::swap(a, b);
    t0 = a > t0 ? a : t0;
    t1 = b < t1 ? b : t1;
    if (t0 > t1) return false;
  }
  return true;
}

// Every fan triangle of every visible face, in either winding; the smallest distance wins and a
// tie keeps the lower face index. Cutters take part like any other face. A face whose box the ray
// misses is passed over before its triangles are tried.
int32_t pick_face(Ray r, float *t) {
  const ModelState &m = g_model;
  int32_t best = -1;
  float bestT = 1e30f;
  Vector3 inv = {1 / r.direction.x, 1 / r.direction.y, 1 / r.direction.z};
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.hidden) continue;
    Vector3 lo = vpos(face.v[0]), hi = lo;
    for (int32_t j = 1; j < face.n; j++) {
      Vector3 p = vpos(face.v[j]);
      lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
      hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
    }
    if (!ray_meets_box(r, inv, lo, hi)) continue;
    Vector3 a = vpos(face.v[0]);
    for (int j = 2; j < face.n; j++) {
      Vector3 b = vpos(face.v[j - 1]), c = vpos(face.v[j]);
      RayCollision hit = GetRayCollisionTriangle(r, a, b, c);
      if (!hit.hit) hit = GetRayCollisionTriangle(r, a, c, b);
      if (hit.hit && hit.distance < bestT) {
        bestT = hit.distance;
        best = f;
      }
    }
  }
  *t = bestT;
  return best;
}

// In front of the eye, and (unless X-ray is on) not further than the picked surface plus a margin
// that lets the surface's own points count.
int visible(Vector3 p, float limit) {
  Vector3 e = g_view.cam.position;
  if (Vector3DotProduct(Vector3Subtract(g_view.cam.target, e), Vector3Subtract(p, e)) <= 0) return 0;
  return g_model.xray || Vector3Distance(e, p) <= limit + 0.05f;
}

float seg2(Vector2 p, Vector2 a, Vector2 b) {
  Vector2 ab = Vector2Subtract(b, a);
  float t = Vector2DotProduct(Vector2Subtract(p, a), ab) / fmaxf(Vector2DotProduct(ab, ab), 1e-6f);
  t = Clamp(t, 0, 1);
  return Vector2Distance(p, Vector2Add(a, Vector2Scale(ab, t)));
}

// ---- Projection of many points ----

ScreenProj screen_proj() {
  const ViewState &v = g_view;
  ScreenProj sp;
  sp.w = (float)(v.rtW > 0 ? v.rtW : 1);
  sp.h = (float)(v.rtH > 0 ? v.rtH : 1);
  sp.origin = {v.view.x, v.view.y};
  sp.eye = v.cam.position;
  sp.fwd = Vector3Subtract(v.cam.target, v.cam.position);
  // The same matrices, in the same order, as GetWorldToScreenEx makes for every single point.
  Matrix view = MatrixLookAt(v.cam.position, v.cam.target, v.cam.up);
  float aspect = (float)(int)sp.w / (float)(int)sp.h;
  Matrix proj;
  if (v.cam.projection == CAMERA_PERSPECTIVE) {
    proj = MatrixPerspective(v.cam.fovy * DEG2RAD, aspect, rlGetCullDistanceNear(), rlGetCullDistanceFar());
  } else {
    double top = v.cam.fovy / 2.0, right = top * aspect;
    proj = MatrixOrtho(-right, right, -top, top, rlGetCullDistanceNear(), rlGetCullDistanceFar());
  }
  sp.vp = MatrixMultiply(view, proj);
  return sp;
}

Vector2 screen_at(const ScreenProj &sp, Vector3 p) {
  const Matrix &vp = sp.vp;
  float x = vp.m0 * p.x + vp.m4 * p.y + vp.m8 * p.z + vp.m12;
  float y = vp.m1 * p.x + vp.m5 * p.y + vp.m9 * p.z + vp.m13;
  float w = vp.m3 * p.x + vp.m7 * p.y + vp.m11 * p.z + vp.m15;
  return {(x / w + 1.0f) / 2.0f * (float)(int)sp.w + sp.origin.x,
          (-(y / w) + 1.0f) / 2.0f * (float)(int)sp.h + sp.origin.y};
}

int screen_front(const ScreenProj &sp, Vector3 p) {
  return Vector3DotProduct(sp.fwd, Vector3Subtract(p, sp.eye)) > 0;
}

const uint8_t *view_hidden() {
  std::vector<uint8_t> &h = g_view.hiddenPts;
  if ((int64_t)h.size() != g_model.nv) h = hidden_points();
  return h.data();
}

// ---- Click and box selection ----

namespace {

// Every vertex on the screen, projected once for a pass over many points or edges.
std::vector<Vector2> project_all(const ScreenProj &sp) {
  const ModelState &m = g_model;
  std::vector<Vector2> out((size_t)m.nv);
  for (int32_t i = 0; i < m.nv; i++) out[(size_t)i] = screen_at(sp, vpos(i));
  return out;
}

// The vertex nearest to the mouse on the screen, closer than 12 units, not hidden and visible
// (limit: the distance to the picked face); -1 when there is none.
int32_t pick_vertex(float limit) {
  const ModelState &m = g_model;
  ScreenProj sp = screen_proj();
  const uint8_t *hidden = view_hidden();
  int32_t best = -1;
  float bestD = 12;
  for (int32_t i = 0; i < m.nv; i++) {
    if (hidden[i]) continue;
    float d = Vector2Distance(screen_at(sp, vpos(i)), g_view.mouse);
    if (d < bestD && visible(vpos(i), limit)) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

// The face edge nearest to the mouse on the screen, closer than 8 units, whose midpoint is
// visible; false when there is none.
bool pick_edge(float limit, int32_t *ea, int32_t *eb) {
  const ModelState &m = g_model;
  ScreenProj sp = screen_proj();
  std::vector<Vector2> scr = project_all(sp);
  float bestD = 8;
  bool found = false;
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &face = m.F[f];
    if (face.hidden) continue;
    for (int32_t k = 0; k < face.n; k++) {
      int32_t a = face.v[k], b = face.v[(k + 1) % face.n];
      float d = seg2(g_view.mouse, scr[(size_t)a], scr[(size_t)b]);
      if (d >= bestD) continue;
      Vector3 mid = Vector3Scale(Vector3Add(vpos(a), vpos(b)), 0.5f);
      if (!visible(mid, limit)) continue;
      bestD = d;
      *ea = a, *eb = b;
      found = true;
    }
  }
  return found;
}

// The faces of the quad loop through face f (Alt+click in Face mode), f included.
std::vector<int32_t> face_loop(int32_t f) {
  const ModelState &m = g_model;
  const ModelFace &start = m.F[f];
  if (start.n != 4) return {f};
  // The start edge: the one of f's four whose screen segment is nearest to the mouse.
  int32_t a = 0, b = 0;
  float bestD = 0;
  for (int32_t k = 0; k < 4; k++) {
    int32_t p = start.v[k], q = start.v[(k + 1) % 4];
    float d = seg2(g_view.mouse, to_screen(vpos(p)), to_screen(vpos(q)));
    if (k == 0 || d < bestD) {
      bestD = d;
      a = p, b = q;
    }
  }
  // The visible quads by undirected edge, in face order within one edge, so that "the first face
  // in index order holding the edge" is one look-up instead of a pass over all faces.
  std::vector<std::pair<uint64_t, int32_t>> byEdge;
  for (int32_t g = 0; g < m.nf; g++) {
    const ModelFace &face = m.F[g];
    if (face.n != 4 || face.hidden) continue;
    for (int32_t k = 0; k < 4; k++) byEdge.push_back({em_edge_key(face.v[k], face.v[(k + 1) % 4]), g});
  }
  std::sort(byEdge.begin(), byEdge.end());
  std::vector<uint8_t> inLoop((size_t)m.nf, 0);
  std::vector<int32_t> loop;
  // One walk from the edge (ea, eb); returns true when it came back round to the start edge.
  auto walk = [&](int32_t ea, int32_t eb, bool first) {
    for (;;) {
      auto it = std::lower_bound(byEdge.begin(), byEdge.end(), std::make_pair(em_edge_key(ea, eb), (int32_t)-1));
      int32_t next = -1;
      for (; it != byEdge.end() && it->first == em_edge_key(ea, eb); ++it)
        if (!inLoop[(size_t)it->second]) {
          next = it->second;
          break;
        }
      if (next < 0) return false;
      inLoop[(size_t)next] = 1;
      loop.push_back(next);
      const ModelFace &face = m.F[next];
      int32_t j = 1;
      for (; j <= 4; j++) {
        int32_t p = face.v[j - 1], q = face.v[j % 4];
        if ((p == ea && q == eb) || (p == eb && q == ea)) break;
      }
      ea = face.v[(j + 1) % 4], eb = face.v[(j + 2) % 4];
      if (first && loop.size() > 1 && em_edge_key(ea, eb) == em_edge_key(a, b)) return true;
    }
  };
  if (!walk(a, b, true)) walk(a, b, false);
  if (!inLoop[(size_t)f]) loop.push_back(f);
  return loop;
}

void pick_click(bool additive) {
  ModelState &m = g_model;
  float t;
  int32_t f = pick_face(mouse_ray(), &t);
  int32_t mode = m.mode;
  if (g_view.alt && mode == MODE_FACE) {
    if (f >= 0)
      for (int32_t g : face_loop(f)) m.fs[g] = 1;
    return;
  }
  if (g_view.alt && (mode == MODE_VERTEX || mode == MODE_EDGE)) {
    int32_t a, b;
    if (!pick_edge(t, &a, &b)) return;
    edge_loop(a, b, mode == MODE_VERTEX);
    if (mode == MODE_VERTEX) m.nes = 0; // the loop's points stay selected
    return;
  }
  switch (mode) {
  case MODE_OBJECT:
    if (f >= 0) {
      uint8_t &o = m.objs[face_object(f)];
      o = additive ? !o : 1;
    }
    break;
  case MODE_FACE:
    if (f >= 0) m.fs[f] = additive ? !m.fs[f] : 1;
    break;
  case MODE_VERTEX: {
    int32_t i = pick_vertex(t);
    if (i >= 0) m.vs[i] = additive ? !m.vs[i] : 1;
    break;
  }
  case MODE_EDGE: {
    int32_t a, b;
    if (pick_edge(t, &a, &b)) edge_toggle(a, b, additive ? edge_selected(a, b) < 0 : 1);
    break;
  }
  default: break;
  }
}

// The box runs through the model: points behind faces count. Points behind the eye do not: their
// projection lands mirrored across the view, where the user did not draw the box.
void pick_box(Rectangle r) {
  ModelState &m = g_model;
  ScreenProj sp = screen_proj();
  auto inside = [&](Vector3 p) { return screen_front(sp, p) && CheckCollisionPointRec(screen_at(sp, p), r); };
  switch (m.mode) {
  case MODE_VERTEX: {
    const uint8_t *hidden = view_hidden();
    for (int32_t i = 0; i < m.nv; i++)
      if (!hidden[i] && inside(vpos(i))) m.vs[i] = 1;
    break;
  }
  case MODE_EDGE: {
    // The selected edges by key, so that adding many edges stays linear.
    EdgeMap sel;
    sel_edge_map(&sel);
    for (int32_t f = 0; f < m.nf; f++) {
      const ModelFace &face = m.F[f];
      if (face.hidden) continue;
      for (int32_t k = 0; k < face.n; k++) {
        int32_t a = face.v[k], b = face.v[(k + 1) % face.n];
        if (!inside(Vector3Scale(Vector3Add(vpos(a), vpos(b)), 0.5f))) continue;
        uint64_t key = em_edge_key(a, b);
        if (em_get(&sel, key, -1) >= 0) continue;
        em_put(&sel, key, m.nes);
        edge_append(a, b);
      }
    }
    break;
  }
  case MODE_FACE:
  case MODE_OBJECT:
    for (int32_t f = 0; f < m.nf; f++) {
      if (m.F[f].hidden || !inside(face_center(f))) continue;
      if (m.mode == MODE_FACE) m.fs[f] = 1;
      else m.objs[face_object(f)] = 1;
    }
    break;
  default: break;
  }
}

Rectangle box_rect() {
  Vector2 a = g_view.boxA, b = g_view.mouse;
  return {fminf(a.x, b.x), fminf(a.y, b.y), fabsf(b.x - a.x), fabsf(b.y - a.y)};
}

} // namespace

void pick_release() {
  ViewState &v = g_view;
  v.boxing = 0;
  bool additive = v.ctrl || v.shift;
  if (!additive) clear_sel();
  if (Vector2Distance(v.mouse, v.boxA) < 4) pick_click(additive);
  else pick_box(box_rect());
}

void pick_menu_point() {
  ViewState &v = g_view;
  const ModelState &m = g_model;
  Ray ray = mouse_ray();
  float t;
  int32_t f = pick_face(ray, &t);
  v.menuAt = v.mouse;
  v.menuOpen = 1;
  v.menuSub = -1;
  Vector3 at = f >= 0 ? Vector3Add(ray.position, Vector3Scale(ray.direction, t))
                      : plane_hit(ray, Vector3{0, 0, 0}, Vector3{0, 1, 0});
  if (Vector3Distance(at, v.cam.position) > 200) at = m.camTarget;
  // A step of 0 (or less) would make every coordinate NaN: no rounding then.
  if (m.snapOn && v.snapStep > 0) {
    float s = v.snapStep;
    at = {roundf(at.x / s) * s, roundf(at.y / s) * s, roundf(at.z / s) * s};
  }
  if (f < 0) at.y += 1; // a unit shape stands on the ground
  v.addAt = at;
}

void pick_draw_box() {
  const ViewState &v = g_view;
  if (!v.boxing || Vector2Distance(v.mouse, v.boxA) < 4) return;
  Rectangle r = box_rect();
  const Color c{48, 140, 230, 255};
  DrawRectangleRec(r, Fade(c, 0.15f));
  DrawRectangleLinesEx(r, 1, c);
}
