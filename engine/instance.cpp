// instance.cpp - Instance records: creation with class defaults, the tree, pinning, destruction,
// cloning, finders, full names, user values and attributes, and finalisation.
//
// Children arrays are allocated with the script state's own allocator (their owner is always a
// record of that state); str_value is C heap text, as every module that sets it expects.
#include "instance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "console.h"
#include "lauxlib.h"
#include "lua.h"
#include "lvekfast.h"
#include "prelude.h"
#include "props.h"
#include "script_face.h"
#include "state.h"
#include "styles.h"

namespace {

int serial_ = 0;         // creation counter of the process; the first instance gets 1
long live_ = 0;          // records made and not yet finalised
int ref_inst_mt = -2;    // the "vek.Instance" metatable of the current state
const void *inst_mtp = nullptr; // its address, for the one-call identity test

// keep_ref of a finalised record. A finaliser elsewhere may still hand the record to a script;
// it then reads as destroyed and is never parented again (its memory goes with the next cycle).
constexpr int32_t KEEP_FINALISED = -3;

// Class names outside the registry (DataModel, Player, the services) kept for the whole
// process, so a record never points at a caller's buffer. Never freed: records of any later
// state may point here.
struct NameNode {
  NameNode *next;
  char text[1];
};
NameNode *names_ = nullptr;

const char *intern_class_name(lua_State *L, const char *name) {
  for (NameNode *n = names_; n; n = n->next)
    if (strcmp(n->text, name) == 0) return n->text;
  size_t len = strlen(name);
  NameNode *n = static_cast<NameNode *>(malloc(sizeof(NameNode) + len));
  if (!n) luaL_error(L, "out of memory");
  memcpy(n->text, name, len + 1);
  n->next = names_;
  names_ = n;
  return n->text;
}

void copy_name(char *dst, const char *src) {
  size_t n = strlen(src);
  if (n > 99) n = 99;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

struct PartDefaults {
  const char *cls;
  int shape_kind;
  float size[3];
  unsigned char rgb[3];
  int anchored;
};

// Part classes by exact name; the last row stands for every other part class.
constexpr PartDefaults part_defaults[] = {
    {"SpawnLocation", 1, {12, 1, 12}, {163, 162, 165}, 1},
    {"WedgePart", 2, {4, 1, 2}, {163, 162, 165}, 0},
    {"CornerWedgePart", 3, {4, 1, 2}, {163, 162, 165}, 0},
    {"TrussPart", 4, {2, 10, 2}, {163, 162, 165}, 1},
    {"MeshPart", 5, {2, 2, 2}, {163, 162, 165}, 0},
    {"Seat", 6, {2, 1, 2}, {163, 162, 165}, 0},
    {"VehicleSeat", 7, {2, 1, 2}, {163, 162, 165}, 0},
    {"Sprite", 8, {4, 4, 1}, {255, 255, 255}, 1},
    {nullptr, 0, {4, 1, 2}, {163, 162, 165}, 0},
};

void apply_part_defaults(Instance *inst) {
  const PartDefaults *d = part_defaults;
  while (d->cls && strcmp(d->cls, inst->class_name) != 0) d++;
  inst->shape_kind = d->shape_kind;
  memcpy(inst->size, d->size, sizeof inst->size);
  for (int i = 0; i < 3; i++) inst->color[i] = d->rgb[i] / 255.0f;
  inst->anchored = d->anchored;
  inst->can_collide = 1;
}

void unref(lua_State *L, int32_t *ref) {
  if (*ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
  *ref = -2;
}

// The six engine-held signal references of a record, in the order they are released.
void each_signal(Instance *inst, int32_t *out[6]) {
  out[0] = &inst->sig_touched;
  out[1] = &inst->sig_died;
  out[2] = &inst->sig_heartbeat;
  out[3] = &inst->sig_child_added;
  out[4] = &inst->sig_character_added;
  out[5] = &inst->sig_chatted;
}

// inst_tree_edits' count.
uint64_t tree_edits = 0;

// Frees a children array with the state's allocator.
void free_children(lua_State *L, Instance *inst) {
  if (inst->children) {
    void *ud = nullptr;
    lua_Alloc f = lua_getallocf(L, &ud);
    f(ud, inst->children, sizeof(Instance *) * (size_t)inst->child_cap, 0);
  }
  if (inst->child_count) tree_edits++;
  inst->children = nullptr;
  inst->child_count = inst->child_cap = 0;
}

// Removes child from parent's array, keeping the order of the others.
// The child is looked for from both ends at once: destruction takes the last child first and
// a move often takes a child just added, so a parent of many children is not scanned whole
// for each of them.
void unlink_child(Instance *parent, Instance *child) {
  Instance **kids = parent->children;
  int at = -1;
  for (int lo = 0, hi = parent->child_count - 1; lo <= hi; lo++, hi--) {
    if (kids[hi] == child) {
      at = hi;
      break;
    }
    if (kids[lo] == child) {
      at = lo;
      break;
    }
  }
  if (at < 0) return;
  memmove(&kids[at], &kids[at + 1], sizeof(Instance *) * (size_t)(parent->child_count - at - 1));
  parent->child_count--;
  tree_edits++;
}

// Steps 2 to 4 of destruction for one instance whose children are gone. The caller anchors it.
void destroy_one(lua_State *L, Instance *inst) {
  inst->destroyed = 1;
  set_parent_raw(L, inst, nullptr);
  inst->internal = 1;
  int32_t *sigs[6];
  each_signal(inst, sigs);
  for (int32_t *ref : sigs) {
    if (*ref == -2) continue;
    prelude_invoke(L, PRE_DESTROY_SIGNAL, {pre_ref(*ref)});
    unref(L, ref);
  }
  if (inst->watch_changed) {
    prelude_invoke(L, PRE_FIRE_NAMED, {pre_inst(inst), pre_string("Destroying")});
    prelude_invoke(L, PRE_DESTROY_SIGNALS, {pre_inst(inst)});
  } else if (inst->kind >= KIND_STRINGVALUE && inst->kind <= KIND_REMOTEFUNCTION) {
    prelude_invoke(L, PRE_DESTROY_SIGNALS, {pre_inst(inst)});
  }
}

char *dup_text(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

// Copies one instance without its children (step 2 and 3 of cloning); the copy is left on
// top of the stack.
Instance *clone_one(lua_State *L, Instance *src, int src_index) {
  Instance *c = inst_create(L, src->class_name, src->name);
  memcpy(c->position, src->position, sizeof c->position);
  memcpy(c->size, src->size, sizeof c->size);
  memcpy(c->orientation, src->orientation, sizeof c->orientation);
  memcpy(c->linear_velocity, src->linear_velocity, sizeof c->linear_velocity);
  memcpy(c->color, src->color, sizeof c->color);
  c->transparency = src->transparency;
  c->anchored = src->anchored;
  c->can_collide = src->can_collide;
  c->can_touch = src->can_touch;
  c->can_query = src->can_query;
  c->massless = src->massless;
  c->cast_shadow = src->cast_shadow;
  c->reflectance = src->reflectance;
  c->shape = src->shape;
  c->archivable = src->archivable;
  c->locked = src->locked;
  c->walk_speed = src->walk_speed;
  c->jump_power = src->jump_power;
  c->health = src->health;
  c->max_health = src->max_health;
  memcpy(c->source, src->source, sizeof c->source);
  c->num_value = src->num_value;
  c->bool_value = src->bool_value;
  memcpy(c->vec_value, src->vec_value, sizeof c->vec_value);
  if (src->str_value) c->str_value = dup_text(src->str_value); // NULL when memory runs out
  props_copy(c, src);
  // User values: shallow copies of refs, attrs and tags, so Instance references keep pointing
  // at the source's targets.
  if (lua_type(L, src_index) != LUA_TUSERDATA) {
    lua_pushnil(L);
  } else if (lua_getiuservalue(L, src_index, 1) == LUA_TTABLE) {
    int uv = lua_gettop(L);
    lua_newtable(L);
    for (const char *key : {"refs", "attrs", "tags"}) {
      if (lua_getfield(L, uv, key) != LUA_TTABLE) {
        lua_pop(L, 1);
        continue;
      }
      int from = lua_gettop(L);
      lua_newtable(L);
      lua_pushnil(L);
      while (lua_next(L, from)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
      }
      lua_setfield(L, uv + 1, key);
      lua_pop(L, 1);
    }
    lua_setiuservalue(L, uv - 1, 1); // the copy sits just below the source's user value
  }
  lua_pop(L, 1); // the source's user value (or nil)
  return c;
}

int pin_body(lua_State *L) {
  inst_pin(L, static_cast<Instance *>(lua_touserdata(L, 1)), lua_touserdata(L, 2) != nullptr);
  return 0;
}

int get_attr_body(lua_State *L) {
  Instance *inst = static_cast<Instance *>(lua_touserdata(L, 1));
  const char *name = static_cast<const char *>(lua_touserdata(L, 2));
  push_uv_field(L, inst, "attrs");
  lua_getfield(L, -1, name);
  return 1;
}

int set_attr_body(lua_State *L) {
  Instance *inst = static_cast<Instance *>(lua_touserdata(L, 1));
  const char *name = static_cast<const char *>(lua_touserdata(L, 2));
  const char *text = static_cast<const char *>(lua_touserdata(L, 3));
  push_uv_field(L, inst, "attrs");
  if (text)
    lua_pushstring(L, text);
  else
    lua_pushnil(L);
  lua_setfield(L, -2, name);
  return 0;
}

// Runs body(a, b, c) (light userdata arguments) protected on the engine's state; a failure
// becomes a level-2 console line. Leaves nresults results on success, nothing on failure;
// answers whether it succeeded.
bool run_protected(lua_CFunction body, void *a, void *b, void *c, int nresults) {
  lua_State *L = g_engine.L;
  if (!lua_checkstack(L, 4)) return false;
  lua_pushcfunction(L, body);
  lua_pushlightuserdata(L, a);
  lua_pushlightuserdata(L, b);
  lua_pushlightuserdata(L, c);
  if (lua_pcall(L, 3, nresults, 0) != LUA_OK) {
    con_add(CON_ERROR, lua_tostring(L, -1) ? lua_tostring(L, -1) : "error in a native call");
    lua_pop(L, 1);
    return false;
  }
  return true;
}

} // namespace

void inst_open(lua_State *L) {
  luaL_getmetatable(L, "vek.Instance");
  inst_mtp = lua_topointer(L, -1);
  ref_inst_mt = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  g_engine.ref.instmap = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  g_engine.ref.pinned = luaL_ref(L, LUA_REGISTRYINDEX);
}

long inst_live_count() { return live_; }

Instance *inst_create(lua_State *L, const char *class_name, const char *name) {
  const ClassRow *row = class_info(class_name);
  const char *cls = row ? row->name : intern_class_name(L, class_name);
  Instance *inst = static_cast<Instance *>(lua_newuserdatauv(L, sizeof(Instance), 1));
  memset(inst, 0, sizeof *inst);
  inst->class_name = cls;
  inst->keep_ref = -2;
  inst->sig_touched = inst->sig_died = inst->sig_heartbeat = -2;
  inst->sig_child_added = inst->sig_character_added = inst->sig_chatted = -2;
  inst->serial = ++serial_;
  copy_name(inst->name, name ? name : cls);
  inst->archivable = inst->cast_shadow = inst->can_touch = inst->can_query = 1;
  if (row) {
    inst->kind = row->kind;
    if (row->kind == KIND_PART) {
      inst->is_part = 1;
      apply_part_defaults(inst);
    }
  }
  if (strcmp(cls, "Humanoid") == 0) {
    inst->walk_speed = 16;
    inst->jump_power = 50;
    inst->health = 100;
    inst->max_health = 100;
  }
  // The finaliser is in place before the record owns anything, so nothing it owns can leak
  // when a later step raises a memory error.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_inst_mt);
  lua_setmetatable(L, -2);
  live_++;
  props_alloc(inst);
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.instmap);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, inst);
  lua_pop(L, 1);
  return inst;
}

void inst_push(lua_State *L, Instance *inst) {
  if (!inst) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.instmap);
  lua_rawgetp(L, -1, inst);
  lua_remove(L, -2);
}

// Both answer from the cached metatable address when it matches; anything else (another
// state's instance, a wrong value) takes the look-up by name, which also words the error.
Instance *inst_check(lua_State *L, int index) {
  if (void *p = lua_touserdatamt(L, index, inst_mtp)) return static_cast<Instance *>(p);
  return static_cast<Instance *>(luaL_checkudata(L, index, "vek.Instance"));
}

Instance *inst_test(lua_State *L, int index) {
  if (void *p = lua_touserdatamt(L, index, inst_mtp)) return static_cast<Instance *>(p);
  return static_cast<Instance *>(luaL_testudata(L, index, "vek.Instance"));
}

uint64_t inst_tree_edits() { return tree_edits; }

void inst_tree_changed() { tree_edits++; }

PhysChanges g_phys_changes = {nullptr, 0, 0, false};

// The list's bound (4 MiB of indices): past it, or when it cannot grow, the step is told that
// all parts changed and reads every record.
static constexpr int32_t kPhysChangesMax = 1 << 20;

void inst_phys_changed_grow(int32_t index) {
  PhysChanges &c = g_phys_changes;
  if (c.all) return;
  if (c.count == c.cap) {
    const int32_t ncap = c.cap ? 2 * c.cap : 256;
    void *grown = ncap <= kPhysChangesMax ? realloc(c.at, sizeof(int32_t) * static_cast<size_t>(ncap)) : nullptr;
    if (!grown) {
      c.all = true;
      c.count = 0;
      return;
    }
    c.at = static_cast<int32_t *>(grown);
    c.cap = ncap;
  }
  c.at[c.count++] = index;
}

void set_parent_raw(lua_State *L, Instance *inst, Instance *parent) {
  styles_note_parent(inst, parent); // what the style sheets match may change
  if (inst->parent) {
    unlink_child(inst->parent, inst);
    inst->parent = nullptr;
  }
  if (!parent || inst->keep_ref == KEEP_FINALISED) {
    if (inst->keep_ref != KEEP_FINALISED) unref(L, &inst->keep_ref);
    return;
  }
  if (parent->child_count == parent->child_cap) {
    int cap = parent->child_cap ? parent->child_cap * 2 : 4;
    void *ud = nullptr;
    lua_Alloc f = lua_getallocf(L, &ud);
    void *grown = parent->child_cap < (1 << 28)
                      ? f(ud, parent->children, sizeof(Instance *) * (size_t)parent->child_cap,
                          sizeof(Instance *) * (size_t)cap)
                      : nullptr;
    if (!grown) {
      // The instance has left its old parent: it no longer holds itself alive.
      unref(L, &inst->keep_ref);
      luaL_error(L, "out of memory");
    }
    parent->children = static_cast<Instance **>(grown);
    parent->child_cap = cap;
  }
  parent->children[parent->child_count++] = inst;
  inst->parent = parent;
  tree_edits++;
  if (inst->keep_ref == -2) {
    inst_push(L, inst);
    inst->keep_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

void inst_pin(lua_State *L, Instance *inst, int on) {
  if (!inst) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.pinned);
  inst_push(L, inst);
  if (lua_isnil(L, -1)) { // a record on its way out: nothing to pin
    lua_pop(L, 2);
    return;
  }
  if (on)
    lua_pushboolean(L, 1);
  else
    lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void engine_pin(Instance *inst, int on) {
  if (!inst || !g_engine.L) return;
  run_protected(pin_body, inst, reinterpret_cast<void *>(static_cast<intptr_t>(on)), nullptr, 0);
}

namespace {

// Registry field of the hold table: instance userdata -> number of holds. It lives in the
// script state, so a new state starts with no holds and a closed one takes them along.
constexpr const char *HOLD_KEY = "vek.simkeep";

int hold_body(lua_State *L) {
  Instance *inst = static_cast<Instance *>(lua_touserdata(L, 1));
  int on = lua_toboolean(L, 2);
  if (lua_getfield(L, LUA_REGISTRYINDEX, HOLD_KEY) != LUA_TTABLE) {
    lua_pop(L, 1);
    if (!on) return 0;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, HOLD_KEY);
  }
  inst_push(L, inst);
  if (lua_isnil(L, -1)) { // a record on its way out cannot be held
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushvalue(L, -1);
  lua_rawget(L, -3);
  lua_Integer n = lua_tointeger(L, -1) + (on ? 1 : -1);
  lua_pop(L, 1);
  if (n > 0)
    lua_pushinteger(L, n);
  else
    lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pushboolean(L, 1);
  return 1;
}

} // namespace

int inst_hold(Instance *inst, int on) {
  lua_State *L = g_engine.L;
  if (!inst) return 0;
  if (!L) return 1; // plain records without a script state are the caller's to keep
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return 0;
  lua_pushcfunction(L, hold_body);
  lua_pushlightuserdata(L, inst);
  lua_pushboolean(L, on);
  int ok = lua_pcall(L, 2, 1, 0) == LUA_OK && lua_toboolean(L, -1);
  lua_settop(L, top);
  return ok;
}

void inst_destroy(lua_State *L, Instance *inst) {
  if (!inst || inst->destroyed) return;
  // The path from inst down to the instance being destroyed lives on the script stack: it
  // anchors every record on it while prelude calls run, and a deep tree costs stack slots
  // rather than native recursion.
  int base = lua_gettop(L);
  inst_push(L, inst);
  if (lua_isnil(L, -1)) {
    lua_settop(L, base);
    return;
  }
  while (lua_gettop(L) > base) {
    Instance *cur = static_cast<Instance *>(lua_touserdata(L, -1));
    if (cur->destroyed) {
      lua_pop(L, 1);
      continue;
    }
    if (cur->child_count > 0) { // last child first, depth first
      luaL_checkstack(L, 2, "too many descendants");
      inst_push(L, cur->children[cur->child_count - 1]);
      continue;
    }
    destroy_one(L, cur);
    lua_pop(L, 1);
  }
}

Instance *clone_rec(lua_State *L, Instance *src) {
  // Depth first, parent before children, children in order, as a recursive copy would go;
  // the walk keeps its own stack, so the depth of a tree is limited by memory, not by the
  // native stack. Every copy below the top one is anchored by its parent's keep_ref.
  inst_push(L, src);
  int src_index = lua_gettop(L);
  Instance *top = clone_one(L, src, src_index);
  lua_remove(L, src_index);
  struct Step {
    Instance *src, *dst;
    int next;
  };
  std::vector<Step> walk{{src, top, 0}};
  while (!walk.empty()) {
    Step &s = walk.back();
    if (s.next >= s.src->child_count) {
      walk.pop_back();
      continue;
    }
    Instance *child = s.src->children[s.next++];
    if (!child->archivable || !class_info(child->class_name)) continue;
    Instance *dst = s.dst;
    inst_push(L, child);
    Instance *copy = clone_one(L, child, lua_gettop(L));
    set_parent_raw(L, copy, dst);
    lua_pop(L, 2);
    walk.push_back({child, copy, 0}); // s may move: not used after this
  }
  return top;
}

int inst_isa(const Instance *inst, const char *cls) {
  if (!inst || !cls) return 0;
  for (const char *c = inst->class_name; c; c = superclass(c))
    if (strcmp(c, cls) == 0) return 1;
  return 0;
}

Instance *inst_find_child(const Instance *p, const char *name) {
  if (!p) return nullptr;
  for (int i = 0; i < p->child_count; i++)
    if (strcmp(p->children[i]->name, name) == 0) return p->children[i];
  return nullptr;
}

Instance *inst_find_class(const Instance *p, const char *cls) {
  if (!p) return nullptr;
  for (int i = 0; i < p->child_count; i++)
    if (strcmp(p->children[i]->class_name, cls) == 0) return p->children[i];
  return nullptr;
}

Instance *inst_find_isa(const Instance *p, const char *cls) {
  if (!p) return nullptr;
  for (int i = 0; i < p->child_count; i++)
    if (inst_isa(p->children[i], cls)) return p->children[i];
  return nullptr;
}

Instance *find_child(const Instance *p, const char *name, int recursive) {
  Instance *found = inst_find_child(p, name);
  if (found || !recursive || !p) return found;
  // Each level's direct children are compared before any of their subtrees is entered.
  struct Step {
    const Instance *node;
    int next;
  };
  std::vector<Step> walk{{p, 0}};
  while (!walk.empty()) {
    Step &s = walk.back();
    if (s.next >= s.node->child_count) {
      walk.pop_back();
      continue;
    }
    const Instance *child = s.node->children[s.next++];
    if ((found = inst_find_child(child, name))) return found;
    walk.push_back({child, 0});
  }
  return nullptr;
}

void fullname(const Instance *inst, char *buf, int size) {
  if (size <= 0) return;
  buf[0] = '\0';
  if (!inst) return;
  // Built from the top down: each ancestor's full name is cut to what a 400-byte buffer holds
  // before the next Name is appended, and the result to the caller's size.
  std::vector<const Instance *> path;
  for (const Instance *i = inst; i; i = i->parent) {
    path.push_back(i);
    if (!i->parent || i->parent == g_engine.game) break;
  }
  std::string s = path.back()->name;
  for (size_t k = path.size() - 1; k-- > 0;) {
    if (s.size() > 399) s.resize(399);
    s += '.';
    s += path[k]->name;
  }
  size_t n = s.size() < (size_t)size - 1 ? s.size() : (size_t)size - 1;
  memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

void escape_controls(const char *in, char *out, size_t size) {
  if (size == 0) return;
  size_t o = 0;
  for (const unsigned char *p = (const unsigned char *)in; *p; p++) {
    if (*p < 32 || *p == 127) {
      if (o + 4 >= size) break;
      snprintf(out + o, size - o, "\\x%02x", *p);
      o += 4;
    } else {
      if (o + 1 >= size) break;
      out[o++] = (char)*p;
    }
  }
  // A cut never leaves half a UTF-8 character.
  while (o > 0 && ((unsigned char)out[o - 1] & 0x80)) {
    size_t start = o - 1;
    while (start > 0 && ((unsigned char)out[start] & 0xC0) == 0x80) start--;
    unsigned char lead = (unsigned char)out[start];
    size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (o - start >= want) break;
    o = start;
  }
  out[o] = '\0';
}

void fullname_escaped(const Instance *inst, char *buf, int size) {
  if (size <= 0) return;
  std::string raw(size > 400 ? (size_t)size : 400, '\0');
  fullname(inst, raw.data(), (int)raw.size());
  escape_controls(raw.c_str(), buf, (size_t)size);
}

void push_uv_field(lua_State *L, Instance *inst, const char *key) {
  inst_push(L, inst);
  if (!lua_isuserdata(L, -1)) return; // nil stays
  if (lua_getiuservalue(L, -1, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, -3, 1);
  }
  if (lua_getfield(L, -1, key) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, key);
  }
  lua_replace(L, -3);
  lua_pop(L, 1);
}

int studio_get_attr(Instance *inst, const char *name, char *buf, int size) {
  if (!inst || !g_engine.L || !name || !buf || size <= 0) return 0;
  if (!run_protected(get_attr_body, inst, const_cast<char *>(name), nullptr, 1)) return 0;
  int ok = lua_type(g_engine.L, -1) == LUA_TSTRING;
  if (ok) {
    size_t len = 0;
    const char *s = lua_tolstring(g_engine.L, -1, &len);
    size_t n = len < (size_t)size - 1 ? len : (size_t)size - 1;
    memcpy(buf, s, n);
    buf[n] = '\0';
  }
  lua_pop(g_engine.L, 1);
  return ok;
}

void studio_set_attr(Instance *inst, const char *name, const char *text) {
  if (!inst || !g_engine.L || !name) return;
  run_protected(set_attr_body, inst, const_cast<char *>(name), const_cast<char *>(text), 0);
}

int inst_gc(lua_State *L) {
  Instance *inst = static_cast<Instance *>(luaL_testudata(L, 1, "vek.Instance"));
  if (!inst || inst->keep_ref == KEEP_FINALISED) return 0;
  // A parented record is held by its keep_ref, so only a closing state finalises one; its
  // parent is then still in memory (it would have cleared this link had it gone first).
  if (inst->parent) {
    unlink_child(inst->parent, inst);
    inst->parent = nullptr;
  }
  unref(L, &inst->keep_ref);
  for (int i = 0; i < inst->child_count; i++) {
    Instance *c = inst->children[i];
    c->parent = nullptr;
    unref(L, &c->keep_ref);
  }
  free_children(L, inst);
  int32_t *sigs[6];
  each_signal(inst, sigs);
  for (int32_t *ref : sigs) unref(L, ref);
  free(inst->str_value);
  inst->str_value = nullptr;
  props_free(inst);
  inst->destroyed = inst->internal = 1;
  inst->keep_ref = KEEP_FINALISED;
  live_--;
  return 0;
}
