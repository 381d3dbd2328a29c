// test_table.cpp - Tables: sizing, key normalisation, borders, traversal, errors, failed resizes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Runs f in protected mode; returns the status and, on error, the message.
template <class F>
int protect(lua_State *L, F &&f, std::string *msg = nullptr) {
  StkId top = L->top.p;
  auto body = [](lua_State *, void *ud) { (*static_cast<F *>(ud))(); };
  int status = luaD_rawrunprotected(L, body, &f);
  if (status != LUA_OK && msg) {
    const TValue *o = s2v(L->top.p - 1);
    *msg = ttisstring(o) ? std::string(svalue(o), vslen(o)) : std::string("<no message>");
  }
  L->top.p = top;
  return status;
}

bool endswith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class TableTest : public ::testing::Test {
 protected:
  FailAlloc fa;
  long failfrom = -1; // when >= 0, every allocation request from this number on fails
  lua_State *L = nullptr;

  static void *alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
    TableTest *self = static_cast<TableTest *>(ud);
    if (nsize > 0 && self->failfrom >= 0 && self->fa.requests + 1 >= self->failfrom) {
      self->fa.requests++;
      return nullptr;
    }
    return failalloc_fn(&self->fa, ptr, osize, nsize);
  }

  void SetUp() override {
    L = lua_newstate(alloc, this, 0x5eed);
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override { lua_close(L); }

  // A new table, kept alive on the stack for the whole test.
  Table *newtable() {
    Table *t = luaH_new(L);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    return t;
  }

  TValue ikey(lua_Integer i) { TValue k; setivalue(&k, i); return k; }
  TValue fkey(lua_Number n) { TValue k; setfltvalue(&k, n); return k; }
  TValue skey(const char *s) { TValue k; setsvalue(L, &k, luaS_new(L, s)); return k; }

  void set(Table *t, TValue key, lua_Integer v) {
    TValue val;
    setivalue(&val, v);
    luaH_set(L, t, &key, &val);
  }
  void seti(Table *t, lua_Integer k, lua_Integer v) { set(t, ikey(k), v); }
  void setnil(Table *t, TValue key) {
    TValue val;
    setnilvalue(&val);
    luaH_set(L, t, &key, &val);
  }
  // Integer value stored under key, or -999 when absent or empty.
  lua_Integer get(Table *t, TValue key) {
    TValue res;
    lu_byte tag = luaH_get(t, &key, &res);
    if (tagisempty(tag)) return -999;
    return ttisinteger(&res) ? ivalue(&res) : -998;
  }
  lua_Integer geti(Table *t, lua_Integer k) { return get(t, ikey(k)); }
  int nodes(Table *t) { return allocsizenode(t); }

  // Every (key, value) pair that luaH_next visits, keys as integers (-1 for other keys).
  std::vector<lua_Integer> traverse(Table *t) {
    std::vector<lua_Integer> keys;
    StkId s = L->top.p;
    setnilvalue(s2v(s));
    L->top.p += 2;
    while (luaH_next(L, t, s)) keys.push_back(ttisinteger(s2v(s)) ? ivalue(s2v(s)) : -1);
    L->top.p -= 2;
    return keys;
  }
};

TEST_F(TableTest, NewTableHasNoPartsAndCachesEveryAbsence) {
  Table *t = newtable();
  EXPECT_EQ(t->flags, 0x7F);
  EXPECT_EQ(t->asize, 0u);
  EXPECT_TRUE(isdummy(t));
  EXPECT_TRUE(isabstkey(luaH_Hgetshortstr(t, luaS_new(L, "x"))));
  EXPECT_EQ(luaH_getn(L, t), 0u);
  EXPECT_TRUE(traverse(t).empty());
}

TEST_F(TableTest, SizesChosenWhenKeysArrive) {
  struct Case {
    const char *name;
    std::vector<lua_Integer> keys;
    unsigned asize;
    int nodes;
  } cases[] = {
      {"1..100 in order", {}, 128, 0},
      {"1 2 3", {1, 2, 3}, 4, 0},
      {"1 2 3 4 needs no resize", {1, 2, 3, 4}, 4, 0},
      {"1 2 3 1000: 1000 stays in the hash", {1, 2, 3, 1000}, 4, 1},
      {"1 2 3 8: a third in use is enough", {1, 2, 3, 8}, 8, 0},
      {"1 2 3 9: slice of 9 is beyond reach", {1, 2, 3, 9}, 4, 1},
      {"negative and zero keys go to the hash", {0, -1, -2}, 0, 4},
      {"2^31 counts, 2^31+1 does not", {1ll << 31, (1ll << 31) + 1}, 0, 2},
  };
  for (lua_Integer k = 1; k <= 100; k++) cases[0].keys.push_back(k);
  for (const Case &c : cases) {
    Table *t = newtable();
    ASSERT_EQ(protect(L, [&] { for (lua_Integer k : c.keys) seti(t, k, k * 10); }), LUA_OK) << c.name;
    EXPECT_EQ(t->asize, c.asize) << c.name;
    EXPECT_EQ(nodes(t), c.nodes) << c.name;
    for (lua_Integer k : c.keys) EXPECT_EQ(geti(t, k), k * 10) << c.name << " key " << k;
  }
}

TEST_F(TableTest, ArrayGrowsOneKeyAtATime) {
  Table *t = newtable();
  unsigned expected[] = {1, 2, 4, 4, 8};
  for (int k = 1; k <= 5; k++) {
    ASSERT_EQ(protect(L, [&] { seti(t, k, k); }), LUA_OK);
    EXPECT_EQ(t->asize, expected[k - 1]) << "after key " << k;
    EXPECT_TRUE(isdummy(t));
  }
}

TEST_F(TableTest, RemovedEntriesEarnSpareNodes) {
  // Four hash keys fill four nodes; one is removed, so its node keeps its key and no node is
  // free. A new key then forces a rehash: 3 live + 1 new = 4, plus a quarter for the removal.
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] { for (int k = 100; k < 104; k++) seti(t, k, k); }), LUA_OK);
  ASSERT_EQ(nodes(t), 4);
  ASSERT_EQ(protect(L, [&] { setnil(t, ikey(102)); }), LUA_OK);
  lua_Integer fresh = 200;
  while (isempty(gval(luaH_mainposition(t, &(const TValue &)ikey(fresh))))) fresh++;
  ASSERT_EQ(protect(L, [&] { seti(t, fresh, 1); }), LUA_OK);
  EXPECT_EQ(nodes(t), 8);
  for (int k : {100, 101, 103}) EXPECT_EQ(geti(t, k), k);
  EXPECT_EQ(geti(t, 102), -999);
  EXPECT_EQ(geti(t, fresh), 1);
}

TEST_F(TableTest, CollisionsKeepEveryKeyReachable) {
  // Many keys per main position, inserted and removed in mixed order, against a reference set.
  Table *t = newtable();
  std::mt19937 rng(7);
  std::set<lua_Integer> ref;
  ASSERT_EQ(protect(L, [&] {
              for (int round = 0; round < 4000; round++) {
                lua_Integer k = static_cast<lua_Integer>(rng() % 600) * 37 - 5000;
                if (rng() % 3 == 0) {
                  setnil(t, ikey(k));
                  ref.erase(k);
                } else {
                  seti(t, k, k);
                  ref.insert(k);
                }
              }
            }),
            LUA_OK);
  for (lua_Integer k = -5000; k < 600 * 37 - 5000; k += 37)
    EXPECT_EQ(geti(t, k), ref.count(k) ? k : -999) << k;
  std::vector<lua_Integer> seen = traverse(t);
  EXPECT_EQ(std::set<lua_Integer>(seen.begin(), seen.end()), ref);
  EXPECT_EQ(seen.size(), ref.size());
}

TEST_F(TableTest, KeysOfEveryKindRoundTrip) {
  Table *t = newtable();
  Table *other = newtable();
  int probe = 0;
  std::vector<TValue> keys;
  TValue k;
  setbtvalue(&k); keys.push_back(k);
  setbfvalue(&k); keys.push_back(k);
  keys.push_back(fkey(0.5));
  keys.push_back(fkey(-0.25));
  keys.push_back(fkey(INFINITY));
  keys.push_back(fkey(-INFINITY));
  keys.push_back(fkey(1e300));
  keys.push_back(ikey(LUA_MININTEGER));
  keys.push_back(ikey(LUA_MAXINTEGER));
  keys.push_back(skey("short"));
  keys.push_back(skey("a long string that is certainly longer than forty bytes"));
  setpvalue(&k, &probe); keys.push_back(k);
  sethvalue(L, &k, other); keys.push_back(k);
  ASSERT_EQ(protect(L, [&] { for (size_t i = 0; i < keys.size(); i++) set(t, keys[i], 100 + i); }), LUA_OK);
  for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(get(t, keys[i]), lua_Integer(100 + i)) << i;
  // A long string with the same bytes is the same key.
  static const char longtext[] = "a long string that is certainly longer than forty bytes";
  TValue copy;
  setsvalue(L, &copy, luaS_newlstr(L, longtext, sizeof(longtext) - 1));
  ASSERT_NE(tsvalue(&copy), tsvalue(&keys[10]));
  EXPECT_EQ(get(t, copy), 110);
  EXPECT_EQ(get(t, fkey(0.75)), -999);
}

TEST_F(TableTest, FloatKeysWithIntegerValuesAreIntegers) {
  Table *t = newtable();
  const lua_Number two53 = 9007199254740992.0;
  ASSERT_EQ(protect(L, [&] {
              set(t, fkey(1.0), 11);
              set(t, fkey(two53), 53);
              set(t, fkey(-3.0), 3);
            }),
            LUA_OK);
  EXPECT_EQ(geti(t, 1), 11);
  EXPECT_EQ(geti(t, 9007199254740992ll), 53);
  EXPECT_EQ(geti(t, -3), 3);
  EXPECT_EQ(get(t, fkey(-3.0)), 3);
  ASSERT_EQ(protect(L, [&] { seti(t, 1, 12); }), LUA_OK);
  EXPECT_EQ(get(t, fkey(1.0)), 12);
  // Only one entry per key, stored with an integer key.
  std::vector<lua_Integer> seen = traverse(t);
  EXPECT_EQ(seen.size(), 3u);
  for (lua_Integer key : seen) EXPECT_NE(key, -1);
}

TEST_F(TableTest, ShortExternalStringsAreTheSameKeyAsInternedOnes) {
  static const char text[] = "ten bytes!";
  Table *t = newtable();
  TValue ext;
  ASSERT_EQ(protect(L, [&] {
              setsvalue(L, &ext, luaS_newextlstr(L, text, 10, nullptr, nullptr));
              set(t, ext, 1);
            }),
            LUA_OK);
  ASSERT_TRUE(ttislngstring(&ext));
  EXPECT_EQ(get(t, skey("ten bytes!")), 1);
  EXPECT_EQ(get(t, ext), 1);
  // The stored key is the interned short string.
  StkId s = L->top.p;
  setnilvalue(s2v(s));
  L->top.p += 2;
  ASSERT_TRUE(luaH_next(L, t, s));
  EXPECT_TRUE(ttisshrstring(s2v(s)));
  L->top.p -= 2;
  // And the other way round: stored under the short string, found by the external one.
  Table *u = newtable();
  ASSERT_EQ(protect(L, [&] { set(u, skey("ten bytes!"), 2); }), LUA_OK);
  EXPECT_EQ(get(u, ext), 2);
}

TEST_F(TableTest, InvalidKeysRaiseAndReadAsNil) {
  Table *t = newtable();
  struct Case {
    const char *name;
    TValue key;
    bool nilvalue;
    const char *msg;
  } cases[] = {
      {"nil key", {}, false, "table index is nil"},
      {"nil key with nil value", {}, true, "table index is nil"},
      {"NaN key", fkey(NAN), false, "table index is NaN"},
  };
  setnilvalue(&cases[0].key);
  setnilvalue(&cases[1].key);
  for (Case &c : cases) {
    std::string msg;
    int status = protect(L, [&] {
      TValue v;
      if (c.nilvalue) setnilvalue(&v);
      else setivalue(&v, 1);
      luaH_set(L, t, &c.key, &v);
    }, &msg);
    EXPECT_EQ(status, LUA_ERRRUN) << c.name;
    EXPECT_TRUE(endswith(msg, c.msg)) << c.name << ": " << msg;
    TValue res;
    EXPECT_TRUE(tagisempty(luaH_get(t, &c.key, &res))) << c.name;
  }
  EXPECT_TRUE(traverse(t).empty());
}

TEST_F(TableTest, SizeLimitsRaiseTableOverflow) {
  Table *t = newtable();
  struct Case { unsigned na, nh; } cases[] = {{(1u << 31) + 1, 0}, {0, (1u << 30) + 1}};
  for (const Case &c : cases) {
    std::string msg;
    EXPECT_EQ(protect(L, [&] { luaH_resize(L, t, c.na, c.nh); }, &msg), LUA_ERRRUN);
    EXPECT_TRUE(endswith(msg, "table overflow")) << msg;
    EXPECT_EQ(t->asize, 0u);
    EXPECT_TRUE(isdummy(t));
  }
}

TEST_F(TableTest, LengthOfArrayWithHoleUsesTheHint) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] {
              luaH_resize(L, t, 4, 0);
              seti(t, 1, 1);
              seti(t, 2, 2);
              seti(t, 4, 4);
            }),
            LUA_OK);
  EXPECT_EQ(lenhint(t), 2u);
  EXPECT_EQ(luaH_getn(L, t), 2u);
  // Appending at the border moves the hint along.
  ASSERT_EQ(protect(L, [&] { seti(t, 3, 3); }), LUA_OK);
  EXPECT_EQ(luaH_getn(L, t), 4u);
  EXPECT_EQ(lenhint(t), 4u);
}

TEST_F(TableTest, LengthIsAlwaysABorder) {
  // Random arrays with holes, sometimes continuing into the hash part.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; round++) {
    Table *t = newtable();
    unsigned n = rng() % 70;
    unsigned extra = rng() % 3 == 0 ? rng() % 40 : 0;
    ASSERT_EQ(protect(L, [&] {
                luaH_resize(L, t, n, extra);
                for (unsigned k = 1; k <= n + extra; k++)
                  if (rng() % 5 != 0) seti(t, k, k);
              }),
              LUA_OK);
    for (int query = 0; query < 3; query++) {
      lua_Unsigned b = luaH_getn(L, t);
      EXPECT_TRUE(b == 0 || geti(t, l_castU2S(b)) != -999) << "round " << round << " border " << b;
      EXPECT_EQ(geti(t, l_castU2S(b + 1)), -999) << "round " << round << " border " << b;
      // Move the hint somewhere else so that the next query starts elsewhere.
      if (n > 0) lenhint(t) = rng() % (n + 1);
    }
    L->top.p--;
  }
}

TEST_F(TableTest, LengthOfKeysLivingOnlyInTheHash) {
  for (lua_Integer n : {1, 2, 7, 50, 1000}) {
    Table *t = newtable();
    ASSERT_EQ(protect(L, [&] {
                luaH_resize(L, t, 0, static_cast<unsigned>(n));
                for (lua_Integer k = n; k >= 1; k--) seti(t, k, k);
              }),
              LUA_OK);
    ASSERT_EQ(t->asize, 0u);
    EXPECT_EQ(luaH_getn(L, t), lua_Unsigned(n));
    L->top.p--;
  }
}

TEST_F(TableTest, LengthNearTheLargestInteger) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] {
              seti(t, 1, 1);
              for (lua_Integer k = 2; k < 70; k++) {
                seti(t, k, k);
              }
              seti(t, LUA_MAXINTEGER, 1);
            }),
            LUA_OK);
  lua_Unsigned b = luaH_getn(L, t);
  EXPECT_TRUE(b == 69 || b == lua_Unsigned(LUA_MAXINTEGER)) << b;
}

TEST_F(TableTest, TraversalVisitsArrayInOrderThenHash) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] {
              luaH_resize(L, t, 4, 4);
              for (lua_Integer k : {4, 2, 1, 3, 77, -5}) seti(t, k, k);
              set(t, skey("s"), 0);
            }),
            LUA_OK);
  std::vector<lua_Integer> seen = traverse(t);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(std::vector<lua_Integer>(seen.begin(), seen.begin() + 4), (std::vector<lua_Integer>{1, 2, 3, 4}));
  std::multiset<lua_Integer> rest(seen.begin() + 4, seen.end());
  EXPECT_EQ(rest, (std::multiset<lua_Integer>{77, -5, -1}));
}

TEST_F(TableTest, ClearingKeysDuringTraversal) {
  // Each visited key is set to nil before asking for the next one; a full collection in the
  // middle may turn the removed keys into dead keys, which next must still accept.
  Table *t = newtable();
  std::vector<Table *> objs;
  ASSERT_EQ(protect(L, [&] {
              for (int k = 1; k <= 10; k++) seti(t, k, k);
              for (int i = 0; i < 10; i++) {
                Table *o = luaH_new(L);
                TValue key;
                sethvalue(L, &key, o);
                set(t, key, i);
              }
              for (int i = 0; i < 10; i++) set(t, skey(("k" + std::to_string(i)).c_str()), i);
            }),
            LUA_OK);
  StkId s = L->top.p;
  setnilvalue(s2v(s));
  L->top.p += 2;
  int visited = 0;
  ASSERT_EQ(protect(L, [&] {
              while (luaH_next(L, t, s)) {
                visited++;
                TValue nilv;
                setnilvalue(&nilv);
                luaH_set(L, t, s2v(s), &nilv);
                if (visited % 7 == 0) luaC_fullgc(L, 0);
              }
            }),
            LUA_OK);
  L->top.p -= 2;
  EXPECT_EQ(visited, 30);
  EXPECT_TRUE(traverse(t).empty());
}

TEST_F(TableTest, NextRejectsUnknownKeys) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] { for (int k = 1; k <= 3; k++) seti(t, k, k); set(t, skey("a"), 1); }), LUA_OK);
  struct Case { const char *name; TValue key; } cases[] = {
      {"integer beyond the array", ikey(99)}, {"string", skey("zz")}, {"float", fkey(0.5)}};
  // Raising the error may run a collection step: the key string lives on the stack meanwhile.
  setobj2s(L, L->top.p, &cases[1].key);
  L->top.p++;
  for (Case &c : cases) {
    std::string msg;
    StkId s = L->top.p;
    setobj2s(L, s, &c.key);
    L->top.p += 2;
    EXPECT_EQ(protect(L, [&] { luaH_next(L, t, s); }, &msg), LUA_ERRRUN) << c.name;
    L->top.p -= 2;
    EXPECT_TRUE(endswith(msg, "invalid key to 'next'")) << c.name << ": " << msg;
  }
  L->top.p--;
  // A float with an integer value continues after that integer key.
  StkId s = L->top.p;
  setfltvalue(s2v(s), 2.0);
  L->top.p += 2;
  ASSERT_EQ(luaH_next(L, t, s), 1);
  EXPECT_EQ(ivalue(s2v(s)), 3);
  L->top.p -= 2;
}

TEST_F(TableTest, PresetCodes) {
  Table *t = newtable();
  Table *mt = newtable();
  ASSERT_EQ(protect(L, [&] {
              luaH_resize(L, t, 4, 4);
              seti(t, 1, 1);
              seti(t, 10, 10);
              seti(t, 11, 11);
              setnil(t, ikey(11));
            }),
            LUA_OK);
  TValue v;
  setivalue(&v, 5);
  EXPECT_EQ(luaH_psetint(t, 1, &v), HOK);
  EXPECT_EQ(geti(t, 1), 5);
  EXPECT_EQ(luaH_psetint(t, 12, &v), HNOTFOUND);
  int code = luaH_psetint(t, 11, &v); // key present with an empty value
  EXPECT_GE(code, HFIRSTNODE);
  EXPECT_EQ(geti(t, 11), -999);
  ASSERT_EQ(protect(L, [&] { TValue k = ikey(11); luaH_finishset(L, t, &k, &v, code); }), LUA_OK);
  EXPECT_EQ(geti(t, 11), 5);
  // An empty array slot is written at once without a metatable, or when the metatable is known
  // to lack __newindex; otherwise the caller gets the slot's code to check __newindex first.
  EXPECT_EQ(luaH_psetint(t, 2, &v), HOK);
  setnil(t, ikey(2));
  t->metatable = mt;
  mt->flags &= BITDUMMY; // no absence known
  EXPECT_EQ(luaH_psetint(t, 2, &v), -2);
  int hres;
  luaH_fastseti(t, 2, &v, hres);
  EXPECT_EQ(hres, -2);
  EXPECT_EQ(geti(t, 2), -999);
  mt->flags = cast_byte((mt->flags & BITDUMMY) | (1u << TM_NEWINDEX));
  luaH_fastseti(t, 2, &v, hres);
  EXPECT_EQ(hres, HOK);
  EXPECT_EQ(geti(t, 2), 5);
  t->metatable = nullptr;
}

TEST_F(TableTest, NewFieldsClearCachedAbsences) {
  Table *t = newtable();
  TString *name = luaS_new(L, "__index");
  TValue v;
  setivalue(&v, 1);
  ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, 0, 4); }), LUA_OK);
  ASSERT_EQ(t->flags & 0x3F, 0x3F);
  // Without a hash part there is no room: the full path must insert.
  Table *bare = newtable();
  EXPECT_EQ(luaH_psetshortstr(bare, name, &v), HNOTFOUND);
  // The direct insertion of the short-string pre-set.
  EXPECT_EQ(luaH_psetshortstr(t, name, &v), HOK);
  EXPECT_EQ(t->flags & 0x3F, 0);
  // A raw store of a new key through the full path.
  t->flags |= 0x3F;
  ASSERT_EQ(protect(L, [&] { set(t, skey("__newindex"), 2); }), LUA_OK);
  EXPECT_EQ(t->flags & 0x3F, 0);
  // Nil into a missing key changes nothing.
  t->flags |= 0x3F;
  TValue nilv;
  setnilvalue(&nilv);
  EXPECT_EQ(luaH_psetshortstr(t, luaS_new(L, "__gc"), &nilv), HOK);
  EXPECT_TRUE(isabstkey(luaH_Hgetshortstr(t, luaS_new(L, "__gc"))));
  EXPECT_EQ(t->flags & 0x3F, 0x3F);
}

TEST_F(TableTest, FreeCursorOnlyMovesDown) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, 0, 8); }), LUA_OK);
  EXPECT_EQ(luaH_testfreecursor(t), 8u);
  unsigned last = 8;
  ASSERT_EQ(protect(L, [&] {
              for (int k = 100; k < 108; k++) {
                seti(t, k * 8, k); // same main position modulo 7 for most keys
                unsigned now = luaH_testfreecursor(t);
                EXPECT_LE(now, last);
                last = now;
              }
            }),
            LUA_OK);
  EXPECT_EQ(nodes(t), 8);
  for (int k = 100; k < 108; k++) EXPECT_EQ(geti(t, k * 8), k);
}

class TableMemoryTest : public TableTest {
 protected:
  // Snapshot of a table's observable state.
  struct Snap {
    unsigned asize;
    int nodes;
    std::vector<lua_Integer> keys;
    bool operator==(const Snap &) const = default;
  };
  Snap snap(Table *t) { return {t->asize, nodes(t), traverse(t)}; }
};

TEST_F(TableMemoryTest, FailedResizeLeavesTableUnchanged) {
  struct Case {
    const char *name;
    unsigned na, nh;
    int failing_request; // which allocation of the resize fails (1: the hash part)
  } cases[] = {
      {"hash part", 16, 16, 1},
      {"array part after the hash part", 16, 16, 2},
      {"hash part only", 8, 64, 1},
      {"shrinking array", 2, 16, 2},
  };
  for (const Case &c : cases) {
    Table *t = newtable();
    ASSERT_EQ(protect(L, [&] {
                for (int k = 1; k <= 6; k++) seti(t, k, k);
                for (int k = 50; k < 53; k++) seti(t, k, k);
                set(t, skey("name"), 9);
              }),
              LUA_OK);
    ASSERT_EQ(t->asize, 8u);
    Snap before = snap(t);
    luaC_fullgc(L, 0);
    size_t in_use = fa.in_use;
    failfrom = fa.requests + c.failing_request; // the emergency retry fails too
    int status = protect(L, [&] { luaH_resize(L, t, c.na, c.nh); });
    failfrom = -1;
    EXPECT_EQ(status, LUA_ERRMEM) << c.name;
    EXPECT_TRUE(snap(t) == before) << c.name;
    EXPECT_EQ(fa.in_use, in_use) << c.name << ": nothing leaked";
    // The table still works, and the resize succeeds once memory is there.
    ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, c.na, c.nh); }), LUA_OK) << c.name;
    for (int k : {1, 2, 6, 50, 52}) EXPECT_EQ(geti(t, k), k) << c.name;
    EXPECT_EQ(get(t, skey("name")), 9) << c.name;
    L->top.p--;
  }
}

TEST_F(TableMemoryTest, FailedInsertionKeepsEarlierEntries) {
  Table *t = newtable();
  ASSERT_EQ(protect(L, [&] { for (int k = 1; k <= 4; k++) seti(t, k, k); }), LUA_OK);
  Snap before = snap(t);
  failfrom = fa.requests + 1;
  int status = protect(L, [&] { seti(t, 5, 5); }); // needs a bigger array
  failfrom = -1;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_TRUE(snap(t) == before);
  ASSERT_EQ(protect(L, [&] { seti(t, 5, 5); }), LUA_OK);
  EXPECT_EQ(luaH_getn(L, t), 5u);
}

TEST_F(TableTest, SizeAccountsForEveryPart) {
  Table *t = newtable();
  EXPECT_EQ(luaH_size(t), sizeof(Table));
  ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, 10, 4); }), LUA_OK);
  EXPECT_EQ(luaH_size(t), sizeof(Table) + 10 * 9 + 4 + 4 * sizeof(Node));
  ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, 0, 8); }), LUA_OK);
  EXPECT_EQ(luaH_size(t), sizeof(Table) + sizeof(Node *) + 8 * sizeof(Node));
}

// An array part that grows in place keeps every value, every hole and the hash part's keys,
// step after step.
int growbody(lua_State *L) {
  Table *t = hvalue(s2v(L->top.p - 1));
  unsigned steps[] = {1, 2, 3, 5, 8, 9, 16, 33, 100};
  unsigned filled = 0;
  for (unsigned na : steps) {
    luaH_resizearray(L, t, na);
    if (t->asize != na) return luaL_error(L, "array size %d after resizing to %d", (int)t->asize, (int)na);
    // Keys up to the previous size keep their values or holes; new slots are empty.
    for (unsigned k = 1; k <= na; k++) {
      TValue v;
      lu_byte tag = luaH_getint(t, k, &v);
      bool hole = (k % 3 == 0) || k > filled;
      if (hole != tagisempty(tag)) return luaL_error(L, "key %d at size %d: hole expected %d", (int)k, (int)na, hole);
      if (!hole && (!ttisinteger(&v) || ivalue(&v) != 10 * (lua_Integer)k))
        return luaL_error(L, "key %d at size %d: wrong value", (int)k, (int)na);
    }
    TValue sv;
    if (tagisempty(luaH_getstr(t, luaS_new(L, "name"), &sv)) || !ttisstring(&sv))
      return luaL_error(L, "hash key lost at size %d", (int)na);
    // Fill the new slots, leaving every third one empty.
    for (unsigned k = filled + 1; k <= na; k++) {
      if (k % 3 == 0) continue;
      TValue v;
      setivalue(&v, 10 * (lua_Integer)k);
      luaH_setint(L, t, k, &v);
    }
    filled = na;
    lua_Unsigned n = luaH_getn(L, t);  // a border: n is 0 or present, n + 1 is empty
    TValue v;
    if ((n > 0 && tagisempty(luaH_getint(t, (lua_Integer)n, &v))) || !tagisempty(luaH_getint(t, (lua_Integer)n + 1, &v)))
      return luaL_error(L, "%d is no border at size %d", (int)n, (int)na);
  }
  lua_pushboolean(L, 1);
  return 1;
}

TEST_F(TableTest, ArrayGrowsKeepingValuesHolesAndHashKeys) {
  lua_pushcfunction(L, growbody);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, "value");
  lua_setfield(L, -2, "name");
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

// A constructor's table keeps a small array part inside the object. Its array moves within
// that room, out of it when it outgrows it and back when it fits again, with and without a
// hash part; values and holes survive every move, and the counted bytes stay those the
// allocator holds (a wrong object size shows as a difference, or as a fault when freed).
TEST_F(TableTest, ArrayInsideTheObjectMovesOutAndBack) {
  struct Case {
    const char *name;
    unsigned made;                // slots the constructor asked for
    std::vector<unsigned> sizes;  // array sizes resized to, one after the other
    unsigned nodes;               // hash part asked for at each resize
  } cases[] = {
      {"one slot, filled to the room's two", 1, {2, 1, 2}, 0},
      {"out and back in", 2, {3, 8, 2, 1, 40, 2}, 0},
      {"with a hash part", 5, {4, 9, 5, 3, 5}, 4},
      {"emptied and refilled", 3, {0, 3, 1, 0, 2}, 0},
      {"largest room", 32, {31, 32, 33, 16}, 2},
  };
  for (const Case &c : cases) {
    Table *t = luaH_newroom(L, c.made, 0);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    ASSERT_EQ(t->asize, c.made) << c.name;
    ASSERT_EQ(protect(L, [&] {
                for (unsigned k = 1; k <= c.made; k++)
                  if (k % 3 != 0) seti(t, k, 10 * k);
                set(t, skey("name"), 7);
              }),
              LUA_OK);
    unsigned live = c.made; // keys 1..live hold 10 * k but for every third one
    for (unsigned na : c.sizes) {
      ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, na, c.nodes + 1); }), LUA_OK) << c.name;
      ASSERT_EQ(t->asize, na) << c.name;
      // Keys past the array went to the hash part: every key keeps its value or hole.
      for (unsigned k = 1; k <= live; k++)
        EXPECT_EQ(geti(t, k), k % 3 != 0 ? lua_Integer(10 * k) : -999) << c.name << " size " << na << " key " << k;
      for (unsigned k = live + 1; k <= na + 1; k++) EXPECT_EQ(geti(t, k), -999) << c.name << " size " << na;
      EXPECT_EQ(get(t, skey("name")), 7) << c.name;
      EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name << " size " << na;
    }
    L->top.p--;
    luaC_fullgc(L, 0); // frees the table with the size it was made with
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name;
  }
}

// A list that ends in a call (`{x, f()}`) is made one slot short and grows into the room's
// spare slot when the call's values arrive: the first key's value and tag, and the emptiness
// of the new slot, survive the move of the parts within the object.
TEST_F(TableTest, ListEndingInACallGrowsIntoItsRoom) {
  struct Case {
    const char *name;
    int first; // 0: key 1 holds an integer, 1: a string, 2: nothing (a hole)
  } cases[] = {{"integer", 0}, {"string", 1}, {"hole", 2}};
  for (const Case &c : cases) {
    Table *t = luaH_newroom(L, 1, 0);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    TValue v;
    setivalue(&v, 41);
    if (c.first == 1) setsvalue(L, &v, luaS_new(L, "first"));
    if (c.first != 2) obj2arr(t, 0, &v);
    ASSERT_EQ(protect(L, [&] { luaH_resizearray(L, t, 2); }), LUA_OK) << c.name;
    ASSERT_EQ(t->asize, 2u) << c.name;
    TValue res;
    lu_byte tag = luaH_getint(t, 1, &res);
    if (c.first == 2) {
      EXPECT_TRUE(tagisempty(tag)) << c.name;
    } else if (c.first == 0) {
      ASSERT_TRUE(ttisinteger(&res)) << c.name;
      EXPECT_EQ(ivalue(&res), 41) << c.name;
    } else {
      ASSERT_TRUE(ttisstring(&res)) << c.name;
      EXPECT_STREQ(getstr(tsvalue(&res)), "first") << c.name;
    }
    EXPECT_EQ(geti(t, 2), -999) << c.name; // the grown slot is empty
    // Border: 1 after an integer or a string in key 1, else 0 (key 2 is empty either way).
    EXPECT_EQ(luaH_getn(L, t), c.first == 2 ? 0u : 1u) << c.name;
    ASSERT_EQ(protect(L, [&] { seti(t, 2, 42); }), LUA_OK) << c.name;
    EXPECT_EQ(geti(t, 2), 42) << c.name;
    EXPECT_EQ(t->asize, 2u) << c.name; // the store went into the array, no resize
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name;
    L->top.p--;
    luaC_fullgc(L, 0);
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name;
  }
}

// The one-slot list's growth takes a short way only while the list is in its room, the table
// has no hash part and the new size fits the room; growing past the room, or with a hash part,
// takes the general resize. Every way keeps key 1, empties the new slots, and frees the table
// with the bytes it counted.
TEST_F(TableTest, OneSlotListGrowsInTheRoomOrOutOfIt) {
  struct Case {
    const char *name;
    unsigned grow;  // new array size
    bool withhash;  // a string key added before the growth
  } cases[] = {{"into the room", 2, false}, {"past the room", 3, false}, {"with a hash part", 2, true}};
  for (const Case &c : cases) {
    Table *t = luaH_newroom(L, 1, 0);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    ASSERT_EQ(protect(L, [&] {
                seti(t, 1, 41);
                if (c.withhash) set(t, skey("h"), 7);
                luaH_resizearray(L, t, c.grow);
              }),
              LUA_OK)
        << c.name;
    ASSERT_EQ(t->asize, c.grow) << c.name;
    EXPECT_EQ(geti(t, 1), 41) << c.name;
    for (unsigned k = 2; k <= c.grow; k++) EXPECT_EQ(geti(t, k), -999) << c.name << " key " << k;
    if (c.withhash) {
      EXPECT_EQ(get(t, skey("h")), 7) << c.name;
    }
    EXPECT_EQ(luaH_getn(L, t), 1u) << c.name;
    L->top.p--;
    luaC_fullgc(L, 0);
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name;
  }
}

// A constructor's list table gains and loses a hash part while its array is in the room, out of
// it, or empty. Its size must stay known at every step (the room's bytes hold the array's
// values while there is no hash part), whatever those values are: the ones stored here have
// every high bit of their low word set, as a size or kind field read from the wrong place
// would show. Values, holes, the counted bytes and the object's own size are checked after
// each resize.
TEST_F(TableTest, ArrayRoomWithAndWithoutHashPart) {
  struct Step {
    unsigned na, nh; // resize to
  };
  struct Case {
    const char *name;
    unsigned made; // slots the constructor asked for (the room has max(made, 2))
    std::vector<Step> steps;
  } cases[] = {
      {"in the room, hash part comes and goes", 2, {{2, 1}, {2, 0}, {2, 4}, {1, 0}, {2, 0}}},
      {"out of the room, hash part comes and goes", 3, {{6, 0}, {6, 2}, {3, 0}, {7, 1}, {2, 0}}},
      {"empty array with and without hash part", 4, {{0, 2}, {0, 0}, {4, 0}, {0, 1}, {3, 0}}},
      {"largest room", 32, {{32, 1}, {32, 0}, {33, 0}, {16, 3}, {32, 0}}},
  };
  const lua_Integer high = 0xFFFFFFF0; // low word with the top bits set
  for (const Case &c : cases) {
    Table *t = luaH_newroom(L, c.made, 0);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    unsigned slots = c.made < 2 ? 2 : c.made;
    ASSERT_EQ(protect(L, [&] { for (unsigned k = 1; k <= c.made; k++) if (k % 3 != 0) seti(t, k, high + k); }), LUA_OK);
    unsigned live = c.made; // keys 1..live hold high + k but for every third one
    for (const Step &st : c.steps) {
      // Keys past the new array go first, so the hash part is the size asked for.
      ASSERT_EQ(protect(L, [&] { for (; live > st.na; live--) setnil(t, ikey(live)); }), LUA_OK);
      ASSERT_EQ(protect(L, [&] { luaH_resize(L, t, st.na, st.nh); }), LUA_OK) << c.name;
      ASSERT_EQ(t->asize, st.na) << c.name;
      int wantnodes = st.nh == 0 ? 0 : 1 << std::bit_width(st.nh - 1); // 2^ceil(log2 nh)
      ASSERT_EQ(nodes(t), wantnodes) << c.name;
      for (unsigned k = 1; k <= st.na + 1; k++)
        EXPECT_EQ(geti(t, k), k <= live && k % 3 != 0 ? high + lua_Integer(k) : -999)
            << c.name << " size " << st.na << "/" << st.nh << " key " << k;
      // Object bytes by hand: the header, then the room of `slots` slots (8-byte payloads,
      // a 4-byte hint, 1-byte tags); an array outside the room and a hash part add theirs
      // (a part of 8 nodes or more has a free cursor before them).
      size_t bytes = sizeof(Table) + slots * 9 + 4;
      if (st.na > slots || (st.na > 0 && st.nh > 0)) bytes += st.na * 9 + 4;
      if (wantnodes > 0) bytes += wantnodes * sizeof(Node) + (wantnodes >= 8 ? sizeof(Node *) : 0);
      EXPECT_EQ(luaH_size(t), bytes) << c.name << " size " << st.na << "/" << st.nh;
      EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name << " size " << st.na << "/" << st.nh;
      // Refill what the array can hold, so the next move carries values again.
      ASSERT_EQ(protect(L, [&] { for (; live < st.na; live++) if ((live + 1) % 3 != 0) seti(t, live + 1, high + live + 1); }), LUA_OK);
    }
    L->top.p--;
    luaC_fullgc(L, 0); // frees the table with the size it was made with
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << c.name;
  }
}

// A constructor's record keeps a hash part of up to eight nodes inside the object: it moves
// out when a rehash needs more nodes and back when a rehash fits a room of up to four again
// (a room of eight, whose first word is also its nodes' free cursor, takes nothing back), and
// keeps every key on the way.
TEST_F(TableTest, HashPartInsideTheObjectMovesOutAndBack) {
  const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (unsigned made = 1; made <= 8; made++) {
    Table *t = luaH_newroom(L, 0, made);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    unsigned room = made <= 2 ? made : made <= 4 ? 4u : 8u;
    ASSERT_EQ(unsigned(nodes(t)), room);
    unsigned keys = 0; // names[0..keys) hold 1..keys
    auto check = [&](const char *step) {
      for (unsigned k = 0; k < 9; k++)
        EXPECT_EQ(get(t, skey(names[k])), k < keys ? lua_Integer(k + 1) : -999) << made << " " << step << " " << names[k];
      EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << made << " " << step;
    };
    ASSERT_EQ(protect(L, [&] { for (; keys < made; keys++) set(t, skey(names[keys]), keys + 1); }), LUA_OK);
    check("filled");
    ASSERT_EQ(protect(L, [&] { for (; keys < 9; keys++) set(t, skey(names[keys]), keys + 1); }), LUA_OK);
    check("grown out by insertion");
    ASSERT_EQ(protect(L, [&] {
                for (; keys > 2; keys--) setnil(t, skey(names[keys - 1]));
                luaH_resize(L, t, 0, 2);
              }),
              LUA_OK);
    // Back into a room that holds them, the hash part takes the whole room.
    EXPECT_EQ(unsigned(nodes(t)), room == 4 ? 4u : 2u);
    check("back in");
    ASSERT_EQ(protect(L, [&] {
                for (; keys > 0; keys--) setnil(t, skey(names[keys - 1]));
                luaH_resize(L, t, 0, 0);
                luaH_resize(L, t, 3, 1);
                for (; keys < 3; keys++) set(t, skey(names[keys]), keys + 1);
              }),
              LUA_OK);
    check("emptied and refilled");
    L->top.p--;
    luaC_fullgc(L, 0);
    EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << made;
  }
}

// A record whose nodes left its room and which then took an array: when the array shrinks and
// its keys move into a hash part the room could hold, a failure of either allocation on the way
// leaves the table as it was, and the bytes it gives back at the end are the bytes it took.
TEST_F(TableTest, RecordRoomSurvivesArrayKeysMovingIntoTheHashPart) {
  const char *names[] = {"a", "b", "c", "d", "e"};
  for (long failing = 1; failing <= 3; failing++) {  // the third request is past the resize's
    luaC_fullgc(L, 0);
    size_t before = fa.in_use;
    Table *t = luaH_newroom(L, 0, 4);
    sethvalue2s(L, L->top.p, t);
    L->top.p++;
    ASSERT_EQ(protect(L, [&] {
                for (const char *n : names) set(t, skey(n), 1);  // out of the room
                for (int k = 1; k < 5; k++) setnil(t, skey(names[k]));
                luaH_resize(L, t, 4, 8);  // still out of the room
                for (int k = 1; k <= 4; k++) seti(t, k, 0xFFFFFFF0 + k);
              }),
              LUA_OK);
    auto check = [&] {
      EXPECT_EQ(get(t, skey("a")), 1) << failing;
      for (int k = 1; k <= 4; k++) EXPECT_EQ(geti(t, k), 0xFFFFFFF0 + k) << failing << " key " << k;
      EXPECT_EQ(gettotalbytes(G(L)), fa.in_use) << failing;
    };
    failfrom = fa.requests + failing;
    int status = protect(L, [&] { luaH_resize(L, t, 1, 4); });
    failfrom = -1;
    EXPECT_TRUE(status == LUA_OK || status == LUA_ERRMEM) << failing;
    check();
    L->top.p--;
    luaC_fullgc(L, 0); // frees the table with the size it was made with
    EXPECT_EQ(fa.in_use, before) << failing;
  }
}

// Scripts see constructor tables as any other: lists that end in a call of any length, items
// added and removed after the constructor, length, traversal and the collector in between.
TEST_F(TableTest, ConstructorListsOfEveryLength) {
  luaL_openlibs(L);
  const char *code = R"(
    local function many(n) local r = {} for i = 1, n do r[i] = i + 1 end return table.unpack(r) end
    for n = 0, 40 do
      local t = {1, many(n)}
      assert(#t == n + 1, "length")
      for i = 1, n + 1 do assert(t[i] == i) end
      t[n + 2] = "x"; t[n + 3] = "y"
      assert(#t == n + 3 and t[n + 3] == "y")
      for i = n + 3, 2, -1 do t[i] = nil end
      t.k = true
      collectgarbage()
      local c = 0
      for k, v in pairs(t) do c = c + 1 end
      assert(c == 2 and t[1] == 1 and t.k)
      local u = {n, n + 1, n + 2}
      u[2] = nil
      assert(u[1] == n and u[2] == nil and u[3] == n + 2)
      local r = {id = n, name = "r" .. n}
      for i = 1, n do r["f" .. i] = i end
      for i = 1, n do r["f" .. i] = nil end
      r.extra = n; r[1] = "one"
      collectgarbage()
      assert(r.id == n and r.name == "r" .. n and r.extra == n and r[1] == "one" and r.f1 == nil)
    end
    return true
  )";
  ASSERT_EQ(luaL_loadstring(L, code), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

} // namespace
