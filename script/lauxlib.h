// lauxlib.h - The auxiliary library: checks, buffers, references, loading and module helpers.
#pragma once

#include <cstddef>
#include <cstdio>

#include "lua.h"

// Global table name.
#define LUA_GNAME "_G"

// Extra error code for luaL_loadfilex.
#define LUA_ERRFILE (LUA_ERRERR + 1)

// Key, in the registry, for the table of loaded modules.
#define LUA_LOADED_TABLE "_LOADED"
// Key, in the registry, for the table of preloaded loaders.
#define LUA_PRELOAD_TABLE "_PRELOAD"

// Arrays of these end with a {NULL, NULL} entry. A name with a null func only reserves a key:
// base_funcs lists "_VERSION" this way and luaopen_base stores the real value afterwards.
struct luaL_Reg {
  const char *name;
  lua_CFunction func;
};

// Folds both type sizes into one number: 8-byte integers and 8-byte floats give 8 * 16 + 8 = 136.
// A library built with other numeric types passes a different value to luaL_checkversion_.
#define LUAL_NUMSIZES (sizeof(lua_Integer) * 16 + sizeof(lua_Number))

LUALIB_API void luaL_checkversion_(lua_State *L, lua_Number ver, size_t sz);
#define luaL_checkversion(L) luaL_checkversion_(L, LUA_VERSION_NUM, LUAL_NUMSIZES)

// Pushes nothing and returns LUA_TNIL when the field is absent; luaB_getmetatable relies on this
// to leave the metatable itself on top.
LUALIB_API int luaL_getmetafield(lua_State *L, int obj, const char *e);
LUALIB_API int luaL_callmeta(lua_State *L, int obj, const char *e);
// The result is also pushed, which keeps the returned pointer valid; luaB_print pops it only after
// writing it.
LUALIB_API const char *luaL_tolstring(lua_State *L, int idx, size_t *len);
LUALIB_API int luaL_argerror(lua_State *L, int arg, const char *extramsg);
LUALIB_API int luaL_typeerror(lua_State *L, int arg, const char *tname);
LUALIB_API const char *luaL_checklstring(lua_State *L, int arg, size_t *l);
LUALIB_API const char *luaL_optlstring(lua_State *L, int arg, const char *def, size_t *l);
LUALIB_API lua_Number luaL_checknumber(lua_State *L, int arg);
LUALIB_API lua_Number luaL_optnumber(lua_State *L, int arg, lua_Number def);
LUALIB_API lua_Integer luaL_checkinteger(lua_State *L, int arg);
LUALIB_API lua_Integer luaL_optinteger(lua_State *L, int arg, lua_Integer def);

LUALIB_API void luaL_checkstack(lua_State *L, int sz, const char *msg);
LUALIB_API void luaL_checktype(lua_State *L, int arg, int t);
LUALIB_API void luaL_checkany(lua_State *L, int arg);

LUALIB_API int luaL_newmetatable(lua_State *L, const char *tname);
LUALIB_API void luaL_setmetatable(lua_State *L, const char *tname);
LUALIB_API void *luaL_testudata(lua_State *L, int ud, const char *tname);
LUALIB_API void *luaL_checkudata(lua_State *L, int ud, const char *tname);

LUALIB_API void luaL_where(lua_State *L, int lvl);
LUALIB_API int luaL_error(lua_State *L, const char *fmt, ...);

LUALIB_API int luaL_checkoption(lua_State *L, int arg, const char *def, const char *const lst[]);

LUALIB_API int luaL_fileresult(lua_State *L, int stat, const char *fname);
LUALIB_API int luaL_execresult(lua_State *L, int stat);

// Predefined references.
#define LUA_NOREF (-2)
// luaL_ref returns this for a nil value without storing anything, and luaL_unref ignores negative
// references.
#define LUA_REFNIL (-1)

LUALIB_API int luaL_ref(lua_State *L, int t);
LUALIB_API void luaL_unref(lua_State *L, int t, int ref);

LUALIB_API int luaL_loadfilex(lua_State *L, const char *filename, const char *mode);
#define luaL_loadfile(L, f) luaL_loadfilex(L, f, NULL)

LUALIB_API int luaL_loadbufferx(lua_State *L, const char *buff, size_t sz, const char *name, const char *mode);
LUALIB_API int luaL_loadstring(lua_State *L, const char *s);

LUALIB_API lua_State *luaL_newstate(void);
LUALIB_API unsigned luaL_makeseed(lua_State *L);
LUALIB_API void *luaL_alloc(void *ud, void *ptr, size_t osize, size_t nsize);

LUALIB_API lua_Integer luaL_len(lua_State *L, int idx);

// The `struct` keyword is needed because luaL_Buffer is defined only further down.
LUALIB_API void luaL_addgsub(struct luaL_Buffer *b, const char *s, const char *p, const char *r);
LUALIB_API const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r);

LUALIB_API void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup);

LUALIB_API int luaL_getsubtable(lua_State *L, int idx, const char *fname);

LUALIB_API void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level);

LUALIB_API void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb);

// l must be a real array, since sizeof on a pointer gives a wrong count. The closing entry is
// subtracted: three entries reserve two slots.
#define luaL_newlibtable(L, l) lua_createtable(L, 0, sizeof(l) / sizeof((l)[0]) - 1)
#define luaL_newlib(L, l) (luaL_checkversion(L), luaL_newlibtable(L, l), luaL_setfuncs(L, l, 0))

// The || evaluates extramsg only when cond fails.
#define luaL_argcheck(L, cond, arg, extramsg) ((void)(l_likely(cond) || luaL_argerror(L, (arg), (extramsg))))
#define luaL_argexpected(L, cond, arg, tname) ((void)(l_likely(cond) || luaL_typeerror(L, (arg), (tname))))
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), NULL))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), NULL))
#define luaL_typename(L, i) lua_typename(L, lua_type(L, (i)))
// Nonzero means failure, with the message on the stack; the call runs only if loading returned 0.
#define luaL_dofile(L, fn) (luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_dostring(L, s) (luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_getmetatable(L, n) (lua_getfield(L, LUA_REGISTRYINDEX, (n)))
// Evaluates n twice, and d only when the argument is none or nil.
#define luaL_opt(L, f, n, d) (lua_isnoneornil(L, (n)) ? (d) : f(L, (n)))
#define luaL_loadbuffer(L, s, sz, n) luaL_loadbufferx(L, s, sz, n, NULL)
// Computes in unsigned so that overflow wraps instead of being undefined: the largest integer plus
// 1 gives the smallest.
#define luaL_intop(op, v1, v2) ((lua_Integer)((lua_Unsigned)(v1)op(lua_Unsigned)(v2)))
#define luaL_pushfail(L) lua_pushnil(L)

// String buffers.
#define LUAL_BUFFERSIZE 1024

// b may point into the struct's own init, so a buffer must not be copied. Larger contents move to
// storage anchored on the Lua stack, so pushes and pops between buffer calls must balance.
struct luaL_Buffer {
  char *b;      // current storage
  size_t size;  // capacity
  size_t n;     // bytes used
  lua_State *L;
  union {
    char b[LUAL_BUFFERSIZE]; // inline storage
    double align_;
  } init;
};

#define luaL_bufflen(bf) ((bf)->n)
#define luaL_buffaddr(bf) ((bf)->b)
// Grows only when n has reached size. b is read after that call because growing can move the
// storage. B is evaluated several times.
#define luaL_addchar(B, c) \
  ((void)((B)->n < (B)->size || luaL_prepbuffsize((B), 1)), ((B)->b[(B)->n++] = (c)))
// Commits bytes already written at the pointer from luaL_prepbuffsize; without it they are not
// part of the result.
#define luaL_addsize(B, s) ((B)->n += (s))
// n is unsigned, so s must not exceed it.
#define luaL_buffsub(B, s) ((B)->n -= (s))

LUALIB_API void luaL_buffinit(lua_State *L, luaL_Buffer *B);
LUALIB_API char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz);
LUALIB_API void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l);
LUALIB_API void luaL_addstring(luaL_Buffer *B, const char *s);
// Takes the value from the stack top, the one case where an extra value may sit above the buffer's
// own slot.
LUALIB_API void luaL_addvalue(luaL_Buffer *B);
LUALIB_API void luaL_pushresult(luaL_Buffer *B);
LUALIB_API void luaL_pushresultsize(luaL_Buffer *B, size_t sz);
LUALIB_API char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz);

#define luaL_prepbuffer(B) luaL_prepbuffsize(B, LUAL_BUFFERSIZE)

// File handles for the io library.
#define LUA_FILEHANDLE "FILE*"

struct luaL_Stream {
  FILE *f;
  lua_CFunction closef; // NULL for a closed handle
};
