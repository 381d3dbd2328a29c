// test_exporter.cpp - The export's file name, the file lists, the choice of player and both
// exports end to end with a stand-in player (a plain file: its resources then fail and only warn).
#include "export_host.h"

#include <algorithm>

#include "raylib.h"
#include <cstring>

extern const char VEK_LICENSES[];

namespace {

bool has(const std::vector<std::string> &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

std::vector<std::string> tree(const char *folder, int *ok = nullptr) {
  char **list = nullptr;
  int count = 0;
  int r = list_tree(folder, &list, &count);
  if (ok) *ok = r;
  std::vector<std::string> out(list, list + count);
  export_free_list(list, count);
  return out;
}

TEST(ExportName, CleansCutsAndFallsBack) {
  const std::string a200(200, 'a'), a125(125, 'a'), a129 = a125 + ".exe";
  struct Case {
    const char *property, *game;
    std::string want;
  } cases[] = {
      {"My:Game?.exe", "G", "My_Game_"},
      {"x.EXE", "G", "x"},
      {".exe", "G", ".exe"},         // not longer than 4 bytes: kept
      {"a.Exe", "G", "a.Exe"},       // only .exe and .EXE are endings
      {"", "Castle", "Castle"},      // empty: the game's name
      {nullptr, "Castle", "Castle"},
      {"", "", "Game"},
      {"..", "G", "Game"},           // only dots would name exports/.. itself
      {"...", "G", "Game"},
      {"a\\b/c*d\"e<f>g|h\ti", "G", "a_b_c_d_e_f_g_h_i"},
      {"Caf\xc3\xa9", "G", "Caf\xc3\xa9"}, // UTF-8 stays
      {a200.c_str(), "G", std::string(127, 'a')},
      // Cut to 127 first: the ".exe" of a 129-byte name is cut to ".e" and then kept.
      {a129.c_str(), "G", a125 + ".e"},
  };
  for (const Case &c : cases) {
    char out[128];
    memset(out, 'z', sizeof out);
    export_name_from(c.property, c.game, out);
    EXPECT_EQ(out, c.want) << (c.property ? c.property : "(null)");
  }
}

struct ListTree : ExportHost {};

TEST_F(ListTree, FilesFirstThenSubFoldersDeletedNamesLeftOutLinksNotFollowed) {
  write_text("t/b.txt", "");
  write_text("t/a.txt", "");
  write_text("t/notes.deleted", "");   // longer than 8 bytes, ends with .deleted: left out
  write_text("t/.deleted", "");        // exactly the ending: kept
  write_text("t/sub/c.txt", "");
  write_text("t/.git/d.txt", "");      // a dot-folder is no game content
  ASSERT_EQ(symlink("..", "t/sub/loop"), 0); // a loop a follower would list without end
  ASSERT_EQ(symlink("a.txt", "t/link.txt"), 0);
  int ok = 0;
  std::vector<std::string> got = tree("t", &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"t/.deleted", "t/a.txt", "t/b.txt", "t/sub/c.txt"}));
}

TEST_F(ListTree, NoCapOnCountsOrNameLengths) {
  // More than the 512 names and longer than the 63 bytes a fixed list would keep.
  const std::string longname(100, 'n');
  for (int i = 0; i < 600; i++) write_text("t/f" + std::to_string(i), "");
  write_text("t/" + longname, "");
  std::vector<std::string> got = tree("t");
  EXPECT_EQ(got.size(), 601u);
  EXPECT_TRUE(has(got, "t/" + longname));
  int ok = 1;
  EXPECT_TRUE(tree("missing", &ok).empty());
  EXPECT_EQ(ok, 0);
}

struct Export : ExportHost {};

TEST_F(Export, PackFilesTakeEveryRuntimeScriptAndTheGamesFiles) {
  open_tiny();
  std::vector<std::string> paths, names;
  std::string err;
  ASSERT_EQ(export_pack_files("games/Tiny", &paths, &names, &err), 1) << err;
  ASSERT_EQ(paths.size(), names.size());
  EXPECT_TRUE(has(names, "runtime/a.vek"));
  EXPECT_TRUE(has(names, "runtime/sub/b.vek"));
  EXPECT_FALSE(has(names, "runtime/a.txt"));
  EXPECT_TRUE(has(names, "game/World.json"));
  EXPECT_TRUE(has(names, "game/ServerScripts/hello.vek"));
  EXPECT_TRUE(has(names, "game/.deleted"));
  EXPECT_FALSE(has(names, "game/notes.deleted"));
  EXPECT_TRUE(has(paths, "games/Tiny/World.json"));
}

TEST_F(Export, PlayerChoice) {
  std::string path;
  int windows = -1;
  setenv("VEK_ENGINE", (root + "/nothing").c_str(), 1);
  EXPECT_EQ(export_player(&path, &windows), 0);
  fake_player("linuxengine", "L");
  setenv("VEK_ENGINE", (root + "/linuxengine").c_str(), 1);
  ASSERT_EQ(export_player(&path, &windows), 1);
  EXPECT_EQ(path, root + "/linuxengine");
  EXPECT_EQ(windows, 0);
  fake_player("vekengine.exe", "E");
  ASSERT_EQ(export_player(&path, &windows), 1);
  EXPECT_EQ(path, "vekengine.exe");
  EXPECT_EQ(windows, 1);
  fake_player("vekplayer.exe", "P");
  ASSERT_EQ(export_player(&path, &windows), 1);
  EXPECT_EQ(path, "vekplayer.exe");
}

TEST_F(Export, NothingWithoutAGameOrAPlayer) {
  EXPECT_EQ(export_packed("games/Tiny"), 0);
  EXPECT_TRUE(said(CON_INFO, "Open or create a game first."));
  open_tiny();
  setenv("VEK_ENGINE", (root + "/nothing").c_str(), 1);
  logged().clear();
  EXPECT_EQ(export_folder("games/Tiny"), 0);
  EXPECT_TRUE(said(CON_ERROR, "Export needs vekplayer.exe or vekengine - build Vek with ./run.sh first."));
  EXPECT_FALSE(fs::exists("exports/Tiny"));
}

TEST_F(Export, OneFileCarriesThePackAfterTheCopiedPlayer) {
  open_tiny();
  fake_player("vekengine.exe", "PLAYER");
  set_ps("ExportFileName", "Quest.exe");
  ASSERT_EQ(export_packed("games/Tiny"), 1);
  const std::string exe = read_text("exports/Quest.exe");
  EXPECT_EQ(exe.substr(0, 6), "PLAYER");
  std::vector<std::string> names = pack_names("exports/Quest.exe");
  EXPECT_TRUE(has(names, "game/World.json"));
  EXPECT_TRUE(has(names, "runtime/sub/b.vek"));
  EXPECT_FALSE(has(names, "runtime/a.txt"));
  EXPECT_FALSE(has(names, "game/notes.deleted"));
  EXPECT_EQ(read_text("exports/THIRD_PARTY_NOTICES.txt"), VEK_LICENSES);
  // A plain file is no Windows program: the resources only warn.
  EXPECT_TRUE(said(CON_WARN, "Couldn't change exports/Quest.exe: it isn't a Windows program (no MZ header) - "
                             "exported without the icon and details."));
  EXPECT_TRUE(said(CON_INFO, "Exported exports/Quest.exe - one file with everything inside. Send that .exe"));
  // Nothing of the build is left beside it.
  for (const auto &e : fs::directory_iterator("exports"))
    EXPECT_TRUE(e.path().filename() == "Quest.exe" || e.path().filename() == "THIRD_PARTY_NOTICES.txt") << e.path();
}

TEST_F(Export, AFailedExportLeavesTheLastOneAsItWas) {
  open_tiny();
  fake_player("vekengine.exe", "PLAYER");
  ASSERT_EQ(export_packed("games/Tiny"), 1);
  const std::string good = read_text("exports/Tiny.exe");
  vfs_test_set_pack_limit(16); // the next pack cannot be written
  logged().clear();
  EXPECT_EQ(export_packed("games/Tiny"), 0);
  vfs_test_set_pack_limit(0);
  EXPECT_TRUE(said(CON_ERROR, "too big"));
  EXPECT_EQ(read_text("exports/Tiny.exe"), good);
  EXPECT_EQ(std::distance(fs::directory_iterator("exports"), fs::directory_iterator{}), 2);
}

TEST_F(Export, LinuxPlayerGivesAProgramWithoutEnding) {
  open_tiny();
  fake_player("linuxengine", "ELF");
  setenv("VEK_ENGINE", (root + "/linuxengine").c_str(), 1);
  ASSERT_EQ(export_packed("games/Tiny"), 1);
  struct stat st;
  ASSERT_EQ(stat("exports/Tiny", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(has(pack_names("exports/Tiny"), "game/World.json"));
  EXPECT_FALSE(said(CON_WARN, "exported without")); // no resources are tried
  EXPECT_TRUE(said(CON_INFO, "Send that file to share the game"));
}

TEST_F(Export, FolderHoldsTopRuntimeScriptsAndTheWholeGame) {
  open_tiny();
  fake_player("vekplayer.exe", "PLAYER");
  ASSERT_EQ(export_folder("games/Tiny"), 1);
  EXPECT_EQ(read_text("exports/Tiny/Tiny.exe"), "PLAYER");
  EXPECT_TRUE(fs::exists("exports/Tiny/runtime/a.vek"));
  EXPECT_FALSE(fs::exists("exports/Tiny/runtime/sub"));
  EXPECT_FALSE(fs::exists("exports/Tiny/runtime/a.txt"));
  EXPECT_TRUE(fs::exists("exports/Tiny/game/World.json"));
  EXPECT_TRUE(fs::exists("exports/Tiny/game/notes.deleted")); // copied unchanged
  EXPECT_EQ(read_text("exports/Tiny/THIRD_PARTY_NOTICES.txt"), VEK_LICENSES);
  EXPECT_TRUE(said(CON_INFO, "Exported to exports/Tiny - run Tiny.exe there. Zip that folder to share the game."));

  // A second export replaces it whole; a failed one leaves it.
  write_text("exports/Tiny/stale.txt", "");
  ASSERT_EQ(export_folder("games/Tiny"), 1);
  EXPECT_FALSE(fs::exists("exports/Tiny/stale.txt"));
  logged().clear();
  EXPECT_EQ(export_folder("games/Gone"), 0);
  EXPECT_TRUE(said(CON_ERROR, "Couldn't copy the game's files."));
  EXPECT_TRUE(fs::exists("exports/Tiny/game/World.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator("exports"), fs::directory_iterator{}), 1);
}

// The game's icon as export_details finds it, on the stub Windows player: what is warned, and
// whether the version block (its key in UTF-16) and the 256 icon (a PNG) went in.
TEST_F(Export, IconCasesOnAWindowsPlayer) {
  open_tiny();
  fs::copy_file(VEK_WINPLAYER64, "vekplayer.exe");
  fs::create_directories("games/Tiny/images");
  write_text("games/Tiny/images/bad.png", "not a picture");
  Image pic = GenImageColor(40, 20, Color{10, 200, 30, 255});
  ASSERT_TRUE(ExportImage(pic, "games/Tiny/images/ok.png"));
  UnloadImage(pic);
  const std::string version_key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
  const struct {
    const char *icon, *warning;
    bool version, png;
  } cases[] = {
      {"", nullptr, true, false},
      {"../Tiny/images/ok.png", nullptr, true, false}, // ".." is never followed, and not warned about
      {"images/missing.png", "The icon images/missing.png isn't in the game folder; exporting without it.", true, false},
      {"images/bad.png", "Couldn't open the icon picture games/Tiny/images/bad.png - exported without the icon and details.",
       false, false},
      {"images/ok.png", nullptr, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.icon);
    set_ps("Icon", c.icon);
    logged().clear();
    ASSERT_EQ(export_packed("games/Tiny"), 1);
    int warnings = 0;
    for (auto &m : logged()) warnings += m.first == CON_WARN;
    EXPECT_EQ(warnings, c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_TRUE(said(CON_WARN, c.warning));
    }
    const std::string exe = read_text("exports/Tiny.exe");
    EXPECT_EQ(exe.find(version_key) != std::string::npos, c.version);
    EXPECT_EQ(exe.find("\x89PNG") != std::string::npos, c.png);
  }
}

TEST_F(Export, ANameOfDotsNeverCopiesTheRuntimeOntoItself) {
  open_tiny();
  fake_player("vekplayer.exe", "PLAYER");
  set_ps("ExportFileName", "..");
  ASSERT_EQ(export_folder("games/Tiny"), 1);
  EXPECT_EQ(read_text("runtime/a.vek"), "-- a\n");
  EXPECT_TRUE(fs::exists("exports/Game/Game.exe"));
}

} // namespace
