// test_tree_edits.cpp - The physics step keeps the parts, joints and constraints it found under
// World from one step to the next while no child list changes. Every way the tree under World
// changes (the calls a script's Parent, Destroy, Clone and Instance.new end in) must be seen by
// the very next steps: a box resting on a plate falls once its plate leaves the world by any
// road, a part that comes into the world (alone or inside a model) falls, a part welded to an
// anchored hook falls once its joint is taken out, and a part taken out of the world is no
// longer moved.
#include <gtest/gtest.h>

#include <functional>

#include "frame.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "scratchgame.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"
#include "testinst.h"

namespace {

struct TreeEditTest : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Instance *stage = nullptr, *plate = nullptr, *box = nullptr, *hook = nullptr, *hang = nullptr, *weld = nullptr;

  void SetUp() override {
    make("vek_tree_edit_test_");
    testing::internal::CaptureStdout();
    int ok = engine_init(game.c_str(), VEK_RUNTIME_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    L = engine_state();
    build();
  }
  void TearDown() override {
    engine_shutdown();
    remove();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) engine_step(1.0 / 60);
  }
  Instance *make_inst(const char *cls, const char *name, Instance *parent) {
    return test_make_inst(L, cls, name, parent);
  }
  // The new game's own world (a baseplate with its top at y = 0, a spawn location and the
  // player's character at the origin) lies far below and apart from the parts made here.
  static constexpr float kUp = 100, kAside = 100;
  Instance *part(const char *name, Instance *parent, float y, float x, float s, bool anchored) {
    Instance *p = make_inst("Part", name, nullptr);
    p->position[0] = kAside + x, p->position[1] = kUp + y, p->position[2] = 0;
    p->size[0] = p->size[2] = s;
    p->size[1] = anchored && s > 4 ? 1 : s;
    p->anchored = anchored;
    if (parent) set_parent_raw(L, p, parent);
    return p;
  }
  // In a model under World (so that the edits below leave World's own children as they were):
  // a 2-stud box standing on an anchored 8 x 1 x 8 plate (its top face at y = 0.5, so the box's
  // centre rests at 1.5), and a free part hanging welded to an anchored hook well apart from it.
  void build() {
    stage = make_inst("Model", "Stage", g_engine.workspace);
    Instance *world = stage;
    plate = part("Plate", world, 0, 0, 8, true);
    box = part("Box", world, 1.5f, 0, 2, false);
    hook = part("Hook", world, 20, 40, 1, true);
    hang = part("Hang", world, 19, 40, 1, false);
    weld = make_inst("WeldConstraint", "HangWeld", nullptr);
    // Both ends live in the tree for as long as the weld is looked at.
    prop_edit(weld, prop_intern("Part0"))->ref = hook;
    prop_edit(weld, prop_intern("Part1"))->ref = hang;
    set_parent_raw(L, weld, hang);
  }
  // A free part up in the air, apart from the rest, under parent.
  Instance *dropped(Instance *parent) { return part("New", parent, 30, -40, 1, false); }
};

TEST_F(TreeEditTest, EveryTreeEditIsSeenByTheNextSteps) {
  struct Case {
    const char *what;
    // Edits the tree between two steps; answers the part to look at (nullptr: the test's own).
    std::function<Instance *(TreeEditTest &)> edit;
    bool falls; // it falls (else it stays where it was)
  };
  auto model = [](TreeEditTest &t) { return t.make_inst("Model", "M", nullptr); };
  const Case cases[] = {
      {"plate taken out of World", [](TreeEditTest &t) { set_parent_raw(t.L, t.plate, nullptr); return t.box; },
       true},
      {"plate destroyed", [](TreeEditTest &t) { inst_destroy(t.L, t.plate); return t.box; }, true},
      {"plate moved into a model outside World",
       [&](TreeEditTest &t) { set_parent_raw(t.L, t.plate, model(t)); return t.box; }, true},
      {"model holding the plate moved out of World",
       [&](TreeEditTest &t) {
         Instance *m = model(t);
         set_parent_raw(t.L, m, t.stage);
         set_parent_raw(t.L, t.plate, m);
         t.frames(1); // the step sees the plate inside the model, in World
         set_parent_raw(t.L, m, nullptr);
         return t.box;
       },
       true},
      {"joint taken out", [](TreeEditTest &t) { set_parent_raw(t.L, t.weld, nullptr); return t.hang; }, true},
      {"joint destroyed", [](TreeEditTest &t) { inst_destroy(t.L, t.weld); return t.hang; }, true},
      {"new part put in World", [](TreeEditTest &t) { return t.dropped(t.stage); }, true},
      {"model holding a part moved into World",
       [&](TreeEditTest &t) {
         Instance *m = model(t);
         Instance *p = t.dropped(m);
         set_parent_raw(t.L, m, t.stage);
         return p;
       },
       true},
      {"clone put in World",
       [](TreeEditTest &t) {
         Instance *c = clone_rec(t.L, t.hook);
         lua_pop(t.L, 1);
         c->anchored = 0;
         c->position[0] = kAside - 40;
         set_parent_raw(t.L, c, t.stage);
         return c;
       },
       true},
      {"falling part taken out of World",
       [](TreeEditTest &t) {
         inst_destroy(t.L, t.weld);
         set_parent_raw(t.L, t.hang, nullptr);
         return t.hang;
       },
       false},
      {"box moved into a model inside World",
       [&](TreeEditTest &t) {
         Instance *m = model(t);
         set_parent_raw(t.L, m, t.stage);
         set_parent_raw(t.L, t.box, m);
         return t.box;
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    frames(30);
    ASSERT_NEAR(box->position[1], kUp + 1.5f, 0.1f) << "the box rests on its plate";
    ASSERT_NEAR(hang->position[1], kUp + 19.0f, 0.1f) << "the weld holds the hanging part";
    // The steps since the world was built changed no child list: the step keeps its visit.
    ASSERT_TRUE(g_sim.gather.kept.valid);
    const int32_t world_count = g_engine.workspace->child_count;
    Instance *watched = c.edit(*this);
    ASSERT_NE(watched, nullptr);
    const float y = watched->position[1];
    ASSERT_EQ(g_engine.workspace->child_count, world_count) << "the edit lies below World's own children";
    frames(30);
    // Half a second of gravity (196.2 studs/s^2) drops a free part by about 24 studs, so a drop
    // of a stud means it fell; staying is within a tenth of a stud.
    if (c.falls)
      EXPECT_LT(watched->position[1], y - 1.0f);
    else
      EXPECT_NEAR(watched->position[1], y, 0.1f);
  }
}

// Steps that change no child list keep the visit, and the records written since the last step
// (listed by their writers) are read again: a box lifted by a write of its position falls back,
// a plate let go falls with its box.
TEST_F(TreeEditTest, AKeptVisitReadsTheRecordsWrittenSince) {
  frames(30);
  ASSERT_TRUE(g_sim.gather.kept.valid);
  ASSERT_NEAR(box->position[1], kUp + 1.5f, 0.1f);
  box->position[1] = kUp + 20;
  inst_phys_changed(box);
  frames(2);
  EXPECT_TRUE(g_sim.gather.kept.valid) << "a property write changes no child list";
  EXPECT_LT(box->position[1], kUp + 20);
  EXPECT_GT(box->position[1], kUp + 10);
  frames(60);
  EXPECT_NEAR(box->position[1], kUp + 1.5f, 0.1f) << "back on its plate";
  plate->anchored = 0;
  inst_phys_changed(plate);
  frames(30);
  EXPECT_LT(box->position[1], kUp - 1) << "the plate and the box fall together";
}

} // namespace
