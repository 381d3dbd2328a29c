// test_api.cpp - The native programming interface: index resolution, stack operations, access,
// push/get/set, calls and errors, collector control and upvalues.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"
#include "statetest.h"

namespace {

// Drives the C interface of a Lua state by pushing values, calling interface functions and
// comparing results, slot types and stack height with expected values. The tests take the state L
// and the helper str, which reads a slot as a std::string, from the fixture base. Code that has to
// raise an error, yield or own a call frame is written as a small native function and run through
// pcall, lua_pcall or a coroutine. Such functions report through their results or through
// file-level globals such as g_closed_with and g_k_status, which are reset before each run that
// reads them. Many checks use absolute slots, so leftovers from an earlier step would shift them.
struct ApiTest : StateTest {
  // Runs f(L) as a native function under lua_pcall and returns the status.
  int pcall(lua_CFunction f, int nargs = 0, int nres = 0) {
    lua_pushcfunction(L, f);
    // The arguments are on the stack before the function, but lua_pcall wants the function below
    // them. With nargs = 2 the stack is a b f, and inserting at -3 turns it into f a b.
    if (nargs > 0) lua_insert(L, -(nargs + 1));
    return lua_pcall(L, nargs, nres, 0);
  }
};

// Reports, as four integers, the types seen at the positions a native function probes.
int probe_indices(lua_State *L) {
  // The index is computed before the push, so the probed slot is the first free one; the answer
  // then lands in that very slot. The upvalue probes below use pseudo-indices, which do not move
  // as the results pile up.
  lua_pushinteger(L, lua_type(L, lua_gettop(L) + 1)); // past the top
  lua_pushinteger(L, lua_type(L, lua_upvalueindex(1)));
  lua_pushinteger(L, lua_type(L, lua_upvalueindex(2)));
  lua_pushinteger(L, lua_type(L, lua_upvalueindex(3)));
  return 4;
}

} // namespace

TEST_F(ApiTest, IndexResolutionGivesNoneForInvalidPositions) {
  // A light function has no upvalues at all.
  lua_pushcfunction(L, probe_indices);
  // All four results are requested, so after a successful call slots -4 to -1 hold the probes in
  // the order they were pushed.
  ASSERT_EQ(lua_pcall(L, 0, 4, 0), LUA_OK);
  for (int i = 1; i <= 4; i++) EXPECT_EQ(lua_tointeger(L, -i), LUA_TNONE) << i;
  lua_settop(L, 0);

  // A closure with two upvalues: the third reads as none.
  lua_pushinteger(L, 7);
  lua_pushstring(L, "up");
  // Upvalues are numbered in push order: 7 becomes upvalue 1 and "up" becomes upvalue 2. Both are
  // popped, and only the closure stays.
  lua_pushcclosure(L, probe_indices, 2);
  ASSERT_EQ(lua_pcall(L, 0, 4, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, 1), LUA_TNONE);
  EXPECT_EQ(lua_tointeger(L, 2), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, 3), LUA_TSTRING);
  EXPECT_EQ(lua_tointeger(L, 4), LUA_TNONE);
  lua_settop(L, 0);

  lua_pushinteger(L, 1);
  lua_pushnil(L);
  EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
  EXPECT_EQ(lua_type(L, 2), LUA_TNIL); // a real nil is not "none"
  EXPECT_EQ(lua_type(L, 3), LUA_TNONE);
  EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
  EXPECT_EQ(lua_type(L, -2), LUA_TNUMBER);
  EXPECT_EQ(lua_type(L, LUA_REGISTRYINDEX), LUA_TTABLE);
  // With two values on the stack, -1 becomes 2 + 1 - 1 = 2. The pseudo-indices in the next two
  // checks do not depend on the top, so they come back unchanged.
  EXPECT_EQ(lua_absindex(L, -1), 2);
  EXPECT_EQ(lua_absindex(L, LUA_REGISTRYINDEX), LUA_REGISTRYINDEX);
  EXPECT_EQ(lua_absindex(L, lua_upvalueindex(2)), lua_upvalueindex(2));
  // Comparisons with an invalid position are false, even against nil.
  EXPECT_EQ(lua_rawequal(L, 2, 3), 0);
  // Slot 2 holds nil and slot 3 is past the top. Treating the missing slot as nil would make this
  // comparison true.
  EXPECT_EQ(lua_compare(L, 2, 3, LUA_OPEQ), 0);
  EXPECT_EQ(lua_rawequal(L, 1, 1), 1);
  EXPECT_EQ(lua_compare(L, 1, 1, 99), 0); // unknown operator
  // The index is a compile-time constant that native modules carry in their own code, and upvalue
  // indices are counted down from it. Changing it would break modules built with the former value.
  EXPECT_EQ(LUA_REGISTRYINDEX, -1073742823);
}

TEST_F(ApiTest, SettopGrowsWithNilAndShrinks) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  // A negative argument counts from the top, so -1 keeps everything.
  lua_settop(L, -1); // unchanged
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 5);
  EXPECT_EQ(lua_gettop(L), 5);
  EXPECT_EQ(lua_type(L, 5), LUA_TNIL);
  // From a top of 5, -4 gives 5 - 4 + 1 = 2, so the three nils added by the growth are removed.
  lua_settop(L, -4);
  EXPECT_EQ(lua_gettop(L), 2);
  lua_pop(L, 2);
  EXPECT_EQ(lua_gettop(L), 0);
}

namespace {
// Tag left by the last record_close. Zero stands for "nothing closed yet", so the tags in use have
// to be nonzero.
int g_closed_with = 0;

int record_close(lua_State *L) {
  g_closed_with = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  return 0;
}

// Pushes a table whose __close records `tag`.
void push_closable(lua_State *L, int tag) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushinteger(L, tag);
  // The tag travels as the closure's upvalue, so one native function can serve objects with
  // different tags.
  lua_pushcclosure(L, record_close, 1);
  lua_setfield(L, -2, "__close");
  // The metatable is attached only once __close is in it, and is popped by the call. The object
  // itself is left on top, where the callers mark it.
  lua_setmetatable(L, -2);
}

int settop_over_tbc(lua_State *L) {
  push_closable(L, 42);
  // lua_toclose requires a value with a __close metamethod and raises an error otherwise, so the
  // object must be fully built here.
  lua_toclose(L, -1);
  lua_pushinteger(L, 1);
  lua_settop(L, 1); // keeps the variable
  // Lowering the top from 2 to 1 removes only the integer above the marked slot. A close at this
  // point would already have set the tag, and the raised error makes the protected call fail with
  // this text.
  if (g_closed_with != 0) return luaL_error(L, "closed too early");
  lua_settop(L, 0); // crosses it
  // The slot is gone by now, so the tag goes into slot 1 as the sole result; 42 proves that
  // __close ran inside lua_settop and not at the function's return.
  lua_pushinteger(L, g_closed_with);
  return 1;
}

int closeslot_then_nil(lua_State *L) {
  push_closable(L, 7);
  lua_toclose(L, 1);
  // Closes the slot without lowering the top. The slot stays in place and becomes nil, which the
  // second result reports.
  lua_closeslot(L, 1);
  lua_pushinteger(L, g_closed_with);
  lua_pushboolean(L, lua_isnil(L, 1));
  return 2;
}
} // namespace

TEST_F(ApiTest, LoweringTheTopClosesToBeClosedSlots) {
  g_closed_with = 0;
  ASSERT_EQ(pcall(settop_over_tbc, 0, 1), LUA_OK) << str(-1);
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_pop(L, 1);

  // The first run left 42 here. Without the reset, a __close that did not run would be reported as
  // 42 instead of 0.
  g_closed_with = 0;
  ASSERT_EQ(pcall(closeslot_then_nil, 0, 2), LUA_OK) << str(-1);
  EXPECT_EQ(lua_tointeger(L, -2), 7);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(ApiTest, RotateCopyAndMoveBetweenThreads) {
  for (int i = 1; i <= 5; i++) lua_pushinteger(L, i);
  lua_rotate(L, 2, 1); // 1 5 2 3 4
  lua_rotate(L, 1, -2); // 2 3 4 1 5
  int want[] = {2, 3, 4, 1, 5};
  for (int i = 0; i < 5; i++) EXPECT_EQ(lua_tointeger(L, i + 1), want[i]);
  // lua_insert and lua_remove are both rotations: this one moves the top value, 5, to slot 1 and
  // shifts the others up by one.
  lua_insert(L, 1); // 5 2 3 4 1
  lua_remove(L, 2); // 5 3 4 1
  lua_copy(L, 1, 4); // 5 3 4 5
  int want2[] = {5, 3, 4, 5};
  ASSERT_EQ(lua_gettop(L), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(lua_tointeger(L, i + 1), want2[i]);

  lua_State *co = lua_newthread(L);
  // The moved values keep their order, so slot 1 of the new thread gets 5 and slot 2 gets the
  // thread. L drops from five values to three.
  lua_xmove(L, co, 2); // the top two values: 5 and the new thread itself
  EXPECT_EQ(lua_gettop(co), 2);
  EXPECT_EQ(lua_tointeger(co, 1), 5);
  EXPECT_EQ(lua_tothread(co, 2), co);
  EXPECT_EQ(lua_gettop(L), 3);
  lua_xmove(co, co, 1); // same thread: nothing happens
  EXPECT_EQ(lua_gettop(co), 2);
}

TEST_F(ApiTest, CheckstackRefusesWithoutRaising) {
  // A native caller is guaranteed only a small number of free slots, so the hundred pushes below
  // need this reservation first.
  EXPECT_EQ(lua_checkstack(L, 100), 1);
  for (int i = 0; i < 100; i++) lua_pushinteger(L, i);
  EXPECT_EQ(lua_gettop(L), 100);
  // The request is beyond the stack limit. lua_checkstack answers 0 and leaves the stack alone,
  // whereas luaL_checkstack would raise an error.
  EXPECT_EQ(lua_checkstack(L, 2000000), 0);
  EXPECT_EQ(lua_gettop(L), 100);
}

TEST_F(ApiTest, TolstringConvertsNumbersInPlace) {
  lua_pushinteger(L, 10);
  lua_pushnumber(L, 10.0);
  lua_pushboolean(L, 1);
  // Starts at a value that no conversion here produces, so a length that was not written would
  // show up.
  size_t len = 99;
  EXPECT_STREQ(lua_tolstring(L, 1, &len), "10");
  EXPECT_EQ(len, 2u);
  // Because the slot changes type, a numeric key must not be converted this way during lua_next;
  // the traversal would then look for a string key that is not in the table.
  EXPECT_EQ(lua_type(L, 1), LUA_TSTRING); // the slot itself became the string
  EXPECT_STREQ(lua_tostring(L, 2), "10.0");
  EXPECT_EQ(lua_type(L, 2), LUA_TSTRING);
  EXPECT_EQ(lua_tolstring(L, 3, &len), nullptr);
  // A failed conversion also writes the length, so a caller that reads only len sees zero and not
  // the 2 from the earlier call.
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(lua_type(L, 3), LUA_TBOOLEAN);
  EXPECT_EQ(lua_tolstring(L, 4, &len), nullptr); // none
}

TEST_F(ApiTest, PushingStrings) {
  EXPECT_EQ(lua_pushstring(L, nullptr), nullptr);
  EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
  // A null pointer is accepted together with length 0 and gives an empty string, unlike
  // lua_pushstring above, where null gives nil.
  const char *e = lua_pushlstring(L, nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "");
  EXPECT_EQ(lua_rawlen(L, -1), 0u);
  const char bytes[] = {'a', '\0', 'b'};
  // The array has no terminator and contains a zero byte, so the explicit length is what decides:
  // all three bytes are kept.
  lua_pushlstring(L, bytes, 3);
  EXPECT_EQ(lua_rawlen(L, -1), 3u);
  EXPECT_EQ(str(-1), std::string(bytes, 3));
  // The internal copy does not follow later changes of the native buffer.
  char buf[8] = "abc";
  // The returned pointer refers to the state's own copy and may be used while that string stays on
  // the stack.
  const char *p = lua_pushstring(L, buf);
  buf[0] = 'x';
  EXPECT_STREQ(p, "abc");
  EXPECT_STREQ(lua_pushstring(L, buf), "xbc");
  EXPECT_STREQ(lua_pushfstring(L, "%d%%%s|%I|%f", 5, "x", static_cast<lua_Integer>(-3), 2.0), "5%x|-3|2.0");
}

TEST_F(ApiTest, NumberTextConversions) {
  char buf[64];
  lua_pushinteger(L, -12);
  lua_pushnumber(L, 0.5);
  lua_pushstring(L, "7");
  // The answer counts the terminator: "-12" has three characters, so 4 is returned.
  EXPECT_EQ(lua_numbertocstring(L, 1, buf), 4u);
  EXPECT_STREQ(buf, "-12");
  EXPECT_EQ(lua_numbertocstring(L, 2, buf), 4u);
  EXPECT_STREQ(buf, "0.5");
  EXPECT_EQ(lua_numbertocstring(L, 3, buf), 0u); // a string is no number here
  int top = lua_gettop(L);
  // The size again includes the terminator: six characters with both blanks, plus one, make 7.
  // Blanks around the numeral are accepted.
  EXPECT_EQ(lua_stringtonumber(L, " 0x10 "), 7u);
  EXPECT_EQ(lua_tointeger(L, -1), 16);
  // An exponent mark without digits is no numeral, so the answer is 0.
  EXPECT_EQ(lua_stringtonumber(L, "1e"), 0u);
  EXPECT_EQ(lua_gettop(L), top + 1); // nothing pushed for the failure

  // Neither 0 nor 1, so the checks below show that the flag was really written.
  int isnum = -1;
  EXPECT_EQ(lua_tointegerx(L, 3, &isnum), 7); // numeric strings convert
  EXPECT_EQ(isnum, 1);
  lua_pushnumber(L, 2.5);
  // A result of 0 is ambiguous on its own; isnum tells a failed conversion from a real zero.
  EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 0); // not exact
  EXPECT_EQ(isnum, 0);
  lua_pushnumber(L, 3.0);
  EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 3);
  EXPECT_EQ(isnum, 1);
  EXPECT_TRUE(lua_isnumber(L, 3));
  // lua_isstring is true for numbers because they can be converted, and lua_isnumber is true for
  // the string "7" for the same reason. lua_isinteger looks at the stored type only, so it rejects
  // that string.
  EXPECT_TRUE(lua_isstring(L, 1));
  EXPECT_FALSE(lua_isinteger(L, 3));
}

TEST_F(ApiTest, TypeQueriesAndPointers) {
  int x = 0;
  lua_pushlightuserdata(L, &x);
  void *block = lua_newuserdatauv(L, 24, 0);
  lua_pushcfunction(L, probe_indices);
  lua_pushinteger(L, 1);
  // With an upvalue the same function becomes a closure object instead of a light function. Slots
  // 3 and 4 therefore differ in kind, yet lua_tocfunction gives the same address for both.
  lua_pushcclosure(L, probe_indices, 1);
  lua_newtable(L);
  EXPECT_TRUE(lua_isuserdata(L, 1));
  EXPECT_TRUE(lua_isuserdata(L, 2));
  EXPECT_EQ(lua_touserdata(L, 1), &x);
  EXPECT_EQ(lua_touserdata(L, 2), block);
  // Native code may store any ordinary C type in a block, so its address has to be suitably
  // aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(lua_rawlen(L, 2), 24u);
  EXPECT_EQ(lua_topointer(L, 1), &x);
  EXPECT_EQ(lua_topointer(L, 2), block);
  EXPECT_TRUE(lua_iscfunction(L, 3));
  EXPECT_TRUE(lua_iscfunction(L, 4));
  EXPECT_EQ(lua_tocfunction(L, 3), probe_indices);
  EXPECT_EQ(lua_tocfunction(L, 4), probe_indices);
  EXPECT_EQ(lua_topointer(L, 3), reinterpret_cast<const void *>(probe_indices));
  EXPECT_NE(lua_topointer(L, 5), nullptr);
  EXPECT_EQ(lua_rawlen(L, 5), 0u);
  EXPECT_EQ(lua_tocfunction(L, 5), nullptr);
  // Slot 6 is past the five values pushed, and an invalid position has no pointer.
  EXPECT_EQ(lua_topointer(L, 6), nullptr);
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
  // Light and full userdata share one type name here, although their type codes differ.
  EXPECT_STREQ(lua_typename(L, LUA_TLIGHTUSERDATA), "userdata");
  // The version number is major times 100 plus minor: 5 * 100 + 5.
  EXPECT_EQ(lua_version(L), 505);
  // Only the first 22 characters are compared, which is exactly the length of the expected prefix.
  // Text after the version is free to change.
  EXPECT_EQ(std::strncmp(lua_ident, "$LuaVersion: Vek 5.5.1", 22), 0);
  // The answer tells whether the pushed thread is the main one: 1 for L, 0 for the coroutine
  // below.
  EXPECT_EQ(lua_pushthread(L), 1);
  lua_State *co = lua_newthread(L);
  EXPECT_EQ(lua_pushthread(co), 0);
}

TEST_F(ApiTest, UserValues) {
  lua_newuserdatauv(L, 8, 2);
  lua_pushinteger(L, 5);
  // User values are numbered from 1, so 2 is the last valid slot of this block. The value is
  // popped.
  EXPECT_EQ(lua_setiuservalue(L, 1, 2), 1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pushinteger(L, 6);
  EXPECT_EQ(lua_setiuservalue(L, 1, 0), 0); // out of range: popped all the same
  lua_pushinteger(L, 6);
  EXPECT_EQ(lua_setiuservalue(L, 1, 3), 0);
  EXPECT_EQ(lua_gettop(L), 1);

  struct Case { int n; int type; } cases[] = {{0, LUA_TNONE}, {1, LUA_TNIL}, {2, LUA_TNUMBER}, {3, LUA_TNONE}, {-1, LUA_TNONE}};
  for (const Case &c : cases) {
    // The returned type separates the two nils: LUA_TNIL for the unset slot 1, LUA_TNONE for a
    // slot that does not exist.
    EXPECT_EQ(lua_getiuservalue(L, 1, c.n), c.type) << c.n;
    EXPECT_EQ(lua_gettop(L), 2) << "pushes nil even when out of range";
    lua_pop(L, 1);
  }
  lua_getiuservalue(L, 1, 2);
  // Still 5, so the two refused stores of 6 changed nothing.
  EXPECT_EQ(lua_tointeger(L, -1), 5);
}

TEST_F(ApiTest, RawAccessAndTraversal) {
  lua_createtable(L, 4, 4);
  for (int i = 1; i <= 3; i++) {
    lua_pushinteger(L, i * 10);
    lua_rawseti(L, 1, i);
  }
  lua_pushstring(L, "k");
  lua_pushstring(L, "v");
  lua_rawset(L, 1);
  int key = 0;
  lua_pushboolean(L, 1);
  // The address of a local variable serves as a light userdata key; what the variable contains
  // plays no part.
  lua_rawsetp(L, 1, &key);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_rawlen(L, 1), 3u);
  EXPECT_EQ(lua_rawgeti(L, 1, 2), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 20);
  EXPECT_EQ(lua_rawgeti(L, 1, 9), LUA_TNIL);
  EXPECT_EQ(lua_rawgetp(L, 1, &key), LUA_TBOOLEAN);
  lua_pushstring(L, "k");
  // lua_rawget replaces the key on the top with the value found, so the stack does not grow here.
  EXPECT_EQ(lua_rawget(L, 1), LUA_TSTRING);
  EXPECT_EQ(str(-1), "v");
  lua_settop(L, 1);

  // Array keys in order, then the rest; every pair once.
  int count = 0;
  lua_Integer lastint = 0;
  // A nil key asks for the first pair. From then on each lua_next pops the previous key and pushes
  // the next key and its value.
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    if (lua_isinteger(L, -2)) {
      EXPECT_EQ(lua_tointeger(L, -2), lastint + 1);
      lastint = lua_tointeger(L, -2);
    }
    count++;
    // Only the value is removed; the key has to remain for the next lua_next.
    lua_pop(L, 1);
  }
  // Three array items, the key "k" and the pointer key.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(lua_gettop(L), 1); // the key is popped at the end
}

TEST_F(ApiTest, RawStoresOfStringKeysClearTheMetamethodCache) {
  lua_newtable(L); // object
  lua_newtable(L); // its metatable
  // Reads the table object straight from the slot below the top, because its flags field cannot be
  // reached through the public interface. The pointer stays valid after the pop, since the object
  // keeps its metatable alive.
  Table *mt = hvalue(s2v(L->top.p - 1));
  lua_pushvalue(L, -1);
  lua_setmetatable(L, 1);
  lua_pop(L, 1);
  mt->flags |= 1u << TM_INDEX; // as if a lookup had found no __index
  lua_getmetatable(L, 1);
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 1);
  lua_rawset(L, -3);
  // A store might have added a metamethod, so remembered absences can no longer be trusted. The
  // mask limits the check to the low six bits; the others are left open.
  EXPECT_EQ(mt->flags & 0x3F, 0u) << "lua_rawset clears the absence bits";
  mt->flags |= 1u << TM_INDEX;
  lua_pushinteger(L, 2);
  lua_rawseti(L, -2, 1); // overwrites the existing key 1
  // An integer key cannot be the name of a metamethod, so the remembered absence of __index is
  // still true after this store.
  EXPECT_NE(mt->flags & (1u << TM_INDEX), 0u) << "lua_rawseti leaves them";
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, mt);
  EXPECT_EQ(mt->flags & 0x3F, 0u) << "lua_rawsetp clears them";
}

TEST_F(ApiTest, FieldsOfTablesWithoutMetatables) {
  lua_newtable(L);
  lua_pushinteger(L, 3);
  lua_setfield(L, 1, "x");
  lua_pushinteger(L, 4);
  lua_seti(L, 1, 1);
  lua_pushstring(L, "y");
  lua_pushinteger(L, 5);
  // The key lies below its value, and both are popped.
  lua_settable(L, 1);
  EXPECT_EQ(lua_getfield(L, 1, "x"), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 3);
  EXPECT_EQ(lua_geti(L, 1, 1), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 4);
  lua_pushstring(L, "y");
  EXPECT_EQ(lua_gettable(L, 1), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_settop(L, 0);

  lua_pushinteger(L, 99);
  lua_setglobal(L, "answer");
  EXPECT_EQ(lua_getglobal(L, "answer"), LUA_TNUMBER);
  EXPECT_EQ(lua_tointeger(L, -1), 99);
  lua_pushglobaltable(L);
  // lua_setglobal writes into the same table that lua_pushglobaltable pushes, so the field is
  // found there too.
  EXPECT_EQ(lua_getfield(L, -1, "answer"), LUA_TNUMBER);
}

TEST_F(ApiTest, MetatablesOfTablesUserdataAndTypes) {
  lua_newtable(L);
  EXPECT_EQ(lua_getmetatable(L, 1), 0);
  // When there is no metatable, nothing is pushed, so a caller must pop only after an answer of 1.
  EXPECT_EQ(lua_gettop(L), 1);
  lua_newtable(L);
  EXPECT_EQ(lua_setmetatable(L, 1), 1);
  EXPECT_EQ(lua_getmetatable(L, 1), 1);
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  EXPECT_EQ(lua_getmetatable(L, 1), 0);
  lua_settop(L, 0);

  // Numbers share one per-type metatable.
  lua_pushinteger(L, 1);
  lua_newtable(L);
  lua_setmetatable(L, 1);
  lua_pushnumber(L, 2.5);
  // Set through the integer in slot 1 and seen through the float in slot 2: both subtypes belong
  // to the one number type.
  EXPECT_EQ(lua_getmetatable(L, 2), 1);
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  EXPECT_EQ(lua_getmetatable(L, 2), 0);
}

namespace {
int g_gc_in_finalizer = 0;

int finalizer_asks_gc(lua_State *L) {
  g_gc_in_finalizer = lua_gc(L, LUA_GCCOUNT);
  return 0;
}
} // namespace

TEST_F(ApiTest, CollectorControlResults) {
  // A negative value only asks. The answer to the next call, 250 again, shows that this query
  // changed nothing.
  EXPECT_EQ(lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, -1), 250);
  EXPECT_EQ(lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, 100), 250); // answers the old value
  EXPECT_EQ(lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, -1), 100);
  struct Param { int p; int value; } defaults[] = {
      {LUA_GCPMINORMUL, 20}, {LUA_GCPMAJORMINOR, 50}, {LUA_GCPMINORMAJOR, 68}, {LUA_GCPSTEPMUL, 200}, {LUA_GCPSTEPSIZE, 9600},
  };
  for (const Param &d : defaults) EXPECT_EQ(lua_gc(L, LUA_GCPARAM, d.p, -1), d.value) << d.p;

  // Switching answers the mode that was in force before, so repeating a switch names the mode
  // itself.
  EXPECT_EQ(lua_gc(L, LUA_GCGEN), LUA_GCINC);
  EXPECT_EQ(lua_gc(L, LUA_GCGEN), LUA_GCGEN);
  EXPECT_EQ(lua_gc(L, LUA_GCINC), LUA_GCGEN);
  EXPECT_EQ(lua_gc(L, LUA_GCINC), LUA_GCINC);

  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 1);
  EXPECT_EQ(lua_gc(L, LUA_GCSTOP), 0);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 0);
  EXPECT_EQ(lua_gc(L, LUA_GCRESTART), 0);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 1);
  EXPECT_EQ(lua_gc(L, 77), -1);

  int kb = lua_gc(L, LUA_GCCOUNT);
  int rest = lua_gc(L, LUA_GCCOUNTB);
  EXPECT_GE(rest, 0);
  EXPECT_LT(rest, 1024);
  // LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes. Nothing may allocate
  // between the two calls and this check, or the sum would not match the total.
  EXPECT_EQ(static_cast<size_t>(kb) * 1024 + static_cast<size_t>(rest), gettotalbytes(G(L)));
  EXPECT_EQ(lua_gc(L, LUA_GCCOLLECT), 0);

  // While the state closes (finalizers run then), the collector cannot be driven.
  lua_newuserdatauv(L, 1, 0);
  lua_newtable(L);
  lua_pushcfunction(L, finalizer_asks_gc);
  lua_setfield(L, -2, "__gc");
  // __gc has to be in the metatable before it is attached, because that is when the object is
  // registered for finalization.
  lua_setmetatable(L, -2);
  g_gc_in_finalizer = 0;
  // Closing runs the finalizers still pending, so the userdata on the stack is finalized during
  // this call.
  lua_close(L);
  // The state no longer exists, so the fixture must not keep the pointer.
  L = nullptr;
  EXPECT_EQ(g_gc_in_finalizer, -1);
}

namespace {
int raise_memory_message(lua_State *L) {
  lua_pushstring(L, "not enough memory");
  return lua_error(L);
}

int raise_table(lua_State *L) {
  lua_newtable(L);
  lua_pushinteger(L, 5);
  lua_setfield(L, -2, "code");
  return lua_error(L);
}

int raise_nil(lua_State *L) {
  lua_pushnil(L);
  return lua_error(L);
}

// A message handler gets the error object as argument 1, and its single result becomes the new
// error object.
int handler_wraps(lua_State *L) {
  lua_pushfstring(L, "handled: %s", lua_tostring(L, 1));
  return 1;
}

int raise_text(lua_State *L) {
  lua_pushstring(L, "boom");
  return lua_error(L);
}
} // namespace

TEST_F(ApiTest, ErrorsReachTheProtectedCaller) {
  // No allocation failed here. The status follows from the raised string alone, which equals the
  // state's own memory error message.
  EXPECT_EQ(pcall(raise_memory_message), LUA_ERRMEM);
  EXPECT_EQ(str(-1), "not enough memory");
  lua_settop(L, 0);

  EXPECT_EQ(pcall(raise_table), LUA_ERRRUN);
  ASSERT_EQ(lua_type(L, -1), LUA_TTABLE); // the error object itself, untouched
  lua_getfield(L, -1, "code");
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_settop(L, 0);

  EXPECT_EQ(pcall(raise_nil), LUA_ERRRUN);
  // A nil error object is replaced by a text, so a caller always finds something to report.
  EXPECT_EQ(str(-1), "<no error object>");
  lua_settop(L, 0);

  // A message handler given by stack index replaces the error object.
  lua_pushcfunction(L, handler_wraps);
  lua_pushcfunction(L, raise_text);
  // The last argument is the handler's stack index. It lies below the called function and
  // therefore survives the call, which the final height of 2 confirms.
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "handled: boom");
  EXPECT_EQ(lua_gettop(L), 2); // handler and the error object
}

namespace {
int return_three(lua_State *L) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_pushinteger(L, 3);
  return 3;
}
} // namespace

TEST_F(ApiTest, CallsAdjustResults) {
  // Extra results are dropped, missing ones are filled with nil, and LUA_MULTRET keeps all three.
  struct Case { int want; int top; } cases[] = {{0, 0}, {1, 1}, {5, 5}, {LUA_MULTRET, 3}};
  for (const Case &c : cases) {
    lua_settop(L, 0);
    lua_pushcfunction(L, return_three);
    lua_call(L, 0, c.want);
    EXPECT_EQ(lua_gettop(L), c.top) << c.want;
  }
  lua_settop(L, 0);
  lua_pushcfunction(L, return_three);
  lua_call(L, 0, 5);
  EXPECT_EQ(lua_tointeger(L, 3), 3);
  EXPECT_TRUE(lua_isnil(L, 4));
  EXPECT_TRUE(lua_isnil(L, 5));
}

TEST_F(ApiTest, ConcatOfNoneOneAndMany) {
  lua_concat(L, 0);
  EXPECT_EQ(str(-1), "");
  lua_pushinteger(L, 12);
  lua_concat(L, 1); // left as it is
  EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
  lua_pushstring(L, "a");
  lua_pushnumber(L, 1.5);
  // Joins the integer 12, "a" and 1.5, converting the numbers to text. The empty string from the
  // first step lies below and is not touched, so two values remain.
  lua_concat(L, 3);
  EXPECT_EQ(str(-1), "12a1.5");
  EXPECT_EQ(lua_gettop(L), 2);
}

namespace {
int sum_upvalues(lua_State *L) {
  lua_pushinteger(L, lua_tointeger(L, lua_upvalueindex(1)) + lua_tointeger(L, lua_upvalueindex(2)));
  return 1;
}
} // namespace

TEST_F(ApiTest, UpvaluesOfNativeClosures) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_pushcclosure(L, sum_upvalues, 2);
  // A native upvalue has no name to show, but the answer must not be null, since null is how an
  // invalid index is reported.
  EXPECT_STREQ(lua_getupvalue(L, 1, 1), "");
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_pop(L, 1);
  EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
  EXPECT_EQ(lua_getupvalue(L, 1, 0), nullptr);
  EXPECT_EQ(lua_gettop(L), 1);

  lua_pushinteger(L, 40);
  EXPECT_STREQ(lua_setupvalue(L, 1, 1), "");
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pushinteger(L, 0);
  EXPECT_EQ(lua_setupvalue(L, 1, 5), nullptr);
  EXPECT_EQ(lua_gettop(L), 2) << "an invalid upvalue pops nothing";
  lua_pop(L, 1);

  // The call consumes the function, so a copy is called and the original stays in slot 1 for the
  // checks that follow.
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  // 40 from the replaced first upvalue plus the original 2.
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_pop(L, 1);

  EXPECT_NE(lua_upvalueid(L, 1, 1), nullptr);
  EXPECT_NE(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 1, 2));
  EXPECT_EQ(lua_upvalueid(L, 1, 3), nullptr);
  lua_pushcfunction(L, sum_upvalues);
  EXPECT_EQ(lua_getupvalue(L, -1, 1), nullptr); // light functions have none
}

TEST_F(ApiTest, UpvaluesOfScriptClosuresWithAndWithoutNames) {
  // Two script closures built by hand: one keeps its upvalue names, one was stripped.
  Proto *p = luaF_newproto(L);
  p->upvalues = luaM_newvector(L, 2, Upvaldesc);
  // The count has to match the vector allocated just above, because name lookups and the collector
  // go by it.
  p->sizeupvalues = 2;
  p->upvalues[0].name = luaS_new(L, "count");
  p->upvalues[1].name = nullptr;
  LClosure *cl = luaF_newLclosure(L, 2);
  cl->p = p;
  setclLvalue2s(L, L->top.p, cl);
  // Internal code writes the slot itself and has to raise the top by hand; until then the closure
  // does not count as part of the stack.
  L->top.p++;
  // Gives both slots fresh upvalue objects. The closure is already on the stack, so the collector
  // can reach it while these are allocated.
  luaF_initupvals(L, cl);
  int f = lua_gettop(L);

  lua_pushinteger(L, 9);
  EXPECT_STREQ(lua_setupvalue(L, f, 1), "count");
  EXPECT_STREQ(lua_getupvalue(L, f, 1), "count");
  EXPECT_EQ(lua_tointeger(L, -1), 9);
  // The index is valid, so a missing debug name yields a placeholder; index 3 below yields null.
  EXPECT_STREQ(lua_getupvalue(L, f, 2), "(no name)");
  EXPECT_EQ(lua_getupvalue(L, f, 3), nullptr);
  lua_settop(L, f);

  // Joining makes both slots share one upvalue object.
  EXPECT_NE(lua_upvalueid(L, f, 1), lua_upvalueid(L, f, 2));
  // The first pair of arguments names the slot that changes, the second the one it will share.
  // Slot 2 drops its own upvalue and reads the 9 stored through slot 1.
  lua_upvaluejoin(L, f, 2, f, 1);
  EXPECT_EQ(lua_upvalueid(L, f, 1), lua_upvalueid(L, f, 2));
  lua_getupvalue(L, f, 2);
  EXPECT_EQ(lua_tointeger(L, -1), 9);
}

namespace {
struct WarnLog {
  std::string text;
};
void collect_warning(void *ud, const char *msg, int tocont) {
  WarnLog *w = static_cast<WarnLog *>(ud);
  w->text += msg;
  // The mark records the continuation flag, so the log shows where a message ends: "a" with 1 and
  // then "b" with 0 gives "a+b|".
  w->text += tocont ? "+" : "|";
}
} // namespace

TEST_F(ApiTest, WarningsGoToTheWarningFunction) {
  lua_warning(L, "ignored", 0); // no warning function yet: nothing happens
  WarnLog log;
  lua_setwarnf(L, collect_warning, &log);
  lua_warning(L, "a", 1);
  lua_warning(L, "b", 0);
  EXPECT_EQ(log.text, "a+b|");
  void *ud = nullptr;
  EXPECT_EQ(lua_getallocf(L, &ud), failalloc_fn);
  EXPECT_EQ(ud, &fa);
  lua_CFunction old = lua_atpanic(L, raise_text);
  // lua_atpanic answers the function it replaces. Restoring the old one therefore also proves that
  // raise_text had been installed.
  EXPECT_EQ(lua_atpanic(L, old), raise_text);
}

TEST_F(ApiTest, LoadRefusesTheWrongKindOfChunk) {
  // The escape byte at the start is enough to classify the chunk as binary, and the mode is
  // checked before the rest is read.
  EXPECT_EQ(luaL_loadbufferx(L, "\x1bVek", 4, "=bin", "t"), LUA_ERRSYNTAX);
  EXPECT_EQ(str(-1), "attempt to load a binary chunk (mode is 't')");
  EXPECT_EQ(luaL_loadbufferx(L, "return 1", 8, "=src", "b"), LUA_ERRSYNTAX);
  EXPECT_EQ(str(-1), "attempt to load a text chunk (mode is 'b')");
}

TEST_F(ApiTest, LoadedChunksSeeTheGlobalsAsFirstUpvalue) {
  ASSERT_EQ(luaL_loadstring(L, "x = 1"), LUA_OK) << str(-1);
  ASSERT_STREQ(lua_getupvalue(L, -1, 1), "_ENV");
  lua_pushglobaltable(L);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // Removes the upvalue and the global table, leaving the loaded function on top for the call.
  lua_pop(L, 2);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << str(-1);
  lua_getglobal(L, "x");
  EXPECT_EQ(lua_tointeger(L, -1), 1);
}

namespace {
int add_meta(lua_State *L) {
  lua_pushfstring(L, "add(%s,%s)", luaL_typename(L, 1), luaL_typename(L, 2));
  return 1;
}
int index_meta(lua_State *L) {
  lua_pushfstring(L, "idx:%s", lua_tostring(L, 2));
  return 1;
}
int newindex_meta(lua_State *L) {
  // t, k, v: store under "got_" .. k, raw, to show the metamethod ran
  lua_pushfstring(L, "got_%s", lua_tostring(L, 2));
  lua_pushvalue(L, 3);
  // The stack holds t, k, v, the new key and v again. A raw store is needed because a normal one
  // would call __newindex once more and never end.
  lua_rawset(L, 1);
  return 0;
}
int len_meta(lua_State *L) {
  lua_pushinteger(L, 99);
  return 1;
}
int lt_meta(lua_State *L) {
  lua_pushboolean(L, 1);
  return 1;
}
} // namespace

TEST_F(ApiTest, ArithmeticAndComparisons) {
  // Division rounds down, so 7 // -2 is floor(-3.5) = -4. The remainder takes the divisor's sign:
  // -5 - 3 * floor(-5 / 3) = -5 + 6 = 1. The unused b of the two unary operators is 0.
  struct Case { int op; lua_Integer a, b, want; } cases[] = {
      {LUA_OPADD, 2, 3, 5}, {LUA_OPIDIV, 7, -2, -4}, {LUA_OPMOD, -5, 3, 1}, {LUA_OPSHL, 1, 4, 16},
      {LUA_OPUNM, 5, 0, -5}, {LUA_OPBNOT, 0, 0, -1},
  };
  for (const Case &c : cases) {
    lua_pushinteger(L, c.a);
    // A unary operator must find a single operand on the stack. A second one would become the
    // operand and leave the first behind.
    if (c.op != LUA_OPUNM && c.op != LUA_OPBNOT) lua_pushinteger(L, c.b);
    lua_arith(L, c.op);
    EXPECT_EQ(lua_gettop(L), 1) << c.op;
    EXPECT_EQ(lua_tointeger(L, -1), c.want) << c.op;
    lua_settop(L, 0);
  }
  lua_pushinteger(L, 1);
  lua_pushnumber(L, 2.5);
  EXPECT_TRUE(lua_compare(L, 1, 2, LUA_OPLT));
  EXPECT_TRUE(lua_compare(L, 1, 2, LUA_OPLE));
  EXPECT_FALSE(lua_compare(L, 2, 1, LUA_OPLE));
  EXPECT_FALSE(lua_compare(L, 1, 2, LUA_OPEQ));
  lua_settop(L, 0);

  // Metamethods: a unary operator sees its operand twice.
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, add_meta);
  lua_setfield(L, -2, "__add");
  lua_pushcfunction(L, add_meta);
  lua_setfield(L, -2, "__unm");
  lua_pushcfunction(L, lt_meta);
  lua_setfield(L, -2, "__lt");
  lua_setmetatable(L, 1);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 1);
  lua_arith(L, LUA_OPADD);
  EXPECT_EQ(str(-1), "add(table,number)");
  lua_pop(L, 1);
  lua_pushvalue(L, 1);
  lua_arith(L, LUA_OPUNM);
  EXPECT_EQ(str(-1), "add(table,table)");
  lua_pop(L, 1);
  lua_newtable(L);
  // The second table has no metatable; __lt is found through the first operand.
  EXPECT_TRUE(lua_compare(L, 1, 2, LUA_OPLT));
}

TEST_F(ApiTest, GetAndSetGoThroughMetamethods) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, index_meta);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, newindex_meta);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, len_meta);
  lua_setfield(L, -2, "__len");
  lua_setmetatable(L, 1);

  EXPECT_EQ(lua_getfield(L, 1, "a"), LUA_TSTRING);
  EXPECT_EQ(str(-1), "idx:a");
  EXPECT_EQ(lua_geti(L, 1, 3), LUA_TSTRING);
  EXPECT_EQ(str(-1), "idx:3");
  lua_pushstring(L, "b");
  EXPECT_EQ(lua_gettable(L, 1), LUA_TSTRING);
  EXPECT_EQ(str(-1), "idx:b");
  // Slot 3 was never stored. lua_geti above got its text from the handler alone.
  EXPECT_EQ(lua_rawgeti(L, 1, 3), LUA_TNIL) << "raw access skips __index";
  lua_settop(L, 1);

  lua_pushinteger(L, 5);
  // The key is absent, so __newindex runs and stores the value under "got_k" instead.
  lua_setfield(L, 1, "k");
  lua_pushinteger(L, 6);
  lua_seti(L, 1, 2);
  lua_pushstring(L, "w");
  lua_pushinteger(L, 7);
  lua_settable(L, 1);
  EXPECT_EQ(lua_gettop(L), 1);
  struct Field { const char *k; lua_Integer v; } fields[] = {{"got_k", 5}, {"got_2", 6}, {"got_w", 7}};
  for (const Field &f : fields) {
    lua_pushstring(L, f.k);
    // Read raw, because a missing field would otherwise be answered by __index with a string.
    EXPECT_EQ(lua_rawget(L, 1), LUA_TNUMBER) << f.k;
    EXPECT_EQ(lua_tointeger(L, -1), f.v) << f.k;
    lua_pop(L, 1);
  }
  lua_len(L, 1);
  EXPECT_EQ(lua_tointeger(L, -1), 99);
  // The three stored fields have string keys, so the raw length stays 0 while __len claims 99.
  EXPECT_EQ(lua_rawlen(L, 1), 0u);
}

namespace {
// Starts at -1, which is not a status code, so a run that never reached after_pcall can be told
// apart.
int g_k_status = -1;
lua_KContext g_k_ctx = 0;

int yield_all(lua_State *L) {
  // Hands all its arguments to the resumer. With no continuation given, the values passed to the
  // next resume become the results of yield in the script.
  return lua_yield(L, lua_gettop(L));
}

int fail_now(lua_State *L) {
  lua_pushstring(L, "failed after resume");
  return lua_error(L);
}

int after_pcall(lua_State *L, int status, lua_KContext ctx) {
  g_k_status = status;
  g_k_ctx = ctx;
  // Slot 1 still holds the source, so one result or one error message above it gives a count of 1.
  return lua_gettop(L) - 1; // everything above the chunk's source argument
}

// Runs the chunk in its first argument under lua_pcallk; after a yield, the continuation
// finishes the call.
int run_protected(lua_State *L) {
  size_t len;
  const char *src = lua_tolstring(L, 1, &len);
  if (luaL_loadbufferx(L, src, len, "=co", "t") != LUA_OK) return lua_error(L);
  // If the chunk yields, this call does not return here: after the resume, after_pcall is entered
  // as the continuation with the context 7. The next line serves chunks that finish without
  // yielding and passes the same context by hand.
  int status = lua_pcallk(L, 0, 1, 0, 7, after_pcall);
  return after_pcall(L, status, 7);
}
} // namespace

TEST_F(ApiTest, ProtectedCallsWithContinuationsSurviveYields) {
  lua_register(L, "yield", yield_all);
  lua_register(L, "fail", fail_now);
  struct Case { const char *src; int status; const char *result; } cases[] = {
      {"local v = yield(1) return v * 2", LUA_YIELD, "42"},
      {"yield(1) fail()", LUA_ERRRUN, "failed after resume"},
  };
  for (const Case &c : cases) {
    // The new thread shares its globals with L, so it sees yield and fail.
    lua_State *co = lua_newthread(L);
    lua_pushcfunction(co, run_protected);
    lua_pushstring(co, c.src);
    int nres = 0;
    g_k_status = -1;
    ASSERT_EQ(lua_resume(co, L, 1, &nres), LUA_YIELD) << c.src;
    EXPECT_EQ(nres, 1);
    // The yielded value has to go before the resume argument is pushed, so that the script
    // receives only 21, and 21 * 2 gives "42".
    lua_pop(co, nres);
    lua_pushinteger(co, 21);
    // Both cases end with LUA_OK, even the failing one: lua_pcallk catches its error, and only the
    // status given to the continuation, LUA_ERRRUN, shows it.
    ASSERT_EQ(lua_resume(co, L, 1, &nres), LUA_OK) << lua_tostring(co, -1);
    EXPECT_EQ(g_k_status, c.status) << c.src;
    EXPECT_EQ(g_k_ctx, 7);
    ASSERT_EQ(nres, 1);
    EXPECT_STREQ(lua_tostring(co, -1), c.result);
    lua_settop(L, 0);
  }
}

namespace {
int count_bytes(lua_State *, const void *, size_t sz, void *ud) {
  *static_cast<size_t *>(ud) += sz;
  // Zero asks for more pieces; any other value would stop the dump.
  return 0;
}
}  // namespace

TEST_F(ApiTest, DumpLeavesTheStackAsItFoundIt) {
  ASSERT_EQ(luaL_loadstring(L, "local s = 'shared' return s .. s"), LUA_OK);
  int top = lua_gettop(L);
  size_t bytes = 0;
  // Dumps the function on the top and must leave it there, so the caller can still run it.
  EXPECT_EQ(lua_dump(L, count_bytes, &bytes, 0), 0);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
}
