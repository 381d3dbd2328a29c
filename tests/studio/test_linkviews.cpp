// test_linkviews.cpp - The Debugger, Profiler and Stats tabs on a capture-only window: what they
// say without a test, the paused stack and variables, the frame split and busiest scripts, the
// game's counts and the frame-rate graph.
#include "link/host.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr Rectangle BODY = {0, 250, 900, 340};
constexpr Color BUTTON_OFF = {90, 90, 96, 255};
constexpr Color NUMBER = {255, 198, 0, 255};
constexpr Color HEADER = {48, 140, 230, 255};

// The top of the glyphs drawn in colour c inside area; 1e9 when none.
float glyph_top(const std::vector<GfxDrawCall> &draws, Color c, Rectangle area) {
  const unsigned font = GetFontDefault().texture.id;
  float top = 1e9f;
  for (const GfxDrawCall &d : draws) {
    if (d.textureId != font) continue;
    for (size_t i = 0; i < d.positions.size() && i < d.colors.size(); i++)
      if (same(d.colors[i], c) && d.positions[i].x >= area.x && d.positions[i].x <= area.x + area.width &&
          d.positions[i].y >= area.y && d.positions[i].y <= area.y + area.height)
        top = std::min(top, d.positions[i].y);
  }
  return top;
}

// Texts may run past the window's right edge: they are counted there too.
constexpr Rectangle WIDE = {0, 250, 3000, 340};

struct ViewTest : LinkHost {
  int tab = TAB_DEBUGGER;
  Rectangle body = BODY;
  void draw() override {
    if (tab == TAB_DEBUGGER) draw_debugger(body);
    if (tab == TAB_PROFILER) draw_profiler(body);
    if (tab == TAB_STATS) draw_stats(body);
  }
};

TEST_F(ViewTest, IdleDebuggerSaysHowToStartAndItsButtonsAreDark) {
  std::vector<GfxDrawCall> draws = draw_frame();
  int labels = 0;
  for (const char *l : {"Continue  F5", "Step over  F10", "Step into  F11", "Step out  Shift+F11"}) labels += inked(l);
  EXPECT_EQ(glyphs(draws, BUTTON_OFF, BODY), labels);
  EXPECT_EQ(glyphs(draws, UI_DIM, WIDE),
            inked("Not testing. Click a line number in a script (or press F9 there) to add a breakpoint, then press Play.") +
                inked("No breakpoints yet."));
  // A click on a dark button sends nothing.
  click(40, BODY.y + 20);
  EXPECT_FALSE(std::filesystem::exists("studio_link/debug_cmd.txt"));
}

TEST_F(ViewTest, PausedTableOpensItsFieldsOnAClick) {
  const char *text = "where\tServerScripts.Main\t7\n"
                     "frame\t0\tServerScripts.Main\t7\tupdate\n"
                     "var\t0\tlocal\tt\ttable\t{...}\n"
                     "field\t0\ta\t1\nfield\t0\tb\t2\nfield\t0\tc\t3\n"
                     "var\t1\tlocal\tn\tnumber\t42\n"
                     "frame\t1\tServerScripts.Main\t2\t(script)\n"
                     "var\t2\tlocal\tz\tnumber\t9\nEND\n";
  link_parse_paused(text, strlen(text));
  g_studio.debugPaused = 1;
  const Rectangle vars = {318, BODY.y, 582, BODY.height};
  std::vector<GfxDrawCall> draws = draw_frame();
  EXPECT_EQ(glyphs(draws, {255, 210, 80, 255}, BODY), inked("Stopped at ServerScripts.Main, line 7"));
  EXPECT_EQ(glyphs(draws, NUMBER, vars), inked("42")) << "only the chosen entry's variables";
  const float before = glyph_top(draws, NUMBER, vars);
  // The variable row of t: the body starts 44 below the top, the list 22 below that.
  click(400, BODY.y + 44 + 22 + 10);
  EXPECT_EQ(g_link.dVars[0].expanded, 1);
  draws = draw_frame();
  EXPECT_NEAR(glyph_top(draws, NUMBER, vars) - before, 63, 0.01f) << "three field rows of 21";
  // The second stack entry shows its own variables.
  click(100, BODY.y + 44 + 22 + 22 + 10);
  EXPECT_EQ(g_link.dFrameSel, 1);
  EXPECT_EQ(glyphs(draw_frame(), NUMBER, vars), inked("9"));
  // A step button sends its command.
  click(40, BODY.y + 20);
  EXPECT_EQ(get_file("studio_link/debug_cmd.txt"), "1 continue\n");
  EXPECT_EQ(g_studio.debugPaused, 0);
}

TEST_F(ViewTest, BreakpointListNamesScriptsDimsUnusedFilesAndRemoves) {
  open_scripts_game("Marks", {{"Main.vek", "print(1)\n"}});
  editor_bp_toggle("games/Marks/ServerScripts/Main.vek", 3);
  editor_bp_toggle("games/Marks/lib/unused.vek", 4);
  std::vector<GfxDrawCall> draws = draw_frame();
  const float list = BODY.y + 44 + 24;
  EXPECT_EQ(glyphs(draws, UI_TEXT, {0, list, 270, 22}), inked("Main  line 3"));
  EXPECT_EQ(glyphs(draws, UI_DIM, {0, list + 22, 270, 22}), inked("unused  line 4"));
  click(280, list + 22 + 11);
  ASSERT_EQ(editor_bp_count(), 1);
  int line = 0;
  EXPECT_STREQ(editor_bp(0, &line), "games/Marks/ServerScripts/Main.vek");
}

TEST_F(ViewTest, ProfilerSharesFrameNotesAndMissingScripts) {
  tab = TAB_PROFILER;
  open_scripts_game("Prof", {{"Main.vek", "print(1)\n"}});
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, BODY),
            inked("Press Play: while you test, this shows what takes the time in each frame, and which scripts and "
                  "lines are busiest."));
  const char *report = "scripts 5\nphysics 4\nsamples 0\nhit 10 3 ServerScripts.Renamed\nEND\n";
  link_parse_profile(report, strlen(report));
  struct Case {
    float frame;
    const char *note;
  } cases[] = {{16.9f, "Under 16.7 ms a frame: 60 FPS or more."}, {17.5f, "Over 16.7 ms a frame means under 60 FPS."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.note);
    g_link.live.frame = c.frame, g_link.live.draw = 10;
    std::vector<GfxDrawCall> draws = draw_frame();
    // The note lies below the four legend rows.
    EXPECT_EQ(glyphs(draws, UI_DIM, {0, BODY.y + 10 + 50 + 76, 378, 20}), inked(c.note));
    // Scripts, physics and drawing add up past the frame: the rest is 0.
    EXPECT_EQ(glyphs(draws, UI_TEXT, {0, BODY.y + 10 + 50 + 57 - 2, 378, 20}), inked("Everything else") + inked("0.00 ms"));
  }
  // No samples: every share 0%.
  const Rectangle right = {370, BODY.y + 10 + 44, 518, 22};
  EXPECT_EQ(glyphs(draw_frame(), UI_TEXT, right), inked("ServerScripts.Renamed") + inked("0%") + inked("line 3"))
      << "the narrow form at 510 wide";
  click(450, right.y + 11);
  EXPECT_GE(console_find(CON_INFO, "Couldn't find the script ServerScripts.Renamed."), 0);
}

TEST_F(ViewTest, StatsCountTheGameAndDrawTheLastMinute) {
  tab = TAB_STATS;
  body = {0, 250, 1000, 340}; // the graph shows only past 920
  EXPECT_EQ(glyphs(draw_frame(), UI_DIM, BODY), inked("Open a game to see its numbers."));
  open_scripts_game("Counts", {{"Main.vek", "a\nb"}, {"Empty.vek", ""}, {"Two.vek", "a\nb\n"}},
                    ", \"World\": [{\"ClassName\": \"PointLight\", \"Name\": \"P\"}, {\"ClassName\": \"SpotLight\", \"Name\": \"S\"},"
                    " {\"ClassName\": \"Model\", \"Name\": \"M\"}, {\"ClassName\": \"Folder\", \"Name\": \"Model\"},"
                    " {\"ClassName\": \"Part\", \"Name\": \"Box\"}]");
  // Two files of the asset list (a picture, a sound); scripts and the world are not assets.
  std::filesystem::create_directories("games/Counts/images");
  std::filesystem::create_directories("games/Counts/sounds");
  std::ofstream("games/Counts/images/a.png") << std::string(1048576, 'x');
  std::ofstream("games/Counts/sounds/b.ogg") << std::string(524288, 'y');
  std::vector<GfxDrawCall> draws = draw_frame();
  EXPECT_EQ(g_placeStats.assets, 2);
  EXPECT_EQ(g_placeStats.assetBytes, 1572864);
  EXPECT_EQ(g_placeStats.lights, 2);
  EXPECT_EQ(g_placeStats.models, 1);
  EXPECT_EQ(g_placeStats.scripts, 3);
  EXPECT_EQ(g_placeStats.lines, 4) << "2 + 0 + 2";
  EXPECT_GE(g_placeStats.parts, 1);
  EXPECT_EQ(glyphs(draws, UI_DIM, {370, BODY.y, 390, 60}), inked("Press Play to see how the game runs."));
  // A last test's numbers, and 60 values of history over the right half of the graph.
  for (int i = 0; i < 60; i++) {
    char text[64];
    snprintf(text, sizeof text, "fps 60\ntime %d\nEND\n", i);
    link_parse_stats(text, strlen(text));
  }
  const float box_x = 760, box_w = 1000 - 760 - 20;
  Rectangle line = fill_bounds(draw_frame(), HEADER, {box_x, BODY.y + 34, box_w, 150});
  EXPECT_NEAR(line.x, box_x + box_w - 59 * box_w / 119, 1.5f);
  EXPECT_NEAR(line.x + line.width, box_x + box_w, 1.5f);
}

TEST(LinkLines, CountLines) {
  struct Case {
    const char *text;
    int lines;
  } cases[] = {{"", 0}, {"a\nb", 2}, {"a\nb\n", 2}, {"\n", 1}, {"x", 1}};
  for (const Case &c : cases) EXPECT_EQ(count_lines(c.text, strlen(c.text)), c.lines) << c.text;
}

} // namespace
