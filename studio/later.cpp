// later.cpp - The tools the shell calls that are not built yet. Each answers what is true while
// the tool does not exist (no script tabs, no modeler, nothing to poll, nothing to reset); the
// ones a user can reach say so on the console.
#include "studio.h"

#include "console.h"

#include <cstdio>

namespace {
void not_built(const char *what) {
  char line[200];
  snprintf(line, sizeof line, "%s: not built yet.", what);
  con_add(2, line);
}
void tab_not_built(float y) { tab_note(y, "This tab is not built yet."); }
} // namespace

int modeler_is_open() { return 0; }
void list_assets() {}
void draw_assets(Rectangle r) { tab_not_built(r.y); }

// Assets and prefabs.
int file_matches(const char *, const char *) { return 0; }
int asset_kind(const char *) { return 4; }
void drop_asset_in_world() {}
void pick_and_import() { not_built("Importing models"); }
void make_prefab() { not_built("Prefabs"); }
void update_prefab() { not_built("Prefabs"); }
Instance *prefab_root(Instance *, char *name, int size) {
  if (size > 0) name[0] = 0;
  return nullptr;
}
Instance *spawn_prefab(const char *, Instance *) {
  not_built("Prefabs");
  return nullptr;
}

// Find and replace.
void find_focus() {}
