// test_toolbar.cpp - The toolbar and the ribbon on a started engine behind a capture-only window:
// the snap steppers' steps, the part toggles greyed without a part, the modeler button's label,
// and Play and Stop following a test run.
#include "view_host.h"

#include "drawcapture.h"
#include "process.h"


namespace {

struct ToolbarTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_toolbar_test_"), 1); }
  static void TearDownTestSuite() {
    SetWindowSize(640, 360);
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    SetWindowSize(1500, 880);
    g_studio.ribbonTab = 0;
    g_studio.menuH = 24;
  }
  // One frame of the two bars.
  void frame() {
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_toolbar();
    draw_ribbon();
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
  }
  void click(float x, float y) {
    gfx_input_mouse_move(x, y);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
  }
  // The ribbon's buttons lie from menuH + 38 to + 102.
  void click_ribbon(float x) { click(x, 24 + 70); }
  // The Home and Model tabs' own group begins after the tools and both steppers.
  static constexpr float g = 301 + 112 + 112 + 13;
};

TEST_F(ToolbarTest, SnapSteppersMoveAlongTheirSteps) {
  struct Case {
    float *value;
    float from;
    float buttonX; // the "-" or "+" of the stepper
    float to;
  } cases[] = {
      {&g_drag.rotSnap, 90, 413 + 82 + 11, 90},   // "+" at the last step keeps it
      {&g_drag.rotSnap, 45, 413 + 82 + 11, 90},
      {&g_drag.moveSnap, 0.1f, 301 + 11, 0},      // "-" from 0.1: off
      {&g_drag.moveSnap, 0, 301 + 11, 0},         // "-" at off stays off
      {&g_drag.moveSnap, 3, 301 + 82 + 11, 0.1f}, // not a step: "+" from the first
      {&g_drag.moveSnap, 3, 301 + 11, 3},         // ... and "-" has nowhere to go
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " at " << c.buttonX);
    *c.value = c.from;
    click(c.buttonX, 24 + 64 + 11);
    EXPECT_FLOAT_EQ(*c.value, c.to);
  }
}

TEST_F(ToolbarTest, AnchorAndCollideActOnlyOnAPart) {
  Instance *model = ViewHost::make("Model", "Cart", g_engine.workspace);
  Instance *p = ViewHost::part("Block", {0, 1, 0});
  p->can_collide = 1;
  // Home: Anchor at g + 180; Model: Collide at g + 503.
  select_inst(model);
  click_ribbon(g + 180 + 20);
  EXPECT_EQ(g_undo.nUndo, 0) << "greyed: no undo step, nothing changed";
  select_inst(p);
  click_ribbon(g + 180 + 20);
  EXPECT_EQ(p->anchored, 0);
  EXPECT_EQ(g_undo.nUndo, 1);
  g_studio.ribbonTab = 1;
  click_ribbon(g + 503 + 20);
  EXPECT_EQ(p->can_collide, 0);
  EXPECT_EQ(g_undo.nUndo, 2);
  select_inst(nullptr);
  click_ribbon(g + 503 + 20);
  EXPECT_EQ(g_undo.nUndo, 2);
}

TEST_F(ToolbarTest, TheModelerButtonNamesWhatItOpens) {
  Instance *mesh = ViewHost::make("MeshPart", "Rock", g_engine.workspace);
  Instance *p = ViewHost::part("Block", {0, 1, 0});
  g_studio.ribbonTab = 1;
  // The label's glyphs under the button at g + 360.
  auto label = [&](const char *text) {
    std::vector<GfxDrawCall> draws = capture_draws([&] { frame(); });
    float w = ui_text_w(text, 13) + 14;
    int n = 0;
    for (const GfxDrawCall &d : draws)
      if (d.textureId == GetFontDefault().texture.id)
        for (size_t i = 0; i < d.positions.size(); i++)
          n += d.positions[i].x >= g + 360 && d.positions[i].x <= g + 360 + w && d.positions[i].y > 24 + 70;
    return n / 4;
  };
  select_inst(mesh);
  EXPECT_EQ(label("Edit Mesh"), 8);
  for (Instance *other : {p, (Instance *)nullptr}) {
    select_inst(other);
    EXPECT_EQ(label("3D Model"), 7);
  }
}

TEST_F(ToolbarTest, PlayAndStopFollowATestRun) {
  ASSERT_EQ(host.start_waiting_run(), 1);
  ASSERT_TRUE(plat_running());
  g_studio.ribbonTab = 3;
  // Play and 2 Players are greyed on the Test tab while a run lasts: their presses do nothing.
  size_t notes = host.notes.size();
  click_ribbon(8 + 20);
  click_ribbon(68 + 20);
  EXPECT_EQ(host.notes.size(), notes);
  // Stop on the Test tab ends it.
  click_ribbon(138 + 20);
  EXPECT_FALSE(plat_running());
  EXPECT_TRUE(host.noted(CON_INFO, "Stopped."));
  // Stop on the toolbar without a run does nothing.
  notes = host.notes.size();
  click(243, 24 + 17);
  EXPECT_EQ(host.notes.size(), notes);
}

} // namespace
