// editor.h - The studio's script editor: the game's .vek files in tabs over the 3D view, their
// editing with undo, their drawing with syntax colours, and the compile check after typing stops.
//
// Contents:
//   ScriptDoc, EditorState g_editor     one open script per tab; the tabs, breakpoints, the
//                                       debugger's line, the bars and the mouse (one record)
//   editor_* (editor_doc.cpp)           opening, showing, saving and closing tabs, the tab strip,
//                                       breakpoints, the execution line, one editor frame
//   ed_* documents (editor_doc.cpp)     load, save, set_text, get_text, bp_shift, interface text
//   ed_* editing (editor_edit.cpp)      text operations, undo and redo, keys, bars, the mouse
//   ed_* drawing (editor_draw.cpp)      long brackets, line states, line colouring, scrolling,
//                                       the live check and the drawing of the shown tab
//
// One editor frame (editor_draw), read top-down: the code font; the bar row's height; nothing
// more without a shown tab; the metrics; reload when the file changed on disk; the keys (only
// with the keyboard); clamp the cursor; the goal column and the mouse; then scroll, check,
// colour and draw.
//
// Positions are (line index, byte column). A visual column counts code points (bytes that are
// not UTF-8 continuation bytes); the code font is monospace, so x = visual column x character
// width. Undo positions keep line and column apart, so neither limits the other.
#pragma once

#include "filestamp.h"
#include "raylib.h"
#include "studio.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Limits ----

enum {
  ED_MAX_TABS = 24,
  ED_MAX_BPS = 256,
  ED_PATH = 700,        // path buffers; paths are cut to 699 bytes
  ED_TITLE = 120,       // tab captions; cut to 119 bytes
  ED_MSG = 300,         // the compile check's message
  ED_FIND = 200,        // the find text; at most 199 bytes
  ED_GOTO = 16,         // the go-to text; at most 15 characters
  ED_MAX_UNDO = 200,    // snapshots per stack
  ED_GOAL_END = 0x100000 // goalCol meaning the end of the line
};

// Undo edit kinds: runs of the same non-zero kind within 1 s make one undo step.
enum { ED_KIND_NONE = 0, ED_KIND_WORD = 1, ED_KIND_OTHER = 2, ED_KIND_BACK = 3, ED_KIND_DEL = 4 };

// A position in a document: line index and byte column.
struct EdPos {
  int32_t line, col;
};

// One whole-text snapshot of the undo or redo stack with its cursor.
struct EdSnapshot {
  std::string text;
  EdPos pos;
};

// One open script. Lines never hold CR or LF, and TAB never reaches the text (four spaces).
struct ScriptDoc {
  char path[ED_PATH] = "";    // as given to editor_open; identifies the tab
  char title[ED_TITLE] = "";  // the tab's caption
  std::vector<std::string> lines{std::string()}; // at least one line
  int32_t curLine = 0, curCol = 0;
  int32_t ancLine = 0, ancCol = 0;   // the selection is anchor..cursor, empty when equal
  int32_t goalCol = 0;               // visual column aimed at by Up/Down; ED_GOAL_END = line end
  float scrollY = 0;                 // first shown line, fractional
  float scrollX = 0;                 // interface units
  int32_t modified = 0;              // the text differs from the file
  PlatFileStamp fileStamp{-1, 0, 0, 0}; // the file when last loaded or saved (size -1: none)
  std::vector<EdSnapshot> undo, redo; // each at most ED_MAX_UNDO, oldest first
  double lastEditTime = 0;           // also the phase of the caret blink
  int32_t lastEditKind = ED_KIND_NONE;
  std::vector<uint8_t> lineState;    // colouring state at each line's start, nLines + 1 entries
  int32_t lineStateOk = 0;
  int32_t checkLine = -1;            // the check's error line; < 1 none; -1 before the first
  char checkMsg[ED_MSG] = "";
  double checkAt = 0;                // when the live check runs next; 0 none pending

  int32_t nLines() const { return (int32_t)lines.size(); }
};

// A breakpoint: the script's path (as a tab's path) and a 1-based line.
struct Breakpoint {
  char path[ED_PATH];
  int32_t line;
};

// The editor's one record.
struct EditorState {
  // Tabs, fonts, breakpoints and the debugger's line (editor_doc.cpp)
  ScriptDoc *tabs[ED_MAX_TABS] = {};
  int32_t ntabs = 0;
  int32_t cur = -1;          // the shown tab; -1 shows the Place view (the 3D view)
  float fontSize = 16;       // code font size, 10 to 32
  Font uiFont{};
  int32_t uiFontSet = 0;
  Breakpoint bps[ED_MAX_BPS];
  int32_t nbps = 0;
  int32_t bpSerial = 0;      // advanced by every change of the breakpoint list
  char execPath[ED_PATH] = ""; // where the tested game is paused
  int32_t execLine = 0;

  // Bars and mouse (editor_edit.cpp)
  int32_t findOpen = 0, gotoOpen = 0; // at most one is open
  char findBuf[ED_FIND] = "";          // kept while the studio runs
  char gotoBuf[ED_GOTO] = "";
  int32_t dragging = 0, clicks = 0;
  double lastClick = -10;
};
extern EditorState g_editor;

// The geometry of one editor frame, in interface units.
struct EdMetrics {
  Font font;            // the code font
  float charW, lineH;   // character width and line height
  float barH;           // 30 with a bar open, else 0
  Rectangle area;       // the text area
  float rowsTop;        // top of the first row
  int32_t rows;         // visible rows
  float gutterW;        // gutter width
  float textLeft;       // left edge of the text
};

// ---- The interface (editor_doc.cpp) ----

// Opens path in a tab captioned title, or shows its tab when it is open (caption updated, the
// file not read again); with line > 0 the cursor goes to that 1-based line. With 24 tabs open
// the first tab that closes cleanly is closed first; when none does, nothing opens. Answers 1
// when the path is shown, 0 when it could not open.
int editor_open(const char *path, const char *title, int line);
// 1 when any tab holds unsaved changes.
int editor_dirty();
// Shows the Place view (the 3D view) and closes both bars.
void editor_show_place();
// Gives the tab of path a new caption (cut to 119 bytes); nothing when no tab has that path.
void editor_rename(const char *path, const char *title);
// Draws the tab strip in r and handles its clicks (with mouse set). Answers 1 when the strip
// used this frame's left press.
int editor_tabs(Rectangle r, int mouse);
// One frame of the shown tab in r: keys only with keyboard, mouse only with mouse.
void editor_draw(Rectangle r, int keyboard, int mouse);

// The tab of path, when it holds no unsaved changes, reads its file again at once (the cursor
// kept where it fits); a tab with changes keeps its text. Answers 1 when a tab was reloaded.
int editor_reload_clean(const char *path);

// Removes the breakpoint of path and 1-based line, or adds it (not past 256).
void editor_bp_toggle(const char *path, int line);
int editor_bp_count();
// The path of breakpoint i (valid until the list changes) and its line; null out of range.
const char *editor_bp(int i, int *line);
int editor_bp_serial();
void editor_bp_clear();
// Where the tested game is paused: path and 1-based line; a null path clears it.
void editor_set_exec(const char *path, int line);

// The shown document, or null while the Place view shows.
ScriptDoc *editor_shown();
// Tab i, or null out of range.
ScriptDoc *editor_doc(int i);

// ---- Documents (editor_doc.cpp) ----

// Reads the file into doc; an unreadable file gives one empty line. Answers 1 when it was read.
int ed_load(ScriptDoc *doc);
// Writes doc's text (ending in one LF) through a temporary file renamed into place; the old file
// stays when that fails, the console gets "Couldn't save %s" and the tab stays modified.
// Answers 1 when saved.
int ed_save(ScriptDoc *doc);
// Closes tab i, saving it first when modified. A tab whose save failed stays open: answers 0
// then, else 1.
int ed_close_tab(int i);
void ed_set_text(ScriptDoc *doc, const char *text, size_t len);
// All lines joined with LF, no LF after the last.
std::string ed_get_text(const ScriptDoc *doc);
// Keeps breakpoints of path on their text when lines come (delta 1) and go (delta < 0) after at.
void ed_bp_shift(const char *path, int at, int delta);
// Text in the interface font (the studio's once set, else the default font), spacing 0.
void ed_ui_text(const char *text, float x, float y, float size, Color color);
float ed_ui_textw(const char *text, float size);
// The code font at fontSize x the interface scale, and this frame's geometry for r.
EdMetrics ed_metrics(const ScriptDoc *doc, Rectangle r);

// ---- Editing (editor_edit.cpp) ----

// Text operations; none records undo by itself.
void ed_insert_text(ScriptDoc *doc, const char *text);
void ed_delete_range(ScriptDoc *doc, int l1, int c1, int l2, int c2);
void ed_delete_sel(ScriptDoc *doc);
// Undo bookkeeping before every edit of the given kind.
void ed_before_edit(ScriptDoc *doc, int kind);
void ed_undo(ScriptDoc *doc);
void ed_redo(ScriptDoc *doc);
// Cursor and anchor to 1-based line n (clamped) at its first non-space column.
void ed_goto_line(ScriptDoc *doc, int n);
void ed_clamp_cursor(ScriptDoc *doc);
// Selects the next (or previous) match of the find text, ignoring ASCII case. 1 when found.
int ed_find_next(ScriptDoc *doc, int backwards);
// The go-to field's number: leading spaces and a sign allowed, digits saturating; 0 for none.
int ed_parse_line(const char *text);
// Toggles "-- " line comments over the selected lines.
void ed_toggle_comment(ScriptDoc *doc);
// The Enter key: a line break with indentation, closing a block the compiler says is open.
void ed_enter(ScriptDoc *doc);
// Bit flags of ed_keys' answer.
enum { ED_KEYS_SCROLL = 1, ED_KEYS_VERTICAL = 2 };
// This frame's keys for doc with rows visible rows. Answers ED_KEYS_* bits.
int ed_keys(ScriptDoc *doc, int rows);
// This frame's mouse inside the editor rectangle r (with mouse set; a drag goes on without).
void ed_mouse(ScriptDoc *doc, const EdMetrics &m, Rectangle r, int mouse);
// The visual column of a byte column and back (the line's length beyond its end).
int ed_vcol(const std::string &line, int col);
int ed_col_of_vcol(const std::string &line, int vcol);
// The find or go-to bar in r: draws it; with active the caret blinks.
void ed_bar_draw(Rectangle r, const char *text, const char *label, int active);

// ---- Drawing (editor_draw.cpp) ----

// The long-bracket level of an opener at `at` ("[", L "=", "["), or -1.
int ed_long_open(const char *text, int len, int at);
// Index just after the first close of that level at or after from, or -1.
int ed_long_close(const char *text, int len, int from, int level);
// Rebuilds doc's line states when they are stale.
void ed_line_states(ScriptDoc *doc);
// Token classes of line colouring, in the order of their colours.
enum EdToken { ED_TOK_PLAIN, ED_TOK_KEYWORD, ED_TOK_NUMBER, ED_TOK_BUILTIN, ED_TOK_CALL, ED_TOK_STRING, ED_TOK_COMMENT };
extern const Color ED_TOKEN_COLORS[7];
// One token of a coloured line: bytes [start, end) and its class.
struct EdSpan {
  int32_t start, end, cls;
};
// Splits a line into coloured tokens, starting in state (spaces are left out).
void ed_colour_line(const char *text, int len, int state, std::vector<EdSpan> *out);
// Draws one line at (x, y) starting in state; tokens starting right of `right` are left out.
void ed_draw_line(Font font, const std::string &line, int state, float x, float y, float charW, float right);
// Scrolls the cursor into view (when the keyboard changed the text or moved it) and clamps.
void ed_scroll(ScriptDoc *doc, const EdMetrics &m, int keyboardMoved);
// Runs the live check when it is due.
void ed_live_check(ScriptDoc *doc);
// Draws the shown tab: text area, gutter, lines, caret, scroll thumb, bar row and status line.
void ed_draw_doc(ScriptDoc *doc, const EdMetrics &m, Rectangle r, int keyboard);
