// ljsonscan.h - The pieces of JSON's grammar that json.decode (ljson.cpp) and the world reader
// (engine/worldread.cpp) share: a string's escapes and a numeral's shape, scanned without making
// any value, so that both read a text byte for byte alike.
#pragma once

#include <cstddef>

// Value of a hex digit, or -1.
inline int json_hexval(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes the UTF-8 form of code point cp (at most 0x10FFFF) to out; answers its length, 1 to 4.
inline int json_utf8(char out[4], unsigned cp) {
  if (cp < 0x80) {
    out[0] = (char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (char)(0xC0 | (cp >> 6));
    out[1] = (char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (cp >> 18));
  out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (char)(0x80 | (cp & 0x3F));
  return 4;
}

// The low surrogate of a "\uXXXX" escape at p, or 0 when there is none.
inline unsigned json_peeklow(const char *p, const char *end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return 0;
  unsigned v = 0;
  for (int i = 2; i < 6; i++) {
    int d = json_hexval((unsigned char)p[i]);
    if (d < 0) return 0;
    v = v * 16 + (unsigned)d;
  }
  return (v >= 0xDC00 && v <= 0xDFFF) ? v : 0;
}

// The escape whose backslash was just read, at *pp (before end): writes its bytes to out and
// answers how many (1 to 4), with *pp past it. A \u escape gives UTF-8; a surrogate pair is one
// code point; an unpaired surrogate is U+FFFD, and what follows it is read on its own. A bad
// escape answers 0 with *pp at the byte json.decode names in its error.
inline int json_escape(const char **pp, const char *end, char out[4]) {
  const char *p = *pp;
  if (p >= end) {
    *pp = end;
    return 0;
  }
  int n = 1;
  switch (*p++) {
  case '"': out[0] = '"'; break;
  case '\\': out[0] = '\\'; break;
  case '/': out[0] = '/'; break;
  case 'b': out[0] = '\b'; break;
  case 'f': out[0] = '\f'; break;
  case 'n': out[0] = '\n'; break;
  case 'r': out[0] = '\r'; break;
  case 't': out[0] = '\t'; break;
  case 'u': {
    unsigned cp = 0;
    for (int i = 0; i < 4; i++) {
      if (p >= end) {
        *pp = end;
        return 0;
      }
      int d = json_hexval((unsigned char)*p++);
      if (d < 0) {
        *pp = p;
        return 0;
      }
      cp = cp * 16 + (unsigned)d;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = json_peeklow(p, end);
      if (low != 0) {
        cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
        p += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    n = json_utf8(out, cp);
    break;
  }
  default: *pp = p; return 0;
  }
  *pp = p;
  return n;
}

// A numeral's parts: sign, integer digits [digits, int_end), fraction digits [frac, frac_end)
// when there is a fraction, and whether it has an exponent. plain: no fraction, no exponent.
struct JsonNumeral {
  bool neg = false, plain = true, has_exp = false;
  const char *digits = nullptr, *int_end = nullptr, *frac = nullptr, *frac_end = nullptr;
};

// Scans the numeral at p (p < end) into n: answers its end, or nullptr with *fault at the byte
// json.decode names in its error.
inline const char *json_numeral(const char *p, const char *end, JsonNumeral *n, const char **fault) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (*p == '-') {
    n->neg = true;
    if (++p >= end) {
      *fault = end;
      return nullptr;
    }
  }
  n->digits = p;
  if (*p == '0') {
    p++;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && digit(*p)) p++;
  } else {
    *fault = p;
    return nullptr;
  }
  n->int_end = p;
  if (p < end && *p == '.') {
    n->plain = false;
    p++;
    if (p >= end || !digit(*p)) {
      *fault = p;
      return nullptr;
    }
    n->frac = p;
    while (p < end && digit(*p)) p++;
    n->frac_end = p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    n->plain = false;
    n->has_exp = true;
    p++;
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p >= end || !digit(*p)) {
      *fault = p;
      return nullptr;
    }
    while (p < end && digit(*p)) p++;
  }
  return p;
}
