// lalloc.h - The small-object pool behind the default allocator: blocks of up to 256 bytes in
// pages of one size each, taken from and given back to per-page bitmaps of free blocks.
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

// Blocks up to this size come from the pool, in classes 8 bytes apart: a block takes at most 7
// bytes more than asked (a 3-field table of 152 bytes takes 152, not 160), and the objects that
// fill a script heap come in every multiple of 8. Blocks are aligned on 8 bytes, and on 16 when
// their size is a multiple of 16 (as the C library's heap aligns blocks of that size).
static constexpr size_t luaL_poolmax = 256;
static constexpr unsigned luaL_poolclasses = luaL_poolmax / 8;

// Block size of class c (1 .. luaL_poolclasses).
constexpr size_t luaL_classsize(unsigned c) { return 8 * c; }

// Size class of a block of n bytes, 0 < n <= luaL_poolmax.
inline unsigned luaL_classof(size_t n) { return static_cast<unsigned>((n + 7) / 8); }
// Pages are this size and start on a multiple of it, so a block finds its page by masking.
static constexpr size_t luaL_pagesize = 64 * 1024;

// Bitmap words of a page's head: one bit per block of the smallest class.
static constexpr unsigned luaL_mapwords = 128;

// The head of a page: which of its blocks are free, and its place in the list of its class's
// pages that have room. Blocks are handed out lowest address first (the lowest set bit from
// the cursor up): objects made one after the other then lie side by side, so the collector's
// walks over them (the sweep follows the order they were made in) read memory in order, and
// a block taken needs no read of the block itself.
struct luaL_Page {
  luaL_Page *next;  // in its class's list (or the list of empty pages)
  luaL_Page *prev;
  char *base;       // block 0
  uint32_t size;    // block size
  uint32_t recip;   // 2^32 / size rounded up: an offset times it, shifted down 32, is its block
  uint32_t used;    // blocks handed out and not given back
  uint16_t cursor;  // no map word below it has a set bit
  uint16_t nwords;  // map words that cover the page's blocks
  uint8_t cls;      // size class, 1 .. luaL_poolclasses
  uint8_t inlist;   // whether it is on its class's list
  uint64_t map[luaL_mapwords]; // bit set: the block is free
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

// A block of n bytes, 0 < n <= luaL_poolmax, from the first page of its class; NULL when that
// page has no free block in its cursor's word (luaL_poolget then looks further). Makes no call,
// so that callers' fast paths stay free of register saving.
inline void *luaL_pooltry(luaL_Pool *p, size_t n) {
  luaL_Page *pg = p->avail[luaL_classof(n)];
  if (pg == nullptr) return nullptr;
  unsigned w = pg->cursor;
  uint64_t bits = pg->map[w];
  if (bits == 0) return nullptr;
  unsigned k = w * 64 + static_cast<unsigned>(__builtin_ctzll(bits));
  bits &= bits - 1;
  pg->map[w] = bits;
  pg->used++;
  char *b = pg->base + static_cast<size_t>(k) * pg->size;
  // The next block of this size is asked for now: programs that allocate in a loop take it
  // soon, and their first writes then find it in the cache instead of waiting for a line freed
  // long ago. Its last byte is asked for as well, which lies on the following line for most
  // blocks above 64 bytes.
  if (bits != 0) {
    char *nx = pg->base + static_cast<size_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits))) * pg->size;
    __builtin_prefetch(nx, 1);
    __builtin_prefetch(nx + (n - 1), 1);
  }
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
  size_t off = static_cast<size_t>(static_cast<char *>(b) - pg->base);
  unsigned k = static_cast<unsigned>((off * pg->recip) >> 32);
  unsigned w = k / 64;
  pg->map[w] |= uint64_t(1) << (k % 64);
  if (w < pg->cursor) pg->cursor = static_cast<uint16_t>(w);
  return --pg->used == 0 || !pg->inlist;
}

// Gives back a block from luaL_poolget.
inline void luaL_poolput(luaL_Pool *p, void *b) {
  if (luaL_poolputfast(b)) luaL_poolputslow(p, luaL_pageof(b));
}

// Whether a block of size n (osize or nsize of the allocation function) belongs to the pool.
inline bool luaL_poolsize(size_t n) { return n - 1 < luaL_poolmax; }
