// lvekfast.h - Native-interface additions for hosts that make and check many small typed
// userdata (vectors, colours, object handles) on hot paths: one call each instead of several.
#pragma once

#include "lua.h"

// The block of the full userdata at idx when its metatable is the table whose address is mt
// (as lua_topointer gives it); NULL for any other value, a light userdata, a userdata
// without that metatable, or a NULL mt. Pushes nothing and can't fail.
LUA_API void *lua_touserdatamt(lua_State *L, int idx, const void *mt);

// Pushes a new full userdata of size bytes without user values whose metatable is
// registry[mtref] (a reference from luaL_ref), and answers its block; when that registry
// entry is not a table the userdata has no metatable. The same as lua_newuserdatauv(L, size,
// 0), lua_rawgeti(L, LUA_REGISTRYINDEX, mtref) and lua_setmetatable(L, -2), a finalizer
// included when the metatable has __gc. Raises only memory errors.
LUA_API void *lua_newuserdatamt(lua_State *L, size_t size, int mtref);

// ---- Kinds of small userdata ----

// The most kinds a state holds (lua_newudkind).
#define LUA_UDKIND_MAX 8

// Registers a kind of small full userdata: blocks of size bytes (at most 32) without user
// values, whose metatable is the table at idx. The state keeps that table alive from then on.
// Answers the kind's number (1 or more) for lua_newuserdatakind, or 0 when size is too large,
// the value at idx is not a table, or the state already holds LUA_UDKIND_MAX kinds. Pushes
// nothing; raises nothing.
LUA_API int lua_newudkind(lua_State *L, int idx, size_t size);

// Pushes a new full userdata of kind (from lua_newudkind on this state) and answers its block,
// not initialised: the same as lua_newuserdatauv(L, size, 0) with the kind's metatable set,
// a finalizer included when that metatable has __gc, but without the look-ups. Raises only
// memory errors.
LUA_API void *lua_newuserdatakind(lua_State *L, int kind);

// ---- Member-access shortcuts for full userdata ----

// A shortcut for reads t.key of a full userdata t whose metatable's __index is a given native
// function: block is t's memory, mt its metatable (as lua_topointer gives it), key a short
// string's text (len bytes, stable while the call lasts). It either pushes the very value the
// __index function would answer and returns 1, or pushes nothing, allocates nothing and
// returns 0, and then the __index function runs as usual. It must not raise (memory errors
// aside), call functions of the state or yield; it may push up to LUA_MINSTACK values.
typedef int (*lua_FastIndex)(lua_State *L, void *block, const void *mt, const char *key, size_t len);

// The same for writes t.key = v, v at the top of the stack (index -1): it either does what
// the __newindex function would do and returns 1, or changes nothing and returns 0.
typedef int (*lua_FastNewIndex)(lua_State *L, void *block, const void *mt, const char *key, size_t len);

// Registers fast as the shortcut for every userdata whose __index is the native function
// index (plain, or a closure over it); a NULL fast removes it. Shortcuts are skipped while a
// call or return hook is set, so hooks see the same calls as without them. Returns 0 when
// the state already holds the most shortcuts it can (four), else 1. Can't fail.
LUA_API int lua_setfastindex(lua_State *L, lua_CFunction index, lua_FastIndex fast);

// The same for __newindex.
LUA_API int lua_setfastnewindex(lua_State *L, lua_CFunction newindex, lua_FastNewIndex fast);

// ---- Read-only tables ----

// The __newindex that makes tables read-only. A table whose metatable's __newindex is this very
// function can't be changed: a store t[k] = v into it, a present key included, a rawset or
// lua_rawset* on it, and a new metatable for it all raise an error, at the script line that
// made the store, whose text is the metatable's "__readonly" field when that is a string
// ("attempt to change a read-only table" otherwise). Such a table keeps its contents in its
// array part (or behind __index): setting this kind of metatable on a table that holds other
// keys raises too. Reads, `next` and the length work as for any table.
LUA_API int lua_readonlynewindex(lua_State *L);
