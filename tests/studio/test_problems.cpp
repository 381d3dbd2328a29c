// test_problems.cpp - The Problems list: syntax errors of changed script files, the engine's
// records of problems.txt while testing, and rows that never touch a deleted script.
#include "link/host.h"

namespace {

struct ProblemsTest : LinkHost {
  void SetUp() override {
    LinkHost::SetUp();
    open_scripts_game("Checks", {{"Main.vek", "local a = 1\nprint(a)\n"}, {"Other.vek", "print(2)\n"}});
    problems_reset();
  }
  const StudioProblem *find(const char *message) {
    for (int i = 0; i < g_problems.nProblems; i++)
      if (!strcmp(g_problems.problems[i].message, message)) return &g_problems.problems[i];
    return nullptr;
  }
};

TEST_F(ProblemsTest, TestRecordsGiveTheirScriptLineKindAndRepeats) {
  std::string text = "2\tServerScripts.Main:12: attempt to index nil\nstack traceback:\n\t[C]: in ?\x1e";
  for (int i = 0; i < 5; i++) text += "2\tServerScripts.Other:3: again\x1e";
  text += "1\tslow\tdown\x1e" "0\tlevel zero\x1e" "3\tlevel three\x1e" "Main:3: x\x1e" "2\tMain:3: bare name\x1e"
          "2\tServerScripts.Main:x no digit\x1e" "2\tnot yet ended";
  put_file("studio_link/problems.txt", text);
  check_problems();
  struct Case {
    const char *message, *script;
    int line, kind, count;
  } cases[] = {
      {"attempt to index nil", "Main", 12, 2, 1},       // the traceback cut, the place taken off
      {"again", "Other", 3, 2, 5},                      // one row for five reports
      {"slow down", nullptr, 0, 1, 1},                  // level 1: a warning; a TAB made a blank
      {"level zero", nullptr, 0, 2, 1},                 // any other level: an error
      {"level three", nullptr, 0, 2, 1},
      {"Main:3: bare name", nullptr, 0, 2, 1},          // a bare Name is no full name: "(game)"
      {"ServerScripts.Main:x no digit", nullptr, 0, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const StudioProblem *p = find(c.message);
    ASSERT_NE(p, nullptr);
    Instance *script = problem_script(*p);
    EXPECT_EQ(script, c.script ? server_script(c.script) : nullptr);
    EXPECT_EQ(p->line, c.line);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->count, c.count);
    EXPECT_EQ(p->testing, 1);
  }
  EXPECT_EQ(g_problems.nProblems, 7) << "a record without a TAB is skipped; the unended one waits";
  put_file("studio_link/problems.txt", text + "\x1e");
  check_problems();
  EXPECT_NE(find("not yet ended"), nullptr) << "shown once its separator is written";
}

TEST_F(ProblemsTest, SyntaxErrorsComeAndGoWithTheFileEvenWithinOneSecond) {
  const std::string path = "games/Checks/ServerScripts/Main.vek";
  put_file(path, "local a = = 1\n");
  set_mtime(path, 1700000000, 100);
  check_problems();
  ASSERT_EQ(g_problems.nProblems, 1);
  const StudioProblem &p = g_problems.problems[0];
  EXPECT_EQ(problem_script(p), server_script("Main"));
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.testing, 0);
  EXPECT_NE(p.message[0], 0);
  // The fix, as long as the error and saved within the same second, is seen.
  static_assert(sizeof "local a = = 1\n" == sizeof "local a =  11\n");
  put_file(path, "local a =  11\n");
  set_mtime(path, 1700000000, 200);
  check_problems();
  EXPECT_EQ(g_problems.nProblems, 0);
}

TEST_F(ProblemsTest, ATestErrorWhereASyntaxErrorIsListedIsNotAdded) {
  put_file("games/Checks/ServerScripts/Main.vek", "print(1)\nlocal = 2\n");
  put_file("studio_link/problems.txt", "2\tServerScripts.Main:2: at the syntax error\x1e"
                                       "2\tServerScripts.Main:1: elsewhere\x1e");
  check_problems();
  EXPECT_EQ(g_problems.nProblems, 2);
  EXPECT_EQ(find("at the syntax error"), nullptr);
  EXPECT_NE(find("elsewhere"), nullptr);
}

TEST_F(ProblemsTest, AnEqualLengthRewriteOfTheEnginesFileIsReadAgain) {
  put_file("studio_link/problems.txt", "2\tfirst\x1e");
  set_mtime("studio_link/problems.txt", 1700000000, 100);
  check_problems();
  EXPECT_NE(find("first"), nullptr);
  put_file("studio_link/problems.txt", "2\tfixed\x1e");
  set_mtime("studio_link/problems.txt", 1700000000, 200);
  check_problems();
  EXPECT_EQ(find("first"), nullptr);
  EXPECT_NE(find("fixed"), nullptr);
  // Removed: the test problems go.
  std::filesystem::remove("studio_link/problems.txt");
  check_problems();
  EXPECT_EQ(g_problems.nProblems, 0);
}

TEST_F(ProblemsTest, ARowOfADeletedScriptNeverReachesIt) {
  put_file("studio_link/problems.txt", "2\tServerScripts.Other:1: boom\x1e");
  check_problems();
  ASSERT_EQ(g_problems.nProblems, 1);
  Instance *other = server_script("Other");
  ASSERT_EQ(problem_script(g_problems.problems[0]), other);
  // Deleted (the list keeps the row until the next check): the row has no script any more.
  inst_destroy(g_engine.L, other);
  g_problems.nScriptList = 0;
  collect_scripts_in(g_engine.game);
  EXPECT_EQ(problem_script(g_problems.problems[0]), nullptr);
  // The next check keeps the engine's record as a problem of the game.
  check_problems();
  ASSERT_EQ(g_problems.nProblems, 1);
  EXPECT_EQ(problem_script(g_problems.problems[0]), nullptr);
}

TEST_F(ProblemsTest, NoGameNoProblemsAndOpeningAGameForgetsTheEnginesFile) {
  put_file("studio_link/problems.txt", "2\tServerScripts.Main:1: old\x1e");
  check_problems();
  EXPECT_EQ(g_problems.nProblems, 1);
  EXPECT_GE(g_studio.problemsCheckedAt, clock + 1.0 - 1e-9);
  open_scripts_game("Next", {{"Main.vek", "print(1)\n"}});
  EXPECT_FALSE(std::filesystem::exists("studio_link/problems.txt"));
  EXPECT_EQ(g_studio.problemsCheckedAt, 0);
  check_problems();
  EXPECT_EQ(g_problems.nProblems, 0);
}

} // namespace
