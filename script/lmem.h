// lmem.h - Counted allocation through the state's allocation function.
#pragma once

#include "llimits.h"
#include "lua.h"

#define luaM_error(L) luaD_throw(L, LUA_ERRMEM)

// Checks whether n elements of size e can be allocated without overflowing a size_t.
#define luaM_testsize(n, e) (sizeof(n) >= sizeof(size_t) && cast_sizet((n)) + 1 > MAX_SIZET / (e))
#define luaM_checksize(L, n, e) (luaM_testsize(n, e) ? luaM_toobig(L) : cast_void(0))
#define luaM_limitN(n, t) \
  ((cast_sizet(n) <= MAX_SIZET / sizeof(t)) ? (n) : cast_uint((MAX_SIZET / sizeof(t))))

#define luaM_reallocvchar(L, b, on, n) \
  cast_charp(luaM_saferealloc_(L, (b), (on) * sizeof(char), (n) * sizeof(char)))
#define luaM_freemem(L, b, s) luaM_free_(L, (b), (s))
#define luaM_free(L, b) luaM_free_(L, (b), sizeof(*(b)))
#define luaM_freearray(L, b, n) luaM_free_(L, (b), (n) * sizeof(*(b)))
#define luaM_new(L, t) cast(t *, luaM_malloc_(L, sizeof(t), 0))
#define luaM_newvector(L, n, t) cast(t *, luaM_malloc_(L, (n) * sizeof(t), 0))
#define luaM_newvectorchecked(L, n, t) (luaM_checksize(L, n, sizeof(t)), luaM_newvector(L, n, t))
#define luaM_newobject(L, tag, s) luaM_malloc_(L, (s), tag)
#define luaM_growvector(L, v, nelems, size, t, limit, e) \
  ((v) = cast(t *, luaM_growaux_(L, v, nelems, &(size), sizeof(t), luaM_limitN(limit, t), e)))
#define luaM_reallocvector(L, v, oldn, n, t) \
  (cast(t *, luaM_realloc_(L, v, cast_sizet(oldn) * sizeof(t), cast_sizet(n) * sizeof(t))))
#define luaM_shrinkvector(L, v, size, fs, t) \
  ((v) = cast(t *, luaM_shrinkvector_(L, v, &(size), fs, sizeof(t))))

// Raises "memory allocation error: block too big". Never returns.
[[noreturn]] void luaM_toobig(lua_State *L);

// Resizes, allocates or frees a block; on failure (after one emergency collection) returns
// NULL and leaves the block and the accounting unchanged.
void *luaM_realloc_(lua_State *L, void *block, size_t oldsize, size_t size);
// As luaM_realloc_, but raises the memory error instead of returning NULL.
void *luaM_saferealloc_(lua_State *L, void *block, size_t oldsize, size_t size);
void luaM_free_(lua_State *L, void *block, size_t osize);
// Whether growing by `growth` bytes would take the state past its memory limit as it stands (no
// collection is tried): for growth that is only worth an emergency collection when it must be.
bool luaM_pastlimit(lua_State *L, size_t growth);
void *luaM_growaux_(lua_State *L, void *block, int nelems, int *size, int size_elem, int limit, const char *what);
void *luaM_shrinkvector_(lua_State *L, void *block, int *nelem, int final_n, int size_elem);
// Allocates a new block of `size` bytes for an object of basic type `tag` (0 for other memory).
// Size 0 gives NULL. Raises the memory error on failure.
void *luaM_malloc_(lua_State *L, size_t size, int tag);
