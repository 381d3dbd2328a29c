// test_anim_play.cpp - The Animation tab around a test run: a posed character goes back to its
// rest pose when another tab shows, in the world file a save writes, in the world file Play
// writes for the engine program, and for as long as the test runs; the preview poses it again
// afterwards. Play goes to the fake engine program.
#include "anim_host.h"

#include "link.h"
#include "process.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct AnimPlayTest : ::testing::Test {
  std::string old_cwd;
  static void SetUpTestSuite() { AnimHost::start(); }
  static void TearDownTestSuite() { AnimHost::stop(); }
  void SetUp() override {
    AnimHost::reset();
    link_reset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    // Play writes studio_link/ in the working directory, and the engine program runs there.
    ASSERT_EQ(chdir(AnimHost::host.root.c_str()), 0);
    setenv("VEK_ENGINE", (std::string(VEK_STUDIO_TEST_DIR) + "/../standins/fake_engine.py").c_str(), 1);
  }
  void TearDown() override {
    plat_stop();
    link_reset();
    unsetenv("VEK_ENGINE");
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
  }

  // The Position and Orientation of the part named name as the game's World.json holds them:
  // the numbers of the first "Position" and "Orientation" members after its Name.
  static bool saved_pose(const char *name, float pos[3], float rot[3]) {
    std::ifstream in(AnimHost::host.game + "/World.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const size_t at = text.find(std::string("\"") + name + "\"");
    if (at == std::string::npos) return false;
    auto numbers = [&](const char *member, float out[3]) {
      size_t m = text.find(member, at);
      if (m == std::string::npos) return false;
      const char *p = text.c_str() + text.find('[', m) + 1;
      for (int i = 0; i < 3; i++) {
        char *end = nullptr;
        out[i] = strtof(p, &end);
        if (end == p) return false;
        p = end;
        while (*p == ',' || *p == ' ') p++;
      }
      return true;
    };
    return numbers("\"Position\"", pos) && numbers("\"Orientation\"", rot);
  }
};

// The Right Arm at rest is at (1.5, 3, 0), unturned; Swing 90 turns it about its shoulder, the
// top centre (1.5, 4, 0), so its centre, 1 below the shoulder, goes to (1.5, 4, -1).
TEST_F(AnimPlayTest, TabChangeSaveAndPlayLeaveTheWorldInTheRestPose) {
  Instance *rig = AnimHost::rig();
  Instance *arm = inst_find_child(rig, "Right Arm");
  select_inst(arm);
  AnimKey &k = g_anim.akeys[g_anim.nAKeys++];
  k = AnimKey{};
  k.pose[2][0] = 90; // Right Arm, Swing
  auto posed = [&] { return g_anim.animPosed == 1 && std::fabs(arm->position[2] + 1) < 1e-4f; };
  auto at_rest = [&] {
    return g_anim.animPosed == 0 && arm->position[0] == 1.5f && arm->position[1] == 3 && arm->position[2] == 0 &&
           arm->orientation[0] == 0 && arm->orientation[1] == 0 && arm->orientation[2] == 0;
  };
  auto file_at_rest = [&] {
    float pos[3], rot[3];
    return saved_pose("Right Arm", pos, rot) && pos[0] == 1.5f && pos[1] == 3 && pos[2] == 0 && rot[0] == 0 &&
           rot[1] == 0 && rot[2] == 0;
  };
  AnimHost::frame();
  ASSERT_TRUE(posed());

  // Another tab.
  g_studio.bottomTab = TAB_STATES;
  AnimHost::frame();
  EXPECT_TRUE(at_rest());
  g_studio.bottomTab = TAB_ANIMATION;
  AnimHost::frame();
  ASSERT_TRUE(posed());

  // A save, while posed.
  ASSERT_EQ(save_game(), 1);
  EXPECT_TRUE(file_at_rest());
  AnimHost::frame();
  ASSERT_TRUE(posed());

  // Play saves the world for the engine program (made anew here, so this is Play's file) and the
  // preview leaves the character alone while the test runs.
  std::filesystem::remove(AnimHost::host.game + "/World.json");
  play();
  ASSERT_TRUE(plat_running());
  EXPECT_TRUE(file_at_rest());
  for (int i = 0; i < 5; i++) {
    AnimHost::frame();
    EXPECT_TRUE(at_rest()) << i;
  }
  stop_test();
  AnimHost::frame();
  EXPECT_TRUE(posed()) << "the preview poses it again once the test ended";
}

} // namespace
