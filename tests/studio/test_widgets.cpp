// test_widgets.cpp - The studio's widgets and its one-line text field, driven by the graphics
// layer's scripted input and clock on a capture-only window: editing keys as tables of frames,
// clicks over measured text, commits and Escape, the undo ring, UTF-8 texts that must never be
// split, and the colours and rectangles the widgets draw.
#include "studio.h"

#include "drawcapture.h"
#include "gfx_test.h"
#include "gui.h"
#include "raylib.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Rectangle kField = {10, 10, 200, 24};
const std::string kE = "\xc3\xa9";  // e with acute accent: two bytes

// Keys held through one frame, keys pressed in it and text typed in it.
struct Input {
  std::vector<int> hold;
  std::vector<int> press;
  std::string type;
};
const std::vector<int> kCtrl = {KEY_LEFT_CONTROL};
const std::vector<int> kShift = {KEY_LEFT_SHIFT};

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The bounds of every vertex drawn in colour c; width -1 when there is none.
Rectangle bounds_in(const std::vector<GfxDrawCall> &draws, Color c) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++)
      if (same(d.colors[i], c)) {
        x0 = std::min(x0, d.positions[i].x), y0 = std::min(y0, d.positions[i].y);
        x1 = std::max(x1, d.positions[i].x), y1 = std::max(y1, d.positions[i].y);
      }
  if (x1 < x0) return {0, 0, -1, -1};
  return {x0, y0, x1 - x0, y1 - y0};
}

void expect_rect(Rectangle got, Rectangle want) {
  EXPECT_NEAR(got.x, want.x, 0.01f);
  EXPECT_NEAR(got.y, want.y, 0.01f);
  EXPECT_NEAR(got.width, want.width, 0.01f);
  EXPECT_NEAR(got.height, want.height, 0.01f);
}

class StudioWidgets : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(400, 300, "widgets");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady());
    gfx_clock_set(100);
    SetClipboardText("");
    g_studio.activeField = -1;
    g_studio.mouseTaken = 0;
    g_field = StudioField{};
    std::memset(out, 0, sizeof out);
    strcpy(out, "unchanged");
    mouse(300, 250);
  }
  void TearDown() override {
    g_studio.activeField = -1;
    gfx_clock_release();
  }

  void mouse(float x, float y) {
    gfx_input_mouse_move(x, y);
    gfx_input_poll();
  }

  // One frame of the field with id 1: the input arrives, the field runs, then every key is let go.
  int run(const Input &in, const char *shown = "") {
    for (int k : in.hold) gfx_input_key(k, true);
    for (int k : in.press) gfx_input_key(k, true);
    for (unsigned char c : in.type) gfx_input_char(c);
    gfx_input_poll();
    g_studio.mouseTaken = 0;
    int r = text_field(1, kField, shown, out, sizeof out);
    for (int k : in.hold) gfx_input_key(k, false);
    for (int k : in.press) gfx_input_key(k, false);
    gfx_input_poll();
    return r;
  }

  // Focus handed to the field by code with text prepared, caret and anchor then set.
  void focus(const std::string &text, int caret, int anchor) {
    g_studio.activeField = 1;
    g_field.fieldLastId = -1;
    snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%s", text.c_str());
    run({});
    g_field.fieldCur = caret, g_field.fieldAnchor = anchor;
  }

  // A left click at x (in the field's middle row): press frame, then release frame.
  int click(float x, const char *shown = "", bool taken = false) {
    gfx_input_mouse_move(x, kField.y + 12);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    g_studio.mouseTaken = taken;
    int r = text_field(1, kField, shown, out, sizeof out);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
    g_studio.mouseTaken = 0;
    text_field(1, kField, shown, out, sizeof out);
    return r;
  }

  // The window x of the boundary after the first n bytes of the focused text.
  float x_at(int n) { return kField.x + 4 + prefix_w(n) - g_field.fieldScroll; }

  std::string buf() const { return g_field.fieldBuf; }
  char out[64];
};

// ---- Editing keys ----

struct EditCase {
  const char *name;
  std::string text;
  int caret, anchor;
  const char *clipboard;
  std::vector<Input> frames;
  std::string want;
  int wantCaret, wantAnchor;
};

TEST_F(StudioWidgets, EditingKeys) {
  const EditCase cases[] = {
      {"typing into an empty field", "", 0, 0, nullptr, {{{}, {}, "ab cd"}}, "ab cd", 5, 5},
      {"typing replaces the selection", "hello world", 11, 6, nullptr, {{{}, {}, "xy"}}, "hello xy", 8, 8},
      {"typing with Ctrl held inserts nothing", "ab", 2, 2, nullptr, {{kCtrl, {}, "q"}}, "ab", 2, 2},
      {"backspace deletes the character before the caret", "abc", 2, 2, nullptr, {{{}, {KEY_BACKSPACE}, ""}}, "ac", 1, 1},
      {"backspace deletes a selection", "abcdef", 1, 4, nullptr, {{{}, {KEY_BACKSPACE}, ""}}, "aef", 1, 1},
      {"ctrl+backspace: a word and the two spaces after it", "x word  ", 8, 8, nullptr,
       {{kCtrl, {KEY_BACKSPACE}, ""}}, "x ", 2, 2},
      {"ctrl+backspace after an opening parenthesis takes only it", "call(", 5, 5, nullptr,
       {{kCtrl, {KEY_BACKSPACE}, ""}}, "call", 4, 4},
      {"ctrl+backspace takes a word with an underscore", "a b_c", 5, 5, nullptr, {{kCtrl, {KEY_BACKSPACE}, ""}}, "a ", 2, 2},
      {"delete deletes the character at the caret", "abc", 1, 1, nullptr, {{{}, {KEY_DELETE}, ""}}, "ac", 1, 1},
      {"ctrl+delete: a word and the spaces after it", "foo  bar", 0, 0, nullptr, {{kCtrl, {KEY_DELETE}, ""}}, "bar", 0, 0},
      {"ctrl+delete on punctuation takes one character", "(x", 0, 0, nullptr, {{kCtrl, {KEY_DELETE}, ""}}, "x", 0, 0},
      {"left collapses a selection to its start", "hello", 4, 1, nullptr, {{{}, {KEY_LEFT}, ""}}, "hello", 1, 1},
      {"right collapses a selection to its end", "hello", 1, 4, nullptr, {{{}, {KEY_RIGHT}, ""}}, "hello", 4, 4},
      {"shift+left grows the selection", "hello", 4, 4, nullptr, {{kShift, {KEY_LEFT}, ""}}, "hello", 3, 4},
      {"ctrl+left goes to the start of the word", "foo bar", 7, 7, nullptr, {{kCtrl, {KEY_LEFT}, ""}}, "foo bar", 4, 4},
      {"ctrl+right skips spaces to the end of the next word", "ab  cd ef", 2, 2, nullptr,
       {{kCtrl, {KEY_RIGHT}, ""}}, "ab  cd ef", 6, 6},
      {"home and up go to the start, end and down to the end", "hello", 2, 2, nullptr,
       {{{}, {KEY_HOME}, ""}, {kShift, {KEY_DOWN}, ""}}, "hello", 5, 0},
      {"ctrl+a selects everything", "hello", 2, 2, nullptr, {{kCtrl, {KEY_A}, ""}}, "hello", 5, 0},
      {"ctrl+x cuts the selection", "hello", 1, 4, nullptr, {{kCtrl, {KEY_X}, ""}}, "ho", 1, 1},
      {"ctrl+v with line breaks gives one line, tabs become spaces", "<>", 1, 1, "a\r\nb\tc\n",
       {{kCtrl, {KEY_V}, ""}}, "<ab c>", 5, 5},
      {"ctrl+v with an empty clipboard does nothing", "abc", 0, 2, "", {{kCtrl, {KEY_V}, ""}}, "abc", 0, 2},
      {"ctrl+z with an empty ring does nothing", "abc", 1, 1, nullptr, {{kCtrl, {KEY_Z}, ""}}, "abc", 1, 1},
      {"ctrl+z undoes a cut", "hello", 0, 5, nullptr, {{kCtrl, {KEY_X}, ""}, {kCtrl, {KEY_Z}, ""}}, "hello", 5, 5},
      // Characters of more than one byte are moved over and deleted whole.
      {"backspace deletes a whole e-acute", "a" + kE, 3, 3, nullptr, {{{}, {KEY_BACKSPACE}, ""}}, "a", 1, 1},
      {"delete deletes a whole e-acute", "a" + kE + "b", 1, 1, nullptr, {{{}, {KEY_DELETE}, ""}}, "ab", 1, 1},
      {"left steps over a whole e-acute", "a" + kE, 3, 3, nullptr, {{{}, {KEY_LEFT}, ""}}, "a" + kE, 1, 1},
      {"right steps over a whole e-acute", kE + "a", 0, 0, nullptr, {{{}, {KEY_RIGHT}, ""}}, kE + "a", 2, 2},
      {"a caret inside a character snaps to its start", "a" + kE, 2, 2, nullptr, {{{}, {}, "x"}}, "ax" + kE, 2, 2},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetClipboardText(c.clipboard ? c.clipboard : "");
    focus(c.text, c.caret, c.anchor);
    for (const Input &in : c.frames) EXPECT_EQ(run(in), 0);
    EXPECT_EQ(buf(), c.want);
    EXPECT_EQ(g_field.fieldCur, c.wantCaret);
    EXPECT_EQ(g_field.fieldAnchor, c.wantAnchor);
    EXPECT_EQ(g_studio.activeField, 1);
    EXPECT_TRUE(g_field.fieldKeysUsed);
  }
}

TEST_F(StudioWidgets, TypedCodepointsAreEncoded) {
  focus("", 0, 0);
  gfx_input_char(0xe9);    // e-acute
  gfx_input_char(0x20ac);  // euro sign
  gfx_input_char(9);       // below 32: dropped
  run({});
  EXPECT_EQ(buf(), kE + "\xe2\x82\xac");
}

// Undo steps back a word at a time: an entry before the first character and at every space.
TEST_F(StudioWidgets, UndoStepsBackAWordAtATime) {
  focus("", 0, 0);
  run({{}, {}, "ab cd"});
  ASSERT_EQ(buf(), "ab cd");
  run({kCtrl, {KEY_Z}, ""});
  EXPECT_EQ(buf(), "ab");
  run({kCtrl, {KEY_Z}, ""});
  EXPECT_EQ(buf(), "");
  EXPECT_EQ(g_field.fieldUndoN, 0);
}

TEST_F(StudioWidgets, SeventeenthUndoEntryDropsTheOldest) {
  focus("", 0, 0);
  for (int i = 1; i <= 17; i++) {
    snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%d", i);
    field_save_undo();
  }
  EXPECT_EQ(g_field.fieldUndoN, 16);
  std::string got;
  for (int i = 0; i < 17; i++) {
    run({kCtrl, {KEY_Z}, ""});
    got += buf() + ",";
  }
  // Entry "1" was dropped: the last undo leaves "2" and the 17th does nothing.
  EXPECT_EQ(got, "17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,2,");
}

TEST_F(StudioWidgets, InsertionsStopAtWholeCharactersWithin1023Bytes) {
  struct Case {
    int fill;           // bytes of 'a' already in the field
    std::string add;
    int wantLen;
  } cases[] = {
      {1022, kE, 1022},         // the e-acute would end at 1024: left out whole
      {1021, kE, 1023},         // fits exactly
      {1021, "x" + kE, 1022},   // x fits, the e-acute after it does not
      {0, std::string(1022, 'b') + kE, 1022},
      {1023, "y", 1023},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fill);
    focus(std::string(c.fill, 'a'), c.fill, c.fill);
    field_insert(c.add.c_str());
    EXPECT_EQ((int)strlen(g_field.fieldBuf), c.wantLen);
    EXPECT_EQ(g_field.fieldCur, c.wantLen);
    EXPECT_EQ(g_field.fieldAnchor, c.wantLen);
  }
}

// ---- Focus, commit and Escape ----

TEST_F(StudioWidgets, CommitKeysCopyTheTextOut) {
  for (int key : {KEY_ENTER, KEY_KP_ENTER, KEY_TAB}) {
    SCOPED_TRACE(key);
    focus("new", 3, 3);
    EXPECT_EQ(run({{}, {key}, ""}), 1);
    EXPECT_STREQ(out, "new");
    EXPECT_EQ(g_studio.activeField, -1);
    EXPECT_EQ(g_field.fieldLastId, -1);
  }
}

TEST_F(StudioWidgets, EscapeGivesUpWithoutCommitting) {
  focus("edited", 6, 6);
  EXPECT_EQ(run({{}, {KEY_ESCAPE}, ""}), 0);
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(g_studio.activeField, -1);
  EXPECT_EQ(g_field.fieldLastId, -1);
}

TEST_F(StudioWidgets, PressOutsideCommitsEvenWhenAnotherWidgetTookIt) {
  focus("kept", 4, 4);
  gfx_input_mouse_move(350, 200);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  g_studio.mouseTaken = 1;  // a widget drawn earlier took the click
  EXPECT_EQ(text_field(1, kField, "", out, sizeof out), 1);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(g_studio.activeField, -1);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
}

TEST_F(StudioWidgets, CommitCutsOnACharacterBoundary) {
  focus("ab" + kE, 4, 4);
  char small[4] = "zzz";
  gfx_input_key(KEY_ENTER, true);
  gfx_input_poll();
  g_studio.mouseTaken = 0;
  EXPECT_EQ(text_field(1, kField, "", small, sizeof small), 1);
  gfx_input_key(KEY_ENTER, false);
  gfx_input_poll();
  EXPECT_STREQ(small, "ab");  // three bytes of room would split the e-acute
}

TEST_F(StudioWidgets, ClickFocusesAndPlacesTheCaret) {
  // The field shows "hello"; a click right of the whole text puts the caret at the end.
  EXPECT_EQ(click(180, "hello"), 0);
  EXPECT_EQ(g_studio.activeField, 1);
  EXPECT_EQ(buf(), "hello");
  EXPECT_EQ(g_field.fieldCur, 5);
  EXPECT_EQ(g_field.fieldAnchor, 5);
  EXPECT_EQ(g_field.fieldUndoN, 0);
  EXPECT_EQ(g_field.fieldDragging, 0);  // the release ended the drag
  // A later click, past the double-click time, just inside "he|llo" moves the caret there.
  gfx_clock_advance(1);
  click(x_at(2) + 0.4f, "hello");
  EXPECT_EQ(g_field.fieldCur, 2);
  EXPECT_EQ(g_field.fieldAnchor, 2);
  // Shift keeps the anchor.
  gfx_clock_advance(1);
  gfx_input_key(KEY_LEFT_SHIFT, true);
  click(x_at(4) + 0.4f, "hello");
  gfx_input_key(KEY_LEFT_SHIFT, false);
  gfx_input_poll();
  EXPECT_EQ(g_field.fieldCur, 4);
  EXPECT_EQ(g_field.fieldAnchor, 2);
}

TEST_F(StudioWidgets, ClickAlreadyTakenDoesNotFocus) {
  click(50, "hello", true);
  EXPECT_EQ(g_studio.activeField, -1);
}

TEST_F(StudioWidgets, DoubleClickSelectsAWordTripleClickEverything) {
  const std::string text = "x.foo_bar baz";
  focus(text, 0, 0);
  float x = x_at(6) + 0.4f;  // inside "foo_bar"
  click(x);
  gfx_clock_advance(0.2);
  click(x);
  EXPECT_EQ(g_field.fieldAnchor, 2);
  EXPECT_EQ(g_field.fieldCur, 9);
  gfx_clock_advance(0.2);
  click(x);
  EXPECT_EQ(g_field.fieldAnchor, 0);
  EXPECT_EQ(g_field.fieldCur, (int)text.size());
  // A click after the multi-click time starts counting again.
  gfx_clock_advance(0.5);
  click(x);
  EXPECT_EQ(g_field.fieldCur, 6);
  EXPECT_EQ(g_field.fieldAnchor, 6);
}

TEST_F(StudioWidgets, DragExtendsTheSelection) {
  focus("abcdef", 0, 0);
  gfx_clock_advance(1);
  gfx_input_mouse_move(x_at(1) + 0.4f, 22);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  run({});
  gfx_input_mouse_move(x_at(4) + 0.4f, 22);
  run({});
  EXPECT_EQ(g_field.fieldAnchor, 1);
  EXPECT_EQ(g_field.fieldCur, 4);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  run({});
  EXPECT_EQ(g_field.fieldDragging, 0);
}

TEST_F(StudioWidgets, IndexAtStepsOverWholeCharacters) {
  focus("a" + kE + kE + "b", 0, 0);
  std::vector<int> seen;
  for (float x = -5; x < prefix_w(6) + 5; x += 0.5f) {
    int i = field_index_at(x);
    EXPECT_TRUE(i == 0 || i == 1 || i == 3 || i == 5 || i == 6) << i;
  }
  EXPECT_EQ(field_index_at(1e6f), 6);
  EXPECT_EQ(field_index_at(-1e6f), 0);
}

// ---- Drawing and the click rule ----

TEST_F(StudioWidgets, ScissorRectangleRounding) {
  struct Case {
    int scaling;
    float scale;
    int want[4];
  } cases[] = {{1, 1.5f, {15, 30, 8, 11}}, {0, 1.5f, {10, 20, 5, 7}}, {1, 1.0f, {10, 20, 6, 8}}};
  for (const Case &c : cases) {
    g_ui_scaling = c.scaling, g_ui_scale = c.scale;
    int got[4];
    ui_scissor_rect({10.2f, 20.3f, 5.1f, 7.1f}, got);
    EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(c.want, c.want + 4));
  }
  g_ui_scaling = 0, g_ui_scale = 1;
}

// Without an interface font loaded the text is drawn in the graphics layer's default font; once
// the frame has one, in that one. Widths scale with the size (spacing 0).
TEST_F(StudioWidgets, TextUsesTheInterfaceFontOrTheDefault) {
  const Font saved = g_studio.font;
  g_studio.font = Font{};
  auto draws = capture_draws([] { ui_text("Ab", 5, 5, 14, UI_TEXT); });
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].textureId, GetFontDefault().texture.id);
  EXPECT_NEAR(ui_text_w("Ab", 28), 2 * ui_text_w("Ab", 14), 0.01);
  EXPECT_EQ(ui_text_w("", 14), 0);

  Image img = GenImageColor(8, 8, WHITE);
  g_studio.font = GetFontDefault();
  g_studio.font.texture = LoadTextureFromImage(img);
  UnloadImage(img);
  draws = capture_draws([] { ui_text("Ab", 5, 5, 14, UI_TEXT); });
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].textureId, g_studio.font.texture.id);
  EXPECT_NE(draws[0].textureId, GetFontDefault().texture.id);
  UnloadTexture(g_studio.font.texture);
  g_studio.font = saved;
}

TEST_F(StudioWidgets, FmtTrimsZeros) {
  const std::pair<double, const char *> cases[] = {
      {-0.0004, "0"}, {12.25, "12.25"}, {100, "100"}, {1.5, "1.5"}, {2, "2"}, {-3.1, "-3.1"}, {0.0005, "0.001"}, {-0.0, "0"},
      {1e20, "100000000000000000000"}};
  for (auto [v, want] : cases) {
    char b[400];
    fmt(b, sizeof b, v);
    EXPECT_STREQ(b, want) << v;
  }
  // The largest double has 309 digits before the point: written whole, the point trimmed.
  char big[400];
  fmt(big, sizeof big, -1.7976931348623157e308);
  EXPECT_EQ(strlen(big), 310u);
  EXPECT_EQ(strchr(big, '.'), nullptr);
  char tiny[3];
  fmt(tiny, sizeof tiny, 12.5);
  EXPECT_STREQ(tiny, "12");
}

TEST_F(StudioWidgets, SmallButtonDrawsAndTakesTheClick) {
  const Rectangle r = {20, 40, 80, 24};
  auto draws = capture_draws([&] { small_button(r, "OK"); });
  expect_rect(bounds_in(draws, UI_FILL), {20, 40, 80, 24});
  expect_rect(bounds_in(draws, UI_LINE), {20, 40, 80, 24});
  EXPECT_LT(bounds_in(draws, UI_HOVER).width, 0);
  Rectangle text = bounds_in(draws, UI_TEXT);
  EXPECT_NEAR(text.x + text.width / 2, 60, 3);  // the label is centred

  mouse(30, 50);
  draws = capture_draws([&] { small_button(r, "OK"); });
  expect_rect(bounds_in(draws, UI_HOVER), {20, 40, 80, 24});

  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  g_studio.mouseTaken = 0;
  EXPECT_EQ(small_button(r, "OK"), 1);
  EXPECT_EQ(g_studio.mouseTaken, 1);
  EXPECT_EQ(small_button(r, "OK"), 0);  // a second widget under the same click gets nothing
  EXPECT_EQ(checkbox(r, 0), 0);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
}

TEST_F(StudioWidgets, CheckboxOutlineAndTick) {
  const Rectangle r = {100, 100, 16, 16};
  auto draws = capture_draws([&] { checkbox(r, 0); });
  expect_rect(bounds_in(draws, UI_LINE), r);
  EXPECT_LT(bounds_in(draws, UI_TEXT).width, 0);  // no tick
  mouse(108, 108);
  draws = capture_draws([&] { checkbox(r, 1); });
  expect_rect(bounds_in(draws, UI_FILL), r);
  expect_rect(bounds_in(draws, g_studio.ed_accent), r);
  // The tick runs from (x + 3, y + 8) through (x + 7, y + 12) to (x + 13, y + 3), 2.5 thick.
  Rectangle tick = bounds_in(draws, UI_TEXT);
  EXPECT_NEAR(tick.x, 103, 1.3);
  EXPECT_NEAR(tick.x + tick.width, 113, 1.3);
  EXPECT_NEAR(tick.y, 103, 1.3);
  EXPECT_NEAR(tick.y + tick.height, 112, 1.3);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  g_studio.mouseTaken = 0;
  EXPECT_EQ(checkbox(r, 1), 1);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
}

TEST_F(StudioWidgets, PanelHeaderBarTitleAndLine) {
  auto draws = capture_draws([&] { panel_header(50, 60, 200, "Explorer"); });
  expect_rect(bounds_in(draws, UI_HEADER), {50, 60, 200, 22});
  expect_rect(bounds_in(draws, UI_LINE), {50, 82, 200, 1});
  Rectangle title = bounds_in(draws, UI_TEXT);
  EXPECT_NEAR(title.x + title.width / 2, 150, 3);
  EXPECT_GE(title.y, 60);
  EXPECT_LE(title.y + title.height, 82);
}

TEST_F(StudioWidgets, FocusedFieldDrawsSelectionAndOutline) {
  focus("hello", 4, 1);
  auto draws = capture_draws([&] { run({}); });
  expect_rect(bounds_in(draws, g_studio.ed_accent), kField);
  Rectangle sel = bounds_in(draws, UI_SELECT);
  EXPECT_NEAR(sel.x, kField.x + 4 + prefix_w(1), 0.01);
  EXPECT_NEAR(sel.width, prefix_w(4) - prefix_w(1) + 1, 0.01);
  EXPECT_NEAR(sel.y, kField.y + 3, 0.01);
  EXPECT_NEAR(sel.height, kField.height - 6, 0.01);
  // The selection and the text are clipped to the field (in pixels, y counted from the bottom).
  int clipped = 0;
  for (const GfxDrawCall &d : draws) {
    bool content = false;
    for (Color c : d.colors) content = content || same(c, UI_SELECT) || same(c, UI_TEXT);
    if (!content) continue;
    clipped++;
    EXPECT_TRUE(d.scissor);
    EXPECT_EQ(std::vector<int>(d.scissorRect, d.scissorRect + 4), std::vector<int>({10, 300 - 34, 200, 24}));
  }
  EXPECT_GT(clipped, 0);
}

// The caret blinks at 2 Hz: shown in the first half of each second, hidden in the second half
// unless something is selected. With an empty text the caret is the only thing in text colour.
TEST_F(StudioWidgets, CaretBlinksWhileNothingIsSelected) {
  struct Row {
    double time;
    bool selected;
    bool shown;
  } rows[] = {{200.0, false, true}, {200.49, false, true}, {200.5, false, false}, {200.99, false, false},
              {200.75, true, true}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.time);
    focus(r.selected ? "ab" : "", 0, r.selected ? 2 : 0);
    gfx_clock_set(r.time);
    auto draws = capture_draws([&] { run({}); });
    Rectangle caret = bounds_in(draws, UI_TEXT);
    if (!r.selected) {
      if (r.shown) expect_rect(caret, {kField.x + 4, kField.y + 3, 1, kField.height - 6});
      else EXPECT_LT(caret.width, 0);
    } else {
      EXPECT_GT(caret.width, 0);
    }
  }
}

TEST_F(StudioWidgets, LongTextScrollsToKeepTheCaretVisible) {
  focus(std::string(100, 'w'), 100, 100);
  run({});
  float caretX = prefix_w(100);
  ASSERT_GT(caretX, kField.width);
  EXPECT_NEAR(g_field.fieldScroll, caretX - (kField.width - 10), 0.01);
  run({{}, {KEY_HOME}, ""});
  EXPECT_EQ(g_field.fieldScroll, 0);
}

TEST_F(StudioWidgets, TabScrollMovesByTheWheelAndClamps) {
  const Rectangle r = {0, 100, 300, 100};
  g_studio.btScroll[1] = 0;
  mouse(50, 150);
  struct Step {
    float wheel;
    float content;
    float want;
  } steps[] = {
      {0, 50, 0},       // shorter than the rectangle: stays at 0
      {-1, 50, 0},
      {-1, 400, 54},    // a notch down scrolls 54 on
      {-10, 400, 306},  // at most content - height + 6
      {2, 400, 198},    // wheel up scrolls back
  };
  for (const Step &s : steps) {
    if (s.wheel != 0) gfx_input_wheel(0, s.wheel);
    gfx_input_poll();
    EXPECT_FLOAT_EQ(tab_scroll(1, r, s.content), s.want);
  }
  mouse(350, 50);  // outside: the wheel leaves the offset alone
  gfx_input_wheel(0, -1);
  gfx_input_poll();
  EXPECT_FLOAT_EQ(tab_scroll(1, r, 400), 198);
  EXPECT_FLOAT_EQ(tab_scroll(-1, r, 400), 0);
  EXPECT_FLOAT_EQ(tab_scroll(TAB_COUNT, r, 400), 0);
}

TEST_F(StudioWidgets, BarButtonTakesThePressWhateverWasTaken) {
  g_studio.menuH = 32;
  mouse(123, 16);  // over the button at x 100
  auto draws = capture_draws([&] { bar_button(100, 2); });
  expect_rect(bounds_in(draws, Color{196, 43, 28, 255}), {100, 0, 46, 32});
  EXPECT_GT(bounds_in(draws, WHITE).width, 0);
  draws = capture_draws([&] { bar_button(100, 0); });
  expect_rect(bounds_in(draws, UI_HOVER), {100, 0, 46, 32});
  mouse(300, 16);
  draws = capture_draws([&] { bar_button(100, 1); });
  expect_rect(bounds_in(draws, Color{44, 44, 47, 255}), {100, 0, 46, 32});
  mouse(123, 16);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  g_studio.mouseTaken = 1;
  EXPECT_EQ(bar_button(100, 2), 1);
  EXPECT_EQ(bar_button(200, 2), 0);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
  g_studio.menuH = 24;
}

} // namespace
