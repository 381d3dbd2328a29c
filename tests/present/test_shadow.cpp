// test_shadow.cpp - The sun's shadow cascades and the drop shadow: when the pass runs and what
// the lit shader then receives, which parts enter which map, the rebuilding of the targets, the
// texel-snapped light view (matrices worked out by hand for a sun straight overhead), a target
// that cannot be made, a reference scene with shadows in both cascades on headless OpenGL, and
// the drop shadow's disc read from the capture backend.
#include "shadow.h"
#include "avatars.h"

#include "drawcapture.h"
#include "gfx_test.h"
#include "instance.h"
#include "lit_uniforms.h"
#include "parts.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "smoke_scene.h"
#include "state.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

void reset_light() {
  render_default_light(&g_wl);
  fullbright = shadowPass = flat2d = realNow = 0;
}

// A World of plain part records for engine_collect_parts, and the local character's root part.
struct TestWorld {
  Instance root{};
  std::vector<Instance> parts;
  std::vector<Instance *> kids;
  Instance charRoot{};

  // A block of the given centre and size that collides and casts shadows.
  Instance &add(Vector3 pos, Vector3 size) {
    Instance p{};
    p.class_name = "Part";
    p.kind = 2;
    p.is_part = 1;
    p.can_collide = 1;
    p.cast_shadow = 1;
    p.position[0] = pos.x, p.position[1] = pos.y, p.position[2] = pos.z;
    p.size[0] = size.x, p.size[1] = size.y, p.size[2] = size.z;
    p.color[0] = p.color[1] = p.color[2] = 0.6f;
    parts.push_back(p);
    return parts.back();
  }
  // Hangs the parts under World (call after the last add: the records then stay where they are).
  void publish() {
    kids.clear();
    for (Instance &p : parts) kids.push_back(&p);
    root.class_name = "World";
    root.children = kids.data();
    root.child_count = (int32_t)kids.size();
    g_engine.workspace = &root;
  }
  // The local character, alive, its torso centre at pos.
  void character(Vector3 pos) {
    charRoot.is_part = 1;
    charRoot.position[0] = pos.x, charRoot.position[1] = pos.y, charRoot.position[2] = pos.z;
    g_engine.character.root = &charRoot;
    g_engine.character.alive = 1;
  }
  ~TestWorld() {
    g_engine.workspace = nullptr;
    g_engine.character = CharacterState{};
  }
};

const Camera3D kCamera = {{0, 10, 0}, {0, 10, -1}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};

void sun_at_height(float y) {
  // Towards +z and up; only the height decides whether shadows are drawn.
  g_wl.sunDir[0] = 0;
  g_wl.sunDir[1] = y;
  g_wl.sunDir[2] = std::sqrt(1 - y * y);
}

class ShadowCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "shadow");
    reset_light();
  }
  void TearDown() override {
    gfx_capture_end();
    render_shutdown();
    g_shadow.shadowSize = 2048;
    litOn = 0;
    reset_light();
    CloseWindow();
  }
};

// A matrix's sixteen numbers in the record's order (row by row).
std::vector<float> floats(const Matrix &m) {
  const float *f = &m.m0;
  return std::vector<float>(f, f + 16);
}

// A matrix as a uniform upload sends it: column by column.
std::vector<float> columns(const Matrix &m) {
  return {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15};
}

TEST_F(ShadowCapture, ThePassRunsOnlyForTheRealisticPathWithShadowsAndASunHighEnough) {
  TestWorld world;
  world.add({0, 0, -20}, {40, 1, 40});
  world.publish();
  struct Case {
    const char *what;
    int realistic, globalShadows;
    float sunY;
    bool renders;
  } cases[] = {
      {"sun at 0.03", 1, 1, 0.03f, true},
      {"sun at 0.0299", 1, 1, 0.0299f, false},
      {"sun below the horizon", 1, 1, -0.5f, false},
      {"sun direction not a number", 1, 1, NAN, false},
      {"classic path", 0, 1, 0.8f, false},
      {"GlobalShadows off", 1, 0, 0.8f, false},
  };
  for (const Case &c : cases) {
    reset_light();
    g_wl.realistic = c.realistic;
    g_wl.globalShadows = c.globalShadows;
    sun_at_height(c.sunY);
    g_shadow.shadowReady = 1;  // a valid map of the last frame must not survive a frame without
    gfx_capture_begin(false);
    render_shadow_pass(kCamera);
    lit_begin(kCamera.position);
    if (litOn) EndShaderMode();
    gfx_capture_end();
    litOn = realNow = 0;
    EXPECT_EQ(g_shadow.shadowReady, c.renders ? 1 : 0) << c.what;
    EXPECT_EQ(gfx_capture().clears, c.renders ? 2 : 0) << c.what << ": one clear per cascade";
    EXPECT_EQ(sent("shadowOn"), (std::vector<float>{c.renders && c.realistic ? 1.0f : 0.0f})) << c.what;
    EXPECT_EQ(sets_of("lightVP0").size(), c.renders ? 1u : 0u) << c.what;
    if (c.renders) {
      EXPECT_EQ(sent("lightVP0"), columns(g_shadow.lightVP[0])) << c.what;
      EXPECT_EQ(sent("lightVP1"), columns(g_shadow.lightVP[1])) << c.what;
    }
  }
}

// The draws of this frame's shadow pass into cascade k.
std::vector<const GfxDrawCall *> map_draws(int k) {
  std::vector<const GfxDrawCall *> out;
  for (const GfxDrawCall &d : gfx_capture().draws)
    if (d.framebuffer == g_shadow.shFbo[k]) out.push_back(&d);
  return out;
}

// With the default sun (0.42, 0.82, 0.38) the light views' x axis is normalize((0, 1, 0) x sun)
// = (0.67, 0, -0.74). From kCamera, cascade 0 is centred on (0, 10, -18) and cascade 1 on
// (0, 10, -120): a block at (0, 2, -100) lies 0.74 x 82 = 61 studs along x from the first
// (beyond its half width of 26) and 15 from the second (within 150). A block of side 4 reaches
// 2 x (0.67 + 0.74) = 2.8 studs along that axis: 28 studs from cascade 0's centre it still casts
// into it (28 - 2.8 < 26), 33 studs away it does not (33 - 2.8 > 26).
TEST_F(ShadowCapture, OnlyMostlyOpaquePartsThatCastShadowsEnterTheMapsTheyReach) {
  struct Case {
    const char *what;
    Vector3 pos;
    float transparency;
    int castShadow;
    bool in0, in1;  // drawn into cascade 0, cascade 1
  } cases[] = {
      {"opaque", {0, 2, -15}, 0, 1, true, true},
      {"Transparency 0.49", {0, 2, -15}, 0.49f, 1, true, true},
      {"Transparency 0.5", {0, 2, -15}, 0.5f, 1, false, false},
      {"CastShadow false", {0, 2, -15}, 0, 0, false, false},
      {"far ahead", {0, 2, -100}, 0, 1, false, true},
      {"reaching in from beyond the edge", {28 * 0.6709f, 10, -18 - 28 * 0.7415f}, 0, 1, true, true},
      {"beyond the edge", {33 * 0.6709f, 10, -18 - 33 * 0.7415f}, 0, 1, false, true},
      {"far to the side", {400, 2, 0}, 0, 1, false, false},
      {"not a number", {NAN, 2, -15}, 0, 1, false, false},  // the part drawer draws nothing
  };
  g_wl.realistic = g_wl.globalShadows = 1;
  for (const Case &c : cases) {
    TestWorld world;
    Instance &part = world.add(c.pos, {4, 4, 4});
    part.transparency = c.transparency;
    part.cast_shadow = c.castShadow;
    world.publish();
    gfx_capture_begin(true);
    render_shadow_pass(kCamera);
    gfx_capture_end();
    ASSERT_EQ(g_shadow.shadowReady, 1) << c.what;
    for (int k = 0; k < 2; k++) {
      std::vector<const GfxDrawCall *> draws = map_draws(k);
      EXPECT_EQ(!draws.empty(), k == 0 ? c.in0 : c.in1) << c.what << ", cascade " << k;
      for (const GfxDrawCall *d : draws) {
        EXPECT_TRUE(d->depthTest) << c.what;
        EXPECT_FALSE(d->cullFace) << c.what << ": thin and open shapes cast from both sides";
        EXPECT_EQ(d->shaderId, rlGetShaderIdDefault()) << c.what;
        // 0.6 x 255 = 153, unlit: the maps hold depth only.
        for (const Color &col : d->colors) EXPECT_EQ(col.r, 153) << c.what;
      }
    }
    // Every draw of the pass went into a map: nothing reached the screen.
    EXPECT_EQ(map_draws(0).size() + map_draws(1).size(), gfx_capture().draws.size()) << c.what;
  }
}

// The characters cast too, fully opaque even while the local one is drawn faded, and the fade
// is back afterwards.
TEST_F(ShadowCapture, TheLocalCharacterCastsOpaqueIntoTheMaps) {
  g_wl.realistic = g_wl.globalShadows = 1;
  for (int withCharacter = 0; withCharacter < 2; withCharacter++) {
    TestWorld world;
    world.add({0, 0, -15}, {20, 1, 20});
    world.publish();
    Instance model{};
    model.class_name = "Model";
    if (withCharacter) {
      world.character({0, 3.5f, -15});
      g_engine.character.model = &model;  // a model without limbs of its own: a generated body
    }
    g_char_alpha = 0.5f;
    gfx_capture_begin(true);
    render_shadow_pass(kCamera);
    gfx_capture_end();
    EXPECT_EQ(g_char_alpha, 0.5f);
    g_char_alpha = 1;
    size_t vertices = 0;
    for (const GfxDrawCall *d : map_draws(0)) {
      vertices += d->colors.size();
      for (const Color &col : d->colors) EXPECT_EQ(col.a, 255) << "with character " << withCharacter;
    }
    if (withCharacter)
      EXPECT_GT(vertices, 36u) << "the body is drawn into the sharp map besides the floor";
    else
      EXPECT_EQ(vertices, 36u) << "the floor alone";
  }
}

TEST_F(ShadowCapture, ThePassLeavesRlglAsItFoundIt) {
  TestWorld world;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  Matrix projection = MatrixOrtho(-1, 1, -1, 1, 0.5, 50), modelview = MatrixTranslate(1, 2, 3);
  rlSetMatrixProjection(projection);
  rlSetMatrixModelview(modelview);
  render_shadow_pass(kCamera);
  ASSERT_EQ(g_shadow.shadowReady, 1);
  EXPECT_EQ(floats(rlGetMatrixProjection()), floats(projection));
  EXPECT_EQ(floats(rlGetMatrixModelview()), floats(modelview));
  EXPECT_EQ(rlGetActiveFramebuffer(), 0u);
  EXPECT_EQ(shadowPass, 0);
  // What is drawn next goes to the screen, culled, without the shadow pass's depth test.
  gfx_capture_begin(false);
  rlBegin(RL_TRIANGLES);
  for (int i = 0; i < 3; i++) rlVertex3f((float)i, 0, 0);
  rlEnd();
  rlDrawRenderBatchActive();
  gfx_capture_end();
  ASSERT_EQ(gfx_capture().draws.size(), 1u);
  EXPECT_EQ(gfx_capture().draws[0].framebuffer, 0u);
  EXPECT_TRUE(gfx_capture().draws[0].cullFace);
  EXPECT_FALSE(gfx_capture().draws[0].depthTest);
}

TEST_F(ShadowCapture, UltraRebuildsBothTargetsAtTheLargerSize) {
  TestWorld world;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  render_shadow_pass(kCamera);
  ASSERT_EQ(g_shadow.shadowReady, 1);
  EXPECT_EQ(g_shadow.shadowSize, 2048);
  unsigned int fbo[2] = {g_shadow.shFbo[0], g_shadow.shFbo[1]};
  unsigned int made[4] = {g_shadow.shColor[0], g_shadow.shDepth[0], g_shadow.shColor[1], g_shadow.shDepth[1]};
  for (unsigned int id : made) ASSERT_TRUE(gfx_capture_texture_alive(id));
  int live = gfx_capture_live_textures();

  render_shadow_pass(kCamera);  // the same size: the targets are kept
  EXPECT_EQ(g_shadow.shFbo[0], fbo[0]);
  EXPECT_EQ(g_shadow.shDepth[1], made[3]);

  g_wl.ultra = 1;
  render_shadow_pass(kCamera);
  ASSERT_EQ(g_shadow.shadowReady, 1);
  EXPECT_EQ(g_shadow.shadowSize, 3072);
  for (int k = 0; k < 2; k++) {
    EXPECT_NE(g_shadow.shFbo[k], 0u);
    EXPECT_NE(g_shadow.shFbo[k], fbo[0]);
    EXPECT_NE(g_shadow.shFbo[k], fbo[1]);
    EXPECT_TRUE(gfx_capture_texture_alive(g_shadow.shColor[k]));
    EXPECT_TRUE(gfx_capture_texture_alive(g_shadow.shDepth[k]));
  }
  for (unsigned int id : made) EXPECT_FALSE(gfx_capture_texture_alive(id)) << "the old maps are freed";
  EXPECT_EQ(gfx_capture_live_textures(), live);

  gfx_capture_begin(false);
  lit_begin(kCamera.position);
  gfx_capture_end();
  EXPECT_EQ(sent("shadowTexel"), (std::vector<float>{1.0f / 3072}));
  EXPECT_EQ(sent("shadowTexelStuds"), (std::vector<float>{52.0f / 3072, 300.0f / 3072}));
  EXPECT_EQ(sent("shTaps"), (std::vector<float>{16}));

  render_shutdown();
  for (int k = 0; k < 2; k++) EXPECT_EQ(g_shadow.shFbo[k] | g_shadow.shColor[k] | g_shadow.shDepth[k], 0u);
  EXPECT_EQ(g_shadow.shadowReady, 0);
  EXPECT_EQ(gfx_capture_live_textures(), live - 4);
}

TEST_F(ShadowCapture, ATargetThatCannotBeMadeLeavesNoIds) {
  int live = gfx_capture_live_textures();
  g_shadow.shadowSize = 0;  // no texture of that size can be made
  EXPECT_FALSE(shadow_target(0));
  EXPECT_EQ(g_shadow.shFbo[0], 0u);
  EXPECT_EQ(g_shadow.shColor[0], 0u);
  EXPECT_EQ(g_shadow.shDepth[0], 0u);
  EXPECT_EQ(gfx_capture_live_textures(), live) << "nothing made is left behind";
  g_shadow.shadowSize = 2048;
  EXPECT_TRUE(shadow_target(0)) << "tried again, it succeeds";
  EXPECT_NE(g_shadow.shDepth[0], 0u);
  EXPECT_EQ(gfx_capture_live_textures(), live + 2);
}

// With the sun straight overhead the light view's up is +z, so its rows are x = up x z =
// (-1, 0, 0), y = z x x = (0, 0, 1) and z = (0, 1, 0). For a camera at P looking along -z the
// cascade's centre is Q = P - (0, 0, ahead) and the sun's eye E = Q + (0, 400, 0), so the
// translations before snapping are -x.E = P.x and -y.E = ahead - P.z, and -z.E = -(P.y + 400).
TEST_F(ShadowCapture, TheLightViewIsSnappedToWholeTexels) {
  g_wl.sunDir[0] = 0, g_wl.sunDir[1] = 1, g_wl.sunDir[2] = 0;
  const float t0 = 52.0f / 2048;   // 0.025390625 studs per texel of cascade 0 (13/512)
  const float t1 = 300.0f / 2048;  // 0.146484375 of cascade 1
  struct Case {
    const char *what;
    float px;
    int k;
    float wantTx, wantTy;
  } cases[] = {
      // 1 / t0 = 39.38 -> 39 texels; 18 / t0 = 708.92 -> 708
      {"camera at x 1", 1.0f, 0, 39 * t0, 708 * t0},
      // 1.01 / t0 = 39.78: less than a texel further, the same texel
      {"moved 0.01 studs", 1.01f, 0, 39 * t0, 708 * t0},
      // 1.02 / t0 = 40.17: one texel on
      {"moved 0.02 studs", 1.02f, 0, 40 * t0, 708 * t0},
      // cascade 1: 1 / t1 = 6.83 -> 6; 120 / t1 = 819.2 -> 819
      {"cascade 1", 1.0f, 1, 6 * t1, 819 * t1},
      // 1e6 / t0 = 3.9e7 texels, past 2^23: a float holds no fraction there, no snapping
      {"far from the origin", 1e6f, 0, 1e6f, 708 * t0},
  };
  for (const Case &c : cases) {
    Matrix v = shadow_light_view(Vector3{c.px, 10, 0}, Vector3{0, 0, -1}, c.k, 2048);
    Matrix want = {-1, 0, 0, c.wantTx, 0, 0, 1, c.wantTy, 0, 1, 0, -410, 0, 0, 0, 1};
    EXPECT_EQ(floats(v), floats(want)) << c.what;
  }
}

TEST_F(ShadowCapture, ASubTexelCameraMoveKeepsTheLightMatrices) {
  TestWorld world;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  g_wl.sunDir[0] = 0, g_wl.sunDir[1] = 1, g_wl.sunDir[2] = 0;
  auto pass_at = [](float x) {
    Camera3D cam = kCamera;
    cam.position.x = cam.target.x = x;
    render_shadow_pass(cam);
    return std::vector<std::vector<float>>{floats(g_shadow.lightVP[0]), floats(g_shadow.lightVP[1])};
  };
  auto first = pass_at(1.0f);
  EXPECT_EQ(pass_at(1.01f), first);  // within the same texel of both cascades (see above)
  auto moved = pass_at(1.02f);
  EXPECT_NE(moved[0], first[0]) << "cascade 0 moves by a texel";
  EXPECT_EQ(moved[1], first[1]) << "cascade 1's texels are wider";
  // lightVP = view x ortho(-26, 26, -26, 26, 1, 900), applied view first.
  Matrix view = shadow_light_view(Vector3{1, 10, 0}, Vector3{0, 0, -1}, 0, 2048);
  EXPECT_EQ(first[0], floats(MatrixMultiply(view, MatrixOrtho(-26, 26, -26, 26, 1, 900))));
}

TEST_F(ShadowCapture, ASunNearlyOverheadTurnsTheLightViewsUp) {
  struct Case {
    float sunY;
    Vector3 wantX;  // normalize(up x z) with up (0, 0, 1) past 0.98, else (0, 1, 0)
  } cases[] = {
      // up (0, 0, 1), z = (0, 0.99, 0.141): x = (0.141 x 0 - 1 x 0.99, ...) = (-0.99, 0, 0) -> (-1, 0, 0)
      {0.99f, {-1, 0, 0}},
      // up (0, 1, 0), z = (0, 0.98, 0.199): x = (1 x 0.199 - 0, 0, 0 - 0) -> (1, 0, 0)
      {0.98f, {1, 0, 0}},
  };
  for (const Case &c : cases) {
    sun_at_height(c.sunY);
    Matrix v = shadow_light_view(Vector3{0, 0, 0}, Vector3{0, 0, -1}, 0, 2048);
    EXPECT_FLOAT_EQ(v.m0, c.wantX.x) << c.sunY;
    EXPECT_FLOAT_EQ(v.m4, c.wantX.y) << c.sunY;
    EXPECT_FLOAT_EQ(v.m8, c.wantX.z) << c.sunY;
  }
}

// Headless OpenGL: the targets are real textures of the map size, complete framebuffers, and a
// size the driver refuses leaves nothing behind.
class ShadowGl : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx_set_backend(GFX_BACKEND_HEADLESS);
    InitWindow(320, 240, "shadow");
    ASSERT_TRUE(IsWindowReady()) << "headless OpenGL (EGL surfaceless, Mesa) is not available";
    ASSERT_TRUE(gfx_has_gl());
    smoke_keep_driver_loaded();
    reset_light();
  }
  void TearDown() override {
    render_shutdown();
    g_shadow.shadowSize = 2048;
    reset_light();
    CloseWindow();
  }
  static int width_of(unsigned int texture) {
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glBindTexture(GL_TEXTURE_2D, 0);
    return w;
  }
};

TEST_F(ShadowGl, UltraMakesBothMapsAt3072Texels) {
  TestWorld world;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  for (int ultra : {0, 1}) {
    g_wl.ultra = ultra;
    render_shadow_pass(kCamera);
    ASSERT_EQ(g_shadow.shadowReady, 1) << ultra;
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(width_of(g_shadow.shDepth[k]), ultra ? 3072 : 2048) << "depth of cascade " << k;
      EXPECT_EQ(width_of(g_shadow.shColor[k]), ultra ? 3072 : 2048) << "colour of cascade " << k;
      EXPECT_TRUE(rlFramebufferComplete(g_shadow.shFbo[k]));
    }
  }
}

TEST_F(ShadowGl, ATargetTheDriverRefusesLeavesNoIds) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  g_shadow.shadowSize = most * 2;  // larger than any texture the driver makes
  EXPECT_FALSE(shadow_target(1));
  EXPECT_EQ(g_shadow.shFbo[1], 0u);
  EXPECT_EQ(g_shadow.shColor[1], 0u);
  EXPECT_EQ(g_shadow.shDepth[1], 0u);
  while (glGetError() != GL_NO_ERROR) {
  }
  g_shadow.shadowSize = 2048;
  EXPECT_TRUE(shadow_target(1)) << "tried again, it succeeds";
}

TEST_F(ShadowGl, WithoutTheLitShaderThereIsNoPass) {
  TestWorld world;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  render_set_lit_source(nullptr, "#version 330\nvoid main() { this is not glsl }\n");
  render_shadow_pass(kCamera);
  render_set_lit_source(nullptr, nullptr);
  EXPECT_EQ(g_shadow.shadowReady, 0);
  EXPECT_EQ(g_shadow.shFbo[0] | g_shadow.shFbo[1], 0u) << "nothing would sample the maps: none are made";
}

// A scene whose shadows fall in both cascades: a ground, a tower 12 studs ahead (the sharp
// cascade) and one 110 studs ahead (the coarse cascade), lit by a low sun from the right.
TEST_F(ShadowGl, BothCascadesMatchTheReferenceImage) {
  TestWorld world;
  world.add({0, -0.5f, -60}, {400, 1, 400});
  world.add({4, 3, -12}, {2, 6, 2});
  world.add({-2, 1, -6}, {6, 2, 1});
  world.add({-25, 12, -110}, {8, 24, 8});
  world.add({30, 6, -90}, {12, 12, 12}).shape = 1;
  world.parts[0].color[0] = 0.45f, world.parts[0].color[1] = 0.7f, world.parts[0].color[2] = 0.35f;
  world.publish();
  g_wl.realistic = g_wl.globalShadows = 1;
  const float sun[3] = {0.6f, 0.55f, 0.1f};
  float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  for (int c = 0; c < 3; c++) g_wl.sunDir[c] = sun[c] / len;
  const float zenith[3] = {0.35f, 0.55f, 0.9f}, horizon[3] = {0.75f, 0.82f, 0.92f};
  for (int c = 0; c < 3; c++) g_wl.skyZenith[c] = zenith[c], g_wl.skyHorizon[c] = horizon[c];
  Camera3D cam = {{0, 16, 14}, {0, 0, -34}, {0, 1, 0}, 60, CAMERA_PERSPECTIVE};

  BeginDrawing();
  ClearBackground(Color{160, 190, 230, 255});
  render_shadow_pass(cam);
  ASSERT_EQ(g_shadow.shadowReady, 1);
  BeginMode3D(cam);
  lit_begin(cam.position);
  for (Instance &p : world.parts) draw_part(&p);
  rlDrawRenderBatchActive();
  EndShaderMode();
  litOn = realNow = 0;
  EndMode3D();
  Image shot = LoadImageFromScreen();
  EndDrawing();

  // Whatever the reference says, both cascades must have cast: the ground in the near tower's
  // shadow (the sharp cascade) and in the far tower's (the coarse one) is darker than the open
  // ground beside it.
  struct Spot {
    int x, y;        // in shadow
    int openX, openY;  // open ground nearby
  } spots[] = {{150, 165, 150, 150}, {90, 78, 40, 78}};
  for (const Spot &p : spots) {
    Color in = GetImageColor(shot, p.x, p.y), open = GetImageColor(shot, p.openX, p.openY);
    EXPECT_LT(in.g, open.g * 0.8f) << "shadow at " << p.x << ", " << p.y;
  }

  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, VEK_PRESENT_FIXTURES "/shadow_cascades.png", "shadow_cascades_actual.png",
                                      &why))
      << why;
  UnloadImage(shot);
}

//----------------------------------------------------------------------------------------------
// The drop shadow

struct Disc {
  int vertices = 0;
  unsigned char centreAlpha = 0, rimAlpha = 255;
  float y = 0, radius = 0;
};

// Draws the drop shadow and reads its disc from the one draw call it makes.
Disc drop_shadow(TestWorld &world) {
  std::vector<Instance *> list;
  for (Instance &p : world.parts) list.push_back(&p);
  std::vector<GfxDrawCall> draws = capture_draws([&] { draw_shadow(list.data(), (int)list.size()); });
  Disc d;
  if (draws.empty()) return d;
  EXPECT_EQ(draws.size(), 1u);
  const GfxDrawCall &call = draws[0];
  EXPECT_EQ(call.mode, RL_TRIANGLES);
  EXPECT_EQ(call.textureId, rlGetTextureIdDefault());
  d.vertices = call.vertexCount;
  d.centreAlpha = call.colors[0].a;
  d.rimAlpha = call.colors[1].a;
  d.y = call.positions[0].y;
  const float *c = world.charRoot.position;
  for (size_t i = 0; i < call.positions.size(); i += 3) {
    EXPECT_EQ(call.positions[i].x, c[0]);
    EXPECT_EQ(call.positions[i].z, c[2]);
    EXPECT_EQ(call.colors[i].a, d.centreAlpha);
    EXPECT_EQ(call.colors[i + 1].a, 0);
    EXPECT_EQ(call.colors[i + 2].a, 0);
    for (size_t j = i; j < i + 3; j++) EXPECT_EQ(call.colors[j].r | call.colors[j].g | call.colors[j].b, 0);
  }
  d.radius = std::hypot(call.positions[1].x - c[0], call.positions[1].z - c[2]);
  return d;
}

TEST_F(ShadowCapture, TheDropShadowFadesWithHeightAboveTheGround) {
  // The ground's top is at y = 0.5; the feet are 3 studs below the torso centre.
  struct Case {
    const char *what;
    float torsoY;
    unsigned char alpha;  // truncate(fade x 0.35 x 255), fade = max(0.35, 1 - (feet - ground) / 25)
    float radius;         // 1.7 x fade
  } cases[] = {
      {"standing", 3.5f, 89, 1.7f},      // fade 1: 89.25 -> 89
      {"5 studs up", 8.5f, 71, 1.36f},   // fade 0.8: 71.4 -> 71
      {"16.25 studs up", 19.75f, 31, 0.595f},  // fade 0.35: 31.24 -> 31
      {"100 studs up", 103.5f, 31, 0.595f},    // the fade's floor
      // a top 0.1 above the feet is still below them: fade 1.004, 89.61 -> 89
      {"feet 0.1 below the top", 3.4f, 89, 1.7068f},
  };
  for (const Case &c : cases) {
    TestWorld world;
    world.add({0, 0, 0}, {20, 1, 20});
    world.character({1, c.torsoY, 2});
    Disc d = drop_shadow(world);
    EXPECT_EQ(d.vertices, 72) << c.what;
    EXPECT_EQ(d.centreAlpha, c.alpha) << c.what;
    EXPECT_EQ(d.rimAlpha, 0) << c.what;
    EXPECT_NEAR(d.radius, c.radius, 1e-4f) << c.what;
    EXPECT_FLOAT_EQ(d.y, 0.54f) << c.what << ": just above the ground";
  }
}

TEST_F(ShadowCapture, TheDropShadowFallsOnTheHighestSurfaceBelowTheFeet) {
  struct Case {
    const char *what;
    std::vector<std::pair<Vector3, Vector3>> parts;  // centre, size
    int canCollide = 1;
    float transparency = 0;
    float wantY;  // the disc's height, 0.04 above the ground; NAN = no shadow
  } cases[] = {
      {"two floors: the higher", {{{0, 0, 0}, {20, 1, 20}}, {{0, 1, 0}, {20, 1, 20}}}, 1, 0, 1.54f},
      // the feet at y = 2; a platform topping out at 2.3 is more than 0.2 above them
      {"a platform around the body is ignored", {{{0, 0, 0}, {20, 1, 20}}, {{0, 1.8f, 0}, {4, 1, 4}}}, 1, 0, 0.54f},
      {"a floor beside the character", {{{30, 0, 0}, {20, 1, 20}}}, 1, 0, NAN},
      {"a floor that does not collide", {{{0, 0, 0}, {20, 1, 20}}}, 0, 0, NAN},
      {"an invisible floor", {{{0, 0, 0}, {20, 1, 20}}}, 1, 1, NAN},
      {"a nearly invisible floor", {{{0, 0, 0}, {20, 1, 20}}}, 1, 0.99f, 0.54f},
      {"over the void", {}, 1, 0, NAN},
  };
  for (const Case &c : cases) {
    TestWorld world;
    for (const auto &p : c.parts) {
      Instance &part = world.add(p.first, p.second);
      part.can_collide = c.canCollide;
      part.transparency = c.transparency;
    }
    world.character({0, 5, 0});
    Disc d = drop_shadow(world);
    if (std::isnan(c.wantY)) {
      EXPECT_EQ(d.vertices, 0) << c.what;
    } else {
      EXPECT_EQ(d.vertices, 72) << c.what;
      EXPECT_FLOAT_EQ(d.y, c.wantY) << c.what;
    }
  }
}

TEST_F(ShadowCapture, NoDropShadowForADeadCharacterOrTheRealisticPathOrA2DGame) {
  struct Case {
    const char *what;
    int alive, realNow, flat2d;
    int want;
  } cases[] = {
      {"alive", 1, 0, 0, 72},
      {"dead", 0, 0, 0, 0},
      {"realistic path", 1, 1, 0, 0},
      {"2D game", 1, 0, 1, 0},
  };
  for (const Case &c : cases) {
    TestWorld world;
    world.add({0, 0, 0}, {20, 1, 20});
    world.character({0, 3.5f, 0});
    g_engine.character.alive = c.alive;
    realNow = c.realNow;
    flat2d = c.flat2d;
    EXPECT_EQ(drop_shadow(world).vertices, c.want) << c.what;
    realNow = flat2d = 0;
  }
  // A character position that is not a number, or is infinitely far to the side, stands over
  // nothing.
  for (Vector3 pos : {Vector3{NAN, 3.5f, 0}, Vector3{0, NAN, 0}, Vector3{INFINITY, 3.5f, 0}}) {
    TestWorld world;
    world.add({0, 0, 0}, {20, 1, 20});
    world.character(pos);
    EXPECT_EQ(drop_shadow(world).vertices, 0) << pos.x << " " << pos.y;
  }
  // No character at all: the record is empty.
  TestWorld none;
  none.add({0, 0, 0}, {20, 1, 20});
  EXPECT_EQ(drop_shadow(none).vertices, 0);
}

}  // namespace
