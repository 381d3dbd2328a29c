// test_panel_golden.cpp - Pictures of the modeler's side panel, on headless OpenGL and in a window
// under Xvfb, against the committed goldens (golden_host.h): every section open at the top and
// scrolled to its end, the Brush section in Sculpt mode with Mirror X, and a short window at
// interface scale 1.5 with a field being edited.
#include "golden_host.h"

namespace {

struct PanelGolden : FrameGolden {
  void TearDown() override {
    g_panel = PanelState{};
    g_colour = ColourState{};
    g_view.snapStep = 0.25f;
    g_model.mode = MODE_OBJECT;
    g_model.mirrorX = 0;
    FrameGolden::TearDown();
  }
};

// Object mode with the cube selected and every section open: the top of the panel with three
// recent colours (the last one picked first) and "scroll for more"; then, the wheel turned over
// the panel, its end with Copies and spin, View, Undo and Redo.
TEST_F(PanelGolden, EverySectionTopAndEnd) {
  for (uint8_t &open : g_panel.secOpen) open = 1;
  cp_remember(0.2f, 0.6f, 0.9f);
  cp_remember(0.9f, 0.3f, 0.1f);
  cp_remember(0.3f, 0.8f, 0.3f);
  host.frame();
  check("panel_top");
  gfx_input_mouse_move(1490, 500); // the panel's right margin, on no widget
  for (int i = 0; i < 20; i++) {
    gfx_input_wheel(0, -1);
    host.frame();
  }
  check("panel_end");
}

// Sculpt mode: the Brush section ("Grab" lit) and the brush ring on the cube with its mirror
// image across x = 0.
TEST_F(PanelGolden, BrushWithMirrorX) {
  g_model.mode = MODE_SCULPT;
  g_model.mirrorX = 1;
  g_view.brush = 3;
  host.frame();
  const Vector2 p = to_screen({0.5f, 1.2f, 1});
  host.move(p.x, p.y);
  check("panel_brush");
  g_view.brush = 0;
}

// A short window at interface scale 1.5 (an area of 1000 x 600 units, the top bar in two rows):
// "Snap step" being edited after "0.5" was typed.
TEST_F(PanelGolden, ShortWindowScaledWithAFieldEdited) {
  g_ui_scale = 1.5f;
  host.area = {0, 0, 1000, 600};
  host.frame();
  // The panel starts at 1000 - 186 = 814, "Snap step" 76 further in from 824, at y 70 + 8 + 164.
  host.click(814 + 10 + 76 + 45, 70 + 8 + 164 + 12);
  ASSERT_EQ(g_panel.numFocus, 9);
  host.type("0.5");
  host.move(600, 400);
  check("panel_scaled");
  host.key(KEY_ESCAPE);
}

} // namespace
