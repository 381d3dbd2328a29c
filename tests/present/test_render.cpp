// test_render.cpp - The world light record, the CPU face lighting and the lit world shader: face
// bytes worked out by hand from the lighting rule (factor = ambient + sun x lit + moon x back +
// under, then x 255 truncated), uniform uploads read from the capture backend, and the shader
// texts built by Mesa's compiler on headless OpenGL.
#include "render.h"

#include "gfx_test.h"
#include "lit_uniforms.h"
#include "rlgl.h"
#include "smoke_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The flags and the record back to what a new process has, so cases do not leak into each other.
void reset_light() {
  render_default_light(&g_wl);
  fullbright = shadowPass = flat2d = realNow = 0;
}

uint32_t bytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

TEST(WorldLight, DefaultLightZeroesTheRecordAndWritesTheDefaults) {
  WorldLight wl;
  std::memset(&wl, 0x5a, sizeof wl);  // a used record: every field, every light slot dirty
  render_default_light(&wl);
  const float sun[3] = {0.42f, 0.82f, 0.38f};
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(wl.sunDir[c], sun[c]);
    EXPECT_EQ(wl.sunColor[c], 0.38f);
    EXPECT_EQ(wl.moonColor[c], 0.0f);
    EXPECT_EQ(wl.ambient[c], 0.62f);
    EXPECT_EQ(wl.fogColor[c], 0.75f);
    EXPECT_EQ(wl.skyZenith[c], 0.0f);
    EXPECT_EQ(wl.skyHorizon[c], 0.0f);
  }
  EXPECT_EQ(wl.fogStart, 0.0f);
  EXPECT_EQ(wl.fogEnd, 100000.0f);
  EXPECT_EQ(wl.fogDensity, 0.0f);
  EXPECT_EQ(wl.lightK, 1.0f);
  EXPECT_EQ(wl.lightCount, 0);
  EXPECT_EQ(wl.realistic, 0);
  EXPECT_EQ(wl.globalShadows, 0);
  EXPECT_EQ(wl.ultra, 0);
  EXPECT_EQ(wl.shadowSoftness, 0.0f);
  WorldLamp zero{};
  for (const WorldLamp &l : wl.lights) EXPECT_EQ(std::memcmp(&l, &zero, sizeof zero), 0);
}

TEST(WorldLight, TheRecordStartsWithTheDefaultLight) {
  // Read before any case rewrites g_wl: gtest runs the cases of one file in order, and no
  // earlier case touches it.
  WorldLight def;
  render_default_light(&def);
  EXPECT_EQ(std::memcmp(&g_wl, &def, sizeof def), 0);
}

TEST(WorldLight, ShadeLightsFacesFromTheRecord) {
  const Vector3 up = {0, 1, 0}, down = {0, -1, 0}, side = {1, 0, 0}, longUp = {0, 2, 0};
  struct Case {
    const char *what;
    float r, g, b, a;
    Vector3 n;
    float moon[3];
    int fullbright, realNow, shadowPass, flat2d;
    uint32_t want;
  } cases[] = {
      // 0.62 + 0.38 x 0.82 = 0.9316; 0.5 x 0.9316 = 0.4658; x 255 = 118.78 -> 118
      {"upward face", 0.5f, 0.5f, 0.5f, 1, up, {0, 0, 0}, 0, 0, 0, 0, bytes(118, 118, 118, 255)},
      // d = 0.42: 0.62 + 0.38 x 0.42 = 0.7796; x 255 = 198.80 -> 198
      {"side face", 1, 1, 1, 1, side, {0, 0, 0}, 0, 0, 0, 0, bytes(198, 198, 198, 255)},
      // no sun, no moon: 0.62 - 0.12 = 0.5; 0.5 x 0.5 x 255 = 63.75 -> 63
      {"underside", 0.5f, 0.5f, 0.5f, 1, down, {0, 0, 0}, 0, 0, 0, 0, bytes(63, 63, 63, 255)},
      // back = 0.82: red 0.62 + 0.2 x 0.82 - 0.12 = 0.664 -> 0.332 x 255 = 84.66 -> 84;
      // green 0.62 + 0.1 x 0.82 - 0.12 = 0.582 -> 0.291 x 255 = 74.2 -> 74; blue 0.5 -> 63
      {"moon on the underside", 0.5f, 0.5f, 0.5f, 1, down, {0.2f, 0.1f, 0}, 0, 0, 0, 0, bytes(84, 74, 63, 255)},
      // the normal is not normalised: d = 1.64, 0.62 + 0.38 x 1.64 = 1.2432; 0.6216 x 255 = 158.5 -> 158
      {"long normal", 0.5f, 0.5f, 0.5f, 1, longUp, {0, 0, 0}, 0, 0, 0, 0, bytes(158, 158, 158, 255)},
      // 1.12 whatever the normal: 0.56 x 255 = 142.8 -> 142
      {"fullbright up", 0.5f, 0.5f, 0.5f, 1, up, {0, 0, 0}, 1, 0, 0, 0, bytes(142, 142, 142, 255)},
      {"fullbright underside", 0.5f, 0.5f, 0.5f, 1, down, {0, 0, 0}, 1, 0, 0, 0, bytes(142, 142, 142, 255)},
      // plain colour: 0.5 x 255 = 127.5 -> 127; 0.25 -> 63.75 -> 63; 1 -> 255
      {"realistic pass", 0.5f, 0.25f, 1, 0.5f, up, {0, 0, 0}, 0, 1, 0, 0, bytes(127, 63, 255, 127)},
      {"shadow pass", 0.5f, 0.25f, 1, 0.5f, down, {0, 0, 0}, 0, 0, 1, 0, bytes(127, 63, 255, 127)},
      {"2D game", 0.5f, 0.25f, 1, 0.5f, down, {0, 0, 0}, 1, 0, 0, 1, bytes(127, 63, 255, 127)},
      // a negative Transparency gives alpha above 1; negative alpha clamps to 0
      {"alpha above 1", 0, 0, 0, 1.5f, up, {0, 0, 0}, 0, 0, 0, 0, bytes(0, 0, 0, 255)},
      {"alpha below 0", 0, 0, 0, -0.5f, up, {0, 0, 0}, 0, 0, 0, 0, bytes(0, 0, 0, 0)},
      // red 2 x 0.9316 = 1.86 -> 255 after clamping; green 1 x 0.9316 x 255 = 237.6 -> 237
      {"colour above 1 after lighting", 2, 1, 0, 1, up, {0, 0, 0}, 0, 0, 0, 0, bytes(255, 237, 0, 255)},
  };
  for (const Case &c : cases) {
    reset_light();
    for (int i = 0; i < 3; i++) g_wl.moonColor[i] = c.moon[i];
    fullbright = c.fullbright;
    realNow = c.realNow;
    shadowPass = c.shadowPass;
    flat2d = c.flat2d;
    EXPECT_EQ(shade(c.r, c.g, c.b, c.a, c.n), c.want) << c.what;
  }
  reset_light();
}

TEST(WorldLight, MulIsRowMajorAndMayWriteItsInput) {
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float v[3] = {1, 2, 3};
  float out[3];
  mul(out, m, v);  // rows: 1+4+9, 4+10+18, 7+16+27
  EXPECT_EQ(out[0], 14);
  EXPECT_EQ(out[1], 32);
  EXPECT_EQ(out[2], 50);
  mul(v, m, v);
  EXPECT_EQ(v[0], 14);
  EXPECT_EQ(v[1], 32);
  EXPECT_EQ(v[2], 50);
}

// The capture backend: draw calls and uniform uploads are recorded, no OpenGL is needed.
class RenderCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "render");
    reset_light();
  }
  void TearDown() override {
    gfx_capture_end();
    CloseWindow();
    reset_light();
  }
};

TEST_F(RenderCapture, RlBeginKeepsItsTextureAcrossAModeChange) {
  Image im = GenImageColor(4, 4, RED);
  Texture2D tex = LoadTextureFromImage(im);
  UnloadImage(im);
  struct Case {
    unsigned int texture, want;
  } cases[] = {{tex.id, tex.id}, {0, rlGetTextureIdDefault()}};
  for (const Case &c : cases) {
    gfx_capture_begin(false);
    // Quads first, so rl_begin's triangles change the mode and start a new draw call.
    rlBegin(RL_QUADS);
    rlEnd();
    rl_begin(RL_TRIANGLES, c.texture);
    for (int i = 0; i < 3; i++) rlVertex3f((float)i, 0, 0);
    rlEnd();
    rlDrawRenderBatchActive();
    gfx_capture_end();
    const GfxCapture &cap = gfx_capture();
    ASSERT_EQ(cap.draws.size(), 1u);
    EXPECT_EQ(cap.draws[0].mode, RL_TRIANGLES);
    EXPECT_EQ(cap.draws[0].textureId, c.want);
  }
  UnloadTexture(tex);
}

// Every uniform of the lit shader, as the drawing code and the shadow pass address them.
const char *const kUniforms[] = {
    "texture0", "colDiffuse", "useVN", "real", "emissive", "shadowOn", "shadowMap0", "shadowMap1",
    "lightVP0", "lightVP1", "shadowTexel", "shadowSoft", "shadowTexelStuds", "skyZen", "skyHor",
    "shTaps", "ultra", "matRough", "matMetal", "bumpK", "normalMap", "roughMap", "metalMap",
    "hasNormal", "hasRough", "hasMetal", "nLights", "lPos", "lCol", "lDir", "lRange", "camPos",
    "fogColor", "fogP", "lightK", "useSun", "sunDir", "sunC", "moonC", "ambC", "matModel", "mvp",
};

void draw_triangle() {
  rlBegin(RL_TRIANGLES);
  for (int i = 0; i < 3; i++) rlVertex3f((float)i, 1, 0);
  rlEnd();
}

class LitCapture : public RenderCapture {
 protected:
  void TearDown() override {
    render_shutdown();
    litOn = 0;
    RenderCapture::TearDown();
  }
};

TEST_F(LitCapture, ShaderFindsEveryUniformAndFillsRaylibsSlots) {
  Shader s = render_lit_shader();
  ASSERT_NE(s.id, 0u);
  ASSERT_NE(s.id, rlGetShaderIdDefault());
  for (const char *name : kUniforms) EXPECT_GE(GetShaderLocation(s, name), 0) << name;
  EXPECT_EQ(s.locs[SHADER_LOC_MATRIX_MODEL], GetShaderLocation(s, "matModel"));
  EXPECT_EQ(s.locs[SHADER_LOC_MAP_NORMAL], GetShaderLocation(s, "normalMap"));
  EXPECT_EQ(s.locs[SHADER_LOC_MAP_METALNESS], GetShaderLocation(s, "metalMap"));
  EXPECT_EQ(s.locs[SHADER_LOC_MAP_ROUGHNESS], GetShaderLocation(s, "roughMap"));
  EXPECT_EQ(render_lit_shader().id, s.id) << "built once";
  render_shutdown();
  Shader again = render_lit_shader();
  EXPECT_NE(again.id, 0u) << "built again after shutdown";
  EXPECT_NE(again.id, s.id);
}

TEST_F(LitCapture, LitBeginUploadsThePassFromTheRecord) {
  g_wl.fogStart = 10;
  g_wl.fogEnd = 50;
  g_wl.fogDensity = 0.02f;
  g_wl.lightK = 2;
  g_wl.shadowSoftness = 0.5f;
  g_wl.skyZenith[2] = 0.9f;
  g_wl.skyHorizon[0] = 0.4f;
  gfx_capture_begin(false);
  draw_triangle();  // pending before the pass: flushed under the default shader
  lit_begin(Vector3{1, 2, 3});
  draw_triangle();
  rlDrawRenderBatchActive();
  gfx_capture_end();
  Shader s = render_lit_shader();
  const GfxCapture &cap = gfx_capture();
  ASSERT_EQ(cap.draws.size(), 2u);
  EXPECT_EQ(cap.draws[0].shaderId, rlGetShaderIdDefault());
  EXPECT_EQ(cap.draws[1].shaderId, s.id);
  for (const GfxUniformSet &u : cap.uniforms) EXPECT_EQ(u.shaderId, s.id);
  EXPECT_EQ(litOn, 1);
  EXPECT_EQ(realNow, 0);

  using V = std::vector<float>;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float size = 2048;  // the shadow map size before any shadow pass
  struct Want {
    const char *name;
    V values;
  } wants[] = {
      {"nLights", {0}},
      {"camPos", {1, 2, 3}},
      {"fogColor", {0.75f, 0.75f, 0.75f}},
      {"fogP", {10, 50, 0.02f}},
      {"lightK", {2}},
      {"matModel", V(identity, identity + 16)},
      {"useSun", {0}},
      {"sunDir", {0.42f, 0.82f, 0.38f}},
      {"sunC", {0.38f, 0.38f, 0.38f}},
      {"moonC", {0, 0, 0}},
      {"ambC", {0.62f, 0.62f, 0.62f}},
      {"real", {0}},
      {"emissive", {0}},
      {"ultra", {0}},
      {"shTaps", {8}},
      {"hasNormal", {0}},
      {"hasRough", {0}},
      {"hasMetal", {0}},
      {"matRough", {0.6f}},
      {"matMetal", {0}},
      {"bumpK", {0}},
      {"shadowOn", {0}},
      {"shadowTexel", {1 / size}},
      {"shadowTexelStuds", {52 / size, 300 / size}},
      {"shadowSoft", {0.5f}},
      {"skyZen", {0, 0, 0.9f}},
      {"skyHor", {0.4f, 0, 0}},
      {"shadowMap0", {15}},
      {"shadowMap1", {14}},
  };
  for (const Want &w : wants) EXPECT_EQ(sent(w.name), w.values) << w.name;
  // No lights, no shadow maps: neither the light arrays nor the cascades' matrices are sent.
  for (const char *name : {"lPos", "lCol", "lDir", "lRange", "lightVP0", "lightVP1", "useVN"})
    EXPECT_TRUE(sets_of(name).empty()) << name;
}

TEST_F(LitCapture, LitBeginSendsTheUsedLightSlots) {
  g_wl.lightCount = 2;
  g_wl.lights[0] = WorldLamp{{1, 2, 3}, {0.5f, 0.25f, 1}, {0, -1, 0}, -2, 8};
  g_wl.lights[1] = WorldLamp{{-4, 5, 6}, {1, 1, 0}, {1, 0, 0}, 0.5f, 20};
  g_wl.lights[2] = WorldLamp{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, 9, 9};  // beyond lightCount
  gfx_capture_begin(false);
  lit_begin(Vector3{0, 0, 0});
  gfx_capture_end();
  EXPECT_EQ(sent("nLights"), (std::vector<float>{2}));
  struct Want {
    const char *name;
    int type;
    std::vector<float> values;
  } wants[] = {
      {"lPos", RL_SHADER_UNIFORM_VEC3, {1, 2, 3, -4, 5, 6}},
      {"lCol", RL_SHADER_UNIFORM_VEC3, {0.5f, 0.25f, 1, 1, 1, 0}},
      {"lDir", RL_SHADER_UNIFORM_VEC4, {0, -1, 0, -2, 1, 0, 0, 0.5f}},  // direction, then cone
      {"lRange", RL_SHADER_UNIFORM_FLOAT, {8, 20}},
  };
  for (const Want &w : wants) {
    std::vector<GfxUniformSet> s = sets_of(w.name);
    ASSERT_EQ(s.size(), 1u) << w.name;
    EXPECT_EQ(s[0].type, w.type) << w.name;
    EXPECT_EQ(s[0].count, 2) << w.name;
    EXPECT_EQ(s[0].values, w.values) << w.name;
  }
}

TEST_F(LitCapture, RealisticAndUltraChooseThePathAndTheShadowTaps) {
  struct Case {
    int realistic, ultra;
    float wantReal, wantUltra, wantTaps;
  } cases[] = {
      {0, 0, 0, 0, 8},
      {0, 1, 0, 0, 8},  // ultra means nothing in the classic path
      {1, 0, 1, 0, 8},
      {1, 1, 1, 1, 16},
  };
  for (const Case &c : cases) {
    g_wl.realistic = c.realistic;
    g_wl.ultra = c.ultra;
    gfx_capture_begin(false);
    lit_begin(Vector3{0, 0, 0});
    gfx_capture_end();
    std::string what = "realistic " + std::to_string(c.realistic) + " ultra " + std::to_string(c.ultra);
    EXPECT_EQ(sent("real"), (std::vector<float>{c.wantReal})) << what;
    EXPECT_EQ(sent("ultra"), (std::vector<float>{c.wantUltra})) << what;
    EXPECT_EQ(sent("shTaps"), (std::vector<float>{c.wantTaps})) << what;
    EXPECT_EQ(sent("shadowOn"), (std::vector<float>{0})) << what << ": no shadow maps this frame";
    EXPECT_EQ(realNow, c.realistic) << what;
  }
}

TEST_F(LitCapture, MaterialUploadsOnlyWhenItChanges) {
  lit_begin(Vector3{0, 0, 0});
  struct Step {
    float rough, metal, bump;
    bool uploads;
  } steps[] = {
      {0.6f, 0, 0, false},  // what lit_begin sent
      {0.3f, 0.5f, 1, true},
      {0.3f, 0.5f, 1, false},
      {0.3f, 0.5f, 2, true},  // any one of the three
      {0.6f, 0, 0, true},
  };
  for (const Step &s : steps) {
    gfx_capture_begin(false);
    draw_triangle();
    render_pbr(s.rough, s.metal, s.bump);
    gfx_capture_end();
    const GfxCapture &cap = gfx_capture();
    std::vector<float> want = {s.rough};
    EXPECT_EQ(cap.batchFlushes, s.uploads ? 1 : 0) << s.rough << " " << s.metal << " " << s.bump;
    EXPECT_EQ(sets_of("matRough").size(), s.uploads ? 1u : 0u);
    if (s.uploads) {
      EXPECT_EQ(sent("matRough"), want);
      EXPECT_EQ(sent("matMetal"), (std::vector<float>{s.metal}));
      EXPECT_EQ(sent("bumpK"), (std::vector<float>{s.bump}));
    }
    rlDrawRenderBatchActive();
  }
  // A new pass sends the material again, though it equals the last one sent.
  gfx_capture_begin(false);
  lit_begin(Vector3{0, 0, 0});
  gfx_capture_end();
  EXPECT_EQ(sent("matRough"), (std::vector<float>{0.6f}));
}

TEST_F(LitCapture, MeshDoneResetsTheMeshUniformsInsideThePassOnly) {
  gfx_capture_begin(false);
  render_mesh_done();  // before any pass: nothing
  gfx_capture_end();
  EXPECT_TRUE(gfx_capture().uniforms.empty());
  lit_begin(Vector3{0, 0, 0});
  gfx_capture_begin(false);
  render_mesh_done();
  gfx_capture_end();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(sent("matModel"), std::vector<float>(identity, identity + 16));
  for (const char *name : {"useSun", "useVN", "hasNormal", "hasRough", "hasMetal"})
    EXPECT_EQ(sent(name), (std::vector<float>{0})) << name;
  EXPECT_EQ(gfx_capture().uniforms.size(), 6u);
}

// Headless OpenGL: Mesa's compiler builds the shader texts, and the classic path draws.
class LitGl : public SmokeHeadless {
 protected:
  LitGl() : SmokeHeadless(64, 64, "lit") {}
  void SetUp() override {
    SmokeHeadless::SetUp();
    if (HasFatalFailure()) return;
    reset_light();
  }
  void TearDown() override {
    render_shutdown();
    render_set_lit_source(nullptr, nullptr);
    litOn = 0;
    reset_light();
    SmokeHeadless::TearDown();
  }
  // A grey square of side 2 at z = 0, facing a camera 5 studs away on +z, drawn in the lit pass;
  // returns the middle pixel, where the world position is (0, 0, 0).
  Color draw_square(unsigned char grey) {
    Camera3D cam = {};
    cam.position = Vector3{0, 0, 5};
    cam.up = Vector3{0, 1, 0};
    cam.fovy = 45;
    cam.projection = CAMERA_PERSPECTIVE;
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode3D(cam);
    lit_begin(cam.position);
    rlBegin(RL_QUADS);
    rlColor4ub(grey, grey, grey, 255);
    rlVertex3f(-1, -1, 0);
    rlVertex3f(1, -1, 0);
    rlVertex3f(1, 1, 0);
    rlVertex3f(-1, 1, 0);
    rlEnd();
    rlDrawRenderBatchActive();
    if (litOn) EndShaderMode();
    litOn = realNow = 0;
    EndMode3D();
    Image shot = LoadImageFromScreen();
    Color c = GetImageColor(shot, 32, 32);
    UnloadImage(shot);
    EndDrawing();
    return c;
  }
};

TEST_F(LitGl, ShaderBuildsAndEveryUniformIsUsed) {
  Shader s = render_lit_shader();
  ASSERT_NE(s.id, 0u);
  ASSERT_NE(s.id, rlGetShaderIdDefault());
  for (const char *name : kUniforms) EXPECT_GE(GetShaderLocation(s, name), 0) << name;
  // The realistic and physically based paths compile too, and draw something.
  g_wl.realistic = 1;
  g_wl.ultra = 1;
  Color c = draw_square(128);
  EXPECT_GT(c.r, 0);
}

TEST_F(LitGl, ClassicPathAddsLightsAndFog) {
  // Face colour 128 / 255 = 0.502; the square faces the camera, so n = (0, 0, 1). No fog by
  // default (fog from 0 to 100000 studs, 5 studs away: f = 0.00005).
  struct Case {
    const char *what;
    WorldLamp lamp;  // range 0: no light
    float fogEnd;
    float fogColor[3];
    Color want;
    float lightK = 1;
  } cases[] = {
      {"no light", {}, 100000, {0.75f, 0.75f, 0.75f}, {128, 128, 128, 255}},
      // omni light 1 stud in front, range 2: att = (1 - 1/2)^2 = 0.25, n.L = 1, so red gets
      // 0.5 x 0.25 x (0.2 + 0.8) = 0.125: 0.502 x 1.125 x 255 = 144
      {"omni light", {{0, 0, 1}, {0.5f, 0, 0}, {0, 0, 0}, -2, 2}, 100000, {0.75f, 0.75f, 0.75f}, {144, 128, 128, 255}},
      // the same light as a spot shining at the square: dot(-L, dir) = 1 is past cone + 0.1
      {"spot towards", {{0, 0, 1}, {0.5f, 0, 0}, {0, 0, -1}, 0.5f, 2}, 100000, {0.75f, 0.75f, 0.75f}, {144, 128, 128, 255}},
      // shining away: dot(-L, dir) = -1 is below the cone, nothing added
      {"spot away", {{0, 0, 1}, {0.5f, 0, 0}, {0, 0, 1}, 0.5f, 2}, 100000, {0.75f, 0.75f, 0.75f}, {128, 128, 128, 255}},
      // range exactly the distance: reaches nothing
      {"out of range", {{0, 0, 1}, {0.5f, 0, 0}, {0, 0, 0}, -2, 1}, 100000, {0.75f, 0.75f, 0.75f}, {128, 128, 128, 255}},
      // light at (1, 0, 1), range 4, gain 2: d = 1.4142, att = (1 - 0.35355)^2 = 0.41790,
      // n.L = 0.70711, 0.2 + 0.8 x 0.70711 = 0.76569; add = 0.5 x 0.41790 x 0.76569 = 0.15999;
      // 0.50196 x (1 + 2 x 0.15999) = 0.66258 -> 168.96
      {"oblique light, gain 2", {{1, 0, 1}, {0.5f, 0, 0}, {0, 0, 0}, -2, 4}, 100000, {0.75f, 0.75f, 0.75f}, {169, 128, 128, 255}, 2},
      // linear fog complete at 10 studs, 5 studs away: f = 0.5; 0.502 / 2 + 1 / 2 = 0.751 -> 191.5
      {"half fog", {}, 10, {0, 0, 1}, {64, 64, 191, 255}},
  };
  for (const Case &c : cases) {
    reset_light();
    g_wl.fogEnd = c.fogEnd;
    g_wl.lightK = c.lightK;
    for (int i = 0; i < 3; i++) g_wl.fogColor[i] = c.fogColor[i];
    if (c.lamp.range > 0) {
      g_wl.lightCount = 1;
      g_wl.lights[0] = c.lamp;
    }
    Color got = draw_square(128);
    EXPECT_LE(std::abs(got.r - c.want.r), 1) << c.what << " r " << (int)got.r;
    EXPECT_LE(std::abs(got.g - c.want.g), 1) << c.what << " g " << (int)got.g;
    EXPECT_LE(std::abs(got.b - c.want.b), 1) << c.what << " b " << (int)got.b;
  }
}

TEST_F(LitGl, AShaderThatFailsLeavesTheDefaultShaderSilently) {
  render_set_lit_source(nullptr, "#version 330\nvoid main() { this is not glsl }\n");
  EXPECT_EQ(render_lit_shader().id, 0u);
  g_wl.lightCount = 1;
  g_wl.lights[0] = WorldLamp{{0, 0, 1}, {0.5f, 0, 0}, {0, 0, 0}, -2, 2};
  gfx_capture_begin(false);
  Color got = draw_square(128);  // lit_begin binds nothing: no light, the face colour as drawn
  render_pbr(0.2f, 0.3f, 0.4f);
  render_mesh_done();
  gfx_capture_end();
  EXPECT_TRUE(gfx_capture().uniforms.empty());
  for (const GfxDrawCall &d : gfx_capture().draws) EXPECT_EQ(d.shaderId, rlGetShaderIdDefault());
  EXPECT_EQ(got.r, 128);
  EXPECT_EQ(got.g, 128);
}

}  // namespace
