// test_assembly.cpp - The joint graph, assemblies, hinges, constraints and the world step, on
// scenes of plain records.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "body.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "simscene.h"
#include "simstate.h"
#include "state.h"
#include "tree_edit.h"

namespace {

// A loaded scene that frees itself.
struct World {
  Scene sc;
  explicit World(const std::string &text) {
    std::string err;
    EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  }
  ~World() { scene_free(&sc); }
  Instance *operator[](const char *name) { return scene_find(&sc, name); }
  void step(int frames = 1) {
    for (int i = 0; i < frames; i++) scene_step(&sc, ++frame);
  }
  int frame = 0;
};

bool finite_part(const Instance *p) {
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(p->position[k]) || !std::isfinite(p->orientation[k]) ||
        !std::isfinite(p->linear_velocity[k]) || !std::isfinite(p->angular_velocity[k]))
      return false;
  return true;
}

double num(const Instance *inst, const char *prop) { return P_num(inst, prop_intern(prop)); }

// The rotation a part's orientation stands for.
Mat3 rot_of(const Instance *p) {
  Mat3 R;
  geom_rot_matrix(p->orientation, &R);
  return R;
}

// Steps the world made from scene `steps` times, its lists made afresh every step when afresh
// (each tree edit ends the keep), and answers what record(world, trace) added after each step.
// Worlds run one after the other: a world steps with the one physics state.
template <class Record>
std::vector<float> trace_world(const char *scene, int steps, bool afresh, Record record) {
  std::vector<float> trace;
  World w(scene);
  for (int f = 1; f <= steps; f++) {
    if (afresh) inst_tree_changed();
    w.step();
    record(w, trace);
  }
  return trace;
}

// The numbers a world left after each of `steps` steps (kept) against those another left
// (fresh): the same, bit for bit.
void expect_same_trace(const std::vector<float> &kept, const std::vector<float> &fresh, size_t steps) {
  ASSERT_EQ(kept.size(), fresh.size());
  const size_t per_step = fresh.size() / steps;
  for (size_t k = 0; k < fresh.size(); k++)
    ASSERT_EQ(memcmp(&kept[k], &fresh[k], sizeof(float)), 0)
        << "step " << k / per_step + 1 << ", number " << k % per_step << ": " << kept[k] << " against " << fresh[k];
}

} // namespace

// ---- Joint graph ---------------------------------------------------------------------------

TEST(Joints, WeldWithEqualFramesPlacesPart1OnPart0) {
  // C0 = C1 = (position (0, 1, 0), identity): rel_rot = I, rel_pos = C0.pos - C1.pos = 0.
  World w("dt 0.1\n"
          "part a pos=3,10,0 rot=0,30,0 anchored\n"
          "part b pos=0,0,0 size=1,1,1\n"
          "new Weld j Part0=a Part1=b C0=0,1,0,1,0,0,0,1,0,0,0,1 C1=0,1,0,1,0,0,0,1,0,0,0,1\n");
  w.step();
  for (int k = 0; k < 3; k++) EXPECT_NEAR(w["b"]->position[k], w["a"]->position[k], 1e-5);
  EXPECT_NEAR(w["b"]->orientation[1], 30, 1e-3);
  EXPECT_EQ(num(w["j"], "Active"), 0) << "a Weld has no Active slot";
}

TEST(Joints, CapturedPoseSurvivesFrameChangesUntilTheJointStopsWorking) {
  // A Motor6D whose C0 lifts Part1 by 2; changing C0 later changes nothing while it works.
  World w("dt 0.1\n"
          "part a pos=0,10,0 anchored\n"
          "part b pos=0,0,0 size=1,1,1\n"
          "new Motor6D m Part0=a Part1=b C0=0,2,0,1,0,0,0,1,0,0,0,1\n"
          "at 2 m C0=0,5,0,1,0,0,0,1,0,0,0,1\n"
          "at 3 m Enabled=0\n"
          "at 4 m Enabled=1\n");
  w.step();
  EXPECT_FLOAT_EQ(w["b"]->position[1], 12);
  w.step(); // the new C0 is ignored
  EXPECT_FLOAT_EQ(w["b"]->position[1], 12);
  w.step(); // disabled: b is free and falls
  EXPECT_LT(w["b"]->position[1], 12);
  w.step(); // working again: the record is captured afresh from the new C0
  EXPECT_FLOAT_EQ(w["b"]->position[1], 15);
}

// A joint's record keeps the pose it captured only while it joins the same two parts. The steps
// before the change keep their visit of the tree, as a steady world's steps do; each change is
// made the way a script or the loader makes it: a reference written into the joint, or another
// part record in the place and at the address of Part1 (destroyed and made again, which edits
// the tree). Either way the next step captures the pose afresh: the part keeps the place it has.
TEST(Joints, ARecordIsCapturedAgainWhenItsJointJoinsOtherParts) {
  struct Change {
    const char *name;
    const char *held;  // the part the joint holds after the change
    void (*apply)(World &w);
  };
  const Change changes[] = {
      {"Part1 pointed at another part", "c",
       [](World &w) { prop_edit(w["j"], prop_intern("Part1"))->ref = w["c"]; }},
      {"Part0 pointed at another anchored part", "b",
       [](World &w) {
         prop_edit(w["j"], prop_intern("Part0"))->ref = w["d"];
         w["b"]->position[1] = 6; // held there from now on, 5 east of d and 2 below it
       }},
      {"another record at Part1's address", "b",
       [](World &w) {
         Instance *b = w["b"], *parent = b->parent;
         detach(b);
         b->serial += 100000; // no record before had it
         b->position[1] = 6;
         attach(parent, b);
       }},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    World w("dt 0.1\n"
            "part a pos=0,10,0 anchored\n"
            "part d pos=-5,8,0 size=1,1,1 anchored\n"
            "part c pos=5,8,0 size=1,1,1\n"
            "part b pos=0,8,0 size=1,1,1\n" // last: put back, it keeps its frame index
            "new Weld j Part0=a Part1=b\n");
    w.step(4);
    ASSERT_EQ(w["b"]->position[1], 8) << "held by the weld";
    Instance *held = w[c.held];
    c.apply(w);
    float was[3];
    memcpy(was, held->position, sizeof was);
    w.step(3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(held->position[k], was[k]) << "axis " << k;
    EXPECT_EQ(g_sim.graph.nedges, 1);
  }
}

// In a steady world a joint that made an edge in the last step makes it again from its slots
// alone. Each write below is made without an edit of the tree, between steps of that kind, and
// the next step must see it: Active cleared by a write is set again, a disabled joint makes no
// edge (its part falls), enabled again it holds the part, and a joint whose Part1 is cleared
// makes none.
TEST(Joints, ASteadyWorldsJointSeesWritesToItsSlots) {
  World w("dt 0.1\n"
          "part a pos=0,10,0 anchored\n"
          "part b pos=0,8,0 size=1,1,1\n"
          "new WeldConstraint j Part0=a Part1=b\n");
  w.step(4);
  ASSERT_EQ(g_sim.graph.nedges, 1);
  ASSERT_EQ(num(w["j"], "Active"), 1);
  Instance *j = w["j"], *b = w["b"];
  // Each write goes through a slot handed out for it, as every writer's must.
  auto slot = [j](const char *name) { return prop_edit(j, prop_intern(name)); };

  slot("Active")->v[0] = 0;
  w.step();
  EXPECT_EQ(num(j, "Active"), 1) << "a working joint is active";
  EXPECT_EQ(g_sim.graph.nedges, 1);

  slot("Enabled")->v[0] = 0;
  w.step(2);
  EXPECT_EQ(g_sim.graph.nedges, 0) << "disabled";
  EXPECT_LT(b->position[1], 8) << "free, it falls";

  slot("Enabled")->v[0] = 1;
  w.step();
  EXPECT_EQ(g_sim.graph.nedges, 1) << "enabled again";
  const float held = b->position[1];
  w.step(2);
  EXPECT_EQ(b->position[1], held) << "held where the weld caught it";
  EXPECT_EQ(g_sim.graph.nedges, 1);

  slot("Part1")->ref = nullptr;
  w.step();
  EXPECT_EQ(g_sim.graph.nedges, 0) << "Part1 cleared";
  EXPECT_LT(b->position[1], held);
}

// A joint keeps its own record when the joints' list changes order (the record found at a
// place of the list in the last step is only a guess): a part moved by a write is pulled back
// to the pose its weld captured, not taken as the pose of the joint that held that place.
TEST(Joints, JointsListedInAnotherOrderKeepTheirOwnRecords) {
  World w("dt 0.1\n"
          "part h1 pos=0,10,0 anchored\n"
          "part b1 pos=0,8,0 size=1,1,1\n"
          "part h2 pos=10,10,0 anchored\n"
          "part b2 pos=10,5,0 size=1,1,1\n"
          "new Model rig\n"
          "new Weld w1 Part0=h1 Part1=b1 parent=rig\n"
          "new Weld w2 Part0=h2 Part1=b2 parent=rig\n");
  w.step(3);
  ASSERT_EQ(w["b2"]->position[1], 5);
  Instance *w1 = w["w1"], *rig = w1->parent;
  detach(w1);
  attach(rig, w1); // the list is now w2, w1
  w["b2"]->position[1] = 3;
  w["b1"]->position[1] = 7;
  w.step();
  EXPECT_EQ(w["b2"]->position[1], 5);
  EXPECT_EQ(w["b1"]->position[1], 8);
  EXPECT_EQ(g_sim.graph.nedges, 2);
}

TEST(Joints, JointsThatCannotWorkMakeNoEdge) {
  // Part0 = Part1, a part outside World, a disabled joint, a missing part: four separate parts.
  World w("dt 0.1\n"
          "part a pos=0,10,0\n"
          "part b pos=5,10,0\n"
          "new Model stash\n"
          "new Weld self Part0=a Part1=a\n"
          "new WeldConstraint off Part0=a Part1=b Enabled=0\n"
          "new Weld half Part0=b\n");
  Instance outside = {};
  outside.is_part = 1;
  outside.frame_index = 0; // claims an index it does not hold
  prop_edit(w["half"], prop_intern("Part1"))->ref = &outside;
  w.step();
  EXPECT_EQ(g_sim.graph.nedges, 0);
  EXPECT_EQ(g_sim.graph.nbodies, 2);
}

TEST(Joints, WalkStopsEightyLevelsBelowWorld) {
  // A weld at depth 80 joins its parts; one at depth 81 is never seen.
  for (int depth : {80, 81}) {
    std::string text = "dt 0.1\npart a pos=0,10,0 anchored\npart b pos=0,12,0\n";
    std::string parent = "World";
    for (int d = 1; d < depth; d++) {
      std::string name = "m" + std::to_string(d);
      text += "new Model " + name + (d > 1 ? " parent=" + parent : "") + "\n";
      parent = name;
    }
    text += "new WeldConstraint j parent=" + parent + " Part0=a Part1=b\n";
    World w(text);
    w.step();
    EXPECT_EQ(g_sim.graph.nedges, depth == 80 ? 1 : 0) << depth;
    EXPECT_EQ(w["b"]->position[1] == 12, depth == 80) << depth;
  }
}

TEST(Joints, RootIsTheLargestFreeMemberOrTheFirstAnchoredOne) {
  struct Case {
    const char *sizes; // part lines
    const char *root;
    int kind;
  } cases[] = {
      {"part a size=1,1,1\npart b size=2,2,2\n", "b", BODY_FREE},
      {"part a size=2,2,2\npart b size=2,2,2\n", "a", BODY_FREE}, // equal: lower index
      {"part a size=2,2,2\npart b size=1,1,1 anchored\n", "b", BODY_FIXED},
  };
  for (const Case &c : cases) {
    World w(std::string("dt 0.1\n") + c.sizes + "new WeldConstraint j Part0=a Part1=b\n");
    w.step();
    ASSERT_EQ(g_sim.graph.nbodies, 1);
    EXPECT_EQ(g_sim.frame.parts[g_sim.graph.bodies[0].root], w[c.root]) << c.sizes;
    EXPECT_EQ(g_sim.graph.bodies[0].kind, c.kind) << c.sizes;
  }
}

TEST(Joints, PartMovedByAScriptLeadsItsFreeAssembly) {
  // "small" is not the root, but the script moved it: "big" is re-placed relative to it.
  World w("dt 0.1\ngravity 0\n"
          "part big pos=0,10,0 size=4,4,4\n"
          "part small pos=0,13,0 size=1,1,1\n"
          "new WeldConstraint j Part0=big Part1=small\n"
          "at 2 small pos=20,13,0\n");
  w.step(2);
  EXPECT_FLOAT_EQ(w["small"]->position[0], 20);
  EXPECT_FLOAT_EQ(w["big"]->position[0], 20);
  EXPECT_FLOAT_EQ(w["big"]->position[1], 10);
}

TEST(Joints, MasslessAssemblyHasNoMassAndDoesNotFall) {
  World w("dt 0.1\n"
          "part a pos=1,10,0 massless\n"
          "part b pos=5,10,0 massless\n"
          "new WeldConstraint j Part0=a Part1=b\n");
  w.step();
  ASSERT_EQ(g_sim.graph.nbodies, 1);
  EXPECT_EQ(g_sim.graph.bodies[0].mass, 0);
  const Body &b = g_sim.graph.bodies[0];
  for (int k = 0; k < 3; k++) EXPECT_EQ(b.com[k], g_sim.frame.parts[b.root]->position[k]);
  EXPECT_FLOAT_EQ(w["a"]->position[1], 10);
}

TEST(Joints, FixedAssembliesKeepTheVelocitiesWrittenToThem) {
  World w("dt 0.1\npart a pos=0,0,0 anchored vel=3,4,5\n");
  w.step(3);
  EXPECT_FLOAT_EQ(w["a"]->linear_velocity[0], 3);
  EXPECT_FLOAT_EQ(w["a"]->linear_velocity[2], 5);
}

// ---- Hinges --------------------------------------------------------------------------------

namespace {
const char hinge_rig[] = "gravity 0\n"
                         "part base pos=0,0,0 size=2,2,2 anchored\n"
                         "part arm pos=0,-3,0 size=1,1,1\n"
                         "new Attachment a0 parent=base\n"
                         "new Attachment a1 parent=arm\n";
}

TEST(Hinges, ServoWithoutSpeedNeverMovesAndAFastOneArrivesInOneStep) {
  World slow(std::string("dt 0.1\n") + hinge_rig +
             "new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=2 TargetAngle=45 "
             "AngularSpeed=0 ServoMaxTorque=1\n");
  slow.step(3);
  EXPECT_EQ(num(slow["h"], "CurrentAngle"), 0);
  World fast(std::string("dt 0.1\n") + hinge_rig +
             "new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=2 TargetAngle=45 "
             "AngularSpeed=1000 ServoMaxTorque=1\n");
  fast.step();
  // 45 * 0.0174533 rad back to degrees: 45 * 0.0174533 * 57.29578 = 45.0000
  EXPECT_NEAR(num(fast["h"], "CurrentAngle"), 45, 1e-3);
}

TEST(Hinges, MotorWithoutTorqueKeepsItsSpeedAndLimitsBounceWithRestitution) {
  // MotorMaxTorque 0: the speed stays 0, nothing turns.
  World idle(std::string("dt 0.1\n") + hinge_rig +
             "new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=1 "
             "AngularVelocity=5 MotorMaxTorque=0\n");
  idle.step(2);
  EXPECT_EQ(num(idle["h"], "CurrentAngle"), 0);
  // Limits -45..45 with Restitution 0.5: at speed 10 and dt 0.1 the hinge reaches 1 rad > 45
  // degrees in one step, stops at 45 degrees with its speed reversed and halved (-5).
  World lim(std::string("dt 0.1\n") + hinge_rig +
            "new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=1 "
            "AngularVelocity=10 MotorMaxTorque=1 LimitsEnabled=1 Restitution=0.5\n");
  lim.step();
  EXPECT_NEAR(num(lim["h"], "CurrentAngle"), 45, 1e-3);
  ASSERT_EQ(g_sim.graph.nedges, 1);
  EXPECT_FLOAT_EQ(g_sim.graph.edges[0].state->speed, -5);
}

TEST(Hinges, LongSpinKeepsTheAngleBoundedAndCurrentAngleInRange) {
  World w(std::string("dt 0.1\n") + hinge_rig +
          "new HingeConstraint h Attachment0=a0 Attachment1=a1 ActuatorType=1 "
          "AngularVelocity=50 MotorMaxTorque=1\n");
  for (int i = 0; i < 600; i++) {
    w.step();
    double d = num(w["h"], "CurrentAngle");
    ASSERT_GE(d, -180);
    ASSERT_LE(d, 180);
    ASSERT_LE(std::fabs(g_sim.graph.edges[0].state->angle), 1000);
    ASSERT_TRUE(finite_part(w["arm"]));
    // the arm keeps its distance 3 from the pivot while it turns about X
    const float *p = w["arm"]->position;
    ASSERT_NEAR(std::sqrt(p[1] * p[1] + p[2] * p[2]), 3, 1e-3);
  }
}

TEST(Hinges, FreeHingeHangingBelowItsPivotOnlyDecays) {
  // The arm hangs straight below the pivot: zero torque about X, so the speed only decays by
  // 0.6 per second: after 10 steps of 0.1 s, 2 * 0.6 = 1.2 (within single-precision error).
  World w(std::string("dt 0.1\n") + hinge_rig +
          "new HingeConstraint h Attachment0=a0 Attachment1=a1\n");
  w.step();
  g_sim.graph.edges[0].state->speed = 2;
  // Keep the arm straight below the pivot by undoing each turn: with zero torque only the decay
  // acts on the speed.
  float speed = 2;
  for (int i = 0; i < 10; i++) {
    g_sim.graph.edges[0].state->angle = 0;
    w.step();
    speed = g_sim.graph.edges[0].state->speed;
  }
  EXPECT_NEAR(speed, 1.2, 1e-3);
}

TEST(Hinges, AttachmentThatIsNotAnAttachmentTurnsAboutPart0sXAxis) {
  // Attachment0 is a part below the base: the hinge still forms, with the identity frame:
  // the pivot at the base's centre and the axis the base's X. The arm turns about X and keeps
  // its X and its distance from the pivot; nothing degenerates.
  World w("dt 0.1\ngravity 0\n"
          "part base pos=0,0,0 size=2,2,2 anchored rot=0,0,0\n"
          "part arm pos=1,-3,0 size=1,1,1\n"
          "part notatt parent=base pos=0,0,0 size=1,1,1\n"
          "new Attachment a1 parent=arm\n"
          "new HingeConstraint h Attachment0=notatt Attachment1=a1 ActuatorType=1 "
          "AngularVelocity=3 MotorMaxTorque=1\n");
  for (int i = 0; i < 30; i++) {
    w.step();
    const Instance *arm = w["arm"];
    ASSERT_TRUE(finite_part(arm));
    EXPECT_NEAR(arm->position[0], 1, 1e-4);
    EXPECT_NEAR(std::sqrt(arm->position[1] * arm->position[1] + arm->position[2] * arm->position[2]),
                3, 1e-3);
    Mat3 R = rot_of(arm);
    float det = R.m[0] * (R.m[4] * R.m[8] - R.m[5] * R.m[7]) -
                R.m[1] * (R.m[3] * R.m[8] - R.m[5] * R.m[6]) +
                R.m[2] * (R.m[3] * R.m[7] - R.m[4] * R.m[6]);
    EXPECT_NEAR(det, 1, 1e-4);
  }
  EXPECT_NE(num(w["h"], "CurrentAngle"), 0);
}

// ---- Constraints ---------------------------------------------------------------------------

// A steady world keeps what its constraints read from step to step while none of those slots is
// written. Every kind of write between steps (a constraint's numbers, Enabled, an attachment's
// Position and Orientation, an attachment slot, the pose of the anchored part an end is on)
// must reach the next step: the world must move exactly as the same world whose lists are made
// afresh every step (each tree edit ends the keep), bit for bit.
TEST(Constraints, ASteadyWorldsConstraintsSeeWritesToTheirSlots) {
  const char *scene = "dt 0.05\n"
                      "part top pos=0,20,0 size=2,2,2 anchored\n"
                      "part bob pos=0,15,0 size=1,1,1\n"
                      "part box pos=6,10,0 size=1,1,1\n"
                      "part spin pos=-6,10,0 size=1,1,1\n"
                      "new Attachment ta parent=top\n"
                      "new Attachment ta2 parent=top\n"
                      "new Attachment ba parent=bob\n"
                      "new Attachment xa parent=box\n"
                      "new Attachment sa parent=spin\n"
                      "new RopeConstraint r Attachment0=ta Attachment1=ba Length=6\n"
                      "new SpringConstraint s Attachment0=ta2 Attachment1=xa FreeLength=8 Stiffness=20 Damping=1 "
                      "MaxForce=1000 LimitsEnabled=1 MinLength=2 MaxLength=12\n"
                      "new AlignOrientation ao Attachment0=sa Mode=0 Responsiveness=20 MaxTorque=1000 "
                      "MaxAngularVelocity=10 CFrame=0,0,0,0,-1,0,1,0,0,0,0,1\n"
                      "new AngularVelocity av Attachment0=sa AngularVelocity=0,2,0 MaxTorque=0 RelativeTo=0\n"
                      "at 6 r Length=4\n"
                      "at 8 s Stiffness=60\n"
                      "at 10 xa Position=0,0.5,0\n"
                      "at 12 s Enabled=0\n"
                      "at 14 s Enabled=1\n"
                      "at 16 r Attachment0=ta2\n"
                      "at 18 r WinchEnabled=1\n"
                      "at 18 r WinchTarget=2\n"
                      "at 18 r WinchSpeed=5\n"
                      "at 20 ao Enabled=0\n"
                      "at 20 av MaxTorque=1000\n"
                      "at 22 sa Orientation=0,90,0\n"
                      "at 24 av RelativeTo=1\n"
                      "at 24 av Attachment1=ba\n"
                      "at 27 top pos=0,21,0\n"
                      "at 29 top rot=0,0,30\n";
  // Each step's poses, velocities and written lengths.
  auto record = [](World &w, std::vector<float> &trace) {
    for (const char *name : {"bob", "box", "spin"}) {
      const Instance *p = w[name];
      trace.insert(trace.end(), p->position, p->position + 3);
      trace.insert(trace.end(), p->orientation, p->orientation + 3);
      trace.insert(trace.end(), p->linear_velocity, p->linear_velocity + 3);
      trace.insert(trace.end(), p->angular_velocity, p->angular_velocity + 3);
    }
    for (const char *p : {"Length", "CurrentDistance"}) trace.push_back(static_cast<float>(num(w["r"], p)));
    trace.push_back(static_cast<float>(num(w["s"], "CurrentLength")));
    if (w.frame == 26) {
      EXPECT_LT(num(w["r"], "Length"), 4) << "the winch reeled in";
    }
  };
  expect_same_trace(trace_world(scene, 33, false, record), trace_world(scene, 33, true, record), 33);
}

// The same for hinges: a motor and a servo whose numbers, type, limits, Enabled and attachments
// are written between steps turn exactly as in the world whose lists are made afresh every step.
TEST(Constraints, ASteadyWorldsHingesSeeWritesToTheirSlots) {
  const char *scene = "dt 0.05\n"
                      "part base pos=0,10,0 size=2,2,2 anchored\n"
                      "part arm pos=0,10,-3 size=1,1,1\n"
                      "part base2 pos=10,10,0 size=2,2,2 anchored\n"
                      "part arm2 pos=10,10,-3 size=1,1,1\n"
                      "new Attachment a0 parent=base\n"
                      "new Attachment a1 parent=arm Position=0,0,3\n"
                      "new Attachment b0 parent=base2\n"
                      "new Attachment b1 parent=arm2 Position=0,0,3\n"
                      "part arm3 pos=10,10,3 size=1,1,1\n"
                      "new Attachment c1 parent=arm3 Position=0,0,-3\n"
                      "new HingeConstraint m Attachment0=a0 Attachment1=a1 ActuatorType=1 AngularVelocity=2 "
                      "MotorMaxTorque=1 MotorMaxAcceleration=16\n"
                      "new HingeConstraint s Attachment0=b0 Attachment1=b1 ActuatorType=2 AngularSpeed=3 "
                      "ServoMaxTorque=1 TargetAngle=40\n"
                      "at 5 m AngularVelocity=-4\n"
                      "at 7 m MotorMaxAcceleration=2\n"
                      "at 9 s TargetAngle=-30\n"
                      "at 11 s LimitsEnabled=1\n"
                      "at 11 s LowerAngle=-10\n"
                      "at 11 s UpperAngle=20\n"
                      "at 13 s Restitution=0.5\n"
                      "at 15 m ActuatorType=0\n"
                      "at 17 s ServoMaxTorque=0\n"
                      "at 19 m ActuatorType=2\n"
                      "at 19 m AngularSpeed=1\n"
                      "at 21 s CurrentAngle=5\n"
                      "at 23 m Enabled=0\n"
                      "at 25 m Enabled=1\n"
                      "at 27 s Attachment1=c1\n"
                      "at 30 s Attachment0=a0\n";
  auto record = [](World &w, std::vector<float> &trace) {
    for (const char *name : {"arm", "arm2", "arm3"}) {
      const Instance *p = w[name];
      trace.insert(trace.end(), p->position, p->position + 3);
      trace.insert(trace.end(), p->orientation, p->orientation + 3);
    }
    trace.push_back(static_cast<float>(num(w["m"], "CurrentAngle")));
    trace.push_back(static_cast<float>(num(w["s"], "CurrentAngle")));
  };
  expect_same_trace(trace_world(scene, 34, false, record), trace_world(scene, 34, true, record), 34);
}

TEST(Constraints, RigidAlignOrientationReachesAHalfTurnAboutAnyAxis) {
  // Half turns about Y (the diagonal gives the axis) and about (1, -1, 0) / sqrt 2, whose sign
  // only the off-diagonal terms tell: a wrong sign turns the part the other way round a
  // different axis and misses the target.
  const char *frames[] = {
      "0,0,0,-1,0,0,0,1,0,0,0,-1", // 180 about Y
      "0,0,0,0,-1,0,-1,0,0,0,0,-1", // 180 about (1,-1,0)/sqrt2: 2kk^T - I
      "0,0,0,-1,0,0,0,-1,0,0,0,1", // 180 about Z
  };
  for (const char *cf : frames) {
    World w(std::string("dt 0.1\ngravity 0\npart p pos=0,5,0 size=2,2,2\n"
                        "new Attachment pa parent=p\n"
                        "new AlignOrientation ao Attachment0=pa Mode=0 RigidityEnabled=1 CFrame=") +
            cf + "\n");
    w.step();
    Mat3 R = rot_of(w["p"]);
    float want[9];
    sscanf(cf, "%*f,%*f,%*f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &want[0], &want[1], &want[2], &want[3],
           &want[4], &want[5], &want[6], &want[7], &want[8]);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(R.m[i], want[i], 1e-3) << cf << " entry " << i;
  }
}

TEST(Constraints, EndsOnFixedAssembliesMoveNothing) {
  World w("dt 0.1\ngravity 0\n"
          "part a pos=0,0,0 anchored\n"
          "part b pos=9,0,0 anchored\n"
          "new Attachment aa parent=a\n"
          "new Attachment ba parent=b\n"
          "new RopeConstraint r Attachment0=aa Attachment1=ba Length=2\n"
          "new AlignPosition ap Attachment0=aa Mode=0 Position=5,5,5\n"
          "new LinearVelocity lv Attachment0=aa VectorVelocity=1,2,3 RelativeTo=2\n");
  w.step(2);
  EXPECT_EQ(w["a"]->position[0], 0);
  EXPECT_EQ(w["b"]->position[0], 9);
  EXPECT_EQ(num(w["r"], "CurrentDistance"), 9);
}

TEST(Constraints, LinearVelocityMovesAtExactlyItsVelocityDespiteGravity) {
  World w("dt 0.125\n"
          "part p pos=0,100,0\n"
          "new Attachment pa parent=p\n"
          "new LinearVelocity lv Attachment0=pa VectorVelocity=8,0,0 RelativeTo=2 MaxForce=1000\n");
  w.step(4);
  EXPECT_EQ(w["p"]->position[0], 4);
  EXPECT_EQ(w["p"]->position[1], 100);
}

// ---- Bad input -----------------------------------------------------------------------------

TEST(BadInput, NothingTurnsIntoNaN) {
  std::string text = "dt 0.1\n"
                     "part a pos=0,10,0\n"
                     "part b pos=1,10,0\n"
                     "part zero pos=0,20,0 size=0,0,0\n"
                     "part huge pos=0,30,0 size=inf,1,1\n"
                     "part nan pos=0,40,0 size=nan,nan,1\n"
                     "part fast pos=0,50,0 vel=nan,inf,0\n"
                     "new WeldConstraint self Part0=a Part1=a\n"
                     "new Weld shortc Part0=a Part1=b C0=1,2,3,4,5\n"
                     "new Weld nanc Part0=zero Part1=huge C0=nan,0,0,1,0,0,0,1,0,0,0,1 "
                     "C1=0,0,0,2,0,0,0,2,0,0,0,2\n"
                     "new Motor6D zeroc Part0=nan Part1=fast C0=0,0,0,0,0,0,0,0,0,0,0,0\n"
                     "new HingeConstraint nohinge Attachment0=a\n"
                     "new HingeConstraint h2 Attachment0=nan Attachment1=zero ActuatorType=1 "
                     "AngularVelocity=nan MotorMaxTorque=inf\n"
                     "new Attachment att parent=huge Position=nan,inf,0\n"
                     "new Attachment att2 parent=b\n"
                     "new RopeConstraint rope Attachment0=att Attachment1=att2 Length=nan\n"
                     "new RodConstraint rod Attachment0=att2 Attachment1=att Length=inf\n"
                     "new SpringConstraint spr Attachment0=att2 Attachment1=att Stiffness=nan\n"
                     "new AlignPosition ap Attachment0=att2 Mode=0 Position=nan,0,0\n"
                     "new AlignOrientation ao Attachment0=att2 Mode=0 CFrame=1,2\n"
                     "new AngularVelocity av Attachment0=att2 AngularVelocity=inf,0,0\n";
  // A chain of 200 parts, each below the last and welded to it.
  std::string parent = "World";
  for (int d = 0; d < 200; d++) {
    std::string name = "c" + std::to_string(d);
    text += "part " + name + " pos=" + std::to_string(d) + ",60,0" +
            (d ? " parent=" + parent : "") + "\n";
    if (d) text += "new Weld w" + name + " parent=" + name + " Part0=" + parent + " Part1=" + name + "\n";
    parent = name;
  }
  World w(text);
  w.step(40);
  for (Instance *inst : w.sc.all) {
    if (!inst->is_part) continue;
    EXPECT_TRUE(finite_part(inst)) << inst->name;
  }
}

TEST(BadInput, FailedGrowthSkipsTheStepWithOneConsoleError) {
  // What the world gains before the step whose first growth fails: the first grows the
  // per-part arrays, the second the list of joints (count 0: as many as the list holds, which
  // earlier worlds in this process may have grown, so that with the first weld it overflows).
  struct Case {
    const char *cls;
    int count;
  } cases[] = {{"Part", 600}, {"WeldConstraint", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cls);
    World w("dt 0.1\npart a pos=0,10,0\npart b pos=0,12,0\nnew WeldConstraint j Part0=a Part1=b\n");
    w.step(); // the arrays have their first sizes now
    int before = con_count();
    sim_fail_growth(1);
    int count = c.count ? c.count : g_sim.graph.joints.cap;
    for (int i = 0; i < count; i++) {
      Instance *x = scene_new(&w.sc, c.cls, ("x" + std::to_string(i)).c_str(), nullptr);
      x->anchored = 1;
    }
    float y = w["a"]->position[1];
    w.step();
    sim_fail_growth(0);
    EXPECT_EQ(w["a"]->position[1], y) << "the skipped step moves nothing";
    ASSERT_EQ(con_count(), before + 1);
    int level = -1;
    EXPECT_STREQ(con_line(con_count() - 1, &level, nullptr),
                 "Physics step skipped: out of memory for the assemblies.");
    EXPECT_EQ(level, CON_ERROR);
    w.step();
    EXPECT_LT(w["a"]->position[1], y) << "the next step runs";
  }
}

// ---- The world step ------------------------------------------------------------------------

TEST(WorldStep, SameWorldGivesBitIdenticalPoses) {
  const char *text = "dt 0.016666668\n"
                     "part base pos=0,0,0 size=20,1,20 anchored rot=0,15,0\n"
                     "part a pos=0,10,0 rot=10,20,30 angvel=1,2,3\n"
                     "part b pos=2,11,0 size=1,2,3\n"
                     "new WeldConstraint j Part0=a Part1=b\n"
                     "part c pos=5,5,5 size=1,1,1\n"
                     "new Attachment ca parent=c\n"
                     "new Attachment ba parent=base Position=5,8,5\n"
                     "new SpringConstraint s Attachment0=ba Attachment1=ca Stiffness=50 "
                     "Damping=1 FreeLength=2\n"
                     "new Attachment aa parent=a\n"
                     "new AlignOrientation ao Attachment0=aa Mode=0 "
                     "CFrame=0,0,0,0,0,1,0,1,0,-1,0,0\n";
  float poses[2][3][6];
  for (int run = 0; run < 2; run++) {
    World w(text);
    w.step(120);
    const char *names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; i++) {
      memcpy(poses[run][i], w[names[i]]->position, sizeof(float) * 3);
      memcpy(poses[run][i] + 3, w[names[i]]->orientation, sizeof(float) * 3);
    }
  }
  EXPECT_EQ(memcmp(poses[0], poses[1], sizeof poses[0]), 0);
}

// The step's one visit of the tree must find the parts, the filed joints, constraints and
// humanoids and the terrain exactly as the separate passes do.
TEST(WorldStep, OneVisitOfTheTreeFindsWhatTheSeparatePassesFind) {
  // A chain of Models m1..m85, m1 a child of World, each holding a Weld and a part: the Weld
  // under m<d> lies d + 1 levels below World and is filed down to 80 levels, so m1..m79 count
  // (79 joints); every part counts (85).
  std::string chain = "dt 0.1\n";
  for (int d = 1; d <= 85; d++) {
    std::string m = "m" + std::to_string(d);
    chain += "new Model " + m + (d > 1 ? " parent=m" + std::to_string(d - 1) : "") + "\n";
    chain += "new Weld w" + m + " parent=" + m + "\n";
    chain += "part p" + m + " parent=" + m + "\n";
  }
  struct Case {
    const char *what;
    std::string text;
    const char *root; // the local character's root part, left out of the part list
    int parts, joints, cons, hums, terrain;
  } cases[] = {
      {"flat", "dt 0.1\npart a\npart b\nnew WeldConstraint j Part0=a Part1=b\nnew Terrain t\n"
               "new Model m\nnew Humanoid h parent=m\npart c parent=m\nnew RopeConstraint r parent=c\n",
       nullptr, 3, 1, 1, 1, 1},
      // Terrain counts only as a direct child of World; parts below parts are parts.
      {"nested", "dt 0.1\nnew Model m\nnew Terrain t parent=m\npart a parent=m\npart b parent=a\n"
                 "new Motor6D j parent=b\nnew AlignPosition ap parent=b\n",
       nullptr, 2, 1, 1, 0, 0},
      // The root part is left out, the parts and joints below it are not.
      {"root", "dt 0.1\npart HumanoidRootPart\npart arm parent=HumanoidRootPart\n"
               "new Weld j parent=HumanoidRootPart\n",
       "HumanoidRootPart", 1, 1, 0, 0, 0},
      {"deep", chain, nullptr, 85, 79, 0, 0, 0},
      {"empty", "dt 0.1\n", nullptr, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    World w(c.text);
    g_engine.character.root = c.root ? w[c.root] : nullptr;
    Instance **got = nullptr;
    int terrain = -1;
    int n = bodies_gather(&got, &terrain);
    std::vector<Instance *> parts(got, got + (n > 0 ? n : 0));
    std::vector<Instance *> filed[3];
    InstList *lists[3] = {&g_sim.graph.joints, &g_sim.graph.cons, &g_sim.graph.hums};
    for (int k = 0; k < 3; k++) filed[k].assign(lists[k]->items, lists[k]->items + lists[k]->count);
    EXPECT_EQ(g_sim.gather.gathered, 1);
    EXPECT_EQ(n, c.parts);
    EXPECT_EQ(filed[0].size(), (size_t)c.joints);
    EXPECT_EQ(filed[1].size(), (size_t)c.cons);
    EXPECT_EQ(filed[2].size(), (size_t)c.hums);
    EXPECT_EQ(terrain, c.terrain);

    Instance **plain = nullptr;
    int pn = engine_collect_parts(&plain);
    EXPECT_EQ(std::vector<Instance *>(plain, plain + pn), parts) << "the same parts in the same order";
    g_sim.graph.joints.count = g_sim.graph.cons.count = g_sim.graph.hums.count = 0;
    ASSERT_EQ(bodies_walk(g_engine.workspace, 0), 1);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(std::vector<Instance *>(lists[k]->items, lists[k]->items + lists[k]->count), filed[k])
          << "list " << k;
    EXPECT_EQ(terrain_sync(), terrain);
    g_sim.gather.gathered = 0;
    g_engine.character.root = nullptr;
  }
}

TEST(WorldStep, TwoDimensionalGamesKeepFreePartsOnTheirPlane) {
  World w("dt 0.1\nworld Mode2D=1\n"
          "part p pos=0,10,3 rot=10,20,30 vel=1,0,5 angvel=1,1,1\n"
          "part fixed pos=0,0,7 anchored rot=10,20,30\n");
  w.step(3);
  const Instance *p = w["p"];
  EXPECT_EQ(p->position[2], 3);
  EXPECT_EQ(p->linear_velocity[2], 0);
  EXPECT_EQ(p->angular_velocity[0], 0);
  EXPECT_EQ(p->angular_velocity[1], 0);
  EXPECT_EQ(p->orientation[0], 0);
  EXPECT_EQ(p->orientation[1], 0);
  EXPECT_EQ(w["fixed"]->orientation[0], 10) << "anchored parts are left alone";
}

TEST(WorldStep, RespawnRequestWaitsOnADedicatedEngine) {
  World w("dt 0.1\npart p pos=0,10,0\n");
  g_engine.dedicated = 1;
  g_sim.spawn.respawn_request = 1;
  w.step();
  EXPECT_EQ(g_sim.spawn.respawn_request, 1);
  g_engine.dedicated = 0;
  w.step();
  EXPECT_EQ(g_sim.spawn.respawn_request, 0);
}

TEST(Joints, HeldPartSeedsItsAssemblyAndFreezesIt) {
  World w("dt 0.1\n"
          "part a pos=0,10,0 size=4,4,4\n"
          "new Model m\n"
          "part b parent=m pos=0,13,0 size=1,1,1\n"
          "new WeldConstraint j Part0=a Part1=b\n");
  w.step();
  ASSERT_EQ(g_sim.graph.nbodies, 1);
  EXPECT_EQ(g_sim.graph.bodies[0].kind, BODY_FREE);
  bodies_hold_parts_in(w["m"]);
  EXPECT_EQ(g_sim.graph.bodies[0].kind, BODY_HELD);
  EXPECT_EQ(g_sim.frame.fixedp[part_index(w["b"])], 1);
  EXPECT_EQ(g_sim.frame.fixedp[part_index(w["a"])], 0) << "the model itself is not held, nor parts outside it";
  // Settling starts from every seed: the held part and the root (a) both keep the poses they
  // were given, so a holder that moves b does not drag a back or along.
  w["b"]->position[0] = 7;
  bodies_settle(&g_sim.graph.bodies[0]);
  EXPECT_EQ(w["a"]->position[0], 0);
  EXPECT_EQ(w["b"]->position[0], 7);
}

TEST(BadInput, HoldingPartsOfAVeryDeepTreeIsFine) {
  // 200,000 levels: a recursive walk would run out of stack.
  World w("dt 0.1\nnew Model top\n");
  Instance *parent = w["top"];
  for (int i = 0; i < 200000; i++) {
    parent = scene_new(&w.sc, i % 2 ? "Model" : "Part", "n", parent);
    parent->anchored = 1; // anchored parts are no contact work for the step
  }
  w.step();
  bodies_hold_parts_in(w["top"]);
  int held = 0;
  for (int32_t i = 0; i < g_sim.frame.nparts; i++) held += g_sim.frame.fixedp[i];
  EXPECT_EQ(held, 100000);
}

TEST(Constraints, EdgeCasesOfTheDistanceAndAlignRules) {
  struct Case {
    const char *what;
    const char *b;   // the free part's line
    const char *con; // the constraint, named c, between attachments aa (on the anchored a) and ba
    float bx, by;    // b's position after one step of 0.1 s without gravity
  } cases[] = {
      // Coincident attachments: the direction is (0, -1, 0), so a rod of Length 1 puts b 1 below.
      {"coincident rod", "pos=0,0,0", "RodConstraint c Attachment0=aa Attachment1=ba Length=1", 0,
       -1},
      // A slack rope does nothing.
      {"slack rope", "pos=4,0,0", "RopeConstraint c Attachment0=aa Attachment1=ba Length=5", 4, 0},
      // A rod error of 0.0001 or less is left alone.
      {"rod within tolerance", "pos=5.00005,0,0",
       "RodConstraint c Attachment0=aa Attachment1=ba Length=5", 5.00005f, 0},
      // A spring without MaxForce exerts nothing, however stretched.
      {"spring without force", "pos=9,0,0",
       "SpringConstraint c Attachment0=aa Attachment1=ba Stiffness=100 FreeLength=1 MaxForce=0", 9,
       0},
      // Responsiveness is clamped to 1..200: 0.5 acts as 1, so v = 8 * 1 * 0.5 = 4 and b moves
      // 0.4; 500 acts as 200: v = 800, 80 in the step.
      {"align slow", "pos=0,5,0",
       "AlignPosition c Attachment0=ba Mode=0 Position=8,5,0 Responsiveness=0.5", 0.4f, 5},
      {"align fast", "pos=0,5,0",
       "AlignPosition c Attachment0=ba Mode=0 Position=8,5,0 Responsiveness=500", 80, 5},
  };
  for (const Case &c : cases) {
    World w(std::string("dt 0.1\ngravity 0\npart a pos=0,0,0 size=1,1,1 anchored\npart b ") +
            c.b + " size=1,1,1\nnew Attachment aa parent=a\nnew Attachment ba parent=b\nnew " +
            c.con + "\n");
    w.step();
    EXPECT_NEAR(w["b"]->position[0], c.bx, 1e-5) << c.what;
    EXPECT_NEAR(w["b"]->position[1], c.by, 1e-5) << c.what;
  }
}

TEST(Joints, PartTurnedByAScriptLeadsItsFreeAssembly) {
  // Only the orientation of "small" changes: it still leads, so "big" turns with it about the
  // weld (the captured pose has equal orientations and small 3 studs above big; turning about Y
  // keeps that offset, so big keeps its position and takes small's turn). Had the turn gone
  // unseen, big would lead and put small back to 0 degrees.
  World w("dt 0.1\ngravity 0\n"
          "part big pos=0,10,0 size=4,4,4\n"
          "part small pos=0,13,0 size=1,1,1\n"
          "new WeldConstraint j Part0=big Part1=small\n"
          "at 2 small rot=0,30,0\n");
  w.step(2);
  EXPECT_NEAR(w["small"]->orientation[1], 30, 1e-3);
  EXPECT_NEAR(w["big"]->orientation[1], 30, 1e-3);
  EXPECT_NEAR(w["big"]->position[0], 0, 1e-4);
  EXPECT_NEAR(w["big"]->position[1], 10, 1e-4);
}
