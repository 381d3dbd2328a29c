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
// Find and replace.
void find_focus() {}
