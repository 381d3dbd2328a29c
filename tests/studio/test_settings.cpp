// test_settings.cpp - The game Settings dialog: which tabs can be shown, key capture and the
// KeyCode conversion, number rows with their clamps and undo steps, the genre arrows, the
// picture import's copies and the Studio tab's preference file.
#include "settings/host.h"

#include "scratchgame.h"

#include <sys/resource.h>

#include <csignal>
#include <cmath>

namespace fs = std::filesystem;

namespace {

// An empty fixture: TEST_F names the suite after the fixture class, so these tests get a suite
// name of their own while SettingsHost does the set-up.
struct SettingsTest : SettingsHost {};

TEST(SettingsKeys, KeyCodeOfWindowKeys) {
  // Expected values: the KeyCode numbering (letters lower case, arrows and F-keys from 273 and
  // 282, keypad digits from 256, right-hand modifiers one below the left ones).
  const struct {
    // key is the window's key constant, want its KeyCode. A want of 0 means the key has none,
    // which the capture test below relies on for Print Screen.
    int key, want;
  } cases[] = {
      {KEY_A, 97},        {KEY_Z, 122},         {KEY_ENTER, 13},      {KEY_TAB, 9},          {KEY_UP, 273},
      {KEY_DOWN, 274},    {KEY_RIGHT, 275},     {KEY_LEFT, 276},      {KEY_INSERT, 277},     {KEY_HOME, 278},
      {KEY_END, 279},     {KEY_PAGE_UP, 280},   {KEY_PAGE_DOWN, 281}, {KEY_F1, 282},         {KEY_F12, 293},
      {KEY_KP_0, 256},    {KEY_KP_9, 265},      {KEY_KP_ENTER, 271},  {KEY_CAPS_LOCK, 301},  {KEY_LEFT_SHIFT, 304},
      {KEY_RIGHT_SHIFT, 303}, {KEY_LEFT_CONTROL, 306}, {KEY_RIGHT_CONTROL, 305}, {KEY_LEFT_ALT, 308},
      {KEY_RIGHT_ALT, 307}, {KEY_SPACE, 32},    {KEY_ZERO, 48},       {KEY_NINE, 57},        {KEY_GRAVE, 96},
      {KEY_PRINT_SCREEN, 0}, {KEY_SCROLL_LOCK, 0},      {KEY_KP_DECIMAL, 0},  {KEY_ESCAPE, 0},       {KEY_MENU, 0},
  };
  for (auto c : cases) EXPECT_EQ(key_code(c.key), c.want) << c.key;
}

TEST_F(SettingsTest, WithoutAGameOnlyTheStudioTabShows) {
  g_studio.settingsOpen = 1;
  // A game tab is planted by hand; the next drawn frame has to move the dialog to the one tab that
  // works without a game.
  g_settings.settingsTab = SET_GRAPHICS;
  auto draws = draw_frame();
  EXPECT_EQ(g_settings.settingsTab, SET_STUDIO);
  // The six game tabs are grey, and a click on one changes nothing.
  const Rectangle strip = {o.x, o.y + 30, 780, 28};
  // A lower bound on purpose: the string joins the captions of four tabs, while the strip holds
  // six grey ones.
  EXPECT_GT(glyphs(draws, ui_rgba32(0xFF8C8787), strip), inked("ControlsGame WindowBuilt-in UIGraphics"));
  // Counts on SET_STUDIO being numbered after the game tabs, so that every value below it is one
  // of those.
  for (int t = 0; t < SET_STUDIO; t++) {
    click(tab_centre(t).x, tab_centre(t).y);
    EXPECT_EQ(g_settings.settingsTab, SET_STUDIO) << t;
  }
  EXPECT_EQ(g_studio.settingsOpen, 1);
}

TEST_F(SettingsTest, TheDialogTakesEveryClickAndATabClickSwitches) {
  open(SET_CONTROLS);
  EXPECT_EQ(g_studio.mouseTaken, 1) << "a frame without any click";
  const Vector2 graphics = tab_centre(SET_GRAPHICS);
  click(graphics.x, graphics.y);
  EXPECT_EQ(g_settings.settingsTab, SET_GRAPHICS);
  // The dialog is modal: a click beside it is still taken from the studio underneath and does not
  // close the dialog.
  click(5, 5);  // outside the panel
  EXPECT_EQ(g_studio.mouseTaken, 1);
  EXPECT_EQ(g_studio.settingsOpen, 1);
}

TEST_F(SettingsTest, EscEndsTheCaptureFirstAndClosesSecond) {
  open(SET_CONTROLS);
  // The first key row starts 52 below the top of the content and is 24 high, so + 12 is its
  // middle; x + 280 falls in the first key cell, which spans 210 to 360.
  const float row0 = cy() + 52;
  click(cx() + 280, row0 + 12);
  ASSERT_EQ(g_settings.bindWaiting, 0);
  key(KEY_ESCAPE);
  EXPECT_EQ(g_settings.bindWaiting, -1);
  EXPECT_EQ(g_studio.settingsOpen, 1);
  // Press and release are fed separately here so that keysUsed can be read on the very frame that
  // sees the press.
  gfx_input_key(KEY_ESCAPE, true);
  draw_frame();
  EXPECT_EQ(g_studio.settingsOpen, 0);
  EXPECT_EQ(keysUsed, 1) << "the closing Esc is used";
  gfx_input_key(KEY_ESCAPE, false);
  draw_frame();
}

TEST_F(SettingsTest, ATabSwitchEndsCaptureAndFieldFocus) {
  open(SET_CONTROLS);
  // Rows are 29 apart and the second cell spans 370 to 520. The waiting cell is numbered row * 2 +
  // column, so row 1, column 1 gives 3.
  click(cx() + 440, cy() + 52 + 29 + 12);  // second key of "Move back"
  ASSERT_EQ(g_settings.bindWaiting, 3);
  const Vector2 ui = tab_centre(SET_BUILTIN_UI);
  click(ui.x, ui.y);
  EXPECT_EQ(g_settings.bindWaiting, -1);
  // The click above has already changed the tab, so Graphics is set again with a focused number
  // field (7202, the time of day); the next click is then a switch that has a focus to drop.
  g_settings.settingsTab = SET_GRAPHICS;
  g_studio.activeField = 7202;
  const Vector2 perm = tab_centre(SET_PERMISSIONS);
  click(perm.x, perm.y);
  EXPECT_EQ(g_settings.settingsTab, SET_PERMISSIONS);
  EXPECT_EQ(g_studio.activeField, -1);
}

// The cases run in order on one cell and each starts from what the one before stored: Print Screen
// expects 305 because Right Control has just written it. Backspace and Delete clear the key to 0.
TEST_F(SettingsTest, ACapturedKeyIsStoredAsItsKeyCode) {
  open(SET_CONTROLS);
  const struct {
    int key;
    double want;   // ForwardKey afterwards
    int waiting;   // the cell still waits
  } cases[] = {
      {KEY_A, 97, 0},           {KEY_ENTER, 13, 0},  {KEY_UP, 273, 0},     {KEY_F12, 293, 0},
      {KEY_KP_0, 256, 0},       {KEY_RIGHT_CONTROL, 305, 0},
      {KEY_PRINT_SCREEN, 305, 1},  // no KeyCode: nothing written, still waiting
      {KEY_BACKSPACE, 0, 0},    {KEY_DELETE, 0, 0},
  };
  const float row0 = cy() + 52;
  for (auto c : cases) {
    SCOPED_TRACE(c.key);
    // After Print Screen the cell is still waiting, so the Backspace case carries on with that
    // same capture; a finished capture is at -1 and needs a new click.
    if (g_settings.bindWaiting != 0) click(cx() + 280, row0 + 12);
    ASSERT_EQ(g_settings.bindWaiting, 0);
    gfx_input_key(c.key, true);
    draw_frame();
    EXPECT_EQ(keysUsed, 1) << "the pressed key fires no studio shortcut";
    gfx_input_key(c.key, false);
    draw_frame();
    EXPECT_EQ(ps("ForwardKey"), c.want);
    EXPECT_EQ(g_settings.bindWaiting, c.waiting ? 0 : -1);
  }
  EXPECT_EQ(g_studio.settingsOpen, 1);
}

TEST_F(SettingsTest, KeyCellsShowTheKeyName) {
  open(SET_CONTROLS);
  // 97 is the KeyCode of the A key, stored as the lower case letter but shown as a capital; 0
  // stands for no key and is shown as "(none)".
  set_ps("ForwardKey", 97);
  set_ps("ForwardKey2", 0);
  const Rectangle first = {cx() + 210, cy() + 52, 150, 24}, second = {cx() + 370, cy() + 52, 150, 24};
  auto draws = draw_frame();
  EXPECT_EQ(glyphs(draws, UI_TEXT, first), inked("A"));
  EXPECT_EQ(glyphs(draws, UI_TEXT, second), inked("(none)"));
}

// A number row: tab, field id, a check that must be on first, the service, the property, what is
// typed and what is stored.
struct NumCase {
  int tab, field;
  const char *service, *on, *property, *typed;
  double want;
};

// Reading comes first, then the wrap or clamp. 25.5 wraps to 1.5 and -1 to 23. Infinities, NaN and
// words are read as 0, which is then raised to the row's lower limit where that is higher: "words"
// gives a zoom of 3, "-inf" a jump power of 50, "nan" a sensitivity of 0.05.
TEST_F(SettingsTest, NumberRowsClampWrapAndReadNonNumbersAsZero) {
  // Clamps and the wrap of the time of day ((v mod 24) + 24) mod 24, worked by hand.
  const NumCase cases[] = {
      {SET_GRAPHICS, 7202, "Environment", nullptr, "ClockTime", "25.5", 1.5},
      {SET_GRAPHICS, 7202, "Environment", nullptr, "ClockTime", "-1", 23},
      {SET_GRAPHICS, 7202, "Environment", nullptr, "ClockTime", "inf", 0},
      {SET_GRAPHICS, 7202, "Environment", nullptr, "ClockTime", "nan", 0},
      {SET_GRAPHICS, 7205, "Environment", nullptr, "FogEnd", "0", 1},
      {SET_GRAPHICS, 7201, "Environment", nullptr, "ShadowSoftness", "nan", 0},
      {SET_GRAPHICS, 7204, "Environment", nullptr, "ExposureCompensation", "-9", -3},
      {SET_GRAPHICS, 7206, "World", "Mode2D", "Camera2DZoom", "2000", 1000},
      {SET_GRAPHICS, 7206, "World", "Mode2D", "Camera2DZoom", "words", 3},
      {SET_MULTIPLAYER, 7411, "PlayerSetup", "CheckMovement", "MaxWalkSpeed", "5", 16},
      {SET_MULTIPLAYER, 7412, "PlayerSetup", "CheckMovement", "MaxJumpPower", "10", 50},
      {SET_MULTIPLAYER, 7412, "PlayerSetup", "CheckMovement", "MaxJumpPower", "-inf", 50},
      {SET_CONTROLS, 7001, "PlayerSetup", nullptr, "CameraSensitivity", "20", 10},
      {SET_CONTROLS, 7001, "PlayerSetup", nullptr, "CameraSensitivity", "nan", 0.05},
      {SET_BUILTIN_UI, 7301, "PlayerSetup", "ShowChat", "ChatFadeSeconds", "5000", 3600},
      {SET_WINDOW, 7003, "PlayerSetup", nullptr, "WindowWidth", "100", 320},
      {SET_WINDOW, 7003, "PlayerSetup", nullptr, "WindowWidth", "10000", 7680},
      {SET_WINDOW, 7004, "PlayerSetup", nullptr, "WindowHeight", "1e9", 4320},
  };
  open(SET_CONTROLS);
  for (const NumCase &c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + c.typed);
    Instance *inst = engine_service(c.service);
    ASSERT_NE(inst, nullptr);
    if (c.on) settings_slot(inst, c.on)->v[0] = 1;
    // The start value has to differ from every want, since a commit that changes nothing pushes no
    // undo step and the dirty check below would fail.
    settings_slot(inst, c.property)->v[0] = 7;  // a value no case stores
    g_settings.settingsTab = c.tab;
    g_studio.dirty = 0;
    commit(c.field, c.typed);
    const double got = settings_num(inst, c.property, -1);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_DOUBLE_EQ(got, c.want);
    EXPECT_EQ(g_studio.dirty, 1) << "one undo step";
  }
}

TEST_F(SettingsTest, AnUnchangedValuePushesNoUndoStepButAStoredNaNIsReplaced) {
  open(SET_GRAPHICS);
  Instance *env = engine_service("Environment");
  settings_slot(env, "ClockTime")->v[0] = 14;
  g_studio.dirty = 0;
  commit(7202, "14");
  EXPECT_EQ(g_studio.dirty, 0);
  // 38 mod 24 = 14: the comparison with the stored value has to come after the wrap, or this would
  // count as a change.
  commit(7202, "38");  // wraps to 14 again
  EXPECT_EQ(g_studio.dirty, 0);
  // Every ordered comparison with NaN is false, so a test such as "differs by more than a little"
  // would take a stored NaN for unchanged and keep it for good.
  settings_slot(env, "ClockTime")->v[0] = NAN;
  commit(7202, "14");
  EXPECT_EQ(settings_num(env, "ClockTime", -1), 14);
  EXPECT_EQ(g_studio.dirty, 1);
}

TEST_F(SettingsTest, ChecksToggleAndMissingChecksChangeNothing) {
  open(SET_PERMISSIONS);
  // Set explicitly so that the first click is known to switch on and the second, on the same spot,
  // to switch off.
  set_ps("AllowSaveData", 0);
  g_studio.dirty = 0;
  click(cx() + 9, cy() + 32 + 12);
  EXPECT_EQ(ps("AllowSaveData"), 1);
  EXPECT_EQ(g_studio.dirty, 1);
  click(cx() + 9, cy() + 32 + 12);
  EXPECT_EQ(ps("AllowSaveData"), 0);
}

// No genre is one more stop on the ring, between the last genre (Other) and the first (Obby), so
// both arrows pass through the empty text.
TEST_F(SettingsTest, GenreArrowsWrapThroughNoGenre) {
  open(SET_MULTIPLAYER);
  const float row = cy() + 28 + 32 + 12;
  const struct {
    const char *from;
    float x;
    const char *want;
  } cases[] = {
      {"", cx() + 144, "Other"},       // "<" from no genre
      {"Other", cx() + 320, ""},       // ">" from "Other"
      {"Obby", cx() + 144, ""},
      {"Unknown", cx() + 320, "Obby"}, // an unknown text counts as no genre
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.from);
    ps_set_str("Genre", c.from);
    click(c.x, row);
    EXPECT_STREQ(P_str(setup(), prop_intern("Genre")), c.want);
  }
}

TEST_F(SettingsTest, TextFieldsCutOnCharacterBoundaries) {
  // 254 ASCII bytes then a two-byte character: the whole character does not fit in 255 (Title)
  // and the same holds for 119 + 2 in 120 (Description).
  const std::string e_acute = "\xc3\xa9";
  const struct {
    int tab, field;
    const char *property;
    size_t room;
  } cases[] = {{SET_WINDOW, 7002, "WindowTitle", 255}, {SET_MULTIPLAYER, 7420, "Description", 120}};
  open(SET_WINDOW);
  for (auto c : cases) {
    SCOPED_TRACE(c.property);
    g_settings.settingsTab = c.tab;
    // 254 + 2 = 256 bytes is one too many for 255. The text ends there: the "t" of "tail" would
    // fit in the free byte but must not move up into it.
    commit(c.field, std::string(c.room - 1, 'a') + e_acute + "tail");
    EXPECT_EQ(std::string(P_str(setup(), prop_intern(c.property))), std::string(c.room - 1, 'a'));
    // One letter fewer, and the two-byte character fills the room exactly: 253 + 2 = 255, and 118
    // + 2 = 120 for the description.
    commit(c.field, std::string(c.room - 2, 'b') + e_acute + "tail");
    EXPECT_EQ(std::string(P_str(setup(), prop_intern(c.property))), std::string(c.room - 2, 'b') + e_acute);
  }
}

TEST_F(SettingsTest, PicturesAreCopiedOnceAndOtherBytesGetFreeNames) {
  open(SET_MULTIPLAYER);
  const std::string game = g_studio.gamedir;
  for (const char *d : {"a", "b", "c", "d"}) fs::create_directory(d);
  scratch_write("a/pic.png", "first");
  // "second" and "third!" are both 6 bytes long, so telling them apart takes a comparison of the
  // contents; sizes alone would not do.
  scratch_write("b/pic.png", "second");
  scratch_write("c/pic.png", "third!");
  scratch_write("d/noext", "x");
  const struct {
    const char *src, *want;
  } cases[] = {
      {"a/pic.png", "images/pic.png"}, {"a/pic.png", "images/pic.png"},  // the same bytes: no second copy
      {"b/pic.png", "images/pic-2.png"}, {"c/pic.png", "images/pic-3.png"},
      {"b/pic.png", "images/pic-2.png"}, {"d/noext", "images/noext"},
  };
  // The order matters, as each import meets the files of those before it. A reused file also
  // returns 1, and b/pic.png is found again under pic-2 although pic.png is tried with other
  // bytes.
  for (auto c : cases) {
    char rel[256];
    EXPECT_EQ(game_import_copy(c.src, "images", rel, sizeof rel), 1);
    EXPECT_STREQ(rel, c.want);
  }
  int files = 0;
  for (const auto &e : fs::directory_iterator(game + "/images")) files += e.is_regular_file();
  EXPECT_EQ(files, 4);
  EXPECT_EQ(scratch_read(game + "/images/pic-3.png"), "third!");

  // Filled beforehand so that the check shows a failed import empties the path instead of leaving
  // the old text in it.
  char rel[256] = "kept";
  EXPECT_EQ(game_import_copy("missing.png", "images", rel, sizeof rel), -1);
  EXPECT_STREQ(rel, "");

  // The picker stores the copy in the property; a picture that can't be read changes nothing.
  setenv("VEK_PICK_FILE", "c/pic.png", 1);
  // VEK_PICK_FILE supplies the picked path. c/pic.png was imported above, so the pick reuses
  // pic-3.png and makes no fourth pic file.
  pick_picture("Thumbnail", "Pick the picture for the games list");
  EXPECT_STREQ(P_str(setup(), prop_intern("Thumbnail")), "images/pic-3.png");
  setenv("VEK_PICK_FILE", "nowhere.png", 1);
  pick_picture("Thumbnail", "Pick the picture for the games list");
  // The environment belongs to the whole process, so a value left set would reach the tests that
  // run later.
  unsetenv("VEK_PICK_FILE");
  EXPECT_STREQ(P_str(setup(), prop_intern("Thumbnail")), "images/pic-3.png");
  EXPECT_GE(console_find(2, "Couldn't read nowhere.png"), 0);
}

TEST_F(SettingsTest, AFailedPictureCopyLeavesNoFileBehind) {
  open(SET_MULTIPLAYER);
  const std::string game = g_studio.gamedir;
  fs::create_directory("big");
  scratch_write("big/pic.png", std::string(64 * 1024, 'p'));
  // Writes past 4 KiB fail: the copy can't be finished.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default; ignored, the
  // write just fails with an error that the copy can handle.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as it was, since a process without
  // privileges could not raise it again.
  struct rlimit small = {4096, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  char rel[256];
  const int got = game_import_copy("big/pic.png", "images", rel, sizeof rel);
  // Both are put back before any check, because the limit also holds for whatever the test program
  // writes itself. The limit goes first, so the default signal action never meets the small limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  // -2 is a copy that could not be finished, as opposed to -1 for a source that can't be read.
  EXPECT_EQ(got, -2);
  EXPECT_FALSE(fs::exists(game + "/images/pic.png")) << "a broken copy a later pick would take for another file";
  EXPECT_EQ(game_import_copy("big/pic.png", "images", rel, sizeof rel), 1);
  EXPECT_STREQ(rel, "images/pic.png");
}

TEST_F(SettingsTest, StudioRowsWriteThePreferencesAtOnceWithoutUndo) {
  // No game is opened, so the first frame lands on the Studio tab; these rows work without one.
  g_studio.settingsOpen = 1;
  draw_frame();
  ASSERT_EQ(g_settings.settingsTab, SET_STUDIO);
  const struct {
    int field;
    const char *typed, *line;
  } cases[] = {
      {7101, "20", "camera_speed 10.000"},
      {7102, "0", "look_sensitivity 0.100"},
      {7103, "nan", "zoom_speed 0.100"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.typed);
    commit(c.field, c.typed);
    // The file is read after each commit, with nothing pressed to save. 20 is cut to the upper
    // limit 10, while 0 and NaN (read as 0) rise to 0.1.
    EXPECT_NE(scratch_read("studio_settings.txt").find(c.line), std::string::npos);
  }
  // The axis gizmo check is the fifth row: four rows of 32 below the first, which starts at 30,
  // and 12 more to its middle.
  click(cx() + 9, cy() + 30 + 4 * 32 + 12);
  EXPECT_EQ(g_studio.setGizmo, 0);
  EXPECT_NE(scratch_read("studio_settings.txt").find("axis_gizmo 0"), std::string::npos);
  // Preferences belong to the studio and not to the game, so none of these changes may mark the
  // game as changed.
  EXPECT_EQ(g_studio.dirty, 0);
}

TEST_F(SettingsTest, CloseButtonCloses) {
  open(SET_GRAPHICS);
  // A capture is left waiting on purpose: closing by the button has to end it too, just as a tab
  // switch does.
  g_settings.bindWaiting = 4;
  click(o.x + 725, o.y + 674);
  EXPECT_EQ(g_studio.settingsOpen, 0);
  EXPECT_EQ(g_settings.bindWaiting, -1);
}

} // namespace
