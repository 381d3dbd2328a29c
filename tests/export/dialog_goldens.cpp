// dialog_goldens.cpp - The Export dialog, and the Publish dialog before and while hosting, drawn
// headless (EGL) and compared with their golden pictures by the graphics tests' rule. With
// VEK_DIALOG_WINDOW set they are drawn through a real window instead (run under Xvfb), against
// the same pictures. The hosting picture starts the stand-in engine program.
#include "dialog_host.h"

#include "process.h"
#include "smoke_scene.h"

#include <chrono>
#include <thread>

namespace {

struct DialogGolden : DialogHost {
  void SetUp() override {
    DialogHost::SetUp();
    CloseWindow();
    gfx_set_backend(getenv("VEK_DIALOG_WINDOW") ? GFX_BACKEND_WINDOW : GFX_BACKEND_HEADLESS);
    InitWindow(1000, 760, "dialog golden");
    ASSERT_TRUE(IsWindowReady());
    gfx_input_mouse_move(2, 2); // hovering nothing
  }
  void TearDown() override {
    DialogHost::TearDown();
    gfx_set_backend(GFX_BACKEND_CAPTURE);
  }
  // One frame of the dialog over the window's colour; the picture matches the golden NAME.png.
  void expect_golden(const char *name) {
    frame([&] {});
    gfx_input_poll();
    BeginDrawing();
    ClearBackground({34, 34, 36, 255});
    g_studio.mouseTaken = 0;
    draw_export_dialog();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    const std::string golden = std::string(VEK_EXPORT_TEST_DIR) + "/goldens/" + name + ".png";
    const std::string actual = root + "/../export_" + name + ".png";
    std::string why;
    EXPECT_TRUE(smoke_matches_reference(shot, golden.c_str(), actual.c_str(), &why)) << name << ": " << why;
    UnloadImage(shot);
  }
};

TEST_F(DialogGolden, ExportDialog) {
  new_game("Golden", 0);
  ps_set_str("ProductName", "Tiny Quest");
  ps_set_str("Company", "Small Studio");
  ps_set_str("Version", "1.2.3");
  g_studio.exportAsk = 1;
  expect_golden("export");
}

TEST_F(DialogGolden, PublishBeforeHosting) {
  write(user + "/vek_profile.txt", "user=bob\n");
  new_game("Golden", 0);
  g_studio.exportAsk = 2;
  draw_frame();
  g_pub.pubHow = 2;   // the tunnel's note in orange
  g_pub.pubAccess = 1; // the names field with its placeholder
  expect_golden("publish_idle");
}

TEST_F(DialogGolden, PublishWhileHosting) {
  setenv("VEK_ENGINE", VEK_FAKE_ENGINE, 1);
  write(user + "/vek_profile.txt", "user=bob\nname=Bobby\n");
  new_game("Golden", 0);
  g_studio.exportAsk = 2;
  draw_frame();
  g_pub.pubHow = 1;
  click(168 + 100, 492 + 16); // Start hosting
  unsetenv("VEK_ENGINE");
  ASSERT_EQ(g_pub.hosting, 1);
  // Reachable only on the Wi-Fi, with the reason in orange.
  write("studio_link/host.txt", "QUICK7\n192.168.1.20:7777\n3\n\nthe router refused the port\n0\n");
  later(1);
  gfx_input_mouse_move(2, 2);
  expect_golden("publish_hosting");
}

} // namespace
