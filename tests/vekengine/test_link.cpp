// test_link.cpp - The studio link's files as the studio reads them: stats.txt and profile.txt
// complete with their END, console records that game text cannot forge, host.txt's six lines,
// and host_access.txt's rules taken only when well formed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "instance.h"
#include "link.h"
#include "program.h"
#include "state.h"

namespace {

// A missing file reads as "", the same as an empty one, since nothing gets inserted into the
// stringstream. Tests that must tell the two apart ask exists() as well.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Opening for output empties the file first, so old content never survives, and the stream closes
// on return, so the bytes are on disk before the next call. A missing folder is not reported:
// tests that plant files before link_start make the folder themselves.
void put(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// stats.txt read as the studio reads it: "%31s %lf" per line, once "END" is in the file.
std::map<std::string, double> studio_stats(const std::string &text) {
  std::map<std::string, double> keys;
  // Without END the map stays empty, so a half-written file fails the callers' size and count
  // checks instead of passing on the keys that made it.
  if (text.find("END") == std::string::npos) return keys;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    char key[32];
    double v;
    // Both conversions must succeed: "fps 59.6" gives 2 and is kept, while "END" gives 1 and never
    // becomes a key. The width 31 leaves room in key for the closing zero.
    if (sscanf(line.c_str(), "%31s %lf", key, &v) == 2) keys[key] = v;
  }
  return keys;
}

// problems.txt / output.txt read as the studio reads problems.txt: records ended by 0x1E (text
// after the last one is still being written), each a level, a TAB and the message.
struct Record {
  int level;
  std::string message;
};
std::vector<Record> studio_records(const std::string &text) {
  std::vector<Record> out;
  size_t at = 0;
  // A record counts only once its 0x1E is found, so an unfinished tail is dropped. The step sits
  // in the loop header so that the continue for a record without a TAB still moves past it.
  for (size_t end; (end = text.find('\x1e', at)) != std::string::npos; at = end + 1) {
    std::string r = text.substr(at, end - at);
    size_t tab = r.find('\t');
    if (tab == std::string::npos) continue;
    // Only the first TAB splits the record: "1\ta\tb" gives level 1 and message "a\tb".
    out.push_back({atoi(r.substr(0, tab).c_str()), r.substr(tab + 1)});
  }
  return out;
}

// A final line feed adds no extra entry, but empty lines in the middle are kept as "". Text of six
// ended lines therefore gives exactly six entries, even when some fields are blank.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Checks the shape of the sequences only: a lead byte followed by the right number of continuation
// bytes. Overlong forms and surrogates pass; that is enough to notice text cut inside a character.
bool valid_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // n is 0 for a stray continuation byte or an impossible lead byte. The second test catches a
    // cut at the end: "\xe2\x82" wants 3 bytes and has 2.
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Time in seconds as the link sees it. It moves only when a test adds to it, so the half-second
// periods don't depend on how fast the machine runs.
double fake_now = 0;
double fake_clock() { return fake_now; }

// A fresh link folder in a scratch directory, the program as the studio starts it.
struct LinkTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vek_link_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    // Only the parent exists at this point. The link folder itself is left out on purpose of the
    // set-up: one test checks that it is never created when the studio is off.
    g_link_dir = dir + "/studio_link";
    g_link_clock = fake_clock;
    fake_now = 1000;
    g_app.opt = AppOptions{};
    g_app.opt.studio = 1;
  }
  void TearDown() override {
    link_stop();
    // The stats test points this at Instances on its own stack, which are gone by the time
    // TearDown runs; a pointer left here would dangle into the next test.
    g_engine.game = nullptr;
    g_engine.prof_on = 0;
    g_app.opt = AppOptions{};
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string file(const char *name) { return slurp(link_path(name)); }
};

} // namespace

TEST(LinkFormat, StatsHoldEveryKeyTheStudioReadsThenEnd) {
  // The values follow the field order of LinkStats and all differ, so two swapped keys in the text
  // would show up as a wrong number.
  LinkStats s = {59.6, 16.8, 4.25, 9.5, 2048, 312, 40, 3, 12.5};
  std::string text = link_stats_text(s);
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
  std::map<std::string, double> got = studio_stats(text);
  std::map<std::string, double> want = {{"fps", 59.6},      {"frame", 16.8},   {"step", 4.25},
                                        {"draw", 9.5},      {"lua", 2048},     {"instances", 312},
                                        {"parts", 40},      {"scripts", 3},    {"time", 12.5}};
  for (auto &[key, v] : want) {
    ASSERT_TRUE(got.count(key)) << key;
    EXPECT_NEAR(got[key], v, 1e-6) << key;
  }
}

TEST(LinkFormat, ConsoleRecordsCannotBeForgedAndKeepTheirLineFeeds) {
  std::string long_utf8;
  while (long_utf8.size() < LINK_RECORD_MAX + 10) long_utf8 += "\xc3\xa9"; // é, two bytes
  long_utf8 = "x" + long_utf8; // so that byte LINK_RECORD_MAX falls inside a sequence
  struct Case {
    const char *what;
    int level;
    std::string text;
    std::string want; // the message the studio reads back
  } cases[] = {
      {"plain", 0, "hello", "hello"},
      {"a forged record separator and level", 2, "boom\x1e" "2\tfake", "boom 2\tfake"},
      {"a TAB stays inside the message", 1, "a\tb", "a\tb"},
      {"the traceback's line feed stays", 2,
       "ServerScripts.Main:12: attempt to index nil\nstack traceback:\n  [C]: in ?",
       "ServerScripts.Main:12: attempt to index nil\nstack traceback:\n  [C]: in ?"},
      {"empty", 3, "", ""},
  };
  for (const Case &c : cases) {
    std::vector<Record> r = studio_records(link_record(c.level, c.text.c_str()));
    // A separator that got through from the text would split it in two, so the count of one is
    // what proves that "boom\x1e2..." cannot start a record of its own.
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].level, c.level) << c.what;
    EXPECT_EQ(r[0].message, c.want) << c.what;
  }
  std::vector<Record> r = studio_records(link_record(0, long_utf8.c_str()));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_LE(r[0].message.size(), (size_t)LINK_RECORD_MAX);
  // The lower bound keeps the cut tight: the text is well over the limit, so dropping more than
  // the split character and a byte or two would fail here.
  EXPECT_GE(r[0].message.size(), (size_t)LINK_RECORD_MAX - 3);
  EXPECT_TRUE(valid_utf8(r[0].message));
}

TEST(LinkFormat, HostFileKeepsItsSixLinesWhateverTheServiceSays) {
  std::string why_long;
  while (why_long.size() < 260) why_long += "\xe2\x82\xac"; // €, three bytes
  struct Case {
    const char *what;
    LinkHost h;
    std::vector<std::string> want;
  } cases[] = {
      {"online through the tunnel",
       {"ABCDE-FGHIJ", "192.168.1.5:47800", 1, "K7Q2M", "", 1},
       {"ABCDE-FGHIJ", "192.168.1.5:47800", "1", "K7Q2M", "", "1"}},
      {"an explanation with line breaks and a TAB",
       {"ABCDE-FGHIJ", "10.0.0.2:47801", -1, "", "Router said no.\r\n4\tX\nEND", 0},
       {"ABCDE-FGHIJ", "10.0.0.2:47801", "-1", "", "Router said no.  4 X END", "0"}},
      {"a forged online code", {"C", "A", 0, "AB\nCD", "checking", 0}, {"C", "A", "0", "AB CD", "checking", "0"}},
  };
  // Comparing whole vectors also checks the number of lines: one surviving line break would shift
  // every later field. Each control character becomes its own blank, so "\r\n" turns into two.
  for (const Case &c : cases) EXPECT_EQ(lines_of(link_host_text(c.h)), c.want) << c.what;

  // Fields are cut to the studio's sizes, never inside a character.
  LinkHost big = {std::string(80, 'c'), std::string(120, 'a'), -2, std::string(30, 'o'), why_long, 0};
  std::vector<std::string> l = lines_of(link_host_text(big));
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].size(), 39u);
  EXPECT_EQ(l[1].size(), 79u);
  EXPECT_EQ(l[3].size(), 15u);
  EXPECT_EQ(l[4].size(), 198u); // 66 whole three-byte characters fit in 199 bytes
  EXPECT_TRUE(valid_utf8(l[4]));

  std::string address;
  EXPECT_TRUE(link_host_address(link_host_text(cases[0].h).c_str(), &address));
  EXPECT_EQ(address, "192.168.1.5:47800");
  EXPECT_FALSE(link_host_address("ABCDE-FGHIJ\n127.0.0.1:478", &address)) << "a line still being written";
  // A complete but empty second line is no address either.
  EXPECT_FALSE(link_host_address("ABCDE-FGHIJ\n\n-1\n", &address));
}

TEST(LinkFormat, AccessRulesAreTakenOnlyWhenWellFormed) {
  std::string names600;
  for (int i = 0; i < 120; i++) names600 += "Sam, "; // 600 bytes of good names
  struct Case {
    const char *what;
    // A std::string and not a char pointer, because the zero byte case gives its length, 12,
    // explicitly; a C string would end after "1\nSam" and test a different input.
    std::string text;
    int ok, who, max;
    const char *names;
  } cases[] = {
      {"as the studio writes it", "1\nSam, Alex_2\n8\n", 1, 1, 8, "Sam, Alex_2"},
      {"everyone, nobody named", "0\n\n16\n", 1, 0, 16, ""},
      {"without the last line feed", "2\nSam\n2", 1, 2, 2, "Sam"},
      {"with CR LF", "3\r\n\r\n5\r\n", 1, 3, 5, ""},
      {"names between blanks and semicolons", "1\n Sam ;Alex_2  Kim\n4\n", 1, 1, 4, " Sam ;Alex_2  Kim"},
      {"who out of range", "4\nSam\n8\n", 0, 0, 0, nullptr},
      {"who negative", "-1\nSam\n8\n", 0, 0, 0, nullptr},
      {"who not a number", "x\nSam\n8\n", 0, 0, 0, nullptr},
      {"who with a blank", " 1\nSam\n8\n", 0, 0, 0, nullptr},
      {"most players 1", "1\nSam\n1\n", 0, 0, 0, nullptr},
      {"most players 17", "1\nSam\n17\n", 0, 0, 0, nullptr},
      {"most players huge", "1\nSam\n99999999999999999999\n", 0, 0, 0, nullptr},
      {"a name too short", "1\nSam, Al\n8\n", 0, 0, 0, nullptr},
      {"a name with a sign", "1\nSam!\n8\n", 0, 0, 0, nullptr},
      {"a name that is no username", "2\nSam, bad-name\n8\n", 0, 0, 0, nullptr},
      {"names line too long", "1\n" + names600 + "\n8\n", 0, 0, 0, nullptr},
      {"third line missing", "1\nSam\n", 0, 0, 0, nullptr},
      {"a fourth line", "1\nSam\n8\nrm -rf /\n", 0, 0, 0, nullptr},
      {"empty", "", 0, 0, 0, nullptr},
      {"a zero byte", std::string("1\nSam\0Bob\n8\n", 12), 0, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    // Start values that no accepted case produces. After a rejection all three must still be here,
    // even where the first lines were good, as in "1\nSam\n17\n": the rules are taken whole or not
    // at all.
    LinkAccess a = {7, "untouched", 9};
    int ok = link_parse_access(c.text.data(), c.text.size(), &a);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(a.who, c.who) << c.what;
      EXPECT_EQ(a.max, c.max) << c.what;
      // The names line is kept as written, leading blank and separators included; parsing checks
      // the names but does not tidy them.
      EXPECT_STREQ(a.names, c.names) << c.what;
    } else {
      EXPECT_EQ(a.who, 7) << c.what;
      EXPECT_STREQ(a.names, "untouched") << c.what;
      EXPECT_EQ(a.max, 9) << c.what;
    }
  }
}

// The whole line has to be one known digit: "12" falls back to 0 rather than being read as 1. A
// line feed or CR LF after the digit is optional, and null stands for a file that isn't there.
TEST(LinkFormat, HostModeFallsBackToWifiOnly) {
  struct Case {
    const char *text;
    int way;
  } cases[] = {{"0\n", 0}, {"1\n", 1}, {"2\n", 2}, {"2", 2}, {"1\r\n", 1}, {"3\n", 0},
               {"-1\n", 0}, {"12\n", 0}, {"x\n", 0}, {"", 0},     {nullptr, 0}};
  for (const Case &c : cases) EXPECT_EQ(link_parse_mode(c.text), c.way) << (c.text ? c.text : "(missing)");
}

TEST_F(LinkTest, WritingReplacesTheWholeFileOrNothing) {
  ASSERT_EQ(mkdir(g_link_dir.c_str(), 0755), 0);
  ASSERT_TRUE(link_write_file("stats.txt", "one\nEND\n"));
  // A reader that opened the file before a rewrite goes on reading the whole old file: the new
  // one takes the name in one step, it is never written over the old one.
  FILE *reader = fopen(link_path("stats.txt").c_str(), "rb");
  ASSERT_TRUE(reader);
  // The reader's open handle stays with the old file's data while the name moves to the new one,
  // which is why the two reads below differ.
  ASSERT_TRUE(link_write_file("stats.txt", "two\nEND\n"));
  char seen[32] = {};
  size_t n = fread(seen, 1, sizeof seen - 1, reader);
  fclose(reader);
  EXPECT_EQ(std::string(seen, n), "one\nEND\n");
  EXPECT_EQ(file("stats.txt"), "two\nEND\n");
  EXPECT_FALSE(exists(link_path("stats.txt.tmp")));
  // A name that cannot be replaced (a folder stands there): the write fails and leaves nothing.
  ASSERT_EQ(mkdir(link_path("profile.txt").c_str(), 0755), 0);
  EXPECT_FALSE(link_write_file("profile.txt", "x\nEND\n"));
  EXPECT_FALSE(exists(link_path("profile.txt.tmp")));
}

TEST_F(LinkTest, StartRemovesTheLastRunsOutputsOnly) {
  ASSERT_EQ(mkdir(g_link_dir.c_str(), 0755), 0);
  const char *ours[] = {"stats.txt", "profile.txt", "problems.txt", "output.txt", "paused.txt", "host.txt"};
  const char *studios[] = {"breakpoints.txt", "debug_cmd.txt", "host_mode.txt", "host_access.txt"};
  for (const char *n : ours) put(link_path(n), "old\nEND\n");
  for (const char *n : studios) put(link_path(n), "1\n");
  // A non-empty host makes this a hosting run, and only then does host.txt count among the outputs
  // to remove; the second half of the test clears it to show the other case.
  g_app.opt.host = "Sam";
  link_start();
  for (const char *n : ours) EXPECT_FALSE(exists(link_path(n))) << n;
  for (const char *n : studios) EXPECT_TRUE(exists(link_path(n))) << n;
  EXPECT_EQ(g_engine.prof_on, 1);
  link_stop();

  // Without hosting, the host's file is not ours to remove (the joiner waits for it).
  put(link_path("host.txt"), "code\naddr\n-1\n\n\n0\n");
  g_app.opt.host = "";
  link_start();
  EXPECT_TRUE(exists(link_path("host.txt")));
}

TEST_F(LinkTest, NothingHappensWithoutTheStudio) {
  g_app.opt.studio = 0;
  link_start();
  con_add(CON_ERROR, "an error nobody links");
  link_frame(16, 4, 8);
  EXPECT_FALSE(exists(g_link_dir));
}

TEST_F(LinkTest, ConsoleLinesBecomeOutputAndProblemRecords) {
  // link_start creates the folder. No link_frame follows in this test, so the records below must
  // reach the files during con_add itself, where a crash right after an error can't lose it.
  link_start();
  con_add(CON_PRINT, "printed");
  con_add(CON_WARN, "ServerScripts.Main:3: careful");
  con_add(CON_ERROR, "ServerScripts.Main:12: attempt to index nil\nstack traceback:\n\t[C]: in ?");
  // The literal is split because a hex escape takes every hex digit after it: "\x1e2" would be
  // read as one escape. The separator comes back as a blank.
  con_add(CON_INFO, "note\x1e" "2\tforged");
  std::vector<Record> out = studio_records(file("output.txt"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].message, "printed");
  EXPECT_EQ(out[3].level, CON_INFO);
  EXPECT_EQ(out[3].message, "note 2\tforged");
  // Only warnings and errors go here, while output.txt takes all four levels.
  std::vector<Record> problems = studio_records(file("problems.txt"));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].level, CON_WARN);
  EXPECT_EQ(problems[1].level, CON_ERROR);
  EXPECT_EQ(problems[1].message.substr(0, problems[1].message.find("\nstack traceback")),
            "ServerScripts.Main:12: attempt to index nil");
  link_stop();
  con_add(CON_ERROR, "after the stop");
  EXPECT_EQ(studio_records(file("problems.txt")).size(), 2u);
}

TEST_F(LinkTest, AMessageStormStopsAtTheCapWithANote) {
  link_start();
  std::string line(900, 'e');
  // The texts alone pass the cap by some 50 lines, before counting each record's level, TAB and
  // separator.
  for (int i = 0; i < LINK_PROBLEMS_CAP / 900 + 50; i++) con_add(CON_ERROR, line.c_str());
  std::string text = file("problems.txt");
  EXPECT_LE(text.size(), (size_t)LINK_PROBLEMS_CAP);
  EXPECT_EQ(text.back(), '\x1e') << "every record is whole";
  std::vector<Record> r = studio_records(text);
  ASSERT_GT(r.size(), 1000u);
  // The note has to fit under the cap too, so the last ordinary record must stop early enough to
  // leave room for it.
  EXPECT_NE(r.back().message.find("too many messages"), std::string::npos);
  for (size_t i = 0; i + 1 < r.size(); i++) ASSERT_EQ(r[i].message, line) << i;
  con_add(CON_ERROR, "one more");
  EXPECT_EQ(file("problems.txt"), text) << "nothing after the note";
}

TEST_F(LinkTest, EveryHalfSecondStatsAndProfileAreComplete) {
  // A small game: the root, World with two parts (one holding a script), a ModuleScript.
  Instance root{}, world{}, a{}, b{}, script{}, module{};
  Instance *root_kids[] = {&world, &module}, *world_kids[] = {&a, &b}, *b_kids[] = {&script};
  root.children = root_kids, root.child_count = 2;
  world.children = world_kids, world.child_count = 2;
  b.children = b_kids, b.child_count = 1;
  a.is_part = b.is_part = 1;
  // This kind and the module's both count as scripts, hence the 2 expected below. The 6 instances
  // include the root itself.
  script.kind = 5;
  module.kind = 7;
  g_engine.game = &root;

  link_start();
  // 29 frames of 1/60 s make about 0.483 s, just short of the period.
  for (int i = 0; i < 29; i++) {
    fake_now += 1.0 / 60;
    link_frame(16, 4, 8);
  }
  EXPECT_FALSE(exists(link_path("stats.txt"))) << "not before half a second";
  // The extra nanosecond covers rounding: thirty additions of 1/60 to 1000 may end slightly below
  // 1000.5.
  fake_now += 1.0 / 60 + 1e-9;
  link_frame(16, 4, 8);
  std::map<std::string, double> s = studio_stats(file("stats.txt"));
  ASSERT_EQ(s.size(), 9u);
  EXPECT_NEAR(s["fps"], 60, 0.1); // 30 frames in half a second
  EXPECT_NEAR(s["frame"], 16, 1e-3);
  EXPECT_NEAR(s["step"], 4, 1e-3);
  EXPECT_NEAR(s["draw"], 8, 1e-3);
  EXPECT_EQ(s["instances"], 6);
  EXPECT_EQ(s["parts"], 2);
  EXPECT_EQ(s["scripts"], 2);
  EXPECT_NEAR(s["time"], 0.5, 0.01);
  std::string profile = file("profile.txt");
  EXPECT_EQ(profile.compare(0, 8, "scripts "), 0) << profile;
  EXPECT_EQ(profile.substr(profile.size() - 4), "END\n");

  // The next period's numbers are its own: 15 frames of 20 ms in the next 0.5 s.
  for (int i = 0; i < 15; i++) {
    fake_now += 0.5 / 15 + 1e-9;
    link_frame(20, 5, 10);
  }
  s = studio_stats(file("stats.txt"));
  EXPECT_NEAR(s["fps"], 30, 0.1);
  // An average carried over from the first period would give (30 * 16 + 15 * 20) / 45, about 17.3,
  // and fps would be 45 instead of 30. Only time keeps adding up from the start.
  EXPECT_NEAR(s["frame"], 20, 1e-3);
  EXPECT_NEAR(s["time"], 1.0, 0.01);
}
