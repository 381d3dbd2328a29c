// values.cpp - Vector3, Color3, BrickColor and EnumItem userdata, the Enum table, and the
// helpers that build, recognise and read the prelude's table value types.
#include "values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "lauxlib.h"
#include "lua.h"
#include "lvekfast.h"
#include "state.h"

namespace {

// Registry references of the four metatables in the state opened last, so that making a
// value is an array read rather than a look-up by name.
int mt_v3 = -2, mt_c3 = -2, mt_bc = -2, mt_enum = -2;
// Their userdata kinds in that state (lua_newudkind): making a value then skips even the
// registry read. 0 where the state had no room for a kind.
int kind_v3, kind_c3, kind_bc, kind_enum;
// The Enum root table.
int ref_enum_root = -2;

// Stored as __metatable in the value metatables and in the Enum faces. The standard getmetatable
// answers this text in place of the table, and setmetatable raises on a table that has the field.
const char *const LOCKED = "The metatable is locked";

// The address of each metatable, for the identity test below.
const void *mtp_v3, *mtp_c3, *mtp_bc, *mtp_enum;

// The userdata at index when its metatable is the one at address mt; NULL otherwise.
void *test_ud(lua_State *L, int index, const void *mt) {
  return lua_touserdatamt(L, index, mt);
}

// The value a metamethod was called on: metamethods can be reached through the debug
// library with any value, so each checks its own first.
void *self_ud(lua_State *L, const void *mt, const char *name) {
  void *p = test_ud(L, 1, mt);
  // luaL_typeerror raises and does not come back, so a caller may read through the result without
  // testing it.
  if (!p) luaL_typeerror(L, 1, name);
  return p;
}

// luaL_optnumber(L, i, 0), in one interface call when the argument is a number already.
inline lua_Number opt_num(lua_State *L, int i) {
  // lua_tonumberx also takes numeric strings. What it refuses goes to luaL_optnumber, which gives
  // 0 for nil or a missing argument and raises for anything else.
  int ok = 0;
  lua_Number d = lua_tonumberx(L, i, &ok);
  return ok ? d : luaL_optnumber(L, i, 0);
}

// The text of a key for messages (any value).
const char *key_text(lua_State *L, int index) { return luaL_tolstring(L, index, nullptr); }

// "%.6g" of one component, as the three-component texts show numbers.
void fmt3(lua_State *L, const float *v) {
  // The numbers are formatted with snprintf because lua_pushfstring takes no precision. Six
  // significant digits with sign and exponent, as in -1.23457e+38, fit well within 32 bytes.
  char a[32], b[32], c[32];
  snprintf(a, sizeof a, "%.6g", (double)v[0]);
  snprintf(b, sizeof b, "%.6g", (double)v[1]);
  snprintf(c, sizeof c, "%.6g", (double)v[2]);
  lua_pushfstring(L, "%s, %s, %s", a, b, c);
}

float clamp01(double x) {
  // The test is written as a negation because every comparison with NaN is false: x <= 0 would let
  // NaN through to the cast below.
  if (!(x > 0)) return 0; // NaN too
  return x > 1 ? 1.0f : (float)x;
}

// Registers a metatable under name with the common fields; leaves it on the stack and
// answers its registry reference.
int new_mt(lua_State *L, const char *name, const char *shown, const void **address) {
  luaL_newmetatable(L, name);
  *address = lua_topointer(L, -1);
  // The auxiliary library uses __name when it has to name the type of a value, as in
  // luaL_typeerror and in luaL_tolstring's default text.
  lua_pushstring(L, shown);
  lua_setfield(L, -2, "__name");
  lua_pushstring(L, LOCKED);
  lua_setfield(L, -2, "__metatable");
  // luaL_ref pops what it stores, so a copy is handed over and the metatable itself stays on the
  // stack for the caller to fill.
  lua_pushvalue(L, -1);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A new value of kind (0: none) or else of the metatable at registry reference mtref, with a
// block of size bytes.
inline void *new_value(lua_State *L, int kind, int mtref, size_t size) {
  // With a kind, size is not passed on: the block has the size given to lua_newudkind in
  // values_open. The two sizes must therefore stay equal for each type, for instance 3 *
  // sizeof(float) for both Vector3 and Color3.
  return kind ? lua_newuserdatakind(L, kind) : lua_newuserdatamt(L, size, mtref);
}

// ---- Vector3 ----

const float *v3_arg(lua_State *L, int i) { return static_cast<const float *>(test_ud(L, i, mtp_v3)); }

// Looks a member up in stages: one-letter components, then the computed Magnitude and Unit, then
// the methods table held as upvalue 1, and last an error. For (3, 4, 0), Magnitude is 5 and Unit
// is (0.6, 0.8, 0).
int v3_index(lua_State *L) {
  const float *v = static_cast<const float *>(self_ud(L, mtp_v3, "Vector3"));
  size_t len = 0;
  // The type is tested first because lua_tolstring would turn a number key into a string in place.
  // A key that is not a string leaves k null and skips the name tests.
  const char *k = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (k && len == 1) {
    switch (k[0]) {
    case 'X': case 'x': lua_pushnumber(L, v[0]); return 1;
    case 'Y': case 'y': lua_pushnumber(L, v[1]); return 1;
    case 'Z': case 'z': lua_pushnumber(L, v[2]); return 1;
    default: break;
    }
  }
  if (k && strcmp(k, "Magnitude") == 0) {
    lua_pushnumber(L, sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return 1;
  }
  if (k && strcmp(k, "Unit") == 0) {
    float m = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction; its Unit is the zero vector, since 0 / 0 would give NaN
    // components.
    if (m == 0)
      v3_push3(L, 0, 0, 0);
    else
      v3_push3(L, v[0] / m, v[1] / m, v[2] / m);
    return 1;
  }
  // lua_rawget replaces the pushed copy of the key with the method, or with nil. The key itself
  // stays at index 2 for the error text.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  return luaL_error(L, "%s is not a valid member of Vector3", key_text(L, 2));
}

// Member-read shortcut of v3_index (lua_setfastindex): the components, the rest declined.
int v3_fast_index(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  // Answering 0 declines the read, and nothing may have been pushed by then. The letters accepted
  // here must give the same results as in v3_index, or a read would depend on which path served
  // it.
  if (mt != mtp_v3 || len != 1) return 0;
  const float *v = static_cast<const float *>(block);
  switch (k[0]) {
  case 'X': case 'x': lua_pushnumber(L, v[0]); return 1;
  case 'Y': case 'y': lua_pushnumber(L, v[1]); return 1;
  case 'Z': case 'z': lua_pushnumber(L, v[2]); return 1;
  default: return 0;
  }
}

// Raises for every key. Values can't change from a script through assignment, which is what lets
// values_set_type_tables hand out one shared Vector3.zero or Vector3.one.
int v3_newindex(lua_State *L) {
  return luaL_error(L, "Vector3 values can't be changed; make a new one with Vector3.new");
}

// The other operand of a Vector3 operation as a number; raises for anything else.
double v3_scalar(lua_State *L, int i, const char *verb) {
  // The type is compared exactly, so a numeric string such as "2" is refused here, although
  // luaL_checknumber would have accepted it.
  if (lua_type(L, i) != LUA_TNUMBER)
    luaL_error(L, "can't %s a Vector3 and a %s", verb, luaL_typename(L, i));
  return lua_tonumber(L, i);
}

int v3_add(lua_State *L) {
  const float *a = v3_arg(L, 1), *b = v3_arg(L, 2);
  // Lua calls the metamethod when either operand has it, so the wrong operand can be on either
  // side. The message names the type of the second when the first is a Vector3, and otherwise of
  // the first.
  if (!a || !b) return luaL_error(L, "can't %s a Vector3 and a %s", "add", luaL_typename(L, a ? 2 : 1));
  v3_push3(L, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
  return 1;
}

int v3_sub(lua_State *L) {
  const float *a = v3_arg(L, 1), *b = v3_arg(L, 2);
  if (!a || !b)
    return luaL_error(L, "can't %s a Vector3 and a %s", "subtract", luaL_typename(L, a ? 2 : 1));
  v3_push3(L, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  return 1;
}

// Two vectors multiply component by component, which is neither the dot nor the cross product: (1,
// 2, 3) * (4, 5, 6) is (4, 10, 18). A number scales each component from either side.
int v3_mul(lua_State *L) {
  const float *a = v3_arg(L, 1), *b = v3_arg(L, 2);
  if (a && b) {
    v3_push3(L, a[0] * b[0], a[1] * b[1], a[2] * b[2]);
  } else if (a) {
    float n = (float)v3_scalar(L, 2, "multiply");
    v3_push3(L, a[0] * n, a[1] * n, a[2] * n);
  } else {
    float n = (float)v3_scalar(L, 1, "multiply");
    v3_push3(L, n * b[0], n * b[1], n * b[2]);
  }
  return 1;
}

int v3_div(lua_State *L) {
  const float *a = v3_arg(L, 1), *b = v3_arg(L, 2);
  if (a && b) {
    v3_push3(L, a[0] / b[0], a[1] / b[1], a[2] / b[2]);
  } else if (a) {
    float n = (float)v3_scalar(L, 2, "divide");
    v3_push3(L, a[0] / n, a[1] / n, a[2] / n);
  } else {
    // Division does not commute, so a number on the left is divided by each component: 10 / (1, 2,
    // 5) gives (10, 5, 2).
    float n = (float)v3_scalar(L, 1, "divide");
    v3_push3(L, n / b[0], n / b[1], n / b[2]);
  }
  return 1;
}

int v3_unm(lua_State *L) {
  const float *a = static_cast<const float *>(self_ud(L, mtp_v3, "Vector3"));
  v3_push3(L, -a[0], -a[1], -a[2]);
  return 1;
}

// Compares the floats exactly, with no tolerance. Two separate vectors with a NaN component in the
// same place are therefore unequal. An operand that is no Vector3 gives false, not an error.
int v3_eq(lua_State *L) {
  const float *a = v3_arg(L, 1), *b = v3_arg(L, 2);
  lua_pushboolean(L, a && b && a[0] == b[0] && a[1] == b[1] && a[2] == b[2]);
  return 1;
}

int v3_tostring(lua_State *L) {
  fmt3(L, static_cast<const float *>(self_ud(L, mtp_v3, "Vector3")));
  return 1;
}

int v3_dot(lua_State *L) {
  float a[3], b[3];
  v3_check(a, L, 1);
  v3_check(b, L, 2);
  lua_pushnumber(L, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return 1;
}

int v3_cross(lua_State *L) {
  float a[3], b[3];
  v3_check(a, L, 1);
  v3_check(b, L, 2);
  // The order of the factors fixes the sign: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping
  // the two arguments gives (0, 0, -1).
  v3_push3(L, a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
  return 1;
}

int v3_lerp(lua_State *L) {
  float a[3], b[3];
  v3_check(a, L, 1);
  v3_check(b, L, 2);
  // t is not clamped, so values outside 0 to 1 extrapolate: from (0, 0, 0) to (10, 0, 0) with t =
  // 1.5 the result is (15, 0, 0).
  float t = (float)luaL_checknumber(L, 3);
  v3_push3(L, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
  return 1;
}

int v3_new(lua_State *L) {
  // Missing components become 0. Numbers are narrowed to float, so a script that stores 0.1 reads
  // back the nearest float and not exactly 0.1.
  v3_push3(L, (float)opt_num(L, 1), (float)opt_num(L, 2), (float)opt_num(L, 3));
  return 1;
}

// ---- Color3 ----

int c3_index(lua_State *L) {
  const float *c = static_cast<const float *>(self_ud(L, mtp_c3, "Color3"));
  size_t len = 0;
  const char *k = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (k && len == 1) {
    switch (k[0]) {
    case 'R': case 'r': lua_pushnumber(L, c[0]); return 1;
    case 'G': case 'g': lua_pushnumber(L, c[1]); return 1;
    case 'B': case 'b': lua_pushnumber(L, c[2]); return 1;
    default: break;
    }
  }
  return luaL_error(L, "%s is not a valid member of Color3", key_text(L, 2));
}

// Member-read shortcut of c3_index (lua_setfastindex): the components, the rest declined.
int c3_fast_index(lua_State *L, void *block, const void *mt, const char *k, size_t len) {
  if (mt != mtp_c3 || len != 1) return 0;
  const float *c = static_cast<const float *>(block);
  switch (k[0]) {
  case 'R': case 'r': lua_pushnumber(L, c[0]); return 1;
  case 'G': case 'g': lua_pushnumber(L, c[1]); return 1;
  case 'B': case 'b': lua_pushnumber(L, c[2]); return 1;
  default: return 0;
  }
}

int c3_newindex(lua_State *L) {
  return luaL_error(L, "Color3 values can't be changed; make a new one with Color3.new or Color3.fromRGB");
}

int c3_eq(lua_State *L) {
  const float *a = c3_test(L, 1), *b = c3_test(L, 2);
  lua_pushboolean(L, a && b && a[0] == b[0] && a[1] == b[1] && a[2] == b[2]);
  return 1;
}

int c3_tostring(lua_State *L) {
  fmt3(L, static_cast<const float *>(self_ud(L, mtp_c3, "Color3")));
  return 1;
}

int c3_new(lua_State *L) {
  // The clamping to 0..1 happens here and in c3_from_rgb. c3_push stores what it is given, so
  // other callers of it must bring components already in range if they want them so.
  c3_push(L, clamp01(opt_num(L, 1)), clamp01(opt_num(L, 2)), clamp01(opt_num(L, 3)));
  return 1;
}

int c3_from_rgb(lua_State *L) {
  // Scales first and clamps after: 255 becomes 1, 51 becomes 0.2, and 300 ends as 1 like 255.
  c3_push(L, clamp01(opt_num(L, 1) / 255), clamp01(opt_num(L, 2) / 255),
          clamp01(opt_num(L, 3) / 255));
  return 1;
}

// ---- BrickColor ----

const BrickColorRow *bc_self(lua_State *L) {
  // The userdata block holds just a pointer to a catalog row, not a copy of it. The row must stay
  // in place for as long as any value made from it is in use.
  return *static_cast<const BrickColorRow *const *>(self_ud(L, mtp_bc, "BrickColor"));
}

int bc_index(lua_State *L) {
  const BrickColorRow *row = bc_self(L);
  const char *k = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  if (k) {
    if (strcmp(k, "Name") == 0) { lua_pushstring(L, row->name); return 1; }
    if (strcmp(k, "Number") == 0) { lua_pushinteger(L, row->number); return 1; }
    // The row keeps channels on a scale of 255, while scripts see 0..1. Color builds a new Color3
    // at each read; the lower-case r, g and b give single channels.
    if (strcmp(k, "Color") == 0) { c3_push(L, row->r / 255.0f, row->g / 255.0f, row->b / 255.0f); return 1; }
    if (strcmp(k, "r") == 0) { lua_pushnumber(L, row->r / 255.0); return 1; }
    if (strcmp(k, "g") == 0) { lua_pushnumber(L, row->g / 255.0); return 1; }
    if (strcmp(k, "b") == 0) { lua_pushnumber(L, row->b / 255.0); return 1; }
  }
  return luaL_error(L, "%s is not a valid member of BrickColor", key_text(L, 2));
}

int bc_eq(lua_State *L) {
  const BrickColorRow *a = bc_test(L, 1), *b = bc_test(L, 2);
  // The number is the identity, so two different row pointers with the same number still count as
  // equal.
  lua_pushboolean(L, a && b && a->number == b->number);
  return 1;
}

int bc_tostring(lua_State *L) {
  lua_pushstring(L, bc_self(L)->name);
  return 1;
}

// The first argument chooses the form: a name, a Color3, three components, or one number. The
// string test comes first and is by exact type, so "194" is looked up as a name, not as a number.
// With no argument, or one of another type, the result is the default grey.
int bc_new(lua_State *L) {
  const BrickColorRow *row = nullptr;
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char *name = lua_tostring(L, 1);
    row = brickcolor_find(name);
    if (!row) return luaL_error(L, "\"%s\" is not a BrickColor name", name);
  } else if (const float *c = c3_test(L, 1)) {
    row = brickcolor_nearest(c[0], c[1], c[2]);
  } else if (lua_type(L, 1) == LUA_TNUMBER && lua_gettop(L) >= 3) {
    // The components go to the search unscaled, so they are on the same 0..1 scale as those of a
    // Color3. With just two arguments this branch is passed over and the first is taken as a
    // BrickColor number.
    row = brickcolor_nearest((float)lua_tonumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3));
  } else if (lua_type(L, 1) == LUA_TNUMBER) {
    int number = num_to_int(lua_tonumber(L, 1));
    row = bc_by_number(number);
    if (!row) return luaL_error(L, "%d is not a BrickColor number", number);
  } else {
    row = brickcolor_find("Medium stone grey");
  }
  bc_push(L, row);
  return 1;
}

int bc_random(lua_State *L) {
  int n = 0;
  const BrickColorRow *rows = brickcolor_list(&n);
  bc_push(L, &rows[rand() % n]);
  return 1;
}

// ---- EnumItem and the Enum table ----

const EnumItemRow *enum_self(lua_State *L) {
  return *static_cast<const EnumItemRow *const *>(self_ud(L, mtp_enum, "EnumItem"));
}

void enum_push_row(lua_State *L, const EnumItemRow *row) {
  auto *p = static_cast<const EnumItemRow **>(new_value(L, kind_enum, mt_enum, sizeof(const EnumItemRow *)));
  *p = row;
}

int enum_index(lua_State *L) {
  const EnumItemRow *row = enum_self(L);
  const char *k = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  if (k) {
    if (strcmp(k, "Name") == 0) { lua_pushstring(L, row->name); return 1; }
    if (strcmp(k, "Value") == 0) { lua_pushinteger(L, row->value); return 1; }
    if (strcmp(k, "EnumType") == 0) { lua_pushstring(L, row->type); return 1; }
  }
  return luaL_error(L, "%s is not a valid member of EnumItem", key_text(L, 2));
}

int enum_eq(lua_State *L) {
  const EnumItemRow *a = enum_test(L, 1), *b = enum_test(L, 2);
  // Compares value and type, not row pointers or names. An alias thus equals the primary item of
  // the same value, while items of different enum types with the same value stay unequal.
  lua_pushboolean(L, a && b && a->value == b->value && strcmp(a->type, b->type) == 0);
  return 1;
}

int enum_tostring(lua_State *L) {
  const EnumItemRow *row = enum_self(L);
  lua_pushfstring(L, "Enum.%s.%s", row->type, row->name);
  return 1;
}

// True when row is the first row of its value within its type.
bool enum_is_primary(const EnumItemRow *row) { return enum_find(row->type, row->value) == row; }

int enum_get_items(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // The argument is normally a type's face, which is empty. A plain, non-raw read follows its
  // __index to the table behind, where build_enum_root put the type's name.
  lua_getfield(L, 1, "__type");
  const char *type = lua_tostring(L, -1);
  lua_newtable(L);
  int n = 0;
  // A table whose __type reads as nil gives an empty list. Otherwise the catalog is walked in its
  // own order and aliases are left out, so each value of the type appears once, numbered from 1.
  if (type)
    for (const EnumItemRow *row = enum_list(); row->type; row++)
      if (strcmp(row->type, type) == 0 && enum_is_primary(row)) {
        enum_push_row(L, row);
        lua_rawseti(L, -2, ++n);
      }
  return 1;
}

int enum_root_missing(lua_State *L) { return luaL_error(L, "%s is not a valid Enum", key_text(L, 2)); }

int enum_type_missing(lua_State *L) {
  // When a read goes through a face, Lua calls this handler with the table behind as argument 1.
  // The raw read finds the name there, and if it is absent it gives nil instead of calling this
  // same handler again.
  lua_pushliteral(L, "__type");
  lua_rawget(L, 1);
  const char *type = lua_tostring(L, -1);
  const char *key = key_text(L, 2);
  return luaL_error(L, "%s is not a valid EnumItem of %s", key, type ? type : "?");
}

// Replaces the table at the top with its read-only face: an empty table that reads through to
// it and refuses every store with the text "<name> can't be changed". Scripts and the runtime
// only ever hold the face, so no store of theirs reaches the table behind it; `type` is what
// typeof answers for the face.
void enum_push_face(lua_State *L, const char *name, const char *type) {
  int behind = lua_gettop(L);
  lua_newtable(L);
  // Each face gets its own metatable because __index and the refusal text differ from one to the
  // next.
  lua_createtable(L, 0, 5);
  lua_pushvalue(L, behind);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, lua_readonlynewindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushfstring(L, "%s can't be changed", name);
  lua_setfield(L, -2, "__readonly");
  lua_pushstring(L, type);
  lua_setfield(L, -2, "__type");
  lua_pushstring(L, LOCKED);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  // The face takes over the stack slot of the table behind, so the stack height is unchanged. The
  // table behind lives on through the face's __index.
  lua_replace(L, behind);
}

// Builds the Enum root's face (left on the stack): Enum and each of its types are read-only
// faces (enum_push_face) over the tables below.
void build_enum_root(lua_State *L) {
  lua_newtable(L); // root
  lua_newtable(L); // its metatable
  lua_pushcfunction(L, enum_root_missing);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_newtable(L); // the type tables' shared metatable
  lua_pushcfunction(L, enum_type_missing);
  lua_setfield(L, -2, "__index");
  // Both indexes are made absolute because the loop pushes type tables and faces above them.
  int root = lua_absindex(L, -2), type_mt = lua_absindex(L, -1);
  const char *current = nullptr;
  int type = 0; // the current type's table (below its face in the root)
  for (const EnumItemRow *row = enum_list(); row->type; row++) {
    // A new table starts whenever the type differs from the previous row's, so the catalog must
    // keep the rows of a type together. A type split into two runs would have its second table
    // replace the first in the root.
    if (!current || strcmp(current, row->type) != 0) {
      // Drops the previous type's table from the stack. It stays reachable through the face
      // already stored in the root.
      if (type) lua_settop(L, type - 1);
      current = row->type;
      lua_createtable(L, 0, 4);
      type = lua_gettop(L);
      lua_pushstring(L, row->type);
      lua_setfield(L, -2, "__type");
      lua_pushcfunction(L, enum_get_items);
      lua_setfield(L, -2, "GetEnumItems");
      lua_pushvalue(L, type_mt);
      lua_setmetatable(L, -2);
      char name[96];
      snprintf(name, sizeof name, "Enum.%s", row->type);
      // Works on a copy, so the real table remains at index type. Items added to it by later rows
      // show through the face, which can therefore be stored before the type is complete.
      lua_pushvalue(L, type);
      enum_push_face(L, name, "Enum");
      lua_setfield(L, root, row->type);
    }
    lua_pushstring(L, row->name);
    // The read must be raw: an ordinary one for a name not yet present would run enum_type_missing
    // and raise.
    if (lua_rawget(L, type) == LUA_TNIL) {
      // The first row of a name: a primary item, or an alias, which stands for itself so that
      // its Name is the alias name. A repeated row of a name already present adds nothing.
      enum_push_row(L, row);
      lua_setfield(L, type, row->name);
    }
    lua_pop(L, 1);
  }
  if (type) lua_settop(L, type - 1);
  // Leaves the root at the top, which is where enum_push_face expects the table it wraps.
  lua_pop(L, 1); // the type metatable
  enum_push_face(L, "Enum", "Enums");
}

} // namespace

int l_registerTypes(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (g_engine.ref.types != -2) luaL_unref(L, LUA_REGISTRYINDEX, g_engine.ref.types);
  // Cleared before luaL_ref, which can raise when memory runs out; the field then holds no
  // reference that was already released. -2 is LUA_NOREF.
  g_engine.ref.types = -2;
  lua_pushvalue(L, 1);
  g_engine.ref.types = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// ---- Public functions ----

int num_to_int(double x) {
  // NaN is the one value unequal to itself, and it becomes 0. The range tests come before the cast
  // because converting an out-of-range double to int is undefined in C++. In range the fraction is
  // dropped: 3.9 gives 3 and -3.9 gives -3.
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return (int)x;
}

void v3_push3(lua_State *L, float x, float y, float z) {
  float *p = static_cast<float *>(new_value(L, kind_v3, mt_v3, 3 * sizeof(float)));
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

void v3_push(lua_State *L, const float xyz[3]) { v3_push3(L, xyz[0], xyz[1], xyz[2]); }

// The pointer leads into the userdata block itself, so it holds only while the value is reachable
// from Lua. v3_check copies the floats out instead.
const float *v3_test(lua_State *L, int index) { return static_cast<const float *>(test_ud(L, index, mtp_v3)); }

int v3_is(lua_State *L, int index) { return v3_test(L, index) != nullptr; }

void v3_check(float out[3], lua_State *L, int index) {
  const float *v = v3_test(L, index);
  if (!v) luaL_typeerror(L, index, "Vector3");
  memcpy(out, v, 3 * sizeof(float));
}

void c3_push(lua_State *L, float r, float g, float b) {
  float *p = static_cast<float *>(new_value(L, kind_c3, mt_c3, 3 * sizeof(float)));
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

const float *c3_test(lua_State *L, int index) { return static_cast<const float *>(test_ud(L, index, mtp_c3)); }

const BrickColorRow *bc_by_number(int number) {
  int n = 0;
  const BrickColorRow *rows = brickcolor_list(&n);
  for (int i = 0; i < n; i++)
    if (rows[i].number == number) return &rows[i];
  return nullptr;
}

// row must not be null: the readers, such as bc_index and bc_tostring, go through the stored
// pointer without testing it.
void bc_push(lua_State *L, const BrickColorRow *row) {
  auto *p = static_cast<const BrickColorRow **>(new_value(L, kind_bc, mt_bc, sizeof(const BrickColorRow *)));
  *p = row;
}

const BrickColorRow *bc_test(lua_State *L, int index) {
  void *p = test_ud(L, index, mtp_bc);
  return p ? *static_cast<const BrickColorRow *const *>(p) : nullptr;
}

// Pushes exactly one value in either case: the item, or nil when the type has no such value.
void enum_push(lua_State *L, const char *type, int value) {
  const EnumItemRow *row = enum_find(type, value);
  if (row)
    enum_push_row(L, row);
  else
    lua_pushnil(L);
}

const EnumItemRow *enum_test(lua_State *L, int index) {
  void *p = test_ud(L, index, mtp_enum);
  return p ? *static_cast<const EnumItemRow *const *>(p) : nullptr;
}

// Accepts an item, a name or a number for the wanted type. Answers 1 with *value set, or 0 with
// *value untouched, and leaves the stack as it was.
int enum_value(lua_State *L, int index, const char *type, int *value) {
  const EnumItemRow *row = nullptr;
  switch (lua_type(L, index)) {
  case LUA_TUSERDATA:
    row = enum_test(L, index);
    // An item of another enum type is refused even if its number would fit, whereas a bare number
    // is only looked up in the wanted type.
    if (row && strcmp(row->type, type) != 0) row = nullptr;
    break;
  case LUA_TSTRING:
    row = enum_find_name(type, lua_tostring(L, index));
    break;
  case LUA_TNUMBER:
    // The number is truncated by num_to_int before the look-up, so 2.7 finds the item with value
    // 2.
    row = enum_find(type, num_to_int(lua_tonumber(L, index)));
    break;
  default:
    break;
  }
  if (!row) return 0;
  *value = row->value;
  return 1;
}

void push_type_mt(lua_State *L, const char *name) {
  if (g_engine.ref.types == -2 || lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.types) != LUA_TTABLE) {
    // When no types table is registered, the test above stops before lua_rawgeti and has pushed
    // nothing. Only in the other case is there a value to remove. Each path of this function
    // leaves one value, a metatable or nil.
    if (g_engine.ref.types != -2) lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  if (lua_getfield(L, -1, "mts") != LUA_TTABLE) {
    lua_pop(L, 2);
    lua_pushnil(L);
    return;
  }
  lua_getfield(L, -1, name);
  // The stack holds types, mts and the result. The result moves into the slot of types, and the
  // pop then removes mts.
  lua_replace(L, -3);
  lua_pop(L, 1);
}

void push_dt(lua_State *L, const char *name, const double *values, int n) {
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i + 1);
  }
  // If no metatable is registered under name, the value stays a plain array of numbers, and is_dt
  // will not recognise it.
  push_type_mt(L, name);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

void push_dtf(lua_State *L, const char *name, const float *floats, int n) {
  double v[64];
  // n is cut to the size of v, so 100 floats become 64, and a negative count becomes 0. A null
  // floats gives n zeros.
  if (n > 64) n = 64;
  if (n < 0) n = 0;
  for (int i = 0; i < n; i++) v[i] = floats ? floats[i] : 0.0;
  push_dt(L, name, v, n);
}

int is_dt(lua_State *L, int index, const char *name) {
  // lua_getmetatable pushes nothing when it answers 0, so this early return leaves the stack
  // balanced. It also sees the real table behind any __metatable field.
  if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) return 0;
  push_type_mt(L, name);
  int same = !lua_isnil(L, -1) && lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

int dt_read(lua_State *L, int index, double *out, int max) {
  if (lua_type(L, index) != LUA_TTABLE) return 0;
  lua_Unsigned len = lua_rawlen(L, index);
  // Reads no more than max elements: a table of 12 with max 3 answers 3. A shorter table answers
  // its own length, and the rest of out is left unwritten, so the caller must look at the count.
  int n = len < (lua_Unsigned)max ? (int)len : max;
  for (int i = 0; i < n; i++) {
    lua_rawgeti(L, index, i + 1);
    // An element that is not a number counts as 0, numeric strings included: {1, "2", 3} reads as
    // 1, 0, 3.
    out[i] = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
  }
  return n;
}

void values_open(lua_State *L) {
  static const luaL_Reg v3_meta[] = {
      {"__newindex", v3_newindex}, {"__add", v3_add}, {"__sub", v3_sub}, {"__mul", v3_mul},
      {"__div", v3_div},           {"__unm", v3_unm}, {"__eq", v3_eq},   {"__tostring", v3_tostring},
      {nullptr, nullptr}};
  static const luaL_Reg v3_methods[] = {{"Dot", v3_dot}, {"Cross", v3_cross}, {"Lerp", v3_lerp}, {nullptr, nullptr}};
  mt_v3 = new_mt(L, VEK_MT_VECTOR3, "Vector3", &mtp_v3);
  kind_v3 = lua_newudkind(L, -1, 3 * sizeof(float));
  luaL_setfuncs(L, v3_meta, 0);
  lua_newtable(L);
  luaL_setfuncs(L, v3_methods, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "methods");
  // The closure takes the copy of the methods table on the stack as its upvalue. v3_index then
  // reaches the methods without going through the metatable.
  lua_pushcclosure(L, v3_index, 1); // the methods table as its upvalue
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  // Ties the shortcut to the function v3_index, which must be the same one installed as __index
  // above.
  lua_setfastindex(L, v3_index, v3_fast_index);

  static const luaL_Reg c3_meta[] = {{"__index", c3_index},
                                     {"__newindex", c3_newindex},
                                     {"__eq", c3_eq},
                                     {"__tostring", c3_tostring},
                                     {nullptr, nullptr}};
  mt_c3 = new_mt(L, VEK_MT_COLOR3, "Color3", &mtp_c3);
  kind_c3 = lua_newudkind(L, -1, 3 * sizeof(float));
  luaL_setfuncs(L, c3_meta, 0);
  lua_pop(L, 1);
  lua_setfastindex(L, c3_index, c3_fast_index);

  static const luaL_Reg bc_meta[] = {{"__index", bc_index}, {"__eq", bc_eq}, {"__tostring", bc_tostring}, {nullptr, nullptr}};
  mt_bc = new_mt(L, VEK_MT_BRICKCOLOR, "BrickColor", &mtp_bc);
  kind_bc = lua_newudkind(L, -1, sizeof(const BrickColorRow *));
  luaL_setfuncs(L, bc_meta, 0);
  lua_pop(L, 1);

  static const luaL_Reg enum_meta[] = {{"__index", enum_index}, {"__eq", enum_eq}, {"__tostring", enum_tostring}, {nullptr, nullptr}};
  mt_enum = new_mt(L, VEK_MT_ENUMITEM, "EnumItem", &mtp_enum);
  kind_enum = lua_newudkind(L, -1, sizeof(const EnumItemRow *));
  luaL_setfuncs(L, enum_meta, 0);
  lua_pop(L, 1);

  // Must come after the EnumItem metatable and kind are set, because building the root already
  // creates items through enum_push_row.
  build_enum_root(L);
  ref_enum_root = luaL_ref(L, LUA_REGISTRYINDEX);
  // References belong to one state's registry. Resetting the field keeps l_registerTypes from
  // releasing a number left by an earlier state in this one.
  g_engine.ref.types = -2;
}

void values_set_type_tables(lua_State *L, int t) {
  // t may be relative to the top, and the pushes below would shift its meaning. values_open must
  // have run on this state first, since the constants need its metatables and the Enum entry its
  // reference.
  t = lua_absindex(L, t);
  // Vector3 with its shared constants.
  lua_createtable(L, 0, 6);
  lua_pushcfunction(L, v3_new);
  lua_setfield(L, -2, "new");
  static const struct {
    const char *name;
    float v[3];
  } consts[] = {{"zero", {0, 0, 0}}, {"one", {1, 1, 1}}, {"xAxis", {1, 0, 0}}, {"yAxis", {0, 1, 0}}, {"zAxis", {0, 0, 1}}};
  for (const auto &c : consts) {
    v3_push(L, c.v);
    lua_setfield(L, -2, c.name);
  }
  lua_setfield(L, t, "Vector3");

  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, c3_new);
  lua_setfield(L, -2, "new");
  lua_pushcfunction(L, c3_from_rgb);
  lua_setfield(L, -2, "fromRGB");
  lua_setfield(L, t, "Color3");

  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, bc_new);
  lua_setfield(L, -2, "new");
  lua_pushcfunction(L, bc_random);
  lua_setfield(L, -2, "random");
  lua_setfield(L, t, "BrickColor");

  // Puts the one shared Enum face into the table; repeated calls hand out the same object.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_enum_root);
  lua_setfield(L, t, "Enum");
}
