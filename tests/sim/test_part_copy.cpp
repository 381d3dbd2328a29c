// test_part_copy.cpp - The compact copy of each part that the step makes from the records: a part
// whose copy is the last step's bit for bit is marked HOT_SAME, and the assemblies and sleeping
// keep what they made of it. Any write of a field the copy holds or is made from must clear the
// mark, however small; nothing else may.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "body.h"
#include "instance.h"
#include "sim.h"
#include "simscene.h"
#include "state.h"

namespace {

// The marks of every part after one gather of the world as it stands (the kept visit from the
// second gather on, as in the step).
std::string marks_after_gather() {
  Instance **parts = nullptr;
  int terrain = 0;
  const int n = bodies_gather(&parts, &terrain);
  EXPECT_GT(n, 0);
  EXPECT_EQ(bodies_begin(parts, n), 1);
  std::string marks;
  for (int i = 0; i < n; i++) marks += (g_sim.frame.pbits[i] & HOT_SAME) ? 's' : '-';
  g_sim.gather.gathered = 0;
  return marks;
}

struct Write {
  const char *name;
  void (*apply)(Instance *box);
};

} // namespace

// Each write as a script, a replication, the studio or a test makes it: a plain store into the
// record. The box has the second frame index; the plate before it and the lamp after it are
// left alone and must keep their marks.
TEST(PartCopy, EveryWriteOfWhatTheCopyHoldsClearsTheSameMark) {
  const Write writes[] = {
      {"position by one unit in the last place",
       [](Instance *b) { b->position[1] = std::nextafter(b->position[1], 9.0f); }},
      {"a velocity", [](Instance *b) { b->linear_velocity[2] = 0.5f; }},
      {"a velocity of minus zero", [](Instance *b) { b->linear_velocity[0] = -0.0f; }},
      {"a spin", [](Instance *b) { b->angular_velocity[1] = 1; }},
      {"grown (mass and volume)", [](Instance *b) { b->size[0] = 2.5f; }},
      {"made massless", [](Instance *b) { b->massless = 1; }},
      {"anchored", [](Instance *b) { b->anchored = 1; }},
      {"stops colliding", [](Instance *b) { b->can_collide = 0; }},
      {"turned (its previous pose no longer holds)", [](Instance *b) { b->orientation[1] = 10; }},
      {"previous pose forgotten", [](Instance *b) { b->prev_valid = 0; }},
      {"previous position moved", [](Instance *b) { b->prev_position[0] = 3; }},
  };
  const char *world = "part plate pos=0,0,0 size=8,1,8 anchored\n"
                      "part box pos=0,1.5,0 size=2,2,2\n"
                      "part lamp pos=0,9,0 size=1,1,1 anchored\n";
  for (const Write &w : writes) {
    SCOPED_TRACE(w.name);
    Scene sc;
    std::string err;
    ASSERT_TRUE(scene_load(&sc, world, &err)) << err;
    Instance *box = scene_find(&sc, "box");
    // The record as a finished step leaves it: its previous pose holds the pose.
    memcpy(box->prev_position, box->position, sizeof box->position);
    memcpy(box->prev_orientation, box->orientation, sizeof box->orientation);
    box->prev_valid = 1;
    marks_after_gather();
    EXPECT_EQ(marks_after_gather(), "sss") << "nothing was written";
    w.apply(box);
    EXPECT_EQ(marks_after_gather(), "s-s");
    EXPECT_EQ(marks_after_gather(), "sss") << "the copy was not made again";
    scene_free(&sc);
  }
}

namespace {

// A box resting on a plate, stepped until its record has held its snapshot for a while: the
// gather then takes it to hold it without reading it, unless a writer lists it.
struct Resting {
  Scene sc;
  Instance *box = nullptr;
  int frame = 0;
  Resting() {
    std::string err;
    EXPECT_TRUE(scene_load(&sc, "part plate pos=0,0,0 size=8,1,8 anchored\n"
                                "part box pos=0,1.5,0 size=2,2,2\n"
                                "part lamp pos=0,9,0 size=1,1,1 anchored\n",
                           &err))
        << err;
    box = scene_find(&sc, "box");
    step(20);
    EXPECT_EQ(g_sim.frame.snap_ok[box->frame_index], SNAP_HELD) << "the box is not at rest";
  }
  ~Resting() { scene_free(&sc); }
  void step(int frames) {
    for (int k = 0; k < frames; k++) scene_step(&sc, ++frame);
  }
};

} // namespace

// Whatever way the step learns of a write to a part at rest (its entry in the list, a list that
// overflowed and was dropped, or the scene tool's setter, which lists what it writes), the box
// thrown upwards leaves its plate in the next step.
TEST(PartCopy, AWriteToAPartAtRestIsSeenThroughTheChangeList) {
  struct Case {
    const char *name;
    void (*mark)(Resting *r);
  };
  const Case cases[] = {
      {"listed", [](Resting *r) { inst_phys_changed(r->box); }},
      {"listed, then the list overflowed",
       [](Resting *r) {
         inst_phys_changed(r->box);
         Instance *lamp = scene_find(&r->sc, "lamp");
         for (int k = 0; k <= (1 << 20); k++) inst_phys_changed(lamp);
         EXPECT_TRUE(g_phys_changes.all);
       }},
      {"the scene tool's setter", [](Resting *r) { ASSERT_TRUE(scene_set(&r->sc, r->box, "vel", "0,30,0")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Resting r;
    const float y = r.box->position[1];
    r.box->linear_velocity[1] = 30;
    c.mark(&r);
    r.step(1);
    EXPECT_GT(r.box->position[1], y + 0.3f);
    EXPECT_FALSE(g_phys_changes.all) << "the step took the list";
  }
}

// A writer that does not list its part is caught where the checks are built in.
TEST(PartCopyDeathTest, AnUnlistedWriteStopsTheCheckedBuilds) {
  if (!bodies_checks_unmarked_writes()) GTEST_SKIP() << "this build does not check";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Resting r;
        r.box->linear_velocity[1] = 30;
        r.step(1);
      },
      "record of part box .*changed without inst_phys_changed");
}

// The loops over the parts' bytes read them eight at a time. bytes_set must mark exactly the
// bytes that are not 0, whatever their neighbours hold (a carry or a high bit must not cross),
// and parts_pick8 must pick the same parts, in order, as the test made one part at a time,
// including the parts after the last whole word.
TEST(PartBytes, WordsOfEightPartsAnswerAsThePartsOneByOne) {
  for (int v = 0; v < 256; v++)
    for (uint8_t other : {uint8_t{0}, uint8_t{0x7f}, uint8_t{0x80}, uint8_t{0xff}}) {
      uint8_t b[8];
      memset(b, other, sizeof b);
      b[3] = static_cast<uint8_t>(v);
      const uint64_t m = bytes_set(bytes8(b));
      for (int k = 0; k < 8; k++)
        ASSERT_EQ((m >> (8 * k)) & 0xff, b[k] ? 0x80u : 0u) << "byte " << k << " value " << int(b[k]) << " beside " << int(other);
    }
  std::vector<uint8_t> bytes(27);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>((i * 37 + 11) % 5 == 0 ? 0x90 : i % 3);
  for (int n : {0, 5, 8, 16, 27}) {
    std::vector<int32_t> picked(static_cast<size_t>(n) + 1), want;
    const uint8_t *p = bytes.data();
    const int32_t k = parts_pick8(
        n, [p](int32_t i) { return bytes_set(bytes8(p + i) & bytes_each(0x90)); },
        [p](int32_t i) { return (p[i] & 0x90) != 0; }, picked.data());
    for (int i = 0; i < n; i++)
      if (bytes[static_cast<size_t>(i)] & 0x90) want.push_back(i);
    picked.resize(static_cast<size_t>(k));
    EXPECT_EQ(picked, want) << n << " parts";
  }
}
