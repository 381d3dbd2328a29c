// view_later.cpp - Picking, the gizmo and the scene drawing are not built yet: these stand-ins
// select nothing, show no gizmo and draw no model, so that the frame runs without them.
#include "view.h"

void pick_release() { g_view.boxing = 0; }

// The menu opens at the mouse (it draws nothing yet); shapes would be added at the view's target.
void pick_menu_point() {
  g_view.menuAt = g_view.mouse;
  g_view.menuOpen = 1;
  g_view.menuSub = -1;
  g_view.addAt = g_model.camTarget;
}

void pick_draw_box() {}

void gizmo_place() { g_view.gizmoLen = 0; }
void gizmo_draw() {}
int32_t gizmo_hit(Vector2) { return -1; }
void drag_start(int32_t) {}
void drag_update() {}
void drag_end() { g_view.dragAxis = -1; }
void gizmo_draw_readout() {}

void draw_mesh() {}
void draw_faces(int) {}
void draw_dots() {}
void draw_brush_ring() {}
