// api.cpp - Opening and resetting the engine functions' areas, and the anchor table they share.
#include "api.h"

#include <cstring>

#include "lauxlib.h"
#include "props.h"
#include "state.h"

namespace {

int ref_anchor_ = -2;
lua_State *anchor_state_ = nullptr; // the state ref_anchor_ and the pose table belong to

} // namespace

void api_open(lua_State *L) {
  api_open_anchors(L);
  api_open_humanoid();
  api_open_interface();
  api_open_online(L);
}

void api_reset() {
  api_reset_online();
  api_reset_anchors();
  api_reset_humanoid();
  api_reset_interface();
  api_reset_character();
}

void api_open_anchors(lua_State *L) {
  // A new state: what the old one held went with it.
  lua_newtable(L);
  ref_anchor_ = luaL_ref(L, LUA_REGISTRYINDEX);
  anchor_state_ = L;
}

void api_reset_anchors() {
  // The script state is closed by now: its references are gone with it.
  ref_anchor_ = -2;
  anchor_state_ = nullptr;
}

lua_State *api_anchor_state() { return anchor_state_; }

bool api_anchors_live() { return g_engine.L && g_engine.L == anchor_state_ && ref_anchor_ != -2; }

int api_anchor_push(lua_State *L) { return lua_rawgeti(L, LUA_REGISTRYINDEX, ref_anchor_); }

void api_anchor_set(lua_State *L, const char *key, lua_Integer index) {
  if (api_anchor_push(L) != LUA_TTABLE) {
    lua_pop(L, 2);
    return;
  }
  lua_insert(L, -2);
  if (key)
    lua_setfield(L, -2, key);
  else
    lua_rawseti(L, -2, index);
  lua_pop(L, 1);
}

int api_fail(lua_State *L, const char *msg) {
  lua_pushnil(L);
  lua_pushstring(L, msg);
  return 2;
}

void api_copy_cut(char *dst, size_t cap, const char *src, size_t len) {
  if (len > cap - 1) len = cap - 1;
  memcpy(dst, src, len);
  dst[len] = '\0';
}

int api_prop_id(int *cache, const char *name) {
  if (*cache < 0) *cache = prop_intern(name);
  return *cache;
}
