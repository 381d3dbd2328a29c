// test_modeler_open.cpp - The studio with the modeler open on a scratch game: "3D Model" and "Edit
// Mesh" open it with their notices, Done places a new model or resizes every MeshPart using an
// edited one, and while it shows the bars and the keys leave it alone.
#include "view_host.h"

#include "assets.h"
#include "drawcapture.h"
#include "editor.h"
#include "modeler.h"

// modeler_host.cpp
void modeler_host_scale_all(float sx, float sy, float sz);
int modeler_host_is_new();
void modeler_host_close();

namespace {

// The view area the modeler gets in these tests: wide enough for one row of the top bar.
constexpr Rectangle kArea = {0, 138, 1500, 700};

struct ModelerOpenTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_modeler_open_test_"), 1); }
  static void TearDownTestSuite() {
    modeler_host_close();
    SetWindowSize(640, 360);
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset();
    editor_close_all();
    SetWindowSize(1500, 880);
    g_studio.menuH = 24;
    g_studio.ribbonTab = 1;
    g_studio.activeField = -1;
    g_field.fieldKeysUsed = 0;
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
    // Each test's models start from none: a new one is Model1.
    std::filesystem::remove_all(host.game + "/models");
  }
  void TearDown() override { modeler_host_close(); }
  void bars() {
    gfx_input_poll();
    BeginDrawing();
    g_studio.mouseTaken = 0;
    draw_toolbar();
    draw_ribbon();
    EndDrawing();
  }
  // One frame of the studio's view area while the modeler shows: the modeler, then what the
  // studio does with a model it saved. Answers the modeler's result.
  static int modeler_step() {
    gfx_input_poll();
    BeginDrawing();
    char path[300] = "";
    int isNew = -1;
    const int r = modeler_frame(kArea, 1, 1, path, sizeof path, &isNew);
    if (r) modeler_saved(path, isNew);
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
    return r;
  }
  // Presses Done (top bar, one row: x + width - 172, 80 x 26 at y + 6). Answers the modeler's
  // result of the frame of the press.
  static int done() {
    gfx_input_mouse_move(kArea.x + kArea.width - 172 + 40, kArea.y + 6 + 13);
    modeler_step();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    const int r = modeler_step();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    modeler_step();
    return r;
  }
  static Instance *mesh_part(const char *name, const char *meshId, Vector3 size) {
    Instance *p = ViewHost::make("MeshPart", name, g_engine.workspace);
    static const int meshIdProp = prop_intern("MeshId");
    prop_set_string(p, prop_slot(p, meshIdProp), meshId);
    EXPECT_STREQ(P_str(p, meshIdProp), meshId);
    p->size[0] = size.x, p->size[1] = size.y, p->size[2] = size.z;
    return p;
  }
};

// The Model tab's modeler button (at the group's start + 360) is shown active and takes no press.
TEST_F(ModelerOpenTest, TheModelerButtonIsActiveAndCannotBePressed) {
  open_modeler(nullptr);
  ASSERT_EQ(modeler_is_open(), 1);
  const float x = 301 + 112 + 112 + 13 + 360 + 20, y = 24 + 70;
  gfx_input_mouse_move(x, y);
  bars();
  host.notes.clear();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  bars();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  bars();
  EXPECT_TRUE(host.notes.empty()) << "nothing opened";
  std::vector<GfxDrawCall> draws = capture_draws([&] { bars(); });
  bool filled = false;
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.colors.size() && i < d.positions.size(); i++)
      if (d.colors[i].r == UI_SELECT.r && d.colors[i].g == UI_SELECT.g && d.colors[i].b == UI_SELECT.b &&
          d.positions[i].x >= x - 20 && d.positions[i].x <= x + 60 && d.positions[i].y >= 24 + 38)
        filled = true;
  EXPECT_TRUE(filled) << "shown active";
}

// With the modeler showing only Ctrl+S is the studio's; Ctrl+Z and the rest are the modeler's.
TEST_F(ModelerOpenTest, OnlyCtrlSIsTheStudios) {
  open_modeler(nullptr);
  ASSERT_EQ(modeler_is_open(), 1);
  undo_push();
  ViewHost::part("Block", {0, 1, 0});
  g_studio.dirty = 1;
  press(KEY_Z, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_undo.nUndo, 1) << "the world's undo is left alone";
  EXPECT_NE(ViewHost::find(g_engine.workspace, "Block"), nullptr);
  press(KEY_DELETE);
  press(KEY_THREE);
  EXPECT_NE(ViewHost::find(g_engine.workspace, "Block"), nullptr);
  EXPECT_EQ(g_drag.tool, TOOL_MOVE);
  press(KEY_S, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_studio.dirty, 0) << "the game was saved";
}

// "3D Model" opens a new model; Done writes it and places it in the world as a white MeshPart as
// large as the model (the starting cube spans 2 x 2 x 2).
TEST_F(ModelerOpenTest, ANewModelIsPlacedAtDone) {
  open_modeler(nullptr);
  ASSERT_EQ(modeler_is_open(), 1);
  EXPECT_TRUE(host.noted(CON_INFO, "The 3D Model view: right-click for shapes and tools. Done puts it in your game."));
  ASSERT_EQ(done(), 1);
  EXPECT_EQ(modeler_is_open(), 0);
  EXPECT_TRUE(host.file("models/Model1.glb"));
  Instance *p = ViewHost::find(g_engine.workspace, "Model1");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->class_name, "MeshPart");
  EXPECT_EQ(g_sel.sel, p);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(p->size[k], 2, 1e-4) << k;
    EXPECT_EQ(p->color[k], 1) << k;
  }
}

// Three MeshParts share a model at their own sizes; Edit Mesh on one, the model made twice as
// long in X, Done: each part becomes twice as long and keeps its height and depth (the model's
// bounds go from 2 x 2 x 2 to 4 x 2 x 2). A MeshId that differs in letter case is another file.
TEST_F(ModelerOpenTest, EditMeshKeepsTheProportionsOfEveryUser) {
  open_modeler(nullptr);
  ASSERT_EQ(done(), 1);
  host.clear_world();
  const char *path = "models/Model1.glb";
  Instance *a = mesh_part("A", path, {2, 2, 2});
  Instance *b = mesh_part("B", path, {4, 1, 2});
  Instance *c = mesh_part("C", path, {1, 3, 0.5f});
  Instance *other = mesh_part("Other", "models/model1.glb", {2, 2, 2});
  // Nothing of the model in the asset cache (the view has not drawn it yet): the bounds before the
  // edit can only come from the file as it was when the modeler opened.
  asset_model_forget(path);
  host.notes.clear();
  open_modeler(b);
  ASSERT_EQ(modeler_is_open(), 1);
  EXPECT_TRUE(host.noted(CON_INFO, "Editing models/Model1.glb in the 3D Model view."));
  modeler_host_scale_all(2, 1, 1);
  const int undos = g_undo.nUndo;
  ASSERT_EQ(done(), 1);
  EXPECT_EQ(g_undo.nUndo, undos + 1) << "one world undo step";
  const struct {
    Instance *part;
    float x, y, z;
  } want[] = {{a, 4, 2, 2}, {b, 8, 1, 2}, {c, 2, 3, 0.5f}, {other, 2, 2, 2}};
  for (const auto &w : want) {
    SCOPED_TRACE(w.part->name);
    EXPECT_NEAR(w.part->size[0], w.x, 1e-4);
    EXPECT_NEAR(w.part->size[1], w.y, 1e-4);
    EXPECT_NEAR(w.part->size[2], w.z, 1e-4);
  }
  EXPECT_TRUE(host.noted(CON_INFO, "Saved models/Model1.glb."));
}

// A MeshPart without a MeshId opens a new model; a model file that cannot be read is an error and
// the modeler stays closed.
TEST_F(ModelerOpenTest, OpeningWithoutAModelOrWithABadOne) {
  Instance *empty = mesh_part("Empty", "", {1, 1, 1});
  open_modeler(empty);
  ASSERT_EQ(modeler_is_open(), 1);
  EXPECT_EQ(modeler_host_is_new(), 1);
  modeler_host_close();
  host.notes.clear();
  std::filesystem::create_directories(host.game + "/models");
  scratch_write(host.game + "/models/Broken.glb", "not a model");
  open_modeler(mesh_part("Broken", "models/Broken.glb", {1, 1, 1}));
  EXPECT_EQ(modeler_is_open(), 0);
  EXPECT_TRUE(host.noted(CON_ERROR, "models/Broken.glb")) << "the reason goes to the console as an error";
}

} // namespace
