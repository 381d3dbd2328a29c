// test_editor_draw.cpp - The script editor's drawing: token classes of line colouring, long
// bracket states across lines, the gutter's width, scrolling, the live check's timing, and the
// highlights, breakpoint disc and arrow read back from the capture backend.
#include "editor/editor_test.h"

#include <cstring>

namespace {

// The coloured tokens of one line as "text:class" items joined by spaces.
std::string tokens(const std::string &line, int state = 0) {
  std::vector<EdSpan> spans;
  ed_colour_line(line.data(), (int)line.size(), state, &spans);
  const char *names[] = {"plain", "kw", "num", "builtin", "call", "str", "comment"};
  std::string out;
  for (const EdSpan &s : spans) {
    if (!out.empty()) out += ' ';
    out += line.substr((size_t)s.start, (size_t)(s.end - s.start)) + ":" + names[s.cls];
  }
  return out;
}

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Draw calls of the last capture that hold a vertex of colour c, and the first one's top.
int draws_in(Color c, float *top = nullptr) {
  int n = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) {
    for (size_t i = 0; i < d.colors.size(); i++)
      if (same(d.colors[i], c)) {
        if (!n && top) *top = d.positions[i].y;
        n++;
        break;
      }
  }
  return n;
}

} // namespace

TEST(EditorColour, TokenClasses) {
  struct Case {
    const char *line, *expect;
  } cases[] = {
      {"local x = 0x1F", "local:kw x:plain =:plain 0x1F:num"},
      {"3.14 1e-5 1_000 .5 e10", "3.14:num 1e-5:num 1_000:num .5:num e10:plain"},
      {"2E+3 0x", "2E+3:num 0x:num"},
      {"print(x) print 'a'", "print:builtin (:plain x:plain ):plain print:builtin 'a':str"},
      {"obj.print(1)", "obj:plain .:plain print:call (:plain 1:num ):plain"},
      {"game:wait()", "game:builtin ::plain wait:call (:plain ):plain"},
      {"f \"s\" g {}", "f:call \"s\":str g:call {:plain }:plain"},
      {"true nil self falsey", "true:num nil:num self:num falsey:plain"},
      {"x = 'a\\'b' -- note", "x:plain =:plain 'a\\'b':str -- note:comment"},
      {"s = \"open", "s:plain =:plain \"open:str"},
      {"a[1] [[long]] b", "a:plain [:plain 1:num ]:plain [[:str long]]:str b:plain"},
      {"--[==[ c ]==] x", "--[==[:comment  c ]==]:comment x:plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9:plain \xE2\x82\xAC:plain"},
      {"continue global goto", "continue:kw global:kw goto:kw"},
  };
  for (const Case &c : cases) EXPECT_EQ(tokens(c.line), c.expect) << c.line;
  // Starting inside a level-2 string: up to its close as string, then the plain rules.
  EXPECT_EQ(tokens("]] x ]==] y", 3), "]] x ]==]:str y:plain");
  EXPECT_EQ(tokens("still inside", 103), "still inside:comment");
}

TEST(EditorColour, LongBracketsOpenAndClose) {
  struct Case {
    const char *text;
    int at, level;
  } opens[] = {{"[[", 0, 0}, {"x[==[", 1, 2}, {"[=", 0, -1}, {"[=]", 0, -1}, {"a", 0, -1}, {"[", 0, -1}};
  for (const Case &c : opens) EXPECT_EQ(ed_long_open(c.text, (int)strlen(c.text), c.at), c.level) << c.text;
  const char *t = "]] x ]==] y";
  EXPECT_EQ(ed_long_close(t, (int)strlen(t), 0, 2), 9);
  EXPECT_EQ(ed_long_close(t, (int)strlen(t), 0, 0), 2);
  EXPECT_EQ(ed_long_close(t, (int)strlen(t), 3, 0), -1);
  EXPECT_EQ(ed_long_close("]=", 2, 0, 1), -1);
}

TEST(EditorColour, LineStatesCarryLongBracketsOnly) {
  ScriptDoc d;
  const char *text =
      "s = [==[ open\n"      // 0: plain; opens a level-2 string
      "]] x ]==] y\n"        // 1: state 3; closes at ]==]
      "c = --[[ comment\n"   // 2: plain; opens a level-0 comment
      "still ]=] in\n"       // 3: state 101
      "]] q = \"open\n"      // 4: state 101; closed; a quote never carries over
      "--[=[ a ]] b\n"       // 5: plain; a level-1 comment only a level-1 close ends
      "]=] done";            // 6: state 102
  ed_set_text(&d, text, strlen(text));
  ed_line_states(&d);
  std::vector<int> states(d.lineState.begin(), d.lineState.end());
  EXPECT_EQ(states, (std::vector<int>{0, 3, 0, 101, 101, 0, 102, 0}));
  EXPECT_EQ(d.lineStateOk, 1);
}

TEST_F(EditorTest, GutterWidensAtAThousandLines) {
  for (int lines : {999, 1000}) {
    ed_test_reset();
    open_text(std::string((size_t)lines - 1, '\n'));
    EdMetrics m = ed_metrics(editor_shown(), rect);
    EXPECT_FLOAT_EQ((m.gutterW - 26) / m.charW, lines < 1000 ? 4.5f : 5.5f) << lines;
  }
}

TEST_F(EditorTest, ShortDocumentsNeverScroll) {
  ScriptDoc *d = open_text("a\nb\nc");
  d->scrollY = 5;
  Vector2 p = at(1, 0);
  gfx_input_mouse_move(p.x, p.y);
  gfx_input_wheel(0, -4);
  gfx_input_poll();
  draw();
  EXPECT_EQ(d->scrollY, 0);
}

TEST_F(EditorTest, TheCursorScrollsIntoView) {
  ScriptDoc *d = open_text(std::string(200, '\n'));
  EdMetrics m = ed_metrics(d, rect);
  key(KEY_PAGE_DOWN);
  key(KEY_PAGE_DOWN);
  EXPECT_EQ(d->curLine, 2 * m.rows);
  EXPECT_FLOAT_EQ(d->scrollY, (float)(d->curLine - m.rows + 2));
  key(KEY_HOME, kEdCtrl);
  EXPECT_EQ(d->scrollY, 0);
  // The go-to bar puts its line 8 rows below the top.
  key(KEY_G, kEdCtrl);
  frame({{}, {}, "150"});
  key(KEY_ENTER);
  EXPECT_EQ(d->scrollY, 141);
  // A long line scrolls sideways to keep the caret in view.
  ed_set_text(d, std::string(300, 'x').c_str(), 300);
  d->curLine = d->ancLine = 0, d->curCol = d->ancCol = 0;
  key(KEY_END);
  EXPECT_GT(d->scrollX, 0);
  key(KEY_HOME);
  EXPECT_EQ(d->scrollX, 0);
}

// The check runs 0.5 s after the last edit and 0.3 s after an undo, never per keystroke.
TEST_F(EditorEngineTest, LiveCheckRunsWhenTypingStops) {
  ScriptDoc *d = open_text("x = 1\n");
  draw();
  EXPECT_LT(d->checkLine, 1) << "opening checks at once";
  d->curCol = d->ancCol = 5;
  type("=", 0);
  double typed = GetTime();
  gfx_clock_set(typed + 0.49);
  draw();
  EXPECT_LT(d->checkLine, 1);
  gfx_clock_set(typed + 0.5);
  draw();
  EXPECT_EQ(d->checkLine, 1);
  EXPECT_GT(strlen(d->checkMsg), 0u);
  key(KEY_Z, kEdCtrl);
  double undone = GetTime();
  gfx_clock_set(undone + 0.29);
  draw();
  EXPECT_EQ(d->checkLine, 1);
  gfx_clock_set(undone + 0.3);
  draw();
  EXPECT_LT(d->checkLine, 1);
}

namespace {

// Every vertex colour of the last capture in drawing order.
std::vector<Color> vertex_colours() {
  std::vector<Color> out;
  for (const GfxDrawCall &d : gfx_capture().draws) out.insert(out.end(), d.colors.begin(), d.colors.end());
  return out;
}
int first_of(const std::vector<Color> &v, Color c) {
  for (size_t i = 0; i < v.size(); i++)
    if (same(v[i], c)) return (int)i;
  return -1;
}

} // namespace

TEST_F(EditorTest, HighlightsMarkersAndStatusColours) {
  const Color exec = {92, 80, 30, 255}, error = {78, 34, 34, 255}, cursorLine = {40, 40, 44, 255},
              selection = {38, 79, 120, 255}, disc = {222, 70, 60, 255}, arrow = {255, 210, 80, 255},
              errorText = {240, 120, 110, 255};
  ScriptDoc *d = open_text("a\nb\nc\nd\ne\n");
  d->checkAt = 0;
  d->checkLine = 2;
  strcpy(d->checkMsg, "unexpected symbol");
  editor_set_exec(d->path, 3);
  editor_bp_toggle(d->path, 4);
  d->curLine = d->ancLine = 4;
  gfx_capture_begin(true);
  draw();
  gfx_capture_end();
  float top = 0;
  EdMetrics m = ed_metrics(d, rect);
  auto rowTop = [&](int k) { return m.rowsTop + (float)k * m.lineH; };
  EXPECT_EQ(draws_in(error, &top), 1);
  EXPECT_FLOAT_EQ(top, rowTop(1));
  EXPECT_EQ(draws_in(exec, &top), 1);
  EXPECT_FLOAT_EQ(top, rowTop(2));
  EXPECT_EQ(draws_in(cursorLine, &top), 1);
  EXPECT_FLOAT_EQ(top, rowTop(4));
  EXPECT_EQ(draws_in(disc), 1);
  EXPECT_EQ(draws_in(arrow), 1);
  EXPECT_GE(draws_in(errorText), 1) << "the status line shows the error";
  std::vector<Color> v = vertex_colours();
  EXPECT_GE(first_of(v, disc), 0);

  // A selection over the error and execution lines is drawn over them, and the cursor line has
  // no highlight while something is selected.
  d->ancLine = 1, d->ancCol = 0;
  d->curLine = 2, d->curCol = 1;
  editor_set_exec(nullptr, 0);
  editor_set_exec(d->path, 2);
  gfx_capture_begin(true);
  draw();
  gfx_capture_end();
  v = vertex_colours();
  EXPECT_EQ(draws_in(cursorLine), 0);
  ASSERT_GE(first_of(v, selection), 0);
  EXPECT_GT(first_of(v, selection), first_of(v, error));
  EXPECT_GT(first_of(v, selection), first_of(v, exec));

  // No check error: the status line is dim.
  d->checkLine = -1;
  gfx_capture_begin(true);
  draw();
  gfx_capture_end();
  EXPECT_EQ(draws_in(errorText), 0);
}
