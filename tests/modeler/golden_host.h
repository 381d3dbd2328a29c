// golden_host.h - The modeler's frame drawn on headless OpenGL or, with VEK_GFX=window, in a window
// under Xvfb, and compared with committed goldens: at most 1 pixel in 200 may differ by more than
// 4 in a channel. VEK_WRITE_GOLDEN=1 writes them anew.
#pragma once

#include "frame_host.h"

#include "smoke_scene.h"

#include <algorithm>
#include <cstdlib>
#include <string>

const char *plat_font_path(); // the platform's interface font (its header's name is the modeler's too)

// Pixels whose worst channel differs by more than 4, as a share of all; -1 for another size.
inline double off_share(const Image &a, const Image &b) {
  if (a.width != b.width || a.height != b.height) return -1;
  Image x = ImageCopy(a), y = ImageCopy(b);
  ImageFormat(&x, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  ImageFormat(&y, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  const unsigned char *p = (const unsigned char *)x.data, *q = (const unsigned char *)y.data;
  long off = 0, n = (long)a.width * a.height;
  for (long i = 0; i < n; i++) {
    int worst = 0;
    for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(p[i * 4 + c] - q[i * 4 + c]));
    off += worst > 4;
  }
  UnloadImage(x);
  UnloadImage(y);
  return (double)off / n;
}

struct FrameGolden : ::testing::Test {
  inline static FrameHost host;
  inline static Font font{};
  static void SetUpTestSuite() {
    const char *backend = std::getenv("VEK_GFX");
    host.start(backend && *backend ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS, 1500, 900);
    ASSERT_TRUE(gfx_has_gl()) << "no OpenGL window or headless context";
    smoke_keep_driver_loaded();
    const char *path = plat_font_path();
    ASSERT_NE(path, nullptr) << "the interface font (DejaVu Sans) is missing";
    font = LoadFontEx(path, 36, nullptr, 0);
    SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
  }
  static void TearDownTestSuite() {
    // Each suite loads its own font; one whose set-up stopped early has none to unload.
    UnloadFont(font);
    font = Font{};
    host.stop();
  }
  void SetUp() override {
    std::filesystem::remove_all(host.dir + "/models");
    g_model.xray = 0, g_model.mirrorX = 0, g_model.snapOn = 1;
    g_model.knifeOn = 0, g_model.knifeDrag = 0;
    g_ui_scale = 1;
    g_panel = PanelState{}; // the side panel as the program starts
    g_colour = ColourState{};
    char err[300] = "";
    input_reset();
    ASSERT_EQ(modeler_open(host.dir.c_str(), nullptr, font, 15, err, sizeof err), 1) << err;
    host.area = {0, 0, 1500, 900};
    gfx_input_mouse_move(700, 600);
    host.frame();
  }
  void TearDown() override {
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    host.frame();
    g_model.isOpen = 0;
    g_ui_scale = 1;
  }
  static void check(const char *name) {
    Image shot{};
    host.frame(&shot);
    const std::string ref = std::string(VEK_MODELER_TEST_DIR) + "/frame/" + name + ".png";
    const char *write = std::getenv("VEK_WRITE_GOLDEN");
    if (write && *write) ExportImage(shot, ref.c_str());
    Image want = LoadImage(ref.c_str());
    const double off = IsImageValid(want) ? off_share(shot, want) : -1;
    if (off < 0 || off > 0.005) ExportImage(shot, (std::string(name) + "_actual.png").c_str());
    EXPECT_GE(off, 0) << name << ": no golden of this size at " << ref;
    EXPECT_LE(off, 0.005) << name << ": " << off * 100 << " % of the pixels differ by more than 4";
    UnloadImage(want);
    UnloadImage(shot);
  }
};
