// The explorer: rows, clicks and double clicks, tree drags, the hidden default character and the
// context menu, driven by scripted input on a started engine.
#include "side/host.h"

#include <cstring>

// modeler_host.cpp
void modeler_host_close();

namespace {

using Explorer = SideTest;

// Where a context-menu row lies for a menu opened at (x, y) in the 1000-unit window.
Vector2 menu_row(int row) {
  Rectangle r;
  ctx_rect(&r);
  return {r.x + 40, r.y + 3 + 24 * (float)row + 12};
}

TEST_F(Explorer, DoubleClickOpensScriptsAndMeshPartsASlowOneOnlySelects) {
  Instance *s = host.script("Boot", world(), "scripts/Boot.vek", "print(1)");
  Instance *mesh = host.make("MeshPart", "Rock", world());
  ASSERT_TRUE(s && mesh);
  host.frame();
  struct Case {
    Instance *inst;
    double gap;        // seconds between the two clicks
    const char *what;  // the note of the opener, or null when nothing opens
  } cases[] = {
      {s, 0, "script"}, {mesh, 0, "modeler"}, {s, 0.5, nullptr}, {mesh, 0.5, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.inst->name) + " gap " + std::to_string(c.gap));
    host.notes.clear();
    editor_close_all();
    g_side.lastClickInst = nullptr;
    select_inst(nullptr);
    const float y = host.row_y(c.inst);
    host.click(80, y);
    host.clock += c.gap;
    host.click(80, y);
    EXPECT_EQ(g_sel.sel, c.inst);
    // A script opens in a tab, a MeshPart in the modeler.
    const bool opened = editor_count() > 0 || modeler_is_open();
    EXPECT_EQ(opened, c.what != nullptr);
    modeler_host_close();
  }
  editor_close_all();
}

TEST_F(Explorer, DraggingASelectedPartCarriesTheWholeSelectionIntoAFolder) {
  Instance *a = host.part("A", {0, 0, 0}), *b = host.part("B", {3, 0, 0}), *c = host.part("C", {6, 0, 0});
  Instance *f = host.make("Folder", "Bin", world());
  host.frame();
  select_inst(a);
  toggle_select(b);
  toggle_select(c);
  host.drag(80, host.row_y(a), 80, host.row_y(f));
  EXPECT_EQ(a->parent, f);
  EXPECT_EQ(b->parent, f);
  EXPECT_EQ(c->parent, f);
  EXPECT_TRUE(host.noted(3, "Moved 3 things into Bin."));
  EXPECT_EQ(g_undo.nUndo, 1);
  EXPECT_EQ(g_side.treeDrag, nullptr);
}

TEST_F(Explorer, DropsThatCannotHoldMoveNothing) {
  Instance *m = host.make("Model", "Crate", world());
  Instance *inner = host.make("Folder", "Inner", m);
  expand_add(m);
  Instance *players = engine_service("Players");
  ASSERT_NE(players, nullptr);
  host.frame();
  // Onto its own descendant: refused with a notice.
  host.drag(80, host.row_y(m), 80, host.row_y(inner));
  EXPECT_EQ(m->parent, world());
  EXPECT_TRUE(host.noted(3, "That can't go inside Inner."));
  // Onto the Players service: nothing moves and nothing is said.
  host.notes.clear();
  host.drag(80, host.row_y(m), 80, host.row_y(players));
  EXPECT_EQ(m->parent, world());
  EXPECT_TRUE(host.notes.empty());
}

TEST_F(Explorer, APlainClickKeepsTheGroupWhilePressedAndNarrowsOnRelease) {
  Instance *a = host.part("A", {0, 0, 0}), *b = host.part("B", {3, 0, 0});
  host.frame();
  select_inst(a);
  toggle_select(b);
  host.move(80, host.row_y(b));
  host.button(MOUSE_BUTTON_LEFT, true);
  EXPECT_EQ(g_sel.sel, a);
  EXPECT_EQ(g_sel.nmsel, 1);
  host.button(MOUSE_BUTTON_LEFT, false);
  EXPECT_EQ(g_sel.sel, b);
  EXPECT_EQ(g_sel.nmsel, 0);
}

TEST_F(Explorer, ArrowsOpenAndCloseRowsAndAnEmptyPressClearsTheSelection) {
  Instance *f = host.make("Folder", "Box", world());
  Instance *inner = host.part("Inside", {0, 0, 0}, {2, 2, 2}, f);
  host.frame();
  const float y = host.row_y(f);
  host.click(6 + 16 + 4, y);  // the arrow of a depth-1 row
  host.frame();
  const float innerY = host.row_y(inner);
  EXPECT_FLOAT_EQ(innerY, y + 20);
  host.click(80, innerY);
  EXPECT_EQ(g_sel.sel, inner);
  host.explorer.height = 1000;
  host.click(80, 990);  // below the last row
  EXPECT_EQ(g_sel.sel, nullptr);
  host.explorer.height = 500;
}

TEST_F(Explorer, TheDefaultCharacterIsListedOnlyWhileTheGameUsesIt) {
  Instance *setup = engine_service("PlayerSetup");
  ASSERT_NE(setup, nullptr);
  Instance *dc = inst_find_child(setup, "DefaultCharacter");
  if (!dc) dc = host.make("Model", "DefaultCharacter", setup);
  expand_add(setup);
  PropSlot *use = prop_edit(setup, prop_intern("UseSetAvatar"));
  ASSERT_NE(use, nullptr);
  use->v[0] = 0;
  host.frame();
  const float hidden = g_side.rowY;
  use->v[0] = 1;
  host.frame();
  EXPECT_FLOAT_EQ(g_side.rowY - hidden, 20);
  use->v[0] = 0;
}

TEST_F(Explorer, MenuRowsAreEnabledByTheirRules) {
  Instance *p = host.part("Brick", {0, 0, 0});
  Instance *s = host.script("Boot", world(), "scripts/Boot.vek", "print(1)");
  host.frame();
  // On a part with nothing copied: Open Script and Paste are dim, a press on them does nothing.
  host.right_click(80, host.row_y(p));
  ASSERT_EQ(g_studio.ctxOpen, 1);
  EXPECT_EQ(g_sel.sel, p);
  for (int row : {2, 5, 6}) {
    const Vector2 at = menu_row(row);
    host.click(at.x, at.y);
    EXPECT_EQ(g_studio.ctxOpen, 1) << row;
  }
  EXPECT_FALSE(host.noted(2, "Opening a script"));
  // Copy is enabled; then Paste adds a copy beside the part.
  Vector2 at = menu_row(4);
  host.click(at.x, at.y);
  EXPECT_EQ(g_studio.ctxOpen, 0);
  ASSERT_NE(g_undo.clipJson, nullptr);
  const int before = world()->child_count;
  host.right_click(80, host.row_y(p));
  at = menu_row(5);
  host.click(at.x, at.y);
  EXPECT_EQ(world()->child_count, before + 1);
  // On a script, Open Script is enabled and calls the opener.
  host.right_click(80, host.row_y(s));
  at = menu_row(2);
  host.notes.clear();
  host.click(at.x, at.y);
  EXPECT_EQ(g_studio.ctxOpen, 0);
  EXPECT_TRUE(host.noted(2, "Opening a script") || editor_count() > 0);
}

TEST_F(Explorer, MenuOpenedNearTheBottomMovesUpAndItsRowsWork) {
  Instance *p = host.part("Brick", {0, 0, 0});
  host.frame();
  host.explorer = {0, 0, 300, 1000};
  // Rows down to the bottom: the part's row is the last one listed.
  g_studio.ctxOpen = 0;
  host.right_click(80, host.row_y(p));
  select_inst(p);
  g_side.ctxPos = {80, 900};
  Rectangle r;
  ctx_rect(&r);
  EXPECT_FLOAT_EQ(r.y, 1000 - 342);
  EXPECT_FLOAT_EQ(r.height, 342);
  // The last row lies inside the window; Delete (row 9) still deletes.
  EXPECT_LE(menu_row(13).y + 12, 1000);
  const Vector2 at = menu_row(8);
  host.click(at.x, at.y);
  EXPECT_EQ(inst_find_child(world(), "Brick"), nullptr);
  EXPECT_EQ(g_side.ctxTarget, nullptr);
  host.explorer = {0, 0, 300, 500};
}

TEST_F(Explorer, APressOutsideClosesTheMenuButNotThePressThatOpenedIt) {
  Instance *p = host.part("Brick", {0, 0, 0});
  host.frame();
  host.move(80, host.row_y(p));
  host.button(MOUSE_BUTTON_RIGHT, true);  // the opening frame
  EXPECT_EQ(g_studio.ctxOpen, 1);
  host.button(MOUSE_BUTTON_RIGHT, false);
  EXPECT_EQ(g_studio.ctxOpen, 1);
  host.click(850, 950);
  EXPECT_EQ(g_studio.ctxOpen, 0);
}

TEST_F(Explorer, AnotherEditorRefusesScriptPathsOutsideTheGame) {
  for (const char *path : {"../outside.vek", "/etc/hostname", "scripts/../../x.vek"}) {
    SCOPED_TRACE(path);
    host.notes.clear();
    Instance *s = host.script("Odd", world(), "scripts/Odd.vek", nullptr);
    snprintf(s->source, sizeof s->source, "%s", path);
    host.frame();
    host.right_click(80, host.row_y(s));
    const Vector2 at = menu_row(13);
    host.click(at.x, at.y);
    EXPECT_TRUE(host.noted(2, "outside the game folder"));
    EXPECT_FALSE(host.noted(3, "Couldn't open the script."));
    studio_destroy(s);
  }
}

// Unlink from Prefab takes the copy's link away: Update Prefab is dim on it afterwards and, from
// the Edit menu, says it is not a copy.
TEST_F(Explorer, UnlinkedCopiesAreOnTheirOwn) {
  Instance *m = host.make("Model", "Tower", world());
  host.part("Base", {0, 0, 0}, {2, 2, 2}, m);
  select_inst(m);
  make_prefab();
  char name[80];
  ASSERT_EQ(prefab_root(m, name, sizeof name), m);
  host.frame();
  host.right_click(80, host.row_y(m));
  Vector2 at = menu_row(12); // Unlink from Prefab
  host.click(at.x, at.y);
  EXPECT_EQ(prefab_root(m, name, sizeof name), nullptr);
  EXPECT_TRUE(host.noted(CON_INFO, "Tower is now on its own: Update Prefab won't change it any more."));
  host.right_click(80, host.row_y(m));
  at = menu_row(11); // Update Prefab (all copies), dim now
  host.click(at.x, at.y);
  EXPECT_EQ(g_studio.ctxOpen, 1);
  host.notes.clear();
  update_prefab();
  EXPECT_TRUE(host.noted(CON_INFO, "This isn't a copy of a prefab. Use Make Prefab first."));
}

// A tree drag whose instance goes away while the button is held is dropped without being
// touched: a delete (through the selection's forget rule) and an undo (which replaces the world).
TEST_F(Explorer, ATreeDragWhoseInstanceGoesAwayIsDropped) {
  for (int how = 0; how < 2; how++) {
    SCOPED_TRACE(how == 0 ? "delete" : "undo");
    host.clear_world();
    free_stacks();
    if (how == 1) undo_push();
    Instance *p = host.part("Brick", {0, 0, 0});
    Instance *f = host.make("Folder", "Bin", world());
    host.frame();
    const float fy = host.row_y(f);
    host.move(80, host.row_y(p));
    host.button(MOUSE_BUTTON_LEFT, true);
    host.move(80, fy);
    ASSERT_EQ(g_side.treeDragging, 1);
    if (how == 0) {
      delete_sel();
      EXPECT_EQ(g_side.treeDrag, nullptr);
    } else {
      undo();
    }
    host.notes.clear();
    host.move(80, fy);
    host.button(MOUSE_BUTTON_LEFT, false);
    EXPECT_EQ(g_side.treeDrag, nullptr);
    EXPECT_FALSE(host.noted(3, "Moved"));
    EXPECT_FALSE(host.noted(3, "can't go inside"));
  }
}

} // namespace
