// test_players.cpp - Other players' characters on a started engine: puppets made, moved, killed
// and removed by the multiplayer reports, puppets from the game's own character model, other
// players' teams, and the refused kick of another player when this machine does not host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "scratchgame.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

namespace {

std::vector<std::string> errors;
void keep_error(const char *text) { errors.emplace_back(text); }

struct PlayersTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_players_test_");
    ASSERT_GT(scratch_copy_runtime(VEK_RUNTIME_DIR, runtime), 0);
    errors.clear();
    g_err_hook = keep_error;
    testing::internal::CaptureStdout();
    int ok = engine_init(game.c_str(), runtime.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << (errors.empty() ? "" : errors.back());
  }
  void TearDown() override {
    engine_shutdown();
    g_err_hook = nullptr;
    remove();
  }
};

// Runs game code as a studio command (the game API, `shared` kept between commands); answers the
// error message or "".
std::string game_code(const std::string &text) {
  lua_State *L = engine_state();
  prelude_push_entry(L, PRE_COMMAND);
  lua_pushstring(L, text.c_str());
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}

// Runs a chunk given the prelude's table, as the multiplayer code reports into it; answers the
// error message or "".
std::string reports(const std::string &code) {
  lua_State *L = engine_state();
  if (luaL_loadstring(L, code.c_str()) != LUA_OK) {
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  return msg;
}

// A look of 34 bytes as Lua text: head colour 255, 0, 51; torso 0, 102, 255; the rest 0; a Cap
// (hat 1) and shirt style 2.
const char *look_code = "local look = string.char(255, 0, 51, 0, 102, 255) .. string.rep('\\0', 12)"
                        " .. string.char(1, 0, 0, 0, 2) .. string.rep('\\0', 11)\n";

TEST_F(PlayersTest, PuppetsFollowStatesDieRespawnAndLeaveWithTheirPlayer) {
  ASSERT_EQ(game_code("Instance.new('Tool', game:GetService('StartingTools')).Name = 'Sword'\n"
                      "shared.log = {}\n"
                      "local function log(s) table.insert(shared.log, s) end\n"
                      "game:GetService('Players').PlayerAdded:Connect(function(p)\n"
                      "  p.CharacterAdded:Connect(function(m) log('added ' .. m.Name) shared.model = m\n"
                      "    m.Humanoid.Died:Connect(function() log('died') end) end)\n"
                      "  p.CharacterRemoving:Connect(function(m) log('removing ' .. m.Name) end)\n"
                      "  shared.ann = p end)"),
            "");
  ASSERT_EQ(reports(std::string("local P = ...\n") + look_code +
                    "P.mpJoin(3, 'Ann', look, 'Annie')\n"
                    "P.mpState(9, 1, 2, 3, 0, 0, 0, 0, 1, 1)\n" // no such player: nothing
                    "P.mpState(3, 10, 3, 0, 0, 0, 0, 0, 1, 1)"),
            "");
  // The model: an anchored, see-through root that others pass through, a Humanoid, the look's
  // colours (bytes / 255), shirt and cap; the Player's Character and Backpack.
  EXPECT_EQ(game_code("local ann, m = shared.ann, world.Ann\n"
                      "assert(ann.Character == m and shared.model == m)\n"
                      "local root = m.HumanoidRootPart\n"
                      "assert(root.Position == Vector3.new(10, 3, 0), tostring(root.Position))\n"
                      "assert(root.Anchored and not root.CanCollide and root.Transparency == 1)\n"
                      "assert(m:FindFirstChildOfClass('Humanoid'))\n"
                      "assert(m['Body Colors'].HeadColor3 == Color3.new(1, 0, 51 / 255))\n"
                      "assert(m['Body Colors'].TorsoColor3 == Color3.new(0, 102 / 255, 1))\n"
                      "assert(m.Shirt.ClassName == 'Shirt' and m.Cap.ClassName == 'Accessory')\n"
                      "assert(ann.Backpack.Sword.ClassName == 'Tool')"),
            "");
  // A new state is reached one state period (0.05 s) after it came: half way after 0.025 s.
  ASSERT_EQ(reports("local P = ...\n"
                    "P.mpState(3, 12, 3, 0, 0, 16, 0, 0, 1, 1) P.mpFrame(0.025)"),
            "");
  EXPECT_EQ(game_code("assert(world.Ann.HumanoidRootPart.Position.X == 11, world.Ann.HumanoidRootPart.Position.X)"),
            "");
  ASSERT_EQ(reports("local P = ... P.mpFrame(0.025) P.mpFrame(0.1)"), "");
  EXPECT_EQ(game_code("assert(world.Ann.HumanoidRootPart.Position.X == 12, world.Ann.HumanoidRootPart.Position.X)"),
            "");
  // A jump of more than 20 studs is taken at once; a state with a NaN is dropped. Facing a
  // quarter turn (yaw pi/2), the simulation turns the root to yaw + 180 degrees, which reads as
  // -90, and keeps the position it was given.
  ASSERT_EQ(reports("local P = ...\n"
                    "P.mpState(3, 100, 3, 0, math.pi / 2, 0, 0, 0, 1, 1)\n"
                    "P.mpState(3, 0 / 0, 3, 0, 0, 0, 0, 0, 1, 1)"),
            "");
  engine_step(1.0 / 60);
  EXPECT_EQ(game_code("local root = world.Ann.HumanoidRootPart\n"
                      "assert(root.Position == Vector3.new(100, 3, 0), tostring(root.Position))\n"
                      "assert(math.abs(root.Orientation.Y + 90) < 1e-3, tostring(root.Orientation))"),
            "");
  // Not alive: the Humanoid dies (Died comes from the simulation's step). Alive again: a new
  // model replaces the old one. Leaving takes the model along.
  ASSERT_EQ(reports("local P = ... P.mpState(3, 100, 3, 0, 0, 0, 0, 0, 1, 0)"), "");
  engine_step(1.0 / 60);
  ASSERT_EQ(game_code("shared.old = world.Ann"), "");
  ASSERT_EQ(reports("local P = ... P.mpState(3, 0, 3, 0, 0, 0, 0, 0, 1, 1)"), "");
  EXPECT_EQ(game_code("assert(shared.old.Parent == nil and world.Ann ~= shared.old and shared.ann.Character == world.Ann)"),
            "");
  ASSERT_EQ(reports("local P = ... P.mpLeave(3)"), "");
  EXPECT_EQ(game_code("local got = table.concat(shared.log, '|')\n"
                      "assert(got == 'added Ann|died|removing Ann|added Ann|removing Ann', got)\n"
                      "assert(world:FindFirstChild('Ann') == nil and shared.ann.Parent == nil)"),
            "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PlayersTest, PuppetsOfTheGamesOwnCharacterCarryItsParts) {
  // DefaultCharacter: root at (0, 3, 0), a Badge 1 above and 1 in front (-Z), a Humanoid with
  // its own walk speed, and a Script that is not copied.
  ASSERT_EQ(game_code("local setup = game:GetService('PlayerSetup') setup.UseSetAvatar = true\n"
                      "local t = Instance.new('Model') t.Name = 'DefaultCharacter'\n"
                      "local r = Instance.new('Part', t) r.Name = 'HumanoidRootPart' r.Position = Vector3.new(0, 3, 0)\n"
                      "local b = Instance.new('Part', t) b.Name = 'Badge' b.Size = Vector3.new(1, 1, 1)\n"
                      "b.Position = Vector3.new(0, 4, -1)\n"
                      "Instance.new('Humanoid', t).WalkSpeed = 20\n"
                      "Instance.new('Script', t)\n"
                      "t.Parent = setup"),
            "");
  ASSERT_EQ(reports(std::string("local P = ...\n") + look_code +
                    "P.mpJoin(3, 'Ann', look, '') P.mpState(3, 10, 3, 0, 0, 0, 0, 0, 1, 1)"),
            "");
  // Yaw 0 turns the body half round (yaw + 180 degrees, as the local character's rig does): the
  // badge's offset (0, 1, -1) becomes (0, 1, 1). The template's look stands: no Body Colors.
  EXPECT_EQ(game_code("local m = world.Ann\n"
                      "assert(m.Humanoid.WalkSpeed == 20 and m:FindFirstChild('Body Colors') == nil)\n"
                      "assert(m:FindFirstChildOfClass('Script') == nil)\n"
                      "assert(m.Badge.Anchored)\n"
                      "assert((m.Badge.Position - Vector3.new(10, 4, 1)).Magnitude < 1e-4, tostring(m.Badge.Position))"),
            "");
  // Facing a quarter turn at (20, 3, 0): a rotation by 270 degrees takes (0, 1, -1) to (1, 1, 0).
  ASSERT_EQ(reports("local P = ... P.mpState(3, 20, 3, 0, math.pi / 2, 0, 0, 0, 1, 1) P.mpFrame(0.05)"), "");
  EXPECT_EQ(game_code("local b = world.Ann.Badge\n"
                      "assert((b.Position - Vector3.new(21, 4, 0)).Magnitude < 1e-4, tostring(b.Position))"),
            "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PlayersTest, OtherPlayersJoinTheSmallestAutoAssignableTeam) {
  // The local player is on A; Ann then finds B the smaller, Bo finds both even and takes the
  // first. Their team is set before PlayerAdded fires.
  ASSERT_EQ(game_code("local teams = game:GetService('Teams')\n"
                      "local a = Instance.new('Team') a.Name = 'A' a.TeamColor = BrickColor.new(21) a.Parent = teams\n"
                      "local b = Instance.new('Team') b.Name = 'B' b.TeamColor = BrickColor.new(23) b.Parent = teams\n"
                      "local c = Instance.new('Team') c.Name = 'C' c.AutoAssignable = false c.Parent = teams\n"
                      "game:GetService('Players').LocalPlayer.Team = a\n"
                      "shared.seen = {}\n"
                      "game:GetService('Players').PlayerAdded:Connect(function(p)\n"
                      "  table.insert(shared.seen, p.Name .. ' ' .. p.Team.Name .. ' ' .. p.TeamColor.Name .. ' ' ..\n"
                      "    tostring(p.Neutral)) end)"),
            "");
  ASSERT_EQ(reports("local P = ... local rec = string.rep('\\0', 34)\n"
                    "P.mpJoin(3, 'Ann', rec, '') P.mpJoin(4, 'Bo', rec, '')"),
            "");
  EXPECT_EQ(game_code("local got = table.concat(shared.seen, '|')\n"
                      "assert(got == 'Ann B Bright blue false|Bo A Bright red false', got)\n"
                      "assert(#game:GetService('Teams').A:GetPlayers() == 2)"),
            "");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PlayersTest, OnlyTheHostKicksAnotherPlayer) {
  ASSERT_EQ(reports("local P = ... P.mpJoin(3, 'Ann', string.rep('\\0', 34), '')"), "");
  EXPECT_EQ(game_code("local ann = game:GetService('Players').Ann\n"
                      "local ok, err = pcall(function() ann:Kick('bye') end)\n"
                      "assert(not ok and err:find('Kick: only the host can kick another player$'), err)\n"
                      "assert(ann.Parent ~= nil)"),
            "");
}

} // namespace
