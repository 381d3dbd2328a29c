// widgets.cpp - The modeler's own small widgets: its hit test and its buttons. Everything of the
// modeler that reacts to the mouse asks over, so nothing reacts while the studio keeps the mouse.
#include "view.h"

int over(Rectangle r) { return g_view.mouseOk && CheckCollisionPointRec(g_view.mouse, r); }

int button(Rectangle r, const char *label, int lit) {
  const int hot = over(r);
  const Color fill = lit ? Color{48, 140, 230, 255} : hot ? Color{64, 64, 69, 255} : Color{56, 56, 60, 255};
  DrawRectangleRec(r, fill);
  const float size = g_model.FSZ - 1;
  modeler_text(label, r.x + (r.width - modeler_text_w(label, size)) / 2, r.y + (r.height - size) / 2, size,
               Color{222, 222, 222, 255});
  return hot && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
}
