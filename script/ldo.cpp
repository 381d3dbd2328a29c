// ldo.cpp - Stack growth, calls, protected execution, errors as non-local exits, coroutines.
#include "ldo.h"

#include <cstdlib>
#include <cstring>

#include "lapi.h"
#include "ldebug.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lparser.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lundump.h"
#include "lvm.h"
#include "lzio.h"

// ---------------------------------------------------------------------------------------------
// Errors as non-local exits
//
// An error (or a yield) throws a LuaUnwind naming the recovery point it is meant for. Every
// luaD_rawrunprotected on the way catches it; one that is not the target unlinks itself and lets
// it travel on. Only LuaUnwind is caught: any other exception leaving a protected run is a bug
// and must not be swallowed.
// ---------------------------------------------------------------------------------------------

// The main thread of L's state, or null while the state is still being built (no registry yet).
static lua_State *mainthreadof(lua_State *L) {
  global_State *g = G(L);
  if (!ttistable(&g->l_registry)) return NULL;
  TValue v;
  lu_byte tag = luaH_getint(hvalue(&g->l_registry), LUA_RIDX_MAINTHREAD, &v);
  if (novariant(tag) != LUA_TTHREAD) return NULL;
  return thvalue(&v);
}

// Raises an error or a yield with the given status. Never returns.
void luaD_throw(lua_State *L, int errcode) {
  if (L->errorJmp) {
    L->errorJmp->status = errcode;
    throw LuaUnwind{L->errorJmp, NULL};
  }
  // No recovery point on this thread: reset it and hand the error to the main thread if that
  // one is inside a protected run; otherwise the panic function gets the last word.
  global_State *g = G(L);
  errcode = luaE_resetthread(L, errcode);
  L->status = cast_byte(errcode);
  lua_State *mt = mainthreadof(L);
  if (mt != NULL && mt != L && mt->errorJmp) {
    setobjs2s(L, mt->top.p, L->top.p - 1);
    mt->top.p++;
    luaD_throw(mt, errcode);
  }
  if (g->panic) g->panic(L);
  std::abort();
}

static int closeprotectedaux(lua_State *L, ptrdiff_t level, int status, lu_byte kind);

// Runs f(L, ud) under a new recovery point of the given kind. *closed (which only the kinds a
// closing coroutine aims at need) tells whether what arrived was the coroutine closing itself.
static inline int runprotected(lua_State *L, Pfunc f, void *ud, lu_byte kind, int *closed) {
  l_uint32 oldnCcalls = L->nCcalls;
  RecoveryPoint rp;
  rp.status = LUA_OK;
  rp.previous = L->errorJmp;
  rp.nCcalls = oldnCcalls;
  rp.kind = kind;
  L->errorJmp = &rp;
  try {
    f(L, ud);
  } catch (const LuaUnwind &u) {
    L->errorJmp = rp.previous;
    L->nCcalls = oldnCcalls;
    if (u.target != &rp) throw;  // meant for an outer run (possibly of another thread)
    lua_assert(u.closing == NULL || closed != NULL);
    if (closed != NULL) *closed = u.closing != NULL;
    return rp.status;
  }
  L->errorJmp = rp.previous;
  L->nCcalls = oldnCcalls;
  if (closed != NULL) *closed = 0;
  return rp.status;
}

// Runs f(L, ud) under a new recovery point; returns the status that reached it (LUA_OK when f
// returned normally). The native call counter is the same afterwards as before.
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud) {
  return runprotected(L, f, ud, RP_PLAIN, NULL);
}

// A coroutine that closes itself while it is already being closed (from a __close handler, or
// from a finalizer that runs meanwhile) ends that handler; otherwise it ends at its resume.
void luaD_closeself(lua_State *L) {
  RecoveryPoint *target = NULL;
  for (RecoveryPoint *rp = L->errorJmp; rp != NULL; rp = rp->previous) {
    if (rp->kind == RP_CLOSING) {
      target = rp;
      break;
    }
    if (rp->previous == NULL && rp->kind != RP_PLAIN) target = rp;
  }
  if (target == NULL) luaG_runerror(L, "cannot close a coroutine that is not running under a resume");
  target->status = LUA_OK;
  throw LuaUnwind{target, L};
}

int luaD_passclose(lua_State *L, const LuaUnwind &u, CallInfo *ci, ptrdiff_t level) {
  if (u.closing != L) return 0;
  L->ci = ci;
  int status = closeprotectedaux(L, level, u.target->status, RP_CLOSING);
  if (status != LUA_OK)
    luaD_seterrorobj(L, status, restorestack(L, level));
  else
    L->top.p = restorestack(L, level);
  u.target->status = status;
  return 1;
}

// Raises "error in error handling" with LUA_ERRERR. Never returns.
void luaD_errerr(lua_State *L) {
  TString *msg = luaS_newliteral(L, "error in error handling");
  setsvalue2s(L, L->top.p, msg);
  L->top.p++;  // the extra slots beyond the stack end leave room for it
  luaD_throw(L, LUA_ERRERR);
}

// ---------------------------------------------------------------------------------------------
// The stack
// ---------------------------------------------------------------------------------------------

// Size a stack gets once it has overflowed, so that the error can still be handled.
#define ERRORSTACKSIZE (LUAI_MAXSTACK + 200)

// Turns every stored stack pointer into an offset from the stack base.
static void relstack(lua_State *L) {
  L->top.offset = savestack(L, L->top.p);
  L->tbclist.offset = savestack(L, L->tbclist.p);
  for (UpVal *up = L->openupval; up != NULL; up = up->u.open.next)
    up->v.offset = savestack(L, uplevel(up));
  for (CallInfo *ci = L->ci; ci != NULL; ci = ci->previous) {
    ci->top.offset = savestack(L, ci->top.p);
    ci->func.offset = savestack(L, ci->func.p);
  }
}

// Turns the offsets made by relstack back into pointers on the (possibly new) stack. Every Lua
// record gets its trap set: its interpreter run must reload the stack base.
static void correctstack(lua_State *L) {
  L->top.p = restorestack(L, L->top.offset);
  L->tbclist.p = restorestack(L, L->tbclist.offset);
  for (UpVal *up = L->openupval; up != NULL; up = up->u.open.next)
    up->v.p = s2v(restorestack(L, up->v.offset));
  for (CallInfo *ci = L->ci; ci != NULL; ci = ci->previous) {
    ci->top.p = restorestack(L, ci->top.offset);
    ci->func.p = restorestack(L, ci->func.offset);
    if (isLua(ci)) ci->u.l.trap = 1;
  }
}

// Reallocates the stack to newsize usable slots (plus the extra ones). Returns 1 on success;
// on failure leaves the old stack intact and raises the memory error, or returns 0 when
// raiseerror is 0.
int luaD_reallocstack(lua_State *L, int newsize, int raiseerror) {
  global_State *g = G(L);
  int oldsize = stacksize(L);
  lua_assert(newsize <= LUAI_MAXSTACK || newsize == ERRORSTACKSIZE);
  relstack(L);
  // An emergency collection now would walk a stack whose pointers are offsets.
  lu_byte oldgcstopem = g->gcstopem;
  g->gcstopem = 1;
  StkId newstack = luaM_reallocvector(L, L->stack.p, oldsize + EXTRA_STACK, newsize + EXTRA_STACK, StackValue);
  g->gcstopem = oldgcstopem;
  if (l_unlikely(newstack == NULL)) {
    correctstack(L);
    if (raiseerror) luaM_error(L);
    return 0;
  }
  L->stack.p = newstack;
  correctstack(L);
  L->stack_last.p = L->stack.p + newsize;
  for (int i = oldsize + EXTRA_STACK; i < newsize + EXTRA_STACK; i++) setnilvalue(s2v(newstack + i));
  return 1;
}

// Makes room for n more slots above the top. Returns 1 on success; on failure raises ("stack
// overflow", "error in error handling" or the memory error) or, when raiseerror is 0,
// returns 0.
int luaD_growstack(lua_State *L, int n, int raiseerror) {
  int size = stacksize(L);
  if (l_unlikely(size > LUAI_MAXSTACK)) {
    // Already holding the error reserve: an error handler itself overflowed.
    lua_assert(stacksize(L) == ERRORSTACKSIZE);
    if (raiseerror) luaD_errerr(L);
    return 0;
  }
  if (n < LUAI_MAXSTACK) {
    int newsize = size + (size >> 1);
    int needed = cast_int(L->top.p - L->stack.p) + n;
    if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
    if (newsize < needed) newsize = needed;
    if (l_likely(newsize <= LUAI_MAXSTACK)) return luaD_reallocstack(L, newsize, raiseerror);
  }
  // Too big: give the stack the error reserve so the error can be handled, then raise.
  luaD_reallocstack(L, ERRORSTACKSIZE, 0);
  if (raiseerror) luaG_runerror(L, "stack overflow");
  return 0;
}

// Slots in use: the highest of the top and of every frame top, plus one (at least 20).
static int stackinuse(lua_State *L) {
  StkId lim = L->top.p;
  for (CallInfo *ci = L->ci; ci != NULL; ci = ci->previous)
    if (lim < ci->top.p) lim = ci->top.p;
  lua_assert(lim <= L->stack_last.p + EXTRA_STACK);
  int res = cast_int(lim - L->stack.p) + 1;
  if (res < LUA_MINSTACK) res = LUA_MINSTACK;
  return res;
}

// Gives back stack space that a past deep recursion left unused, and thins out the spare
// call records. A failed reallocation is ignored (the stack just stays larger).
void luaD_shrinkstack(lua_State *L) {
  int inuse = stackinuse(L);
  int size = stacksize(L);
  if (inuse <= LUAI_MAXSTACK / 3) {
    if (3 * inuse < size) luaD_reallocstack(L, 2 * inuse, 0);
  } else if (inuse <= LUAI_MAXSTACK && size > LUAI_MAXSTACK) {
    luaD_reallocstack(L, (inuse > LUAI_MAXSTACK / 2) ? LUAI_MAXSTACK : 2 * inuse, 0);
  }
  luaE_shrinkCI(L);
}

// Pushes one slot, growing the stack when needed (may raise).
void luaD_inctop(lua_State *L) {
  luaD_checkstack(L, 1);
  L->top.p++;
}

// Answers 1 when a finalizer can be called safely now: enough native depth left, two spare
// call records and 40 free slots. Never raises.
int luaD_checkminstack(lua_State *L) {
  if (getCcalls(L) > LUAI_MAXCCALLS - 3) return 0;
  CallInfo *ci = L->ci;
  if (ci->next == NULL && luaE_extendCI(L, 0) == NULL) return 0;
  if (ci->next->next == NULL) {
    // luaE_extendCI appends after the current record; let the first spare stand in for it.
    L->ci = ci->next;
    CallInfo *extra = luaE_extendCI(L, 0);
    L->ci = ci;
    if (extra == NULL) return 0;
  }
  if (L->stack_last.p - L->top.p <= 2 * LUA_MINSTACK - 1) return luaD_growstack(L, 2 * LUA_MINSTACK, 0);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

// Calls the hook for an event of the current record, if a hook is set and hooks are allowed
// (they are not while a hook runs). May raise whatever the hook raises.
void luaD_hook(lua_State *L, int event, int line, int ftransfer, int ntransfer) {
  lua_Hook hook = L->hook;
  if (hook == NULL || !L->allowhook) return;
  CallInfo *ci = L->ci;
  ptrdiff_t top = savestack(L, L->top.p);
  ptrdiff_t ci_top = savestack(L, ci->top.p);
  lua_Debug ar;
  ar.event = event;
  ar.currentline = line;
  ar.i_ci = ci;
  L->transferinfo.ftransfer = ftransfer;
  L->transferinfo.ntransfer = ntransfer;
  if (isLua(ci) && L->top.p < ci->top.p) L->top.p = ci->top.p;  // keep the live registers
  luaD_checkstack(L, LUA_MINSTACK);
  if (ci->top.p < L->top.p + LUA_MINSTACK) ci->top.p = L->top.p + LUA_MINSTACK;
  L->allowhook = 0;
  ci->callstatus |= CIST_HOOKED;
  (*hook)(L, &ar);
  lua_assert(!L->allowhook);
  L->allowhook = 1;
  ci->top.p = restorestack(L, ci_top);
  L->top.p = restorestack(L, top);
  ci->callstatus &= ~CIST_HOOKED;
}

// The call hook of a Lua function that is starting (or the tail-call hook).
void luaD_hookcall(lua_State *L, CallInfo *ci) {
  L->oldpc = 0;
  if (L->hookmask & LUA_MASKCALL) {
    int event = (ci->callstatus & CIST_TAIL) ? LUA_HOOKTAILCALL : LUA_HOOKCALL;
    Proto *p = ci_func(ci)->p;
    ci->u.l.savedpc++;  // hooks expect the position already advanced
    luaD_hook(L, event, -1, 1, p->numparams);
    ci->u.l.savedpc--;
  }
}

// The return hook of record ci, whose nres results are at the top.
static void rethook(lua_State *L, CallInfo *ci, int nres) {
  if (L->hookmask & LUA_MASKRET) {
    StkId firstres = L->top.p - nres;
    int delta = 0;
    if (isLua(ci)) {
      Proto *p = ci_func(ci)->p;
      if (p->flag & PF_VAHID) delta = ci->u.l.nextraargs + p->numparams + 1;
    }
    ci->func.p += delta;  // let the hook see the frame as it was while running
    int ftransfer = cast_int(firstres - ci->func.p);
    luaD_hook(L, LUA_HOOKRET, -1, ftransfer, nres);
    ci->func.p -= delta;
  }
  if (isLua(ci = ci->previous)) L->oldpc = pcRel(ci->u.l.savedpc, ci_func(ci)->p);
}

// ---------------------------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------------------------

#define next_ci(L) (L->ci->next ? L->ci->next : luaE_extendCI(L, 1))

// Puts __call of the value at func in front of it (the value becomes the first argument).
// Raises the call error when there is none, or when the chain is already 15 long.
static StkId tryfuncTM(lua_State *L, StkId func, unsigned *status) {
  checkstackGCp(L, 1, func);  // room for the metamethod
  const TValue *tm = luaT_gettmbyobj(L, s2v(func), TM_CALL);
  if (l_unlikely(ttisnil(tm))) luaG_callerror(L, s2v(func));
  if (l_unlikely((*status & MAX_CCMT) == MAX_CCMT)) luaG_runerror(L, "'__call' chain too long");
  for (StkId p = L->top.p; p > func; p--) setobjs2s(L, p, p - 1);
  L->top.p++;
  setobj2s(L, func, tm);
  *status += 1u << CIST_CCMT;
  return func;
}

// Makes the next call record current with the given function slot, status and frame top.
static inline CallInfo *prepCallInfo(lua_State *L, StkId func, unsigned status, StkId top) {
  CallInfo *ci = L->ci = next_ci(L);
  ci->func.p = func;
  ci->callstatus = status;
  ci->top.p = top;
  return ci;
}

// Moves nres results from the top to res, as many as the caller wants (fwanted holds the
// expected results + 1 and the to-be-closed bit).
static inline void moveresults(lua_State *L, StkId res, int nres, l_uint32 fwanted) {
  int wanted;
  switch (fwanted) {
    case 0 + 1:  // no values wanted
      L->top.p = res;
      return;
    case 1 + 1:  // one value wanted
      if (nres == 0) setnilvalue(s2v(res));
      else setobjs2s(L, res, L->top.p - nres);
      L->top.p = res + 1;
      return;
    case LUA_MULTRET + 1:
      wanted = nres;
      break;
    default:
      if (fwanted & CIST_TBC) {
        CallInfo *ci = L->ci;
        ci->u2.nres = nres;
        ci->callstatus |= CIST_CLSRET;
        res = luaF_close(L, res, CLOSEKTOP, 1);
        ci->callstatus &= ~CIST_CLSRET;
        if (L->hookmask) {
          ptrdiff_t savedres = savestack(L, res);
          rethook(L, ci, nres);
          res = restorestack(L, savedres);
        }
        wanted = get_nresults(fwanted & CIST_NRESULTS);
        if (wanted == LUA_MULTRET) wanted = nres;
      } else {
        wanted = get_nresults(fwanted);
      }
      break;
  }
  StkId firstresult = L->top.p - nres;
  if (nres > wanted) nres = wanted;
  int i = 0;
  for (; i < nres; i++) setobjs2s(L, res + i, firstresult + i);
  for (; i < wanted; i++) setnilvalue(s2v(res + i));
  L->top.p = res + wanted;
}

// Finishes the call of record ci, whose nres results are at the top: closes pending
// to-be-closed variables of a native function, runs the return hook, moves the results and
// makes the caller's record current. May raise (a hook or __close may).
static inline void poscall(lua_State *L, CallInfo *ci, int nres) {
  l_uint32 fwanted = ci->callstatus & (CIST_TBC | CIST_NRESULTS);
  if (l_unlikely(L->hookmask) && !(fwanted & CIST_TBC)) rethook(L, ci, nres);
  moveresults(L, ci->func.p, nres, fwanted);
  lua_assert(!(ci->callstatus & (CIST_HOOKED | CIST_YPCALL | CIST_CLSRET)));
  L->ci = ci->previous;
}

void luaD_poscall(lua_State *L, CallInfo *ci, int nres) {
  poscall(L, ci, nres);
}

// Calls a native function to completion and finishes the call; returns its result count.
static inline int precallC(lua_State *L, StkId func, unsigned status, lua_CFunction f) {
  checkstackGCp(L, LUA_MINSTACK, func);
  CallInfo *ci = prepCallInfo(L, func, status | CIST_C, L->top.p + LUA_MINSTACK);
  lua_assert(ci->top.p <= L->stack_last.p);
  if (l_unlikely(L->hookmask & LUA_MASKCALL)) {
    int narg = cast_int(L->top.p - func) - 1;
    luaD_hook(L, LUA_HOOKCALL, -1, 1, narg);
  }
  int n = (*f)(L);
  if (l_unlikely(L->status == LUA_YIELD)) return n;  // a yield on its way out (see lua_yieldk)
  api_checknelems(L, n);
  poscall(L, ci, n);
  return n;
}

// Prepares the call of the value at func with the arguments above it. A native function runs
// to completion here and the answer is NULL; for a Lua function the answer is its new record,
// which the caller runs. Raises for values that cannot be called and on stack overflow.
CallInfo *luaD_precall(lua_State *L, StkId func, int nresults) {
  unsigned status = cast_uint(nresults + 1);
  for (;;) {
    switch (ttypetag(s2v(func))) {
      case LUA_VCCL:
        precallC(L, func, status, clCvalue(s2v(func))->f);
        return NULL;
      case LUA_VLCF:
        precallC(L, func, status, fvalue(s2v(func)));
        return NULL;
      case LUA_VLCL: {
        Proto *p = clLvalue(s2v(func))->p;
        int narg = cast_int(L->top.p - func) - 1;
        int nfixparams = p->numparams;
        int fsize = p->maxstacksize;
        checkstackGCp(L, fsize, func);
        CallInfo *ci = L->ci = next_ci(L);
        luaD_scriptframe(ci, func, status, p);
        for (; narg < nfixparams; narg++) setnilvalue(s2v(L->top.p++));  // missing parameters
        lua_assert(ci->top.p <= L->stack_last.p);
        return ci;
      }
      default:
        func = tryfuncTM(L, func, &status);
        break;  // try again with the metamethod
    }
  }
}

// Tail call from the Lua function of record ci: the callee at func (narg1 = arguments + 1)
// reuses the record. Answers -1 when a Lua function now runs in the record, else the number of
// results of the native function that already ran. delta undoes the caller's vararg move.
int luaD_pretailcall(lua_State *L, CallInfo *ci, StkId func, int narg1, int delta) {
  unsigned status = LUA_MULTRET + 1;
  for (;;) {
    switch (ttypetag(s2v(func))) {
      case LUA_VCCL:
        return precallC(L, func, status, clCvalue(s2v(func))->f);
      case LUA_VLCF:
        return precallC(L, func, status, fvalue(s2v(func)));
      case LUA_VLCL: {
        Proto *p = clLvalue(s2v(func))->p;
        int fsize = p->maxstacksize;
        int nfixparams = p->numparams;
        checkstackGCp(L, fsize - delta, func);
        ci->func.p -= delta;  // back to where the caller's function really was
        for (int i = 0; i < narg1; i++) setobjs2s(L, ci->func.p + i, func + i);
        func = ci->func.p;
        for (; narg1 <= nfixparams; narg1++) setnilvalue(s2v(func + narg1));
        ci->top.p = func + 1 + fsize;
        lua_assert(ci->top.p <= L->stack_last.p);
        ci->u.l.savedpc = p->code;
        ci->u.l.k = p->k;
        ci->callstatus = (ci->callstatus & ~MAX_CCMT) | (status & MAX_CCMT) | CIST_TAIL;
        L->top.p = func + narg1;
        return -1;
      }
      default:
        func = tryfuncTM(L, func, &status);
        narg1++;
        break;
    }
  }
}

#if defined(__GNUC__)
#define LDO_NOINLINE __attribute__((noinline))
#else
#define LDO_NOINLINE
#endif

// The general part of a complete call (see ccall), with the native call counter already up by
// inc: a deep native nesting, a native function, __call, a frame that must grow or a new record.
// Kept out of line so that the common case below needs few registers.
static LDO_NOINLINE void ccallgeneral(lua_State *L, StkId func, int nResults, l_uint32 inc) {
  if (l_unlikely(getCcalls(L) >= LUAI_MAXCCALLS)) {
    // Make sure the error message fits, then let the depth check decide.
    luaD_checkstackaux(L, 0, ptrdiff_t t__ = savestack(L, func), func = restorestack(L, t__));
    luaE_checkcstack(L);
  }
  CallInfo *ci = luaD_precall(L, func, nResults);
  if (ci != NULL) {
    ci->callstatus |= CIST_FRESH;
    luaV_execute(L, ci);
  }
  L->nCcalls -= inc;
}

// A complete call; inc is what the native call counter goes up by for its duration.
static inline void ccall(lua_State *L, StkId func, int nResults, l_uint32 inc) {
  L->nCcalls += inc;
  CallInfo *ci = L->ci->next;
  if (ttisLclosure(s2v(func)) && ci != NULL && l_likely(getCcalls(L) < LUAI_MAXCCALLS)) {
    // A script function with its frame room and a spare record at hand: what luaD_precall
    // does, without the general preparation (growth, a new record, __call). A hook set
    // meanwhile is called by luaV_execute as it starts the function, as after luaD_precall.
    Proto *p = clLvalue(s2v(func))->p;
    int fsize = p->maxstacksize;
    if (l_likely(L->stack_last.p - L->top.p > fsize)) {
      int narg = cast_int(L->top.p - func) - 1;
      L->ci = ci;
      luaD_scriptframe(ci, func, cast_uint(nResults + 1) | CIST_FRESH, p);
      for (; narg < p->numparams; narg++) setnilvalue(s2v(L->top.p++));  // missing parameters
      luaV_execute(L, ci);
      L->nCcalls -= inc;
      return;
    }
  }
  ccallgeneral(L, func, nResults, inc);
}

// Calls the value at func with the arguments above it; nResults results (LUA_MULTRET: all)
// replace the function and arguments. May raise; may yield.
void luaD_call(lua_State *L, StkId func, int nResults) {
  ccall(L, func, nResults, 1);
}

// As luaD_call, but the callee cannot yield.
void luaD_callnoyield(lua_State *L, StkId func, int nResults) {
  ccall(L, func, nResults, nyci);
}

// ---------------------------------------------------------------------------------------------
// Protected calls
// ---------------------------------------------------------------------------------------------

// Puts the error object of status at oldtop and sets the top just above it.
void luaD_seterrorobj(lua_State *L, int errcode, StkId oldtop) {
  switch (errcode) {
    case LUA_ERRMEM:
      setsvalue2s(L, oldtop, G(L)->memerrmsg);  // pre-built: no allocation after running out
      break;
    case LUA_OK:  // closing upvalues without an error
      setnilvalue(s2v(oldtop));
      break;
    default:
      lua_assert(errcode > LUA_YIELD);
      setobjs2s(L, oldtop, L->top.p - 1);  // the object raised is at the top
      break;
  }
  L->top.p = oldtop + 1;
}

struct CloseP {
  StkId level;
  int status;
  ptrdiff_t var;  // stack offset of the variable whose handler runs, -1 before the first
};

static void closepaux(lua_State *L, void *ud) {
  CloseP *pcl = static_cast<CloseP *>(ud);
  luaF_closetracked(L, pcl->level, pcl->status, &pcl->var);
}

// Closes every upvalue and to-be-closed variable at or above the stack offset level, starting
// again after each __close that raises (its error replaces the status). Returns the final
// status. Never raises. Under a point of kind RP_CLOSING, the coroutine closing itself from a
// handler ends that handler as if it had returned (or had raised, when a __close on the way
// out of it failed).
static int closeprotectedaux(lua_State *L, ptrdiff_t level, int status, lu_byte kind) {
  CallInfo *old_ci = L->ci;
  lu_byte old_allowhook = L->allowhook;
  for (;;) {
    CloseP pcl;
    pcl.level = restorestack(L, level);
    pcl.status = status;
    pcl.var = -1;
    int closed;
    int st = runprotected(L, &closepaux, &pcl, kind, &closed);
    if (l_likely(st == LUA_OK && !closed)) return pcl.status;
    L->ci = old_ci;  // try again with the rest
    L->allowhook = old_allowhook;
    if (st != LUA_OK) {
      status = st;  // an error in a __close: its object is on top
    } else {
      // The handler of the variable at pcl.var ended: leave the stack as its return would.
      lua_assert(pcl.var >= 0);
      luaF_closeupval(L, restorestack(L, level));
      L->top.p = restorestack(L, pcl.var) + (status == LUA_OK ? 1 : 2);
    }
  }
}

int luaD_closeprotected(lua_State *L, ptrdiff_t level, int status) {
  return closeprotectedaux(L, level, status, RP_PLAIN);
}

int luaD_closethread(lua_State *L, int status) {
  return closeprotectedaux(L, savestack(L, L->stack.p + 1), status, RP_CLOSING);
}

// Runs func(L, u) protected, with ef (a stack offset, 0 for none) as the message handler. On
// an error, the call chain, hook flag and pending variables are restored and closed, and the
// error object is left at the stack offset oldtop. Returns the status; never raises (a
// coroutine closing itself goes on through it after the same clean-up).
int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t old_top, ptrdiff_t ef) {
  CallInfo *old_ci = L->ci;
  lu_byte old_allowhook = L->allowhook;
  ptrdiff_t old_errfunc = L->errfunc;
  L->errfunc = ef;
  int status;
  try {
    status = luaD_rawrunprotected(L, func, u);
    if (l_unlikely(status != LUA_OK)) {
      L->ci = old_ci;
      L->allowhook = old_allowhook;
      status = luaD_closeprotected(L, old_top, status);
      luaD_seterrorobj(L, status, restorestack(L, old_top));
      luaD_shrinkstack(L);
    }
  } catch (const LuaUnwind &uw) {
    L->allowhook = old_allowhook;
    L->errfunc = old_errfunc;
    luaD_passclose(L, uw, old_ci, old_top);
    throw;
  }
  L->errfunc = old_errfunc;
  return status;
}

// ---------------------------------------------------------------------------------------------
// Coroutines
// ---------------------------------------------------------------------------------------------

#define errorstatus(s) ((s) > LUA_YIELD)

// Completes a yieldable protected call in record ci after a yield or a caught error; answers
// the status to hand to its continuation.
static int finishpcallk(lua_State *L, CallInfo *ci) {
  int status = getcistrecst(ci);
  if (l_likely(status == LUA_OK)) {
    status = LUA_YIELD;  // it was a yield
  } else {
    StkId func = restorestack(L, ci->u2.funcidx);
    L->allowhook = (ci->callstatus & CIST_OAH) ? 1 : 0;
    func = luaF_close(L, func, status, 1);  // may yield; the caught status stays for a rerun
    luaD_seterrorobj(L, status, func);
    luaD_shrinkstack(L);
    setcistrecst(ci, LUA_OK);
  }
  ci->callstatus &= ~CIST_YPCALL;
  L->errfunc = ci->u.c.old_errfunc;
  return status;
}

// Finishes a native record interrupted by a yield or a caught error: calls its continuation
// (or takes the result count of an interrupted closing return) and completes the call.
static void finishCcall(lua_State *L, CallInfo *ci) {
  int n;
  if (ci->callstatus & CIST_CLSRET) {
    n = ci->u2.nres;  // it was closing variables at its return; just finish that
  } else {
    int status = LUA_YIELD;
    lua_assert(ci->u.c.k != NULL && yieldable(L));
    if (ci->callstatus & CIST_YPCALL) status = finishpcallk(L, ci);
    adjustresults(L, LUA_MULTRET);
    n = (*ci->u.c.k)(L, status, ci->u.c.ctx);
    if (l_unlikely(L->status == LUA_YIELD)) return;  // the continuation yielded again
    api_checknelems(L, n);
  }
  luaD_poscall(L, ci, n);
}

// Runs every interrupted record of the coroutine, innermost first, until the base record.
static void unroll(lua_State *L, void *ud) {
  (void)ud;
  CallInfo *ci;
  while ((ci = L->ci) != &L->base_ci) {
    if (!isLua(ci)) {
      finishCcall(L, ci);
    } else {
      luaV_finishOp(L);
      luaV_execute(L, ci);
    }
    if (l_unlikely(L->status == LUA_YIELD)) return;  // yielded by returning (see lua_yieldk)
  }
}

// The innermost record with a yieldable protected call, or NULL.
static CallInfo *findpcall(lua_State *L) {
  for (CallInfo *ci = L->ci; ci != NULL; ci = ci->previous)
    if (ci->callstatus & CIST_YPCALL) return ci;
  return NULL;
}

// Lets yieldable protected calls catch an error of a resumed coroutine; answers the status
// that none of them caught (or the final yield/OK). *closed tells whether the coroutine closed
// itself meanwhile (the status is then the closing's outcome).
static int precover(lua_State *L, int status, int *closed) {
  CallInfo *ci;
  while (errorstatus(status) && (ci = findpcall(L)) != NULL) {
    L->ci = ci;
    setcistrecst(ci, status);
    status = runprotected(L, unroll, NULL, RP_UNROLL, closed);
    if (*closed) break;
  }
  return status;
}

// Leaves a refused resume: drops the arguments, pushes the message, answers LUA_ERRRUN.
static int resume_error(lua_State *L, const char *msg, int narg) {
  L->top.p -= narg;
  setsvalue2s(L, L->top.p, luaS_new(L, msg));
  L->top.p++;  // the extra slots hold it even on a full stack
  if (L->ci->top.p < L->top.p) L->ci->top.p = L->top.p;
  return LUA_ERRRUN;
}

// Body of lua_resume: starts the coroutine or continues it after a yield.
static void resume(lua_State *L, void *ud) {
  int n = *static_cast<int *>(ud);
  StkId firstArg = L->top.p - n;
  CallInfo *ci = L->ci;
  if (L->status == LUA_OK) {
    ccall(L, firstArg - 1, LUA_MULTRET, 0);  // the counter already counts this resume
  } else {
    lua_assert(L->status == LUA_YIELD);
    L->status = LUA_OK;
    if (isLua(ci)) {
      // Yielded inside a hook: the instruction it stood on has not run yet.
      ci->u.l.savedpc--;
      L->top.p = firstArg;
      luaV_execute(L, ci);
    } else {
      if (ci->u.c.k != NULL) n = (*ci->u.c.k)(L, LUA_YIELD, ci->u.c.ctx);
      if (L->status == LUA_YIELD) return;  // the continuation yielded again
      luaD_poscall(L, ci, n);  // the resume arguments are the yield's results
    }
    if (L->status == LUA_YIELD) return;
    unroll(L, NULL);
  }
}

// The status a resume run comes to once the protected calls inside had their say: marks a
// coroutine that died (error object on top) and counts the values it yielded or returned.
static inline int resume_end(lua_State *L, int status, int closed, int *nresults) {
  if (!closed) {
    if (status == LUA_OK && L->status == LUA_YIELD) status = LUA_YIELD;  // yielded by returning
    status = precover(L, status, &closed);
  }
  if (closed) {
    // It closed itself: whatever its protected calls left pending is closed now, and it dies
    // with no results (or with the error of a failing __close).
    status = luaE_resetthread(L, status);
  }
  if (l_likely(!errorstatus(status))) {
    lua_assert(status == L->status);
  } else {
    // The coroutine died: keep the error object on top and mark the thread.
    L->status = cast_byte(status);
    luaD_seterrorobj(L, status, L->top.p);
    L->ci->top.p = L->top.p;
  }
  *nresults = (status == LUA_YIELD) ? L->ci->u2.nyield : cast_int(L->top.p - (L->ci->func.p + 1));
  return status;
}

// Starts or continues coroutine L with nargs arguments on its stack. Returns LUA_YIELD,
// LUA_OK or an error status (the error object on top); *nresults gets the number of values
// yielded or returned. Refusals return LUA_ERRRUN with a message and leave L as it was.
int lua_resume(lua_State *L, lua_State *from, int nargs, int *nresults) {
  if (L->status == LUA_OK) {
    if (L->ci != &L->base_ci) return resume_error(L, "cannot resume non-suspended coroutine", nargs);
    if (L->top.p - (L->ci->func.p + 1) == nargs) return resume_error(L, "cannot resume dead coroutine", nargs);
  } else if (L->status != LUA_YIELD) {
    return resume_error(L, "cannot resume dead coroutine", nargs);
  }
  L->nCcalls = (from) ? getCcalls(from) : 0;
  if (getCcalls(L) >= LUAI_MAXCCALLS) return resume_error(L, "C stack overflow", nargs);
  L->nCcalls++;
  if (from) luaE_budgetresume(from);
  int closed;
  int status = runprotected(L, resume, &nargs, RP_RESUME, &closed);
  return resume_end(L, status, closed, nresults);
}

// Body of luaD_resumeyield: unroll, with the usual case (a script function that called the
// yield, whose call instruction needs no finishing) first.
static void resumeyield(lua_State *L, void *ud) {
  CallInfo *ci = L->ci;
  if (isLua(ci) && GET_OPCODE(*(ci->u.l.savedpc - 1)) == OP_CALL) {
    luaV_execute(L, ci);
    if (L->status == LUA_YIELD) return;
  }
  unroll(L, ud);
}

// Continues a coroutine suspended in a plain yield (no continuation, no pending variables in
// the yielding record, hooks off), the narg values on top of from becoming the yield's
// results. Answers as lua_resume, or -1 having touched nothing when the coroutine is not in
// that state or lacks room: the caller then takes the general way (lua_resume).
static inline int resumeyieldaux(lua_State *L, lua_State *from, int narg, int *nresults) {
  CallInfo *ci = L->ci;
  if (l_unlikely(L->status != LUA_YIELD || L->hookmask != 0 ||
                 (ci->callstatus & (CIST_C | CIST_TBC | CIST_HOOKED | CIST_YPCALL | CIST_CLSRET)) != CIST_C ||
                 ci->u.c.k != NULL || L->stack_last.p - L->top.p <= narg ||
                 getCcalls(from) >= LUAI_MAXCCALLS))
    return -1;
  // What poscall would make of the arguments as the yield's results, moved only once.
  StkId res = ci->func.p;
  StkId args = from->top.p - narg;
  int wanted = get_nresults(ci->callstatus);
  int n = (wanted == LUA_MULTRET || narg < wanted) ? narg : wanted;
  for (int i = 0; i < n; i++) setobjs2s(L, res + i, args + i);
  for (; n < wanted; n++) setnilvalue(s2v(res + n));  // the caller's frame has room for them
  L->top.p = res + n;
  from->top.p = args;
  L->ci = ci->previous;
  L->nCcalls = getCcalls(from) + 1;
  L->status = LUA_OK;
  luaE_budgetresume(from);
  int closed;
  int status = runprotected(L, resumeyield, NULL, RP_RESUME, &closed);
  if (l_likely(status == LUA_OK && L->status == LUA_YIELD && !closed)) {
    *nresults = L->ci->u2.nyield;  // it yielded again: what resume_end would find
    return LUA_YIELD;
  }
  return resume_end(L, status, closed, nresults);
}

int luaD_resumeyield(lua_State *L, lua_State *from, int narg, int *nresults) {
  return resumeyieldaux(L, from, narg, nresults);
}

bool luaD_plainyield(lua_State *co) {
  CallInfo *yci = co->ci;
  if (co->errorJmp != NULL ||
      (yci->callstatus & (CIST_C | CIST_TBC | CIST_HOOKED | CIST_YPCALL | CIST_CLSRET)) != CIST_C ||
      yci->u.c.k != NULL)
    return false;
  CallInfo *pci = yci->previous;
  if (!isLua(pci) || GET_OPCODE(*(pci->u.l.savedpc - 1)) != OP_CALL) return false;
  // Every caller down to the body must have been called from script in one loop: only the
  // body, called by the resume, started a run of its own.
  CallInfo *c = pci;
  for (int depth = 0; !(c->callstatus & CIST_FRESH); depth++) {
    c = c->previous;
    if (!isLua(c) || depth == LUAI_MAXINLINEDEPTH) return false;
  }
  return c->previous == &co->base_ci;
}

lua_State *luaD_inlineend(lua_State *co, int *status, int closed, int *nres) {
  co->errorJmp = co->inl.rp.previous;
  co->nCcalls = co->inl.rp.nCcalls;
  *status = resume_end(co, *status, closed, nres);
  return co->inl.from;
}

int luaD_coresumecall(lua_State *L, CallInfo *nci, int lead, int nresults) {
  StkId func = nci->func.p;
  lua_State *co;
  if (lead) {
    if (l_unlikely(!(func + 1 < L->top.p && ttisthread(s2v(func + 1))))) return -1;
    co = thvalue(s2v(func + 1));
  } else {
    // debug.setupvalue can put anything there
    if (l_unlikely(!ttisCclosure(s2v(func)) || !ttisthread(&clCvalue(s2v(func))->upvalue[0]))) return -1;
    co = thvalue(&clCvalue(s2v(func))->upvalue[0]);
  }
  int nres;
  int status = resumeyieldaux(co, L, cast_int(L->top.p - (func + 1 + lead)), &nres);
  if (l_unlikely(status < 0)) return -1;
  StkId res = nci->func.p;  // the collector may have moved the stack meanwhile
  if (l_likely((status == LUA_YIELD || status == LUA_OK) && L->hookmask == 0 &&
               !(nci->callstatus & CIST_TBC) && res + lead + nres <= nci->top.p)) {
    // What the native's return and the interpreter's moving of its results would make.
    int wanted = (nresults < 0) ? nres + lead : nresults;
    int nv = (nres + lead < wanted) ? nres + lead : wanted;
    StkId src = co->top.p - nres - lead;  // src + lead: the first value
    int j = 0;
    if (lead && nv > 0) {
      setbtvalue(s2v(res));
      j = 1;
    }
    for (; j < nv; j++) setobjs2s(L, res + j, src + j);
    for (; j < wanted; j++) setnilvalue(s2v(res + j));
    co->top.p -= nres;
    L->top.p = res + wanted;
    L->ci = nci->previous;
    return -2;
  }
  return luaD_coresumedone(L, co, status, nres, lead);
}

// True when the running function may yield.
int lua_isyieldable(lua_State *L) {
  return yieldable(L);
}

// Yields the nresults values on top. From a native function it does not come back to its
// caller's next statement (the continuation k, when given, runs at the next resume): the
// caller must return its result at once, as the interface demands. Inside a hook of a Lua
// function it returns 0 and the interpreter finishes the yield. Raises when L cannot yield.
//
// Most yields come from a native function (coroutine.yield) called straight from the Lua
// function that lua_resume runs, with no other native frame in between: then the thread's
// native call counter still equals the one recorded by the resume's recovery point, and the
// yield travels back to lua_resume by plain returns, each frame on the way seeing the thread's
// status LUA_YIELD and returning at once. That leaves the thread exactly as a throw would, at a
// fraction of the cost. Any other yield throws to the recovery point.
int lua_yieldk(lua_State *L, int nresults, lua_KContext ctx, lua_KFunction k) {
  CallInfo *ci = L->ci;
  api_checknelems(L, nresults);
  if (l_unlikely(!yieldable(L))) {
    if (mainthreadof(L) != L) luaG_runerror(L, "attempt to yield across a C-call boundary");
    else luaG_runerror(L, "attempt to yield from outside a coroutine");
  }
  L->status = LUA_YIELD;
  ci->u2.nyield = nresults;
  if (isLua(ci)) {
    lua_assert(!isLuacode(ci));  // only a hook runs on a Lua record
    lua_assert(nresults == 0);
    return 0;
  }
  ci->u.c.k = k;
  if (k != NULL) ci->u.c.ctx = ctx;
  RecoveryPoint *rp = L->errorJmp;
  if (rp != NULL && rp->kind == RP_RESUME && rp->nCcalls == L->nCcalls && !(ci->callstatus & CIST_HOOKED))
    return 0;
  luaD_throw(L, LUA_YIELD);
}

// ---------------------------------------------------------------------------------------------
// Loading chunks
// ---------------------------------------------------------------------------------------------

// Stores t[o] = o so that o stays reachable while a chunk is being built. May raise.
void luaD_anchorobj(lua_State *L, Table *t, GCObject *o) {
  TValue v;
  setgcovalue(L, &v, o);
  luaH_set(L, t, &v, &v);
  luaC_barrierback(L, obj2gco(t), &v);
}

// What the protected body of the loader works with.
struct SParser {
  ZIO *z;
  Mbuffer buff;  // the lexer's token buffer
  Dyndata dyd;   // the parser's work lists
  const char *mode;
  const char *name;
};

// Raises the syntax error for a chunk kind the mode refuses.
[[noreturn]] static void modeerror(lua_State *L, const char *kind, const char *mode) {
  luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", kind, mode);
  luaD_throw(L, LUA_ERRSYNTAX);
}

static void f_parser(lua_State *L, void *ud) {
  SParser *p = static_cast<SParser *>(ud);
  const char *mode = p->mode ? p->mode : "bt";
  luaD_checkstack(L, 2);
  // The anchor table keeps the strings and prototypes being built reachable; the parser and
  // the chunk reader find it on top of the stack.
  StkId anchor = L->top.p;
  sethvalue2s(L, anchor, luaH_new(L));
  L->top.p++;
  ptrdiff_t anchoroff = savestack(L, anchor);
  LClosure *cl;
  int c = zgetc(p->z);
  if (c == LUA_SIGNATURE[0]) {
    int fixed = std::strchr(mode, 'B') != NULL;
    if (!fixed && std::strchr(mode, 'b') == NULL) modeerror(L, "binary", mode);
    cl = luaU_undump(L, p->z, p->name, fixed);
  } else {
    if (std::strchr(mode, 't') == NULL) modeerror(L, "text", mode);
    cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
  }
  // The closure takes the anchor table's slot.
  anchor = restorestack(L, anchoroff);
  setclLvalue2s(L, anchor, cl);
  L->top.p = anchor + 1;
  lua_assert(cl->nupvalues == cl->p->sizeupvalues);
  luaF_initupvals(L, cl);
}

// Loads a chunk (source text or precompiled, as the mode allows; NULL mode means "bt") from z
// and leaves the new closure, or the error message, on the stack. Returns the status; never
// raises. The parser's buffers are freed whatever the outcome.
int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode) {
  SParser p;
  incnny(L);  // loading cannot yield
  p.z = z;
  p.name = name;
  p.mode = mode;
  p.dyd.actvar.arr = NULL;
  p.dyd.actvar.n = p.dyd.actvar.size = 0;
  p.dyd.gt.arr = NULL;
  p.dyd.gt.n = p.dyd.gt.size = 0;
  p.dyd.label.arr = NULL;
  p.dyd.label.n = p.dyd.label.size = 0;
  luaZ_initbuffer(L, &p.buff);
  int status;
  try {
    status = luaD_pcall(L, f_parser, &p, savestack(L, L->top.p), L->errfunc);
  } catch (const LuaUnwind &) {  // the coroutine closed itself from a reader function
    luaZ_freebuffer(L, &p.buff);
    luaY_freedyndata(L, &p.dyd);
    decnny(L);
    throw;
  }
  luaZ_freebuffer(L, &p.buff);
  luaY_freedyndata(L, &p.dyd);
  decnny(L);
  return status;
}
