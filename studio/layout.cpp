// layout.cpp - The panel layout, its three splitters, the interface scale and the two preference
// files of the working directory: studio_layout.txt (side width, bottom height, explorer share,
// interface scale) and studio_settings.txt (the camera preferences).
//
// A value read from either file replaces its default only when it is finite and inside its range;
// every other value keeps its default on its own, without a message. Both files are written to a
// temporary file first and renamed into place, so a failed write leaves the old file whole.
#include "studio.h"

#include "console.h"
#include "files.h" // plat_write_file
#include "gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const kLayoutFile = "studio_layout.txt";
const char *const kSettingsFile = "studio_settings.txt";

// Writes text to path whole or not at all (a file that can't be written is left as it was).
void write_whole(const char *path, const char *text) { plat_write_file(path, text, strlen(text)); }

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

} // namespace

void read_layout() {
  FILE *f = fopen(kLayoutFile, "rb");
  if (!f) return;
  // Whole numbers are read as long, so a number too large for an int is refused, not wrapped.
  long side = 0, out = 0;
  float split = 0, scale = 0;
  int n = fscanf(f, "%ld %ld %f %f", &side, &out, &split, &scale);
  fclose(f);
  if (n < 3) return;  // not a layout line at all
  StudioState &s = g_studio;
  if (side >= 200 && side <= 3000) s.layoutSideW = (int32_t)side;
  if (out >= 60 && out <= 3000) s.layoutOutH = (int32_t)out;
  if (in_range(split, 0.1, 0.9)) s.layoutSplit = split;
  // A layout of three values comes from before the scale was kept: the monitor's scale stays.
  if (n == 4 && in_range(scale, 0.75, 3)) set_ui_scale(scale, 0);
}

void read_studio_settings() {
  FILE *f = fopen(kSettingsFile, "rb");
  if (!f) return;
  StudioState &s = g_studio;
  char key[64];
  float v = 0;
  while (fscanf(f, "%63s %f", key, &v) == 2) {
    if (!std::isfinite(v)) continue;
    if (v > 0 && strcmp(key, "camera_speed") == 0) s.setCamSpeed = v;
    else if (v > 0 && strcmp(key, "look_sensitivity") == 0) s.setLookSens = v;
    else if (v > 0 && strcmp(key, "zoom_speed") == 0) s.setZoomSpeed = v;
    else if (strcmp(key, "axis_gizmo") == 0) s.setGizmo = v != 0;
  }
  fclose(f);
}

void save_layout() {
  const StudioState &s = g_studio;
  char line[160];
  snprintf(line, sizeof line, "%d %d %.3f %.3f\n", s.layoutSideW, s.layoutOutH, s.layoutSplit, g_ui_scale);
  write_whole(kLayoutFile, line);
}

void save_studio_settings() {
  const StudioState &s = g_studio;
  char text[256];
  snprintf(text, sizeof text, "camera_speed %.3f\nlook_sensitivity %.3f\nzoom_speed %.3f\naxis_gizmo %d\n",
           s.setCamSpeed, s.setLookSens, s.setZoomSpeed, s.setGizmo);
  write_whole(kSettingsFile, text);
}

void set_ui_scale(float value, int announce) {
  if (!std::isfinite(value)) return;
  // The nearest multiple of 0.125 (halves away from zero), then 0.75 to 3.
  float scale = std::clamp(std::round(value * 8.0f) / 8.0f, 0.75f, 3.0f);
  g_ui_scale = scale;
  SetMouseScale(1 / scale, 1 / scale);
  if (!announce) return;
  save_layout();
  char notice[96];
  snprintf(notice, sizeof notice, "UI size: %d%%  (View menu, or Ctrl+= / Ctrl+- / Ctrl+0)", (int)(scale * 100 + 0.5f));
  con_add(CON_INFO, notice);
}

int splitters(float W, float H, float top, float side_w, float bottom_h) {
  StudioState &s = g_studio;
  if (!s.splitDrag && s.mouseTaken) return 0;
  const Vector2 m = GetMousePosition();
  if (!s.splitDrag) {
    int zone = 0;
    if (side_w > 0 && hovered({W - side_w - 3, top, 7, H - top})) zone = 1;
    else if (side_w > 0 && s.showExplorer && s.showProps &&
             hovered({W - side_w, top + s.layoutSplit * (H - top) - 3, side_w, 7}))
      zone = 2;
    else if (bottom_h > 0 && hovered({0, H - bottom_h - 3, W - side_w, 7}))
      zone = 3;
    if (!zone) return 0;
    SetMouseCursor(zone == 1 ? MOUSE_CURSOR_RESIZE_EW : MOUSE_CURSOR_RESIZE_NS);
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) s.splitDrag = zone;
    return zone;
  }
  const int zone = s.splitDrag;
  if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
    // Drag limits: the lower bound wins when the window is too small for both.
    if (zone == 1) s.layoutSideW = (int)std::max(std::min(W - m.x, W - 360), 220.0f);
    else if (zone == 2 && H > top) s.layoutSplit = std::clamp((m.y - top) / (H - top), 0.12f, 0.88f);
    else if (zone == 3) s.layoutOutH = (int)std::max(std::min(H - m.y, H - top - 120), 70.0f);
  } else {
    s.splitDrag = 0;
    save_layout();
  }
  SetMouseCursor(zone == 1 ? MOUSE_CURSOR_RESIZE_EW : MOUSE_CURSOR_RESIZE_NS);
  return zone;
}
