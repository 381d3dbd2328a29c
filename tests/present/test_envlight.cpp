// test_envlight.cpp - The world environment lighting on a running engine: the sun from the time of
// day and latitude, the sun, moon and ambient colours with exposure, linear fog against an
// Atmosphere's haze, the quality switches, the sky values, the 16 lights nearest the camera
// (ranges, ties, spot and surface lights), the fixed lighting without an Environment, and
// numbers from a world that are not finite or are huge.
//
// Expected numbers are worked out from the rules by hand: the sun is v = (-cos a, cos(lat / 2)
// sin a, 0.5 sin(lat) sin a + 0.32) normalised, with a = (h - 6) / 24 x 2 pi; at latitude 0,
// |v| = sqrt(1 + 0.32^2) = 1.049952 at every hour.
#include "envlight.h"

#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "render.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"
#include "present_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float TOL = 1e-4f;

void expect_vec(const float *got, std::initializer_list<float> want, const std::string &what, float tol = TOL) {
  int i = 0;
  for (float w : want) {
    EXPECT_NEAR(got[i], w, tol) << what << " [" << i << "]";
    i++;
  }
}

// Every float of the world light (the used lamps only) and of the sky state is finite.
void expect_all_finite(const std::string &what) {
  const WorldLight &w = g_wl;
  std::vector<float> v;
  auto add = [&](const float *p, int n) { v.insert(v.end(), p, p + n); };
  add(w.sunDir, 3), add(w.sunColor, 3), add(w.moonColor, 3), add(w.ambient, 3), add(w.fogColor, 3);
  v.push_back(w.fogStart), v.push_back(w.fogEnd), v.push_back(w.fogDensity), v.push_back(w.lightK);
  v.push_back(w.shadowSoftness), add(w.skyZenith, 3), add(w.skyHorizon, 3);
  ASSERT_GE(w.lightCount, 0);
  ASSERT_LE(w.lightCount, WORLD_LAMPS);
  for (int i = 0; i < w.lightCount; i++) {
    const WorldLamp &l = w.lights[i];
    add(l.pos, 3), add(l.color, 3), v.push_back(l.cone), v.push_back(l.range);
    if (l.cone > -1.5f) add(l.dir, 3);
  }
  const SkyState &s = g_sky;
  add(s.sunDir, 3), v.push_back(s.day), add(s.horizon, 3), add(s.zenith, 3), v.push_back(s.twilight);
  v.push_back(s.haze), v.push_back(s.sunSize), v.push_back(s.moonSize);
  for (size_t i = 0; i < v.size(); i++) EXPECT_TRUE(std::isfinite(v[i])) << what << ": value " << i << " is " << v[i];
}

// A running engine on an empty game. The camera stands at the origin.
struct EnvLight : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Instance *env = nullptr;
  Camera3D cam = {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    make("vek_envlight_test_");
    ASSERT_EQ(present_start_engine(game.c_str(), false), 1);
    L = engine_state();
    env = engine_service("Environment");
    ASSERT_NE(env, nullptr);
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 240, "environment lighting");
    frontend_init();
    // The Environment's own defaults where its class differs from the lighting's.
    set_rgb(env, "OutdoorAmbient", 0.5f, 0.5f, 0.5f);
    set_rgb(env, "FogColor", 0.75f, 0.75f, 0.75f);
  }
  void TearDown() override {
    frontend_shutdown();
    CloseWindow();
    engine_shutdown();
    remove();
  }

  Instance *make_inst(const char *cls, Instance *parent) {
    return test_make_inst(L, cls, nullptr, parent);
  }
  Instance *make_part(float x, float y, float z) {
    Instance *part = make_inst("Part", g_engine.workspace);
    part->position[0] = x, part->position[1] = y, part->position[2] = z;
    return part;
  }
  Instance *make_light(const char *cls, Instance *parent, double brightness = 1, double range = 8) {
    Instance *light = make_inst(cls, parent);
    set(light, "Brightness", brightness);
    set(light, "Range", range);
    set(light, "Enabled", 1);
    return light;
  }
  static PropSlot *slot(Instance *inst, const char *prop) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    EXPECT_NE(s, nullptr) << inst->class_name << "." << prop;
    return s;
  }
  static void set(Instance *inst, const char *prop, double v) {
    if (PropSlot *s = slot(inst, prop)) s->v[0] = v;
  }
  static void set_rgb(Instance *inst, const char *prop, double r, double g, double b) {
    if (PropSlot *s = slot(inst, prop)) s->v[0] = r, s->v[1] = g, s->v[2] = b;
  }
  void frame() { frontend_begin(cam); }
};

// ---- Without an Environment ----

// No game is running, so there is no Environment, Atmosphere, Sky or light: every input takes
// its default (ClockTime 14 on the equator) and the switches their fixed values.
TEST(EnvLightAlone, WithoutAnEnvironmentTheFixedLightingApplies) {
  ASSERT_EQ(engine_service("Environment"), nullptr);
  memset(&g_wl, 0xff, sizeof g_wl); // NaN floats, -1 ints: every field must be written
  memset(&g_sky, 0xff, sizeof g_sky);
  fxw_update({{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE}, 1.0f / 60);
  expect_vec(g_wl.sunDir, {0.47623f, 0.82482f, 0.30478f}, "sun");
  EXPECT_FLOAT_EQ(g_sky.day, 1);
  EXPECT_FLOAT_EQ(g_sky.twilight, 0); // 1 - min(1, 0.82482 / 0.35)
  EXPECT_EQ(g_wl.globalShadows, 1);
  EXPECT_EQ(g_wl.realistic, 0);
  EXPECT_EQ(g_wl.ultra, 0);
  EXPECT_FLOAT_EQ(g_wl.shadowSoftness, 0.2f);
  EXPECT_FLOAT_EQ(g_wl.fogStart, 0);
  EXPECT_FLOAT_EQ(g_wl.fogEnd, 100000);
  EXPECT_FLOAT_EQ(g_wl.fogDensity, 0);
  expect_vec(g_wl.fogColor, {0.75f, 0.75f, 0.75f}, "fog"); // 0.75 x (0.7 t + 0.3), t = 1
  // noon tint (s = 1) x Brightness 2 x 0.5 x 0.38; ambient 0.5 / 0.502 x 0.62.
  expect_vec(g_wl.sunColor, {0.38f, 0.3724f, 0.3572f}, "sun colour");
  expect_vec(g_wl.moonColor, {0, 0, 0}, "moon colour");
  expect_vec(g_wl.ambient, {0.61753f, 0.61753f, 0.61753f}, "ambient");
  EXPECT_NEAR(g_wl.lightK, 0.68459f, TOL); // 0.6 / (0.7 x 0.36987 + 0.61753)
  expect_vec(g_wl.skyZenith, {0.4f, 0.62f, 0.92f}, "zenith");
  expect_vec(g_wl.skyHorizon, {0.7f, 0.83f, 0.95f}, "horizon");
  EXPECT_EQ(g_wl.lightCount, 0);
  EXPECT_EQ(g_sky.bodiesShown, 1);
  EXPECT_EQ(g_sky.stars, 3000);
  EXPECT_FLOAT_EQ(g_sky.sunSize, 21);
  EXPECT_FLOAT_EQ(g_sky.moonSize, 11);
  EXPECT_FLOAT_EQ(g_sky.haze, 0);
  render_default_light(&g_wl);
}

// ---- The sun ----

TEST_F(EnvLight, TheSunFollowsTheTimeOfDayAndTheLatitude) {
  struct Case {
    double clock, latitude;
    float sun[3], day, twilight;
  } cases[] = {
      {14, 0, {0.47621f, 0.82482f, 0.30478f}, 1, 0},
      // Sunrise: v = (-1, 0, 0.32); day smooth(0.12 / 0.34 = 0.35294) = 0.28577; sun on the horizon.
      {6, 0, {-0.95242f, 0, 0.30478f}, 0.28577f, 1},
      {18, 0, {0.95242f, 0, 0.30478f}, 0.28577f, 1},
      {30, 0, {-0.95242f, 0, 0.30478f}, 0.28577f, 1},
      // -2 wraps to 22: a = 240 degrees, v = (0.5, -0.86603, 0.32); night, 0.82 below the horizon.
      {-2, 0, {0.47621f, -0.82482f, 0.30478f}, 0, 0},
      {22, 0, {0.47621f, -0.82482f, 0.30478f}, 0, 0},
      {0, 0, {0, -0.95242f, 0.30478f}, 0, 0},
      {12, 0, {0, 0.95242f, 0.30478f}, 1, 0},
      // Latitude 90: v = (0, cos 45, 0.5 + 0.32), |v| = 1.08277.
      {12, 90, {0, 0.65305f, 0.75731f}, 1, 0},
      // Latitude -45 tilts the noon sun past the vertical towards -z.
      {12, -45, {0, 0.99934f, -0.03629f}, 1, 0},
      // 7 o'clock: a = 15 degrees, y = 0.25882 / 1.04995 = 0.24651, twilight 1 - 0.24651 / 0.35.
      {7, 0, {-0.91997f, 0.24651f, 0.30478f}, 1, 0.29570f},
      {17, 30, {0.90328f, 0.23379f, 0.35976f}, 1, 0.33204f},
      // A huge hour still wraps exactly in double: 1e15 is 16 past a multiple of 24, so 18 o'clock.
      {1e15 + 2, 0, {0.95242f, 0, 0.30478f}, 0.28577f, 1},
  };
  for (const Case &c : cases) {
    set(env, "ClockTime", c.clock);
    set(env, "GeographicLatitude", c.latitude);
    frame();
    std::string what = "ClockTime " + std::to_string(c.clock) + " latitude " + std::to_string(c.latitude);
    expect_vec(g_wl.sunDir, {c.sun[0], c.sun[1], c.sun[2]}, what);
    expect_vec(g_sky.sunDir, {c.sun[0], c.sun[1], c.sun[2]}, what + " (sky)");
    EXPECT_NEAR(g_sky.day, c.day, TOL) << what;
    EXPECT_NEAR(g_sky.twilight, c.twilight, TOL) << what;
  }
}

// ---- Colours and exposure ----

TEST_F(EnvLight, SunMoonAndAmbientColoursFollowTheDayAndTheExposure) {
  constexpr float A = 0.27450982f; // Ambient 70/255 adds nothing
  struct Case {
    const char *what;
    double clock, exposure, brightness;
    float shift[3], outdoor[3], ambient_prop[3];
    float sun[3], moon[3], ambient[3], light_k;
  } cases[] = {
      // Noon tint x 2 x 0.5 x 0.38; ambient 0.5 / 0.502 x 0.62 = 0.61753.
      {"afternoon", 14, 0, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.38f, 0.3724f, 0.3572f}, {0, 0, 0}, {0.61753f, 0.61753f, 0.61753f}, 0.68459f},
      // Exposure 1 doubles all three, and lightK = 0.6 / (0.7 x 0.73973 + 1.23506) comes from the doubled values.
      {"exposure 1", 14, 1, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.76f, 0.7448f, 0.7144f}, {0, 0, 0}, {1.23506f, 1.23506f, 1.23506f}, 0.34230f},
      {"brightness 4", 14, 0, 4, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.76f, 0.7448f, 0.7144f}, {0, 0, 0}, {0.61753f, 0.61753f, 0.61753f}, 0.52847f},
      // Midnight: moon x 0.12; ambient 0.45 x 0.61753 x night tint; lightK limited by max(0.2, ...).
      {"midnight", 0, 0, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0, 0, 0}, {0.066f, 0.078f, 0.108f}, {0.15284f, 0.16673f, 0.23621f}, 3},
      {"midnight exposure -1", 0, -1, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0, 0, 0}, {0.033f, 0.039f, 0.054f}, {0.07642f, 0.08337f, 0.11810f}, 3},
      // 7 o'clock: noon blend s = smooth(0.24651 / 0.45) = 0.57147 between the warm and noon tints.
      {"morning", 7, 0, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.38f, 0.31378f, 0.26601f}, {0, 0, 0}, {0.61753f, 0.61753f, 0.61753f}, 0.71303f},
      // Sunrise: t = 0.28577 mixes day and night.
      {"sunrise", 6, 0, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.10859f, 0.06733f, 0.04127f}, {0.04714f, 0.05571f, 0.07714f}, {0.28563f, 0.29556f, 0.34518f}, 1.66914f},
      {"colour shift", 14, 0, 2, {0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, {A, A, A},
       {0.57f, 0.3724f, 0.3572f}, {0, 0, 0}, {0.61753f, 0.61753f, 0.61753f}, 0.65163f},
      // Ambient 0 takes 0.27451 x 0.5 off; with no outdoor ambient either, the floor 0.05 holds.
      {"dark ambient", 14, 0, 2, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0},
       {0.38f, 0.3724f, 0.3572f}, {0, 0, 0}, {0.48027f, 0.48027f, 0.48027f}, 0.81171f},
      {"no ambient", 14, 0, 2, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
       {0.38f, 0.3724f, 0.3572f}, {0, 0, 0}, {0.05f, 0.05f, 0.05f}, 1.94233f},
  };
  for (const Case &c : cases) {
    set(env, "ClockTime", c.clock);
    set(env, "ExposureCompensation", c.exposure);
    set(env, "Brightness", c.brightness);
    set_rgb(env, "ColorShift_Top", c.shift[0], c.shift[1], c.shift[2]);
    set_rgb(env, "OutdoorAmbient", c.outdoor[0], c.outdoor[1], c.outdoor[2]);
    set_rgb(env, "Ambient", c.ambient_prop[0], c.ambient_prop[1], c.ambient_prop[2]);
    frame();
    expect_vec(g_wl.sunColor, {c.sun[0], c.sun[1], c.sun[2]}, std::string(c.what) + " sun");
    expect_vec(g_wl.moonColor, {c.moon[0], c.moon[1], c.moon[2]}, std::string(c.what) + " moon");
    expect_vec(g_wl.ambient, {c.ambient[0], c.ambient[1], c.ambient[2]}, std::string(c.what) + " ambient");
    EXPECT_NEAR(g_wl.lightK, c.light_k, TOL) << c.what;
  }
}

// ---- Fog and atmosphere ----

TEST_F(EnvLight, LinearFogOrAnAtmospheresHazeColourTheHorizon) {
  struct Case {
    const char *what;
    double clock;
    bool atmosphere;
    double density, haze;
    float atm_colour[3];
    double fog_start, fog_end;
    float fog_colour_prop[3];
    float fog_colour[3], start, end, fog_density, horizon[3], sky_haze;
  } cases[] = {
      // Day horizon (0.70, 0.83, 0.95); FogEnd 100000 leaves it.
      {"far fog", 14, false, 0, 0, {0, 0, 0}, 0, 100000, {0.75f, 0.75f, 0.75f},
       {0.75f, 0.75f, 0.75f}, 0, 100000, 0, {0.7f, 0.83f, 0.95f}, 0},
      // FogEnd 500 blends the horizon 60 % towards the fog colour: 0.7 + 0.3 x 0.6 = 0.88.
      {"near fog", 14, false, 0, 0, {0, 0, 0}, 10, 500, {1, 0, 0},
       {1, 0, 0}, 10, 500, 0, {0.88f, 0.332f, 0.38f}, 0},
      // At night the fog is 0.3 of its colour and the horizon (0.05, 0.07, 0.14) goes 60 % to it.
      {"near fog at night", 0, false, 0, 0, {0, 0, 0}, 10, 500, {1, 0, 0},
       {0.3f, 0, 0}, 10, 500, 0, {0.2f, 0.028f, 0.056f}, 0},
      // An Atmosphere wins over the Environment's fog: Density 0 leaves the horizon and adds no haze.
      {"clear atmosphere", 14, true, 0, 0, {1, 0, 0}, 10, 500, {1, 0, 0},
       {0.7f, 0.83f, 0.95f}, 0, 1e9f, 0, {0.7f, 0.83f, 0.95f}, 0},
      // Density 2: w = min(0.9, 1.2), q = 0.63 towards the colour x (0.75 t + 0.25) = (1, 0, 0).
      {"dense atmosphere", 14, true, 2, 0, {1, 0, 0}, 0, 100000, {0.75f, 0.75f, 0.75f},
       {0.889f, 0.3071f, 0.3515f}, 0, 1e9f, 0.0022f, {0.889f, 0.3071f, 0.3515f}, 0.9f},
      // Night: w = 0.3 + 0.08 = 0.38, q = 0.266 towards (0, 0, 1) x 0.25.
      {"hazy night", 0, true, 0.5, 1, {0, 0, 1}, 0, 100000, {0.75f, 0.75f, 0.75f},
       {0.0367f, 0.05138f, 0.16926f}, 0, 1e9f, 0.00095f, {0.0367f, 0.05138f, 0.16926f}, 0.38f},
      // A negative strength is no haze; the density is taken as it stands.
      {"negative density", 14, true, -1, 0, {1, 0, 0}, 0, 100000, {0.75f, 0.75f, 0.75f},
       {0.7f, 0.83f, 0.95f}, 0, 1e9f, -0.0011f, {0.7f, 0.83f, 0.95f}, 0},
  };
  Instance *atm = nullptr;
  for (const Case &c : cases) {
    if (c.atmosphere && !atm) atm = make_inst("Atmosphere", env);
    if (!c.atmosphere && atm) {
      set_parent_raw(L, atm, nullptr);
      atm = nullptr;
    }
    if (atm) {
      set(atm, "Density", c.density);
      set(atm, "Haze", c.haze);
      set_rgb(atm, "Color", c.atm_colour[0], c.atm_colour[1], c.atm_colour[2]);
    }
    set(env, "ClockTime", c.clock);
    set(env, "FogStart", c.fog_start);
    set(env, "FogEnd", c.fog_end);
    set_rgb(env, "FogColor", c.fog_colour_prop[0], c.fog_colour_prop[1], c.fog_colour_prop[2]);
    frame();
    std::string what = c.what;
    expect_vec(g_wl.fogColor, {c.fog_colour[0], c.fog_colour[1], c.fog_colour[2]}, what + " fog colour");
    EXPECT_NEAR(g_wl.fogStart, c.start, TOL) << what;
    EXPECT_FLOAT_EQ(g_wl.fogEnd, c.end) << what;
    EXPECT_NEAR(g_wl.fogDensity, c.fog_density, 1e-7) << what;
    expect_vec(g_wl.skyHorizon, {c.horizon[0], c.horizon[1], c.horizon[2]}, what + " horizon");
    expect_vec(g_sky.horizon, {c.horizon[0], c.horizon[1], c.horizon[2]}, what + " sky horizon");
    EXPECT_NEAR(g_sky.haze, c.sky_haze, TOL) << what;
    if (c.atmosphere)
      expect_vec(g_sky.atmosphereColor, {c.atm_colour[0], c.atm_colour[1], c.atm_colour[2]}, what + " atmosphere");
  }
}

// ---- Switches and sky values ----

TEST_F(EnvLight, QualityAndShadowSwitchesFollowTheEnvironment) {
  struct Case {
    bool realistic_prop, ultra_prop, mode2d, shadows;
    double softness;
    int realistic, ultra, global_shadows;
    float soft;
  } cases[] = {
      {true, true, false, true, 0.2, 1, 1, 1, 0.2f},
      {true, true, true, true, 0.2, 0, 0, 1, 0.2f}, // a 2D game is never realistic
      {false, true, false, false, 3, 0, 0, 0, 1},   // ultra only with realistic; softness within 0..1
      {true, false, false, true, -1, 1, 0, 1, 0},
  };
  for (const Case &c : cases) {
    set(env, "RealisticGraphics", c.realistic_prop);
    set(env, "UltraGraphics", c.ultra_prop);
    set(env, "GlobalShadows", c.shadows);
    set(env, "ShadowSoftness", c.softness);
    set(g_engine.workspace, "Mode2D", c.mode2d);
    frame();
    EXPECT_EQ(g_wl.realistic, c.realistic) << c.realistic_prop << c.ultra_prop << c.mode2d;
    EXPECT_EQ(g_wl.ultra, c.ultra) << c.realistic_prop << c.ultra_prop << c.mode2d;
    EXPECT_EQ(g_wl.globalShadows, c.global_shadows);
    EXPECT_FLOAT_EQ(g_wl.shadowSoftness, c.soft) << c.softness;
  }
}

TEST_F(EnvLight, TheSkyValuesComeFromTheSkyOrTheirDefaults) {
  frame();
  EXPECT_EQ(g_sky.bodiesShown, 1);
  EXPECT_EQ(g_sky.stars, 3000);
  EXPECT_FLOAT_EQ(g_sky.sunSize, 21);
  EXPECT_FLOAT_EQ(g_sky.moonSize, 11);
  Instance *sky = make_inst("Sky", env);
  set(sky, "CelestialBodiesShown", 0);
  set(sky, "StarCount", 600);
  set(sky, "SunAngularSize", 5);
  set(sky, "MoonAngularSize", 30);
  frame();
  EXPECT_EQ(g_sky.bodiesShown, 0);
  EXPECT_EQ(g_sky.stars, 600);
  EXPECT_FLOAT_EQ(g_sky.sunSize, 5);
  EXPECT_FLOAT_EQ(g_sky.moonSize, 30);
}

// ---- Lights ----

// 20 point lights on parts 1 to 20 studs from the camera, made far to near so the list order is
// not the distance order. The one 3 studs away has Range 0 and takes no slot, so the 17th
// nearest moves in; lights that are off, dark or on no part never count.
TEST_F(EnvLight, TheSixteenNearestLightsAreStoredNearestFirst) {
  for (int d = 20; d >= 1; d--) {
    Instance *light = make_light("PointLight", make_part(static_cast<float>(d), 0, 0), 1, d == 3 ? 0 : 8);
    if (d == 5) {
      set(light, "Range", 100);
      set(light, "Brightness", 2);
      set_rgb(light, "Color", 1, 0.5, 0.25);
    }
  }
  Instance *near = make_part(0.5f, 0, 0);
  set(make_light("PointLight", near), "Enabled", 0);
  make_light("PointLight", near, 0);
  make_light("PointLight", near, -1);
  make_light("PointLight", g_engine.workspace);              // not on a part
  make_light("PointLight", make_inst("Folder", near));       // under a Folder on a part
  g_wl.lights[0].dir[0] = 7;                                  // a point light leaves dir alone
  frame();
  ASSERT_EQ(g_wl.lightCount, 16);
  std::vector<float> want = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  for (int i = 0; i < 16; i++) {
    const WorldLamp &l = g_wl.lights[i];
    expect_vec(l.pos, {want[i], 0, 0}, "slot " + std::to_string(i));
    EXPECT_FLOAT_EQ(l.cone, -2) << i;
    if (want[i] == 5) {
      EXPECT_FLOAT_EQ(l.range, 60) << "Range 100 is stored as 60";
      expect_vec(l.color, {2, 1, 0.5f}, "Color x Brightness");
    } else {
      EXPECT_FLOAT_EQ(l.range, 8) << i;
      expect_vec(l.color, {1, 1, 1}, "white x 1");
    }
  }
  EXPECT_FLOAT_EQ(g_wl.lights[0].dir[0], 7);
}

// Lights at exactly the same distance keep their list order, so the cut at 16 is the same every
// frame: with 20 lights on one part, brightness 1 to 20 in list order, 1 to 16 are stored.
TEST_F(EnvLight, EquallyNearLightsKeepTheirListOrder) {
  Instance *part = make_part(0, 0, 10);
  for (int i = 1; i <= 20; i++) make_light("PointLight", part, i);
  for (int round = 0; round < 2; round++) {
    frame();
    ASSERT_EQ(g_wl.lightCount, 16);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(g_wl.lights[i].color[0], static_cast<float>(i + 1)) << i;
  }
  // A nearer light still comes first and pushes the last of them out.
  make_light("PointLight", make_part(0, 0, 1), 99);
  frame();
  ASSERT_EQ(g_wl.lightCount, 16);
  EXPECT_FLOAT_EQ(g_wl.lights[0].color[0], 99);
  EXPECT_FLOAT_EQ(g_wl.lights[15].color[0], 15);
}

TEST_F(EnvLight, SpotAndSurfaceLightsShineFromTheirFace) {
  enum Anchor { PART, TURNED_PART, ATTACHMENT };
  struct Case {
    const char *what, *cls;
    Anchor anchor;
    double angle, face;
    float pos[3], dir[3], cone;
  } cases[] = {
      // Top face of a 4 x 1 x 2 part at the origin: centre 0.5 up, moved 0.05 back; cone -0.05 from 179 on.
      {"surface 180 on top", "SurfaceLight", PART, 180, 1, {0, 0.45f, 0}, {0, 1, 0}, -0.05f},
      {"surface 90 on the right", "SurfaceLight", PART, 90, 0, {1.95f, 0, 0}, {1, 0, 0}, 0.70711f},
      // Turned 90 degrees about z, the top face looks along -x.
      {"surface 179 turned", "SurfaceLight", TURNED_PART, 179, 1, {-0.45f, 0, 0}, {-1, 0, 0}, -0.05f},
      // On an Attachment 2 up the light starts at the attachment; 180 degrees is cos 90 there.
      {"surface 180 on an attachment", "SurfaceLight", ATTACHMENT, 180, 1, {0, 1.95f, 0}, {0, 1, 0}, 0},
      // A spot light starts at the part's centre; a negative Angle is 0 (cos 0 = 1), one past 180 is 180.
      {"spot -10 at the front", "SpotLight", PART, -10, 5, {0, 0, 0.05f}, {0, 0, -1}, 1},
      {"spot 400 at the back", "SpotLight", PART, 400, 2, {0, 0, -0.05f}, {0, 0, 1}, 0},
      {"spot 60 on the bottom", "SpotLight", PART, 60, 4, {0, 0.05f, 0}, {0, -1, 0}, 0.86603f},
      {"spot face 7 is the front", "SpotLight", PART, 0, 7, {0, 0, 0.05f}, {0, 0, -1}, 1},
  };
  for (const Case &c : cases) {
    Instance *part = make_part(0, 0, 0);
    part->size[0] = 4, part->size[1] = 1, part->size[2] = 2;
    Instance *parent = part;
    if (c.anchor == TURNED_PART) part->orientation[2] = 90;
    if (c.anchor == ATTACHMENT) {
      parent = make_inst("Attachment", part);
      set_rgb(parent, "Position", 0, 2, 0);
    }
    Instance *light = make_light(c.cls, parent);
    set(light, "Angle", c.angle);
    set(light, "Face", c.face);
    frame();
    ASSERT_EQ(g_wl.lightCount, 1) << c.what;
    const WorldLamp &l = g_wl.lights[0];
    expect_vec(l.pos, {c.pos[0], c.pos[1], c.pos[2]}, std::string(c.what) + " pos");
    expect_vec(l.dir, {c.dir[0], c.dir[1], c.dir[2]}, std::string(c.what) + " dir");
    EXPECT_NEAR(l.cone, c.cone, TOL) << c.what;
    set_parent_raw(L, part, nullptr);
  }
}

// ---- Numbers from a world that are not finite or are huge ----

// A property that is not a finite number reads as its default: the frame equals one with the
// default set in its place.
TEST_F(EnvLight, NumbersThatAreNotFiniteReadAsTheirDefaults) {
  Instance *atm = make_inst("Atmosphere", env);
  Instance *sky = make_inst("Sky", env);
  Instance *light = make_light("SpotLight", make_part(0, 0, -5));
  set(env, "FogEnd", 100000);
  const double nan = NAN, inf = INFINITY;
  struct Case {
    Instance *inst;
    const char *prop;
    double bad, def;
    bool rgb;
  } cases[] = {
      {env, "ClockTime", nan, 14, false},        {env, "ClockTime", inf, 14, false},
      {env, "ClockTime", -inf, 14, false},       {env, "GeographicLatitude", nan, 0, false},
      {env, "Brightness", inf, 2, false},        {env, "ExposureCompensation", nan, 0, false},
      {env, "OutdoorAmbient", nan, 0.5, true},   {env, "ColorShift_Top", inf, 0, true},
      {env, "ShadowSoftness", nan, 0.2, false},  {atm, "Density", inf, 0.395, false},
      {atm, "Haze", nan, 0, false},              {nullptr, "Color", -inf, 1, true},
      {sky, "StarCount", nan, 3000, false},      {sky, "SunAngularSize", inf, 21, false},
      {nullptr, "Angle", nan, 0, false},         {nullptr, "Face", nan, 0, false},
  };
  for (const Case &c : cases) {
    Instance *inst = c.inst ? c.inst : light;
    auto put = [&](double v) {
      if (c.rgb) set_rgb(inst, c.prop, v, v, v);
      else set(inst, c.prop, v);
    };
    put(c.def);
    frame();
    WorldLight want = g_wl;
    SkyState want_sky = g_sky;
    put(c.bad);
    frame();
    std::string what = std::string(c.prop) + " " + std::to_string(c.bad);
    EXPECT_EQ(memcmp(&g_wl, &want, sizeof want), 0) << what;
    EXPECT_EQ(memcmp(&g_sky, &want_sky, sizeof want_sky), 0) << what;
    put(c.def);
  }
}

// Huge finite values, and lights with damaged numbers: the world light stays finite, a light
// without a usable range or position takes no slot, and the star count stays an integer.
TEST_F(EnvLight, HugeAndDamagedValuesKeepTheLightFinite) {
  Instance *atm = make_inst("Atmosphere", env);
  Instance *sky = make_inst("Sky", env);
  Instance *part = make_part(0, 0, -5);
  Instance *light = make_light("SurfaceLight", part);
  const double nan = NAN, inf = INFINITY;
  enum Target { ENV, ATM, SKY, LIGHT, PART_POS, CAMERA };
  struct Case {
    Target target;
    const char *prop;
    double value;
    int light_count; // -1: not checked
  } cases[] = {
      {ENV, "ClockTime", 1e300, 1},         {ENV, "GeographicLatitude", 1e300, 1},
      {ENV, "GeographicLatitude", -1e300, 1}, {ENV, "Brightness", 1e300, 1},
      {ENV, "Brightness", -1e300, 1},       {ENV, "ExposureCompensation", 1e300, 1},
      {ENV, "ExposureCompensation", -1e300, 1}, {ENV, "FogEnd", inf, 1},
      {ENV, "FogStart", -1e300, 1},         {ATM, "Density", 1e300, 1},
      {ATM, "Haze", -1e300, 1},             {SKY, "StarCount", 1e300, 1},
      {SKY, "MoonAngularSize", -1e300, 1},  {LIGHT, "Range", nan, 0},
      {LIGHT, "Range", inf, 0},             {LIGHT, "Range", -inf, 0},
      {LIGHT, "Brightness", inf, 0},        {LIGHT, "Brightness", nan, 0},
      {LIGHT, "Brightness", 1e300, 1},      {LIGHT, "Angle", 1e300, 1},
      {LIGHT, "Face", 1e300, 1},            {LIGHT, "Face", -1e300, 1},
      {PART_POS, "", inf, 0},               {PART_POS, "", nan, 0},
      {PART_POS, "", 3e38, 1},              {CAMERA, "", nan, 1},
  };
  for (const Case &c : cases) {
    Instance *inst = c.target == ENV ? env : c.target == ATM ? atm : c.target == SKY ? sky : light;
    PropSlot *s = c.target <= LIGHT ? slot(inst, c.prop) : nullptr;
    double was = s ? s->v[0] : 0;
    if (s) s->v[0] = c.value;
    if (c.target == PART_POS) part->position[1] = static_cast<float>(c.value);
    Camera3D at = cam;
    if (c.target == CAMERA) at.position.x = static_cast<float>(c.value);
    frontend_begin(at);
    std::string what = std::string(c.prop) + " " + std::to_string(c.value) + " target " + std::to_string(c.target);
    expect_all_finite(what);
    if (c.light_count >= 0) {
      EXPECT_EQ(g_wl.lightCount, c.light_count) << what;
    }
    if (s) s->v[0] = was;
    part->position[1] = 0;
  }
  // The limits themselves: a huge star count is cut to ENV_NUM_LIMIT before it becomes an integer.
  set(sky, "StarCount", 1e300);
  frame();
  EXPECT_EQ(g_sky.stars, static_cast<int32_t>(ENV_NUM_LIMIT));
  set(sky, "StarCount", -1e300);
  frame();
  EXPECT_EQ(g_sky.stars, -static_cast<int32_t>(ENV_NUM_LIMIT));
}

} // namespace
