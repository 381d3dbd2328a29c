// later.cpp - The tools of the view that are not built yet: each says so in the status line and
// changes nothing.
#include "view.h"

// The menu closes as it opens, so that it never takes the view's left presses unseen.
void draw_menu() {
  g_view.menuOpen = 0;
  g_view.menuSub = -1;
  model_msg("Context menu: not built yet.");
}
