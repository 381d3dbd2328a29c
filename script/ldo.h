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

// A recovery point: the protected caller's record of an error in flight.
struct RecoveryPoint {
  RecoveryPoint *previous;
  volatile int status;
  l_uint32 nCcalls;   // the thread's native call counter when the protected run started
  lu_byte resumes;    // 1: the run of a lua_resume, which a yield may reach by plain returns
};

// The object thrown to unwind native frames to the innermost recovery point.
struct LuaUnwind {
  RecoveryPoint *target;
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

[[noreturn]] void luaD_throw(lua_State *L, int errcode);
[[noreturn]] void luaD_throwbaselevel(lua_State *L, int errcode);
[[noreturn]] void luaD_errerr(lua_State *L);
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud);
