// lstrlib.cpp - The string library: slicing, formatting, patterns, binary packing and string arithmetic.
#include <cctype>
#include <charconv>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <new>
#include <string>

#include "lauxlib.h"
#include "lfixed.h"
#include "lnatarg.h"
#include "lnatquick.h"
#include "lstate.h"
#include "ltable.h"
#include "lua.h"
#include "lualib.h"

namespace {

using uchar = unsigned char;

// Largest size a string may have: the smaller of what size_t and a script integer can hold.
constexpr size_t STR_MAXSIZE = (size_t)LUA_MAXINTEGER;

// Translates a relative initial position (negative counts from the end) into a 1-based
// position; positions before the start clip to 1. The result can lie beyond the end.
size_t str_posrelatI(lua_Integer pos, size_t len) {
  if (pos > 0) return (size_t)pos;
  if (pos == 0) return 1;
  if (pos < -(lua_Integer)len) return 1;
  return len + (size_t)pos + 1;
}

// Reads an optional end position at `arg` (default `def`) and clips it to [0, len].
size_t str_getendpos(lua_State *L, int arg, lua_Integer def, size_t len) {
  const TValue *v = nat_arg(L, arg);
  lua_Integer pos = (v == nullptr) ? def : ttisinteger(v) ? ivalue(v) : luaL_optinteger(L, arg, def);
  if (pos > (lua_Integer)len) return len;
  if (pos >= 0) return (size_t)pos;
  if (pos < -(lua_Integer)len) return 0;
  return len + (size_t)pos + 1;
}

// Argument arg as an integer: directly when it is one, else through the checking path (which
// converts floats and numeric strings and raises the argument errors).
inline lua_Integer str_checkint(lua_State *L, int arg) {
  const TValue *v = nat_arg(L, arg);
  return (v != nullptr && ttisinteger(v)) ? ivalue(v) : luaL_checkinteger(L, arg);
}

inline lua_Integer str_optint(lua_State *L, int arg, lua_Integer def) {
  const TValue *v = nat_arg(L, arg);
  if (v == nullptr) return def;
  return ttisinteger(v) ? ivalue(v) : luaL_optinteger(L, arg, def);
}

// Argument arg as a string (see luaL_checklstring): directly when it is one.
inline const char *str_checkstr(lua_State *L, int arg, size_t *len) {
  const TValue *v = nat_arg(L, arg);
  if (v != nullptr && ttisstring(v)) {
    TString *ts = tsvalue(v);
    *len = tsslen(ts);
    return getstr(ts);
  }
  return luaL_checklstring(L, arg, len);
}

// Pushes the l bytes at p as a string result. Results of a few bytes up to the short-string
// limit are mostly dropped soon, like format's results: they stay out of the string table
// (see nat_pushnewstr), which spares hashing them and a probe of a large table. The tiniest
// (a character taken out of a text, a separator) are interned, where they are nearly always
// found already and cost no new object.
inline void str_pushtext(lua_State *L, const char *p, size_t l) {
  if (l >= 4 && l <= LUAI_MAXSHORTLEN) nat_pushnewstr(L, p, l);
  else lua_pushlstring(L, p, l);
}

// A result whose length is known before its bytes. A long one is made as its string object at
// once and written in place: no buffer, no second copy, no block larger than the result. A
// short one is written to `small` and pushed as str_pushtext pushes text.
struct StrResult {
  TString *ts = nullptr;
  char small[LUAI_MAXSHORTLEN];
};

// Where to write the l bytes of the result; nothing may allocate until str_pushresult has
// pushed it. l is no longer than a string that exists, or than STR_MAXSIZE / 2 (beyond, the
// request would be refused as too big, where a buffer reports the memory error). Raises the
// memory error.
inline char *str_newresult(lua_State *L, StrResult *r, size_t l) {
  if (l <= LUAI_MAXSHORTLEN) return r->small;
  r->ts = luaS_createlngstrobj(L, l);
  return getlngstr(r->ts);
}

inline void str_pushresult(lua_State *L, StrResult *r, size_t l) {
  if (r->ts == nullptr) {
    str_pushtext(L, r->small, l);
    return;
  }
  nat_pushstr(L, r->ts);
  luaC_checkGC(L);
}

int str_len(lua_State *L) {
  size_t l;
  str_checkstr(L, 1, &l);
  lua_pushinteger(L, (lua_Integer)l);
  return 1;
}

int str_sub(lua_State *L) {
  size_t l;
  const char *s = str_checkstr(L, 1, &l);
  size_t start = str_posrelatI(str_checkint(L, 2), l);
  size_t end = str_getendpos(L, 3, -1, l);
  if (start > end)
    lua_pushliteral(L, "");
  else
    str_pushtext(L, s + start - 1, end - start + 1);
  return 1;
}

int str_reverse(lua_State *L) {
  size_t l;
  const char *s = luaL_checklstring(L, 1, &l);
  StrResult r;
  char *p = str_newresult(L, &r, l);
  for (size_t i = 0; i < l; i++) p[i] = s[l - i - 1];
  str_pushresult(L, &r, l);
  return 1;
}

// Character classes of the current C locale as bit tables, so that matching a class costs a
// table look-up instead of library calls. The tables follow the locale: they are rebuilt when
// its classification tables change (os.setlocale), which glibc lets us notice cheaply.
enum : uint16_t {
  STR_CA = 1 << 0, STR_CC = 1 << 1, STR_CD = 1 << 2, STR_CG = 1 << 3, STR_CL = 1 << 4,
  STR_CP = 1 << 5, STR_CS = 1 << 6, STR_CU = 1 << 7, STR_CW = 1 << 8, STR_CX = 1 << 9,
  STR_CNEG = 1 << 15, // the class letter was upper case: the complement
};

struct StrCtype {
  const void *key[2];     // the locale's tables these were built from
  unsigned gen;           // changes with every rebuild
  uint16_t bits[256];     // classes of each character
  uint16_t classof[256];  // class bits (and STR_CNEG) named by the letter after '%', 0 for a literal
  unsigned char lower[256], upper[256];
};

thread_local StrCtype str_ctype_tab = {{nullptr, nullptr}, 0, {}, {}, {}, {}};

void str_ctype_build(StrCtype *t) {
  t->gen++;
  for (int c = 0; c < 256; c++) {
    uint16_t b = 0;
    if (isalpha(c)) b |= STR_CA;
    if (iscntrl(c)) b |= STR_CC;
    if (isdigit(c)) b |= STR_CD;
    if (isgraph(c)) b |= STR_CG;
    if (islower(c)) b |= STR_CL;
    if (ispunct(c)) b |= STR_CP;
    if (isspace(c)) b |= STR_CS;
    if (isupper(c)) b |= STR_CU;
    if (isalnum(c)) b |= STR_CW;
    if (isxdigit(c)) b |= STR_CX;
    t->bits[c] = b;
    t->lower[c] = (unsigned char)tolower(c);
    t->upper[c] = (unsigned char)toupper(c);
  }
  for (int cl = 0; cl < 256; cl++) {
    uint16_t k = 0;
    switch (tolower(cl)) {
      case 'a': k = STR_CA; break;
      case 'c': k = STR_CC; break;
      case 'd': k = STR_CD; break;
      case 'g': k = STR_CG; break;
      case 'l': k = STR_CL; break;
      case 'p': k = STR_CP; break;
      case 's': k = STR_CS; break;
      case 'u': k = STR_CU; break;
      case 'w': k = STR_CW; break;
      case 'x': k = STR_CX; break;
      default: break;
    }
    if (k != 0 && isupper(cl)) k |= STR_CNEG;
    t->classof[cl] = k;
  }
}

// The class tables for the locale in force now.
const StrCtype *str_ctype() {
  StrCtype *t = &str_ctype_tab;
#ifdef __GLIBC__
  const void *k0 = *__ctype_b_loc(), *k1 = *__ctype_tolower_loc();
  if (l_unlikely(t->key[0] != k0 || t->key[1] != k1)) {
    str_ctype_build(t);
    t->key[0] = k0;
    t->key[1] = k1;
  }
#else
  str_ctype_build(t); // no cheap way to notice a locale change: always current
#endif
  return t;
}

// Pushes argument 1 with every byte mapped through map (the case tables of str_ctype).
int str_mapbytes(lua_State *L, const unsigned char *map) {
  size_t l;
  const char *s = str_checkstr(L, 1, &l);
  if (l <= LUAI_MAXSHORTLEN) {  // the usual word or line: no buffer on the stack
    char small[LUAI_MAXSHORTLEN];
    for (size_t i = 0; i < l; i++) small[i] = (char)map[uchar(s[i])];
    str_pushtext(L, small, l);
    return 1;
  }
  StrResult r;
  char *p = str_newresult(L, &r, l);
  for (size_t i = 0; i < l; i++) p[i] = (char)map[uchar(s[i])];
  str_pushresult(L, &r, l);
  return 1;
}

int str_lower(lua_State *L) { return str_mapbytes(L, str_ctype()->lower); }

int str_upper(lua_State *L) { return str_mapbytes(L, str_ctype()->upper); }

int str_rep(lua_State *L) {
  size_t l, lsep;
  const char *s = luaL_checklstring(L, 1, &l);
  lua_Integer n = luaL_checkinteger(L, 2);
  const char *sep = luaL_optlstring(L, 3, "", &lsep);
  if (n <= 0 || l + lsep == 0) {  // nothing to copy, however many times
    lua_pushliteral(L, "");
    return 1;
  }
  // n copies and n-1 separators must fit: (l + lsep) * n - lsep <= STR_MAXSIZE.
  if (l + lsep < l || l + lsep > STR_MAXSIZE / (size_t)n)
    return luaL_error(L, "resulting string too large");
  size_t total = (size_t)n * l + (size_t)(n - 1) * lsep;
  // Beyond half the limit no block could be had anyway: the buffer reports that as always.
  luaL_Buffer b;
  StrResult r;
  bool direct = total <= STR_MAXSIZE / 2;
  char *p = direct ? str_newresult(L, &r, total) : luaL_buffinitsize(L, &b, total);
  while (n-- > 1) {
    memcpy(p, s, l);
    p += l;
    if (lsep > 0) {
      memcpy(p, sep, lsep);
      p += lsep;
    }
  }
  memcpy(p, s, l);
  if (direct) str_pushresult(L, &r, total);
  else luaL_pushresultsize(&b, total);
  return 1;
}

int str_byte(lua_State *L) {
  size_t l;
  const char *s = str_checkstr(L, 1, &l);
  lua_Integer pi = str_optint(L, 2, 1);
  size_t posi = str_posrelatI(pi, l);
  size_t pose = str_getendpos(L, 3, pi, l);  // by default the end is the start as given
  if (posi > pose) return 0;
  if (posi == pose) {  // one byte: the frame has room for it
    nat_pushint(L, uchar(s[posi - 1]));
    return 1;
  }
  if (pose - posi >= (size_t)INT_MAX) return luaL_error(L, "string slice too long");
  int n = (int)(pose - posi) + 1;
  luaL_checkstack(L, n, "string slice too long");
  for (int i = 0; i < n; i++) lua_pushinteger(L, uchar(s[posi + i - 1]));
  return n;
}

int str_char(lua_State *L) {
  int n = lua_gettop(L);
  char small[40];
  if (n <= (int)sizeof(small)) {  // the usual few characters: no buffer on the stack
    for (int i = 1; i <= n; i++) {
      lua_Unsigned c = (lua_Unsigned)str_checkint(L, i);
      luaL_argcheck(L, c <= (lua_Unsigned)UCHAR_MAX, i, "value out of range");
      small[i - 1] = (char)uchar(c);
    }
    lua_pushlstring(L, small, (size_t)n);
    return 1;
  }
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, (size_t)n);
  for (int i = 1; i <= n; i++) {
    lua_Unsigned c = (lua_Unsigned)luaL_checkinteger(L, i);
    luaL_argcheck(L, c <= (lua_Unsigned)UCHAR_MAX, i, "value out of range");
    p[i - 1] = (char)uchar(c);
  }
  luaL_pushresultsize(&b, (size_t)n);
  return 1;
}

// The dump is collected outside the script stack: the dumper keeps its own table on top
// of the stack while it writes, so a string buffer (which must stay on top) cannot be used.
int str_writer(lua_State *L, const void *p, size_t sz, void *ud) {
  (void)L;
  if (p == nullptr || sz == 0) return 0;
  try {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
  } catch (const std::bad_alloc &) {
    return 1;
  }
  return 0;
}

int str_dump(lua_State *L) {
  int strip = lua_toboolean(L, 2);
  luaL_argcheck(L, lua_type(L, 1) == LUA_TFUNCTION && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_settop(L, 1);
  std::string out;
  int status = lua_dump(L, str_writer, &out, strip);
  lua_settop(L, 1);
  if (status != 0) {
    lua_pushliteral(L, "not enough memory");
    return lua_error(L);
  }
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// ---------------------------------------------------------------------------------------
// String arithmetic: the metamethods that let "10" + 1 work.

// Pushes the numeric value of argument `arg` and answers 1 when it is a number or a
// string that is a whole numeral; answers 0 otherwise (the stack may hold a stray value).
int str_tonum(lua_State *L, int arg) {
  if (lua_type(L, arg) == LUA_TNUMBER) {
    lua_pushvalue(L, arg);
    return 1;
  }
  size_t len;
  const char *s = lua_tolstring(L, arg, &len);
  return s != nullptr && lua_stringtonumber(L, s) == len + 1;
}

void str_trymt(lua_State *L, const char *mtname) {
  lua_settop(L, 2);
  if (l_likely(lua_type(L, 2) == LUA_TSTRING || !luaL_getmetafield(L, 2, mtname)))
    luaL_error(L, "attempt to %s a '%s' with a '%s'", mtname + 2, luaL_typename(L, -2), luaL_typename(L, -1));
  lua_insert(L, -3);
  lua_call(L, 2, 1);
}

int str_arith(lua_State *L, int op, const char *mtname) {
  if (str_tonum(L, 1) && str_tonum(L, 2))
    lua_arith(L, op);
  else
    str_trymt(L, mtname);
  return 1;
}

int str_arith_add(lua_State *L) { return str_arith(L, LUA_OPADD, "__add"); }
int str_arith_sub(lua_State *L) { return str_arith(L, LUA_OPSUB, "__sub"); }
int str_arith_mul(lua_State *L) { return str_arith(L, LUA_OPMUL, "__mul"); }
int str_arith_mod(lua_State *L) { return str_arith(L, LUA_OPMOD, "__mod"); }
int str_arith_pow(lua_State *L) { return str_arith(L, LUA_OPPOW, "__pow"); }
int str_arith_div(lua_State *L) { return str_arith(L, LUA_OPDIV, "__div"); }
int str_arith_idiv(lua_State *L) { return str_arith(L, LUA_OPIDIV, "__idiv"); }
int str_arith_unm(lua_State *L) { return str_arith(L, LUA_OPUNM, "__unm"); }

// ---------------------------------------------------------------------------------------
// Pattern matching.

constexpr int STR_MAXCAPTURES = 32;
constexpr int STR_MAXMATCHCALLS = 200;
constexpr ptrdiff_t CAP_UNFINISHED = -1;
constexpr ptrdiff_t CAP_POSITION = -2;
constexpr char L_ESC = '%';

struct MatchState {
  const StrCtype *ct;   // character classes of the locale
  const char *src_init; // start of the subject
  const char *src_end;  // end ('\0') of the subject
  const char *p_end;    // end ('\0') of the pattern
  lua_State *L;
  int matchdepth;       // nested match calls still allowed
  int budget;           // match calls until the time budget is looked at (luaE_budgetcheck)
  int level;            // captures opened so far
  struct {
    const char *init;
    ptrdiff_t len;      // length, or CAP_UNFINISHED / CAP_POSITION
  } capture[STR_MAXCAPTURES];
};

const char *str_match(MatchState *ms, const char *s, const char *p);

int str_check_capture(MatchState *ms, int l) {
  l -= '1';
  if (l_unlikely(l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED))
    return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
  return l;
}

int str_capture_to_close(MatchState *ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == CAP_UNFINISHED) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the end of the single-character class starting at p.
const char *str_classend(MatchState *ms, const char *p) {
  char c = *p++;
  if (c == L_ESC) {
    if (l_unlikely(p >= ms->p_end)) luaL_error(ms->L, "malformed pattern (ends with '%%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < ms->p_end && *p == '^') p++;
    // The first character after '[' (or "[^") is always part of the set, even ']'.
    do {
      if (l_unlikely(p >= ms->p_end)) luaL_error(ms->L, "malformed pattern (missing ']')");
      if (*(p++) == L_ESC && p < ms->p_end) p++;
    } while (p >= ms->p_end || *p != ']');
    return p + 1;
  }
  return p;
}

// Whether c belongs to the class named by the letter cl after '%' (cl itself when cl names none).
inline int str_match_class(const StrCtype *ct, int c, int cl) {
  uint16_t k = ct->classof[cl];
  if (k == 0) return cl == c;
  return ((ct->bits[c] & k) != 0) != ((k & STR_CNEG) != 0);
}

// p points at '[' and ec at the closing ']' of the set.
int str_matchbracketclass(const StrCtype *ct, int c, const char *p, const char *ec) {
  int sig = 1;
  if (*(p + 1) == '^') {
    sig = 0;
    p++;
  }
  while (++p < ec) {
    if (*p == L_ESC) {
      p++;
      if (str_match_class(ct, c, uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

int str_singlematch(MatchState *ms, const char *s, const char *p, const char *ep) {
  if (s >= ms->src_end) return 0;
  int c = uchar(*s);
  switch (*p) {
    case '.': return 1;
    case L_ESC: return str_match_class(ms->ct, c, uchar(*(p + 1)));
    case '[': return str_matchbracketclass(ms->ct, c, p, ep - 1);
    default: return uchar(*p) == c;
  }
}

const char *str_matchbalance(MatchState *ms, const char *s, const char *p) {
  if (l_unlikely(p + 1 >= ms->p_end)) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms->src_end || *s != *p) return nullptr;
  int b = *p, e = *(p + 1);
  int cont = 1;
  while (++s < ms->src_end) {
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

const char *str_max_expand(MatchState *ms, const char *s, const char *p, const char *ep) {
  ptrdiff_t i = 0, n = ms->src_end - s;
  // The longest run of the single-character class, without a call per character.
  int lit = -1;
  uint16_t k = 0;
  if (*p == '.') {
    i = n;
  } else if (*p == L_ESC) {
    k = ms->ct->classof[uchar(*(p + 1))];
    if (k == 0) lit = uchar(*(p + 1));
  } else if (*p != '[') {
    lit = uchar(*p);
  }
  if (lit >= 0) {
    while (i < n && uchar(s[i]) == lit) i++;
  } else if (k != 0) {
    const uint16_t *bits = ms->ct->bits;
    bool neg = (k & STR_CNEG) != 0;
    while (i < n && ((bits[uchar(s[i])] & k) != 0) != neg) i++;
  } else if (*p == '[') {
    while (str_singlematch(ms, s + i, p, ep)) i++;
  }
  // When the rest of the pattern is done, or goes on (past closing captures) with a literal
  // the repeated class cannot match, only the longest repetition can succeed: every shorter
  // one leaves a character of the class where the literal must stand. Those attempts are
  // skipped; they would have made no deeper call than the longest one already made.
  if (i > 0 && ms->matchdepth > 0) {
    const char *q = ep + 1;
    while (q < ms->p_end && *q == ')') q++;
    if (q == ms->p_end) return str_match(ms, s + i, ep + 1);
    int c = uchar(*q);
    bool plain = true;
    switch (c) {
      case '^': case '$': case '*': case '+': case '?': case '.': case '(': case '[': case '%': case '-':
        plain = false;
        break;
      default: break;
    }
    bool counted = q + 1 < ms->p_end && (q[1] == '*' || q[1] == '?' || q[1] == '-');
    if (plain && !counted) {
      bool inclass = lit >= 0 ? c == lit : k != 0 ? ((ms->ct->bits[c] & k) != 0) != ((k & STR_CNEG) != 0)
                   : *p == '[' ? str_matchbracketclass(ms->ct, c, p, ep - 1) != 0 : true;
      if (!inclass) return str_match(ms, s + i, ep + 1);
    }
  }
  // Try the longest repetition first, then back off one at a time.
  while (i >= 0) {
    const char *res = str_match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return nullptr;
}

const char *str_min_expand(MatchState *ms, const char *s, const char *p, const char *ep) {
  for (;;) {
    const char *res = str_match(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (str_singlematch(ms, s, p, ep))
      s++;
    else
      return nullptr;
  }
}

const char *str_start_capture(MatchState *ms, const char *s, const char *p, ptrdiff_t what) {
  int level = ms->level;
  if (level >= STR_MAXCAPTURES) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char *res = str_match(ms, s, p);
  if (res == nullptr) ms->level--;
  return res;
}

const char *str_end_capture(MatchState *ms, const char *s, const char *p) {
  int l = str_capture_to_close(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char *res = str_match(ms, s, p);
  if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

const char *str_match_capture(MatchState *ms, const char *s, int l) {
  l = str_check_capture(ms, l);
  ptrdiff_t len = ms->capture[l].len;
  // A position capture has no text, so a back-reference to it never matches.
  if (len >= 0 && ms->src_end - s >= len && memcmp(ms->capture[l].init, s, (size_t)len) == 0) return s + len;
  return nullptr;
}

// Matches pattern p against the subject at s; returns the end of the match or null.
const char *str_match(MatchState *ms, const char *s, const char *p) {
  if (l_unlikely(ms->matchdepth-- == 0)) luaL_error(ms->L, "pattern too complex");
  // A pattern that backtracks can take longer than any loop: it counts against the same budget.
  if (l_unlikely(--ms->budget == 0)) ms->budget = luaE_budgetcheck(ms->L);
  for (;;) {
    if (p == ms->p_end) break;
    bool dflt = false;
    switch (*p) {
      case '(':
        if (p + 1 < ms->p_end && *(p + 1) == ')')
          s = str_start_capture(ms, s, p + 2, CAP_POSITION);
        else
          s = str_start_capture(ms, s, p + 1, CAP_UNFINISHED);
        break;
      case ')':
        s = str_end_capture(ms, s, p + 1);
        break;
      case '$':
        if (p + 1 != ms->p_end) {
          dflt = true;
          break;
        }
        s = (s == ms->src_end) ? s : nullptr;
        break;
      case L_ESC: {
        char next = (p + 1 < ms->p_end) ? *(p + 1) : '\0';
        if (next == 'b') {
          s = str_matchbalance(ms, s, p + 2);
          if (s != nullptr) {
            p += 4;
            continue;
          }
        } else if (next == 'f') {
          p += 2;
          if (l_unlikely(p >= ms->p_end || *p != '[')) luaL_error(ms->L, "missing '[' after '%%f' in pattern");
          const char *ep = str_classend(ms, p);
          int previous = (s == ms->src_init) ? '\0' : uchar(*(s - 1));
          int current = (s < ms->src_end) ? uchar(*s) : '\0';
          if (!str_matchbracketclass(ms->ct, previous, p, ep - 1) && str_matchbracketclass(ms->ct, current, p, ep - 1)) {
            p = ep;
            continue;
          }
          s = nullptr;
        } else if (next >= '0' && next <= '9') {
          s = str_match_capture(ms, s, uchar(next));
          if (s != nullptr) {
            p += 2;
            continue;
          }
        } else {
          dflt = true;
        }
        break;
      }
      default:
        dflt = true;
        break;
    }
    if (!dflt) break;
    // A plain character or a '%' class ends right after itself; only a set needs the scan.
    const char *ep = (*p != L_ESC && *p != '[') ? p + 1 : (*p == L_ESC && p + 1 < ms->p_end) ? p + 2 : str_classend(ms, p);
    char epc = (ep < ms->p_end) ? *ep : '\0';
    if (!str_singlematch(ms, s, p, ep)) {
      if (epc == '*' || epc == '?' || epc == '-') {
        p = ep + 1;
        continue;
      }
      s = nullptr;
      break;
    }
    if (epc == '?') {
      const char *res = str_match(ms, s + 1, ep + 1);
      if (res != nullptr) {
        s = res;
        break;
      }
      p = ep + 1;
      continue;
    }
    if (epc == '+') {
      s = str_max_expand(ms, s + 1, p, ep);
      break;
    }
    if (epc == '*') {
      s = str_max_expand(ms, s, p, ep);
      break;
    }
    if (epc == '-') {
      s = str_min_expand(ms, s, p, ep);
      break;
    }
    s++;
    p = ep;
  }
  ms->matchdepth++;
  return s;
}

// Gets capture i (whole match s..e when there are no captures and i is 0). For a position
// capture the position is pushed and CAP_POSITION returned; otherwise *cap and the length.
ptrdiff_t str_get_onecapture(MatchState *ms, int i, const char *s, const char *e, const char **cap) {
  if (i >= ms->level) {
    if (l_unlikely(i != 0)) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
    *cap = s;
    return e - s;
  }
  ptrdiff_t capl = ms->capture[i].len;
  *cap = ms->capture[i].init;
  if (l_unlikely(capl == CAP_UNFINISHED))
    luaL_error(ms->L, "unfinished capture");
  else if (capl == CAP_POSITION)
    lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
  return capl;
}

void str_push_onecapture(MatchState *ms, int i, const char *s, const char *e) {
  const char *cap;
  ptrdiff_t l = str_get_onecapture(ms, i, s, e, &cap);
  if (l == CAP_POSITION) return;
  // Most captures are dropped soon: like format's results they stay out of the string table.
  if (l > 0 && l <= LUAI_MAXSHORTLEN) nat_pushnewstr(ms->L, cap, (size_t)l);
  else lua_pushlstring(ms->L, cap, (size_t)l);
}

int str_push_captures(MatchState *ms, const char *s, const char *e) {
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  // The call's own room usually holds the few captures of a pattern.
  if (ms->L->ci->top.p - ms->L->top.p <= nlevels) luaL_checkstack(ms->L, nlevels, "too many captures");
  for (int i = 0; i < nlevels; i++) str_push_onecapture(ms, i, s, e);
  return nlevels;
}

// True when the pattern has no magic characters (it may hold zero bytes).
bool str_nospecials(const char *p, size_t l) {
  for (size_t i = 0; i < l; i++) {
    switch (p[i]) {
      case '^': case '$': case '*': case '+': case '?': case '.': case '(': case '[': case '%': case '-':
        return false;
      default: break;
    }
  }
  return true;
}

void str_prepstate(MatchState *ms, lua_State *L, const char *s, size_t ls, const char *p, size_t lp) {
  ms->ct = str_ctype();
  ms->L = L;
  ms->matchdepth = STR_MAXMATCHCALLS;
  ms->budget = luaE_budgetfirst(L);
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->level = 0;
}

void str_reprepstate(MatchState *ms) {
  ms->level = 0;
  ms->matchdepth = STR_MAXMATCHCALLS;
}

// The characters a match of the pattern can start with, when its first item (after any
// opening captures) is a single-character class that must match at least once. Lets the
// searches skip positions where a match cannot begin without entering the matcher. Made only
// after the matcher has run once on the pattern, so a malformed first item has already been
// reported exactly as without it.
struct StrFirst {
  int state = 0;     // 0: not looked at yet; 1: a literal; 2: a class; 3: a set; -1: no such class
  unsigned gen = 0;  // the class tables it was made from
  int lit = 0;       // state 1: the character
  uint16_t k = 0;    // state 2: the class bits (and STR_CNEG)
  uint64_t in[4] = {0, 0, 0, 0};  // state 3: the characters in the set, one bit each
};

inline bool str_firstin(const StrFirst *f, int c) { return (f->in[c >> 6] >> (c & 63)) & 1; }

void str_firstprep(MatchState *ms, const char *p, StrFirst *f) {
  f->state = -1;
  f->gen = ms->ct->gen;
  while (p < ms->p_end && *p == '(') p += (p + 1 < ms->p_end && *(p + 1) == ')') ? 2 : 1;
  if (p >= ms->p_end) return;
  switch (*p) {
    case ')': case '$': case '.': return;
    case L_ESC:
      if (p + 1 >= ms->p_end) return;
      if (*(p + 1) == 'b' || *(p + 1) == 'f' || (*(p + 1) >= '0' && *(p + 1) <= '9')) return;
      break;
    default: break;
  }
  const char *ep = str_classend(ms, p);
  if (ep < ms->p_end && (*ep == '*' || *ep == '?' || *ep == '-')) return;
  if (*p == L_ESC) {
    f->k = ms->ct->classof[uchar(*(p + 1))];
    f->lit = uchar(*(p + 1));
    f->state = f->k != 0 ? 2 : 1;
  } else if (*p != '[') {
    f->lit = uchar(*p);
    f->state = 1;
  } else {
    for (int c = 0; c < 256; c++)
      if (str_matchbracketclass(ms->ct, c, p, ep - 1)) f->in[c >> 6] |= uint64_t(1) << (c & 63);
    f->state = 3;
  }
}

// A pattern of the plain kind compiled into a list of items: single-character classes (each
// with its set of characters, one bit per set in cls) with their repetition, captures and a
// final '$'. Matching it needs no decoding of the pattern text at each step. Only patterns
// that cannot fail at run time take this form: well formed, captures balanced and fewer than
// the limit, no %b, %f or back-reference, and short enough that the nesting of the matcher
// stays far below its limit ("pattern too complex" cannot arise). Everything else is matched
// by str_match, which reports the errors. Both find the same matches and captures.
enum : uint8_t { SI_SET, SI_OPEN, SI_POS, SI_CLOSE, SI_END };

struct StrItem {
  uint8_t op;    // SI_*
  uint8_t rep;   // SI_SET: 0 (once), '*', '+', '-' or '?'
  uint8_t arg;   // SI_SET: the bit of its set in cls; SI_CLOSE: the capture it closes
  uint8_t only;  // SI_SET with '*' or '+': only the longest run can lead to a match
};

constexpr int STR_PROGITEMS = 48;
constexpr int STR_PROGSETS = 16;

struct StrProg {
  int state = 0;     // 0: not compiled yet; 1: compiled; -1: left to str_match
  unsigned gen = 0;  // the class tables the sets were made from
  int n = 0;
  StrItem item[STR_PROGITEMS];
  uint16_t cls[256];  // bit j of cls[c]: c is in the set of the item whose arg is j
};

// The end of the set starting at p ('['), past its ']', or null when it is malformed.
const char *str_progsetend(const char *p, const char *pe) {
  p++;
  if (p < pe && *p == '^') p++;
  do {
    if (p >= pe) return nullptr;
    if (*(p++) == L_ESC) {
      if (p >= pe) return nullptr;
      p++;
    }
  } while (p >= pe || *p != ']');
  return p + 1;
}

// Compiles the lp bytes at p (without a leading '^' anchor) into g; g->state tells whether
// it took the plain form. Cannot fail.
void str_progcompile(const StrCtype *ct, const char *p, size_t lp, StrProg *g) {
  g->state = -1;
  g->gen = ct->gen;
  g->n = 0;
  if (lp > 120) return;
  const char *pe = p + lp;
  int nsets = 0, ncap = 0, open[STR_MAXCAPTURES], nopen = 0;
  uint64_t sets[STR_PROGSETS][4];
  while (p < pe) {
    if (g->n == STR_PROGITEMS) return;
    StrItem &it = g->item[g->n];
    it.rep = 0;
    it.arg = 0;
    it.only = 0;
    char c = *p;
    if (c == '(') {
      if (ncap == STR_MAXCAPTURES) return;
      if (p + 1 < pe && p[1] == ')') {
        it.op = SI_POS;
        p += 2;
      } else {
        it.op = SI_OPEN;
        open[nopen++] = ncap;
        p++;
      }
      ncap++;
      g->n++;
      continue;
    }
    if (c == ')') {
      if (nopen == 0) return;
      it.op = SI_CLOSE;
      it.arg = (uint8_t)open[--nopen];
      p++;
      g->n++;
      continue;
    }
    if (c == '$' && p + 1 == pe) {
      it.op = SI_END;
      p++;
      g->n++;
      continue;
    }
    // A single-character class.
    if (nsets == STR_PROGSETS) return;
    const char *ep;
    uint64_t *in = sets[nsets];
    in[0] = in[1] = in[2] = in[3] = 0;
    if (c == L_ESC) {
      if (p + 1 >= pe) return;
      char cl = p[1];
      if (cl == 'b' || cl == 'f' || (cl >= '0' && cl <= '9')) return;
      for (int x = 0; x < 256; x++)
        if (str_match_class(ct, x, uchar(cl))) in[x >> 6] |= uint64_t(1) << (x & 63);
      ep = p + 2;
    } else if (c == '[') {
      ep = str_progsetend(p, pe);
      if (ep == nullptr) return;
      for (int x = 0; x < 256; x++)
        if (str_matchbracketclass(ct, x, p, ep - 1)) in[x >> 6] |= uint64_t(1) << (x & 63);
    } else if (c == '.') {
      in[0] = in[1] = in[2] = in[3] = ~uint64_t(0);
      ep = p + 1;
    } else {
      in[uchar(c) >> 6] |= uint64_t(1) << (uchar(c) & 63);
      ep = p + 1;
    }
    if (ep < pe && (*ep == '*' || *ep == '+' || *ep == '-' || *ep == '?')) it.rep = (uint8_t)*ep++;
    it.op = SI_SET;
    it.arg = (uint8_t)nsets++;
    g->n++;
    p = ep;
  }
  if (nopen != 0) return;  // an unfinished capture: str_match's error
  for (int x = 0; x < 256; x++) {
    uint16_t m = 0;
    for (int j = 0; j < nsets; j++)
      if ((sets[j][x >> 6] >> (x & 63)) & 1) m = uint16_t(m | (1u << j));
    g->cls[x] = m;
  }
  // A run that the next item consuming text (past any captures) cannot continue with - the
  // end of the pattern, a final '$', or a class needed at least once that shares no character
  // with the run's - can only succeed at its longest: a shorter one leaves a character of the
  // run where that item must match.
  for (int i = 0; i < g->n; i++) {
    StrItem &it = g->item[i];
    if (it.op != SI_SET || (it.rep != '*' && it.rep != '+')) continue;
    int j = i + 1;
    while (j < g->n && g->item[j].op != SI_SET && g->item[j].op != SI_END) j++;
    if (j == g->n || g->item[j].op == SI_END) {
      it.only = 1;
    } else if (g->item[j].rep == 0 || g->item[j].rep == '+') {
      const uint64_t *a = sets[it.arg], *b = sets[g->item[j].arg];
      it.only = ((a[0] & b[0]) | (a[1] & b[1]) | (a[2] & b[2]) | (a[3] & b[3])) == 0;
    }
  }
  g->state = 1;
}

// Matches the items of g from item i against the subject at s, filling the captures as
// str_match does; returns the end of the match or null. Never raises.
const char *str_progmatch(MatchState *ms, const StrProg *g, const char *s, int i) {
  const char *e = ms->src_end;
  for (;;) {
    if (i == g->n) return s;
    const StrItem &it = g->item[i];
    switch (it.op) {
      case SI_OPEN:
      case SI_POS: {
        int l = ms->level;
        ms->capture[l].init = s;
        ms->capture[l].len = it.op == SI_POS ? CAP_POSITION : CAP_UNFINISHED;
        ms->level = l + 1;
        const char *r = str_progmatch(ms, g, s, i + 1);
        if (r == nullptr) ms->level--;
        return r;
      }
      case SI_CLOSE: {
        int l = it.arg;
        ms->capture[l].len = s - ms->capture[l].init;
        const char *r = str_progmatch(ms, g, s, i + 1);
        if (r == nullptr) ms->capture[l].len = CAP_UNFINISHED;
        return r;
      }
      case SI_END:
        return s == e ? s : nullptr;
      default:
        break;
    }
    unsigned bit = 1u << it.arg;
    const uint16_t *cls = g->cls;
    switch (it.rep) {
      case 0:
        if (s >= e || !(cls[uchar(*s)] & bit)) return nullptr;
        s++;
        i++;
        continue;
      case '?':
        if (s < e && (cls[uchar(*s)] & bit)) {
          const char *r = str_progmatch(ms, g, s + 1, i + 1);
          if (r != nullptr) return r;
        }
        i++;
        continue;
      case '-':
        for (;;) {
          const char *r = str_progmatch(ms, g, s, i + 1);
          if (r != nullptr) return r;
          if (s >= e || !(cls[uchar(*s)] & bit)) return nullptr;
          s++;
        }
      default: {  // '*' or '+': the longest run first, then shorter ones
        const char *q = s;
        while (q < e && (cls[uchar(*q)] & bit)) q++;
        const char *least = it.rep == '+' ? s + 1 : s;
        if (q < least) return nullptr;
        if (it.only) {
          s = q;
          i++;
          continue;
        }
        for (; q >= least; q--) {
          const char *r = str_progmatch(ms, g, q, i + 1);
          if (r != nullptr) return r;
        }
        return nullptr;
      }
    }
  }
}

// Analyses of patterns kept between calls: a pattern is nearly always the same string on
// every call (a constant of the script), and a gmatch iterator asks again on every step.
// An entry is found by the text's address but answers only when its copy of the text is the
// same, so a pattern string that is collected and another allocated at the same address
// never sees the analysis of the old one. Callers copy the analysis out: a replacement
// function may run other searches that take over the entry.
struct StrPatEntry {
  std::string text;
  StrFirst first;
  StrProg prog;
};

constexpr size_t STR_PATCACHE = 64;
constexpr size_t STR_PATCACHEMAX = 1024;  // longer patterns are analysed afresh: no copies of big texts kept
thread_local StrPatEntry str_patcache[STR_PATCACHE];

inline StrPatEntry &str_patslot(const char *p) {
  return str_patcache[((uintptr_t)p >> 3) % STR_PATCACHE];
}

inline bool str_patsame(const StrPatEntry &e, const char *p, size_t lp) {
  return e.text.size() == lp && memcmp(e.text.data(), p, lp) == 0;
}

void str_firststore(const char *p, size_t lp, const StrFirst *f) {
  if (lp > STR_PATCACHEMAX) return;
  StrPatEntry &e = str_patslot(p);
  if (!str_patsame(e, p, lp)) {
    e.text.assign(p, lp);
    e.prog.state = 0;
  }
  e.first = *f;
}

// The analyses of pattern p: its first-character analysis copied to *f (state 0 when there
// is none yet), and its compiled form for the class tables of ms, or null when it has none
// (then str_match does the work). The compiled form lives in the cache: it stays valid until
// a pattern function runs again, so a caller that calls out to the script in between copies it.
const StrProg *str_patload(MatchState *ms, const char *p, size_t lp, StrFirst *f) {
  if (lp > STR_PATCACHEMAX) return nullptr;
  StrPatEntry &e = str_patslot(p);
  if (!str_patsame(e, p, lp)) {
    e.text.assign(p, lp);
    e.first = StrFirst();
    e.prog.state = 0;
  }
  *f = e.first;
  if (l_unlikely(e.prog.state == 0 || e.prog.gen != ms->ct->gen)) str_progcompile(ms->ct, p, lp, &e.prog);
  return e.prog.state > 0 ? &e.prog : nullptr;
}

// Matches pattern p (or its compiled form g when there is one) at s.
inline const char *str_domatch(MatchState *ms, const StrProg *g, const char *s, const char *p) {
  return g != nullptr ? str_progmatch(ms, g, s, 0) : str_match(ms, s, p);
}

// The first position from s (up to the end of the subject) where a match may begin.
inline const char *str_firstskip(MatchState *ms, const char *p, StrFirst *f, const char *s) {
  if (l_unlikely(f->state == 0 || (f->state > 0 && f->gen != ms->ct->gen))) {
    *f = StrFirst();
    str_firstprep(ms, p, f);
    str_firststore(p, (size_t)(ms->p_end - p), f);
  }
  const char *e = ms->src_end;
  switch (f->state) {
    case 1: {
      const char *q = s < e ? static_cast<const char *>(memchr(s, f->lit, (size_t)(e - s))) : nullptr;
      return q != nullptr ? q : e;
    }
    case 2: {
      const uint16_t *bits = ms->ct->bits;
      uint16_t k = f->k;
      bool neg = (k & STR_CNEG) != 0;
      while (s < e && ((bits[uchar(*s)] & k) != 0) == neg) s++;
      return s;
    }
    case 3:
      while (s < e && !str_firstin(f, uchar(*s))) s++;
      return s;
    default: return s;
  }
}

const char *str_lmemfind(const char *s1, size_t l1, const char *s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return nullptr;
  const char *init;
  l2--;
  l1 = l1 - l2;
  while (l1 > 0 && (init = (const char *)memchr(s1, *s2, l1)) != nullptr) {
    init++;
    if (memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= (size_t)(init - s1);
    s1 = init;
  }
  return nullptr;
}

int str_find_aux(lua_State *L, bool find) {
  size_t ls, lp;
  const char *s = str_checkstr(L, 1, &ls);
  const char *p = str_checkstr(L, 2, &lp);
  size_t init = str_posrelatI(str_optint(L, 3, 1), ls) - 1;
  if (init > ls) {
    luaL_pushfail(L);
    return 1;
  }
  if (find && (lua_toboolean(L, 4) || str_nospecials(p, lp))) {
    const char *s2 = str_lmemfind(s + init, ls - init, p, lp);
    if (s2) {
      lua_pushinteger(L, (s2 - s) + 1);
      lua_pushinteger(L, (lua_Integer)((s2 - s) + lp));
      return 2;
    }
  } else {
    MatchState ms;
    const char *s1 = s + init;
    bool anchor = (lp > 0 && *p == '^');
    if (anchor) {
      p++;
      lp--;
    }
    str_prepstate(&ms, L, s, ls, p, lp);
    StrFirst first;
    const StrProg *g = str_patload(&ms, p, lp, &first);
    bool tried = false;
    do {
      if (tried && !anchor) s1 = str_firstskip(&ms, p, &first, s1);
      tried = true;
      str_reprepstate(&ms);
      const char *res = str_domatch(&ms, g, s1, p);
      if (res != nullptr) {
        if (find) {
          lua_pushinteger(L, (s1 - s) + 1);
          lua_pushinteger(L, res - s);
          return str_push_captures(&ms, nullptr, nullptr) + 2;
        }
        return str_push_captures(&ms, s1, res);
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  luaL_pushfail(L);
  return 1;
}

int str_find(lua_State *L) { return str_find_aux(L, true); }
int str_match_fn(lua_State *L) { return str_find_aux(L, false); }

// A native closure's upvalue i (1-based), read without the API's index resolution.
inline TValue *str_upvalue(lua_State *L, int i) { return &clCvalue(s2v(L->ci->func.p))->upvalue[i - 1]; }

// A gmatch iterator keeps the subject and the pattern as its first two upvalues and where it
// stands as the third, one integer: n >= 0 means the next search starts at offset n, where
// the last match ended; n < 0 means no match yet and the search starts at offset -n - 1.
// Past the end (offset beyond the subject) the iterator is spent.
int str_gmatch_aux(lua_State *L) {
  TString *sts = tsvalue(str_upvalue(L, 1));
  TString *pts = tsvalue(str_upvalue(L, 2));
  TValue *pos = str_upvalue(L, 3);
  size_t ls = tsslen(sts), lp = tsslen(pts);
  const char *s = getstr(sts), *p = getstr(pts);
  lua_Integer at = ivalue(pos);
  size_t start = at >= 0 ? (size_t)at : (size_t)(-(at + 1));
  size_t lastmatch = at >= 0 ? (size_t)at : SIZE_MAX;
  MatchState ms;
  str_prepstate(&ms, L, s, ls, p, lp);
  StrFirst first;
  const StrProg *g = str_patload(&ms, p, lp, &first);
  for (size_t src = start; src <= ls; src++) {
    if (lastmatch != SIZE_MAX || src != start) src = (size_t)(str_firstskip(&ms, p, &first, s + src) - s);
    str_reprepstate(&ms);
    const char *e = str_domatch(&ms, g, s + src, p);
    if (e != nullptr && (size_t)(e - s) != lastmatch) {
      setivalue(pos, (lua_Integer)(e - s));
      return str_push_captures(&ms, s + src, e);
    }
  }
  setivalue(pos, (lua_Integer)ls + 1);
  return 0;
}

int str_gmatch(lua_State *L) {
  size_t ls;
  luaL_checklstring(L, 1, &ls);
  luaL_checkstring(L, 2);
  size_t init = str_posrelatI(luaL_optinteger(L, 3, 1), ls) - 1;
  lua_settop(L, 2);
  lua_pushinteger(L, (init > ls) ? (lua_Integer)ls + 1 : -(lua_Integer)init - 1);
  lua_pushcclosure(L, str_gmatch_aux, 3);
  return 1;
}

// The two-digit decimal strings "00" to "99", one after the other.
constexpr char STR_DIGITPAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of u so that the last one lands just before end, two a step;
// answers where the first one went.
inline char *str_digitsbefore(char *end, unsigned long long u) {
  while (u >= 100) {
    const char *pair = STR_DIGITPAIRS + 2 * (u % 100);
    u /= 100;
    *--end = pair[1];
    *--end = pair[0];
  }
  if (u >= 10) {
    *--end = STR_DIGITPAIRS[2 * u + 1];
    *--end = STR_DIGITPAIRS[2 * u];
  } else {
    *--end = char('0' + u);
  }
  return end;
}

// The first '%' in the l bytes at s, or null. In replacement strings and formats the next '%'
// is mostly a few bytes away, where a library call costs more than looking at each byte: the
// first 32 bytes are looked at here, the rest by memchr.
inline const char *str_findesc(const char *s, size_t l) {
  size_t n = l < 32 ? l : 32;
  for (size_t i = 0; i < n; i++)
    if (s[i] == L_ESC) return s + i;
  return l > 32 ? static_cast<const char *>(memchr(s + 32, L_ESC, l - 32)) : nullptr;
}

void str_add_s(MatchState *ms, luaL_Buffer *b, const char *s, const char *e) {
  size_t l;
  lua_State *L = ms->L;
  const char *news = lua_tolstring(L, 3, &l);
  const char *p;
  while ((p = str_findesc(news, l)) != nullptr) {
    luaL_addlstring(b, news, (size_t)(p - news));
    p++;
    char c = (p < news + l) ? *p : '\0';
    if (c == L_ESC) {
      luaL_addchar(b, c);
    } else if (c == '0') {
      luaL_addlstring(b, s, (size_t)(e - s));
    } else if (isdigit(uchar(c))) {
      const char *cap;
      ptrdiff_t resl = str_get_onecapture(ms, c - '1', s, e, &cap);
      if (resl == CAP_POSITION)
        luaL_addvalue(b);
      else
        luaL_addlstring(b, cap, (size_t)resl);
    } else {
      luaL_error(L, "invalid use of '%c' in replacement string", L_ESC);
    }
    l -= (size_t)(p + 1 - news);
    news = p + 1;
  }
  luaL_addlstring(b, news, l);
}

// Adds the replacement for the match s..e; answers whether the text changed.
bool str_add_value(MatchState *ms, luaL_Buffer *b, const char *s, const char *e, int tr) {
  lua_State *L = ms->L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = str_push_captures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE: {
      const char *cap;
      ptrdiff_t l = str_get_onecapture(ms, 0, s, e, &cap);
      Table *t = hvalue(s2v(L->ci->func.p + 3));
      if (l != CAP_POSITION && (size_t)l <= LUAI_MAXSHORTLEN && t->metatable == nullptr) {
        // A plain table holds its string keys interned: a text with no interned string is
        // in no table, and the look-up needs no new string either way.
        TString *key = luaS_findshr(G(L), cap, (size_t)l);
        const TValue *v = key != nullptr ? luaH_Hfastshortstr(t, key) : nullptr;
        if (v == nullptr || isempty(v)) {  // nil: the match stays as it is
          luaL_addlstring(b, s, (size_t)(e - s));
          return false;
        }
        nat_pushvalue(L, v);
        break;
      }
      // Otherwise the key goes in interned: a table look-up needs the interned string anyway,
      // and the usual keys (words) are there already.
      if (l != CAP_POSITION) lua_pushlstring(L, cap, (size_t)l);
      lua_gettable(L, 3);
      break;
    }
    default:
      str_add_s(ms, b, s, e);
      return true;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    luaL_addlstring(b, s, (size_t)(e - s));
    return false;
  }
  const TValue *r = s2v(L->top.p - 1);
  if (ttisinteger(r)) {  // the usual number: its digits straight into the result
    char tmp[24];
    lua_Integer i = ivalue(r);
    char *first = str_digitsbefore(tmp + sizeof(tmp), i < 0 ? 0ull - (unsigned long long)i : (unsigned long long)i);
    if (i < 0) *--first = '-';
    lua_pop(L, 1);
    luaL_addlstring(b, first, size_t(tmp + sizeof(tmp) - first));
    return true;
  }
  if (lua_type(L, -1) == LUA_TNUMBER) {
    // Written straight into the result: a string object for it would only be garbage.
    char buff[LUA_N2SBUFFSZ];
    unsigned len = lua_numbertocstring(L, -1, buff);  // counts the terminating zero
    lua_pop(L, 1);
    luaL_addlstring(b, buff, len - 1);
    return true;
  }
  if (l_unlikely(!lua_isstring(L, -1)))
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  luaL_addvalue(b);
  return true;
}

int str_gsub(lua_State *L) {
  size_t srcl, lp;
  const char *src = str_checkstr(L, 1, &srcl);
  const char *p = str_checkstr(L, 2, &lp);
  const char *lastmatch = nullptr;
  int tr = lua_type(L, 3);
  lua_Integer max_s = luaL_optinteger(L, 4, (lua_Integer)srcl + 1);
  bool anchor = (lp > 0 && *p == '^');
  lua_Integer n = 0;
  bool changed = false;
  luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                   "string/function/table");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // The result is usually about as long as the subject: one block of that size up front spares
  // a long text the copies of growing step by step.
  if (srcl > LUAL_BUFFERSIZE && !anchor) luaL_prepbuffsize(&b, srcl);
  if (anchor) {
    p++;
    lp--;
  }
  MatchState ms;
  str_prepstate(&ms, L, src, srcl, p, lp);
  // A copy: replacements and the collector's finalizers may run other searches meanwhile,
  // which take over the cache entry.
  StrProg prog;
  StrFirst first;
  const StrProg *g = str_patload(&ms, p, lp, &first);
  if (g != nullptr) {
    prog = *g;
    g = &prog;
  }
  bool tried = false;
  while (n < max_s) {
    if (tried && !anchor) {
      const char *q = str_firstskip(&ms, p, &first, src);
      luaL_addlstring(&b, src, (size_t)(q - src));  // text where no match can begin stays
      src = q;
    }
    tried = true;
    str_reprepstate(&ms);
    const char *e = str_domatch(&ms, g, src, p);
    if (e != nullptr && e != lastmatch) {
      n++;
      changed = str_add_value(&ms, &b, src, e, tr) || changed;
      src = lastmatch = e;
    } else if (src < ms.src_end) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  if (!changed) {
    lua_pushvalue(L, 1);
  } else {
    luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
    // A result in the buffer's own storage (the usual line or name) is pushed as other text
    // results are: a short one stays out of the string table.
    if (b.b == b.init.b) str_pushtext(L, b.b, b.n);
    else luaL_pushresult(&b);
  }
  lua_pushinteger(L, n);
  return 2;
}

// ---------------------------------------------------------------------------------------
// string.format

constexpr size_t STR_MAXITEM = 128;                 // room for one formatted item
static_assert(STR_MAXITEM >= 100 + 24, "str_layoutdigits copies 24 bytes of digits after up to 100 others");
constexpr size_t STR_MAXITEMF = 110 + DBL_MAX_10_EXP; // room for '%99.99f' of the largest double
constexpr size_t STR_MAXFORMAT = 32;                // room for one conversion specification
constexpr size_t STR_MAXSPEC = 21;                  // flags, width, precision and the letter

constexpr const char STR_FLAGS_F[] = "-+#0 ";
constexpr const char STR_FLAGS_X[] = "-#0";
constexpr const char STR_FLAGS_I[] = "-+0 ";
constexpr const char STR_FLAGS_U[] = "-0";
constexpr const char STR_FLAGS_C[] = "-";

char str_localepoint() {
  const struct lconv *lc = localeconv();
  return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

// Whether the locale writes exactly '.' as radix point, as the direct float writer does.
// nl_langinfo reads the same field of the numeric locale as localeconv, without filling in
// the dozen others localeconv returns, and it is asked on every formatting of a float.
bool str_pointisdot() {
#ifdef __GLIBC__
  const char *rp = nl_langinfo(RADIXCHAR);
  return rp != nullptr && rp[0] == '.' && rp[1] == '\0';
#else
  const struct lconv *lc = localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] == '.' && lc->decimal_point[1] == '\0';
#endif
}

// Writes x in hexadecimal notation ("0x1.8p+1") with `point` as radix character; returns
// the length. Zero, infinities and NaN use the decimal form.
int str_hexfloat(char *buff, size_t sz, double x, char point) {
  if (std::isnan(x) || std::isinf(x)) return snprintf(buff, sz, "%.15g", x);
  if (x == 0) return snprintf(buff, sz, "%.15gx0p+0", x);  // keeps the sign of -0
  int e;
  double m = std::frexp(x, &e);  // x = m * 2^e with 0.5 <= |m| < 1
  int n = 0;
  if (m < 0) {
    buff[n++] = '-';
    m = -m;
  }
  buff[n++] = '0';
  buff[n++] = 'x';
  // The leading digit takes one bit (53 mantissa bits = 1 + 13 * 4).
  m *= 2;
  e -= 1;
  int d = (int)m;
  buff[n++] = "0123456789abcdef"[d];
  m -= d;
  if (m > 0) {
    buff[n++] = point;
    do {
      m *= 16;
      d = (int)m;
      buff[n++] = "0123456789abcdef"[d];
      m -= d;
    } while (m > 0);
  }
  n += snprintf(buff + n, sz - (size_t)n, "p%+d", e);
  return n;
}

void str_addquoted(luaL_Buffer *b, const char *s, size_t len) {
  luaL_addchar(b, '"');
  for (size_t i = 0; i < len; i++) {
    uchar c = uchar(s[i]);
    if (c == '"' || c == '\\' || c == '\n') {
      luaL_addchar(b, '\\');
      luaL_addchar(b, (char)c);
    } else if (iscntrl(c)) {
      char buff[10];
      // Three digits when a digit follows, so the escape cannot swallow it.
      if (i + 1 < len && isdigit(uchar(s[i + 1])))
        snprintf(buff, sizeof(buff), "\\%03d", (int)c);
      else
        snprintf(buff, sizeof(buff), "\\%d", (int)c);
      luaL_addstring(b, buff);
    } else {
      luaL_addchar(b, (char)c);
    }
  }
  luaL_addchar(b, '"');
}

int str_quotefloat(char *buff, double n) {
  if (n == HUGE_VAL) return snprintf(buff, STR_MAXITEM, "1e9999");
  if (n == -HUGE_VAL) return snprintf(buff, STR_MAXITEM, "-1e9999");
  if (n != n) return snprintf(buff, STR_MAXITEM, "(0/0)");
  // Literals must read back the same in any locale, so the radix point is always '.'.
  return str_hexfloat(buff, STR_MAXITEM, n, '.');
}

void str_addliteral(lua_State *L, luaL_Buffer *b, int arg) {
  switch (lua_type(L, arg)) {
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, arg, &len);
      str_addquoted(b, s, len);
      break;
    }
    case LUA_TNUMBER: {
      char *buff = luaL_prepbuffsize(b, STR_MAXITEM);
      int nb;
      if (!lua_isinteger(L, arg)) {
        nb = str_quotefloat(buff, lua_tonumber(L, arg));
      } else {
        lua_Integer n = lua_tointeger(L, arg);
        // The smallest integer has no decimal literal (its negation overflows).
        nb = (n == LUA_MININTEGER) ? snprintf(buff, STR_MAXITEM, "0x%llx", (unsigned long long)n)
                                   : snprintf(buff, STR_MAXITEM, "%lld", (long long)n);
      }
      luaL_addsize(b, (size_t)nb);
      break;
    }
    case LUA_TNIL:
    case LUA_TBOOLEAN:
      luaL_tolstring(L, arg, nullptr);
      luaL_addvalue(b);
      break;
    default:
      luaL_argerror(L, arg, "value has no literal form");
  }
}

// What a checked conversion specification asks for.
struct StrSpec {
  bool left = false;   // '-': pad on the right
  bool plus = false;   // '+': sign on positive numbers
  bool space = false;  // ' ': a space in place of a plus sign
  bool alt = false;    // '#': alternative form
  bool zero = false;   // '0': pad with zeros after the sign
  int width = 0;
  int prec = -1;  // -1 when no precision was given; a lone '.' means 0
};

// Reads up to two digits at *s into *n (left unchanged when there are none).
const char *str_get2digits(const char *s, int *n) {
  if (isdigit(uchar(*s))) {
    int v = *s++ - '0';
    if (isdigit(uchar(*s))) v = v * 10 + (*s++ - '0');
    *n = v;
  }
  return s;
}

// Checks that a conversion specification uses only the given flags, a width of at most
// two digits and (when allowed) a precision of at most two digits, and returns what it
// asks for. Raises an error for anything else.
StrSpec str_checkformat(lua_State *L, const char *form, const char *flags, bool precision) {
  StrSpec sp;
  const char *spec = form + 1;
  for (; *spec != '\0' && strchr(flags, *spec) != nullptr; spec++) {
    switch (*spec) {
      case '-': sp.left = true; break;
      case '+': sp.plus = true; break;
      case ' ': sp.space = true; break;
      case '#': sp.alt = true; break;
      default: sp.zero = true; break;
    }
  }
  if (*spec != '0') {  // a width cannot start with '0'
    spec = str_get2digits(spec, &sp.width);
    if (*spec == '.' && precision) {
      sp.prec = 0;
      spec = str_get2digits(spec + 1, &sp.prec);
    }
  }
  if (!isalpha(uchar(*spec))) luaL_error(L, "invalid conversion specification: '%s'", form);
  return sp;
}

bool str_isspecchar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '#' || c == ' ' || c == '.';
}

// Copies the specification starting at p (just after '%') into form and its length
// (without the '%') into *len, so form[*len] is the conversion letter; returns the
// position after that letter. The format string is zero-terminated beyond `end`.
const char *str_getformat(lua_State *L, const char *p, const char *end, char *form, size_t *len) {
  size_t n = 0;
  while (p + n < end && str_isspecchar(p[n])) n++;
  n++;  // the conversion letter
  if (n > STR_MAXSPEC) luaL_error(L, "invalid format (too long)");
  form[0] = '%';
  memcpy(form + 1, p, n);
  form[n + 1] = '\0';
  *len = n;
  return p + n;
}

// Inserts a length modifier before the conversion letter at the end of form.
void str_addlenmod(char *form, const char *lenmod) {
  size_t l = strlen(form);
  size_t lm = strlen(lenmod);
  char spec = form[l - 1];
  memcpy(form + l - 1, lenmod, lm);
  form[l + lm - 1] = spec;
  form[l + lm] = '\0';
}

// The sign character a number gets under sp, or 0 for none.
char str_signchar(const StrSpec &sp, bool negative) {
  return negative ? '-' : sp.plus ? '+' : sp.space ? ' ' : '\0';
}

// Lays out the nd digits at first (nd <= 24, and 24 bytes readable from first) as an integer
// conversion with sp: the sign character (0 for none), zeros up to the precision, padding to
// the width; writes into buff (room for STR_MAXITEM bytes) and returns the length. Can't fail.
int str_layoutdigits(char *buff, const StrSpec &sp, char sign, const char *first, int nd) {
  int zeros = sp.prec > nd ? sp.prec - nd : 0;
  int len = (sign != '\0') + zeros + nd;
  int pad = sp.width > len ? sp.width - len : 0;
  if (sp.zero && !sp.left && sp.prec < 0) {  // a precision or '-' turns '0' off
    zeros += pad;
    pad = 0;
  }
  char *p = buff;
  if (!sp.left && pad > 0) {
    memset(p, ' ', (size_t)pad);
    p += pad;
  }
  if (sign != '\0') *p++ = sign;
  if (zeros > 0) {
    memset(p, '0', (size_t)zeros);
    p += zeros;
  }
  // Everything before the digits is at most 100 bytes (a width or a precision of 99, and a
  // sign), so a fixed copy of 24 bytes stays within the STR_MAXITEM bytes of room.
  memcpy(p, first, 24);
  p += nd;
  if (sp.left && pad > 0) {
    memset(p, ' ', (size_t)pad);
    p += pad;
  }
  return int(p - buff);
}

// Writes n as '%d' with sp would, into buff (room for STR_MAXITEM bytes); returns the
// length. Can't fail. The magnitude is taken unsigned so the smallest integer has one.
int str_fmtint(char *buff, const StrSpec &sp, lua_Integer n) {
  // The digits end at tmp + 24; the layout copies a fixed 24 bytes from their start, which
  // stays inside tmp.
  char tmp[48];
  unsigned long long u = (unsigned long long)n;
  if (n < 0) u = 0ull - u;
  char *first = tmp + 24;
  if (u != 0 || sp.prec != 0)  // precision 0 writes no digits for a zero
    first = str_digitsbefore(first, u);
  return str_layoutdigits(buff, sp, str_signchar(sp, n < 0), first, int(tmp + 24 - first));
}

// Writes n, taken as unsigned, as '%u', '%o', '%x' or '%X' (conv) with sp would (no '#'
// flag), into buff (room for STR_MAXITEM bytes); returns the length. Can't fail.
int str_fmtuns(char *buff, const StrSpec &sp, char conv, lua_Integer n) {
  char tmp[48];  // as in str_fmtint: 22 octal digits at most, ending at tmp + 24
  unsigned long long u = (unsigned long long)n;
  char *first = tmp + 24;
  if (u != 0 || sp.prec != 0) {  // precision 0 writes no digits for a zero
    if (conv == 'u') {
      first = str_digitsbefore(first, u);
    } else if (conv == 'o') {
      do {
        *--first = char('0' + (u & 7));
        u >>= 3;
      } while (u != 0);
    } else {
      const char *digits = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      do {
        *--first = digits[u & 15];
        u >>= 4;
      } while (u != 0);
    }
  }
  return str_layoutdigits(buff, sp, '\0', first, int(tmp + 24 - first));
}

// Writes x as '%f', '%e' or '%g' (conv) with sp would, into buff (room for sz bytes, at
// least STR_MAXITEM); returns the length, or -1 when the C library must do it: the '#'
// flag, infinities and NaN, and a radix point other than '.' (pointisdot false).
int str_fmtfloat(char *buff, size_t sz, const StrSpec &sp, char conv, double x, bool pointisdot) {
  if (sp.alt || !std::isfinite(x) || !pointisdot) return -1;
  std::chars_format cf = conv == 'f'   ? std::chars_format::fixed
                         : conv == 'e' ? std::chars_format::scientific
                                       : std::chars_format::general;
  // The sign is written here, from the sign bit, so -0.0 and values rounding to zero
  // keep their '-' as the C library writes it.
  char sign = str_signchar(sp, std::signbit(x));
  int sl = sign != '\0';
  int prec = sp.prec < 0 ? 6 : sp.prec;
  int len = conv == 'f' ? lfix_fixed(buff + sl, std::fabs(x), prec) : -1;  // the common case, exactly
  if (len >= 0) {
    len += sl;
  } else {
    std::to_chars_result r = std::to_chars(buff + sl, buff + sz, std::fabs(x), cf, prec);
    if (r.ec != std::errc()) return -1;
    len = int(r.ptr - buff);
  }
  if (sign != '\0') buff[0] = sign;
  if (len >= sp.width) return len;
  // Shorter than the width (so under 100 bytes): pad on the right, with zeros after the
  // sign, or with spaces in front.
  size_t pad = size_t(sp.width - len);
  if (sp.left) {
    memset(buff + len, ' ', pad);
  } else {
    size_t at = sp.zero ? (size_t)sl : 0;
    memmove(buff + at + pad, buff + at, (size_t)len - at);
    memset(buff + at, sp.zero ? '0' : ' ', pad);
  }
  return sp.width;
}

// Writes the l bytes at s as '%s' with sp would, into buff (room for STR_MAXITEM bytes);
// returns the length. The caller makes sure the result fits: a precision below 100, or a
// string shorter than 100 bytes. Can't fail.
int str_fmtstr(char *buff, const StrSpec &sp, const char *s, size_t l) {
  size_t n = (sp.prec >= 0 && (size_t)sp.prec < l) ? (size_t)sp.prec : l;
  size_t pad = (size_t)sp.width > n ? (size_t)sp.width - n : 0;
  char *p = buff;
  if (!sp.left) {
    memset(p, ' ', pad);
    p += pad;
  }
  memcpy(p, s, n);
  p += n;
  if (sp.left) {
    memset(p, ' ', pad);
    p += pad;
  }
  return int(p - buff);
}

// Room for sz more bytes at the end of b, without a call when it is there already.
inline char *str_room(luaL_Buffer *b, size_t sz) {
  return (b->size - b->n >= sz) ? b->b + b->n : luaL_prepbuffsize(b, sz);
}

// A conversion the direct writer takes: allowed flags, a width and a precision of at most two
// digits, and one of the letters d, i, u, o, x, X, s, f, e, g.
struct StrQuick {
  StrSpec sp;
  char conv = 0;
  bool plain = false;  // no flags, width nor precision
};

inline bool str_isdec(char c) { return c >= '0' && c <= '9'; }

constexpr unsigned STR_QLEFT = 1, STR_QPLUS = 2, STR_QSPACE = 4, STR_QZERO = 8;

// Reads the conversion at p (just after '%') when it has the simple shape above and passes
// every check the general path makes; answers the position after its letter, or null to leave
// the conversion to the general path, which then reports any error exactly as always.
const char *str_scanquick(const char *p, const char *end, StrQuick *q) {
  const char *start = p;
  unsigned flags = 0;
  for (; p < end; p++) {
    if (*p == '-') flags |= STR_QLEFT;
    else if (*p == '+') flags |= STR_QPLUS;
    else if (*p == ' ') flags |= STR_QSPACE;
    else if (*p == '0') flags |= STR_QZERO;
    else break;  // '#' included: it sends floats to the C library and is refused elsewhere
  }
  StrSpec &sp = q->sp;
  sp.left = (flags & STR_QLEFT) != 0;
  sp.plus = (flags & STR_QPLUS) != 0;
  sp.space = (flags & STR_QSPACE) != 0;
  sp.zero = (flags & STR_QZERO) != 0;
  sp.alt = false;
  sp.width = 0;
  sp.prec = -1;
  if (p < end && str_isdec(*p)) {
    sp.width = *p++ - '0';
    if (p < end && str_isdec(*p)) sp.width = sp.width * 10 + (*p++ - '0');
  }
  if (p < end && *p == '.') {
    p++;
    sp.prec = 0;
    if (p < end && str_isdec(*p)) {
      sp.prec = *p++ - '0';
      if (p < end && str_isdec(*p)) sp.prec = sp.prec * 10 + (*p++ - '0');
    }
  }
  // A third digit, a second '.' or a flag after the width makes another shape.
  if (p >= end || str_isspecchar(*p)) return nullptr;
  if (size_t(p + 1 - start) > STR_MAXSPEC) return nullptr;  // "invalid format (too long)"
  unsigned allowed;
  switch (*p) {
    case 'd': case 'i': case 'f': case 'e': case 'g':
      allowed = STR_QLEFT | STR_QPLUS | STR_QSPACE | STR_QZERO;
      break;
    case 'u': case 'o': case 'x': case 'X':
      allowed = STR_QLEFT | STR_QZERO;
      break;
    case 's':
      allowed = STR_QLEFT;
      break;
    default:
      return nullptr;
  }
  if ((flags & ~allowed) != 0) return nullptr;
  q->conv = *p;
  q->plain = p == start;
  return p + 1;
}

// Whether %s may take a string argument as it is: the strings' metatable has no __tostring.
bool str_stringsplain(lua_State *L) {
  Table *mt = G(L)->mt[LUA_TSTRING];
  if (mt == nullptr) return true;
  return ttisnil(luaH_Hfastshortstr(mt, G(L)->tostringname));
}

// Appends argument arg formatted by q when the value is of the usual kind for it (an integer
// for %d, a number for %f, a string or number without a __tostring for %s); answers false,
// having added nothing, to leave it to the general path. pointisdot and rawstr are looked up
// once per call (-1: not yet).
bool str_quickitem(lua_State *L, luaL_Buffer *b, const StrQuick &q, int arg, int *pointisdot, int *rawstr) {
  const TValue *v = s2v(L->ci->func.p + arg);
  switch (q.conv) {
    case 'd':
    case 'i': {
      if (!ttisinteger(v)) return false;
      char *buff = str_room(b, STR_MAXITEM);
      luaL_addsize(b, (size_t)str_fmtint(buff, q.sp, ivalue(v)));
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      if (!ttisinteger(v)) return false;
      char *buff = str_room(b, STR_MAXITEM);
      luaL_addsize(b, (size_t)str_fmtuns(buff, q.sp, q.conv, ivalue(v)));
      return true;
    }
    case 's': {
      const char *s;
      size_t l;
      char nbuf[MAXNUMBER2STR];
      if (ttisstring(v)) {
        if (*rawstr < 0) *rawstr = str_stringsplain(L);
        if (!*rawstr) return false;
        s = getlstr(tsvalue(v), l);  // the argument keeps the string alive while the buffer grows
      } else if (ttisnumber(v) && G(L)->mt[LUA_TNUMBER] == nullptr) {
        l = luaO_tostringbuff(v, nbuf);  // the text tostring gives it
        s = nbuf;
      } else {
        return false;
      }
      if (!q.plain) {
        if (strlen(s) != l) return false;  // "string contains zeros"
        if (q.sp.prec >= 0 || l < 100) {
          char *buff = str_room(b, STR_MAXITEM);
          luaL_addsize(b, (size_t)str_fmtstr(buff, q.sp, s, l));
          return true;
        }
      }
      char *d = str_room(b, l);
      memcpy(d, s, l);
      luaL_addsize(b, l);
      return true;
    }
    default: {  // 'f', 'e', 'g'
      double x;
      if (ttisfloat(v)) x = fltvalue(v);
      else if (ttisinteger(v)) x = (double)ivalue(v);
      else return false;
      if (*pointisdot < 0) *pointisdot = str_pointisdot();
      size_t room = q.conv == 'f' ? STR_MAXITEMF : STR_MAXITEM;
      char *buff = str_room(b, room);
      int nb = str_fmtfloat(buff, room, q.sp, q.conv, x, *pointisdot != 0);
      if (nb < 0) return false;
      luaL_addsize(b, (size_t)nb);
      return true;
    }
  }
}

int str_format(lua_State *L) {
  int top = nat_nargs(L);
  int arg = 1;
  size_t sfl;
  const char *strfrmt = str_checkstr(L, arg, &sfl);
  const char *strfrmt_end = strfrmt + sfl;
  char form[STR_MAXFORMAT];
  int pointisdot = -1;  // whether the locale's radix point is '.'; looked up once, when needed
  int rawstr = -1;      // whether %s takes strings as they are; looked up once, when needed
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < strfrmt_end) {
    if (*strfrmt != L_ESC) {
      const char *e = str_findesc(strfrmt, (size_t)(strfrmt_end - strfrmt));
      if (e == nullptr) e = strfrmt_end;
      size_t l = (size_t)(e - strfrmt);
      memcpy(str_room(&b, l), strfrmt, l);
      luaL_addsize(&b, l);
      strfrmt = e;
      continue;
    }
    if (strfrmt + 1 < strfrmt_end && *(strfrmt + 1) == L_ESC) {
      luaL_addchar(&b, *strfrmt);
      strfrmt += 2;
      continue;
    }
    strfrmt++;
    if (arg < top) {  // the usual conversions of the usual values, without building a format
      StrQuick q;
      const char *next = str_scanquick(strfrmt, strfrmt_end, &q);
      if (next != nullptr && str_quickitem(L, &b, q, arg + 1, &pointisdot, &rawstr)) {
        arg++;
        strfrmt = next;
        continue;
      }
    }
    size_t maxitem = STR_MAXITEM;
    char *buff = luaL_prepbuffsize(&b, maxitem);
    int nb = 0;
    if (++arg > top) return luaL_argerror(L, arg, "no value");
    size_t flen;
    strfrmt = str_getformat(L, strfrmt, strfrmt_end, form, &flen);
    // A format that ends in '%' and modifiers has '\0' here, which no case takes.
    char conv = form[flen];
    switch (conv) {
      case 'c':
        str_checkformat(L, form, STR_FLAGS_C, false);
        nb = snprintf(buff, maxitem, form, (int)luaL_checkinteger(L, arg));
        break;
      case 'd':
      case 'i': {
        StrSpec sp = str_checkformat(L, form, STR_FLAGS_I, true);
        nb = str_fmtint(buff, sp, luaL_checkinteger(L, arg));
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        StrSpec sp = str_checkformat(L, form, conv == 'u' ? STR_FLAGS_U : STR_FLAGS_X, true);
        lua_Integer n = luaL_checkinteger(L, arg);
        if (!sp.alt) {
          nb = str_fmtuns(buff, sp, conv, n);
        } else {  // the alternative form's prefixes are the C library's
          str_addlenmod(form, "ll");
          nb = snprintf(buff, maxitem, form, (unsigned long long)n);
        }
        break;
      }
      case 'a':
      case 'A': {
        if (form[2] != '\0') return luaL_error(L, "modifiers for format '%%a'/'%%A' not implemented");
        lua_Number n = luaL_checknumber(L, arg);
        nb = str_hexfloat(buff, maxitem, n, str_localepoint());
        if (conv == 'A')
          for (int i = 0; i < nb; i++) buff[i] = (char)toupper(uchar(buff[i]));
        break;
      }
      case 'f':
        maxitem = STR_MAXITEMF;
        buff = luaL_prepbuffsize(&b, maxitem);
        [[fallthrough]];
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        lua_Number n = luaL_checknumber(L, arg);
        StrSpec sp = str_checkformat(L, form, STR_FLAGS_F, true);
        nb = -1;
        if (conv == 'f' || conv == 'e' || conv == 'g') {
          if (pointisdot < 0) pointisdot = str_pointisdot();
          nb = str_fmtfloat(buff, maxitem, sp, conv, (double)n, pointisdot != 0);
        }
        if (nb < 0) nb = snprintf(buff, maxitem, form, (double)n);
        break;
      }
      case 'p': {
        const void *p = lua_topointer(L, arg);
        str_checkformat(L, form, STR_FLAGS_C, false);
        if (p == nullptr) {
          p = "(null)";
          form[strlen(form) - 1] = 's';
        }
        nb = snprintf(buff, maxitem, form, p);
        break;
      }
      case 'q':
        if (form[2] != '\0') return luaL_error(L, "specifier '%%q' cannot have modifiers");
        str_addliteral(L, &b, arg);
        break;
      case 's': {
        size_t l;
        const char *s = luaL_tolstring(L, arg, &l);
        if (form[2] == '\0') {
          luaL_addvalue(&b);
        } else {
          luaL_argcheck(L, l == strlen(s), arg, "string contains zeros");
          StrSpec sp = str_checkformat(L, form, STR_FLAGS_C, true);
          if (sp.prec < 0 && l >= 100) {
            // Too long to be formatted, and without a precision nothing would be cut.
            luaL_addvalue(&b);
          } else {
            nb = str_fmtstr(buff, sp, s, l);
            lua_pop(L, 1);
          }
        }
        break;
      }
      default:
        return luaL_error(L, "invalid conversion '%s' to 'format'", form);
    }
    if (nb < 0) nb = 0;
    if ((size_t)nb >= maxitem) nb = (int)maxitem - 1;
    luaL_addsize(&b, (size_t)nb);
  }
  // A result in the buffer's own storage (the usual short one) becomes a new string directly.
  if (b.b == b.init.b && b.n > 0) nat_pushnewstr(L, b.b, b.n);
  else luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------------------------------------
// string.pack, string.packsize, string.unpack

constexpr int STR_MAXINTSIZE = 16;
constexpr int STR_NB = CHAR_BIT;
constexpr int STR_MC = (1 << STR_NB) - 1;
constexpr int STR_SZINT = (int)sizeof(lua_Integer);
constexpr int STR_MAXALIGN = 16;  // what '!' without a number asks for
constexpr char STR_PACKPADBYTE = 0x00;

// Native sizes of this build's formats (fixed, so packed data is the same everywhere).
constexpr int STR_SIZE_SHORT = 2;
constexpr int STR_SIZE_INT = 4;
constexpr int STR_SIZE_LONG = 4;
constexpr int STR_SIZE_SIZET = 8;

enum KOption { Kint, Kuint, Kfloat, Knumber, Kdouble, Kchar, Kstring, Kzstr, Kpadding, Kpaddalign, Knop };

struct Header {
  lua_State *L;
  bool islittle;
  int maxalign;
};

bool str_digit(int c) { return '0' <= c && c <= '9'; }

int str_getnum(const char **fmt, int df) {
  if (!str_digit(**fmt)) return df;
  int a = 0;
  do {
    a = a * 10 + (*((*fmt)++) - '0');
  } while (str_digit(**fmt) && a <= (INT_MAX - 9) / 10);
  return a;
}

int str_getnumlimit(Header *h, const char **fmt, int df) {
  int sz = str_getnum(fmt, df);
  if (l_unlikely(sz > STR_MAXINTSIZE || sz <= 0))
    return luaL_error(h->L, "integral size (%d) out of limits [1,%d]", sz, STR_MAXINTSIZE);
  return sz;
}

KOption str_getoption(Header *h, const char **fmt, int *size) {
  int opt = *((*fmt)++);
  *size = 0;
  switch (opt) {
    case 'b': *size = 1; return Kint;
    case 'B': *size = 1; return Kuint;
    case 'h': *size = STR_SIZE_SHORT; return Kint;
    case 'H': *size = STR_SIZE_SHORT; return Kuint;
    case 'l': *size = STR_SIZE_LONG; return Kint;
    case 'L': *size = STR_SIZE_LONG; return Kuint;
    case 'j': *size = STR_SZINT; return Kint;
    case 'J': *size = STR_SZINT; return Kuint;
    case 'T': *size = STR_SIZE_SIZET; return Kuint;
    case 'f': *size = (int)sizeof(float); return Kfloat;
    case 'n': *size = (int)sizeof(lua_Number); return Knumber;
    case 'd': *size = (int)sizeof(double); return Kdouble;
    case 'i': *size = str_getnumlimit(h, fmt, STR_SIZE_INT); return Kint;
    case 'I': *size = str_getnumlimit(h, fmt, STR_SIZE_INT); return Kuint;
    case 's': *size = str_getnumlimit(h, fmt, STR_SIZE_SIZET); return Kstring;
    case 'c':
      *size = str_getnum(fmt, -1);
      if (l_unlikely(*size == -1)) luaL_error(h->L, "missing size for format option 'c'");
      return Kchar;
    case 'z': return Kzstr;
    case 'x': *size = 1; return Kpadding;
    case 'X': return Kpaddalign;
    case ' ': break;
    case '<': h->islittle = true; break;
    case '>': h->islittle = false; break;
    case '=': h->islittle = true; break;  // this build is little-endian
    case '!': h->maxalign = str_getnumlimit(h, fmt, STR_MAXALIGN); break;
    default: luaL_error(h->L, "invalid format option '%c'", opt);
  }
  return Knop;
}

// Reads the next option and works out its size and the padding that aligns it at totalsize.
KOption str_getdetails(Header *h, size_t totalsize, const char **fmt, int *psize, int *ntoalign) {
  KOption opt = str_getoption(h, fmt, psize);
  int align = *psize;
  if (opt == Kpaddalign) {
    if (**fmt == '\0' || str_getoption(h, fmt, &align) == Kchar || align == 0)
      luaL_argerror(h->L, 1, "invalid next option for option 'X'");
  }
  if (align <= 1 || opt == Kchar) {
    *ntoalign = 0;
  } else {
    if (align > h->maxalign) align = h->maxalign;
    if (l_unlikely((align & (align - 1)) != 0)) luaL_argerror(h->L, 1, "format asks for alignment not power of 2");
    *ntoalign = (align - (int)(totalsize & (size_t)(align - 1))) & (align - 1);
  }
  return opt;
}

void str_packint(luaL_Buffer *b, lua_Unsigned n, bool islittle, int size, bool neg) {
  char *buff = luaL_prepbuffsize(b, (size_t)size);
  buff[islittle ? 0 : size - 1] = (char)(n & STR_MC);
  for (int i = 1; i < size; i++) {
    n = (i < STR_SZINT) ? n >> STR_NB : 0;
    buff[islittle ? i : size - 1 - i] = (char)(n & STR_MC);
  }
  if (neg && size > STR_SZINT)
    for (int i = STR_SZINT; i < size; i++) buff[islittle ? i : size - 1 - i] = (char)STR_MC;
  luaL_addsize(b, (size_t)size);
}

void str_copywithendian(char *dest, const char *src, int size, bool islittle) {
  if (islittle) {
    memcpy(dest, src, (size_t)size);
  } else {
    dest += size - 1;
    while (size-- != 0) *(dest--) = *(src++);
  }
}

int str_pack(lua_State *L) {
  Header h = {L, true, 1};
  const char *fmt = luaL_checkstring(L, 1);
  int arg = 1;
  size_t totalsize = 0;
  luaL_Buffer b;
  lua_pushnil(L);  // separates the arguments from the buffer
  luaL_buffinit(L, &b);
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = str_getdetails(&h, totalsize, &fmt, &size, &ntoalign);
    luaL_argcheck(L, (size_t)size + (size_t)ntoalign <= STR_MAXSIZE - totalsize, arg, "result too long");
    totalsize += (size_t)ntoalign + (size_t)size;
    while (ntoalign-- > 0) luaL_addchar(&b, STR_PACKPADBYTE);
    arg++;
    switch (opt) {
      case Kint: {
        lua_Integer n = luaL_checkinteger(L, arg);
        if (size < STR_SZINT) {
          lua_Integer lim = (lua_Integer)1 << ((size * STR_NB) - 1);
          luaL_argcheck(L, -lim <= n && n < lim, arg, "integer overflow");
        }
        str_packint(&b, (lua_Unsigned)n, h.islittle, size, n < 0);
        break;
      }
      case Kuint: {
        lua_Integer n = luaL_checkinteger(L, arg);
        if (size < STR_SZINT)
          luaL_argcheck(L, (lua_Unsigned)n < ((lua_Unsigned)1 << (size * STR_NB)), arg, "unsigned overflow");
        str_packint(&b, (lua_Unsigned)n, h.islittle, size, false);
        break;
      }
      case Kfloat: {
        float f = (float)luaL_checknumber(L, arg);
        char *buff = luaL_prepbuffsize(&b, sizeof(f));
        str_copywithendian(buff, reinterpret_cast<const char *>(&f), sizeof(f), h.islittle);
        luaL_addsize(&b, (size_t)size);
        break;
      }
      case Knumber:
      case Kdouble: {
        double f = (double)luaL_checknumber(L, arg);
        char *buff = luaL_prepbuffsize(&b, sizeof(f));
        str_copywithendian(buff, reinterpret_cast<const char *>(&f), sizeof(f), h.islittle);
        luaL_addsize(&b, (size_t)size);
        break;
      }
      case Kchar: {
        size_t len;
        const char *s = luaL_checklstring(L, arg, &len);
        luaL_argcheck(L, len <= (size_t)size, arg, "string longer than given size");
        luaL_addlstring(&b, s, len);
        while (len++ < (size_t)size) luaL_addchar(&b, STR_PACKPADBYTE);
        break;
      }
      case Kstring: {
        size_t len;
        const char *s = luaL_checklstring(L, arg, &len);
        luaL_argcheck(L, size >= (int)sizeof(size_t) || len < ((size_t)1 << (size * STR_NB)), arg,
                      "string length does not fit in given size");
        luaL_argcheck(L, len <= STR_MAXSIZE - totalsize, arg, "result too long");
        str_packint(&b, (lua_Unsigned)len, h.islittle, size, false);
        luaL_addlstring(&b, s, len);
        totalsize += len;
        break;
      }
      case Kzstr: {
        size_t len;
        const char *s = luaL_checklstring(L, arg, &len);
        luaL_argcheck(L, strlen(s) == len, arg, "string contains zeros");
        luaL_argcheck(L, len < STR_MAXSIZE - totalsize, arg, "result too long");
        luaL_addlstring(&b, s, len);
        luaL_addchar(&b, '\0');
        totalsize += len + 1;
        break;
      }
      case Kpadding:
        luaL_addchar(&b, STR_PACKPADBYTE);
        [[fallthrough]];
      case Kpaddalign:
      case Knop:
        arg--;  // no argument used
        break;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int str_packsize(lua_State *L) {
  Header h = {L, true, 1};
  const char *fmt = luaL_checkstring(L, 1);
  size_t totalsize = 0;
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = str_getdetails(&h, totalsize, &fmt, &size, &ntoalign);
    luaL_argcheck(L, opt != Kstring && opt != Kzstr, 1, "variable-length format");
    size += ntoalign;
    luaL_argcheck(L, totalsize <= STR_MAXSIZE - (size_t)size, 1, "format result too large");
    totalsize += (size_t)size;
  }
  lua_pushinteger(L, (lua_Integer)totalsize);
  return 1;
}

lua_Integer str_unpackint(lua_State *L, const char *str, bool islittle, int size, bool issigned) {
  lua_Unsigned res = 0;
  int limit = (size <= STR_SZINT) ? size : STR_SZINT;
  for (int i = limit - 1; i >= 0; i--) {
    res <<= STR_NB;
    res |= (lua_Unsigned)uchar(str[islittle ? i : size - 1 - i]);
  }
  if (size < STR_SZINT) {
    if (issigned) {
      lua_Unsigned mask = (lua_Unsigned)1 << (size * STR_NB - 1);
      res = ((res ^ mask) - mask);  // sign extension
    }
  } else if (size > STR_SZINT) {
    // The bytes beyond a script integer must only extend its sign.
    int mask = (!issigned || (lua_Integer)res >= 0) ? 0 : STR_MC;
    for (int i = limit; i < size; i++) {
      if (l_unlikely(uchar(str[islittle ? i : size - 1 - i]) != mask))
        luaL_error(L, "%d-byte integer does not fit into Lua Integer", size);
    }
  }
  return (lua_Integer)res;
}

int str_unpack(lua_State *L) {
  Header h = {L, true, 1};
  const char *fmt = luaL_checkstring(L, 1);
  size_t ld;
  const char *data = luaL_checklstring(L, 2, &ld);
  size_t pos = str_posrelatI(luaL_optinteger(L, 3, 1), ld) - 1;
  int n = 0;
  luaL_argcheck(L, pos <= ld, 3, "initial position out of string");
  while (*fmt != '\0') {
    int size, ntoalign;
    KOption opt = str_getdetails(&h, pos, &fmt, &size, &ntoalign);
    luaL_argcheck(L, (size_t)ntoalign + (size_t)size <= ld - pos, 2, "data string too short");
    pos += (size_t)ntoalign;
    luaL_checkstack(L, 2, "too many results");  // the item and the final position
    n++;
    switch (opt) {
      case Kint:
      case Kuint:
        lua_pushinteger(L, str_unpackint(L, data + pos, h.islittle, size, opt == Kint));
        break;
      case Kfloat: {
        float f;
        str_copywithendian(reinterpret_cast<char *>(&f), data + pos, sizeof(f), h.islittle);
        lua_pushnumber(L, (lua_Number)f);
        break;
      }
      case Knumber:
      case Kdouble: {
        double f;
        str_copywithendian(reinterpret_cast<char *>(&f), data + pos, sizeof(f), h.islittle);
        lua_pushnumber(L, (lua_Number)f);
        break;
      }
      case Kchar:
        lua_pushlstring(L, data + pos, (size_t)size);
        break;
      case Kstring: {
        lua_Unsigned len = (lua_Unsigned)str_unpackint(L, data + pos, h.islittle, size, false);
        luaL_argcheck(L, len <= ld - pos - (size_t)size, 2, "data string too short");
        lua_pushlstring(L, data + pos + size, (size_t)len);
        pos += (size_t)len;
        break;
      }
      case Kzstr: {
        const char *z = static_cast<const char *>(memchr(data + pos, '\0', ld - pos));
        luaL_argcheck(L, z != nullptr, 2, "unfinished string for format 'z'");
        size_t len = (size_t)(z - (data + pos));
        lua_pushlstring(L, data + pos, len);
        pos += len + 1;
        break;
      }
      case Kpaddalign:
      case Kpadding:
      case Knop:
        n--;
        break;
    }
    pos += (size_t)size;
  }
  lua_pushinteger(L, (lua_Integer)pos + 1);
  return n + 1;
}

const luaL_Reg str_funcs[] = {
    {"byte", str_byte},       {"char", str_char},       {"dump", str_dump},   {"find", str_find},
    {"format", str_format},   {"gmatch", str_gmatch},   {"gsub", str_gsub},   {"len", str_len},
    {"lower", str_lower},     {"match", str_match_fn},  {"rep", str_rep},     {"reverse", str_reverse},
    {"sub", str_sub},         {"upper", str_upper},     {"pack", str_pack},   {"packsize", str_packsize},
    {"unpack", str_unpack},   {nullptr, nullptr},
};

const luaL_Reg str_metamethods[] = {
    {"__add", str_arith_add}, {"__sub", str_arith_sub},   {"__mul", str_arith_mul},
    {"__mod", str_arith_mod}, {"__pow", str_arith_pow},   {"__div", str_arith_div},
    {"__idiv", str_arith_idiv}, {"__unm", str_arith_unm}, {"__index", nullptr},
    {nullptr, nullptr},
};

}  // namespace

// Opens the string library: returns the library table after installing the metatable that
// all strings share (arithmetic coercion, and __index = the library). Raises only on memory errors.
LUAMOD_API int luaopen_string(lua_State *L) {
  luaL_newlib(L, str_funcs);
  luaL_newlibtable(L, str_metamethods);
  luaL_setfuncs(L, str_metamethods, 0);
  lua_pushliteral(L, "");
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  return 1;
}

// Quick form (see lnatquick.h) of string.byte for one byte of a string inside it.
namespace {

int strq_byte(lua_State *, TValue *res, const TValue *args, int nargs) {
  if (nargs < 1 || nargs > 2 || !ttisstring(args)) return 0;
  TString *ts = tsvalue(args);
  lua_Integer len = (lua_Integer)tsslen(ts);
  lua_Integer pos = 1;
  if (nargs == 2) {
    if (!ttisinteger(args + 1)) return 0;
    pos = ivalue(args + 1);
    if (pos < 0) pos += len + 1;  // from the end: -1 is the last byte
  }
  // Out of the string (or pos 0, which starts at the first byte but ends before it): no
  // byte or a clipped range, the native's business.
  if (pos < 1 || pos > len) return 0;
  setivalue(res, uchar(getstr(ts)[pos - 1]));
  return 1;
}

}  // namespace

extern const NatQuick natq_string[] = {
    {str_byte, strq_byte},
    {nullptr, nullptr},
};
