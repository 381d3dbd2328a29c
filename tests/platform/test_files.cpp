// test_files.cpp - Files and folders: name lists that leave out what does not fit instead of
// cutting it, copies that never leave a partial target, tree copies of any size that do not
// follow links, the file picker and the openers through stand-ins first on PATH.
#include "files.h"
#include "openurl.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Opening the stream empties a file that is already there, so a second call on one path replaces
// the old bytes. The parent folder has to exist: the stream is not checked, and a failed open
// writes nothing and says nothing.
void put(const fs::path &p, const std::string &bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A file that can't be opened reads as an empty string, so a missing result shows up as a failed
// comparison instead of an exception.
std::string get(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The names in a folder, links included, sorted.
std::set<std::string> names_in(const fs::path &dir) {
  std::set<std::string> out;
  // The iterator does not descend, and it reports dot-names too, so a leftover temporary file with
  // a hidden name still spoils the comparisons made with this set.
  for (const auto &e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Bytes that span several copy blocks, zero bytes included.
std::string some_bytes(size_t n) {
  std::string s(n, '\0');
  // The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps at 2^32, which the
  // generator relies on, and the top byte is taken because the low bits of such a sequence repeat
  // after very short periods.
  uint32_t x = 12345;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Each test works in its own new folder under /tmp. The environment belongs to the whole process,
// so what a test changes there must be put back for the tests that follow.
struct FilesTest : testing::Test {
  fs::path dir;
  std::string old_path;

  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vekfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The value is copied because a later setenv can invalidate the pointer getenv returned. A
    // PATH that was not set comes back as an empty one.
    old_path = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    // Openers started by the test are collected first, while the folder that holds their scripts
    // and output still exists.
    plat_open_reap(1);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("VEK_PICK_FILE");
    fs::remove_all(dir);
  }

  // A stand-in program in folder bin: a shell script with the given body.
  void standin(const fs::path &bin, const char *name, const std::string &body) {
    fs::create_directories(bin);
    // The folder must exist before this write, and the "#!" has to be the very first bytes for the
    // system to run the file as a script.
    put(bin / name, "#!/bin/sh\n" + body);
    // This replaces the mode with 0700; without the execute bit a search along PATH would not run
    // the script.
    fs::permissions(bin / name, fs::perms::owner_all);
  }
};

// ---- Lists ----

TEST_F(FilesTest, ListsLeaveOutWhatDoesNotFitAndLinks) {
  // The lengths sit on both sides of the limit: a 63-byte name must be listed whole, a 64-byte one
  // must be missing.
  const std::string fits(63, 'n'), too_long(64, 'm'), dir_fits(63, 'e'), dir_too_long(64, 'd');
  for (const std::string &f : {std::string("a.txt"), std::string(".hidden"), fits, too_long}) put(dir / f, "x");
  for (const std::string &d : {std::string("sub"), std::string(".git"), dir_fits, dir_too_long})
    fs::create_directory(dir / d);
  // One link leads to a file and one to a folder, so a lister that followed links would show an
  // extra name in one list or the other.
  fs::create_symlink(dir / "a.txt", dir / "link_to_file");
  fs::create_symlink(dir / "sub", dir / "link_to_dir");

  struct Row {
    const char *what;
    int (*list)(const char *, PlatName *, int);
    std::string folder;
    int max;
    std::vector<std::string> want;
  };
  // The wanted names are in byte order: '.' comes before 'a', and 'a' before 'n'. With room for
  // two, the first two of that order are wanted, whatever order the disk gives. A hidden file is
  // listed, but the folder .git is not.
  const Row rows[] = {
      {"folders", plat_list_dirs, dir, 64, {dir_fits, "sub"}},
      {"files", plat_list_files, dir, 64, {".hidden", "a.txt", fits}},
      {"files, room for two", plat_list_files, dir, 2, {".hidden", "a.txt"}},
      {"no room", plat_list_files, dir, 0, {}},
      {"missing folder", plat_list_dirs, (dir / "none").string(), 64, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Eight slots are enough although rows pass a max of 64, because at most three names here
    // qualify. New names in the fixture must leave at least one slot unused for the mark check.
    PlatName slots[8];
    memset(slots, '#', sizeof slots);
    int n = row.list(row.folder.c_str(), slots, row.max);
    // A negative count is taken as zero, since it would otherwise put the end of the range before
    // its start.
    std::vector<std::string> got(slots, slots + std::max(n, 0));
    EXPECT_EQ(got, row.want);
    // The slot just after the wanted names must still hold its '#'. In the row with room for two
    // that is slots[2], where a third name would have landed.
    EXPECT_EQ(slots[row.want.size()][0], '#') << "nothing written past the names";
  }
}

// ---- Folders ----

TEST_F(FilesTest, MkdirAndExists) {
  put(dir / "file", "x");
  fs::create_directory(dir / "there");
  struct Row {
    const char *what;
    std::string path;
    int mkdir, exists_after;
  };
  // Making a folder that exists counts as success, so callers may repeat the call. A file in the
  // way gives 0 even though plat_exists answers 1 for it, and a missing parent is not created.
  const Row rows[] = {
      {"new folder", (dir / "new").string(), 1, 1},
      {"folder already there", (dir / "there").string(), 1, 1},
      {"a file of that name", (dir / "file").string(), 0, 1},
      {"missing parent", (dir / "no" / "new").string(), 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(plat_mkdir(row.path.c_str()), row.mkdir);
    EXPECT_EQ(plat_exists(row.path.c_str()), row.exists_after);
  }
}

// ---- Copies ----

TEST_F(FilesTest, CopyFileCopiesEveryByteAndTheMode) {
  const std::string bytes = some_bytes(200000);
  put(dir / "player", bytes);
  // An unusual mode with execute bits can hardly come from defaults, so finding it on the copy
  // shows that it was taken from the source.
  fs::permissions(dir / "player", fs::perms(0751));
  // The target exists beforehand, so the copy has to replace old content as well as write new.
  put(dir / "copy", "old");
  ASSERT_EQ(plat_copy_file((dir / "player").c_str(), (dir / "copy").c_str()), 1);
  EXPECT_EQ(get(dir / "copy"), bytes);
  EXPECT_EQ(fs::status(dir / "copy").permissions(), fs::perms(0751)) << "an exported player stays runnable";
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"copy", "player"})) << "no temporary file left";
}

TEST_F(FilesTest, AFailedCopyLeavesTheOldTargetWhole) {
  put(dir / "source", some_bytes(200000));
  put(dir / "target", "the old target");
  fs::create_directory(dir / "folder");
  struct Row {
    const char *what;
    fs::path from, to;
    rlim_t file_limit;  // writes beyond this many bytes fail (0: no limit)
  };
  // The limit of 100000 is half of the 200000-byte source, so that copy gets under way and then
  // fails in the middle. The other rows fail because of what the paths are.
  const Row rows[] = {
      {"a write falls short", dir / "source", dir / "target", 100000},
      {"missing source", dir / "none", dir / "target", 0},
      {"source is a folder", dir / "folder", dir / "target", 0},
      {"target is a folder", dir / "source", dir / "folder", 0},
      {"target's folder missing", dir / "source", dir / "none" / "target", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The copy runs in a child process, where the file size limit cannot touch the test.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (row.file_limit) {
        // Passing the size limit raises SIGXFSZ, which ends a process by default. Ignored, it lets
        // the write return an error that plat_copy_file has to handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{row.file_limit, row.file_limit};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
      // The exit code is 0 when the copy reported failure, as wanted. _exit skips the exit
      // handlers and stdio flushing that the child inherited from the test program.
      _exit(plat_copy_file(row.from.c_str(), row.to.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Both parts are needed: a child killed by a signal has no exit code of its own.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy must report its failure";
    EXPECT_EQ(get(dir / "target"), "the old target");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"folder", "source", "target"})) << "no partial file left";
    // When the target is a folder, this catches a copy or a temporary file dropped inside it.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
  }
}

// A batch rewrites many files as one change: nothing changes before the commit, then every file
// that could be written holds its new bytes with its own mode, and the one that could not keeps
// its old bytes and is named. An abandoned batch leaves every old file and no temporary file.
TEST_F(FilesTest, ABatchOfWritesLandsTogetherAndNamesWhatFailed) {
  fs::create_directory(dir / "scripts");
  for (int i = 0; i < 40; i++) put(dir / "scripts" / (std::to_string(i) + ".vek"), "old " + std::to_string(i));
  fs::permissions(dir / "scripts/7.vek", fs::perms(0640));
  const std::string big = some_bytes(300000);
  PlatWriteBatch batch;
  for (int i = 0; i < 40; i++) {
    const std::string path = (dir / "scripts" / (std::to_string(i) + ".vek")).string();
    const std::string bytes = i == 3 ? big : "new " + std::to_string(i);
    // Path and bytes are gone at the end of each round, so the commit below can't depend on these
    // locals still being there.
    ASSERT_EQ(plat_batch_add(&batch, path.c_str(), bytes.data(), bytes.size()), 1);
  }
  EXPECT_EQ(plat_batch_add(&batch, (dir / "missing/x.vek").c_str(), "x", 1), 0) << "its folder is missing";
  EXPECT_EQ(get(dir / "scripts/0.vek"), "old 0") << "nothing is in place before the commit";
  // A file made unwritable by its temporary file vanishing before the commit fails alone.
  fs::remove(batch.items[5].tmp);
  std::vector<std::string> failed;
  // Forty files were added and one lost its temporary file, so 39 land. The refused add for
  // missing/x.vek is neither counted here nor named in the failed list.
  EXPECT_EQ(plat_batch_commit(&batch, &failed), 39);
  EXPECT_EQ(failed, std::vector<std::string>{(dir / "scripts/5.vek").string()});
  // The commit leaves the batch empty, and the same object is used again below.
  EXPECT_TRUE(batch.items.empty());
  for (int i = 0; i < 40; i++) {
    const std::string want = i == 5 ? "old 5" : i == 3 ? big : "new " + std::to_string(i);
    EXPECT_EQ(get(dir / "scripts" / (std::to_string(i) + ".vek")), want) << i;
  }
  EXPECT_EQ(fs::status(dir / "scripts/7.vek").permissions(), fs::perms(0640));
  // Any temporary file still in the folder would raise the number above the 40 scripts.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "scripts"), fs::directory_iterator{}), 40)
      << "no temporary file left";

  ASSERT_EQ(plat_batch_add(&batch, (dir / "scripts/0.vek").c_str(), "abandoned", 9), 1);
  plat_batch_abort(&batch);
  EXPECT_EQ(get(dir / "scripts/0.vek"), "new 0");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "scripts"), fs::directory_iterator{}), 40);
}

TEST_F(FilesTest, CopyTreeCopiesEveryFileIntoAnExistingTargetWithoutFollowingLinks) {
  const fs::path from = dir / "game", to = dir / "export", outside = dir / "outside";
  fs::create_directories(from / "a" / "b" / "c");
  fs::create_directories(from / ".git");
  fs::create_directories(outside);
  put(outside / "secret.txt", "private");
  // More files in one folder than a fixed list of 1024 names holds.
  for (int i = 0; i < 1030; i++) put(from / ("f" + std::to_string(10000 + i)), std::to_string(i));
  // This name is 104 bytes long, more than the name lists accept, yet the tree copy must carry it
  // over.
  const std::string long_name = std::string(100, 'L') + ".vek";
  put(from / ".settings", "dot-file");
  put(from / "a" / "x.txt", "x");
  put(from / "a" / "b" / long_name, "long");
  put(from / "a" / "b" / "c" / "deep.txt", "deep");
  put(from / ".git" / "HEAD", "tool file");
  fs::create_symlink(outside / "secret.txt", from / "linked.txt");
  fs::create_symlink(outside, from / "a" / "linked_dir");
  // The target is there already: same names are overwritten, other files stay.
  fs::create_directories(to);
  put(to / "f10000", "stale");
  put(to / "keep.txt", "kept");

  // 1030 + .settings + a/x.txt + a/b/<long name> + a/b/c/deep.txt.
  EXPECT_EQ(plat_copy_tree(from.c_str(), to.c_str()), 1034);
  EXPECT_EQ(get(to / "f10000"), "0");
  EXPECT_EQ(get(to / "f11029"), "1029");
  EXPECT_EQ(get(to / "keep.txt"), "kept");
  EXPECT_EQ(get(to / ".settings"), "dot-file");
  EXPECT_EQ(get(to / "a" / "b" / long_name), "long");
  EXPECT_EQ(get(to / "a" / "b" / "c" / "deep.txt"), "deep");
  // symlink_status looks at the link itself, so a copied link is noticed even if what it points to
  // is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "linked.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "a" / "linked_dir")));
  EXPECT_FALSE(fs::exists(to / ".git"));
  EXPECT_EQ(names_in(to).size(), 1030u + 3u);  // the files, .settings, keep.txt and a
}

TEST_F(FilesTest, CopyTreeFailures) {
  const fs::path from = dir / "game";
  fs::create_directories(from / "a");
  put(from / "a" / "x.txt", "x");
  put(dir / "plain", "a file");
  fs::create_directories(dir / "clash");
  put(dir / "clash" / "a", "a file where the folder a goes");
  struct Row {
    const char *what;
    fs::path from, to;
  };
  // In the clash row the top folder is fine and the failure comes one level down, so an error in a
  // sub-folder has to reach the caller as -1. In the last row the parent "no" is missing and must
  // not be made on the way.
  const Row rows[] = {
      {"missing source", dir / "none", dir / "t1"},
      {"target is a file", from, dir / "plain"},
      {"a sub-folder's target is a file", from, dir / "clash"},
      {"target's parent missing", from, dir / "no" / "t2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(plat_copy_tree(row.from.c_str(), row.to.c_str()), -1);
  }
}

// ---- The file picker ----

TEST_F(FilesTest, PickFileTakesTheTestsAnswer) {
  // The path is 7 + 60 + 4 = 71 bytes, too long for the 40 given in its row. The answer is then
  // refused and the output left empty, not shortened.
  const std::string long_path = "/games/" + std::string(60, 'p') + ".png";
  struct Row {
    const char *what;
    std::string given;
    int size, want;
    const char *out;
  };
  const Row rows[] = {
      {"a file", "/games/A/icon.png", 64, 1, "/games/A/icon.png"},
      {"cancelled", "", 64, 0, ""},
      {"does not fit", long_path, 40, 0, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The variable set to an empty string stands for a cancelled dialog, which is different from
    // not being set.
    setenv("VEK_PICK_FILE", row.given.c_str(), 1);
    char out[64];
    // Old text in the buffer shows that the call itself empties it when nothing is picked.
    strcpy(out, "left over");
    EXPECT_EQ(plat_pick_file("Pick", "All files|*.*", out, row.size), row.want);
    EXPECT_STREQ(out, row.out);
  }
}

TEST_F(FilesTest, PickFileAsksZenityWithTheTitleAndFilters) {
  const fs::path bin = dir / "bin", asked = dir / "asked.txt";
  // Writes each argument on its own line, answers $ANSWER and ends with $STATUS.
  standin(bin, "zenity",
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ASKED\"\n"
          "printf '%s\\n' \"$ANSWER\"\nexit \"$STATUS\"\n");
  setenv("PATH", bin.c_str(), 1);
  setenv("ASKED", asked.c_str(), 1);
  unsetenv("VEK_PICK_FILE");
  struct Row {
    const char *what;
    const char *answer, *status;
    int want;
    const char *out;
  };
  const Row rows[] = {
      {"chosen", "/home/me/My \"odd\" picture.png", "0", 1, "/home/me/My \"odd\" picture.png"},
      {"cancelled", "", "1", 0, ""},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    setenv("ANSWER", row.answer, 1);
    setenv("STATUS", row.status, 1);
    char out[256];
    // The filter text alternates labels and patterns between bars. "Pictures (.png
    // .jpg)|*.png;*.jpg" becomes one option with the patterns separated by a space, and "*.*"
    // becomes "*", which also matches names without a dot.
    EXPECT_EQ(plat_pick_file("Add a file to the game", "Pictures (.png .jpg)|*.png;*.jpg|All files|*.*", out,
                             sizeof out),
              row.want);
    EXPECT_STREQ(out, row.out);
    EXPECT_EQ(get(asked), "--file-selection\n"
                          "--title=Add a file to the game\n"
                          "--file-filter=Pictures (.png .jpg) | *.png *.jpg\n"
                          "--file-filter=All files | *\n");
    char after[4096];
    // Asking for a file must not move the working directory, because relative paths elsewhere in
    // the process depend on it.
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, cwd);
  }
  unsetenv("ASKED");
  unsetenv("ANSWER");
  unsetenv("STATUS");
}

// ---- Opening in the system's programs ----

TEST_F(FilesTest, OpenersGetTheAbsolutePathAsOneArgument) {
  const fs::path with_editor = dir / "editor_bin", openers = dir / "bin", opened = dir / "opened.txt";
  // Each stand-in writes its name, how many arguments it got and each on its own line.
  const std::string body = "{ printf '%s\\n' \"${0##*/}\" \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                           "done; } > \"$OPENED\"\n";
  // The two programs live in separate folders, so a row decides through its PATH whether "code"
  // can be found.
  standin(with_editor, "code", body);
  standin(openers, "xdg-open", body);
  setenv("OPENED", opened.c_str(), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct Row {
    const char *what;
    int (*open)(const char *);
    std::string path_var, path, want;
  };
  // The "1" in each wanted text shows that spaces and quotes did not split the path. "--help"
  // arrives with the working directory in front, so no program can take it for an option. Folders
  // go to xdg-open even when code comes first on PATH.
  const Row rows[] = {
      {"a script, code on PATH", plat_open_file, with_editor.string() + ":" + openers.string(),
       "scripts/My \"odd\" one.vek", "code\n1\n" + here + "/scripts/My \"odd\" one.vek\n"},
      {"a script without code", plat_open_file, openers.string(), "/games/A/x.vek", "xdg-open\n1\n/games/A/x.vek\n"},
      {"a name like an option", plat_open_file, openers.string(), "--help", "xdg-open\n1\n" + here + "/--help\n"},
      {"a folder", plat_open_folder, with_editor.string() + ":" + openers.string(), "games/A B",
       "xdg-open\n1\n" + here + "/games/A B\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // With the last row's output removed, an opener that never ran reads as empty text and can't
    // pass on old results.
    fs::remove(opened);
    setenv("PATH", row.path_var.c_str(), 1);
    ASSERT_EQ(row.open(row.path.c_str()), 1);
    plat_open_reap(1);
    EXPECT_EQ(get(opened), row.want);
  }
  // The folder "empty" is never created, so neither program can be found and the call has to
  // answer 0.
  setenv("PATH", (dir / "empty").c_str(), 1);
  EXPECT_EQ(plat_open_file("x.vek"), 0) << "no opener at all";
  unsetenv("OPENED");
}

// ---- System resources ----

TEST_F(FilesTest, TheInterfaceFontIsDejaVuSans) {
  const char *font = plat_font_path();
  // The test must stop here on null, because a path can't be built from a null pointer in the next
  // check.
  ASSERT_NE(font, nullptr) << "the set-up installs fonts-dejavu-core";
  // Only the file name is compared, which leaves the folder free to differ between systems.
  EXPECT_EQ(fs::path(font).filename(), "DejaVuSans.ttf");
  EXPECT_TRUE(fs::is_regular_file(font));
}

} // namespace
