// test_gltf_import.cpp - Model files copied into a game: which files count as models, the folder
// each import gets, the buffers, pictures and material libraries that come along, references
// that are never followed, and failures that leave the game as it was.
#include "gltf_io.h"

#include "glb_fixtures.h"

#include "assets.h"
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_log;

void keep_log(int level, const char *text, va_list args) {
  char line[1200];
  vsnprintf(line, sizeof line, text, args);
  if (level == LOG_WARNING) g_log.push_back(line);
}

// A source folder of model files made elsewhere, and a game folder to import into.
struct GltfImport : ::testing::Test {
  GameDir src, game;

  void SetUp() override {
    g_log.clear();
    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(keep_log);
  }
  void TearDown() override { SetTraceLogCallback(nullptr); }

  std::string source(const std::string &rel, const std::string &bytes) {
    fs::create_directories(fs::path(src.at(rel)).parent_path());
    spill(src.at(rel), bytes);
    return src.at(rel);
  }
  // Imports; answers the relative path (or "" with the message in *msg).
  std::string import(const std::string &path, std::string *msg = nullptr) {
    char rel[600] = "?", m[400] = "?";
    const int ok = gltf_copy_import(path.c_str(), game.path.c_str(), rel, sizeof rel, m, sizeof m);
    if (msg) *msg = m;
    EXPECT_EQ(ok, rel[0] != 0) << m;
    return ok ? rel : "";
  }
  // Every file under the game folder, relative to it.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(game.path))
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), game.path).string());
    return out;
  }
};

TEST(GltfModelFiles, ExtensionsInEitherCase) {
  struct Case {
    const char *path;
    int model;
  } cases[] = {{"tree.glb", 1}, {"/a/b/Tree.GLTF", 1}, {"x.Obj", 1}, {"x.fbx", 0}, {"glb", 0},
               {"x.glb.png", 0}, {"", 0},        {"dir.glb/x", 0}};
  for (const Case &c : cases) EXPECT_EQ(gltf_is_model_file(c.path), c.model) << c.path;
  EXPECT_EQ(gltf_is_model_file(nullptr), 0);
}

// Each import gets a folder of its own: the same file twice goes to tree and then tree2; the
// folder name keeps only letters, digits, "-" and "_" (a UTF-8 character becomes one "_"), while
// the copied file keeps its own name.
TEST_F(GltfImport, EachImportGetsItsOwnFolder) {
  const std::string tree = source("tree.glb", "glTF tree");
  EXPECT_EQ(import(tree), "models/tree/tree.glb");
  EXPECT_EQ(import(tree), "models/tree2/tree.glb");
  EXPECT_EQ(slurp(game.at("models/tree2/tree.glb")), "glTF tree");
  struct Case {
    const char *file, *rel;
  } cases[] = {
      {"My Tree!.gltf", "models/My_Tree_/My Tree!.gltf"},
      {"caf\xC3\xA9-1_b.obj", "models/caf_-1_b/caf\xC3\xA9-1_b.obj"},
      {"!.glb", "models/_/!.glb"},
      {"a.b.obj", "models/a_b/a.b.obj"},
  };
  for (const Case &c : cases) EXPECT_EQ(import(source(c.file, "{}")), c.rel) << c.file;
  // At most 127 characters of name.
  const std::string longName(200, 'x');
  EXPECT_EQ(import(source(longName + ".glb", "g")), "models/" + std::string(127, 'x') + "/" + longName + ".glb");
}

// A folder that is there already belongs to another model: with tree and tree2 .. tree999 all
// taken, the next import goes to tree1000 and no existing folder receives a file.
TEST_F(GltfImport, CountingGoesPast999) {
  fs::create_directories(game.at("models/tree"));
  for (int n = 2; n <= 999; n++) fs::create_directory(game.at("models/tree" + std::to_string(n)));
  // A file of the name is as taken as a folder.
  fs::remove(game.at("models/tree500"));
  spill(game.at("models/tree500"), "a file");
  EXPECT_EQ(import(source("tree.glb", "g")), "models/tree1000/tree.glb");
  EXPECT_EQ(files(), (std::set<std::string>{"models/tree500", "models/tree1000/tree.glb"}));
}

// A text glTF file brings its buffers and pictures to the same relative places ("%20" read as a
// space, a backslash as a folder separator); embedded data and references that could leave the
// model's folder are never copied, even where such a file exists.
TEST_F(GltfImport, AGltfFileBringsWhatItNames) {
  source("scene.bin", "bin");
  source("textures/bark dark.png", "bark");
  source("textures/leaf.png", "leaf");
  source("x.png", "x");
  spill(src.path + "/../x.png", "outside");
  const std::string gltf = source("tree.gltf", R"({"buffers":[{"uri":"scene.bin","byteLength":3},
    {"uri" : "data:application/octet-stream;base64,AAAA"}],
    "images":[{"uri":"textures/bark%20dark.png"},{"uri":"textures\\leaf.png"},{"uri":"../x.png"},{"uri":"/etc/hostname"},
    {"uri":"c:x.png"},{"uri":"\\x.png"},{"uri":""},{"uri":3},{"name":"uri"}]})");
  EXPECT_EQ(import(gltf), "models/tree/tree.gltf");
  EXPECT_EQ(files(), (std::set<std::string>{"models/tree/tree.gltf", "models/tree/scene.bin",
                                            "models/tree/textures/bark dark.png", "models/tree/textures/leaf.png"}));
  EXPECT_EQ(slurp(game.at("models/tree/textures/bark dark.png")), "bark");
  EXPECT_TRUE(g_log.empty());
  fs::remove(src.path + "/../x.png");
}

// An OBJ file brings its material library (the rest of the "mtllib" line, spaces and all), but
// not the pictures the library names; a file it names that is missing leaves a warning and the
// import still succeeds.
TEST_F(GltfImport, AnObjFileBringsItsMaterialLibrary) {
  source("tree.mtl", "newmtl bark\nmap_Kd bark.png\n");
  source("bark.png", "png");
  source("my leaves.mtl", "newmtl leaf\n");
  const std::string obj = source("tree.obj", "# notmtllib x.mtl\nmtllib tree.mtl\r\nmtllib\tmy leaves.mtl\nmtllib gone.mtl\n"
                                             "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(import(obj), "models/tree/tree.obj");
  EXPECT_EQ(files(), (std::set<std::string>{"models/tree/tree.obj", "models/tree/tree.mtl", "models/tree/my leaves.mtl"}));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "import: missing " + src.path + "/gone.mtl");
}

// Failures: a file that is not a model, and a model that can't be copied; the game folder is
// left as it was (no models/ folder made for nothing).
TEST_F(GltfImport, FailuresLeaveTheGameAsItWas) {
  std::string msg;
  EXPECT_EQ(import(source("notes.txt", "x"), &msg), "");
  EXPECT_EQ(msg, "Vek can import .glb, .gltf and .obj models.");
  const std::string missing = src.at("missing.glb");
  EXPECT_EQ(import(missing, &msg), "");
  EXPECT_EQ(msg, "Couldn't copy " + missing);
  EXPECT_FALSE(there(game.at("models")));
  // The relative path that does not fit the caller's buffer is refused, not cut.
  char rel[12], m[200];
  EXPECT_EQ(gltf_copy_import(source("tree.glb", "g").c_str(), game.path.c_str(), rel, sizeof rel, m, sizeof m), 0);
  EXPECT_EQ(std::string(m), "Couldn't copy " + src.at("tree.glb"));
  EXPECT_FALSE(there(game.at("models")));
}

// The imported model loads through the presentation's model cache from the game folder.
TEST_F(GltfImport, TheCopyLoadsThroughTheModelCache) {
  const std::string rel = import(source("tri.obj", "mtllib tri.mtl\nv 0 0 0\nv 2 0 0\nv 0 3 0\nf 1 2 3\n"));
  ASSERT_EQ(rel, "models/tri/tri.obj");
  asset_test_set_gamedir(game.path.c_str());
  const Model *m = asset_model(rel.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->meshes[0].triangleCount, 1);
  const BoundingBox b = asset_model_bounds(rel.c_str());
  EXPECT_EQ(b.max.y, 3);
  asset_unload_all();
  asset_test_set_gamedir(nullptr);
}

}  // namespace
