// propdescs.cpp - The property descriptor lists and which lists each class combines.
#include <iterator>

#include "catalog.h"

// Describes the properties of the engine's classes as constant tables and says which tables each
// class is built from. A traits row names a class and points to its descriptor lists; the class
// has those lists' descriptors one after another, so a shared list such as gui_object or
// constraint is edited once for every class that names it. No property name occurs twice within a
// row, and a new list has to keep that. Callers enter through traits_list, which ends at a null
// class name, or prop_lists, which gives a row count. type_names is indexed by a PT_ value, so its
// order must follow that enumeration.
const char *const type_names[PT_COUNT] = {
    "number", "int", "bool", "string", "content", "Vector3", "Color3", "Vector2", "UDim",
    "UDim2", "enum", "Instance", "NumberRange", "NumberSequence", "ColorSequence", "CFrame",
    "BrickColor", "Ray",
};

namespace {

// The flags are independent bits joined with |, and the tables use several mixes. A readout such
// as AbsoluteSize carries all three, VehicleSeat's Throttle is only NS (it can be set but is not
// saved), PlayerSetup's NetworkRemotes is only RO, and StyleRule's PropertiesJson is only HID, so
// it is kept out of the panel without being excluded from saving.
constexpr uint8_t RO = PF_READONLY, NS = PF_NOSAVE, HID = PF_HIDDEN;

// Each descriptor reads: name, type, flags, enum type, properties panel category, default
// value, default text. Defaults left out are the type's zero value: 0, false, empty text, no
// instance, black, the origin with no rotation. Color3 and ColorSequence defaults are 0..255,
// a NumberSequence default is its start and end value, an enum default is the item's value
// (named in the comment) and a BrickColor default is the colour's number. Each list ends with
// an empty descriptor.

constexpr PropDesc layer_common[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"ResetOnSpawn", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"ZIndexBehavior", PT_ENUM, 0, "ZIndexBehavior", "Behavior", {1}, nullptr}, // Sibling
    {},
};

// ScreenGui reads layer_common first, so Enabled, ResetOnSpawn and ZIndexBehavior come before
// these. AbsoluteSize is a result and not a setting, which is why it is read-only, unsaved and
// hidden at once.
constexpr PropDesc screen_gui[] = {
    {"DisplayOrder", PT_INT, 0, nullptr, "Behavior", {}, nullptr},
    {"IgnoreGuiInset", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"AbsoluteSize", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {},
};

// Follows layer_common in BillboardGui. Several names are shared with surface_gui but are kept
// apart because the defaults differ: ClipsDescendants and Active start off here and on there. The
// Size default puts 200 and 50 in the second and fourth numbers, the pixel parts of a UDim2.
// MaxDistance's 1e30 is so large that a new billboard has no practical distance limit.
constexpr PropDesc billboard_gui[] = {
    {"Adornee", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"Size", PT_UDIM2, 0, nullptr, "Data", {0, 200, 0, 50}, nullptr},
    {"SizeOffset", PT_VECTOR2, 0, nullptr, "Data", {}, nullptr},
    {"StudsOffset", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"StudsOffsetWorldSpace", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"ExtentsOffset", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"AlwaysOnTop", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"MaxDistance", PT_NUMBER, 0, nullptr, "Behavior", {1e30}, nullptr},
    {"LightInfluence", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"ClipsDescendants", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"Active", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {},
};

// Follows layer_common in SurfaceGui. The default SizingMode is PixelsPerStud, and PixelsPerStud's
// own default of 50 is the number that goes with it; CanvasSize carries 800 by 600 alongside. Face
// holds a NormalId value, the same enumeration that Decal, SpotLight and ParticleEmitter use, so 5
// means Front in each of them.
constexpr PropDesc surface_gui[] = {
    {"Adornee", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"Face", PT_ENUM, 0, "NormalId", "Data", {5}, nullptr}, // Front
    {"SizingMode", PT_ENUM, 0, "SurfaceGuiSizingMode", "Data", {1}, nullptr}, // PixelsPerStud
    {"CanvasSize", PT_VECTOR2, 0, nullptr, "Data", {800, 600}, nullptr},
    {"PixelsPerStud", PT_NUMBER, 0, nullptr, "Data", {50}, nullptr},
    {"AlwaysOnTop", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"LightInfluence", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"ClipsDescendants", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"ZOffset", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Active", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {},
};

// Shared by the eight classes that draw a rectangle, from Frame to ViewportFrame. Size is left out
// on purpose of the tables: its default depends on the class, so each of those rows adds either
// size_100 or size_200x50 right after this list. BorderSizePixel starts at 0, so BorderColor3 has
// a default although a new object has no border width. The three Absolute properties are results
// and carry RO, NS and HID together.
constexpr PropDesc gui_object[] = {
    {"BackgroundColor3", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"BackgroundTransparency", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"BorderColor3", PT_COLOR3, 0, nullptr, "Appearance", {27, 42, 53}, nullptr},
    {"BorderSizePixel", PT_INT, 0, nullptr, "Appearance", {}, nullptr},
    {"Visible", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"ZIndex", PT_INT, 0, nullptr, "Appearance", {1}, nullptr},
    {"Position", PT_UDIM2, 0, nullptr, "Transform", {}, nullptr},
    {"AnchorPoint", PT_VECTOR2, 0, nullptr, "Transform", {}, nullptr},
    {"Rotation", PT_NUMBER, 0, nullptr, "Transform", {}, nullptr},
    {"LayoutOrder", PT_INT, 0, nullptr, "Layout", {}, nullptr},
    {"AutomaticSize", PT_ENUM, 0, "AutomaticSize", "Layout", {0}, nullptr}, // None
    {"ClipsDescendants", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"Active", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"Interactable", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"AbsolutePosition", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {"AbsoluteSize", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {"AbsoluteRotation", PT_NUMBER, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {},
};

// The Size of Frame, ScrollingFrame, ImageLabel, ImageButton and ViewportFrame. A row that names
// gui_object needs exactly one of the two size lists: with neither the class has no Size, with
// both it has two descriptors of that name.
constexpr PropDesc size_100[] = {
    {"Size", PT_UDIM2, 0, nullptr, "Transform", {0, 100, 0, 100}, nullptr},
    {},
};

// Used after gui_object and size_100. In CanvasSize {0, 0, 2, 0} only the third number is set, the
// relative height, so the default canvas has no pixel part and is two heights tall.
// AutomaticCanvasSize reuses the AutomaticSize enumeration instead of one of its own, so a change
// to that enumeration affects both properties.
constexpr PropDesc scrolling_frame[] = {
    {"CanvasSize", PT_UDIM2, 0, nullptr, "Scrolling", {0, 0, 2, 0}, nullptr},
    {"CanvasPosition", PT_VECTOR2, 0, nullptr, "Scrolling", {}, nullptr},
    {"ScrollBarThickness", PT_INT, 0, nullptr, "Scrolling", {12}, nullptr},
    {"ScrollBarImageColor3", PT_COLOR3, 0, nullptr, "Scrolling", {}, nullptr},
    {"ScrollBarImageTransparency", PT_NUMBER, 0, nullptr, "Scrolling", {}, nullptr},
    {"ScrollingDirection", PT_ENUM, 0, "ScrollingDirection", "Scrolling", {4}, nullptr}, // XY
    {"ScrollingEnabled", PT_BOOL, 0, nullptr, "Scrolling", {1}, nullptr},
    {"AutomaticCanvasSize", PT_ENUM, 0, "AutomaticSize", "Scrolling", {0}, nullptr}, // None
    {"AbsoluteWindowSize", PT_VECTOR2, RO | NS | HID, nullptr, "Scrolling", {}, nullptr},
    {},
};

// The Size of the three text classes, 200 wide and 50 high: the zeros are the relative parts and
// 200 and 50 the pixel parts. It takes the place of size_100 in their rows.
constexpr PropDesc size_200x50[] = {
    {"Size", PT_UDIM2, 0, nullptr, "Transform", {0, 200, 0, 50}, nullptr},
    {},
};

// Holds only Text, because the starting text is the one thing that differs between label, button
// and box; everything they share is in text_common. A text default goes in the last field, and the
// numeric default stays empty.
constexpr PropDesc text_label[] = {
    {"Text", PT_STRING, 0, nullptr, "Text", {}, "Label"},
    {},
};

// Shared by TextLabel, TextButton and TextBox, each of which brings its own Text from another
// list. TextStrokeTransparency starts at 1, fully transparent, so the black stroke colour does not
// show until a game lowers it. TextFits and TextBounds are results of laying out the text, hence
// read-only, unsaved and hidden.
constexpr PropDesc text_common[] = {
    {"TextColor3", PT_COLOR3, 0, nullptr, "Text", {}, nullptr},
    {"TextSize", PT_NUMBER, 0, nullptr, "Text", {14}, nullptr},
    {"TextScaled", PT_BOOL, 0, nullptr, "Text", {}, nullptr},
    {"TextWrapped", PT_BOOL, 0, nullptr, "Text", {}, nullptr},
    {"TextXAlignment", PT_ENUM, 0, "TextXAlignment", "Text", {2}, nullptr}, // Center
    {"TextYAlignment", PT_ENUM, 0, "TextYAlignment", "Text", {1}, nullptr}, // Center
    {"TextTransparency", PT_NUMBER, 0, nullptr, "Text", {}, nullptr},
    {"TextStrokeColor3", PT_COLOR3, 0, nullptr, "Text", {}, nullptr},
    {"TextStrokeTransparency", PT_NUMBER, 0, nullptr, "Text", {1}, nullptr},
    {"Font", PT_ENUM, 0, "Font", "Text", {3}, nullptr}, // SourceSans
    {"LineHeight", PT_NUMBER, 0, nullptr, "Text", {1}, nullptr},
    {"MaxVisibleGraphemes", PT_INT, 0, nullptr, "Text", {-1}, nullptr},
    {"RichText", PT_BOOL, 0, nullptr, "Text", {}, nullptr},
    {"TextTruncate", PT_ENUM, 0, "TextTruncate", "Text", {0}, nullptr}, // None
    {"TextFits", PT_BOOL, RO | NS | HID, nullptr, "Text", {1}, nullptr},
    {"TextBounds", PT_VECTOR2, RO | NS | HID, nullptr, "Text", {}, nullptr},
    {},
};

// TextButton's counterpart of text_label, with "Button" as the starting text. It must not share a
// row with text_label or text_box, since each of them describes Text.
constexpr PropDesc text_button[] = {
    {"Text", PT_STRING, 0, nullptr, "Text", {}, "Button"},
    {},
};

// The part common to TextButton and ImageButton, placed last in both rows, so a property added
// here reaches both kinds of button and comes after their text or image properties.
constexpr PropDesc button[] = {
    {"AutoButtonColor", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Modal", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"Selected", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {},
};

// Describes its own Text like text_label and text_button do, but with null default text, so a new
// box starts empty and PlaceholderText is a separate property. CursorPosition starts at -1, a
// value outside the positions within a text, and is read-only and unsaved because it belongs to
// the running session.
constexpr PropDesc text_box[] = {
    {"Text", PT_STRING, 0, nullptr, "Text", {}, nullptr},
    {"PlaceholderText", PT_STRING, 0, nullptr, "Text", {}, nullptr},
    {"PlaceholderColor3", PT_COLOR3, 0, nullptr, "Text", {178, 178, 178}, nullptr},
    {"ClearTextOnFocus", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"MultiLine", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"TextEditable", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"CursorPosition", PT_INT, RO | NS | HID, nullptr, "Behavior", {-1}, nullptr},
    {},
};

// Shared by ImageLabel and ImageButton. ImageColor3 starts white and ImageTransparency at 0, so an
// image is neither tinted nor faded by default. TileSize {1, 0, 1, 0} is the reverse of the size
// lists' pattern: the relative parts are 1 and the pixel parts 0, which makes one tile as large as
// the whole object.
constexpr PropDesc image_common[] = {
    {"Image", PT_CONTENT, 0, nullptr, "Image", {}, nullptr},
    {"ImageColor3", PT_COLOR3, 0, nullptr, "Image", {255, 255, 255}, nullptr},
    {"ImageTransparency", PT_NUMBER, 0, nullptr, "Image", {}, nullptr},
    {"ScaleType", PT_ENUM, 0, "ScaleType", "Image", {0}, nullptr}, // Stretch
    {"ImageRectOffset", PT_VECTOR2, 0, nullptr, "Image", {}, nullptr},
    {"ImageRectSize", PT_VECTOR2, 0, nullptr, "Image", {}, nullptr},
    {"TileSize", PT_UDIM2, 0, nullptr, "Image", {1, 0, 1, 0}, nullptr},
    {},
};

// The images only a button has, between image_common and button in ImageButton's row. Both start
// empty, so a new button has just its normal Image.
constexpr PropDesc image_button[] = {
    {"HoverImage", PT_CONTENT, 0, nullptr, "Image", {}, nullptr},
    {"PressedImage", PT_CONTENT, 0, nullptr, "Image", {}, nullptr},
    {},
};

// ViewportFrame repeats ImageColor3 and ImageTransparency instead of naming image_common, because
// that list would also bring Image, ScaleType and the tile properties. A changed default in
// image_common therefore has to be repeated here by hand if the two are to agree. LightDirection's
// default {-1, -1, -1} has a length of about 1.73, so it is not a unit vector.
constexpr PropDesc viewport_frame[] = {
    {"CurrentCamera", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"Ambient", PT_COLOR3, 0, nullptr, "Appearance", {200, 200, 200}, nullptr},
    {"LightColor", PT_COLOR3, 0, nullptr, "Appearance", {140, 140, 140}, nullptr},
    {"LightDirection", PT_VECTOR3, 0, nullptr, "Appearance", {-1, -1, -1}, nullptr},
    {"ImageColor3", PT_COLOR3, 0, nullptr, "Image", {255, 255, 255}, nullptr},
    {"ImageTransparency", PT_NUMBER, 0, nullptr, "Image", {}, nullptr},
    {},
};

// Shares FillDirection, SortOrder and the two alignments with ui_grid_layout by name only.
// FillDirection starts as 1, Vertical, here but as 0, Horizontal, in the grid, so the pair cannot
// move to a common list without changing one class's default.
constexpr PropDesc ui_list_layout[] = {
    {"FillDirection", PT_ENUM, 0, "FillDirection", "Layout", {1}, nullptr}, // Vertical
    {"Padding", PT_UDIM, 0, nullptr, "Layout", {}, nullptr},
    {"SortOrder", PT_ENUM, 0, "SortOrder", "Layout", {2}, nullptr}, // LayoutOrder
    {"HorizontalAlignment", PT_ENUM, 0, "HorizontalAlignment", "Layout", {1}, nullptr}, // Left
    {"VerticalAlignment", PT_ENUM, 0, "VerticalAlignment", "Layout", {1}, nullptr}, // Top
    {"Wraps", PT_BOOL, 0, nullptr, "Layout", {}, nullptr},
    {"AbsoluteContentSize", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {},
};

// CellSize and CellPadding keep their defaults in the pixel parts, so three cells in one line span
// 3 * 100 + 2 * 5 = 310 pixels. FillDirectionMaxCells starts at 0. The two Absolute properties are
// results of the layout and are never saved.
constexpr PropDesc ui_grid_layout[] = {
    {"CellSize", PT_UDIM2, 0, nullptr, "Layout", {0, 100, 0, 100}, nullptr},
    {"CellPadding", PT_UDIM2, 0, nullptr, "Layout", {0, 5, 0, 5}, nullptr},
    {"FillDirection", PT_ENUM, 0, "FillDirection", "Layout", {0}, nullptr}, // Horizontal
    {"FillDirectionMaxCells", PT_INT, 0, nullptr, "Layout", {}, nullptr},
    {"SortOrder", PT_ENUM, 0, "SortOrder", "Layout", {2}, nullptr}, // LayoutOrder
    {"HorizontalAlignment", PT_ENUM, 0, "HorizontalAlignment", "Layout", {1}, nullptr}, // Left
    {"VerticalAlignment", PT_ENUM, 0, "VerticalAlignment", "Layout", {1}, nullptr}, // Top
    {"StartCorner", PT_ENUM, 0, "StartCorner", "Layout", {0}, nullptr}, // TopLeft
    {"AbsoluteContentSize", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {"AbsoluteCellSize", PT_VECTOR2, RO | NS | HID, nullptr, "Data", {}, nullptr},
    {},
};

// A UDim has two numbers, the relative part and then the pixels, so {0, 8} is a radius of 8 pixels
// whatever the size of the object.
constexpr PropDesc ui_corner[] = {
    {"CornerRadius", PT_UDIM, 0, nullptr, "Appearance", {0, 8}, nullptr},
    {},
};

// Color is left out as {}, which for a Color3 is black. With Thickness 1 and Transparency 0 a new
// stroke is visible at once, unlike the text stroke in text_common that starts transparent.
constexpr PropDesc ui_stroke[] = {
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {}, nullptr},
    {"Thickness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Transparency", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"ApplyStrokeMode", PT_ENUM, 0, "ApplyStrokeMode", "Appearance", {0}, nullptr}, // Contextual
    {"LineJoinMode", PT_ENUM, 0, "LineJoinMode", "Appearance", {0}, nullptr}, // Round
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {},
};

// A ColorSequence default is one colour written like a Color3, so {255, 255, 255} is white from
// start to end. Transparency is left out, which gives a start and an end value of 0: a new
// gradient changes nothing visible until a game sets it.
constexpr PropDesc ui_gradient[] = {
    {"Color", PT_COLORSEQUENCE, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Transparency", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {}, nullptr},
    {"Rotation", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Offset", PT_VECTOR2, 0, nullptr, "Appearance", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {},
};

// All four sides are UDims left at zero, so adding the object alone moves nothing.
constexpr PropDesc ui_padding[] = {
    {"PaddingBottom", PT_UDIM, 0, nullptr, "Padding", {}, nullptr},
    {"PaddingLeft", PT_UDIM, 0, nullptr, "Padding", {}, nullptr},
    {"PaddingRight", PT_UDIM, 0, nullptr, "Padding", {}, nullptr},
    {"PaddingTop", PT_UDIM, 0, nullptr, "Padding", {}, nullptr},
    {},
};

// The default must be written out: a number left as {} is 0, and a scale of 0 would shrink the
// content to nothing, while 1 leaves it as it is.
constexpr PropDesc ui_scale[] = {
    {"Scale", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// AspectRatio 1 is a square. Like ui_scale's default it has to be given, since a ratio of 0
// describes no shape.
constexpr PropDesc ui_aspect[] = {
    {"AspectRatio", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"AspectType", PT_ENUM, 0, "AspectType", "Data", {0}, nullptr}, // FitWithinMaxSize
    {"DominantAxis", PT_ENUM, 0, "DominantAxis", "Data", {0}, nullptr}, // Width
    {},
};

// Shared by nine classes, from Part to SpawnLocation, and placed first in each of their rows.
// Material's default of 256 does not fit in eight bits, so an enum value must be held in a wider
// type wherever it is copied.
constexpr PropDesc base_part[] = {
    {"Material", PT_ENUM, 0, "Material", "Appearance", {256}, nullptr}, // Plastic
    {},
};

// Used by both Seat and VehicleSeat. Occupant can be seen in the panel but neither set nor saved,
// because who sits there is known only while the game runs.
constexpr PropDesc seat[] = {
    {"Disabled", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"Occupant", PT_INSTANCE, RO | NS, nullptr, "Data", {}, nullptr},
    {},
};

// VehicleSeat's row is base_part, seat and then this, so it has Disabled and Occupant too. The
// settings (MaxSpeed, Torque, TurnSpeed, HeadsUpDisplay) are saved. The four inputs are not, and
// of those the integer Throttle and Steer are shown while their float versions are hidden.
constexpr PropDesc vehicle_seat[] = {
    {"MaxSpeed", PT_NUMBER, 0, nullptr, "Vehicle", {25}, nullptr},
    {"Torque", PT_NUMBER, 0, nullptr, "Vehicle", {10}, nullptr},
    {"TurnSpeed", PT_NUMBER, 0, nullptr, "Vehicle", {1}, nullptr},
    {"HeadsUpDisplay", PT_BOOL, 0, nullptr, "Vehicle", {1}, nullptr},
    {"Throttle", PT_INT, NS, nullptr, "Vehicle", {}, nullptr},
    {"Steer", PT_INT, NS, nullptr, "Vehicle", {}, nullptr},
    {"ThrottleFloat", PT_NUMBER, NS | HID, nullptr, "Vehicle", {}, nullptr},
    {"SteerFloat", PT_NUMBER, NS | HID, nullptr, "Vehicle", {}, nullptr},
    {},
};

// Style here takes the enumeration of the same name. ProximityPrompt also has a property called
// Style, but with ProximityPromptStyle, so the enumeration has to come from the descriptor and not
// from the property's name.
constexpr PropDesc truss[] = {
    {"Style", PT_ENUM, 0, "Style", "Part", {0}, nullptr}, // AlternatingSupports
    {},
};

// MeshSize is the one value here that does not come from the user: it is read-only and unsaved,
// yet not hidden, so the panel can show it beside MeshId.
constexpr PropDesc mesh_part[] = {
    {"MeshId", PT_CONTENT, 0, nullptr, "Mesh", {}, nullptr},
    {"TextureID", PT_CONTENT, 0, nullptr, "Mesh", {}, nullptr},
    {"DoubleSided", PT_BOOL, 0, nullptr, "Mesh", {}, nullptr},
    {"MeshSize", PT_VECTOR3, RO | NS, nullptr, "Mesh", {}, nullptr},
    {},
};

// Image is described here again and not taken from image_common, because that list belongs to
// interface objects and would add tinting, slicing and tiling properties to a part.
constexpr PropDesc sprite_p[] = {
    {"Image", PT_CONTENT, 0, nullptr, "Image", {}, nullptr},
    {"Pixelated", PT_BOOL, 0, nullptr, "Image", {}, nullptr},
    {"FlipX", PT_BOOL, 0, nullptr, "Image", {}, nullptr},
    {"FlipY", PT_BOOL, 0, nullptr, "Image", {}, nullptr},
    {},
};

// TeamColor's 194 is a colour number, not a position in a list or an RGB value. Neutral starts on,
// so a new spawn is not tied to a team although it already has a TeamColor; Team and Player use 1,
// White, instead.
constexpr PropDesc spawn_location[] = {
    {"TeamColor", PT_BRICKCOLOR, 0, nullptr, "Teams", {194}, nullptr}, // Medium stone grey
    {"Neutral", PT_BOOL, 0, nullptr, "Teams", {1}, nullptr},
    {"AllowTeamChangeOnTouch", PT_BOOL, 0, nullptr, "Teams", {}, nullptr},
    {"Duration", PT_NUMBER, 0, nullptr, "Forcefield", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {},
};

// PrimaryPart has no flags, so the reference is saved with the model. The default of an instance
// property is no instance.
constexpr PropDesc model_p[] = {
    {"PrimaryPart", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {},
};

// The four value classes each have a property called Value, and only its type differs. That is why
// each has a list of its own: code that looks at Value must take the type from the descriptor of
// the class at hand.
constexpr PropDesc object_value[] = {
    {"Value", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {},
};

// The default is left out, which for a CFrame means the origin with no rotation.
constexpr PropDesc cframe_value[] = {
    {"Value", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {},
};

// Needs an explicit default, because leaving it out would give colour number 0. The number is the
// same 194 that SpawnLocation starts with.
constexpr PropDesc brickcolor_value[] = {
    {"Value", PT_BRICKCOLOR, 0, nullptr, "Data", {194}, nullptr}, // Medium stone grey
    {},
};

constexpr PropDesc ray_value[] = {
    {"Value", PT_RAY, 0, nullptr, "Data", {}, nullptr},
    {},
};

// Settings come first, then live state. The comments Viewer and DisplayWhenDamaged name the value
// 0 of the row below them, not above. UseJumpPower starts on, so JumpHeight's 7.2 is present but
// is not the chosen way to jump at first. Jump, Sit, PlatformStand and the WalkTo targets are NS:
// a game may set them, but they are not stored with the world. MoveDirection, SeatPart and
// RootPart are also read-only.
constexpr PropDesc humanoid[] = {
    {"DisplayName", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    // Viewer
    {"DisplayDistanceType", PT_ENUM, 0, "HumanoidDisplayDistanceType", "Data", {0}, nullptr},
    {"NameDisplayDistance", PT_NUMBER, 0, nullptr, "Data", {100}, nullptr},
    {"HealthDisplayDistance", PT_NUMBER, 0, nullptr, "Data", {100}, nullptr},
    // DisplayWhenDamaged
    {"HealthDisplayType", PT_ENUM, 0, "HumanoidHealthDisplayType", "Data", {0}, nullptr},
    {"RigType", PT_ENUM, 0, "HumanoidRigType", "Data", {0}, nullptr}, // R6
    {"HipHeight", PT_NUMBER, 0, nullptr, "Movement", {}, nullptr},
    {"AutoRotate", PT_BOOL, 0, nullptr, "Movement", {1}, nullptr},
    {"AutoJumpEnabled", PT_BOOL, 0, nullptr, "Movement", {1}, nullptr},
    {"UseJumpPower", PT_BOOL, 0, nullptr, "Movement", {1}, nullptr},
    {"JumpHeight", PT_NUMBER, 0, nullptr, "Movement", {7.2}, nullptr},
    {"MaxSlopeAngle", PT_NUMBER, 0, nullptr, "Movement", {89}, nullptr},
    {"BreakJointsOnDeath", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"RequiresNeck", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Jump", PT_BOOL, NS, nullptr, "Control", {}, nullptr},
    {"Sit", PT_BOOL, NS, nullptr, "Control", {}, nullptr},
    {"PlatformStand", PT_BOOL, NS, nullptr, "Control", {}, nullptr},
    {"MoveDirection", PT_VECTOR3, RO | NS, nullptr, "Control", {}, nullptr},
    {"WalkToPoint", PT_VECTOR3, NS, nullptr, "Control", {}, nullptr},
    {"WalkToPart", PT_INSTANCE, NS, nullptr, "Control", {}, nullptr},
    {"SeatPart", PT_INSTANCE, RO | NS, nullptr, "Control", {}, nullptr},
    {"RootPart", PT_INSTANCE, RO | NS, nullptr, "Control", {}, nullptr},
    {},
};

// The six body colours have the same defaults as in body_colors, under names without the final 3:
// {27, 27, 30} for the torso and {242, 242, 242} for the rest. The tables are not linked, so a
// change in one needs the same change in the other or the two classes start with different looks.
// BodyTypeScale is the one scale that starts at 0.3 and not at 1.
constexpr PropDesc humanoid_description[] = {
    {"HeadColor", PT_COLOR3, 0, nullptr, "Body Colors", {242, 242, 242}, nullptr},
    {"TorsoColor", PT_COLOR3, 0, nullptr, "Body Colors", {27, 27, 30}, nullptr},
    {"LeftArmColor", PT_COLOR3, 0, nullptr, "Body Colors", {242, 242, 242}, nullptr},
    {"RightArmColor", PT_COLOR3, 0, nullptr, "Body Colors", {242, 242, 242}, nullptr},
    {"LeftLegColor", PT_COLOR3, 0, nullptr, "Body Colors", {242, 242, 242}, nullptr},
    {"RightLegColor", PT_COLOR3, 0, nullptr, "Body Colors", {242, 242, 242}, nullptr},
    {"Shirt", PT_CONTENT, 0, nullptr, "Clothes", {}, nullptr},
    {"Pants", PT_CONTENT, 0, nullptr, "Clothes", {}, nullptr},
    {"GraphicTShirt", PT_CONTENT, 0, nullptr, "Clothes", {}, nullptr},
    {"Face", PT_CONTENT, 0, nullptr, "Clothes", {}, nullptr},
    {"HatAccessory", PT_STRING, 0, nullptr, "Accessories", {}, nullptr},
    {"HairAccessory", PT_STRING, 0, nullptr, "Accessories", {}, nullptr},
    {"HeadScale", PT_NUMBER, 0, nullptr, "Scale", {1}, nullptr},
    {"HeightScale", PT_NUMBER, 0, nullptr, "Scale", {1}, nullptr},
    {"WidthScale", PT_NUMBER, 0, nullptr, "Scale", {1}, nullptr},
    {"DepthScale", PT_NUMBER, 0, nullptr, "Scale", {1}, nullptr},
    {"BodyTypeScale", PT_NUMBER, 0, nullptr, "Scale", {0.3}, nullptr},
    {"ProportionScale", PT_NUMBER, 0, nullptr, "Scale", {1}, nullptr},
    {},
};

// Describes a single body part, chosen by BodyPart, whose value 0 is Head. Color repeats the light
// default of humanoid_description, also for a description that is later switched to the torso.
// AssetId is a plain number here, not a content reference.
constexpr PropDesc body_part_description[] = {
    {"BodyPart", PT_ENUM, 0, "BodyPart", "Data", {0}, nullptr}, // Head
    {"Color", PT_COLOR3, 0, nullptr, "Data", {242, 242, 242}, nullptr},
    {"AssetId", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {"Instance", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {},
};

// Scale must have {1, 1, 1} written out, since a Vector3 left empty is all zeros and would scale
// the accessory to nothing. Position and Rotation may stay empty because zero means no change.
// AccessoryType starts as Hat, the same as on the Accessory class.
constexpr PropDesc accessory_description[] = {
    {"AssetId", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {"AccessoryType", PT_ENUM, 0, "AccessoryType", "Data", {1}, nullptr}, // Hat
    {"Position", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"Rotation", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"Scale", PT_VECTOR3, 0, nullptr, "Data", {1, 1, 1}, nullptr},
    {"IsLayered", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"Order", PT_INT, 0, nullptr, "Data", {}, nullptr},
    {"Puffiness", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"Instance", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {},
};

// The same six colours as in humanoid_description, but each name ends in Color3, so code that
// copies from one class to the other has to translate the names, for example HeadColor to
// HeadColor3.
constexpr PropDesc body_colors[] = {
    {"HeadColor3", PT_COLOR3, 0, nullptr, "Colors", {242, 242, 242}, nullptr},
    {"TorsoColor3", PT_COLOR3, 0, nullptr, "Colors", {27, 27, 30}, nullptr},
    {"LeftArmColor3", PT_COLOR3, 0, nullptr, "Colors", {242, 242, 242}, nullptr},
    {"RightArmColor3", PT_COLOR3, 0, nullptr, "Colors", {242, 242, 242}, nullptr},
    {"LeftLegColor3", PT_COLOR3, 0, nullptr, "Colors", {242, 242, 242}, nullptr},
    {"RightLegColor3", PT_COLOR3, 0, nullptr, "Colors", {242, 242, 242}, nullptr},
    {},
};

// Shirt, Pants and ShirtGraphic have the same shape: one image and a white Color3 that leaves the
// image's colours as they are. The image property has a different name in each, which is why they
// are three lists.
constexpr PropDesc shirt[] = {
    {"ShirtTemplate", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Color3", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {},
};

// Differs from shirt only in the name of the template property; keep the Color3 row equal in both.
constexpr PropDesc pants[] = {
    {"PantsTemplate", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Color3", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {},
};

// Here the image is called Graphic, without the Template ending the other two clothing lists use.
constexpr PropDesc shirt_graphic[] = {
    {"Graphic", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Color3", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {},
};

// AttachmentPoint starts as the origin without rotation, so a new accessory has no offset of its
// own.
constexpr PropDesc accessory[] = {
    {"AccessoryType", PT_ENUM, 0, "AccessoryType", "Data", {1}, nullptr}, // Hat
    {"AttachmentPoint", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {},
};

// The first three switches start on and ManualActivationOnly starts off, so a new tool is enabled,
// needs a handle and can be dropped. Grip is left out and is therefore the origin with no
// rotation.
constexpr PropDesc tool[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"RequiresHandle", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"CanBeDropped", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"ManualActivationOnly", PT_BOOL, 0, nullptr, "Behavior", {}, nullptr},
    {"ToolTip", PT_STRING, 0, nullptr, "Appearance", {}, nullptr},
    {"TextureId", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Grip", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {},
};

// AnimationId is a plain string here but a content reference in animstate. The same name thus has
// two types, and a value taken from one class should not be assumed to have the other's type.
constexpr PropDesc animation[] = {
    {"AnimationId", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {},
};

// StartState refers to a state by its name, with "Idle" as the default in the text field.
// CurrentState is the running counterpart: visible in the panel, but read-only and unsaved, so a
// saved machine keeps only where it starts and not where it was.
constexpr PropDesc animstatemachine[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"StartState", PT_STRING, 0, nullptr, "Data", {}, "Idle"},
    {"FadeTime", PT_NUMBER, 0, nullptr, "Data", {0.2}, nullptr},
    {"RunSpeed", PT_NUMBER, 0, nullptr, "Data", {12}, nullptr},
    {"CurrentState", PT_STRING, RO | NS, nullptr, "Data", {}, nullptr},
    {},
};

// GraphPosition has HID alone. It is kept out of the panel but not marked NS, so a state's place
// in the graph is still saved with it; adding NS would lose the layout.
constexpr PropDesc animstate[] = {
    {"AnimationId", PT_CONTENT, 0, nullptr, "Data", {}, nullptr},
    {"Speed", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"Looped", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {"GraphPosition", PT_VECTOR2, HID, nullptr, "Data", {}, nullptr},
    {},
};

// To is a string and not an instance reference, so a transition names its target and renaming that
// state does not change the text here. It starts empty, while Condition starts as "moving".
constexpr PropDesc animtransition[] = {
    {"To", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"Condition", PT_STRING, 0, nullptr, "Data", {}, "moving"},
    {},
};

// Has the same joint properties as weld but does not reuse that list, because Part0 and Part1 are
// in the Data category here and in Parts there. Transform is NS and HID: it can be set while the
// game runs but is neither saved nor shown. CurrentAngle has no flags, unlike the hinge's property
// of the same name, so this one can be set and is saved.
constexpr PropDesc motor6d[] = {
    {"Part0", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"Part1", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"C0", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"C1", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"Transform", PT_CFRAME, NS | HID, nullptr, "Data", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"CurrentAngle", PT_NUMBER, 0, nullptr, "Motor", {}, nullptr},
    {"DesiredAngle", PT_NUMBER, 0, nullptr, "Motor", {}, nullptr},
    {"MaxVelocity", PT_NUMBER, 0, nullptr, "Motor", {0.1}, nullptr},
    {},
};

// Visible needs its explicit 1, since a bool left out is false.
constexpr PropDesc force_field[] = {
    {"Visible", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// Playing and IsPlaying are different kinds of property: Playing has no flags and can be set and
// saved, IsPlaying is a hidden, unsaved readout. TimePosition is only NS, so a game can seek but
// the place is not stored. TimeLength is read-only yet shown in the panel. The roll-off distances
// start at 10 and 10000, with Inverse as the mode.
constexpr PropDesc sound[] = {
    {"SoundId", PT_CONTENT, 0, nullptr, "Data", {}, nullptr},
    {"Volume", PT_NUMBER, 0, nullptr, "Data", {0.5}, nullptr},
    {"PlaybackSpeed", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"Looped", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"Playing", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"PlayOnRemove", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"SoundGroup", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"RollOffMode", PT_ENUM, 0, "RollOffMode", "Emitter", {0}, nullptr}, // Inverse
    {"RollOffMinDistance", PT_NUMBER, 0, nullptr, "Emitter", {10}, nullptr},
    {"RollOffMaxDistance", PT_NUMBER, 0, nullptr, "Emitter", {10000}, nullptr},
    {"TimePosition", PT_NUMBER, NS, nullptr, "State", {}, nullptr},
    {"TimeLength", PT_NUMBER, RO | NS, nullptr, "State", {}, nullptr},
    {"IsPlaying", PT_BOOL, RO | NS | HID, nullptr, "State", {}, nullptr},
    {"IsPaused", PT_BOOL, RO | NS | HID, nullptr, "State", {}, nullptr},
    {"IsLoaded", PT_BOOL, RO | NS | HID, nullptr, "State", {}, nullptr},
    {"PlaybackLoudness", PT_NUMBER, RO | NS | HID, nullptr, "State", {}, nullptr},
    {},
};

// Volume starts at 0.5, the same as on a Sound, but the two defaults are separate entries.
constexpr PropDesc sound_group[] = {
    {"Volume", PT_NUMBER, 0, nullptr, "Data", {0.5}, nullptr},
    {},
};

// Comes first in the rows of the four sound effects, so each has Enabled and Priority before its
// own values. Priority starts at 0 for all of them, so new effects are equal in it until a game
// sets an order.
constexpr PropDesc sound_effect[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {"Priority", PT_INT, 0, nullptr, "Data", {}, nullptr},
    {},
};

// DryLevel starts at -6 here and at 0 in echo. Because such defaults differ, the level properties
// stay in the separate lists and not in sound_effect.
constexpr PropDesc reverb[] = {
    {"DecayTime", PT_NUMBER, 0, nullptr, "Data", {1.5}, nullptr},
    {"Density", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"Diffusion", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"DryLevel", PT_NUMBER, 0, nullptr, "Data", {-6}, nullptr},
    {"WetLevel", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {},
};

// DryLevel and WetLevel are left at 0. Feedback starts at 0.5, so if each repeat is fed back at
// that share, the repeats run 0.5, 0.25, 0.125 and so on.
constexpr PropDesc echo[] = {
    {"Delay", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"DryLevel", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {"Feedback", PT_NUMBER, 0, nullptr, "Data", {0.5}, nullptr},
    {"WetLevel", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {},
};

// All three gains are left at zero, so a new equalizer favours no band over another.
constexpr PropDesc equalizer[] = {
    {"HighGain", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {"LowGain", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {"MidGain", PT_NUMBER, 0, nullptr, "Data", {}, nullptr},
    {},
};

// Mix of 0.5 is an equal share of the plain and the altered sound; Depth and Rate are separate and
// do not change that share.
constexpr PropDesc chorus[] = {
    {"Depth", PT_NUMBER, 0, nullptr, "Data", {0.15}, nullptr},
    {"Mix", PT_NUMBER, 0, nullptr, "Data", {0.5}, nullptr},
    {"Rate", PT_NUMBER, 0, nullptr, "Data", {0.5}, nullptr},
    {},
};

// Used by Decal alone and as the first list of Texture, so a property added here appears on both.
// White Color3 and Transparency 0 leave the image unchanged, and Face starts as Front.
constexpr PropDesc decal[] = {
    {"Texture", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Color3", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Transparency", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Face", PT_ENUM, 0, "NormalId", "Data", {5}, nullptr}, // Front
    {"ZIndex", PT_INT, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// Terrain's row names only this list, without base_part, so Terrain gets no Material descriptor
// from here.
constexpr PropDesc terrain_p[] = {
    {"WaterColor", PT_COLOR3, 0, nullptr, "Water", {55, 125, 190}, nullptr},
    {"WaterTransparency", PT_NUMBER, 0, nullptr, "Water", {0.35}, nullptr},
    {},
};

// Follows decal in Texture's row and adds the tiling. With 2 studs for each tile in both
// directions, a face 8 by 4 studs holds 4 by 2 tiles. A tile length must not be left out, as an
// empty number is 0 and cannot divide a face.
constexpr PropDesc texture[] = {
    {"StudsPerTileU", PT_NUMBER, 0, nullptr, "Texture", {2}, nullptr},
    {"StudsPerTileV", PT_NUMBER, 0, nullptr, "Texture", {2}, nullptr},
    {"OffsetStudsU", PT_NUMBER, 0, nullptr, "Texture", {}, nullptr},
    {"OffsetStudsV", PT_NUMBER, 0, nullptr, "Texture", {}, nullptr},
    {},
};

// Each map has a content property of its own and starts empty, so any subset can be given. Color
// starts white, which leaves a ColorMap unchanged when multiplied with it.
constexpr PropDesc surface_appearance[] = {
    {"ColorMap", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"NormalMap", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"MetalnessMap", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"RoughnessMap", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"AlphaMode", PT_ENUM, 0, "AlphaMode", "Appearance", {0}, nullptr}, // Overlay
    {},
};

// Shared by PointLight, SpotLight and SurfaceLight. Range is not here because its default is 8 for
// a point light and 16 for the others; it comes from the second list in each row.
constexpr PropDesc light[] = {
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"Shadows", PT_BOOL, 0, nullptr, "Appearance", {}, nullptr},
    {},
};

// PointLight shines in all directions, so it adds Range alone and has no Angle or Face.
constexpr PropDesc point_light[] = {
    {"Range", PT_NUMBER, 0, nullptr, "Appearance", {8}, nullptr},
    {},
};

// Used by both SpotLight and SurfaceLight, so a changed default applies to both classes. Face
// starts as Front.
constexpr PropDesc spot_light[] = {
    {"Range", PT_NUMBER, 0, nullptr, "Appearance", {16}, nullptr},
    {"Angle", PT_NUMBER, 0, nullptr, "Appearance", {90}, nullptr},
    {"Face", PT_ENUM, 0, "NormalId", "Appearance", {5}, nullptr}, // Front
    {},
};

// Mixes three kinds of default. A NumberRange is lowest and highest value, so Lifetime {5, 10}
// varies and Speed {5, 5} does not. A NumberSequence is start and end value, so Size {1, 1} stays
// constant. A ColorSequence is one colour. At the default Rate of 20 and lifetimes of 5 to 10,
// between 100 and 200 particles are alive once the emitter has run for a while, so raising either
// default multiplies the load.
constexpr PropDesc particle_emitter[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "Emission", {1}, nullptr},
    {"Rate", PT_NUMBER, 0, nullptr, "Emission", {20}, nullptr},
    {"Lifetime", PT_NUMBERRANGE, 0, nullptr, "Emission", {5, 10}, nullptr},
    {"Speed", PT_NUMBERRANGE, 0, nullptr, "Emission", {5, 5}, nullptr},
    {"SpreadAngle", PT_VECTOR2, 0, nullptr, "Emission", {}, nullptr},
    {"EmissionDirection", PT_ENUM, 0, "NormalId", "Emission", {1}, nullptr}, // Top
    {"Shape", PT_ENUM, 0, "ParticleEmitterShape", "Shape", {0}, nullptr}, // Box
    {"ShapeStyle", PT_ENUM, 0, "ParticleEmitterShapeStyle", "Shape", {0}, nullptr}, // Volume
    {"ShapeInOut", PT_ENUM, 0, "ParticleEmitterShapeInOut", "Shape", {0}, nullptr}, // Outward
    {"Color", PT_COLORSEQUENCE, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Transparency", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {}, nullptr},
    {"Size", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {1, 1}, nullptr},
    {"Squash", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {}, nullptr},
    {"Texture", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"LightEmission", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"LightInfluence", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Orientation", PT_ENUM, 0, "ParticleOrientation", "Appearance", {0}, nullptr}, // FacingCamera
    {"ZOffset", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Rotation", PT_NUMBERRANGE, 0, nullptr, "Motion", {}, nullptr},
    {"RotSpeed", PT_NUMBERRANGE, 0, nullptr, "Motion", {}, nullptr},
    {"Acceleration", PT_VECTOR3, 0, nullptr, "Motion", {}, nullptr},
    {"Drag", PT_NUMBER, 0, nullptr, "Motion", {}, nullptr},
    {"LockedToPart", PT_BOOL, 0, nullptr, "Motion", {}, nullptr},
    {"VelocityInheritance", PT_NUMBER, 0, nullptr, "Motion", {}, nullptr},
    {"TimeScale", PT_NUMBER, 0, nullptr, "Motion", {1}, nullptr},
    {},
};

// Has two colours where smoke and sparkles have one. Color and SecondaryColor are plain Color3
// values and not a ColorSequence as in ParticleEmitter, so they cannot be exchanged with that
// class's Color.
constexpr PropDesc fire[] = {
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {236, 139, 70}, nullptr},
    {"SecondaryColor", PT_COLOR3, 0, nullptr, "Appearance", {139, 80, 55}, nullptr},
    {"Heat", PT_NUMBER, 0, nullptr, "Appearance", {9}, nullptr},
    {"Size", PT_NUMBER, 0, nullptr, "Appearance", {5}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"TimeScale", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// Uses Opacity where the other effects use Transparency, so the sense is reversed: 1 is solid and
// 0 is invisible. At the default of 0.5 both ways of counting happen to agree.
constexpr PropDesc smoke[] = {
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Opacity", PT_NUMBER, 0, nullptr, "Appearance", {0.5}, nullptr},
    {"RiseVelocity", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Size", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"TimeScale", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// The colour property is called SparkleColor and not Color, so code that tints effects by a common
// name has to treat this class separately.
constexpr PropDesc sparkles[] = {
    {"SparkleColor", PT_COLOR3, 0, nullptr, "Appearance", {144, 25, 255}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"TimeScale", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// Visible concerns only the look; the radius, pressure and joint settings are separate properties
// with defaults of their own. There is no Enabled switch here, unlike in fire, smoke and sparkles.
constexpr PropDesc explosion[] = {
    {"Position", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"BlastRadius", PT_NUMBER, 0, nullptr, "Data", {4}, nullptr},
    {"BlastPressure", PT_NUMBER, 0, nullptr, "Data", {500000}, nullptr},
    {"DestroyJointRadiusPercent", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {"ExplosionType", PT_ENUM, 0, "ExplosionType", "Data", {1}, nullptr}, // Craters
    {"Visible", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {"TimeScale", PT_NUMBER, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// Both attachments start as no instance, so a new beam has no end points until they are set.
// Transparency {0.5, 0.5} is a constant half along the whole length. CurveSize0 and CurveSize1 are
// left at 0, which makes a straight beam, so the ten Segments matter only once a curve is given.
constexpr PropDesc beam[] = {
    {"Attachment0", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Attachment1", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Color", PT_COLORSEQUENCE, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Transparency", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {0.5, 0.5}, nullptr},
    {"Width0", PT_NUMBER, 0, nullptr, "Shape", {1}, nullptr},
    {"Width1", PT_NUMBER, 0, nullptr, "Shape", {1}, nullptr},
    {"CurveSize0", PT_NUMBER, 0, nullptr, "Shape", {}, nullptr},
    {"CurveSize1", PT_NUMBER, 0, nullptr, "Shape", {}, nullptr},
    {"Segments", PT_INT, 0, nullptr, "Shape", {10}, nullptr},
    {"FaceCamera", PT_BOOL, 0, nullptr, "Shape", {}, nullptr},
    {"Texture", PT_CONTENT, 0, nullptr, "Texture", {}, nullptr},
    {"TextureLength", PT_NUMBER, 0, nullptr, "Texture", {1}, nullptr},
    {"TextureSpeed", PT_NUMBER, 0, nullptr, "Texture", {1}, nullptr},
    {"TextureMode", PT_ENUM, 0, "TextureMode", "Texture", {0}, nullptr}, // Stretch
    {"LightEmission", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"LightInfluence", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"ZOffset", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// Close to beam, yet a list of its own: the width is a NumberSequence called WidthScale in place
// of Width0 and Width1, and there are Lifetime and length limits. MinLength starts at 0.1, while
// MaxLength is left out and so starts at 0, below the minimum; code that reads the pair cannot
// simply clamp between them.
constexpr PropDesc trail[] = {
    {"Attachment0", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Attachment1", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Color", PT_COLORSEQUENCE, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Transparency", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {0.5, 0.5}, nullptr},
    {"WidthScale", PT_NUMBERSEQUENCE, 0, nullptr, "Appearance", {1, 1}, nullptr},
    {"Lifetime", PT_NUMBER, 0, nullptr, "Emission", {2}, nullptr},
    {"MinLength", PT_NUMBER, 0, nullptr, "Emission", {0.1}, nullptr},
    {"MaxLength", PT_NUMBER, 0, nullptr, "Emission", {}, nullptr},
    {"FaceCamera", PT_BOOL, 0, nullptr, "Appearance", {}, nullptr},
    {"Texture", PT_CONTENT, 0, nullptr, "Texture", {}, nullptr},
    {"TextureLength", PT_NUMBER, 0, nullptr, "Texture", {1}, nullptr},
    {"TextureMode", PT_ENUM, 0, "TextureMode", "Texture", {0}, nullptr}, // Stretch
    {"LightEmission", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// The default look is a half-transparent red fill with a solid white outline, as
// OutlineTransparency is left out and so is 0. The two transparencies are separate, so either part
// can be hidden alone. DepthMode starts as AlwaysOnTop.
constexpr PropDesc highlight[] = {
    {"Adornee", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {"FillColor", PT_COLOR3, 0, nullptr, "Appearance", {255, 0, 0}, nullptr},
    {"FillTransparency", PT_NUMBER, 0, nullptr, "Appearance", {0.5}, nullptr},
    {"OutlineColor", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"OutlineTransparency", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"DepthMode", PT_ENUM, 0, "HighlightDepthMode", "Appearance", {0}, nullptr}, // AlwaysOnTop
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// The distance starts at 32, more than three times the 10 of ProximityPrompt's property of the
// same name, so the two cannot share a descriptor.
constexpr PropDesc click_detector[] = {
    {"MaxActivationDistance", PT_NUMBER, 0, nullptr, "Data", {32}, nullptr},
    {"CursorIcon", PT_CONTENT, 0, nullptr, "Data", {}, nullptr},
    {},
};

// ActionText starts as "Interact", ObjectText empty. KeyboardKeyCode uses the KeyCode enumeration,
// whose letters have the codes of the lower-case characters: 101 is e. HoldDuration is left at 0,
// so by default no holding time is asked for.
constexpr PropDesc proximity_prompt[] = {
    {"ActionText", PT_STRING, 0, nullptr, "Text", {}, "Interact"},
    {"ObjectText", PT_STRING, 0, nullptr, "Text", {}, nullptr},
    {"KeyboardKeyCode", PT_ENUM, 0, "KeyCode", "Input", {101}, nullptr}, // E
    {"HoldDuration", PT_NUMBER, 0, nullptr, "Input", {}, nullptr},
    {"ClickablePrompt", PT_BOOL, 0, nullptr, "Input", {1}, nullptr},
    {"MaxActivationDistance", PT_NUMBER, 0, nullptr, "Behavior", {10}, nullptr},
    {"RequiresLineOfSight", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Style", PT_ENUM, 0, "ProximityPromptStyle", "Appearance", {0}, nullptr}, // Default
    {"UIOffset", PT_VECTOR2, 0, nullptr, "Appearance", {}, nullptr},
    {},
};

// GoodbyeDialog and GoodbyeChoiceActive occur here and in dialog_choice with equal defaults, but
// as separate entries. TriggerDistance is left at 0 while ConversationDistance is 25; these are
// two distances and must not be mixed up. InUse is state of the running game and is shown but
// neither set nor saved.
constexpr PropDesc dialog[] = {
    {"InitialPrompt", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"GoodbyeDialog", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"GoodbyeChoiceActive", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {"Purpose", PT_ENUM, 0, "DialogPurpose", "Appearance", {1}, nullptr}, // Help
    {"Tone", PT_ENUM, 0, "DialogTone", "Appearance", {0}, nullptr}, // Neutral
    {"ConversationDistance", PT_NUMBER, 0, nullptr, "Behavior", {25}, nullptr},
    {"TriggerDistance", PT_NUMBER, 0, nullptr, "Behavior", {}, nullptr},
    {"TriggerOffset", PT_VECTOR3, 0, nullptr, "Behavior", {}, nullptr},
    {"BehaviorType", PT_ENUM, 0, "DialogBehaviorType", "Behavior", {0}, nullptr}, // SinglePlayer
    {"InUse", PT_BOOL, RO | NS, nullptr, "Behavior", {}, nullptr},
    {},
};

// Repeats the two goodbye properties because each choice can have its own, independent of those on
// the Dialog.
constexpr PropDesc dialog_choice[] = {
    {"UserDialog", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"ResponseDialog", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"GoodbyeDialog", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"GoodbyeChoiceActive", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// Position and Orientation are the stored values. WorldPosition is worked out from where the
// attachment is, so it is read-only, unsaved and hidden; saving it too would keep the same fact
// twice.
constexpr PropDesc attachment[] = {
    {"Position", PT_VECTOR3, 0, nullptr, "Transform", {}, nullptr},
    {"Orientation", PT_VECTOR3, 0, nullptr, "Transform", {}, nullptr},
    {"Visible", PT_BOOL, 0, nullptr, "Appearance", {}, nullptr},
    {"WorldPosition", PT_VECTOR3, RO | NS | HID, nullptr, "Transform", {}, nullptr},
    {},
};

// Holds the two parts and an offset for each of them, C0 and C1, both starting as the origin
// without rotation. weld_constraint has the parts but no offsets.
constexpr PropDesc weld[] = {
    {"Part0", PT_INSTANCE, 0, nullptr, "Parts", {}, nullptr},
    {"Part1", PT_INSTANCE, 0, nullptr, "Parts", {}, nullptr},
    {"C0", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"C1", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {},
};

// Despite its name this class does not use the shared constraint list: it joins Part0 and Part1
// directly, where that list describes attachments and a colour. Active is a readout, to be told
// apart from Enabled, which the game sets.
constexpr PropDesc weld_constraint[] = {
    {"Part0", PT_INSTANCE, 0, nullptr, "Parts", {}, nullptr},
    {"Part1", PT_INSTANCE, 0, nullptr, "Parts", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Active", PT_BOOL, RO | NS | HID, nullptr, "Behavior", {}, nullptr},
    {},
};

// Placed first in the rows of eight classes, from HingeConstraint to AngularVelocity, so they all
// connect attachments and not parts. Enabled is what the game asks for and is saved; Active is the
// resulting state and carries RO, NS and HID. Visible is left out and so starts off.
constexpr PropDesc constraint[] = {
    {"Attachment0", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Attachment1", PT_INSTANCE, 0, nullptr, "Attachments", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Behavior", {1}, nullptr},
    {"Visible", PT_BOOL, 0, nullptr, "Appearance", {}, nullptr},
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {13, 105, 172}, nullptr},
    {"Active", PT_BOOL, RO | NS | HID, nullptr, "Behavior", {}, nullptr},
    {},
};

// A new hinge turns freely: ActuatorType is None, the torques are 0 and LimitsEnabled is off, so
// the -45 and 45 degrees apply only after limits are switched on. MotorMaxAcceleration's 1e30
// means no practical limit. AngularVelocity is a number here but a Vector3 in angular_velocity.
// CurrentAngle is measured and therefore read-only and unsaved.
constexpr PropDesc hinge[] = {
    {"ActuatorType", PT_ENUM, 0, "ActuatorType", "Hinge", {0}, nullptr}, // None
    {"AngularVelocity", PT_NUMBER, 0, nullptr, "Hinge", {}, nullptr},
    {"MotorMaxTorque", PT_NUMBER, 0, nullptr, "Hinge", {}, nullptr},
    {"MotorMaxAcceleration", PT_NUMBER, 0, nullptr, "Hinge", {1e30}, nullptr},
    {"AngularSpeed", PT_NUMBER, 0, nullptr, "Hinge", {}, nullptr},
    {"ServoMaxTorque", PT_NUMBER, 0, nullptr, "Hinge", {}, nullptr},
    {"TargetAngle", PT_NUMBER, 0, nullptr, "Hinge", {}, nullptr},
    {"LimitsEnabled", PT_BOOL, 0, nullptr, "Limits", {}, nullptr},
    {"LowerAngle", PT_NUMBER, 0, nullptr, "Limits", {-45}, nullptr},
    {"UpperAngle", PT_NUMBER, 0, nullptr, "Limits", {45}, nullptr},
    {"Restitution", PT_NUMBER, 0, nullptr, "Limits", {}, nullptr},
    {"CurrentAngle", PT_NUMBER, RO | NS, nullptr, "Hinge", {}, nullptr},
    {},
};

// WinchTarget starts at 5, equal to Length, so switching the winch on with the defaults asks for
// no change of length. Change both together to keep that. CurrentDistance is measured while the
// game runs, so it is read-only and unsaved but still shown.
constexpr PropDesc rope[] = {
    {"Length", PT_NUMBER, 0, nullptr, "Rope", {5}, nullptr},
    {"Restitution", PT_NUMBER, 0, nullptr, "Rope", {}, nullptr},
    {"Thickness", PT_NUMBER, 0, nullptr, "Appearance", {0.1}, nullptr},
    {"WinchEnabled", PT_BOOL, 0, nullptr, "Winch", {}, nullptr},
    {"WinchTarget", PT_NUMBER, 0, nullptr, "Winch", {5}, nullptr},
    {"WinchSpeed", PT_NUMBER, 0, nullptr, "Winch", {2}, nullptr},
    {"WinchForce", PT_NUMBER, 0, nullptr, "Winch", {10000}, nullptr},
    {"CurrentDistance", PT_NUMBER, RO | NS, nullptr, "Rope", {}, nullptr},
    {},
};

// Stiffness and Damping are left at 0, so a new spring exerts no force until a game sets them.
// MaxForce's 1e30 is no practical limit. MinLength 0 and MaxLength 5 are present from the start
// but LimitsEnabled is off. Coils, Radius and Thickness are in the Appearance category and
// describe only the drawing.
constexpr PropDesc spring[] = {
    {"FreeLength", PT_NUMBER, 0, nullptr, "Spring", {1}, nullptr},
    {"Stiffness", PT_NUMBER, 0, nullptr, "Spring", {}, nullptr},
    {"Damping", PT_NUMBER, 0, nullptr, "Spring", {}, nullptr},
    {"MaxForce", PT_NUMBER, 0, nullptr, "Spring", {1e30}, nullptr},
    {"LimitsEnabled", PT_BOOL, 0, nullptr, "Limits", {}, nullptr},
    {"MinLength", PT_NUMBER, 0, nullptr, "Limits", {}, nullptr},
    {"MaxLength", PT_NUMBER, 0, nullptr, "Limits", {5}, nullptr},
    {"Coils", PT_INT, 0, nullptr, "Appearance", {3}, nullptr},
    {"Radius", PT_NUMBER, 0, nullptr, "Appearance", {0.4}, nullptr},
    {"Thickness", PT_NUMBER, 0, nullptr, "Appearance", {0.1}, nullptr},
    {"CurrentLength", PT_NUMBER, RO | NS, nullptr, "Spring", {}, nullptr},
    {},
};

// Length, Thickness and CurrentDistance are as in rope, with the same defaults, but the category
// is Rod, which is why the descriptors cannot be shared.
constexpr PropDesc rod[] = {
    {"Length", PT_NUMBER, 0, nullptr, "Rod", {5}, nullptr},
    {"Thickness", PT_NUMBER, 0, nullptr, "Appearance", {0.1}, nullptr},
    {"CurrentDistance", PT_NUMBER, RO | NS, nullptr, "Rod", {}, nullptr},
    {},
};

// Mode starts as TwoAttachment; Position is there for the other way of working, with one
// attachment and a fixed goal. The force is limited to 10000 by default while the speed limit of
// 1e30 is practically none.
constexpr PropDesc align_position[] = {
    {"Mode", PT_ENUM, 0, "PositionAlignmentMode", "Data", {1}, nullptr}, // TwoAttachment
    {"Position", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"MaxForce", PT_NUMBER, 0, nullptr, "Data", {10000}, nullptr},
    {"MaxVelocity", PT_NUMBER, 0, nullptr, "Data", {1e30}, nullptr},
    {"Responsiveness", PT_NUMBER, 0, nullptr, "Data", {10}, nullptr},
    {"RigidityEnabled", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"ApplyAtCenterOfMass", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {},
};

// The rotating counterpart of align_position: MaxTorque for MaxForce, MaxAngularVelocity for
// MaxVelocity and the same numbers. Mode has an enumeration of its own, although 1 is
// TwoAttachment in both, so the two Mode descriptors are not interchangeable.
constexpr PropDesc align_orientation[] = {
    {"Mode", PT_ENUM, 0, "OrientationAlignmentMode", "Data", {1}, nullptr}, // TwoAttachment
    {"CFrame", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"MaxTorque", PT_NUMBER, 0, nullptr, "Data", {10000}, nullptr},
    {"MaxAngularVelocity", PT_NUMBER, 0, nullptr, "Data", {1e30}, nullptr},
    {"Responsiveness", PT_NUMBER, 0, nullptr, "Data", {10}, nullptr},
    {"RigidityEnabled", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {"PrimaryAxisOnly", PT_BOOL, 0, nullptr, "Data", {}, nullptr},
    {},
};

// VectorVelocity is left at zero while MaxForce is 1000, so a new enabled object has a goal of
// standing still, not of doing nothing. RelativeTo starts as Attachment0.
constexpr PropDesc linear_velocity[] = {
    {"VectorVelocity", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"MaxForce", PT_NUMBER, 0, nullptr, "Data", {1000}, nullptr},
    {"RelativeTo", PT_ENUM, 0, "ActuatorRelativeTo", "Data", {0}, nullptr}, // Attachment0
    {},
};

// Here too the zero default is a goal: with MaxTorque 1000 it works against turning. The class and
// its main property have the same name, and the property is a Vector3, unlike the hinge's single
// number.
constexpr PropDesc angular_velocity[] = {
    {"AngularVelocity", PT_VECTOR3, 0, nullptr, "Data", {}, nullptr},
    {"MaxTorque", PT_NUMBER, 0, nullptr, "Data", {1000}, nullptr},
    {"RelativeTo", PT_ENUM, 0, "ActuatorRelativeTo", "Data", {0}, nullptr}, // Attachment0
    {},
};

// CFrame is saved, so a stored camera keeps its view, while Focus and CameraSubject are NS and are
// set again by the running game. ViewportSize follows from the window, so it is read-only and
// unsaved.
constexpr PropDesc camera[] = {
    {"CFrame", PT_CFRAME, 0, nullptr, "Data", {}, nullptr},
    {"Focus", PT_CFRAME, NS, nullptr, "Data", {}, nullptr},
    {"FieldOfView", PT_NUMBER, 0, nullptr, "Data", {70}, nullptr},
    {"CameraType", PT_ENUM, 0, "CameraType", "Data", {5}, nullptr}, // Custom
    {"CameraSubject", PT_INSTANCE, NS, nullptr, "Data", {}, nullptr},
    {"ViewportSize", PT_VECTOR2, RO | NS, nullptr, "Data", {}, nullptr},
    {},
};

// The six Skybox images are separate properties and each starts empty, so code that reads them has
// to expect an incomplete set. SkyboxOrientation turns all six together and starts at zero.
constexpr PropDesc sky[] = {
    {"SkyboxBk", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxDn", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxFt", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxLf", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxRt", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxUp", PT_CONTENT, 0, nullptr, "Skybox", {}, nullptr},
    {"SkyboxOrientation", PT_VECTOR3, 0, nullptr, "Skybox", {}, nullptr},
    {"CelestialBodiesShown", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"StarCount", PT_INT, 0, nullptr, "Appearance", {3000}, nullptr},
    {"SunAngularSize", PT_NUMBER, 0, nullptr, "Appearance", {21}, nullptr},
    {"MoonAngularSize", PT_NUMBER, 0, nullptr, "Appearance", {11}, nullptr},
    {"SunTextureId", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {"MoonTextureId", PT_CONTENT, 0, nullptr, "Appearance", {}, nullptr},
    {},
};

// Color and Decay are 0..255 like every Color3 default here, while Density is a fraction. Offset,
// Glare and Haze are left out and start at 0.
constexpr PropDesc atmosphere[] = {
    {"Density", PT_NUMBER, 0, nullptr, "Appearance", {0.395}, nullptr},
    {"Offset", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {199, 170, 107}, nullptr},
    {"Decay", PT_COLOR3, 0, nullptr, "Appearance", {92, 60, 13}, nullptr},
    {"Glare", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {"Haze", PT_NUMBER, 0, nullptr, "Appearance", {}, nullptr},
    {},
};

// Density exists in atmosphere too, with 0.395 there and 0.7 here; the classes are independent and
// the values are not meant to match.
constexpr PropDesc clouds[] = {
    {"Cover", PT_NUMBER, 0, nullptr, "Appearance", {0.5}, nullptr},
    {"Density", PT_NUMBER, 0, nullptr, "Appearance", {0.7}, nullptr},
    {"Color", PT_COLOR3, 0, nullptr, "Appearance", {255, 255, 255}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {},
};

// First list of the five screen effects. Enabled starts on, so adding an effect object is enough
// to apply its defaults.
constexpr PropDesc post_effect[] = {
    {"Enabled", PT_BOOL, 0, nullptr, "State", {1}, nullptr},
    {},
};

// Size starts at 24, as in blur, but is described separately. A Threshold of 2 is above 1, so
// ordinary full white is below it.
constexpr PropDesc bloom[] = {
    {"Intensity", PT_NUMBER, 0, nullptr, "State", {1}, nullptr},
    {"Size", PT_NUMBER, 0, nullptr, "State", {24}, nullptr},
    {"Threshold", PT_NUMBER, 0, nullptr, "State", {2}, nullptr},
    {},
};

constexpr PropDesc blur[] = {
    {"Size", PT_NUMBER, 0, nullptr, "State", {24}, nullptr},
    {},
};

// Brightness, Contrast and Saturation are offsets that start at 0 and TintColor is white, so a new
// object changes nothing. A Light's Brightness, in contrast, starts at 1.
constexpr PropDesc color_correction[] = {
    {"Brightness", PT_NUMBER, 0, nullptr, "State", {}, nullptr},
    {"Contrast", PT_NUMBER, 0, nullptr, "State", {}, nullptr},
    {"Saturation", PT_NUMBER, 0, nullptr, "State", {}, nullptr},
    {"TintColor", PT_COLOR3, 0, nullptr, "State", {255, 255, 255}, nullptr},
    {},
};

constexpr PropDesc sun_rays[] = {
    {"Intensity", PT_NUMBER, 0, nullptr, "State", {0.25}, nullptr},
    {"Spread", PT_NUMBER, 0, nullptr, "State", {1}, nullptr},
    {},
};

// The far and near intensities start equal at 0.75, so both sides of the focused range are treated
// alike until a game changes one.
constexpr PropDesc depth_of_field[] = {
    {"FarIntensity", PT_NUMBER, 0, nullptr, "State", {0.75}, nullptr},
    {"FocusDistance", PT_NUMBER, 0, nullptr, "State", {0.05}, nullptr},
    {"InFocusRadius", PT_NUMBER, 0, nullptr, "State", {30}, nullptr},
    {"NearIntensity", PT_NUMBER, 0, nullptr, "State", {0.75}, nullptr},
    {},
};

// The list of the class named Environment. FogStart is left at 0 and FogEnd is 100000, so under a
// linear fog something 500 away has 500 / 100000 = 0.5 percent of it. Lowering FogEnd alone is
// therefore enough to make the fog visible. RealisticGraphics starts on, UltraGraphics off.
constexpr PropDesc lighting[] = {
    {"Ambient", PT_COLOR3, 0, nullptr, "Appearance", {70, 70, 70}, nullptr},
    {"Brightness", PT_NUMBER, 0, nullptr, "Appearance", {2}, nullptr},
    {"ColorShift_Top", PT_COLOR3, 0, nullptr, "Appearance", {}, nullptr},
    {"ColorShift_Bottom", PT_COLOR3, 0, nullptr, "Appearance", {}, nullptr},
    {"EnvironmentDiffuseScale", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"EnvironmentSpecularScale", PT_NUMBER, 0, nullptr, "Appearance", {1}, nullptr},
    {"GlobalShadows", PT_BOOL, 0, nullptr, "Appearance", {1}, nullptr},
    {"OutdoorAmbient", PT_COLOR3, 0, nullptr, "Appearance", {128, 128, 128}, nullptr},
    {"ShadowSoftness", PT_NUMBER, 0, nullptr, "Appearance", {0.2}, nullptr},
    {"ClockTime", PT_NUMBER, 0, nullptr, "Time", {14}, nullptr},
    {"GeographicLatitude", PT_NUMBER, 0, nullptr, "Time", {}, nullptr},
    {"ExposureCompensation", PT_NUMBER, 0, nullptr, "Exposure", {}, nullptr},
    {"RealisticGraphics", PT_BOOL, 0, nullptr, "Realistic", {1}, nullptr},
    {"UltraGraphics", PT_BOOL, 0, nullptr, "Realistic", {}, nullptr},
    {"FogColor", PT_COLOR3, 0, nullptr, "Fog", {192, 192, 192}, nullptr},
    {"FogEnd", PT_NUMBER, 0, nullptr, "Fog", {100000}, nullptr},
    {"FogStart", PT_NUMBER, 0, nullptr, "Fog", {}, nullptr},
    {},
};

// Letter keys have lower-case character codes (119 is w), and 0, Unknown, leaves a second key
// unset. The Allow properties match the PERM_ bits and are read-only but not NS. Only
// AllowSaveData starts on: its bit, 1, is not in PERM_ASKABLE, 30 = 2 + 4 + 8 + 16, so a game with
// the defaults has nothing to ask the player. Turning another default on would make every game
// that leaves it unset want that permission.
constexpr PropDesc player_setup[] = {
    {"UseSetAvatar", PT_BOOL, 0, nullptr, "Avatar", {}, nullptr},
    {"ForwardKey", PT_ENUM, 0, "KeyCode", "Controls", {119}, nullptr}, // W
    {"ForwardKey2", PT_ENUM, 0, "KeyCode", "Controls", {273}, nullptr}, // Up
    {"BackKey", PT_ENUM, 0, "KeyCode", "Controls", {115}, nullptr}, // S
    {"BackKey2", PT_ENUM, 0, "KeyCode", "Controls", {274}, nullptr}, // Down
    {"LeftKey", PT_ENUM, 0, "KeyCode", "Controls", {97}, nullptr}, // A
    {"LeftKey2", PT_ENUM, 0, "KeyCode", "Controls", {0}, nullptr}, // Unknown
    {"RightKey", PT_ENUM, 0, "KeyCode", "Controls", {100}, nullptr}, // D
    {"RightKey2", PT_ENUM, 0, "KeyCode", "Controls", {0}, nullptr}, // Unknown
    {"JumpKey", PT_ENUM, 0, "KeyCode", "Controls", {32}, nullptr}, // Space
    {"CameraLeftKey", PT_ENUM, 0, "KeyCode", "Controls", {276}, nullptr}, // Left
    {"CameraRightKey", PT_ENUM, 0, "KeyCode", "Controls", {275}, nullptr}, // Right
    {"ZoomInKey", PT_ENUM, 0, "KeyCode", "Controls", {105}, nullptr}, // I
    {"ZoomOutKey", PT_ENUM, 0, "KeyCode", "Controls", {111}, nullptr}, // O
    {"ChatKey", PT_ENUM, 0, "KeyCode", "Controls", {47}, nullptr}, // Slash
    {"ShowControlsHint", PT_BOOL, 0, nullptr, "Controls", {1}, nullptr},
    {"CameraSensitivity", PT_NUMBER, 0, nullptr, "Controls", {1}, nullptr},
    {"ShowChat", PT_BOOL, 0, nullptr, "Built-in UI", {1}, nullptr},
    {"ChatCorner", PT_NUMBER, 0, nullptr, "Built-in UI", {}, nullptr},
    {"ChatFadeSeconds", PT_NUMBER, 0, nullptr, "Built-in UI", {30}, nullptr},
    {"ShowPlayerList", PT_BOOL, 0, nullptr, "Built-in UI", {1}, nullptr},
    {"ShowHealth", PT_BOOL, 0, nullptr, "Built-in UI", {1}, nullptr},
    {"HealthCorner", PT_NUMBER, 0, nullptr, "Built-in UI", {}, nullptr},
    {"ShowHotbar", PT_BOOL, 0, nullptr, "Built-in UI", {1}, nullptr},
    {"OutputConsole", PT_BOOL, 0, nullptr, "Built-in UI", {1}, nullptr},
    {"OutputConsoleInExport", PT_BOOL, 0, nullptr, "Built-in UI", {}, nullptr},
    {"CheckMovement", PT_BOOL, 0, nullptr, "Multiplayer", {1}, nullptr},
    {"MaxWalkSpeed", PT_NUMBER, 0, nullptr, "Multiplayer", {16}, nullptr},
    {"MaxJumpPower", PT_NUMBER, 0, nullptr, "Multiplayer", {50}, nullptr},
    {"AllowTeleports", PT_BOOL, 0, nullptr, "Multiplayer", {}, nullptr},
    {"NetworkRemotes", PT_BOOL, RO, nullptr, "Multiplayer", {}, nullptr},
    {"Description", PT_STRING, 0, nullptr, "Multiplayer", {}, nullptr},
    {"Genre", PT_STRING, 0, nullptr, "Multiplayer", {}, nullptr},
    {"Thumbnail", PT_CONTENT, 0, nullptr, "Multiplayer", {}, nullptr},
    {"WindowTitle", PT_STRING, 0, nullptr, "Game window", {}, nullptr},
    {"WindowWidth", PT_NUMBER, 0, nullptr, "Game window", {1280}, nullptr},
    {"WindowHeight", PT_NUMBER, 0, nullptr, "Game window", {720}, nullptr},
    {"Fullscreen", PT_BOOL, 0, nullptr, "Game window", {}, nullptr},
    {"ShowFPS", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"Resizable", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"TitleBar", PT_NUMBER, 0, nullptr, "Game window", {}, nullptr},
    {"TitleBarColor", PT_COLOR3, 0, nullptr, "Game window", {30, 30, 34}, nullptr},
    {"TitleBarTextColor", PT_COLOR3, 0, nullptr, "Game window", {235, 235, 235}, nullptr},
    {"TitleBarHeight", PT_NUMBER, 0, nullptr, "Game window", {32}, nullptr},
    {"TitleBarIcon", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"TitleBarTitle", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"MinimizeButton", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"MaximizeButton", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"CloseButton", PT_BOOL, 0, nullptr, "Game window", {1}, nullptr},
    {"Icon", PT_CONTENT, 0, nullptr, "Export", {}, nullptr},
    {"ExportFileName", PT_STRING, 0, nullptr, "Export", {}, nullptr},
    {"ProductName", PT_STRING, 0, nullptr, "Export", {}, nullptr},
    {"Company", PT_STRING, 0, nullptr, "Export", {}, nullptr},
    {"Version", PT_STRING, 0, nullptr, "Export", {}, "1.0"},
    {"AndroidPackage", PT_STRING, 0, nullptr, "Export", {}, nullptr},
    {"AndroidVersionCode", PT_NUMBER, 0, nullptr, "Export", {1}, nullptr},
    {"AllowSaveData", PT_BOOL, RO, nullptr, "Permissions", {1}, nullptr},
    {"AllowInternet", PT_BOOL, RO, nullptr, "Permissions", {}, nullptr},
    {"AllowLinks", PT_BOOL, RO, nullptr, "Permissions", {}, nullptr},
    {"AllowHosting", PT_BOOL, RO, nullptr, "Permissions", {}, nullptr},
    {"AllowDirect", PT_BOOL, RO, nullptr, "Permissions", {}, nullptr},
    {"GameId", PT_STRING, RO, nullptr, "Permissions", {}, nullptr},
    {},
};

// The list of the class named World. CurrentCamera is shown but neither set nor saved here.
// FallenPartsDestroyHeight is negative, below the origin, and must be written out: left empty it
// would be 0. The 2D values have defaults although Mode2D starts off.
constexpr PropDesc workspace_p[] = {
    {"CurrentCamera", PT_INSTANCE, RO | NS, nullptr, "Camera", {}, nullptr},
    {"FallenPartsDestroyHeight", PT_NUMBER, 0, nullptr, "Physics", {-500}, nullptr},
    {"Mode2D", PT_BOOL, 0, nullptr, "2D", {}, nullptr},
    {"Camera2DZoom", PT_NUMBER, 0, nullptr, "2D", {40}, nullptr},
    {"BackgroundColor", PT_COLOR3, 0, nullptr, "2D", {152, 196, 236}, nullptr},
    {},
};

// Each descriptor here has NS, because a player belongs to the running game and not to the stored
// world; a property added without it would break that pattern. The zoom limits start at 0.5 and
// 400, so the minimum is below the maximum. TeamColor starts as 1, White, the same as on a new
// Team, and Neutral starts on.
constexpr PropDesc player_p[] = {
    {"DisplayName", PT_STRING, NS, nullptr, "Data", {}, "Player1"},
    {"UserId", PT_NUMBER, RO | NS, nullptr, "Data", {1}, nullptr},
    {"Team", PT_INSTANCE, NS, nullptr, "Teams", {}, nullptr},
    {"TeamColor", PT_BRICKCOLOR, NS, nullptr, "Teams", {1}, nullptr}, // White
    {"Neutral", PT_BOOL, NS, nullptr, "Teams", {1}, nullptr},
    {"RespawnLocation", PT_INSTANCE, NS, nullptr, "Teams", {}, nullptr},
    {"CameraMaxZoomDistance", PT_NUMBER, NS, nullptr, "Camera", {400}, nullptr},
    {"CameraMinZoomDistance", PT_NUMBER, NS, nullptr, "Camera", {0.5}, nullptr},
    {},
};

// TeamColor equals Player's default of 1, so a new team and a new player already have the same
// colour; Neutral on the player is what tells an unassigned player apart.
constexpr PropDesc team[] = {
    {"TeamColor", PT_BRICKCOLOR, 0, nullptr, "Data", {1}, nullptr}, // White
    {"AutoAssignable", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// Both aliases start empty, so a new command is enabled but has no text by which it could be
// called.
constexpr PropDesc text_chat_command[] = {
    {"PrimaryAlias", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"SecondaryAlias", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"Enabled", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {"AutocompleteVisible", PT_BOOL, 0, nullptr, "Data", {1}, nullptr},
    {},
};

// PropertiesJson starts as "{}", an empty JSON object, since empty text is not valid JSON. It is
// hidden but not NS: the panel does not show the raw text, yet it is saved with the rule, and
// marking it NS would lose the rule's values.
constexpr PropDesc style_rule[] = {
    {"Selector", PT_STRING, 0, nullptr, "Data", {}, nullptr},
    {"Priority", PT_INT, 0, nullptr, "Data", {}, nullptr},
    {"PropertiesJson", PT_STRING, HID, nullptr, "Data", {}, "{}"},
    {},
};

// Used by both StyleLink and StyleDerive, which differ only as classes; a property added here
// appears on both.
constexpr PropDesc style_link[] = {
    {"StyleSheet", PT_INSTANCE, 0, nullptr, "Data", {}, nullptr},
    {},
};

// Gives each list its name as text, equal to the identifier of the array. The pointers are the
// same ones that traits holds, so a list found in a class's row can be matched to its name by
// address. A new list needs a row here as well as in traits, as nothing in this table is filled in
// automatically. There is no closing empty row, unlike in the lists themselves and in traits.
constexpr PropListRow lists[] = {
    {"layer_common", layer_common},
    {"screen_gui", screen_gui},
    {"billboard_gui", billboard_gui},
    {"surface_gui", surface_gui},
    {"gui_object", gui_object},
    {"size_100", size_100},
    {"scrolling_frame", scrolling_frame},
    {"size_200x50", size_200x50},
    {"text_label", text_label},
    {"text_common", text_common},
    {"text_button", text_button},
    {"button", button},
    {"text_box", text_box},
    {"image_common", image_common},
    {"image_button", image_button},
    {"viewport_frame", viewport_frame},
    {"ui_list_layout", ui_list_layout},
    {"ui_grid_layout", ui_grid_layout},
    {"ui_corner", ui_corner},
    {"ui_stroke", ui_stroke},
    {"ui_gradient", ui_gradient},
    {"ui_padding", ui_padding},
    {"ui_scale", ui_scale},
    {"ui_aspect", ui_aspect},
    {"base_part", base_part},
    {"seat", seat},
    {"vehicle_seat", vehicle_seat},
    {"truss", truss},
    {"mesh_part", mesh_part},
    {"sprite_p", sprite_p},
    {"spawn_location", spawn_location},
    {"model_p", model_p},
    {"object_value", object_value},
    {"cframe_value", cframe_value},
    {"brickcolor_value", brickcolor_value},
    {"ray_value", ray_value},
    {"humanoid", humanoid},
    {"humanoid_description", humanoid_description},
    {"body_part_description", body_part_description},
    {"accessory_description", accessory_description},
    {"body_colors", body_colors},
    {"shirt", shirt},
    {"pants", pants},
    {"shirt_graphic", shirt_graphic},
    {"accessory", accessory},
    {"tool", tool},
    {"animation", animation},
    {"animstatemachine", animstatemachine},
    {"animstate", animstate},
    {"animtransition", animtransition},
    {"motor6d", motor6d},
    {"force_field", force_field},
    {"sound", sound},
    {"sound_group", sound_group},
    {"sound_effect", sound_effect},
    {"reverb", reverb},
    {"echo", echo},
    {"equalizer", equalizer},
    {"chorus", chorus},
    {"decal", decal},
    {"terrain_p", terrain_p},
    {"texture", texture},
    {"surface_appearance", surface_appearance},
    {"light", light},
    {"point_light", point_light},
    {"spot_light", spot_light},
    {"particle_emitter", particle_emitter},
    {"fire", fire},
    {"smoke", smoke},
    {"sparkles", sparkles},
    {"explosion", explosion},
    {"beam", beam},
    {"trail", trail},
    {"highlight", highlight},
    {"click_detector", click_detector},
    {"proximity_prompt", proximity_prompt},
    {"dialog", dialog},
    {"dialog_choice", dialog_choice},
    {"attachment", attachment},
    {"weld", weld},
    {"weld_constraint", weld_constraint},
    {"constraint", constraint},
    {"hinge", hinge},
    {"rope", rope},
    {"spring", spring},
    {"rod", rod},
    {"align_position", align_position},
    {"align_orientation", align_orientation},
    {"linear_velocity", linear_velocity},
    {"angular_velocity", angular_velocity},
    {"camera", camera},
    {"sky", sky},
    {"atmosphere", atmosphere},
    {"clouds", clouds},
    {"post_effect", post_effect},
    {"bloom", bloom},
    {"blur", blur},
    {"color_correction", color_correction},
    {"sun_rays", sun_rays},
    {"depth_of_field", depth_of_field},
    {"lighting", lighting},
    {"player_setup", player_setup},
    {"workspace_p", workspace_p},
    {"player_p", player_p},
    {"team", team},
    {"text_chat_command", text_chat_command},
    {"style_rule", style_rule},
    {"style_link", style_link},
};

// A class's properties are its lists' descriptors in order. Environment, PlayerSetup, World
// and Player are the fixed containers and the local player, outside the class registry.
constexpr TraitsRow traits[] = {
    {"ScreenGui", {layer_common, screen_gui}},
    {"BillboardGui", {layer_common, billboard_gui}},
    {"SurfaceGui", {layer_common, surface_gui}},
    {"Frame", {gui_object, size_100}},
    {"ScrollingFrame", {gui_object, size_100, scrolling_frame}},
    {"TextLabel", {gui_object, size_200x50, text_label, text_common}},
    {"TextButton", {gui_object, size_200x50, text_button, text_common, button}},
    {"TextBox", {gui_object, size_200x50, text_box, text_common}},
    {"ImageLabel", {gui_object, size_100, image_common}},
    {"ImageButton", {gui_object, size_100, image_common, image_button, button}},
    {"ViewportFrame", {gui_object, size_100, viewport_frame}},
    {"UIListLayout", {ui_list_layout}},
    {"UIGridLayout", {ui_grid_layout}},
    {"UICorner", {ui_corner}},
    {"UIStroke", {ui_stroke}},
    {"UIGradient", {ui_gradient}},
    {"UIPadding", {ui_padding}},
    {"UIScale", {ui_scale}},
    {"UIAspectRatioConstraint", {ui_aspect}},
    {"Part", {base_part}},
    {"WedgePart", {base_part}},
    {"CornerWedgePart", {base_part}},
    {"Seat", {base_part, seat}},
    {"VehicleSeat", {base_part, seat, vehicle_seat}},
    {"TrussPart", {base_part, truss}},
    {"MeshPart", {base_part, mesh_part}},
    {"Sprite", {base_part, sprite_p}},
    {"SpawnLocation", {base_part, spawn_location}},
    {"Model", {model_p}},
    {"ObjectValue", {object_value}},
    {"CFrameValue", {cframe_value}},
    {"BrickColorValue", {brickcolor_value}},
    {"RayValue", {ray_value}},
    {"Humanoid", {humanoid}},
    {"HumanoidDescription", {humanoid_description}},
    {"BodyPartDescription", {body_part_description}},
    {"AccessoryDescription", {accessory_description}},
    {"BodyColors", {body_colors}},
    {"Shirt", {shirt}},
    {"Pants", {pants}},
    {"ShirtGraphic", {shirt_graphic}},
    {"Accessory", {accessory}},
    {"Tool", {tool}},
    {"Animation", {animation}},
    {"AnimationStateMachine", {animstatemachine}},
    {"AnimationState", {animstate}},
    {"AnimationTransition", {animtransition}},
    {"Motor6D", {motor6d}},
    {"ForceField", {force_field}},
    {"Sound", {sound}},
    {"SoundGroup", {sound_group}},
    {"ReverbSoundEffect", {sound_effect, reverb}},
    {"EchoSoundEffect", {sound_effect, echo}},
    {"EqualizerSoundEffect", {sound_effect, equalizer}},
    {"ChorusSoundEffect", {sound_effect, chorus}},
    {"Decal", {decal}},
    {"Terrain", {terrain_p}},
    {"Texture", {decal, texture}},
    {"SurfaceAppearance", {surface_appearance}},
    {"PointLight", {light, point_light}},
    {"SpotLight", {light, spot_light}},
    {"SurfaceLight", {light, spot_light}},
    {"ParticleEmitter", {particle_emitter}},
    {"Fire", {fire}},
    {"Smoke", {smoke}},
    {"Sparkles", {sparkles}},
    {"Explosion", {explosion}},
    {"Beam", {beam}},
    {"Trail", {trail}},
    {"Highlight", {highlight}},
    {"ClickDetector", {click_detector}},
    {"ProximityPrompt", {proximity_prompt}},
    {"Dialog", {dialog}},
    {"DialogChoice", {dialog_choice}},
    {"Attachment", {attachment}},
    {"Weld", {weld}},
    {"WeldConstraint", {weld_constraint}},
    {"HingeConstraint", {constraint, hinge}},
    {"RopeConstraint", {constraint, rope}},
    {"SpringConstraint", {constraint, spring}},
    {"RodConstraint", {constraint, rod}},
    {"AlignPosition", {constraint, align_position}},
    {"AlignOrientation", {constraint, align_orientation}},
    {"LinearVelocity", {constraint, linear_velocity}},
    {"AngularVelocity", {constraint, angular_velocity}},
    {"Camera", {camera}},
    {"Sky", {sky}},
    {"Atmosphere", {atmosphere}},
    {"Clouds", {clouds}},
    {"BloomEffect", {post_effect, bloom}},
    {"BlurEffect", {post_effect, blur}},
    {"ColorCorrectionEffect", {post_effect, color_correction}},
    {"SunRaysEffect", {post_effect, sun_rays}},
    {"DepthOfFieldEffect", {post_effect, depth_of_field}},
    {"Environment", {lighting}},
    {"PlayerSetup", {player_setup}},
    {"World", {workspace_p}},
    {"Player", {player_p}},
    {"Team", {team}},
    {"TextChatCommand", {text_chat_command}},
    {"StyleRule", {style_rule}},
    {"StyleLink", {style_link}},
    {"StyleDerive", {style_link}},
    {nullptr, {}},
};

} // namespace

// count may be null when the caller does not want the number, but then nothing in the result marks
// the end. The rows are constants that last as long as the program, so the caller keeps the
// pointer freely and releases nothing.
const PropListRow *prop_lists(int *count) {
  // std::size counts the rows at compile time, so a row added to lists is included without a
  // number to update here.
  if (count) *count = static_cast<int>(std::size(lists));
  // The array becomes a plain pointer here and loses its length, which is why the count has to be
  // passed separately.
  return lists;
}

// Answers the first row; step through the rows until the class name is null. That closing row must
// stay last, since no count is given and a reader would otherwise run past the array. Test the
// name before using a row's lists.
const TraitsRow *traits_list() { return traits; }
