// test_gui_viewport.cpp - ViewportFrame pictures on the capture backend in a started engine: the
// camera (automatic framing and CurrentCamera) read back from the parts' draw calls, the picture
// size, the frame's light, and the 16 slots given back once their frames stop being drawn.
#include "gui.h"

#include "drawcapture.h"
#include "gfx_test.h"
#include "instance.h"
#include "present_engine.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "smoke_scene.h"
#include "startup.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ViewportPictures : public ::testing::Test {
protected:
  static ScratchGame scratch;

  static void SetUpTestSuite() { start(GFX_BACKEND_CAPTURE); }
  static void start(GfxBackend backend) {
    gfx_set_backend(backend);
    InitWindow(320, 240, "viewport");
    ASSERT_TRUE(IsWindowReady());
    // Mesa's driver stays loaded to the end, so the leak checker can name what it keeps.
    if (backend == GFX_BACKEND_HEADLESS) smoke_keep_driver_loaded();
    scratch.make("vek_gui_viewport_test_");
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  }
  static void TearDownTestSuite() {
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }
  void SetUp() override {
    render_default_light(&g_wl);
    vp_shutdown();
  }
  void TearDown() override { vp_shutdown(); }

  // A ViewportFrame under World with one part of the given size at the origin (none for size 0).
  static Instance *frame_with_part(float size) {
    Instance *frame = present_make("ViewportFrame", "View");
    if (size > 0) part(frame, size, size, size);
    return frame;
  }
  static Instance *part(Instance *parent, float sx, float sy, float sz) {
    Instance *p = present_make("Part", "Box", parent);
    p->position[0] = p->position[1] = p->position[2] = 0;
    p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->color[0] = p->color[1] = p->color[2] = 0.4f;
    p->transparency = 0;
    return p;
  }
  static GuiNode node_of(Instance *frame, float w, float h) {
    GuiNode n{};
    n.instance = frame;
    n.serial = frame->serial;
    n.rect = Rectangle{10, 10, w, h};
    n.scale = 1;
    n.opacity = 1;
    return n;
  }
  // Renders frame's picture at w x h and answers the draw calls it made.
  static std::vector<GfxDrawCall> render(Instance *frame, float w, float h, const RenderTexture2D **out) {
    GuiNode n = node_of(frame, w, h);
    return capture_draws([&] { *out = vp_render(&n); });
  }
  // The combined matrix of a perspective camera as the 3D view sets it up.
  static Matrix expected_mvp(Vector3 eye, Vector3 target, Vector3 up, double fovy, double aspect) {
    double h = WORLD_NEAR * std::tan(fovy / 2 * PI / 180), w = h * aspect;
    Matrix proj = MatrixFrustum(-w, w, -h, h, WORLD_NEAR, WORLD_FAR);
    return MatrixMultiply(MatrixLookAt(eye, target, up), proj);
  }
  static void expect_mvp(const std::vector<GfxDrawCall> &draws, const Matrix &want) {
    int triangles = 0;
    const float16 w = MatrixToFloatV(want);
    for (const GfxDrawCall &d : draws) {
      if (d.mode == RL_LINES) continue;
      triangles++;
      const float16 got = MatrixToFloatV(d.mvp);
      for (int i = 0; i < 16; i++) EXPECT_NEAR(got.v[i], w.v[i], 1e-4) << "element " << i;
    }
    EXPECT_GT(triangles, 0);
  }
};
ScratchGame ViewportPictures::scratch;

// A single 4 x 4 x 4 part at the origin: centre 0, largest extent 4, so the camera sits at
// (0.9, 0.5, -1.2) x 4 = (3.6, 2, -4.8) looking at the origin, 70 degrees, 200 / 100 wide.
TEST_F(ViewportPictures, AutomaticCameraFramesTheParts) {
  Instance *frame = frame_with_part(4);
  const RenderTexture2D *tex = nullptr;
  std::vector<GfxDrawCall> draws = render(frame, 200, 100, &tex);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->texture.width, 200);
  EXPECT_EQ(tex->texture.height, 100);
  for (const GfxDrawCall &d : draws) EXPECT_EQ(d.framebuffer, tex->id); // all into the picture
  expect_mvp(draws, expected_mvp({3.6f, 2, -4.8f}, {0, 0, 0}, {0, 1, 0}, 70, 2.0));
  EXPECT_EQ(gfx_capture().clears, 1);
}

// CurrentCamera's CFrame: position (5, 6, 7), turned a quarter about Y (rows (0, 0, 1),
// (0, 1, 0), (-1, 0, 0)): its Z column is (1, 0, 0), so it looks along -X at (4, 6, 7); its Y
// column (0, 1, 0) is up. FieldOfView 40.
TEST_F(ViewportPictures, CurrentCameraPlacesTheView) {
  Instance *frame = frame_with_part(2);
  Instance *cam = present_make("Camera", "Cam", frame);
  const float cf[12] = {5, 6, 7, 0, 0, 1, 0, 1, 0, -1, 0, 0};
  prop_set_floats(cam, prop_slot(cam, prop_intern("CFrame")), cf, 12);
  present_set_num(cam, "FieldOfView", 40);
  present_slot(frame, "CurrentCamera")->ref = cam;
  const RenderTexture2D *tex = nullptr;
  std::vector<GfxDrawCall> draws = render(frame, 100, 100, &tex);
  ASSERT_NE(tex, nullptr);
  expect_mvp(draws, expected_mvp({5, 6, 7}, {4, 6, 7}, {0, 1, 0}, 40, 1.0));
}

// Without parts the camera looks at the origin from (1.8, 1, -2.4); nothing is drawn but the
// clear.
TEST_F(ViewportPictures, EmptyFrameIsClearedOnly) {
  Instance *frame = frame_with_part(0);
  const RenderTexture2D *tex = nullptr;
  std::vector<GfxDrawCall> draws = render(frame, 50, 50, &tex);
  ASSERT_NE(tex, nullptr);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(gfx_capture().clears, 1);
}

// Sizes: truncated, both above 1 pixel, at most 1024 a side; a new size makes a new texture.
TEST_F(ViewportPictures, PictureSizes) {
  Instance *frame = frame_with_part(1);
  struct Case {
    float w, h;
    int texW, texH; // 0: no picture
  };
  const Case cases[] = {
      {100, 1, 0, 0},        {100, 1.9f, 0, 0},   {1, 100, 0, 0},       {NAN, 50, 0, 0},
      {3000, 50, 1024, 50},  {64.7f, 2, 64, 2},   {INFINITY, 1e30f, 1024, 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    GuiNode n = node_of(frame, c.w, c.h);
    const RenderTexture2D *tex = vp_render(&n);
    if (c.texW == 0) {
      EXPECT_EQ(tex, nullptr);
      continue;
    }
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->texture.width, c.texW);
    EXPECT_EQ(tex->texture.height, c.texH);
  }
  // Only the last size's texture is alive: one slot, re-made when the size changed.
  int live = gfx_capture_live_textures();
  vp_shutdown();
  EXPECT_EQ(gfx_capture_live_textures(), live - 1);
}

// LightDirection (0, -1, 0) shines downwards: the sun is straight above. With the default Ambient
// 200 and LightColor 140 of a grey 0.4 part:
//   top    0.4 x (200/255 x 0.78 + 140/255 x 0.7) = 0.4 x 0.99608 = 0.39843, x 255 = 101.6 -> 101
//   sides  0.4 x 0.61176 = 0.24471, x 255 = 62.4 -> 62
//   bottom 0.4 x (0.61176 - 0.12 undersides) = 0.19671, x 255 = 50.2 -> 50
// and the world's light is back as it was afterwards.
TEST_F(ViewportPictures, LightDirectionLightsFromAbove) {
  Instance *frame = frame_with_part(4);
  present_set_vec(frame, "LightDirection", 0, -1, 0);
  g_wl.sunDir[0] = 0.25f; // the world's own light, to be put back
  const RenderTexture2D *tex = nullptr;
  std::vector<GfxDrawCall> draws = render(frame, 64, 64, &tex);
  ASSERT_NE(tex, nullptr);
  // Each triangle (or quad) is one face's: all its corners at y 2 on the top, at -2 below.
  int top = 0, bottom = 0, side = 0;
  for (const GfxDrawCall &d : draws) {
    if (d.mode == RL_LINES) continue;
    size_t corners = d.mode == RL_QUADS ? 4 : 3;
    for (size_t f = 0; f + corners <= d.positions.size(); f += corners) {
      bool up = true, down = true;
      for (size_t i = f; i < f + corners; i++) {
        up = up && std::fabs(d.positions[i].y - 2) < 1e-4f;
        down = down && std::fabs(d.positions[i].y + 2) < 1e-4f;
      }
      int want = up ? 101 : down ? 50 : 62;
      (up ? top : down ? bottom : side)++;
      for (size_t i = f; i < f + corners; i++) EXPECT_EQ(d.colors[i].r, want) << "face from vertex " << f;
    }
  }
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(side, 0);
  EXPECT_FLOAT_EQ(g_wl.sunDir[0], 0.25f);
}

// The 16 slots: a 17th frame gets no picture while 16 others are drawn; a frame not drawn for a
// frame gives its slot (and texture) back, so the 17th gets one once another is destroyed.
TEST_F(ViewportPictures, SlotsAreGivenBackWhenFramesGo) {
  std::vector<Instance *> frames;
  for (int i = 0; i < 17; i++) frames.push_back(frame_with_part(1));
  auto draw_frame = [&](size_t from) {
    vp_begin();
    std::vector<const RenderTexture2D *> out;
    for (size_t i = from; i < frames.size(); i++) {
      GuiNode n = node_of(frames[i], 32, 32);
      out.push_back(vp_render(&n));
    }
    return out;
  };
  std::vector<const RenderTexture2D *> pics = draw_frame(0);
  for (int i = 0; i < 16; i++) EXPECT_NE(pics[i], nullptr) << i;
  EXPECT_EQ(pics[16], nullptr);
  unsigned int firstTexture = pics[0]->texture.id;
  EXPECT_TRUE(gfx_capture_texture_alive(firstTexture));

  // The first frame is destroyed: in the next frame it is not drawn, its slot still held.
  inst_destroy(engine_state(), frames[0]);
  pics = draw_frame(1);
  EXPECT_EQ(pics[15], nullptr);
  // The frame after that gives the slot back: the 17th frame gets a picture.
  pics = draw_frame(1);
  EXPECT_FALSE(gfx_capture_texture_alive(firstTexture));
  for (int i = 0; i < 16; i++) EXPECT_NE(pics[i], nullptr) << i + 1;

  // Shutdown lets go of every picture.
  vp_shutdown();
  for (const GuiViewport &s : g_gui.vps) {
    EXPECT_EQ(s.serial, 0);
    EXPECT_EQ(s.target.id, 0u);
  }
}

// Inside the picture the interface scale does not apply; afterwards it is back on the drawing
// matrix when it was on before (the studio at 1.5), and stays off when it was off.
TEST_F(ViewportPictures, InterfaceScalingIsSuspendedAndPutBack) {
  Instance *frame = frame_with_part(1);
  const Matrix screen = MatrixOrtho(0, 320, 240, 0, 0, 1);
  for (int scaling : {1, 0}) {
    SCOPED_TRACE(scaling ? "scaled" : "not scaled");
    g_ui_scale = 1.5f;
    g_ui_scaling = scaling;
    rlLoadIdentity();
    if (scaling) rlScalef(1.5f, 1.5f, 1);
    const RenderTexture2D *tex = nullptr;
    std::vector<GfxDrawCall> draws = capture_draws([&] {
      GuiNode n = node_of(frame, 40, 40);
      tex = vp_render(&n);
      DrawRectangle(10, 10, 10, 10, RED);
    });
    ASSERT_NE(tex, nullptr);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(g_ui_scaling, scaling);
    EXPECT_EQ(g_ui_saved, 0);
    const GfxDrawCall &last = draws.back();
    EXPECT_EQ(last.framebuffer, 0u);
    const float16 got = MatrixToFloatV(last.mvp);
    const float16 want = MatrixToFloatV(scaling ? MatrixMultiply(MatrixScale(1.5f, 1.5f, 1), screen) : screen);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got.v[i], want.v[i], 1e-6) << "element " << i;
  }
  g_ui_scale = 1;
  g_ui_scaling = 0;
  rlLoadIdentity();
}

// The picture on headless OpenGL: the part fills the middle, opaque and lit, seen from outside
// through the depth test and back-face culling; the corners stay transparent black.
class ViewportPixels : public ViewportPictures {
protected:
  static void SetUpTestSuite() { start(GFX_BACKEND_HEADLESS); }
};

TEST_F(ViewportPixels, PartFillsTheMiddleOfATransparentPicture) {
  Instance *frame = frame_with_part(4);
  BeginDrawing();
  GuiNode n = node_of(frame, 64, 48);
  const RenderTexture2D *tex = vp_render(&n);
  EndDrawing();
  ASSERT_NE(tex, nullptr);
  Image img = LoadImageFromTexture(tex->texture);
  ASSERT_EQ(img.width, 64);
  Color mid = GetImageColor(img, 32, 24), corner = GetImageColor(img, 1, 1);
  UnloadImage(img);
  EXPECT_EQ(mid.a, 255);
  // Grey 0.4 lit by the frame's default light: between the ambient-only 62 and a fully lit 101
  // (see LightDirectionLightsFromAbove), minus what the material's texture darkens.
  EXPECT_GT(mid.r, 30);
  EXPECT_LE(mid.r, 101);
  EXPECT_EQ(mid.r, mid.g);
  EXPECT_EQ(corner.a, 0);
  EXPECT_EQ(corner.r, 0);
}

} // namespace
