// lmem.cpp - Counted allocation, freeing and vector growth through the state's allocation function.
#include "lmem.h"
#include "lmemfast.h"

#include "lalloc.h"
#include "lauxlib.h"

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lstate.h"

// Smallest size a growable vector takes once it has to grow.
#define MINSIZEARRAY 4

static const char *const luaM_msgtoobig = "memory allocation error: block too big";

// The allocation function, or NULL without asking it when growing a block of `counted` bytes
// to nsize would take the state past its memory limit. The limit bounds the bytes the
// collector counts; blocks taken from the pool's free room in between (luaM_pooltake) are
// counted too and seen by the next request that reaches this point.
static inline bool luaM_past(global_State *g, size_t growth) {
  lu_mem total = gettotalbytes(g);
  return growth > (total < g->GClimit ? g->GClimit - total : 0);
}

static inline void *luaM_ask(global_State *g, void *block, size_t counted, size_t osize, size_t nsize) {
  if (nsize > counted && l_unlikely(luaM_past(g, nsize - counted))) return NULL;
  return (*g->frealloc)(g->ud, block, osize, nsize);
}

// Whether growing by `growth` bytes would take the state past its memory limit as it stands.
bool luaM_pastlimit(lua_State *L, size_t growth) { return luaM_past(G(L), growth); }

// The allocator is asked a second time only after an emergency collection, and only when
// one is allowed: never while the state is still being built (its objects are half made)
// and never from inside a collector step (the step's invariants would be broken). A request
// refused for the memory limit gets the same collection: the garbage may be what holds it.
static void *luaM_tryagain(lua_State *L, void *block, size_t counted, size_t osize, size_t nsize) {
  global_State *g = G(L);
  if (completestate(g) && !g->gcstopem) {
    luaC_fullgc(L, 1);
    return luaM_ask(g, block, counted, osize, nsize);
  }
  return NULL;
}

// Raises "memory allocation error: block too big". Never returns.
void luaM_toobig(lua_State *L) {
  luaG_runerror(L, luaM_msgtoobig);
}

// The general ways, kept out of line so that the pool's ways need no saved registers.
__attribute__((noinline)) static void luaM_freeslow(lua_State *L, void *block, size_t osize) {
  global_State *g = G(L);
  lua_assert(block != NULL || osize == 0);
  (*g->frealloc)(g->ud, block, osize, 0);
  g->GCdebt += cast(l_mem, osize);
}

// Frees a block of osize bytes (block may be NULL with osize 0). Cannot fail.
void luaM_free_(lua_State *L, void *block, size_t osize) {
  if (!luaM_poolgive(L, block, osize)) luaM_freeslow(L, block, osize);
}

// Resizes, allocates (block NULL; osize is then only a hint for the allocator) or frees
// (size 0). Returns NULL when a non-zero request fails, or would pass the state's memory
// limit, even after an emergency collection; the block and the accounting are then unchanged.
void *luaM_realloc_(lua_State *L, void *block, size_t osize, size_t nsize) {
  global_State *g = G(L);
  size_t counted = block ? osize : 0; // without a block, osize is the allocator's kind hint
  void *newblock = luaM_ask(g, block, counted, osize, nsize);
  if (l_unlikely(newblock == NULL && nsize > 0)) {
    newblock = luaM_tryagain(L, block, counted, osize, nsize);
    if (newblock == NULL) return NULL;
  }
  g->GCdebt -= cast(l_mem, nsize) - cast(l_mem, counted);
  return newblock;
}

// As luaM_realloc_, but a failed non-zero request raises the memory error.
void *luaM_saferealloc_(lua_State *L, void *block, size_t osize, size_t nsize) {
  void *newblock = luaM_realloc_(L, block, osize, nsize);
  if (l_unlikely(newblock == NULL && nsize > 0)) luaM_error(L);
  return newblock;
}

__attribute__((noinline)) static void *luaM_mallocslow(lua_State *L, size_t size, int tag) {
  global_State *g = G(L);
  void *newblock = luaM_ask(g, NULL, 0, cast_sizet(tag), size);
  if (l_unlikely(newblock == NULL)) {
    newblock = luaM_tryagain(L, NULL, 0, cast_sizet(tag), size);
    if (newblock == NULL) luaM_error(L);
  }
  g->GCdebt -= cast(l_mem, size);
  return newblock;
}

// Allocates `size` bytes for an object of basic type `tag` (0 for plain memory). Size 0
// gives NULL without asking the allocator. Raises the memory error on failure.
void *luaM_malloc_(lua_State *L, size_t size, int tag) {
  if (size == 0) return NULL;
  void *b = luaM_pooltake(L, size);
  return l_likely(b != NULL) ? b : luaM_mallocslow(L, size, tag);
}

// Makes room for element number nelems + 1 of a vector of *psize elements, doubling it (at
// least 4) up to `limit`. Raises "too many <what> (limit is <limit>)" at the limit and the
// memory error when the block cannot grow; *psize changes only on success.
void *luaM_growaux_(lua_State *L, void *block, int nelems, int *psize, int size_elem, int limit,
                    const char *what) {
  int size = *psize;
  if (nelems + 1 <= size) return block;
  int newsize;
  if (size < limit / 2) {
    newsize = size * 2;
    if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
    if (newsize > limit) newsize = limit; // a tiny limit still bounds the minimum size
  } else if (size >= limit) {
    luaG_runerror(L, "too many %s (limit is %d)", what, limit);
  } else {
    newsize = limit;
  }
  lua_assert(nelems + 1 <= newsize && newsize <= limit);
  void *newblock = luaM_saferealloc_(L, block, cast_sizet(size) * size_elem,
                                     cast_sizet(newsize) * size_elem);
  *psize = newsize;
  return newblock;
}

// Shrinks a vector of *psize elements to final_n elements and stores final_n in *psize.
// Raises the memory error if the allocator refuses (never when final_n is 0).
void *luaM_shrinkvector_(lua_State *L, void *block, int *psize, int final_n, int size_elem) {
  size_t oldsize = cast_sizet(*psize) * size_elem;
  size_t newsize = cast_sizet(final_n) * size_elem;
  lua_assert(newsize <= oldsize);
  void *newblock = luaM_saferealloc_(L, block, oldsize, newsize);
  *psize = final_n;
  return newblock;
}
