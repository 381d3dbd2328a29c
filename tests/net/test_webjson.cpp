// test_webjson.cpp - Reading the web service's answers: strict parsing and key look-ups at one level.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "webjson.h"

namespace {

// What a reader of the answer gets for one key. For "str" the string value (or "" when missing or
// not a string); for "int"/"num" the number with a default of -1; for "true" 1 or 0; for "has" 1
// when the key is present at the top level.
struct LookCase {
  const char *why;
  const char *answer;
  const char *look;  // str, int, num, true, has
  const char *key;
  const char *want;
};

const LookCase look_cases[] = {
    {"a key inside a string value is not a key", "{\"message\":\"use \\\"code\\\": 5\",\"code\":7}", "int", "code", "7"},
    {"... nor where the string ends right after it", "{\"message\":\"use \\\"code\",\"code\":7}", "int", "code", "7"},
    {"... nor when the real key is missing", "{\"message\":\"use \\\"code\\\": 5\"}", "int", "code", "-1"},
    {"... nor for presence", "{\"message\":\"say \\\"ok\\\":true\"}", "true", "ok", "0"},
    {"a nested object's key is not the top level's", "{\"inner\":{\"error\":\"deep\"},\"x\":1}", "str", "error", ""},
    {"the top level's key is found after a nested one", "{\"inner\":{\"code\":\"A\"},\"code\":\"B\"}", "str", "code", "B"},
    {"a key inside an array's object is not the top level's", "{\"list\":[{\"blocked\":true}]}", "true", "blocked", "0"},
    {"escapes are decoded", "{\"s\":\"a\\\"b\\\\c\\/d\\n\\t\"}", "str", "s", "a\"b\\c/d\n\t"},
    {"unicode escapes become UTF-8", "{\"s\":\"caf\\u00e9 \\ud83d\\ude00\"}", "str", "s", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
    {"UTF-8 passes through", "{\"s\":\"caf\xc3\xa9\"}", "str", "s", "caf\xc3\xa9"},
    {"a number is not a string", "{\"s\":12}", "str", "s", ""},
    {"null is not a string", "{\"s\":null}", "str", "s", ""},
    {"an integer", "{\"n\":42}", "int", "n", "42"},
    {"a negative integer", "{\"n\":-7}", "int", "n", "-7"},
    {"a double is cut toward zero", "{\"n\":-2.9}", "int", "n", "-2"},
    {"an exponent", "{\"n\":1e3}", "int", "n", "1000"},
    {"beyond the int range is held to it", "{\"n\":1e20}", "int", "n", "2147483647"},
    {"a double", "{\"left\":90000.5}", "num", "left", "90000.5"},
    {"an integer as a double", "{\"left\":3}", "num", "left", "3"},
    {"a string is not a number", "{\"n\":\"5\"}", "int", "n", "-1"},
    {"true is not a number", "{\"n\":true}", "num", "n", "-1"},
    {"a missing key", "{\"a\":1}", "int", "b", "-1"},
    {"true", "{\"blocked\":true}", "true", "blocked", "1"},
    {"false", "{\"blocked\":false}", "true", "blocked", "0"},
    {"the text \"true\" is not true", "{\"blocked\":\"true\"}", "true", "blocked", "0"},
    {"white space around keys and values", " {\n \"ok\" :\ttrue , \"n\" : 1 }\r\n", "true", "ok", "1"},
    {"a key present with null", "{\"ticket\":null}", "has", "ticket", "1"},
    {"a key absent", "{\"tickets\":\"x\"}", "has", "ticket", "0"},
    {"a repeated key answers its last value", "{\"code\":\"A\",\"code\":\"B\"}", "str", "code", "B"},
};

TEST(WebJson, LookUps) {
  for (const LookCase &c : look_cases) {
    WebValue v;
    ASSERT_TRUE(webjson_parse(c.answer, &v)) << c.why;
    std::string got;
    if (strcmp(c.look, "str") == 0) {
      char out[64];
      webjson_str(v, c.key, out, 63);
      got = out;
    } else if (strcmp(c.look, "int") == 0) {
      got = std::to_string(webjson_int(v, c.key, -1));
    } else if (strcmp(c.look, "num") == 0) {
      char out[64];
      snprintf(out, sizeof out, "%.9g", webjson_num(v, c.key, -1));
      got = out;
    } else if (strcmp(c.look, "true") == 0) {
      got = webjson_true(v, c.key) ? "1" : "0";
    } else {
      got = webjson_get(v, c.key) ? "1" : "0";
    }
    EXPECT_EQ(got, c.want) << c.why << ": " << c.answer;
  }
}

TEST(WebJson, RefusesWhatIsNotOneValue) {
  const char *bad[] = {
      "",                                   // nothing
      "   ",                                // only white space
      "{\"code\":\"AB",                     // cut inside a string
      "{\"code\":\"AB\",\"n\":4",           // cut before the closing brace
      "{\"games\":[{\"ip\":\"1.2.3.4\"},",  // cut inside a list
      "{\"a\":1,}",                         // trailing comma
      "[1,2,]",                             // trailing comma in an array
      "{'a':1}",                            // single quotes
      "{a:1}",                              // bare key
      "{\"a\":01}",                         // leading zero
      "{\"a\":1} x",                        // text after the value
      "{\"a\":1}{\"b\":2}",                 // two values
      "{\"a\":\"tab\there\"}",              // a raw control byte inside a string
      "{\"a\":\"\\x41\"}",                  // an unknown escape
      "{\"a\":\"\xff\"}",                   // not UTF-8
      "{\"a\":tru}",                        // a misspelt word
      "Internal Server Error",              // an error page
  };
  for (const char *text : bad) {
    WebValue v;
    v.kind = WEB_OBJECT;
    EXPECT_FALSE(webjson_parse(text, &v)) << text;
    EXPECT_EQ(v.kind, WEB_NULL) << text;  // nothing half read is left behind
    EXPECT_EQ(webjson_get(v, "a"), nullptr) << text;
  }
  // Nesting: 200 levels are read, 201 are refused, a very deep text without recursion trouble.
  for (int depth : {200, 201, 100000}) {
    std::string deep = std::string((size_t)depth, '[') + std::string((size_t)depth, ']');
    WebValue v;
    EXPECT_EQ(webjson_parse(deep.c_str(), &v), depth <= 200) << depth;
  }
}

TEST(WebJson, OtherTopLevelsHaveNoKeys) {
  // Valid JSON that is not an object: parsed, but every key is missing.
  const char *texts[] = {"[{\"code\":\"A\"}]", "\"code\"", "7", "true", "null"};
  for (const char *text : texts) {
    WebValue v;
    ASSERT_TRUE(webjson_parse(text, &v)) << text;
    EXPECT_EQ(webjson_get(v, "code"), nullptr) << text;
    EXPECT_EQ(webjson_int(v, "code", -1), -1) << text;
    char out[8];
    webjson_str(v, "code", out, 7);
    EXPECT_STREQ(out, "") << text;
  }
  // An array keeps its order and its kinds.
  WebValue v;
  ASSERT_TRUE(webjson_parse("[\"Eve\",3,{\"k\":null},[]]", &v));
  ASSERT_EQ(v.kind, WEB_ARRAY);
  ASSERT_EQ(v.items.size(), 4u);
  EXPECT_EQ(v.items[0].text, "Eve");
  EXPECT_EQ(v.items[1].number, 3);
  EXPECT_NE(webjson_get(v.items[2], "k"), nullptr);
  EXPECT_EQ(v.items[3].kind, WEB_ARRAY);
}

TEST(WebJson, StringsCutToTheRoomGiven) {
  WebValue v;
  ASSERT_TRUE(webjson_parse("{\"s\":\"abcdef\",\"z\":\"a\\u0000b\"}", &v));
  char out[8];
  webjson_str(v, "s", out, 3);
  EXPECT_STREQ(out, "abc");
  webjson_str(v, "s", out, 0);
  EXPECT_STREQ(out, "");
  // An escaped zero byte ends the C text there.
  webjson_str(v, "z", out, 7);
  EXPECT_STREQ(out, "a");
}

TEST(WebJson, ObjectEnd) {
  struct Case {
    const char *text;
    int end;  // offset after the object, -1 for none
  } cases[] = {
      {"{}", 2},
      {"{\"a\":{\"b\":[1,{}]}} tail", 18},
      {"{\"s\":\"} ] {\"}, next", 13},      // brackets inside a string count for nothing
      {"{\"s\":\"\\\"}\"}x", 11},             // nor after an escaped quote
      {"{\"a\":[1,2}", -1},                    // cut: no closing brace at its level
      {"{\"s\":\"open", -1},                   // cut inside a string
      {"[{}]", -1},                            // not an object
      {"{\"a\":1]", -1},                     // closed by a bracket
  };
  for (const Case &c : cases) {
    const char *end = webjson_object_end(c.text);
    EXPECT_EQ(end ? (int)(end - c.text) : -1, c.end) << c.text;
  }
}

} // namespace
