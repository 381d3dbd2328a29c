// styles.h - Style sheets applied to GUI objects: selectors, the order of rules, and the style
// pass that restyles what changed before the frame's GUI layout.
//
// Contents: selectors (StyleSelector, style_parse, style_match); the pass (styles_apply); the
// change notes the tree's writers send it (styles_note_parent, styles_touch, the styleTouch
// native); figures for tests and benchmarks (styles_stats).
//
// A StyleLink whose StyleSheet names a sheet styles the GUI objects below the link's parent
// (not the parent itself). The sheet's StyleRule children are its rules, in child order. Each
// rule's Selector is parsed and its entries (runtime/styles.vek keeps them in PropertiesJson)
// are evaluated once per change of the rule, as expressions in a game script's environment.
// An object takes, for each property, the value of the matching rule with the highest Priority;
// on a tie the more specific selector (ids, then tags, then classes), then the later rule (a
// later link under the same parent comes after an earlier one; an inner root's sheets after
// an outer root's). A property set explicitly (PROP_EXPLICIT, props.h) is never styled; a styled
// property no rule sets any more goes back to the class default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Instance;
struct lua_State;

// ---- Selectors ----

// One compound: a class (matching subclasses), #Name and .tag parts, written without spaces.
struct StyleCompound {
  std::string cls;               // empty when the compound names no class
  int cls_id = -1;               // its number (style_class_id), -1 for none
  std::string id;                // empty when there is no #Name
  std::vector<std::string> tags; // every .tag
};

// Compounds joined by combinators: "A > B" (B a child of A) and "A B" (B below A).
struct StyleComplex {
  std::vector<StyleCompound> parts; // left to right
  std::string combinators;          // combinators[i] joins parts[i] and parts[i + 1]: ' ' or '>'
  int ids = 0, tags = 0, classes = 0; // specificity: ids, then tags, then classes
};

// A selector list: "A, B" matches what A or B matches.
struct StyleSelector {
  std::vector<StyleComplex> alternatives; // none for a blank selector: it matches nothing
};

// Parses text into out. Answers 1; or 0 with the reason in *err ("a class name was expected
// after '>'" ...), out then holding nothing. A class must be one of the catalog's classes or
// their base classes. Can't fail otherwise.
int style_parse(const char *text, StyleSelector *out, std::string *err);

// Whether inst carries tag; the matcher asks through this so that the tags may live anywhere.
typedef bool (*StyleHasTag)(const Instance *inst, const std::string &tag, void *ctx);

// Whether inst matches c, right to left through its parent links. Can't fail.
bool style_match(const StyleComplex &c, const Instance *inst, StyleHasTag has_tag, void *ctx);

// Whether class cls is base (the same class, or a subclass of it). Can't fail.
bool style_isa(const char *cls, const std::string &base);

// The number of a class the catalog knows (or a base class of one), from 0; -1 for others.
int style_class_id(const std::string &cls);

// ---- The pass ----

// Restyles what changed since the last pass (everything the first time and after a change of
// a rule, a sheet or a link), in the engine's script state. Runs before the GUI layout of the
// engine program's frame and of the studio's edit view. In a running game a styled value that
// changes fires Changed (after the pass, so handlers never see a half-styled tree); in edit mode
// nothing fires. Errors become console lines; can't fail.
void styles_apply();

// Forgets the rules, values and notes kept for the script state (the engine calls it when the
// state closes). Can't fail.
void styles_reset();

// Notes that inst is about to move under parent (NULL: out of the tree). set_parent_raw calls
// it before the move. Cheap when no style link exists. Can't fail.
void styles_note_parent(Instance *inst, Instance *parent);

// Notes that what selectors see of inst changed (its Name or its tags): inst and what is below
// it are restyled by the next pass. Can't fail.
void styles_touch(Instance *inst);

// The native styleTouch(instance): styles_touch, for the runtime's tag changes.
int styles_native_touch(lua_State *L);

// Running counts, for tests and benchmarks.
struct StylesStats {
  long passes;       // passes that had links to look at
  long full_passes;  // passes that restyled everything
  long visited;      // objects styled (matched and written)
  long writes;       // slots whose value a pass changed
  long evaluations;  // rules whose entries were evaluated
};
const StylesStats &styles_stats();
