// lobject.cpp - Services on bare values: number conversions, constant arithmetic, formatted
// messages, chunk identifiers and small encodings.
#include "lobject.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <langinfo.h>
#endif

#include "ldebug.h"
#include "ldo.h"
#include "llex.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltm.h"
#include "lvm.h"

// ------------------------------------------------------------------------------------------
// The number conversions use the lexer's character classes.

static inline char luaO_decpoint() { return std::localeconv()->decimal_point[0]; }

// Whether luaO_decpoint() is '.', asked on every float written: nl_langinfo reads the same
// field of the numeric locale without filling in the dozen others localeconv returns.
static inline bool luaO_pointisdot() {
#ifdef __GLIBC__
  return nl_langinfo(RADIXCHAR)[0] == '.';
#else
  return luaO_decpoint() == '.';
#endif
}

// Longest numeral that the locale retry copies.
#define L_MAXLENNUM 200
// Significant digits the hexadecimal-float reader accumulates; the rest only scale.
#define MAXSIGDIG 30
// Exponents beyond this already give infinity or zero for any mantissa the reader keeps,
// so larger ones are clamped instead of overflowing an int.
#define MAXHEXEXP 100000

// ------------------------------------------------------------------------------------------
// Small encodings.

// Value 0 to 15 of a hexadecimal digit character (the caller has checked it is one).
int luaO_hexavalue(int c) {
  if (lisdigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// log_2[i] is the number of bits of i (0 for 0).
static constexpr std::array<lu_byte, 256> luaO_log2table = [] {
  std::array<lu_byte, 256> t{};
  for (int i = 1; i < 256; i++) t[i] = cast_byte(t[i / 2] + 1);
  return t;
}();

// Ceiling of log2(x) for x >= 1 (0 for 1). Cannot fail.
int luaO_ceillog2(unsigned int x) {
  lua_assert(x > 0);
  int l = 0;
  x--;
  while (x >= 256) {
    l += 8;
    x >>= 8;
  }
  return l + luaO_log2table[x];
}

// Writes the UTF-8 sequence of x (at most 0x7FFFFFFF) at the end of an 8-byte buffer and
// returns its length, 1 to 6.
int luaO_utf8esc(char *buff, unsigned long x) {
  int n = 1;
  lua_assert(x <= 0x7FFFFFFFu);
  if (x < 0x80) {
    buff[UTF8BUFFSZ - 1] = cast_char(x);
  } else {
    unsigned int mfb = 0x3f; // largest value that still fits in the first byte
    do {
      buff[UTF8BUFFSZ - (n++)] = cast_char(0x80 | (x & 0x3f));
      x >>= 6;
      mfb >>= 1;
    } while (x > mfb);
    buff[UTF8BUFFSZ - n] = cast_char((~mfb << 1) | x); // length prefix and the high bits
  }
  return n;
}

// Encodes a percentage as one byte eeeexxxx: xxxx / 128 when eeee is 0, otherwise
// (16 + xxxx) * 2^(eeee - 8). Values too large for the encoding give 0xFF, the largest.
lu_byte luaO_codeparam(unsigned int p) {
  if (p > 396799u) return 0xFF;
  unsigned int q = (p * 128u + 99u) / 100u; // the multiplier in units of 1/128, rounded up
  if (q < 16) return cast_byte(q);
  int s = luaO_ceillog2(q + 1) - 5; // shift that leaves five significant bits
  return cast_byte(((s + 1) << 4) | ((q >> s) & 15));
}

// Applies an encoded multiplier to the byte count x; saturates at the largest l_mem.
l_mem luaO_applyparam(lu_byte p, l_mem x) {
  int m = p & 0xF;
  int e = p >> 4;
  if (e > 0) {
    e--;
    m += 0x10;
  }
  e -= 7;
  if (e >= 0) {
    if (x < (MAX_LMEM / 0x1F) >> e) return (x * m) << e;
    return MAX_LMEM;
  }
  e = -e;
  if (x < MAX_LMEM / 0x1F) return (x * m) >> e; // x * m cannot overflow
  if ((x >> e) < MAX_LMEM / 0x1F) return (x >> e) * m;
  return MAX_LMEM;
}

// ------------------------------------------------------------------------------------------
// Constant arithmetic.

static lua_Integer luaO_intarith(lua_State *L, int op, lua_Integer v1, lua_Integer v2) {
  switch (op) {
    case LUA_OPADD: return intop(+, v1, v2);
    case LUA_OPSUB: return intop(-, v1, v2);
    case LUA_OPMUL: return intop(*, v1, v2);
    case LUA_OPMOD: return luaV_mod(L, v1, v2);
    case LUA_OPIDIV: return luaV_idiv(L, v1, v2);
    case LUA_OPBAND: return intop(&, v1, v2);
    case LUA_OPBOR: return intop(|, v1, v2);
    case LUA_OPBXOR: return intop(^, v1, v2);
    case LUA_OPSHL: return luaV_shiftl(v1, v2);
    case LUA_OPSHR: return luaV_shiftr(v1, v2);
    case LUA_OPUNM: return intop(-, 0, v1);
    case LUA_OPBNOT: return intop(^, ~l_castS2U(0), v1);
    default: lua_assert(0); return 0;
  }
}

static lua_Number luaO_numarith(lua_State *L, int op, lua_Number v1, lua_Number v2) {
  switch (op) {
    case LUA_OPADD: return v1 + v2;
    case LUA_OPSUB: return v1 - v2;
    case LUA_OPMUL: return v1 * v2;
    case LUA_OPDIV: return v1 / v2;
    case LUA_OPPOW: return (v2 == 2) ? v1 * v1 : std::pow(v1, v2);
    case LUA_OPIDIV: return std::floor(v1 / v2);
    case LUA_OPUNM: return -v1;
    case LUA_OPMOD: return luaV_modf(L, v1, v2);
    default: lua_assert(0); return 0;
  }
}

// Applies operator op to two numbers without metamethods or string coercion. Returns 1 with
// the result in res, or 0 when an operand is no number (or, for a bitwise operator, has no
// exact integer value). Integer % and // by zero raise their run-time errors.
int luaO_rawarith(lua_State *L, int op, const TValue *p1, const TValue *p2, TValue *res) {
  switch (op) {
    case LUA_OPBAND: case LUA_OPBOR: case LUA_OPBXOR:
    case LUA_OPSHL: case LUA_OPSHR: case LUA_OPBNOT: {
      lua_Integer i1, i2;
      if (tointegerns(p1, &i1) && tointegerns(p2, &i2)) {
        setivalue(res, luaO_intarith(L, op, i1, i2));
        return 1;
      }
      return 0;
    }
    case LUA_OPDIV: case LUA_OPPOW: {
      lua_Number n1, n2;
      if (tonumberns(p1, n1) && tonumberns(p2, n2)) {
        setfltvalue(res, luaO_numarith(L, op, n1, n2));
        return 1;
      }
      return 0;
    }
    default: {
      lua_Number n1, n2;
      if (ttisinteger(p1) && ttisinteger(p2)) {
        setivalue(res, luaO_intarith(L, op, ivalue(p1), ivalue(p2)));
        return 1;
      }
      if (tonumberns(p1, n1) && tonumberns(p2, n2)) {
        setfltvalue(res, luaO_numarith(L, op, n1, n2));
        return 1;
      }
      return 0;
    }
  }
}

// As luaO_rawarith, falling back on the operator's metamethod, which raises the usual
// errors when there is none.
void luaO_arith(lua_State *L, int op, const TValue *p1, const TValue *p2, StkId res) {
  if (!luaO_rawarith(L, op, p1, p2, s2v(res)))
    luaT_trybinTM(L, p1, p2, res, cast(TMS, (op - LUA_OPADD) + TM_ADD));
}

// ------------------------------------------------------------------------------------------
// Text to number.

static bool luaO_isneg(const char **s) {
  if (**s == '-') {
    (*s)++;
    return true;
  }
  if (**s == '+') (*s)++;
  return false;
}

// Reads a hexadecimal float ("0x1.8p1"); *endptr is where the numeral ended (s itself when
// there is none).
static lua_Number luaO_strx2number(const char *s, char **endptr) {
  const int dot = cast_uchar(luaO_decpoint());
  lua_Number r = 0.0;
  int sigdig = 0;   // significant digits read
  int nosigdig = 0; // leading zeros
  long e = 0;       // binary exponent correction, in hex digits until scaled
  bool hasdot = false;
  *endptr = cast_charp(s);
  while (lisspace(cast_uchar(*s))) s++;
  bool neg = luaO_isneg(&s);
  if (!(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) return 0.0;
  for (s += 2;; s++) {
    int c = cast_uchar(*s);
    if (c == dot) {
      if (hasdot) break;
      hasdot = true;
    } else if (lisxdigit(c)) {
      if (sigdig == 0 && c == '0') {
        nosigdig++;
      } else if (++sigdig <= MAXSIGDIG) {
        r = r * 16.0 + luaO_hexavalue(c);
      } else if (e < MAXHEXEXP) {
        e++; // a digit too many to keep: it still scales the value
      }
      if (hasdot && e > -MAXHEXEXP) e--;
    } else {
      break;
    }
  }
  if (nosigdig + sigdig == 0) return 0.0; // no digit at all
  *endptr = cast_charp(s);
  e *= 4;
  if (*s == 'p' || *s == 'P') {
    s++;
    bool neg1 = luaO_isneg(&s);
    if (!lisdigit(cast_uchar(*s))) return 0.0; // the numeral ends before the 'p'
    long exp1 = 0;
    while (lisdigit(cast_uchar(*s))) {
      if (exp1 < MAXHEXEXP) exp1 = exp1 * 10 + (*s - '0');
      s++;
    }
    e += neg1 ? -exp1 : exp1;
    *endptr = cast_charp(s);
  }
  if (neg) r = -r;
  if (e > MAXHEXEXP) e = MAXHEXEXP;
  if (e < -MAXHEXEXP) e = -MAXHEXEXP;
  return std::ldexp(r, cast_int(e));
}

// One float conversion attempt; returns the end of the text or NULL when s is no numeral.
static const char *luaO_str2dloc(const char *s, lua_Number *result, int mode) {
  char *endptr;
  *result = (mode == 'x') ? luaO_strx2number(s, &endptr) : std::strtod(s, &endptr);
  if (endptr == s) return NULL;
  while (lisspace(cast_uchar(*endptr))) endptr++;
  return (*endptr == '\0') ? endptr : NULL;
}

// Float attempt, with a retry under the locale's decimal point when the text has a '.'.
static const char *luaO_str2d(const char *s, lua_Number *result) {
  const char *pmode = std::strpbrk(s, ".xXnN");
  int mode = pmode ? (cast_uchar(*pmode) | 0x20) : 0;
  if (mode == 'n') return NULL; // rejects "inf" and "nan"
  const char *endptr = luaO_str2dloc(s, result, mode);
  if (endptr == NULL) {
    const char *pdot = std::strchr(s, '.');
    size_t len = std::strlen(s);
    if (pdot == NULL || len > L_MAXLENNUM) return NULL;
    char buff[L_MAXLENNUM + 1];
    std::memcpy(buff, s, len + 1);
    buff[pdot - s] = luaO_decpoint();
    endptr = luaO_str2dloc(buff, result, mode);
    if (endptr != NULL) endptr = s + (endptr - buff);
  }
  return endptr;
}

#define MAXBY10 cast(lua_Unsigned, LUA_MAXINTEGER / 10)
#define MAXLASTD cast_int(LUA_MAXINTEGER % 10)

// Integer attempt; returns the end of the text or NULL when s is no integer numeral (or a
// decimal one that does not fit, which the float attempt then takes).
static const char *luaO_str2int(const char *s, lua_Integer *result) {
  lua_Unsigned a = 0;
  bool empty = true;
  while (lisspace(cast_uchar(*s))) s++;
  bool neg = luaO_isneg(&s);
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // Hexadecimal integers wrap around modulo 2^64.
    for (s += 2; lisxdigit(cast_uchar(*s)); s++) {
      a = a * 16 + luaO_hexavalue(cast_uchar(*s));
      empty = false;
    }
  } else {
    for (; lisdigit(cast_uchar(*s)); s++) {
      int d = *s - '0';
      if (a >= MAXBY10 && (a > MAXBY10 || d > MAXLASTD + neg)) return NULL;
      a = a * 10 + d;
      empty = false;
    }
  }
  while (lisspace(cast_uchar(*s))) s++;
  if (empty || *s != '\0') return NULL;
  *result = l_castU2S(neg ? 0u - a : a);
  return s;
}

// Converts the zero-terminated text s to an integer or float in o. Returns the text length
// plus 1, or 0 (o untouched) when s is no numeral. Never allocates, never raises.
size_t luaO_str2num(const char *s, TValue *o) {
  lua_Integer i;
  lua_Number n;
  const char *e;
  if ((e = luaO_str2int(s, &i)) != NULL) {
    setivalue(o, i);
  } else if ((e = luaO_str2d(s, &n)) != NULL) {
    setfltvalue(o, n);
  } else {
    return 0;
  }
  return cast_sizet(e - s) + 1;
}

// ------------------------------------------------------------------------------------------
// Number to text.

// Writes a finite n as "%.15g", or as "%.17g" when 15 digits do not read back as n, with a
// '.' as radix point; returns the length, or -1 to leave it to the C library. std::to_chars
// with a precision writes what printf does in the "C" locale, several times faster, and
// std::from_chars reads as strtod does there.
static int luaO_fmtfloatdot(lua_Number n, char *buff) {
  char *end = buff + MAXNUMBER2STR - 3; // room for the ".0" and the terminating zero
  std::to_chars_result r = std::to_chars(buff, end, n, std::chars_format::general, 15);
  if (r.ec != std::errc()) return -1;
  double back;
  std::from_chars_result b = std::from_chars(buff, r.ptr, back);
  if (b.ec != std::errc() || b.ptr != r.ptr) return -1;
  if (back != n) { // 15 digits were not enough
    r = std::to_chars(buff, end, n, std::chars_format::general, 17);
    if (r.ec != std::errc()) return -1;
  }
  *r.ptr = '\0';
  return cast_int(r.ptr - buff);
}

// Writes a float so that it reads back as the same double and never looks like an integer.
static int luaO_fmtfloat(lua_Number n, char *buff) {
  int len = std::isfinite(n) && luaO_pointisdot() ? luaO_fmtfloatdot(n, buff) : -1;
  if (len < 0) {
    len = std::snprintf(buff, MAXNUMBER2STR, LUAI_NUMFFORMAT, n);
    if (n == n && std::strtod(buff, NULL) != n) // 15 digits were not enough
      len = std::snprintf(buff, MAXNUMBER2STR, "%.17g", n);
  }
  if (buff[std::strspn(buff, "-0123456789")] == '\0') { // looks like an integer
    buff[len++] = luaO_decpoint();
    buff[len++] = '0';
    buff[len] = '\0';
  }
  return len;
}

// Writes the number obj into buff (MAXNUMBER2STR bytes) and returns the text's length.
unsigned luaO_tostringbuff(const TValue *obj, char *buff) {
  int len;
  lua_assert(ttisnumber(obj));
  if (ttisinteger(obj)) {  // the text of "%lld", without a formatted print per number
    char *end = std::to_chars(buff, buff + MAXNUMBER2STR - 1, ivalue(obj)).ptr;
    *end = '\0';
    len = cast_int(end - buff);
  } else {
    len = luaO_fmtfloat(fltvalue(obj), buff);
  }
  lua_assert(len > 0 && len < MAXNUMBER2STR);
  return cast_uint(len);
}

// Replaces the number in obj by the interned string of its text. Raises the memory error.
void luaO_tostring(lua_State *L, TValue *obj) {
  char buff[MAXNUMBER2STR];
  unsigned len = luaO_tostringbuff(obj, buff);
  setsvalue(L, obj, luaS_newlstr(L, buff, len));
}

// ------------------------------------------------------------------------------------------
// Formatted messages.

// Inline storage of the message buffer: room for a chunk id, a number and a short message.
#define BUFVFS 219
// Longest formatted result; longer ones are cut and end in "...".
#define MAXFSLEN ((cast_sizet(1) << 62) - 1)

namespace {
struct FormatBuffer {
  lua_State *L;
  char *b;         // current storage: space, or a block of buffsize bytes
  size_t buffsize; // capacity
  size_t blen;     // length used
  int err;         // 0 none, 1 out of memory, 2 result too long
  char space[BUFVFS];
};
} // namespace

// Appends slen bytes; after an error nothing more is appended.
static void luaO_addstr2buff(FormatBuffer *buff, const char *str, size_t slen) {
  if (buff->err) return;
  size_t left = buff->buffsize - buff->blen;
  if (slen > left) {
    if (slen > MAXFSLEN - buff->blen) { // the result would be too long: keep what fits
      std::memcpy(buff->b + buff->blen, str, left);
      buff->blen += left;
      buff->err = 2;
      return;
    }
    size_t newsize = buff->buffsize + slen;
    char *newb;
    if (buff->b == buff->space) {
      newb = cast_charp(luaM_realloc_(buff->L, NULL, 0, newsize));
      if (newb != NULL) std::memcpy(newb, buff->space, buff->blen);
    } else {
      newb = cast_charp(luaM_realloc_(buff->L, buff->b, buff->buffsize, newsize));
    }
    if (newb == NULL) {
      buff->err = 1;
      return;
    }
    buff->b = newb;
    buff->buffsize = newsize;
  }
  std::memcpy(buff->b + buff->blen, str, slen);
  buff->blen += slen;
}

static void luaO_addnum2buff(FormatBuffer *buff, const TValue *num) {
  char numbuff[MAXNUMBER2STR];
  unsigned len = luaO_tostringbuff(num, numbuff);
  luaO_addstr2buff(buff, numbuff, len);
}

// Turns the buffer into a string on the stack; runs in protected mode.
static void luaO_f_pushbuff(lua_State *L, void *ud) {
  FormatBuffer *buff = static_cast<FormatBuffer *>(ud);
  if (buff->err == 1) luaM_error(L);
  if (buff->err == 2) {
    if (buff->buffsize - buff->blen >= 3)
      buff->blen += 3;
    else
      lua_assert(buff->blen >= 3); // overwrite the last three bytes
    std::memcpy(buff->b + buff->blen - 3, "...", 3);
  }
  TString *ts = luaS_newlstr(L, buff->b, buff->blen);
  setsvalue2s(L, L->top.p, ts);
  L->top.p++;
}

// Builds a message from fmt (directives %% %s %c %d %I %f %p %U; any other character after
// a '%' is copied with it), pushes it and returns its characters. Returns NULL with nothing
// pushed when memory runs out.
const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
  FormatBuffer buff;
  buff.L = L;
  buff.b = buff.space;
  buff.buffsize = sizeof(buff.space);
  buff.blen = 0;
  buff.err = 0;
  const char *e;
  while ((e = std::strchr(fmt, '%')) != NULL) {
    luaO_addstr2buff(&buff, fmt, cast_sizet(e - fmt));
    switch (*(e + 1)) {
      case 's': {
        const char *s = va_arg(argp, char *);
        if (s == NULL) s = "(null)";
        luaO_addstr2buff(&buff, s, std::strlen(s));
        break;
      }
      case 'c': {
        char c = cast_char(va_arg(argp, int));
        luaO_addstr2buff(&buff, &c, 1);
        break;
      }
      case 'd': {
        TValue num;
        setivalue(&num, va_arg(argp, int));
        luaO_addnum2buff(&buff, &num);
        break;
      }
      case 'I': {
        TValue num;
        setivalue(&num, cast(lua_Integer, va_arg(argp, lua_Integer)));
        luaO_addnum2buff(&buff, &num);
        break;
      }
      case 'f': {
        TValue num;
        setfltvalue(&num, cast_num(va_arg(argp, double)));
        luaO_addnum2buff(&buff, &num);
        break;
      }
      case 'p': {
        char pbuff[3 * sizeof(void *) + 8];
        void *p = va_arg(argp, void *);
        int len = std::snprintf(pbuff, sizeof(pbuff), "%p", p);
        luaO_addstr2buff(&buff, pbuff, cast_sizet(len));
        break;
      }
      case 'U': {
        char bf[UTF8BUFFSZ];
        unsigned long x = cast(unsigned long, va_arg(argp, long));
        int len = luaO_utf8esc(bf, x);
        luaO_addstr2buff(&buff, bf + UTF8BUFFSZ - len, cast_sizet(len));
        break;
      }
      case '%': {
        luaO_addstr2buff(&buff, "%", 1);
        break;
      }
      case '\0': { // a '%' that ends the format stands for itself
        luaO_addstr2buff(&buff, "%", 1);
        e--; // so that fmt below lands on the terminating zero
        break;
      }
      default: {
        luaO_addstr2buff(&buff, e, 2);
        break;
      }
    }
    fmt = e + 2;
  }
  luaO_addstr2buff(&buff, fmt, std::strlen(fmt));
  int status;
  try {
    status = luaD_rawrunprotected(L, luaO_f_pushbuff, &buff);
  } catch (const LuaUnwind &) { // a coroutine closing itself passes through
    if (buff.b != buff.space) luaM_freemem(L, buff.b, buff.buffsize);
    throw;
  }
  if (buff.b != buff.space) luaM_freemem(L, buff.b, buff.buffsize);
  if (status != LUA_OK) return NULL;
  return svalue(s2v(L->top.p - 1));
}

// As luaO_pushvfstring, but running out of memory raises the memory error.
const char *luaO_pushfstring(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char *msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  if (msg == NULL) luaM_error(L);
  return msg;
}

// ------------------------------------------------------------------------------------------
// Chunk identifiers.

#define RETS "..."
#define PRE "[string \""
#define POS "\"]"
#define LL(x) (sizeof(x) / sizeof(char) - 1)

// Writes into out (LUA_IDSIZE bytes) a printable identifier for the chunk source name of
// srclen bytes: "=name" as is, "@file" keeping its end, source text as [string "..."].
void luaO_chunkid(char *out, const char *source, size_t srclen) {
  size_t bufflen = LUA_IDSIZE;
  if (srclen > 0 && *source == '=') {
    size_t n = srclen - 1;
    if (n > bufflen - 1) n = bufflen - 1;
    std::memcpy(out, source + 1, n);
    out[n] = '\0';
  } else if (srclen > 0 && *source == '@') {
    size_t n = srclen - 1;
    if (n <= bufflen - 1) {
      std::memcpy(out, source + 1, n);
      out[n] = '\0';
    } else { // keep the end of a long file name
      std::memcpy(out, RETS, LL(RETS));
      bufflen -= LL(RETS) + 1;
      std::memcpy(out + LL(RETS), source + srclen - bufflen, bufflen);
      out[LL(RETS) + bufflen] = '\0';
    }
  } else {
    const char *nl = static_cast<const char *>(std::memchr(source, '\n', srclen));
    std::memcpy(out, PRE, LL(PRE));
    out += LL(PRE);
    bufflen -= LL(PRE RETS POS) + 1; // room left for the source text
    if (srclen < bufflen && nl == NULL) {
      std::memcpy(out, source, srclen);
      out += srclen;
    } else {
      if (nl != NULL) srclen = cast_sizet(nl - source);
      if (srclen > bufflen) srclen = bufflen;
      std::memcpy(out, source, srclen);
      out += srclen;
      std::memcpy(out, RETS, LL(RETS));
      out += LL(RETS);
    }
    std::memcpy(out, POS, LL(POS) + 1); // with its terminating zero
  }
}
