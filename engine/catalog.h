// catalog.h - The fixed catalog: instance classes, enum items, BrickColors and property descriptors.
#pragma once

#include <cstdint>

// Class kinds (ClassRow::kind). Classes outside the registry (DataModel, Player, the fixed
// containers and the services) have kind 0.
enum ClassKind : int32_t {
  KIND_NONE = 0,
  KIND_GENERIC = 1,
  KIND_PART = 2,
  KIND_MODEL = 3,
  KIND_CONTAINER = 4,
  KIND_SCRIPT = 5,
  KIND_LOCALSCRIPT = 6,
  KIND_MODULESCRIPT = 7,
  KIND_STRINGVALUE = 8,
  KIND_NUMBERVALUE = 9,
  KIND_INTVALUE = 10,
  KIND_BOOLVALUE = 11,
  KIND_VECTOR3VALUE = 12,
  KIND_COLOR3VALUE = 13,
  KIND_BINDABLEEVENT = 14,
  KIND_BINDABLEFUNCTION = 15,
  KIND_REMOTEEVENT = 16,
  KIND_REMOTEFUNCTION = 17,
};

struct ClassRow {
  const char *name;
  const char *category; // the insert window's group
  const char *superclass;
  int32_t kind;
  int32_t supported; // 1 on every row
};

struct EnumItemRow {
  const char *type; // NULL on the row that ends the table
  const char *name;
  int32_t value;
};

struct BrickColorRow {
  const char *name;
  int32_t number;
  uint8_t r, g, b;
};

// Property types; the codes are stored in descriptors and reported by name.
enum PropType : uint8_t {
  PT_NUMBER = 0,
  PT_INT = 1,
  PT_BOOL = 2,
  PT_STRING = 3,
  PT_CONTENT = 4,
  PT_VECTOR3 = 5,
  PT_COLOR3 = 6,
  PT_VECTOR2 = 7,
  PT_UDIM = 8,
  PT_UDIM2 = 9,
  PT_ENUM = 10,
  PT_INSTANCE = 11,
  PT_NUMBERRANGE = 12,
  PT_NUMBERSEQUENCE = 13,
  PT_COLORSEQUENCE = 14,
  PT_CFRAME = 15,
  PT_BRICKCOLOR = 16,
  PT_RAY = 17,
  PT_COUNT = 18,
};

// Descriptor flags.
enum : uint8_t {
  PF_READONLY = 1, // scripts cannot assign it; native code and the studio can
  PF_NOSAVE = 2,   // left out of the world file
  PF_HIDDEN = 4,   // not shown in the studio's properties panel
};

// One property declaration. Lists are arrays of these ended by a descriptor whose name is NULL.
struct PropDesc {
  const char *name;
  uint8_t type;  // PropType
  uint8_t flags; // PF_*
  const char *enum_type; // for PT_ENUM the EnumItemRow type, else NULL
  const char *category;  // the properties panel's group
  double def[4];         // Color3/ColorSequence in 0..255; NumberSequence start and end; BrickColor number
  const char *def_text;  // string and content defaults; NULL means empty
};

// A named descriptor list (the unit the class rows combine).
struct PropListRow {
  const char *name;
  const PropDesc *descs; // ended by a NULL name
};

// One row per class with properties: its lists in order, NULL after the last.
struct TraitsRow {
  const char *class_name; // NULL on the row that ends the table
  const PropDesc *lists[6];
};

// Classes.
const ClassRow *class_list(int *count);      // the 122 rows in catalog order
const ClassRow *class_info(const char *name); // first row of that exact name; NULL when none or name NULL
const char *superclass(const char *name);     // NULL for "Instance"; constant text otherwise

// BrickColors.
const BrickColorRow *brickcolor_list(int *count); // the 88 rows
const BrickColorRow *brickcolor_find(const char *name);
const BrickColorRow *brickcolor_nearest(float r, float g, float b); // channels 0..1; first of equals wins

// Enum items.
const EnumItemRow *enum_list(); // ended by a row whose type is NULL
const EnumItemRow *enum_find(const char *type, int value);            // the primary item
const EnumItemRow *enum_find_name(const char *type, const char *name); // aliases by their own name

// Property descriptors.
extern const char *const type_names[PT_COUNT]; // "number", "int", ... "Ray"
const PropListRow *prop_lists(int *count);      // every descriptor list
const TraitsRow *traits_list();                 // ended by a row whose class_name is NULL
