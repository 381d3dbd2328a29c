// editor_edit.cpp - The script editor's editing: text operations with their cursor and
// breakpoint rules, typing with bracket closing, the keys, the block-aware Enter that asks the
// compiler, line comments, the clipboard, the find and go-to bars, the mouse, and undo and redo
// of whole-text snapshots with runs of like edits coalesced.
#include "editor.h"

#include "bridge.h"
#include "hud.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Bytes from 0x80 up count as word characters, so each byte of a multi-byte UTF-8 character does.
// Word jumps and double clicks therefore run over accented letters instead of stopping in the
// middle of one.
int is_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}
// UTF-8 continuation bytes have the form 10xxxxxx. Columns are byte offsets, so the code that
// steps the cursor skips these bytes to land on the start of a character.
int is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }
int ctrl_down() { return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL); }
int shift_down() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }
// Pressed this frame, or repeating while held.
int pressed(int key) { return IsKeyPressed(key) || IsKeyPressedRepeat(key); }

int lead_spaces(const std::string &line) {
  int n = 0;
  while (n < (int)line.size() && line[n] == ' ') n++;
  return n;
}

int has_sel(const ScriptDoc *d) { return d->ancLine != d->curLine || d->ancCol != d->curCol; }

// The selection in text order.
void sel_range(const ScriptDoc *d, EdPos *a, EdPos *b) {
  EdPos c = {d->curLine, d->curCol}, n = {d->ancLine, d->ancCol};
  bool anchorFirst = n.line < c.line || (n.line == c.line && n.col < c.col);
  *a = anchorFirst ? n : c;
  *b = anchorFirst ? c : n;
}

// The lines a line-wise command works on: the selection's lines, without its last one when the
// selection spans lines and ends at that line's column 0.
void sel_lines(const ScriptDoc *d, int *first, int *last) {
  EdPos a, b;
  sel_range(d, &a, &b);
  *first = a.line;
  *last = b.line;
  if (b.line > a.line && b.col == 0) (*last)--;
}

void push_snapshot(std::vector<EdSnapshot> &stack, std::string text, EdPos pos) {
  // The 201st snapshot drops the oldest, so a document holds at most 200 per stack.
  if ((int)stack.size() >= ED_MAX_UNDO) stack.erase(stack.begin());
  stack.push_back(EdSnapshot{std::move(text), pos});
}

// Puts a snapshot back. The text is set first because the cursor is clamped against the new lines,
// the line before the column whose bound depends on it. Clearing the edit kind makes the next
// keystroke take its own snapshot rather than join a run from before the undo.
void restore(ScriptDoc *d, const std::string &text, EdPos pos) {
  ed_set_text(d, text.data(), text.size());
  d->curLine = std::min(std::max(pos.line, 0), d->nLines() - 1);
  d->curCol = std::min(std::max(pos.col, 0), (int)d->lines[d->curLine].size());
  d->ancLine = d->curLine, d->ancCol = d->curCol;
  d->modified = 1;
  d->lastEditKind = ED_KIND_NONE;
  d->checkAt = GetTime() + 0.3;
}

void collapse(ScriptDoc *d) { d->ancLine = d->curLine, d->ancCol = d->curCol; }

// Joins the selected pieces with '\n' and adds none after the last, so pasting the result
// recreates the same breaks. With nothing selected it returns an empty string.
std::string sel_text(const ScriptDoc *d) {
  EdPos a, b;
  sel_range(d, &a, &b);
  if (a.line == b.line) return d->lines[a.line].substr(a.col, b.col - a.col);
  std::string s = d->lines[a.line].substr(a.col);
  for (int l = a.line + 1; l < b.line; l++) s += '\n' + d->lines[l];
  s += '\n' + d->lines[b.line].substr(0, b.col);
  return s;
}

// UTF-8 bytes of a code point.
int utf8_encode(int cp, char out[5]) {
  int n;
  if (cp < 0x80) out[0] = (char)cp, n = 1;
  else if (cp < 0x800) out[0] = (char)(0xC0 | (cp >> 6)), out[1] = (char)(0x80 | (cp & 63)), n = 2;
  else if (cp < 0x10000)
    out[0] = (char)(0xE0 | (cp >> 12)), out[1] = (char)(0x80 | ((cp >> 6) & 63)), out[2] = (char)(0x80 | (cp & 63)), n = 3;
  else
    out[0] = (char)(0xF0 | (cp >> 18)), out[1] = (char)(0x80 | ((cp >> 12) & 63)), out[2] = (char)(0x80 | ((cp >> 6) & 63)),
    out[3] = (char)(0x80 | (cp & 63)), n = 4;
  out[n] = '\0';
  return n;
}

// Types one character as an undoable edit. Word characters and others have different kinds, so a
// quickly typed word shares one snapshot and the space after it starts another.
void type_char(ScriptDoc *d, int cp) {
  ed_before_edit(d, (cp > 127 || is_word((unsigned char)cp)) ? ED_KIND_WORD : ED_KIND_OTHER);
  char bytes[5];
  utf8_encode(cp, bytes);
  ed_insert_text(d, bytes);
  std::string &line = d->lines[d->curLine];
  char after = d->curCol < (int)line.size() ? line[d->curCol] : 0;
  const char *opens = "({[", *closes = ")}]";
  // The cp test keeps 0 away from strchr, which would match the string's terminator. The closer is
  // inserted behind the cursor without moving it, and only before the line's end, a space or
  // another closer: typing ( in front of a name adds nothing.
  if (cp < 128 && cp && strchr(opens, cp)) {
    if (!after || after == ' ' || after == ')' || after == ']' || after == '}')
      line.insert((size_t)d->curCol, 1, closes[strchr(opens, cp) - opens]);
  } else if (cp < 128 && cp && strchr(closes, cp) && after == cp) {
    // The typed closer takes the place of the one that was there.
    line.erase((size_t)d->curCol, 1);
  }
}

// Puts four spaces before each non-empty line and moves whichever selection ends lie on it by the
// same four, so the same text stays selected and Tab can be pressed again.
void indent_lines(ScriptDoc *d) {
  int first, last;
  sel_lines(d, &first, &last);
  ed_before_edit(d, ED_KIND_NONE);
  for (int l = first; l <= last; l++) {
    if (d->lines[l].empty()) continue;
    d->lines[l].insert(0, 4, ' ');
    if (d->curLine == l) d->curCol += 4;
    if (d->ancLine == l) d->ancCol += 4;
  }
}

void outdent_lines(ScriptDoc *d) {
  int first = d->curLine, last = d->curLine;
  // A selection within one line counts as no selection here: just the cursor's line is outdented.
  if (d->ancLine != d->curLine) sel_lines(d, &first, &last);
  // Leaves before the snapshot when no line has a leading space, so a Shift+Tab that changes
  // nothing adds no undo step and keeps the redo steps.
  int any = 0;
  for (int l = first; l <= last; l++) any |= lead_spaces(d->lines[l]) > 0;
  if (!any) return;
  ed_before_edit(d, ED_KIND_NONE);
  for (int l = first; l <= last; l++) {
    // Takes up to four spaces: an indent of 6 becomes 2, and one of 3 becomes 0. A cursor that
    // stood within the removed spaces stops at column 0.
    int n = std::min(4, lead_spaces(d->lines[l]));
    d->lines[l].erase(0, (size_t)n);
    if (d->curLine == l) d->curCol = std::max(0, d->curCol - n);
    if (d->ancLine == l) d->ancCol = std::max(0, d->ancCol - n);
  }
}

// Tries the cases in order: the selection, the break before column 0, a step of indentation, then
// one character along with the closer of an empty pair. Each case takes its snapshot before
// touching the text, and at the document's very start nothing happens.
void backspace(ScriptDoc *d) {
  if (has_sel(d)) {
    ed_before_edit(d, ED_KIND_NONE);
    ed_delete_sel(d);
    return;
  }
  if (d->curCol == 0) {
    if (d->curLine == 0) return;
    ed_before_edit(d, ED_KIND_NONE);
    ed_delete_range(d, d->curLine - 1, (int)d->lines[d->curLine - 1].size(), d->curLine, 0);
    return;
  }
  ed_before_edit(d, ED_KIND_BACK);
  std::string &line = d->lines[d->curLine];
  int col = d->curCol;
  if (col <= lead_spaces(line)) {
    // Inside the indentation a step of four spaces goes at once.
    int to = (col - 1) / 4 * 4;
    // The target is the previous multiple of four: column 6 goes to 4, column 4 to 0.
    ed_delete_range(d, d->curLine, to, d->curLine, col);
    return;
  }
  if (col < (int)line.size()) {
    // With the cursor between the two halves of an empty pair, the right half goes here and the
    // left one below. The erased byte lies at the cursor, so col remains valid for the deletion
    // that follows.
    char b = line[col - 1], a = line[col];
    if ((b == '(' && a == ')') || (b == '{' && a == '}') || (b == '[' && a == ']') || (b == '"' && a == '"') ||
        (b == '\'' && a == '\''))
      line.erase((size_t)col, 1);
  }
  int p = col - 1;
  while (p > 0 && is_cont((unsigned char)line[p])) p--;
  ed_delete_range(d, d->curLine, p, d->curLine, col);
}

// The forward counterpart of backspace: it removes the selection, a whole UTF-8 character, or the
// break that joins the next line on. At the end of the last line it does nothing and takes no
// snapshot.
void delete_key(ScriptDoc *d) {
  if (has_sel(d)) {
    ed_before_edit(d, ED_KIND_NONE);
    ed_delete_sel(d);
    return;
  }
  const std::string &line = d->lines[d->curLine];
  int col = d->curCol;
  if (col < (int)line.size()) {
    ed_before_edit(d, ED_KIND_DEL);
    int e = col + 1;
    while (e < (int)line.size() && is_cont((unsigned char)line[e])) e++;
    ed_delete_range(d, d->curLine, col, d->curLine, e);
  } else if (d->curLine + 1 < d->nLines()) {
    ed_before_edit(d, ED_KIND_NONE);
    ed_delete_range(d, d->curLine, col, d->curLine + 1, 0);
  }
}

// With nothing selected the whole line is taken with a trailing newline, so pasting it at column 0
// puts it in as a line of its own.
void cut_or_copy(ScriptDoc *d, int cut) {
  std::string clip = has_sel(d) ? sel_text(d) : d->lines[d->curLine] + "\n";
  SetClipboardText(clip.c_str());
  if (!cut) return;
  ed_before_edit(d, ED_KIND_NONE);
  if (has_sel(d)) {
    ed_delete_sel(d);
  } else if (d->nLines() == 1) {
    // The only line is emptied, not removed, because the document must keep at least one line: the
    // cursor clamps index up to nLines() - 1.
    d->lines[0].clear();
    d->curCol = d->ancCol = 0;
  } else if (d->curLine + 1 < d->nLines()) {
    ed_delete_range(d, d->curLine, 0, d->curLine + 1, 0);
  } else {
    int l = d->curLine;
    ed_delete_range(d, l - 1, (int)d->lines[l - 1].size(), l, (int)d->lines[l].size());
  }
}

// Left or Right without Shift while something is selected: the cursor goes to the selection's
// start (or end) and no further. Answers 1 when it did.
int to_sel_edge(ScriptDoc *d, int shift, int end) {
  if (shift || !has_sel(d)) return 0;
  EdPos a, b;
  sel_range(d, &a, &b);
  EdPos p = end ? b : a;
  d->curLine = p.line, d->curCol = p.col;
  return 1;
}

// Moves the cursor alone. The anchor stays behind, and ed_keys collapses it onto the cursor when
// Shift is up, which is how Shift extends a selection. With Ctrl it passes non-word bytes, then
// the word before them, without leaving the line; from column 0 it goes to the end of the line
// above.
void move_left(ScriptDoc *d, int ctrl, int shift) {
  if (to_sel_edge(d, shift, 0)) return;
  const std::string &line = d->lines[d->curLine];
  int c = d->curCol;
  if (c == 0) {
    if (d->curLine > 0) d->curLine--, d->curCol = (int)d->lines[d->curLine].size();
    return;
  }
  if (ctrl) {
    while (c > 0 && !is_word((unsigned char)line[c - 1])) c--;
    while (c > 0 && is_word((unsigned char)line[c - 1])) c--;
  } else {
    c--;
    while (c > 0 && is_cont((unsigned char)line[c])) c--;
  }
  d->curCol = c;
}

// With Ctrl it stops at a word's end, not at its start: from just after foo in "foo bar" it goes
// to the end of bar.
void move_right(ScriptDoc *d, int ctrl, int shift) {
  if (to_sel_edge(d, shift, 1)) return;
  const std::string &line = d->lines[d->curLine];
  int n = (int)line.size(), c = d->curCol;
  if (c >= n) {
    if (d->curLine + 1 < d->nLines()) d->curLine++, d->curCol = 0;
    return;
  }
  if (ctrl) {
    while (c < n && !is_word((unsigned char)line[c])) c++;
    while (c < n && is_word((unsigned char)line[c])) c++;
  } else {
    c++;
    while (c < n && is_cont((unsigned char)line[c])) c++;
  }
  d->curCol = c;
}

// goalCol is the wanted column in characters, not bytes, and outlives short lines: crossing one
// puts the cursor at its end without losing the goal. Moving above the first line resets the goal
// to 0, so the cursor goes to the document's start.
void move_vertical(ScriptDoc *d, int delta) {
  int l = d->curLine + delta;
  if (l < 0) l = 0, d->goalCol = 0;
  if (l >= d->nLines()) l = d->nLines() - 1, d->goalCol = ED_GOAL_END;
  d->curLine = l;
  d->curCol = ed_col_of_vcol(d->lines[l], d->goalCol);
}

void move_home(ScriptDoc *d, int ctrl) {
  if (ctrl) {
    d->curLine = d->curCol = 0;
    return;
  }
  int first = lead_spaces(d->lines[d->curLine]);
  // Home goes to the first character that is not a space, and a second press goes on to column 0.
  d->curCol = d->curCol == first ? 0 : first;
}

void move_end(ScriptDoc *d, int ctrl) {
  if (ctrl) d->curLine = d->nLines() - 1;
  d->curCol = (int)d->lines[d->curLine].size();
}

// The find or go-to bar's keys. Answers ED_KEYS_SCROLL when a find moved the cursor.
int bar_keys(ScriptDoc *d, int shift) {
  EditorState &e = g_editor;
  char *buf = e.findOpen ? e.findBuf : e.gotoBuf;
  int limit = e.findOpen ? ED_FIND - 1 : ED_GOTO - 1;
  int flags = 0;
  for (int cp = GetCharPressed(); cp; cp = GetCharPressed()) {
    int n = (int)strlen(buf);
    if (cp >= 32 && cp <= 126 && n < limit) buf[n] = (char)cp, buf[n + 1] = '\0';
  }
  if (pressed(KEY_BACKSPACE) && *buf) buf[strlen(buf) - 1] = '\0';
  if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) {
    if (e.findOpen) {
      ed_find_next(d, shift);
      flags |= ED_KEYS_SCROLL;
    } else {
      int n = ed_parse_line(e.gotoBuf);
      ed_goto_line(d, n > 0 ? n : 1);
      e.gotoOpen = 0;
    }
  }
  if (e.findOpen && pressed(KEY_F3)) {
    ed_find_next(d, shift);
    flags |= ED_KEYS_SCROLL;
  }
  if (IsKeyPressed(KEY_ESCAPE)) e.findOpen = e.gotoOpen = 0;
  return flags;
}

// The position under the mouse, clamped to the document.
EdPos pos_at(const ScriptDoc *d, const EdMetrics &m, Vector2 p) {
  int line = (int)((p.y - m.rowsTop) / m.lineH + d->scrollY);
  line = std::min(std::max(line, 0), d->nLines() - 1);
  int vcol = std::max(0, (int)((p.x - m.textLeft + d->scrollX) / m.charW + 0.5f));
  return {line, ed_col_of_vcol(d->lines[line], vcol)};
}

// Finds needle in hay ignoring ASCII case: the first match at or after from, or with last the
// last match ending at or before limit. -1 when none.
int find_in_line(const std::string &hay, const std::string &needle, int from, int last, int limit) {
  int n = (int)needle.size(), h = (int)hay.size();
  auto eq = [&](int at) {
    for (int k = 0; k < n; k++)
      if (tolower((unsigned char)hay[at + k]) != tolower((unsigned char)needle[k])) return false;
    return true;
  };
  if (last) {
    // The match has to end by limit, so the scan starts at limit minus the needle's length. For
    // "abc" in "abcabc" with limit 5 it starts at 2 and finds the match at 0, not the one at 3.
    for (int at = std::min(limit, h) - n; at >= 0; at--)
      if (eq(at)) return at;
    return -1;
  }
  for (int at = std::max(from, 0); at + n <= h; at++)
    if (eq(at)) return at;
  return -1;
}

} // namespace

// ---- Positions ----

int ed_vcol(const std::string &line, int col) {
  int v = 0;
  for (int i = 0; i < col && i < (int)line.size(); i++) v += !is_cont((unsigned char)line[i]);
  return v;
}

// The inverse of ed_vcol: the byte at which character vcol starts, or the line's length when the
// line is shorter than that. The result is never inside a character.
int ed_col_of_vcol(const std::string &line, int vcol) {
  int v = 0;
  for (int i = 0; i < (int)line.size(); i++) {
    if (is_cont((unsigned char)line[i])) continue;
    if (v == vcol) return i;
    v++;
  }
  return (int)line.size();
}

// ---- Text operations ----

void ed_insert_text(ScriptDoc *d, const char *text) {
  ed_delete_sel(d);
  const char *p = text;
  while (*p) {
    if (*p == '\r') {
      p++;
    } else if (*p == '\t') {
      d->lines[d->curLine].insert((size_t)d->curCol, 4, ' ');
      d->curCol += 4;
      p++;
    } else if (*p == '\n') {
      // This reference must not be used after the insert into d->lines below, which can move all
      // the strings. That is why the tail is copied out and cut off first, and why at is worked
      // out while the line is still whole.
      std::string &line = d->lines[d->curLine];
      // A break at column 0 of a non-empty line moves that line's breakpoints down with it.
      int at = (d->curCol == 0 && !line.empty()) ? d->curLine : d->curLine + 1;
      std::string rest = line.substr((size_t)d->curCol);
      line.erase((size_t)d->curCol);
      d->lines.insert(d->lines.begin() + d->curLine + 1, std::move(rest));
      ed_bp_shift(d->path, at, 1);
      d->curLine++;
      d->curCol = 0;
      p++;
    } else {
      size_t n = strcspn(p, "\r\t\n");
      d->lines[d->curLine].insert((size_t)d->curCol, p, n);
      d->curCol += (int)n;
      p += n;
    }
  }
  collapse(d);
}

void ed_delete_range(ScriptDoc *d, int l1, int c1, int l2, int c2) {
  if (l1 == l2) {
    d->lines[l1].erase((size_t)c1, (size_t)(c2 - c1));
  } else {
    d->lines[l1].erase((size_t)c1);
    d->lines[l1] += d->lines[l2].substr((size_t)c2);
    d->lines.erase(d->lines.begin() + l1 + 1, d->lines.begin() + l2 + 1);
    ed_bp_shift(d->path, l1 + 1, l1 - l2);
  }
  d->curLine = d->ancLine = l1;
  d->curCol = d->ancCol = c1;
}

void ed_delete_sel(ScriptDoc *d) {
  if (!has_sel(d)) return;
  EdPos a, b;
  sel_range(d, &a, &b);
  ed_delete_range(d, a.line, a.col, b.line, b.col);
}

void ed_clamp_cursor(ScriptDoc *d) {
  d->curLine = std::min(std::max(d->curLine, 0), d->nLines() - 1);
  d->curCol = std::min(std::max(d->curCol, 0), (int)d->lines[d->curLine].size());
}

void ed_goto_line(ScriptDoc *d, int n) {
  n = std::min(std::max(n, 1), d->nLines());
  d->curLine = d->ancLine = n - 1;
  d->curCol = d->ancCol = lead_spaces(d->lines[n - 1]);
  d->scrollY = (float)std::max(0, n - 9);
}

int ed_parse_line(const char *text) {
  const char *p = text;
  while (*p == ' ') p++;
  int neg = 0;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  long long v = 0;
  // Capping at every digit keeps the 64-bit product from overflowing however long the input is.
  // Reading stops at the first non-digit, so "-12x" gives -12.
  for (; *p >= '0' && *p <= '9'; p++) v = std::min<long long>(v * 10 + (*p - '0'), INT_MAX);
  return neg ? (int)-v : (int)v;
}

// ---- Undo ----

void ed_before_edit(ScriptDoc *d, int kind) {
  double now = GetTime();
  if (kind == ED_KIND_NONE || kind != d->lastEditKind || now - d->lastEditTime >= 1.0)
    push_snapshot(d->undo, ed_get_text(d), {d->curLine, d->curCol});
  d->lastEditKind = kind;
  d->lastEditTime = now;
  d->redo.clear();
  d->modified = 1;
  d->lineStateOk = 0;
  d->checkAt = now + 0.5;
}

namespace {

// One step back or forth: the current text and cursor go onto `keep`, the newest snapshot of
// `from` becomes the text. Straight onto the stack, not through ed_before_edit, so a redo keeps
// the other redo steps.
void step(ScriptDoc *d, std::vector<EdSnapshot> &from, std::vector<EdSnapshot> &keep) {
  if (from.empty()) return;
  push_snapshot(keep, ed_get_text(d), {d->curLine, d->curCol});
  // The snapshot is moved out and popped before the text is replaced, so restore works on a copy
  // of its own.
  EdSnapshot s = std::move(from.back());
  from.pop_back();
  restore(d, s.text, s.pos);
}

} // namespace

void ed_undo(ScriptDoc *d) { step(d, d->undo, d->redo); }
void ed_redo(ScriptDoc *d) { step(d, d->redo, d->undo); }

// ---- Commands ----

void ed_toggle_comment(ScriptDoc *d) {
  int first = d->curLine, last = d->curLine;
  if (has_sel(d)) sel_lines(d, &first, &last);
  // m becomes the smallest indent among the non-blank lines and all stays 1 only if each of them
  // starts with "--". A mixed selection is therefore commented throughout, and lines that were
  // comments already get a second marker.
  int m = INT_MAX, all = 1, any = 0;
  for (int l = first; l <= last; l++) {
    const std::string &s = d->lines[l];
    int k = lead_spaces(s);
    if (k == (int)s.size()) continue;
    any = 1;
    m = std::min(m, k);
    if (s.compare((size_t)k, 2, "--") != 0) all = 0;
  }
  if (!any) return;
  ed_before_edit(d, ED_KIND_NONE);
  for (int l = first; l <= last; l++) {
    std::string &s = d->lines[l];
    int k = lead_spaces(s);
    if (k == (int)s.size()) continue;
    if (all) {
      // Takes the space after the dashes too, if there is one. In "    -- x" k is 4 and n is 3, so
      // a cursor at 8 moves to 5, and one at 6, inside the marker, goes to 4.
      int n = (k + 2 < (int)s.size() && s[k + 2] == ' ') ? 3 : 2;
      s.erase((size_t)k, (size_t)n);
      for (int32_t *col : {d->curLine == l ? &d->curCol : nullptr, d->ancLine == l ? &d->ancCol : nullptr}) {
        if (!col) continue;
        if (*col >= k + n) *col -= n;
        else if (*col > k) *col = k;
      }
    } else {
      // Inserting at the shared indent rather than at each line's own keeps the markers in one
      // column and the code's relative indentation behind them.
      s.insert((size_t)m, "-- ");
      if (d->curLine == l && d->curCol >= m) d->curCol += 3;
      if (d->ancLine == l && d->ancCol >= m) d->ancCol += 3;
    }
  }
}

void ed_enter(ScriptDoc *d) {
  // A copy, because the inserts below change and may move the lines.
  const std::string line = d->lines[d->curLine];
  int col = d->curCol;
  // With the cursor inside the indentation, only the spaces before it are repeated. At column 2 of
  // a line indented by 4, the new line gets 2 in front of the 2 that moved down, so the code keeps
  // its indent of 4.
  int indent = std::min(lead_spaces(line), col);
  ed_before_edit(d, ED_KIND_NONE);
  char after = col < (int)line.size() ? line[col] : 0;
  std::string prefix = line.substr(0, (size_t)std::min(col, 511));
  // Drops a trailing comment, then trailing spaces, so the tests below see the last piece of code:
  // "if x then -- why" still ends in "then".
  size_t dash = prefix.find("--");
  if (dash != std::string::npos) prefix.erase(dash);
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  int opens = 0;
  if (!prefix.empty()) {
    char last = prefix.back();
    if (last == '{' || last == '(') opens = 1;
    for (const char *word : {"then", "do", "else", "repeat"}) {
      size_t n = strlen(word);
      // The keyword has to stand alone: "undo" ends in "do", but the n before it is a word
      // character, so it opens nothing.
      if (prefix.size() >= n && prefix.compare(prefix.size() - n, n, word) == 0 &&
          (prefix.size() == n || !is_word((unsigned char)prefix[prefix.size() - n - 1])))
        opens = 1;
    }
    if (prefix.find("function") != std::string::npos && last == ')' && prefix.find("end") == std::string::npos)
      opens = 1;
  }
  int newIndent = opens ? indent + 4 : indent;
  ed_insert_text(d, "\n");
  if (newIndent > 249) return;
  ed_insert_text(d, std::string((size_t)newIndent, ' ').c_str());
  if (!opens) return;
  // The line where the body will be typed. Adding a closer moves the cursor below it, so the
  // position is put back at the end.
  EdPos back = {d->curLine, d->curCol};
  // Enter between { and } pushes the closer onto a line of its own at the old indent, with the
  // cursor on the indented line between them.
  if (after == ')' || after == '}') {
    ed_insert_text(d, ("\n" + std::string((size_t)indent, ' ')).c_str());
  } else {
    const std::string &above = d->lines[d->curLine - 1];
    int k = (int)above.size();
    while (k > 0 && above[k - 1] == ' ') k--;
    if (k == 0 || above[k - 1] == '{' || above[k - 1] == '(') return;
    // Only when the compiler says the block is really unclosed is a closer added.
    char msg[ED_MSG];
    std::string text = ed_get_text(d);
    // The text checked already has the new line in it. A result below 1, or a message about
    // something other than the expected closer, leaves the text with just the indented line.
    if (engine_check_code(text.c_str(), msg, sizeof msg) < 1) return;
    int isRepeat = k > 5 && above.compare((size_t)(k - 6), 6, "repeat") == 0;
    if (!strstr(msg, isRepeat ? "'until' expected" : "'end' expected")) return;
    ed_insert_text(d, ("\n" + std::string((size_t)indent, ' ') + (isRepeat ? "until " : "end")).c_str());
  }
  d->curLine = d->ancLine = back.line;
  d->curCol = d->ancCol = back.col;
}

int ed_find_next(ScriptDoc *d, int backwards) {
  std::string needle = g_editor.findBuf;
  if (needle.empty()) return 0;
  int n = d->nLines();
  if (!backwards) {
    // k runs to n inclusive, so the starting line is searched twice: first from the cursor, and
    // last from column 0, which finds a match that lies before the cursor.
    for (int k = 0; k <= n; k++) {
      int l = (d->curLine + k) % n;
      int at = find_in_line(d->lines[l], needle, k == 0 ? d->curCol : 0, 0, 0);
      if (at < 0) continue;
      d->ancLine = d->curLine = l;
      d->ancCol = at;
      d->curCol = at + (int)needle.size();
      return 1;
    }
    return 0;
  }
  // Searching before the selection's start steps past the match that is selected from the last
  // find, so repeated presses keep going back.
  int limit = d->ancLine == d->curLine ? std::min(d->ancCol, d->curCol) : d->ancCol;
  for (int k = 0; k <= n; k++) {
    int l = ((d->ancLine - k) % n + n) % n;
    int at = find_in_line(d->lines[l], needle, 0, 1, k == 0 ? limit : INT_MAX);
    if (at < 0) continue;
    d->ancLine = d->curLine = l;
    d->ancCol = at;
    d->curCol = at + (int)needle.size();
    return 1;
  }
  return 0;
}

// ---- Keys ----

int ed_keys(ScriptDoc *d, int rows) {
  EditorState &e = g_editor;
  int ctrl = ctrl_down(), shift = shift_down();
  // An open bar takes all the keys, so nothing typed there reaches the document.
  if (e.findOpen || e.gotoOpen) return bar_keys(d, shift);
  int flags = 0;
  // The queue is emptied even while Ctrl is held, so a shortcut's letter is thrown away and not
  // typed in a later frame.
  for (int cp = GetCharPressed(); cp; cp = GetCharPressed()) {
    if (ctrl || cp < 32) continue;
    type_char(d, cp);
    flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && IsKeyPressed(KEY_A)) {
    d->ancLine = d->ancCol = 0;
    d->curLine = d->nLines() - 1;
    d->curCol = (int)d->lines[d->curLine].size();
  }
  if (ctrl && (IsKeyPressed(KEY_C) || IsKeyPressed(KEY_X))) {
    cut_or_copy(d, IsKeyPressed(KEY_X));
    if (IsKeyPressed(KEY_X)) flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && IsKeyPressed(KEY_V)) {
    const char *clip = GetClipboardText();
    if (clip && *clip) {
      ed_before_edit(d, ED_KIND_NONE);
      ed_insert_text(d, clip);
      flags |= ED_KEYS_SCROLL;
    }
  }
  if (ctrl && pressed(KEY_Z)) {
    if (shift) ed_redo(d);
    else ed_undo(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && pressed(KEY_Y)) {
    ed_redo(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && IsKeyPressed(KEY_F)) {
    e.findOpen = 1, e.gotoOpen = 0;
    // A selection within one line becomes the search text; otherwise the previous search text
    // stays. Returning here leaves the frame's other keys unhandled, and the next call goes to the
    // bar.
    if (has_sel(d) && d->ancLine == d->curLine) {
      std::string s = sel_text(d);
      int n = hud_utf8_cut(s.c_str(), ED_FIND - 1);
      memcpy(e.findBuf, s.data(), (size_t)n);
      e.findBuf[n] = '\0';
    }
    return flags;
  }
  if (ctrl && IsKeyPressed(KEY_G)) {
    e.gotoOpen = 1, e.findOpen = 0;
    e.gotoBuf[0] = '\0';
    return flags;
  }
  if (ctrl && IsKeyPressed(KEY_SLASH)) {
    ed_toggle_comment(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && IsKeyPressed(KEY_D)) {
    ed_before_edit(d, ED_KIND_NONE);
    d->lines.insert(d->lines.begin() + d->curLine + 1, d->lines[d->curLine]);
    d->curLine++;
    collapse(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (ctrl && (IsKeyPressed(KEY_EQUAL) || IsKeyPressed(KEY_KP_ADD))) e.fontSize = std::min(32.0f, e.fontSize + 1);
  if (ctrl && (IsKeyPressed(KEY_MINUS) || IsKeyPressed(KEY_KP_SUBTRACT))) e.fontSize = std::max(10.0f, e.fontSize - 1);
  if (ctrl && IsKeyPressed(KEY_ZERO)) e.fontSize = 16;
  if (pressed(KEY_ENTER) || pressed(KEY_KP_ENTER)) {
    ed_enter(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (pressed(KEY_TAB)) {
    if (shift) outdent_lines(d);
    else if (d->ancLine == d->curLine) ed_before_edit(d, ED_KIND_OTHER), ed_insert_text(d, "    ");
    else indent_lines(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (pressed(KEY_BACKSPACE)) {
    backspace(d);
    flags |= ED_KEYS_SCROLL;
  }
  if (pressed(KEY_DELETE)) {
    delete_key(d);
    flags |= ED_KEYS_SCROLL;
  }
  // Movement: every key resets the edit kind and, without Shift, collapses the selection.
  int moved = 0;
  if (pressed(KEY_LEFT)) move_left(d, ctrl, shift), moved = 1;
  if (pressed(KEY_RIGHT)) move_right(d, ctrl, shift), moved = 1;
  int vertical = 0;
  if (pressed(KEY_UP)) move_vertical(d, -1), vertical = 1;
  if (pressed(KEY_DOWN)) move_vertical(d, 1), vertical = 1;
  if (pressed(KEY_PAGE_UP)) move_vertical(d, -rows), vertical = 1;
  if (pressed(KEY_PAGE_DOWN)) move_vertical(d, rows), vertical = 1;
  if (pressed(KEY_HOME)) move_home(d, ctrl), moved = 1;
  if (pressed(KEY_END)) move_end(d, ctrl), moved = 1;
  if (moved || vertical) {
    d->lastEditKind = ED_KIND_NONE;
    if (!shift) collapse(d);
    flags |= ED_KEYS_SCROLL | (vertical ? ED_KEYS_VERTICAL : 0);
  }
  if (IsKeyPressed(KEY_ESCAPE)) collapse(d);
  if (pressed(KEY_F3)) {
    ed_find_next(d, shift);
    flags |= ED_KEYS_SCROLL;
  }
  if (IsKeyPressed(KEY_F9)) editor_bp_toggle(d->path, d->curLine + 1);
  return flags;
}

// ---- Mouse ----

void ed_mouse(ScriptDoc *d, const EdMetrics &m, Rectangle r, int mouse) {
  EditorState &e = g_editor;
  Vector2 p = GetMousePosition();
  // Runs before the mouse test, so a drag goes on outside the text and ends wherever the button is
  // released. The anchor stays where the press put it and only the cursor follows; beyond the top
  // or bottom edge the view scrolls half a line per call.
  if (e.dragging) {
    if (!IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
      e.dragging = 0;
    } else {
      if (p.y < m.area.y) d->scrollY -= 0.5f;
      if (p.y > m.area.y + m.area.height) d->scrollY += 0.5f;
      EdPos at = pos_at(d, m, p);
      d->curLine = at.line, d->curCol = at.col;
    }
  }
  if (!mouse) return;
  if (!CheckCollisionPointRec(p, m.area)) {
    if (CheckCollisionPointRec(p, r)) SetMouseCursor(MOUSE_CURSOR_DEFAULT);
    return;
  }
  float gutterRight = r.x + m.gutterW;
  SetMouseCursor(p.x > m.textLeft - 4 ? MOUSE_CURSOR_IBEAM : p.x < gutterRight ? MOUSE_CURSOR_POINTING_HAND
                                                                               : MOUSE_CURSOR_DEFAULT);
  float wheel = GetMouseWheelMove();
  if (wheel != 0) {
    if (ctrl_down()) e.fontSize = std::min(32.0f, std::max(10.0f, e.fontSize + (wheel > 0 ? 1 : -1)));
    else d->scrollY -= wheel * 3;
  }
  if (!IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return;
  if (p.x < gutterRight) {
    // Not clamped as in pos_at, so a click below the last line toggles nothing. Breakpoint lines
    // count from 1.
    int line = (int)((p.y - m.rowsTop) / m.lineH + d->scrollY);
    if (line >= 0 && line < d->nLines()) editor_bp_toggle(d->path, line + 1);
    return;
  }
  double now = GetTime();
  // Clicks less than 0.35 seconds apart add up: the first places the cursor, the second selects
  // the word around it, and the third and later ones select the line.
  e.clicks = now - e.lastClick < 0.35 ? e.clicks + 1 : 1;
  e.lastClick = now;
  EdPos at = pos_at(d, m, p);
  d->curLine = at.line, d->curCol = at.col;
  const std::string &line = d->lines[at.line];
  if (e.clicks == 1) {
    if (!shift_down()) collapse(d);
    e.dragging = 1;
  } else if (e.clicks == 2) {
    int a = at.col, b = at.col;
    while (a > 0 && is_word((unsigned char)line[a - 1])) a--;
    while (b < (int)line.size() && is_word((unsigned char)line[b])) b++;
    d->ancLine = at.line, d->ancCol = a, d->curCol = b;
  } else {
    d->ancLine = at.line, d->ancCol = 0, d->curCol = (int)line.size();
  }
  // Up and Down start from the clicked column, in characters, even when the click selected a word
  // or a line and put the cursor elsewhere.
  d->goalCol = ed_vcol(line, at.col);
  d->lastEditKind = ED_KIND_NONE;
}

// ---- The bars ----

void ed_bar_draw(Rectangle r, const char *text, const char *label, int active) {
  DrawRectangleRec(r, UI_HEADER);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  ed_ui_text(label, r.x + 8, r.y + 8, 14, UI_DIM);
  float lw = ed_ui_textw(label, 14);
  // The box starts 16 pixels after the label and, being lw + 24 narrower than the bar, ends 8
  // pixels short of its right edge.
  Rectangle box = {r.x + lw + 16, r.y + 4, r.width - lw - 24, 22};
  DrawRectangleRec(box, {30, 30, 32, 255});
  DrawRectangleLinesEx(box, 1, g_studio.ed_accent);
  constexpr Color kBarText = {212, 212, 212, 255};
  ed_ui_text(text, box.x + 5, box.y + 3.5f, 15, kBarText);
  // The caret is shown for the first 0.6 of every second, and only in the active bar.
  if (active && std::fmod(GetTime(), 1.0) < 0.6)
    DrawRectangleRec({box.x + 6 + ed_ui_textw(text, 15), box.y + 4, 1, 14}, kBarText);
}
