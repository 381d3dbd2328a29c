// styles.cpp - Style sheets applied to GUI objects: the selector parser and matcher, the rules
// compiled per change, and the pass that restyles what changed before the GUI layout.
#include "styles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "state.h"

// ---- Selectors ----

namespace {

// The catalog's classes and every base class they name, numbered: what a selector may name.
const std::unordered_map<std::string, int> &known_classes() {
  static std::unordered_map<std::string, int> *known = nullptr;
  if (!known) {
    known = new std::unordered_map<std::string, int>();
    int n = 0;
    const ClassRow *rows = class_list(&n);
    known->emplace("Instance", 0);
    for (int i = 0; i < n; i++)
      for (const char *c = rows[i].name; c; c = superclass(c)) known->emplace(c, (int)known->size());
  }
  return *known;
}

// What the pass needs of a class: the numbers of its chain from itself to Instance, and whether
// it is of the catalog's GUI group. Cached by the class text's address (instances carry the
// registry row's own text); a small direct-mapped table in front of the map answers most.
struct ClassInfo {
  std::vector<int> chain;
  bool gui = false;
};

const ClassInfo &class_info_of(const char *cls) {
  static std::unordered_map<const char *, ClassInfo> infos;
  static struct {
    const char *cls;
    const ClassInfo *info;
  } recent[64];
  unsigned h = (unsigned)(((uintptr_t)cls >> 3) & 63);
  if (recent[h].cls == cls) return *recent[h].info;
  auto it = infos.find(cls);
  if (it == infos.end()) {
    ClassInfo info;
    for (const char *c = cls; c; c = superclass(c)) info.chain.push_back(style_class_id(c));
    const ClassRow *row = class_info(cls);
    info.gui = row && strcmp(row->category, "GUI") == 0;
    it = infos.emplace(cls, std::move(info)).first;
  }
  recent[h] = {cls, &it->second};
  return it->second;
}

bool isa_id(const char *cls, int base) {
  for (int c : class_info_of(cls).chain)
    if (c == base) return true;
  return false;
}

bool is_word_byte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Names after # and . may also hold '-' and any byte of a UTF-8 character.
bool is_name_byte(unsigned char c) { return is_word_byte(c) || c == '-' || c >= 0x80; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The compounds one selector may join: matching recurses once per compound.
constexpr size_t kMaxParts = 64;

struct Parser {
  const char *p;
  std::string *err;

  void skip_spaces() {
    while (is_space(*p)) p++;
  }
  bool fail(const std::string &why) {
    *err = why;
    return false;
  }
  // What stands at the parser's place, for messages.
  std::string here() const {
    if (!*p) return "the end";
    std::string s = "'";
    s += *p;
    return s + "'";
  }
  bool compound(StyleCompound *out, StyleComplex *counts) {
    const char *start = p;
    if (is_word_byte((unsigned char)*p) && !(*p >= '0' && *p <= '9')) {
      while (is_word_byte((unsigned char)*p)) p++;
      out->cls.assign(start, p);
      out->cls_id = style_class_id(out->cls);
      if (out->cls_id < 0) return fail(out->cls + " is not a class");
      counts->classes++;
    }
    while (*p == '#' || *p == '.') {
      char kind = *p++;
      const char *name = p;
      while (is_name_byte((unsigned char)*p)) p++;
      if (p == name) return fail(std::string("a name was expected after '") + kind + "'");
      if (kind == '#') {
        if (!out->id.empty()) return fail("a compound can name only one #Name");
        out->id.assign(name, p);
        counts->ids++;
      } else {
        out->tags.emplace_back(name, p);
        counts->tags++;
      }
    }
    if (p == start) return fail("a class, #Name or .tag was expected at " + here());
    return true;
  }
  bool complex(StyleComplex *out) {
    StyleCompound first;
    if (!compound(&first, out)) return false;
    out->parts.push_back(std::move(first));
    for (;;) {
      const char *before = p;
      skip_spaces();
      char comb = ' ';
      if (*p == '>') {
        comb = '>';
        p++;
        skip_spaces();
      } else if (*p == ',' || !*p) {
        return true;
      } else if (p == before) {
        return fail("a space, '>' or ',' was expected at " + here());
      }
      if (out->parts.size() == kMaxParts) return fail("a selector joins at most 64 compounds");
      StyleCompound next;
      if (!compound(&next, out)) return false;
      out->parts.push_back(std::move(next));
      out->combinators += comb;
    }
  }
};

// Whether inst matches compound c.
bool compound_matches(const StyleCompound &c, const Instance *inst, StyleHasTag has_tag, void *ctx) {
  if (c.cls_id >= 0 && !isa_id(inst->class_name, c.cls_id)) return false;
  if (!c.id.empty() && c.id != inst->name) return false;
  for (const std::string &t : c.tags)
    if (!has_tag(inst, t, ctx)) return false;
  return true;
}

// One right-to-left match. A descendant step tries every ancestor, and with several of them the
// tries multiply (a chain of Frames and "Frame Frame Frame ... TextButton" would take longer than
// the game lives). A match that passes kPlainTries compound tests starts over remembering the
// (part, instance) pairs found not to match, so that each is tried once: at most parts x depth.
constexpr long kPlainTries = 4096;

struct MatchRun {
  const StyleComplex &c;
  StyleHasTag has_tag;
  void *ctx;
  long tries = 0;
  bool memo = false;
  bool over = false; // past kPlainTries without the memo: give up and start over with it
  std::unordered_set<uint64_t> failed;
};

// k < kMaxParts: no two pairs share a key.
uint64_t pair_key(size_t k, const Instance *inst) { return (uint64_t)(uintptr_t)inst * kMaxParts + k; }

// Whether inst matches parts[0..k] of the run's selector, parts[k] on inst itself.
bool match_at(MatchRun &run, size_t k, const Instance *inst) {
  if (run.memo) {
    if (run.failed.count(pair_key(k, inst))) return false;
  } else if (++run.tries > kPlainTries) {
    run.over = true;
    return false;
  }
  bool ok = compound_matches(run.c.parts[k], inst, run.has_tag, run.ctx);
  if (ok && k > 0) {
    if (run.c.combinators[k - 1] == '>') {
      ok = inst->parent && match_at(run, k - 1, inst->parent);
    } else {
      ok = false;
      for (const Instance *a = inst->parent; a && !ok && !run.over; a = a->parent) ok = match_at(run, k - 1, a);
    }
  }
  if (!ok && run.memo) run.failed.insert(pair_key(k, inst));
  return ok;
}

} // namespace

int style_parse(const char *text, StyleSelector *out, std::string *err) {
  out->alternatives.clear();
  Parser ps{text ? text : "", err};
  ps.skip_spaces();
  if (!*ps.p) return 1; // blank: matches nothing, and is no fault
  for (;;) {
    StyleComplex c;
    if (!ps.complex(&c)) {
      out->alternatives.clear();
      return 0;
    }
    out->alternatives.push_back(std::move(c));
    ps.skip_spaces();
    if (!*ps.p) return 1;
    ps.p++; // the ','
    ps.skip_spaces();
    if (!*ps.p || *ps.p == ',') {
      out->alternatives.clear();
      *err = "a selector was expected after ','";
      return 0;
    }
  }
}

bool style_isa(const char *cls, const std::string &base) {
  int id = style_class_id(base);
  return cls && id >= 0 && isa_id(cls, id);
}

int style_class_id(const std::string &cls) {
  auto it = known_classes().find(cls);
  return it == known_classes().end() ? -1 : it->second;
}

bool style_match(const StyleComplex &c, const Instance *inst, StyleHasTag has_tag, void *ctx) {
  if (!inst || c.parts.empty()) return false;
  MatchRun run{c, has_tag, ctx, 0, false, false, {}};
  bool ok = match_at(run, c.parts.size() - 1, inst);
  if (!run.over) return ok;
  MatchRun careful{c, has_tag, ctx, 0, true, false, {}};
  return match_at(careful, c.parts.size() - 1, inst);
}

// ---- The pass ----

namespace {

// An instance remembered across frames: the record's address and its serial (serials are never
// reused, so a record freed and another made at the same address is told apart).
struct Held {
  Instance *inst;
  int32_t serial;
};

// One entry of a rule: the property and its value, evaluated once per change of the rule.
struct Entry {
  std::string name, text;
  int id = -1;        // property id; -1 when no class has such a property
  int key = 0;        // the value's key in the values table; 0 when it failed
  bool warned = false; // a wrong type or read-only property was reported
};

struct Rule {
  Instance *rule = nullptr;
  int32_t serial = 0;
  std::string selector_text, json;
  double priority = 0;
  StyleSelector sel;
  std::vector<Entry> entries;
  bool evaluated = false; // entries hold the values of json
  bool seen = false;      // found in this pass's sheets
};

// One rule alternative filed under the key of its rightmost compound.
struct Cand {
  Rule *rule;
  int alt;
  int specificity; // packed: ids, tags, classes, a byte each
  int order; // the rule's place among what its root gives
};

// What one linked root gives the objects below it: its links' rules in order, filed by key.
struct RootSet {
  Held root;
  std::vector<Rule *> rules;
  std::unordered_map<std::string, std::vector<Cand>> by_id, by_tag;
  std::vector<std::vector<Cand>> by_class; // by class number
  bool uses_tags = false; // some selector tests a tag
  int size = 0;           // rules
};

// A rule that matched an object: the specificity of its most specific matching alternative,
// and its order among everything the object's roots give (outer roots' rules first).
struct Match {
  Rule *rule;
  int specificity;
  int order;
};

// A Changed event to fire once the pass is over.
struct Note {
  Held obj;
  const char *prop;
};

struct Styles {
  lua_State *L = nullptr;           // the state the rules and values below belong to
  std::vector<Held> links;          // every StyleLink that was given a parent
  std::unordered_map<Instance *, int32_t> dirty; // restyle these and what is below them
  bool full = true;                 // restyle everything
  std::vector<uintptr_t> signature; // roots, links, sheets and rules of the last pass
  std::vector<std::unique_ptr<RootSet>> sets;
  std::vector<Held> styled_roots;   // the roots the last full pass styled below
  std::unordered_map<int32_t, std::unique_ptr<Rule>> rules; // by the StyleRule's serial
  int values_ref = -2;              // registry: key -> evaluated value
  int next_key = 1;
  std::vector<Note> notes;
  StylesStats stats;
  // Scratch of the object being styled.
  std::vector<Match> matches;
  std::vector<uint32_t> decided; // per slot: the stamp of the object that decided it
  uint32_t stamp = 0;
  std::unordered_map<const Instance *, std::vector<std::string>> tag_cache; // this pass's
  // Every property a rule of this state has set: only their slots can carry style flags, so
  // only they are looked at when a styled value may have to go back to its default.
  std::vector<int> styled_ids;
  std::vector<bool> is_styled_id = std::vector<bool>(PROP_MAX_IDS, false);
} S;

struct ClassNames {
  const char *link, *rule, *sheet;
  int id_sheet, id_selector, id_priority, id_json;
};

const ClassNames &names() {
  static ClassNames n = {class_info("StyleLink")->name, class_info("StyleRule")->name,
                         class_info("StyleSheet")->name, prop_intern("StyleSheet"), prop_intern("Selector"),
                         prop_intern("Priority"), prop_intern("PropertiesJson")};
  return n;
}

// Whether the GUI layer draws or reads objects of this class (the catalog's GUI group).
bool is_gui(const Instance *inst) { return class_info_of(inst->class_name).gui; }

// Whether the record held is still the live instance it was: the weak instance map still
// answers its address, with the same serial. Pushes nothing.
bool alive(lua_State *L, const Held &h) {
  if (!h.inst || g_engine.ref.instmap == -2) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.instmap);
  int t = lua_rawgetp(L, -1, h.inst);
  bool ok = t == LUA_TUSERDATA && h.inst->serial == h.serial && !h.inst->destroyed;
  lua_pop(L, 2);
  return ok;
}

bool is_root(const Instance *inst) {
  for (const auto &set : S.sets)
    if (set->root.inst == inst) return true;
  for (const Held &r : S.styled_roots)
    if (r.inst == inst) return true;
  return false;
}

// Whether inst is a root of the last pass or lies below one.
bool at_or_below_root(const Instance *inst) {
  for (const Instance *p = inst; p; p = p->parent)
    if (is_root(p)) return true;
  return false;
}

void mark_dirty(Instance *inst) { S.dirty[inst] = inst->serial; }

// Marks the roots at or below inst: what their selectors see above them (a name, a tag, where
// they lie) changed. Roots whose instance is gone are passed over.
void mark_roots_from(Instance *inst) {
  lua_State *L = g_engine.L;
  if (!L) return;
  auto check = [&](const Held &root) {
    if (!alive(L, root)) return;
    for (const Instance *p = root.inst; p; p = p->parent)
      if (p == inst) {
        mark_dirty(root.inst);
        return;
      }
  };
  for (const auto &set : S.sets) check(set->root);
  for (const Held &r : S.styled_roots) check(r);
}

void warn(const Instance *rule, const std::string &what) {
  char name[400];
  fullname(rule, name, sizeof name);
  std::string line = std::string("Style rule ") + name + ": " + what;
  con_add(CON_WARN, line.c_str());
}

// ---- Rules ----

// The instance's tags table pushed, or nothing pushed and false when it has none.
bool push_tags(lua_State *L, const Instance *inst) {
  inst_push(L, const_cast<Instance *>(inst));
  if (lua_type(L, -1) != LUA_TUSERDATA) {
    lua_pop(L, 1);
    return false;
  }
  if (lua_getiuservalue(L, -1, 1) != LUA_TTABLE) {
    lua_pop(L, 2);
    return false;
  }
  if (lua_getfield(L, -1, "tags") != LUA_TTABLE) {
    lua_pop(L, 3);
    return false;
  }
  lua_replace(L, -3);
  lua_pop(L, 1);
  return true;
}

// The tags of an instance, read once a pass: siblings ask the same ancestors again and again.
const std::vector<std::string> &tags_of(lua_State *L, const Instance *inst) {
  auto [it, fresh] = S.tag_cache.try_emplace(inst);
  if (fresh && push_tags(L, inst)) {
    int tags = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, tags)) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_toboolean(L, -1)) it->second.emplace_back(lua_tostring(L, -2));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return it->second;
}

bool lua_has_tag(const Instance *inst, const std::string &tag, void *ctx) {
  for (const std::string &t : tags_of(static_cast<lua_State *>(ctx), inst))
    if (t == tag) return true;
  return false;
}

// Drops a rule's values from the values table.
void drop_values(lua_State *L, Rule *r) {
  if (S.values_ref == -2) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, S.values_ref);
  for (Entry &e : r->entries)
    if (e.key) {
      lua_pushnil(L);
      lua_rawseti(L, -2, e.key);
    }
  lua_pop(L, 1);
  r->entries.clear();
}

// Parses the rule's selector; a selector that can't be read is one warning naming the rule, and
// the rule matches nothing.
void parse_selector(Rule *r) {
  std::string err;
  if (!style_parse(r->selector_text.c_str(), &r->sel, &err))
    warn(r->rule, "the selector \"" + r->selector_text + "\" can't be read (" + err + "); the rule applies to nothing");
}

// Evaluates the rule's entries through the prelude's styleRule, which answers {name, text, ok,
// value or message} rows (or raises when PropertiesJson can't be read). Every fault is one
// warning naming the rule and the entry; the rule keeps the entries that could be used.
void evaluate(lua_State *L, Rule *r) {
  drop_values(L, r);
  r->evaluated = true;
  S.stats.evaluations++;
  int top = lua_gettop(L);
  prelude_push_entry(L, PRE_STYLE_RULE);
  if (lua_isnil(L, -1)) { // a prelude without styles
    lua_settop(L, top);
    return;
  }
  inst_push(L, r->rule);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    warn(r->rule, std::string(msg ? msg : "its entries can't be read") + "; the rule sets nothing");
    lua_settop(L, top);
    return;
  }
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_settop(L, top);
    return;
  }
  int rows = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, S.values_ref);
  int values = lua_gettop(L);
  for (lua_Integer i = 1; lua_rawgeti(L, rows, i) == LUA_TTABLE; i++) {
    int row = lua_gettop(L);
    Entry e;
    lua_rawgeti(L, row, 1);
    lua_rawgeti(L, row, 2);
    const char *name = lua_tostring(L, -2), *text = lua_tostring(L, -1);
    e.name = name ? name : "";
    e.text = text ? text : "";
    lua_pop(L, 2);
    e.id = prop_id(e.name.c_str());
    lua_rawgeti(L, row, 3);
    bool ok = lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_rawgeti(L, row, 4);
    if (!ok) {
      const char *msg = lua_tostring(L, -1);
      warn(r->rule, e.name + " = " + e.text + " failed: " + (msg ? msg : "(error object is not a string)") +
                        "; the entry is skipped");
      lua_pop(L, 1);
    } else if (e.id < 0) {
      warn(r->rule, "no class has a property " + e.name + "; the entry is skipped");
      lua_pop(L, 1);
    } else {
      e.key = S.next_key++;
      lua_rawseti(L, values, e.key);
      if (!S.is_styled_id[e.id]) {
        S.is_styled_id[e.id] = true;
        S.styled_ids.push_back(e.id);
      }
    }
    r->entries.push_back(std::move(e));
    lua_settop(L, row - 1);
  }
  lua_settop(L, top);
}

// Brings a rule up to its instance: the selector parsed again when it changed, the entries
// evaluated again when they changed, or when a selector that matched nothing now may (a rule
// that applies to nothing runs none of its values). Answers whether anything changed.
bool update_rule(lua_State *L, Rule *r, Instance *inst) {
  const ClassNames &n = names();
  const char *selector = P_str(inst, n.id_selector), *json = P_str(inst, n.id_json);
  double priority = P_num(inst, n.id_priority);
  bool fresh = !r->rule, changed = false;
  r->rule = inst;
  r->serial = inst->serial;
  if (fresh || r->selector_text != selector) {
    r->selector_text = selector;
    parse_selector(r);
    changed = true;
  }
  if (fresh || r->json != json) {
    r->json = json;
    r->evaluated = false;
    changed = true;
  }
  if (fresh || r->priority != priority) {
    r->priority = priority;
    changed = true;
  }
  if (r->sel.alternatives.empty()) {
    if (r->evaluated) drop_values(L, r);
    r->evaluated = false;
  } else if (!r->evaluated) {
    evaluate(L, r);
    changed = true;
  }
  return changed;
}

// Reads the links, their sheets and the sheets' rules; recompiles the rules that changed.
// Answers whether anything changed that calls for a full restyle.
bool refresh_rules(lua_State *L) {
  const ClassNames &n = names();
  bool changed = false;
  // Links that lost their parent or their life leave the list.
  std::vector<Instance *> roots;
  size_t kept = 0;
  for (const Held &h : S.links) {
    if (!alive(L, h) || !h.inst->parent) {
      changed = true;
      continue;
    }
    S.links[kept++] = h;
    if (std::find(roots.begin(), roots.end(), h.inst->parent) == roots.end()) roots.push_back(h.inst->parent);
  }
  S.links.resize(kept);

  // First what the sheets hold (no script runs while their child lists are read), then the
  // rules brought up to date: evaluating a value runs game code, which may change the tree, so
  // the rules are anchored on the stack meanwhile.
  std::vector<uintptr_t> sig;
  std::vector<std::vector<Instance *>> found(roots.size());
  for (size_t ri = 0; ri < roots.size(); ri++) {
    Instance *root = roots[ri];
    sig.push_back((uintptr_t)root);
    sig.push_back((uintptr_t)root->serial);
    for (int c = 0; c < root->child_count; c++) {
      Instance *link = root->children[c];
      if (link->class_name != n.link) continue;
      Instance *sheet = P_inst(link, n.id_sheet);
      sig.push_back((uintptr_t)link);
      sig.push_back((uintptr_t)sheet);
      if (!sheet || sheet->destroyed || sheet->class_name != n.sheet) continue;
      for (int k = 0; k < sheet->child_count; k++) {
        Instance *rule = sheet->children[k];
        if (rule->class_name != n.rule) continue;
        sig.push_back((uintptr_t)rule);
        found[ri].push_back(rule);
      }
    }
  }
  int top = lua_gettop(L);
  size_t total = 0;
  for (auto &list : found) total += list.size();
  luaL_checkstack(L, (int)total + 8, "too many style rules");
  for (auto &list : found)
    for (Instance *rule : list) inst_push(L, rule);
  for (auto &kv : S.rules) kv.second->seen = false;
  std::vector<std::vector<Rule *>> per_root(roots.size());
  for (size_t ri = 0; ri < roots.size(); ri++)
    for (Instance *rule : found[ri]) {
      std::unique_ptr<Rule> &slot = S.rules[rule->serial];
      if (!slot) slot = std::make_unique<Rule>();
      Rule *r = slot.get();
      if (!r->seen && update_rule(L, r, rule)) changed = true;
      r->seen = true;
      per_root[ri].push_back(r);
    }
  lua_settop(L, top);
  for (auto it = S.rules.begin(); it != S.rules.end();) {
    if (it->second->seen) {
      ++it;
      continue;
    }
    drop_values(L, it->second.get());
    it = S.rules.erase(it);
  }
  if (sig != S.signature) changed = true;
  if (!changed && !S.full) return false;
  S.signature = std::move(sig);

  // The roots' sets, filed by the key of each alternative's rightmost compound: its #Name, else
  // its first tag, else its class.
  S.sets.clear();
  for (size_t ri = 0; ri < roots.size(); ri++) {
    auto set = std::make_unique<RootSet>();
    set->root = {roots[ri], roots[ri]->serial};
    set->rules = per_root[ri];
    for (size_t o = 0; o < set->rules.size(); o++) {
      Rule *r = set->rules[o];
      for (size_t a = 0; a < r->sel.alternatives.size(); a++) {
        const StyleComplex &c = r->sel.alternatives[a];
        auto byte = [](int count) { return count < 255 ? count : 255; };
        Cand cand = {r, (int)a, byte(c.ids) << 16 | byte(c.tags) << 8 | byte(c.classes), (int)o};
        if (c.tags) set->uses_tags = true;
        const StyleCompound &last = c.parts.back();
        if (!last.id.empty()) {
          set->by_id[last.id].push_back(cand);
        } else if (!last.tags.empty()) {
          set->by_tag[last.tags[0]].push_back(cand);
        } else {
          if ((int)set->by_class.size() <= last.cls_id) set->by_class.resize(last.cls_id + 1);
          set->by_class[last.cls_id].push_back(cand);
        }
      }
    }
    set->size = (int)set->rules.size();
    S.sets.push_back(std::move(set));
  }
  return true;
}

// ---- Styling one object ----

// Whether two values of a property of type d are the same.
bool slot_same(const PropDesc *d, const PropSlot *a, const PropSlot *b) {
  switch (d->type) {
  case PT_STRING: case PT_CONTENT: return strcmp(a->text ? a->text : "", b->text ? b->text : "") == 0;
  case PT_INSTANCE: return a->ref == b->ref;
  case PT_NUMBERSEQUENCE: case PT_COLORSEQUENCE: case PT_CFRAME: case PT_RAY:
    return a->count == b->count &&
           (a->count == 0 || (a->array && b->array && memcmp(a->array, b->array, sizeof(float) * a->count) == 0));
  default: return memcmp(a->v, b->v, sizeof a->v) == 0;
  }
}

// Puts value into slot (which then owns it) unless it holds the same already; answers whether
// it changed. value is emptied either way.
bool take_value(const PropDesc *d, PropSlot *slot, PropSlot *value) {
  bool same = slot_same(d, slot, value);
  if (same) {
    free(value->text);
    free(value->array);
  } else {
    free(slot->text);
    free(slot->array);
    memcpy(slot->v, value->v, sizeof slot->v);
    slot->text = value->text;
    slot->ref = value->ref;
    slot->array = value->array;
    slot->count = value->count;
  }
  *value = PropSlot{};
  return !same;
}

void note_change(Instance *inst, const PropDesc *d) {
  S.stats.writes++;
  if (!g_engine.editmode && inst->watch_changed) S.notes.push_back({{inst, inst->serial}, d->name});
}

void add_match(Rule *r, int specificity, int order) {
  for (Match &m : S.matches)
    if (m.rule == r && m.order == order) {
      if (specificity > m.specificity) m.specificity = specificity;
      return;
    }
  S.matches.push_back({r, specificity, order});
}

void try_cands(lua_State *L, const std::vector<Cand> &cands, int base, const Instance *inst) {
  for (const Cand &c : cands)
    if (style_match(c.rule->sel.alternatives[c.alt], inst, lua_has_tag, L)) add_match(c.rule, c.specificity, base + c.order);
}

// Styles one object with the sets of the roots above it (outermost first). values is the
// values table's stack index.
void style_object(lua_State *L, Instance *inst, const std::vector<RootSet *> &ctx, int values) {
  if (!inst->prop_list || !inst->prop_slots || !is_gui(inst)) return;
  // Tag reads and value conversions below push a few values at a time.
  luaL_checkstack(L, 24, "styling an object");
  S.stats.visited++;
  S.matches.clear();
  int base = 0;
  for (RootSet *set : ctx) {
    if (!set->by_id.empty()) {
      auto it = set->by_id.find(inst->name);
      if (it != set->by_id.end()) try_cands(L, it->second, base, inst);
    }
    for (int cls : class_info_of(inst->class_name).chain)
      if (cls >= 0 && cls < (int)set->by_class.size() && !set->by_class[cls].empty())
        try_cands(L, set->by_class[cls], base, inst);
    if (!set->by_tag.empty())
      for (const std::string &t : tags_of(L, inst)) {
        auto it = set->by_tag.find(t);
        if (it != set->by_tag.end()) try_cands(L, it->second, base, inst);
      }
    base += set->size;
  }
  // Strongest first: Priority, then specificity, then the later rule.
  std::sort(S.matches.begin(), S.matches.end(), [](const Match &a, const Match &b) {
    if (a.rule->priority != b.rule->priority) return a.rule->priority > b.rule->priority;
    if (a.specificity != b.specificity) return a.specificity > b.specificity;
    return a.order > b.order;
  });

  const int count = inst->prop_list->count;
  if ((int)S.decided.size() < count) S.decided.resize(count, 0);
  if (++S.stamp == 0) { // the stamps went round: start them over
    std::fill(S.decided.begin(), S.decided.end(), 0);
    S.stamp = 1;
  }
  for (const Match &m : S.matches) {
    for (Entry &e : m.rule->entries) {
      if (!e.key) continue;
      int slot = prop_slot(inst, e.id);
      if (slot < 0 || S.decided[slot] == S.stamp) continue;
      const PropDesc *d = inst->prop_list->descs[slot];
      PropSlot *s = &inst->prop_slots[slot];
      if (d->flags & PF_READONLY) {
        if (!e.warned) warn(m.rule->rule, e.name + " is read-only; the entry is skipped");
        e.warned = true;
        continue;
      }
      S.decided[slot] = S.stamp;
      if (s->flags & PROP_EXPLICIT) { // set on purpose: the style holds off
        s->flags |= PROP_HELD;
        continue;
      }
      lua_rawgeti(L, values, e.key);
      PropSlot value = {};
      int stored = prop_store(L, inst, d, &value, -1);
      lua_pop(L, 1);
      if (!stored) {
        S.decided[slot] = 0; // a weaker rule may still set it
        if (!e.warned) {
          lua_rawgeti(L, values, e.key);
          const char *got = luaL_typename(L, -1);
          warn(m.rule->rule, e.name + " = " + e.text + " is a " + got + ", which " + inst->class_name + "." + e.name +
                                 " can't take; the entry is skipped");
          lua_pop(L, 1);
        }
        e.warned = true;
        continue;
      }
      s->flags = static_cast<uint8_t>((s->flags & ~PROP_HELD) | PROP_STYLED);
      if (take_value(d, s, &value)) {
        prop_touch(inst, slot);
        note_change(inst, d);
      }
    }
  }
  // What no rule sets any more: a styled value goes back to the class default.
  for (int id : S.styled_ids) {
    int i = prop_slot(inst, id);
    if (i < 0) continue;
    PropSlot *s = &inst->prop_slots[i];
    if (!s->flags || S.decided[i] == S.stamp) continue;
    s->flags &= static_cast<uint8_t>(~PROP_HELD);
    if ((s->flags & (PROP_STYLED | PROP_EXPLICIT)) != PROP_STYLED) continue;
    const PropDesc *d = inst->prop_list->descs[i];
    PropSlot value = {};
    if (d->type == PT_INSTANCE) { // through the refs table
      lua_pushnil(L);
      prop_store(L, inst, d, &value, -1);
      lua_pop(L, 1);
    } else {
      set_default(&value, d);
    }
    s->flags = 0;
    if (take_value(d, s, &value)) {
      prop_touch(inst, i);
      note_change(inst, d);
    }
  }
}

RootSet *set_of(const Instance *inst) {
  for (auto &set : S.sets)
    if (set->root.inst == inst) return set.get();
  return nullptr;
}

// The sets of the roots strictly above inst, outermost first.
std::vector<RootSet *> context_of(const Instance *inst) {
  std::vector<RootSet *> ctx;
  for (const Instance *p = inst ? inst->parent : nullptr; p; p = p->parent)
    if (RootSet *set = set_of(p)) ctx.push_back(set);
  std::reverse(ctx.begin(), ctx.end());
  return ctx;
}

// Styles top (unless only_below) and everything below it, the sets of roots met on the way
// joining the context for what is below them.
void style_tree(lua_State *L, Instance *top, bool only_below, int values) {
  std::vector<RootSet *> ctx = context_of(top);
  if (!only_below) style_object(L, top, ctx, values);
  if (RootSet *own = set_of(top)) ctx.push_back(own);
  // The objects whose children the walk is in, each with the context its children see.
  std::vector<std::pair<const Instance *, size_t>> open{{top, ctx.size()}};
  inst_walk_below(top, [&](Instance *c) {
    while (open.back().first != c->parent) open.pop_back();
    ctx.resize(open.back().second);
    style_object(L, c, ctx, values);
    if (c->child_count) {
      if (RootSet *own = set_of(c)) ctx.push_back(own);
      open.push_back({c, ctx.size()});
    }
    return 1;
  });
}

// Whether some instance of list other than inst lies above inst.
bool has_ancestor_in(const Instance *inst, const std::vector<Instance *> &list) {
  for (const Instance *p = inst->parent; p; p = p->parent)
    if (std::find(list.begin(), list.end(), p) != list.end()) return true;
  return false;
}

int pass_body(lua_State *L) {
  lua_settop(L, 0);
  if (S.values_ref == -2) {
    lua_newtable(L);
    S.values_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  S.stats.passes++;
  if (refresh_rules(L)) S.full = true;

  // What to walk: on a full pass every root, new and old (a root that is one no more has its
  // styled values taken back); else the noted objects. Each is anchored on the stack, and only
  // the topmost of nested ones is walked.
  std::vector<Instance *> tops;
  bool full = S.full;
  if (full) {
    S.stats.full_passes++;
    std::vector<Held> roots;
    for (auto &set : S.sets) roots.push_back(set->root);
    for (const Held &h : S.styled_roots)
      if (alive(L, h)) roots.push_back(h);
    for (const Held &h : roots)
      if (std::find(tops.begin(), tops.end(), h.inst) == tops.end()) tops.push_back(h.inst);
    S.styled_roots.clear();
    for (auto &set : S.sets) S.styled_roots.push_back(set->root);
  } else {
    for (auto &[inst, serial] : S.dirty)
      if (alive(L, Held{inst, serial})) tops.push_back(inst);
  }
  S.dirty.clear();
  S.full = false;
  std::vector<Instance *> walk;
  for (Instance *t : tops)
    if (!has_ancestor_in(t, tops)) walk.push_back(t);
  luaL_checkstack(L, (int)walk.size() + 8, "too many style roots");
  for (Instance *t : walk) inst_push(L, t);
  lua_rawgeti(L, LUA_REGISTRYINDEX, S.values_ref);
  int values = lua_gettop(L);
  S.tag_cache.clear();
  for (Instance *t : walk) style_tree(L, t, full, values);
  S.tag_cache.clear();

  // The change events, once the tree is styled.
  std::vector<Note> notes;
  notes.swap(S.notes);
  for (const Note &n : notes) {
    if (!alive(L, n.obj)) continue;
    PreludeArg args[2] = {pre_inst(n.obj.inst), pre_string(n.prop)};
    prelude_invoke_logged(L, PRE_CHANGED, args, 2, 0);
  }
  return 0;
}

} // namespace

void styles_apply() {
  lua_State *L = g_engine.L;
  if (!L) return;
  if (S.L != L) { // another state: the links noted while its world loaded are kept
    std::vector<Held> links;
    links.swap(S.links);
    styles_reset();
    S.links.swap(links);
    S.L = L;
  }
  if (S.links.empty() && S.styled_roots.empty()) {
    S.dirty.clear();
    return;
  }
  engine_protected(L, pass_body, nullptr);
}

void styles_reset() {
  // The values live in the state being closed or already gone: only the keys are forgotten.
  S = Styles{};
}

void styles_note_parent(Instance *inst, Instance *parent) {
  if (!inst) return;
  if (inst->class_name == names().link) {
    if (parent) {
      bool known = false;
      for (const Held &h : S.links) known = known || (h.inst == inst && h.serial == inst->serial);
      if (!known) S.links.push_back({inst, inst->serial});
    }
    S.full = true;
    return;
  }
  if (S.links.empty() && S.styled_roots.empty()) return;
  if ((inst->parent && at_or_below_root(inst->parent)) || (parent && at_or_below_root(parent))) mark_dirty(inst);
  else mark_roots_from(inst); // a root, or something above one, moves
}

void styles_touch(Instance *inst) {
  if (!inst || (S.links.empty() && S.styled_roots.empty())) return;
  if (at_or_below_root(inst)) mark_dirty(inst);
  else mark_roots_from(inst); // selectors may name what lies above a root
}

int styles_native_touch(lua_State *L) {
  styles_touch(inst_check(L, 1));
  return 0;
}

const StylesStats &styles_stats() { return S.stats; }
