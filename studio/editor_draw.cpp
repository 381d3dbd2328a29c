// editor_draw.cpp - The script editor's drawing: scrolling the cursor into view, the compile
// check half a second after typing stops, the long-bracket state at each line's start (so every
// line can be coloured on its own), syntax colouring, the gutter with line numbers, breakpoints
// and the debugger's arrow, highlights, selection, caret, scroll thumb, bar row and status line.
#include "editor.h"

#include "bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Colours and draws the shown script, and decides which part of it is in view. One pass over the
// whole text stores the state in which each line starts, so that the visible lines can be split
// into coloured tokens without reading those above them. That pass and the tokenizer follow the
// same rules for quotes, comments and long brackets, and must be changed together or a line would
// start in the wrong colour. Scrolling and line states have to be up to date before the drawing,
// which reads both from the document. The colours below are indexed by EdToken, so their order
// matters.
const Color ED_TOKEN_COLORS[7] = {
    {212, 212, 212, 255}, // plain text, operators, other identifiers
    {248, 109, 124, 255}, // keyword
    {255, 198, 0, 255},   // number and constant
    {132, 214, 247, 255}, // built-in name
    {253, 251, 172, 255}, // called name
    {173, 241, 149, 255}, // string, quoted and long
    {110, 140, 110, 255}, // comment, short and long
};

namespace {

constexpr Color kArea = {30, 30, 32, 255};
constexpr Color kGutter = {36, 36, 39, 255};
constexpr Color kExecLine = {92, 80, 30, 255};
constexpr Color kErrorLine = {78, 34, 34, 255};
constexpr Color kCursorLine = {40, 40, 44, 255};
constexpr Color kSelection = {38, 79, 120, 255};
constexpr Color kBreakpoint = {222, 70, 60, 255};
constexpr Color kArrow = {255, 210, 80, 255};
constexpr Color kNumberCur = {200, 200, 200, 255};
constexpr Color kNumber = {110, 110, 116, 255};
constexpr Color kCaret = {230, 230, 230, 255};
constexpr Color kThumb = {80, 80, 86, 255};
constexpr Color kBarRow = {40, 40, 43, 255};
constexpr Color kErrorText = {240, 120, 110, 255};

const char *const KEYWORDS[] = {"and",   "break", "do",  "else", "elseif", "end",    "for",
                                "function", "global", "goto", "if", "in", "local", "not",
                                "or",    "repeat", "return", "then", "until", "while", "continue"};
// These words take the number class, so they share its colour.
const char *const CONSTS[] = {"true", "false", "nil", "self"};
const char *const BUILTINS[] = {
    "game", "world", "script", "Instance", "Vector3", "Vector2", "CFrame", "Color3", "BrickColor", "UDim",
    "UDim2", "Enum", "TweenInfo", "NumberRange", "NumberSequence", "NumberSequenceKeypoint", "ColorSequence",
    "ColorSequenceKeypoint", "Ray", "RaycastParams", "Random", "OverlapParams", "PhysicalProperties", "task",
    "wait", "spawn", "delay", "print", "warn", "error", "typeof", "type", "pairs", "ipairs", "tostring",
    "tonumber", "require", "math", "string", "table", "os", "coroutine", "utf8", "tick", "time", "select",
    "pcall", "xpcall", "assert", "setmetatable", "getmetatable", "rawget", "rawset", "rawequal", "next",
    "unpack", "_G", "shared", "DateTime", "Font"};

// The word is a slice of a line without a terminator, so lengths are compared first. That also
// keeps "end" from matching the start of "endpoint".
template <size_t N> bool in_list(const char *const (&list)[N], const char *s, int n) {
  for (const char *w : list)
    if ((int)strlen(w) == n && memcmp(w, s, (size_t)n) == 0) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name(unsigned char c) {
  // Bytes from 0x80 up count as name characters, so a UTF-8 letter stays within one token. The
  // parameter is unsigned because a signed char would make those bytes negative.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit((char)c) || c == '_' || c >= 0x80;
}
// A state is 0 outside long brackets, 1 + level inside a long string and 101 + level inside a long
// comment. "[==[" has level 2 and gives 3, while "--[==[" gives 103.
int level_of(int s) { return s <= 100 ? s - 1 : s - 101; }
int cls_of(int s) { return s <= 100 ? ED_TOK_STRING : ED_TOK_COMMENT; }

// Code points in bytes [a, b).
int points(const char *t, int a, int b) {
  int n = 0;
  // Only bytes that don't continue a UTF-8 character are counted, so a two-byte letter adds one
  // column.
  for (int i = a; i < b; i++) n += ((unsigned char)t[i] & 0xC0) != 0x80;
  return n;
}

} // namespace

// ---- Long brackets and line states ----

int ed_long_open(const char *t, int len, int at) {
  // For "[==[" at 0 the scan stops at index 3, and 3 - 0 - 1 gives level 2. A single "[" or an
  // unfinished "[=" answers -1. An index at or past the end is allowed, which lets callers look
  // just behind "--" without a check.
  if (at < 0 || at >= len || t[at] != '[') return -1;
  int i = at + 1;
  while (i < len && t[i] == '=') i++;
  return i < len && t[i] == '[' ? i - at - 1 : -1;
}

int ed_long_close(const char *t, int len, int from, int level) {
  // The bound leaves room for the whole closer, so t[i + k] stays inside the line as k reaches at
  // most level + 1. For level 2, "]==]" at 0 answers 4. After a mismatch the scan moves on by one
  // byte, so a "]" inside the failed try can still start a closer.
  for (int i = std::max(from, 0); i + level + 1 < len; i++) {
    if (t[i] != ']') continue;
    int k = 1;
    while (k <= level && t[i + k] == '=') k++;
    if (k == level + 1 && t[i + k] == ']') return i + level + 2;
  }
  return -1;
}

void ed_line_states(ScriptDoc *doc) {
  // ed_set_text and ed_load clear the flag. A change to the lines that doesn't clear it would
  // leave states that no longer fit the text.
  if (doc->lineStateOk) return;
  int n = doc->nLines();
  doc->lineState.resize((size_t)n + 1);
  int s = 0;
  for (int li = 0; li < n; li++) {
    // Stored before the line is scanned, so the entry is the state at the line's start. After a
    // line "x = [[a" the next entry is 1.
    doc->lineState[(size_t)li] = (uint8_t)std::min(s, 255);
    const char *t = doc->lines[(size_t)li].data();
    int len = (int)doc->lines[(size_t)li].size();
    int i = 0;
    for (;;) {
      if (s != 0) {
        int close = ed_long_close(t, len, i, level_of(s));
        if (close < 0) break; // the whole rest is inside: s carries over
        s = 0;
        i = close;
      }
      while (i < len && s == 0) {
        char c = t[i];
        // Brackets and dashes inside quotes must not open anything, so the quoted text is skipped
        // whole. A backslash skips the next byte too, which keeps an escaped quote from ending the
        // string. An unclosed quote ends with its line, as s stays 0.
        if (c == '"' || c == '\'') {
          int j = i + 1;
          while (j < len && t[j] != c) j += t[j] == '\\' ? 2 : 1;
          i = j + 1;
        } else if (c == '-' && i + 1 < len && t[i + 1] == '-') {
          // "--" followed by a long opener starts a comment that may span lines; any other "--"
          // ends the scan of this line. The opener is level + 4 bytes long, so "--[[" moves i by
          // 4.
          int level = ed_long_open(t, len, i + 2);
          if (level < 0) i = len;
          else s = 101 + level, i += level + 4;
        } else if (c == '[' && ed_long_open(t, len, i) >= 0) {
          int level = ed_long_open(t, len, i);
          s = 1 + level, i += level + 2;
        } else {
          i++;
        }
      }
      // With s still 0 the line is used up. Otherwise a bracket was just opened, and the loop goes
      // round to look for its close on the same line.
      if (s == 0) break;
    }
  }
  doc->lineState[(size_t)n] = (uint8_t)std::min(s, 255);
  doc->lineStateOk = 1;
}

// ---- Line colouring ----

void ed_colour_line(const char *t, int len, int state, std::vector<EdSpan> *out) {
  out->clear();
  // state is the line's entry in lineState. The loop switches between the inside of a long bracket
  // and ordinary code, as one line may close a bracket, hold code and open another.
  int i = 0, s = state;
  for (;;) {
    if (s != 0) {
      int close = ed_long_close(t, len, i, level_of(s));
      int end = close < 0 ? len : close;
      // A line can end right after an opener, and then no empty token is added.
      if (end > i) out->push_back({i, end, cls_of(s)});
      if (close < 0) return;
      i = close;
      s = 0;
    }
    while (i < len && s == 0) {
      unsigned char c = (unsigned char)t[i];
      int start = i;
      if (c == ' ') {
        i++;
        continue;
      }
      if (c == '-' && i + 1 < len && t[i + 1] == '-') {
        int level = ed_long_open(t, len, i + 2);
        if (level < 0) {
          out->push_back({i, len, ED_TOK_COMMENT});
          return;
        }
        // Only the opener is added here. The text after it comes as a second token of the same
        // class from the top of the loop, and ed_draw_line joins the two.
        out->push_back({i, i + level + 4, ED_TOK_COMMENT});
        i += level + 4;
        s = 101 + level;
      } else if (c == '"' || c == '\'') {
        int j = i + 1;
        while (j < len && t[j] != (char)c) j += t[j] == '\\' ? 2 : 1;
        // An unclosed string or a backslash at the end can carry j past the line, so the end is
        // held at len.
        i = std::min(j + 1, len);
        out->push_back({start, i, ED_TOK_STRING});
      } else if (c == '[') {
        int level = ed_long_open(t, len, i);
        if (level < 0) {
          out->push_back({i, i + 1, ED_TOK_PLAIN});
          i++;
        } else {
          out->push_back({i, i + level + 2, ED_TOK_STRING});
          i += level + 2;
          s = 1 + level;
        }
      } else if (is_digit((char)c) || (c == '.' && i + 1 < len && is_digit(t[i + 1]))) {
        // Hex is taken apart from decimal because "e" is a digit in it: "0x1e" is all digits,
        // while in "1e-5" it starts an exponent with an optional sign.
        if (c == '0' && i + 1 < len && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
          i += 2;
          while (i < len && is_hex(t[i])) i++;
        } else {
          while (i < len && (is_digit(t[i]) || t[i] == '.' || t[i] == '_')) i++;
          if (i < len && (t[i] == 'e' || t[i] == 'E')) {
            i++;
            if (i < len && (t[i] == '+' || t[i] == '-')) i++;
            while (i < len && is_digit(t[i])) i++;
          }
        }
        out->push_back({start, i, ED_TOK_NUMBER});
      } else if (is_name(c) && !is_digit((char)c)) {
        while (i < len && is_name((unsigned char)t[i])) i++;
        int n = i - start, cls = ED_TOK_PLAIN;
        // Looks past spaces for what follows the name, so "print (x)" is still seen as a call.
        // Keywords are tested first, which keeps "if (" a keyword. A built-in name right after "."
        // or ":" is taken as a member, so "type" in "a.type(b)" becomes a call.
        int k = i;
        while (k < len && t[k] == ' ') k++;
        char before = start > 0 ? t[start - 1] : 0;
        if (in_list(KEYWORDS, t + start, n)) cls = ED_TOK_KEYWORD;
        else if (in_list(CONSTS, t + start, n)) cls = ED_TOK_NUMBER;
        else if (in_list(BUILTINS, t + start, n) && before != '.' && before != ':') cls = ED_TOK_BUILTIN;
        else if (k < len && (t[k] == '(' || t[k] == '"' || t[k] == '{')) cls = ED_TOK_CALL;
        out->push_back({start, i, cls});
      } else {
        i++;
        while (i < len && ((unsigned char)t[i] & 0xC0) == 0x80) i++;
        out->push_back({start, i, ED_TOK_PLAIN});
      }
    }
    if (s == 0) return;
  }
}

void ed_draw_line(Font font, const std::string &line, int state, float x, float y, float charW, float right) {
  if (line.empty()) return;
  // The list is kept between calls to reuse its memory, and ed_colour_line clears it on each use.
  static std::vector<EdSpan> spans;
  const char *t = line.data();
  ed_colour_line(t, (int)line.size(), state, &spans);
  float size = g_editor.fontSize;
  char buf[1024];
  // Touching tokens of one class are drawn in one call; the font is monospace, so the glyphs
  // land on the same columns.
  int c = 0, counted = 0; // code points before byte `counted`
  for (size_t k = 0; k < spans.size();) {
    // The column is carried on from the last token instead of being counted from the line's start.
    // Skipped spaces are included, since the count runs up to the next token's first byte.
    c += points(t, counted, spans[k].start);
    counted = spans[k].start;
    float left = x + (float)c * charW;
    // Tokens that start right of the text area are clipped away whole: not drawn at all.
    if (left > right) break;
    size_t j = k + 1;
    while (j < spans.size() && spans[j].start == spans[j - 1].end && spans[j].cls == spans[k].cls) j++;
    int a = spans[k].start, b = spans[j - 1].end;
    int n = std::min(b - a, 1023);
    memcpy(buf, t + a, (size_t)n);
    buf[n] = '\0';
    DrawTextEx(font, buf, {left, y}, size, 0, ED_TOKEN_COLORS[spans[k].cls]);
    k = j;
  }
}

// ---- Scrolling and the live check ----

void ed_scroll(ScriptDoc *doc, const EdMetrics &m, int keyboardMoved) {
  if (keyboardMoved) {
    // A cursor above the view becomes the first row. One at the bottom is brought up so that a row
    // stays free below it: with 26 rows and scrollY 0, line index 25 sets scrollY to 1.
    if (doc->scrollY > (float)doc->curLine) doc->scrollY = (float)doc->curLine;
    if ((float)doc->curLine >= (float)m.rows + doc->scrollY - 1) doc->scrollY = (float)(doc->curLine - m.rows + 2);
    float caretX = (float)ed_vcol(doc->lines[doc->curLine], doc->curCol) * m.charW;
    float room = m.area.width - m.gutterW - 30;
    // Leaving the view sideways moves it four characters further than needed, so it doesn't have
    // to shift again at each key press. The clamp below undoes the part that would go left of
    // column 0.
    if (doc->scrollX > caretX) doc->scrollX = caretX - 4 * m.charW;
    if (caretX > room + doc->scrollX) doc->scrollX = caretX - room + 4 * m.charW;
    doc->scrollX = std::max(0.0f, doc->scrollX);
  }
  // At the lowest position the last three lines are still in view. The lower limit has to come
  // second: with one line the first gives -2, which the next line raises to 0. Both run even
  // without a key press, so they also catch a text that became shorter.
  doc->scrollY = std::min(doc->scrollY, (float)(doc->nLines() - 3));
  doc->scrollY = std::max(doc->scrollY, 0.0f);
}

void ed_live_check(ScriptDoc *doc) {
  if (doc->checkAt == 0 || GetTime() < doc->checkAt) return;
  // Cleared before the check, so one request runs it once and not on each frame after.
  doc->checkAt = 0;
  doc->checkLine = engine_check_code(ed_get_text(doc).c_str(), doc->checkMsg, sizeof doc->checkMsg);
}

// ---- Drawing ----

namespace {

int has_bp(const char *path, int line) {
  for (int i = 0; i < g_editor.nbps; i++)
    if (g_editor.bps[i].line == line && strcmp(g_editor.bps[i].path, path) == 0) return 1;
  return 0;
}

} // namespace

void ed_draw_doc(ScriptDoc *doc, const EdMetrics &m, Rectangle r, int keyboard) {
  const EditorState &e = g_editor;
  float size = e.fontSize;
  const Rectangle &a = m.area;
  float gutterRight = r.x + m.gutterW;
  DrawRectangleRec(a, kArea);
  DrawRectangleRec({r.x, a.y, m.gutterW, a.height}, kGutter);

  // The fraction of scrollY is dropped, so rows move by whole lines: 3.7 still shows line index 3
  // at the top.
  int first = (int)doc->scrollY;
  int n = doc->nLines();
  int selected = doc->ancLine != doc->curLine || doc->ancCol != doc->curCol;
  EdPos s0 = {doc->curLine, doc->curCol}, s1 = {doc->ancLine, doc->ancCol};
  // The anchor may lie after the cursor, so the ends are put in text order for the row tests
  // below.
  if (s1.line < s0.line || (s1.line == s0.line && s1.col < s0.col)) std::swap(s0, s1);
  int execHere = e.execLine > 0 && strcmp(e.execPath, doc->path) == 0;
  auto rowTop = [&](int k) { return m.rowsTop + (float)(k - first) * m.lineH; };

  ui_begin_scissor(a);
  // Goes up to two rows past the whole ones to fill the partly visible space at the bottom; the
  // scissor cuts off the rest.
  for (int k = first; k <= first + m.rows + 1 && k < n; k++) {
    float top = rowTop(k), mid = top + m.lineH / 2;
    Rectangle row = {gutterRight, top, a.width - m.gutterW, m.lineH};
    // k is 0-based, while execLine and checkLine are 1-based. A row gets one background, and the
    // paused line wins over the error line, which wins over the cursor line.
    if (execHere && k + 1 == e.execLine) DrawRectangleRec(row, kExecLine);
    else if (k + 1 == doc->checkLine) DrawRectangleRec(row, kErrorLine);
    else if (k == doc->curLine && !selected) DrawRectangleRec(row, kCursorLine);
    if (selected && k >= s0.line && k <= s1.line) {
      const std::string &line = doc->lines[(size_t)k];
      int c0 = k == s0.line ? ed_vcol(line, s0.col) : 0;
      // A line whose break is selected is marked one column past its end. That makes a selected
      // empty line visible, one character wide.
      int c1 = k == s1.line ? ed_vcol(line, s1.col) : ed_vcol(line, (int)line.size()) + 1;
      float x0 = m.textLeft - doc->scrollX + (float)c0 * m.charW;
      DrawRectangleRec({x0, top, (float)(c1 - c0) * m.charW, m.lineH}, kSelection);
    }
    if (has_bp(doc->path, k + 1)) DrawCircleV({r.x + 10, mid}, 0.28f * m.lineH, kBreakpoint);
    if (execHere && k + 1 == e.execLine)
      DrawTriangle({r.x + 16, mid}, {r.x + 8, mid - 6}, {r.x + 8, mid + 6}, kArrow);
    char num[16];
    snprintf(num, sizeof num, "%d", k + 1);
    float w = MeasureTextEx(m.font, num, size, 0).x;
    DrawTextEx(m.font, num, {gutterRight - 8 - w, top + (m.lineH - size) / 2}, size, 0,
               k == doc->curLine ? kNumberCur : kNumber);
  }
  EndScissorMode();

  // The text gets a second pass with a scissor that leaves out the gutter, because with scrollX
  // above 0 it would otherwise run over the line numbers.
  ui_begin_scissor({gutterRight, a.y, a.width - m.gutterW, a.height});
  for (int k = first; k <= first + m.rows + 1 && k < n; k++)
    ed_draw_line(m.font, doc->lines[(size_t)k], doc->lineState[(size_t)k], m.textLeft - doc->scrollX,
                 rowTop(k) + (m.lineH - size) / 2, m.charW, a.x + a.width);
  double now = GetTime();
  // The caret shows for 0.6 s of each second, counted from the last edit, so it is visible right
  // after typing.
  if (keyboard && std::fmod(now - doc->lastEditTime, 1.0) < 0.6 && doc->curLine >= first &&
      doc->curLine <= first + m.rows + 1) {
    float x = m.textLeft - doc->scrollX + (float)ed_vcol(doc->lines[(size_t)doc->curLine], doc->curCol) * m.charW;
    DrawRectangleRec({x, std::floor(rowTop(doc->curLine)) + 2, 2, m.lineH - 4}, kCaret);
  }
  EndScissorMode();

  if (n > m.rows) {
    // With 100 lines and 26 rows the thumb takes 26 / 126, about a fifth of the height. Its place
    // is scrollY over n - 3, the largest value ed_scroll allows, so it reaches the bottom exactly
    // at the end. Below 5 lines scrollY is at most 1 and is used as it is, which avoids dividing
    // by zero at 3 lines.
    float h = (float)m.rows * a.height / (float)(n + m.rows);
    float f = n < 5 ? doc->scrollY : doc->scrollY / (float)(n - 3);
    DrawRectangleRounded({r.x + r.width - 9, a.y + (a.height - h) * f, 6, h}, 0.5f, 4, kThumb);
  }

  if (e.findOpen || e.gotoOpen) {
    DrawRectangleRec({r.x, r.y, r.width, 30}, kBarRow);
    DrawRectangleRec({r.x, r.y + 29, r.width, 1}, UI_LINE);
    Rectangle bar = {r.x + r.width - 360, r.y, 360, 30};
    char hint[48];
    if (e.findOpen) {
      ed_bar_draw(bar, e.findBuf, "Find", keyboard);
      snprintf(hint, sizeof hint, "Enter: next   Shift+Enter: back   Esc: close");
    } else {
      ed_bar_draw(bar, e.gotoBuf, "Go to line", keyboard);
      snprintf(hint, sizeof hint, "1 - %d", n);
    }
    ed_ui_text(hint, r.x + 10, r.y + 8, 13, UI_DIM);
  }

  float st = r.y + r.height - 22;
  DrawRectangleRec({r.x, st, r.width, 22}, kBarRow);
  DrawRectangleRec({r.x, st, r.width, 1}, UI_LINE);
  char msg[ED_MSG + 32];
  if (doc->checkLine < 1) {
    ed_ui_text("No errors", r.x + 10, st + 4, 14, UI_DIM);
  } else {
    snprintf(msg, sizeof msg, "Line %d: %s", doc->checkLine, doc->checkMsg);
    ed_ui_text(msg, r.x + 10, st + 4, 14, kErrorText);
  }
  char pos[64];
  // The column shown counts characters and not bytes, and starts at 1, so it agrees with what the
  // user sees in a line with multi-byte letters.
  snprintf(pos, sizeof pos, "Ln %d, Col %d%s", doc->curLine + 1,
           ed_vcol(doc->lines[(size_t)doc->curLine], doc->curCol) + 1, doc->modified ? "   (not saved)" : "");
  ed_ui_text(pos, r.x + r.width - 12 - ed_ui_textw(pos, 14), st + 4, 14, UI_DIM);
}
