// test_apk_export.cpp - The Android export as a whole: package names, the version code, the
// icons, the user's key over several exports, and the failures that must leave no package.
#include "apk.h"
#include "axml.h"
#include "export_host.h"

#include "instance.h"
#include "writer.h"

#include "raylib.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

const std::string kFixtures = VEK_APK_FIXTURES;

TEST(ApkPackageName, ReasonsInTheirOrder) {
  const std::string longName = "com." + std::string(97, 'a'); // 101 bytes
  const std::string longest = longName.substr(0, 100);
  const struct {
    const char *name;
    const char *reason; // null: accepted
  } cases[] = {
      {"", "the package name is empty (like com.yourname.yourgame)"},
      {longName.c_str(), "the package name is too long"},
      {"com..game", "the package name has an empty part"},
      {".com.game", "the package name has an empty part"},
      {"com.1game", "each part of the package name must start with a letter"},
      {"com.my-game", "the package name can only have letters, numbers, _ and dots"},
      {"com.game.", "the package name can't end with a dot"},
      {"game", "the package name needs at least two parts (like com.yourgame)"},
      // The first problem from the left wins: the empty part comes before the bad character.
      {"com..my-game", "the package name has an empty part"},
      {"com.Example.Game_1", nullptr},
      {longest.c_str(), nullptr},
  };
  for (const auto &c : cases) {
    const char *got = apk_package_problem(c.name);
    EXPECT_STREQ(got ? got : "(accepted)", c.reason ? c.reason : "(accepted)") << c.name;
  }
  EXPECT_STREQ(apk_package_problem(nullptr), "the package name is empty (like com.yourname.yourgame)");
}

TEST(ApkPackageName, Derived) {
  const std::string a200(200, 'a');
  const std::string a112(112, 'a'), a113(113, 'a');
  const struct {
    const char *company, *product, *game;
    std::string want;
  } cases[] = {
      {"", "My Game!", "Tiny", "com.vek.mygame"},
      {nullptr, nullptr, "Tiny", "com.vek.tiny"},
      {"2D Works", "Quest", "Tiny", "com.g2dworks.quest"},
      {"Small Studio", "!!!", "Tiny", "com.smallstudio.g"},
      {"!!!", "Tiny", "Tiny", "com.n.tiny"},
      // Room runs out: a character goes in while the name has at most 117, so 118 in all.
      {a200.c_str(), "x", "Tiny", "com." + std::string(114, 'a')},
      // 116 after the company; the dot makes 117, then "g9" goes in as one (119).
      {a112.c_str(), "9z", "Tiny", "com." + a112 + ".g9"},
      // 117 after the company: the product's dot still goes in (118) but nothing after it, so
      // the dot goes again rather than end the name.
      {a113.c_str(), "!!!", "Tiny", "com." + a113},
  };
  for (const auto &c : cases) {
    char out[120];
    memset(out, 'x', sizeof out);
    android_package_from(c.company, c.product, c.game, out);
    EXPECT_EQ(std::string(out), c.want) << (c.company ? c.company : "(null)");
  }
}

TEST(ApkAssets, NewListKeepsTheTemplatesLinesAndEndsWithThePack) {
  const struct {
    std::string old, want;
  } cases[] = {
      {"1700000000\nruntime/prelude.vek\nold.pack\n", "runtime/prelude.vek\nold.pack\ngame.pack\n"},
      {"1700000000\nno/newline/at/end", "no/newline/at/end\ngame.pack\n"},
      {"only a first line", "game.pack\n"},
      {"", "game.pack\n"},
  };
  for (const auto &c : cases) {
    ApkEntry e{};
    ASSERT_TRUE(apk_entry_stored(&e, "assets/vek_assets.txt", std::vector<uint8_t>(c.old.begin(), c.old.end())));
    // 2^32 + 5 seconds: the low 32 bits are 5. 2^31 + 1: as signed 32 bits, -2147483647.
    EXPECT_EQ(apk_assets_text(&e, (time_t)4294967301LL), "5\n" + c.want);
    EXPECT_EQ(apk_assets_text(&e, (time_t)2147483649LL), "-2147483647\n" + c.want);
  }
}

std::vector<uint8_t> read_bytes(const std::string &path) {
  const std::string s = read_text(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The entries of a zip held in bytes (which must stay alive while they are used).
std::vector<ApkEntry> zip_entries(const std::vector<uint8_t> &bytes) {
  std::vector<ApkEntry> entries;
  std::string err;
  EXPECT_TRUE(apk_zip_read(bytes.data(), bytes.size(), "the package", entries, err)) << err;
  return entries;
}

const ApkEntry *find(const std::vector<ApkEntry> &entries, const char *name) {
  for (const ApkEntry &e : entries)
    if (strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

std::vector<uint8_t> entry_bytes(const ApkEntry *e) {
  EXPECT_NE(e, nullptr);
  if (!e) return {};
  std::vector<uint8_t> out;
  if (e->method == 8) EXPECT_TRUE(apk_inflate(e, out)) << e->name;
  else out.assign(e->data, e->data + e->csize);
  return out;
}

struct ApkExport : ExportHost {
  std::string keyFile;
  void SetUp() override {
    ExportHost::SetUp();
    fs::copy_file(kFixtures + "/vekgame.apk", "vekgame.apk");
    fs::create_directories("user");
    setenv("VEK_USER_DIR", (root + "/user").c_str(), 1);
    keyFile = root + "/user/vek_android_key.txt";
    open_tiny();
    g_apk_save_game = engine_save_world;
  }
  void TearDown() override {
    unsetenv("VEK_USER_DIR");
    ExportHost::TearDown();
  }
  static double code() { return P_num(engine_service("PlayerSetup"), prop_intern("AndroidVersionCode")); }
  static void set_code(double v) { prop_edit(engine_service("PlayerSetup"), prop_intern("AndroidVersionCode"))->v[0] = v; }
  // Writes the template without the entries named in drop, as vekgame.apk.
  static void template_without(const std::vector<std::string> &drop) {
    const std::vector<uint8_t> bytes = read_bytes(kFixtures + "/vekgame.apk");
    std::vector<ApkEntry> in = zip_entries(bytes), out;
    for (ApkEntry &e : in)
      if (std::find(drop.begin(), drop.end(), e.name) == drop.end()) out.push_back(std::move(e));
    ByteBuf zip;
    uint32_t cd, cdSize;
    std::string err;
    ASSERT_TRUE(apk_zip_write(out.data(), out.size(), zip, &cd, &cdSize, err)) << err;
    write_text("vekgame.apk", std::string(zip.begin(), zip.end()));
  }
  static void export_once() {
    logged().clear();
    export_apk();
  }
};

TEST_F(ApkExport, WholePackageThenTheKeyIsReused) {
  const time_t before = time(nullptr);
  export_once();
  const time_t after = time(nullptr);
  // Tiny's PlayerSetup: Company "Small Studio", ProductName "Tiny Quest", Version "1.2.3".
  EXPECT_TRUE(said(CON_INFO, "Exported exports/Tiny.apk (com.smallstudio.tinyquest, version 1.2.3, 1). Copy it"));
  EXPECT_TRUE(said(CON_WARN, "A key for signing your Android apps was made: " + keyFile + ". Keep a copy"));
  EXPECT_EQ(code(), 2);
  EXPECT_FALSE(said(CON_ERROR, ""));
  struct stat st;
  ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists("exports/Tiny.pack.tmp"));

  const std::vector<uint8_t> tmplBytes = read_bytes(kFixtures + "/vekgame.apk"), apk = read_bytes("exports/Tiny.apk");
  const std::vector<ApkEntry> tmpl = zip_entries(tmplBytes), out = zip_entries(apk);
  // The template's entries in their order, less the old signature and game pack; the new pack last.
  std::vector<std::string> want, got;
  for (const ApkEntry &e : tmpl)
    if (strncmp(e.name, "META-INF/", 9) != 0 && strcmp(e.name, "assets/game.pack") != 0) want.push_back(e.name);
  want.push_back("assets/game.pack");
  for (const ApkEntry &e : out) got.push_back(e.name);
  EXPECT_EQ(got, want);
  // Without an Icon the template's icons stay, byte for byte, and nothing is said about them.
  for (const char *name : {"res/mipmap-xxxhdpi-v4/ic_launcher.png", "res/mipmap-mdpi-v4/ic_launcher_foreground.png",
                           "res/mipmap-hdpi-v4/splash.png"})
    EXPECT_EQ(entry_bytes(find(out, name)), entry_bytes(find(tmpl, name))) << name;
  EXPECT_FALSE(said(CON_WARN, "The icon"));

  const std::string assets = [&] {
    const std::vector<uint8_t> b = entry_bytes(find(out, "assets/vek_assets.txt"));
    return std::string(b.begin(), b.end());
  }();
  const size_t nl = assets.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const long long stamp = atoll(assets.substr(0, nl).c_str());
  EXPECT_TRUE(stamp >= (long long)before && stamp <= (long long)after) << assets;
  EXPECT_EQ(assets.substr(nl + 1), "runtime/prelude.vek\nold.pack\ngame.pack\n");

  // The game pack: stored, and a pack the engine reads, holding the game and the runtime scripts.
  const ApkEntry &pack = out.back();
  EXPECT_EQ(pack.method, 0u);
  write_text("pack.bin", std::string(pack.data, pack.data + pack.csize));
  const std::vector<std::string> names = pack_names("pack.bin");
  EXPECT_NE(std::find(names.begin(), names.end(), "game/World.json"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "runtime/a.vek"), names.end());

  // Again: the same key, no word of a new one, the next version code.
  const std::string key = read_text(keyFile);
  export_once();
  EXPECT_TRUE(said(CON_INFO, "(com.smallstudio.tinyquest, version 1.2.3, 2)"));
  EXPECT_FALSE(said(CON_WARN, "A key for signing"));
  EXPECT_EQ(read_text(keyFile), key);
  EXPECT_EQ(code(), 3);

  // The key file deleted: a new key, and the warning once more.
  fs::remove(keyFile);
  export_once();
  EXPECT_TRUE(said(CON_WARN, "A key for signing your Android apps was made"));
  EXPECT_TRUE(fs::exists(keyFile));
  EXPECT_NE(read_text(keyFile), key);
}

TEST_F(ApkExport, VersionCode) {
  // The integer part when it is at least 1, else 1; after a success the code used plus one.
  const struct {
    double stored;
    int used;
    double after;
  } cases[] = {{0, 1, 2}, {-3, 1, 2}, {7.9, 7, 8}, {2100000000, 2100000000, 2100000001}};
  for (const auto &c : cases) {
    set_code(c.stored);
    export_once();
    EXPECT_TRUE(said(CON_INFO, "version 1.2.3, " + std::to_string(c.used) + ")")) << c.stored;
    EXPECT_EQ(code(), c.after) << c.stored;
  }
  // Past Android's limit: refused, and nothing changes.
  set_code(2100000001);
  export_once();
  EXPECT_TRUE(said(CON_ERROR, "Android export: the version code is too big"));
  EXPECT_EQ(code(), 2100000001);
}

TEST_F(ApkExport, IconsReplaceTheLauncherIconsOfEveryDensity) {
  // A red 30 x 20 picture: stretched square, never cut.
  Image pic = GenImageColor(30, 20, Color{200, 10, 10, 255});
  ASSERT_TRUE(ExportImage(pic, "games/Tiny/icon.png"));
  UnloadImage(pic);
  set_ps("Icon", "icon.png");
  export_once();
  EXPECT_FALSE(said(CON_WARN, "The icon"));
  const std::vector<uint8_t> tmplBytes = read_bytes(kFixtures + "/vekgame.apk"), apk = read_bytes("exports/Tiny.apk");
  const std::vector<ApkEntry> tmpl = zip_entries(tmplBytes), out = zip_entries(apk);
  // Sizes by hand: s the launcher size, a = 9s/4, i = 2a/3.
  const struct {
    const char *folder;
    int s, a, i;
  } dens[] = {{"res/mipmap-mdpi-v4/", 48, 108, 72},   {"res/mipmap-hdpi-v4/", 72, 162, 108},
              {"res/mipmap-xhdpi-v4/", 96, 216, 144}, {"res/mipmap-xxhdpi-v4/", 144, 324, 216},
              {"res/mipmap-xxxhdpi-v4/", 192, 432, 288}};
  for (const auto &d : dens) {
    for (int kind = 0; kind < 3; kind++) {
      const std::string name = std::string(d.folder) + (const char *[]){"ic_launcher.png", "ic_launcher_foreground.png",
                                                                         "ic_launcher_background.png"}[kind];
      const ApkEntry *e = find(out, name.c_str());
      ASSERT_NE(e, nullptr) << name;
      EXPECT_EQ(e->method, 0u) << name;
      Image img = LoadImageFromMemory(".png", e->data, (int)e->csize);
      ASSERT_NE(img.data, nullptr) << name;
      const int side = kind == 0 ? d.s : d.a;
      EXPECT_EQ(img.width, side) << name;
      EXPECT_EQ(img.height, side) << name;
      const Color corner = GetImageColor(img, 0, 0), centre = GetImageColor(img, side / 2, side / 2);
      if (kind == 0) {
        EXPECT_TRUE(corner.r == 200 && corner.a == 255) << name;
      }
      if (kind == 1) {
        // Transparent around the inner square, the picture inside it.
        EXPECT_EQ(corner.a, 0) << name;
        EXPECT_TRUE(centre.r == 200 && centre.a == 255) << name;
        const int edge = (d.a - d.i) / 2;
        EXPECT_EQ(GetImageColor(img, edge - 1, side / 2).a, 0) << name;
        EXPECT_EQ(GetImageColor(img, edge + 1, side / 2).a, 255) << name;
      }
      if (kind == 2) {
        EXPECT_TRUE(corner.r == 255 && corner.g == 255 && corner.b == 255 && corner.a == 255) << name;
      }
      UnloadImage(img);
    }
  }
  // Another picture in a density folder is copied as it was.
  EXPECT_EQ(entry_bytes(find(out, "res/mipmap-hdpi-v4/splash.png")), entry_bytes(find(tmpl, "res/mipmap-hdpi-v4/splash.png")));
}

TEST_F(ApkExport, UnusableIconsWarnAndTheTemplatesStay) {
  write_text("outside.png", "not read");
  for (const char *icon : {"../../outside.png", "missing.png", "World.json"}) {
    set_ps("Icon", icon);
    export_once();
    EXPECT_TRUE(said(CON_WARN, std::string("The icon ") + icon + " couldn't be read: the app gets Vek's.")) << icon;
    EXPECT_TRUE(said(CON_INFO, "Exported exports/Tiny.apk")) << icon;
    const std::vector<uint8_t> tmplBytes = read_bytes(kFixtures + "/vekgame.apk"), apk = read_bytes("exports/Tiny.apk");
    const std::vector<ApkEntry> tmpl = zip_entries(tmplBytes), out = zip_entries(apk);
    EXPECT_EQ(entry_bytes(find(out, "res/mipmap-xhdpi-v4/ic_launcher.png")),
              entry_bytes(find(tmpl, "res/mipmap-xhdpi-v4/ic_launcher.png")))
        << icon;
  }
}

TEST_F(ApkExport, FailuresLeaveNoPackageAndTheVersionCode) {
  const struct {
    const char *what;
    std::function<void()> setup;
    std::string message;
    int level;
  } cases[] = {
      {"no template", [] { fs::remove("vekgame.apk"); },
       "Android export needs vekgame.apk next to Vek Studio (run build_android.bat).", CON_ERROR},
      {"not a zip", [] { write_text("vekgame.apk", std::string(100, 'z')); },
       "Android export: vekgame.apk isn't a working app file", CON_ERROR},
      {"bad package", [] { set_ps("AndroidPackage", "com..game"); },
       "Package name com..game: the package name has an empty part.", CON_ERROR},
      {"damaged key", [this] { write_text(keyFile, "n=12\n"); },
       "Android export: your signing key (" + keyFile + ") is damaged: restore your copy of it", CON_ERROR},
      {"no asset list", [] { template_without({"assets/vek_assets.txt"}); },
       "Android export: the template has no assets/vek_assets.txt (rebuild it with build_android.bat)", CON_ERROR},
  };
  for (const auto &c : cases) {
    fs::copy_file(kFixtures + "/vekgame.apk", "vekgame.apk", fs::copy_options::overwrite_existing);
    set_ps("AndroidPackage", "");
    fs::remove(keyFile);
    c.setup();
    export_once();
    EXPECT_TRUE(said(c.level, c.message)) << c.what << ": " << (logged().empty() ? "" : logged().back().second);
    EXPECT_FALSE(fs::exists("exports/Tiny.apk")) << c.what;
    EXPECT_FALSE(said(CON_INFO, "Exported")) << c.what;
    EXPECT_EQ(code(), 1) << c.what;
  }
  // The damaged key file is never replaced.
  write_text(keyFile, "n=12\n");
  export_once();
  EXPECT_EQ(read_text(keyFile), "n=12\n");
}

TEST_F(ApkExport, AKeyMadeByAFailedExportIsKeptAndUsedNext) {
  template_without({"assets/vek_assets.txt"});
  export_once();
  EXPECT_TRUE(said(CON_ERROR, "Android export: the template has no assets/vek_assets.txt"));
  ASSERT_TRUE(fs::exists(keyFile));
  // The warning about the new key comes only with a package.
  EXPECT_FALSE(said(CON_WARN, "A key for signing"));
  const std::string key = read_text(keyFile);

  fs::copy_file(kFixtures + "/vekgame.apk", "vekgame.apk", fs::copy_options::overwrite_existing);
  export_once();
  EXPECT_TRUE(said(CON_INFO, "Exported exports/Tiny.apk"));
  EXPECT_FALSE(said(CON_WARN, "A key for signing"));
  EXPECT_EQ(read_text(keyFile), key);
}

TEST_F(ApkExport, ChosenPackageAndAFailedRewriteKeepTheLastPackage) {
  set_ps("AndroidPackage", "com.Example.Game_1");
  export_once();
  EXPECT_TRUE(said(CON_INFO, "(com.Example.Game_1, version 1.2.3, 1)"));
  const std::string first = read_text("exports/Tiny.apk");
  // A template whose manifest is gone cannot be rewritten: the last good package stays.
  template_without({"AndroidManifest.xml"});
  export_once();
  EXPECT_TRUE(said(CON_ERROR, "Android export: the template's manifest isn't the one Vek expects"));
  EXPECT_FALSE(said(CON_INFO, "Exported"));
  EXPECT_EQ(read_text("exports/Tiny.apk"), first);
  EXPECT_EQ(code(), 2);
}

} // namespace

namespace {

TEST_F(ApkExport, WithoutPlayerSetupTheCodeIsOneAndStaysMissing) {
  inst_destroy(g_engine.L, engine_service("PlayerSetup"));
  ASSERT_EQ(engine_service("PlayerSetup"), nullptr);
  export_once();
  // No Company or ProductName: "vek" and the game's name; no Version: "1.0".
  EXPECT_TRUE(said(CON_INFO, "Exported exports/Tiny.apk (com.vek.tiny, version 1.0, 1)"));
  EXPECT_EQ(engine_service("PlayerSetup"), nullptr);
}

} // namespace
