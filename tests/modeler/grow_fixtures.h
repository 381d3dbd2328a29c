// grow_fixtures.h - What the tests of the growing and cutting operations share: a view for the
// knife to project through without a window, and looking up a point by its position.
#pragma once

#include "model.h"
#include "view.h"

#include <cmath>

// An 800 x 600 view at the window's top-left corner, its eye at (0, 0, 10) looking at the origin
// with a 45 degree field of view. The middle row of the view (y = 300) is then the plane y = 0.
inline void knife_view() {
  g_view.view = Rectangle{0, 0, 800, 600};
  g_view.rtW = 800;
  g_view.rtH = 600;
  g_view.cam = Camera3D{};
  g_view.cam.position = Vector3{0, 0, 10};
  g_view.cam.target = Vector3{0, 0, 0};
  g_view.cam.up = Vector3{0, 1, 0};
  g_view.cam.fovy = 45;
  g_view.cam.projection = CAMERA_PERSPECTIVE;
}

// The first vertex within 1e-4 of (x, y, z) on each axis, or -1.
inline int32_t point_at(float x, float y, float z) {
  for (int32_t i = 0; i < g_model.nv; i++) {
    const ModelVertex &p = g_model.V[i];
    if (fabsf(p.x - x) < 1e-4f && fabsf(p.y - y) < 1e-4f && fabsf(p.z - z) < 1e-4f) return i;
  }
  return -1;
}

// The number of vertices within 1e-4 of the plane coordinate (axis 0 x, 1 y, 2 z) = value.
inline int32_t points_on(int axis, float value) {
  int32_t count = 0;
  for (int32_t i = 0; i < g_model.nv; i++) {
    const ModelVertex &p = g_model.V[i];
    float c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    count += fabsf(c - value) < 1e-4f;
  }
  return count;
}
