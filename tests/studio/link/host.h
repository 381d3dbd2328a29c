// host.h - The test link's fixture: the shell host with a small game of scripts opened, the
// fake engine program named by VEK_ENGINE, and helpers that write link files as the engine does.
#pragma once

#include "../library/host.h"

#include "editor.h"
#include "link.h"
#include "process.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

struct LinkHost : ShellHost {
  // Writes a file of the working directory (folders made), whole.
  static void put_file(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string get_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes a link file through a temporary file and a rename, as the engine does.
  static void put_link(const char *name, const std::string &text) {
    put_file(std::string("studio_link/") + name + ".tmp", text);
    std::filesystem::rename(std::string("studio_link/") + name + ".tmp", std::string("studio_link/") + name);
  }
  // Sets a file's modification time to sec seconds and ns nanoseconds.
  static void set_mtime(const std::string &path, long sec, long ns) {
    struct timespec t[2] = {{sec, ns}, {sec, ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }

  void SetUp() override {
    ShellHost::SetUp();
    link_reset();
    editor_bp_clear();
    setenv("VEK_ENGINE", (std::string(VEK_STUDIO_TEST_DIR) + "/../standins/fake_engine.py").c_str(), 1);
  }
  void TearDown() override {
    plat_stop();
    editor_bp_clear();
    link_reset();
    unsetenv("VEK_ENGINE");
    ShellHost::TearDown();
  }

  // Opens games/NAME made of a World.json with the extra containers' JSON (may be empty) and the
  // loose server scripts given as file name and text pairs.
  void open_scripts_game(const char *name, const std::vector<std::pair<std::string, std::string>> &scripts,
                         const std::string &extra = "") {
    std::string dir = std::string("games/") + name;
    put_file(dir + "/World.json", "{\"format\": \"vek-world\", \"version\": 1" + extra + "}");
    for (const auto &s : scripts) put_file(dir + "/ServerScripts/" + s.first, s.second);
    open_game(dir.c_str());
    ASSERT_NE(g_engine.game, nullptr);
  }
  Instance *server_script(const char *name) { return inst_find_child(g_engine.svc.scripts, name); }
  // Starts a test on the fake engine and waits (at most 10 s) until it has started.
  void start_fake() {
    play();
    ASSERT_TRUE(plat_running());
    for (int i = 0; i < 1000 && !std::filesystem::exists("studio_link/fake_started.txt"); i++) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists("studio_link/fake_started.txt"));
  }
  // Moves the clock on by dt seconds.
  void advance(double dt) {
    clock += dt;
    gfx_clock_set(clock);
  }
};
