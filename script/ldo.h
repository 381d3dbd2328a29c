// ldo.h - Stack growth, calls, protected execution, errors as non-local exits, coroutines.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lstate.h"
#include "lzio.h"

// Makes sure more than n slots are free above the top; `pre` and `pos` run around a growth.
#define luaD_checkstackaux(L, n, pre, pos) \
  if (l_unlikely(L->stack_last.p - L->top.p <= (n))) { pre; luaD_growstack(L, n, 1); pos; } else { }

#define luaD_checkstack(L, n) luaD_checkstackaux(L, n, (void)0, (void)0)

#define savestack(L, pt) (cast_charp(pt) - cast_charp(L->stack.p))
#define restorestack(L, n) cast(StkId, cast_charp(L->stack.p) + (n))

// Grows the stack keeping a pointer p valid, and runs a collector step when due.
#define checkstackGCp(L, n, p) \
  luaD_checkstackaux(L, n, ptrdiff_t t__ = savestack(L, p); luaC_checkGC(L), p = restorestack(L, t__))
#define checkstackGC(L, fsize) luaD_checkstackaux(L, (fsize), luaC_checkGC(L), (void)0)

// Body of a protected execution.
typedef void (*Pfunc)(lua_State *L, void *ud);

// What a recovery point belongs to.
enum {
  RP_PLAIN,    // a protected call
  RP_RESUME,   // the run of a lua_resume, which a yield may reach by plain returns
  RP_UNROLL,   // the run that finishes a coroutine after one of its protected calls caught an error
  RP_CLOSING   // the closing of a whole thread's pending variables
};

// A recovery point: the protected caller's record of an error in flight.
struct RecoveryPoint {
  RecoveryPoint *previous;
  volatile int status;
  l_uint32 nCcalls;   // the thread's native call counter when the protected run started
  lu_byte kind;       // RP_*
};

// The object thrown to unwind native frames to a recovery point. An error or a yield goes to
// the innermost point of its thread. A coroutine closing itself (closing != NULL) goes to the
// outermost one, through every native frame of the coroutine: each frame that cleans up after
// an error must clean up after it too and let it go on (see luaD_passclose); the target's
// status holds the outcome of the closing so far.
struct LuaUnwind {
  RecoveryPoint *target;
  lua_State *closing;
};

void luaD_seterrorobj(lua_State *L, int errcode, StkId oldtop);
int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode);
void luaD_hook(lua_State *L, int event, int line, int fTransfer, int nTransfer);
void luaD_hookcall(lua_State *L, CallInfo *ci);
int luaD_pretailcall(lua_State *L, CallInfo *ci, StkId func, int narg1, int delta);
CallInfo *luaD_precall(lua_State *L, StkId func, int nResults);
void luaD_call(lua_State *L, StkId func, int nResults);
void luaD_callnoyield(lua_State *L, StkId func, int nResults);
int luaD_closeprotected(lua_State *L, ptrdiff_t level, int status);
int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_poscall(lua_State *L, CallInfo *ci, int nres);
int luaD_reallocstack(lua_State *L, int newsize, int raiseerror);
int luaD_growstack(lua_State *L, int n, int raiseerror);
void luaD_shrinkstack(lua_State *L);
void luaD_inctop(lua_State *L);
int luaD_checkminstack(lua_State *L);
void luaD_anchorobj(lua_State *L, Table *t, GCObject *o);

// Fills the call record ci for a call of the script function of prototype p whose slot is
// func: its frame, status and first instruction. The one layout of a script function's frame,
// shared by luaD_precall and the interpreter's and ccall's direct calls.
static inline void luaD_scriptframe(CallInfo *ci, StkId func, unsigned status, const Proto *p) {
  ci->func.p = func;
  ci->callstatus = status;
  ci->top.p = func + 1 + p->maxstacksize;
  ci->u.l.savedpc = p->code;
  ci->u.l.trap = 0;
}

// Continues coroutine L waiting in a plain yield with the narg values on top of from as the
// yield's results; answers as lua_resume, or -1 (nothing done) when the general way is needed.
int luaD_resumeyield(lua_State *L, lua_State *from, int narg, int *nresults);

// coroutine.yield (in lcorolib.cpp). The interpreter knows it to suspend a coroutine at the call
// instruction itself when luaD_yieldbyreturn allows, leaving the same state the native would.
int luaD_coyield(lua_State *L);

// coroutine.resume and the function coroutine.wrap makes (its upvalue is the coroutine), in
// lcorolib.cpp. The interpreter knows them to resume a coroutine waiting in a plain yield
// itself (luaD_resumeyield), putting the values straight where the call's results go.
int luaD_coresume(lua_State *L);
int luaD_cowrap(lua_State *L);

// Finishes what luaD_coresume (lead 1) or luaD_cowrap (lead 0) would do once luaD_resumeyield
// answered status (not -1) and nres for coroutine co: puts the values the native would return
// on top of L and answers their count; a wrap raises the coroutine's error.
int luaD_coresumedone(lua_State *L, lua_State *co, int status, int nres, int lead);

// coroutine.resume (lead 1) or a wrap generator (lead 0) called from the interpreter with its
// native record nci current and no hook set: resumes a coroutine waiting in a plain yield
// without the native's own code, putting the outcome straight at the call's nresults results
// when it can. Answers -2 when it did (the caller's record current again, the top as after a
// native's results), -1 having done nothing when the native must run, or else the count of
// values left on top as the native would return them (a wrap raises as the native would).
int luaD_coresumecall(lua_State *L, CallInfo *nci, int lead, int nresults);

// The way most yields go (see lua_yieldk): the nresults values on top of L are yielded by the
// native function running, called straight from the script function a resume runs; that
// function then returns at once. Answers false, having changed nothing, for any other yield.
inline bool luaD_yieldbyreturn(lua_State *L, int nresults) {
  CallInfo *ci = L->ci;
  RecoveryPoint *rp = L->errorJmp;
  if (!(yieldable(L) && rp != NULL && rp->kind == RP_RESUME && rp->nCcalls == L->nCcalls &&
        (ci->callstatus & (CIST_C | CIST_HOOKED)) == CIST_C))
    return false;
  L->status = LUA_YIELD;
  ci->u2.nyield = nresults;
  ci->u.c.k = NULL;
  return true;
}

// A coroutine closing itself (coroutine.close() on the running coroutine): unwinds to its
// lua_resume, closing the pending variables of every protected call on the way, and leaves the
// coroutine dead. Raises an ordinary error when L is not running under a resume. Never returns.
[[noreturn]] void luaD_closeself(lua_State *L);

// For a native frame of L with a protected call at stack offset level that the unwind u passes
// through: when u is L closing itself, restores ci as the current record, closes the variables
// at or above level with the outcome so far (a failing __close makes its error the outcome,
// left on top) and answers 1; the caller then does its own clean-up and rethrows. Answers 0
// for any other unwind (not this frame's business). Never raises.
int luaD_passclose(lua_State *L, const LuaUnwind &u, CallInfo *ci, ptrdiff_t level);

// Closes every upvalue and to-be-closed variable of L, whose records were just reset to the
// base one, for an exit with status (an error status needs the error object on top). A __close
// handler that closes its own coroutine ends there, as if it had returned. Returns the final
// status, with its error object on top. Never raises.
int luaD_closethread(lua_State *L, int status);

[[noreturn]] void luaD_throw(lua_State *L, int errcode);
[[noreturn]] void luaD_errerr(lua_State *L);
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud);
