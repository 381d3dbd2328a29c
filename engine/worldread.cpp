// worldread.cpp - The world reader: "vek-world" text parsed into a compact document, then walked
// to make instances, with one warning per faulty entry.
//
// The parser accepts exactly what json.decode accepts and reads every value as json.decode would
// (integers and floats alike, a repeated key keeping its last value, json.null for null); the
// walk then sees the document as the script tables json.decode would have made: an empty array
// and an empty object are the same empty table, arrays are tables with keys 1..n. A text the
// parser refuses goes to json.decode itself, so the message of a refusal is the decoder's own.
//
// Nothing of the document lives in the script state: strings point into the text (kept alive by
// the call's first argument) or into the document's own buffer of decoded strings.
#include "worldread.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "ljsonscan.h"
#include "lua.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "values.h"

namespace {

// ---- The document ----

enum JKind : uint8_t { J_NULL, J_FALSE, J_TRUE, J_INT, J_FLOAT, J_STRING, J_ARRAY, J_OBJECT };

enum JFlag : uint8_t {
  J_DECODED = 1, // a string held in Doc::strings, not in the text
  J_DUPS = 2,    // an object with a repeated key: only the last of each name counts
};

// One value, 16 bytes. Containers list their elements (objects: key, value, key, value ...) in
// Doc::kids from `first`; strings are `count` bytes at `off` in the text or in Doc::strings.
struct JNode {
  JKind kind;
  uint8_t flags;
  uint32_t count; // string bytes, elements, or members of an object
  union {
    int64_t i;
    double d;
    uint64_t off;
    uint64_t first;
  };
};

constexpr int JSON_MAXDEPTH = 200; // json.decode's limit

struct Doc {
  const char *text = nullptr;
  std::vector<JNode> nodes;
  std::vector<uint32_t> kids;
  std::string strings;
  uint32_t root = 0;

  std::string_view str(const JNode &n) const {
    return std::string_view(((n.flags & J_DECODED) ? strings.data() : text) + n.off, n.count);
  }
  const JNode &at(uint32_t i) const { return nodes[i]; }
  uint32_t kid(const JNode &n, uint32_t k) const { return kids[n.first + k]; }
};

// ---- The parser ----

struct Parser {
  lua_State *L;
  Doc *doc;
  const char *p, *end;
  int depth = 0;
  std::vector<uint32_t> pending; // elements of the open containers, innermost last

  static bool ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip() {
    while (p < end && ws((unsigned char)*p)) p++;
  }
  uint32_t add(JKind kind) {
    doc->nodes.push_back(JNode{kind, 0, 0, {0}});
    return (uint32_t)(doc->nodes.size() - 1);
  }

  // A string whose opening quote was read; the escapes as json.decode decodes them.
  bool string(uint32_t node) {
    const char *q = p;
    while (q < end) {
      unsigned char c = (unsigned char)*q;
      if (c == '"' || c == '\\' || c < 0x20) break;
      q++;
    }
    JNode &n = doc->nodes[node];
    if (q < end && *q == '"') {
      n.off = (uint64_t)(p - doc->text);
      n.count = (uint32_t)(q - p);
      p = q + 1;
      return true;
    }
    std::string &s = doc->strings;
    size_t start = s.size();
    s.append(p, (size_t)(q - p));
    p = q;
    for (;;) {
      if (p >= end) return false;
      unsigned char c = (unsigned char)*p++;
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        const char *run = p - 1;
        while (p < end) {
          unsigned char d = (unsigned char)*p;
          if (d == '"' || d == '\\' || d < 0x20) break;
          p++;
        }
        s.append(run, (size_t)(p - run));
        continue;
      }
      char bytes[4];
      int len = json_escape(&p, end, bytes);
      if (len == 0) return false;
      s.append(bytes, (size_t)len);
    }
    if (s.size() - start >= 0xFFFFFFF0u) return false; // beyond the node's reach
    n.flags |= J_DECODED;
    n.off = start;
    n.count = (uint32_t)(s.size() - start);
    return true;
  }

  // A number, integer or float exactly as json.decode makes it: an integer when the numeral has
  // no fraction or exponent and fits, else the language's own conversion. Short decimals take a
  // shortcut whose result is the same correctly rounded double.
  bool number(uint32_t node) {
    const char *s = p;
    JsonNumeral num;
    const char *fault = nullptr;
    const char *after = json_numeral(s, end, &num, &fault);
    if (!after) return false;
    p = after;
    bool neg = num.neg, plain = num.plain, has_exp = num.has_exp;
    const char *digits = num.digits, *int_end = num.int_end, *frac = num.frac, *frac_end = num.frac_end;
    JNode &n = doc->nodes[node];
    size_t ndigits = (size_t)(int_end - digits);
    if (plain && ndigits <= 18) {
      int64_t v = 0;
      for (const char *d = digits; d < int_end; d++) v = v * 10 + (*d - '0');
      n.kind = J_INT;
      n.i = neg ? -v : v;
      return true;
    }
    if (!plain && !has_exp) {
      // m / 10^k with m below 2^53 and k at most 22: one correctly rounded division, the
      // same double strtod gives.
      size_t nfrac = (size_t)(frac_end - frac);
      if (ndigits + nfrac <= 15 && nfrac <= 22) {
        static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        uint64_t m = 0;
        for (const char *d = digits; d < int_end; d++) m = m * 10 + (uint64_t)(*d - '0');
        for (const char *d = frac; d < frac_end; d++) m = m * 10 + (uint64_t)(*d - '0');
        double v = (double)m / pow10[nfrac];
        n.kind = J_FLOAT;
        n.d = neg ? -v : v;
        return true;
      }
    }
    size_t len = (size_t)(p - s);
    std::string copy(s, len);
    size_t used = lua_stringtonumber(L, copy.c_str());
    if (used != len + 1) return false;
    if (lua_isinteger(L, -1)) {
      n.kind = J_INT;
      n.i = (int64_t)lua_tointeger(L, -1);
    } else {
      n.kind = J_FLOAT;
      n.d = (double)lua_tonumber(L, -1);
    }
    lua_pop(L, 1);
    return true;
  }

  bool literal(const char *word, size_t n) {
    if ((size_t)(end - p) < n || memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }

  // Whether the object's pending members from `from` repeat a key.
  bool repeats(size_t from) const {
    size_t n = (pending.size() - from) / 2;
    auto key = [&](size_t k) { return doc->str(doc->nodes[pending[from + 2 * k]]); };
    if (n <= 16) {
      // Keys told apart by length and end bytes first; only look-alikes are compared whole.
      uint32_t sig[16];
      for (size_t k = 0; k < n; k++) {
        std::string_view s = key(k);
        sig[k] = (uint32_t)s.size() << 16 | (s.empty() ? 0u : (unsigned char)s[0] << 8 | (unsigned char)s.back());
      }
      for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++)
          if (sig[a] == sig[b] && key(a) == key(b)) return true;
      return false;
    }
    std::unordered_map<std::string_view, char> seen;
    for (size_t k = 0; k < n; k++)
      if (!seen.emplace(key(k), 1).second) return true;
    return false;
  }

  // Closes a container whose elements are pending from `from`.
  void close(uint32_t node, size_t from) {
    bool dups = doc->nodes[node].kind == J_OBJECT && repeats(from);
    JNode &n = doc->nodes[node];
    n.first = doc->kids.size();
    n.count = (uint32_t)(pending.size() - from);
    if (n.kind == J_OBJECT) n.count /= 2;
    if (dups) n.flags |= J_DUPS;
    doc->kids.insert(doc->kids.end(), pending.begin() + (ptrdiff_t)from, pending.end());
    pending.resize(from);
  }

  bool value(uint32_t *out) {
    skip();
    if (p >= end) return false;
    char c = *p;
    uint32_t node;
    switch (c) {
    case '"':
      p++;
      node = add(J_STRING);
      if (!string(node)) return false;
      break;
    case '[': {
      p++;
      if (++depth > JSON_MAXDEPTH) return false;
      node = add(J_ARRAY);
      size_t from = pending.size();
      skip();
      if (p < end && *p == ']') {
        p++;
      } else {
        for (;;) {
          uint32_t v;
          if (!value(&v)) return false;
          pending.push_back(v);
          skip();
          if (p >= end) return false;
          char d = *p++;
          if (d == ']') break;
          if (d != ',') return false;
        }
      }
      close(node, from);
      depth--;
      break;
    }
    case '{': {
      p++;
      if (++depth > JSON_MAXDEPTH) return false;
      node = add(J_OBJECT);
      size_t from = pending.size();
      skip();
      if (p < end && *p == '}') {
        p++;
      } else {
        for (;;) {
          if (p >= end || *p != '"') return false;
          p++;
          uint32_t k = add(J_STRING);
          if (!string(k)) return false;
          skip();
          if (p >= end || *p++ != ':') return false;
          uint32_t v;
          if (!value(&v)) return false;
          pending.push_back(k);
          pending.push_back(v);
          skip();
          if (p >= end) return false;
          char d = *p++;
          if (d == '}') break;
          if (d != ',') return false;
          skip();
        }
      }
      close(node, from);
      depth--;
      break;
    }
    case 't':
      if (!literal("true", 4)) return false;
      node = add(J_TRUE);
      break;
    case 'f':
      if (!literal("false", 5)) return false;
      node = add(J_FALSE);
      break;
    case 'n':
      if (!literal("null", 4)) return false;
      node = add(J_NULL);
      break;
    default:
      node = add(J_INT);
      if (!number(node)) return false;
      break;
    }
    *out = node;
    return true;
  }
};

// Parses text into doc; false where json.decode would raise. Node numbers are 32 bits: a text
// of 4 GiB or more is left to json.decode.
bool wr_parse(lua_State *L, const char *text, size_t len, Doc *doc) {
  if (len >= 0xFFFFFFF0u) return false;
  doc->text = text;
  // About one value per 7 bytes in a saved world; room the pages are never touched for costs
  // nothing, a vector that grows costs a copy.
  doc->nodes.reserve(len / 5 + 16);
  doc->kids.reserve(len / 5 + 16);
  Parser ps{L, doc, text, text + len, 0, {}};
  uint32_t root;
  if (!ps.value(&root)) return false;
  ps.skip();
  if (ps.p < ps.end) return false;
  doc->root = root;
  return true;
}

// json.null, as the json library pushes it.
void push_null(lua_State *L) {
  if (lua_getglobal(L, "json") == LUA_TTABLE) {
    lua_getfield(L, -1, "null");
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_pushnil(L); // no json library: null reads as absent
}

// Pushes node as json.decode would have made it.
void push_json(lua_State *L, const Doc &doc, uint32_t i) {
  const JNode &n = doc.at(i);
  luaL_checkstack(L, 4, "JSON nested too deeply");
  switch (n.kind) {
  case J_NULL: push_null(L); break;
  case J_FALSE: lua_pushboolean(L, 0); break;
  case J_TRUE: lua_pushboolean(L, 1); break;
  case J_INT: lua_pushinteger(L, (lua_Integer)n.i); break;
  case J_FLOAT: lua_pushnumber(L, n.d); break;
  case J_STRING: {
    std::string_view s = doc.str(n);
    lua_pushlstring(L, s.data(), s.size());
    break;
  }
  case J_ARRAY:
    lua_createtable(L, (int)n.count, 0);
    for (uint32_t k = 0; k < n.count; k++) {
      push_json(L, doc, doc.kid(n, k));
      lua_rawseti(L, -2, (lua_Integer)k + 1);
    }
    break;
  case J_OBJECT:
    lua_createtable(L, 0, (int)n.count);
    for (uint32_t k = 0; k < n.count; k++) {
      push_json(L, doc, doc.kid(n, 2 * k));
      push_json(L, doc, doc.kid(n, 2 * k + 1));
      lua_rawset(L, -3);
    }
    break;
  }
}

// ---- Reading the document as script tables ----

bool is_table(const JNode &n) { return n.kind == J_ARRAY || n.kind == J_OBJECT; }

// An array, or an empty object (both decode to a table with keys 1..n only).
bool is_array(const JNode &n) { return n.kind == J_ARRAY || (n.kind == J_OBJECT && n.count == 0); }

// The type() name of the value json.decode makes of n.
const char *type_name(const JNode &n) {
  switch (n.kind) {
  case J_NULL: return "userdata";
  case J_FALSE: case J_TRUE: return "boolean";
  case J_INT: case J_FLOAT: return "number";
  case J_STRING: return "string";
  default: return "table";
  }
}

bool is_num(const JNode &n) { return n.kind == J_INT || n.kind == J_FLOAT; }
double num(const JNode &n) { return n.kind == J_INT ? (double)n.i : n.d; }

// The member `key` of an object (the last one of that name), or null.
const JNode *member(const Doc &doc, const JNode &obj, std::string_view key) {
  if (obj.kind != J_OBJECT) return nullptr;
  if (!(obj.flags & J_DUPS)) {
    for (uint32_t k = 0; k < obj.count; k++)
      if (doc.str(doc.at(doc.kid(obj, 2 * k))) == key) return &doc.at(doc.kid(obj, 2 * k + 1));
    return nullptr;
  }
  for (uint32_t k = obj.count; k-- > 0;)
    if (doc.str(doc.at(doc.kid(obj, 2 * k))) == key) return &doc.at(doc.kid(obj, 2 * k + 1));
  return nullptr;
}

// Calls f(key node, value node) for each member an object's table holds: a repeated key once, at
// its last place, with its last value. Arrays give their elements with keys 1..n (key null).
template <class F> void each_member(const Doc &doc, const JNode &t, F f) {
  if (t.kind == J_ARRAY) {
    for (uint32_t k = 0; k < t.count; k++) f(nullptr, k + 1, doc.at(doc.kid(t, k)));
    return;
  }
  if (t.kind != J_OBJECT) return;
  if (!(t.flags & J_DUPS)) {
    for (uint32_t k = 0; k < t.count; k++) f(&doc.at(doc.kid(t, 2 * k)), 0, doc.at(doc.kid(t, 2 * k + 1)));
    return;
  }
  auto key = [&](uint32_t k) { return doc.str(doc.at(doc.kid(t, 2 * k))); };
  std::vector<char> later; // 1 where a later member has the same key
  if (t.count > 8) {
    later.assign(t.count, 0);
    std::unordered_map<std::string_view, char> seen;
    for (uint32_t k = t.count; k-- > 0;)
      if (!seen.emplace(key(k), 1).second) later[k] = 1;
  }
  for (uint32_t k = 0; k < t.count; k++) {
    if (t.count > 8) {
      if (later[k]) continue;
    } else {
      bool dup = false;
      for (uint32_t j = k + 1; j < t.count && !dup; j++) dup = key(j) == key(k);
      if (dup) continue;
    }
    f(&doc.at(doc.kid(t, 2 * k)), 0, doc.at(doc.kid(t, 2 * k + 1)));
  }
}

// Whether n is an array of numbers (an empty one included).
bool numbers(const Doc &doc, const JNode &n) {
  if (!is_array(n)) return false;
  for (uint32_t k = 0; k < (n.kind == J_ARRAY ? n.count : 0); k++)
    if (!is_num(doc.at(doc.kid(n, k)))) return false;
  return true;
}

uint32_t array_len(const JNode &n) { return n.kind == J_ARRAY ? n.count : 0; }

// ---- One load ----

struct TableType {
  const char *name;
  int n;   // numbers a value has, or 0
  int key; // numbers per key of a sequence, or 0
};

// Table value types: how many numbers a value has (or the size of one key of a sequence).
constexpr TableType table_types[] = {
    {"Vector2", 2, 0}, {"UDim", 2, 0},           {"NumberRange", 2, 0},   {"UDim2", 4, 0},
    {"CFrame", 12, 0}, {"Ray", 6, 0},            {"NumberSequence", 0, 3}, {"ColorSequence", 0, 4},
};

const TableType *table_type(std::string_view name) {
  for (const TableType &t : table_types)
    if (name == t.name) return &t;
  return nullptr;
}

// Attribute values of table types, written as an object with one member named after the type.
bool attr_table_type(std::string_view name) {
  return name == "UDim2" || name == "UDim" || name == "Vector2" || name == "NumberRange" || name == "CFrame";
}

// The fixed fields every part has, written as a script writes them.
enum PartField : uint8_t {
  PF_POSITION, PF_SIZE, PF_ORIENTATION, PF_COLOR, PF_TRANSPARENCY, PF_REFLECTANCE, PF_ANCHORED,
  PF_CANCOLLIDE, PF_CASTSHADOW, PF_CANTOUCH, PF_CANQUERY, PF_MASSLESS, PF_LOCKED, PF_SHAPE,
};
enum FieldKind : uint8_t { FK_V3, FK_RGB, FK_NUMBER, FK_BOOLEAN, FK_SHAPE, FK_STRING };

struct FieldRow {
  const char *name;
  PartField field;
  FieldKind kind;
};

constexpr FieldRow part_fields[] = {
    {"Position", PF_POSITION, FK_V3},         {"Size", PF_SIZE, FK_V3},
    {"Orientation", PF_ORIENTATION, FK_V3},   {"Color", PF_COLOR, FK_RGB},
    {"Transparency", PF_TRANSPARENCY, FK_NUMBER}, {"Reflectance", PF_REFLECTANCE, FK_NUMBER},
    {"Anchored", PF_ANCHORED, FK_BOOLEAN},    {"CanCollide", PF_CANCOLLIDE, FK_BOOLEAN},
    {"CastShadow", PF_CASTSHADOW, FK_BOOLEAN}, {"CanTouch", PF_CANTOUCH, FK_BOOLEAN},
    {"CanQuery", PF_CANQUERY, FK_BOOLEAN},    {"Massless", PF_MASSLESS, FK_BOOLEAN},
    {"Locked", PF_LOCKED, FK_BOOLEAN},        {"Shape", PF_SHAPE, FK_SHAPE},
};

const FieldRow *part_field(std::string_view key) {
  for (const FieldRow &r : part_fields)
    if (key == r.name) return &r;
  return nullptr;
}

// Members of an instance object read in a fixed order after the part fields.
enum ItemMember { IM_ID, IM_FILE, IM_VALUE, IM_PROPS, IM_ATTRIBUTES, IM_TAGS, IM_CHILDREN, IM_COUNT, IM_HEAD, IM_NONE };

ItemMember item_member(std::string_view key) {
  static constexpr std::string_view names[] = {"Id", "File", "Value", "Props", "Attributes", "Tags", "Children"};
  for (int k = 0; k < IM_COUNT; k++)
    if (key == names[k]) return (ItemMember)k;
  return key == "ClassName" || key == "Name" ? IM_HEAD : IM_NONE;
}

// Value objects whose Value the engine keeps in its own fields, with the kind of JSON value.
FieldKind value_kind(std::string_view cls, bool *found) {
  *found = true;
  if (cls == "StringValue") return FK_STRING;
  if (cls == "NumberValue" || cls == "IntValue") return FK_NUMBER;
  if (cls == "BoolValue") return FK_BOOLEAN;
  if (cls == "Vector3Value") return FK_V3;
  if (cls == "Color3Value") return FK_RGB;
  *found = false;
  return FK_NUMBER;
}

// A number as a table key: the language keeps a float with an integer value as that integer.
struct NumKey {
  bool is_int;
  int64_t i;
  double d;
  bool operator==(const NumKey &o) const { return is_int == o.is_int && (is_int ? i == o.i : d == o.d); }
};
struct NumKeyHash {
  size_t operator()(const NumKey &k) const {
    return k.is_int ? std::hash<int64_t>()(k.i) : std::hash<double>()(k.d);
  }
};

NumKey num_key(const JNode &n) {
  if (n.kind == J_INT) return {true, n.i, 0};
  double d = n.d;
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::floor(d) == d) return {true, (int64_t)d, 0};
  return {false, 0, d};
}

// A path segment: the section name, then ".Name" or ".#index" per level.
struct Seg {
  std::string_view name;
  int index;
  bool named;
};

struct Ref {
  int holder; // anchors index of the instance holding the property
  std::string name;
  NumKey id;
  uint32_t id_node;
  std::string path;
};

struct Load {
  lua_State *L;
  const Doc *doc;
  int targets;     // stack index of the targets table
  int anchors;     // stack index of a table keeping referenced and referring instances alive
  int anchored = 0;
  bool paste = false;
  std::vector<Seg> segs;
  std::unordered_map<NumKey, int, NumKeyHash> ids; // Id -> anchors index
  std::vector<Ref> refs;
  std::unordered_map<std::string, const ClassRow *> classes; // by the file's class text
  std::unordered_map<std::string, const ClassProps *> props; // by class text
  std::unordered_map<std::string_view, int> mts;             // table type -> 1 present, 0 absent
};

std::string path_of(const Load &ld) {
  std::string s;
  for (size_t k = 0; k < ld.segs.size(); k++) {
    const Seg &g = ld.segs[k];
    if (k) s += '.';
    if (g.named)
      s.append(g.name.data(), g.name.size());
    else
      s += "#" + std::to_string(g.index);
  }
  return s;
}

void warn_at(const std::string &path, const std::string &msg) {
  con_add(CON_WARN, ("World file: " + path + ": " + msg).c_str());
}
void warn(const Load &ld, const std::string &msg) { warn_at(path_of(ld), msg); }

std::string sv(std::string_view s) { return std::string(s); }

// tostring of the value json.decode makes of n (addresses of tables and json.null included).
std::string tostr(lua_State *L, const Doc &doc, const JNode &n) {
  push_json(L, doc, (uint32_t)(&n - doc.nodes.data()));
  size_t len = 0;
  const char *s = luaL_tolstring(L, -1, &len);
  std::string out(s, len);
  lua_pop(L, 2);
  return out;
}

// tostring of a table key: the text of a string key, or the number of an array's element.
std::string key_text(const Doc &doc, const JNode *key, uint32_t index) {
  return key ? sv(doc.str(*key)) : std::to_string(index);
}

const ClassRow *class_of(Load &ld, std::string_view cls) {
  auto it = ld.classes.find(std::string(cls));
  if (it != ld.classes.end()) return it->second;
  std::string c(cls);
  const ClassRow *row = class_info(c.c_str()); // the text up to a zero byte, as natives read it
  ld.classes.emplace(c, row);
  return row;
}

const ClassProps *props_of(Load &ld, const std::string &cls) {
  auto it = ld.props.find(cls);
  if (it != ld.props.end()) return it->second;
  const ClassProps *cp = props_for(cls.c_str());
  ld.props.emplace(cls, cp);
  return cp;
}

// The descriptor of property `name` of a class's list, or null.
const PropDesc *desc_of(const ClassProps *cp, std::string_view name) {
  if (!cp || name.size() > 200 || memchr(name.data(), 0, name.size())) return nullptr;
  char buf[208];
  memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  int id = prop_id(buf);
  if (id < 0) return nullptr;
  int slot = cp->index[id];
  return slot >= 0 ? cp->descs[slot] : nullptr;
}

// Whether the runtime registered the metatable of a table value type.
bool has_type_mt(Load &ld, const char *name) {
  auto it = ld.mts.find(name);
  if (it != ld.mts.end()) return it->second != 0;
  push_type_mt(ld.L, name);
  int present = lua_istable(ld.L, -1);
  lua_pop(ld.L, 1);
  ld.mts.emplace(name, present);
  return present;
}

// ---- Values ----

// Pushes a value of a table type from an array of numbers; or answers why not.
bool push_table_value(Load &ld, const char *name, const JNode &arr, std::string *err) {
  const TableType *shape = table_type(name);
  const Doc &doc = *ld.doc;
  char buf[160];
  if (!numbers(doc, arr)) {
    *err = std::string(name) + " expects an array of numbers";
    return false;
  }
  if (array_len(arr) > (1u << 30)) { // beyond any table the state could make
    *err = std::string(name) + " expects an array of numbers";
    return false;
  }
  int n = (int)array_len(arr);
  if (shape->n && n != shape->n) {
    snprintf(buf, sizeof buf, "%s expects %d numbers, got %d", name, shape->n, n);
    *err = buf;
    return false;
  }
  if (shape->key && n % shape->key != 0) {
    snprintf(buf, sizeof buf, "%s expects %d numbers per key, got %d numbers", name, shape->key, n);
    *err = buf;
    return false;
  }
  if (!has_type_mt(ld, shape->name)) { // the table's own text: the cache keeps it as its key
    *err = std::string("the runtime has no ") + name + " type";
    return false;
  }
  lua_State *L = ld.L;
  lua_createtable(L, n, 0); // the numbers in the array part, as a read-only value keeps them
  for (int k = 0; k < n; k++) {
    const JNode &e = doc.at(doc.kid(arr, (uint32_t)k));
    if (e.kind == J_INT)
      lua_pushinteger(L, (lua_Integer)e.i);
    else
      lua_pushnumber(L, e.d);
    lua_rawseti(L, -2, k + 1);
  }
  push_type_mt(L, shape->name);
  lua_setmetatable(L, -2);
  return true;
}

// Three numbers of an array, or false.
bool three(const Doc &doc, const JNode &arr, double out[3]) {
  if (!numbers(doc, arr) || array_len(arr) != 3) return false;
  for (uint32_t k = 0; k < 3; k++) out[k] = num(doc.at(doc.kid(arr, k)));
  return true;
}

float clamp01(double x) {
  if (!(x > 0)) return 0;
  return x > 1 ? 1.0f : (float)x;
}

// Pushes a value of one of the simple kinds (the part fields and Values); or answers why not.
bool push_simple(Load &ld, FieldKind kind, const char *expects, const JNode &v, std::string *err) {
  lua_State *L = ld.L;
  double d[3];
  switch (kind) {
  case FK_V3:
    if (!three(*ld.doc, v, d)) {
      *err = "Vector3 expects an array of 3 numbers";
      return false;
    }
    v3_push3(L, (float)d[0], (float)d[1], (float)d[2]);
    return true;
  case FK_RGB:
    if (!three(*ld.doc, v, d)) {
      *err = "Color3 expects an array of 3 numbers (0 to 255)";
      return false;
    }
    c3_push(L, clamp01(d[0] / 255), clamp01(d[1] / 255), clamp01(d[2] / 255));
    return true;
  default: break;
  }
  if (std::string_view(type_name(v)) != expects) {
    *err = std::string("expects a ") + expects + ", got " + type_name(v);
    return false;
  }
  push_json(L, *ld.doc, (uint32_t)(&v - ld.doc->nodes.data()));
  return true;
}

// Checks a part field's value; answers why it can't be written, or "" when it can.
std::string check_field(const Load &ld, const FieldRow &f, const JNode &v, double d[3]) {
  switch (f.kind) {
  case FK_V3:
    return three(*ld.doc, v, d) ? "" : "Vector3 expects an array of 3 numbers";
  case FK_RGB:
    return three(*ld.doc, v, d) ? "" : "Color3 expects an array of 3 numbers (0 to 255)";
  case FK_NUMBER:
    if (is_num(v)) {
      d[0] = num(v);
      return "";
    }
    return std::string("expects a number, got ") + type_name(v);
  case FK_BOOLEAN:
    if (v.kind == J_TRUE || v.kind == J_FALSE) return "";
    return std::string("expects a boolean, got ") + type_name(v);
  case FK_SHAPE: {
    std::string_view s = v.kind == J_STRING ? ld.doc->str(v) : std::string_view();
    if (s == "Ball" || s == "Cylinder" || s == "Block") return "";
    return "Shape expects Ball, Cylinder or Block";
  }
  case FK_STRING: break; // no part field is a text
  }
  return "";
}

// Writes a checked part field of a part made by this load, as the member write of the same value
// (a Vector3, a Color3 from 0..255, a number, a boolean, a PartType name) stores it.
void write_field(const Load &ld, Instance *inst, const FieldRow &f, const JNode &v, const double d[3]) {
  switch (f.field) {
  case PF_POSITION: for (int k = 0; k < 3; k++) inst->position[k] = (float)d[k]; break;
  case PF_SIZE:
    for (int k = 0; k < 3; k++) {
      float x = (float)d[k];
      inst->size[k] = x >= 0.05f ? x : 0.05f;
    }
    break;
  case PF_ORIENTATION: for (int k = 0; k < 3; k++) inst->orientation[k] = (float)d[k]; break;
  case PF_COLOR: for (int k = 0; k < 3; k++) inst->color[k] = clamp01(d[k] / 255); break;
  case PF_TRANSPARENCY: inst->transparency = clamp01(d[0]); break;
  case PF_REFLECTANCE: inst->reflectance = clamp01(d[0]); break;
  case PF_ANCHORED:
    inst->anchored = v.kind == J_TRUE;
    if (inst->anchored) memset(inst->linear_velocity, 0, sizeof inst->linear_velocity);
    break;
  case PF_CANCOLLIDE: inst->can_collide = v.kind == J_TRUE; break;
  case PF_CASTSHADOW: inst->cast_shadow = v.kind == J_TRUE; break;
  case PF_CANTOUCH: inst->can_touch = v.kind == J_TRUE; break;
  case PF_CANQUERY: inst->can_query = v.kind == J_TRUE; break;
  case PF_MASSLESS: inst->massless = v.kind == J_TRUE; break;
  case PF_LOCKED: inst->locked = v.kind == J_TRUE; break;
  case PF_SHAPE: {
    std::string name(ld.doc->str(v));
    if (const EnumItemRow *row = enum_find_name("PartType", name.c_str())) inst->shape = row->value;
    break;
  }
  }
}

// ---- Protected writes ----

// (target, key, value): target[key] = value, through the target's own member write.
int assign_body(lua_State *L) {
  lua_settop(L, 3);
  lua_settable(L, 1);
  return 0;
}

// Runs f with the n values on top of the stack, protected; answers false with the error's text
// in *err when it raised. The values are taken off the stack either way.
bool protect(lua_State *L, lua_CFunction f, int n, std::string *err) {
  lua_pushcfunction(L, f);
  lua_insert(L, -n - 1);
  if (lua_pcall(L, n, 0, 0) == LUA_OK) return true;
  size_t len = 0;
  const char *s = luaL_tolstring(L, -1, &len);
  err->assign(s, len);
  lua_pop(L, 2);
  return false;
}

// A protected member write of the value on top of the stack (taken off).
bool assign_top(lua_State *L, int target, const char *key, std::string *err) {
  lua_pushvalue(L, target);
  lua_pushstring(L, key);
  lua_rotate(L, -3, 2); // target, key, value
  return protect(L, assign_body, 3, err);
}

// ---- Properties, attributes and tags ----

// A saved property value pushed for setRaw. Answers 1 when pushed; 0 with *err set (or empty for
// "leave the default": an enum without an item); 2 for an Instance reference (resolved once
// every instance exists).
int push_prop_value(Load &ld, const PropDesc *d, const JNode &v, std::string *err) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  const char *t = type_names[d->type];
  double x[3];
  switch (d->type) {
  case PT_NUMBER: case PT_INT:
    if (is_num(v)) {
      push_json(L, doc, (uint32_t)(&v - doc.nodes.data()));
      return 1;
    }
    break;
  case PT_BOOL:
    if (v.kind == J_TRUE || v.kind == J_FALSE) {
      lua_pushboolean(L, v.kind == J_TRUE);
      return 1;
    }
    break;
  case PT_STRING: case PT_CONTENT: case PT_ENUM:
    if (v.kind == J_STRING) {
      std::string_view s = doc.str(v);
      if (d->type == PT_ENUM && s.empty()) {
        err->clear();
        return 0;
      }
      lua_pushlstring(L, s.data(), s.size());
      return 1;
    }
    break;
  case PT_BRICKCOLOR:
    if (is_num(v)) {
      if (const BrickColorRow *row = bc_by_number(num_to_int(num(v)))) {
        bc_push(L, row);
        return 1;
      }
      *err = tostr(L, doc, v) + " is not a BrickColor number";
      return 0;
    }
    break;
  case PT_VECTOR3:
    if (!three(doc, v, x)) {
      *err = "Vector3 expects an array of 3 numbers";
      return 0;
    }
    v3_push3(L, (float)x[0], (float)x[1], (float)x[2]);
    return 1;
  case PT_COLOR3:
    if (!three(doc, v, x)) {
      *err = "Color3 expects an array of 3 numbers (0 to 255)";
      return 0;
    }
    c3_push(L, clamp01(x[0] / 255), clamp01(x[1] / 255), clamp01(x[2] / 255));
    return 1;
  case PT_INSTANCE: {
    const JNode *ref = member(doc, v, "Ref");
    if (ref && is_num(*ref)) return 2;
    *err = "expects {\"Ref\": N}";
    return 0;
  }
  default:
    if (table_type(t)) return push_table_value(ld, t, v, err) ? 1 : 0;
    *err = std::string("has type ") + t + ", which world files don't hold";
    return 0;
  }
  std::string want = t;
  if (d->type == PT_ENUM) want = std::string("name of Enum.") + (d->enum_type ? d->enum_type : "nil");
  *err = "expects a " + want + ", got " + type_name(v);
  return 0;
}

// setRaw(holder, name, value on top of the stack: taken off), protected.
bool set_raw(lua_State *L, int holder, std::string_view name, std::string *err) {
  lua_pushvalue(L, holder);
  lua_pushlstring(L, name.data(), name.size());
  lua_rotate(L, -3, 2);
  return protect(L, face_setRaw, 3, err);
}

// Keeps the value at index alive until the load ends; answers its place in the anchors table.
int anchor(Load &ld, int index) {
  lua_pushvalue(ld.L, index);
  lua_rawseti(ld.L, ld.anchors, ++ld.anchored);
  return ld.anchored;
}

// Sets the Props members of the instance (or service) at stack index holder: a class's
// catalogued properties, read-only ones too.
void load_props(Load &ld, int holder, const std::string &cls, bool has_class, const JNode &props) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  if (!is_table(props)) {
    warn(ld, "Props is not an object; its properties were left out");
    return;
  }
  const ClassProps *cp = has_class ? props_of(ld, cls) : nullptr;
  int holder_anchor = 0;
  each_member(doc, props, [&](const JNode *key, uint32_t index, const JNode &v) {
    const PropDesc *d = key ? desc_of(cp, doc.str(*key)) : nullptr;
    if (!d) {
      warn(ld, cls + " has no property " + key_text(doc, key, index) + "; left out");
      return;
    }
    std::string_view name = doc.str(*key);
    if (d->flags & PF_NOSAVE) {
      warn(ld, "property " + sv(name) + " is not saved in world files; left out");
      return;
    }
    std::string err;
    int got = push_prop_value(ld, d, v, &err);
    if (got == 2) {
      const JNode &id = *member(doc, v, "Ref");
      if (num(id) == 0) return; // an empty reference
      if (!holder_anchor) holder_anchor = anchor(ld, holder);
      ld.refs.push_back(Ref{holder_anchor, sv(name), num_key(id), (uint32_t)(&id - doc.nodes.data()), path_of(ld)});
    } else if (got == 1) {
      std::string e;
      if (!set_raw(L, holder, name, &e)) warn(ld, "property " + sv(name) + ": " + e + "; left out");
    } else if (!err.empty()) {
      warn(ld, "property " + sv(name) + " " + err + "; left out");
    }
  });
}

bool attr_name_ok(std::string_view s) {
  if (s.empty() || s.size() > 100) return false;
  for (unsigned char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

void load_attributes(Load &ld, int inst, const JNode &attrs) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  if (!is_table(attrs)) {
    warn(ld, "Attributes is not an object; they were left out");
    return;
  }
  int store = 0;
  each_member(doc, attrs, [&](const JNode *key, uint32_t index, const JNode &v) {
    std::string err;
    bool pushed = false;
    if (!key || !attr_name_ok(doc.str(*key))) {
      err = "is not a valid attribute name (letters, digits and _ only, at most 100)";
    } else if (v.kind == J_STRING || is_num(v) || v.kind == J_TRUE || v.kind == J_FALSE) {
      push_json(L, doc, (uint32_t)(&v - doc.nodes.data()));
      pushed = true;
    } else if (is_table(v)) {
      // One member naming the type: the first entry of a one-entry table.
      const JNode *kind = nullptr;
      uint32_t kind_index = 0;
      const JNode *arr = nullptr;
      uint32_t entries = 0;
      each_member(doc, v, [&](const JNode *k, uint32_t i, const JNode &a) {
        if (entries++ == 0) {
          kind = k;
          kind_index = i;
          arr = &a;
        }
      });
      std::string_view kname = kind ? doc.str(*kind) : std::string_view();
      double x[3];
      if (entries != 1) {
        err = "must be a string, number, boolean or an object with one member naming its type";
      } else if (kind && kname == "Vector3") {
        if (three(doc, *arr, x)) {
          v3_push3(L, (float)x[0], (float)x[1], (float)x[2]);
          pushed = true;
        } else {
          err = "Vector3 expects an array of 3 numbers";
        }
      } else if (kind && kname == "Color3") {
        if (three(doc, *arr, x)) {
          c3_push(L, clamp01(x[0]), clamp01(x[1]), clamp01(x[2]));
          pushed = true;
        } else {
          err = "Color3 expects an array of 3 numbers (0 to 1)";
        }
      } else if (kind && kname == "BrickColor") {
        const BrickColorRow *row = is_num(*arr) ? bc_by_number(num_to_int(num(*arr))) : nullptr;
        if (row) {
          bc_push(L, row);
          pushed = true;
        } else {
          err = tostr(L, doc, *arr) + " is not a BrickColor number";
        }
      } else if (kind && attr_table_type(kname)) {
        std::string tname(kname);
        pushed = push_table_value(ld, tname.c_str(), *arr, &err);
      } else {
        err = "has the unknown type " + key_text(doc, kind, kind_index);
      }
    } else {
      err = std::string("has a value of type ") + type_name(v) + ", which attributes can't hold";
    }
    if (pushed) {
      if (!store) {
        push_uv_field(L, static_cast<Instance *>(lua_touserdata(L, inst)), "attrs");
        lua_insert(L, -2);
        store = lua_gettop(L) - 1;
      }
      std::string_view name = doc.str(*key);
      lua_pushlstring(L, name.data(), name.size());
      lua_insert(L, -2);
      lua_rawset(L, store);
    } else {
      warn(ld, "attribute " + key_text(doc, key, index) + " " + err + "; left out");
    }
  });
  if (store) lua_remove(L, store);
}

void load_tags(Load &ld, int inst, const JNode &tags) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  if (!is_array(tags)) {
    warn(ld, "Tags is not an array; they were left out");
    return;
  }
  push_uv_field(L, static_cast<Instance *>(lua_touserdata(L, inst)), "tags");
  for (uint32_t k = 0; k < array_len(tags); k++) {
    const JNode &tag = doc.at(doc.kid(tags, k));
    if (tag.kind == J_STRING) {
      std::string_view s = doc.str(tag);
      lua_pushlstring(L, s.data(), s.size());
      lua_pushboolean(L, 1);
      lua_rawset(L, -3);
    } else {
      warn(ld, "tag " + std::to_string(k + 1) + " is not a text; left out");
    }
  }
  lua_pop(L, 1);
}

// ---- Instances ----

// Builds one instance object and its children under the instance at stack index parent (which
// is set last, so a parent sees its new child complete). `placed`: the parent is a target, and
// the item goes in through a full Parent write; otherwise the parent is an instance of this
// load nobody sees yet. Every fault is a warning; only the script state's errors are raised.
void build(Load &ld, const JNode &item, int parent, bool placed, int index) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  char buf[96];
  if (!is_table(item)) {
    snprintf(buf, sizeof buf, "entry %d is not an object; left out", index);
    warn(ld, buf);
    return;
  }
  luaL_checkstack(L, 16, "the world is nested too deeply");
  const JNode *cls_node = member(doc, item, "ClassName");
  const JNode *name = member(doc, item, "Name");
  bool named = name && name->kind == J_STRING;
  ld.segs.push_back(Seg{named ? doc.str(*name) : std::string_view(), index, named});
  std::string_view cls = cls_node && cls_node->kind == J_STRING ? doc.str(*cls_node) : std::string_view();
  const ClassRow *row = cls_node && cls_node->kind == J_STRING ? class_of(ld, cls) : nullptr;
  if (!row) {
    warn(ld, "unknown class " + (cls_node && cls_node->kind == J_STRING ? "\"" + sv(cls) + "\"" : std::string("(none)")) +
                 "; left out with its children");
    ld.segs.pop_back();
    return;
  }
  Instance *inst = inst_create(L, row->name, nullptr);
  int self = lua_gettop(L);
  if (named) {
    std::string_view s = doc.str(*name);
    size_t n = strnlen(s.data(), s.size());
    if (n > 99) n = 99;
    memcpy(inst->name, s.data(), n);
    inst->name[n] = '\0';
  } else if (name) {
    warn(ld, "Name is not a text; the class name stands in");
  }
  const JNode *later[IM_COUNT] = {}; // read below, in a fixed order
  each_member(doc, item, [&](const JNode *key, uint32_t, const JNode &v) {
    std::string_view k = doc.str(*key);
    ItemMember m = item_member(k);
    if (m < IM_COUNT) later[m] = &v;
    if (m != IM_NONE) return;
    const FieldRow *f = part_field(k);
    if (!f) {
      warn(ld, "unknown member " + sv(k) + "; left out");
    } else if (!inst->is_part) {
      warn(ld, sv(cls) + " is not a part, so " + sv(k) + " was left out");
    } else {
      double d[3] = {0, 0, 0};
      std::string err = check_field(ld, *f, v, d);
      if (err.empty())
        write_field(ld, inst, *f, v, d);
      else
        warn(ld, sv(k) + " " + err + "; left out");
    }
  });
  if (const JNode *id = later[IM_ID]) {
    if (!is_num(*id) || !(num(*id) >= 1) || std::floor(num(*id)) != num(*id) || !std::isfinite(num(*id))) {
      warn(ld, "Id is not a whole number above 0; left out");
    } else {
      NumKey key = num_key(*id);
      if (ld.ids.count(key)) {
        std::string shown = key.is_int ? std::to_string(key.i) : tostr(L, doc, *id);
        warn(ld, "Id " + shown + " is used twice; this one was left out");
      } else {
        ld.ids.emplace(key, anchor(ld, self));
      }
    }
  }
  if (const JNode *file = later[IM_FILE]) {
    if (file->kind == J_STRING && (cls == "Script" || cls == "LocalScript" || cls == "ModuleScript")) {
      lua_pushcfunction(L, l_setFile);
      lua_pushvalue(L, self);
      std::string_view s = doc.str(*file);
      lua_pushlstring(L, s.data(), s.size());
      lua_call(L, 2, 0);
    } else {
      warn(ld, "File must be a text on a Script, LocalScript or ModuleScript; left out");
    }
  }
  if (const JNode *value = later[IM_VALUE]) {
    bool found;
    FieldKind kind = value_kind(cls, &found);
    if (found) {
      const char *expects = kind == FK_STRING ? "string" : kind == FK_NUMBER ? "number" : "boolean";
      std::string err;
      if (push_simple(ld, kind, expects, *value, &err)) {
        std::string e;
        if (!assign_top(L, self, "Value", &e)) warn(ld, "Value: " + e + "; left out");
      } else {
        warn(ld, "Value " + err + "; left out");
      }
    } else {
      warn(ld, sv(cls) + " keeps no Value of its own; left out");
    }
  }
  if (const JNode *props = later[IM_PROPS]) load_props(ld, self, sv(cls), true, *props);
  if (const JNode *attrs = later[IM_ATTRIBUTES]) load_attributes(ld, self, *attrs);
  if (const JNode *tags = later[IM_TAGS]) load_tags(ld, self, *tags);
  if (const JNode *children = later[IM_CHILDREN]) {
    if (is_array(*children)) {
      for (uint32_t k = 0; k < array_len(*children); k++) build(ld, doc.at(doc.kid(*children, k)), self, false, (int)k + 1);
    } else {
      warn(ld, "Children is not an array; they were left out");
    }
  }
  if (placed) {
    lua_pushvalue(L, parent);
    std::string e;
    if (!assign_top(L, self, "Parent", &e)) warn(ld, "can't be placed: " + e + "; left out");
  } else {
    set_parent_raw(L, inst, static_cast<Instance *>(lua_touserdata(L, parent)));
  }
  lua_settop(L, self - 1);
  ld.segs.pop_back();
}

struct ItemCall {
  Load *ld;
  const JNode *item;
  int index;
};

// (light userdata ItemCall, target, anchors): builds one item of a section; run protected, so an
// unexpected fault loses that item only. Stack indices are the frame's own: the load's anchors
// are at 3 here (the section puts its own index back).
int item_body(lua_State *L) {
  ItemCall *c = static_cast<ItemCall *>(lua_touserdata(L, 1));
  c->ld->anchors = 3;
  bool oom = false;
  try {
    build(*c->ld, *c->item, 2, true, c->index);
  } catch (const std::bad_alloc &) {
    oom = true; // the native heap ran out: a memory error of this item, as the state's own would be
  }
  if (oom) return luaL_error(L, "not enough memory");
  return 0;
}

// Builds the items of one section under its target (the value on top of the stack, popped).
void load_section(Load &ld, const char *section, const JNode &items) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  ld.segs.assign(1, Seg{section, 0, true});
  if (!is_array(items)) {
    warn(ld, "is not an array; left out");
  } else if (lua_isnil(L, -1)) {
    warn(ld, "has no place to load into; left out");
  } else {
    int target = lua_gettop(L), anchors = ld.anchors;
    for (uint32_t k = 0; k < array_len(items); k++) {
      ItemCall c{&ld, &doc.at(doc.kid(items, k)), (int)k + 1};
      lua_pushlightuserdata(L, &c);
      lua_pushvalue(L, target);
      lua_pushvalue(L, anchors);
      std::string e;
      bool ok = protect(L, item_body, 3, &e);
      ld.anchors = anchors;
      if (!ok) {
        ld.segs.assign(1, Seg{section, 0, true});
        warn(ld, "entry " + std::to_string(k + 1) + " failed: " + e);
      }
    }
  }
  lua_pop(L, 1);
  ld.segs.clear();
}

// Sets the Instance properties once every instance exists. A paste may refer to instances it
// does not carry (the copy numbered references across the whole game): those stay empty.
void resolve_refs(Load &ld) {
  lua_State *L = ld.L;
  for (const Ref &r : ld.refs) {
    auto it = ld.ids.find(r.id);
    if (it != ld.ids.end()) {
      lua_rawgeti(L, ld.anchors, r.holder);
      int holder = lua_gettop(L);
      lua_rawgeti(L, ld.anchors, it->second);
      std::string e;
      bool ok = set_raw(L, holder, r.name, &e);
      lua_pop(L, 1);
      if (!ok) warn_at(r.path, "property " + r.name + ": " + e + "; left out");
    } else if (!ld.paste) {
      warn_at(r.path, "property " + r.name + " refers to Id " + tostr(L, *ld.doc, ld.doc->at(r.id_node)) +
                          ", which is not in the file; left empty");
    }
  }
}

// The containers in file order; a whole world has one array for each.
constexpr const char *containers[] = {
    "World", "Environment", "Shared", "ServerScripts", "ServerOnly", "Screens", "StartingTools", "PlayerScripts",
    "CharacterScripts", "Teams", "Audio", "Chat", "PlayerSetup",
};

bool is_container(std::string_view s) {
  for (const char *c : containers)
    if (s == c) return true;
  return false;
}

// The members of the file's top object besides the container sections.
bool is_top_member(std::string_view s) {
  return s == "format" || s == "version" || s == "Gravity" || s == "Services" || s == "Items";
}

void load_services(Load &ld, const JNode &block) {
  lua_State *L = ld.L;
  const Doc &doc = *ld.doc;
  ld.segs.assign(1, Seg{"Services", 0, true});
  if (!is_table(block)) {
    warn(ld, "is not an object; left out");
    return;
  }
  each_member(doc, block, [&](const JNode *key, uint32_t index, const JNode &entry) {
    std::string_view name = key ? doc.str(*key) : std::string_view();
    bool known = key && (name == "World" || name == "Environment" || name == "PlayerSetup");
    int target = 0;
    if (key) {
      lua_pushlstring(L, name.data(), name.size());
      lua_gettable(L, ld.targets);
      if (lua_toboolean(L, -1))
        target = lua_gettop(L);
      else
        lua_pop(L, 1);
    }
    ld.segs.assign(1, Seg{"Services", 0, true});
    if (!known || !target) {
      warn(ld, key_text(doc, key, index) + " is not a service whose properties are saved; left out");
    } else {
      ld.segs.push_back(Seg{name, 0, true});
      if (!is_table(entry)) {
        warn(ld, "is not an object; left out");
      } else {
        each_member(doc, entry, [&](const JNode *k, uint32_t i, const JNode &v) {
          if (k && doc.str(*k) == "Props") {
            lua_getfield(L, target, "ClassName");
            size_t n = 0;
            const char *c = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
            std::string cls = c ? std::string(c, n) : std::string(luaL_tolstring(L, -1, nullptr));
            lua_settop(L, target);
            load_props(ld, target, cls, c != nullptr, v);
          } else if (!k || doc.str(*k) != "_") {
            warn(ld, "unknown member " + key_text(doc, k, i) + "; left out");
          }
        });
      }
    }
    if (target) lua_settop(L, target - 1);
  });
  ld.segs.clear();
}

// (text, targets) -> loaded. The body of readWorld, under the caller's protection.
int read_world(lua_State *L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    con_add(CON_ERROR, "World file can't be read: no text was given; nothing was loaded");
    lua_pushboolean(L, 0);
    return 1;
  }
  if (lua_type(L, 2) != LUA_TTABLE) {
    con_add(CON_ERROR, "World file can't be read: no places to load into were given; nothing was loaded");
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_settop(L, 2);
  size_t len = 0;
  const char *text = lua_tolstring(L, 1, &len);
  Doc doc;
  bool parsed;
  try {
    parsed = wr_parse(L, text, len, &doc);
  } catch (const std::bad_alloc &) {
    parsed = false;
    doc = Doc();
  }
  if (!parsed) {
    // The decoder's own words for what is wrong with the text.
    std::string why = "the text is not JSON the reader can take";
    if (lua_getglobal(L, "json") == LUA_TTABLE && lua_getfield(L, -1, "decode") == LUA_TFUNCTION) {
      lua_pushvalue(L, 1);
      if (lua_pcall(L, 1, 0, 0) != LUA_OK) why = luaL_tolstring(L, -1, nullptr);
    }
    lua_settop(L, 2);
    con_add(CON_ERROR, ("World file can't be read: " + why + "; nothing was loaded").c_str());
    lua_pushboolean(L, 0);
    return 1;
  }
  const JNode &top = doc.at(doc.root);
  const char *refusal = nullptr;
  std::string version_why;
  const JNode *format = member(doc, top, "format");
  const JNode *version = member(doc, top, "version");
  if (!is_table(top) || (top.kind == J_ARRAY && top.count > 0)) {
    refusal = "it is not a JSON object";
  } else if (!format || format->kind != J_STRING || doc.str(*format) != "vek-world") {
    refusal = "its format is not \"vek-world\"";
  } else if (!version || !is_num(*version) || num(*version) != 1) {
    version_why = "its version is " + (version ? tostr(L, doc, *version) : std::string("nil")) +
                  "; this runtime reads version 1";
    refusal = version_why.c_str();
  }
  if (refusal) {
    con_add(CON_ERROR, (std::string("World file can't be read: ") + refusal + "; nothing was loaded").c_str());
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_newtable(L);
  Load ld{};
  ld.L = L;
  ld.doc = &doc;
  ld.targets = 2;
  ld.anchors = lua_gettop(L);
  const JNode *items = member(doc, top, "Items");
  ld.paste = items && !member(doc, top, "World");
  each_member(doc, top, [&](const JNode *key, uint32_t, const JNode &) {
    std::string_view k = doc.str(*key);
    if (!is_top_member(k) && !is_container(k)) warn_at(sv(k), "is not a section of world files; left out");
  });
  if (const JNode *gravity = member(doc, top, "Gravity")) {
    if (!is_num(*gravity)) {
      warn_at("Gravity", "is not a number; left out");
    } else if (lua_getfield(L, 2, "World"), lua_toboolean(L, -1)) {
      int world = lua_gettop(L);
      push_json(L, doc, (uint32_t)(gravity - doc.nodes.data()));
      std::string e;
      if (!assign_top(L, world, "Gravity", &e)) warn_at("Gravity", e);
    }
    lua_settop(L, ld.anchors);
  }
  if (const JNode *services = member(doc, top, "Services")) load_services(ld, *services);
  for (const char *name : containers) {
    if (const JNode *section = member(doc, top, name)) {
      lua_getfield(L, 2, name);
      load_section(ld, name, *section);
    }
  }
  if (items) {
    lua_getfield(L, 2, "Items");
    load_section(ld, "Items", *items);
  }
  resolve_refs(ld);
  lua_pushboolean(L, 1);
  return 1;
}

} // namespace

// The collector pauses while a world is read: what a load makes stays alive, so marking it step
// by step as it grows is work thrown away, and the load makes almost no garbage of its own. The
// next steps after the load pay the debt as usual. A memory error still runs the emergency
// collection, so the state's memory cap holds.
struct GcPause {
  lua_State *L;
  bool was_running;
  explicit GcPause(lua_State *l) : L(l), was_running(lua_gc(l, LUA_GCISRUNNING) != 0) {
    if (was_running) lua_gc(L, LUA_GCSTOP);
  }
  ~GcPause() {
    if (was_running) lua_gc(L, LUA_GCRESTART);
  }
};

int l_readWorld(lua_State *L) {
  bool oom = false;
  try {
    GcPause pause(L);
    return read_world(L);
  } catch (const std::bad_alloc &) {
    oom = true; // the native heap ran out outside any one item
  }
  if (oom) luaL_error(L, "not enough memory");
  return 0;
}

int wr_decode(lua_State *L, const char *text, size_t len) {
  bool oom = false;
  try {
    Doc doc;
    if (!wr_parse(L, text, len, &doc)) return 0;
    push_json(L, doc, doc.root);
    return 1;
  } catch (const std::bad_alloc &) {
    oom = true;
  }
  if (oom) luaL_error(L, "not enough memory");
  return 0;
}
