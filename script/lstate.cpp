// lstate.cpp - Creating and closing a script state, threads, call records, the native call depth and warnings.
#include "lstate.h"

#include <cstring>

#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "llex.h"
#include "lmem.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Collector parameters of a new state, in percent (the step size in bytes).
static constexpr unsigned luaE_gcdefaults[LUA_GCPN] = {
    20,   // LUA_GCPMINORMUL
    50,   // LUA_GCPMAJORMINOR
    70,   // LUA_GCPMINORMAJOR (the one-byte encoding keeps it as 68)
    250,  // LUA_GCPPAUSE
    200,  // LUA_GCPSTEPMUL
    9600, // LUA_GCPSTEPSIZE
};

void luaE_setdebt(global_State *g, l_mem debt) {
  l_mem tb = cast(l_mem, gettotalbytes(g));
  lua_assert(tb > 0);
  if (debt > MAX_LMEM - tb) debt = MAX_LMEM - tb; // the total must stay representable
  g->totalbytes = tb + debt;
  g->GCdebt = debt;
}

CallInfo *luaE_extendCI(lua_State *L, int raise) {
  CallInfo *ci = cast(CallInfo *, luaM_realloc_(L, NULL, 0, sizeof(CallInfo)));
  if (l_unlikely(ci == NULL)) {
    if (raise) luaM_error(L);
    return NULL;
  }
  CallInfo *cur = L->ci;
  ci->previous = cur;
  ci->next = cur->next;
  if (ci->next != NULL) ci->next->previous = ci;
  cur->next = ci;
  ci->u.l.trap = 0;
  L->nci++;
  return ci;
}

// Frees every call record after the current one.
static void luaE_freeCI(lua_State *L) {
  CallInfo *ci = L->ci;
  CallInfo *next = ci->next;
  ci->next = NULL;
  while ((ci = next) != NULL) {
    next = ci->next;
    luaM_free(L, ci);
    L->nci--;
  }
}

void luaE_shrinkCI(lua_State *L) {
  CallInfo *ci = L->ci->next; // the first spare stays
  if (ci == NULL) return;
  CallInfo *next;
  while ((next = ci->next) != NULL) { // next is the one to free
    CallInfo *next2 = next->next;
    ci->next = next2;
    L->nci--;
    luaM_free(L, next);
    if (next2 == NULL) break;
    next2->previous = ci;
    ci = next2; // it stays; the one after it goes
  }
}

void luaE_checkcstack(lua_State *L) {
  if (getCcalls(L) == LUAI_MAXCCALLS)
    luaG_runerror(L, "C stack overflow");
  else if (getCcalls(L) >= LUAI_MAXCCALLS_ERR)
    luaD_errerr(L); // an error while handling the overflow itself
}

void luaE_incCstack(lua_State *L) {
  L->nCcalls++;
  if (l_unlikely(getCcalls(L) >= LUAI_MAXCCALLS)) luaE_checkcstack(L);
}

// Gives thread L1 its first stack (allocated through L) and its base call record.
// Raises the memory error on failure, leaving L1 without a stack.
static void luaE_stackinit(lua_State *L1, lua_State *L) {
  L1->stack.p = luaM_newvector(L, BASIC_STACK_SIZE + EXTRA_STACK, StackValue);
  L1->tbclist.p = L1->stack.p;
  for (int i = 0; i < BASIC_STACK_SIZE + EXTRA_STACK; i++) setnilvalue(s2v(L1->stack.p + i));
  L1->top.p = L1->stack.p;
  L1->stack_last.p = L1->stack.p + BASIC_STACK_SIZE;
  CallInfo *ci = &L1->base_ci;
  ci->next = ci->previous = NULL;
  ci->callstatus = CIST_C;
  ci->func.p = L1->top.p;
  ci->u.c.k = NULL;
  ci->u2.nres = 0;
  setnilvalue(s2v(L1->top.p)); // the base record's function slot
  L1->top.p++;
  ci->top.p = L1->top.p + LUA_MINSTACK;
  L1->ci = ci;
}

// Frees the stack and the call records of L (if it has a stack at all).
static void luaE_freestack(lua_State *L) {
  if (L->stack.p == NULL) return; // never got one (creation failed early)
  L->ci = &L->base_ci;
  luaE_freeCI(L);
  lua_assert(L->nci == 0);
  luaM_freearray(L, L->stack.p, cast_sizet(stacksize(L) + EXTRA_STACK));
  L->stack.p = NULL;
}

// The registry: false at 1, the main thread at 3, a fresh globals table at 2. The keys are
// stored in that order so that the globals table is anchored the moment it exists.
static void luaE_initregistry(lua_State *L, global_State *g) {
  Table *registry = luaH_new(L);
  sethvalue(L, &g->l_registry, registry);
  luaH_resize(L, registry, LUA_RIDX_MAINTHREAD, 0);
  TValue aux;
  setbfvalue(&aux);
  luaH_setint(L, registry, 1, &aux);
  setthvalue(L, &aux, L);
  luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &aux);
  sethvalue(L, &aux, luaH_new(L));
  luaH_setint(L, registry, LUA_RIDX_GLOBALS, &aux);
}

// The part of building a state that may fail; runs protected.
static void luaE_openstate(lua_State *L, void *ud) {
  (void)ud;
  global_State *g = G(L);
  luaE_stackinit(L, L);
  luaE_initregistry(L, g);
  luaS_init(L);
  luaT_init(L);
  luaX_init(L);
  for (int i = 0; i < LUA_NUMTYPES; i++) {
    TString *ts = luaS_new(L, ttypename(i));
    // "nil" and "function" are reserved words, already fixed; "userdata" comes twice.
    if (g->allgc == obj2gco(ts)) luaC_fix(L, obj2gco(ts));  // never collected
    lua_assert(isgray(ts) && isold(ts));
    g->typenames[i] = ts;
  }
  g->gcstp = 0; // the collector may run from now on
  setnilvalue(&g->nilvalue); // the state is complete
}

// Fields of a thread that do not depend on its stack.
static void luaE_preinitthread(lua_State *L, global_State *g) {
  G(L) = g;
  L->stack.p = NULL;
  L->stack_last.p = NULL;
  L->tbclist.p = NULL;
  L->top.p = NULL;
  L->ci = NULL;
  L->nci = 0;
  L->twups = L; // not on the list of threads with open upvalues
  L->nCcalls = 0;
  L->errorJmp = NULL;
  L->inl.rp.previous = NULL;
  L->inl.rp.status = LUA_OK;
  L->inl.rp.nCcalls = 0;
  L->inl.rp.kind = RP_INLINE;
  L->inl.self = L;
  L->inl.from = NULL;
  L->inl.host = NULL;
  L->inl.lead = 0;
  L->inl.rci = NULL;
  L->inl.onekey = 0;
  L->hook = NULL;
  L->hookmask = 0;
  L->basehookcount = 0;
  L->allowhook = 1;
  resethookcount(L);
  L->openupval = NULL;
  L->gclist = NULL;
  L->status = LUA_OK;
  L->errfunc = 0;
  L->oldpc = 0;
  L->transferinfo.ftransfer = L->transferinfo.ntransfer = 0;
  L->base_ci.previous = L->base_ci.next = NULL;
}

lu_mem luaE_threadsize(lua_State *L) {
  lu_mem sz = sizeof(LX) + cast_sizet(L->nci) * sizeof(CallInfo);
  if (L->stack.p != NULL) sz += cast_sizet(stacksize(L) + EXTRA_STACK) * sizeof(StackValue);
  return sz;
}

// Frees everything a state owns, then its main block. L is the main thread.
static void luaE_closestate(lua_State *L) {
  global_State *g = G(L);
  if (completestate(g)) {
    // Pending to-be-closed variables and open upvalues of the main thread are closed first.
    L->ci = &L->base_ci;
    L->errfunc = 0;
    if (L->openupval != NULL || L->tbclist.p > L->stack.p)
      luaD_closeprotected(L, savestack(L, L->stack.p + 1), LUA_OK);
    L->top.p = L->stack.p + 1; // room for the finalizers
  }
  luaC_freeallobjects(L);
  luaE_udfreeall(g);
  luaM_freearray(L, g->strt.slot, cast_sizet(g->strt.size));
  g->strt.slot = NULL;
  g->strt.size = 0;
  luaE_freestack(L);
  lua_assert(gettotalbytes(g) == sizeof(LG));
  if (g->classcache != NULL) (*g->frealloc)(g->ud, g->classcache, sizeof(ClassEntry) * CLASSCACHE_N, 0);
  if (g->globalpairs != luaE_noglobalpairs) (*g->frealloc)(g->ud, g->globalpairs, sizeof(GlobalPair) * GLOBALPAIR_N, 0);
  (*g->frealloc)(g->ud, cast(LG *, g), sizeof(LG), 0);
}

void luaE_udfreeall(global_State *g) {
  for (int len = 0; len <= UDFREE_MAXLEN; len++) {
    void *p = g->udfree[len].head;
    while (p != NULL) {
      void *next = *cast(void **, p);
      (*g->frealloc)(g->ud, p, sizeudata(0, len), 0); // already counted as freed
      p = next;
    }
    g->udfree[len] = {NULL, 0};
  }
}

lua_State *lua_newstate(lua_Alloc f, void *ud, unsigned seed) {
  LG *l = cast(LG *, (*f)(ud, NULL, LUA_TTHREAD, sizeof(LG)));
  if (l == NULL) return NULL;
  global_State *g = &l->g;
  lua_State *L = &l->l.l;
  L->tt = LUA_VTHREAD;
  g->currentwhite = bitmask(WHITE0BIT);
  L->marked = luaC_white(g);
  luaE_preinitthread(L, g);
  g->allgc = obj2gco(L); // the main thread is the only object, and stays the last one
  L->next = NULL;
  incnny(L); // the main thread can never yield
  g->frealloc = f;
  g->ud = ud;
  g->warnf = NULL;
  g->webpolicy = WebPolicy{};
  g->webhaspolicy = 0;
  g->webserverform = 0;
  g->ud_warn = NULL;
  g->gchook = NULL;
  g->ud_gchook = NULL;
  g->budgetlimit = g->budgetstart = 0;
  g->budgetentries = BUDGET_EVERY;
  g->budgetover = 0;
  g->nfastget = g->nfastset = 0;
  g->fastgetmt = NULL;
  g->nexttable = NULL;
  g->nextnode = 0;
  g->fastgetnode = 0;
  g->fastgetf = NULL;
  g->fastgetfast = NULL;
  g->classcache = NULL;
  g->globalpairs = const_cast<GlobalPair *>(luaE_noglobalpairs);
  g->seed = seed;
  g->gcstp = GCSTPGC; // no collection while the state is being built
  g->strt.size = g->strt.nuse = 0;
  g->strt.slot = NULL;
  setnilvalue(&g->l_registry);
  g->panic = NULL;
  g->gcstate = GCSpause;
  g->gckind = KGC_INC;
  g->gcstopem = 0;
  g->gcemergency = 0;
  g->sweepgc = NULL;
  g->finobj = g->gray = g->grayagain = NULL;
  g->weak = g->ephemeron = g->allweak = NULL;
  g->tobefnz = g->fixedgc = NULL;
  g->survival = g->old1 = g->reallyold = g->firstold1 = NULL;
  g->finobjsur = g->finobjold1 = g->finobjrold = NULL;
  g->twups = NULL;
  g->slices = NULL;
  g->nslices = g->sizeslices = 0;
  g->totalbytes = sizeof(LG);
  g->GCdebt = 0;
  g->GClimit = MAX_SIZET;
  g->GCmarked = 0;
  for (auto &fl : g->udfree) fl = {NULL, 0};
  g->nudkinds = 0;
  g->GCmajorminor = 0;
  g->memerrmsg = NULL;
  setivalue(&g->nilvalue, 0); // marks the state as still being built
  for (int i = 0; i < LUA_GCPN; i++) setgcparam(g, i, luaE_gcdefaults[i]);
  for (int i = 0; i < TM_N; i++) g->tmname[i] = NULL;
  g->tostringname = NULL;
  for (int i = 0; i < LUA_NUMTYPES; i++) g->typenames[i] = NULL;
  for (int i = 0; i < LUA_NUMTYPES; i++) g->mt[i] = NULL;
  for (int i = 0; i < STRCACHE_N; i++)
    for (int j = 0; j < STRCACHE_M; j++) g->strcache[i][j] = NULL;
  for (luaS_JoinEntry &e : g->joincache) e = {NULL, 0, NULL, 0};
  if (luaD_rawrunprotected(L, luaE_openstate, NULL) != LUA_OK) {
    luaE_closestate(L); // frees whatever was built
    return NULL;
  }
  return L;
}

void lua_close(lua_State *L) {
  luaE_closestate(mainthread(G(L))); // only the main thread's stack can hold the last word
}

lua_State *lua_newthread(lua_State *L) {
  global_State *g = G(L);
  luaC_checkGC(L);
  GCObject *o = luaC_newobjdt(L, LUA_TTHREAD, sizeof(LX), offsetof(LX, l));
  lua_State *L1 = gco2th(o);
  setthvalue2s(L, L->top.p, L1); // anchored before anything else can allocate
  api_incr_top(L);
  luaE_preinitthread(L1, g);
  L1->hookmask = L->hookmask;
  L1->basehookcount = L->basehookcount;
  L1->hook = L->hook;
  resethookcount(L1);
  std::memcpy(lua_getextraspace(L1), lua_getextraspace(mainthread(g)), LUA_EXTRASPACE);
  luaE_stackinit(L1, L);
  return L1;
}

void luaE_freethread(lua_State *L, lua_State *L1) {
  LX *l = fromstate(L1);
  if (L1->stack.p != NULL) luaF_closeupval(L1, L1->stack.p); // keep the values its closures see
  lua_assert(L1->openupval == NULL);
  luaE_freestack(L1);
  luaM_free(L, l);
}

int luaE_resetthread(lua_State *L, int status) {
  CallInfo *ci = L->ci = &L->base_ci;
  setnilvalue(s2v(L->stack.p));
  ci->func.p = L->stack.p;
  ci->callstatus = CIST_C;
  if (status == LUA_YIELD) status = LUA_OK;
  L->status = LUA_OK; // so that the closing below can run
  L->errfunc = 0;
  status = luaD_closethread(L, status);
  if (status != LUA_OK)
    luaD_seterrorobj(L, status, L->stack.p + 1);
  else
    L->top.p = L->stack.p + 1;
  ci->top.p = L->top.p + LUA_MINSTACK;
  luaD_reallocstack(L, cast_int(ci->top.p - L->stack.p), 0); // a failure keeps the larger stack
  return status;
}

int lua_closethread(lua_State *L, lua_State *from) {
  if (L == from) luaD_closeself(L); // a coroutine closing itself leaves its body
  L->nCcalls = (from != NULL) ? getCcalls(from) : 0;
  return luaE_resetthread(L, L->status);
}

void luaE_warning(lua_State *L, const char *msg, int tocont) {
  lua_WarnFunction wf = G(L)->warnf;
  if (wf != NULL) wf(G(L)->ud_warn, msg, tocont);
}

void luaE_warnerror(lua_State *L, const char *where) {
  TValue *errobj = s2v(L->top.p - 1);
  const char *msg = ttisstring(errobj) ? getstr(tsvalue(errobj)) : "error object is not a string";
  luaE_warning(L, "error in ", 1);
  luaE_warning(L, where, 1);
  luaE_warning(L, " (", 1);
  luaE_warning(L, msg, 1);
  luaE_warning(L, ")", 0);
}
