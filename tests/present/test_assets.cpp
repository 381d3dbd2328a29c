// test_assets.cpp - The texture, model and font caches: warnings once per name, full tables,
// forgetting models, the OBJ reader, font sizes and rows, and games read from a mounted pack.
#include "assets.h"

#include "console.h"
#include "gfx_test.h"
#include "vfs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Shared state behind the warning checks: SetUp empties it just before installing record as the
// console hook, and tests clear it again before a step whose warnings they want to see alone.
std::vector<std::string> g_warnings;

// Only warnings are kept, so an empty list says nothing about messages of other levels. The text
// is copied into a string, so the list does not depend on the logger's buffer.
void record(int level, const char *text) {
  if (level == CON_WARN) g_warnings.push_back(text);
}

// Opening with "wb" truncates, which lets a test replace a model under the same name. A failed
// ASSERT leaves only this helper, and the calling test carries on.
void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Tests give each image its own size, so the width of a loaded texture tells which file it came
// from. The string is built with an explicit length because PNG data contains zero bytes, and the
// exported buffer belongs to raylib, hence MemFree.
std::string png_bytes(int w, int h) {
  Image img = GenImageColor(w, h, Color{200, 100, 50, 255});
  int size = 0;
  unsigned char *png = ExportImageToMemory(img, ".png", &size);
  std::string out((const char *)png, (size_t)size);
  MemFree(png);
  UnloadImage(img);
  return out;
}

// A game folder on disk with an image and a triangle, behind the capture backend (GPU objects
// get ids without OpenGL).
class Assets : public ::testing::Test {
protected:
  // One window serves the whole suite, and the backend is chosen before InitWindow so that the
  // window opens on it.
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "assets");
  }
  // Fonts need their own call because asset_unload_all leaves them loaded. Both calls come before
  // CloseWindow, while the graphics layer that owns the textures is still up.
  static void TearDownTestSuite() {
    asset_unload_all();
    asset_unload_fonts();
    CloseWindow();
  }
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vek_assets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/images").c_str(), 0755);
    mkdir((dir + "/models").c_str(), 0755);
    write_file(dir + "/images/dot.png", png_bytes(3, 2));
    write_file(dir + "/models/tri.obj", "v 0 0 0\nv 2 0 0\nv 0 3 0\nf 1 2 3\n");
    // dir is a member that stays unchanged for the rest of the test, so this pointer remains valid
    // until TearDown sets the folder back to null.
    asset_test_set_gamedir(dir.c_str());
    asset_unload_all();
    g_warnings.clear();
    g_con_hook = record;
  }
  void TearDown() override {
    // The hook goes first, so nothing logged while the caches are emptied reaches the list.
    g_con_hook = nullptr;
    asset_unload_all();
    asset_test_set_gamedir(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir;
};

TEST_F(Assets, MissingAndRefusedNamesWarnOncePerName) {
  struct Case {
    const char *name;
    bool model;
    const char *warning;
  } cases[] = {
      {"images/missing.png", false, "Image \"images/missing.png\" was not found in the game folder"},
      {"images/../images/dot.png", false,
       "Image \"images/../images/dot.png\": Vek loads images from your game folder, like images/coin.png"},
      {"http://example.invalid/a.png", false,
       "Image \"http://example.invalid/a.png\": Vek loads images from your game folder, like images/coin.png"},
      {"httpcat.png", false, "Image \"httpcat.png\": Vek loads images from your game folder, like images/coin.png"},
      {"asset://12345", false, "Image \"asset://12345\": Vek loads images from your game folder, like images/coin.png"},
      {"models/missing.obj", true,
       "Mesh \"models/missing.obj\" could not be loaded (put .obj, .gltf or .glb files in your game folder)"},
      {"models/../models/tri.obj", true,
       "Mesh \"models/../models/tri.obj\" could not be loaded (put .obj, .gltf or .glb files in your game folder)"},
      {"images/dot.png", true,
       "Mesh \"images/dot.png\" could not be loaded (put .obj, .gltf or .glb files in your game folder)"},
  };
  // Two of the names lead to files that do exist: images/../images/dot.png and, asked for as a
  // model, images/dot.png. Their failure therefore comes from the form or type of the name, not
  // from a missing file.
  for (const Case &c : cases) {
    g_warnings.clear();
    for (int i = 0; i < 2; i++) {
      if (c.model) EXPECT_EQ(asset_model(c.name), nullptr) << c.name;
      else EXPECT_EQ(asset_texture(c.name), nullptr) << c.name;
    }
    // Comparing with a one-element list checks the text and the count together: a second lookup
    // that warned again would make two entries.
    EXPECT_EQ(g_warnings, std::vector<std::string>{c.warning}) << c.name;
  }
  // Null and empty names are nothing, silently.
  g_warnings.clear();
  EXPECT_EQ(asset_texture(nullptr), nullptr);
  EXPECT_EQ(asset_texture(""), nullptr);
  EXPECT_EQ(asset_model(""), nullptr);
  EXPECT_TRUE(g_warnings.empty());
  // A clothing name without a style is a silent failure; with one it is a texture of the
  // template's size.
  EXPECT_EQ(asset_texture("vek:shirt:x"), nullptr);
  EXPECT_TRUE(g_warnings.empty());
  Texture2D *shirt = asset_texture("vek:shirt:2:ff0000");
  ASSERT_NE(shirt, nullptr);
  EXPECT_EQ(shirt->width, 585);
  EXPECT_EQ(shirt->height, 559);
}

TEST_F(Assets, FullTextureTableRefusesNewNamesSilently) {
  Texture2D *dot = asset_texture("images/dot.png");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->width, 3);
  // Names that fail to load take slots too. dot.png holds one and this loop adds ASSET_TEXTURES -
  // 1 more, so with 128 slots that is 1 + 127 and the table is exactly full.
  for (int i = 1; i < ASSET_TEXTURES; i++) asset_texture(("images/none" + std::to_string(i) + ".png").c_str());
  g_warnings.clear();
  // The file is really there, so the null results below can only come from the full table. The
  // list was cleared just before because each missing name of the loop logged its own warning.
  write_file(dir + "/images/late.png", png_bytes(4, 4));
  EXPECT_EQ(asset_texture("images/late.png"), nullptr);  // the 129th name
  EXPECT_EQ(asset_texture("images/late.png"), nullptr);
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_EQ(asset_texture("images/dot.png"), dot);  // a cached name is still found
  // Emptying the table lets the name in.
  asset_unload_all();
  Texture2D *late = asset_texture("images/late.png");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->width, 4);
}

TEST_F(Assets, ForgottenModelsReloadAndFreeTheirSlot) {
  // The corners are (0,0,0), (2,0,0) and (0,3,0), so the upper bound is (2, 3). The later rewrite
  // changes it to (5, 7), which shows which version of the file is cached.
  BoundingBox b = asset_model_bounds("models/tri.obj");
  EXPECT_FLOAT_EQ(b.max.x, 2);
  EXPECT_FLOAT_EQ(b.max.y, 3);
  // The modeler saves the model again, larger; until it is forgotten the cache keeps the old.
  write_file(dir + "/models/tri.obj", "v 0 0 0\nv 5 0 0\nv 0 7 0\nf 1 2 3\n");
  EXPECT_FLOAT_EQ(asset_model_bounds("models/tri.obj").max.x, 2);
  asset_model_forget("models/tri.obj");
  Model *m = asset_model("models/tri.obj");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->meshCount, 1);
  EXPECT_FLOAT_EQ(asset_model_bounds("models/tri.obj").max.x, 5);
  EXPECT_FLOAT_EQ(asset_model_bounds("models/tri.obj").max.y, 7);
  // A studio session saves models far more often than the table has slots: each forget frees
  // its slot for the next load.
  for (int save = 0; save < 3 * ASSET_MODELS; save++) {
    // If forgetting left the slot taken, the table would run out well before three times
    // ASSET_MODELS rounds and the load would return null.
    asset_model_forget("models/tri.obj");
    ASSERT_NE(asset_model("models/tri.obj"), nullptr) << "after " << save << " saves";
  }
  // A missing model's bounds are the unit box.
  BoundingBox unit = asset_model_bounds("models/none.obj");
  EXPECT_FLOAT_EQ(unit.min.x, -0.5f);
  EXPECT_FLOAT_EQ(unit.max.z, 0.5f);
  // Starts at a value other than 0 so that the check below proves the call wrote the count itself.
  int count = 7;
  EXPECT_EQ(asset_model_anims("models/tri.obj", &count), nullptr);  // OBJ files have no clips
  EXPECT_EQ(count, 0);
}

TEST_F(Assets, FullModelTableRefusesNewNamesSilently) {
  // Failed loads fill every slot here, with no good model among them. tri.obj exists on disk, so
  // its refusal below is due to the full table, and the load after emptying shows that remembered
  // failures are dropped as well.
  for (int i = 0; i < ASSET_MODELS; i++) asset_model(("models/none" + std::to_string(i) + ".obj").c_str());
  g_warnings.clear();
  EXPECT_EQ(asset_model("models/tri.obj"), nullptr);
  EXPECT_TRUE(g_warnings.empty());
  asset_unload_all();
  EXPECT_NE(asset_model("models/tri.obj"), nullptr);
}

// ---- The OBJ reader ----

struct ObjCase {
  // Printed with each failed check, since all cases run in one loop.
  const char *why;
  std::string text;
  // Zero also means that the parser is expected to return 0.
  int triangles;
  // Nine floats per triangle, three corners of x, y, z. Corners are written out for each triangle
  // and not shared, so a quad gives 18.
  std::vector<float> positions;  // checked when not empty
  std::vector<float> normals;    // checked when not empty
  // Six floats per triangle. The v value is stored as 1 - v: "vt 0.25 0.75" comes out as (0.25,
  // 0.25).
  std::vector<float> texcoords;  // checked when not empty
};

// Positions 1 to 4 run counterclockwise in the z = 0 plane, so the flat normal of a face such as 1
// 2 3 is (0, 0, 1).
const char *kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(AssetObj, ReadsFacesAsTheFormatSays) {
  std::string sq = kSquare;
  // With the four positions of the square, index -3 means 4 - 3 + 1 = position 2, so "-3 -2 -1" is
  // the face 2 3 4. The huge indices are picked so that cutting them to 32 bits would give a valid
  // one: 4294967299 would become 3 and -4294967295 would become 1, and a wrong triangle would
  // appear.
  const ObjCase cases[] = {
      {"a quad is a fan over (0,1,2) and (0,2,3)", sq + "f 1 2 3 4\n", 2,
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, {}, {}},
      {"negative indices count back from the last position read", sq + "f -3 -2 -1\n", 1,
       {1, 0, 0, 1, 1, 0, 0, 1, 0}, {}, {}},
      {"without vn: flat normals; without vt: (0, 0)", sq + "f 1 2 3\n", 1, {},
       {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0}},
      {"coordinates flip v; an empty texture index between slashes",
       sq + "vt 0.25 0.75\nvn 0 1 0\nf 1/1/1 2//1 3/1\n", 1, {},
       {0, 1, 0, 0, 1, 0, 0, 0, 1}, {0.25f, 0.25f, 0, 0, 0.25f, 0.25f}},
      {"a zero-area triangle points up", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", 1, {}, {0, 1, 0, 0, 1, 0, 0, 1, 0},
       {}},
      {"a position not read yet drops the face", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", 0, {}, {}, {}},
      {"a position past the end drops the face", sq + "f 1 2 5\n", 0, {}, {}, {}},
      {"index 0 drops the face", sq + "f 0 1 2\n", 0, {}, {}, {}},
      {"2^32 + 3 is out of range, not position 3", sq + "f 1 2 4294967299\n", 0, {}, {}, {}},
      {"-(2^32 - 1) is out of range, not position 1", sq + "f 2 3 -4294967295\n", 0, {}, {}, {}},
      {"a texture index of 2^32 + 1 is out of range: (0, 0)", sq + "vt 0.5 0.5\nf 1/4294967297 2/1 3/1\n",
       1, {}, {}, {0, 0, 0.5f, 0.5f, 0.5f, 0.5f}},
      {"a normal index out of range gives the face normal", sq + "vn 1 0 0\nf 1//9 2//1 3//1\n", 1, {},
       {0, 0, 1, 1, 0, 0, 1, 0, 0}, {}},
      {"two corners add nothing", sq + "f 1 2\n", 0, {}, {}, {}},
      {"the corners end at a token that is not a number", sq + "f 1 2 3 x 4\n", 1, {}, {}, {}},
      {"materials, groups and comments are ignored; CR line ends",
       "mtllib a.mtl\r\n# c\r\no box\r\ng g\r\ns 1\r\nusemtl red\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
       1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}},
      {"missing position values are 0; leading blanks", "  v 1 2\n\tv 3\nv 0 0 1\n f 1 2 3\n", 1,
       {1, 2, 0, 3, 0, 0, 0, 0, 1}, {}, {}},
      {"a missing normal value defaults to (0, 0, 1)", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0.5\nf 1//1 2//1 3//1\n", 1, {},
       {0.5f, 0, 1, 0.5f, 0, 1, 0.5f, 0, 1}, {}},
      {"a value not finite, too large or unreadable ends the line's numbers",
       "v 1 inf 2\nv 1e40 1 1\nv +0.5 2,5 3\nf 1 2 3\n", 1, {1, 0, 0, 0, 0, 0, 0.5f, 2, 0}, {}, {}},
      {"a sign at most: +-1 is no number, no index", "v 1 +-2 3\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 2 3 4 +-1\n", 1,
       {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, {}},
      {"numbers never run into the next line", "v 1\n2 3\nv 0 0 0\nv 0 1 0\nf 1 2 3\n", 1, {1, 0, 0, 0, 0, 0, 0, 1, 0},
       {}, {}},
  };
  for (const ObjCase &c : cases) {
    AssetObjMesh m;
    int ok = asset_obj_parse(c.text.data(), c.text.size(), &m);
    EXPECT_EQ(ok, c.triangles > 0 ? 1 : 0) << c.why;
    EXPECT_EQ(m.triangles, c.triangles) << c.why;
    // The three sizes are checked in every case, even where the values are not, so normals and
    // texture coordinates must be filled in when the file gives none.
    EXPECT_EQ(m.positions.size(), (size_t)c.triangles * 9) << c.why;
    EXPECT_EQ(m.normals.size(), (size_t)c.triangles * 9) << c.why;
    EXPECT_EQ(m.texcoords.size(), (size_t)c.triangles * 6) << c.why;
    if (!c.positions.empty()) {
      EXPECT_EQ(m.positions, c.positions) << c.why;
    }
    if (!c.normals.empty()) {
      EXPECT_EQ(m.normals, c.normals) << c.why;
    }
    if (!c.texcoords.empty()) {
      EXPECT_EQ(m.texcoords, c.texcoords) << c.why;
    }
  }
}

TEST(AssetObj, SixtyFourCornersAtMost) {
  std::string text;
  // The points (i, i * i) lie on a parabola, where no three are in line, so every triangle of the
  // fan has an area.
  for (int i = 0; i < 70; i++) text += "v " + std::to_string(i) + " " + std::to_string(i * i) + " 0\n";
  text += "f";
  // The text ends right after the last index with no newline, so the face also has to be accepted
  // at the end of the data.
  for (int i = 1; i <= 70; i++) text += " " + std::to_string(i);
  AssetObjMesh m;
  ASSERT_EQ(asset_obj_parse(text.data(), text.size(), &m), 1);
  EXPECT_EQ(m.triangles, 62);  // corners 0..63 make a fan of 62; the other six are ignored
}

// ---- A game read from a mounted pack ----

void put_u32(std::string &s, uint32_t v) {
  // Lowest byte first whatever the host's byte order, as GLB requires: 2 becomes the bytes 2, 0,
  // 0, 0.
  for (int i = 0; i < 4; i++) s += (char)((v >> (8 * i)) & 255);
}

// A GLB holding one triangle whose material's base colour is the image "skin.png" beside it.
std::string glb_naming_image_beside() {
  std::string bin;
  // Nine floats of 4 bytes make the 36 bytes that the JSON gives as byteLength, and its accessor
  // "max" of [4,2,0] repeats these corners. Change them together.
  const float tri[9] = {0, 0, 0, 4, 0, 0, 0, 2, 0};
  bin.assign((const char *)tri, sizeof tri);
  std::string json =
      R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[4,2,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
      R"("textures":[{"source":0}],"images":[{"uri":"skin.png"}],)"
      R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
  while (json.size() % 4) json += ' ';
  std::string glb = "glTF";
  put_u32(glb, 2);
  // The total covers the 12-byte header and both chunks, each with 8 bytes of length and type
  // before its data. It must be computed after the JSON has been padded with spaces to a multiple
  // of 4, the alignment GLB asks of chunks; the 36 binary bytes need no padding.
  put_u32(glb, (uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
  put_u32(glb, (uint32_t)json.size());
  put_u32(glb, 0x4E4F534A);
  glb += json;
  put_u32(glb, (uint32_t)bin.size());
  put_u32(glb, 0x004E4942);
  glb += bin;
  return glb;
}

// An exported or downloaded game has no folder on disk: its images, models and the images a
// glTF model names beside it all come from the pack.
TEST_F(Assets, PackedGameLoadsImagesAndModelsFromThePack) {
  // The sources lie directly in dir, while the names in the pack place them under models/ and
  // images/. A lookup can thus succeed only through the packed name.
  write_file(dir + "/box.glb", glb_naming_image_beside());
  write_file(dir + "/skin.png", png_bytes(5, 6));
  write_file(dir + "/tri.obj", "v 0 0 0\nv 9 0 0\nv 0 1 0\nf 1 2 3\n");
  // The game folder's name inside the pack; no such folder exists on disk.
  const char *game = "vek_packed_game";
  struct stat st;
  // Makes sure that no folder of this name exists, so whatever loads below cannot have come from
  // disk.
  ASSERT_NE(stat(game, &st), 0);
  std::string sources[] = {dir + "/box.glb", dir + "/skin.png", dir + "/images/dot.png", dir + "/tri.obj"};
  const char *names[] = {"vek_packed_game/models/box.glb", "vek_packed_game/models/skin.png",
                         "vek_packed_game/images/dot.png", "vek_packed_game/models/tri.obj"};
  // These pointers borrow from sources, which must stay unchanged until vfs_append_pack has
  // returned.
  const char *src[4] = {sources[0].c_str(), sources[1].c_str(), sources[2].c_str(), sources[3].c_str()};
  std::string host = dir + "/host.bin";
  FILE *f = std::fopen(host.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  char err[200] = "";
  ASSERT_EQ(vfs_append_pack(f, src, names, 4, err, sizeof err), 1) << err;
  // Closing flushes the buffered pack data, so it has to happen before the file is mounted.
  std::fclose(f);
  vfs_unmount();
  ASSERT_EQ(vfs_mount_file(host.c_str()), 1);
  // Replaces the folder SetUp chose, which has an images/dot.png of its own that would otherwise
  // satisfy the first lookup.
  asset_test_set_gamedir(game);

  Texture2D *dot = asset_texture("images/dot.png");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->width, 3);
  Model *box = asset_model("models/box.glb");
  ASSERT_NE(box, nullptr);
  ASSERT_GE(box->materialCount, 2);  // slot 0 is the default material, the file's comes next
  // Only skin.png is 5 pixels wide, so this width shows that the image named inside the GLB was
  // found beside the model in the pack.
  EXPECT_EQ(box->materials[1].maps[MATERIAL_MAP_ALBEDO].texture.width, 5);
  EXPECT_FLOAT_EQ(asset_model_bounds("models/box.glb").max.x, 4);
  EXPECT_FLOAT_EQ(asset_model_bounds("models/tri.obj").max.x, 9);
  EXPECT_TRUE(g_warnings.empty());
  vfs_unmount();
}

// ---- Fonts ----

TEST(AssetFonts, SizesFallIntoBuckets) {
  // The first bucket that is at least size x 0.95: 13 x 0.95 = 12.35 passes 12; 12.6 x 0.95 =
  // 11.97 does not; 64 / 0.95 is about 67.37, so 67.3 still takes 64 and 67.4 takes 96.
  struct Case {
    float size;
    int bucket;
  } cases[] = {{13, 16}, {12.6f, 12}, {12, 12}, {1, 12}, {20, 20}, {21.5f, 26}, {67.3f, 64}, {67.4f, 96},
               {96, 96}, {5000, 96}};
  // For 21.5 the limit is 20.425, just past 20, so 26 is taken. For 5000 no bucket is large enough
  // and the largest, 96, is used.
  for (const Case &c : cases) EXPECT_EQ(asset_font_bucket(c.size), c.bucket) << c.size;
}

TEST_F(Assets, EveryFontRowLoadsADejaVuFace) {
  asset_unload_fonts();
  // The id of raylib's built-in font. A face that failed to load and fell back to it would
  // otherwise pass as a loaded font.
  unsigned int fallback = GetFontDefault().texture.id;
  // Every Font value, and one without a row (100, SourceSans' row), finds its DejaVu face.
  std::vector<int> values;
  for (int v = 0; v <= 51; v++) values.push_back(v);
  values.push_back(100);
  for (int v : values) {
    Font f = asset_font(v, 20);
    EXPECT_NE(f.texture.id, 0u) << v;
    EXPECT_NE(f.texture.id, fallback) << v;
    // 20 x 0.95 = 19, so the bucket is 20 itself and the font's base size equals the size asked
    // for.
    EXPECT_EQ(f.baseSize, 20) << v;
    EXPECT_EQ(asset_font(v, 20).texture.id, f.texture.id) << "cached: " << v;
  }
  EXPECT_EQ(asset_font(3, 13).baseSize, 16);
  EXPECT_EQ(asset_font(3, 200).baseSize, 96);
  asset_unload_fonts();
}

TEST_F(Assets, EmptyingTheCachesKeepsFontsAndTheFace) {
  Font font = asset_font(10, 16);
  Texture2D *face = asset_texture("vek:face");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->width, 256);
  Texture2D *dot = asset_texture("images/dot.png");
  ASSERT_NE(dot, nullptr);
  // The ids are copied out now because dot points into the cache and must not be read once
  // asset_unload_all has emptied it.
  unsigned int dotId = dot->id, faceId = face->id;
  ASSERT_NE(asset_model("models/tri.obj"), nullptr);
  asset_unload_all();
  EXPECT_FALSE(gfx_capture_texture_alive(dotId));
  EXPECT_TRUE(gfx_capture_texture_alive(faceId));
  EXPECT_TRUE(gfx_capture_texture_alive(font.texture.id));
  EXPECT_EQ(asset_font(10, 16).texture.id, font.texture.id);  // not loaded again
  EXPECT_EQ(asset_texture("vek:face"), face);
  asset_unload_fonts();
  // font is a copy held by value, so its id can still be read after the cache has let the font go.
  EXPECT_FALSE(gfx_capture_texture_alive(font.texture.id));
}

}  // namespace
