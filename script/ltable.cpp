// ltable.cpp - Tables: array and hash parts, lookups, pre-set stores, resizing, length, traversal.
#include "ltable.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lmemfast.h"
#include "lstate.h"
#include "lstring.h"

// Largest array part (2^31 slots) and largest hash part (2^30 nodes).
#define MAXASIZE (1u << 31)
#define MAXHBITS 30

// What lookups return for a missing key.
const TValue luaH_absentkey = {ABSTKEYCONSTANT};

std::atomic<std::uint64_t> luaH_classepoch{1};

static const char msg_overflow[] = "table overflow";

#define lastfree(t) (cast(Node **, (t)->node)[-1])

// Bytes of an array part of n slots: n payloads, the 32-bit hint, n tags.
static size_t arraybytes(unsigned n) { return cast_sizet(n) * (sizeof(Value) + 1) + sizeof(unsigned); }

// Start of the allocation that holds an array part.
static char *arrayblock(Table *t) { return cast_charp(t->array) - cast_sizet(t->asize) * sizeof(Value); }

// Most slots of the room, and the fewest (a list that ends in a call, `{f(x), g(x)}`, is sized
// without its last item and filled up to one slot more).
#define MAXINLINE 32u
#define MININLINE 2u
// A node room holds its nodes right after the header (after their free cursor, for a room of
// 8) while they live there, so the nodes of a small record start right after its header; its
// size is then the hash part's own (a hash part put back into the room always takes the whole
// room). Once they leave it (a rehash to a bigger part, or none) the room's first word, free
// then, keeps NODEROOM and the log2 of its size. An array room has no such head: its array
// block starts the room (see roomslots).
// Room header bit of a node room, and the largest node room (8 nodes and their cursor: 248
// bytes with the header, within the pool's largest class). A room of 8 takes back no hash
// part once its nodes left it: its first word would be both the head and the cursor while
// a rehash moves the nodes in.
#define NODEROOM 0x80000000u
#define MAXROOMLSIZE 3
#define MAXREUSELSIZE 2

static inline char *inlinearea(const Table *t) { return cast_charp(t) + sizeof(Table); }
static inline unsigned roomhead(const Table *t) { return *cast(const unsigned *, inlinearea(t)); }
// Where a room's hash part of 2^lsize nodes starts.
static inline Node *roomnodesof(const Table *t, int lsize) { return cast(Node *, inlinearea(t) + cursorspace(lsize)); }
static inline Node *roomnodes(const Table *t) { return roomnodesof(t, t->lsizenode); }

// The shared hash part of tables that have none: read-only nodes with an empty value and a
// dead key, so that they never match a search and the collector never writes into them. A
// table with an array room of n slots and no hash part points at node n instead of node 0: its
// size is then known from its header, without a read of the room (a cache miss for most small
// tables, paid at every mark and every free).
struct DummyNodes {
  Node n[MAXINLINE + 1];
};
static constexpr DummyNodes makedummynodes() {
  DummyNodes d{};
  for (Node &x : d.n) x = Node{{{NULL}, LUA_VEMPTY, LUA_TDEADKEY, 0, {NULL}}};
  return d;
}
static constexpr DummyNodes dummynodes_ = makedummynodes();
#define dummynode (const_cast<Node *>(&dummynodes_.n[0]))

// The dummy hash part for a table with an array room of `slots` slots (0: without one).
static inline Node *roomdummy(unsigned slots) { return const_cast<Node *>(&dummynodes_.n[slots]); }

// Slots of t's array room when its header tells them (see roomdummy), else 0.
static inline unsigned dummyslots(const Table *t) {
  uintptr_t d = reinterpret_cast<uintptr_t>(t->node) - reinterpret_cast<uintptr_t>(&dummynodes_.n[0]);
  return d <= MAXINLINE * sizeof(Node) ? cast_uint(d / sizeof(Node)) : 0;
}

// Whether t's array part lives in its room. (A block of its own cannot sit there: the room is
// part of t's allocation.)
static inline bool arrayinline(const Table *t) {
  return (t->flags & BITINLINE) && t->asize > 0 &&
         cast_charp(t->array) == inlinearea(t) + cast_sizet(t->asize) * sizeof(Value);
}

// An array room's slot count is kept where no part of the table needs the room's bytes: in the
// address of the dummy node while t has no hash part (roomdummy), else in the room's first word,
// the array having moved to a block of its own (resize keeps both). A node room's first word is
// its head, with NODEROOM set.
// A node room's nodes in use are its own hash part (no other hash part of a table with a room
// ever points there, and an array room never holds nodes), so that test comes first: the
// room's first word is then a node's value, no head. Without BITINLINE the address after the
// header means nothing: a hash part of its own may start there.
static inline bool nodesinline(const Table *t) { return (t->flags & BITINLINE) && t->node == roomnodes(t); }
static inline bool noderoom(const Table *t) {
  if (!(t->flags & BITINLINE)) return false;
  if (t->node == roomnodes(t)) return true;
  return dummyslots(t) == 0 && (roomhead(t) & NODEROOM);
}
// log2 of the node count of t's node room (noderoom(t)).
static inline int roomlsize(const Table *t) {
  return t->node == roomnodes(t) ? t->lsizenode : cast_int(roomhead(t) & ~NODEROOM);
}

// Array slots of the room of a table made with one (none for a node room).
static inline unsigned roomslots(const Table *t) {
  unsigned k = dummyslots(t);
  if (k > 0) return k;
  if (t->node == roomnodes(t)) return 0;
  return (roomhead(t) & NODEROOM) ? 0 : roomhead(t);
}

// Bytes of the object itself: the header and the room made with it.
static size_t objectbytes(const Table *t) {
  if (!(t->flags & BITINLINE)) return sizeof(Table);
  unsigned k = roomslots(t);
  if (k > 0) return sizeof(Table) + arraybytes(k);
  int lsize = roomlsize(t);
  return sizeof(Table) + cursorspace(lsize) + (cast_sizet(1) << lsize) * sizeof(Node);
}

// ceil(log2(x)) for x >= 1.
static int ceillog2(lua_Unsigned x) { return x <= 1 ? 0 : std::bit_width(x - 1); }

// Converts a float with an exact integer value; false for any other float (NaN included).
static bool exactint(lua_Number f, lua_Integer *p) {
  if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return false;
  lua_Integer i = cast(lua_Integer, f);
  if (cast_num(i) != f) return false;
  *p = i;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Main positions

// Odd modulus for keys whose low bits are poor (integers, floats, pointers).
static inline unsigned oddmod(const Table *t) { return cast_uint((sizenode(t) - 1) | 1); }

static inline Node *hashint(const Table *t, lua_Integer i) {
  lua_Unsigned ui = l_castS2U(i);
  unsigned m = oddmod(t);
  if (ui <= cast(lua_Unsigned, INT_MAX)) return gnode(t, cast_uint(ui) % m);
  return gnode(t, cast_uint(ui % m));
}

static inline Node *hashpow2(const Table *t, unsigned h) { return gnode(t, h & cast_uint(sizenode(t) - 1)); }

static inline Node *hashpointer(const Table *t, const void *p) { return gnode(t, point2uint(p) % oddmod(t)); }

// Hash of a float from its binary exponent and the top bits of its mantissa.
static unsigned hashfloat(lua_Number n) {
  int e;
  n = std::frexp(n, &e) * 2147483648.0; // f * 2^31
  if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return 0; // inf, NaN
  lua_Integer ni = cast(lua_Integer, n);
  unsigned u = cast_uint(e) + cast_uint(l_castS2U(ni));
  return u <= cast_uint(INT_MAX) ? u : ~u;
}

// Main position of a key given by tag and payload.
static Node *mainpositionraw(const Table *t, lu_byte tt, const Value *kv) {
  switch (withvariant(tt)) {
    case LUA_VNUMINT: return hashint(t, kv->i);
    case LUA_VNUMFLT: return gnode(t, hashfloat(kv->n) % oddmod(t));
    case LUA_VSHRSTR: return hashpow2(t, gco2ts(kv->gc)->hash);
    case LUA_VLNGSTR: return hashpow2(t, luaS_hashlongstr(gco2ts(kv->gc)));
    case LUA_VFALSE: return gnode(t, 0);
    case LUA_VTRUE: return hashpow2(t, 1);
    case LUA_VLIGHTUSERDATA: return hashpointer(t, kv->p);
    case LUA_VLCF: return hashpointer(t, reinterpret_cast<const void *>(kv->f));
    default: return hashpointer(t, kv->gc);
  }
}

// Short strings, the usual keys of records and objects, inline; the rest by mainpositionraw.
static inline Node *mainpositionTV(const Table *t, const TValue *key) {
  if (ttisshrstring(key)) return hashpow2(t, tsvalue(key)->hash);
  return mainpositionraw(t, rawtt(key), &val_(key));
}

static inline Node *mainpositionfromnode(const Table *t, const Node *n) {
  if (keyisshrstr(n)) return hashpow2(t, keystrval(n)->hash);
  return mainpositionraw(t, keytt(n), &keyval(n));
}

unsigned luaH_freecursor(const Table *t) {
  if (isdummy(t) || !hascursor(t->lsizenode)) return 0;
  return cast_uint(lastfree(t) - t->node);
}

#if defined(VEK_TESTING)
Node *luaH_mainposition(const Table *t, const TValue *key) { return mainpositionTV(t, key); }

unsigned luaH_testfreecursor(const Table *t) {
  if (isdummy(t) || !hascursor(t->lsizenode)) return cast_uint(allocsizenode(t));
  return cast_uint(lastfree(t) - t->node);
}
#endif

// ---------------------------------------------------------------------------------------------
// Lookups

// Whether search key k1 is the key of node n2. With deadok, a dead key matches a collectable
// search key at the same address (traversal may hand back a key whose entry was removed).
static bool equalkey(const TValue *k1, const Node *n2, bool deadok) {
  lu_byte tt = keytt(n2);
  if (rawtt(k1) != tt) {
    // External strings stay long whatever their length; an equal short key is the same key.
    if (ttisstring(k1) && novariant(tt) == LUA_TSTRING) return luaS_eqstr(tsvalue(k1), keystrval(n2));
    if (deadok && tt == LUA_TDEADKEY && iscollectable(k1)) return gcvalue(k1) == gckey(n2);
    return false;
  }
  switch (withvariant(tt)) {
    case LUA_VNIL: case LUA_VFALSE: case LUA_VTRUE: return true;
    case LUA_VNUMINT: return ivalue(k1) == keyival(n2);
    case LUA_VNUMFLT: return l_numeq(fltvalue(k1), keyval(n2).n);
    case LUA_VLIGHTUSERDATA: return pvalue(k1) == keyval(n2).p;
    case LUA_VLCF: return fvalue(k1) == keyval(n2).f;
    case LUA_VLNGSTR: return luaS_eqstr(tsvalue(k1), keystrval(n2));
    default: return gcvalue(k1) == gckey(n2);
  }
}

// The node holding key, or NULL.
static Node *getgenericnode(Table *t, const TValue *key, bool deadok) {
  Node *n = mainpositionTV(t, key);
  for (;;) {
    if (equalkey(key, n, deadok)) return n;
    int nx = gnext(n);
    if (nx == 0) return NULL;
    n += nx;
  }
}

static const TValue *getgeneric(Table *t, const TValue *key) {
  Node *n = getgenericnode(t, key, false);
  return n ? gval(n) : &luaH_absentkey;
}

// Slot of an integer key in the hash part (the absent-key slot when missing).
static const TValue *hgetint(Table *t, lua_Integer key) {
  Node *n = hashint(t, key);
  for (;;) {
    if (keyisinteger(n) && keyival(n) == key) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return &luaH_absentkey;
    n += nx;
  }
}

const TValue *luaH_Hgetshortstr(Table *t, TString *key) {
  lua_assert(key->tt == LUA_VSHRSTR);
  return luaH_Hfastshortstr(t, key);
}

static inline lu_byte finishnodeget(const TValue *slot, TValue *res) {
  if (!isempty(slot)) setobj(NULL, res, slot);
  return rawtt(slot);
}

lu_byte luaH_getint(Table *t, lua_Integer key, TValue *res) {
  lua_Unsigned u = l_castS2U(key) - 1u;
  if (u < t->asize) {
    lu_byte tag = *getArrTag(t, u);
    if (!tagisempty(tag)) farr2val(t, u, tag, res);
    return tag;
  }
  // A table without a hash part (an empty record, a tree's leaf) answers without the division
  // of the integer hash.
  if (isdummy(t)) return LUA_VABSTKEY;
  return finishnodeget(hgetint(t, key), res);
}

lu_byte luaH_getshortstr(Table *t, TString *key, TValue *res) {
  return finishnodeget(luaH_Hgetshortstr(t, key), res);
}

static const TValue *Hgetstr(Table *t, TString *key) {
  if (strisshr(key)) return luaH_Hgetshortstr(t, key);
  if (TString *twin = luaS_twin(key)) return luaH_Hgetshortstr(t, twin);
  TValue ko;
  setsvalue(NULL, &ko, key);
  return getgeneric(t, &ko);
}

lu_byte luaH_getstr(Table *t, TString *key, TValue *res) { return finishnodeget(Hgetstr(t, key), res); }

lu_byte luaH_get(Table *t, const TValue *key, TValue *res) {
  switch (ttypetag(key)) {
    case LUA_VSHRSTR: return luaH_getshortstr(t, tsvalue(key), res);
    case LUA_VLNGSTR:
      if (TString *twin = luaS_twin(tsvalue(key))) return luaH_getshortstr(t, twin, res);
      return finishnodeget(getgeneric(t, key), res);
    case LUA_VNUMINT: return luaH_getint(t, ivalue(key), res);
    case LUA_VNIL: return LUA_VABSTKEY;
    case LUA_VNUMFLT: {
      lua_Integer k;
      if (exactint(fltvalue(key), &k)) return luaH_getint(t, k, res);
      return finishnodeget(getgeneric(t, key), res);
    }
    default: return finishnodeget(getgeneric(t, key), res);
  }
}

// ---------------------------------------------------------------------------------------------
// Hash parts

// Allocates a hash part of 2^lsize nodes, all unused. Raises the memory error.
static void clearnodes(Node *node, size_t n) {
  for (size_t i = 0; i < n; i++) {
    Node *nd = &node[i];
    gnext(nd) = 0;
    setnilkey(nd);
    keyval(nd).gc = NULL;
    setempty(gval(nd));
  }
}

static Node *newhashpart(lua_State *L, int lsize) {
  size_t n = cast_sizet(1) << lsize;
  size_t extra = cursorspace(lsize);
  char *block = cast_charp(luaM_malloc_(L, extra + n * sizeof(Node), 0));
  Node *node = cast(Node *, block + extra);
  clearnodes(node, n);
  if (hascursor(lsize)) cast(Node **, node)[-1] = node + n;
  return node;
}

static void freehashpart(lua_State *L, Node *node, int lsize) {
  size_t extra = cursorspace(lsize);
  luaM_free_(L, cast_charp(node) - extra, extra + (cast_sizet(1) << lsize) * sizeof(Node));
}

// Frees a hash part of t that is not t's room. (A block of its own may well start right after
// the header of a table made without room: the pool hands out neighbours.)
static void dropnodes(lua_State *L, Table *t, Node *node, int lsize) {
  if (!((t->flags & BITINLINE) && node == roomnodesof(t, lsize))) freehashpart(L, node, lsize);
}

// A node with no key, or NULL when the hash part is full.
static Node *getfreepos(Table *t) {
  if (isdummy(t)) return NULL;
  if (hascursor(t->lsizenode)) {
    Node *&lf = lastfree(t);
    while (lf > t->node) {
      lf--;
      if (keyisnil(lf)) return lf;
    }
    return NULL;
  }
  for (int i = sizenode(t) - 1; i >= 0; i--)
    if (keyisnil(gnode(t, i))) return gnode(t, i);
  return NULL;
}

// Moves the occupant of node mp, which is not in its own main position (othern, where its
// chain starts), to the free node f: the chain is relinked through f and mp is left for the
// caller to fill.
static inline void movetofree(Node *othern, Node *mp, Node *f) {
  while (othern + gnext(othern) != mp) othern += gnext(othern);
  gnext(othern) = cast_int(f - othern);
  *f = *mp;
  if (gnext(mp) != 0) {
    gnext(f) += cast_int(mp - f);
    gnext(mp) = 0;
  }
}

// Puts a key that is not in the table into the hash part. Returns the node that received it,
// or NULL when no free node exists (the table is then unchanged).
static Node *hashinsert(Table *t, const TValue *key, const TValue *value) {
  Node *mp = mainpositionTV(t, key);
  if (!isempty(gval(mp)) || isdummy(t)) {
    Node *f = getfreepos(t);
    if (f == NULL) return NULL;
    lua_assert(!isdummy(t));
    Node *othern = mainpositionfromnode(t, mp);
    if (othern != mp) {
      // The occupant is not in its own main position: move it to the free node.
      movetofree(othern, mp, f);
      setempty(gval(mp));
    } else {
      // The occupant is at home: the new key goes to the free node, chained right after it.
      if (gnext(mp) != 0) gnext(f) = cast_int((mp + gnext(mp)) - f);
      else lua_assert(gnext(f) == 0);
      gnext(mp) = cast_int(f - mp);
      mp = f;
    }
  }
  setnodekey(NULL, mp, key);
  setobj2t(NULL, gval(mp), value);
  return mp;
}

// ---------------------------------------------------------------------------------------------
// Resizing

// Copies a value into array slot k (1-based).
static inline void arrset(Table *t, lua_Unsigned k, const TValue *v) { obj2arr(t, k - 1, v); }

// Installs an array block (or none) of n slots.
static void setarray(Table *t, char *block, unsigned n) {
  t->array = block ? cast(Value *, block + cast_sizet(n) * sizeof(Value)) : NULL;
  t->asize = n;
}

struct HashPart {
  Node *node;
  lu_byte lsizenode;
  bool dummy;
};

static HashPart gethashpart(const Table *t) { return {t->node, t->lsizenode, isdummy(t) != 0}; }

static void sethashpart(Table *t, const HashPart &h) {
  t->node = h.node;
  t->lsizenode = h.lsizenode;
  if (h.dummy) setdummy(t);
  else setnodummy(t);
}

// Gives t exactly na array slots and a hash part of 2^ceil(log2 nh) nodes. The caller
// guarantees the hash part can hold every key that does not go to the array. On failure
// (overflow or memory) raises the error and leaves t unchanged.
static void resize(lua_State *L, Table *t, unsigned na, unsigned nh) {
  if (na > MAXASIZE) luaG_runerror(L, msg_overflow);
  luaC_tableresized(L, t);
  unsigned rslots = (t->flags & BITINLINE) ? roomslots(t) : 0; // of an array room; read first
  int rlsize = noderoom(t) ? roomlsize(t) : -1;                  // of a node room; read first
  HashPart newh;
  if (nh == 0) {
    newh = {roomdummy(rslots), 0, true};
  } else {
    int lsize = ceillog2(nh);
    if (lsize > MAXHBITS) luaG_runerror(L, msg_overflow);
    // Not while keys leave the array: they would fill the room before the table points at
    // it, over the head that must stay until then (see below).
    if (lsize <= rlsize && rlsize <= MAXREUSELSIZE && !nodesinline(t) && na >= t->asize) {
      // The whole room, whatever fewer nodes were asked: its size stays readable from the
      // header while the nodes live there.
      clearnodes(roomnodesof(t, rlsize), cast_sizet(1) << rlsize);
      // Until the table points at them the head must stay: a failure below keeps the old
      // part, and a collection during the array's allocation sizes t. An empty node's value
      // bytes are never read.
      *cast(unsigned *, inlinearea(t)) = NODEROOM | cast_uint(rlsize);
      newh = {roomnodesof(t, rlsize), cast_byte(rlsize), false};
    } else {
      newh = {newhashpart(L, lsize), cast_byte(lsize), false};
    }
  }
  unsigned oldasize = t->asize;
  HashPart oldh = gethashpart(t);
  if (na < oldasize) {
    // Keys leaving the array go into the new hash part now, while the old array still exists;
    // the old hash part is put back at once so a failure below leaves the table as it was.
    sethashpart(t, newh);
    for (unsigned k = na + 1; k <= oldasize; k++) {
      TValue v;
      arr2obj(t, k - 1, &v);
      if (!isempty(&v)) {
        TValue key;
        setivalue(&key, cast(lua_Integer, k));
        Node *n = hashinsert(t, &key, &v);
        lua_assert(n != NULL);
        (void)n;
      }
    }
    sethashpart(t, oldh);
  }
  // The new array block. The room holds the array only while there is no hash part: with one,
  // the room's first word keeps its slot count.
  char *newblock = NULL;
  char *oldblock = oldasize > 0 ? arrayblock(t) : NULL;
  bool inroom = arrayinline(t);
  bool useroom = rslots > 0 && na > 0 && na <= rslots && newh.dummy;
  bool reallocated = false;
  size_t oldp = cast_sizet(oldasize) * sizeof(Value);
  size_t newp = cast_sizet(na) * sizeof(Value);
  if (na == oldasize && inroom == useroom) {
    newblock = oldblock;
  } else if (useroom && inroom) {
    // Within the room: payloads end right before the hint, tags follow it, so both move.
    newblock = inlinearea(t);
    if (na > oldasize) {
      memmove(newblock + newp, newblock + oldp, sizeof(unsigned) + oldasize);
      memmove(newblock + newp - oldp, newblock, oldp);
    } else {
      memmove(newblock, newblock + oldp - newp, newp);
      memmove(newblock + newp, newblock + oldp, sizeof(unsigned) + na);
    }
  } else if (oldasize > 0 && na > oldasize && !inroom && !useroom) {
    // Growing: the block is reallocated (often in place, small arrays grow one slot at a time
    // in constructors) and its parts moved up. A failed reallocation leaves the old block as
    // it was.
    newblock = cast_charp(luaM_realloc_(L, oldblock, arraybytes(oldasize), arraybytes(na)));
    if (newblock == NULL) {
      if (!newh.dummy) dropnodes(L, t, newh.node, newh.lsizenode);
      luaM_error(L);
    }
    reallocated = true;
    // Hint and tags first (they only move up), then the payloads of keys 1..oldasize, which
    // end right before the new hint.
    memmove(newblock + newp, newblock + oldp, sizeof(unsigned) + oldasize);
    memmove(newblock + newp - oldp, newblock, oldp);
  } else if (na > 0) {
    newblock = useroom ? inlinearea(t) : cast_charp(luaM_realloc_(L, NULL, 0, arraybytes(na)));
    if (newblock == NULL) {
      if (!newh.dummy) dropnodes(L, t, newh.node, newh.lsizenode);
      luaM_error(L);
    }
    unsigned keep = na < oldasize ? na : oldasize;
    if (keep > 0) {
      // Payloads of keys 1..keep end right before the hint; the hint and tags follow it.
      size_t pbytes = cast_sizet(keep) * sizeof(Value);
      memcpy(newblock + newp - pbytes, cast_charp(t->array) - pbytes, pbytes);
      memcpy(newblock + newp, t->array, sizeof(unsigned) + keep);
    }
  }
  // A block of its own is given back once its contents moved (a grown block was reallocated).
  if (oldblock != NULL && !inroom && !reallocated && newblock != oldblock)
    luaM_free_(L, oldblock, arraybytes(oldasize));
  setarray(t, newblock, na);
  if (rslots > 0 && !newh.dummy) *cast(unsigned *, inlinearea(t)) = rslots;
  if (na > 0) {
    lenhint(t) = na / 2;
    for (unsigned k = oldasize; k < na; k++) *getArrTag(t, k) = LUA_VEMPTY;
  }
  // Move the old hash entries.
  sethashpart(t, newh);
  if (!oldh.dummy) {
    size_t oldn = cast_sizet(1) << oldh.lsizenode;
    for (size_t i = 0; i < oldn; i++) {
      Node *old = &oldh.node[i];
      if (isempty(gval(old))) continue;
      if (keyisinteger(old) && l_castS2U(keyival(old)) - 1u < na) {
        arrset(t, l_castS2U(keyival(old)), gval(old));
      } else {
        TValue key;
        getnodekey(L, &key, old);
        Node *n = hashinsert(t, &key, gval(old));
        lua_assert(n != NULL);
        (void)n;
      }
    }
    dropnodes(L, t, oldh.node, oldh.lsizenode);
  }
  // Nodes that left the room leave its size in its first word.
  if (rlsize >= 0 && !nodesinline(t)) *cast(unsigned *, inlinearea(t)) = NODEROOM | cast_uint(rlsize);
}

// Number of entries that would have to live in the hash part if the array had na slots.
static lua_Unsigned countoutside(const Table *t, unsigned na) {
  lua_Unsigned n = 0;
  for (unsigned k = na; k < t->asize; k++)
    if (!tagisempty(*getArrTag(t, k))) n++;
  for (int i = 0; i < allocsizenode(t); i++) {
    const Node *nd = gnode(t, i);
    if (isempty(gval(nd))) continue;
    if (keyisinteger(nd) && l_castS2U(keyival(nd)) - 1u < na) continue;
    n++;
  }
  return n;
}

// memmove for the parts of a room: most rooms hold a few slots (a tree node's pair moves 13
// bytes), which two loads and two stores move without a call.
static inline void roommove(char *dst, const char *src, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, src, 8);
    memcpy(&b, src + n - 8, 8);
    memcpy(dst, &a, 8);
    memcpy(dst + n - 8, &b, 8);
  } else {
    memmove(dst, src, n);
  }
}

// A constructor's list growing within the room of a table without hash part: the parts move
// up in place and nothing else changes. Answers whether t was such a table (and now has nasize
// slots). Kept apart from the general resize so that this path pays for no register saving.
static inline bool growinroom(lua_State *L, Table *t, unsigned nasize) {
  if (!(isdummy(t) && nasize > t->asize && arrayinline(t) && nasize <= roomslots(t))) return false;
  luaC_tableresized(L, t);
  unsigned oldasize = t->asize;
  char *block = inlinearea(t);
  size_t oldp = cast_sizet(oldasize) * sizeof(Value);
  size_t newp = cast_sizet(nasize) * sizeof(Value);
  // Payloads, hint and tags all move up by the new payloads' bytes: the payload of key 1
  // stays right before the hint, the new keys' payloads take the bytes left below.
  roommove(block + newp - oldp, block, oldp + sizeof(unsigned) + oldasize);
  setarray(t, block, nasize);
  lenhint(t) = nasize / 2;
  for (unsigned k = oldasize; k < nasize; k++) *getArrTag(t, k) = LUA_VEMPTY;
  return true;
}

__attribute__((noinline)) static void resizeslow(lua_State *L, Table *t, unsigned nasize, unsigned nhsize) {
  // A caller asking for too few nodes still gets room for every key that must stay.
  lua_Unsigned need = countoutside(t, nasize);
  if (need > nhsize) {
    if (need > (lua_Unsigned(1) << MAXHBITS)) luaG_runerror(L, msg_overflow);
    nhsize = cast_uint(need);
  }
  resize(L, t, nasize, nhsize);
}

void luaH_resize(lua_State *L, Table *t, unsigned nasize, unsigned nhsize) {
  if (nasize > MAXASIZE) luaG_runerror(L, msg_overflow);
  if (nhsize == 0 && growinroom(L, t, nasize)) return;
  resizeslow(L, t, nasize, nhsize);
}

[[gnu::noinline]] static void resizearrayslow(lua_State *L, Table *t, unsigned nasize) {
  if (nasize <= MAXINLINE && growinroom(L, t, nasize)) return; // no hash part: none to keep
  luaH_resize(L, t, nasize, cast_uint(allocsizenode(t)));
}

void luaH_resizearray(lua_State *L, Table *t, unsigned nasize) {
  // A constructor's list that ends in a call (`{f(x), g(x)}`) grows by a slot or so within the
  // room made for it: growinroom's work, done here without a call and without register saving
  // (the slow way is a tail call). dummyslots is 0 unless t has no hash part and an array room.
  // Only a list of one slot so far: its payload, hint and tag (13 bytes) move with two
  // overlapping word copies, and nothing here needs a call.
  unsigned oldasize = t->asize;
  if (oldasize == 1 && nasize <= dummyslots(t) && nasize > oldasize && !issliced(t) &&
      cast_charp(t->array) == inlinearea(t) + sizeof(Value)) {
    char *block = inlinearea(t);
    constexpr size_t n = sizeof(Value) + sizeof(unsigned) + 1;
    static_assert(n >= 8 && n <= 16, "a one-slot list moves as two words");
    std::uint64_t a, b;
    std::memcpy(&a, block, 8);
    std::memcpy(&b, block + n - 8, 8);
    char *dst = block + cast_sizet(nasize - 1) * sizeof(Value);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
    setarray(t, block, nasize);
    lenhint(t) = nasize / 2;
    for (unsigned k = oldasize; k < nasize; k++) *getArrTag(t, k) = LUA_VEMPTY;
    return;
  }
  resizearrayslow(L, t, nasize);
}

// ---------------------------------------------------------------------------------------------
// Rehash: choosing new sizes when a key finds no room

#define MAXABITS 31

// nums is cleared as far as it is used: a rehash of a small table touches two or three of its
// words, and clearing all of them (a string store the processor starts slowly) cost as much as
// the rest of the count. The first eight words (keys up to 128) are always cleared, by plain
// stores: the compiler turns the clearing loop into a string store as well, which then runs only
// for larger keys, in tables whose rehash costs more than that store anyway.
struct Counters {
  lua_Unsigned nums[MAXABITS + 1]; // nums[i]: integer keys k with ceil(log2 k) == i
  int top;                         // nums[0..top] hold counts (top >= 7); the words above count as 0
  lua_Unsigned na;                 // integer keys counted
  lua_Unsigned total;              // all keys
  bool deleted;                    // removed entries were seen
};

static inline void addnum(Counters *c, int lg, lua_Unsigned n) {
  while (c->top < lg) c->nums[++c->top] = 0;
  c->nums[lg] += n;
}

static bool countint(lua_Integer key, Counters *c) {
  lua_Unsigned u = l_castS2U(key);
  if (u - 1u < MAXASIZE) { // 1 <= key <= 2^31
    addnum(c, ceillog2(u), 1);
    c->na++;
    return true;
  }
  return false;
}

static void numusehash(const Table *t, Counters *c) {
  for (int i = allocsizenode(t) - 1; i >= 0; i--) {
    const Node *n = gnode(t, i);
    if (isempty(gval(n))) {
      if (!keyisnil(n)) c->deleted = true;
    } else {
      c->total++;
      if (keyisinteger(n)) countint(keyival(n), c);
    }
  }
}

static void numusearray(const Table *t, Counters *c) {
  unsigned asize = t->asize;
  unsigned k = 1; // next key
  for (int lg = 0; lg <= MAXABITS && k <= asize; lg++) {
    unsigned lim = lg == 0 ? 1u : (1u << lg); // slice lg holds keys up to 2^lg
    if (lim > asize) lim = asize;
    lua_Unsigned used = 0;
    for (; k <= lim; k++)
      if (!tagisempty(*getArrTag(t, k - 1))) used++;
    addnum(c, lg, used);
    c->na += used;
    c->total += used;
  }
}

// Chooses the array size: the largest 2^i with a key in slice i and at least a third of its
// slots in use. Sets *narray to the number of keys that go to the array.
static unsigned computesizes(const Counters *c, lua_Unsigned *narray) {
  lua_Unsigned a = 0, optimal = 0, nkeys = 0;
  // (the slices above top hold no key: they would change nothing)
  for (int i = 0; i <= c->top && (lua_Unsigned(1) << i) <= 3 * c->na; i++) {
    lua_Unsigned twotoi = lua_Unsigned(1) << i;
    lua_Unsigned n = c->nums[i];
    a += n;
    if (n > 0 && 3 * a >= twotoi) {
      optimal = twotoi;
      nkeys = a;
    }
  }
  *narray = nkeys;
  return cast_uint(optimal);
}

static void rehash(lua_State *L, Table *t, const TValue *ek) {
  Counters c;
  for (int i = 0; i < 8; i++) c.nums[i] = 0;
  c.top = 7;
  c.na = 0;
  c.deleted = false;
  c.total = 1; // the key being inserted
  if (ttisinteger(ek)) countint(ivalue(ek), &c);
  numusehash(t, &c);
  unsigned asize;
  lua_Unsigned arraykeys;
  if (c.na == 0) {
    asize = t->asize; // no integer keys: the array stays as it is
    arraykeys = 0;
  } else {
    numusearray(t, &c);
    asize = computesizes(&c, &arraykeys);
  }
  lua_Unsigned nh = c.total - arraykeys;
  if (c.deleted) nh += nh / 4; // a table that keeps losing and gaining keys gets spare nodes
  if (nh > (lua_Unsigned(1) << MAXHBITS)) nh = (lua_Unsigned(1) << MAXHBITS) + 1; // overflow error
  resize(L, t, asize, cast_uint(nh));
}

// ---------------------------------------------------------------------------------------------
// Insertion and pre-set stores

// Adds a key that is not in the table (neither in the array nor in the hash part).
static void newkey(lua_State *L, Table *t, const TValue *key, TValue *value) {
  TValue aux;
  bool anchored = false;
  switch (ttypetag(key)) {
    case LUA_VNIL: luaG_runerror(L, "table index is nil");
    case LUA_VNUMFLT: {
      lua_Number f = fltvalue(key);
      lua_Integer k;
      if (exactint(f, &k)) {
        setivalue(&aux, k);
        key = &aux;
      } else if (l_numisnan(f)) {
        luaG_runerror(L, "table index is NaN");
      }
      break;
    }
    case LUA_VLNGSTR: {
      TString *ts = tsvalue(key);
      if (isshortlng(ts)) {
        // Short keys are always interned strings; keep the new one reachable while the
        // insertion may allocate.
        ts = luaS_normstr(L, ts);
        setsvalue(L, &aux, ts);
        key = &aux;
        setsvalue2s(L, L->top.p, ts);
        L->top.p++;
        anchored = true;
      }
      break;
    }
    default: break;
  }
  if (!ttisnil(value)) {
    lua_assert(!(ttisinteger(key) && l_castS2U(ivalue(key)) - 1u < t->asize));
    if (hashinsert(t, key, value) == NULL) {
      rehash(L, t, key);
      luaH_set(L, t, key, value); // cannot fail now: there is room
    } else {
      luaC_barrierback(L, obj2gco(t), key);
    }
  }
  if (anchored) L->top.p--;
}

// Pre-set code of a hash slot found for key.
static inline int psetnode(Table *t, const TValue *slot, TValue *val) {
  if (isabstkey(slot)) return HNOTFOUND;
  if (isempty(slot)) return cast_int(cast(const Node *, cast(const void *, slot)) - t->node) + HFIRSTNODE;
  setobj(NULL, cast(TValue *, slot), val);
  return HOK;
}

// Whether a store into a missing or empty key may skip the `__newindex` check.
static inline bool nonewindex(const Table *t) {
  return t->metatable == NULL || (t->metatable->flags & (1u << TM_NEWINDEX));
}

int luaH_psetint(Table *t, lua_Integer key, TValue *val) {
  lua_Unsigned u = l_castS2U(key) - 1u;
  if (u < t->asize) {
    lu_byte *tag = getArrTag(t, u);
    if (nonewindex(t)) { // else a present slot may belong to a read-only table (luaH_fastseti)
      fval2arr(t, u, tag, val);
      return HOK;
    }
    return ~cast_int(u);
  }
  return psetnode(t, hgetint(t, key), val);
}

int luaH_psetshortstr(Table *t, TString *key, TValue *val) {
  return luaH_psetshortstrat(t, key, luaH_Hgetshortstr(t, key), val);
}

int luaH_psetshortstrat(Table *t, TString *key, const TValue *slot, TValue *val) {
  if (l_unlikely(key->extra & STRCLASSKEY)) luaH_classchanged();
  if (!isempty(slot)) { // present with a value: overwrite
    setobj(NULL, cast(TValue *, slot), val);
    return HOK;
  }
  if (nonewindex(t)) {
    if (ttisnil(val)) return HOK; // nil into a missing or empty key changes nothing
    if (isabstkey(slot) && !(isblack(t) && iswhite(key))) {
      TValue k;
      setsvalue(NULL, &k, key);
      if (hashinsert(t, &k, val) != NULL) {
        invalidateTMcache(t);
        return HOK;
      }
      return HNOTFOUND; // no free node: the full path rehashes
    }
    if (!isabstkey(slot)) { // an emptied slot that still holds its (live) key: refill it
      setobj(NULL, cast(TValue *, slot), val);
      invalidateTMcache(t); // the key may name a metamethod whose absence is cached
      return HOK;
    }
  }
  return psetnode(t, slot, val);
}

bool luaH_newshortstrtaken(Table *t, TString *key, const TValue *val) {
  if (!hascursor(t->lsizenode)) {
    // A hash part of at most 4 nodes (a record in its room): hashinsert's steps with the key's
    // type known and the free node found by the same downward scan, without the calls.
    Node *node = t->node;
    unsigned mask = cast_uint(sizenode(t)) - 1u;
    Node *f = NULL;
    for (int i = cast_int(mask); i >= 0; i--) {
      if (keyisnil(node + i)) {
        f = node + i;
        break;
      }
    }
    if (f == NULL) return false;
    Node *mp = node + (key->hash & mask);
    Node *othern = keyisshrstr(mp) ? node + (keystrval(mp)->hash & mask) : mainpositionfromnode(t, mp);
    if (othern != mp) {
      // The occupant is not in its own main position: it moves to the free node.
      movetofree(othern, mp, f);
    } else {
      // The occupant is at home: the key goes to the free node, chained right after it.
      if (gnext(mp) != 0) gnext(f) = cast_int((mp + gnext(mp)) - f);
      gnext(mp) = cast_int(f - mp);
      mp = f;
    }
    mp->u.key_val.gc = obj2gco(key);
    mp->u.key_tt = ctb(LUA_VSHRSTR);
    setobj(NULL, gval(mp), val);
    invalidateTMcache(t);
    return true;
  }
  TValue k;
  setsvalue(NULL, &k, key);
  if (hashinsert(t, &k, val) == NULL) return false;
  invalidateTMcache(t);
  return true;
}

int luaH_psetstr(Table *t, TString *key, TValue *val) {
  if (strisshr(key)) return luaH_psetshortstr(t, key, val);
  TValue ko;
  setsvalue(NULL, &ko, key);
  return luaH_pset(t, &ko, val);
}

// Whether a key is a long string object with short contents: the table files it as its
// interned twin, which may be the key of remembered class look-ups.
static inline bool shortextkey(const TValue *key) {
  return ttislngstring(key) && isshortlng(tsvalue(key));
}

int luaH_pset(Table *t, const TValue *key, TValue *val) {
  switch (ttypetag(key)) {
    case LUA_VSHRSTR: return luaH_psetshortstr(t, tsvalue(key), val);
    case LUA_VLNGSTR: {
      if (TString *twin = luaS_twin(tsvalue(key))) return luaH_psetshortstr(t, twin, val);
      const TValue *slot = getgeneric(t, key);
      // A present key with short contents is the interned twin, which carries the mark.
      if (shortextkey(key) && !isabstkey(slot) &&
          (keystrval(cast(const Node *, cast(const void *, slot)))->extra & STRCLASSKEY))
        luaH_classchanged();
      return psetnode(t, slot, val);
    }
    case LUA_VNUMINT: return luaH_psetint(t, ivalue(key), val);
    case LUA_VNIL: return HNOTFOUND;
    case LUA_VNUMFLT: {
      lua_Integer k;
      if (exactint(fltvalue(key), &k)) return luaH_psetint(t, k, val);
      return psetnode(t, getgeneric(t, key), val);
    }
    default: return psetnode(t, getgeneric(t, key), val);
  }
}

void luaH_finishset(lua_State *L, Table *t, const TValue *key, TValue *value, int hres) {
  lua_assert(hres != HOK && hres != HNOTATABLE);
  // The table may be a metatable: a string field appearing may be a metamethod whose absence
  // is cached. Other keys can never name a metamethod.
  if (ttisstring(key)) {
    invalidateTMcache(t);
    if (ttisshrstring(key) && (tsvalue(key)->extra & STRCLASSKEY)) {
      luaH_classchanged();
    } else if (shortextkey(key)) {
      // Remembered look-ups mark the interned string they were made with, the twin the key
      // is filed as (found or made here once, for newkey too).
      if (luaS_normstr(L, tsvalue(key))->extra & STRCLASSKEY) luaH_classchanged();
    }
  }
  if (hres == HNOTFOUND) {
    newkey(L, t, key, value);
  } else if (hres > 0) {
    setobj2t(L, gval(gnode(t, hres - HFIRSTNODE)), value);
  } else {
    obj2arr(t, cast_uint(~hres), value);
  }
}

void luaH_set(lua_State *L, Table *t, const TValue *key, TValue *value) {
  int hres = luaH_pset(t, key, value);
  if (hres != HOK) luaH_finishset(L, t, key, value, hres);
}

void luaH_setint(lua_State *L, Table *t, lua_Integer key, TValue *value) {
  int hres = luaH_psetint(t, key, value);
  if (hres != HOK) {
    TValue k;
    setivalue(&k, key);
    luaH_finishset(L, t, &k, value, hres);
  }
}

// ---------------------------------------------------------------------------------------------
// Creation, size, freeing

// A table object of sz bytes, not yet set up: the pool's block taken here without a call
// (the size is known at most call sites), luaC_newobj for the rest.
static inline Table *newtableobj(lua_State *L, size_t sz) {
  char *p = cast_charp(luaM_pooltake(L, sz));
  // (the object in a variable first: gco2t may read its argument twice)
  GCObject *o = l_likely(p != NULL) ? luaC_linknew(G(L), p, LUA_VTABLE, 0) : luaC_newobj(L, LUA_VTABLE, sz);
  return gco2t(o);
}

Table *luaH_new(lua_State *L) {
  Table *t = newtableobj(L, sizeof(Table));
  t->metatable = NULL;
  t->flags = cast_byte(maskflags | BITDUMMY); // every fast metamethod known absent; no hash part
  t->lsizenode = 0;
  t->asize = 0;
  t->array = NULL;
  t->node = dummynode;
  t->gclist = NULL;
  return t;
}

// A table for a constructor of na list items and nh record fields: with its array part or,
// without list items, its hash part inside the object when small enough; otherwise a table as
// luaH_new makes it, which the caller sizes with luaH_resize.
Table *luaH_newroom(lua_State *L, unsigned na, unsigned nh) {
  if (na == 0 && nh > 0 && nh <= (1u << MAXROOMLSIZE)) {
    int lsize = ceillog2(nh);
    size_t n = cast_sizet(1) << lsize;
    Table *t = newtableobj(L, sizeof(Table) + cursorspace(lsize) + n * sizeof(Node));
    t->metatable = NULL;
    t->flags = cast_byte(maskflags | BITINLINE);
    t->asize = 0;
    t->array = NULL;
    t->gclist = NULL;
    t->lsizenode = cast_byte(lsize);
    Node *node = roomnodes(t);
    clearnodes(node, n);
    if (hascursor(lsize)) cast(Node **, node)[-1] = node + n;
    t->node = node;
    return t;
  }
  if (na == 0 || na > MAXINLINE) return luaH_new(L);
  unsigned slots = na < MININLINE ? MININLINE : na;
  Table *t = newtableobj(L, sizeof(Table) + arraybytes(slots));
  t->metatable = NULL;
  t->flags = cast_byte(maskflags | BITDUMMY | BITINLINE);
  t->lsizenode = 0;
  t->node = roomdummy(slots);
  t->gclist = NULL;
  setarray(t, inlinearea(t), na);
  lenhint(t) = na / 2;
  for (unsigned k = 0; k < na; k++) *getArrTag(t, k) = LUA_VEMPTY;
  return t;
}

// Bytes of a table whose one part is its node room (a record from a constructor: the most
// common table the collector counts and frees), or 0 for any other table.
static inline size_t roomrecordbytes(const Table *t) {
  if (!(t->flags & BITINLINE) || t->asize != 0 || t->node != roomnodes(t)) return 0;
  return sizeof(Table) + cursorspace(t->lsizenode) + cast_sizet(sizenode(t)) * sizeof(Node);
}

size_t luaH_sizeslow(Table *t) {
  // A list in its room and nothing else (a tree's inner node): the header tells its size.
  if (isdummy(t)) {
    unsigned k = dummyslots(t);
    if (k > 0 && (t->asize == 0 || arrayinline(t))) return sizeof(Table) + arraybytes(k);
  }
  if (size_t rb = roomrecordbytes(t)) return rb;
  size_t sz = objectbytes(t);
  if (t->asize > 0 && !arrayinline(t)) sz += arraybytes(t->asize);
  if (!isdummy(t) && !nodesinline(t)) sz += cursorspace(t->lsizenode) + cast_sizet(sizenode(t)) * sizeof(Node);
  return sz;
}

void luaH_free(lua_State *L, Table *t) {
  // The shapes most tables have, sized from the header alone: nothing but the header, or a
  // list in its room.
  if (isdummy(t)) {
    unsigned k = dummyslots(t);
    if (k > 0) {
      if (t->asize == 0 || arrayinline(t)) {
        luaM_freefast(L, t, sizeof(Table) + arraybytes(k));
        return;
      }
    } else if (t->asize == 0 && !(t->flags & BITINLINE)) {
      luaM_freefast(L, t, sizeof(Table));
      return;
    }
  } else if (size_t rb = roomrecordbytes(t)) {
    luaM_freefast(L, t, rb);
    return;
  }
  if (!isdummy(t)) dropnodes(L, t, t->node, t->lsizenode);
  if (t->asize > 0 && !arrayinline(t)) luaM_free_(L, arrayblock(t), arraybytes(t->asize));
  luaM_freefast(L, t, objectbytes(t));
}

// ---------------------------------------------------------------------------------------------
// Length

static inline bool arrempty(const Table *t, lua_Unsigned k) { return tagisempty(*getArrTag(t, k - 1)); }

static inline bool hashempty(Table *t, lua_Unsigned k) { return isempty(hgetint(t, l_castU2S(k))); }

// Border in the array between lo (0 or non-empty) and hi (empty).
static unsigned binsearcharray(const Table *t, unsigned lo, unsigned hi) {
  while (hi - lo > 1u) {
    unsigned m = lo + (hi - lo) / 2;
    if (arrempty(t, m)) hi = m;
    else lo = m;
  }
  return lo;
}

// Border beyond the array: key i (> array size) is present. A random first step and random
// doublings keep a crafted table from forcing a long search.
static lua_Unsigned hash_search(lua_State *L, Table *t, lua_Unsigned i, unsigned asize) {
  lua_Unsigned seed = G(L)->seed;
  int w = ceillog2(asize == 0 ? 1 : asize);
  lua_Unsigned j = i + (seed & ((lua_Unsigned(1) << w) - 1)) + 1;
  seed >>= w;
  const lua_Unsigned maxint = l_castS2U(LUA_MAXINTEGER);
  while (!hashempty(t, j)) {
    i = j;
    if (j <= (lua_Unsigned(1) << 62) - 2) {
      j = 2 * j + (seed & 1);
      seed >>= 1;
    } else {
      if (!hashempty(t, maxint)) return maxint;
      j = maxint;
      break;
    }
  }
  while (j - i > 1u) {
    lua_Unsigned m = i + (j - i) / 2;
    if (hashempty(t, m)) j = m;
    else i = m;
  }
  return i;
}

lua_Unsigned luaH_getn(lua_State *L, Table *t) {
  unsigned n = t->asize;
  if (n > 0) {
    unsigned limit = lenhint(t);
    if (limit == 0) limit = 1;
    if (limit > n) limit = n;
    if (arrempty(t, limit)) {
      unsigned k = limit;
      for (int step = 0; step < 4 && k > 1; step++) {
        k--;
        if (!arrempty(t, k)) {
          lenhint(t) = k;
          return k;
        }
      }
      // k is the last key looked at, and it is empty.
      unsigned b = binsearcharray(t, 0, k);
      lenhint(t) = b;
      return b;
    }
    // Key 'limit' holds a value.
    unsigned k = limit;
    for (int step = 0; step < 4 && k < n; step++) {
      k++;
      if (arrempty(t, k)) {
        lenhint(t) = k - 1;
        return k - 1;
      }
    }
    if (arrempty(t, n)) {
      unsigned b = binsearcharray(t, k, n);
      lenhint(t) = b;
      return b;
    }
    lenhint(t) = n;
  }
  // Key n holds a value (or n is 0): the border may lie in the hash part.
  if (isdummy(t) || hashempty(t, cast(lua_Unsigned, n) + 1)) return n;
  return hash_search(L, t, cast(lua_Unsigned, n) + 1, n);
}

// ---------------------------------------------------------------------------------------------
// Traversal

// Position after key: array slots first (0..asize-1), then nodes. Raises for unknown keys.
// Out of line, so that a traversal step that needs no look-up saves no registers for it.
__attribute__((noinline)) static unsigned findindex(lua_State *L, Table *t, TValue *key, unsigned asize) {
  if (ttisnil(key)) return 0;
  TValue aux;
  if (ttisfloat(key)) {
    lua_Integer k;
    if (exactint(fltvalue(key), &k)) {
      setivalue(&aux, k);
      key = &aux;
    }
  }
  if (ttisinteger(key)) {
    lua_Unsigned u = l_castS2U(ivalue(key));
    if (u - 1u < asize) return cast_uint(u);
  }
  if (ttislngstring(key) && isshortlng(tsvalue(key))) {
    // A removed key is matched by address, and keys with short contents are interned strings:
    // look for the key's interned twin (when there is none, no removed key has these bytes).
    TString *ts = tsvalue(key), *twin = luaS_twin(ts);
    if (twin == NULL) twin = luaS_findshr(G(L), getlngstr(ts), ts->u.lnglen);
    if (twin != NULL) {
      setsvalue(L, &aux, twin);
      key = &aux;
    }
  }
  Node *n = getgenericnode(t, key, true);
  if (n == NULL || isdummy(t)) luaG_runerror(L, "invalid key to 'next'");
  return cast_uint(n - t->node) + 1 + asize;
}

// Whether node n's key is exactly the value k: the same tag and the same bits. Two such keys are
// the same key; keys that differ only here (a float given for an integer key, equal long
// strings in two objects, a key the collector has marked dead) are left to findindex.
static_assert(sizeof(Value) == sizeof(uint64_t), "a key's value is compared as one word");

static inline bool samekeybits(const Node *n, const TValue *k) {
  if (keytt(n) != rawtt(k)) return false;
  uint64_t a, b;
  std::memcpy(&a, &keyval(n), sizeof(a));
  std::memcpy(&b, &k->value_, sizeof(b));
  return a == b;
}

int luaH_next(lua_State *L, Table *t, StkId key) {
  unsigned asize = t->asize;
  global_State *g = G(L);
  unsigned i;
  // A loop over the hash part hands back the key the last step answered: start after its node
  // without looking the key up again.
  if (g->nexttable == t && g->nextnode < cast_uint(allocsizenode(t)) &&
      samekeybits(gnode(t, g->nextnode), s2v(key)))
    i = g->nextnode + 1 + asize;
  else
    i = findindex(L, t, s2v(key), asize);
  for (; i < asize; i++) {
    lu_byte tag = *getArrTag(t, i);
    if (!tagisempty(tag)) {
      setivalue(s2v(key), cast(lua_Integer, i) + 1);
      farr2val(t, i, tag, s2v(key + 1));
      return 1;
    }
  }
  unsigned nsize = cast_uint(allocsizenode(t));
  for (i -= asize; i < nsize; i++) {
    Node *n = gnode(t, i);
    if (!isempty(gval(n))) {
      getnodekey(L, s2v(key), n);
      setobj2s(L, key + 1, gval(n));
      g->nexttable = t;
      g->nextnode = i;
      return 1;
    }
  }
  return 0;
}
