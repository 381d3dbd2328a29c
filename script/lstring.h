// lstring.h - Strings, the string table, the string cache and full userdata creation.
#pragma once

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"

// Message of every memory error.
#define MEMERRMSG "not enough memory"

// Size of a short string object holding l bytes (plus its terminating zero).
#define sizeshrstr(l) (offsetof(TString, u) + ((l) + 1) * sizeof(char))

#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))

// Reserved words (and the few strings the lexer marks) have a non-zero number in the low bits of
// the extra byte (bit 7 is STRCLASSKEY).
#define reservedno(s) ((s)->extra & 0x7f)
#define isreserved(s) (strisshr(s) && reservedno(s) > 0)

// Equality of short strings, which are interned.
#define eqshrstr(a, b) check_exp((a)->tt == LUA_VSHRSTR, (a) == (b))

unsigned luaS_hash(const char *str, size_t l, unsigned seed);
unsigned luaS_hashlongstr(TString *ts);
int luaS_eqstr(TString *a, TString *b);
void luaS_resize(lua_State *L, int newsize);
void luaS_clearcache(global_State *g);
void luaS_init(lua_State *L);
void luaS_remove(lua_State *L, TString *ts);

// Dead short strings the sweep takes out of the table and frees a few at a time: each string's
// slot is fetched from memory when the string is handed over and used only some strings later,
// so the cache misses of a sweep overlap instead of coming one after another.
#define STRDEAD_N 8
struct luaS_DeadStrings {
  TString *ts[STRDEAD_N];
  size_t n; // strings handed over so far; the last min(n, STRDEAD_N) are still pending
};
// Hands a dead short string over: it leaves the table and is freed by this call or a later
// one, at the latest by luaS_freedead, which must run before anything else reads the table.
void luaS_sweepdead(lua_State *L, luaS_DeadStrings *d, TString *ts);
void luaS_freedead(lua_State *L, luaS_DeadStrings *d);
TString *luaS_slotcheck(global_State *g, int i);
Udata *luaS_newudata(lua_State *L, size_t s, unsigned short nuvalue);

// A block for a userdata of s bytes without user values, taken from the free list of that size
// (filled by the collector's sweep) and linked as luaC_newobj links, or NULL when the list is
// empty or s has none. Counted in the debt as the allocator path counts it.
inline GCObject *luaS_takeudblock(global_State *g, size_t s) {
  if (s > UDFREE_MAXLEN || g->udfree[s].head == NULL) return NULL;
  auto &fl = g->udfree[s];
  GCObject *o = cast(GCObject *, fl.head);
  fl.head = *cast(void **, fl.head);
  fl.n--;
  g->GCdebt -= cast(l_mem, sizeudata(0, s));
  o->marked = luaC_white(g);
  o->tt = LUA_VUSERDATA;
  o->next = g->allgc;
  g->allgc = o;
  return o;
}
TString *luaS_newlstr(lua_State *L, const char *str, size_t l);
TString *luaS_new(lua_State *L, const char *str);
TString *luaS_createlngstrobj(lua_State *L, size_t l);
TString *luaS_newextlstr(lua_State *L, const char *s, size_t len, lua_Alloc falloc, void *ud);
size_t luaS_sizelngstr(size_t len, int kind);
size_t luaS_heldlngstr(size_t len, int kind);
TString *luaS_normstr(lua_State *L, TString *ts);
TString *luaS_findshr(global_State *g, const char *str, size_t l);
// The string for l bytes (l <= LUAI_MAXSHORTLEN) when the caller would rather not intern it:
// the interned string with these bytes when there is one (no new object, and table look-ups
// with it take the short-string way), else a new string kept out of the table with its hash
// already computed. Raises the memory error.
TString *luaS_newkept(lua_State *L, const char *str, size_t l);
// Whether ts holds a string short enough to intern in a long string object (an external
// string, or the result of a concatenation or format kept out of the string table). Such a
// string equals its interned twin, and tables file it under that twin.
#define isshortlng(ts) (!strisshr(ts) && (ts)->u.lnglen <= LUAI_MAXSHORTLEN)

// The interned twin a short string kept out of the table was linked to (by luaS_normstr), or
// NULL. The link is the contents pointer, which then points at the twin's bytes instead of the
// string's own; the collector marks the twin with the string.
inline TString *luaS_twin(TString *ts) {
  if (ts->shrlen != LSTRREG || ts->contents == cast_charp(ts) + offsetof(TString, falloc)) return NULL;
  return reinterpret_cast<TString *>(ts->contents - offsetof(TString, u));
}
