// lmemfast.h - The pool's ways of luaM_malloc_ and luaM_free_, inline for the sites that make
// and free most objects (new objects, the sweep), which would otherwise pay two calls each.
#pragma once

#include "lalloc.h"
#include "lauxlib.h"
#include "lmem.h"
#include "lstate.h"

#if defined(LUAL_POOL)
// The state's pool when the default allocator serves it (luaL_alloc without a pool as ud keeps
// every block in the heap).
inline luaL_Pool *luaM_pool(global_State *g) {
  return g->frealloc == luaL_alloc ? static_cast<luaL_Pool *>(g->ud) : NULL;
}
#endif

// A block of size > 0 bytes from the pool, accounted as luaM_malloc_ accounts it; NULL when the
// pool does not serve this state or this size, or has no free block at hand.
inline void *luaM_pooltake(lua_State *L, size_t size) {
#if defined(LUAL_POOL)
  global_State *g = G(L);
  luaL_Pool *p = luaM_pool(g);
  if (p != NULL && luaL_poolsize(size)) {
    void *b = luaL_pooltry(p, size);
    if (l_likely(b != NULL)) {
      p->blocks++;
      g->GCdebt -= cast(l_mem, size);
      return b;
    }
  }
#else
  (void)L, (void)size;
#endif
  return NULL;
}

// Gives a block of osize bytes back to the pool, accounted as luaM_free_ accounts it; false
// (and nothing done) when the pool does not serve this state or this size.
inline bool luaM_poolgive(lua_State *L, void *block, size_t osize) {
#if defined(LUAL_POOL)
  global_State *g = G(L);
  luaL_Pool *p = luaM_pool(g);
  if (p != NULL && luaL_poolsize(osize)) {
    p->blocks--; // never the last: the state's own block is freed after every other
    g->GCdebt += cast(l_mem, osize);
    if (l_unlikely(luaL_poolputfast(block))) luaL_poolputslow(p, luaL_pageof(block));
    return true;
  }
#else
  (void)L, (void)block, (void)osize;
#endif
  return false;
}

// As luaM_malloc_(L, size, tag) for size > 0: the same block and the same accounting.
inline void *luaM_mallocfast(lua_State *L, size_t size, int tag) {
  void *b = luaM_pooltake(L, size);
  return l_likely(b != NULL) ? b : luaM_malloc_(L, size, tag);
}

// As luaM_free_(L, block, osize) for a block not NULL.
inline void luaM_freefast(lua_State *L, void *block, size_t osize) {
  if (!luaM_poolgive(L, block, osize)) luaM_free_(L, block, osize);
}
