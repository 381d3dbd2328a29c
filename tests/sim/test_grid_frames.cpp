// test_grid_frames.cpp - The step's part grids kept from frame to frame: every change made to
// the parts between steps (moves, resizes, turns, CanCollide, Anchored and joint writes, parts
// entering, leaving or trading places in the workspace) must reach the grids, or a later step
// finds other contacts than the plain loops.
#include <algorithm>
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

// A box falls from y = 6 over the origin; "pad" and "stand" are anchored 1 stud thick (tops at
// y = 0.5) and start where the box misses them unless a case says otherwise; "spare" lies far
// off. Around them stands a field of anchored posts and free crates, so the grid has many
// cells and the crates keep being pushed. A case changes the scene before frame 10 (the box
// is still well above y = 0.5 then: 6 - 196.2 / 2 * (10 / 60)^2 = 3.3).
const char *kScene =
    "part box pos=0,6,0 size=2,2,2\n"
    "part pad pos=40,0,40 size=4,1,4 anchored\n"
    "part stand pos=0,0,0 size=4,1,4 anchored\n"
    "part spare pos=-60,0,-60 size=4,1,4 anchored\n"
    "new Model store\n";

struct Case {
  const char *name;
  const char *setup;                       // scene lines after kScene
  std::function<void(Scene *)> before;     // run before frame 1 (after loading)
  std::function<void(Scene *)> change;     // run before frame 10
  bool lands;                              // the box ends resting on pad or stand, else falls
};

// Puts a part's centre at (x, 0, z), as a script's write does (listed for the step).
void place(Instance *p, float x, float z) {
  p->position[0] = x, p->position[1] = 0, p->position[2] = z;
  inst_phys_changed(p);
}

// The part named, listed for the step as written (the cases write its record directly).
Instance *written(Scene *sc, const char *name) {
  Instance *inst = scene_find(sc, name);
  EXPECT_NE(inst, nullptr) << name;
  if (inst) inst_phys_changed(inst);
  return inst;
}

Instance *find(Scene *sc, const char *name) {
  Instance *inst = scene_find(sc, name);
  EXPECT_NE(inst, nullptr) << name;
  return inst;
}

// Runs 40 frames: every part's position and orientation bits, then the box's final height.
std::vector<uint32_t> run(const Case &c, int reference, bool with_change, float *box_y) {
  g_sim.reference = reference;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err, text = std::string(kScene) + c.setup;
  for (int i = 0; i < 120; i++) { // posts and crates in a ring 12 to 30 studs out
    float a = static_cast<float>(i) * 0.37f, r = 12.0f + static_cast<float>(i % 19);
    std::string pos = std::to_string(r * std::cos(a)) + "," + std::to_string(i % 3 == 0 ? 4.0f : 1.0f) + "," +
                      std::to_string(r * std::sin(a));
    text += i % 3 == 0 ? "part crate pos=" + pos + " size=1.5,1.5,1.5\n" : "part post pos=" + pos + " size=1,2,1 anchored\n";
  }
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  find(&sc, "stand")->position[0] = 40; // out of the way unless a case puts it back
  if (c.before) c.before(&sc);
  for (int f = 1; f <= 40; f++) {
    if (f == 10 && with_change) c.change(&sc);
    scene_step(&sc, f);
  }
  std::vector<uint32_t> bits;
  for (Instance *inst : sc.all) {
    if (!inst->is_part) continue;
    for (int k = 0; k < 3; k++) {
      uint32_t b[2];
      std::memcpy(&b[0], &inst->position[k], 4);
      std::memcpy(&b[1], &inst->orientation[k], 4);
      bits.insert(bits.end(), b, b + 2);
    }
  }
  *box_y = find(&sc, "box")->position[1];
  g_sim.reference = 0;
  scene_free(&sc);
  return bits;
}

} // namespace

TEST(GridFrames, ChangesBetweenStepsReachTheGrids) {
  const Case cases[] = {
      // The pad moves in under the box: a grid still filing it 40 studs off lets the box fall.
      {"moved under", "", nullptr, [](Scene *sc) { place(find(sc, "pad"), 0, 0); },
       true},
      // A small pad beside the box grows under it: 1 stud wide at x = 5, then 12 (x -1 .. 11).
      {"resized", "", [](Scene *sc) {
         Instance *p = find(sc, "pad");
         p->position[0] = 5, p->position[2] = 0;
         p->size[0] = p->size[2] = 1;
       },
       [](Scene *sc) { written(sc, "pad")->size[0] = find(sc, "pad")->size[2] = 12; }, true},
      // A rod 20 long along X at z = 8 turns 90 degrees about Y: it then spans z -2 .. 18 at x = 0.
      {"turned", "", [](Scene *sc) {
         Instance *p = find(sc, "pad");
         p->position[0] = 0, p->position[2] = 8;
         p->size[0] = 20, p->size[2] = 1;
       },
       [](Scene *sc) { written(sc, "pad")->orientation[1] = 90; }, true},
      // The stand lies under the box without colliding, and starts colliding.
      {"collides", "",
       [](Scene *sc) {
         Instance *s = find(sc, "stand");
         s->position[0] = 0, s->can_collide = 0;
       },
       [](Scene *sc) { written(sc, "stand")->can_collide = 1; }, true},
      // The pad, not colliding, moves under the box in one frame and starts colliding in the
      // same frame: it was filed nowhere while it did not collide.
      {"moved while not colliding", "",
       [](Scene *sc) { find(sc, "pad")->can_collide = 0; },
       [](Scene *sc) {
         Instance *p = find(sc, "pad");
         place(p, 0, 0);
         p->can_collide = 1;
       },
       true},
      // The stand under the box stops colliding: the box falls through it.
      {"stops colliding", "", [](Scene *sc) { find(sc, "stand")->position[0] = 0; },
       [](Scene *sc) { written(sc, "stand")->can_collide = 0; }, false},
      // The stand under the box is unanchored: it falls, and the box with it.
      {"unanchored", "", [](Scene *sc) { find(sc, "stand")->position[0] = 0; },
       [](Scene *sc) { written(sc, "stand")->anchored = 0; }, false},
      // A stand kept outside the workspace enters it under the box (one part more).
      {"enters", "",
       [](Scene *sc) {
         Instance *s = find(sc, "stand");
         s->position[0] = 0;
         detach(s);
       },
       [](Scene *sc) { attach(find(sc, "store"), find(sc, "stand")); }, true},
      // The stand under the box leaves the workspace (one part fewer): the box falls.
      {"leaves", "", [](Scene *sc) { find(sc, "stand")->position[0] = 0; },
       [](Scene *sc) { detach(find(sc, "stand")); }, false},
      // The spare leaves and the stand enters in its place, under the box: the part count and
      // the spare's index stay, the part at it is another.
      {"trades places", "",
       [](Scene *sc) {
         Instance *s = find(sc, "stand");
         s->position[0] = 0;
         detach(s);
         detach(find(sc, "spare"));
         attach(find(sc, "store"), find(sc, "spare"));
       },
       [](Scene *sc) {
         detach(find(sc, "spare"));
         attach(find(sc, "store"), find(sc, "stand"));
       },
       true},
      // The box is welded to the anchored spare far off: it stops in the air (at y = 3.3).
      {"welded", "new WeldConstraint j Part0=box Part1=spare Enabled=0\n", nullptr,
       [](Scene *sc) { scene_set(sc, find(sc, "j"), "Enabled", "1"); }, true},
      // The box hangs from the spare by a weld until the weld is turned off: it falls.
      {"unwelded", "new WeldConstraint j Part0=box Part1=spare\n", nullptr,
       [](Scene *sc) { scene_set(sc, find(sc, "j"), "Enabled", "0"); }, false},
      // A new part (a clone of the pad) under the box, while the spare leaves.
      {"cloned in", "part clone pos=40,0,-40 size=4,1,4 anchored parent=store\n",
       [](Scene *sc) {
         Instance *k = find(sc, "clone");
         detach(k);
         k->position[0] = k->position[2] = 0;
       },
       [](Scene *sc) {
         detach(find(sc, "spare"));
         attach(find(sc, "store"), find(sc, "clone"));
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float y_kept, y_plain, y_still;
    const std::vector<uint32_t> kept = run(c, 0, true, &y_kept), plain = run(c, 1, true, &y_plain);
    const std::vector<uint32_t> still = run(c, 0, false, &y_still);
    size_t first = 0;
    while (first < kept.size() && first < plain.size() && kept[first] == plain[first]) first++;
    EXPECT_TRUE(kept == plain) << "first difference at value " << first;
    // The change must matter: without it the box ends elsewhere.
    EXPECT_NE(kept, still);
    // With nothing else under it, the box rests on a top at y = 0.5 (its centre 1 above) or
    // falls past it: 30 frames of fall from frame 10 take anything below
    // 0.5 - 98.1 * (30 / 60)^2 = -24, and a part falling 1 stud below another keeps its centre
    // well under -5.
    if (c.lands)
      EXPECT_GT(y_kept, 0.5f);
    else
      EXPECT_LT(y_kept, -5.0f);
  }
}

namespace {

struct WalkCase {
  const char *name;
  const char *scene;                   // lines after the ground
  float start_y;                       // the character's root starts at (-10, start_y, 0)
  bool walks;                          // else it stands
  std::function<void(Scene *)> change; // run before frame 10, may be empty
  std::function<void(const float pos[3], float top)> check; // end position, highest y
};

// The local character walks east at 16 studs a second for 60 frames over a ground whose top is
// at y = 0, among loose crates that the contact pass pushes every step: the bits of its
// position after every frame.
std::vector<uint32_t> walk(const WalkCase &c, int reference, float end[3], float *top) {
  g_sim.reference = reference;
  char_forget_ground();
  g_engine.character = CharacterState{};
  Scene sc;
  std::string err, text = std::string("part ground pos=0,-0.5,0 size=200,1,40 anchored\n") + c.scene;
  for (int i = 0; i < 30; i++)
    text += "part crate pos=" + std::to_string(-20 + 1.3f * static_cast<float>(i)) + "," +
            std::to_string(1 + i % 4) + "," + std::to_string(i % 2 ? 4.0f : -4.0f) + " size=1,1,1\n";
  EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  add_local_character(&sc, -10, c.start_y);
  Instance *root = g_engine.character.root;
  g_engine.character.move_dir[0] = c.walks ? 1.0f : 0.0f;
  std::vector<uint32_t> bits;
  *top = root->position[1];
  for (int f = 1; f <= 60; f++) {
    if (f == 10 && c.change) c.change(&sc);
    scene_step(&sc, f);
    *top = std::max(*top, root->position[1]);
    for (float v : root->position) {
      uint32_t b;
      std::memcpy(&b, &v, 4);
      bits.push_back(b);
    }
  }
  std::memcpy(end, root->position, sizeof root->position);
  g_sim.reference = 0;
  char_forget_ground();
  g_engine.character = CharacterState{};
  scene_free(&sc);
  return bits;
}

} // namespace

TEST(GridFrames, CharacterMovesMatchThePlainLoops) {
  // The character's box reaches 1 to each side, 3 below and 2 above its position, and steps up
  // at most 1.1; standing on a top at height h puts its position at h + 3.
  const WalkCase cases[] = {
      // A ledge 1 high across the way: stepped onto, so the walk ends on its top (1 + 3).
      {"step up", "part ledge pos=0,0.5,0 size=20,1,10 anchored\n", 3, true, nullptr,
       [](const float p[3], float) { EXPECT_FLOAT_EQ(p[1], 4); }},
      // The same ledge under a low roof (bottom at 4.5): the raised box would meet the roof,
      // so the character stops at the ledge's west face, x = -10 + 1 - 1 ... its face at -10
      // less the half width.
      {"step blocked", "part ledge pos=0,0.5,0 size=20,1,10 anchored\npart roof pos=0,5,0 size=20,1,10 anchored\n", 3, true,
       nullptr, [](const float p[3], float) { EXPECT_FLOAT_EQ(p[0], -11); }},
      // A wall whose west face is at x = 1: the character stops at 1 - 1 = 0.
      {"wall", "part wall pos=2,5,0 size=2,10,10 anchored\n", 3, true, nullptr,
       [](const float p[3], float) { EXPECT_FLOAT_EQ(p[0], 0); }},
      // The same wall stands far off until a script moves it into the way before frame 10.
      {"wall moved in", "part wall pos=2,5,80 size=2,10,10 anchored\n", 3, true,
       [](Scene *sc) {
         Instance *wall = scene_find(sc, "wall");
         wall->position[2] = 0;
         inst_phys_changed(wall);
       },
       [](const float p[3], float) { EXPECT_FLOAT_EQ(p[0], 0); }},
      // A truss beside the way, 2 studs north: the character climbs it, above the ground.
      {"truss", "part truss class=TrussPart pos=-4,5,2 size=2,10,2 anchored\n", 3, true, nullptr,
       [](const float *, float top) { EXPECT_GT(top, 3.5f); }},
      // A wedge's slope across the way: walked up, above the ground.
      {"wedge", "part ramp class=WedgePart pos=0,1,0 size=20,2,10 rot=0,90,0 anchored\n", 3, true, nullptr,
       [](const float *, float top) { EXPECT_GT(top, 3.5f); }},
      // Dropped from 20 onto a plate whose top is at 2: it lands at 2 + 3.
      {"landing", "part plate pos=0,1.5,0 size=40,1,10 anchored\n", 20, true, nullptr,
       [](const float p[3], float) { EXPECT_FLOAT_EQ(p[1], 5); }},
      // Standing with its feet inside a sill (top at 0.5) under a lid (5.2 to 6): the first fall
      // lands it on the ground (0 + 3), the sill lifts it to 0.5 + 3 and its head into the lid,
      // found after that lift, which lifts it on top: 6 + 3.
      {"lifted into a lid", "part sill pos=-10,0,0 size=4,1,4 anchored\npart lid pos=-10,5.6,0 size=4,0.8,4 anchored\n",
       3, false, nullptr, [](const float p[3], float) { EXPECT_FLOAT_EQ(p[1], 9); }},
  };
  for (const WalkCase &c : cases) {
    SCOPED_TRACE(c.name);
    float kept_end[3], plain_end[3], kept_top, plain_top;
    const std::vector<uint32_t> kept = walk(c, 0, kept_end, &kept_top), plain = walk(c, 1, plain_end, &plain_top);
    size_t first = 0;
    while (first < kept.size() && first < plain.size() && kept[first] == plain[first]) first++;
    EXPECT_TRUE(kept == plain) << "first difference at value " << first;
    c.check(kept_end, kept_top);
  }
}
