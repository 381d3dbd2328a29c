// lualib.h - The script language's libraries and the entry point that opens them.
#pragma once

#include "lua.h"

#define LUA_VERSUFFIX "_5_5"

#define LUA_GLIBK 1
LUAMOD_API int luaopen_base(lua_State *L);

#define LUA_LOADLIBNAME "package"
#define LUA_LOADLIBK (LUA_GLIBK << 1)
LUAMOD_API int luaopen_package(lua_State *L);

#define LUA_COLIBNAME "coroutine"
#define LUA_COLIBK (LUA_LOADLIBK << 1)
LUAMOD_API int luaopen_coroutine(lua_State *L);

#define LUA_DBLIBNAME "debug"
#define LUA_DBLIBK (LUA_COLIBK << 1)
LUAMOD_API int luaopen_debug(lua_State *L);

#define LUA_IOLIBNAME "io"
#define LUA_IOLIBK (LUA_DBLIBK << 1)
LUAMOD_API int luaopen_io(lua_State *L);

#define LUA_MATHLIBNAME "math"
#define LUA_MATHLIBK (LUA_IOLIBK << 1)
LUAMOD_API int luaopen_math(lua_State *L);

#define LUA_OSLIBNAME "os"
#define LUA_OSLIBK (LUA_MATHLIBK << 1)
LUAMOD_API int luaopen_os(lua_State *L);

#define LUA_STRLIBNAME "string"
#define LUA_STRLIBK (LUA_OSLIBK << 1)
LUAMOD_API int luaopen_string(lua_State *L);

#define LUA_TABLIBNAME "table"
#define LUA_TABLIBK (LUA_STRLIBK << 1)
LUAMOD_API int luaopen_table(lua_State *L);

#define LUA_UTF8LIBNAME "utf8"
#define LUA_UTF8LIBK (LUA_TABLIBK << 1)
LUAMOD_API int luaopen_utf8(lua_State *L);

#define LUA_JSONLIBNAME "json"
#define LUA_JSONLIBK (LUA_UTF8LIBK << 1)
LUAMOD_API int luaopen_json(lua_State *L);

// Opens the libraries selected by `load` and preloads those selected by `preload`.
LUALIB_API void luaL_openselectedlibs(lua_State *L, int load, int preload);
#define luaL_openlibs(L) luaL_openselectedlibs(L, ~0, 0)

// Records the built-ins (global names, reachable values, a copy of the string metatable)
// in the registry; luaL_openselectedlibs calls it after opening.
LUALIB_API void vek_snapshotbuiltins(lua_State *L);
// Marks the value at idx in the built-in walk (seen set and work list are stack indices).
LUALIB_API void vek_mark(lua_State *L, int seen, int list, int idx);
