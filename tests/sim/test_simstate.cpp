// test_simstate.cpp - The simulation's state record: once released (engine shutdown), the next
// world steps and finds paths exactly as in a fresh program.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "body.h"
#include "instance.h"
#include "sim.h"
#include "simscene.h"
#include "simstate.h"

namespace {

// Every kind of state the record keeps: joint records (a weld, a motor hinge), constraints (a
// rope), assemblies resting on and falling onto each other (the contact broad phase), turned
// parts (the extents memo), and the ground the path finder lays its grid over.
const char *const kWorld = R"(gravity 192
part ground pos=0,-1,0 size=200,2,200 anchored
part wall pos=6,4,0 size=2,8,30 anchored
part top pos=0,20,0 size=2,2,2 anchored
part bob pos=0,13,0 size=1,1,1
new Attachment ta parent=top
new Attachment ba parent=bob
new RopeConstraint r Attachment0=ta Attachment1=ba Length=5
part pivot pos=-20,5,0 size=2,2,2 anchored
part arm pos=-20,5,-3 size=1,1,1
new Attachment a0 parent=pivot
new Attachment a1 parent=arm Position=0,0,3
new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=1 AngularVelocity=10 MotorMaxTorque=1 MotorMaxAcceleration=16
part big pos=-10,30,10 size=4,1,2
part small pos=-10,31,10 size=2,1,2 rot=0,90,0 vel=5,0,0
new WeldConstraint w Part0=big Part1=small
)";

// The bits of every part's position, orientation and velocities after each of 40 frames, then
// the points of a route around the wall.
std::vector<uint32_t> run_world() {
  std::string text = kWorld;
  for (int i = 0; i < 60; i++) { // a pile: crates dropped in columns, some of them turned
    std::string pos = std::to_string(-8 + (i % 6) * 1.5f) + "," + std::to_string(2 + (i / 6) * 1.2f) + "," +
                      std::to_string(-12 + (i % 4) * 0.7f);
    text += "part c" + std::to_string(i) + " pos=" + pos + " size=1,1,1" + (i % 5 == 0 ? " rot=0,30,10\n" : "\n");
  }
  Scene sc;
  std::string err;
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  std::vector<uint32_t> bits;
  auto take = [&](const float *v, int n) {
    for (int k = 0; k < n; k++) {
      uint32_t b;
      std::memcpy(&b, &v[k], sizeof b);
      bits.push_back(b);
    }
  };
  for (int f = 1; f <= 40; f++) {
    scene_step(&sc, f);
    for (Instance *inst : sc.all) {
      if (!inst->is_part) continue;
      take(inst->position, 3), take(inst->orientation, 3);
      take(inst->linear_velocity, 3), take(inst->angular_velocity, 3);
    }
  }
  const float start[3] = {0, 0, -10}, goal[3] = {12, 0, 0};
  PathParams pp = {2, 5, 1, 0};
  std::vector<PathPoint> out(256);
  int n = -1;
  EXPECT_EQ(path_compute(start, goal, &pp, out.data(), 256, &n), PATH_OK);
  for (int i = 0; i < n; i++) take(&out[i].x, 3);
  scene_free(&sc);
  return bits;
}

TEST(StateRecord, AReleasedRecordStepsTheNextWorldAsAFreshOneDoes) {
  const std::vector<uint32_t> first = run_world();
  ASSERT_GT(g_sim.frame.nparts, 60) << "the step filled the record";
  ASSERT_GT(g_sim.graph.njs, 0);
  sim_state_release();
  EXPECT_EQ(g_sim.frame.parts, nullptr);
  EXPECT_EQ(g_sim.frame.cap, 0) << "a capacity kept past its freed array would let the next step write into it";
  EXPECT_EQ(g_sim.graph.njs, 0) << "joint records name serials, which the next world reuses";
  EXPECT_EQ(g_sim.paths.cells, nullptr);
  EXPECT_TRUE(g_sim.contacts.grid.slot.empty());
  // Twice: the second release starts from a record the first one cleared.
  for (int again = 1; again <= 2; again++) {
    EXPECT_EQ(run_world(), first) << "release " << again;
    sim_state_release();
  }
}

} // namespace
