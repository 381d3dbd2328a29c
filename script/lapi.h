// lapi.h - Helpers shared by the native interface implementation.
#pragma once

#include "llimits.h"
#include "lstate.h"

// Increments the top, checking the frame in assertion builds.
#define api_incr_top(L) \
  { L->top.p++; lua_assert(L->top.p <= L->ci->top.p); }

// With LUA_MULTRET results, raises the record's top to cover them.
#define adjustresults(L, nres) \
  { if ((nres) <= LUA_MULTRET && L->ci->top.p < L->top.p) L->ci->top.p = L->top.p; }

#define api_checknelems(L, n) lua_assert((n) < (L->top.p - L->ci->func.p))
#define api_check(l, e, msg) lua_assert((e) && msg)

#define hastocloseCfunc(n) ((n) < LUA_MULTRET)
#define codeNresults(n) (-(n) - 3)
#define decodeNresults(n) (-(n) - 3)
