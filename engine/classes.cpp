// classes.cpp - The class registry and the class hierarchy that Instance:IsA walks.
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "catalog.h"

namespace {

// The studio's insert window lists the classes in this order; look-ups take the first match.
constexpr ClassRow classes[] = {
    {"Part", "Parts", "BasePart", KIND_PART, 1},
    {"SpawnLocation", "Parts", "Part", KIND_PART, 1},
    {"WedgePart", "Parts", "BasePart", KIND_PART, 1},
    {"CornerWedgePart", "Parts", "BasePart", KIND_PART, 1},
    {"TrussPart", "Parts", "BasePart", KIND_PART, 1},
    {"MeshPart", "Parts", "BasePart", KIND_PART, 1},
    {"Sprite", "2D", "BasePart", KIND_PART, 1},
    {"Seat", "Parts", "Part", KIND_PART, 1},
    {"VehicleSeat", "Parts", "BasePart", KIND_PART, 1},
    {"Model", "Organizing", "PVInstance", KIND_MODEL, 1},
    {"Folder", "Organizing", "Instance", KIND_CONTAINER, 1},
    {"Configuration", "Organizing", "Instance", KIND_CONTAINER, 1},
    {"Script", "Scripts", "BaseScript", KIND_SCRIPT, 1},
    {"LocalScript", "Scripts", "Script", KIND_LOCALSCRIPT, 1},
    {"ModuleScript", "Scripts", "LuaSourceContainer", KIND_MODULESCRIPT, 1},
    {"StringValue", "Values", "ValueBase", KIND_STRINGVALUE, 1},
    {"NumberValue", "Values", "ValueBase", KIND_NUMBERVALUE, 1},
    {"IntValue", "Values", "ValueBase", KIND_INTVALUE, 1},
    {"BoolValue", "Values", "ValueBase", KIND_BOOLVALUE, 1},
    {"Vector3Value", "Values", "ValueBase", KIND_VECTOR3VALUE, 1},
    {"Color3Value", "Values", "ValueBase", KIND_COLOR3VALUE, 1},
    {"ObjectValue", "Values", "ValueBase", KIND_GENERIC, 1},
    {"CFrameValue", "Values", "ValueBase", KIND_GENERIC, 1},
    {"BrickColorValue", "Values", "ValueBase", KIND_GENERIC, 1},
    {"RayValue", "Values", "ValueBase", KIND_GENERIC, 1},
    {"BindableEvent", "Events", "Instance", KIND_BINDABLEEVENT, 1},
    {"BindableFunction", "Events", "Instance", KIND_BINDABLEFUNCTION, 1},
    {"RemoteEvent", "Events", "BaseRemoteEvent", KIND_REMOTEEVENT, 1},
    {"RemoteFunction", "Events", "Instance", KIND_REMOTEFUNCTION, 1},
    {"UnreliableRemoteEvent", "Events", "BaseRemoteEvent", KIND_GENERIC, 1},
    {"Humanoid", "Characters", "Instance", KIND_GENERIC, 1},
    {"HumanoidDescription", "Characters", "Instance", KIND_GENERIC, 1},
    {"BodyPartDescription", "Characters", "Instance", KIND_GENERIC, 1},
    {"AccessoryDescription", "Characters", "Instance", KIND_GENERIC, 1},
    {"BodyColors", "Characters", "CharacterAppearance", KIND_GENERIC, 1},
    {"Shirt", "Characters", "Clothing", KIND_GENERIC, 1},
    {"Pants", "Characters", "Clothing", KIND_GENERIC, 1},
    {"ShirtGraphic", "Characters", "CharacterAppearance", KIND_GENERIC, 1},
    {"Accessory", "Characters", "Accoutrement", KIND_GENERIC, 1},
    {"Tool", "Characters", "BackpackItem", KIND_GENERIC, 1},
    {"ForceField", "Characters", "Instance", KIND_GENERIC, 1},
    {"Animation", "Characters", "Instance", KIND_GENERIC, 1},
    {"Animator", "Characters", "Instance", KIND_GENERIC, 1},
    {"AnimationController", "Characters", "Instance", KIND_GENERIC, 1},
    {"Motor6D", "Characters", "JointInstance", KIND_GENERIC, 1},
    {"AnimationStateMachine", "Characters", "Instance", KIND_GENERIC, 1},
    {"AnimationState", "Characters", "Instance", KIND_GENERIC, 1},
    {"AnimationTransition", "Characters", "Instance", KIND_GENERIC, 1},
    {"Sound", "Sound", "Instance", KIND_GENERIC, 1},
    {"SoundGroup", "Sound", "Instance", KIND_GENERIC, 1},
    {"ReverbSoundEffect", "Sound", "SoundEffect", KIND_GENERIC, 1},
    {"EchoSoundEffect", "Sound", "SoundEffect", KIND_GENERIC, 1},
    {"EqualizerSoundEffect", "Sound", "SoundEffect", KIND_GENERIC, 1},
    {"ChorusSoundEffect", "Sound", "SoundEffect", KIND_GENERIC, 1},
    {"Decal", "Images", "FaceInstance", KIND_GENERIC, 1},
    {"Texture", "Images", "Decal", KIND_GENERIC, 1},
    {"SurfaceAppearance", "Images", "Instance", KIND_GENERIC, 1},
    {"PointLight", "Lights", "Light", KIND_GENERIC, 1},
    {"SpotLight", "Lights", "Light", KIND_GENERIC, 1},
    {"SurfaceLight", "Lights", "Light", KIND_GENERIC, 1},
    {"ParticleEmitter", "Effects", "Instance", KIND_GENERIC, 1},
    {"Fire", "Effects", "Instance", KIND_GENERIC, 1},
    {"Smoke", "Effects", "Instance", KIND_GENERIC, 1},
    {"Sparkles", "Effects", "Instance", KIND_GENERIC, 1},
    {"Explosion", "Effects", "Instance", KIND_GENERIC, 1},
    {"Beam", "Effects", "Instance", KIND_GENERIC, 1},
    {"Trail", "Effects", "Instance", KIND_GENERIC, 1},
    {"Highlight", "Effects", "Instance", KIND_GENERIC, 1},
    {"ClickDetector", "Interaction", "Instance", KIND_GENERIC, 1},
    {"ProximityPrompt", "Interaction", "Instance", KIND_GENERIC, 1},
    {"Dialog", "Interaction", "Instance", KIND_GENERIC, 1},
    {"DialogChoice", "Interaction", "Instance", KIND_GENERIC, 1},
    {"Attachment", "Constraints", "Instance", KIND_GENERIC, 1},
    {"Weld", "Constraints", "JointInstance", KIND_GENERIC, 1},
    {"WeldConstraint", "Constraints", "Instance", KIND_GENERIC, 1},
    {"HingeConstraint", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"RopeConstraint", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"SpringConstraint", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"RodConstraint", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"AlignPosition", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"AlignOrientation", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"LinearVelocity", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"AngularVelocity", "Constraints", "Constraint", KIND_GENERIC, 1},
    {"ScreenGui", "GUI", "LayerCollector", KIND_GENERIC, 1},
    {"SurfaceGui", "GUI", "LayerCollector", KIND_GENERIC, 1},
    {"BillboardGui", "GUI", "LayerCollector", KIND_GENERIC, 1},
    {"Frame", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"ScrollingFrame", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"TextLabel", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"TextButton", "GUI", "GuiButton", KIND_GENERIC, 1},
    {"TextBox", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"ImageLabel", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"ImageButton", "GUI", "GuiButton", KIND_GENERIC, 1},
    {"ViewportFrame", "GUI", "GuiObject", KIND_GENERIC, 1},
    {"UIListLayout", "GUI", "UIGridStyleLayout", KIND_GENERIC, 1},
    {"UIGridLayout", "GUI", "UIGridStyleLayout", KIND_GENERIC, 1},
    {"UICorner", "GUI", "UIComponent", KIND_GENERIC, 1},
    {"UIStroke", "GUI", "UIComponent", KIND_GENERIC, 1},
    {"UIGradient", "GUI", "UIComponent", KIND_GENERIC, 1},
    {"UIPadding", "GUI", "UIComponent", KIND_GENERIC, 1},
    {"UIScale", "GUI", "UIComponent", KIND_GENERIC, 1},
    {"UIAspectRatioConstraint", "GUI", "UIConstraint", KIND_GENERIC, 1},
    {"StyleSheet", "Styling", "Instance", KIND_GENERIC, 1},
    {"StyleRule", "Styling", "Instance", KIND_GENERIC, 1},
    {"StyleLink", "Styling", "Instance", KIND_GENERIC, 1},
    {"StyleDerive", "Styling", "Instance", KIND_GENERIC, 1},
    {"Camera", "World", "PVInstance", KIND_GENERIC, 1},
    {"Sky", "World", "Instance", KIND_GENERIC, 1},
    {"Atmosphere", "World", "Instance", KIND_GENERIC, 1},
    {"Clouds", "World", "Instance", KIND_GENERIC, 1},
    {"BloomEffect", "World", "PostEffect", KIND_GENERIC, 1},
    {"BlurEffect", "World", "PostEffect", KIND_GENERIC, 1},
    {"ColorCorrectionEffect", "World", "PostEffect", KIND_GENERIC, 1},
    {"SunRaysEffect", "World", "PostEffect", KIND_GENERIC, 1},
    {"DepthOfFieldEffect", "World", "PostEffect", KIND_GENERIC, 1},
    {"Team", "Teams & Chat", "Instance", KIND_GENERIC, 1},
    {"TextChannel", "Teams & Chat", "Instance", KIND_GENERIC, 1},
    {"TextChatCommand", "Teams & Chat", "Instance", KIND_GENERIC, 1},
    {"Backpack", "None", "Instance", KIND_CONTAINER, 1},
    {"Terrain", "None", "Instance", KIND_GENERIC, 1},
    {"PlayerGui", "None", "BasePlayerGui", KIND_CONTAINER, 1},
    {"PlayerScripts", "None", "Instance", KIND_CONTAINER, 1},
};

// Pairs a class with its direct superclass, for names class_info does not find. No kind or
// category is needed, because a row here is just one step on the way up to Instance. A row that
// names Instance gives the same answer superclass() would reach by its fallback; the rows that
// change a result are those naming something else, such as GuiObject under GuiBase2d.
struct ChainRow {
  // Matched whole and case-sensitively, so "guiobject" would miss the GuiObject row and get the
  // fallback answer.
  const char *name;
  // May name a class that has no row in either table. GuiBase and UIBase are such names, and
  // superclass() answers "Instance" for them.
  const char *superclass;
};

// The abstract classes between the registry rows and Instance.
constexpr ChainRow chain[] = {
    {"GuiButton", "GuiObject"},
    {"GuiObject", "GuiBase2d"},
    {"LayerCollector", "GuiBase2d"},
    {"GuiBase2d", "GuiBase"},
    {"UIGridStyleLayout", "UILayout"},
    {"UILayout", "UIComponent"},
    {"UIConstraint", "UIComponent"},
    {"UIComponent", "UIBase"},
    {"Light", "Instance"},
    {"Constraint", "Instance"},
    {"PostEffect", "Instance"},
    {"SoundEffect", "Instance"},
    {"Clothing", "CharacterAppearance"},
    {"FaceInstance", "Instance"},
    {"BackpackItem", "Instance"},
    {"Accoutrement", "Instance"},
    {"JointInstance", "Instance"},
    {"BaseRemoteEvent", "Instance"},
    {"ValueBase", "Instance"},
    {"PVInstance", "Instance"},
    {"LuaSourceContainer", "Instance"},
    {"CharacterAppearance", "Instance"},
};

} // namespace

// Hands out the table itself, not a copy. The rows are constant and last as long as the process,
// so a caller may keep pointers to them and must not free them.
const ClassRow *class_list(int *count) {
  // The table has no closing row, unlike the enum and traits tables, so a caller that walks it
  // needs this count. It is taken from the array's size and therefore follows when rows are added
  // or removed.
  if (count) *count = static_cast<int>(std::size(classes));
  return classes;
}

// Finds registry rows only. Abstract classes such as "GuiObject", and names known nowhere, both
// answer NULL, which superclass() relies on to go on to its other sources.
const ClassRow *class_info(const char *name) {
  // Must come before the look-up: turning a NULL pointer into a string_view key would read through
  // it.
  if (!name) return nullptr;
  // Asked for every instance made: an index by name, built once (the first row of a name wins).
  static const std::unordered_map<std::string_view, const ClassRow *> by_name = [] {
    // The keys are views of the name literals and the values point into the static table. Neither
    // is copied, and both outlive the map, so no entry can dangle.
    std::unordered_map<std::string_view, const ClassRow *> m;
    // The loop variable has to be a reference, since &row is stored and must be the address of the
    // table's own element. emplace leaves an existing key alone, which is what makes the first row
    // of a repeated name win; assigning through m[row.name] would let the last one win.
    for (const ClassRow &row : classes) m.emplace(row.name, &row);
    return m;
  }();
  // The C string becomes a temporary view, so the search compares characters rather than pointers
  // and allocates no string.
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// Goes up one level per call; repeating it on its own answer gives the full ancestry. "TextButton"
// gives "GuiButton" from the registry, then "GuiObject", "GuiBase2d" and "GuiBase" from the chain,
// then "Instance" from the fallback, then NULL. A new row in either table must not lead back to
// one of its own descendants, or such a walk would never end.
const char *superclass(const char *name) {
  // "Instance" has to be caught here. It is in neither table, so it would otherwise reach the last
  // line and be named as its own superclass, and a walk waiting for NULL would loop forever.
  if (!name || strcmp(name, "Instance") == 0) return nullptr;
  // The registry is asked first, through its index, so a concrete class never reaches the string
  // comparisons below. The answer may itself be a registry class: "Texture" gives "Decal", whose
  // row gives "FaceInstance".
  if (const ClassRow *row = class_info(name)) return row->superclass;
  // A plain scan in table order; the first match answers, so a second row for the same name would
  // have no effect.
  for (const ChainRow &row : chain)
    if (strcmp(row.name, name) == 0) return row.superclass;
  // Classes outside both tables: the script base, the part base and the game's World container.
  if (strcmp(name, "BaseScript") == 0) return "LuaSourceContainer";
  // Joins the parts to the rest of the hierarchy: "SpawnLocation" goes to "Part", "BasePart",
  // "PVInstance" and then "Instance". Without this line the fallback would skip "PVInstance", and
  // parts would no longer share that ancestor with Model and Camera.
  if (strcmp(name, "BasePart") == 0) return "PVInstance";
  // Makes World inherit what Model does: its walk runs "Model", "PVInstance", "Instance".
  if (strcmp(name, "World") == 0) return "Model";
  // Also the answer for a misspelt or unknown name, so a result other than NULL doesn't prove that
  // the class exists; class_info tells that for registry classes.
  return "Instance";
}
