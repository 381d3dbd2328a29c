// ltable.h - Tables: array part, hash part, lookups, pre-set stores, length and traversal.
#pragma once

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "ltm.h"

#include <atomic>
#include <cstdint>

#define gnode(t, i) (&(t)->node[i])
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->u.next)

// Bit 6 of a table's flags: no hash part of its own (uses the shared dummy node).
#define BITDUMMY (1 << 6)
#define NOTBITDUMMY cast_byte(~BITDUMMY)
#define isdummy(t) ((t)->flags & BITDUMMY)
#define setnodummy(t) ((t)->flags &= NOTBITDUMMY)
#define setdummy(t) ((t)->flags |= BITDUMMY)

// Bit 7 of a table's flags: the object was made with room for a small array part or a small
// hash part right after it (a constructor's list or record: one allocation instead of two, and
// the slots next to the header when the collector marks them). A node room's size and an array
// room's slot count are kept where the table does not need the bytes (see ltable.cpp). A part
// that fits lives there, one that outgrows it moves to a block of its own.
#define BITINLINE (1 << 7)

// Clears the cached absence of the fast metamethods (bits 0-5).
#define maskflags cast_byte(~(~0u << 6))
#define invalidateTMcache(t) ((t)->flags &= cast_byte(~maskflags))

#define allocsizenode(t) (isdummy(t) ? 0 : sizenode(t))

// Array part layout: payloads in reverse key order, then the 32-bit length hint at the
// array pointer, then one tag byte per key in key order.
#define lenhint(t) (*cast(unsigned int *, (t)->array))
#define getArrTag(t, k) (cast(lu_byte *, (t)->array) + sizeof(unsigned) + (k))  // k is 0-based
#define getArrVal(t, k) ((t)->array - 1 - (k))                                    // k is 0-based

#define arr2obj(h, k, val) ((val)->tt_ = *getArrTag(h, (k)), (val)->value_ = *getArrVal(h, (k)))
#define obj2arr(h, k, val) (*getArrTag(h, (k)) = (val)->tt_, *getArrVal(h, (k)) = (val)->value_)
#define farr2val(h, k, tag, res) ((res)->tt_ = tag, (res)->value_ = *getArrVal(h, (k)))
#define fval2arr(h, k, tag, val) (*tag = (val)->tt_, *getArrVal(h, (k)) = (val)->value_)

// Result codes of the pre-set operations.
#define HOK 0
#define HNOTFOUND 1
#define HNOTATABLE 2
#define HFIRSTNODE 3

// Fast integer lookup into the array part (k 1-based); otherwise the general one.
#define luaH_fastgeti(t, k, res, tag) \
  { Table *h = t; lua_Unsigned u = l_castS2U(k) - 1u; \
    if ((u < h->asize)) { tag = *getArrTag(h, u); if (!tagisempty(tag)) { farr2val(h, u, tag, res); } } \
    else { tag = luaH_getint(h, (k), res); } }

// A store into an array slot skips the `__newindex` check only when the table can have none: a
// present slot of a table whose metatable has one goes to the full path too, which refuses it
// when the table is read-only (lua_readonlynewindex) and stores it otherwise.
#define luaH_fastseti(t, k, val, hres) \
  { Table *h = t; lua_Unsigned u = l_castS2U(k) - 1u; \
    if ((u < h->asize)) { lu_byte *tag = getArrTag(h, u); \
      if (h->metatable == NULL || (h->metatable->flags & (1u << TM_NEWINDEX))) \
        { fval2arr(h, u, tag, val); hres = HOK; } \
      else hres = ~cast_int(u); } \
    else { hres = luaH_psetint(h, k, val); } }

const TValue *luaH_Hgetshortstr(Table *t, TString *key);

lu_byte luaH_get(Table *t, const TValue *key, TValue *res);
lu_byte luaH_getshortstr(Table *t, TString *key, TValue *res);
lu_byte luaH_getstr(Table *t, TString *key, TValue *res);
lu_byte luaH_getint(Table *t, lua_Integer key, TValue *res);

int luaH_psetint(Table *t, lua_Integer key, TValue *val);
int luaH_psetshortstr(Table *t, TString *key, TValue *val);
// luaH_psetshortstr with the key's slot already looked up (luaH_Hgetshortstr's answer).
int luaH_psetshortstrat(Table *t, TString *key, const TValue *slot, TValue *val);
int luaH_psetstr(Table *t, TString *key, TValue *val);
int luaH_pset(Table *t, const TValue *key, TValue *val);

void luaH_setint(lua_State *L, Table *t, lua_Integer key, TValue *value);
void luaH_set(lua_State *L, Table *t, const TValue *key, TValue *value);
void luaH_finishset(lua_State *L, Table *t, const TValue *key, TValue *value, int hres);
Table *luaH_new(lua_State *L);
// A new table for a constructor of na list items and nh record fields. A small array part of
// na empty slots, or without list items a small hash part for nh keys, is made in the same
// allocation; the caller checks the sizes and resizes what is missing. Allocates once: the
// caller anchors the table before anything else allocates.
Table *luaH_newroom(lua_State *L, unsigned na, unsigned nh);
void luaH_resize(lua_State *L, Table *t, unsigned nasize, unsigned nhsize);
void luaH_resizearray(lua_State *L, Table *t, unsigned nasize);
// Index of the lowest node the free-node search has reached: until the table is resized, a
// key that needs a free node (a new one, or one moved out of another key's main position)
// goes below it. Meaningful only for hash parts of at least 8 nodes.
unsigned luaH_freecursor(const Table *t);
size_t luaH_sizeslow(Table *t);
// Hash parts of 8 nodes or more keep a free cursor just before their first node.
#define hascursor(lsize) ((lsize) >= 3)
#define cursorspace(lsize) (hascursor(lsize) ? sizeof(Node *) : 0)

// Bytes of t and the parts it owns, as the accounting counted them.
inline size_t luaH_size(Table *t) {
  // The two shapes the collector counts most, sized from the header alone: an empty table made
  // without room, which owns nothing but itself, and a record whose nodes live in the room
  // made with it (see ltable.cpp).
  unsigned shape = t->flags & (BITDUMMY | BITINLINE);
  if (t->asize == 0) {
    if (shape == BITDUMMY) return sizeof(Table);
    size_t cur = cursorspace(t->lsizenode);
    if (shape == BITINLINE && t->node == cast(Node *, cast_charp(t) + sizeof(Table) + cur))
      return sizeof(Table) + cur + (cast_sizet(1) << t->lsizenode) * sizeof(Node);
  }
  return luaH_sizeslow(t);
}
void luaH_free(lua_State *L, Table *t);
int luaH_next(lua_State *L, Table *t, StkId key);
lua_Unsigned luaH_getn(lua_State *L, Table *t);

// What lookups return for a missing key (tag LUA_VABSTKEY).
extern const TValue luaH_absentkey;

// The slot of a short-string key, or &luaH_absentkey. Inline: field reads in the interpreter
// and metamethod lookups walk the chain without a call. The key's address is compared first:
// a node of another key almost never shares it, so a miss costs one test per node.
static inline const TValue *luaH_Hfastshortstr(Table *t, TString *key) {
  Node *n = t->node + (key->hash & (cast_uint(sizenode(t)) - 1u));  // lmod, without a sign extension
  const GCObject *k = cast(const GCObject *, cast(const void *, key));
  for (;;) {
    if (keyval(n).gc == k && keyisshrstr(n)) return gval(n);
    int nx = gnext(n);
    if (nx == 0) return &luaH_absentkey;
    n += nx;
  }
}

// luaH_getshortstr, inline.
static inline lu_byte luaH_fastgetshortstr(Table *t, TString *key, TValue *res) {
  const TValue *slot = luaH_Hfastshortstr(t, key);
  if (!isempty(slot)) setobj(NULL, res, slot);
  return rawtt(slot);
}

// The age of every remembered class look-up (the interpreter's class cache, lvm.cpp): such a
// look-up stays valid while this count is unchanged. It goes up at every store into any table
// under a short-string key marked STRCLASSKEY (the keys looked up, and "__index"), and at every
// collector's atomic phase (weak entries cleared; objects about to be freed, whose addresses
// could come back). Shared by all states: a rise made for one only costs the others a refill.
extern std::atomic<std::uint64_t> luaH_classepoch;

static inline void luaH_classchanged() { luaH_classepoch.fetch_add(1, std::memory_order_relaxed); }

// luaH_psetshortstr with the overwrite of a present value inline; every other case (a new
// key, an empty slot, __newindex, a key of remembered class look-ups) goes to the full function.
static inline int luaH_fastpsetshortstr(Table *t, TString *key, TValue *val) {
  const TValue *slot = luaH_Hfastshortstr(t, key);
  if (!isempty(slot) && !(key->extra & STRCLASSKEY)) {
    setobj(NULL, cast(TValue *, slot), val);
    return HOK;
  }
  return luaH_psetshortstrat(t, key, slot, val);
}

// luaH_fastnewshortstr's insertion when the key's main position is taken: false, with nothing
// changed, when the hash part has no free node.
bool luaH_newshortstrtaken(Table *t, TString *key, const TValue *val);

// A store of a new short-string key (a record's fields filled in one after another): the key
// and value go into the hash part where luaH_psetshortstrat would put them, straight into the
// main position when that is free. Answers false, with nothing changed, in every other case:
// the key's look-up (slot) did not answer it absent, the value is nil, a __newindex may apply,
// the table is black and the key white (the key would need a barrier), or the hash part is
// full. The caller does the value's barrier.
static inline bool luaH_fastnewshortstr(Table *t, TString *key, const TValue *slot, const TValue *val) {
  if (!isabstkey(slot) || ttisnil(val) || isdummy(t) || (isblack(t) && iswhite(key))) return false;
  if (t->metatable != NULL && !(t->metatable->flags & (1u << TM_NEWINDEX))) return false;
  Node *mp = t->node + (key->hash & (cast_uint(sizenode(t)) - 1u));
  if (!isempty(gval(mp))) return luaH_newshortstrtaken(t, key, val);
  mp->u.key_val.gc = obj2gco(key);
  mp->u.key_tt = ctb(LUA_VSHRSTR);
  setobj(NULL, gval(mp), val);
  invalidateTMcache(t); // the table may be a metatable, and the key a metamethod's name
  return true;
}

// A store of a short-string key whose main position in t has never held a key since the
// hash part was made: no key filed from there exists, so the key is absent and goes straight
// in, without a look-up first (a record's fields filled one after another, in a hash part
// made for them). False, with nothing changed, whenever that does not hold or a plain
// insertion would not do (nil value, a possible __newindex, a barrier the key would need).
// The caller does the value's barrier.
static inline bool luaH_fastnewshortstrfree(Table *t, TString *key, const TValue *val) {
  Node *mp = t->node + (key->hash & (cast_uint(sizenode(t)) - 1u));
  // (the shared dummy nodes hold dead keys: a table without hash part never passes)
  if (!keyisnil(mp) || ttisnil(val) || (isblack(t) && iswhite(key))) return false;
  if (t->metatable != NULL && !(t->metatable->flags & (1u << TM_NEWINDEX))) return false;
  mp->u.key_val.gc = obj2gco(key);
  mp->u.key_tt = ctb(LUA_VSHRSTR);
  setobj(NULL, gval(mp), val);
  invalidateTMcache(t); // the table may be a metatable, and the key a metamethod's name
  return true;
}

#if defined(VEK_TESTING)
// Testing hooks: where a key lives, and where the free cursor of the hash part stands
// (node index; the node count when the part has no cursor).
Node *luaH_mainposition(const Table *t, const TValue *key);
unsigned luaH_testfreecursor(const Table *t);
#endif
