// gizmo.cpp - The modeler's transform gizmo: where it stands and how long its arms are, how it is
// drawn, which handle lies under the mouse, and what a drag on a handle does to the selected
// points (move, scale, rotate; snapping; Mirror X partners), with the readout shown while
// dragging.
//
// A drag starts from a copy of every vertex position and rewrites the moved points from that copy
// every frame, so it never accumulates rounding. Anything else that changes the model (undo, redo,
// an operation) ends the drag first through drag_end, and drag_update checks that the model still
// has the vertex count its tables were made for: the tables are never read past the model.
#include "view.h"

#include "raymath.h"
#include "rlgl.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr Vector3 AXES[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr Color ARM_COLORS[3] = {{225, 70, 60, 255}, {80, 200, 80, 255}, {70, 130, 235, 255}};
constexpr Color HOT_COLOR = {255, 230, 90, 255};
constexpr Color CENTRE_COLOR = {245, 245, 245, 255};
constexpr Color READOUT_COLOR = {255, 230, 150, 255};
constexpr float SNAP_ANGLE = 0.2617994f; // 15 degrees
constexpr float MIRROR_EPS = 0.001f;     // how near the mirror plane counts as on it

// The drag's own tables, made at drag_start for the vertex count of that moment.
struct DragTables {
  Vector2 from{};                // the mouse at the start
  std::vector<Vector3> orig;     // every vertex position at the start
  std::vector<uint8_t> mark;     // 1 for the points the drag moves
  std::vector<int32_t> mirror;   // the mirror partner of a moved point, -1 none
  Vector3 planeHit{};            // the mouse ray on the camera-facing plane through the centre
  int32_t nv = 0;                // the vertex count the tables describe
};
DragTables g_drag;

Vector3 vpos(int32_t i) {
  const ModelVertex &v = g_model.V[i];
  return {v.x, v.y, v.z};
}

// The unit vector from p towards the eye; zero when the eye stands on p.
Vector3 towards_eye(Vector3 p) { return Vector3Normalize(Vector3Subtract(g_view.cam.position, p)); }

float snap_to(float x, float step) { return step > 0 ? roundf(x / step) * step : x; }

// p turned by angle (radians, right-handed) about the unit axis u through the origin:
// v' = v + 2w (q x v) + 2 q x (q x v) with the unit quaternion (u sin(angle/2), cos(angle/2)).
Vector3 turn(Vector3 v, Vector3 u, float angle) {
  float s = sinf(angle * 0.5f), w = cosf(angle * 0.5f);
  Vector3 q = Vector3Scale(u, s);
  Vector3 t = Vector3Scale(Vector3CrossProduct(q, v), 2);
  return Vector3Add(Vector3Add(v, Vector3Scale(t, w)), Vector3CrossProduct(q, t));
}

} // namespace

void gizmo_place() {
  ViewState &v = g_view;
  const ModelState &m = g_model;
  v.gizmoLen = 0;
  // A drag ends where its gizmo can no longer show: the points keep what the drag did.
  if (m.nv == 0 || m.mode == MODE_SCULPT || m.knifeOn) {
    drag_end();
    return;
  }
  if (v.dragAxis < 0) {
    std::vector<uint8_t> pts((size_t)m.nv);
    if (sel_points(pts.data()) == 0) return;
    double sx = 0, sy = 0, sz = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < m.nv; i++) {
      if (!pts[(size_t)i]) continue;
      sx += m.V[i].x, sy += m.V[i].y, sz += m.V[i].z;
      n++;
    }
    v.gizmoAt = {(float)(sx / n), (float)(sy / n), (float)(sz / n)};
  }
  // About the same size on the screen wherever the gizmo stands.
  v.gizmoLen = fmaxf(0.3f, 0.15f * Vector3Distance(v.cam.position, v.gizmoAt));
}

void gizmo_draw() {
  const ViewState &v = g_view;
  if (v.gizmoLen <= 0 || g_model.mode == MODE_SCULPT) return;
  float len = v.gizmoLen;
  // The gizmo shows through the model.
  rlDrawRenderBatchActive();
  rlDisableDepthTest();
  for (int a = 0; a < 3; a++) {
    Vector3 end = Vector3Add(v.gizmoAt, Vector3Scale(AXES[a], len));
    Color c = v.hotAxis == a ? HOT_COLOR : ARM_COLORS[a];
    DrawLine3D(v.gizmoAt, end, c);
    switch (g_model.tool) {
    case TOOL_MOVE:
      DrawCylinderEx(end, Vector3Add(end, Vector3Scale(AXES[a], 0.25f * len)), 0.07f * len, 0, 8, c);
      break;
    case TOOL_SCALE: DrawCube(end, 0.12f * len, 0.12f * len, 0.12f * len, c); break;
    default: DrawSphere(end, 0.08f * len, c); break;
    }
  }
  DrawSphere(v.gizmoAt, 0.07f * len, v.hotAxis == 3 ? HOT_COLOR : CENTRE_COLOR);
  rlDrawRenderBatchActive();
  rlEnableDepthTest();
}

int32_t gizmo_hit(Vector2 p) {
  const ViewState &v = g_view;
  if (v.gizmoLen <= 0) return -1;
  if (Vector2Distance(p, to_screen(v.gizmoAt)) < 11) return 3;
  for (int32_t a = 0; a < 3; a++) {
    Vector2 s0 = to_screen(Vector3Add(v.gizmoAt, Vector3Scale(AXES[a], 0.45f * v.gizmoLen)));
    Vector2 s1 = to_screen(Vector3Add(v.gizmoAt, Vector3Scale(AXES[a], 1.25f * v.gizmoLen)));
    if (seg2(p, s0, s1) < 9) return a;
  }
  return -1;
}

void drag_start(int32_t handle) {
  ViewState &v = g_view;
  const ModelState &m = g_model;
  if (handle < 0 || handle > 3) return;
  push_undo(); // the whole drag is one undo step (this also ends a drag still under way)
  DragTables &d = g_drag;
  v.dragAxis = handle;
  d.from = v.mouse;
  d.nv = m.nv;
  // At least one element each, so that an empty model still has tables.
  size_t n = m.nv > 0 ? (size_t)m.nv : 1;
  d.orig.assign(n, Vector3{0, 0, 0});
  for (int32_t i = 0; i < m.nv; i++) d.orig[(size_t)i] = vpos(i);
  d.mark.assign(n + 1, 0);
  sel_points(d.mark.data());
  d.mirror.assign(n, -1);
  if (m.mirrorX) {
    d.mirror = mirror_partners(d.mark.data());
    d.mirror.resize(n, -1);
  }
  d.planeHit = plane_hit(mouse_ray(), v.gizmoAt, towards_eye(v.gizmoAt));
}

void drag_update() {
  ViewState &v = g_view;
  ModelState &m = g_model;
  const DragTables &d = g_drag;
  if (v.dragAxis < 0) return;
  // Tables made for another model than the present one: end the drag rather than read past them
  // or move the wrong points.
  if (m.nv != d.nv) {
    drag_end();
    return;
  }
  float dx = v.mouse.x - d.from.x, dy = v.mouse.y - d.from.y;
  Vector3 P = v.gizmoAt, offset{0, 0, 0}, factor{1, 1, 1}, axis{0, 0, 0};
  float angle = 0;
  bool snap = m.snapOn != 0;
  float step = v.snapStep;
  if (v.dragAxis < 3) {
    Vector3 a = AXES[v.dragAxis];
    // The travel along the arm's direction on the screen, in arm lengths; an arm seen end-on
    // still divides by at least 1.
    Vector2 s0 = to_screen(P), s1 = to_screen(Vector3Add(P, Vector3Scale(a, v.gizmoLen)));
    Vector2 dir = Vector2Subtract(s1, s0);
    float L = fmaxf(Vector2Length(dir), 1);
    float k = (dir.x / L * dx + dir.y / L * dy) / L;
    if (m.tool == TOOL_MOVE) {
      float f = k * v.gizmoLen;
      if (snap) f = snap_to(f, step);
      offset = Vector3Scale(a, f);
    } else if (m.tool == TOOL_SCALE) {
      // Not bounded: past the centre the factor turns negative and mirrors the points.
      float s = k + 1;
      if (snap) s = roundf(s * 10) / 10;
      (&factor.x)[v.dragAxis] = s;
    } else {
      angle = dx * 0.01f;
      axis = a;
    }
  } else {
    Vector3 n = towards_eye(P);
    if (m.tool == TOOL_MOVE) {
      offset = Vector3Subtract(plane_hit(mouse_ray(), P, n), d.planeHit);
      if (snap) offset = {snap_to(offset.x, step), snap_to(offset.y, step), snap_to(offset.z, step)};
    } else if (m.tool == TOOL_SCALE) {
      float s = fmaxf(dx / 150 + 1, 0.01f);
      if (snap) s = fmaxf(roundf(s * 10) / 10, 0.1f);
      factor = {s, s, s};
    } else {
      angle = dx * 0.01f;
      axis = n; // zero when the eye stands on the centre: no turn
    }
  }
  if (snap) angle = roundf(angle / SNAP_ANGLE) * SNAP_ANGLE;
  bool turning = m.tool == TOOL_ROTATE && Vector3Length(axis) > 0;
  if (turning) axis = Vector3Normalize(axis);
  for (int32_t i = 0; i < d.nv; i++) {
    if (!d.mark[(size_t)i]) continue;
    Vector3 o = d.orig[(size_t)i], p;
    if (m.tool == TOOL_MOVE) p = Vector3Add(o, offset);
    else if (m.tool == TOOL_SCALE) p = Vector3Add(P, Vector3Multiply(Vector3Subtract(o, P), factor));
    else p = turning ? Vector3Add(P, turn(Vector3Subtract(o, P), axis, angle)) : o;
    if (m.mirrorX && fabsf(o.x) < MIRROR_EPS) p.x = 0; // points on the mirror plane stay on it
    m.V[i].x = p.x, m.V[i].y = p.y, m.V[i].z = p.z;
    int32_t q = d.mirror[(size_t)i];
    if (q >= 0 && q < m.nv) m.V[q].x = -p.x, m.V[q].y = p.y, m.V[q].z = p.z;
  }
}

void drag_end() {
  g_view.dragAxis = -1;
  g_drag = DragTables();
}

void gizmo_readout_text(char *out, int size) {
  const ViewState &v = g_view;
  const ModelState &m = g_model;
  const DragTables &d = g_drag;
  if (size <= 0) return;
  out[0] = 0;
  if (v.dragAxis < 0) return;
  if (m.tool == TOOL_MOVE) {
    Vector3 moved{0, 0, 0};
    int32_t n = m.nv < d.nv ? m.nv : d.nv;
    for (int32_t i = 0; i < n; i++)
      if (d.mark[(size_t)i]) {
        moved = Vector3Subtract(vpos(i), d.orig[(size_t)i]);
        break;
      }
    snprintf(out, (size_t)size, "moved %.2f, %.2f, %.2f", moved.x, moved.y, moved.z);
  } else if (m.tool == TOOL_SCALE) {
    Vector3 mn, mx;
    Vector3 ext{0, 0, 0};
    if (sel_bounds(&mn, &mx) > 0) ext = Vector3Subtract(mx, mn);
    snprintf(out, (size_t)size, "size %.2f x %.2f x %.2f", ext.x, ext.y, ext.z);
  } else {
    // The raw travel, before any snapping and without sign.
    snprintf(out, (size_t)size, "turned %.0f degrees", fabsf(v.mouse.x - d.from.x) * 0.01f * 57.2958f);
  }
}

void gizmo_draw_readout() {
  char text[96];
  gizmo_readout_text(text, sizeof text);
  if (!text[0]) return;
  modeler_text(text, g_view.mouse.x + 16, g_view.mouse.y + 14, g_model.FSZ - 1, READOUT_COLOR);
}
