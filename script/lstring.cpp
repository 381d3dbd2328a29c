// lstring.cpp - String objects, the interning table, the native-string cache and full userdata.
#include "lstring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldebug.h"
#include "ldo.h"
#include "lmem.h"

// The bucket array stops doubling at this many buckets.
#define MAXSTRTB (1 << 30)

// Longest long string: its object (header, bytes and terminating zero) must fit a size_t
// and a signed 64-bit length.
#define MAXLNGSTRLEN (cast_sizet(LUA_MAXINTEGER) - 49)

// Equal length and bytes, for any two strings (short, long or external).
int luaS_eqstr(TString *a, TString *b) {
  if (a == b) return 1;
  if (strisshr(a) && strisshr(b)) return 0; // interned: equal means the same object
  size_t la, lb;
  const char *sa = getlstr(a, la);
  const char *sb = getlstr(b, lb);
  return la == lb && std::memcmp(sa, sb, la) == 0;
}

// Hash of l bytes: every byte takes part, from the last to the first. Cannot fail.
unsigned luaS_hash(const char *str, size_t l, unsigned seed) {
  unsigned h = seed ^ cast_uint(l);
  for (; l > 0; l--) h ^= ((h << 5) + (h >> 2) + cast_byte(str[l - 1]));
  return h;
}

// Hash of a long string, computed on first use (the hash field holds the seed until then).
unsigned luaS_hashlongstr(TString *ts) {
  lua_assert(!strisshr(ts));
  if (ts->extra == 0) {
    ts->hash = luaS_hash(getlngstr(ts), ts->u.lnglen, ts->hash);
    ts->extra = 1;
  }
  return ts->hash;
}

// The string table packs into each 64-bit slot the string's address (bits 0..47), its distance
// from its home slot (bits 48..55, STRT_FAR meaning "that far or farther: ask the string") and
// eight bits of its hash (bits 56..63). A look-up that misses touches only the slots, never the
// strings; removal and resizing need no walk along other strings either.
#define STRT_PTRBITS 48
#define STRT_PTRMASK ((uint64_t(1) << STRT_PTRBITS) - 1)
#define STRT_FAR 255u

static inline TString *luaS_slotstr(uint64_t v) { return reinterpret_cast<TString *>(uintptr_t(v & STRT_PTRMASK)); }
static inline unsigned luaS_slotdist(uint64_t v) { return unsigned(v >> STRT_PTRBITS) & 0xffu; }
static inline unsigned luaS_slottag(unsigned h) { return h & 0xffu; }
static inline uint64_t luaS_slot(TString *ts, unsigned dist, unsigned h) {
  if (dist > STRT_FAR) dist = STRT_FAR;
  return uint64_t(uintptr_t(ts)) | (uint64_t(dist) << STRT_PTRBITS) | (uint64_t(luaS_slottag(h)) << 56);
}

// Home slot of hash h in a table of size slots: the top bits of a multiplicative mix, so that
// hashes differing only in their high bits still land apart.
static inline unsigned luaS_home(unsigned h, int size) {
  return unsigned((uint64_t(h * 0x9E3779B1u) * uint64_t(unsigned(size))) >> 32);
}

// Distance of the string in slot i from its home slot.
static inline unsigned luaS_distance(uint64_t v, unsigned i, int size) {
  unsigned d = luaS_slotdist(v);
  if (d < STRT_FAR) return d;
  return (i - luaS_home(luaS_slotstr(v)->hash, size)) & unsigned(size - 1);
}

// Puts ts in the first free slot from its home; there must be one.
static void luaS_place(uint64_t *slot, int size, TString *ts) {
  unsigned mask = unsigned(size - 1);
  unsigned i = luaS_home(ts->hash, size), d = 0;
  while (slot[i] != 0) {
    i = (i + 1) & mask;
    d++;
  }
  slot[i] = luaS_slot(ts, d, ts->hash);
}

// Resizes the string table to newsize slots (a power of 2). Nothing happens when the strings
// would fill more than three quarters of it or it would fall below MINSTRTABSIZE slots; a
// failed allocation is silent too: the table keeps working at its old size.
void luaS_resize(lua_State *L, int newsize) {
  global_State *g = G(L);
  stringtable *tb = &g->strt;
  if (newsize < MINSTRTABSIZE || newsize == tb->size || tb->nuse > newsize / 4 * 3) return;
  // An emergency collection inside the allocation may remove strings from the old slots, which
  // stay valid until the strings move.
  void *block = luaM_realloc_(L, NULL, LUA_TNONE, cast_sizet(newsize) * sizeof(uint64_t));
  if (l_unlikely(block == NULL)) return;
  uint64_t *nslot = static_cast<uint64_t *>(block);
  std::memset(nslot, 0, cast_sizet(newsize) * sizeof(uint64_t));
  // Each string's hash is read from the string itself, at random addresses: fetched some slots
  // ahead, and its new slot a few slots ahead once the hash is at hand, the reads overlap.
  const int far = 96, near = 32;
  uint64_t *oslot = tb->slot;
  int osize = tb->size;
  for (int i = 0; i < osize; i++) {
    if (i + far < osize && oslot[i + far] != 0) __builtin_prefetch(luaS_slotstr(oslot[i + far]));
    if (i + near < osize && oslot[i + near] != 0)
      __builtin_prefetch(&nslot[luaS_home(luaS_slotstr(oslot[i + near])->hash, newsize)], 1);
    if (oslot[i] != 0) luaS_place(nslot, newsize, luaS_slotstr(oslot[i]));
  }
  luaM_freearray(L, tb->slot, cast_sizet(tb->size));
  tb->slot = nslot;
  tb->size = newsize;
}

// Drops cache entries whose strings are about to be collected; the memory-error message
// (which is never collected) takes their place. Join entries are emptied.
void luaS_clearcache(global_State *g) {
  for (int i = 0; i < STRCACHE_N; i++)
    for (int j = 0; j < STRCACHE_M; j++)
      if (iswhite(g->strcache[i][j])) g->strcache[i][j] = g->memerrmsg;
  for (luaS_JoinEntry &e : g->joincache)
    if (e.prefix != NULL && (iswhite(e.prefix) || iswhite(e.ts))) e = {NULL, 0, NULL, 0};
}

// Creates the string table, the memory-error message and the cache. Raises the memory
// error on failure (the caller is building the state in protected mode).
void luaS_init(lua_State *L) {
  global_State *g = G(L);
  stringtable *tb = &g->strt;
  tb->slot = luaM_newvector(L, MINSTRTABSIZE, uint64_t);
  std::memset(tb->slot, 0, MINSTRTABSIZE * sizeof(uint64_t));
  tb->size = MINSTRTABSIZE;
  g->memerrmsg = luaS_newliteral(L, MEMERRMSG);
  luaC_fix(L, obj2gco(g->memerrmsg)); // must survive every collection
  for (int i = 0; i < STRCACHE_N; i++)
    for (int j = 0; j < STRCACHE_M; j++) g->strcache[i][j] = g->memerrmsg;
}

// Allocated size of a long string object of the given kind and length.
size_t luaS_sizelngstr(size_t len, int kind) {
  switch (kind) {
    case LSTRREG: return offsetof(TString, falloc) + (len + 1) * sizeof(char);
    case LSTRFIX: return offsetof(TString, falloc);
    default: lua_assert(kind == LSTRMEM); return sizeof(TString);
  }
}

// Bytes a long string holds as the accounting counts them: its object, and the bytes of an
// external string with a free function.
size_t luaS_heldlngstr(size_t len, int kind) {
  return luaS_sizelngstr(len, kind) + (kind == LSTRMEM ? len + 1 : 0);
}

// A new string object of totalsize bytes with tag and hash set; raises the memory error.
static TString *luaS_createstrobj(lua_State *L, size_t totalsize, lu_byte tag, unsigned h) {
  GCObject *o = luaC_newobj(L, tag, totalsize);
  TString *ts = gco2ts(o);
  ts->hash = h;
  ts->extra = 0;
  return ts;
}

// A regular long string of l bytes whose contents the caller fills; the terminating zero
// is already in place. Raises "block too big" for impossible lengths, else the memory error.
TString *luaS_createlngstrobj(lua_State *L, size_t l) {
  if (l_unlikely(l > MAXLNGSTRLEN)) luaM_toobig(L);
  size_t totalsize = luaS_sizelngstr(l, LSTRREG);
  TString *ts = luaS_createstrobj(L, totalsize, LUA_VLNGSTR, G(L)->seed);
  ts->u.lnglen = l;
  ts->shrlen = LSTRREG;
  ts->contents = cast_charp(ts) + offsetof(TString, falloc);
  ts->contents[l] = '\0';
  return ts;
}

// Takes a short string out of the table (the collector frees it afterwards). The strings after
// it in its run move back into the gap when that keeps them reachable from their home slots.
void luaS_remove(lua_State *L, TString *ts) {
  stringtable *tb = &G(L)->strt;
  unsigned mask = unsigned(tb->size - 1);
  uint64_t *slot = tb->slot;
  unsigned hole = luaS_home(ts->hash, tb->size);
  while (luaS_slotstr(slot[hole]) != ts) hole = (hole + 1) & mask; // the string is always there
  for (unsigned j = (hole + 1) & mask; slot[j] != 0; j = (j + 1) & mask) {
    unsigned d = luaS_distance(slot[j], j, tb->size);
    unsigned gap = (j - hole) & mask;
    if (gap <= d) { // its home is at or before the hole
      slot[hole] = luaS_slot(luaS_slotstr(slot[j]), d - gap, luaS_slotstr(slot[j])->hash);
      hole = j;
    }
  }
  slot[hole] = 0;
  tb->nuse--;
}

// Takes a dead short string out of the table and frees it.
static void luaS_dropdead(lua_State *L, TString *ts) {
  luaS_remove(L, ts);
  luaM_freemem(L, ts, sizeshrstr(cast_uint(ts->shrlen)));
}

void luaS_sweepdead(lua_State *L, luaS_DeadStrings *d, TString *ts) {
  const stringtable *tb = &G(L)->strt;
  __builtin_prefetch(&tb->slot[luaS_home(ts->hash, tb->size)], 1);
  TString **at = &d->ts[d->n % STRDEAD_N];
  if (d->n >= STRDEAD_N) luaS_dropdead(L, *at);
  *at = ts;
  d->n++;
}

void luaS_freedead(lua_State *L, luaS_DeadStrings *d) {
  size_t pending = d->n < STRDEAD_N ? d->n : STRDEAD_N;
  for (size_t k = d->n - pending; k != d->n; k++) luaS_dropdead(L, d->ts[k % STRDEAD_N]);
  d->n = 0;
}

// For heap checks: the string in the non-empty slot i when the slot is consistent with it (its
// hash bits and distance match, and no free slot lies between its home and i), else NULL.
TString *luaS_slotcheck(global_State *g, int i) {
  const stringtable *tb = &g->strt;
  uint64_t v = tb->slot[i];
  TString *ts = luaS_slotstr(v);
  if (ts == NULL || (v >> 56) != luaS_slottag(ts->hash)) return NULL;
  unsigned mask = unsigned(tb->size - 1);
  unsigned home = luaS_home(ts->hash, tb->size);
  unsigned d = (unsigned(i) - home) & mask;
  if (luaS_slotdist(v) != (d < STRT_FAR ? d : STRT_FAR)) return NULL;
  for (unsigned j = home; j != unsigned(i); j = (j + 1) & mask)
    if (tb->slot[j] == 0) return NULL;
  return ts;
}

// Makes room for one more short string: doubles the table when it is three quarters full. When
// it cannot grow, strings are still made while one slot would stay free.
static void luaS_growstrtab(lua_State *L, stringtable *tb) {
  if (l_unlikely(tb->nuse == MAX_INT)) { // the count itself would overflow
    luaC_fullgc(L, 1);
    if (tb->nuse == MAX_INT) luaM_error(L);
  }
  // Past the memory limit the table fills up before it asks: each ask would cost an emergency
  // collection, and a string made at the limit would then take a full collection every time.
  bool full = tb->nuse + 2 >= tb->size;
  if (tb->size < MAXSTRTB && (full || !luaM_pastlimit(L, cast_sizet(tb->size) * 2 * sizeof(uint64_t))))
    luaS_resize(L, tb->size * 2);
  if (l_unlikely(tb->nuse + 1 >= tb->size)) luaM_error(L); // probing needs a free slot
}

// The interned short string with these l bytes (l <= LUAI_MAXSHORTLEN), made if missing.
// h is the bytes' hash.
static TString *luaS_internshrstrh(lua_State *L, const char *str, size_t l, unsigned h) {
  global_State *g = G(L);
  stringtable *tb = &g->strt;
  lua_assert(str != NULL && h == luaS_hash(str, l, g->seed));
  unsigned mask = unsigned(tb->size - 1);
  uint64_t tag = uint64_t(luaS_slottag(h)) << 56;
  for (unsigned i = luaS_home(h, tb->size);; i = (i + 1) & mask) {
    uint64_t v = tb->slot[i];
    if (v == 0) break;
    if ((v & (uint64_t(0xff) << 56)) != tag) continue; // ruled out without touching the string
    TString *ts = luaS_slotstr(v);
    if (ts->hash == h && l == cast_sizet(ts->shrlen) && std::memcmp(str, getshrstr(ts), l) == 0) {
      // Dead but not yet swept: bring it back instead of making a twin.
      if (isdead(g, ts)) changewhite(ts);
      return ts;
    }
  }
  if (tb->nuse + 1 > tb->size / 4 * 3) luaS_growstrtab(L, tb);
  TString *ts = luaS_createstrobj(L, sizeshrstr(l), LUA_VSHRSTR, h);
  ts->shrlen = cast(ls_byte, l);
  char *contents = getshrstr(ts);
  std::memcpy(contents, str, l * sizeof(char));
  contents[l] = '\0';
  // Placed after allocating: an emergency collection may have removed strings meanwhile.
  if (l_unlikely(uintptr_t(ts) > STRT_PTRMASK)) {
    // Only a platform handing out addresses beyond 48 bits gets here: the slots cannot hold them.
    std::fputs("vek: the string table needs object addresses below 2^48\n", stderr);
    std::abort();
  }
  luaS_place(tb->slot, tb->size, ts);
  tb->nuse++;
  return ts;
}

// Whether the l bytes at a and b are equal; the few bytes of most probed strings without a call.
static inline bool luaS_samebytes(const char *a, const char *b, size_t l) {
  if (l > 16) return std::memcmp(a, b, l) == 0;
  for (size_t i = 0; i < l; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// The interned short string with these l bytes and hash h, or NULL; dead ones included.
static TString *luaS_probe(const stringtable *tb, const char *str, size_t l, unsigned h) {
  unsigned mask = unsigned(tb->size - 1);
  uint64_t tag = uint64_t(luaS_slottag(h)) << 56;
  for (unsigned i = luaS_home(h, tb->size);; i = (i + 1) & mask) {
    uint64_t v = tb->slot[i];
    if (v == 0) return NULL;
    if ((v & (uint64_t(0xff) << 56)) != tag) continue;
    TString *ts = luaS_slotstr(v);
    if (ts->hash == h && l == cast_sizet(ts->shrlen) && luaS_samebytes(str, getshrstr(ts), l)) return ts;
  }
}

// The interned short string with these l bytes (l <= LUAI_MAXSHORTLEN), or NULL when there is
// none. A string that is dead but not yet swept is answered too, left as it is: callers only
// compare its address. Never allocates.
TString *luaS_findshr(global_State *g, const char *str, size_t l) {
  return luaS_probe(&g->strt, str, l, luaS_hash(str, l, g->seed));
}

TString *luaS_newkept(lua_State *L, const char *str, size_t l) {
  lua_assert(l <= LUAI_MAXSHORTLEN);
  global_State *g = G(L);
  unsigned h = luaS_hash(str, l, g->seed);
  if (TString *ts = luaS_probe(&g->strt, str, l, h)) {
    if (isdead(g, ts)) changewhite(ts); // dead but not yet swept: it lives on
    return ts;
  }
  TString *ts = luaS_createlngstrobj(L, l);
  std::memcpy(getlngstr(ts), str, l * sizeof(char));
  ts->hash = h; // the hash a long string computes on first use (the seed is the same)
  ts->extra = 1;
  return ts;
}

static TString *luaS_internshrstr(lua_State *L, const char *str, size_t l) {
  return luaS_internshrstrh(L, str, l, luaS_hash(str, l, G(L)->seed));
}

// The string object for l bytes at str: interned when short, a new object when long.
// Raises the memory error, or "block too big" for impossible lengths.
TString *luaS_newlstr(lua_State *L, const char *str, size_t l) {
  if (l <= LUAI_MAXSHORTLEN) return luaS_internshrstr(L, str, l);
  TString *ts = luaS_createlngstrobj(L, l);
  std::memcpy(getlngstr(ts), str, l * sizeof(char));
  return ts;
}

// The string object for a zero-terminated native string, through the address cache.
// Entries are compared by content, so a buffer whose text changed still gives the right
// string. Raises the memory error.
TString *luaS_new(lua_State *L, const char *str) {
  unsigned i = point2uint(str) % STRCACHE_N;
  TString **p = G(L)->strcache[i];
  for (int j = 0; j < STRCACHE_M; j++)
    if (std::strcmp(str, getstr(p[j])) == 0) return p[j]; // cached strings hold no zeros
  for (int j = STRCACHE_M - 1; j > 0; j--) p[j] = p[j - 1];
  p[0] = luaS_newlstr(L, str, std::strlen(str));
  return p[0];
}

// Creates a full userdata with a block of s bytes (16-byte aligned, not initialised) and
// nuvalue user values set to nil. Raises "block too big" or the memory error.
Udata *luaS_newudata(lua_State *L, size_t s, unsigned short nuvalue) {
  if (l_unlikely(s > MAX_SIZE - udatamemoffset(nuvalue))) luaM_toobig(L);
  GCObject *o = nuvalue == 0 ? luaS_takeudblock(G(L), s) : NULL;
  if (o == NULL) o = luaC_newobj(L, LUA_VUSERDATA, sizeudata(nuvalue, s));
  Udata *u = gco2u(o);
  u->len = s;
  u->nuvalue = nuvalue;
  u->metatable = NULL;
  if (nuvalue > 0) {
    u->gclist = NULL;
    for (int i = 0; i < nuvalue; i++) setnilvalue(&u->uv[i].uv);
  }
  return u;
}

namespace {
struct NewExt {
  TString *ts;
  const char *s;
  size_t len;
  lua_Alloc falloc;
  void *ud;
};
} // namespace

static TString *luaS_newextobj(lua_State *L, const char *s, size_t len, int kind) {
  TString *ts = luaS_createstrobj(L, luaS_sizelngstr(len, kind), LUA_VLNGSTR, G(L)->seed);
  ts->u.lnglen = len;
  ts->shrlen = cast(ls_byte, kind);
  ts->contents = cast_charp(s);
  return ts;
}

static void luaS_f_newext(lua_State *L, void *ud) {
  NewExt *ne = static_cast<NewExt *>(ud);
  ne->ts = luaS_newextobj(L, ne->s, ne->len, LSTRMEM);
  ne->ts->falloc = ne->falloc;
  ne->ts->ud = ne->ud;
}

// A long string over len bytes at s, which stay in native memory (s[len] must be 0).
// Without falloc the bytes are never freed; with it they are released through
// falloc(ud, s, len + 1, 0) when the string is collected, or at once if the string cannot
// be made (the memory error is then raised), and they count as the state's memory meanwhile.
TString *luaS_newextlstr(lua_State *L, const char *s, size_t len, lua_Alloc falloc, void *ud) {
  lua_assert(s[len] == '\0');
  if (falloc == NULL) return luaS_newextobj(L, s, len, LSTRFIX);
  NewExt ne = {NULL, s, len, falloc, ud};
  int status;
  try {
    status = luaD_rawrunprotected(L, luaS_f_newext, &ne);
  } catch (const LuaUnwind &) { // a coroutine closing itself passes through
    (*falloc)(ud, cast_voidp(s), len + 1, 0);
    throw;
  }
  if (l_unlikely(status != LUA_OK)) {
    (*falloc)(ud, cast_voidp(s), len + 1, 0); // the caller handed the bytes over to us
    luaD_throw(L, status);
  }
  G(L)->GCdebt -= cast(l_mem, len + 1); // the bytes count while the string lives (lgc.cpp frees them)
  return ne.ts;
}

// For a long string short enough to intern (an external one, or one kept out of the table),
// the interned short string with the same bytes; any other string is returned as it is.
// A string kept out of the table is linked to that twin (see luaS_twin), so that later
// look-ups with it go the short-string way. Raises the memory error.
TString *luaS_normstr(lua_State *L, TString *ts) {
  if (strisshr(ts) || ts->u.lnglen > LUAI_MAXSHORTLEN) return ts;
  if (TString *twin = luaS_twin(ts)) return twin;
  size_t l = ts->u.lnglen;
  TString *twin = luaS_internshrstrh(L, getlngstr(ts), l, luaS_hashlongstr(ts));
  if (ts->shrlen == LSTRREG) {
    ts->contents = getshrstr(twin); // the same bytes; the twin now lives as long as ts
    luaC_objbarrier(L, ts, twin);
  }
  return twin;
}
