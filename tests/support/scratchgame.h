// scratchgame.h - A scratch game folder and runtime folder in a temporary folder, for tests that
// start the engine on files they write themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole file, or "" when it cannot be read.
inline std::string scratch_read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void scratch_write(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Copies every .vek module of the runtime folder `from` into `to`, except the one named `skip`
// (a test that supplies that module itself); 0 when `from` holds none.
inline int scratch_copy_runtime(const std::string &from, const std::string &to, const char *skip = nullptr) {
  int n = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(from, ec)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() != ".vek" || (skip && name == std::string(skip) + ".vek")) continue;
    scratch_write(to + "/" + name, scratch_read(e.path().string()));
    n++;
  }
  return n;
}

// root holds game/ (named Game) and runtime/; both are made empty by make() and removed with
// everything in them by remove().
struct ScratchGame {
  std::string root, game, runtime;

  void make(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    game = root + "/Game";
    runtime = root + "/runtime";
    std::filesystem::create_directory(game);
    std::filesystem::create_directory(runtime);
  }
  void remove() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
    root.clear();
  }
};
