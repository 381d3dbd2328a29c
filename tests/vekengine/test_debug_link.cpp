// test_debug_link.cpp - The debugger's pause through the studio link on a started engine: a fake
// studio reads paused.txt and answers with numbered commands in debug_cmd.txt while the game
// waits inside its line; where each command lands, what paused.txt shows, and game text that
// tries to forge its lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "../support/scratchgame.h"
#include "console.h"
#include "debug_link.h"
#include "frame.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "profiler.h"
#include "program.h"
#include "startup.h"
#include "state.h"

namespace {

std::vector<std::string> printed;
void keep_line(int level, const char *text) {
  if (level == 0) printed.emplace_back(text);
}

std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(sep, at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The studio's side, played between the engine's looks at the files while it is paused.
struct FakeStudio {
  std::string dir;
  std::vector<std::string> commands; // one a stop, in order; "close" closes the window
  bool resend_old = false;           // at the first stop, first write the last number again
  long seq = 0;                      // the number of the last command written
  bool answered = true;              // a new command went out: the next look is a new stop
  std::vector<std::string> stops;    // "script:line function" of each stop
  std::vector<std::string> files;    // paused.txt of each stop
  int looks_at_old = 0;              // looks while an old number waited
} studio;

void send(long number, const std::string &command) {
  scratch_write(studio.dir + "/debug_cmd.txt", std::to_string(number) + " " + command + "\n");
}

int fake_idle() {
  std::string text = scratch_read(studio.dir + "/paused.txt");
  if (text.size() < 4 || text.compare(text.size() - 4, 4, "END\n") != 0) {
    ADD_FAILURE() << "paused without a complete paused.txt: " << text;
    return 0;
  }
  if (studio.answered) {
    // where TAB script TAB line, then the first frame's function
    auto lines = split(text, '\n');
    auto where = split(lines[0], '\t'), frame = split(lines.size() > 1 ? lines[1] : "", '\t');
    studio.stops.push_back(where[1] + ":" + where[2] + " " + (frame.size() > 4 ? frame[4] : "?"));
    studio.files.push_back(text);
    studio.answered = false;
    if (studio.resend_old && studio.stops.size() == 1) {
      send(studio.seq, "continue"); // already taken: must change nothing
      return 1;
    }
  } else if (studio.resend_old && studio.stops.size() == 1) {
    studio.looks_at_old++;
  }
  size_t i = studio.stops.size() - 1;
  std::string cmd = i < studio.commands.size() ? studio.commands[i] : "continue";
  if (cmd == "close") return 0;
  send(++studio.seq, cmd);
  studio.answered = true;
  return 1;
}

struct DebugLinkTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_debug_link_");
    ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime), 0);
    g_debug = AppDebug{};
    g_debug.dir = root + "/studio_link";
    g_debug.idle = fake_idle;
    mkdir(g_debug.dir.c_str(), 0755);
    studio = FakeStudio{};
    studio.dir = g_debug.dir;
    printed.clear();
    g_con_hook = keep_line;
    g_app.opt.studio = 1;
    g_app.running = 1;
  }
  void TearDown() override {
    engine_shutdown();
    g_con_hook = nullptr;
    g_engine.debug_line = nullptr;
    g_debug = AppDebug{};
    g_app.opt.studio = 0;
    remove();
  }
  void script(const std::string &code) {
    mkdir((game + "/ServerScripts").c_str(), 0700);
    scratch_write(game + "/ServerScripts/Main.vek", code);
  }
  void breakpoints(const std::string &text) { scratch_write(g_debug.dir + "/breakpoints.txt", text); }
  void start() {
    debug_link_start();
    testing::internal::CaptureStdout();
    int ok = engine_init(game.c_str(), runtime.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
  }
  std::string output() {
    std::string s;
    for (auto &l : printed) s += (s.empty() ? "" : "; ") + l;
    return s;
  }
};

const char *const kCounter = "local count = 0\n"                        // 1
                             "local config = {\"a\", \"b\", name = \"Bob\"}\n" // 2
                             "local function bump(n)\n"                  // 3
                             "  count = count + n\n"                     // 4
                             "  return count\n"                          // 5
                             "end\n"                                     // 6
                             "local function twice(n)\n"                 // 7
                             "  bump(n)\n"                               // 8
                             "  local r = bump(n)\n"                     // 9
                             "  return r\n"                              // 10
                             "end\n"                                     // 11
                             "twice(1)\n"                                // 12
                             "print(\"count \" .. count)\n";             // 13

// Where each command lands. twice(1) calls bump twice (lines 8 and 9); the script's main chunk
// calls twice at line 12. Stepping "over" stays in the function, "into" enters bump, "out"
// lands on the caller's next line; "continue" runs to the next breakpoint.
TEST_F(DebugLinkTest, CommandsLandWhereTheStudioExpects) {
  struct Case {
    const char *name;
    const char *breakpoints;
    std::vector<std::string> commands;
    bool resend_old;
    std::vector<std::string> stops;
  };
  const std::string m = "ServerScripts.Main:";
  const Case cases[] = {
      {"continue", "ServerScripts.Main\t8\n", {"continue"}, false, {m + "8 twice"}},
      {"continue to the next breakpoints", "ServerScripts.Main\t8\nServerScripts.Main\t4\n", {}, false,
       {m + "8 twice", m + "4 bump", m + "4 bump"}},
      {"over", "ServerScripts.Main\t8\n", {"over", "over"}, false, {m + "8 twice", m + "9 twice", m + "10 twice"}},
      {"into", "ServerScripts.Main\t8\n", {"into"}, false, {m + "8 twice", m + "4 bump"}},
      {"into then over past the return", "ServerScripts.Main\t8\n", {"into", "over", "over"}, false,
       {m + "8 twice", m + "4 bump", m + "5 bump", m + "9 twice"}},
      {"out", "ServerScripts.Main\t8\n", {"into", "out"}, false, {m + "8 twice", m + "4 bump", m + "9 twice"}},
      {"out of the script's function", "ServerScripts.Main\t10\n", {"out"}, false,
       {m + "10 twice", m + "13 (script)"}},
      // The command file of an earlier run says 41: that number is taken already, and so is
      // the studio's repeat of it; 42 is the next.
      {"an old number is ignored", "ServerScripts.Main\t8\n", {"over"}, true, {m + "8 twice", m + "9 twice"}},
      {"a breakpoint in another script's name never stops", "ServerScripts.Other\t8\nServerScripts.Main\t0\n", {},
       false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    script(kCounter);
    breakpoints(c.breakpoints);
    studio.commands = c.commands;
    studio.resend_old = c.resend_old;
    if (c.resend_old) {
      send(41, "over");
      studio.seq = 41;
    }
    scratch_write(g_debug.dir + "/paused.txt", "where\tServerScripts.Old\t3\nEND\n"); // an earlier run's
    start();
    EXPECT_EQ(studio.stops, c.stops);
    if (c.resend_old) {
      EXPECT_EQ(studio.looks_at_old, 1);
    }
    EXPECT_EQ(output(), "count 2");
    // The stop's file goes with its command; the earlier run's went at start.
    EXPECT_EQ(scratch_read(g_debug.dir + "/paused.txt"), "");
    EXPECT_EQ(g_app.running, 1);
  }
}

std::string without_addresses(const std::string &s) { return std::regex_replace(s, std::regex("0x[0-9a-fA-F]+"), "0x"); }

TEST_F(DebugLinkTest, PausedShowsFramesLocalsUpvaluesAndFields) {
  script(kCounter);
  breakpoints("ServerScripts.Main\t8\n");
  studio.commands = {"into", "continue"};
  start();
  ASSERT_EQ(studio.files.size(), 2u);
  // Inside bump, called by twice, called by the script: each frame's locals in order, then its
  // upvalues (the script's environment is no variable of the game's); the table's fields.
  EXPECT_EQ(without_addresses(studio.files[1]), "where\tServerScripts.Main\t4\n"
                                                "frame\t0\tServerScripts.Main\t4\tbump\n"
                                                "var\t0\tlocal\tn\tnumber\t1\n"
                                                "var\t1\tupvalue\tcount\tnumber\t0\n"
                                                "frame\t1\tServerScripts.Main\t8\ttwice\n"
                                                "var\t2\tlocal\tn\tnumber\t1\n"
                                                "var\t3\tupvalue\tbump\tfunction\tfunction: 0x\n"
                                                "frame\t2\tServerScripts.Main\t12\t(script)\n"
                                                "var\t4\tlocal\tcount\tnumber\t0\n"
                                                "var\t5\tlocal\tconfig\ttable\ttable: 0x\n"
                                                "field\t5\t1\t\"a\"\n"
                                                "field\t5\t2\t\"b\"\n"
                                                "field\t5\tname\t\"Bob\"\n"
                                                "var\t6\tlocal\tbump\tfunction\tfunction: 0x\n"
                                                "var\t7\tlocal\ttwice\tfunction\tfunction: 0x\n"
                                                "END\n");
}

// Each kind of line and the number of TABs the studio splits it at.
const std::pair<const char *, int> kLineTabs[] = {{"where", 2}, {"frame", 4}, {"var", 5}, {"field", 3}};

TEST_F(DebugLinkTest, GameTextStaysInItsField) {
  script("local evil = \"a\\tb\\nEND\\r\\nfield\\t0\\tk\\tv\"\n"            // 1
         "local t = {[\"k\\te\\ny\"] = \"v\\nEND\", [\"n\\0ul\"] = 1}\n"    // 2
         "local long = \"x\" .. string.rep(\"\\u{e9}\", 200)\n"            // 3
         "print(\"go\")\n");                                              // 4
  breakpoints("ServerScripts.Main\t4\n");
  start();
  ASSERT_EQ(studio.files.size(), 1u);
  auto lines = split(studio.files[0], '\n');
  ASSERT_EQ(lines.size(), 9u); // where, frame, 3 vars, 2 fields, END, and the empty rest
  EXPECT_EQ(lines[7], "END");
  EXPECT_EQ(lines[8], "");
  for (size_t i = 0; i + 2 < lines.size(); i++) {
    auto fields = split(lines[i], '\t');
    bool known = false;
    for (auto [kind, tabs] : kLineTabs) {
      if (fields[0] == kind) {
        known = true;
        EXPECT_EQ((int)fields.size(), tabs + 1) << lines[i];
      }
    }
    EXPECT_TRUE(known) << lines[i];
  }
  EXPECT_EQ(lines[2], "var\t0\tlocal\tevil\tstring\t\"a b END  field 0 k v\"");
  // The string is cut to the studio's 219 bytes, back to the last whole character: the quote,
  // "x" and 108 two-byte characters.
  std::string e9 = "\xc3\xa9", want = "\"x";
  for (int i = 0; i < 108; i++) want += e9;
  EXPECT_EQ(lines[6], "var\t2\tlocal\tlong\tstring\t" + want);
  EXPECT_NE(studio.files[0].find("\tk e y\t\"v END\"\n"), std::string::npos) << studio.files[0];
  EXPECT_NE(studio.files[0].find("\tn ul\t1\n"), std::string::npos) << studio.files[0];
}

TEST(DebugLinkField, CutsOnCharacterBoundariesAndBlanksLineBreaks) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"plain", 99, "plain"},
      {"a\tb\rc\nd", 99, "a b c d"},
      {std::string("n\0l", 3), 99, "n l"},
      {"abcdef", 3, "abc"},
      {"ab\xc3\xa9", 3, "ab"},               // a two-byte character split at 3
      {"a\xe2\x82\xac\xe2\x82\xac", 5, "a\xe2\x82\xac"}, // three-byte characters, cut at 5
      {"a\xf0\x9f\x98\x80", 4, "a"},         // a four-byte character
      {"\xc3\xa9\xc3\xa9", 4, "\xc3\xa9\xc3\xa9"},
  };
  for (const Case &c : cases) {
    std::string out = "x";
    debug_link_field(&out, c.in.data(), c.in.size(), c.max);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

// The breakpoint file is the studio's text: lines that are not "name TAB line" change nothing.
TEST(DebugLinkBreakpoints, MalformedLinesAreSkipped) {
  struct Case {
    const char *text;
    int count;
  } cases[] = {
      {"", 0},
      {"ServerScripts.Main\t3\n", 1},
      {"A\t3\r\nA\t4", 2}, // a CR before the line feed, no line feed at the end
      {"\t3\nA\t\nA\tx\nA\t0\nA\t-2\nA 3\nA\t3x\n", 0},
      {"A\t99999999999999999999\n", 0},
  };
  lua_State *L = luaL_newstate();
  lua_newtable(L);
  for (const Case &c : cases) {
    EXPECT_EQ(debug_link_set_breakpoints(L, 1, c.text), c.count) << c.text;
  }
  // A later file replaces the earlier one.
  debug_link_set_breakpoints(L, 1, "A\t3\nB\t5\n");
  debug_link_set_breakpoints(L, 1, "B\t6\n");
  EXPECT_EQ(lua_getfield(L, 1, "A"), LUA_TNIL);
  ASSERT_EQ(lua_getfield(L, 1, "B"), LUA_TTABLE);
  EXPECT_EQ(lua_rawgeti(L, -1, 5), LUA_TNIL);
  EXPECT_EQ(lua_rawgeti(L, -2, 6), LUA_TBOOLEAN);
  lua_close(L);
}

TEST_F(DebugLinkTest, ABreakpointAddedWhileRunningTakesEffect) {
  script("local n = 0\n"                                        // 1
         "game:GetService(\"Loop\").Heartbeat:Connect(function()\n" // 2
         "  n = n + 1\n"                                        // 3
         "end)\n");                                             // 4
  start();
  auto frames = [](int k) {
    for (int i = 0; i < k; i++) {
      debug_link_frame();
      engine_step(1.0 / 60);
    }
  };
  frames(3);
  EXPECT_TRUE(studio.stops.empty());
  breakpoints("ServerScripts.Main\t3\n");
  frames(1);
  EXPECT_EQ(studio.stops, std::vector<std::string>{"ServerScripts.Main:3 function at line 2"});
  // The same size again at once, now naming line 1: the breakpoint at 3 is gone.
  breakpoints("ServerScripts.Main\t1\n");
  frames(3);
  EXPECT_EQ(studio.stops.size(), 1u);
}

// Closing the window while paused: the game runs on without stopping again, and the program's
// loop is told to end.
TEST_F(DebugLinkTest, ClosingWhilePausedLetsTheGameRunOn) {
  script(kCounter);
  breakpoints("ServerScripts.Main\t4\n");
  studio.commands = {"close"};
  start();
  EXPECT_EQ(studio.stops, std::vector<std::string>{"ServerScripts.Main:4 bump"});
  EXPECT_EQ(output(), "count 2");
  EXPECT_EQ(g_app.running, 0);
  EXPECT_EQ(scratch_read(g_debug.dir + "/paused.txt"), "");
}

} // namespace
