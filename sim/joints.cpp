// joints.cpp - The joint graph: the frame's part list, joint records, edges, assemblies by
// union-find, settling through the joints, attachment frames and the hold rule.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "body.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "sleep.h"
#include "state.h"

namespace {

inline uint32_t jslot(int32_t id) { return (static_cast<uint32_t>(id) * 2654435761u) & g_sim.graph.jmask; }

// Property ids, interned once.
struct Ids {
  int Part0, Part1, C0, C1, Enabled, Active, Attachment0, Attachment1, Position, Orientation;
};
const Ids &ids() {
  static Ids s = {prop_intern("Part0"),       prop_intern("Part1"),      prop_intern("C0"),
                  prop_intern("C1"),          prop_intern("Enabled"),    prop_intern("Active"),
                  prop_intern("Attachment0"), prop_intern("Attachment1"), prop_intern("Position"),
                  prop_intern("Orientation")};
  return s;
}

inline uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

inline float finite_or0(double v) {
  float f = static_cast<float>(v);
  return std::isfinite(f) ? f : 0.0f;
}

inline void mat_vec(const Mat3 *R, const float v[3], float out[3]) {
  const float *m = R->m;
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

int find(int32_t x) {
  SimFrame &fr = g_sim.frame;
  while (fr.uf[x] != x) {
    fr.uf[x] = fr.uf[fr.uf[x]];
    x = fr.uf[x];
  }
  return x;
}

} // namespace

int sim_grow(void **arr, int32_t *cap, int32_t need, int32_t first, size_t elem) {
  if (need <= *cap) return 1;
  if (g_sim.fail_growth > 0 && --g_sim.fail_growth == 0) return 0;
  int64_t ncap = *cap ? static_cast<int64_t>(*cap) * 2 : first;
  if (ncap < need) ncap = need;
  if (ncap > INT32_MAX / 2) return 0;
  void *grown = realloc(*arr, static_cast<size_t>(ncap) * elem);
  if (!grown) return 0;
  *arr = grown;
  *cap = static_cast<int32_t>(ncap);
  return 1;
}

void sim_fail_growth(int nth) { g_sim.fail_growth = nth > 0 ? nth : 0; }

template <typename T> static int grow(T **arr, int32_t *cap, int32_t need, int32_t first) {
  void *p = *arr;
  int ok = sim_grow(&p, cap, need, first, sizeof(T));
  *arr = static_cast<T *>(p);
  return ok;
}

// ---- Part list -----------------------------------------------------------------------------

// Asks for the records of body b's members that the loops over the assemblies read: none of a
// still part alone (most assemblies), else every member's (integration, settling, the centre of
// mass), of which a few are asked for: the rest follow while the first are worked on.
static bool body_ask(const Body &b) {
  if (b.count == 1) {
    if (part_still(b.members[0])) return false;
    part_prefetch(g_sim.frame.parts[b.members[0]]);
    return true;
  }
  constexpr int32_t kMembersAhead = 4;
  for (int32_t k = 0; k < b.count && k < kMembersAhead; k++) part_prefetch(g_sim.frame.parts[b.members[k]]);
  return true;
}

void bodies_prefetch(int32_t bi) { body_ask(g_sim.graph.bodies[bi]); }

int part_index(const Instance *inst) {
  if (!inst || !inst->is_part) return -1;
  int32_t i = inst->frame_index;
  return i >= 0 && i < g_sim.frame.nparts && g_sim.frame.parts[i] == inst ? i : -1;
}

static bool at_or_below(const Instance *inst, const Instance *ancestor) {
  for (const Instance *x = inst; x; x = x->parent)
    if (x == ancestor) return true;
  return false;
}

static_assert(offsetof(Instance, orientation) == offsetof(Instance, size) + 3 * sizeof(float),
              "a part's size and orientation lie back to back");

// The bits in which the N bytes at a and b differ, folded together: 0 when they are the same.
template <size_t N> static inline uint64_t bytes_diff(const void *a, const void *b) {
  static_assert(N % 4 == 0, "whole words");
  const unsigned char *x = static_cast<const unsigned char *>(a), *y = static_cast<const unsigned char *>(b);
  uint64_t d = 0;
  size_t k = 0;
  for (; k + 8 <= N; k += 8) {
    uint64_t u, v;
    memcpy(&u, x + k, sizeof u);
    memcpy(&v, y + k, sizeof v);
    d |= u ^ v;
  }
  for (; k < N; k += 4) {
    uint32_t u, v;
    memcpy(&u, x + k, sizeof u);
    memcpy(&v, y + k, sizeof v);
    d |= u ^ v;
  }
  return d;
}

// Which of part p's flags are set, as PartSnap keeps them (part_fill reads no more of them).
static inline int32_t snap_flags(const Instance *p) {
  return (p->anchored ? SNAP_ANCHORED : 0) | (p->can_collide ? SNAP_CAN_COLLIDE : 0) |
         (p->massless ? SNAP_MASSLESS : 0) | (p->prev_valid ? SNAP_PREV_VALID : 0);
}

// 1 when part p's record at frame index i holds what part_fill last read of it there (see
// PartSnap).
static inline bool snap_holds(const Instance *p, int32_t i) {
  const SimFrame &fr = g_sim.frame;
  const PartSnap &sn = fr.snap[i];
  const PartHot &h = fr.hot[i];
  return p->frame_index == i && snap_flags(p) == sn.flags &&
         (bytes_diff<sizeof sn.shape>(p->size, sn.shape) | bytes_diff<sizeof h.position>(p->position, h.position) |
          bytes_diff<sizeof h.v>(p->linear_velocity, h.v) | bytes_diff<sizeof h.w>(p->angular_velocity, h.w) |
          bytes_diff<sizeof p->position>(p->prev_position, p->position) |
          bytes_diff<sizeof p->orientation>(p->prev_orientation, p->orientation)) == 0;
}

// Room for need items in *arr of capacity *c, growing it by doubling (from 64), outside
// sim_fail_growth's count, which stays with the assemblies' own arrays.
template <typename T> static bool room(T **arr, int32_t *c, int32_t need) {
  if (need <= *c) return true;
  int32_t ncap = *c ? 2 * *c : 64;
  if (ncap < need) ncap = need;
  void *grown = realloc(*arr, static_cast<size_t>(ncap) * sizeof **arr);
  if (!grown) return false;
  *arr = static_cast<T *>(grown);
  *c = ncap;
  return true;
}

// Room for need parts in the per-part arrays that grow with the snapshots (snap, snap_ok, low,
// pick, lone); the snapshot marks of the new ones start clear.
static bool part_arrays_room(int32_t need) {
  SimFrame &fr = g_sim.frame;
  const int32_t had = fr.cap_snap_ok;
  if (!room(&fr.snap, &fr.cap_snap, need) || !room(&fr.snap_ok, &fr.cap_snap_ok, need) ||
      !room(&fr.low, &fr.cap_low, need) || !room(&fr.pick, &fr.cap_pick, need) || !room(&fr.lone, &fr.cap_lone, need))
    return false;
  if (fr.cap_snap_ok > had) memset(fr.snap_ok + had, 0, static_cast<size_t>(fr.cap_snap_ok - had));
  return true;
}

static void part_fill_record(Instance *p, int32_t i);
static void part_fill_made(Instance *p, int32_t i);

// Part i's compact copy is the last step's, bit for bit. Its pbits entry still holds the copy's
// bits in its low byte (only part_fill_record and part_box_moved change them, and they change
// both): the copy's line itself is not read.
static inline uint8_t part_same_bits(uint8_t bits) { return static_cast<uint8_t>((bits & kHotCopyBits) | HOT_SAME); }
static inline void part_same(int32_t i) {
  SimFrame &fr = g_sim.frame;
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  if ((fr.pbits[i] & kHotCopyBits) != fr.hot[i].bits) {
    fprintf(stderr, "physics: the bits of part %d (%d) differ from its compact copy's (%d)\n", static_cast<int>(i),
            fr.pbits[i] & kHotCopyBits, static_cast<int>(fr.hot[i].bits));
    abort();
  }
#endif
  fr.pbits[i] = part_same_bits(fr.pbits[i]);
}

// What the step reads of part p, filed at frame index i: the frame index itself, the compact
// copy and the box (while the record's lines are at hand: later passes take them from here).
// A record that holds what it held when they were last made here is not made again: its
// compact copy is then the same, bit for bit (the reference scan makes every one). That check
// is made in the caller's loop; the making is not.
static inline void part_fill(Instance *p, int32_t i) {
  SimFrame &fr = g_sim.frame;
  if (fr.snap_ok[i] && !g_sim.reference && snap_holds(p, i)) {
    part_same(i);
    if (fr.snap_ok[i] != SNAP_HELD) fr.snap_ok[i] = SNAP_HELD;
    return;
  }
  part_fill_made(p, i);
}

// part_fill for a record that does not hold its snapshot: the copy and box made from it, and
// the snapshot taken again once it comes out the same.
[[gnu::noinline]] static void part_fill_made(Instance *p, int32_t i) {
  SimFrame &fr = g_sim.frame;
  part_fill_record(p, i);
  // A copy that changed will most likely change again (the part moves): its record is kept
  // once it comes out the same, at rest in its previous pose.
  constexpr int32_t kKept = HOT_SAME | HOT_PREV_SAME;
  if ((fr.pbits[i] & kKept) != kKept) {
    fr.snap_ok[i] = SNAP_NONE;
    return;
  }
  PartSnap &sn = fr.snap[i];
  memcpy(sn.shape, p->size, sizeof sn.shape);
  sn.flags = snap_flags(p);
  fr.snap_ok[i] = SNAP_KEPT;
}

static void part_fill_record(Instance *p, int32_t i) {
  SimFrame &fr = g_sim.frame;
  if (p->frame_index != i) p->frame_index = i;
  const float mass = part_mass(p);
  float s[3];
  part_size(p, s);
  const float volume = s[0] * s[1] * s[2];
  int32_t bits = (p->anchored ? HOT_ANCHORED : 0) | (p->prev_valid ? HOT_PREV_VALID : 0) |
                 (p->can_collide ? HOT_CAN_COLLIDE : 0) |
                 (memcmp(p->prev_position, p->position, sizeof p->position) == 0 &&
                          memcmp(p->prev_orientation, p->orientation, sizeof p->orientation) == 0
                      ? HOT_PREV_SAME
                      : 0);
  const float *x = p->position, *px = p->prev_position, *o = p->orientation, *po = p->prev_orientation;
  if (x[0] != px[0] || x[1] != px[1] || x[2] != px[2] || o[0] != po[0] || o[1] != po[1] || o[2] != po[2])
    bits |= HOT_POSE_MOVED;
  // Written only when it changed: most parts' copies stay clean, and the assemblies keep what
  // they made of an unchanged one. The copy is compared field by field with the record and the
  // values in hand (bit for bit, as a copy would be): a copy made on the stack first and then
  // compared as one block reads back wider words than were stored, which the processor cannot
  // forward from its stores and so waits for.
  PartHot &h = fr.hot[i];
  static_assert(sizeof(PartHot) ==
                    sizeof h.position + sizeof h.v + sizeof h.w + sizeof h.mass + sizeof h.volume + sizeof h.bits,
                "every field of the compact copy is compared below");
  const bool same = memcmp(h.position, p->position, sizeof h.position) == 0 &&
                    memcmp(h.v, p->linear_velocity, sizeof h.v) == 0 &&
                    memcmp(h.w, p->angular_velocity, sizeof h.w) == 0 && float_bits(h.mass) == float_bits(mass) &&
                    float_bits(h.volume) == float_bits(volume) && h.bits == bits;
  if (!same) {
    memcpy(h.position, p->position, sizeof h.position);
    memcpy(h.v, p->linear_velocity, sizeof h.v);
    memcpy(h.w, p->angular_velocity, sizeof h.w);
    h.mass = mass;
    h.volume = volume;
    h.bits = bits;
    fr.low[i] = h.position[1] < kFallHeight;
  }
  fr.pbits[i] = static_cast<uint8_t>(bits | (same ? HOT_SAME : 0));
  // An unturned part's box from the values in hand: part_aabb's half extents are the sizes as
  // part_size reads them, halved (a size it reads as 0 halves to 0), so the floats are its own.
  if (o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f) {
    PartBox &box = fr.pbox[i];
    const float e0 = s[0] * 0.5f, e1 = s[1] * 0.5f, e2 = s[2] * 0.5f;
    box.lo[0] = x[0] - e0, box.lo[1] = x[1] - e1, box.lo[2] = x[2] - e2;
    box.hi[0] = x[0] + e0, box.hi[1] = x[1] + e1, box.hi[2] = x[2] + e2;
    return;
  }
  part_aabb(p, fr.pbox[i].lo, fr.pbox[i].hi);
}

int bodies_begin(Instance **parts, int n) {
  SimFrame &fr = g_sim.frame;
  SimGather &ga = g_sim.gather;
  if (n < 0) n = 0;
  part_boxes_close();
  const bool filled = ga.filled && parts == ga.list && n == ga.count;
  ga.filled = false;
  if (n + 1 > fr.cap) {
    // All eight per-part arrays share one capacity; each keeps its old block until all grew.
    int32_t ncap = 2 * (n + 1);
    int32_t **arrs[8] = {&fr.uf,      &fr.body_of, &fr.memb,     &fr.fixedp,
                         &fr.visited, &fr.queue,   &fr.adj_head, &fr.part_flags};
    for (int32_t **a : arrs) {
      int32_t c = fr.cap;
      if (!grow(a, &c, ncap, ncap)) return 0;
    }
    fr.cap = ncap;
  }
  if (!grow(&fr.hot, &fr.cap_hot, n + 1, n + 1) || !grow(&fr.pbox, &fr.cap_pbox, n + 1, n + 1) ||
      !grow(&fr.pbits, &fr.cap_pbits, n + 1, n + 1) || !grow(&fr.moved, &fr.cap_moved, n + 1, n + 1) ||
      !part_arrays_room(n + 1))
    return 0;
  fr.parts = parts;
  fr.nparts = n;
  fr.nmoved = 0;
  geom_extents_reserve(n);
  fr.from_gather = filled;
  fr.list_same = filled && ga.same;
  if (filled) {
    if (n > 0 && !fr.list_same) memcpy(fr.part_flags, ga.flags, sizeof(int32_t) * static_cast<size_t>(n));
    fr.nhot = n;
    return 1;
  }
  // The one visit to every record while the assemblies are built: frame index, the character's
  // and the vehicle's parts, and the compact copy. Parts of one parent follow each other in the
  // list, so the answer for the last parent is kept: most parts then cost one comparison (the
  // tree and the character do not change during a step).
  const Instance *model = g_engine.character.model, *vehicle = phys_vehicle_model();
  const Instance *lastParent = nullptr;
  int32_t parentFlags = 0;
  for (int32_t i = 0; i < n; i++) {
    part_prefetch_ahead(parts, i, n);
    Instance *p = parts[i];
    if (p->frame_index != i) p->frame_index = i;
    if (i == 0 || p->parent != lastParent) {
      lastParent = p->parent;
      parentFlags = (model && at_or_below(lastParent, model) ? PART_IN_CHAR : 0) |
                    (vehicle && at_or_below(lastParent, vehicle) ? PART_IN_VEHICLE : 0);
    }
    fr.part_flags[i] = parentFlags | (model && p == model ? PART_IN_CHAR : 0) |
                   (vehicle && p == vehicle ? PART_IN_VEHICLE : 0);
    part_fill(p, i);
  }
  fr.nhot = n;
  // These snapshots are of this list's parts, which need not be the gathered list's: the next
  // kept visit reads every record.
  g_phys_changes.all = true;
  return 1;
}

// ---- Part boxes ----------------------------------------------------------------------------

const float *part_boxes() {
  const SimFrame &fr = g_sim.frame;
  return fr.boxes_hold && fr.nhot == fr.nparts && fr.nparts > 0 ? fr.pbox[0].lo : nullptr;
}

void part_boxes_close() { g_sim.frame.boxes_hold = false; }

void part_box_moved(int32_t i) {
  SimFrame &fr = g_sim.frame;
  if (i < 0 || i >= fr.nhot || i >= fr.nparts) return;
  if (!(fr.hot[i].bits & HOT_BOX_MOVED) && fr.nmoved < fr.cap_moved) fr.moved[fr.nmoved++] = i;
  fr.hot[i].bits |= HOT_BOX_MOVED;
  fr.pbits[i] |= HOT_BOX_MOVED;
  fr.snap_ok[i] = SNAP_NONE;
  part_aabb(fr.parts[i], fr.pbox[i].lo, fr.pbox[i].hi);
}

void part_box_moved_inst(const Instance *inst) { part_box_moved(part_index(inst)); }

// ---- Collecting ----------------------------------------------------------------------------

int bodies_list_add(InstList *list, Instance *inst) {
  if (!grow(&list->items, &list->cap, list->count + 1, 32)) return 0;
  list->items[list->count++] = inst;
  return 1;
}

// What walk files an instance under, by its class name.
enum { WALK_NONE, WALK_JOINT, WALK_CONSTRAINT, WALK_HUMANOID };

static int walk_class(const char *cls) {
  if (!strcmp(cls, "Weld") || !strcmp(cls, "WeldConstraint") || !strcmp(cls, "Motor6D") ||
      !strcmp(cls, "ManualWeld"))
    return WALK_JOINT;
  if (strstr(cls, "Constraint") || !strcmp(cls, "AlignPosition") || !strcmp(cls, "AlignOrientation") ||
      !strcmp(cls, "LinearVelocity") || !strcmp(cls, "AngularVelocity"))
    return WALK_CONSTRAINT;
  if (!strcmp(cls, "Humanoid")) return WALK_HUMANOID;
  return WALK_NONE;
}

// The classes seen in this walk (g_sim.gather.class_memo) by the address of their name text.

static int walk_class_cached(const char *cls) {
  uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cls) >> 3) * 2654435761u >> 24;
  for (int probe = 0; probe < 8; probe++) {
    SimClassMemo &m = g_sim.gather.class_memo[(h + probe) & 255];
    if (m.name == cls) return m.kind;
    if (!m.name) {
      m.name = cls;
      m.kind = walk_class(cls);
      return m.kind;
    }
  }
  return walk_class(cls); // a crowded run of slots: no memo for this one
}

// Files inst in its list by class; 0 when the list could not grow.
static int file_walked(Instance *inst) {
  SimGraph &gr = g_sim.graph;
  switch (walk_class_cached(inst->class_name ? inst->class_name : "")) {
  case WALK_JOINT: return bodies_list_add(&gr.joints, inst);
  case WALK_CONSTRAINT: return bodies_list_add(&gr.cons, inst);
  case WALK_HUMANOID: return bodies_list_add(&gr.hums, inst);
  default: return 1;
  }
}

int bodies_walk(Instance *inst, int depth) {
  if (!inst || depth == 81) return 1;
  if (depth == 0) {
    memset(g_sim.gather.class_memo, 0, sizeof g_sim.gather.class_memo);
    g_sim.gather.kept.valid = false; // the lists are being filed again
  }
  if (!file_walked(inst)) return 0;
  for (int32_t i = 0; i < inst->child_count; i++) {
    if (i + kPartAhead < inst->child_count) __builtin_prefetch(inst->children[i + kPartAhead]);
    if (!bodies_walk(inst->children[i], depth + 1)) return 0;
  }
  return 1;
}

// The roots a kept visit is compared against.
static SimKeptWalk kept_key() {
  SimKeptWalk k{};
  const SimGraph &gr = g_sim.graph;
  k.edits = inst_tree_edits();
  k.world = g_engine.workspace;
  k.model = g_engine.character.model;
  k.root = g_engine.character.root;
  k.vehicle = phys_vehicle_model();
  k.world_kids = k.world ? k.world->children : nullptr;
  k.world_count = k.world ? k.world->child_count : 0;
  k.joints = gr.joints.items, k.cons = gr.cons.items, k.hums = gr.hums.items;
  k.njoints = gr.joints.count, k.ncons = gr.cons.count, k.nhums = gr.hums.count;
  return k;
}

static bool kept_matches(const SimKeptWalk &a, const SimKeptWalk &b) {
  return a.edits == b.edits && a.world == b.world && a.model == b.model && a.root == b.root &&
         a.vehicle == b.vehicle && a.world_kids == b.world_kids && a.world_count == b.world_count &&
         a.joints == b.joints && a.cons == b.cons && a.hums == b.hums && a.njoints == b.njoints &&
         a.ncons == b.ncons && a.nhums == b.nhums;
}

// Takes the list of parts whose physical fields were written since the last visit (see
// inst_phys_changed). Over the kept list, a listed part at rest is compared with its snapshot
// again, and the answer is true: every other part at rest holds its snapshot. Otherwise (a new
// list, a list made by bodies_begin in between, a list too long to keep, the reference scan)
// every record is read and compared, and the answer is false.
static bool phys_changes_take(int32_t n, bool kept) {
  SimFrame &fr = g_sim.frame;
  const PhysChanges &c = g_phys_changes;
  const bool trust = kept && !c.all && !g_sim.reference;
  if (trust)
    for (int32_t k = 0; k < c.count; k++) {
      const int32_t i = c.at[k];
      if (i >= 0 && i < n && fr.snap_ok[i] == SNAP_HELD) fr.snap_ok[i] = SNAP_KEPT;
    }
  inst_phys_changes_clear();
  return trust;
}

// A part at rest taken to hold its snapshot without a look at its record: where the checks are
// built in, the record is compared anyway, and a difference means a writer did not call
// inst_phys_changed.
static void part_unread(Instance *p, int32_t i) {
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  if (!snap_holds(p, i)) {
    fprintf(stderr, "physics: the record of part %s (frame index %d) changed without inst_phys_changed\n", p->name,
            static_cast<int>(i));
    abort();
  }
#else
  (void)p;
#endif
  part_same(i);
}

void parts_pick8_mismatch(int32_t i) {
  fprintf(stderr, "physics: a word of part bytes and the part's own test differ at part %d\n", static_cast<int>(i));
  abort();
}

bool bodies_checks_unmarked_writes() {
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  return true;
#else
  return false;
#endif
}

// The last visit's part list, flags and filings kept: only the parts' records are read again,
// in list order (the records asked for ahead from the list instead of found through the tree),
// and of the parts at rest only those written since.
static int bodies_gather_kept(Instance ***parts, int *terrain) {
  SimGather &ga = g_sim.gather;
  const SimFrame &fr = g_sim.frame;
  const int32_t n = ga.count;
  geom_extents_reserve(n);
  Instance *const *list = ga.list;
  const bool trust = phys_changes_take(n, true);
  // The parts taken to hold their snapshots, then the others' records (each pass writes only
  // its own parts' entries).
  const uint8_t *ok = fr.snap_ok;
  int32_t nread = n;
  if (trust) {
    if (bodies_checks_unmarked_writes())
      for (int32_t i = 0; i < n; i++)
        if (ok[i] == SNAP_HELD) part_unread(list[i], i);
    // The held parts' bits become part_same_bits of theirs, eight parts at a time.
    uint8_t *pbits = fr.pbits;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t held = ((~bytes_set(bytes8(ok + i) ^ bytes_each(SNAP_HELD)) & bytes_each(0x80)) >> 7) * 0xff;
      const uint64_t w = bytes8(pbits + i);
      bytes8_put(pbits + i, (w & ~held) | (((w & bytes_each(kHotCopyBits)) | bytes_each(HOT_SAME)) & held));
    }
    for (; i < n; i++)
      if (ok[i] == SNAP_HELD) pbits[i] = part_same_bits(pbits[i]);
    nread = parts_pick8(
        n, [ok](int32_t j) { return bytes_set(bytes8(ok + j) ^ bytes_each(SNAP_HELD)); },
        [ok](int32_t j) { return ok[j] != SNAP_HELD; }, fr.pick);
  }
  for (int32_t k = 0; k < nread; k++) {
    const int32_t i = trust ? fr.pick[k] : k;
    if (k + kPartAhead < nread) part_prefetch(list[trust ? fr.pick[k + kPartAhead] : k + kPartAhead]);
    part_fill(list[i], i);
  }
  *parts = ga.list;
  *terrain = ga.kept.terrain;
  ga.gathered = 1;
  ga.filled = true;
  ga.same = true;
  ga.visit_kept = true;
  ga.serial++;
  return n;
}

int bodies_gather(Instance ***parts, int *terrain) {
  SimFrame &fr = g_sim.frame;
  SimGraph &gr = g_sim.graph;
  SimGather &ga = g_sim.gather;
  // The part list and the stack grow outside sim_fail_growth's count, which stays with the
  // assemblies' own arrays; without room for them the caller takes the separate passes.
  if (ga.kept.valid && !g_sim.reference && ga.count <= fr.cap_hot && ga.count <= fr.cap_pbox &&
      ga.count <= fr.cap_pbits && ga.count <= fr.cap_snap && ga.count <= fr.cap_snap_ok &&
      ga.count <= fr.cap_low && ga.count <= fr.cap_pick && kept_matches(ga.kept, kept_key()))
    return bodies_gather_kept(parts, terrain);
  ga.kept.valid = false;
  ga.visit_kept = false;
  ga.tree_serial = 0; // until this visit has reached and filed everything
  phys_changes_take(0, false); // every record is read below
  int32_t n = 0;
  const int32_t last_count = ga.count;
  bool same = true;
  ga.count = 0; // the list is being rewritten: a visit that stops early leaves nothing to compare
  *terrain = 0;
  *parts = ga.list;
  geom_extents_reserve(ga.count); // the last step's count: most steps have as many parts
  ga.gathered = 0;
  ga.filled = false;
  gr.joints.count = gr.cons.count = gr.hums.count = 0;
  Instance *world = g_engine.workspace;
  if (!world) return 0;
  // A list of joints that cannot grow fails this step's assemblies, as a failed walk does.
  memset(ga.class_memo, 0, sizeof ga.class_memo);
  bool filed = file_walked(world);
  if (!room(&ga.stack, &ga.cap_stack, 1)) return -1;
  // Each part's record is read here once for the whole step (bodies_begin takes what this
  // visit filed), with the character's and the vehicle's parts known from the levels above.
  const Instance *model = g_engine.character.model, *vehicle = phys_vehicle_model();
  auto own = [&](const Instance *inst) {
    return (model && inst == model ? PART_IN_CHAR : 0) | (vehicle && inst == vehicle ? PART_IN_VEHICLE : 0);
  };
  int32_t depth = 0;
  ga.stack[depth++] = {world, 0,
                    (model && at_or_below(world, model) ? PART_IN_CHAR : 0) |
                        (vehicle && at_or_below(world, vehicle) ? PART_IN_VEHICLE : 0)};
  while (depth > 0) {
    SimWalkLevel &top = ga.stack[depth - 1];
    if (top.next >= top.inst->child_count) {
      depth--;
      continue;
    }
    // Asked for ahead in stages, each reading what an earlier one asked for: a child's record,
    // then its list of children, then the heads of its first children (a part's welds and
    // attachments), which the walk meets right after it.
    {
      Instance *const *kids = top.inst->children;
      const int32_t next = top.next, count = top.inst->child_count;
      if (next + kPartAhead < count) part_prefetch(kids[next + kPartAhead]);
      if (next + 4 < count && kids[next + 4]->child_count) __builtin_prefetch(kids[next + 4]->children);
      if (next + 2 < count) {
        const Instance *k = kids[next + 2];
        for (int32_t q = 0; q < k->child_count && q < 4; q++) __builtin_prefetch(k->children[q]);
      }
    }
    Instance *c = top.inst->children[top.next++];
    const int32_t flags = top.flags | own(c);
    // c lies depth levels below World: filed down to 80 levels, as walk files.
    if (filed && depth <= 80) filed = file_walked(c);
    if (depth == 1 && !*terrain && c->class_name && c->class_name[0] == 'T' && strcmp(c->class_name, "Terrain") == 0)
      *terrain = 1;
    if (c->is_part && c != g_engine.character.root) {
      if (!room(&ga.list, &ga.cap, n + 1) || !room(&fr.hot, &fr.cap_hot, n + 1) ||
          !room(&fr.pbox, &fr.cap_pbox, n + 1) || !room(&fr.pbits, &fr.cap_pbits, n + 1) ||
          !room(&ga.flags, &ga.cap_flags, n + 1) || !part_arrays_room(n + 1))
        return -1;
      // The last visit's list and flags are still in place up to its count.
      if (same) same = n < last_count && ga.list[n] == c && ga.flags[n] == flags;
      ga.flags[n] = flags;
      part_fill(c, n);
      ga.list[n++] = c;
    }
    if (c->child_count) {
      if (!room(&ga.stack, &ga.cap_stack, depth + 1)) return -1;
      ga.stack[depth++] = {c, 0, flags};
    }
  }
  *parts = ga.list;
  ga.gathered = filed ? 1 : -1;
  ga.filled = true;
  ga.same = same && n == last_count;
  ga.count = n;
  ga.serial++;
  if (filed) {
    const int found_terrain = *terrain;
    ga.tree_serial = ga.serial;
    ga.kept = kept_key();
    ga.kept.terrain = found_terrain;
    ga.kept.valid = true;
  }
  return n;
}

// ---- Joint records and edges ---------------------------------------------------------------

JointState *bodies_joint_state(Instance *joint) {
  SimGraph &gr = g_sim.graph;
  uint32_t h = 0;
  if (gr.jindex_live) {
    for (h = jslot(joint->serial); gr.jindex[h] >= 0; h = (h + 1) & gr.jmask)
      if (gr.js[gr.jindex[h]].id == joint->serial) return &gr.js[gr.jindex[h]];
  } else {
    for (int32_t i = 0; i < gr.njs; i++)
      if (gr.js[i].id == joint->serial) return &gr.js[i];
  }
  if (!grow(&gr.js, &gr.cap_js, gr.njs + 1, 32)) return nullptr;
  if (gr.jindex_live) gr.jindex[h] = gr.njs;
  JointState *rec = &gr.js[gr.njs++];
  memset(rec, 0, sizeof *rec);
  rec->id = joint->serial;
  return rec;
}

int bodies_cf_identity(const PropSlot *slot) {
  static const float id[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!slot || !slot->array || slot->count < 12) return 1;
  for (int i = 0; i < 12; i++)
    if (std::fabs(slot->array[i] - id[i]) > 1e-5f) return 0;
  return 1;
}

// The CFrame of a joint as position and rotation; the identity when absent, short, or holding
// a number that is not finite (a damaged frame must not turn the parts into NaN).
static void cf_read(const PropSlot *slot, float pos[3], Mat3 *rot) {
  mat3_identity(rot);
  pos[0] = pos[1] = pos[2] = 0;
  if (!slot || !slot->array || slot->count < 12) return;
  for (int i = 0; i < 12; i++)
    if (!std::isfinite(slot->array[i])) return;
  memcpy(pos, slot->array, sizeof(float) * 3);
  memcpy(rot->m, slot->array + 3, sizeof(float) * 9);
}

// Captures the parts' current relative pose into rec.
static void capture_current(JointState *rec, const Instance *p0, const Instance *p1) {
  Mat3 R0, R1, R0t;
  geom_rot_matrix(p0->orientation, &R0);
  geom_rot_matrix(p1->orientation, &R1);
  mat3_transpose(&R0, &R0t);
  mat3_mul(&R0t, &R1, &rec->rel_rot);
  float d[3] = {p1->position[0] - p0->position[0], p1->position[1] - p0->position[1],
                p1->position[2] - p0->position[2]};
  mat_vec(&R0t, d, rec->rel_pos);
}

static int add_edge_at(int32_t a, int32_t b, int32_t kind, Instance *joint, int32_t rec) {
  SimGraph &gr = g_sim.graph;
  if (!grow(&gr.edges, &gr.cap_edges, gr.nedges + 1, 64) ||
      !grow(&gr.edge_js, &gr.cap_edge_js, gr.nedges + 1, 64))
    return 0;
  gr.edges[gr.nedges] = {a, b, kind, joint, nullptr};
  gr.edge_js[gr.nedges] = rec;
  gr.js_edge[rec] = gr.nedges;
  gr.nedges++;
  return 1;
}

static bool index_records();

// The record of joint, the at-th joint or constraint of the frame's lists, with room for its
// edge index; -1 when an array could not grow. The record found for that place in the last
// step is taken when it is still the joint's (most steps list the same joints in the same
// order); only otherwise is the index over the records built, once a step, and searched.
static int32_t record_for(Instance *joint, int32_t at) {
  SimGraph &gr = g_sim.graph;
  int32_t r = gr.js_at[at];
  if (r < 0 || r >= gr.njs || gr.js[r].id != joint->serial) {
    if (!gr.jindex_live) {
      if (!index_records()) return -1;
      gr.jindex_live = true;
    }
    JointState *rec = bodies_joint_state(joint);
    if (!rec) return -1;
    r = static_cast<int32_t>(rec - gr.js);
    gr.js_at[at] = r;
  }
  if (!grow(&gr.js_edge, &gr.cap_js_edge, gr.njs, 32)) return -1;
  gr.js[r].used = 1;
  return r;
}

// Builds the serial index over the records, with room for every joint of the frame; false
// when it cannot grow.
static bool index_records() {
  SimGraph &gr = g_sim.graph;
  int64_t want = 2 * (static_cast<int64_t>(gr.njs) + gr.joints.count + gr.cons.count) + 16;
  int32_t size = 16;
  while (size < want && size < (1 << 29)) size *= 2;
  if (!grow(&gr.jindex, &gr.cap_jindex, size, size)) return false;
  gr.jmask = static_cast<uint32_t>(size - 1);
  for (int32_t i = 0; i < size; i++) gr.jindex[i] = -1;
  for (int32_t i = 0; i < gr.njs; i++) {
    uint32_t h = jslot(gr.js[i].id);
    while (gr.jindex[h] >= 0) h = (h + 1) & gr.jmask;
    gr.jindex[h] = i;
  }
  return true;
}

// Asks for what the joints a few places after j will read: the record, then its slots, then
// the heads of its two parts (their frame index) and, unless the tree is the one their records
// were last checked in (serials), their serials (which lie in the records' last line). Each
// stage reads what an earlier one asked for. Hints only.
static void joints_prefetch(int32_t j, const Ids &id, bool serials) {
  const int32_t n = g_sim.graph.joints.count;
  Instance *const *items = g_sim.graph.joints.items;
  if (j + 12 < n) part_prefetch_head(items[j + 12]);
  if (j + 8 < n) part_prefetch_props(items[j + 8], {id.Part0, id.Part1, id.Enabled, id.Active});
  if (j + 4 < n) {
    for (int p : {id.Part0, id.Part1})
      if (const Instance *part = P_inst(items[j + 4], p)) {
        __builtin_prefetch(part);
        if (serials) __builtin_prefetch(&part->serial);
      }
  }
}

// The record of the joint at place j of a kept visit's joint list when that joint makes the
// same edge as in the last step it made one (see JointState::slot0); -1 otherwise. Reads the
// record and the joint's four slots.
static int32_t kept_joint(int32_t j, uint32_t tree) {
  const SimGraph &gr = g_sim.graph;
  const int32_t r = gr.js_at[j];
  if (r < 0 || r >= gr.njs) return -1;
  const JointState &rec = gr.js[r];
  if (!rec.slot0 || rec.tree != tree || rec.at != j) return -1;
  return rec.slot0->ref == rec.p0 && rec.slot1->ref == rec.p1 && rec.enabled->v[0] != 0 ? r : -1;
}

// The record of the joint at place j of a kept visit's joint list when that joint made its edge
// from its slots in the last pass (`last`) and no joint slot has been written since (the caller
// compared the write counts): it makes the same edge, and its slots need not be read. -1
// otherwise. The checked builds read the slots all the same and stop when they differ.
static int32_t unwritten_joint(int32_t j, uint32_t tree, uint32_t last) {
  const SimGraph &gr = g_sim.graph;
  const int32_t r = gr.js_at[j];
  if (r < 0 || r >= gr.njs) return -1;
  const JointState &rec = gr.js[r];
  if (!rec.slot0 || rec.tree != tree || rec.at != j || rec.held != last) return -1;
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  if (kept_joint(j, tree) != r || (rec.active && rec.active->v[0] != 1)) {
    fprintf(stderr, "physics: a joint slot changed without a counted write (joint %d of the list)\n", static_cast<int>(j));
    abort();
  }
#endif
  return r;
}

// The record of the hinge at place j of the constraints' list when its edge held in pass `last`
// of a list that is still that visit's, with no Enabled, Attachment0 or Attachment1 written
// since (the caller's part): it joins the same parts at the same indices. -1 otherwise.
static int32_t unwritten_hinge(int32_t j, uint32_t tree, uint32_t last) {
  const SimGraph &gr = g_sim.graph;
  const int32_t r = gr.js_at[gr.joints.count + j];
  if (r < 0 || r >= gr.njs) return -1;
  const JointState &rec = gr.js[r];
  if (rec.tree != tree || rec.at != j || rec.held != last) return -1;
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
  const Ids &id = ids();
  const Instance *hinge = gr.cons.items[j];
  const Instance *a0 = P_inst(hinge, id.Attachment0), *a1 = P_inst(hinge, id.Attachment1);
  if (rec.id != hinge->serial || !P_bool(hinge, id.Enabled) || !a0 || !a1 || part_index(a0->parent) != rec.index0 ||
      part_index(a1->parent) != rec.index1) {
    fprintf(stderr, "physics: a hinge slot changed without a counted write (constraint %d of the list)\n",
            static_cast<int>(j));
    abort();
  }
#endif
  return r;
}

// Asks for what kept_joint reads, a few joints ahead: the record, then its slots.
static void kept_joint_prefetch(int32_t j) {
  const SimGraph &gr = g_sim.graph;
  const int32_t n = gr.joints.count;
  if (j + 8 < n && gr.js_at[j + 8] >= 0 && gr.js_at[j + 8] < gr.njs) __builtin_prefetch(&gr.js[gr.js_at[j + 8]]);
  if (j + 4 < n) {
    const int32_t r = gr.js_at[j + 4];
    if (r < 0 || r >= gr.njs || !gr.js[r].slot0) return;
    const JointState &rec = gr.js[r];
    __builtin_prefetch(rec.slot0);
    __builtin_prefetch(rec.slot1);
    __builtin_prefetch(rec.enabled);
    if (rec.active) __builtin_prefetch(rec.active);
  }
}

// The complete visit of the tree that this step's part list is known to be (SimGather::
// tree_serial), 0 when it is not a visit's list.
static uint32_t list_tree() {
  return g_sim.frame.from_gather ? g_sim.gather.tree_serial : 0;
}

uint32_t bodies_list_visit() { return list_tree(); }
uint32_t bodies_kept_lists() { return g_sim.gather.visit_kept ? list_tree() : 0; }

bool slot_keep_holds(SlotKeep &k, const std::vector<int> &ids, uint32_t lists, bool fits) {
  bool holds = lists != 0 && lists == k.lists && fits && k.writes.size() == ids.size();
  for (size_t r = 0; holds && r < ids.size(); r++) holds = prop_writes(ids[r]) == k.writes[r];
  if (!holds) {
    if (++k.epoch == 0) ++k.epoch; // 0 is a new record's
    k.lists = bodies_list_visit();
  }
  return holds;
}

void slot_keep_mismatch(const char *what, int32_t place) {
  fprintf(stderr, "physics: a %s's slot changed without a counted write (place %d of the list)\n", what,
          static_cast<int>(place));
  abort();
}

void slot_keep_seen(SlotKeep &k, const std::vector<int> &ids) {
  k.writes.resize(ids.size());
  for (size_t r = 0; r < ids.size(); r++) k.writes[r] = prop_writes(ids[r]);
}

// 1 when the joint record rec was made for parts p0 and p1, at frame indices a and b: their
// serials are the record's. Parts at the indices the record last checked, in a list kept from
// the same visit, are the records checked then (see JointState), and their serials are not read.
static bool same_parts(JointState *rec, const Instance *p0, int32_t a, const Instance *p1, int32_t b, uint32_t tree) {
  if (tree != 0 && g_sim.gather.visit_kept && rec->tree == tree && rec->index0 == a && rec->index1 == b) return true;
  const bool same = rec->part0 == p0->serial && rec->part1 == p1->serial;
  rec->index0 = a, rec->index1 = b, rec->tree = tree;
  return same;
}

// The edge of record r, whose joint (or hinge) held in the last pass and holds in this one
// (`pass`), made from the record alone; false when an array could not grow.
static bool edge_of_held(int32_t r, int kind, Instance *joint, uint32_t pass) {
  SimGraph &gr = g_sim.graph;
  JointState *rec = &gr.js[r];
  rec->held = pass;
  rec->used = 1;
  return grow(&gr.js_edge, &gr.cap_js_edge, gr.njs, 32) && add_edge_at(rec->index0, rec->index1, kind, joint, r);
}

// The edges of the frame's joints and hinges, in list order; 0 when an array could not grow.
static int build_edge_list(const Ids &id) {
  SimGraph &gr = g_sim.graph;
  const uint32_t tree = list_tree();
  const bool serials = tree == 0 || !g_sim.gather.visit_kept;
  const uint32_t pass = ++gr.joint_pass != 0 ? gr.joint_pass : ++gr.joint_pass;
  const int slot_ids[4] = {id.Part0, id.Part1, id.Enabled, id.Active};
  uint32_t writes[4];
  for (int k = 0; k < 4; k++) writes[k] = prop_writes(slot_ids[k]);
  // No joint slot written since the last pass over this list: the joints whose edges held then
  // hold now.
  const bool unwritten = !serials && gr.seen_pass == pass - 1 && gr.seen_tree == tree &&
                         memcmp(writes, gr.seen_writes, sizeof writes) == 0;
  const uint32_t hinge_writes[2] = {prop_writes(id.Attachment0), prop_writes(id.Attachment1)};
  const bool hinges_unwritten = !serials && gr.seen_pass == pass - 1 && gr.seen_tree == tree &&
                                writes[2] == gr.seen_writes[2] &&
                                memcmp(hinge_writes, gr.seen_hinge_writes, sizeof hinge_writes) == 0;
  for (int32_t j = 0; j < gr.joints.count; j++) {
    if (!serials) {
      int32_t r = -1;
      if (unwritten) {
        if (j + 8 < gr.joints.count && gr.js_at[j + 8] >= 0 && gr.js_at[j + 8] < gr.njs) {
          const JointState &ahead = gr.js[gr.js_at[j + 8]];
          __builtin_prefetch(&ahead.id, 1);
          __builtin_prefetch(&ahead.slot0, 1);
        }
        r = unwritten_joint(j, tree, pass - 1);
      }
      const bool quiet = r >= 0; // its Active is 1 still
      if (!quiet) {
        kept_joint_prefetch(j);
        r = kept_joint(j, tree);
      }
      if (r >= 0) {
        JointState *rec = &gr.js[r];
        // Left clean when it already holds: the slot's line need not be written back.
        if (!quiet && rec->active && rec->active->v[0] != 1) {
          rec->active->v[0] = 1;
          prop_count_write(id.Active);
        }
        if (!edge_of_held(r, EDGE_RIGID, gr.joints.items[j], pass)) return 0;
        continue;
      }
    }
    joints_prefetch(j, id, serials);
    Instance *joint = gr.joints.items[j];
    Instance *p0 = P_inst(joint, id.Part0), *p1 = P_inst(joint, id.Part1);
    int a = part_index(p0), b = part_index(p1);
    if (a < 0 || b < 0 || a == b || !P_bool(joint, id.Enabled)) continue;
    int32_t r = record_for(joint, j);
    if (r < 0) return 0;
    JointState *rec = &gr.js[r];
    if (!same_parts(rec, p0, a, p1, b, tree)) {
      rec->part0 = p0->serial;
      rec->part1 = p1->serial;
      const PropSlot *c0 = prop_get(joint, id.C0), *c1 = prop_get(joint, id.C1);
      if (!strcmp(joint->class_name, "WeldConstraint") || (bodies_cf_identity(c0) && bodies_cf_identity(c1))) {
        capture_current(rec, p0, p1);
      } else {
        float pos0[3], pos1[3];
        Mat3 rot0, rot1, rot1t;
        cf_read(c0, pos0, &rot0);
        cf_read(c1, pos1, &rot1);
        mat3_transpose(&rot1, &rot1t);
        mat3_mul(&rot0, &rot1t, &rec->rel_rot);
        float neg[3] = {-pos1[0], -pos1[1], -pos1[2]}, t[3];
        mat_vec(&rec->rel_rot, neg, t);
        for (int k = 0; k < 3; k++) rec->rel_pos[k] = pos0[k] + t[k];
      }
    }
    // Left clean when it already holds: the slot's line need not be written back.
    PropSlot *active = prop_edit(joint, id.Active);
    if (active && active->v[0] != 1) active->v[0] = 1;
    const PropSlot *slot0 = prop_get(joint, id.Part0), *slot1 = prop_get(joint, id.Part1),
                   *enabled = prop_get(joint, id.Enabled);
    if (tree != 0 && slot0 && slot1 && enabled) {
      rec->slot0 = slot0, rec->slot1 = slot1, rec->enabled = enabled, rec->active = active;
      rec->p0 = p0, rec->p1 = p1;
      rec->at = j;
      rec->held = pass;
    } else {
      rec->slot0 = nullptr;
    }
    if (!add_edge_at(a, b, EDGE_RIGID, joint, r)) return 0;
  }

  // What this pass saw, after its own writes of Active.
  gr.seen_pass = pass;
  gr.seen_tree = tree;
  for (int k = 0; k < 4; k++) gr.seen_writes[k] = prop_writes(slot_ids[k]);
  memcpy(gr.seen_hinge_writes, hinge_writes, sizeof hinge_writes); // the hinges write no slot

  const uint32_t kept = bodies_kept_lists();
  if (kept == 0 || gr.cons_hinge_lists != kept || gr.cons_hinge.size() != static_cast<size_t>(gr.cons.count)) {
    gr.cons_hinge.resize(static_cast<size_t>(gr.cons.count));
    for (int32_t j = 0; j < gr.cons.count; j++) {
      if (j + kPartAhead < gr.cons.count) __builtin_prefetch(gr.cons.items[j + kPartAhead]); // its class
      gr.cons_hinge[static_cast<size_t>(j)] = strcmp(gr.cons.items[j]->class_name, "HingeConstraint") == 0;
    }
    gr.cons_hinge_lists = tree;
  }
  for (int32_t j = 0; j < gr.cons.count; j++) {
    if (!gr.cons_hinge[static_cast<size_t>(j)]) continue;
    if (hinges_unwritten) {
      const int32_t r = unwritten_hinge(j, tree, pass - 1);
      if (r >= 0) {
        if (!edge_of_held(r, EDGE_HINGE, gr.cons.items[j], pass)) return 0;
        continue;
      }
    }
    Instance *hinge = gr.cons.items[j];
    if (!P_bool(hinge, id.Enabled)) continue;
    Instance *a0 = P_inst(hinge, id.Attachment0), *a1 = P_inst(hinge, id.Attachment1);
    if (!a0 || !a1 || !a0->parent || !a1->parent) continue;
    int a = part_index(a0->parent), b = part_index(a1->parent);
    if (a < 0 || b < 0 || a == b) continue;
    int32_t r = record_for(hinge, gr.joints.count + j);
    if (r < 0) return 0;
    JointState *rec = &gr.js[r];
    rec->at = j; // a hinge's place in the constraints' list (its actuation record's, HingeIn)
    rec->held = tree != 0 ? pass : 0;
    if (!same_parts(rec, a0->parent, a, a1->parent, b, tree)) {
      rec->part0 = a0->parent->serial;
      rec->part1 = a1->parent->serial;
      capture_current(rec, a0->parent, a1->parent);
      // Without a usable attachment frame the hinge turns about Part0's own X axis through its
      // origin: a zero axis would turn the parts by a degenerate matrix and corrupt their
      // orientations for good.
      float pos[3] = {0, 0, 0};
      Mat3 rot;
      mat3_identity(&rot);
      bodies_attach_local(a0, pos, &rot);
      memcpy(rec->anchor, pos, sizeof pos);
      float ax[3] = {rot.m[0], rot.m[3], rot.m[6]};
      float len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
      if (len > 1e-6f) {
        for (int k = 0; k < 3; k++) rec->axis[k] = ax[k] / len;
      } else {
        rec->axis[0] = 1, rec->axis[1] = 0, rec->axis[2] = 0;
      }
      rec->angle = 0;
      rec->speed = 0;
    }
    if (!add_edge_at(a, b, EDGE_HINGE, hinge, r)) return 0;
  }

  return 1;
}

int bodies_build_edges() {
  SimGraph &gr = g_sim.graph;
  const Ids &id = ids();
  gr.nedges = 0;
  for (int32_t i = 0; i < gr.njs; i++) gr.js[i].used = 0;
  // A place past the last step's lists starts with no record.
  const int32_t places = gr.joints.count + gr.cons.count, had = gr.cap_js_at;
  if (!grow(&gr.js_at, &gr.cap_js_at, places + 1, 64)) return 0;
  for (int32_t i = had; i < gr.cap_js_at; i++) gr.js_at[i] = -1;
  int ok = build_edge_list(id); // builds the index only if some joint needs it
  gr.jindex_live = false;
  if (!ok) return 0;

  // Drop the records of joints that did not work this frame; the last record fills the gap,
  // and its edge follows it.
  for (int32_t i = 0; i < gr.njs;) {
    if (gr.js[i].used) {
      i++;
      continue;
    }
    int32_t last = gr.njs - 1;
    if (i != last) {
      gr.js[i] = gr.js[last];
      if (gr.js[i].used) {
        gr.js_edge[i] = gr.js_edge[last];
        gr.edge_js[gr.js_edge[i]] = i;
      }
    }
    gr.njs--;
  }
  for (int32_t e = 0; e < gr.nedges; e++) gr.edges[e].state = &gr.js[gr.edge_js[e]];
  return 1;
}

// ---- Assemblies ----------------------------------------------------------------------------

void part_size(const Instance *part, float out[3]) {
  for (int k = 0; k < 3; k++) {
    float s = part->size[k];
    out[k] = std::isfinite(s) && s > 0 ? s : 0.0f;
  }
}

float part_mass(const Instance *part) {
  if (part->massless) return 0;
  float s[3];
  part_size(part, s);
  float m = s[0] * s[1] * s[2] * 0.7f;
  if (!std::isfinite(m)) m = 3.0e38f; // a part of unbounded extent weighs the most there is
  return m > 0.01f ? m : 0.01f;
}

// The sums of body_com over positions read through pos(part index).
template <typename Pos> static void com_from(Body *body, Pos pos) {
  float mass = 0, s[3] = {0, 0, 0};
  for (int32_t k = 0; k < body->count; k++) {
    int32_t i = body->members[k];
    const float *x = pos(i);
    float m = g_sim.frame.hot[i].mass;
    mass += m;
    s[0] += m * x[0];
    s[1] += m * x[1];
    s[2] += m * x[2];
  }
  body->mass = mass;
  if (mass > 0 && std::isfinite(mass) && std::isfinite(s[0] + s[1] + s[2])) {
    for (int k = 0; k < 3; k++) body->com[k] = s[k] / mass;
  } else {
    memcpy(body->com, pos(body->root), sizeof body->com);
  }
}

void bodies_com(Body *body) {
  if (body->count == 1 && part_still(body->members[0]))
    com_from(body, [](int32_t i) -> const float * { return g_sim.frame.hot[i].position; });
  else
    com_from(body, [](int32_t i) -> const float * { return g_sim.frame.parts[i]->position; });
}

void bodies_move(Body *body, const float d[3]) {
  if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) return;
  for (int32_t k = 0; k < body->count; k++) {
    Instance *part = g_sim.frame.parts[body->members[k]];
    float *p = part->position;
    p[0] += d[0], p[1] += d[1], p[2] += d[2];
    inst_phys_changed(part);
  }
  body->com[0] += d[0], body->com[1] += d[1], body->com[2] += d[2];
}

// Places the far part of edge e from the placed part x.
static void place_through(const Edge *e, int32_t x) {
  SimFrame &fr = g_sim.frame;
  const JointState *rec = e->state;
  Mat3 rel = rec->rel_rot;
  float rp[3] = {rec->rel_pos[0], rec->rel_pos[1], rec->rel_pos[2]};
  if (e->kind == EDGE_HINGE) {
    Mat3 H;
    geom_rot_axis(rec->axis, rec->angle, &H);
    mat3_mul(&H, &rec->rel_rot, &rel);
    float d[3] = {rec->rel_pos[0] - rec->anchor[0], rec->rel_pos[1] - rec->anchor[1],
                  rec->rel_pos[2] - rec->anchor[2]},
          t[3];
    mat_vec(&H, d, t);
    for (int k = 0; k < 3; k++) rp[k] = rec->anchor[k] + t[k];
  }
  Instance *from = fr.parts[x];
  Mat3 Rx, Rn, tmp;
  geom_rot_matrix(from->orientation, &Rx);
  float off[3];
  if (x == e->a) {
    Instance *to = fr.parts[e->b];
    mat3_mul(&Rx, &rel, &Rn);
    mat_vec(&Rx, rp, off);
    for (int k = 0; k < 3; k++) to->position[k] = from->position[k] + off[k];
    geom_matrix_to_orient(to->orientation, &Rn);
    inst_phys_changed(to);
  } else {
    Instance *to = fr.parts[e->a];
    mat3_transpose(&rel, &tmp);
    mat3_mul(&Rx, &tmp, &Rn);
    mat_vec(&Rn, rp, off);
    for (int k = 0; k < 3; k++) to->position[k] = from->position[k] - off[k];
    geom_matrix_to_orient(to->orientation, &Rn);
    inst_phys_changed(to);
  }
}

void bodies_settle(Body *body) {
  SimFrame &fr = g_sim.frame;
  int32_t qn = 0;
  for (int32_t k = 0; k < body->count; k++) fr.visited[body->members[k]] = 0;
  for (int32_t k = 0; k < body->count; k++) {
    int32_t m = body->members[k];
    if (fr.fixedp[m] || m == body->root) {
      fr.visited[m] = 1;
      fr.queue[qn++] = m;
    }
  }
  for (int32_t h = 0; h < qn; h++) {
    int32_t x = fr.queue[h];
    for (int32_t s = fr.adj_head[x]; s >= 0; s = fr.adj_next[s]) {
      const Edge *e = &g_sim.graph.edges[s / 2];
      int32_t other = x == e->a ? e->b : e->a;
      if (fr.visited[other]) continue;
      fr.visited[other] = 1;
      place_through(e, x);
      fr.queue[qn++] = other;
    }
  }
}

// Kind, root, velocities and centre of mass of assembly b from the compact copy, and its place in
// the lists of free and non-trivial assemblies (the caller's, ascending).
static void body_fill(Body *b, int32_t bi, int32_t *free_list, int32_t *nfree, int32_t *busy, int32_t *nbusy) {
  SimFrame &fr = g_sim.frame;
  // Kind and root: an anchored member fixes the assembly, else the largest free member leads;
  // a member of the local character or its vehicle hands it to the character controller.
  int32_t kind = BODY_FREE, root = -1;
  float best = -1;
  for (int32_t k = 0; k < b->count; k++) {
    int32_t m = b->members[k];
    const PartHot &h = fr.hot[m];
    if (h.bits & HOT_ANCHORED) {
      if (kind != BODY_FIXED) {
        kind = BODY_FIXED;
        root = m;
      }
    } else if (kind == BODY_FREE) {
      if (h.volume > best) {
        best = h.volume;
        root = m;
      }
    }
    if (fr.part_flags[m]) kind = BODY_DRIVEN;
  }
  if (kind == BODY_FIXED) {
    for (int32_t k = 0; k < b->count; k++)
      if (fr.hot[b->members[k]].bits & HOT_ANCHORED) {
        root = b->members[k];
        break;
      }
  }
  if (root < 0) root = b->members[0];
  b->kind = kind;
  b->root = root;
  if (kind == BODY_FREE) free_list[(*nfree)++] = bi;
  if (kind != BODY_FIXED || b->count > 1)
    busy[(*nbusy)++] = bi;
  else
    fr.pbits[root] |= HOT_ALONE;

  // A velocity that a script gave one member reaches the whole assembly (the last such wins).
  const PartHot &rp = fr.hot[root];
  memcpy(b->v, rp.v, sizeof b->v);
  memcpy(b->w, rp.w, sizeof b->w);
  for (int32_t k = 0; k < b->count; k++) {
    int32_t m = b->members[k];
    if (m == root) continue;
    const PartHot &p = fr.hot[m];
    if (p.v[0] != rp.v[0] || p.v[1] != rp.v[1] || p.v[2] != rp.v[2]) memcpy(b->v, p.v, sizeof b->v);
    if (p.w[0] != rp.w[0] || p.w[1] != rp.w[1] || p.w[2] != rp.w[2]) memcpy(b->w, p.w, sizeof b->w);
  }
  // A velocity that is not a number would carry the assembly off to NaN: it reads as rest.
  for (int k = 0; k < 3; k++) {
    if (!std::isfinite(b->v[k])) b->v[k] = 0;
    if (!std::isfinite(b->w[k])) b->w[k] = 0;
  }
  com_from(b, [](int32_t i) -> const float * { return g_sim.frame.hot[i].position; });
}

// Assembly b of joined parts, just filled: its anchored members seed its settling, and a free
// member moved from outside since the last step leads it this step. No record has changed since
// bodies_begin (an assembly settled here moves only its own members), so the comparison
// bodies_begin made of pose and previous pose still holds.
static void lead_moved_member(Body *b) {
  SimFrame &fr = g_sim.frame;
  if (b->count <= 1 || b->kind == BODY_DRIVEN) return;
  int32_t cand = -1;
  for (int32_t k = 0; k < b->count; k++) {
    int32_t m = b->members[k];
    const int32_t bits = fr.hot[m].bits;
    if (bits & HOT_ANCHORED) {
      fr.fixedp[m] = 1;
    } else if (cand < 0 && (bits & HOT_PREV_VALID) && (bits & HOT_POSE_MOVED)) {
      cand = m;
    }
  }
  if (cand >= 0 && b->kind == BODY_FREE && b->root != cand) {
    b->root = cand;
    bodies_settle(b);
    // The members were placed again: part_boxes holds their boxes from here.
    for (int32_t k = 0; k < b->count; k++) {
      int32_t m = b->members[k];
      part_aabb(fr.parts[m], fr.pbox[m].lo, fr.pbox[m].hi);
      fr.snap_ok[m] = SNAP_NONE;
    }
  }
}

// Merges the ascending lists a (na) and b (nb) into out.
static int32_t merge_lists(const int32_t *a, int32_t na, const int32_t *b, int32_t nb, int32_t *out) {
  int32_t i = 0, j = 0, o = 0;
  while (i < na && j < nb) out[o++] = a[i] < b[j] ? a[i++] : b[j++];
  while (i < na) out[o++] = a[i++];
  while (j < nb) out[o++] = b[j++];
  return o;
}

// Part i's lone mark (SimFrame::lone) from its joints and flags.
static uint8_t lone_mark(int32_t i) {
  const SimFrame &fr = g_sim.frame;
  return fr.adj_head[i] >= 0 ? LONE_NOT : fr.part_flags[i] ? LONE_FLAGGED : LONE_PLAIN;
}

int bodies_build() {
  SimFrame &fr = g_sim.frame;
  SimGraph &gr = g_sim.graph;
  const int32_t n = fr.nparts;
  // At most one assembly a part: the assembly arrays grow once here, not per assembly. The
  // lists take the parts alone first and the assemblies of joined parts after them (2n + 2).
  if (!grow(&fr.adj_next, &fr.cap_adj, 2 * gr.nedges + 1, 64) || !grow(&gr.bodies, &gr.cap_bodies, n + 1, 64) ||
      !grow(&gr.free_list, &gr.cap_free, 2 * n + 2, 64) || !grow(&gr.busy, &gr.cap_busy, 2 * n + 2, 64) ||
      !grow(&gr.multi, &gr.cap_multi, 3 * (n + 1), 64) ||
      !grow(&gr.built_edges, &gr.cap_built_edges, 2 * gr.nedges + 1, 64)) {
    gr.built_serial = 0;
    return 0;
  }
  // The grouping depends on the part list, the parts' flags and the joints' part pairs alone:
  // when all are the last step's (and that step grouped this list), the members, assembly
  // indices and joint lists stay as they were.
  bool keep = !g_sim.reference && fr.list_same && gr.built_serial != 0 && gr.built_serial + 1 == g_sim.gather.serial &&
              gr.built_memb == fr.memb && gr.nbuilt_edges == gr.nedges;
  for (int32_t j = 0; keep && j < gr.nedges; j++)
    keep = gr.built_edges[2 * j] == gr.edges[j].a && gr.built_edges[2 * j + 1] == gr.edges[j].b;
  gr.built_serial = 0;
  gr.kept = keep;
  int32_t *sfree = gr.free_list + n + 1, *sbusy = gr.busy + n + 1; // the parts alone's lists
  int32_t nsfree = 0, nsbusy = 0, nmulti = 0;
  if (keep) {
    if (n > 0) memset(fr.fixedp, 0, sizeof(int32_t) * static_cast<size_t>(n));
    nmulti = gr.nmulti;
    // A part alone whose compact copy did not change keeps its assembly record too when it is
    // anchored: nothing in a step writes the record of a fixed assembly but bodies_com, and only
    // for a part a pass placed, which marks its copy (HOT_BOX_MOVED) and so changes it.
    // Those are marked and the other parts alone picked (to be filled) in one pass, eight parts
    // at a time (0x80 in the byte of each part), from the lone marks of the grouping kept.
    uint8_t *pbits = fr.pbits;
    const uint8_t *lone = fr.lone;
#if defined(VEK_TESTING) || defined(VEK_ASSERT)
    for (int32_t i = 0; i < n; i++)
      if (lone[i] != lone_mark(i)) {
        fprintf(stderr, "physics: the lone mark of part %d is not its grouping's\n", static_cast<int>(i));
        abort();
      }
#endif
    constexpr int32_t kKeeps = HOT_SAME | HOT_ANCHORED;
    static_assert(HOT_ALONE == 0x80 >> 1, "a word's mark, shifted once, is HOT_ALONE");
    int32_t *pick = fr.pick, nfill = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t bits = bytes8(pbits + i), marks = bytes8(lone + i);
      const uint64_t plain = ~bytes_set(marks ^ bytes_each(LONE_PLAIN)) & bytes_each(0x80);
      const uint64_t keeps = ~bytes_set((bits & bytes_each(kKeeps)) ^ bytes_each(kKeeps)) & bytes_each(0x80);
      bytes8_put(pbits + i, bits | ((plain & keeps) >> 1));
      for (uint64_t m = bytes_set(marks) & ~(plain & keeps); m != 0; m &= m - 1)
        pick[nfill++] = i + static_cast<int32_t>(__builtin_ctzll(m) >> 3);
    }
    for (; i < n; i++) {
      const int32_t bits = pbits[i];
      const bool keeps = lone[i] == LONE_PLAIN && (bits & kKeeps) == kKeeps;
      pbits[i] = static_cast<uint8_t>(bits | (keeps ? HOT_ALONE : 0));
      pick[nfill] = i;
      nfill += lone[i] != LONE_NOT && !keeps ? 1 : 0;
    }
    for (int32_t k = 0; k < nfill; k++) {
      const int32_t bi = fr.body_of[fr.pick[k]];
      body_fill(&gr.bodies[bi], bi, sfree, &nsfree, sbusy, &nsbusy);
    }
  } else {
    for (int32_t i = 0; i < n; i++) {
      fr.uf[i] = i;
      fr.adj_head[i] = -1;
      fr.fixedp[i] = 0;
      fr.body_of[i] = -1;
    }
    for (int32_t j = 0; j < gr.nedges; j++) {
      int32_t a = gr.edges[j].a, b = gr.edges[j].b;
      int32_t ra = find(a), rb = find(b);
      if (ra != rb) fr.uf[ra] = rb;
      fr.adj_next[2 * j] = fr.adj_head[a];
      fr.adj_head[a] = 2 * j;
      fr.adj_next[2 * j + 1] = fr.adj_head[b];
      fr.adj_head[b] = 2 * j + 1;
    }
    for (int32_t i = 0; i < n; i++) fr.lone[i] = lone_mark(i);
    // The member counts of the assemblies of joined parts, at their union-find roots (queue and
    // visited serve as scratch; settling sets them up afresh for each assembly it visits). A part
    // without joints is its own root and an assembly alone, which most parts are.
    int32_t *count_at = fr.queue, *seen = fr.visited;
    for (int32_t j = 0; j < gr.nedges; j++)
      for (int32_t x : {gr.edges[j].a, gr.edges[j].b}) {
        seen[x] = 0;
        count_at[find(x)] = 0;
      }
    for (int32_t j = 0; j < gr.nedges; j++)
      for (int32_t x : {gr.edges[j].a, gr.edges[j].b})
        if (!seen[x]) {
          seen[x] = 1;
          count_at[find(x)]++;
        }

    // Assemblies in the order of their lowest part index, each member slice in part order: a
    // part alone is made whole at once, the assemblies of joined parts once all their members
    // are in. Nothing has moved since bodies_begin, so this reads the compact copy alone.
    int32_t off = 0;
    gr.nbodies = 0;
    for (int32_t i = 0; i < n; i++) {
      if (fr.adj_head[i] < 0) {
        const int32_t bi = gr.nbodies++;
        Body *b = &gr.bodies[bi];
        fr.body_of[i] = bi;
        b->members = fr.memb + off;
        fr.memb[off++] = i;
        b->count = 1;
        body_fill(b, bi, sfree, &nsfree, sbusy, &nsbusy);
        continue;
      }
      const int32_t r = find(i);
      if (fr.body_of[r] < 0) {
        const int32_t bi = gr.nbodies++;
        Body *b = &gr.bodies[bi];
        b->members = fr.memb + off;
        b->count = 0;
        off += count_at[r];
        fr.body_of[r] = bi;
        gr.multi[nmulti++] = bi;
      }
      const int32_t bi = fr.body_of[r];
      fr.body_of[i] = bi;
      Body *b = &gr.bodies[bi];
      b->members[b->count++] = i;
    }
    gr.nmulti = nmulti;
  }
  // The assemblies of joined parts, and the lists of both kinds merged in assembly order (the
  // output never overtakes the parts alone's list it reads, which lies n + 1 places on).
  // Their records lie a few assemblies apart and their members' copies further still, so both
  // are asked for ahead: the record first, then (once it is at hand) the copies it names.
  int32_t *mfree = gr.multi + n + 1, *mbusy = gr.multi + 2 * (n + 1);
  int32_t nmfree = 0, nmbusy = 0;
  constexpr int32_t kMultiAhead = 8, kMembersAhead = 4;
  for (int32_t q = 0; q < nmulti; q++) {
    if (q + kMultiAhead < nmulti) __builtin_prefetch(&gr.bodies[gr.multi[q + kMultiAhead]]);
    // (The copies of one that slept are most likely the same again: only its bits are read.)
    if (q + kMultiAhead / 2 < nmulti && !(keep && sleep_slept(gr.multi[q + kMultiAhead / 2]))) {
      const Body &ahead = gr.bodies[gr.multi[q + kMultiAhead / 2]];
      for (int32_t k = 0; k < ahead.count && k < kMembersAhead; k++) __builtin_prefetch(&fr.hot[ahead.members[k]]);
    }
    const int32_t bi = gr.multi[q];
    // An assembly asleep at the last step's end was at a fixed point: it is free, and its record
    // holds the root, velocities and centre of mass that body_fill makes of its members' copies.
    // While every copy is the same again, it keeps that record; with no anchored or moved member
    // there is nothing for lead_moved_member to do either.
    if (keep && sleep_slept(bi)) {
      const Body &b = gr.bodies[bi];
      bool same = true;
      for (int32_t k = 0; k < b.count && same; k++) same = (fr.pbits[b.members[k]] & HOT_SAME) != 0;
      if (same) {
        mfree[nmfree++] = bi;
        mbusy[nmbusy++] = bi;
        continue;
      }
    }
    body_fill(&gr.bodies[bi], bi, mfree, &nmfree, mbusy, &nmbusy);
    // While its record and its members' copies are at hand (an assembly of joined parts is
    // always on the busy list, and settling one touches no other).
    lead_moved_member(&gr.bodies[bi]);
  }
  gr.nfree = merge_lists(sfree, nsfree, mfree, nmfree, gr.free_list);
  gr.nbusy = merge_lists(sbusy, nsbusy, mbusy, nmbusy, gr.busy);

  for (int32_t j = 0; j < gr.nedges; j++) {
    gr.built_edges[2 * j] = gr.edges[j].a;
    gr.built_edges[2 * j + 1] = gr.edges[j].b;
  }
  gr.nbuilt_edges = gr.nedges;
  gr.built_memb = fr.memb;
  gr.built_serial = fr.from_gather ? g_sim.gather.serial : 0;
  fr.boxes_hold = true;
  return 1;
}

// ---- Holding -------------------------------------------------------------------------------

void bodies_hold_part(Instance *part) {
  int i = part_index(part);
  if (i < 0) return;
  g_sim.frame.fixedp[i] = 1;
  Body *b = &g_sim.graph.bodies[g_sim.frame.body_of[i]];
  if (b->kind == BODY_FREE) b->kind = BODY_HELD;
}

void bodies_hold_parts_in(Instance *inst) {
  // Depth first without recursion: script-made trees may be far deeper than the stack allows.
  SimGather &ga = g_sim.gather;
  if (!inst || !grow(&ga.hold_stack, &ga.cap_hold_stack, 1, 32)) return;
  int32_t depth = 0;
  ga.hold_stack[depth++] = {inst, 0, 0};
  while (depth > 0) {
    SimWalkLevel &top = ga.hold_stack[depth - 1];
    if (top.next >= top.inst->child_count) {
      depth--;
      continue;
    }
    Instance *c = top.inst->children[top.next++];
    if (part_index(c) >= 0) bodies_hold_part(c);
    if (c->child_count == 0) continue;
    if (!grow(&ga.hold_stack, &ga.cap_hold_stack, depth + 1, 32)) return;
    ga.hold_stack[depth++] = {c, 0, 0};
  }
}

// ---- Frames --------------------------------------------------------------------------------

int bodies_attach_numbers(const Instance *att, float pos[3], float ori[3]) {
  if (!att || !att->class_name || strcmp(att->class_name, "Attachment") != 0 || !att->parent ||
      !att->parent->is_part)
    return 0;
  const Ids &id = ids();
  const PropSlot *ps = prop_get(att, id.Position);
  for (int k = 0; k < 3; k++) pos[k] = ps ? finite_or0(ps->v[k]) : 0.0f;
  if (!ori) return 1; // the orientation's slot is a line of its own, read only when wanted
  const PropSlot *os = prop_get(att, id.Orientation);
  for (int k = 0; k < 3; k++) ori[k] = os ? finite_or0(os->v[k]) : 0.0f;
  return 1;
}

int bodies_attach_local(const Instance *att, float pos[3], Mat3 *rot) {
  float o[3];
  if (!bodies_attach_numbers(att, pos, rot ? o : nullptr)) return 0;
  if (rot) geom_rot_matrix(o, rot);
  return 1;
}

void bodies_attach_place(const Instance *parent, const float lpos[3], const float lori[3], float pos[3], Mat3 *rot) {
  Mat3 Rp;
  geom_rot_matrix(parent->orientation, &Rp);
  float t[3];
  mat_vec(&Rp, lpos, t);
  for (int k = 0; k < 3; k++) pos[k] = parent->position[k] + t[k];
  if (rot) {
    Mat3 lr;
    geom_rot_matrix(lori, &lr);
    mat3_mul(&Rp, &lr, rot);
  }
}

int bodies_attach_world(const Instance *att, float pos[3], Mat3 *rot) {
  float lp[3], lo[3];
  if (!bodies_attach_numbers(att, lp, rot ? lo : nullptr)) return 0;
  bodies_attach_place(att->parent, lp, lo, pos, rot);
  return 1;
}
