// later.cpp - The tools of the view that are not built yet: each says so in the status line and
// changes nothing.
#include "view.h"

void knife_cut(Vector2, Vector2) { model_msg("Knife: not built yet."); }

void sculpt_hover() { g_view.brushHit = 0; }

void sculpt_begin() { model_msg("Sculpt: not built yet."); }

void sculpt_step(float, int, int) {}

void ref_load(const char *) { model_msg("Reference picture: not built yet."); }

void ref_draw() {}

// The menu closes as it opens, so that it never takes the view's left presses unseen.
void draw_menu() {
  g_view.menuOpen = 0;
  g_view.menuSub = -1;
  model_msg("Context menu: not built yet.");
}
