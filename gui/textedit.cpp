// textedit.cpp - The text-edit widget: keys, mouse and drawing of one field's caret and selection over a caller's buffer.
#include "textedit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The undo copy is only taken of texts shorter than this: saving copies the whole text on every
// edit, so long texts are edited without undo.
constexpr int kUndoLimit = 1024;
// What one copy to or paste from the clipboard carries at most, in bytes.
constexpr int kClipLimit = 4095;
// The last caret position the pointer can reach; index_at measures no further.
constexpr int kPointerLimit = 4094;
// Two presses closer than this in seconds count as one double (or triple) click.
constexpr double kMultiClick = 0.4;

// ---- Characters ----
// Positions are byte offsets, but the caret only ever stands between characters: a well-formed
// UTF-8 sequence is one character, and any byte that does not start one (a stray continuation
// byte, a cut sequence) is a character of its own, so broken text still moves one byte a step.

bool continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// Bytes of the character that starts at p of text (len bytes): a well-formed sequence's length,
// else 1. The graphics layer's decoder reads the same lengths, so measuring agrees.
int char_len(const char *text, int len, int p) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int n = (t[p] & 0xe0) == 0xc0 ? 2 : (t[p] & 0xf0) == 0xe0 ? 3 : (t[p] & 0xf8) == 0xf0 ? 4 : 1;
  if (p + n > len) return 1;
  for (int i = 1; i < n; i++)
    if (!continuation(t[p + i])) return 1;
  return n;
}

// The start of the character that holds byte p; p itself when p begins one (or is 0 or len).
int snap(const char *text, int len, int p) {
  if (p <= 0 || p >= len) return std::clamp(p, 0, len);
  for (int q = p - 1; q >= 0 && q >= p - 3; q--) {
    if (continuation(static_cast<unsigned char>(text[q]))) continue;
    return q + char_len(text, len, q) > p ? q : p;
  }
  return p;
}

// The largest character boundary of text (len bytes) at or below limit: where a cut keeps only
// whole characters.
int cut_at(const char *text, int len, int limit) { return limit >= len ? len : snap(text, len, std::max(limit, 0)); }

int prev_char(const char *text, int len, int p) { return p <= 0 ? 0 : snap(text, len, p - 1); }
int next_char(const char *text, int len, int p) { return p >= len ? len : p + char_len(text, len, p); }

// Word characters: ASCII letters, digits, '_' and every byte of 0x80 or above, so a word's edge
// is always an ASCII byte and word steps never split a character.
bool word_byte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Skips non-word characters to the left of position, then word characters.
int word_left(const char *text, int position) {
  int p = position;
  while (p > 0 && !word_byte(text[p - 1])) p--;
  while (p > 0 && word_byte(text[p - 1])) p--;
  return p;
}

// Skips non-word characters to the right of position, then word characters.
int word_right(const char *text, int position) {
  int p = position;
  while (text[p] && !word_byte(text[p])) p++;
  while (text[p] && word_byte(text[p])) p++;
  return p;
}

// ---- Measuring ----

// The widths of a text's prefixes at each character boundary, as MeasureTextEx at size with
// spacing 0 gives them: each line's unscaled advances summed in order, the widest line scaled.
// Walking once gives every prefix's width without measuring each prefix from its start.
struct Widths {
  Font font;
  float scale;
  float line = 0, widest = 0;

  Widths(Font f, float size) : font(f), scale(f.baseSize > 0 ? size / static_cast<float>(f.baseSize) : 0) {}
  // Takes in the character of n bytes at t.
  void add(const char *t, int n) {
    if (*t == '\n') {
      widest = std::max(widest, line);
      line = 0;
      return;
    }
    char one[5] = {};
    std::memcpy(one, t, static_cast<size_t>(n));
    // At the font's own size the layer's scale is exactly 1, so this is the unscaled advance.
    line += MeasureTextEx(font, one, static_cast<float>(font.baseSize), 0).x;
  }
  float width() const {
    float w = std::max(widest, line) * scale;
    return std::isfinite(w) ? w : 0;
  }
};

// The width of the first n bytes of text (n on a boundary).
float prefix_width(const char *text, int n, Font font, float size) {
  Widths w(font, size);
  for (int p = 0; p < n;) {
    int k = char_len(text, n, p);
    w.add(text + p, k);
    p += k;
  }
  return w.width();
}

// The caret position nearest to pointerX for text drawn from textX: every boundary up to
// min(length, 4094) is a candidate, the lower one wins a tie.
int index_at(const char *text, Font font, float size, float textX, float pointerX) {
  int len = static_cast<int>(std::strlen(text));
  int last = cut_at(text, len, kPointerLimit);
  Widths w(font, size);
  int best = 0;
  float bestDist = std::fabs(textX - pointerX);
  for (int p = 0; p < last;) {
    int k = char_len(text, len, p);
    w.add(text + p, k);
    p += k;
    float d = std::fabs(textX + w.width() - pointerX);
    if (d < bestDist) best = p, bestDist = d;
  }
  return best;
}

// ---- Editing ----

int text_len(const char *text) { return static_cast<int>(std::strlen(text)); }

// Brings caret and anchor into 0..len and onto character boundaries.
void clamp_state(TextEditState *s, const char *text, int len) {
  s->caret = snap(text, len, std::clamp(s->caret, 0, len));
  s->anchor = snap(text, len, std::clamp(s->anchor, 0, len));
}

bool has_selection(const TextEditState *s) { return s->caret != s->anchor; }

// Room for an undo copy of len bytes and its terminator; false (the old copy kept) when the
// copy cannot grow.
bool undo_room(TextEditState *s, int len) {
  if (s->undo && s->undoCap > len) return true;
  char *grown = static_cast<char *>(std::realloc(s->undo, static_cast<size_t>(len) + 1));
  if (!grown) return false;
  s->undo = grown;
  s->undoCap = len + 1;
  return true;
}

// Saves the text for undo before an edit; a text of 1024 bytes or more (or one whose copy cannot
// be made) leaves the previous undo copy in place.
void save_undo(TextEditState *s, const char *text) {
  int len = text_len(text);
  if (len >= kUndoLimit || !undo_room(s, len)) return;
  std::memcpy(s->undo, text, static_cast<size_t>(len) + 1);
  s->undoLen = len;
  s->undoValid = 1;
}

// Removes the selected bytes; caret and anchor go to its lower end.
void delete_selection(TextEditState *s, char *buffer) {
  int lo = std::min(s->caret, s->anchor), hi = std::max(s->caret, s->anchor);
  if (lo == hi) return;
  std::memmove(buffer + lo, buffer + hi, std::strlen(buffer + hi) + 1);
  s->caret = s->anchor = lo;
}

// Removes bytes lo..hi; caret and anchor go to lo.
void delete_range(TextEditState *s, char *buffer, int lo, int hi) {
  s->anchor = lo, s->caret = hi;
  delete_selection(s, buffer);
  s->caret = s->anchor = lo;
}

// Puts n bytes at the caret, cut on a character boundary so that the text fits in capacity - 1
// bytes, and moves caret and anchor behind them.
void insert(TextEditState *s, char *buffer, int capacity, const char *bytes, int n) {
  int len = text_len(buffer);
  n = cut_at(bytes, n, capacity - 1 - len);
  if (n <= 0) return;
  std::memmove(buffer + s->caret + n, buffer + s->caret, static_cast<size_t>(len - s->caret) + 1);
  std::memcpy(buffer + s->caret, bytes, static_cast<size_t>(n));
  s->caret += n;
  s->anchor = s->caret;
}

bool control_down() { return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL); }
bool shift_down() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }
bool pressed_or_repeated(int key) { return IsKeyPressed(key) || IsKeyPressedRepeat(key); }

// The clipboard's text as it may enter the field: carriage returns and other control characters
// but the line feed dropped, a line feed a space in a single-line field, spaces dropped in
// no-spaces mode, other bytes (those of 0x80 and above too) kept; at most 4095 bytes, whole
// characters only.
std::string paste_filter(const char *clip, int multiLine, int noSpaces) {
  std::string out;
  for (const char *c = clip; *c && static_cast<int>(out.size()) <= kClipLimit; c++) {
    unsigned char b = static_cast<unsigned char>(*c);
    if (b < 32 && b != '\n') continue;
    if (b == '\n' && !multiLine) b = ' ';
    if (b == ' ' && noSpaces) continue;
    out.push_back(static_cast<char>(b));
  }
  out.resize(static_cast<size_t>(cut_at(out.data(), static_cast<int>(out.size()), kClipLimit)));
  return out;
}

// The selected text, at most 4095 bytes of whole characters, to the clipboard.
void copy_selection(const TextEditState *s, const char *buffer) {
  int lo = std::min(s->caret, s->anchor), hi = std::max(s->caret, s->anchor);
  int n = cut_at(buffer + lo, hi - lo, kClipLimit);
  SetClipboardText(std::string(buffer + lo, static_cast<size_t>(n)).c_str());
}

// Control+Z: the text and the undo copy change places, the text cut to the capacity on a
// character boundary, and caret and anchor go to the end. The copy of the current text is made
// first: when it cannot be, nothing changes.
bool swap_undo(TextEditState *s, char *buffer, int capacity) {
  int len = text_len(buffer);
  char *current = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
  if (!current) return false;
  std::memcpy(current, buffer, static_cast<size_t>(len) + 1);
  int n = cut_at(s->undo, s->undoLen, capacity - 1);
  std::memcpy(buffer, s->undo, static_cast<size_t>(n));
  buffer[n] = '\0';
  std::free(s->undo);
  s->undo = current;
  s->undoLen = len;
  s->undoCap = len + 1;
  s->caret = s->anchor = n;
  return true;
}

// Control with a letter: select all, copy, cut, paste, undo. Answers TE_CHANGED or 0.
int control_keys(TextEditState *s, char *buffer, int capacity, int multiLine, int noSpaces) {
  int changed = 0;
  if (IsKeyPressed(KEY_A)) {
    s->anchor = 0;
    s->caret = text_len(buffer);
  }
  if ((IsKeyPressed(KEY_C) || IsKeyPressed(KEY_X)) && has_selection(s)) {
    copy_selection(s, buffer);
    if (IsKeyPressed(KEY_X)) {
      save_undo(s, buffer);
      delete_selection(s, buffer);
      changed = TE_CHANGED;
    }
  }
  if (IsKeyPressed(KEY_V)) {
    const char *clip = GetClipboardText();
    if (clip && *clip) { // an empty clipboard does nothing
      std::string text = paste_filter(clip, multiLine, noSpaces);
      save_undo(s, buffer);
      delete_selection(s, buffer);
      insert(s, buffer, capacity, text.data(), static_cast<int>(text.size()));
      changed = TE_CHANGED;
    }
  }
  if (IsKeyPressed(KEY_Z) && s->undoValid && s->undo && swap_undo(s, buffer, capacity)) changed = TE_CHANGED;
  return changed;
}

// The arrows, Home and End: where the caret goes, the anchor following it without Shift.
void move_caret(TextEditState *s, const char *buffer, int len, bool control, bool shift) {
  bool any = false;
  int target = 0;
  if (pressed_or_repeated(KEY_LEFT)) {
    any = true;
    if (!has_selection(s) || shift) target = control ? word_left(buffer, s->caret) : s->caret > 0 ? prev_char(buffer, len, s->caret) : -1;
    else target = std::min(s->caret, s->anchor);
  }
  if (pressed_or_repeated(KEY_RIGHT)) {
    any = true;
    if (!has_selection(s) || shift) target = control ? word_right(buffer, s->caret) : next_char(buffer, len, s->caret);
    else target = std::max(s->caret, s->anchor);
  }
  if (IsKeyPressed(KEY_HOME)) any = true, target = 0;
  if (IsKeyPressed(KEY_END)) any = true, target = len;
  if (!any || target < 0) return;
  s->caret = std::min(target, len);
  if (!shift) s->anchor = s->caret;
}

} // namespace

void te_reset(TextEditState *state, const char *text) {
  int len = text ? text_len(text) : 0;
  state->caret = state->anchor = len;
  state->dragging = 0;
  state->clicks = 0;
  state->lastClick = 0;
  state->undoLen = 0;
  state->undoValid = 0;
}

void te_select_all(TextEditState *state, const char *text) {
  state->anchor = 0;
  state->caret = text ? text_len(text) : 0;
}

void te_free(TextEditState *state) {
  std::free(state->undo);
  state->undo = nullptr;
  state->undoCap = 0;
  te_reset(state, "");
}

int te_keys(TextEditState *state, char *buffer, int capacity, int multiLine, int noSpaces) {
  if (!buffer || capacity < 1) return 0;
  TextEditState *s = state;
  clamp_state(s, buffer, text_len(buffer));
  int result = 0;
  bool control = control_down(), shift = shift_down();

  // 1. Typed characters: printable ASCII only; the first one taken saves for undo.
  bool saved = false;
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) {
    if (c < 32 || c > 126 || (noSpaces && c == ' ')) continue;
    if (!saved) save_undo(s, buffer), saved = true;
    delete_selection(s, buffer);
    char one = static_cast<char>(c);
    insert(s, buffer, capacity, &one, 1);
    result |= TE_CHANGED;
  }

  // 2. Control with a letter.
  if (control) result |= control_keys(s, buffer, capacity, multiLine, noSpaces);

  // 3. Backspace: a change is reported even when nothing was deleted.
  if (pressed_or_repeated(KEY_BACKSPACE)) {
    save_undo(s, buffer);
    if (has_selection(s)) delete_selection(s, buffer);
    else if (s->caret > 0)
      delete_range(s, buffer, control ? word_left(buffer, s->caret) : prev_char(buffer, text_len(buffer), s->caret), s->caret);
    result |= TE_CHANGED;
  }

  // 4. Delete: the caret stays.
  if (pressed_or_repeated(KEY_DELETE)) {
    save_undo(s, buffer);
    int len = text_len(buffer);
    if (has_selection(s)) delete_selection(s, buffer);
    else if (s->caret < len)
      delete_range(s, buffer, s->caret, control ? word_right(buffer, s->caret) : next_char(buffer, len, s->caret));
    result |= TE_CHANGED;
  }

  // 5. Caret movement.
  move_caret(s, buffer, text_len(buffer), control, shift);

  // 6. Enter: a line break with Shift in a multi-line field, else reported.
  if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) {
    if (multiLine && shift) {
      save_undo(s, buffer);
      delete_selection(s, buffer);
      insert(s, buffer, capacity, "\n", 1);
      result |= TE_CHANGED;
    } else {
      result |= TE_ENTER;
    }
  }

  // 7. Escape.
  if (IsKeyPressed(KEY_ESCAPE)) result |= TE_ESCAPE;

  clamp_state(s, buffer, text_len(buffer));
  return result;
}

void te_mouse(TextEditState *state, const char *text, Font font, float size, float textX, Rectangle rect) {
  if (!text) return;
  TextEditState *s = state;
  int len = text_len(text);
  clamp_state(s, text, len);
  Vector2 pointer = GetMousePosition();
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && CheckCollisionPointRec(pointer, rect)) {
    int p = index_at(text, font, size, textX, pointer.x);
    double now = GetTime(), since = now - s->lastClick;
    if (s->clicks > 0 && since >= 0 && since < kMultiClick) {
      s->clicks++;
      s->lastClick = now;
      if (s->clicks >= 3) {
        s->anchor = 0;
        s->caret = len;
      } else {
        int a = p, c = p;
        while (a > 0 && word_byte(text[a - 1])) a--;
        while (c < len && word_byte(text[c])) c++;
        s->anchor = a;
        s->caret = c;
      }
    } else {
      s->clicks = 1;
      s->lastClick = now;
      s->caret = p;
      if (!shift_down()) s->anchor = p;
      s->dragging = 1;
    }
  }
  if (s->dragging) {
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) s->caret = index_at(text, font, size, textX, pointer.x);
    else s->dragging = 0;
  }
}

void te_draw(const TextEditState *state, const char *text, Font font, float size, float textX, float y,
             float height, Color caret, Color selection) {
  if (!text) return;
  int len = text_len(text);
  int c = snap(text, len, std::clamp(state->caret, 0, len));
  int a = snap(text, len, std::clamp(state->anchor, 0, len));
  float cx = textX + prefix_width(text, c, font, size);
  if (a != c) {
    float ax = textX + prefix_width(text, a, font, size);
    DrawRectangleRec(Rectangle{std::min(cx, ax), y, std::fabs(ax - cx) + 1, height}, selection);
  }
  // Half a second on, half a second off.
  if (std::fmod(std::floor(GetTime() * 2), 2.0) == 0) DrawRectangleRec(Rectangle{cx, y, 2, height}, caret);
}
