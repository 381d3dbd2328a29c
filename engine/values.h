// values.h - The engine's value types as scripts see them: Vector3, Color3, BrickColor and
// EnumItem userdata, the Enum table, and the prelude's table value types (Vector2, UDim, CFrame ...).
#pragma once

struct lua_State;
struct BrickColorRow;
struct EnumItemRow;

// Metatable names in the registry.
#define VEK_MT_VECTOR3 "vek.Vector3"
#define VEK_MT_COLOR3 "vek.Color3"
#define VEK_MT_BRICKCOLOR "vek.BrickColor"
#define VEK_MT_ENUMITEM "vek.EnumItem"

// ---- Setting up ----

// Registers the four value metatables in L's registry and builds the Enum root table. The
// engine keeps one script state at a time: the metatables of the state opened last are the
// ones the push functions below use. Raises only memory errors.
void values_open(lua_State *L);

// Sets the type tables Vector3 (new and its constants), Color3 (new, fromRGB), BrickColor (new,
// random) and Enum (read-only, its types too) into the table at index t. values_open must have
// run on L.
void values_set_type_tables(lua_State *L, int t);

// The native registerTypes(table): keeps the prelude's types table (mts, cframeFromPart,
// partFromCFrame) for the engine's conversions.
int l_registerTypes(lua_State *L);

// ---- Userdata values ----

void v3_push(lua_State *L, const float xyz[3]);
void v3_push3(lua_State *L, float x, float y, float z);
// Copies the Vector3 at index into out; raises the native interface's type error otherwise.
void v3_check(float out[3], lua_State *L, int index);
int v3_is(lua_State *L, int index);
const float *v3_test(lua_State *L, int index); // the three components, NULL when no Vector3

void c3_push(lua_State *L, float r, float g, float b); // no clamping
const float *c3_test(lua_State *L, int index);         // the three channels, NULL when no Color3

void bc_push(lua_State *L, const BrickColorRow *row);
const BrickColorRow *bc_by_number(int number);         // the row with that number, NULL when none
const BrickColorRow *bc_test(lua_State *L, int index); // NULL when no BrickColor

// Pushes the EnumItem of the primary row of (type, value), or nil when the type has no such value.
void enum_push(lua_State *L, const char *type, int value);
const EnumItemRow *enum_test(lua_State *L, int index); // NULL when no EnumItem
// Accepts an EnumItem of `type`, an item name of it (aliases included) or one of its values
// (a number, taken by its integer value). Stores the value and answers 1; 0 for anything else.
int enum_value(lua_State *L, int index, const char *type, int *value);

// ---- Table value types (metatables from the prelude's types table) ----

void push_type_mt(lua_State *L, const char *name); // nil when no types table or no such type
// A new table of type `name` holding n numbers at keys 1..n; the type's metatable makes it
// read-only.
void push_dt(lua_State *L, const char *name, const double *values, int n);
// The same from floats: at most 64 of them, zeros when floats is NULL.
void push_dtf(lua_State *L, const char *name, const float *floats, int n);
int is_dt(lua_State *L, int index, const char *name);
// Reads the numbers at keys 1..min(raw length, max) into out (non-numbers read as 0); answers
// how many it read.
int dt_read(lua_State *L, int index, double *out, int max);

// Converts a script number to an int, saturating at the int range; NaN gives 0.
int num_to_int(double x);
