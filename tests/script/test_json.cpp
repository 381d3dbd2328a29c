// test_json.cpp - json.decode: value mapping, error offsets, numbers, escapes, nesting limits, memory failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
};

// A canonical text for a decoded value: i<int>, f<float>, "bytes" (non-printables as \xHH),
// true, false, null (json.null), [a,b] for non-empty tables whose keys are 1..n, {k=v}
// otherwise with keys sorted by their text.
std::string show(lua_State *L, int idx) {
  idx = lua_absindex(L, idx);
  lua_checkstack(L, 8);
  char buf[64];
  switch (lua_type(L, idx)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) {
        std::snprintf(buf, sizeof buf, "i%lld", (long long)lua_tointeger(L, idx));
      } else {
        std::snprintf(buf, sizeof buf, "f%.17g", lua_tonumber(L, idx));
      }
      return buf;
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, idx, &len);
      std::string r = "\"";
      for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
          r += (char)c;
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          r += buf;
        }
      }
      return r + "\"";
    }
    case LUA_TLIGHTUSERDATA: {
      lua_getglobal(L, "json");
      lua_getfield(L, -1, "null");
      bool isnull = lua_rawequal(L, -1, idx);
      lua_pop(L, 2);
      return isnull ? "null" : "lightuserdata";
    }
    case LUA_TTABLE: {
      // Each value is shown once: nested tables make repeated showing exponential.
      std::vector<std::pair<std::string, std::string>> items;
      std::vector<std::pair<lua_Integer, std::string>> elems;
      bool array = true;
      lua_pushnil(L);
      while (lua_next(L, idx)) {
        std::string v = show(L, -1);
        if (lua_isinteger(L, -2)) elems.emplace_back(lua_tointeger(L, -2), v);
        else array = false;
        items.emplace_back(show(L, -2), v);
        lua_pop(L, 1);
      }
      if (items.empty()) return "{}";
      std::sort(elems.begin(), elems.end());
      for (size_t i = 0; i < elems.size() && array; i++) array = elems[i].first == (lua_Integer)i + 1;
      std::string r;
      if (array) {
        r = "[";
        for (size_t i = 0; i < elems.size(); i++) r += (i ? "," : "") + elems[i].second;
        return r + "]";
      }
      std::sort(items.begin(), items.end());
      r = "{";
      for (size_t i = 0; i < items.size(); i++) r += (i ? "," : "") + items[i].first + "=" + items[i].second;
      return r + "}";
    }
    default: return luaL_typename(L, idx);
  }
}

// Decodes `text` and answers show() of the value, or "error: " and the message.
std::string decode(lua_State *L, const std::string &text) {
  lua_getglobal(L, "json");
  lua_getfield(L, -1, "decode");
  lua_remove(L, -2);
  lua_pushlstring(L, text.data(), text.size());
  int st = lua_pcall(L, 1, 1, 0);
  std::string r = st == LUA_OK ? show(L, -1) : "error: " + std::string(lua_tostring(L, -1));
  lua_pop(L, 1);
  return r;
}

std::string nested(int levels, const char *open, const char *close, const std::string &inner = "") {
  std::string s;
  for (int i = 0; i < levels; i++) s += open;
  s += inner;
  for (int i = 0; i < levels; i++) s += close;
  return s;
}

struct Case {
  std::string text;
  std::string expected;
};

void check(const std::vector<Case> &cases) {
  State s;
  for (const Case &c : cases) EXPECT_EQ(decode(s.L, c.text), c.expected) << "input: " << c.text;
}

TEST(Json, ValuesMapToScriptValues) {
  check({
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"\"text\"", "\"text\""},
      {" \t\r\n 7 \r\n\t ", "i7"},
      {"[]", "{}"},
      {"{}", "{}"},
      {"[ 1 , \"a\" , [ ] , { } ]", "[i1,\"a\",{},{}]"},
      {"{\"a\":[1,{\"b\":null}],\"c\":\"x\"}", "{\"a\"=[i1,{\"b\"=null}],\"c\"=\"x\"}"},
      // Null elements and members exist, so the length counts them.
      {"[null]", "[null]"},
      {"[1,null,3]", "[i1,null,i3]"},
      {"{\"k\":null}", "{\"k\"=null}"},
      // A repeated key keeps the last value.
      {"{\"a\":1,\"a\":2}", "{\"a\"=i2}"},
      // Keys are strings even when they look like numbers.
      {"{\"1\":true}", "{\"1\"=true}"},
  });
}

TEST(Json, NumbersSplitIntoIntegersAndFloats) {
  check({
      {"0", "i0"},
      {"-0", "i0"},
      {"123456789012345678", "i123456789012345678"},
      {"-123456789012345678", "i-123456789012345678"},
      {"9223372036854775807", "i9223372036854775807"},
      {"-9223372036854775808", "i-9223372036854775808"},
      // Past the integer range the numeral is a float.
      {"9223372036854775808", "f9.2233720368547758e+18"},
      {"12345678901234567890", "f1.2345678901234567e+19"},
      {"1.0", "f1"},
      {"-1.5e+3", "f-1500"},
      {"1E-2", "f0.01"},
      {"2e2", "f200"},
      {"0.5", "f0.5"},
      {"-0.0", "f-0"},
      {"1" + std::string(300, '0'), "f1.0000000000000001e+300"},
  });
}

TEST(Json, StringEscapesAndBytes) {
  check({
      {R"("\"\\\/\b\f\n\r\t")", R"("\x22\x5C/\x08\x0C\x0A\x0D\x09")"},
      {R"("\u0041\u00e9\u20AC")", R"("A\xC3\xA9\xE2\x82\xAC")"},
      {R"("\u0000")", R"("\x00")"},
      {R"("a\u0000b")", R"("a\x00b")"},
      // A surrogate pair is one code point in four bytes.
      {R"("\ud83d\ude00")", R"("\xF0\x9F\x98\x80")"},
      {R"("\uD83D\uDE00")", R"("\xF0\x9F\x98\x80")"},
      // Unpaired halves become U+FFFD; what follows a lone high half is decoded on its own.
      {R"("\ud83d")", R"("\xEF\xBF\xBD")"},
      {R"("\ud83dx")", R"("\xEF\xBF\xBDx")"},
      {R"("\ud83d\u0041")", R"("\xEF\xBF\xBDA")"},
      {R"("\ud83d\ud83d\ude00")", R"("\xEF\xBF\xBD\xF0\x9F\x98\x80")"},
      {R"("\ude00")", R"("\xEF\xBF\xBD")"},
      {R"("\ude00\ud83d")", R"("\xEF\xBF\xBD\xEF\xBF\xBD")"},
      // Bytes of 0x80 and above are copied, valid UTF-8 or not.
      {"\"\xff\xc3\xa9\"", R"("\xFF\xC3\xA9")"},
      {"\"plain then \\n escape\"", R"("plain then \x0A escape")"},
  });
}

// Offsets are 0-based bytes; an error at the end reports the text's length.
TEST(Json, ErrorsReportTheByteOffset) {
  std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"   ", 3},
      {"[1,]", 3},            // ']' where a value must start
      {"[1 2]", 4},           // just past the byte where ',' or ']' was expected
      {"[1", 2},
      {"[", 1},
      {"[1,", 3},
      {"{\"a\":1,}", 7},      // '}' where a key must start
      {"{\"a\" 1}", 6},       // just past the byte where ':' was expected
      {"{1:2}", 1},
      {"{\"a\":1", 6},
      {"{\"a\":1 \"b\":2}", 8},
      {"{\"a\"", 4},
      {"{\"a\":", 5},
      {"{\"a\":1,", 7},
      {"true false", 5},      // trailing content
      {"truex", 4},
      {"tru", 0},
      {"nul", 0},
      {"fals", 0},
      {"True", 0},
      {"01", 1},
      {"-", 1},
      {"-a", 1},
      {"--1", 1},
      {"+1", 0},
      {".5", 0},
      {"1.", 2},
      {"1.e5", 2},
      {"1e", 2},
      {"1e+", 3},
      {"1ex", 2},
      {"]", 0},
      {"}", 0},
      {"\f1", 0},             // form feed is not whitespace
      {"1\f", 1},
      {std::string("1\0", 2), 1},
      {"\"abc", 4},
      {"\"a\\", 3},           // backslash at the very end
      {"\"\\x\"", 3},         // just past the bad escape letter
      {"\"\\u12\"", 6},       // just past the non-hex byte
      {"\"\\u12", 5},
      {"\"\\u", 3},
      {"\"\t\"", 2},          // a raw control byte, just past it
      {std::string("\"a\0b\"", 5), 3},
      {"\"ok\" \"more\"", 5},
  };
  State s;
  for (const auto &[text, at] : cases) {
    std::string want = "error: invalid JSON near byte " + std::to_string(at);
    EXPECT_EQ(decode(s.L, text), want) << "input: " << text;
  }
}

TEST(Json, NestingLimitIs200Levels) {
  State s;
  EXPECT_EQ(decode(s.L, nested(200, "[", "]")).substr(0, 3), "[[[");
  EXPECT_EQ(decode(s.L, nested(200, "{\"a\":", "}", "1")).substr(0, 6), "{\"a\"={");
  EXPECT_EQ(decode(s.L, nested(100, "[", "]", nested(100, "{\"k\":", "}", "0"))).substr(0, 2), "[[");
  const std::string deep = "error: JSON nested deeper than 200 levels";
  EXPECT_EQ(decode(s.L, nested(201, "[", "]")), deep);
  EXPECT_EQ(decode(s.L, nested(201, "{\"a\":", "}", "1")), deep);
  // The limit counts open containers, not how many were seen: siblings do not add up.
  std::string wide = "[" + nested(199, "[", "]") + "," + nested(199, "[", "]") + "]";
  EXPECT_EQ(decode(s.L, wide).substr(0, 2), "[[");
  // The depth error wins over the malformed rest of a deep text.
  EXPECT_EQ(decode(s.L, std::string(100000, '[')), deep);
}

// Sizes around the points where elements gathered on the stack are stored in the table.
TEST(Json, LargeArraysAndObjectsKeepOrderAndLastDuplicate) {
  State s;
  lua_State *L = s.L;
  for (int n : {1, 31, 32, 33, 63, 64, 65, 1000, 300000}) {
    std::string arr = "[";
    for (int i = 1; i <= n; i++) arr += (i > 1 ? "," : "") + std::to_string(i);
    arr += "]";
    lua_getglobal(L, "json");
    lua_getfield(L, -1, "decode");
    lua_pushlstring(L, arr.data(), arr.size());
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_rawlen(L, -1), (lua_Unsigned)n);
    bool inorder = true;
    for (int i = 1; i <= n && inorder; i++) {
      lua_rawgeti(L, -1, i);
      inorder = lua_tointeger(L, -1) == i;
      lua_pop(L, 1);
    }
    EXPECT_TRUE(inorder) << n;
    lua_settop(L, 0);
  }
  for (int n : {15, 16, 17, 32, 33, 100}) {
    // Keys k1..kn, with "dup" first and last: the last value wins.
    std::string obj = "{\"dup\":\"first\"";
    for (int i = 1; i <= n; i++) obj += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    obj += ",\"dup\":\"last\"}";
    std::string want = "{\"dup\"=\"last\"";
    std::vector<std::string> keys;
    for (int i = 1; i <= n; i++) keys.push_back("\"k" + std::to_string(i) + "\"=i" + std::to_string(i));
    std::sort(keys.begin(), keys.end());
    for (const std::string &k : keys) want += "," + k;
    want += "}";
    EXPECT_EQ(decode(L, obj), want) << n;
  }
}

TEST(Json, ArgumentAndNullValue) {
  State s;
  lua_State *L = s.L;
  ASSERT_EQ(luaL_dostring(L, R"(
    local n = json.null
    assert(type(n) == "userdata" and n == json.null)
    assert(json.decode("[null]")[1] == n and #json.decode("[null]") == 1)
    assert(json.decode(42) == 42 and math.type(json.decode(42)) == "integer")
    assert(json.decode(1.5) == 1.5)
    local ok, msg = pcall(json.decode, {})
    assert(not ok and msg:find("bad argument #1", 1, true), msg)
    ok, msg = pcall(json.decode)
    assert(not ok and msg:find("bad argument #1", 1, true), msg)
    -- Extra arguments are ignored.
    assert(json.decode("1", "x") == 1)
  )"), LUA_OK) << lua_tostring(L, -1);
  // The same null in every state.
  State other;
  lua_getglobal(L, "json");
  lua_getfield(L, -1, "null");
  lua_getglobal(other.L, "json");
  lua_getfield(other.L, -1, "null");
  EXPECT_EQ(lua_touserdata(L, -1), lua_touserdata(other.L, -1));
  EXPECT_NE(lua_touserdata(L, -1), nullptr);
}

TEST(Json, LibraryTableHoldsDecodeAndNull) {
  State s;
  lua_State *L = s.L;
  lua_getglobal(L, "json");
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    n++;
    lua_pop(L, 1);
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(lua_getfield(L, -1, "decode"), LUA_TFUNCTION);
  EXPECT_EQ(lua_getfield(L, -2, "null"), LUA_TLIGHTUSERDATA);
}

// Refuses every allocation request from number `from` on (the runtime retries a refused
// request after a full collection, so a single refusal would not fail the decode).
// A memory failure at any allocation raises the memory error and leaves the state usable;
// a decode that runs through answers the whole value.
TEST(Json, MemoryFailureAtEveryAllocation) {
  const std::string doc =
      std::string(R"({"name":"Workspace","children":[{"class":"Part","size":[4,1.5,2],"tags":["a\u00e9","b"]},)") +
      R"({"class":"Model","long":")" + std::string(3000, 'x') + R"(\n","n":null,"ok":true}]})";
  FailAlloc ca;
  lua_State *L = failalloc_newstate(&ca);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  std::string full = decode(L, doc);
  ASSERT_EQ(full.substr(0, 9), "{\"childre");
  int failures = 0;
  for (long k = 1;; k++) {
    lua_getglobal(L, "json");
    lua_getfield(L, -1, "decode");
    lua_remove(L, -2);
    lua_pushlstring(L, doc.data(), doc.size());
    ca.fail_from(k);
    int st = lua_pcall(L, 1, 1, 0);
    ca.stop_failing();
    bool cut = ca.failures > 0;
    if (st == LUA_OK) {
      EXPECT_EQ(show(L, -1), full) << "refusing from allocation " << k;
    } else {
      failures++;
      EXPECT_EQ(st, LUA_ERRMEM) << "refusing from allocation " << k;
    }
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT);
    if (!cut) break;
  }
  EXPECT_GT(failures, 5);
  lua_close(L);
  EXPECT_EQ(ca.in_use, 0u);  // nothing leaked on any failure path
}

}  // namespace
