// test_filewatch.cpp - Folder-tree watches: the change count stays while nothing happens and moves
// for every kind of change anywhere in the tree, folders made or renamed later included; a tree
// the watch can't cover promises nothing.
#include "filewatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void put(const fs::path &p, const std::string &bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

struct Tree {
  fs::path root;
  Tree() {
    char tmpl[] = "/tmp/vek_watch_XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "scripts/deep");
    put(root / "World.json", "{}");
    put(root / "scripts/a.vek", "print(1)");
    put(root / "scripts/deep/b.vek", "print(2)");
  }
  ~Tree() { fs::remove_all(root); }
};

TEST(FileWatch, CountStaysWhileNothingChangesAndMovesForEveryChange) {
  Tree t;
  PlatWatch w;
  ASSERT_EQ(plat_watch_open(&w, t.root.c_str()), 1);
  // Each step changes the tree in one way; the step's count must differ from every earlier one.
  // Some steps act inside folders made or renamed by earlier steps, which the watch must follow.
  const std::vector<std::pair<const char *, std::function<void()>>> steps = {
      {"a file rewritten in a subfolder", [&] { put(t.root / "scripts/deep/b.vek", "print(3)"); }},
      {"a file made at the root", [&] { put(t.root / "new.vek", "x"); }},
      {"a file removed", [&] { fs::remove(t.root / "new.vek"); }},
      {"a file renamed over another", [&] {
         put(t.root / "scripts/a.vek.tmp", "print(9)");
         fs::rename(t.root / "scripts/a.vek.tmp", t.root / "scripts/a.vek");
       }},
      {"its mode changed", [&] { fs::permissions(t.root / "scripts/a.vek", fs::perms::owner_read, fs::perm_options::remove); }},
      {"a folder made", [&] { fs::create_directories(t.root / "made/inner"); }},
      {"a file written in the new folder", [&] { put(t.root / "made/inner/c.vek", "c"); }},
      {"a folder renamed", [&] { fs::rename(t.root / "made", t.root / "moved"); }},
      {"a folder made in the renamed one", [&] { fs::create_directory(t.root / "moved/later"); }},
      {"a file written there", [&] { put(t.root / "moved/later/d.vek", "d"); }},
      {"a folder removed", [&] { fs::remove_all(t.root / "moved"); }},
  };
  std::vector<uint64_t> seen{plat_watch_poll(&w)};
  ASSERT_NE(seen[0], 0u);
  EXPECT_EQ(plat_watch_poll(&w), seen[0]) << "nothing happened";
  for (const auto &[what, act] : steps) {
    act();
    const uint64_t c = plat_watch_poll(&w);
    ASSERT_NE(c, 0u) << what;
    for (uint64_t old : seen) EXPECT_NE(c, old) << what;
    EXPECT_EQ(plat_watch_poll(&w), c) << what << ": nothing more happened";
    seen.push_back(c);
  }
  plat_watch_close(&w);
  EXPECT_EQ(plat_watch_poll(&w), 0u);
}

TEST(FileWatch, AReopenedWatchNeverRepeatsACount) {
  Tree t;
  PlatWatch w;
  ASSERT_EQ(plat_watch_open(&w, t.root.c_str()), 1);
  const uint64_t first = plat_watch_poll(&w);
  ASSERT_EQ(plat_watch_open(&w, t.root.c_str()), 1);
  EXPECT_NE(plat_watch_poll(&w), first);
}

// Changes behind a link would go unseen, so a tree holding one (or gaining one, or losing its
// root) promises nothing: callers look at every file.
TEST(FileWatch, TreesItCannotCoverAnswerZero) {
  {
    Tree t;
    fs::create_directory_symlink("/tmp", t.root / "scripts/link");
    PlatWatch w;
    EXPECT_EQ(plat_watch_open(&w, t.root.c_str()), 0);
    EXPECT_EQ(plat_watch_poll(&w), 0u);
  }
  {
    Tree t;
    PlatWatch w;
    ASSERT_EQ(plat_watch_open(&w, t.root.c_str()), 1);
    fs::create_symlink(t.root / "World.json", t.root / "scripts/alias.json");
    EXPECT_EQ(plat_watch_poll(&w), 0u);
  }
  {
    Tree t;
    PlatWatch w;
    ASSERT_EQ(plat_watch_open(&w, (t.root / "scripts").c_str()), 1);
    fs::remove_all(t.root / "scripts");
    EXPECT_EQ(plat_watch_poll(&w), 0u);
  }
  PlatWatch none;
  EXPECT_EQ(plat_watch_open(&none, "/nonexistent/vek"), 0);
  EXPECT_EQ(plat_watch_poll(&none), 0u);
}

} // namespace
