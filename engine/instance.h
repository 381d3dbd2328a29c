// instance.h - The Instance record: the native body of every object in a game tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;
struct ClassProps;
struct PropSlot;

// One object of a game: a part, a model, a script, a GUI frame, a service. The record lives
// inside a full userdata of the engine's script state and is owned by its collector. It is
// zero-filled at creation and then filled with the class's defaults (inst_create). Field widths
// are fixed: every subsystem reads them directly. The order is not: what the physics step reads
// of every part each frame (the tree walk's links, the part's flags, pose, size, velocities and
// previous pose) fills the first 128 bytes, so a step over tens of thousands of parts touches
// two cache lines of a record that starts on a line; the parent link, the class kind,
// the shape and the rest follow. position, size, orientation, linear_velocity and
// angular_velocity stay in that order, back to back.
struct Instance {
  const char *class_name; // the registry row's own text, or text that lives for the process
  int32_t is_part;        // 1 when kind is 2: the part block below is live
  int32_t child_count;
  Instance **children; // insertion order
  // Physics bookkeeping, written by the simulation.
  int32_t frame_index;
  // Part block (the rest of it follows the hot fields).
  int32_t anchored, can_collide, massless;
  int32_t prev_valid; // physics bookkeeping: prev_position and prev_orientation hold
  float position[3], size[3], orientation[3]; // studs, studs (>= 0.05 each), Euler degrees
  float linear_velocity[3], angular_velocity[3];
  float prev_position[3], prev_orientation[3]; // physics bookkeeping
  int32_t kind; // ClassRow kind; 0 for classes outside the registry
  Instance *parent;
  int32_t shape_kind; // 0 part, 1 SpawnLocation, 2 WedgePart, 3 CornerWedgePart, 4 TrussPart,
                      // 5 MeshPart, 6 Seat, 7 VehicleSeat, 8 Sprite
  int32_t shape;      // PartType: 0 Block, 1 Ball, 2 Cylinder
  int32_t can_touch;
  int32_t touching; // written only by the local character controller
  int32_t child_cap;
  int32_t can_query, cast_shadow;
  float color[3]; // 0..1; also a Color3Value's Value
  float transparency;
  float reflectance;
  int32_t archivable, locked;
  char source[200]; // script source path relative to the game folder (kinds 5 to 7)
  char *str_value;  // StringValue's Value (heap text; NULL reads as empty)
  double num_value; // NumberValue / IntValue
  int32_t bool_value;   // BoolValue
  float vec_value[3];   // Vector3Value
  char name[100];       // Name, at most 99 bytes
  int32_t keep_ref;  // registry reference held exactly while parented; -2 when none
  int32_t internal;  // 1: the Parent member is locked
  int32_t destroyed; // 1 after destruction
  // Registry references of the six lazily made engine-held signals; -2 = not made yet.
  int32_t sig_touched, sig_died, sig_heartbeat, sig_child_added, sig_character_added, sig_chatted;
  // Humanoid fields.
  float walk_speed, jump_power, health, max_health;
  const ClassProps *prop_list; // the class's property list, NULL when it has none
  PropSlot *prop_slots;        // one slot per entry of prop_list
  int32_t watch_changed;       // 1 once a script asked this instance for a signal
  int32_t serial;     // creation serial, from 1, never reused in a process
};
// Readers take the pose and velocities as one run of 15 floats (fingerprints of the step).
static_assert(offsetof(Instance, angular_velocity) == offsetof(Instance, position) + 12 * sizeof(float),
              "the pose and velocity fields must stay back to back");
// What the physics step reads of every part each frame stays in the first two lines.
static_assert(offsetof(Instance, prev_orientation) + 3 * sizeof(float) <= 128,
              "the fields the physics step reads of every part must stay in the first 128 bytes");

// Creates an instance of class_name (need not be in the registry; the text must outlive the
// instance) named name (NULL: the class name), leaves its userdata on top of the stack and
// returns the record. Raises the script state's memory error when it cannot be made.
Instance *inst_create(lua_State *L, const char *class_name, const char *name);
void inst_push(lua_State *L, Instance *inst);        // the userdata, or nil for NULL
Instance *inst_check(lua_State *L, int index);       // raises the usual type error
Instance *inst_test(lua_State *L, int index);        // NULL when not an Instance
void set_parent_raw(lua_State *L, Instance *inst, Instance *parent); // no checks, no events
void inst_pin(lua_State *L, Instance *inst, int on);
// Pins (on = 1) or releases an instance for native code that holds it across frames, in the
// engine's script state. Nothing for NULL or without a script state.
void engine_pin(Instance *inst, int on);
// Takes (on = 1) or lets go of (on = 0) one counted hold that keeps inst alive across frames
// for native records (the simulation's ground, MoveTo goals, rigs, ragdolls, touches). Holds are
// counted apart from the pin set, so two holders of one instance never release each other's
// hold. Answers 1 when the hold was taken or let go, 0 when it could not be (NULL, out of
// memory, or inst is being finalised; letting go of an instance never held may answer 0);
// without a script state there is nothing to hold and the answer is 1. Never raises.
int inst_hold(Instance *inst, int on);
void inst_destroy(lua_State *L, Instance *inst);
// How many times any instance's list of children has changed (an instance added, taken out or
// moved) in this process. set_parent_raw and the collector count their edits; native code that
// edits a children array by hand (records built without a script state) calls inst_tree_changed
// after each edit. The physics step keeps the parts, joints and constraints it found under World
// while this count and World stay the same.
uint64_t inst_tree_edits();
void inst_tree_changed();

// What a part's physical fields (pose, size, velocities, previous pose and the flags anchored,
// can_collide, massless and prev_valid) were written since the physics step last looked: the
// frame indices of the parts written, or all of them once the list would grow past its bound.
// The step takes a part at rest that is not listed here to hold what it held at its last visit,
// without reading its record again. Every writer of those fields, the step itself included,
// calls inst_phys_changed with its writes (before or after them, in the same frame). A record
// that is not in the tree yet needs no call: a part enters World by a tree edit, after which
// the step reads every record.
struct PhysChanges {
  int32_t *at;
  int32_t count, cap;
  bool all;
};
extern PhysChanges g_phys_changes;
void inst_phys_changed_grow(int32_t index);
inline void inst_phys_changed(const Instance *part) {
  PhysChanges &c = g_phys_changes;
  if (c.count < c.cap)
    c.at[c.count++] = part->frame_index;
  else
    inst_phys_changed_grow(part->frame_index);
}
// The step takes the list: empty again afterwards.
inline void inst_phys_changes_clear() {
  g_phys_changes.count = 0;
  g_phys_changes.all = false;
}
Instance *clone_rec(lua_State *L, Instance *src);    // left on top of the stack
int inst_isa(const Instance *inst, const char *cls);
Instance *inst_find_child(const Instance *p, const char *name);
Instance *inst_find_class(const Instance *p, const char *cls);
Instance *inst_find_isa(const Instance *p, const char *cls);
Instance *find_child(const Instance *p, const char *name, int recursive);
void fullname(const Instance *inst, char *buf, int size);
// The full name with control bytes (below 32, and 127) written as \xNN, so that a name stays on
// one line in reports and link files: the name scripts run under. Cut to size without splitting a
// UTF-8 character. Can't fail.
void fullname_escaped(const Instance *inst, char *buf, int size);
// Copies in to out (size bytes with the end) with control bytes as \xNN, cut as above.
void escape_controls(const char *in, char *out, size_t size);
void push_uv_field(lua_State *L, Instance *inst, const char *key);
int studio_get_attr(Instance *inst, const char *name, char *buf, int size);
void studio_set_attr(Instance *inst, const char *name, const char *text);

// Sets up the instance machinery of a fresh script state whose "vek.Instance" metatable is
// registered: creates the instance map (weak values) and the pinned set. Raises only memory
// errors.
void inst_open(lua_State *L);
// The __gc metamethod of "vek.Instance": frees what the record owns and lets go of its
// children. Safe in any order with the records around it, also when the state closes.
int inst_gc(lua_State *L);
// Records made and not yet finalised in this process (a diagnostic for memory checks).
long inst_live_count();

// Visits every instance below root, depth first, parent before its children, children in order,
// with a stack of its own (a game's tree may be deeper than the native stack allows). visit(child)
// answers 1 to walk into child's children, 0 to skip them, -1 to end the walk.
template <typename Visit> void inst_walk_below(const Instance *root, Visit visit) {
  struct Step {
    const Instance *node;
    int next;
  };
  std::vector<Step> walk{{root, 0}};
  while (!walk.empty()) {
    Step &s = walk.back();
    if (s.next >= s.node->child_count) {
      walk.pop_back();
      continue;
    }
    Instance *c = s.node->children[s.next++];
    int go = visit(c);
    if (go < 0) return;
    if (go > 0 && c->child_count) walk.push_back({c, 0}); // s may move: not used after this
  }
}

// Visits root and then every instance below it, in the order of inst_walk_below.
template <typename Visit> void inst_walk_from(Instance *root, Visit visit) {
  visit(root);
  inst_walk_below(root, [&](Instance *c) {
    visit(c);
    return 1;
  });
}
