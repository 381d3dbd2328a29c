// fuzz_json.cpp - libFuzzer target: json.decode on arbitrary bytes.
//
// A decode must either give a value or raise one of the decoder's own messages, and it must
// accept exactly the texts that a plain grammar check below accepts (JSON text with at most
// 200 nested containers; string bytes from 0x20 up are taken as they are). An error offset
// never lies past the end of the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// An independent recogniser of the accepted language; answers whether the text is one
// whole value.
struct Grammar {
  const unsigned char *p;
  const unsigned char *end;
  int depth = 0;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }
  bool digits() {
    if (p >= end || *p < '0' || *p > '9') return false;
    while (p < end && *p >= '0' && *p <= '9') p++;
    return true;
  }
  bool number() {
    if (p < end && *p == '-') p++;
    if (p >= end) return false;
    if (*p == '0') {
      p++;
    } else if (!digits()) {
      return false;
    }
    if (p < end && *p == '.') {
      p++;
      if (!digits()) return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      p++;
      if (p < end && (*p == '+' || *p == '-')) p++;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {  // after the opening quote
    while (p < end) {
      unsigned char c = *p++;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (p >= end) return false;
      c = *p++;
      if (c == 'u') {
        for (int i = 0; i < 4; i++, p++) {
          if (p >= end || !std::strchr("0123456789abcdefABCDEF", *p) || *p == 0) return false;
        }
      } else if (!std::strchr("\"\\/bfnrt", c) || c == 0) {
        return false;
      }
    }
    return false;
  }
  bool literal(const char *w) {
    size_t n = std::strlen(w);
    if ((size_t)(end - p) < n || std::memcmp(p, w, n) != 0) return false;
    p += n;
    return true;
  }
  bool value() {
    ws();
    if (p >= end) return false;
    switch (*p) {
      case '"': p++; return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '[': {
        p++;
        if (++depth > 200) return false;
        ws();
        if (p < end && *p == ']') {
          p++;
          depth--;
          return true;
        }
        for (;;) {
          if (!value()) return false;
          ws();
          if (p >= end) return false;
          unsigned char c = *p++;
          if (c == ']') break;
          if (c != ',') return false;
        }
        depth--;
        return true;
      }
      case '{': {
        p++;
        if (++depth > 200) return false;
        ws();
        if (p < end && *p == '}') {
          p++;
          depth--;
          return true;
        }
        for (;;) {
          ws();
          if (p >= end || *p != '"') return false;
          p++;
          if (!string()) return false;
          ws();
          if (p >= end || *p++ != ':') return false;
          if (!value()) return false;
          ws();
          if (p >= end) return false;
          unsigned char c = *p++;
          if (c == '}') break;
          if (c != ',') return false;
        }
        depth--;
        return true;
      }
      default: return number();
    }
  }
  bool text() {
    if (!value()) return false;
    ws();
    return p == end;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return 0;
  luaL_requiref(L, LUA_JSONLIBNAME, luaopen_json, 0);
  lua_getfield(L, -1, "decode");
  lua_pushlstring(L, reinterpret_cast<const char *>(data), size);
  int status = lua_pcall(L, 1, 1, 0);
  Grammar g{data, data + size};
  bool valid = g.text();
  if (status == LUA_OK) {
    if (!valid) {
      std::fprintf(stderr, "decoded a text the grammar refuses\n");
      std::abort();
    }
  } else {
    const char *msg = lua_tostring(L, -1);
    long at = -1;
    bool known = msg != nullptr && (std::sscanf(msg, "invalid JSON near byte %ld", &at) == 1 ||
                                    std::strcmp(msg, "JSON nested deeper than 200 levels") == 0);
    if (status != LUA_ERRRUN || !known || at > (long)size) {
      std::fprintf(stderr, "unexpected failure %d: %s\n", status, msg ? msg : "(not a string)");
      std::abort();
    }
    if (valid) {
      std::fprintf(stderr, "refused a text the grammar accepts: %s\n", msg);
      std::abort();
    }
  }
  lua_close(L);
  return 0;
}
