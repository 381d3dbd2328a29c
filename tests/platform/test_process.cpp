// test_process.cpp - The engine program's runs: exact argument vectors however long or odd the
// game's path, a new play stopping both players, the first player's exit ending the second, and
// a stop that kills a program which ignores SIGTERM; every child collected.
#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *kChild = VEK_PLATFORM_CHILD;

// What the stand-in child wrote down about its start.
struct ChildRun {
  pid_t pid = 0;
  std::string cwd, in;
  std::vector<std::string> args;
};

// A game folder's path of 3,000 bytes with quotes, apostrophes and spaces: on a command line
// built in a buffer it would be cut, and its quotes would split it into more arguments.
std::string odd_game_path() {
  std::string p = "/tmp/";
  while (p.size() < 3000) p += "My \"Best\" Game's folder/";
  p.resize(3000);
  return p;
}

// 1 once the process is gone, collected included (a child left uncollected still answers).
bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Asks until the condition holds; the guard only keeps a broken build from hanging the suite.
bool eventually(const std::function<bool()> &cond) {
  for (int i = 0; i < 2000; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct ProcessTest : testing::Test {
  std::string dir;

  void SetUp() override {
    char tmpl[] = "/tmp/vekproc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("VEK_TEST_CHILD_DIR", dir.c_str(), 1);
    unsetenv("VEK_TEST_CHILD_STUBBORN");
  }
  void TearDown() override {
    plat_stop();
    unsetenv("VEK_TEST_CHILD_DIR");
    unsetenv("VEK_TEST_CHILD_STUBBORN");
    fs::remove_all(dir);
  }

  // Waits for the role's next record and takes it away, so that a later start writes a new one.
  ChildRun record(const char *role) {
    std::string path = dir + "/" + role + ".run";
    ChildRun run;
    if (!eventually([&] { return fs::exists(path); })) {
      ADD_FAILURE() << "the " << role << " program never started";
      return run;
    }
    std::ifstream f(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fs::remove(path);
    std::vector<std::string> fields;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\0', at);
      fields.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    if (fields.size() < 3) {
      ADD_FAILURE() << "a broken record";
      return run;
    }
    run.pid = static_cast<pid_t>(std::stol(fields[0]));
    run.cwd = fields[1];
    run.in = fields[2];
    run.args.assign(fields.begin() + 3, fields.end());
    return run;
  }

  // Tells the role's program to end by itself.
  void end(const char *role) { std::ofstream(dir + "/" + role + ".end").put('1'); }
};

TEST_F(ProcessTest, EachRunGetsItsExactArgumentVector) {
  const std::string game = odd_game_path();
  const std::string host = "Ann \"the\" Host";
  struct Row {
    const char *what;
    std::function<int()> start;
    std::vector<std::string> first, second;  // second empty: no second player
  };
  const Row rows[] = {
      {"play", [&] { return plat_play(kChild, game.c_str()); }, {kChild, game, "--studio"}, {}},
      {"host",
       [&] { return plat_play_host(kChild, game.c_str(), host.c_str()); },
       {kChild, game, "--studio", "--host", host},
       {}},
      {"two players",
       [&] { return plat_play_two(kChild, game.c_str()); },
       {kChild, game, "--studio", "--host", "Player1", "--local-test"},
       {kChild, game, "--join-local", "Player2"}},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The studio's standard input is a pipe here, whatever the test runner gave: a child that
  // inherited it would show "other".
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int saved_in = dup(0);
  dup2(pipe_fds[0], 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(row.start(), 1);
    EXPECT_EQ(plat_running(), 1);
    std::vector<ChildRun> runs = {record("first")};
    if (!row.second.empty()) runs.push_back(record("second"));
    EXPECT_EQ(runs[0].args, row.first);
    if (!row.second.empty()) {
      EXPECT_EQ(runs[1].args, row.second);
    }
    for (const ChildRun &run : runs) {
      EXPECT_EQ(run.cwd, cwd) << "the engine finds studio_link/ in the studio's working directory";
      EXPECT_EQ(run.in, "null") << "the child must not read the studio's terminal";
    }
    plat_stop();
    EXPECT_EQ(plat_running(), 0);
    for (const ChildRun &run : runs) EXPECT_TRUE(gone(run.pid)) << "stopped and collected";
  }
  dup2(saved_in, 0);
  close(saved_in);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(ProcessTest, ANewPlayStopsBothPlayersFirst) {
  ASSERT_EQ(plat_play_two(kChild, "GameA"), 1);
  ChildRun host = record("first"), joiner = record("second");
  ASSERT_EQ(plat_play(kChild, "GameB"), 1);
  EXPECT_TRUE(gone(host.pid));
  EXPECT_TRUE(gone(joiner.pid));
  ChildRun next = record("first");
  ASSERT_EQ(next.args.size(), 3u);
  EXPECT_EQ(next.args[1], "GameB");
  EXPECT_EQ(plat_running(), 1);
}

TEST_F(ProcessTest, TheFirstPlayersExitEndsTheSecond) {
  ASSERT_EQ(plat_play_two(kChild, "Game"), 1);
  ChildRun host = record("first"), joiner = record("second");
  end("first");
  ASSERT_TRUE(eventually([] { return plat_running() == 0; }));
  EXPECT_TRUE(gone(host.pid));
  EXPECT_TRUE(gone(joiner.pid));
}

TEST_F(ProcessTest, ASecondPlayerThatLeavesIsCollectedWhileTheFirstRuns) {
  ASSERT_EQ(plat_play_two(kChild, "Game"), 1);
  ChildRun host = record("first"), joiner = record("second");
  end("second");
  ASSERT_TRUE(eventually([&] { return plat_running() == 1 && gone(joiner.pid); }));
  EXPECT_FALSE(gone(host.pid));
}

TEST_F(ProcessTest, StopKillsAProgramThatIgnoresSigterm) {
  setenv("VEK_TEST_CHILD_STUBBORN", "1", 1);
  ASSERT_EQ(plat_play(kChild, "Game"), 1);
  ChildRun run = record("first");
  plat_stop();
  EXPECT_TRUE(gone(run.pid));
  EXPECT_FALSE(fs::exists(dir + "/first.exit")) << "killed, not waited for until it left by itself";
  EXPECT_EQ(plat_running(), 0);
}

TEST_F(ProcessTest, AProgramThatCannotStartLeavesNothingRunning) {
  ASSERT_EQ(plat_play(kChild, "Game"), 1);
  ChildRun old = record("first");
  const std::string missing = dir + "/no-such-engine";
  EXPECT_EQ(plat_play(missing.c_str(), "Game"), 0);
  EXPECT_TRUE(gone(old.pid)) << "the old run is stopped before the new start";
  EXPECT_EQ(plat_running(), 0);
  EXPECT_EQ(plat_play_two(missing.c_str(), "Game"), 0);
  EXPECT_EQ(plat_play_host(missing.c_str(), "Game", "Ann"), 0);
  EXPECT_EQ(plat_running(), 0);
}

} // namespace
