// test_sky.cpp - The sky and clouds on a running engine and the capture backend: the skybox
// against the dome, the dome's colours, the stars, moon and sun by time of day and Sky settings,
// the sun's own image, the cloud layer (when it shows, its texture kept or remade, its colour,
// fade and drift), the cloud image itself, and numbers from a world that are not finite or huge.
//
// Expected numbers are worked out from the rules by hand beside each case; a drawing byte is
// truncate(value x 255).
#include "sky.h"

#include "assets.h"
#include "drawcapture.h"
#include "envlight.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "present_engine.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "running_game.h"
#include "scratchgame.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One quad of a quads draw call: its corners in order, colour (of the first corner) and texture.
struct Quad {
  Vector3 v[4];
  Color colour;
  unsigned int texture;
  Vector3 centre() const { return {(v[0].x + v[2].x) / 2, (v[0].y + v[2].y) / 2, (v[0].z + v[2].z) / 2}; }
  // Half the distance from the first corner to the last: the half size of a billboard.
  float half() const {
    float dx = v[3].x - v[0].x, dy = v[3].y - v[0].y, dz = v[3].z - v[0].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
  }
};

std::vector<Quad> quads_of(const std::vector<GfxDrawCall> &draws) {
  std::vector<Quad> out;
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_QUADS) continue;
    for (int i = 0; i + 3 < d.vertexCount; i += 4) {
      Quad q{{d.positions[i], d.positions[i + 1], d.positions[i + 2], d.positions[i + 3]}, d.colors[i], d.textureId};
      out.push_back(q);
    }
  }
  return out;
}

std::string png_bytes(Color c) {
  Image img = GenImageColor(4, 4, c);
  int size = 0;
  unsigned char *png = ExportImageToMemory(img, ".png", &size);
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  MemFree(png);
  UnloadImage(img);
  return out;
}

void expect_colour(Color got, int r, int g, int b, int a, const std::string &what) {
  EXPECT_EQ(got.r, r) << what;
  EXPECT_EQ(got.g, g) << what;
  EXPECT_EQ(got.b, b) << what;
  EXPECT_EQ(got.a, a) << what;
}

void expect_near3(Vector3 got, float x, float y, float z, const std::string &what, float tol = 0.01f) {
  EXPECT_NEAR(got.x, x, tol) << what;
  EXPECT_NEAR(got.y, y, tol) << what;
  EXPECT_NEAR(got.z, z, tol) << what;
}

const char *const kFaceProps[6] = {"SkyboxFt", "SkyboxBk", "SkyboxLf", "SkyboxRt", "SkyboxUp", "SkyboxDn"};

// A running engine on an empty game; the camera stands at (0, 5, 20) looking along -z.
struct SkyTest : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Instance *env = nullptr;
  Camera3D cam = {{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void SetUp() override {
    running_game_start(*this, &L, "vek_sky_test_", "sky");
    asset_unload_all(); // no texture of an earlier test's game folder under the same name
    env = engine_service("Environment");
    ASSERT_NE(env, nullptr);
    gfx_clock_set(12.5);
  }
  void TearDown() override {
    gfx_clock_release();
    asset_unload_all();
    running_game_stop(*this);
  }

  Instance *make(const char *cls) { return present_make(cls, nullptr, env); }
  void set_text(Instance *inst, const char *prop, const char *text) {
    int slot = prop_slot(inst, prop_intern(prop));
    ASSERT_GE(slot, 0) << inst->class_name << "." << prop;
    prop_set_string(inst, slot, text);
  }
  void write_image(const char *name, Color c) {
    std::filesystem::create_directories(game + "/sky");
    scratch_write(game + "/" + name, png_bytes(c));
  }
  // A Sky with the six face images sky/<set>0.png .. sky/<set>5.png, the last `missing` of them
  // not in the game folder.
  Instance *make_skybox(int missing, const std::string &set = "") {
    Instance *sky = make("Sky");
    for (int f = 0; f < 6; f++) {
      std::string name = "sky/" + set + std::to_string(f) + ".png";
      if (f < 6 - missing) write_image(name.c_str(), {static_cast<unsigned char>(40 * f), 100, 200, 255});
      set_text(sky, kFaceProps[f], name.c_str());
    }
    return sky;
  }
  std::vector<GfxDrawCall> draw_sky() {
    return capture_draws([&] { fxw_sky(cam); });
  }
  std::vector<GfxDrawCall> draw_clouds(float dt = 1.0f / 60) {
    rlEnableDepthTest(); // as the world's 3D mode has it
    return capture_draws([&] { fxw_clouds(cam, dt); });
  }
  // Points the sky state's sun along (x, y, z), normalised.
  static void set_sun(float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    g_sky.sunDir[0] = x / len, g_sky.sunDir[1] = y / len, g_sky.sunDir[2] = z / len;
  }
};

// ---- Skybox or dome ----

TEST_F(SkyTest, OnlyAllSixImagesMakeASkyboxElseTheDomeIsDrawn) {
  // The dome is 16 x 32 cells of two triangles: 3072 vertices; a skybox six quads of its images
  // (the sun beside them is drawn with the soft sprite).
  struct Case {
    const char *what;
    const char *set; // the images' names begin with it
    int missing;     // face images left out (-1: no Sky at all)
    int triangles, faces;
  } cases[] = {
      {"no Sky", "", -1, 3072, 0},
      {"all six images", "all", 0, 0, 6},
      {"five of six images", "five", 1, 3072, 0},
      {"no image", "none", 6, 3072, 0},
  };
  for (const Case &c : cases) {
    Instance *sky = c.missing >= 0 ? make_skybox(c.missing, c.set) : nullptr;
    frontend_begin(cam);
    auto draws = draw_sky();
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), c.triangles) << c.what;
    int faces = 0;
    for (const Quad &q : quads_of(draws)) faces += q.texture != fx_soft().id;
    EXPECT_EQ(faces, c.faces) << c.what;
    if (sky) inst_destroy(L, sky);
  }
}

TEST_F(SkyTest, TheSkyboxIsAnUprightCubeAboutTheCameraGreyedByTheDay) {
  make_skybox(0);
  const float P[3] = {0, 5, 20};
  // Per face: centre direction, right and down axes; the first corner is centre - right - down.
  const float faces[6][3][3] = {
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
      {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  // Day 1 at 14 o'clock: grey 255; midnight (day 0): truncate(0.3 x 255) = 76.
  for (auto [clock, grey] : {std::pair{14.0, 255}, std::pair{0.0, 76}}) {
    present_set_num(env, "ClockTime", clock);
    frontend_begin(cam);
    std::vector<Quad> quads;
    for (const Quad &q : quads_of(draw_sky()))
      if (q.texture != fx_soft().id) quads.push_back(q); // the faces, not the sun or moon
    ASSERT_EQ(quads.size(), 6u);
    for (int f = 0; f < 6; f++) {
      std::string what = std::string(kFaceProps[f]) + " at " + std::to_string(clock);
      std::string name = "sky/" + std::to_string(f) + ".png";
      Texture2D *tex = asset_texture(name.c_str());
      ASSERT_NE(tex, nullptr);
      EXPECT_EQ(quads[f].texture, tex->id) << what;
      expect_colour(quads[f].colour, grey, grey, grey, 255, what);
      float c[3], first[3];
      for (int k = 0; k < 3; k++) {
        c[k] = P[k] + faces[f][0][k] * 400;
        first[k] = c[k] - faces[f][1][k] * 400 - faces[f][2][k] * 400;
      }
      expect_near3(quads[f].centre(), c[0], c[1], c[2], what + " centre");
      expect_near3(quads[f].v[0], first[0], first[1], first[2], what + " first corner");
    }
  }
}

// The colour of the first vertex of the triangle draws at `at`.
Color colour_at(const std::vector<GfxDrawCall> &draws, Vector3 at) {
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_TRIANGLES) continue;
    for (int i = 0; i < d.vertexCount; i++) {
      Vector3 p = d.positions[i];
      if (std::fabs(p.x - at.x) < 0.05f && std::fabs(p.y - at.y) < 0.05f && std::fabs(p.z - at.z) < 0.05f)
        return d.colors[i];
    }
  }
  ADD_FAILURE() << "no dome vertex at " << at.x << ", " << at.y << ", " << at.z;
  return {};
}

TEST_F(SkyTest, TheDomeBlendsHorizonAndZenithWithTheSunsGlowAndSpot) {
  frontend_begin(cam);
  // Sky colours chosen so no byte sits on a truncation edge: zenith (0.1, 0.3, 0.5) is bytes
  // (25, 76, 127), horizon (0.7, 0.5, 0.9) bytes (178, 127, 229). The sun on the horizon at +x,
  // day 0.5, twilight 1.
  const float Z[3] = {0.1f, 0.3f, 0.5f}, H[3] = {0.7f, 0.5f, 0.9f};
  memcpy(g_sky.zenith, Z, sizeof Z);
  memcpy(g_sky.horizon, H, sizeof H);
  set_sun(1, 0, 0);
  g_sky.day = 0.5f;
  g_sky.twilight = 1;
  g_sky.bodiesShown = 0;
  auto draws = draw_sky();
  const float R = 450;
  struct Case {
    const char *what;
    Vector3 dir;
    int r, g, b;
  } cases[] = {
      // Straight up: h = 1, no glow (|n.y| x 2.2 >= 1), no spot (d . n = 0): the zenith.
      {"overhead", {0, 1, 0}, 25, 76, 127},
      // Towards the sun on the horizon: a = 1, glow 0.75, spot 1^48 x 0.45 x 0.5 = 0.225:
      // H + (sunset - H) x 0.75 + 0.225 = (1.135 -> 1, 0.74, 0.63).
      {"at the sun", {1, 0, 0}, 255, 188, 160},
      // Opposite the sun: no glow, no spot: the horizon.
      {"away from the sun", {-1, 0, 0}, 178, 127, 229},
      // Straight down: H x (1 - 0.18) = (0.574, 0.41, 0.738).
      {"below", {0, -1, 0}, 146, 104, 188},
      // 45 degrees up towards the sun (lat 4 bands, lon 0): h = sqrt(0.70711) = 0.84090; glow
      // (1 - min(1, 1.5556)) = 0; spot 0.70711^48 ~ 0: H + (Z - H) x 0.8409 = (0.19546,
      // 0.33182, 0.56364).
      {"45 degrees up", {0.70711f, 0.70711f, 0}, 49, 84, 143},
  };
  for (const Case &c : cases)
    expect_colour(colour_at(draws, {cam.position.x + c.dir.x * R, cam.position.y + c.dir.y * R, cam.position.z + c.dir.z * R}),
                  c.r, c.g, c.b, 255, c.what);
  // The dome is drawn untextured, without depth test, depth writes or culling.
  for (const GfxDrawCall &d : draws) {
    EXPECT_EQ(d.textureId, rlGetTextureIdDefault());
    EXPECT_FALSE(d.depthTest);
    EXPECT_FALSE(d.depthMask);
    EXPECT_FALSE(d.cullFace);
  }
}

// ---- Stars, moon and sun ----

TEST_F(SkyTest, StarsShowAtNightUpToHalfTheStarCount) {
  // Noon: day 1 and the sun (three quads) up, so no star and no moon. Midnight: day 0, the sun
  // 0.95 below the horizon, so the moon's two quads and min(StarCount / 2, 1500) stars.
  Instance *sky = make("Sky");
  struct Case {
    double clock, starCount;
    int quads;
  } cases[] = {
      {12, 3000, 3}, {0, 3000, 1500 + 2}, {0, 600, 300 + 2}, {0, 5000, 1500 + 2},
      {0, 1, 0 + 2},   {0, -40, 0 + 2},     {0, 1e12, 1500 + 2}, {0, -1e12, 0 + 2},
  };
  for (const Case &c : cases) {
    present_set_num(env, "ClockTime", c.clock);
    present_set_num(sky, "StarCount", c.starCount);
    frontend_begin(cam);
    EXPECT_EQ(quads_of(draw_sky()).size(), static_cast<size_t>(c.quads))
        << "ClockTime " << c.clock << " StarCount " << c.starCount;
  }
}

TEST_F(SkyTest, StarsTwinkleAndFadeTowardsTheHorizon) {
  frontend_begin(cam);
  set_sun(0, -1, 0.3f);
  g_sky.day = 0.25f;
  g_sky.stars = 3000;
  g_sky.bodiesShown = 1;
  auto quads = quads_of(draw_sky());
  ASSERT_EQ(quads.size(), 1502u); // the stars, then the moon's halo and disc
  const float(*dirs)[3] = fxw_star_dirs();
  double t = 12.5; // the clock
  int overhead = 0, low = 0;
  for (int j = 0; j < 1500; j++) {
    const float *d = dirs[j];
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1, 1e-5) << "star " << j;
    EXPECT_GE(d[1], 0) << "star " << j;
    expect_near3(quads[j].centre(), d[0] * 441, 5 + d[1] * 441, 20 + d[2] * 441, "star centre"); // 450 x 0.98
    EXPECT_NEAR(quads[j].half(), (j % 3) * 0.35f + 0.9f, 1e-3) << "star " << j;
    // Brightness factor clamp01(4 y): full from y = 0.25 up, nothing on the horizon.
    double twinkle = std::sin(((j % 7) * 0.4 + 1.3) * t + j) * 0.35 + 0.65;
    double factor = std::min(1.0, std::max(0.0, 4.0 * d[1]));
    int want = static_cast<int>(twinkle * 0.75 * 255 * factor);
    EXPECT_NEAR(quads[j].colour.a, want, 1) << "star " << j << " at height " << d[1];
    expect_colour({quads[j].colour.r, quads[j].colour.g, quads[j].colour.b, 0}, 255, 255, 255, 0, "star");
    overhead += d[1] >= 0.25f;
    low += d[1] < 0.05f;
  }
  EXPECT_GT(overhead, 1000); // most of the upper half lies above 14.5 degrees
  EXPECT_GT(low, 10);
  // The same stars in the same places every frame.
  auto again = quads_of(draw_sky());
  expect_near3(again[7].centre(), quads[7].centre().x, quads[7].centre().y, quads[7].centre().z, "star 7 again");
}

TEST_F(SkyTest, TheMoonRisesBelowSunHeightPointOneAndTheSunSetsAtMinusPointOneFive) {
  // No stars (StarCount 0), day 0 for the moon's brightness m = 1; sizes 11 (moon) and 21 (sun)
  // degrees: moon r = tan(5.5 deg) x 225 = 21.6650, sun r = tan(10.5 deg) x 202.5 = 37.5312.
  frontend_begin(cam);
  g_sky.stars = 0;
  g_sky.day = 0;
  g_sky.bodiesShown = 1;
  const float moonR = 21.6650f, sunR = 37.5312f;
  struct Case {
    float y;        // the sun's vertical component
    int moonAlpha;  // -1: no moon
    int sunAlpha;   // -1: no sun
    int b;          // the sun's glow green: 150 below the horizon, else smooth(min(1, y / 0.4)) x 100 + 150
  } cases[] = {
      // Moon: k = truncate(min(1, 0.6 - 6y) x 255); halo truncate(k / 4).
      {0.1f, -1, 255, 165},   // sun: v = 1.5, c 255; u = 0.25, smooth 0.15625: b = 165.6 -> 165
      {0.05f, 76, 255, 154},  // moon k = truncate(0.3 x 255) = 76; sun u = 0.125, smooth 0.04297
      {-0.0667f, 255, 127, 150}, // 0.6 + 0.4 = 1.0002: full moon; sun v = 0.4998, c = 127, u < 0: b 150
      {-0.1f, 255, 76, 150},  // sun v = 0.3: c = truncate(76.5) = 76
      {-0.15f, 255, -1, 0},   // the sun is gone
      {-0.9f, 255, -1, 0},
  };
  for (const Case &c : cases) {
    float flat = std::sqrt(1 - c.y * c.y);
    g_sky.sunDir[0] = 0.6f * flat, g_sky.sunDir[1] = c.y, g_sky.sunDir[2] = 0.8f * flat;
    auto quads = quads_of(draw_sky());
    std::string what = "sun height " + std::to_string(c.y);
    size_t want = (c.moonAlpha >= 0 ? 2 : 0) + (c.sunAlpha >= 0 ? 3 : 0);
    ASSERT_EQ(quads.size(), want) << what;
    const float *d = g_sky.sunDir;
    size_t i = 0;
    if (c.moonAlpha >= 0) {
      // Opposite the sun at 450 x 0.95.
      expect_near3(quads[0].centre(), -d[0] * 427.5f, 5 - d[1] * 427.5f, 20 - d[2] * 427.5f, what + " moon");
      EXPECT_NEAR(quads[0].half(), 2.2f * moonR, 0.01f) << what;
      expect_colour(quads[0].colour, 200, 210, 255, c.moonAlpha / 4, what + " halo");
      EXPECT_NEAR(quads[1].half(), moonR, 0.01f) << what;
      expect_colour(quads[1].colour, 235, 238, 250, c.moonAlpha, what + " moon disc");
      i = 2;
    }
    if (c.sunAlpha >= 0) {
      expect_near3(quads[i].centre(), d[0] * 427.5f, 5 + d[1] * 427.5f, 20 + d[2] * 427.5f, what + " sun");
      EXPECT_NEAR(quads[i].half(), 3 * sunR, 0.01f) << what;
      expect_colour(quads[i].colour, 255, c.b, static_cast<int>(c.b * 0.8f), static_cast<int>(c.sunAlpha * 0.35f),
                    what + " sun glow");
      EXPECT_NEAR(quads[i + 1].half(), 1.15f * sunR, 0.01f) << what;
      expect_colour(quads[i + 1].colour, 255, 250, std::min(c.b + 5, 255), c.sunAlpha, what + " sun disc");
      EXPECT_NEAR(quads[i + 2].half(), 0.8f * sunR, 0.01f) << what;
      expect_colour(quads[i + 2].colour, 255, 255, 250, c.sunAlpha, what + " sun core");
    }
    for (const Quad &q : quads) EXPECT_EQ(q.texture, fx_soft().id) << what;
  }
}

TEST_F(SkyTest, TheSunsOwnImageReplacesTheDrawnDiscsWhenItLoads) {
  // Noon (day 1, no stars, no moon): the soft glow, then one disc of the image in white, or the
  // two drawn discs when the image does not load.
  Instance *sky = make("Sky");
  write_image("sky/sun.png", {255, 200, 0, 255});
  struct Case {
    const char *image;
    size_t quads;
  } cases[] = {{"sky/sun.png", 2}, {"sky/missing.png", 3}, {"", 3}};
  for (const Case &c : cases) {
    set_text(sky, "SunTextureId", c.image);
    present_set_num(env, "ClockTime", 12);
    frontend_begin(cam);
    auto quads = quads_of(draw_sky());
    ASSERT_EQ(quads.size(), c.quads) << c.image;
    EXPECT_EQ(quads[0].texture, fx_soft().id) << c.image;
    if (c.quads == 2) {
      EXPECT_EQ(quads[1].texture, asset_texture(c.image)->id);
      expect_colour(quads[1].colour, 255, 255, 255, 255, "sun image");
      EXPECT_NEAR(quads[1].half(), 37.5312f, 0.01f);
    }
  }
}

TEST_F(SkyTest, HiddenCelestialBodiesLeaveTheDomesSunGlow) {
  Instance *sky = make("Sky");
  present_set_num(sky, "CelestialBodiesShown", 0);
  present_set_num(env, "ClockTime", 6.5); // the sun low in the east: twilight and glow
  frontend_begin(cam);
  auto draws = draw_sky();
  EXPECT_EQ(count_vertices(draws, RL_QUADS), 0);
  EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), 3072);
  // Towards the sun's bearing on the horizon the dome is redder than opposite it.
  const float *d = g_sky.sunDir;
  float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  ASSERT_GT(g_sky.twilight, 0.5f);
  // Sector 16 (180 degrees) points along -x, where the sun rises.
  ASSERT_LT(d[0] / flat, -0.9f);
  Color east = colour_at(draws, {cam.position.x - 450, cam.position.y, cam.position.z});
  Color west = colour_at(draws, {cam.position.x + 450, cam.position.y, cam.position.z});
  EXPECT_GT(east.r, west.r + 40);
  EXPECT_LT(east.b, west.b);
}

TEST_F(SkyTest, TheSkyDrawsBehindEverythingAndRestoresTheDepthState) {
  frontend_begin(cam);
  auto draws = capture_draws([&] {
    fxw_sky(cam);
    rl_begin(RL_TRIANGLES, 0); // what the world draws next
    for (int i = 0; i < 3; i++) rlVertex3f(static_cast<float>(i), 0, 0);
    rlEnd();
  });
  ASSERT_GE(draws.size(), 2u);
  for (size_t i = 0; i + 1 < draws.size(); i++) {
    EXPECT_FALSE(draws[i].depthTest) << i;
    EXPECT_FALSE(draws[i].depthMask) << i;
    EXPECT_FALSE(draws[i].cullFace) << i;
  }
  EXPECT_TRUE(draws.back().depthTest);
  EXPECT_TRUE(draws.back().depthMask);
  EXPECT_TRUE(draws.back().cullFace);
}

// ---- Clouds ----

TEST_F(SkyTest, CloudsShowOnlyWithCoverAndDensity) {
  // The layer is 12 x 12 quads: 576 vertices.
  struct Case {
    const char *what;
    double cover, density;
    bool enabled;
    int vertices;
  } cases[] = {
      {"defaults", 0.5, 0.7, true, 576},
      {"disabled", 0.5, 0.7, false, 0},
      {"Cover 0", 0, 0.7, true, 0},
      {"Cover 0.001", 0.001, 0.7, true, 0},
      {"Cover 0.002", 0.002, 0.7, true, 576},
      {"Cover -1", -1, 0.7, true, 0},
      {"Cover 7 (as 1)", 7, 0.7, true, 576},
      {"Density 0", 0.5, 0, true, 0},
      {"Density -0.5", 0.5, -0.5, true, 0},
      {"Density 3 (as 1)", 0.5, 3, true, 576},
      {"Cover not a number (as 0.5)", NAN, 0.7, true, 576},
      {"Density infinite (as 0.7)", 0.5, INFINITY, true, 576},
      {"Cover huge", 1e300, 1e300, true, 576},
  };
  frontend_begin(cam);
  EXPECT_TRUE(draw_clouds().empty()) << "no Clouds";
  Instance *clouds = make("Clouds");
  for (const Case &c : cases) {
    present_set_num(clouds, "Cover", c.cover);
    present_set_num(clouds, "Density", c.density);
    present_set_num(clouds, "Enabled", c.enabled);
    frontend_begin(cam);
    auto draws = draw_clouds();
    EXPECT_EQ(count_vertices(draws, RL_QUADS), c.vertices) << c.what;
    for (const GfxDrawCall &d : draws) {
      EXPECT_TRUE(d.depthTest) << c.what; // behind the world's parts, in front of the sky
      EXPECT_FALSE(d.depthMask) << c.what;
      EXPECT_FALSE(d.cullFace) << c.what;
      for (Vector3 p : d.positions) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << c.what;
    }
  }
}

TEST_F(SkyTest, TheCloudTextureIsRemadeOnlyWhenCoverOrDensityMovesMoreThanAHundredth) {
  Instance *clouds = make("Clouds");
  frontend_begin(cam);
  auto texture_now = [&] {
    auto draws = draw_clouds();
    return draws.empty() ? 0u : draws[0].textureId;
  };
  unsigned int first = texture_now();
  ASSERT_NE(first, 0u);
  struct Step {
    double cover, density;
    bool remade;
  } steps[] = {
      {0.505, 0.7, false}, // from 0.5: kept
      {0.52, 0.7, true},   // remade for 0.52
      {0.52, 0.709, false},
      {0.52, 0.75, true},
      {0.52, 0.75, false},
  };
  unsigned int held = first;
  for (const Step &s : steps) {
    present_set_num(clouds, "Cover", s.cover);
    present_set_num(clouds, "Density", s.density);
    unsigned int now = texture_now();
    std::string what = "Cover " + std::to_string(s.cover) + " Density " + std::to_string(s.density);
    EXPECT_EQ(now != held, s.remade) << what;
    if (now != held) {
      EXPECT_FALSE(gfx_capture_texture_alive(held)) << what << ": the old texture is unloaded";
    }
    held = now;
  }
  // Released with the environment: the texture goes and the next clouds make it again, even for
  // the same cover and density.
  fxw_sky_release();
  EXPECT_FALSE(gfx_capture_texture_alive(held));
  unsigned int again = texture_now();
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(gfx_capture_texture_alive(again));
}

TEST_F(SkyTest, TheCloudLayerFadesToItsRimInItsColourByTheDay) {
  Instance *clouds = make("Clouds");
  present_set_vec(clouds, "Color", 1, 0.5, 0.25);
  cam.position = {100, 30, -50};
  cam.target = {100, 30, -60};
  frontend_begin(cam);
  struct Case {
    float day, twilight;
    int r, g, b;
  } cases[] = {
      // Day: L = 1, w = 0: (255, 127.5, 63.75).
      {1, 0, 255, 127, 63},
      // Twilight night: L = 0.35, w = 0.5: 1.1 x 0.35 x 255 = 98.2, 0.925 x 0.5 x 0.35 x 255 =
      // 41.3, 0.825 x 0.25 x 0.35 x 255 = 18.4.
      {0, 1, 98, 41, 18},
  };
  for (const Case &c : cases) {
    g_sky.day = c.day, g_sky.twilight = c.twilight;
    auto draws = draw_clouds(0.5f);
    ASSERT_EQ(count_vertices(draws, RL_QUADS), 576);
    const GfxDrawCall &d = draws[0];
    bool centre = false, rim = false;
    for (int i = 0; i < d.vertexCount; i++) {
      Vector3 p = d.positions[i];
      EXPECT_FLOAT_EQ(p.y, 520);
      float ga = (p.x - 100) / 2100, gb = (p.z + 50) / 2100; // -1 .. 1 across the layer
      EXPECT_LE(std::fabs(ga), 1.0001f);
      EXPECT_LE(std::fabs(gb), 1.0001f);
      EXPECT_EQ(d.colors[i].r, c.r);
      EXPECT_EQ(d.colors[i].g, c.g);
      EXPECT_EQ(d.colors[i].b, c.b);
      EXPECT_NEAR(d.colors[i].a, std::max(0.0f, 1 - ga * ga - gb * gb) * 255, 1);
      EXPECT_NEAR(d.texcoords[i].y, p.z / 1400, 1e-5);
      if (std::fabs(ga) < 1e-3f && std::fabs(gb) < 1e-3f) {
        centre = true;
        EXPECT_EQ(d.colors[i].a, 255);
      }
      if (std::fabs(ga) > 0.999f && std::fabs(gb) > 0.999f) {
        rim = true;
        EXPECT_EQ(d.colors[i].a, 0);
      }
    }
    EXPECT_TRUE(centre && rim);
  }
}

TEST_F(SkyTest, TheCloudsDriftFourStudsASecondAlongTheTexture) {
  make("Clouds");
  frontend_begin(cam);
  // The drift is what the first corner's u says beyond its x (u = (drift + x) / 1400); it grows
  // for as long as clouds are drawn, so only its growth is known.
  auto drift = [&](float dt) {
    auto draws = draw_clouds(dt);
    return draws.empty() ? NAN : draws[0].texcoords[0].x * 1400 - draws[0].positions[0].x;
  };
  float before = drift(0);
  EXPECT_NEAR(drift(0.5f) - before, 2, 0.01f);
  EXPECT_NEAR(drift(0.25f) - before, 3, 0.01f);
}

TEST(SkyCloudImage, CoverAndDensityShapeTheCloudImage) {
  // Pixel (0, 0) sits on lattice point (0, 0) of every octave, whose hash is 0: noise 0. So
  // q = (0 - (1 - cover - 0.12)) / 0.34 and s = -(1 - cover) x 3.
  struct Case {
    float cover, density;
    int alpha0, grey0;  // pixel (0, 0)
    bool allCloud;      // every pixel has some alpha
    int maxAlpha;
  } cases[] = {
      // Cover 1: q = 0.35294, smooth = 0.28577, alpha = truncate(72.87) = 72; s = 0: grey
      // truncate(0.78 x 255) = 198.
      {1, 1, 72, 198, true, 255},
      // Cover 0.5: q < 0: alpha 0; s < 0: grey 198. Density 0.7 caps alpha at 178.
      {0.5f, 0.7f, 0, 198, false, 178},
      {1, 0.5f, 36, 198, true, 127}, // alpha truncate(0.5 x 0.28577 x 255) = 36
  };
  for (const Case &c : cases) {
    Image img = fxw_cloud_image(c.cover, c.density);
    ASSERT_EQ(img.width, 256);
    ASSERT_EQ(img.height, 256);
    const Color *px = static_cast<const Color *>(img.data);
    std::string what = "cover " + std::to_string(c.cover) + " density " + std::to_string(c.density);
    EXPECT_EQ(px[0].a, c.alpha0) << what;
    EXPECT_EQ(px[0].r, c.grey0) << what;
    int zero = 0, maxA = 0, seam = 0, step = 0;
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++) {
        Color p = px[y * 256 + x];
        EXPECT_TRUE(p.r == p.g && p.g == p.b && p.r >= 198) << what;
        zero += p.a == 0;
        maxA = std::max(maxA, static_cast<int>(p.a));
        // The image tiles: across the wrap it changes no more than between any two neighbours.
        int next = px[y * 256 + (x + 1) % 256].a, diff = std::abs(next - p.a);
        if (x == 255) seam = std::max(seam, diff);
        else step = std::max(step, diff);
      }
    EXPECT_EQ(zero == 0, c.allCloud) << what;
    EXPECT_LE(maxA, c.maxAlpha) << what;
    EXPECT_GT(maxA, c.maxAlpha - 40) << what;
    EXPECT_LE(seam, step) << what;
    UnloadImage(img);
  }
}

TEST_F(SkyTest, NumbersFromAWorldThatAreNotFiniteOrHugeDrawASaneSky) {
  Instance *sky = make("Sky");
  Instance *clouds = make("Clouds");
  struct Case {
    Instance *inst;
    const char *prop;
    double value;
  } cases[] = {
      {env, "ClockTime", NAN},           {env, "ClockTime", 1e300},          {env, "ClockTime", -INFINITY},
      {sky, "StarCount", NAN},           {sky, "StarCount", 1e300},          {sky, "StarCount", -1e300},
      {sky, "SunAngularSize", NAN},      {sky, "SunAngularSize", 1e300},     {sky, "MoonAngularSize", INFINITY},
      {sky, "MoonAngularSize", -1e300},  {clouds, "Cover", -INFINITY},       {clouds, "Density", NAN},
  };
  for (const Case &c : cases) {
    present_set_num(env, "ClockTime", 0); // night: stars and moon
    PropSlot *slot = present_slot(c.inst, c.prop);
    ASSERT_NE(slot, nullptr);
    double old = slot->v[0];
    slot->v[0] = c.value;
    frontend_begin(cam);
    std::string what = std::string(c.prop) + " " + std::to_string(c.value);
    auto draws = capture_draws([&] {
      fxw_sky(cam);
      fxw_clouds(cam, 1.0f / 60);
    });
    size_t quads = quads_of(draws).size();
    EXPECT_LE(quads, 1500u + 2 + 144) << what;
    for (const GfxDrawCall &d : draws)
      for (Vector3 p : d.positions) ASSERT_TRUE(std::isfinite(p.x + p.y + p.z)) << what;
    slot->v[0] = old;
  }
}

} // namespace
