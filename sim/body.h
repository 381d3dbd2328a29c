// body.h - Assemblies: the joint graph that groups the frame's parts into rigid bodies, the
// joint records, attachment frames and the hold rule, shared by the assembly step, the
// constraints, the contacts and the character code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geom.h"
#include "instance.h"
#include "props.h"

// ---- Records -------------------------------------------------------------------------------

enum { BODY_FREE = 0, BODY_FIXED = 1, BODY_DRIVEN = 2, BODY_HELD = 3 };

// The pose one working joint enforces, kept while the joint keeps joining the same two parts.
// R1 = R0 * rel_rot and position1 = position0 + R0 * rel_pos; a hinge first turns rel_rot and
// rel_pos by angle about axis through anchor (all in Part0's frame).
struct JointState {
  int32_t id;           // the joint instance's serial
  int32_t part0, part1; // serials of the parts the pose was captured for (0 in a new record)
  float rel_pos[3];
  Mat3 rel_rot;
  float anchor[3]; // hinge pivot in Part0's frame
  float axis[3];   // hinge unit axis in Part0's frame
  float angle;     // hinge angle, radians
  float speed;     // hinge speed, radians per second
  int32_t used;    // produced an edge this frame
};

enum { EDGE_RIGID = 0, EDGE_HINGE = 1 };

// One working joint between two parts of the frame.
struct Edge {
  int32_t a, b; // part indices of Part0 and Part1 (of a hinge: the attachments' parents)
  int32_t kind; // EDGE_RIGID or EDGE_HINGE
  Instance *joint;
  JointState *state;
};

// One assembly: the parts that move as one this frame.
struct Body {
  int32_t root;     // part index of the root part
  int32_t kind;     // BODY_*
  int32_t count;    // members
  int32_t *members; // part indices, ascending (a slice of memb)
  float mass;
  float com[3];
  float v[3]; // studs per second
  float w[3]; // radians per second about w / |w|
};

// A growable list of instances (32 on the first append, then doubling).
struct InstList {
  Instance **items;
  int32_t count, cap;
};

// ---- The frame's state (rebuilt by bodies_step; valid until the next step) -----------------

extern Instance **P; // the frame's parts
extern int32_t NP;
extern int32_t *uf, *bodyOf, *memb, *fixedp, *visited, *queue, *adjHead, *adjNext;
// Per part, set by bodies_build: PART_IN_CHAR when phys_in_char holds for it, PART_IN_VEHICLE
// when phys_in_vehicle does (the tree and the character do not change during a step).
extern int32_t *partFlags;
enum { PART_IN_CHAR = 1, PART_IN_VEHICLE = 2 };
// What the step reads of every part while it builds the assemblies, copied from the part
// records by bodies_begin in one pass and filed by frame index: the later per-part loops then
// stream through this array (48 bytes a part) instead of reaching into records scattered over
// the heap. Valid for the part list bodies_begin was given; the records stay the truth (the
// step's own moves go to them, and position, v and w here are the values at bodies_begin).
struct PartHot {
  float position[3];
  float mass; // part_mass
  float v[3]; // linear_velocity
  float volume; // product of part_size, which picks the root of a free assembly
  float w[3]; // angular_velocity
  int32_t bits; // HOT_*
};
static_assert(sizeof(PartHot) == 48, "four parts to three cache lines");
// HOT_PREV_SAME: prev_position and prev_orientation held the pose bit for bit at bodies_begin;
// HOT_BOX_MOVED: a pass of the step placed the part (part_box_moved); HOT_POSE_MOVED: some
// component of position or orientation compared unequal (as floats: a NaN counts as moved) to
// prev_position or prev_orientation at bodies_begin, which is how the assemblies tell a part
// moved from outside since the last step.
enum {
  HOT_ANCHORED = 1,
  HOT_PREV_VALID = 2,
  HOT_CAN_COLLIDE = 4,
  HOT_BOX_MOVED = 8,
  HOT_PREV_SAME = 16,
  HOT_POSE_MOVED = 32
};
extern PartHot *hot;
// Every part's world box (part_aabb), made by bodies_begin in the same visit of the records and
// filed by frame index, lo then hi. The parts the step moves keep a stale entry until a pass
// makes theirs again (the contact pass does for every part it may meet); see part_boxes.
struct PartBox {
  float lo[3], hi[3];
};
static_assert(sizeof(PartBox) == 6 * sizeof(float), "six floats a part");
extern PartBox *pbox;
// How many entries of hot belong to the current step's part list: set by bodies_begin, 0 from
// the start of each physics step until then (the step may not get that far).
extern int32_t nhot;
extern Edge *edges;
extern int32_t nedges;
extern JointState *js;
extern int32_t njs;
extern Body *bodies;
extern int32_t nbodies;
extern InstList joints, cons, hums; // tree pre-order under World

// ---- Walking the parts ----------------------------------------------------------------------

// How many parts ahead the per-part loops ask for records: the records lie scattered over the
// script state's heap, where the hardware's own prefetching cannot follow the list.
constexpr int32_t kPartAhead = 8;
// Asks for the lines of a part record that the step reads every frame (the leading fields of
// Instance, up to touching). A hint only: nothing is read.
constexpr size_t kPartHotBytes = offsetof(Instance, touching) + sizeof(int32_t);
static_assert(kPartHotBytes <= 192, "part_prefetch asks for three lines and the last byte");
inline void part_prefetch(const Instance *part) {
  const char *r = reinterpret_cast<const char *>(part);
  __builtin_prefetch(r);
  __builtin_prefetch(r + 64);
  __builtin_prefetch(r + 128);
  __builtin_prefetch(r + kPartHotBytes - 1);
}
// Asks for the lines of an instance record that a look-up of its properties reads first: the
// head (class name, links, flags, frame index) and the property list and slot pointers.
inline void inst_prefetch_head(const Instance *inst) {
  const char *r = reinterpret_cast<const char *>(inst);
  __builtin_prefetch(r);
  __builtin_prefetch(r + offsetof(Instance, prop_list));
  __builtin_prefetch(r + offsetof(Instance, prop_slots));
}
// Asks for the lines of inst's property slots (at most the first kSlotLines lines). Reads the
// record's slot pointers, so its head should have been asked for a while before.
constexpr size_t kSlotLines = 16;
inline void inst_prefetch_slots(const Instance *inst) {
  const ClassProps *list = inst->prop_list;
  if (!list || !inst->prop_slots || list->count <= 0) return;
  const char *r = reinterpret_cast<const char *>(inst->prop_slots);
  size_t bytes = sizeof(PropSlot) * static_cast<size_t>(list->count);
  if (bytes > 64 * kSlotLines) bytes = 64 * kSlotLines;
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(r + off);
  __builtin_prefetch(r + bytes - 1);
}

// The same for list[i + kPartAhead] when it lies before n.
inline void part_prefetch_ahead(Instance *const *list, int32_t i, int32_t n) {
  if (i + kPartAhead < n) part_prefetch(list[i + kPartAhead]);
}

// A look-ahead over a loop's part indices where the loop reads the records of only some parts
// (need(i) tells which): the cursor runs ahead of the loop and asks for the records of the
// next kPartAhead such parts, however many indices lie between them. Use:
//   PartCursor cur;
//   for (i = 0; i < n; i++) {
//     part_cursor_fill(&cur, list, n, need);
//     if (!need(i)) continue;
//     cur.inflight--;
//     ... read list[i] ...
//   }
// need must answer the same for an index from the time the cursor passes it until the loop
// does. Each index is looked at once by the cursor.
struct PartCursor {
  int32_t ahead = 0;    // the next index the cursor looks at
  int32_t inflight = 0; // indices in [i, ahead) for which need holds
};
template <typename Need>
inline void part_cursor_fill(PartCursor *cur, Instance *const *list, int32_t n, Need need) {
  while (cur->ahead < n && cur->inflight <= kPartAhead) {
    if (need(cur->ahead)) {
      part_prefetch(list[cur->ahead]);
      cur->inflight++;
    }
    cur->ahead++;
  }
}

// The same for the first member of the assembly a few places after bi (the loops over the
// assemblies meet the parts in about ascending order).
void body_prefetch_ahead(int32_t bi);
// The same with a cursor for a loop that visits every assembly in order, where most are still
// parts alone whose records are not read: it asks for the members of the next few assemblies
// whose records the loop reads, however far ahead they lie. Call body_cursor_fill before the
// loop works on assembly bi and body_cursor_pass(bi) after.
struct BodyCursor {
  int32_t ahead = 0;    // the next assembly the cursor looks at
  int32_t inflight = 0; // assemblies in [bi, ahead) whose records were asked for
};
void body_cursor_fill(BodyCursor *cur);
void body_cursor_pass(BodyCursor *cur, int32_t bi);

// ---- Part boxes ------------------------------------------------------------------------------

// 1 when part i is an anchored part alone in its assembly that no pass of this step has placed:
// nothing in the step moves it, so its record still holds what bodies_begin copied into hot
// and pbox, and the step's later per-part loops need not read the record.
inline int part_still(int32_t i) {
  const Body &b = bodies[bodyOf[i]];
  return b.kind == BODY_FIXED && b.count == 1 && !(hot[i].bits & HOT_BOX_MOVED);
}

// The boxes of the frame's parts (P, NP) as part_aabb gives them at the start of the humanoid
// passes: lo then hi, 6 floats a part in frame order. Made once per step while the assemblies
// are built; valid until the step's integration moves parts (a pass that moves parts itself
// makes the boxes of those parts again, as the humanoid passes do). NULL when the step did
// not build its assemblies (a skipped step, before the first one).
const float *part_boxes();
// part_boxes answers NULL from here until the next step's assemblies are built (the step calls
// it before its integration moves parts).
void part_boxes_close();
// Part i was placed by a pass of the step other than the assemblies' own moves: its entry in
// part_boxes is made again now, and the contact pass makes it again from the record too. Every
// pass that places parts (a humanoid's root, a limb, an accessory, a tool, a ragdoll, a rig)
// calls it for each part it placed, after placing it: the contact pass takes the boxes of
// anchored parts on their own from part_boxes. Nothing for an index outside the frame or
// outside a step.
void part_box_moved(int32_t i);
// The same by part; nothing for an instance that is not a part of this frame.
void part_box_moved_inst(const Instance *inst);

// ---- The joint graph -----------------------------------------------------------------------

// Index of inst in the frame's part list, or -1 when it is not a part of this frame.
int part_index(const Instance *inst);
// Sets up the frame's part list: P, NP, the per-part arrays, hot, partFlags and every part's
// frame_index. 0 when an array could not grow (nothing else changed).
int bodies_begin(Instance **parts, int n);
// Files the joints, constraints and humanoids found below inst (World and 0 at the top),
// down to 80 levels below it. 0 when a list could not grow.
int walk(Instance *inst, int depth);
// One visit of the tree under World for the physics step: the frame's parts as
// engine_collect_parts lists them (into a list of the simulation's own, valid until the next
// call), the lists walk(World, 0) files, and in *terrain whether World has a direct child of
// class "Terrain". Returns the number of parts, or -1 when a list could not grow (the caller
// then takes the separate passes).
int gather(Instance ***parts, int *terrain);
// Set by gather: 1 when it filed this step's joints, constraints and humanoids, -1 when one
// of those lists could not grow, 0 when it returned -1. bodies_step then skips its own walk
// (failing the step as a failed walk does for -1) and clears it.
extern int g_gathered;
// Turns the working joints and hinges into edges and keeps their records; records of joints
// that did not work this frame are dropped. 0 when an array could not grow: the frame's edges
// are then incomplete and the step must not go on.
int build_edges();
// Groups the frame's parts into assemblies (union-find over the edges), gives each its kind,
// root, velocities and centre of mass, and re-places assemblies of which one part was moved
// from outside since the last step. 0 when an array could not grow.
int bodies_build();
// The record of joint (by serial), appended zeroed when missing; NULL when the array cannot grow.
JointState *joint_state(Instance *joint);
// 1 when the CFrame slot counts as the identity (absent, short, or within 1e-5 of it).
int cf_identity(const struct PropSlot *slot);
// Appends to a list; 0 when it cannot grow.
int ladd(InstList *list, Instance *inst);

// ---- Assemblies ----------------------------------------------------------------------------

// Recomputes mass (massless parts weigh 0, others at least 0.01) and the centre of mass from
// the members' current positions; an assembly without mass takes its root's position. The
// masses come from hot: only between bodies_begin and the end of that step.
void body_com(Body *body);
// Moves every member and the centre of mass by d; velocities and orientations stay. A d that is
// not finite moves nothing.
void move_body(Body *body, const float d[3]);
// Re-places the members through the joints from the held members and the root.
void settle(Body *body);
// Mass of one part as the assemblies count it.
float part_mass(const Instance *part);
// The part's size with components that are negative or not finite read as 0.
void part_size(const Instance *part, float out[3]);

// Holds a part for this frame: it seeds its assembly's settling, and a free assembly becomes
// held. Nothing for a part outside the frame.
void hold_part(Instance *part);
// Holds every part below inst (not inst itself), depth first in child order.
void hold_parts_in(Instance *inst);

// ---- Frames --------------------------------------------------------------------------------

// An Attachment's frame in its parent part's frame: 1, or 0 (nothing written) when att is not
// an Attachment whose parent is a part. Non-finite numbers read as 0.
int attach_local(const Instance *att, float pos[3], Mat3 *rot);
// The same in world space; rot may be NULL.
int attach_world(const Instance *att, float pos[3], Mat3 *rot);
// Rotation by angle radians about the unit axis k (right-handed).
void rot_axis(const float k[3], float angle, Mat3 *out);

// ---- Growth --------------------------------------------------------------------------------

// Grows *arr (elements of size elem, capacity *cap) to at least need elements: the capacity
// becomes max(need, 2 * cap, first). 0 when the allocation fails (the array is kept).
int sim_grow(void **arr, int32_t *cap, int32_t need, int32_t first, size_t elem);
// Development hook: the nth growth from now fails (1 = the next one); 0 turns it off.
void sim_fail_growth(int nth);

// ---- The assembly step ---------------------------------------------------------------------

// Advances every assembly of the frame by dt: joints, hinges, gravity, constraints,
// integration, contacts; writes positions, orientations and velocities into the parts. When an
// array cannot grow the step is skipped with one console error and 0 is returned.
int bodies_step(Instance **parts, int n, float dt);
// Contacts of every free assembly with the other parts, the terrain and water.
void assembly_contacts(float dt);
// The constraints' pass 0 (springs, align and velocity constraints) or 1 (ropes, rods, limits).
void apply_constraints(float dt, int pass);

// Time spent in each phase of the last step, in nanoseconds, filled while g_sim_timing is set.
enum {
  SIM_PH_COLLECT, // part list (physics_step)
  SIM_PH_GRAPH,   // walk, edges, assemblies
  SIM_PH_HINGES,  // characters' passes and hinge actuation
  SIM_PH_FORCES,  // gravity and the first constraint pass
  SIM_PH_INTEGRATE,
  SIM_PH_LIMITS, // the second constraint pass
  SIM_PH_CONTACTS,
  SIM_PH_WRITE, // bookkeeping
  SIM_PH_COUNT
};
extern int g_sim_timing;
extern int64_t g_sim_phase_ns[SIM_PH_COUNT];
extern const char *const sim_phase_names[SIM_PH_COUNT];
int64_t sim_now_ns();
