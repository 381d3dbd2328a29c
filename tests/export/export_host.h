// export_host.h - A scratch working directory with a small runtime folder and the Tiny game open
// for editing: what the exporter tests start from.
#pragma once

#include "exporter.h"

#include "console.h"
#include "files.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "vfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

inline void write_text(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ExportHost : testing::Test {
  std::string old_cwd, root;

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    std::string tmpl = "/tmp/vekexportXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ASSERT_EQ(chdir(root.c_str()), 0);
    logged().clear();
    g_con_hook = log_hook;
    g_export_show_folder = 0;
    unsetenv("VEK_ENGINE");
  }
  void TearDown() override {
    g_con_hook = nullptr;
    engine_shutdown();
    vfs_unmount();
    unsetenv("VEK_ENGINE");
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A copy of the Tiny game at games/Tiny, opened for editing, and a runtime folder of the
  // working directory holding a script at the top, one in a sub-folder and a text file.
  void open_tiny() {
    fs::create_directories("games");
    fs::copy(std::string(VEK_EXPORT_TEST_DIR) + "/games/Tiny", "games/Tiny", fs::copy_options::recursive);
    write_text("runtime/a.vek", "-- a\n");
    write_text("runtime/sub/b.vek", "-- b\n");
    write_text("runtime/a.txt", "not a script\n");
    ASSERT_TRUE(engine_init_edit("games/Tiny", VEK_RUNTIME_DIR));
  }
  // Sets a text property of PlayerSetup.
  static void set_ps(const char *property, const char *text) {
    Instance *ps = engine_service("PlayerSetup");
    ASSERT_NE(ps, nullptr);
    int slot = prop_slot(ps, prop_intern(property));
    ASSERT_GE(slot, 0) << property;
    prop_set_string(ps, slot, text);
  }
  // A stand-in player program: a plain file with a marker, made executable.
  static void fake_player(const std::string &path, const std::string &marker) {
    write_text(path, marker);
    chmod(path.c_str(), 0755);
  }

  static std::vector<std::pair<int, std::string>> &logged() {
    static std::vector<std::pair<int, std::string>> messages;
    return messages;
  }
  static void log_hook(int level, const char *text) { logged().emplace_back(level, text); }
  // 1 when a message of this test at the level holds the text.
  static bool said(int level, const std::string &text) {
    for (auto &m : logged())
      if (m.first == level && m.second.find(text) != std::string::npos) return true;
    return false;
  }
  // The names of the pack appended to file, sorted.
  static std::vector<std::string> pack_names(const std::string &file) {
    std::vector<std::string> out;
    vfs_unmount();
    if (!vfs_mount_file(file.c_str())) return out;
    char **names = nullptr;
    int n = vfs_names(&names);
    for (int i = 0; i < n; i++) out.push_back(names[i]);
    vfs_free_names(names, n);
    vfs_unmount();
    return out;
  }
};
