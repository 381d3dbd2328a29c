// test_winframe.cpp - The studio's own window frame: the hit rules at two interface scales, and
// the caption and edges driven by scripted mouse input on the capture backend or, with
// VEK_GFX=window (a test of its own under Xvfb), in a real window whose position the X server
// reports.
#include "studio.h"
#include "winframe.h"

#include "gfx_test.h"
#include "gui.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WinFrameHit, EdgesCornersCaptionAndClientAtTwoScales) {
  struct Case {
    float scale, x, y;
    int maximised, canResize;
    WinHit hit;
  };
  // A 1500 x 880 window at scale 1 (border 8, bar 32) and at scale 1.5 (border 12, bar 48); the
  // menu titles end at 300 and the caption buttons begin at (1500 - 138) x scale.
  const Case cases[] = {
      {1, 0, 0, 0, 1, HIT_TOPLEFT},       {1, 15, 3, 0, 1, HIT_TOPLEFT},      {1, 16, 3, 0, 1, HIT_TOP},
      {1, 1483, 3, 0, 1, HIT_TOP},        {1, 1484, 3, 0, 1, HIT_TOPRIGHT},   {1, 1499, 879, 0, 1, HIT_BOTTOMRIGHT},
      {1, 3, 500, 0, 1, HIT_LEFT},        {1, 1492, 500, 0, 1, HIT_RIGHT},    {1, 1491, 500, 0, 1, HIT_CLIENT},
      {1, 750, 872, 0, 1, HIT_BOTTOM},    {1, 3, 864, 0, 1, HIT_BOTTOMLEFT},  {1, 3, 15, 0, 1, HIT_TOPLEFT},
      {1, 750, 8, 0, 1, HIT_CAPTION},     {1, 750, 31, 0, 1, HIT_CAPTION},    {1, 750, 32, 0, 1, HIT_CLIENT},
      {1, 299, 20, 0, 1, HIT_CLIENT},     {1, 300, 20, 0, 1, HIT_CAPTION},    {1, 1361, 20, 0, 1, HIT_CAPTION},
      {1, 1362, 20, 0, 1, HIT_CLIENT},    // the caption buttons stay the studio's
      {1, 750, 3, 1, 1, HIT_CAPTION},     {1, 0, 0, 1, 1, HIT_CLIENT},        {1, 3, 500, 1, 1, HIT_CLIENT},
      {1, 750, 3, 0, 0, HIT_CAPTION},     // edges that do not resize
      {1.5f, 11, 3, 0, 1, HIT_TOPLEFT},   {1.5f, 24, 3, 0, 1, HIT_TOP},       {1.5f, 23, 3, 0, 1, HIT_TOPLEFT},
      {1.5f, 750, 11, 0, 1, HIT_TOP},     {1.5f, 750, 12, 0, 1, HIT_CAPTION}, {1.5f, 750, 47, 0, 1, HIT_CAPTION},
      {1.5f, 750, 48, 0, 1, HIT_CLIENT},  {1.5f, 2043, 20, 0, 1, HIT_CLIENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.x << ", " << c.y);
    WinFrame f;
    f.bar = (int)(32 * c.scale);
    f.dragFrom = (int)(300 * c.scale);
    f.buttonsAt = (int)((1500 - 138) * c.scale);
    f.canResize = c.canResize;
    EXPECT_EQ(winframe_hit(f, c.x, c.y, 1500 * c.scale, 880 * c.scale, 8 * c.scale, c.maximised), c.hit);
  }
}

// A window of 1200 x 700 with the own frame attached: a bar of 32 whose caption runs from 200 to
// 1062. The pointer is scripted in screen coordinates: its place in the window follows the window.
struct WinFrameTest : testing::Test {
  double clock = 10;
  void SetUp() override {
    const char *backend = std::getenv("VEK_GFX");
    gfx_set_backend(backend && *backend ? GFX_BACKEND_WINDOW : GFX_BACKEND_CAPTURE);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1200, 700, "frame");
    ASSERT_TRUE(IsWindowReady());
    SetWindowPosition(100, 80);
    g_studio = StudioState{};
    g_winframe = WinFrame{};
    g_ui_scale = 1;
    gfx_clock_set(clock);
    ASSERT_EQ(winframe_attach(), 1);
    step();
  }
  void TearDown() override {
    g_winframe = WinFrame{};
    gfx_clock_release();
    CloseWindow();
  }
  // One frame: the layout the menu bar gives, then the frame's mouse.
  int step() {
    gfx_input_poll();
    winframe_layout(1, 32, 1200 - 138, 1);
    winframe_drag_from(200);
    int taken = winframe_mouse();
    BeginDrawing();
    EndDrawing();
    clock += 1.0 / 60;
    gfx_clock_set(clock);
    return taken;
  }
  void pointer(float sx, float sy) {
    Vector2 p = GetWindowPosition();
    gfx_input_mouse_move(sx - p.x, sy - p.y);
  }
  void button(bool down) { gfx_input_mouse_button(MOUSE_BUTTON_LEFT, down); }
  // Presses at a screen point, moves by (dx, dy) in three steps and lets go.
  void drag(float sx, float sy, float dx, float dy) {
    pointer(sx, sy);
    step();
    button(true);
    step();
    for (int i = 1; i <= 3; i++) {
      pointer(sx + dx * i / 3, sy + dy * i / 3);
      step();
    }
    button(false);
    step();
  }
};

TEST_F(WinFrameTest, ACaptionDragMovesTheWindow) {
  drag(100 + 600, 80 + 16, 90, 45);
  Vector2 p = GetWindowPosition();
  EXPECT_EQ(p.x, 190);
  EXPECT_EQ(p.y, 125);
  EXPECT_EQ(GetScreenWidth(), 1200);
  // Over a menu title (left of the caption) nothing moves.
  drag(190 + 100, 125 + 16, 50, 50);
  p = GetWindowPosition();
  EXPECT_EQ(p.x, 190);
  EXPECT_EQ(p.y, 125);
}

TEST_F(WinFrameTest, ADoubleClickMaximisesAndAgainRestores) {
  if (gfx_backend() == GFX_BACKEND_WINDOW) GTEST_SKIP() << "maximising needs a window manager";
  auto click = [&] {
    pointer(100 + 600, 80 + 16);
    button(true);
    step();
    button(false);
    step();
  };
  click();
  click();
  EXPECT_TRUE(IsWindowState(FLAG_WINDOW_MAXIMIZED));
  // Slower than half a second apart: two single clicks.
  clock += 1;
  click();
  clock += 1;
  click();
  EXPECT_TRUE(IsWindowState(FLAG_WINDOW_MAXIMIZED));
  click();
  click();
  EXPECT_FALSE(IsWindowState(FLAG_WINDOW_MAXIMIZED));
}

TEST_F(WinFrameTest, EdgesAndCornersResizeDownToTheLeastSize) {
  if (gfx_backend() == GFX_BACKEND_WINDOW) GTEST_SKIP() << "resizing is checked on the capture backend";
  // The right edge 100 wider; the top-left corner 50 larger each way, the far corner staying.
  drag(100 + 1197, 80 + 350, 100, 0);
  EXPECT_EQ(GetScreenWidth(), 1300);
  drag(100 + 2, 80 + 2, -50, -50);
  Vector2 p = GetWindowPosition();
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 30);
  EXPECT_EQ(GetScreenWidth(), 1350);
  EXPECT_EQ(GetScreenHeight(), 750);
  // The bottom edge pushed far up stops at 600 high.
  drag(50 + 600, 30 + 747, 0, -500);
  EXPECT_EQ(GetScreenHeight(), 600);
  // The left edge pushed far right stops at 1000 wide, the right edge in place.
  drag(50 + 1, 30 + 300, 800, 0);
  EXPECT_EQ(GetScreenWidth(), 1000);
  EXPECT_EQ(GetWindowPosition().x, 400);
}

TEST_F(WinFrameTest, NothingResizesWhileMaximisedOrFullScreen) {
  if (gfx_backend() == GFX_BACKEND_WINDOW) GTEST_SKIP() << "maximising needs a window manager";
  MaximizeWindow();
  drag(100 + 1197, 80 + 350, 100, 0);
  EXPECT_EQ(GetScreenWidth(), 1200);
  RestoreWindow();
  // Full screen: the menu bar reports the own caption out of force.
  winframe_layout(0, 32, 1062, 1);
  gfx_input_mouse_move(1197, 350);
  button(true);
  gfx_input_poll();
  EXPECT_EQ(winframe_mouse(), 0);
  button(false);
}

} // namespace
