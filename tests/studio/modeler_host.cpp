// modeler_host.cpp - What the studio's modeler tests do to the open model directly, in a file of
// its own: the modeler's internal header shares names (the tools) with the studio's.
#include "model.h"

// Selects every point (Vertex mode) and scales them by (sx, sy, sz) about the origin, as one undo
// step of the modeler.
void modeler_host_scale_all(float sx, float sy, float sz) {
  g_model.mode = MODE_VERTEX;
  for (int32_t i = 0; i < g_model.nv; i++) g_model.vs[i] = 1;
  push_undo();
  xform_points({0, 0, 0}, {sx, sy, sz}, {0, 0, 0}, {0, 1, 0}, 0);
}

// Whether the open model is a new one, and closes the modeler without saving.
int modeler_host_is_new() { return g_model.isNewModel; }
void modeler_host_close() { g_model.isOpen = 0; }
