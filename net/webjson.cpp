// webjson.cpp - The web service's JSON answers parsed by nlohmann-json into WebValue trees.
#include "webjson.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace {

// Turns JSON text into a tree of WebValue and reads single keys out of it. webjson_parse lets the
// library check the whole text, then webjson_from copies the result node by node, so the tree
// holds nothing of the library's. The typed readers look keys up through webjson_get and fall back
// to a default on a missing key or another type. webjson_object_end scans raw text without the
// parser.
constexpr int WEBJSON_MAXDEPTH = 200;

using json = nlohmann::json;

// The top value has depth 1, so 200 nested levels pass and the 201st fails, which bounds the
// recursion. On false, out may be half filled; webjson_parse clears it.
bool webjson_from(const json &j, WebValue *out, int depth) {
  if (depth > WEBJSON_MAXDEPTH) return false;
  switch (j.type()) {
  case json::value_t::null: out->kind = WEB_NULL; return true;
  case json::value_t::boolean:
    out->kind = WEB_BOOL;
    out->truth = j.get<bool>();
    return true;
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
  case json::value_t::number_float:
    out->kind = WEB_NUMBER;
    // Integers become doubles too, so beyond 2^53 they can round: 9007199254740993 is stored as
    // 9007199254740992.
    out->number = j.get<double>();
    return true;
  case json::value_t::string:
    out->kind = WEB_STRING;
    out->text = j.get_ref<const std::string &>();
    return true;
  case json::value_t::array:
    out->kind = WEB_ARRAY;
    out->items.resize(j.size());
    for (size_t i = 0; i < j.size(); i++)
      if (!webjson_from(j[i], &out->items[i], depth + 1)) return false;
    return true;
  case json::value_t::object:
    out->kind = WEB_OBJECT;
    out->members.reserve(j.size());
    for (auto it = j.begin(); it != j.end(); ++it) {
      out->members.push_back(WebMember{it.key(), WebValue()});
      if (!webjson_from(it.value(), &out->members.back().value, depth + 1)) return false;
    }
    return true;
  default: return false;  // binary values and the parser's "discarded" mark
  }
}

} // namespace

bool webjson_parse(const char *text, size_t n, WebValue *out) {
  *out = WebValue();
  // Without exceptions: invalid text comes back as a discarded value. The parser works with a
  // stack of its own, so deep nesting costs no recursion until the depth check below.
  json j = json::parse(text, text + n, nullptr, false);
  if (j.is_discarded() || !webjson_from(j, out, 1)) {
    *out = WebValue();
    return false;
  }
  return true;
}

bool webjson_parse(const char *text, WebValue *out) { return webjson_parse(text, strlen(text), out); }

const WebValue *webjson_get(const WebValue &obj, const char *key) {
  if (obj.kind != WEB_OBJECT) return nullptr;
  for (const auto &m : obj.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

void webjson_str(const WebValue &obj, const char *key, char *out, size_t max) {
  out[0] = 0;
  const WebValue *v = webjson_get(obj, key);
  if (!v || v->kind != WEB_STRING) return;
  // With max 3, "hello" gives "hel" and the zero lands in out[3], hence the extra byte out must
  // have.
  size_t n = v->text.size() < max ? v->text.size() : max;
  memcpy(out, v->text.data(), n);
  out[n] = 0;
}

double webjson_num(const WebValue &obj, const char *key, double def) {
  const WebValue *v = webjson_get(obj, key);
  return v && v->kind == WEB_NUMBER ? v->number : def;
}

int webjson_int(const WebValue &obj, const char *key, int def) {
  const WebValue *v = webjson_get(obj, key);
  if (!v || v->kind != WEB_NUMBER || std::isnan(v->number)) return def;
  double d = std::trunc(v->number);
  // The limits are tested before the cast, because casting a double outside the int range is
  // undefined: 1e300 gives the largest int.
  if (d <= (double)std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (d >= (double)std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return (int)d;
}

bool webjson_true(const WebValue &obj, const char *key) {
  const WebValue *v = webjson_get(obj, key);
  return v && v->kind == WEB_BOOL && v->truth;
}

const char *webjson_object_end(const char *p) {
  if (*p != '{') return nullptr;
  // For {"a":[1]} depth goes 1, 2, 1, 0, and the result points just past the last brace.
  int depth = 0;
  for (; *p; p++) {
    if (*p == '"') {
      // Braces inside a string must not count. The byte after a backslash is skipped, so an
      // escaped quote doesn't end the string.
      for (p++; *p && *p != '"'; p++)
        if (*p == '\\' && p[1]) p++;
      if (!*p) return nullptr;
    } else if (*p == '{' || *p == '[') {
      depth++;
    } else if ((*p == '}' || *p == ']') && --depth == 0) {
      return *p == '}' ? p + 1 : nullptr;  // a bracket that closes the object is no end
    }
  }
  return nullptr;
}
