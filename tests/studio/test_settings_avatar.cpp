// test_settings_avatar.cpp - The default character watcher: UseSetAvatar gives PlayerSetup a
// DefaultCharacter with a body, a BodyColors-only one gets its body in those colours, one with a
// body is left alone, and a failed build is not retried every frame.
#include "settings/host.h"

#include "bridge.h"

#include <cmath>

namespace {

struct AvatarTest : SettingsHost {
  void SetUp() override {
    SettingsHost::SetUp();
    new_game("Avatar", 0);
    g_studio.dirty = 0;
  }
  static Instance *character() { return inst_find_child(setup(), "DefaultCharacter"); }
  // A DefaultCharacter model under PlayerSetup whose children the script text makes (the model
  // is m), then UseSetAvatar on and one frame of the watcher.
  static void character_then_watch(const char *children) {
    const std::string code = std::string("local m = Instance.new('Model') m.Name = 'DefaultCharacter' ") + children +
                             " m.Parent = game:GetService('PlayerSetup')";
    ASSERT_EQ(engine_command(code.c_str()), 1);
    use_set_avatar(1);
    watch_set_avatar();
  }
  static void use_set_avatar(int on) { set_ps("UseSetAvatar", on); }
  static std::vector<std::string> child_names(const Instance *m) {
    std::vector<std::string> out;
    for (int i = 0; i < m->child_count; i++) out.push_back(m->children[i]->name);
    std::sort(out.begin(), out.end());
    return out;
  }
  static void expect_color(const Instance *part, int r, int g, int b) {
    ASSERT_NE(part, nullptr);
    EXPECT_NEAR(part->color[0] * 255, r, 0.5) << part->name;
    EXPECT_NEAR(part->color[1] * 255, g, 0.5) << part->name;
    EXPECT_NEAR(part->color[2] * 255, b, 0.5) << part->name;
  }
};

TEST_F(AvatarTest, NothingHappensWhileUseSetAvatarIsOff) {
  use_set_avatar(0);
  watch_set_avatar();
  EXPECT_EQ(character(), nullptr);
  EXPECT_EQ(g_studio.dirty, 0);
}

TEST_F(AvatarTest, SwitchingOnBuildsAndSelectsADefaultCharacter) {
  use_set_avatar(1);
  watch_set_avatar();
  Instance *m = character();
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->class_name, "Model");
  const std::vector<std::string> want = {"Head", "Humanoid", "HumanoidRootPart", "Left Arm", "Left Leg",
                                         "Right Arm", "Right Leg", "Torso"};
  EXPECT_EQ(child_names(m), want);
  Instance *root = inst_find_child(m, "HumanoidRootPart");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->transparency, 1);
  EXPECT_EQ(root->can_collide, 0);
  EXPECT_EQ(P_inst(m, prop_intern("PrimaryPart")), root);
  Instance *head = inst_find_child(m, "Head");
  ASSERT_NE(head, nullptr);
  Instance *face = inst_find_child(head, "face");
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->class_name, "Decal");
  EXPECT_STREQ(P_str(face, prop_intern("Texture")), "vek:face");
  // Offsets from the root at (0, 3, 0).
  EXPECT_NEAR(head->position[1], 4.5, 1e-4);
  EXPECT_NEAR(inst_find_child(m, "Left Leg")->position[0], -0.5, 1e-4);
  EXPECT_NEAR(inst_find_child(m, "Left Leg")->position[1], 1, 1e-4);
  expect_color(inst_find_child(m, "Torso"), 27, 27, 30);
  expect_color(head, 242, 242, 242);
  EXPECT_EQ(g_sel.sel, m);
  EXPECT_EQ(g_studio.dirty, 1);
  EXPECT_GE(console_find(3, "Everyone now spawns as PlayerSetup > DefaultCharacter"), 0);
  // The next frames change nothing and say nothing more.
  const size_t said = logged().size();
  g_studio.dirty = 0;
  for (int i = 0; i < 3; i++) watch_set_avatar();
  EXPECT_EQ(logged().size(), said);
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_EQ(child_names(m), want);
}

TEST_F(AvatarTest, BodyColorsAloneGetARealBodyInThoseColours) {
  character_then_watch("local bc = Instance.new('BodyColors') bc.TorsoColor3 = Color3.fromRGB(10, 20, 30) "
                       "bc.HeadColor3 = Color3.fromRGB(200, 100, 50) bc.Parent = m");
  Instance *m = character();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(inst_find_class(m, "BodyColors"), nullptr);
  expect_color(inst_find_child(m, "Torso"), 10, 20, 30);
  expect_color(inst_find_child(m, "Head"), 200, 100, 50);
  EXPECT_GE(console_find(3, "DefaultCharacter now has a real body"), 0);
  EXPECT_EQ(g_studio.dirty, 1);
}

TEST_F(AvatarTest, ACharacterWithABodyIsLeftAlone) {
  character_then_watch("local p = Instance.new('Part') p.Name = 'Blob' p.Parent = m "
                       "Instance.new('BodyColors').Parent = m");
  Instance *m = character();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->child_count, 2);
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_EQ(g_sel.sel, m);
  EXPECT_LT(console_find(3, "real body"), 0);
}

TEST_F(AvatarTest, AFailedBuildWaitsForTheSwitchToBeFlippedAgain) {
  // The script's Color3 is gone: the character script fails.
  ASSERT_EQ(engine_command("Color3.fromRGB = nil"), 1);
  use_set_avatar(1);
  const size_t before = logged().size();
  watch_set_avatar();
  ASSERT_EQ(character(), nullptr);
  const size_t after_one = logged().size();
  EXPECT_GT(after_one, before) << "the failure is reported";
  g_studio.dirty = 0;
  for (int i = 0; i < 60; i++) watch_set_avatar();
  EXPECT_EQ(logged().size(), after_one) << "one failure, not one a frame";
  EXPECT_EQ(g_studio.dirty, 0);
  // Off and on again: tried once more.
  use_set_avatar(0);
  watch_set_avatar();
  use_set_avatar(1);
  watch_set_avatar();
  EXPECT_GT(logged().size(), after_one);
}

} // namespace
