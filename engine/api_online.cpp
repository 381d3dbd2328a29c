// api_online.cpp - Engine functions for scripts: requests, WebSockets, permissions, saved data, links and sockets.
#include "api.h"

// Nothing of this area is built yet: its names keep answering "not built yet".
void api_open_online(lua_State *) {}
void api_reset_online() {}
