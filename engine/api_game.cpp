// api_game.cpp - The running game for scripts: reading its files, running its scripts, whether it runs.
#include "api_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instance.h"
#include "lauxlib.h"
#include "prelude.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

namespace {

// A path a game may read: relative, inside the game folder, one plain text. Drive letters and
// other colon forms, parent steps, absolute paths and embedded zero bytes are refused.
bool game_path_ok(const char *path, size_t len) {
  if (len == 0 || strlen(path) != len) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  return !strstr(path, "..") && !strchr(path, ':');
}

} // namespace

int l_readGameFile(lua_State *L) {
  size_t len;
  const char *path = luaL_checklstring(L, 1, &len);
  const char *dir = engine_gamedir();
  // Without a game folder "%s/%s" would turn the path into an absolute one.
  if (!game_path_ok(path, len) || !dir || !dir[0]) return 0;
  char full[1400];
  int w = snprintf(full, sizeof full, "%s/%s", dir, path);
  if (w < 0 || w >= (int)sizeof full) return 0; // a cut path would name another file
  size_t size = 0;
  char *text = vfs_load(full, &size);
  if (!text) return 0;
  lua_pushlstring(L, text, size);
  free(text);
  return 1;
}

int l_runScripts(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  if (!g_engine.editmode) run_scripts_in(L, inst);
  return 0;
}

int l_isRunning(lua_State *L) {
  lua_pushboolean(L, !g_engine.editmode);
  return 1;
}
