// layout.cpp - The panel layout, its splitters, the interface scale and the preference files.
// Not built yet: the defaults stay and nothing is written.
#include "studio.h"

void read_layout() {}
void read_studio_settings() {}
void save_layout() {}
void save_studio_settings() {}
void set_ui_scale(float, int) {}
int splitters(float, float, float, float, float) { return 0; }
