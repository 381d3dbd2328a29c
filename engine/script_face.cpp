// script_face.cpp - The "vek.Instance" metatable: member reads and writes in their fixed order
// of precedence, Instance.new, the thirteen instance methods, and the prelude's property natives.
#include "script_face.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog.h"
#include "instance.h"
#include "lauxlib.h"
#include "lvekfast.h"
#include "natives.h"
#include "prelude.h"
#include "props.h"
#include "state.h"
#include "styles.h"
#include "values.h"

namespace {

// ---- Member names ----
//
// Every fixed member name has a number. Those up to M_LAST_EARLY are answered before the
// class's catalogued properties, the others after them.
enum Member : int16_t {
  // Value 0 means no fixed member. Its text in member_names is empty, and text_keys starts its
  // loop at 1, so the empty string is never entered as a key.
  M_NONE,
  M_Name, M_ClassName, M_Parent,
  // The order from here carries meaning, because several tests are ranges. M_Position to
  // M_RotVelocity indexes part_vectors, M_Position to M_AssemblyMass gates the part reads, and
  // M_Position to M_CFrame gates the part writes, which keeps Mass and AssemblyMass out of
  // write_part.
  M_Position, M_Size, M_Orientation, M_AssemblyLinearVelocity, M_Velocity,
  M_AssemblyAngularVelocity, M_RotVelocity, M_Color, M_Transparency, M_Reflectance,
  M_Anchored, M_CanCollide, M_CastShadow, M_CanTouch, M_CanQuery, M_Massless, M_Locked,
  M_Touched, M_BrickColor, M_Shape, M_CFrame, M_Mass, M_AssemblyMass,
  M_Archivable,
  // inst_newindex takes M_WalkSpeed to M_MaxHealth as the writable humanoid numbers. Died stands
  // after them so that it stays outside that range.
  M_WalkSpeed, M_JumpPower, M_Health, M_MaxHealth, M_Died,
  M_Gravity, M_Value,
  M_LAST_EARLY = M_Value,
  M_Heartbeat, M_LocalPlayer, M_Chatted, M_CharacterAdded, M_Character, M_ChildAdded, M_Changed,
  // M_Destroy to M_GetPropertyChangedSignal must stand in the same order as the rows of
  // inst_methods, since method_of finds a row by subtraction.
  M_Destroy, M_ClearAllChildren, M_FindFirstChild, M_FindFirstChildOfClass,
  M_FindFirstChildWhichIsA, M_GetChildren, M_GetDescendants, M_IsA, M_IsDescendantOf,
  M_GetFullName, M_Clone, M_GetService, M_GetPropertyChangedSignal,
  // Kept out of the method range because it has no C function here: inst_index fetches it from the
  // prelude.
  M_WaitForChild,
  M_COUNT
};

// Indexed by Member, so a name added to the enum needs its text at the same place here. A missing
// row would shift the later names, and the unfilled last entry would be a null pointer that
// text_keys turns into a string_view.
constexpr const char *member_names[M_COUNT] = {
    "",
    "Name", "ClassName", "Parent",
    "Position", "Size", "Orientation", "AssemblyLinearVelocity", "Velocity",
    "AssemblyAngularVelocity", "RotVelocity", "Color", "Transparency", "Reflectance",
    "Anchored", "CanCollide", "CastShadow", "CanTouch", "CanQuery", "Massless", "Locked",
    "Touched", "BrickColor", "Shape", "CFrame", "Mass", "AssemblyMass",
    "Archivable",
    "WalkSpeed", "JumpPower", "Health", "MaxHealth", "Died",
    "Gravity", "Value",
    "Heartbeat", "LocalPlayer", "Chatted", "CharacterAdded", "Character", "ChildAdded", "Changed",
    "Destroy", "ClearAllChildren", "FindFirstChild", "FindFirstChildOfClass",
    "FindFirstChildWhichIsA", "GetChildren", "GetDescendants", "IsA", "IsDescendantOf",
    "GetFullName", "Clone", "GetService", "GetPropertyChangedSignal",
    "WaitForChild",
};

// What a key names: a fixed member and/or a property id.
struct KeyInfo {
  // M_NONE when the key is no fixed member.
  int16_t member;
  // -1 when the key is no property name. Both fields can be set at once: the fixed member is then
  // tried first, and the property answers for instances the member does not apply to.
  int16_t prop;
};

// Key look-up by text, for the whole process (property ids are process-wide). A key whose
// length and first byte no known name shares skips the map: children's names mostly do.
std::unordered_map<std::string_view, KeyInfo> *text_keys_ = nullptr;
uint64_t len_first_[LUAI_MAXSHORTLEN + 2]; // by length (the last entry: longer), bit first & 63

// Records a known name in the filter that key_lookup tests before the map. "Name" has length 4 and
// first byte 78, and 78 & 63 is 14, so it sets bit 14 of entry 4. Bytes 64 apart share a bit,
// which costs a needless map search but can't hide a known name. The name must not be empty, as
// its first byte is read.
void note_len_first(std::string_view name) {
  size_t len = name.size() <= LUAI_MAXSHORTLEN ? name.size() : LUAI_MAXSHORTLEN + 1;
  len_first_[len] |= uint64_t(1) << ((unsigned char)name[0] & 63);
}

// Built on the first call and kept for the process. Property ids interned after that call are not
// in it, which is why engine_open_types runs props_init before anything asks for a key. The map
// holds views, not copies, so it relies on the names living as long as the process.
const std::unordered_map<std::string_view, KeyInfo> &text_keys() {
  if (!text_keys_) {
    text_keys_ = new std::unordered_map<std::string_view, KeyInfo>();
    for (int m = 1; m < M_COUNT; m++) (*text_keys_)[member_names[m]] = {(int16_t)m, -1};
    for (int id = 0; id < prop_count_ids(); id++) {
      // A property that shares its name with a fixed member fails to insert, and its id is added
      // to the entry already there. One look-up then yields both numbers.
      auto [it, added] = text_keys_->try_emplace(prop_name(id), KeyInfo{M_NONE, (int16_t)id});
      if (!added) it->second.prop = (int16_t)id;
    }
    // Done once the map is complete, so that the filter covers fixed members and properties alike.
    for (const auto &entry : *text_keys_) note_len_first(entry.first);
  }
  return *text_keys_;
}

// Key look-up by string address. Short strings are interned, so a script's "Position" is the
// very string this state made when the cache was built; the cache anchors every string it
// holds (its user value), so no address can be reused by another string. A miss falls back
// to the text map (long or external strings with a known name).
enum { KC_SIZE = 2048 };
// An open-addressed table with linear probing, where a null p marks a free slot. Probes stop at a
// free slot, so the table must never fill up: at most 1024 property ids and the few dozen fixed
// names go into 2048 slots.
struct KeyCache {
  struct Slot {
    const char *p;
    KeyInfo info;
  } slots[KC_SIZE];
};

inline unsigned kc_hash(const char *p) {
  // The shift leaves the top 11 bits of the 64-bit product, which is exactly the range 0 to 2047.
  // A larger KC_SIZE needs a smaller shift, or the added slots would never be a starting point;
  // the mask also needs a power of two.
  return (unsigned)(((uintptr_t)p * 0x9E3779B97F4A7C15ull) >> 53) & (KC_SIZE - 1);
}

// The cache's answer for the string at k, or {M_NONE, -1} when it holds no such address.
inline KeyInfo key_probe(const KeyCache *kc, const char *k) {
  // Walks on from the hashed slot, wrapping from 2047 to 0, until it meets the address or a free
  // slot. Entries are not removed, so a free slot proves that the address is absent.
  for (unsigned h = kc_hash(k);; h = (h + 1) & (KC_SIZE - 1)) {
    const KeyCache::Slot &s = kc->slots[h];
    if (s.p == k) return s.info;
    if (!s.p) return KeyInfo{M_NONE, -1};
  }
}

inline KeyInfo key_lookup(const KeyCache *kc, const char *k, size_t len) {
  // The same probe as key_probe, except that a free slot leads on to the look-up by text instead
  // of ending the search.
  for (unsigned h = kc_hash(k);; h = (h + 1) & (KC_SIZE - 1)) {
    const KeyCache::Slot &s = kc->slots[h];
    if (s.p == k) return s.info;
    if (!s.p) break;
  }
  // Fetched before the filter is read, because building the map is what fills len_first_.
  const auto &tk = text_keys();
  if (len == 0) return KeyInfo{M_NONE, -1};
  // Lengths past the short-string limit share the last entry, as they do in note_len_first. The
  // two must agree, or known long names would be filtered out.
  size_t l = len <= LUAI_MAXSHORTLEN ? len : LUAI_MAXSHORTLEN + 1;
  if (!(len_first_[l] & (uint64_t(1) << ((unsigned char)k[0] & 63)))) return KeyInfo{M_NONE, -1};
  auto it = tk.find(std::string_view(k, len));
  return it == tk.end() ? KeyInfo{M_NONE, -1} : it->second;
}

// Builds the cache userdata (left on the stack).
void build_key_cache(lua_State *L) {
  const auto &tk = text_keys();
  // One user value is reserved for the table of anchored strings. The userdata itself holds plain
  // addresses, which the collector doesn't follow.
  KeyCache *kc = static_cast<KeyCache *>(lua_newuserdatauv(L, sizeof(KeyCache), 1));
  // Zeroing makes every slot free. The info of a free slot then reads as property 0, so probes
  // must test p before they use info.
  memset(kc, 0, sizeof *kc);
  lua_createtable(L, (int)tk.size(), 0);
  int n = 0;
  for (const auto &[name, info] : tk) {
    if (name.size() > LUAI_MAXSHORTLEN) continue; // not interned: the text map answers
    // For a short string, lua_pushlstring answers the address of the interned copy, the same
    // address a script's equal key has. That is what makes comparing pointers enough.
    const char *p = lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, -2, ++n);
    // The map's names are distinct, so the insert looks for a free slot without checking for a
    // duplicate.
    unsigned h = kc_hash(p);
    while (kc->slots[h].p) h = (h + 1) & (KC_SIZE - 1);
    kc->slots[h] = {p, info};
  }
  // Pops the anchor table into the user value and leaves the userdata on top for the caller.
  lua_setiuservalue(L, -2, 1);
}

// The address of this state's Instance metatable, for the quick identity test of member
// access, and the key cache (anchored as an upvalue of __index and __newindex).
const void *mt_ptr = nullptr;
// A bare pointer into the userdata, good while the __index and __newindex closures hold it. Like
// mt_ptr it is one per process and describes the state that engine_open_types set up last.
const KeyCache *key_cache = nullptr;

// Class names compared by address: registry rows and interned names are unique texts.
const char *cls_humanoid = nullptr;

// True for direct children of game, which scripts may neither destroy nor rename. Before game
// exists it is false, so a null parent is not mistaken for a match.
bool is_game_child(const Instance *inst) { return g_engine.game && inst->parent == g_engine.game; }

// ---- Small helpers ----

[[noreturn]] void bad_assign(lua_State *L, const char *key, const char *expected, int index) {
  // A number given for Size reads "Unable to assign property Size. Vector3 expected, got number".
  // The last word is the basic Lua type, so a wrong userdata shows as "userdata".
  luaL_error(L, "Unable to assign property %s. %s expected, got %s", key, expected, luaL_typename(L, index));
  abort(); // not reached
}

double check_num(lua_State *L, const char *key, int index) {
  // Tests the type itself and not lua_isnumber, so a string such as "5" is refused instead of
  // being converted.
  if (lua_type(L, index) != LUA_TNUMBER) bad_assign(L, key, "number", index);
  return lua_tonumber(L, index);
}

int check_bool(lua_State *L, const char *key, int index) {
  // Strict as well: nil is refused and not taken as false.
  if (lua_type(L, index) != LUA_TBOOLEAN) bad_assign(L, key, "bool", index);
  return lua_toboolean(L, index);
}

const float *check_v3(lua_State *L, const char *key, int index) {
  const float *v = v3_test(L, index);
  if (!v) bad_assign(L, key, "Vector3", index);
  return v;
}

const float *check_c3(lua_State *L, const char *key, int index) {
  const float *c = c3_test(L, index);
  if (!c) bad_assign(L, key, "Color3", index);
  return c;
}

float clamp01(double x) {
  // Written as a negated test so that NaN, which fails every comparison, gives 0 too. 1.5 gives 1
  // and -0.2 gives 0.
  if (!(x > 0)) return 0;
  return x > 1 ? 1.0f : (float)x;
}

// Whole numbers as int properties and IntValue store them: floor(x + 0.5).
double round_half_up(double x) { return std::floor(x + 0.5); }

lua_Integer num_to_integer(double x) {
  // NaN gives 0 and values out of range stop at the integer limits, because casting either
  // directly is undefined in C++. What remains is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (!(x == x)) return 0;
  if (x >= 9.2233720368547758e18) return LUA_MAXINTEGER;
  if (x <= -9.2233720368547758e18) return LUA_MININTEGER;
  return (lua_Integer)x;
}

// The types table's function `name`, pushed; raises when the prelude never registered one.
void push_types_fn(lua_State *L, const char *name) {
  // -2 stands for no reference, and the type test also covers a reference that holds something
  // else. On success the table is on the stack, below the function that is pushed next.
  if (g_engine.ref.types == -2 || lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.types) != LUA_TTABLE)
    luaL_error(L, "no types table registered (registerTypes)");
  lua_getfield(L, -1, name);
  // Drops the table from under the function, so the caller can push arguments straight away.
  lua_remove(L, -2);
}

// Copies text into a fresh heap string; raises "out of memory" when it cannot.
char *copy_text_or_raise(lua_State *L, const char *s) {
  // The length comes from strlen, so a Lua string with a zero byte inside is kept up to that byte.
  // Callers free their old text after this returns, so a failed copy leaves the old value in
  // place.
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (!p) luaL_error(L, "out of memory");
  memcpy(p, s, n);
  return p;
}

// ---- Methods ----

Instance *self_arg(lua_State *L) { return inst_check(L, 1); }

int m_destroy(lua_State *L) {
  Instance *inst = self_arg(L);
  // Refuses game itself and its direct children; deeper instances are destroyed as usual.
  if (inst == g_engine.game || is_game_child(inst)) return luaL_error(L, "%s can't be destroyed", inst->name);
  inst_destroy(L, inst);
  return 0;
}

int m_clear_all_children(lua_State *L) {
  Instance *inst = self_arg(L);
  if (inst == g_engine.game) return luaL_error(L, "game can't be cleared");
  // The children of this moment, last to first; prelude calls made on the way cannot make
  // the loop run on for ever.
  int n = inst->child_count;
  // The table is a snapshot that also keeps the children from being collected. inst_destroy
  // changes the live children array, so walking that array directly would skip entries or run past
  // its end.
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    inst_push(L, inst->children[i]);
    lua_rawseti(L, -2, i + 1);
  }
  for (int i = n; i >= 1; i--) {
    lua_rawgeti(L, -1, i);
    Instance *c = static_cast<Instance *>(lua_touserdata(L, -1));
    // Tests the parent again, since destroying one child may have moved or destroyed another. With
    // children A, B and C, C goes first; if that moves A elsewhere, A is left alone.
    if (c && c->parent == inst) inst_destroy(L, c);
    lua_pop(L, 1);
  }
  return 0;
}

int m_find_first_child(lua_State *L) {
  Instance *inst = self_arg(L);
  inst_push(L, find_child(inst, luaL_checkstring(L, 2), lua_toboolean(L, 3)));
  return 1;
}

int m_find_first_child_of_class(lua_State *L) {
  Instance *inst = self_arg(L);
  inst_push(L, inst_find_class(inst, luaL_checkstring(L, 2)));
  return 1;
}

int m_find_first_child_which_is_a(lua_State *L) {
  Instance *inst = self_arg(L);
  inst_push(L, inst_find_isa(inst, luaL_checkstring(L, 2)));
  return 1;
}

int m_get_children(lua_State *L) {
  Instance *inst = self_arg(L);
  // A fresh table on each call, with children[0] at index 1. A script can change the table or
  // destroy children while looping over it without disturbing the array behind it.
  lua_createtable(L, inst->child_count, 0);
  for (int i = 0; i < inst->child_count; i++) {
    inst_push(L, inst->children[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int m_get_descendants(lua_State *L) {
  Instance *inst = self_arg(L);
  lua_newtable(L);
  lua_Integer n = 0;
  // Numbers the instances in the order in which inst_walk_below visits them; inst itself is below
  // nothing here and is left out.
  inst_walk_below(inst, [&](Instance *c) {
    inst_push(L, c);
    lua_rawseti(L, -2, ++n);
    return 1;
  });
  return 1;
}

int m_is_a(lua_State *L) {
  Instance *inst = self_arg(L);
  lua_pushboolean(L, inst_isa(inst, luaL_checkstring(L, 2)));
  return 1;
}

int m_is_descendant_of(lua_State *L) {
  Instance *inst = self_arg(L);
  Instance *other = inst_check(L, 2);
  int found = 0;
  // Starts at the parent, so an instance is not a descendant of itself. The walk ends at the first
  // match or at an instance without a parent.
  for (const Instance *p = inst->parent; p && !found; p = p->parent) found = p == other;
  lua_pushboolean(L, found);
  return 1;
}

int m_get_full_name(lua_State *L) {
  Instance *inst = self_arg(L);
  char buf[512];
  fullname(inst, buf, sizeof buf);
  lua_pushstring(L, buf);
  return 1;
}

int m_clone(lua_State *L) {
  Instance *inst = self_arg(L);
  // A class missing from the registry and the live character model raise an error, while an
  // instance with Archivable off quietly gives nil below. Scripts can tell the two cases apart.
  if (!class_info(inst->class_name) || (g_engine.character.model && inst == g_engine.character.model))
    return luaL_error(L, "%s can't be cloned", inst->class_name);
  if (!inst->archivable) {
    lua_pushnil(L);
    return 1;
  }
  clone_rec(L, inst);
  return 1;
}

int m_get_service(lua_State *L) {
  Instance *inst = self_arg(L);
  // Every instance answers a read of GetService with this function, so the receiver is checked at
  // the call. The message is worded like the one for an unknown member.
  if (!g_engine.game || inst != g_engine.game) return luaL_error(L, "GetService is not a valid member of %s", inst->class_name);
  const char *name = luaL_checkstring(L, 2);
  Instance *svc = inst_find_class(inst, name);
  if (!svc) return luaL_error(L, "'%s' is not a valid Service name", name);
  inst_push(L, svc);
  return 1;
}

int m_get_property_changed_signal(lua_State *L) {
  Instance *inst = self_arg(L);
  const char *name = luaL_checkstring(L, 2);
  // The prefix keeps property signals apart from the plain ones: "Health" becomes "P:Health", and
  // a property called "Changed" can't collide with the signal that read_late pushes under that
  // name. The built string stays on the stack during the call, which keeps its text valid. The
  // property name is not checked.
  lua_pushfstring(L, "P:%s", name);
  push_named_signal(L, inst, lua_tostring(L, -1));
  return 1;
}

// Used in two ways: engine_open_types copies it into the metatable's "methods" table, and
// method_of indexes it. M_FindFirstChild is M_Destroy + 2, so it takes the third row. A new method
// needs its enum name at the matching place.
constexpr luaL_Reg inst_methods[] = {
    {"Destroy", m_destroy},
    {"ClearAllChildren", m_clear_all_children},
    {"FindFirstChild", m_find_first_child},
    {"FindFirstChildOfClass", m_find_first_child_of_class},
    {"FindFirstChildWhichIsA", m_find_first_child_which_is_a},
    {"GetChildren", m_get_children},
    {"GetDescendants", m_get_descendants},
    {"IsA", m_is_a},
    {"IsDescendantOf", m_is_descendant_of},
    {"GetFullName", m_get_full_name},
    {"Clone", m_clone},
    {"GetService", m_get_service},
    {"GetPropertyChangedSignal", m_get_property_changed_signal},
    {nullptr, nullptr},
};

// The method function of a member number (M_Destroy .. M_GetPropertyChangedSignal).
lua_CFunction method_of(int m) { return inst_methods[m - M_Destroy].func; }

// ---- Member read ----

// Rules answered before the catalogued properties. Answers 1 when it pushed the value.
int read_early(lua_State *L, Instance *inst, int m) {
  // These four are answered for every class. The groups below depend on the instance, and when
  // none of them fits the result is 0, so that a catalogued property or a child of the same name
  // can still answer.
  switch (m) {
  case M_Name: lua_pushstring(L, inst->name); return 1;
  case M_ClassName: lua_pushstring(L, inst->class_name); return 1;
  case M_Parent: inst_push(L, inst->parent); return 1;
  case M_Archivable: lua_pushboolean(L, inst->archivable); return 1;
  default: break;
  }
  // Without the is_part test, other classes that have a catalogued property called Size or Color
  // would be answered from part fields.
  if (inst->is_part && m >= M_Position && m <= M_AssemblyMass) {
    switch (m) {
    case M_Position: v3_push(L, inst->position); return 1;
    case M_Size: v3_push(L, inst->size); return 1;
    case M_Orientation: v3_push(L, inst->orientation); return 1;
    case M_AssemblyLinearVelocity: case M_Velocity: v3_push(L, inst->linear_velocity); return 1;
    case M_AssemblyAngularVelocity: case M_RotVelocity: v3_push(L, inst->angular_velocity); return 1;
    case M_Color: c3_push(L, inst->color[0], inst->color[1], inst->color[2]); return 1;
    case M_Transparency: lua_pushnumber(L, inst->transparency); return 1;
    case M_Reflectance: lua_pushnumber(L, inst->reflectance); return 1;
    case M_Anchored: lua_pushboolean(L, inst->anchored); return 1;
    case M_CanCollide: lua_pushboolean(L, inst->can_collide); return 1;
    case M_CastShadow: lua_pushboolean(L, inst->cast_shadow); return 1;
    case M_CanTouch: lua_pushboolean(L, inst->can_touch); return 1;
    case M_CanQuery: lua_pushboolean(L, inst->can_query); return 1;
    case M_Massless: lua_pushboolean(L, inst->massless); return 1;
    case M_Locked: lua_pushboolean(L, inst->locked); return 1;
    case M_Touched: push_signal(L, &inst->sig_touched); return 1;
    // Worked out from the stored colour on each read, as a part keeps no BrickColor of its own.
    // After a write to Color this gives the nearest listed colour, which need not be equal to it.
    case M_BrickColor: bc_push(L, brickcolor_nearest(inst->color[0], inst->color[1], inst->color[2])); return 1;
    case M_Shape: enum_push(L, "PartType", inst->shape); return 1;
    case M_CFrame:
      // Built anew on each read by a function of the types table, from position and orientation.
      // This runs script code, so early_is_plain keeps it out of the shortcut.
      push_types_fn(L, "cframeFromPart");
      v3_push(L, inst->position);
      v3_push(L, inst->orientation);
      lua_call(L, 2, 1);
      return 1;
    case M_Mass: case M_AssemblyMass:
      // 0.7 times the volume: a part of size 4, 1, 2 has a volume of 8 and reads 5.6. A massless
      // part reads 0.
      lua_pushnumber(L, inst->massless ? 0.0 : (double)(inst->size[0] * inst->size[1] * inst->size[2]) * 0.7);
      return 1;
    default: break;
    }
  }
  if (inst->class_name == cls_humanoid) {
    switch (m) {
    case M_WalkSpeed: lua_pushnumber(L, inst->walk_speed); return 1;
    case M_JumpPower: lua_pushnumber(L, inst->jump_power); return 1;
    case M_Health: lua_pushnumber(L, inst->health); return 1;
    case M_MaxHealth: lua_pushnumber(L, inst->max_health); return 1;
    case M_Died: push_signal(L, &inst->sig_died); return 1;
    default: break;
    }
  }
  if (m == M_Gravity && inst == g_engine.workspace && inst) {
    lua_pushnumber(L, g_engine.gravity);
    return 1;
  }
  if (m == M_Value && inst->kind >= KIND_STRINGVALUE && inst->kind <= KIND_COLOR3VALUE) {
    switch (inst->kind) {
    case KIND_STRINGVALUE: lua_pushstring(L, inst->str_value ? inst->str_value : ""); break;
    case KIND_NUMBERVALUE: lua_pushnumber(L, inst->num_value); break;
    // An IntValue keeps its number in the same field as a NumberValue, so it is turned into a Lua
    // integer on the way out.
    case KIND_INTVALUE: lua_pushinteger(L, num_to_integer(inst->num_value)); break;
    case KIND_BOOLVALUE: lua_pushboolean(L, inst->bool_value); break;
    case KIND_VECTOR3VALUE: v3_push(L, inst->vec_value); break;
    // The range test above leaves only the Color3 kind here. It shares the color field with parts.
    default: c3_push(L, inst->color[0], inst->color[1], inst->color[2]); break;
    }
    return 1;
  }
  return 0;
}

bool is_class(const Instance *inst, const char *cls) { return strcmp(inst->class_name, cls) == 0; }

// Rules answered after the catalogued properties, methods included.
int read_late(lua_State *L, Instance *inst, int m) {
  switch (m) {
  case M_Heartbeat:
    // Answering 0 for other classes lets the read go on to the prelude and the children, so a
    // child called Heartbeat can still be reached.
    if (inst->kind != KIND_NONE || !is_class(inst, "Loop")) return 0;
    push_signal(L, &inst->sig_heartbeat);
    return 1;
  case M_LocalPlayer:
    if (inst->kind != KIND_NONE || !is_class(inst, "Players")) return 0;
    // A dedicated server has no local player to answer with, even if g_engine.player is set.
    inst_push(L, g_engine.dedicated ? nullptr : g_engine.player);
    return 1;
  case M_Chatted:
    // This signal and the next two members belong to the one instance held as g_engine.player.
    // With any other instance the read goes on.
    if (!g_engine.player || inst != g_engine.player) return 0;
    push_signal(L, &inst->sig_chatted);
    return 1;
  case M_CharacterAdded:
    if (!g_engine.player || inst != g_engine.player) return 0;
    push_signal(L, &inst->sig_character_added);
    return 1;
  case M_Character:
    if (!g_engine.player || inst != g_engine.player) return 0;
    // A destroyed model may still be held by the engine, so it is reported as no character.
    inst_push(L, g_engine.character.model && !g_engine.character.model->destroyed ? g_engine.character.model : nullptr);
    return 1;
  case M_ChildAdded: push_signal(L, &inst->sig_child_added); return 1;
  // Reading Changed is enough to set watch_changed through push_named_signal, even if nothing is
  // connected afterwards.
  case M_Changed: push_named_signal(L, inst, "Changed"); return 1;
  default: break;
  }
  if (m >= M_Destroy && m <= M_GetPropertyChangedSignal) {
    // Without upvalues this is a plain function value: nothing is allocated, and two reads of the
    // same method compare equal.
    lua_pushcfunction(L, method_of(m));
    return 1;
  }
  return 0;
}

// The record at index 1 when it is an instance of this state (checked against the metatable
// kept in upvalue 2), else a type error.
inline Instance *face_self(lua_State *L) {
  void *p = lua_touserdatamt(L, 1, mt_ptr);
  if (!p) luaL_typeerror(L, 1, VEK_MT_INSTANCE);
  return static_cast<Instance *>(p);
}

// The key at index 2 as text (numbers converted on a copy); NULL for other kinds.
const char *key_of(lua_State *L, KeyInfo *info) {
  *info = {M_NONE, -1};
  int t = lua_type(L, 2);
  if (t == LUA_TSTRING) {
    size_t len = 0;
    const char *k = lua_tolstring(L, 2, &len);
    *info = key_lookup(key_cache, k, len);
    return k;
  }
  if (t == LUA_TNUMBER) {
    // Converting in place would change the key at index 2, which the prelude receives later. The
    // key info stays empty, so a number can't name a member or property; inst[5] can still find a
    // child called "5".
    lua_pushvalue(L, 2);
    const char *k = lua_tostring(L, -1); // stays on the stack for the rest of the call
    return k;
  }
  return nullptr;
}

int inst_index(lua_State *L) {
  Instance *inst = face_self(L);
  KeyInfo ki;
  const char *k = key_of(L, &ki);
  // The order of the steps is the contract: early members, catalogued properties, late members,
  // the prelude, then children. A child called "Name" is therefore hidden by the field and has to
  // be fetched with FindFirstChild. inst_fast_index must keep to the same order.
  if (ki.member != M_NONE && ki.member <= M_LAST_EARLY && read_early(L, inst, ki.member)) return 1;
  if (ki.prop >= 0 && inst->prop_list && inst->prop_slots) {
    // The id is the same for the whole process and the index differs by class. -1 means that this
    // class lacks the property, and the read goes on.
    int slot = inst->prop_list->index[ki.prop];
    if (slot >= 0) {
      push_prop(L, inst, slot);
      return 1;
    }
  }
  if (ki.member > M_LAST_EARLY && read_late(L, inst, ki.member)) return 1;
  prelude_invoke(L, PRE_MEMBER, {pre_stack(1), pre_stack(2)}, 1);
  // Only nil counts as no answer, so a member whose value is false is returned as it is.
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  if (ki.member == M_WaitForChild) {
    prelude_push_entry(L, PRE_WAIT_FOR_CHILD); // fetched, not called: scripts call it as a method
    return 1;
  }
  if (k) {
    if (Instance *c = inst_find_child(inst, k)) {
      inst_push(L, c);
      return 1;
    }
  }
  // Keys that are neither string nor number, such as a table or a boolean, have no text of their
  // own and are converted just for the message.
  const char *shown = k ? k : luaL_tolstring(L, 2, nullptr);
  return luaL_error(L, "%s is not a valid member of %s \"%s\"", shown, inst->class_name, inst->name);
}

// A part's Vector3 fields by member number, M_Position to M_RotVelocity.
constexpr float (Instance::*part_vectors[])[3] = {
    &Instance::position,        &Instance::size,             &Instance::orientation,
    &Instance::linear_velocity, &Instance::linear_velocity, &Instance::angular_velocity,
    &Instance::angular_velocity,
};
// Seven members, seven rows; the older names Velocity and RotVelocity repeat the field of the name
// before them. This checks the number of rows but not their order, which must follow the enum.
static_assert(std::size(part_vectors) == M_RotVelocity - M_Position + 1);

// Whether read_early of member m may run inside the member-read shortcut: everything but
// what calls into scripts (CFrame goes through the types table, a signal's first read
// makes it in the prelude).
bool early_is_plain(const Instance *inst, int m) {
  switch (m) {
  case M_CFrame: return false;
  // -2 means that the signal has not been made yet. Once it has, push_signal merely reads it from
  // the registry.
  case M_Touched: return inst->sig_touched != -2;
  case M_Died: return inst->sig_died != -2;
  default: return true;
  }
}

// Whether push_prop of a property of this type calls no script (the data types built by the
// prelude do).
bool prop_is_plain(int type) {
  // These are the types that push_prop hands to push_dt and push_dtf. A new type built that way
  // must be listed here too, or the shortcut would call scripts where it must not.
  switch (type) {
  case PT_VECTOR2: case PT_UDIM: case PT_NUMBERRANGE: case PT_UDIM2: case PT_NUMBERSEQUENCE:
  case PT_COLORSEQUENCE: case PT_CFRAME: case PT_RAY:
    return false;
  default: return true;
  }
}

// The member-read shortcut (lua_setfastindex): answers what inst_index would for fixed
// fields, catalogued properties and methods, in the same order of precedence, and declines
// whatever could raise or call a script.
int inst_fast_index(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  // Userdata of another kind, or a record with a different metatable, is left to the normal path
  // before block is read as an Instance.
  if (mt != mt_ptr) return 0;
  Instance *inst = static_cast<Instance *>(block);
  // Only the address probe: a miss (a child's name, mostly) is declined at once, and the
  // member read's full look-up decides.
  (void)len;
  KeyInfo ki = key_probe(key_cache, k);
  // Names too long to be interned are not in the cache, so they are declined here as well, even
  // when they are known.
  if (ki.member == M_NONE && ki.prop < 0) return 0;
  // A part's vector fields, the commonest reads of all, straight from the record (read_early
  // answers the same).
  if (ki.member >= M_Position && ki.member <= M_RotVelocity && inst->is_part) {
    v3_push(L, inst->*part_vectors[ki.member - M_Position]);
    return 1;
  }
  if (ki.member != M_NONE && ki.member <= M_LAST_EARLY) {
    // Declines before it knows whether the member applies. CFrame on something that is no part
    // goes the long way too and gets the same answer there.
    if (!early_is_plain(inst, ki.member)) return 0;
    if (read_early(L, inst, ki.member)) return 1;
  }
  if (ki.prop >= 0 && inst->prop_list && inst->prop_slots) {
    int slot = inst->prop_list->index[ki.prop];
    if (slot >= 0) {
      // Answers 0 for the whole read and doesn't move on to later rules, which would break the
      // order of precedence.
      if (!prop_is_plain(inst->prop_list->descs[slot]->type)) return 0;
      push_prop(L, inst, slot);
      return 1;
    }
  }
  // Of the late members the methods alone are answered. The signals, and LocalPlayer or Character
  // with their conditions, are left to read_late.
  if (ki.member >= M_Destroy && ki.member <= M_GetPropertyChangedSignal) {
    lua_pushcfunction(L, method_of(ki.member));
    return 1;
  }
  return 0;
}

// ---- Member write ----

// Writes a fixed part field. Answers 1 when the key was one.
int write_part(lua_State *L, Instance *inst, int m, const char *k) {
  // The engine keeps its own position and velocity for the character. Writes to the root part must
  // be copied there, or the two would disagree.
  bool root = g_engine.character.root && inst == g_engine.character.root;
  // The physics step rereads the fields below only of the parts it is told of (a bad value
  // raises after the call, which costs one reread).
  if ((m >= M_Position && m <= M_RotVelocity) || m == M_Anchored || m == M_CanCollide || m == M_Massless ||
      m == M_CFrame)
    inst_phys_changed(inst);
  switch (m) {
  case M_Position: {
    const float *v = check_v3(L, k, 3);
    memcpy(inst->position, v, sizeof inst->position);
    if (root) memcpy(engine_char_pos(), v, 3 * sizeof(float)); // a dead character is reported there too
    return 1;
  }
  case M_Size: {
    const float *v = check_v3(L, k, 3);
    if (root) luaL_error(L, "can't resize the character");
    // Each axis is held to at least 0.05: a size of 4, 0, 2 is stored as 4, 0.05, 2. The test is
    // written so that NaN also ends up as 0.05.
    for (int i = 0; i < 3; i++) inst->size[i] = v[i] >= 0.05f ? v[i] : 0.05f;
    return 1;
  }
  case M_Orientation: memcpy(inst->orientation, check_v3(L, k, 3), sizeof inst->orientation); return 1;
  case M_AssemblyLinearVelocity: case M_Velocity: {
    const float *v = check_v3(L, k, 3);
    memcpy(inst->linear_velocity, v, sizeof inst->linear_velocity);
    if (root) memcpy(g_engine.character.vel, v, sizeof g_engine.character.vel);
    return 1;
  }
  case M_AssemblyAngularVelocity: case M_RotVelocity:
    memcpy(inst->angular_velocity, check_v3(L, k, 3), sizeof inst->angular_velocity);
    return 1;
  case M_Color: memcpy(inst->color, check_c3(L, k, 3), sizeof inst->color); return 1;
  case M_Transparency: inst->transparency = clamp01(check_num(L, k, 3)); return 1;
  case M_Reflectance: inst->reflectance = clamp01(check_num(L, k, 3)); return 1;
  case M_Anchored:
    inst->anchored = check_bool(L, k, 3);
    // Anchoring drops the linear velocity, so a part that is released later doesn't take up its
    // old motion.
    if (inst->anchored) memset(inst->linear_velocity, 0, sizeof inst->linear_velocity);
    return 1;
  case M_CanCollide: inst->can_collide = check_bool(L, k, 3); return 1;
  case M_CastShadow: inst->cast_shadow = check_bool(L, k, 3); return 1;
  case M_CanTouch: inst->can_touch = check_bool(L, k, 3); return 1;
  case M_CanQuery: inst->can_query = check_bool(L, k, 3); return 1;
  case M_Massless: inst->massless = check_bool(L, k, 3); return 1;
  case M_Locked: inst->locked = check_bool(L, k, 3); return 1;
  case M_BrickColor: {
    const BrickColorRow *row = bc_test(L, 3);
    if (!row) bad_assign(L, k, "BrickColor", 3);
    // Stores the row's colour and not its number, so a component of 51 becomes 0.2. A later read
    // of BrickColor searches for the nearest row again.
    inst->color[0] = row->r / 255.0f;
    inst->color[1] = row->g / 255.0f;
    inst->color[2] = row->b / 255.0f;
    return 1;
  }
  case M_Shape: {
    int v = 0;
    if (!enum_value(L, 3, "PartType", &v)) bad_assign(L, k, "Enum.PartType", 3);
    inst->shape = v;
    return 1;
  }
  case M_CFrame: {
    if (!is_dt(L, 3, "CFrame")) bad_assign(L, k, "CFrame", 3);
    push_types_fn(L, "partFromCFrame");
    lua_pushvalue(L, 3);
    lua_call(L, 1, 2);
    // Both results are tested because the function comes from the types table. They are copied
    // into the record while still on the stack, and nothing has been written if one of them is
    // wrong.
    const float *pos = v3_test(L, -2), *ori = v3_test(L, -1);
    if (!pos || !ori) luaL_error(L, "partFromCFrame must return two Vector3 values");
    memcpy(inst->position, pos, sizeof inst->position);
    memcpy(inst->orientation, ori, sizeof inst->orientation);
    if (root) memcpy(engine_char_pos(), pos, 3 * sizeof(float)); // a dead character is reported there too
    lua_pop(L, 2);
    return 1;
  }
  // Touched falls in the caller's range but has no case here. The 0 sends the write on to the
  // catalogued properties and then to the prelude.
  default: return 0;
  }
}

int write_value(lua_State *L, Instance *inst, const char *k) {
  switch (inst->kind) {
  case KIND_STRINGVALUE: {
    int t = lua_type(L, 3);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) bad_assign(L, k, "string", 3);
    // The copy is made before the old text is freed, so an out-of-memory error leaves the value as
    // it was. A number is accepted and stored as its text.
    char *text = copy_text_or_raise(L, lua_tostring(L, 3));
    free(inst->str_value);
    inst->str_value = text;
    return 1;
  }
  // Stored at float precision: 0.1 reads back as about 0.100000001.
  case KIND_NUMBERVALUE: inst->num_value = (float)check_num(L, k, 3); return 1;
  // Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
  case KIND_INTVALUE: inst->num_value = round_half_up(check_num(L, k, 3)); return 1;
  case KIND_BOOLVALUE: inst->bool_value = check_bool(L, k, 3); return 1;
  case KIND_VECTOR3VALUE: memcpy(inst->vec_value, check_v3(L, k, 3), sizeof inst->vec_value); return 1;
  case KIND_COLOR3VALUE: memcpy(inst->color, check_c3(L, k, 3), sizeof inst->color); return 1;
  default: return 0;
  }
}

void write_parent(lua_State *L, Instance *inst, const char *k) {
  Instance *old = inst->parent;
  inst_push(L, old); // anchors the old parent for the reparented call
  int old_index = lua_gettop(L);
  if (lua_isnil(L, 3)) {
    // Tested in both branches so that a locked instance can neither be moved nor taken out of the
    // tree. In the other branch the type test comes first, so a wrong value gets the type message.
    if (inst->internal) luaL_error(L, "The Parent property of %s is locked", inst->name);
    set_parent_raw(L, inst, nullptr);
  } else {
    Instance *v = inst_test(L, 3);
    if (!v) bad_assign(L, k, "Instance", 3);
    if (inst->internal) luaL_error(L, "The Parent property of %s is locked", inst->name);
    // Begins at the new parent itself, which also catches an instance being parented to itself. If
    // A holds B, setting A's parent to B walks from B to A and raises. All checks come before
    // set_parent_raw, so a refused write leaves the tree unchanged.
    for (const Instance *a = v; a; a = a->parent)
      if (a == inst)
        luaL_error(L, "Attempt to set parent of %s to %s would result in circular reference", inst->name, v->name);
    if (v->destroyed) luaL_error(L, "can't parent %s to a destroyed instance", inst->name);
    if (g_engine.game && v == g_engine.game) luaL_error(L, "can't parent %s to game", inst->name);
    set_parent_raw(L, inst, v);
    // -2 means that nobody has read ChildAdded of the new parent, so there is nothing to fire.
    if (v->sig_child_added != -2) prelude_invoke(L, PRE_FIRE, {pre_ref(v->sig_child_added), pre_stack(1)});
  }
  // Compares with the parent held before the write, so assigning the same parent again makes no
  // such call.
  if (inst->parent != old) prelude_invoke(L, PRE_REPARENTED, {pre_stack(1), pre_stack(old_index)});
}

int inst_newindex(lua_State *L) {
  Instance *inst = face_self(L);
  KeyInfo ki;
  const char *k = key_of(L, &ki);
  // Text for messages in every case. k itself stays null for keys that are neither string nor
  // number.
  const char *shown = k ? k : luaL_tolstring(L, 2, nullptr);
  int m = ki.member;
  // Parent leaves the function here and has its own notice, PRE_REPARENTED. It doesn't reach the
  // PRE_CHANGED call at the end.
  if (m == M_Parent) {
    write_parent(L, inst, shown);
    return 0;
  }
  bool done = false;
  if (m == M_Name) {
    int t = lua_type(L, 3);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) bad_assign(L, shown, "string", 3);
    if (inst == g_engine.game || is_game_child(inst)) luaL_error(L, "can't rename %s", inst->name);
    const char *text = lua_tostring(L, 3);
    size_t n = strlen(text);
    // Names are cut to 99 bytes, which leaves room for the closing zero at index 99 at most.
    if (n > 99) n = 99;
    memcpy(inst->name, text, n);
    inst->name[n] = '\0';
    styles_touch(inst); // #Name selectors may match it, or stop matching it
    done = true;
  } else if (inst->is_part && m >= M_Position && m <= M_CFrame && write_part(L, inst, m, shown)) {
    done = true;
  } else if (m == M_Archivable) {
    inst->archivable = check_bool(L, shown, 3);
    done = true;
  } else if (inst->class_name == cls_humanoid && m >= M_WalkSpeed && m <= M_MaxHealth) {
    // Converted before the switch, so a wrong type raises with no field changed.
    float v = (float)check_num(L, shown, 3);
    switch (m) {
    case M_WalkSpeed: inst->walk_speed = v; break;
    case M_JumpPower: inst->jump_power = v; break;
    case M_MaxHealth: inst->max_health = v; break;
    // Health is capped by the maximum of this moment. With a maximum of 100, writing 150 stores
    // 100, so a script that raises both has to write MaxHealth first.
    default: inst->health = v > inst->max_health ? inst->max_health : v; break;
    }
    done = true;
  } else if (m == M_Gravity && g_engine.workspace && inst == g_engine.workspace) {
    g_engine.gravity = (float)check_num(L, shown, 3);
    done = true;
  } else if (m == M_Value && write_value(L, inst, shown)) {
    done = true;
  }
  // Reached when no fixed field took the write, for instance Size on an instance that is no part.
  if (!done && ki.prop >= 0 && inst->prop_list && inst->prop_slots) {
    int slot = inst->prop_list->index[ki.prop];
    if (slot >= 0) {
      set_prop(L, inst, slot, shown, 0);
      done = true;
    }
  }
  if (!done) {
    // The last resort: the prelude answers true when it accepted the write. Anything else raises
    // the error for an unknown member.
    prelude_invoke(L, PRE_SET_MEMBER, {pre_stack(1), pre_stack(2), pre_stack(3)}, 1);
    if (!lua_toboolean(L, -1))
      return luaL_error(L, "%s is not a valid member of %s \"%s\"", shown, inst->class_name, inst->name);
    lua_pop(L, 1);
  }
  // Runs after the value is stored, so listeners see the new one. A write that raised doesn't get
  // this far.
  if (inst->watch_changed) prelude_invoke(L, PRE_CHANGED, {pre_stack(1), pre_stack(2)});
  return 0;
}

// The member-write shortcut (lua_setfastnewindex), value at -1: the part fields that take a
// Vector3, a Color3 or a number, when the value has that type, the part is not the
// character's root and nothing watches the instance's changes. Declines the rest.
int inst_fast_newindex(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  if (mt != mt_ptr) return 0;
  Instance *inst = static_cast<Instance *>(block);
  // Each of these cases needs more than a plain store: a watched instance has to report the write,
  // and the character's root is mirrored in the engine. The test comes before any write, so
  // declining leaves nothing half done.
  if (!inst->is_part || inst->watch_changed || (g_engine.character.root && inst == g_engine.character.root)) return 0;
  float *dst = nullptr;
  (void)len;
  int m = key_probe(key_cache, k).member; // a miss is declined below
  switch (m) {
  case M_Position: dst = inst->position; break;
  case M_Orientation: dst = inst->orientation; break;
  case M_AssemblyLinearVelocity: case M_Velocity: dst = inst->linear_velocity; break;
  case M_AssemblyAngularVelocity: case M_RotVelocity: dst = inst->angular_velocity; break;
  case M_Color:
    // Color needs no inst_phys_changed call, just as write_part makes none for it.
    if (const float *c = c3_test(L, -1)) {
      memcpy(inst->color, c, sizeof inst->color);
      return 1;
    }
    return 0;
  case M_Transparency: case M_Reflectance: {
    // Declines instead of raising, so that inst_newindex raises the error with its usual wording.
    if (lua_type(L, -1) != LUA_TNUMBER) return 0;
    float v = clamp01(lua_tonumber(L, -1));
    (m == M_Transparency ? inst->transparency : inst->reflectance) = v;
    return 1;
  }
  // Size ends here because of its smallest value, and Anchored because it also clears a velocity.
  // inst_newindex applies those rules.
  default: return 0;
  }
  const float *v = v3_test(L, -1);
  // Tested before the copy, so a wrong value leaves the field untouched for the full write to
  // report.
  if (!v) return 0;
  memcpy(dst, v, 3 * sizeof(float));
  inst_phys_changed(inst);
  return 1;
}

int inst_tostring(lua_State *L) {
  lua_pushstring(L, inst_check(L, 1)->name);
  return 1;
}

int inst_eq(lua_State *L) {
  Instance *a = inst_test(L, 1), *b = inst_test(L, 2);
  // Needs a real instance on the left, so two values that are both no instances are not reported
  // as equal.
  lua_pushboolean(L, a && a == b);
  return 1;
}

// The expected-type name of a property type in messages.
const char *expected_name(lua_State *L, const PropDesc *d) {
  switch (d->type) {
  // Scripts see one number type in these messages, whether or not the property rounds.
  case PT_INT: return "number";
  case PT_CONTENT: return "string";
  // The built text stays on the Lua stack, which keeps the pointer valid until the error is
  // raised.
  case PT_ENUM: return lua_pushfstring(L, "Enum.%s", d->enum_type ? d->enum_type : "");
  default: return type_names[d->type];
  }
}

// Replaces a slot's float array with exactly n floats (n may be 0); keeps the old one when
// memory runs out.
void slot_set_floats(PropSlot *s, const float *f, int n) {
  float *a = nullptr;
  if (n > 0) {
    // The new array is filled before the old one is freed, so f may even point into the slot's own
    // array. With n at 0 the slot ends with a null array and a count of 0.
    a = static_cast<float *>(malloc(sizeof(float) * (size_t)n));
    if (!a) return;
    memcpy(a, f, sizeof(float) * (size_t)n);
  }
  free(s->array);
  s->array = a;
  s->count = n;
}

// Reads up to max numbers of the table at index as floats into out; answers the count.
int read_floats(lua_State *L, int index, float *out, int max) {
  // The buffer holds 64 numbers, so max must not exceed that. The callers pass 60, 64, 12 and 6.
  double d[64];
  int n = dt_read(L, index, d, max);
  for (int i = 0; i < n; i++) out[i] = (float)d[i];
  return n;
}

// Indexed by property type and null where a type isn't one of the prelude's data types. The places
// must follow the PT_ order, as is_dt and push_dt take their names from here.
const char *const dt_name_of[PT_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Vector2", "UDim", "UDim2",
    nullptr, nullptr, "NumberRange", "NumberSequence", "ColorSequence", "CFrame", nullptr, "Ray",
};

int new_instance(lua_State *L) {
  const char *cls = luaL_checkstring(L, 1);
  const ClassRow *row = class_info(cls);
  if (!row) return luaL_error(L, "Unable to create an Instance of type \"%s\"", cls);
  Instance *parent = nullptr;
  if (!lua_isnoneornil(L, 2)) {
    parent = inst_check(L, 2);
    if (g_engine.game && parent == g_engine.game) return luaL_error(L, "can't parent a new %s to game", row->name);
  }
  // Takes the registry's text and not the caller's string. Class names are compared by address
  // elsewhere, so a private copy of "Humanoid" would not be recognised as one.
  Instance *inst = inst_create(L, row->name, nullptr);
  if (parent) {
    if (parent->destroyed) return luaL_error(L, "can't parent to a destroyed instance");
    set_parent_raw(L, inst, parent);
  }
  return 1;
}

} // namespace

// ---- Functions for other files ----

void push_signal(lua_State *L, int32_t *ref) {
  if (*ref == -2) {
    prelude_invoke(L, PRE_NEW_SIGNAL, {}, 1);
    // luaL_ref pops what it stores, so a second copy is pushed to remain as the result.
    lua_pushvalue(L, -1);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, *ref);
}

void push_named_signal(lua_State *L, Instance *inst, const char *name) {
  // From now on inst_newindex reports each write through PRE_CHANGED, and the write shortcut
  // declines this instance. Without the flag a direct store would pass listeners by.
  inst->watch_changed = 1;
  prelude_invoke(L, PRE_GET_SIGNAL, {pre_inst(inst), pre_string(name)}, 1);
}

void push_prop(lua_State *L, const Instance *inst, int slot_index) {
  // Expects an instance with descriptors and slots and a valid slot index, which the member reads
  // test before they call.
  const PropDesc *d = inst->prop_list->descs[slot_index];
  const PropSlot *s = &inst->prop_slots[slot_index];
  switch (d->type) {
  case PT_NUMBER: lua_pushnumber(L, s->v[0]); break;
  case PT_INT: lua_pushinteger(L, num_to_integer(s->v[0])); break;
  case PT_BOOL: lua_pushboolean(L, s->v[0] != 0); break;
  case PT_STRING: case PT_CONTENT: lua_pushstring(L, s->text ? s->text : ""); break;
  case PT_VECTOR3: v3_push3(L, (float)s->v[0], (float)s->v[1], (float)s->v[2]); break;
  case PT_COLOR3: c3_push(L, (float)s->v[0], (float)s->v[1], (float)s->v[2]); break;
  case PT_VECTOR2: case PT_UDIM: case PT_NUMBERRANGE: push_dt(L, dt_name_of[d->type], s->v, 2); break;
  case PT_UDIM2: push_dt(L, "UDim2", s->v, 4); break;
  case PT_ENUM: enum_push(L, d->enum_type, num_to_int(s->v[0])); break;
  case PT_INSTANCE: inst_push(L, s->ref); break;
  case PT_NUMBERSEQUENCE: case PT_COLORSEQUENCE: case PT_CFRAME: case PT_RAY:
    // A slot without an array is passed on with a count of 0, so its stored count isn't trusted
    // alone.
    push_dtf(L, dt_name_of[d->type], s->array, s->array ? s->count : 0);
    break;
  case PT_BRICKCOLOR: {
    const BrickColorRow *row = bc_by_number(num_to_int(s->v[0]));
    // A number that matches no row still reads as a usable colour.
    bc_push(L, row ? row : brickcolor_find("Medium stone grey"));
    break;
  }
  default: lua_pushnil(L); break;
  }
}

int prop_store(lua_State *L, Instance *inst, const PropDesc *d, PropSlot *s, int index) {
  // Made absolute because the Instance case pushes the refs table, which would shift an index
  // counted from the top.
  index = lua_absindex(L, index);
  int t = lua_type(L, index);
  float f[64];
  switch (d->type) {
  case PT_NUMBER:
    if (t != LUA_TNUMBER) break;
    // Kept as a double but rounded to float first, so catalogued numbers have the same precision
    // as the fixed fields.
    s->v[0] = (float)lua_tonumber(L, index);
    return 1;
  case PT_INT:
    if (t != LUA_TNUMBER) break;
    s->v[0] = (float)round_half_up(lua_tonumber(L, index));
    return 1;
  case PT_BOOL:
    if (t != LUA_TBOOLEAN) break;
    s->v[0] = lua_toboolean(L, index);
    return 1;
  case PT_STRING: case PT_CONTENT: {
    if (t != LUA_TSTRING && t != LUA_TNUMBER) break;
    char *text = copy_text_or_raise(L, lua_tostring(L, index));
    free(s->text);
    s->text = text;
    return 1;
  }
  case PT_VECTOR3: case PT_COLOR3: {
    const float *v = d->type == PT_VECTOR3 ? v3_test(L, index) : c3_test(L, index);
    if (!v) break;
    for (int i = 0; i < 3; i++) s->v[i] = v[i];
    return 1;
  }
  case PT_VECTOR2: case PT_UDIM: case PT_UDIM2: {
    if (!is_dt(L, index, dt_name_of[d->type])) break;
    // Starts at zero, so components missing from the table read as 0. Two numbers are copied for
    // Vector2 and UDim and four for UDim2.
    double v[4] = {0, 0, 0, 0};
    dt_read(L, index, v, d->type == PT_UDIM2 ? 4 : 2);
    memcpy(s->v, v, sizeof(double) * (d->type == PT_UDIM2 ? 4 : 2));
    return 1;
  }
  case PT_ENUM: {
    int v = 0;
    if (!d->enum_type || !enum_value(L, index, d->enum_type, &v)) break;
    s->v[0] = v;
    return 1;
  }
  case PT_INSTANCE: {
    Instance *target = nullptr;
    // nil is allowed and clears the property; any other value must be an instance.
    if (t != LUA_TNIL && !(target = inst_test(L, index))) break;
    // The refs table keeps the target alive: update it before the slot's raw pointer.
    push_uv_field(L, inst, "refs");
    // Filed under the property's name, so a new target replaces the old anchor. Storing nil
    // removes the entry, and the old target may then be collected.
    lua_pushvalue(L, index);
    lua_setfield(L, -2, d->name);
    lua_pop(L, 1);
    s->ref = target;
    return 1;
  }
  case PT_NUMBERRANGE: {
    if (t == LUA_TNUMBER) {
      // A plain number stands for a range with equal ends: 3 becomes 3 to 3.
      s->v[0] = s->v[1] = lua_tonumber(L, index);
      return 1;
    }
    if (!is_dt(L, index, "NumberRange")) break;
    double v[2] = {0, 0};
    dt_read(L, index, v, 2);
    s->v[0] = v[0];
    s->v[1] = v[1];
    return 1;
  }
  case PT_NUMBERSEQUENCE: {
    if (t == LUA_TNUMBER) {
      float n = (float)lua_tonumber(L, index);
      // A plain number becomes a constant sequence of two keys with three floats each, at 0 and at
      // 1. The number 5 is stored as 0, 5, 0, 1, 5, 0.
      const float keys[6] = {0, n, 0, 1, n, 0};
      slot_set_floats(s, keys, 6);
      return 1;
    }
    if (!is_dt(L, index, "NumberSequence")) break;
    // 60 floats are 20 whole keys of three. Reading up to the buffer's 64 could cut a key short.
    slot_set_floats(s, f, read_floats(L, index, f, 60));
    return 1;
  }
  case PT_COLORSEQUENCE: {
    if (const float *c = c3_test(L, index)) {
      // Two keys of four floats, position first and then the colour, so a single Color3 fills the
      // whole sequence. The limit of 64 below is 16 such keys.
      const float keys[8] = {0, c[0], c[1], c[2], 1, c[0], c[1], c[2]};
      slot_set_floats(s, keys, 8);
      return 1;
    }
    if (!is_dt(L, index, "ColorSequence")) break;
    slot_set_floats(s, f, read_floats(L, index, f, 64));
    return 1;
  }
  case PT_CFRAME: case PT_RAY: {
    if (!is_dt(L, index, dt_name_of[d->type])) break;
    slot_set_floats(s, f, read_floats(L, index, f, d->type == PT_CFRAME ? 12 : 6));
    return 1;
  }
  case PT_BRICKCOLOR: {
    // Tries a BrickColor, then a colour name, then the nearest row to a Color3. The string test
    // keeps lua_tostring from converting a number in place, so plain numbers are refused.
    const BrickColorRow *row = bc_test(L, index);
    if (!row && t == LUA_TSTRING) row = brickcolor_find(lua_tostring(L, index));
    if (!row)
      if (const float *c = c3_test(L, index)) row = brickcolor_nearest(c[0], c[1], c[2]);
    if (!row) break;
    s->v[0] = row->number;
    return 1;
  }
  default: break;
  }
  // Every refused type ends here with the slot unchanged. The caller words the error, as set_prop
  // does.
  return 0;
}

void set_prop(lua_State *L, Instance *inst, int slot_index, const char *key, int force) {
  const PropDesc *d = inst->prop_list->descs[slot_index];
  PropSlot *s = &inst->prop_slots[slot_index];
  // force lifts the read-only rule alone; the type check below applies to every caller. The new
  // value is expected at stack index 3.
  if (!force && (d->flags & PF_READONLY)) luaL_error(L, "Unable to assign property %s. Property is read only", key);
  // Counted before the store. If the value is then refused, readers merely read the slot once more
  // than needed.
  prop_touch(inst, slot_index);
  if (!prop_store(L, inst, d, s, 3)) bad_assign(L, key, expected_name(L, d), 3);
  // Stored on purpose: no style sheet overwrites it from now on. A value that was styled is held
  // off a rule from now, which the world file must keep even when it is the default.
  prop_mark_explicit(inst, slot_index);
}

int face_isPart(lua_State *L) {
  lua_pushboolean(L, inst_check(L, 1)->is_part);
  return 1;
}

int face_serial(lua_State *L) {
  lua_pushinteger(L, inst_check(L, 1)->serial);
  return 1;
}

int face_markSignals(lua_State *L) {
  // The same flag that push_named_signal sets, for prelude code that needs change calls without
  // fetching a signal.
  inst_check(L, 1)->watch_changed = 1;
  return 0;
}

int face_canCreate(lua_State *L) {
  lua_pushboolean(L, class_info(luaL_checkstring(L, 1)) != nullptr);
  return 1;
}

int face_superclass(lua_State *L) {
  const char *s = superclass(luaL_checkstring(L, 1));
  if (s)
    lua_pushstring(L, s);
  else
    lua_pushnil(L);
  return 1;
}

int face_propList(lua_State *L) {
  const ClassProps *cp = props_for(luaL_checkstring(L, 1));
  // An unknown class, or one without descriptors, gives an empty table and no error.
  int n = cp ? cp->count : 0;
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    const PropDesc *d = cp->descs[i];
    lua_createtable(L, 0, 5);
    lua_pushstring(L, d->name);
    lua_setfield(L, -2, "name");
    lua_pushstring(L, type_names[d->type]);
    lua_setfield(L, -2, "type");
    if (d->type == PT_ENUM && d->enum_type) {
      lua_pushstring(L, d->enum_type);
      lua_setfield(L, -2, "enum");
    }
    lua_pushboolean(L, (d->flags & PF_READONLY) != 0);
    lua_setfield(L, -2, "ro");
    // The flag marks what is not saved, so the field holds its opposite.
    lua_pushboolean(L, (d->flags & PF_NOSAVE) == 0);
    lua_setfield(L, -2, "save");
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int face_chunkName(lua_State *L) {
  char buf[700];
  fullname_escaped(inst_check(L, 1), buf, sizeof buf - 1);
  // A leading "=" makes Lua show the rest of a chunk name as it stands in error messages.
  lua_pushfstring(L, "=%s", buf);
  return 1;
}

int face_fullName(lua_State *L) {
  char buf[512];
  fullname(inst_check(L, 1), buf, sizeof buf);
  lua_pushstring(L, buf);
  return 1;
}

int face_setRaw(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  const char *key = luaL_checkstring(L, 2);
  // set_prop reads the value at index 3. This turns a missing argument into nil and drops extra
  // ones.
  lua_settop(L, 3);
  int slot = prop_slot(inst, prop_id(key));
  if (slot < 0 || !inst->prop_slots) return luaL_error(L, "%s has no property %s", inst->class_name, key);
  // Forced, so the prelude can set properties that scripts may only read.
  set_prop(L, inst, slot, key, 1);
  // The same notice inst_newindex gives, as this write doesn't pass through it.
  if (inst->watch_changed) prelude_invoke(L, PRE_CHANGED, {pre_stack(1), pre_stack(2)});
  return 0;
}

int face_new(lua_State *L) { return new_instance(L); }

void engine_open_types(lua_State *L) {
  // Must come before build_key_cache, because the text map takes in the property ids known at its
  // first use and doesn't look again.
  props_init();
  // Marks the prelude as not registered yet.
  g_engine.ref.prelude = -2;
  values_open(L);
  // Kept before any instance can be read, since the humanoid rules compare class_name with this
  // address.
  cls_humanoid = class_info("Humanoid")->name;

  luaL_newmetatable(L, VEK_MT_INSTANCE);
  int mt = lua_gettop(L);
  lua_pushliteral(L, "Instance");
  lua_setfield(L, mt, "__name");
  lua_pushliteral(L, "The metatable is locked");
  // With this field set, getmetatable in a script returns the text and setmetatable raises, so
  // scripts can't reach or replace the handlers.
  lua_setfield(L, mt, "__metatable");
  lua_newtable(L);
  luaL_setfuncs(L, inst_methods, 0);
  lua_setfield(L, mt, "methods");
  build_key_cache(L);
  int kc = lua_gettop(L);
  // Both globals are set before the handlers are installed, as face_self and key_of read them on
  // each access.
  key_cache = static_cast<const KeyCache *>(lua_touserdata(L, kc));
  mt_ptr = lua_topointer(L, mt);
  // The cache is upvalue 1 and the metatable upvalue 2. Holding the cache here is what keeps
  // key_cache valid after the stack is cleared below.
  lua_pushvalue(L, kc);
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, inst_index, 2);
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, kc);
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, inst_newindex, 2);
  lua_setfield(L, mt, "__newindex");
  // Each shortcut is paired with the full function it stands in for. What the shortcut declines is
  // handled by that function, so a change to one has to be matched in the other.
  lua_setfastindex(L, inst_index, inst_fast_index);
  lua_setfastnewindex(L, inst_newindex, inst_fast_newindex);
  static const luaL_Reg meta[] = {{"__tostring", inst_tostring}, {"__eq", inst_eq}, {"__gc", inst_gc}, {nullptr, nullptr}};
  lua_pushvalue(L, mt);
  luaL_setfuncs(L, meta, 0);
  // Drops the metatable and the cache from the stack. The registry still holds the first and the
  // two closures hold the second.
  lua_settop(L, mt - 1);
  inst_open(L);

  lua_newtable(L);
  int t = lua_gettop(L);
  // Makes the table behind Instance.new, which joins the other type tables and natives in t.
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, face_new);
  lua_setfield(L, -2, "new");
  lua_setfield(L, t, "Instance");
  values_set_type_tables(L, t);
  engine_set_natives(L, t, NATIVE_TYPES);
}
