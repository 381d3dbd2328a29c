// keep.cpp - Counted holds on the instances the simulation's records keep across frames.
#include "console.h"
#include "instance.h"
#include "lua.h"
#include "sim.h"

namespace {

// Registry field of the hold table: instance userdata -> number of holds. It lives in the
// script state, so a new state starts with no holds and a closed one takes them along.
constexpr const char *KEEP_KEY = "vek.simkeep";

int keep_body(lua_State *L) {
  Instance *inst = static_cast<Instance *>(lua_touserdata(L, 1));
  int on = lua_toboolean(L, 2);
  if (lua_getfield(L, LUA_REGISTRYINDEX, KEEP_KEY) != LUA_TTABLE) {
    lua_pop(L, 1);
    if (!on) return 0;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, KEEP_KEY);
  }
  inst_push(L, inst);
  if (lua_isnil(L, -1)) { // a record on its way out cannot be held
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushvalue(L, -1);
  lua_rawget(L, -3);
  lua_Integer n = lua_tointeger(L, -1) + (on ? 1 : -1);
  lua_pop(L, 1);
  if (n > 0)
    lua_pushinteger(L, n);
  else
    lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pushboolean(L, 1);
  return 1;
}

} // namespace

void sim_keep(Instance *inst, int on) { sim_keep_try(inst, on); }

int sim_keep_try(Instance *inst, int on) {
  lua_State *L = L_;
  if (!inst) return 0;
  if (!L) return 1; // plain records without a script state are the caller's to keep
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return 0;
  lua_pushcfunction(L, keep_body);
  lua_pushlightuserdata(L, inst);
  lua_pushboolean(L, on);
  int ok = lua_pcall(L, 2, 1, 0) == LUA_OK && lua_toboolean(L, -1);
  lua_settop(L, top);
  if (!ok && on) con_add(CON_ERROR, "The simulation could not keep an instance: out of memory.");
  return ok;
}
