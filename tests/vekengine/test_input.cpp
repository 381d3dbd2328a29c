// test_input.cpp - The engine program's input: PlayerSetup's keys walking the character in the
// camera's frame, the chat line, the console's switch, the Show* switches, a focused TextBox
// and a prompt holding the keys, and the cursor for the mouse lock.
#include "input_host.h"

#include "console.h"

#include <cmath>

namespace {

const double kPi = 3.14159265358979;

class AppInputTest : public ::testing::Test {
protected:
  static InputHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_app_input_test_"), 1); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    host.keys_free = host.mouse_free = 1;
    // Each test starts with the game's own settings and the camera behind the character
    // looking along -Z.
    Instance *setup = g_engine.svc.starterplayer;
    for (int i = 0; i < setup->prop_list->count; i++) prop_set_default(setup, i);
    g_app.opt.studio = 0;
    g_app.camera.yaw = 0;
    g_app.camera.pitch = 0.35f;
    g_mouse_lock = 0;
    g_mouse_icon = 1;
    host.frame();
  }
  void TearDown() override {
    app_input_reset();
    host.frame();
  }
  static Instance *setup() { return g_engine.svc.starterplayer; }
};
InputHost AppInputTest::host;

// Keys walk the character at WalkSpeed 16 in the camera's frame: held 60 frames (1 s) a key
// walks 16 studs (60 steps of 1/60 s at 16 studs/s) along the camera's forward, back, left or
// right on the ground; two keys at once walk 16 along the diagonal, not 22.6. The second keys
// and a rebound key count the same; a key bound to nothing walks nowhere.
TEST_F(AppInputTest, KeysWalkInTheCamerasFrame) {
  struct Case {
    const char *name;
    float yaw;            // the camera's orbit: 0 looks along -Z, a quarter turn along -X
    const char *rebind;   // a PlayerSetup key set to KeyCode 'k' (107) first, or null
    int keys[2];          // the window layer's keys held
    float dx, dz;         // the walk expected over the second, in studs
  };
  const float d = 16 / std::sqrt(2.0f);
  const Case cases[] = {
      {"W looking along -Z", 0, nullptr, {KEY_W, 0}, 0, -16},
      {"S", 0, nullptr, {KEY_S, 0}, 0, 16},
      {"D walks right, +X", 0, nullptr, {KEY_D, 0}, 16, 0},
      {"A", 0, nullptr, {KEY_A, 0}, -16, 0},
      {"Up arrow, the second forward key", 0, nullptr, {KEY_UP, 0}, 0, -16},
      {"W looking along -X", (float)kPi / 2, nullptr, {KEY_W, 0}, -16, 0},
      {"D looking along -X walks -Z", (float)kPi / 2, nullptr, {KEY_D, 0}, 0, -16},
      {"W and D: the diagonal at walking speed", 0, nullptr, {KEY_W, KEY_D}, d, -d},
      {"W and S cancel", 0, nullptr, {KEY_W, KEY_S}, 0, 0},
      {"ForwardKey bound to K", 0, "ForwardKey", {KEY_K, 0}, 0, -16},
      {"W once ForwardKey is K", 0, "ForwardKey", {KEY_W, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rebind) InputHost::set(setup(), c.rebind, 107);
    g_app.camera.yaw = c.yaw;
    host.frame();
    Vector3 from = InputHost::char_pos();
    for (int k : c.keys)
      if (k) gfx_input_key(k, true);
    host.frames(60);
    for (int k : c.keys)
      if (k) gfx_input_key(k, false);
    host.frames(2);
    Vector3 to = InputHost::char_pos();
    EXPECT_NEAR(to.x - from.x, c.dx, 0.3);
    EXPECT_NEAR(to.z - from.z, c.dz, 0.3);
    if (c.rebind) prop_set_default(setup(), prop_slot(setup(), prop_intern(c.rebind)));
  }
}

// JumpKey asks for a jump: the character leaves the floor.
TEST_F(AppInputTest, JumpKeyJumps) {
  float y0 = InputHost::char_pos().y;
  gfx_input_key(KEY_SPACE, true);
  host.frame();
  EXPECT_EQ(g_app.input.engine.jump, 1);
  gfx_input_key(KEY_SPACE, false);
  host.frames(10);
  EXPECT_GT(InputHost::char_pos().y, y0 + 1);
  host.frames(120);
}

// ChatKey opens the chat without typing its own "/"; typed text shows in the line; Enter
// sends it as the local player's chat line and closes; Escape closes without sending (and
// leaves the window open); an empty or blank line is not sent. While the line is open, W types
// and walks nowhere.
TEST_F(AppInputTest, ChatKeyOpensEnterSendsEscapeDiscards) {
  int before = chat_count();
  host.press_typing(KEY_SLASH, '/');
  ASSERT_EQ(g_app.input.chat_open, 1);
  EXPECT_STREQ(g_app.input.chat_text, "");
  EXPECT_EQ(g_app.keys_taken, 1);
  Vector3 from = InputHost::char_pos();
  host.press_typing(KEY_W, 'w');
  host.hold(KEY_W, 30);
  EXPECT_NEAR(InputHost::char_pos().z, from.z, 0.01);
  host.type("ave hi");
  EXPECT_STREQ(g_app.input.chat_text, "wave hi");
  host.tap(KEY_ENTER);
  EXPECT_EQ(g_app.input.chat_open, 0);
  ASSERT_EQ(chat_count(), before + 1);
  EXPECT_STREQ(chat_line(chat_count() - 1, nullptr, nullptr), "wave hi");

  struct Case {
    const char *typed;
    int key;
  } cases[] = {{"never sent", KEY_ESCAPE}, {"", KEY_ENTER}, {"   ", KEY_ENTER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    host.press_typing(KEY_SLASH, '/');
    ASSERT_EQ(g_app.input.chat_open, 1);
    host.type(c.typed);
    host.tap(c.key);
    EXPECT_EQ(g_app.input.chat_open, 0);
    EXPECT_EQ(chat_count(), before + 1);
    EXPECT_STREQ(g_app.input.chat_text, "");
  }
  EXPECT_FALSE(WindowShouldClose()); // Escape closed the chat line, not the game
}

// F9 toggles the console where the game allows it: OutputConsole in a run from the studio,
// OutputConsoleInExport in a player's run (off unless the game turns it on).
TEST_F(AppInputTest, ConsoleTogglesOnlyWhereAllowed) {
  struct Case {
    int studio;
    int output_console, in_export;
    int opens;
  } cases[] = {{1, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "studio " << c.studio << " OutputConsole " << c.output_console
                                    << " InExport " << c.in_export);
    g_app.opt.studio = c.studio;
    InputHost::set(setup(), "OutputConsole", c.output_console);
    InputHost::set(setup(), "OutputConsoleInExport", c.in_export);
    host.tap(KEY_F9);
    EXPECT_EQ(g_app.input.console_open, c.opens);
    host.tap(KEY_F9);
    EXPECT_EQ(g_app.input.console_open, 0);
  }
}

// A focused TextBox has the keys: W types into it, the character stays, ChatKey types a "/"
// into the box instead of opening the chat.
TEST_F(AppInputTest, FocusedTextBoxBlocksMovementAndChat) {
  ASSERT_EQ(present_run("local P = game:GetService('Players').LocalPlayer.PlayerGui "
                                "local s = Instance.new('ScreenGui') s.Name = 'S' s.Parent = P "
                                "local t = Instance.new('TextBox') t.Name = 'T' t.Parent = s "
                                "t.Size = UDim2.new(0, 200, 0, 30) t:CaptureFocus()"),
            "");
  host.frame();
  ASSERT_EQ(gui_wants_keyboard(), 1);
  Vector3 from = InputHost::char_pos();
  gfx_input_key(KEY_W, true);
  gfx_input_char('w');
  host.frames(30);
  gfx_input_key(KEY_W, false);
  host.frame();
  EXPECT_NEAR(InputHost::char_pos().z, from.z, 0.01);
  EXPECT_EQ(g_app.keys_taken, 1);
  host.press_typing(KEY_SLASH, '/');
  EXPECT_EQ(g_app.input.chat_open, 0);
  Instance *box = inst_find_child(inst_find_child(engine_player_gui(), "S"), "T");
  EXPECT_STREQ(P_str(box, prop_intern("Text")), "w/");
  ASSERT_EQ(present_run("game:GetService('Players').LocalPlayer.PlayerGui.S:Destroy()"), "");
  host.frame();
  EXPECT_EQ(g_app.keys_taken, 0);
}

// A prompt holding the keys (keys_free 0): nothing walks, the chat does not open, and a locked
// cursor is let go so the prompt can be answered; it locks again after.
TEST_F(AppInputTest, APromptHoldsTheKeysAndFreesTheCursor) {
  g_mouse_lock = 1;
  host.frame();
  EXPECT_TRUE(gfx_cursor_locked());
  host.keys_free = 0;
  Vector3 from = InputHost::char_pos();
  host.hold(KEY_W, 20);
  host.press_typing(KEY_SLASH, '/');
  EXPECT_NEAR(InputHost::char_pos().z, from.z, 0.01);
  EXPECT_EQ(g_app.input.chat_open, 0);
  EXPECT_FALSE(gfx_cursor_locked());
  EXPECT_FALSE(IsCursorHidden());
  host.keys_free = 1;
  host.frame();
  EXPECT_TRUE(gfx_cursor_locked());
}

// The cursor follows the scripts' mouse lock and icon: LockCenter disables it, a hidden icon
// hides it without holding it, and a reset lets it go.
TEST_F(AppInputTest, CursorFollowsMouseLockAndIcon) {
  struct Case {
    int lock, icon;
    bool locked, hidden;
  } cases[] = {{1, 1, true, true}, {0, 0, false, true}, {0, 1, false, false}, {1, 0, true, true}, {2, 1, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "lock " << c.lock << " icon " << c.icon);
    g_mouse_lock = c.lock, g_mouse_icon = c.icon;
    host.frame();
    EXPECT_EQ(gfx_cursor_locked(), c.locked);
    EXPECT_EQ(IsCursorHidden(), c.hidden);
    EXPECT_EQ(g_app.input.mouse_locked, c.locked ? 1 : 0);
  }
  app_input_reset();
  EXPECT_FALSE(gfx_cursor_locked());
  EXPECT_FALSE(IsCursorHidden());
}

// PlayerSetup's Show* switches turn their panels off once a game, through the switches scripts
// set, so a script can show the panel again; with the chat off ChatKey opens nothing.
TEST_F(AppInputTest, ShowSwitchesHidePanelsAsScriptsDo) {
  InputHost::set(setup(), "ShowChat", 0);
  InputHost::set(setup(), "ShowHotbar", 0);
  app_input_reset();
  host.frame();
  EXPECT_EQ(g_coregui[3], 0);
  EXPECT_EQ(g_coregui[2], 0);
  EXPECT_EQ(g_coregui[0], 1);
  EXPECT_EQ(g_coregui[1], 1);
  host.press_typing(KEY_SLASH, '/');
  EXPECT_EQ(g_app.input.chat_open, 0);
  ASSERT_EQ(present_run("game:GetService('Screens'):SetCoreGuiEnabled(Enum.CoreGuiType.Chat, true)"), "");
  host.frame();
  EXPECT_EQ(g_coregui[3], 1); // applied once, not every frame
  host.press_typing(KEY_SLASH, '/');
  EXPECT_EQ(g_app.input.chat_open, 1);
  host.tap(KEY_ESCAPE);
  for (int32_t &on : g_coregui) on = 1;
}

// KeyCode numbers to the window layer's keys: letters, digits, arrows, function and keypad keys
// and the named keys the studio binds; anything else (Escape, Backspace, Delete, unknown numbers,
// NaN, huge or negative numbers) is no key.
TEST(AppKeyOf, KeyCodesToWindowKeys) {
  struct Case {
    double code;
    int key;
  } cases[] = {{119, KEY_W},       {97, KEY_A},         {48, KEY_ZERO},     {57, KEY_NINE},      {32, KEY_SPACE},
               {47, KEY_SLASH},    {273, KEY_UP},       {274, KEY_DOWN},    {275, KEY_RIGHT},    {276, KEY_LEFT},
               {282, KEY_F1},      {293, KEY_F12},      {256, KEY_KP_0},    {265, KEY_KP_9},     {271, KEY_KP_ENTER},
               {304, KEY_LEFT_SHIFT}, {303, KEY_RIGHT_SHIFT}, {13, KEY_ENTER}, {96, KEY_GRAVE},   {301, KEY_CAPS_LOCK},
               {0, 0},             {27, 0},             {8, 0},             {127, 0},            {65, 0},
               {1000, 0},          {-1, 0},             {1e300, 0},         {NAN, 0},            {119.5, KEY_W}};
  for (const Case &c : cases) EXPECT_EQ(app_key_of(c.code), c.key) << c.code;
}

} // namespace
