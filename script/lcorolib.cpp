// lcorolib.cpp - The coroutine library: creating, resuming, yielding, wrapping and closing coroutines.
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "ldo.h"
#include "lobject.h"
#include "lstate.h"

namespace {

// Resumes and yields run once per value a generator makes, so the library reaches into the
// stacks directly where the general interface would re-check what is known here.

lua_State *coro_get(lua_State *L) {
  StkId a = L->ci->func.p + 1;
  if (l_likely(a < L->top.p && ttisthread(s2v(a)))) return thvalue(s2v(a));
  lua_State *co = lua_tothread(L, 1);
  luaL_argexpected(L, co, 1, "coroutine");
  return co;
}

// Moves the n values on top of from to the top of to, which has room for them.
inline void coro_move(lua_State *from, lua_State *to, int n) {
  from->top.p -= n;
  for (int i = 0; i < n; i++) setobjs2s(to, to->top.p + i, from->top.p + i);
  to->top.p += n;
}

// True when L's current native frame has room for n more values (else lua_checkstack decides).
inline bool coro_hasroom(lua_State *L, int n) {
  return L->ci->top.p - L->top.p >= n;
}

// Puts on L the outcome of a resume of co that answered status with nres values (as
// lua_resume answers). With lead set, a boolean telling success goes before the outcome.
// Returns the number of values put on L (the boolean counted), or -1 with the error value on
// top of L (above false when lead is set).
int coro_finish(lua_State *L, lua_State *co, int status, int nres, bool lead) {
  if (l_likely(status == LUA_OK || status == LUA_YIELD)) {
    if (l_unlikely(!coro_hasroom(L, nres + 1) && !lua_checkstack(L, nres + 1))) {
      lua_pop(co, nres);  // drop the results anyway
      if (lead) lua_pushboolean(L, 0);
      lua_pushliteral(L, "too many results to resume");
      return -1;
    }
    if (lead) {
      setbtvalue(s2v(L->top.p));
      L->top.p++;
    }
    coro_move(co, L, nres);
    return nres + lead;
  }
  lua_xmove(co, L, 1);  // the error value (already on L when co is L resuming itself)
  if (lead) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
  }
  return -1;
}

// Resumes co with the narg values on top of L; answers as coro_finish.
int coro_auxresume(lua_State *L, lua_State *co, int narg, bool lead) {
  int nres;
  int status = luaD_resumeyield(co, L, narg, &nres);
  if (l_unlikely(status < 0)) {  // not a plain yield: the general way
    if (l_unlikely(!lua_checkstack(co, narg))) {
      if (lead) lua_pushboolean(L, 0);
      lua_pushliteral(L, "too many arguments to resume");
      return -1;
    }
    lua_xmove(L, co, narg);
    status = lua_resume(co, L, narg, &nres);
  }
  return coro_finish(L, co, status, nres, lead);
}

// The error a wrap generator raises once coro_finish left the error value of co on top of L:
// a coroutine that died has its pending variables closed first, and a message gets the
// position of the generator's caller.
int coro_wraperror(lua_State *L, lua_State *co) {
  int stat = lua_status(co);
  if (stat != LUA_OK && stat != LUA_YIELD) {
    // The coroutine died: close its pending variables; their outcome is the error to raise.
    stat = lua_closethread(co, L);
    lua_xmove(co, L, 1);
  }
  if (stat != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int coro_create(lua_State *L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State *NL = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, NL, 1);  // the function to run
  return 1;
}

int coro_wrap(lua_State *L) {
  coro_create(L);
  lua_pushcclosure(L, luaD_cowrap, 1);
  return 1;
}

enum CoStatus { COS_RUN, COS_DEAD, COS_YIELD, COS_NORM };

const char *const coro_statname[] = {"running", "dead", "suspended", "normal"};

CoStatus coro_auxstatus(lua_State *L, lua_State *co) {
  if (L == co) return COS_RUN;
  switch (lua_status(co)) {
    case LUA_YIELD:
      return COS_YIELD;
    case LUA_OK: {
      lua_Debug ar;
      if (lua_getstack(co, 0, &ar)) return COS_NORM;  // it has frames: it resumed someone
      if (lua_gettop(co) == 0) return COS_DEAD;
      return COS_YIELD;  // not started yet
    }
    default:
      return COS_DEAD;  // it failed
  }
}

int coro_status(lua_State *L) {
  lua_State *co = coro_get(L);
  lua_pushstring(L, coro_statname[coro_auxstatus(L, co)]);
  return 1;
}

int coro_running(lua_State *L) {
  int ismain = lua_pushthread(L);
  lua_pushboolean(L, ismain);
  return 2;
}

int coro_isyieldable(lua_State *L) {
  lua_State *co = lua_isnone(L, 1) ? L : coro_get(L);
  lua_pushboolean(L, lua_isyieldable(co));
  return 1;
}

int coro_close(lua_State *L) {
  lua_State *co = lua_isnone(L, 1) ? L : coro_get(L);
  CoStatus status = coro_auxstatus(L, co);
  switch (status) {
    case COS_DEAD:
    case COS_YIELD: {
      if (lua_closethread(co, L) == LUA_OK) {
        lua_pushboolean(L, 1);
        return 1;
      }
      lua_pushboolean(L, 0);
      lua_xmove(co, L, 1);  // the error value
      return 2;
    }
    case COS_RUN: {
      lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
      if (lua_tothread(L, -1) == co) return luaL_error(L, "cannot close main thread");
      lua_pop(L, 1);
      lua_closethread(co, L);  // a coroutine closing itself does not come back here
      return 0;
    }
    default:
      return luaL_error(L, "cannot close a %s coroutine", coro_statname[status]);
  }
}

const luaL_Reg coro_funcs[] = {
    {"create", coro_create}, {"resume", luaD_coresume},           {"running", coro_running},
    {"status", coro_status}, {"wrap", coro_wrap},               {"yield", luaD_coyield},
    {"isyieldable", coro_isyieldable}, {"close", coro_close},   {nullptr, nullptr},
};

}  // namespace

int luaD_coyield(lua_State *L) {
  int n = cast_int(L->top.p - (L->ci->func.p + 1));
  if (l_likely(luaD_yieldbyreturn(L, n))) return 0;
  return lua_yield(L, n);  // errors, hooks, native frames in between
}

int luaD_coresume(lua_State *L) {
  lua_State *co = coro_get(L);
  int r = coro_auxresume(L, co, cast_int(L->top.p - (L->ci->func.p + 2)), true);
  return r < 0 ? 2 : r;
}

int luaD_cowrap(lua_State *L) {
  const TValue *up = &clCvalue(s2v(L->ci->func.p))->upvalue[0];
  // debug.setupvalue can put anything there
  if (l_unlikely(!ttisthread(up))) return luaL_error(L, "cannot resume a non-coroutine");
  lua_State *co = thvalue(up);
  int r = coro_auxresume(L, co, cast_int(L->top.p - (L->ci->func.p + 1)), false);
  if (l_unlikely(r < 0)) return coro_wraperror(L, co);
  return r;
}

int luaD_coresumedone(lua_State *L, lua_State *co, int status, int nres, int lead) {
  int r = coro_finish(L, co, status, nres, lead != 0);
  if (l_likely(r >= 0)) return r;
  return lead ? 2 : coro_wraperror(L, co);
}

// Opens the coroutine library and returns its table. Raises only on memory errors.
LUAMOD_API int luaopen_coroutine(lua_State *L) {
  luaL_newlib(L, coro_funcs);
  return 1;
}
