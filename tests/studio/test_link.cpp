// test_link.cpp - The test link to the engine program: starting a test, the console feed, the
// debugger's command and pause files, the live numbers, the profiler report and breakpoints.
#include "link/host.h"

#include <cmath>

namespace {

// Adds nothing of its own to LinkHost; it exists so that these tests run under their own suite
// name.
struct LinkTest : LinkHost {};

// VEK_ENGINE names a program that isn't there, so both ways of starting a test, play() and
// play_two(), have to fail without leaving plat_running() set.
TEST_F(LinkTest, PlayWithTheEngineMissingReportsAndRunsNothing) {
  open_scripts_game("Missing", {{"Main.vek", "print(1)\n"}});
  setenv("VEK_ENGINE", "/nonexistent/vekengine", 1);
  play();
  EXPECT_GE(console_find(CON_ERROR, "Couldn't start vekengine (build it with ./run.sh)."), 0);
  EXPECT_FALSE(plat_running());
  play_two();
  EXPECT_FALSE(plat_running());
}

TEST_F(LinkTest, PlayNeedsAGameAndOneTestAtATime) {
  play();
  EXPECT_GE(console_find(CON_INFO, "Open or create a game first."), 0);
  open_scripts_game("Once", {{"Main.vek", "print(1)\n"}});
  start_fake();
  EXPECT_GE(console_find(CON_INFO, "Playing... (Stop or close the game window to come back)"), 0);
  // The fake engine's record shows what it was started with: the game folder, then --studio.
  EXPECT_EQ(get_file("studio_link/fake_started.txt"), "games/Once --studio\n");
  play();
  EXPECT_GE(console_find(CON_INFO, "The game is already running."), 0);
  stop_test();
  EXPECT_FALSE(plat_running());
}

TEST_F(LinkTest, BothStartsRemoveTheLastRunsOutputs) {
  open_scripts_game("Stale", {{"Main.vek", "print(1)\n"}});
  const char *names[] = {"paused.txt", "stats.txt", "profile.txt", "output.txt"};
  // Pass 0 starts with play(), pass 1 with play_two(). The old files are put back before each
  // start, and stop_test() ends each pass because play() refuses to start while a test runs.
  for (int two = 0; two < 2; two++) {
    SCOPED_TRACE(two);
    for (const char *n : names) put_link(n, "where\tServerScripts.Main\t1\nEND\n");
    if (two) play_two();
    else play();
    ASSERT_TRUE(plat_running());
    for (const char *n : names) EXPECT_FALSE(std::filesystem::exists(std::string("studio_link/") + n)) << n;
    stop_test();
  }
}

TEST_F(LinkTest, OutputRecordsReachTheConsoleWholeAndAShorterFileIsReadAnew) {
  // Each record is a level digit, a tab, the text and an ending 0x1E; levels 0, 1 and 2 arrive as
  // print, warning and error. The literals are split after \x1e because a hex escape takes in
  // every hex digit that follows: "\x1e1" would be read as one escape.
  put_link("output.txt", "0\thello\x1e" "1\tcareful\x1e" "2\thalf");
  link_feed_output();
  EXPECT_GE(console_find(CON_PRINT, "hello"), 0);
  EXPECT_GE(console_find(CON_WARN, "careful"), 0);
  EXPECT_EQ(console_find(CON_ERROR, "half"), -1) << "a record without its 0x1E is still being written";
  // The file grows and its earlier bytes stay the same, as when the engine appends. The waiting
  // "2, tab, half" must come out as one record, "half done", not as two pieces.
  put_file("studio_link/output.txt", get_file("studio_link/output.txt") + " done\x1e");
  link_feed_output();
  EXPECT_GE(console_find(CON_ERROR, "half done"), 0) << "shown once ended";
  size_t before = logged().size();
  link_feed_output();
  EXPECT_EQ(logged().size(), before) << "nothing new, nothing shown";
  // This text is 10 bytes and the file before it was 30. Reading on from the old position would
  // find nothing, so the drop in size has to send the reader back to the start.
  put_link("output.txt", "2\tnew run\x1e");
  link_feed_output();
  EXPECT_GE(console_find(CON_ERROR, "new run"), 0) << "a shorter file is a new run's";
}

// A command's number is the one at the start of the existing file plus one: 41 gives 42. No file,
// or text that gives no usable number such as "junk" or "nan", counts as 0, so the first command
// is 1.
TEST_F(LinkTest, DebugCommandsNumberOnFromTheLastFile) {
  struct Case {
    const char *existing; // null: no file
    const char *command, *expect;
  } cases[] = {
      {nullptr, "continue", "1 continue\n"},
      {"41 over\n", "over", "42 over\n"},
      {"junk\n", "into", "1 into\n"},
      {"nan out\n", "out", "1 out\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // The link is reset and the folder removed, so the number can come only from the file this
    // case writes. In the null case debug_cmd also has to manage with no studio_link folder.
    link_reset();
    std::filesystem::remove_all("studio_link");
    if (c.existing) put_file("studio_link/debug_cmd.txt", c.existing);
    g_studio.debugPaused = 0;
    debug_cmd(c.command);
    EXPECT_EQ(get_file("studio_link/debug_cmd.txt"), c.existing ? c.existing : "") << "not paused: nothing sent";
    g_studio.debugPaused = 1;
    debug_cmd(c.command);
    EXPECT_EQ(get_file("studio_link/debug_cmd.txt"), c.expect);
    // Sending a command ends the pause at once on the studio's side, so a second command needs a
    // new stop first.
    EXPECT_EQ(g_studio.debugPaused, 0);
    EXPECT_FALSE(std::filesystem::exists("studio_link/debug_cmd.txt.tmp"));
  }
}

// The engine reads the studio's files while the studio writes them: each write is a new file
// renamed into place (a new file number), never a rewrite of the file the engine may be reading.
TEST_F(LinkTest, CommandsAndBreakpointsAreReplacedWholeNeverRewrittenInPlace) {
  // The inode number belongs to the file, not to its path: writing into the same file keeps it,
  // while renaming a new file over the path changes it. A failed stat gives -1.
  auto inode = [](const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_ino : -1L;
  };
  g_studio.debugPaused = 1;
  debug_cmd("over");
  const long first = inode("studio_link/debug_cmd.txt");
  std::ofstream("studio_link/keep") << "x"; // a file that may take the freed number
  // The first debug_cmd cleared debugPaused; without setting it again the second command would not
  // be sent and the file would stay the same.
  g_studio.debugPaused = 1;
  debug_cmd("into");
  EXPECT_NE(inode("studio_link/debug_cmd.txt"), first);
  // The argument 1 forces the write. The breakpoints don't change between the two calls, so an
  // unforced second call would leave the file alone.
  send_breakpoints(1);
  const long bp = inode("studio_link/breakpoints.txt");
  std::ofstream("studio_link/keep2") << "x";
  send_breakpoints(1);
  EXPECT_NE(inode("studio_link/breakpoints.txt"), bp);
}

TEST_F(LinkTest, APausedFileIsTakenOnlyWholeAndOnlyOnce) {
  open_scripts_game("Pause", {{"Main.vek", "local a = 1\nprint(a)\n"}});
  start_fake();
  const std::string stop = "where\tServerScripts.Main\t5\nframe\t0\tServerScripts.Main\t5\tmain\n";
  put_link("paused.txt", stop);
  advance(0.2);
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 0) << "no \"\\nEND\": still being written";
  put_file("studio_link/paused.txt", stop + "END\n");
  // The file is whole now, but no time has passed since the last look, so this call doesn't read
  // it. Only after advance(0.1) is the stop found.
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 0) << "looked at most every 0.1 s";
  advance(0.1);
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 1);
  EXPECT_EQ(g_studio.bottomTab, TAB_DEBUGGER);
  EXPECT_GE(console_find(CON_INFO, "Stopped at ServerScripts.Main line 5. Continue: F5, step: F10 / F11."), 0);
  // A command ends the pause; the file it ended, still there until the engine removes it, is
  // never taken again (that was a false stop).
  debug_cmd("over");
  // The clock must pass the 0.1 s limit here, or read_paused() would not look at the file and the
  // check below would prove nothing about the old stop.
  advance(0.1);
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 0);
  // The next stop, as long as the last one, is taken.
  put_link("paused.txt", "where\tServerScripts.Main\t6\nframe\t0\tServerScripts.Main\t6\tmain\nEND\n");
  // Only the line number went from 5 to 6, so both files have the same length and size alone can't
  // tell the new stop from the old one.
  advance(0.1);
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 1);
  EXPECT_EQ(g_link.pausedLine, 6);
  // The test ends: the pause with it.
  stop_test();
  advance(0.1);
  read_paused();
  EXPECT_EQ(g_studio.debugPaused, 0);
}

TEST_F(LinkTest, PausedLinesBeforeTheirOwnersAndPastTheCapacities) {
  const char *early = "var\t0\tlocal\tearly\tnumber\t1\nfield\t0\tk\tv\nframe\t0\tA\t3\tf\nvar\t1\tlocal\tx\ttable\t{}\n"
                      "field\t1\tkey\tvalue\tmore\nframe\t1\tB\t4\nwhere\tA\nEND\n";
  link_parse_paused(early, strlen(early));
  EXPECT_EQ(g_link.nFrames, 1) << "a frame line with too few fields is ignored";
  ASSERT_EQ(g_link.nDVars, 2);
  EXPECT_EQ(g_link.dVars[0].frame, -1) << "a var before any frame belongs to no shown frame";
  EXPECT_EQ(g_link.dVars[0].nFields, 1) << "the field line before the frame still follows its var";
  // The var line says 1 but is attached to frame 0, the last frame accepted before it: the owner
  // follows from the position in the text, not from the written number.
  EXPECT_EQ(g_link.dVars[1].frame, 0);
  EXPECT_STREQ(g_link.dFields[1].value, "value") << "the fields after the value are not read";
  EXPECT_EQ(g_link.pausedLine, 0) << "a where line with too few fields is ignored";

  const char *orphan = "field\t0\tk\tv\nEND\n";
  // The text before left two fields, so a count of 0 also shows that each parse starts from empty
  // lists.
  link_parse_paused(orphan, strlen(orphan));
  EXPECT_EQ(g_link.nDFields, 0) << "a field before any var is ignored";

  // One more of each kind than the lists hold: 41 frames, 401 vars and 4001 fields. The surplus is
  // dropped and the counts stop at 40, 400 and 4000.
  std::string big;
  for (int i = 0; i < 41; i++) big += "frame\t0\tA\t1\tf\n";
  for (int i = 0; i < 401; i++) big += "var\t0\tlocal\tv\tnumber\t1\n";
  for (int i = 0; i < 4001; i++) big += "field\t0\tk\tv\n";
  link_parse_paused(big.data(), big.size());
  EXPECT_EQ(g_link.nFrames, 40);
  EXPECT_EQ(g_link.nDVars, 400);
  EXPECT_EQ(g_link.nDFields, 4000);
}

TEST_F(LinkTest, LiveNumbersAndTheirHistory) {
  auto stats = [](double fps, double time) {
    char text[200];
    snprintf(text, sizeof text, "fps %g\nframe 16.5\nstep 2\ndraw 4\nlua 2048\ninstances 10\nparts 4\ntime %g\nEND\n",
             fps, time);
    link_parse_stats(text, strlen(text));
  };
  // Times 0 to 120 make 121 samples for a history of 120.
  for (int i = 0; i < 121; i++) stats(60, i);
  EXPECT_EQ(g_link.nFpsHist, 120) << "the oldest dropped";
  stats(0, 200);
  EXPECT_EQ(g_link.nFpsHist, 120) << "an fps of 0 adds nothing";
  // Time falls from 200 to 1, so the history is cleared before this sample is added; that leaves
  // one entry, 30.
  stats(30, 1);
  EXPECT_EQ(g_link.nFpsHist, 1) << "a lower time is a new test";
  EXPECT_EQ(g_link.fpsHist[0], 30);
  EXPECT_EQ(g_link.live.lua, 2048);
  EXPECT_FLOAT_EQ(g_link.live.frame, 16.5f);
  const char *odd = "fps nan\nlua 1e300\ninstances -1e300\nEND\n";
  link_parse_stats(odd, strlen(odd));
  EXPECT_EQ(g_link.live.fps, 0) << "NaN gives 0";
  EXPECT_EQ(g_link.live.lua, INT32_MAX) << "saturates";
  EXPECT_EQ(g_link.live.instances, INT32_MIN);
}

TEST_F(LinkTest, ProfileReportGroupsSortsAndKeepsSixtyFourScripts) {
  std::string text = "scripts 2.5\nphysics 1.25\nsamples 9000000000\n";
  for (int i = 0; i < 70; i++) text += "hit " + std::to_string(100 - i) + " " + std::to_string(i + 1) + " S" + std::to_string(i) + "\n";
  // "A.Two words" has the most hits, 500, but comes after 70 other scripts, when the 64 places are
  // taken: places go by order of appearance, and sorting by total comes after. The second S1 line
  // adds 7 to 99, which lifts S1 to 106, above S0 with 100.
  text += "hit 500 9  A.Two words\r\nhit 7 3 S1\nEND\n";
  link_parse_profile(text.data(), text.size());
  EXPECT_EQ(g_link.profSamples, 9000000000LL) << "samples read in 64 bits";
  EXPECT_FLOAT_EQ(g_link.profPhysMs, 1.25f);
  EXPECT_EQ(g_link.nProfLine, 72);
  ASSERT_EQ(g_link.nProfScript, 64) << "the first 64 scripts met";
  EXPECT_STREQ(g_link.profScript[0].script, "S1") << "100 - 1 + 7: the largest total";
  EXPECT_EQ(g_link.profScript[0].total, 106);
  EXPECT_EQ(g_link.profScript[0].line, 2) << "the first hit of a script is its busiest line";
  EXPECT_STREQ(g_link.profScript[1].script, "S0");
  for (int i = 0; i < 64; i++) EXPECT_STRNE(g_link.profScript[i].script, "A.Two words") << "past 64 scripts";
  text = "samples 0\nhit 5 9  A.Two words\r\nEND\n";
  link_parse_profile(text.data(), text.size());
  EXPECT_STREQ(g_link.profScript[0].script, "A.Two words") << "the rest after the blanks, CR dropped";
}

// Values out of range stop at the nearest limit, because converting such a double straight to an
// integer is undefined in C++. 9000000000 fits 64 bits but becomes INT32_MAX in 32, and 2.9 loses
// its fraction.
TEST_F(LinkTest, NumbersSaturate) {
  struct Case {
    const char *text;
    int64_t as64;
    int32_t as32;
  } cases[] = {{"12", 12, 12},           {"nan", 0, 0},           {"", 0, 0},
               {"1e30", INT64_MAX, INT32_MAX}, {"-1e30", INT64_MIN, INT32_MIN}, {"9000000000", 9000000000LL, INT32_MAX},
               {"2.9", 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(link_int64(c.text), c.as64);
    EXPECT_EQ(link_int(link_num(c.text)), c.as32);
  }
}

TEST_F(LinkTest, BreakpointsNameEveryScriptOfTheirFile) {
  open_scripts_game("Bps", {{"Main.vek", "print(1)\n"}},
                    ", \"Shared\": [{\"ClassName\": \"Script\", \"Name\": \"A\", \"File\": \"lib/shared.vek\"},"
                    " {\"ClassName\": \"Script\", \"Name\": \"B\", \"File\": \"lib/shared.vek\"}]");
  put_file("games/Bps/lib/shared.vek", "print(2)\n");
  editor_bp_toggle("games/Bps/lib/shared.vek", 3);
  // No script uses this file, so its breakpoint produces no line in breakpoints.txt.
  editor_bp_toggle("games/Bps/lib/unused.vek", 4);
  editor_bp_toggle("games/Bps/ServerScripts/Main.vek", 1);
  send_breakpoints(1);
  EXPECT_EQ(get_file("studio_link/breakpoints.txt"), "Shared.A\t3\nShared.B\t3\nServerScripts.Main\t1\n");
  // Unchanged breakpoints are not written again unless forced.
  put_file("studio_link/breakpoints.txt", "");
  send_breakpoints(0);
  EXPECT_EQ(get_file("studio_link/breakpoints.txt"), "");
  editor_bp_toggle("games/Bps/lib/shared.vek", 3);
  send_breakpoints(0);
  EXPECT_EQ(get_file("studio_link/breakpoints.txt"), "ServerScripts.Main\t1\n");
}

TEST_F(LinkTest, FullNamesEscapeControlBytes) {
  open_scripts_game("Names", {{"Main.vek", "print(1)\n"}});
  Instance *main = server_script("Main");
  ASSERT_NE(main, nullptr);
  // A raw tab or newline in a Name would split the tab-separated line that carries it. Each
  // control byte is therefore written as four characters, such as \x09 for the tab.
  snprintf(main->name, sizeof main->name, "Tab\tLine\nEnd\x7f");
  char full[LINK_NAME_MAX];
  inst_fullname(main, full);
  EXPECT_STREQ(full, "ServerScripts.Tab\\x09Line\\x0aEnd\\x7f");
  // The lookup takes the escaped form, so a name written by inst_fullname leads back to the same
  // script.
  EXPECT_EQ(script_by_fullname(full), main);
  editor_bp_toggle("games/Names/ServerScripts/Main.vek", 2);
  send_breakpoints(1);
  EXPECT_EQ(get_file("studio_link/breakpoints.txt"), "ServerScripts.Tab\\x09Line\\x0aEnd\\x7f\t2\n")
      << "one line, whatever the Name holds";
  EXPECT_EQ(script_by_fullname("ServerScripts.Nothing"), nullptr);
}

} // namespace
