// test_part_boxes.cpp - The step's shared part boxes: made once while the assemblies are built,
// they must follow every part a pass of the step places afterwards, or the contact pass meets
// an anchored part where it stood before the pass moved it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "body.h"
#include "character.h"
#include "contacts.h"
#include "instance.h"
#include "sim.h"
#include "simscene.h"
#include "state.h"

namespace {

// An NPC with an anchored root and an anchored hat: the humanoid pass puts the hat's Handle at
// the root each step (the HatAttachment 0.5 below the Handle's centre goes 2.1 above the root,
// so the Handle's centre is 2.6 above the root). The Handle is 4 x 1 x 4 and joined to nothing:
// an assembly of its own that never moves by itself. A 2-stud box falls onto it or the ground.
std::string scene(float root_x, float root_y) {
  return "part ground pos=0,-0.5,0 size=400,1,400 anchored\n"
         "part box pos=0,12,0 size=2,2,2\n"
         "new Model npc\nnew Humanoid hum parent=npc\n"
         "part HumanoidRootPart parent=npc pos=" +
         std::to_string(root_x) + "," + std::to_string(root_y) +
         ",0 size=2,2,1 anchored\n"
         "new Accessory hat parent=npc\npart Handle parent=hat pos=50,50,50 size=4,1,4 anchored\n"
         "new Attachment HatAttachment parent=Handle Position=0,-0.5,0\n";
}

struct Case {
  const char *name;
  float root_from[2], root_to[2]; // the root's x and y before and from frame 30
  float box_end[2];               // the box's x and y at the end, worked out by hand
};

struct BoxRun {
  std::vector<uint32_t> trace; // the box's position bits after every frame
  float end[2];
};

BoxRun run_case(const Case &c, int reference) {
  g_sim.reference = reference;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err;
  EXPECT_TRUE(scene_load(&sc, scene(c.root_from[0], c.root_from[1]).c_str(), &err)) << err;
  for (Instance *inst : sc.all)
    if (!strcmp(inst->class_name, "Humanoid")) inst->health = inst->max_health = 100;
  Instance *root = scene_find(&sc, "HumanoidRootPart"), *box = scene_find(&sc, "box");
  BoxRun r{};
  for (int f = 1; f <= 60; f++) {
    if (f == 30) root->position[0] = c.root_to[0], root->position[1] = c.root_to[1];
    scene_step(&sc, f);
    for (int k = 0; k < 3; k++) {
      uint32_t b;
      std::memcpy(&b, &box->position[k], 4);
      r.trace.push_back(b);
    }
  }
  r.end[0] = box->position[0], r.end[1] = box->position[1];
  g_sim.reference = 0;
  scene_free(&sc);
  return r;
}

} // namespace

// Only frame 30 sees the Handle's new place before the next step's records do: a contact pass
// that took the Handle's box from before the humanoid pass placed it resolves that frame
// against the old place, and the trace parts from the plain scan's.
TEST(PartBoxes, PartsPlacedByTheHumanoidPassMeetTheContacts) {
  const Case cases[] = {
      // The box rests on the Handle's top (root 3 + 2.6 + 0.5 = 6.1, box centre 7.1); the root
      // rises by 1, the Handle with it, and the box is pushed up by the 1 it now sinks in: 8.1.
      {"lifted", {0, 3}, {0, 4}, {0, 8.1f}},
      // The box rests on the ground (centre 1); the Handle comes in from the side at centre
      // height -1.1 + 2.6 = 1.5 with its near face at x = 2.5 - 2 = 0.5: it overlaps the box by
      // 0.5 along x, 1 along y and 2 along z, so the box goes 0.5 towards -x.
      {"slid in", {20, -1.1f}, {2.5f, -1.1f}, {-0.5f, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BoxRun fast = run_case(c, 0), plain = run_case(c, 1);
    EXPECT_NEAR(plain.end[0], c.box_end[0], 1e-4);
    EXPECT_NEAR(plain.end[1], c.box_end[1], 1e-4);
    ASSERT_EQ(fast.trace.size(), plain.trace.size());
    size_t first = 0;
    while (first < fast.trace.size() && fast.trace[first] == plain.trace[first]) first++;
    EXPECT_EQ(first, fast.trace.size()) << "first difference: frame " << first / 3 + 1 << " axis " << first % 3;
  }
}

// The write-back after the step skips the records of anchored parts alone in their assembly that
// nothing moved; a part a script moved between steps, or that the humanoid pass placed, must
// still get its pose copied into prev_position and prev_orientation.
TEST(PartBoxes, MovedAnchoredPartsGetTheirPreviousPoseWritten) {
  struct Mover {
    const char *name, *part;
    bool by_script; // moved by a script between steps; otherwise the root moves and the hat follows
  };
  const Mover movers[] = {{"script", "ground", true}, {"humanoid pass", "Handle", false}};
  for (const Mover &m : movers) {
    SCOPED_TRACE(m.name);
    Scene sc;
    std::string err;
    ASSERT_TRUE(scene_load(&sc, scene(20, 3).c_str(), &err)) << err;
    for (Instance *inst : sc.all)
      if (!strcmp(inst->class_name, "Humanoid")) inst->health = inst->max_health = 100;
    Instance *part = scene_find(&sc, m.part);
    scene_step(&sc, 1);
    scene_step(&sc, 2);
    if (m.by_script) {
      part->position[2] += 3;
      part->orientation[1] = 30;
    } else {
      scene_find(&sc, "HumanoidRootPart")->position[2] += 3;
    }
    scene_step(&sc, 3);
    EXPECT_EQ(part->prev_valid, 1);
    EXPECT_EQ(std::memcmp(part->prev_position, part->position, sizeof part->position), 0);
    EXPECT_EQ(std::memcmp(part->prev_orientation, part->orientation, sizeof part->orientation), 0);
    EXPECT_FLOAT_EQ(part->position[2], 3); // both start at z = 0
    scene_free(&sc);
  }
}

// The walk of the tree fills the compact copy, the boxes and the character's and vehicle's marks
// while it lists the parts; bodies_begin given any other list fills them itself. Both must agree
// byte for byte: the character model nested in a folder with parts at several depths (one part
// is the model itself, with a part below it), and a vehicle (the Models round its VehicleSeat)
// with a part nested under another part.
TEST(PartBoxes, TheWalkFillsWhatBodiesBeginWould) {
  struct Layout {
    const char *name, *text, *model, *seat;
  };
  const char *world =
      "part ground pos=0,-0.5,0 size=400,1,400 anchored\n"
      "new Folder f\nnew Model me parent=f\npart HumanoidRootPart parent=me pos=0,3,0 size=2,2,1\n"
      "part arm parent=me pos=1,3,0 size=1,2,1 rot=0,30,0\npart glove parent=arm pos=1,2,0 size=1,1,1\n"
      "part lone parent=f pos=5,1,5 size=1,1,1 rot=10,20,30\n"
      "new Model car\nnew Model body parent=car\npart seat class=VehicleSeat parent=body pos=9,1,0 size=2,1,2\n"
      "part wheel parent=seat pos=9,0,2 size=1,1,1\npart hull parent=car pos=9,0,0 size=4,1,6 anchored\n"
      "part self pos=-9,2,0 size=2,2,2\npart inner parent=self pos=-9,4,0 size=1,1,1\n";
  const Layout layouts[] = {
      {"nobody", world, nullptr, nullptr},
      {"model in a folder", world, "me", nullptr},
      {"a part as the model", world, "self", nullptr},
      {"in a vehicle", world, "me", "seat"},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.name);
    Scene sc;
    std::string err;
    ASSERT_TRUE(scene_load(&sc, l.text, &err)) << err;
    g_engine.character = CharacterState{};
    g_engine.character.model = l.model ? scene_find(&sc, l.model) : nullptr;
    g_engine.character.seat = l.seat ? scene_find(&sc, l.seat) : nullptr;
    if (l.seat) {
      ASSERT_NE(phys_vehicle_model(), nullptr);
    }
    Instance **got = nullptr;
    int terrain = 0;
    int n = bodies_gather(&got, &terrain);
    ASSERT_GT(n, 0);
    ASSERT_EQ(bodies_begin(got, n), 1);
    std::vector<int32_t> flags(g_sim.frame.part_flags, g_sim.frame.part_flags + n);
    std::vector<PartHot> walked(g_sim.frame.hot, g_sim.frame.hot + n);
    std::vector<PartBox> boxes(g_sim.frame.pbox, g_sim.frame.pbox + n);
    std::vector<Instance *> copy(got, got + n); // another list: bodies_begin reads the records
    ASSERT_EQ(bodies_begin(copy.data(), n), 1);
    EXPECT_EQ(std::memcmp(flags.data(), g_sim.frame.part_flags, sizeof(int32_t) * n), 0);
    EXPECT_EQ(std::memcmp(walked.data(), g_sim.frame.hot, sizeof(PartHot) * n), 0);
    EXPECT_EQ(std::memcmp(boxes.data(), g_sim.frame.pbox, sizeof(PartBox) * n), 0);
    // The marks themselves, by hand: the model's parts and whatever lies below them.
    for (int i = 0; i < n; i++) {
      const char *name = copy[i]->name;
      bool in_char = l.model && (!strcmp(l.model, "me") ? !strcmp(name, "HumanoidRootPart") || !strcmp(name, "arm") ||
                                                              !strcmp(name, "glove")
                                                        : !strcmp(name, "self") || !strcmp(name, "inner"));
      bool in_vehicle = l.seat && (!strcmp(name, "seat") || !strcmp(name, "wheel") || !strcmp(name, "hull"));
      EXPECT_EQ(flags[i], (in_char ? PART_IN_CHAR : 0) | (in_vehicle ? PART_IN_VEHICLE : 0)) << name;
    }
    g_sim.gather.gathered = 0;
    g_engine.character = CharacterState{};
    scene_free(&sc);
  }
}

// Gathers the world's parts into *got (count of them) and begins the assemblies with that list:
// every part's box as filed must be part_aabb's, bit for bit.
static void gather_with_boxes(int count, Instance ***got) {
  int terrain = 0;
  const int n = bodies_gather(got, &terrain);
  ASSERT_EQ(n, count);
  ASSERT_EQ(bodies_begin(*got, n), 1);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE((*got)[i]->name);
    PartBox want;
    part_aabb((*got)[i], want.lo, want.hi);
    EXPECT_EQ(std::memcmp(&want, &g_sim.frame.pbox[i], sizeof want), 0);
  }
}

// The gather makes the box of a part that is not turned from the pose and sizes it has read, and
// leaves turned parts to part_aabb: every box it files must be part_aabb's, bit for bit, for the
// sizes and angles part_aabb treats specially (sizes that are not positive finite numbers halve
// to 0; an angle of minus zero is no turn).
TEST(PartBoxes, TheGatherMakesPartAabbsBoxes) {
  const float nan = std::nanf(""), inf = INFINITY, tiny = 1e-45f;
  struct Shape {
    const char *name;
    float size[3], orientation[3];
  };
  const Shape shapes[] = {
      {"plain", {2, 3, 4}, {0, 0, 0}},
      {"minus zero angles", {2, 3, 4}, {-0.0f, 0, -0.0f}},
      {"turned", {2, 3, 4}, {0, 30, 0}},
      {"not a number", {nan, 3, 4}, {0, 0, 0}},
      {"negative and minus zero", {-2, -0.0f, 4}, {0, 0, 0}},
      {"infinite", {inf, 1, -inf}, {0, 0, 0}},
      {"subnormal", {tiny, 3 * tiny, 1}, {0, 0, 0}},
      {"huge", {3e38f, 1, 1}, {0, 0, 0}},
      {"turned and not a number", {nan, 1, 1}, {0, 45, 0}},
  };
  Scene sc;
  std::string err;
  ASSERT_TRUE(scene_load(&sc, "", &err)) << err;
  std::vector<Instance *> made;
  for (const Shape &s : shapes) {
    Instance *p = scene_new(&sc, "Part", s.name, nullptr);
    p->position[0] = 1.25f, p->position[1] = -7.5f, p->position[2] = 1e7f;
    std::memcpy(p->size, s.size, sizeof p->size);
    std::memcpy(p->orientation, s.orientation, sizeof p->orientation);
    made.push_back(p);
  }
  for (int pass = 0; pass < 2; pass++) { // the first visit of the tree, then the kept one
    Instance **got = nullptr;
    ASSERT_NO_FATAL_FAILURE(gather_with_boxes(static_cast<int>(made.size()), &got));
    g_sim.gather.gathered = 0;
  }
  scene_free(&sc);
}

// A part's compact copy and box are made again only when its record changed since they were
// made. A record put back after a step to what it held before (here by hand, as a script that
// holds a falling part in place, pose and velocity, would) holds what it held then, but a pass
// of that step made the box from the pose it moved the part to, and the humanoid pass placed the
// hat's Handle at the NPC's root (moved before each step): the next step's copies must still be
// those of what the records hold.
TEST(PartBoxes, ARecordPutBackHasItsCopyMadeFromWhatItHolds) {
  Scene sc;
  std::string err;
  ASSERT_TRUE(scene_load(&sc, scene(20, 3).c_str(), &err)) << err;
  std::vector<Instance *> parts;
  for (Instance *inst : sc.all) {
    if (!strcmp(inst->class_name, "Humanoid")) inst->health = inst->max_health = 100;
    if (inst->is_part) parts.push_back(inst);
  }
  Instance *box = scene_find(&sc, "box"), *root = scene_find(&sc, "HumanoidRootPart");
  // The bytes of a record the step reads: from its frame index to its previous orientation.
  constexpr size_t first = offsetof(Instance, frame_index), bytes = kPartHotBytes - first;
  auto record = [](Instance *p) { return reinterpret_cast<unsigned char *>(p) + first; };
  scene_step(&sc, 1);
  for (int f = 2; f <= 8; f++) {
    SCOPED_TRACE(f);
    root->position[2] += 1;
    std::vector<std::vector<unsigned char>> held;
    for (Instance *p : parts) held.emplace_back(record(p), record(p) + bytes);
    const float y = box->position[1];
    scene_step(&sc, f);
    ASSERT_NE(box->position[1], y); // the step moved the box
    for (size_t k = 0; k < parts.size(); k++) std::memcpy(record(parts[k]), held[k].data(), bytes);
    Instance **got = nullptr;
    const int n = static_cast<int>(parts.size());
    ASSERT_NO_FATAL_FAILURE(gather_with_boxes(n, &got));
    for (int i = 0; i < n; i++) {
      SCOPED_TRACE(got[i]->name);
      const Instance *p = got[i];
      const PartHot &h = g_sim.frame.hot[i];
      EXPECT_EQ(std::memcmp(h.position, p->position, sizeof h.position), 0);
      EXPECT_EQ(std::memcmp(h.v, p->linear_velocity, sizeof h.v), 0);
      EXPECT_EQ(h.bits & HOT_BOX_MOVED, 0);
      EXPECT_EQ(g_sim.frame.pbits[i] & HOT_BOX_MOVED, 0);
    }
    g_sim.gather.gathered = 0;
  }
  scene_free(&sc);
}
