// api_character.cpp - Engine functions for scripts: respawning the player character.
#include "api.h"

#include "lua.h"
#include "sim.h"

namespace {

// respawn(): the next physics step makes the local character again at a spawn point.
int l_respawn(lua_State *) {
  g_respawn_request = 1;
  return 0;
}

} // namespace

void api_open_character(lua_State *L) {
  lua_pushcfunction(L, l_respawn);
  lua_setfield(L, -2, "respawn");
}
