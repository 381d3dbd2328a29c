// test_catalog.cpp - The class registry, the class hierarchy, enum items, BrickColors and the
// descriptor lists: sizes, look-ups and the cases other subsystems rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

// Counts rows up to the terminator, the row whose type is null, which is not counted itself.
// Repeated rows count each time, so the doubled R6 adds two to the 419 that TableSizes expects.
int enum_rows() {
  int n = 0;
  for (const EnumItemRow *r = enum_list(); r->type; r++) n++;
  return n;
}

// Collects the ancestors nearest first and leaves out the starting class, so LocalScript gives
// Script, BaseScript, LuaSourceContainer, Instance, and Instance itself gives an empty vector.
std::vector<std::string> chain_of(const char *name) {
  std::vector<std::string> out;
  // The limit of 20 keeps a loop in the hierarchy from hanging the tests. A looping registry class
  // would come back with 20 entries and fail the length check in SuperclassChains.
  for (const char *c = superclass(name); c && out.size() < 20; c = superclass(c)) out.push_back(c);
  return out;
}

// Resolves a property through the class's traits row. A null result means either that the class
// has no row or that none of its lists has the property; callers cannot tell which.
const PropDesc *find_desc(const char *class_name, const char *prop) {
  for (const TraitsRow *t = traits_list(); t->class_name; t++) {
    if (strcmp(t->class_name, class_name) != 0) continue;
    const PropDesc *found = nullptr;
    // A row holds at most six lists, and a shorter row ends with a null. The index is tested first
    // because a row with all six filled has no null to stop at.
    for (int l = 0; l < 6 && t->lists[l]; l++)
      for (const PropDesc *d = t->lists[l]; d->name; d++)
        if (strcmp(d->name, prop) == 0) found = d; // the later list's descriptor wins
    // Returns after the first row of that class even when nothing was found, so a second row for
    // the same class would not be searched.
    return found;
  }
  return nullptr;
}

} // namespace

// The sizes the catalog is defined with: 122 classes, 419 enum rows in 62 types (HumanoidRigType
// holds R6 twice), 88 BrickColors, 18 property types, 108 lists of 656 descriptors, 103 traits
// rows, 484 distinct property names.
TEST(Catalog, TableSizes) {
  int classes = 0, colours = 0, lists = 0;
  EXPECT_NE(class_list(&classes), nullptr);
  EXPECT_EQ(classes, 122);
  EXPECT_NE(brickcolor_list(&colours), nullptr);
  EXPECT_EQ(colours, 88);
  EXPECT_EQ(enum_rows(), 419);
  // A set of std::string compares text; a set of const char pointers could count the same type
  // name more than once.
  std::set<std::string> types;
  for (const EnumItemRow *r = enum_list(); r->type; r++) types.insert(r->type);
  EXPECT_EQ(types.size(), 62u);
  const PropListRow *rows = prop_lists(&lists);
  EXPECT_EQ(lists, 108);
  // Each list is counted once here, however many traits rows point at it.
  int descs = 0;
  for (int i = 0; i < lists; i++)
    for (const PropDesc *d = rows[i].descs; d->name; d++) descs++;
  EXPECT_EQ(descs, 656);
  int traits = 0;
  std::set<std::string> names;
  // Counts the rows while the inner loops gather names. A name that turns up in several lists or
  // classes goes into the set once, which is why 484 names is fewer than 656 descriptors.
  for (const TraitsRow *t = traits_list(); t->class_name; t++, traits++)
    for (int l = 0; l < 6 && t->lists[l]; l++)
      for (const PropDesc *d = t->lists[l]; d->name; d++) names.insert(d->name);
  EXPECT_EQ(traits, 103);
  EXPECT_EQ(names.size(), 484u);
  // Samples that type_names is in the order of the PT_ constants. A constant inserted without its
  // name at the same place would shift the later entries.
  EXPECT_STREQ(type_names[PT_NUMBER], "number");
  EXPECT_STREQ(type_names[PT_UDIM2], "UDim2");
  EXPECT_STREQ(type_names[PT_RAY], "Ray");
}

TEST(Catalog, ClassInfo) {
  struct Case {
    const char *name;
    const char *category; // NULL: not in the registry
    int kind;
  };
  const Case cases[] = {
      {"Part", "Parts", KIND_PART},          {"Sprite", "2D", KIND_PART},
      {"Model", "Organizing", KIND_MODEL},   {"Folder", "Organizing", KIND_CONTAINER},
      {"LocalScript", "Scripts", KIND_LOCALSCRIPT},
      {"Color3Value", "Values", KIND_COLOR3VALUE},
      {"ObjectValue", "Values", KIND_GENERIC},
      {"RemoteFunction", "Events", KIND_REMOTEFUNCTION},
      {"Camera", "World", KIND_GENERIC},     {"Team", "Teams & Chat", KIND_GENERIC},
      {"PlayerScripts", "None", KIND_CONTAINER},
      {"Player", nullptr, 0},                {"DataModel", nullptr, 0},
      {"PlayerSetup", nullptr, 0},           {"part", nullptr, 0}, // names are exact
      {"", nullptr, 0},                      {"GuiObject", nullptr, 0},
  };
  for (const Case &c : cases) {
    const ClassRow *row = class_info(c.name);
    // Names without a category must be missing from the registry; the continue keeps the checks
    // below from reading through the null row.
    if (!c.category) {
      EXPECT_EQ(row, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->name, c.name);
    EXPECT_STREQ(row->category, c.category) << c.name;
    EXPECT_EQ(row->kind, c.kind) << c.name;
    EXPECT_EQ(row->supported, 1) << c.name;
  }
  EXPECT_EQ(class_info(nullptr), nullptr);
  int n = 0;
  const ClassRow *rows = class_list(&n);
  EXPECT_STREQ(rows[0].name, "Part");
  EXPECT_STREQ(rows[89].name, "TextButton"); // row 90 of the insert window
  EXPECT_STREQ(rows[n - 1].name, "PlayerScripts");
  for (int i = 0; i < n; i++) {
    // Comparing addresses proves uniqueness: if two rows shared a name, the look-up could return
    // only one of them, and the other index would fail. It also requires class_info to return the
    // table's own row, not a copy.
    EXPECT_EQ(class_info(rows[i].name), &rows[i]) << "class names are unique: " << rows[i].name;
    // The comparison works both ways: rows 0 to 8 must be KIND_PART and row 9 onwards must not be.
    // Adding a part class means placing it inside that block and raising the 9.
    EXPECT_EQ(rows[i].kind == KIND_PART, i < 9) << "the nine part classes come first";
  }
}

TEST(Catalog, SuperclassChains) {
  struct Case {
    const char *name;
    std::vector<std::string> chain;
  };
  // Chains are listed nearest ancestor first. Player, which has no registry row, and a wholly
  // unknown name both answer Instance, so a null superclass is expected only for Instance itself
  // and for a null name.
  const Case cases[] = {
      {"LocalScript", {"Script", "BaseScript", "LuaSourceContainer", "Instance"}},
      {"ScreenGui", {"LayerCollector", "GuiBase2d", "GuiBase", "Instance"}},
      {"TextButton", {"GuiButton", "GuiObject", "GuiBase2d", "GuiBase", "Instance"}},
      {"UIListLayout", {"UIGridStyleLayout", "UILayout", "UIComponent", "UIBase", "Instance"}},
      {"UIAspectRatioConstraint", {"UIConstraint", "UIComponent", "UIBase", "Instance"}},
      {"SpawnLocation", {"Part", "BasePart", "PVInstance", "Instance"}},
      {"Texture", {"Decal", "FaceInstance", "Instance"}},
      {"Shirt", {"Clothing", "CharacterAppearance", "Instance"}},
      {"RemoteEvent", {"BaseRemoteEvent", "Instance"}},
      {"PlayerGui", {"BasePlayerGui", "Instance"}},
      {"World", {"Model", "PVInstance", "Instance"}},
      {"Player", {"Instance"}},
      {"NoSuchClass", {"Instance"}},
      {"Instance", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(chain_of(c.name), c.chain) << c.name;
  EXPECT_EQ(superclass(nullptr), nullptr);

  // Every registry class and every class with properties reaches Instance.
  int n = 0;
  const ClassRow *rows = class_list(&n);
  for (int i = 0; i < n; i++) {
    std::vector<std::string> ch = chain_of(rows[i].name);
    // Has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(ch.empty());
    EXPECT_EQ(ch.back(), "Instance") << rows[i].name;
    EXPECT_LT(ch.size(), 8u) << rows[i].name;
  }
  // A separate pass is needed because some classes with properties, such as Player, are not in the
  // registry.
  for (const TraitsRow *t = traits_list(); t->class_name; t++)
    EXPECT_EQ(chain_of(t->class_name).back(), "Instance") << t->class_name;
}

TEST(Catalog, EnumLookups) {
  struct Case {
    const char *type;
    int value;
    const char *name; // NULL: no item
  };
  // Several items of a type may share a value, so these cases fix which name a value reads back
  // as. Gaps inside a known type, such as KeyCode 300, must give null just like an unknown type.
  const Case by_value[] = {
      {"RaycastFilterType", 0, "Exclude"}, // the primary, not the alias Blacklist
      {"RaycastFilterType", 1, "Include"},
      {"HumanoidRigType", 0, "R6"},
      {"HumanoidStateType", 18, "None"},
      {"KeyCode", 97, "A"},
      {"KeyCode", 13, "Return"},
      {"KeyCode", 303, "RightShift"},
      {"KeyCode", 271, "KeypadEnter"},
      {"KeyCode", 1003, "ButtonY"},
      {"KeyCode", 300, nullptr},
      {"Material", 256, "Plastic"},
      {"Material", 1792, "Air"},
      {"Font", 100, "Unknown"},
      {"Font", 52, nullptr},
      {"ScrollingDirection", 0, nullptr},
      {"NoSuchEnum", 0, nullptr},
  };
  for (const Case &c : by_value) {
    const EnumItemRow *r = enum_find(c.type, c.value);
    if (!c.name) {
      EXPECT_EQ(r, nullptr) << c.type << " " << c.value;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.type << " " << c.value;
    EXPECT_STREQ(r->name, c.name);
    EXPECT_STREQ(r->type, c.type);
  }
  const Case by_name[] = {
      {"RaycastFilterType", 0, "Blacklist"}, // aliases are found by their own name
      {"RaycastFilterType", 1, "Whitelist"},
      {"NormalId", 5, "Front"},
      {"Limb", 6, "Unknown"},
      {"AnimationPriority", 1000, "Core"},
      {"UserInputType", 25, "None"},
  };
  for (const Case &c : by_name) {
    const EnumItemRow *r = enum_find_name(c.type, c.name);
    ASSERT_NE(r, nullptr) << c.type << " " << c.name;
    EXPECT_EQ(r->value, c.value) << c.type << " " << c.name;
  }
  // Item names are case sensitive.
  EXPECT_EQ(enum_find_name("NormalId", "front"), nullptr);
  // Blacklist exists, but under RaycastFilterType; the search must stay within the type asked for.
  EXPECT_EQ(enum_find_name("Font", "Blacklist"), nullptr);
  EXPECT_EQ(enum_find_name(nullptr, "R6"), nullptr);
  EXPECT_EQ(enum_find_name("HumanoidRigType", nullptr), nullptr);
  EXPECT_EQ(enum_find(nullptr, 0), nullptr);
  // The doubled R6 row is never what a reader sees.
  const EnumItemRow *r6 = enum_find("HumanoidRigType", 0);
  // Compares pointers, since both R6 rows would pass a comparison of name and value. Both look-ups
  // must settle on the same row.
  EXPECT_EQ(enum_find_name("HumanoidRigType", "R6"), r6);
}

// Rows of one type must form a single unbroken run. For types in the order A, A, B, A, reaching B
// closes A, and the last A is then found among the closed types and fails.
TEST(Catalog, EnumTypesStandTogether) {
  std::set<std::string> closed;
  const char *current = nullptr;
  for (const EnumItemRow *r = enum_list(); r->type; r++) {
    if (current && strcmp(current, r->type) == 0) continue;
    EXPECT_EQ(closed.count(r->type), 0u) << r->type << " appears in two places";
    // The first row has no earlier run to close, so current is still null there.
    if (current) closed.insert(current);
    current = r->type;
  }
}

TEST(Catalog, BrickColors) {
  // Colours are given as fractions of 1, while the catalog's rows hold 0 to 255.
  struct Case {
    float r, g, b;
    const char *name;
    int number;
  };
  const Case nearest[] = {
      {1, 0, 0, "Really red", 1004},
      {0.5f, 0.5f, 0.5f, "Sand violet", 136},
      {1, 1, 1, "Institutional white", 1001}, // nearer than White 1 (242, 243, 243)
      {0, 0, 0, "Really black", 1003},
      {1, 176 / 255.0f, 0, "Deep orange", 1005},
      {1, 175 / 255.0f, 0, "Deep orange", 1017}, // same name, its own colour
      {163 / 255.0f, 162 / 255.0f, 165 / 255.0f, "Medium stone grey", 194},
      {2, 2, 2, "Institutional white", 1001}, // out of range still finds the nearest
  };
  for (const Case &c : nearest) {
    const BrickColorRow *row = brickcolor_nearest(c.r, c.g, c.b);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, c.name) << c.r << " " << c.g << " " << c.b;
    // The number is needed as well as the name: Deep orange is both 1005 (green 176) and 1017
    // (green 175), so a wrong pick between them would pass on the name alone.
    EXPECT_EQ(row->number, c.number);
  }
  // Comparisons of less or greater with NaN are false, so a search that keeps a row only when it
  // is nearer would end with none. Some row must still come back; which one is left open.
  EXPECT_NE(brickcolor_nearest(NAN, 0, 0), nullptr);

  const BrickColorRow *deep = brickcolor_find("Deep orange");
  ASSERT_NE(deep, nullptr);
  // Two rows carry this name, and the look-up by name must settle on 1005.
  EXPECT_EQ(deep->number, 1005);
  const BrickColorRow *mint = brickcolor_find("Light green (Mint)");
  ASSERT_NE(mint, nullptr);
  EXPECT_EQ(mint->number, 6);
  // Names must match exactly; there is no partial or case-blind match to White 1.
  EXPECT_EQ(brickcolor_find("white"), nullptr);
  EXPECT_EQ(brickcolor_find(nullptr), nullptr);

  // Every row's own colour finds a row of that colour (the first of equal colours).
  int n = 0;
  const BrickColorRow *rows = brickcolor_list(&n);
  for (int i = 0; i < n; i++) {
    // Scales the row's bytes to the fractions the search takes, for example 163 to about 0.639.
    // The result is compared by colour, not by address, because rows of equal colour share one
    // answer.
    const BrickColorRow *row =
        brickcolor_nearest(rows[i].r / 255.0f, rows[i].g / 255.0f, rows[i].b / 255.0f);
    EXPECT_EQ(row->r, rows[i].r);
    EXPECT_EQ(row->g, rows[i].g);
    EXPECT_EQ(row->b, rows[i].b);
  }
}

// Each descriptor's fields agree with its type: enum defaults name an item of their type,
// BrickColor defaults a catalogued colour, and only texts carry default text.
TEST(Catalog, DescriptorsAreConsistent) {
  int lists = 0;
  const PropListRow *rows = prop_lists(&lists);
  std::set<std::string> list_names;
  for (int i = 0; i < lists; i++) {
    // insert reports false in second when the name is already there, so this fails on a repeated
    // list name.
    EXPECT_TRUE(list_names.insert(rows[i].name).second) << rows[i].name;
    for (const PropDesc *d = rows[i].descs; d->name; d++) {
      SCOPED_TRACE(std::string(rows[i].name) + "." + d->name);
      ASSERT_LT(d->type, PT_COUNT);
      // Masks off the three known flags; any bit left over is one this test does not know, so a
      // new flag must be added here too.
      EXPECT_EQ(d->flags & ~(PF_READONLY | PF_NOSAVE | PF_HIDDEN), 0);
      ASSERT_NE(d->category, nullptr);
      EXPECT_NE(d->category[0], '\0');
      // Checks both directions at once: an enum property must name its enum type, and a property
      // of another type must leave it null.
      EXPECT_EQ(d->enum_type != nullptr, d->type == PT_ENUM);
      if (d->type == PT_ENUM) {
        // An enum default is stored as the item's number in def[0], so 101 in KeyboardKeyCode has
        // to be a value that enum_find knows for that type.
        EXPECT_NE(enum_find(d->enum_type, static_cast<int>(d->def[0])), nullptr);
      }
      // Runs one way only: a text property may leave its default text null, as PlayerSetup.GameId
      // does.
      if (d->def_text) {
        EXPECT_TRUE(d->type == PT_STRING || d->type == PT_CONTENT);
      }
      if (d->type == PT_BRICKCOLOR) {
        int n = 0, found = 0;
        const BrickColorRow *colours = brickcolor_list(&n);
        // A BrickColor default is stored as its number, not as a row index or a name, so the rows
        // are scanned for it. Each match adds 1; 0 means an unknown number, and 2 or more an
        // ambiguous one.
        for (int k = 0; k < n; k++) found += colours[k].number == static_cast<int>(d->def[0]);
        EXPECT_EQ(found, 1);
      }
    }
  }
  // Every class with properties is a registry class, or one of the four fixed ones.
  const std::set<std::string> fixed = {"Environment", "PlayerSetup", "World", "Player"};
  // count gives 0 or 1, so a misspelt class name in the traits table fails here unless it happens
  // to match a registry class.
  for (const TraitsRow *t = traits_list(); t->class_name; t++)
    EXPECT_TRUE(class_info(t->class_name) || fixed.count(t->class_name)) << t->class_name;
}

TEST(Catalog, DescriptorFlagsAndDefaults) {
  struct Case {
    const char *cls, *prop;
    int type, flags;
    double def0;
    const char *text; // expected default text, NULL for none
  };
  // Flags are listed in full for each property, so an extra flag fails just as a missing one does.
  const Case cases[] = {
      {"Seat", "Occupant", PT_INSTANCE, PF_READONLY | PF_NOSAVE, 0, nullptr},
      {"Humanoid", "Jump", PT_BOOL, PF_NOSAVE, 0, nullptr},
      {"Humanoid", "JumpHeight", PT_NUMBER, 0, 7.2, nullptr},
      {"AnimationState", "GraphPosition", PT_VECTOR2, PF_HIDDEN, 0, nullptr},
      {"PlayerSetup", "GameId", PT_STRING, PF_READONLY, 0, nullptr},
      {"PlayerSetup", "AllowSaveData", PT_BOOL, PF_READONLY, 1, nullptr},
      {"Player", "DisplayName", PT_STRING, PF_NOSAVE, 0, "Player1"},
      {"Player", "TeamColor", PT_BRICKCOLOR, PF_NOSAVE, 1, nullptr},
      {"SpawnLocation", "TeamColor", PT_BRICKCOLOR, 0, 194, nullptr},
      {"TextLabel", "TextFits", PT_BOOL, PF_READONLY | PF_NOSAVE | PF_HIDDEN, 1, nullptr},
      {"TextBox", "CursorPosition", PT_INT, PF_READONLY | PF_NOSAVE | PF_HIDDEN, -1, nullptr},
      {"StyleRule", "PropertiesJson", PT_STRING, PF_HIDDEN, 0, "{}"},
      {"ProximityPrompt", "KeyboardKeyCode", PT_ENUM, 0, 101, nullptr}, // E
      {"SurfaceGui", "SizingMode", PT_ENUM, 0, 1, nullptr},             // PixelsPerStud
      {"BillboardGui", "MaxDistance", PT_NUMBER, 0, 1e30, nullptr},
      {"Explosion", "BlastPressure", PT_NUMBER, 0, 500000, nullptr},
      {"World", "FallenPartsDestroyHeight", PT_NUMBER, 0, -500, nullptr},
      {"Environment", "ClockTime", PT_NUMBER, 0, 14, nullptr},
      {"SurfaceLight", "Range", PT_NUMBER, 0, 16, nullptr}, // the spot light's list
      {"SurfaceLight", "Face", PT_ENUM, 0, 5, nullptr},     // Front
      {"StyleDerive", "StyleSheet", PT_INSTANCE, 0, 0, nullptr},
      {"VehicleSeat", "SteerFloat", PT_NUMBER, PF_NOSAVE | PF_HIDDEN, 0, nullptr},
  };
  for (const Case &c : cases) {
    const PropDesc *d = find_desc(c.cls, c.prop);
    ASSERT_NE(d, nullptr) << c.cls << "." << c.prop;
    EXPECT_EQ(d->type, c.type) << c.cls << "." << c.prop;
    EXPECT_EQ(d->flags, c.flags) << c.cls << "." << c.prop;
    // Compared exactly as doubles: 7.2 rounded through a float on its way into the table would no
    // longer be equal.
    EXPECT_EQ(d->def[0], c.def0) << c.cls << "." << c.prop;
    // EXPECT_STREQ treats two nulls as equal but null and an empty string as different, so a
    // property without default text must hold null.
    EXPECT_STREQ(d->def_text, c.text) << c.cls << "." << c.prop;
  }
  // Multi-number defaults: UDim2 as X scale, X offset, Y scale, Y offset; Color3 in 0..255.
  const PropDesc *canvas = find_desc("ScrollingFrame", "CanvasSize");
  ASSERT_NE(canvas, nullptr);
  // Index 2 is the Y scale, so the default canvas is twice as tall as what it is scaled against.
  EXPECT_EQ(canvas->def[2], 2);
  const PropDesc *torso = find_desc("BodyColors", "TorsoColor3");
  ASSERT_NE(torso, nullptr);
  EXPECT_EQ(torso->def[0], 27);
  EXPECT_EQ(torso->def[2], 30);
  const PropDesc *light_dir = find_desc("ViewportFrame", "LightDirection");
  ASSERT_NE(light_dir, nullptr);
  // Index 1 is the Y part, so the default light points downward.
  EXPECT_EQ(light_dir->def[1], -1);
  const PropDesc *lifetime = find_desc("ParticleEmitter", "Lifetime");
  ASSERT_NE(lifetime, nullptr);
  EXPECT_EQ(lifetime->def[1], 10);
  // Name has no descriptor for Folder, so code that walks the lists will not meet it there.
  EXPECT_EQ(find_desc("Folder", "Name"), nullptr);
}
