// test_object.cpp - Number conversions, formatted messages, chunk ids, constant arithmetic
// and the small encodings of the value layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "ldo.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "statetest.h"

namespace {

using ObjectState = StateTest;

// Converts a number through a buffer of MAXNUMBER2STR bytes. The returned length must equal
// strlen, so the text has to be terminated and hold no embedded zero.
std::string fmtnum(const TValue &v) {
  char buff[MAXNUMBER2STR];
  unsigned len = luaO_tostringbuff(&v, buff);
  EXPECT_EQ(len, std::strlen(buff));
  return std::string(buff, len);
}

std::string fmtflt(double d) {
  TValue v;
  setfltvalue(&v, d);
  return fmtnum(v);
}

// Steps the xorshift sequence x and answers its new bits taken as a double.
double nextbits(uint64_t &x) {
  // The state must start nonzero, because zero shifts and xors back to zero forever. Both seeds
  // used below are nonzero.
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  double d;
  // Copies the raw bits rather than converting the value, so the result can also be a NaN or an
  // infinity. Callers filter those out with std::isfinite.
  std::memcpy(&d, &x, sizeof d);
  return d;
}

std::string chunkid(const std::string &src) {
  char out[LUA_IDSIZE + 8];
  // The 'Z' fill and the eight spare bytes make an id that ends too late show up as a length of
  // LUA_IDSIZE or more, instead of being hidden by leftover zeros.
  std::memset(out, 'Z', sizeof(out));
  luaO_chunkid(out, src.data(), src.size());
  EXPECT_LT(std::strlen(out), size_t(LUA_IDSIZE)) << src;
  return out;
}

} // namespace

// ------------------------------------------------------------------------------------------
// Text to number

TEST(ObjectStr2Num, IntegersFloatsAndNonNumerals) {
  enum Kind { NONE, INT, FLT };
  // This is 2^63, one more than LLONG_MAX and exact as a double. Decimal integers outside the
  // integer range become floats, so -9223372036854775809 rounds to -two63, while hexadecimal
  // integers wrap modulo 2^64 instead.
  const double two63 = 9223372036854775808.0;
  // Only the field that matches kind is compared; the other one is a filler zero. In hexadecimal
  // fractions each digit weighs a sixteenth of the one before it, so 0x0.01 is 1/256, and the
  // exponent after p is a power of two.
  struct Case { const char *text; Kind kind; lua_Integer i; double f; } cases[] = {
      {" 10 ", INT, 10, 0},
      {"\t\n10\r\v\f", INT, 10, 0},
      {"+5", INT, 5, 0},
      {"-0", INT, 0, 0},
      {"0x10", INT, 16, 0},
      {"0X1F", INT, 31, 0},
      {"0x1e", INT, 30, 0},
      {"  -0x10  ", INT, -16, 0},
      {"9223372036854775807", INT, LLONG_MAX, 0},
      {"-9223372036854775808", INT, LLONG_MIN, 0},
      {"9223372036854775808", FLT, 0, two63},
      {"-9223372036854775809", FLT, 0, -two63},
      {"0xffffffffffffffffff", INT, -1, 0},   // 18 digits wrap around
      {"0x10000000000000001", INT, 1, 0},      // 17 digits: only the low 64 bits count
      {"0x1.8p1", FLT, 0, 3.0},
      {"0x.8", FLT, 0, 0.5},
      {"0xA.8", FLT, 0, 10.5},
      {"0x1P-2", FLT, 0, 0.25},
      {"0x1p+4", FLT, 0, 16.0},
      {"0x0.01", FLT, 0, 1.0 / 256},
      {"0x000000000000000000000000000000000000001.8", FLT, 0, 1.5}, // leading zeros not significant
      {"0x10000000000000000000000000000000000000000.0", FLT, 0, std::ldexp(1.0, 160)},
      {"0x1p99999999999999999999", FLT, 0, HUGE_VAL},
      {"0x1p-99999999999999999999", FLT, 0, 0.0},
      {"1e2", FLT, 0, 100.0},
      {"1E+2 ", FLT, 0, 100.0},
      {"10.0", FLT, 0, 10.0},
      {".5", FLT, 0, 0.5},
      {"5.", FLT, 0, 5.0},
      {"1e400", FLT, 0, HUGE_VAL},
      {"", NONE, 0, 0},
      {"   ", NONE, 0, 0},
      {"0x", NONE, 0, 0},
      {"0x.", NONE, 0, 0},
      {"0x.p1", NONE, 0, 0},
      {"1e", NONE, 0, 0},
      {"0x1p", NONE, 0, 0},
      {"0x1pa", NONE, 0, 0},
      {"inf", NONE, 0, 0},
      {"-inf", NONE, 0, 0},
      {"nan", NONE, 0, 0},
      {"NaN", NONE, 0, 0},
      {"infinity", NONE, 0, 0},
      {"- 1", NONE, 0, 0},
      {"1 2", NONE, 0, 0},
      {"5x", NONE, 0, 0},
      {"0x5g", NONE, 0, 0},
      {"1..2", NONE, 0, 0},
      {"--1", NONE, 0, 0},
  };
  for (const Case &c : cases) {
    TValue v;
    // Gives the value a known tag, so that the NONE cases can tell whether a refused text left it
    // alone.
    setnilvalue(&v);
    size_t r = luaO_str2num(c.text, &v);
    SCOPED_TRACE(c.text);
    switch (c.kind) {
      case NONE:
        EXPECT_EQ(r, 0u);
        EXPECT_TRUE(ttisnil(&v)); // untouched
        break;
      case INT:
        // Success answers the length of the whole text plus its terminator, surrounding blanks
        // included: " 10 " gives 5. Even the shortest numeral thus gives a result distinct from
        // the 0 of a refusal.
        EXPECT_EQ(r, std::strlen(c.text) + 1);
        // Checked with ASSERT because ivalue may only be read once the tag is known to be integer.
        ASSERT_TRUE(ttisinteger(&v));
        EXPECT_EQ(ivalue(&v), c.i);
        break;
      case FLT:
        EXPECT_EQ(r, std::strlen(c.text) + 1);
        ASSERT_TRUE(ttisfloat(&v));
        // Exact equality is right here, since each expected value is what the text must round to.
        // Overflowing exponents give infinity and underflowing ones zero; neither is refused.
        EXPECT_EQ(fltvalue(&v), c.f);
        break;
    }
  }
}

TEST(ObjectStr2Num, NegativeZeroFloatKeepsItsSign) {
  TValue v;
  ASSERT_NE(luaO_str2num("-0.0", &v), 0u);
  ASSERT_TRUE(ttisfloat(&v));
  // -0.0 compares equal to 0.0, so only the sign bit can tell them apart. The text "-0" without a
  // point is the integer 0 and has no sign to keep.
  EXPECT_TRUE(std::signbit(fltvalue(&v)));
}

TEST(ObjectStr2Num, OverlongNumeralsStillConvert) {
  // More digits than any buffer of the conversion holds; no locale retry is needed.
  std::string s = "1" + std::string(300, '0') + ".5";
  TValue v;
  // The text has 1 + 300 + 2 = 303 characters, so success answers 304.
  ASSERT_EQ(luaO_str2num(s.c_str(), &v), s.size() + 1);
  EXPECT_TRUE(ttisfloat(&v));
  // Near 1e300 neighbouring doubles lie far more than 0.5 apart, so the fraction rounds away.
  EXPECT_EQ(fltvalue(&v), 1e300);
}

// ------------------------------------------------------------------------------------------
// Number to text

TEST(ObjectTostring, FloatsReadAsFloatsAndIntegersPlain) {
  // Most values fit in 15 digits, and 1e15 is where that precision switches to an exponent.
  // 9007199254740992.0 does not read back from 15 digits, so it takes 17, which print all 16
  // digits plainly, and then gains ".0".
  struct Case { double d; const char *text; } cases[] = {
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {3.0, "3.0"},
      {1.0 / 3, "0.33333333333333331"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e15, "1e+15"},
      {1e100, "1e+100"},
      {-1.5, "-1.5"},
      {123456789012.0, "123456789012.0"},
      {9223372036854775808.0, "9.2233720368547758e+18"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
  };
  for (const Case &c : cases) EXPECT_EQ(fmtflt(c.d), c.text);

  TValue v;
  // LLONG_MIN has no positive counterpart in the integer type, so its digits cannot be had by
  // simply negating it first.
  setivalue(&v, LLONG_MIN);
  EXPECT_EQ(fmtnum(v), "-9223372036854775808");
  setivalue(&v, 0);
  EXPECT_EQ(fmtnum(v), "0");
}

TEST(ObjectTostring, FloatsRoundTripThroughText) {
  // Bit patterns spread over the whole double range (a fixed sequence, so failures repeat).
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; i++) {
    double d = nextbits(x);
    // Infinities and NaNs are skipped because their texts are not numerals: luaO_str2num refuses
    // "inf" and "nan".
    if (!std::isfinite(d)) continue;
    std::string text = fmtflt(d);
    TValue back;
    ASSERT_NE(luaO_str2num(text.c_str(), &back), 0u) << text;
    ASSERT_TRUE(ttisfloat(&back)) << text;
    // Compares bits instead of values, so a lost sign on zero fails as well as an error in the
    // last digit.
    ASSERT_EQ(std::memcmp(&d, &fltvalue(&back), sizeof d), 0) << text;
  }
}

// The rule of a float's text, worked out with the C library: "%.15g", "%.17g" when that does
// not read back as the same double, and ".0" after anything that looks like an integer.
std::string crule(double d) {
  char buff[64];
  std::snprintf(buff, sizeof buff, "%.15g", d);
  // NaN differs from itself, so d == d leaves it with its first text. For other values strtod
  // decides whether 15 digits were enough: 0.1 stays "0.1", while 0.1 + 0.2 needs 17 digits.
  if (d == d && std::strtod(buff, nullptr) != d) std::snprintf(buff, sizeof buff, "%.17g", d);
  std::string t = buff;
  // Only signs and digits means the text would read back as an integer: "100" becomes "100.0" and
  // "-0" becomes "-0.0". A point, an exponent or the letters of "inf" prevent the suffix.
  if (t.find_first_not_of("-0123456789") == std::string::npos) t += ".0";
  return t;
}

TEST(ObjectTostring, FloatsAsTheCLibraryWritesThem) {
  // The hand-picked values sit on edges: 9.9999999999999e-5 and 1e-4 lie on either side of the
  // change to exponent form, 5e-324 is the smallest subnormal and 1.7976931348623157e308 the
  // largest finite double.
  std::vector<double> values = {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 1e-5, 9.9999999999999e-5, 1e-4, 0.000123456789012345,
                                1e15, 999999999999999.0, 1e16, 1e17, 123456789012345.6, 1234567890123456.7,
                                9007199254740993.0, 4.35, 0.1 + 0.2, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                -2.5, 1e21, 1e22, 1e23, 0.5, 1.5, 100.25};
  // Bit patterns over the whole range, short decimals (rounding edges), halves and powers of
  // ten and two (a fixed sequence, so failures repeat).
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 20000; i++) {
    double d = nextbits(x);
    if (std::isfinite(d)) values.push_back(d);
    // Builds a decimal of at most eight digits with an exponent from -30 to 29. The shift by 40
    // leaves 24 bits, so the conversion to int cannot turn negative before the remainder is taken.
    std::string dec = std::to_string(x % 100000000) + "e" + std::to_string(int(x >> 40) % 60 - 30);
    values.push_back(std::strtod(dec.c_str(), nullptr));
    // Gives multiples of 1/8 from -125000 to 125000, all exact in binary.
    values.push_back(double(int64_t(x % 2000001) - 1000000) / 8);
  }
  // Starting at -320 takes the powers of ten into the subnormal range; 308 is the last exponent at
  // which 10^e is still finite.
  for (int e = -320; e <= 308; e++) {
    values.push_back(std::pow(10.0, e));
    values.push_back(std::ldexp(1.0, e));
  }
  int bad = 0;
  for (double d : values) {
    for (double v : {d, -d}) {
      std::string want = crule(v), got = fmtflt(v);
      // The counter moves only on a mismatch, because && stops early when the texts agree. All
      // mismatches are counted, but only the first 20 are reported, so a broad failure stays
      // readable.
      if (got != want && ++bad <= 20) {
        char exact[40];
        std::snprintf(exact, sizeof exact, "%.17g", v);
        ADD_FAILURE() << exact << ": got " << got << " want " << want;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Under a locale with a decimal comma, floats are written as the C library writes them there
// (as they always were): "1,5", and "3,0" for a float with an integer value.
TEST(ObjectTostring, DecimalCommaLocaleIsTheCLibrarys) {
  // mkdtemp overwrites the X's with the name it chose, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vekloc.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string locales = dir;
  std::string cmd = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
  // A nonzero status, for example when localedef or its sources are not installed, leads to a skip
  // rather than a failure.
  bool made = std::system(cmd.c_str()) == 0;
  // LOCPATH must be set before setlocale, which searches it for the locale just built.
  setenv("LOCPATH", locales.c_str(), 1);
  bool set = made && setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // Results are collected first and compared after the cleanup, so the locale, the environment and
  // the directory are restored before the test can skip or report anything.
  std::vector<std::string> got;
  if (set) {
    for (double d : {1.5, 3.0, 1.0 / 3, -0.25, 1e100}) got.push_back(fmtflt(d));
    // The numeric locale belongs to the whole process; leaving it set would put commas into the
    // output of later tests.
    setlocale(LC_NUMERIC, "C");
  }
  unsetenv("LOCPATH");
  std::system(("rm -rf " + locales).c_str());
  if (!set) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // The value 1e100 has no decimal separator in its text, so it reads the same in either locale.
  std::vector<std::string> want = {"1,5", "3,0", "0,33333333333333331", "-0,25", "1e+100"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(fmtflt(1.5), "1.5");  // and back to the point
}

// ------------------------------------------------------------------------------------------
// Chunk identifiers

TEST(ObjectChunkid, ShortensEachKindOfSource) {
  // 59 characters is the longest id expected. A "=" source keeps its first 59; a long "@" source
  // keeps its end, as "..." plus the last 56; a cut string source uses 9 for the opening, 45 of
  // text and 5 for the dots and closing.
  std::string x59(59, 'x'), x100(100, 'x');
  std::string f100;
  // Cycling through the alphabet makes the slice that was kept recognisable; a run of equal
  // letters could not show which end was cut.
  for (int i = 0; i < 100; i++) f100 += char('a' + i % 26);
  struct Case { std::string src, id; } cases[] = {
      {"=stdin", "stdin"},
      {"=" + x59, x59},
      {"=" + x100, x59},
      {"@main.vek", "main.vek"},
      {"@" + x59, x59},
      {"@" + f100, "..." + f100.substr(100 - 56)},
      {"x = 1\ny = 2", "[string \"x = 1...\"]"},
      {"print(1)", "[string \"print(1)\"]"},
      {std::string(44, 'a'), "[string \"" + std::string(44, 'a') + "\"]"},
      {std::string(45, 'a'), "[string \"" + std::string(45, 'a') + "...\"]"},
      {std::string(100, 'a'), "[string \"" + std::string(45, 'a') + "...\"]"},
      {"\nabc", "[string \"...\"]"},
      {"", "[string \"\"]"},
  };
  for (const Case &c : cases) EXPECT_EQ(chunkid(c.src), c.id) << c.src;
}

// ------------------------------------------------------------------------------------------
// Small encodings

TEST(ObjectEncodings, CeilLog2) {
  // The logarithm is rounded up, so the cases pair powers of two with the next number: 256 gives 8
  // but 257 gives 9. The largest inputs give 32, one more than the highest bit position.
  struct Case { unsigned x; int l; } cases[] = {
      {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {255, 8}, {256, 8}, {257, 9},
      {65536, 16}, {65537, 17}, {0x80000000u, 31}, {0x80000001u, 32}, {0xFFFFFFFFu, 32},
  };
  for (const Case &c : cases) EXPECT_EQ(luaO_ceillog2(c.x), c.l) << c.x;
}

TEST(ObjectEncodings, ParameterByte) {
  // The worked examples, and the pause default that reads back as 68.
  EXPECT_EQ(luaO_applyparam(luaO_codeparam(250), 100), 250);
  EXPECT_EQ(luaO_applyparam(luaO_codeparam(9600), 100), 9600);
  EXPECT_EQ(luaO_applyparam(luaO_codeparam(200), 1200), 2400);
  // The byte cannot hold every percentage exactly, so 70 comes back as 68 when applied to 100.
  EXPECT_EQ(luaO_applyparam(luaO_codeparam(70), 100), 68);
  EXPECT_EQ(luaO_codeparam(0), 0);
  EXPECT_EQ(luaO_codeparam(396799), 0xFE); // truncates to 3840 x, within the five-bit error
  // From here on the code saturates: the largest unsigned value gives the same byte.
  EXPECT_EQ(luaO_codeparam(396800), 0xFF);
  EXPECT_EQ(luaO_codeparam(~0u), 0xFF);
  // Every encodable percentage comes back within the five significant bits it keeps.
  for (unsigned p = 0; p <= 396799; p += (p < 2000 ? 1 : 997)) {
    // Applying the byte to 100000 makes the exact answer p * 1000, large enough for the rounding
    // of the byte to show.
    l_mem got = luaO_applyparam(luaO_codeparam(p), 100000);
    l_mem want = l_mem(p) * 1000;
    // The tolerance is a sixteenth of the exact answer plus one percentage point, which covers
    // small p, where the relative part is nearly nothing. For p = 70 the answer may miss 70000 by
    // at most 5375.
    ASSERT_LE(std::llabs(got - want), want / 16 + 1000) << p;
  }
  // Large quantities saturate instead of overflowing, whatever the shift direction.
  EXPECT_EQ(luaO_applyparam(0xFF, MAX_LMEM / 2), MAX_LMEM);
  EXPECT_EQ(luaO_applyparam(0x54, MAX_LMEM), MAX_LMEM);
  // The byte 0x54 means 20 / 8, or 2.5 times. A quarter of MAX_LMEM scaled so still fits, but only
  // when the shift comes first; multiplying by 20 first would overflow.
  EXPECT_EQ(luaO_applyparam(0x54, MAX_LMEM / 4), (MAX_LMEM / 4 >> 3) * 20);
}

TEST(ObjectEncodings, Utf8Sequences) {
  // The cases sit on both sides of the length changes, such as 0x7F and 0x80, and go on past
  // 0x10FFFF to the five- and six-byte forms. 0x20AC splits into 0010, 000010 and 101100, giving
  // E2 82 AC.
  struct Case { unsigned long x; const char *bytes; } cases[] = {
      {0x41, "\x41"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
  };
  for (const Case &c : cases) {
    char buff[UTF8BUFFSZ];
    int n = luaO_utf8esc(buff, c.x);
    // The sequence is written against the end of the buffer, so its first byte is found by
    // counting n back from UTF8BUFFSZ.
    EXPECT_EQ(std::string(buff + UTF8BUFFSZ - n, n), c.bytes) << std::hex << c.x;
  }
  char buff[UTF8BUFFSZ];
  // Zero is checked apart from the table because its one byte is '\0', which a C string in the
  // table would show as empty.
  EXPECT_EQ(luaO_utf8esc(buff, 0), 1);
  EXPECT_EQ(buff[UTF8BUFFSZ - 1], '\0');
}

TEST(ObjectEncodings, HexDigitValues) {
  const char *digits = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(luaO_hexavalue(digits[i]), i);
    EXPECT_EQ(luaO_hexavalue(std::toupper(digits[i])), i);
  }
}

// ------------------------------------------------------------------------------------------
// Formatted messages

TEST_F(ObjectState, FormatDirectives) {
  StkId top0 = L->top.p;
  // The cast matters: a variadic call converts nothing, so a bare null might not be passed as a
  // pointer. The null string prints as "(null)".
  EXPECT_STREQ(luaO_pushfstring(L, "%d%%%s", 5, (const char *)nullptr), "5%(null)");
  // Unknown directives are copied as they stand, and no arguments are passed for them.
  EXPECT_STREQ(luaO_pushfstring(L, "%q and %x stay"), "%q and %x stay");
  EXPECT_STREQ(luaO_pushfstring(L, "[%c]", 'x'), "[x]");
  EXPECT_STREQ(luaO_pushfstring(L, "%I", (lua_Integer)LLONG_MIN), "-9223372036854775808");
  EXPECT_STREQ(luaO_pushfstring(L, "%d", -7), "-7");
  EXPECT_STREQ(luaO_pushfstring(L, "%f|%f", 3.0, 0.1), "3.0|0.1");
  EXPECT_STREQ(luaO_pushfstring(L, "%U", 0x20ACL), "\xE2\x82\xAC");
  EXPECT_STREQ(luaO_pushfstring(L, "100%"), "100%");
  EXPECT_STREQ(luaO_pushfstring(L, ""), "");
  int x;
  char want[64];
  // The printed form of a pointer depends on the platform, so the expected text comes from the C
  // library.
  std::snprintf(want, sizeof want, "at %p.", (void *)&x);
  EXPECT_STREQ(luaO_pushfstring(L, "at %p.", (void *)&x), want);
  // Each of the ten calls above leaves exactly one value on the stack.
  EXPECT_EQ(L->top.p - top0, 10);
  L->top.p = top0;
}

TEST_F(ObjectState, FormatResultsOfAnyLength) {
  // The pushed value is a string whose length is the text's, long results included.
  StkId top0 = L->top.p;
  for (size_t n : {size_t(0), size_t(40), size_t(41), size_t(218), size_t(219), size_t(220), size_t(5000)}) {
    std::string arg(n, 'q');
    const char *s = luaO_pushfstring(L, "<%s>", arg.c_str());
    EXPECT_EQ(top_string(), "<" + arg + ">");
    // The returned pointer is the text of the pushed string itself, not a copy, so it depends on
    // that string staying alive.
    EXPECT_EQ(s, svalue(s2v(L->top.p - 1)));
    // The two brackets count towards the length, so n + 2 decides between the short and the long
    // kind of string.
    EXPECT_EQ(ttisshrstring(s2v(L->top.p - 1)), n + 2 <= LUAI_MAXSHORTLEN);
    L->top.p = top0;
  }
  // Many pieces that together outgrow the inline storage.
  std::string want;
  for (int i = 0; i < 100; i++) want += "piece " + std::to_string(i) + ";";
  std::string fmt;
  for (int i = 0; i < 100; i++) fmt += "piece %d;";
  const char *got = [&] {
    // 100 %d directives: pass them through a helper taking a va_list of ints.
    struct Va {
      static const char *call(lua_State *L, const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        const char *r = luaO_pushvfstring(L, fmt, ap);
        va_end(ap);
        return r;
      }
    };
    // The arguments run from 0 to 99 in step with the loop that built the expected text; changing
    // the count means changing both loops too.
    return Va::call(L, fmt.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
                    67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89,
                    90, 91, 92, 93, 94, 95, 96, 97, 98, 99);
  }();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(top_string(), want);
  L->top.p = top0;
}

TEST_F(ObjectState, ShortFormatAllocatesNothingButItsString) {
  StkId top0 = L->top.p;
  luaO_pushfstring(L, "%s:%d: %s", "chunk", 12, "message"); // interns the result
  L->top.p = top0;
  // The first call has already created the string, so the second should find it interned and ask
  // the allocator for nothing, neither for the string nor for a buffer.
  long before = fa.requests;
  luaO_pushfstring(L, "%s:%d: %s", "chunk", 12, "message");
  EXPECT_EQ(fa.requests, before);
  EXPECT_EQ(top_string(), "chunk:12: message");
  L->top.p = top0;
}

TEST_F(ObjectState, FormatOutOfMemoryPushesNothing) {
  StkId top0 = L->top.p;
  std::string big(1000, 'b');
  struct Va {
    // Uses luaO_pushvfstring directly because it answers null when memory runs out, whereas
    // luaO_pushfstring raises an error.
    static const char *call(lua_State *L, const char *fmt, ...) {
      va_list ap;
      va_start(ap, fmt);
      const char *r = luaO_pushvfstring(L, fmt, ap);
      va_end(ap);
      return r;
    }
  };
  // Growing the buffer fails, then (a short result) making the string fails.
  for (const char *arg : {big.c_str(), "fresh short text"}) {
    // Failure is switched on for just one call. The short text must not have been interned before,
    // or no allocation would be needed and nothing could fail.
    fa.failing = true;
    EXPECT_EQ(Va::call(L, "%s", arg), nullptr);
    fa.failing = false;
    EXPECT_EQ(L->top.p, top0);
  }
  // The raising form reports the memory error instead.
  fa.failing = true;
  // The raised error leaves the call by a jump, so it has to run inside a protected call that
  // turns it into a status.
  int status = statetest_protected(L, [&] { luaO_pushfstring(L, "<%s>", big.c_str()); });
  fa.failing = false;
  EXPECT_EQ(status, LUA_ERRMEM);
  L->top.p = top0;
  // And everything works again afterwards.
  EXPECT_STREQ(luaO_pushfstring(L, "%s", big.c_str()), big.c_str());
  L->top.p = top0;
}

TEST_F(ObjectState, TostringReplacesTheNumberInPlace) {
  TValue v;
  setfltvalue(&v, 2.5);
  luaO_tostring(L, &v);
  ASSERT_TRUE(ttisshrstring(&v));
  EXPECT_STREQ(svalue(&v), "2.5");
  setivalue(&v, -42);
  luaO_tostring(L, &v);
  EXPECT_STREQ(svalue(&v), "-42");
  // Equal short strings share one object, so comparing pointers proves that the result was
  // interned.
  EXPECT_EQ(tsvalue(&v), luaS_new(L, "-42")); // interned
}

// ------------------------------------------------------------------------------------------
// Constant arithmetic

TEST_F(ObjectState, RawArithKeepsSubtypes) {
  enum Kind { FAIL, INT, FLT };
  // isint selects which of the two fields holds the operand.
  struct Num { bool isint; lua_Integer i; double f; };
  auto I = [](lua_Integer i) { return Num{true, i, 0}; };
  auto F = [](double f) { return Num{false, 0, f}; };
  // Integer results wrap, so LLONG_MAX + 1 gives LLONG_MIN, while division and power give floats
  // even for integers. Floor division rounds down, so -7 by 2 is -4, and a remainder takes the
  // divisor's sign: 7 = -3 * -3 - 2 gives -2. Unary operators receive their operand twice.
  struct Case { int op; Num a, b; Kind kind; lua_Integer i; double f; } cases[] = {
      {LUA_OPADD, I(3), I(4), INT, 7, 0},
      {LUA_OPADD, I(3), F(4), FLT, 0, 7.0},
      {LUA_OPADD, I(LLONG_MAX), I(1), INT, LLONG_MIN, 0},
      {LUA_OPSUB, I(LLONG_MIN), I(1), INT, LLONG_MAX, 0},
      {LUA_OPMUL, I(1LL << 62), I(4), INT, 0, 0},
      {LUA_OPDIV, I(1), I(2), FLT, 0, 0.5},
      {LUA_OPDIV, I(4), I(2), FLT, 0, 2.0},
      {LUA_OPPOW, I(3), I(2), FLT, 0, 9.0},
      {LUA_OPPOW, F(2), F(0.5), FLT, 0, std::sqrt(2.0)},
      {LUA_OPIDIV, I(7), I(2), INT, 3, 0},
      {LUA_OPIDIV, I(-7), I(2), INT, -4, 0},
      {LUA_OPIDIV, F(7), I(2), FLT, 0, 3.0},
      {LUA_OPIDIV, F(1), F(0), FLT, 0, HUGE_VAL},
      {LUA_OPMOD, I(7), I(-3), INT, -2, 0},
      {LUA_OPMOD, I(-7), I(3), INT, 2, 0},
      {LUA_OPMOD, I(LLONG_MIN), I(-1), INT, 0, 0},
      {LUA_OPMOD, F(5.5), I(2), FLT, 0, 1.5},
      {LUA_OPMOD, F(-5.5), I(2), FLT, 0, 0.5},
      {LUA_OPUNM, I(LLONG_MIN), I(LLONG_MIN), INT, LLONG_MIN, 0},
      {LUA_OPUNM, F(0.0), F(0.0), FLT, 0, -0.0},
      {LUA_OPBAND, I(3), F(5.0), INT, 1, 0},
      {LUA_OPBOR, I(3), I(5), INT, 7, 0},
      {LUA_OPBXOR, I(3), I(5), INT, 6, 0},
      {LUA_OPBNOT, I(0), I(0), INT, -1, 0},
      {LUA_OPSHL, I(1), I(63), INT, LLONG_MIN, 0},
      {LUA_OPSHL, I(1), I(64), INT, 0, 0},
      {LUA_OPSHL, I(1), I(-1), INT, 0, 0},
      {LUA_OPSHR, I(-1), I(1), INT, LLONG_MAX, 0},
      {LUA_OPSHR, I(-1), I(64), INT, 0, 0},
      {LUA_OPSHR, I(1), I(LLONG_MIN), INT, 0, 0},
      {LUA_OPBAND, F(1.5), I(1), FAIL, 0, 0},
      {LUA_OPBOR, F(9.3e18), I(1), FAIL, 0, 0},
      {LUA_OPBNOT, F(HUGE_VAL), F(HUGE_VAL), FAIL, 0, 0},
  };
  for (const Case &c : cases) {
    TValue a, b, res;
    // The setter macros expand to a braced block, so a semicolon before else would end the if and
    // break the syntax.
    if (c.a.isint) setivalue(&a, c.a.i) else setfltvalue(&a, c.a.f);
    if (c.b.isint) setivalue(&b, c.b.i) else setfltvalue(&b, c.b.f);
    setnilvalue(&res);
    // The case number is the distance from the start of the array, which works only because c is a
    // reference into it and not a copy.
    SCOPED_TRACE(testing::Message() << "op " << c.op << " case " << (&c - cases));
    int ok = luaO_rawarith(L, c.op, &a, &b, &res);
    switch (c.kind) {
      case FAIL:
        // Bitwise operators accept a float only if it has an exact integer value: 5.0 passes, but
        // 1.5 has a fraction, 9.3e18 lies above 2^63 and infinity is no integer.
        EXPECT_EQ(ok, 0);
        break;
      case INT:
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(ttisinteger(&res));
        // Shifts fill with zeros, so -1 shifted right by 1 is LLONG_MAX; 64 places or more give 0,
        // and a negative count shifts the other way.
        EXPECT_EQ(ivalue(&res), c.i);
        break;
      case FLT:
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(ttisfloat(&res));
        EXPECT_EQ(fltvalue(&res), c.f);
        // Needed for the negation of 0.0, since -0.0 would pass the equality check with either
        // sign.
        EXPECT_EQ(std::signbit(fltvalue(&res)), std::signbit(c.f));
        break;
    }
  }
}

TEST_F(ObjectState, RawArithRefusesStringsAndRaisesOnIntegerDivisionByZero) {
  TValue s, one, zero, res;
  setsvalue(L, &s, luaS_new(L, "3"));
  setivalue(&one, 1);
  setivalue(&zero, 0);
  // A result of 0 means the operation was not done here and leaves the next step to the caller.
  EXPECT_EQ(luaO_rawarith(L, LUA_OPADD, &s, &one, &res), 0); // no string coercion here
  EXPECT_EQ(luaO_rawarith(L, LUA_OPBAND, &one, &s, &res), 0);
  for (int op : {LUA_OPMOD, LUA_OPIDIV}) {
    StkId top0 = L->top.p;
    // Unlike unsuitable operands, an integer zero divisor raises an error instead of answering 0,
    // hence the protected call.
    int status = statetest_protected(L, [&] { luaO_rawarith(L, op, &one, &zero, &res); });
    EXPECT_EQ(status, LUA_ERRRUN);
    ASSERT_GT(L->top.p, top0);
    // Searches for the message inside the text, so anything placed before it does not matter.
    EXPECT_NE(top_string().find(op == LUA_OPMOD ? "attempt to perform 'n%0'" : "attempt to divide by zero"), std::string::npos) << top_string();
    L->top.p = top0;
  }
}

TEST_F(ObjectState, ArithWritesIntoTheStackOrFallsBackToMetamethods) {
  StkId top0 = L->top.p;
  TValue a, b;
  setivalue(&a, 6);
  setfltvalue(&b, 0.5);
  // The result goes into the slot at the top without moving the top, so that slot is not yet part
  // of the live stack.
  luaO_arith(L, LUA_OPMUL, &a, &b, L->top.p);
  EXPECT_TRUE(ttisfloat(s2v(L->top.p)));
  EXPECT_EQ(fltvalue(s2v(L->top.p)), 3.0);
  // A boolean has no arithmetic and no metamethod: the usual error.
  TValue t;
  setbtvalue(&t);
  // Takes the result slot into the live stack before the call that raises; the lambda then names
  // it as top - 1.
  L->top.p++;
  // Where luaO_rawarith would answer 0, luaO_arith goes on to look for a metamethod and raises
  // when there is none.
  int status = statetest_protected(L, [&] { luaO_arith(L, LUA_OPADD, &t, &a, L->top.p - 1); });
  EXPECT_EQ(status, LUA_ERRRUN);
  L->top.p = top0;
}
