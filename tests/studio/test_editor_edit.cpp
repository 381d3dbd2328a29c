// test_editor_edit.cpp - The script editor's editing through scripted keys, characters, clicks
// and the clock: undo runs and their limits, bracket closing, Backspace in indentation, the
// block-aware Enter that asks the compiler, comments, the clipboard, movement, find and go-to.
#include "editor/editor_test.h"

#include <cstring>

namespace {

// Sets the whole text and puts cursor and anchor at (line, col).
void set(ScriptDoc *d, const std::string &text, int line, int col) {
  // The text goes in first because the positions are meant for the new lines. Cursor and anchor
  // get the same place, so nothing is selected; a test that needs a selection moves one of the two
  // afterwards.
  ed_set_text(d, text.data(), text.size());
  d->curLine = d->ancLine = line;
  d->curCol = d->ancCol = col;
}

} // namespace

// An undo step ends when the kind of character changes or when typing pauses. The text is typed in
// two parts so that the extra pause falls just before the third character: "abc" with 1 s there
// gives the steps "ab" and "c".
TEST_F(EditorTest, RunsOfLikeEditsAreOneUndoStep) {
  struct Case {
    const char *text;
    double gap;      // seconds between characters
    double pauseAt2; // extra pause before the third character
    size_t steps;
  } cases[] = {
      {"abc", 0.1, 0, 1},   // one quick word run
      {"abc", 0.1, 1.0, 2}, // a pause of 1 s before "c"
      {"ab cd", 0.1, 0, 3}, // word, other, word
      {"a(b", 0.1, 0, 3},   // "(" is another kind
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("");
    std::string s = c.text;
    type(s.substr(0, 2), c.gap);
    gfx_clock_advance(c.pauseAt2);
    type(s.substr(2), c.gap);
    EXPECT_EQ(d->undo.size(), c.steps) << c.text << " pause " << c.pauseAt2;
    // Pressing Ctrl+Z once per counted step must lead back to the empty text, so the steps
    // together have to cover every typed character.
    for (size_t i = 0; i < c.steps; i++) key(KEY_Z, kEdCtrl);
    EXPECT_EQ(text(), "") << c.text;
  }
}

// From column 6 three Backspaces take f, e and d as one step and leave "abcgh" with the cursor at
// 3. Delete then takes g and the last Backspace takes c, each as its own step, since a change of
// direction ends the run. The three undos pass back through the same texts.
TEST_F(EditorTest, BackspaceRunIsOneStepAndADeleteStartsAnother) {
  ScriptDoc *d = open_text("abcdefgh");
  d->curCol = d->ancCol = 6;
  key(KEY_BACKSPACE);
  key(KEY_BACKSPACE);
  key(KEY_BACKSPACE);
  EXPECT_EQ(d->undo.size(), 1u);
  key(KEY_DELETE);
  EXPECT_EQ(d->undo.size(), 2u);
  key(KEY_BACKSPACE);
  EXPECT_EQ(d->undo.size(), 3u);
  EXPECT_EQ(text(), "ab" "h");
  key(KEY_Z, kEdCtrl);
  EXPECT_EQ(text(), "abch");
  key(KEY_Z, kEdCtrl);
  EXPECT_EQ(text(), "abcgh");
  key(KEY_Z, kEdCtrl);
  EXPECT_EQ(text(), "abcdefgh");
  EXPECT_EQ(cursor().col, 6);
}

TEST_F(EditorTest, TwoHundredSnapshotsAtMost) {
  ScriptDoc *d = open_text("");
  for (int i = 0; i < 201; i++) {
    // ED_KIND_NONE keeps the edits from joining into a run, so each pass stores its own snapshot.
    // The 201 snapshots would hold 0 to 200 characters; with the first one dropped, 200 undos end
    // at one "x".
    ed_before_edit(d, ED_KIND_NONE);
    ed_insert_text(d, "x");
  }
  EXPECT_EQ(d->undo.size(), 200u);
  int undos = 0;
  while (!d->undo.empty()) ed_undo(d), undos++;
  EXPECT_EQ(undos, 200);
  EXPECT_EQ(text(), "x") << "the oldest snapshot (the empty text) was dropped";
}

TEST_F(EditorTest, RedoBringsBackAndAnEditEmptiesIt) {
  ScriptDoc *d = open_text("one\n");
  d->curLine = d->ancLine = 1;
  type("two", 0.1);
  // Redo must restore the cursor as well as the text, so the position after typing is kept for
  // comparison.
  EdPos after = cursor();
  key(KEY_Z, kEdCtrl);
  EXPECT_EQ(text(), "one\n");
  key(KEY_Z, kEdCtrlShift);
  EXPECT_EQ(text(), "one\ntwo");
  EXPECT_EQ(cursor().line, after.line);
  EXPECT_EQ(cursor().col, after.col);
  key(KEY_Z, kEdCtrl);
  key(KEY_Y, kEdCtrl);
  EXPECT_EQ(text(), "one\ntwo");
  key(KEY_Z, kEdCtrl);
  // A new edit after an undo starts another branch: the undone "two" can no longer be redone, and
  // the Ctrl+Y that follows must leave "x" alone.
  type("x");
  EXPECT_TRUE(d->redo.empty());
  key(KEY_Y, kEdCtrl);
  EXPECT_EQ(text(), "one\nx");
}

// Undo positions keep the line and the column apart: line x 100000 + column in 32 bits
// overflows past 21,474 lines and misreads columns past 99,999.
TEST_F(EditorTest, UndoRestoresFarPositions) {
  struct Case {
    int lines, line, col;
  } cases[] = {{30000, 25000, 3}, {2, 1, 150000}};
  for (const Case &c : cases) {
    ed_test_reset();
    std::string text(static_cast<size_t>(c.lines - 1), '\n');
    ScriptDoc *d = open_text("");
    set(d, text, 0, 0);
    // The line is made ten bytes longer than the column, so the cursor stands inside the text and
    // not past its end.
    d->lines[(size_t)c.line] = std::string((size_t)c.col + 10, 'y');
    d->curLine = d->ancLine = c.line;
    d->curCol = d->ancCol = c.col;
    ed_before_edit(d, ED_KIND_NONE);
    ed_insert_text(d, "z");
    // The cursor is moved away first, so the checks below pass only if the undo itself puts the
    // position back.
    d->curLine = d->ancLine = d->curCol = d->ancCol = 0;
    ed_undo(d);
    EXPECT_EQ(d->curLine, c.line);
    EXPECT_EQ(d->curCol, c.col);
  }
}

// What stands right of the cursor decides whether a closer is added: the line's end, a space or
// another closer allows it, a letter does not. The cursor column is checked too, because stepping
// over a closer moves the cursor without changing the text.
TEST_F(EditorTest, BracketsCloseAndStepOver) {
  struct Case {
    const char *line;
    int col;
    const char *typed;
    const char *after;
    int cursorAfter;
  } cases[] = {
      {"x", 0, "(", "(x", 1},      // before a letter: no closer
      {"f", 1, "(", "f()", 2},     // at the line's end: closer, cursor between
      {"f", 1, "()", "f()", 3},    // then ")" steps over the closer
      {"a b", 1, "{", "a{} b", 2}, // before a space
      {"[]", 1, "[", "[[]]", 2},   // before a closer
      {"x", 1, ")", "x)", 2},      // a lone closer is typed
      {"x", 1, "\"", "x\"", 2},    // quotes are not closed
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("");
    set(d, c.line, 0, c.col);
    type(c.typed);
    EXPECT_EQ(text(), c.after) << c.line << " + " << c.typed;
    EXPECT_EQ(cursor().col, c.cursorAfter) << c.line << " + " << c.typed;
  }
}

// With only spaces before the cursor, Backspace goes back to the previous multiple of four: column
// 6 to 4, 5 to 4, 4 to 0. After other text it takes one character. Columns count bytes, so
// removing the two-byte é moves the cursor from 3 to 1.
TEST_F(EditorTest, BackspaceTakesIndentationByFours) {
  struct Case {
    const char *line;
    int col;
    const char *after;
    int cursorAfter;
  } cases[] = {
      {"    ", 4, "", 0},
      {"      x", 6, "    x", 4},
      {"     x", 5, "    x", 4},
      {"f()", 2, "f", 1},      // an empty pair goes together
      {"''", 1, "", 0},
      {"a\xC3\xA9", 3, "a", 1}, // a whole character
      {"  ab", 4, "  a", 3},
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("");
    set(d, c.line, 0, c.col);
    key(KEY_BACKSPACE);
    EXPECT_EQ(text(), c.after) << "\"" << c.line << "\" at " << c.col;
    EXPECT_EQ(cursor().col, c.cursorAfter) << "\"" << c.line << "\" at " << c.col;
  }
}

// This test uses the engine fixture because Enter asks the compiler whether a block is still open.
// The new line is indented four columns deeper than the line that opens the block, and the closer
// returns to the opener's indent: with two spaces before "if", the cursor lands at 6 and "end" at
// 2.
TEST_F(EditorEngineTest, EnterOpensBlocksAndClosesWhatTheCompilerSaysIsOpen) {
  struct Case {
    const char *text; // "|" marks the cursor
    const char *after;
    int line, col;    // cursor afterwards
  } cases[] = {
      {"if x then|", "if x then\n    \nend", 1, 4},
      {"  if x then|", "  if x then\n      \n  end", 1, 6},
      {"if x then|\nend", "if x then\n    \nend", 1, 4},  // an end follows: none added
      {"repeat|", "repeat\n    \nuntil ", 1, 4},
      {"t = {|}", "t = {\n    \n}", 1, 4},
      {"  f(|)", "  f(\n      \n  )", 1, 6},
      {"g = function(x)|", "g = function(x)\n    \nend", 1, 4},
      {"g = function(append)|", "g = function(append)\n", 1, 0}, // "end" inside a name
      {"x = 1 -- then|", "x = 1 -- then\n", 1, 0},              // a comment opens nothing
      {"    x = 1|", "    x = 1\n    ", 1, 4},
      {"ab|cd", "ab\ncd", 1, 0},
      {"if xthen|", "if xthen\n", 1, 0},                        // "then" inside a word
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("");
    std::string t = c.text;
    size_t bar = t.find('|');
    t.erase(bar, 1);
    std::string before = t.substr(0, bar);
    int line = (int)std::count(before.begin(), before.end(), '\n');
    // The column is counted from the byte after the last line feed before the mark, or from the
    // start of the text if there is none. In "  f(|)" the mark is at byte 4, so the column is 4.
    int col = (int)(bar - (before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1));
    set(d, t, line, col);
    key(KEY_ENTER);
    EXPECT_EQ(text(), c.after) << c.text;
    EXPECT_EQ(cursor().line, c.line) << c.text;
    EXPECT_EQ(cursor().col, c.col) << c.text;
    // The whole Enter is one undo step.
    key(KEY_Z, kEdCtrl);
    EXPECT_EQ(text(), t) << c.text;
  }
}

TEST_F(EditorTest, LineCommentsGoInAtTheSmallestIndentAndComeOutAgain) {
  ScriptDoc *d = open_text("");
  set(d, "  a = 1\n\n    b = 2\nc", 0, 3);
  // Only the cursor moves; the anchor stays where set() put it, and that makes the selection.
  d->curLine = 2, d->curCol = 5; // selection from (0, 3) to (2, 5)
  key(KEY_SLASH, kEdCtrl);
  // The indents are 2 and 4, so both markers go in at column 2 and line up. The blank line gets no
  // marker and does not count as indent 0. Both ends of the selection move by the three bytes of
  // "-- ", from 3 to 6 and from 5 to 8.
  EXPECT_EQ(text(), "  -- a = 1\n\n  --   b = 2\nc");
  EXPECT_EQ(d->ancCol, 6);
  EXPECT_EQ(d->curCol, 8);
  key(KEY_SLASH, kEdCtrl);
  EXPECT_EQ(text(), "  a = 1\n\n    b = 2\nc");
  EXPECT_EQ(d->ancCol, 3);
  EXPECT_EQ(d->curCol, 5);
  // Only blank lines: nothing, and no undo step.
  set(d, "   \n", 0, 1);
  // Counted after set(), so the comparison covers the key press alone.
  size_t steps = d->undo.size();
  key(KEY_SLASH, kEdCtrl);
  EXPECT_EQ(text(), "   \n");
  EXPECT_EQ(d->undo.size(), steps);
}

TEST_F(EditorTest, DoubleClickSelectsANameTripleTheLine) {
  ScriptDoc *d = open_text("local my_name2 = x.y\n");
  // Column 9 lies inside my_name2, which spans columns 6 to 14; the underscore and the digit
  // belong to the name. The third click takes all 20 bytes of the line without its line feed.
  Vector2 p = at(0, 9);
  click(p.x, p.y);
  EXPECT_EQ(d->ancCol, d->curCol);
  gfx_clock_advance(0.1);
  click(p.x, p.y);
  EXPECT_EQ(d->ancCol, 6);
  EXPECT_EQ(d->curCol, 14);
  gfx_clock_advance(0.1);
  click(p.x, p.y);
  EXPECT_EQ(d->ancCol, 0);
  EXPECT_EQ(d->curCol, 20);
  // Slow clicks count as single ones.
  gfx_clock_advance(1);
  click(p.x, p.y);
  EXPECT_EQ(d->ancCol, d->curCol);
}

TEST_F(EditorTest, GutterClickTogglesABreakpointAndShiftClickExtends) {
  ScriptDoc *d = open_text("a\nb\nc\n");
  Vector2 p = at(1, 0);
  click(rect.x + 5, p.y);
  int line = 0;
  ASSERT_EQ(editor_bp_count(), 1);
  editor_bp(0, &line);
  EXPECT_EQ(line, 2);
  Vector2 q = at(2, 1);
  click(q.x, q.y);
  gfx_clock_advance(1);
  Vector2 r = at(0, 0);
  click(r.x, r.y, kEdShift);
  EXPECT_EQ(d->ancLine, 2);
  EXPECT_EQ(d->curLine, 0);
}

TEST_F(EditorTest, ClipboardLineCutsAndDuplicates) {
  struct Case {
    const char *text;
    int line;
    const char *after;
    const char *clip;
  } cases[] = {
      {"only", 0, "", "only\n"},
      {"a\nb\nc", 1, "a\nc", "b\n"},
      {"a\nb", 1, "a", "b\n"}, // the last line: from the end of the line before
  };
  for (const Case &c : cases) {
    ed_test_reset();
    ScriptDoc *d = open_text("");
    set(d, c.text, c.line, 0);
    // With nothing selected the whole line is cut, and the clipboard text ends in a line feed even
    // when the line had none in the document.
    key(KEY_X, kEdCtrl);
    EXPECT_EQ(text(), c.after) << c.text;
    EXPECT_STREQ(GetClipboardText(), c.clip) << c.text;
  }
  ScriptDoc *d = editor_shown();
  set(d, "x = 1\ny", 0, 2);
  key(KEY_D, kEdCtrl);
  EXPECT_EQ(text(), "x = 1\nx = 1\ny");
  EXPECT_EQ(cursor().line, 1);
  EXPECT_EQ(cursor().col, 2);
  // The paste goes in at column 2 of the copied line, between "x " and "= 1". CR LF becomes one
  // line break and the TAB four spaces, just as when a file is loaded.
  SetClipboardText("p\r\n\tq");
  key(KEY_V, kEdCtrl);
  EXPECT_EQ(text(), "x = 1\nx p\n    q= 1\ny");
  // Copy of a selection across lines.
  d->ancLine = 0, d->ancCol = 4;
  d->curLine = 1, d->curCol = 1;
  key(KEY_C, kEdCtrl);
  EXPECT_STREQ(GetClipboardText(), "1\nx");
}

TEST_F(EditorTest, TabIndentsAndShiftTabOutdents) {
  ScriptDoc *d = open_text("");
  set(d, "a\n\n  b\nc", 0, 1);
  d->curLine = 3, d->curCol = 0; // the selection ends at column 0 of line 3: that line is left out
  key(KEY_TAB);
  // The blank line gets no trailing spaces, and the anchor moves with its text from column 1 to 5.
  EXPECT_EQ(text(), "    a\n\n      b\nc");
  EXPECT_EQ(d->ancCol, 5);
  key(KEY_TAB, kEdShift);
  EXPECT_EQ(text(), "a\n\n  b\nc");
  // Outdenting takes at most four spaces and makes do with fewer: b loses its last two, and a,
  // already at column 0, stays.
  key(KEY_TAB, kEdShift);
  EXPECT_EQ(text(), "a\n\nb\nc");
  set(d, "ab", 0, 1);
  key(KEY_TAB);
  // Without a selection Tab inserts four spaces at the cursor; it does not fill up to the next
  // multiple of four.
  EXPECT_EQ(text(), "a    b");
}

TEST_F(EditorTest, MovementKeysAndTheGoalColumn) {
  ScriptDoc *d = open_text("");
  set(d, "long line here\nab\nanother long one\n  indented", 0, 10);
  key(KEY_UP);
  EXPECT_EQ(cursor().col, 0) << "Up from line 0 goes to column 0";
  d->curCol = d->ancCol = 10;
  key(KEY_RIGHT); // the goal column is now 11
  key(KEY_DOWN);
  EXPECT_EQ(cursor().col, 2);
  key(KEY_DOWN);
  EXPECT_EQ(cursor().col, 11) << "a vertical run keeps its column over short lines";
  key(KEY_DOWN);
  key(KEY_DOWN);
  EXPECT_EQ(cursor().line, 3);
  EXPECT_EQ(cursor().col, 10) << "Down from the last line goes to its end";
  // Home goes first to the first character after the indent, and from there to column 0.
  key(KEY_HOME);
  EXPECT_EQ(cursor().col, 2);
  key(KEY_HOME);
  EXPECT_EQ(cursor().col, 0);
  key(KEY_END, kEdCtrl);
  key(KEY_HOME, kEdCtrl);
  EXPECT_EQ(cursor().line, 0);
  // Ctrl+Right stops at the end of each word (4, then 9), while Ctrl+Left stops at a word's start
  // (5).
  key(KEY_RIGHT, kEdCtrl);
  EXPECT_EQ(cursor().col, 4);
  key(KEY_RIGHT, kEdCtrl);
  EXPECT_EQ(cursor().col, 9);
  key(KEY_LEFT, kEdCtrlShift);
  EXPECT_EQ(cursor().col, 5);
  EXPECT_EQ(d->ancCol, 9);
  key(KEY_LEFT); // a selection collapses to its start
  EXPECT_EQ(cursor().col, 5);
  EXPECT_EQ(d->ancCol, 5);
}

TEST_F(EditorTest, GoToParsesSaturatingAndClamps) {
  struct Case {
    const char *typed;
    int line; // 0-based afterwards
  } cases[] = {
      {"3", 2},
      {"999999999999999", 39}, // 15 digits: the last line
      {"0", 0},
      {"-5", 0},
      {"abc", 0},
      {" 7x", 6},
  };
  for (const Case &c : cases) {
    ed_test_reset();
    open_text(std::string(39, '\n'));
    key(KEY_G, kEdCtrl);
    ASSERT_EQ(g_editor.gotoOpen, 1);
    frame({{}, {}, c.typed});
    key(KEY_ENTER);
    EXPECT_EQ(cursor().line, c.line) << c.typed;
    EXPECT_EQ(g_editor.gotoOpen, 0);
  }
  EXPECT_EQ(ed_parse_line("2147483648"), 2147483647);
  // The lower limit is -2147483647, so taking one off for a 0-based line still fits in a 32-bit
  // int.
  EXPECT_EQ(ed_parse_line("-99999999999999999999"), -2147483647);
}

TEST_F(EditorTest, FindWrapsBothWaysIgnoringCase) {
  ScriptDoc *d = open_text("Foo x\nbar foo\nFOO");
  d->curLine = d->ancLine = 1;
  d->curCol = d->ancCol = 0;
  key(KEY_F, kEdCtrl);
  frame({{}, {}, "foo"});
  key(KEY_ENTER);
  EXPECT_EQ(d->ancLine, 1);
  EXPECT_EQ(d->ancCol, 4);
  EXPECT_EQ(d->curCol, 7);
  key(KEY_F3);
  EXPECT_EQ(d->curLine, 2);
  key(KEY_F3);
  EXPECT_EQ(d->curLine, 0) << "wraps past the end";
  key(KEY_F3, kEdShift);
  EXPECT_EQ(d->curLine, 2) << "backwards wraps past the start";
  key(KEY_ENTER, kEdShift);
  EXPECT_EQ(d->curLine, 1);
  key(KEY_ESCAPE);
  EXPECT_EQ(g_editor.findOpen, 0);
  EXPECT_STREQ(g_editor.findBuf, "foo") << "the find text is kept";
  // Not found: nothing changes.
  strcpy(g_editor.findBuf, "zzz");
  EdPos before = cursor();
  key(KEY_F3);
  EXPECT_EQ(cursor().line, before.line);
  EXPECT_EQ(cursor().col, before.col);
}

TEST_F(EditorTest, KeysNeedTheKeyboardFlag) {
  open_text("abc");
  frame({{}, {KEY_DELETE}, "x"}, 0, 1);
  EXPECT_EQ(text(), "abc");
  // Delete takes "a" and the typed "x" goes in at column 0; the result is the same whichever of
  // the two is handled first.
  frame({{}, {KEY_DELETE}, "x"}, 1, 1);
  EXPECT_EQ(text(), "xbc");
}

TEST_F(EditorTest, FontSizeKeysAndWheel) {
  open_text("abc");
  // More presses than the range needs: the size must stop at 32, and below at 10.
  for (int i = 0; i < 20; i++) key(KEY_EQUAL, kEdCtrl);
  EXPECT_EQ(g_editor.fontSize, 32);
  key(KEY_ZERO, kEdCtrl);
  EXPECT_EQ(g_editor.fontSize, 16);
  for (int i = 0; i < 10; i++) key(KEY_MINUS, kEdCtrl);
  EXPECT_EQ(g_editor.fontSize, 10);
  Vector2 p = at(0, 1);
  gfx_input_mouse_move(p.x, p.y);
  // Ctrl has to be down in the same poll as the wheel for the notch to change the size. It is
  // released and polled again afterwards, so it does not stay held for later input.
  gfx_input_key(KEY_LEFT_CONTROL, true);
  gfx_input_wheel(0, 1);
  gfx_input_poll();
  draw();
  gfx_input_key(KEY_LEFT_CONTROL, false);
  gfx_input_poll();
  EXPECT_EQ(g_editor.fontSize, 11);
}
