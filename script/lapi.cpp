// lapi.cpp - The native programming interface: the lua_* functions that native code uses to talk to a state.
#include <cstdarg>
#include <cstring>

#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lundump.h"
#include "lvm.h"
#include "lvekfast.h"

const char lua_ident[] = "$LuaVersion: " LUA_RELEASE " $";

// Pseudo-indices: the registry and, below it, the upvalues of the running native closure.
#define ispseudo(i) ((i) <= LUA_REGISTRYINDEX)
#define isupvalue(i) ((i) < LUA_REGISTRYINDEX)

// An index resolves to the global nil value exactly when it is not a valid position.
#define isvalid(L, o) (!ttisnil(o) || (o) != &G(L)->nilvalue)

// Resolves an index to a value. Invalid but acceptable indices give the global nil value,
// which callers must never write to.
static TValue *index2value(lua_State *L, int idx) {
  CallInfo *ci = L->ci;
  if (idx > 0) {
    StkId o = ci->func.p + idx;
    api_check(L, idx <= ci->top.p - (ci->func.p + 1), "unacceptable index");
    if (o >= L->top.p) return &G(L)->nilvalue;
    return s2v(o);
  } else if (!ispseudo(idx)) {
    api_check(L, idx != 0 && -idx <= L->top.p - (ci->func.p + 1), "invalid index");
    return s2v(L->top.p + idx);
  } else if (idx == LUA_REGISTRYINDEX) {
    return &G(L)->l_registry;
  } else {
    // Upvalues exist only for a native closure; a light native function (or a script
    // function seen through a hook) has none.
    idx = LUA_REGISTRYINDEX - idx;
    const TValue *fv = s2v(ci->func.p);
    if (ttisCclosure(fv)) {
      CClosure *func = clCvalue(fv);
      return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : &G(L)->nilvalue;
    }
    return &G(L)->nilvalue;
  }
}

// Resolves an index that must name a real stack slot (no pseudo-indices).
static StkId index2stack(lua_State *L, int idx) {
  CallInfo *ci = L->ci;
  if (idx > 0) {
    StkId o = ci->func.p + idx;
    api_check(L, o < L->top.p, "invalid index");
    return o;
  }
  api_check(L, idx != 0 && -idx <= L->top.p - (ci->func.p + 1), "invalid index");
  api_check(L, !ispseudo(idx), "invalid index");
  return L->top.p + idx;
}

// The globals table (registry key 2), copied into *out.
static void getglobaltable(lua_State *L, TValue *out) {
  Table *reg = hvalue(&G(L)->l_registry);
  lu_byte tag;
  luaH_fastgeti(reg, LUA_RIDX_GLOBALS, out, tag);
  lua_assert(!tagisempty(tag) && ttistable(out));
  (void)tag;
}

static Table *gettable(lua_State *L, int idx) {
  TValue *t = index2value(L, idx);
  api_check(L, ttistable(t), "table expected");
  return hvalue(t);
}

// ---------------------------------------------------------------------------------------------
// State-wide settings
// ---------------------------------------------------------------------------------------------

// Installs a new panic function and returns the previous one. Cannot fail.
lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) {
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

// The version number of this core: 505. Cannot fail.
lua_Number lua_version(lua_State *L) {
  (void)L;
  return LUA_VERSION_NUM;
}

// ---------------------------------------------------------------------------------------------
// Basic stack manipulation
// ---------------------------------------------------------------------------------------------

// Turns a relative index into an absolute one; pseudo-indices come back unchanged.
int lua_absindex(lua_State *L, int idx) {
  return (idx > 0 || ispseudo(idx)) ? idx : cast_int(L->top.p - L->ci->func.p) + idx;
}

// Number of values in the running function's frame.
int lua_gettop(lua_State *L) {
  return cast_int(L->top.p - (L->ci->func.p + 1));
}

// Sets the top; new slots are nil. Lowering the top past pending to-be-closed slots closes
// them first (their __close may raise).
void lua_settop(lua_State *L, int idx) {
  CallInfo *ci = L->ci;
  StkId func = ci->func.p;
  ptrdiff_t diff;
  if (idx >= 0) {
    api_check(L, idx <= ci->top.p - (func + 1), "new top too large");
    diff = ((func + 1) + idx) - L->top.p;
    for (; diff > 0; diff--) setnilvalue(s2v(L->top.p++));
  } else {
    api_check(L, -(idx + 1) <= (L->top.p - (func + 1)), "invalid new top");
    diff = idx + 1;
  }
  StkId newtop = L->top.p + diff;
  if (diff < 0 && L->tbclist.p >= newtop) {
    lua_assert(ci->callstatus & CIST_TBC);
    newtop = luaF_close(L, newtop, CLOSEKTOP, 0);
  }
  L->top.p = newtop;
}

// Closes the to-be-closed slot at idx and sets it to nil.
void lua_closeslot(lua_State *L, int idx) {
  StkId level = index2stack(L, idx);
  api_check(L, (L->ci->callstatus & CIST_TBC) && (L->tbclist.p == level), "no variable to close at given level");
  level = luaF_close(L, level, CLOSEKTOP, 0);
  setnilvalue(s2v(level));
}

// Reverses the slots from..to in place.
static void reverse(lua_State *L, StkId from, StkId to) {
  (void)L;
  for (; from < to; from++, to--) {
    TValue temp;
    setobj(L, &temp, s2v(from));
    setobjs2s(L, from, to);
    setobj2s(L, to, &temp);
  }
}

// Rotates the slots from idx to the top by n positions towards the top: the two parts are
// reversed, then the whole range.
void lua_rotate(lua_State *L, int idx, int n) {
  StkId t = L->top.p - 1;
  StkId p = index2stack(L, idx);
  api_check(L, (n >= 0 ? n : -n) <= (t - p + 1), "invalid 'n'");
  StkId m = (n >= 0 ? t - n : p - n - 1);
  reverse(L, p, m);
  reverse(L, m + 1, t);
  reverse(L, p, t);
}

// Copies the value at fromidx into toidx; a store into an upvalue of the running native
// closure applies the forward barrier.
void lua_copy(lua_State *L, int fromidx, int toidx) {
  TValue *fr = index2value(L, fromidx);
  TValue *to = index2value(L, toidx);
  api_check(L, isvalid(L, to), "invalid index");
  setobj(L, to, fr);
  if (isupvalue(toidx)) luaC_barrier(L, clCvalue(s2v(L->ci->func.p)), fr);
}

void lua_pushvalue(lua_State *L, int idx) {
  setobj2s(L, L->top.p, index2value(L, idx));
  api_incr_top(L);
}

// Makes sure n more slots are usable. Returns 0 (without raising) when the stack cannot grow
// that far; on success the current frame's top covers the requested slots.
int lua_checkstack(lua_State *L, int n) {
  int res;
  CallInfo *ci = L->ci;
  api_check(L, n >= 0, "negative 'n'");
  if (L->stack_last.p - L->top.p > n) res = 1;
  else res = luaD_growstack(L, n, 0);
  if (res && ci->top.p < L->top.p + n) ci->top.p = L->top.p + n;
  return res;
}

// Moves n values from the top of `from` to the top of `to` (threads of one state).
void lua_xmove(lua_State *from, lua_State *to, int n) {
  if (from == to) return;
  api_check(from, G(from) == G(to), "moving among independent states");
  api_check(from, to->ci->top.p - to->top.p >= n, "stack overflow");
  from->top.p -= n;
  for (int i = 0; i < n; i++) {
    setobjs2s(to, to->top.p, from->top.p + i);
    to->top.p++;
  }
}

// ---------------------------------------------------------------------------------------------
// Access functions
// ---------------------------------------------------------------------------------------------

int lua_type(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  return isvalid(L, o) ? ttype(o) : LUA_TNONE;
}

const char *lua_typename(lua_State *L, int t) {
  (void)L;
  api_check(L, LUA_TNONE <= t && t < LUA_NUMTYPES, "invalid type");
  return ttypename(t);
}

int lua_iscfunction(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  return ttislcf(o) || ttisCclosure(o);
}

int lua_isinteger(lua_State *L, int idx) {
  return ttisinteger(index2value(L, idx));
}

int lua_isnumber(lua_State *L, int idx) {
  lua_Number n;
  const TValue *o = index2value(L, idx);
  return tonumber(o, &n);
}

int lua_isstring(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  return ttisstring(o) || cvt2str(o);
}

int lua_isuserdata(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  return ttisfulluserdata(o) || ttislightuserdata(o);
}

// Primitive equality; 0 when either index is not valid.
int lua_rawequal(lua_State *L, int index1, int index2) {
  const TValue *o1 = index2value(L, index1);
  const TValue *o2 = index2value(L, index2);
  return (isvalid(L, o1) && isvalid(L, o2)) ? luaV_rawequalobj(o1, o2) : 0;
}

// Applies an arithmetic or bitwise operator to the one or two values on top, replacing them
// by the result. A unary operand is duplicated so every operator sees two operands.
void lua_arith(lua_State *L, int op) {
  if (op != LUA_OPUNM && op != LUA_OPBNOT) {
    api_checknelems(L, 2);
  } else {
    api_checknelems(L, 1);
    setobjs2s(L, L->top.p, L->top.p - 1);
    api_incr_top(L);
  }
  luaO_arith(L, op, s2v(L->top.p - 2), s2v(L->top.p - 1), L->top.p - 2);
  L->top.p--;
}

// Compares with metamethods; 0 for an unknown operator or an invalid index.
int lua_compare(lua_State *L, int index1, int index2, int op) {
  const TValue *o1 = index2value(L, index1);
  const TValue *o2 = index2value(L, index2);
  if (!isvalid(L, o1) || !isvalid(L, o2)) return 0;
  // Two integers order without a metamethod or a conversion (the libraries' common case).
  if (ttisinteger(o1) && ttisinteger(o2)) {
    lua_Integer i1 = ivalue(o1), i2 = ivalue(o2);
    switch (op) {
      case LUA_OPEQ: return i1 == i2;
      case LUA_OPLT: return i1 < i2;
      case LUA_OPLE: return i1 <= i2;
      default: return 0;
    }
  }
  switch (op) {
    case LUA_OPEQ: return luaV_equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    default: return 0;
  }
}

// Writes the number at idx as text into buff (at least 64 bytes) with a terminating zero.
// Returns the length + 1, or 0 when the value is no number.
unsigned lua_numbertocstring(lua_State *L, int idx, char *buff) {
  const TValue *o = index2value(L, idx);
  if (!ttisnumber(o)) return 0;
  unsigned len = luaO_tostringbuff(o, buff);
  buff[len++] = '\0';
  return len;
}

// Converts a numeral to a number and pushes it. Returns the text length + 1, or 0 (pushing
// nothing) when s is no numeral.
size_t lua_stringtonumber(lua_State *L, const char *s) {
  size_t sz = luaO_str2num(s, s2v(L->top.p));
  if (sz != 0) api_incr_top(L);
  return sz;
}

lua_Number lua_tonumberx(lua_State *L, int idx, int *pisnum) {
  lua_Number n = 0;
  const TValue *o = index2value(L, idx);
  int isnum = tonumber(o, &n);
  if (pisnum) *pisnum = isnum;
  return n;
}

lua_Integer lua_tointegerx(lua_State *L, int idx, int *pisnum) {
  lua_Integer res = 0;
  const TValue *o = index2value(L, idx);
  int isnum = tointeger(o, &res);
  if (pisnum) *pisnum = isnum;
  return res;
}

int lua_toboolean(lua_State *L, int idx) {
  return !l_isfalse(index2value(L, idx));
}

// The string at idx. A number is converted in place (the slot becomes the string); any other
// non-string gives NULL and length 0.
const char *lua_tolstring(lua_State *L, int idx, size_t *len) {
  TValue *o = index2value(L, idx);
  if (!ttisstring(o)) {
    if (!cvt2str(o)) {
      if (len != NULL) *len = 0;
      return NULL;
    }
    luaO_tostring(L, o);
    // The slot may be an upvalue of a black closure: keep the collector's invariant.
    if (isupvalue(idx)) luaC_barrier(L, clCvalue(s2v(L->ci->func.p)), o);
    luaC_checkGC(L);
    o = index2value(L, idx); // a collector step may have moved the stack
  }
  if (len != NULL) *len = vslen(o);
  return svalue(o);
}

// Raw length: string length, userdata block size, table border, 0 otherwise.
lua_Unsigned lua_rawlen(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  switch (ttypetag(o)) {
    case LUA_VSHRSTR: return cast(lua_Unsigned, tsvalue(o)->shrlen);
    case LUA_VLNGSTR: return cast(lua_Unsigned, tsvalue(o)->u.lnglen);
    case LUA_VUSERDATA: return cast(lua_Unsigned, uvalue(o)->len);
    case LUA_VTABLE: return luaH_getn(L, hvalue(o));
    default: return 0;
  }
}

lua_CFunction lua_tocfunction(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  if (ttislcf(o)) return fvalue(o);
  if (ttisCclosure(o)) return clCvalue(o)->f;
  return NULL;
}

static void *touserdata(const TValue *o) {
  switch (ttype(o)) {
    case LUA_TUSERDATA: return getudatamem(uvalue(o));
    case LUA_TLIGHTUSERDATA: return pvalue(o);
    default: return NULL;
  }
}

void *lua_touserdata(lua_State *L, int idx) {
  return touserdata(index2value(L, idx));
}

void *lua_touserdatamt(lua_State *L, int idx, const void *mt) {
  const TValue *o = index2value(L, idx);
  if (!ttisfulluserdata(o) || mt == NULL) return NULL;
  Udata *u = uvalue(o);
  return static_cast<const void *>(u->metatable) == mt ? getudatamem(u) : NULL;
}

lua_State *lua_tothread(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  return ttisthread(o) ? thvalue(o) : NULL;
}

// A pointer identifying the value: light userdata and light functions give their pointer,
// full userdata its block, other collectable values their object; NULL otherwise. A string
// with short contents gives its interned twin (made here if missing: may raise the memory
// error).
const void *lua_topointer(lua_State *L, int idx) {
  const TValue *o = index2value(L, idx);
  switch (ttypetag(o)) {
    case LUA_VLCF: return cast_voidp(cast_sizet(fvalue(o)));
    case LUA_VUSERDATA:
    case LUA_VLIGHTUSERDATA: return touserdata(o);
    case LUA_VLNGSTR:
      // Equal short contents give one address, that of the interned string.
      if (isshortlng(tsvalue(o))) return luaS_normstr(L, tsvalue(o));
      return gcvalue(o);
    default: return iscollectable(o) ? static_cast<const void *>(gcvalue(o)) : NULL;
  }
}

// ---------------------------------------------------------------------------------------------
// Push functions
// ---------------------------------------------------------------------------------------------

void lua_pushnil(lua_State *L) {
  setnilvalue(s2v(L->top.p));
  api_incr_top(L);
}

void lua_pushnumber(lua_State *L, lua_Number n) {
  setfltvalue(s2v(L->top.p), n);
  api_incr_top(L);
}

void lua_pushinteger(lua_State *L, lua_Integer n) {
  setivalue(s2v(L->top.p), n);
  api_incr_top(L);
}

// Pushes a copy of len bytes at s (s may be NULL when len is 0) and returns the internal copy.
// Raises the memory error on exhaustion.
const char *lua_pushlstring(lua_State *L, const char *s, size_t len) {
  TString *ts = (len == 0) ? luaS_new(L, "") : luaS_newlstr(L, s, len);
  setsvalue2s(L, L->top.p, ts);
  api_incr_top(L);
  luaC_checkGC(L);
  return getstr(ts);
}

// Pushes a string whose bytes stay in native memory (freed through falloc when collected,
// never when falloc is NULL; with falloc they count as the state's memory while the string
// lives). Returns the string's bytes.
const char *lua_pushexternalstring(lua_State *L, const char *s, size_t len, lua_Alloc falloc, void *ud) {
  api_check(L, s[len] == '\0', "string not ending with zero");
  TString *ts = luaS_newextlstr(L, s, len, falloc, ud);
  setsvalue2s(L, L->top.p, ts);
  api_incr_top(L);
  luaC_checkGC(L);
  return getstr(ts);
}

// Pushes a copy of a zero-terminated string (through the string cache); NULL pushes nil and
// returns NULL.
const char *lua_pushstring(lua_State *L, const char *s) {
  if (s == NULL) {
    setnilvalue(s2v(L->top.p));
    api_incr_top(L);
    return NULL;
  }
  TString *ts = luaS_new(L, s);
  setsvalue2s(L, L->top.p, ts);
  api_incr_top(L);
  luaC_checkGC(L);
  return getstr(ts);
}

// Pushes a formatted string. Returns NULL and pushes nothing when memory runs out.
const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
  const char *ret = luaO_pushvfstring(L, fmt, argp);
  if (ret != NULL) luaC_checkGC(L);
  return ret;
}

// Pushes a formatted string; raises the memory error when memory runs out.
const char *lua_pushfstring(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char *ret = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  if (ret == NULL) luaM_error(L);
  luaC_checkGC(L);
  return ret;
}

// Pushes a native function: n = 0 gives a light function (no object); otherwise a closure
// takes the n values on top as its upvalues.
void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) {
  if (n == 0) {
    setfvalue(s2v(L->top.p), fn);
    api_incr_top(L);
    return;
  }
  api_checknelems(L, n);
  api_check(L, n <= MAXUPVAL, "upvalue index too large");
  CClosure *cl = luaF_newCclosure(L, n);
  cl->f = fn;
  L->top.p -= n;
  while (n--) {
    setobj2n(L, &cl->upvalue[n], s2v(L->top.p + n));
    // no barrier needed: the closure is new, hence white
  }
  setclCvalue(L, s2v(L->top.p), cl);
  api_incr_top(L);
  luaC_checkGC(L);
}

void lua_pushboolean(lua_State *L, int b) {
  if (b) setbtvalue(s2v(L->top.p));
  else setbfvalue(s2v(L->top.p));
  api_incr_top(L);
}

void lua_pushlightuserdata(lua_State *L, void *p) {
  setpvalue(s2v(L->top.p), p);
  api_incr_top(L);
}

// Pushes the thread itself; returns 1 when it is its state's main thread.
int lua_pushthread(lua_State *L) {
  setthvalue(L, s2v(L->top.p), L);
  api_incr_top(L);
  TValue mt;
  lu_byte tag;
  luaH_fastgeti(hvalue(&G(L)->l_registry), LUA_RIDX_MAINTHREAD, &mt, tag);
  return !tagisempty(tag) && ttisthread(&mt) && thvalue(&mt) == L;
}

// ---------------------------------------------------------------------------------------------
// Get functions
// ---------------------------------------------------------------------------------------------

// t[k] for a native string key: the key goes through the string cache and is pushed when the
// slow path runs, so that it stays anchored while a metamethod runs.
static int auxgetstr(lua_State *L, const TValue *t, const char *k) {
  lu_byte tag;
  TString *str = luaS_new(L, k);
  luaV_fastget(t, str, s2v(L->top.p), luaH_getstr, tag);
  if (!tagisempty(tag)) {
    api_incr_top(L);
  } else {
    setsvalue2s(L, L->top.p, str);
    api_incr_top(L);
    tag = luaV_finishget(L, t, s2v(L->top.p - 1), L->top.p - 1, tag);
  }
  return novariant(tag);
}

int lua_getglobal(lua_State *L, const char *name) {
  TValue gt;
  getglobaltable(L, &gt);
  return auxgetstr(L, &gt, name);
}

int lua_gettable(lua_State *L, int idx) {
  lu_byte tag;
  TValue *t = index2value(L, idx);
  TValue key;
  setobj(L, &key, s2v(L->top.p - 1));
  luaV_fastget(t, &key, s2v(L->top.p - 1), luaH_get, tag);
  if (tagisempty(tag)) tag = luaV_finishget(L, t, s2v(L->top.p - 1), L->top.p - 1, tag);
  return novariant(tag);
}

int lua_getfield(lua_State *L, int idx, const char *k) {
  return auxgetstr(L, index2value(L, idx), k);
}

int lua_geti(lua_State *L, int idx, lua_Integer n) {
  lu_byte tag;
  TValue *t = index2value(L, idx);
  luaV_fastgeti(t, n, s2v(L->top.p), tag);
  if (tagisempty(tag)) {
    TValue key;
    setivalue(&key, n);
    tag = luaV_finishget(L, t, &key, L->top.p, tag);
  }
  api_incr_top(L);
  return novariant(tag);
}

static int finishrawget(lua_State *L, lu_byte tag) {
  if (tagisempty(tag)) setnilvalue(s2v(L->top.p));
  api_incr_top(L);
  return novariant(tag);
}

int lua_rawget(lua_State *L, int idx) {
  Table *t = gettable(L, idx);
  TValue key;
  setobj(L, &key, s2v(L->top.p - 1));
  L->top.p--;
  lu_byte tag = luaH_get(t, &key, s2v(L->top.p));
  return finishrawget(L, tag);
}

int lua_rawgeti(lua_State *L, int idx, lua_Integer n) {
  Table *t = gettable(L, idx);
  lu_byte tag;
  luaH_fastgeti(t, n, s2v(L->top.p), tag);
  return finishrawget(L, tag);
}

int lua_rawgetp(lua_State *L, int idx, const void *p) {
  Table *t = gettable(L, idx);
  TValue k;
  setpvalue(&k, cast_voidp(p));
  return finishrawget(L, luaH_get(t, &k, s2v(L->top.p)));
}

// Pushes a new table; the parts are sized only when either size is positive.
void lua_createtable(lua_State *L, int narray, int nrec) {
  Table *t = luaH_new(L);
  sethvalue2s(L, L->top.p, t);
  api_incr_top(L);
  if (narray > 0 || nrec > 0) luaH_resize(L, t, cast_uint(narray), cast_uint(nrec));
  luaC_checkGC(L);
}

// Pushes the metatable of the value at objindex (its own for tables and full userdata, the
// per-type one otherwise); returns 0 and pushes nothing when there is none.
int lua_getmetatable(lua_State *L, int objindex) {
  const TValue *obj = index2value(L, objindex);
  Table *mt;
  switch (ttype(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(obj)->metatable; break;
    default: mt = G(L)->mt[ttype(obj)]; break;
  }
  if (mt == NULL) return 0;
  sethvalue2s(L, L->top.p, mt);
  api_incr_top(L);
  return 1;
}

// Pushes user value n of the full userdata at idx; outside 1..count pushes nil and returns
// LUA_TNONE.
int lua_getiuservalue(lua_State *L, int idx, int n) {
  TValue *o = index2value(L, idx);
  api_check(L, ttisfulluserdata(o), "full userdata expected");
  int t;
  if (n <= 0 || n > uvalue(o)->nuvalue) {
    setnilvalue(s2v(L->top.p));
    t = LUA_TNONE;
  } else {
    setobj2s(L, L->top.p, &uvalue(o)->uv[n - 1].uv);
    t = ttype(s2v(L->top.p));
  }
  api_incr_top(L);
  return t;
}

// Pushes a new full userdata of size bytes with nuvalue user values; returns its block.
void *lua_newuserdatauv(lua_State *L, size_t size, int nuvalue) {
  api_check(L, 0 <= nuvalue && nuvalue < USHRT_MAX, "invalid value");
  Udata *u = luaS_newudata(L, size, cast(unsigned short, nuvalue));
  setuvalue(L, s2v(L->top.p), u);
  api_incr_top(L);
  luaC_checkGC(L);
  return getudatamem(u);
}

void *lua_newuserdatamt(lua_State *L, size_t size, int mtref) {
  Udata *ud = luaS_newudata(L, size, 0);
  setuvalue(L, s2v(L->top.p), ud);
  api_incr_top(L);
  TValue mtv;
  lu_byte tag;
  luaH_fastgeti(hvalue(&G(L)->l_registry), mtref, &mtv, tag);
  if (!tagisempty(tag) && ttistable(&mtv)) {
    Table *mt = hvalue(&mtv);
    ud->metatable = mt;
    luaC_objbarrier(L, ud, mt);
    if (gfasttm(G(L), mt, TM_GC) != NULL) luaC_checkfinalizer(L, obj2gco(ud), mt);
  }
  luaC_checkGC(L);
  return getudatamem(ud);
}

int lua_newudkind(lua_State *L, int idx, size_t size) {
  global_State *g = G(L);
  const TValue *o = index2value(L, idx);
  if (size > UDFREE_MAXLEN || !ttistable(o) || g->nudkinds >= LUA_UDKIND_MAX) return 0;
  // The table is on the stack now and a root from here on; the atomic phase marks the roots
  // again, so a cycle already under way can't miss it.
  g->udkinds[g->nudkinds] = {hvalue(o), size};
  return ++g->nudkinds;
}

void *lua_newuserdatakind(lua_State *L, int kind) {
  global_State *g = G(L);
  api_check(L, kind >= 1 && kind <= g->nudkinds, "invalid userdata kind");
  Table *mt = g->udkinds[kind - 1].mt;
  size_t s = g->udkinds[kind - 1].size;
  GCObject *o = luaS_takeudblock(g, s);
  if (o == NULL) o = luaC_newobj(L, LUA_VUSERDATA, sizeudata(0, s));
  Udata *u = gco2u(o);
  u->len = s;
  u->nuvalue = 0;
  u->metatable = mt;  // a new object is white: no barrier
  setuvalue(L, s2v(L->top.p), u);
  api_incr_top(L);
  if (l_unlikely(gfasttm(g, mt, TM_GC) != NULL)) luaC_checkfinalizer(L, o, mt);
  void *mem = cast_charp(u) + udatamemoffset(0);  // known here, not read back after the step
  luaC_checkGC(L);
  return mem;
}

// Sets, replaces or (fast NULL) removes the entry for native function f in a shortcut table
// of n used entries. Answers 0 when a new entry does not fit.
template <typename Entry, typename Fast>
static int setfast(Entry *tab, lu_byte *n, lua_CFunction f, Fast fast) {
  for (int i = 0; i < *n; i++) {
    if (tab[i].f != f) continue;
    if (fast) {
      tab[i].fast = fast;
    } else {
      tab[i] = tab[*n - 1];
      (*n)--;
    }
    return 1;
  }
  if (!fast) return 1;
  if (*n >= FASTUD_MAX) return 0;
  for (int i = *n; i > 0; i--) tab[i] = tab[i - 1];  // the newest is looked at first
  tab[0].f = f;
  tab[0].fast = fast;
  (*n)++;
  return 1;
}

int lua_setfastindex(lua_State *L, lua_CFunction index, lua_FastIndex fast) {
  global_State *g = G(L);
  g->fastgetmt = NULL;  // the remembered shortcut may be the one replaced
  return setfast(g->fastget, &g->nfastget, index, fast);
}

int lua_setfastnewindex(lua_State *L, lua_CFunction newindex, lua_FastNewIndex fast) {
  global_State *g = G(L);
  return setfast(g->fastset, &g->nfastset, newindex, fast);
}

// ---------------------------------------------------------------------------------------------
// Set functions
// ---------------------------------------------------------------------------------------------

// t[k] = top for a native string key; pops the value.
static void auxsetstr(lua_State *L, const TValue *t, const char *k) {
  int hres;
  TString *str = luaS_new(L, k);
  api_checknelems(L, 1);
  luaV_fastset(t, str, s2v(L->top.p - 1), hres, luaH_psetstr);
  if (hres == HOK) {
    luaV_finishfastset(L, t, s2v(L->top.p - 1));
    L->top.p--;
  } else {
    setsvalue2s(L, L->top.p, str); // anchor the key while a metamethod may run
    api_incr_top(L);
    luaV_finishset(L, t, s2v(L->top.p - 1), s2v(L->top.p - 2), hres);
    L->top.p -= 2;
  }
}

void lua_setglobal(lua_State *L, const char *name) {
  TValue gt;
  getglobaltable(L, &gt);
  auxsetstr(L, &gt, name);
}

void lua_settable(lua_State *L, int idx) {
  int hres;
  api_checknelems(L, 2);
  TValue *t = index2value(L, idx);
  luaV_fastset(t, s2v(L->top.p - 2), s2v(L->top.p - 1), hres, luaH_pset);
  if (hres == HOK) luaV_finishfastset(L, t, s2v(L->top.p - 1));
  else luaV_finishset(L, t, s2v(L->top.p - 2), s2v(L->top.p - 1), hres);
  L->top.p -= 2;
}

void lua_setfield(lua_State *L, int idx, const char *k) {
  auxsetstr(L, index2value(L, idx), k);
}

void lua_seti(lua_State *L, int idx, lua_Integer n) {
  int hres;
  api_checknelems(L, 1);
  TValue *t = index2value(L, idx);
  luaV_fastseti(t, n, s2v(L->top.p - 1), hres);
  if (hres == HOK) {
    luaV_finishfastset(L, t, s2v(L->top.p - 1));
  } else {
    TValue key;
    setivalue(&key, n);
    luaV_finishset(L, t, &key, s2v(L->top.p - 1), hres);
  }
  L->top.p--;
}

// Raises when t is read-only (lua_readonlynewindex): raw stores and new metatables included.
static inline void checkwritable(lua_State *L, Table *t) {
  if (l_unlikely(luaT_isreadonly(L, t))) luaT_readonlyerror(L, t);
}

// Raw store of the top value under key; the table may be a metatable, so its cached
// absences of metamethods are dropped.
static void aux_rawset(lua_State *L, int idx, TValue *key, int n) {
  api_checknelems(L, n);
  Table *t = gettable(L, idx);
  checkwritable(L, t);
  luaH_set(L, t, key, s2v(L->top.p - 1));
  invalidateTMcache(t);
  luaC_barrierback(L, obj2gco(t), s2v(L->top.p - 1));
  L->top.p -= n;
}

void lua_rawset(lua_State *L, int idx) {
  aux_rawset(L, idx, s2v(L->top.p - 2), 2);
}

void lua_rawsetp(lua_State *L, int idx, const void *p) {
  TValue k;
  setpvalue(&k, cast_voidp(p));
  aux_rawset(L, idx, &k, 1);
}

// Integer keys cannot name a metamethod, so the absence cache stays.
void lua_rawseti(lua_State *L, int idx, lua_Integer n) {
  api_checknelems(L, 1);
  Table *t = gettable(L, idx);
  checkwritable(L, t);
  luaH_setint(L, t, n, s2v(L->top.p - 1));
  luaC_barrierback(L, obj2gco(t), s2v(L->top.p - 1));
  L->top.p--;
}

// Raises when t holds a key outside its array part: a read-only table is only so for the
// stores the interpreter checks, which are those into its array part and of missing keys.
static void checkarrayonly(lua_State *L, Table *t, Table *mt) {
  for (unsigned i = 0, n = cast_uint(sizenode(t)); i < n; i++)
    if (!isempty(gval(gnode(t, i)))) {
      const TValue *name = luaH_Hgetshortstr(mt, luaS_new(L, "__name"));
      luaG_storeerror(L, luaO_pushfstring(L, "a read-only %s keeps its contents at the keys 1 to n",
                                          ttisstring(name) ? getstr(tsvalue(name)) : "table"));
    }
}

int lua_readonlynewindex(lua_State *L) {
  const TValue *o = index2value(L, 1);
  if (ttistable(o) && luaT_isreadonly(L, hvalue(o))) luaT_readonlyerror(L, hvalue(o));
  luaG_storeerror(L, "attempt to change a read-only table");
}

// Pops a table (or nil) and makes it the metatable of the value at objindex: the object's own
// for tables and full userdata (registering a finalizer when __gc is present), the per-type one
// otherwise. Always returns 1.
int lua_setmetatable(lua_State *L, int objindex) {
  api_checknelems(L, 1);
  TValue *obj = index2value(L, objindex);
  Table *mt;
  if (ttisnil(s2v(L->top.p - 1))) {
    mt = NULL;
  } else {
    api_check(L, ttistable(s2v(L->top.p - 1)), "table expected");
    mt = hvalue(s2v(L->top.p - 1));
  }
  switch (ttype(obj)) {
    case LUA_TTABLE: {
      Table *t = hvalue(obj);
      checkwritable(L, t);
      if (mt != NULL && !isdummy(t) && luaT_isreadonlymt(L, mt)) checkarrayonly(L, t, mt);
      t->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, gcvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    }
    case LUA_TUSERDATA: {
      uvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, uvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    }
    default: G(L)->mt[ttype(obj)] = mt; break;
  }
  L->top.p--;
  return 1;
}

// Pops a value into user value n of the full userdata at idx; returns 0 when n is outside
// 1..count (the value is popped all the same).
int lua_setiuservalue(lua_State *L, int idx, int n) {
  api_checknelems(L, 1);
  TValue *o = index2value(L, idx);
  api_check(L, ttisfulluserdata(o), "full userdata expected");
  int res;
  if (!(cast_uint(n) - 1u < cast_uint(uvalue(o)->nuvalue))) {
    res = 0;
  } else {
    setobj(L, &uvalue(o)->uv[n - 1].uv, s2v(L->top.p - 1));
    luaC_barrierback(L, gcvalue(o), s2v(L->top.p - 1));
    res = 1;
  }
  L->top.p--;
  return res;
}

// ---------------------------------------------------------------------------------------------
// Load and call
// ---------------------------------------------------------------------------------------------

#define checkresults(L, na, nr) \
  api_check(L, (nr) == LUA_MULTRET || (L->ci->top.p - L->top.p >= (nr) - (na)), \
            "results from function overflow current stack size")

// Calls the function below the nargs arguments on top. The continuation k is kept only when
// the thread can yield; otherwise the call cannot yield.
void lua_callk(lua_State *L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k) {
  api_check(L, k == NULL || !isLua(L->ci), "cannot use continuations inside hooks");
  api_checknelems(L, nargs + 1);
  api_check(L, L->status == LUA_OK, "cannot do calls on non-normal thread");
  checkresults(L, nargs, nresults);
  StkId func = L->top.p - (nargs + 1);
  if (k != NULL && yieldable(L)) {
    L->ci->u.c.k = k;
    L->ci->u.c.ctx = ctx;
    luaD_call(L, func, nresults);
  } else {
    luaD_callnoyield(L, func, nresults);
  }
  adjustresults(L, nresults);
}

namespace {
struct CallS {
  StkId func;
  int nresults;
};
}

static void f_call(lua_State *L, void *ud) {
  CallS *c = static_cast<CallS *>(ud);
  luaD_callnoyield(L, c->func, c->nresults);
}

// Calls in protected mode; returns the status. errfunc is the stack index of a message
// handler (0 for none). With a continuation in a yieldable thread the call is made directly
// and errors are caught by the coroutine machinery, which then calls k.
int lua_pcallk(lua_State *L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k) {
  api_check(L, k == NULL || !isLua(L->ci), "cannot use continuations inside hooks");
  api_checknelems(L, nargs + 1);
  api_check(L, L->status == LUA_OK, "cannot do calls on non-normal thread");
  checkresults(L, nargs, nresults);
  ptrdiff_t func;
  if (errfunc == 0) {
    func = 0;
  } else {
    StkId o = index2stack(L, errfunc);
    api_check(L, ttisfunction(s2v(o)), "error handler must be a function");
    func = savestack(L, o);
  }
  CallS c;
  c.func = L->top.p - (nargs + 1);
  int status;
  if (k == NULL || !yieldable(L)) {
    c.nresults = nresults;
    status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
  } else {
    CallInfo *ci = L->ci;
    ci->u.c.k = k;
    ci->u.c.ctx = ctx;
    ci->u2.funcidx = cast_int(savestack(L, c.func));
    ci->u.c.old_errfunc = L->errfunc;
    L->errfunc = func;
    if (L->allowhook) ci->callstatus |= CIST_OAH;
    else ci->callstatus &= ~CIST_OAH;
    ci->callstatus |= CIST_YPCALL;
    luaD_call(L, c.func, nresults);
    ci->callstatus &= ~CIST_YPCALL;
    L->errfunc = ci->u.c.old_errfunc;
    status = LUA_OK;
  }
  adjustresults(L, nresults);
  return status;
}

// Loads a chunk (source text or precompiled) as a function on top of the stack, or pushes the
// error message; returns the status. The new function's first upvalue becomes the globals.
int lua_load(lua_State *L, lua_Reader reader, void *data, const char *chunkname, const char *mode) {
  luaC_checkGC(L);
  if (chunkname == NULL) chunkname = "?";
  ZIO z;
  luaZ_init(L, &z, reader, data);
  int status = luaD_protectedparser(L, &z, chunkname, mode);
  if (status == LUA_OK) {
    LClosure *f = clLvalue(s2v(L->top.p - 1));
    if (f->nupvalues >= 1) {
      TValue gt;
      getglobaltable(L, &gt);
      setobj(L, f->upvals[0]->v.p, &gt);
      luaC_barrier(L, f->upvals[0], &gt);
    }
  }
  return status;
}

// Writes the script function on top as a precompiled chunk; returns the writer's status
// (1 when the value on top is no script function).
int lua_dump(lua_State *L, lua_Writer writer, void *data, int strip) {
  api_checknelems(L, 1);
  TValue *o = s2v(L->top.p - 1);
  if (!isLfunction(o)) return 1;
  // The dumper anchors its string numbering on the stack while the writer runs; drop it so
  // the caller finds the stack as it left it.
  ptrdiff_t top = savestack(L, L->top.p);
  int status = luaU_dump(L, getproto(o), writer, data, strip);
  L->top.p = restorestack(L, top);
  return status;
}

int lua_status(lua_State *L) {
  return L->status;
}

// ---------------------------------------------------------------------------------------------
// Garbage collection
// ---------------------------------------------------------------------------------------------

// Controls the collector; see the LUA_GC* options. Returns -1 (doing nothing) while the
// collector is stopped internally or the state is closing, and for unknown options.
int lua_gc(lua_State *L, int what, ...) {
  global_State *g = G(L);
  if (g->gcstp & (GCSTPGC | GCSTPCLS)) return -1;
  int res = 0;
  va_list argp;
  va_start(argp, what);
  switch (what) {
    case LUA_GCSTOP: g->gcstp = GCSTPUSR; break;
    case LUA_GCRESTART:
      luaE_setdebt(g, 0);
      g->gcstp = 0;
      break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    case LUA_GCCOUNT: res = cast_int(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = cast_int(gettotalbytes(g) & 0x3ff); break;
    case LUA_GCSTEP: {
      // The argument is a byte count (size_t): as if that much had been allocated.
      l_mem n = cast(l_mem, va_arg(argp, size_t));
      lu_byte oldstp = g->gcstp;
      g->gcstp = 0; // a step must run even when the user stopped the collector
      if (n <= 0) {
        luaE_setdebt(g, 0);
      } else {
        l_mem debt = g->GCdebt;
        debt = (debt < -MAX_LMEM + n) ? -MAX_LMEM : debt - n; // saturate
        luaE_setdebt(g, debt);
      }
      int didstep = 0;
      if (g->GCdebt <= 0) { // exactly one step, also in GC-stress builds
        try {
          luaC_step(L);
        } catch (const LuaUnwind &) { // a finalizer closed the running coroutine
          g->gcstp = oldstp;
          throw;
        }
        didstep = 1;
      }
      if (didstep && g->gcstate == GCSpause) res = 1;
      g->gcstp = oldstp;
      break;
    }
    case LUA_GCISRUNNING: res = gcrunning(g); break;
    case LUA_GCGEN:
      res = (g->gckind == KGC_INC) ? LUA_GCINC : LUA_GCGEN;
      luaC_changemode(L, KGC_GENMINOR);
      break;
    case LUA_GCINC:
      res = (g->gckind == KGC_INC) ? LUA_GCINC : LUA_GCGEN;
      luaC_changemode(L, KGC_INC);
      break;
    case LUA_GCPARAM: {
      int param = va_arg(argp, int);
      int value = va_arg(argp, int);
      api_check(L, 0 <= param && param < LUA_GCPN, "invalid parameter");
      res = cast_int(luaO_applyparam(g->gcparams[param], 100));
      if (value >= 0) g->gcparams[param] = luaO_codeparam(cast_uint(value));
      break;
    }
    default: res = -1; break;
  }
  va_end(argp);
  return res;
}

// ---------------------------------------------------------------------------------------------
// Miscellaneous
// ---------------------------------------------------------------------------------------------

// Raises the value on top as an error. The memory-error message itself raises LUA_ERRMEM;
// anything else goes through the message handler as a run-time error. Never returns.
int lua_error(lua_State *L) {
  api_checknelems(L, 1);
  TValue *errobj = s2v(L->top.p - 1);
  if (ttisstring(errobj) && luaS_eqstr(tsvalue(errobj), G(L)->memerrmsg)) luaM_error(L);
  luaG_errormsg(L);
}

// Pops a key and pushes the next key-value pair of the table at idx; at the end pushes
// nothing and returns 0. Raises "invalid key to 'next'" for a key not in the table.
int lua_next(lua_State *L, int idx) {
  api_checknelems(L, 1);
  Table *t = gettable(L, idx);
  int more = luaH_next(L, t, L->top.p - 1);
  if (more) {
    api_incr_top(L);
  } else {
    L->top.p -= 1;
  }
  return more;
}

// Marks the slot at idx as a to-be-closed variable of the running function.
void lua_toclose(lua_State *L, int idx) {
  StkId o = index2stack(L, idx);
  api_check(L, L->tbclist.p < o, "given index below or equal a marked one");
  luaF_newtbcupval(L, o);
  L->ci->callstatus |= CIST_TBC;
}

// Concatenates the n values on top (with metamethods); n = 0 pushes the empty string.
void lua_concat(lua_State *L, int n) {
  api_checknelems(L, n);
  if (n > 0) {
    luaV_concat(L, n);
  } else {
    setsvalue2s(L, L->top.p, luaS_newlstr(L, "", 0));
    api_incr_top(L);
  }
  luaC_checkGC(L);
}

// Pushes the length of the value at idx, with __len.
void lua_len(lua_State *L, int idx) {
  TValue *t = index2value(L, idx);
  luaV_objlen(L, L->top.p, t);
  api_incr_top(L);
}

lua_Alloc lua_getallocf(lua_State *L, void **ud) {
  if (ud) *ud = G(L)->ud;
  return G(L)->frealloc;
}

void lua_setallocf(lua_State *L, lua_Alloc f, void *ud) {
  G(L)->ud = ud;
  G(L)->frealloc = f;
}

void lua_setmemlimit(lua_State *L, size_t limit) { G(L)->GClimit = limit == 0 ? MAX_SIZET : limit; }

size_t lua_getmemlimit(lua_State *L) {
  lu_mem limit = G(L)->GClimit;
  return limit == MAX_SIZET ? 0 : limit;
}

void *lua_reallocblock(lua_State *L, void *block, size_t osize, size_t nsize) {
  if (nsize == 0) {
    if (block != NULL) luaM_free_(L, block, osize);
    return NULL;
  }
  return luaM_saferealloc_(L, block, block != NULL ? osize : 0, nsize);
}

const char *lua_pushblockstring(lua_State *L, char *block, size_t len) {
  global_State *g = G(L);
  // The string counts these bytes from now on (or frees them when it cannot be made).
  g->GCdebt += cast(l_mem, len + 1);
  return lua_pushexternalstring(L, block, len, g->frealloc, g->ud);
}

void lua_setwarnf(lua_State *L, lua_WarnFunction f, void *ud) {
  G(L)->ud_warn = ud;
  G(L)->warnf = f;
}

void lua_setgchook(lua_State *L, lua_GCHook f, void *ud) {
  G(L)->ud_gchook = ud;
  G(L)->gchook = f;
}

// Emits one warning piece through the state's warning function (nothing without one).
void lua_warning(lua_State *L, const char *msg, int tocont) {
  luaE_warning(L, msg, tocont);
}

// ---------------------------------------------------------------------------------------------
// Upvalues
// ---------------------------------------------------------------------------------------------

// Finds upvalue n of the function fi: its value slot, the object that owns it (for barriers)
// and its name ("" for native closures, "(no name)" when debug information was stripped).
// NULL when n is not a valid upvalue number.
static const char *aux_upvalue(TValue *fi, int n, TValue **val, GCObject **owner) {
  switch (ttypetag(fi)) {
    case LUA_VCCL: {
      CClosure *f = clCvalue(fi);
      if (!(cast_uint(n) - 1u < cast_uint(f->nupvalues))) return NULL;
      *val = &f->upvalue[n - 1];
      if (owner) *owner = obj2gco(f);
      return "";
    }
    case LUA_VLCL: {
      LClosure *f = clLvalue(fi);
      Proto *p = f->p;
      if (!(cast_uint(n) - 1u < cast_uint(f->nupvalues))) return NULL;
      *val = f->upvals[n - 1]->v.p;
      if (owner) *owner = obj2gco(f->upvals[n - 1]);
      TString *name = (n - 1 < p->sizeupvalues) ? p->upvalues[n - 1].name : NULL;
      return (name == NULL) ? "(no name)" : getstr(name);
    }
    default: return NULL;
  }
}

const char *lua_getupvalue(lua_State *L, int funcindex, int n) {
  TValue *val = NULL;
  const char *name = aux_upvalue(index2value(L, funcindex), n, &val, NULL);
  if (name) {
    setobj2s(L, L->top.p, val);
    api_incr_top(L);
  }
  return name;
}

// Pops the top value into upvalue n; pops nothing and returns NULL for an invalid n.
const char *lua_setupvalue(lua_State *L, int funcindex, int n) {
  TValue *val = NULL;
  GCObject *owner = NULL;
  TValue *fi = index2value(L, funcindex);
  api_checknelems(L, 1);
  const char *name = aux_upvalue(fi, n, &val, &owner);
  if (name) {
    L->top.p--;
    setobj(L, val, s2v(L->top.p));
    luaC_barrier(L, owner, val);
  }
  return name;
}

static UpVal **getupvalref(lua_State *L, int fidx, int n, LClosure **pf) {
  TValue *fi = index2value(L, fidx);
  api_check(L, ttisLclosure(fi), "Lua function expected");
  LClosure *f = clLvalue(fi);
  if (pf) *pf = f;
  if (1 <= n && n <= f->nupvalues) return &f->upvals[n - 1];
  return NULL;
}

// An identity for upvalue n: the upvalue object of a script closure, the slot of a native
// closure's upvalue; NULL for an invalid n.
void *lua_upvalueid(lua_State *L, int fidx, int n) {
  TValue *fi = index2value(L, fidx);
  switch (ttypetag(fi)) {
    case LUA_VLCL: {
      UpVal **up = getupvalref(L, fidx, n, NULL);
      return up ? static_cast<void *>(*up) : NULL;
    }
    case LUA_VCCL: {
      CClosure *f = clCvalue(fi);
      if (1 <= n && n <= f->nupvalues) return &f->upvalue[n - 1];
      return NULL;
    }
    default: return NULL;
  }
}

// Makes upvalue n1 of script closure fidx1 refer to upvalue n2 of script closure fidx2.
void lua_upvaluejoin(lua_State *L, int fidx1, int n1, int fidx2, int n2) {
  LClosure *f1;
  UpVal **up1 = getupvalref(L, fidx1, n1, &f1);
  UpVal **up2 = getupvalref(L, fidx2, n2, NULL);
  api_check(L, up1 != NULL && up2 != NULL, "invalid upvalue index");
  if (up1 == NULL || up2 == NULL) return;
  *up1 = *up2;
  luaC_objbarrier(L, f1, *up1);
}
