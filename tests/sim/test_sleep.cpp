// test_sleep.cpp - Free assemblies at rest are passed over by the step, and whatever could reach
// them wakes them in time: every run must end bit for bit as the same run with sleeping turned
// off and as the plain all-pairs contact scan (which never sleeps).
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "character.h"
#include "instance.h"
#include "sim.h"
#include "simscene.h"
#include "simstate.h"
#include "sleep.h"
#include "state.h"
#include "local_character.h"
#include "tree_edit.h"

namespace {

// Two boxes standing on anchored plates (tops at y = 0.5, so a 2-stud box rests with its centre
// at 1.5): box1 turned 15 degrees with a small non-colliding box welded on top, box2 plain under
// an anchored lamp. Both rest from the first step, so both assemblies sleep from the second.
const char *kScene =
    "part plate1 pos=0,0,0 size=8,1,8 anchored\n"
    "part box1 pos=0,1.5,0 size=2,2,2 rot=0,15,0\n"
    "part top1 pos=0,3,0 size=1,1,1 nocollide\n"
    "new WeldConstraint w1 Part0=box1 Part1=top1\n"
    "part plate2 pos=20,0,0 size=8,1,8 anchored\n"
    "part box2 pos=20,1.5,0 size=2,2,2\n"
    "part lamp pos=20,14,0 size=1,1,1 anchored\n"
    "part far pos=-40,0,0 size=8,1,8 anchored\n";

constexpr int kChange = 30; // a case's change is made before this frame's step
constexpr int kFrames = 60;

struct Case {
  const char *name;
  const char *lines;                   // scene lines after kScene ("at 30 ..." for changes)
  std::function<void(Scene *)> change; // run before frame kChange, may be empty
  bool matters;                        // the change moves something: the run differs without it
  bool character;                      // a local character walks east from x = 10 along z = 0
};

enum Mode { SLEEPING, AWAKE, PLAIN };

struct Outcome {
  std::vector<uint32_t> bits; // every part's pose and velocities after every frame
  int asleep_before;          // assemblies asleep after frame kChange - 1
};

Instance *find(Scene *sc, const char *name) {
  Instance *inst = scene_find(sc, name);
  EXPECT_NE(inst, nullptr) << name;
  return inst;
}

Outcome run(const Case &c, Mode mode, bool with_change) {
  g_sim.reference = mode == PLAIN;
  g_sim.sleep.enabled = mode == SLEEPING;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err, text = kScene;
  if (with_change) text += c.lines;
  else
    for (const char *l = c.lines; *l;) { // the case's parts without its "at" lines
      const char *e = std::strchr(l, '\n');
      std::string line(l, e ? static_cast<size_t>(e - l) : std::strlen(l));
      if (line.rfind("at ", 0) != 0) text += line + "\n";
      l = e ? e + 1 : l + line.size();
    }
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  if (c.character) {
    add_local_character(&sc, 10, 3.5f);
    g_engine.character.move_dir[0] = with_change ? 1.0f : 0.0f;
  }
  Outcome r;
  r.asleep_before = -1;
  for (int f = 1; f <= kFrames; f++) {
    if (f == kChange && with_change && c.change) c.change(&sc);
    scene_step(&sc, f);
    if (f == kChange - 1) r.asleep_before = g_sim.sleep.nasleep;
    for (Instance *inst : sc.all) {
      if (!inst->is_part) continue;
      const float *x = inst->position; // position, size, orientation, velocities back to back
      for (int k = 0; k < 15; k++) {
        uint32_t b;
        std::memcpy(&b, &x[k], 4);
        r.bits.push_back(b);
      }
    }
  }
  g_sim.reference = 0;
  g_sim.sleep.enabled = true;
  char_forget_ground();
  g_engine.character = CharacterState{};
  scene_free(&sc);
  return r;
}

size_t first_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

} // namespace

TEST(Sleep, EveryWakeCauseEndsAsWithoutSleeping) {
  const Case cases[] = {
      {"nothing changes", "", nullptr, false, false},
      // Written from outside as a script, a replication or an explosion would.
      {"moved up", "at 30 box2 pos=20,6,0\n", nullptr, true, false},
      {"given a velocity", "at 30 box2 vel=3,40,5\n", nullptr, true, false},
      {"given a spin", "at 30 box2 angvel=0,3,1\n", nullptr, true, false},
      {"grown into its plate", "at 30 box2 size=3,3,3\n", nullptr, true, false},
      {"flattened to the same volume", "at 30 box2 size=4,1,2\n", nullptr, true, false},
      {"stops colliding", "at 30 box2 collide=0\n", nullptr, true, false},
      {"turned", "at 30 box1 rot=0,40,0\n", nullptr, true, false},
      {"welded box given a velocity", "at 30 top1 vel=2,30,-4\n", nullptr, true, false},
      // Its anchored support changes.
      {"plate moved away", "at 30 plate2 pos=31,0,0\n", nullptr, true, false},
      {"plate lowered", "at 30 plate2 size=8,0.2,8\n", nullptr, true, false},
      {"plate unanchored", "at 30 plate2 anchored=0\n", nullptr, true, false},
      // The same volume and mass in another shape: only the box tells the change.
      {"plate reshaped, a rock falling onto its new end", "part rock pos=30,40,0 size=1,1,1\nat 30 plate2 size=32,1,2\n",
       nullptr, true, false},
      {"plate stops colliding", "at 30 plate2 collide=0\n", nullptr, true, false},
      {"plate removed", "", [](Scene *sc) { detach(find(sc, "plate2")); }, true, false},
      // The sleeper itself leaves and comes back higher up (the part list changes).
      {"removed and put back", "",
       [](Scene *sc) {
         Instance *b = find(sc, "box2");
         Instance *world = b->parent;
         detach(b);
         b->position[1] = 8;
         attach(world, b);
       },
       true, false},
      // Joints and constraints.
      {"weld turned off", "at 30 w1 Enabled=0\n", nullptr, true, false},
      {"welded to a falling part",
       "part drop pos=23,5,0 size=1,1,1 nocollide\nnew WeldConstraint w2 Part0=box2 Part1=drop Enabled=0\n"
       "at 30 w2 Enabled=1\n",
       nullptr, true, false},
      {"rope turned on",
       "new Attachment a0 parent=lamp\nnew Attachment a1 parent=box2\n"
       "new RopeConstraint rope Attachment0=a0 Attachment1=a1 Length=5 Enabled=0\nat 30 rope Enabled=1\n",
       nullptr, true, false},
      // What every assembly's step reads: the gravity turned upwards, and shorter frames.
      {"gravity reversed", "", [](Scene *) { g_engine.gravity = -50; }, true, false},
      {"shorter frames", "", [](Scene *sc) { sc->dt = 1.0f / 120; }, false, false},
      // Other free parts reach it: one dropped from above (it lands on box1 around frame 37),
      // one sliding along a rail into box2 once it is pushed.
      {"dropped on", "part rock pos=0,40,0 size=1,1,1\n", nullptr, false, false},
      {"slid into", "part rail pos=12,0,0 size=8,1,1 anchored\npart puck pos=13,1,0 size=1,1,1\nat 30 puck vel=40,0,0\n",
       nullptr, true, false},
      // The local character walks into box2 from frame 30 on.
      {"character walks in", "part ground pos=10,-0.5,0 size=40,1,8 anchored\n",
       [](Scene *) {}, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome sleeping = run(c, SLEEPING, true), awake = run(c, AWAKE, true), plain = run(c, PLAIN, true);
    EXPECT_TRUE(sleeping.bits == awake.bits) << "first difference at value " << first_difference(sleeping.bits, awake.bits);
    EXPECT_TRUE(sleeping.bits == plain.bits) << "first difference at value " << first_difference(sleeping.bits, plain.bits);
    // Both boxes' assemblies slept when the change came (and never with sleeping off).
    EXPECT_GE(sleeping.asleep_before, 2);
    EXPECT_EQ(awake.asleep_before, 0);
    if (c.matters) {
      EXPECT_NE(run(c, SLEEPING, false).bits, sleeping.bits) << "the change moved nothing";
    }
  }
}

// A part's box that met no sleeper's reach, grown a little, is kept: a later box inside it is
// not looked up again while no sleeper has been filed since, but one outside it still is.
TEST(Sleep, AClearBoxPassesOverOnlyTheBoxesInsideIt) {
  Scene sc;
  std::string err;
  ASSERT_TRUE(scene_load(&sc, kScene, &err)) << err;
  for (int f = 1; f <= 5; f++) scene_step(&sc, f);
  SimSleep &s = g_sim.sleep;
  ASSERT_GE(s.nasleep, 2);
  const Instance *box2 = find(&sc, "box2");
  const int32_t far = find(&sc, "far")->frame_index, bi = g_sim.frame.body_of[box2->frame_index];
  ASSERT_EQ(s.state[static_cast<size_t>(bi)], SLEEP_ASLEEP);
  // As the contact pass would ask, on behalf of part `far` (which never asks itself).
  s.phase = SLEEP_PH_CONTACTS;
  const float lo[3] = {-100, 50, 0}, hi[3] = {-99, 51, 1};
  sleep_reach_check_part(far, lo, hi);
  ASSERT_LT(static_cast<size_t>(far), s.clear.size());
  EXPECT_EQ(s.clear[static_cast<size_t>(far)].version, s.table_version) << "the clear box was not kept";
  const float lo2[3] = {-99.8f, 50.1f, 0.2f}, hi2[3] = {-98.9f, 51.2f, 1.1f};
  sleep_reach_check_part(far, lo2, hi2);
  EXPECT_EQ(s.state[static_cast<size_t>(bi)], SLEEP_ASLEEP);
  // Far outside the clear box, on box2: it wakes.
  const float lo3[3] = {19.5f, 1, -0.5f}, hi3[3] = {20.5f, 2, 0.5f};
  sleep_reach_check_part(far, lo3, hi3);
  EXPECT_NE(s.state[static_cast<size_t>(bi)], SLEEP_ASLEEP);
  s.phase = SLEEP_PH_NONE;
  scene_free(&sc);
}
