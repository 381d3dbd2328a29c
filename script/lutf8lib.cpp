// lutf8lib.cpp - The utf8 library: encoding, decoding, counting and walking UTF-8 text.
#include <climits>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

using utfint = unsigned int;

constexpr utfint UTF8_MAXUNICODE = 0x10FFFFu;
constexpr utfint UTF8_MAXUTF = 0x7FFFFFFFu;
constexpr const char UTF8_MSGINVALID[] = "invalid UTF-8 code";

bool utf8_iscont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Continuation byte at position i of a string of length len (the end is not one).
bool utf8_iscontat(const char *s, size_t len, size_t i) { return i < len && utf8_iscont(s[i]); }

// Translates a relative position: negative counts from the end; too far back gives 0.
lua_Integer utf8_posrelat(lua_Integer pos, size_t len) {
  if (pos >= 0) return pos;
  if (0u - (size_t)pos > len) return 0;
  return (lua_Integer)len + pos + 1;
}

// Decodes one sequence of at most six bytes starting at s (which has `avail` bytes).
// Returns the number of bytes used, or 0 for an invalid sequence: a bad lead or
// continuation byte, an overlong form, and in strict mode a surrogate or a code point
// above U+10FFFF.
size_t utf8_decode(const char *s, size_t avail, utfint *val, bool strict) {
  static const utfint limits[] = {~(utfint)0, 0x80, 0x800, 0x10000u, 0x200000u, 0x4000000u};
  if (avail == 0) return 0;
  utfint c = static_cast<unsigned char>(s[0]);
  utfint res;
  size_t count = 0;  // continuation bytes
  if (c < 0x80) {
    res = c;
  } else {
    res = 0;
    for (; c & 0x40; c <<= 1) {
      if (++count > 5 || count >= avail || !utf8_iscont(s[count])) return 0;
      res = (res << 6) | (static_cast<unsigned char>(s[count]) & 0x3F);
    }
    res |= ((c & 0x7F) << (count * 5));  // the lead byte's payload bits
    if (res > UTF8_MAXUTF || res < limits[count]) return 0;
  }
  if (strict && (res > UTF8_MAXUNICODE || (0xD800u <= res && res <= 0xDFFFu))) return 0;
  if (val) *val = res;
  return count + 1;
}

int utf8_len(lua_State *L) {
  lua_Integer n = 0;
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  lua_Integer posi = utf8_posrelat(luaL_optinteger(L, 2, 1), len);
  lua_Integer posj = utf8_posrelat(luaL_optinteger(L, 3, -1), len);
  bool lax = lua_toboolean(L, 4);
  luaL_argcheck(L, 1 <= posi && --posi <= (lua_Integer)len, 2, "initial position out of bounds");
  luaL_argcheck(L, --posj < (lua_Integer)len, 3, "final position out of bounds");
  while (posi <= posj) {
    size_t used = utf8_decode(s + posi, len - (size_t)posi, nullptr, !lax);
    if (used == 0) {
      luaL_pushfail(L);
      lua_pushinteger(L, posi + 1);
      return 2;
    }
    posi += (lua_Integer)used;
    n++;
  }
  lua_pushinteger(L, n);
  return 1;
}

int utf8_codepoint(lua_State *L) {
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  lua_Integer posi = utf8_posrelat(luaL_optinteger(L, 2, 1), len);
  lua_Integer pose = utf8_posrelat(luaL_optinteger(L, 3, posi), len);
  bool lax = lua_toboolean(L, 4);
  luaL_argcheck(L, posi >= 1, 2, "out of bounds");
  luaL_argcheck(L, pose <= (lua_Integer)len, 3, "out of bounds");
  if (posi > pose) return 0;
  if (pose - posi >= INT_MAX) return luaL_error(L, "string slice too long");
  int n = (int)(pose - posi) + 1;  // an upper bound of the results
  luaL_checkstack(L, n, "string slice too long");
  n = 0;
  size_t i = (size_t)posi - 1;
  size_t se = (size_t)pose;
  while (i < se) {
    utfint code;
    // A sequence that starts inside the range may end beyond it.
    size_t used = utf8_decode(s + i, len - i, &code, !lax);
    if (used == 0) return luaL_error(L, UTF8_MSGINVALID);
    lua_pushinteger(L, code);
    n++;
    i += used;
  }
  return n;
}

void utf8_pushchar(lua_State *L, int arg) {
  lua_Unsigned code = (lua_Unsigned)luaL_checkinteger(L, arg);
  luaL_argcheck(L, code <= UTF8_MAXUTF, arg, "value out of range");
  lua_pushfstring(L, "%U", (long)code);
}

int utf8_char(lua_State *L) {
  int n = lua_gettop(L);
  if (n == 1) {
    utf8_pushchar(L, 1);
  } else {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
      utf8_pushchar(L, i);
      luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
  }
  return 1;
}

// offset(s, n [, i]): the start and end positions of the n-th character counted from
// byte position i; n = 0 finds the character that holds byte i.
int utf8_offset(lua_State *L) {
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  lua_Integer n = luaL_checkinteger(L, 2);
  lua_Integer posi = (n >= 0) ? 1 : (lua_Integer)len + 1;
  posi = utf8_posrelat(luaL_optinteger(L, 3, posi), len);
  luaL_argcheck(L, 1 <= posi && --posi <= (lua_Integer)len, 3, "position out of bounds");
  if (n == 0) {
    while (posi > 0 && utf8_iscontat(s, len, (size_t)posi)) posi--;
  } else {
    if (utf8_iscontat(s, len, (size_t)posi)) return luaL_error(L, "initial position is a continuation byte");
    if (n < 0) {
      while (n < 0 && posi > 0) {
        do {
          posi--;
        } while (posi > 0 && utf8_iscontat(s, len, (size_t)posi));
        n++;
      }
    } else {
      n--;  // the first character is the one at posi
      while (n > 0 && posi < (lua_Integer)len) {
        do {
          posi++;
        } while (utf8_iscontat(s, len, (size_t)posi));
        n--;
      }
    }
  }
  if (n != 0) {
    luaL_pushfail(L);
    return 1;
  }
  lua_pushinteger(L, posi + 1);
  size_t last = (size_t)posi;
  if (last < len && (static_cast<unsigned char>(s[last]) & 0x80) != 0) {
    while (utf8_iscontat(s, len, last + 1)) last++;
  }
  lua_pushinteger(L, (lua_Integer)last + 1);
  return 2;
}

int utf8_iter_aux(lua_State *L, bool strict) {
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  lua_Unsigned n = (lua_Unsigned)lua_tointeger(L, 2);
  if (n < len) {
    while (utf8_iscontat(s, len, (size_t)n)) n++;  // skip the rest of the previous character
  }
  if (n >= len) return 0;  // also when the control value was negative
  utfint code;
  size_t used = utf8_decode(s + n, len - (size_t)n, &code, strict);
  if (used == 0 || utf8_iscontat(s, len, (size_t)n + used)) return luaL_error(L, UTF8_MSGINVALID);
  lua_pushinteger(L, (lua_Integer)n + 1);
  lua_pushinteger(L, code);
  return 2;
}

int utf8_iter_auxstrict(lua_State *L) { return utf8_iter_aux(L, true); }
int utf8_iter_auxlax(lua_State *L) { return utf8_iter_aux(L, false); }

int utf8_codes(lua_State *L) {
  bool lax = lua_toboolean(L, 2);
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  luaL_argcheck(L, !utf8_iscontat(s, len, 0), 1, UTF8_MSGINVALID);
  lua_pushcfunction(L, lax ? utf8_iter_auxlax : utf8_iter_auxstrict);
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

// Matches exactly one UTF-8 byte sequence, assuming the subject is valid UTF-8.
constexpr const char UTF8_PATT[] = "[\0-\x7F\xC2-\xFD][\x80-\xBF]*";

const luaL_Reg utf8_funcs[] = {
    {"offset", utf8_offset}, {"codepoint", utf8_codepoint}, {"char", utf8_char}, {"len", utf8_len},
    {"codes", utf8_codes},   {"charpattern", nullptr},      {nullptr, nullptr},
};

}  // namespace

// Opens the utf8 library and returns its table. Raises only on memory errors.
LUAMOD_API int luaopen_utf8(lua_State *L) {
  luaL_newlib(L, utf8_funcs);
  lua_pushlstring(L, UTF8_PATT, sizeof(UTF8_PATT) / sizeof(char) - 1);
  lua_setfield(L, -2, "charpattern");
  return 1;
}
