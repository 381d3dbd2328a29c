// api_terrain.cpp - Terrain for scripts: the ground's height, its material and the water at a point.
#include "api_terrain.h"

#include "lauxlib.h"
#include "lua.h"
#include "terrain.h"

namespace {

int terrain_answer(lua_State *L, int (*query)(float, float, float *)) {
  float x = (float)luaL_checknumber(L, 1), z = (float)luaL_checknumber(L, 2), v = 0;
  if (!query(x, z, &v)) return 0;
  lua_pushnumber(L, v);
  return 1;
}

} // namespace

int l_terrainHeight(lua_State *L) { return terrain_answer(L, terrain_height); }
int l_terrainWater(lua_State *L) { return terrain_answer(L, terrain_water_at); }
int l_terrainMaterial(lua_State *L) {
  const char *name = terrain_material_name((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2));
  if (!name) return 0;
  lua_pushstring(L, name);
  return 1;
}
