// test_string.cpp - String hashing and interning, the string table, the native-string cache,
// external strings and full userdata creation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "statetest.h"

namespace {

// The shared state, with hash seed 0x1234 in place of the default one.
struct StringState : StateTest {
  StringState() { seed = 0x1234; }
  TString *str(const std::string &s) { return luaS_newlstr(L, s.data(), s.size()); }
  std::string text(TString *ts) { return std::string(getstr(ts), tsslen(ts)); }

  // Every string can be found from its home slot and the count matches the slots in use.
  void check_table() {
    stringtable *tb = &G(L)->strt;
    ASSERT_EQ(tb->size & (tb->size - 1), 0);
    int n = 0;
    for (int i = 0; i < tb->size; i++) {
      if (tb->slot[i] == 0) continue;
      TString *ts = luaS_slotcheck(G(L), i);
      ASSERT_NE(ts, nullptr) << "slot " << i;
      ASSERT_TRUE(strisshr(ts));
      ASSERT_EQ(ts->hash, luaS_hash(getshrstr(ts), tsslen(ts), G(L)->seed));
      n++;
    }
    EXPECT_EQ(n, tb->nuse);
    EXPECT_LT(tb->nuse, tb->size) << "probing needs a free slot";
  }
};

std::string distinct(int i) { return "distinct string #" + std::to_string(i); }

} // namespace

// ------------------------------------------------------------------------------------------
// Hash

TEST(StringHash, EveryByteFromLastToFirst) {
  EXPECT_EQ(luaS_hash("a", 1, 0), 128u);
  EXPECT_EQ(luaS_hash("ab", 2, 0), 5161u); // 'b' is mixed in before 'a'
  EXPECT_NE(luaS_hash("ab", 2, 0), luaS_hash("ab", 2, 1));
  EXPECT_NE(luaS_hash("a\0b", 3, 0), luaS_hash("a\0c", 3, 0));
  EXPECT_NE(luaS_hash("", 0, 7), luaS_hash("\0", 1, 7));
  // Long texts hash every byte too: a change anywhere changes the hash.
  std::string s(300, 'k');
  unsigned h0 = luaS_hash(s.data(), s.size(), 99);
  for (size_t i = 0; i < s.size(); i++) {
    std::string t = s;
    t[i] = 'K';
    ASSERT_NE(luaS_hash(t.data(), t.size(), 99), h0) << i;
  }
}

// ------------------------------------------------------------------------------------------
// Interning

TEST_F(StringState, ShortStringsAreInternedLongOnesAreNot) {
  std::string s40(40, 'x'), s41(41, 'x');
  TString *a = str(s40), *b = str(s40);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(strisshr(a));
  EXPECT_EQ(a->tt, LUA_VSHRSTR);
  TString *c = str(s41), *d = str(s41);
  EXPECT_NE(c, d);
  EXPECT_FALSE(strisshr(c));
  EXPECT_EQ(c->tt, LUA_VLNGSTR);
  EXPECT_EQ(c->shrlen, LSTRREG);
  EXPECT_TRUE(luaS_eqstr(c, d));
  EXPECT_FALSE(luaS_eqstr(a, c));
  EXPECT_EQ(text(c), s41);
}

TEST_F(StringState, EmptyAndEmbeddedZeros) {
  TString *e = luaS_newlstr(L, "", 0);
  EXPECT_TRUE(strisshr(e));
  EXPECT_EQ(tsslen(e), 0u);
  EXPECT_EQ(getstr(e)[0], '\0');
  EXPECT_EQ(e, luaS_new(L, ""));
  TString *z = luaS_newlstr(L, "a\0b", 3);
  EXPECT_EQ(tsslen(z), 3u);
  EXPECT_NE(z, luaS_newlstr(L, "a", 1));
  EXPECT_NE(z, luaS_newlstr(L, "a\0c", 3));
  EXPECT_EQ(z, luaS_newlstr(L, "a\0b", 3));
  EXPECT_EQ(z->hash, luaS_hash("a\0b", 3, 0x1234));
  std::string longz = std::string(50, 'q') + std::string(1, '\0') + "tail";
  TString *lz = str(longz);
  EXPECT_EQ(text(lz), longz);
  EXPECT_EQ(getstr(lz)[longz.size()], '\0');
}

TEST_F(StringState, LongStringLayoutAndLazyHash) {
  std::string s(100, 'L');
  TString *ts = str(s);
  EXPECT_EQ(getlngstr(ts), reinterpret_cast<char *>(ts) + offsetof(TString, falloc));
  EXPECT_EQ(ts->extra, 0);
  EXPECT_EQ(ts->hash, G(L)->seed);
  unsigned h = luaS_hashlongstr(ts);
  EXPECT_EQ(h, luaS_hash(s.data(), s.size(), G(L)->seed));
  EXPECT_EQ(ts->extra, 1);
  EXPECT_EQ(luaS_hashlongstr(ts), h);
}

TEST_F(StringState, ObjectSizesAreCountedExactly) {
  EXPECT_EQ(luaS_sizelngstr(100, LSTRREG), offsetof(TString, falloc) + 101);
  EXPECT_EQ(luaS_sizelngstr(100, LSTRFIX), offsetof(TString, falloc));
  EXPECT_EQ(luaS_sizelngstr(100, LSTRMEM), sizeof(TString));
  lu_mem m0 = inuse();
  str("a fresh short text");
  EXPECT_EQ(inuse() - m0, sizeshrstr(18));
  m0 = inuse();
  str(std::string(1000, 'm'));
  EXPECT_EQ(inuse() - m0, luaS_sizelngstr(1000, LSTRREG));
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(StringState, DeadButUnsweptStringIsRevived) {
  TString *ts = str("about to be swept");
  changewhite(ts); // as if the last cycle found it unreachable
  ASSERT_TRUE(isdead(G(L), ts));
  int nuse = G(L)->strt.nuse;
  EXPECT_EQ(str("about to be swept"), ts);
  EXPECT_FALSE(isdead(G(L), ts));
  EXPECT_EQ(G(L)->strt.nuse, nuse);
}

TEST_F(StringState, ImpossibleLengthsAreTooBig) {
  for (size_t len : {size_t(LLONG_MAX), size_t(LLONG_MAX) - 48, SIZE_MAX}) {
    StkId top0 = L->top.p;
    int status = statetest_protected(L, [&] { luaS_createlngstrobj(L, len); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_NE(top_string().find("block too big"), std::string::npos);
    L->top.p = top0;
  }
}

// ------------------------------------------------------------------------------------------
// The string table

TEST_F(StringState, TableDoublesWhenThreeQuartersFull) {
  stringtable *tb = &G(L)->strt;
  EXPECT_EQ(tb->size, MINSTRTABSIZE);
  std::vector<TString *> made;
  int i = 0;
  while (tb->nuse < 96) made.push_back(str(distinct(i++))); // 3/4 of 128
  EXPECT_EQ(tb->size, 128);
  made.push_back(str(distinct(i++))); // one past three quarters
  EXPECT_EQ(tb->size, 256);
  check_table();
  for (int j = 0; j < i; j++) ASSERT_EQ(str(distinct(j)), made[j]);
}

TEST_F(StringState, ResizeBothWaysKeepsEveryString) {
  std::vector<TString *> made;
  for (int i = 0; i < 300; i++) made.push_back(str(distinct(i)));
  // 64 and 256 slots cannot hold 300 strings with room to probe, nor can a table go below
  // its smallest size: those requests leave it as it is.
  for (auto [size, expect] : {std::pair{1024, 1024}, {64, 1024}, {512, 512}, {256, 512}, {1 << 14, 1 << 14},
                              {1, 1 << 14}, {512, 512}}) {
    luaS_resize(L, size);
    EXPECT_EQ(G(L)->strt.size, expect) << size;
    check_table();
    for (int i = 0; i < 300; i++) ASSERT_EQ(str(distinct(i)), made[i]);
  }
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(StringState, FailedResizeLeavesTheTableWorking) {
  std::vector<TString *> made;
  for (int i = 0; i < 100; i++) made.push_back(str(distinct(i)));
  luaS_resize(L, 256);
  G(L)->gcstopem = 1; // the failure must reach the resize itself
  for (int size : {512, 128}) {
    fa.fail_next();
    luaS_resize(L, size);
    EXPECT_EQ(G(L)->strt.size, 256) << size;
    check_table();
    for (int i = 0; i < 100; i++) ASSERT_EQ(str(distinct(i)), made[i]);
  }
  G(L)->gcstopem = 0;
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(StringState, StringsAreStillMadeWhenTheTableCannotGrow) {
  stringtable *tb = &G(L)->strt;
  int i = 0;
  while (tb->nuse < 96) str(distinct(i++));
  G(L)->gcstopem = 1;
  fa.fail_next(); // refuses the bigger slot array, not the string
  TString *ts = str(distinct(i++));
  G(L)->gcstopem = 0;
  EXPECT_EQ(tb->size, 128);
  EXPECT_EQ(tb->nuse, 97);
  EXPECT_EQ(text(ts), distinct(i - 1));
  check_table();
  str(distinct(i++)); // the next one grows it
  EXPECT_EQ(tb->size, 256);
  check_table();
}

TEST_F(StringState, AFullTableThatCannotGrowRaisesTheMemoryError) {
  stringtable *tb = &G(L)->strt;
  std::vector<TString *> made;
  int i = 0;
  G(L)->gcstopem = 1;
  while (tb->nuse < 127) {
    if (tb->nuse >= 96) fa.fail_next(); // refuses the doubled slot array, the first request
    made.push_back(str(distinct(i++)));
  }
  EXPECT_EQ(tb->size, 128);
  StkId top0 = L->top.p;
  fa.fail_next();
  int status = statetest_protected(L, [&] { str(distinct(i)); });
  EXPECT_EQ(status, LUA_ERRMEM);
  L->top.p = top0;
  EXPECT_EQ(tb->nuse, 127);
  check_table();
  for (int j = 0; j < i; j++) ASSERT_EQ(str(distinct(j)), made[j]);
  G(L)->gcstopem = 0;
  str(distinct(i));
  EXPECT_EQ(tb->size, 256);
  check_table();
}

// Removal closes the gap a string leaves in a run of occupied slots: strings placed after it
// must still be found, including strings farther from home than the slot can record (255).
TEST_F(StringState, CollectedStringsLeaveNoHoleInARun) {
  stringtable *tb = &G(L)->strt;
  lua_gc(L, LUA_GCSTOP); // a collection at the end of a cycle could halve the table meanwhile
  luaS_resize(L, 1024);
  ASSERT_EQ(tb->size, 1024);
  // Strings whose home slot (top bits of the hash times 0x9E3779B1, as the table places them)
  // is slot 1000: one run that wraps round the end of the table.
  std::vector<std::string> texts;
  for (int i = 0; texts.size() < 320; i++) {
    std::string t = distinct(i);
    unsigned h = luaS_hash(t.data(), t.size(), G(L)->seed);
    if (((uint64_t(h * 0x9E3779B1u) * 1024u) >> 32) == 1000) texts.push_back(t);
  }
  ASSERT_LE(tb->nuse + 320, 768) << "the table must not grow during the test";
  lua_checkstack(L, 400);
  std::vector<TString *> made;
  for (const std::string &t : texts) {
    lua_pushlstring(L, t.data(), t.size());
    made.push_back(tsvalue(s2v(L->top.p - 1)));
  }
  ASSERT_EQ(tb->size, 1024);
  bool far = false;
  for (int i = 0; i < tb->size; i++) far = far || ((tb->slot[i] >> 48) & 0xff) == 255;
  EXPECT_TRUE(far) << "no string far enough from home";
  check_table();
  lua_gc(L, LUA_GCRESTART);
  // Drop about a third of the strings left from the stack in each round, collecting after each.
  std::mt19937 rng(7);
  std::vector<bool> kept(texts.size(), true);
  for (int round = 0; round < 4; round++) {
    lua_settop(L, 0);
    int dropped = 0, nuse = tb->nuse;
    for (size_t k = 0; k < texts.size(); k++) {
      if (kept[k] && rng() % 3 == 0) {
        kept[k] = false;
        dropped++;
      }
      if (kept[k]) setsvalue2s(L, L->top.p++, made[k]);
    }
    luaC_fullgc(L, 0);
    EXPECT_EQ(tb->nuse, nuse - dropped);
    check_table();
    for (size_t k = 0; k < texts.size(); k++) {
      if (kept[k]) {
        ASSERT_EQ(str(texts[k]), made[k]) << k;
      }
    }
  }
  lua_settop(L, 0);
}

TEST_F(StringState, MemoryErrorLeavesTheTableUnchanged) {
  luaC_fullgc(L, 0); // nothing left for the emergency collection to take
  stringtable *tb = &G(L)->strt;
  int nuse = tb->nuse, size = tb->size;
  for (const std::string &s : {std::string("never made"), std::string(60, 'n')}) {
    fa.failing = true;
    int status = statetest_protected(L, [&] { str(s); });
    fa.failing = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(tb->nuse, nuse);
    EXPECT_EQ(tb->size, size);
  }
  check_table();
  EXPECT_EQ(text(str("never made")), "never made");
  EXPECT_EQ(inuse(), fa.in_use);
}

// ------------------------------------------------------------------------------------------
// The native-string cache

TEST_F(StringState, CacheComparesContentsNotAddresses) {
  char a[] = "cached text", b[] = "cached text";
  TString *sa = luaS_new(L, a);
  EXPECT_EQ(luaS_new(L, b), sa);
  std::strcpy(a, "other text!");
  TString *sc = luaS_new(L, a);
  EXPECT_EQ(text(sc), "other text!");
  EXPECT_EQ(luaS_new(L, b), sa);
}

TEST_F(StringState, CacheReturnsTheSameLongString) {
  std::string s(80, 'c');
  TString *first = luaS_new(L, s.c_str());
  long before = fa.requests;
  EXPECT_EQ(luaS_new(L, s.c_str()), first); // a hit: no new object
  EXPECT_EQ(fa.requests, before);
  std::string copy = s;
  TString *other = luaS_new(L, copy.c_str());
  EXPECT_TRUE(luaS_eqstr(other, first));
}

TEST_F(StringState, ClearedCacheForgetsWhiteStrings) {
  global_State *g = G(L);
  std::string s(80, 'w');
  TString *ts = luaS_new(L, s.c_str());
  TString **row = g->strcache[point2uint(s.c_str()) % STRCACHE_N];
  ASSERT_EQ(row[0], ts);
  luaS_clearcache(g); // a new object is white until a collection marks it
  EXPECT_EQ(row[0], g->memerrmsg);
  EXPECT_NE(luaS_new(L, s.c_str()), ts);
}

TEST_F(StringState, MemoryErrorMessageIsPermanent) {
  global_State *g = G(L);
  ASSERT_NE(g->memerrmsg, nullptr);
  EXPECT_EQ(text(g->memerrmsg), "not enough memory");
  EXPECT_FALSE(iswhite(g->memerrmsg)); // never collected
  EXPECT_EQ(luaS_new(L, "not enough memory"), g->memerrmsg);
  luaS_clearcache(g);
  for (int i = 0; i < STRCACHE_N; i++)
    for (int j = 0; j < STRCACHE_M; j++) ASSERT_FALSE(iswhite(g->strcache[i][j]));
}

// ------------------------------------------------------------------------------------------
// External strings

namespace {
struct Freed {
  int calls = 0;
  void *ud = nullptr;
  const void *ptr = nullptr;
  size_t osize = 0, nsize = 99;
};
void *record_free(void *ud, void *ptr, size_t osize, size_t nsize) {
  Freed *f = static_cast<Freed *>(ud);
  f->calls++;
  f->ud = ud;
  f->ptr = ptr;
  f->osize = osize;
  f->nsize = nsize;
  return nullptr;
}
} // namespace

TEST_F(StringState, FixedExternalStringUsesTheNativeBytes) {
  static const char bytes[] = "hello12345";
  TString *ext = luaS_newextlstr(L, bytes, 10, nullptr, nullptr);
  EXPECT_EQ(ext->shrlen, LSTRFIX);
  EXPECT_EQ(ext->tt, LUA_VLNGSTR);
  EXPECT_EQ(getstr(ext), bytes);
  EXPECT_EQ(tsslen(ext), 10u);
  TString *shr = luaS_newlstr(L, bytes, 10);
  EXPECT_TRUE(luaS_eqstr(ext, shr));
  EXPECT_TRUE(luaS_eqstr(shr, ext));
  EXPECT_EQ(luaS_normstr(L, ext), shr);
  EXPECT_EQ(luaS_normstr(L, shr), shr);
  EXPECT_EQ(luaS_hashlongstr(ext), luaS_hash(bytes, 10, G(L)->seed));
  static const char longbytes[] = "an external string longer than forty bytes....";
  TString *lext = luaS_newextlstr(L, longbytes, sizeof(longbytes) - 1, nullptr, nullptr);
  EXPECT_EQ(luaS_normstr(L, lext), lext);
}

TEST_F(StringState, ExternalStringWithFreeFunctionIsReleasedAtClose) {
  static const char bytes[] = "released later";
  Freed f;
  TString *ext = luaS_newextlstr(L, bytes, 14, record_free, &f);
  EXPECT_EQ(ext->shrlen, LSTRMEM);
  EXPECT_EQ(getstr(ext), bytes);
  EXPECT_EQ(f.calls, 0);
  lua_close(L);
  L = nullptr;
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(f.ud, &f);
  EXPECT_EQ(f.ptr, bytes);
  EXPECT_EQ(f.osize, 15u);
  EXPECT_EQ(f.nsize, 0u);
}

TEST_F(StringState, ExternalStringThatCannotBeMadeFreesItsBytes) {
  static const char bytes[] = "handed over";
  Freed f;
  fa.failing = true;
  int status = statetest_protected(L, [&] { luaS_newextlstr(L, bytes, 11, record_free, &f); });
  fa.failing = false;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(f.ptr, bytes);
  EXPECT_EQ(f.osize, 12u);
}

TEST_F(StringState, ExternalAndShortStringsAreTheSameTableKey) {
  Table *t = luaH_new(L);
  sethvalue2s(L, L->top.p, t); // anchored while in use
  L->top.p++;
  static const char k1[] = "hello12345", k2[] = "abcdefghij";
  TValue key, val, res;

  // Stored under the short string, found through the external one.
  setsvalue(L, &key, luaS_newlstr(L, k1, 10));
  setivalue(&val, 1);
  luaH_set(L, t, &key, &val);
  setsvalue(L, &key, luaS_newextlstr(L, k1, 10, nullptr, nullptr));
  ASSERT_EQ(luaH_get(t, &key, &res), LUA_VNUMINT);
  EXPECT_EQ(ivalue(&res), 1);

  // And the other way round.
  setsvalue(L, &key, luaS_newextlstr(L, k2, 10, nullptr, nullptr));
  setivalue(&val, 2);
  luaH_set(L, t, &key, &val);
  setsvalue(L, &key, luaS_newlstr(L, k2, 10));
  ASSERT_EQ(luaH_get(t, &key, &res), LUA_VNUMINT);
  EXPECT_EQ(ivalue(&res), 2);
  L->top.p--;
}

// ------------------------------------------------------------------------------------------
// Full userdata

TEST_F(StringState, UserdataBlocksAreAlignedAndUserValuesNil) {
  for (unsigned short nuv : {0, 1, 3}) {
    for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(1000)}) {
      lu_mem m0 = inuse();
      Udata *u = luaS_newudata(L, size, nuv);
      EXPECT_EQ(inuse() - m0, sizeudata(nuv, size));
      EXPECT_EQ(u->tt, LUA_VUSERDATA);
      EXPECT_EQ(u->nuvalue, nuv);
      EXPECT_EQ(u->len, size);
      EXPECT_EQ(u->metatable, nullptr);
      char *mem = getudatamem(u);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(mem) % 16, 0u);
      std::memset(mem, 0xAB, size); // the whole block is ours
      for (int i = 0; i < nuv; i++) EXPECT_TRUE(ttisnil(&u->uv[i].uv));
    }
  }
  // Without user values the header is the short one.
  EXPECT_LT(udatamemoffset(0), udatamemoffset(1));
}

// Blocks of small userdata without user values that a sweep frees are kept for the next
// userdata of that very size; the collector counts them as freed all the same, and a full
// collection hands them back to the allocator.
TEST_F(StringState, SweptSmallUserdataBlocksAreReusedAndGivenBack) {
  if (UDFREE_MAXN == 0) GTEST_SKIP() << "builds with the address checker keep no blocks";
  for (int i = 0; i < 100; i++) luaS_newudata(L, 12, 0); // unreachable from the start
  for (int cycle = 0; cycle < 2; cycle++)
    while (!lua_gc(L, LUA_GCSTEP, 0)) {
    }
  // These are the state's only 12-byte userdata: the allocator still holds exactly them.
  int kept = G(L)->udfree[12].n;
  EXPECT_EQ(kept, 100);
  EXPECT_EQ(fa.in_use - inuse(), size_t(kept) * sizeudata(0, 12));
  lu_mem m0 = inuse();
  Udata *u = luaS_newudata(L, 12, 0);
  EXPECT_EQ(G(L)->udfree[12].n, kept - 1);
  EXPECT_EQ(inuse() - m0, sizeudata(0, 12));
  EXPECT_EQ(u->tt, LUA_VUSERDATA);
  EXPECT_EQ(u->len, 12u);
  EXPECT_EQ(u->nuvalue, 0);
  EXPECT_EQ(u->metatable, nullptr);
  EXPECT_TRUE(iswhite(u));
  // Another size, or user values, never draws on the list.
  luaS_newudata(L, 13, 0);
  luaS_newudata(L, 12, 1);
  EXPECT_EQ(G(L)->udfree[12].n, kept - 1);
  luaC_fullgc(L, 0);
  for (int len = 0; len <= UDFREE_MAXLEN; len++) EXPECT_EQ(G(L)->udfree[len].n, 0) << len;
  EXPECT_EQ(inuse(), fa.in_use);
}

TEST_F(StringState, HugeUserdataIsTooBig) {
  for (size_t size : {SIZE_MAX, size_t(LLONG_MAX), size_t(LLONG_MAX) - 8}) {
    StkId top0 = L->top.p;
    int status = statetest_protected(L, [&] { luaS_newudata(L, size, 2); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_NE(top_string().find("block too big"), std::string::npos);
    L->top.p = top0;
  }
}

TEST_F(StringState, EveryFailurePointWhileMakingObjectsIsClean) {
  // Fail each allocation request in turn while building a mix of objects; each failure is a
  // memory error and the state stays consistent (ASan checks the rest at close).
  for (long k = 1; k <= 12; k++) {
    luaC_fullgc(L, 0);
    G(L)->gcstopem = 1;
    fa.fail_at = fa.requests + k;
    fa.fail_once = true;
    int status = statetest_protected(L, [&] {
      for (int i = 0; i < 4; i++) {
        str("failure point " + std::to_string(k) + "/" + std::to_string(i));
        str(std::string(50 + i, char('a' + k)));
        luaS_newudata(L, 32, 1);
      }
    });
    G(L)->gcstopem = 0;
    fa.fail_at = -1;
    EXPECT_EQ(status, LUA_ERRMEM) << k;
    check_table();
    EXPECT_EQ(inuse(), fa.in_use);
  }
}
