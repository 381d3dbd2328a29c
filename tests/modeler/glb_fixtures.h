// glb_fixtures.h - What the modeler's file tests share: a scratch game folder, whole-file reads
// and writes, a binary glTF file taken apart, and npm's glTF validator run on a file.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using json = nlohmann::json;

// A fresh game folder for one test.
struct GameDir {
  std::string path;
  GameDir() {
    char tmpl[] = "/tmp/vek_modeler_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~GameDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string at(const std::string &rel) const { return path + "/" + rel; }
};

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool there(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline uint32_t u32(const std::string &b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// A model file taken apart: its JSON and its BIN floats.
struct Glb {
  uint32_t total = 0, jsonLen = 0, binLen = 0;
  json doc;
  std::vector<float> bin;
};

inline Glb read_glb(const std::string &path) {
  std::string b = slurp(path);
  Glb g;
  EXPECT_GE(b.size(), 28u);
  if (b.size() < 28) return g;
  EXPECT_EQ(u32(b, 0), 0x46546C67u);
  EXPECT_EQ(u32(b, 4), 2u);
  g.total = u32(b, 8);
  EXPECT_EQ(g.total, b.size());
  g.jsonLen = u32(b, 12);
  EXPECT_EQ(u32(b, 16), 0x4E4F534Au);
  g.doc = json::parse(b.substr(20, g.jsonLen));
  size_t at = 20 + g.jsonLen;
  g.binLen = u32(b, at);
  EXPECT_EQ(u32(b, at + 4), 0x004E4942u);
  g.bin.resize(g.binLen / 4);
  memcpy(g.bin.data(), b.data() + at + 8, g.binLen);
  return g;
}

// Runs npm's glTF validator on a file: "errors N warnings M" and the messages.
inline std::string validate(const std::string &file) {
  const char *env = getenv("VEK_NPM_DIR");
  std::string npm = env && *env ? env : std::string(getenv("HOME") ? getenv("HOME") : "") + "/.cache/vek/npm";
  std::string cmd = "node '" + std::string(VEK_MODELER_TEST_DIR) + "/validate_glb.js' '" + npm + "' '" + file + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "cannot start node";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The validator's verdict on a model file the modeler wrote: nothing to say.
inline void expect_valid(const std::string &file) {
  std::string report = validate(file);
  ASSERT_EQ(report.rfind("errors ", 0), 0u) << "the glTF validator did not run (the test set-up installs it with npm): "
                                           << report;
  EXPECT_EQ(report.substr(0, report.find('\n')), "errors 0 warnings 0") << report;
}
