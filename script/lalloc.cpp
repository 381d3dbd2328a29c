// lalloc.cpp - The small-object pool behind the default allocator: pages of one block size
// carved from mappings of the system's memory, a bitmap of free blocks per page, empty pages
// shared by all sizes.
#include "lalloc.h"

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>

void *luaL_mapaligned(size_t len, size_t align) {
  // Map one alignment more than needed and give back what lies outside the aligned range.
  void *m = mmap(nullptr, len + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (start + align - 1) & ~static_cast<uintptr_t>(align - 1);
  size_t head = aligned - start;
  if (head > 0) munmap(m, head);
  munmap(reinterpret_cast<void *>(aligned + len), align - head);
  return reinterpret_cast<void *>(aligned);
}
#endif

#if defined(LUAL_POOL)
#include <cstdlib>

// The first mappings are small and grow fourfold, so that a small state keeps little memory.
// They take the system's ordinary pages: large pages would be backed whole, and the pool's
// last, part-used 2 MiB would then count in full (on top of the C library heap's own), which
// raised the peak of programs that keep their data in large tables.
static constexpr size_t luaL_firstmap = 4 * luaL_pagesize;
static constexpr size_t luaL_lastmap = 4 * 1024 * 1024;
// Once the pool holds this much, its further mappings ask for large pages: a heap that big
// (strings by the million) otherwise takes a fault per 4 KiB page on first touch, which in a
// virtual machine costs more than clearing the page. The part-used last 2 MiB it may add to
// the resident size is small beside such a heap, and smaller heaps never ask.
static constexpr size_t luaL_hugefrom = 32 * 1024 * 1024;
static constexpr size_t luaL_hugepage = 2 * 1024 * 1024;
// Empty pages kept in memory: at least this many, or four times the pages in use (a heap swings
// by the collector's pause between cycles, and memory given back costs a trap and zeroing on
// its next first touch). Beyond that an empty page's memory goes back to the system (the page
// itself stays mapped for reuse).
static constexpr size_t luaL_minwarm = 64;
// The head of a page ends with the map words its class needs (a page of large blocks needs a
// few); the first block starts after them, on the blocks' alignment.
static constexpr size_t luaL_maphead = offsetof(luaL_Page, map);
// The map has a bit for every block of the smallest class. The block index worked out with the
// page's reciprocal is exact: for the offset k * size of block k, offset * recip is
// k * 2^32 + k * e with e < size, and k * e < offset < 2^32.
static_assert((luaL_pagesize - luaL_maphead) / luaL_classsize(1) <= 64 * luaL_mapwords);
static_assert(luaL_pagesize < (uint64_t(1) << 32));

luaL_Pool *luaL_poolnew() {
  luaL_Pool *p = static_cast<luaL_Pool *>(calloc(1, sizeof(luaL_Pool)));
  if (p != nullptr) p->nextmap = luaL_firstmap;
  return p;
}

void luaL_poolfree(luaL_Pool *p) {
  for (size_t i = 0; i < p->nmaps; i++) munmap(p->maps[2 * i], reinterpret_cast<size_t>(p->maps[2 * i + 1]));
  free(p->maps);
  free(p);
}

// A fresh mapping of len bytes starting on a multiple of align, recorded in the pool; or NULL.
static char *luaL_poolmap(luaL_Pool *p, size_t len, size_t align) {
  if (p->nmaps == p->capmaps) {
    size_t cap = p->capmaps ? 2 * p->capmaps : 8;
    void **maps = static_cast<void **>(realloc(p->maps, 2 * cap * sizeof(void *)));
    if (maps == nullptr) return nullptr;
    p->maps = maps;
    p->capmaps = cap;
  }
  char *block = static_cast<char *>(luaL_mapaligned(len, align));
  if (block == nullptr) return nullptr;
  p->maps[2 * p->nmaps] = block;
  p->maps[2 * p->nmaps + 1] = reinterpret_cast<void *>(len);
  p->nmaps++;
  return block;
}

// An empty page made ready for blocks of class cls, or NULL.
static luaL_Page *luaL_newpage(luaL_Pool *p, unsigned cls) {
  luaL_Page *pg;
  if (p->warm != nullptr) {
    pg = p->warm;
    p->warm = pg->next;
    p->nwarm--;
  } else if (p->cold != nullptr) {
    pg = p->cold;
    p->cold = pg->next;
  } else {
    if (p->next == p->limit) {
      size_t len = p->nextmap;
      bool huge = p->mapped >= luaL_hugefrom && len % luaL_hugepage == 0;
      char *m = luaL_poolmap(p, len, huge ? luaL_hugepage : luaL_pagesize);
      if (m == nullptr) return nullptr;
      // Only advice: without large pages the mapping works as it is.
      if (huge) madvise(m, len, MADV_HUGEPAGE);
      p->mapped += len;
      p->next = m;
      p->limit = m + len;
      p->nextmap = p->nextmap < luaL_lastmap ? p->nextmap * 4 : luaL_lastmap;
    }
    pg = reinterpret_cast<luaL_Page *>(p->next);
    p->next += luaL_pagesize;
  }
  size_t size = luaL_classsize(cls);
  // Words enough for the blocks that would fit after a head without a map; the blocks that fit
  // after the head with them need no more.
  size_t words = ((luaL_pagesize - luaL_maphead) / size + 63) / 64;
  size_t head = (luaL_maphead + words * sizeof(uint64_t) + 15) & ~static_cast<size_t>(15);
  size_t nblocks = (luaL_pagesize - head) / size;
  unsigned nwords = static_cast<unsigned>((nblocks + 63) / 64);
  pg->base = reinterpret_cast<char *>(pg) + head;
  pg->size = static_cast<uint32_t>(size);
  pg->recip = static_cast<uint32_t>(((uint64_t(1) << 32) + size - 1) / size);
  for (unsigned w = 0; w < nwords; w++) pg->map[w] = ~uint64_t(0);
  if (nblocks % 64 != 0) pg->map[nwords - 1] = (uint64_t(1) << (nblocks % 64)) - 1;
  pg->cursor = 0;
  pg->nwords = static_cast<uint16_t>(nwords);
  pg->used = 0;
  pg->cls = static_cast<uint8_t>(cls);
  pg->inlist = 0;
  p->nbusy++;
  return pg;
}

static void luaL_linkpage(luaL_Pool *p, luaL_Page *pg) {
  luaL_Page *&head = p->avail[pg->cls];
  pg->prev = nullptr;
  pg->next = head;
  if (head != nullptr) head->prev = pg;
  head = pg;
  pg->inlist = 1;
}

static void luaL_unlinkpage(luaL_Pool *p, luaL_Page *pg) {
  if (pg->prev != nullptr)
    pg->prev->next = pg->next;
  else
    p->avail[pg->cls] = pg->next;
  if (pg->next != nullptr) pg->next->prev = pg->prev;
  pg->inlist = 0;
}

void *luaL_poolgetslow(luaL_Pool *p, unsigned cls) {
  for (;;) {
    luaL_Page *pg = p->avail[cls];
    if (pg == nullptr) {
      pg = luaL_newpage(p, cls);
      if (pg == nullptr) return nullptr;
      luaL_linkpage(p, pg);
    }
    unsigned w = pg->cursor;
    while (w < pg->nwords && pg->map[w] == 0) w++;
    if (w < pg->nwords) {
      pg->cursor = static_cast<uint16_t>(w);
      uint64_t bits = pg->map[w];
      unsigned k = w * 64 + static_cast<unsigned>(__builtin_ctzll(bits));
      pg->map[w] = bits & (bits - 1);
      pg->used++;
      return pg->base + static_cast<size_t>(k) * pg->size;
    }
    pg->cursor = static_cast<uint16_t>(pg->nwords - 1); // full: a block given back lowers it
    luaL_unlinkpage(p, pg); // full: back on the list when a block comes back
  }
}

void luaL_poolputslow(luaL_Pool *p, luaL_Page *pg) {
  if (pg->used > 0) { // a full page has room again
    luaL_linkpage(p, pg);
    return;
  }
  // The only page of its class stays, so that a size used now and then does not take and
  // give back a page each time.
  if (pg->inlist && p->avail[pg->cls] == pg && pg->next == nullptr) return;
  if (pg->inlist) luaL_unlinkpage(p, pg);
  p->nbusy--;
  if (p->closing || p->nwarm < luaL_minwarm || p->nwarm < 4 * p->nbusy) {
    pg->next = p->warm;
    p->warm = pg;
    p->nwarm++;
  } else {
    madvise(pg, luaL_pagesize, MADV_DONTNEED);
    pg->next = p->cold;
    p->cold = pg;
  }
}

#endif
