// lbaselib.cpp - The base library: the basic functions every script sees in its global table.
#include <climits>
#include <cstdio>
#include <cstring>

#include "lauxlib.h"
#include "lgc.h"
#include "lua.h"
#include "lnatarg.h"
#include "lnatquick.h"
#include "ltable.h"
#include "ltm.h"
#include "lualib.h"
#include "lvekadd.h"
#include "lvm.h"

namespace {

int luaB_print(lua_State *L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; i++) {
    size_t l;
    const char *s = luaL_tolstring(L, i, &l);
    if (i > 1) fwrite("\t", 1, 1, stdout);
    fwrite(s, 1, l, stdout);
    lua_pop(L, 1);
  }
  fwrite("\n", 1, 1, stdout);
  fflush(stdout);
  return 0;
}

// All pieces are checked before any is emitted, so a bad argument leaves no half warning.
int luaB_warn(lua_State *L) {
  int n = lua_gettop(L);
  luaL_checkstring(L, 1);
  for (int i = 2; i <= n; i++) luaL_checkstring(L, i);
  for (int i = 1; i < n; i++) lua_warning(L, lua_tostring(L, i), 1);
  lua_warning(L, lua_tostring(L, n), 0);
  return 0;
}

bool luaB_isspace(char c) {
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

bool luaB_isalnum(char c) {
  return ('0' <= c && c <= '9') || ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z');
}

// Reads an integer numeral in `base`; returns the position after it (trailing blanks
// skipped) or null when the text is not one. Overflow wraps around.
const char *luaB_str2int(const char *s, int base, lua_Integer *pn) {
  lua_Unsigned n = 0;
  bool neg = false;
  while (luaB_isspace(*s)) s++;
  if (*s == '-') {
    s++;
    neg = true;
  } else if (*s == '+') {
    s++;
  }
  if (!luaB_isalnum(*s)) return nullptr;
  do {
    char c = *s;
    int digit = ('0' <= c && c <= '9') ? c - '0' : ((c | 0x20) - 'a') + 10;
    if (digit >= base) return nullptr;
    n = n * (lua_Unsigned)base + (lua_Unsigned)digit;
    s++;
  } while (luaB_isalnum(*s));
  while (luaB_isspace(*s)) s++;
  *pn = (lua_Integer)(neg ? (0u - n) : n);
  return s;
}

int luaB_tonumber(lua_State *L) {
  if (lua_isnoneornil(L, 2)) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
      lua_settop(L, 1);
      return 1;
    }
    const TValue *a = nat_arg(L, 1);
    if (a != nullptr && ttisstring(a)) {
      // Plain decimal digits (what a pattern capture usually holds), too few to overflow:
      // the integer they spell, as the general conversion would read it.
      TString *ts = tsvalue(a);
      size_t n = tsslen(ts);
      const char *d = getstr(ts);
      if (n > 0 && n <= 18) {
        lua_Integer v = 0;
        size_t i = 0;
        while (i < n && (unsigned char)(d[i] - '0') <= 9) v = v * 10 + (d[i++] - '0');
        if (i == n) {
          nat_pushint(L, v);
          return 1;
        }
      }
    }
    size_t l;
    const char *s = lua_tolstring(L, 1, &l);
    if (s != nullptr && lua_stringtonumber(L, s) == l + 1) return 1;
    luaL_checkany(L, 1);
  } else {
    size_t l;
    lua_Integer n = 0;
    lua_Integer base = luaL_checkinteger(L, 2);
    luaL_checktype(L, 1, LUA_TSTRING);  // numbers are not accepted as texts here
    const char *s = lua_tolstring(L, 1, &l);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    if (luaB_str2int(s, (int)base, &n) == s + l) {
      lua_pushinteger(L, n);
      return 1;
    }
  }
  luaL_pushfail(L);
  return 1;
}

int luaB_error(lua_State *L) {
  lua_Integer level = luaL_optinteger(L, 2, 1);
  lua_settop(L, 1);
  if (lua_type(L, 1) == LUA_TSTRING && level > 0) {
    luaL_where(L, level > INT_MAX ? INT_MAX : (int)level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int luaB_getmetatable(lua_State *L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  luaL_getmetafield(L, 1, "__metatable");
  return 1;  // the __metatable field when present, else the metatable
}

int luaB_setmetatable(lua_State *L) {
  const TValue *o = nat_arg(L, 1);
  const TValue *mt = nat_arg(L, 2);
  if (o == nullptr || !ttistable(o)) luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, mt != nullptr && (ttisnil(mt) || ttistable(mt)), 2, "nil or table");
  // A table without a metatable (a new object) has no __metatable field to look for.
  if (hvalue(o)->metatable != nullptr &&
      l_unlikely(luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL))
    return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int luaB_rawequal(lua_State *L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int luaB_rawlen(lua_State *L) {
  int t = lua_type(L, 1);
  luaL_argexpected(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string");
  lua_pushinteger(L, (lua_Integer)lua_rawlen(L, 1));
  return 1;
}

int luaB_rawget(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int luaB_rawset(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

int luaB_pushmode(lua_State *L, int oldmode) {
  if (oldmode == -1)
    luaL_pushfail(L);
  else
    lua_pushstring(L, oldmode == LUA_GCINC ? "incremental" : "generational");
  return 1;
}

int luaB_clampint(lua_Integer v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

int luaB_collectgarbage(lua_State *L) {
  static const char *const opts[] = {"stop",      "restart",      "collect",     "count", "step",
                                     "isrunning", "generational", "incremental", "param", nullptr};
  static const int optsnum[] = {LUA_GCSTOP,      LUA_GCRESTART, LUA_GCCOLLECT, LUA_GCCOUNT, LUA_GCSTEP,
                                LUA_GCISRUNNING, LUA_GCGEN,     LUA_GCINC,     LUA_GCPARAM};
  int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
  int res;
  switch (o) {
    case LUA_GCCOUNT: {
      int k = lua_gc(L, o);
      int b = lua_gc(L, LUA_GCCOUNTB);
      if (k == -1 || b == -1) break;
      lua_pushnumber(L, (lua_Number)k + ((lua_Number)b / 1024));
      return 1;
    }
    case LUA_GCSTEP: {
      lua_Integer n = luaL_optinteger(L, 2, 0);
      res = lua_gc(L, o, static_cast<size_t>(n)); // lua_gc reads a size_t (a negative n stays <= 0)
      if (res == -1) break;
      lua_pushboolean(L, res);
      return 1;
    }
    case LUA_GCISRUNNING:
      res = lua_gc(L, o);
      if (res == -1) break;
      lua_pushboolean(L, res);
      return 1;
    case LUA_GCGEN:
    case LUA_GCINC:
      return luaB_pushmode(L, lua_gc(L, o));
    case LUA_GCPARAM: {
      static const char *const params[] = {"minormul", "majorminor", "minormajor", "pause",
                                           "stepmul",  "stepsize",   nullptr};
      static const int pnum[] = {LUA_GCPMINORMUL, LUA_GCPMAJORMINOR, LUA_GCPMINORMAJOR,
                                 LUA_GCPPAUSE,    LUA_GCPSTEPMUL,    LUA_GCPSTEPSIZE};
      int p = pnum[luaL_checkoption(L, 2, nullptr, params)];
      lua_Integer value = luaL_optinteger(L, 3, -1);
      res = lua_gc(L, o, p, luaB_clampint(value));
      if (res == -1) break;
      lua_pushinteger(L, res);
      return 1;
    }
    default:
      res = lua_gc(L, o);
      if (res == -1) break;
      lua_pushinteger(L, res);
      return 1;
  }
  luaL_pushfail(L);  // the collector refused (for instance inside a finalizer)
  return 1;
}

int luaB_type(lua_State *L) {
  const TValue *v = nat_arg(L, 1);
  luaL_argcheck(L, v != nullptr, 1, "value expected");
  nat_pushstr(L, G(L)->typenames[ttype(v)]);
  return 1;
}

int luaB_next(lua_State *L) {
  const TValue *t = nat_arg(L, 1);
  if (t == nullptr || !ttistable(t)) luaL_checktype(L, 1, LUA_TTABLE);
  if (nat_nargs(L) != 2) lua_settop(L, 2);  // a generic for passes exactly two
  // lua_next's work without its API steps: the key at the top becomes the next key, its value
  // goes above it (the frame keeps LUA_MINSTACK free slots).
  StkId key = L->top.p - 1;
  if (luaH_next(L, hvalue(s2v(L->ci->func.p + 1)), key)) {
    L->top.p = key + 2;
    return 2;
  }
  setnilvalue(s2v(key));
  return 1;
}

int luaB_pairscont(lua_State *L, int status, lua_KContext k) {
  (void)L;
  (void)status;
  (void)k;
  return 4;
}

int luaB_pairs(lua_State *L) {
  luaL_checkany(L, 1);
  if (luaL_getmetafield(L, 1, "__pairs") == LUA_TNIL) {
    lua_pushcfunction(L, luaB_next);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_pushnil(L);
  } else {
    lua_pushvalue(L, 1);
    lua_callk(L, 1, 4, 0, luaB_pairscont);
  }
  return 4;
}

int luaB_ipairsaux(lua_State *L) {
  const TValue *t = nat_arg(L, 1);
  const TValue *c = nat_arg(L, 2);
  if (t != nullptr && c != nullptr && ttisinteger(c)) {
    // A table's present slot, read where lua_geti would look at no metamethod.
    lua_Integer i = intop(+, ivalue(c), 1);
    lu_byte tag;
    luaV_fastgeti(t, i, s2v(L->top.p + 1), tag);
    if (!tagisempty(tag)) {
      setivalue(s2v(L->top.p), i);
      L->top.p += 2;
      return 2;
    }
  }
  lua_Integer i = luaL_checkinteger(L, 2);
  i = luaL_intop(+, i, 1);
  lua_pushinteger(L, i);
  return (lua_geti(L, 1, i) == LUA_TNIL) ? 1 : 2;
}

int luaB_ipairs(lua_State *L) {
  luaL_checkany(L, 1);
  lua_pushcfunction(L, luaB_ipairsaux);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

int luaB_load_aux(lua_State *L, int status, int envidx) {
  if (l_likely(status == LUA_OK)) {
    if (envidx != 0) {
      lua_pushvalue(L, envidx);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);  // the chunk has no upvalue to take it
    }
    return 1;
  }
  luaL_pushfail(L);
  lua_insert(L, -2);
  return 2;
}

// Slot that keeps the piece a reader function returned alive while the loader reads it.
constexpr int LUAB_RESERVEDSLOT = 5;

const char *luaB_generic_reader(lua_State *L, void *ud, size_t *size) {
  (void)ud;
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (l_unlikely(!lua_isstring(L, -1))) luaL_error(L, "reader function must return a string");
  lua_replace(L, LUAB_RESERVEDSLOT);
  return lua_tolstring(L, LUAB_RESERVEDSLOT, size);
}

int luaB_load(lua_State *L) {
  int status;
  size_t l;
  const char *s = lua_tolstring(L, 1, &l);
  const char *mode = luaL_optstring(L, 3, "bt");
  int env = (!lua_isnone(L, 4) ? 4 : 0);
  luaL_argcheck(L, strchr(mode, 'B') == nullptr, 3, "invalid mode");
  if (s != nullptr) {
    const char *chunkname = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, l, chunkname, mode);
  } else {
    const char *chunkname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, LUAB_RESERVEDSLOT);
    status = lua_load(L, luaB_generic_reader, nullptr, chunkname, mode);
  }
  return luaB_load_aux(L, status, env);
}

int luaB_loadfile(lua_State *L) {
  const char *fname = luaL_optstring(L, 1, nullptr);
  const char *mode = luaL_optstring(L, 2, nullptr);
  int env = (!lua_isnone(L, 3) ? 3 : 0);
  luaL_argcheck(L, mode == nullptr || strchr(mode, 'B') == nullptr, 2, "invalid mode");
  int status = luaL_loadfilex(L, fname, mode);
  return luaB_load_aux(L, status, env);
}

int luaB_dofilecont(lua_State *L, int d1, lua_KContext d2) {
  (void)d1;
  (void)d2;
  return lua_gettop(L) - 1;
}

int luaB_dofile(lua_State *L) {
  const char *fname = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (l_unlikely(luaL_loadfilex(L, fname, "bt") != LUA_OK)) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, luaB_dofilecont);
  return luaB_dofilecont(L, 0, 0);
}

int luaB_assert(lua_State *L) {
  if (l_likely(lua_toboolean(L, 1))) return lua_gettop(L);
  luaL_checkany(L, 1);
  lua_remove(L, 1);
  lua_pushliteral(L, "assertion failed!");
  lua_settop(L, 1);  // the given message, or the default one
  return lua_error(L);
}

int luaB_select(lua_State *L) {
  int n = nat_nargs(L);
  const TValue *v = nat_arg(L, 1);
  if (v != nullptr && ttisstring(v) && *getstr(tsvalue(v)) == '#') {
    nat_pushint(L, n - 1);
    return 1;
  }
  lua_Integer i = (v != nullptr && ttisinteger(v)) ? ivalue(v) : luaL_checkinteger(L, 1);
  if (i < 0)
    i = n + i;
  else if (i > n)
    i = n;
  luaL_argcheck(L, 1 <= i, 1, "index out of range");
  return n - (int)i;
}

int luaB_finishpcall(lua_State *L, int status, lua_KContext extra) {
  if (l_unlikely(status != LUA_OK && status != LUA_YIELD)) {
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
  }
  return lua_gettop(L) - (int)extra;
}

int luaB_pcall(lua_State *L) {
  luaL_checkany(L, 1);
  // true, the first result when there is no error, goes below the function and its
  // arguments (the frame has room for one more value).
  StkId base = L->ci->func.p + 1;
  for (StkId p = L->top.p; p > base; p--) setobjs2s(L, p, p - 1);
  setbtvalue(s2v(base));
  L->top.p++;
  int status = lua_pcallk(L, nat_nargs(L) - 2, LUA_MULTRET, 0, 0, luaB_finishpcall);
  return luaB_finishpcall(L, status, 0);
}

int luaB_xpcall(lua_State *L) {
  int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  // true and the function go below the function's arguments (the frame has room for two).
  StkId base = L->ci->func.p + 1;
  for (StkId p = L->top.p - 1; p >= base + 2; p--) setobjs2s(L, p + 2, p);
  setbtvalue(s2v(base + 2));
  setobjs2s(L, base + 3, base);
  L->top.p += 2;
  int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, luaB_finishpcall);
  return luaB_finishpcall(L, status, 2);
}

int luaB_tostring(lua_State *L) {
  luaL_checkany(L, 1);
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

const luaL_Reg base_funcs[] = {
    {"assert", luaB_assert},
    {"collectgarbage", luaB_collectgarbage},
    {"dofile", luaB_dofile},
    {"error", luaB_error},
    {"getmetatable", luaB_getmetatable},
    {"ipairs", luaB_ipairs},
    {"loadfile", luaB_loadfile},
    {"load", luaB_load},
    {"next", luaB_next},
    {"pairs", luaB_pairs},
    {"pcall", luaB_pcall},
    {"print", luaB_print},
    {"warn", luaB_warn},
    {"rawequal", luaB_rawequal},
    {"rawlen", luaB_rawlen},
    {"rawget", luaB_rawget},
    {"rawset", luaB_rawset},
    {"select", luaB_select},
    {"setmetatable", luaB_setmetatable},
    {"tonumber", luaB_tonumber},
    {"tostring", luaB_tostring},
    {"type", luaB_type},
    {"xpcall", luaB_xpcall},
    {LUA_GNAME, nullptr},
    {"_VERSION", nullptr},
    {nullptr, nullptr},
};

}  // namespace

// Opens the base library into the global table and returns that table. Raises only on
// memory errors or a version mismatch between the runtime and the libraries.
LUAMOD_API int luaopen_base(lua_State *L) {
  luaL_checkversion(L);
  lua_pushglobaltable(L);
  luaL_setfuncs(L, base_funcs, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, LUA_GNAME);
  lua_pushliteral(L, LUA_VERSION);
  lua_setfield(L, -2, "_VERSION");
  // The language's own additions belong to the base library, so they are opened here,
  // before the built-ins are recorded.
  luaB_opensandbox(L);
  luaB_openweb(L);
  return 1;
}

// Quick forms (see lnatquick.h) of type and of select('#', ...).
namespace {

int baseq_type(lua_State *L, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1) return 0;
  setsvalue(L, res, G(L)->typenames[ttype(args)]);
  return 1;
}

int baseq_select(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1 || !ttisstring(args) || *getstr(tsvalue(args)) != '#') return 0;
  setivalue(res, nargs - 1);
  return 1;
}

// setmetatable(t, mt) as a constructor calls it: t has no metatable yet (so none protects it
// and t is not read-only), and mt neither makes its tables read-only nor asks for finalizers.
// What is left is the store and the collector's barrier, which marks but never allocates.
// Every other case (a protected or read-only table, __gc, nil, a wrong type) takes the native.
int baseq_setmetatable(lua_State *L, TValue *res, const TValue *args, int nargs) {
  if (nargs < 2 || !ttistable(args) || !ttistable(args + 1)) return 0;
  Table *t = hvalue(args);
  Table *mt = hvalue(args + 1);
  if (t->metatable != nullptr) return 0;
  // A class table caches the absence of both (its flags), tested at once without a call.
  constexpr unsigned absent = (1u << TM_NEWINDEX) | (1u << TM_GC);
  if ((mt->flags & absent) != absent && (luaT_isreadonlymt(L, mt) || gfasttm(G(L), mt, TM_GC) != nullptr)) return 0;
  t->metatable = mt;
  luaC_objbarrier(L, t, mt);
  sethvalue(L, res, t);  // res may be the slot below args: t was read first
  return 1;
}

}  // namespace

extern const lua_CFunction natq_ipairsstep = luaB_ipairsaux;

extern const NatQuick natq_base[] = {
    {luaB_type, baseq_type},
    {luaB_select, baseq_select},
    {luaB_setmetatable, baseq_setmetatable},
    {nullptr, nullptr},
};
