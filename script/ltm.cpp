// ltm.cpp - Metamethod lookup and calls, operator errors, type names for messages and vararg frames.
#include "ltm.h"

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lvm.h"

static const char luaT_udatatypename[] = "userdata";

extern const char *const luaT_typenames_[LUA_TOTALTYPES] = {
    "no value", "nil",      "boolean", luaT_udatatypename, "number", "string", "table",
    "function", luaT_udatatypename, "thread", "upvalue", "proto"};

// Event names, in event order.
static const char *const luaT_eventnames[TM_N] = {
    "__index", "__newindex", "__gc",  "__mode", "__len", "__eq",  "__add",    "__sub",  "__mul",
    "__mod",   "__pow",      "__div", "__idiv", "__band", "__bor", "__bxor",  "__shl",  "__shr",
    "__unm",   "__bnot",     "__lt",  "__le",   "__concat", "__call", "__close"};

void luaT_init(lua_State *L) {
  for (int i = 0; i < TM_N; i++) {
    G(L)->tmname[i] = luaS_new(L, luaT_eventnames[i]);
    luaC_fix(L, obj2gco(G(L)->tmname[i])); // never collected
  }
  TString *ts = luaS_new(L, "__tostring");
  if (G(L)->allgc == obj2gco(ts)) luaC_fix(L, obj2gco(ts)); // never collected
  G(L)->tostringname = ts;
}

const TValue *luaT_gettm(Table *events, TMS event, TString *ename) {
  lua_assert(event <= TM_EQ);
  const TValue *tm = luaH_Hfastshortstr(events, ename);
  if (notm(tm)) {
    events->flags |= cast_byte(1u << event); // remember the absence until a key is added
    return NULL;
  }
  return tm;
}

// The metatable of any value (NULL when it has none).
static Table *luaT_getmetatable(lua_State *L, const TValue *o) {
  switch (ttype(o)) {
    case LUA_TTABLE: return hvalue(o)->metatable;
    case LUA_TUSERDATA: return uvalue(o)->metatable;
    default: return G(L)->mt[ttype(o)];
  }
}

const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event) {
  Table *mt = luaT_getmetatable(L, o);
  return (mt != NULL) ? luaH_Hgetshortstr(mt, G(L)->tmname[event]) : &G(L)->nilvalue;
}

const char *luaT_objtypename(lua_State *L, const TValue *o) {
  Table *mt;
  if ((ttistable(o) && (mt = hvalue(o)->metatable) != NULL) ||
      (ttisfulluserdata(o) && (mt = uvalue(o)->metatable) != NULL)) {
    const TValue *name = luaH_Hgetshortstr(mt, luaS_new(L, "__name"));
    if (ttisstring(name)) return getstr(tsvalue(name));
  }
  return ttypename(ttype(o));
}

bool luaT_isreadonlymt(lua_State *L, Table *mt) {
  const TValue *tm = fasttm(L, mt, TM_NEWINDEX);
  return tm != NULL && luaT_isreadonlytm(tm);
}

void luaT_readonlyerror(lua_State *L, Table *t) {
  const char *msg = "attempt to change a read-only table";
  if (t->metatable != NULL) {
    const TValue *text = luaH_Hgetshortstr(t->metatable, luaS_new(L, "__readonly"));
    if (ttisstring(text)) msg = getstr(tsvalue(text));
  }
  luaG_storeerror(L, msg);
}

// Whether metamethods may yield: only when the running function is script code.
static void luaT_calltm(lua_State *L, StkId func, int nresults) {
  if (isLuacode(L->ci))
    luaD_call(L, func, nresults);
  else
    luaD_callnoyield(L, func, nresults);
}

void luaT_callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, const TValue *p3) {
  StkId func = L->top.p; // the extra stack slots always leave room for this call
  setobj2s(L, func, f);
  setobj2s(L, func + 1, p1);
  setobj2s(L, func + 2, p2);
  setobj2s(L, func + 3, p3);
  L->top.p = func + 4;
  luaT_calltm(L, func, 0);
}

lu_byte luaT_callTMres(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, StkId res) {
  ptrdiff_t result = savestack(L, res); // the call may move the stack
  StkId func = L->top.p;
  setobj2s(L, func, f);
  setobj2s(L, func + 1, p1);
  setobj2s(L, func + 2, p2);
  L->top.p = func + 3;
  luaT_calltm(L, func, 1);
  res = restorestack(L, result);
  setobjs2s(L, res, --L->top.p);
  return ttypetag(s2v(res));
}

// Calls the metamethod of the first operand, else of the second; 0 when neither has one.
static int luaT_callbinTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) {
  const TValue *tm = luaT_gettmbyobj(L, p1, event);
  if (notm(tm)) tm = luaT_gettmbyobj(L, p2, event);
  if (notm(tm)) return 0;
  luaT_callTMres(L, tm, p1, p2, res);
  return 1;
}

void luaT_trybinTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) {
  if (l_likely(luaT_callbinTM(L, p1, p2, res, event))) return;
  switch (event) {
    case TM_BAND: case TM_BOR: case TM_BXOR: case TM_SHL: case TM_SHR: case TM_BNOT:
      if (ttisnumber(p1) && ttisnumber(p2))
        luaG_tointerror(L, p1, p2);
      else
        luaG_opinterror(L, p1, p2, "perform bitwise operation on");
    case TM_CONCAT:
      luaG_concaterror(L, p1, p2);
    case TM_LT: case TM_LE:
      luaG_ordererror(L, p1, p2);
    default:
      luaG_opinterror(L, p1, p2, "perform arithmetic on");
  }
}

void luaT_tryconcatTM(lua_State *L) {
  StkId p1 = L->top.p - 2;
  if (l_unlikely(!luaT_callbinTM(L, s2v(p1), s2v(p1 + 1), p1, TM_CONCAT)))
    luaG_concaterror(L, s2v(p1), s2v(p1 + 1));
}

void luaT_trybinassocTM(lua_State *L, const TValue *p1, const TValue *p2, int flip, StkId res, TMS event) {
  if (flip)
    luaT_trybinTM(L, p2, p1, res, event);
  else
    luaT_trybinTM(L, p1, p2, res, event);
}

void luaT_trybiniTM(lua_State *L, const TValue *p1, lua_Integer i2, int flip, StkId res, TMS event) {
  TValue aux;
  setivalue(&aux, i2);
  luaT_trybinassocTM(L, p1, &aux, flip, res, event);
}

int luaT_callorderTM(lua_State *L, const TValue *p1, const TValue *p2, TMS event) {
  if (luaT_callbinTM(L, p1, p2, L->top.p, event)) // the result lands just above the top
    return !l_isfalse(s2v(L->top.p));
  luaG_ordererror(L, p1, p2); // no fallback from __le to __lt
}

int luaT_callorderiTM(lua_State *L, const TValue *p1, int v2, int flip, int isfloat, TMS event) {
  TValue aux;
  if (isfloat)
    setfltvalue(&aux, cast_num(v2))
  else
    setivalue(&aux, v2)
  const TValue *p2 = &aux;
  if (flip) {
    p2 = p1;
    p1 = &aux;
  }
  return luaT_callorderTM(L, p1, p2, event);
}

// A vararg table: room for the extra arguments in the array and one node for "n".
static void luaT_createvarargtab(lua_State *L, StkId f, int nfix, int nextra) {
  Table *t = luaH_new(L);
  sethvalue2s(L, L->top.p, t); // anchored while it is filled
  L->top.p++;
  luaH_resize(L, t, cast_uint(nextra), 1);
  TValue n;
  setivalue(&n, nextra);
  TValue key;
  setsvalue(L, &key, luaS_newliteral(L, "n"));
  luaH_set(L, t, &key, &n);
  StkId first = f + 1 + nfix;
  for (int i = 0; i < nextra; i++) luaH_setint(L, t, i + 1, s2v(first + i));
}

void luaT_adjustvarargs(lua_State *L, CallInfo *ci, const Proto *p) {
  int nfix = p->numparams;
  int actual = cast_int(L->top.p - ci->func.p) - 1;
  int nextra = actual - nfix;
  if (nextra < 0) nextra = 0; // missing parameters were filled with nil by the call
  if (p->flag & PF_VATAB) {
    ci->u.l.nextraargs = 0; // nothing stays below this frame
    StkId top = L->top.p;
    luaT_createvarargtab(L, ci->func.p, nfix, nextra);
    ptrdiff_t topoff = savestack(L, top);
    luaC_checkGC(L); // the table is anchored above the arguments
    top = restorestack(L, topoff);
    setobjs2s(L, ci->func.p + nfix + 1, top); // the register after the fixed parameters
    L->top.p = top;
    return;
  }
  // Hidden varargs: the frame moves above the extra arguments, which stay where they are.
  ci->u.l.nextraargs = nextra;
  luaD_checkstack(L, p->maxstacksize + 1);
  StkId func = ci->func.p;
  setobjs2s(L, L->top.p++, func); // the function, then the fixed parameters
  for (int i = 1; i <= nfix; i++) {
    setobjs2s(L, L->top.p++, func + i);
    setnilvalue(s2v(func + i)); // the old slot must not keep the value alive
  }
  ci->func.p += actual + 1;
  ci->top.p += actual + 1;
  setnilvalue(s2v(ci->func.p + nfix + 1));
  lua_assert(L->top.p <= ci->top.p && ci->top.p <= L->stack_last.p);
}

// Copies a value between slots outside any state context.
static inline void luaT_copyvalue(TValue *dst, const TValue *src) {
  dst->value_ = src->value_;
  dst->tt_ = src->tt_;
}

lu_byte luaT_getvararg(CallInfo *ci, StkId ra, TValue *rc) {
  int nextra = ci->u.l.nextraargs;
  lua_Integer k;
  bool isint = false;
  if (ttisinteger(rc)) {
    k = ivalue(rc);
    isint = true;
  } else if (ttisfloat(rc)) {
    isint = luaV_flttointeger(fltvalue(rc), &k, F2Ieq);
  }
  if (isint) {
    if (1 <= k && k <= nextra) {
      luaT_copyvalue(s2v(ra), s2v(ci->func.p - nextra + (k - 1)));
      return ttypetag(s2v(ra));
    }
  } else if (ttisstring(rc) && tsslen(tsvalue(rc)) == 1 && getstr(tsvalue(rc))[0] == 'n') {
    setivalue(s2v(ra), nextra);
    return LUA_VNUMINT;
  }
  setnilvalue(s2v(ra));
  return LUA_VNIL;
}

// Largest count a vararg table's "n" may give.
static constexpr lua_Integer luaT_maxvarargn = (cast(lua_Integer, 1) << 30) - 1;

void luaT_getvarargs(lua_State *L, CallInfo *ci, StkId where, int wanted, int vatab) {
  int n;
  Table *h = NULL;
  if (vatab >= 0) {
    const TValue *tv = s2v(ci->func.p + 1 + vatab);
    TValue nv;
    lu_byte tag = LUA_VNIL;
    if (ttistable(tv)) {
      h = hvalue(tv);
      tag = luaH_getshortstr(h, luaS_newliteral(L, "n"), &nv);
    }
    if (tag != LUA_VNUMINT || ivalue(&nv) < 0 || ivalue(&nv) > luaT_maxvarargn)
      luaG_runerror(L, "vararg table has no proper 'n'");
    n = cast_int(ivalue(&nv));
  } else {
    n = ci->u.l.nextraargs;
  }
  if (wanted < 0) {
    wanted = n;
    checkstackGCp(L, n, where); // the hidden arguments move with the stack
    L->top.p = where + n;
  }
  int i = 0;
  if (h != NULL) {
    for (; i < wanted && i < n; i++) {
      TValue v;
      if (tagisempty(luaH_getint(h, i + 1, &v))) setnilvalue(&v);
      setobj2s(L, where + i, &v);
    }
  } else {
    for (; i < wanted && i < n; i++) setobjs2s(L, where + i, ci->func.p - n + i);
  }
  for (; i < wanted; i++) setnilvalue(s2v(where + i));
}
