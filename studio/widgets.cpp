// widgets.cpp - The studio's immediate-mode widgets, its text drawing and scissor rules, and the
// one-line text field with its editing keys and undo ring.
//
// Every widget draws itself and answers, in the same call, whether it was used. A widget acts on
// a left press only while g_studio.mouseTaken is clear and sets it when it acts, so whatever is
// drawn first on the route of a click takes it.
#include "studio.h"

#include "gui.h"
#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFieldMax = 1023;          // bytes of text a field holds, terminator aside
constexpr int kUndoSlots = 16;
constexpr double kMultiClick = 0.35;     // seconds between clicks that count together
constexpr float kFieldSize = 15;         // text size inside fields
constexpr Color kCloseHover = {196, 43, 28, 255};

Font ui_font() { return g_studio.font.texture.id ? g_studio.font : GetFontDefault(); }

bool left_pressed() { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT); }
bool ctrl_down() { return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL); }
bool shift_down() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }
bool key_hit(int key) { return IsKeyPressed(key) || IsKeyPressedRepeat(key); }

// A press inside r that nobody took yet: taken now.
int take_click(Rectangle r) {
  if (g_studio.mouseTaken || !left_pressed() || !hovered(r)) return 0;
  g_studio.mouseTaken = 1;
  return 1;
}

// ---- Characters of the field's text ----
// Positions are byte offsets that always stand between characters: a character is a lead byte
// and the continuation bytes (10xxxxxx) after it, so nothing here ever splits one.

bool cont_byte(char c) { return ((unsigned char)c & 0xc0) == 0x80; }

int buf_len() { return (int)strlen(g_field.fieldBuf); }

// p moved back to the start of the character holding it.
int char_start(const char *t, int p) {
  while (p > 0 && cont_byte(t[p])) p--;
  return p;
}
int char_prev(const char *t, int p) { return p <= 0 ? 0 : char_start(t, p - 1); }
int char_next(const char *t, int p) {
  if (!t[p]) return p;
  p++;
  while (cont_byte(t[p])) p++;
  return p;
}
// The longest whole-character prefix of t (n bytes) that fits in limit bytes.
int fit_chars(const char *t, int n, int limit) { return n <= limit ? n : char_start(t, std::max(limit, 0)); }

// Word characters: letters, digits, '_' and every byte of 128 or more.
bool word_char(char c) {
  unsigned char b = (unsigned char)c;
  return b >= 128 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Replaces bytes [lo, hi) of the field's text by nothing; caret and anchor to lo.
void field_cut(int lo, int hi) {
  char *b = g_field.fieldBuf;
  int len = buf_len();
  lo = std::clamp(lo, 0, len), hi = std::clamp(hi, lo, len);
  memmove(b + lo, b + hi, (size_t)(len - hi + 1));
  g_field.fieldCur = g_field.fieldAnchor = lo;
}

void copy_selection() {
  int lo = std::min(g_field.fieldCur, g_field.fieldAnchor), hi = std::max(g_field.fieldCur, g_field.fieldAnchor);
  char sel[kFieldMax + 1];
  memcpy(sel, g_field.fieldBuf + lo, (size_t)(hi - lo));
  sel[hi - lo] = 0;
  SetClipboardText(sel);
}

// Backspace and Delete: the range a key removes when nothing is selected.
void delete_back(bool ctrl) {
  const char *b = g_field.fieldBuf;
  int cur = g_field.fieldCur, p = cur;
  if (ctrl) {
    while (p > 0 && b[p - 1] == ' ') p--;
    while (p > 0 && word_char(b[p - 1])) p--;
  }
  if (p == cur) p = char_prev(b, cur);  // neither space nor word character: that one character
  field_cut(p, cur);
}
void delete_forward(bool ctrl) {
  const char *b = g_field.fieldBuf;
  int cur = g_field.fieldCur, p = cur;
  if (ctrl && word_char(b[p])) {
    while (word_char(b[p])) p++;
    while (b[p] == ' ') p++;
  } else {
    p = char_next(b, cur);
  }
  field_cut(cur, p);
}

// Left and Right with Ctrl: over non-word characters, then to the far edge of the word.
int word_step(int p, int dir) {
  const char *b = g_field.fieldBuf;
  if (dir < 0) {
    while (p > 0 && !word_char(b[p - 1])) p--;
    while (p > 0 && word_char(b[p - 1])) p--;
  } else {
    while (b[p] && !word_char(b[p])) p++;
    while (b[p] && word_char(b[p])) p++;
  }
  return char_start(b, p);
}

void select_word_at(int p) {
  const char *b = g_field.fieldBuf;
  int lo = p, hi = p;
  while (lo > 0 && word_char(b[lo - 1])) lo--;
  while (b[hi] && word_char(b[hi])) hi++;
  g_field.fieldAnchor = lo, g_field.fieldCur = hi;
}

// The field as it looks without focus: fill, outline and the shown text, clipped.
void draw_field_idle(Rectangle r, const char *shown) {
  DrawRectangleRec(r, UI_FILL);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  ui_begin_scissor(r);
  ui_text(shown, r.x + 4, r.y + (r.height - kFieldSize) / 2, kFieldSize, UI_TEXT);
  EndScissorMode();
}

void draw_field_focused(Rectangle r) {
  StudioField &f = g_field;
  DrawRectangleRec(r, UI_FILL);
  DrawRectangleLinesEx(r, 1, g_studio.ed_accent);
  ui_begin_scissor(r);
  float caretX = prefix_w(f.fieldCur);
  if (caretX - f.fieldScroll > r.width - 10) f.fieldScroll = caretX - (r.width - 10);
  if (caretX - f.fieldScroll < 0) f.fieldScroll = caretX;
  f.fieldScroll = std::max(f.fieldScroll, 0.0f);
  float x0 = r.x + 4 - f.fieldScroll;
  bool selected = f.fieldCur != f.fieldAnchor;
  if (selected) {
    float a = prefix_w(std::min(f.fieldCur, f.fieldAnchor)), b = prefix_w(std::max(f.fieldCur, f.fieldAnchor));
    DrawRectangleRec({x0 + a, r.y + 3, b - a + 1, r.height - 6}, UI_SELECT);
  }
  ui_text(f.fieldBuf, x0, r.y + (r.height - kFieldSize) / 2, kFieldSize, UI_TEXT);
  // The caret blinks at 2 Hz: hidden in the odd half-seconds while nothing is selected.
  if (selected || std::fmod(GetTime(), 1.0) < 0.5) DrawRectangleRec({x0 + caretX, r.y + 3, 1, r.height - 6}, UI_TEXT);
  EndScissorMode();
}

// Copies the field's text into out (out_size bytes with the terminator), whole characters only.
void copy_out(char *out, int out_size) {
  if (!out || out_size <= 0) return;
  int n = fit_chars(g_field.fieldBuf, buf_len(), out_size - 1);
  memcpy(out, g_field.fieldBuf, (size_t)n);
  out[n] = 0;
}

// The field's editing keys of this frame. Answers 1 for a commit key, -1 for Escape, else 0.
int field_keys() {
  StudioField &f = g_field;
  bool ctrl = ctrl_down(), shift = shift_down();
  bool hasSel = f.fieldCur != f.fieldAnchor;
  if (ctrl && IsKeyPressed(KEY_A)) f.fieldAnchor = 0, f.fieldCur = buf_len();
  if (ctrl && (IsKeyPressed(KEY_C) || IsKeyPressed(KEY_X)) && hasSel) {
    copy_selection();
    if (IsKeyPressed(KEY_X)) field_save_undo(), field_delete_sel();
  }
  if (ctrl && IsKeyPressed(KEY_V)) {
    const char *clip = GetClipboardText();
    if (clip && *clip) field_save_undo(), field_insert(clip);
  }
  if (ctrl && key_hit(KEY_Z) && f.fieldUndoN > 0) {
    f.fieldUndoN--;
    memcpy(f.fieldBuf, f.fieldUndo[f.fieldUndoN], sizeof f.fieldBuf);
    f.fieldBuf[kFieldMax] = 0;
    f.fieldCur = f.fieldAnchor = buf_len();
  }
  if (key_hit(KEY_BACKSPACE)) {
    field_save_undo();
    if (f.fieldCur != f.fieldAnchor) field_delete_sel();
    else delete_back(ctrl);
  }
  if (key_hit(KEY_DELETE)) {
    field_save_undo();
    if (f.fieldCur != f.fieldAnchor) field_delete_sel();
    else delete_forward(ctrl);
  }
  bool moved = false;
  for (int dir : {-1, 1}) {
    if (!key_hit(dir < 0 ? KEY_LEFT : KEY_RIGHT)) continue;
    moved = true;
    if (f.fieldCur != f.fieldAnchor && !shift)
      f.fieldCur = dir < 0 ? std::min(f.fieldCur, f.fieldAnchor) : std::max(f.fieldCur, f.fieldAnchor);
    else if (ctrl)
      f.fieldCur = word_step(f.fieldCur, dir);
    else
      f.fieldCur = dir < 0 ? char_prev(f.fieldBuf, f.fieldCur) : char_next(f.fieldBuf, f.fieldCur);
  }
  if (key_hit(KEY_HOME) || key_hit(KEY_UP)) f.fieldCur = 0, moved = true;
  if (key_hit(KEY_END) || key_hit(KEY_DOWN)) f.fieldCur = buf_len(), moved = true;
  if (moved && !shift) f.fieldAnchor = f.fieldCur;
  if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || IsKeyPressed(KEY_TAB)) return 1;
  if (IsKeyPressed(KEY_ESCAPE)) return -1;
  return 0;
}

} // namespace

// ---- Text and scissor ----

void ui_text(const char *text, float x, float y, float size, Color color) {
  if (!text) return;
  DrawTextEx(ui_font(), text, {x, y}, size, 0, color);
}

float ui_text_w(const char *text, float size) { return text ? MeasureTextEx(ui_font(), text, size, 0).x : 0; }

void ui_scissor_rect(Rectangle r, int out[4]) {
  if (g_ui_scaling) {
    const float s = g_ui_scale;
    out[0] = (int)std::floor(r.x * s), out[1] = (int)std::floor(r.y * s);
    out[2] = (int)std::ceil(r.width * s), out[3] = (int)std::ceil(r.height * s);
  } else {
    out[0] = (int)r.x, out[1] = (int)r.y, out[2] = (int)r.width, out[3] = (int)r.height;
  }
}

void ui_begin_scissor(Rectangle r) {
  int s[4];
  ui_scissor_rect(r, s);
  BeginScissorMode(s[0], s[1], s[2], s[3]);
}

// ---- Widgets ----

int hovered(Rectangle r) { return CheckCollisionPointRec(GetMousePosition(), r) ? 1 : 0; }

int small_button(Rectangle r, const char *label) {
  DrawRectangleRec(r, hovered(r) ? UI_HOVER : UI_FILL);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  ui_text(label, r.x + (r.width - ui_text_w(label, 14)) / 2, r.y + (r.height - 14) / 2, 14, UI_TEXT);
  return take_click(r);
}

int checkbox(Rectangle r, int checked) {
  DrawRectangleRec(r, UI_FILL);
  DrawRectangleLinesEx(r, 1, hovered(r) ? g_studio.ed_accent : UI_LINE);
  if (checked) {
    Vector2 a = {r.x + 3, r.y + r.height / 2}, b = {r.x + r.width / 2 - 1, r.y + r.height - 4},
            c = {r.x + r.width - 3, r.y + 3};
    DrawLineEx(a, b, 2.5f, UI_TEXT);
    DrawLineEx(b, c, 2.5f, UI_TEXT);
  }
  return take_click(r);
}

void panel_header(float x, float y, float width, const char *title) {
  DrawRectangleRec({x, y, width, 22}, UI_HEADER);
  ui_text(title, x + (width - ui_text_w(title, 14)) / 2, y + 4, 14, UI_TEXT);
  DrawRectangleRec({x, y + 22, width, 1}, UI_LINE);
}

void tab_note(float y, const char *text) { ui_text(text, 14, y + 12, 14, UI_DIM); }

float tab_scroll(int slot, Rectangle r, float content_h) {
  if (slot < 0 || slot >= TAB_COUNT) return 0;
  float &v = g_studio.btScroll[slot];
  if (hovered(r)) v -= GetMouseWheelMove() * 54;
  v = std::min(v, content_h - r.height + 6);
  if (!(v >= 0)) v = 0;  // also catches a non-finite offset
  return v;
}

void fmt(char *buf, int size, double value) {
  if (!buf || size <= 0) return;
  char t[400];  // room for the largest double written out in full
  snprintf(t, sizeof t, "%.3f", value);
  if (strchr(t, '.')) {
    char *e = t + strlen(t);
    while (e[-1] == '0') *--e = 0;
    if (e[-1] == '.') *--e = 0;
  }
  if (strcmp(t, "-0") == 0) strcpy(t, "0");
  snprintf(buf, (size_t)size, "%s", t);
}

int bar_button(float x, int kind) {
  const float h = (float)g_studio.menuH;
  Rectangle r = {x, 0, 46, h};
  int hot = hovered(r);
  Color bg = !hot ? UI_BAR : kind == 2 ? kCloseHover : UI_HOVER;
  DrawRectangleRec(r, bg);
  Color ink = hot && kind == 2 ? WHITE : IsWindowFocused() ? UI_TEXT : UI_DIM;
  const float cx = x + 23, cy = h / 2, t = 1.2f;
  if (kind == 0) {
    DrawLineEx({cx - 5, cy}, {cx + 5, cy}, t, ink);
  } else if (kind == 1 && IsWindowState(FLAG_WINDOW_MAXIMIZED)) {
    // Two 8 x 8 squares in the glyph's 10 x 10 box: the back one 2 right and 2 up.
    Rectangle front = {cx - 5, cy - 3, 8, 8}, back = {cx - 3, cy - 5, 8, 8};
    DrawRectangleLinesEx(back, t, ink);
    DrawRectangleRec(front, bg);
    DrawRectangleLinesEx(front, t, ink);
  } else if (kind == 1) {
    DrawRectangleLinesEx({cx - 5, cy - 5, 10, 10}, t, ink);
  } else {
    DrawLineEx({cx - 5, cy - 5}, {cx + 5, cy + 5}, t, ink);
    DrawLineEx({cx - 5, cy + 5}, {cx + 5, cy - 5}, t, ink);
  }
  // The caption buttons sit on the window's own title bar: they take a press whoever saw it.
  if (hot && left_pressed()) {
    g_studio.mouseTaken = 1;
    return 1;
  }
  return 0;
}

// ---- The text field ----

void field_save_undo() {
  StudioField &f = g_field;
  if (f.fieldUndoN >= kUndoSlots) {
    memmove(f.fieldUndo[0], f.fieldUndo[1], sizeof f.fieldUndo[0] * (kUndoSlots - 1));
    f.fieldUndoN = kUndoSlots - 1;
  }
  memcpy(f.fieldUndo[f.fieldUndoN++], f.fieldBuf, sizeof f.fieldBuf);
}

void field_delete_sel() {
  if (g_field.fieldCur == g_field.fieldAnchor) return;
  field_cut(std::min(g_field.fieldCur, g_field.fieldAnchor), std::max(g_field.fieldCur, g_field.fieldAnchor));
}

void field_insert(const char *text) {
  StudioField &f = g_field;
  field_delete_sel();
  if (!text) return;
  // Line breaks dropped, tabs made spaces, then cut to the room left on a character boundary.
  // A few bytes beyond the most that can fit, so that the cut sees where the next character starts.
  char add[kFieldMax + 5];
  int n = 0;
  for (const char *p = text; *p && n < kFieldMax + 4; p++)
    if (*p != '\r' && *p != '\n') add[n++] = *p == '\t' ? ' ' : *p;
  add[n] = 0;
  int len = buf_len();
  n = fit_chars(add, n, kFieldMax - len);
  int cur = std::clamp(f.fieldCur, 0, len);
  memmove(f.fieldBuf + cur + n, f.fieldBuf + cur, (size_t)(len - cur + 1));
  memcpy(f.fieldBuf + cur, add, (size_t)n);
  f.fieldCur = f.fieldAnchor = cur + n;
}

float prefix_w(int n) {
  char t[kFieldMax + 1];
  n = std::clamp(n, 0, std::min(buf_len(), kFieldMax));
  memcpy(t, g_field.fieldBuf, (size_t)n);
  t[n] = 0;
  return ui_text_w(t, kFieldSize);
}

int field_index_at(float x) {
  const char *b = g_field.fieldBuf;
  float left = 0;
  for (int p = 0; b[p];) {
    int q = char_next(b, p);
    float right = prefix_w(q);
    if ((left + right) / 2 > x) return p;
    left = right, p = q;
  }
  return buf_len();
}

int text_field(int id, Rectangle r, const char *text, char *out, int out_size) {
  StudioState &s = g_studio;
  StudioField &f = g_field;
  const float textX = r.x + 4;
  const Vector2 mouse = GetMousePosition();
  const bool inside = hovered(r), pressed = left_pressed();
  bool ourClick = false;

  // Gaining focus by a click.
  if (!s.mouseTaken && pressed && inside) {
    s.mouseTaken = 1;
    ourClick = true;
    if (s.activeField != id) {
      s.activeField = id;
      const char *shown = text ? text : "";
      int n = fit_chars(shown, (int)strlen(shown), kFieldMax);
      memcpy(f.fieldBuf, shown, (size_t)n);
      f.fieldBuf[n] = 0;
      f.fieldLastId = id;
      f.fieldUndoN = 0;
      f.fieldScroll = 0;
      f.fieldCur = f.fieldAnchor = field_index_at(mouse.x - textX);
      f.fieldDragging = 1;
      f.fieldClicks = 1;
      f.fieldLastClick = GetTime();
    }
  }
  if (s.activeField != id) {
    if (f.fieldLastId == id) f.fieldLastId = -1;
    draw_field_idle(r, text ? text : "");
    return 0;
  }
  // Focused by code: the Part that moved the focus prepared fieldBuf.
  if (f.fieldLastId != id) {
    f.fieldLastId = id;
    f.fieldUndoN = 0;
    f.fieldScroll = 0;
    f.fieldDragging = 0;
    f.fieldCur = f.fieldAnchor = buf_len();
  }
  f.fieldKeysUsed = 1;
  f.fieldBuf[kFieldMax] = 0;
  int len = buf_len();
  f.fieldCur = char_start(f.fieldBuf, std::clamp(f.fieldCur, 0, len));
  f.fieldAnchor = char_start(f.fieldBuf, std::clamp(f.fieldAnchor, 0, len));

  // Mouse: clicks counted for word and whole-text selection; a drag moves the caret.
  if (ourClick && !f.fieldDragging) {
    double now = GetTime();
    f.fieldClicks = now - f.fieldLastClick < kMultiClick ? f.fieldClicks + 1 : 1;
    f.fieldLastClick = now;
    int at = field_index_at(mouse.x - textX + f.fieldScroll);
    if (f.fieldClicks == 2) {
      select_word_at(at);
    } else if (f.fieldClicks >= 3) {
      f.fieldAnchor = 0, f.fieldCur = buf_len();
    } else {
      f.fieldCur = at;
      if (!shift_down()) f.fieldAnchor = at;
      f.fieldDragging = 1;
    }
  } else if (f.fieldDragging) {
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) f.fieldCur = field_index_at(mouse.x - textX + f.fieldScroll);
    else f.fieldDragging = 0;
  }

  // Typed characters; an undo entry before the first, before replacing a selection and at each
  // space, so that undo steps back a word at a time.
  const bool ctrl = ctrl_down();
  for (int cp = GetCharPressed(); cp; cp = GetCharPressed()) {
    if (ctrl || cp < 32) continue;
    int n = 0;
    const char *utf8 = CodepointToUTF8(cp, &n);
    char one[5] = {};
    memcpy(one, utf8, (size_t)std::clamp(n, 0, 4));
    if (f.fieldUndoN == 0 || f.fieldCur != f.fieldAnchor || cp == ' ') field_save_undo();
    field_insert(one);
  }

  int verdict = field_keys();
  if (verdict == 0 && pressed && !inside) verdict = 1;  // a press elsewhere commits
  if (verdict != 0) {
    if (verdict > 0) copy_out(out, out_size);
    s.activeField = -1;
    f.fieldLastId = -1;
    f.fieldDragging = 0;
    draw_field_idle(r, verdict > 0 ? f.fieldBuf : text ? text : "");
    return verdict > 0 ? 1 : 0;
  }
  draw_field_focused(r);
  return 0;
}
