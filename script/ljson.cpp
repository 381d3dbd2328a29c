// ljson.cpp - The json library: a strict decoder of JSON text into script values, and json.null.
#include <cstring>

#include "ljsonscan.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// json.null is a light userdata pointing here: the same value in every state and call.
const char json_null = 0;

constexpr int JSON_MAXDEPTH = 200;

// Decoder state for one call. The text is the string argument, which stays on the stack
// (and so stays alive) for the whole call; it may contain zero bytes.
struct JsonReader {
  lua_State *L;
  const char *start;
  const char *p;
  const char *end;
  int depth;
};

[[noreturn]] void json_error_at(JsonReader *R, const char *at) {
  // %I: the offset of a text past 2 GiB still prints right.
  luaL_error(R->L, "invalid JSON near byte %I", (lua_Integer)(at - R->start));
  __builtin_unreachable();
}

inline bool json_isws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void json_skipws(JsonReader *R) {
  const char *p = R->p;
  while (p < R->end && json_isws((unsigned char)*p)) p++;
  R->p = p;
}

// Decodes a string whose opening quote was consumed and pushes it.
void json_string(JsonReader *R) {
  const char *p = R->p;
  const char *end = R->end;
  // Fast path: most strings (keys, names) have no escapes and are pushed straight from
  // the text without a buffer.
  const char *q = p;
  while (q < end) {
    unsigned char c = (unsigned char)*q;
    if (c == '"' || c == '\\' || c < 0x20) break;
    q++;
  }
  if (q < end && *q == '"') {
    lua_pushlstring(R->L, p, (size_t)(q - p));
    R->p = q + 1;
    return;
  }
  luaL_Buffer b;
  luaL_buffinit(R->L, &b);
  luaL_addlstring(&b, p, (size_t)(q - p));
  R->p = q;
  for (;;) {
    if (R->p >= end) json_error_at(R, end);
    unsigned char c = (unsigned char)*R->p++;
    if (c == '"') break;
    if (c < 0x20) json_error_at(R, R->p);
    if (c != '\\') {
      // Copy the run of plain bytes up to the next quote, escape or control byte.
      const char *run = R->p - 1;
      while (R->p < end) {
        unsigned char d = (unsigned char)*R->p;
        if (d == '"' || d == '\\' || d < 0x20) break;
        R->p++;
      }
      luaL_addlstring(&b, run, (size_t)(R->p - run));
      continue;
    }
    char bytes[4];
    int n = json_escape(&R->p, end, bytes);
    if (n == 0) json_error_at(R, R->p);
    luaL_addlstring(&b, bytes, (size_t)n);
  }
  luaL_pushresult(&b);
}

// Decodes a number starting at R->p and pushes it: an integer when the numeral has no
// fraction or exponent and fits, a float otherwise (the language's own conversion).
void json_number(JsonReader *R) {
  const char *s = R->p;
  JsonNumeral num;
  const char *fault = nullptr;
  const char *p = json_numeral(s, R->end, &num, &fault);
  if (!p) json_error_at(R, fault);
  const char *digits = num.digits;
  size_t ndigits = (size_t)(num.int_end - digits);
  bool neg = num.neg, plain = num.plain;
  R->p = p;
  if (plain && ndigits <= 18) {
    // Eighteen digits always fit a 64-bit integer: no need for the general conversion.
    lua_Integer v = 0;
    for (const char *d = digits; d < p; d++) v = v * 10 + (*d - '0');
    lua_pushinteger(R->L, neg ? -v : v);
    return;
  }
  size_t len = (size_t)(p - s);
  char small[128];
  size_t used;
  if (len < sizeof small) {
    std::memcpy(small, s, len);
    small[len] = '\0';
    used = lua_stringtonumber(R->L, small);
  } else {
    // A very long numeral: convert a zero-ended copy, then drop the copy.
    const char *copy = lua_pushlstring(R->L, s, len);
    used = lua_stringtonumber(R->L, copy);
    if (used != 0) lua_remove(R->L, -2);
    else lua_pop(R->L, 1);
  }
  if (used != len + 1) json_error_at(R, p);
}

// Matches the literal `word` (of length n) at R->p; pushes nothing.
void json_literal(JsonReader *R, const char *word, size_t n) {
  if ((size_t)(R->end - R->p) < n || std::memcmp(R->p, word, n) != 0) json_error_at(R, R->p);
  R->p += n;
}

void json_value(JsonReader *R);

void json_enter(JsonReader *R) {
  if (++R->depth > JSON_MAXDEPTH) luaL_error(R->L, "JSON nested deeper than %d levels", JSON_MAXDEPTH);
}

// Containers gather up to this many elements (or members) on the stack before they are
// stored, so that most tables are made once at their final size instead of growing.
constexpr int JSON_BATCH = 32;

// Makes the table for a container whose first gathered value is at stack index `base`,
// below those values; answers the table's index.
int json_maketable(lua_State *L, int base, int narr, int nrec) {
  lua_createtable(L, narr, nrec);
  lua_insert(L, base);
  return base;
}

// Stores the elements gathered from `first` to the top at n+1, n+2, ... and drops them.
void json_flusharray(lua_State *L, int t, int first, lua_Integer *n) {
  int top = lua_gettop(L);
  for (int i = first; i <= top; i++) {
    lua_pushvalue(L, i);
    lua_rawseti(L, t, ++*n);
  }
  lua_settop(L, first - 1);
}

// Stores the key and value pairs gathered from `first` to the top, in order (a repeated key
// keeps the last value), and drops them.
void json_flushobject(lua_State *L, int t, int first) {
  int top = lua_gettop(L);
  for (int i = first; i < top; i += 2) {
    lua_pushvalue(L, i);
    lua_pushvalue(L, i + 1);
    lua_rawset(L, t);
  }
  lua_settop(L, first - 1);
}

void json_array(JsonReader *R) {
  lua_State *L = R->L;
  json_enter(R);
  json_skipws(R);
  if (R->p < R->end && *R->p == ']') {
    R->p++;
    R->depth--;
    lua_createtable(L, 0, 0);
    return;
  }
  int first = lua_gettop(L) + 1;  // the first gathered element
  int t = 0;                      // the table, once made
  lua_Integer n = 0;
  for (;;) {
    json_value(R);
    if (lua_gettop(L) - first + 1 == JSON_BATCH) {
      if (t == 0) t = json_maketable(L, first++, 2 * JSON_BATCH, 0);
      json_flusharray(L, t, first, &n);
    }
    json_skipws(R);
    if (R->p >= R->end) json_error_at(R, R->end);
    char c = *R->p++;
    if (c == ']') break;
    if (c != ',') json_error_at(R, R->p);
    json_skipws(R);
  }
  if (t == 0) {
    int count = lua_gettop(L) - first + 1;
    t = json_maketable(L, first++, count, 0);
  }
  json_flusharray(L, t, first, &n);
  R->depth--;
}

void json_object(JsonReader *R) {
  lua_State *L = R->L;
  json_enter(R);
  json_skipws(R);
  if (R->p < R->end && *R->p == '}') {
    R->p++;
    R->depth--;
    lua_createtable(L, 0, 0);
    return;
  }
  int first = lua_gettop(L) + 1;
  int t = 0;
  for (;;) {
    if (R->p >= R->end) json_error_at(R, R->end);
    if (*R->p != '"') json_error_at(R, R->p);
    R->p++;
    luaL_checkstack(L, 4, "JSON nested too deeply");
    json_string(R);
    json_skipws(R);
    if (R->p >= R->end) json_error_at(R, R->end);
    if (*R->p++ != ':') json_error_at(R, R->p);
    json_skipws(R);
    json_value(R);
    if (lua_gettop(L) - first + 1 == 2 * JSON_BATCH) {
      if (t == 0) t = json_maketable(L, first++, 0, 2 * JSON_BATCH);
      json_flushobject(L, t, first);
    }
    json_skipws(R);
    if (R->p >= R->end) json_error_at(R, R->end);
    char c = *R->p++;
    if (c == '}') break;
    if (c != ',') json_error_at(R, R->p);
    json_skipws(R);
  }
  if (t == 0) {
    int pairs = (lua_gettop(L) - first + 1) / 2;
    t = json_maketable(L, first++, 0, pairs);
  }
  json_flushobject(L, t, first);
  R->depth--;
}

// Decodes one value at R->p (after optional whitespace) and pushes it.
void json_value(JsonReader *R) {
  luaL_checkstack(R->L, 4, "JSON nested too deeply");
  json_skipws(R);
  if (R->p >= R->end) json_error_at(R, R->end);
  switch (*R->p) {
    case '"':
      R->p++;
      json_string(R);
      break;
    case '[': R->p++, json_array(R); break;
    case '{': R->p++, json_object(R); break;
    case 't':
      json_literal(R, "true", 4);
      lua_pushboolean(R->L, 1);
      break;
    case 'f':
      json_literal(R, "false", 5);
      lua_pushboolean(R->L, 0);
      break;
    case 'n':
      json_literal(R, "null", 4);
      lua_pushlightuserdata(R->L, const_cast<char *>(&json_null));
      break;
    default: json_number(R); break;
  }
}

// json.decode(text): the value of a whole JSON text. Raises on any malformed input, so a
// partial value is never returned.
int luaB_jsondecode(lua_State *L) {
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  lua_settop(L, 1);
  JsonReader R{L, s, s, s + len, 0};
  json_value(&R);
  json_skipws(&R);
  if (R.p < R.end) json_error_at(&R, R.p);
  return 1;
}

const luaL_Reg json_funcs[] = {
    {"decode", luaB_jsondecode},
    {"null", nullptr},
    {nullptr, nullptr},
};

}  // namespace

// Opens the json library and returns its table (decode and null). Raises only on memory
// errors or a version mismatch.
LUAMOD_API int luaopen_json(lua_State *L) {
  luaL_newlib(L, json_funcs);
  lua_pushlightuserdata(L, const_cast<char *>(&json_null));
  lua_setfield(L, -2, "null");
  return 1;
}
