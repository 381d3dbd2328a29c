// state.cpp - The studio shell's state records, one owner each.
#include "studio.h"
#include "view.h"

// Holds the shell's shared records, tells whether a pop-up or modal window is open, and adds to
// the explorer's open rows.
StudioState g_studio;
StudioField g_field;
ProblemList g_problems;
StudioSelection g_sel;

int studio_blocked() {
  const StudioState &s = g_studio;
  return s.openMenu >= 0 || s.ctxOpen || s.openDialog || s.helpOpen || s.exportAsk || s.settingsOpen || s.insertOpen;
}

void expand_add(Instance *inst) {
  if (!inst) return;
  for (int i = 0; i < g_sel.nExpanded; i++)
    if (g_sel.expanded[i] == inst) return;
  if (g_sel.nExpanded < (int)(sizeof g_sel.expanded / sizeof g_sel.expanded[0])) {
    // The hold goes with the stored entry: a full set takes neither.
    view_hold(inst, 1);
    g_sel.expanded[g_sel.nExpanded++] = inst;
  }
}
