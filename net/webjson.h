// webjson.h - The web service's JSON answers: read once and strictly, then looked up key by key.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An answer is parsed whole into a small tree of WebValue: text that is not one valid JSON value
// (cut short, a trailing comma, a stray word) is refused, never half read. Keys are then looked
// up in one object at a time, so a key written inside a string value, or held by an object nested
// deeper, is never taken for the one asked for.

enum WebKind { WEB_NULL, WEB_BOOL, WEB_NUMBER, WEB_STRING, WEB_ARRAY, WEB_OBJECT };

struct WebMember;

struct WebValue {
  WebKind kind = WEB_NULL;
  bool truth = false;
  double number = 0;
  std::string text;                                      // a string's bytes, escapes decoded (UTF-8)
  std::vector<WebValue> items;                           // an array's values in order
  std::vector<WebMember> members;  // an object's keys in order (a repeated key: the last)
};

struct WebMember {
  std::string key;
  WebValue value;
};

// Parses the n bytes at text as one JSON value (surrounding white space allowed) into out.
// False, with out set to null, for invalid JSON or nesting deeper than 200 levels.
bool webjson_parse(const char *text, size_t n, WebValue *out);
// The same for a zero-terminated text.
bool webjson_parse(const char *text, WebValue *out);

// The value of key in obj, or null when obj is not an object or has no such key.
const WebValue *webjson_get(const WebValue &obj, const char *key);
// Copies the string value of key (at most max bytes) into out (max+1 bytes); "" when the key
// is missing or its value is not a string.
void webjson_str(const WebValue &obj, const char *key, char *out, size_t max);
// The number value of key (an int cut toward zero and held to the int range), or def when the
// key is missing or its value is not a number.
int webjson_int(const WebValue &obj, const char *key, int def);
double webjson_num(const WebValue &obj, const char *key, double def);
// True only when key holds the JSON value true.
bool webjson_true(const WebValue &obj, const char *key);

// Where the JSON object that opens at p ('{') ends: the byte after its closing brace, with
// strings and nested objects and arrays stepped over (only counted: whether they pair up is
// the parser's to judge). Null when p is not '{', the text ends first, or a ']' closes it. Lists read entry by entry use it to keep the entries before a cut.
const char *webjson_object_end(const char *p);
