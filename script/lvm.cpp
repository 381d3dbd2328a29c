// lvm.cpp - The interpreter loop and the language's conversions, arithmetic, comparisons,
// concatenation, length and table access paths.
#include "lvm.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>

#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lnatquick.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Steps a metamethod chain (__index, __newindex) may take before it is taken for a loop.
#define MAXTAGLOOP 2000

// ---------------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------------

// Float to integer when the float lies in [-2^63, 2^63) (NaN never does). The bounds are exact
// powers of two, so the comparisons are exact.
static inline int numtointeger(lua_Number n, lua_Integer *p) {
  if (n >= -9223372036854775808.0 && n < 9223372036854775808.0) {
    *p = static_cast<lua_Integer>(n);
    return 1;
  }
  return 0;
}

// A string that is a whole numeral becomes the number it spells (integer or float).
static int l_strton(const TValue *obj, TValue *result) {
  if (!cvt2num(obj)) return 0;
  TString *st = tsvalue(obj);
  size_t len;
  const char *s = getlstr(st, len);
  return luaO_str2num(s, result) == len + 1;  // every byte must be part of the numeral
}

// Number or numeric string to float. Returns 1 on success, 0 otherwise.
int luaV_tonumber_(const TValue *obj, lua_Number *n) {
  TValue v;
  if (ttisinteger(obj)) {
    *n = cast_num(ivalue(obj));
    return 1;
  }
  if (ttisfloat(obj)) {
    *n = fltvalue(obj);
    return 1;
  }
  if (l_strton(obj, &v)) {
    *n = nvalue(&v);
    return 1;
  }
  return 0;
}

// Float to integer by mode (exact, floor, ceiling). Returns 0 when the result does not fit or
// (mode exact) the float is not integral.
int luaV_flttointeger(lua_Number n, lua_Integer *p, F2Imod mode) {
  lua_Number f = std::floor(n);
  if (n != f) {
    if (mode == F2Ieq) return 0;
    if (mode == F2Iceil) f += 1;
  }
  return numtointeger(f, p);
}

// Number (no strings) to integer by mode. Returns 0 on failure.
int luaV_tointegerns(const TValue *obj, lua_Integer *p, F2Imod mode) {
  if (ttisfloat(obj)) return luaV_flttointeger(fltvalue(obj), p, mode);
  if (ttisinteger(obj)) {
    *p = ivalue(obj);
    return 1;
  }
  return 0;
}

// Number or numeric string to integer by mode. Returns 0 on failure.
int luaV_tointeger(const TValue *obj, lua_Integer *p, F2Imod mode) {
  TValue v;
  if (l_strton(obj, &v)) obj = &v;
  return luaV_tointegerns(obj, p, mode);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic corner cases
// ---------------------------------------------------------------------------------------------

// Whether an integer divisor needs the careful path: 0 raises, -1 could overflow.
#define l_divisorodd(n) (l_castS2U(n) + 1u <= 1u)

// Floor division for a divisor other than 0 and -1.
static inline lua_Integer idivplain(lua_Integer m, lua_Integer n) {
  lua_Integer q = m / n;
  if ((m ^ n) < 0 && m % n != 0) q -= 1;  // signs differ and inexact: round down
  return q;
}

// Modulo with the sign of the divisor, for a divisor other than 0 and -1.
static inline lua_Integer modplain(lua_Integer m, lua_Integer n) {
  lua_Integer r = m % n;
  if (r != 0 && (r ^ n) < 0) r += n;
  return r;
}

// Floor division of integers. Raises "attempt to divide by zero" for n == 0.
lua_Integer luaV_idiv(lua_State *L, lua_Integer m, lua_Integer n) {
  if (l_unlikely(l_divisorodd(n))) {
    if (n == 0) luaG_runerror(L, "attempt to divide by zero");
    return intop(-, 0, m);  // m / -1 without overflow: the minimum integer stays itself
  }
  return idivplain(m, n);
}

// Integer modulo with the sign of the divisor. Raises "attempt to perform 'n%%0'" for n == 0.
lua_Integer luaV_mod(lua_State *L, lua_Integer m, lua_Integer n) {
  if (l_unlikely(l_divisorodd(n))) {
    if (n == 0) luaG_runerror(L, "attempt to perform 'n%%0'");
    return 0;  // m % -1 would overflow for the minimum integer
  }
  return modplain(m, n);
}

// Float modulo with the sign of the divisor. Never raises.
lua_Number luaV_modf(lua_State *L, lua_Number m, lua_Number n) {
  (void)L;
  lua_Number r = std::fmod(m, n);
  if ((r > 0 && n < 0) || (r < 0 && n > 0)) r += n;
  return r;
}

// x shifted left by y (right, zero-filling, for negative y); 0 once the shift reaches 64.
lua_Integer luaV_shiftl(lua_Integer x, lua_Integer y) {
  if (y < 0) {
    if (y <= -64) return 0;
    return intop(>>, x, -y);
  }
  if (y >= 64) return 0;
  return intop(<<, x, y);
}

#define luai_numadd(L, a, b) ((a) + (b))
#define luai_numsub(L, a, b) ((a) - (b))
#define luai_nummul(L, a, b) ((a) * (b))
#define luai_numdiv(L, a, b) ((a) / (b))
#define luai_numunm(L, a) (-(a))
#define luai_numidiv(L, a, b) (std::floor(luai_numdiv(L, a, b)))
#define luai_numpow(L, a, b) (((b) == 2) ? (a) * (a) : std::pow(a, b))

#define l_addi(L, a, b) intop(+, a, b)
#define l_subi(L, a, b) intop(-, a, b)
#define l_muli(L, a, b) intop(*, a, b)
#define l_band(a, b) intop(&, a, b)
#define l_bor(a, b) intop(|, a, b)
#define l_bxor(a, b) intop(^, a, b)

// ---------------------------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------------------------

// Compares two strings by the locale's collation, chunk by chunk so that embedded zeros count.
static int l_strcmp(const TString *ts1, const TString *ts2) {
  size_t rl1, rl2;
  const char *s1 = getlstr(ts1, rl1);
  const char *s2 = getlstr(ts2, rl2);
  for (;;) {
    int temp = std::strcoll(s1, s2);
    if (temp != 0) return temp;
    size_t zl1 = std::strlen(s1);  // equal up to the first zero of each
    size_t zl2 = std::strlen(s2);
    if (zl2 == rl2) return (zl1 == rl1) ? 0 : 1;  // s2 is finished
    if (zl1 == rl1) return -1;                    // s1 is finished, s2 is not
    zl1++;  // skip the chunks and their zero
    zl2++;
    s1 += zl1;
    rl1 -= zl1;
    s2 += zl2;
    rl2 -= zl2;
  }
}

// Whether an integer converts to a float exactly: |i| <= 2^53.
#define l_intfitsf(i) ((l_castS2U(i) + (1ull << 53)) <= (2ull << 53))

static inline int LTintfloat(lua_Integer i, lua_Number f) {
  if (l_intfitsf(i)) return cast_num(i) < f;
  lua_Integer fi;
  if (luaV_flttointeger(f, &fi, F2Iceil)) return i < fi;  // i < f <=> i < ceil(f)
  return f > 0;  // f is out of range (or NaN)
}

static inline int LEintfloat(lua_Integer i, lua_Number f) {
  if (l_intfitsf(i)) return cast_num(i) <= f;
  lua_Integer fi;
  if (luaV_flttointeger(f, &fi, F2Ifloor)) return i <= fi;  // i <= f <=> i <= floor(f)
  return f > 0;
}

static inline int LTfloatint(lua_Number f, lua_Integer i) {
  if (l_intfitsf(i)) return f < cast_num(i);
  lua_Integer fi;
  if (luaV_flttointeger(f, &fi, F2Ifloor)) return fi < i;  // f < i <=> floor(f) < i
  return f < 0;
}

static inline int LEfloatint(lua_Number f, lua_Integer i) {
  if (l_intfitsf(i)) return f <= cast_num(i);
  lua_Integer fi;
  if (luaV_flttointeger(f, &fi, F2Iceil)) return fi <= i;  // f <= i <=> ceil(f) <= i
  return f < 0;
}

// l < r for two numbers of any kind.
static inline int LTnum(const TValue *l, const TValue *r) {
  if (ttisinteger(l)) {
    lua_Integer li = ivalue(l);
    if (ttisinteger(r)) return li < ivalue(r);
    return LTintfloat(li, fltvalue(r));
  }
  lua_Number lf = fltvalue(l);
  if (ttisfloat(r)) return lf < fltvalue(r);
  return LTfloatint(lf, ivalue(r));
}

// l <= r for two numbers of any kind.
static inline int LEnum(const TValue *l, const TValue *r) {
  if (ttisinteger(l)) {
    lua_Integer li = ivalue(l);
    if (ttisinteger(r)) return li <= ivalue(r);
    return LEintfloat(li, fltvalue(r));
  }
  lua_Number lf = fltvalue(l);
  if (ttisfloat(r)) return lf <= fltvalue(r);
  return LEfloatint(lf, ivalue(r));
}

static int lessthanothers(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
  return luaT_callorderTM(L, l, r, TM_LT);
}

static int lessequalothers(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
  return luaT_callorderTM(L, l, r, TM_LE);
}

// l < r with __lt for values that are not two numbers or two strings. May raise.
int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return LTnum(l, r);
  return lessthanothers(L, l, r);
}

// l <= r with __le for values that are not two numbers or two strings. May raise.
int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return LEnum(l, r);
  return lessequalothers(L, l, r);
}

// Equality; with L given, two different tables or full userdata consult __eq (which may raise).
// Without L (raw equality) it never raises.
int luaV_equalobj(lua_State *L, const TValue *t1, const TValue *t2) {
  if (ttypetag(t1) != ttypetag(t2)) {
    if (ttype(t1) != ttype(t2)) return 0;
    if (ttype(t1) == LUA_TNUMBER) {
      // An integer and a float are equal when the float is exactly that integer.
      lua_Integer i1, i2;
      return luaV_tointegerns(t1, &i1, F2Ieq) && luaV_tointegerns(t2, &i2, F2Ieq) && i1 == i2;
    }
    if (ttype(t1) == LUA_TSTRING) return luaS_eqstr(tsvalue(t1), tsvalue(t2));  // short vs long
    return 0;  // e.g. a light native function and a native closure
  }
  const TValue *tm;
  switch (ttypetag(t1)) {
    case LUA_VNIL:
    case LUA_VFALSE:
    case LUA_VTRUE:
      return 1;
    case LUA_VNUMINT:
      return ivalue(t1) == ivalue(t2);
    case LUA_VNUMFLT:
      return fltvalue(t1) == fltvalue(t2);
    case LUA_VLIGHTUSERDATA:
      return pvalue(t1) == pvalue(t2);
    case LUA_VLCF:
      return fvalue(t1) == fvalue(t2);
    case LUA_VSHRSTR:
      return tsvalue(t1) == tsvalue(t2);
    case LUA_VLNGSTR:
      return luaS_eqstr(tsvalue(t1), tsvalue(t2));
    case LUA_VUSERDATA:
      if (uvalue(t1) == uvalue(t2)) return 1;
      if (L == NULL) return 0;
      tm = fasttm(L, uvalue(t1)->metatable, TM_EQ);
      if (tm == NULL) tm = fasttm(L, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_VTABLE:
      if (hvalue(t1) == hvalue(t2)) return 1;
      if (L == NULL) return 0;
      tm = fasttm(L, hvalue(t1)->metatable, TM_EQ);
      if (tm == NULL) tm = fasttm(L, hvalue(t2)->metatable, TM_EQ);
      break;
    default:
      return gcvalue(t1) == gcvalue(t2);
  }
  if (tm == NULL) return 0;
  lu_byte tag = luaT_callTMres(L, tm, t1, t2, L->top.p);
  return !tagisfalse(tag);
}

// ---------------------------------------------------------------------------------------------
// Length and concatenation
// ---------------------------------------------------------------------------------------------

// Stores #rb (with __len) into ra. May raise ("get length of" a value without __len).
void luaV_objlen(lua_State *L, StkId ra, const TValue *rb) {
  const TValue *tm;
  switch (ttypetag(rb)) {
    case LUA_VTABLE: {
      Table *h = hvalue(rb);
      tm = fasttm(L, h->metatable, TM_LEN);
      if (tm != NULL) break;
      setivalue(s2v(ra), l_castU2S(luaH_getn(L, h)));
      return;
    }
    case LUA_VSHRSTR:
      setivalue(s2v(ra), tsvalue(rb)->shrlen);
      return;
    case LUA_VLNGSTR:
      setivalue(s2v(ra), cast(lua_Integer, tsvalue(rb)->u.lnglen));
      return;
    default:
      tm = luaT_gettmbyobj(L, rb, TM_LEN);
      if (l_unlikely(notm(tm))) luaG_typeerror(L, rb, "get length of");
      break;
  }
  luaT_callTMres(L, tm, rb, rb, ra);
}

// Decimal length of an integer as LUA_INTEGER_FMT writes it.
static inline size_t intlen(lua_Integer i) {
  lua_Unsigned u = (i < 0) ? 0u - l_castS2U(i) : l_castS2U(i);
  size_t n = (i < 0) ? 2 : 1;
  for (; u >= 10000; u /= 10000) n += 4;
  for (; u >= 10; u /= 10) n++;
  return n;
}

// The two-digit decimal strings "00" to "99", one after the other.
static const char luaV_digitpairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes integer i in decimal so that its last digit lands just before end, two digits a
// step; answers where its first character went.
static inline char *writeintbefore(char *end, lua_Integer i) {
  lua_Unsigned u = (i < 0) ? 0u - l_castS2U(i) : l_castS2U(i);
  char *d = end;
  while (u >= 100) {
    const char *pair = luaV_digitpairs + 2 * (u % 100);
    u /= 100;
    *--d = pair[1];
    *--d = pair[0];
  }
  if (u >= 10) {
    *--d = luaV_digitpairs[2 * u + 1];
    *--d = luaV_digitpairs[2 * u];
  } else {
    *--d = cast_char('0' + cast_int(u));
  }
  if (i < 0) *--d = '-';
  return d;
}

// Whether o can be joined: a string, an integer (its digits are written straight into the
// result, without a string object of its own), or a float, which becomes a string in place.
static inline bool concatable(lua_State *L, TValue *o) {
  if (ttisstring(o) || ttisinteger(o)) return true;
  if (ttisfloat(o)) {
    luaO_tostring(L, o);
    return true;
  }
  return false;
}

// Length of a joinable value.
static inline size_t concatlen(const TValue *o) {
  return ttisstring(o) ? tsslen(tsvalue(o)) : intlen(ivalue(o));
}

// Turns a number into a string in place (strings stay as they are).
static void concattostring(lua_State *L, TValue *o) {
  if (ttisinteger(o)) {
    char buff[LUAI_MAXSHORTLEN];
    char *first = writeintbefore(buff + sizeof(buff), ivalue(o));
    setsvalue(L, o, luaS_newlstr(L, first, cast_sizet(buff + sizeof(buff) - first)));
  } else if (ttisfloat(o)) {
    luaO_tostring(L, o);
  }
}

#define isemptystr(o) (ttisshrstring(o) && tsvalue(o)->shrlen == 0)

// Copies l bytes; the short pieces most joins are made of go without a library call, as two
// overlapping fixed-size moves.
static inline void copyshort(char *d, const char *s, size_t l) {
  if (l >= 8 && l <= 16) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + l - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + l - 8, &b, 8);
  } else if (l >= 4 && l < 8) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + l - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + l - 4, &b, 4);
  } else if (l < 4) {
    for (size_t i = 0; i < l; i++) d[i] = s[i];
  } else {
    std::memcpy(d, s, l);
  }
}

// Copies the n joinable values ending just below top into the tl bytes at buff, last value
// first, so that integers can be written backwards without knowing their lengths.
static void copy2buff(StkId top, int n, char *buff, size_t tl) {
  char *end = buff + tl;
  for (int j = 1; j <= n; j++) {
    const TValue *o = s2v(top - j);
    if (ttisstring(o)) {
      size_t l;
      const char *s = getlstr(tsvalue(o), l);
      end -= l;
      copyshort(end, s, l);
    } else {
      end = writeintbefore(end, ivalue(o));
    }
  }
  lua_assert(end == buff);
}

// Longest join result looked for among the interned strings before a new one is made.
#define CONCAT_SHAREDLEN 12
static_assert(CONCAT_SHAREDLEN <= LUAI_MAXSHORTLEN, "results looked for are short strings");

// The entry of the join cache (global_State::joincache) for prefix .. n.
static inline luaS_JoinEntry *joincacheslot(global_State *g, const TString *prefix, lua_Integer n) {
  uint64_t h = ((reinterpret_cast<uintptr_t>(prefix) >> 4) ^ l_castS2U(n)) * 0x9E3779B97F4A7C15ull;
  return &g->joincache[h >> (64 - JOINCACHE_LOG)];
}

// The join prefix .. n put at ra when je, its entry in the join cache, holds it (concatshort2's
// first answer, also given in the loop without a call). A string kept out of the table that
// was linked to an interned twin since (used as a key) gives way to the twin, as a new join
// would find it; a key wants the interned string. False, with nothing changed, for anything
// else (which the full join then handles).
static inline bool joincachehit(luaS_JoinEntry *je, TString *prefix, lua_Integer n, StkId ra, bool askey) {
  if (je->prefix != prefix || je->n != n) return false;
  if (je->tt != LUA_VSHRSTR) {
    if (TString *twin = luaS_twin(je->ts)) *je = {prefix, n, twin, LUA_VSHRSTR};
    else if (askey) return false;
  }
  TValue *res = s2v(ra);
  val_(res).gc = obj2gco(je->ts);
  settt_(res, ctb(je->tt));
  return true;
}

// joincachehit for the two values at ra when they are a string and an integer.
static inline bool concatcached(lua_State *L, StkId ra, bool askey) {
  const TValue *a = s2v(ra), *b = s2v(ra + 1);
  if (!ttisstring(a) || !ttisinteger(b)) return false;
  return joincachehit(joincacheslot(G(L), tsvalue(a), ivalue(b)), tsvalue(a), ivalue(b), ra, askey);
}

// The join of the two values on top of the stack when it is a non-empty string and an integer
// or another non-empty string making at most CONCAT_SHAREDLEN bytes (a prefix and a number, a
// tag): the result the general loop below would give, made without it. Answers false, with
// nothing changed, for anything else.
static inline bool concatshort2(lua_State *L, StkId top, bool askey) {
  const TValue *a = s2v(top - 2), *b = s2v(top - 1);
  if (!ttisstring(a)) return false;
  size_t la;
  const char *sa = getlstr(tsvalue(a), la);
  if (la == 0 || la >= CONCAT_SHAREDLEN) return false;
  char buff[CONCAT_SHAREDLEN];
  size_t tl;
  luaS_JoinEntry *je = NULL;
  if (ttisinteger(b)) {
    je = joincacheslot(G(L), tsvalue(a), ivalue(b));  // filled below with the string made
    if (joincachehit(je, tsvalue(a), ivalue(b), top - 2, askey)) {
      L->top.p = top - 1;
      return true;
    }
    char digits[24];
    char *first = writeintbefore(digits + sizeof(digits), ivalue(b));
    size_t lb = cast_sizet(digits + sizeof(digits) - first);
    tl = la + lb;
    if (tl > CONCAT_SHAREDLEN) return false;
    std::memcpy(buff + la, first, lb);
  } else if (ttisstring(b)) {
    size_t lb;
    const char *sb = getlstr(tsvalue(b), lb);
    tl = la + lb;
    if (lb == 0 || tl > CONCAT_SHAREDLEN) return false;
    std::memcpy(buff + la, sb, lb);
  } else {
    return false;
  }
  std::memcpy(buff, sa, la);
  TString *ts = askey ? luaS_newlstr(L, buff, tl) : luaS_newkept(L, buff, tl);
  if (je != NULL) *je = {tsvalue(a), ivalue(b), ts, ts->tt};
  setsvalue2s(L, top - 2, ts);
  L->top.p = top - 1;
  return true;
}

// Joins the total values on top of the stack into one left at the first one's place (with
// __concat where a value is neither string nor number). May raise.
void luaV_concat(lua_State *L, int total, bool askey) {
  if (total == 1) return;
  if (total == 2 && concatshort2(L, L->top.p, askey)) return;
  // Longest result: the largest object size minus the string header, as a fixed figure.
  const size_t maxlen = cast_sizet(LUA_MAXINTEGER) - 48;
  do {
    StkId top = L->top.p;
    int n = 2;  // values joined in this round
    if (!(ttisstring(s2v(top - 2)) || cvt2str(s2v(top - 2))) || !concatable(L, s2v(top - 1))) {
      luaT_tryconcatTM(L);
    } else if (isemptystr(s2v(top - 1))) {
      concattostring(L, s2v(top - 2));  // the result is the first operand as a string
    } else if (isemptystr(s2v(top - 2))) {
      concattostring(L, s2v(top - 1));
      setobjs2s(L, top - 2, top - 1);
    } else {
      // Gather as many strings (and numbers) as possible.
      size_t tl = concatlen(s2v(top - 1));
      for (n = 1; n < total && concatable(L, s2v(top - n - 1)); n++) {
        size_t l = concatlen(s2v(top - n - 1));
        if (l_unlikely(l >= maxlen - tl)) {
          L->top.p = top - total;  // drop the operands before raising
          luaG_runerror(L, "string length overflow");
        }
        tl += l;
      }
      // Short results stay out of the string table too: most are dropped soon, and interning
      // each one costs a probe of a large table. They equal their interned twins, and tables
      // file them as those twins. A key is interned at once: its twin would be made anyway.
      // A very short result (a prefix and a small number, a tag) is one of few values, which
      // is often interned already: that string serves, with no new object to make, sweep and
      // compare byte by byte when it is looked up as a key.
      TString *ts;
      if (tl <= CONCAT_SHAREDLEN || (askey && tl <= LUAI_MAXSHORTLEN)) {
        char buff[LUAI_MAXSHORTLEN];
        copy2buff(top, n, buff, tl);
        ts = askey ? luaS_newlstr(L, buff, tl) : luaS_newkept(L, buff, tl);
      } else {
        ts = luaS_createlngstrobj(L, tl);
        copy2buff(top, n, getlngstr(ts), tl);
      }
      setsvalue2s(L, top - n, ts);
    }
    total -= n - 1;
    L->top.p -= n - 1;
  } while (total > 1);
}

// ---------------------------------------------------------------------------------------------
// Table access through metamethods
// ---------------------------------------------------------------------------------------------

// Raw read of t[key] into res (res untouched when absent); the raw tag. Short-string keys,
// the usual case of a class's __index table, skip the general lookup's dispatch.
static inline lu_byte rawget(const TValue *t, const TValue *key, TValue *res) {
  lu_byte tag;
  TValue v;
  if (ttisshrstring(key)) luaV_fastget(t, tsvalue(key), &v, luaH_fastgetshortstr, tag);
  else luaV_fastget(t, key, &v, luaH_get, tag);
  if (!tagisempty(tag)) setobj(nullptr, res, &v);
  return tag;
}

// Completes t[key] after the raw read failed (tag: its result). The value goes to val; the
// answer is its tag. May raise (indexing a non-table without __index, a metamethod error,
// "'__index' chain too long; possible loop").
// A table's __index metamethod, or NULL; as fasttm, with the lookup inline (class chains walk
// here once per level).
static inline const TValue *indextmname(Table *mt, TString *name) {
  if (mt == NULL || (mt->flags & (1u << TM_INDEX))) return NULL;
  const TValue *tm = luaH_Hfastshortstr(mt, name);
  if (notm(tm)) {
    mt->flags |= cast_byte(1u << TM_INDEX);  // remember the absence until a key is added
    return NULL;
  }
  return tm;
}

static inline const TValue *indextm(lua_State *L, Table *mt) { return indextmname(mt, G(L)->tmname[TM_INDEX]); }

// The native function of a metamethod value, or NULL for anything else.
static inline lua_CFunction nativeof(const TValue *tm) {
  if (ttisCclosure(tm)) return clCvalue(tm)->f;
  if (ttislcf(tm)) return fvalue(tm);
  return NULL;
}

// Whether a member-access shortcut may run now: a short-string key, no call or return hook
// that would miss the metamethod's call, and room for the shortcut's pushes without growing
// the stack (the caller's pointers into it must stay valid when the shortcut declines).
static inline bool fastudok(lua_State *L, const TValue *key) {
  return ttisshrstring(key) && !(L->hookmask & (LUA_MASKCALL | LUA_MASKRET)) &&
         L->stack_last.p - L->top.p > LUA_MINSTACK;
}

// Gives the current record room for LUA_MINSTACK pushes above the top (the interface checks
// pushes against the record's top) and answers the old record top, to be put back.
static inline ptrdiff_t fastudopen(lua_State *L) {
  CallInfo *ci = L->ci;
  ptrdiff_t citop = savestack(L, ci->top.p);
  if (ci->top.p < L->top.p + LUA_MINSTACK) ci->top.p = L->top.p + LUA_MINSTACK;
  return citop;
}

// Runs the member-read shortcut fast for key of the full userdata t. Answers the tag of the
// value it put in val, or -1 when it declined (then nothing has changed). The caller made
// sure of room for the shortcut's pushes (fastudok).
static inline int runfastudget(lua_State *L, lua_FastIndex fast, const TValue *t, const TValue *key, StkId val) {
  Udata *u = uvalue(t);
  TString *ks = tsvalue(key);
  StkId stack = L->stack.p, top = L->top.p;
#if defined(VEK_ASSERT)
  // only the assertions of the interface check pushes against the record's top
  ptrdiff_t citop = fastudopen(L);
#endif
  int n = fast(L, getudatamem(u), u->metatable, getshrstr(ks), cast_sizet(ks->shrlen));
#if defined(VEK_ASSERT)
  L->ci->top.p = restorestack(L, citop);
#endif
  if (n == 0) return -1;
  if (l_unlikely(L->stack.p != stack)) {
    // a collection during the shortcut ran a finalizer that grew the stack: the pointers
    // into it moved with it
    val = L->stack.p + (val - stack);
    top = L->stack.p + (top - stack);
  }
  setobjs2s(L, val, L->top.p - 1);
  L->top.p = top;
  return ttypetag(s2v(val));
}

// The shortcut registered for the native function f (lua_setfastindex), or NULL.
static inline lua_FastIndex fastgetof(global_State *g, lua_CFunction f) {
  for (int i = 0; i < g->nfastget; i++)
    if (g->fastget[i].f == f) return g->fastget[i].fast;
  return NULL;
}

// Remembers tm, the __index of metatable mt and a native function f, with its shortcut fast
// (NULL when it has none), for the next reads through mt (rememberedfastget).
static inline void rememberfastget(global_State *g, Table *mt, const TValue *tm, lua_CFunction f, lua_FastIndex fast) {
  g->fastgetmt = mt;
  // a node's value opens it, and the value found is a node's
  g->fastgetnode = cast_uint(cast(const Node *, cast(const void *, tm)) - mt->node);
  g->fastgetf = f;
  g->fastgetfast = fast;
}

// Reads key of the full userdata t through the shortcut registered for its __index function
// tm (lua_setfastindex), and remembers the metatable's __index node for the next read.
// Answers the tag of the value it put in val, or -1 when there is no shortcut or it declined
// (then nothing has changed).
static int fastudget(lua_State *L, const TValue *tm, const TValue *t, const TValue *key, StkId val) {
  if (!fastudok(L, key)) return -1;
  global_State *g = G(L);
  lua_CFunction f = nativeof(tm);
  if (f == NULL) return -1;
  lua_FastIndex fast = fastgetof(g, f);
  if (fast == NULL) return -1;
  Table *mt = uvalue(t)->metatable;
  if (mt != NULL && tm != &G(L)->nilvalue) rememberfastget(g, mt, tm, f, fast);
  return runfastudget(L, fast, t, key, val);
}

// The __index node remembered for metatable mt (see global_State::fastgetmt), still valid:
// inside mt's node array, keyed __index, and holding the remembered function. (A table
// without nodes has only the shared empty node, whose key is nil.)
static inline const Node *rememberedfastget(global_State *g, Table *mt) {
  if (mt != g->fastgetmt || mt == NULL || g->fastgetnode >= cast_uint(sizenode(mt))) return NULL;
  const Node *node = gnode(mt, g->fastgetnode);
  if (!keyisshrstr(node) || keystrval(node) != g->tmname[TM_INDEX]) return NULL;
  if (nativeof(gval(node)) != g->fastgetf) return NULL;
  return node;
}

// Writes key of the full userdata t through the shortcut registered for its __newindex
// function tm (lua_setfastnewindex). Answers 1 when the shortcut did the write, 0 when there
// is none or it declined.
static int fastudset(lua_State *L, const TValue *tm, const TValue *t, const TValue *key, const TValue *v) {
  if (!fastudok(L, key)) return 0;
  global_State *g = G(L);
  lua_CFunction f = nativeof(tm);
  lua_FastNewIndex fast = NULL;
  for (int i = 0; i < g->nfastset; i++) {
    if (g->fastset[i].f == f) {
      fast = g->fastset[i].fast;
      break;
    }
  }
  if (fast == NULL || f == NULL) return 0;
  Udata *u = uvalue(t);
  TString *ks = tsvalue(key);
  StkId top = L->top.p;
  setobj2s(L, top, v);  // the value, where the shortcut reads it (index -1)
  L->top.p = top + 1;
  ptrdiff_t topoff = savestack(L, top);
  ptrdiff_t citop = fastudopen(L);
  int n = fast(L, getudatamem(u), u->metatable, getshrstr(ks), cast_sizet(ks->shrlen));
  L->ci->top.p = restorestack(L, citop);
  L->top.p = restorestack(L, topoff);
  return n;
}

// luaV_finishget's loop entered at level loop: t is the value the previous levels arrived
// at (indexing a value at level loop counts against the chain limit as it would have).
static lu_byte finishgetfrom(lua_State *L, const TValue *t, const TValue *key, StkId val, lu_byte tag, int loop) {
  for (; loop < MAXTAGLOOP; loop++) {
    const TValue *tm;
    if (tag == LUA_VNOTABLE) {
      tm = luaT_gettmbyobj(L, t, TM_INDEX);
      if (l_unlikely(notm(tm))) luaG_typeerror(L, t, "index");
    } else {
      tm = indextm(L, hvalue(t)->metatable);
      if (tm == NULL) {
        setnilvalue(s2v(val));
        return LUA_VNIL;
      }
    }
    if (ttisfunction(tm)) {
      if (G(L)->nfastget != 0 && ttisfulluserdata(t)) {
        int ftag = fastudget(L, tm, t, key, val);
        if (ftag >= 0) return cast_byte(ftag);
      }
      return luaT_callTMres(L, tm, t, key, val);
    }
    t = tm;  // go on with the metamethod as the indexed value
    tag = rawget(t, key, s2v(val));
    if (!tagisempty(tag)) return tag;
  }
  luaG_runerror(L, "'__index' chain too long; possible loop");
}

lu_byte luaV_finishget(lua_State *L, const TValue *t, TValue *key, StkId val, lu_byte tag) {
  return finishgetfrom(L, t, key, val, tag, 0);
}

// The pair of class-cache entries that may hold the look-up of key through the chain that
// starts at the metatable mt. Two places per pair: with one, two look-ups of a hot loop that
// happen to share it (a matter of addresses and the string seed) would push each other out
// at every read.
static inline unsigned classplace(const Table *mt, const TString *key) {
  return (((point2uint(mt) >> 4) ^ key->hash) & (CLASSCACHE_N / 2 - 1)) * 2;
}
static inline ClassEntry *classslot(ClassEntry *cache, const Table *mt, const TString *key) {
  return &cache[classplace(mt, key)];
}
static inline const ClassEntry *classslot(const ClassEntry *cache, const Table *mt, const TString *key) {
  return &cache[classplace(mt, key)];
}

// The second pair of a look-up, where an entry pushed out of its first pair goes: three or
// more look-ups of one loop that share a first pair (about one string seed in four for a
// program with a few dozen of them) would otherwise walk their chains at every read. Mixed
// differently from classplace, so that look-ups sharing one first pair part here.
static inline unsigned classplace2(const Table *mt, const TString *key) {
  unsigned h = (point2uint(mt) >> 4) * 0x9E3779B1u ^ (key->hash >> 7) ^ key->hash;
  return ((h >> 8) & (CLASSCACHE_N / 2 - 1)) * 2;
}

// Whether the entry cs, found for the right metatable and key, still holds: nothing stored
// under the key or "__index" anywhere and no collection since it was made (the epoch), and
// every table the chain passed through still leads on through the same metatable.
// An absent entry also needs every table of the chain still without the key: stores under
// its key do not move the epoch.
static inline bool classvalid(const ClassEntry &cs) {
  if (cs.epoch != luaH_classepoch.load(std::memory_order_relaxed)) return false;
  for (int i = 0; i < cs.nvia; i++) {
    if (cs.via[i]->metatable != cs.viamt[i]) return false;
    if (cs.absent && !isempty(luaH_Hfastshortstr(cs.via[i], cs.key))) return false;
  }
  return true;
}

// Fills the class-cache entry for key read through the chain from the metatable mt, whose
// tables via[0..nvia-1] missed it (the value, nil for an absent entry, is the caller's to
// set); answers the entry, or NULL when the cache could not be made. "__index" (name) is
// marked: a store under it anywhere forgets every entry.
static ClassEntry *classremember(lua_State *L, Table *mt, TString *key, TString *name, Table *const *via,
                                 int nvia, bool absent) {
  global_State *g = G(L);
  if (g->classcache == NULL) {  // the first: made empty (mt NULL never matches)
    void *block = (*g->frealloc)(g->ud, NULL, 0, sizeof(ClassEntry) * CLASSCACHE_N);
    if (block == NULL) return NULL;  // no room: nothing remembered
    std::memset(block, 0, sizeof(ClassEntry) * CLASSCACHE_N);
    g->classcache = static_cast<ClassEntry *>(block);
  }
  ClassEntry *cs = classslot(g->classcache, mt, key);
  // The newest goes first; the one it displaces moves to the second place, unless it is the
  // same look-up gone stale, and the one there moves on to the first place of its second
  // pair (see classplace2), unless it is empty or this same look-up.
  if (cs[0].mt != mt || cs[0].key != key) {
    if (cs[1].mt != NULL && (cs[1].mt != mt || cs[1].key != key)) {
      ClassEntry *far = &g->classcache[classplace2(cs[1].mt, cs[1].key)];
      if (far != cs) {
        far[1] = far[0];
        far[0] = cs[1];
      }
    }
    cs[1] = cs[0];
  }
  name->extra |= STRCLASSKEY;
  cs->mt = mt;
  cs->key = key;
  cs->nvia = nvia;
  cs->absent = absent;
  for (int i = 0; i < nvia; i++) {
    cs->via[i] = via[i];
    cs->viamt[i] = via[i]->metatable;
  }
  setnilvalue(&cs->val);
  cs->epoch = luaH_classepoch.load(std::memory_order_relaxed);
  return cs;
}

// A read of the short-string key from the table *pt that missed it, the usual shape of an
// object whose methods live in a class: walks the chain of __index tables inline, without
// the general loop, and stops at the first table that holds the key or whose metatable has
// no __index; *ploop is the level of *pt in that loop (0 for the indexed value itself).
// Answers the tag of the value put in val (nil at the end of the chain), or -1 when the chain
// goes on in some other way (an __index function, a non-table, the chain limit): then *pt
// and *ploop tell finishgetfrom where to take over, and val is untouched. Nothing here can
// raise or call a metamethod, and nothing the collector counts is allocated.
// From level 0 a value (or its absence) found by a walk through tables only is remembered in the class cache
// under the metatable and the key, and a later read of the key from any table with that
// metatable that misses it takes the value from there while the entry is valid.
// classget's walk, out of line: the interpreter keeps only the look-up in the class cache.
// remember: the walk starts at level 0 and what it finds goes into the cache.
[[gnu::noinline]] static int classwalk(lua_State *L, const TValue **pt, TString *key, StkId val,
                                       int *ploop, bool remember) {
  const TValue *t = *pt;
  Table *h = hvalue(t);
  // The metatable the answer is remembered under, read now: val may be the very slot that
  // holds the table (`obj = obj.field`), and the value found overwrites it.
  Table *startmt = h->metatable;
  TString *name = G(L)->tmname[TM_INDEX];  // once: the stores below might alias it for the compiler
  Table *via[CLASSVIA_MAX];
  int nvia = 0;
  for (int loop = *ploop; loop < MAXTAGLOOP; loop++) {
    const TValue *tm = indextmname(h->metatable, name);
    if (tm == NULL) {
      setnilvalue(s2v(val));
      // Remembered as absent, with no mark on the key: objects often hold a field only some
      // of the time (an optional field), and a marked key would make every store to it take
      // the long way. The check of the entry probes the chain's tables instead.
      if (remember && nvia > 0 && nvia <= CLASSVIA_MAX) classremember(L, startmt, key, name, via, nvia, true);
      return LUA_VNIL;
    }
    if (l_unlikely(!ttistable(tm))) {
      *pt = t;
      *ploop = loop;
      return -1;
    }
    t = tm;
    h = hvalue(tm);
    lu_byte tag = luaH_fastgetshortstr(h, key, s2v(val));
    if (tagisempty(tag)) {
      if (nvia < CLASSVIA_MAX) via[nvia] = h;
      nvia++;
      continue;
    }
    // Found: remember the walk, with the key marked so that any store under it forgets it.
    if (remember && nvia <= CLASSVIA_MAX) {
      key->extra |= STRCLASSKEY;
      if (ClassEntry *cs = classremember(L, startmt, key, name, via, nvia, false)) setobj(L, &cs->val, s2v(val));
    }
    return tag;
  }
  *pt = t;
  *ploop = MAXTAGLOOP;
  return -1;
}

// classcached for a look-up missing from its first pair: its second pair.
[[gnu::noinline]] static const ClassEntry *classcachedfar(const ClassEntry *cache, const Table *mt,
                                                          const TString *key) {
  if (mt == NULL) return NULL;
  const ClassEntry *cs = &cache[classplace2(mt, key)];
  if (cs->mt != mt || cs->key != key) {
    cs++;
    if (cs->mt != mt || cs->key != key) return NULL;
  }
  return classvalid(*cs) ? cs : NULL;
}

// The valid class-cache entry for a read of key that missed a table whose metatable is mt,
// or NULL. (mt may be NULL: no entry is made under NULL, and the empty ones have no key.)
static inline const ClassEntry *classcached(const global_State *g, const Table *mt, const TString *key) {
  const ClassEntry *cache = g->classcache;
  if (cache == NULL) return NULL;
  const ClassEntry *cs = classslot(cache, mt, key);
  if (cs->mt != mt || cs->key != key) {
    cs++;
    if (cs->mt != mt || cs->key != key) return classcachedfar(cache, mt, key);
  }
  return classvalid(*cs) ? cs : NULL;
}

static inline int classget(lua_State *L, const TValue **pt, TString *key, StkId val, int *ploop) {
  if (*ploop != 0) return classwalk(L, pt, key, val, ploop, false);
  Table *mt = hvalue(*pt)->metatable;
  if (mt == NULL) {
    setnilvalue(s2v(val));
    return LUA_VNIL;
  }
  if (const ClassEntry *cs = classcached(G(L), mt, key)) {
    setobj2s(L, val, &cs->val);
    return rawtt(&cs->val);
  }
  return classwalk(L, pt, key, val, ploop, true);
}

// The place of the pair whose GETFIELD is at pc.
static inline unsigned globalpairplace(const Instruction *pc) {
  return (point2uint(pc) >> 2) & (GLOBALPAIR_N - 1);
}

// The valid remembered pair whose GETFIELD is at pc, over env, or NULL (see GlobalPair).
static inline const GlobalPair *globalpaircached(const global_State *g, const Instruction *pc, const Table *env) {
  const GlobalPair *gp = g->globalpairs + globalpairplace(pc);
  if (gp->pc != pc || gp->env != env || gp->epoch != luaH_classepoch.load(std::memory_order_relaxed)) return NULL;
  return gp;
}

// Remembers the pair of the GETTABUP that read name from env and of the GETFIELD at pc, which
// reads a field of its result. Served only when env holds a table under name and that table a
// function under the field: functions in library tables are seldom stored, and each store
// under a marked name takes the long way. A place held by another pair stays with it until the
// epoch moves, so that two reads sharing a place do not take turns at remembering.
[[gnu::noinline]] static void globalpairremember(lua_State *L, const Instruction *pc, Table *env,
                                                 TString *name, TValue *k) {
  global_State *g = G(L);
  if (g->globalpairs == luaE_noglobalpairs) {
    void *block = (*g->frealloc)(g->ud, NULL, 0, sizeof(GlobalPair) * GLOBALPAIR_N);
    if (block == NULL) return;  // no room: nothing remembered
    std::memset(block, 0, sizeof(GlobalPair) * GLOBALPAIR_N);
    g->globalpairs = static_cast<GlobalPair *>(block);
  }
  std::uint64_t epoch = luaH_classepoch.load(std::memory_order_relaxed);
  GlobalPair *gp = g->globalpairs + globalpairplace(pc);
  if (gp->pc != NULL && gp->pc != pc && gp->epoch == epoch) return;
  const TValue *fk = k + GETARG_C(*pc);
  lua_assert(ttisshrstring(fk));
  TString *field = tsvalue(fk);
  gp->lib = NULL;
  setnilvalue(&gp->val);
  const TValue *lib = luaH_Hfastshortstr(env, name);
  if (ttistable(lib)) {
    const TValue *f = luaH_Hfastshortstr(hvalue(lib), field);
    if (ttisfunction(f)) {
      name->extra |= STRCLASSKEY;
      field->extra |= STRCLASSKEY;
      gp->lib = hvalue(lib);
      setobj(L, &gp->val, f);
    }
  }
  gp->pc = pc;
  gp->env = env;
  gp->epoch = epoch;
}

// GETFIELD and SELF on a full userdata: through an __index function, its member-read
// shortcut, else the call of the function; through an __index table, the read of that table
// and its class chain. All as luaV_finishget would do it. Answers the tag of the value put in
// val, or -1 when luaV_finishget must run (no metatable, no __index, or an __index that is
// neither a function nor a table). key is a short string (a constant of these opcodes).
static int udgetfield(lua_State *L, const TValue *t, const TValue *key, StkId val) {
  lua_assert(ttisshrstring(key));
  global_State *g = G(L);
  Table *mt = uvalue(t)->metatable;
  if (const Node *node = rememberedfastget(g, mt)) {
    lua_FastIndex fast = g->fastgetfast;
    if (fast != NULL && !(L->hookmask & (LUA_MASKCALL | LUA_MASKRET)) &&
        L->stack_last.p - L->top.p > LUA_MINSTACK) {
      int tag = runfastudget(L, fast, t, key, val);
      if (tag >= 0) return tag;
    }
    return luaT_callTMres(L, gval(node), t, key, val);
  }
  const TValue *tm = fasttm(L, mt, TM_INDEX);
  if (tm == NULL) return -1;
  if (ttistable(tm)) {
    // the first level of luaV_finishget's loop done here, with the __index found once
    lu_byte tag = luaH_fastgetshortstr(hvalue(tm), tsvalue(key), s2v(val));
    if (!tagisempty(tag)) return tag;
    int loop = 1;
    int ctag = classget(L, &tm, tsvalue(key), val, &loop);
    return ctag >= 0 ? ctag : finishgetfrom(L, tm, key, val, LUA_VABSTKEY, loop);
  }
  if (!ttisfunction(tm)) return -1;
  if (lua_CFunction f = nativeof(tm)) {
    // remembered with or without a shortcut: a native __index without one is then called
    // straight away on the next reads
    lua_FastIndex fast = fastgetof(g, f);
    rememberfastget(g, mt, tm, f, fast);
    if (fast != NULL && fastudok(L, key)) {
      int tag = runfastudget(L, fast, t, key, val);
      if (tag >= 0) return tag;
    }
  }
  return luaT_callTMres(L, tm, t, key, val);
}

// Completes t[key] = val after the raw pre-set failed (hres: its code). May raise.
void luaV_finishset(lua_State *L, const TValue *t, TValue *key, TValue *val, int hres) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue *tm;
    if (hres != HNOTATABLE) {
      Table *h = hvalue(t);
      tm = fasttm(L, h->metatable, TM_NEWINDEX);
      // A present array slot (the pre-set leaves those of tables with a __newindex here) is
      // stored raw, as the language has it, unless the table is read-only.
      if (tm == NULL || (hres < 0 && !tagisempty(*getArrTag(h, cast_uint(~hres))) && !luaT_isreadonlytm(tm))) {
        luaH_finishset(L, h, key, val, hres);
        invalidateTMcache(h);  // a new key may be a metamethod name
        luaC_barrierback(L, obj2gco(h), val);
        return;
      }
    } else {
      tm = luaT_gettmbyobj(L, t, TM_NEWINDEX);
      if (l_unlikely(notm(tm))) luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      if (G(L)->nfastset != 0 && ttisfulluserdata(t) && fastudset(L, tm, t, key, val)) return;
      luaT_callTM(L, tm, t, key, val);
      return;
    }
    t = tm;  // repeat the store on the metamethod
    luaV_fastset(t, key, val, hres, luaH_pset);
    if (hres == HOK) {
      luaV_finishfastset(L, t, val);
      return;
    }
  }
  luaG_runerror(L, "'__newindex' chain too long; possible loop");
}

// ---------------------------------------------------------------------------------------------
// Numeric for loop
// ---------------------------------------------------------------------------------------------

// Integer limit of an integer loop; answers 1 when the loop must be skipped.
static int forlimit(lua_State *L, lua_Integer init, const TValue *lim, lua_Integer *p, lua_Integer step) {
  if (ttisinteger(lim)) {
    *p = ivalue(lim);  // the usual case, without the conversions
  } else if (!luaV_tointeger(lim, p, (step < 0 ? F2Iceil : F2Ifloor))) {
    lua_Number flim;
    if (!tonumber(lim, &flim)) luaG_forerror(L, lim, "limit");
    // A float out of integer range (or NaN).
    if (0 < flim) {
      if (step < 0) return 1;
      *p = LUA_MAXINTEGER;
    } else {
      if (step > 0) return 1;
      *p = LUA_MININTEGER;
    }
  }
  return (step > 0) ? init > *p : init < *p;
}

// Prepares a numeric loop from R[A] = init, R[A+1] = limit, R[A+2] = step. Integer loop:
// R[A] = iterations left after the first, R[A+1] = step, R[A+2] = control. Float loop:
// R[A] = limit, R[A+1] = step, R[A+2] = control. Answers 1 when the loop does not run.
static int forprep(lua_State *L, StkId ra) {
  TValue *pinit = s2v(ra);
  TValue *plimit = s2v(ra + 1);
  TValue *pstep = s2v(ra + 2);
  if (ttisinteger(pinit) && ttisinteger(pstep)) {
    lua_Integer init = ivalue(pinit);
    lua_Integer step = ivalue(pstep);
    lua_Integer limit;
    if (step == 0) luaG_runerror(L, "'for' step is zero");
    if (forlimit(L, init, plimit, &limit, step)) return 1;
    // The iteration count in unsigned arithmetic cannot overflow.
    lua_Unsigned count;
    if (step > 0) {
      count = l_castS2U(limit) - l_castS2U(init);
      if (step != 1) count /= l_castS2U(step);
    } else {
      count = l_castS2U(init) - l_castS2U(limit);
      count /= (0u - l_castS2U(step));
    }
    setivalue(s2v(ra), l_castU2S(count));
    setivalue(s2v(ra + 1), step);
    setivalue(s2v(ra + 2), init);
    return 0;
  }
  lua_Number init, flimit, step;
  if (l_unlikely(!tonumber(plimit, &flimit))) luaG_forerror(L, plimit, "limit");
  if (l_unlikely(!tonumber(pstep, &step))) luaG_forerror(L, pstep, "step");
  if (l_unlikely(!tonumber(pinit, &init))) luaG_forerror(L, pinit, "initial value");
  if (step == 0) luaG_runerror(L, "'for' step is zero");
  if ((step > 0) ? (flimit < init) : (init < flimit)) return 1;
  setfltvalue(s2v(ra), flimit);
  setfltvalue(s2v(ra + 1), step);
  setfltvalue(s2v(ra + 2), init);
  return 0;
}

// One step of a float loop; answers 1 when the loop goes on. The registers are read by
// payload: the debug interface may have stored other values into them, which must not break
// memory safety.
static inline int floatforloop(StkId ra) {
  lua_Number step = val_(s2v(ra + 1)).n;
  lua_Number limit = val_(s2v(ra)).n;
  lua_Number idx = val_(s2v(ra + 2)).n + step;
  if ((step > 0) ? (idx <= limit) : (limit <= idx)) {
    setfltvalue(s2v(ra + 2), idx);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Closures
// ---------------------------------------------------------------------------------------------

// Creates a closure of p in ra, capturing registers of the running frame or sharing the
// running closure's upvalues. May raise (memory).
static void pushclosure(lua_State *L, Proto *p, UpVal **encup, StkId base, StkId ra) {
  int nup = p->sizeupvalues;
  Upvaldesc *uv = p->upvalues;
  LClosure *ncl = luaF_newLclosure(L, nup);
  ncl->p = p;
  setclLvalue2s(L, ra, ncl);  // anchored before the upvalues are made
  for (int i = 0; i < nup; i++) {
    if (uv[i].instack) ncl->upvals[i] = luaF_findupval(L, base + uv[i].idx);
    else ncl->upvals[i] = encup[uv[i].idx];
    luaC_objbarrier(L, ncl, ncl->upvals[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Finishing an interrupted instruction
// ---------------------------------------------------------------------------------------------

// Completes the instruction of the current Lua record that a yield interrupted (inside a
// metamethod or a __close), so that the interpreter can continue after it.
void luaV_finishOp(lua_State *L) {
  CallInfo *ci = L->ci;
  StkId base = ci->func.p + 1;
  Instruction inst = *(ci->u.l.savedpc - 1);
  OpCode op = GET_OPCODE(inst);
  switch (op) {
    case OP_MMBIN:
    case OP_MMBINIMM:
    case OP_MMBINK:
      // The result belongs to the arithmetic instruction before the MMBIN.
      setobjs2s(L, base + GETARG_A(*(ci->u.l.savedpc - 2)), --L->top.p);
      break;
    case OP_UNM:
    case OP_BNOT:
    case OP_LEN:
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_GETINDEX:
    case OP_GETFIELD:
    case OP_SELF:
      setobjs2s(L, base + GETARG_A(inst), --L->top.p);
      break;
    case OP_LT:
    case OP_LE:
    case OP_LTIMM:
    case OP_LEIMM:
    case OP_GTIMM:
    case OP_GEIMM:
    case OP_EQ: {
      int res = !l_isfalse(s2v(L->top.p - 1));
      L->top.p--;
      if (res != GETARG_k(inst)) ci->u.l.savedpc++;  // condition failed: skip the jump
      break;
    }
    case OP_CONCAT: {
      StkId top = L->top.p - 1;  // the metamethod's result
      int a = GETARG_A(inst);
      int total = cast_int(top - 1 - (base + a));  // values still to join
      setobjs2s(L, top - 2, top);
      L->top.p = top - 1;
      luaV_concat(L, total);
      break;
    }
    case OP_CLOSE:
      ci->u.l.savedpc--;  // run it again: closing goes on
      break;
    case OP_RETURN: {
      StkId ra = base + GETARG_A(inst);
      L->top.p = ra + ci->u2.nres;  // the results are still there
      ci->u.l.savedpc--;
      break;
    }
    default:
      // Calls, the generic-for call and the table writes need nothing more.
      lua_assert(op == OP_TFORCALL || op == OP_CALL || op == OP_TAILCALL || op == OP_SETTABUP ||
                 op == OP_SETTABLE || op == OP_SETINDEX || op == OP_SETFIELD);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The interpreter
// ---------------------------------------------------------------------------------------------

// An 8-bit operand as a byte offset into 16-byte slots: one shift and one mask, where the
// field's index would take a shift, a zero-extension and a scaling shift.
#define slotoffset(i, pos) ((cast_sizet(i) >> ((pos) - 4)) & (cast_sizet(MAXARG_A) << 4))
#define slotat(p, i, pos) reinterpret_cast<decltype(p)>(reinterpret_cast<char *>(p) + slotoffset(i, pos))
static_assert(sizeof(StackValue) == 16 && sizeof(TValue) == 16, "operands are decoded as 16-byte slots");
static_assert(SIZE_A == 8 && SIZE_B == 8 && SIZE_C == 8 && POS_A >= 4, "8-bit register operands");

#define RA(i) slotat(base, i, POS_A)
#define RB(i) slotat(base, i, POS_B)
#define vRB(i) s2v(RB(i))
#define KB(i) slotat(k, i, POS_B)
#define RC(i) slotat(base, i, POS_C)
#define vRC(i) s2v(RC(i))
#define KC(i) slotat(k, i, POS_C)
#define RKC(i) ((TESTARG_k(i)) ? KC(i) : vRC(i))

// Ends a native called inline by the interpreter: its n results, on top of the stack, move
// to where the called function stood, cut or padded with nil to wanted (all of them when
// wanted < 0), and ci runs again. Hooks and to-be-closed variables take the general way.
static inline void nativeresults(lua_State *L, CallInfo *ci, CallInfo *nci, int n, int wanted) {
  if (l_likely(L->hookmask == 0 && !(nci->callstatus & CIST_TBC))) {
    StkId res = nci->func.p;  // the native may have moved the stack
    StkId firstres = L->top.p - n;
    if (wanted < 0) wanted = n;
    int j = (n < wanted) ? n : wanted;
    for (int m = 0; m < j; m++) setobjs2s(L, res + m, firstres + m);
    for (; j < wanted; j++) setnilvalue(s2v(res + j));
    L->top.p = res + wanted;
    L->ci = ci;
  } else {
    luaD_poscall(L, nci, n);
  }
}

// The trap tells the loop to look at hooks or reload the base (the stack moved). The loop keeps
// it as the table it dispatches through (see settrap): no test per instruction.
#define updatetrap(ci) (lua_assert((ci)->u.l.trap <= 1), settrap((ci)->u.l.trap))
#define updatebase(ci) (base = ci->func.p + 1)
#define updatestack(ci) \
  { if (l_unlikely(traced())) { updatebase(ci); ra = RA(i); } }

// Every jump and call counts down the budget, a counter in a register: at zero the time of the
// running thread is looked at (luaE_budgetcheck), which may raise there. Loops jump and
// recursion calls, so no script runs on uncounted.
#define budgetstep() \
  { if (l_unlikely(--budget == 0)) { savepc(ci); budget = luaE_budgetcheck(L); } }

// A jump looks at the trap so that a hook set from elsewhere (lua_sethook sets every record's
// flag) stops a loop. Between instructions a clear flag means the loop already dispatches
// through the plain table, so only a set flag needs the table changed: a test that predicts
// well, where reloading the table each time would make the next dispatch wait on two loads.
#define jumptrap(ci) { if (l_unlikely((ci)->u.l.trap)) updatetrap(ci); }
#define dojump(ci, i, e) { budgetstep(); pc += GETARG_sJ(i) + e; jumptrap(ci); }
#define donextjump(ci) { Instruction ni = *pc; dojump(ci, ni, 1); }
#define docondjump() if (cond != GETARG_k(i)) vmskipbreak else donextjump(ci);
// docondjump for a test written out: the k bit is tested first, so that the test's own
// branch decides and its outcome is never turned into a value to compare with the bit.
#define condjump(c) \
  { if (TESTARG_k(i)) { if (c) { donextjump(ci); vmbreak; } else vmskipbreak } \
    else { if (c) vmskipbreak else { donextjump(ci); vmbreak; } } }

#define savepc(ci) (ci->u.l.savedpc = pc)
#define savestate(L, ci) (savepc(ci), L->top.p = ci->top.p)

// Around operations that may call, raise or move the stack.
#define Protect(exp) (savestate(L, ci), (exp), updatetrap(ci))
// Same, for operations that must keep the top as the instruction left it.
#define ProtectNT(exp) (savepc(ci), (exp), updatetrap(ci))
// Around operations that can only raise (they never come back).
#define halfProtect(exp) (savestate(L, ci), (exp))

// A collector step when one is due, with the top just above the live registers.
#define checkGC(L, c) \
  { luaC_condGC(L, (savepc(ci), L->top.p = (c)), updatetrap(ci)); }

// Arithmetic: the fast paths store the result and go on past the MMBIN instruction that follows
// (vmskipbreak).
#define op_arithI(L, iop, fop) \
  { StkId ra = RA(i); TValue *v1 = vRB(i); int imm = GETARG_sC(i); \
    if (ttisinteger(v1)) { lua_Integer iv1 = ivalue(v1); setivalue(s2v(ra), iop(L, iv1, imm)); vmskipbreak; } \
    else if (ttisfloat(v1)) { lua_Number nb = fltvalue(v1); lua_Number fimm = cast_num(imm); \
      setfltvalue(s2v(ra), fop(L, nb, fimm)); vmskipbreak; } }

#define op_arithf_aux(L, v1, v2, fop) \
  { lua_Number n1; lua_Number n2; \
    if (tonumberns(v1, n1) && tonumberns(v2, n2)) { setfltvalue(s2v(ra), fop(L, n1, n2)); vmskipbreak; } }

#define op_arithf(L, fop) { StkId ra = RA(i); TValue *v1 = vRB(i); TValue *v2 = vRC(i); op_arithf_aux(L, v1, v2, fop); }
#define op_arithfK(L, fop) { StkId ra = RA(i); TValue *v1 = vRB(i); TValue *v2 = KC(i); op_arithf_aux(L, v1, v2, fop); }

#define op_arith_aux(L, v1, v2, iop, fop) \
  { StkId ra = RA(i); \
    if (ttisinteger(v1) && ttisinteger(v2)) { lua_Integer i1 = ivalue(v1); lua_Integer i2 = ivalue(v2); \
      lua_Integer ir_ = iop(L, i1, i2); setivalue(s2v(ra), ir_); vmskipbreak; } \
    else op_arithf_aux(L, v1, v2, fop); }

#define op_arith(L, iop, fop) { TValue *v1 = vRB(i); TValue *v2 = vRC(i); op_arith_aux(L, v1, v2, iop, fop); }
#define op_arithK(L, iop, fop) { TValue *v1 = vRB(i); TValue *v2 = KC(i); op_arith_aux(L, v1, v2, iop, fop); }

// Integer modulo and floor division inside the loop: only a divisor of 0 can raise, so the
// state is saved on that way alone (the pc still at the instruction after the operation).
#define l_modi(L, m, n) (l_likely(!l_divisorodd(n)) ? modplain(m, n) : (savestate(L, ci), luaV_mod(L, m, n)))
#define l_idivi(L, m, n) (l_likely(!l_divisorodd(n)) ? idivplain(m, n) : (savestate(L, ci), luaV_idiv(L, m, n)))

#define op_bitwiseK(L, op) \
  { StkId ra = RA(i); TValue *v1 = vRB(i); TValue *v2 = KC(i); lua_Integer i1; lua_Integer i2 = ivalue(v2); \
    if (tointegerns(v1, &i1)) { setivalue(s2v(ra), op(i1, i2)); vmskipbreak; } }

#define op_bitwise(L, op) \
  { StkId ra = RA(i); TValue *v1 = vRB(i); TValue *v2 = vRC(i); lua_Integer i1; lua_Integer i2; \
    if (tointegerns(v1, &i1) && tointegerns(v2, &i2)) { setivalue(s2v(ra), op(i1, i2)); vmskipbreak; } }

#define op_order(L, opi, opn, other) \
  { StkId ra = RA(i); int cond; TValue *rb = vRB(i); \
    if (ttisinteger(s2v(ra)) && ttisinteger(rb)) { lua_Integer ia = ivalue(s2v(ra)); lua_Integer ib = ivalue(rb); \
      condjump(opi(ia, ib)); } \
    if (ttisnumber(s2v(ra)) && ttisnumber(rb)) cond = opn(s2v(ra), rb); \
    else Protect(cond = other(L, s2v(ra), rb)); \
    docondjump(); }

#define op_orderI(L, opi, opf, inv, tm) \
  { StkId ra = RA(i); int cond; int im = GETARG_sB(i); \
    if (ttisinteger(s2v(ra))) { lua_Integer ia = ivalue(s2v(ra)); condjump(opi(ia, im)); } \
    if (ttisfloat(s2v(ra))) { lua_Number fa = fltvalue(s2v(ra)); lua_Number fim = cast_num(im); cond = opf(fa, fim); } \
    else { int isf = GETARG_C(i); Protect(cond = luaT_callorderiTM(L, s2v(ra), im, inv, isf, tm)); } \
    docondjump(); }

// The field-read cache. Tables built the same way (one constructor, the same keys stored in
// the same order) keep a key at the same node index, so a read or write with a short-string
// key remembers where that key was last found and checks that node of the next table first:
// one bounds test against the live node array and one key compare. Nothing is trusted
// without that check, so a rehash, a removed key or another kind of table only costs the
// usual look-up, and the index never points into memory of its own.
//
// The index lives in the key's own TValue: the four bytes after the tag are padding that
// nothing else reads or writes (values are copied field by field), and the key is loaded
// anyway, so the index costs no further memory access. For an instruction's constant key
// (GETFIELD, SETFIELD) that is the function's constant, shared by its instructions with
// that key, which suits tables of one shape; for a key in a register (GETTABLE) it is the
// stack slot, which keeps it while the same code runs at the same depth. Never a table's
// node: there those bytes are the chain link. Whatever the bytes hold (constants and stack
// slots start with anything there) is safe: it is only ever an index to check.
#define KFIELD_OFFSET (offsetof(TValue, tt_) + 4)
static_assert(KFIELD_OFFSET + sizeof(unsigned) <= sizeof(TValue), "a TValue has four spare bytes after its tag");
static_assert(offsetof(StackValue, tbclist.delta) + sizeof(unsigned short) <= KFIELD_OFFSET,
              "a stack slot's to-be-closed link lies before the spare bytes");

// The slot of the short-string key kv (a constant or a stack slot) in h, if kv's remembered
// index holds it, else NULL. The slot may hold an empty value (a removed key): the caller tests it.
static inline const TValue *kfieldcached(const TValue *kv, const Table *h, const TString *key) {
  unsigned idx;
  std::memcpy(&idx, cast(const char *, cast(const void *, kv)) + KFIELD_OFFSET, sizeof idx);
  if ((idx >> h->lsizenode) != 0) return NULL;
  const Node *n = h->node + idx;
  if (keyval(n).gc != obj2gco(key) || !keyisshrstr(n)) return NULL;
  return gval(n);
}

// Remembers in kv (a constant or a stack slot) that its key was found at slot, a node of h.
static inline void kfieldremember(TValue *kv, const Table *h, const TValue *slot) {
  unsigned idx = cast_uint(cast(const Node *, cast(const void *, slot)) - h->node);
  std::memcpy(cast(char *, cast(void *, kv)) + KFIELD_OFFSET, &idx, sizeof idx);
}

// The present value of the short-string key kv (a constant or a stack slot) in h, NULL when h
// does not hold it.
// A node that holds the key with an empty value answers the absence at once: a table files a
// live key in one node only (a store into an emptied key refills its node, and a node whose key
// the collector declared dead no longer matches), so no other node can hold it.
static inline const TValue *kfieldslot(TValue *kv, Table *h, TString *key) {
  const TValue *slot = kfieldcached(kv, h, key);
  if (slot != NULL) return l_likely(!isempty(slot)) ? slot : NULL;
  slot = luaH_Hfastshortstr(h, key);
  if (isempty(slot)) return NULL;
  kfieldremember(kv, h, slot);
  return slot;
}

// Ends a read whose fast path left its value in res and its tag in tag: the value goes to ra,
// or an absent one takes the long way (metamethods, errors).
#define getresult(t, k) \
  if (!tagisempty(tag)) { setobj2s(L, ra, &res); } else { Protect(luaV_finishget(L, t, k, ra, tag)); }

// The miss of a table read with the short-string key k: the class chain inline (classget),
// the general path only where the chain needs it.
#define getclassresult(t, k) \
  { const TValue *ct_ = t; int lv_ = 0; \
    if (classget(L, &ct_, tsvalue(k), ra, &lv_) < 0) Protect(finishgetfrom(L, ct_, k, ra, LUA_VABSTKEY, lv_)); }

// A read of the short-string key k (the constant or stack slot rc) from the table t through
// the field cache, ending the instruction. The target register's address is taken only after
// the look-up: computed before it, it would wait in a spilled slot.
#define cachedfieldget(t, rc, k) \
  { const TValue *slot_ = kfieldslot(rc, hvalue(t), k); \
    StkId ra = RA(i); \
    if (slot_ != NULL) { setobj2s(L, ra, slot_); } else { getclassresult(t, rc); } \
    vmbreak; }

// getresult for reads with a short-string key.
#define getstrresult(t, k) \
  if (!tagisempty(tag)) { setobj2s(L, ra, &res); } \
  else if (tag != LUA_VNOTABLE) getclassresult(t, k) \
  else { Protect(luaV_finishget(L, t, k, ra, tag)); }

// getresult for reads with a constant short-string key, which first try the member-read
// shortcut of a full userdata (lua_setfastindex).
#define getfieldresult(t, k) \
  if (!tagisempty(tag)) { setobj2s(L, ra, &res); } \
  else if (tag != LUA_VNOTABLE) getclassresult(t, k) \
  else { \
    int ftag_ = -1; \
    if (ttisfulluserdata(t) && G(L)->nfastget != 0) Protect(ftag_ = udgetfield(L, t, k, ra)); \
    if (ftag_ < 0) Protect(luaV_finishget(L, t, k, ra, tag)); }

// Ends a write whose fast path answered hres: a done store gets its barrier, anything else
// takes the long way.
#define setresult(t, k, v) \
  if (hres == HOK) { luaV_finishfastset(L, t, v); } else { Protect(luaV_finishset(L, t, k, v, hres)); }

// A read of t[k] that finds k in t's array part goes straight into the register and on to
// the next instruction; anything else falls through to the general path below it.
// The value is read before the register is written, so the array's address is read once.
#define getarrayfast(t, k, ra) \
  if (ttistable(t)) { Table *h_ = hvalue(t); lua_Unsigned u_ = l_castS2U(k) - 1u; \
    if (u_ < h_->asize) { lu_byte tag_ = *getArrTag(h_, u_); \
      if (!tagisempty(tag_)) { Value v_ = *getArrVal(h_, u_); TValue *o_ = s2v(ra); \
        o_->value_ = v_; o_->tt_ = tag_; vmbreak; } } }

// A write of v to t[k] where k falls in t's array part stores it and goes on to the next
// instruction when the table can have no __newindex (no metatable, or one known to lack it):
// then neither a missing key's metamethod nor a read-only table (lua_readonlynewindex) can
// apply. One store for present and empty slots, so that overwriting and filling a list cost
// the same. Anything else (a table whose metatable may have a __newindex, a key outside the
// array, a non-table) falls through to the general path below it.
#define setarrayfast(t, k, v) \
  if (ttistable(t)) { Table *h_ = hvalue(t); lua_Unsigned u_ = l_castS2U(k) - 1u; \
    if (u_ < h_->asize) { lu_byte *tag_ = getArrTag(h_, u_); \
      if (l_likely(h_->metatable == NULL || (h_->metatable->flags & (1u << TM_NEWINDEX)))) { \
        Value *slot_ = getArrVal(h_, u_); \
        *slot_ = (v)->value_; *tag_ = (v)->tt_; luaC_barrierback(L, obj2gco(h_), v); vmbreak; } } }

#define l_lti(a, b) ((a) < (b))
#define l_lei(a, b) ((a) <= (b))
#define l_gti(a, b) ((a) > (b))
#define l_gei(a, b) ((a) >= (b))

// Hash part size of OP_NEWTABLE's vB; a size no table can have makes the resize refuse it.
static inline unsigned newtable_hashsize(unsigned b) {
  if (b == 0) return 0;
  return (b - 1 <= 30) ? (1u << (b - 1)) : (1u << 31);
}

// An array size from a count plus 1,024 x an extra argument; sizes beyond any table's are
// clamped to one that the resize refuses with "table overflow".
static inline unsigned clamparraysize(lua_Unsigned n) {
  const lua_Unsigned over = (1ull << 31) + 1;
  return cast_uint(n > over ? over : n);
}

#if defined(__GNUC__)
#define VEK_JUMPTABLE 1
#else
#define VEK_JUMPTABLE 0
#endif

#if VEK_JUMPTABLE
// While the trap is set, dt is a table whose every entry leads to the hooks (L_TRACE) before
// the instruction's own code: the usual way pays nothing for them.
#define traced() (dt != disptab)
#define settrap(t) (dt = dtabs[t])  // t: 0 or 1
#define cleartrap() (dt = disptab)
#define vmfetch() { i = *pc; pc++; }
// Goes on with the instruction after the next one, read straight from its place.
#define vmskipbreak { i = pc[1]; pc += 2; vmdispatch(i & 0xFFu); }
#define vmdispatch(x) goto *dt[x];
#define vmcase(l) L_##l:
// The table is indexed by the instruction's whole low byte (a zero-extending load, no mask):
// its upper half repeats the lower one for the operand bit that shares that byte.
#define vmbreak { vmfetch(); vmdispatch(i & 0xFFu); }
#define vmbadop L_BADOP:
#else
#define traced() (dt != 0)
#define settrap(t) (dt = (t))
#define cleartrap() (dt = 0)
#define vmfetch() \
  { i = *pc; if (l_unlikely(dt)) { settrap(luaG_traceexec(L, pc)); updatebase(ci); } pc++; }
#define vmdispatch(x) switch (x)
#define vmcase(l) case l:
#define vmbreak break
#define vmskipbreak { pc++; break; }
#define vmbadop default:
#endif

// After a return without hooks from the record whose status was cs: a run that began with
// that record ends; otherwise the caller pci goes on at its saved position. A trap still set
// (no hook is: a hook removed from a line hook, a moved stack) stays set, and the caller's
// next instruction clears it in luaG_traceexec, as the general re-entry would.
// The record that started a run returned: the run ends, unless the thread is a coroutine
// this loop runs for its resumer (see luaD_inlineresume).
#define endrun() { if (l_unlikely(L != L0)) goto coreturned; return; }

// L is now the thread whose script record ci goes on after its call (no hook set). Each place
// that switches threads goes on with its own dispatch: the instruction after a resume and the
// one after a yield differ, and one shared jump would mispredict at every switch.
// (The trap is tested as the record holds it and the table set after: the same as
// updatetrap, without a load from the table of tables on the usual way.)
#define coswitch() \
  { if (l_unlikely(ci->u.l.trap)) { settrap(1); goto returning; } \
    cleartrap(); \
    k = ci->u.l.k; pc = ci->u.l.savedpc; base = ci->func.p + 1; \
    vmbreak; }

#define resumecaller(cs, pci) \
  { if (l_unlikely((cs) & (CIST_FRESH | CIST_MMRES))) { \
      if ((cs) & CIST_FRESH) endrun(); \
      mmresult(L, pci); \
    } \
    ci = (pci); \
    k = ci->u.l.k; pc = ci->u.l.savedpc; base = ci->func.p + 1; \
    vmbreak; }

// Runs the metamethod record nci that mmframe set up (the trap stays as it is, see OP_CALL).
#define mmstart(nci) \
  { ci = (nci); \
    k = ci->u.l.k; pc = ci->u.l.savedpc; base = ci->func.p + 1; \
    vmbreak; }

#if defined(__GNUC__)
#define LVM_NOINLINE __attribute__((noinline))
#define LVM_INLINE inline __attribute__((always_inline))
#else
#define LVM_NOINLINE
#define LVM_INLINE inline
#endif

// The values a sort compares are mostly records scattered in memory, and the order function's
// wait for the first read of each is the largest part of a comparison: while it runs on a[k],
// asks for the next two records this side compares (a[k + d], a[k + 2d]) to be brought in, the
// header and the lines after it where a small table keeps its fields. A prefetch never faults,
// so a value that is no object costs nothing but the request.
static inline void sortprefetch(const Table *h, unsigned int n, unsigned int k, int d) {
  for (int m = 1; m <= 2; m++) {
    unsigned int nk = k + m * d;
    // A number's bits are no address: step from them as an integer (a prefetch never faults),
    // since pointer arithmetic on them is undefined and a test of the tag costs the loop more.
    if (nk - 1u < n) {
      uintptr_t o = reinterpret_cast<uintptr_t>(getArrVal(h, nk - 1u)->gc);
      __builtin_prefetch(reinterpret_cast<const void *>(o));
      __builtin_prefetch(reinterpret_cast<const void *>(o + 64));
      __builtin_prefetch(reinterpret_cast<const void *>(o + 128));
    }
  }
}

// sortprefetch for a merge, whose values lie on the stack: the record at slot o. Every slot the
// merge looks ahead at exists (its spare room and the call's slots follow the values).
static inline void sortprefetchslot(StkId o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(s2v(o)->value_.gc);
  __builtin_prefetch(reinterpret_cast<const void *>(a));
  __builtin_prefetch(reinterpret_cast<const void *>(a + 64));
  __builtin_prefetch(reinterpret_cast<const void *>(a + 128));
}

// The most frequent steps of a sort's merge (SortStep, lvm.h), taken inside the loop: the order
// function of record ci answered rv (L->ci is the sort's record). When the answer walks a run
// on, narrows an insertion's search (or ends it, short of the run's last value), or moves one
// value of a merge, and the same order function is to be called, takes the step within its
// phase, places the next call, sets ci up for it and answers its prototype; answers NULL, having
// changed nothing, for luaV_sortstep to go on. Every value lies on the stack: no metamethod, no
// barrier.
static LVM_INLINE const Proto *sortmerge(lua_State *L, CallInfo *ci, SortStep *s,
                                         const TValue *rv) {
  StkId sf = L->ci->func.p;
  const TValue *f = s2v(sf + 2);
  // The prototype too: a closure the sort started may have been dropped from its argument
  // slot, collected, and another made at its address.
  if (!ttisLclosure(f) || clLvalue(f) != s->cl || clLvalue(f)->p != s->p) return NULL;
  const Proto *p = s->p;
  StkId func = sf + s->call;
  if (L->stack_last.p - (func + 3) <= p->maxstacksize) return NULL;
  bool r = !l_isfalse(rv);
  StkId w = sf + SORT_VALUES;  // stays put until the next call
  StkId x, y;  // the next call's values
  switch (s->phase) {
    case SORT_MERGE: {
      StkId t = w + s->n;
      unsigned bj = s->bj, ti = s->ti;
      unsigned wins = (r == s->bwins) ? s->wins + 1 : 1;
      // The merge gallops from here, or ends
      if (wins >= SORT_STREAK || (r ? bj + 1 == s->e2 : ti + 2 == s->na)) return NULL;
      s->wins = wins;
      s->bwins = r;
      if (r) {
        setobjs2s(L, w + s->d, w + bj);
        s->bj = ++bj;
      } else {
        setobjs2s(L, w + s->d, t + ti);
        s->ti = ++ti;
      }
      s->d++;
      x = w + bj;
      y = t + ti;
      sortprefetchslot(x + 1);  // whichever side goes next, the value after it comes in
      sortprefetchslot(y + 1);
      break;
    }
    case SORT_RUNWALK: {
      unsigned hi = s->hi + 1;
      if (r != s->desc || hi == s->n) return NULL;
      s->hi = hi;
      x = w + hi;
      y = x - 1;
      sortprefetchslot(x + 1);
      break;
    }
    case SORT_INSERT: {
      unsigned l = s->l, u = s->r;
      if (r) u = s->mid;
      else l = s->mid + 1;
      if (l >= u) {  // w[ins] goes to w[l]; the next value starts its search
        unsigned ins = s->ins;
        if (ins + 1 == s->end) return NULL;
        TValue v = *s2v(w + ins);
        for (unsigned k = ins; k > l; k--) setobjs2s(L, w + k, w + k - 1);
        setobj2s(L, w + l, &v);
        s->ins = ++ins;
        l = s->lo;
        u = ins;
      }
      unsigned mid = l + (u - l) / 2;
      s->l = l;
      s->r = u;
      s->mid = mid;
      x = w + s->ins;
      y = w + mid;
      break;
    }
    default:
      return NULL;
  }
  setobj2s(L, func, f);
  setobjs2s(L, func + 1, x);
  setobjs2s(L, func + 2, y);
  L->top.p = func + 3;
  L->ci = ci;
  luaD_scriptframe(ci, func, 2u | CIST_FRESH | CIST_SORTSTEP, p);
  return p;
}

// The plainest steps of a sort's partition (SortStep, lvm.h), taken inside the loop: the order
// function of record ci answered rv (still in its frame; L->ci is the sort's record), res being
// the slot below that frame. When the answer moves i up or j down, turns from i to j, or stops j
// for a swap that goes on with i, and every slot read or written lies in the table's array part
// holding a value (so no metamethod can apply) with the same order function to call, places the
// next value and call, sets ci up for it and answers its prototype; answers NULL, having changed
// nothing, for luaV_sortstep to go on. The answer is random, but each branch on it follows the
// one the order function took on it, which the branch predictor sees: branches, not selects,
// let the next call start before the answer is known.
// Inlined into the loop's one use: its own frame would cost more than its plainest step.
static LVM_INLINE const Proto *sortquick(lua_State *L, CallInfo *ci, StkId res, const TValue *rv) {
  SortStep *s = reinterpret_cast<SortStep *>(L->ci->u.c.ctx);
  if (s->merge) return sortmerge(L, ci, s, rv);
  bool walk = !l_isfalse(rv);  // the walking value stays on its side
  bool swap = false;
  unsigned int k;  // the next value's index
  StkId slot;      // and its slot: the walking one's, above a[i] when j starts, a[i]'s after a swap
  if (walk) {
    if (!s->down) {
      if (s->i == s->up - 1) return NULL;  // the sort raises its error
      k = s->i + 1;
    } else {
      if (s->j < s->i) return NULL;
      k = s->j - 1;
    }
    slot = res - 1;
  } else if (!s->down) {
    k = s->j - 1;
    slot = res;
  } else {
    if (s->j < s->i) return NULL;  // the partition ends: the sort's own code
    swap = true;
    k = s->i + 1;
    slot = res - 2;
  }
  StkId sf = L->ci->func.p;  // the sort's arguments: the table, the order function
  const TValue *t = s2v(sf + 1);
  const TValue *f = s2v(sf + 2);
  if (!ttistable(t) || !ttisLclosure(f) || clLvalue(f) != s->cl || clLvalue(f)->p != s->p)
    return NULL;
  Table *h = hvalue(t);
  unsigned int n = h->asize;
  if (k - 1u >= n || tagisempty(*getArrTag(h, k - 1u))) return NULL;
  const Proto *p = s->p;
  StkId func = slot + 1;
  if (L->stack_last.p - (func + 3) <= p->maxstacksize) return NULL;
  if (swap) {  // a[i] = a[j]'s value, a[j] = a[i]'s (at res - 1 and res - 2)
    unsigned int i = s->i, j = s->j;
    if (i - 1u >= n || j - 1u >= n) return NULL;
    lu_byte *ti = getArrTag(h, i - 1u), *tj = getArrTag(h, j - 1u);
    if (tagisempty(*ti) || tagisempty(*tj)) return NULL;
    TValue *vi = s2v(res - 2), *vj = s2v(res - 1);
    *getArrVal(h, i - 1u) = vj->value_; *ti = vj->tt_;
    luaC_barrierback(L, obj2gco(h), vj);
    *getArrVal(h, j - 1u) = vi->value_; *tj = vi->tt_;
    luaC_barrierback(L, obj2gco(h), vi);
  }
  Value v = *getArrVal(h, k - 1u);
  s2v(slot)->value_ = v;
  s2v(slot)->tt_ = *getArrTag(h, k - 1u);
  if (s->down && !swap) {  // P < a[j]
    s->j = k;
    sortprefetch(h, n, k, -1);
    setobj2s(L, func + 1, s2v(slot - 2));
    setobj2s(L, func + 2, s2v(slot));
  } else if (!walk && !swap) {  // j starts: P < a[j]
    s->j = k;
    s->down = true;
    sortprefetch(h, n, k, -1);
    setobj2s(L, func + 1, s2v(slot - 2));
    setobj2s(L, func + 2, s2v(slot));
  } else {  // a[i] < P
    s->i = k;
    s->down = false;
    sortprefetch(h, n, k, 1);
    setobj2s(L, func + 1, s2v(slot));
    setobj2s(L, func + 2, s2v(slot - 1));
  }
  setobj2s(L, func, f);
  L->top.p = func + 3;
  L->ci = ci;
  luaD_scriptframe(ci, func, 2u | CIST_FRESH | CIST_SORTSTEP, p);
  return p;
}

// The metamethod for event of a table's metatable, read inline; other values through
// luaT_gettmbyobj. Nil (or absent) when there is none.
static inline const TValue *mmget(lua_State *L, const TValue *o, TMS event) {
  if (!ttistable(o)) return luaT_gettmbyobj(L, o, event);
  Table *mt = hvalue(o)->metatable;
  return (mt != NULL) ? luaH_Hfastshortstr(mt, G(L)->tmname[event]) : &luaH_absentkey;
}

// An arithmetic instruction's metamethod (p1's, else p2's) when it is a script function, no
// hook is set and a spare record and room for its frame are at hand: its call (p1, p2) is set
// up above the frame of ci as OP_CALL sets one up, marked CIST_MMRES, and becomes the running
// record, for the loop to run. NULL leaves everything as it was: the general way decides.
// Its return moves the result to the instruction's register (mmresult).
// Kept out of line, as mmresult: the interpreter's loop is one function, and code added to it
// costs the registers of every other instruction.
static LVM_NOINLINE CallInfo *mmframe(lua_State *L, CallInfo *ci, const TValue *p1, const TValue *p2, TMS event) {
  CallInfo *nci = ci->next;
  if (L->hookmask != 0 || nci == NULL) return NULL;
  const TValue *tm = mmget(L, p1, event);
  if (notm(tm)) tm = mmget(L, p2, event);
  if (!ttisLclosure(tm)) return NULL;
  Proto *p = clLvalue(tm)->p;
  StkId func = ci->top.p;  // where luaT_callTMres would put it: above every live register
  if (!(func + 3 + p->maxstacksize < L->stack_last.p)) return NULL;
  setobj2s(L, func, tm);
  setobj2s(L, func + 1, p1);
  setobj2s(L, func + 2, p2);
  StkId top = func + 3;
  StkId pend = func + 1 + p->numparams;
  for (; top < pend; top++) setnilvalue(s2v(top));  // missing parameters
  L->top.p = top;
  nci->func.p = func;
  nci->callstatus = 2u | CIST_MMRES;  // one result
  nci->top.p = func + 1 + p->maxstacksize;
  nci->u.l.savedpc = p->code;
  nci->u.l.k = p->k;
  nci->u.l.trap = 0;
  L->ci = nci;
  return nci;
}

// The record pci goes on after the metamethod mmframe started returned its one result (just
// below the top): the result goes where the arithmetic instruction before the OP_MMBIN*
// wanted its own.
static LVM_NOINLINE void mmresult(lua_State *L, CallInfo *pci) {
  Instruction pi = *(pci->u.l.savedpc - 2);
  lua_assert(OP_ADDIMM <= GET_OPCODE(pi) && GET_OPCODE(pi) <= OP_SHR);  // every arithmetic form
  L->top.p--;
  setobjs2s(L, pci->func.p + 1 + GETARG_A(pi), L->top.p);
}

// ipairs' step, its iterator at ra, when the item is present: what the native answers (the
// next index and its value) written straight into the loop's nvars variables. An absent item
// (the end, or a value __index may give) answers false and leaves everything as it was, for
// the native to run.
static inline bool ipairsquick(lua_State *L, StkId ra, int nvars) {
  if (!ttisinteger(s2v(ra + 3))) return false;
  lua_Integer n = intop(+, ivalue(s2v(ra + 3)), 1);
  TValue v;
  lu_byte tag;
  luaV_fastgeti(s2v(ra + 1), n, &v, tag);
  if (tagisempty(tag)) return false;
  // The next item is asked for now when it is a table in the array part: a loop over records
  // reads each one's fields at once, and while this step's body runs the next one's header
  // and first nodes (a constructor's record keeps them right after the header) arrive, where
  // otherwise its first field read would wait for them. A list of other values pays one test.
  {
    const Table *h = hvalue(s2v(ra + 1));  // a table: the read found the item
    lua_Unsigned u = l_castS2U(n);  // the next item's 0-based slot
    if (u < h->asize && *getArrTag(h, u) == ctb(LUA_VTABLE)) {
      const char *o = cast(const char *, cast(const void *, getArrVal(h, u)->gc));
      __builtin_prefetch(o);
      __builtin_prefetch(o + 64);
    }
  }
  setivalue(s2v(ra + 3), n);
  if (nvars >= 2) setobj2s(L, ra + 4, &v);
  for (int j = 2; j < nvars; j++) setnilvalue(s2v(ra + 3 + j));
  return true;
}

// The loop of luaV_execute, which calls it again after each unwind it catches; host marks the
// run (see luaD_inlineresume). Kept apart so that the loop's code has no handler to work
// around.
LVM_NOINLINE void luaV_run(lua_State *const L0, CallInfo *ci, ExecCatch *host) {
  lua_State *L = L0;
  // The running closure is not kept in a variable: it is always the value in the slot below
  // base (ci_func(ci)), and reading it from there costs no more than a reload from the
  // stack frame, while a call and a return save a store.
#define runcl() (clLvalue(s2v(base - 1)))
  TValue *k;
  StkId base;
  const Instruction *pc;
#if VEK_JUMPTABLE
  // One entry per value of the 7-bit opcode field, twice (see vmbreak): a damaged chunk's
  // unknown opcode lands on an error instead of outside the table.
  static_assert(POS_OP == 0 && SIZE_OP == 7, "the opcode is the low 7 bits of the first byte");
#define VEK_OPLABELS \
      &&L_OP_MOVE,        &&L_OP_LOADINT,  &&L_OP_LOADFLT,  &&L_OP_LOADK,    &&L_OP_LOADKX, \
      &&L_OP_LOADFALSE,   &&L_OP_LOADFALSESKIP, &&L_OP_LOADTRUE, &&L_OP_LOADNIL, &&L_OP_GETUPVAL, \
      &&L_OP_SETUPVAL,    &&L_OP_GETTABUP, &&L_OP_GETTABLE, &&L_OP_GETINDEX, &&L_OP_GETFIELD, \
      &&L_OP_SETTABUP,    &&L_OP_SETTABLE, &&L_OP_SETINDEX, &&L_OP_SETFIELD, &&L_OP_NEWTABLE, \
      &&L_OP_SELF,        &&L_OP_ADDIMM,   &&L_OP_ADDK,     &&L_OP_SUBK,     &&L_OP_MULK, \
      &&L_OP_MODK,        &&L_OP_POWK,     &&L_OP_DIVK,     &&L_OP_IDIVK,    &&L_OP_BANDK, \
      &&L_OP_BORK,        &&L_OP_BXORK,    &&L_OP_SHLIMM,   &&L_OP_SHRIMM,   &&L_OP_ADD, \
      &&L_OP_SUB,         &&L_OP_MUL,      &&L_OP_MOD,      &&L_OP_POW,      &&L_OP_DIV, \
      &&L_OP_IDIV,        &&L_OP_BAND,     &&L_OP_BOR,      &&L_OP_BXOR,     &&L_OP_SHL, \
      &&L_OP_SHR,         &&L_OP_MMBIN,    &&L_OP_MMBINIMM, &&L_OP_MMBINK,   &&L_OP_UNM, \
      &&L_OP_BNOT,        &&L_OP_NOT,      &&L_OP_LEN,      &&L_OP_CONCAT,   &&L_OP_CLOSE, \
      &&L_OP_TBC,         &&L_OP_JMP,      &&L_OP_EQ,       &&L_OP_LT,       &&L_OP_LE, \
      &&L_OP_EQK,         &&L_OP_EQIMM,    &&L_OP_LTIMM,    &&L_OP_LEIMM,    &&L_OP_GTIMM, \
      &&L_OP_GEIMM,       &&L_OP_TEST,     &&L_OP_TESTSET,  &&L_OP_CALL,     &&L_OP_TAILCALL, \
      &&L_OP_RETURN,      &&L_OP_RETURN0,  &&L_OP_RETURN1,  &&L_OP_FORLOOP,  &&L_OP_FORPREP, \
      &&L_OP_TFORPREP,    &&L_OP_TFORCALL, &&L_OP_TFORLOOP, &&L_OP_SETLIST,  &&L_OP_CLOSURE, \
      &&L_OP_VARARG,      &&L_OP_GETVARG,  &&L_OP_ERRNNIL,  &&L_OP_VARARGPREP, &&L_OP_EXTRAARG, \
  /* 85 to 127: no such opcode */ \
      &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, \
      &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, \
      &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, \
      &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, \
      &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, &&L_BADOP, \
      &&L_BADOP, &&L_BADOP, &&L_BADOP
  static const void *const disptab[2 << SIZE_OP] = {VEK_OPLABELS, VEK_OPLABELS};
#undef VEK_OPLABELS
  static_assert(NUM_OPCODES == 85, "the dispatch table lists 85 opcodes");
#define VEK_TRACE8 &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE
#define VEK_TRACE64 VEK_TRACE8, VEK_TRACE8, VEK_TRACE8, VEK_TRACE8, VEK_TRACE8, VEK_TRACE8, VEK_TRACE8, VEK_TRACE8
  static const void *const tracetab[2 << SIZE_OP] = {VEK_TRACE64, VEK_TRACE64, VEK_TRACE64, VEK_TRACE64};
#undef VEK_TRACE64
#undef VEK_TRACE8
  static const void *const *const dtabs[2] = {disptab, tracetab};
  // The table in a register of its own: left to itself the compiler rebuilds its address at
  // every dispatch.
  const void *const *dt = disptab;
  __asm__("" : "+r"(dt));
#else
  int dt;  // the trap flag itself
#endif
  // Coroutines resumed from here run in this loop (luaD_inlineresume), L switching to them and
  // back. Their unwinds aim at their InlineRun points, which name this run by host; one caught
  // ends the coroutine's run as lua_resume would (at coend, once the loop is entered again).
  int endstatus;
  int endclosed;
  // host in the frame, not in a register: only a resume reads it, and the register is worth
  // more to the hot values of the loop.
  ExecCatch *volatile hostslot = host;
  int budget = luaE_budgetfirst(L0);  // jumps and calls until the budget is looked at (budgetstep)
  if (l_unlikely(host->caught != NULL)) {
    L = host->caught;
    host->caught = NULL;
    endstatus = host->status;
    endclosed = host->closed;
    goto coend;
  }
  // Entries count too (a native calling a script function over and over): only a fresh one
  // may raise, never one that must first finish a caught coroutine's run.
  if (l_unlikely(--G(L0)->budgetentries == 0)) luaE_budgetcheck(L0);
startfunc:
  settrap(L->hookmask != 0);
returning:  // the trap is already set
  k = ci->u.l.k;
  pc = ci->u.l.savedpc;
  if (l_unlikely(traced())) settrap(luaG_tracecall(L));
  base = ci->func.p + 1;
sortcall:  // a sort's order function starts again (k, pc and base set, no trap)
  for (;;) {
    Instruction i;
    vmfetch();
    lua_assert(base == ci->func.p + 1);
    lua_assert(base <= L->top.p && L->top.p <= L->stack_last.p + EXTRA_STACK);
    vmdispatch(GET_OPCODE(i)) {
      vmcase(OP_MOVE) {
        StkId ra = RA(i);
        setobjs2s(L, ra, RB(i));
        vmbreak;
      }
      vmcase(OP_LOADINT) {
        StkId ra = RA(i);
        lua_Integer b = GETARG_sBx(i);
        setivalue(s2v(ra), b);
        vmbreak;
      }
      vmcase(OP_LOADFLT) {
        StkId ra = RA(i);
        int b = GETARG_sBx(i);
        setfltvalue(s2v(ra), cast_num(b));
        vmbreak;
      }
      vmcase(OP_LOADK) {
        StkId ra = RA(i);
        TValue *rb = k + GETARG_Bx(i);
        setobj2s(L, ra, rb);
        vmbreak;
      }
      vmcase(OP_LOADKX) {
        StkId ra = RA(i);
        TValue *rb = k + GETARG_Ax(*pc);
        pc++;
        setobj2s(L, ra, rb);
        vmbreak;
      }
      vmcase(OP_LOADFALSE) {
        StkId ra = RA(i);
        setbfvalue(s2v(ra));
        vmbreak;
      }
      vmcase(OP_LOADFALSESKIP) {
        StkId ra = RA(i);
        setbfvalue(s2v(ra));
        pc++;
        vmbreak;
      }
      vmcase(OP_LOADTRUE) {
        StkId ra = RA(i);
        setbtvalue(s2v(ra));
        vmbreak;
      }
      vmcase(OP_LOADNIL) {
        StkId ra = RA(i);
        int b = GETARG_B(i);
        do {
          setnilvalue(s2v(ra++));
        } while (b--);
        vmbreak;
      }
      vmcase(OP_GETUPVAL) {
        StkId ra = RA(i);
        int b = GETARG_B(i);
        setobj2s(L, ra, runcl()->upvals[b]->v.p);
        vmbreak;
      }
      vmcase(OP_SETUPVAL) {
        StkId ra = RA(i);
        UpVal *uv = runcl()->upvals[GETARG_B(i)];
        setobj(L, uv->v.p, s2v(ra));
        luaC_barrier(L, uv, s2v(ra));
        vmbreak;
      }
      vmcase(OP_GETTABUP) {
        TValue *upval = runcl()->upvals[GETARG_B(i)]->v.p;
        if (ttistable(upval)) {
          // A global table's field read next (`coroutine.yield(v)`): both reads at once, from
          // the remembered pair, unless hooks must see the second instruction.
          Instruction ni = *pc;
          if (GET_OPCODE(ni) == OP_GETFIELD && GETARG_B(ni) == GETARG_A(i)) {
            if (const GlobalPair *gp = globalpaircached(G(L), pc, hvalue(upval))) {
              if (gp->lib != NULL && l_likely(!traced())) {
                StkId ra = RA(i);
                sethvalue2s(L, ra, gp->lib);
                setobj2s(L, base + GETARG_A(ni), &gp->val);
                vmskipbreak;
              }
            } else {
              globalpairremember(L, pc, hvalue(upval), tsvalue(KC(i)), k);
            }
          }
          // A table in an upvalue, mostly _ENV (a global): the field cache remembers the key's
          // node, so a name that shares its main position with others costs no walk along the
          // chain (where names land changes with the hash seed, from one run to the next).
          TValue *rc = KC(i);
          cachedfieldget(upval, rc, tsvalue(rc));
        }
        TValue *rc = KC(i);
        TString *key = tsvalue(rc);
        StkId ra = RA(i);
        TValue res;
        lu_byte tag;
        luaV_fastget(upval, key, &res, luaH_fastgetshortstr, tag);
        getstrresult(upval, rc);
        vmbreak;
      }
      vmcase(OP_GETTABLE) {
        TValue *rb = vRB(i);
        TValue *rc = vRC(i);
        TValue res;
        lu_byte tag;
        if (ttisinteger(rc)) {
          StkId ra = RA(i);
          getarrayfast(rb, ivalue(rc), ra);
          luaV_fastget(rb, ivalue(rc), &res, luaH_getint, tag);  // the array part missed
          getresult(rb, rc);
          vmbreak;
        }
        if (ttisshrstring(rc)) {
          // a record's field named by a value (`r[field]`): the key's stack slot keeps its node
          if (ttistable(rb)) cachedfieldget(rb, rc, tsvalue(rc));
          StkId ra = RA(i);
          luaV_fastget(rb, tsvalue(rc), &res, luaH_fastgetshortstr, tag);
          getstrresult(rb, rc);
          vmbreak;
        }
        StkId ra = RA(i);
        luaV_fastget(rb, rc, &res, luaH_get, tag);
        getresult(rb, rc);
        vmbreak;
      }
      vmcase(OP_GETINDEX) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        int c = GETARG_C(i);
        getarrayfast(rb, c, ra);
        // A table without hash part and without metatable (a tree's leaf, a list read past
        // its end) has nothing else to look in: nil, without a call.
        if (ttistable(rb) && isdummy(hvalue(rb)) && hvalue(rb)->metatable == NULL) {
          setnilvalue(s2v(ra));
          vmbreak;
        }
        TValue res;
        lu_byte tag;
        luaV_fastget(rb, c, &res, luaH_getint, tag);  // the array part missed
        if (!tagisempty(tag)) {
          setobj2s(L, ra, &res);
        } else {
          TValue key;
          setivalue(&key, c);
          Protect(luaV_finishget(L, rb, &key, ra, tag));
        }
        vmbreak;
      }
      vmcase(OP_GETFIELD) {
        TValue *rb = vRB(i);
        TValue *rc = KC(i);
        TString *key = tsvalue(rc);
        if (ttistable(rb)) {
          cachedfieldget(rb, rc, key);
        }
        StkId ra = RA(i);
        TValue res;
        lu_byte tag;
        luaV_fastget(rb, key, &res, luaH_fastgetshortstr, tag);
        getfieldresult(rb, rc);
        vmbreak;
      }
      vmcase(OP_SETTABUP) {
        int hres;
        TValue *upval = runcl()->upvals[GETARG_A(i)]->v.p;
        TValue *rb = KB(i);
        TValue *rc = RKC(i);
        TString *key = tsvalue(rb);
        luaV_fastset(upval, key, rc, hres, luaH_fastpsetshortstr);
        setresult(upval, rb, rc);
        vmbreak;
      }
      vmcase(OP_SETTABLE) {
        StkId ra = RA(i);
        int hres;
        TValue *rb = vRB(i);
        TValue *rc = RKC(i);
        if (ttisinteger(rb)) {
          setarrayfast(s2v(ra), ivalue(rb), rc);
          luaV_fastseti(s2v(ra), ivalue(rb), rc, hres);  // the array part missed
        } else {
          luaV_fastset(s2v(ra), rb, rc, hres, luaH_pset);
        }
        setresult(s2v(ra), rb, rc);
        vmbreak;
      }
      vmcase(OP_SETINDEX) {
        StkId ra = RA(i);
        int hres;
        int b = GETARG_B(i);
        TValue *rc = RKC(i);
        setarrayfast(s2v(ra), b, rc);
        luaV_fastseti(s2v(ra), b, rc, hres);  // the array part missed
        if (hres == HOK) {
          luaV_finishfastset(L, s2v(ra), rc);
        } else {
          TValue key;
          setivalue(&key, b);
          Protect(luaV_finishset(L, s2v(ra), &key, rc, hres));
        }
        vmbreak;
      }
      vmcase(OP_SETFIELD) {
        StkId ra = RA(i);
        int hres;
        TValue *rb = KB(i);
        TValue *rc = RKC(i);
        TString *key = tsvalue(rb);
        if (ttistable(s2v(ra)) && !(key->extra & STRCLASSKEY)) {
          // an overwrite of a present value where the cache points: no metamethod, no new key
          const TValue *slot = kfieldcached(rb, hvalue(s2v(ra)), key);
          if (slot != NULL && !isempty(slot)) {
            setobj(L, cast(TValue *, slot), rc);
            luaV_finishfastset(L, s2v(ra), rc);
            vmbreak;
          }
          Table *h = hvalue(s2v(ra));
          // a new key whose main position never held one: a record being filled
          if (luaH_fastnewshortstrfree(h, key, rc)) {
            luaV_finishfastset(L, s2v(ra), rc);
            vmbreak;
          }
          slot = luaH_Hfastshortstr(h, key);
          if (!isempty(slot)) {
            kfieldremember(rb, h, slot);
            setobj(L, cast(TValue *, slot), rc);
            luaV_finishfastset(L, s2v(ra), rc);
            vmbreak;
          }
          // nil into a missing or emptied key changes nothing when no __newindex can run
          // (`node.link = nil` on a record that never had one)
          if (ttisnil(rc) && (h->metatable == NULL || (h->metatable->flags & (1u << TM_NEWINDEX)))) vmbreak;
          if (luaH_fastnewshortstr(h, key, slot, rc)) {
            luaV_finishfastset(L, s2v(ra), rc);
            vmbreak;
          }
          hres = luaH_psetshortstrat(h, key, slot, rc);
        } else {
          luaV_fastset(s2v(ra), key, rc, hres, luaH_fastpsetshortstr);
        }
        setresult(s2v(ra), rb, rc);
        vmbreak;
      }
      vmcase(OP_NEWTABLE) {
        StkId ra = RA(i);
        unsigned b = newtable_hashsize(cast_uint(GETARG_vB(i)));
        lua_Unsigned c = cast_uint(GETARG_vC(i));
        if (TESTARG_k(i)) c += cast(lua_Unsigned, GETARG_Ax(*pc)) * (MAXARG_vC + 1);
        pc++;  // the extra argument is always skipped
        savepc(ci);
        L->top.p = ra + 1;  // an emergency collection must not see stale registers above
        unsigned na = clamparraysize(c);
        Table *t = luaH_newroom(L, na, b);
        sethvalue2s(L, ra, t);
        if (na != t->asize || (b != 0 && isdummy(t))) luaH_resize(L, t, na, b);
        checkGC(L, ra + 1);
        vmbreak;
      }
      vmcase(OP_SELF) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        TValue *rc = KC(i);
        TString *key = tsvalue(rc);
        TValue res;
        lu_byte tag;
        setobj2s(L, ra + 1, rb);
        rb = s2v(ra + 1);  // the copy stays put even when R[B] is R[A]
        if (ttistable(rb)) {
          // No field cache for the object: a method is nearly always missing from it (it lives
          // in the class), and the miss is the one look-up made there. The class cache answers
          // next, straight away; only a look-up it does not hold walks the chain.
          Table *h = hvalue(rb);
          const TValue *own = luaH_Hfastshortstr(h, key);
          if (l_likely(isempty(own))) {
            getclassresult(rb, rc);
          } else {
            setobj2s(L, ra, own);
          }
          vmbreak;
        }
        luaV_fastget(rb, key, &res, luaH_fastgetshortstr, tag);
        getfieldresult(rb, rc);
        vmbreak;
      }
      vmcase(OP_ADDIMM) {
        op_arithI(L, l_addi, luai_numadd);
        vmbreak;
      }
      vmcase(OP_ADDK) {
        op_arithK(L, l_addi, luai_numadd);
        vmbreak;
      }
      vmcase(OP_SUBK) {
        op_arithK(L, l_subi, luai_numsub);
        vmbreak;
      }
      vmcase(OP_MULK) {
        op_arithK(L, l_muli, luai_nummul);
        vmbreak;
      }
      vmcase(OP_MODK) {
        // The usual constant divisor is a positive integer: the remainder of the truncating
        // division then needs the correction only when it is negative (a negative dividend),
        // one test instead of the general sign comparison.
        TValue *v1 = vRB(i);
        TValue *v2 = KC(i);
        if (ttisinteger(v1) && ttisinteger(v2) && ivalue(v2) > 0) {
          StkId ra = RA(i);
          lua_Integer n = ivalue(v2);
          lua_Integer r = ivalue(v1) % n;
          if (r < 0) r += n;
          setivalue(s2v(ra), r);
          vmskipbreak;
        }
        op_arith_aux(L, v1, v2, l_modi, luaV_modf);
        vmbreak;
      }
      vmcase(OP_POWK) {
        op_arithfK(L, luai_numpow);
        vmbreak;
      }
      vmcase(OP_DIVK) {
        op_arithfK(L, luai_numdiv);
        vmbreak;
      }
      vmcase(OP_IDIVK) {
        op_arithK(L, l_idivi, luai_numidiv);
        vmbreak;
      }
      vmcase(OP_BANDK) {
        op_bitwiseK(L, l_band);
        vmbreak;
      }
      vmcase(OP_BORK) {
        op_bitwiseK(L, l_bor);
        vmbreak;
      }
      vmcase(OP_BXORK) {
        op_bitwiseK(L, l_bxor);
        vmbreak;
      }
      vmcase(OP_SHLIMM) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        int ic = GETARG_sC(i);
        lua_Integer ib;
        if (tointegerns(rb, &ib)) {
          setivalue(s2v(ra), luaV_shiftl(ic, ib));
          vmskipbreak;
        }
        vmbreak;
      }
      vmcase(OP_SHRIMM) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        int ic = GETARG_sC(i);
        lua_Integer ib;
        if (tointegerns(rb, &ib)) {
          setivalue(s2v(ra), luaV_shiftl(ib, -ic));
          vmskipbreak;
        }
        vmbreak;
      }
      vmcase(OP_ADD) {
        op_arith(L, l_addi, luai_numadd);
        vmbreak;
      }
      vmcase(OP_SUB) {
        op_arith(L, l_subi, luai_numsub);
        vmbreak;
      }
      vmcase(OP_MUL) {
        op_arith(L, l_muli, luai_nummul);
        vmbreak;
      }
      vmcase(OP_MOD) {
        op_arith(L, l_modi, luaV_modf);
        vmbreak;
      }
      vmcase(OP_POW) {
        op_arithf(L, luai_numpow);
        vmbreak;
      }
      vmcase(OP_DIV) {
        op_arithf(L, luai_numdiv);
        vmbreak;
      }
      vmcase(OP_IDIV) {
        op_arith(L, l_idivi, luai_numidiv);
        vmbreak;
      }
      vmcase(OP_BAND) {
        op_bitwise(L, l_band);
        vmbreak;
      }
      vmcase(OP_BOR) {
        op_bitwise(L, l_bor);
        vmbreak;
      }
      vmcase(OP_BXOR) {
        op_bitwise(L, l_bxor);
        vmbreak;
      }
      vmcase(OP_SHL) {
        op_bitwise(L, luaV_shiftl);
        vmbreak;
      }
      vmcase(OP_SHR) {
        op_bitwise(L, luaV_shiftr);
        vmbreak;
      }
      vmcase(OP_MMBIN) {
        StkId ra = RA(i);
        Instruction pi = *(pc - 2);  // the arithmetic instruction that failed its fast path
        TValue *rb = vRB(i);
        TMS tm = static_cast<TMS>(GETARG_C(i));
        StkId result = RA(pi);
        lua_assert(OP_ADD <= GET_OPCODE(pi) && GET_OPCODE(pi) <= OP_SHR);
        budgetstep();  // a call, as OP_CALL counts one
        savepc(ci);
        if (CallInfo *nci = mmframe(L, ci, s2v(ra), rb, tm)) {
          mmstart(nci);
        }
        Protect(luaT_trybinTM(L, s2v(ra), rb, result, tm));
        vmbreak;
      }
      vmcase(OP_MMBINIMM) {
        StkId ra = RA(i);
        Instruction pi = *(pc - 2);
        int imm = GETARG_sB(i);
        TMS tm = static_cast<TMS>(GETARG_C(i));
        int flip = GETARG_k(i);
        StkId result = RA(pi);
        budgetstep();  // a call, as OP_CALL counts one
        savepc(ci);
        TValue aux;
        setivalue(&aux, imm);
        if (CallInfo *nci = flip ? mmframe(L, ci, &aux, s2v(ra), tm) : mmframe(L, ci, s2v(ra), &aux, tm)) {
          mmstart(nci);
        }
        Protect(luaT_trybiniTM(L, s2v(ra), imm, flip, result, tm));
        vmbreak;
      }
      vmcase(OP_MMBINK) {
        StkId ra = RA(i);
        Instruction pi = *(pc - 2);
        TValue *imm = KB(i);
        TMS tm = static_cast<TMS>(GETARG_C(i));
        int flip = GETARG_k(i);
        StkId result = RA(pi);
        budgetstep();  // a call, as OP_CALL counts one
        savepc(ci);
        if (CallInfo *nci = flip ? mmframe(L, ci, imm, s2v(ra), tm) : mmframe(L, ci, s2v(ra), imm, tm)) {
          mmstart(nci);
        }
        Protect(luaT_trybinassocTM(L, s2v(ra), imm, flip, result, tm));
        vmbreak;
      }
      vmcase(OP_UNM) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        lua_Number nb;
        if (ttisinteger(rb)) {
          lua_Integer ib = ivalue(rb);
          setivalue(s2v(ra), intop(-, 0, ib));
        } else if (tonumberns(rb, nb)) {
          setfltvalue(s2v(ra), luai_numunm(L, nb));
        } else {
          Protect(luaT_trybinTM(L, rb, rb, ra, TM_UNM));
        }
        vmbreak;
      }
      vmcase(OP_BNOT) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        lua_Integer ib;
        if (tointegerns(rb, &ib)) {
          setivalue(s2v(ra), intop(^, ~l_castS2U(0), ib));
        } else {
          Protect(luaT_trybinTM(L, rb, rb, ra, TM_BNOT));
        }
        vmbreak;
      }
      vmcase(OP_NOT) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        if (l_isfalse(rb)) setbtvalue(s2v(ra));
        else setbfvalue(s2v(ra));
        vmbreak;
      }
      vmcase(OP_LEN) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        // A table without a metatable and a short string need no call (and can raise nothing).
        if (ttistable(rb) && hvalue(rb)->metatable == NULL) {
          lua_Unsigned n = luaH_getn(L, hvalue(rb));
          setivalue(s2v(ra), l_castU2S(n));
        } else if (ttisshrstring(rb)) {
          setivalue(s2v(ra), tsvalue(rb)->shrlen);
        } else {
          Protect(luaV_objlen(L, ra, rb));
        }
        vmbreak;
      }
      vmcase(OP_CONCAT) {
        StkId ra = RA(i);
        int n = GETARG_B(i);
        L->top.p = ra + n;
        // A result the next instruction uses as a table key is wanted interned.
        Instruction ni = *pc;
        bool askey = (GET_OPCODE(ni) == OP_GETTABLE && GETARG_C(ni) == GETARG_A(i)) ||
                     (GET_OPCODE(ni) == OP_SETTABLE && GETARG_B(ni) == GETARG_A(i));
        if (n == 2 && concatcached(L, ra, askey)) {
          L->top.p = ra + 1;  // as the full join leaves it; nothing was made
          vmbreak;
        }
        ProtectNT(luaV_concat(L, n, askey));
        checkGC(L, L->top.p);  // the top is just above the result
        vmbreak;
      }
      vmcase(OP_CLOSE) {
        StkId ra = RA(i);
        Protect(luaF_close(L, ra, LUA_OK, 1));
        vmbreak;
      }
      vmcase(OP_TBC) {
        StkId ra = RA(i);
        halfProtect(luaF_newtbcupval(L, ra));
        vmbreak;
      }
      vmcase(OP_JMP) {
        dojump(ci, i, 0);
        vmbreak;
      }
      vmcase(OP_EQ) {
        StkId ra = RA(i);
        int cond;
        TValue *rb = vRB(i);
        if (ttisinteger(s2v(ra)) && ttisinteger(rb)) { lua_Integer ia = ivalue(s2v(ra)); condjump(ia == ivalue(rb)); }
        if (ttisshrstring(s2v(ra)) && ttisshrstring(rb)) cond = (tsvalue(s2v(ra)) == tsvalue(rb));
        else if (ttisfloat(s2v(ra)) && ttisfloat(rb)) cond = (fltvalue(s2v(ra)) == fltvalue(rb));
        else if (ttype(s2v(ra)) != ttype(rb)) cond = 0;  // never equal, and no __eq is asked
        else Protect(cond = luaV_equalobj(L, s2v(ra), rb));
        docondjump();
        vmbreak;
      }
      vmcase(OP_LT) {
        op_order(L, l_lti, LTnum, lessthanothers);
        vmbreak;
      }
      vmcase(OP_LE) {
        op_order(L, l_lei, LEnum, lessequalothers);
        vmbreak;
      }
      vmcase(OP_EQK) {
        StkId ra = RA(i);
        TValue *rb = KB(i);
        int cond;
        if (ttisinteger(s2v(ra)) && ttisinteger(rb)) cond = (ivalue(s2v(ra)) == ivalue(rb));
        else if (ttisshrstring(s2v(ra)) && ttisshrstring(rb)) cond = (tsvalue(s2v(ra)) == tsvalue(rb));
        else if (ttisfloat(s2v(ra)) && ttisfloat(rb)) cond = (fltvalue(s2v(ra)) == fltvalue(rb));
        else if (ttype(s2v(ra)) != ttype(rb)) cond = 0;  // e.g. a table against nil
        else if (ttisnil(rb) || ttisboolean(rb)) cond = (ttypetag(s2v(ra)) == ttypetag(rb));
        else cond = luaV_rawequalobj(s2v(ra), rb);  // constants have no __eq
        docondjump();
        vmbreak;
      }
      vmcase(OP_EQIMM) {
        StkId ra = RA(i);
        int cond;
        int im = GETARG_sB(i);
        if (ttisinteger(s2v(ra))) { lua_Integer ia = ivalue(s2v(ra)); condjump(ia == im); }
        if (ttisfloat(s2v(ra))) cond = (fltvalue(s2v(ra)) == cast_num(im));
        else cond = 0;
        docondjump();
        vmbreak;
      }
      vmcase(OP_LTIMM) {
        op_orderI(L, l_lti, l_lti, 0, TM_LT);
        vmbreak;
      }
      vmcase(OP_LEIMM) {
        op_orderI(L, l_lei, l_lei, 0, TM_LE);
        vmbreak;
      }
      vmcase(OP_GTIMM) {
        op_orderI(L, l_gti, l_gti, 1, TM_LT);
        vmbreak;
      }
      vmcase(OP_GEIMM) {
        op_orderI(L, l_gei, l_gei, 1, TM_LE);
        vmbreak;
      }
      vmcase(OP_TEST) {
        StkId ra = RA(i);
        int cond = !l_isfalse(s2v(ra));
        docondjump();
        vmbreak;
      }
      vmcase(OP_TESTSET) {
        StkId ra = RA(i);
        TValue *rb = vRB(i);
        if (l_isfalse(rb) == GETARG_k(i)) {
          pc++;
        } else {
          setobj2s(L, ra, rb);
          donextjump(ci);
        }
        vmbreak;
      }
      vmcase(OP_CALL) {
        budgetstep();
        StkId ra = RA(i);
        int b = GETARG_B(i);
        // The count of results is read from i in the paths that use it: read here, it would be
        // kept in the stack frame across the script-function path, which never does.
        // The top in a local: the stores into stack slots below would make it a reload.
        StkId top = (b != 0) ? ra + b : L->top.p;  // b == 0: the previous instruction set the top
        L->top.p = top;
        savepc(ci);
        CallInfo *nci = ci->next;
        if (ttisLclosure(s2v(ra))) {
          // A Lua function with its frame room and a spare record at hand: what luaD_precall
          // would do, without the call. Anything else (growth, a new record) goes through it.
          LClosure *ncl = clLvalue(s2v(ra));
          Proto *p = ncl->p;
          int fsize = p->maxstacksize;
          const Instruction *code = p->code;  // read once: the stores below could alias it
          // (top + fsize < stack_last: more than fsize free slots, compared without a division)
          if (l_likely(nci != NULL && top + fsize < L->stack_last.p)) {
            StkId nbase = ra + 1;
            StkId pend = nbase + p->numparams;
            // luaD_scriptframe's stores, written out: the compiler keeps nbase and fsize in
            // registers here, three instructions a call fewer than through the helper
            nci->func.p = ra;
            nci->callstatus = cast_uint(GETARG_C(i));  // nresults + 1, straight from the operand
            nci->top.p = nbase + fsize;
            nci->u.l.savedpc = code;
            nci->u.l.k = p->k;
            nci->u.l.trap = 0;
            if (l_unlikely(top < pend)) {  // missing parameters
              do setnilvalue(s2v(top++)); while (top < pend);
              L->top.p = top;
            }
            L->ci = ci = nci;
            if (l_unlikely(L->hookmask)) goto startfunc;
            k = p->k;
            pc = code;
            base = nbase;
            // The trap stays as it is: set with no hook (a hook removed from a line hook, a
            // moved stack), it costs the callee one visit to luaG_traceexec, which clears it.
            vmbreak;
          }
        } else if (ttislcf(s2v(ra)) || ttisCclosure(s2v(ra))) {
          // coroutine.yield in a coroutine this loop runs, before anything else: the usual
          // switch needs no native set-up (luaD_quickyield checks the rest). The room is the
          // native call's: the yield's record lies over it, and short of it the general way
          // grows the stack or fails as any native call does.
          if (ttislcf(s2v(ra)) && fvalue(s2v(ra)) == luaD_coyield && L != L0 && nci != NULL && L->hookmask == 0 &&
              L->stack_last.p - top > LUA_MINSTACK) {
            CallInfo *pci;
            if (lua_State *from = luaD_quickyield(L, nci, ra, top, GETARG_C(i) - 1, &pci)) {
              L = from;  // back to the resumer, after its call
              ci = pci;
              coswitch();
            }
          }
          // A native function with no hook set, a spare record and its LUA_MINSTACK slots at
          // hand: what luaD_precall and luaD_poscall would do, without the calls. A hook, a
          // to-be-closed slot or a yield on the way out takes the general path.
          if (l_likely(nci != NULL && L->hookmask == 0 && L->stack_last.p - L->top.p > LUA_MINSTACK)) {
            int nresults = GETARG_C(i) - 1;
            // coroutine.yield and coroutine.resume are light natives, a wrap generator is a
            // closure: each kind compared with its own, before any look-up, so that the
            // switches pay no search and other natives one compare or two
            lua_CFunction f;
            int cokind;  // 0: another native; 1: yield; 2: resume; 3: a wrap generator
            if (ttislcf(s2v(ra))) {
              f = fvalue(s2v(ra));
              cokind = (f == luaD_coyield) ? 1 : (f == luaD_coresume) ? 2 : 0;
            } else {
              f = clCvalue(s2v(ra))->f;
              cokind = (f == luaD_cowrap) ? 3 : 0;
            }
            int n = -1;
            int lead = cokind == 2;
            lua_State *co = NULL;  // the coroutine a resume or a wrap generator would resume
            if (l_likely(cokind == 0)) {
              // A native with a quick form for these arguments: its result straight into ra,
              // no record and no call (see lnatquick.h).
              lua_QuickNative q = natq_find(f);
              if (q != NULL && nresults == 1 && q(L, s2v(ra), s2v(ra + 1), cast_int(top - ra) - 1)) {
                L->top.p = ra + 1;
                vmbreak;
              }
            } else if (cokind == 1) {  // the usual switch was tried above
            } else {
              co = luaD_callcoroutine(L, ra, lead);
              if (co != NULL && luaD_quickresume(L, co, nci, ra, top, lead, nresults, hostslot)) {
                L = co;
                ci = co->ci;
                coswitch();
              }
            }
            nci->func.p = ra;
            nci->callstatus = cast_uint(nresults + 1) | CIST_C;
            nci->top.p = L->top.p + LUA_MINSTACK;
            L->ci = nci;
            if (cokind == 1) {
              // coroutine.yield straight from here suspends without running the native
              if (L == L0) {
                if (luaD_yieldbyreturn(L, cast_int(L->top.p - ra) - 1)) return;
              } else if (lua_State *from = luaD_inlineyield(L, ra + 1, cast_int(L->top.p - ra) - 1)) {
                // back to the resumer, after its call
                L = from;
                ci = from->ci;
                coswitch();
              }
            } else if (cokind != 0) {
              // coroutine.resume and wrap generators resume a waiting coroutine here: in this
              // loop when it can, else by the native's way without its code
              if (co != NULL && luaD_inlineresume(L, co, cast_int(L->top.p - (ra + 1 + lead)), lead, hostslot)) {
                L = co;
                ci = co->ci;
                coswitch();
              }
              n = luaD_coresumecall(L, nci, lead, nresults);
            }
            if (n == -2) {
              updatetrap(ci);
              vmbreak;
            }
            if (n < 0) n = (*f)(L);
            if (l_unlikely(L->status == LUA_YIELD)) return;  // it yielded (see lua_yieldk)
            lua_assert(n < L->top.p - nci->func.p);
            nativeresults(L, ci, nci, n, nresults);
            updatetrap(ci);
            vmbreak;
          }
        }
        CallInfo *newci = luaD_precall(L, ra, GETARG_C(i) - 1);
        if (newci == NULL) {
          if (l_unlikely(L->status == LUA_YIELD)) return;  // it yielded (see lua_yieldk)
          updatetrap(ci);  // a native function ran to completion
        } else {
          ci = newci;  // a Lua function: run it in this loop
          goto startfunc;
        }
        vmbreak;
      }
      vmcase(OP_TAILCALL) {
        budgetstep();
        StkId ra = RA(i);
        int b = GETARG_B(i);
        int nparams1 = GETARG_C(i);
        // Distance the function slot moved up for hidden varargs.
        int delta = (nparams1) ? ci->u.l.nextraargs + nparams1 : 0;
        if (b != 0) L->top.p = ra + b;
        else b = cast_int(L->top.p - ra);
        savepc(ci);
        if (TESTARG_k(i)) {
          luaF_closeupval(L, base);  // the frame goes away
          lua_assert(L->tbclist.p < base);
          lua_assert(base == ci->func.p + 1);
        }
        if (ttisLclosure(s2v(ra))) {
          // A Lua function with room for its frame: what luaD_pretailcall does, in the loop.
          Proto *p = clLvalue(s2v(ra))->p;
          int fsize = p->maxstacksize;
          if (l_likely(L->stack_last.p - L->top.p > fsize - delta)) {
            StkId func = base - 1 - delta;  // back to where the caller's function really was
            ci->func.p = func;
            // Whole values, one 16-byte move each (b >= 1: the function itself moves too)
            for (int j = 0; j < b; j++) *s2v(func + j) = *s2v(ra + j);
            StkId to = func + b;
            StkId pend = func + 1 + p->numparams;
            for (; to < pend; to++) setnilvalue(s2v(to));  // missing parameters
            ci->top.p = func + 1 + fsize;
            ci->u.l.savedpc = p->code;
            ci->u.l.k = p->k;
            ci->callstatus = (ci->callstatus & ~MAX_CCMT) | CIST_TAIL;
            L->top.p = to;
            if (l_unlikely(L->hookmask)) goto startfunc;
            k = p->k;
            pc = p->code;
            base = func + 1;
            vmbreak;  // the trap stays as it is (see OP_CALL)
          }
        } else if (ttislcf(s2v(ra)) && L->hookmask == 0 && !(ci->callstatus & CIST_SORTSTEP)) {
          // A native with a quick form (see OP_CALL) as the function's last word, as in
          // `return setmetatable(o, Class)`: its one result is the function's, returned as
          // OP_RETURN returns it, with neither a record for the native nor its call.
          lua_QuickNative q = natq_find(fvalue(s2v(ra)));
          if (q != NULL && q(L, s2v(ra), s2v(ra + 1), b - 1)) {
            l_uint32 cs = ci->callstatus;
            StkId res = base - 1 - delta;  // where the caller's function really was
            int wanted = get_nresults(cs);
            if (wanted == LUA_MULTRET) wanted = 1;
            if (wanted > 0) setobjs2s(L, res, ra);  // res < ra
            for (int j = 1; j < wanted; j++) setnilvalue(s2v(res + j));
            L->top.p = res + wanted;
            CallInfo *pci = ci->previous;
            L->ci = pci;
            resumecaller(cs, pci);
          }
        }
        int n = luaD_pretailcall(L, ci, ra, b, delta);
        if (n < 0) goto startfunc;  // a Lua function now runs in this record
        if (l_unlikely(L->status == LUA_YIELD)) return;  // it yielded (see lua_yieldk)
        ci->func.p -= delta;        // a native function ran: finish the caller's return
        luaD_poscall(L, ci, n);
        updatetrap(ci);
        goto ret;
      }
      vmcase(OP_RETURN) {
        StkId ra = RA(i);
        int n = GETARG_B(i) - 1;
        int nparams1 = GETARG_C(i);
        if (n < 0) n = cast_int(L->top.p - ra);
        l_uint32 cs = ci->callstatus;
        if (l_likely(L->hookmask == 0 && !(cs & CIST_TBC) && L->tbclist.p < base)) {
          // No hook and nothing to-be-closed in the frame: what luaD_poscall does, in the
          // loop. Closing the frame's upvalues can neither raise nor call.
          if (TESTARG_k(i)) luaF_closeupval(L, base);
          StkId res = base - 1;
          if (nparams1) res -= ci->u.l.nextraargs + nparams1;  // hidden varargs lie below
          int wanted = get_nresults(cs);
          if (wanted == LUA_MULTRET) wanted = n;
          int j = 0;
          for (; j < n && j < wanted; j++) setobjs2s(L, res + j, ra + j);  // res < ra: upward is safe
          for (; j < wanted; j++) setnilvalue(s2v(res + j));
          L->top.p = res + wanted;
          CallInfo *pci = ci->previous;
          L->ci = pci;
          resumecaller(cs, pci);  // a trap still set stays set (see resumecaller)
        }
        savepc(ci);
        if (TESTARG_k(i)) {
          ci->u2.nres = n;  // kept for a rerun after a yield in __close
          if (L->top.p < ci->top.p) L->top.p = ci->top.p;
          luaF_close(L, base, CLOSEKTOP, 1);
          updatetrap(ci);
          updatestack(ci);
        }
        if (nparams1) ci->func.p -= ci->u.l.nextraargs + nparams1;
        L->top.p = ra + n;
        luaD_poscall(L, ci, n);
        updatetrap(ci);
        goto ret;
      }
      vmcase(OP_RETURN0) {
        if (l_unlikely(L->hookmask)) {
          StkId ra = RA(i);
          L->top.p = ra;
          savepc(ci);
          luaD_poscall(L, ci, 0);
          settrap(1);
        } else {
          l_uint32 cs = ci->callstatus;
          int nres = get_nresults(cs);
          CallInfo *pci = ci->previous;
          L->ci = pci;
          StkId top = base - 1;
          for (; l_unlikely(nres > 0); nres--) setnilvalue(s2v(top++));
          L->top.p = top;
          resumecaller(cs, pci);
        }
        goto ret;
      }
      vmcase(OP_RETURN1) {
        if (l_unlikely(L->hookmask)) {
          StkId ra = RA(i);
          L->top.p = ra + 1;
          savepc(ci);
          luaD_poscall(L, ci, 1);
          settrap(1);
        } else {
          l_uint32 cs = ci->callstatus;
          CallInfo *pci = ci->previous;
          L->ci = pci;
          // 2: one result wanted; a sort's order function takes the general way below
          l_uint32 one = cs & (CIST_NRESULTS | CIST_FRESH | CIST_SORTSTEP | CIST_MMRES);
          if (l_likely(one == 2)) {  // the usual case: by a caller in this run
            setobjs2s(L, base - 1, RA(i));
            L->top.p = base;
            ci = pci;  // a trap still set stays set (see resumecaller)
            k = ci->u.l.k; pc = ci->u.l.savedpc; base = ci->func.p + 1;
            vmbreak;
          } else if (one == (2 | CIST_FRESH)) {  // by a native caller (this run ends)
            setobjs2s(L, base - 1, RA(i));
            L->top.p = base;
            endrun();
          } else if (one == (2 | CIST_FRESH | CIST_SORTSTEP)) {  // a sort's order function
            L->top.p = RA(i) + 1;  // the answer, left in place unless the sort needs it below base
            goto sortreturned;
          }
          int nres = get_nresults(cs);
          if (nres == 0) {
            L->top.p = base - 1;
          } else {
            StkId ra = RA(i);
            setobjs2s(L, base - 1, ra);
            StkId top = base;
            for (; l_unlikely(nres > 1); nres--) setnilvalue(s2v(top++));
            L->top.p = top;
          }
          if (l_unlikely(cs & CIST_SORTSTEP)) goto sortreturned;
          resumecaller(cs, pci);
        }
      ret:
        if (ci->callstatus & CIST_FRESH) endrun();  // this run ends with its first record
        if (ci->callstatus & CIST_MMRES) mmresult(L, ci->previous);
        ci = ci->previous;
        goto returning;  // continue the caller
      }
      vmcase(OP_FORLOOP) {
        budgetstep();
        StkId ra = RA(i);
        if (ttisinteger(s2v(ra + 1))) {  // integer loop
          // Registers read by payload: see floatforloop.
          lua_Unsigned count = l_castS2U(val_(s2v(ra)).i);
          if (count > 0) {
            lua_Integer step = val_(s2v(ra + 1)).i;
            lua_Integer idx = val_(s2v(ra + 2)).i;
            setivalue(s2v(ra), l_castU2S(count - 1));
            idx = intop(+, idx, step);
            setivalue(s2v(ra + 2), idx);
            pc -= GETARG_Bx(i);
          }
        } else if (floatforloop(ra)) {
          pc -= GETARG_Bx(i);
        }
        jumptrap(ci);  // lets a hook set from elsewhere stop a loop
        vmbreak;
      }
      vmcase(OP_FORPREP) {
        StkId ra = RA(i);
        savestate(L, ci);  // may raise
        if (forprep(L, ra)) pc += GETARG_Bx(i) + 1;  // skip the loop
        vmbreak;
      }
      vmcase(OP_TFORPREP) {
        StkId ra = RA(i);
        // The closing value and the first control value change places.
        TValue temp;
        setobj(L, &temp, s2v(ra + 3));
        setobjs2s(L, ra + 3, ra + 2);
        setobj2s(L, ra + 2, &temp);
        halfProtect(luaF_newtbcupval(L, ra + 2));
        pc += GETARG_Bx(i);
        i = *(pc++);  // the OP_TFORCALL
        lua_assert(GET_OPCODE(i) == OP_TFORCALL && ra == RA(i));
        goto l_tforcall;
      }
      vmcase(OP_TFORCALL) {
      l_tforcall: {
        StkId ra = RA(i);
        // Call R[A](R[A+1], R[A+3]) with its copy at R[A+3]. A generator made by
        // coroutine.wrap is called as OP_CALL calls a native, without luaD_call's general way
        // (the resume it makes counts the native depth itself).
        if (ttisCclosure(s2v(ra)) && clCvalue(s2v(ra))->f == luaD_cowrap) {
          // Its coroutine, as luaD_callcoroutine finds it, read before the copies below:
          // stores to stack slots could alias anything, and the loads would wait behind them.
          const TValue *up = &clCvalue(s2v(ra))->upvalue[0];
          lua_State *co = ttisthread(up) ? thvalue(up) : NULL;
          // The control value in its two parts: it is what the last round's call returned,
          // most likely written that way a moment ago, and one wide load of two narrower
          // stores still on their way waits for both. The others are whole values, one move
          // each, set long ago.
          setobjs2s(L, ra + 5, ra + 3);
          *s2v(ra + 4) = *s2v(ra + 1);
          *s2v(ra + 3) = *s2v(ra);
          L->top.p = ra + 3 + 3;
          CallInfo *nci = ci->next;
          if (nci != NULL && L->hookmask == 0 && L->stack_last.p - L->top.p > LUA_MINSTACK) {
            int nresults = GETARG_C(i);
            savepc(ci);
            if (co != NULL && luaD_quickresume(L, co, nci, ra + 3, ra + 6, 0, nresults, hostslot)) {
              L = co;  // see OP_CALL
              ci = co->ci;
              coswitch();
            }
            nci->func.p = ra + 3;
            nci->callstatus = cast_uint(nresults + 1) | CIST_C;
            nci->top.p = L->top.p + LUA_MINSTACK;
            L->ci = nci;
            if (co != NULL && luaD_inlineresume(L, co, cast_int(L->top.p - (ra + 4)), 0, hostslot)) {
              L = co;  // see OP_CALL
              ci = co->ci;
              coswitch();
            }
            int n = luaD_coresumecall(L, nci, 0, nresults);
            if (n == -1) n = luaD_cowrap(L);
            lua_assert(L->status != LUA_YIELD);  // it resumes another thread, never yields this one
            if (n == -2) {
              // the results are in place
            } else {
              nativeresults(L, ci, nci, n, nresults);
            }
            updatetrap(ci);
          } else {
            ProtectNT(luaD_call(L, ra + 3, GETARG_C(i)));
          }
        } else if (!(ttislcf(s2v(ra)) && fvalue(s2v(ra)) == natq_ipairsstep && L->hookmask == 0 &&
                     ipairsquick(L, ra, GETARG_C(i)))) {
          // whole values, one move each
          *s2v(ra + 5) = *s2v(ra + 3);
          *s2v(ra + 4) = *s2v(ra + 1);
          *s2v(ra + 3) = *s2v(ra);
          L->top.p = ra + 3 + 3;
          ProtectNT(luaD_call(L, ra + 3, GETARG_C(i)));
        }
        updatestack(ci);
        i = *(pc++);  // the OP_TFORLOOP
        lua_assert(GET_OPCODE(i) == OP_TFORLOOP && ra == RA(i));
        goto l_tforloop;
      }
      }
      vmcase(OP_TFORLOOP) {
      l_tforloop: {
        budgetstep();
        StkId ra = RA(i);
        if (!ttisnil(s2v(ra + 3))) pc -= GETARG_Bx(i);  // go on while the control is not nil
        vmbreak;
      }
      }
      vmcase(OP_SETLIST) {
        StkId ra = RA(i);
        lua_Unsigned n = cast_uint(GETARG_vB(i));
        lua_Unsigned last = cast_uint(GETARG_vC(i));
        // Only the debug library (setting a temporary from a hook or a call in the
        // constructor) can put something else in the constructor's register.
        if (l_unlikely(!ttistable(s2v(ra)))) halfProtect(luaG_typeerror(L, s2v(ra), "index"));
        Table *h = hvalue(s2v(ra));
        if (n == 0) n = cast_uint(L->top.p - ra) - 1;  // up to the top
        else L->top.p = ci->top.p;  // an emergency collection must see every register
        last += n;
        if (TESTARG_k(i)) {
          last += cast(lua_Unsigned, GETARG_Ax(*pc)) * (MAXARG_vC + 1);
          pc++;
        }
        if (last > h->asize) {
          savepc(ci);
          luaH_resizearray(L, h, clamparraysize(last));
        }
        for (; n > 0; n--) {
          TValue *val = s2v(ra + n);
          obj2arr(h, last - 1, val);
          last--;
          luaC_barrierback(L, obj2gco(h), val);
        }
        vmbreak;
      }
      vmcase(OP_CLOSURE) {
        StkId ra = RA(i);
        Proto *p = runcl()->p->p[GETARG_Bx(i)];
        halfProtect(pushclosure(L, p, runcl()->upvals, base, ra));
        checkGC(L, ra + 1);
        vmbreak;
      }
      vmcase(OP_VARARG) {
        StkId ra = RA(i);
        int n = GETARG_C(i) - 1;
        int vatab = GETARG_k(i) ? GETARG_B(i) : -1;
        Protect(luaT_getvarargs(L, ci, ra, n, vatab));
        vmbreak;
      }
      vmcase(OP_GETVARG) {
        StkId ra = RA(i);
        TValue *rc = vRC(i);
        luaT_getvararg(ci, ra, rc);
        vmbreak;
      }
      vmcase(OP_ERRNNIL) {
        StkId ra = RA(i);
        if (!ttisnil(s2v(ra))) halfProtect(luaG_errnnil(L, runcl(), GETARG_Bx(i)));
        vmbreak;
      }
      vmcase(OP_VARARGPREP) {
        ProtectNT(luaT_adjustvarargs(L, ci, runcl()->p));
        if (l_unlikely(traced())) {  // the call hook waits until the frame is arranged
          luaD_hookcall(L, ci);
          L->oldpc = 1;  // the next instruction counts as a new line
        }
        updatebase(ci);  // the frame may have moved
        vmbreak;
      }
      vmcase(OP_EXTRAARG) {
        vmbreak;  // an operand of the previous instruction; nothing to do
      }
#if VEK_JUMPTABLE
      // Every instruction while the trap is set: the hooks (which may clear it), then the
      // instruction, whose code starts with base reloaded.
      L_TRACE: {
        settrap(luaG_traceexec(L, pc - 1));
        updatebase(ci);
        goto *disptab[i & 0xFFu];
      }
#endif
      vmbadop {
        savestate(L, ci);
        luaG_runerror(L, "invalid instruction (opcode %d) in a damaged chunk", cast_int(GET_OPCODE(i)));
      }
    }
  }
sortreturned: {  // a sort's order function returned its answer at top - 1: the sort may go on at once
    StkId res = L->top.p - 1;
    if (const Proto *p = sortquick(L, ci, base - 1, s2v(res))) {  // ci starts p again, no hook set
      k = p->k;
      pc = p->code;
      base = ci->func.p + 1;
      if (l_unlikely(traced())) goto returning;
      goto sortcall;
    }
    setobjs2s(L, base - 1, res);  // where luaV_sortstep takes it
    L->top.p = base;
    if (luaV_sortstep(L)) {
      ci = L->ci;
      goto returning;
    }
    endrun();
  }
coreturned:  // the body of L, a coroutine run here, returned
  endstatus = LUA_OK;
  endclosed = 0;
coend: {  // the run of coroutine L here ended with endstatus: its resume call returns
    lua_State *co = L;
    int nres;
    L = luaD_inlineend(co, &endstatus, endclosed, &nres);
    CallInfo *nci = L->ci;
    ci = nci->previous;
    int n = luaD_coresumedone(L, co, endstatus, nres, co->inl.lead);  // a wrap may raise
    nativeresults(L, ci, nci, n, get_nresults(nci->callstatus));
    updatetrap(ci);
    if (l_unlikely(L->hookmask)) settrap(1);
    goto returning;
  }
}

#undef runcl
