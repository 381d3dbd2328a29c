// later.cpp - The tools of the view that are not built yet: each says so in the status line and
// changes nothing.
#include "view.h"

void ref_load(const char *) { model_msg("Reference picture: not built yet."); }

void ref_draw() {}
