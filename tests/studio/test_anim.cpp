// test_anim.cpp - The Animation tab: sampling between keys, the "+" of an angle making a key,
// dragging keys, the file as written and as read (escapes, skipped members, numbers that are not
// finite), the Length field, posing a blocky character, the rest pose coming back, the "Open..."
// list, a world undo under a posed character, and a saved file played by the engine's player.
#include "anim_host.h"

#include "api_humanoid.h"
#include "frame.h"

#include <cmath>
#include <filesystem>

namespace {

struct AnimTest : ::testing::Test {
  static void SetUpTestSuite() { AnimHost::start(); }
  static void TearDownTestSuite() { AnimHost::stop(); }
  void SetUp() override { AnimHost::reset(); }

  // A key at t with the given limb's angles (the others 0).
  static void add_key(float t, int limb, float x, float y, float z, const char *name = "") {
    AnimKey &k = g_anim.akeys[g_anim.nAKeys++];
    k = AnimKey{};
    k.time = t;
    snprintf(k.name, sizeof k.name, "%s", name);
    k.pose[limb][0] = x, k.pose[limb][1] = y, k.pose[limb][2] = z;
  }
  // The timeline's x of a time: the track starts at 128 and is the panel's width less 436 wide.
  static float x_of(float t) { return 128 + t * (AnimHost::panel.width - 436) / g_anim.animLen; }
  static Instance *limb(Instance *rig, const char *name) { return inst_find_child(rig, name); }
};

constexpr int RIGHT_ARM = 2, LEFT_ARM = 3;

// Smoothstep between keys at 0 s (0) and 1 s (90): halfway 45, a quarter 0.15625 * 90; outside
// the keys the nearest key's pose; one key everywhere.
TEST_F(AnimTest, SamplingSmoothsBetweenKeysAndHoldsOutside) {
  struct Case {
    std::vector<std::pair<float, float>> keys; // time, Right Arm X
    float t, want;
  } cases[] = {
      {{{0, 0}, {1, 90}}, 0.5f, 45},
      {{{0, 0}, {1, 90}}, 0.25f, 14.0625f},
      {{{0.5f, 30}, {1, 90}}, 0.1f, 30},
      {{{0.5f, 30}, {1, 90}}, 1.7f, 90},
      {{{0.8f, -20}}, 0, -20},
      {{{0.8f, -20}}, 5, -20},
      {{}, 0.5f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " over " << c.keys.size() << " keys");
    g_anim.nAKeys = 0;
    for (auto [t, x] : c.keys) add_key(t, RIGHT_ARM, x, 0, 0);
    float pose[ANIM_LIMB_COUNT][3];
    anim_sample(c.t, pose);
    EXPECT_FLOAT_EQ(pose[RIGHT_ARM][0], c.want);
    EXPECT_FLOAT_EQ(pose[LEFT_ARM][0], 0);
  }
}

// "+" on Out (Z) at 0.5 s, between keys at 0 (0) and 1 (Swing 90): a new key there, selected,
// holding the sampled pose (Swing 45) with Out raised to 15; a second "+" changes that key.
TEST_F(AnimTest, PlusOnOutMakesAKeyHoldingTheSampledPose) {
  Instance *rig = AnimHost::rig();
  select_inst(rig);
  add_key(0, RIGHT_ARM, 0, 0, 0);
  add_key(1, RIGHT_ARM, 90, 0, 0);
  g_anim.animTime = 0.5f;
  // The side panel: x 120 + timeline width + 20, its third row 68 + 22 + 60 below the top.
  const float side = 120 + (AnimHost::panel.width - 420) + 20;
  AnimHost::click(side + 181, 161);
  ASSERT_EQ(g_anim.nAKeys, 3);
  EXPECT_EQ(g_anim.animSelKey, 1);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].time, 0.5f);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][0], 45);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][2], 15);
  AnimHost::click(side + 181, 161);
  EXPECT_EQ(g_anim.nAKeys, 3);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][2], 30);
  // "-" on Swing, and a typed value beyond the clamp.
  AnimHost::click(side + 87, 101);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][0], 30);
  AnimHost::type_into(side + 134, 101, "500");
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][0], 360);
  AnimHost::type_into(side + 134, 101, "nan");
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][0], 360) << "a value that is no finite number is not taken";
}

// A key dragged past its neighbour changes places with it, stays selected, and lands on the
// 0.05 s grid; the current time follows it.
TEST_F(AnimTest, AKeyDraggedPastItsNeighbourSwapsAndStaysSelected) {
  select_inst(AnimHost::rig());
  add_key(0.5f, RIGHT_ARM, 10, 0, 0);
  add_key(1, RIGHT_ARM, 20, 0, 0);
  AnimHost::drag(x_of(0.5f), 120, x_of(1.52f), 120);
  ASSERT_EQ(g_anim.nAKeys, 2);
  EXPECT_FLOAT_EQ(g_anim.akeys[0].time, 1);
  EXPECT_NEAR(g_anim.akeys[1].time, 1.5f, 1e-5);
  EXPECT_FLOAT_EQ(g_anim.akeys[1].pose[RIGHT_ARM][0], 10);
  EXPECT_EQ(g_anim.animSelKey, 1);
  EXPECT_EQ(g_anim.animDragKey, -1);
  EXPECT_NEAR(g_anim.animTime, 1.5f, 1e-5);
  // Scrubbing elsewhere clears the selection and moves the time.
  AnimHost::drag(x_of(0.2f), 120, x_of(0.3f), 120);
  EXPECT_EQ(g_anim.animSelKey, -1);
  EXPECT_NEAR(g_anim.animTime, 0.3f, 1e-5);
}

// Saving as "My/Walk:1" writes animations/My_Walk_1.json with only the limbs that move (the
// arms), the name's quote and backslash escaped, byte for byte as the committed file.
TEST_F(AnimTest, SavedFileMatchesTheCommittedBytes) {
  g_anim.animLen = 1.5f;
  g_anim.animLoop = 1;
  add_key(0, RIGHT_ARM, 0, 0, 0);
  add_key(0.5f, RIGHT_ARM, 90, 0, 15, "Up \"high\" \\ now");
  g_anim.akeys[1].pose[LEFT_ARM][0] = -45;
  add_key(1, RIGHT_ARM, 0, 10.5f, 0);
  snprintf(g_anim.animName, sizeof g_anim.animName, "My/Walk:1");
  ASSERT_EQ(anim_save(), 1);
  EXPECT_EQ(AnimHost::host.text("animations/My_Walk_1.json"),
            scratch_read(std::string(VEK_STUDIO_TEST_DIR) + "/anim/My_Walk_1.json"));
  EXPECT_TRUE(AnimHost::host.noted(CON_INFO, "Saved animations/My_Walk_1.json. Play it: an Animation with AnimationId "
                                             "\"animations/My_Walk_1.json\", then humanoid:LoadAnimation(anim):Play()"));
  // Keys that move nothing write an empty Pose each.
  g_anim.nAKeys = 0;
  add_key(0, RIGHT_ARM, 0, 0, 0);
  add_key(1, RIGHT_ARM, 0, 0, 0);
  EXPECT_NE(anim_file_text().find("{ \"Time\": 1, \"Pose\": { } }"), std::string::npos) << anim_file_text();
  // Nothing for an empty name or without a game.
  g_anim.animName[0] = 0;
  EXPECT_EQ(anim_save(), 0);
}

// Reading: members of other names are skipped whole, whatever they hold; escapes are read;
// numbers that are not finite read as 0 and such a length as 1.
TEST_F(AnimTest, ReadingSkipsOtherMembersAndReadsEscapes) {
  struct Case {
    const char *text;
    int keys;
    float len, time1, angle; // Length, the first key's Time, its Right Arm X
    const char *name;        // the first key's name
    int loop;
  } cases[] = {
      {R"({"Extra": {"a": [1, {"b": "]}"}], "c": 2}, "Length": 3, "Keyframes": [{"Time": 0.5, "Pose": {"Right Arm": [10, 0, 0]}}]})",
       1, 3, 0.5f, 10, "", 0},
      {R"({"Length":2,"Keyframes":[{"Time":1,"Name":"a\"b\\c\u0041\n","Pose":{"Tail":[1,2,3],"Right Arm":"x"}}]})", 1, 2,
       1, 0, "a\"b\\cA\n", 0},
      {"{\"Length\": nan, \"Keyframes\": [{\"Time\": inf, \"Pose\": {\"Right Arm\": [nan, 1e999, 5]}}]}", 1, 1, 0, 0, "", 0},
      {R"({"Length": -4, "Looped": true, "Keyframes": [{"Time": 2, "Name": "0123456789012345678901234567890123456789xyz"}]})",
       1, 1, 2, 0, "012345678901234567890123456789012345678", 1},
      {R"({"Keyframes": [{"Time": 1}, 7, "s", {"Time": 2}], "Looped": "true"})", 2, 1, 1, 0, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    g_anim.animLen = 1;
    g_anim.animLoop = 0;
    anim_read_text(c.text);
    ASSERT_EQ(g_anim.nAKeys, c.keys);
    EXPECT_FLOAT_EQ(g_anim.animLen, c.len);
    EXPECT_FLOAT_EQ(g_anim.akeys[0].time, c.time1);
    EXPECT_FLOAT_EQ(g_anim.akeys[0].pose[RIGHT_ARM][0], c.angle);
    EXPECT_STREQ(g_anim.akeys[0].name, c.name);
    EXPECT_EQ(g_anim.animLoop, c.loop);
  }
  // What the writer escapes, the reader gives back unchanged.
  anim_new();
  add_key(0, RIGHT_ARM, 1, 2, 3, "tab\there \"q\" \\ \x01");
  const std::string text = anim_file_text();
  anim_new();
  anim_read_text(text.c_str());
  ASSERT_EQ(g_anim.nAKeys, 1);
  EXPECT_STREQ(g_anim.akeys[0].name, "tab\there \"q\" \\ \x01");
  // More than 256 keys: the rest are dropped.
  std::string many = "{\"Keyframes\": [";
  for (int i = 0; i < 300; i++) many += (i ? ", " : "") + std::string("{\"Time\": ") + std::to_string(i) + "}";
  anim_read_text((many + "]}").c_str());
  EXPECT_EQ(g_anim.nAKeys, ANIM_KEYS_MAX);
}

// Every cut of a saved file, and nesting far deeper than any file holds, reads without reading
// past the text's end: what was whole before the cut is kept, the length stays usable.
TEST_F(AnimTest, CutAndDeepFilesReadWithoutHarm) {
  const std::string whole = scratch_read(std::string(VEK_STUDIO_TEST_DIR) + "/anim/My_Walk_1.json");
  ASSERT_FALSE(whole.empty());
  for (size_t n = 0; n <= whole.size(); n++) {
    const std::string cut = whole.substr(0, n); // its own allocation: an overrun is caught
    anim_read_text(cut.c_str());
    ASSERT_LE(g_anim.nAKeys, 3) << n;
    ASSERT_TRUE(std::isfinite(g_anim.animLen) && g_anim.animLen > 0) << n;
  }
  EXPECT_EQ(g_anim.nAKeys, 3);
  const std::string deep = "{\"Other\": " + std::string(200000, '[') + ", \"Length\": 4}";
  anim_read_text(deep.c_str());
  EXPECT_EQ(g_anim.nAKeys, 0);
}

TEST_F(AnimTest, SkippingValues) {
  struct Case {
    const char *text;
    int end; // offset after the value, -1 for malformed
  } cases[] = {
      {"  \"a\\\"b\" ,", 8}, {"{\"x\": [1, {\"y\": \"}\"}]} tail", 22}, {"12.5e3,", 6}, {"true}", 4},
      {"[1, 2", -1},         {"\"open", -1},                         {",", -1},      {"", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *end = js_skip(c.text);
    EXPECT_EQ(end ? (int)(end - c.text) : -1, c.end);
  }
  char out[4];
  EXPECT_EQ(js_string("abc", out, sizeof out), nullptr) << "a string begins with a quote";
  EXPECT_NE(js_string("\"abcdef\"", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "abc");
}

// The Length field takes 0.1 to 600 (a finite number), pulling the time back to it.
TEST_F(AnimTest, LengthFieldTakesOnlyTheRange) {
  select_inst(AnimHost::rig());
  g_anim.animTime = 1.8f;
  for (const char *typed : {"0.05", "601", "nan", "inf", "x"}) {
    AnimHost::type_into(487, 17, typed);
    EXPECT_FLOAT_EQ(g_anim.animLen, 2) << typed;
  }
  AnimHost::type_into(487, 17, "1.5");
  EXPECT_FLOAT_EQ(g_anim.animLen, 1.5f);
  EXPECT_FLOAT_EQ(g_anim.animTime, 1.5f);
}

// Posing: the Torso at (0, 3, 0) stays put; an arm turns about the top centre of its box.
TEST_F(AnimTest, PosingTurnsLimbsAboutTheirJoints) {
  struct Case {
    int limbIndex;
    float angles[3];
    float pos[3], orient[3];
  } cases[] = {
      // Right Arm Swing 90: the joint (1.5, 4, 0); the arm's centre 1 below it turns to -Z.
      {RIGHT_ARM, {90, 0, 0}, {1.5f, 4, -1}, {90, 0, 0}},
      // Left Arm Out 90: Z negated for the left side, so the arm swings out to -X.
      {LEFT_ARM, {0, 0, 90}, {-2.5f, 4, 0}, {0, 0, -90}},
      // Head Swing 90: its joint is its bottom centre (0, 4, 0); its centre 0.5 above it goes to +Z.
      {1, {90, 0, 0}, {0, 4, 0.5f}, {90, 0, 0}},
  };
  Instance *rig = AnimHost::rig();
  for (const Case &c : cases) {
    SCOPED_TRACE(ANIM_LIMBS[c.limbIndex]);
    anim_forget_rig();
    anim_new();
    add_key(0, c.limbIndex, c.angles[0], c.angles[1], c.angles[2]);
    anim_ref_set(&g_anim.animRig, rig);
    anim_apply();
    Instance *p = limb(rig, ANIM_LIMBS[c.limbIndex]);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(p->position[i], c.pos[i], 1e-4) << i;
      EXPECT_NEAR(p->orientation[i], c.orient[i], 1e-3) << i;
    }
    EXPECT_NEAR(limb(rig, "Torso")->position[1], 3, 1e-6);
  }
  // A turned Torso carries the arms with it: Torso Twist 90 moves the Right Arm from +X to -Z.
  anim_forget_rig();
  anim_new();
  add_key(0, 0, 0, 90, 0);
  anim_ref_set(&g_anim.animRig, rig);
  anim_apply();
  EXPECT_NEAR(limb(rig, "Right Arm")->position[0], 0, 1e-4);
  EXPECT_NEAR(limb(rig, "Right Arm")->position[2], -1.5f, 1e-4);
  anim_forget_rig();
  EXPECT_NEAR(limb(rig, "Right Arm")->position[0], 1.5f, 1e-6);
}

// The preview poses the character only while the Animation tab shows; another tab, a saved
// game, an undo step and another character each put the rest pose back.
TEST_F(AnimTest, TheWorldKeepsTheRestPose) {
  Instance *rig = AnimHost::rig();
  Instance *arm = limb(rig, "Right Arm");
  select_inst(arm);
  add_key(0, RIGHT_ARM, 90, 0, 0);
  AnimHost::frame();
  EXPECT_EQ(g_anim.animLimb, RIGHT_ARM) << "selecting a limb edits it";
  ASSERT_EQ(g_anim.animPosed, 1);
  EXPECT_NEAR(arm->position[2], -1, 1e-4);
  g_studio.bottomTab = TAB_OUTPUT;
  AnimHost::frame();
  EXPECT_EQ(g_anim.animPosed, 0);
  EXPECT_FLOAT_EQ(arm->position[2], 0);
  EXPECT_FLOAT_EQ(arm->orientation[0], 0);

  g_studio.bottomTab = TAB_ANIMATION;
  AnimHost::frame();
  ASSERT_EQ(g_anim.animPosed, 1);
  ASSERT_EQ(save_game(), 1);
  EXPECT_EQ(g_anim.animPosed, 0);
  EXPECT_FLOAT_EQ(arm->position[2], 0) << "the world was saved in its rest pose";

  // An undo step taken while posed holds the rest pose.
  AnimHost::frame();
  ASSERT_EQ(g_anim.animPosed, 1);
  undo_push();
  EXPECT_EQ(g_anim.animPosed, 0);
  EXPECT_FLOAT_EQ(arm->position[2], 0) << "the snapshot was taken of the rest pose";

  AnimHost::frame();
  ASSERT_EQ(g_anim.animPosed, 1);
  Instance *other = AnimHost::rig("Other");
  select_inst(other);
  AnimHost::frame();
  EXPECT_FLOAT_EQ(arm->position[2], 0);
  EXPECT_EQ(anim_ref_get(&g_anim.animRig), other);
}

// Playing advances the time by the frame time and stops at the length, or wraps when looping.
TEST_F(AnimTest, PlayingStopsOrWrapsAtTheLength) {
  select_inst(AnimHost::rig());
  AnimHost::frame();
  g_anim.animLen = 0.5f;
  g_anim.animTime = 0.45f;
  g_anim.animPlaying = 1;
  for (int i = 0; i < 6; i++) AnimHost::frame();
  EXPECT_EQ(g_anim.animPlaying, 0);
  EXPECT_FLOAT_EQ(g_anim.animTime, 0.5f);
  g_anim.animLoop = 1;
  g_anim.animPlaying = 1;
  g_anim.animTime = 0.45f;
  for (int i = 0; i < 6; i++) AnimHost::frame();
  EXPECT_EQ(g_anim.animPlaying, 1);
  EXPECT_NEAR(g_anim.animTime, 0.45f + 6 / 60.0f - 0.5f, 1e-4);
}

// "Open..." lists the saved files whose names fit the list (a longer one would be cut and open
// another file), opens the one clicked, and says so when there are none.
TEST_F(AnimTest, OpenListsOnlyNamesThatFit) {
  select_inst(AnimHost::rig());
  std::filesystem::remove_all(AnimHost::host.game + "/animations");
  AnimHost::click(324, 17);
  EXPECT_EQ(g_anim.animListOpen, 0);
  EXPECT_TRUE(AnimHost::host.noted(CON_INFO, "No saved animations yet (they go in the game's animations folder)."));
  std::filesystem::create_directories(AnimHost::host.game + "/animations");
  const std::string longName = std::string(70, 'w') + ".json";
  scratch_write(AnimHost::host.game + "/animations/" + longName, "{\"Length\": 9}");
  scratch_write(AnimHost::host.game + "/animations/Wave.json",
                "{\"Length\": 0, \"Keyframes\": [{\"Time\": 0.25}, {\"Time\": 0.1}]}");
  AnimHost::click(324, 17);
  ASSERT_EQ(g_anim.animListOpen, 1);
  ASSERT_EQ(g_anim.nAnimFiles, 1);
  EXPECT_STREQ(g_anim.animFiles[0], "Wave.json");
  AnimHost::click(400, 34 + 2 + 11);
  EXPECT_EQ(g_anim.animListOpen, 0);
  EXPECT_STREQ(g_anim.animName, "Wave");
  EXPECT_FLOAT_EQ(g_anim.animLen, 1) << "a length of 0 or less becomes 1";
  ASSERT_EQ(g_anim.nAKeys, 2);
  EXPECT_FLOAT_EQ(g_anim.akeys[0].time, 0.1f) << "sorted";
  EXPECT_TRUE(AnimHost::host.noted(CON_INFO, "Opened animations/Wave.json (2 keyframes)."));
  // A press outside the open list closes it without opening anything.
  AnimHost::click(324, 17);
  ASSERT_EQ(g_anim.animListOpen, 1);
  AnimHost::click(800, 300);
  EXPECT_EQ(g_anim.animListOpen, 0);
}

// An undo replaces the whole tree: the preview forgets its posed character (held, so never freed
// under it) and poses nothing of the new tree until one is chosen again.
TEST_F(AnimTest, UndoMakesThePreviewForgetItsCharacter) {
  Instance *rig = AnimHost::rig();
  select_inst(rig);
  add_key(0, RIGHT_ARM, 90, 0, 0);
  undo_push();
  AnimHost::frame();
  ASSERT_EQ(g_anim.animPosed, 1);
  undo();
  EXPECT_EQ(anim_ref_get(&g_anim.animRig), nullptr);
  EXPECT_EQ(g_anim.animPosed, 0);
  AnimHost::frame();
  Instance *again = inst_find_child(g_engine.workspace, "Rig");
  ASSERT_NE(again, nullptr);
  EXPECT_FLOAT_EQ(inst_find_child(again, "Right Arm")->position[2], 0) << "the snapshot held the rest pose";
  // A character destroyed behind the preview's back is let go of too.
  select_inst(again);
  AnimHost::frame();
  ASSERT_EQ(g_anim.animPosed, 1);
  studio_destroy(again);
  AnimHost::frame();
  EXPECT_EQ(anim_ref_get(&g_anim.animRig), nullptr);
}

// A file the editor saved, played by the engine's animation player on a started game.
struct AnimPlayerTest : ::testing::Test, ScratchGame {
  std::vector<std::string> printed;
  static AnimPlayerTest *&current() {
    static AnimPlayerTest *t = nullptr;
    return t;
  }
  static void keep(int level, const char *text) {
    if (current() && level == CON_PRINT) current()->printed.emplace_back(text);
  }
  void TearDown() override {
    engine_shutdown();
    g_con_hook = nullptr;
    current() = nullptr;
    remove();
  }
};

TEST_F(AnimPlayerTest, TheEnginesPlayerReadsASavedFile) {
  make("vek_anim_player_");
  ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime), 0);
  std::filesystem::create_directories(game + "/animations");
  std::filesystem::create_directories(game + "/ServerScripts");
  std::filesystem::copy_file(std::string(VEK_STUDIO_TEST_DIR) + "/anim/My_Walk_1.json",
                             game + "/animations/My_Walk_1.json");
  scratch_write(game + "/ServerScripts/play.vek", R"(
local m = Instance.new("Model")
m.Name = "Rig"
Instance.new("Humanoid").Parent = m
m.Parent = game.World
local a = Instance.new("Animation")
a.AnimationId = "animations/My_Walk_1.json"
local track = m.Humanoid:LoadAnimation(a)
track.KeyframeReached:Connect(function(name) print("reached " .. name) end)
print(track.Length, track.Looped)
track:Play(0)
)");
  current() = this;
  g_con_hook = keep;
  testing::internal::CaptureStdout();
  const int ok = engine_init(game.c_str(), runtime.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1);
  for (int i = 0; i < 30; i++) engine_step(1.0 / 60);
  Instance *rig = inst_find_child(g_engine.workspace, "Rig");
  ASSERT_NE(rig, nullptr);
  float pose[4];
  // At 0.5 s the named key: Right Arm (90, 0, 15).
  ASSERT_EQ(engine_pose(rig, "Right Arm", pose), 1);
  EXPECT_NEAR(pose[0], 90, 0.5f);
  EXPECT_NEAR(pose[2], 15, 0.5f);
  for (int i = 0; i < 10; i++) engine_step(1.0 / 60);
  std::string all;
  for (const std::string &l : printed) all += l + "\n";
  EXPECT_NE(all.find("1.5 true"), std::string::npos) << all;
  EXPECT_NE(all.find("reached Up \"high\" \\ now"), std::string::npos) << all;
}

} // namespace
