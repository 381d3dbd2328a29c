// test_library.cpp - The game library: new games and their names, opening and saving, the game id,
// studio_last.txt, edits kept in recovered/ when a save fails, and game-relative paths.
#include "library/host.h"

#include "bridge.h"
#include "process.h"
#include "scratchgame.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LibraryTest : ShellHost {
  // Makes games/<name> with the sub-folders of a new game and nothing else.
  static void make_game_folder(const std::string &name) {
    fs::create_directories("games/" + name + "/ServerScripts");
  }
  static std::string world_text(const std::string &folder) { return scratch_read(folder + "/World.json"); }
  // Renames the Baseplate: an edit the tests can find again in a world text.
  static void edit_world(const char *new_name) {
    std::string code = std::string("world.Baseplate.Name = \"") + new_name + "\"";
    ASSERT_EQ(engine_command(code.c_str()), 1);
    undo_push();
    ASSERT_EQ(g_studio.dirty, 1);
  }
  // A save of this game fails from now on: its World.json becomes a folder that holds a file, so
  // the new world can't be renamed over it (a mode of 0555 alone stops nobody running as root).
  static void make_unsaveable(const std::string &folder) {
    fs::remove(folder + "/World.json");
    fs::create_directories(folder + "/World.json/keep");
    chmod(folder.c_str(), 0555);
  }
  // Every folder under the per-user recovered/ folder.
  std::vector<std::string> recovered() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(user + "/recovered", ec)) out.push_back(e.path().string());
    return out;
  }
};

std::string game_id() {
  Instance *setup = engine_service("PlayerSetup");
  return setup ? P_str(setup, prop_intern("GameId")) : "(no PlayerSetup)";
}

TEST_F(LibraryTest, NewGameNamesAreFilteredCutAndFree) {
  const std::string sixty = std::string(57, 'a') + " b ";     // 60 characters ending in a space
  struct Case {
    std::string typed;
    std::vector<std::string> existing;
    std::string want;
  } cases[] = {
      {"***", {}, "MyGame"},                              // every character dropped
      {"***", {"MyGame"}, "MyGame2"},
      {"Test", {"Test", "Test2"}, "Test3"},
      {"My Game!#", {}, "My Game"},                       // dropped, not replaced
      {"Rocket-Run_2", {}, "Rocket-Run_2"},
      {sixty + "cdef", {}, std::string(57, 'a') + " b"}, // cut at 60, then the space goes
      {"   ", {}, "MyGame"},                              // only spaces: nothing is left
      {"\xc3\xa9t\xc3\xa9", {}, "t"},                     // letters outside A-Z are dropped whole
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    std::error_code ec;
    fs::remove_all("games", ec);
    for (const std::string &e : c.existing) make_game_folder(e);
    new_game(c.typed.c_str(), 0);
    const std::string folder = "games/" + c.want;
    EXPECT_STREQ(g_studio.gamedir, folder.c_str());
    for (const char *sub : {"ServerScripts", "ServerOnly", "Shared"}) EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
    EXPECT_NE(world_text(folder).find("Baseplate"), std::string::npos) << "the first save writes the default world";
    EXPECT_EQ(g_studio.dirty, 0);
    for (const std::string &e : c.existing)
      EXPECT_FALSE(fs::exists("games/" + e + "/World.json")) << "an existing game is never opened or changed: " << e;
  }
}

TEST_F(LibraryTest, ANameTakenUpTo999GoesOnCountingAndLeavesTheOthersAlone) {
  fs::create_directories("games/Full");
  for (int i = 2; i <= 999; i++) fs::create_directory("games/Full" + std::to_string(i));
  new_game("Full", 0);
  EXPECT_STREQ(g_studio.gamedir, "games/Full1000");
  EXPECT_FALSE(fs::exists("games/Full999/World.json"));
}

TEST_F(LibraryTest, GameIdIsSixteenHexDigitsAndDoesNotMarkTheGameChanged) {
  new_game("Ids", 0);
  const std::string id = game_id();
  ASSERT_EQ(id.size(), 16u);
  for (char c : id) EXPECT_TRUE(isdigit((unsigned char)c) || (c >= 'a' && c <= 'f')) << id;
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_NE(world_text("games/Ids").find(id), std::string::npos) << "the save after opening writes the id";

  // Opening a game whose id is set keeps it; another new game gets another id.
  new_game("Other", 0);
  EXPECT_NE(game_id(), id);
  open_game("games/Ids");
  EXPECT_EQ(game_id(), id);
}

TEST_F(LibraryTest, LastGameFileHoldsTheBarePathAndReadsBackThroughLineEnds) {
  new_game("Last", 0);
  EXPECT_EQ(scratch_read("studio_last.txt"), "games/Last");
  char buf[512];
  EXPECT_NE(read_last_game(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "games/Last");

  scratch_write("studio_last.txt", "games/Last\r\n");
  EXPECT_NE(read_last_game(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "games/Last");

  scratch_write("studio_last.txt", "games/Gone");
  EXPECT_EQ(read_last_game(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "") << "a stale path is dropped";

  fs::remove("studio_last.txt");
  EXPECT_EQ(read_last_game(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(LibraryTest, ListingSkipsDotNamesAndNamesTooLongForASlot) {
  make_game_folder("Alpha");
  make_game_folder(".hidden");
  make_game_folder(std::string(64, 'x')); // does not fit 63 bytes: left out, never cut
  scratch_write("games/notes.txt", "not a game");
  scratch_write("studio_last.txt", "games/Alpha\r\n");
  list_games();
  ASSERT_EQ(g_studio.nGames, 1);
  EXPECT_STREQ(g_studio.gameNames[0], "Alpha");
  EXPECT_STREQ(g_studio.lastGame, "games/Alpha");
  EXPECT_EQ(g_studio.openDialog, 1);
}

TEST_F(LibraryTest, ANew2DGameHasItsGroundAndSpawnFromTheSide) {
  new_game("Flat", 1);
  EXPECT_EQ(engine_is_2d(), 1);
  Instance *ground = inst_find_child(g_engine.workspace, "Ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(inst_find_child(g_engine.workspace, "Baseplate"), nullptr);
  EXPECT_FLOAT_EQ(ground->size[0], 200);
  EXPECT_FLOAT_EQ(ground->size[1], 8);
  EXPECT_FLOAT_EQ(ground->size[2], 8);
  EXPECT_FLOAT_EQ(ground->position[1], -4);
  EXPECT_EQ((int)(ground->color[0] * 255 + 0.5f), 96);
  EXPECT_EQ((int)(ground->color[1] * 255 + 0.5f), 160);
  Instance *spawn = inst_find_class(g_engine.workspace, "SpawnLocation");
  ASSERT_NE(spawn, nullptr);
  EXPECT_FLOAT_EQ(spawn->size[0], 6);
  EXPECT_FLOAT_EQ(spawn->position[1], 0.5f);
  EXPECT_EQ(g_sel.cam2dY, 6);
  EXPECT_EQ(g_sel.cam2dZoom, 40);
  EXPECT_EQ(g_studio.dirty, 0);

  // The saved World.json holds the 2D world: opening it again builds the same ground.
  const std::string text = world_text("games/Flat");
  EXPECT_NE(text.find("\"Ground\""), std::string::npos);
  new_game("Other", 0);
  open_game("games/Flat");
  ground = inst_find_child(g_engine.workspace, "Ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_FLOAT_EQ(ground->size[0], 200);
  EXPECT_FLOAT_EQ(ground->position[1], -4);
  EXPECT_EQ(engine_is_2d(), 1);
}

TEST_F(LibraryTest, OpeningAnotherGameSavesUnsavedChangesFirst) {
  new_game("First", 0);
  new_game("Second", 0);
  open_game("games/First");
  edit_world("EditedPlate");
  open_game("games/Second");
  EXPECT_STREQ(g_studio.gamedir, "games/Second");
  EXPECT_NE(world_text("games/First").find("EditedPlate"), std::string::npos);
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_TRUE(recovered().empty());
}

TEST_F(LibraryTest, AFailedSaveKeepsTheEditsInRecoveredAndSaysWhere) {
  new_game("Stuck", 0);
  new_game("Next", 0);
  open_game("games/Stuck");
  edit_world("KeptPlate");
  make_unsaveable("games/Stuck");
  open_game("games/Next");
  chmod("games/Stuck", 0755);

  EXPECT_STREQ(g_studio.gamedir, "games/Next") << "the edits are kept, so the other game opens";
  EXPECT_GE(console_find(CON_ERROR, "Saving failed! Is the game folder read-only?"), 0);
  const std::vector<std::string> kept = recovered();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("Stuck-"), std::string::npos) << kept[0];
  EXPECT_NE(scratch_read(kept[0] + "/World.json").find("KeptPlate"), std::string::npos);
  EXPECT_GE(console_find(CON_ERROR, kept[0].c_str()), 0) << "the console says where";
}

TEST_F(LibraryTest, WhenEditsCanBeKeptNowhereTheGameStaysOpen) {
  new_game("Stuck", 0);
  new_game("Next", 0);
  open_game("games/Stuck");
  edit_world("OnlyHere");
  make_unsaveable("games/Stuck");
  // The per-user folder is a file: recovered/ can't be made in it.
  fs::remove_all(user);
  scratch_write(user, "not a folder");

  open_game("games/Next");
  EXPECT_STREQ(g_studio.gamedir, "games/Stuck");
  EXPECT_EQ(g_studio.dirty, 1);
  EXPECT_NE(inst_find_child(g_engine.workspace, "OnlyHere"), nullptr) << "the edited world is still open";
  EXPECT_GE(console_find(CON_ERROR, "Studio stays on this game"), 0);
  EXPECT_EQ(studio_can_close(), 0) << "the window stays open at quit too";

  // Once the folder can be written again, quitting saves.
  chmod("games/Stuck", 0755);
  fs::remove_all("games/Stuck/World.json");
  EXPECT_EQ(studio_can_close(), 1);
  EXPECT_NE(world_text("games/Stuck").find("OnlyHere"), std::string::npos);
}

TEST_F(LibraryTest, QuitWithAFailedSaveKeepsTheEdits) {
  new_game("Quit", 0);
  edit_world("AtQuit");
  make_unsaveable("games/Quit");
  EXPECT_EQ(studio_can_close(), 1);
  chmod("games/Quit", 0755);
  const std::vector<std::string> kept = recovered();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(scratch_read(kept[0] + "/World.json").find("AtQuit"), std::string::npos);
}

TEST_F(LibraryTest, AGamePathOver511BytesIsRefusedAndTheGameStays) {
  new_game("Here", 0);
  const std::string long_path = "games/" + std::string(506, 'p'); // 512 bytes
  open_game(long_path.c_str());
  EXPECT_STREQ(g_studio.gamedir, "games/Here");
  EXPECT_NE(g_engine.game, nullptr);
  EXPECT_GE(console_find(CON_ERROR, "512 bytes long"), 0);
  EXPECT_EQ(scratch_read("studio_last.txt"), "games/Here");
}

TEST_F(LibraryTest, AGameThatDidNotOpenIsNeverSavedOver) {
  fs::create_directories("games/Broken");
  scratch_write("games/Broken/World.json", "{\"format\": \"vek-world\", \"version\": 1, \"World\": [ {");
  open_game("games/Broken");
  EXPECT_STREQ(g_studio.gamedir, "games/Broken") << "the studio stays on the folder";
  g_studio.dirty = 1;
  EXPECT_EQ(save_game(), 0);
  EXPECT_EQ(g_studio.dirty, 1);
  EXPECT_EQ(scratch_read("games/Broken/World.json"), "{\"format\": \"vek-world\", \"version\": 1, \"World\": [ {");
}

TEST_F(LibraryTest, OpeningStopsARunningTest) {
  new_game("Played", 0);
  // A stand-in engine program that runs until it is stopped.
  scratch_write("engine.sh", "#!/bin/sh\nexec sleep 60\n");
  chmod("engine.sh", 0755);
  ASSERT_EQ(plat_play("./engine.sh", "games/Played"), 1);
  ASSERT_EQ(plat_running(), 1);
  open_game("games/Played");
  EXPECT_EQ(plat_running(), 0);
  EXPECT_GE(console_find(CON_INFO, "Stopped."), 0);
}

TEST_F(LibraryTest, SaveReportsOnTheConsole) {
  new_game("Saved", 0);
  edit_world("SavedPlate");
  EXPECT_EQ(save_game(), 1);
  EXPECT_GE(console_find(CON_INFO, "Saved games/Saved/World.json"), 0);
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_GE(console_find(CON_INFO, "Opened games/Saved - Play tests this game."), 0);
}

// The whole program's frame: a quit while the edits can be neither saved nor kept leaves the
// window open, and a later quit, after a save, ends the loop.
TEST(StudioQuit, TheWindowStaysOpenWhileEditsWouldBeLost) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string root = "/tmp/vekquitXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  const std::string user = root + "/user";
  scratch_write(user, "a file, so recovered/ can't be made");
  setenv("VEK_USER_DIR", user.c_str(), 1);
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  char prog[] = "vekstudio";
  char *argv[] = {prog, nullptr};
  ASSERT_EQ(studio_start(1, argv), 1);
  new_game("Quit", 0);
  ASSERT_EQ(engine_command("world.Baseplate.Name = \"Unsaved\""), 1);
  undo_push();
  LibraryTest::make_unsaveable("games/Quit");

  g_studio.quitRequested = 1;
  EXPECT_EQ(studio_frame(), 1) << "the edits would be lost";
  EXPECT_EQ(g_studio.quitRequested, 0);
  EXPECT_EQ(studio_frame(), 1);

  chmod("games/Quit", 0755);
  fs::remove_all("games/Quit/World.json");
  g_studio.quitRequested = 1;
  EXPECT_EQ(studio_frame(), 0);
  EXPECT_NE(scratch_read("games/Quit/World.json").find("Unsaved"), std::string::npos);
  studio_shutdown();
  gfx_clock_release();
  unsetenv("VEK_USER_DIR");
  g_studio = StudioState{};
  EXPECT_EQ(chdir(cwd), 0);
  std::error_code ec;
  fs::remove_all(root, ec);
}

// ---- The open dialog ----

struct DialogTest : LibraryTest {
  // The dialog's top-left corner in the 900 x 600 window at scale 1: centred.
  const float x = 210, y = 80;
  void draw() override { draw_open_dialog(); }
  Rectangle row(int i) const { return {x + 12, y + 134 + 26.0f * i, 456, 25}; }
  // The glyphs of each game row, until the first row without any.
  std::vector<int> row_glyphs(const std::vector<GfxDrawCall> &draws) const {
    std::vector<int> out;
    for (int i = 0; i < 12; i++) {
      int n = glyphs(draws, UI_TEXT, row(i));
      if (!n) break;
      out.push_back(n);
    }
    return out;
  }
};

TEST_F(DialogTest, RowsListTheLastGameOnceThenTheLibrary) {
  make_game_folder("Alpha");
  make_game_folder("Demo");
  scratch_write("studio_last.txt", "games/Alpha\r\n");
  list_games();
  ASSERT_EQ(g_studio.nGames, 2);
  g_studio.frameNo++; // past the frame the dialog opened in
  std::vector<GfxDrawCall> draws = draw_frame();
  const std::vector<int> want = {inked("Alpha   (last opened)"), inked("Demo   (example game)")};
  EXPECT_EQ(row_glyphs(draws), want) << "the last game is not listed twice";
  EXPECT_EQ(glyphs(draws, UI_TEXT, {x, y, 480, 22}), inked("Vek Studio")) << "no game open";

  // Rows stop at ten; with none at all the note shows.
  for (int i = 0; i < 12; i++) make_game_folder("G" + std::to_string(i));
  list_games();
  g_studio.frameNo++;
  EXPECT_EQ(row_glyphs(draw_frame()).size(), 10u);
  std::error_code ec;
  fs::remove_all("games", ec);
  fs::remove("studio_last.txt");
  list_games();
  g_studio.frameNo++;
  draws = draw_frame();
  EXPECT_TRUE(row_glyphs(draws).empty());
  EXPECT_EQ(glyphs(draws, ui_rgba32(0xFF8C8787), {x + 12, y + 134, 456, 30}), inked("No games yet - make one above."));
}

TEST_F(DialogTest, ARowOpensItsGameAndCancelOnlyCloses) {
  new_game("One", 0);
  new_game("Two", 0);
  list_games(); // the last game is Two: row 0 is Two, row 1 One
  g_studio.frameNo++;
  std::vector<GfxDrawCall> draws = draw_frame();
  EXPECT_EQ(glyphs(draws, UI_TEXT, {x, y, 480, 22}), inked("Open a game"));
  click(x + 100, row(1).y + 12);
  EXPECT_EQ(g_studio.openDialog, 0);
  EXPECT_STREQ(g_studio.gamedir, "games/One");

  list_games();
  g_studio.frameNo++;
  click(x + 380 + 45, y + 406 + 13);
  EXPECT_EQ(g_studio.openDialog, 0) << "Cancel";
  EXPECT_EQ(g_studio.quitRequested, 0);
  EXPECT_STREQ(g_studio.gamedir, "games/One");
}

TEST_F(DialogTest, TheOpeningPressAndPressesTakenEarlierDoNothing) {
  make_game_folder("Alpha");
  list_games();
  // The press of the frame the dialog opened in lands on a row: ignored.
  gfx_input_mouse_move(x + 100, row(0).y + 12);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  frame([&] { draw_open_dialog(); });
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  EXPECT_EQ(g_studio.openDialog, 1);
  EXPECT_STREQ(g_studio.gamedir, "");
  // Everything under the dialog sees the mouse taken.
  frame([&] {
    draw_open_dialog();
    EXPECT_EQ(g_studio.mouseTaken, 1);
  });
  // With no game open the corner button quits.
  click(x + 380 + 45, y + 406 + 13);
  EXPECT_EQ(g_studio.quitRequested, 1);
}

TEST_F(DialogTest, CreateTakesTheNameStillBeingTypedAndTheChosenKind) {
  list_games();
  g_studio.frameNo++;
  click(x + 278 + 20, y + 32 + 10); // "2D"
  EXPECT_EQ(g_studio.newIs2D, 1);
  click(x + 64 + 100, y + 60 + 12); // the name field
  ASSERT_EQ(g_studio.activeField, 90);
  g_field.fieldBuf[0] = 0;
  for (const char *c = "Side Run!"; *c; c++) gfx_input_char((unsigned char)*c);
  draw_frame();
  click(x + 334 + 60, y + 60 + 12); // "Create", the field still focused
  EXPECT_EQ(g_studio.openDialog, 0);
  EXPECT_EQ(g_studio.activeField, -1);
  EXPECT_STREQ(g_studio.gamedir, "games/Side Run");
  EXPECT_EQ(engine_is_2d(), 1);
}

TEST_F(DialogTest, TheVeilIsDarkerWithoutAGame) {
  list_games();
  auto veil_alpha = [&](const std::vector<GfxDrawCall> &draws) {
    for (const GfxDrawCall &d : draws)
      for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++)
        if (d.positions[i].x == 0 && d.positions[i].y == 0 && d.colors[i].r == 0) return (int)d.colors[i].a;
    return -1;
  };
  EXPECT_EQ(veil_alpha(draw_frame()), (int)(0.75f * 255));
  new_game("Lit", 0);
  list_games();
  EXPECT_EQ(veil_alpha(draw_frame()), (int)(0.45f * 255));
}

TEST(GameRelPath, OnlyRelativePathsWithoutParentSteps) {
  struct Case {
    const char *path;
    int ok;
  } cases[] = {
      {"images/a.png", 1}, {"a.png", 1}, {"models/x/y.glb", 1}, {"..a/b", 1}, {"a/b..", 1}, {"./a", 1},
      {"", 0}, {"/etc/passwd", 0}, {"\\share\\x", 0}, {"C:/x.png", 0}, {"c:x.png", 0},
      {"..", 0}, {"../a", 0}, {"a/../../b", 0}, {"a/..", 0}, {"a\\..\\b", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(game_rel_path_ok(c.path), c.ok) << c.path;
  EXPECT_EQ(game_rel_path_ok(nullptr), 0);
}

} // namespace
