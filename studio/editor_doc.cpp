// editor_doc.cpp - The script editor's documents and tabs: opening, loading, saving and
// reloading scripts, the tab strip with its Place tab, breakpoints, the debugger's line and the
// editor's frame.
#include "editor.h"

#include "assets.h"
#include "console.h"
#include "files.h" // plat_write_file
#include "gui.h"
#include "hud.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps the open scripts in an array of tabs and moves their text between disk and memory. Opening
// a path reuses its tab or loads a new one, and closing a tab saves it first when it holds
// changes. The frame function works on the shown tab and puts the disk check, keys, clamping,
// mouse and scrolling before the line states and the drawing, because those index the lines with
// what the earlier steps settled. All of it shares the g_editor record, whose cur is -1 or a tab
// index. Paths are cut to one buffer size before they are stored, so tabs, breakpoints and the
// paused position can be matched with strcmp.
EditorState g_editor;

namespace {

constexpr Color kStrip = {44, 44, 47, 255};
constexpr Color kShownTab = {30, 30, 32, 255};
constexpr Color kHoverTab = {52, 52, 56, 255};
constexpr Color kShownCaption = {230, 230, 230, 255};
constexpr Color kCloseHover = {70, 70, 76, 255};

// Copies text into a buffer of cap bytes, cut on a UTF-8 character boundary. Can't fail.
void copy_utf8(char *dst, int cap, const char *src) {
  if (!src) src = "";
  // cap - 1 keeps one byte for the terminator written below, so a 120-byte caption buffer holds at
  // most 119 bytes of text.
  int n = hud_utf8_cut(src, cap - 1);
  memcpy(dst, src, (size_t)n);
  dst[n] = '\0';
}

// A pending time for checkAt, never the 0 that means none pending.
double due(double t) { return t > 0 ? t : 1e-9; }

void close_bars() { g_editor.findOpen = g_editor.gotoOpen = 0; }

int write_replace(const char *path, const std::string &data) { return plat_write_file(path, data.data(), data.size()); }

// The text a document is saved as: its lines, always ending in one LF.
std::string file_text(const ScriptDoc *doc) {
  std::string text = ed_get_text(doc);
  // Lines "a" and "a" plus a final empty line both save as "a" and one LF: in the second case the
  // join already ends in LF. A document of one empty line saves as a single LF.
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

void free_doc(ScriptDoc *doc) { delete doc; }

// Reads an unmodified tab's file again, keeping the cursor where it still fits.
void reload_doc(ScriptDoc *doc) {
  int line = doc->curLine, col = doc->curCol;
  ed_load(doc);
  // The line is clamped before the column, since the column's limit is the length of the line it
  // lands on. A cursor on line index 40 of a file that now has 10 lines goes to index 9.
  doc->curLine = std::min(std::max(line, 0), doc->nLines() - 1);
  doc->curCol = std::min(std::max(col, 0), (int)doc->lines[doc->curLine].size());
  // The anchor joins the cursor, because the old selection would mark unrelated text after the
  // reload.
  doc->ancLine = doc->curLine, doc->ancCol = doc->curCol;
  doc->checkAt = due(GetTime());
}

// Reload on change: while the file exists and its stamp differs from the one of the last load
// or save, an unmodified tab reads it again; a modified one keeps its text (the next save writes
// it) and only takes the new stamp.
void reload_if_changed(ScriptDoc *doc) {
  // The disk is looked at only during the first half of each second: at 3.2 s the product floors
  // to 6 and the check goes on, at 3.7 s it floors to 7 and the function returns.
  if (((long long)std::floor(GetTime() * 2)) % 2 != 0) return;
  PlatFileStamp now;
  if (!plat_file_stamp(doc->path, &now) || plat_stamp_same(now, doc->fileStamp)) return;
  if (doc->modified) {
    // With the new stamp taken, the same outside change isn't met again at the next look.
    doc->fileStamp = now;
    return;
  }
  reload_doc(doc);
}

} // namespace

int editor_reload_clean(const char *path) {
  for (int i = 0; i < g_editor.ntabs; i++) {
    ScriptDoc *doc = g_editor.tabs[i];
    if (!doc || doc->modified || strcmp(doc->path, path) != 0) continue;
    reload_doc(doc);
    return 1;
  }
  return 0;
}

// ---- Documents ----

void ed_set_text(ScriptDoc *doc, const char *text, size_t len) {
  // Starting with one empty line keeps the rule that a document has at least one line, even for
  // empty input. Cursor and anchor aren't touched here, so a caller that shortens the text must
  // clamp them.
  doc->lines.assign(1, std::string());
  std::string *line = &doc->lines.back();
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    // CR is dropped wherever it stands, so CRLF files load with the same lines as LF files and
    // save with LF.
    if (c == '\r') continue;
    if (c == '\n') {
      doc->lines.emplace_back();
      // emplace_back may move the vector's strings, so the pointer must be taken again before the
      // next byte is added.
      line = &doc->lines.back();
    } else if (c == '\t') {
      line->append(4, ' ');
    } else {
      line->push_back(c);
    }
  }
  doc->lineStateOk = 0;
}

std::string ed_get_text(const ScriptDoc *doc) {
  size_t total = 0;
  // One byte is counted per line for its LF. That is one more than the join needs, so the reserved
  // space covers the whole result.
  for (const std::string &l : doc->lines) total += l.size() + 1;
  std::string text;
  text.reserve(total);
  for (size_t i = 0; i < doc->lines.size(); i++) {
    if (i) text += '\n';
    text += doc->lines[i];
  }
  return text;
}

int ed_load(ScriptDoc *doc) {
  PlatFileStamp stamp;
  // The stamp is taken before reading, so a change while reading shows as a new stamp later.
  int exists = plat_file_stamp(doc->path, &stamp);
  FILE *f = exists ? fopen(doc->path, "rb") : nullptr;
  if (!f) {
    doc->lines.assign(1, std::string());
    doc->lineStateOk = 0;
    return 0;
  }
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  int failed = ferror(f);
  fclose(f);
  // A read that breaks off counts as unreadable, so part of a script never stands as the whole
  // text. Like the failed open above, it leaves modified and fileStamp as they were.
  if (failed) {
    doc->lines.assign(1, std::string());
    doc->lineStateOk = 0;
    return 0;
  }
  ed_set_text(doc, data.data(), data.size());
  doc->modified = 0;
  doc->fileStamp = stamp;
  return 1;
}

int ed_save(ScriptDoc *doc) {
  if (write_replace(doc->path, file_text(doc))) {
    doc->modified = 0;
    // The save itself changed the file, so its stamp is taken again. Otherwise reload_if_changed
    // would take the editor's own write for an outside change.
    plat_file_stamp(doc->path, &doc->fileStamp);
    return 1;
  }
  char msg[ED_TITLE + 32];
  snprintf(msg, sizeof msg, "Couldn't save %s", doc->title);
  con_add(CON_ERROR, msg);
  return 0;
}

int ed_close_tab(int i) {
  EditorState &e = g_editor;
  if (i < 0 || i >= e.ntabs) return 1;
  ScriptDoc *doc = e.tabs[i];
  // A tab whose save failed stays open and modified: closing it would lose its text.
  if (doc->modified && !ed_save(doc)) return 0;
  // From here on the document's pointer is dead. Callers that might have closed a tab must fetch
  // the document again, as editor_draw does after the keys.
  free_doc(doc);
  for (int k = i; k + 1 < e.ntabs; k++) e.tabs[k] = e.tabs[k + 1];
  e.tabs[--e.ntabs] = nullptr;
  // Closing the shown tab shows the one that moves into its slot, or the new last tab when it was
  // at the end. When no tab is left this gives -1, the Place view. A closed tab left of the shown
  // one moves cur down so that it stays on the same document.
  if (i == e.cur) e.cur = i < e.ntabs ? i : e.ntabs - 1;
  else if (i < e.cur) e.cur--;
  close_bars();
  return 1;
}

void ed_bp_shift(const char *path, int at, int delta) {
  EditorState &e = g_editor;
  for (int i = 0; i < e.nbps;) {
    Breakpoint &b = e.bps[i];
    if (b.line <= at || strcmp(b.path, path) != 0) {
      i++;
      continue;
    }
    if (delta >= 0 || b.line > at - delta) {
      b.line += delta;
      i++;
    } else {
      // A line of the joined range: gone; the last entry takes its slot and is looked at again.
      e.bps[i] = e.bps[--e.nbps];
    }
    e.bpSerial++;
  }
}

void ed_ui_text(const char *text, float x, float y, float size, Color color) {
  DrawTextEx(g_editor.uiFontSet ? g_editor.uiFont : GetFontDefault(), text, {x, y}, size, 0, color);
}

float ed_ui_textw(const char *text, float size) {
  return MeasureTextEx(g_editor.uiFontSet ? g_editor.uiFont : GetFontDefault(), text, size, 0).x;
}

EdMetrics ed_metrics(const ScriptDoc *doc, Rectangle r) {
  EdMetrics m;
  float size = g_editor.fontSize;
  // The font is asked for at the size in screen pixels but measured and drawn at the unscaled
  // size, as all metrics are in interface units.
  m.font = asset_font(10, size * g_ui_scale);
  m.charW = MeasureTextEx(m.font, "M", size, 0).x;
  m.lineH = 1.35f * size;
  m.barH = (g_editor.findOpen || g_editor.gotoOpen) ? 30.0f : 0.0f;
  m.area = {r.x, r.y + m.barH, r.width, r.height - 22 - m.barH};
  m.rowsTop = m.area.y + 4;
  // The 22 is the status line's height and must match ed_draw_doc; the 8 is padding. With height
  // 600, font size 16 and no bar, 570 / 21.6 gives 26 whole rows.
  m.rows = (int)((r.height - 22 - m.barH - 8) / m.lineH);
  int n = doc ? doc->nLines() : 1;
  // The gutter grows by one character width from 1000 lines on. The fixed 26 leaves room for the
  // breakpoint dot and the arrow beside the number.
  m.gutterW = (n < 1000 ? 4.5f : 5.5f) * m.charW + 26;
  m.textLeft = r.x + m.gutterW + 8;
  return m;
}

// ---- The interface ----

int editor_open(const char *path, const char *title, int line) {
  EditorState &e = g_editor;
  if (!path) return 0;
  char p[ED_PATH];
  // The path is cut before the search because the tabs hold cut paths; comparing the full one
  // would open a long path twice. The copy also stays valid if the caller's pointer belongs to a
  // tab that is closed below to make room.
  copy_utf8(p, sizeof p, path);
  for (int i = 0; i < e.ntabs; i++) {
    ScriptDoc *doc = e.tabs[i];
    if (strcmp(doc->path, p) != 0) continue;
    copy_utf8(doc->title, sizeof doc->title, title);
    if (e.cur != i) close_bars();
    e.cur = i;
    if (line > 0) ed_goto_line(doc, line);
    return 1;
  }
  if (e.ntabs >= ED_MAX_TABS) {
    // The first tab that closes cleanly makes room; a tab whose save fails is never dropped.
    int closed = 0;
    for (int i = 0; i < e.ntabs && !closed; i++) closed = ed_close_tab(i);
    if (!closed) return 0;
  }
  ScriptDoc *doc = new ScriptDoc();
  memcpy(doc->path, p, sizeof p);
  ed_load(doc);
  doc->checkLine = -1;
  // The check is due at once, so a newly opened script doesn't wait for a first edit.
  doc->checkAt = due(GetTime());
  e.tabs[e.ntabs++] = doc;
  copy_utf8(doc->title, sizeof doc->title, title);
  e.cur = e.ntabs - 1;
  close_bars();
  if (line > 0) ed_goto_line(doc, line);
  return 1;
}

int editor_showing() { return g_editor.cur >= 0 && g_editor.cur < g_editor.ntabs; }
int editor_count() { return g_editor.ntabs; }
ScriptDoc *editor_shown() { return editor_showing() ? g_editor.tabs[g_editor.cur] : nullptr; }
ScriptDoc *editor_doc(int i) { return i >= 0 && i < g_editor.ntabs ? g_editor.tabs[i] : nullptr; }

void editor_show_place() {
  g_editor.cur = -1;
  close_bars();
}

// Answers how many tabs were written. A tab whose save failed isn't counted and stays modified, so
// editor_dirty still reports it.
int editor_save_all() {
  int saved = 0;
  for (int i = 0; i < g_editor.ntabs; i++)
    if (g_editor.tabs[i]->modified) saved += ed_save(g_editor.tabs[i]);
  return saved;
}

int editor_dirty() {
  for (int i = 0; i < g_editor.ntabs; i++)
    if (g_editor.tabs[i]->modified) return 1;
  return 0;
}

int editor_close_all() {
  int left = 0;
  // Going from the last tab to the first keeps the indices still to be visited valid, since
  // closing a tab only shifts those after it. The answer counts tabs that stayed open because
  // their save failed.
  for (int i = g_editor.ntabs - 1; i >= 0; i--)
    if (!ed_close_tab(i)) left++;
  g_editor.cur = -1;
  close_bars();
  return left;
}

int editor_dump_unsaved(const char *folder) {
  if (!folder || !*folder) return -1;
  // The result isn't looked at: the folder may already exist, and one that can't be made shows up
  // as failed writes below.
  mkdir(folder, 0755);
  int written = 0, failed = 0;
  for (int i = 0; i < g_editor.ntabs; i++) {
    const ScriptDoc *doc = g_editor.tabs[i];
    if (!doc->modified) continue;
    const char *slash = strrchr(doc->path, '/');
    std::string base = slash ? slash + 1 : doc->path;
    if (base.empty()) base = "script.vek";
    size_t dot = base.rfind('.');
    // The name is split so that the number goes before the extension: "main.vek" becomes
    // "main2.vek", then "main3.vek". A leading dot doesn't start an extension, so ".vek" becomes
    // ".vek2".
    std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    // A name already in the folder is never written over: the next free numbered name is used.
    std::string path = std::string(folder) + "/" + base;
    struct stat st;
    for (int n = 2; n <= 999 && stat(path.c_str(), &st) == 0; n++)
      path = std::string(folder) + "/" + stem + std::to_string(n) + ext;
    // The name may still be taken after 999 tries, so it is tested once more. One failure makes
    // the answer -1, but the loop goes on and the other documents are still written. Tabs keep
    // their modified mark, as the copies don't replace a save.
    if (stat(path.c_str(), &st) == 0 || path.size() >= ED_PATH || !write_replace(path.c_str(), file_text(doc))) failed = 1;
    else written++;
  }
  return failed ? -1 : written;
}

void editor_rename(const char *path, const char *title) {
  if (!path) return;
  for (int i = 0; i < g_editor.ntabs; i++)
    if (strcmp(g_editor.tabs[i]->path, path) == 0) {
      copy_utf8(g_editor.tabs[i]->title, ED_TITLE, title);
      return;
    }
}

void editor_set_ui_font(Font f) {
  g_editor.uiFont = f;
  g_editor.uiFontSet = 1;
}

int editor_tabs(Rectangle r, int mouse) {
  EditorState &e = g_editor;
  // Without the mouse the pointer is placed far outside, so the hover tests below fail without a
  // check of their own.
  Vector2 mp = mouse ? GetMousePosition() : Vector2{-1e9f, -1e9f};
  int left = mouse && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  int middle = mouse && IsMouseButtonPressed(MOUSE_BUTTON_MIDDLE);
  DrawRectangleRec(r, kStrip);
  DrawRectangleRec({r.x, r.y + r.height - 1, r.width, 1}, UI_LINE);
  int used = left && CheckCollisionPointRec(mp, r);
  float x = r.x;
  // Index -1 stands for the Place tab. This matches the value of cur for the Place view, so
  // highlighting and selecting need no special case.
  for (int t = -1; t < e.ntabs; t++) {
    if (x > r.x + r.width - 20) break;
    const char *caption = t < 0 ? "Place" : e.tabs[t]->title;
    // The caption starts 12 units in. A script tab gets 22 units more than the Place tab, for the
    // close box at its right end.
    float w = ed_ui_textw(caption, 15) + (t < 0 ? 24 : 46);
    Rectangle tab = {x, r.y, w, r.height - 1};
    int hot = CheckCollisionPointRec(mp, tab);
    float mid = r.y + r.height / 2;
    if (t == e.cur) {
      DrawRectangleRec(tab, kShownTab);
      DrawRectangleRec({x, r.y, w, 2}, g_studio.ed_accent);
    } else {
      DrawRectangleRec(tab, hot ? kHoverTab : kStrip);
    }
    DrawRectangleRec({x + w - 1, r.y + 4, 1, r.height - 8}, UI_LINE);
    ed_ui_text(caption, x + 12, mid - 7.5f, 15, t == e.cur ? kShownCaption : UI_DIM);
    if (t >= 0) {
      Rectangle box = {x + w - 26, mid - 9, 18, 18};
      int onBox = CheckCollisionPointRec(mp, box);
      if (onBox) DrawRectangleRec(box, kCloseHover);
      // A modified tab shows a dot in place of the cross until the pointer is over the box.
      if (!onBox && e.tabs[t]->modified) {
        DrawCircleV({box.x + 9, box.y + 9}, 4, UI_DIM);
      } else {
        DrawLineEx({box.x + 5, box.y + 5}, {box.x + 13, box.y + 13}, 1.5f, UI_DIM);
        DrawLineEx({box.x + 13, box.y + 5}, {box.x + 5, box.y + 13}, 1.5f, UI_DIM);
      }
      // This is tested before the tab's own click, as the box lies inside the tab. It returns at
      // once because closing shifts the array that the loop is walking.
      if ((left && onBox) || (middle && hot)) {
        ed_close_tab(t);
        return 1;
      }
    }
    if (left && hot) {
      e.cur = t;
      close_bars();
      used = 1;
    }
    x += w;
  }
  return used;
}

void editor_draw(Rectangle r, int keyboard, int mouse) {
  ScriptDoc *doc = editor_shown();
  if (!doc) return;
  EdMetrics m = ed_metrics(doc, r);
  reload_if_changed(doc);
  int flags = keyboard ? ed_keys(doc, m.rows) : 0;
  // The keys may have closed or switched the tab, so the old pointer can't be trusted here.
  doc = editor_shown();
  if (!doc) return;
  ed_clamp_cursor(doc);
  // The anchor is clamped like the cursor, line first, because selection drawing indexes the lines
  // with it.
  if (doc->ancLine >= doc->nLines()) doc->ancLine = doc->nLines() - 1;
  if (doc->ancLine < 0) doc->ancLine = 0;
  doc->ancCol = std::min(std::max(doc->ancCol, 0), (int)doc->lines[doc->ancLine].size());
  // A vertical run keeps its goal column over short lines; every other key takes the cursor's.
  if ((flags & ED_KEYS_SCROLL) && !(flags & ED_KEYS_VERTICAL))
    doc->goalCol = ed_vcol(doc->lines[doc->curLine], doc->curCol);
  ed_mouse(doc, m, r, mouse);
  ed_scroll(doc, m, flags & ED_KEYS_SCROLL);
  ed_live_check(doc);
  // Must come before the drawing, which reads one state per visible line, and after the steps that
  // can change the text.
  ed_line_states(doc);
  ed_draw_doc(doc, m, r, keyboard);
}

// ---- Breakpoints and the debugger's line ----

void editor_bp_toggle(const char *path, int line) {
  EditorState &e = g_editor;
  if (!path) return;
  char p[ED_PATH];
  copy_utf8(p, sizeof p, path);
  for (int i = 0; i < e.nbps; i++)
    if (e.bps[i].line == line && strcmp(e.bps[i].path, p) == 0) {
      // The last entry fills the gap, so the list has no order and an index from editor_bp holds
      // only until the next change of bpSerial.
      e.bps[i] = e.bps[--e.nbps];
      e.bpSerial++;
      return;
    }
  if (e.nbps >= ED_MAX_BPS) return;
  Breakpoint &b = e.bps[e.nbps++];
  memcpy(b.path, p, sizeof p);
  b.line = line;
  e.bpSerial++;
}

int editor_bp_count() { return g_editor.nbps; }

const char *editor_bp(int i, int *line) {
  if (i < 0 || i >= g_editor.nbps) return nullptr;
  if (line) *line = g_editor.bps[i].line;
  return g_editor.bps[i].path;
}

int editor_bp_serial() { return g_editor.bpSerial; }

void editor_bp_clear() {
  g_editor.nbps = 0;
  g_editor.bpSerial++;
}

void editor_set_exec(const char *path, int line) {
  if (path) {
    copy_utf8(g_editor.execPath, ED_PATH, path);
    g_editor.execLine = line;
  } else {
    g_editor.execPath[0] = '\0';
    g_editor.execLine = 0;
  }
}
