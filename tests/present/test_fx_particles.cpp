// test_fx_particles.cpp - The particle pools of the visual effects on a running engine: spawning
// by rate with its carry (and the rates a world can break it with), the 4000-particle pool, time
// scale, lifetimes, the emission shapes and directions, the fixed order of random draws, locked
// particles, the record lifecycle, and the drawn quads (squash, light, fade, order, blending) on
// the capture backend.
#include "fx_effects.h"

#include "drawcapture.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"
#include "present_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

PropSlot *slot(Instance *inst, const char *prop) { return present_slot(inst, prop); }
void set_num(Instance *inst, const char *prop, double v) { present_set_num(inst, prop, v); }

// A NumberRange or Vector2 (two numbers) or a Vector3.
void set_vals(Instance *inst, const char *prop, double a, double b, double c = 0) {
  if (PropSlot *s = slot(inst, prop)) s->v[0] = a, s->v[1] = b, s->v[2] = c;
}

// A NumberSequence that holds v from time 0 to 1.
void set_const_seq(Instance *inst, const char *prop, float v) {
  const float keys[6] = {0, v, 0, 1, v, 0};
  prop_set_floats(inst, prop_slot(inst, prop_intern(prop)), keys, 6);
}

// A running engine on an empty game with a capture-only window. The emitters list is filled by
// the tests themselves, as the front end's scan would fill it.
struct Particles : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  // Looks along -Z from z = 20: camRight is +X, camUp is +Y, a smaller z is farther.
  Camera3D cam = {{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    make("vek_particles_test_");
    ASSERT_EQ(present_start_engine(game.c_str(), false), 1);
    L = engine_state();
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 240, "particles");
    frontend_init();
  }
  void TearDown() override {
    fxe_test_refuse_growth(0);
    frontend_shutdown();
    CloseWindow();
    engine_shutdown();
    remove();
  }

  Instance *make_inst(const char *cls, Instance *parent) { return test_make_inst(L, cls, nullptr, parent); }

  // A part of the given size at pos, unrotated, in the World.
  Instance *part(float sx, float sy, float sz, float x = 0, float y = 0, float z = 0) {
    Instance *p = make_inst("Part", g_engine.workspace);
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    return p;
  }
  // A ParticleEmitter under parent that lives long, sends particles up at 3 studs a second with
  // no spread, and spawns only what a test asks for.
  Instance *emitter(Instance *parent) {
    Instance *e = make_inst("ParticleEmitter", parent);
    set_num(e, "Rate", 0);
    set_vals(e, "Lifetime", 100, 100);
    set_vals(e, "Speed", 3, 3);
    return e;
  }
  // One effects update of dt seconds with exactly these emitters in the frame's list.
  void frame(float dt, std::initializer_list<Instance *> listed) { frame(dt, std::vector<Instance *>(listed)); }
  void frame(float dt, const std::vector<Instance *> &listed) {
    g_fx.emitters.count = 0;
    for (Instance *e : listed) list_add(&g_fx.emitters, e);
    fxe_update(cam, dt);
  }
  EmitterRecord *record(Instance *e) {
    for (int i = 0; i < g_fxe.nems; i++)
      if (g_fxe.ems[i].key == e->serial) return &g_fxe.ems[i];
    return nullptr;
  }
  int count(Instance *e) {
    EmitterRecord *r = record(e);
    return r ? r->count : -1;
  }
};

// ---- Spawning by rate ----

// Each row is one frame of a fresh emitter with particles that outlive the test. The carry
// keeps the fraction: 1000 x 1/60 = 16.67 gives 16 now and 0.67 for the next frame. A Rate of
// 1e30 saturates at the 200 a frame; infinity and NaN spawn nothing and start the carry again
// from 0, so a Rate of 60 afterwards spawns its one particle in the next 1/60 s frame.
TEST_F(Particles, RateSpawnsWholeParticlesCarriesTheRestAndStopsAt200AFrame) {
  struct Case {
    double rate;
    float dt;
    int spawned;
    float carry;
    int after; // particles after one more frame at Rate 60: one more unless the carry is negative
  } cases[] = {
      {1000, 1.0f / 60, 16, 0.6667f, 17}, {1000, 0.5f, 200, 0, 201},  {-1000, 1.0f / 60, 0, -0.6667f, 0},
      {1e30, 1.0f / 60, 200, 0, 201},     {INFINITY, 0.1f, 0, 0, 1},   {-INFINITY, 0.1f, 0, 0, 1},
      {NAN, 0.1f, 0, 0, 1},               {1e300, 0.1f, 0, 0, 1}, // 1e300 is infinite as a float
  };
  for (const Case &c : cases) {
    Instance *e = emitter(part(2, 2, 2));
    set_num(e, "Rate", c.rate);
    frame(c.dt, {e});
    EXPECT_EQ(count(e), c.spawned) << "Rate " << c.rate << " dt " << c.dt;
    EXPECT_NEAR(record(e)->carry, c.carry, 1e-3) << "Rate " << c.rate;
    set_num(e, "Rate", 60);
    frame(1.0f / 60, {e});
    EXPECT_EQ(count(e), c.after) << "after Rate " << c.rate;
    set_parent_raw(L, e->parent, nullptr);
  }
}

TEST_F(Particles, Rate1000At60FramesASecondSpawns16Or17EachFrameAndANegativeRateNone) {
  Instance *e = emitter(part(2, 2, 2)), *neg = emitter(part(2, 2, 2));
  set_num(e, "Rate", 1000);
  set_num(neg, "Rate", -1000);
  int before = 0;
  for (int f = 0; f < 30; f++) {
    frame(1.0f / 60, {e, neg});
    int n = count(e) - before;
    EXPECT_TRUE(n == 16 || n == 17) << "frame " << f << " spawned " << n;
    before = count(e);
  }
  EXPECT_GE(before, 499); // 30 frames of 16.67: 500, less at most one lost to rounding
  EXPECT_EQ(count(neg), 0);
}

TEST_F(Particles, APoolStopsAt4000AndADisabledEmitterKeepsItsCarry) {
  Instance *e = emitter(part(2, 2, 2));
  set_num(e, "Rate", 1e6);
  for (int f = 0; f < 20; f++) frame(1, {e});
  EXPECT_EQ(count(e), 4000);
  frame(1, {e});
  EXPECT_EQ(count(e), 4000);
  // Emitting at once is held to the pool as well.
  Instance *e2 = emitter(part(2, 2, 2));
  frame(0, {e, e2});
  spawn_emitter(record(e2), e2, 5000);
  EXPECT_EQ(count(e2), 4000);
  // Disabled: nothing spawns and the carry stays as it was.
  Instance *slow = emitter(part(2, 2, 2));
  set_num(slow, "Rate", 6);
  frame(0.1f, {slow}); // 0.6 owed
  set_num(slow, "Enabled", 0);
  frame(1, {slow});
  EXPECT_EQ(count(slow), 0);
  EXPECT_NEAR(record(slow)->carry, 0.6f, 1e-5);
}

// A table or pool that cannot grow refuses the spawn as a full pool does: the emitter shows
// nothing (or keeps what it has) and the frame goes on.
TEST_F(Particles, AFailedGrowthRefusesTheSpawnAsAFullPoolDoes) {
  Instance *e = emitter(part(2, 2, 2));
  set_num(e, "Rate", 64 * 60);
  frame(1.0f / 60, {e}); // 64 particles: the first array is full
  ASSERT_EQ(count(e), 64);
  fxe_test_refuse_growth(1);
  frame(1.0f / 60, {e});
  EXPECT_EQ(count(e), 64);
  // The table holds 16 records before it must grow: e, fresh and 14 more fit, the rest are left
  // out, and fresh's first particle array cannot be made.
  Instance *fresh = emitter(part(2, 2, 2));
  set_num(fresh, "Rate", 64 * 60);
  std::vector<Instance *> listed = {e, fresh};
  for (int i = 0; i < 20; i++) listed.push_back(emitter(part(1, 1, 1)));
  frame(1.0f / 60, listed);
  EXPECT_EQ(count(fresh), 0);
  EXPECT_EQ(g_fxe.nems, 16);
  EXPECT_EQ(record(listed.back()), nullptr);
  fxe_test_refuse_growth(0);
  frame(1.0f / 60, {e});
  EXPECT_EQ(count(e), 128);
}

// ---- Time ----

// Lifetime 0..0 still lives 0.01 s. TimeScale scales spawning and stepping, limited to 0..10:
// 25 acts as 10 (Rate 10 over 0.5 s spawns 50, aged 5 s), -1 as 0 (nothing spawns, nothing
// moves or ages).
TEST_F(Particles, LifetimeAndTimeScaleLimits) {
  Instance *e = emitter(part(2, 2, 2));
  set_vals(e, "Lifetime", 0, 0);
  frame(0, {e});
  spawn_emitter(record(e), e, 1);
  ASSERT_EQ(count(e), 1);
  EXPECT_FLOAT_EQ(record(e)->particles[0].lifetime, 0.01f);
  frame(0.009f, {e});
  EXPECT_EQ(count(e), 1);
  frame(0.002f, {e});
  EXPECT_EQ(count(e), 0);

  struct Case {
    double scale;
    int spawned;   // by the second frame
    float old_age; // of the first frame's particles afterwards
    bool moved;
  } cases[] = {{1, 5, 1.0f, true}, {25, 50, 5.5f, true}, {0, 0, 0.5f, false}, {-1, 0, 0.5f, false}};
  for (const Case &c : cases) {
    Instance *t = emitter(part(2, 2, 2));
    set_num(t, "Rate", 10);
    frame(0.5f, {t}); // TimeScale 1: 5 particles, aged 0.5
    ASSERT_EQ(count(t), 5);
    float y0 = record(t)->particles[0].position[1];
    set_num(t, "TimeScale", c.scale);
    frame(0.5f, {t});
    EXPECT_EQ(count(t), 5 + c.spawned) << "TimeScale " << c.scale;
    int old = 0;
    for (int i = 0; i < count(t); i++) {
      const Particle &p = record(t)->particles[i];
      if (std::fabs(p.age - c.old_age) < 1e-4f) old++;
    }
    EXPECT_EQ(old, 5) << "TimeScale " << c.scale;
    EXPECT_EQ(record(t)->particles[0].position[1] != y0, c.moved) << "TimeScale " << c.scale;
    set_parent_raw(L, t->parent, nullptr);
  }
}

// ---- Shapes and directions ----

// On a 4 x 2 x 6 part at (10, 5, -3) with no spread and Speed 3, Top: every particle's place and
// direction by shape, style and in/out. Sphere Surface lies on the ellipsoid of radii 2, 1, 3
// and moves along its unit draw v = offset / half-size; Cylinder Surface on the ellipse of radii
// 2 and 3 and moves outward level; a Box always moves up, even Inward; a Disc lies in the middle
// plane and moves up, or down when Inward.
TEST_F(Particles, ShapesPlaceAndAimParticles) {
  enum Check { ON_ELLIPSOID, ON_SIDE, IN_BOX, ON_FACE, IN_DISC };
  struct Case {
    int shape, style, inout;
    Check where;
    float out; // +1 along the shape's outward direction, -1 against it, 0: along Y by `up`
    float up;  // 1 up (the EmissionDirection Top), -1 down
  } cases[] = {
      {1, 1, 0, ON_ELLIPSOID, 1, 0}, {1, 1, 1, ON_ELLIPSOID, -1, 0}, {2, 1, 0, ON_SIDE, 1, 0},
      {2, 1, 1, ON_SIDE, -1, 0},     {0, 0, 1, IN_BOX, 0, 1},        {0, 1, 2, ON_FACE, 0, 1},
      {0, 1, 1, ON_FACE, 0, 1},      {3, 0, 0, IN_DISC, 0, 1},       {3, 0, 1, IN_DISC, 0, -1},
  };
  const float P[3] = {10, 5, -3}, h[3] = {2, 1, 3};
  for (const Case &c : cases) {
    Instance *e = emitter(part(4, 2, 6, P[0], P[1], P[2]));
    set_num(e, "Shape", c.shape);
    set_num(e, "ShapeStyle", c.style);
    set_num(e, "ShapeInOut", c.inout);
    frame(0, {e});
    spawn_emitter(record(e), e, 50);
    ASSERT_EQ(count(e), 50);
    for (int i = 0; i < 50; i++) {
      const Particle &p = record(e)->particles[i];
      float u[3], v[3];
      for (int k = 0; k < 3; k++) u[k] = (p.position[k] - P[k]) / h[k], v[k] = p.velocity[k] / 3;
      std::string what = "shape " + std::to_string(c.shape) + " style " + std::to_string(c.style) + " inout " +
                         std::to_string(c.inout) + " particle " + std::to_string(i);
      switch (c.where) {
      case ON_ELLIPSOID: EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1, 1e-4) << what; break;
      case ON_SIDE:
        EXPECT_NEAR(u[0] * u[0] + u[2] * u[2], 1, 1e-4) << what;
        EXPECT_LE(std::fabs(u[1]), 1) << what;
        break;
      case IN_BOX:
        for (float x : u) EXPECT_LE(std::fabs(x), 1) << what;
        break;
      case ON_FACE:
        EXPECT_NEAR(std::fmax(std::fabs(u[0]), std::fmax(std::fabs(u[1]), std::fabs(u[2]))), 1, 1e-5) << what;
        break;
      case IN_DISC:
        EXPECT_LE(u[0] * u[0] + u[2] * u[2], 1 + 1e-5) << what;
        EXPECT_FLOAT_EQ(u[1], 0) << what;
        break;
      }
      float want[3] = {0, c.up, 0};
      if (c.out != 0) {
        // The outward direction is the draw itself: u on the sphere, (u.x, 0, u.z) on the side.
        float w[3] = {u[0], c.where == ON_SIDE ? 0 : u[1], u[2]};
        for (int k = 0; k < 3; k++) want[k] = w[k] * c.out;
      }
      for (int k = 0; k < 3; k++) EXPECT_NEAR(v[k], want[k], 1e-4) << what << " axis " << k;
    }
    set_parent_raw(L, e->parent, nullptr);
  }
}

// A part anchor adds its velocity times VelocityInheritance; an Attachment anchor (see the
// fixed-seed test) has no shape and inherits nothing.
TEST_F(Particles, APartPassesOnItsVelocity) {
  Instance *p = part(4, 4, 4);
  p->linear_velocity[0] = 7;
  Instance *e = emitter(p);
  set_vals(e, "Speed", 0, 0);
  struct Case {
    double k;
    float vx;
  } cases[] = {{0, 0}, {1, 7}, {-0.5, -3.5}};
  frame(0, {e});
  for (const Case &c : cases) {
    set_num(e, "VelocityInheritance", c.k);
    record(e)->count = 0;
    spawn_emitter(record(e), e, 1);
    EXPECT_FLOAT_EQ(record(e)->particles[0].velocity[0], c.vx) << "k " << c.k;
  }
}

// The order of the random draws is behaviour: with the source at 12345 these are the first
// particles. Worked by hand from the source's rule (state = state x 1664525 + 1013904223 modulo
// 2^32, draw = (state >> 8) / 2^24); the draws from 12345 are 0.020402670, 0.016547799,
// 0.543155789, 0.634904027, 0.910029471, 0.112461627, 0.495889366, 0.548348844, 0.596100092,
// 0.783450365, 0.039854288, 0.743801177, 0.965809345, 0.073667526, 0.699606895, 0.460294127,
// 0.396483481, 0.959521234.
TEST_F(Particles, TheFirstParticlesOfAFixedSeedRun) {
  struct Want {
    float pos[3], vel[3], life, rot, spin;
  };
  // Part anchor: a 4 x 2 x 6 part at (1, 2, 3), Sphere Surface, no spread, Speed 2..4, Lifetime
  // 1..3, Rotation 0..90, RotSpeed -10..10. Nine draws a particle: rx, ry, rz (v = (2r - 1)
  // normalized: for the first, (-0.959195, -0.966904, 0.086312) / 1.364693 =
  // (-0.702861, -0.708510, 0.063247)); two spread draws (angles 0, so the direction is v);
  // Speed 2 + 2 x 0.112461627 = 2.224923; Lifetime 1 + 2 x 0.495889366; Rotation 90 x 0.548348844;
  // RotSpeed -10 + 20 x 0.596100092. Position (1, 2, 3) + v x (2, 1, 3); velocity v x speed.
  const Want on_part[2] = {
      {{-0.405722f, 1.291490f, 3.189737f}, {-1.563811f, -1.576381f, 0.140717f}, 1.991779f, 49.351396f, 1.922002f},
      {{1.956167f, 1.223892f, 4.233627f}, {1.625108f, -2.638157f, 1.397787f}, 1.920588f, 35.683513f, 9.190425f},
  };
  // Attachment anchor: at (1, 0, 0) on an unrotated part at (0, 10, 0) moving at (7, 0, 0), the
  // Attachment turned 90 degrees about Z; Top, SpreadAngle (30, 0), Speed 5..5, VelocityInheritance
  // 1. No shape draws: six draws a particle. The Top normal turned by Rz(90) is w = (-1, 0, 0);
  // the reference axis is (0, 1, 0), so a = cross(w, (0, 1, 0)) = (0, 0, -1). thetaX = (2 x
  // 0.020402670 - 1) x 30 = -28.7758 degrees and thetaY = 0, so d = cos thetaX w + sin thetaX a
  // = (-0.876510, 0, 0.481384); velocity 5 d, with nothing inherited; the draw for Speed is taken
  // though its ends are equal. Lifetime 1 + 2 x 0.634904027, Rotation 90 x 0.910029471, RotSpeed
  // -10 + 20 x 0.112461627. The second particle starts at the seventh draw (thetaX -0.2466).
  const Want on_attachment[2] = {
      {{1, 10, 0}, {-4.382549f, 0, 2.406921f}, 2.269808f, 81.902652f, -7.750767f},
      {{1, 10, 0}, {-4.999954f, 0, 0.021523f}, 2.566901f, 3.586886f, 4.876024f},
  };

  Instance *e = emitter(part(4, 2, 6, 1, 2, 3));
  set_num(e, "Shape", 1);
  set_num(e, "ShapeStyle", 1);
  set_vals(e, "Speed", 2, 4);
  set_vals(e, "Lifetime", 1, 3);
  set_vals(e, "Rotation", 0, 90);
  set_vals(e, "RotSpeed", -10, 10);
  Instance *base = part(2, 2, 2, 0, 10, 0);
  base->linear_velocity[0] = 7;
  Instance *att = make_inst("Attachment", base);
  set_vals(att, "Position", 1, 0, 0);
  set_vals(att, "Orientation", 0, 0, 90);
  Instance *a = emitter(att);
  set_vals(a, "SpreadAngle", 30, 0);
  set_vals(a, "Speed", 5, 5);
  set_vals(a, "Lifetime", 1, 3);
  set_vals(a, "Rotation", 0, 90);
  set_vals(a, "RotSpeed", -10, 10);
  set_num(a, "VelocityInheritance", 1);
  frame(0, {e, a});

  struct Run {
    Instance *inst;
    const Want *want;
  } runs[] = {{e, on_part}, {a, on_attachment}};
  for (const Run &r : runs) {
    fx_test_rand_seed(FX_RAND_SEED);
    spawn_emitter(record(r.inst), r.inst, 2);
    ASSERT_EQ(count(r.inst), 2);
    for (int i = 0; i < 2; i++) {
      const Particle &p = record(r.inst)->particles[i];
      const Want &w = r.want[i];
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(p.position[k], w.pos[k], 1e-5) << r.inst->parent->class_name << " particle " << i << " axis " << k;
        EXPECT_NEAR(p.velocity[k], w.vel[k], 1e-5) << r.inst->parent->class_name << " particle " << i << " axis " << k;
      }
      EXPECT_NEAR(p.lifetime, w.life, 1e-5) << r.inst->parent->class_name << " particle " << i;
      EXPECT_NEAR(p.rotation, w.rot, 1e-4) << r.inst->parent->class_name << " particle " << i;
      EXPECT_NEAR(p.rotSpeed, w.spin, 1e-5) << r.inst->parent->class_name << " particle " << i;
      EXPECT_EQ(p.age, 0);
    }
  }
}

// ---- Stepping ----

// LockedToPart carries the particles with the part: moved from the origin to (10, 0, 0) and
// turned 90 degrees about Y (which takes +X to -Z), a particle at (2, 0, 0) lands at (10, 0, -2),
// then moves 0.1 s at its unturned velocity (0, 0, 3) to (10, 0, -1.7). Unlocked, it only moves.
TEST_F(Particles, LockedToPartCarriesParticlesAndVelocitiesKeepTheirDirection) {
  struct Case {
    bool locked;
    float want[3];
  } cases[] = {{true, {10, 0, -1.7f}}, {false, {2, 0, 0.3f}}};
  for (const Case &c : cases) {
    Instance *p = part(2, 2, 2);
    Instance *e = emitter(p);
    set_num(e, "LockedToPart", c.locked);
    frame(0, {e});
    Particle *pt = new_particle(record(e));
    pt->position[0] = 2;
    pt->velocity[2] = 3;
    pt->lifetime = 100;
    p->position[0] = 10;
    p->orientation[1] = 90;
    frame(0.1f, {e});
    const Particle &q = record(e)->particles[0];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(q.position[k], c.want[k], 1e-5) << "locked " << c.locked << " axis " << k;
    EXPECT_FLOAT_EQ(q.velocity[2], 3);
    set_parent_raw(L, p, nullptr);
  }
}

// Acceleration, drag (speed halves each second at Drag 1), age, and the death of a particle
// whose position is no longer a finite number.
TEST_F(Particles, SteppingMovesAgesAndRetires) {
  Instance *e = emitter(part(2, 2, 2));
  set_vals(e, "Acceleration", 0, -10, 0);
  set_num(e, "Drag", 1);
  frame(0, {e});
  struct Case {
    float pos0, vel0, life;
    bool lives;
  } cases[] = {{0, 4, 10, true}, {0, 4, 0.5f, false}, {NaN, 0, 10, false}, {0, INF, 10, false}, {3e38f, 3e38f, 10, false}};
  for (const Case &c : cases) {
    Particle *p = new_particle(record(e));
    p->position[1] = c.pos0;
    p->velocity[1] = c.vel0;
    p->lifetime = c.life;
  }
  frame(1, {e});
  ASSERT_EQ(count(e), 1);
  const Particle &p = record(e)->particles[0];
  // v = (4 - 10 x 1) x 2^-1 = -3; y = 0 + -3 x 1.
  EXPECT_FLOAT_EQ(p.velocity[1], -3);
  EXPECT_FLOAT_EQ(p.position[1], -3);
  EXPECT_FLOAT_EQ(p.age, 1);
}

// ---- Lifecycle ----

TEST_F(Particles, ARemovedEmitterLosesItsParticlesOnTheNextUpdateAnExplosionsStay) {
  Instance *a = emitter(part(2, 2, 2)), *b = emitter(part(2, 2, 2));
  set_num(a, "Rate", 60);
  set_num(b, "Rate", 60);
  frame(0.5f, {a, b});
  ASSERT_EQ(count(a), 30);
  ASSERT_EQ(count(b), 30);
  g_fxe.loose[0].kind = FXE_BURST;
  new_particle(&g_fxe.loose[0])->lifetime = 10;
  frame(0.1f, {b});
  EXPECT_EQ(record(a), nullptr);
  EXPECT_EQ(g_fxe.nems, 1);
  EXPECT_EQ(count(b), 36);
  EXPECT_EQ(g_fxe.loose[0].count, 1);
  // Met again, it starts afresh.
  frame(0.1f, {a, b});
  EXPECT_EQ(count(a), 6);
}

// ---- Drawing ----

// One particle at (0, 5, 0) seen from (0, 5, 20): its quad's width along camRight (+X) and height
// along camUp (+Y). Size 2: across = (1 + squash) x 1 and along = 1 / (1 + max(squash, -0.9));
// Squash 1 doubles the width and halves the height, -0.95 gives 0.05 x size by 10 x size.
TEST_F(Particles, SquashWidensAndFlattensTheQuad) {
  struct Case {
    float squash, width, height;
  } cases[] = {{0, 2, 2}, {1, 4, 1}, {-0.95f, 0.1f, 20}, {-0.5f, 1, 4}};
  Instance *e = emitter(part(2, 2, 2));
  set_const_seq(e, "Size", 2);
  frame(0, {e});
  Particle *p = new_particle(record(e));
  p->position[1] = 5;
  p->lifetime = 1;
  for (const Case &c : cases) {
    set_const_seq(e, "Squash", c.squash);
    std::vector<GfxDrawCall> draws = capture_draws([&] { fxe_draw(cam); });
    ASSERT_EQ(count_vertices(draws, RL_QUADS), 4) << "squash " << c.squash;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const GfxDrawCall &d : draws)
      for (const Vector3 &v : d.positions) {
        lo[0] = std::fmin(lo[0], v.x), hi[0] = std::fmax(hi[0], v.x);
        lo[1] = std::fmin(lo[1], v.y), hi[1] = std::fmax(hi[1], v.y);
      }
    EXPECT_NEAR(hi[0] - lo[0], c.width, 1e-5) << "squash " << c.squash;
    EXPECT_NEAR(hi[1] - lo[1], c.height, 1e-4) << "squash " << c.squash;
  }
}

// The drawn colour and opacity of one particle at t = 0.1 of its life by kind. The default light
// gives world_light = 0.38 x 0.7 + 0.62 = 0.886. A ParticleEmitter is white x Brightness x
// (1 + (0.886 - 1) x LightInfluence); fixed looks blend colour 1 -> 0 and alpha 1 -> 0 (0.9 at
// t = 0.1), Fire and Smoke fade in over 0.25 s (x 0.4 at age 0.1), Sparkles twinkle
// (x sin(0.1 x 25 + 0) x 0.4 + 0.6 = 0.839389), Smoke and the burst smoke are lit, additive
// bursts are not. Channels truncate: 0.886 x 255 = 225.9, 0.9 x 0.4 x 255 = 91.8.
TEST_F(Particles, ColourAndOpacityByKind) {
  struct Case {
    int kind, additive;
    double brightness, influence;
    int rgb, alpha, blend; // blend -1: alpha blending as the batch leaves it
  } cases[] = {
      {FXE_EMITTER, 0, 1, 1, 225, 255, -1},        {FXE_EMITTER, 0, 1, 0, 255, 255, -1},
      {FXE_EMITTER, 0, 0.5, 0, 127, 255, -1},      {FXE_EMITTER, 1, 1, 1, 225, 255, BLEND_ADDITIVE},
      {FXE_FIRE, 1, 1, 1, 229, 91, BLEND_ADDITIVE}, {FXE_SMOKE, 0, 1, 1, 203, 91, -1},
      {FXE_SPARKLES, 1, 1, 1, 229, 192, BLEND_ADDITIVE}, {FXE_BURST, 1, 1, 1, 229, 229, BLEND_ADDITIVE},
      {FXE_BURST, 0, 1, 1, 203, 229, -1},
  };
  // 0.9 x 255 = 229.5; lit fixed looks 0.9 x 0.886 x 255 = 203.3; the twinkle 0.9 x 0.839389 x
  // 255 = 192.6.
  for (const Case &c : cases) {
    Instance *e = emitter(part(2, 2, 2));
    set_const_seq(e, "Size", 1);
    const float white[8] = {0, 1, 1, 1, 1, 1, 1, 1};
    prop_set_floats(e, prop_slot(e, prop_intern("Color")), white, 8);
    set_num(e, "Brightness", c.brightness);
    set_num(e, "LightInfluence", c.influence);
    set_num(e, "LightEmission", c.additive ? 1 : 0);
    EmitterRecord *rec = nullptr;
    if (c.kind == FXE_BURST) {
      rec = &g_fxe.loose[0];
      *rec = EmitterRecord{};
      rec->kind = FXE_BURST;
      rec->additive = c.additive;
      g_fx.emitters.count = 0;
    } else {
      frame(0, {e});
      rec = record(e);
      rec->kind = c.kind;
      rec->additive = c.additive;
    }
    Particle *p = new_particle(rec);
    p->lifetime = 1;
    p->age = 0.1f;
    p->position[1] = 5;
    for (int k = 0; k < 3; k++) p->color0[k] = 1;
    p->size0 = p->size1 = 1;
    p->alpha0 = 1;
    std::vector<GfxDrawCall> draws = capture_draws([&] { fxe_draw(cam); });
    ASSERT_EQ(draws.size(), 1u) << "kind " << c.kind;
    const GfxDrawCall &d = draws[0];
    ASSERT_EQ(d.colors.size(), 4u);
    EXPECT_EQ(d.colors[0].r, c.rgb) << "kind " << c.kind << " brightness " << c.brightness;
    EXPECT_EQ(d.colors[0].g, c.rgb) << "kind " << c.kind;
    EXPECT_EQ(d.colors[0].a, c.alpha) << "kind " << c.kind;
    EXPECT_FALSE(d.depthMask) << "kind " << c.kind;
    EXPECT_EQ(d.textureId, fx_soft().id);
    if (c.blend == BLEND_ADDITIVE) EXPECT_EQ(d.blendMode, BLEND_ADDITIVE) << "kind " << c.kind;
    else EXPECT_NE(d.blendMode, BLEND_ADDITIVE) << "kind " << c.kind;
    if (c.kind == FXE_BURST) {
      free(rec->particles);
      *rec = EmitterRecord{};
    }
    set_parent_raw(L, e->parent, nullptr);
    frame(0, {});
  }
}

// Alpha-blended particles are drawn farthest first; additive ones in pool order. From z = 20
// looking at -Z, z = -5 is farthest. A particle whose place is not a number (put there between
// two updates) sorts as nearest, after every other, and does not upset the order of the rest.
TEST_F(Particles, AlphaBlendedPoolsDrawBackToFrontAdditiveOnesAsTheyAre) {
  struct Case {
    int additive;
    bool nan_between;
    float want_z[3];
  } cases[] = {{0, false, {-5, 0, 5}}, {1, false, {0, 5, -5}}, {0, true, {-5, 0, 5}}};
  for (const Case &c : cases) {
    Instance *e = emitter(part(2, 2, 2));
    set_const_seq(e, "Size", 1);
    set_num(e, "LightEmission", c.additive);
    frame(0, {e});
    for (float z : {0.0f, 5.0f, -5.0f}) {
      Particle *p = new_particle(record(e));
      p->position[2] = z;
      p->lifetime = 1;
      if (c.nan_between && z != -5) {
        Particle *q = new_particle(record(e));
        q->position[0] = NaN;
        q->lifetime = 1;
      }
    }
    std::vector<GfxDrawCall> draws = capture_draws([&] { fxe_draw(cam); });
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].positions.size(), c.nan_between ? 20u : 12u);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(draws[0].positions[i * 4].z, c.want_z[i])
          << "additive " << c.additive << " nan " << c.nan_between << " quad " << i;
    set_parent_raw(L, e->parent, nullptr);
    frame(0, {});
  }
}

// ---- Shared routines ----

// Colour packing, red in the lowest byte: a channel truncates x x 255, saturates at 255, and is 0
// below 0 or when not a number (never an unchecked conversion).
TEST_F(Particles, RgbaPacksSaturatesAndReadsNaNAs0) {
  struct Case {
    float x;
    uint32_t byte;
  } cases[] = {{-0.5f, 0}, {0, 0}, {0.5f, 127}, {1, 255}, {2, 255}, {1e30f, 255}, {INF, 255}, {-INF, 0}, {NaN, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(rgba(c.x, 0, 0, 0), c.byte) << c.x;
    EXPECT_EQ(rgba(0, 0, 0, c.x), c.byte << 24) << c.x;
  }
  EXPECT_EQ(rgba(1, 0.5f, 0, 1), 0xFF007FFFu);
}

// The scene light is (sun r + g + b) / 3 x 0.7 + (ambient r + g + b) / 3, held to 0.05 .. 1;
// a fixed look's base is its anchor's point with half of the smaller of Size.x and Size.z, 0.5
// for an Attachment, and the origin with 0 for anything else.
TEST_F(Particles, WorldLightAndPartTop) {
  struct Light {
    float sun, ambient, want;
  } lights[] = {{0.38f, 0.62f, 0.886f}, {0, 0, 0.05f}, {1, 1, 1}, {0.5f, 0.1f, 0.45f}};
  for (const Light &l : lights) {
    for (int k = 0; k < 3; k++) g_wl.sunColor[k] = l.sun, g_wl.ambient[k] = l.ambient;
    EXPECT_NEAR(world_light(), l.want, 1e-6) << "sun " << l.sun << " ambient " << l.ambient;
  }
  Instance *p = part(4, 2, 6, 1, 2, 3);
  Instance *att = make_inst("Attachment", p);
  set_vals(att, "Position", 0, 1, 0);
  Instance *folder = make_inst("Folder", g_engine.workspace);
  struct Top {
    Instance *anchor;
    float pos[3], half;
  } tops[] = {{p, {1, 2, 3}, 2}, {att, {1, 3, 3}, 0.5f}, {folder, {0, 0, 0}, 0}};
  for (const Top &t : tops) {
    float pos[3] = {9, 9, 9};
    EXPECT_FLOAT_EQ(part_top(t.anchor, pos), t.half) << t.anchor->class_name;
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(pos[k], t.pos[k]) << t.anchor->class_name << " axis " << k;
  }
}

} // namespace
