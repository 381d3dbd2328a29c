// test_studio.cpp - The runtime's studio-facing side on a started engine: StyleRule entries as
// the properties panel lists and sets them, animation tracks feeding the engine's pose table,
// the debugger's breakpoints and stepping through the host hook, the interface layer's focus
// and hotbar calls, and studio commands that build a scene in edit mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "api_humanoid.h"
#include "api_interface.h"
#include "bridge.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "profiler.h"
#include "props.h"
#include "scratchgame.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

namespace {

std::vector<std::string> errors, lines;
void keep_error(const char *text) { errors.emplace_back(text); }
void keep_line(int level, const char *text) {
  if (level == 0) lines.emplace_back(text);
}

struct StudioTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_studio_test_");
    ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime), 0);
    errors.clear();
    lines.clear();
    g_err_hook = keep_error;
    g_con_hook = keep_line;
  }
  void TearDown() override {
    engine_shutdown();
    g_err_hook = nullptr;
    g_con_hook = nullptr;
    g_engine.debug_line = nullptr;
    remove();
  }
  void script(const std::string &name, const std::string &code) {
    mkdir((game + "/ServerScripts").c_str(), 0700);
    scratch_write(game + "/ServerScripts/" + name + ".vek", code);
  }
  void start(bool edit = false) {
    testing::internal::CaptureStdout();
    int ok = edit ? engine_init_edit(game.c_str(), runtime.c_str()) : engine_init(game.c_str(), runtime.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << (errors.empty() ? "" : errors.back());
  }
  void steps(int n) {
    for (int i = 0; i < n; i++) engine_step(1.0 / 60);
  }
  std::string joined() {
    std::string s;
    for (auto &l : lines) s += (s.empty() ? "" : "; ") + l;
    return s;
  }
};

std::string style_list(Instance *rule) {
  char buf[8192];
  if (!studio_style_list(rule, buf, sizeof buf)) return "(failed)";
  return buf;
}

TEST_F(StudioTest, StyleRuleEntriesAreListedSetAndRemoved) {
  start(true);
  Instance *rule = studio_new("StyleRule", g_engine.workspace, "Rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(style_list(rule), ""); // PropertiesJson starts as "{}"
  struct Step {
    const char *name, *value;
    const char *list;  // the listing after the step: sorted by name, one "name\tvalue\n" each
    const char *error; // part of the logged error, or nullptr for none
  } table[] = {
      {"BackgroundColor3", "Color3.fromRGB(255, 0, 0)", "BackgroundColor3\tColor3.fromRGB(255, 0, 0)\n", nullptr},
      // trimmed, and listed after the earlier name
      {"TextSize", "  18 ", "BackgroundColor3\tColor3.fromRGB(255, 0, 0)\nTextSize\t18\n", nullptr},
      {"TextSize", "20", "BackgroundColor3\tColor3.fromRGB(255, 0, 0)\nTextSize\t20\n", nullptr},
      // an empty value removes the entry; removing a missing one is no error
      {"BackgroundColor3", "", "TextSize\t20\n", nullptr},
      {"Missing", "", "TextSize\t20\n", nullptr},
      // quotes and backslashes survive the JSON storage
      {"Text", "\"say \\\"hi\\\"\\tnow\"", "Text\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n", nullptr},
      // a value is compiled, never run: an error call is stored, not raised
      {"Size", "error('ran')", "Size\terror('ran')\nText\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n", nullptr},
      // refused, leaving the entries as they were
      {"Bad Name", "1", "Size\terror('ran')\nText\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n", "is not a property name"},
      {"9Lives", "1", "Size\terror('ran')\nText\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n", "is not a property name"},
      {"TextSize", "1 +", "Size\terror('ran')\nText\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n", "is not a value"},
      {"TextSize", "1 end x = (2", "Size\terror('ran')\nText\t\"say \\\"hi\\\"\\tnow\"\nTextSize\t20\n",
       "is not a value"},
  };
  for (const Step &s : table) {
    errors.clear();
    studio_style_set(rule, s.name, s.value);
    EXPECT_EQ(style_list(rule), s.list) << s.name << " = " << s.value;
    if (s.error) {
      ASSERT_EQ(errors.size(), 1u) << s.name;
      EXPECT_NE(errors[0].find(s.error), std::string::npos) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty()) << s.name << ": " << errors[0];
    }
  }
  EXPECT_TRUE(lines.empty()) << joined(); // nothing printed: error('ran') never ran
}

TEST_F(StudioTest, StylesOfOtherInstancesAndDamagedRulesAreRefused) {
  start(true);
  Instance *part = studio_new("Part", g_engine.workspace, "P");
  Instance *rule = studio_new("StyleRule", g_engine.workspace, "Rule");
  EXPECT_EQ(style_list(part), "(failed)");
  studio_style_set(part, "Size", "1");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("is a Part, not a StyleRule"), std::string::npos) << errors[0];

  // A rule whose stored text is no object of texts is neither listed nor overwritten.
  int json = prop_intern("PropertiesJson");
  for (const char *damaged : {"[1, 2]", "{\"A\": 5}", "not json"}) {
    errors.clear();
    prop_set_string(rule, prop_slot(rule, json), damaged);
    EXPECT_EQ(style_list(rule), "(failed)") << damaged;
    studio_style_set(rule, "TextSize", "2");
    ASSERT_EQ(errors.size(), 1u) << damaged;
    EXPECT_NE(errors[0].find("can't be read"), std::string::npos) << errors[0];
    EXPECT_STREQ(P_str(rule, json), damaged);
  }
}

// Three rigs: Rig1 plays Wave alone, Rig2 plays Wave and Hold at once, Rig3 a skinned clip.
// Wave's keys: t 0 all 0; t 1 "Mid" Right Arm (90, 0, -30); t 2 all 0. Hold: one key, Right
// Arm (0, 60, 0).
TEST_F(StudioTest, AnimationTracksFeedThePoseTable) {
  mkdir((game + "/animations").c_str(), 0700);
  scratch_write(game + "/animations/Wave.json",
                "{ \"Length\": 2, \"Looped\": false, \"Keyframes\": [\n"
                "    { \"Time\": 0, \"Pose\": { \"Right Arm\": [0, 0, 0] } },\n"
                "    { \"Time\": 1, \"Name\": \"Mid\", \"Pose\": { \"Right Arm\": [90, 0, -30] } },\n"
                "    { \"Time\": 2, \"Pose\": { } } ] }");
  scratch_write(game + "/animations/Hold.json",
                "{ \"Length\": 1, \"Looped\": true, \"Keyframes\": [\n"
                "    { \"Time\": 0, \"Pose\": { \"Right Arm\": [0, 60, 0] } } ] }");
  script("anim", R"(
local function rig(name)
  local m = Instance.new("Model")
  m.Name = name
  Instance.new("Humanoid").Parent = m
  m.Parent = game.World
  return m
end
local function anim(id)
  local a = Instance.new("Animation")
  a.AnimationId = id
  return a
end
local h1, h2 = rig("Rig1").Humanoid, rig("Rig2").Humanoid
local wave = h1:LoadAnimation(anim("animations/Wave.json"))
assert(wave.Length == 2 and wave.Looped == false)
wave.KeyframeReached:Connect(function(name) print("reached " .. name) end)
wave.Stopped:Connect(function() print("stopped") end)
wave.Ended:Connect(function() print("ended") end)
wave:Play(0)
h2:LoadAnimation(anim("animations/Wave.json")):Play(0)
h2:LoadAnimation(anim("animations/Hold.json")):Play(0)
local r3 = rig("Rig3")
local body = Instance.new("MeshPart")
body.Name = "Body"
body.Parent = r3
r3.Humanoid:LoadAnimation(anim("#Wave")):Play(0, 0.5)
print(select(2, pcall(h1.LoadAnimation, h1, anim("animations/None.json"))))
print(#h2:GetPlayingAnimationTracks())
)");
  start();
  EXPECT_TRUE(errors.empty()) << errors[0];
  Instance *rig1 = inst_find_child(g_engine.workspace, "Rig1"), *rig2 = inst_find_child(g_engine.workspace, "Rig2");
  Instance *rig3 = inst_find_child(g_engine.workspace, "Rig3");
  ASSERT_TRUE(rig1 && rig2 && rig3);
  Instance *body = inst_find_child(rig3, "Body");
  float pose[4];
  EXPECT_EQ(engine_pose(rig1, "Right Arm", pose), 0); // no frame has run

  steps(30); // t = 0.5: halfway from the first key to "Mid"
  ASSERT_EQ(engine_pose(rig1, "Right Arm", pose), 1);
  float wave[4] = {45, 0, -15, 1};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(pose[i], wave[i], 1e-3) << i;
  EXPECT_EQ(engine_pose(rig1, "Left Arm", pose), 0); // no key moves it
  // Two tracks of weight 1: the mean of (45, 0, -15) and (0, 60, 0); the weight stays 1.
  ASSERT_EQ(engine_pose(rig2, "Right Arm", pose), 1);
  float mean[4] = {22.5f, 30, -7.5f, 1};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(pose[i], mean[i], 1e-3) << i;
  // The clip track: its reference, its time and its weight on the skinned part.
  const char *clip = nullptr;
  float time = 0, weight = 0;
  ASSERT_EQ(engine_skin_track(body, &clip, &time, &weight), 1);
  EXPECT_STREQ(clip, "#Wave");
  EXPECT_NEAR(time, 0.5, 1e-3);
  EXPECT_NEAR(weight, 0.5, 1e-6);

  steps(45); // t = 1.25: a quarter of the way back from "Mid"
  ASSERT_EQ(engine_pose(rig1, "Right Arm", pose), 1);
  float back[4] = {67.5f, 0, -22.5f, 1};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(pose[i], back[i], 1e-3) << i;
  // At t = 2 the track stops and fades out over 0.1 s (6 frames): well gone by frame 140.
  steps(65);
  EXPECT_EQ(engine_pose(rig1, "Right Arm", pose), 0);
  EXPECT_EQ(engine_pose(rig2, "Right Arm", pose), 1); // Hold loops on
  EXPECT_EQ(joined(), "LoadAnimation: can't read the animation file animations/None.json; 2; reached Mid; "
                      "stopped; ended");
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The host's side of the debugger: reads the state table, answers from a script of answers.
struct Answer {
  bool step;
  const char *mode;
};
std::vector<Answer> answers;
std::vector<std::string> stops;

std::string field_text(lua_State *L, int t, const char *name) {
  lua_getfield(L, t, name);
  std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return s;
}

int test_debug_hook(lua_State *L, int line) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
  int state = lua_gettop(L);
  if (line == 0) {
    // Registration: set a breakpoint at line 3 of the script.
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_lines_ref);
    lua_newtable(L);
    lua_pushboolean(L, 1);
    lua_rawseti(L, -2, 3);
    lua_setfield(L, -2, "ServerScripts.dbg");
    lua_pop(L, 2);
    return 0;
  }
  std::string stop = field_text(L, state, "script") + ":" + field_text(L, state, "line") + " " +
                     field_text(L, state, "reason");
  lua_getfield(L, state, "locals");
  for (int i = 1; lua_rawgeti(L, -1, i) == LUA_TSTRING; i++) {
    stop += std::string(" [") + lua_tostring(L, -1) + "]";
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  lua_getfield(L, state, "stack");
  stop += " <" + std::to_string(lua_rawlen(L, -1)) + ">";
  lua_pop(L, 1);
  stops.push_back(stop);
  Answer a = answers.size() >= stops.size() ? answers[stops.size() - 1] : Answer{false, nullptr};
  if (a.mode) {
    lua_pushstring(L, a.mode);
    lua_setfield(L, state, "step");
  }
  lua_pop(L, 1);
  return a.step;
}

TEST_F(StudioTest, TheDebuggerStopsAtBreakpointsAndSteps) {
  script("dbg", "local total = 0\n"               // 1
                "local function add(n)\n"         // 2
                "  total = total + n\n"           // 3  breakpoint
                "  return total\n"                // 4
                "end\n"                           // 5
                "add(1)\n"                        // 6
                "add(2)\n"                        // 7
                "print('total ' .. total)\n");    // 8
  // Stop 1 (the breakpoint in add(1)): step over, to line 4. Stop 2: step out, to line 7 of
  // the caller. Stop 3: run on, to the breakpoint in add(2). Stop 4: run on to the end.
  answers = {{true, "over"}, {true, "out"}, {false, nullptr}, {false, nullptr}};
  stops.clear();
  g_engine.debug_line = test_debug_hook;
  start();
  EXPECT_TRUE(errors.empty()) << errors[0];
  std::vector<std::string> want = {
      "ServerScripts.dbg:3 breakpoint [n = 1] <2>",
      "ServerScripts.dbg:4 step [n = 1] <2>",
      "ServerScripts.dbg:7 step [total = 1] [add = function] <1>",
      "ServerScripts.dbg:3 breakpoint [n = 2] <2>",
  };
  ASSERT_EQ(stops.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    // a function shows with its address
    EXPECT_EQ(std::regex_replace(stops[i], std::regex("function: 0x[0-9a-fA-F]+"), "function"), want[i]);
  }
  EXPECT_EQ(joined(), "total 3");
}

TEST_F(StudioTest, StepIntoFromTheStartStopsAtEveryLineOfGameCode) {
  script("dbg", "local a = 1\n"
                "local b = a + 1\n");
  // At registration ask to step into; then step twice more (each stop answered true).
  g_engine.debug_line = [](lua_State *L, int line) -> int {
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
    if (line == 0) {
      lua_pushstring(L, "into");
      lua_setfield(L, -2, "step");
      lua_pop(L, 1);
      return 0;
    }
    stops.push_back(field_text(L, -1, "script") + ":" + std::to_string(line) + " " + field_text(L, -1, "reason"));
    lua_pop(L, 1);
    return 1;
  };
  stops.clear();
  start();
  // The script's two lines, then its end (the chunk's closing line event is the last line).
  ASSERT_GE(stops.size(), 2u);
  EXPECT_EQ(stops[0], "ServerScripts.dbg:1 step");
  EXPECT_EQ(stops[1], "ServerScripts.dbg:2 step");
  for (auto &s : stops) EXPECT_EQ(s.rfind("ServerScripts.dbg:", 0), 0u) << s; // only game code
}

TEST_F(StudioTest, FocusAndHotbarCallsFromTheInterface) {
  script("ui", R"(
local player = game:GetService("Players").LocalPlayer
local input = game:GetService("Input")
local box = Instance.new("TextBox")
box.Name = "Box"
box.Parent = player.PlayerGui
box.Focused:Connect(function() print("focused") end)
box.FocusLost:Connect(function(enter) print("lost " .. tostring(enter)) end)
input.TextBoxFocused:Connect(function(b) print("input focused " .. b.Name) end)
local button = Instance.new("TextButton")
button.Name = "Button"
button.Parent = player.PlayerGui
button.MouseButton1Click:Connect(function() print("click") end)
for _, name in ipairs({"Sword", "Bow"}) do
  local t = Instance.new("Tool")
  t.Name = name
  t.Parent = player.Backpack
  t.Equipped:Connect(function() print("equipped " .. name) end)
  t.Unequipped:Connect(function() print("unequipped " .. name) end)
end
)");
  start();
  ASSERT_TRUE(errors.empty()) << errors[0];
  Instance *box = inst_find_child(g_engine.playergui, "Box");
  Instance *button = inst_find_child(g_engine.playergui, "Button");
  ASSERT_TRUE(box && button);
  engine_call(PRE_FOCUS_BOX, {pre_inst(box)});
  EXPECT_EQ(g_textfocus, box);
  engine_call(PRE_FOCUS_BOX, {pre_inst(nullptr), pre_bool(1)}); // released by Enter
  EXPECT_EQ(g_textfocus, nullptr);
  engine_fire(button, "MouseButton1Click");
  EXPECT_EQ(joined(), "focused; input focused Box; lost true; click");

  // Slots by serial: Sword 1, Bow 2. Equip 1; 2 swaps; 2 again puts Bow away; 5 is empty.
  lines.clear();
  Instance *model = nullptr;
  for (int slot : {1, 2, 2, 5}) {
    engine_call(PRE_EQUIP_SLOT, {pre_number(slot)});
    if (!model) {
      Instance *sword = find_child(g_engine.workspace, "Sword", 1);
      ASSERT_NE(sword, nullptr);
      model = sword->parent;
    }
  }
  EXPECT_EQ(joined(), "equipped Sword; unequipped Sword; equipped Bow; unequipped Bow");
  EXPECT_EQ(inst_find_class(model, "Tool"), nullptr); // all back in the Backpack
  EXPECT_NE(inst_find_child(g_engine.backpack, "Sword"), nullptr);
  EXPECT_NE(inst_find_child(g_engine.backpack, "Bow"), nullptr);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// Every event the interface layer fires on a GUI object by name reaches a script's handler
// with the values it was fired with (the pointer position for the mouse events).
TEST_F(StudioTest, InterfaceEventsFiredByNameReachHandlers) {
  const char *names[] = {"MouseButton1Down", "MouseButton1Up", "MouseButton1Click", "MouseButton2Down",
                         "MouseButton2Up",   "MouseButton2Click", "MouseEnter",     "MouseLeave",
                         "MouseMoved",       "MouseWheelForward", "MouseWheelBackward", "Activated"};
  std::string code = "local b = Instance.new('TextButton') b.Name = 'B' "
                     "b.Parent = game:GetService('Players').LocalPlayer.PlayerGui\n";
  for (const char *n : names)
    code += std::string("b.") + n + ":Connect(function(x, y) print('" + n + " ' .. tostring(x) .. ' ' .. tostring(y)) end)\n";
  script("events", code);
  start();
  ASSERT_TRUE(errors.empty()) << errors[0];
  Instance *b = inst_find_child(g_engine.playergui, "B");
  ASSERT_NE(b, nullptr);
  std::string want;
  for (const char *n : names) {
    engine_fire(b, n, {pre_number(12.0), pre_number(34.0)});
    // 'n' values are floats, which tostring writes with ".0"
    want += (want.empty() ? "" : "; ") + std::string(n) + " 12.0 34.0";
  }
  EXPECT_EQ(joined(), want);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(StudioTest, CommandsBuildARigAndA2DSetUpInEditMode) {
  script("never", "print('a game script ran')\n");
  start(true);
  const char *rig = R"(
local rig = Instance.new("Model")
rig.Name = "Rig"
local function part(name, size, y)
  local p = Instance.new("Part")
  p.Name = name
  p.Size = size
  p.Position = Vector3.new(0, y, 0)
  p.Parent = rig
  return p
end
local torso = part("Torso", Vector3.new(2, 2, 1), 3)
for _, limb in ipairs({{"Head", Vector3.new(2, 1, 1), 4.5}, {"Left Arm", Vector3.new(1, 2, 1), 3},
                       {"Right Arm", Vector3.new(1, 2, 1), 3}, {"Left Leg", Vector3.new(1, 2, 1), 1},
                       {"Right Leg", Vector3.new(1, 2, 1), 1}}) do
  local p = part(limb[1], limb[2], limb[3])
  local joint = Instance.new("Motor6D")
  joint.Name = limb[1]
  joint.Part0 = torso
  joint.Part1 = p
  joint.Parent = torso
end
Instance.new("Humanoid").Parent = rig
rig.Parent = game.World
)";
  EXPECT_EQ(engine_command(rig), 1) << (errors.empty() ? "" : errors.back());
  Instance *model = inst_find_child(g_engine.workspace, "Rig");
  ASSERT_NE(model, nullptr);
  Instance *torso = inst_find_child(model, "Torso");
  ASSERT_NE(torso, nullptr);
  for (const char *limb : {"Head", "Left Arm", "Right Arm", "Left Leg", "Right Leg"}) {
    EXPECT_NE(inst_find_child(model, limb), nullptr) << limb;
    Instance *joint = inst_find_child(torso, limb);
    ASSERT_NE(joint, nullptr) << limb;
    EXPECT_EQ(P_inst(joint, prop_intern("Part1")), inst_find_child(model, limb));
  }
  EXPECT_NE(inst_find_class(model, "Humanoid"), nullptr);

  EXPECT_EQ(engine_is_2d(), 0);
  EXPECT_EQ(engine_command("game.World.Mode2D = true\n"
                           "local s = Instance.new('Sprite') s.Name = 'Hero' s.Parent = game.World"),
            1);
  EXPECT_EQ(engine_is_2d(), 1);
  EXPECT_NE(inst_find_child(g_engine.workspace, "Hero"), nullptr);

  // A failing command reports and answers 0; what it did before the error stays.
  EXPECT_EQ(engine_command("local f = Instance.new('Folder') f.Name = 'Half' f.Parent = game.World\n"
                           "error('stop here')"),
            0);
  EXPECT_NE(inst_find_child(g_engine.workspace, "Half"), nullptr);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("stop here"), std::string::npos);
  EXPECT_EQ(engine_command("this is not code"), 0);
  EXPECT_EQ(joined(), ""); // the game's own script never ran in edit mode
}

} // namespace
