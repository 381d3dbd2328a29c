// test_render.cpp - The world light record, the CPU face lighting and the lit world shader: face
// bytes worked out by hand from the lighting rule (factor = ambient + sun x lit + moon x back +
// under, then x 255 truncated), uniform uploads read from the capture backend, and the shader
// texts built by Mesa's compiler on headless OpenGL.
#include "render.h"

#include "gfx_test.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
