// test_bottom.cpp - The bottom panel on a capture-only window: the tab strip's margins, labels and
// colours, the Output tab's lines and command line, and the Problems tab's rows and clicks.
#include "library/host.h"

#include "drawcapture.h"

#include <vector>

namespace {

constexpr float PANEL_Y = 450, PANEL_H = 150;

struct BottomTest : ShellHost {
  float width = 900;
  Rectangle panel() const { return {0, PANEL_Y, width, PANEL_H}; }
  Rectangle strip() const { return {0, PANEL_Y, width, 22}; }
  void draw() override { draw_bottom_panel(panel()); }
  void type(const char *text) {
    for (const char *c = text; *c; c++) gfx_input_char((unsigned char)*c);
    draw_frame();
  }
  // A new game with one script, ServerScripts.Main, as a problem row's script.
  Instance *game_with_script(const char *name) {
    new_game(name, 0);
    const std::string dir = std::string(g_studio.gamedir);
    std::filesystem::create_directories(dir + "/ServerScripts");
    FILE *f = fopen((dir + "/ServerScripts/Main.vek").c_str(), "wb");
    if (f) fclose(f);
    open_game(dir.c_str());
    return g_engine.game ? inst_find_child(g_engine.svc.scripts, "Main") : nullptr;
  }
  static void add_problem(Instance *script, int kind, int count, int testing, const char *message) {
    StudioProblem &p = g_problems.problems[g_problems.nProblems++];
    p = StudioProblem{};
    p.script = script, p.serial = script ? script->serial : 0;
    p.line = 3, p.kind = kind, p.count = count, p.testing = testing;
    snprintf(p.message, sizeof p.message, "%s", message);
  }
};

TEST_F(BottomTest, TabMarginShrinksEvenlyButNotBelowSix) {
  float sum = 0;
  for (const char *name : {"Output", "Problems", "Find", "Assets", "Stats", "Profiler", "Debugger", "Animation",
                           "States", "Terrain"})
    sum += ui_text_w(name, 14) + 2;
  // The selected tab (Output) is underlined across its label's width plus the margin.
  struct Case {
    float width, margin;
  } cases[] = {
      {900, 24},                                   // room to spare: the full margin
      {sum + 12 + 240, 24},                        // 240 + sum just fits
      {sum + 12 + 239, 23.9f},                     // shrunk evenly: (available - sum) / 10
      {sum + 12 + 100, 10},
      {sum + 12, 6},                               // nothing to spare: the floor
      {200, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    width = c.width;
    std::vector<GfxDrawCall> draws = draw_frame();
    Rectangle line = fill_bounds(draws, g_studio.ed_accent, {0, PANEL_Y + 20, width, 2});
    EXPECT_NEAR(line.x, 6, 0.01f);
    EXPECT_NEAR(line.width, ui_text_w("Output", 14) + c.margin, 0.01f);
  }
  // The strip is clipped to the panel's width, so the last tabs may be cut off.
  bool clipped = false;
  for (const GfxDrawCall &d : draw_frame())
    if (d.scissor && d.scissorRect[2] == 200 && d.scissorRect[3] == 22) clipped = true;
  EXPECT_TRUE(clipped);
}

TEST_F(BottomTest, TheTopEdgeLightsWhileItsSplitterIsHoveredOrDragged) {
  const Rectangle edge = {0, PANEL_Y - 1, width, 2};
  struct Case {
    int hover, drag, lit;
  } cases[] = {{0, 0, 0}, {3, 0, 1}, {0, 3, 1}, {1, 0, 0}, {2, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hover * 10 + c.drag);
    g_studio.splitHover = c.hover, g_studio.splitDrag = c.drag;
    Rectangle line = fill_bounds(draw_frame(), g_studio.ed_accent, edge);
    EXPECT_NEAR(line.width, c.lit ? width : -1, 0.01f);
  }
}

TEST_F(BottomTest, ProblemsLabelCountsAndColours) {
  struct Case {
    std::vector<int> kinds;
    const char *label;
    Color color;
  } cases[] = {
      {{}, "Problems", UI_DIM},            // no count at 0, the ordinary colour
      {{1}, "Problems (1)", UI_WARN},
      {{1, 1}, "Problems (2)", UI_WARN},
      {{1, 2}, "Problems (2)", UI_ERROR}, // any error wins
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    g_problems.nProblems = 0;
    for (int k : c.kinds) add_problem(nullptr, k, 1, 0, "m");
    std::vector<GfxDrawCall> draws = draw_frame();
    const Rectangle tab = {6 + ui_text_w("Output", 14) + 24 + 2, PANEL_Y, ui_text_w(c.label, 14) + 24, 22};
    EXPECT_EQ(glyphs(draws, c.color, tab), inked(c.label));
    for (Color other : {UI_WARN, UI_ERROR})
      if (!same(other, c.color)) {
        EXPECT_EQ(glyphs(draws, other, strip()), 0);
      }
  }
  g_studio.debugPaused = 1;
  g_problems.nProblems = 0;
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, strip()),
            inked("Problems") + inked("Debugger (stopped)") + inked("FindAssetsStatsProfilerAnimationStatesTerrain"));
}

TEST_F(BottomTest, PressingATabSelectsItAndDropsTheFocus) {
  g_studio.activeField = 9000;
  const float problems_x = 6 + ui_text_w("Output", 14) + 24 + 2 + 10;
  click(problems_x, PANEL_Y + 10);
  EXPECT_EQ(g_studio.bottomTab, TAB_PROBLEMS);
  EXPECT_EQ(g_studio.activeField, -1);
  // A press that something drawn earlier took selects nothing.
  gfx_input_mouse_move(10, PANEL_Y + 10);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  frame([&] {
    g_studio.mouseTaken = 1;
    draw_bottom_panel(panel());
  });
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  draw_frame();
  EXPECT_EQ(g_studio.bottomTab, TAB_PROBLEMS);
}

TEST_F(BottomTest, CommandRunsAndTheLineStaysFocusedAndEmpty) {
  new_game("Cmd", 0);
  const float field_y = PANEL_Y + PANEL_H - 27 + 11;
  click(100, field_y);
  ASSERT_EQ(g_studio.activeField, 9000);
  type("print(1+1)");
  EXPECT_STREQ(g_field.fieldBuf, "print(1+1)");
  const size_t before = logged().size();
  key(KEY_ENTER);
  using Messages = std::vector<std::pair<int, std::string>>;
  const Messages want = {{CON_INFO, "> print(1+1)"}, {CON_PRINT, "2"}};
  EXPECT_EQ(Messages(logged().begin() + before, logged().end()), want);
  EXPECT_EQ(g_studio.activeField, 9000);
  EXPECT_STREQ(g_field.fieldBuf, "");
  EXPECT_EQ(g_studio.dirty, 1) << "a command is an undo step";

  // The next command is typed at once, without a click.
  type("x");
  EXPECT_STREQ(g_field.fieldBuf, "x");

  // An empty line does nothing on Enter; a commit by a click elsewhere runs nothing.
  g_field.fieldBuf[0] = 0;
  size_t count = logged().size();
  key(KEY_ENTER);
  EXPECT_EQ(logged().size(), count);
  click(100, field_y);
  type("print(5)");
  count = logged().size();
  click(400, PANEL_Y + 60);
  EXPECT_EQ(logged().size(), count);
  EXPECT_NE(g_studio.activeField, 9000);
}

// On a narrow panel the command line's hint is clipped to its field, never drawn over the side
// column beside the panel.
TEST_F(BottomTest, TheCommandHintStaysInsideItsField) {
  width = 300;
  std::vector<GfxDrawCall> draws = draw_frame();
  int hints = 0;
  for (const GfxDrawCall &d : draws) {
    if (d.textureId != GetFontDefault().texture.id || d.colors.empty() || !same(d.colors[0], UI_HINT)) continue;
    hints++;
    ASSERT_TRUE(d.scissor);
    EXPECT_LE(d.scissorRect[0] + d.scissorRect[2], 300 - 6);
  }
  EXPECT_GT(hints, 0);
}

TEST_F(BottomTest, OutputShowsTheLastLinesInTheirLevelsColours) {
  // 150 units show (150 - 56) / 18 = 5 lines: the last five, 18 apart from the content's top + 3.
  con_add(CON_PRINT, "old line");
  con_add(CON_ERROR, "e");
  con_add(CON_WARN, "ww");
  con_add(CON_INFO, "nnn");
  con_add(CON_PRINT, "pppp");
  con_add(CON_ERROR, "EEEEE");
  std::vector<GfxDrawCall> draws = draw_frame();
  struct Row {
    Color color;
    int glyphs;
  } rows[] = {{UI_ERROR, 1}, {UI_WARN, 2}, {UI_NOTICE, 3}, {UI_TEXT, 4}, {UI_ERROR, 5}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // Glyphs reach a little above the line's y and below its 18 units; a whole glyph of a
    // neighbouring line never fits in this band.
    Rectangle line = {0, PANEL_Y + 26 + 18 * i - 4, width, 22};
    EXPECT_EQ(glyphs(draws, rows[i].color, line), rows[i].glyphs);
  }
  // The hint shows while the command line is not focused.
  const char *hint = "Run a command (Vek code), e.g. world.Baseplate.Color = Color3.new(1, 0, 0)";
  EXPECT_EQ(glyphs(draws, UI_HINT, {0, PANEL_Y + PANEL_H - 30, width, 30}), inked(hint));
  g_studio.activeField = 9000;
  EXPECT_EQ(glyphs(draw_frame(), UI_HINT, {0, PANEL_Y + PANEL_H - 30, width, 30}), 0);
}

TEST_F(BottomTest, ProblemRowsShowPlaceMessageRepeatsAndTesting) {
  Instance *script = game_with_script("Rows");
  ASSERT_NE(script, nullptr);
  g_studio.bottomTab = TAB_PROBLEMS;
  add_problem(script, 2, 1, 0, "boom");
  add_problem(nullptr, 1, 3, 1, "slow");
  std::vector<GfxDrawCall> draws = draw_frame();
  const Rectangle row0 = {0, PANEL_Y + 23 + 4, width, 24}, row1 = {0, PANEL_Y + 23 + 28, width, 24};
  EXPECT_EQ(glyphs(draws, UI_TEXT, row0), inked("Main  line 3"));
  EXPECT_EQ(glyphs(draws, UI_ERROR, row0), inked("boom"));
  EXPECT_EQ(glyphs(draws, UI_DIM, row0), 0) << "no \"x1\", not while testing";
  EXPECT_EQ(glyphs(draws, UI_TEXT, row1), inked("(game)"));
  EXPECT_EQ(glyphs(draws, UI_WARN, row1), inked("slow"));
  EXPECT_EQ(glyphs(draws, UI_DIM, row1), inked("x3") + inked("while testing"));
  // The icons: a disc for the error, a triangle with its apex at (18, y + 5) for the warning.
  Rectangle disc = fill_bounds(draws, UI_ERROR, {0, row0.y, 30, 24});
  EXPECT_NEAR(disc.x + disc.width / 2, 18, 0.5f);
  EXPECT_NEAR(disc.y + disc.height / 2, row0.y + 12, 0.5f);
  EXPECT_NEAR(disc.width, 12, 0.5f);
  Rectangle tri = fill_bounds(draws, UI_WARN, {0, row1.y, 30, 24});
  EXPECT_NEAR(tri.x, 12, 0.01f);
  EXPECT_NEAR(tri.y, row1.y + 5, 0.01f);
  EXPECT_NEAR(tri.width, 12, 0.01f);
  EXPECT_NEAR(tri.height, 13, 0.01f);
}

TEST_F(BottomTest, PressingAProblemRowSelectsItsScriptOnly) {
  Instance *script = game_with_script("Press");
  ASSERT_NE(script, nullptr);
  g_studio.bottomTab = TAB_PROBLEMS;
  add_problem(nullptr, 2, 1, 0, "game-wide");
  add_problem(script, 2, 1, 0, "in a script");
  click(300, PANEL_Y + 23 + 4 + 12);
  EXPECT_EQ(g_sel.sel, nullptr) << "a row without a script selects and opens nothing";
  click(300, PANEL_Y + 23 + 28 + 12);
  EXPECT_EQ(g_sel.sel, script);
}

TEST_F(BottomTest, ARowWhoseScriptWasDeletedNamesNoScriptAndOpensNothing) {
  Instance *script = game_with_script("Gone");
  ASSERT_NE(script, nullptr);
  g_studio.bottomTab = TAB_PROBLEMS;
  add_problem(script, 2, 1, 1, "stale");
  inst_destroy(g_engine.L, script); // deleted before the next check rebuilds the list
  const Rectangle row0 = {0, PANEL_Y + 23 + 4, width, 24};
  EXPECT_EQ(glyphs(draw_frame(), UI_TEXT, row0), inked("(game)"));
  click(300, row0.y + 12);
  EXPECT_EQ(g_sel.sel, nullptr);
}

TEST_F(BottomTest, ProblemsNotesWithoutAGameOrProblems) {
  g_studio.bottomTab = TAB_PROBLEMS;
  const Rectangle content = {0, PANEL_Y + 23, width, PANEL_H - 23};
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, content), inked("Open a game to check its scripts."));
  new_game("Notes", 0);
  const char *how = "Syntax errors show up here as soon as you save a script. Errors from testing (Play) show up here too.";
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, content), inked("No scripts yet.") + inked(how));
  g_problems.nScriptList = 2;
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, content), inked("No problems found in your scripts.") + inked(how));
}

} // namespace
