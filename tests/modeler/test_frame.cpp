// test_frame.cpp - The modeler's frame: the top bar's one or two rows and its buttons, the smallest
// view, Close and Done, the name field, the camera's limits and preset views, and what the frame
// draws (the view texture, the render pass, the clip, the triangle count) through the capture
// backend.
#include "frame_host.h"

#include "rlgl.h"

#include <cstring>

namespace {

using FrameLayout = FrameTest;
using FrameClose = FrameTest;
using FrameName = FrameTest;
using FrameCamera = FrameTest;
using FrameDraw = FrameTest;

// Below 1306 units the tools, switches, Done and Close move to a second row at y + 38 and the bar
// is 70 high; the view starts under the bar and leaves the panel's 186 units on the right.
TEST_F(FrameLayout, OneRowFrom1306UnitsTwoBelow) {
  const struct {
    float width, T, rowY, toolX;
  } rows[] = {{1305, 70, 38, 8}, {1306, 38, 6, 654}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.width);
    ASSERT_EQ(host.open(), 1);
    host.area = {10, 20, row.width, 700};
    host.frame();
    EXPECT_EQ(g_view.topH, row.T);
    EXPECT_EQ(g_view.view.y, 20 + row.T);
    EXPECT_EQ(g_view.view.width, row.width - 186);
    EXPECT_EQ(g_view.view.height, 700 - row.T);
    const float y = 20 + row.rowY + 13, x = 10 + row.toolX;
    // "Scale (S)" is the second tool button (84 apart); the switches follow the last tool button
    // 10 units after its end (x + 250): "Mirror X", "Snap" 84 further, "X-ray" 62 further.
    host.click(x + 84 + 41, y);
    EXPECT_EQ(g_model.tool, TOOL_SCALE);
    host.click(x + 260 + 41, y);
    EXPECT_EQ(g_model.mirrorX, 1);
    host.click(x + 344 + 30, y);
    EXPECT_EQ(g_model.snapOn, 0);
    host.click(x + 406 + 31, y);
    EXPECT_EQ(g_model.xray, 1);
    // Modes on the first row in every case: "Edge (3)" at x + 214 + 2 x 86.
    host.click(10 + 214 + 2 * 86 + 42, 20 + 19);
    EXPECT_EQ(g_model.mode, MODE_EDGE);
    // Done at width - 172 on the tools' row.
    EXPECT_EQ(host.click(10 + row.width - 172 + 40, y), 1);
    EXPECT_EQ(host.isNew, -1) << "the frame after the save reports nothing";
    EXPECT_EQ(g_model.isOpen, 0);
    g_model.xray = 0, g_model.mirrorX = 0, g_model.snapOn = 1;
  }
}

// A view of 49 units in either direction draws nothing and takes no input; 50 draws.
TEST_F(FrameLayout, AViewUnder50UnitsDrawsNothing) {
  const struct {
    float w, h;
    bool drawn;
  } rows[] = {{186 + 49, 70 + 200, false}, {186 + 200, 70 + 49, false}, {186 + 50, 70 + 50, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
    host.area = {0, 0, row.w, row.h};
    g_model.mode = MODE_OBJECT;
    gfx_input_key(KEY_TWO, true);
    std::vector<GfxDrawCall> draws = host.captured();
    gfx_input_key(KEY_TWO, false);
    host.frame();
    EXPECT_EQ(!draws.empty(), row.drawn);
    EXPECT_EQ(g_model.mode, row.drawn ? MODE_VERTEX : MODE_OBJECT);
  }
}

// Close on an unchanged model closes at once; on a changed one the first press warns ("Sure?"),
// a second within 6 s closes unsaved, and a second after 6 s warns again.
TEST_F(FrameClose, WarnsOnceOnAChangedModel) {
  const float y = 6 + 13, closeX = 1400 - 88 + 40;
  EXPECT_EQ(host.click(closeX, y), 0);
  EXPECT_EQ(g_model.isOpen, 0) << "unchanged: closed at once";

  ASSERT_EQ(host.open(), 1);
  push_undo(); // the model counts as changed
  host.click(closeX, y);
  EXPECT_EQ(g_model.isOpen, 1);
  EXPECT_EQ(g_model.closeSure, 1);
  EXPECT_STREQ(g_model.msg, "Close without saving? Press Close again (or Done to keep it).");
  host.tick(5);
  EXPECT_EQ(host.click(closeX, y), 0);
  EXPECT_EQ(g_model.isOpen, 0) << "a second press within 6 s";
  EXPECT_FALSE(std::filesystem::exists(host.dir + "/models")) << "nothing saved";

  ASSERT_EQ(host.open(), 1);
  push_undo();
  host.click(closeX, y);
  host.tick(6.5);
  host.frame();
  EXPECT_EQ(g_model.closeSure, 0) << "the warning lapses 6 s after its message";
  host.click(closeX, y);
  EXPECT_EQ(g_model.isOpen, 1) << "warned again";
  EXPECT_EQ(g_model.closeSure, 1);
}

// Ctrl+Enter saves, also while the name field has the keyboard; the result is 1 in that frame
// only. A Done that cannot save keeps the modeler open with the reason.
TEST_F(FrameClose, CtrlEnterSavesOnceAndAFailedDoneStaysOpen) {
  host.click(54 + 75, 6 + 13); // the name field
  ASSERT_EQ(g_model.nameFocus, 1);
  gfx_input_key(KEY_LEFT_CONTROL, true);
  gfx_input_key(KEY_ENTER, true);
  EXPECT_EQ(host.frame(), 1);
  EXPECT_STREQ(host.path, "models/Model1.glb");
  EXPECT_EQ(host.isNew, 1);
  gfx_input_key(KEY_ENTER, false);
  gfx_input_key(KEY_LEFT_CONTROL, false);
  EXPECT_EQ(host.frame(), 0) << "closed: the next frame returns 0 at once";
  EXPECT_TRUE(std::filesystem::exists(host.dir + "/models/Model1.glb"));

  // Without the keyboard Ctrl+Enter does nothing; with nothing to save Done only says so.
  ASSERT_EQ(host.open(), 1);
  host.keyboard = 0;
  host.key(KEY_ENTER, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_model.isOpen, 1);
  host.keyboard = 1;
  op_delete();
  ASSERT_EQ(g_model.nf, 0);
  EXPECT_EQ(host.click(1400 - 172 + 40, 6 + 13), 0);
  EXPECT_EQ(g_model.isOpen, 1);
  EXPECT_STREQ(g_model.msg, "There's nothing to save: add a shape first (right-click).");
}

// The name takes letters, digits, '-' and '_' up to 47 characters; Backspace removes one; Enter
// ends the focus, and so does a press elsewhere. The shortcuts are off while it has the keyboard.
TEST_F(FrameName, TakesOnlyNameCharacters) {
  host.click(54 + 75, 19);
  ASSERT_EQ(g_model.nameFocus, 1);
  gfx_input_key(KEY_TWO, true);
  host.type("a b.c-2_");
  gfx_input_key(KEY_TWO, false);
  host.frame();
  EXPECT_STREQ(g_model.nameBuf, "Model1abc-2_");
  EXPECT_EQ(g_model.mode, MODE_OBJECT) << "2 went to the field, not to the mode";
  // 12 characters now: 35 more reach 47, the 48th is not taken.
  host.type("xxxxxxxxxxxxxxx");
  host.type("xxxxxxxxxxxxxxx");
  host.type("xxxxx");
  EXPECT_EQ(strlen(g_model.nameBuf), 47u);
  host.type("y");
  EXPECT_EQ(strlen(g_model.nameBuf), 47u);
  EXPECT_EQ(g_model.nameBuf[46], 'x');
  host.key(KEY_BACKSPACE);
  EXPECT_EQ(strlen(g_model.nameBuf), 46u);
  host.key(KEY_ENTER);
  EXPECT_EQ(g_model.nameFocus, 0);
  host.click(54 + 75, 19);
  host.click(700, 400);
  EXPECT_EQ(g_model.nameFocus, 0) << "a press outside the field";
}

// A model already in the game keeps its name: the field never takes the focus and says why.
TEST_F(FrameName, AModelInTheGameKeepsItsName) {
  ASSERT_EQ(host.click(1400 - 172 + 40, 19), 1);
  ASSERT_EQ(host.open("models/Model1.glb"), 1);
  host.frame();
  host.click(54 + 75, 19);
  EXPECT_EQ(g_model.nameFocus, 0);
  EXPECT_STREQ(g_model.msg, "The name stays (other MeshParts use this model's file).");
}

// However long the wheel turns or the drag goes, the distance stays in 0.5..500 and the pitch in
// -1.5..1.5; "Top" looks down at pitch 1.5, never straight down, and keeps target and distance.
TEST_F(FrameCamera, LimitsAndPresetViews) {
  const Vector2 c = host.centre();
  gfx_input_mouse_move(c.x, c.y);
  for (int i = 0; i < 80; i++) gfx_input_wheel(0, 1), host.frame();
  EXPECT_FLOAT_EQ(g_model.camDist, 0.5f); // 12 x 0.88^80 is far below 0.5
  for (int i = 0; i < 80; i++) gfx_input_wheel(0, -3), host.frame();
  EXPECT_FLOAT_EQ(g_model.camDist, 500); // 0.5 x 1.14^80 is far above 500
  // Drags of 600 units (4.8 radians), down then up, each within the view.
  for (int i = 0; i < 3; i++)
    for (float dy : {600.0f, -600.0f}) {
      host.drag(MOUSE_BUTTON_RIGHT, c.x, c.y - dy / 2, c.x, c.y + dy / 2);
      EXPECT_FLOAT_EQ(g_model.camPitch, dy > 0 ? 1.5f : -1.5f);
    }
  g_model.camTarget = {1, 2, 3};
  const Rectangle v = g_view.view;
  host.click(v.x + v.width - 214 + 2 * 52 + 24, v.y + v.height - 32 + 13); // "Top"
  EXPECT_FLOAT_EQ(g_model.camYaw, 0);
  EXPECT_FLOAT_EQ(g_model.camPitch, 1.5f);
  EXPECT_FLOAT_EQ(g_model.camDist, 500);
  host.frame();
  // The eye at target + 500 (cos 1.5 sin 0, sin 1.5, cos 1.5 cos 0).
  EXPECT_NEAR(g_view.cam.position.x, 1, 1e-3);
  EXPECT_NEAR(g_view.cam.position.y, 2 + 500 * sinf(1.5f), 1e-2);
  EXPECT_NEAR(g_view.cam.position.z, 3 + 500 * cosf(1.5f), 1e-2);
  EXPECT_EQ(g_view.cam.fovy, 50);
}

// Orbit: the yaw turns by -0.008 a unit of horizontal travel once the right drag left its 4-unit
// circle; pan: from "Front" at distance 12 the view's right is +X, so a Shift+right drag of 100
// units to the right moves the target by -100 x 0.0018 x 12 = -2.16 in X.
TEST_F(FrameCamera, OrbitAndPan) {
  const Vector2 c = host.centre();
  host.drag(MOUSE_BUTTON_RIGHT, c.x, c.y, c.x + 3, c.y);
  EXPECT_FLOAT_EQ(g_model.camYaw, 0.6f) << "inside the circle nothing turns";
  host.drag(MOUSE_BUTTON_RIGHT, c.x, c.y, c.x + 50, c.y);
  EXPECT_NEAR(g_model.camYaw, 0.6f - 50 * 0.008f, 1e-5);
  g_model.camYaw = 0, g_model.camPitch = 0;
  host.frame();
  host.drag(MOUSE_BUTTON_RIGHT, c.x, c.y, c.x + 100, c.y, {KEY_LEFT_SHIFT});
  EXPECT_NEAR(g_model.camTarget.x, -2.16f, 1e-4);
  EXPECT_NEAR(g_model.camTarget.y, 0, 1e-5);
  EXPECT_NEAR(g_model.camTarget.z, 0, 1e-5);
  EXPECT_FLOAT_EQ(g_model.camYaw, 0) << "a pan does not turn";
}

// The view texture is made once for a size and scale, and again when either changes; it is drawn
// into the view with one textured rectangle, and the interface scaling is back after the pass.
TEST_F(FrameDraw, TheViewTextureFollowsSizeAndScale) {
  const unsigned id = g_view.rt.id;
  host.frame();
  EXPECT_EQ(g_view.rt.id, id) << "kept while nothing changes";
  host.area = {0, 0, 1400, 700};
  host.frame();
  EXPECT_NE(g_view.rt.id, id);
  EXPECT_EQ(g_view.rt.texture.width, 1400 - 186);
  EXPECT_EQ(g_view.rt.texture.height, 700 - 38);

  g_ui_scale = 1.5f, g_ui_scaling = 1;
  std::vector<GfxDrawCall> draws = host.captured();
  EXPECT_EQ(g_view.rt.texture.width, 1821) << "1214 x 1.5, cut";
  EXPECT_EQ(g_view.rt.texture.height, 993) << "662 x 1.5";
  EXPECT_EQ(g_ui_scaling, 1);
  EXPECT_EQ(g_ui_saved, 0);
  int copies = 0;
  bool clipped = false;
  for (const GfxDrawCall &d : draws) {
    if (d.textureId == g_view.rt.texture.id && d.framebuffer == 0) copies++;
    // The overlays are clipped to the view in pixels: 1214 x 1.5 by 662 x 1.5, rounded up.
    if (d.scissor && d.scissorRect[2] == 1821 && d.scissorRect[3] == 993) clipped = true;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(clipped);
  g_ui_scale = 1, g_ui_scaling = 0;
}

// Into the texture: the grid, the X axis (200, 70, 70, alpha 200) and the Z axis (70, 110, 220,
// alpha 200); the mirror plane's mark (alpha 160) only with Mirror X.
TEST_F(FrameDraw, TheRenderPassDrawsTheAxesAndTheMirrorMark) {
  std::vector<GfxDrawCall> draws = host.captured();
  std::vector<GfxDrawCall> inTexture;
  for (const GfxDrawCall &d : draws)
    if (d.framebuffer == g_view.rt.id) inTexture.push_back(d);
  EXPECT_TRUE(drew_colour(inTexture, {200, 70, 70, 200}));
  EXPECT_TRUE(drew_colour(inTexture, {70, 110, 220, 200}));
  EXPECT_FALSE(drew_colour(inTexture, {200, 70, 70, 160}));
  g_model.mirrorX = 1;
  draws = host.captured();
  EXPECT_TRUE(drew_colour(draws, {200, 70, 70, 160}));
}

// The triangle count turns orange above 10000: the cube's 6 quads are 12 triangles, 4994 more
// quads make exactly 10000 (grey), one more 10002 (orange); a cutter's faces do not count.
TEST_F(FrameDraw, TheTriangleCountWarnsAbove10000) {
  const Color orange = {240, 140, 90, 255};
  const int32_t v0 = add_v(0, 0, 0, 1), v1 = add_v(1, 0, 0, 1), v2 = add_v(1, 1, 0, 1), v3 = add_v(0, 1, 0, 1);
  const int32_t quad[4] = {v0, v1, v2, v3};
  for (int i = 0; i < 4994; i++) add_f(4, quad, 200, 200, 200, 0);
  std::vector<GfxDrawCall> draws = host.captured();
  EXPECT_FALSE(drew_colour(draws, orange));
  add_f(4, quad, 200, 200, 200, 0);
  EXPECT_TRUE(drew_colour(host.captured(), orange));
  g_model.objNeg[1] = 1;
  EXPECT_FALSE(drew_colour(host.captured(), orange));
  g_model.objNeg[1] = 0;
}

} // namespace
