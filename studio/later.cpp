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
void check_problems() {}
void read_live_stats() {}
void read_paused() {}
void open_script_at(Instance *, int) { not_built("Opening a script"); }
void draw_find(Rectangle r) { tab_not_built(r.y); }
void draw_stats(Rectangle r) { tab_not_built(r.y); }
void draw_profiler(Rectangle r) { tab_not_built(r.y); }
void draw_debugger(Rectangle r) { tab_not_built(r.y); }
void draw_animation(Rectangle r) { tab_not_built(r.y); }
void draw_states(Rectangle r) { tab_not_built(r.y); }
void draw_terrain_tab(float top) { tab_not_built(top); }

void anim_forget_rig() {}
void anim_rest_pose() {}
void terr_undo_clear() {}
void problems_reset() { g_problems.nProblems = 0; }
void props_close_pickers() {}
void ctx_clear() {}

// New objects, opening scripts and models.
void open_insert(Instance *) { not_built("The Insert Object window"); }
Instance *container_for_new() { return nullptr; }
void insert_object(const char *, Instance *) { not_built("Inserting objects"); }
void insert_part(const char *) { not_built("Inserting objects"); }
void insert_container(const char *) { not_built("Inserting objects"); }
void new_script() { not_built("Inserting objects"); }
void insert_rig(Instance *) { not_built("Inserting objects"); }
void draw_insert_window() {}
void open_modeler(Instance *) { not_built("The modeler"); }
void export_selection() { not_built("Exporting models"); }

// The side column and its pop-ups: the panels' headers and a note.
static void side_panel_not_built(Rectangle r, const char *title) {
  DrawRectangleRec(r, UI_PANEL);
  panel_header(r.x, r.y, r.width, title);
  ui_text("This panel is not built yet.", r.x + 10, r.y + 34, 14, UI_DIM);
}
void draw_explorer(Rectangle r) { side_panel_not_built(r, "Explorer"); }
void draw_properties(Rectangle r) { side_panel_not_built(r, "Properties"); }
void draw_context_menu() {}
void draw_prop_lists() {}

// The test link.
void play() { not_built("Playing the game"); }
void play_two() { not_built("Playing the game"); }
void stop_test() {}
void debug_cmd(const char *) {}

// Terrain strokes.
int terr_undo_pop() { return 0; }
