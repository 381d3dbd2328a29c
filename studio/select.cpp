// select.cpp - The studio's selection, picking under the mouse, box selection and the edit
// camera of the 3D view (3D orbit and fly, 2D pan and zoom).
#include "view.h"

#include "side.h"
#include "studio.h"

#include "bridge.h"
#include "console.h"
#include "frame.h"
#include "geom.h"
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "raymath.h"
#include "rlgl.h"
#include "startup.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

// Keeps the studio's selection, finds what lies under the mouse or inside a dragged box, and moves
// the edit camera. An instance pointer kept in the selection, drag or insert state carries one
// hold taken through view_hold, and moving a pointer between slots moves its hold along. Holds
// count only for the game run recorded in g_pick.heldRun, so view_frame_begin must run before a
// frame reads kept pointers. Mouse input enters at view_mouse, which continues a running drag or
// box, or starts one; a finished box goes through part_at and top_of to select_inst or
// toggle_select.
ViewPick g_pick;

namespace {

// The engine run the studio's holds belong to: the game root's creation serial, which no later
// instance of the process shares.
int32_t current_run() { return g_engine.game ? g_engine.game->serial : 0; }

// Everything the studio keeps, dropped without letting go: the holds went with the old run.
void drop_all_kept() {
  side_drop_all();
  // Fields are overwritten without view_hold, because the pointers may refer to instances of a
  // finished run and must not be followed. Counts drop to 0, while -1 marks no reference slot and
  // no handle being dragged.
  g_sel.sel = nullptr;
  g_sel.nmsel = 0;
  g_sel.nExpanded = 0;
  g_sel.refPick = -1;
  g_sel.refTarget = nullptr;
  g_drag.nDragParts = 0;
  g_drag.dragging = -1;
  g_drag.guiDrag = 0;
  g_pick.boxing = 0;
  g_studio.insertTarget = nullptr;
}

// 1 when x is anc or lies inside it.
bool inside(const Instance *x, const Instance *anc) {
  // A null x falls straight through to false, so callers may pass an empty slot such as
  // insertTarget. The walk uses parent links only, so the links between x and anc must still be in
  // place.
  for (; x; x = x->parent)
    if (x == anc) return true;
  return false;
}

bool ctrl_or_shift() {
  return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL) || IsKeyDown(KEY_LEFT_SHIFT) ||
         IsKeyDown(KEY_RIGHT_SHIFT);
}

// Fills the gap with the last entry, so the order of msel is not kept. Loops that remove while
// scanning run from the end down: the entry moved into i has then already been looked at. The list
// is shortened before the hold is released, so the slot no longer refers to the instance at that
// moment.
void msel_remove_at(int i) {
  Instance *gone = g_sel.msel[i];
  g_sel.msel[i] = g_sel.msel[--g_sel.nmsel];
  view_hold(gone, 0);
}

// Swaps the primary selection together with its hold; null clears it. Choosing the current primary
// again returns early and leaves its single hold alone.
void set_primary(Instance *p) {
  if (p == g_sel.sel) return;
  view_hold(p, 1);
  // Read after the hold: a hold under another game's run drops every stale pointer first.
  Instance *old = g_sel.sel;
  g_sel.sel = p;
  // The old primary is let go only after g_sel.sel has moved on, so the field does not point at an
  // instance whose hold is gone.
  view_hold(old, 0);
}

void msel_clear() {
  while (g_sel.nmsel > 0) msel_remove_at(g_sel.nmsel - 1);
}

// The view-projection of the edit camera as GetWorldToScreenEx makes it, once for many points.
struct Projector {
  Matrix vp;
  float w, h;
  float ox, oy;
  // Captures camera, texture size and view position at construction. A Projector is therefore good
  // only until one of these changes, and should be built anew for each batch of points.
  Projector() {
    const Camera3D &cam = g_studio.cam;
    w = (float)g_studio.viewTexW, h = (float)g_studio.viewTexH;
    // A view without height gets aspect 1, which avoids dividing by zero.
    float aspect = h > 0 ? w / h : 1;
    Matrix view = MatrixLookAt(cam.position, cam.target, cam.up);
    double n = rlGetCullDistanceNear(), f = rlGetCullDistanceFar();
    Matrix proj;
    if (cam.projection == CAMERA_PERSPECTIVE) {
      proj = MatrixPerspective(cam.fovy * DEG2RAD, aspect, n, f);
    } else {
      // For an orthographic camera fovy is the visible height in world units, not an angle, so
      // half of it reaches from the centre to the top edge.
      double top = cam.fovy / 2.0, right = top * aspect;
      proj = MatrixOrtho(-right, right, -top, top, n, f);
    }
    vp = MatrixMultiply(view, proj);
    ox = g_studio.viewRect.x, oy = g_studio.viewRect.y;
  }
  // Multiplies by the matrix, divides by w and maps -1..1 to the view's pixels, turning y over
  // because screen y grows downward. A result of (0, 0) after the division lands in the middle of
  // the view. Points behind a perspective camera have a negative w and come out mirrored, so test
  // in_front first.
  Vector2 at(const float p[3]) const {
    float x = vp.m0 * p[0] + vp.m4 * p[1] + vp.m8 * p[2] + vp.m12;
    float y = vp.m1 * p[0] + vp.m5 * p[1] + vp.m9 * p[2] + vp.m13;
    float ww = vp.m3 * p[0] + vp.m7 * p[1] + vp.m11 * p[2] + vp.m15;
    return {(x / ww + 1.0f) / 2.0f * w + ox, (-(y / ww) + 1.0f) / 2.0f * h + oy};
  }
};

void part_axes(const Instance *part, Mat3 *R) {
  const float *o = part->orientation;
  // Unturned parts skip the sines and cosines of geom_rot_matrix.
  if (o[0] == 0 && o[1] == 0 && o[2] == 0)
    mat3_identity(R);
  else
    geom_rot_matrix(o, R);
}

// Fully transparent and locked parts let the mouse through to what is behind them. A transparency
// that is not a number still counts as pickable, since the comparison with 1 fails.
bool pickable(const Instance *p) { return !(p->transparency >= 1) && !p->locked; }

} // namespace

// The common gate for taking (on = 1) and releasing (on = 0) a hold on a kept pointer. Null is
// ignored before the run is even compared.
void view_hold(Instance *p, int on) {
  if (!p) return;
  int32_t run = current_run();
  if (run != g_pick.heldRun) {
    // Another game runs than the one the kept pointers came from: they are stale, and so is
    // any hold of theirs. Let go of nothing, keep nothing.
    drop_all_kept();
    g_pick.heldRun = run;
    // A release that arrives after the run changed stops here, as its hold belonged to the old
    // run; a new hold goes on and is taken under the new run.
    if (!on) return;
  }
  inst_hold(p, on);
}

// On a change of run, including to or from no game (run 0), everything kept is dropped and the
// sweep for destroyed instances is skipped, because the sweep would read through pointers of the
// old run.
void view_frame_begin() {
  if (current_run() != g_pick.heldRun) {
    drop_all_kept();
    g_pick.heldRun = current_run();
    return;
  }
  view_drop_destroyed();
}

// Clears destroyed instances out of the kept slots and releases their holds. The multi-selection
// is swept first, so whatever is promoted to primary below is known not to be destroyed.
void view_drop_destroyed() {
  for (int i = g_sel.nmsel - 1; i >= 0; i--)
    if (g_sel.msel[i]->destroyed) msel_remove_at(i);
  if (g_sel.sel && g_sel.sel->destroyed) {
    Instance *next = nullptr;
    if (g_sel.nmsel > 0) {
      next = g_sel.msel[--g_sel.nmsel]; // its hold moves with it
      Instance *old = g_sel.sel;
      g_sel.sel = next;
      view_hold(old, 0);
    } else {
      set_primary(nullptr);
    }
  }
  for (int i = g_sel.nExpanded - 1; i >= 0; i--)
    if (g_sel.expanded[i]->destroyed) {
      Instance *gone = g_sel.expanded[i];
      g_sel.expanded[i] = g_sel.expanded[--g_sel.nExpanded];
      view_hold(gone, 0);
    }
  for (int i = g_drag.nDragParts - 1; i >= 0; i--)
    if (g_drag.dragParts[i]->destroyed) {
      Instance *gone = g_drag.dragParts[i];
      g_drag.dragParts[i] = g_drag.dragParts[g_drag.nDragParts - 1];
      // dragPartPos0 runs parallel to dragParts, so the start position must move with its part;
      // otherwise the moved part would be dragged from another part's origin.
      for (int k = 0; k < 3; k++) g_drag.dragPartPos0[i][k] = g_drag.dragPartPos0[g_drag.nDragParts - 1][k];
      g_drag.nDragParts--;
      view_hold(gone, 0);
    }
  // Losing the instance whose reference was being picked also ends the pick, so the next click
  // selects normally again.
  if (g_sel.refTarget && g_sel.refTarget->destroyed) {
    view_hold(g_sel.refTarget, 0);
    g_sel.refTarget = nullptr;
    g_sel.refPick = -1;
  }
  side_drop_destroyed();
  if (g_studio.insertTarget && g_studio.insertTarget->destroyed) view_hold(std::exchange(g_studio.insertTarget, nullptr), 0);
}

// ---- The selection ----

void select_inst(Instance *p) {
  // While a reference property is being picked, the chosen instance becomes that property's value
  // and the selection stays as it is. Null, a vanished target or a slot beyond the property list
  // cancels the pick.
  if (g_sel.refPick >= 0) {
    Instance *t = g_sel.refTarget;
    int slot = g_sel.refPick;
    char line[400];
    if (p && t && !t->destroyed && t->prop_list && slot < t->prop_list->count) {
      // The undo state is taken before the property changes, so that it records the old value.
      undo_push();
      studio_set_ref(t, slot, p);
      snprintf(line, sizeof line, "%s.%s = %s", t->name, t->prop_list->descs[slot]->name, p->name);
      con_add(CON_INFO, line);
    } else {
      con_add(CON_INFO, "Cancelled.");
    }
    g_sel.refPick = -1;
    g_sel.refTarget = nullptr;
    // The target's hold is released last, after its name and property list have been read and the
    // field cleared.
    view_hold(t, 0);
    return;
  }
  // The new primary takes its hold before the multi-selection gives up its own. If p was in msel,
  // it stays held throughout.
  set_primary(p);
  msel_clear();
  g_studio.activeField = -1;
  if (p) expand_to(p);
}

void toggle_select(Instance *p) {
  if (!p) return;
  if (!g_sel.sel) {
    select_inst(p);
    return;
  }
  // Taking the primary out promotes msel[0] and moves the last entry into its place. With primary
  // A and msel B, C, D, toggling A leaves primary B and msel D, C. With nothing else selected the
  // selection becomes empty.
  if (p == g_sel.sel) {
    if (g_sel.nmsel == 0) {
      set_primary(nullptr);
      return;
    }
    Instance *first = g_sel.msel[0];
    g_sel.msel[0] = g_sel.msel[--g_sel.nmsel];
    Instance *old = g_sel.sel;
    g_sel.sel = first; // its hold moves from msel to the primary
    view_hold(old, 0);
    return;
  }
  for (int i = 0; i < g_sel.nmsel; i++)
    if (g_sel.msel[i] == p) {
      msel_remove_at(i);
      return;
    }
  // A full multi-selection ignores further additions, and no hold is taken for them.
  if (g_sel.nmsel >= SEL_MAX) return;
  view_hold(p, 1);
  g_sel.msel[g_sel.nmsel++] = p;
}

void expand_to(Instance *p) {
  if (!p) return;
  // Opens the ancestors only, which is enough to make p visible in the tree; p itself is not
  // expanded.
  for (Instance *a = p->parent; a; a = a->parent) expand_add(a);
}

// Writes the selection to out without instances that lie below another selected one, primary
// first, and returns the count. With a Model and a part inside it both selected, only the Model is
// listed, so an action on the list does not reach the part twice. The caller's array must have
// room for the primary plus all of msel.
int sel_list(Instance **out) {
  if (!g_sel.sel) return 0;
  Instance *cand[SEL_LIST_MAX];
  int n = 0;
  cand[n++] = g_sel.sel;
  for (int i = 0; i < g_sel.nmsel; i++)
    if (!g_sel.msel[i]->destroyed) cand[n++] = g_sel.msel[i];
  std::unordered_set<const Instance *> set(cand, cand + n);
  int m = 0;
  for (int i = 0; i < n; i++) {
    bool under = false;
    for (const Instance *a = cand[i]->parent; a && !under; a = a->parent) under = set.count(a) > 0;
    if (!under) out[m++] = cand[i];
  }
  return m;
}

// Removes p and what lies inside it from the selection, the pending reference pick, the insert
// target and the dragged parts. It finds descendants by their parent links, so it has to run while
// those still lead up to p.
void forget(Instance *p) {
  if (!p) return;
  side_forget(p);
  for (int i = g_sel.nmsel - 1; i >= 0; i--)
    if (inside(g_sel.msel[i], p)) msel_remove_at(i);
  if (g_sel.sel && inside(g_sel.sel, p)) {
    if (g_sel.nmsel > 0) {
      Instance *old = g_sel.sel;
      // The last multi-selected entry becomes primary and brings its hold along. Entries inside p
      // were removed above, so the replacement lies outside p.
      g_sel.sel = g_sel.msel[--g_sel.nmsel];
      view_hold(old, 0);
    } else {
      set_primary(nullptr);
    }
  }
  if (g_sel.refTarget && inside(g_sel.refTarget, p)) {
    view_hold(g_sel.refTarget, 0);
    g_sel.refTarget = nullptr;
    g_sel.refPick = -1;
  }
  if (inside(g_studio.insertTarget, p)) view_hold(std::exchange(g_studio.insertTarget, nullptr), 0);
  for (int i = 0; i < g_sel.nExpanded; i++)
    if (g_sel.expanded[i] == p) {
      g_sel.expanded[i] = g_sel.expanded[--g_sel.nExpanded];
      view_hold(p, 0);
      break;
    }
  for (int i = g_drag.nDragParts - 1; i >= 0; i--)
    if (inside(g_drag.dragParts[i], p)) {
      Instance *gone = g_drag.dragParts[i];
      int last = --g_drag.nDragParts;
      g_drag.dragParts[i] = g_drag.dragParts[last];
      for (int k = 0; k < 3; k++) g_drag.dragPartPos0[i][k] = g_drag.dragPartPos0[last][k];
      view_hold(gone, 0);
    }
}

void sel_clear() {
  set_primary(nullptr);
  msel_clear();
  if (g_sel.refTarget) view_hold(g_sel.refTarget, 0);
  g_sel.refTarget = nullptr;
  g_sel.refPick = -1;
}

void expand_clear() {
  while (g_sel.nExpanded > 0) view_hold(g_sel.expanded[--g_sel.nExpanded], 0);
}

// ---- Picking ----

float ray_part(Ray ray, const Instance *part) {
  // Slab test in the part's own axes: the ray is cut against three pairs of faces and hits if the
  // three intervals overlap. Returns -1 for a miss, otherwise a distance measured in lengths of
  // ray.direction. For a size of 4 along z, centred at 0, a ray from z = 10 towards -z gives 8 and
  // 12, so 8 is returned.
  Mat3 R;
  part_axes(part, &R);
  const float rel[3] = {ray.position.x - part->position[0], ray.position.y - part->position[1],
                        ray.position.z - part->position[2]};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  float tmin = -1e30f, tmax = 1e30f;
  for (int a = 0; a < 3; a++) {
    // Column a of the rotation is the part's local axis a in world space; o and v below are the
    // ray's start and direction along it.
    float ax[3] = {R.m[a], R.m[3 + a], R.m[6 + a]};
    float o = rel[0] * ax[0] + rel[1] * ax[1] + rel[2] * ax[2];
    float v = d[0] * ax[0] + d[1] * ax[1] + d[2] * ax[2];
    float h = part->size[a] / 2;
    // A ray parallel to this pair of faces would divide by nearly zero. It misses if it starts
    // outside the pair, and otherwise this axis sets no limit.
    if (std::fabs(v) < 1e-8f) {
      if (o < -h || o > h) return -1;
      continue;
    }
    float t1 = (-h - o) / v, t2 = (h - o) / v;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return -1;
  }
  // A negative exit means the whole part lies behind the ray's start. When the start is inside the
  // part, the entry is negative and the exit distance is returned instead.
  if (tmax < 0) return -1;
  return tmin > 0 ? tmin : tmax;
}

Ray view_ray(Vector2 screen) {
  // The camera is rendered into a texture placed at viewRect, so window coordinates are first made
  // relative to that corner.
  const Rectangle &v = g_studio.viewRect;
  return GetScreenToWorldRayEx(Vector2{screen.x - v.x, screen.y - v.y}, g_studio.cam, g_studio.viewTexW,
                               g_studio.viewTexH);
}

Instance *part_at(Vector2 screen, float *dist) {
  Ray ray = view_ray(screen);
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  Instance *best = nullptr;
  float bestD = 1e30f;
  const float dd = ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y +
                   ray.direction.z * ray.direction.z;
  for (int i = 0; i < n; i++) {
    Instance *p = parts[i];
    if (!pickable(p)) continue;
    // A part whose bounding sphere the ray's line passes outside of cannot be hit: most parts
    // of a big world are turned away here without the turn's sines and cosines.
    float oc[3] = {p->position[0] - ray.position.x, p->position[1] - ray.position.y, p->position[2] - ray.position.z};
    float t = oc[0] * ray.direction.x + oc[1] * ray.direction.y + oc[2] * ray.direction.z;
    // Squared distance from the part's centre to the ray's line, compared with the squared half
    // diagonal: a 2 x 2 x 2 part has r2 = 12 / 4 = 3. The small margin absorbs rounding, and
    // values that are not finite go on to the exact test.
    float far2 = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - (dd > 0 ? t * t / dd : 0);
    float r2 = (p->size[0] * p->size[0] + p->size[1] * p->size[1] + p->size[2] * p->size[2]) / 4;
    if (std::isfinite(far2) && std::isfinite(r2) && far2 > r2 * 1.001f + 1e-4f) continue;
    float d = ray_part(ray, p);
    if (d >= 0 && d < bestD) {
      bestD = d;
      best = p;
    }
  }
  // A miss reports 1e30, so callers can compare distances without checking for null first.
  if (dist) *dist = best ? bestD : 1e30f;
  return best;
}

Instance *part_under_mouse(float *dist) { return part_at(GetMousePosition(), dist); }

// Turns a clicked part into the Model to select. It climbs through Models and Folders below the
// workspace and takes the outermost: a part in Model B inside Model A gives A. If the outermost is
// a Folder, or Alt is held, p itself is returned.
Instance *top_of(Instance *p) {
  if (!p || IsKeyDown(KEY_LEFT_ALT) || IsKeyDown(KEY_RIGHT_ALT)) return p;
  Instance *top = nullptr;
  for (Instance *a = p->parent; a && a != g_engine.workspace; a = a->parent) {
    if (strcmp(a->class_name, "Model") != 0 && strcmp(a->class_name, "Folder") != 0) break;
    top = a;
  }
  if (top && top != p && strcmp(top->class_name, "Model") == 0) return top;
  return p;
}

// Grows mn and mx by the parts at and below p. Both arrays may be uninitialised while *found is 0,
// as the first part sets all six values. Calls can be chained with the same found to gather
// several subtrees into one box.
void bounds_rec(const Instance *p, float mn[3], float mx[3], int *found) {
  if (!p) return;
  auto grow = [&](const Instance *x) {
    if (!x->is_part) return;
    float lo[3], hi[3];
    part_aabb(x, lo, hi);
    for (int k = 0; k < 3; k++) {
      if (!*found || lo[k] < mn[k]) mn[k] = lo[k];
      if (!*found || hi[k] > mx[k]) mx[k] = hi[k];
    }
    *found = 1;
  };
  grow(p);
  inst_walk_below(p, [&](Instance *c) {
    grow(c);
    return 1;
  });
}

namespace {
bool in_world_not_world(const Instance *p) {
  return p && g_engine.workspace && p != g_engine.workspace && inside(p, g_engine.workspace);
}
SelBox *box_from_bounds(SelBox *out, const float mn[3], const float mx[3]) {
  *out = SelBox{};
  // World-aligned box: centre and half size per axis, with unit axes. Bounds 0 to 4 give centre 2
  // and half size 2.
  for (int k = 0; k < 3; k++) {
    out->c[k] = (mn[k] + mx[k]) / 2;
    out->h[k] = (mx[k] - mn[k]) / 2;
    out->ax[k][k] = 1;
  }
  out->valid = 1;
  return out;
}
} // namespace

// A single part gets a box turned with it; other instances get the world-aligned bounds of the
// parts below them. valid stays 0 outside the workspace, for the workspace itself and where no
// parts are found.
SelBox *box_of(SelBox *out, const Instance *p) {
  *out = SelBox{};
  if (!in_world_not_world(p)) return out;
  if (p->is_part) {
    Mat3 R;
    part_axes(p, &R);
    for (int k = 0; k < 3; k++) {
      out->c[k] = p->position[k];
      out->h[k] = p->size[k] / 2;
      for (int j = 0; j < 3; j++) out->ax[k][j] = R.m[3 * j + k];
    }
    out->valid = 1;
    return out;
  }
  float mn[3], mx[3];
  int found = 0;
  bounds_rec(p, mn, mx, &found);
  return found ? box_from_bounds(out, mn, mx) : out;
}

SelBox *sel_box(SelBox *out) {
  // One selected instance keeps its own turned box, while several share one world-aligned box
  // around all their parts.
  if (g_sel.nmsel == 0) return box_of(out, g_sel.sel);
  *out = SelBox{};
  float mn[3], mx[3];
  int found = 0;
  if (in_world_not_world(g_sel.sel)) bounds_rec(g_sel.sel, mn, mx, &found);
  for (int i = 0; i < g_sel.nmsel; i++) {
    Instance *m = g_sel.msel[i];
    if (!m->destroyed && in_world_not_world(m)) bounds_rec(m, mn, mx, &found);
  }
  return found ? box_from_bounds(out, mn, mx) : out;
}

int in_front(const float p[3]) {
  const Camera3D &c = g_studio.cam;
  float a[3] = {p[0] - c.position.x, p[1] - c.position.y, p[2] - c.position.z};
  float f[3] = {c.target.x - c.position.x, c.target.y - c.position.y, c.target.z - c.position.z};
  // Positive when the point lies on the viewing side of the plane through the camera; a point
  // exactly on that plane does not count.
  return a[0] * f[0] + a[1] * f[1] + a[2] * f[2] > 0;
}

Vector2 to_screen(const float p[3]) { return Projector().at(p); }

void finish_box() {
  const float x0 = std::min(g_pick.boxA[0], g_pick.boxB[0]), y0 = std::min(g_pick.boxA[1], g_pick.boxB[1]);
  const float w = std::fabs(g_pick.boxB[0] - g_pick.boxA[0]), h = std::fabs(g_pick.boxB[1] - g_pick.boxA[1]);
  // Less than 5 pixels of movement both ways is treated as a click at the point where the button
  // went down.
  if (w < 5 && h < 5) {
    Instance *hit = top_of(part_at(Vector2{g_pick.boxA[0], g_pick.boxA[1]}, nullptr));
    if (g_pick.boxAdd)
      toggle_select(hit);
    else
      select_inst(hit);
    return;
  }
  if (!g_pick.boxAdd) select_inst(nullptr);
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  Projector proj;
  std::vector<Instance *> list;
  std::unordered_set<const Instance *> tried; // a top already judged is judged the same again
  for (int i = 0; i < n && (int)list.size() < SEL_LIST_MAX; i++) {
    if (!pickable(parts[i])) continue;
    Instance *t = top_of(parts[i]);
    if (!tried.insert(t).second) continue;
    float mn[3], mx[3];
    int found = 0;
    bounds_rec(t, mn, mx, &found);
    if (!found) continue;
    bool all = true;
    for (int k = 0; k < 8 && all; k++) {
      // The bits of k choose the corner: k = 5 takes the maximum in x and z and the minimum in y.
      // All eight corners must be in front of the camera and within the rectangle, so a merely
      // touched object is not selected.
      const float c[3] = {(k & 1) ? mx[0] : mn[0], (k & 2) ? mx[1] : mn[1], (k & 4) ? mx[2] : mn[2]};
      if (!in_front(c)) {
        all = false;
        break;
      }
      Vector2 s = proj.at(c);
      all = s.x >= x0 && s.x <= x0 + w && s.y >= y0 && s.y <= y0 + h;
    }
    if (all) list.push_back(t);
  }
  if (list.empty()) return;
  // Instances selected before an additive box are looked up here, so they do not enter msel a
  // second time.
  std::unordered_set<const Instance *> have(g_sel.msel, g_sel.msel + g_sel.nmsel);
  for (Instance *t : list) {
    if (t == g_sel.sel || have.count(t)) continue;
    if (!g_sel.sel) {
      select_inst(t);
    } else if (g_sel.nmsel < SEL_MAX) {
      view_hold(t, 1);
      g_sel.msel[g_sel.nmsel++] = t;
      have.insert(t);
    }
  }
  char line[200];
  snprintf(line, sizeof line, "%d selected. Move them together, Del to delete, Ctrl+D to copy, Ctrl+G to group.",
           g_sel.nmsel + 1);
  con_add(CON_INFO, line);
}

// ---- The camera ----

namespace {
bool fly_keys_free() {
  const StudioState &s = g_studio;
  // Ctrl is excluded so that shortcuts such as Ctrl+D do not also fly the camera.
  return s.activeField < 0 && !s.openDialog && !s.helpOpen && !s.exportAsk && !s.settingsOpen &&
         !IsKeyDown(KEY_LEFT_CONTROL) && !IsKeyDown(KEY_RIGHT_CONTROL) && !editor_showing();
}
} // namespace

void camera_controls(int hover, float dt) {
  StudioState &s = g_studio;
  Camera3D &cam = s.cam;
  const Vector2 md = GetMouseDelta();
  const float wheel = GetMouseWheelMove();
  if (!engine_is_2d()) {
    // An orthographic camera here was left by the 2D branch, so the 3D view starts again from a
    // fixed position and angle.
    if (cam.projection == CAMERA_ORTHOGRAPHIC) {
      cam.projection = CAMERA_PERSPECTIVE;
      cam.fovy = 70;
      cam.position = Vector3{30, 25, 40};
      cam.up = Vector3{0, 1, 0};
      s.camYaw = 0.6f;
      s.camPitch = 0.45f;
    }
    const float cy = std::cos(s.camYaw), sy = std::sin(s.camYaw);
    const float cp = std::cos(s.camPitch), sp = std::sin(s.camPitch);
    // Yaw 0 and pitch 0 look along -z with +x to the right, and a positive pitch looks down. These
    // vectors use the angles from before this call's mouse movement, which shows from the next
    // call on.
    const Vector3 f = {-sy * cp, -sp, -cy * cp}, r = {cy, 0, -sy};
    // Looking starts only over the view but lasts until the button is released, even if the mouse
    // leaves it.
    if (hover && IsMouseButtonPressed(MOUSE_BUTTON_RIGHT)) g_pick.looking = 1;
    if (!IsMouseButtonDown(MOUSE_BUTTON_RIGHT)) g_pick.looking = 0;
    if (g_pick.looking) {
      s.camYaw -= md.x * 0.006f * s.setLookSens;
      // The limit of 1.5 radians stays just short of straight up or down, where the view direction
      // would be parallel to cam.up.
      s.camPitch = std::clamp(s.camPitch + md.y * 0.006f * s.setLookSens, -1.5f, 1.5f);
    }
    if (fly_keys_free()) {
      float step = dt * (IsKeyDown(KEY_LEFT_SHIFT) ? 12.0f : 45.0f) * s.setCamSpeed;
      auto add = [&](Vector3 v, float k) {
        cam.position.x += v.x * k, cam.position.y += v.y * k, cam.position.z += v.z * k;
      };
      if (IsKeyDown(KEY_W)) add(f, step);
      if (IsKeyDown(KEY_S)) add(f, -step);
      if (IsKeyDown(KEY_D)) add(r, step);
      if (IsKeyDown(KEY_A)) add(r, -step);
      if (IsKeyDown(KEY_E)) cam.position.y += step;
      if (IsKeyDown(KEY_Q)) cam.position.y -= step;
    }
    if (hover && wheel != 0) {
      float k = wheel * 4 * s.setZoomSpeed;
      cam.position.x += f.x * k, cam.position.y += f.y * k, cam.position.z += f.z * k;
    }
    // The target is rebuilt one unit ahead of the position, so code that moves the 3D camera needs
    // to set only the position.
    cam.target = Vector3{cam.position.x + f.x, cam.position.y + f.y, cam.position.z + f.z};
    return;
  }
  StudioSelection &v = g_sel;
  // World units per pixel, since cam2dZoom is the visible height: a zoom of 20 in a view 500
  // pixels high gives 0.04.
  const float u = s.viewTexH > 0 ? v.cam2dZoom / (float)s.viewTexH : v.cam2dZoom;
  if (hover && (IsMouseButtonPressed(MOUSE_BUTTON_RIGHT) || IsMouseButtonPressed(MOUSE_BUTTON_MIDDLE)))
    g_pick.panning = 1;
  if (!IsMouseButtonDown(MOUSE_BUTTON_RIGHT) && !IsMouseButtonDown(MOUSE_BUTTON_MIDDLE)) g_pick.panning = 0;
  if (g_pick.panning) {
    // The camera moves against the mouse so the world follows it; y has the other sign because
    // screen y grows downward.
    v.cam2dX -= md.x * u;
    v.cam2dY += md.y * u;
  }
  if (fly_keys_free()) {
    float step = v.cam2dZoom * 0.9f * dt * s.setCamSpeed;
    if (IsKeyDown(KEY_W)) v.cam2dY += step;
    if (IsKeyDown(KEY_S)) v.cam2dY -= step;
    if (IsKeyDown(KEY_D)) v.cam2dX += step;
    if (IsKeyDown(KEY_A)) v.cam2dX -= step;
  }
  if (hover && wheel != 0) {
    Vector2 m = GetMousePosition();
    float mx = (m.x - s.viewRect.x - s.viewTexW / 2.0f) * u + v.cam2dX;
    float my = v.cam2dY - (m.y - s.viewRect.y - s.viewTexH / 2.0f) * u;
    float old = v.cam2dZoom;
    float now = std::clamp(old * std::pow(0.88f, wheel * s.setZoomSpeed), 3.0f, 1000.0f);
    // Scales the camera's offset from the world point under the mouse, which keeps that point in
    // place. Zooming from 100 to 88 with the camera at 0 and the mouse at 10 puts the camera at
    // 1.2: the point was 10 of 100 from the centre and is now 8.8 of 88.
    v.cam2dX = (v.cam2dX - mx) * now / old + mx;
    v.cam2dY = (v.cam2dY - my) * now / old + my;
    v.cam2dZoom = now;
  }
  cam.projection = CAMERA_ORTHOGRAPHIC;
  cam.position = Vector3{v.cam2dX, v.cam2dY, 400};
  cam.target = Vector3{v.cam2dX, v.cam2dY, 0};
  cam.up = Vector3{0, 1, 0};
  cam.fovy = v.cam2dZoom;
}

void focus_sel() {
  SelBox b;
  if (!sel_box(&b)->valid) return;
  if (engine_is_2d()) {
    g_sel.cam2dX = b.c[0];
    g_sel.cam2dY = b.c[1];
    // Shows twice the larger side, so a box 10 units high with half size 5 gives a zoom of 20;
    // tiny boxes stop at 10.
    g_sel.cam2dZoom = std::max(4 * std::max(b.h[0], b.h[1]), 10.0f);
    return;
  }
  StudioState &s = g_studio;
  float r = std::max({b.h[0], b.h[1], b.h[2]}), d = 2.5f * r + 8;
  // Steps back from the box's centre against the viewing direction, keeping yaw and pitch. A
  // largest half size of 2 gives a distance of 13. The target follows in the next camera_controls
  // call.
  s.cam.position = Vector3{b.c[0] + d * std::sin(s.camYaw) * std::cos(s.camPitch), b.c[1] + d * std::sin(s.camPitch),
                           b.c[2] + d * std::cos(s.camYaw) * std::cos(s.camPitch)};
}

// ---- The view's mouse ----

namespace {
// The corner of the selected GUI object within 6 units of the mouse: 2 top-left, 3 top-right,
// 4 bottom-left, 5 bottom-right; 0 none.
int gui_corner_under(Vector2 m) {
  if (!g_studio.showGui || !g_sel.sel || !inst_isa(g_sel.sel, "GuiObject")) return 0;
  Rectangle r;
  if (!gui_rect_of(g_sel.sel, &r)) return 0;
  const float cx[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
  const float cy[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
  for (int k = 0; k < 4; k++)
    if (std::fabs(m.x - cx[k]) <= 6 && std::fabs(m.y - cy[k]) <= 6) return k + 2;
  return 0;
}
} // namespace

// Handles one frame of the left button and returns the handle under the mouse, or -1. Running
// drags and boxes come before the test of hot, so they continue and end properly when the mouse is
// outside the view.
int view_mouse(SelBox *box, int hot) {
  StudioState &s = g_studio;
  const Vector2 m = GetMousePosition();
  const bool down = IsMouseButtonDown(MOUSE_BUTTON_LEFT);
  if (g_drag.dragging >= 0) {
    // A drag also ends when the selection has become empty, for example because the dragged
    // instance was destroyed.
    if (down && g_sel.sel)
      update_drag(box);
    else
      view_drag_end();
    // The caller's box is measured again so that it matches where the drag has just moved the
    // parts.
    sel_box(box);
    return -1;
  }
  if (g_drag.guiDrag) {
    if (down && g_sel.sel)
      gui_drag_update(m);
    else
      gui_drag_end();
    return -1;
  }
  if (g_pick.boxing) {
    if (down) {
      g_pick.boxB[0] = m.x, g_pick.boxB[1] = m.y;
    } else {
      finish_box();
      g_pick.boxing = 0;
    }
    s.mouseTaken = 1;
    return -1;
  }
  if (!hot || s.mouseTaken) return -1;
  int corner = gui_corner_under(m);
  int handle = -1;
  if (corner) {
    SetMouseCursor(corner == 2 || corner == 5 ? MOUSE_CURSOR_RESIZE_NWSE : MOUSE_CURSOR_RESIZE_NESW);
  } else {
    handle = box->valid ? hit_handle(box, m) : -1;
    SetMouseCursor(MOUSE_CURSOR_DEFAULT);
  }
  if (!IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return handle;
  s.mouseTaken = 1;
  s.activeField = -1;
  auto start_box = [&] {
    g_pick.boxA[0] = g_pick.boxB[0] = m.x;
    g_pick.boxA[1] = g_pick.boxB[1] = m.y;
    g_pick.boxing = 1;
    // Ctrl or Shift counts as it was when the button went down, not when it is released.
    g_pick.boxAdd = ctrl_or_shift();
  };
  if (corner) {
    // A press is offered to a GUI corner first, then a 3D handle, then a GUI object, and last it
    // starts a box. While a reference is being picked GUI objects are passed over, and a click
    // ends in finish_box.
    gui_drag_begin(corner, m);
  } else if (s.showGui && handle < 0 && g_sel.refPick < 0) {
    Instance *hit = gui_pick(m);
    if (hit) {
      select_inst(hit);
      // Internal GUI objects can be selected but are not dragged.
      if (!hit->internal) gui_drag_begin(1, m);
    } else {
      start_box();
    }
  } else if (s.showGui && handle < 0) {
    start_box();
  } else if (handle >= 0) {
    drag_begin(handle, m);
  } else {
    start_box();
  }
  return handle;
}
