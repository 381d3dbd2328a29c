// findtab.cpp - The Find tab: find and replace across the script files of the open game.
#include "findtab.h"

#include "editor.h"
#include "studio.h"
#include "view.h"

#include "console.h"
#include "files.h"    // plat_batch_add, plat_batch_commit
#include "instance.h"
#include "state.h"    // g_engine

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

FindState g_find;

namespace {

constexpr float ROW_H = 22;
constexpr Color LABEL = {222, 222, 222, 255};
constexpr Color COUNT = {135, 135, 140, 255};

// The game the rows belong to: its root's creation serial, 0 without one.
int32_t find_run() { return g_engine.game ? g_engine.game->serial : 0; }
bool game_open() { return g_studio.gamedir[0] && g_engine.game; }

bool word_byte(unsigned char c) { return (c < 0x80 && isalnum(c)) || c == '_'; }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c; }

// The file a script's source names, or false when the path leaves the game folder or is longer
// than the editor's paths.
bool script_path(const Instance *script, std::string *out) {
  if (!game_rel_path_ok(script->source)) return false;
  *out = std::string(g_studio.gamedir) + "/" + script->source;
  return out->size() < ED_PATH;
}

// The file's bytes; false when it is missing, unreadable or too large to hold.
bool read_file(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = true;
  try {
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    ok = !ferror(f);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  fclose(f);
  return ok;
}

// The same file named two ways ("a.vek", "./a.vek") is one file.
std::string file_key(const std::string &path) {
  return std::filesystem::path(path).lexically_normal().string();
}

void hold_script(Instance *script) {
  for (int i = 0; i < g_find.nHeld; i++)
    if (g_find.held[i] == script) return;
  if (g_find.nHeld >= 1024) return;
  inst_hold(script, 1);
  g_find.held[g_find.nHeld++] = script;
}

// Cuts n bytes back to the start of a UTF-8 character.
int char_cut(const char *s, int n) {
  while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
  return n;
}

// A typed text into a field of FIND_TEXT bytes: at most 199 bytes, whole characters.
void copy_cut(char *to, const char *from) {
  int n = (int)strnlen(from, FIND_TEXT);
  if (n > FIND_TEXT - 1) n = char_cut(from, FIND_TEXT - 1);
  memcpy(to, from, (size_t)n);
  to[n] = 0;
}

// Adds the rows of one file's text for script; answers whether a line matched.
bool find_lines(Instance *script, const std::string &text) {
  FindState &f = g_find;
  bool hit = false;
  const char *s = text.data();
  const int len = (int)std::min<size_t>(text.size(), 0x7fffffff);
  int line = 1;
  for (int at = 0;;) {
    const char *nl = (const char *)memchr(s + at, '\n', (size_t)(len - at));
    const int end = nl ? (int)(nl - s) : len;
    const int pos = find_in(s + at, end - at, 0);
    if (pos >= 0) {
      hit = true;
      if (f.nHits >= FIND_MAX_HITS) {
        f.findMore = 1;
      } else {
        int indent = 0;
        while (at + indent < end && (s[at + indent] == ' ' || s[at + indent] == '\t')) indent++;
        FindHit &h = f.hits[f.nHits++];
        h.script = script;
        h.line = line;
        h.col = pos - indent;
        int n = std::min(end - at - indent, FIND_ROW_TEXT - 1);
        if (n < end - at - indent) n = char_cut(s + at + indent, n);
        memcpy(h.text, s + at + indent, (size_t)n);
        h.text[n] = 0;
      }
    }
    if (!nl) break;
    at = end + 1;
    line++;
  }
  return hit;
}

// The script list of the open game, rebuilt; empty without a game.
void collect_scripts() {
  g_problems.nScriptList = 0;
  if (game_open()) collect_scripts_in(g_engine.game);
}

bool left_press() { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT); }

} // namespace

int find_in(const char *s, int len, int start) {
  const FindState &f = g_find;
  const int n = (int)strnlen(f.findText, FIND_TEXT - 1);
  if (n == 0 || !s || start < 0) return -1;
  const unsigned char *p = (const unsigned char *)s, *t = (const unsigned char *)f.findText;
  for (int i = start; i + n <= len; i++) {
    if (f.findCase) {
      const void *q = memchr(p + i, t[0], (size_t)(len - n + 1 - i));
      if (!q) return -1;
      i = (int)((const unsigned char *)q - p);
      if (memcmp(p + i, t, (size_t)n) != 0) continue;
    } else {
      int k = 0;
      while (k < n && lower(p[i + k]) == lower(t[k])) k++;
      if (k < n) continue;
    }
    if (f.findWord && ((i > 0 && word_byte(p[i - 1])) || (i + n < len && word_byte(p[i + n])))) continue;
    return i;
  }
  return -1;
}

void find_clear() {
  FindState &f = g_find;
  // Holds taken in a game that no longer runs went with it.
  if (f.heldRun == find_run())
    for (int i = 0; i < f.nHeld; i++) inst_hold(f.held[i], 0);
  f.nHeld = 0;
  f.nHits = f.nHitScripts = f.findMore = f.replaceArmed = 0;
  g_studio.btScroll[TAB_FIND] = 0;
}

void run_find() {
  FindState &f = g_find;
  editor_save_all();
  collect_scripts();
  f.heldRun = find_run();
  std::string path, text;
  for (int i = 0; i < g_problems.nScriptList; i++) {
    Instance *script = g_scriptList[i];
    if (!script_path(script, &path) || !read_file(path, &text)) continue;
    if (find_lines(script, text)) {
      f.nHitScripts++;
      hold_script(script);
    }
  }
}

void find_replace_all() {
  FindState &f = g_find;
  editor_save_all();
  collect_scripts();
  const int n = (int)strnlen(f.findText, FIND_TEXT - 1);
  const std::string with(f.replaceText, strnlen(f.replaceText, FIND_TEXT - 1));
  // Each file once, by its normal path: the scripts sharing one count it once each. The new texts
  // are written as one batch: one flush of the disk for all of them, then each renamed into place.
  struct Rewrite {
    std::string path;
    int matches;  // -1: not written
    int scripts;  // how many listed scripts name the file
  };
  std::vector<Rewrite> files;
  std::unordered_map<std::string, size_t> index;
  PlatWriteBatch batch;
  std::string path, text, out;
  for (int i = 0; i < g_problems.nScriptList && n > 0; i++) {
    if (!script_path(g_scriptList[i], &path)) continue;
    auto [at, fresh] = index.emplace(file_key(path), files.size());
    if (!fresh) {
      files[at->second].scripts++;
      continue;
    }
    files.push_back({path, -1, 1});
    if (!read_file(path, &text)) continue;
    out.clear();
    int count = 0;
    size_t from = 0;
    for (int hit = find_in(text.data(), (int)text.size(), 0); hit >= 0;
         hit = find_in(text.data(), (int)text.size(), hit + n)) {
      out.append(text, from, (size_t)hit - from);
      out += with;
      from = (size_t)hit + (size_t)n;
      count++;
    }
    if (count == 0) continue;
    out.append(text, from, std::string::npos);
    if (plat_batch_add(&batch, path.c_str(), out.data(), out.size())) files.back().matches = count;
    else files.back().matches = -2;
  }
  std::vector<std::string> failed;
  plat_batch_commit(&batch, &failed);
  for (const std::string &p : failed)
    for (Rewrite &r : files)
      if (r.path == p) r.matches = -2;
  int matches = 0, scripts = 0;
  for (const Rewrite &r : files) {
    if (r.matches == -2) {
      char msg[800];
      snprintf(msg, sizeof msg, "Couldn't save %s", r.path.c_str());
      con_add(CON_ERROR, msg);
    }
    if (r.matches <= 0) continue;
    matches += r.matches;
    scripts += r.scripts;
    editor_reload_clean(r.path.c_str());
  }
  char msg[120];
  snprintf(msg, sizeof msg, "Replaced %d match%s in %d script%s.", matches, matches == 1 ? "" : "es", scripts,
           scripts == 1 ? "" : "s");
  con_add(CON_INFO, msg);
  g_studio.problemsCheckedAt = 0;
  find_clear();
  if (f.findText[0] && game_open()) run_find();
}

Instance *find_row_script(int row) {
  const FindState &f = g_find;
  if (row < 0 || row >= f.nHits || f.heldRun != find_run()) return nullptr;
  Instance *s = f.hits[row].script;
  return s && !s->destroyed ? s : nullptr;
}

void draw_find(Rectangle r) {
  FindState &f = g_find;
  StudioState &st = g_studio;
  // Rows of a game that closed point into freed memory: they go before anything reads them.
  if (f.nHits + f.nHitScripts > 0 && f.heldRun != find_run()) find_clear();
  const float y0 = r.y + 8;
  auto search_again = [&] {
    find_clear();
    if (f.findText[0] && game_open()) run_find();
  };

  ui_text("Find", 12, y0 + 4, 14, LABEL);
  char typed[1024];
  if (text_field(7501, {68, y0, 240, 24}, f.findText, typed, sizeof typed)) {
    copy_cut(f.findText, typed);
    search_again();
  }
  ui_text("Replace with", 322, y0 + 4, 14, LABEL);
  if (text_field(7502, {422, y0, 200, 24}, f.replaceText, typed, sizeof typed)) {
    copy_cut(f.replaceText, typed);
    f.replaceArmed = 0;
  }
  if (checkbox({636, y0 + 3, 18, 18}, f.findCase)) {
    f.findCase = !f.findCase;
    search_again();
  }
  ui_text("Match case", 660, y0 + 4, 14, LABEL);
  if (checkbox({756, y0 + 3, 18, 18}, f.findWord)) {
    f.findWord = !f.findWord;
    search_again();
  }
  ui_text("Whole word", 780, y0 + 4, 14, LABEL);
  if (f.nHits > 0) {
    char label[64];
    if (f.replaceArmed) snprintf(label, sizeof label, "Replace %d? Click again", f.nHits);
    else snprintf(label, sizeof label, "Replace all");
    if (small_button({880, y0, ui_text_w(label, 14) + 24, 24}, label)) {
      if (f.replaceArmed) find_replace_all();
      else f.replaceArmed = 1;
    }
  }

  if (!f.findText[0]) {
    ui_text("Type something and press Enter to search every script in the game. (Ctrl+Shift+F)", 14, y0 + 34, 13,
            COUNT);
    return;
  }
  char count[120];
  if (f.nHits == 0)
    snprintf(count, sizeof count, "Nothing found.");
  else
    snprintf(count, sizeof count, "%d%s result%s in %d script%s", f.nHits, f.findMore ? "+" : "",
             f.nHits == 1 ? "" : "s", f.nHitScripts, f.nHitScripts == 1 ? "" : "s");
  ui_text(count, 14, y0 + 32, 13, COUNT);

  const Rectangle list = {r.x, y0 + 52, r.width, std::max(r.y + r.height - (y0 + 52), 0.0f)};
  const float scroll = tab_scroll(TAB_FIND, list, f.nHits * ROW_H);
  const int overList = hovered(list);
  const size_t findLen = strlen(f.findText);
  ui_begin_scissor(list);
  for (int i = 0; i < f.nHits; i++) {
    const float t = list.y + i * ROW_H - scroll;
    if (t + ROW_H <= list.y) continue;
    if (t >= list.y + list.height) break;
    const FindHit &h = f.hits[i];
    const Rectangle row = {list.x, t, list.width, ROW_H};
    const int over = overList && !st.mouseTaken && hovered(row);
    if (over) DrawRectangleRec(row, UI_HOVER);
    Instance *script = find_row_script(i);
    char label[160];
    snprintf(label, sizeof label, "%s  %d", script ? script->name : "", h.line);
    ui_text(label, 14, t + 3, 14, COUNT);
    const float x = 14 + std::max(ui_text_w(label, 14) + 16, 170.0f);
    const size_t textLen = strlen(h.text);
    if (h.col >= 0 && (size_t)h.col < textLen) {
      std::string before(h.text, (size_t)h.col), match(h.text + h.col, std::min(findLen, textLen - h.col));
      DrawRectangleRec({x + ui_text_w(before.c_str(), 14), t + 2, ui_text_w(match.c_str(), 14) + 1, 18},
                       Fade(st.ed_accent, 0.45f));
    }
    ui_text(h.text, x, t + 3, 14, LABEL);
    if (over && left_press()) {
      st.mouseTaken = 1;
      if (script) {
        select_inst(script);
        expand_to(script);
        open_script_at(script, h.line);
      }
    }
  }
  EndScissorMode();
}

void find_focus() {
  // The search field takes the keyboard with the current search text, the caret at its end.
  g_studio.activeField = 7501;
  snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%s", g_find.findText);
}
