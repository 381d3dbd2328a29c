// lgc.cpp - Object allocation, finalizer registration and state teardown (the collector does not reclaim yet).
//
// This collector keeps every object alive until the state closes: steps do no work, full
// collections do nothing and barriers are empty. What it does keep exactly is the object lists
// (all objects, finalizable, to be finalized, fixed), so that lua_close frees everything and runs
// every pending finalizer. The incremental and generational collector replaces this file and
// keeps its interface.
#include "lgc.h"

#include "ldo.h"
#include "lfunc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Allowance granted by each step: large, so that allocation points rarely call in.
static constexpr l_mem luaC_standinallowance = cast(l_mem, 1) << 30;

GCObject *luaC_newobjdt(lua_State *L, lu_byte tt, size_t sz, size_t offset) {
  global_State *g = G(L);
  char *p = cast_charp(luaM_newobject(L, novariant(tt), sz));
  GCObject *o = cast(GCObject *, p + offset);
  o->marked = luaC_white(g);
  o->tt = tt;
  o->next = g->allgc;
  g->allgc = o;
  return o;
}

GCObject *luaC_newobj(lua_State *L, lu_byte tt, size_t sz) {
  return luaC_newobjdt(L, tt, sz, 0);
}

void luaC_fix(lua_State *L, GCObject *o) {
  global_State *g = G(L);
  lua_assert(g->allgc == o); // only the object created last can be fixed
  resetbits(o->marked, WHITEBITS | bitmask(BLACKBIT)); // gray: never swept
  setage(o, G_OLD);
  g->allgc = o->next;
  o->next = g->fixedgc;
  g->fixedgc = o;
}

void luaC_step(lua_State *L) {
  luaE_setdebt(G(L), luaC_standinallowance);
}

void luaC_fullgc(lua_State *L, int isemergency) {
  (void)L;
  (void)isemergency;
}

void luaC_runtilstate(lua_State *L, int state, int fast) {
  (void)L;
  (void)state;
  (void)fast;
}

void luaC_changemode(lua_State *L, int newmode) {
  G(L)->gckind = cast_byte(newmode);
}

void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v) {
  (void)L;
  (void)o;
  (void)v;
}

void luaC_barrierback_(lua_State *L, GCObject *o) {
  (void)L;
  (void)o;
}

void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt) {
  global_State *g = G(L);
  if (tofinalize(o) || gfasttm(g, mt, TM_GC) == NULL || (g->gcstp & GCSTPCLS)) return;
  GCObject **p = &g->allgc;
  while (*p != o) {
    lua_assert(*p != NULL); // o must be on the list of all objects
    p = &(*p)->next;
  }
  *p = o->next;
  o->next = g->finobj; // newest first: finalizers run in reverse order of registration
  g->finobj = o;
  l_setbit(o->marked, FINALIZEDBIT);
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
      luaM_freemem(L, o, sizeudata(u->nuvalue, u->len));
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
      if (ts->shrlen == LSTRMEM) (*ts->falloc)(ts->ud, ts->contents, ts->u.lnglen + 1, 0);
      luaM_freemem(L, ts, luaS_sizelngstr(ts->u.lnglen, ts->shrlen));
      break;
    }
    default:
      lua_assert(0);
  }
}

// Frees the objects of a list up to (not including) limit.
static void luaC_deletelist(lua_State *L, GCObject *p, GCObject *limit) {
  while (p != limit) {
    GCObject *next = p->next;
    luaC_freeobj(L, p);
    p = next;
  }
}

// Body of the protected finalizer call: the finalizer and its object are at the top.
static void luaC_dothecall(lua_State *L, void *ud) {
  (void)ud;
  luaD_callnoyield(L, L->top.p - 2, 0);
}

// Runs the finalizer of the first object waiting for one. The object goes back to the list
// of all objects first, so it lives on like any other; an error becomes a warning.
static void luaC_GCTM(lua_State *L) {
  global_State *g = G(L);
  GCObject *o = g->tobefnz;
  lua_assert(o != NULL && tofinalize(o));
  g->tobefnz = o->next;
  o->next = g->allgc;
  g->allgc = o;
  resetbit(o->marked, FINALIZEDBIT); // it runs once, until its metatable is set again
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
  L->ci->callstatus |= CIST_FIN;
  int status = luaD_pcall(L, luaC_dothecall, NULL, savestack(L, L->top.p - 2), 0);
  L->ci->callstatus &= ~CIST_FIN;
  L->allowhook = oldah;
  g->gcstp = oldgcstp;
  if (l_unlikely(status != LUA_OK)) {
    luaE_warnerror(L, "__gc");
    L->top.p--; // the error object
  }
}

void luaC_freeallobjects(lua_State *L) {
  global_State *g = G(L);
  g->gcstp = GCSTPCLS; // closing: no collection and no new finalizers from here on
  if (g->gckind != KGC_INC) g->gckind = KGC_INC;
  // Every finalizable object waits for its finalizer, newest registration first.
  GCObject **lastnext = &g->tobefnz;
  while (*lastnext != NULL) lastnext = &(*lastnext)->next;
  while (g->finobj != NULL) {
    GCObject *o = g->finobj;
    g->finobj = o->next;
    o->next = NULL;
    *lastnext = o;
    lastnext = &o->next;
  }
  while (g->tobefnz != NULL) luaC_GCTM(L);
  lua_assert(g->finobj == NULL);
  luaC_deletelist(L, g->allgc, obj2gco(mainthread(g)));
  g->allgc = obj2gco(mainthread(g));
  lua_assert(g->allgc->next == NULL);
  luaC_deletelist(L, g->fixedgc, NULL);
  g->fixedgc = NULL;
}
