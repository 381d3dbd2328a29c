// api_character.cpp - Engine functions for scripts: respawning and the player character.
#include "api.h"

// Nothing of this area is built yet: its names keep answering "not built yet".
void api_open_character(lua_State *) {}
