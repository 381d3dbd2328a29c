// api_path.cpp - Engine functions for scripts: the path finder.
#include <memory>

#include "api_path.h"
#include "lauxlib.h"
#include "lua.h"
#include "sim.h"
#include "values.h"

namespace {

constexpr int PATH_ROOM = 2048;

} // namespace

int l_computePath(lua_State *L) {
  float start[3], goal[3];
  v3_check(start, L, 1);
  v3_check(goal, L, 2);
  PathParams pp;
  pp.radius = static_cast<float>(luaL_optnumber(L, 3, 2));
  pp.height = static_cast<float>(luaL_optnumber(L, 4, 5));
  pp.can_jump = lua_isnoneornil(L, 5) ? 1 : lua_toboolean(L, 5);
  pp.spacing = static_cast<float>(luaL_optnumber(L, 6, 4));
  // The points live in a userdata so that a memory error below cannot leak them.
  auto *pts = static_cast<PathPoint *>(lua_newuserdatauv(L, sizeof(PathPoint) * PATH_ROOM, 0));
  int count = 0;
  int status = path_compute(start, goal, &pp, pts, PATH_ROOM, &count);
  lua_pushinteger(L, status);
  lua_createtable(L, count, 0);
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; i++) {
    v3_push3(L, pts[i].x, pts[i].y, pts[i].z);
    lua_rawseti(L, -3, i + 1);
    lua_pushboolean(L, pts[i].jump);
    lua_rawseti(L, -2, i + 1);
  }
  return 3;
}
