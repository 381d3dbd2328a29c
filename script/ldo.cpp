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
  if (tag != LUA_VTHREAD) return NULL;
  return thvalue(&v);
}

// Raises an error or a yield with the given status. Never returns.
void luaD_throw(lua_State *L, int errcode) {
  if (L->errorJmp) {
    L->errorJmp->status = errcode;
    throw LuaUnwind{L->errorJmp};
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

// Makes the outermost recovery point of L current and throws to it. Never returns.
void luaD_throwbaselevel(lua_State *L, int errcode) {
  if (L->errorJmp) {
    while (L->errorJmp->previous != NULL) L->errorJmp = L->errorJmp->previous;
  }
  luaD_throw(L, errcode);
}

// Runs f(L, ud) under a new recovery point; returns the status that reached it (LUA_OK when f
// returned normally). The native call counter is the same afterwards as before.
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud) {
  l_uint32 oldnCcalls = L->nCcalls;
  RecoveryPoint rp;
  rp.status = LUA_OK;
  rp.previous = L->errorJmp;
  L->errorJmp = &rp;
  try {
    f(L, ud);
  } catch (const LuaUnwind &u) {
    L->errorJmp = rp.previous;
    L->nCcalls = oldnCcalls;
    if (u.target != &rp) throw;  // meant for an outer run (possibly of another thread)
    return rp.status;
  }
  L->errorJmp = rp.previous;
  L->nCcalls = oldnCcalls;
  return rp.status;
}

// Raises "error in error handling" with LUA_ERRERR. Never returns.
void luaD_errerr(lua_State *L) {
  TString *msg = luaS_newliteral(L, "error in error handling");
  setsvalue2s(L, L->top.p, msg);
  L->top.p++;  // the extra slots beyond the stack end leave room for it
  luaD_throw(L, LUA_ERRERR);
}
