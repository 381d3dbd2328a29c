// test_prompts.cpp - The permission and web-page prompts over a running game: asked once and
// remembered in a player run, never in a test run, holding the mouse from the game's GUI; an
// agreed link opened once through a stand-in xdg-open, and nothing but a web address ever
// reaching it; the clipboard handed to the system's.
#include "program.h"

#include "openurl.h"
#include "perms.h"
#include "play_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A stand-in for xdg-open, first in PATH: it writes how many arguments it got and each on its own
// line to the file the test names, then "--" (one block per start).
const char *kStandin = "#!/bin/sh\n"
                       "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; }"
                       " >> \"$VEK_TEST_OPENED\"\n";

// The screen is 800 x 600. The permission prompt for two rows with its note is 540 x 288
// (150 + 2 x 58 + 22) in the middle: from (130, 156); its buttons sit 18 under the note's line
// (y 358): "Play" at (526, 376), "Block all" 132 to its left at (394, 376), each 120 x 40.
constexpr Vector2 kBlockAll = {454, 396};
constexpr Vector2 kPlay = {586, 396};
constexpr Vector2 kInternetRow = {300, 240}; // the first row, 216..268
// The web-page prompt with its host on one line is 560 x 198 from (120, 201): "Open" at
// (546, 341) and "Don't" at (424, 341), each 110 x 40.
constexpr Vector2 kOpen = {601, 361};
constexpr Vector2 kDont = {479, 361};

struct PromptTest : testing::Test {
  PlayHost host;
  std::string opened, old_path;

  void SetUp() override {
    ASSERT_TRUE(host.start("vekprompt", 800, 600));
    g_app = AppState{};
    g_app.running = 1;
    setenv("VEK_USER_DIR", host.root.c_str(), 1);
    // The stand-in opener, found through PATH before any real one.
    std::string bin = host.root + "/bin";
    mkdir(bin.c_str(), 0755);
    scratch_write(bin + "/xdg-open", kStandin);
    chmod((bin + "/xdg-open").c_str(), 0755);
    opened = host.root + "/opened.txt";
    setenv("VEK_TEST_OPENED", opened.c_str(), 1);
    old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  }
  void TearDown() override {
    plat_open_reap(1);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("VEK_TEST_OPENED");
    unsetenv("VEK_USER_DIR");
    perms_setup(0, "", "");
    host.stop();
  }

  // Sets PlayerSetup's Allow properties from bits and loads the permissions in mode.
  void want(int bits, int mode) {
    const char *names[5] = {"AllowSaveData", "AllowInternet", "AllowLinks", "AllowHosting", "AllowDirect"};
    for (int i = 0; i < 5; i++) present_set_num(engine_service("PlayerSetup"), names[i], (bits >> i) & 1);
    perms_setup(mode, "", "PromptGame");
    perms_load();
    g_app.perm_mode = mode;
  }

  // One frame in the engine program's order for what these tests need: who holds the mouse is
  // settled first, the game's GUI gets input only while no prompt holds it, and the prompts draw
  // and take their answer last, over everything.
  void frame() {
    gfx_input_poll();
    int modal = app_prompts_modal();
    BeginDrawing();
    gui_begin();
    const Rectangle view = {0, 0, 800, 600};
    gui_layout_screen(engine_player_gui(), view);
    gui_draw();
    if (!modal) gui_input(GetMousePosition(), host.camera, view);
    app_prompts_frame(GetMousePosition(), IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
  }
  // A left click at p: the pointer moves there, the button goes down, then up, a frame each.
  void click(Vector2 p) {
    gfx_input_mouse_move(p.x, p.y);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
  }

  // Calls an engine function for scripts with one text or number argument; answers its results
  // joined by '|' ("" for none).
  static std::string call(lua_CFunction f, const char *text, double num = 0) {
    lua_State *L = engine_state();
    int top = lua_gettop(L);
    lua_pushcfunction(L, f);
    if (text) lua_pushstring(L, text);
    else lua_pushnumber(L, num);
    EXPECT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), LUA_OK);
    std::string out;
    for (int i = top + 1; i <= lua_gettop(L); i++) {
      if (i > top + 1) out += "|";
      out += lua_isnil(L, i) ? "nil" : lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : lua_tostring(L, i);
    }
    lua_settop(L, top);
    return out;
  }
  static std::string perm_state(int bit) { return call(l_permState, nullptr, bit); }
  static std::string link_poll() {
    lua_State *L = engine_state();
    int top = lua_gettop(L);
    lua_pushcfunction(L, l_linkPoll);
    EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
    std::string out = lua_gettop(L) > top ? (lua_toboolean(L, -1) ? "true" : "false") : "";
    lua_settop(L, top);
    return out;
  }
  std::string opened_log() {
    plat_open_reap(1);
    return scratch_read(opened);
  }
};

// ---- The permission prompt ----

TEST_F(PromptTest, BlockAllIsRememberedAndNotAskedAgain) {
  want(PERM_INTERNET | PERM_HOSTING, 1);
  EXPECT_EQ(app_prompts_modal(), 1);
  EXPECT_EQ(perm_state(PERM_INTERNET), "-1");

  // A TextButton of the game lies under "Block all": the click answers the prompt only.
  ASSERT_EQ(PlayHost::run("local P = game:GetService('Players').LocalPlayer.PlayerGui "
                          "local s = Instance.new('ScreenGui') s.Parent = P "
                          "local b = Instance.new('TextButton') b.Name = 'Under' "
                          "b.Position = UDim2.new(0, 380, 0, 360) b.Size = UDim2.new(0, 160, 0, 80) b.Parent = s "
                          "local l = Instance.new('StringValue') l.Name = 'Log' l.Parent = P "
                          "b.Activated:Connect(function() l.Value = l.Value .. 'Activated;' end) "
                          "b.MouseButton1Down:Connect(function() l.Value = l.Value .. 'Down;' end)"),
            "");
  click(kBlockAll);
  EXPECT_EQ(app_prompts_modal(), 0);
  EXPECT_EQ(perm_state(PERM_INTERNET), "0");
  EXPECT_EQ(perm_state(PERM_HOSTING), "0");
  Instance *log = inst_find_child(engine_player_gui(), "Log");
  ASSERT_NE(log, nullptr);
  EXPECT_STREQ(log->str_value ? log->str_value : "", "") << "the game saw nothing of the click";
  // Once the prompt has gone the same button works as before.
  click(kBlockAll);
  EXPECT_STREQ(log->str_value ? log->str_value : "", "Down;Activated;");

  // The answer is kept for the game: answered 2 + 8, allowed none.
  EXPECT_EQ(scratch_read(host.root + "/vek_permissions.txt"), "PromptGame 10 0\n");
  // The next player run takes it and asks nothing.
  want(PERM_INTERNET | PERM_HOSTING, 1);
  EXPECT_EQ(perms_to_ask(), 0);
  EXPECT_EQ(app_prompts_modal(), 0);
  EXPECT_EQ(perm_state(PERM_INTERNET), "0");
}

TEST_F(PromptTest, PlayGrantsTheTickedRowsAndTestRunsAskNothing) {
  // Every row starts ticked; unticking internet leaves hosting.
  want(PERM_INTERNET | PERM_HOSTING, 1);
  click(kInternetRow);
  EXPECT_EQ(app_prompts_modal(), 1) << "ticking a row is no answer";
  click(kPlay);
  EXPECT_EQ(app_prompts_modal(), 0);
  EXPECT_EQ(perm_state(PERM_INTERNET), "0");
  EXPECT_EQ(perm_state(PERM_HOSTING), "1");
  EXPECT_EQ(scratch_read(host.root + "/vek_permissions.txt"), "PromptGame 10 8\n");

  // A test run (the studio's) allows what the game wants without a prompt or a file.
  remove((host.root + "/vek_permissions.txt").c_str());
  want(PERM_INTERNET | PERM_HOSTING | PERM_DIRECT, 0);
  EXPECT_EQ(app_prompts_modal(), 0);
  click(kPlay);
  EXPECT_EQ(perm_state(PERM_DIRECT), "1");
  EXPECT_EQ(scratch_read(host.root + "/vek_permissions.txt"), "");
}

// ---- Links ----

TEST_F(PromptTest, OpenStartsTheOpenerOnceWithTheExactAddress) {
  want(PERM_LINKS, 0);
  // Shell syntax in an address is only text: it reaches the opener as one argument, unrun.
  const std::string pwned = host.root + "/pwned";
  const std::string url = "https://example.com/a?b=1;touch$IFS" + pwned + ";c=$(id)&d=2#x";
  ASSERT_EQ(call(l_linkOpen, url.c_str()), "true");
  EXPECT_EQ(app_prompts_modal(), 1);
  click(kOpen);
  EXPECT_EQ(app_prompts_modal(), 0);
  EXPECT_EQ(link_poll(), "true");
  // The button held over more frames opens nothing more.
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  frame();
  frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  frame();
  EXPECT_EQ(opened_log(), "1\n" + url + "\n--\n");
  struct stat st;
  EXPECT_NE(stat(pwned.c_str(), &st), 0);
  EXPECT_EQ(plat_open_reap(0), 0) << "the ended opener was collected";

  // "Don't" answers no and starts nothing.
  remove(opened.c_str());
  ASSERT_EQ(call(l_linkOpen, "https://example.com/b"), "true");
  click(kDont);
  EXPECT_EQ(link_poll(), "false");
  EXPECT_EQ(opened_log(), "");
}

TEST_F(PromptTest, OnlyWebAddressesReachTheOpener) {
  // Whatever asks, the opener checks the address itself: none of these starts it.
  const std::string long_url = "https://example.com/" + std::string(2000, 'a');
  const char *refused[] = {
      "javascript:alert(1)",
      "file:///etc/passwd",
      "ftp://example.com/",
      "-https://example.com/",
      "HTTPS://example.com/",        // the scheme as games must write it
      "https://exa mple.com/",       // a space
      "https://example.com/\"x",     // a quote
      "https://example.com/a\nb",    // a line break
      "https://example.com/{x}",
      "wss://example.com/",
      "",
      long_url.c_str(),
  };
  for (const char *url : refused) {
    SCOPED_TRACE(url);
    EXPECT_EQ(plat_open_url(url), 0);
  }
  EXPECT_EQ(plat_open_url(nullptr), 0);
  EXPECT_EQ(opened_log(), "");
  // And the ones that pass do, each as one argument.
  EXPECT_EQ(plat_open_url("http://example.com/"), 1);
  EXPECT_EQ(plat_open_url("https://example.com/x y"), 0);
  EXPECT_EQ(opened_log(), "1\nhttp://example.com/\n--\n");
  // Without an opener on PATH nothing starts, and that is reported.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(plat_open_url("https://example.com/"), 0);
}

// ---- The clipboard ----

TEST_F(PromptTest, CopiedTextReachesTheClipboard) {
  want(PERM_LINKS, 0);
  ASSERT_EQ(call(l_copyText, "gem code 42"), "true");
  frame();
  ASSERT_NE(GetClipboardText(), nullptr);
  EXPECT_STREQ(GetClipboardText(), "gem code 42");
  EXPECT_EQ(perms_clipboard_take(), nullptr) << "taken once";
}

} // namespace
