// panel.cpp - The modeler's side panel: a column of collapsible sections on the right of its area
// (Numbers or Brush, Color, Tools, Copies and spin, View) with Undo and Redo under them, laid out
// anew every frame from a running y and scrolled with the wheel when taller than the window.
#include "view.h"

#include "gui.h" // g_ui_scale, g_ui_scaling

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr Color kLabel = {135, 135, 140, 255};
constexpr Color kPanelFill = {37, 37, 39, 255};
constexpr Color kPanelLine = {24, 24, 26, 255};
constexpr Color kMoreFill = {30, 30, 32, 255};
constexpr Color kManyPoints = {240, 140, 90, 255};
constexpr const char *kFlat = "It's flat that way: it can't be sized (scale it with the arrows instead).";

constexpr const char *kBrushNames[6] = {"Raise", "Smooth", "Flatten", "Grab", "Pinch", "Inflate"};

// The "Tools" section's buttons in order, with the operation each runs.
struct ToolButton {
  const char *label;
  int32_t op;
};
constexpr ToolButton kTools[17] = {{"Extrude", 1},    {"Inset", 2},   {"Bevel", 3},       {"Loop cut", 4},
                                   {"Knife", 5},      {"Subdivide", 6}, {"Merge", 8},     {"Duplicate", 9},
                                   {"Mirror copy", 10}, {"Separate", 13}, {"Union", 11},  {"Negate", 12},
                                   {"Flip", 16},      {"Fix faces", 17}, {"Smooth", 18},  {"Flat", 19},
                                   {"Delete", 20}};

// A label of a row: size FSZ - 2 at (x, y + 4).
void label(const char *text, float x, float y) { modeler_text(text, x, y + 4, g_model.FSZ - 2, kLabel); }
// A heading over a row of fields: size FSZ - 3 at (x, y).
void heading(const char *text, float x, float y) { modeler_text(text, x, y, g_model.FSZ - 3, kLabel); }
// A note: size FSZ - 4 at (x, y).
void note(const char *text, float x, float y, Color c = kLabel) { modeler_text(text, x, y, g_model.FSZ - 4, c); }

float &axis_of(Vector3 &v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Three fields in a row at (left + i x 56.333, y), 53.333 x 24.
Rectangle third(float left, float y, int i) { return {left + (float)i * 56.333f, y, 53.333f, 24}; }

// A whole-number setting edited in a field: rounded and clamped when stored.
void int_field(Rectangle r, int id, int32_t *value, int32_t lo, int32_t hi) {
  float v = (float)*value;
  if (numfield(r, id, &v, 0, 1)) *value = (int32_t)std::clamp(std::lround(v), (long)lo, (long)hi);
}

void numbers_section(float left, float *y) {
  PanelState &p = g_panel;
  Vector3 mn, mx;
  const int en = sel_bounds(&mn, &mx) > 0;
  Vector3 mid = {(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
  Vector3 ext = {mx.x - mn.x, mx.y - mn.y, mx.z - mn.z};
  if (!en) mid = ext = Vector3{0, 0, 0};

  heading("Position (middle)   X  Y  Z", left, *y);
  *y += 16;
  for (int i = 0; i < 3; i++) {
    float v = axis_of(mid, i);
    if (numfield(third(left, *y, i), i, &v, 2, en) && v != axis_of(mid, i)) {
      Vector3 move = {0, 0, 0};
      axis_of(move, i) = v - axis_of(mid, i);
      xform_points(move, {1, 1, 1}, mid, {0, 1, 0}, 0);
    }
  }
  *y += 30;
  heading("Size", left, *y);
  *y += 16;
  for (int i = 0; i < 3; i++) {
    float v = axis_of(ext, i);
    if (numfield(third(left, *y, i), 3 + i, &v, 2, en) && v != axis_of(ext, i)) {
      if (axis_of(ext, i) > 0.00001f) {
        Vector3 scale = {1, 1, 1};
        axis_of(scale, i) = v / axis_of(ext, i);
        xform_points({0, 0, 0}, scale, mid, {0, 1, 0}, 0);
      } else {
        model_msg(kFlat);
      }
    }
  }
  *y += 30;
  heading("Turn by (degrees)", left, *y);
  *y += 16;
  for (int i = 0; i < 3; i++) {
    if (numfield(third(left, *y, i), 6 + i, &p.turn[i], 0, en) && p.turn[i] != 0) {
      Vector3 axis = {0, 0, 0};
      axis_of(axis, i) = 1;
      xform_points({0, 0, 0}, {1, 1, 1}, mid, axis, p.turn[i] * 0.0174533f);
    }
    p.turn[i] = 0;
  }
  *y += 30;
  label("Snap step", left, *y);
  if (numfield({left + 76, *y, 90, 24}, 9, &g_view.snapStep, 3, 1))
    g_view.snapStep = std::clamp(g_view.snapStep, 0.001f, 100.0f);
  *y += 32;
}

void brush_section(float left, float *y) {
  ViewState &v = g_view;
  for (int i = 0; i < 6; i++)
    if (button({left + (float)(i % 2) * 84, *y + (float)(i / 2) * 30, 81, 26}, kBrushNames[i], v.brush == i))
      v.brush = i;
  *y += 94;
  label("Size", left, *y);
  numfield({left + 64, *y, 102, 24}, 30, &v.brushSize, 2, 1);
  v.brushSize = std::clamp(v.brushSize, 0.02f, 50.0f);
  *y += 28;
  label("Strength", left, *y);
  numfield({left + 64, *y, 102, 24}, 31, &v.brushStr, 2, 1);
  v.brushStr = std::clamp(v.brushStr, 0.01f, 1.0f);
  *y += 30;
  note("Ctrl: the other way (lower)", left, *y);
  note("Shift: smooth   [ ]: size", left, *y + 14);
  *y += 34;
  if (button({left, *y, 166, 26}, "Add detail", 0)) op_add_detail();
  *y += 30;
  char points[32];
  snprintf(points, sizeof points, "%d points", g_model.nv);
  note(points, left, *y, g_model.nv > 30000 ? kManyPoints : kLabel);
  *y += 22;
}

void tools_section(float left, float *y) {
  for (int i = 0; i < 17; i++) {
    const Rectangle r = {left + (float)(i % 2) * 84, *y + (float)(i / 2) * 30, 81, 26};
    if (button(r, kTools[i].label, kTools[i].op == 5 && g_model.knifeOn)) run_op(kTools[i].op);
  }
  *y += 274;
  label("Bevel width", left, *y);
  if (numfield({left + 84, *y, 82, 24}, 10, &g_view.bevelW, 2, 1)) g_view.bevelW = std::clamp(g_view.bevelW, 0.001f, 100.0f);
  *y += 30;
}

void copies_section(float left, float *y) {
  ViewState &v = g_view;
  label("Copies (in all)", left, *y);
  int_field({left + 104, *y, 62, 24}, 11, &v.arrCount, 2, 100);
  *y += 28;
  heading("Each one moved by  X  Y  Z", left, *y);
  *y += 16;
  for (int i = 0; i < 3; i++) numfield(third(left, *y, i), 12 + i, &axis_of(v.arrOff, i), 2, 1);
  *y += 28;
  if (button({left, *y, 166, 26}, "Make copies", 0)) op_array();
  *y += 36;
  label("Spin steps", left, *y);
  int_field({left + 84, *y, 82, 24}, 15, &v.spinSteps, 2, 128);
  *y += 28;
  label("Spin degrees", left, *y);
  if (numfield({left + 84, *y, 82, 24}, 16, &v.spinAngle, 0, 1)) v.spinAngle = std::clamp(v.spinAngle, -360.0f, 360.0f);
  *y += 28;
  if (button({left, *y, 166, 26}, "Spin around the middle", 0)) op_spin();
  *y += 30;
  note("(edges make a turned shape, like a", left, *y);
  note(" vase; faces make a ring)", left, *y + 14);
  *y += 36;
}

void view_section(float left, float *y) {
  if (button({left, *y, 81, 26}, "Hide", 0)) op_hide(0);
  if (button({left + 84, *y, 81, 26}, "Show all", 0)) op_show_all();
  *y += 30;
  if (button({left, *y, 81, 26}, "Hide the rest", 0)) op_hide(1);
  if (button({left + 84, *y, 81, 26}, "X-ray", g_model.xray)) g_model.xray = !g_model.xray;
  // The reference picture's rows (they step past the X-ray row themselves).
  ref_controls(left, y, numfield);
}

// The first face the selection covers (as sel_faces marks them, without the all-when-none
// flag), or -1. Asked every frame, it stops at the first one: on a large model marking every face
// would cost the panel more than the rest of it.
int32_t first_selected_face() {
  const ModelState &m = g_model;
  switch (m.mode) {
  case MODE_FACE:
    for (int32_t f = 0; f < m.nf; f++)
      if (m.fs[f]) return f;
    return -1;
  case MODE_OBJECT:
    if (std::none_of(m.objs, m.objs + MODEL_OBJECTS, [](uint8_t b) { return b != 0; })) return -1;
    for (int32_t f = 0; f < m.nf; f++)
      if (m.objs[face_object(f)]) return f;
    return -1;
  case MODE_VERTEX:
  case MODE_EDGE: {
    std::vector<uint8_t> pts((size_t)m.nv + 1);
    if (sel_points(pts.data()) == 0) return -1;
    for (int32_t f = 0; f < m.nf; f++) {
      bool all = true;
      for (int32_t i = 0; i < m.F[f].n && all; i++) all = pts[(size_t)m.F[f].v[i]] != 0;
      if (all) return f;
    }
    return -1;
  }
  default: // Sculpt: the selection covers no face
    return -1;
  }
}

} // namespace

void color_section(float left, float *y) {
  ModelState &m = g_model;
  float *pc = g_colour.pc;
  // The picker follows the selection: the colour of the first face it covers, unless a drag in
  // the picker is under way.
  if (!g_colour.cp.dragPart) {
    const int32_t f = first_selected_face();
    if (f >= 0) pc[0] = m.F[f].r / 255.0f, pc[1] = m.F[f].g / 255.0f, pc[2] = m.F[f].b / 255.0f;
  }
  const int enabled = g_panel.clipOn ? over(g_panel.clipR) : 0;
  const int result = colorpick(left, *y, 166, enabled, pc);
  modeler_text("Hex", left, *y + 175.375f, m.FSZ - 2, kLabel);
  if (hexfield({left + 34, *y + 171.375f, 90, 24}, pc)) {
    cp_remember(pc[0], pc[1], pc[2]);
    push_undo();
    paint_faces(pc);
  } else if (result == 1 || result == 2) {
    if (result == 2) push_undo(); // a press begins one undoable change; the drag adds to it
    paint_faces(pc);
  }
  note("(paints the selected faces or objects;", left, *y + 201.375f);
  note(" nothing selected: all of it)", left, *y + 215.375f);
  *y += 237.375f;
}

void side_panel() {
  PanelState &p = g_panel;
  const ViewState &v = g_view;
  const Rectangle &rect = v.area;
  const float T = v.topH, x0 = rect.x + rect.width - MODELER_PANEL_W, left = x0 + 10, H = rect.height - T;
  const Rectangle panel = {x0, rect.y + T, MODELER_PANEL_W, H};

  // 1-2. The background, and the wheel while the content is taller than the panel.
  DrawRectangleRec(panel, kPanelFill);
  DrawRectangleRec({x0, rect.y + T, 1, H}, kPanelLine);
  if (p.sideFull > H) {
    if (over(panel)) p.sideScroll -= GetMouseWheelMove() * 40;
    p.sideScroll = std::min(std::max(p.sideScroll, 0.0f), p.sideFull - H);
  } else {
    p.sideScroll = 0;
  }

  // 3. Everything of the panel is clipped to it, and so are its hit tests.
  p.clipR = panel, p.clipOn = 1;
  if (g_ui_scaling) {
    const float s = g_ui_scale;
    const float sx = floorf(panel.x * s), sy = floorf(panel.y * s);
    BeginScissorMode((int)sx, (int)sy, (int)(ceilf((panel.x + panel.width) * s) - sx),
                     (int)(ceilf((panel.y + panel.height) * s) - sy));
  } else {
    BeginScissorMode((int)floorf(panel.x), (int)floorf(panel.y), (int)ceilf(panel.width), (int)ceilf(panel.height));
  }

  // 4. The sections.
  const int sculpt = g_model.mode == MODE_SCULPT;
  float y = rect.y + T + 8 - p.sideScroll;
  if (!sculpt && section(left, &y, 0, "Numbers")) numbers_section(left, &y);
  if (sculpt && section(left, &y, 1, "Brush")) brush_section(left, &y);
  if (section(left, &y, 2, "Color")) color_section(left, &y);
  if (!sculpt && section(left, &y, 3, "Tools")) tools_section(left, &y);
  if (!sculpt && section(left, &y, 4, "Copies and spin")) copies_section(left, &y);
  if (section(left, &y, 5, "View")) view_section(left, &y);

  // 5-7. Undo and Redo; the content height for the next frame's scrolling.
  if (button({left, y + 4, 81, 26}, "Undo", 0)) do_undo();
  if (button({left + 84, y + 4, 81, 26}, "Redo", 0)) do_redo();
  p.sideFull = y + 4 + 36 + p.sideScroll - (rect.y + T);
  EndScissorMode();
  p.clipOn = 0;

  // 8. The hint that more lies below.
  if (p.sideFull - H - 1 > p.sideScroll && p.sideFull > H) {
    DrawRectangleRec({x0 + 1, rect.y + rect.height - 20, 185, 20}, kMoreFill);
    note("scroll for more", left, rect.y + rect.height - 17);
  }
}
