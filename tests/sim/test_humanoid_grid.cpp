// test_humanoid_grid.cpp - The humanoid passes without whole-world scans: the NPC walk through
// the humanoid grid kept from pass to pass, and the local character's touches through the
// contact pass's grid, must see every change made to the parts between steps and give what
// their plain loops over every part give.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "character.h"
#include "instance.h"
#include "sim.h"
#include "simscene.h"
#include "simstate.h" // g_sim.reference
#include "state.h"
#include "local_character.h"
#include "tree_edit.h"

namespace {

Instance *find(Scene *sc, const char *name) {
  Instance *inst = scene_find(sc, name);
  EXPECT_NE(inst, nullptr) << name;
  return inst;
}

// The part named, listed for the step as written (the cases write its record directly, as a
// script's write would).
Instance *written(Scene *sc, const char *name) {
  Instance *inst = find(sc, name);
  if (inst) inst_phys_changed(inst);
  return inst;
}

// A field of anchored posts and free crates north of the way (z 12 to 40), so the grid has many
// cells and parts keep moving in it.
std::string field() {
  std::string text;
  for (int i = 0; i < 90; i++) {
    float x = -30.0f + static_cast<float>(i % 15) * 4.1f, z = 12.0f + static_cast<float>(i / 15) * 4.7f;
    text += std::string(i % 3 ? "part post" : "part crate") + " pos=" + std::to_string(x) + "," +
            (i % 3 ? "1" : "3") + "," + std::to_string(z) + (i % 3 ? " size=1,2,1 anchored\n" : " size=1.5,1.5,1.5\n");
  }
  return text;
}

void pose_bits(const Scene &sc, std::vector<uint32_t> *bits) {
  for (Instance *inst : sc.all) {
    if (!inst->is_part) continue;
    for (int k = 0; k < 3; k++) {
      uint32_t b[2];
      std::memcpy(&b[0], &inst->position[k], 4);
      std::memcpy(&b[1], &inst->orientation[k], 4);
      bits->insert(bits->end(), b, b + 2);
    }
  }
}

struct NpcCase {
  const char *name;
  std::function<void(Scene *)> before; // before frame 1, may be empty
  std::function<void(Scene *)> change; // before frame 10
  bool blocked;                        // the wall stops the walker, else it walks on
};

// An NPC (root only) walks east from x = -10 at 16 studs a second over a ground whose top is at
// y = 0; a wall 10 high stands 40 studs north of the way and a spare post far off, in a store
// model. Every part's pose bits after every frame of 60, and the walker's end x.
std::vector<uint32_t> npc_run(const NpcCase &c, int reference, bool with_change, float *end_x) {
  g_sim.reference = reference;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err,
      text = "part ground pos=0,-0.5,0 size=200,1,200 anchored\n"
             "part wall pos=2,5,40 size=2,10,10 anchored\n"
             "part spare pos=-60,1,-60 size=1,2,1 anchored\n"
             "new Model store\n"
             "new Model npc\nnew Humanoid hum parent=npc\n"
             "part HumanoidRootPart parent=npc pos=-10,3,0 size=2,2,1\n" +
             field();
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  Instance *hum = find(&sc, "hum");
  hum->health = hum->max_health = 100;
  hum->walk_speed = 16;
  hum->jump_power = 50;
  const float east[3] = {1, 0, 0};
  sim_npc_move(hum, east);
  if (c.before) c.before(&sc);
  std::vector<uint32_t> bits;
  for (int f = 1; f <= 60; f++) {
    if (f == 10 && with_change) c.change(&sc);
    scene_step(&sc, f);
    pose_bits(sc, &bits);
  }
  *end_x = find(&sc, "HumanoidRootPart")->position[0];
  g_sim.reference = 0;
  scene_free(&sc);
  return bits;
}

} // namespace

TEST(HumanoidGrid, NpcWalkSeesChangesBetweenSteps) {
  // The walker covers 16 studs in the 60 frames, from x = -10 to about 6; a wall whose west
  // face lies at x = 1 across its way stops it before x = 1 (its half width short of the face).
  const NpcCase cases[] = {
      // The wall moves from 40 studs north into the way.
      {"moved in", nullptr, [](Scene *sc) { written(sc, "wall")->position[2] = 0; }, true},
      // A thin wall in the way moves off to the north: the grid must forget its old cells.
      {"moved away", [](Scene *sc) { written(sc, "wall")->position[2] = 0; },
       [](Scene *sc) { written(sc, "wall")->position[2] = 40; }, false},
      // A wall 1 deep at z = 8 grows to 20 deep (z -2 .. 18) across the way.
      {"resized", [](Scene *sc) {
         Instance *w = find(sc, "wall");
         w->position[2] = 8;
         w->size[2] = 1;
       },
       [](Scene *sc) { written(sc, "wall")->size[2] = 20; }, true},
      // A rod 20 long along X at z = 8 (x -8 .. 12) turns 90 degrees about Y: it then spans
      // z -2 .. 18 and x 1.5 .. 2.5, across the way.
      {"turned", [](Scene *sc) {
         Instance *w = find(sc, "wall");
         w->position[2] = 8;
         w->size[0] = 20, w->size[2] = 1;
       },
       [](Scene *sc) { written(sc, "wall")->orientation[1] = 90; }, true},
      // The wall kept outside the workspace enters it across the way (one part more).
      {"enters", [](Scene *sc) {
         Instance *w = find(sc, "wall");
         w->position[2] = 0;
         detach(w);
       },
       [](Scene *sc) { attach(find(sc, "store"), find(sc, "wall")); }, true},
      // The wall across the way leaves the workspace (one part fewer).
      {"leaves", [](Scene *sc) { written(sc, "wall")->position[2] = 0; }, [](Scene *sc) { detach(find(sc, "wall")); },
       false},
      // The spare leaves and the wall enters in the way: the part count stays, the parts after
      // the spare's index are others.
      {"trades places", [](Scene *sc) {
         Instance *w = find(sc, "wall");
         w->position[2] = 0;
         detach(w);
         detach(find(sc, "spare"));
         attach(find(sc, "store"), find(sc, "spare"));
       },
       [](Scene *sc) {
         detach(find(sc, "spare"));
         attach(find(sc, "store"), find(sc, "wall"));
       },
       true},
  };
  for (const NpcCase &c : cases) {
    SCOPED_TRACE(c.name);
    float x_kept, x_plain, x_still;
    const std::vector<uint32_t> kept = npc_run(c, 0, true, &x_kept), plain = npc_run(c, 1, true, &x_plain);
    npc_run(c, 0, false, &x_still);
    size_t first = 0;
    while (first < kept.size() && first < plain.size() && kept[first] == plain[first]) first++;
    EXPECT_TRUE(kept == plain) << "first difference at value " << first;
    if (c.blocked)
      EXPECT_LT(x_kept, 1.0f);
    else
      EXPECT_GT(x_kept, 5.0f);
    // The change must matter: without it the walker ends elsewhere.
    EXPECT_NE(x_kept, x_still);
  }
}

namespace {

struct TouchCase {
  const char *name;
  const char *scene; // lines after the ground and the store
  std::function<void(Scene *)> change; // before frame 10, may be empty
  std::function<void(Scene *)> later;  // before frame 30, may be empty
  // The coin's touching flag after frames 9, 10, 29 and 30; -1 where it is not checked.
  int flags[4];
};

// The local character walks east at 16 studs a second from x = -10 over a ground whose top is at
// y = 0, among the field's posts and crates; "coin" is the case's part. Every part's touching
// flag after every frame of 40, and the coin's after frames 9, 10, 29 and 30.
std::vector<uint8_t> touch_run(const TouchCase &c, int reference, int coin[4]) {
  g_sim.reference = reference;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err, text = std::string("part ground pos=0,-0.5,0 size=200,1,200 anchored\nnew Model store\n") +
                          c.scene + field();
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  add_local_character(&sc, -10, 3);
  g_engine.character.move_dir[0] = 1;
  for (Instance *inst : sc.all) inst->can_touch = 1;
  Instance *coinPart = find(&sc, "coin");
  std::vector<uint8_t> flags;
  for (int f = 1; f <= 40; f++) {
    if (f == 10 && c.change) c.change(&sc);
    if (f == 30 && c.later) c.later(&sc);
    scene_step(&sc, f);
    for (Instance *inst : sc.all)
      if (inst->is_part) flags.push_back(static_cast<uint8_t>(inst->touching));
    const int at[4] = {9, 10, 29, 30};
    for (int k = 0; k < 4; k++)
      if (f == at[k]) coin[k] = coinPart->touching;
  }
  g_sim.reference = 0;
  char_forget_ground();
  g_engine.character = CharacterState{};
  scene_free(&sc);
  return flags;
}

} // namespace

TEST(HumanoidGrid, TouchesMatchThePlainScan) {
  // The character's box reaches 1 to each side, 3 below and 2 above its position, grown by 0.05
  // for touches; it stands at y = 3 and moves 16 / 60 of a stud a frame, so after frame f it
  // reaches x = -10 + f * 4 / 15 + 1.05 (frame 10: -6.28, frame 30: -0.95, frame 40: 1.72).
  // A touch flag is 1 after a frame exactly when the part's box meets the character's.
  const TouchCase cases[] = {
      // A coin that does not collide, 20 long around the character's whole walk: touched all along.
      {"steady", "part coin pos=-5,3,0 size=20,1,1 anchored nocollide\n", nullptr, nullptr, {1, 1, 1, 1}},
      // The coin reaches x = -4 .. -2: the box's east face reaches -4 in frame 19 and its west
      // face (x - 1.05) passes -2 in frame 34, so the touch ends before the walk does.
      {"walked into", "part coin pos=-3,3,0 size=2,1,1 anchored nocollide\n", nullptr, nullptr, {0, 0, 1, 1}},
      // A script moves the long coin off north before frame 10: its flag clears though the grid
      // no longer finds it near, and comes back when it is moved in again before frame 30.
      {"moved off and back", "part coin pos=-5,3,0 size=20,1,1 anchored nocollide\n",
       [](Scene *sc) { written(sc, "coin")->position[2] = 30; }, [](Scene *sc) { written(sc, "coin")->position[2] = 0; },
       {1, 0, 0, 1}},
      // A far coin is moved onto the character: the touch begins at once.
      {"moved in", "part coin pos=-5,3,60 size=20,1,1 anchored nocollide\n",
       [](Scene *sc) { written(sc, "coin")->position[2] = 0; }, nullptr, {0, 1, 1, 1}},
      // A coin just above the character's head (its underside at 5.52 - 0.5 = 5.02, above the
      // character's top at 3 + 2 = 5 but below the touch box's 5.05) starts colliding, then
      // stops with its box unchanged: the contact grid files it and then drops it, and the
      // touch must follow it from the parts that do not collide to the grid and back.
      {"collides, then not", "part coin pos=-5,5.52,0 size=20,1,1 anchored nocollide\n",
       [](Scene *sc) { written(sc, "coin")->can_collide = 1; }, [](Scene *sc) { written(sc, "coin")->can_collide = 0; },
       {1, 1, 1, 1}},
      // The coin stops taking touches, then takes them again.
      {"can touch", "part coin pos=-5,3,0 size=20,1,1 anchored nocollide\n",
       [](Scene *sc) { written(sc, "coin")->can_touch = 0; }, [](Scene *sc) { written(sc, "coin")->can_touch = 1; },
       {1, 0, 0, 1}},
      // The coin leaves every tree and comes back still in the way: out of every tree its flag
      // drops, and back in it touches afresh.
      {"out of every tree", "part coin pos=-5,3,0 size=20,1,1 anchored nocollide\n",
       [](Scene *sc) { detach(find(sc, "coin")); }, [](Scene *sc) { attach(find(sc, "store"), find(sc, "coin")); },
       {1, 0, 0, 1}},
      // Moved into a model outside the workspace, still in a tree: the flag stays as the plain
      // scan (which no longer sees it) leaves it.
      {"stored", "part coin pos=-5,3,0 size=20,1,1 anchored nocollide\nnew Model vault\n",
       [](Scene *sc) {
         Instance *coin = find(sc, "coin"), *vault = find(sc, "vault");
         detach(vault);
         detach(coin);
         attach(vault, coin);
       },
       nullptr, {1, 1, 1, 1}},
      // A wedge whose slope lies ahead: its cut box, not its box, decides (not checked here
      // by hand: the flags must agree with the plain scan's). Its box starts at x = -4.
      {"wedge", "part coin class=WedgePart pos=0,1,0 size=4,2,8 rot=0,90,0 anchored nocollide\n", nullptr, nullptr,
       {0, 0, -1, -1}},
  };
  for (const TouchCase &c : cases) {
    SCOPED_TRACE(c.name);
    int coin_kept[4] = {-1, -1, -1, -1}, coin_plain[4] = {-1, -1, -1, -1};
    const std::vector<uint8_t> kept = touch_run(c, 0, coin_kept), plain = touch_run(c, 1, coin_plain);
    size_t first = 0;
    while (first < kept.size() && first < plain.size() && kept[first] == plain[first]) first++;
    EXPECT_TRUE(kept == plain) << "first difference at value " << first;
    for (int k = 0; k < 4; k++) {
      if (c.flags[k] < 0) continue;
      EXPECT_EQ(coin_kept[k], c.flags[k]) << "check " << k;
      EXPECT_EQ(coin_plain[k], c.flags[k]) << "check " << k;
    }
  }
}
