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

#define WHITEBITS bit2mask(WHITE0BIT, WHITE1BIT)

#define iswhite(x) testbits((x)->marked, WHITEBITS)
#define isblack(x) testbit((x)->marked, BLACKBIT)
#define isgray(x) (!testbits((x)->marked, WHITEBITS | bitmask(BLACKBIT)))
#define tofinalize(x) testbit((x)->marked, FINALIZEDBIT)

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

// The collection check that every allocation point performs.
#define luaC_condGC(L, pre, pos) \
  { if (G(L)->GCdebt <= 0) { pre; luaC_step(L); pos; } }
#define luaC_checkGC(L) luaC_condGC(L, (void)0, (void)0)

#define luaC_objbarrier(L, p, o) \
  ((isblack(p) && iswhite(o)) ? luaC_barrier_(L, obj2gco(p), obj2gco(o)) : cast_void(0))
#define luaC_barrier(L, p, v) (iscollectable(v) ? luaC_objbarrier(L, p, gcvalue(v)) : cast_void(0))
#define luaC_objbarrierback(L, p, o) \
  ((isblack(p) && iswhite(o)) ? luaC_barrierback_(L, p) : cast_void(0))
#define luaC_barrierback(L, p, v) \
  (iscollectable(v) ? luaC_objbarrierback(L, p, gcvalue(v)) : cast_void(0))

// Parameters (one-byte encoding of lobject.h).
#define getgcparam(g, p) ((g)->gcparams[p])
#define setgcparam(g, p, v) ((g)->gcparams[p] = luaO_codeparam(v))
#define applygcparam(g, p, x) luaO_applyparam((g)->gcparams[p], x)

void luaC_fix(lua_State *L, GCObject *o);
void luaC_freeallobjects(lua_State *L);
void luaC_step(lua_State *L);
void luaC_runtilstate(lua_State *L, int state, int fast);
void luaC_fullgc(lua_State *L, int isemergency);
GCObject *luaC_newobj(lua_State *L, lu_byte tt, size_t sz);
GCObject *luaC_newobjdt(lua_State *L, lu_byte tt, size_t sz, size_t offset);
void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v);
void luaC_barrierback_(lua_State *L, GCObject *o);
void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt);
void luaC_changemode(lua_State *L, int newmode);
