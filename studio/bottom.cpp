// bottom.cpp - The bottom panel: its tab strip, the Output console and the Problems list. Not
// built yet: the panel draws nothing.
#include "studio.h"

void draw_bottom_panel(Rectangle) {}
