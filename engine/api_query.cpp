// api_query.cpp - Engine functions for scripts: world queries, camera, humanoids, interface and notices.
#include "api.h"

// Nothing of this area is built yet: its names keep answering "not built yet".
void api_open_query(lua_State *) {}
void api_reset_query() {}
