// dialog_tests.cpp - The Export and Publish dialogs driven on a capture-only window: closing,
// the fields, the export buttons, the Publish choices read back, the display name, hosting with
// the stand-in engine program and what its host.txt shows. Run inside a network namespace of its
// own (the hosting rows start an engine program).
#include "dialog_host.h"

#include "process.h"

#include <chrono>
#include <thread>

namespace {

struct ExportDialog : DialogHost {};

TEST_F(ExportDialog, EscapeClosesOnlyWhenNoFieldHasTheKeys) {
  open(1);
  g_studio.activeField = 7402;
  g_field.fieldLastId = -1;
  key(KEY_ESCAPE);
  EXPECT_EQ(g_studio.exportAsk, 1); // the key was the field's
  g_studio.activeField = -1;
  key(KEY_ESCAPE);
  EXPECT_EQ(g_studio.exportAsk, 0);
  EXPECT_EQ(g_studio.activeField, -1);
}

TEST_F(ExportDialog, FieldsStoreTheirProperties) {
  open(1);
  commit(7401, "Quest.exe");
  EXPECT_EQ(ps_str("ExportFileName"), "Quest.exe"); // the raw text; the file name is cleaned later
  commit(7402, "Tiny Quest");
  EXPECT_EQ(ps_str("ProductName"), "Tiny Quest");
  commit(7404, "1.2.3");
  EXPECT_EQ(ps_str("Version"), "1.2.3");
  // Version code: only a number of 1 or more counts, rounded down.
  EXPECT_EQ(ps_num("AndroidVersionCode"), 1);
  const std::pair<const char *, double> codes[] = {{"0", 1}, {"abc", 1}, {"2.9", 2}, {"-5", 2}, {"inf", 2}, {"7", 7}};
  for (const auto &[text, want] : codes) {
    commit(7406, text);
    EXPECT_EQ(ps_num("AndroidVersionCode"), want) << text;
  }
}

TEST_F(ExportDialog, ButtonsCloseTheDialogFirst) {
  open(1);
  write("vekplayer.exe", "PLAYER");
  // "One .exe file": 210 x 30 at (200 + 18, 80 + 272).
  click(218 + 105, 352 + 15);
  EXPECT_EQ(g_studio.exportAsk, 0);
  EXPECT_EQ(read("exports/Dlg.exe").substr(0, 6), "PLAYER");
  EXPECT_GE(console_find(CON_INFO, "Exported exports/Dlg.exe"), 0);
  // "Android app (.apk)" 34 below the version code row (80 + 426).
  g_studio.exportAsk = 1;
  draw_frame();
  click(218 + 105, 80 + 460 + 15);
  EXPECT_EQ(g_studio.exportAsk, 0);
  // No template in the working directory: the export stops before anything else.
  EXPECT_GE(console_find(CON_ERROR, "Android export needs vekgame.apk next to Vek Studio (run build_android.bat)."), 0);
  // Cancel: 90 x 28, 100 left of the right edge and 40 above the bottom.
  g_studio.exportAsk = 1;
  draw_frame();
  click(200 + 600 - 100 + 45, 80 + 600 - 40 + 14);
  EXPECT_EQ(g_studio.exportAsk, 0);
}

struct PublishDialog : DialogHost {
  std::string profile() const { return user + "/vek_profile.txt"; }
  // Start hosting's button: 200 x 32 below the rules (their block ends 40 below the Max players
  // row at 90 + 362, with "Everyone" chosen).
  void start() { click(168 + 100, 492 + 16); }
  // Polls the frame until cond holds (the stand-in engine program runs on its own), at most 10 s.
  template <class F> bool wait_for(F cond) {
    for (int i = 0; i < 500; i++) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      later(0.6);
      draw_frame();
    }
    return cond();
  }
};

TEST_F(PublishDialog, FirstOpenReadsTheLastChoices) {
  open(2);
  EXPECT_EQ(g_pub.pubHow, 0);
  EXPECT_EQ(g_pub.pubAccess, 0);
  EXPECT_EQ(g_pub.pubMax, 16);
  g_studio.exportAsk = 0;
  g_pub = PublishState{};
  fs::create_directory("studio_link");
  write("studio_link/host_mode.txt", "2\n");
  write("studio_link/host_access.txt", "1\r\nSam, Alex\r\n1\n"); // a limit of 1 is out of range
  g_studio.exportAsk = 2;
  draw_frame();
  EXPECT_EQ(g_pub.pubHow, 2);
  EXPECT_EQ(g_pub.pubAccess, 1);
  EXPECT_STREQ(g_pub.pubNames, "Sam, Alex");
  EXPECT_EQ(g_pub.pubMax, 16);
}

TEST_F(PublishDialog, MaxPlayersStaysFrom2To16) {
  open(2);
  // "-" (30 x 28) at x + 120 and "+" at x + 190 on the Max players row (90 + 362).
  const struct {
    int from;
    float bx;
    int want;
  } cases[] = {{2, 288, 2}, {16, 358, 16}, {5, 288, 4}, {5, 358, 6}};
  for (const auto &c : cases) {
    g_pub.pubMax = c.from;
    click(c.bx + 15, 452 + 14);
    EXPECT_EQ(g_pub.pubMax, c.want) << c.from;
  }
}

TEST_F(PublishDialog, ALongDisplayNameIsCutThenRefused) {
  write(profile(), "user=bob\n");
  open(2);
  EXPECT_STREQ(g_pub.pubUser, "bob");
  commit(7410, std::string(35, 'a'));
  EXPECT_EQ(std::string(g_pub.pubName), std::string(30, 'a'));
  start();
  EXPECT_GE(console_find(CON_INFO, "Display name: "), 0);
  EXPECT_EQ(g_pub.hosting, 0);
  EXPECT_EQ(read(profile()), "user=bob\n"); // nothing stored
  // Without a username nothing starts either.
  write(profile(), "");
  later(2);
  draw_frame();
  start();
  EXPECT_GE(console_find(CON_INFO, "Pick your username in the Vek app first (Settings)."), 0);
}

TEST_F(PublishDialog, StoringTheNameKeepsTheOtherLines) {
  const struct {
    const char *before, *after;
  } cases[] = {
      {"user=bob\r\ncolor=3\r\n", "user=bob\r\ncolor=3\r\nname=Ann\n"}, // CRs stay; the new line ends with LF
      {"name=Old\nuser=bob", "name=Ann\nuser=bob\n"},
      {nullptr, "name=Ann\n"}, // no profile yet
  };
  snprintf(g_pub.pubName, sizeof g_pub.pubName, "Ann");
  for (const auto &c : cases) {
    fs::remove(profile());
    if (c.before) write(profile(), c.before);
    std::string why;
    ASSERT_EQ(publish_store_name(&why), 1) << why;
    EXPECT_EQ(read(profile()), c.after);
    EXPECT_FALSE(fs::exists(user + "/vek_profile.tmp"));
  }
  // A profile that can't be read is left alone.
  fs::remove(profile());
  fs::create_directory(profile());
  std::string why;
  EXPECT_EQ(publish_store_name(&why), 0);
  EXPECT_TRUE(fs::is_directory(profile()));
}

TEST_F(PublishDialog, HostingShowsWhatTheEngineReportsAndStops) {
  setenv("VEK_ENGINE", VEK_FAKE_ENGINE, 1);
  write(profile(), "user=bob\n");
  open(2);
  start();
  unsetenv("VEK_ENGINE");
  ASSERT_EQ(g_pub.hosting, 1);
  EXPECT_GE(console_find(CON_INFO, "Publishing: the game is starting as the host..."), 0);
  EXPECT_EQ(read("studio_link/host_mode.txt"), "0\n");
  EXPECT_EQ(read("studio_link/host_access.txt"), "0\n\n16\n");
  EXPECT_EQ(read(profile()), "user=bob\nname=bob\n"); // the username stands for an empty name
  ASSERT_TRUE(wait_for([] { return fs::exists("studio_link/fake_started.txt"); }));
  EXPECT_EQ(read("studio_link/fake_started.txt"), std::string(g_studio.gamedir) + " --studio --host bob\n");

  // Online through the tunnel: the line under the code names the tunnel and gives the Wi-Fi code.
  write("studio_link/host.txt", "ABC123\r\n10.0.0.2:7777\r\n1\r\nXYZ9\r\n\r\n1\r\n");
  later(1);
  std::vector<GfxDrawCall> draws = draw_frame();
  EXPECT_STREQ(g_pub.pubCode, "ABC123");
  EXPECT_STREQ(g_pub.pubOnline, "XYZ9");
  EXPECT_EQ(g_pub.pubState, 1);
  EXPECT_EQ(g_pub.pubTunnel, 1);
  // The line lies 58 below the code box (90 + 68): at y 216, size 12.
  const char *line = "(through Cloudflare's tunnel; on your Wi-Fi the code ABC123 works too)";
  std::vector<GfxDrawCall> alone;
  frame([&] { alone = capture_draws([&] { ui_text(line, 168, 216, 12, UI_DIM); }); });
  EXPECT_GT(glyphs(alone, UI_DIM, {168, 210, 600, 26}), 50);
  EXPECT_EQ(glyphs(draws, UI_DIM, {168, 210, 600, 26}), glyphs(alone, UI_DIM, {168, 210, 600, 26}));

  // Stop hosting: 140 x 30, 44 above the window's bottom.
  click(168 + 70, 90 + 580 - 44 + 15);
  EXPECT_EQ(g_pub.hosting, 0);
  EXPECT_EQ(plat_running(), 0);
  EXPECT_GE(console_find(CON_INFO, "Stopped."), 0);
}

TEST_F(PublishDialog, AnEngineThatEndedOnlyResetsHosting) {
  setenv("VEK_ENGINE", VEK_FAKE_ENGINE, 1);
  write(profile(), "user=bob\nname=Bobby\n");
  open(2);
  start();
  unsetenv("VEK_ENGINE");
  ASSERT_EQ(g_pub.hosting, 1);
  ASSERT_TRUE(wait_for([] { return fs::exists("studio_link/fake_started.txt"); }));
  fs::create_directories("studio_link/cue");
  write("studio_link/cue/quit", "");
  EXPECT_TRUE(wait_for([] { return g_pub.hosting == 0; }));
  EXPECT_EQ(console_find(CON_INFO, "Stopped."), -1);
}

} // namespace
