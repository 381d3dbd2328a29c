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
