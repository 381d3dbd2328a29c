// test_textedit.cpp - The text-edit widget through the graphics layer's scripted input, clock and
// clipboard: keys as tables of frames, clicks and drags over measured text, and the caret and
// selection rectangles read back from the capture backend. Texts with multi-byte characters
// pin that the caret never stands inside one.
#include "textedit.h"

#include "drawcapture.h"
#include "gfx_test.h"
#include "raylib.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCap = 8192;

// One frame of keyboard input: keys held through the frame (modifiers), keys tapped in it, and
// typed characters.
struct Frame {
  std::vector<int> held;
  std::vector<int> tap;
  std::vector<int> typed;
};

const std::vector<int> kCtrl = {KEY_LEFT_CONTROL};
const std::vector<int> kShift = {KEY_LEFT_SHIFT};
const std::vector<int> kCtrlShift = {KEY_RIGHT_CONTROL, KEY_RIGHT_SHIFT};

std::vector<int> chars(const char *ascii) { return std::vector<int>(ascii, ascii + std::strlen(ascii)); }

class TextEdit : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 200, "textedit");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady());
    gfx_clock_set(10);
    SetClipboardText("");
    std::memset(buf, 0, sizeof buf);
    state = TextEditState{};
  }
  void TearDown() override {
    te_free(&state);
    gfx_clock_release();
  }

  // Sets the text and the selection.
  void start(const std::string &text, int caret, int anchor) {
    ASSERT_LT(text.size(), sizeof buf);
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    te_reset(&state, buf);
    state.caret = caret;
    state.anchor = anchor;
  }

  // Runs one frame of keys through te_keys, then lets every key go in a frame of its own.
  int frame(const Frame &f, int capacity = kCap, int multiLine = 0, int noSpaces = 0) {
    for (int k : f.held) gfx_input_key(k, true);
    for (int k : f.tap) gfx_input_key(k, true);
    for (int c : f.typed) gfx_input_char(c);
    gfx_input_poll();
    int bits = te_keys(&state, buf, capacity, multiLine, noSpaces);
    for (int k : f.held) gfx_input_key(k, false);
    for (int k : f.tap) gfx_input_key(k, false);
    gfx_input_poll();
    return bits;
  }

  char buf[kCap] = {};
  TextEditState state{};
};

// ---- Keys ----

struct KeyCase {
  const char *name;
  std::string text;
  int caret, anchor;
  const char *clipboard; // put on the clipboard first; null leaves it empty
  int capacity, multiLine, noSpaces;
  std::vector<Frame> frames;
  std::string want;
  int wantCaret, wantAnchor;
  int wantBits; // of the last frame
};

TEST_F(TextEdit, KeysEditTheBuffer) {
  const std::string e = "\xc3\xa9"; // e with acute accent: two bytes
  const KeyCase cases[] = {
      {"typing replaces the selection", "hello world", 11, 6, nullptr, kCap, 0, 0,
       {{{}, {}, chars("xy")}}, "hello xy", 8, 8, TE_CHANGED},
      {"typed characters save once, before the first", "ab", 2, 2, nullptr, kCap, 0, 0,
       {{{}, {}, chars("cd")}, {kCtrl, {KEY_Z}, {}}}, "ab", 2, 2, TE_CHANGED},
      {"control+z twice returns to the edited text", "ab", 2, 2, nullptr, kCap, 0, 0,
       {{{}, {}, chars("c")}, {kCtrl, {KEY_Z}, {}}, {kCtrl, {KEY_Z}, {}}}, "abc", 3, 3, TE_CHANGED},
      {"control+z without a saved text does nothing", "abc", 1, 1, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_Z}, {}}}, "abc", 1, 1, 0},
      {"backspace at 0 reports a change and deletes nothing", "abc", 0, 0, nullptr, kCap, 0, 0,
       {{{}, {KEY_BACKSPACE}, {}}}, "abc", 0, 0, TE_CHANGED},
      {"control+backspace removes the last word", "hello world", 11, 11, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_BACKSPACE}, {}}}, "hello ", 6, 6, TE_CHANGED},
      {"control+right skips spaces and a word", "  abc def", 0, 0, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_RIGHT}, {}}}, "  abc def", 5, 5, 0},
      {"left collapses a selection to its left end", "hello", 4, 1, nullptr, kCap, 0, 0,
       {{{}, {KEY_LEFT}, {}}}, "hello", 1, 1, 0},
      {"shift+left grows the selection", "hello", 4, 4, nullptr, kCap, 0, 0,
       {{kShift, {KEY_LEFT}, {}}, {kCtrlShift, {KEY_LEFT}, {}}}, "hello", 0, 4, 0},
      {"right collapses to the right end, both arrows: right counts", "hello", 1, 3, nullptr, kCap, 0, 0,
       {{{}, {KEY_LEFT, KEY_RIGHT}, {}}}, "hello", 3, 3, 0},
      {"home and end override the arrows, end wins", "hello", 2, 2, nullptr, kCap, 0, 0,
       {{{}, {KEY_LEFT, KEY_HOME, KEY_END}, {}}}, "hello", 5, 5, 0},
      {"delete removes one character, control+delete a word", "ab cd ef", 0, 0, nullptr, kCap, 0, 0,
       {{{}, {KEY_DELETE}, {}}, {kCtrl, {KEY_DELETE}, {}}, {kCtrl, {KEY_DELETE}, {}}}, " ef", 0, 0, TE_CHANGED},
      {"paste: a CR LF b in a single-line field", "", 0, 0, "a\r\nb", kCap, 0, 0,
       {{kCtrl, {KEY_V}, {}}}, "a b", 3, 3, TE_CHANGED},
      {"paste: a CR LF b in a multi-line field", "", 0, 0, "a\r\nb", kCap, 1, 0,
       {{kCtrl, {KEY_V}, {}}}, "a\nb", 3, 3, TE_CHANGED},
      {"paste: a CR LF b with no spaces", "", 0, 0, "a\r\nb", kCap, 0, 1,
       {{kCtrl, {KEY_V}, {}}}, "ab", 2, 2, TE_CHANGED},
      {"paste drops control characters and replaces the selection", "xyz", 0, 3, "p\tq\x01", kCap, 0, 0,
       {{kCtrl, {KEY_V}, {}}}, "pq", 2, 2, TE_CHANGED},
      {"a typed character outside printable ASCII does nothing", "ab", 2, 2, nullptr, kCap, 0, 0,
       {{{}, {}, {0xe9, 9, 127}}}, "ab", 2, 2, 0},
      {"an empty clipboard pastes nothing and keeps the selection", "abc", 0, 2, "", kCap, 0, 0,
       {{kCtrl, {KEY_V}, {}}}, "abc", 0, 2, 0},
      {"pasting a character outside ASCII works", "ab", 2, 2, "\xc3\xa9", kCap, 0, 0,
       {{kCtrl, {KEY_V}, {}}}, "ab" + e, 4, 4, TE_CHANGED},
      {"no-spaces mode drops typed spaces", "", 0, 0, nullptr, kCap, 0, 1,
       {{{}, {}, chars("a b")}}, "ab", 2, 2, TE_CHANGED},
      {"typing stops at the capacity", "abc", 3, 3, nullptr, 5, 0, 0,
       {{{}, {}, chars("xyz")}}, "abcx", 4, 4, TE_CHANGED},
      {"control+a selects all", "hello", 2, 2, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_A}, {}}}, "hello", 5, 0, 0},
      {"control+x cuts the selection", "hello", 1, 4, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_X}, {}}}, "ho", 1, 1, TE_CHANGED},
      {"control+x without a selection does nothing", "hello", 1, 1, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_X}, {}}}, "hello", 1, 1, 0},
      {"enter reports enter, escape escape", "hi", 2, 2, nullptr, kCap, 1, 0,
       {{{}, {KEY_ENTER, KEY_ESCAPE}, {}}}, "hi", 2, 2, TE_ENTER | TE_ESCAPE},
      {"keypad enter reports enter", "hi", 2, 2, nullptr, kCap, 0, 0,
       {{{}, {KEY_KP_ENTER}, {}}}, "hi", 2, 2, TE_ENTER},
      {"shift+enter breaks the line in a multi-line field", "hi", 1, 1, nullptr, kCap, 1, 0,
       {{kShift, {KEY_ENTER}, {}}}, "h\ni", 2, 2, TE_CHANGED},
      {"shift+enter in a single-line field is enter", "hi", 1, 1, nullptr, kCap, 0, 0,
       {{kShift, {KEY_ENTER}, {}}}, "hi", 1, 1, TE_ENTER},
      {"caret and anchor beyond the text come back to its end", "abc", 99, -4, nullptr, kCap, 0, 0,
       {{}}, "abc", 3, 0, 0},
      // Characters of more than one byte: the caret steps over them whole.
      {"backspace after a pasted e-acute removes both bytes", "a", 1, 1, "\xc3\xa9", kCap, 0, 0,
       {{kCtrl, {KEY_V}, {}}, {{}, {KEY_BACKSPACE}, {}}}, "a", 1, 1, TE_CHANGED},
      {"left and right step over a whole character", "a" + e + "b", 4, 4, nullptr, kCap, 0, 0,
       {{{}, {KEY_LEFT}, {}}, {{}, {KEY_LEFT}, {}}, {kShift, {KEY_RIGHT}, {}}}, "a" + e + "b", 3, 1, 0},
      {"delete removes a whole character", e + "b", 0, 0, nullptr, kCap, 0, 0,
       {{{}, {KEY_DELETE}, {}}}, "b", 0, 0, TE_CHANGED},
      {"a caret inside a character snaps to its start", "a" + e, 2, 2, nullptr, kCap, 0, 0,
       {{{}, {}, chars("x")}}, "ax" + e, 2, 2, TE_CHANGED},
      {"control+backspace takes a word of accented letters", "abc d" + e + "f", 8, 8, nullptr, kCap, 0, 0,
       {{kCtrl, {KEY_BACKSPACE}, {}}}, "abc ", 4, 4, TE_CHANGED},
      {"a paste cut to the capacity keeps whole characters", "", 0, 0, "\xc3\xa9\xc3\xa9", 4, 0, 0,
       {{kCtrl, {KEY_V}, {}}}, e, 2, 2, TE_CHANGED},
      {"no room for a whole character inserts nothing", "", 0, 0, "\xe2\x82\xac", 3, 0, 0, // a 3-byte euro in room for 2
       {{kCtrl, {KEY_V}, {}}}, "", 0, 0, TE_CHANGED},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetClipboardText(c.clipboard ? c.clipboard : "");
    start(c.text, c.caret, c.anchor);
    int bits = 0;
    for (const Frame &f : c.frames) bits = frame(f, c.capacity, c.multiLine, c.noSpaces);
    EXPECT_EQ(std::string(buf), c.want);
    EXPECT_EQ(state.caret, c.wantCaret);
    EXPECT_EQ(state.anchor, c.wantAnchor);
    EXPECT_EQ(bits, c.wantBits);
    te_free(&state);
  }
}

TEST_F(TextEdit, CopyAndCutFillTheClipboard) {
  start("hello world", 6, 11);
  EXPECT_EQ(frame({kCtrl, {KEY_C}, {}}), 0);
  EXPECT_STREQ(GetClipboardText(), "world");
  EXPECT_STREQ(buf, "hello world");
  state.anchor = 0, state.caret = 5;
  EXPECT_EQ(frame({kCtrl, {KEY_X}, {}}), TE_CHANGED);
  EXPECT_STREQ(GetClipboardText(), "hello");
  EXPECT_STREQ(buf, " world");
  // The cut is undone, and the clipboard pastes it back at the caret.
  EXPECT_EQ(frame({kCtrl, {KEY_Z}, {}}), TE_CHANGED);
  EXPECT_STREQ(buf, "hello world");
  state.caret = state.anchor = 0;
  frame({kCtrl, {KEY_V}, {}});
  EXPECT_STREQ(buf, "hellohello world");
}

// Copies and pastes carry at most 4095 bytes, and never half of a character: 4094 letters and a
// two-byte character are 4096 bytes, of which 4094 are taken.
TEST_F(TextEdit, ClipboardLimitKeepsWholeCharacters) {
  std::string big(4094, 'a');
  big += "\xc3\xa9";
  start(big, (int)big.size(), 0);
  frame({kCtrl, {KEY_C}, {}});
  EXPECT_EQ(std::string(GetClipboardText()), std::string(4094, 'a'));

  SetClipboardText(big.c_str());
  start("", 0, 0);
  frame({kCtrl, {KEY_V}, {}});
  EXPECT_EQ(std::string(buf), std::string(4094, 'a'));
}

// Texts of 1024 bytes or more are not saved for undo; the edit itself goes through.
TEST_F(TextEdit, LongTextIsEditedWithoutUndo) {
  start(std::string(1024, 'a'), 1024, 1024);
  EXPECT_EQ(frame({{}, {}, chars("b")}), TE_CHANGED);
  EXPECT_EQ(state.undoValid, 0);
  EXPECT_EQ(frame({kCtrl, {KEY_Z}, {}}), 0);
  EXPECT_EQ(std::string(buf), std::string(1024, 'a') + "b");
  // One byte shorter is saved.
  start(std::string(1023, 'a'), 1023, 1023);
  frame({{}, {}, chars("b")});
  EXPECT_EQ(state.undoValid, 1);
  frame({kCtrl, {KEY_Z}, {}});
  EXPECT_EQ(std::string(buf), std::string(1023, 'a'));
}

// Undo after a long paste: the undo copy takes the whole pasted text, so undoing twice brings
// back all 3,000 bytes (and a third undo the short text again).
TEST_F(TextEdit, UndoTwiceAfterALongPasteLosesNothing) {
  std::string pasted;
  for (int i = 0; i < 3000; i++) pasted += (char)('a' + i % 26);
  SetClipboardText(pasted.c_str());
  start("xy", 2, 2);
  frame({kCtrl, {KEY_V}, {}});
  ASSERT_EQ(std::string(buf), "xy" + pasted);
  frame({kCtrl, {KEY_Z}, {}});
  EXPECT_EQ(std::string(buf), "xy");
  EXPECT_EQ(frame({kCtrl, {KEY_Z}, {}}), TE_CHANGED);
  EXPECT_EQ(std::string(buf), "xy" + pasted);
  EXPECT_EQ(state.caret, 3002);
  frame({kCtrl, {KEY_Z}, {}});
  EXPECT_EQ(std::string(buf), "xy");
  // Undone into a smaller field, the text is cut to its capacity on a character boundary.
  start("\xc3\xa9\xc3\xa9", 4, 4);
  frame({{}, {KEY_BACKSPACE}, {}});
  ASSERT_STREQ(buf, "\xc3\xa9");
  frame({kCtrl, {KEY_Z}, {}}, 4);
  EXPECT_STREQ(buf, "\xc3\xa9");
  EXPECT_EQ(state.caret, 2);
}

// ---- Mouse ----

class TextEditMouse : public TextEdit {
protected:
  void SetUp() override {
    TextEdit::SetUp();
    font = GetFontDefault();
  }
  // The screen x of caret position i of text drawn from kX: the width of its first i bytes.
  float x_of(const std::string &text, int i) const {
    return kX + MeasureTextEx(font, text.substr(0, (size_t)i).c_str(), kSize, 0).x;
  }
  // A left press (and release, unless held) at x, t seconds after the previous one; Shift held
  // when shift.
  void click(const std::string &text, float x, double t, bool hold = false, bool shift = false) {
    gfx_clock_advance(t);
    if (shift) gfx_input_key(KEY_LEFT_SHIFT, true);
    gfx_input_mouse_move(x, 10);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    te_mouse(&state, text.c_str(), font, kSize, kX, kRect);
    if (shift) gfx_input_key(KEY_LEFT_SHIFT, false);
    if (hold) return;
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
    te_mouse(&state, text.c_str(), font, kSize, kX, kRect);
  }
  // Moves the pointer while the button stays as it is.
  void move(const std::string &text, float x) {
    gfx_input_mouse_move(x, 10);
    gfx_input_poll();
    te_mouse(&state, text.c_str(), font, kSize, kX, kRect);
  }

  static constexpr float kX = 10, kSize = 20;
  static constexpr Rectangle kRect = {0, 0, 300, 30};
  Font font{};
};

TEST_F(TextEditMouse, ClicksPlaceSelectAndDrag) {
  const std::string text = "hello world";
  start(text, 0, 0);
  // Nearest position: 40 % of the way from 3 to 4 is nearer 3; 60 % is nearer 4.
  click(text, x_of(text, 3) + 0.4f * (x_of(text, 4) - x_of(text, 3)), 1);
  EXPECT_EQ(state.caret, 3);
  EXPECT_EQ(state.anchor, 3);
  click(text, x_of(text, 3) + 0.6f * (x_of(text, 4) - x_of(text, 3)), 1);
  EXPECT_EQ(state.caret, 4);
  // Left of the text and right of it: the two ends.
  click(text, 1, 1);
  EXPECT_EQ(state.caret, 0);
  click(text, 290, 1);
  EXPECT_EQ(state.caret, 11);

  // A drag: the anchor stays where it was pressed, the caret follows while the button is down.
  click(text, x_of(text, 2), 1, true);
  EXPECT_EQ(state.dragging, 1);
  move(text, x_of(text, 7));
  EXPECT_EQ(state.anchor, 2);
  EXPECT_EQ(state.caret, 7);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  move(text, x_of(text, 9));
  EXPECT_EQ(state.dragging, 0);
  EXPECT_EQ(state.caret, 7);

  // A press outside the field's rectangle does nothing.
  gfx_clock_advance(1);
  gfx_input_mouse_move(100, 50);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  te_mouse(&state, text.c_str(), font, kSize, kX, kRect);
  EXPECT_EQ(state.caret, 7);
  EXPECT_EQ(state.anchor, 2);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
}

TEST_F(TextEditMouse, QuickClicksSelectWordThenAll) {
  const std::string text = "hello world";
  start(text, 0, 0);
  float inWorld = x_of(text, 8);
  struct Step {
    double after; // seconds since the previous press
    int caret, anchor, clicks;
  };
  const Step steps[] = {
      {1.0, 8, 8, 1},    // a single click places the caret
      {0.2, 11, 6, 2},   // the second quick click selects the word under the pointer
      {0.2, 11, 0, 3},   // the third selects everything
      {0.2, 11, 0, 4},   // a fourth quick one still selects everything
      {0.5, 8, 8, 1},    // a slow one starts again
      {0.39, 11, 6, 2},
  };
  for (const Step &s : steps) {
    click(text, inWorld, s.after);
    EXPECT_EQ(state.caret, s.caret) << "after " << s.after;
    EXPECT_EQ(state.anchor, s.anchor) << "after " << s.after;
    EXPECT_EQ(state.clicks, s.clicks) << "after " << s.after;
    EXPECT_EQ(state.dragging, 0);
  }
}

TEST_F(TextEditMouse, ShiftClickExtendsFromTheOldAnchor) {
  const std::string text = "hello world";
  start(text, 2, 2);
  click(text, x_of(text, 8), 1, false, true);
  EXPECT_EQ(state.anchor, 2);
  EXPECT_EQ(state.caret, 8);
  click(text, x_of(text, 5), 1, false, true);
  EXPECT_EQ(state.anchor, 2);
  EXPECT_EQ(state.caret, 5);
}

// The pointer only reaches character boundaries, and no further than position 4094.
TEST_F(TextEditMouse, PointerPositionsAreCharacterBoundaries) {
  const std::string text = "a\xc3\xa9\xc3\xa9z";
  start(text, 0, 0);
  for (float x = kX - 2; x < x_of(text, 6) + 4; x += 0.5f) {
    click(text, x, 1);
    EXPECT_TRUE(state.caret == 0 || state.caret == 1 || state.caret == 3 || state.caret == 5 || state.caret == 6)
        << "x " << x << " put the caret at byte " << state.caret;
  }
  const std::string longText(5000, 'i');
  start(longText, 0, 0);
  gfx_clock_advance(1);
  gfx_input_mouse_move(299, 10);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  te_mouse(&state, longText.c_str(), font, kSize, -1e6f, kRect); // the whole text is left of the pointer
  EXPECT_EQ(state.caret, 4094);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  gfx_input_poll();
}

// ---- Drawing ----

// The bounding rectangle of the vertices drawn in colour c.
Rectangle drawn_rect(const std::vector<GfxDrawCall> &draws, Color c, int *vertices) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  *vertices = 0;
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.positions.size(); i++) {
      Color v = d.colors[i];
      if (v.r != c.r || v.g != c.g || v.b != c.b || v.a != c.a) continue;
      ++*vertices;
      x0 = std::min(x0, d.positions[i].x), x1 = std::max(x1, d.positions[i].x);
      y0 = std::min(y0, d.positions[i].y), y1 = std::max(y1, d.positions[i].y);
    }
  return Rectangle{x0, y0, x1 - x0, y1 - y0};
}

TEST_F(TextEditMouse, DrawsSelectionAndBlinkingCaret) {
  const Color caret = {10, 20, 30, 255}, sel = {90, 150, 230, 110};
  const std::string text = "hello \xc3\xa9t\xc3\xa9";
  struct Case {
    const char *name;
    double time;
    int caretPos, anchorPos;
    int drawnAnchor; // -1: no selection drawn
    bool caretShown;
  };
  const Case cases[] = {
      {"caret on in the first half second", 10.2, 3, 3, -1, true},
      {"caret off in the second half second", 10.7, 3, 3, -1, false},
      {"selection from the anchor to the caret", 11.0, 1, 6, 6, true},
      {"selection with the caret on the right", 11.7, 6, 1, 1, false},
      {"positions beyond the text draw at its end", 12.0, 40, 40, -1, true},
      {"a position inside a character draws at its start", 12.0, 7, 7, -1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gfx_clock_set(c.time);
    state.caret = c.caretPos, state.anchor = c.anchorPos;
    std::vector<GfxDrawCall> draws =
        capture_draws([&] { te_draw(&state, text.c_str(), font, kSize, kX, 40, 22, caret, sel); });
    int n = 0;
    Rectangle r = drawn_rect(draws, caret, &n);
    int caretAt = std::clamp(c.caretPos, 0, (int)text.size());
    if (caretAt == 7) caretAt = 6;
    if (c.caretShown) {
      ASSERT_GT(n, 0);
      EXPECT_NEAR(r.x, x_of(text, caretAt), 1e-3);
      EXPECT_NEAR(r.width, 2, 1e-3);
      EXPECT_NEAR(r.y, 40, 1e-3);
      EXPECT_NEAR(r.height, 22, 1e-3);
    } else {
      EXPECT_EQ(n, 0);
    }
    r = drawn_rect(draws, sel, &n);
    if (c.drawnAnchor < 0) {
      EXPECT_EQ(n, 0);
    } else {
      float a = x_of(text, c.drawnAnchor), cx = x_of(text, caretAt);
      ASSERT_GT(n, 0);
      EXPECT_NEAR(r.x, std::min(a, cx), 1e-3);
      EXPECT_NEAR(r.width, std::abs(a - cx) + 1, 1e-3);
      EXPECT_NEAR(r.height, 22, 1e-3);
    }
  }
}

} // namespace
