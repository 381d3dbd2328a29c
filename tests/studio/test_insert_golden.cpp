// test_insert_golden.cpp - The Insert Object window filtered by a typed search ("light": the
// Lights heading with its three rows, then Effects with Highlight), a row hovered, drawn against a
// committed picture on headless OpenGL and (a test of its own) in a window under Xvfb.
// VEK_WRITE_GOLDEN=1 writes the picture instead of comparing (look at it before committing).
#include "studio.h"

#include "assets.h"
#include "gfx_test.h"
#include "smoke_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(InsertGolden, TheWindowFiltered) {
  const char *backend = std::getenv("VEK_GFX");
  if (!backend || !*backend) gfx_set_backend(GFX_BACKEND_HEADLESS);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(560, 600, "insert golden");
  ASSERT_TRUE(IsWindowReady()) << "no OpenGL window or headless context";
  ASSERT_TRUE(gfx_has_gl());
  smoke_keep_driver_loaded();
  gfx_clock_set(20);
  g_studio = StudioState{};
  g_field = StudioField{};
  g_studio.font = LoadFontEx("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 36, nullptr, 0);
  SetTextureFilter(g_studio.font.texture, TEXTURE_FILTER_BILINEAR);

  // No game: the window inserts into World. The panel's corner is (50, 20); the mouse rests on
  // the second row (SpotLight).
  open_insert(nullptr);
  auto frame = [](bool shot) {
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(UI_WINDOW);
    g_studio.frameNo++;
    g_studio.mouseTaken = 0;
    draw_insert_window();
    Image img{};
    if (shot) img = LoadImageFromScreen();
    EndDrawing();
    return img;
  };
  gfx_input_mouse_move(300, 20 + 64 + 24 + 22 + 11);
  frame(false);
  for (const char *c = "light"; *c; c++) gfx_input_char(*c);
  frame(false);
  Image shot = frame(true);
  EXPECT_EQ(g_studio.insertOpen, 1);

  const std::string ref = VEK_STUDIO_TEST_DIR "/insert/insert_filtered.png";
  const char *write = std::getenv("VEK_WRITE_GOLDEN");
  if (write && *write) ExportImage(shot, ref.c_str());
  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, ref.c_str(), "insert_filtered_actual.png", &why)) << why;
  UnloadImage(shot);

  g_studio.insertOpen = 0;
  g_studio.activeField = -1;
  UnloadFont(g_studio.font);
  g_studio = StudioState{};
  g_field = StudioField{};
  asset_unload_fonts();
  gfx_clock_release();
  CloseWindow();
}

} // namespace
