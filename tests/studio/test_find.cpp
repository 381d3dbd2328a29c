// test_find.cpp - The Find tab on a started engine behind a capture-only window: matching with
// Match case and Whole word, one row per matching line, the 1000-row limit, Replace all with its
// confirming click and its notices, clicking a row, and the safety of the rewrite (one write per
// file, paths that leave the game, a failed write, open tabs, rows of deleted scripts).
#include "findtab.h"

#include "editor.h"
#include "view_host.h"

#include "library/host.h"  // glyphs, fill_bounds, inked

#include "lua.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// The bottom panel's content rectangle the tab is drawn into; its controls lie from y0 = top + 8
// and its rows from y0 + 52, 22 units each.
constexpr Rectangle PANEL = {0, 200, 1000, 200};
constexpr float Y0 = 208, ROWS = 260;

struct FindTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_find_test_", GFX_BACKEND_CAPTURE, 1000, 400), 1); }
  static void TearDownTestSuite() {
    find_clear();
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    g_studio.font = Font{};  // the layer's own font, whose glyphs the checks count
    find_clear();
    g_find.findText[0] = g_find.replaceText[0] = 0;
    g_find.findCase = g_find.findWord = 0;
    g_studio.activeField = -1;
  }
  void TearDown() override {
    find_clear();
    g_studio.gamedir[0] = 0;
  }
  static Instance *scripts() { return engine_service("ServerScripts"); }
  static Instance *script(const char *name, const char *path, const char *code, Instance *parent = nullptr) {
    return host.script(name, parent ? parent : scripts(), path, code);
  }
  static void set_find(const char *text, int matchCase = 0, int wholeWord = 0) {
    snprintf(g_find.findText, sizeof g_find.findText, "%s", text);
    g_find.findCase = matchCase, g_find.findWord = wholeWord;
  }
  static void search(const char *text, int matchCase = 0, int wholeWord = 0) {
    set_find(text, matchCase, wholeWord);
    find_clear();
    run_find();
  }
  static void replace(const char *find, const char *with) {
    set_find(find);
    snprintf(g_find.replaceText, sizeof g_find.replaceText, "%s", with);
    find_replace_all();
  }
  // One frame of the tab, its draw calls recorded.
  std::vector<GfxDrawCall> draw() {
    std::vector<GfxDrawCall> draws;
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draws = capture_draws([] { draw_find(PANEL); });
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
    return draws;
  }
  std::vector<GfxDrawCall> click(float x, float y) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    std::vector<GfxDrawCall> draws = draw();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    draw();
    return draws;
  }
  static bool shows(const std::vector<GfxDrawCall> &draws, const char *text, Rectangle area) {
    const int n = glyphs(draws, UI_DIM, area);
    EXPECT_EQ(n, inked(text)) << text;
    return n == inked(text);
  }
};

TEST_F(FindTest, MatchingHonoursCaseAndWholeWords) {
  struct Case {
    const char *text, *find;
    int matchCase, wholeWord, at;
  } cases[] = {
      {"p.hp(", "hp", 0, 1, 2},            // a name next to "." and "(" is whole
      {"hpMax", "hp", 0, 1, -1},           // inside a longer name it is not
      {"hp\xc3\xa9", "hp", 0, 1, 0},       // a byte of 0x80 and above is no word byte
      {"x_hp hp", "hp", 0, 1, 5},          // "_" is a word byte: the second one is found
      {"hp", "HP", 0, 0, 0},               // ASCII case ignored without Match case
      {"hp", "HP", 1, 0, -1},              // and compared with it
      {"\xc3\xa9", "\xc3\x89", 0, 0, -1},  // bytes of 0x80 and above always match exactly
      {"ab", "abc", 0, 0, -1},             // longer than the text
      {"ab", "", 0, 0, -1},                // nothing to find
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find);
    set_find(c.find, c.matchCase, c.wholeWord);
    EXPECT_EQ(find_in(c.text, (int)strlen(c.text), 0), c.at);
  }
  set_find("a");
  EXPECT_EQ(find_in("aXa", 3, 1), 2) << "the search starts at start";
}

TEST_F(FindTest, OneRowPerLineAndMatchesInTheIndentationAreNotUnderlaid) {
  Instance *s = script("Main", "scripts/Main.vek", "if ready then\n  x = x + x\nend");
  search("x");
  ASSERT_EQ(g_find.nHits, 1) << "a line with three matches is one row";
  EXPECT_EQ(g_find.hits[0].line, 2);
  EXPECT_EQ(g_find.hits[0].col, 0);
  EXPECT_STREQ(g_find.hits[0].text, "x = x + x");
  EXPECT_EQ(g_find.hits[0].script, s);
  const Color underlay = Fade(g_studio.ed_accent, 0.45f);
  const Rectangle row = {0, ROWS, 1000, 22};
  Rectangle u = fill_bounds(draw(), underlay, row);
  EXPECT_GT(u.width, 0) << "the match is underlaid";
  EXPECT_NEAR(u.y, ROWS + 2, 0.01f);
  EXPECT_NEAR(u.height, 18, 0.01f);

  // A text that starts with spaces matches inside the indentation: listed, not underlaid.
  search("  x");
  ASSERT_EQ(g_find.nHits, 1);
  EXPECT_LT(g_find.hits[0].col, 0);
  EXPECT_EQ(fill_bounds(draw(), underlay, row).width, -1);
  std::vector<GfxDrawCall> draws = draw();
  EXPECT_TRUE(shows(draws, "1 result in 1 script", {0, Y0 + 30, 400, 20}));
}

TEST_F(FindTest, AThousandRowsAtMostAndEveryScriptCounted) {
  std::string many;
  for (int i = 0; i < 1001; i++) many += "a = 1\n";
  script("Many", "scripts/Many.vek", many.c_str());
  script("One", "scripts/One.vek", "b = a\n");
  script("None", "scripts/None.vek", "b = 2\n");
  search("a");
  EXPECT_EQ(g_find.nHits, 1000);
  EXPECT_EQ(g_find.findMore, 1);
  EXPECT_EQ(g_find.nHitScripts, 2) << "the script whose rows did not fit counts too";
  EXPECT_TRUE(shows(draw(), "1000+ results in 2 scripts", {0, Y0 + 30, 400, 20}));
}

TEST_F(FindTest, ReplaceAllRewritesEveryMatchAndSaysHowMany) {
  struct Case {
    const char *text, *find, *with, *after, *notice;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa", "Replaced 3 matches in 1 script."}, // resumes after each match
      {"aaa", "a", "", "", "Replaced 3 matches in 1 script."},         // an empty text deletes
      {"x = hp + hp + hp\n", "hp", "health", "x = health + health + health\n", "Replaced 3 matches in 1 script."},
      {"hp\nb\n", "hp", "mp", "mp\nb\n", "Replaced 1 match in 1 script."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    host.clear_world();
    host.notes.clear();
    script("Main", "scripts/Main.vek", c.text);
    replace(c.find, c.with);
    EXPECT_EQ(host.text("scripts/Main.vek"), c.after);
    EXPECT_TRUE(host.noted(CON_INFO, c.notice));
  }
  // Two scripts; a file without a match is not written.
  host.clear_world();
  host.notes.clear();
  script("A", "scripts/A.vek", "a a");
  script("B", "scripts/B.vek", "a");
  script("C", "scripts/C.vek", "b");
  const std::string untouched = host.game + "/scripts/C.vek";
  PlatFileStamp before;
  plat_file_stamp(untouched.c_str(), &before);
  replace("a", "c");
  EXPECT_TRUE(host.noted(CON_INFO, "Replaced 3 matches in 2 scripts."));
  PlatFileStamp after;
  plat_file_stamp(untouched.c_str(), &after);
  EXPECT_TRUE(plat_stamp_same(before, after));
  // Without a game nothing is searched or written.
  host.notes.clear();
  g_studio.gamedir[0] = 0;
  replace("c", "d");
  EXPECT_TRUE(host.noted(CON_INFO, "Replaced 0 matches in 0 scripts."));
  EXPECT_EQ(host.text("scripts/B.vek"), "c");
}

TEST_F(FindTest, ReplaceAllWaitsForTheConfirmingClick) {
  script("Main", "scripts/Main.vek", "foo()\nfoo()\nlocal f = foo\n");
  g_studio.problemsCheckedAt = 50;
  search("foo");
  ASSERT_EQ(g_find.nHits, 3);
  std::vector<GfxDrawCall> draws = click(885, Y0 + 10);
  EXPECT_EQ(g_find.replaceArmed, 1);
  EXPECT_EQ(host.text("scripts/Main.vek"), "foo()\nfoo()\nlocal f = foo\n") << "the first click only arms";
  EXPECT_EQ(glyphs(draw(), UI_TEXT, {880, Y0, 120 + 100, 24}), inked("Replace 3? Click again"));
  snprintf(g_find.replaceText, sizeof g_find.replaceText, "bar");
  click(885, Y0 + 10);
  EXPECT_EQ(host.text("scripts/Main.vek"), "bar()\nbar()\nlocal f = bar\n");
  EXPECT_EQ(g_find.replaceArmed, 0);
  EXPECT_EQ(g_find.nHits, 0) << "the list is searched again";
  EXPECT_EQ(g_studio.problemsCheckedAt, 0) << "the Problems list checks again at once";
  EXPECT_TRUE(shows(draw(), "Nothing found.", {0, Y0 + 30, 400, 20}));
}

TEST_F(FindTest, AnEmptyTextShowsTheHint) {
  const char *hint = "Type something and press Enter to search every script in the game. (Ctrl+Shift+F)";
  EXPECT_TRUE(shows(draw(), hint, {0, Y0 + 32, 1000, 20}));
}

TEST_F(FindTest, ARowClickedSelectsItsScriptAndOpensItsAncestors) {
  Instance *folder = ViewHost::make("Folder", "Gameplay", scripts());
  script("Other", "scripts/Other.vek", "nothing\n");
  Instance *s = script("Main", "scripts/Main.vek", "a\nb\ntarget\n", folder);
  search("target");
  ASSERT_EQ(g_find.nHits, 1);
  click(300, ROWS + 10);
  EXPECT_EQ(g_sel.sel, s);
  bool open = false;
  for (int i = 0; i < g_sel.nExpanded; i++) open |= g_sel.expanded[i] == folder;
  EXPECT_TRUE(open);
}

// A file two scripts share is rewritten once, its matches counted once and both scripts counted.
TEST_F(FindTest, AFileSharedByTwoScriptsIsRewrittenOnce) {
  script("A", "scripts/Shared.vek", "a");
  script("B", "./scripts/Shared.vek", nullptr);
  replace("a", "aa");
  EXPECT_EQ(host.text("scripts/Shared.vek"), "aa");
  EXPECT_TRUE(host.noted(CON_INFO, "Replaced 1 match in 2 scripts."));
}

TEST_F(FindTest, PathsThatLeaveTheGameAreNeitherSearchedNorWritten) {
  const std::string outside = host.root + "/outside.vek";
  scratch_write(outside, "secret = 1\n");
  Instance *up = script("Up", "x", nullptr);
  snprintf(up->source, sizeof up->source, "../outside.vek");
  Instance *abs = script("Abs", "y", nullptr);
  snprintf(abs->source, sizeof abs->source, "%s", outside.c_str());
  search("secret");
  EXPECT_EQ(g_find.nHits, 0);
  replace("secret", "public");
  EXPECT_EQ(scratch_read(outside), "secret = 1\n");
  EXPECT_TRUE(host.noted(CON_INFO, "Replaced 0 matches in 0 scripts."));
}

// A write that fails (here: the file size limit, as a full disk would) leaves the old file whole
// and says so.
TEST_F(FindTest, AFailedWriteLeavesTheFileAsItWas) {
  script("Main", "scripts/Main.vek", "a = 1\n");
  const std::string longer(199, 'b');
  void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit small = was;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  replace("a", longer.c_str());
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, old);
  EXPECT_EQ(host.text("scripts/Main.vek"), "a = 1\n");
  EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't save " + host.game + "/scripts/Main.vek"));
  EXPECT_TRUE(host.noted(CON_INFO, "Replaced 0 matches in 0 scripts."));
}

TEST_F(FindTest, OpenCleanTabsOfRewrittenFilesReloadAtOnce) {
  script("Main", "scripts/Main.vek", "hp = 1\n");
  const std::string path = host.game + "/scripts/Main.vek";
  ASSERT_EQ(editor_open(path.c_str(), "Main", 0), 1);
  replace("hp", "mp");
  EXPECT_EQ(ed_get_text(editor_shown()), "mp = 1\n");
  editor_close_all();
}

// Rows hold their scripts: one deleted since the search is neither drawn by name nor selected,
// even after the collector ran.
TEST_F(FindTest, ARowOfADeletedScriptIsNotFollowed) {
  Instance *s = script("Gone", "scripts/Gone.vek", "target\n");
  search("target");
  ASSERT_EQ(g_find.nHits, 1);
  studio_destroy(s);
  lua_gc(g_engine.L, LUA_GCCOLLECT);
  EXPECT_EQ(find_row_script(0), nullptr);
  click(300, ROWS + 10);
  EXPECT_EQ(g_sel.sel, nullptr);
}

// Rows belong to the game they were found in: when another game opens (the engine started
// again on another folder) they go before the tab draws or a row is followed, and the other
// game's own scripts are not mistaken for them.
TEST_F(FindTest, RowsGoWhenAnotherGameOpens) {
  script("Main", "scripts/Main.vek", "target = 1\n");
  search("target");
  ASSERT_EQ(g_find.nHits, 1);
  ScratchGame other;
  other.make("vek_find_other_");
  scratch_write(other.game + "/World.json", R"({"format": "vek-world", "version": 1})");
  sel_clear();
  engine_shutdown();
  ASSERT_TRUE(present_start_engine(other.game.c_str(), true));
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", other.game.c_str());
  script("Other", "scripts/Other.vek", "something else\n");
  EXPECT_EQ(find_row_script(0), nullptr);
  draw();
  EXPECT_EQ(g_find.nHits, 0);
  EXPECT_EQ(g_find.nHitScripts, 0);
  click(300, ROWS + 10);
  EXPECT_EQ(g_sel.sel, nullptr);
  // The suite's own game again, for the tests that follow.
  host.clear_world();
  sel_clear();
  engine_shutdown();
  ASSERT_TRUE(present_start_engine(host.game.c_str(), true));
  host.reset();
}

} // namespace
