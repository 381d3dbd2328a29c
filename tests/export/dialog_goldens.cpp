// dialog_goldens.cpp - The Export dialog, and the Publish dialog before and while hosting, drawn
// headless (EGL) and compared with their golden pictures by the graphics tests' rule. With
// VEK_DIALOG_WINDOW set they are drawn through a real window instead (run under Xvfb), against
// the same pictures. The hosting picture starts the stand-in engine program.
#include "dialog_host.h"
#include "golden_host.h"

#include "process.h"

namespace {

struct DialogGolden : GoldenHost<DialogHost> {
  void SetUp() override {
    DialogHost::SetUp();
    ASSERT_TRUE(open_real_window("VEK_DIALOG_WINDOW", "dialog golden"));
    gfx_input_mouse_move(2, 2); // hovering nothing
  }
  void expect_golden(const char *name) {
    GoldenHost::expect_golden(std::string(VEK_EXPORT_TEST_DIR) + "/goldens", "export", name);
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
