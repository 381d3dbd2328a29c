// test_files.cpp - The modeler's files: the model file's bytes, the side file, saving and opening
// again, the names new models take, refusals, and model files made elsewhere.
#include "files.h"
#include "model.h"
#include "modeler.h"
#include "shapes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using json = nlohmann::json;

namespace {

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

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool there(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

uint32_t u32(const std::string &b, size_t at) {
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

Glb read_glb(const std::string &path) {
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

// Opens a new model in gameDir (one cube, selected) and empties it.
void open_empty(const GameDir &game) {
  char err[300] = "";
  ASSERT_EQ(modeler_open(game.path.c_str(), nullptr, Font{}, 15, err, sizeof err), 1) << err;
  model_reset();
}

int save(std::string *rel = nullptr, int *isNew = nullptr) {
  char path[300] = "";
  int fresh = -1;
  int ok = finished(path, sizeof path, &fresh);
  if (rel) *rel = path;
  if (isNew) *isNew = fresh;
  return ok;
}

int open_model(const GameDir &game, const char *rel, std::string *err = nullptr) {
  char buf[300] = "";
  int ok = modeler_open(game.path.c_str(), rel, Font{}, 15, buf, sizeof buf);
  if (err) *err = buf;
  return ok;
}

// Runs npm's glTF validator on a file: "errors N warnings M" and the messages.
std::string validate(const std::string &file) {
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

TEST(ModelFile, CubeMakesThirtySixCornersInTheLaidOutBuffer) {
  GameDir game;
  open_empty(game);
  add_shape_raw(0, Vector3{0, 1, 0});
  strcpy(g_model.nameBuf, "Box");
  std::string rel;
  int isNew = 0;
  ASSERT_EQ(save(&rel, &isNew), 1) << g_model.msg;
  EXPECT_EQ(rel, "models/Box.glb");
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(g_model.isOpen, 0);
  Glb g = read_glb(game.at(rel));
  EXPECT_EQ(g.jsonLen % 4, 0u);
  EXPECT_EQ(g.total, 12 + 8 + g.jsonLen + 8 + 1440);
  EXPECT_EQ(g.binLen, 1440u);
  const json &acc = g.doc["accessors"];
  EXPECT_EQ(acc[0]["count"], 36);
  EXPECT_EQ(g.doc["bufferViews"][1]["byteOffset"], 432);
  EXPECT_EQ(g.doc["bufferViews"][2]["byteOffset"], 864);
  EXPECT_EQ(g.doc["buffers"][0]["byteLength"], 1440);
  EXPECT_EQ(g.doc["nodes"][0]["name"], "Box");
  EXPECT_EQ(g.doc["meshes"][0]["name"], "Box");
  EXPECT_EQ(acc[0]["min"], json::array({-1, 0, -1}));
  EXPECT_EQ(acc[0]["max"], json::array({1, 2, 1}));
  // The cube is flat: each corner's normal is its face's, an axis, and the colour is the default.
  for (int e = 0; e < 36; e++) {
    const float *n = &g.bin[108 + e * 3];
    EXPECT_FLOAT_EQ(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1);
    const float *c = &g.bin[216 + e * 4];
    EXPECT_FLOAT_EQ(c[0], 190 / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 196 / 255.0f);
    EXPECT_EQ(c[3], 1);
  }
}

TEST(ModelFile, PentagonIsAFanOfThreeInTheModelFileAndOneFaceInTheSideFile) {
  GameDir game;
  open_empty(game);
  int32_t idx[5];
  for (int i = 0; i < 5; i++) {
    float a = (float)i * 72 * (float)M_PI / 180;
    idx[i] = add_v(std::cos(a), 0, std::sin(a), 0);
  }
  add_f(5, idx, 10, 20, 30, 0);
  strcpy(g_model.nameBuf, "Pent");
  ASSERT_EQ(save(), 1);
  Glb g = read_glb(game.at("models/Pent.glb"));
  EXPECT_EQ(g.doc["accessors"][0]["count"], 9);
  // The fan: (0,1,2), (0,2,3), (0,3,4).
  const int fan[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
  for (int e = 0; e < 9; e++) EXPECT_EQ(g.bin[e * 3], g_model.V[fan[e]].x) << e;
  std::string side = slurp(game.at("models/Pent.vekmesh"));
  EXPECT_NE(side.find("\nf 0 10 20 30 5 0 1 2 3 4\n"), std::string::npos) << side;
  EXPECT_EQ(side.rfind("vekmesh 1\n", 0), 0u);
}

// The bounds are printed with nine digits: six (%g) would not equal the float data, and the
// validator refuses the file.
TEST(ModelFile, BoundsEqualTheFloatDataExactly) {
  GameDir game;
  open_empty(game);
  int32_t a = add_v(0.1234567f, -1.0000001f, 123456.79f, 0);
  int32_t b = add_v(3.3333333f, 2.7182817f, -0.000123457f, 0);
  int32_t c = add_v(1, 1e-7f, 7.654321e6f, 0);
  int32_t idx[3] = {a, b, c};
  add_f(3, idx, 1, 2, 3, 0);
  strcpy(g_model.nameBuf, "Digits");
  ASSERT_EQ(save(), 1);
  Glb g = read_glb(game.at("models/Digits.glb"));
  for (int k = 0; k < 3; k++) {
    float mn = std::min({g.bin[k], g.bin[3 + k], g.bin[6 + k]});
    float mx = std::max({g.bin[k], g.bin[3 + k], g.bin[6 + k]});
    EXPECT_EQ((float)g.doc["accessors"][0]["min"][k].get<double>(), mn) << k;
    EXPECT_EQ((float)g.doc["accessors"][0]["max"][k].get<double>(), mx) << k;
  }
}

// Smooth faces back to back cancel each other's normals, and a face without area has none: the
// face's own normal, else up, is written so that every normal is a unit one.
TEST(ModelFile, EveryWrittenNormalIsAUnitOne) {
  GameDir game;
  open_empty(game);
  int32_t q[4] = {add_v(0, 0, 0, 0), add_v(1, 0, 0, 0), add_v(1, 0, 1, 0), add_v(0, 0, 1, 0)};
  add_f(4, q, 9, 9, 9, 1);
  int32_t back[4] = {q[3], q[2], q[1], q[0]};
  add_f(4, back, 9, 9, 9, 1);
  int32_t p = add_v(5, 5, 5, 0);
  int32_t flatNone[3] = {p, p, p};
  add_f(3, flatNone, 9, 9, 9, 0);
  int32_t smoothNone[3] = {p, p, p};
  add_f(3, smoothNone, 9, 9, 9, 1);
  strcpy(g_model.nameBuf, "Normals");
  ASSERT_EQ(save(), 1);
  Glb g = read_glb(game.at("models/Normals.glb"));
  int E = g.doc["accessors"][0]["count"];
  ASSERT_EQ(E, 18);
  for (int e = 0; e < E; e++) {
    const float *n = &g.bin[(size_t)(3 * E + e * 3)];
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << "corner " << e;
  }
  EXPECT_EQ(g.bin[3 * E + 1], -1);          // the first quad keeps its own normal, down by its winding
  EXPECT_EQ(g.bin[3 * E + 12 * 3 + 1], 1);  // the faces without area point up
}

TEST(ModelFile, CuttersAreLeftOutOfTheModelFileButKeptInTheSideFile) {
  GameDir game;
  open_empty(game);
  add_shape_raw(0, Vector3{0, 0, 0});
  add_shape_raw(0, Vector3{5, 0, 0});
  g_model.objNeg[1] = 1;
  strcpy(g_model.nameBuf, "Cut");
  ASSERT_EQ(save(), 1);
  Glb g = read_glb(game.at("models/Cut.glb"));
  EXPECT_EQ(g.doc["accessors"][0]["count"], 36);
  EXPECT_EQ(g.doc["accessors"][0]["max"][0], 1);
  std::string side = slurp(game.at("models/Cut.vekmesh"));
  EXPECT_NE(side.find("\nn 1\n"), std::string::npos);
}

TEST(ModelFile, NothingToSaveAndOnlyCuttersAreRefusedWithTheModelerOpen) {
  GameDir game;
  open_empty(game);
  EXPECT_EQ(save(), 0);
  EXPECT_STREQ(g_model.msg, "There's nothing to save: add a shape first (right-click).");
  add_shape_raw(0, Vector3{0, 0, 0});
  g_model.objNeg[0] = 1;
  EXPECT_EQ(save(), 0);
  EXPECT_STREQ(g_model.msg, "Only cutters (Negate) are left: Union them with a solid first.");
  EXPECT_EQ(g_model.isOpen, 1);
  EXPECT_FALSE(there(game.at("models")));
}

// Every model file the modeler writes passes the glTF validator without errors or warnings: all
// shapes and kit parts together, smooth and flat, with a face of 32 corners.
TEST(ModelFile, TheGltfValidatorFindsNothingToSay) {
  GameDir game;
  open_empty(game);
  for (int i = 0; i < SHAPE_COUNT; i++) add_shape_raw(i, Vector3{(float)i * 3, 0, 0});
  for (int i = 0; i < KIT_COUNT; i++) kit_part(i, Vector3{(float)i * 3, 5, 0});
  int32_t idx[32];
  for (int i = 0; i < 32; i++) {
    float a = (float)i * 2 * (float)M_PI / 32;
    idx[i] = add_v(std::cos(a), -3, std::sin(a), 0);
  }
  add_f(32, idx, 255, 0, 128, 1);
  strcpy(g_model.nameBuf, "Everything");
  ASSERT_EQ(save(), 1);
  std::string report = validate(game.at("models/Everything.glb"));
  ASSERT_EQ(report.rfind("errors ", 0), 0u) << "the glTF validator did not run (the test set-up installs it with npm): "
                                           << report;
  EXPECT_EQ(report.substr(0, report.find('\n')), "errors 0 warnings 0") << report;
}

// ---- Saving and opening again ----

TEST(ModelFiles, SavedModelOpensAgainAsItWas) {
  GameDir game;
  open_empty(game);
  add_shape_raw(0, Vector3{0, 0, 0});
  add_shape_raw(1, Vector3{4, 0, 0});
  add_shape_raw(0, Vector3{-4, 0, 0});
  g_model.objNeg[2] = 1;
  g_model.V[0].x = 1.2345678f;
  g_model.V[1].z = -0.000004f;
  g_model.F[0].r = 1, g_model.F[0].g = 2, g_model.F[0].b = 3;
  g_model.F[3].hidden = 1;
  strcpy(g_model.nameBuf, "Trip");
  std::vector<ModelVertex> V(g_model.V, g_model.V + g_model.nv);
  std::vector<ModelFace> F(g_model.F, g_model.F + g_model.nf);
  ASSERT_EQ(save(), 1);

  std::string err;
  ASSERT_EQ(open_model(game, "models/Trip.glb", &err), 1) << err;
  const ModelState &m = g_model;
  EXPECT_EQ(m.isNewModel, 0);
  EXPECT_EQ(m.isOpen, 1);
  EXPECT_STREQ(m.nameBuf, "Trip");
  EXPECT_STREQ(m.modelRel, "models/Trip.glb");
  ASSERT_EQ(m.nv, (int32_t)V.size());
  ASSERT_EQ(m.nf, (int32_t)F.size());
  for (int32_t i = 0; i < m.nv; i++) {
    EXPECT_NEAR(m.V[i].x, V[(size_t)i].x, 5.1e-6) << i;
    EXPECT_NEAR(m.V[i].y, V[(size_t)i].y, 5.1e-6) << i;
    EXPECT_NEAR(m.V[i].z, V[(size_t)i].z, 5.1e-6) << i;
    EXPECT_EQ(m.V[i].object, V[(size_t)i].object) << i;
  }
  EXPECT_FLOAT_EQ(m.V[0].x, 1.23457f);
  for (int32_t f = 0; f < m.nf; f++) {
    const ModelFace &a = m.F[f], &b = F[(size_t)f];
    ASSERT_EQ(a.n, b.n);
    for (int k = 0; k < a.n; k++) EXPECT_EQ(a.v[k], b.v[k]);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.smooth, b.smooth);
    EXPECT_EQ(a.hidden, 0);
  }
  EXPECT_EQ(m.objNeg[2], 1);
  EXPECT_EQ(m.objNeg[1], 0);
  EXPECT_EQ(m.nextObj, 3);
  EXPECT_EQ(m.nundo, 0);
  EXPECT_EQ(m.changed, 0);
  EXPECT_STREQ(m.msg, "Right-click for shapes and tools. 1 Object, 2 Vertex, 3 Edge, 4 Face.");

  // Saved again under its own path, whatever the name field says: only the names inside change.
  strcpy(g_model.nameBuf, "Other");
  std::string rel;
  int isNew = 1;
  ASSERT_EQ(save(&rel, &isNew), 1);
  EXPECT_EQ(rel, "models/Trip.glb");
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(read_glb(game.at("models/Trip.glb")).doc["nodes"][0]["name"], "Other");
  EXPECT_FALSE(there(game.at("models/Other.glb")));
}

TEST(ModelFiles, TheSideFileWinsOverANewerModelFile) {
  GameDir game;
  open_empty(game);
  add_shape_raw(2, Vector3{0, 0, 0});
  strcpy(g_model.nameBuf, "Can");
  ASSERT_EQ(save(), 1);
  spill(game.at("models/Can.glb"), "not a model file any more");
  std::string err;
  ASSERT_EQ(open_model(game, "models/Can.glb", &err), 1) << err;
  EXPECT_EQ(g_model.nv, 32);
  EXPECT_EQ(g_model.nf, 18);
}

TEST(ModelFiles, NewModelOpensAsOneSelectedCubeUnderAFreeName) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  spill(game.at("models/Model1.glb"), "");
  std::string err;
  ASSERT_EQ(open_model(game, "", &err), 1) << err;
  EXPECT_STREQ(g_model.nameBuf, "Model2");
  EXPECT_EQ(g_model.isNewModel, 1);
  EXPECT_STREQ(g_model.modelRel, "");
  EXPECT_EQ(g_model.nv, 8);
  EXPECT_EQ(g_model.nf, 6);
  EXPECT_EQ(g_model.objs[0], 1);
  EXPECT_EQ(g_model.nundo, 0);
  EXPECT_EQ(g_model.changed, 0);
  EXPECT_EQ(g_model.mode, MODE_OBJECT);
  Vector3 mn, mx;
  sel_bounds(&mn, &mx);
  EXPECT_EQ(mn.y, 0);
  EXPECT_EQ(mx.y, 2);
}

TEST(ModelFiles, NewModelsTakeTheCleanedNameThenNumbers) {
  GameDir game;
  const char *want[] = {"models/twowords.glb", "models/twowords2.glb", "models/twowords3.glb"};
  for (const char *w : want) {
    open_empty(game);
    add_shape_raw(0, Vector3{0, 0, 0});
    strcpy(g_model.nameBuf, "two words!");
    std::string rel;
    ASSERT_EQ(save(&rel), 1);
    EXPECT_EQ(rel, w);
    EXPECT_STREQ(g_model.nameBuf, "twowords");
  }
  EXPECT_TRUE(there(game.at("models/twowords3.vekmesh")));

  char name[48] = "!?";
  mf_clean_name(name);
  EXPECT_STREQ(name, "model");
  strcpy(name, "a-b_C 9.x");
  mf_clean_name(name);
  EXPECT_STREQ(name, "a-b_C9x");
}

// Numbered names count on past 999 until one is free: the 999th was once taken untested and
// overwrote a model.
TEST(ModelFiles, NumberedNamesCountOnPastNineHundredNinetyNine) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  std::string longName(47, 'x');
  spill(game.at("models/" + longName + ".glb"), "");
  for (int n = 1; n <= 999; n++) {
    spill(game.at("models/Model" + std::to_string(n) + ".glb"), "");
    if (n >= 2) spill(game.at("models/" + longName.substr(0, 40) + std::to_string(n) + ".glb"), "");
  }
  EXPECT_EQ(mf_new_name(game.path.c_str()), "Model1000");
  EXPECT_EQ(mf_save_name(game.path.c_str(), longName.c_str()), longName.substr(0, 40) + "1000");
  EXPECT_EQ(mf_save_name(game.path.c_str(), "fresh"), "fresh");
}

TEST(ModelFiles, PathsOutsideTheGameFolderAreRefused) {
  const char *outside[] = {"../x.glb", "/tmp/x.glb", "models/../../x.glb", "models\\..\\..\\x.glb", "..", "C:x.glb"};
  GameDir game;
  for (const char *rel : outside) {
    std::string err;
    EXPECT_EQ(open_model(game, rel, &err), 0) << rel;
    EXPECT_EQ(err, "Vek can only edit models inside the game folder.") << rel;
    EXPECT_EQ(g_model.isOpen, 0);
  }
  for (const char *rel : {"models/a..b.glb", "models/x.glb", "models/..x/y.glb"}) EXPECT_EQ(mf_path_inside(rel), 1) << rel;
}

// A failed save leaves both old files as they were and no temporary file behind.
TEST(ModelFiles, AFailedSaveKeepsBothOldFiles) {
  GameDir game;
  open_empty(game);
  add_shape_raw(0, Vector3{0, 0, 0});
  strcpy(g_model.nameBuf, "Keep");
  ASSERT_EQ(save(), 1);
  std::string oldGlb = slurp(game.at("models/Keep.glb"));
  // The side file's place is taken by a folder that a file cannot replace.
  unlink(game.at("models/Keep.vekmesh").c_str());
  mkdir(game.at("models/Keep.vekmesh").c_str(), 0777);
  spill(game.at("models/Keep.vekmesh/inside"), "x");
  ASSERT_EQ(open_model(game, "models/Keep.glb"), 1);  // a side file that cannot be read: empty
  add_shape_raw(1, Vector3{3, 0, 0});
  EXPECT_EQ(save(), 0);
  EXPECT_STREQ(g_model.msg, "Couldn't save the model (is the game folder read-only?).");
  EXPECT_EQ(g_model.isOpen, 1);
  EXPECT_EQ(slurp(game.at("models/Keep.glb")), oldGlb);
  EXPECT_EQ(slurp(game.at("models/Keep.vekmesh/inside")), "x");
  for (const char *tmp : {"models/Keep.glb.tmp", "models/Keep.vekmesh.tmp", "models/Keep.glb.old"})
    EXPECT_FALSE(there(game.at(tmp))) << tmp;

  // A game folder whose models/ is a file: nothing can be written at all.
  GameDir other;
  spill(other.at("models"), "a file");
  open_empty(other);
  add_shape_raw(0, Vector3{0, 0, 0});
  EXPECT_EQ(save(), 0);
  EXPECT_STREQ(g_model.msg, "Couldn't save the model (is the game folder read-only?).");
  EXPECT_EQ(slurp(other.at("models")), "a file");
}

}  // namespace
