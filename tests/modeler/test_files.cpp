// test_files.cpp - The modeler's files: the model file's bytes, the side file, saving and opening
// again, the names new models take, refusals, and model files made elsewhere.
#include "files.h"
#include "model.h"
#include "modeler.h"
#include "shapes.h"

#include "glb_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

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
  expect_valid(game.at(rel));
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

// The JSON chunk is padded with fewer than four spaces; a text already of a length of four's
// multiple gets none. Names of one to four letters cover every remainder.
TEST(ModelFile, JsonPaddingIsOnlyWhatTheLengthNeeds) {
  const float bin[30] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (const char *name : {"A", "AB", "ABC", "ABCD"}) {
    SCOPED_TRACE(name);
    const float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 0};
    std::string text = glb_json(name, 3, mn, mx);
    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    ASSERT_EQ(glb_write(f, name, bin, 3), 1);
    rewind(f);
    std::string bytes(20 + text.size() + 3, 0);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    uint32_t jsonLen = u32(bytes, 12);
    EXPECT_EQ(jsonLen, (text.size() + 3) / 4 * 4);
    EXPECT_EQ(bytes.substr(20, text.size()), text);
    EXPECT_EQ(bytes.substr(20 + text.size(), jsonLen - text.size()), std::string(jsonLen - text.size(), ' '));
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
  expect_valid(game.at("models/Pent.glb"));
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
  expect_valid(game.at("models/Digits.glb"));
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
  expect_valid(game.at("models/Normals.glb"));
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
  expect_valid(game.at("models/Cut.glb"));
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
  expect_valid(game.at("models/Everything.glb"));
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

// ---- Model files made elsewhere ----

std::string base64(const std::string &bytes) {
  static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = (uint8_t)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (uint8_t)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= (uint8_t)bytes[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// A glTF text whose meshes are lists of triangle corners without indices (one node each), the
// buffer embedded. extra is spliced into the top level (materials, skins ...); colors, when not
// empty, gives mesh 1 a float RGBA colour per corner.
std::string gltf_of(const std::vector<std::vector<float>> &meshes, const std::string &extra = "",
                    const std::vector<float> &colors = {}, const std::string &primExtra = "") {
  std::string buf;
  json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
  json nodes = json::array(), ms = json::array(), acc = json::array(), views = json::array(), scene = json::array();
  auto view = [&](const std::vector<float> &f, int count, const char *type) {
    views.push_back({{"buffer", 0}, {"byteOffset", buf.size()}, {"byteLength", f.size() * 4}});
    buf.append(reinterpret_cast<const char *>(f.data()), f.size() * 4);
    acc.push_back({{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", count}, {"type", type}});
    return acc.size() - 1;
  };
  for (size_t i = 0; i < meshes.size(); i++) {
    json attrs = {{"POSITION", view(meshes[i], (int)meshes[i].size() / 3, "VEC3")}};
    if (i == 1 && !colors.empty()) attrs["COLOR_0"] = view(colors, (int)colors.size() / 4, "VEC4");
    json prim = {{"attributes", attrs}};
    if (!primExtra.empty()) prim.update(json::parse(primExtra));
    ms.push_back({{"primitives", {prim}}});
    nodes.push_back({{"mesh", i}});
    scene.push_back(i);
  }
  doc["nodes"] = nodes;
  doc["meshes"] = ms;
  doc["accessors"] = acc;
  doc["bufferViews"] = views;
  doc["buffers"] = {{{"byteLength", buf.size()}, {"uri", "data:application/octet-stream;base64," + base64(buf)}}};
  doc["scenes"] = {{{"nodes", scene}}};
  if (!extra.empty()) doc.update(json::parse(extra));
  return doc.dump();
}

// Two meshes share the corner at the origin: each keeps its own vertex there, in its own object.
// The second triangle of the first mesh welds into two corners and is dropped.
TEST(ModelImport, MeshesWeldOnTheirOwnAndDegenerateTrianglesDrop) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  mkdir(game.at("models/pair").c_str(), 0777);
  std::vector<float> a = {0, 0, 0, 1, 0, 0, 0, 1, 0, /**/ 0, 0, 0, 0.00005f, 0, 0, 0, 0, 1};
  std::vector<float> b = {0, 0, 0, 0, 0, -1, -1, 0, 0};
  spill(game.at("models/pair/pair.gltf"), gltf_of({a, b}));
  std::string err;
  ASSERT_EQ(open_model(game, "models/pair/pair.gltf", &err), 1) << err;
  const ModelState &m = g_model;
  ASSERT_EQ(m.nv, 7);  // the first mesh's four (the near-origin corner welded), the second's three
  ASSERT_EQ(m.nf, 2);
  EXPECT_EQ(m.F[0].v[0], m.F[0].v[0]);
  int atOrigin = 0;
  for (int32_t i = 0; i < m.nv; i++) atOrigin += m.V[i].x == 0 && m.V[i].y == 0 && m.V[i].z == 0;
  EXPECT_EQ(atOrigin, 2);
  EXPECT_EQ(m.V[m.F[0].v[0]].object, 0);
  EXPECT_EQ(m.V[m.F[1].v[0]].object, 1);
  EXPECT_NE(m.F[0].v[0], m.F[1].v[0]);
  EXPECT_EQ(m.nextObj, 2);
  EXPECT_EQ(m.F[0].smooth, 0);  // no normals in the file
  EXPECT_EQ(m.F[0].r, 255);     // the default material is white
}

TEST(ModelImport, ColoursAreTheMaterialsTimesTheFirstCornersVertexColour) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<float> colors = {0, 1, 1, 1, /**/ 1, 1, 1, 1, /**/ 1, 1, 1, 1};
  spill(game.at("models/paint.gltf"),
        gltf_of({tri, tri}, R"({"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.6,1,1]}}]})", colors,
                R"({"material":0})"));
  std::string err;
  ASSERT_EQ(open_model(game, "models/paint.gltf", &err), 1) << err;
  ASSERT_EQ(g_model.nf, 2);
  EXPECT_EQ(g_model.F[0].r, 255);
  EXPECT_EQ(g_model.F[0].b, 255);
  uint8_t green = g_model.F[0].g;
  EXPECT_NEAR(green, 153, 1);
  EXPECT_EQ(g_model.F[1].r, 0);  // red 0 at the first corner
  EXPECT_EQ(g_model.F[1].g, green);
  EXPECT_EQ(g_model.F[1].b, 255);
}

// An import (glTF or OBJ in the game folder) is never written over: Done saves a new model.
TEST(ModelImport, DoneOnAnImportSavesANewModelAndLeavesTheImport) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  mkdir(game.at("models/crate").c_str(), 0777);
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
  spill(game.at("models/crate/crate.obj"), obj);
  std::string err;
  ASSERT_EQ(open_model(game, "models/crate/crate.obj", &err), 1) << err;
  EXPECT_EQ(g_model.isNewModel, 1);
  EXPECT_STREQ(g_model.modelRel, "");
  EXPECT_STREQ(g_model.nameBuf, "crate");
  EXPECT_EQ(g_model.nf, 2);
  std::string rel;
  int isNew = 0;
  ASSERT_EQ(save(&rel, &isNew), 1) << g_model.msg;
  EXPECT_EQ(rel, "models/crate.glb");
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(slurp(game.at("models/crate/crate.obj")), obj);
  EXPECT_FALSE(there(game.at("models/crate/crate.vekmesh")));
  EXPECT_EQ(read_glb(game.at("models/crate.glb")).doc["accessors"][0]["count"], 6);
}

TEST(ModelImport, RefusalsSayWhy) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // A picture of one pixel.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  struct Row {
    const char *file;
    std::string text;
    std::string want;
  };
  const Row rows[] = {
      {"models/missing.glb", "", "Vek couldn't read " + game.at("models/missing.glb") + "."},
      {"models/junk.glb", "junk", "Vek couldn't read " + game.at("models/junk.glb") + "."},
      {"models/nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "Vek couldn't read " + game.at("models/nan.obj") + "."},
      {"models/rig.gltf", gltf_of({tri}, R"({"nodes":[{"mesh":0,"skin":0},{}],"skins":[{"joints":[1]}]})"),
       "This model has a skeleton (it can move): edit it in Blender."},
      {"models/pic.gltf",
       gltf_of({tri},
               R"({"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],"textures":[{"source":0}],)"
               R"("images":[{"uri":"data:image/png;base64,)" + png + R"("}]})",
               {}, R"({"material":0})"),
       "This model has pictures on it (textures): edit it in Blender."},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.file);
    if (!r.text.empty()) spill(game.at(r.file), r.text);
    std::string err;
    EXPECT_EQ(open_model(game, r.file, &err), 0);
    EXPECT_EQ(err, r.want);
    EXPECT_EQ(g_model.isOpen, 0);
    EXPECT_EQ(g_model.nv, 0);
  }
}

// The weld maps each corner to the first earlier vertex closer than 1e-4, not the nearest one,
// also across the hash's cell borders.
TEST(ModelImport, WeldTakesTheFirstEarlierVertexWithinTheDistance) {
  struct Row {
    const char *what;
    std::vector<float> xyz;
    std::vector<int> want;
  };
  const Row rows[] = {
      {"just inside and just outside", {0, 0, 0, 0.99e-4f, 0, 0, 0, 1.01e-4f, 0}, {0, 0, 1}},
      {"the first, not the nearest", {0, 0, 0, 1.5e-4f, 0, 0, 0.8e-4f, 0, 0}, {0, 1, 0}},
      {"across a cell border", {3.99e-4f, 0, 0, 4.01e-4f, 0, 0, -4e-4f, 0, 0, -4.5e-4f, 0, 0}, {0, 0, 1, 1}},
      {"far away and huge", {1e30f, -1e30f, 3e38f, 1e30f, -1e30f, 3e38f, -3e38f, 0, 0}, {0, 0, 1}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<float> out;
    std::vector<int> map;
    mload_weld(r.xyz.data(), (int)r.xyz.size() / 3, &out, &map);
    EXPECT_EQ(map, r.want);
    int welded = 0;
    for (int w : r.want) welded = std::max(welded, w + 1);
    EXPECT_EQ(out.size(), (size_t)welded * 3);
  }
}

// ---- The side file's reader ----

TEST(SideFile, LinesItCannotUseAreLeftOut) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  const std::string text =
      "vekmesh 1\n"
      "v 0 0 0 7\n"
      "v 1 0 0 -1\n"                      // lands on 1023
      "v 0 1 0 5000\n"                    // lands on 904
      "v 0 0 1\n"                         // no object: 0
      "v 1 1\n"                           // too few numbers: left out
      "vx 9 9 9 9\n"                      // not a vertex line
      "v 2 2 2 99999999999999999999999\n"  // an id past every integer: 0
      "n 1023\n"
      "n 1024\n"
      "n -1\n"
      "f 1 300 20 30 3 0 1 2\n"           // colour kept in a byte: 44
      "f 0 1 2 3 3 0 1 5\n"               // index past the vertices: dropped
      "f 0 1 2 3 3 0 1\n"                 // index missing: dropped
      "f 0 1 2 3 33 0 1 2\n"              // too many corners: dropped
      "f 0 1 2 3 2 0 1\n"                 // too few: dropped
      "f 0 1 2 3 4294967299 0 1 2\n"      // a count past 32 bits: dropped
      "f 0 1 2 3 3 0 1 -1\n"              // negative index: dropped
      "f 0 9 9 9 4 0 1 2 3\n";
  spill(game.at("models/lines.vekmesh"), text);
  std::string err;
  ASSERT_EQ(open_model(game, "models/lines.glb", &err), 1) << err;
  const ModelState &m = g_model;
  ASSERT_EQ(m.nv, 5);
  const int32_t objects[5] = {7, 1023, 904, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(m.V[i].object, objects[i]) << i;
  EXPECT_EQ(m.nextObj, 1024);
  EXPECT_EQ(m.objNeg[1023], 1);
  int cutters = 0;
  for (int i = 0; i < MODEL_OBJECTS; i++) cutters += m.objNeg[i];
  EXPECT_EQ(cutters, 1);
  ASSERT_EQ(m.nf, 2);
  EXPECT_EQ(m.F[0].smooth, 1);
  EXPECT_EQ(m.F[0].r, 44);
  EXPECT_EQ(m.F[1].n, 4);
  EXPECT_EQ(m.isNewModel, 0);
}

// A coordinate that is not a finite float refuses the whole file, naming it.
TEST(SideFile, NonFiniteCoordinatesRefuseTheFile) {
  GameDir game;
  mkdir(game.at("models").c_str(), 0777);
  for (const char *line : {"v nan 0 0 0\n", "v 0 inf 0 0\n", "v 0 0 -inf 0\n", "v 1e39 0 0 0\n", "v 0 0 1e999 0\n"}) {
    SCOPED_TRACE(line);
    spill(game.at("models/odd.vekmesh"), std::string("vekmesh 1\nv 0 0 0 0\n") + line + "f 0 1 2 3 3 0 0 0\n");
    std::string err;
    EXPECT_EQ(open_model(game, "models/odd.glb", &err), 0);
    EXPECT_EQ(err, "Vek couldn't read " + game.at("models/odd.vekmesh") + ".");
    EXPECT_EQ(g_model.nv, 0);
    EXPECT_EQ(g_model.isOpen, 0);
  }
}

}  // namespace
