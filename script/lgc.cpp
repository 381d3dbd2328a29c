// lgc.cpp - The garbage collector: incremental tri-colour mark and sweep, generational mode, weak tables and finalizers.
//
// Colours live in the marked byte of every object: white (two of them, flipped each cycle, so
// that objects created during a sweep are never mistaken for dead ones), gray (marked, its
// references not yet traversed) and black (marked and traversed). While the phase is at most
// atomic, no black object may point to a white one; the barriers keep it so when the program
// writes into an object the collector has already traversed.
//
// Generational mode keeps ages in the low bits of the same byte. A minor collection marks
// from the roots, treats everything old as alive and sweeps only the young part of the lists;
// objects that survive two minor collections become old. Old objects that are written to
// ("touched") are traversed again for two cycles, and objects that have just turned old (old1)
// once more, so that no young object is ever reachable only from an old one the collector
// does not look at.
#include "lgc.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "lalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lfunc.h"
#include "lmem.h"
#include "lmemfast.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Objects swept by one sweep step, and the work units that step counts.
static constexpr int luaC_sweepmax = 20;
// Work units of running one finalizer, at most: a small object costs less (see
// luaC_finalizerwork), so that finalizing keeps ahead of the allocation that pays for it.
static constexpr l_mem luaC_finalizercost = 10;
// Debt granted to allocation while the user keeps the collector stopped, so that the check
// does not call in at every allocation.
static constexpr l_mem luaC_stoppeddebt = 20000;
// Bytes of allocation that buy one unit of work.
static constexpr l_mem luaC_work2mem = 8;
// An incremental step comes after this share of the step size's allocation and does the work
// of the whole step size: every step is as long as the parameters say, and a cycle ends while
// less garbage has piled up behind it (a lower peak of memory for the same total work).
static constexpr l_mem luaC_stepsplit = 2;
// Most step allowances (the step size) one incremental step pays for. One: a step that paid for
// more ran for tens of milliseconds when the sweep met many dead strings, a frame's hitch.
static constexpr l_mem luaC_maxsteps = 1;

// Results of a single step that are not work counts.
static constexpr l_mem luaC_stepcycledone = -1; // the cycle finished (phase pause)
static constexpr l_mem luaC_stepatomicdone = -2; // the atomic phase ran
static constexpr l_mem luaC_step2minor = -3; // a major collection went back to minor mode

// Every colour and age bit (the finalizable bit is kept by the sweeps).
#define maskcolors (bitmask(BLACKBIT) | WHITEBITS)
#define maskgcbits (maskcolors | AGEBITS)

#define set2gray(x) resetbits((x)->marked, maskcolors)
#define set2black(x) ((x)->marked = cast_byte(((x)->marked & ~WHITEBITS) | bitmask(BLACKBIT)))
#define makewhite(g, x) ((x)->marked = cast_byte(((x)->marked & ~maskcolors) | luaC_white(g)))

#define valiswhite(v) (iscollectable(v) && iswhite(gcvalue(v)))
#define gcvalueN(v) (iscollectable(v) ? gcvalue(v) : NULL)

#define markvalue(g, v) \
  { if (valiswhite(v)) luaC_reallymarkobject(g, gcvalue(v)); }
#define markkey(g, n) \
  { if (keyiscollectable(n) && iswhite(gckey(n))) luaC_reallymarkobject(g, gckey(n)); }
#define markobject(g, t) \
  { if (iswhite(t)) luaC_reallymarkobject(g, obj2gco(t)); }
#define markobjectN(g, t) \
  { if (t) markobject(g, t); }

#if defined(VEK_TESTING)
void (*luaC_testhook)(lua_State *L) = nullptr;
#define luaC_calltesthook(L) { if (luaC_testhook != nullptr) luaC_testhook(L); }
#else
#define luaC_calltesthook(L) ((void)0)
#endif

static void luaC_reallymarkobject(global_State *g, GCObject *o);

// No emergency collection may start while one of these lives: the collector's lists and
// colours are in the middle of a change.
struct luaC_NoEmergency {
  global_State *g;
  lu_byte saved;
  explicit luaC_NoEmergency(global_State *gs) : g(gs), saved(gs->gcstopem) { g->gcstopem = 1; }
  ~luaC_NoEmergency() { g->gcstopem = saved; }
  luaC_NoEmergency(const luaC_NoEmergency &) = delete;
  luaC_NoEmergency &operator=(const luaC_NoEmergency &) = delete;
};

// ---------------------------------------------------------------------------------------------
// Object sizes and gray-list links
// ---------------------------------------------------------------------------------------------

// Allocated bytes of an object, as the accounting counted them.
static l_mem luaC_objsize(GCObject *o) {
  switch (o->tt) {
    case LUA_VTABLE: return cast(l_mem, luaH_size(gco2t(o)));
    case LUA_VLCL: return cast(l_mem, sizeLclosure(gco2lcl(o)->nupvalues));
    case LUA_VCCL: return cast(l_mem, sizeCclosure(gco2ccl(o)->nupvalues));
    case LUA_VUSERDATA: {
      Udata *u = gco2u(o);
      return cast(l_mem, sizeudata(u->nuvalue, u->len));
    }
    case LUA_VPROTO: return cast(l_mem, luaF_protosize(gco2p(o)));
    case LUA_VTHREAD: return cast(l_mem, luaE_threadsize(gco2th(o)));
    case LUA_VSHRSTR: return cast(l_mem, sizeshrstr(cast_uint(gco2ts(o)->shrlen)));
    case LUA_VLNGSTR: {
      TString *ts = gco2ts(o);
      return cast(l_mem, luaS_heldlngstr(ts->u.lnglen, ts->shrlen));
    }
    case LUA_VUPVAL: return cast(l_mem, sizeof(UpVal));
    default: lua_assert(0); return 0;
  }
}

// The gray-list link of an object kind that can be gray on a list.
static GCObject **luaC_getgclist(GCObject *o) {
  switch (o->tt) {
    case LUA_VTABLE: return &gco2t(o)->gclist;
    case LUA_VLCL: return &gco2lcl(o)->gclist;
    case LUA_VCCL: return &gco2ccl(o)->gclist;
    case LUA_VTHREAD: return &gco2th(o)->gclist;
    case LUA_VPROTO: return &gco2p(o)->gclist;
    case LUA_VUSERDATA: {
      Udata *u = gco2u(o);
      lua_assert(u->nuvalue > 0); // only userdata with user values have a link
      return &u->gclist;
    }
    default: lua_assert(0); return NULL;
  }
}

// Paints o gray and puts it at the head of a gray list through its link pnext.
static inline void luaC_linkgclistat(GCObject *o, GCObject **pnext, GCObject **list) {
  *pnext = *list;
  *list = o;
  set2gray(o);
}

// Paints o gray and puts it at the head of a gray list.
static void luaC_linkgclist(GCObject *o, GCObject **list) {
  luaC_linkgclistat(o, luaC_getgclist(o), list);
}

static void luaC_cleargraylists(global_State *g) {
  g->gray = g->grayagain = NULL;
  g->weak = g->allweak = g->ephemeron = NULL;
}

// A dead key keeps its place in its collision chain but can never match a live key again.
static void luaC_clearkey(Node *n) {
  if (keyiscollectable(n)) setdeadkey(n);
}

// Whether a weak reference to o is to be cleared: o is a white collectable object. Strings
// are values, not objects with an identity, so weak tables never lose them: they are marked.
static int luaC_iscleared(global_State *g, GCObject *o) {
  if (o == NULL) return 0;
  if (novariant(o->tt) == LUA_TSTRING) {
    markobject(g, o);
    return 0;
  }
  return iswhite(o);
}

// After a traversal in generational mode: a touched object is traversed again next cycle;
// one touched in the previous cycle becomes plainly old.
static void luaC_genlink(global_State *g, GCObject *o) {
  lua_assert(isblack(o));
  if (getage(o) == G_TOUCHED1)
    luaC_linkgclist(o, &g->grayagain);
  else if (getage(o) == G_TOUCHED2)
    setage(o, G_OLD);
}

// ---------------------------------------------------------------------------------------------
// Barriers
// ---------------------------------------------------------------------------------------------

void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v) {
  global_State *g = G(L);
  lua_assert(isblack(o) && iswhite(v) && !isdead(g, v) && !isdead(g, o));
  if (keepinvariant(g)) {
    luaC_reallymarkobject(g, v); // restore the invariant
    if (isold(o)) {
      lua_assert(!isold(v));
      setage(v, G_OLD0); // an old object may point only to old ones
    }
  } else {
    lua_assert(issweepphase(g));
    // Whitening o (the sweep would do it anyway) spares the next stores into it a barrier.
    // A minor collection's sweep must keep ages and colours as they are.
    if (g->gckind != KGC_GENMINOR) makewhite(g, o);
  }
}

void luaC_barrierback_(lua_State *L, GCObject *o, GCObject *v) {
  global_State *g = G(L);
  lua_assert(isblack(o) && !isdead(g, o));
  if (issliced(o)) {
    // A table traversed in slices is not traversed again: what is stored into it is marked
    // now, wherever the cursor stands.
    lua_assert(g->gckind == KGC_INC && keepinvariant(g) && iswhite(v) && !isdead(g, v));
    luaC_reallymarkobject(g, v);
    return;
  }
  lua_assert(g->gckind != KGC_GENMINOR || (isold(o) && getage(o) != G_TOUCHED1));
  if (getage(o) == G_TOUCHED2)
    set2gray(o); // already on the gray-again list
  else
    luaC_linkgclist(o, &g->grayagain);
  if (isold(o)) setage(o, G_TOUCHED1);
}

void luaC_fix(lua_State *L, GCObject *o) {
  global_State *g = G(L);
  lua_assert(g->allgc == o); // only the object created last can be fixed
  set2gray(o); // gray forever: never swept, never traversed
  setage(o, G_OLD);
  g->allgc = o->next;
  o->next = g->fixedgc;
  g->fixedgc = o;
}

// ---------------------------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------------------------

[[gnu::noinline]] static GCObject *luaC_newobjslow(lua_State *L, lu_byte tt, size_t sz, size_t offset) {
  return luaC_linknew(G(L), cast_charp(luaM_malloc_(L, sz, novariant(tt))), tt, offset);
}

// The pool's block taken without a call, the rest (the heap, an emergency collection, the
// error) a tail call away: the common way saves no registers.
GCObject *luaC_newobjdt(lua_State *L, lu_byte tt, size_t sz, size_t offset) {
  char *p = cast_charp(luaM_pooltake(L, sz));
  if (l_unlikely(p == NULL)) return luaC_newobjslow(L, tt, sz, offset);
  return luaC_linknew(G(L), p, tt, offset);
}

GCObject *luaC_newobj(lua_State *L, lu_byte tt, size_t sz) {
  return luaC_newobjdt(L, tt, sz, 0);
}

// ---------------------------------------------------------------------------------------------
// Marking
// ---------------------------------------------------------------------------------------------

// Counts the size of o, marked now, worked out by the caller from o's kind: assertion builds
// check it against luaC_objsize.
static inline void luaC_countmarked(global_State *g, GCObject *o, l_mem size) {
  lua_assert(size == luaC_objsize(o));
  g->GCmarked += size;
}

// Largest array part whose values' headers are asked for when a table is marked.
static constexpr unsigned luaC_prefetchnested = 4;

// Marks a white object: strings, closed upvalues and userdata without user values need no
// traversal and turn black at once; everything else turns gray and waits on the gray list.
// Each kind counts its own bytes, so that the mark dispatches once.
static void luaC_reallymarkobject(global_State *g, GCObject *o) {
  switch (o->tt) {
    case LUA_VSHRSTR:
      luaC_countmarked(g, o, cast(l_mem, sizeshrstr(cast_uint(gco2ts(o)->shrlen))));
      set2black(o);
      break;
    case LUA_VLNGSTR: {
      TString *ts = gco2ts(o);
      luaC_countmarked(g, o, cast(l_mem, luaS_heldlngstr(ts->u.lnglen, ts->shrlen)));
      set2black(o);
      if (TString *twin = luaS_twin(ts)) markobject(g, twin); // its bytes are the twin's
      break;
    }
    case LUA_VUPVAL: {
      UpVal *uv = gco2upv(o);
      luaC_countmarked(g, o, cast(l_mem, sizeof(UpVal)));
      // An open upvalue stays gray: its value lives on a stack, written without barriers.
      if (upisopen(uv))
        set2gray(uv);
      else
        set2black(uv);
      markvalue(g, uv->v.p);
      break;
    }
    case LUA_VUSERDATA: {
      Udata *u = gco2u(o);
      luaC_countmarked(g, o, cast(l_mem, sizeudata(u->nuvalue, u->len)));
      if (u->nuvalue == 0) {
        markobjectN(g, u->metatable);
        set2black(u);
        break;
      }
      luaC_linkgclistat(o, &u->gclist, &g->gray);
      break;
    }
    case LUA_VTABLE: {
      Table *h = gco2t(o);
      luaC_countmarked(g, o, cast(l_mem, luaH_size(h)));
      luaC_linkgclistat(o, &h->gclist, &g->gray);
      // A small list (a tree's node) is traversed soon, the last one marked first: the headers
      // of its values are asked for now, so that their misses overlap the work until then
      // instead of stalling its traversal. Its array room was asked for with its header.
      if (h->asize <= luaC_prefetchnested) {
        for (unsigned i = 0; i < h->asize; i++)
          if (*getArrTag(h, i) & BIT_ISCOLLECTABLE) __builtin_prefetch(getArrVal(h, i)->gc);
      }
      break;
    }
    case LUA_VLCL:
      luaC_countmarked(g, o, cast(l_mem, sizeLclosure(gco2lcl(o)->nupvalues)));
      luaC_linkgclistat(o, &gco2lcl(o)->gclist, &g->gray);
      break;
    case LUA_VCCL:
      luaC_countmarked(g, o, cast(l_mem, sizeCclosure(gco2ccl(o)->nupvalues)));
      luaC_linkgclistat(o, &gco2ccl(o)->gclist, &g->gray);
      break;
    case LUA_VTHREAD:
    case LUA_VPROTO:
      luaC_countmarked(g, o, luaC_objsize(o));
      luaC_linkgclist(o, &g->gray);
      break;
    default: lua_assert(0); break;
  }
}

static void luaC_markmt(global_State *g) {
  for (int i = 0; i < LUA_NUMTYPES; i++) markobjectN(g, g->mt[i]);
  for (int i = 0; i < g->nudkinds; i++) markobject(g, g->udkinds[i].mt);
}

// Marks every object waiting for its finalizer; returns how many there are. These objects are
// garbage that lives on only until its finalizer has run: their bytes are not counted as marked,
// or every cycle's finalizable garbage would raise the next cycle's threshold (GCmarked is the
// live-data figure the pause and the generational limits are taken from).
static l_mem luaC_markbeingfnz(global_State *g) {
  l_mem count = 0;
  l_mem live = g->GCmarked;
  for (GCObject *o = g->tobefnz; o != NULL; o = o->next) {
    count++;
    markobject(g, o);
  }
  g->GCmarked = live;
  return count;
}

// Threads that are not marked cannot be traversed again, but their open upvalues may still be
// reachable from live closures: the values those upvalues see must survive this cycle. Threads
// unmarked or without open upvalues leave the list.
static l_mem luaC_remarkupvals(global_State *g) {
  l_mem work = 0;
  lua_State **p = &g->twups;
  lua_State *th;
  while ((th = *p) != NULL) {
    work++;
    if (!iswhite(th) && th->openupval != NULL) {
      p = &th->twups;
      continue;
    }
    *p = th->twups;
    th->twups = th; // off the list
    for (UpVal *uv = th->openupval; uv != NULL; uv = uv->u.open.next) {
      work++;
      if (iswhite(uv)) continue;
      lua_assert(upisopen(uv) && isgray(uv));
      TValue *v = uv->v.p;
      markvalue(g, v);
      // The thread dies in this collection and closes the upvalue into itself, so the
      // value ends up stored in the upvalue. An old upvalue (one given to an old closure
      // by upvaluejoin) must not be left pointing at a young object that no minor
      // collection will reach through it: make the value old now, as a barrier would.
      if (isold(uv) && iscollectable(v) && !isold(gcvalue(v))) setage(gcvalue(v), G_OLD0);
    }
  }
  return work;
}

// A new cycle: empty lists, roots marked.
static void luaC_restartcollection(global_State *g) {
  lua_assert(g->nslices == 0);
  luaC_cleargraylists(g);
  g->GCmarked = 0;
  markobject(g, mainthread(g));
  markvalue(g, &g->l_registry);
  luaC_markmt(g);
  luaC_markbeingfnz(g);
}

// ---------------------------------------------------------------------------------------------
// Large tables in slices
// ---------------------------------------------------------------------------------------------
//
// Traversing a table of a million slots in one go makes a step of its own size, and a large
// weak table traversed again and cleared in the atomic phase makes that phase as long. In
// incremental mode a large table met while marking is therefore traversed in slices of a
// bounded number of slots, after everything else gray, with its cursor kept in a record. The
// table is black from the start, and a store into it marks what it stores at once (see
// luaC_barrierback_), so no slot behind the cursor refers to an unmarked object. Two things
// move entries behind the cursor without a store: a resize (the traversal starts over, see
// luaC_sliceresized_), and a key moved out of another key's main position into a free node.
// Free nodes are handed out from the top of the hash part down, so each slice first visits
// again the nodes the free-node search reached since the last one.
//
// A weak table records, in place of the traversal the atomic phase would repeat, the slots
// whose weak key or value was unmarked when the slice visited them (nothing is unmarked
// again within a cycle): the atomic phase looks at those slots alone. An entry stored after
// its slot was visited has its key and value marked, so it lives through this cycle, as it
// would had it been stored right after the cycle.

// Slots from which a table is traversed in slices, and slots per slice.
static constexpr unsigned luaC_slicemin = 4096;
static constexpr unsigned luaC_sliceslots = 1024;

static int luaC_weakmode(global_State *g, Table *h);

static unsigned luaC_slots(Table *h) { return h->asize + cast_uint(allocsizenode(h)); }

// Starts slicing h, which is black; returns 0 when no record could be made.
static int luaC_newslice(global_State *g, Table *h, int mode) {
  if (g->nslices == g->sizeslices) {
    int n = g->sizeslices ? 2 * g->sizeslices : 8;
    void *b = luaM_realloc_(mainthread(g), g->slices, sizeof(luaC_Slice) * cast_sizet(g->sizeslices),
                            sizeof(luaC_Slice) * cast_sizet(n));
    if (b == NULL) return 0;
    g->slices = cast(luaC_Slice *, b);
    g->sizeslices = n;
  }
  g->slices[g->nslices++] = luaC_Slice{h, 0, 0, cast_byte(mode), 0, 0, NULL, 0, 0};
  l_setbit(h->marked, SLICEDBIT);
  return 1;
}

static void luaC_freecand(global_State *g, luaC_Slice *s) {
  luaM_free_(mainthread(g), s->cand, sizeof(unsigned) * cast_sizet(s->sizecand));
  s->cand = NULL;
  s->ncand = s->sizecand = 0;
}

// Forgets every sliced table (their slice marks go).
static void luaC_dropslices(global_State *g) {
  for (int i = 0; i < g->nslices; i++) {
    resetbit(g->slices[i].t->marked, SLICEDBIT);
    luaC_freecand(g, &g->slices[i]);
  }
  luaM_free_(mainthread(g), g->slices, sizeof(luaC_Slice) * cast_sizet(g->sizeslices));
  g->slices = NULL;
  g->nslices = g->sizeslices = 0;
}

void luaC_sliceresized_(lua_State *L, Table *t) {
  global_State *g = G(L);
  for (int i = 0; i < g->nslices; i++) {
    luaC_Slice *s = &g->slices[i];
    if (s->t != t) continue;
    s->cursor = 0;
    s->ncand = 0;
    s->done = s->failed = 0;
    s->mode = cast_byte(luaC_weakmode(g, t));
    return;
  }
  lua_assert(0); // a sliced table always has its record
}

// Slots ahead of the one being visited whose objects are asked for: the headers of a large
// table's keys and values lie all over the heap, and reading them one after the other waits
// for each in turn.
static constexpr unsigned luaC_prefetchahead = 8;

// Asks for the headers of the objects in slot i of h (array slots first, then nodes).
static inline void luaC_prefetchslot(Table *h, unsigned i) {
  if (i < h->asize) {
    if (*getArrTag(h, i) & BIT_ISCOLLECTABLE) __builtin_prefetch(getArrVal(h, i)->gc);
    return;
  }
  const Node *n = gnode(h, i - h->asize);
  if (keyiscollectable(n)) __builtin_prefetch(gckey(n));
  if (iscollectable(gval(n))) __builtin_prefetch(gcvalue(gval(n)));
}

// Visits slot i of a sliced table: marks what it holds strongly, records it when its weak
// key or value is unmarked. Returns 0 when the slot had to be recorded and could not be.
static int luaC_slicevisit(global_State *g, luaC_Slice *s, unsigned i) {
  Table *h = s->t;
  int cand = 0;
  if (i < h->asize) {
    if (!(*getArrTag(h, i) & BIT_ISCOLLECTABLE)) return 1;
    GCObject *v = getArrVal(h, i)->gc;
    if (s->mode & 2)
      cand = luaC_iscleared(g, v);
    else if (iswhite(v))
      luaC_reallymarkobject(g, v);
  } else {
    Node *n = gnode(h, i - h->asize);
    if (isempty(gval(n))) {
      luaC_clearkey(n);
      return 1;
    }
    switch (s->mode) {
      case 0:
        markkey(g, n);
        markvalue(g, gval(n));
        break;
      case 1:
        if (luaC_iscleared(g, gckeyN(n)))
          cand = 1;
        else
          markvalue(g, gval(n));
        break;
      case 2:
        markkey(g, n);
        cand = luaC_iscleared(g, gcvalueN(gval(n)));
        break;
      default: {
        int k = luaC_iscleared(g, gckeyN(n)); // both calls: each marks a string
        int v = luaC_iscleared(g, gcvalueN(gval(n)));
        cand = k | v;
        break;
      }
    }
  }
  if (!cand) return 1;
  if (s->ncand == s->sizecand) {
    unsigned n = s->sizecand ? 2 * s->sizecand : 256;
    void *b = luaM_realloc_(mainthread(g), s->cand, sizeof(unsigned) * cast_sizet(s->sizecand),
                            sizeof(unsigned) * cast_sizet(n));
    if (b == NULL) return 0;
    s->cand = cast(unsigned *, b);
    s->sizecand = n;
  }
  s->cand[s->ncand++] = i;
  return 1;
}

// Visits again, from the top down and at most `budget` of them, the traversed nodes that the
// free-node search may have filled since they were visited; returns the nodes visited. Nodes
// from the free cursor up to lfseen are the ones still to visit again.
static l_mem luaC_slicemoved(global_State *g, luaC_Slice *s, unsigned budget) {
  Table *h = s->t;
  unsigned asize = h->asize;
  unsigned passed = s->cursor > asize ? s->cursor - asize : 0; // nodes [0, passed) traversed
  unsigned from, to;
  if (h->lsizenode < 3) { // too small to keep a free cursor: any node may have been handed out
    from = 0;
    to = passed;
  } else {
    unsigned lf = luaH_freecursor(h);
    to = s->lfseen < passed ? s->lfseen : passed;
    if (to <= lf) {
      s->lfseen = lf;
      return 0;
    }
    from = (to - lf > budget) ? to - budget : lf;
    s->lfseen = from;
  }
  for (unsigned i = from; i < to; i++) {
    if (!luaC_slicevisit(g, s, asize + i)) {
      s->failed = 1;
      break;
    }
  }
  return cast(l_mem, to - from);
}

// Traverses the next slice of an unfinished sliced table, strong tables first (what they mark
// may spare a weak table's slots from being recorded). Returns its work units, or 0 when every
// sliced table is done.
static l_mem luaC_slicestep(global_State *g) {
  luaC_Slice *s = NULL;
  for (int i = 0; i < g->nslices; i++) {
    luaC_Slice *c = &g->slices[i];
    if (c->done) continue;
    if (s == NULL || (c->mode == 0 && s->mode != 0)) s = c;
    if (c->mode == 0) break;
  }
  if (s == NULL) return 0;
  Table *h = s->t;
  l_mem work = 1;
  if (s->cursor == 0)
    s->lfseen = luaH_freecursor(h);
  else
    work += luaC_slicemoved(g, s, luaC_sliceslots);
  unsigned total = luaC_slots(h);
  unsigned end = (total - s->cursor > luaC_sliceslots) ? s->cursor + luaC_sliceslots : total;
  unsigned i = s->cursor;
  while (i < end && !s->failed) {
    if (i + luaC_prefetchahead < end) luaC_prefetchslot(h, i + luaC_prefetchahead);
    if (!luaC_slicevisit(g, s, i)) s->failed = 1;
    i++;
  }
  work += cast(l_mem, i - s->cursor);
  s->cursor = i;
  if (i == total || s->failed) s->done = 1;
  return work;
}

// At the start of the atomic phase. A sliced table whose traversal did not finish, was started
// over, could not record a slot or changed its weak mode goes back on the gray list, to be
// traversed whole like any other table; the others first catch up with nodes moved behind the
// cursor since their last slice. Strong tables are then done; weak ones with recorded slots
// stay for the clearing. Every slice mark goes.
static void luaC_slicesatomic(global_State *g) {
  int keep = 0;
  for (int i = 0; i < g->nslices; i++) {
    luaC_Slice s = g->slices[i];
    Table *h = s.t;
    resetbit(h->marked, SLICEDBIT);
    if (s.done && !s.failed && luaC_weakmode(g, h) == s.mode) luaC_slicemoved(g, &s, UINT_MAX);
    if (!s.done || s.failed || luaC_weakmode(g, h) != s.mode) {
      luaC_freecand(g, &s);
      luaC_linkgclist(obj2gco(h), &g->gray);
    } else if (s.ncand == 0) {
      luaC_freecand(g, &s);
    } else {
      g->slices[keep++] = s;
    }
  }
  g->nslices = keep;
}

// Ephemeron tables among the sliced ones: marks the values of recorded entries whose keys are
// marked now, and forgets those entries. Returns whether it marked anything.
static int luaC_sliceconverge(global_State *g) {
  int marked = 0;
  for (int k = 0; k < g->nslices; k++) {
    luaC_Slice *s = &g->slices[k];
    if (s->mode != 1) continue;
    Table *h = s->t;
    unsigned keep = 0;
    for (unsigned c = 0; c < s->ncand; c++) {
      unsigned i = s->cand[c];
      lua_assert(i >= h->asize);
      Node *n = gnode(h, i - h->asize);
      if (isempty(gval(n))) continue;
      if (luaC_iscleared(g, gckeyN(n))) {
        s->cand[keep++] = i;
        continue;
      }
      if (valiswhite(gval(n))) {
        marked = 1;
        luaC_reallymarkobject(g, gcvalue(gval(n)));
      }
    }
    s->ncand = keep;
  }
  return marked;
}

// Clears the recorded entries with unmarked values of the sliced tables with weak values.
static void luaC_sliceclearbyvalues(global_State *g) {
  for (int k = 0; k < g->nslices; k++) {
    luaC_Slice *s = &g->slices[k];
    if (!(s->mode & 2)) continue;
    Table *h = s->t;
    unsigned keep = 0;
    for (unsigned c = 0; c < s->ncand; c++) {
      unsigned i = s->cand[c];
      if (i < h->asize) {
        lu_byte *tag = getArrTag(h, i);
        if ((*tag & BIT_ISCOLLECTABLE) && luaC_iscleared(g, getArrVal(h, i)->gc)) *tag = LUA_VEMPTY;
        continue;
      }
      Node *n = gnode(h, i - h->asize);
      if (luaC_iscleared(g, gcvalueN(gval(n)))) setempty(gval(n));
      if (isempty(gval(n)))
        luaC_clearkey(n);
      else if (s->mode & 1)
        s->cand[keep++] = i; // its key may still go
    }
    s->ncand = keep;
  }
}

// Clears the recorded entries with unmarked keys of the sliced tables with weak keys.
static void luaC_sliceclearbykeys(global_State *g) {
  for (int k = 0; k < g->nslices; k++) {
    luaC_Slice *s = &g->slices[k];
    if (!(s->mode & 1)) continue;
    Table *h = s->t;
    for (unsigned c = 0; c < s->ncand; c++) {
      unsigned i = s->cand[c];
      if (i < h->asize) continue; // integer keys stay
      Node *n = gnode(h, i - h->asize);
      if (luaC_iscleared(g, gckeyN(n))) setempty(gval(n));
      if (isempty(gval(n))) luaC_clearkey(n);
    }
    s->ncand = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Traversal
// ---------------------------------------------------------------------------------------------

// Table with weak values: keys are marked, values are not. The table is visited again in the
// atomic phase, or, when it may hold values to clear, goes to the weak list.
static void luaC_traverseweakvalue(global_State *g, Table *h) {
  int hasclears = (h->asize > 0); // array values are not looked at one by one
  unsigned nsize = cast_uint(allocsizenode(h));
  for (unsigned i = 0; i < nsize; i++) {
    Node *n = gnode(h, i);
    if (isempty(gval(n))) {
      luaC_clearkey(n);
    } else {
      lua_assert(!keyisnil(n));
      markkey(g, n);
      if (!hasclears && luaC_iscleared(g, gcvalueN(gval(n)))) hasclears = 1;
    }
  }
  if (g->gcstate == GCSpropagate)
    luaC_linkgclist(obj2gco(h), &g->grayagain);
  else if (hasclears)
    luaC_linkgclist(obj2gco(h), &g->weak);
  else
    luaC_genlink(g, obj2gco(h));
}

static constexpr unsigned luaC_prefetchslots = 8;

// Marks the white values of a table's array part; returns whether it marked any.
static inline int luaC_markarray(global_State *g, Table *h) {
  int marked = 0;
  // The headers of a small array's objects are asked for all at once, so that their cache
  // misses overlap instead of coming one after the other (a tree's node and its children).
  // A table's size and array room lie past its first line: the line after it is asked for
  // too (a small table spans at most two more), read by the mark's size count and the traversal.
  if (h->asize <= luaC_prefetchslots) {
    for (unsigned i = 0; i < h->asize; i++) {
      lu_byte tag = *getArrTag(h, i);
      if (tag & BIT_ISCOLLECTABLE) {
        uintptr_t o = reinterpret_cast<uintptr_t>(getArrVal(h, i)->gc);
        __builtin_prefetch(reinterpret_cast<const void *>(o));
        // (past the end of a table smaller than a line: an address asked for, never read)
        if (tag == ctb(LUA_VTABLE)) __builtin_prefetch(reinterpret_cast<const void *>(o + 64));
      }
    }
  }
  for (unsigned i = 0; i < h->asize; i++) {
    if ((*getArrTag(h, i) & BIT_ISCOLLECTABLE) && iswhite(getArrVal(h, i)->gc)) {
      marked = 1;
      luaC_reallymarkobject(g, getArrVal(h, i)->gc);
    }
  }
  return marked;
}

// Ephemeron table (weak keys, strong values): a value is marked only once its key is. Returns
// whether anything was marked. inv walks the nodes backwards (see luaC_convergeephemerons).
static int luaC_traverseephemeron(global_State *g, Table *h, int inv) {
  int marked = luaC_markarray(g, h); // integer keys are never collected
  int hasclears = 0; // has white keys
  int hasww = 0;     // has a white key with a white value
  unsigned nsize = cast_uint(allocsizenode(h));
  for (unsigned i = 0; i < nsize; i++) {
    Node *n = inv ? gnode(h, nsize - 1 - i) : gnode(h, i);
    if (isempty(gval(n))) {
      luaC_clearkey(n);
    } else if (luaC_iscleared(g, gckeyN(n))) {
      hasclears = 1;
      if (valiswhite(gval(n))) hasww = 1;
    } else if (valiswhite(gval(n))) {
      marked = 1;
      luaC_reallymarkobject(g, gcvalue(gval(n)));
    }
  }
  if (g->gcstate == GCSpropagate)
    luaC_linkgclist(obj2gco(h), &g->grayagain);
  else if (hasww)
    luaC_linkgclist(obj2gco(h), &g->ephemeron); // to be propagated again
  else if (hasclears)
    luaC_linkgclist(obj2gco(h), &g->allweak); // white keys to clear
  else
    luaC_genlink(g, obj2gco(h));
  return marked;
}

static void luaC_traversestrongtable(global_State *g, Table *h) {
  luaC_markarray(g, h);
  unsigned nsize = cast_uint(allocsizenode(h));
  for (unsigned i = 0; i < nsize; i++) {
    Node *n = gnode(h, i);
    if (isempty(gval(n))) {
      luaC_clearkey(n);
    } else {
      lua_assert(!keyisnil(n));
      markkey(g, n);
      markvalue(g, gval(n));
    }
  }
  luaC_genlink(g, obj2gco(h));
}

// The weak mode of a table from its metatable's __mode string: bit 0 weak keys, bit 1 weak
// values.
static int luaC_weakmode(global_State *g, Table *h) {
  const TValue *mode = gfasttm(g, h->metatable, TM_MODE);
  if (mode == NULL || !ttisstring(mode)) return 0;
  size_t len;
  const char *s = getlstr(tsvalue(mode), len);
  int wk = std::memchr(s, 'k', len) != NULL;
  int wv = std::memchr(s, 'v', len) != NULL;
  return wk | (wv << 1);
}

static l_mem luaC_traversetable(global_State *g, Table *h) {
  // A plain list (no metatable, so strong; no hash part; too small to slice), the shape of
  // most small tables: only its array to mark.
  if (h->metatable == NULL && isdummy(h) && h->asize < luaC_slicemin) {
    luaC_markarray(g, h);
    luaC_genlink(g, obj2gco(h));
    return 1 + cast(l_mem, h->asize);
  }
  markobjectN(g, h->metatable);
  int mode = luaC_weakmode(g, h);
  if (g->gcstate == GCSpropagate && g->gckind == KGC_INC && luaC_slots(h) >= luaC_slicemin &&
      luaC_newslice(g, h, mode))
    return 1;
  switch (mode) {
    case 0: luaC_traversestrongtable(g, h); break;
    case 1: luaC_traverseephemeron(g, h, 0); break;
    case 2: luaC_traverseweakvalue(g, h); break;
    default: // weak keys and values: nothing to mark
      if (g->gcstate == GCSpropagate)
        luaC_linkgclist(obj2gco(h), &g->grayagain);
      else
        luaC_linkgclist(obj2gco(h), &g->allweak);
      break;
  }
  return 1 + cast(l_mem, h->asize) + 2 * cast(l_mem, allocsizenode(h));
}

static l_mem luaC_traverseudata(global_State *g, Udata *u) {
  markobjectN(g, u->metatable);
  for (int i = 0; i < u->nuvalue; i++) markvalue(g, &u->uv[i].uv);
  luaC_genlink(g, obj2gco(u));
  return 1 + u->nuvalue;
}

static l_mem luaC_traverseproto(global_State *g, Proto *f) {
  markobjectN(g, f->source);
  for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
  for (int i = 0; i < f->sizeupvalues; i++) markobjectN(g, f->upvalues[i].name);
  for (int i = 0; i < f->sizep; i++) markobjectN(g, f->p[i]);
  for (int i = 0; i < f->sizelocvars; i++) markobjectN(g, f->locvars[i].varname);
  return 1 + f->sizek + f->sizeupvalues + f->sizep + f->sizelocvars;
}

static l_mem luaC_traverseCclosure(global_State *g, CClosure *cl) {
  for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
  return 1 + cl->nupvalues;
}

static l_mem luaC_traverseLclosure(global_State *g, LClosure *cl) {
  markobjectN(g, cl->p);
  for (int i = 0; i < cl->nupvalues; i++) markobjectN(g, cl->upvals[i]); // may be unset yet
  return 1 + cl->nupvalues;
}

// A thread's stack is written without barriers, so a thread is always traversed again in the
// atomic phase (and in every cycle while it is old). That final traversal also clears the dead
// part of the stack and gives back stack space a deep recursion left behind.
static l_mem luaC_traversethread(global_State *g, lua_State *th) {
  StkId o = th->stack.p;
  if (isold(th) || g->gcstate == GCSpropagate) luaC_linkgclist(obj2gco(th), &g->grayagain);
  if (o == NULL) return 1; // its stack is still being made
  lua_assert(g->gcstate == GCSatomic || th->openupval == NULL || isintwups(th));
  for (; o < th->top.p; o++) markvalue(g, s2v(o));
  for (UpVal *uv = th->openupval; uv != NULL; uv = uv->u.open.next) markobject(g, uv);
  if (g->gcstate == GCSatomic) {
    if (!g->gcemergency) luaD_shrinkstack(th); // an emergency must not move stacks
    for (o = th->top.p; o < th->stack_last.p + EXTRA_STACK; o++) setnilvalue(s2v(o));
    if (!isintwups(th) && th->openupval != NULL) { // luaC_remarkupvals may have dropped it
      th->twups = g->twups;
      g->twups = th;
    }
  }
  return 1 + cast(l_mem, th->top.p - th->stack.p);
}

// Traverses the first object of the gray list; returns its work units.
static l_mem luaC_propagatemark(global_State *g) {
  GCObject *o = g->gray;
  nw2black(o);
  g->gray = *luaC_getgclist(o);
  switch (o->tt) {
    case LUA_VTABLE: return luaC_traversetable(g, gco2t(o));
    case LUA_VUSERDATA: return luaC_traverseudata(g, gco2u(o));
    case LUA_VLCL: return luaC_traverseLclosure(g, gco2lcl(o));
    case LUA_VCCL: return luaC_traverseCclosure(g, gco2ccl(o));
    case LUA_VPROTO: return luaC_traverseproto(g, gco2p(o));
    case LUA_VTHREAD: return luaC_traversethread(g, gco2th(o));
    default: lua_assert(0); return 0;
  }
}

static l_mem luaC_propagateall(global_State *g) {
  l_mem work = 0;
  while (g->gray) work += luaC_propagatemark(g);
  return work;
}

// Marks through the ephemeron tables until nothing new is marked: marking a value may make
// the key of another entry reachable. Alternating the direction of the walk helps chains of
// entries that point at each other converge in fewer passes.
static l_mem luaC_convergeephemerons(global_State *g) {
  l_mem work = 0;
  int changed;
  int dir = 0;
  do {
    GCObject *next = g->ephemeron;
    g->ephemeron = NULL; // tables come back to the list as they are traversed
    changed = 0;
    GCObject *w;
    while ((w = next) != NULL) {
      Table *h = gco2t(w);
      next = h->gclist;
      nw2black(h);
      work += 1 + cast(l_mem, h->asize) + cast(l_mem, allocsizenode(h));
      if (luaC_traverseephemeron(g, h, dir)) {
        work += luaC_propagateall(g);
        changed = 1;
      }
    }
    if (luaC_sliceconverge(g)) {
      work += luaC_propagateall(g);
      changed = 1;
    }
    dir = !dir;
  } while (changed);
  return work;
}

// ---------------------------------------------------------------------------------------------
// Clearing weak tables
// ---------------------------------------------------------------------------------------------

// Clears the entries with unmarked keys of every table on list l.
static void luaC_clearbykeys(global_State *g, GCObject *l) {
  for (; l != NULL; l = gco2t(l)->gclist) {
    Table *h = gco2t(l);
    unsigned nsize = cast_uint(allocsizenode(h));
    for (unsigned i = 0; i < nsize; i++) {
      Node *n = gnode(h, i);
      if (luaC_iscleared(g, gckeyN(n))) setempty(gval(n));
      if (isempty(gval(n))) luaC_clearkey(n);
    }
  }
}

// Clears the unmarked values of the tables on list l up to (not including) f.
static void luaC_clearbyvalues(global_State *g, GCObject *l, GCObject *f) {
  for (; l != f; l = gco2t(l)->gclist) {
    Table *h = gco2t(l);
    for (unsigned i = 0; i < h->asize; i++) {
      lu_byte *tag = getArrTag(h, i);
      if ((*tag & BIT_ISCOLLECTABLE) && luaC_iscleared(g, getArrVal(h, i)->gc)) *tag = LUA_VEMPTY;
    }
    unsigned nsize = cast_uint(allocsizenode(h));
    for (unsigned i = 0; i < nsize; i++) {
      Node *n = gnode(h, i);
      if (luaC_iscleared(g, gcvalueN(gval(n)))) setempty(gval(n));
      if (isempty(gval(n))) luaC_clearkey(n);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Freeing and sweeping
// ---------------------------------------------------------------------------------------------

// Puts the dead userdata o on the free list of its size (global_State::udfree) when it is a
// small one without user values and that list has room; answers whether it did.
static inline bool luaC_keepudata(global_State *g, GCObject *o) {
  Udata *u = gco2u(o);
  if (u->nuvalue != 0 || u->len > UDFREE_MAXLEN) return false;
  auto &fl = g->udfree[u->len];
  if (fl.n >= UDFREE_MAXN) return false;
  *cast(void **, o) = fl.head;
  fl.head = o;
  fl.n++;
  g->GCdebt += cast(l_mem, sizeudata(0, u->len)); // counted as luaM_freemem counts it
  return true;
}

// Frees one object and everything it owns.
static void luaC_freeobj(lua_State *L, GCObject *o) {
  switch (o->tt) {
    case LUA_VPROTO:
      luaF_freeproto(L, gco2p(o));
      break;
    case LUA_VUPVAL: {
      UpVal *uv = gco2upv(o);
      if (upisopen(uv)) luaF_unlinkupval(uv);
      luaM_free(L, uv);
      break;
    }
    case LUA_VLCL: {
      LClosure *cl = gco2lcl(o);
      luaM_freemem(L, cl, sizeLclosure(cl->nupvalues));
      break;
    }
    case LUA_VCCL: {
      CClosure *cl = gco2ccl(o);
      luaM_freemem(L, cl, sizeCclosure(cl->nupvalues));
      break;
    }
    case LUA_VTABLE:
      luaH_free(L, gco2t(o));
      break;
    case LUA_VTHREAD:
      luaE_freethread(L, gco2th(o));
      break;
    case LUA_VUSERDATA: {
      Udata *u = gco2u(o);
      if (!luaC_keepudata(G(L), o)) luaM_freemem(L, o, sizeudata(u->nuvalue, u->len));
      break;
    }
    case LUA_VSHRSTR: {
      TString *ts = gco2ts(o);
      luaS_remove(L, ts);
      luaM_freemem(L, ts, sizeshrstr(cast_uint(ts->shrlen)));
      break;
    }
    case LUA_VLNGSTR: {
      TString *ts = gco2ts(o);
      if (ts->shrlen == LSTRMEM) {
        (*ts->falloc)(ts->ud, ts->contents, ts->u.lnglen + 1, 0);
        G(L)->GCdebt += cast(l_mem, ts->u.lnglen + 1);
      }
      luaM_freemem(L, ts, luaS_sizelngstr(ts->u.lnglen, ts->shrlen));
      break;
    }
    default: lua_assert(0); break;
  }
}

// Sweeps at most count objects of the list at p: objects carrying the other white are dead and
// freed, the rest become current white and new. Returns where to go on, or NULL at the end.
static GCObject **luaC_sweeplist(lua_State *L, GCObject **p, l_mem count) {
  global_State *g = G(L);
  int ow = otherwhite(g);
  int white = luaC_white(g);
  luaS_DeadStrings deadstr;
  deadstr.n = 0;
  while (*p != NULL && count-- > 0) {
    GCObject *curr = *p;
    __builtin_prefetch(curr->next); // its miss overlaps the work on this one
    int marked = curr->marked;
    if (isdeadm(ow, marked)) {
      *p = curr->next;
      // Dead short strings leave the string table a few at a time; dead small values (vectors,
      // colours) are the bulk of most sweeps: kept without the general dispatch.
      if (curr->tt == LUA_VSHRSTR) luaS_sweepdead(L, &deadstr, gco2ts(curr));
      else if (curr->tt == LUA_VTABLE) luaH_free(L, gco2t(curr));
      else if (curr->tt != LUA_VUSERDATA || !luaC_keepudata(g, curr)) luaC_freeobj(L, curr);
    } else {
      curr->marked = cast_byte((marked & ~maskgcbits) | white | G_NEW);
      p = &curr->next;
    }
  }
  luaS_freedead(L, &deadstr);
  return (*p == NULL) ? NULL : p;
}

// Sweeps from p until one object survives; returns the link after it. Used to put the sweep
// position past the head of a list, where new objects are added.
static GCObject **luaC_sweeptolive(lua_State *L, GCObject **p) {
  GCObject **old = p;
  do {
    p = luaC_sweeplist(L, p, 1);
  } while (p == old);
  return p;
}

static void luaC_entersweep(lua_State *L) {
  global_State *g = G(L);
  luaC_dropslices(g); // a cycle given up half-way leaves them
  g->gcstate = GCSswpallgc;
  g->sweepgc = luaC_sweeptolive(L, &g->allgc); // the main thread, last, is always alive
}

// Frees the objects of a list up to (not including) limit.
static void luaC_deletelist(lua_State *L, GCObject *p, GCObject *limit) {
  while (p != limit) {
    GCObject *next = p->next;
    luaC_freeobj(L, p);
    p = next;
  }
}

// Halves the string table when fewer strings than an eighth of its slots remain. Halving
// re-files every string at once (a million take tens of milliseconds), and a table that grows
// at three quarters full and shrank at a quarter swung back and forth in programs whose strings
// come and go. Not in an emergency: the memory is wanted now, and resizing allocates.
static void luaC_checksizes(lua_State *L, global_State *g) {
  if (!g->gcemergency && g->strt.nuse < g->strt.size / 8) luaS_resize(L, g->strt.size / 2);
}

// ---------------------------------------------------------------------------------------------
// Finalizers
// ---------------------------------------------------------------------------------------------

static GCObject **luaC_findlast(GCObject **p) {
  while (*p != NULL) p = &(*p)->next;
  return p;
}

// Moves the unreachable objects of the finalizable list (all of them when `all` is set) to the
// end of the to-be-finalized list, keeping their order. In a minor collection only the young
// part of the list can hold unreachable objects.
static void luaC_separatetobefnz(global_State *g, int all) {
  GCObject **p = &g->finobj;
  GCObject **lastnext = luaC_findlast(&g->tobefnz);
  GCObject *curr;
  while ((curr = *p) != g->finobjold1) {
    lua_assert(tofinalize(curr));
    if (!(iswhite(curr) || all)) {
      p = &curr->next;
    } else {
      if (curr == g->finobjsur) g->finobjsur = curr->next;
      *p = curr->next;
      curr->next = *lastnext;
      *lastnext = curr;
      lastnext = &curr->next;
    }
  }
}

// Generational boundaries that point at o move past it (o is leaving the list).
static void luaC_correctpointers(global_State *g, GCObject *o) {
  if (g->survival == o) g->survival = o->next;
  if (g->old1 == o) g->old1 = o->next;
  if (g->reallyold == o) g->reallyold = o->next;
  if (g->firstold1 == o) g->firstold1 = o->next;
}

void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt) {
  global_State *g = G(L);
  if (tofinalize(o) || gfasttm(g, mt, TM_GC) == NULL || (g->gcstp & GCSTPCLS)) return;
  if (issweepphase(g))
    makewhite(g, o); // as the sweep would have done
  else
    luaC_correctpointers(g, o);
  GCObject **p = &g->allgc;
  while (*p != o) {
    lua_assert(*p != NULL); // o must be on the list of all objects
    p = &(*p)->next;
  }
  // o's link goes away with it: a sweep that was to go on from there goes on from the link
  // that held o, which holds o's successor next. (Sweeping ahead to a live object instead would
  // free, outside any step, all the garbage of a cycle's finalized objects in one go, and the
  // bytes freed there would become allocation the collector never paces.)
  if (g->sweepgc == &o->next) g->sweepgc = p;
  *p = o->next;
  o->next = g->finobj; // newest first: finalizers run in reverse order of registration
  g->finobj = o;
  l_setbit(o->marked, FINALIZEDBIT);
}

// Body of the protected finalizer call: the finalizer and its object are at the top.
static void luaC_dothecall(lua_State *L, void *ud) {
  (void)ud;
  luaD_callnoyield(L, L->top.p - 2, 0);
}

// Runs the finalizer of the first object waiting for one. The object goes back to the list of
// all objects first, so it lives on like any other; an error becomes a warning.
static void luaC_GCTM(lua_State *L) {
  global_State *g = G(L);
  GCObject *o = g->tobefnz;
  lua_assert(o != NULL && tofinalize(o));
  g->tobefnz = o->next;
  o->next = g->allgc;
  g->allgc = o;
  resetbit(o->marked, FINALIZEDBIT); // it runs once, until its metatable is set again
  if (issweepphase(g))
    makewhite(g, o); // as the sweep would have done
  else if (getage(o) == G_OLD1)
    g->firstold1 = o; // the next minor collection must visit it
  TValue v;
  setgcovalue(L, &v, o);
  const TValue *tm = luaT_gettmbyobj(L, &v, TM_GC); // looked up now, not at registration
  if (notm(tm)) return;
  lu_byte oldah = L->allowhook;
  lu_byte oldgcstp = g->gcstp;
  g->gcstp |= GCSTPGC; // no collection inside a finalizer
  L->allowhook = 0;
  setobj2s(L, L->top.p, tm);
  L->top.p++;
  setobj2s(L, L->top.p, &v);
  L->top.p++;
  CallInfo *ci = L->ci;
  ci->callstatus |= CIST_FIN;
  int status;
  try {
    status = luaD_pcall(L, luaC_dothecall, NULL, savestack(L, L->top.p - 2), 0);
  } catch (const LuaUnwind &) {
    // The finalizer closed its coroutine: the collector must not stay "inside a finalizer".
    ci->callstatus &= ~CIST_FIN;
    L->allowhook = oldah;
    g->gcstp = oldgcstp;
    throw;
  }
  ci->callstatus &= ~CIST_FIN;
  L->allowhook = oldah;
  g->gcstp = oldgcstp;
  if (l_unlikely(status != LUA_OK)) {
    luaE_warnerror(L, "__gc");
    L->top.p--; // the error object
  }
}

// Work units of finalizing o. Allocation pays for collector work at a fixed rate, and the
// memory a finalizer gives back is the object's size (freed by the next cycle): a flat cost per
// finalizer would let a program of small finalizable objects allocate more while their
// finalizers run than the finalizers release, and the heap would never settle. Costing an
// object its size in allocation units finalizes, at the default step multiplier, twice the
// bytes the program allocates meanwhile; the flat cost caps it, so that a step runs a bounded
// number of finalizers.
static l_mem luaC_finalizerwork(GCObject *o) {
  l_mem work = luaC_objsize(o) / luaC_work2mem;
  if (work < 1) return 1;
  return work < luaC_finalizercost ? work : luaC_finalizercost;
}

static void luaC_callallpendingfinalizers(lua_State *L) {
  global_State *g = G(L);
  while (g->tobefnz != NULL) luaC_GCTM(L);
}

// ---------------------------------------------------------------------------------------------
// The atomic phase
// ---------------------------------------------------------------------------------------------

static l_mem luaC_atomic(lua_State *L) {
  global_State *g = G(L);
  l_mem work = 0;
  luaH_classchanged(); // weak entries are cleared and dead objects freed from here on
  GCObject *grayagain = g->grayagain;
  g->grayagain = NULL;
  lua_assert(g->ephemeron == NULL && g->weak == NULL);
  lua_assert(!iswhite(mainthread(g)));
  g->gcstate = GCSatomic;
  luaC_slicesatomic(g);
  markobject(g, L); // the running thread
  markvalue(g, &g->l_registry); // the native interface may have replaced these
  luaC_markmt(g);
  work += luaC_propagateall(g);
  work += luaC_remarkupvals(g);
  work += luaC_propagateall(g);
  g->gray = grayagain;
  work += luaC_propagateall(g);
  work += luaC_convergeephemerons(g);
  // Everything strongly reachable is marked. Weak values go before finalizable objects are
  // resurrected, so that no weak table hands out an object whose finalizer is pending.
  luaC_clearbyvalues(g, g->weak, NULL);
  luaC_clearbyvalues(g, g->allweak, NULL);
  luaC_sliceclearbyvalues(g);
  GCObject *origweak = g->weak;
  GCObject *origall = g->allweak;
  luaC_separatetobefnz(g, 0);
  // What only the objects waiting for their finalizers keep alive dies with them (unless a
  // finalizer stores it away, and then the next cycle counts it): not live data either.
  l_mem live = g->GCmarked;
  work += luaC_markbeingfnz(g);
  work += luaC_propagateall(g);
  work += luaC_convergeephemerons(g);
  g->GCmarked = live;
  // Weak keys are cleared only now: a finalizer may still look its object up in a weak-keyed
  // table. Values of weak tables found during the resurrection are cleared too.
  luaC_clearbykeys(g, g->ephemeron);
  luaC_clearbykeys(g, g->allweak);
  luaC_sliceclearbykeys(g);
  luaC_clearbyvalues(g, g->weak, origweak);
  luaC_clearbyvalues(g, g->allweak, origall);
  luaC_dropslices(g);
  luaS_clearcache(g);
  g->currentwhite = cast_byte(otherwhite(g));
  lua_assert(g->gray == NULL);
  return work;
}

// ---------------------------------------------------------------------------------------------
// Generational mode
// ---------------------------------------------------------------------------------------------

// Sweeps a whole list making every survivor old: threads go on the gray-again list (their
// stacks are written without barriers), open upvalues stay gray, everything else turns black.
static void luaC_sweep2old(lua_State *L, GCObject **p) {
  global_State *g = G(L);
  GCObject *curr;
  while ((curr = *p) != NULL) {
    if (iswhite(curr)) {
      lua_assert(isdead(g, curr));
      *p = curr->next;
      luaC_freeobj(L, curr);
      continue;
    }
    setage(curr, G_OLD);
    if (curr->tt == LUA_VTHREAD)
      luaC_linkgclist(curr, &g->grayagain);
    else if (curr->tt == LUA_VUPVAL && upisopen(gco2upv(curr)))
      set2gray(curr);
    else
      nw2black(curr);
    p = &curr->next;
  }
}

// Sweeps the young part of a list, from p up to limit, in a minor collection: the dead are
// freed, the living grow older. New survivors turn white again; older ones keep their colour.
// Bytes of objects that became old1 are added to *paddedold1, and the first of them goes to
// *pfirstold1 when that is still empty. Returns the link where the sweep stopped.
static GCObject **luaC_sweepgen(lua_State *L, global_State *g, GCObject **p, GCObject *limit,
                                GCObject **pfirstold1, l_mem *paddedold1) {
  static const lu_byte nextage[] = {
      G_SURVIVAL, // from G_NEW
      G_OLD1,     // from G_SURVIVAL
      G_OLD1,     // from G_OLD0
      G_OLD,      // from G_OLD1
      G_OLD,      // from G_OLD
      G_TOUCHED1, // from G_TOUCHED1
      G_TOUCHED2  // from G_TOUCHED2
  };
  int white = luaC_white(g);
  GCObject *curr;
  while ((curr = *p) != limit) {
    if (iswhite(curr)) {
      lua_assert(!isold(curr) && isdead(g, curr));
      *p = curr->next;
      luaC_freeobj(L, curr);
      continue;
    }
    int age = getage(curr);
    if (age == G_NEW) {
      curr->marked = cast_byte((curr->marked & ~maskgcbits) | G_SURVIVAL | white);
    } else {
      lua_assert(age != G_OLD1); // luaC_markold advanced them
      setage(curr, nextage[age]);
      if (getage(curr) == G_OLD1) {
        *paddedold1 += luaC_objsize(curr);
        if (*pfirstold1 == NULL) *pfirstold1 = curr;
      }
    }
    p = &curr->next;
  }
  return p;
}

// Drops from a gray list what no longer needs to be there at the end of a minor collection:
// white objects; touched1 objects become black touched2 and stay (to be traversed again next
// cycle); threads stay; everything else becomes black and leaves, touched2 ones turning old.
static GCObject **luaC_correctgraylist(GCObject **p) {
  GCObject *curr;
  while ((curr = *p) != NULL) {
    GCObject **next = luaC_getgclist(curr);
    if (iswhite(curr)) {
      *p = *next;
    } else if (getage(curr) == G_TOUCHED1) {
      lua_assert(isgray(curr));
      nw2black(curr);
      setage(curr, G_TOUCHED2);
      p = next;
    } else if (curr->tt == LUA_VTHREAD) {
      lua_assert(isgray(curr));
      p = next;
    } else {
      lua_assert(isold(curr));
      if (getage(curr) == G_TOUCHED2) setage(curr, G_OLD);
      nw2black(curr);
      *p = *next;
    }
  }
  return p;
}

// Corrects every gray list and joins them into the gray-again list.
static void luaC_correctgraylists(global_State *g) {
  GCObject **list = luaC_correctgraylist(&g->grayagain);
  *list = g->weak;
  g->weak = NULL;
  list = luaC_correctgraylist(list);
  *list = g->allweak;
  g->allweak = NULL;
  list = luaC_correctgraylist(list);
  *list = g->ephemeron;
  g->ephemeron = NULL;
  luaC_correctgraylist(list);
}

// Old1 objects of [from, to) become old; the black ones are marked again so that the young
// objects they point to (they were young themselves one cycle ago) are reached.
static void luaC_markold(global_State *g, GCObject *from, GCObject *to) {
  for (GCObject *p = from; p != to; p = p->next) {
    if (getage(p) == G_OLD1) {
      lua_assert(!iswhite(p));
      setage(p, G_OLD);
      if (isblack(p)) luaC_reallymarkobject(g, p);
    }
  }
}

static void luaC_setminordebt(global_State *g) {
  luaE_setdebt(g, applygcparam(g, LUA_GCPMINORMUL, g->GCmajorminor));
}

// Ends a generational cycle (minor collection or entering the mode): lists corrected, string
// table shrunk when due, phase back to propagate, and the pending finalizers run.
static void luaC_finishgencycle(lua_State *L, global_State *g) {
  luaC_correctgraylists(g);
  luaC_checksizes(L, g);
  g->gcstate = GCSpropagate; // generational mode skips the pause
  if (!g->gcemergency && luaD_checkminstack(L)) luaC_callallpendingfinalizers(L);
}

// After an atomic phase: sweeps everything into old age and switches to minor collections.
static void luaC_atomic2gen(lua_State *L, global_State *g) {
  luaC_cleargraylists(g);
  g->gcstate = GCSswpallgc;
  luaC_sweep2old(L, &g->allgc);
  g->reallyold = g->old1 = g->survival = g->allgc;
  g->firstold1 = NULL; // no old1 object anywhere
  luaC_sweep2old(L, &g->finobj);
  g->finobjrold = g->finobjold1 = g->finobjsur = g->finobj;
  luaC_sweep2old(L, &g->tobefnz);
  g->gckind = KGC_GENMINOR;
  g->GCmajorminor = g->GCmarked; // live bytes: the base for the next decisions
  g->GCmarked = 0; // from now on: bytes that became old1
  luaC_finishgencycle(L, g);
}

// Leaves minor collections for an incremental cycle of the given kind (major collection in
// generational mode, or incremental mode). Old objects are black: the sweep whitens them.
static void luaC_minor2inc(lua_State *L, global_State *g, lu_byte kind) {
  g->GCmajorminor = g->GCmarked;
  g->gckind = kind;
  g->reallyold = g->old1 = g->survival = g->firstold1 = NULL;
  g->finobjrold = g->finobjold1 = g->finobjsur = NULL;
  luaC_entersweep(L);
  luaE_setdebt(g, applygcparam(g, LUA_GCPSTEPSIZE, 100));
}

// Whether the old data grew enough since the last major collection to start another one. A
// minor-to-major parameter of 0 never starts one.
static int luaC_checkminormajor(global_State *g) {
  l_mem limit = applygcparam(g, LUA_GCPMINORMAJOR, g->GCmajorminor);
  if (limit == 0) return 0;
  return g->GCmarked >= limit;
}

static void luaC_youngcollection(lua_State *L, global_State *g) {
  lua_assert(g->gcstate == GCSpropagate);
  luaC_NoEmergency guard(g);
  l_mem addedold1 = 0;
  l_mem marked = g->GCmarked; // the atomic phase counts its own marks
  if (g->firstold1 != NULL) {
    luaC_markold(g, g->firstold1, g->reallyold);
    g->firstold1 = NULL;
  }
  luaC_markold(g, g->finobj, g->finobjrold);
  luaC_markold(g, g->tobefnz, NULL);
  luaC_atomic(L);

  // The young part of the list of all objects: new ones, then survivals.
  g->gcstate = GCSswpallgc;
  GCObject **psurvival = luaC_sweepgen(L, g, &g->allgc, g->survival, &g->firstold1, &addedold1);
  luaC_sweepgen(L, g, psurvival, g->old1, &g->firstold1, &addedold1);
  g->reallyold = g->old1;
  g->old1 = *psurvival; // the first survival that survived again (now old1)
  g->survival = g->allgc; // every new one is a survival now

  GCObject *dummy = NULL; // the finalizable lists keep no first-old1 boundary
  psurvival = luaC_sweepgen(L, g, &g->finobj, g->finobjsur, &dummy, &addedold1);
  luaC_sweepgen(L, g, psurvival, g->finobjold1, &dummy, &addedold1);
  g->finobjrold = g->finobjold1;
  g->finobjold1 = *psurvival;
  g->finobjsur = g->finobj;
  luaC_sweepgen(L, g, &g->tobefnz, NULL, &dummy, &addedold1);

  g->GCmarked = marked + addedold1;
  if (luaC_checkminormajor(g)) {
    luaC_minor2inc(L, g, KGC_GENMAJOR);
    g->GCmarked = 0; // no pause before the first major cycle
  } else {
    luaC_finishgencycle(L, g);
  }
}

// Enters generational mode: finishes any cycle, runs a complete one and makes every survivor
// old.
static void luaC_entergen(lua_State *L, global_State *g) {
  luaC_runtilstate(L, GCSpause, 1);
  luaC_runtilstate(L, GCSpropagate, 1);
  {
    luaC_NoEmergency guard(g);
    luaC_atomic(L);
    luaC_atomic2gen(L, g);
  }
  luaC_setminordebt(g);
}

void luaC_changemode(lua_State *L, int newmode) {
  global_State *g = G(L);
  if (g->gckind == KGC_GENMAJOR) g->gckind = KGC_INC; // a major collection is incremental
  if (newmode == g->gckind) return;
  if (newmode == KGC_INC) {
    luaC_minor2inc(L, g, KGC_INC);
  } else {
    lua_assert(newmode == KGC_GENMINOR);
    luaC_entergen(L, g);
  }
}

// A full collection in generational mode: back to incremental, then into generational mode
// again, which runs a complete cycle.
static void luaC_fullgen(lua_State *L, global_State *g) {
  luaC_minor2inc(L, g, KGC_INC);
  luaC_entergen(L, g);
}

// In a major collection, at the end of the atomic phase: when this cycle frees more than the
// major-to-minor share of what was allocated since the last major collection, the program
// makes mostly short-lived objects and minor collections pay again.
static int luaC_checkmajorminor(lua_State *L, global_State *g) {
  if (g->gckind == KGC_GENMAJOR) {
    l_mem total = cast(l_mem, gettotalbytes(g));
    l_mem added = total - g->GCmajorminor;
    if (added < 0) added = 0;
    l_mem limit = applygcparam(g, LUA_GCPMAJORMINOR, added);
    l_mem tobecollected = total - g->GCmarked;
    if (tobecollected > limit) {
      luaC_atomic2gen(L, g);
      luaC_setminordebt(g);
      return 1;
    }
  }
  g->GCmajorminor = g->GCmarked;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Incremental steps
// ---------------------------------------------------------------------------------------------

// Sweeps batches of the list being swept while the work stays below budget (at least one
// batch), or moves on to the next phase and list. The batches are the ones single steps of one
// batch each would sweep; taking them in one call only saves the step's own overhead.
static l_mem luaC_sweepstep(lua_State *L, global_State *g, int nextstate, GCObject **nextlist, int fast,
                            l_mem budget) {
  if (g->sweepgc != NULL) {
    if (fast) {
      g->sweepgc = luaC_sweeplist(L, g->sweepgc, MAX_LMEM);
      return luaC_sweepmax;
    }
    l_mem work = 0;
    do {
      g->sweepgc = luaC_sweeplist(L, g->sweepgc, luaC_sweepmax);
      work += luaC_sweepmax;
    } while (g->sweepgc != NULL && work < budget);
    return work;
  } else {
    g->gcstate = cast_byte(nextstate);
    g->sweepgc = nextlist;
  }
  return luaC_sweepmax;
}

// One unit of collector progress; returns its work units or one of the step results above.
// While marking or sweeping, units go on in the same call up to budget work units: the same
// units, in the same order, as calls for one unit each until budget is spent.
static l_mem luaC_singlestep(lua_State *L, int fast, l_mem budget) {
  global_State *g = G(L);
  luaC_NoEmergency guard(g);
  switch (g->gcstate) {
    case GCSpause:
      luaC_restartcollection(g);
      g->gcstate = GCSpropagate;
      return 1;
    case GCSpropagate: {
      if (!fast) {
        if (g->gray != NULL) {
          l_mem work = 0;
          do {
            work += luaC_propagatemark(g);
          } while (g->gray != NULL && work < budget);
          return work;
        }
        l_mem work = luaC_slicestep(g);
        if (work > 0) return work;
      }
      g->gcstate = GCSenteratomic;
      return 1;
    }
    case GCSenteratomic:
      luaC_atomic(L);
      if (luaC_checkmajorminor(L, g)) return luaC_step2minor;
      luaC_entersweep(L);
      return luaC_stepatomicdone;
    case GCSswpallgc: return luaC_sweepstep(L, g, GCSswpfinobj, &g->finobj, fast, budget);
    case GCSswpfinobj: return luaC_sweepstep(L, g, GCSswptobefnz, &g->tobefnz, fast, budget);
    case GCSswptobefnz: return luaC_sweepstep(L, g, GCSswpend, NULL, fast, budget);
    case GCSswpend:
      luaC_checksizes(L, g);
      g->gcstate = GCScallfin;
      return luaC_sweepmax;
    case GCScallfin:
      if (g->tobefnz != NULL && !g->gcemergency && luaD_checkminstack(L)) {
        l_mem work = luaC_finalizerwork(g->tobefnz);
        luaC_GCTM(L);
        return work;
      }
      g->gcstate = GCSpause;
      return luaC_stepcycledone;
    default: lua_assert(0); return 0;
  }
}

void luaC_runtilstate(lua_State *L, int state, int fast) {
  global_State *g = G(L);
  lua_assert(g->gckind != KGC_GENMINOR);
  while (state != g->gcstate) {
    luaC_singlestep(L, fast, 0);
    luaC_calltesthook(L);
  }
}

// The debt after a finished cycle: the next one starts when memory in use reaches the pause
// share of what survived.
static void luaC_setpause(global_State *g) {
  l_mem threshold = applygcparam(g, LUA_GCPPAUSE, g->GCmarked);
  l_mem debt = threshold - cast(l_mem, gettotalbytes(g));
  if (debt < 0) debt = 0;
  luaE_setdebt(g, debt);
}

// One incremental step: work in proportion to the step size, stopping early at the end of
// the atomic phase (so that the atomic phase gets a step of its own) or of the cycle.
static void luaC_incstep(lua_State *L, global_State *g) {
  l_mem stepsize = (applygcparam(g, LUA_GCPSTEPSIZE, 100) + luaC_stepsplit - 1) / luaC_stepsplit;
  // What was allocated beyond the allowance is owed as well: a program that makes few but
  // large blocks (a table doubling to megabytes) would otherwise buy one small step per block,
  // and its garbage would pile up faster than the cycle goes. A step pays at most
  // luaC_maxsteps allowances, so that it stays short; the rest stays owed, so the next
  // collection checks step again until it is paid.
  l_mem owed = stepsize;
  if (g->GCdebt < 0) owed = (g->GCdebt < stepsize - MAX_LMEM) ? MAX_LMEM : stepsize - g->GCdebt;
  l_mem paid = (owed / luaC_maxsteps > stepsize) ? stepsize * luaC_maxsteps : owed;
  l_mem work2do = applygcparam(g, LUA_GCPSTEPMUL, paid / luaC_work2mem * luaC_stepsplit);
  int fast = (work2do == 0);
  for (;;) {
    l_mem work = luaC_singlestep(L, fast, work2do);
    if (work == luaC_step2minor) { // the debt of minor mode is set
      luaC_calltesthook(L);
      return;
    }
    if (work == luaC_stepcycledone) break;
    if (work == luaC_stepatomicdone) {
      if (!fast) break;
      continue;
    }
    work2do -= work;
    if (!fast && work2do <= 0) break;
  }
  if (g->gcstate == GCSpause)
    luaC_setpause(g); // a finished cycle forgives what is still owed
  else
    luaE_setdebt(g, stepsize - (owed - paid));
  luaC_calltesthook(L);
}

void luaC_step(lua_State *L) {
  global_State *g = G(L);
  if (!gcrunning(g)) {
    if (g->gcstp & GCSTPUSR) luaE_setdebt(g, luaC_stoppeddebt);
    return;
  }
  // Read once, so that the hook told of the start is the one told of the end even when a
  // finalizer run by this step sets another. Unset, it costs one test per step.
  lua_GCHook hook = g->gchook;
  void *hookud = g->ud_gchook;
  if (hook != NULL) hook(L, LUA_GCSTEPBEGIN, hookud);
  switch (g->gckind) {
    case KGC_INC:
    case KGC_GENMAJOR:
      luaC_incstep(L, g);
      break;
    case KGC_GENMINOR:
      luaC_youngcollection(L, g);
      luaC_calltesthook(L);
      luaC_setminordebt(g);
      break;
  }
  if (hook != NULL) hook(L, LUA_GCSTEPEND, hookud);
}

// A full incremental collection: whatever the cycle was doing, sweep (so that no black object
// is left), then a complete cycle with its finalizers.
static void luaC_fullinc(lua_State *L, global_State *g) {
  if (keepinvariant(g)) luaC_entersweep(L);
  luaC_runtilstate(L, GCSpause, 1);
  luaC_runtilstate(L, GCScallfin, 1);
  luaC_runtilstate(L, GCSpause, 1);
  luaC_setpause(g);
}

void luaC_fullgc(lua_State *L, int isemergency) {
  global_State *g = G(L);
  if (g->gcstp & GCSTPCLS) return; // the state is being torn down
  lua_assert(!g->gcemergency);
  g->gcemergency = cast_byte(isemergency);
  switch (g->gckind) {
    case KGC_GENMINOR: luaC_fullgen(L, g); break;
    case KGC_INC: luaC_fullinc(L, g); break;
    case KGC_GENMAJOR:
      g->gckind = KGC_INC; // no switch to minor mode in the middle of it
      luaC_fullinc(L, g);
      g->gckind = KGC_GENMAJOR;
      break;
  }
  // A full collection gives the allocator back what it freed, kept blocks included.
  luaE_udfreeall(g);
  g->gcemergency = 0;
}

#if defined(VEK_GC_STRESS)
void luaC_stresscheck(lua_State *L) {
  if (gcrunning(G(L)))
    luaC_fullgc(L, 0);
  else
    luaC_step(L);
}
#endif

// ---------------------------------------------------------------------------------------------
// Closing the state
// ---------------------------------------------------------------------------------------------

void luaC_freeallobjects(lua_State *L) {
  global_State *g = G(L);
  g->gcstp = GCSTPCLS; // closing: no collection and no new finalizers from here on
  luaC_dropslices(g);
  luaC_changemode(L, KGC_INC);
  luaC_separatetobefnz(g, 1); // every finalizable object, newest registration first
  lua_assert(g->finobj == NULL);
  luaC_callallpendingfinalizers(L);
#if defined(LUAL_POOL)
  // Every page is about to be unmapped: the pool need not give memory back page by page.
  if (g->frealloc == luaL_alloc && g->ud != NULL) static_cast<luaL_Pool *>(g->ud)->closing = true;
#endif
  luaC_deletelist(L, g->allgc, obj2gco(mainthread(g)));
  g->allgc = obj2gco(mainthread(g));
  lua_assert(g->allgc->next == NULL);
  lua_assert(g->finobj == NULL);
  luaC_deletelist(L, g->fixedgc, NULL);
  g->fixedgc = NULL;
  lua_assert(g->strt.nuse == 0);
}
