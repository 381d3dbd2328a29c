// test_view_select.cpp - Selection in the studio's 3D view: what a click picks (transparent and
// locked parts, models and folders, Alt, a camera inside a part), Ctrl-clicks, box selection,
// the selection's roots, forgetting destroyed instances, and the edit camera's limits.
#include "view_host.h"

#include "lua.h"

#include <cmath>

namespace {

struct ViewSelect : ViewTest {};

// A click on the middle of the view (the origin) picks the nearest part the ray meets, passing
// through fully transparent and Locked parts, and selects what top_of makes of it.
TEST_F(ViewSelect, ClickPicksWhatTheRules) {
  struct Case {
    const char *name;
    const char *build; // the scene, see below
    std::vector<int> keys;
    const char *want;  // Name of the selection, "" for none
  } cases[] = {
      {"the nearer of two parts", "two", {}, "Front"},
      {"a fully transparent part is looked through", "clear", {}, "Back"},
      {"a Locked part is looked through", "locked", {}, "Back"},
      {"a part inside a Model selects the Model", "model", {}, "Car"},
      {"Alt selects the part itself", "model", {KEY_LEFT_ALT}, "Wheel"},
      {"Model > Folder > part selects the Model", "model-folder", {}, "Car"},
      {"Folder > Model > part selects the part", "folder-model", {}, "Wheel"},
      {"the camera inside a part picks it (exit distance)", "around", {}, "Room"},
      {"empty space clears the selection", "none", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host.clear_world();
    std::string b = c.build;
    Instance *preselected = ViewHost::part("Old", {30, 30, 0});
    select_inst(preselected);
    if (b == "two" || b == "clear" || b == "locked") {
      Instance *front = ViewHost::part("Front", {0, 0, 5});
      ViewHost::part("Back", {0, 0, -5});
      if (b == "clear") front->transparency = 1;
      if (b == "locked") front->locked = 1;
    } else if (b == "model") {
      ViewHost::part("Wheel", {0, 0, 0}, {2, 2, 2}, ViewHost::make("Model", "Car", world()));
    } else if (b == "model-folder") {
      Instance *m = ViewHost::make("Model", "Car", world());
      ViewHost::part("Wheel", {0, 0, 0}, {2, 2, 2}, ViewHost::make("Folder", "Bits", m));
    } else if (b == "folder-model") {
      Instance *f = ViewHost::make("Folder", "Stuff", world());
      ViewHost::part("Wheel", {0, 0, 0}, {2, 2, 2}, ViewHost::make("Model", "Car", f));
    } else if (b == "around") {
      ViewHost::part("Room", {0, 0, 20}, {10, 10, 10});
    }
    host.click(320, 180, c.keys);
    EXPECT_STREQ(g_sel.sel ? g_sel.sel->name : "", c.want);
    EXPECT_EQ(g_sel.nmsel, 0);
  }
}

// A drag of under 5 units each way is a click at the press point; with Ctrl or Shift a click on
// empty space keeps the selection; Ctrl-clicks add, remove, and on the primary promote the first
// further instance.
TEST_F(ViewSelect, ClicksWithCtrlAndShortDrags) {
  Instance *a = ViewHost::part("A", {-6, 0, 0}), *b = ViewHost::part("B", {0, 0, 0}), *c = ViewHost::part("C", {6, 0, 0});
  Vector2 pa = ViewHost::at({-6, 0, 0}), pb = ViewHost::at({0, 0, 0}), pc = ViewHost::at({6, 0, 0});
  host.drag(pa.x, pa.y, pa.x + 4, pa.y - 4);
  EXPECT_EQ(g_sel.sel, a) << "a 4-unit drag is a click on A";
  host.click(pb.x, pb.y, {KEY_LEFT_CONTROL});
  host.click(pc.x, pc.y, {KEY_RIGHT_SHIFT});
  ASSERT_EQ(g_sel.nmsel, 2);
  EXPECT_EQ(g_sel.msel[0], b);
  EXPECT_EQ(g_sel.msel[1], c);
  host.click(320, 20, {KEY_LEFT_CONTROL}); // empty space
  EXPECT_EQ(g_sel.sel, a);
  EXPECT_EQ(g_sel.nmsel, 2);
  host.click(pa.x, pa.y, {KEY_LEFT_CONTROL}); // the primary: B moves up, C takes B's slot
  EXPECT_EQ(g_sel.sel, b);
  ASSERT_EQ(g_sel.nmsel, 1);
  EXPECT_EQ(g_sel.msel[0], c);
  host.click(pc.x, pc.y, {KEY_LEFT_CONTROL}); // a further one is removed
  EXPECT_EQ(g_sel.sel, b);
  EXPECT_EQ(g_sel.nmsel, 0);
  host.click(320, 20);
  EXPECT_EQ(g_sel.sel, nullptr);
}

// A rectangle takes a part or model only when all eight corners of its whole box lie inside it
// and in front of the camera; transparent and Locked parts are never boxed, nor a model made only
// of them. The notice counts the selection.
TEST_F(ViewSelect, BoxSelectionTakesWholeBoxesOnly) {
  Instance *inside = ViewHost::part("Inside", {-4, 0, 0});
  ViewHost::part("Straddles", {4, 0, 0}, {2, 2, 2});
  ViewHost::part("Clear", {-4, 3, 0})->transparency = 1;
  ViewHost::part("Locked", {-4, -3, 0})->locked = 1;
  Instance *car = ViewHost::make("Model", "Car", world());
  ViewHost::part("Body", {-1, 0, 0}, {1, 1, 1}, car);
  ViewHost::part("Roof", {0, 1, 0}, {1, 1, 1}, car);
  Instance *ghost = ViewHost::make("Model", "Ghost", world());
  ViewHost::part("G", {-1, -3, 0}, {1, 1, 1}, ghost)->locked = 1;
  ViewHost::part("Behind", {0, 0, 30}); // behind the camera, whose corners all project somewhere
  // From the left edge to x = 4 (the straddling part's centre): Inside and the Car are whole.
  Vector2 right = ViewHost::at({4, 0, 0});
  host.drag(2, 2, right.x, 358);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.sel, inside);
  ASSERT_EQ(g_sel.nmsel, 1);
  EXPECT_EQ(g_sel.msel[0], car);
  EXPECT_TRUE(host.noted(CON_INFO, "2 selected. Move them together, Del to delete, Ctrl+D to copy, Ctrl+G to group."));
  // An empty rectangle without Ctrl clears, with Ctrl it keeps.
  host.drag(300, 330, 340, 350, {KEY_LEFT_CONTROL});
  EXPECT_EQ(g_sel.sel, inside);
  host.drag(300, 330, 340, 350);
  EXPECT_EQ(g_sel.sel, nullptr);
}

// The roots of a selection: a Model and one of its own parts both selected give the Model only;
// destroyed further instances are skipped; no primary, no roots.
TEST_F(ViewSelect, SelectionRoots) {
  Instance *m = ViewHost::make("Model", "M", world());
  Instance *p = ViewHost::part("P", {0, 0, 0}, {1, 1, 1}, m);
  Instance *q = ViewHost::part("Q", {3, 0, 0});
  Instance *r = ViewHost::part("R", {6, 0, 0});
  select_inst(p);
  toggle_select(m);
  toggle_select(q);
  toggle_select(r);
  r->destroyed = 1; // as a destroy that went around the studio marks it
  Instance *out[SEL_LIST_MAX];
  ASSERT_EQ(sel_list(out), 2);
  EXPECT_EQ(out[0], m);
  EXPECT_EQ(out[1], q);
  r->destroyed = 0;
  select_inst(nullptr);
  EXPECT_EQ(sel_list(out), 0);
}

// forget before a destroy: the further ones inside go, a primary inside is replaced by the last
// further one, the expanded row itself goes.
TEST_F(ViewSelect, ForgetLeavesNothingInside) {
  Instance *m = ViewHost::make("Model", "M", world());
  Instance *p = ViewHost::part("P", {0, 0, 0}, {1, 1, 1}, m);
  Instance *q = ViewHost::part("Q", {3, 0, 0});
  Instance *r = ViewHost::part("R", {6, 0, 0}, {1, 1, 1}, m);
  select_inst(p);
  toggle_select(q);
  toggle_select(r);
  expand_add(m);
  forget(m);
  EXPECT_EQ(g_sel.sel, q);
  EXPECT_EQ(g_sel.nmsel, 0);
  for (int i = 0; i < g_sel.nExpanded; i++) EXPECT_NE(g_sel.expanded[i], m);
}

// Selecting an instance opens its ancestors in the explorer.
TEST_F(ViewSelect, SelectingOpensTheAncestors) {
  Instance *f = ViewHost::make("Folder", "F", world());
  Instance *p = ViewHost::part("P", {0, 0, 0}, {1, 1, 1}, f);
  select_inst(p);
  std::vector<Instance *> open(g_sel.expanded, g_sel.expanded + g_sel.nExpanded);
  EXPECT_NE(std::find(open.begin(), open.end(), f), open.end());
  EXPECT_NE(std::find(open.begin(), open.end(), world()), open.end());
  EXPECT_EQ(std::find(open.begin(), open.end(), p), open.end());
}

// A command destroys the selection behind the studio's back and the collector runs fully: the
// studio still holds the records, drops them at the frame's start, and a click, a delete and an
// undo afterwards touch no freed memory (the sanitizer build checks that).
TEST_F(ViewSelect, SelectionDestroyedByACommand) {
  Instance *a = ViewHost::part("Doomed", {0, 0, 0});
  Instance *b = ViewHost::part("AlsoDoomed", {4, 0, 0});
  Instance *keep = ViewHost::part("Kept", {-4, 0, 0});
  select_inst(a);
  toggle_select(b);
  toggle_select(keep);
  expand_add(a);
  g_drag.nDragParts = 0;
  collect_drag_parts(b);
  ASSERT_EQ(engine_command("game.World.Doomed:Destroy() game.World.AlsoDoomed:Destroy()"), 1);
  lua_gc(engine_state(), LUA_GCCOLLECT);
  lua_gc(engine_state(), LUA_GCCOLLECT);
  host.frame();
  EXPECT_EQ(g_sel.sel, keep);
  EXPECT_EQ(g_sel.nmsel, 0);
  EXPECT_EQ(g_drag.nDragParts, 0);
  for (int i = 0; i < g_sel.nExpanded; i++) EXPECT_FALSE(g_sel.expanded[i]->destroyed);
  Vector2 pk = ViewHost::at({-4, 0, 0});
  host.click(pk.x, pk.y);
  EXPECT_EQ(g_sel.sel, keep);
  delete_sel();
  EXPECT_EQ(ViewHost::find(world(), "Kept"), nullptr);
  undo();
  EXPECT_NE(ViewHost::find(world(), "Kept"), nullptr);
  EXPECT_EQ(ViewHost::find(world(), "Doomed"), nullptr);
  lua_gc(engine_state(), LUA_GCCOLLECT);
  host.frame();
}

// Kept pointers from another game's run (opened without the selection being cleared) are
// dropped at the next frame's start without touching them: their holds went with that game.
TEST_F(ViewSelect, AnotherRunsPointersAreDropped) {
  Instance *p = ViewHost::part("P", {0, 0, 0});
  select_inst(p);
  toggle_select(ViewHost::part("Q", {3, 0, 0}));
  g_pick.heldRun = -1; // as if the holds were taken under a game that has closed
  view_frame_begin();
  EXPECT_EQ(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.nmsel, 0);
  EXPECT_EQ(g_sel.nExpanded, 0);
  EXPECT_EQ(g_pick.heldRun, g_engine.game->serial);
}

// A pending reference pick: the next selection becomes the property's value (one snapshot, a
// notice, the selection left as it was); nothing to pick cancels it.
TEST_F(ViewSelect, ReferencePickCompletesOrCancels) {
  Instance *car = ViewHost::make("Model", "Car", world());
  Instance *wheel = ViewHost::part("Wheel", {0, 0, 0}, {1, 1, 1}, car);
  const int slot = prop_slot(car, prop_intern("PrimaryPart"));
  ASSERT_GE(slot, 0);
  select_inst(car);
  for (Instance *pick : {wheel, (Instance *)nullptr}) {
    g_sel.refPick = slot;
    g_sel.refTarget = car;
    view_hold(car, 1);
    host.notes.clear();
    int before = g_undo.nUndo;
    select_inst(pick);
    EXPECT_EQ(g_sel.refPick, -1);
    EXPECT_EQ(g_sel.refTarget, nullptr);
    EXPECT_EQ(g_sel.sel, car) << "the selection stays";
    if (pick) {
      EXPECT_EQ(P_inst(car, prop_intern("PrimaryPart")), wheel);
      EXPECT_TRUE(host.noted(CON_INFO, "Car.PrimaryPart = Wheel"));
      EXPECT_EQ(g_undo.nUndo, before + 1);
    } else {
      EXPECT_TRUE(host.noted(CON_INFO, "Cancelled."));
      EXPECT_EQ(g_undo.nUndo, before);
    }
  }
}

// F: the camera backs off 2.5 r + 8 from the selection's centre along its view (3D); a 2D view
// centres on it and shows at least 10 studs.
TEST_F(ViewSelect, FocusOnTheSelection) {
  select_inst(ViewHost::part("P", {4, 1, -2}, {2, 2, 2}));
  g_studio.camYaw = 0, g_studio.camPitch = 0;
  focus_sel();
  EXPECT_NEAR(g_studio.cam.position.x, 4, 1e-4);
  EXPECT_NEAR(g_studio.cam.position.y, 1, 1e-4);
  EXPECT_NEAR(g_studio.cam.position.z, -2 + 10.5f, 1e-4);
  ASSERT_EQ(engine_command("game.World.Mode2D = true"), 1);
  focus_sel();
  EXPECT_FLOAT_EQ(g_sel.cam2dX, 4);
  EXPECT_FLOAT_EQ(g_sel.cam2dY, 1);
  EXPECT_FLOAT_EQ(g_sel.cam2dZoom, 10);
  ASSERT_EQ(engine_command("game.World.Mode2D = false"), 1);
}

// A command can nest Folders 100,000 deep: every walk of the view keeps its own stack, so none
// of them runs out of the native one.
TEST_F(ViewSelect, DeepTreesAreWalkedWithoutRecursion) {
  lua_State *L = engine_state();
  Instance *top = ViewHost::make("Folder", "Top", world());
  Instance *at = top;
  for (int i = 0; i < 100000; i++) {
    Instance *f = inst_create(L, "Folder", nullptr);
    set_parent_raw(L, f, at);
    lua_pop(L, 1);
    at = f;
  }
  Instance *deep = ViewHost::part("Deep", {1, 2, 3}, {2, 2, 2}, at);
  EXPECT_EQ(top_of(deep), deep) << "the chain ends in a Folder";
  select_inst(top);
  toggle_select(deep);
  Instance *out[SEL_LIST_MAX];
  ASSERT_EQ(sel_list(out), 1);
  EXPECT_EQ(out[0], top);
  SelBox b;
  ASSERT_TRUE(box_of(&b, top)->valid);
  EXPECT_FLOAT_EQ(b.c[2], 3);
  g_drag.nDragParts = 0;
  collect_drag_parts(top);
  EXPECT_EQ(g_drag.nDragParts, 1);
  view_drag_end();
  const float d[3] = {1, 0, 0};
  shift_parts(top, d);
  EXPECT_FLOAT_EQ(deep->position[0], 2);
  float spawn[3];
  EXPECT_EQ(find_spawn_top(top, spawn), 0);
  forget(top);
  EXPECT_EQ(g_sel.sel, nullptr);
  studio_destroy(top);
}

// The 3D camera: a camera left orthographic by a 2D game is reset to (30, 25, 40), yaw 0.6,
// pitch 0.45; looking never takes the pitch past 1.5 either way. The 2D camera's zoom stays
// within 3..1000 studs however far the wheel turns.
TEST_F(ViewSelect, CameraLimits) {
  g_studio.cam.projection = CAMERA_ORTHOGRAPHIC;
  host.frame(1);
  EXPECT_EQ(g_studio.cam.projection, CAMERA_PERSPECTIVE);
  EXPECT_FLOAT_EQ(g_studio.cam.position.x, 30);
  EXPECT_FLOAT_EQ(g_studio.cam.position.y, 25);
  EXPECT_FLOAT_EQ(g_studio.cam.position.z, 40);
  EXPECT_FLOAT_EQ(g_studio.camYaw, 0.6f);
  EXPECT_FLOAT_EQ(g_studio.camPitch, 0.45f);
  EXPECT_FLOAT_EQ(g_studio.cam.fovy, 70);
  for (float dy : {3000.0f, -6000.0f}) {
    gfx_input_mouse_move(320, 180);
    host.frame(1);
    gfx_input_mouse_button(MOUSE_BUTTON_RIGHT, true);
    host.frame(1);
    gfx_input_mouse_move(320, 180 + dy);
    host.frame(1);
    gfx_input_mouse_button(MOUSE_BUTTON_RIGHT, false);
    host.frame(1);
    EXPECT_FLOAT_EQ(g_studio.camPitch, dy > 0 ? 1.5f : -1.5f);
  }
  // The view looks the way the angles say: target = position + forward.
  const Camera3D &c = g_studio.cam;
  EXPECT_NEAR(c.target.y - c.position.y, -std::sin(-1.5f), 1e-5);

  ASSERT_EQ(engine_command("game.World.Mode2D = true"), 1);
  ASSERT_EQ(engine_is_2d(), 1);
  gfx_input_mouse_move(320, 180);
  for (float w : {200.0f, -200.0f}) {
    gfx_input_wheel(0, w);
    host.frame(1);
    EXPECT_FLOAT_EQ(g_sel.cam2dZoom, w > 0 ? 3.0f : 1000.0f);
    EXPECT_EQ(g_studio.cam.projection, CAMERA_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(g_studio.cam.fovy, g_sel.cam2dZoom);
  }
  // Zooming about the middle of the view keeps the centre where it was.
  EXPECT_NEAR(g_sel.cam2dX, 0, 1e-3);
  EXPECT_NEAR(g_sel.cam2dY, 6, 1e-3);
  ASSERT_EQ(engine_command("game.World.Mode2D = false"), 1);
  host.frame(1);
  EXPECT_EQ(g_studio.cam.projection, CAMERA_PERSPECTIVE);
}

} // namespace
