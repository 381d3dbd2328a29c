// debug_link.cpp - The debugger's pause and its link files.
#include "program.h"

void debug_link_start() {}
int debug_link_paused() { return 0; }
