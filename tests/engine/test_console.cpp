// Console and chat rings: line splitting, cutting, the 200- and 60-line rings and the echo.
#include <gtest/gtest.h>

#include <string>

#include "console.h"

namespace {

// The rings live for the process; tests read the newest lines relative to the count.
std::string last_line(int back = 0, int *level = nullptr) {
  return con_line(con_count() - 1 - back, level, nullptr);
}

TEST(Console, SplitsLinesAndDropsOnlyATrailingLineFeed) {
  testing::internal::CaptureStdout();
  con_add(CON_PRINT, "fill"); // make sure the ring is not empty before counting
  int before = con_count();
  con_add(CON_PRINT, "a\n\nb\n");
  std::string out = testing::internal::GetCapturedStdout();
  // "a", an empty line and "b": three lines, the trailing line feed adds none.
  if (before < CON_LINES) {
    EXPECT_EQ(con_count(), before + 3);
  }
  EXPECT_EQ(last_line(2), "a");
  EXPECT_EQ(last_line(1), "");
  EXPECT_EQ(last_line(0), "b");
  EXPECT_EQ(out, "fill\na\n\nb\n\n"); // echoed whole, once, with its own line feed added
}

TEST(Console, CutsStoredLinesButEchoesWhole) {
  std::string longtext(300, 'x');
  testing::internal::CaptureStderr();
  con_add(CON_WARN, longtext.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  int level = -1;
  EXPECT_EQ(last_line(0, &level), std::string(255, 'x'));
  EXPECT_EQ(level, CON_WARN);
  EXPECT_EQ(err, "[warn] " + longtext + "\n");
  testing::internal::CaptureStderr();
  con_add(CON_ERROR, "boom");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] boom\n");
  testing::internal::CaptureStdout();
  con_add(CON_INFO, "note");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "note\n");
}

TEST(Console, KeepsTheLast200Lines) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 205; i++) con_add(CON_PRINT, ("m" + std::to_string(i)).c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(con_count(), CON_LINES);
  EXPECT_STREQ(con_line(0, nullptr, nullptr), "m5"); // the sixth message is now the oldest
  EXPECT_STREQ(con_line(199, nullptr, nullptr), "m204");
  EXPECT_STREQ(con_line(200, nullptr, nullptr), "");
}

int hook_calls, err_calls;
TEST(Console, HooksSeeEveryMessageAndErrorsTwice) {
  g_con_hook = [](int, const char *) { hook_calls++; };
  g_err_hook = [](const char *) { err_calls++; };
  testing::internal::CaptureStderr();
  con_add(CON_WARN, "w");
  con_add(CON_ERROR, "e\nf");
  testing::internal::GetCapturedStderr();
  g_con_hook = nullptr;
  g_err_hook = nullptr;
  EXPECT_EQ(hook_calls, 2); // once per message, not per line
  EXPECT_EQ(err_calls, 1);
}

TEST(Chat, RingOf60WithNamesCutAt99) {
  std::string longname(150, 'n');
  for (int i = 0; i < 61; i++) chat_add_kind(longname.c_str(), ("t" + std::to_string(i)).c_str(), i == 60);
  EXPECT_EQ(chat_count(), CHAT_LINES);
  const char *name = nullptr;
  EXPECT_STREQ(chat_line(0, &name, nullptr), "t1"); // the 61st line overwrote the oldest
  EXPECT_EQ(std::string(name), std::string(99, 'n'));
  EXPECT_EQ(chat_kind(59), 1);
  EXPECT_EQ(chat_kind(0), 0);
}

} // namespace
