// test_selftest.cpp - vekstudio --selftest's steps run in the test process on the capture window,
// Play going to the fake engine program: the log as the run writes it, the exit status, the
// Play checks judged only on a report read after this Play (at the latest after 8 s), and the
// user's studio_last.txt put back as it was. The run in a real window with the real engine is
// run_selftest.py's.
#include "link/host.h"

#include "selftest.h"

#include "bridge.h" // studio_destroy

namespace {

// A report as the engine writes it: the busy script's loop line 5 holds most hits.
constexpr const char *kReport = "scripts 5\nphysics 0.5\nsamples 100\nhit 90 5 ServerScripts.Busy\n"
                                "hit 8 3 ServerScripts.Light\nhit 2 1 (native)\nEND\n";

struct SelfTestRun : LinkHost {
  void SetUp() override {
    LinkHost::SetUp();
    g_selftest = SelfTestState{};
    g_studio.selftest = 1;
  }
  void TearDown() override {
    if (g_selftest.stLog) fclose(g_selftest.stLog);
    g_selftest = SelfTestState{};
    LinkHost::TearDown();
  }
  // Frames of 1/60 s until the run reaches step (at most 2000 frames, about 33 s of clock).
  void run_to(int step) {
    for (int i = 0; i < 2000 && g_selftest.stStep < step; i++) {
      selftest_frame();
      advance(1.0 / 60);
    }
    ASSERT_GE(g_selftest.stStep, step);
  }
  // Runs up to Play; with a report, the engine hands it over right after the start.
  void run_play(const char *report) {
    run_to(4);
    if (report) {
      ASSERT_TRUE(plat_running());
      put_link("profile.txt", report);
    }
  }
  // An earlier test's report, as the link's record and studio_link/ would still hold it.
  static void stale_report() {
    link_parse_profile(kReport, strlen(kReport));
    put_link("profile.txt", kReport);
  }
  // A file of the working directory itself.
  static void put_here(const char *name, const char *text) { std::ofstream(name, std::ios::binary) << text; }
  static int fail_lines(const std::string &log) {
    int n = 0;
    for (size_t at = log.find("\nFAIL  "); at != std::string::npos; at = log.find("\nFAIL  ", at + 1)) n++;
    return n;
  }
};

// The whole run on an engine that reports: every check passes, in the log's own layout, and the
// last game goes back into studio_last.txt.
TEST_F(SelfTestRun, AFullRunPassesAndLogsEveryCheck) {
  std::filesystem::create_directories("games/Old");
  put_here("studio_last.txt", "games/Old");
  run_play(kReport);
  run_to(6);
  EXPECT_EQ(g_selftest.stPass, 26);
  EXPECT_EQ(g_selftest.stFail, 0);
  EXPECT_EQ(selftest_status(), 0);
  EXPECT_EQ(g_studio.quitRequested, 1);
  EXPECT_EQ(g_studio.dirty, 0) << "quitting asks nothing";
  EXPECT_FALSE(plat_running()) << "the test run was stopped";
  EXPECT_EQ(get_file("studio_last.txt"), "games/Old");
  // The copied script's file is the first free name after scripts/Busy.vek; two copies are
  // found after the update; the report's first script and its busiest line.
  EXPECT_EQ(get_file("selftest.txt"),
            "Vek Studio self-test\n"
            "====================\n"
            "\nCut / copy / paste\n"
            "ok    the test game opened (it has a Stage folder)\n"
            "ok    Ctrl+C, Ctrl+V on a folder makes a second one\n"
            "ok    the copy has the same 3 parts inside\n"
            "ok    the copy sits on top of the original, not inside it\n"
            "ok    a copied script pastes\n"
            "ok    the pasted script has its own file (scripts/Busy2.vek)\n"
            "ok    and the same code in it\n"
            "ok    Ctrl+X takes it away\n"
            "ok    Ctrl+V puts it back\n"
            "ok    in the same place it was cut from\n"
            "ok    Undo takes the paste back\n"
            "ok    Redo brings it again\n"
            "\nPrefabs\n"
            "ok    Make Prefab saves prefabs/Stage.prefab\n"
            "ok    the folder is now linked to it\n"
            "ok    copies of it can be placed\n"
            "ok    Update Prefab finds both copies (2)\n"
            "ok    the copies lost Stone3 too\n"
            "ok    and their Stone1 is red now\n"
            "ok    and they stayed where they were\n"
            "\nAnimation state machines (States tab)\n"
            "ok    Add one puts a state machine in the character\n"
            "ok    with Idle, Walk and Jump states\n"
            "ok    and transitions between them\n"
            "\nProfiler\n"
            "ok    Play starts the game\n"
            "ok    the profiler gets numbers from the running game\n"
            "ok    it names the busy script as the busiest (ServerScripts.Busy)\n"
            "ok    and its busy line, the loop (line 5)\n"
            "\nSELFTEST: 26 passed, 0 failed\n"
            "(pictures: selftest_1_prefabs.png, selftest_2_states.png, selftest_3_profiler.png)\n");
}

// Runs that must end with exit status 1: no engine program, an engine that never reports (an
// earlier test's report, in the link's record and on disk, counts for nothing), and a log that
// could not be written although every check passed. studio_last.txt comes back as it was, a
// missing one stays missing and one naming a game that is gone is kept.
TEST_F(SelfTestRun, FailedRunsEndWithStatusOne) {
  struct Case {
    const char *what;
    const char *engine;      // VEK_ENGINE; null: the fake engine
    bool staleReport, report, logIsFolder;
    const char *lastFile;    // studio_last.txt before the run; null: none
    int pass, fail;
  } cases[] = {
      {"no engine program", "/nonexistent/vekengine", true, false, false, nullptr, 22, 4},
      {"an engine that never reports", nullptr, true, false, false, "games/Gone", 23, 3},
      {"selftest.txt can't be written", nullptr, false, true, true, nullptr, 26, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.engine) setenv("VEK_ENGINE", c.engine, 1);
    if (c.lastFile) put_here("studio_last.txt", c.lastFile);
    if (c.logIsFolder) std::filesystem::create_directories("selftest.txt");
    if (c.staleReport) stale_report();
    run_play(c.report ? kReport : nullptr);
    if (!c.report) {
      // Nothing is judged before 8 s have passed since Play.
      while (GetTime() - g_selftest.stPlayAt < 7.95) {
        selftest_frame();
        ASSERT_EQ(g_selftest.stStep, 4) << GetTime() - g_selftest.stPlayAt;
        advance(1.0 / 60);
      }
    }
    run_to(6);
    EXPECT_EQ(g_selftest.stPass, c.pass);
    EXPECT_EQ(g_selftest.stFail, c.fail);
    EXPECT_EQ(selftest_status(), 1);
    EXPECT_EQ(g_studio.quitRequested, 1);
    if (c.lastFile) EXPECT_EQ(get_file("studio_last.txt"), c.lastFile);
    else EXPECT_FALSE(std::filesystem::exists("studio_last.txt"));
    if (!c.logIsFolder) {
      const std::string log = get_file("selftest.txt");
      EXPECT_EQ(fail_lines(log), c.fail) << log;
      EXPECT_NE(log.find("FAIL  the profiler gets numbers from the running game\n"), std::string::npos) << log;
      EXPECT_NE(log.find("FAIL  it names the busy script as the busiest (none)\n"), std::string::npos) << log;
      EXPECT_NE(log.find("FAIL  and its busy line, the loop (line 0)\n"), std::string::npos) << log;
    }
  }
}

// A second run starts from the game the first one left (its prefab, its pasted script's file,
// its saved state machine) and logs the same.
TEST_F(SelfTestRun, ASecondRunStartsAfresh) {
  std::string first;
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    g_selftest = SelfTestState{};
    g_studio.quitRequested = 0;
    run_play(kReport);
    run_to(6);
    EXPECT_EQ(selftest_status(), 0);
    if (run == 0) first = get_file("selftest.txt");
  }
  EXPECT_EQ(get_file("selftest.txt"), first);
  EXPECT_FALSE(std::filesystem::exists("selftest_game/scripts/Busy3.vek"));
}

// st_find and st_count pass over destroyed children and count from 0 in child order.
TEST_F(SelfTestRun, FindingChildrenSkipsDestroyedOnes) {
  open_scripts_game("Find", {}, R"(, "World": [{"ClassName": "Folder", "Name": "A"}, {"ClassName": "Part", "Name": "A"},
                                  {"ClassName": "Model", "Name": "A"}, {"ClassName": "Part", "Name": "B"}])");
  Instance *w = g_engine.workspace;
  ASSERT_EQ(st_count(w, "A"), 3);
  studio_destroy(st_find(w, "A", 0));
  EXPECT_EQ(st_count(w, "A"), 2);
  ASSERT_NE(st_find(w, "A", 0), nullptr);
  EXPECT_STREQ(st_find(w, "A", 0)->class_name, "Part");
  EXPECT_STREQ(st_find(w, "A", 1)->class_name, "Model");
  EXPECT_EQ(st_find(w, "A", 2), nullptr);
  EXPECT_EQ(st_find(nullptr, "A", 0), nullptr);
  EXPECT_EQ(st_count(nullptr, "A"), 0);
}

} // namespace
