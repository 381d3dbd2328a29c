// props.cpp - The properties panel: the primary selection's built-in rows (appearance, data,
// transform, collision, part, the World's gravity, scripts and value objects), then every
// catalog property by category and a StyleRule's entries. Every change pushes one undo snapshot.
#include "side.h"
#include "colour.h"
#include "studio.h"
#include "view.h"

#include "bridge.h"
#include "catalog.h"
#include "console.h"
#include "geom.h"      // geom_rot_matrix
#include "instance.h"
#include "props.h"
#include "state.h"     // g_engine

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kRowH = 26, kGroupH = 22;
constexpr Color kCatBar = {42, 42, 46, 255};
constexpr Color kRowLine = {44, 44, 47, 255};
constexpr const char *kStyleHint = "Type a property and a value, like:  BackgroundColor3 = Color3.fromRGB(255, 0, 0)";

// The panel's left edge and width while it is drawn.
float s_px = 0, s_pw = 0;

// The 176 taken off in value_w is this 168 plus a margin of 8 on the right: in a panel 300 wide
// the value column is 124 wide.
float value_x() { return s_px + 168; }
float value_w() { return s_pw - 176; }

// A row at propY that lies in the visible area: drawn and live. Rows outside only take height.
bool row_visible(float h) {
  // A row that is only partly inside counts as visible; one that merely touches an edge does not.
  // The row functions add their height to propY in either case, since the scroll range is worked
  // out from where propY ends.
  const Rectangle &a = g_side.propArea;
  return g_side.propY + h > a.y && g_side.propY < a.y + a.height;
}

Instance *shown() { return g_sel.sel; }

// The press must lie in the rectangle and in the visible area, because a row half scrolled out
// reaches under the panel's title. It doesn't claim the mouse: the caller sets mouseTaken once it
// acts on the press.
bool left_press_in(Rectangle r) {
  return !g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(r) && hovered(g_side.propArea);
}

// Leaves a pending reference pick alone, unlike props_close_pickers. The slot fields close with -1
// because 0 is a valid property slot.
void close_pickers_keep_pick() {
  SideState &s = g_side;
  s.paletteOpen = 0;
  s.schemaPalette = -1;
  s.bcOpen = 0;
  s.enumOpen = -1;
  s.contentOpen = -1;
  g_colour.cp.dragPart = 0;
}

// A text field in the value column; answers 1 with the committed text in out.
int row_field(int id, Rectangle r, const char *text, char *out, int size) {
  return text_field(id, r, text, out, size);
}

bool is_collapsed(const char *name) {
  for (int i = 0; i < g_side.nCollapsed; i++)
    if (strcmp(g_side.collapsedGroups[i], name) == 0) return true;
  return false;
}

void toggle_group(const char *name) {
  SideState &s = g_side;
  for (int i = 0; i < s.nCollapsed; i++)
    if (strcmp(s.collapsedGroups[i], name) == 0) {
      // The last name fills the gap, so the order of the list changes; lookups compare names and
      // don't depend on it.
      s.collapsedGroups[i] = s.collapsedGroups[--s.nCollapsed];
      return;
    }
  // The pointer is stored, not a copy of the text, so a group's name must outlive the panel's
  // state, as literals do. When the list is full the group just stays open.
  if (s.nCollapsed < SIDE_COLLAPSED_MAX) s.collapsedGroups[s.nCollapsed++] = name;
}

// The box of value_box and of the BrickColor row: fill and outline.
void box_frame(Rectangle box, bool open) {
  DrawRectangleRec(box, UI_FILL);
  DrawRectangleLinesEx(box, 1, open ? g_studio.ed_accent : hovered(box) ? UI_HOVER : UI_LINE);
}

void hint_line(const char *text) {
  if (row_visible(20)) ui_text(text, s_px + 12, g_side.propY + 3, 13, UI_DIM);
  g_side.propY += 20;
}

// ---- Number rows ----

// Stores a committed number for a field of several: the first commit of a call pushes the one
// undo snapshot.
struct Commit {
  // The push has to come before the new value is stored, or the snapshot would already hold the
  // change. One Commit lives for one num_fields call, so several fields committed together undo in
  // one step.
  bool pushed = false;
  void push() {
    if (!pushed) undo_push();
    pushed = true;
  }
};

// 2.5 becomes 3 and -2.5 becomes -2, where std::round would give -3.
double whole(double v) { return std::floor(v + 0.5); }  // halves upwards

void show_number(char *buf, int size, double v, int whole_only) {
  if (whole_only) snprintf(buf, (size_t)size, "%.0f", v);
  else fmt(buf, size, v);
}

} // namespace

// Takes the nine numbers of a rotation matrix, row by row, and answers degrees about X, Y and Z
// for a matrix built as Y times X times Z. With m[5] at -0.5 the X angle is 30.
void side_cframe_angles(const float *m, double out[3]) {
  // Rounding can push the element slightly past 1, where asin would answer NaN.
  const double m12 = std::clamp((double)m[5], -1.0, 1.0);
  out[0] = std::asin(-m12) * 180 / M_PI;
  out[1] = std::atan2((double)m[2], (double)m[8]) * 180 / M_PI;
  out[2] = std::atan2((double)m[3], (double)m[4]) * 180 / M_PI;
  // Tiny leftovers and negative zero become a plain 0, so the rotation fields don't show noise.
  for (int i = 0; i < 3; i++)
    if (std::fabs(out[i]) < 0.0001) out[i] = 0;
}

namespace {

// ---- Text of values ----

// Length of the longest whole-character prefix of s (n bytes) within limit bytes.
int utf8_fit(const char *s, int n, int limit) {
  if (n <= limit) return n;
  // Steps back while the byte at the cut is a continuation byte. For "aé" (3 bytes) and a limit of
  // 2, byte 2 is A9, so the cut moves to 1 and only "a" is kept. A negative limit gives 0.
  int p = std::max(limit, 0);
  while (p > 0 && ((unsigned char)s[p] & 0xc0) == 0x80) p--;
  return p;
}

// Backslash-n in typed text becomes a line break.
std::string unescape_nl(const char *s) {
  std::string out;
  for (; *s; s++) {
    // Only this pair is translated; a backslash before another character is kept as typed. Looking
    // at s[1] is within bounds, since at the last character it is the terminator.
    if (s[0] == '\\' && s[1] == 'n') {
      out += '\n';
      s++;
    } else {
      out += *s;
    }
  }
  return out;
}

} // namespace

// Reads the number at the start of the text and ignores what follows, so "12px" gives 12. Text
// without a number, infinity and NaN answer 0 and leave out untouched, which lets a caller skip
// the commit.
int side_read_number(const char *text, double *out) {
  if (!text) return 0;
  while (*text == ' ') text++;
  char *end = nullptr;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return 0;
  *out = v;
  return 1;
}

// Always ends dst with a zero when size is positive, takes null as empty text and cuts only
// between characters: "abé" into 4 bytes becomes "ab", as the é would need bytes 3 and 4 and leave
// no room for the end.
void side_copy_utf8(char *dst, int size, const char *src) {
  if (size <= 0) return;
  if (!src) src = "";
  int n = utf8_fit(src, (int)strlen(src), size - 1);
  memcpy(dst, src, (size_t)n);
  dst[n] = 0;
}

// Writes each line break as backslash and n so that the text fits a one-line field; unescape_nl
// turns the pair back when the field is committed.
void escape_nl(const char *s, char *buf, int size) {
  if (size <= 0) return;
  int n = 0;
  for (const char *p = s ? s : ""; *p;) {
    // The next character and what it is written as.
    int len = 1;
    if ((unsigned char)*p >= 0xc0)
      while (((unsigned char)p[len] & 0xc0) == 0x80) len++;
    const bool nl = *p == '\n';
    const int out = nl ? 2 : len;
    // A character or an escaped break goes in whole or not at all. With size 6, "ab", a break and
    // "cd" stop after the four bytes of a, b, backslash and n.
    if (n + out > size - 2) break;
    if (nl) buf[n++] = '\\', buf[n++] = 'n';
    else memcpy(buf + n, p, (size_t)len), n += len;
    p += len;
  }
  buf[n] = 0;
}

void swatch(Rectangle r, float red, float green, float blue) {
  // Clamped before the cast, since a value outside the range of a byte would not convert to a
  // sensible colour.
  auto c = [](float v) { return (unsigned char)(int)(std::clamp(v, 0.0f, 1.0f) * 255); };
  DrawRectangleRec(r, Color{c(red), c(green), c(blue), 255});
  DrawRectangleLinesEx(r, 1, UI_LINE);
}

// The caller's buffer must hold 256 bytes, as the size isn't passed in. A missing description or
// slot gives empty text, an enum value not in the catalog "?", and a type without a case here "-".
void prop_value_text(const PropDesc *desc, const PropSlot *slot, char *buf) {
  const int size = 256;
  buf[0] = 0;
  if (!desc || !slot) return;
  switch (desc->type) {
  case PT_NUMBER: fmt(buf, size, slot->v[0]); break;
  case PT_INT: snprintf(buf, size, "%.0f", slot->v[0]); break;
  case PT_BOOL: snprintf(buf, size, "%s", slot->v[0] != 0 ? "true" : "false"); break;
  case PT_STRING:
  case PT_CONTENT: escape_nl(slot->text, buf, size); break;
  case PT_VECTOR3: snprintf(buf, size, "%g, %g, %g", slot->v[0], slot->v[1], slot->v[2]); break;
  case PT_VECTOR2:
  case PT_NUMBERRANGE: snprintf(buf, size, "%g, %g", slot->v[0], slot->v[1]); break;
  case PT_ENUM: {
    // Clamped first because converting a double outside the range of int is undefined.
    const EnumItemRow *e = desc->enum_type ? enum_find(desc->enum_type, (int)std::clamp(slot->v[0], -1e9, 1e9)) : nullptr;
    snprintf(buf, size, "%s", e ? e->name : "?");
    break;
  }
  case PT_INSTANCE: side_copy_utf8(buf, size, slot->ref ? slot->ref->name : "(none)"); break;
  default: snprintf(buf, size, "-"); break;
  }
}

// ---- Row helpers ----

void prop_label(float x, float width, const char *name) {
  const float top = g_side.propY;
  float size = 15;
  // Shrinks a long name in half steps from 15 down to 11 at the least. The 152 is the name column
  // of 168 less the indent of 12 and a gap of 4.
  for (int i = 0; i < 8 && ui_text_w(name, size) > 152; i++) size -= 0.5f;
  ui_text(name, x + 12, top + (kRowH - size) / 2, size, UI_DIM);
  DrawRectangleRec({x, top + 25, width, 1}, kRowLine);
}

void prop_ro(float x, float width, const char *name, const char *text) {
  if (row_visible(kRowH)) {
    prop_label(x, width, name);
    const Rectangle &a = g_side.propArea;
    // The value's clip is cut to the visible area by hand, so a row half scrolled out doesn't draw
    // over the title. Afterwards the area's own scissor is set again for the rows that follow.
    const float y0 = std::max(g_side.propY, a.y), y1 = std::min(g_side.propY + kRowH, a.y + a.height);
    const Rectangle col = {value_x(), y0, value_w(), std::max(y1 - y0, 0.0f)};
    ui_begin_scissor(col);
    ui_text(text, value_x() + 2, g_side.propY + 4, 15, UI_DIM);
    ui_begin_scissor(g_side.propArea);
  }
  g_side.propY += kRowH;
}

int prop_bool(float x, float width, const char *name, int *value) {
  int changed = 0;
  if (row_visible(kRowH)) {
    prop_label(x, width, name);
    if (checkbox({value_x(), g_side.propY + 4, 17, 17}, *value)) {
      // Pushed before the flip, so that undo brings back the old state.
      undo_push();
      *value = !*value;
      changed = 1;
    }
  }
  g_side.propY += kRowH;
  return changed;
}

// Draws n fields side by side, using the field ids id to id + n - 1, so rows shown together need
// ranges that don't overlap: Position has 10 to 12, Size 13 to 15 and Orientation 16 to 18.
// Answers 1 when a number was stored in v; limits are left to the caller.
int num_fields(float x, float width, int id, const char *name, double v[], int n, int whole_only) {
  int stored = 0;
  if (row_visible(kRowH)) {
    prop_label(x, width, name);
    const float step = value_w() / (float)n;
    Commit once;
    for (int i = 0; i < n; i++) {
      char text[64], out[128];
      show_number(text, sizeof text, v[i], whole_only);
      double got;
      const Rectangle r = {value_x() + step * (float)i, g_side.propY + 2, step - 3, 21};
      if (row_field(id + i, r, text, out, sizeof out) && side_read_number(out, &got)) {
        once.push();
        v[i] = whole_only ? whole(got) : got;
        stored = 1;
      }
    }
  }
  g_side.propY += kRowH;
  return stored;
}

// The limits apply only when a number is committed; showing a value outside them doesn't change
// it.
int prop_num(float x, float width, int id, const char *name, float *value, float mn, float mx) {
  double v = *value;
  if (!num_fields(x, width, id, name, &v, 1, 0)) return 0;
  *value = (float)std::clamp(v, (double)mn, (double)mx);
  return 1;
}

// Works on a copy in doubles, so v stays as it was until a commit; then all three numbers are
// clamped and written back.
int prop_v3(float x, float width, int id, const char *name, float v[3], int mode) {
  double d[3] = {v[0], v[1], v[2]};
  if (!num_fields(x, width, id, name, d, 3, 0)) return 0;
  for (int i = 0; i < 3; i++) {
    // Beyond a float's range a number would become infinite: kept to the largest float.
    double c = std::clamp(d[i], -3.0e38, 3.0e38);
    // Mode 1 is used for sizes: a typed 0 or a negative number becomes 0.05, so no side of a part
    // collapses.
    if (mode == 1 && c < 0.05) c = 0.05;
    v[i] = (float)c;
  }
  return 1;
}

// The swatch and the three whole-number fields of a colour row; a swatch click answers 2.
int color_fields(float x, float width, int id, const char *name, float *r, float *g, float *b) {
  // The answer is 0 for nothing, 1 for a committed number and 2 for a click on the swatch, which
  // wins over 1. It doesn't advance propY; the callers do that, as they may put a picker below the
  // row.
  int result = 0;
  if (!row_visible(kRowH)) return 0;
  prop_label(x, width, name);
  const float top = g_side.propY;
  const Rectangle sw = {value_x(), top + 3, 20, 19};
  swatch(sw, *r, *g, *b);
  if (left_press_in(sw)) {
    g_studio.mouseTaken = 1;
    result = 2;
  }
  float *c[3] = {r, g, b};
  // The swatch's 24 units and the three fields together fill value_w, which is width - 176.
  const float step = (width - 200) / 3;
  for (int i = 0; i < 3; i++) {
    char text[32], out[128];
    // Shown as 0 to 255 while the stored colour runs from 0 to 1: 0.5 shows as 128. A typed 51 is
    // stored as 0.2, and 300 is stored as 1.
    snprintf(text, sizeof text, "%ld", std::lround(std::clamp(*c[i], 0.0f, 1.0f) * 255));
    double got;
    const Rectangle f = {value_x() + 24 + step * (float)i, top + 2, step - 3, 21};
    if (row_field(id + i, f, text, out, sizeof out) && side_read_number(out, &got)) {
      undo_push();
      *c[i] = got < 0 ? 0.0f : got > 255 ? 1.0f : (float)(got / 255);
      result = result ? result : 1;
    }
  }
  return result;
}

int prop_color(float x, float width, int id, const char *name, float *r, float *g, float *b) {
  SideState &s = g_side;
  if (color_fields(x, width, id, name, r, g, b) == 2) s.paletteOpen = !s.paletteOpen;
  s.propY += kRowH;
  if (!s.paletteOpen) return 0;
  // The picker is drawn and takes its height even when the row above it has scrolled out of view.
  int res = picker_rows(x, width, r, r, g, b, id + 900);
  s.propY += picker_height(width);
  return res ? 1 : 0;
}

// Draws a closed drop-down box and answers 1 on a press; the caller keeps the open state. It
// leaves propY alone so that the caller can still draw on top of the box, and must add the row
// height itself.
int value_box(float x, float width, const char *name, const char *text, int open, Rectangle *out) {
  const Rectangle box = {value_x(), g_side.propY + 2, value_w(), 21};
  // Filled in before the visibility test, so the caller has a valid rectangle for a hidden row
  // too.
  if (out) *out = box;
  if (!row_visible(kRowH)) return 0;
  prop_label(x, width, name);
  box_frame(box, open);
  ui_begin_scissor({box.x, box.y, box.width - 16, box.height});
  ui_text(text, box.x + 5, box.y + 4, 14, UI_TEXT);
  ui_begin_scissor(g_side.propArea);
  DrawTriangle({box.x + box.width - 13, box.y + 8}, {box.x + box.width - 9, box.y + 13},
               {box.x + box.width - 5, box.y + 8}, UI_DIM);
  if (left_press_in(box)) {
    g_studio.mouseTaken = 1;
    return 1;
  }
  return 0;
}

int group(const char *name) {
  SideState &s = g_side;
  // Read before the click is handled and returned unchanged, so the rows drawn in this frame agree
  // with the triangle; a toggle shows from the next frame on.
  const bool open = !is_collapsed(name);
  if (row_visible(kGroupH)) {
    const Rectangle bar = {s_px, s.propY, s_pw, kGroupH};
    DrawRectangleRec(bar, kCatBar);
    const float bx = bar.x, by = bar.y;
    if (open) DrawTriangle({bx + 8, by + 8}, {bx + 12, by + 14}, {bx + 16, by + 8}, UI_DIM);
    else DrawTriangle({bx + 10, by + 6}, {bx + 10, by + 16}, {bx + 15, by + 11}, UI_DIM);
    ui_text(name, bx + 22, by + 3, 15, UI_TEXT);
    if (left_press_in(bar)) {
      g_studio.mouseTaken = 1;
      toggle_group(name);
    }
  }
  s.propY += kGroupH;
  return open;
}

// ---- Catalog rows ----

namespace {

void content_row(Instance *p, int k, const PropDesc *d, PropSlot *slot) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  const float top = s.propY;
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, d->name);
    const Rectangle f = {value_x(), top + 2, value_w() - 27, 21};
    char out[1024];
    if (row_field(2000 + 8 * k, f, slot->text ? slot->text : "", out, sizeof out)) {
      undo_push();
      prop_set_string(p, k, out);
    }
    if (small_button({value_x() + value_w() - 24, top + 2, 24, 21}, "...")) {
      // Read before contentOpen changes: pressing the button of the open list closes it, while
      // pressing another row's button moves the list there.
      const bool was = s.contentOpen == k;
      s.contentOpen = was ? -1 : k;
      s.contentAnchor = f;
      s.contentScroll = 0;
      s.nContentFiles = -1;
      st.popupFrame = st.frameNo;
    }
    // An asset dragged out of the Assets tab and released on the row.
    if (st.assetDragging && !st.assetDropped && !IsMouseButtonDown(MOUSE_BUTTON_LEFT) &&
        hovered({s_px, top, s_pw, kRowH}) && hovered(s.propArea)) {
      // Marked as dropped before the file is checked, so a file of the wrong kind is reported once
      // and no other row takes the same drop.
      st.assetDropped = 1;
      if (file_matches(st.assetDrag, d->name)) {
        undo_push();
        prop_set_string(p, k, st.assetDrag);
      } else {
        std::string line = std::string(st.assetDrag) + " isn't the right kind of file for " + d->name + ".";
        con_add(CON_INFO, line.c_str());
      }
    }
  }
  s.propY += kRowH;
}

void instance_row(Instance *p, int k, const PropDesc *d, PropSlot *slot) {
  SideState &s = g_side;
  // Both must match: slot k of another instance is a different property, and its row must not look
  // as if it were waiting.
  const bool pending = g_sel.refPick == k && g_sel.refTarget == p;
  const char *text = pending ? "click an object..." : slot->ref ? slot->ref->name : "(none)";
  const float top = s.propY;
  // The clear button lies inside the box: it takes its press first.
  if (slot->ref && row_visible(kRowH)) {
    const Rectangle x = {value_x() + value_w() - 34, top + 5, 15, 15};
    if (left_press_in(x)) {
      g_studio.mouseTaken = 1;
      undo_push();
      studio_set_ref(p, k, nullptr);
      if (g_sel.refPick >= 0) select_inst(nullptr);  // ends the pending pick
      s.propY += kRowH;
      return;
    }
  }
  Rectangle box;
  if (value_box(s_px, s_pw, d->name, text, pending, &box)) {
    if (pending) {
      select_inst(nullptr);  // a pending pick answers "Cancelled."
    } else {
      // A pick pending for another property is ended before the new target is set, so the ending
      // can't wipe the new one.
      if (g_sel.refPick >= 0) select_inst(nullptr);
      // Paired with the view_hold(..., 0) in props_close_pickers, which gives up the hold once
      // refTarget is dropped.
      view_hold(p, 1);
      g_sel.refTarget = p;
      g_sel.refPick = k;
      char line[400];
      snprintf(line, sizeof line,
               "Click an object in the Explorer or the 3D view to set %s (click the box again to cancel).", d->name);
      con_add(CON_INFO, line);
    }
  }
  // The button is tested before value_box but drawn after it, because the fill of the box would
  // cover it.
  if (slot->ref && row_visible(kRowH)) {
    const Rectangle x = {value_x() + value_w() - 34, top + 5, 15, 15};
    if (hovered(x)) DrawRectangleRec(x, UI_HOVER);
    ui_text("x", x.x + 4, x.y + 1, 13, UI_TEXT);
  }
  s.propY += kRowH;
}

// A colour of doubles (a Color3 slot) or floats (a ColorSequence key) with its inline picker.
void schema_picker(int code, float *rgb, int id) {
  SideState &s = g_side;
  // One code says which inline picker is open, so opening one closes the last. Slot k uses 4k for
  // a Color3 and 4k + 1 and 4k + 2 for the two ends of a ColorSequence.
  if (s.schemaPalette != code) return;
  picker_rows(s_px, s_pw, rgb, &rgb[0], &rgb[1], &rgb[2], id);
  s.propY += picker_height(s_pw);
}

void color3_row(int k, const PropDesc *d, PropSlot *slot) {
  SideState &s = g_side;
  float rgb[3] = {(float)slot->v[0], (float)slot->v[1], (float)slot->v[2]};
  // Compared as floats, and only changed parts are written back. A double such as 0.1 changes
  // slightly when turned into a float, so writing it back every frame would count as an edit and
  // make the property explicit.
  const float before[3] = {rgb[0], rgb[1], rgb[2]};
  if (color_fields(s_px, s_pw, 2000 + 8 * k, d->name, &rgb[0], &rgb[1], &rgb[2]) == 2)
    s.schemaPalette = s.schemaPalette == 4 * k ? -1 : 4 * k;
  s.propY += kRowH;
  // The picker is bound to the slot; it reads and writes a float copy.
  if (s.schemaPalette == 4 * k) {
    picker_rows(s_px, s_pw, slot, &rgb[0], &rgb[1], &rgb[2], 1900 + 4 * k + 1);
    s.propY += picker_height(s_pw);
  }
  for (int i = 0; i < 3; i++)
    if (rgb[i] != before[i]) slot->v[i] = rgb[i];
}

void colorseq_row(int k, const PropDesc *d, PropSlot *slot) {
  SideState &s = g_side;
  // A key is four floats with its colour in the last three, so 8 floats are two keys with colours
  // at 1 to 3 and 5 to 7. Other lengths are only described: 12 floats show "3 colors (set by
  // script)".
  if (slot->count != 8 || !slot->array) {
    char text[64];
    snprintf(text, sizeof text, "%d colors (set by script)", slot->count / 4);
    prop_ro(s_px, s_pw, d->name, text);
    return;
  }
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, d->name);
    for (int key = 0; key < 2; key++) {
      const float *c = slot->array + 4 * key + 1;
      const Rectangle sw = {value_x() + 70 * (float)key, s.propY + 3, 40, 19};
      swatch(sw, c[0], c[1], c[2]);
      if (left_press_in(sw)) {
        g_studio.mouseTaken = 1;
        const int code = 4 * k + 1 + key;
        s.schemaPalette = s.schemaPalette == code ? -1 : code;
      }
    }
    ui_text("to", value_x() + 48, s.propY + 6, 13, UI_DIM);
  }
  s.propY += kRowH;
  // The pickers edit the slot's array directly; sp_row finds the change by comparing the array
  // with the copy it took.
  for (int key = 0; key < 2; key++) schema_picker(4 * k + 1 + key, slot->array + 4 * key + 1, 1900 + 4 * k + 1 + key);
}

void cframe_rows(int k, const PropDesc *d, PropSlot *slot) {
  // The first three floats are the position and the next nine the rotation matrix. A shorter or
  // missing array gets no row and takes no height.
  if (slot->count < 12 || !slot->array) return;
  float *a = slot->array;
  char name[160];
  snprintf(name, sizeof name, "%s Pos", d->name);
  double pos[3] = {a[0], a[1], a[2]};
  if (num_fields(s_px, s_pw, 2000 + 8 * k, name, pos, 3, 0))
    for (int i = 0; i < 3; i++) a[i] = (float)std::clamp(pos[i], -3.0e38, 3.0e38);
  snprintf(name, sizeof name, "%s Rot", d->name);
  double rot[3];
  side_cframe_angles(a + 3, rot);
  // The matrix is rebuilt only on a commit. Turning it into angles and back every frame would let
  // rounding creep into an object that is merely being looked at.
  if (num_fields(s_px, s_pw, 2000 + 8 * k + 3, name, rot, 3, 0)) {
    const float deg[3] = {(float)rot[0], (float)rot[1], (float)rot[2]};
    Mat3 m;
    geom_rot_matrix(deg, &m);
    for (int i = 0; i < 9; i++) a[3 + i] = m.m[i];
  }
}

void sp_row_edit(Instance *p, int k) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  const PropDesc *d = p->prop_list->descs[k];
  PropSlot *slot = &p->prop_slots[k];
  // Each slot has eight field ids of its own; a CFrame needs the most, three for the position and
  // three for the rotation.
  const int id = 2000 + 8 * k;
  char text[256];
  if ((d->flags & PF_READONLY) || d->type == PT_RAY) {
    prop_value_text(d, slot, text);
    prop_ro(s_px, s_pw, d->name, text);
    return;
  }
  switch (d->type) {
  case PT_NUMBER:
  case PT_INT: num_fields(s_px, s_pw, id, d->name, slot->v, 1, d->type == PT_INT); break;
  case PT_BOOL: {
    // prop_bool works on an int while the slot holds a double, so the value goes through a copy
    // and is stored only after a click.
    int v = slot->v[0] != 0;
    if (prop_bool(s_px, s_pw, d->name, &v)) slot->v[0] = v;
    break;
  }
  case PT_STRING: {
    if (row_visible(kRowH)) {
      prop_label(s_px, s_pw, d->name);
      escape_nl(slot->text, text, sizeof text);
      char out[1024];
      if (row_field(id, {value_x(), s.propY + 2, value_w(), 21}, text, out, sizeof out)) {
        undo_push();
        prop_set_string(p, k, unescape_nl(out).c_str());
      }
    }
    s.propY += kRowH;
    break;
  }
  case PT_CONTENT: content_row(p, k, d, slot); break;
  case PT_VECTOR3: num_fields(s_px, s_pw, id, d->name, slot->v, 3, 0); break;
  case PT_COLOR3: color3_row(k, d, slot); break;
  case PT_VECTOR2:
  case PT_UDIM: num_fields(s_px, s_pw, id, d->name, slot->v, 2, 0); break;
  case PT_NUMBERRANGE:
    // Keeps the first number no larger than the second by raising the second: with 1 and 3, typing
    // 5 in the first field gives 5 and 5, and typing 0 in the second gives 1 and 1.
    if (num_fields(s_px, s_pw, id, d->name, slot->v, 2, 0) && slot->v[0] > slot->v[1]) slot->v[1] = slot->v[0];
    break;
  case PT_UDIM2: num_fields(s_px, s_pw, id, d->name, slot->v, 4, 0); break;
  case PT_ENUM: {
    const EnumItemRow *e = d->enum_type ? enum_find(d->enum_type, (int)std::clamp(slot->v[0], -1e9, 1e9)) : nullptr;
    Rectangle box;
    if (value_box(s_px, s_pw, d->name, e ? e->name : "?", s.enumOpen == k, &box)) {
      // The row only notes whose list is open and where its box lies; nothing of the list is drawn
      // here.
      s.enumOpen = s.enumOpen == k ? -1 : k;
      s.enumAnchor = box;
      s.enumScroll = 0;
      st.popupFrame = st.frameNo;
    }
    s.propY += kRowH;
    break;
  }
  case PT_INSTANCE: instance_row(p, k, d, slot); break;
  case PT_NUMBERSEQUENCE:
    // Three floats make a keypoint and the second is its value, so 6 floats are two keypoints with
    // values at 1 and 4. Other lengths are read-only: 9 floats show "3 keypoints (set by script)".
    if (slot->count == 6 && slot->array) {
      double v[2] = {slot->array[1], slot->array[4]};
      if (num_fields(s_px, s_pw, id, d->name, v, 2, 0))
        slot->array[1] = (float)std::clamp(v[0], -3.0e38, 3.0e38), slot->array[4] = (float)std::clamp(v[1], -3.0e38, 3.0e38);
    } else {
      snprintf(text, sizeof text, "%d keypoints (set by script)", slot->count / 3);
      prop_ro(s_px, s_pw, d->name, text);
    }
    break;
  case PT_COLORSEQUENCE: colorseq_row(k, d, slot); break;
  case PT_CFRAME: cframe_rows(k, d, slot); break;
  case PT_BRICKCOLOR: {
    int n = 0;
    // The grey row stands in when the slot's number isn't in the list.
    const BrickColorRow *rows = brickcolor_list(&n), *row = brickcolor_find("Medium stone grey");
    for (int i = 0; i < n; i++)
      if (rows[i].number == slot->v[0]) {
        row = &rows[i];
        break;
      }
    // bcSlot tells this row from the built-in BrickColor row of a part, which uses -1.
    const bool open = s.bcOpen && s.bcSlot == k;
    Rectangle box;
    if (value_box(s_px, s_pw, d->name, "", open, &box)) {
      s.bcOpen = !open;
      s.bcSlot = k;
      s.bcAnchor = box;
      s.bcScroll = 0;
      st.popupFrame = st.frameNo;
    }
    if (row && row_visible(kRowH)) {
      swatch({box.x + 3, box.y + 3, 15, 15}, row->r / 255.0f, row->g / 255.0f, row->b / 255.0f);
      ui_text(row->name, box.x + 23, box.y + 4, 14, UI_TEXT);
    }
    s.propY += kRowH;
    break;
  }
  default: prop_ro(s_px, s_pw, d->name, "-"); break;
  }
}

} // namespace

// A row edits the slot in place; a value it changed is explicit from then on, so that a style
// sheet never overwrites it and the world file keeps it.
void sp_row(int k) {
  Instance *p = shown();
  if (!p || !p->prop_list || k < 0 || k >= p->prop_list->count) return;
  const PropSlot *slot = &p->prop_slots[k];
  double v[4];
  memcpy(v, slot->v, sizeof v);
  const Instance *ref = slot->ref;
  // Sequences and CFrames are edited in place, so the old numbers have to be copied; keeping the
  // pointer would compare the array with itself. A null array gives an empty copy.
  const std::vector<float> array(slot->array, slot->array + (slot->array ? slot->count : 0));
  sp_row_edit(p, k);
  // Fetched again so that the comparison sees the slot as it stands after the edit.
  slot = &p->prop_slots[k];
  const bool same_array = slot->count == (int)array.size() && (array.empty() || (slot->array && memcmp(slot->array, array.data(), sizeof(float) * array.size()) == 0));
  if (memcmp(v, slot->v, sizeof v) != 0 || ref != slot->ref || !same_array) prop_mark_explicit(p, k);
}

namespace {

// A StyleRule's entries: a row per entry, an "Add" row and the note.
void style_rows(Instance *p) {
  SideState &s = g_side;
  // Filled again on each call and then cut up in place: the line break and the tab of each entry
  // become zeros, so line and value point into this buffer.
  static char list[8192];
  if (!studio_style_list(p, list, sizeof list)) list[0] = 0;
  int i = 0;
  // At most 900 entries, so their field ids, 6000 to 6899, stay clear of 6999, the id of the "Add"
  // field.
  for (char *line = list; *line && i < 900; i++) {
    char *next = strchr(line, '\n');
    if (next) *next = 0;
    char *tab = strchr(line, '\t');
    if (tab) {
      *tab = 0;
      const char *value = tab + 1;
      if (row_visible(kRowH)) {
        prop_label(s_px, s_pw, line);
        char out[1024];
        if (row_field(6000 + i, {value_x(), s.propY + 2, value_w(), 21}, value, out, sizeof out)) {
          undo_push();
          studio_style_set(p, line, out);
        }
      }
      s.propY += kRowH;
    }
    if (!next) break;
    line = next + 1;
  }
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, "Add");
    char out[1024];
    if (row_field(6999, {value_x(), s.propY + 2, value_w(), 21}, "", out, sizeof out)) {
      // Split at the first "=", so the value may contain more of them. Spaces around the name and
      // before the value are dropped: "Size = 5" gives the name "Size" and the value "5".
      char *eq = strchr(out, '=');
      if (!eq) {
        con_add(CON_WARN, kStyleHint);
      } else {
        char *end = eq;
        while (end > out && end[-1] == ' ') end--;
        *end = 0;
        const char *name = out;
        while (*name == ' ') name++;
        const char *value = eq + 1;
        while (*value == ' ') value++;
        char key[128];
        side_copy_utf8(key, sizeof key, name);
        // With nothing before the "=" there is no property to set, so neither a snapshot nor an
        // entry is made.
        if (key[0]) {
          undo_push();
          studio_style_set(p, key, value);
        }
      }
    }
  }
  s.propY += kRowH;
  if (row_visible(22)) ui_text("Clear a value to remove it.", s_px + 12, s.propY + 4, 13, UI_DIM);
  s.propY += 22;
}

} // namespace

void draw_schema_props() {
  Instance *p = shown();
  if (!p) return;
  static const int material_id = prop_intern("Material");
  // A part's Material already has its row in the Appearance group, so it is left out of the
  // categories here.
  const int material = p->is_part ? prop_slot(p, material_id) : -1;
  const ClassProps *list = p->prop_list;
  // Categories appear in the order in which the class first names them; there is room for 24.
  const char *cats[24];
  int nc = 0;
  for (int k = 0; list && k < list->count; k++) {
    const PropDesc *d = list->descs[k];
    if ((d->flags & PF_HIDDEN) || k == material || !d->category) continue;
    bool seen = false;
    for (int i = 0; i < nc && !seen; i++) seen = strcmp(cats[i], d->category) == 0;
    if (!seen && nc < 24) cats[nc++] = d->category;
  }
  // Without a property list nc is still 0, so this loop, which reads list->count, is not entered.
  for (int i = 0; i < nc; i++) {
    if (!group(cats[i])) continue;
    // The flag is checked before every row, so the walk stops as soon as an edit leaves the
    // instance destroyed.
    for (int k = 0; k < list->count && !p->destroyed; k++) {
      const PropDesc *d = list->descs[k];
      if ((d->flags & PF_HIDDEN) || k == material || !d->category || strcmp(d->category, cats[i]) != 0) continue;
      sp_row(k);
    }
  }
  // The class is compared first because group draws its bar and takes its height whenever it is
  // called.
  if (strcmp(p->class_name, "StyleRule") == 0 && group("Style Properties")) style_rows(p);
}

namespace {

void brickcolor_row(Instance *p) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, "BrickColor");
    const Rectangle box = {value_x(), s.propY + 2, value_w(), 21};
    const bool open = s.bcOpen && s.bcSlot == -1;
    box_frame(box, open);
    // The name shown is worked out from the part's colour on every draw, so it is the nearest
    // BrickColor and not always an exact match.
    const BrickColorRow *row = brickcolor_nearest(p->color[0], p->color[1], p->color[2]);
    if (row) {
      swatch({box.x + 3, box.y + 3, 15, 15}, row->r / 255.0f, row->g / 255.0f, row->b / 255.0f);
      ui_text(row->name, box.x + 23, box.y + 3, 15, UI_TEXT);
    }
    if (left_press_in(box)) {
      st.mouseTaken = 1;
      s.bcOpen = !open;
      s.bcSlot = -1;
      s.bcAnchor = box;
      s.bcScroll = 0;
      st.popupFrame = st.frameNo;
    }
  }
  s.propY += kRowH;
}

void shape_row(Instance *p) {
  SideState &s = g_side;
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, "Shape");
    // The index is the value kept in p->shape, so this order can't change without changing what
    // the stored shapes mean.
    static const char *const kShapes[3] = {"Block", "Ball", "Cylinder"};
    const float w = value_w() / 3 - 3;
    for (int i = 0; i < 3; i++) {
      const Rectangle b = {value_x() + (value_w() / 3) * (float)i, s.propY + 2, w, 21};
      DrawRectangleRec(b, p->shape == i ? UI_SELECT : hovered(b) ? UI_HOVER : UI_FILL);
      ui_text(kShapes[i], b.x + (b.width - ui_text_w(kShapes[i], 14)) / 2, b.y + 3.5f, 14, UI_TEXT);
      if (left_press_in(b)) {
        g_studio.mouseTaken = 1;
        // Pressing the shape the part already has makes no undo step.
        if (p->shape != i) {
          undo_push();
          p->shape = i;
        }
      }
    }
  }
  s.propY += kRowH;
}

void name_row(Instance *p) {
  SideState &s = g_side;
  // Internal instances, those without a parent and the game itself can't be renamed.
  if (p->internal || !p->parent || p == g_engine.game) {
    prop_ro(s_px, s_pw, "Name", p->name);
    return;
  }
  if (row_visible(kRowH)) {
    prop_label(s_px, s_pw, "Name");
    char out[128];
    // An empty name is refused and the old one stays.
    if (row_field(1, {value_x(), s.propY + 2, value_w(), 21}, p->name, out, sizeof out) && out[0]) {
      undo_push();
      side_copy_utf8(p->name, sizeof p->name, out);
    }
  }
  s.propY += kRowH;
}

void part_rows(Instance *p) {
  int physical = 0; // a row of a field the physics step reads was changed
  if (group("Transform")) {
    // The |= form calls every row function, whatever the earlier ones answered; with || a change
    // in one row would keep the next from being drawn. The physics is then told once, after all
    // the rows.
    physical |= prop_v3(s_px, s_pw, 10, "Position", p->position, 0);
    physical |= prop_v3(s_px, s_pw, 16, "Orientation", p->orientation, 0);
    physical |= prop_v3(s_px, s_pw, 13, "Size", p->size, 1);
  }
  if (group("Collision")) {
    physical |= prop_bool(s_px, s_pw, "CanCollide", &p->can_collide);
    prop_bool(s_px, s_pw, "CanQuery", &p->can_query);
    prop_bool(s_px, s_pw, "CanTouch", &p->can_touch);
  }
  if (group("Part")) {
    physical |= prop_bool(s_px, s_pw, "Anchored", &p->anchored);
    physical |= prop_bool(s_px, s_pw, "Massless", &p->massless);
    shape_row(p);
  }
  if (physical) inst_phys_changed(p);
}

void script_rows(Instance *p) {
  if (!group("Script")) return;
  prop_ro(s_px, s_pw, "File", p->source[0] ? p->source : "(none)");
  hint_line(p->kind == KIND_SCRIPT        ? "Runs in World, ServerScripts or CharacterScripts."
            : p->kind == KIND_LOCALSCRIPT ? "Runs in PlayerScripts / CharacterScripts."
                                          : "Runs when a script calls require() on it.");
  SideState &s = g_side;
  if (row_visible(30) && small_button({s_px + 12, s.propY + 2, 150, 24}, "Open in editor")) open_script_at(p, 0);
  s.propY += 30;
}

void value_rows(Instance *p) {
  if (!group("Value")) return;
  SideState &s = g_side;
  switch (p->kind) {
  case KIND_STRINGVALUE:
    if (row_visible(kRowH)) {
      prop_label(s_px, s_pw, "Value");
      char out[1024];
      if (row_field(40, {value_x(), s.propY + 2, value_w(), 21}, p->str_value ? p->str_value : "", out, sizeof out)) {
        undo_push();
        studio_set_string(p, out);
      }
    }
    s.propY += kRowH;
    break;
  case KIND_NUMBERVALUE:
  case KIND_INTVALUE: {
    double v = p->num_value;
    if (num_fields(s_px, s_pw, 41, "Value", &v, 1, 0)) {
      // The field takes any finite number, so limits and rounding come here: 2.5 typed for an
      // IntValue is stored as 3.
      v = std::clamp(v, -1e30, 1e30);
      p->num_value = p->kind == KIND_INTVALUE ? whole(v) : v;
    }
    break;
  }
  case KIND_BOOLVALUE: prop_bool(s_px, s_pw, "Value", &p->bool_value); break;
  case KIND_VECTOR3VALUE: prop_v3(s_px, s_pw, 42, "Value", p->vec_value, 0); break;
  case KIND_COLOR3VALUE: prop_color(s_px, s_pw, 45, "Value", &p->color[0], &p->color[1], &p->color[2]); break;
  default: break;
  }
}

void header(Rectangle panel, Instance *p) {
  char title[400];
  if (!p) snprintf(title, sizeof title, "Properties");
  else if (g_sel.nmsel > 0)
    snprintf(title, sizeof title, "Properties - %s \"%s\" (+%d more selected)", p->class_name, p->name, g_sel.nmsel);
  else snprintf(title, sizeof title, "Properties - %s \"%s\"", p->class_name, p->name);
  panel_header(panel.x, panel.y, panel.width, title);
}

} // namespace

// Also ends a pending reference pick. The hold on the target is released first, while refTarget
// still points at it.
void props_close_pickers() {
  close_pickers_keep_pick();
  if (g_sel.refTarget) view_hold(g_sel.refTarget, 0);
  g_sel.refTarget = nullptr;
  g_sel.refPick = -1;
}

void draw_properties(Rectangle panel) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  Instance *p = shown();
  // Checked before anything is drawn, so a picker opened for one object never appears on the next,
  // whose slots are numbered differently. A pending pick survives the change.
  if (p != s.propsShown) {
    // Another primary: the pickers close and the panel starts at its top.
    s.propsShown = p;
    s.propScroll = 0;
    close_pickers_keep_pick();
  }
  DrawRectangleRec(panel, UI_PANEL);
  header(panel, p);
  // Has to come before the first row, since value_x, value_w, hint_line and group take their
  // places from these two.
  s_px = panel.x, s_pw = panel.width;
  s.propArea = {panel.x, panel.y + 23, panel.width, panel.height - 23};
  // Kept so that the flag forced on for a blocked panel can be put back at the end, leaving the
  // menu or window its own click.
  const int taken = st.mouseTaken;
  const bool blocked = studio_blocked();
  if (blocked) st.mouseTaken = 1;  // an open menu or window keeps the mouse from the rows
  if (!p) {
    ui_text("Select something to see its properties.", panel.x + 10, panel.y + 32, 14, UI_DIM);
  } else {
    // One wheel step is 78 units, three rows of 26. The wheel is ignored while a BrickColor list
    // is open.
    if (!s.bcOpen && !blocked && hovered(panel)) s.propScroll -= GetMouseWheelMove() * 78;
    const float start = s.propArea.y + 2;
    // Rows above the visible area get positions above its top; each one moves propY down by its
    // height, which gives the content's height at the end.
    s.propY = start - s.propScroll;
    ui_begin_scissor(s.propArea);
    if (p->is_part && group("Appearance")) {
      brickcolor_row(p);
      prop_bool(s_px, s_pw, "CastShadow", &p->cast_shadow);
      prop_color(s_px, s_pw, 19, "Color", &p->color[0], &p->color[1], &p->color[2]);
      static const int material_id = prop_intern("Material");
      const int material = prop_slot(p, material_id);
      if (material >= 0) sp_row(material);
      prop_num(s_px, s_pw, 23, "Reflectance", &p->reflectance, 0, 1);
      prop_num(s_px, s_pw, 22, "Transparency", &p->transparency, 0, 1);
    }
    if (group("Data")) {
      prop_bool(s_px, s_pw, "Archivable", &p->archivable);
      prop_ro(s_px, s_pw, "ClassName", p->class_name);
      if (p->is_part) prop_bool(s_px, s_pw, "Locked", &p->locked);
      name_row(p);
      prop_ro(s_px, s_pw, "Parent", p->parent ? p->parent->name : "(none)");
    }
    if (p->is_part) part_rows(p);
    if (p == g_engine.workspace && group("World")) prop_num(s_px, s_pw, 30, "Gravity", &g_engine.gravity, -10000, 10000);
    if (is_script(p)) script_rows(p);
    // A range test, so the kinds of value objects must stay together in the enum, from
    // KIND_STRINGVALUE to KIND_COLOR3VALUE.
    if (p->kind >= KIND_STRINGVALUE && p->kind <= KIND_COLOR3VALUE) value_rows(p);
    if (p->kind >= KIND_BINDABLEEVENT && p->kind <= KIND_REMOTEFUNCTION && group("How to use")) {
      static const char *const kHints[4] = {
          "Scripts use :Fire(...) and .Event:Connect(...)",
          "Scripts set .OnInvoke = function and call :Invoke(...)",
          "Scripts use :FireServer / .OnServerEvent, :FireClient / .OnClientEvent",
          "Scripts set .OnServerInvoke = function and call :InvokeServer(...)"};
      // The four kinds must be consecutive and in the order of kHints, as the distance from the
      // first one is the index.
      hint_line(kHints[p->kind - KIND_BINDABLEEVENT]);
    }
    if (!p->destroyed) draw_schema_props();
    EndScissorMode();
    // The content's end stays at most 10 units above the area's bottom.
    const float content = s.propY + s.propScroll - start;
    // Adding the scroll back makes the content height independent of it. Content of 1000 in an
    // area of 600 can scroll by 412; content that fits gives 0. The limit is applied after
    // drawing, so it shows in the next frame.
    const float most = std::max(content + 2 - s.propArea.height + 10, 0.0f);
    if (s.propScroll > most) s.propScroll = most;
    // Written as a negated comparison so that a NaN also becomes 0.
    if (!(s.propScroll >= 0)) s.propScroll = 0;
  }
  if (blocked) st.mouseTaken = taken;
  // Comes last: rows ignore a press that is already taken, so claiming it earlier would leave the
  // whole panel dead. This keeps clicks on empty parts of the panel from reaching what lies
  // behind.
  if (!blocked && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(panel)) st.mouseTaken = 1;
}
