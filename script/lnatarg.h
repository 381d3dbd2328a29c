// lnatarg.h - Direct argument reads and result pushes for the built-in natives' common cases.
//
// The hot library functions (type, select, math.floor, string.byte...) answer their usual
// arguments (an integer, a float, a string) through these and leave every other case - a
// conversion, a missing argument, an error message - to the ordinary API path, so that what
// scripts see does not change. Only for natives of the libraries: they rely on the frame
// room every native call has (LUA_MINSTACK slots) and push at most a few values.
#pragma once

#include <cstring>

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"

// Argument n (1-based) of the running native, or NULL when it was not given.
inline const TValue *nat_arg(lua_State *L, int n) {
  StkId p = L->ci->func.p + n;
  return (p < L->top.p) ? s2v(p) : NULL;
}

// How many arguments the running native got (lua_gettop at its start).
inline int nat_nargs(lua_State *L) { return cast_int(L->top.p - (L->ci->func.p + 1)); }

inline void nat_pushint(lua_State *L, lua_Integer i) {
  setivalue(s2v(L->top.p), i);
  L->top.p++;
}

inline void nat_pushflt(lua_State *L, lua_Number n) {
  setfltvalue(s2v(L->top.p), n);
  L->top.p++;
}

inline void nat_pushvalue(lua_State *L, const TValue *v) {
  setobj2s(L, L->top.p, v);
  L->top.p++;
}

// Pushes a string that already exists (a fixed name, an argument).
inline void nat_pushstr(lua_State *L, TString *ts) {
  setsvalue2s(L, L->top.p, ts);
  L->top.p++;
}

// Pushes a copy of len bytes as a new string kept out of the string table, for results that
// are mostly dropped soon (see luaV_concat); it equals any string with the same bytes.
inline void nat_pushnewstr(lua_State *L, const char *s, size_t len) {
  TString *ts = luaS_createlngstrobj(L, len);
  std::memcpy(getlngstr(ts), s, len);
  setsvalue2s(L, L->top.p, ts);
  L->top.p++;
  luaC_checkGC(L);
}
