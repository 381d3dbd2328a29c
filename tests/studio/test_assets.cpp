// test_assets.cpp - The game's files as assets: what the list holds and of which kind, the file
// lister's links and long paths, the extension lists and the search, picture and sound imports,
// and what dropping a picture, a model or a prefab into the world makes.
#include "view_host.h"

#include "assetfiles.h"
#include "assets.h"
#include "state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Assets : ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    std::error_code ec;
    for (const char *d : {"images", "sounds", "models", "prefabs", "scripts", "notes"})
      fs::remove_all(host.game + "/" + d, ec);
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    g_assets.nAssets = 0;
    g_assets.assetSearch[0] = 0;
    g_assets.assetFilter = -1;
  }
  // The caches hold this window's textures and models: a later window must not draw with them.
  void TearDown() override {
    asset_unload_all();
    g_studio.gamedir[0] = 0;
  }
  // Writes text into the game (folders made as needed).
  static void put(const std::string &rel, const std::string &text) {
    fs::create_directories(fs::path(host.game + "/" + rel).parent_path());
    scratch_write(host.game + "/" + rel, text);
  }
  static std::string outside(const char *name, const std::string &text) {
    std::string p = host.root + "/" + name;
    scratch_write(p, text);
    return p;
  }
  // Points the mouse at a world point through the camera and runs a frame.
  static void aim(Vector3 cam, Vector3 at) {
    g_studio.cam.position = cam;
    g_studio.cam.target = {0, 0, 0};
    Vector2 s = ViewHost::at(at);
    host.move(s.x, s.y);
  }
  static void drop(const char *path) {
    snprintf(g_studio.assetDrag, sizeof g_studio.assetDrag, "%s", path);
    drop_asset_in_world();
  }
  static double num(Instance *p, const char *prop) {
    PropSlot *s = prop_edit(p, prop_intern(prop));
    return s ? s->v[0] : NAN;
  }
};

// The list keeps the lister's order (a folder's own files, then its folders by name) and leaves
// out World.json, scripts and data files, dot-files and names without an extension.
TEST_F(Assets, ListHoldsOnlyAssetsWithTheirKinds) {
  put("scripts/a.vek", "print(1)");
  put("images/a.png", "png");
  put("notes.md", "# notes");
  put("sounds/s.OGG", "ogg");
  put("models/m.obj", "v 0 0 0");
  put("prefabs/Tower.prefab", "{}");
  put(".hidden.png", "x");
  put("data.json", "{}");
  put("README", "x");
  put("debug.txt", "x");
  list_assets();
  struct Want {
    const char *path;
    int kind;
  };
  const Want want[] = {{"notes.md", 4}, {"images/a.png", 0}, {"models/m.obj", 2}, {"prefabs/Tower.prefab", 3},
                       {"sounds/s.OGG", 1}};
  ASSERT_EQ(g_assets.nAssets, 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(g_assets.assets[i].path, want[i].path) << i;
    EXPECT_EQ(g_assets.assets[i].kind, want[i].kind) << want[i].path;
  }
  EXPECT_EQ(g_assets.assets[1].size, 3);
}

// A link to a parent folder is not walked into (it would list the game again and again), and a
// path longer than 899 bytes is left out whole: every listed path names a real file.
TEST_F(Assets, ListerSkipsLinksAndLeavesOutLongPaths) {
  const std::string top = host.root + "/tree";
  fs::create_directories(top + "/a");
  scratch_write(top + "/a/one.txt", "1");
  scratch_write(top + "/a/gone.vek.deleted", "x");
  ASSERT_EQ(symlink("..", (top + "/a/up").c_str()), 0);
  ASSERT_EQ(symlink("one.txt", (top + "/a/alias.txt").c_str()), 0);
  // Folders of 60-byte names down past 899 bytes: near.txt in the deepest folder where it still
  // fits, far_away.txt one level below, where it does not.
  std::string near = top, deep = top;
  while (deep.size() + 9 <= 899) near = deep, deep += "/" + std::string(60, 'd');
  fs::create_directories(deep);
  scratch_write(near + "/near.txt", "3");
  scratch_write(deep + "/far_away.txt", "2");

  char **list = nullptr;
  int n = 0;
  ASSERT_EQ(list_tree(top.c_str(), &list, &n), 1);
  std::vector<std::string> got(list, list + n);
  for (int i = 0; i < n; i++) free(list[i]);
  free(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], top + "/a/one.txt");
  EXPECT_EQ(got[1], near + "/near.txt");
  for (const std::string &p : got) EXPECT_TRUE(fs::is_regular_file(p)) << p;
  fs::remove_all(top);
}

TEST(AssetsLists, ExtensionsByPropertyName) {
  struct Case {
    const char *path, *prop;
    int want;
  };
  const Case cases[] = {
      {"images/a.PNG", "Image", 1},      {"images/a.gif", "Texture", 1},  {"a.png", "SoundId", 0},
      {"sounds/a.qoa", "SoundId", 1},    {"a.Flac", "Sound", 1},          {"m.glb", "MeshId", 1},
      {"m.vox", "MeshId", 1},            {"m.png", "MeshId", 0},          {"anim.json", "AnimationId", 1},
      {"README", "Image", 0},            {"dir.png/file", "Image", 0},    {"a.prefab", "Image", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(file_matches(c.path, c.prop), c.want) << c.path << " for " << c.prop;
  const std::pair<const char *, int> kinds[] = {{"a.jpeg", 0}, {"a.wav", 1}, {"a.obj", 2},
                                                {"p.PREFAB", 3}, {"notes.md", 4}, {"noext", 4}};
  for (const auto &k : kinds) EXPECT_EQ(asset_kind(k.first), k.second) << k.first;
}

TEST(AssetsLists, SearchIgnoresCase) {
  struct Case {
    const char *search, *text;
    int want;
  };
  const Case cases[] = {{"", "anything", 1}, {"", "", 1},          {"TOW", "prefabs/tower.prefab", 1},
                        {"x", "", 0},        {"towers", "tower", 0}, {"png", "images/a.PNG", 1}};
  for (const Case &c : cases) {
    snprintf(g_assets.assetSearch, sizeof g_assets.assetSearch, "%s", c.search);
    EXPECT_EQ(has_nocase(c.text), c.want) << "'" << c.search << "' in '" << c.text << "'";
  }
  g_assets.assetSearch[0] = 0;
}

// The same bytes under the same name are used again; a different file of that name gets "-2",
// then "-3", and never replaces the picture the game already shows.
TEST_F(Assets, ImportReusesEqualFilesAndNumbersOthers) {
  const std::string a = outside("a.png", "first");
  import_file_ex(a.c_str(), 0);
  EXPECT_TRUE(host.noted(CON_INFO, "Copied a.png into images/ - pick it from an image or sound property."));
  import_file_ex(a.c_str(), 0);
  EXPECT_FALSE(host.file("images/a-2.png")) << "equal bytes are reused";
  import_file_ex(outside("a.png", "second").c_str(), 0);
  import_file_ex(outside("a.png", "third").c_str(), 0);
  EXPECT_EQ(host.text("images/a.png"), "first");
  EXPECT_EQ(host.text("images/a-2.png"), "second");
  EXPECT_EQ(host.text("images/a-3.png"), "third");
  EXPECT_TRUE(host.noted(CON_INFO, "Copied a-3.png into images/"));

  import_file_ex(outside("b.wav", "RIFF").c_str(), 0);
  EXPECT_EQ(host.text("sounds/b.wav"), "RIFF");
  host.notes.clear();
  import_file_ex(outside("c.mid", "x").c_str(), 0);
  EXPECT_TRUE(host.noted(CON_INFO, "c.mid: Vek can import .glb, .gltf, .obj, images and sounds."));
  import_file_ex((host.root + "/missing.png").c_str(), 0);
  EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't copy " + host.root + "/missing.png"));
}

// A model comes into a folder of its own under models/ with its material library: copied only
// (the Import button), or copied and placed as a MeshPart named after the file (the File menu's
// import). A failed copy is an error and leaves nothing; without a game nothing happens.
TEST_F(Assets, ModelsAreImportedIntoFoldersOfTheirOwn) {
  outside("crate.mtl", "newmtl wood\n");
  const std::string crate = outside("crate.obj", "mtllib crate.mtl\nv 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\n");
  import_model(crate.c_str(), 0);
  EXPECT_TRUE(host.noted(CON_INFO, "Copied crate.obj into the game (models/crate/crate.obj)."));
  EXPECT_EQ(host.text("models/crate/crate.mtl"), "newmtl wood\n");
  EXPECT_EQ(ViewHost::find(world(), "crate"), nullptr);

  setenv("VEK_PICK_FILE", crate.c_str(), 1);
  pick_and_import();
  unsetenv("VEK_PICK_FILE");
  Instance *m = ViewHost::find(world(), "crate");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->class_name, "MeshPart");
  EXPECT_STREQ(P_str(m, prop_intern("MeshId")), "models/crate2/crate.obj");
  EXPECT_EQ(g_sel.sel, m);
  EXPECT_TRUE(host.noted(CON_INFO, "Added models/crate2/crate.obj as a MeshPart."));

  host.notes.clear();
  import_model((host.root + "/gone.glb").c_str(), 1);
  EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't copy " + host.root + "/gone.glb"));
  EXPECT_FALSE(host.file("models/gone"));
  import_model(outside("notes.txt", "x").c_str(), 0);
  EXPECT_TRUE(host.noted(CON_ERROR, "Vek can import .glb, .gltf and .obj models."));

  const std::string dir = g_studio.gamedir;
  g_studio.gamedir[0] = 0;
  host.notes.clear();
  import_model(crate.c_str(), 1);
  EXPECT_TRUE(host.noted(CON_INFO, "Open or create a game first."));
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", dir.c_str());
  EXPECT_FALSE(host.file("models/crate3"));
}

// In a 2D game an imported picture that is to be placed becomes a Sprite 4 high, as wide as the
// picture's proportions make it.
TEST_F(Assets, PictureImportedInto2DGameBecomesASprite) {
  PropSlot *mode = prop_edit(world(), prop_intern("Mode2D"));
  ASSERT_NE(mode, nullptr);
  mode->v[0] = 1;
  const std::string pic = host.root + "/wide.png";
  Image img = GenImageColor(64, 32, RED);
  ExportImage(img, pic.c_str());
  UnloadImage(img);
  import_file_ex(pic.c_str(), 1);
  mode->v[0] = 0;
  Instance *sp = ViewHost::find(world(), "wide");
  ASSERT_NE(sp, nullptr);
  EXPECT_STREQ(sp->class_name, "Sprite");
  EXPECT_STREQ(P_str(sp, prop_intern("Image")), "images/wide.png");
  EXPECT_FLOAT_EQ(sp->size[0], 8);
  EXPECT_FLOAT_EQ(sp->size[1], 4);
  EXPECT_EQ(g_sel.sel, sp);
  EXPECT_TRUE(host.noted(CON_INFO, "Added images/wide.png as a Sprite."));
}

// A picture dropped on a part becomes a Decal on the face under the mouse: the top from above,
// Front from the -Z side.
TEST_F(Assets, PictureDropsOnTheFaceUnderTheMouse) {
  put("images/logo.png", "png");
  Instance *box = ViewHost::part("Box", {0, 0, 0}, {4, 4, 4});
  struct Case {
    Vector3 cam, at;
    int face;
  };
  const Case cases[] = {{{0, 20, 8}, {0.5f, 2, 0.5f}, 1}, {{0, 1, -20}, {0.5f, 0.5f, -2}, 5}, {{20, 1, 0}, {2, 0.5f, 0}, 0}};
  for (const Case &c : cases) {
    aim(c.cam, c.at);
    drop("images/logo.png");
    Instance *d = g_sel.sel;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->class_name, "Decal");
    EXPECT_EQ(d->parent, box);
    EXPECT_STREQ(d->name, "logo");
    EXPECT_STREQ(P_str(d, prop_intern("Texture")), "images/logo.png");
    EXPECT_EQ(num(d, "Face"), c.face) << "camera at " << c.cam.x << " " << c.cam.y << " " << c.cam.z;
    studio_destroy(d);
  }
  EXPECT_TRUE(host.noted(CON_INFO, "Put logo.png on Box as a Decal."));
  host.notes.clear();
  aim({0, 20, 8}, {30, 0, 0});
  drop("images/logo.png");
  EXPECT_TRUE(host.noted(CON_INFO, "Drop a picture on a part to put it on that part (as a Decal)."));
}

// Models of a largest extent under 0.5 or over 2000 come in with that extent 8; others keep
// their size. A model whose extents are not finite is refused like one that does not load.
TEST_F(Assets, ModelSizes) {
  struct Case {
    const char *file;
    float w, h; // the triangle's extents in x and y
    float wantW, wantH;
  };
  const Case cases[] = {{"small", 0.1f, 0.05f, 8, 4}, {"huge", 3000, 1500, 8, 4}, {"ten", 10, 5, 10, 5}};
  for (const Case &c : cases) {
    char obj[200];
    snprintf(obj, sizeof obj, "v 0 0 0\nv %g 0 0\nv 0 %g 0\nf 1 2 3\n", c.w, c.h);
    put(std::string("models/") + c.file + ".obj", obj);
    place_model((std::string("models/") + c.file + ".obj").c_str(), c.file);
    Instance *m = ViewHost::find(world(), c.file);
    ASSERT_NE(m, nullptr) << c.file;
    EXPECT_STREQ(m->class_name, "MeshPart");
    EXPECT_NEAR(m->size[0], c.wantW, 1e-3) << c.file;
    EXPECT_NEAR(m->size[1], c.wantH, 1e-3) << c.file;
    EXPECT_FLOAT_EQ(m->size[2], 0.05f) << "a flat model is 0.05 thick";
    EXPECT_EQ(m->anchored, 1);
    EXPECT_EQ(g_sel.sel, m);
  }
  EXPECT_TRUE(host.noted(CON_INFO, "Added models/ten.obj as a MeshPart."));

  // Each corner is a float, but the width between them is not: 6e38 overflows to infinity.
  put("models/bad.obj", "v -3e38 0 0\nv 3e38 0 0\nv 0 1 0\nf 1 2 3\n");
  host.notes.clear();
  const int before = world()->child_count;
  place_model("models/bad.obj", "bad");
  EXPECT_TRUE(host.noted(CON_ERROR, "models/bad.obj is in the game folder, but Vek couldn't read it."));
  EXPECT_EQ(world()->child_count, before);
  for (int i = 0; i < world()->child_count; i++)
    for (float s : world()->children[i]->size) EXPECT_TRUE(std::isfinite(s));
}

// A skinned model added while a character Model is selected becomes its body: 5.6 high, standing
// on the root part's feet, not colliding, welded to the root by BodyWeld, its clips named.
TEST_F(Assets, SkinnedModelBecomesTheSelectedCharactersBody) {
  put("models/lone.glb", scratch_read(std::string(VEK_STUDIO_TEST_DIR) + "/../present/fixtures/lone.glb"));
  Instance *rig = ViewHost::make("Model", "Rig", world());
  Instance *root = ViewHost::part("HumanoidRootPart", {4, 3, 1}, {2, 2, 1}, rig);
  root->anchored = 0;
  ViewHost::make("Humanoid", "Humanoid", rig);
  select_inst(rig);
  place_model("models/lone.glb", "lone");
  Instance *body = ViewHost::find(rig, "lone");
  ASSERT_NE(body, nullptr);
  // The column is 0.5 x 2 x 0.5: scaled by 5.6 / 2 = 2.8, it stands from y 0 to 5.6 with the
  // root part at 3, so its centre is at 3 - 3 + 2.8.
  EXPECT_NEAR(body->size[0], 1.4f, 1e-4);
  EXPECT_NEAR(body->size[1], 5.6f, 1e-4);
  EXPECT_NEAR(body->position[0], 4, 1e-5);
  EXPECT_NEAR(body->position[1], 2.8f, 1e-4);
  EXPECT_NEAR(body->position[2], 1, 1e-5);
  EXPECT_EQ(body->can_collide, 0);
  EXPECT_EQ(body->anchored, 0) << "as the root";
  Instance *weld = ViewHost::find(body, "BodyWeld");
  ASSERT_NE(weld, nullptr);
  EXPECT_STREQ(weld->class_name, "WeldConstraint");
  EXPECT_EQ(prop_get(weld, prop_intern("Part0"))->ref, root);
  EXPECT_EQ(prop_get(weld, prop_intern("Part1"))->ref, body);
  EXPECT_TRUE(host.noted(CON_INFO, "Added models/lone.glb as this character's body. Its animations: Armature|Walk."));

  // The same model with a plain Model selected (no root, no Humanoid) is an anchored MeshPart
  // in it, not a body.
  Instance *plain = ViewHost::make("Model", "Plain", world());
  select_inst(plain);
  place_model("models/lone.glb", "lone");
  Instance *mp = ViewHost::find(plain, "lone");
  ASSERT_NE(mp, nullptr);
  EXPECT_NEAR(mp->size[1], 2, 1e-5);
  EXPECT_EQ(mp->anchored, 0);
  EXPECT_EQ(ViewHost::find(mp, "BodyWeld"), nullptr);
}

// A sound dropped on a part plays from it; on empty space from World.
TEST_F(Assets, SoundDropsOnThePartOrWorld) {
  put("sounds/ding.wav", "RIFF");
  ViewHost::part("Bell", {0, 0, 0}, {4, 4, 4});
  aim({0, 20, 8}, {0, 2, 0});
  drop("sounds/ding.wav");
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_STREQ(g_sel.sel->class_name, "Sound");
  EXPECT_STREQ(g_sel.sel->parent->name, "Bell");
  EXPECT_STREQ(P_str(g_sel.sel, prop_intern("SoundId")), "sounds/ding.wav");
  aim({0, 20, 8}, {30, 0, 0});
  drop("sounds/ding.wav");
  EXPECT_EQ(g_sel.sel->parent, world());
  EXPECT_TRUE(host.noted(CON_INFO, "Added a Sound playing ding.wav to World."));
  drop("notes/plan.md");
  EXPECT_TRUE(host.noted(CON_INFO, "Vek doesn't know what to do with plan.md in the world."));
}

// A prefab dropped on a part stands centred on the rounded hit point, its bottom at the hit's
// height.
TEST_F(Assets, PrefabDropsCentredOnTheRoundedHit) {
  Instance *floor = ViewHost::part("Floor", {0, 0, 0}, {40, 2, 40});
  Instance *tower = ViewHost::make("Model", "Tower", world());
  ViewHost::part("Base", {50, 10, 50}, {4, 2, 4}, tower);
  ViewHost::part("Top", {51, 13, 50}, {2, 4, 2}, tower);
  select_inst(tower);
  make_prefab();
  ASSERT_TRUE(host.file("prefabs/Tower.prefab"));
  aim({0, 30, 20}, {3.3f, 1, -2.6f});
  drop("prefabs/Tower.prefab");
  Instance *copy = g_sel.sel;
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, tower);
  EXPECT_EQ(copy->parent, world());
  float mn[3], mx[3];
  int found = 0;
  bounds_rec(copy, mn, mx, &found);
  ASSERT_TRUE(found);
  // The copy's box runs x 48..52 and z 48..52: centred on (3, -3), its bottom at y 1.
  EXPECT_NEAR((mn[0] + mx[0]) / 2, 3, 1e-4);
  EXPECT_NEAR((mn[2] + mx[2]) / 2, -3, 1e-4);
  EXPECT_NEAR(mn[1], 1, 1e-3);
  EXPECT_TRUE(host.noted(CON_INFO, "Placed a copy of the prefab Tower."));
  (void)floor;
}

} // namespace
