// undo.cpp - World undo and redo by whole-world snapshots, and the studio's clipboard with the
// other selection-wide edits (cut, paste, delete, duplicate, group), including what becomes of
// the script files of pasted, duplicated and deleted scripts.
#include "view.h"

#include "studio.h"

#include "bridge.h"
#include "console.h"
#include "instance.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

WorldUndo g_undo;

namespace {

// A ServerScripts file moved aside by a delete: an undo or redo that brings its script back
// moves it back, one that takes the script away again moves it aside again.
struct AsideFile {
  std::string orig, aside; // game-relative
  int isAside;
};
std::vector<AsideFile> s_aside;
// Files new_script_files wrote during the operation under way, removed when it is undone.
std::vector<std::string> s_written;

std::string game_path(const std::string &rel) { return std::string(engine_gamedir() ? engine_gamedir() : ".") + "/" + rel; }

bool exists(const std::string &rel) {
  struct stat st;
  return stat(game_path(rel).c_str(), &st) == 0;
}

// Deletable, copyable, movable: not internal, parented, not the game root.
bool editable(const Instance *p) { return p && !p->internal && p->parent && p != g_engine.game; }

// The file's whole text; false when it can't be read.
bool read_text(const std::string &rel, std::string *out) {
  std::ifstream in(game_path(rel), std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes a new file through a temporary beside it, so no half file is ever left under the name.
bool write_text(const std::string &rel, const std::string &text) {
  std::string path = game_path(rel), tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fclose(f) == 0 && ok;
  if (ok && link(tmp.c_str(), path.c_str()) != 0) ok = false; // never replaces an existing file
  unlink(tmp.c_str());
  return ok;
}

void push_bounded(char **stack, int32_t *n, char *text) {
  if (*n == UNDO_MAX) {
    free(stack[0]);
    memmove(stack, stack + 1, sizeof(char *) * (UNDO_MAX - 1));
    (*n)--;
  }
  stack[(*n)++] = text;
}

void free_stack(char **stack, int32_t *n) {
  while (*n > 0) {
    free(stack[--*n]);
    stack[*n] = nullptr;
  }
}

// Nothing selected, no pending pick, no focused field: the instances are about to be replaced.
void drop_view_refs() {
  sel_clear();
  view_drag_end();
  gui_drag_end();
  g_studio.activeField = -1;
}

// Moves the files of deleted ServerScripts scripts to match the world after an undo or redo.
void sync_aside_files() {
  if (s_aside.empty() || !g_engine.game) return;
  std::unordered_set<std::string> used;
  inst_walk_from(g_engine.game, [&](Instance *p) {
    if (is_script(p) && p->source[0]) used.insert(p->source);
  });
  for (AsideFile &a : s_aside) {
    bool wanted = used.count(a.orig) > 0;
    if (a.isAside && wanted && !exists(a.orig) && exists(a.aside)) {
      if (rename(game_path(a.aside).c_str(), game_path(a.orig).c_str()) == 0) a.isAside = 0;
    } else if (!a.isAside && !wanted && exists(a.orig)) {
      char aside[400];
      free_name((a.orig + ".deleted").c_str(), "", aside, sizeof aside);
      if (rename(game_path(a.orig).c_str(), game_path(aside).c_str()) == 0) a.aside = aside, a.isAside = 1;
    }
  }
}

// Undoes the operation that pushed the newest snapshot, without a redo step, and removes the
// script files it wrote.
void abandon_operation() {
  for (const std::string &rel : s_written) unlink(game_path(rel).c_str());
  s_written.clear();
  if (g_undo.nUndo == 0) return;
  drop_view_refs();
  if (engine_load_world_json(g_undo.undoStack[g_undo.nUndo - 1])) {
    free(g_undo.undoStack[--g_undo.nUndo]);
    g_undo.undoStack[g_undo.nUndo] = nullptr;
    sync_aside_files();
  }
}

// The selection becomes list[0] with the rest as further instances.
void select_list(Instance **list, int n) {
  select_inst(n > 0 ? list[0] : nullptr);
  for (int i = 1; i < n; i++) toggle_select(list[i]);
}

// Raises every part below the roots by dy (at most SEL_MAX parts, as a drag would move them).
void raise_parts(Instance **roots, int n, float dy) {
  g_drag.nDragParts = 0;
  for (int i = 0; i < n; i++) collect_drag_parts(roots[i]);
  for (int i = 0; i < g_drag.nDragParts; i++) {
    g_drag.dragParts[i]->position[1] += dy;
    inst_phys_changed(g_drag.dragParts[i]);
  }
  view_drag_end();
}

void notice(const char *text) { con_add(CON_INFO, text); }

} // namespace

// ---- Undo ----

void undo_push() {
  // No snapshot holds a pose the animation editor is previewing.
  anim_rest_pose();
  char *w = engine_world_json();
  if (!w) return;
  push_bounded(g_undo.undoStack, &g_undo.nUndo, w);
  free_stack(g_undo.redoStack, &g_undo.nRedo);
  g_studio.dirty = 1;
}

int restore(char **from, int32_t *nFrom, char **to, int32_t *nTo) {
  if (*nFrom <= 0) return 0;
  // The snapshot taken of the world now holds the rest pose, not a previewed one.
  anim_world_replaced();
  char *current = engine_world_json();
  drop_view_refs();
  if (!engine_load_world_json(from[*nFrom - 1])) {
    // The reader reported why; the world is as it was, and so are both stacks.
    free(current);
    return 0;
  }
  free(from[--*nFrom]);
  from[*nFrom] = nullptr;
  expand_clear();
  expand_add(g_engine.workspace);
  expand_add(engine_service("ServerScripts"));
  if (current) push_bounded(to, nTo, current);
  g_studio.dirty = 1;
  sync_aside_files();
  view_drop_destroyed();
  return 1;
}

void undo() {
  if (g_undo.nUndo == 0) return notice("Nothing to undo.");
  restore(g_undo.undoStack, &g_undo.nUndo, g_undo.redoStack, &g_undo.nRedo);
}

void redo() {
  if (g_undo.nRedo == 0) return notice("Nothing to redo.");
  restore(g_undo.redoStack, &g_undo.nRedo, g_undo.undoStack, &g_undo.nUndo);
}

void free_stacks() {
  free_stack(g_undo.undoStack, &g_undo.nUndo);
  free_stack(g_undo.redoStack, &g_undo.nRedo);
  s_aside.clear();
}

// ---- Files ----

void free_name(const char *base, const char *ext, char *out, int size) {
  snprintf(out, size, "%s%s", base, ext);
  for (long n = 2; exists(out); n++) snprintf(out, size, "%s%ld%s", base, n, ext);
}

void clip_keep_sources(Instance *root) {
  inst_walk_from(root, [&](Instance *p) {
    if (!is_script(p) || !p->source[0] || g_undo.nClipSrc >= CLIP_SRC_MAX) return;
    int i = g_undo.nClipSrc++;
    g_undo.clipSrcFile[i] = strdup(p->source);
    std::string code;
    // Only a path that stays inside the game folder is read: a world file may name any path.
    bool ok = game_rel_path_ok(p->source) && read_text(p->source, &code);
    g_undo.clipSrcCode[i] = ok ? strdup(code.c_str()) : nullptr;
  });
}

int new_script_files(Instance *root, int fromClipboard) {
  std::vector<Instance *> scripts;
  inst_walk_from(root, [&](Instance *p) {
    if (is_script(p) && p->source[0]) scripts.push_back(p);
  });
  for (Instance *s : scripts) {
    std::string code;
    bool have = false;
    if (fromClipboard)
      for (int i = 0; i < g_undo.nClipSrc && !have; i++)
        if (g_undo.clipSrcCode[i] && strcmp(g_undo.clipSrcFile[i], s->source) == 0) {
          code = g_undo.clipSrcCode[i];
          have = true;
        }
    if (!have) have = game_rel_path_ok(s->source) && read_text(s->source, &code);
    if (!have) code = "-- (the copied script's code wasn't found)\n";
    mkdir(game_path("scripts").c_str(), 0755);
    char base[128] = "scripts/";
    const char *name = s->name[0] ? s->name : "Script";
    size_t at = strlen(base);
    for (int i = 0; name[i] && i < 99; i++) {
      char c = name[i];
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      base[at++] = keep ? c : '_';
    }
    base[at] = 0;
    char rel[200];
    free_name(base, ".vek", rel, sizeof rel);
    if (!write_text(rel, code)) {
      char line[400];
      snprintf(line, sizeof line, "Couldn't write the file %s for the script %s.", rel, s->name);
      con_add(CON_ERROR, line);
      return 0;
    }
    s_written.push_back(rel);
    snprintf(s->source, sizeof s->source, "%s", rel);
  }
  return 1;
}

// ---- The clipboard ----

int can_hold(const Instance *p) {
  if (!p || p == g_engine.game || p->destroyed) return 0;
  const char *c = p->class_name;
  return strcmp(c, "Players") != 0 && strcmp(c, "Player") != 0 && strcmp(c, "Loop") != 0;
}

int copy_sel() {
  Instance *list[SEL_LIST_MAX];
  int n = sel_list(list), m = 0;
  for (int i = 0; i < n; i++)
    if (editable(list[i])) list[m++] = list[i];
  if (m == 0) return 0;
  char *json = studio_copy_json(list, m);
  if (!json) return 0;
  free(g_undo.clipJson);
  g_undo.clipJson = json;
  g_undo.clipWasCut = 0;
  g_undo.clipPastes = 0;
  for (int i = 0; i < g_undo.nClipSrc; i++) {
    free(g_undo.clipSrcFile[i]);
    free(g_undo.clipSrcCode[i]);
    g_undo.clipSrcFile[i] = g_undo.clipSrcCode[i] = nullptr;
  }
  g_undo.nClipSrc = 0;
  for (int i = 0; i < m; i++) clip_keep_sources(list[i]);
  const Instance *top = list[0];
  while (top->parent && top->parent != g_engine.game) top = top->parent;
  snprintf(g_undo.clipHome, sizeof g_undo.clipHome, "%s", top->class_name);
  char line[200];
  if (m == 1)
    snprintf(line, sizeof line, "Copied %s.", list[0]->name);
  else
    snprintf(line, sizeof line, "Copied %d objects.", m);
  notice(line);
  return m;
}

void paste(int into) {
  char line[300];
  if (!g_undo.clipJson) return notice("Nothing to paste - copy something first (Ctrl+C).");
  Instance *sel = g_sel.sel, *target = nullptr;
  if (into) {
    if (!sel || !can_hold(sel)) {
      snprintf(line, sizeof line, "Things can't go inside %s.", sel ? sel->name : "that");
      return notice(line);
    }
    target = sel;
  } else {
    if (sel && sel->parent && can_hold(sel->parent)) target = sel->parent;
    if (!target) target = engine_service(g_undo.clipHome);
    if (!target) target = g_engine.workspace;
    if (!target) {
      snprintf(line, sizeof line, "Things can't go inside %s.", sel ? sel->name : "that");
      return notice(line);
    }
  }
  undo_push();
  Instance *out[SEL_LIST_MAX];
  int n = studio_paste_json(g_undo.clipJson, target, out, SEL_LIST_MAX);
  if (n == 0) return notice("Couldn't paste that here.");
  s_written.clear();
  for (int i = 0; i < n; i++)
    if (!new_script_files(out[i], 1)) {
      abandon_operation();
      return con_add(CON_ERROR, "Nothing was pasted: every pasted script needs a file of its own.");
    }
  s_written.clear();
  select_list(out, n);
  int k = g_undo.clipWasCut ? g_undo.clipPastes : g_undo.clipPastes + 1;
  if (k > 0) {
    SelBox b;
    float H = sel_box(&b)->valid ? 2 * b.h[1] : 0;
    raise_parts(out, n, k * H);
  }
  g_undo.clipPastes++;
  if (n == 1)
    snprintf(line, sizeof line, "Pasted %s into %s.", out[0]->name, target->name);
  else
    snprintf(line, sizeof line, "Pasted %d objects into %s.", n, target->name);
  notice(line);
}

void cut_sel() {
  int n = copy_sel();
  if (n <= 0) return;
  delete_sel();
  g_undo.clipWasCut = 1;
  char line[100];
  if (n == 1)
    snprintf(line, sizeof line, "Cut 1 object - Ctrl+V to paste it.");
  else
    snprintf(line, sizeof line, "Cut %d objects - Ctrl+V to paste them.", n);
  notice(line);
}

void delete_sel() {
  Instance *list[SEL_LIST_MAX];
  int n = sel_list(list), any = 0;
  for (int i = 0; i < n; i++) any |= editable(list[i]);
  if (!any) return;
  undo_push();
  char line[700];
  for (int i = 0; i < n; i++) {
    Instance *r = list[i];
    if (!editable(r) || r->destroyed) continue;
    if (is_script(r) && r->source[0]) {
      const char *path = r->source;
      bool moved = false;
      char aside[400];
      // Files in ServerScripts get a new ending: the engine adds a Script for every file there
      // that no script names when the game opens, which would bring the deleted one back.
      if (strncmp(path, "ServerScripts/", 14) == 0 && game_rel_path_ok(path) && exists(path)) {
        free_name((std::string(path) + ".deleted").c_str(), "", aside, sizeof aside);
        moved = rename(game_path(path).c_str(), game_path(aside).c_str()) == 0;
        if (moved) s_aside.push_back({path, aside, 1});
      }
      if (moved)
        snprintf(line, sizeof line, "Removed %s; its file was renamed to %s.", r->name, aside);
      else
        snprintf(line, sizeof line, "Removed %s (its file %s is kept, in case you want it back).", r->name, path);
      notice(line);
    }
    forget(r);
    studio_destroy(r);
  }
  if (n > 1) {
    snprintf(line, sizeof line, "Deleted %d objects.", n);
    notice(line);
  }
}

void duplicate() {
  Instance *p = g_sel.sel;
  s_written.clear();
  auto failed = [] {
    abandon_operation();
    con_add(CON_ERROR, "Nothing was duplicated: every copied script needs a file of its own.");
  };
  if (g_sel.nmsel == 0) {
    if (!editable(p)) return;
    if (is_script(p)) return notice("Scripts can't be duplicated yet: insert a new one instead.");
    undo_push();
    Instance *c = studio_clone(p);
    if (!c) return;
    if (!new_script_files(c, 0)) return failed();
    s_written.clear();
    if (c->is_part) c->position[1] += c->size[1];
    select_inst(c);
    return;
  }
  Instance *list[SEL_LIST_MAX], *clones[SEL_LIST_MAX];
  int n = sel_list(list), m = 0;
  SelBox b;
  float H = sel_box(&b)->valid ? 2 * b.h[1] : 0;
  undo_push();
  for (int i = 0; i < n; i++) {
    if (!editable(list[i]) || is_script(list[i])) continue;
    Instance *c = studio_clone(list[i]);
    if (!c) continue;
    clones[m++] = c;
    if (!new_script_files(c, 0)) return failed();
  }
  s_written.clear();
  if (m == 0) return;
  select_list(clones, m);
  raise_parts(clones, m, H);
  char line[100];
  snprintf(line, sizeof line, "Duplicated %d objects.", m);
  notice(line);
}

void group_sel() {
  Instance *p = g_sel.sel;
  if (!editable(p)) return;
  Instance *list[SEL_LIST_MAX];
  int n = sel_list(list);
  undo_push();
  Instance *model = studio_new("Model", p->parent, "Model");
  if (!model) return;
  int moved = 0;
  for (int i = 0; i < n; i++)
    if (editable(list[i])) moved += studio_set_parent(list[i], model);
  if (moved > 0) {
    expand_add(model);
    select_inst(model);
  } else {
    forget(model);
    studio_destroy(model);
  }
}
