// test_world.cpp - The world reader (runtime/world.vek) on a started engine: a rich world loads
// with every value as written, faulty entries are warned about and left out while the rest
// loads, unreadable texts are refused whole, and pastes link their own references.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

namespace {

struct Msg {
  int level;
  std::string text;
};
std::vector<Msg> msgs;
void keep_msg(int level, const char *text) { msgs.push_back({level, text}); }

std::string read_file(const std::string &path) { return scratch_read(path); }
void write_file(const std::string &path, const std::string &text) { scratch_write(path, text); }

// Helpers for the checks, run in the engine's state once it started. Numbers are shown with
// "%.9g", colours as their 0..255 channels; T is the table of the thirteen containers and LW the
// prelude's loadWorld.
const char *helpers = R"(
local fmt = string.format
function f(x) return fmt("%.9g", x) end
function list(t) local o = {} for i = 1, #t do o[i] = f(t[i]) end return table.concat(o, " ") end
function v3(v) return f(v.X) .. " " .. f(v.Y) .. " " .. f(v.Z) end
function rgb(c) return fmt("%.0f %.0f %.0f", c.R * 255, c.G * 255, c.B * 255) end
function kind(v) return debug.getmetatable(v).__type end
function attr(i, k)
  local uv = debug.getuservalue(i, 1)
  return type(uv) == "table" and uv.attrs and uv.attrs[k]
end
function tags(i)
  local uv = debug.getuservalue(i, 1)
  local o = {}
  for k, v in pairs(uv.tags) do o[#o + 1] = k .. "=" .. tostring(v) end
  table.sort(o)
  return table.concat(o, " ")
end
function names(p)
  local o = {}
  for _, c in ipairs(p:GetChildren()) do
    if c.ClassName ~= "Camera" and c.ClassName ~= "Terrain" then o[#o + 1] = c.Name end
  end
  return table.concat(o, " ")
end
T = {}
for _, n in ipairs({"World", "Environment", "Shared", "ServerScripts", "ServerOnly", "Screens", "StartingTools",
                    "Teams", "Audio", "Chat", "PlayerSetup"}) do T[n] = G[n] end
T.PlayerScripts = G.PlayerSetup.PlayerScripts
T.CharacterScripts = G.PlayerSetup.CharacterScripts
)";

struct Check {
  const char *expr, *want;
};

// The rich world of Rich/World.json, each value read back through the engine. Every expected
// value is the one written in the file: numbers chosen exact in single precision where the
// engine keeps floats, Color3 channels as 0..255, enums and BrickColors by name or number.
const Check rich_checks[] = {
    {"f(G.World.Gravity)", "50"},
    {"f(G.World.FallenPartsDestroyHeight)", "-100"},
    {"G.World.Mode2D", "true"},
    {"f(G.Environment.Brightness)", "3"},
    {"rgb(G.Environment.Ambient)", "0 0 255"},
    {"G.PlayerSetup.ForwardKey.Name", "Up"},
    // Read-only properties that are saved come back too.
    {"G.PlayerSetup.AllowInternet", "true"},
    {"G.PlayerSetup.GameId", "game-7"},
    {"names(G.World)", "Brick Ball Pillar Ramp Corner Ladder Rock Chair Spawn House Main Values"},
    // A part with every fixed field away from its default.
    {"v3(G.World.Brick.Position)", "1 2.5 -3"},
    {"v3(G.World.Brick.Size)", "4 1 2"},
    {"v3(G.World.Brick.Orientation)", "0 90 0"},
    {"rgb(G.World.Brick.Color)", "255 128 0"},
    {"f(G.World.Brick.Transparency)", "0.25"},
    {"f(G.World.Brick.Reflectance)", "0.5"},
    {"G.World.Brick.Anchored", "true"},
    {"G.World.Brick.CanCollide", "false"},
    {"G.World.Brick.CastShadow", "false"},
    {"G.World.Brick.CanTouch", "false"},
    {"G.World.Brick.CanQuery", "false"},
    {"G.World.Brick.Massless", "true"},
    {"G.World.Brick.Locked", "true"},
    {"G.World.Brick.Material.Name", "Neon"},
    {"G.World.Brick.Shape.Name", "Block"},
    // Its attributes, one of each type, and its tags.
    {"attr(G.World.Brick, 'Count')", "3"},
    {"attr(G.World.Brick, 'Fast')", "true"},
    {"attr(G.World.Brick, 'Label')", "lava \"hot\""},
    {"v3(attr(G.World.Brick, 'Wind'))", "1 0 -1"},
    {"f(attr(G.World.Brick, 'Tint').R) .. ' ' .. f(attr(G.World.Brick, 'Tint').G) .. ' ' .. "
     "f(attr(G.World.Brick, 'Tint').B)",
     "0.5 0.25 1"},
    {"attr(G.World.Brick, 'Team').Name", "Bright red"},
    {"kind(attr(G.World.Brick, 'Layout')) .. ' ' .. list(attr(G.World.Brick, 'Layout'))", "UDim2 0.25 10 0.75 -20"},
    {"kind(attr(G.World.Brick, 'Gap')) .. ' ' .. list(attr(G.World.Brick, 'Gap'))", "UDim 0.5 4"},
    {"kind(attr(G.World.Brick, 'Boost')) .. ' ' .. list(attr(G.World.Brick, 'Boost'))", "Vector2 0.5 -2"},
    {"kind(attr(G.World.Brick, 'Range')) .. ' ' .. list(attr(G.World.Brick, 'Range'))", "NumberRange 2 8"},
    {"kind(attr(G.World.Brick, 'Pivot')) .. ' ' .. list(attr(G.World.Brick, 'Pivot'))",
     "CFrame 1 2 3 0 0 1 0 1 0 -1 0 0"},
    {"tags(G.World.Brick)", "Hot=true Lava=true"},
    // References inside a container, within a model and across containers.
    {"G.World.Brick.Joint.Part0 == G.World.Brick", "true"},
    {"G.World.Brick.Joint.Part1 == G.World.Ball", "true"},
    {"list(G.World.Brick.Joint.C0)", "1 2 3 1 0 0 0 1 0 0 0 1"},
    {"G.World.Brick.Joint.Enabled", "false"},
    {"G.World.House.PrimaryPart == G.World.House.Floor", "true"},
    {"G.World.Values.Link.Value == G.Screens.Hud.Panel", "true"},
    {"G.Audio.Music.SoundGroup == G.Audio.Master", "true"},
    // Sequences and ranges.
    {"f(G.World.Brick.Sparks.Rate)", "50"},
    {"kind(G.World.Brick.Sparks.Lifetime) .. ' ' .. list(G.World.Brick.Sparks.Lifetime)", "NumberRange 1 2.5"},
    {"G.World.Brick.Sparks.EmissionDirection.Name", "Front"},
    {"kind(G.World.Brick.Sparks.Color) .. ' ' .. list(G.World.Brick.Sparks.Color)", "ColorSequence 0 1 0 0 1 0 0 1"},
    {"kind(G.World.Brick.Sparks.Size) .. ' ' .. list(G.World.Brick.Sparks.Size)", "NumberSequence 0 1 0 1 3 0.5"},
    {"v3(G.World.Brick.Sparks.Acceleration)", "0 -2 0"},
    // Every part shape and part class.
    {"G.World.Ball.Shape.Name", "Ball"},
    {"G.World.Pillar.Shape.Name", "Cylinder"},
    {"v3(G.World.Pillar.Orientation)", "0 0 90"},
    {"G.World.Ramp.ClassName .. ' ' .. G.World.Corner.ClassName", "WedgePart CornerWedgePart"},
    {"G.World.Ladder.Style.Name", "NoSupports"},
    {"G.World.Rock.MeshId .. ' ' .. tostring(G.World.Rock.DoubleSided)", "meshes/rock.obj true"},
    {"G.World.Chair.Disabled", "true"},
    {"G.World.Spawn.TeamColor.Number .. ' ' .. tostring(G.World.Spawn.Neutral)", "21 false"},
    {"v3(G.World.House.Floor.Size)", "20 1 20"},
    // Value objects. A NumberValue keeps single precision: 0.1 reads back as the float nearest it.
    {"G.World.Values.Greeting.Value", "hi \"there\"\t!"},
    {"f(G.World.Values.Tenth.Value)", "0.100000001"},
    {"G.World.Values.Lives.Value", "42"},
    {"G.World.Values.Open.Value", "true"},
    {"v3(G.World.Values.Target.Value)", "1 2 3"},
    {"rgb(G.World.Values.Shade.Value)", "0 255 51"},
    {"list(G.World.Values.Spot.Value)", "4 5 6 1 0 0 0 0 -1 0 1 0"},
    {"G.World.Values.Paint.Value.Name", "Really red"},
    {"kind(G.World.Values.Beam.Value) .. ' ' .. list(G.World.Values.Beam.Value)", "Ray 0 1 2 0 -1 0"},
    // Interface objects: UDim2, UDim, Vector2, int, enum and Color3 properties.
    {"rgb(G.Screens.Hud.Panel.BackgroundColor3)", "10 20 30"},
    {"G.Screens.Hud.Panel.BorderSizePixel", "3"},
    {"G.Screens.Hud.Panel.Visible", "false"},
    {"kind(G.Screens.Hud.Panel.Size) .. ' ' .. list(G.Screens.Hud.Panel.Size)", "UDim2 0.5 10 0.25 -5"},
    {"list(G.Screens.Hud.Panel.Position)", "0.1 0 0.2 0"},
    {"kind(G.Screens.Hud.Panel.AnchorPoint) .. ' ' .. list(G.Screens.Hud.Panel.AnchorPoint)", "Vector2 0.5 0.5"},
    {"G.Screens.Hud.Panel.AutomaticSize.Name", "XY"},
    {"kind(G.Screens.Hud.Panel.UICorner.CornerRadius) .. ' ' .. list(G.Screens.Hud.Panel.UICorner.CornerRadius)",
     "UDim 0 12"},
    {"G.Screens.Hud.Panel.Title.Text .. ' ' .. G.Screens.Hud.Panel.Title.TextXAlignment.Name", "Score Left"},
    {"rgb(G.Screens.Hud.Panel.Title.TextColor3)", "255 255 255"},
    // The other containers.
    {"G.StartingTools.Sword.ToolTip .. ' ' .. list(G.StartingTools.Sword.Grip)", "Slash 0 0 -1.5 1 0 0 0 1 0 0 0 1"},
    {"G.PlayerSetup.PlayerScripts.Controls.ClassName", "LocalScript"},
    {"G.ServerScripts.Boot.ClassName", "Script"},
    {"G.Teams.Red.TeamColor.Number .. ' ' .. tostring(G.Teams.Red.AutoAssignable)", "21 false"},
    {"G.Audio.Music.SoundId .. ' ' .. f(G.Audio.Music.Volume) .. ' ' .. tostring(G.Audio.Music.Looped)",
     "sounds/theme.ogg 0.75 true"},
};

struct WorldTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_world_test_");
    msgs.clear();
    g_con_hook = keep_msg;
  }
  void TearDown() override {
    engine_shutdown();
    g_con_hook = nullptr;
    remove();
  }

  // Starts in edit mode (no scripts run, no character) with the world text, if any. The runtime
  // is the test prelude beside this file with the repository's world.vek, or with `real` the
  // repository's whole runtime.
  // `overrides`: prelude functions put in place of the test prelude's own (defined before it
  // returns its table).
  void start(const std::string &world, bool real = false, const std::string &overrides = "") {
    if (real) {
      ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime), 0);
    } else {
      std::string prelude = read_file(std::string(VEK_WORLD_TEST_DIR) + "/runtime/prelude.vek");
      size_t end = prelude.rfind("return P");
      ASSERT_NE(end, std::string::npos);
      prelude.insert(end, overrides);
      write_file(runtime + "/prelude.vek", prelude);
      write_file(runtime + "/world.vek", read_file(std::string(VEK_RUNTIME_DIR) + "/world.vek"));
    }
    if (!world.empty()) write_file(game + "/World.json", world);
    ASSERT_EQ(engine_init_edit(game.c_str(), runtime.c_str()), 1);
    lua_State *L = engine_state();
    inst_push(L, g_engine.game);
    lua_setglobal(L, "G");
    prelude_push_entry(L, PRE_LOAD_WORLD);
    lua_setglobal(L, "LW");
    ASSERT_EQ(luaL_dostring(L, helpers), LUA_OK) << lua_tostring(L, -1);
  }

  // The value of a Lua expression as text; "error: ..." when it raised.
  std::string ev(const std::string &expr) {
    lua_State *L = engine_state();
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, ("return " + expr).c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      out = std::string("error: ") + lua_tostring(L, -1);
    } else {
      luaL_tolstring(L, -1, nullptr);
      out = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return out;
  }

  // Calls the prelude's loadWorld with the text and the targets (a Lua expression).
  std::string load(const std::string &text, const char *targets = "T") {
    lua_pushlstring(engine_state(), text.data(), text.size());
    lua_setglobal(engine_state(), "TEXT");
    return ev(std::string("LW(TEXT, ") + targets + ")");
  }

  std::vector<std::string> at_level(int level) {
    std::vector<std::string> out;
    for (const Msg &m : msgs)
      if (m.level == level) out.push_back(m.text);
    return out;
  }
};

void expect_rich(WorldTest &t) {
  for (const Check &c : rich_checks) EXPECT_EQ(t.ev(c.expr), c.want) << c.expr;
  EXPECT_FLOAT_EQ(g_engine.gravity, 50.0f);
  Instance *main = inst_find_child(g_engine.workspace, "Main");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->source, "scripts/main.vek");
  EXPECT_TRUE(t.at_level(CON_WARN).empty()) << t.at_level(CON_WARN)[0];
  EXPECT_TRUE(t.at_level(CON_ERROR).empty()) << t.at_level(CON_ERROR)[0];
}

TEST_F(WorldTest, RichWorldLoadsEveryValueAsWritten) {
  start(read_file(std::string(VEK_WORLD_TEST_DIR) + "/Rich/World.json"));
  expect_rich(*this);
}

// The same world through the runtime's own prelude, once the runtime folder has one.
TEST_F(WorldTest, RichWorldLoadsThroughTheRuntimePrelude) {
  if (read_file(std::string(VEK_RUNTIME_DIR) + "/prelude.vek").empty()) GTEST_SKIP() << "no runtime prelude yet";
  start(read_file(std::string(VEK_WORLD_TEST_DIR) + "/Rich/World.json"), true);
  expect_rich(*this);
  // The runtime's own attribute and tag methods see what the reader stored.
  EXPECT_EQ(ev("G.World.Brick:GetAttribute('Count')"), "3");
  EXPECT_EQ(ev("G.World.Brick:HasTag('Lava')"), "true");
}

// Saved by the writer and opened again, the rich world reads back with every value as first
// written, and a second save gives the same bytes: save and load are a fixed point.
TEST_F(WorldTest, RichWorldSavedAndOpenedAgainKeepsEveryValue) {
  if (read_file(std::string(VEK_RUNTIME_DIR) + "/prelude.vek").empty()) GTEST_SKIP() << "no runtime prelude yet";
  start(read_file(std::string(VEK_WORLD_TEST_DIR) + "/Rich/World.json"), true);
  ASSERT_EQ(engine_save_world(), 1);
  const std::string first = read_file(game + "/World.json");
  msgs.clear();
  start(first, true);
  expect_rich(*this);
  ASSERT_EQ(engine_save_world(), 1);
  EXPECT_EQ(read_file(game + "/World.json"), first);
  EXPECT_EQ(read_file(game + "/World.backup.json"), first);
}

// Each faulty entry gives one warning and is left out; everything else loads.
TEST_F(WorldTest, FaultyEntriesAreWarnedAboutAndTheRestLoads) {
  start("");
  msgs.clear();
  const std::string text = R"({"format": "vek-world", "version": 1, "World": [
    {"ClassName": "Blorp", "Name": "Alien", "Children": [{"ClassName": "Part", "Name": "Lost"}]},
    {"ClassName": "Part", "Name": "Odd", "Anchored": "yes", "Position": [1, 2, 3], "Tags": ["T"]},
    {"ClassName": "Frame", "Name": "Box", "Props": {"Size": [1, 2], "Bogus": 1, "AutomaticSize": "Sideways",
      "Visible": false}},
    {"ClassName": "SpawnLocation", "Name": "Pad", "Props": {"TeamColor": 999}},
    {"ClassName": "Model", "Name": "Group", "Attributes": {"bad name": 1, "Good": 2},
      "Props": {"PrimaryPart": {"Ref": 99}}},
    {"ClassName": "Part", "Name": "Survivor", "Position": [0, 50, 0]},
    42],
    "Screens": {"not": "an array"}})";
  EXPECT_EQ(load(text), "true");
  std::vector<std::string> warns = at_level(CON_WARN);
  // Alien's class, Odd's Anchored, Box's Size, Bogus and AutomaticSize, Pad's TeamColor, Group's
  // attribute name and reference, the entry 42, and the Screens section: ten faults.
  EXPECT_EQ(warns.size(), 10u);
  std::string all;
  for (const std::string &w : warns) all += w + "\n";
  for (const char *part : {"World.Alien: unknown class \"Blorp\"", "World.Odd: Anchored", "World.Box: property Size",
                           "Frame has no property Bogus", "World.Box: property AutomaticSize",
                           "World.Pad: property TeamColor", "attribute bad name", "refers to Id 99",
                           "World: entry 7 is not an object", "Screens: is not an array"})
    EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
  EXPECT_TRUE(at_level(CON_ERROR).empty());
  EXPECT_EQ(ev("G.World:FindFirstChild('Alien', true)"), "nil");
  EXPECT_EQ(ev("G.World:FindFirstChild('Lost', true)"), "nil");
  EXPECT_EQ(ev("v3(G.World.Odd.Position) .. ' ' .. tostring(G.World.Odd.Anchored) .. ' ' .. tags(G.World.Odd)"),
            "1 2 3 false T=true");
  // Box: the faulty Size leaves the Frame's default of 0, 100, 0, 100.
  EXPECT_EQ(ev("list(G.World.Box.Size) .. ' ' .. tostring(G.World.Box.Visible)"), "0 100 0 100 false");
  EXPECT_EQ(ev("G.World.Pad.TeamColor.Name"), "Medium stone grey");
  EXPECT_EQ(ev("attr(G.World.Group, 'Good') .. ' ' .. tostring(attr(G.World.Group, 'bad name'))"), "2 nil");
  EXPECT_EQ(ev("tostring(G.World.Group.PrimaryPart)"), "nil");
  EXPECT_EQ(ev("v3(G.World.Survivor.Position)"), "0 50 0");
}

// Texts that are not a readable world are refused whole with one console error: nothing of
// them is made, the call answers false and never raises.
TEST_F(WorldTest, UnreadableTextsAreRefusedWhole) {
  start("");
  // 150 models nested in each other: each adds an object and its Children array, 300 levels.
  std::string deep = R"({"format": "vek-world", "version": 1, "World": [)";
  for (int i = 0; i < 150; i++) deep += R"({"ClassName": "Model", "Name": "Deep", "Children": [)";
  for (int i = 0; i < 150; i++) deep += "]}";
  deep += "]}";
  struct Case {
    std::string text;
    const char *error;
  } cases[] = {
      {deep, "nested deeper than 200 levels"},
      {"{\"format\": \"vek-world\", \"version\": 1, \"World\": [", "World file can't be read"},
      {"[1, 2]", "it is not a JSON object"},
      {R"({"format": "other", "version": 1, "World": [{"ClassName": "Part", "Name": "Deep"}]})",
       "its format is not \"vek-world\""},
      {R"({"format": "vek-world", "version": 2, "World": [{"ClassName": "Part", "Name": "Deep"}]})",
       "its version is 2"},
  };
  const std::string before = ev("names(G.World)");
  for (const Case &c : cases) {
    msgs.clear();
    EXPECT_EQ(load(c.text), "false") << c.error;
    std::vector<std::string> errors = at_level(CON_ERROR);
    ASSERT_EQ(errors.size(), 1u) << c.error;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("nothing was loaded"), std::string::npos) << errors[0];
    EXPECT_TRUE(at_level(CON_WARN).empty()) << c.error;
    EXPECT_EQ(ev("names(G.World)"), before) << c.error;
    EXPECT_EQ(ev("G.World:FindFirstChild('Deep', true)"), "nil") << c.error;
  }
  // Arguments that are not a text and a table are refused the same way.
  msgs.clear();
  EXPECT_EQ(ev("LW(nil, T)"), "false");
  EXPECT_EQ(ev("LW(TEXT, nil)"), "false");
  EXPECT_EQ(at_level(CON_ERROR).size(), 2u);
}

// A paste goes under targets.Items; its references link its own items, a reference to an
// instance the paste does not carry stays empty without a warning, and two pastes of the same
// text link each copy to itself.
TEST_F(WorldTest, PastesLinkTheirOwnItems) {
  start("");
  msgs.clear();
  const std::string text = R"({"format": "vek-world", "version": 1, "Items": [
  {"ClassName": "Part", "Name": "A", "Id": 7, "Position": [1, 1, 1], "Size": [1, 1, 1], "Orientation": [0, 0, 0], "Color": [1, 2, 3], "Transparency": 0, "Anchored": true, "CanCollide": true, "Children": [
    {"ClassName": "Weld", "Name": "W", "Props": {"Part0": {"Ref": 7}, "Part1": {"Ref": 8}}, "Children": []}]},
  {"ClassName": "Part", "Name": "B", "Id": 8, "Position": [2, 2, 2], "Size": [1, 1, 1], "Orientation": [0, 0, 0], "Color": [1, 2, 3], "Transparency": 0, "Anchored": true, "CanCollide": true, "Children": []},
  {"ClassName": "ObjectValue", "Name": "Far", "Props": {"Value": {"Ref": 3}}, "Children": []}]}
)";
  EXPECT_EQ(load(text, "{Items = G.Shared}"), "true");
  EXPECT_EQ(load(text, "{Items = G.Shared}"), "true");
  EXPECT_TRUE(at_level(CON_WARN).empty());
  EXPECT_TRUE(at_level(CON_ERROR).empty());
  EXPECT_EQ(ev("names(G.Shared)"), "A B Far A B Far");
  const char *linked = "(function() local c = G.Shared:GetChildren() "
                       "return tostring(c[1].W.Part0 == c[1]) .. tostring(c[1].W.Part1 == c[2]) .. "
                       "tostring(c[4].W.Part0 == c[4]) .. tostring(c[4].W.Part1 == c[5]) .. "
                       "tostring(c[3].Value) end)()";
  EXPECT_EQ(ev(linked), "truetruetruetruenil");
  // Nothing went to the World.
  EXPECT_EQ(ev("G.World:FindFirstChild('A')"), "nil");
}

// An item goes into its target with a full Parent write: ChildAdded on the target and the
// prelude's reparented report, once the item is complete. The instances inside an item are put
// under instances nobody has seen yet, so they make no reports (as in a Clone).
TEST_F(WorldTest, EachItemIsReportedOnceWhenPlaced) {
  start("", false,
        "REPORTS = ''\n"
        "function P.reparented(inst, old) REPORTS = REPORTS .. 'moved ' .. inst.Name .. ' ' .. "
        "inst:GetFullName() .. ' ' .. #inst:GetChildren() .. ';' end\n"
        "function P.fire(sig, v) REPORTS = REPORTS .. 'added ' .. v.Name .. ';' end\n");
  ev("G.World.ChildAdded"); // the target's signal exists, so placing an item fires it
  const std::string text = R"({"format": "vek-world", "version": 1, "World": [
    {"ClassName": "Model", "Name": "M", "Children": [{"ClassName": "Part", "Name": "A"},
      {"ClassName": "Folder", "Name": "F", "Children": [{"ClassName": "Part", "Name": "B"}]}]},
    {"ClassName": "Part", "Name": "C"}]})";
  EXPECT_EQ(load(text), "true");
  // M arrives with its two children (A and F, F holding B), then C: each fires ChildAdded before
  // its report, as a script's Parent write does.
  EXPECT_EQ(ev("REPORTS"), "added M;moved M World.M 2;added C;moved C World.C 0;");
}

// An Id repeated as a number too large for an integer is warned about like any repeated Id, and
// the item itself still loads (the number is written as the language writes it: 1e+300).
TEST_F(WorldTest, AHugeRepeatedIdLeavesOutOnlyTheId) {
  start("");
  msgs.clear();
  EXPECT_EQ(load(R"({"format": "vek-world", "version": 1, "World": [{"ClassName": "Part", "Name": "A", "Id": 1e300},
    {"ClassName": "Part", "Name": "B", "Id": 1e300}]})"),
            "true");
  std::vector<std::string> warns = at_level(CON_WARN);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0], "World file: World.B: Id 1e+300 is used twice; this one was left out");
  EXPECT_EQ(ev("G.World.A.ClassName .. ' ' .. G.World.B.ClassName"), "Part Part");
}

// The collector pauses during a load and is as it was afterwards: running or stopped, and also
// when the text is refused.
TEST_F(WorldTest, TheCollectorIsAsItWasAfterALoad) {
  start("");
  const std::string good = R"({"format": "vek-world", "version": 1, "World": [{"ClassName": "Part", "Name": "P"}]})";
  for (const char *stop : {"collectgarbage('restart')", "collectgarbage('stop')"}) {
    ev(std::string("(function() ") + stop + " end)()");
    const std::string before = ev("collectgarbage('isrunning')");
    EXPECT_EQ(load(good), "true");
    EXPECT_EQ(ev("collectgarbage('isrunning')"), before) << stop;
    EXPECT_EQ(load("{\"format\": 1}"), "false");
    EXPECT_EQ(ev("collectgarbage('isrunning')"), before) << stop;
  }
  ev("(function() collectgarbage('restart') end)()");
}

} // namespace
