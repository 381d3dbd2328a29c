// lfixed.h - The exact "%.Nf" text of a double in the usual range, by integer arithmetic on its bits.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

// 10^0 .. 10^19, the powers of ten that fit 64 bits.
inline constexpr uint64_t lfix_pow10[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};

// Writes |x| as the C library's "%.<prec>f" writes it (digits and a '.' radix point, no sign)
// into out, which needs room for 21 + prec bytes; answers the length, or -1 when x lies outside
// what this does exactly: prec outside 0..19, an infinity or NaN, or a result of 2^64 units of
// the last digit or more. The caller writes those another way.
// Why it is exact: x = m * 2^e with integers m < 2^53 and e; x * 10^prec is then m * 10^prec
// (below 2^117, a 128-bit product without loss) shifted by e, and the bits shifted out decide
// the rounding: above one half rounds up, exactly one half rounds to the even neighbour, as
// the C library rounds in the default rounding mode.
inline int lfix_fixed(char *out, double x, int prec) {
  if (prec < 0 || prec > 19) return -1;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  int be = int((bits >> 52) & 0x7ff);
  uint64_t m = bits & ((1ull << 52) - 1);
  if (be == 0x7ff) return -1;
  int e;
  if (be == 0) {
    e = -1074;  // subnormal: no hidden bit
  } else {
    m |= 1ull << 52;
    e = be - 1075;
  }
  uint64_t q;  // |x| * 10^prec rounded to an integer
  if (m == 0) {
    q = 0;
  } else if (e >= 0) {
    if (e > 11) return -1;  // m << e would not fit 64 bits
    unsigned __int128 v = (unsigned __int128)(m << e) * lfix_pow10[prec];
    if ((v >> 64) != 0) return -1;
    q = (uint64_t)v;
  } else {
    unsigned s = (unsigned)-e;
    unsigned __int128 v = (unsigned __int128)m * lfix_pow10[prec];  // below 2^117
    if (s >= 118) {
      q = 0;  // v is below 2^117, at most half of 2^s: less than half a unit, rounds down
    } else {
      unsigned __int128 qq = v >> s;
      unsigned __int128 r = v - (qq << s);
      unsigned __int128 half = (unsigned __int128)1 << (s - 1);
      if (r > half || (r == half && (qq & 1) != 0)) qq++;
      if ((qq >> 64) != 0) return -1;
      q = (uint64_t)qq;
    }
  }
  uint64_t unit = lfix_pow10[prec];
  uint64_t ip = q / unit, fp = q % unit;
  char *p = std::to_chars(out, out + 20, ip).ptr;
  if (prec > 0) {
    *p++ = '.';
    for (int i = prec - 1; i >= 0; i--) {
      p[i] = char('0' + fp % 10);
      fp /= 10;
    }
    p += prec;
  }
  return int(p - out);
}
