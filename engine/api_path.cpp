// api_path.cpp - Engine functions for scripts: the path finder.
#include "api.h"

// Nothing of this area is built yet: its names keep answering "not built yet".
void api_open_path(lua_State *) {}
