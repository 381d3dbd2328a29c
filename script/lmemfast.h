// lmemfast.h - The pool's ways of luaM_malloc_ and luaM_free_, inline for the sites that make
// and free most objects (new objects, the sweep), which would otherwise pay two calls each.
#pragma once

#include "lalloc.h"
#include "lauxlib.h"
#include "lmem.h"
#include "lstate.h"

// As luaM_malloc_(L, size, tag) for size > 0: the same block and the same accounting.
inline void *luaM_mallocfast(lua_State *L, size_t size, int tag) {
#if defined(LUAL_POOL)
  global_State *g = G(L);
  // (luaL_alloc without a pool as ud keeps every block in the heap.)
  luaL_Pool *p = g->frealloc == luaL_alloc ? static_cast<luaL_Pool *>(g->ud) : NULL;
  if (p != NULL && luaL_poolsize(size)) {
    void *b = luaL_pooltry(p, size);
    if (l_likely(b != NULL)) {
      p->blocks++;
      g->GCdebt -= cast(l_mem, size);
      return b;
    }
  }
#endif
  return luaM_malloc_(L, size, tag);
}

// As luaM_free_(L, block, osize) for a block not NULL.
inline void luaM_freefast(lua_State *L, void *block, size_t osize) {
#if defined(LUAL_POOL)
  global_State *g = G(L);
  luaL_Pool *p = g->frealloc == luaL_alloc ? static_cast<luaL_Pool *>(g->ud) : NULL;
  if (p != NULL && luaL_poolsize(osize)) {
    p->blocks--; // never the last: the state's own block is freed after every other
    g->GCdebt += cast(l_mem, osize);
    if (l_unlikely(luaL_poolputfast(block))) luaL_poolputslow(p, luaL_pageof(block));
    return;
  }
#endif
  luaM_free_(L, block, osize);
}
