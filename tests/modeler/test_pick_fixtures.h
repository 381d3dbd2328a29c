// test_pick_fixtures.h - The view the picking, gizmo and drawing tests look through: a camera set
// straight into g_view, a clean model and view state, and a wall of quads facing the camera.
//
// The usual camera stands at (cx, cy, 10) looking at (cx, cy, 0) with a 50-degree field of view
// through a 200 x 100 view at (30, 40). Seen from 10 units away, one model unit spans
// (100 / 2) / (10 x tan 25 degrees) = 50 / 4.663077 = 10.7225 units on the screen, and the target
// lies at the view's centre (130, 90).
#pragma once

#include "model.h"
#include "view.h"

#include <cmath>

constexpr float FIX_PPU = 10.7225f; // screen units per model unit at depth 10 (above)
constexpr Vector2 FIX_CENTRE = {130, 90};

// A clean model, no selection or drag, default switches, and the camera from eye to target.
inline void fix_view(Vector3 eye, Vector3 target) {
  drag_end();
  model_reset();
  g_model.xray = 0, g_model.mirrorX = 0, g_model.snapOn = 1;
  g_model.knifeOn = 0, g_model.knifeDrag = 0;
  ViewState &v = g_view;
  v.view = {30, 40, 200, 100};
  v.rtW = 200, v.rtH = 100;
  v.cam = Camera3D{eye, target, {0, 1, 0}, 50, CAMERA_PERSPECTIVE};
  v.mouse = FIX_CENTRE;
  v.ctrl = v.shift = v.alt = 0;
  v.boxing = 0, v.boxA = {0, 0};
  v.menuOpen = 0, v.menuSub = -1;
  v.gizmoLen = 0, v.gizmoAt = {0, 0, 0};
  v.hotAxis = -1, v.dragAxis = -1;
  v.snapStep = 0.25f;
  v.hiddenPts.clear();
}

// The usual front camera looking at (cx, cy, 0) from z = 10.
inline void fix_front(float cx = 0, float cy = 0) { fix_view({cx, cy, 10}, {cx, cy, 0}); }

// A w x h wall of quads in the plane z = z0 facing +z (towards the front camera), vertex (i, j)
// at (i, j, z0) with index first + j * (w + 1) + i; face (i, j) is face firstF + j * w + i.
inline int32_t fix_wall(int32_t w, int32_t h, float z0 = 0, int32_t obj = 0) {
  int32_t first = g_model.nv;
  for (int32_t j = 0; j <= h; j++)
    for (int32_t i = 0; i <= w; i++) add_v((float)i, (float)j, z0, obj);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      int32_t a = first + j * (w + 1) + i;
      int32_t q[4] = {a, a + 1, a + w + 2, a + w + 1};
      add_f(4, q, 190, 190, 196, 0);
    }
  return first;
}

// A triangle of three new vertices, counter-clockwise as given; returns its face index.
inline int32_t fix_tri(Vector3 a, Vector3 b, Vector3 c, int32_t obj = 0) {
  int32_t v[3] = {add_v(a.x, a.y, a.z, obj), add_v(b.x, b.y, b.z, obj), add_v(c.x, c.y, c.z, obj)};
  return add_f(3, v, 190, 190, 196, 0);
}

// A left press at p and its release at q (a click when q is within 4 units of p).
inline void fix_release(Vector2 p, Vector2 q) {
  g_view.boxA = p;
  g_view.boxing = 1;
  g_view.mouse = q;
  pick_release();
}
inline void fix_click(Vector2 p) { fix_release(p, p); }
