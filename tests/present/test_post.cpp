// test_post.cpp - Post-processing on a running engine: when the target is used at all, how the
// post effects' properties accumulate into the shader's uniforms (sums, products, limits, the
// last of a kind, defaults, numbers that are not finite), the sun rays' gate, the projection
// scale, the target that follows the screen size, the composite draw, the shutdown; and on
// headless OpenGL, the shader really built and drawing what its rules say, and a shader that
// fails switching post-processing off for the run.
//
// Expected numbers are worked out from the rules by hand: the bloom threshold is Threshold / 2.6
// kept within [0.3, 0.98]; the projection scale is height / (2 tan(fov / 2)), with tan 35 deg =
// 0.7002075; with ClockTime 14 on the equator the sun lies along (0.47623, 0.82482, 0.30478) and
// the day factor is 1.
#include "post.h"

#include "envlight.h"
#include "frontend.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "running_game.h"
#include "scratchgame.h"
#include "state.h"
#include "testinst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr float kSun[3] = {0.47623f, 0.82482f, 0.30478f};
constexpr Color kRed = {255, 0, 0, 255}, kBlue = {0, 0, 255, 255};

struct PostBase : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Instance *env = nullptr;
  Camera3D cam = {{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};

  void start(GfxBackend backend, int w, int h) {
    running_game_start(*this, &L, "vek_post_test_", "post", backend, w, h);
    if (HasFatalFailure()) return;
    env = engine_service("Environment");
    ASSERT_NE(env, nullptr);
    set(env, "RealisticGraphics", 0);  // an Environment asks for it by default
  }
  void TearDown() override {
    fxw_post_set_source(nullptr);
    running_game_stop(*this);
  }

  std::vector<Instance *> made;  // what effect() made, destroyed by clear()

  Instance *effect(const char *cls, Instance *parent = nullptr) {
    Instance *inst = test_make_inst(L, cls, nullptr, parent ? parent : env);
    made.push_back(inst);
    return inst;
  }
  // Destroys what effect() made and restores the camera, the look and the clock between cases.
  void clear() {
    for (Instance *inst : made)
      if (!inst->destroyed) inst_destroy(L, inst);
    made.clear();
    cam = Camera3D{{0, 5, 20}, {0, 5, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
    set(env, "RealisticGraphics", 0);
    set(env, "ClockTime", 14);
  }
  static void set(Instance *inst, const char *prop, double v) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    ASSERT_NE(s, nullptr) << inst->class_name << "." << prop;
    s->v[0] = v;
  }
  static void set3(Instance *inst, const char *prop, double x, double y, double z) {
    PropSlot *s = prop_edit(inst, prop_intern(prop));
    ASSERT_NE(s, nullptr) << inst->class_name << "." << prop;
    s->v[0] = x, s->v[1] = y, s->v[2] = z;
  }
  // One frame in the engine program's order with nothing but a cleared background in its scene.
  void frame(Color background = BLACK) {
    BeginDrawing();
    frontend_begin(cam);
    ClearBackground(background);
    frontend_post(cam);
    EndDrawing();
  }
};

// ---- On the capture backend ----

struct Post : PostBase {
  void SetUp() override { start(GFX_BACKEND_CAPTURE, 320, 240); }

  // A frame recorded: the last value the post shader got for uniform name (empty when none).
  std::vector<float> uniform(const char *name) {
    Shader s = fxw_post_shader();
    int loc = s.id ? GetShaderLocation(s, name) : -1;
    std::vector<float> got;
    for (const GfxUniformSet &u : gfx_capture().uniforms)
      if (u.shaderId == s.id && u.location == loc && loc >= 0) got = u.values;
    return got;
  }
  // A frame recorded with its vertices: the scene a red 10-pixel square at the top left.
  void record_frame() {
    gfx_capture_begin(true);
    BeginDrawing();
    frontend_begin(cam);
    ClearBackground(BLACK);
    DrawRectangle(0, 0, 10, 10, RED);
    frontend_post(cam);
    EndDrawing();
    gfx_capture_end();
  }
  void expect(const char *name, std::initializer_list<float> want, const std::string &what, float tol = 1e-4f) {
    std::vector<float> got = uniform(name);
    ASSERT_EQ(got.size(), want.size()) << what << ": " << name;
    int i = 0;
    for (float w : want) {
      EXPECT_NEAR(got[i], w, tol * std::max(1.0f, std::fabs(w))) << what << ": " << name << "[" << i << "]";
      i++;
    }
  }
};

// Nothing is captured while no post effect applies and the look is not realistic: no target, no
// shader, every draw on the screen. Effects that the front end filters out do not count.
TEST_F(Post, NothingIsCapturedWithoutEffectsOrTheRealisticLook) {
  Instance *part = test_make_inst(L, "Part", nullptr, g_engine.workspace);
  struct Case {
    const char *what;
    void (*add)(Post *, Instance *);
  } cases[] = {
      {"nothing", [](Post *, Instance *) {}},
      {"a bloom under a part", [](Post *t, Instance *p) { t->effect("BloomEffect", p); }},
      {"a disabled blur", [](Post *t, Instance *) { set(t->effect("BlurEffect"), "Enabled", 0); }},
  };
  for (const Case &c : cases) {
    c.add(this, part);
    record_frame();
    for (const GfxDrawCall &d : gfx_capture().draws) EXPECT_EQ(d.framebuffer, 0u) << c.what;
    EXPECT_TRUE(gfx_capture().uniforms.empty()) << c.what;
    EXPECT_EQ(fxw_post_begin(), 0) << c.what;
    EXPECT_EQ(fxw_post_target().fbo, 0u) << c.what;
    EXPECT_EQ(fxw_post_shader().id, 0u) << c.what << ": the shader is not even loaded";
  }
}

// The frame draws its scene into the target and then the target onto the whole screen, upright,
// through the post shader with the depth texture bound; the realistic look alone is enough.
TEST_F(Post, TheSceneGoesThroughTheTargetOntoTheScreen) {
  set(env, "RealisticGraphics", 1);
  record_frame();
  PostTarget t = fxw_post_target();
  ASSERT_NE(t.fbo, 0u);
  EXPECT_EQ(t.w, 320);
  EXPECT_EQ(t.h, 240);
  // The scene's rectangle into the target (after whatever the shadow pass drew), then the
  // composite, last, onto the screen.
  const std::vector<GfxDrawCall> &all = gfx_capture().draws;
  ASSERT_GE(all.size(), 2u);
  std::vector<GfxDrawCall> d = {all[all.size() - 2], all.back()};
  EXPECT_EQ(d[0].framebuffer, t.fbo);
  EXPECT_EQ(d[0].vertexCount, 4);
  EXPECT_EQ(d[1].framebuffer, 0u);
  EXPECT_EQ(d[1].shaderId, fxw_post_shader().id);
  EXPECT_EQ(d[1].textureId, t.colorTex);
  ASSERT_EQ(d[1].vertexCount, 4);
  // Corners top-left, bottom-left, bottom-right, top-right: the screen's top shows the target's
  // last row (v = 1), as the target's rows run bottom to top.
  const float want[4][4] = {{0, 0, 0, 1}, {0, 240, 0, 0}, {320, 240, 1, 0}, {320, 0, 1, 1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(d[1].positions[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(d[1].positions[i].y, want[i][1]) << i;
    EXPECT_FLOAT_EQ(d[1].texcoords[i].x, want[i][2]) << i;
    EXPECT_FLOAT_EQ(d[1].texcoords[i].y, want[i][3]) << i;
  }
  std::vector<float> depth = uniform("depthTex");
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0], (float)t.depthTex);
}

// The starting values, and how effects of each kind add up, multiply, keep the largest or let the
// last one win; absent, non-finite and huge numbers.
TEST_F(Post, EffectsAccumulateIntoTheUniforms) {
  const float scale = 240 / (2 * 0.7002075f);  // 171.377
  struct Case {
    const char *what;
    void (*add)(Post *);
    const char *uniform;
    std::initializer_list<float> want;
  } cases[] = {
      {"start", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "realP", {0, scale, 0}},
      {"start texel", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "texel", {1 / 320.0f, 1 / 240.0f}},
      {"start blur", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "blurSize", {0}},
      {"start bloom", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "bloom", {0, 1, 0}},
      {"start rays", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "rays", {0, 0, 1, 0}},
      {"start dof", [](Post *t) { t->effect("ColorCorrectionEffect"); }, "dof", {0, 0, 0, 0}},
      {"two blooms", [](Post *t) {
         Instance *a = t->effect("BloomEffect"), *b = t->effect("BloomEffect");
         set(a, "Intensity", 1), set(a, "Size", 10), set(b, "Intensity", 0.5), set(b, "Size", 30);
       }, "bloom", {1.5f, 2 / 2.6f, 30}},
      {"larger size first", [](Post *t) {
         set(t->effect("BloomEffect"), "Size", 30), set(t->effect("BloomEffect"), "Size", 10);
       }, "bloom", {2, 2 / 2.6f, 30}},
      {"threshold 0.5 raised", [](Post *t) { set(t->effect("BloomEffect"), "Threshold", 0.5); }, "bloom", {1, 0.3f, 24}},
      {"threshold 3 lowered", [](Post *t) { set(t->effect("BloomEffect"), "Threshold", 3); }, "bloom", {1, 0.98f, 24}},
      {"last threshold wins", [](Post *t) {
         set(t->effect("BloomEffect"), "Threshold", 0.5), set(t->effect("BloomEffect"), "Threshold", 3);
       }, "bloom", {2, 0.98f, 24}},
      {"blurs 8 and 20", [](Post *t) {
         set(t->effect("BlurEffect"), "Size", 8), set(t->effect("BlurEffect"), "Size", 20);
       }, "blurSize", {10}},
      {"blur by default", [](Post *t) { t->effect("BlurEffect"); }, "blurSize", {12}},
      {"tints multiply", [](Post *t) {
         set3(t->effect("ColorCorrectionEffect"), "TintColor", 1, 0.5, 0.5);
         set3(t->effect("ColorCorrectionEffect"), "TintColor", 0.5, 1, 1);
       }, "tint", {0.5f, 0.5f, 0.5f}},
      {"corrections add", [](Post *t) {
         Instance *a = t->effect("ColorCorrectionEffect"), *b = t->effect("ColorCorrectionEffect");
         set(a, "Brightness", 0.1), set(a, "Contrast", 0.5), set(a, "Saturation", -1);
         set(b, "Brightness", 0.2), set(b, "Contrast", -0.25), set(b, "Saturation", 0.5);
       }, "cc", {0.3f, 0.25f, -0.5f, 0}},
      {"depth of field limited", [](Post *t) {
         Instance *d = t->effect("DepthOfFieldEffect");
         set(d, "FarIntensity", 2), set(d, "NearIntensity", -1), set(d, "FocusDistance", 20), set(d, "InFocusRadius", 5);
       }, "dof", {1, 0, 20, 5}},
      {"depth of field defaults, last wins", [](Post *t) {
         set(t->effect("DepthOfFieldEffect"), "FocusDistance", 80);
         t->effect("DepthOfFieldEffect");
       }, "dof", {0.75f, 0.75f, 0.05f, 30}},
      {"under the camera", [](Post *t) {
         set(t->effect("BloomEffect", t->effect("Camera", g_engine.workspace)), "Intensity", 0.25);
       }, "bloom", {0.25f, 2 / 2.6f, 24}},
      {"not finite reads as the default", [](Post *t) {
         Instance *b = t->effect("BloomEffect");
         set(b, "Intensity", NAN), set(b, "Threshold", INFINITY), set(b, "Size", -INFINITY);
       }, "bloom", {1, 2 / 2.6f, 24}},
      {"huge is limited", [](Post *t) {
         set(t->effect("BloomEffect"), "Intensity", 1e300);
         set(t->effect("BloomEffect"), "Size", 1e300);
       }, "bloom", {1e9f, 2 / 2.6f, 1e9f}},
      {"huge tints stay finite", [](Post *t) {
         for (int i = 0; i < 6; i++) set3(t->effect("ColorCorrectionEffect"), "TintColor", 1e300, NAN, -1e300);
       }, "tint", {1e9f, 1, 1e9f}},
      {"blur not finite", [](Post *t) { set(t->effect("BlurEffect"), "Size", NAN); }, "blurSize", {12}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.add(this);
    record_frame();
    expect(c.uniform, c.want, c.what);
    clear();
  }
}

// Rays only for a sun in front of the camera: looking straight at it puts it at the middle of
// the screen with the effect's strength times the day factor; looking away, or with the sun
// below the horizon at midnight, leaves the starting value.
TEST_F(Post, SunRaysNeedTheSunInFront) {
  Instance *rays = effect("SunRaysEffect");
  set(rays, "Intensity", 0.4);
  set(rays, "Spread", 0.02);
  Vector3 at = cam.position;
  struct Case {
    const char *what;
    double clock;
    float towards;  // 1 looks at the sun, -1 away from it, 0 along -z
    std::initializer_list<float> want;
  } cases[] = {
      {"looking at the sun", 14, 1, {0.5f, 0.5f, 0.1f, 0.4f}},
      {"looking away", 14, -1, {0, 0, 1, 0}},
      // 0.30478 x -1 : the sun is behind, dot product below 0.05.
      {"looking along -z", 14, 0, {0, 0, 1, 0}},
      {"midnight", 0, 1, {0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    set(env, "ClockTime", c.clock);
    frame();  // the sun of this clock into the sky state
    Vector3 dir = c.towards == 0 ? Vector3{0, 0, -1} : Vector3{g_sky.sunDir[0] * c.towards, g_sky.sunDir[1] * c.towards, g_sky.sunDir[2] * c.towards};
    cam.target = {at.x + dir.x, at.y + dir.y, at.z + dir.z};
    record_frame();
    expect("rays", c.want, c.what, 1e-3f);
  }
  EXPECT_NEAR(g_sky.sunDir[1], -0.952, 1e-3);  // midnight's sun: far below
  set(env, "ClockTime", 14);
  frame();
  EXPECT_NEAR(g_sky.sunDir[0], kSun[0], 1e-4);
}

// The realistic and ultra switches and the projection scale: 1080 / (2 tan 35 deg) = 771.2.
TEST_F(Post, TheRealisticLookAndTheProjectionScale) {
  set(env, "RealisticGraphics", 1);
  set(env, "UltraGraphics", 1);
  SetWindowSize(1920, 1080);
  record_frame();
  expect("realP", {1, 771.2f, 1}, "ultra at 1080", 2e-4f);
  set(env, "UltraGraphics", 0);
  cam.fovy = 0;  // no field of view: an infinite scale, which the shader gets as the limit
  record_frame();
  expect("realP", {1, 1e9f, 0}, "realistic, no field of view");
}

// The target follows the screen: kept while the size stays, rebuilt at the new size on the next
// frame after a resize, the old textures released.
TEST_F(Post, AResizeRebuildsTheTarget) {
  effect("BloomEffect");
  frame();
  PostTarget first = fxw_post_target();
  ASSERT_NE(first.fbo, 0u);
  EXPECT_EQ(first.w, 320);
  frame();
  PostTarget same = fxw_post_target();
  EXPECT_EQ(same.fbo, first.fbo);
  EXPECT_EQ(same.colorTex, first.colorTex);
  SetWindowSize(640, 360);
  record_frame();
  PostTarget now = fxw_post_target();
  EXPECT_EQ(now.w, 640);
  EXPECT_EQ(now.h, 360);
  EXPECT_NE(now.colorTex, first.colorTex);
  EXPECT_FALSE(gfx_capture_texture_alive(first.colorTex));
  EXPECT_FALSE(gfx_capture_texture_alive(first.depthTex));
  EXPECT_TRUE(gfx_capture_texture_alive(now.colorTex));
  EXPECT_TRUE(gfx_capture_texture_alive(now.depthTex));
  expect("texel", {1 / 640.0f, 1 / 360.0f}, "after the resize");
  ASSERT_FALSE(gfx_capture().draws.empty());
  EXPECT_FLOAT_EQ(gfx_capture().draws.back().positions[2].x, 640);
}

// Shutdown releases the target and the shader; the next frame with effects loads and builds
// them again.
TEST_F(Post, ShutdownReleasesAndAFrameAfterItStartsAgain) {
  effect("BlurEffect");
  frame();
  PostTarget t = fxw_post_target();
  ASSERT_NE(t.fbo, 0u);
  int live = gfx_capture_live_textures();
  fxw_shutdown();
  EXPECT_EQ(fxw_post_shader().id, 0u);
  EXPECT_EQ(fxw_post_target().fbo, 0u);
  EXPECT_FALSE(gfx_capture_texture_alive(t.colorTex));
  EXPECT_FALSE(gfx_capture_texture_alive(t.depthTex));
  EXPECT_EQ(gfx_capture_live_textures(), live - 2);
  frame();
  EXPECT_NE(fxw_post_shader().id, 0u);
  EXPECT_NE(fxw_post_target().fbo, 0u);
}

// ---- On headless OpenGL ----

struct PostGl : PostBase {
  void SetUp() override { start(GFX_BACKEND_HEADLESS, 96, 64); }

  // One frame of background bg, its screen read back before the frame ends.
  Image shot_of(Color bg) {
    BeginDrawing();
    frontend_begin(cam);
    ClearBackground(bg);
    frontend_post(cam);
    Image shot = LoadImageFromScreen();
    EndDrawing();
    return shot;
  }
};

void expect_color(Color got, Color want, int tol, const std::string &what) {
  EXPECT_NEAR(got.r, want.r, tol) << what;
  EXPECT_NEAR(got.g, want.g, tol) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
}

// The built-in shader builds on a real driver, and its colour correction, vignette and sun rays
// give what their rules give on a plain background of (200, 100, 60) or black (the cleared depth
// is the sky's everywhere, so no occlusion and a full march of rays).
TEST_F(PostGl, TheShaderDrawsWhatItsRulesSay) {
  const Color bg = {200, 100, 60, 255};
  struct Case {
    const char *what;
    void (*add)(PostGl *);
    Color background;
    int x, y;  // the pixel looked at
    Color want;
  } cases[] = {
      {"tints multiply", [](PostGl *t) {
         set3(t->effect("ColorCorrectionEffect"), "TintColor", 0.5, 1, 1);
         set3(t->effect("ColorCorrectionEffect"), "TintColor", 1, 1, 0.5);
       }, bg, 48, 32, {100, 100, 30, 255}},
      // 0.2 x 255 = 51 more in each channel.
      {"brightness", [](PostGl *t) { set(t->effect("ColorCorrectionEffect"), "Brightness", 0.2); },
       bg, 48, 32, {251, 151, 111, 255}},
      // (c - 0.5) x 2 + 0.5: 0.784 -> 1.069 (held at 1), 0.392 -> 0.284, 0.235 -> -0.029 (held at 0).
      {"contrast", [](PostGl *t) { set(t->effect("ColorCorrectionEffect"), "Contrast", 1); },
       bg, 48, 32, {255, 72, 0, 255}},
      // luma 0.299 x 200 + 0.587 x 100 + 0.114 x 60 = 125.3 in every channel.
      {"no saturation", [](PostGl *t) { set(t->effect("ColorCorrectionEffect"), "Saturation", -1); },
       bg, 48, 32, {125, 125, 125, 255}},
      // The vignette at the middle takes nothing; at a corner (|v|^2 = 0.5 less half a pixel)
      // 1 - 0.22 x 1.1^1.4 = 0.749 of the colour stays; the glow's threshold 0.82 is above the colour.
      {"realistic middle", [](PostGl *t) { set(t->env, "RealisticGraphics", 1); }, bg, 48, 32, {200, 100, 60, 255}},
      {"realistic corner", [](PostGl *t) { set(t->env, "RealisticGraphics", 1); }, bg, 0, 0, {151, 75, 45, 255}},
      // Looking at the sun, every step of the march sees sky: the sum of 0.95^i for 28 steps is
      // 15.24; at the sun's own pixel fall is 1, so black gains (1, 0.92, 0.75) x 15.24 / 28 x
      // 0.25 x 1.6 x 255 = (55.5, 51.1, 41.6); half a pixel off the middle, fall is 0.982 there.
      // A sun ray brightens what it crosses: (54.5, 50.1, 40.8).
      {"sun rays", [](PostGl *t) {
         t->cam.target = {t->cam.position.x + kSun[0], t->cam.position.y + kSun[1], t->cam.position.z + kSun[2]};
         t->effect("SunRaysEffect");
       }, BLACK, 48, 32, {54, 50, 41, 255}},
  };
  for (const Case &c : cases) {
    c.add(this);
    Image shot = shot_of(c.background);
    ASSERT_NE(fxw_post_shader().id, 0u) << c.what;
    EXPECT_NE(fxw_post_shader().id, rlGetShaderIdDefault());
    expect_color(GetImageColor(shot, c.x, c.y), c.want, 2, c.what);
    UnloadImage(shot);
    clear();
  }
}

// What is drawn into the target keeps its place on the screen (top stays top), and the effects
// that sample around a pixel mix the two halves of a red | blue picture at their border while
// the middle of each half keeps its colour.
TEST_F(PostGl, SamplingEffectsMixNeighboursAndKeepThePictureUpright) {
  struct Case {
    const char *what;
    void (*add)(PostGl *);
    bool mixes;
  } cases[] = {
      {"a neutral correction", [](PostGl *t) { t->effect("ColorCorrectionEffect"); }, false},
      {"blur", [](PostGl *t) { set(t->effect("BlurEffect"), "Size", 12); }, true},
      // The cleared depth is the far sky: fully out of focus.
      {"depth of field", [](PostGl *t) { set(t->effect("DepthOfFieldEffect"), "FarIntensity", 1); }, true},
  };
  for (const Case &c : cases) {
    c.add(this);
    BeginDrawing();
    frontend_begin(cam);
    ClearBackground(BLACK);
    DrawRectangle(0, 0, 48, 32, kRed);  // the top-left quarter
    DrawRectangle(48, 0, 48, 32, kBlue);
    frontend_post(cam);
    Image shot = LoadImageFromScreen();
    EndDrawing();
    Color left = GetImageColor(shot, 20, 16), right = GetImageColor(shot, 76, 16), border = GetImageColor(shot, 47, 16);
    Color below = GetImageColor(shot, 20, 56);
    EXPECT_GT(left.r, 200) << c.what;
    EXPECT_LT(left.b, 40) << c.what;
    EXPECT_GT(right.b, 200) << c.what;
    EXPECT_LT(right.r, 40) << c.what;
    EXPECT_LT(below.r, 40) << c.what << ": the red quarter is at the top";
    if (c.mixes) {
      EXPECT_GT(border.b, 40) << c.what;
      EXPECT_GT(border.r, 40) << c.what;
    } else {
      expect_color(border, kRed, 1, c.what);
    }
    UnloadImage(shot);
    clear();
  }
}

// Bloom spreads what is brighter than its threshold: around a white square on black, a pixel
// within Size / 2 texels gains light, one far away stays black.
TEST_F(PostGl, BloomLightsTheSurroundingsOfBrightPixels) {
  Instance *bloom = effect("BloomEffect");
  set(bloom, "Threshold", 0.5);
  set(bloom, "Size", 16);
  BeginDrawing();
  frontend_begin(cam);
  ClearBackground(BLACK);
  DrawRectangle(40, 24, 8, 8, WHITE);
  frontend_post(cam);
  Image shot = LoadImageFromScreen();
  EndDrawing();
  EXPECT_GT(GetImageColor(shot, 52, 28).r, 10);  // 5 pixels right of the square
  expect_color(GetImageColor(shot, 90, 60), BLACK, 0, "far away");
  UnloadImage(shot);
}

// A post shader that does not build switches post-processing off for the rest of the run: the
// scene reaches the screen as drawn, and is not tried again with a good source until shutdown.
TEST_F(PostGl, AShaderFailureTurnsPostProcessingOffForTheRun) {
  set3(effect("ColorCorrectionEffect"), "TintColor", 0.5, 0.5, 0.5);
  fxw_post_set_source("#version 330\nvoid main() { this is not glsl }\n");
  const Color bg = {200, 100, 60, 255};
  Image shot = shot_of(bg);
  EXPECT_EQ(fxw_post_shader().id, 0u);
  EXPECT_EQ(fxw_post_target().fbo, 0u);
  expect_color(GetImageColor(shot, 10, 10), bg, 0, "straight to the screen");
  UnloadImage(shot);
  fxw_post_set_source(nullptr);
  shot = shot_of(bg);
  EXPECT_EQ(fxw_post_shader().id, 0u) << "not tried again";
  expect_color(GetImageColor(shot, 10, 10), bg, 0, "still straight to the screen");
  UnloadImage(shot);
  fxw_shutdown();
  shot = shot_of(bg);
  EXPECT_NE(fxw_post_shader().id, 0u) << "loaded again after shutdown";
  expect_color(GetImageColor(shot, 10, 10), {100, 50, 30, 255}, 1, "tinted");
  UnloadImage(shot);
}

}  // namespace
