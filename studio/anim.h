// anim.h - The Animation and States tabs of the bottom panel: keyframe animations of a blocky
// character (animedit.cpp) and a character's animation state machine as a graph (stateedit.cpp).
//
// Contents:
//   AnimRef                     an instance kept across frames, held and checked each use
//   AnimKey, AnimEditor g_anim  the keyframes, the preview's rig and rest pose (animedit.cpp)
//   anim_* , js_*               sampling, posing, sorting, the file's reader and writer
//   StateEditor g_states        the graph's pending transition and dragged box (stateedit.cpp)
//
// The preview poses the character's limb parts in the world while the Animation tab shows and
// puts every part back to its rest pose whenever it stops, so a saved world never holds a pose
// being edited.
#pragma once

#include "raylib.h"

#include <cstdint>
#include <string>

struct Instance;

// ---- Kept instances ----

// An instance the tools keep across frames. It is held (view_hold) while kept, so a world undo
// that replaces the tree never leaves freed memory behind it; it belongs to the engine run it was
// taken in, and reads as none once another game runs.
struct AnimRef {
  Instance *p = nullptr;
  int32_t run = 0;
};
// Keeps p (null: keeps nothing), letting go of what ref held before.
void anim_ref_set(AnimRef *ref, Instance *p);
// The kept instance, or null when none is kept or it belongs to another run. A destroyed
// instance is still answered: callers check destroyed.
Instance *anim_ref_get(const AnimRef *ref);

// ---- Keyframe animations (animedit.cpp) ----

enum { ANIM_KEYS_MAX = 256, ANIM_LIMB_COUNT = 6, ANIM_FILES_MAX = 64 };
// The limbs in pose order.
extern const char *const ANIM_LIMBS[ANIM_LIMB_COUNT];

struct AnimKey {
  float time;                         // seconds
  char name[40];                      // "" when unnamed
  float pose[ANIM_LIMB_COUNT][3];     // degrees about X, Y, Z per limb
};

struct AnimRestEntry {
  AnimRef part;                       // none when the character lacks that limb
  float pos[3], rot[3];               // rest Position and Orientation
};

struct AnimEditor {
  AnimKey akeys[ANIM_KEYS_MAX];       // sorted by time
  int32_t nAKeys = 0;
  char animName[64] = "MyAnimation";
  float animLen = 2;
  int32_t animLoop = 0;
  float animTime = 0;
  int32_t animPlaying = 0;
  int32_t animScrub = 0;              // the timeline is being dragged
  int32_t animDragKey = -1;           // the key being dragged
  int32_t animSelKey = -1;
  int32_t animLimb = 2;               // the limb the side panel edits (Right Arm)
  AnimRef animRig;                    // the character being animated
  AnimRestEntry animRest[ANIM_LIMB_COUNT];
  int32_t animPosed = 0;              // the preview moved the parts away from their rest pose
  int32_t animListOpen = 0;
  int32_t animListFrame = 0;          // frameNo when the list opened: that press does not close it
  char animFiles[ANIM_FILES_MAX][64];
  int32_t nAnimFiles = 0;
};
extern AnimEditor g_anim;

// The pose at time t: smoothstep between the neighbouring keys, each angle on its own; the first
// key's pose before it, the last one's after it; all zero without keys. Can't fail.
void anim_sample(float t, float pose[ANIM_LIMB_COUNT][3]);
// Rx(x) * Ry(y) * Rz(z) of degrees, as the engine's rotation matrices multiply. out is row-major
// (the engine's Mat3 layout).
void anim_rot3(float x, float y, float z, float out[9]);
// Poses the character at animTime; restores and forgets one that was destroyed or left World.
void anim_apply();
// Every limb part that still exists back at its rest Position and Orientation; animPosed 0.
void anim_restore();
// The key at animTime (within 0.005 s), else a new one there holding the sampled pose (none when
// 256 are held). The answer is selected; its index, or -1.
int anim_key_here();
// Stable insertion sort by time; the selected key stays selected (the same key, followed through
// the sort).
void anim_sort();
// The character the selection leads to: the first Model from the selection up (below World and
// the game root) with a child Torso and a Humanoid child; null when none.
Instance *anim_find_rig(Instance *from);
// The frame's animation preview for a frame of dt seconds: advances a playing animation and
// poses the rig while the Animation tab shows, the bottom panel is open, a rig is chosen and no
// test runs; otherwise a posed rig is restored.
void anim_frame(float dt);

// The file's text for the current animation (keys in time order, names escaped).
std::string anim_file_text();
// Reads an animation file's text into the keys, length and loop flag (the keys emptied first).
// Non-finite numbers read as 0, a length of 0 or less (or not finite) as 1.
void anim_read_text(const char *text);
// Saves animations/<animName>.json (the name's unsafe characters made "_") in the open game.
// Answers 1 when written; every outcome is reported on the console.
int anim_save();
// Opens animations/<file> of the open game; answers 1 when read.
int anim_open(const char *file);
// The empty animation "MyAnimation" of 2 s.
void anim_new();

// The quoted string at text (none unless it begins with '"') with its escapes read, at most
// size - 1 bytes into out (when given). Answers the position after the closing quote, or null
// when the text ends first.
const char *js_string(const char *text, char *out, int size);
// Skips one value after leading whitespace: a string, an object or an array with all inside it,
// or a bare token up to ",}]" or whitespace. Answers the position after it, or null when malformed.
const char *js_skip(const char *text);

// ---- The state machine graph (stateedit.cpp) ----

struct StateEditor {
  int32_t smLinking = 0;              // "Add transition" waits for the target state
  AnimRef smLinkFrom;                 // the state the new transition starts from
  AnimRef smDrag;                     // the box being dragged
  Vector2 smDragOff = {};             // the mouse relative to that box when the drag began
};
extern StateEditor g_states;

enum { STATE_BOXES_MAX = 64, STATE_ARROWS_MAX = 2048 };

// One drawn transition: from a to b (the arrowhead at b), its label's box.
struct StateArrow {
  Instance *transition;
  Vector2 a, b;
  Rectangle label;
};

// The graph of one frame in the tab's rectangle: the dark area, the state boxes in child order
// (64 at most), "Any state" when the machine holds transitions itself, and the arrows of every
// transition whose To names a state. Instances are valid for this frame only.
struct StateGraph {
  Rectangle area;
  Instance *states[STATE_BOXES_MAX];
  Rectangle boxes[STATE_BOXES_MAX];
  int32_t n;
  Rectangle any;
  int32_t hasAny;
  const char *start;                  // the machine's StartState
  StateArrow arrows[STATE_ARROWS_MAX];
  int32_t nArrows;
};
void state_graph(Instance *machine, Rectangle r, StateGraph *g);

// The default machine (Idle, Walk, Jump and five transitions) under a character, selected; one
// undo step. Answers the machine, or null when it could not be made.
Instance *add_state_machine(Instance *character);
// A new instance of cls named name under parent (the parent opened in the explorer); null when
// it could not be made.
Instance *new_in(const char *cls, Instance *parent, const char *name);
// Where the line from the box's centre towards point leaves the box; the centre itself for a
// point within 0.001 of it.
Vector2 box_edge(Rectangle box, Vector2 point);
// No pending transition and no dragged box (the world is about to be replaced).
void state_drop_refs();
// A GraphPosition coordinate as a pixel offset: not finite reads as 0, and it saturates at
// +-100000 so it always fits an integer and a float sum.
float state_px(double v);
