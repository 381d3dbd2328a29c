// simstate.h - The simulation's state record: the frame's part list and assemblies, the joint
// records, the contact and humanoid broad phases, the path finder's storage, the step's events
// and timers, the spawn, the character controller and the NPC, ragdoll and rig records, with one
// owner (g_sim).
//
// Contents: the records of the assembly step (parts, joints, edges, assemblies); SimFrame, the
// frame's part list and per-part arrays; SimGraph, the joint graph and assemblies; SimGather,
// the tree visit's lists; SimContacts and SimHumanBoxes, the two broad phases; SimPaths, the
// path finder's storage; SimPlane, the 2D play plane; SimSpawn, the local character's spawn;
// SimCharacter, its controller; SimNpcs, SimRagdolls and SimRig, the humanoids' records; SimTiming; SimState (with the step's
// events and the terrain grid) and g_sim; sim_state_release.
//
// Every array here only grows and lives until sim_state_release (those it leaves say so): a
// steady world allocates nothing per frame. Constant tables stay in the files that read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cellgrid.h"
#include "geom.h"
#include "sim.h"     // PathPoint
#include "terrain.h" // TerrainGrid

struct Instance;
struct PropSlot;

// ---- Records of the assembly step -----------------------------------------------------------

enum { BODY_FREE = 0, BODY_FIXED = 1, BODY_DRIVEN = 2, BODY_HELD = 3 };

// The pose one working joint enforces, kept while the joint keeps joining the same two parts.
// R1 = R0 * rel_rot and position1 = position0 + R0 * rel_pos; a hinge first turns rel_rot and
// rel_pos by angle about axis through anchor (all in Part0's frame).
struct JointState {
  // What a joint of a steady world reads of its record to make its edge comes first, in the
  // record's first 48 bytes (see SimGraph::seen_pass): id, used, index0, index1, tree, at, held
  // and slot0.
  int32_t id;   // the joint instance's serial
  int32_t used; // produced an edge this frame
  // The frame indices of the two parts when part0 and part1 were last found to be their
  // serials, and the complete visit of the tree (SimGather::tree_serial) whose part list held
  // them then; 0 when the step's part list was not a visit's. While the list is still that
  // visit's, the parts at those indices are the same records, and their serials need not be
  // read again.
  int32_t index0, index1;
  uint32_t tree;
  int32_t at; // see slot0; of a hinge: its place in the constraints' list
  // The pass over the joint list (SimGraph::joint_pass) in which the joint last made its edge:
  // its slots then named p0 and p1, it was enabled and its Active was 1.
  uint32_t held;
  int32_t part0, part1; // serials of the parts the pose was captured for (0 in a new record)
  // Of a joint that made an edge at place `at` of the joint list in the visit `tree` (made
  // while index0 and index1 were last checked): its Part0, Part1, Enabled and Active slots and
  // the parts Part0 and Part1 named. While the list is still that visit's, a joint at that
  // place whose slots name the same parts and that is still enabled makes the same edge, and
  // nothing else of it or of its parts is read (the records of the joint and its parts lie
  // apart from one another; its slots and this record are the lines the edge needs).
  // slot0 is NULL until a joint has made an edge; active is NULL for a class without it.
  const PropSlot *slot0, *slot1, *enabled;
  PropSlot *active;
  const Instance *p0, *p1;
  float rel_pos[3];
  Mat3 rel_rot;
  float anchor[3]; // hinge pivot in Part0's frame
  float axis[3];   // hinge unit axis in Part0's frame
  float angle;     // hinge angle, radians
  float speed;     // hinge speed, radians per second
};
static_assert(offsetof(JointState, slot0) + sizeof(const PropSlot *) <= 48, "what a steady joint reads lies first");

enum { EDGE_RIGID = 0, EDGE_HINGE = 1 };

// One end of a constraint: what its passes read of the attachment in its Attachment0 or
// Attachment1 slot.
struct ConEnd {
  const Instance *parent; // the attachment's parent; NULL when the slot is empty
  int32_t part;           // the parent's index in the frame's part list, -1 when none
  int32_t placed;         // 1 for an Attachment on a part (bodies_attach_numbers): pos and ori hold
  float pos[3], ori[3];   // its Position and, for the kinds that turn by it, its Orientation
};

// Records of what a pass reads of slots, one per place in the constraints' list, kept from step to
// step: a record holds while its epoch is the keep's. The epoch moves on (slot_keep_holds) when
// a pass finds other lists than the ones the records were made for, or a write count
// (prop_writes) of a property they read other than the counts the last pass left (slot_keep_seen,
// taken after the pass's own writes).
struct SlotKeep {
  uint32_t epoch, lists;        // the records' epoch and lists (bodies_list_visit)
  std::vector<uint32_t> writes; // the counts of the properties read, as the last pass left them
};

// What a constraint's passes read of its slots and its attachments' (constraints.cpp says which
// numbers each kind keeps where). Made when a pass first needs it, and kept while the lists are
// the ones it was made for and no slot of a property it reads has been written
// (SimGraph::con_keep).
struct ConIn {
  uint32_t epoch; // SimGraph::con_keep's epoch when made
  int32_t mode;   // Mode (aligns) or RelativeTo (velocities), as an integer
  uint8_t enabled;
  uint8_t flag; // LimitsEnabled (springs), WinchEnabled (ropes) or RigidityEnabled (aligns)
  uint8_t has_vec, has_frame;
  float num[6];
  float vec[3];   // Position (align position) or the velocity (velocities)
  float frame[9]; // align orientation's target rotation, from its CFrame
  double cur;     // CurrentLength or CurrentDistance as last read or written
  PropSlot *cur_slot; // its slot, written through with the write counted; NULL when the class has none
  ConEnd end[2];
};

// What a hinge's actuation reads of its slots (assembly.cpp), kept like ConIn.
struct HingeIn {
  uint32_t epoch; // SimGraph::hinge_keep's epoch when made
  int32_t type;   // ActuatorType, as an integer
  uint8_t limits; // LimitsEnabled
  // Motor: AngularVelocity, MotorMaxAcceleration, MotorMaxTorque; servo: AngularSpeed,
  // ServoMaxTorque, TargetAngle; then LowerAngle, UpperAngle, Restitution.
  float num[6];
  double cur;         // CurrentAngle as last read or written
  PropSlot *cur_slot; // its slot, written through with the write counted; NULL when absent
};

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

// Per part, set by bodies_begin: PART_IN_CHAR when phys_in_char holds for it, PART_IN_VEHICLE
// when phys_in_vehicle does (the tree and the character do not change during a step).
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
  HOT_POSE_MOVED = 32,
  // In SimFrame::pbits only: an anchored part alone in its assembly (set by bodies_build), and
  // a compact copy bit for bit the same as the last step's at the same index (set by part_fill;
  // it means something only while the part list is the last step's).
  HOT_ALONE = 64,
  HOT_SAME = 128
};
enum { LONE_NOT = 0, LONE_PLAIN = 1, LONE_FLAGGED = 2 };
// A part below this height has fallen out of the world (SimEvents::fallen).
constexpr float kFallHeight = -500;
// The bits of a compact copy (PartHot::bits), which pbits repeats in its low byte.
constexpr int32_t kHotCopyBits = HOT_ALONE - 1;
// Every part's world box (part_aabb), made by bodies_begin in the same visit of the records and
// filed by frame index, lo then hi. The parts the step moves keep a stale entry until a pass
// makes theirs again (the contact pass does for every part it may meet); see part_boxes.
struct PartBox {
  float lo[3], hi[3];
};
static_assert(sizeof(PartBox) == 6 * sizeof(float), "six floats a part");

// What part_fill read of a part's record that its compact copy does not hold, as it last read
// it at this index: the size and orientation, and which of the part's flags were set (SNAP_*).
// It is kept only for a record whose previous pose was its pose. While snap_ok holds for the
// index, the record's frame index is the index, these are still what it holds, its pose and
// velocities are still the copy's and its previous pose is still its pose, the part's hot and
// pbox entries are what part_fill would make of it again (they depend on nothing else), so it
// need not make them: half a line a part, read in order, against the work of making them.
struct PartSnap {
  float shape[6]; // size, orientation
  int32_t flags;  // SNAP_*
  int32_t pad;
};
static_assert(sizeof(PartSnap) == 32, "two parts a line");
enum { SNAP_ANCHORED = 1, SNAP_CAN_COLLIDE = 2, SNAP_MASSLESS = 4, SNAP_PREV_VALID = 8 };
enum { SNAP_NONE = 0, SNAP_KEPT = 1, SNAP_HELD = 2 };

// ---- The frame's part list ------------------------------------------------------------------

// Written by bodies_begin (and bodies_gather, which fills hot and pbox during its visit of the
// tree) at the start of each step's assemblies; valid until the next step's bodies_begin. The
// arrays are indexed by frame index (adj_next by edge end) and the eight int32_t arrays indexed
// by part share cap; each keeps its old block until all grew.
struct SimFrame {
  Instance **parts; // the frame's parts (the caller's list, not owned)
  int32_t nparts;
  int32_t *uf;        // union-find parents while bodies_build groups the parts
  int32_t *body_of;   // the assembly of each part
  int32_t *memb;      // the assemblies' members, one slice per assembly
  int32_t *fixedp;    // 1 for a part that seeds its assembly's settling (anchored or held)
  int32_t *visited;   // settling's marks
  int32_t *queue;     // settling's breadth-first queue
  int32_t *adj_head;  // per part: its first edge end (2 * edge + 0 or 1), -1 when none
  int32_t *adj_next;  // per edge end: the next end at the same part, -1 at the last
  int32_t *part_flags; // PART_IN_*
  int32_t cap;
  PartHot *hot;
  // The low byte of each part's hot bits, plus HOT_ALONE: the loops that visit every part but
  // mostly pass over still ones read these, a byte a part, instead of the 48-byte copy.
  uint8_t *pbits;
  int32_t cap_pbits;
  // How many entries of hot belong to the current step's part list: set by bodies_begin, 0
  // from the start of each physics step until then (the step may not get that far).
  int32_t nhot;
  PartBox *pbox;
  int32_t cap_hot, cap_pbox, cap_adj;
  // Per part: what part_fill last read of the record beyond the copy (PartSnap), and in snap_ok
  // whether hot and pbox at that index are still what it made of that (a pass that makes a box
  // again clears it): SNAP_KEPT, or SNAP_HELD when this step's part_fill found the record still
  // holding it.
  PartSnap *snap;
  uint8_t *snap_ok;
  int32_t cap_snap, cap_snap_ok;
  // Per part: 1 when its compact copy's height is below kFallHeight (made with the copy), so
  // that the fallen parts among those at rest are found without a read of their copies.
  uint8_t *low;
  int32_t cap_low;
  // Scratch of the per-part loops that work on a few parts of many: the indices they picked
  // (parts_pick8). Grown with snap, as low and lone are.
  int32_t *pick;
  int32_t cap_pick;
  // Per part, made with the grouping (bodies_build) and kept with it: LONE_NOT for a part with
  // joints, else LONE_FLAGGED for the character's or its vehicle's part (part_flags), else
  // LONE_PLAIN.
  uint8_t *lone;
  int32_t cap_lone;
  bool boxes_hold; // part_boxes answers: from bodies_build's end to part_boxes_close
  // Set by bodies_begin: the part list is the tree visit's (SimGather), and it and part_flags are
  // also the last visit's, part for part.
  bool from_gather, list_same;
  // The parts part_box_moved marked this step (HOT_BOX_MOVED), each once, in the order they were
  // first marked; emptied by bodies_begin.
  int32_t *moved;
  int32_t nmoved, cap_moved;
};

// ---- The joint graph and the assemblies -----------------------------------------------------

// Written by bodies_build_edges and bodies_build each step; the edges and assemblies are valid
// until the next step's, the joint records live across steps while their joints keep working.
struct SimGraph {
  Edge *edges;
  int32_t nedges, cap_edges;
  JointState *js; // one record per working joint, kept from step to step
  int32_t njs, cap_js;
  Body *bodies;
  int32_t nbodies, cap_bodies;
  // Made by bodies_build with the assemblies, ascending: the free ones (free_list; a pass may
  // later hold one, but none becomes free), and every one but an anchored part alone (busy): the
  // per-assembly loops of the step visit these instead of every assembly, since an anchored part
  // alone that no pass placed keeps the pose, centre of mass and box bodies_build gave it.
  int32_t *free_list, nfree, cap_free;
  int32_t *busy, nbusy, cap_busy;
  int32_t *multi, cap_multi; // bodies_build's scratch: the assemblies of joined parts and their lists
  int32_t nmulti;             // how many the last bodies_build found (the first entries of multi)
  // The grouping of the last bodies_build that finished, for the next one to keep when nothing it
  // came from changed: its edges' part pairs, and the member array it sliced.
  int32_t *built_edges, nbuilt_edges, cap_built_edges;
  const int32_t *built_memb;
  uint32_t built_serial; // the visit (SimGather::serial) whose list it grouped, 0 for none
  // The joints, constraints and humanoids in tree pre-order under World, filed by bodies_walk
  // or bodies_gather.
  InstList joints, cons, hums;
  // Made by the constraints' first pass each step: each constraint's kind (constraints.cpp) and
  // the indices in cons of those that act in the first and in the second pass, in list order.
  std::vector<uint8_t> con_kinds;
  std::vector<int32_t> con_first, con_second;
  // Per place in cons: 1 for a hinge. Made again only when the lists are not the ones it was
  // made for (bodies_kept_lists): a class never changes, so a kept list keeps its classes and
  // its records' class names are not read. con_kinds and the pass lists keep the same way.
  std::vector<uint8_t> cons_hinge;
  uint32_t cons_hinge_lists, con_kinds_lists;
  // Per place in cons: what the constraint's passes read (ConIn), and what the hinges'
  // actuation reads (HingeIn), each kept by its SlotKeep.
  std::vector<ConIn> con_in;
  SlotKeep con_keep;
  // Per place in cons: each end's world position as last taken from its part's record, with the
  // record's epoch and the pass over the joints (joint_pass, one a step) it was taken or found to
  // hold in. A still part (part_still) whose record holds its pose (SNAP_HELD) is where it was in
  // the last step, so the position holds while its record does (constraints.cpp, end_pos).
  struct ConPlace {
    float pos[2][3];
    uint32_t epoch[2], pass[2];
  };
  std::vector<ConPlace> con_place;
  std::vector<HingeIn> hinge_in;
  SlotKeep hinge_keep;
  // Per edge while the edges are built: the index of its joint record (records move while stale
  // ones are dropped, and the record array may be reallocated, so pointers are set at the end).
  int32_t *edge_js, cap_edge_js;
  // Per record: the edge it produced this frame.
  int32_t *js_edge, cap_js_edge;
  // Per place in the joints' list and then the constraints': the record found there in the
  // last step, -1 for none (a guess, checked against the joint's serial).
  int32_t *js_at, cap_js_at;
  // While the edges are built, records are found through an open-addressing index by serial
  // (-1 marks a free slot); a linear search over many joints would be quadratic per frame.
  int32_t *jindex, cap_jindex;
  uint32_t jmask;
  bool jindex_live;
  // bodies_build kept the last step's grouping: assembly indices and members are the last step's.
  bool kept;
  // Passes over the joint list, counted from 1 (0 is never a pass), and what the last one that
  // finished saw: its pass, its list's visit (0 for none) and the write counts (prop_writes) of
  // Part0, Part1, Enabled and Active after its own writes. While those counts stand, no such
  // slot has been written since, and a joint whose edge held then holds now without its slots
  // being read.
  uint32_t joint_pass;
  uint32_t seen_pass, seen_tree;
  uint32_t seen_writes[4];
  // The same for the hinges' Attachment0 and Attachment1 (their Enabled is counted above): a
  // hinge whose edge held in the last pass, with none of those three written since, holds now.
  uint32_t seen_hinge_writes[2];
};

// ---- The tree visit -------------------------------------------------------------------------

// One level of a depth-first visit without recursion: script-made trees may be far deeper than
// the stack allows.
struct SimWalkLevel {
  Instance *inst;
  int32_t next;
  int32_t flags; // PART_IN_CHAR / PART_IN_VEHICLE of inst: it is or lies below the model
};

// A class seen in this walk by the address of its name text (a class name's text lives at least
// as long as its instances, so within one walk an address names one text).
struct SimClassMemo {
  const char *name;
  int kind;
};

// Set by a visit of bodies_gather that reached every instance and filed them all: while no
// child list changed since (inst_tree_edits) and World, the character, its root part and the
// vehicle are the same, the next gather keeps its part list, flags and filings and only copies
// the parts' records again. Cleared by bodies_walk and in the reference mode.
struct SimKeptWalk {
  bool valid;
  uint64_t edits;
  const Instance *world, *model, *root, *vehicle;
  Instance *const *world_kids; // World's children array and count (a tree built by hand that
  int32_t world_count;         // forgot to count its edits is still caught at the top)
  // The lists as the visit left them: anything that empties or refills them since ends the keep.
  Instance *const *joints, *const *cons, *const *hums;
  int32_t njoints, ncons, nhums;
  int terrain;
};

// Written by bodies_gather and bodies_walk; the part list is valid until the next gather.
struct SimGather {
  Instance **list; // the parts bodies_gather found
  int32_t cap;
  SimWalkLevel *stack; // bodies_gather's levels
  int32_t cap_stack;
  SimWalkLevel *hold_stack; // bodies_hold_parts_in's levels
  int32_t cap_hold_stack;
  // Set when bodies_gather filled hot, pbox and the flags below for its part list (list, count)
  // during its visit; bodies_begin given that list then only takes the flags.
  bool filled;
  int32_t count;
  bool same; // the visit found the last visit's parts and flags, part for part
  uint32_t serial; // counts the visits that filled a list
  // The serial of the last complete visit of the tree (0 while a visit runs and after one that
  // did not reach and file everything), and whether this step's visit kept its list
  // (bodies_gather_kept): then every part record in the list is the one that visit found at the
  // same index, since no child list changed in between and a parented record lives.
  uint32_t tree_serial;
  bool visit_kept;
  int32_t *flags, cap_flags;
  // 1 when bodies_gather filed this step's joints, constraints and humanoids, -1 when one of
  // those lists could not grow, 0 when it returned -1. bodies_step then skips its own walk
  // (failing the step as a failed walk does for -1) and clears it.
  int gathered;
  // Cleared at each walk from the top: between frames an address may be reused for another
  // name.
  SimClassMemo class_memo[256];
  // What the last complete visit was made under (see SimKeptWalk).
  SimKeptWalk kept;
};

// ---- The broad phases -----------------------------------------------------------------------

// The contact pass's broad phase (contacts.cpp): a hash grid of the collidable parts that lives
// from frame to frame, written by the contact pass.
struct SimContacts {
  CellGrid grid;                 // every part's cached box; the collidable parts filed
  std::vector<uint8_t> obstacle; // collidable, outside the character, not in a held assembly;
                                 // 3 for a part_still one, 1 for another, 0 for none
  std::vector<uint8_t> dirty;    // per assembly: pushed since it was last filed
  std::vector<int32_t> pending;  // the dirty assemblies, in the order they were pushed
  std::vector<int32_t> loose;    // the parts that do not collide, ascending: the grid files none
  std::vector<int32_t> cands;
  // The parts the last grid query of this pass found in cells found_c0..found_c1 (inclusive)
  // while the grid was at found_version, before any filter: valid while found_ok.
  std::vector<int32_t> found;
  int64_t found_c0[3], found_c1[3];
  uint64_t found_version;
  bool found_ok;
  bool on;    // the broad phase serves this pass
  bool boxes; // grid.slot holds every part's box as the pass ended (until contact_boxes_forget)
  int actuator_id = -1; // the interned "ActuatorType", -1 until the first pass
};

// The humanoid passes' broad phase (boxgrid.cpp): every part's box and a grid over them, kept
// from pass to pass; ready from hbox_ensure until the next hbox_begin.
struct SimHumanBoxes {
  CellGrid grid;
  bool ready;
};

// ---- Assemblies at rest ----------------------------------------------------------------------

// The free assemblies the step passes over because stepping them would give back exactly what
// they hold (sleep.cpp). Indexed by assembly while the grouping is kept from step to step; all
// awake whenever it is not. See sleep.h for the rules.
struct SleepCellEntry {
  uint64_t key;    // the cell
  int32_t body;    // the assembly
  int32_t next;    // the next entry of the chain, -1 at its end
  float reach[6];  // the assembly's reach box when it was filed
};
// A box that met no sleeper's reach when the sleepers' table was at version `version`: a box
// inside it meets none either while the table stays at that version (see sleep_reach_check_part).
struct SleepClear {
  float box[6];
  uint32_t version; // 0: nothing known
};
struct SimSleep {
  std::vector<uint8_t> state;     // per assembly: SLEEP_* (sleep.h)
  std::vector<float> reach;       // per assembly: lo then hi of every box it took or asked with
  std::vector<uint8_t> part_rest; // per part: 1 while its assembly sleeps
  std::vector<uint8_t> was_still; // per part: still when the contact pass last looked (sleep_note_still)
  std::vector<int32_t> sleepers;  // the sleeping assemblies (some may have woken since)
  std::vector<int32_t> marked;    // the assemblies marked SLEEP_MIXED in the running step
  // The sleepers' reach boxes by coarse cell: a chained hash table (cell_head by hashed cell
  // key, then the entries), and the sleepers whose reach is too large for it, looked at one by one.
  std::vector<int32_t> cell_head;
  std::vector<SleepCellEntry> cells;
  std::vector<int32_t> apart;
  int32_t nasleep;       // assemblies asleep now
  int32_t phase;         // how far the running step has come (SLEEP_PH_*)
  int32_t turn;          // the contact pass's current assembly (-1 before its first)
  float dt;              // the running step's dt
  // What every assembly's step reads besides its own parts, as it was when the sleepers were
  // sent to sleep: the terrain's change count and whether it is on, the gravity and the dt.
  int32_t terrain_stamp;
  bool terrain_was_on;
  float gravity_at, dt_at;
  bool enabled = true;   // off: nothing sleeps (tests compare against it)
  // Counts every filing of a sleeper (the only way one comes to be looked up); from 1.
  uint32_t table_version = 1;
  std::vector<SleepClear> clear; // per part: a box around its last boxes that met no sleeper
};

// ---- The path finder ------------------------------------------------------------------------

// The most points a straightened route keeps.
constexpr int kPathMaxRoute = 1023;

struct PathCell;
struct PathHeapEntry;
struct PathNodeRec;

// Storage kept from one path_compute to the next and refilled by each (path.cpp): the grid, the
// obstacles of every cell as linked lists in flat arrays, and the search's node records and
// heap. Freed by path_release.
struct SimPaths {
  float *ob_lo, *ob_hi;
  int32_t *ob_next;
  int32_t nob, cap_ob, cap_ob_hi, cap_ob_next;
  float cell_size, ox, oz; // the grid's cell edge and corner
  int gw, gh;              // the grid's size in cells
  PathCell *cells;
  int32_t *ob_head; // first obstacle of each cell, -1 when none
  int32_t cap_cells, cap_head;
  PathNodeRec *node_recs;
  PathHeapEntry *heap_store;
  int32_t cap_nodes, cap_heap_store;
  float *fast_g;
  int32_t *fast_from;
  uint8_t *fast_state;
  int32_t cap_fast_g, cap_fast_from, cap_fast_state;
  float *fast_key;
  int32_t *fast_heap_node;
  int32_t cap_fast_key, cap_fast_heap_node;
  int32_t *route_nodes; // the route found, start to goal
  int32_t cap_route;
  PathPoint points[kPathMaxRoute + 1]; // the straightened route
};

// ---- The step's record and the play plane -----------------------------------------------------

// A 2D game's play plane (physics.cpp, spawn.cpp): z is set by every spawn and holds until the
// next; zs keeps each part's Z across a step (physics_step), grown with the part list and kept
// for the program's life.
struct SimPlane {
  float z;
  float *zs;
  int32_t cap_zs;
};

// ---- Spawning -------------------------------------------------------------------------------

// The local character's spawn (spawn.cpp). points is refilled by every find_spawn; held is the
// spawn point held (inst_hold) for g_engine.last_spawn until the next spawn picks another or
// spawn_state_reset; chosen holds from sim_spawn_choose to sim_spawn_place. The two generators
// run for the program's life.
struct SimSpawn {
  Instance *points[64];
  int npoints;
  Instance *held;
  Instance *chosen;
  // A 15-bit generator of our own (values 0 to 32767), started from seed 1 like the C library's
  // unseeded one: the C library's range differs between platforms, and the spread assumes 32767.
  uint32_t rand_state = 1;
  uint32_t pick_seed = 2463534242u; // find_spawn's xorshift, which picks among the points
  // Set by the script function respawn; taken by sim_respawn_requested before the next step.
  int respawn_request;
};

// ---- The local character's controller ------------------------------------------------------

// The parts the character's axis moves test, taken once before the first of them (character.cpp):
// while they run only the character moves, so a part's box is the one part_aabb would give at
// each test. Refilled by every step of the character; the storage only grows.
struct SimAxisScan {
  std::vector<uint8_t> use; // SCAN_* per part
  std::vector<float> box;   // lo and hi per part (SCAN_BOX)
};

// The controller's own state across steps (character.cpp); the character's pose, velocity and
// parts are g_engine.character's. character_state_reset forgets the holds when the script state
// closes and clears what a new character must not inherit.
struct SimCharacter {
  float seat_cooldown; // seconds before a seat may take the character again
  Instance *ground;    // the part it stands on, held while set; it moves the character with it
  float ground_pos[3], ground_rot[3]; // the ground's pose when it was last stood on
  Instance *landed_on; // the part the last vertical move stopped on, this step only
  int root_yaw_set;    // root_yaw holds the yaw the step last gave the root part
  float root_yaw;
  // The last state and running speed reported: never reset, so the next character's first
  // change reports against them.
  int last_state = -1;
  float last_run_speed = -1;
  Instance *held_move_part; // the MoveTo part held for g_engine.character.move_to_part
  SimAxisScan scan;
  // Parts whose touching flag the touch pass set, each held (sim_keep) while the flag stays set:
  // the pass finds the parts near the character through the contact pass's grid and clears the
  // flags of the others from this list instead of visiting every part. Order carries no meaning.
  std::vector<Instance *> touch_held;
  // Some flag is set without a hold (it could not be taken): the plain scan runs, and takes the
  // holds again, until every set flag is held.
  bool touch_unheld;
  // The speed of the vehicle the character drives (the HUD shows it): eased every step it
  // drives, 0 when it sits anew or leaves and at character_state_reset.
  float vehicle_speed;
};

// ---- Non-player humanoids -------------------------------------------------------------------

// One simulated NPC, found by its Humanoid's serial.
struct NpcRecord {
  int32_t key; // serial of the Humanoid
  Instance *humanoid, *model, *root;
  int32_t seen, alive, grounded, move_to_active, jump, last_state, remote;
  float vel[3];
  float move_to_target[3], move_to_offset[3], move_dir[3];
  Instance *move_to_part; // held (sim_keep) while set
  float move_to_timeout;
  float yaw, walk_phase, walk_blend, air_blend;
  float last_run_speed;
  float dead_time;
  int32_t touched[16];
  int32_t touch_count;
  int32_t limbs; // this step's limb count
};

// Written by npc_pass and the sim_npc_* calls (npc.cpp). A record lives while its Humanoid is
// seen by every pass; views are rebuilt by each pass (or sim_npc_views_still) and hold until the
// next. Both arrays only grow; sim_reset empties them and keeps their storage.
struct SimNpcs {
  NpcRecord *recs;
  int32_t nrecs, cap_recs;
  NpcView *views;
  int32_t nviews, cap_views;
};

// ---- Ragdolls and the local character's rig -------------------------------------------------

struct RagLink {
  int32_t a, b;
  float rest;
  float kind; // 0 keeps the length both ways; 1 only keeps the points at least 0.8 rest apart
};

// One dead six-part body falling as eleven points joined by distance links.
struct Ragdoll {
  Instance *model; // held (sim_keep) while the record lives
  float pts[11][3];
  float prev[11][3];
  RagLink links[48];
  int32_t nlinks;
  int32_t stepped;
};

// Written by ragdoll_step (ragdoll.cpp): a record lives while its model is stepped every step
// (ragdoll_prune drops the others); sim_reset empties the list.
struct SimRagdolls {
  Ragdoll items[24];
  int32_t count;
};

// A part carried rigidly with the local character.
struct RigEntry {
  Instance *part; // held (sim_keep) while the entry lives
  float offset[3];
  Mat3 rot;
};

// The local character's rig (rig.cpp): filled by sim_char_rig_reset and sim_char_rig_add when
// the character's model is made, placed by every char_rig_step; holds until the next model or
// sim_reset. air is the in-the-air weight the limbs' pose eases towards.
struct SimRig {
  RigEntry entries[256];
  int32_t count;
  Instance *model;
  float air;
};

// ---- Timing ---------------------------------------------------------------------------------

// Time spent in each phase of the last step, in nanoseconds, filled while timing.on is set.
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
// The phases' names as the benchmarks print them.
inline constexpr const char *sim_phase_names[SIM_PH_COUNT] = {
    "collect", "graph", "hinges", "forces", "integrate", "limits", "contacts", "write"};

// Set by whoever measures the step (a benchmark, vekstep); the step fills phase_ns.
struct SimTiming {
  int on;
  int64_t phase_ns[SIM_PH_COUNT];
  int64_t char_ns; // the local character's part of the last step (physics_step)
};

// ---- The record -----------------------------------------------------------------------------

struct SimState {
  SimFrame frame;
  SimGraph graph;
  SimGather gather;
  SimContacts contacts;
  SimHumanBoxes hboxes;
  SimSleep sleep;
  SimPaths paths;
  // What happened during the step that runs (the simulation's parts record into it): emptied by
  // physics_step as it starts, returned by it and valid until the next step starts.
  SimEvents events;
  SimPlane plane;
  SimSpawn spawn;
  SimCharacter character;
  SimNpcs npcs;
  SimRagdolls rags;
  SimRig rig;
  // part_aabb's extents of turned parts (geom.cpp), by any slot: stale entries are harmless.
  GeomExtentMemo extents[kGeomExtentSlots];
  std::vector<GeomExtentMemo> extents_more; // slots from kGeomExtentSlots on
  // The game's one terrain grid (terrain.cpp): editors change the arrays in place and then add 1
  // to changes so that viewers notice. Freed by terrain_free, not by sim_state_release.
  TerrainGrid terrain;
  int terrain_active; // set by terrain_sync: World has a Terrain child; terrain_on needs it too
  SimTiming timing;
  // Nonzero: the plain algorithms the fast ones must match exactly: the contact pass tests every
  // member against every part, the assemblies are grouped afresh every step, and the path
  // finder runs its plainly written search. Starts as
  // the VEK_SIM_REFERENCE build option says; tests and vekstep --reference set it.
  int reference;
  int fail_growth; // sim_fail_growth's countdown: the growth that fails when it reaches 0
};

extern SimState g_sim;

// Frees every array, list, grid and cache of the step's groups (frame, graph, gather, the two
// broad phases, paths) and clears those fields (engine shutdown, through sim_reset): the next
// step grows them afresh. The path finder's storage goes through path_release; the terrain grid,
// the timers and the reference switch stay, and so do the groups their own resets empty (the
// events, play plane, spawn, character, NPCs, ragdolls and rig). Can't fail.
void sim_state_release();
