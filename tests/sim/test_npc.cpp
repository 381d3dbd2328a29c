// test_npc.cpp - Non-player humanoids, limb posing, accessories, the local character's rig and
// ragdolls, on scenes of plain records stepped at 60 frames a second.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "character.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "simscene.h"
#include "simstate.h" // g_sim.reference
#include "state.h"

namespace {

constexpr float DT = 1.0f / 60; // the scenes' default frame time
constexpr float G = 196.2f;

struct World {
  Scene sc;
  int frame = 0;
  explicit World(const std::string &text) {
    std::string err;
    EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
    // Scene records start zeroed: give every Humanoid the defaults of a new one.
    for (Instance *inst : sc.all)
      if (!strcmp(inst->class_name, "Humanoid")) {
        inst->health = inst->max_health = 100;
        inst->walk_speed = 16;
        inst->jump_power = 50;
        set(inst, "AutoRotate", 1);
      }
  }
  ~World() { scene_free(&sc); }
  Instance *operator[](const char *name) { return scene_find(&sc, name); }
  void step(int frames = 1) {
    for (int i = 0; i < frames; i++) scene_step(&sc, ++frame);
  }
  static void set(Instance *inst, const char *prop, double v) {
    if (PropSlot *s = prop_edit(inst, prop_intern(prop))) s->v[0] = v;
  }
};

// A ground whose top is at y = 0 and an NPC standing on it: the root's box reaches 3 below its
// centre, so an NPC at rest on the ground has its root at y = 3.
const char *GROUND = "part ground pos=0,-0.5,0 size=400,1,400 anchored\n";
std::string npc_at(float x, float y, const char *root = "HumanoidRootPart") {
  return "new Model npc\nnew Humanoid hum parent=npc\npart " + std::string(root) + " parent=npc pos=" +
         std::to_string(x) + "," + std::to_string(y) + ",0 size=2,2,1\n";
}

float vel_x(Instance *h) {
  float v[3];
  int grounded;
  return sim_npc_motion(h, v, &grounded) ? v[0] : NAN;
}

} // namespace

TEST(Npc, FallsAndLandsOnTheGroundOrTorso) {
  for (const char *root : {"HumanoidRootPart", "Torso"}) {
    SCOPED_TRACE(root);
    World w(std::string(GROUND) + npc_at(0, 10, root));
    w.step(60); // 7 studs of fall take about 0.27 s
    EXPECT_FLOAT_EQ(w[root]->position[1], 3);
    float v[3];
    int grounded = 0;
    ASSERT_TRUE(sim_npc_motion(w["hum"], v, &grounded));
    EXPECT_EQ(grounded, 1);
    EXPECT_EQ(v[1], 0);
  }
}

// The jump starts at JumpPower 50 and loses g dt = 3.27 studs per second each step, moving by
// the velocity after each loss: after k steps the rise is sum (50 - 3.27 i) / 60, positive up to
// i = 15, so the apex is (750 - 3.27 * 120) / 60 = 5.96 above the standing height of 3.
TEST(Npc, JumpReachesItsApexAndClearsJump) {
  World w(std::string(GROUND) + npc_at(0, 3));
  w.step(5);
  World::set(w["hum"], "Jump", 1);
  float top = 0;
  for (int i = 0; i < 40; i++) {
    w.step();
    top = std::fmax(top, w["HumanoidRootPart"]->position[1]);
  }
  EXPECT_NEAR(top, 3 + (750 - G * DT * 120) / 60, 1e-3);
  EXPECT_EQ(P_bool(w["hum"], prop_intern("Jump")), 0);
  w.step(20);
  EXPECT_FLOAT_EQ(w["HumanoidRootPart"]->position[1], 3);
}

// Walking along +X at 16 studs per second toward a block from x = 5: a 1-stud kerb is stepped
// onto (standing height 1 + 3), a 1.2-stud one blocks the box at its face (5 - 1).
TEST(Npc, StepsUpLowLedgesAndStopsAtHighOnes) {
  struct Case {
    float height, x, y;
  } cases[] = {{1.0f, 16, 4}, {1.2f, 4, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    World w(std::string(GROUND) + npc_at(0, 3) + "part kerb pos=50," + std::to_string(c.height / 2) +
            ",0 size=90," + std::to_string(c.height) + ",10 anchored\n");
    const float east[3] = {1, 0, 0};
    sim_npc_move(w["hum"], east);
    w.step(60);
    EXPECT_NEAR(w["HumanoidRootPart"]->position[0], c.x, 1e-3);
    EXPECT_NEAR(w["HumanoidRootPart"]->position[1], c.y, 1e-5);
  }
}

// A MoveTo 10 studs east: 16/60 studs a step, the goal counts as reached once it is under 1
// stud away, which is after 34 steps (34 * 16 / 60 = 9.067 > 9); the NPC then falls back to its
// Move direction, zero, and faces east (root Orientation Y = 90 + 180 - 360 = -90).
TEST(Npc, MoveToWalksToTheGoalAndStops) {
  World w(std::string(GROUND) + npc_at(0, 3));
  const float goal[3] = {10, 3, 0};
  sim_npc_move_to(w["hum"], goal, nullptr);
  w.step(60);
  Instance *root = w["HumanoidRootPart"];
  EXPECT_NEAR(root->position[0], 34 * 16.0f / 60, 1e-3);
  EXPECT_EQ(vel_x(w["hum"]), 0);
  // The facing closes 12 dt = 0.2 of the remaining quarter turn in each of the 34 moving steps.
  EXPECT_NEAR(root->orientation[1], -90 + 90 * std::pow(0.8, 34), 1e-3);
  const PropSlot *md = prop_get(w["hum"], prop_intern("MoveDirection"));
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->v[0], 0);
}

TEST(Npc, MoveToFollowsItsPartAndTimesOut) {
  // The goal is 2.5 above a part; moving the part west turns the NPC round.
  {
    World w(std::string(GROUND) + npc_at(0, 3) + "part mark pos=20,0.5,0 size=1,1,1 anchored\n");
    const float goal[3] = {20, 3, 0};
    sim_npc_move_to(w["hum"], goal, w["mark"]);
    w.step(3);
    EXPECT_EQ(vel_x(w["hum"]), 16);
    w["mark"]->position[0] = -20;
    w.step();
    EXPECT_EQ(vel_x(w["hum"]), -16);
  }
  // Behind a wall the MoveTo keeps pushing until its 8 seconds (480 steps) run out.
  World w(std::string(GROUND) + npc_at(0, 3) + "part wall pos=6,5,0 size=2,10,40 anchored\n");
  const float goal[3] = {20, 3, 0};
  sim_npc_move_to(w["hum"], goal, nullptr);
  w.step(470);
  EXPECT_EQ(vel_x(w["hum"]), 16);
  EXPECT_NEAR(w["HumanoidRootPart"]->position[0], 4, 1e-5); // the wall's face at 5, minus 1
  w.step(20);
  EXPECT_EQ(vel_x(w["hum"]), 0);
}

TEST(Npc, SittingOrPlatformStandingNpcsStandStill) {
  for (const char *prop : {"Sit", "PlatformStand"}) {
    SCOPED_TRACE(prop);
    World w(std::string(GROUND) + npc_at(0, 3));
    World::set(w["hum"], prop, 1);
    const float east[3] = {1, 0, 0};
    sim_npc_move(w["hum"], east);
    w.step(2);
    World::set(w["hum"], "Jump", 1);
    w.step(30);
    EXPECT_FLOAT_EQ(w["HumanoidRootPart"]->position[0], 0);
    EXPECT_FLOAT_EQ(w["HumanoidRootPart"]->position[1], 3);
  }
}

TEST(Npc, RecordsOfHumanoidsTheStepSkipsAreDropped) {
  // A Humanoid straight under World is no NPC; a request creates its record for one step.
  World w(std::string(GROUND) + "new Humanoid loose\n");
  const float goal[3] = {5, 0, 0};
  sim_npc_move_to(w["loose"], goal, nullptr);
  float v[3];
  int grounded;
  EXPECT_EQ(sim_npc_motion(w["loose"], v, &grounded), 1);
  w.step();
  EXPECT_EQ(sim_npc_motion(w["loose"], v, &grounded), 0);
}

// A dead NPC without limbs tips over in 0.6 s: each step of dead time t (from dt on) it sinks by
// 3 dt (1 - t / 0.6); over the 35 steps with t < 0.6 that is 0.05 * (35 - 35 * 36 / 72) = 0.875.
TEST(Npc, DeadNpcWithoutLimbsTipsOver) {
  World w(std::string(GROUND) + npc_at(0, 3));
  w.step(2);
  w["hum"]->health = 0;
  w.step(60);
  Instance *root = w["HumanoidRootPart"];
  EXPECT_NEAR(root->position[1], 3 - 0.875f, 1e-3);
  EXPECT_GE(root->orientation[0], 87.5f - 1e-3f);
  EXPECT_LE(root->orientation[0], 90.0f + 1e-3f);
  const NpcView *views;
  EXPECT_EQ(sim_npcs(&views), 0) << "a dead NPC is not drawn";
}

// A six-part body, limbs placed away from the body at first: alive and standing, facing -Z
// (Orientation Y 0 gives yaw -pi and a body rotation of 0), every limb hangs straight from its
// joint: arms 1 below the shoulders at (+-1.5, 1), legs 1 below the hips at (+-0.5, -1), the
// head 0.5 above the neck at (0, 1).
const char *BODY = "new Model npc\nnew Humanoid hum parent=npc\n"
                   "part HumanoidRootPart parent=npc pos=0,3,0 size=2,2,1 nocollide\n";

// The six limbs (their names have spaces, which scene lines cannot give), away from the body.
void add_limbs(World &w) {
  for (const char *name : {"Torso", "Head", "Right Arm", "Left Arm", "Right Leg", "Left Leg"}) {
    Instance *p = scene_new(&w.sc, "Part", name, w["npc"]);
    p->position[0] = p->position[1] = p->position[2] = 9;
    p->size[0] = strchr(name, ' ') ? 1 : 2;
    p->size[1] = strcmp(name, "Head") ? 2 : 1;
    p->size[2] = 1;
  }
}

TEST(Npc, StandingLimbsHangStraight) {
  World w(std::string(GROUND) + BODY);
  add_limbs(w);
  w.step(3);
  struct Want {
    const char *name;
    float x, y;
  } want[] = {{"Torso", 0, 3},     {"Head", 0, 4.5f},      {"Right Arm", 1.5f, 3},
              {"Left Arm", -1.5f, 3}, {"Right Leg", 0.5f, 1}, {"Left Leg", -0.5f, 1}};
  for (const Want &l : want) {
    SCOPED_TRACE(l.name);
    Instance *p = w[l.name];
    EXPECT_NEAR(p->position[0], l.x, 1e-4);
    EXPECT_NEAR(p->position[1], l.y, 1e-4);
    EXPECT_NEAR(p->position[2], 0, 1e-4);
  }
  const NpcView *views;
  ASSERT_EQ(sim_npcs(&views), 1);
  EXPECT_EQ(views[0].needs_body, 0);
  EXPECT_EQ(views[0].alive, 1);
}

TEST(Npc, ViewsNeedABodyOnlyWithoutPartsOfTheirOwn) {
  World w(std::string(GROUND) + npc_at(0, 3));
  w.step();
  const NpcView *views;
  ASSERT_EQ(sim_npcs(&views), 1);
  EXPECT_EQ(views[0].needs_body, 1);
  EXPECT_EQ(views[0].root, w["HumanoidRootPart"]);
  // The edit view: the same model gets a view with zero walk weights without simulating; a
  // Torso-only model gets none there.
  World e(std::string(GROUND) + npc_at(4, 3) + "new Model other\nnew Humanoid h2 parent=other\n"
                                               "part Torso parent=other pos=0,3,9 size=2,2,1\n");
  sim_npc_views_still();
  ASSERT_EQ(sim_npcs(&views), 1);
  EXPECT_EQ(views[0].humanoid, e["hum"]);
  EXPECT_EQ(views[0].alive, 1);
  EXPECT_EQ(views[0].walk_blend, 0);
  EXPECT_FLOAT_EQ(views[0].position[0], 4);
}

// Accessories of an NPC facing -Z (body rotation about 0): a HatAttachment at (0, -0.5, 0) under
// the Handle, with no HatAttachment on the body, goes to the table's (0, 2.1, 0) above the root
// at y = 3, so the Handle sits at 5.6; an Accessory without attachments uses its AttachmentPoint
// (0, -1, 0) at 2 above the root: Handle at 6. A second part of the first Accessory, 1 below
// its Handle, stays 1 below it.
TEST(Npc, AccessoriesGoToTheirAttachments) {
  World w(std::string(GROUND) + npc_at(0, 3) +
          "new Accessory hat parent=npc\npart Handle parent=hat pos=50,50,50 size=1,1,1\n"
          "new Attachment HatAttachment parent=Handle Position=0,-0.5,0\n"
          "part brim parent=hat pos=50,49,50 size=1,1,1\n"
          "new Accessory cape parent=npc AttachmentPoint=0,-1,0,1,0,0,0,1,0,0,0,1\n");
  Instance *cape_handle = scene_new(&w.sc, "Part", "Handle", w["cape"]);
  cape_handle->position[1] = 40;
  w.step(2);
  Instance *hat_handle = w["Handle"];
  EXPECT_NEAR(hat_handle->position[0], 0, 1e-4);
  EXPECT_NEAR(hat_handle->position[1], 5.6f, 1e-4);
  EXPECT_NEAR(w["brim"]->position[1], 4.6f, 1e-4);
  EXPECT_NEAR(w["brim"]->position[0], 0, 1e-4);
  EXPECT_NEAR(cape_handle->position[1], 6, 1e-4);
}

// The local character's rig: entries follow the root part in the body frame (facing yaw 0 turns
// the frame half round about Y, so an offset of +1 along X lands 1 along -X); the 257th entry
// is ignored.
TEST(Rig, EntriesFollowTheRootAndTheRigIsBounded) {
  World w(std::string(GROUND) +
          "new Model me\npart HumanoidRootPart parent=me pos=10,3,0 size=2,2,1 anchored\n"
          "part gear parent=me pos=0,50,0 size=1,1,1\npart extra parent=me pos=0,60,0 size=1,1,1\n"
          "new Humanoid hum parent=me\n");
  g_engine.character.model = w["me"];
  g_engine.character.root = w["HumanoidRootPart"];
  g_engine.character.humanoid = w["hum"];
  g_engine.character.alive = 1;
  g_engine.character.grounded = 1;
  g_engine.character.yaw = 0;
  sim_char_rig_reset(w["me"]);
  const float off[3] = {1, 0, 0};
  Mat3 I;
  mat3_identity(&I);
  for (int i = 0; i < 256; i++) sim_char_rig_add(w["gear"], off, &I);
  sim_char_rig_add(w["extra"], off, &I);
  EXPECT_EQ(sim_char_part_body(), 1);
  w.step();
  EXPECT_NEAR(w["gear"]->position[0], 9, 1e-4);
  EXPECT_NEAR(w["gear"]->position[1], 3, 1e-4);
  EXPECT_FLOAT_EQ(w["extra"]->position[1], 60) << "the 257th entry is not carried";
  sim_char_rig_reset(nullptr);
  g_engine.character = CharacterState{};
}

// A dead six-part NPC falls as a ragdoll and comes to rest on the ground: every point is kept
// 0.45 above the ground's top at the end of each step, so every placed part (each between two
// points) has its centre at least that high, and after three seconds it lies at rest in height.
TEST(Ragdoll, DeadBodyComesToRestAboveTheGround) {
  World w(std::string(GROUND) + BODY);
  add_limbs(w);
  w.step(3);
  w["hum"]->health = 0;
  w.step(180);
  const char *parts[] = {"Torso", "Head", "Right Arm", "Left Arm", "Right Leg", "Left Leg", "HumanoidRootPart"};
  float before[7][3];
  for (int i = 0; i < 7; i++) memcpy(before[i], w[parts[i]]->position, sizeof before[i]);
  for (int f = 0; f < 60; f++) {
    w.step();
    for (const char *name : parts) ASSERT_GE(w[name]->position[1], 0.45f - 1e-4f) << name << " frame " << f;
  }
  // Lying still in height; the body keeps creeping sideways by a few hundredths of a stud a
  // second (the links' last corrections of each step carry over as velocity), so only the
  // heights are held to rest here.
  for (int i = 0; i < 7; i++) EXPECT_NEAR(w[parts[i]]->position[1], before[i][1], 0.01) << parts[i];
  // Lying down: the torso's up axis is closer to horizontal than to vertical.
  Mat3 R;
  geom_rot_matrix(w["Torso"]->orientation, &R);
  EXPECT_LT(std::fabs(R.m[4]), 0.7f);
}

namespace {

// A crowded yard stepped with the humanoid passes' grid or with their plain loops (reference):
// every bit of every part's pose after the run. Posts, turned posts, wedges, low ledges to step
// onto and a clear-but-solid wall stand in the walkers' way, and walkers cross each other. Dead
// bodies fall as ragdolls onto a floor of small tiles whose tops lie just under a grid cell's
// boundary (their points rest 0.45 above a tile, in the cell above its box), and one body's
// limbs start far off, so its first step places them beside a walker processed after it in the
// same pass. A runner is pushed back from a wall onto a post. A part of no size and one far out
// test the lists the grid keeps apart. The local character walks through loose crates.
std::vector<uint32_t> run_yard(int reference, int frames) {
  g_sim.reference = reference;
  World w(GROUND);
  uint32_t seed = 7;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  auto part = [&](const char *cls, Instance *parent, const char *name, float x, float y, float z, float sx, float sy,
                  float sz) {
    Instance *p = scene_new(&w.sc, cls, name, parent);
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->anchored = parent == nullptr; // the yard stands, the bodies' parts move
    return p;
  };
  // A humanoid with its six limbs around its root at (x, y, z); limbs_dy lifts the limbs.
  auto body = [&](float x, float y, float z, bool dead, float limbs_dy, float dir_x, float dir_z) {
    Instance *model = scene_new(&w.sc, "Model", "npc", nullptr);
    Instance *hum = scene_new(&w.sc, "Humanoid", "hum", model);
    hum->health = hum->max_health = 100;
    hum->walk_speed = 16;
    hum->jump_power = 50;
    World::set(hum, "AutoRotate", 1);
    struct Limb {
      const char *name;
      float x, y, sx, sy;
    } limbs[] = {{"HumanoidRootPart", 0, 0, 2, 2}, {"Torso", 0, 0, 2, 2},      {"Head", 0, 1.5f, 2, 1},
                 {"Right Arm", 1.5f, 0, 1, 2},     {"Left Arm", -1.5f, 0, 1, 2}, {"Right Leg", 0.5f, -2, 1, 2},
                 {"Left Leg", -0.5f, -2, 1, 2}};
    for (const Limb &l : limbs) {
      float dy = l.name[0] == 'H' || l.name[0] == 'T' ? 0 : limbs_dy;
      part("Part", model, l.name, x + l.x, y + l.y + dy, z, l.sx, l.sy, 1);
    }
    const float dir[3] = {dir_x, 0, dir_z};
    if (dead)
      hum->health = 0;
    else
      sim_npc_move(hum, dir);
    return hum;
  };
  body(-40, 3, 30, true, 60, 0, 0);
  body(-37.2f, 3, 30, false, 0, -1, 0);
  for (int i = 0; i < 6; i++) // east and west in pairs along three lines, the last pair diagonally
    body(i % 2 ? 30.0f : -30.0f, 3, -12.0f + 6.0f * static_cast<float>(i / 2), false, 0, i % 2 ? -1.0f : 1.0f,
         i >= 4 ? 0.5f : 0.0f);
  for (int i = 0; i < 3; i++) body(rnd(48, 72), 12 + 5 * static_cast<float>(i), rnd(-12, 12), true, 0, 0, 0);
  for (int i = 0; i < 60; i++) {
    float h = rnd(1.5f, 6);
    Instance *p = part(i % 7 == 3 ? "WedgePart" : "Part", nullptr, "post", rnd(-20, 20), h / 2, rnd(-20, 20),
                       rnd(0.5f, 3), h, rnd(0.5f, 3));
    if (i % 4 == 0) p->orientation[1] = rnd(-60, 60);
    if (i % 9 == 0) p->orientation[0] = rnd(-20, 20);
  }
  for (int i = 0; i < 20; i++)
    part("Part", nullptr, "ledge", rnd(-22, 22), rnd(0.2f, 0.5f), rnd(-22, 22), rnd(2, 5), rnd(0.4f, 1), rnd(2, 5));
  // Tiles 2 across make the median part (cells of 4 studs); their tops at 3.8 lie under y = 4.
  for (int i = 0; i < 400; i++)
    part("Part", nullptr, "tile", 41 + 2 * static_cast<float>(i % 20), 3.3f, -19 + 2 * static_cast<float>(i / 20), 2, 1, 2);
  part("Part", nullptr, "glass", 24, 3, 0, 1, 6, 30)->transparency = 1;
  // A runner covering 10 studs a frame meets a thick wall in its second frame and is pushed back
  // onto a post that its box had passed (outside the cells the first box took).
  body(100, 3, 60, false, 0, 1, 0)->walk_speed = 600;
  part("Part", nullptr, "wall", 127.5f, 5, 60, 25, 10, 10);
  part("Part", nullptr, "post", 113, 5, 60, 1, 10, 1);
  // The local character walks east over loose crates that fell in its way: the contact pass
  // pushes them every step, just before the character's scans.
  for (int i = 0; i < 25; i++)
    part("Part", nullptr, "crate", 24.8f - 2.2f * static_cast<float>(i), rnd(1, 6), rnd(-31, -29), 1, 1, 1)->anchored = 0;
  Instance *player = scene_new(&w.sc, "Model", "Player1", nullptr);
  Instance *root = part("Part", player, "HumanoidRootPart", -30, 3, -30, 2, 2, 1);
  Instance *chum = scene_new(&w.sc, "Humanoid", "Humanoid", player);
  chum->health = chum->max_health = 100;
  chum->walk_speed = 16;
  chum->jump_power = 50;
  char_forget_ground();
  g_engine.character = CharacterState{};
  g_engine.character.model = player, g_engine.character.root = root, g_engine.character.humanoid = chum, g_engine.character.alive = 1;
  g_engine.character.move_dir[0] = 1;
  part("Part", nullptr, "nan", 0, 2, 30, NAN, 2, 2);
  part("Part", nullptr, "far", 1e30f, 0, 0, 4, 4, 4);
  w.step(frames);
  std::vector<uint32_t> bits;
  for (Instance *inst : w.sc.all) {
    if (!inst->is_part) continue;
    for (int k = 0; k < 3; k++) {
      uint32_t b[2];
      memcpy(&b[0], &inst->position[k], 4);
      memcpy(&b[1], &inst->orientation[k], 4);
      bits.insert(bits.end(), b, b + 2);
    }
  }
  g_sim.reference = 0;
  char_forget_ground();
  g_engine.character = CharacterState{};
  return bits;
}

} // namespace

TEST(Npc, GridMatchesThePlainLoopsBitForBit) {
  // The grid hands the walkers and the ragdoll points the same parts in the same order as the
  // loops over every part, so every float comes out the same. The start pose shows that the
  // yard moved at all.
  const std::vector<uint32_t> start = run_yard(0, 0);
  for (int frames : {20, 150}) {
    std::vector<uint32_t> grid = run_yard(0, frames), plain = run_yard(1, frames);
    ASSERT_EQ(grid.size(), plain.size());
    for (size_t i = 0; i < grid.size(); i++) ASSERT_EQ(grid[i], plain[i]) << "value " << i << " after " << frames;
    EXPECT_NE(grid, start);
  }
}
