// enums.cpp - The enum item table: every enum type's items and their values.
#include <cstring>
#include <string>
#include <unordered_map>

#include "catalog.h"

namespace {

// Rows of one type stand together. When a value appears twice in a type, the first row is the
// item that reads report and later rows are aliases found only by name. HumanoidRigType keeps
// its R6 row twice for the same reason: readers see the first.
constexpr EnumItemRow items[] = {
    {"PartType", "Block", 0}, {"PartType", "Ball", 1}, {"PartType", "Cylinder", 2},
    {"PathStatus", "Success", 0}, {"PathStatus", "ClosestNoPath", 1},
    {"PathStatus", "ClosestOutOfRange", 2}, {"PathStatus", "FailStartNotEmpty", 3},
    {"PathStatus", "FailFinishNotEmpty", 4}, {"PathStatus", "NoPath", 5},
    {"PathWaypointAction", "Walk", 0}, {"PathWaypointAction", "Jump", 1},
    {"PathWaypointAction", "Custom", 2},
    {"NormalId", "Right", 0}, {"NormalId", "Top", 1}, {"NormalId", "Back", 2},
    {"NormalId", "Left", 3}, {"NormalId", "Bottom", 4}, {"NormalId", "Front", 5},
    {"TextXAlignment", "Left", 0}, {"TextXAlignment", "Right", 1}, {"TextXAlignment", "Center", 2},
    {"TextYAlignment", "Top", 0}, {"TextYAlignment", "Center", 1}, {"TextYAlignment", "Bottom", 2},
    {"TextTruncate", "None", 0}, {"TextTruncate", "AtEnd", 1},
    {"Font", "Legacy", 0}, {"Font", "Arial", 1}, {"Font", "ArialBold", 2},
    {"Font", "SourceSans", 3}, {"Font", "SourceSansBold", 4}, {"Font", "SourceSansLight", 5},
    {"Font", "SourceSansItalic", 6}, {"Font", "Bodoni", 7}, {"Font", "Garamond", 8},
    {"Font", "Cartoon", 9}, {"Font", "Code", 10}, {"Font", "Highway", 11}, {"Font", "SciFi", 12},
    {"Font", "Arcade", 13}, {"Font", "Fantasy", 14}, {"Font", "Antique", 15},
    {"Font", "SourceSansSemibold", 16}, {"Font", "Gotham", 17}, {"Font", "GothamMedium", 18},
    {"Font", "GothamBold", 19}, {"Font", "GothamBlack", 20}, {"Font", "AmaticSC", 21},
    {"Font", "Bangers", 22}, {"Font", "Creepster", 23}, {"Font", "DenkOne", 24},
    {"Font", "Fondamento", 25}, {"Font", "FredokaOne", 26}, {"Font", "GrenzeGotisch", 27},
    {"Font", "IndieFlower", 28}, {"Font", "JosefinSans", 29}, {"Font", "Jura", 30},
    {"Font", "Kalam", 31}, {"Font", "LuckiestGuy", 32}, {"Font", "Merriweather", 33},
    {"Font", "Michroma", 34}, {"Font", "Nunito", 35}, {"Font", "Oswald", 36},
    {"Font", "PatrickHand", 37}, {"Font", "PermanentMarker", 38}, {"Font", "Roboto", 39},
    {"Font", "RobotoCondensed", 40}, {"Font", "RobotoMono", 41}, {"Font", "Sarpanch", 42},
    {"Font", "SpecialElite", 43}, {"Font", "TitilliumWeb", 44}, {"Font", "Ubuntu", 45},
    {"Font", "BuilderSans", 46}, {"Font", "BuilderSansMedium", 47}, {"Font", "BuilderSansBold", 48},
    {"Font", "BuilderSansExtraBold", 49}, {"Font", "Arimo", 50}, {"Font", "ArimoBold", 51},
    {"Font", "Unknown", 100},
    {"FillDirection", "Horizontal", 0}, {"FillDirection", "Vertical", 1},
    {"HorizontalAlignment", "Center", 0}, {"HorizontalAlignment", "Left", 1},
    {"HorizontalAlignment", "Right", 2},
    {"VerticalAlignment", "Center", 0}, {"VerticalAlignment", "Top", 1},
    {"VerticalAlignment", "Bottom", 2},
    {"SortOrder", "Name", 0}, {"SortOrder", "Custom", 1}, {"SortOrder", "LayoutOrder", 2},
    {"StartCorner", "TopLeft", 0}, {"StartCorner", "TopRight", 1}, {"StartCorner", "BottomLeft", 2},
    {"StartCorner", "BottomRight", 3},
    {"ScaleType", "Stretch", 0}, {"ScaleType", "Slice", 1}, {"ScaleType", "Tile", 2},
    {"ScaleType", "Fit", 3}, {"ScaleType", "Crop", 4},
    {"ApplyStrokeMode", "Contextual", 0}, {"ApplyStrokeMode", "Border", 1},
    {"LineJoinMode", "Round", 0}, {"LineJoinMode", "Bevel", 1}, {"LineJoinMode", "Miter", 2},
    {"AspectType", "FitWithinMaxSize", 0}, {"AspectType", "ScaleWithParentSize", 1},
    {"DominantAxis", "Width", 0}, {"DominantAxis", "Height", 1},
    {"ZIndexBehavior", "Global", 0}, {"ZIndexBehavior", "Sibling", 1},
    {"AutomaticSize", "None", 0}, {"AutomaticSize", "X", 1}, {"AutomaticSize", "Y", 2},
    {"AutomaticSize", "XY", 3},
    {"ScrollingDirection", "X", 1}, {"ScrollingDirection", "Y", 2}, {"ScrollingDirection", "XY", 4},
    {"SurfaceGuiSizingMode", "FixedSize", 0}, {"SurfaceGuiSizingMode", "PixelsPerStud", 1},
    {"Style", "AlternatingSupports", 0}, {"Style", "BridgeStyleSupports", 1},
    {"Style", "NoSupports", 2},
    {"HumanoidDisplayDistanceType", "Viewer", 0}, {"HumanoidDisplayDistanceType", "Subject", 1},
    {"HumanoidDisplayDistanceType", "None", 2},
    {"HumanoidHealthDisplayType", "DisplayWhenDamaged", 0},
    {"HumanoidHealthDisplayType", "AlwaysOn", 1}, {"HumanoidHealthDisplayType", "AlwaysOff", 2},
    {"HumanoidRigType", "R6", 0}, {"HumanoidRigType", "R6", 0}, {"HumanoidRigType", "R15", 1},
    {"HumanoidStateType", "FallingDown", 0}, {"HumanoidStateType", "Running", 8},
    {"HumanoidStateType", "RunningNoPhysics", 10}, {"HumanoidStateType", "Climbing", 12},
    {"HumanoidStateType", "StrafingNoPhysics", 11}, {"HumanoidStateType", "Ragdoll", 1},
    {"HumanoidStateType", "GettingUp", 2}, {"HumanoidStateType", "Jumping", 3},
    {"HumanoidStateType", "Landed", 7}, {"HumanoidStateType", "Flying", 6},
    {"HumanoidStateType", "Freefall", 5}, {"HumanoidStateType", "Seated", 13},
    {"HumanoidStateType", "PlatformStanding", 14}, {"HumanoidStateType", "Dead", 15},
    {"HumanoidStateType", "Swimming", 4}, {"HumanoidStateType", "Physics", 16},
    {"HumanoidStateType", "None", 18},
    {"BodyPart", "Head", 0}, {"BodyPart", "Torso", 1}, {"BodyPart", "LeftArm", 2},
    {"BodyPart", "RightArm", 3}, {"BodyPart", "LeftLeg", 4}, {"BodyPart", "RightLeg", 5},
    {"AccessoryType", "Unknown", 0}, {"AccessoryType", "Hat", 1}, {"AccessoryType", "Hair", 2},
    {"AccessoryType", "Face", 3}, {"AccessoryType", "Neck", 4}, {"AccessoryType", "Shoulder", 5},
    {"AccessoryType", "Front", 6}, {"AccessoryType", "Back", 7}, {"AccessoryType", "Waist", 8},
    {"AccessoryType", "TShirt", 9}, {"AccessoryType", "Shirt", 10}, {"AccessoryType", "Pants", 11},
    {"RollOffMode", "Inverse", 0}, {"RollOffMode", "Linear", 1}, {"RollOffMode", "LinearSquare", 2},
    {"RollOffMode", "InverseTapered", 3},
    {"AlphaMode", "Overlay", 0}, {"AlphaMode", "Transparency", 1},
    {"ParticleOrientation", "FacingCamera", 0}, {"ParticleOrientation", "FacingCameraWorldUp", 1},
    {"ParticleOrientation", "VelocityParallel", 2},
    {"ParticleOrientation", "VelocityPerpendicular", 3},
    {"ParticleEmitterShape", "Box", 0}, {"ParticleEmitterShape", "Sphere", 1},
    {"ParticleEmitterShape", "Cylinder", 2}, {"ParticleEmitterShape", "Disc", 3},
    {"ParticleEmitterShapeStyle", "Volume", 0}, {"ParticleEmitterShapeStyle", "Surface", 1},
    {"ParticleEmitterShapeInOut", "Outward", 0}, {"ParticleEmitterShapeInOut", "Inward", 1},
    {"ParticleEmitterShapeInOut", "InAndOut", 2},
    {"ExplosionType", "NoCraters", 0}, {"ExplosionType", "Craters", 1},
    {"TextureMode", "Stretch", 0}, {"TextureMode", "Wrap", 1}, {"TextureMode", "Static", 2},
    {"HighlightDepthMode", "AlwaysOnTop", 0}, {"HighlightDepthMode", "Occluded", 1},
    {"ProximityPromptStyle", "Default", 0}, {"ProximityPromptStyle", "Custom", 1},
    {"DialogPurpose", "Quest", 0}, {"DialogPurpose", "Help", 1}, {"DialogPurpose", "Shop", 2},
    {"DialogTone", "Neutral", 0}, {"DialogTone", "Friendly", 1}, {"DialogTone", "Enemy", 2},
    {"DialogBehaviorType", "SinglePlayer", 0}, {"DialogBehaviorType", "MultiplePlayers", 1},
    {"ActuatorType", "None", 0}, {"ActuatorType", "Motor", 1}, {"ActuatorType", "Servo", 2},
    {"ActuatorRelativeTo", "Attachment0", 0}, {"ActuatorRelativeTo", "Attachment1", 1},
    {"ActuatorRelativeTo", "World", 2},
    {"PositionAlignmentMode", "OneAttachment", 0}, {"PositionAlignmentMode", "TwoAttachment", 1},
    {"OrientationAlignmentMode", "OneAttachment", 0},
    {"OrientationAlignmentMode", "TwoAttachment", 1},
    {"CameraType", "Fixed", 0}, {"CameraType", "Attach", 1}, {"CameraType", "Watch", 2},
    {"CameraType", "Track", 3}, {"CameraType", "Follow", 4}, {"CameraType", "Custom", 5},
    {"CameraType", "Scriptable", 6}, {"CameraType", "Orbital", 7},
    {"EasingStyle", "Linear", 0}, {"EasingStyle", "Sine", 1}, {"EasingStyle", "Back", 2},
    {"EasingStyle", "Quad", 3}, {"EasingStyle", "Quart", 4}, {"EasingStyle", "Quint", 5},
    {"EasingStyle", "Bounce", 6}, {"EasingStyle", "Elastic", 7}, {"EasingStyle", "Exponential", 8},
    {"EasingStyle", "Circular", 9}, {"EasingStyle", "Cubic", 10},
    {"EasingDirection", "In", 0}, {"EasingDirection", "Out", 1}, {"EasingDirection", "InOut", 2},
    {"PlaybackState", "Begin", 0}, {"PlaybackState", "Delayed", 1}, {"PlaybackState", "Playing", 2},
    {"PlaybackState", "Paused", 3}, {"PlaybackState", "Completed", 4},
    {"PlaybackState", "Cancelled", 5},
    {"UserInputType", "MouseButton1", 0}, {"UserInputType", "MouseButton2", 1},
    {"UserInputType", "MouseButton3", 2}, {"UserInputType", "MouseWheel", 3},
    {"UserInputType", "MouseMovement", 4}, {"UserInputType", "Touch", 7},
    {"UserInputType", "Keyboard", 8}, {"UserInputType", "Focus", 9},
    {"UserInputType", "TextInput", 20}, {"UserInputType", "None", 25},
    {"UserInputState", "Begin", 0}, {"UserInputState", "Change", 1}, {"UserInputState", "End", 2},
    {"UserInputState", "Cancel", 3}, {"UserInputState", "None", 4},
    {"MouseBehavior", "Default", 0}, {"MouseBehavior", "LockCenter", 1},
    {"MouseBehavior", "LockCurrentPosition", 2},
    {"RaycastFilterType", "Exclude", 0}, {"RaycastFilterType", "Include", 1},
    {"RaycastFilterType", "Blacklist", 0}, {"RaycastFilterType", "Whitelist", 1},
    {"CoreGuiType", "PlayerList", 0}, {"CoreGuiType", "Health", 1}, {"CoreGuiType", "Backpack", 2},
    {"CoreGuiType", "Chat", 3}, {"CoreGuiType", "All", 4},
    {"AnimationPriority", "Idle", 0}, {"AnimationPriority", "Movement", 1},
    {"AnimationPriority", "Action", 2}, {"AnimationPriority", "Core", 1000},
    {"ContextActionResult", "Sink", 0}, {"ContextActionResult", "Pass", 1},
    {"TweenStatus", "Completed", 0}, {"TweenStatus", "Canceled", 1},
    {"TextChatMessageStatus", "Unknown", 0}, {"TextChatMessageStatus", "Success", 1},
    {"TextChatMessageStatus", "Sending", 2}, {"TextChatMessageStatus", "TextFilterFailed", 3},
    {"Limb", "Head", 0}, {"Limb", "Torso", 1}, {"Limb", "LeftArm", 2}, {"Limb", "RightArm", 3},
    {"Limb", "LeftLeg", 4}, {"Limb", "RightLeg", 5}, {"Limb", "Unknown", 6},
    {"Material", "Plastic", 256}, {"Material", "SmoothPlastic", 272}, {"Material", "Neon", 288},
    {"Material", "Wood", 512}, {"Material", "WoodPlanks", 528}, {"Material", "Marble", 784},
    {"Material", "Basalt", 788}, {"Material", "Slate", 800}, {"Material", "CrackedLava", 804},
    {"Material", "Concrete", 816}, {"Material", "Limestone", 820}, {"Material", "Granite", 832},
    {"Material", "Pavement", 836}, {"Material", "Brick", 848}, {"Material", "Pebble", 864},
    {"Material", "Cobblestone", 880}, {"Material", "Rock", 896}, {"Material", "Sandstone", 912},
    {"Material", "CorrodedMetal", 1040}, {"Material", "DiamondPlate", 1056},
    {"Material", "Foil", 1072}, {"Material", "Metal", 1088}, {"Material", "Grass", 1280},
    {"Material", "LeafyGrass", 1284}, {"Material", "Sand", 1296}, {"Material", "Fabric", 1312},
    {"Material", "Snow", 1328}, {"Material", "Mud", 1344}, {"Material", "Ground", 1360},
    {"Material", "Asphalt", 1376}, {"Material", "Salt", 1392}, {"Material", "Ice", 1536},
    {"Material", "Glacier", 1552}, {"Material", "Glass", 1568}, {"Material", "ForceField", 1584},
    {"Material", "Air", 1792},
    {"KeyCode", "Unknown", 0}, {"KeyCode", "Backspace", 8}, {"KeyCode", "Tab", 9},
    {"KeyCode", "Return", 13}, {"KeyCode", "Escape", 27}, {"KeyCode", "Space", 32},
    {"KeyCode", "Quote", 39}, {"KeyCode", "Comma", 44}, {"KeyCode", "Minus", 45},
    {"KeyCode", "Period", 46}, {"KeyCode", "Slash", 47}, {"KeyCode", "Zero", 48},
    {"KeyCode", "One", 49}, {"KeyCode", "Two", 50}, {"KeyCode", "Three", 51},
    {"KeyCode", "Four", 52}, {"KeyCode", "Five", 53}, {"KeyCode", "Six", 54},
    {"KeyCode", "Seven", 55}, {"KeyCode", "Eight", 56}, {"KeyCode", "Nine", 57},
    {"KeyCode", "Semicolon", 59}, {"KeyCode", "Equals", 61}, {"KeyCode", "LeftBracket", 91},
    {"KeyCode", "BackSlash", 92}, {"KeyCode", "RightBracket", 93}, {"KeyCode", "Backquote", 96},
    {"KeyCode", "A", 97}, {"KeyCode", "B", 98}, {"KeyCode", "C", 99}, {"KeyCode", "D", 100},
    {"KeyCode", "E", 101}, {"KeyCode", "F", 102}, {"KeyCode", "G", 103}, {"KeyCode", "H", 104},
    {"KeyCode", "I", 105}, {"KeyCode", "J", 106}, {"KeyCode", "K", 107}, {"KeyCode", "L", 108},
    {"KeyCode", "M", 109}, {"KeyCode", "N", 110}, {"KeyCode", "O", 111}, {"KeyCode", "P", 112},
    {"KeyCode", "Q", 113}, {"KeyCode", "R", 114}, {"KeyCode", "S", 115}, {"KeyCode", "T", 116},
    {"KeyCode", "U", 117}, {"KeyCode", "V", 118}, {"KeyCode", "W", 119}, {"KeyCode", "X", 120},
    {"KeyCode", "Y", 121}, {"KeyCode", "Z", 122}, {"KeyCode", "Delete", 127},
    {"KeyCode", "Up", 273}, {"KeyCode", "Down", 274}, {"KeyCode", "Right", 275},
    {"KeyCode", "Left", 276}, {"KeyCode", "Insert", 277}, {"KeyCode", "Home", 278},
    {"KeyCode", "End", 279}, {"KeyCode", "PageUp", 280}, {"KeyCode", "PageDown", 281},
    {"KeyCode", "F1", 282}, {"KeyCode", "F2", 283}, {"KeyCode", "F3", 284}, {"KeyCode", "F4", 285},
    {"KeyCode", "F5", 286}, {"KeyCode", "F6", 287}, {"KeyCode", "F7", 288}, {"KeyCode", "F8", 289},
    {"KeyCode", "F9", 290}, {"KeyCode", "F10", 291}, {"KeyCode", "F11", 292},
    {"KeyCode", "F12", 293}, {"KeyCode", "CapsLock", 301}, {"KeyCode", "RightShift", 303},
    {"KeyCode", "LeftShift", 304}, {"KeyCode", "RightControl", 305},
    {"KeyCode", "LeftControl", 306}, {"KeyCode", "RightAlt", 307}, {"KeyCode", "LeftAlt", 308},
    {"KeyCode", "KeypadZero", 256}, {"KeyCode", "KeypadOne", 257}, {"KeyCode", "KeypadTwo", 258},
    {"KeyCode", "KeypadThree", 259}, {"KeyCode", "KeypadFour", 260}, {"KeyCode", "KeypadFive", 261},
    {"KeyCode", "KeypadSix", 262}, {"KeyCode", "KeypadSeven", 263}, {"KeyCode", "KeypadEight", 264},
    {"KeyCode", "KeypadNine", 265}, {"KeyCode", "KeypadEnter", 271}, {"KeyCode", "ButtonA", 1000},
    {"KeyCode", "ButtonB", 1001}, {"KeyCode", "ButtonX", 1002}, {"KeyCode", "ButtonY", 1003},
    {nullptr, nullptr, 0},
};

} // namespace

// The pointer leads to the first row of the table itself, not to a copy, so it stays valid for the
// whole run and the rows can't be written through it. No count comes with it: a caller walks row
// by row until it meets a row whose type is NULL. Such a walk sees the table raw, with aliases and
// repeated rows included, so HumanoidRigType yields R6 twice and RaycastFilterType yields both
// Exclude and Blacklist for 0. The two lookups below hide those repeats where the key is the same.
const EnumItemRow *enum_list() { return items; }

namespace {

// Indexes of the item table by type and value and by type and name, built once; the first row
// of a key wins, as a walk from the top would find it. Keys are "type", a zero byte, then the
// value's decimal digits or the name.
struct EnumIndex {
  // Both maps point into the item table and copy no rows, while their string keys own their bytes.
  // A number and a name are looked up in separate maps, so a name made of digits can't be taken
  // for a value. The two may lead to different rows for one value: in RaycastFilterType, 0 leads
  // to the Exclude row, the name Blacklist to its own row further down. Compare items by type and
  // value, then, not by row address.
  std::unordered_map<std::string, const EnumItemRow *> by_value, by_name;
};

// Filling the index and querying it both build their keys here, so the two sides can't drift
// apart; a change to the key's form needs no edit elsewhere. Neither argument may be NULL, since
// std::string can't be made from or extended by a null pointer; the lookups check what their
// callers pass before they come here.
std::string enum_key(const char *type, const char *rest) {
  std::string k(type);
  // The zero byte is added as a char because appending it as a C string would add nothing: such an
  // append stops at the first zero. std::string counts the byte in its length, so hashing and
  // comparing take in what follows it. It keeps the two parts apart: without it, type "AB" with
  // name "C" and type "A" with name "BC" would both give "ABC". No type or name can hold a zero
  // byte of its own, so two different pairs can't share a key.
  k += '\0';
  k += rest;
  return k;
}

// The index is built by the first lookup that gets this far, not at program start, and later calls
// only hand out the same object. The reference is to a static, so callers may keep references to
// its maps, as both lookups do, without copying them.
const EnumIndex &enum_index() {
  // Filling the maps inside a lambda lets the finished index be const: nothing adds to it after
  // this initializer, so row pointers and iterators taken from it aren't upset by a later insert.
  // The language runs the initializer of a local static once even when several threads arrive
  // together; the others wait until it is done.
  static const EnumIndex index = [] {
    EnumIndex ix;
    // The walk ends at the row with a NULL type, so that row must stay last: a row placed after it
    // would never be indexed, and without it the loop would read past the array. Going from the
    // top down is what gives earlier rows their precedence in the maps.
    for (const EnumItemRow *row = items; row->type; row++) {
      // emplace leaves an existing entry alone, whereas assigning through operator[] would let the
      // last row win. For RaycastFilterType the Exclude row enters under 0 first, and the later
      // Blacklist row, also 0, is dropped from this map, so 0 reads back as Exclude. The string
      // from to_string is a temporary, but it lives to the end of the statement, and enum_key has
      // copied its digits by then.
      ix.by_value.emplace(enum_key(row->type, std::to_string(row->value).c_str()), row);
      // An alias has a name of its own and so gets its own entry here, though its value was
      // already taken above: Blacklist is found and carries 0. The second R6 row repeats both name
      // and value and adds nothing to either map.
      ix.by_name.emplace(enum_key(row->type, row->name), row);
    }
    // The index leaves the lambda by value, which does no harm to its entries: they point at rows
    // of the static table, not at anything inside the local object.
    return ix;
  }();
  return index;
}

} // namespace

// Values are unique at most within a type, so the type is part of the question: 256 is Plastic for
// Material but KeypadZero for KeyCode. Types have gaps as well, and a number that no row of the
// type holds, such as 3 for ScrollingDirection or a negative one, gives NULL, not the nearest
// item. A type name that isn't in the table gives NULL in the same way.
const EnumItemRow *enum_find(const char *type, int value) {
  // This has to come before the key is built, as enum_key can't take a NULL type. A call that ends
  // here doesn't cause the index to be built either.
  if (!type) return nullptr;
  const auto &m = enum_index().by_value;
  // The value must be turned into text exactly as it was when the map was filled: plain decimal
  // digits, without padding, with a minus sign when negative. Any other format here would miss
  // every row.
  auto it = m.find(enum_key(type, std::to_string(value).c_str()));
  // A miss becomes NULL, so callers must test the result before reading the row. A hit stays valid
  // after the call, because it points into the static table and not into the map.
  return it == m.end() ? nullptr : it->second;
}

// The match is exact and case counts: "Blacklist" is found in RaycastFilterType, "blacklist" is
// not. The row returned is the one with the name asked for, even when it is an alias, so a caller
// that wants the reported name passes the row's value on to enum_find: Blacklist gives 0, and 0
// gives Exclude. An empty name matches no row and gives NULL.
const EnumItemRow *enum_find_name(const char *type, const char *name) {
  // Both strings go into the key, so both are checked, and NULL for either one gives the same
  // answer as an unknown item.
  if (!type || !name) return nullptr;
  const auto &m = enum_index().by_name;
  auto it = m.find(enum_key(type, name));
  // A caller can't tell from NULL whether the type is unknown or only the name within it, since
  // both parts are looked up as a single key.
  return it == m.end() ? nullptr : it->second;
}
