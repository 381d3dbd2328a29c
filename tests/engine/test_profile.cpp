// test_profile.cpp - The player's profile: names, the look and the lines that are not the profile's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "avatar.h"
#include "mp.h"
#include "scratchgame.h"
#include "state.h"

namespace {

struct Profile : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_profile_test_");
    setenv("VEK_USER_DIR", root.c_str(), 1);
    memset(g_engine.avatar, 0, sizeof g_engine.avatar);
    g_engine.avatar_set = 0;
  }
  void TearDown() override {
    unsetenv("VEK_USER_DIR");
    memset(g_engine.avatar, 0, sizeof g_engine.avatar);
    g_engine.avatar_set = 0;
    remove();
  }
  int read(const std::string &text, std::string *name, std::string *display) {
    scratch_write(root + "/vek_profile.txt", text);
    char n[40], d[40];
    int r = engine_read_identity(n, d);
    *name = n;
    *display = d;
    return r;
  }
};

TEST_F(Profile, NamesAndTheirRules) {
  struct Case {
    const char *text;
    int result;
    const char *name, *display;
  } cases[] = {
      {"user=Annie\nname=Ann B\n", 1, "Annie", "Ann B"},
      {"user=Annie\r\nname=Ann B\r\n", 1, "Annie", "Ann B"},       // CR LF ends a line too
      {"name=Ann B\n", 0, "", "Ann B"},                             // no user name
      {"user=x\n", 0, "", ""},                                      // too short for the rules
      {"user=abcdefghijklmnopqrstuvwxyz\n", 1, "abcdefghijklmnopqrst", ""}, // cut at 20
      {"# comment\nuser=Annie\nfoo=bar\n", 1, "Annie", ""},         // other lines are ignored
      {"user=Annie", 1, "Annie", ""},                               // no final line feed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string name, display;
    EXPECT_EQ(read(c.text, &name, &display), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(display, c.display);
  }
}

TEST_F(Profile, MissingProfileGivesNoNames) {
  char n[40] = "junk", d[40] = "junk";
  EXPECT_EQ(engine_read_identity(n, d), 0);
  EXPECT_STREQ(n, "");
  EXPECT_STREQ(d, "");
  EXPECT_EQ(g_engine.avatar_set, 0);
}

TEST_F(Profile, TheLookReachesTheCharacter) {
  std::string name, display;
  // 300 % 256 = 44, "x" reads as 0, and the items fill bytes 18 on.
  read("user=Annie\navatar=1,2,300,x,5\nitems=7,8\n", &name, &display);
  EXPECT_EQ(g_engine.avatar_set, 1);
  const unsigned char want[8] = {1, 2, 44, 0, 5, 0, 0, 0};
  EXPECT_EQ(memcmp(g_engine.avatar, want, sizeof want), 0);
  EXPECT_EQ(g_engine.avatar[18], 7);
  EXPECT_EQ(g_engine.avatar[19], 8);
  EXPECT_EQ(g_engine.avatar[20], 0);

  // A later avatar= clears what an earlier items= set.
  read("items=9,9,9\navatar=3\n", &name, &display);
  EXPECT_EQ(g_engine.avatar[0], 3);
  EXPECT_EQ(g_engine.avatar[18], 0);
}

TEST_F(Profile, AnOverlongLineIsOneLine) {
  // 400 characters of a comment, then the user line: the comment's tail is not read as a line.
  std::string text = "# " + std::string(300, 'a') + "user=Mallory" + std::string(90, 'b') + "\nuser=Annie\n";
  std::string name, display;
  EXPECT_EQ(read(text, &name, &display), 1);
  EXPECT_EQ(name, "Annie");
}

} // namespace
