// api_character.cpp - The player character for scripts: respawning, the last spawn and being kicked.
#include "api_character.h"

#include "api.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "sim.h"
#include "simstate.h"
#include "state.h"

int l_respawn(lua_State *) {
  g_sim.spawn.respawn_request = 1;
  return 0;
}

int l_lastSpawn(lua_State *L) {
  // The spawn may have been collected since: only a record the instance map still knows is
  // looked at.
  inst_push(L, g_engine.last_spawn);
  if (lua_isnil(L, -1) || !g_engine.workspace) {
    lua_pushnil(L);
    return 1;
  }
  const Instance *p = g_engine.last_spawn;
  while (p && p != g_engine.workspace) p = p->parent;
  if (!p) lua_pushnil(L);
  return 1;
}

int l_kick(lua_State *L) {
  size_t len;
  const char *text = luaL_checklstring(L, 1, &len);
  api_copy_cut(g_engine.kick_msg, sizeof g_engine.kick_msg, text, len);
  con_add(CON_WARN, g_engine.kick_msg);
  return 0;
}

void api_reset_character() {
  g_engine.kick_msg[0] = '\0';
  g_sim.spawn.respawn_request = 0;
  g_engine.last_spawn = nullptr;
}
