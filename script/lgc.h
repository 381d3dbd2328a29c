// lgc.h - The garbage collector: colours, ages, barriers and the collection check.
#pragma once

#include "lobject.h"
#include "lstate.h"

// Phases.
#define GCSpropagate 0
#define GCSenteratomic 1
#define GCSatomic 2
#define GCSswpallgc 3
#define GCSswpfinobj 4
#define GCSswptobefnz 5
#define GCSswpend 6
#define GCScallfin 7
#define GCSpause 8

#define issweepphase(g) (GCSswpallgc <= (g)->gcstate && (g)->gcstate <= GCSswpend)
#define keepinvariant(g) ((g)->gcstate <= GCSatomic)

#define resetbits(x, m) ((x) &= cast_byte(~(m)))
#define setbits(x, m) ((x) |= (m))
#define testbits(x, m) ((x) & (m))
#define bitmask(b) (1 << (b))
#define bit2mask(b1, b2) (bitmask(b1) | bitmask(b2))
#define l_setbit(x, b) setbits(x, bitmask(b))
#define resetbit(x, b) resetbits(x, bitmask(b))
#define testbit(x, b) testbits(x, bitmask(b))

// Bits of the marked byte.
#define WHITE0BIT 3
#define WHITE1BIT 4
#define BLACKBIT 5
#define FINALIZEDBIT 6
// A table the collector traverses in slices (only while marking, in incremental mode).
#define SLICEDBIT 7

#define WHITEBITS bit2mask(WHITE0BIT, WHITE1BIT)

#define iswhite(x) testbits((x)->marked, WHITEBITS)
#define isblack(x) testbit((x)->marked, BLACKBIT)
#define isgray(x) (!testbits((x)->marked, WHITEBITS | bitmask(BLACKBIT)))
#define tofinalize(x) testbit((x)->marked, FINALIZEDBIT)
#define issliced(x) testbit((x)->marked, SLICEDBIT)

#define otherwhite(g) ((g)->currentwhite ^ WHITEBITS)
#define isdeadm(ow, m) ((m) & (ow))
#define isdead(g, v) isdeadm(otherwhite(g), (v)->marked)
#define changewhite(x) ((x)->marked ^= WHITEBITS)
#define nw2black(x) check_exp(!iswhite(x), l_setbit((x)->marked, BLACKBIT))
#define luaC_white(g) cast_byte((g)->currentwhite & WHITEBITS)

// Ages (generational mode).
#define G_NEW 0
#define G_SURVIVAL 1
#define G_OLD0 2
#define G_OLD1 3
#define G_OLD 4
#define G_TOUCHED1 5
#define G_TOUCHED2 6
#define AGEBITS 7

#define getage(o) ((o)->marked & AGEBITS)
#define setage(o, a) ((o)->marked = cast_byte(((o)->marked & (~AGEBITS)) | a))
#define isold(o) (getage(o) > G_SURVIVAL)

// The collection check that every allocation point performs. Stress builds (VEK_GC_STRESS)
// run a full collection at every check instead, so that an object left unanchored while it is
// being built, or a missing barrier, breaks at once rather than once in a blue moon.
#if defined(VEK_GC_STRESS)
#define luaC_condGC(L, pre, pos) \
  { pre; luaC_stresscheck(L); pos; }
void luaC_stresscheck(lua_State *L);
#else
#define luaC_condGC(L, pre, pos) \
  { if (G(L)->GCdebt <= 0) { pre; luaC_step(L); pos; } }
#endif
#define luaC_checkGC(L) luaC_condGC(L, (void)0, (void)0)

#define luaC_objbarrier(L, p, o) \
  ((isblack(p) && iswhite(o)) ? luaC_barrier_(L, obj2gco(p), obj2gco(o)) : cast_void(0))
#define luaC_barrier(L, p, v) (iscollectable(v) ? luaC_objbarrier(L, p, gcvalue(v)) : cast_void(0))
#define luaC_objbarrierback(L, p, o) \
  ((isblack(p) && iswhite(o)) ? luaC_barrierback_(L, p, o) : cast_void(0))
#define luaC_barrierback(L, p, v) \
  (iscollectable(v) ? luaC_objbarrierback(L, p, gcvalue(v)) : cast_void(0))

// A large table traversed in slices (see lgc.cpp). Slots are numbered array slots first, then
// hash nodes.
struct luaC_Slice {
  Table *t;
  unsigned cursor;  // next slot to traverse
  unsigned lfseen;  // the hash part's free cursor (luaH_freecursor) when last looked at
  lu_byte mode;     // weak mode (bit 0 keys, bit 1 values) the traversal follows
  lu_byte done;     // every slot traversed
  lu_byte failed;   // a slot to clear could not be recorded: the atomic phase traverses it whole
  unsigned *cand;   // slots whose weak key or value was unmarked when traversed
  unsigned ncand, sizecand;
};

// Parameters (one-byte encoding of lobject.h).
#define getgcparam(g, p) ((g)->gcparams[p])
#define setgcparam(g, p, v) ((g)->gcparams[p] = luaO_codeparam(v))
#define applygcparam(g, p, x) luaO_applyparam((g)->gcparams[p], x)

// Makes the object created last (the head of the list of all objects) permanent: it is never
// collected. Cannot fail.
void luaC_fix(lua_State *L, GCObject *o);
// At lua_close: runs every pending finalizer (newest registration first; errors become
// warnings) and frees every object but the main thread.
void luaC_freeallobjects(lua_State *L);
// One step of the current mode (an incremental step or a minor collection), then sets the debt
// that schedules the next one. Does nothing while the collector is stopped internally. May run
// finalizers; never raises.
void luaC_step(lua_State *L);
// Runs single steps until the phase is `state` (fast: sweeps and traversals in one go). Not for
// minor collections (generational mode keeps the phase at propagate).
void luaC_runtilstate(lua_State *L, int state, int fast);
// A complete collection in the current mode. In an emergency (called by the allocator) no
// finalizer runs, no stack shrinks and the string table keeps its size. Never raises.
void luaC_fullgc(lua_State *L, int isemergency);
// Allocate a collectable object of `sz` bytes (the second with `offset` bytes before the
// object) with its tag and the current white, linked at the head of the list of all objects.
// Raise the memory error on failure.
GCObject *luaC_newobj(lua_State *L, lu_byte tt, size_t sz);
GCObject *luaC_newobjdt(lua_State *L, lu_byte tt, size_t sz, size_t offset);
// The rest of luaC_newobjdt once its block is at p: the object at p + offset gets its tag and
// the current white and goes to the head of allgc. For callers that take the block themselves.
inline GCObject *luaC_linknew(global_State *g, char *p, lu_byte tt, size_t offset) {
  GCObject *o = reinterpret_cast<GCObject *>(p + offset);
  o->marked = luaC_white(g);
  o->tt = tt;
  o->next = g->allgc;
  g->allgc = o;
  return o;
}
// Forward barrier: black o now refers to white v (use luaC_barrier / luaC_objbarrier).
void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v);
// Backward barrier: black o (a table, or a userdata's user values) was written to and now
// refers to white v (use luaC_barrierback / luaC_objbarrierback).
void luaC_barrierback_(lua_State *L, GCObject *o, GCObject *v);
// ltable calls this before it rebuilds a table's parts: a table being traversed in slices
// is traversed again from the start.
#define luaC_tableresized(L, t) \
  { if (issliced(t)) luaC_sliceresized_(L, t); }
void luaC_sliceresized_(lua_State *L, Table *t);
// Called when metatable mt is set on o: registers o for finalization when mt has __gc now.
void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt);
// Switches between incremental (KGC_INC) and generational (KGC_GENMINOR) mode; entering
// generational mode runs a complete collection.
void luaC_changemode(lua_State *L, int newmode);

#if defined(VEK_TESTING)
// Checks the collector's bookkeeping of L's state and returns NULL when it holds, else a
// description of the first fault found: every object on exactly one of the object lists with
// the finalizable bit matching its list; every object reachable from the roots on a list and
// not dead; in incremental mode, up to the atomic phase, no black object pointing strongly to a
// white one; in generational mode, no old black object (other than one just turned old or
// touched in the last cycle) pointing to a white one, and ages matching the list boundaries.
// Allocates nothing from the state; does not change it.
const char *luaC_verifyheap(lua_State *L);
// When set, called after every collector step, minor collection and (in luaC_runtilstate,
// which full collections use) single step: tests use it to run luaC_verifyheap wherever the
// program may run next.
extern void (*luaC_testhook)(lua_State *L);
#endif
