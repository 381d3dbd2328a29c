// lalloc.h - The small-object pool behind the default allocator: blocks of up to 256 bytes in
// pages of one size each, taken from and given back to per-page free lists.
#pragma once

#include <cstddef>
#include <cstdint>

// The pool exists where blocks can be mapped from the system; the sanitizer builds keep every
// block in the C library's heap, where their checks see each one on its own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUAL_NOPOOL 1
#endif
#endif
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(LUAL_NOPOOL)
#define LUAL_POOL 1
#endif

#if defined(__linux__)
// A fresh mapping of len bytes (a multiple of the system page) starting on a multiple of align (a
// power of two, itself a multiple of the system page), or NULL. Given back with munmap.
void *luaL_mapaligned(size_t len, size_t align);
#endif

// Blocks up to this size come from the pool, in classes 8 bytes apart up to 128 bytes (short
// strings come in every length) and 16 bytes apart above. Blocks are aligned as the C
// library's heap aligns blocks of their size: on 8 bytes, and on 16 when the size allows it.
static constexpr size_t luaL_poolmax = 256;
static constexpr unsigned luaL_poolclasses = 24;

// Block size of class c (1 .. luaL_poolclasses).
constexpr size_t luaL_classsize(unsigned c) { return c <= 16 ? 8 * c : 16 * (c - 8); }

struct luaL_ClassTable {
  uint8_t cls[luaL_poolmax / 8 + 1]; // by (n + 7) / 8
  constexpr luaL_ClassTable() : cls() {
    for (unsigned k = 1; k <= luaL_poolmax / 8; k++) cls[k] = static_cast<uint8_t>(k <= 16 ? k : 8 + (k + 1) / 2);
  }
};
inline constexpr luaL_ClassTable luaL_classes{};

// Size class of a block of n bytes, 0 < n <= luaL_poolmax.
inline unsigned luaL_classof(size_t n) { return luaL_classes.cls[(n + 7) / 8]; }
// Pages are this size and start on a multiple of it, so a block finds its page by masking.
static constexpr size_t luaL_pagesize = 64 * 1024;

// The head of a page: its free blocks, the part never handed out yet, and its place in the
// list of its class's pages that have room.
struct luaL_Page {
  void *free;       // blocks given back, linked through their first word
  char *bump;       // the next block never handed out
  char *end;        // no whole block starts at or after this
  luaL_Page *next;  // in its class's list (or the list of empty pages)
  luaL_Page *prev;
  uint32_t used;    // blocks handed out and not given back
  uint8_t cls;      // size class, 1 .. luaL_poolclasses
  uint8_t inlist;   // whether it is on its class's list
};

// The pool of one state. Only one thread uses a state at a time, so nothing here is locked.
struct luaL_Pool {
  luaL_Page *avail[luaL_poolclasses + 1]; // per class, pages with room (index 0 unused)
  luaL_Page *warm;   // empty pages kept as they are
  luaL_Page *cold;   // empty pages whose memory went back to the system
  size_t nwarm;      // pages on the warm list
  size_t nbusy;      // pages holding blocks
  char *next;        // the part of the newest mapping not made into pages yet
  char *limit;
  size_t nextmap;    // size of the next mapping
  size_t mapped;     // bytes of all mappings
  size_t blocks;     // blocks handed out (from the pool or the C library's heap), not given back
  bool *gone;        // set when the pool frees itself, while a caller watches
  bool closing;      // the state is freeing everything: empty pages stay as they are
  void **maps;       // every mapping, with its length after it
  size_t nmaps;
  size_t capmaps;
};

// A pool for one state, or NULL when memory runs out. The pool frees itself when its last
// block (the state's own, freed by lua_close) is given back.
luaL_Pool *luaL_poolnew();
// Unmaps everything and frees the pool.
void luaL_poolfree(luaL_Pool *p);

void *luaL_poolgetslow(luaL_Pool *p, unsigned cls);
void luaL_poolputslow(luaL_Pool *p, luaL_Page *pg);

// A block of n bytes, 0 < n <= luaL_poolmax, from the first page of its class: from its free
// list, else from its part never handed out (as luaL_poolgetslow takes them; programs that
// build up data take most blocks there). NULL when that page is full or there is none
// (luaL_poolget then finds one). Makes no call, so that callers' fast paths stay free of
// register saving.
inline void *luaL_pooltry(luaL_Pool *p, size_t n) {
  unsigned cls = luaL_classof(n);
  luaL_Page *pg = p->avail[cls];
  if (pg == nullptr) return nullptr;
  void *b = pg->free;
  if (b == nullptr) {
    size_t size = luaL_classsize(cls);
    char *bp = pg->bump;
    if (static_cast<size_t>(pg->end - bp) < size) return nullptr;
    pg->bump = bp + size;
    pg->used++;
    return bp;
  }
  void *nx = *static_cast<void **>(b);
  pg->free = nx;
  pg->used++;
  // The next block of this size is asked for now: programs that allocate in a loop take it
  // soon, and their first writes (and the read of its link) then find it in the cache
  // instead of waiting for a line freed long ago. Its last byte is asked for as well, which
  // lies on the following line for most blocks above 64 bytes. (A null link asks for
  // nothing that is read.)
  __builtin_prefetch(nx, 1);
  __builtin_prefetch(static_cast<char *>(nx) + (n - 1), 1);
  return b;
}

// A block of n bytes, 0 < n <= luaL_poolmax, or NULL.
inline void *luaL_poolget(luaL_Pool *p, size_t n) {
  void *b = luaL_pooltry(p, n);
  return b != nullptr ? b : luaL_poolgetslow(p, luaL_classof(n));
}

inline luaL_Page *luaL_pageof(void *b) {
  return reinterpret_cast<luaL_Page *>(reinterpret_cast<uintptr_t>(b) & ~static_cast<uintptr_t>(luaL_pagesize - 1));
}

// Gives back a block from luaL_poolget; answers whether luaL_poolputslow must see its page
// (which emptied, or had been full).
inline bool luaL_poolputfast(void *b) {
  luaL_Page *pg = luaL_pageof(b);
  *static_cast<void **>(b) = pg->free;
  pg->free = b;
  return --pg->used == 0 || !pg->inlist;
}

// Gives back a block from luaL_poolget.
inline void luaL_poolput(luaL_Pool *p, void *b) {
  if (luaL_poolputfast(b)) luaL_poolputslow(p, luaL_pageof(b));
}

// Whether a block of size n (osize or nsize of the allocation function) belongs to the pool.
inline bool luaL_poolsize(size_t n) { return n - 1 < luaL_poolmax; }
