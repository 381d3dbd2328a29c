// test_strformat.cpp - string.format writes numbers and padded strings exactly as the C library's snprintf does.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "lauxlib.h"
#include "lfixed.h"
#include "lua.h"
#include "lualib.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
};

using Value = std::variant<lua_Integer, double, std::string>;

// One conversion specification ("%-08.3f") and the value it formats.
struct Item {
  std::string spec;
  Value v;
};

// What snprintf writes for one item; integers get the "ll" length modifier they need.
std::string cformat(const Item &it) {
  std::string spec = it.spec;
  char buf[1024];
  int n;
  if (const lua_Integer *i = std::get_if<lua_Integer>(&it.v)) {
    spec.insert(spec.size() - 1, "ll");
    n = snprintf(buf, sizeof(buf), spec.c_str(), (long long)*i);
  } else if (const double *d = std::get_if<double>(&it.v)) {
    n = snprintf(buf, sizeof(buf), spec.c_str(), *d);
  } else {
    n = snprintf(buf, sizeof(buf), spec.c_str(), std::get<std::string>(it.v).c_str());
  }
  if (n < 0 || (size_t)n >= sizeof(buf)) return "<snprintf failed>";
  return std::string(buf, (size_t)n);
}

std::string describe(const Item &it) {
  std::string v;
  if (const lua_Integer *i = std::get_if<lua_Integer>(&it.v)) {
    v = std::to_string(*i);
  } else if (const double *d = std::get_if<double>(&it.v)) {
    char buf[40];
    snprintf(buf, sizeof(buf), "%.17g", *d);
    v = buf;
  } else {
    v = "\"" + std::get<std::string>(it.v) + "\"";
  }
  return it.spec + " of " + v;
}

// Formats the items through string.format, a hundred to a call so the result buffer grows
// across items, and expects each piece to be what snprintf gives. Returns the number of
// mismatches (each one is reported).
int check_items(lua_State *L, const std::vector<Item> &items) {
  constexpr size_t batch = 100;
  constexpr char sep = '\x01';  // no item writes this byte
  int bad = 0;
  for (size_t first = 0; first < items.size(); first += batch) {
    size_t last = std::min(items.size(), first + batch);
    std::string fmt;
    for (size_t i = first; i < last; i++) fmt += items[i].spec + sep;
    if (!lua_checkstack(L, (int)batch + 2)) {
      ADD_FAILURE() << "no stack";
      return 1;
    }
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "format");
    lua_remove(L, -2);
    lua_pushlstring(L, fmt.data(), fmt.size());
    for (size_t i = first; i < last; i++) {
      const Value &v = items[i].v;
      if (const lua_Integer *n = std::get_if<lua_Integer>(&v))
        lua_pushinteger(L, *n);
      else if (const double *d = std::get_if<double>(&v))
        lua_pushnumber(L, *d);
      else
        lua_pushlstring(L, std::get<std::string>(v).data(), std::get<std::string>(v).size());
    }
    if (lua_pcall(L, int(last - first) + 1, 1, 0) != LUA_OK) {
      ADD_FAILURE() << "string.format failed: " << lua_tostring(L, -1);
      lua_pop(L, 1);
      return bad + 1;
    }
    size_t len;
    const char *r = lua_tolstring(L, -1, &len);
    std::string got(r, len);
    lua_pop(L, 1);
    size_t pos = 0;
    for (size_t i = first; i < last; i++) {
      size_t end = got.find(sep, pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "result is missing pieces from " << describe(items[i]);
        return bad + 1;
      }
      std::string piece = got.substr(pos, end - pos);
      std::string want = cformat(items[i]);
      if (piece != want) {
        if (++bad <= 20) ADD_FAILURE() << describe(items[i]) << ": got [" << piece << "] want [" << want << "]";
      }
      pos = end + 1;
    }
    EXPECT_EQ(pos, got.size());
  }
  return bad;
}

// Every flag combination drawn from `flags`, each flag at most once.
std::vector<std::string> flag_sets(const std::string &flags) {
  std::vector<std::string> out;
  for (unsigned mask = 0; mask < (1u << flags.size()); mask++) {
    std::string f;
    for (size_t i = 0; i < flags.size(); i++)
      if (mask & (1u << i)) f += flags[i];
    out.push_back(f);
  }
  return out;
}

// Items for every flag set, width and precision given, with conversion `conv`, for each value.
std::vector<Item> grid(const std::string &flags, const std::vector<std::string> &widths,
                       const std::vector<std::string> &precs, char conv, const std::vector<Value> &values) {
  std::vector<Item> items;
  for (const std::string &f : flag_sets(flags))
    for (const std::string &w : widths)
      for (const std::string &p : precs)
        for (const Value &v : values) items.push_back({"%" + f + w + p + conv, v});
  return items;
}

TEST(StrFormatFast, IntegersMatchTheCLibrary) {
  State s;
  std::vector<Value> values = {lua_Integer(0),  lua_Integer(1),  lua_Integer(-1),         lua_Integer(42),
                               lua_Integer(-7), lua_Integer(1000000), LUA_MININTEGER, LUA_MAXINTEGER};
  std::vector<std::string> widths = {"", "1", "5", "20", "99"};
  std::vector<std::string> precs = {"", ".", ".0", ".1", ".3", ".25", ".99"};
  for (char conv : {'d', 'i'}) EXPECT_EQ(check_items(s.L, grid("-+ 0", widths, precs, conv, values)), 0) << conv;
}

// %u, %o, %x and %X take the integer as unsigned: negative values show their two's complement.
// Floats with an integer value and numeric strings go through the general path, which must
// write the same text.
TEST(StrFormatFast, UnsignedConversionsMatchTheCLibrary) {
  State s;
  std::vector<Value> values = {lua_Integer(0),       lua_Integer(1),        lua_Integer(7),  lua_Integer(8),
                               lua_Integer(15),      lua_Integer(16),       lua_Integer(255), lua_Integer(-1),
                               lua_Integer(-256),    lua_Integer(0x7fff),   LUA_MININTEGER,  LUA_MAXINTEGER,
                               lua_Integer(01234567), lua_Integer(0xdeadbeef)};
  std::vector<std::string> widths = {"", "1", "5", "23", "99"};
  std::vector<std::string> precs = {"", ".", ".0", ".1", ".3", ".22", ".99"};
  EXPECT_EQ(check_items(s.L, grid("-0", widths, precs, 'u', values)), 0) << 'u';
  for (char conv : {'o', 'x', 'X'}) EXPECT_EQ(check_items(s.L, grid("-0#", widths, precs, conv, values)), 0) << conv;

  // Values of other kinds that convert to integers: "%5x" of 255.0 and of "0x10".
  lua_State *L = s.L;
  ASSERT_EQ(luaL_dostring(L, "return string.format('%5x|%-4o|%03X|%u', 255.0, '8', 2^4, '-1')"), LUA_OK)
      << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "   ff|10  |010|18446744073709551615");
  lua_pop(L, 1);
}

TEST(StrFormatFast, FloatsMatchTheCLibrary) {
  State s;
  std::vector<Value> values = {0.0,   -0.0,   0.5,     1.0 / 3,    1e-300,   1e300,      9007199254740992.0,
                               123456.789, -2.5, 0.125, 2.5,  -0.0001, 999999.5, 9.9999996e-5, 0.1,
                               DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1e15, 1e16, 100.0};
  std::vector<std::string> widths = {"", "1", "8", "30", "99"};
  std::vector<std::string> precs = {"", ".", ".0", ".1", ".2", ".6", ".17", ".50", ".99"};
  for (char conv : {'f', 'e', 'g'})
    EXPECT_EQ(check_items(s.L, grid("-+ 0", widths, precs, conv, values)), 0) << conv;
}

TEST(StrFormatFast, PaddedStringsMatchTheCLibrary) {
  State s;
  std::vector<Value> values = {std::string(), std::string("a"), std::string("hello"), std::string(99, 'x'),
                               std::string(100, 'y'), std::string(150, 'z')};
  std::vector<std::string> widths = {"", "1", "5", "20", "99"};
  std::vector<std::string> precs = {"", ".", ".0", ".3", ".99"};
  // "%s" alone takes another path; the grid's first item is that one, which is fine to include.
  EXPECT_EQ(check_items(s.L, grid("-", widths, precs, 's', values)), 0);
}

// Random specifications (flags may repeat, as the format checker allows) against random
// values chosen to reach rounding edges: short decimals, halves, raw bit patterns.
TEST(StrFormatFast, RandomItemsMatchTheCLibrary) {
  State s;
  std::mt19937_64 rng(20240611);
  auto pick = [&](int n) { return (int)(rng() % (uint64_t)n); };
  std::vector<Item> items;
  for (int k = 0; k < 6000; k++) {
    static const char convs[] = "difegs";
    char conv = convs[pick(6)];
    // '#' sends a float to the C library, which the comparison covers too.
    const char *flags = conv == 's' ? "-" : (conv == 'd' || conv == 'i') ? "-+ 0" : "-+ 0#";
    std::string spec = "%";
    for (int n = pick(5); n > 0; n--) spec += flags[pick((int)strlen(flags))];
    if (pick(3) != 0) spec += std::to_string(1 + pick(99));
    if (pick(3) != 0) {
      spec += '.';
      if (pick(8) != 0) spec += std::to_string(pick(100));
    }
    spec += conv;
    Value v;
    if (conv == 'd' || conv == 'i') {
      lua_Integer n = (lua_Integer)(rng() >> pick(64));
      v = pick(2) ? n : -n;  // wraps for the smallest integer, which is fine
    } else if (conv == 's') {
      std::string str;
      for (int n = pick(130); n > 0; n--) str += (char)(' ' + pick(95));
      v = str;
    } else {
      double d;
      switch (pick(4)) {
        case 0: {  // a raw bit pattern
          uint64_t bits = rng();
          memcpy(&d, &bits, sizeof(d));
          if (!std::isfinite(d)) d = 1.5;
          break;
        }
        case 1: {  // a short decimal, often on a rounding edge
          std::string dec = std::to_string(rng() % 100000000) + "e" + std::to_string(pick(80) - 40);
          d = strtod(dec.c_str(), nullptr);
          break;
        }
        case 2:  // halves and eighths
          d = (double)(int64_t)(rng() % 20001 - 10000) / (pick(2) ? 2 : 8);
          break;
        default:  // a short decimal anywhere in range
          d = strtod((std::to_string(rng() % 1000) + "e" + std::to_string(pick(620) - 310)).c_str(), nullptr);
          break;
      }
      v = pick(2) ? d : -d;
    }
    items.push_back({spec, v});
  }
  EXPECT_EQ(check_items(s.L, items), 0);
}

// What the direct writer leaves to the C library must still come out as the C library writes it.
TEST(StrFormatFast, FallbackCasesKeepTheCLibraryText) {
  State s;
  double inf = HUGE_VAL, nan = std::nan("");
  std::vector<Item> items = {
      {"%#x", lua_Integer(255)},   {"%#o", lua_Integer(8)},  {"%5.1f", inf},       {"%5.1f", -inf},
      {"%5.1f", nan},              {"%5.1f", -nan},          {"%-+8e", inf},       {"%010g", -inf},
      {"%#.3g", 1.0},              {"%#f", 2.0},             {"%#10.0e", 3.0},     {"%#.0f", 0.5},
      {"%E", 1234.5},              {"%+012.3G", -1e-10},     {"%X", lua_Integer(-1)}, {"%u", lua_Integer(-2)},
  };
  EXPECT_EQ(check_items(s.L, items), 0);
}

// The checks before the direct writer runs keep their messages and argument numbers.
TEST(StrFormatFast, ErrorsAreUnchanged) {
  State s;
  lua_State *L = s.L;
  struct Case {
    const char *call;  // arguments to string.format, as script text
    const char *msg;
  } cases[] = {
      {"'%d %d', 1", "bad argument #3 to 'string.format' (no value)"},
      {"'%5d', 1.5", "bad argument #2 to 'string.format' (number has no integer representation)"},
      {"'%5.1f', 'x'", "bad argument #2 to 'string.format' (number expected, got string)"},
      {"'%d|%5s', 1, 'a\\0b'", "bad argument #3 to 'string.format' (string contains zeros)"},
      {"'%05s', 'a'", "invalid conversion specification: '%05s'"},
      {"'%+d %+s', 1, 'a'", "invalid conversion specification: '%+s'"},
      {"'%123d', 1", "invalid conversion specification: '%123d'"},
      {"'%.100f', 1", "invalid conversion specification: '%.100f'"},
      {"'%#5d', 1", "invalid conversion specification: '%#5d'"},
      {"'%-5', 1", "invalid conversion '%-5' to 'format'"},
      {"'%5k', 1", "invalid conversion '%5k' to 'format'"},
      {"'%-------------------------d', 1", "invalid format (too long)"},
  };
  for (const Case &c : cases) {
    std::string chunk = std::string("local ok, e = pcall(string.format, ") + c.call + ") return ok, e";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
    EXPECT_FALSE(lua_toboolean(L, -2)) << c.call;
    const char *e = lua_tostring(L, -1);
    EXPECT_NE(std::string(e ? e : "").find(c.msg), std::string::npos) << c.call << " gave " << (e ? e : "nil");
    lua_pop(L, 2);
  }
}

// The exact fixed-point writer against snprintf: edge values at every precision it takes, then
// millions of random values. Where it answers, its text must be snprintf's; it must answer for
// every value whose scaled magnitude is clearly below 2^64 (else the fast path would be dead).
TEST(StrFormatFixed, ExactWriterMatchesTheCLibrary) {
  char got[64], want[512];
  long bad = 0;
  auto check = [&](double x, int prec) {
    int n = lfix_fixed(got, x, prec);
    // |x| * 10^prec below 2^63 (a margin under the 2^64 limit) must be taken.
    bool mustanswer = x * (double)lfix_pow10[prec] < 9.2e18;
    if (n < 0) {
      if (mustanswer && ++bad <= 20) ADD_FAILURE() << "refused " << x << " at precision " << prec;
      return;
    }
    snprintf(want, sizeof(want), "%.*f", prec, x);
    if (std::string(got, (size_t)n) != want && ++bad <= 20) {
      char v[40];
      snprintf(v, sizeof(v), "%.17g", x);
      ADD_FAILURE() << v << " at precision " << prec << ": got [" << std::string(got, (size_t)n) << "] want ["
                    << want << "]";
    }
  };
  // Exact halves of the last digit (0.5, 2.5, 0.125, 0.375: ties go to the even digit), values
  // next to them, the subnormal and normal limits, 2^53 and its neighbours, and the largest
  // values below the 2^64 limit at several precisions.
  const double edges[] = {0.0,
                          0.5,
                          1.5,
                          2.5,
                          0.125,
                          0.375,
                          0.0625,
                          1e-5,
                          0.05,
                          0.15,
                          0.25,
                          999999.5,
                          9.5,
                          std::nextafter(0.5, 0.0),
                          std::nextafter(0.5, 1.0),
                          std::nextafter(2.5, 0.0),
                          std::nextafter(2.5, 3.0),
                          DBL_TRUE_MIN,
                          DBL_MIN,
                          9007199254740992.0,
                          9007199254740993.0,
                          9007199254740994.0,
                          4503599627370495.5,
                          18446744073709549568.0,
                          18446744073709551616.0,
                          1844674407370955.1,
                          1e17,
                          1e18,
                          1e19,
                          1e20,
                          DBL_MAX,
                          1.0 / 3,
                          2.0 / 3,
                          123456.789};
  for (double x : edges)
    for (int prec = 0; prec <= 19; prec++) check(x, prec);
  // Outside its range it answers -1: precisions above 19, infinities and NaN.
  EXPECT_EQ(lfix_fixed(got, 1.0, 20), -1);
  EXPECT_EQ(lfix_fixed(got, 1.0, -1), -1);
  EXPECT_EQ(lfix_fixed(got, HUGE_VAL, 3), -1);
  EXPECT_EQ(lfix_fixed(got, std::nan(""), 3), -1);
  std::mt19937_64 rng(77731);
  for (int k = 0; k < 2000000; k++) {
    int prec = (int)(rng() % 20);
    double x;
    switch (k % 5) {
      case 0: {  // a raw bit pattern: mostly far outside the range, or rounding to zero
        uint64_t bits = rng() >> 1;
        memcpy(&x, &bits, sizeof(x));
        if (!std::isfinite(x)) x = 0.75;
        break;
      }
      case 1:  // a ratio of small integers: ties and near-ties of the last digit
        x = (double)(rng() % 2000001) / (double)(1u << (rng() % 24));
        break;
      case 2:  // a short decimal, often just off a tie
        x = (double)(rng() % 100000000) / (double)lfix_pow10[rng() % 12];
        break;
      case 3: {  // anywhere from 1e-20 to 1e20
        double u = (double)(rng() >> 11) / 9007199254740992.0;
        x = std::pow(10.0, -20 + 40 * u);
        break;
      }
      default:  // the neighbourhood of a tie: a half of the last digit, moved a few units
        x = ((double)(rng() % 1000000) + 0.5) / (double)lfix_pow10[prec % 8];
        for (int step = (int)(rng() % 5) - 2; step != 0; step += step < 0 ? 1 : -1)
          x = std::nextafter(x, step < 0 ? 0.0 : HUGE_VAL);
        prec = prec % 8;
        break;
    }
    check(x, prec);
  }
  EXPECT_EQ(bad, 0);
}

// %s takes strings and numbers directly only while nothing would change their text: a
// __tostring on strings or numbers, embedded zeros with a width, and numbers' own forms.
TEST(StrFormatFast, PercentSFollowsTostring) {
  State s;
  lua_State *L = s.L;
  struct Case {
    const char *chunk;  // returns the text to compare
    const char *want;
  } cases[] = {
      // Numbers write as tostring writes them: floats keep ".0", the exponent form, and 17
      // digits where 14 would not read back (2^63).
      {"return string.format('%s|%s|%s|%s|%5s|%-6s|', 1e15, -0.0, 2^63, math.mininteger, 7, 1.5)",
       "1e+15|-0.0|9.2233720368547758e+18|-9223372036854775808|    7|1.5   |"},
      // A plain %s keeps embedded zeros; with a width they are an error (the general path).
      {"return string.format('[%s]', 'a\\0b') == '[a\\0b]' and 'zeros kept' or 'lost'", "zeros kept"},
      {"return select(2, pcall(string.format, '%3s', 'a\\0b'))",
       "bad argument #2 to 'string.format' (string contains zeros)"},
      // A string of 100 bytes or more without a precision is added whole; a precision cuts it.
      {"return #string.format('%5s', ('x'):rep(150)) .. ' ' .. string.format('%.3s', ('y'):rep(150))", "150 yyy"},
      // __tostring on the strings' metatable applies to %s of a string.
      {"local mt = getmetatable('') mt.__tostring = function(v) return '<' .. v .. '>' end "
       "local r = string.format('%s %4s %d', 'a', 'b', 5) mt.__tostring = nil return r",
       "<a>  <b> 5"},
      // ... and on numbers' metatable to %s of a number, but not to %d.
      {"debug.setmetatable(0, {__tostring = function(v) return 'n' .. math.type(v) end}) "
       "local r = string.format('%s %s %5s %d', 1, 2.5, 3, 4) debug.setmetatable(0, nil) return r",
       "ninteger nfloat ninteger 4"},
      // Integral floats for %d and numeric strings for %f go the general way with their conversions.
      {"return string.format('%d %5.1f %s', 3.0, '2.25', {} ~= nil)", "3   2.2 true"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.chunk), LUA_OK) << c.chunk << ": " << lua_tostring(L, -1);
    size_t len;
    const char *r = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(r ? r : "<nil>", r ? len : 5), c.want) << c.chunk;
    lua_settop(L, 0);
  }
}

}  // namespace
