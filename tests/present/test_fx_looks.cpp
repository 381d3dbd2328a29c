// test_fx_looks.cpp - Fire, Smoke and Sparkles particles (limits of their properties, where they
// start, how fast they go, their rate through the effects update), the explosion burst of
// "explode" (radius, counts, the flash, hidden and destroyed explosions), "emit" and "clear" on
// a ParticleEmitter, and the script side that queues them, on a running engine with the
// capture backend.
#include "fx_effects.h"
#include "fx_looks.h"

#include "api_interface.h"
#include "drawcapture.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"
#include "present_engine.h"
#include "running_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

void set_num(Instance *inst, const char *prop, double v) { present_set_num(inst, prop, v); }
void set_vec(Instance *inst, const char *prop, double x, double y, double z) { present_set_vec(inst, prop, x, y, z); }

float horizontal(const float p[3], const float c[3]) { return std::hypot(p[0] - c[0], p[2] - c[2]); }
float distance(const float p[3], const float c[3]) {
  return std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
}

// A running engine on an empty game with a capture-only window; every test starts with no
// effect records and the random source at its starting state.
struct FxLooks : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Camera3D cam = {{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    running_game_start(*this, &L, "vek_fx_looks_test_", "fixed looks");
    fx_test_rand_seed(FX_RAND_SEED);
  }
  void TearDown() override { running_game_stop(*this); }

  Instance *make_inst(const char *cls, Instance *parent) { return test_make_inst(L, cls, nullptr, parent); }
  // A part of the given size at the given place in World.
  Instance *part_at(float sx, float sy, float sz, float x, float y, float z) {
    Instance *p = make_inst("Part", g_engine.workspace);
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    return p;
  }
  // An effect of class cls on a new part, and its record with the kind of its class.
  EmitterRecord *look_on(Instance *part, const char *cls, int kind, Instance **out) {
    *out = make_inst(cls, part);
    EmitterRecord *rec = find_emitter(*out);
    rec->kind = kind;
    return rec;
  }
  // An explosion in World at (1, 2, 3).
  Instance *explosion() {
    Instance *e = make_inst("Explosion", g_engine.workspace);
    set_vec(e, "Position", 1, 2, 3);
    return e;
  }
  // Runs text as a studio command (a restricted game script); "" or the error.
  std::string run(const char *text) {
    prelude_push_entry(L, PRE_COMMAND);
    lua_pushstring(L, text);
    if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
};

// ---- Fire, Smoke and Sparkles ----

TEST_F(FxLooks, FireLimitsItsSizeAndHeat) {
  // size = Size limited to 2..30, heat = Heat limited to -25..25; the upward speed is
  // draw x heat x 0.4 + heat x 0.9 + size x 0.3, so it lies between heat x 0.9 + size x 0.3
  // and heat x 1.3 + size x 0.3 (the ends swap for a negative heat).
  struct Case {
    double size, heat;
    float size0, size1, vy_lo, vy_hi;
  } cases[] = {
      {1, 9, 1.1f, 0.24f, 8.1f + 0.6f, 11.7f + 0.6f},     // Size 1 draws as Size 2
      {5, 100, 2.75f, 0.6f, 22.5f + 1.5f, 32.5f + 1.5f},  // Heat 100 acts as 25
      {5, -100, 2.75f, 0.6f, -32.5f + 1.5f, -22.5f + 1.5f},
      {50, 0, 16.5f, 3.6f, 9, 9},                         // Size 50 draws as 30
      {NaN, NaN, 1.1f, 0.24f, -32.5f + 0.6f, -22.5f + 0.6f}, // NaN falls to the low limits, 2 and -25
  };
  Instance *part = part_at(4, 1, 4, 0, 10, 0);
  for (const Case &c : cases) {
    Instance *fire;
    EmitterRecord *rec = look_on(part, "Fire", FXE_FIRE, &fire);
    set_num(fire, "Size", c.size);
    set_num(fire, "Heat", c.heat);
    fxe_look_emit(rec, fire, 50);
    ASSERT_EQ(rec->count, 50) << c.size;
    for (int i = 0; i < rec->count; i++) {
      const Particle &p = rec->particles[i];
      EXPECT_FLOAT_EQ(p.size0, c.size0) << c.size;
      EXPECT_FLOAT_EQ(p.size1, c.size1) << c.size;
      EXPECT_GE(p.velocity[1], c.vy_lo - 1e-4f) << c.size << " " << c.heat;
      EXPECT_LE(p.velocity[1], c.vy_hi + 1e-4f) << c.size << " " << c.heat;
      EXPECT_FLOAT_EQ(p.alpha0, 0.95f);
      EXPECT_EQ(p.alpha1, 0);
    }
  }
}

TEST_F(FxLooks, SmokeLimitsOpacityAndRise) {
  // The upward speed is draw x 0.5 + rise, rise = RiseVelocity limited to -25..25.
  struct Case {
    double opacity, rise, size;
    float alpha0, vy_lo, size0;
  } cases[] = {
      {2, -30, 1, 1, -25, 1.2f},      // sinks at 24.5 to 25 studs a second
      {0.3, 1, 1, 0.3f, 1, 1.2f},
      {-1, 40, 0, 0, 25, 0.12f},      // Size 0 draws as 0.1
      {NaN, NaN, 500, 0, -25, 120},   // Size 500 draws as 100
  };
  Instance *part = part_at(2, 1, 2, 0, 0, 0);
  for (const Case &c : cases) {
    Instance *smoke;
    EmitterRecord *rec = look_on(part, "Smoke", FXE_SMOKE, &smoke);
    set_num(smoke, "Opacity", c.opacity);
    set_num(smoke, "RiseVelocity", c.rise);
    set_num(smoke, "Size", c.size);
    fxe_look_emit(rec, smoke, 40);
    ASSERT_EQ(rec->count, 40);
    for (int i = 0; i < rec->count; i++) {
      const Particle &p = rec->particles[i];
      EXPECT_FLOAT_EQ(p.alpha0, c.alpha0) << c.opacity;
      EXPECT_GE(p.velocity[1], c.vy_lo) << c.rise;
      EXPECT_LT(p.velocity[1], c.vy_lo + 0.5f) << c.rise;
      EXPECT_FLOAT_EQ(p.size0, c.size0) << c.size;
      EXPECT_GE(p.lifetime, 3.5f);
      EXPECT_LT(p.lifetime, 5.5f);
    }
  }
}

TEST_F(FxLooks, EachLookStartsWithinItsReachOfThePart) {
  // Fire within min(size x 0.3, half) across and (draw - 0.3) x size x 0.1 up; Smoke within
  // min(size x 0.5, half) across at the part's height; Sparkles 0.6 to 1.2 times
  // max(half, 1) away. half = min(Size.x, Size.z) / 2.
  struct Case {
    const char *cls;
    int kind;
    float sx, sz;
    float lo, hi; // horizontal reach for Fire and Smoke, distance for Sparkles
  } cases[] = {
      {"Fire", FXE_FIRE, 10, 10, 0, 1.5f},     // Size 5: 5 x 0.3 is under half 5
      {"Fire", FXE_FIRE, 1, 8, 0, 0.5f},       // half 0.5 is under 1.5
      {"Smoke", FXE_SMOKE, 10, 10, 0, 0.5f},   // Size 1: 1 x 0.5
      {"Smoke", FXE_SMOKE, 0.4f, 9, 0, 0.2f},  // half 0.2
      {"Sparkles", FXE_SPARKLES, 1, 1, 0.6f, 1.2f},
      {"Sparkles", FXE_SPARKLES, 0.2f, 1, 0.6f, 1.2f}, // half 0.1 still reaches 1
      {"Sparkles", FXE_SPARKLES, 10, 10, 3, 6},
  };
  const float at[3] = {5, 7, -3};
  for (const Case &c : cases) {
    Instance *part = part_at(c.sx, 2, c.sz, at[0], at[1], at[2]);
    Instance *look;
    EmitterRecord *rec = look_on(part, c.cls, c.kind, &look);
    fxe_look_emit(rec, look, 200);
    ASSERT_EQ(rec->count, 200) << c.cls;
    float lo = 1e9f, hi = 0;
    for (int i = 0; i < rec->count; i++) {
      const Particle &p = rec->particles[i];
      float d = c.kind == FXE_SPARKLES ? distance(p.position, at) : horizontal(p.position, at);
      lo = std::min(lo, d), hi = std::max(hi, d);
      if (c.kind == FXE_SMOKE) {
        EXPECT_FLOAT_EQ(p.position[1], at[1]);
      }
      if (c.kind == FXE_FIRE) {
        EXPECT_GE(p.position[1], at[1] - 0.3f * 5 * 0.1f - 1e-4f);
        EXPECT_LE(p.position[1], at[1] + 0.7f * 5 * 0.1f + 1e-4f);
      }
    }
    EXPECT_GE(lo, c.lo - 1e-4f) << c.cls << " " << c.sx;
    EXPECT_LE(hi, c.hi + 1e-4f) << c.cls << " " << c.sx;
    // 200 particles spread over the reach, not piled at one end.
    EXPECT_GT(hi - lo, (c.hi - c.lo) * 0.5f) << c.cls << " " << c.sx;
  }
}

TEST_F(FxLooks, SparklesTurnTheirColourTowardWhite) {
  Instance *part = part_at(1, 1, 1, 0, 0, 0);
  Instance *sparkles;
  EmitterRecord *rec = look_on(part, "Sparkles", FXE_SPARKLES, &sparkles);
  set_vec(sparkles, "SparkleColor", 0.5, 0, 1);
  fxe_look_emit(rec, sparkles, 1);
  ASSERT_EQ(rec->count, 1);
  const Particle &p = rec->particles[0];
  EXPECT_FLOAT_EQ(p.color0[0], 0.5f);
  EXPECT_FLOAT_EQ(p.color1[0], 0.8f); // 60 % of the way from 0.5 to 1
  EXPECT_FLOAT_EQ(p.color1[1], 0.6f);
  EXPECT_FLOAT_EQ(p.color1[2], 1);
  EXPECT_FLOAT_EQ(p.rotSpeed, 180);
  EXPECT_FLOAT_EQ(p.alpha1, 0.2f);
}

// The draws of one Fire particle, worked out from the random source's own sequence: the order
// of draws is what makes a fixed-seed run repeat.
TEST_F(FxLooks, AFireParticleTakesItsDrawsInOrder) {
  float d[9];
  fx_test_rand_seed(777);
  for (float &x : d) x = fx_rand();
  Instance *part = part_at(2, 1, 2, 0, 0, 0); // half 1
  Instance *fire;
  EmitterRecord *rec = look_on(part, "Fire", FXE_FIRE, &fire);
  set_num(fire, "Size", 10);
  set_num(fire, "Heat", 10);
  fx_test_rand_seed(777);
  fxe_look_emit(rec, fire, 1);
  ASSERT_EQ(rec->count, 1);
  const Particle &p = rec->particles[0];
  // angle = 2 pi d0, rho = min(3, 1) x sqrt(d1).
  float rho = std::sqrt(d[1]);
  EXPECT_NEAR(p.position[0], std::cos(6.2831853f * d[0]) * rho, 1e-5);
  EXPECT_NEAR(p.position[1], (d[2] - 0.3f) * 10 * 0.1f, 1e-5);
  EXPECT_NEAR(p.position[2], std::sin(6.2831853f * d[0]) * rho, 1e-5);
  EXPECT_NEAR(p.velocity[0], (d[3] - 0.5f) * 1.5f, 1e-5);
  EXPECT_NEAR(p.velocity[1], d[4] * 10 * 0.4f + 9 + 3, 1e-5);
  EXPECT_NEAR(p.velocity[2], (d[5] - 0.5f) * 1.5f, 1e-5);
  EXPECT_NEAR(p.lifetime, (d[6] * 0.45f + 0.45f) * std::pow(2.0f, 0.35f), 1e-5);
  EXPECT_NEAR(p.rotation, d[7] * 360, 1e-3);
  EXPECT_NEAR(p.rotSpeed, (d[8] - 0.5f) * 90, 1e-4);
}

TEST_F(FxLooks, AFullPoolCutsTheLookShort) {
  Instance *part = part_at(1, 1, 1, 0, 0, 0);
  const struct {
    const char *cls;
    int kind;
  } looks[] = {{"Fire", FXE_FIRE}, {"Smoke", FXE_SMOKE}, {"Sparkles", FXE_SPARKLES}};
  for (const auto &c : looks) {
    Instance *look;
    EmitterRecord *rec = look_on(part, c.cls, c.kind, &look);
    fxe_look_emit(rec, look, 3990);
    fxe_look_emit(rec, look, 50);
    EXPECT_EQ(rec->count, FXE_POOL_MAX) << c.cls;
    fxe_look_emit(rec, look, -5);
    EXPECT_EQ(rec->count, FXE_POOL_MAX) << c.cls;
  }
}

TEST_F(FxLooks, FireSpawnsByItsUnlimitedSizeThroughTheUpdate) {
  // The rate is Size x 4 + 30 a second with Size as stored: one update of 0.3 s spawns
  // truncate(rate x 0.3). Every Fire particle lives at least 0.45 x (2 / 5)^0.35 = 0.33 s, so
  // none has died yet.
  struct Case {
    double size;
    int spawned;
    float size0;
  } cases[] = {
      {1, 10, 1.1f},  // 34 a second, drawn at size 2
      {2, 11, 1.1f},  // 38 a second
      {0, 9, 1.1f},   // 30 a second
      {30, 45, 16.5f},
      {100, 129, 16.5f}, // 430 a second, drawn at size 30
  };
  for (const Case &c : cases) {
    fxe_shutdown();
    Instance *part = part_at(4, 1, 4, 0, 0, 0);
    Instance *fire = make_inst("Fire", part);
    set_num(fire, "Size", c.size);
    frontend_begin(cam);
    fxe_update(cam, 0.3f);
    EmitterRecord *rec = find_emitter(fire);
    EXPECT_EQ(rec->kind, FXE_FIRE);
    ASSERT_EQ(rec->count, c.spawned) << c.size;
    EXPECT_FLOAT_EQ(rec->particles[0].size0, c.size0) << c.size;
    inst_destroy(L, part);
  }
}

// ---- "explode" ----

TEST_F(FxLooks, ExplodeSizesItsBurstByTheNumber) {
  // r = 0.5 below 0.5, else min(x, 60); k = r x 10; below 30: 30 sparks and 10 puffs, else
  // truncate(min(k, 160)) sparks and a third of them as puffs. NaN counts as 0.
  struct Case {
    double x;
    float r;
    int sparks, smoke;
  } cases[] = {
      {0, 0.5f, 30, 10},   {0.4, 0.5f, 30, 10}, {2, 2, 30, 10},     {2.9, 2.9f, 30, 10},
      {4, 4, 40, 13},      {16, 16, 160, 53},   {1000, 60, 160, 53}, {-5, 0.5f, 30, 10},
      {NaN, 0.5f, 30, 10}, {Inf, 60, 160, 53},  {-Inf, 0.5f, 30, 10},
  };
  for (const Case &c : cases) {
    fxe_shutdown();
    fxe_command(explosion(), "explode", c.x);
    const EmitterRecord &fire = g_fxe.loose[0], &smoke = g_fxe.loose[1];
    ASSERT_EQ(fire.count, c.sparks + 1) << c.x; // and one flash
    ASSERT_EQ(smoke.count, c.smoke) << c.x;
    EXPECT_EQ(fire.kind, FXE_BURST);
    EXPECT_EQ(smoke.kind, FXE_BURST);
    EXPECT_EQ(fire.additive, 1);
    EXPECT_EQ(smoke.additive, 0);
    int flashes = 0;
    const float centre[3] = {1, 2, 3};
    for (int i = 0; i < fire.count; i++) {
      const Particle &p = fire.particles[i];
      if (p.lifetime == 0.35f && p.velocity[0] == 0 && p.velocity[1] == 0 && p.velocity[2] == 0) {
        flashes++;
        EXPECT_FLOAT_EQ(p.size0, c.r * 1.5f) << c.x;
        EXPECT_FLOAT_EQ(p.size1, c.r * 4.5f) << c.x;
        EXPECT_EQ(distance(p.position, centre), 0);
      } else {
        EXPECT_FLOAT_EQ(p.size0, c.r * 0.6f) << c.x;
        EXPECT_LE(distance(p.position, centre), c.r * 0.15f + 1e-4f) << c.x;
        float speed = std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                                p.velocity[2] * p.velocity[2]);
        EXPECT_GE(speed, 2.5f * c.r - 1e-3f) << c.x;
        EXPECT_LE(speed, 5.0f * c.r + 1e-3f) << c.x;
      }
    }
    EXPECT_EQ(flashes, 1) << c.x;
    for (int i = 0; i < smoke.count; i++) {
      EXPECT_FLOAT_EQ(smoke.particles[i].size1, c.r * 1.8f) << c.x;
      EXPECT_LE(distance(smoke.particles[i].position, centre), c.r * 0.3f + 1e-4f) << c.x;
    }
  }
}

// A burst of radius 4 draws its 13 smoke puffs alpha-blended, then its 40 sparks and the flash
// in one additive batch; the smoke is grey times the scene light, the sparks keep their colour.
TEST_F(FxLooks, ABurstDrawsItsSmokeThenItsSparksAdditively) {
  fxe_command(explosion(), "explode", 4);
  std::vector<GfxDrawCall> draws = capture_draws([&] { fxe_draw(cam); });
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(draws[0].blendMode, BLEND_ADDITIVE);
  EXPECT_EQ(draws[0].vertexCount, 13 * 4);
  EXPECT_EQ(draws[1].blendMode, BLEND_ADDITIVE);
  EXPECT_EQ(draws[1].vertexCount, 41 * 4);
  // 0.35 x world_light x 255, alpha 0.7 x 255 (both truncated), at age 0.
  int grey = (int)(0.35f * world_light() * 255);
  EXPECT_EQ(draws[0].colors[0].r, grey);
  EXPECT_EQ(draws[0].colors[0].a, 178);
  int sparks = 0;
  for (const Color &c : draws[1].colors) sparks += c.r == 255 && c.g == 216 && c.b == 114; // (1, 0.85, 0.45)
  EXPECT_EQ(sparks, 40 * 4);
}

TEST_F(FxLooks, ExplodeNeedsAVisibleTargetWithAPositionButNotALiveOne) {
  struct Case {
    const char *what;
    int sparks; // the flash included
  } cases[] = {{"visible", 31}, {"hidden", 0}, {"destroyed", 31}, {"a Folder", 0}};
  for (const Case &c : cases) {
    fxe_shutdown();
    std::string what = c.what;
    Instance *target = what == "a Folder" ? make_inst("Folder", g_engine.workspace) : explosion();
    if (what == "hidden") set_num(target, "Visible", 0);
    if (what == "destroyed") inst_destroy(L, target);
    fxe_command(target, "explode", 0);
    EXPECT_EQ(g_fxe.loose[0].count, c.sparks) << c.what;
  }
}

TEST_F(FxLooks, BurstsAddUpUntilThePoolIsFull) {
  // 160 sparks and a flash each: 24 bursts fill 3864, the 25th stops at 4000 and loses its
  // flash; its smoke pool still takes all 53 puffs.
  Instance *e = explosion();
  for (int i = 0; i < 25; i++) fxe_command(e, "explode", 16);
  EXPECT_EQ(g_fxe.loose[0].count, FXE_POOL_MAX);
  EXPECT_EQ(g_fxe.loose[1].count, 25 * 53);
}

// ---- "emit" and "clear" ----

TEST_F(FxLooks, EmitSaturatesItsNumber) {
  struct Case {
    double n;
    int count;
  } cases[] = {{5000, 4000}, {-3, 0}, {2.9, 2}, {NaN, 0}, {Inf, 4000}, {-Inf, 0}, {1e300, 4000}};
  Instance *part = part_at(2, 2, 2, 0, 0, 0);
  for (const Case &c : cases) {
    Instance *emitter = make_inst("ParticleEmitter", part);
    set_num(emitter, "Enabled", 0); // "emit" does not ask
    fxe_command(emitter, "emit", c.n);
    EmitterRecord *rec = find_emitter(emitter);
    EXPECT_EQ(rec->count, c.count) << c.n;
    EXPECT_EQ(rec->kind, FXE_EMITTER);
  }
  EXPECT_EQ(fxe_emit_count(4000.5), 4000);
}

TEST_F(FxLooks, ClearEmptiesAnEmitterAndNothingActsOnADestroyedOne) {
  Instance *part = part_at(2, 2, 2, 0, 0, 0);
  Instance *emitter = make_inst("ParticleEmitter", part);
  fxe_command(emitter, "emit", 30);
  EXPECT_EQ(find_emitter(emitter)->count, 30);
  fxe_command(emitter, "clear", 0);
  EXPECT_EQ(find_emitter(emitter)->count, 0);
  fxe_command(emitter, "emit", 30);
  fxe_command(emitter, "explode", 30); // an emitter has no Position: no burst
  fxe_command(emitter, "Emit", 30);    // commands are matched exactly
  EXPECT_EQ(find_emitter(emitter)->count, 30);
  EXPECT_EQ(g_fxe.loose[0].count, 0);

  int before = g_fxe.nems;
  Instance *gone = make_inst("ParticleEmitter", part);
  inst_destroy(L, gone);
  fxe_command(gone, "emit", 30);
  fxe_command(gone, "clear", 0);
  EXPECT_EQ(g_fxe.nems, before); // not even a record
  // A Fire is not a ParticleEmitter: "emit" leaves its record alone.
  Instance *fire = make_inst("Fire", part);
  fxe_command(fire, "emit", 30);
  EXPECT_EQ(g_fxe.nems, before);
}

// ---- The script side ----

TEST_F(FxLooks, ScriptsQueueExplodeOnceWhenAnExplosionEntersWorld) {
  ASSERT_EQ(run("local a = Instance.new('Explosion') a.BlastRadius = 7 a.Parent = world"
                " a.Parent = nil a.Parent = world"                       // once only
                " local f = Instance.new('Folder') local b = Instance.new('Explosion', f)"
                " b.BlastRadius = 3"                                      // not in World yet
                " local c = Instance.new('Explosion', world)"            // straight in: 4
                " local d = Instance.new('Explosion') d.BlastRadius = 9 d.Parent = world d:Destroy()"
                " local t = Instance.new('Trail', world) t:Clear()"
                " local e = Instance.new('ParticleEmitter', world) e:Emit(12) e:Clear()"),
            "");
  const EngineCommand *cmds = nullptr;
  int n = engine_take_cmds(&cmds);
  struct Want {
    const char *cls, *command;
    double value;
  } want[] = {{"Explosion", "explode", 7}, {"Explosion", "explode", 4}, {"Explosion", "explode", 9},
              {"Trail", "clear", 0},       {"ParticleEmitter", "emit", 12}, {"ParticleEmitter", "clear", 0}};
  ASSERT_EQ(n, 6);
  for (int i = 0; i < n; i++) {
    EXPECT_STREQ(cmds[i].instance->class_name, want[i].cls) << i;
    EXPECT_STREQ(cmds[i].command, want[i].command) << i;
    EXPECT_EQ(cmds[i].value, want[i].value) << i;
    EXPECT_EQ(cmds[i].kind, 1) << i;
  }
  // The front end hands them on: the destroyed explosion still bursts, with radius 9 (90
  // sparks), after 7 (70) and 4 (40), each with its flash.
  frontend_commands();
  EXPECT_EQ(g_fxe.loose[0].count, 70 + 40 + 90 + 3);
  EXPECT_EQ(g_fxe.loose[1].count, 23 + 13 + 30);
  engine_cmds_done();
}

// Every Explosion that arrives in World bursts once, whatever carried it there: itself, a
// Model, a deeper branch or a clone; moves inside World, a trip out and back, and branches
// kept outside World add nothing. Each row's script runs on its own; the values are the
// BlastRadius of each "explode" queued, in order.
TEST_F(FxLooks, ExplosionsBurstOnceWhenTheyEnterWorldInsideWhatCarriesThem) {
  const char *const setup = "local function boom(parent, r) local e = Instance.new('Explosion', parent)"
                            " e.BlastRadius = r return e end ";
  struct Case {
    const char *what, *script;
    std::vector<double> radii;
  } cases[] = {
      {"itself", "local e = boom(nil, 2) e.Parent = world", {2}},
      {"inside a Model", "local m = Instance.new('Model') boom(m, 3) m.Parent = world", {3}},
      {"deep inside, in tree order",
       "local m = Instance.new('Model') local f = Instance.new('Folder', m) local p = Instance.new('Part', f)"
       " boom(p, 5) boom(m, 6) boom(f, 7) m.Parent = world",
       {5, 7, 6}},
      {"moved about inside World",
       "local m = Instance.new('Model') boom(m, 3) m.Parent = world local f = Instance.new('Folder', world)"
       " m.Parent = f m.Parent = world",
       {3}},
      {"taken out and put back", "local m = Instance.new('Model') boom(m, 4) m.Parent = world m.Parent = nil"
                                 " m.Parent = world",
       {4}},
      {"a clone is another Explosion",
       "local m = Instance.new('Model') boom(m, 4) m.Parent = world local c = m:Clone() c.Parent = world", {4, 4}},
      {"outside World until moved in",
       "local outside = Instance.new('Folder') local m = Instance.new('Model', outside) boom(m, 8)"
       " m.Parent = outside outside.Parent = world",
       {8}},
      {"made straight into a Model in World: at once, with the BlastRadius it has then",
       "local m = Instance.new('Model', world) boom(m, 9)", {4}},
      {"none carried", "local m = Instance.new('Model') Instance.new('Part', m) m.Parent = world", {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run((std::string(setup) + c.script).c_str()), "") << c.what;
    const EngineCommand *cmds = nullptr;
    int n = engine_take_cmds(&cmds);
    std::vector<double> got;
    for (int i = 0; i < n; i++) {
      EXPECT_STREQ(cmds[i].command, "explode") << c.what;
      EXPECT_STREQ(cmds[i].instance->class_name, "Explosion") << c.what;
      got.push_back(cmds[i].value);
    }
    EXPECT_EQ(got, c.radii) << c.what;
    engine_cmds_done();
  }
}

// The world read at start is parented into World item by item, each with its branch complete:
// its Explosions burst once each, by the time the engine has started, in tree order; one kept in
// Shared does not.
TEST(FxLooksWorld, ExplosionsInTheLoadedWorldBurstOnce) {
  ScratchGame g;
  g.make("vek_fx_looks_world_");
  scratch_write(g.game + "/World.json", R"({"format": "vek-world", "version": 1,
    "World": [
      {"ClassName": "Explosion", "Props": {"BlastRadius": 2}},
      {"ClassName": "Model", "Children": [
        {"ClassName": "Folder", "Children": [{"ClassName": "Explosion", "Props": {"BlastRadius": 3}}]},
        {"ClassName": "Explosion", "Props": {"BlastRadius": 5}}]}],
    "Shared": [{"ClassName": "Model", "Children": [{"ClassName": "Explosion", "Props": {"BlastRadius": 7}}]}]})");
  ASSERT_EQ(present_start_engine(g.game.c_str(), false), 1);
  const EngineCommand *cmds = nullptr;
  int n = engine_take_cmds(&cmds);
  std::vector<double> got;
  for (int i = 0; i < n; i++)
    if (!strcmp(cmds[i].command, "explode")) got.push_back(cmds[i].value);
  EXPECT_EQ(got, (std::vector<double>{2, 3, 5}));
  engine_shutdown();
  g.remove();
}

// Instance.new watches for explosions made straight into World; its errors still read as the
// engine's own, at the script's line.
TEST_F(FxLooks, InstanceNewErrorsStayTheEngines) {
  struct Case {
    const char *script, *error;
  } cases[] = {
      {"Instance.new('Part', 5)", "command:1: bad argument #2 to 'new' (vek.Instance expected, got number)"},
      {"Instance.new('Nope', world)", "command:1: Unable to create an Instance of type \"Nope\""},
      {"Instance.new()", "command:1: bad argument #1 to 'new' (string expected, got no value)"},
      {"Instance.new('Part', game)", "command:1: can't parent a new Part to game"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.script), c.error) << c.script;
}

} // namespace
