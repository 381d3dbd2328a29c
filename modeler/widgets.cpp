// widgets.cpp - The modeler's own small widgets: its hit test, buttons, section headers, the
// numeric fields with their one shared focus (the hex colour field is one of them) and the colour
// picker. Everything of the modeler that reacts to the mouse asks over, so nothing reacts while the
// studio keeps the mouse, nor outside the side panel's clip while it is drawn.
#include "view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PanelState g_panel;

namespace {

constexpr Color kLabel = {135, 135, 140, 255};
constexpr Color kText = {222, 222, 222, 255};
constexpr Color kFresh = {150, 200, 255, 255};
constexpr Color kFocus = {48, 140, 230, 255};
constexpr Color kFieldFill = {26, 26, 28, 255};
constexpr Color kFieldOff = {32, 32, 34, 255};
constexpr Color kFieldHot = {90, 90, 96, 255};
constexpr Color kFieldLine = {24, 24, 26, 255};
constexpr int kHexId = 41;
constexpr const char *kHexMessage = "A hex color is 6 digits/letters, like #ff8800.";

int number_char(int c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }
int hex_char(int c) { return c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The keys of the focused field: typing, Backspace, the commit and Escape. Answers 1 when the
// focus ended, with *commit set when the text is to be read.
int edit_keys(int hot, int press, int *tab, size_t most, int (*take)(int), int *commit) {
  PanelState &p = g_panel;
  size_t len = strlen(p.numBuf);
  for (int c = GetCharPressed(); c > 0; c = GetCharPressed()) {
    if (!take(c)) continue;
    if (p.numFresh) p.numBuf[0] = (char)c, p.numBuf[1] = 0, len = 1, p.numFresh = 0;
    else if (len < most) p.numBuf[len++] = (char)c, p.numBuf[len] = 0;
  }
  if (IsKeyPressed(KEY_BACKSPACE) || IsKeyPressedRepeat(KEY_BACKSPACE)) {
    if (len > 0) p.numBuf[--len] = 0;
    p.numFresh = 0;
  }
  *tab = IsKeyPressed(KEY_TAB);
  *commit = IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || *tab || (press && !hot);
  if (*commit || IsKeyPressed(KEY_ESCAPE)) {
    p.numFocus = -1;
    return 1;
  }
  return 0;
}

// What the numeric and hex fields share: taking the focus (shown becomes the edit text), the box,
// typing the characters take allows up to most of them, and the commit. Answers 1 in the frame the
// field commits, the text left in numBuf; *tab tells whether Tab committed it.
int field_run(Rectangle r, int id, const char *shown, int (*take)(int), size_t most, int *tab) {
  PanelState &p = g_panel;
  const int hot = over(r), press = IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  const float size = g_model.FSZ - 2, textY = r.y + (r.height - g_model.FSZ + 3) / 2;

  // Taking the focus. A press while another field has it waits a frame, so that the other one
  // commits first. A field reads no keys in the frame it takes the focus: the Tab that handed it
  // on would commit it at once and run the focus through every field after it.
  int taken = 0;
  if (hot && press && p.numFocus >= 0 && p.numFocus != id) {
    p.numNext = id;
  } else if (p.numNext == id || (hot && press && p.numFocus != id)) {
    taken = 1;
    p.numFocus = id, p.numNext = -1, p.numFresh = 1;
    const size_t n = std::min(strlen(shown), sizeof p.numBuf - 1); // at most 23 characters
    memcpy(p.numBuf, shown, n);
    p.numBuf[n] = 0;
  }

  DrawRectangleRec(r, kFieldFill);
  const int focused = p.numFocus == id;
  DrawRectangleLinesEx(r, 1, focused ? kFocus : hot ? kFieldHot : kFieldLine);
  if (!focused) {
    modeler_text(shown, r.x + 5, textY, size, kText);
    return 0;
  }

  p.numSeen = 1;
  if (!taken) {
    int commit = 0;
    if (edit_keys(hot, press, tab, most, take, &commit)) return commit;
  }
  modeler_text(p.numBuf, r.x + 5, textY, size, p.numFresh ? kFresh : kText);
  if ((long long)floor(GetTime() * 2) % 2 == 1)
    DrawRectangleRec({r.x + 6 + modeler_text_w(p.numBuf, size), r.y + 4, 1, r.height - 8}, kText);
  return 0;
}

} // namespace

int over(Rectangle r) {
  const ViewState &v = g_view;
  if (!v.mouseOk || !CheckCollisionPointRec(v.mouse, r)) return 0;
  return !g_panel.clipOn || CheckCollisionPointRec(v.mouse, g_panel.clipR);
}

int button(Rectangle r, const char *label, int lit) {
  const int hot = over(r);
  const Color fill = lit ? Color{48, 140, 230, 255} : hot ? Color{64, 64, 69, 255} : Color{56, 56, 60, 255};
  DrawRectangleRec(r, fill);
  const float size = g_model.FSZ - 1;
  modeler_text(label, r.x + (r.width - modeler_text_w(label, size)) / 2, r.y + (r.height - size) / 2, size, kText);
  return hot && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
}

int section(float x, float *y, int id, const char *title) {
  PanelState &p = g_panel;
  const Rectangle r = {x - 4, *y, 174, 22};
  const int hot = over(r);
  if (hot) DrawRectangleRec(r, Color{48, 48, 52, 255});
  if (hot && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) p.secOpen[id] = !p.secOpen[id];
  const float size = g_model.FSZ;
  modeler_text(p.secOpen[id] ? "-" : "+", x, *y + 3, size, kLabel);
  modeler_text(title, x + 14, *y + 3, size, kText);
  *y += 26;
  return p.secOpen[id];
}

int numfield(Rectangle r, int id, float *value, int decimals, int enabled) {
  PanelState &p = g_panel;
  if (!enabled) {
    DrawRectangleRec(r, kFieldOff);
    modeler_text("-", r.x + 6, r.y + (r.height - g_model.FSZ + 3) / 2, g_model.FSZ - 2, kLabel);
    if (p.numFocus == id) p.numFocus = -1;
    return 0;
  }
  char shown[64];
  snprintf(shown, sizeof shown, "%.*f", decimals, (double)*value);
  int tab = 0;
  if (!field_run(r, id, shown, number_char, sizeof p.numBuf - 1, &tab)) return 0;
  if (tab) p.numNext = id + 1;
  // Only a number that a 32-bit setting or position can hold is taken: "1e39" would be infinity
  // there, and the model files would then hold "inf".
  char *end = nullptr;
  const double d = strtod(p.numBuf, &end);
  if (end == p.numBuf || !std::isfinite(d) || std::fabs(d) > FLT_MAX) return 0;
  *value = (float)d;
  return 1;
}

int hexfield(Rectangle r, float rgb[3]) {
  char shown[8];
  cp_hex_text(rgb, shown);
  int tab = 0;
  if (!field_run(r, kHexId, shown, hex_char, 8, &tab)) return 0;
  if (cp_parse_hex(g_panel.numBuf, rgb)) return 1;
  model_msg(kHexMessage);
  return 0;
}

int colorpick(float x, float y, float w, int enabled, float rgb[3]) {
  return cp_draw(x, y, w, enabled, over, rgb, rgb);
}

void numfield_frame_start() {
  PanelState &p = g_panel;
  if (p.numFocus >= 0 && !p.numSeen) p.numFocus = -1;
  p.numSeen = 0;
}
