// body.h - Assemblies: the joint graph that groups the frame's parts into rigid bodies, the
// joint records, attachment frames and the hold rule, shared by the assembly step, the
// constraints, the contacts and the character code. The state they work on is g_sim's
// (simstate.h): frame (the part list and per-part arrays), graph (edges, joint records,
// assemblies) and gather (the tree visit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "geom.h"
#include "instance.h"
#include "props.h"
#include "simstate.h" // the records and g_sim, which holds them

// ---- Walking the parts ----------------------------------------------------------------------

// How many parts ahead the per-part loops ask for records: the records lie scattered over the
// script state's heap, where the hardware's own prefetching cannot follow the list.
constexpr int32_t kPartAhead = 8;
// Asks for the lines of a part record that the step reads every frame (the leading fields of
// Instance, up to prev_orientation: two lines of a record that starts on a line, else the line
// of its last hot byte too). A hint only: nothing is read.
constexpr size_t kPartHotBytes = offsetof(Instance, prev_orientation) + 3 * sizeof(float);
static_assert(kPartHotBytes <= 128, "part_prefetch asks for two lines and the last byte");
static_assert(offsetof(Instance, position) + 3 * sizeof(float) <= 64, "a part's flags and position lead its record");
inline void part_prefetch(const Instance *part) {
  const char *r = reinterpret_cast<const char *>(part);
  __builtin_prefetch(r);
  __builtin_prefetch(r + 64);
  __builtin_prefetch(r + kPartHotBytes - 1);
}
// Asks for the lines of an instance record that a look-up of its properties reads first: the
// head (class name, links, flags, frame index), the parent link and the property list and slot
// pointers.
inline void part_prefetch_head(const Instance *inst) {
  const char *r = reinterpret_cast<const char *>(inst);
  __builtin_prefetch(r);
  __builtin_prefetch(r + offsetof(Instance, parent));
  __builtin_prefetch(r + offsetof(Instance, prop_list));
  __builtin_prefetch(r + offsetof(Instance, prop_slots));
}
// Asks for the lines of inst's property slots (at most the first kSlotLines lines). Reads the
// record's slot pointers, so its head should have been asked for a while before.
constexpr size_t kSlotLines = 16;
inline void part_prefetch_slots(const Instance *inst) {
  const ClassProps *list = inst->prop_list;
  if (!list || !inst->prop_slots || list->count <= 0) return;
  const char *r = reinterpret_cast<const char *>(inst->prop_slots);
  size_t bytes = sizeof(PropSlot) * static_cast<size_t>(list->count);
  if (bytes > 64 * kSlotLines) bytes = 64 * kSlotLines;
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(r + off);
  __builtin_prefetch(r + bytes - 1);
}

// Asks for the slots of inst's properties ids that its class has: the lines a pass will read,
// where part_prefetch_slots asks for every slot (a slot is a line of its own). Reads the record's
// property list and slot pointers, so its head should have been asked for a while before.
inline void part_prefetch_props(const Instance *inst, std::initializer_list<int> ids) {
  const ClassProps *list = inst->prop_list;
  if (!list || !inst->prop_slots) return;
  for (int id : ids) {
    if (id < 0 || id >= PROP_MAX_IDS) continue;
    const int s = list->index[id];
    if (s >= 0 && s < list->count) __builtin_prefetch(&inst->prop_slots[s]);
  }
}

// The same for list[i + kPartAhead] when it lies before n.
inline void part_prefetch_ahead(Instance *const *list, int32_t i, int32_t n) {
  if (i + kPartAhead < n) part_prefetch(list[i + kPartAhead]);
}

// ---- Eight parts at a time --------------------------------------------------------------------

// The per-part byte arrays (pbits, snap_ok, the rest marks, low) read and written as words of
// eight parts, the first part in the lowest byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first part of a word is its lowest byte");
inline uint64_t bytes8(const uint8_t *p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}
inline void bytes8_put(uint8_t *p, uint64_t w) { memcpy(p, &w, sizeof w); }
// The byte b in each byte of a word.
constexpr uint64_t bytes_each(uint8_t b) { return 0x0101010101010101ULL * b; }
// 0x80 in each byte of w that is not 0, and 0 in the others.
inline uint64_t bytes_set(uint64_t w) {
  constexpr uint64_t low7 = bytes_each(0x7f);
  return (((w & low7) + low7) | w) & ~low7;
}
// The same where a byte array may be absent (NULL reads as zeros).
inline uint64_t bytes_set_at(const uint8_t *p, int32_t i) { return p ? bytes_set(bytes8(p + i)) : 0; }

// Stops a checked build when a word's answer and the per-part answer differ.
[[noreturn]] void parts_pick8_mismatch(int32_t i);

// The indices i in [0, n) for which pick(i) holds, ascending, into out (room for n entries);
// answers how many. A loop over all parts that works on a few (most parts at rest or still)
// picks them first, then works on them from the list, their records asked for a few entries
// ahead. pick8(i) answers for the eight parts from i at once, with 0x80 in the byte of each part
// picked and 0 in every other bit: most words have none, and cost a few operations for eight
// parts. The parts after the last whole word are asked one by one (pick). The builds with the
// checks compare every word with pick's answers. Both should read byte arrays and values held in
// locals: out is written in the loop.
template <typename Pick8, typename Pick>
inline int32_t parts_pick8(int32_t n, Pick8 pick8, Pick pick, int32_t *out) {
  int32_t k = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m = pick8(i);
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
    for (int32_t b = 0; b < 8; b++)
      if (((m >> (8 * b + 7)) & 1) != (pick(i + b) ? 1u : 0u) || (m & ~bytes_each(0x80)) != 0) parts_pick8_mismatch(i + b);
#endif
    while (m != 0) {
      out[k++] = i + static_cast<int32_t>(__builtin_ctzll(m) >> 3);
      m &= m - 1;
    }
  }
  for (; i < n; i++) {
    out[k] = i;
    k += pick(i) ? 1 : 0;
  }
  return k;
}

// The same for the members of assembly bi that the loops over the assemblies read: none of a
// still anchored part alone, else a few of its members (the rest follow while the first are
// worked on). Loops over a list of assemblies call it a few entries ahead.
void bodies_prefetch(int32_t bi);

// ---- Part boxes ------------------------------------------------------------------------------

// 1 when part i is an anchored part alone in its assembly that no pass of this step has placed:
// nothing in the step moves it, so its record still holds what bodies_begin copied into
// g_sim.frame's hot and pbox, and the step's later per-part loops need not read the record.
// (Only after bodies_build: the mark of an anchored part alone is made there.)
inline int part_still(int32_t i) { return (g_sim.frame.pbits[i] & (HOT_ALONE | HOT_BOX_MOVED)) == HOT_ALONE; }

// 1 when this step's part_fill found part i's record holding its snapshot (SNAP_HELD). For a part
// that does not move in the step (still, or asleep) that also means the contact grid holds the box
// pbox holds for it, filed as it collides: nothing has moved it since the last contact pass made
// the two the same. Valid until a pass of this step moves or places the part.
inline bool part_box_filed(int32_t i) { return g_sim.frame.snap_ok[i] == SNAP_HELD; }

// The boxes of the frame's parts (g_sim.frame.parts) as part_aabb gives them at the start of
// the humanoid passes: lo then hi, 6 floats a part in frame order. Made once per step while the
// assemblies are built; valid until the step's integration moves parts (a pass that moves parts
// itself makes the boxes of those parts again, as the humanoid passes do). NULL when the step
// did not build its assemblies (a skipped step, before the first one).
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

// Whether this build compares a part at rest that the gather takes to hold its snapshot (not
// listed by inst_phys_changed) with its record anyway, and stops on a difference: the builds with
// the test hooks or the checks.
bool bodies_checks_unmarked_writes();
// Index of inst in the frame's part list, or -1 when it is not a part of this frame.
int part_index(const Instance *inst);
// Sets up the frame's part list in g_sim.frame: parts, nparts, the per-part arrays, hot,
// part_flags, and every part's frame_index. 0 when an array could not grow (nothing else changed).
int bodies_begin(Instance **parts, int n);
// Files the joints, constraints and humanoids found below inst (World and 0 at the top),
// down to 80 levels below it. 0 when a list could not grow.
int bodies_walk(Instance *inst, int depth);
// One visit of the tree under World for the physics step: the frame's parts as
// engine_collect_parts lists them (into g_sim.gather's list, valid until the next call), the
// lists bodies_walk(World, 0) files, and in *terrain whether World has a direct child of class
// "Terrain". Returns the number of parts, or -1 when a list could not grow (the caller then
// takes the separate passes). Sets g_sim.gather.gathered (see there).
int bodies_gather(Instance ***parts, int *terrain);
// Turns the working joints and hinges into edges and keeps their records; records of joints
// that did not work this frame are dropped. 0 when an array could not grow: the frame's edges
// are then incomplete and the step must not go on.
int bodies_build_edges();
// The complete visit of the tree (SimGather::tree_serial) whose part, joint, constraint and
// humanoid lists are this step's, 0 when they are not a visit's.
uint32_t bodies_list_visit();
// bodies_list_visit when this step kept the last step's visit, 0 otherwise: lists made in a step
// whose bodies_list_visit was that visit are this step's lists, entry for entry.
uint32_t bodies_kept_lists();
// Whether the records kept by k still hold for a pass over lists `lists` (0: none) that reads
// the properties ids, when `fits` (the caller's record array has a record for each place):
// lists is the records' and no property of ids has been written since slot_keep_seen.
// Otherwise a new epoch starts for this step's lists and every record must be made again (the
// caller sizes its array).
bool slot_keep_holds(SlotKeep &k, const std::vector<int> &ids, uint32_t lists, bool fits);
// Takes the write counts of ids after a pass's own writes.
void slot_keep_seen(SlotKeep &k, const std::vector<int> &ids);
// Stops a checked build whose kept record (of `what`, at place `place`) differs from its slots.
[[noreturn]] void slot_keep_mismatch(const char *what, int32_t place);
// The kept record rec, made again by read(&rec) unless its epoch is k's. Every other byte of a
// record read makes is 0 (the checked builds make it again all the same and compare).
template <typename Rec, typename Read>
Rec &slot_keep_record(const SlotKeep &k, Rec &rec, Read read, const char *what, int32_t place) {
  if (rec.epoch != k.epoch) {
    read(&rec);
    rec.epoch = k.epoch;
    return rec;
  }
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  Rec fresh;
  read(&fresh);
  fresh.epoch = rec.epoch;
  if (std::memcmp(&fresh, &rec, sizeof fresh) != 0) slot_keep_mismatch(what, place);
#else
  (void)what, (void)place;
#endif
  return rec;
}
// Asks for every line of the bytes at p.
inline void prefetch_lines(const void *p, size_t bytes) {
  const char *r = static_cast<const char *>(p);
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(r + off);
  __builtin_prefetch(r + bytes - 1);
}
// Groups the frame's parts into assemblies (union-find over the edges), gives each its kind,
// root, velocities and centre of mass, and re-places assemblies of which one part was moved
// from outside since the last step. 0 when an array could not grow.
int bodies_build();
// The record of joint (by serial), appended zeroed when missing; NULL when the array cannot grow.
JointState *bodies_joint_state(Instance *joint);
// 1 when the CFrame slot counts as the identity (absent, short, or within 1e-5 of it).
int bodies_cf_identity(const struct PropSlot *slot);
// Appends to a list; 0 when it cannot grow.
int bodies_list_add(InstList *list, Instance *inst);

// ---- Assemblies ----------------------------------------------------------------------------

// Recomputes mass (massless parts weigh 0, others at least 0.01) and the centre of mass from
// the members' current positions; an assembly without mass takes its root's position. The
// masses come from g_sim.frame.hot: only between bodies_begin and the end of that step.
void bodies_com(Body *body);
// Moves every member and the centre of mass by d; velocities and orientations stay. A d that is
// not finite moves nothing.
void bodies_move(Body *body, const float d[3]);
// Re-places the members through the joints from the held members and the root.
void bodies_settle(Body *body);
// Mass of one part as the assemblies count it.
float part_mass(const Instance *part);
// The part's size with components that are negative or not finite read as 0.
void part_size(const Instance *part, float out[3]);

// Holds a part for this frame: it seeds its assembly's settling, and a free assembly becomes
// held. Nothing for a part outside the frame.
void bodies_hold_part(Instance *part);
// Holds every part below inst (not inst itself), depth first in child order.
void bodies_hold_parts_in(Instance *inst);

// ---- Frames --------------------------------------------------------------------------------

// An Attachment's frame in its parent part's frame: 1, or 0 (nothing written) when att is not
// an Attachment whose parent is a part. Non-finite numbers read as 0.
int bodies_attach_local(const Instance *att, float pos[3], Mat3 *rot);
// The same in world space; rot may be NULL.
int bodies_attach_world(const Instance *att, float pos[3], Mat3 *rot);
// The numbers bodies_attach_local reads: the Position and (when ori is not NULL) Orientation
// slots, non-finite numbers as 0; 1, or 0 (nothing written) as bodies_attach_local answers.
int bodies_attach_numbers(const Instance *att, float pos[3], float ori[3]);
// bodies_attach_world from those numbers, for an attachment on part parent: the same floats.
// ori is read only when rot is not NULL.
void bodies_attach_place(const Instance *parent, const float lpos[3], const float lori[3], float pos[3], Mat3 *rot);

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
// The step's own moves of one assembly, as bodies_step makes them: gravity on a free assembly
// with mass (its velocity only), then its integration when free, settling through its joints and
// its centre of mass.
void body_gravity(Body *b, float dt);
void body_advance(Body *b, float dt);
// Contacts of every free assembly with the other parts, the terrain and water.
void contact_pass(float dt);
// The constraints' pass 0 (springs, align and velocity constraints) or 1 (ropes, rods, limits).
// Pass 1 follows pass 0 of the same step, which lists the constraints of both.
void constraints_apply(float dt, int pass);

// Nanoseconds on the monotonic clock, for the phase timers (g_sim.timing).
int64_t sim_now_ns();
