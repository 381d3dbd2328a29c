// later.cpp - The tools of the view that are not built yet: each says so in the status line and
// changes nothing.
#include "view.h"

void knife_cut(Vector2, Vector2) { model_msg("Knife: not built yet."); }
