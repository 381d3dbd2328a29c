// test_typedudata.cpp - lua_touserdatamt, lua_newuserdatamt and userdata kinds: the one-call
// type test and creation of userdata with a given metatable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekfast.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
};

// A metatable kept in the registry under a reference, with its address.
struct Meta {
  int ref;
  const void *ptr;
};

Meta make_meta(lua_State *L) {
  lua_newtable(L);
  const void *p = lua_topointer(L, -1);
  return {luaL_ref(L, LUA_REGISTRYINDEX), p};
}

TEST(TypedUserdata, TestAnswersTheBlockOnlyForItsOwnMetatable) {
  State s;
  lua_State *L = s.L;
  Meta a = make_meta(L), b = make_meta(L);
  void *block = lua_newuserdatamt(L, 12, a.ref); // index 1
  int light = 0;
  lua_pushlightuserdata(L, &light);                // 2: a light userdata has no metatable
  lua_newuserdatauv(L, 8, 0);                      // 3: no metatable
  lua_rawgeti(L, LUA_REGISTRYINDEX, a.ref);        // 4: the metatable itself, a table
  lua_newuserdatamt(L, 8, b.ref);                  // 5: another metatable
  lua_pushinteger(L, 7);                           // 6
  lua_newuserdatauv(L, 4, 1);                      // 7: a's table set by hand, with a user value
  lua_rawgeti(L, LUA_REGISTRYINDEX, a.ref);
  lua_setmetatable(L, -2);
  void *by_hand = lua_touserdata(L, 7);
  struct Case {
    int index;
    const void *mt;
    void *expected;
  } cases[] = {
      {1, a.ptr, block},   {1, b.ptr, nullptr}, {1, nullptr, nullptr}, {2, a.ptr, nullptr},
      {3, a.ptr, nullptr}, {4, a.ptr, nullptr}, {5, a.ptr, nullptr},   {6, a.ptr, nullptr},
      {7, a.ptr, by_hand}, {8, a.ptr, nullptr}, // 8: above the top
      {-7, a.ptr, block},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lua_touserdatamt(L, c.index, c.mt), c.expected) << "index " << c.index;
  EXPECT_EQ(lua_gettop(L), 7); // the test pushes nothing
}

TEST(TypedUserdata, CreationSetsTheMetatableAndItsFinalizer) {
  State s;
  lua_State *L = s.L;
  // __gc counts the finalized blocks in a global.
  if (luaL_dostring(L, R"(
    collected = 0
    return {__gc = function() collected = collected + 1 end}
  )") != LUA_OK)
    FAIL() << lua_tostring(L, -1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (int i = 0; i < 3; i++) {
    unsigned char *p = static_cast<unsigned char *>(lua_newuserdatamt(L, 1, ref));
    p[0] = (unsigned char)i;
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT);
  lua_getglobal(L, "collected");
  EXPECT_EQ(lua_tointeger(L, -1), 3); // three blocks made, none kept
  lua_pop(L, 1);

  // The metatable is the registry's very table, not a copy.
  lua_newuserdatamt(L, 4, ref);
  ASSERT_EQ(lua_getmetatable(L, -1), 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 3);
}

TEST(TypedUserdata, ARefToNoTableGivesNoMetatable) {
  State s;
  lua_State *L = s.L;
  lua_pushinteger(L, 5);
  int number_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const int refs[] = {number_ref, LUA_NOREF, LUA_REFNIL, 1 << 20};
  for (int ref : refs) {
    void *p = lua_newuserdatamt(L, 16, ref);
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 16); // the whole block is usable
    EXPECT_EQ(lua_getmetatable(L, -1), 0) << "ref " << ref;
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    lua_pop(L, 1);
  }
}

TEST(TypedUserdata, KindRegistrationLimits) {
  State s;
  lua_State *L = s.L;
  lua_pushinteger(L, 1);
  EXPECT_EQ(lua_newudkind(L, -1, 8), 0); // not a table
  lua_pop(L, 1);
  lua_newtable(L);
  EXPECT_EQ(lua_newudkind(L, -1, 33), 0); // larger than a small block
  // Kinds are numbered from 1 in registration order, up to the most a state holds.
  for (int k = 1; k <= LUA_UDKIND_MAX; k++) EXPECT_EQ(lua_newudkind(L, -1, (size_t)k), k);
  EXPECT_EQ(lua_newudkind(L, -1, 4), 0);
  EXPECT_EQ(lua_gettop(L), 1); // registration pushes nothing
}

TEST(TypedUserdata, KindValuesHaveTheirMetatableAndFinalizer) {
  State s;
  lua_State *L = s.L;
  // The metatable is registered and dropped from the stack: the state alone keeps it alive
  // through the collections below.
  if (luaL_dostring(L, R"(
    collected = 0
    return {__name = "K", __gc = function() collected = collected + 1 end}
  )") != LUA_OK)
    FAIL() << lua_tostring(L, -1);
  int kind = lua_newudkind(L, -1, 12);
  ASSERT_GT(kind, 0);
  const void *mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);

  void *a = lua_newuserdatakind(L, kind);
  void *b = lua_newuserdatakind(L, kind);
  memset(a, 0x5A, 12); // the whole block is usable
  memset(b, 0xA5, 12);
  EXPECT_FALSE(lua_rawequal(L, -1, -2)); // every value its own userdata
  EXPECT_EQ(lua_rawlen(L, -1), 12u);
  EXPECT_EQ(lua_touserdatamt(L, -1, mt), b);
  ASSERT_EQ(lua_getmetatable(L, -1), 1);
  lua_getfield(L, -1, "__name");
  EXPECT_STREQ(lua_tostring(L, -1), "K");
  lua_settop(L, 0);

  // Five values made (a, b and three more), none kept: each finalised once.
  for (int i = 0; i < 3; i++) {
    lua_newuserdatakind(L, kind);
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  lua_getglobal(L, "collected");
  EXPECT_EQ(lua_tointeger(L, -1), 5);
}

// Blocks of dead small userdata are handed out again: live ones must never be among them,
// whatever the mix of sizes and ways of making them.
TEST(TypedUserdata, LiveBlocksSurviveReuseOfDeadOnes) {
  State s;
  lua_State *L = s.L;
  lua_newtable(L);
  int k12 = lua_newudkind(L, -1, 12), k8 = lua_newudkind(L, -1, 8);
  ASSERT_GT(k12, 0);
  ASSERT_GT(k8, 0);
  lua_pop(L, 1);
  lua_newtable(L); // index 1: the values kept, by number
  int kept = 0;
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 3000; i++) {
      // Three ways to make a block, two sizes; every third value is kept with its number
      // written into every byte of its block.
      int way = i % 3;
      size_t size = way == 1 ? 8 : 12;
      unsigned char *p = static_cast<unsigned char *>(
          way == 0 ? lua_newuserdatakind(L, k12) : way == 1 ? lua_newuserdatakind(L, k8) : lua_newuserdatauv(L, 12, 0));
      unsigned char mark = (unsigned char)(kept % 251);
      memset(p, mark, size);
      if (i % 3 == round % 3) {
        lua_rawseti(L, 1, ++kept);
      } else {
        memset(p, 0xEE, size); // a dead value's bytes differ from every kept one's
        lua_pop(L, 1);
      }
    }
    lua_gc(L, round % 2 ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
  }
  for (int n = 1; n <= kept; n++) {
    lua_rawgeti(L, 1, n);
    const unsigned char *p = static_cast<const unsigned char *>(lua_touserdata(L, -1));
    size_t len = lua_rawlen(L, -1);
    ASSERT_TRUE(len == 8 || len == 12) << "value " << n;
    for (size_t b = 0; b < len; b++) ASSERT_EQ(p[b], (unsigned char)((n - 1) % 251)) << "value " << n << " byte " << b;
    lua_pop(L, 1);
  }
}

} // namespace
