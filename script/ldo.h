// ldo.h - Stack growth, calls, protected execution, errors as non-local exits, coroutines.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lopcodes.h"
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
  ci->u.l.k = p->k;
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

// Most deepest callers of the yield luaD_inlineresume looks through; a deeper coroutine takes
// the general way.
#define LUAI_MAXINLINEDEPTH 64

// The coroutine that a call of coroutine.resume (lead 1) or of a wrap generator (lead 0) whose
// function is at func, its arguments above it up to the top, resumes; NULL when the native's
// own code must answer (no coroutine there).
inline lua_State *luaD_callcoroutine(lua_State *L, StkId func, int lead) {
  if (lead) return (func + 1 < L->top.p && ttisthread(s2v(func + 1))) ? thvalue(s2v(func + 1)) : NULL;
  // debug.setupvalue can put anything there
  if (!ttisCclosure(s2v(func)) || !ttisthread(&clCvalue(s2v(func))->upvalue[0])) return NULL;
  return thvalue(&clCvalue(s2v(func))->upvalue[0]);
}

// True when suspended coroutine co's yield can go on inside a resumer's loop as far as its
// records go: a native record of a yield with no continuation, called by an OP_CALL of a
// script function, itself called from script down to the body with no run of its own in
// between, no pending variables, no protected call, no hook running.
bool luaD_plainyield(lua_State *co);

// Starts the run of co, suspended in a yield made inside a resumer's loop (see
// luaD_inlineyield), in the loop marked host for resumer L: the settings luaD_inlineresume
// makes once the yield's results are in place. co's current record becomes pci, the script
// function that called the yield; rci is L's current record, the resume call's native record,
// which wants nresults results.
inline void luaD_inlinestart(lua_State *L, lua_State *co, CallInfo *pci, CallInfo *rci, int nresults, int lead,
                             const void *host) {
  lua_assert(rci == L->ci);
  luaE_budgetresume(L);
  co->ci = pci;
  l_uint32 ncalls = getCcalls(L) + 1;  // what lua_resume counts
  co->nCcalls = ncalls;
  co->status = LUA_OK;
  InlineRun *ir = &co->inl;
  // ir->rp.previous stays NULL from the thread's creation on (nothing runs under this point),
  // and ir->rp.status only matters once an unwind aimed at it set it; the catch puts LUA_OK
  // back (see luaV_execute).
  ir->rp.nCcalls = ncalls;
  ir->from = L;
  ir->host = host;
  ir->lead = lead;
  ir->rci = rci;
  ir->onekey = (nresults == lead + 1) ? ncalls : 0;
  co->errorJmp = &ir->rp;
}

// Resuming and yielding inside one interpreter loop. A coroutine suspended in a plain yield
// (coroutine.yield called from a script function, itself called from script down to the
// coroutine's body, no hook, no continuation) can go on inside the loop of its resumer, with
// its own recovery point (InlineRun) that this loop catches: no native frame, no protected run.
//
// True when co is in that state and has room: then the narg values on top of L (the resumer,
// whose current record is the native record of its resume call) become the yield's results,
// co's current record is the script function that yielded, co runs as lua_resume would run it
// and the loop marked host carries on with it. False, having changed nothing, otherwise.
inline bool luaD_inlineresume(lua_State *L, lua_State *co, int narg, int lead, const void *host) {
  CallInfo *yci = co->ci;
  if (l_unlikely(co->status != LUA_YIELD || co->hookmask != 0 || co->stack_last.p - co->top.p <= narg ||
                 getCcalls(L) >= LUAI_MAXCCALLS))
    return false;
  // A yield made in a loop like this one left the records as this run needs them (see
  // luaD_inlineyield); any other yield's are checked.
  if (l_unlikely(!(yci->callstatus & CIST_INLY)) && !luaD_plainyield(co)) return false;
  CallInfo *pci = yci->previous;
  // What poscall would make of the arguments as the yield's results, moved only once.
  StkId res = yci->func.p;
  StkId args = L->top.p - narg;
  int wanted = get_nresults(yci->callstatus);
  int n = (wanted == LUA_MULTRET || narg < wanted) ? narg : wanted;
  // whole values, one move each; the usual one on its own (a loop's set-up costs more), in its
  // two parts (see luaD_quickresume)
  if (n == 1) {
    setobjs2s(L, res, args);
  } else {
    for (int i = 0; i < n; i++) *s2v(res + i) = *s2v(args + i);
  }
  for (; n < wanted; n++) setnilvalue(s2v(res + n));  // the caller's frame has room for them
  co->top.p = res + n;
  L->top.p = args;
  luaD_inlinestart(L, co, pci, L->ci, get_nresults(L->ci->callstatus), lead, host);
  return true;
}

// The yield of the n values at first by co, running inside its resumer's loop with the native
// record of coroutine.yield current and no hook: co is left suspended as a plain yield leaves
// it, and the values become the results of the resume call, as its native would return them.
// Answers the resumer, whose current record is again the script function that called the
// resume; NULL, having changed nothing, when the yield must take the general way.
inline lua_State *luaD_inlineyield(lua_State *co, StkId first, int n) {
  InlineRun *ir = &co->inl;
  lua_State *from = ir->from;
  CallInfo *rci = from->ci;  // the resume call's native record
  StkId res = rci->func.p;
  int lead = ir->lead;
  // The counter as the resume left it: no native call in between, and yieldable (the resume
  // counted no non-yieldable level). A hook on the resumer must see the native resume return:
  // the general way does that.
  if (l_unlikely(ir->rp.nCcalls != co->nCcalls || co->errorJmp != &ir->rp || from->hookmask != 0 ||
                 res + lead + n > rci->top.p))
    return NULL;
  lua_assert(yieldable(co));
  int wanted = get_nresults(rci->callstatus);
  if (wanted < 0) wanted = n + lead;
  int nv = (n + lead < wanted) ? n + lead : wanted;
  int j = 0;
  if (lead && nv > 0) {
    setbtvalue(s2v(res));
    j = 1;
  }
  // whole values; the usual one on its own (a loop's set-up costs more), in its two parts (see
  // luaD_quickresume)
  if (nv - j == 1) {
    setobjs2s(co, res + j, first + j - lead);
    j++;
  } else {
    for (; j < nv; j++) *s2v(res + j) = *s2v(first + j - lead);
  }
  for (; j < wanted; j++) setnilvalue(s2v(res + j));
  from->top.p = res + wanted;
  from->ci = rci->previous;
  CallInfo *yci = co->ci;
  yci->u2.nyield = n;
  yci->u.c.k = NULL;
  // Its records are as luaD_inlineresume wants them: every one from the yield's caller down
  // to the body ran in the host's loop (a fresh run of its own would have yielded there).
  // Every new call writes the whole status of the record it uses, so no other yield's record
  // carries the mark.
  yci->callstatus |= CIST_INLY;
  co->top.p = first;  // the values are taken, as the native resume takes them
  co->status = LUA_YIELD;
  co->errorJmp = NULL;  // ir->rp.previous (always NULL): nothing is under the run's point
  return from;
}

// luaD_inlineresume for the usual case, called by the interpreter before it sets up the
// native record nci of the resume call at func (its arguments up to top, L's top already
// there; no hook on L, nci not NULL): co waits in a yield made inside a resumer's loop and
// wants a fixed number of results that the arguments fill. Then the record is set up as the
// native call would have it, co runs as luaD_inlineresume leaves it, and the answer is true.
// False, having changed nothing, otherwise (luaD_inlineresume then decides).
inline bool luaD_quickresume(lua_State *L, lua_State *co, CallInfo *nci, StkId func, StkId top, int lead,
                             int nresults, const void *host) {
  CallInfo *yci = co->ci;
  l_uint32 ycs = yci->callstatus;
  int wanted = get_nresults(ycs);
  StkId args = func + 1 + lead;
  if (l_unlikely(co->status != LUA_YIELD || !(ycs & CIST_INLY) || cast_uint(wanted) > cast_uint(top - args) ||
                 co->hookmask != 0 || getCcalls(L) >= LUAI_MAXCCALLS))
    return false;
  nci->func.p = func;
  nci->callstatus = cast_uint(nresults + 1) | CIST_C;
  nci->top.p = top + LUA_MINSTACK;
  L->ci = nci;
  // The results land in the registers of the yield's caller, inside its frame: no room to
  // check. The usual one on its own, copied as its two parts: the argument was most likely
  // just written that way, and one wide load of two narrower stores still on their way to
  // memory waits for both to land.
  StkId res = yci->func.p;
  if (wanted == 1) {
    setobjs2s(L, res, args);
  } else {
    for (int i = 0; i < wanted; i++) *s2v(res + i) = *s2v(args + i);
  }
  co->top.p = res + wanted;
  L->top.p = args;
  luaD_inlinestart(L, co, yci->previous, nci, nresults, lead, host);
  return true;
}

// luaD_inlineyield for the usual case, called by the interpreter before it sets up the native
// record nci of coroutine.yield at func (its arguments up to top, co's top already there):
// one value, which the resume call wants alone (a wrap) or after its boolean (a resume). Then
// co is left as luaD_inlineyield leaves it, with nci as the record the native call would have
// had, and the answer is the resumer, with *pci set to its record that goes on; NULL, having
// changed nothing, otherwise.
inline lua_State *luaD_quickyield(lua_State *co, CallInfo *nci, StkId func, StkId top, int nresults,
                                  CallInfo **pci) {
  InlineRun *ir = &co->inl;
  lua_State *from = ir->from;
  CallInfo *rci = ir->rci;  // the resume call's native record
  lua_assert(rci == from->ci);
  // As in luaD_inlineyield. The counter matches onekey only while it is still the one the run
  // started with and the resume wants the one value (see InlineRun).
  if (l_unlikely(top != func + 2 || ir->onekey != co->nCcalls || co->errorJmp != &ir->rp || from->hookmask != 0))
    return NULL;
  lua_assert(yieldable(co) && get_nresults(rci->callstatus) == ir->lead + 1);
  int lead = ir->lead;
  // The boolean is written either way and, without it, overwritten by the value. The native
  // record's top lies LUA_MINSTACK above its arguments: room for both.
  static_assert(LUA_MINSTACK >= 2, "a resume's native record holds two results");
  StkId res = rci->func.p;
  setbtvalue(s2v(res));
  // in its two parts, as the argument was most likely just written (see luaD_quickresume)
  setobjs2s(co, res + lead, func + 1);
  from->top.p = res + lead + 1;
  *pci = rci->previous;
  from->ci = *pci;
  nci->func.p = func;
  nci->callstatus = cast_uint(nresults + 1) | CIST_C | CIST_INLY;  // see luaD_inlineyield
  nci->top.p = top + LUA_MINSTACK;
  nci->u2.nyield = 1;
  nci->u.c.k = NULL;
  co->ci = nci;
  co->top.p = func + 1;  // the value is taken, as the native resume takes it
  co->status = LUA_YIELD;
  co->errorJmp = NULL;  // ir->rp.previous (always NULL): nothing is under the run's point
  return from;
}

// The run of thread co inside its resumer's loop ended with status (an unwind that reached its
// InlineRun point, closed telling a coroutine that closed itself; or LUA_OK when its body
// returned). Settles co as lua_resume would (a coroutine that failed dies with the error on top)
// and answers the resumer; *status and *nres get what lua_resume would have answered.
lua_State *luaD_inlineend(lua_State *co, int *status, int closed, int *nres);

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
