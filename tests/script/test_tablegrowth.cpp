// test_tablegrowth.cpp - An array part that grows in place keeps every value, every hole and
// the hash part's keys, step after step.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"

namespace {

int growbody(lua_State *L) {
  Table *t = hvalue(s2v(L->top.p - 1));
  unsigned steps[] = {1, 2, 3, 5, 8, 9, 16, 33, 100};
  unsigned filled = 0;
  for (unsigned na : steps) {
    luaH_resizearray(L, t, na);
    if (t->asize != na) return luaL_error(L, "array size %d after resizing to %d", (int)t->asize, (int)na);
    // Keys up to the previous size keep their values or holes; new slots are empty.
    for (unsigned k = 1; k <= na; k++) {
      TValue v;
      lu_byte tag = luaH_getint(t, k, &v);
      bool hole = (k % 3 == 0) || k > filled;
      if (hole != tagisempty(tag)) return luaL_error(L, "key %d at size %d: hole expected %d", (int)k, (int)na, hole);
      if (!hole && (!ttisinteger(&v) || ivalue(&v) != 10 * (lua_Integer)k))
        return luaL_error(L, "key %d at size %d: wrong value", (int)k, (int)na);
    }
    TValue sv;
    if (tagisempty(luaH_getstr(t, luaS_new(L, "name"), &sv)) || !ttisstring(&sv))
      return luaL_error(L, "hash key lost at size %d", (int)na);
    // Fill the new slots, leaving every third one empty.
    for (unsigned k = filled + 1; k <= na; k++) {
      if (k % 3 == 0) continue;
      TValue v;
      setivalue(&v, 10 * (lua_Integer)k);
      luaH_setint(L, t, k, &v);
    }
    filled = na;
    lua_Unsigned n = luaH_getn(L, t);  // a border: n is 0 or present, n + 1 is empty
    TValue v;
    if ((n > 0 && tagisempty(luaH_getint(t, (lua_Integer)n, &v))) || !tagisempty(luaH_getint(t, (lua_Integer)n + 1, &v)))
      return luaL_error(L, "%d is no border at size %d", (int)n, (int)na);
  }
  lua_pushboolean(L, 1);
  return 1;
}

TEST(TableGrowth, ArrayGrowsKeepingValuesHolesAndHashKeys) {
  lua_State *L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  lua_pushcfunction(L, growbody);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, "value");
  lua_setfield(L, -2, "name");
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_close(L);
}

}  // namespace
