// winframe.cpp - The studio's own caption and frame on an undecorated window: hit rules, moving,
// maximising and resizing by the mouse.
#include "winframe.h"

#include "studio.h"

#include "gui.h" // g_ui_scale

#include <algorithm>
#include <cmath>

WinFrame g_winframe;

namespace {

constexpr int kMinW = 1000, kMinH = 600; // the window's least size (as start-up sets it)
constexpr double kDoubleClick = 0.5;

// The band at the window's edges that resizes, in pixels: 8 at scale 1, growing with the scale.
float border_px() { return std::round(8 * g_ui_scale); }

// The pointer in window pixels (the layer's mouse position is in interface units).
Vector2 mouse_px() {
  Vector2 m = GetMousePosition();
  return {m.x * g_ui_scale, m.y * g_ui_scale};
}

int cursor_for(int hit) {
  switch (hit) {
  case HIT_LEFT: case HIT_RIGHT: return MOUSE_CURSOR_RESIZE_EW;
  case HIT_TOP: case HIT_BOTTOM: return MOUSE_CURSOR_RESIZE_NS;
  case HIT_TOPLEFT: case HIT_BOTTOMRIGHT: return MOUSE_CURSOR_RESIZE_NWSE;
  case HIT_TOPRIGHT: case HIT_BOTTOMLEFT: return MOUSE_CURSOR_RESIZE_NESW;
  default: return MOUSE_CURSOR_DEFAULT;
  }
}

// One step of a held grab, when the pointer moved since the last. The pointer's place on the
// screen is the window's position plus its place in the window.
void grab_step(WinFrame &f) {
  Vector2 m = mouse_px();
  if (m.x == f.lastMouse.x && m.y == f.lastMouse.y) return;
  f.lastMouse = m;
  Vector2 pos = GetWindowPosition();
  if (f.grab == HIT_CAPTION) {
    // The point grabbed stays under the pointer.
    Vector2 at = {f.grabAt.x - f.grabPos.x, f.grabAt.y - f.grabPos.y};
    SetWindowPosition((int)std::lround(pos.x + m.x - at.x), (int)std::lround(pos.y + m.y - at.y));
    return;
  }
  float dx = pos.x + m.x - f.grabAt.x, dy = pos.y + m.y - f.grabAt.y;
  float x = f.grabPos.x, y = f.grabPos.y, w = f.grabSize.x, h = f.grabSize.y;
  const int g = f.grab;
  if (g == HIT_RIGHT || g == HIT_TOPRIGHT || g == HIT_BOTTOMRIGHT) w = std::max((float)kMinW, f.grabSize.x + dx);
  if (g == HIT_BOTTOM || g == HIT_BOTTOMLEFT || g == HIT_BOTTOMRIGHT) h = std::max((float)kMinH, f.grabSize.y + dy);
  if (g == HIT_LEFT || g == HIT_TOPLEFT || g == HIT_BOTTOMLEFT) {
    w = std::max((float)kMinW, f.grabSize.x - dx);
    x = f.grabPos.x + f.grabSize.x - w; // the right edge stays
  }
  if (g == HIT_TOP || g == HIT_TOPLEFT || g == HIT_TOPRIGHT) {
    h = std::max((float)kMinH, f.grabSize.y - dy);
    y = f.grabPos.y + f.grabSize.y - h; // the bottom edge stays
  }
  if (x != pos.x || y != pos.y) SetWindowPosition((int)std::lround(x), (int)std::lround(y));
  SetWindowSize((int)std::lround(w), (int)std::lround(h));
}

} // namespace

int winframe_attach() {
  WinFrame &f = g_winframe;
  if (f.attached) return 1;
  if (!IsWindowReady()) return 0;
  SetWindowState(FLAG_WINDOW_UNDECORATED);
  f.attached = 1;
  f.active = 1;
  return 1;
}

void winframe_layout(int active, int bar, int buttonsAt, int canResize) {
  WinFrame &f = g_winframe;
  if (!f.attached) return;
  f.active = active, f.bar = bar, f.buttonsAt = buttonsAt, f.canResize = canResize;
}

void winframe_drag_from(int x) { g_winframe.dragFrom = x; }

WinHit winframe_hit(const WinFrame &f, float x, float y, float width, float height, float border, int maximised) {
  if (f.canResize && !maximised) {
    const float b = border, c = 2 * border;
    int top = y < b, bottom = y >= height - b, left = x < b, right = x >= width - b;
    if (top || bottom) {
      if (x < c) return top ? HIT_TOPLEFT : HIT_BOTTOMLEFT;
      if (x >= width - c) return top ? HIT_TOPRIGHT : HIT_BOTTOMRIGHT;
      return top ? HIT_TOP : HIT_BOTTOM;
    }
    if (left || right) {
      if (y < c) return left ? HIT_TOPLEFT : HIT_TOPRIGHT;
      if (y >= height - c) return left ? HIT_BOTTOMLEFT : HIT_BOTTOMRIGHT;
      return left ? HIT_LEFT : HIT_RIGHT;
    }
  }
  if (y < f.bar && x >= f.dragFrom && x < f.buttonsAt) return HIT_CAPTION;
  return HIT_CLIENT;
}

int winframe_mouse() {
  WinFrame &f = g_winframe;
  if (!f.attached || !f.active) {
    f.grab = HIT_CLIENT;
    return 0;
  }
  if (f.grab != HIT_CLIENT) {
    if (!IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
      f.grab = HIT_CLIENT;
      return 1;
    }
    grab_step(f);
    SetMouseCursor(cursor_for(f.grab));
    return 1;
  }
  // Nothing moves or resizes under an open pop-up or modal window.
  if (studio_blocked()) return 0;
  Vector2 m = mouse_px();
  const int maximised = IsWindowState(FLAG_WINDOW_MAXIMIZED);
  WinHit hit = winframe_hit(f, m.x, m.y, (float)GetScreenWidth(), (float)GetScreenHeight(), border_px(), maximised);
  if (hit == HIT_CLIENT) return 0;
  if (hit != HIT_CAPTION) SetMouseCursor(cursor_for(hit));
  if (!IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return hit != HIT_CAPTION;
  if (hit == HIT_CAPTION) {
    double now = GetTime();
    if (f.captionPressAt >= 0 && now - f.captionPressAt < kDoubleClick) {
      f.captionPressAt = -1;
      if (maximised) RestoreWindow();
      else MaximizeWindow();
      return 1;
    }
    f.captionPressAt = now;
    // A maximised window stays where it is.
    if (maximised) return 1;
  }
  Vector2 pos = GetWindowPosition();
  f.grab = hit;
  f.grabAt = {pos.x + m.x, pos.y + m.y};
  f.grabPos = pos;
  f.grabSize = {(float)GetScreenWidth(), (float)GetScreenHeight()};
  f.lastMouse = m;
  return 1;
}
