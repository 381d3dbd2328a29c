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

int editor_count() { return 0; }
int editor_showing() { return 0; }
void editor_set_ui_font(Font) {}
void editor_save_all() {}
int editor_close_all() { return 0; }
int editor_dump_unsaved(const char *) { return 0; }
int modeler_is_open() { return 0; }
void check_problems() {}
void read_live_stats() {}
void read_paused() {}
void open_script_at(Instance *, int) { not_built("Opening a script"); }
void select_inst(Instance *inst) { g_sel.sel = inst; }
void expand_to(Instance *) {}
void list_assets() {}
void draw_find(Rectangle r) { tab_not_built(r.y); }
void draw_assets(Rectangle r) { tab_not_built(r.y); }
void draw_stats(Rectangle r) { tab_not_built(r.y); }
void draw_profiler(Rectangle r) { tab_not_built(r.y); }
void draw_debugger(Rectangle r) { tab_not_built(r.y); }
void draw_animation(Rectangle r) { tab_not_built(r.y); }
void draw_states(Rectangle r) { tab_not_built(r.y); }
void draw_terrain_tab(float top) { tab_not_built(top); }

void sel_clear() {
  g_sel.sel = nullptr;
  g_sel.nmsel = 0;
}
void expand_clear() { g_sel.nExpanded = 0; }
void free_stacks() {}
void undo_push() { g_studio.dirty = 1; }
void anim_forget_rig() {}
void anim_rest_pose() {}
void terr_undo_clear() {}
void problems_reset() { g_problems.nProblems = 0; }
void props_close_pickers() {}
void ctx_clear() {}
void gui_drag_end() {}
