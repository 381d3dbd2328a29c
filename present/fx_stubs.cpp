// fx_stubs.cpp - Stand-in for the prompt module the front end drives. Not built yet: it does
// nothing.
#include "fx_stubs.h"

void hud_prompt_command(Instance *, const char *) {}
