// test_panel.cpp - The modeler's side panel through its frame on the capture backend: the numeric
// fields (typing, Tab order, clicking from field to field, clamps, what they do to the selection,
// the focus of a field that is no longer drawn), the section headers, the tool and Undo buttons,
// scrolling, the Color section's painting, and the widgets' colours and text positions.
//
// The area is 1400 x 800: one top bar row (T = 38), so the panel starts at x0 = 1214 with its
// content at left = 1224 and its first header at y = 38 + 8 = 46. Positions below are added up
// from the layout's steps: a header advances 26; the Numbers section puts its field rows at 88,
// 134 and 180 and "Snap step" at 210 (90 wide from left + 76); the Color section's picker starts
// at 268 (with Numbers open).
#include "frame_host.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kLeft = 1224;

struct PanelTest : FrameTest {
  void SetUp() override {
    FrameTest::SetUp();
    g_model.FSZ = 15;
  }
  void TearDown() override {
    // Everything the panel keeps lives for the program: put it back for the next test.
    g_panel = PanelState{};
    g_colour = ColourState{};
    ViewState &v = g_view;
    v.snapStep = 0.25f, v.bevelW = 0.1f, v.arrCount = 3, v.arrOff = {2, 0, 0};
    v.spinSteps = 12, v.spinAngle = 360, v.brush = 0, v.brushSize = 0.6f, v.brushStr = 0.5f;
    g_model.mode = MODE_OBJECT;
    host.area = {0, 0, 1400, 800};
    FrameTest::TearDown();
  }
  // Which sections are open, by id (Numbers, Brush, Color, Tools, Copies and spin, View).
  static void open_sections(std::initializer_list<int> open) {
    for (int i = 0; i < 8; i++) g_panel.secOpen[i] = 0;
    for (int i : open) g_panel.secOpen[i] = 1;
    host.frame();
  }
  // Clicks into the field at (x, y), types the text and ends with the key.
  static void enter(float x, float y, const char *text, int key = KEY_ENTER) {
    host.click(x, y);
    host.type(text);
    host.key(key);
  }
  static void box(Vector3 *mn, Vector3 *mx) { ASSERT_GT(sel_bounds(mn, mx), 0); }
};

using PanelFields = PanelTest;
using PanelLayout = PanelTest;
using PanelColor = PanelTest;
using PanelLook = PanelTest;

// "Snap step" (field 9, at 1300..1390 x 210..234): the first typed character replaces the shown
// value, the next ones append; the stored value is clamped to 0.001..100; text that is no number,
// or Escape, keeps the value.
TEST_F(PanelFields, TypingReplacesThenAppendsAndBadTextKeepsTheValue) {
  const struct {
    const char *typed;
    int key;
    float want;
  } rows[] = {{"5", KEY_ENTER, 5},     {"50", KEY_ENTER, 50},    {"7", KEY_ESCAPE, 0.25f},
              {"-", KEY_ENTER, 0.25f}, {".", KEY_ENTER, 0.25f},  {"0.0001", KEY_KP_ENTER, 0.001f},
              {"5000", KEY_ENTER, 100}, {"a5b", KEY_ENTER, 5}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.typed);
    g_view.snapStep = 0.25f;
    enter(1345, 222, row.typed, row.key);
    EXPECT_FLOAT_EQ(g_view.snapStep, row.want);
    EXPECT_EQ(g_panel.numFocus, -1) << "the edit ends either way";
  }
  // Backspace takes the last character and ends the replacing: "0.250" shown, "0.2" left, "1"
  // appended.
  g_view.snapStep = 0.25f;
  host.click(1345, 222);
  host.key(KEY_BACKSPACE);
  host.key(KEY_BACKSPACE);
  host.type("1");
  host.key(KEY_ENTER);
  EXPECT_FLOAT_EQ(g_view.snapStep, 0.21f);

  // While a field has the focus the keys are the field's, not the shortcuts': 5 is no Sculpt mode.
  host.click(1345, 222);
  host.key(KEY_FIVE);
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  host.key(KEY_ESCAPE);
  host.key(KEY_FIVE);
  EXPECT_EQ(g_model.mode, MODE_SCULPT);
}

// Only values finite as 32-bit floats are stored: "1e39" is finite as a double but not as a float
// and keeps the old value; "1e38" is stored. The field takes no 'e' from the keyboard, so the text
// is put in place as a longer typed number would leave it.
TEST_F(PanelFields, ANumberPastFloatRangeKeepsTheValue) {
  open_sections({4}); // Copies and spin alone: its header at 124, "Each one moved by" fields at 194
  const struct {
    const char *text;
    float want;
  } rows[] = {{"1e39", 2}, {"-1e39", 2}, {"1e38", 1e38f}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    g_view.arrOff = {2, 0, 0};
    host.click(kLeft + 20, 206);
    ASSERT_EQ(g_panel.numFocus, 12);
    strcpy(g_panel.numBuf, row.text);
    g_panel.numFresh = 0;
    host.key(KEY_ENTER);
    EXPECT_EQ(g_view.arrOff.x, row.want);
  }
}

// Tab from "Snap step" (9) hands the focus to "Bevel width" (10) when it is drawn; with the Tools
// section closed no field has it, and 10 takes it when the section opens.
TEST_F(PanelFields, TabMovesToTheNextIdWhenItIsDrawn) {
  host.click(1345, 222);
  host.type("2");
  host.key(KEY_TAB);
  EXPECT_FLOAT_EQ(g_view.snapStep, 2);
  EXPECT_EQ(g_panel.numFocus, 10);
  host.key(KEY_ESCAPE);

  g_panel.secOpen[3] = 0;
  host.click(1345, 222);
  host.key(KEY_TAB);
  EXPECT_EQ(g_panel.numFocus, -1);
  EXPECT_EQ(g_panel.numNext, 10);
  host.frame();
  EXPECT_EQ(g_panel.numFocus, -1);
  g_panel.secOpen[3] = 1;
  host.frame();
  EXPECT_EQ(g_panel.numFocus, 10);
}

// A click from one field into another commits the first and focuses the second: from "Snap step"
// to Position X (drawn earlier in the frame, so it waits a frame) and back (drawn later, so it
// takes the focus in the same frame).
TEST_F(PanelFields, AClickFromFieldToFieldCommitsTheFirst) {
  host.click(1345, 222);
  host.type("2");
  host.click(kLeft + 20, 100);
  EXPECT_FLOAT_EQ(g_view.snapStep, 2);
  EXPECT_EQ(g_panel.numFocus, 0);

  Vector3 mn, mx;
  box(&mn, &mx);
  host.type("3");
  host.click(1345, 222);
  EXPECT_EQ(g_panel.numFocus, 9);
  Vector3 mn2, mx2;
  box(&mn2, &mx2);
  EXPECT_FLOAT_EQ((mn2.x + mx2.x) / 2, 3) << "the cube's middle moved to x = 3";
  EXPECT_FLOAT_EQ(mx2.x - mn2.x, mx.x - mn.x);
}

// The focused field's section closes (a click on its header): the field is not drawn, so it
// loses the focus at the start of the next frame without storing.
TEST_F(PanelFields, AFieldNoLongerDrawnLosesTheFocusUnstored) {
  host.click(1345, 222);
  host.type("9");
  host.click(kLeft + 30, 57); // the "Numbers" header
  EXPECT_EQ(g_panel.secOpen[0], 0);
  EXPECT_EQ(g_panel.numFocus, -1);
  EXPECT_FLOAT_EQ(g_view.snapStep, 0.25f);
}

// Whole-number and clamped settings, each in the frame it is stored: Copies 150, 1, 2.6 give 100,
// 2, 3 (rounded to the nearest, then 2..100); Spin steps 2..128; Spin degrees -360..360. With only
// Copies and spin open its header is at 124: Copies at (1328, 150), Spin steps at (1308, 258), Spin
// degrees at (1308, 286).
TEST_F(PanelFields, CopiesAndSpinAreRoundedAndClamped) {
  open_sections({4});
  const struct {
    float x, y;
    const char *typed;
    float want;
  } rows[] = {{1340, 162, "150", 100}, {1340, 162, "1", 2},     {1340, 162, "2.6", 3},
              {1320, 270, "200", 128}, {1320, 270, "2.4", 2},   {1320, 298, "-500", -360},
              {1320, 298, "90", 90}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.typed);
    enter(row.x, row.y, row.typed);
    const float got = row.y < 200 ? (float)g_view.arrCount : row.y < 280 ? (float)g_view.spinSteps : g_view.spinAngle;
    EXPECT_FLOAT_EQ(got, row.want);
  }
}

// In Sculpt mode the Brush section replaces Numbers: its buttons pick the brush; Size (field 30 at
// (1288, 166)) typed as 0 is 0.02 in that very frame, Strength (194) is held to 0.01..1.
TEST_F(PanelFields, BrushSizeAndStrengthAreClampedAtOnce) {
  g_model.mode = MODE_SCULPT;
  host.frame();
  host.click(kLeft + 40, 72 + 30 + 13); // "Flatten", the third button (second row, left)
  EXPECT_EQ(g_view.brush, 2);
  host.click(1300, 178);
  host.type("0");
  gfx_input_key(KEY_ENTER, true);
  host.frame();
  gfx_input_key(KEY_ENTER, false);
  EXPECT_FLOAT_EQ(g_view.brushSize, 0.02f);
  enter(1300, 206, "5");
  EXPECT_FLOAT_EQ(g_view.brushStr, 1);
  g_view.brushSize = 900; // as the bracket keys could leave it
  host.frame();
  EXPECT_FLOAT_EQ(g_view.brushSize, 50);
}

// Position, Size and Turn on the new cube: Size X 4 about the middle, then Turn Y 90 swaps the
// extents on X and Z (a quarter turn about Y), the middle staying.
TEST_F(PanelFields, SizeAndTurnTheSelectionAboutItsMiddle) {
  Vector3 mn, mx;
  box(&mn, &mx);
  const float midX = (mn.x + mx.x) / 2, dz = mx.z - mn.z;
  enter(kLeft + 20, 146, "4");
  box(&mn, &mx);
  EXPECT_NEAR(mx.x - mn.x, 4, 1e-4);
  EXPECT_NEAR((mn.x + mx.x) / 2, midX, 1e-4);
  enter(kLeft + 56.333f + 20, 192, "90");
  box(&mn, &mx);
  EXPECT_NEAR(mx.z - mn.z, 4, 1e-4);
  EXPECT_NEAR(mx.x - mn.x, dz, 1e-4);
  EXPECT_EQ(g_panel.turn[1], 0) << "the Turn fields always show 0";
}

// One face of the cube selected (Face mode) is flat along its normal: sizing that axis shows the
// message and moves nothing. With nothing selected the fields are disabled and take no focus.
TEST_F(PanelFields, FlatAxisAndEmptySelection) {
  g_model.mode = MODE_FACE;
  clear_sel();
  int32_t top = -1;
  for (int32_t f = 0; f < g_model.nf && top < 0; f++)
    if (face_normal(f).y > 0.9f) top = f;
  ASSERT_GE(top, 0);
  g_model.fs[top] = 1;
  const float before = g_model.V[g_model.F[top].v[0]].y;
  enter(kLeft + 56.333f + 20, 146, "2");
  EXPECT_STREQ(g_model.msg, "It's flat that way: it can't be sized (scale it with the arrows instead).");
  EXPECT_EQ(g_model.V[g_model.F[top].v[0]].y, before);

  clear_sel();
  host.click(kLeft + 20, 100);
  EXPECT_EQ(g_panel.numFocus, -1);
}

// The buttons: Delete (the last tool, 17th, at 124 + 8 x 30 with only Tools open) runs its
// operation; Undo and Redo under the closed sections (y 176 + 4) step back and forth.
TEST_F(PanelLayout, ToolUndoAndRedoButtons) {
  const int32_t faces = g_model.nf;
  ASSERT_GT(faces, 0);
  open_sections({3});
  host.click(kLeft + 40, 124 + 240 + 13);
  EXPECT_EQ(g_model.nf, 0);
  open_sections({});
  host.click(kLeft + 40, 180 + 13);
  EXPECT_EQ(g_model.nf, faces);
  host.click(kLeft + 84 + 40, 180 + 13);
  EXPECT_EQ(g_model.nf, 0);
}

// A click on a header flips its section; Sculpt mode shows Brush instead of Numbers, Tools and
// Copies and spin: Color's header then follows Brush's.
TEST_F(PanelLayout, HeadersToggleAndSculptShowsBrush) {
  host.click(kLeft + 30, 57);
  EXPECT_EQ(g_panel.secOpen[0], 0);
  host.click(kLeft + 30, 57);
  EXPECT_EQ(g_panel.secOpen[0], 1);
  g_model.mode = MODE_SCULPT;
  open_sections({}); // Brush 46, Color 72, View 98, Undo at 128
  host.click(kLeft + 30, 72 + 11);
  EXPECT_EQ(g_panel.secOpen[2], 1);
  const float full = 98 + 26 + 4 + 36 - 38;
  host.frame();
  EXPECT_FLOAT_EQ(g_panel.sideFull, full + 237.375f);
}

// Scrolling when the content is taller than the panel. With the first four sections open the
// content ends at 887.375 (46 + 196 Numbers + 263.375 Color + 330 Tools + two closed headers), so
// sideFull = 887.375 + 40 - 38 = 889.375; in a 400-high area the panel is 362 high and scrolls at
// most 527.375. "scroll for more" shows until the end is reached.
TEST_F(PanelLayout, TheWheelScrollsWithinTheContent) {
  host.area = {0, 0, 1400, 400};
  host.frame();
  EXPECT_FLOAT_EQ(g_panel.sideFull, 889.375f);
  EXPECT_TRUE(drew_colour(host.captured(), {30, 30, 32, 255}));
  gfx_input_mouse_move(1300, 200);
  gfx_input_wheel(0, -1);
  host.frame();
  EXPECT_FLOAT_EQ(g_panel.sideScroll, 40);
  for (int i = 0; i < 20; i++) {
    gfx_input_wheel(0, -1);
    host.frame();
  }
  EXPECT_FLOAT_EQ(g_panel.sideScroll, 527.375f);
  EXPECT_FALSE(drew_colour(host.captured(), {30, 30, 32, 255}));
  // Over the view the wheel zooms and leaves the panel where it is.
  gfx_input_mouse_move(600, 200);
  gfx_input_wheel(0, 1);
  host.frame();
  EXPECT_FLOAT_EQ(g_panel.sideScroll, 527.375f);
}

// The panel draws inside its own clip: at scale 1 its rectangle (186 x 762 from (1214, 38));
// at interface scale 1.5 on a 1000 x 600 area (T = 70) the pixels rounded outward: x from
// 814 x 1.5 = 1221 to 1500, y from 105 to 900, so 279 x 795.
TEST_F(PanelLayout, ClippedToThePanelInPixels) {
  const struct {
    float scale, w, h;
    int cw, ch;
  } rows[] = {{1, 1400, 800, 186, 762}, {1.5f, 1000, 600, 279, 795}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.scale);
    g_ui_scale = row.scale, g_ui_scaling = row.scale != 1;
    host.area = {0, 0, row.w, row.h};
    host.frame();
    bool clipped = false;
    for (const GfxDrawCall &d : host.captured())
      clipped = clipped || (d.scissor && d.scissorRect[2] == row.cw && d.scissorRect[3] == row.ch);
    EXPECT_TRUE(clipped);
  }
  g_ui_scale = 1, g_ui_scaling = 0;
}

// ---- The Color section (picker at 268 with Numbers open: square 1224..1368 x 268..364, hue bar
// 1374..1390, swatches 18.125 wide at a pitch of 21.125 from y 370, recent row at 415.25, hex field
// at (1258, 439.375)) ----

bool all_faces(Color c) {
  for (int32_t f = 0; f < g_model.nf; f++)
    if (g_model.F[f].r != c.r || g_model.F[f].g != c.g || g_model.F[f].b != c.b) return false;
  return g_model.nf > 0;
}

// The hex field: "#f80" and "ff8800" both paint (255, 136, 0) in one undo step; five digits keep
// the colour and say why.
TEST_F(PanelColor, HexFieldPaintsOrSaysWhy) {
  const struct {
    const char *typed;
    bool ok;
  } rows[] = {{"#f80", true}, {"ff8800", true}, {"#ff880", false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.typed);
    ASSERT_EQ(host.open(), 1);
    host.frame();
    const Color was = {g_model.F[0].r, g_model.F[0].g, g_model.F[0].b, 255};
    enter(1300, 451, row.typed);
    if (row.ok) {
      EXPECT_TRUE(all_faces({255, 136, 0, 255}));
      EXPECT_FLOAT_EQ(g_colour.pc[1], 136 / 255.0f);
      EXPECT_EQ(g_colour.nRecent, 1);
      do_undo();
      EXPECT_TRUE(all_faces(was));
    } else {
      EXPECT_TRUE(all_faces(was));
      EXPECT_STREQ(g_model.msg, "A hex color is 6 digits/letters, like #ff8800.");
    }
  }
}

// A drag on the square paints every frame and is one undo step; the release puts the colour in the
// recent list. The press at the square's right edge, middle height: saturation 1, value 0.5.
TEST_F(PanelColor, ADragOnTheSquarePaintsAndUndoesAsOne) {
  const Color was = {g_model.F[0].r, g_model.F[0].g, g_model.F[0].b, 255};
  const int32_t steps = g_model.nundo;
  gfx_input_mouse_move(1224 + 143, 268 + 48);
  host.frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  host.frame();
  const Color first = {g_model.F[0].r, g_model.F[0].g, g_model.F[0].b, 255};
  EXPECT_NEAR(g_colour.cp.val, 0.5f, 1e-5);
  EXPECT_NEAR(g_colour.cp.sat, 143 / 144.0f, 1e-5);
  gfx_input_mouse_move(1224, 268); // white
  host.frame();
  EXPECT_TRUE(all_faces({255, 255, 255, 255}));
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  host.frame();
  EXPECT_NE(first.r + first.g * 256 + first.b * 65536, was.r + was.g * 256 + was.b * 65536);
  EXPECT_EQ(g_model.nundo, steps + 1);
  EXPECT_EQ(g_colour.nRecent, 1);
  do_undo();
  EXPECT_TRUE(all_faces(was));
}

// Swatches: with nothing selected a quick colour paints the whole model; the same swatch twice is
// one recent entry; a grey (quick cell 3, 17 17 17) keeps the hue the bar showed (180 from a press
// half-way down the bar).
TEST_F(PanelColor, SwatchesPaintAllAndGreysKeepTheHue) {
  clear_sel();
  const float cell = 18.125f, pitch = 21.125f;
  host.click(kLeft + 4 * pitch + cell / 2, 370 + cell / 2); // cell 4: (196, 40, 28)
  EXPECT_TRUE(all_faces({196, 40, 28, 255}));
  host.click(kLeft + 4 * pitch + cell / 2, 370 + cell / 2);
  EXPECT_EQ(g_colour.nRecent, 1);
  host.click(1382, 268 + 48);
  EXPECT_FLOAT_EQ(g_colour.cp.hue, 180);
  host.click(kLeft + 3 * pitch + cell / 2, 370 + cell / 2);
  EXPECT_TRUE(all_faces({17, 17, 17, 255}));
  EXPECT_FLOAT_EQ(g_colour.cp.hue, 180);
  // The hue marker stays too: a white bar 20 x 3 at (B.x - 2, 268 + 48 - 1).
  bool marker = false;
  for (const GfxDrawCall &d : host.captured())
    for (size_t i = 0; i < d.positions.size(); i++)
      marker = marker || (d.colors[i].r == 255 && d.colors[i].b == 255 && d.colors[i].g == 255 &&
                          std::fabs(d.positions[i].x - 1372) < 0.01f && std::fabs(d.positions[i].y - 315) < 0.01f);
  EXPECT_TRUE(marker);
}

// The picker follows the selection: the first face the selection covers gives the paint colour,
// in each mode's way of covering faces (face 2 selected, its four corners, the cube's object, which
// covers face 0 first). Nothing covered leaves the colour.
TEST_F(PanelColor, ThePickerFollowsTheSelection) {
  const struct {
    int mode;
    int32_t face;
  } rows[] = {{MODE_FACE, 2}, {MODE_VERTEX, 2}, {MODE_OBJECT, 0}, {MODE_FACE, -1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.mode);
    ASSERT_EQ(host.open(), 1);
    g_model.mode = row.mode;
    clear_sel();
    const int32_t f = row.face >= 0 ? row.face : 2;
    g_model.F[f].r = 10, g_model.F[f].g = 200, g_model.F[f].b = 30;
    if (row.face >= 0 && row.mode == MODE_FACE) g_model.fs[f] = 1;
    if (row.mode == MODE_VERTEX)
      for (int32_t i = 0; i < g_model.F[f].n; i++) g_model.vs[g_model.F[f].v[i]] = 1;
    if (row.mode == MODE_OBJECT) g_model.objs[face_object(f)] = 1;
    g_colour.pc[0] = g_colour.pc[1] = g_colour.pc[2] = 0.5f;
    host.frame();
    const float want[3] = {row.face >= 0 ? 10 / 255.0f : 0.5f, row.face >= 0 ? 200 / 255.0f : 0.5f,
                           row.face >= 0 ? 30 / 255.0f : 0.5f};
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(g_colour.pc[k], want[k]) << k;
  }
}

// ---- The widgets' colours and text positions ----

// 1 when a vertex of colour c lies at (x, y).
bool drew_at(const std::vector<GfxDrawCall> &draws, Color c, float x, float y) {
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.positions.size() && i < d.colors.size(); i++) {
      const Color k = d.colors[i];
      if (k.r == c.r && k.g == c.g && k.b == c.b && k.a == c.a && std::fabs(d.positions[i].x - x) < 0.01f &&
          std::fabs(d.positions[i].y - y) < 0.01f)
        return true;
    }
  return false;
}

// 1 when the text's first glyph of colour c was drawn as text at (x, y) at that size: the glyph's
// quad starts at its offset less the font's padding, both scaled from the font's base size (the
// tests' font is the default one).
bool text_at(const std::vector<GfxDrawCall> &draws, Color c, const char *text, float x, float y, float size) {
  const Font f = GetFontDefault();
  const GlyphInfo g = f.glyphs[GetGlyphIndex(f, (unsigned char)text[0])];
  const float s = size / (float)f.baseSize, pad = (float)f.glyphPadding;
  return drew_at(draws, c, x + ((float)g.offsetX - pad) * s, y + ((float)g.offsetY - pad) * s);
}

// Field text sits at (r.x + 5, r.y + (r.h - FSZ + 3) / 2) = (1305, 216) for "Snap step"; the
// disabled "-" at r.x + 6. Labels at (left, y + 4), headers' titles at (x + 14, y + 3).
TEST_F(PanelLook, ColoursAndTextPlaces) {
  const Color label = {135, 135, 140, 255}, text = {222, 222, 222, 255};
  gfx_input_mouse_move(1345, 222);
  std::vector<GfxDrawCall> d = host.captured();
  EXPECT_TRUE(drew_at(d, {37, 37, 39, 255}, 1214, 38)) << "the panel";
  EXPECT_TRUE(drew_at(d, {24, 24, 26, 255}, 1214, 38)) << "its line";
  EXPECT_TRUE(drew_at(d, {26, 26, 28, 255}, 1300, 210)) << "a field";
  EXPECT_TRUE(drew_at(d, {90, 90, 96, 255}, 1300, 210)) << "the hovered field's border";
  EXPECT_TRUE(text_at(d, text, "0", 1305, 216, 13)) << "its value";
  EXPECT_TRUE(text_at(d, label, "S", kLeft, 214, 13)) << "\"Snap step\"";
  EXPECT_TRUE(text_at(d, label, "-", kLeft, 49, 15)) << "the open header's \"-\"";
  EXPECT_TRUE(text_at(d, text, "N", kLeft + 14, 49, 15)) << "\"Numbers\"";
  EXPECT_TRUE(drew_at(d, {56, 56, 60, 255}, kLeft, 531.375f)) << "a plain button (\"Extrude\")";

  host.click(1345, 222);
  d = host.captured();
  EXPECT_TRUE(drew_at(d, {48, 140, 230, 255}, 1300, 210)) << "the focused border";
  EXPECT_TRUE(text_at(d, {150, 200, 255, 255}, "0", 1305, 216, 13)) << "the edit text before typing";
  host.type("3");
  d = host.captured();
  EXPECT_TRUE(text_at(d, text, "3", 1305, 216, 13)) << "the edit text after typing";
  host.key(KEY_ESCAPE);

  gfx_input_mouse_move(kLeft + 30, 57);
  g_model.knifeOn = 1;
  d = host.captured();
  EXPECT_TRUE(drew_at(d, {48, 48, 52, 255}, kLeft - 4, 46)) << "the hovered header";
  EXPECT_TRUE(drew_at(d, {48, 140, 230, 255}, kLeft, 531.375f + 60)) << "\"Knife\" lit";
  g_model.knifeOn = 0;

  clear_sel();
  d = host.captured();
  EXPECT_TRUE(drew_at(d, {32, 32, 34, 255}, kLeft, 88)) << "a disabled field";
  EXPECT_TRUE(text_at(d, label, "-", kLeft + 6, 94, 13)) << "its \"-\"";
}

} // namespace
