// test_gui_billboards.cpp - BillboardGuis placed in a started engine: pixel and stud sizes, the
// offsets in camera and world space, anchors (part, Attachment, Model), what hides a billboard
// (behind the camera, MaxDistance, walls) and the layers that order them. Expected rectangles are
// worked out by hand beside each case.
#include "hosts_fixture.h"

#include <cmath>

namespace {

using Billboards = GuiHosts;

const Rectangle kView = {0, 0, 800, 600};

// At (0, 0, 20) looking down -z with a 90-degree field of view: right (1, 0, 0), up (0, 1, 0),
// focal length 300 / tan(45) = 300 pixels, screen centre (400, 300). A point at depth d and
// (x, y) lands at (400 + 300 x / d, 300 - 300 y / d).
const Camera3D kLevel = {{0, 0, 20}, {0, 0, 0}, {0, 1, 0}, 90, CAMERA_PERSPECTIVE};

struct Expect {
  float x, y, w, h; // w < 0: not shown
};

TEST_F(Billboards, PlacementTable) {
  // Each row builds one billboard (with a filler Frame whose node is the billboard's rect).
  struct Row {
    const char *what;
    void (*build)(Billboards *t, Instance *bb, Instance *anchor);
    Camera3D cam;
    Expect want;
  } rows[] = {
      {"pixel size 200 x 50 at depth 20: centred on the part", [](Billboards *, Instance *, Instance *) {}, kLevel,
       {300, 275, 200, 50}},
      {"pixel size at depth 40: the same box",
       [](Billboards *, Instance *, Instance *a) { a->position[2] = -20; }, kLevel, {300, 275, 200, 50}},
      {"{4, 0, 1, 0} at depth 20: 4 x 300 / 20 = 60 by 15",
       [](Billboards *t, Instance *bb, Instance *) { t->set4(bb, "Size", 4, 0, 1, 0); }, kLevel,
       {370, 292.5f, 60, 15}},
      {"{4, 0, 1, 0} at depth 40 shrinks to 30 by 7.5",
       [](Billboards *t, Instance *bb, Instance *a) {
         t->set4(bb, "Size", 4, 0, 1, 0);
         a->position[2] = -20;
       },
       kLevel, {385, 296.25f, 30, 7.5f}},
      {"StudsOffset (0, 2, 0): up 300 x 2 / 20 = 30 pixels",
       [](Billboards *t, Instance *bb, Instance *) { present_set_vec(bb, "StudsOffset", 0, 2, 0); }, kLevel,
       {300, 245, 200, 50}},
      {"StudsOffset z 10 comes towards the camera: depth 10, (1, 0) at 400 + 30",
       [](Billboards *t, Instance *bb, Instance *a) {
         a->position[0] = 1;
         present_set_vec(bb, "StudsOffset", 0, 0, 10);
       },
       kLevel, {330, 275, 200, 50}},
      // Camera at (0, 20, 20) looking at the origin: F = (0, -1, -1) / sqrt 2, R = (1, 0, 0),
      // U = (0, 1, -1) / sqrt 2. StudsOffset (0, 2, 0) puts the anchor at 2 U: D = (0, -18.586,
      // -21.414), depth 40 / sqrt 2 = 28.284, D.U = 2, y = 300 - 600 / 28.284 = 278.787.
      {"StudsOffset (0, 2, 0) with the camera looking down",
       [](Billboards *t, Instance *bb, Instance *) { present_set_vec(bb, "StudsOffset", 0, 2, 0); },
       Camera3D{{0, 20, 20}, {0, 0, 0}, {0, 1, 0}, 90, CAMERA_PERSPECTIVE}, {300, 278.787f - 25, 200, 50}},
      // StudsOffsetWorldSpace (0, 2, 0): D = (0, -18, -20), depth 38 / sqrt 2 = 26.870, D.U =
      // 2 / sqrt 2 = 1.4142, y = 300 - 1.4142 x 300 / 26.870 = 284.211.
      {"StudsOffsetWorldSpace (0, 2, 0) with the camera looking down",
       [](Billboards *t, Instance *bb, Instance *) { present_set_vec(bb, "StudsOffsetWorldSpace", 0, 2, 0); },
       Camera3D{{0, 20, 20}, {0, 0, 0}, {0, 1, 0}, 90, CAMERA_PERSPECTIVE}, {300, 284.211f - 25, 200, 50}},
      {"ExtentsOffset (0, 1, 0) on a part 4 high: 2 studs up",
       [](Billboards *t, Instance *bb, Instance *) { present_set_vec(bb, "ExtentsOffset", 0, 1, 0); }, kLevel,
       {300, 245, 200, 50}},
      {"SizeOffset (0, 0.5): up by half its height",
       [](Billboards *t, Instance *bb, Instance *) { t->set2(bb, "SizeOffset", 0, 0.5); }, kLevel,
       {300, 250, 200, 50}},
      {"SizeOffset (1, 0): right by its width",
       [](Billboards *t, Instance *bb, Instance *) { t->set2(bb, "SizeOffset", 1, 0); }, kLevel,
       {500, 275, 200, 50}},
      {"behind the camera", [](Billboards *, Instance *, Instance *a) { a->position[2] = 30; }, kLevel,
       {0, 0, -1, 0}},
      {"beside the camera (depth 0)", [](Billboards *, Instance *, Instance *a) { a->position[0] = 5, a->position[2] = 20; },
       kLevel, {0, 0, -1, 0}},
      {"MaxDistance 50 hides it 60 away",
       [](Billboards *, Instance *bb, Instance *a) {
         a->position[2] = -40;
         present_set_num(bb, "MaxDistance", 50);
       },
       kLevel, {0, 0, -1, 0}},
      {"MaxDistance 61 shows it 60 away",
       [](Billboards *, Instance *bb, Instance *a) {
         a->position[2] = -40;
         present_set_num(bb, "MaxDistance", 61);
       },
       kLevel, {300, 275, 200, 50}},
      {"disabled", [](Billboards *, Instance *bb, Instance *) { present_set_num(bb, "Enabled", 0); }, kLevel,
       {0, 0, -1, 0}},
      // Straight down from (0, 20, 0): R = (1, 0, 0), U = R x F = (0, 0, -1); the part at
      // (2, 0, -3) is at depth 20, x = 400 + 2 x 15, y = 300 - 3 x 15.
      {"a camera looking straight down", [](Billboards *, Instance *, Instance *a) { a->position[0] = 2, a->position[2] = -3; },
       Camera3D{{0, 20, 0}, {0, 0, 0}, {0, 1, 0}, 90, CAMERA_PERSPECTIVE}, {330, 230, 200, 50}},
      {"a camera with no direction shows nothing", [](Billboards *, Instance *, Instance *) {},
       Camera3D{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90, CAMERA_PERSPECTIVE}, {0, 0, -1, 0}},
      {"a NaN anchor shows nothing", [](Billboards *, Instance *, Instance *a) { a->position[0] = NAN; }, kLevel,
       {0, 0, -1, 0}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    gui_begin();
    Instance *a = part(nullptr, 0, 0, 0, 2, 4, 2);
    Instance *bb = make("BillboardGui", a);
    Instance *f = filler(bb);
    r.build(this, bb, a);
    gui_layout_billboards(r.cam, kView, 1);
    const GuiNode *n = node_of(f);
    if (r.want.w < 0) {
      EXPECT_EQ(n, nullptr);
    } else {
      ASSERT_NE(n, nullptr);
      EXPECT_NEAR(n->rect.x, r.want.x, 0.01);
      EXPECT_NEAR(n->rect.y, r.want.y, 0.01);
      EXPECT_NEAR(n->rect.width, r.want.w, 0.01);
      EXPECT_NEAR(n->rect.height, r.want.h, 0.01);
      EXPECT_EQ(n->layer, 100);
      EXPECT_EQ(n->canvas, 0);
    }
    inst_destroy(engine_state(), a);
  }
}

TEST_F(Billboards, AnchorsAndOcclusion) {
  struct Row {
    const char *what;
    // Builds the scene under the folder and answers the billboard's filler Frame.
    Instance *(*build)(Billboards *t);
    float x; // expected rect x, or < 0 when hidden
  } rows[] = {
      // Turned 90 degrees about Y, local (0, 0, 2) is world (2, 0, 0): x = 400 + 2 x 15 - 100.
      {"an Attachment in its part's frame",
       [](Billboards *t) {
         Instance *p = t->part(nullptr, 0, 0, 0, 1, 1, 1);
         p->orientation[1] = 90;
         Instance *att = t->make("Attachment", p);
         present_set_vec(att, "Position", 0, 0, 2);
         return t->filler(t->make("BillboardGui", att));
       },
       330},
      {"an Attachment not under a part: the origin",
       [](Billboards *t) { return t->filler(t->make("BillboardGui", t->make("Attachment"))); }, 300},
      {"a Model's PrimaryPart",
       [](Billboards *t) {
         Instance *m = t->make("Model");
         t->part(m, -4, 0, 0, 1, 1, 1);
         Instance *primary = t->part(m, 4, 0, 0, 1, 1, 1);
         set_ref(m, "PrimaryPart", primary);
         return t->filler(t->make("BillboardGui", m));
       },
       360},
      {"a Model without PrimaryPart follows its first part child, a WedgePart",
       [](Billboards *t) {
         Instance *m = t->make("Model");
         t->make("Folder", m);
         t->part(m, 2, 0, 0, 1, 1, 1, "WedgePart");
         t->part(m, -4, 0, 0, 1, 1, 1);
         return t->filler(t->make("BillboardGui", m));
       },
       330},
      {"an Adornee of another class shows nothing",
       [](Billboards *t) {
         Instance *bb = t->make("BillboardGui");
         set_ref(bb, "Adornee", t->make("Folder"));
         return t->filler(bb);
       },
       -1},
      {"an Adornee part elsewhere",
       [](Billboards *t) {
         Instance *p = t->part(nullptr, 4, 0, 0, 1, 1, 1);
         Instance *bb = t->make("BillboardGui");
         set_ref(bb, "Adornee", p);
         return t->filler(bb);
       },
       360},
      {"a wall in a Model hides an ordinary billboard",
       [](Billboards *t) {
         t->part(t->make("Model"), 0, 0, 10, 10, 10, 1);
         return t->filler(t->make("BillboardGui", t->part(t->make("Model"), 0, 0, 0, 1, 1, 1)));
       },
       -1},
      {"but not an AlwaysOnTop one",
       [](Billboards *t) {
         t->part(t->make("Model"), 0, 0, 10, 10, 10, 1);
         Instance *bb = t->make("BillboardGui", t->part(t->make("Model"), 0, 0, 0, 1, 1, 1));
         present_set_num(bb, "AlwaysOnTop", 1);
         return t->filler(bb);
       },
       300},
      {"nor a wall of Transparency 0.95",
       [](Billboards *t) {
         t->part(t->make("Model"), 0, 0, 10, 10, 10, 1)->transparency = 0.95f;
         return t->filler(t->make("BillboardGui", t->part(t->make("Model"), 0, 0, 0, 1, 1, 1)));
       },
       300},
      {"a wall of Transparency 0.9 hides it",
       [](Billboards *t) {
         t->part(t->make("Model"), 0, 0, 10, 10, 10, 1)->transparency = 0.9f;
         return t->filler(t->make("BillboardGui", t->part(t->make("Model"), 0, 0, 0, 1, 1, 1)));
       },
       -1},
      {"a wall behind the anchor hides nothing",
       [](Billboards *t) {
         t->part(t->make("Model"), 0, 0, -10, 10, 10, 1);
         return t->filler(t->make("BillboardGui", t->part(t->make("Model"), 0, 0, 0, 1, 1, 1)));
       },
       300},
      {"the Model's own parts do not hide its billboard",
       [](Billboards *t) {
         Instance *m = t->make("Model");
         t->part(m, 0, 0, 10, 10, 10, 1);
         return t->filler(t->make("BillboardGui", t->part(m, 0, 0, 0, 1, 1, 1)));
       },
       300},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    gui_begin();
    Instance *f = r.build(this);
    gui_layout_billboards(kLevel, kView, 1);
    const GuiNode *n = node_of(f);
    if (r.x < 0) {
      EXPECT_EQ(n, nullptr);
    } else {
      ASSERT_NE(n, nullptr);
      EXPECT_NEAR(n->rect.x, r.x, 0.01);
      EXPECT_NEAR(n->rect.y, 275, 0.01);
    }
    for (int32_t i = root->child_count - 1; i >= 0; i--) inst_destroy(engine_state(), root->children[i]);
  }
}

TEST_F(Billboards, APartDirectlyUnderWorldIsNeverHidden) {
  // Its own object is World, and every part lies inside World.
  Instance *world = g_engine.workspace;
  Instance *wall = present_make("Part", "Wall", world);
  wall->position[2] = 10, wall->size[0] = wall->size[1] = 10, wall->size[2] = 1;
  Instance *p = present_make("Part", "Anchor", world);
  p->position[0] = p->position[1] = p->position[2] = 0;
  Instance *f = filler(make("BillboardGui", p));
  gui_layout_billboards(kLevel, kView, 1);
  EXPECT_NE(node_of(f), nullptr);
  inst_destroy(engine_state(), wall);
  inst_destroy(engine_state(), p);
}

TEST_F(Billboards, FarthestFirstAndAlwaysOnTopAboveAll) {
  // Depths 10 and 20 (z 10 and 0): the far one gets layer 100, the near one 101. An AlwaysOnTop
  // one at depth 40 gets 900 + its place in the order (farthest: 0).
  Instance *near_f = filler(make("BillboardGui", part(nullptr, 0, 0, 10, 1, 1, 1)));
  Instance *far_f = filler(make("BillboardGui", part(nullptr, 0, 0, 0, 1, 1, 1)));
  Instance *top = make("BillboardGui", part(nullptr, 0, 0, -20, 1, 1, 1));
  present_set_num(top, "AlwaysOnTop", 1);
  Instance *top_f = filler(top);
  gui_layout_billboards(kLevel, kView, 1);
  ASSERT_TRUE(node_of(near_f) && node_of(far_f) && node_of(top_f));
  EXPECT_EQ(node_of(far_f)->layer, 101);
  EXPECT_EQ(node_of(near_f)->layer, 102);
  EXPECT_EQ(node_of(top_f)->layer, 900);
  // Drawn far to near, the AlwaysOnTop one last.
  int n = build_draw_list(0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(g_gui.drawList[0].node->instance, far_f);
  EXPECT_EQ(g_gui.drawList[1].node->instance, near_f);
  EXPECT_EQ(g_gui.drawList[2].node->instance, top_f);
}

TEST_F(Billboards, TwoAtDepthsTenAndTwenty) {
  Instance *near_f = filler(make("BillboardGui", part(nullptr, 0, 0, 10, 1, 1, 1)));
  Instance *far_f = filler(make("BillboardGui", part(nullptr, 0, 0, 0, 1, 1, 1)));
  gui_layout_billboards(kLevel, kView, 1);
  ASSERT_TRUE(node_of(near_f) && node_of(far_f));
  EXPECT_EQ(node_of(far_f)->layer, 100);
  EXPECT_EQ(node_of(near_f)->layer, 101);
}

TEST_F(Billboards, ClipAndZBehaviourAndWhereTheyAreFound) {
  // ClipsDescendants clips to the billboard's rect, otherwise to the view; ZIndexBehavior Global
  // (0) sets the nodes' global-z flag. The studio finds them under Screens, the engine program
  // under the PlayerGui.
  Instance *p = part(nullptr, 0, 0, 0, 1, 1, 1);
  Instance *clipped = make("BillboardGui", p), *open = make("BillboardGui", p);
  present_set_num(clipped, "ClipsDescendants", 1);
  present_set_num(open, "ZIndexBehavior", 0);
  Instance *cf = filler(clipped), *of = filler(open);
  Instance *in_screens = present_make("BillboardGui", nullptr, engine_service("Screens"));
  Instance *in_pgui = present_make("BillboardGui", nullptr, engine_player_gui());
  set_ref(in_screens, "Adornee", p);
  set_ref(in_pgui, "Adornee", p);
  Instance *sf = filler(in_screens), *pf = filler(in_pgui);
  gui_layout_billboards(kLevel, kView, 1);
  ASSERT_TRUE(node_of(cf) && node_of(of));
  EXPECT_EQ(node_of(cf)->clip.x, 300);
  EXPECT_EQ(node_of(cf)->clip.width, 200);
  EXPECT_EQ(node_of(of)->clip.width, 800);
  EXPECT_TRUE(node_of(cf)->clip_on && node_of(of)->clip_on);
  EXPECT_FALSE(node_of(cf)->global_z);
  EXPECT_TRUE(node_of(of)->global_z);
  EXPECT_EQ(g_gui.studioMode, 1);
  EXPECT_NE(node_of(sf), nullptr);
  EXPECT_EQ(node_of(pf), nullptr);
  gui_begin();
  gui_layout_billboards(kLevel, kView, 0);
  EXPECT_EQ(g_gui.studioMode, 0);
  EXPECT_EQ(node_of(sf), nullptr);
  EXPECT_NE(node_of(pf), nullptr);
  g_gui.studioMode = 1;
  inst_destroy(engine_state(), in_screens);
  inst_destroy(engine_state(), in_pgui);
}

TEST_F(Billboards, AtMost256) {
  Instance *p = part(nullptr, 0, 0, 0, 1, 1, 1);
  std::vector<Instance *> fs;
  for (int i = 0; i < 257; i++) fs.push_back(filler(make("BillboardGui", p)));
  gui_layout_billboards(kLevel, kView, 1);
  EXPECT_EQ(g_gui.nnodes, 256);
  EXPECT_EQ(node_of(fs[256]), nullptr);
}

} // namespace

namespace {

// Billboards are laid out farthest first: a change handler run by the far one's layout destroys
// the near one's model, with a full collection. The near one is skipped, and nothing is read from
// freed memory (the sanitizer build checks).
TEST_F(Billboards, AHandlerDestroysABillboardStillToCome) {
  ASSERT_EQ(run("for _, z in ipairs({0, 10}) do\n"
                "  local m = Instance.new('Model'); m.Name = 'M' .. z; m.Parent = world\n"
                "  local p = Instance.new('Part'); p.Position = Vector3.new(z - 5, 0, z); p.Parent = m\n"
                "  local b = Instance.new('BillboardGui'); b.Parent = p\n"
                "  local f = Instance.new('Frame'); f.Name = 'F'; f.Size = UDim2.new(1, 0, 1, 0); f.Parent = b\n"
                "end\n"
                "world.M0.Part.BillboardGui.F:GetPropertyChangedSignal('AbsoluteSize'):Connect(function()\n"
                "  local m = world:FindFirstChild('M10')\n"
                "  if m then m:Destroy() end\n"
                "  collectgarbage('collect') collectgarbage('collect')\n"
                "end)\n"),
            "");
  gui_layout_billboards(kLevel, kView, 0);
  EXPECT_EQ(world_child("M10"), nullptr);
  int frames = 0;
  for (int i = 0; i < g_gui.nnodes; i++) frames += g_gui.nodes[i].instance->destroyed ? 0 : 1;
  EXPECT_EQ(frames, 1);
  gui_begin();
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(run("world.M0:Destroy()"), "");
}

} // namespace
