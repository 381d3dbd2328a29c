// test_memory.cpp - Counted allocation, the emergency retry, vector growth and input streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <string>
#include <vector>

#include "lalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lmem.h"
#include "lstate.h"
#include "lualib.h"
#include "lzio.h"
#include "statetest.h"

using MemoryState = StateTest;

TEST_F(MemoryState, AccountingMatchesTheAllocator) {
  // Every byte the allocator holds is counted, from the state's creation on.
  EXPECT_EQ(inuse(), fa.in_use);
  l_mem debt0 = G(L)->GCdebt;
  char *p = static_cast<char *>(luaM_malloc_(L, 100, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(G(L)->GCdebt, debt0 - 100); // allocation lowers the debt
  EXPECT_EQ(inuse(), fa.in_use);
  std::memset(p, 7, 100);
  p = static_cast<char *>(luaM_realloc_(L, p, 100, 300));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(G(L)->GCdebt, debt0 - 300);
  p = static_cast<char *>(luaM_realloc_(L, p, 300, 50));
  EXPECT_EQ(G(L)->GCdebt, debt0 - 50);
  EXPECT_EQ(inuse(), fa.in_use);
  luaM_free_(L, p, 50);
  EXPECT_EQ(G(L)->GCdebt, debt0);
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(MemoryState, ZeroSizeAllocationNeverReachesTheAllocator) {
  long before = fa.requests;
  size_t held = fa.in_use;
  EXPECT_EQ(luaM_malloc_(L, 0, 0), nullptr);
  EXPECT_EQ(luaM_realloc_(L, nullptr, 0, 0), nullptr);
  EXPECT_EQ(fa.requests, before);
  EXPECT_EQ(fa.in_use, held);
}

namespace {
struct Recorder {
  FailAlloc *fa;
  std::vector<size_t> new_block_hints; // osize of requests with no block
};
void *recording_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  Recorder *r = static_cast<Recorder *>(ud);
  if (ptr == nullptr && nsize > 0) r->new_block_hints.push_back(osize);
  return failalloc_fn(r->fa, ptr, osize, nsize);
}
} // namespace

TEST_F(MemoryState, NewObjectsTellTheAllocatorTheirType) {
  global_State *g = G(L);
  Recorder rec{&fa, {}};
  lua_Alloc old = g->frealloc;
  void *oldud = g->ud;
  g->frealloc = recording_alloc;
  g->ud = &rec;
  void *a = luaM_newobject(L, LUA_TTABLE, 64);
  void *b = luaM_malloc_(L, 16, 0);
  g->frealloc = old;
  g->ud = oldud;
  ASSERT_EQ(rec.new_block_hints.size(), 2u);
  EXPECT_EQ(rec.new_block_hints[0], size_t(LUA_TTABLE));
  EXPECT_EQ(rec.new_block_hints[1], 0u);
  luaM_free_(L, a, 64);
  luaM_free_(L, b, 16);
}

TEST_F(MemoryState, FailedRequestsLeaveBlockAndAccountsUnchanged) {
  char *p = static_cast<char *>(luaM_malloc_(L, 32, 0));
  std::memcpy(p, "0123456789abcdef0123456789abcdef", 32);
  // A refused request runs an emergency collection, which reschedules the next step (the
  // debt); what must not change is the count of bytes in use against the allocator's own.
  fa.failing = true;
  EXPECT_EQ(luaM_realloc_(L, p, 32, 64), nullptr);
  EXPECT_EQ(inuse(), fa.in_use);
  int status = statetest_protected(L, [&] { p = static_cast<char *>(luaM_saferealloc_(L, p, 32, 64)); });
  EXPECT_EQ(status, LUA_ERRMEM);
  status = statetest_protected(L, [&] { luaM_malloc_(L, 10, 0); });
  EXPECT_EQ(status, LUA_ERRMEM);
  fa.failing = false;

  EXPECT_EQ(std::memcmp(p, "0123456789abcdef0123456789abcdef", 32), 0);
  EXPECT_EQ(inuse(), fa.in_use);
  luaM_free_(L, p, 32);
}

TEST_F(MemoryState, OneFailureIsAbsorbedByTheEmergencyRetry) {
  fa.fail_next();
  void *p = nullptr;
  int status = statetest_protected(L, [&] { p = luaM_malloc_(L, 48, 0); });
  EXPECT_EQ(status, LUA_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fa.failures, 1);
  EXPECT_EQ(inuse(), fa.in_use);
  luaM_free_(L, p, 48);
}

TEST_F(MemoryState, NoRetryInsideACollectorStep) {
  G(L)->gcstopem = 1;
  fa.fail_next();
  long before = fa.requests;
  int status = statetest_protected(L, [&] { luaM_malloc_(L, 48, 0); });
  G(L)->gcstopem = 0;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_EQ(fa.failures, 1);
  EXPECT_EQ(fa.requests - before, 1); // asked once: no second try
}

TEST_F(MemoryState, VectorGrowthRule) {
  struct Case { int size, limit, grown; } cases[] = {
      {0, 100, 4}, {1, 100, 4}, {3, 100, 6}, {4, 100, 8}, {49, 100, 98}, {50, 100, 100},
      {6, 10, 10}, {5, 10, 10}, {4, 10, 8}, {0, 3, 3}, {2, 3, 3},
  };
  for (const Case &c : cases) {
    int size = c.size;
    int *v = size ? luaM_newvector(L, size, int) : nullptr;
    for (int i = 0; i < size; i++) v[i] = i * 3;
    luaM_growvector(L, v, c.size, size, int, c.limit, "things");
    EXPECT_EQ(size, c.grown) << c.size << " limit " << c.limit;
    for (int i = 0; i < c.size; i++) ASSERT_EQ(v[i], i * 3);
    EXPECT_EQ(inuse(), fa.in_use);
    luaM_freearray(L, v, size);
  }
}

TEST_F(MemoryState, VectorWithRoomIsLeftAlone) {
  int size = 8;
  int *v = luaM_newvector(L, size, int);
  long before = fa.requests;
  int *w = v;
  luaM_growvector(L, w, 7, size, int, 100, "things");
  EXPECT_EQ(w, v);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(fa.requests, before);
  luaM_freearray(L, v, size);
}

TEST_F(MemoryState, VectorAtItsLimitRaisesTooMany) {
  int size = 10;
  int *v = luaM_newvector(L, size, int);
  StkId top0 = L->top.p;
  int status = statetest_protected(L, [&] { luaM_growvector(L, v, 10, size, int, 10, "things"); });
  EXPECT_EQ(status, LUA_ERRRUN);
  EXPECT_EQ(size, 10);
  EXPECT_NE(top_string().find("too many things (limit is 10)"), std::string::npos) << top_string();
  L->top.p = top0;
  luaM_freearray(L, v, size);
}

TEST_F(MemoryState, FailedGrowthKeepsTheVector) {
  int size = 4;
  int *v = luaM_newvector(L, size, int);
  for (int i = 0; i < 4; i++) v[i] = i + 1;
  fa.failing = true;
  int status = statetest_protected(L, [&] { luaM_growvector(L, v, 4, size, int, 100, "things"); });
  fa.failing = false;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(v[3], 4);
  luaM_freearray(L, v, size);
}

TEST_F(MemoryState, ShrinkVector) {
  int size = 16;
  int *v = luaM_newvector(L, size, int);
  for (int i = 0; i < 16; i++) v[i] = i;
  luaM_shrinkvector(L, v, size, 5, int);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(v[4], 4);
  EXPECT_EQ(inuse(), fa.in_use);
  fa.failing = true; // shrinking to nothing frees, which cannot fail
  luaM_shrinkvector(L, v, size, 0, int);
  fa.failing = false;
  EXPECT_EQ(size, 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(MemoryState, TooBigIsARunTimeError) {
  StkId top0 = L->top.p;
  int status = statetest_protected(L, [&] { luaM_toobig(L); });
  EXPECT_EQ(status, LUA_ERRRUN);
  EXPECT_NE(top_string().find("memory allocation error: block too big"), std::string::npos);
  L->top.p = top0;
}

// ------------------------------------------------------------------------------------------
// Input streams

namespace {
struct Blocks {
  std::vector<std::string> blocks;
  size_t next = 0;
  int calls = 0;
};
const char *blocks_reader(lua_State *, void *ud, size_t *sz) {
  Blocks *b = static_cast<Blocks *>(ud);
  b->calls++;
  if (b->next >= b->blocks.size()) {
    *sz = 0;
    return nullptr;
  }
  const std::string &s = b->blocks[b->next++];
  *sz = s.size();
  return s.data();
}
std::string read_all(ZIO *z) {
  std::string out;
  int c;
  while ((c = zgetc(z)) != EOZ) out += char(c);
  return out;
}
} // namespace

TEST(ZioStream, BytesComeInOrderAcrossBlocks) {
  Blocks b{{"ab", "c", "def"}};
  ZIO z;
  luaZ_init(nullptr, &z, blocks_reader, &b);
  EXPECT_EQ(read_all(&z), "abcdef");
  EXPECT_EQ(zgetc(&z), EOZ); // stays at the end
}

TEST(ZioStream, EmptyBlockEndsTheStream) {
  Blocks b{{"ab", "", "cd"}};
  ZIO z;
  luaZ_init(nullptr, &z, blocks_reader, &b);
  EXPECT_EQ(read_all(&z), "ab");
  EXPECT_EQ(b.next, 2u);
}

TEST(ZioStream, BytesAbove127AreNotTheEnd) {
  Blocks b{{std::string("\xff\x80\x00z", 4)}};
  ZIO z;
  luaZ_init(nullptr, &z, blocks_reader, &b);
  EXPECT_EQ(zgetc(&z), 0xff);
  EXPECT_EQ(zgetc(&z), 0x80);
  EXPECT_EQ(zgetc(&z), 0);
  EXPECT_EQ(zgetc(&z), 'z');
  EXPECT_EQ(zgetc(&z), EOZ);
}

TEST(ZioStream, ReadSpansBlocksAndCountsWhatIsMissing) {
  Blocks b{{"hel", "lo w", "orld"}};
  ZIO z;
  luaZ_init(nullptr, &z, blocks_reader, &b);
  EXPECT_EQ(zgetc(&z), 'h'); // one byte taken by hand first
  char buf[16] = {};
  EXPECT_EQ(luaZ_read(&z, buf, 6), 0u);
  EXPECT_EQ(std::string(buf, 6), "ello w");
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(luaZ_read(&z, buf, 10), 6u); // only "orld" was left
  EXPECT_EQ(std::string(buf, 4), "orld");
  EXPECT_EQ(luaZ_read(&z, buf, 0), 0u);
}

TEST(ZioStream, GetaddrPointsIntoTheCurrentBlockOnly) {
  Blocks b{{"abcdef", "gh"}};
  ZIO z;
  luaZ_init(nullptr, &z, blocks_reader, &b);
  const char *p = static_cast<const char *>(luaZ_getaddr(&z, 3));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, b.blocks[0].data()); // no copy
  EXPECT_EQ(luaZ_getaddr(&z, 4), nullptr); // only "def" is left in this block
  EXPECT_EQ(zgetc(&z), 'd');               // and nothing was consumed
  p = static_cast<const char *>(luaZ_getaddr(&z, 2));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 2), "ef");
  // Nothing buffered: one refill, then the whole next block.
  p = static_cast<const char *>(luaZ_getaddr(&z, 2));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 2), "gh");
  EXPECT_EQ(luaZ_getaddr(&z, 1), nullptr);
}

// The tests' failing allocator: one refused request, or every request from the chosen one on.
TEST(FailAllocSupport, FailsOnceOrFromThenOn) {
  for (bool once : {true, false}) {
    SCOPED_TRACE(once ? "once" : "from then on");
    FailAlloc fa;
    fa.fail_at = 2;
    fa.fail_once = once;
    void *first = failalloc_fn(&fa, nullptr, 0, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(failalloc_fn(&fa, nullptr, 0, 8), nullptr);
    void *third = failalloc_fn(&fa, nullptr, 0, 8);
    EXPECT_EQ(third != nullptr, once);
    EXPECT_EQ(fa.failures, once ? 1 : 2);
    failalloc_fn(&fa, first, 8, 0);
    if (third) failalloc_fn(&fa, third, 8, 0);
    EXPECT_EQ(fa.in_use, 0u);
  }
}

// The default allocator maps big blocks on their own and keeps the rest in the heap: every
// move across that line and between the page sizes of big blocks keeps the contents, and the
// whole of each block can be written.
TEST(DefaultAllocator, ContentsSurviveEveryChangeOfSize) {
  const size_t KB = 1024, MB = 1024 * KB;
  // Small, the first big size, big ones whose last large page is half used or more than half
  // (whole 4 KiB pages or whole 2 MiB pages), growth and shrinking within and across those
  // kinds, and back to small.
  const size_t sizes[] = {100, MB - 1, MB, MB + 1, MB + 5 * KB, 2 * MB + 1, 3 * MB + 5, 3 * MB + 2,
                          6 * MB, 2 * MB + 1, MB + 3 * MB / 4, MB, 300 * KB, 17, 5 * MB, 64};
  void *block = luaL_alloc(nullptr, nullptr, 0, sizes[0]);
  ASSERT_NE(block, nullptr);
  auto fill = [](void *b, size_t from, size_t to) {
    for (size_t i = from; i < to; i += 997) static_cast<unsigned char *>(b)[i] = static_cast<unsigned char>(i / 997 * 31);
    static_cast<unsigned char *>(b)[to - 1] = 0xA5;
  };
  fill(block, 0, sizes[0]);
  for (size_t k = 1; k < sizeof(sizes) / sizeof(sizes[0]); k++) {
    size_t o = sizes[k - 1], n = sizes[k];
    block = luaL_alloc(nullptr, block, o, n);
    ASSERT_NE(block, nullptr) << o << " -> " << n;
    size_t keep = o < n ? o : n;
    const unsigned char *b = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < keep - 1; i += 997)
      ASSERT_EQ(b[i], static_cast<unsigned char>(i / 997 * 31)) << o << " -> " << n << " at " << i;
    if (keep == o) {
      EXPECT_EQ(b[o - 1], 0xA5) << o << " -> " << n;
    }
    fill(block, 0, n); // writes the last byte too
  }
  EXPECT_EQ(luaL_alloc(nullptr, block, sizes[sizeof(sizes) / sizeof(sizes[0]) - 1], 0), nullptr);
}

#if defined(__linux__)
// A big block that cannot grow where it lies (the page above it is taken) still keeps every
// byte, at its new place, its old place is given back, and the neighbour is left alone. Sizes: from whole 4 KiB pages to
// whole 2 MiB pages, and between two sizes of whole 4 KiB pages.
TEST(DefaultAllocator, BigBlockGrowsPastATakenNeighbour) {
  const size_t KB = 1024, MB = 1024 * KB;
  const struct {
    size_t from, to;
  } cases[] = {{MB + 5 * KB, 3 * MB}, {2 * MB + 1, 2 * MB + 100 * KB}, {4 * MB + 1, 9 * MB}};
  for (const auto &c : cases) {
    unsigned char *block = static_cast<unsigned char *>(luaL_alloc(nullptr, nullptr, 0, c.from));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < c.from; i += 61) block[i] = static_cast<unsigned char>(i / 61 * 7 + 1);
    block[c.from - 1] = 0x5A;
    // The first page past the block's mapping (whole 4 KiB pages at least as long as the block).
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + c.from + 4095) & ~uintptr_t(4095);
    void *guard = mmap(reinterpret_cast<void *>(end), 4096, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (guard != MAP_FAILED && guard != reinterpret_cast<void *>(end)) { // an old kernel's hint
      munmap(guard, 4096);
      guard = MAP_FAILED;
    }
    if (guard != MAP_FAILED) static_cast<unsigned char *>(guard)[0] = 0xC3;
    unsigned char *grown = static_cast<unsigned char *>(luaL_alloc(nullptr, block, c.from, c.to));
    ASSERT_NE(grown, nullptr) << c.from << " -> " << c.to;
    for (size_t i = 0; i < c.from - 1; i += 61)
      ASSERT_EQ(grown[i], static_cast<unsigned char>(i / 61 * 7 + 1)) << c.from << " -> " << c.to << " at " << i;
    EXPECT_EQ(grown[c.from - 1], 0x5A);
    std::memset(grown + c.from, 0xEE, c.to - c.from); // the new part is writable to its end
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer builds keep big blocks in the C library's heap
    if (grown != block) { // moved: the old place is given back (msync answers ENOMEM for unmapped pages)
      errno = 0;
      EXPECT_EQ(msync(block, 4096, MS_ASYNC), -1) << c.from << " -> " << c.to;
      EXPECT_EQ(errno, ENOMEM);
    }
#endif
    if (guard != MAP_FAILED) {
      EXPECT_EQ(static_cast<unsigned char *>(guard)[0], 0xC3);
      munmap(guard, 4096);
    }
    EXPECT_EQ(luaL_alloc(nullptr, grown, c.to, 0), nullptr);
  }
}
#endif

// A state on the default allocator builds, grows, shrinks and drops tables and strings of
// megabytes.
TEST(DefaultAllocator, StateWithLargeTablesAndStrings) {
#if defined(VEK_GC_STRESS)
  // A full collection at each of its hundreds of thousands of allocations would take hours;
  // the blocks' sizes are what the test is about, so it is not scaled down.
  GTEST_SKIP() << "not run in GC-stress builds";
#endif
  lua_State *L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  const char *code = R"(
    for round = 1, 3 do
      local t = {}
      for i = 1, 300000 do t[i] = i end
      local h = {}
      for i = 1, 100000 do h["k" .. i] = i end
      for i = 300000, 1001, -1 do t[i] = nil end
      collectgarbage()
      local s = string.rep("ab", 1500000)
      assert(#s == 3000000 and s:sub(-2) == "ab")
      local sum = 0
      for i = 1, 1000 do sum = sum + t[i] end
      assert(sum == 500500 and h.k100000 == 100000)
    end
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  lua_close(L);
}

#if defined(LUAL_POOL)
// A pool on its own, with one block held throughout as a state holds its own: without it the
// pool would free itself when the test's last block goes.
struct PoolFixture {
  luaL_Pool *pool = luaL_poolnew();
  void *anchor = nullptr;
  PoolFixture() { anchor = luaL_alloc(pool, nullptr, 0, 1000); }
  ~PoolFixture() { luaL_alloc(pool, anchor, 1000, 0); } // the last block: frees the pool
};
#endif

// With a pool, blocks cross the lines between size classes, the pool and the heap, and the
// heap and mappings of their own, keeping their contents.
TEST(DefaultAllocator, PoolBlocksSurviveEveryChangeOfSize) {
#if !defined(LUAL_POOL)
  GTEST_SKIP() << "no pool in sanitizer builds";
#else
  PoolFixture f;
  ASSERT_NE(f.pool, nullptr);
  const size_t MB = 1024 * 1024;
  // Within a class (17 -> 30), to the next (30 -> 33), the smallest and largest pool blocks,
  // the first heap size, a big block and back down to a pool block.
  const size_t sizes[] = {17, 30, 33, 1, 16, 256, 257, 255, 4000, 2 * MB + 3, 240, 100, 8, 300, 64};
  void *block = luaL_alloc(f.pool, nullptr, LUA_TTABLE, sizes[0]);
  ASSERT_NE(block, nullptr);
  auto fill = [](void *b, size_t n) {
    for (size_t i = 0; i < n; i++) static_cast<unsigned char *>(b)[i] = static_cast<unsigned char>(i * 7 + 1);
  };
  fill(block, sizes[0]);
  for (size_t k = 1; k < sizeof(sizes) / sizeof(sizes[0]); k++) {
    size_t o = sizes[k - 1], n = sizes[k];
    block = luaL_alloc(f.pool, block, o, n);
    ASSERT_NE(block, nullptr) << o << " -> " << n;
    const unsigned char *b = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < (o < n ? o : n); i++)
      ASSERT_EQ(b[i], static_cast<unsigned char>(i * 7 + 1)) << o << " -> " << n << " at " << i;
    fill(block, n);
  }
  EXPECT_EQ(luaL_alloc(f.pool, block, sizes[sizeof(sizes) / sizeof(sizes[0]) - 1], 0), nullptr);
#endif
}

// Many live blocks of every class, freed in an order unlike the one they were made in, then
// made again: no two live blocks may share a byte, whether they come from a page's free list,
// its unused part, an empty page kept for reuse or one whose memory went back to the system
// (tens of megabytes are freed at once, more than the pool keeps).
TEST(DefaultAllocator, PoolNeverHandsOutALiveBlock) {
#if !defined(LUAL_POOL)
  GTEST_SKIP() << "no pool in sanitizer builds";
#else
  PoolFixture f;
  ASSERT_NE(f.pool, nullptr);
  struct Block {
    unsigned char *p;
    size_t n;
    unsigned char mark;
  };
  std::vector<Block> live;
  unsigned char next = 1;
  auto make = [&](size_t n) {
    auto *p = static_cast<unsigned char *>(luaL_alloc(f.pool, nullptr, 0, n));
    ASSERT_NE(p, nullptr);
    std::memset(p, next, n);
    live.push_back({p, n, next});
    next = static_cast<unsigned char>(next % 251 + 1);
  };
  auto check = [&]() {
    for (const Block &b : live)
      for (size_t i = 0; i < b.n; i++) ASSERT_EQ(b.p[i], b.mark) << "block of " << b.n << " bytes";
  };
  auto drop = [&](size_t i) {
    luaL_alloc(f.pool, live[i].p, live[i].n, 0);
    live[i] = live.back();
    live.pop_back();
  };
  for (int round = 0; round < 2; round++) {
    // 40 MB of blocks from 1 to 256 bytes.
    for (int i = 0; i < 300000; i++) make(static_cast<size_t>(i % 256) + 1);
    check();
    for (size_t i = 0; i < live.size(); i += 2) drop(i); // every other, as a sweep leaves them
    for (int i = 0; i < 50000; i++) make(static_cast<size_t>((i * 37) % 256) + 1);
    check();
    while (live.size() > 1000) drop(live.size() / 2); // nearly all: pages empty out
    check();
  }
  while (!live.empty()) drop(0);
#endif
}

// Every size from 1 to 256 bytes: two blocks made one after the other on a fresh page lie side
// by side, so their distance is the room the pool gives a block of that size. It must hold the
// block and waste less than 8 bytes (a 152-byte table takes 152, not 160), and blocks must be
// aligned as the heap aligns them: on 8 bytes, on 16 when the size is a multiple of 16.
TEST(DefaultAllocator, PoolBlocksTakeTheirSizeRoundedToEight) {
#if !defined(LUAL_POOL)
  GTEST_SKIP() << "no pool in sanitizer builds";
#else
  PoolFixture f;
  ASSERT_NE(f.pool, nullptr);
  for (size_t n = 1; n <= luaL_poolmax; n++) {
    auto *a = static_cast<char *>(luaL_alloc(f.pool, nullptr, 0, n));
    auto *b = static_cast<char *>(luaL_alloc(f.pool, nullptr, 0, n));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    size_t room = static_cast<size_t>(b - a);
    EXPECT_GE(room, n) << n << "-byte blocks overlap";
    EXPECT_LT(room, n + 8) << n << "-byte blocks";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u) << n << "-byte block";
    if (n % 16 == 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u) << n << "-byte block";
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << n << "-byte block";
    }
    luaL_alloc(f.pool, b, n, 0);
    luaL_alloc(f.pool, a, n, 0);
  }
#endif
}

// Blocks given back in any order are handed out again lowest address first within each page,
// and all of them are used before the pool takes more memory: the cursor of a page must come
// down when a block below it is given back, and a page that was full must take blocks again.
// The classes cover blocks smaller and larger than a cache line and pages of several map words.
TEST(DefaultAllocator, PoolReusesFreedBlocksLowestFirst) {
#if !defined(LUAL_POOL)
  GTEST_SKIP() << "no pool in sanitizer builds";
#else
  for (size_t size : {8, 72, 256}) {
    PoolFixture f;
    ASSERT_NE(f.pool, nullptr);
    // Several pages' worth, so that some pages are full when blocks come back.
    size_t count = 3 * luaL_pagesize / size;
    std::vector<char *> blocks;
    for (size_t i = 0; i < count; i++) {
      blocks.push_back(static_cast<char *>(luaL_alloc(f.pool, nullptr, 0, size)));
      ASSERT_NE(blocks.back(), nullptr);
    }
    // Every third block, in an order unlike the addresses' (a stride through the list).
    std::vector<char *> freed;
    for (size_t i = 0; i < count; i += 3) freed.push_back(blocks[(i * 7919) % count]);
    std::sort(freed.begin(), freed.end());
    freed.erase(std::unique(freed.begin(), freed.end()), freed.end());
    std::vector<char *> order = freed;
    for (size_t i = 0; i < order.size(); i++) std::swap(order[i], order[(i * 31 + 17) % order.size()]);
    for (char *b : order) luaL_alloc(f.pool, b, size, 0);
    std::vector<char *> again;
    for (size_t i = 0; i < freed.size(); i++) again.push_back(static_cast<char *>(luaL_alloc(f.pool, nullptr, 0, size)));
    // Within a page, ascending addresses.
    for (size_t i = 1; i < again.size(); i++)
      if (luaL_pageof(again[i]) == luaL_pageof(again[i - 1])) {
        EXPECT_LT(again[i - 1], again[i]) << size << "-byte blocks, block " << i;
      }
    std::vector<char *> sorted = again;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, freed) << size << "-byte blocks: not the blocks given back";
    for (char *b : blocks)
      if (!std::binary_search(freed.begin(), freed.end(), b)) luaL_alloc(f.pool, b, size, 0);
    for (char *b : again) luaL_alloc(f.pool, b, size, 0);
  }
#endif
}


// ---- The memory limit ----

// A state on the default allocator with the libraries and a memory limit of `limit` bytes.
static lua_State *limited_state(size_t limit) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return nullptr;
  luaL_openlibs(L);
  lua_setmemlimit(L, limit);
  return L;
}

// Each chunk asks for more than the limit in its own way; it fails with the error given (the
// memory error for sizes past the limit, a clear error for sizes past any string), and the
// state goes on afterwards: the chunk's garbage is collected, new objects are made, and the
// count is back well below the limit.
TEST(MemoryLimit, RequestsPastTheLimitFailAndTheStateGoesOn) {
#if defined(VEK_GC_STRESS)
  GTEST_SKIP() << "fills megabytes with a full collection at every allocation";
#endif
  constexpr size_t limit = 8u << 20;
  struct Case {
    const char *what, *code;
    int status;
    const char *message;
  } cases[] = {
      {"array part grown without end", "local t = {} local i = 0 while true do i = i + 1 t[i] = i end",
       LUA_ERRMEM, "not enough memory"},
      {"small tables without end", "local t = {} for i = 1, math.huge do t[i] = {i} end", LUA_ERRMEM,
       "not enough memory"},
      {"hash part grown without end", "local t = {} for i = 1, math.huge do t['k' .. i] = true end", LUA_ERRMEM,
       "not enough memory"},
      {"string doubled by concatenation", "local s = 'x' while true do s = s .. s end", LUA_ERRMEM,
       "not enough memory"},
      // Built in a buffer: the buffer counts while it grows.
      {"string.rep of 6 GiB", "return string.rep('x', 2^31, 'yy')", LUA_ERRMEM, "not enough memory"},
      {"table.concat of 16 MiB", "local t = {} local s = ('y'):rep(2^20) for i = 1, 16 do t[i] = s end "
                                 "return table.concat(t)",
       LUA_ERRMEM, "not enough memory"},
      // Each result is under the limit and made in a buffer; the strings that keep those bytes
      // count while they live.
      {"many strings from buffers", "local t = {} for i = 1, math.huge do t[i] = ('z'):rep(2^16 + i) end",
       LUA_ERRMEM, "not enough memory"},
      {"string.rep past any size", "return string.rep('x', math.maxinteger, 'yy')", LUA_ERRRUN,
       "resulting string too large"},
      {"string.rep past any size, no separator", "return ('xy'):rep(math.maxinteger)", LUA_ERRRUN,
       "resulting string too large"},
  };
  lua_State *L = limited_state(limit);
  ASSERT_NE(L, nullptr);
  for (const Case &c : cases) {
    ASSERT_EQ(luaL_loadstring(L, c.code), LUA_OK) << c.what;
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), c.status) << c.what;
    const char *msg = lua_tostring(L, -1);
    EXPECT_TRUE(msg && strstr(msg, c.message)) << c.what << ": " << (msg ? msg : "(no message)");
    lua_settop(L, 0);
    const char *after = "local t = {} for i = 1, 10000 do t[i] = tostring(i) .. '!' end "
                        "collectgarbage() return #t, collectgarbage('count')";
    ASSERT_EQ(luaL_dostring(L, after), LUA_OK) << c.what << ": " << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, 1), 10000) << c.what;
    EXPECT_LT(lua_tonumber(L, 2), limit / 1024 / 4) << c.what << ": the failed chunk's memory stays held";
    lua_settop(L, 0);
  }
  lua_close(L);
}

// The bytes of strings made in a buffer count as the state's memory while the strings live.
TEST(MemoryLimit, StringsFromBuffersCountWhileTheyLive) {
  lua_State *L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  const char *code = "collectgarbage() local before = collectgarbage('count') "
                     "local s = ('x'):rep(2^20) local held = collectgarbage('count') - before "
                     "s = nil collectgarbage() return held, collectgarbage('count') - before";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  EXPECT_GE(lua_tonumber(L, 1), 1024.0); // KiB: the string's megabyte
  EXPECT_LT(lua_tonumber(L, 2), 64.0);   // and given back with the string
  lua_close(L);
}

// Native blocks of lua_reallocblock count, stay within the limit (the request past it raises
// the memory error and leaves the block), and are given back.
TEST(MemoryLimit, NativeBlocksCountAndStayWithinTheLimit) {
  lua_State *L = limited_state(4u << 20);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(lua_getmemlimit(L), size_t(4u << 20));
  lua_gc(L, LUA_GCCOLLECT); // the failed request collects: nothing must be left for it
  size_t before = gettotalbytes(G(L));
  char *b = static_cast<char *>(lua_reallocblock(L, nullptr, 0, 1u << 20));
  ASSERT_NE(b, nullptr);
  b[(1u << 20) - 1] = 7;
  EXPECT_EQ(gettotalbytes(G(L)), before + (1u << 20));
  struct Grow {
    char *b;
    size_t size;
  } g = {b, 1u << 20};
  int status = luaD_rawrunprotected(L, [](lua_State *L, void *ud) {
    Grow *g = static_cast<Grow *>(ud);
    g->b = static_cast<char *>(lua_reallocblock(L, g->b, g->size, 8u << 20));
    g->size = 8u << 20;
  }, &g);
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_EQ(g.b, b);
  EXPECT_EQ(g.size, size_t(1u << 20));
  EXPECT_EQ(b[(1u << 20) - 1], 7);
  EXPECT_EQ(gettotalbytes(G(L)), before + (1u << 20));
  EXPECT_EQ(lua_reallocblock(L, b, 1u << 20, 0), nullptr);
  EXPECT_EQ(gettotalbytes(G(L)), before);
  lua_setmemlimit(L, 0);
  EXPECT_EQ(lua_getmemlimit(L), size_t(0));
  lua_close(L);
}
