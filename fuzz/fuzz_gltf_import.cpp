// fuzz_gltf_import.cpp - libFuzzer target: model import on arbitrary text glTF and OBJ files.
//
// The first byte chooses the kind (odd: OBJ, even: glTF), the rest is the file's text. The model
// sits in a source folder beside a file outside it and next to files it may name; whatever the
// text names, the import succeeds and everything it writes lands inside the model's own folder
// models/m/ of the game: nothing beside the game, nothing in the source folder.
#include "gltf_io.h"

#include "raylib.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "import fault: %s\n", what.c_str());
  std::abort();
}

void put(const fs::path &p, const char *text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// root/src holds the model and the files it may name; root/outside.png and root/game/x.png lie
// one step out of it. The scratch folder (a few bytes) stays in /tmp: libFuzzer ends the process
// without running exit handlers.
const fs::path &root() {
  static const fs::path r = [] {
    char tmpl[] = "/tmp/vek_fuzz_import_XXXXXX";
    if (!mkdtemp(tmpl)) fail("no scratch folder");
    const fs::path p = tmpl;
    put(p / "src/scene.bin", "bin");
    put(p / "src/textures/bark dark.png", "png");
    put(p / "src/tree.mtl", "newmtl a\n");
    put(p / "outside.png", "out");
    put(p / "game/x.png", "game");
    SetTraceLogLevel(LOG_NONE);
    return p;
  }();
  return r;
}

size_t count_files(const fs::path &dir) {
  size_t n = 0;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fs::path &r = root();
  const fs::path model = r / "src" / ((data[0] & 1) ? "m.obj" : "m.gltf");
  {
    std::ofstream out(model, std::ios::binary | std::ios::trunc);
    out.write((const char *)data + 1, (std::streamsize)(size - 1));
  }
  char rel[600], msg[400];
  const std::string game = (r / "game").string();
  if (!gltf_copy_import(model.c_str(), game.c_str(), rel, sizeof rel, msg, sizeof msg)) fail(std::string("refused: ") + msg);
  if (std::string(rel) != std::string("models/m/") + model.filename().string()) fail(std::string("relative path ") + rel);
  const fs::path folder = r / "game/models/m";
  for (const auto &e : fs::recursive_directory_iterator(r / "game")) {
    if (!e.is_regular_file() || e.path() == r / "game/x.png") continue;
    const std::string p = e.path().lexically_normal().string();
    if (p.rfind(folder.string() + "/", 0) != 0) fail("wrote " + p);
  }
  // Source folder: the three files and the model; beside the game: outside.png only.
  if (count_files(r / "src") != 4 || count_files(r) != 4 + 1 + 1 + count_files(r / "game/models"))
    fail("a file appeared outside the game's models folder");
  fs::remove(model);
  fs::remove_all(r / "game/models");
  return 0;
}
