// lmathlib.cpp - The math library and its xoshiro256** pseudo-random generator.
#include <climits>
#include <cmath>
#include <cstdint>

#include "lauxlib.h"
#include "lnatarg.h"
#include "lnatquick.h"
#include "lua.h"
#include "lualib.h"

namespace {

constexpr lua_Number MATH_PI = 3.141592653589793238462643383279502884;

// Converts a float with an integral value to an integer when it is in range.
bool math_numbertointeger(lua_Number n, lua_Integer *p) {
  if (n >= (lua_Number)LUA_MININTEGER && n < -(lua_Number)LUA_MININTEGER) {
    *p = (lua_Integer)n;
    return true;
  }
  return false;
}

// Pushes d as an integer when it fits, else as a float (out of range, infinite or NaN).
void math_pushnumint(lua_State *L, lua_Number d) {
  lua_Integer n;
  if (math_numbertointeger(d, &n))
    lua_pushinteger(L, n);
  else
    lua_pushnumber(L, d);
}

int math_abs(lua_State *L) {
  const TValue *v = nat_arg(L, 1);
  if (v != nullptr && ttisinteger(v)) {
    lua_Integer n = ivalue(v);
    nat_pushint(L, n < 0 ? (lua_Integer)(0u - (lua_Unsigned)n) : n);
    return 1;
  }
  if (v != nullptr && ttisfloat(v)) {
    nat_pushflt(L, std::fabs(fltvalue(v)));
    return 1;
  }
  if (lua_isinteger(L, 1)) {
    lua_Integer n = lua_tointeger(L, 1);
    if (n < 0) n = (lua_Integer)(0u - (lua_Unsigned)n);
    lua_pushinteger(L, n);
  } else {
    lua_pushnumber(L, std::fabs(luaL_checknumber(L, 1)));
  }
  return 1;
}

int math_sin(lua_State *L) { lua_pushnumber(L, std::sin(luaL_checknumber(L, 1))); return 1; }
int math_cos(lua_State *L) { lua_pushnumber(L, std::cos(luaL_checknumber(L, 1))); return 1; }
int math_tan(lua_State *L) { lua_pushnumber(L, std::tan(luaL_checknumber(L, 1))); return 1; }
int math_asin(lua_State *L) { lua_pushnumber(L, std::asin(luaL_checknumber(L, 1))); return 1; }
int math_acos(lua_State *L) { lua_pushnumber(L, std::acos(luaL_checknumber(L, 1))); return 1; }

int math_atan(lua_State *L) {
  lua_Number y = luaL_checknumber(L, 1);
  lua_Number x = luaL_optnumber(L, 2, 1);
  lua_pushnumber(L, std::atan2(y, x));
  return 1;
}

int math_toint(lua_State *L) {
  int valid;
  lua_Integer n = lua_tointegerx(L, 1, &valid);
  if (l_likely(valid)) {
    lua_pushinteger(L, n);
  } else {
    luaL_checkany(L, 1);
    luaL_pushfail(L);
  }
  return 1;
}

// floor and ceil: a float argument is rounded in place of the general path's conversions.
template <lua_Number (*round)(lua_Number)> static int math_rounded(lua_State *L) {
  const TValue *v = nat_arg(L, 1);
  if (v != nullptr && ttisfloat(v)) {
    lua_Number d = round(fltvalue(v));
    lua_Integer n;
    if (math_numbertointeger(d, &n))
      nat_pushint(L, n);
    else
      nat_pushflt(L, d);
    return 1;
  }
  if (lua_isinteger(L, 1))
    lua_settop(L, 1);
  else
    math_pushnumint(L, round(luaL_checknumber(L, 1)));
  return 1;
}

static lua_Number math_down(lua_Number x) { return std::floor(x); }
static lua_Number math_up(lua_Number x) { return std::ceil(x); }

int math_floor(lua_State *L) { return math_rounded<math_down>(L); }
int math_ceil(lua_State *L) { return math_rounded<math_up>(L); }

int math_fmod(lua_State *L) {
  if (lua_isinteger(L, 1) && lua_isinteger(L, 2)) {
    lua_Integer d = lua_tointeger(L, 2);
    if ((lua_Unsigned)d + 1u <= 1u) {  // 0 or -1
      luaL_argcheck(L, d != 0, 2, "zero");
      lua_pushinteger(L, 0);  // x % -1 is 0, and computing it could overflow
    } else {
      lua_pushinteger(L, lua_tointeger(L, 1) % d);
    }
  } else {
    lua_pushnumber(L, std::fmod(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  }
  return 1;
}

int math_modf(lua_State *L) {
  if (lua_isinteger(L, 1)) {
    lua_settop(L, 1);
    lua_pushnumber(L, 0);
  } else {
    lua_Number n = luaL_checknumber(L, 1);
    lua_Number ip = (n < 0) ? std::ceil(n) : std::floor(n);
    lua_pushnumber(L, ip);
    lua_pushnumber(L, (n == ip) ? 0.0 : (n - ip));  // infinities have no fraction
  }
  return 2;
}

int math_sqrt(lua_State *L) { lua_pushnumber(L, std::sqrt(luaL_checknumber(L, 1))); return 1; }

int math_ult(lua_State *L) {
  lua_Integer a = luaL_checkinteger(L, 1);
  lua_Integer b = luaL_checkinteger(L, 2);
  lua_pushboolean(L, (lua_Unsigned)a < (lua_Unsigned)b);
  return 1;
}

int math_log(lua_State *L) {
  lua_Number x = luaL_checknumber(L, 1);
  lua_Number res;
  if (lua_isnoneornil(L, 2)) {
    res = std::log(x);
  } else {
    lua_Number base = luaL_checknumber(L, 2);
    if (base == 10.0)
      res = std::log10(x);
    else
      res = std::log(x) / std::log(base);
  }
  lua_pushnumber(L, res);
  return 1;
}

int math_exp(lua_State *L) { lua_pushnumber(L, std::exp(luaL_checknumber(L, 1))); return 1; }
int math_deg(lua_State *L) { lua_pushnumber(L, luaL_checknumber(L, 1) * (180.0 / MATH_PI)); return 1; }
int math_rad(lua_State *L) { lua_pushnumber(L, luaL_checknumber(L, 1) * (MATH_PI / 180.0)); return 1; }

int math_frexp(lua_State *L) {
  int e;
  lua_pushnumber(L, std::frexp(luaL_checknumber(L, 1), &e));
  lua_pushinteger(L, e);
  return 2;
}

int math_ldexp(lua_State *L) {
  lua_Number x = luaL_checknumber(L, 1);
  lua_Integer ep = luaL_checkinteger(L, 2);
  // Exponents beyond int saturate the result anyway; clamp instead of truncating.
  int e = ep > INT_MAX ? INT_MAX : ep < INT_MIN ? INT_MIN : (int)ep;
  lua_pushnumber(L, std::ldexp(x, e));
  return 1;
}

// math.max (MAX) or math.min: the 1-based index of the winning argument. Runs of numbers of
// one kind are compared in place as the < operator compares them; from the first other pair
// on (mixed kinds, strings, metamethods, errors) lua_compare does the comparisons, in the
// same order, so metamethods see the same calls.
template <bool MAX>
int math_minmaxarg(lua_State *L) {
  int n = nat_nargs(L);
  luaL_argcheck(L, n >= 1, 1, "value expected");
  StkId base = L->ci->func.p + 1;
  int best = 0;
  int i = 1;
  for (; i < n; i++) {
    const TValue *vb = s2v(base + best);
    const TValue *vi = s2v(base + i);
    bool replace;
    if (ttisinteger(vb) && ttisinteger(vi))
      replace = MAX ? ivalue(vb) < ivalue(vi) : ivalue(vi) < ivalue(vb);
    else if (ttisfloat(vb) && ttisfloat(vi))
      replace = MAX ? fltvalue(vb) < fltvalue(vi) : fltvalue(vi) < fltvalue(vb);
    else
      break;
    if (replace) best = i;
  }
  for (; i < n; i++) {
    if (MAX ? lua_compare(L, best + 1, i + 1, LUA_OPLT) : lua_compare(L, i + 1, best + 1, LUA_OPLT))
      best = i;
  }
  return best + 1;
}

int math_min(lua_State *L) {
  nat_pushvalue(L, nat_arg(L, math_minmaxarg<false>(L)));
  return 1;
}

int math_max(lua_State *L) {
  nat_pushvalue(L, nat_arg(L, math_minmaxarg<true>(L)));
  return 1;
}

int math_type(lua_State *L) {
  if (lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushstring(L, lua_isinteger(L, 1) ? "integer" : "float");
  } else {
    luaL_checkany(L, 1);
    luaL_pushfail(L);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// xoshiro256**: four 64-bit words of state in a userdata shared by random and randomseed.

struct RanState {
  uint64_t s[4];
};

uint64_t math_rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

uint64_t math_nextrand(uint64_t *s) {
  uint64_t result = math_rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = math_rotl(s[3], 45);
  return result;
}

// A float in [0, 1) from the top 53 bits of a random value.
lua_Number math_i2d(uint64_t x) { return (lua_Number)(x >> 11) * 0x1.0p-53; }

// Projects a random value into [0, n] without bias: mask to the smallest 2^b - 1 that
// covers n and draw again while the value is above n.
lua_Unsigned math_project(lua_Unsigned ran, lua_Unsigned n, RanState *state) {
  if ((n & (n + 1)) == 0) return ran & n;  // n + 1 is a power of 2
  lua_Unsigned lim = n;
  lim |= (lim >> 1);
  lim |= (lim >> 2);
  lim |= (lim >> 4);
  lim |= (lim >> 8);
  lim |= (lim >> 16);
  lim |= (lim >> 32);
  while ((ran &= lim) > n) ran = math_nextrand(state->s);
  return ran;
}

int math_random(lua_State *L) {
  RanState *g = static_cast<RanState *>(lua_touserdata(L, lua_upvalueindex(1)));
  uint64_t rv = math_nextrand(g->s);
  lua_Integer low, up;
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, math_i2d(rv));
      return 1;
    case 1:
      low = 1;
      up = luaL_checkinteger(L, 1);
      if (up == 0) {  // a whole random integer
        lua_pushinteger(L, (lua_Integer)rv);
        return 1;
      }
      break;
    case 2:
      low = luaL_checkinteger(L, 1);
      up = luaL_checkinteger(L, 2);
      break;
    default:
      return luaL_error(L, "wrong number of arguments");
  }
  luaL_argcheck(L, low <= up, 1, "interval is empty");
  lua_Unsigned p = math_project(rv, (lua_Unsigned)up - (lua_Unsigned)low, g);
  lua_pushinteger(L, (lua_Integer)(p + (lua_Unsigned)low));
  return 1;
}

// Seeds the generator with n1 and n2 and pushes both.
void math_setseed(lua_State *L, uint64_t *state, lua_Unsigned n1, lua_Unsigned n2) {
  state[0] = n1;
  state[1] = 0xff;  // keeps the state from being all zeros
  state[2] = n2;
  state[3] = 0;
  for (int i = 0; i < 16; i++) math_nextrand(state);  // spread the seed
  lua_pushinteger(L, (lua_Integer)n1);
  lua_pushinteger(L, (lua_Integer)n2);
}

int math_randomseed(lua_State *L) {
  RanState *g = static_cast<RanState *>(lua_touserdata(L, lua_upvalueindex(1)));
  if (lua_isnone(L, 1)) {
    lua_Unsigned n1 = luaL_makeseed(L);
    lua_Unsigned n2 = math_nextrand(g->s);
    math_setseed(L, g->s, n1, n2);
  } else {
    lua_Integer n1 = luaL_checkinteger(L, 1);
    lua_Integer n2 = luaL_optinteger(L, 2, 0);
    math_setseed(L, g->s, (lua_Unsigned)n1, (lua_Unsigned)n2);
  }
  return 2;
}

const luaL_Reg math_randfuncs[] = {
    {"random", math_random},
    {"randomseed", math_randomseed},
    {nullptr, nullptr},
};

void math_setrandfunc(lua_State *L) {
  RanState *state = static_cast<RanState *>(lua_newuserdatauv(L, sizeof(RanState), 0));
  math_setseed(L, state->s, luaL_makeseed(L), 0);
  lua_pop(L, 2);  // the two seeds
  luaL_setfuncs(L, math_randfuncs, 1);
}

const luaL_Reg math_funcs[] = {
    {"abs", math_abs},     {"acos", math_acos},   {"asin", math_asin},      {"atan", math_atan},
    {"ceil", math_ceil},   {"cos", math_cos},     {"deg", math_deg},        {"exp", math_exp},
    {"tointeger", math_toint}, {"floor", math_floor}, {"fmod", math_fmod},  {"frexp", math_frexp},
    {"ult", math_ult},     {"ldexp", math_ldexp}, {"log", math_log},        {"max", math_max},
    {"min", math_min},     {"modf", math_modf},   {"rad", math_rad},        {"sin", math_sin},
    {"sqrt", math_sqrt},   {"tan", math_tan},     {"type", math_type},
    {"random", nullptr},   {"randomseed", nullptr}, {"pi", nullptr},        {"huge", nullptr},
    {"maxinteger", nullptr}, {"mininteger", nullptr}, {nullptr, nullptr},
};

}  // namespace

// Opens the math library and returns its table; the generator starts from a fresh seed.
// Raises only on memory errors.
LUAMOD_API int luaopen_math(lua_State *L) {
  luaL_newlib(L, math_funcs);
  lua_pushnumber(L, MATH_PI);
  lua_setfield(L, -2, "pi");
  lua_pushnumber(L, HUGE_VAL);
  lua_setfield(L, -2, "huge");
  lua_pushinteger(L, LUA_MAXINTEGER);
  lua_setfield(L, -2, "maxinteger");
  lua_pushinteger(L, LUA_MININTEGER);
  lua_setfield(L, -2, "mininteger");
  math_setrandfunc(L);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Quick forms (see lnatquick.h): the usual numeric arguments, answered as the natives above
// answer them; anything else goes to the natives.

namespace {

template <lua_Number (*round)(lua_Number)> int mathq_rounded(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1) return 0;
  if (ttisinteger(args)) {
    setivalue(res, ivalue(args));
    return 1;
  }
  if (!ttisfloat(args)) return 0;
  lua_Number d = round(fltvalue(args));
  lua_Integer n;
  if (math_numbertointeger(d, &n)) {
    setivalue(res, n);
  } else {
    setfltvalue(res, d);
  }
  return 1;
}

int mathq_abs(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1) return 0;
  if (ttisinteger(args)) {
    lua_Integer n = ivalue(args);
    setivalue(res, n < 0 ? (lua_Integer)(0u - (lua_Unsigned)n) : n);
    return 1;
  }
  if (!ttisfloat(args)) return 0;
  setfltvalue(res, std::fabs(fltvalue(args)));
  return 1;
}

int mathq_sqrt(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1) return 0;
  if (ttisfloat(args)) {
    setfltvalue(res, std::sqrt(fltvalue(args)));
    return 1;
  }
  if (!ttisinteger(args)) return 0;
  setfltvalue(res, std::sqrt((lua_Number)ivalue(args)));
  return 1;
}

// All integers or all floats, compared as math_minmaxarg compares them; the first of equal
// candidates wins and the answer is that argument itself (a float -0.0 stays one).
template <bool MAX> int mathq_minmax(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1) return 0;
  const TValue *best = args;
  if (ttisinteger(args)) {
    for (int i = 1; i < nargs; i++) {
      if (!ttisinteger(args + i)) return 0;
      if (MAX ? ivalue(best) < ivalue(args + i) : ivalue(args + i) < ivalue(best)) best = args + i;
    }
  } else if (ttisfloat(args)) {
    for (int i = 1; i < nargs; i++) {
      if (!ttisfloat(args + i)) return 0;
      if (MAX ? fltvalue(best) < fltvalue(args + i) : fltvalue(args + i) < fltvalue(best)) best = args + i;
    }
  } else if (nargs > 1) {
    return 0;  // a comparison that may call a metamethod or raise
  }
  *res = *best;
  return 1;
}

}  // namespace

extern const NatQuick natq_math[] = {
    {math_floor, mathq_rounded<math_down>},
    {math_ceil, mathq_rounded<math_up>},
    {math_abs, mathq_abs},
    {math_sqrt, mathq_sqrt},
    {math_max, mathq_minmax<true>},
    {math_min, mathq_minmax<false>},
    {nullptr, nullptr},
};
