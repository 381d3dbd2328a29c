// prefab.cpp - Prefabs: one instance with its subtree kept as prefabs/<name>.prefab in the game
// folder, placed as linked copies (the Prefab attribute names the file), and updated from any
// one copy, each other copy keeping where it stands.
#include "assetfiles.h"
#include "studio.h"
#include "view.h"

#include "bridge.h"     // studio_destroy
#include "console.h"
#include "files.h"      // plat_mkdir, plat_write_file, plat_exists
#include "instance.h"
#include "state.h"      // g_engine
#include "writer.h"     // studio_copy_json, studio_paste_json

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kNameMax = 99;     // a prefab name, as the attribute reads back
constexpr int kCopiesMax = 512;  // copies one update replaces
constexpr const char *kSaveFailed = "Couldn't save the prefab file.";

const char *game_dir() { return g_engine.game && g_studio.gamedir[0] ? g_studio.gamedir : nullptr; }

std::string prefab_path(const char *name) { return std::string(game_dir()) + "/prefabs/" + name + ".prefab"; }

// The Prefab attribute of inst ("" when it has none), at most 99 bytes.
std::string link_of(Instance *inst) {
  char buf[kNameMax + 1];
  return studio_get_attr(inst, "Prefab", buf, sizeof buf) ? buf : "";
}

// The prefab's file, or false when it is missing or unreadable.
bool read_prefab(const char *name, std::string *text) {
  std::ifstream in(prefab_path(name), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A Prefab attribute comes from world files, and it becomes a path: only prefab names count.
bool name_checked(const char *name) {
  if (prefab_name_ok(name)) return true;
  char line[300];
  snprintf(line, sizeof line, "The prefab name \"%.*s\" has characters other than letters, digits, - and _; it was left alone.",
           kNameMax, name);
  con_add(CON_ERROR, line);
  return false;
}

// Letters, digits, "-" and "_" stay; every other byte becomes "_". No name gives "Prefab".
std::string filtered_name(const char *name) {
  std::string out;
  for (const char *p = name; *p && (int)out.size() < kNameMax; p++) {
    const unsigned char c = (unsigned char)*p;
    out += (isalnum(c) && c < 128) || c == '-' || c == '_' ? (char)c : '_';
  }
  return out.empty() ? "Prefab" : out;
}

// The first name whose file does not exist yet: the filtered name, then with 2, 3 ... appended
// (past 999 it goes on counting, so an existing prefab is never overwritten by another).
std::string free_prefab_name(const std::string &base) {
  std::string name = base;
  for (long n = 2; plat_exists(prefab_path(name.c_str()).c_str()); n++) {
    const std::string digits = std::to_string(n);
    name = base.substr(0, kNameMax - digits.size()) + digits;
  }
  return name;
}

// The box of root's parts, or false when it has none.
bool box_of_parts(Instance *root, float mn[3], float mx[3]) {
  int found = 0;
  bounds_rec(root, mn, mx, &found);
  return found != 0;
}

// The prefab as its file holds it, measured by pasting it under World for a moment.
bool old_box(const char *name, float mn[3], float mx[3]) {
  std::string text;
  if (!read_prefab(name, &text)) return false;
  Instance *roots[4];
  const int n = studio_paste_json(text.c_str(), g_engine.workspace, roots, 4);
  const bool found = n > 0 && box_of_parts(roots[0], mn, mx);
  for (int i = 0; i < n; i++) studio_destroy(roots[i]);
  return found;
}

} // namespace

int prefab_name_ok(const char *name) {
  if (!name || !name[0] || strlen(name) > (size_t)kNameMax) return 0;
  for (const char *p = name; *p; p++) {
    const unsigned char c = (unsigned char)*p;
    if (!((isalnum(c) && c < 128) || c == '-' || c == '_')) return 0;
  }
  return 1;
}

int write_prefab(Instance *inst, const char *name) {
  if (!game_dir() || !prefab_name_ok(name)) return 0;
  plat_mkdir((std::string(game_dir()) + "/prefabs").c_str());
  char *json = studio_copy_json(&inst, 1);
  if (!json) return 0;
  // Through a temporary file and a rename: every copy links to this file, and a failed write
  // must leave the old prefab whole.
  const int ok = plat_write_file(prefab_path(name).c_str(), json, strlen(json));
  free(json);
  return ok;
}

Instance *spawn_prefab(const char *name, Instance *parent) {
  if (!game_dir() || !name_checked(name)) return nullptr;
  std::string text;
  if (!read_prefab(name, &text)) {
    char line[300];
    snprintf(line, sizeof line, "The prefab file prefabs/%s.prefab is missing.", name);
    con_add(CON_ERROR, line);
    return nullptr;
  }
  Instance *roots[4];
  if (studio_paste_json(text.c_str(), parent, roots, 4) < 1) return nullptr;
  Instance *copy = roots[0];
  // A copy's scripts are its own: editing one must not change the prefab's other copies.
  new_script_files(copy, 0);
  studio_set_attr(copy, "Prefab", name);
  return copy;
}

Instance *prefab_root(Instance *inst, char *name, int size) {
  if (name && size > 0) name[0] = 0;
  for (Instance *p = inst; p && p != g_engine.game; p = p->parent) {
    std::string link = link_of(p);
    if (link.empty()) continue;
    if (name && size > 0) snprintf(name, size, "%s", link.c_str());
    return p;
  }
  return nullptr;
}

int find_copies(Instance *node, const char *name, Instance *skip, Instance **out, int count, int max) {
  if (!node || node == skip) return count;
  auto take = [&](Instance *p) {
    if (p == g_engine.game || link_of(p) != name) return false;
    if (count < max) out[count++] = p;
    return true;
  };
  if (take(node)) return count;
  // A found copy is not looked inside: a copy of the same prefab within it is its own content.
  inst_walk_below(node, [&](Instance *c) { return c == skip || take(c) ? 0 : 1; });
  return count;
}

void make_prefab() {
  Instance *sel = g_sel.sel;
  if (!sel || sel->destroyed || sel->internal || !sel->parent || sel == g_engine.game || is_script(sel)) {
    con_add(CON_INFO, "Select a model, folder or part to make a prefab of it.");
    return;
  }
  char line[400];
  const std::string link = link_of(sel);
  if (!link.empty()) {
    snprintf(line, sizeof line, "%s is already a copy of the prefab %s.", sel->name, link.c_str());
    con_add(CON_INFO, line);
    return;
  }
  if (!game_dir()) return;
  const std::string name = free_prefab_name(filtered_name(sel->name));
  undo_push();
  studio_set_attr(sel, "Prefab", name.c_str());
  if (!write_prefab(sel, name.c_str())) {
    studio_set_attr(sel, "Prefab", nullptr);
    con_add(CON_ERROR, kSaveFailed);
    return;
  }
  list_assets();
  snprintf(line, sizeof line, "Made the prefab %s (prefabs/%s.prefab). Drag it from Assets > Prefabs to place copies.",
           name.c_str(), name.c_str());
  con_add(CON_INFO, line);
}

void update_prefab() {
  char name[kNameMax + 1];
  Instance *src = prefab_root(g_sel.sel, name, sizeof name);
  if (!src) {
    con_add(CON_INFO, "This isn't a copy of a prefab. Use Make Prefab first.");
    return;
  }
  if (!game_dir() || !name_checked(name)) return;
  undo_push();
  float oldMn[3], oldMx[3];
  const bool hadBox = old_box(name, oldMn, oldMx);
  if (!write_prefab(src, name)) {
    con_add(CON_ERROR, kSaveFailed);
    return;
  }
  Instance *copies[kCopiesMax];
  const int n = find_copies(g_engine.game, name, src, copies, 0, kCopiesMax);
  int done = 0;
  for (int i = 0; i < n; i++) {
    Instance *old = copies[i];
    float mn[3], mx[3];
    const bool boxed = box_of_parts(old, mn, mx);
    if (!old->parent || old->internal) continue;
    Instance *fresh = spawn_prefab(name, old->parent);
    if (!fresh) break;
    // Each copy keeps its place: a translation by how far it stood from the prefab as it was.
    float d[3] = {0, 0, 0};
    float fmn[3], fmx[3];
    if (boxed && hadBox) {
      for (int k = 0; k < 3; k++) d[k] = mn[k] - oldMn[k];
    } else if (boxed && box_of_parts(fresh, fmn, fmx)) {
      d[0] = (mn[0] + mx[0]) / 2 - (fmn[0] + fmx[0]) / 2;
      d[1] = mn[1] - fmn[1];
      d[2] = (mn[2] + mx[2]) / 2 - (fmn[2] + fmx[2]) / 2;
    }
    shift_parts(fresh, d);
    forget(old);
    studio_destroy(old);
    done++;
  }
  list_assets();
  char line[300];
  snprintf(line, sizeof line, "Saved the prefab %s and updated %d other cop%s.", name, done, done == 1 ? "y" : "ies");
  con_add(CON_INFO, line);
}
