// The local player's character: the model the engine makes, dressing from a look, the natives
// newPlayer and dress, the spawn point choice, and the instances native code holds across frames
// (checked under a full collection every frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api_character.h"
#include "avatar.h"
#include "character.h"
#include "frame.h"
#include "humanoid.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "sim.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"
#include "values.h"
#include "testinst.h"

namespace {

const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";

std::vector<std::string> child_names(const Instance *p) {
  std::vector<std::string> names;
  for (int i = 0; i < p->child_count; i++) names.emplace_back(p->children[i]->name);
  return names;
}

Instance *make(const char *cls, const char *name, Instance *parent) {
  return test_make_inst(g_engine.L, cls, name, parent);
}

PropSlot *slot(Instance *inst, const char *prop) { return prop_edit(inst, prop_intern(prop)); }

std::string text_of(Instance *inst, const char *prop) {
  const char *s = P_str(inst, prop_intern(prop));
  return s ? s : "";
}

// The colour of a part as bytes.
std::vector<int> rgb(const Instance *p) {
  return {(int)std::lround(p->color[0] * 255), (int)std::lround(p->color[1] * 255),
          (int)std::lround(p->color[2] * 255)};
}


// The recording prelude's log lines that start with prefix, in order; the log is emptied.
std::vector<std::string> take_log(const std::string &prefix) {
  std::vector<std::string> out;
  prelude_push(g_engine.L, "log");
  lua_Integer n = luaL_len(g_engine.L, -1);
  for (lua_Integer i = 1; i <= n; i++) {
    lua_rawgeti(g_engine.L, -1, i);
    std::string line = lua_tostring(g_engine.L, -1);
    lua_pop(g_engine.L, 1);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  lua_pop(g_engine.L, 1);
  lua_rawgeti(g_engine.L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  lua_newtable(g_engine.L);
  lua_setfield(g_engine.L, -2, "log");
  lua_pop(g_engine.L, 1);
  return out;
}

struct CharacterTest : ::testing::Test {
  void SetUp() override {
    testing::internal::CaptureStdout();
    int ok = engine_init((dir + "/Empty").c_str(), (dir + "/runtime").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
  }
  void TearDown() override {
    engine_shutdown();
    g_engine.avatar_set = 0;
    memset(g_engine.avatar, 0, sizeof g_engine.avatar);
  }
  void step(int frames, EngineInput input = {}) {
    for (int i = 0; i < frames; i++) {
      engine_setinput(&input);
      engine_step(1.0 / 60);
    }
  }
  // Runs code in the engine's state with N (the natives) as a global; "" or the error.
  std::string run(const std::string &code) {
    if (luaL_loadbuffer(g_engine.L, code.data(), code.size(), "=t") != LUA_OK || lua_pcall(g_engine.L, 0, 0, 0) != LUA_OK) {
      std::string m = lua_tostring(g_engine.L, -1);
      lua_pop(g_engine.L, 1);
      return m;
    }
    return "";
  }
};

TEST_F(CharacterTest, DefaultCharacterStandsOnTheSpawn) {
  // Without a look or a template the model holds exactly the root part and the Humanoid, is
  // named like the player and sits in World; the spawn pad's top is 1, so the centre starts
  // 3.05 above it.
  ASSERT_NE(g_engine.character.model, nullptr);
  EXPECT_STREQ(g_engine.character.model->name, "Player1");
  EXPECT_EQ(g_engine.character.model->parent, g_engine.workspace);
  EXPECT_EQ(child_names(g_engine.character.model), (std::vector<std::string>{"HumanoidRootPart", "Humanoid"}));
  Instance *root = g_engine.character.root;
  EXPECT_EQ(root->size[0], 2);
  EXPECT_EQ(root->size[1], 2);
  EXPECT_EQ(root->size[2], 1);
  EXPECT_EQ(root->transparency, 1);
  EXPECT_FALSE(root->anchored);
  EXPECT_TRUE(g_engine.character.alive);
  EXPECT_FLOAT_EQ(engine_char_pos()[1], 4.05f);
  EXPECT_FLOAT_EQ(root->position[1], 4.05f);
  EXPECT_EQ(g_engine.last_spawn, inst_find_child(g_engine.workspace, "SpawnLocation"));
}

TEST_F(CharacterTest, RespawnMakesANewModelAndDropsTheOld) {
  Instance *old = g_engine.character.model;
  inst_push(g_engine.L, old); // keep the record readable after it is destroyed
  int ref = luaL_ref(g_engine.L, LUA_REGISTRYINDEX);
  g_sim.spawn.respawn_request = 1;
  step(1);
  EXPECT_EQ(g_sim.spawn.respawn_request, 0);
  EXPECT_NE(g_engine.character.model, old);
  EXPECT_TRUE(old->destroyed);
  EXPECT_EQ(child_names(g_engine.workspace), (std::vector<std::string>{"Camera", "Baseplate", "SpawnLocation", "Player1"}));
  luaL_unref(g_engine.L, LUA_REGISTRYINDEX, ref);
}

TEST_F(CharacterTest, RespawnRequestOnADedicatedEngineWaits) {
  Instance *model = g_engine.character.model;
  g_engine.dedicated = 1;
  g_sim.spawn.respawn_request = 1;
  step(2);
  EXPECT_EQ(g_sim.spawn.respawn_request, 1);
  EXPECT_EQ(g_engine.character.model, model);
  g_engine.dedicated = 0;
  g_sim.spawn.respawn_request = 0;
}

TEST_F(CharacterTest, ARootTakenOutOfTheModelStopsTheCharacterWithoutDied) {
  set_parent_raw(g_engine.L, g_engine.character.root, g_engine.workspace);
  step(1);
  EXPECT_FALSE(g_engine.character.alive);
  EXPECT_FLOAT_EQ(g_engine.character.respawn_timer, 3);
  EXPECT_EQ(g_engine.character.humanoid->health, 100); // not killed: no Died
}

// A dead character with limbs falls as a ragdoll that carries its root part along, while the
// game goes on reporting the character where it stood when it died; a script that puts the
// dead character's root part somewhere moves the report there, and a new spawn reports the new
// root part again.
TEST_F(CharacterTest, ADeadCharacterIsReportedWhereItFellWhileTheRagdollCarriesTheRoot) {
  Instance *model = g_engine.character.model, *root = g_engine.character.root;
  for (const char *name : LIMB_NAMES) {
    Instance *limb = make("Part", name, model);
    limb->size[0] = limb->size[1] = 1, limb->size[2] = 1;
    limb->can_collide = 0;
  }
  step(5);
  const float stood[3] = {root->position[0], root->position[1], root->position[2]};
  g_engine.character.humanoid->health = 0;
  step(60);
  ASSERT_FALSE(g_engine.character.alive);
  // A second's fall of the limp body: the root part follows the torso down toward the pad.
  EXPECT_LT(root->position[1], stood[1] - 0.5f);
  for (int k = 0; k < 3; k++) EXPECT_EQ(engine_char_pos()[k], stood[k]) << k;
  inst_push(g_engine.L, root);
  lua_setglobal(g_engine.L, "root");
  v3_push3(g_engine.L, 7, 8, 9);
  lua_setglobal(g_engine.L, "there");
  EXPECT_EQ(run("root.Position = there"), "");
  EXPECT_EQ(engine_char_pos()[0], 7);
  EXPECT_EQ(engine_char_pos()[2], 9);
  step(1); // the ragdoll takes the root part back; the report stays where the script put it
  EXPECT_EQ(engine_char_pos()[1], 8);
  g_sim.spawn.respawn_request = 1;
  step(1);
  ASSERT_TRUE(g_engine.character.alive);
  EXPECT_EQ(engine_char_pos(), g_engine.character.root->position);
}

TEST_F(CharacterTest, ALookGivesBodyColorsClothingAndAccessories) {
  unsigned char look[34] = {};
  for (int i = 0; i < 18; i++) look[i] = (unsigned char)(10 * i);
  look[18] = 1;  // Cap
  look[21] = 3;  // Sword
  look[22] = 2;  // shirt style 2
  look[23] = 4;  // pants style 4
  look[26] = 13; // hat tint: palette 13 = 0d69ac
  memcpy(g_engine.avatar, look, sizeof look);
  g_engine.avatar_set = 1;
  g_sim.spawn.respawn_request = 1;
  step(1);
  Instance *m = g_engine.character.model;
  EXPECT_EQ(child_names(m), (std::vector<std::string>{"HumanoidRootPart", "Humanoid", "Body Colors", "Shirt",
                                                      "Pants", "Cap", "Sword"}));
  Instance *bc = inst_find_child(m, "Body Colors");
  // Byte i of the look is 10 i: each slot's colour is its three bytes / 255.
  const char *slots[6] = {"HeadColor3", "TorsoColor3", "LeftArmColor3", "RightArmColor3", "LeftLegColor3",
                          "RightLegColor3"};
  for (int s = 0; s < 6; s++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(slot(bc, slots[s])->v[k], 10 * (3 * s + k) / 255.0, 1e-6) << slots[s];
  // The shirt takes the second colour (bytes 3-5 = 30, 40, 50), the pants the first (0, 10, 20).
  EXPECT_EQ(text_of(inst_find_child(m, "Shirt"), "ShirtTemplate"), "vek:shirt:2:1e2832");
  EXPECT_EQ(text_of(inst_find_child(m, "Pants"), "PantsTemplate"), "vek:pants:4:000a14");
  // Cap pieces: two tinted (mode 1), two darkened (mode 2: 0x0d, 0x69, 0xac times 0.68, cut).
  Instance *cap = inst_find_child(m, "Cap");
  EXPECT_FALSE(cap->archivable);
  std::vector<std::vector<int>> want = {{13, 105, 172}, {13, 105, 172}, {8, 71, 116}, {8, 71, 116}};
  std::vector<std::vector<int>> got;
  for (int i = 0; i < cap->child_count; i++)
    if (!strcmp(cap->children[i]->name, "Part")) got.push_back(rgb(cap->children[i]));
  EXPECT_EQ(got, want);
  Instance *handle = inst_find_child(cap, "Handle");
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->anchored);
  EXPECT_FALSE(handle->can_collide || handle->can_touch || handle->can_query || handle->cast_shadow);
  EXPECT_TRUE(handle->massless);
  EXPECT_EQ(handle->transparency, 1);
  Instance *att = inst_find_child(handle, "HatAttachment");
  ASSERT_NE(att, nullptr);
  EXPECT_TRUE(att->archivable);
}

TEST_F(CharacterTest, AccessoryTablesAndOutOfRangeBytes) {
  struct Case {
    int slot, item, tint;
    const char *name; // nullptr: no accessory
    int pieces;
    std::vector<int> first_colour; // of the first piece
  };
  // Piece counts are the item table's; tints apply only to recolourable items.
  const Case cases[] = {
      {0, 1, 0, "Cap", 4, {0xc4, 0x28, 0x1c}},        // no tint: the item's default colour
      {0, 1, 17, "Cap", 4, {0xc4, 0x28, 0x1c}},       // tint 17 is outside the palette
      {0, 5, 13, "Crown", 9, {0xf5, 0xcd, 0x30}},     // not recolourable, own colours
      {0, 8, 0, "Chef hat", 6, {0xf2, 0xf2, 0xf2}},
      {0, 9, 0, nullptr, 0, {}},                      // hat byte 9: no such hat
      {1, 1, 0, "Glasses", 11, {0xb4, 0xdc, 0xf0}},   // the lens has its own colour
      {1, 3, 9, "Mustache", 3, {0xc4, 0x28, 0x1c}},   // tint 9 = c4281c
      {1, 4, 0, nullptr, 0, {}},
      {2, 2, 0, "Bow tie", 3, {0x85, 0x1b, 0x13}},    // first piece darkened: c4281c * 0.68
      {2, 3, 0, "Gold chain", 3, {0xf5, 0xcd, 0x30}},
      {3, 1, 0, "Backpack", 7, {0x4b, 0x97, 0x4b}},
      {3, 2, 16, "Cape", 2, {0xff, 0x98, 0xdc}},
      {3, 3, 0, "Sword", 4, {0xc8, 0xcd, 0xd7}},
  };
  for (const Case &c : cases) {
    Instance *model = make("Model", "Dummy", g_engine.workspace);
    unsigned char look[34] = {};
    look[18 + c.slot] = (unsigned char)c.item;
    look[26 + c.slot] = (unsigned char)c.tint;
    engine_dress(g_engine.L, model, look, 34);
    SCOPED_TRACE(std::to_string(c.slot) + "/" + std::to_string(c.item));
    if (!c.name) {
      EXPECT_EQ(model->child_count, 0);
      continue;
    }
    ASSERT_EQ(model->child_count, 1);
    Instance *acc = model->children[0];
    EXPECT_STREQ(acc->class_name, "Accessory");
    EXPECT_STREQ(acc->name, c.name);
    ASSERT_EQ(acc->child_count, 1 + c.pieces); // the Handle, then the pieces
    EXPECT_EQ(rgb(acc->children[1]), c.first_colour);
  }
  // The glasses' two lenses are the only see-through pieces.
  Instance *model = make("Model", "Specs", g_engine.workspace);
  unsigned char look[34] = {};
  look[19] = 1;
  engine_dress(g_engine.L, model, look, 34);
  int clear = 0;
  Instance *acc = model->children[0];
  for (int i = 1; i < acc->child_count; i++)
    if (acc->children[i]->transparency > 0) {
      clear++;
      EXPECT_FLOAT_EQ(acc->children[i]->transparency, 0.6f);
    }
  EXPECT_EQ(clear, 2);
}

TEST_F(CharacterTest, NativesNewPlayerAndDress) {
  lua_pushcfunction(g_engine.L, l_newPlayer);
  lua_setglobal(g_engine.L, "newPlayer");
  lua_pushcfunction(g_engine.L, l_dress);
  lua_setglobal(g_engine.L, "dress");
  ASSERT_EQ(run("ann = newPlayer('Ann', 7, '') bob = newPlayer('Bob', nil, 'Bobby')"), "");
  lua_getglobal(g_engine.L, "ann");
  Instance *ann = inst_test(g_engine.L, -1);
  lua_getglobal(g_engine.L, "bob");
  Instance *bob = inst_test(g_engine.L, -1);
  lua_pop(g_engine.L, 2);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->parent, g_engine.svc.players);
  EXPECT_STREQ(ann->class_name, "Player");
  EXPECT_EQ(text_of(ann, "DisplayName"), "Ann");
  EXPECT_EQ(P_num(ann, prop_intern("UserId")), 7);
  EXPECT_EQ(text_of(bob, "DisplayName"), "Bobby");
  EXPECT_EQ(P_num(bob, prop_intern("UserId")), 0);
  // A 33-byte look does nothing; 34 bytes with a hat make the hat.
  Instance *m = make("Model", "M", g_engine.workspace);
  inst_push(g_engine.L, m);
  lua_setglobal(g_engine.L, "m");
  ASSERT_EQ(run("dress(m, string.rep('\\1', 33))"), "");
  EXPECT_EQ(m->child_count, 0);
  ASSERT_EQ(run("dress(m, string.rep('\\0', 18) .. '\\2' .. string.rep('\\0', 15))"), "");
  EXPECT_EQ(child_names(m), (std::vector<std::string>{"Beanie"}));
  EXPECT_NE(run("dress(42, string.rep('\\0', 34))"), "");
}

TEST_F(CharacterTest, TemplateCharacterIsCopiedWithoutScriptsOrLook) {
  Instance *setup = engine_service("PlayerSetup");
  ASSERT_NE(setup, nullptr);
  slot(setup, "UseSetAvatar")->v[0] = 1;
  Instance *tmpl = make("Model", "DefaultCharacter", setup);
  Instance *hum = make("Humanoid", "Body", tmpl);
  hum->walk_speed = 20;
  make("Folder", "HumanoidRootPart", tmpl);
  Instance *head = make("Part", "Head", tmpl);
  head->anchored = 1;
  make("Tool", "Tool", tmpl);
  make("Hat", "Hat", tmpl);
  make("Script", "Script", tmpl);
  make("ModuleScript", "Module", tmpl);
  Instance *hidden = make("Part", "Hidden", tmpl);
  hidden->archivable = 0;
  g_engine.avatar_set = 1;
  g_engine.avatar[18] = 1; // a look is set, but the template path applies none
  g_sim.spawn.respawn_request = 1;
  step(1);
  Instance *m = g_engine.character.model;
  EXPECT_EQ(child_names(m),
            (std::vector<std::string>{"HumanoidRootPart", "Body", "Head", "Tool", "Hat", "Module"}));
  EXPECT_EQ(g_engine.character.humanoid->walk_speed, 20);
  EXPECT_NE(g_engine.character.humanoid, hum);
  EXPECT_FALSE(inst_find_child(m, "Head")->anchored);
}

// A spawn point built for the choice tests.
Instance *spawn_at(float x, bool enabled, bool neutral, double team) {
  Instance *s = make("SpawnLocation", "S", g_engine.workspace);
  s->position[0] = x;
  s->position[1] = 0.5f;
  slot(s, "Enabled")->v[0] = enabled;
  slot(s, "Neutral")->v[0] = neutral;
  slot(s, "TeamColor")->v[0] = team;
  return s;
}

TEST_F(CharacterTest, SpawnPointChoice) {
  inst_destroy(g_engine.L, inst_find_child(g_engine.workspace, "SpawnLocation"));
  Instance *player = engine_player();
  struct Case {
    const char *what;
    bool player_neutral;
    double player_team;
    std::vector<int> allowed; // indexes into the spawns made below
  };
  // Spawns: 0 neutral enabled, 1 team 21 enabled, 2 team 21 disabled, 3 team 23 enabled.
  Instance *s[4] = {spawn_at(100, true, true, 194), spawn_at(200, true, false, 21), spawn_at(300, false, false, 21),
                    spawn_at(400, true, false, 23)};
  const Case cases[] = {
      {"neutral player: neutral enabled spawns only", true, 1, {0}},
      {"team 21: neutral and own team", false, 21, {0, 1}},
      {"team 24: neutral only", false, 24, {0}},
  };
  for (const Case &c : cases) {
    slot(player, "Neutral")->v[0] = c.player_neutral;
    slot(player, "TeamColor")->v[0] = c.player_team;
    std::vector<bool> seen(4);
    for (int i = 0; i < 60; i++) {
      Instance *got = find_spawn(g_engine.workspace);
      int k = 0;
      while (k < 4 && s[k] != got) k++;
      ASSERT_LT(k, 4) << c.what;
      seen[k] = true;
    }
    for (int k = 0; k < 4; k++) {
      bool allowed = std::find(c.allowed.begin(), c.allowed.end(), k) != c.allowed.end();
      EXPECT_EQ(seen[k], allowed) << c.what << " spawn " << k;
    }
  }
  // Only disabled spawn points: one of them is used all the same.
  for (Instance *x : s) slot(x, "Enabled")->v[0] = 0;
  EXPECT_NE(find_spawn(g_engine.workspace), nullptr);
  // A RespawnLocation part wins whatever it is.
  Instance *plain = make("Part", "Pad", g_engine.workspace);
  slot(player, "RespawnLocation")->ref = plain;
  EXPECT_EQ(find_spawn(g_engine.workspace), plain);
  slot(player, "RespawnLocation")->ref = nullptr;
  // No spawn point at all: the origin, 3.05 up.
  for (Instance *x : s) inst_destroy(g_engine.L, x);
  g_sim.spawn.respawn_request = 1;
  step(1);
  EXPECT_EQ(g_engine.last_spawn, nullptr);
  EXPECT_FLOAT_EQ(g_engine.character.root->position[0], 0);
}

TEST_F(CharacterTest, OnlyTheFirst64SpawnPointsCount) {
  inst_destroy(g_engine.L, inst_find_child(g_engine.workspace, "SpawnLocation"));
  // 64 disabled spawn points come first, then an enabled one: the list stops at 64, so the
  // enabled one is never seen and the choice falls back to the disabled ones.
  for (int i = 0; i < 64; i++) spawn_at((float)i, false, true, 194);
  Instance *late = spawn_at(1000, true, true, 194);
  for (int i = 0; i < 20; i++) EXPECT_NE(find_spawn(g_engine.workspace), late);
}

// Held instances stay valid records after scripts destroy them and a full collection runs every
// frame: the ground stood on, the last spawn point and the MoveTo part. Run under the sanitizers
// a released hold is a use after free.
TEST_F(CharacterTest, HeldInstancesSurviveDestroyAndCollection) {
  Instance *pad = make("Part", "Pad", g_engine.workspace);
  pad->anchored = 1;
  pad->size[0] = pad->size[2] = 8;
  pad->position[0] = 50;
  pad->position[1] = 10;
  slot(engine_player(), "RespawnLocation")->ref = pad;
  Instance *goal = make("Part", "Goal", g_engine.workspace);
  goal->anchored = 1;
  goal->position[0] = 80;
  g_sim.spawn.respawn_request = 1;
  step(3);
  ASSERT_EQ(g_engine.last_spawn, pad);
  float target[3] = {80, 0, 0};
  char_move_to(target, goal);
  slot(engine_player(), "RespawnLocation")->ref = nullptr;
  inst_destroy(g_engine.L, pad);
  inst_destroy(g_engine.L, goal);
  for (int i = 0; i < 10; i++) {
    lua_gc(g_engine.L, LUA_GCCOLLECT);
    step(1);
  }
  EXPECT_TRUE(g_engine.last_spawn->destroyed);
  EXPECT_EQ(g_engine.character.move_to_part, goal);
  EXPECT_TRUE(goal->destroyed);
  // Letting go releases them: the next spawn picks another point and the MoveTo is cleared.
  long before = inst_live_count();
  char_move_to_clear();
  g_sim.spawn.respawn_request = 1;
  step(1);
  for (int i = 0; i < 3; i++) lua_gc(g_engine.L, LUA_GCCOLLECT);
  EXPECT_NE(g_engine.last_spawn, pad);
  EXPECT_LT(inst_live_count(), before);
}

TEST_F(CharacterTest, MoveToFinishesNearTheGoalOrTimesOut) {
  step(1); // standing on the pad at (0, 4, 0)
  take_log("");
  // 0.9 studs away horizontally: finished at the next step, with true.
  float near[3] = {0.9f, 10, 0};
  char_move_to(near, nullptr);
  step(1);
  EXPECT_FALSE(g_engine.character.move_to_active);
  EXPECT_EQ(take_log("fireNamed Humanoid MoveTo"), (std::vector<std::string>{"fireNamed Humanoid MoveToFinished true nil"}));
  // Behind a wall it cannot pass: still running after 7.9 s, finished with false by 8 s.
  Instance *wall = make("Part", "Wall", g_engine.workspace);
  wall->anchored = 1;
  wall->position[0] = 4;
  wall->position[1] = 10;
  wall->size[0] = 1;
  wall->size[1] = 20;
  wall->size[2] = 40;
  float far[3] = {20, 0, 0};
  char_move_to(far, nullptr);
  step(474);
  EXPECT_TRUE(g_engine.character.move_to_active);
  EXPECT_FLOAT_EQ(engine_char_pos()[0], 2.5f); // pushed back against the wall's face at 3.5
  step(6);
  EXPECT_FALSE(g_engine.character.move_to_active);
  EXPECT_EQ(take_log("fireNamed Humanoid MoveTo"), (std::vector<std::string>{"fireNamed Humanoid MoveToFinished false nil"}));
}

TEST_F(CharacterTest, InputOverridesAMoveToThatKeepsRunning) {
  step(1);
  float goal[3] = {0, 0, -30};
  char_move_to(goal, nullptr);
  EngineInput in = {};
  in.move_x = 1;
  step(3, in);
  EXPECT_TRUE(g_engine.character.move_to_active);
  EXPECT_NEAR(engine_char_pos()[0], 3 * 16 / 60.0, 1e-4); // along the input, not toward the goal
  EXPECT_FLOAT_EQ(engine_char_pos()[2], 0);
  char_move_to_clear();
}

TEST_F(CharacterTest, HumanoidJumpJumpsOnceAndReadsBackFalse) {
  step(1);
  slot(g_engine.character.humanoid, "Jump")->v[0] = 1;
  step(1);
  EXPECT_EQ(slot(g_engine.character.humanoid, "Jump")->v[0], 0);
  // 50 - 196.2 / 60 = 46.73 upward after the jump step.
  EXPECT_NEAR(g_engine.character.vel[1], 50 - 196.2 / 60, 1e-3);
  // PlatformStand: no walking and no jumping, but gravity still acts.
  step(60);
  ASSERT_FLOAT_EQ(engine_char_pos()[1], 4);
  slot(g_engine.character.humanoid, "PlatformStand")->v[0] = 1;
  EngineInput in = {};
  in.move_x = 1;
  in.jump = 1;
  step(5, in);
  EXPECT_FLOAT_EQ(engine_char_pos()[0], 0);
  EXPECT_FLOAT_EQ(engine_char_pos()[1], 4);
}

TEST_F(CharacterTest, StepsOntoALedgeUnlessACeilingIsInTheWay) {
  struct Case {
    const char *what;
    bool ceiling;
    float want_x, want_y;
  };
  // A ledge from x 3 to 7 whose top (2) is 1 above the pad; walking 20 steps along +X. Stepped
  // up, the character goes 16 * 20 / 60 = 5.33 studs and stands on the ledge's top + 3 = 5. Under a ceiling at 6.5 the
  // raised box (top 5.01 + 2) is blocked, so the ledge stops it at 3 - 1 = 2.
  const Case cases[] = {{"free", false, 16 * 20 / 60.0f, 5}, {"ceiling", true, 2, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_sim.spawn.respawn_request = 1;
    step(1);
    Instance *ledge = make("Part", "Ledge", g_engine.workspace);
    ledge->anchored = 1;
    ledge->position[0] = 5;
    ledge->position[1] = 1.5f;
    ledge->size[0] = 4;
    ledge->size[2] = 12;
    Instance *ceiling = nullptr;
    if (c.ceiling) {
      ceiling = make("Part", "Ceiling", g_engine.workspace);
      ceiling->anchored = 1;
      ceiling->position[0] = 5;
      ceiling->position[1] = 7;
      ceiling->size[0] = 6;
      ceiling->size[2] = 12;
    }
    EngineInput in = {};
    in.move_x = 1;
    step(20, in);
    EXPECT_NEAR(engine_char_pos()[0], c.want_x, 1e-4);
    EXPECT_NEAR(engine_char_pos()[1], c.want_y, 1e-4);
    inst_destroy(g_engine.L, ledge);
    if (ceiling) inst_destroy(g_engine.L, ceiling);
  }
}

TEST_F(CharacterTest, TheFirstStateChangeOfANewCharacterReportsTheOldState) {
  // The first character falls onto the pad: Freefall (5) then Running (8).
  step(3);
  take_log("");
  // Killed, it reports Dead (15); the next character starts from there.
  g_engine.character.humanoid->health = 0;
  step(1);
  g_sim.spawn.respawn_request = 1;
  step(1);
  std::vector<std::string> got = take_log("fireNamed Humanoid StateChanged");
  ASSERT_GE(got.size(), 2u);
  EXPECT_NE(got[0].find("Dead"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("Dead"), std::string::npos) << got[1]; // old state of the new character
}

TEST_F(CharacterTest, ASeatRequestAloneIsApplied) {
  // A seat nobody listens to queues no Touched pair; the pick-up alone must still be applied
  // after this step, not frames later wherever the character is by then.
  step(1);
  Instance *seat = make("Seat", "Seat", g_engine.workspace);
  seat->anchored = 1;
  seat->position[1] = 1.5f;
  seat->position[2] = 2;
  step(1);
  EXPECT_EQ(g_engine.character.seat, seat);
  EXPECT_EQ(P_inst(seat, prop_intern("Occupant")), g_engine.character.humanoid);
  step(1);
  // Seated: the centre is the seat's position raised by half its height + 1.
  EXPECT_FLOAT_EQ(engine_char_pos()[1], 3);
  EXPECT_FLOAT_EQ(engine_char_pos()[2], 2);
}

TEST_F(CharacterTest, ADrivenVehicleStopsAtAHighWallButStillTurns) {
  // A car: a VehicleSeat (facing -Z) and a chassis under one Model, standing on the baseplate.
  step(1);
  Instance *car = make("Model", "Car", g_engine.workspace);
  Instance *chassis = make("Part", "Chassis", car);
  chassis->anchored = 1;
  chassis->position[0] = 30;
  chassis->position[1] = 0.5f;
  chassis->size[0] = chassis->size[2] = 4;
  Instance *seat = make("VehicleSeat", "Drive", car);
  seat->anchored = 1;
  seat->position[0] = 30;
  seat->position[1] = 1.5f;
  // A wall 3 high across the way at z -6.
  Instance *wall = make("Part", "Wall", g_engine.workspace);
  wall->anchored = 1;
  wall->position[0] = 30;
  wall->position[1] = 1.5f;
  wall->position[2] = -6;
  wall->size[0] = 20;
  wall->size[1] = 3;
  wall->size[2] = 1;
  SimEvents sit{};
  sim_ev_seat(&sit, seat);
  engine_after_physics(&sit);
  ASSERT_EQ(g_engine.character.seat, seat);
  EngineInput in = {};
  in.throttle = 1;
  step(60, in);
  // The chassis front (z - 2) reached the wall's face at -5.5 and the car stopped there.
  EXPECT_EQ(g_sim.character.vehicle_speed, 0);
  EXPECT_GT(chassis->position[2], -3.5f - 0.5f);
  EXPECT_LT(chassis->position[2], -3.5f + 0.5f);
  EXPECT_EQ(P_num(seat, prop_intern("Throttle")), 1);
  // Steering against the wall: no speed, but the car turns.
  float yaw = seat->orientation[1];
  in.steer = 1;
  step(10, in);
  EXPECT_NE(seat->orientation[1], yaw);
  EXPECT_EQ(g_sim.character.vehicle_speed, 0);
}

} // namespace
