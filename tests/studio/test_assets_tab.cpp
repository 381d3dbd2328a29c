// test_assets_tab.cpp - The Assets tab as the user works it: the filter chips, a tile pressed
// and dragged onto the world, a sound tile's preview through the disk audio driver, files
// dropped on the window, and the tab's picture with every kind of tile (a golden, headless).
#include "view_host.h"

#include "assetfiles.h"
#include "assets.h"
#include "files.h"
#include "raylib_audio.h"
#include "smoke_scene.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A mono 16-bit WAV of n samples of a quiet square wave at 8000 Hz.
std::string wav_bytes(int n) {
  auto u32 = [](uint32_t v) { return std::string((const char *)&v, 4); };
  auto u16 = [](uint16_t v) { return std::string((const char *)&v, 2); };
  std::string data;
  for (int i = 0; i < n; i++) data += u16((uint16_t)((i / 20) % 2 ? 2000 : -2000));
  return "RIFF" + u32(36 + (uint32_t)data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) +
         u16(2) + u16(16) + "data" + u32((uint32_t)data.size()) + data;
}

// One file of every kind, and a picture that does not load.
void write_kinds(const std::string &game) {
  fs::create_directories(game + "/images");
  fs::create_directories(game + "/sounds");
  fs::create_directories(game + "/models");
  fs::create_directories(game + "/prefabs");
  Image img = GenImageChecked(64, 32, 8, 8, Color{230, 120, 40, 255}, Color{250, 220, 90, 255});
  ExportImage(img, (game + "/images/tiles.png").c_str());
  UnloadImage(img);
  scratch_write(game + "/images/broken.png", "not a picture");
  scratch_write(game + "/sounds/beep.wav", wav_bytes(48000));
  scratch_write(game + "/models/crate.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  scratch_write(game + "/prefabs/Lamp_post_with_a_long_name.prefab", R"({"format": "vek-world", "version": 1, "Items": []})");
  scratch_write(game + "/notes.md", "# notes\n");
}

// The disk driver of the audio layer writes the mix to a file instead of a sound card.
void use_disk_audio(const std::string &root) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (root + "/audio.raw").c_str(), 1);
}

constexpr Rectangle kPanel = {0, 160, 640, 200};

struct AssetsTab : ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    write_kinds(host.game);
    g_assets.assetFilter = -1;
    g_assets.assetSearch[0] = 0;
    g_assets.assetSel = -1;
    g_studio.btScroll[TAB_ASSETS] = 0;
    g_studio.bottomTab = TAB_ASSETS;
    g_studio.viewRect = {0, 0, 640, 160};
    list_assets();
  }
  // The caches hold this window's textures and models: a later window must not draw with them.
  void TearDown() override {
    assets_stop_preview();
    asset_unload_all();
    g_studio.gamedir[0] = 0;
  }
  // One frame of the shell's order for the tab: the bottom panel, then the asset drag.
  static void frame() {
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_bottom_panel(kPanel);
    asset_drag_step();
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
  }
  static int index_of(const char *path) {
    for (int i = 0; i < g_assets.nAssets; i++)
      if (strcmp(g_assets.assets[i].path, path) == 0) return i;
    return -1;
  }
  // The centre of the tile in slot at of the grid (the panel's content starts 23 below its top;
  // the grid 40 below that, tiles 4 lower, 104 across and 126 down, 6 to a row of 640).
  static Vector2 tile(int at) {
    return {12 + (at % 6) * 104.0f + 48, kPanel.y + 23 + 40 + 4 + (at / 6) * 126.0f + 48};
  }
  static void press(Vector2 p) {
    gfx_input_mouse_move(p.x, p.y);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame();
  }
  static void release() {
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
  }
};

// A chip chooses the kind shown and scrolls the grid back to its top.
TEST_F(AssetsTab, ChipsChooseTheKind) {
  const char *chips[] = {"All", "Pictures", "Sounds", "Models", "Prefabs", "Other"};
  float x = 12;
  for (int k = 0; k < 6; k++) {
    const float w = ui_text_w(chips[k], 14) + 20;
    g_studio.btScroll[TAB_ASSETS] = 30;
    press({x + w / 2, kPanel.y + 23 + 8 + 12});
    release();
    EXPECT_EQ(g_assets.assetFilter, k - 1) << chips[k];
    EXPECT_EQ(g_studio.btScroll[TAB_ASSETS], 0) << chips[k];
    x += w + 4;
  }
}

// A tile pressed and moved more than 6 units drags its path; released over the view it drops
// into the world (a model becomes a MeshPart). Released over the tab, nothing is placed.
TEST_F(AssetsTab, TileDragsOntoTheWorld) {
  g_assets.assetFilter = 2;
  press(tile(0));
  EXPECT_EQ(g_assets.assetSel, index_of("models/crate.obj"));
  EXPECT_EQ(g_studio.assetPressed, g_assets.assetSel);
  EXPECT_EQ(g_studio.assetDragging, 0) << "not moved yet";
  gfx_input_mouse_move(tile(0).x + 4, tile(0).y);
  frame();
  EXPECT_EQ(g_studio.assetDragging, 0) << "4 units is no drag";
  gfx_input_mouse_move(300, 80);
  frame();
  EXPECT_EQ(g_studio.assetDragging, 1);
  EXPECT_STREQ(g_studio.assetDrag, "models/crate.obj");
  release();
  EXPECT_EQ(g_studio.assetDragging, 0);
  EXPECT_EQ(g_studio.assetPressed, -1);
  EXPECT_STREQ(g_studio.assetDrag, "");
  Instance *mp = ViewHost::find(world(), "crate");
  ASSERT_NE(mp, nullptr);
  EXPECT_STREQ(mp->class_name, "MeshPart");

  studio_destroy(mp);
  press(tile(0));
  gfx_input_mouse_move(tile(0).x + 200, tile(0).y);
  frame();
  EXPECT_EQ(g_studio.assetDragging, 1);
  release();
  EXPECT_EQ(ViewHost::find(world(), "crate"), nullptr) << "released over the tab";
}

// A click on a sound tile plays it (the device opens on the first preview); a click on it again
// only stops it.
TEST_F(AssetsTab, SoundTileTogglesThePreview) {
  use_disk_audio(host.root);
  g_assets.assetFilter = 1;
  press(tile(0));
  release();
  ASSERT_TRUE(IsAudioDeviceReady());
  EXPECT_EQ(g_assets.previewOk, 1);
  EXPECT_STREQ(g_assets.previewName, "sounds/beep.wav");
  EXPECT_TRUE(IsSoundPlaying(g_assets.previewSnd));
  press(tile(0));
  release();
  EXPECT_EQ(g_assets.previewOk, 0);
  EXPECT_STREQ(g_assets.previewName, "");
  CloseAudioDevice();
}

// When another game opens, the tab lists that game's files at its next frame, not 3 seconds
// later, and the old game's sound stops.
TEST_F(AssetsTab, AnotherGameIsListedAtOnce) {
  frame();
  ASSERT_GE(index_of("sounds/beep.wav"), 0);
  g_assets.previewOk = 0;
  const std::string other = host.root + "/Other";
  fs::create_directories(other + "/images");
  scratch_write(other + "/images/only.png", "x");
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", other.c_str());
  frame();
  ASSERT_EQ(g_assets.nAssets, 1);
  EXPECT_STREQ(g_assets.assets[0].path, "images/only.png");
  EXPECT_EQ(g_assets.assetSel, -1);
  fs::remove_all(other);
}

// Files dropped on the window are imported and placed: a picture into images/, a model into a
// folder of its own under models/ and into the world as a MeshPart.
TEST_F(AssetsTab, DroppedFilesAreImported) {
  const std::string pic = host.root + "/dropped.png", model = host.root + "/ship.obj";
  fs::copy_file(host.game + "/images/tiles.png", pic, fs::copy_options::overwrite_existing);
  scratch_write(model, "v 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\n");
  gfx_input_drop_files({pic.c_str(), model.c_str()});
  gfx_input_poll();
  asset_drop_files();
  EXPECT_EQ(host.text("images/dropped.png"), scratch_read(pic));
  EXPECT_TRUE(host.noted(CON_INFO, "Copied dropped.png into images/"));
  EXPECT_EQ(host.text("models/ship/ship.obj"), scratch_read(model));
  EXPECT_TRUE(host.noted(CON_INFO, "Added models/ship/ship.obj as a MeshPart."));
  EXPECT_GE(index_of("images/dropped.png"), 0) << "the list is scanned again";
  EXPECT_GE(index_of("models/ship/ship.obj"), 0);
}

// The tab with a tile of every kind, the sound previewing, the picture hovered: drawn headless
// (or in a window with VEK_GFX=window, under Xvfb) and compared with the committed golden
// (VEK_WRITE_GOLDEN=1 writes it anew).
TEST(AssetsTabGolden, EveryKindOfTileWithASoundPreviewing) {
  ViewHost host;
  const char *backend = std::getenv("VEK_GFX");
  ASSERT_EQ(host.start("vek_assets_golden_", backend && *backend ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS), 1);
  ASSERT_TRUE(gfx_has_gl()) << "headless OpenGL (EGL surfaceless, Mesa) is not available";
  smoke_keep_driver_loaded();
  const char *fontPath = plat_font_path();
  ASSERT_NE(fontPath, nullptr);
  g_studio.font = LoadFontEx(fontPath, 36, nullptr, 0);
  SetTextureFilter(g_studio.font.texture, TEXTURE_FILTER_BILINEAR);
  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
  write_kinds(host.game);
  use_disk_audio(host.root);
  g_studio.bottomTab = TAB_ASSETS;
  g_assets = StudioAssets{};
  list_assets();

  const Rectangle panel = {0, 0, 640, 360};
  auto frame = [&](float mx, float my, bool down) {
    gfx_input_mouse_move(mx, my);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, down);
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(UI_WINDOW);
    g_studio.mouseTaken = 0;
    draw_bottom_panel(panel);
    asset_drag_step();
  };
  // The sound is the fifth tile in the lister's order (notes.md, the two pictures, the model,
  // the prefab, then sounds/); the mouse then rests on the loaded picture.
  int sound = -1;
  for (int i = 0; i < g_assets.nAssets; i++)
    if (strcmp(g_assets.assets[i].path, "sounds/beep.wav") == 0) sound = i;
  ASSERT_EQ(sound, 5);
  const Vector2 at = {12 + 5 * 104.0f + 48, 23 + 40 + 4 + 48};
  frame(at.x, at.y, false);
  EndDrawing();
  frame(at.x, at.y, true);
  EndDrawing();
  frame(at.x, at.y, false);
  EndDrawing();
  ASSERT_EQ(g_assets.previewOk, 1);
  frame(12 + 2 * 104.0f + 48, 23 + 40 + 4 + 48, false);
  EndDrawing();
  frame(12 + 2 * 104.0f + 48, 23 + 40 + 4 + 48, false);
  Image shot = LoadImageFromScreen();
  EndDrawing();
  std::string ref = std::string(VEK_STUDIO_TEST_DIR) + "/assets/tab_every_kind.png";
  const char *write = std::getenv("VEK_WRITE_GOLDEN");
  if (write && *write) ExportImage(shot, ref.c_str());
  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, ref.c_str(), "assets_tab_every_kind_actual.png", &why)) << why;
  UnloadImage(shot);

  assets_stop_preview();
  asset_unload_all();
  CloseAudioDevice();
  UnloadFont(g_studio.font);
  g_studio.font = Font{};
  g_studio.gamedir[0] = 0;
  host.stop();
}

} // namespace
