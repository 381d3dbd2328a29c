// help.cpp - The Help menu's two windows: the card of the studio's controls and the scrollable
// open-source notices of the libraries built into Vek.
#include "studio.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gui.h" // g_ui_scale

namespace {

const char *const kControls[8] = {
    "Camera:  hold right mouse + move to look,  WASD / Q E to fly (Shift = slow),  scroll to zoom",
    "F:  focus on the selection",
    "Click a part to select it (Alt + click selects a part inside a model)",
    "1 / 2 / 3 / 4:  Select, Move, Scale, Rotate",
    "Drag the colored handles to move, resize or rotate",
    "Ctrl+I insert object,  Ctrl+X / C / V cut, copy, paste,  Ctrl+D duplicate,  Del delete,  Ctrl+G group,  "
    "Ctrl+Z / Ctrl+Y undo / redo",
    "Ctrl+S save,  F5 play,  Shift+F5 stop",
    "Double-click a script in the Explorer to open it in your editor"};

constexpr float kLineH = 19;

// The notices split into lines once; a line is cut at 199 bytes, on a character boundary.
const std::vector<std::string> &licence_lines() {
  static std::vector<std::string> lines;
  if (!lines.empty()) return lines;
  const char *p = VEK_LICENSES;
  while (*p) {
    const char *e = strchr(p, '\n');
    size_t n = e ? (size_t)(e - p) : strlen(p);
    size_t keep = n < 199 ? n : 199;
    while (keep > 0 && keep < n && ((unsigned char)p[keep] & 0xC0) == 0x80) keep--;
    lines.emplace_back(p, keep);
    p += n + (e ? 1 : 0);
  }
  return lines;
}

// The veil over the whole window and a panel with its header.
void help_panel(float W, float H, Rectangle r, const char *title) {
  DrawRectangleRec({0, 0, W, H}, Fade(BLACK, 0.4f));
  DrawRectangleRec(r, UI_PANEL);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  panel_header(r.x, r.y, r.width, title);
}

void draw_controls(float W, float H) {
  Rectangle r = {std::floor((W - 720) / 2), std::floor((H - 280) / 2), 720, 280};
  help_panel(W, H, r, "Controls");
  for (int i = 0; i < 8; i++) {
    // A line wider than the card is drawn smaller rather than past its edge.
    float size = 15;
    while (size > 10 && ui_text_w(kControls[i], size) > r.width - 36) size -= 0.5f;
    ui_text(kControls[i], r.x + 18, r.y + 36 + 24 * i + (15 - size) / 2, size, UI_TEXT);
  }
  if (small_button({r.x + 620, r.y + 246, 90, 26}, "OK")) g_studio.helpOpen = 0;
}

void draw_licences(float W, float H) {
  StudioState &s = g_studio;
  Rectangle r = {W / 2 - 380, 40, 760, H - 80};
  help_panel(W, H, r, "Open source licenses");
  const std::vector<std::string> &lines = licence_lines();
  Rectangle area = {r.x + 1, 70, 758, H - 152};
  if (hovered(area)) s.helpScroll -= GetMouseWheelMove() * 57;
  float most = (float)lines.size() * kLineH - area.height + 10;
  if (s.helpScroll > most) s.helpScroll = most;
  if (!(s.helpScroll > 0)) s.helpScroll = 0;
  // Only the lines inside the area are visited.
  ui_begin_scissor(area);
  int first = (int)std::floor((s.helpScroll - 25) / kLineH);
  if (first < 0) first = 0;
  for (int i = first; i < (int)lines.size(); i++) {
    float y = 76 - s.helpScroll + kLineH * i;
    if (y > 70 + area.height) break;
    if (y < 51) continue;
    ui_text(lines[i].c_str(), r.x + 18, y, 14, lines[i][0] == '=' ? UI_DIM : UI_TEXT);
  }
  EndScissorMode();
  ui_text("(scroll for more)", r.x + 18, H - 70, 13, UI_DIM);
  int esc = IsKeyPressed(KEY_ESCAPE);
  if (esc) g_field.fieldKeysUsed = 1;
  if (small_button({r.x + 660, H - 76, 90, 26}, "OK") || esc) {
    s.helpOpen = 0;
    s.helpScroll = 0;
  }
}

} // namespace

void draw_help() {
  StudioState &s = g_studio;
  if (s.helpOpen != 1 && s.helpOpen != 2) return;
  float W = std::floor(GetScreenWidth() / g_ui_scale), H = std::floor(GetScreenHeight() / g_ui_scale);
  if (s.helpOpen == 1) draw_controls(W, H);
  else draw_licences(W, H);
  // Whatever the buttons left, the window takes the frame's clicks.
  s.mouseTaken = 1;
}
