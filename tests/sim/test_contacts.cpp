// test_contacts.cpp - Assembly contacts: push-outs, landing and friction, held and character
// parts, wheel drive, terrain and water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "body.h"
#include "contacts.h"
#include "instance.h"
#include "props.h"
#include "sim_fixture.h"
#include "state.h"
#include "terrain.h"

namespace {

// The frame's parts as plain records, grouped into assemblies by the joint graph. Records live
// in a deque so that pointers to them stay valid while more are added.
struct Frame {
  std::deque<Instance> recs;
  std::vector<Instance *> parts;
  Instance world{};
  std::vector<Instance *> world_kids;
  int serial = 1000;

  Frame() {
    props_init();
    world.class_name = "World";
    g_engine.character.model = nullptr;
    g_engine.gravity = 196.2f;
  }
  ~Frame() {
    for (Instance &r : recs) props_free(&r);
    g_engine.workspace = nullptr;
    terrain_reset();
    g_engine.character.model = nullptr;
  }
  // A part in the frame (and under World).
  Instance *part(Instance p, float vx = 0, float vy = 0, float vz = 0) {
    p.linear_velocity[0] = vx, p.linear_velocity[1] = vy, p.linear_velocity[2] = vz;
    p.serial = ++serial;
    recs.push_back(p);
    Instance *r = &recs.back();
    parts.push_back(r);
    add_child(&world, r);
    return r;
  }
  // A record with its class's property slots, parented without events.
  Instance *inst(const char *cls, Instance *parent) {
    recs.emplace_back();
    Instance *r = &recs.back();
    std::memset(r, 0, sizeof *r);
    r->class_name = cls;
    r->serial = ++serial;
    props_alloc(r);
    add_child(parent, r);
    return r;
  }
  void add_child(Instance *parent, Instance *child) {
    child->parent = parent;
    if (parent == &world) {
      world_kids.push_back(child);
      world.children = world_kids.data();
      world.child_count = (int32_t)world_kids.size();
    } else {
      // Plain records here have at most a few children: a fixed block per parent is enough.
      if (!parent->children) {
        parent->children = kid_block();
        parent->child_cap = 8;
      }
      parent->children[parent->child_count++] = child;
    }
    inst_tree_changed();
  }
  Instance **kid_block() {
    blocks.emplace_back(8, nullptr);
    return blocks.back().data();
  }
  std::deque<std::vector<Instance *>> blocks;

  // Builds the assemblies from the parts and joints under World.
  void build() {
    g_sim.graph.joints.count = g_sim.graph.cons.count = g_sim.graph.hums.count = 0;
    ASSERT_EQ(bodies_begin(parts.data(), (int)parts.size()), 1);
    ASSERT_EQ(bodies_walk(&world, 0), 1);
    ASSERT_EQ(bodies_build_edges(), 1);
    ASSERT_EQ(bodies_build(), 1);
  }
  Body &body_of(const Instance *p) { return g_sim.graph.bodies[g_sim.frame.body_of[p->frame_index]]; }
  void terrain_on(float height) {
    Instance *t = inst("Terrain", &world);
    (void)t;
    g_engine.workspace = &world;
    ASSERT_EQ(terrain_create(4, 4, height), 1); // -8 .. 8 on X and Z
    ASSERT_EQ(terrain_sync(), 1);
  }
};

void set_num(Instance *inst, const char *prop, double v) {
  PropSlot *s = prop_edit(inst, prop_intern(prop));
  ASSERT_NE(s, nullptr) << prop;
  s->v[0] = v;
}
void set_ref(Instance *inst, const char *prop, Instance *ref) {
  PropSlot *s = prop_edit(inst, prop_intern(prop));
  ASSERT_NE(s, nullptr) << prop;
  s->ref = ref;
}

} // namespace

TEST(Contacts, StackedFreeBoxesShareThePushAndAverageTheirFall) {
  Frame f;
  // Upper box first, so its assembly's pass meets the overlap: boxes 0.75..2.75 over -1..1
  // overlap 0.25 in Y and 2 in X and Z, so Y is pushed; each box moves 0.125.
  Instance *upper = f.part(sim_part(0, 0, 0, 1.75f, 0, 2, 2, 2), 3, -10, 4);
  upper->angular_velocity[0] = 1, upper->angular_velocity[1] = 2, upper->angular_velocity[2] = 3;
  Instance *lower = f.part(sim_part(0, 0, 0, 0, 0, 2, 2, 2), 0, -4, 0);
  f.build();
  contact_pass(0.5f);
  EXPECT_EQ(upper->position[1], 1.875f);
  EXPECT_EQ(lower->position[1], -0.125f);
  // Falling onto a free box: both take the average (-10 + -4) / 2 = -7. Resting friction on the
  // upper: 0.02^0.5 = 0.1414214 of the sliding speed and 0.05^0.5 = 0.2236068 of the spin. The
  // lower box's pass finds the faces just touching, which is no overlap.
  const Body &bu = f.body_of(upper), &bl = f.body_of(lower);
  EXPECT_FLOAT_EQ(bu.v[1], -7);
  EXPECT_FLOAT_EQ(bl.v[1], -7);
  EXPECT_NEAR(bu.v[0], 3 * 0.1414214f, 1e-5f);
  EXPECT_NEAR(bu.v[2], 4 * 0.1414214f, 1e-5f);
  EXPECT_NEAR(bu.w[0], 1 * 0.2236068f, 1e-5f);
  EXPECT_NEAR(bu.w[2], 3 * 0.2236068f, 1e-5f);
  EXPECT_EQ(bl.v[0], 0);
}

TEST(Contacts, BoxOnAnAnchoredBaseplateStopsAndSlowsDown) {
  Frame f;
  Instance *box = f.part(sim_part(0, 0, 0, 0.875f, 0, 2, 2, 2), 2, -5, 0);
  Instance base = sim_part(0, 0, 0, -1, 0, 10, 2, 10);
  base.anchored = 1;
  Instance *plate = f.part(base);
  f.build();
  ASSERT_EQ(f.body_of(plate).kind, BODY_FIXED);
  contact_pass(1.0f);
  // Box -0.125..1.875 over the plate's top at 0: pushed up the whole 0.125, falling speed gone,
  // 2 % of the sliding speed left after one second.
  EXPECT_EQ(box->position[1], 1.0f);
  EXPECT_EQ(plate->position[1], -1.0f);
  const Body &b = f.body_of(box);
  EXPECT_EQ(b.v[1], 0);
  EXPECT_NEAR(b.v[0], 2 * 0.02f, 1e-6f);
}

TEST(Contacts, AxisOfLeastPenetrationWithTiesToYThenX) {
  // Box m: 2x2x2 at the origin (free, first); u anchored. Penetrations worked out from the boxes.
  struct Case {
    const char *what;
    float u_pos[3], u_size[3];
    float m_vel[3];
    float moved[3]; // m's displacement
    float vel[3];   // m's velocity afterwards
  } cases[] = {
      // 1 on every axis: Y; m lies lower, so it goes down.
      {"all equal", {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}},
      // X and Z 0.5, Y 1: X; m lies at smaller X, moving toward u: that speed stops.
      {"x and z tie", {1.5f, 1, 1.5f}, {2, 2, 2}, {3, 0, 1}, {-0.5f, 0, 0}, {0, 0, 1}},
      // X 0.75, Z 0.5: Z.
      {"z least", {1.25f, 1, 1.5f}, {2, 2, 2}, {0, 0, 2}, {0, 0, -0.5f}, {0, 0, 0}},
      // Same position on X (1.5 on X, 2.5 on Y and Z): pushed toward +X; moving away keeps its speed.
      {"equal positions", {0, 0, 0}, {1, 3, 3}, {4, 0, 0}, {1.5f, 0, 0}, {4, 0, 0}},
      // Same centre and size: 2 everywhere, Y, and the + direction.
      {"same box", {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {0, 2, 0}, {0, 0, 0}},
  };
  for (auto &c : cases) {
    Frame f;
    Instance *m = f.part(sim_part(0, 0, 0, 0, 0, 2, 2, 2), c.m_vel[0], c.m_vel[1], c.m_vel[2]);
    Instance u = sim_part(0, 0, c.u_pos[0], c.u_pos[1], c.u_pos[2], c.u_size[0], c.u_size[1], c.u_size[2]);
    u.anchored = 1;
    f.part(u);
    f.build();
    contact_pass(0.25f);
    for (int a = 0; a < 3; a++) {
      EXPECT_NEAR(m->position[a], c.moved[a], 1e-6f) << c.what << " axis " << a;
      EXPECT_NEAR(f.body_of(m).v[a], c.vel[a], 1e-6f) << c.what << " axis " << a;
    }
  }
}

TEST(Contacts, HeldAssembliesCharacterPartsAndNonCollidersAreNoObstacles) {
  struct Case {
    const char *what;
    int hold, in_char, collide;
  } cases[] = {
      {"held", 1, 0, 1},
      {"character", 0, 1, 1},
      {"not collidable", 0, 0, 0},
      {"plain obstacle", 0, 0, 1},
  };
  for (auto &c : cases) {
    Frame f;
    Instance *box = f.part(sim_part(0, 0, 0, 0, 0, 2, 2, 2));
    Instance *model = f.inst("Model", &f.world);
    Instance o = sim_part(0, 0, 0, 1.5f, 0, 2, 2, 2);
    o.can_collide = c.collide;
    Instance *other = f.part(o);
    if (c.in_char) {
      other->parent = model; // below the character's model
      g_engine.character.model = model;
    }
    f.build();
    if (c.hold) bodies_hold_part(other);
    contact_pass(0.1f);
    bool pushed = box->position[1] != 0;
    EXPECT_EQ(pushed, !c.hold && !c.in_char && c.collide) << c.what;
  }
}

TEST(Contacts, MotorWheelsDriveTheAssemblyAlong) {
  Frame f;
  // A chassis (the root, largest) above the ground and two wheels hinged to it, resting 0.125
  // deep in an anchored plate. The first hinge is a motor, the second is not.
  Instance *chassis = f.part(sim_part(0, 0, 0, 3, 0, 4, 1, 4), 1, 0, 0);
  // Every member moves at 1 stud/s along X (a member with another speed would set the whole
  // assembly's).
  Instance *wheel = f.part(sim_part(0, 2, 2, 0.875f, 0, 1, 2, 2), 1, 0, 0);
  Instance *idler = f.part(sim_part(0, 2, -2, 0.75f, 0, 1, 2, 2), 1, 0, 0); // 0.25 deep
  Instance base = sim_part(0, 0, 0, -1, 0, 40, 2, 40);
  base.anchored = 1;
  f.part(base);
  Instance *hinges[2];
  Instance *wheels[2] = {wheel, idler};
  for (int i = 0; i < 2; i++) {
    Instance *a0 = f.inst("Attachment", chassis);
    Instance *a1 = f.inst("Attachment", wheels[i]);
    hinges[i] = f.inst("HingeConstraint", &f.world);
    set_ref(hinges[i], "Attachment0", a0);
    set_ref(hinges[i], "Attachment1", a1);
    set_num(hinges[i], "Enabled", 1);
    set_num(hinges[i], "ActuatorType", i == 0 ? 1 : 0);
  }
  f.build();
  ASSERT_EQ(f.body_of(wheel).root, chassis->frame_index);
  ASSERT_EQ(&f.body_of(wheel), &f.body_of(idler));
  for (int32_t j = 0; j < g_sim.graph.nedges; j++) {
    ASSERT_EQ(g_sim.graph.edges[j].kind, EDGE_HINGE);
    g_sim.graph.edges[j].state->speed = 2; // radians per second; the axis is Attachment0's X: (1, 0, 0)
  }
  contact_pass(0.1f);
  // Both wheels rest (the assembly is pushed up 0.125 for each, in turn): friction twice, 0.02^0.1 = 0.6762433
  // each, so v.x = 0.4573050. One motor: r = max(2, 2) / 2 = 1, s = -2 * 1 = -2, drive
  // (-k.z * s, k.x * s) = (0, -2). With f = min(6 * 0.1, 1) = 0.6: v.x = 0.4573050 * 0.4 and
  // v.z = 0 + (-2 - 0) * 0.6 = -1.2.
  const Body &b = f.body_of(chassis);
  EXPECT_NEAR(b.v[0], 0.4573050f * 0.4f, 1e-5f);
  EXPECT_NEAR(b.v[2], -1.2f, 1e-5f);
  EXPECT_NEAR(chassis->position[1], 3.25f, 1e-6f);
}

TEST(Contacts, TerrainLiftsAndWaterBuoys) {
  {
    Frame f;
    f.terrain_on(0);
    // Box -0.3..1.7: its corners lie 0.3 below the flat surface; lifted by 0.3 in one step.
    Instance *box = f.part(sim_part(0, 0, 1, 0.7f, 1, 2, 2, 2), 2, -5, 0);
    f.build();
    contact_pass(1.0f);
    EXPECT_NEAR(box->position[1], 1.0f, 1e-6f);
    EXPECT_EQ(f.body_of(box).v[1], 0);
    EXPECT_NEAR(f.body_of(box).v[0], 2 * 0.02f, 1e-6f);
  }
  {
    Frame f;
    f.terrain_on(-20);
    for (int k = 0; k < 25; k++) g_sim.terrain.water[k] = 10;
    Instance *box = f.part(sim_part(0, 0, 1, 0, 1, 2, 2, 2), 2, -3, 0);
    f.build();
    contact_pass(0.5f);
    // Below the water level 10: f = 0.3^0.5 = 0.5477226; v.y = -3 f + 1.1 * 196.2 * 0.5.
    const Body &b = f.body_of(box);
    EXPECT_NEAR(b.v[0], 2 * 0.5477226f, 1e-5f);
    EXPECT_NEAR(b.v[1], -3 * 0.5477226f + 107.91f, 1e-4f);
    EXPECT_EQ(box->position[1], 0); // the ground is far below
  }
  {
    // The grid without a Terrain instance in World: neither ground nor water.
    Frame f;
    ASSERT_EQ(terrain_create(4, 4, 0), 1);
    for (int k = 0; k < 25; k++) g_sim.terrain.water[k] = 10;
    g_engine.workspace = &f.world;
    terrain_sync();
    Instance *box = f.part(sim_part(0, 0, 1, 0.7f, 1, 2, 2, 2), 2, -5, 0);
    f.build();
    contact_pass(1.0f);
    EXPECT_EQ(box->position[1], 0.7f);
    EXPECT_EQ(f.body_of(box).v[1], -5);
  }
}

namespace {

// One crowded pile stepped by the contact pass several times; the end positions and assembly
// velocities as raw bits.
struct PileResult {
  std::vector<uint32_t> bits;
};

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// A fixed linear congruential sequence of floats in [lo, hi), so that two runs build the same
// world.
struct Lcg {
  uint32_t seed;
  float operator()(float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
  }
};

// Runs `passes` contact passes over f's built assemblies, by the plain scan when reference is
// set, and reads every part's position and every assembly's velocities bit for bit.
PileResult contact_passes(Frame &f, int reference, int passes) {
  g_sim.reference = reference;
  for (int i = 0; i < passes; i++) contact_pass(1.0f / 60.0f);
  g_sim.reference = 0;
  PileResult r;
  for (Instance *p : f.parts)
    for (int a = 0; a < 3; a++) r.bits.push_back(float_bits(p->position[a]));
  for (int32_t b = 0; b < g_sim.graph.nbodies; b++) {
    const Body &body = g_sim.graph.bodies[b];
    for (int a = 0; a < 3; a++) r.bits.push_back(float_bits(body.v[a])), r.bits.push_back(float_bits(body.w[a]));
  }
  return r;
}

// A pile where many pushes chain: overlapping free boxes of mixed sizes, some turned, packed
// over an anchored floor and around turned anchored posts, welded groups (some with a rod far
// longer than the rest), a baseplate far larger than the rest, a part whose size is NaN, one
// far out at 1e30, a non-collider and a held assembly.
PileResult run_pile(int reference, int passes) {
  Frame f;
  Lcg rnd{12345};
  Instance floor = sim_part(0, 0, 0, -1, 0, 40, 2, 40);
  floor.anchored = 1;
  f.part(floor);
  Instance plate = sim_part(0, 0, 0, -3, 0, 2048, 1, 2048);
  plate.anchored = 1;
  f.part(plate);
  for (int i = 0; i < 30; i++) {
    Instance post = sim_part(0, 0, rnd(-18, 18), rnd(0, 3), rnd(-18, 18), rnd(0.5f, 3), rnd(1, 6),
                             rnd(0.5f, 3), rnd(-1, 1), rnd(-3, 3), rnd(-1, 1));
    post.anchored = 1;
    f.part(post);
  }
  for (int i = 0; i < 400; i++) {
    bool turned = i % 3 == 0;
    Instance box = sim_part(0, 0, rnd(-15, 15), rnd(0, 12), rnd(-15, 15), rnd(0.3f, 4), rnd(0.3f, 4),
                            rnd(0.3f, 4), turned ? rnd(-2, 2) : 0, turned ? rnd(-2, 2) : 0, turned ? rnd(-2, 2) : 0);
    f.part(box, rnd(-5, 5), rnd(-20, 5), rnd(-5, 5));
  }
  // Welded groups of two and three, some with a long rod: a push moves every member's box at
  // once, and a rod spans more grid cells than an ordinary part.
  for (int i = 0; i < 40; i++) {
    Instance *a = f.part(sim_part(0, 0, rnd(-15, 15), rnd(0, 12), rnd(-15, 15), rnd(0.5f, 3), rnd(0.5f, 3),
                                  rnd(0.5f, 3), 0, i % 2 ? rnd(-2, 2) : 0, 0),
                         rnd(-5, 5), rnd(-20, 5), rnd(-5, 5));
    float len = i % 5 == 0 ? 60.0f : rnd(0.5f, 3);
    Instance *b = f.part(sim_part(0, 0, a->position[0] + 1, a->position[1] + 1, a->position[2], len, rnd(0.3f, 2),
                                  rnd(0.3f, 2)));
    Instance *w = f.inst("WeldConstraint", &f.world);
    set_ref(w, "Part0", a);
    set_ref(w, "Part1", b);
    if (i % 3 == 0) {
      Instance *c = f.part(sim_part(0, 0, a->position[0], a->position[1] - 1.5f, a->position[2], 1, 1, 1));
      Instance *w2 = f.inst("WeldConstraint", &f.world);
      set_ref(w2, "Part0", b);
      set_ref(w2, "Part1", c);
    }
  }
  f.part(sim_part(0, 0, 1, 2, 1, NAN, 2, 2), 0, -1, 0);
  f.part(sim_part(0, 0, 1e30f, 0, 0, 4, 4, 4), 0, -1, 0);
  Instance ghost = sim_part(0, 0, 0, 1, 0, 6, 6, 6);
  ghost.can_collide = 0;
  f.part(ghost);
  Instance *held = f.part(sim_part(0, 0, 2, 1, 2, 5, 5, 5));
  f.build();
  f.body_of(held).kind = BODY_HELD;
  return contact_passes(f, reference, passes);
}

// A world large enough that the contact pass asks for its grid's lines ahead: 40,000 anchored
// parts in rows, free boxes of mixed sizes (some turned) falling onto them, and free parts whose
// boxes the look-ahead must pass over: one of NaN size, one far out at 1e30, and one so large
// that its counts of cells (about two million along each axis at this grid's cells of 2) make a
// product past what 64 bits hold.
PileResult run_far(int reference, int passes) {
  Frame f;
  Lcg rnd{777};
  for (int i = 0; i < 60; i++) {
    bool turned = i % 3 == 0;
    Instance box = sim_part(0, 0, rnd(0, 60), rnd(0.5f, 3), rnd(0, 60), rnd(0.5f, 3), rnd(0.5f, 3), rnd(0.5f, 3),
                            turned ? rnd(-2, 2) : 0, turned ? rnd(-2, 2) : 0, 0);
    f.part(box, rnd(-5, 5), rnd(-20, 0), rnd(-5, 5));
  }
  f.part(sim_part(0, 0, 0, 1e7f, 0, 4194400, 4194400, 4194400), 0, -1, 0);
  f.part(sim_part(0, 0, 1, 2, 1, NAN, 2, 2), 0, -1, 0);
  f.part(sim_part(0, 0, 1e30f, 0, 0, 4, 4, 4), 0, -1, 0);
  for (int i = 0; i < 40000; i++) {
    Instance cube = sim_part(0, 0, (float)(i % 200) * 2, 0, (float)(i / 200) * 2, 1, 1, 1);
    cube.anchored = 1;
    f.part(cube);
  }
  f.build();
  return contact_passes(f, reference, passes);
}

} // namespace

TEST(Contacts, BroadPhaseMatchesThePlainScanBitForBit) {
  // The broad phase visits the same parts in the same order as the all-pairs scan, so every
  // float comes out the same; a missed or reordered pair changes some push in this pile.
  const PileResult start = run_pile(0, 0);
  for (int passes : {1, 8}) {
    PileResult broad = run_pile(0, passes), plain = run_pile(1, passes);
    ASSERT_EQ(broad.bits.size(), plain.bits.size());
    for (size_t i = 0; i < broad.bits.size(); i++)
      ASSERT_EQ(broad.bits[i], plain.bits[i]) << "value " << i << " after " << passes << " passes";
    EXPECT_NE(broad.bits, start.bits) << "the pile must have pushed something";
  }
}

TEST(Contacts, ALargeGridsPassMatchesThePlainScanBitForBit) {
  // Over a grid this large the pass asks for lines ahead of its queries; what it finds must not
  // change, and the boxes it cannot count cells for are passed over.
  const PileResult start = run_far(0, 0);
  PileResult broad = run_far(0, 3), plain = run_far(1, 3);
  ASSERT_EQ(broad.bits.size(), plain.bits.size());
  for (size_t i = 0; i < broad.bits.size(); i++) ASSERT_EQ(broad.bits[i], plain.bits[i]) << "value " << i;
  EXPECT_NE(broad.bits, start.bits) << "the boxes must have landed on something";
}
