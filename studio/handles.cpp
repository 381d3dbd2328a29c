// handles.cpp - The move, scale and rotate handles on the selection box, their drags with the
// ribbon's snap steps, and dragging and resizing GUI objects of the game's 2D interface.
#include "view.h"

#include "studio.h"

#include "console.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "rlgl.h"
#include "startup.h"

#include <algorithm>
#include <cmath>

// Turns mouse travel into edits of the selected object, keeping all state between calls in g_drag.
// A press stores the mouse position and the object's starting values; each update recomputes the
// result from those and the total travel, so snapping errors do not pile up. Drawing and hit
// testing share the same two geometry functions, so the handles seen are the handles grabbed.
// drag_begin must run before update_drag, and view_drag_end releases the parts it held; GUI drags
// follow the same pattern with their own fields.
ViewDrag g_drag;

namespace {

constexpr Color AXIS_COLOR[3] = {{222, 70, 60, 255}, {90, 190, 90, 255}, {70, 140, 235, 255}};
constexpr Color HOT_COLOR = {253, 249, 0, 255};
constexpr float TWO_PI = 6.28318531f;

Vector3 v3(const float p[3]) { return Vector3{p[0], p[1], p[2]}; }

// Handles are shown for a valid box, a primary that is not Locked, and a tool other than Select;
// Scale and Rotate only for a part.
bool handles_shown(const SelBox *b) {
  const Instance *p = g_sel.sel;
  if (!b->valid || !p || g_drag.tool == TOOL_SELECT || p->locked) return false;
  return g_drag.tool == TOOL_MOVE || p->is_part;
}

// The nearest multiple of step (halves away from zero); v itself for step 0.
float snap(float v, float step) { return step > 0 ? std::round(v / step) * step : v; }

// Null when the object has no such property. In Position and Size the drags treat entries 1 and 3
// as the x and y pixels.
const double *udim2(const Instance *p, const char *name) {
  const PropSlot *s = prop_get(p, prop_intern(name));
  return s ? s->v : nullptr;
}

} // namespace

// The index packs axis and direction: i / 2 is the axis and an odd i points the negative way, so 3
// is axis 1, negative. With a half-size of 2, a Move handle runs from 2.4 to 5.2 from the centre.
void handle_line(const SelBox *b, int i, Vector3 *start, Vector3 *end) {
  int a = i / 2;
  float s = (i & 1) ? -1.0f : 1.0f;
  float L = g_drag.tool == TOOL_SCALE ? 1.6f : 3.2f;
  float p0[3], p1[3];
  for (int k = 0; k < 3; k++) {
    p0[k] = b->c[k] + s * b->ax[a][k] * (b->h[a] + 0.4f);
    p1[k] = b->c[k] + s * b->ax[a][k] * (b->h[a] + L);
  }
  *start = v3(p0);
  *end = v3(p1);
}

// The ring circles axis a, so it is spanned by the other two axes. Its radius comes from the
// largest half-size, which keeps the three rings equal: halves of 1, 2 and 4 give 5.5.
void ring_point(const SelBox *b, int a, float angle, Vector3 *out) {
  float r = std::max({b->h[0], b->h[1], b->h[2]}) + 1.5f;
  const float *u = b->ax[(a + 1) % 3], *v = b->ax[(a + 2) % 3];
  float c = std::cos(angle), s = std::sin(angle), p[3];
  for (int k = 0; k < 3; k++) p[k] = b->c[k] + u[k] * r * c + v[k] * r * s;
  *out = v3(p);
}

// Clamping t measures to the nearer end when the point lies beyond the segment: from (0,0)-(10,0),
// the point (13,4) is 5 away. The 1e-6 floor avoids dividing by zero when both ends coincide.
float seg_dist(Vector2 p, Vector2 a, Vector2 b) {
  float ex = b.x - a.x, ey = b.y - a.y;
  float t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / std::max(ex * ex + ey * ey, 1e-6f);
  t = std::clamp(t, 0.0f, 1.0f);
  float dx = p.x - (a.x + t * ex), dy = p.y - (a.y + t * ey);
  return std::sqrt(dx * dx + dy * dy);
}

// Answers the nearest handle under 9 pixels away, or -1. For Rotate the number is an axis, 0 to 2;
// otherwise it is a handle_line index, and update_drag decodes it by the same tool.
int hit_handle(const SelBox *b, Vector2 mouse) {
  if (!handles_shown(b)) return -1;
  const bool flat = engine_is_2d();
  int best = -1;
  float bestD = 9;
  if (g_drag.tool == TOOL_ROTATE) {
    for (int a = flat ? 2 : 0; a < 3; a++)
      for (int k = 0; k < 48; k++) {
        Vector3 p, q;
        ring_point(b, a, k * TWO_PI / 48, &p);
        ring_point(b, a, (k + 1) * TWO_PI / 48, &q);
        const float pf[3] = {p.x, p.y, p.z}, qf[3] = {q.x, q.y, q.z};
        if (!in_front(pf)) continue;
        float d = seg_dist(mouse, to_screen(pf), to_screen(qf));
        if (d < bestD) bestD = d, best = a;
      }
    return best;
  }
  for (int i = 0; i < (flat ? 4 : 6); i++) {
    Vector3 s, e;
    handle_line(b, i, &s, &e);
    const float sf[3] = {s.x, s.y, s.z}, ef[3] = {e.x, e.y, e.z};
    if (!in_front(ef)) continue;
    Vector2 se = to_screen(ef);
    float d;
    if (g_drag.tool == TOOL_MOVE) {
      d = seg_dist(mouse, to_screen(sf), se);
    } else {
      float dx = mouse.x - se.x, dy = mouse.y - se.y;
      // The 4 pixels taken off widen the grab zone around the ball: a mouse 12 pixels from its
      // centre counts as 8 and still hits.
      d = std::sqrt(dx * dx + dy * dy) - 4;
    }
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

void draw_handles(const SelBox *b, int hovered) {
  if (!handles_shown(b)) return;
  const bool flat = engine_is_2d();
  // rlgl queues geometry and draws it with the state in force at the flush. Flushing first keeps
  // the scene queued so far depth tested.
  rlDrawRenderBatchActive();
  rlDisableDepthTest();
  auto colour = [&](int axis, int index) {
    return index == hovered || index == g_drag.dragging ? HOT_COLOR : AXIS_COLOR[axis];
  };
  if (g_drag.tool == TOOL_ROTATE) {
    for (int a = flat ? 2 : 0; a < 3; a++)
      for (int k = 0; k < 64; k++) {
        Vector3 p, q;
        ring_point(b, a, k * TWO_PI / 64, &p);
        ring_point(b, a, (k + 1) * TWO_PI / 64, &q);
        DrawLine3D(p, q, colour(a, a));
      }
  } else {
    for (int i = 0; i < (flat ? 4 : 6); i++) {
      Vector3 s, e;
      handle_line(b, i, &s, &e);
      Color c = colour(i / 2, i);
      if (g_drag.tool == TOOL_MOVE) {
        Vector3 m = {e.x + (s.x - e.x) * 0.35f, e.y + (s.y - e.y) * 0.35f, e.z + (s.z - e.z) * 0.35f};
        DrawCylinderEx(s, m, 0.07f, 0.07f, 6, c);
        DrawCylinderEx(m, e, 0.32f, 0, 12, c);
      } else {
        DrawCylinderEx(s, e, 0.06f, 0.06f, 6, c);
        DrawSphere(e, 0.35f, c);
      }
    }
  }
  // The handles must be flushed before the depth test returns, or the scene could hide them.
  rlDrawRenderBatchActive();
  rlEnableDepthTest();
}

// ---- Handle drags ----

void collect_drag_parts(Instance *root) {
  if (!root) return;
  inst_walk_from(root, [&](Instance *p) {
    if (!p->is_part || g_drag.nDragParts >= SEL_MAX) return;
    // Each hold is paired with a release in view_drag_end, or in drag_begin if an older list is
    // still there.
    view_hold(p, 1);
    int i = g_drag.nDragParts++;
    g_drag.dragParts[i] = p;
    for (int k = 0; k < 3; k++) g_drag.dragPartPos0[i][k] = p->position[k];
  });
}

void shift_parts(Instance *root, const float d[3]) {
  if (!root) return;
  inst_walk_from(root, [&](Instance *p) {
    if (!p->is_part) return;
    for (int k = 0; k < 3; k++) p->position[k] += d[k];
    inst_phys_changed(p);
  });
}

void drag_begin(int h, Vector2 mouse) {
  Instance *p = g_sel.sel;
  if (!p) return;
  // Taken before anything moves, so one undo step covers the whole drag.
  undo_push();
  g_drag.dragging = h;
  g_drag.dragStart[0] = mouse.x, g_drag.dragStart[1] = mouse.y;
  for (int k = 0; k < 3; k++) {
    g_drag.dragPos0[k] = p->position[k];
    g_drag.dragSize0[k] = p->size[k];
    g_drag.dragRot0[k] = p->orientation[k];
  }
  while (g_drag.nDragParts > 0) view_hold(g_drag.dragParts[--g_drag.nDragParts], 0);
  collect_drag_parts(p);
  for (int i = 0; i < g_sel.nmsel; i++) {
    Instance *m = g_sel.msel[i];
    bool under = false;
    // Climbs from the member to the root. A member that is the primary, or lies below it, was
    // collected with it already and would otherwise fill a second slot.
    for (const Instance *a = m; a && !under; a = a->parent) under = a == p;
    if (!m->destroyed && !under) collect_drag_parts(m);
  }
  if (g_sel.nmsel > 0 && g_drag.tool != TOOL_MOVE)
    con_add(CON_INFO, "With several things selected only Move works: group them (Ctrl+G) to scale or rotate together.");
}

void view_drag_end() {
  g_drag.dragging = -1;
  while (g_drag.nDragParts > 0) view_hold(g_drag.dragParts[--g_drag.nDragParts], 0);
}

void update_drag(const SelBox *b) {
  Instance *p = g_sel.sel;
  if (g_drag.dragging < 0 || !p) return;
  const Vector2 m = GetMousePosition();
  const float dx = m.x - g_drag.dragStart[0], dy = m.y - g_drag.dragStart[1];
  if (g_drag.tool == TOOL_ROTATE) {
    if (g_sel.nmsel > 0) return;
    int a = g_drag.dragging;
    // Only sideways travel counts, at 0.6 degrees a pixel. The turn is snapped, not the final
    // angle: with a step of 15, 55 pixels give 33, snapped to 30, so a start of 10 ends at 40.
    float delta = snap(0.6f * dx, g_drag.rotSnap);
    // Brings the angle back into -180 to 180: 170 + 30 = 200 becomes -160.
    float r = std::fmod(g_drag.dragRot0[a] + delta, 360.0f);
    if (r > 180) r -= 360;
    if (r < -180) r += 360;
    p->orientation[a] = r;
    inst_phys_changed(p);
    return;
  }
  if (g_drag.tool != TOOL_MOVE && g_drag.tool != TOOL_SCALE) return;
  if (g_sel.nmsel > 0 && g_drag.tool != TOOL_MOVE) return;
  const int a = g_drag.dragging / 2;
  const float s = (g_drag.dragging & 1) ? -1.0f : 1.0f;
  float tip[3];
  // The tip lies one unit outward from the centre, so its screen offset tells how many pixels a
  // unit covers along the handle.
  for (int k = 0; k < 3; k++) tip[k] = b->c[k] + s * b->ax[a][k];
  Vector2 c0 = to_screen(b->c), c1 = to_screen(tip);
  float ex = c1.x - c0.x, ey = c1.y - c0.y, e2 = ex * ex + ey * ey;
  // Projects the mouse travel onto that offset: if a unit spans 20 pixels to the right, 50 pixels
  // right give 1000 / 400 = 2.5 units. An axis seen end on has almost no length on screen, so it
  // yields 0 instead of a huge jump.
  float t = e2 > 0.0001f ? (dx * ex + dy * ey) / e2 : 0;
  t = snap(t, g_drag.moveSnap);
  if (g_drag.tool == TOOL_MOVE) {
    for (int i = 0; i < g_drag.nDragParts; i++) {
      for (int k = 0; k < 3; k++) g_drag.dragParts[i]->position[k] = g_drag.dragPartPos0[i][k] + t * s * b->ax[a][k];
      inst_phys_changed(g_drag.dragParts[i]);
    }
    return;
  }
  if (!p->is_part) return;
  // The centre shifts by half the real growth, which keeps the opposite face still even at the 0.2
  // minimum. From size 4, t = 2 gives 6 and a shift of 1; t = -5 gives 0.2 and a shift of -1.9.
  float now = std::max(g_drag.dragSize0[a] + t, 0.2f);
  p->size[a] = now;
  for (int k = 0; k < 3; k++) p->position[k] = g_drag.dragPos0[k] + (now - g_drag.dragSize0[a]) / 2 * s * b->ax[a][k];
  inst_phys_changed(p);
}

// ---- GUI object drags ----

void gui_drag_begin(int mode, Vector2 mouse) {
  Instance *p = g_sel.sel;
  const double *pos = p ? udim2(p, "Position") : nullptr, *size = p ? udim2(p, "Size") : nullptr;
  if (!pos || !size) return;
  g_drag.guiDrag = mode;
  g_drag.guiDragMoved = 0;
  for (int k = 0; k < 4; k++) g_drag.guiPos0[k] = pos[k], g_drag.guiSize0[k] = size[k];
  g_drag.guiDragStart[0] = mouse.x, g_drag.guiDragStart[1] = mouse.y;
}

void gui_drag_update(Vector2 mouse) {
  Instance *p = g_sel.sel;
  if (!g_drag.guiDrag || !p) return;
  PropSlot *ps = prop_edit(p, prop_intern("Position")), *ss = prop_edit(p, prop_intern("Size"));
  if (!ps || !ss) return gui_drag_end();
  const double *anchor = udim2(p, "AnchorPoint");
  const double ax = anchor ? anchor[0] : 0, ay = anchor ? anchor[1] : 0;
  const double dx = std::round(mouse.x - g_drag.guiDragStart[0]), dy = std::round(mouse.y - g_drag.guiDragStart[1]);
  double *pos = ps->v, *size = ss->v;
  if (!g_drag.guiDragMoved) {
    // Until one direction reaches 3 pixels the press counts as a click and adds no undo step. Once
    // passed, the test is skipped, so the object can be dragged back to its start.
    if (std::fabs(dx) < 3 && std::fabs(dy) < 3) return;
    // The snapshot holds the object as it was at the press.
    pos[1] = g_drag.guiPos0[1], pos[3] = g_drag.guiPos0[3];
    size[1] = g_drag.guiSize0[1], size[3] = g_drag.guiSize0[3];
    undo_push();
    g_drag.guiDragMoved = 1;
  }
  const double x0 = g_drag.guiPos0[1], y0 = g_drag.guiPos0[3];
  const double w0 = g_drag.guiSize0[1], h0 = g_drag.guiSize0[3];
  const int mode = g_drag.guiDrag;
  if (mode == 1) {
    pos[1] = x0 + dx;
    pos[3] = y0 + dy;
    return;
  }
  // Modes 3 and 5 drag the right edge, the others the left. Position marks the anchor point, so it
  // shifts by the anchor's share of the growth to hold the opposite edge: with ax 0.5, widening
  // 100 to 120 moves it by 10.
  if (mode == 3 || mode == 5) {
    size[1] = w0 + dx;
    pos[1] = x0 + ax * (size[1] - w0);
  } else {
    size[1] = w0 - dx;
    pos[1] = x0 - (1 - ax) * (size[1] - w0);
  }
  // Modes 2 and 3 drag the top edge, where moving down shrinks the object; the others drag the
  // bottom.
  if (mode == 2 || mode == 3) {
    size[3] = h0 - dy;
    pos[3] = y0 - (1 - ay) * (size[3] - h0);
  } else {
    size[3] = h0 + dy;
    pos[3] = y0 + ay * (size[3] - h0);
  }
}

// Leaves Position and Size as last written; nothing is restored.
void gui_drag_end() { g_drag.guiDrag = 0; }
