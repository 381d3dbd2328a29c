// test_view_undo.cpp - World undo and the clipboard: the stacks' depth and order, what an undo
// clears, a snapshot that does not load, pastes stacking up, where a paste lands, the files of
// pasted, duplicated and deleted scripts, paths from a world that leave the game folder, and
// grouping.
#include "view_host.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace {

struct ViewUndo : ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    std::error_code ec;
    for (const char *d : {"scripts", "ServerScripts"}) std::filesystem::remove_all(host.game + "/" + d, ec);
  }
  static float x_of(const char *name) {
    Instance *p = ViewHost::find(world(), name);
    return p ? p->position[0] : NAN;
  }
};

// 60 snapshots at most: the 61st push drops the oldest, so 60 undos bring back the world of the
// second push and a 61st answers "Nothing to undo."; a push after an undo empties redo.
TEST_F(ViewUndo, SixtyDeepAndAPushEmptiesRedo) {
  Instance *p = ViewHost::part("P", {0, 0, 0});
  for (int i = 0; i < 61; i++) {
    p->position[0] = (float)i;
    undo_push();
  }
  p->position[0] = 61;
  EXPECT_EQ(g_undo.nUndo, 60);
  for (int i = 0; i < 60; i++) undo();
  EXPECT_FLOAT_EQ(x_of("P"), 1) << "the snapshot of x = 0 was dropped";
  EXPECT_EQ(g_undo.nRedo, 60);
  host.notes.clear();
  undo();
  EXPECT_TRUE(host.noted(CON_INFO, "Nothing to undo."));
  redo();
  EXPECT_FLOAT_EQ(x_of("P"), 2);
  undo_push();
  EXPECT_EQ(g_undo.nRedo, 0);
  host.notes.clear();
  redo();
  EXPECT_TRUE(host.noted(CON_INFO, "Nothing to redo."));
}

// After an undo nothing is selected, no reference pick waits, and the explorer shows World and
// ServerScripts open, nothing else; the game is marked changed.
TEST_F(ViewUndo, UndoClearsTheSelectionAndOpenRows) {
  Instance *f = ViewHost::make("Folder", "F", world());
  Instance *p = ViewHost::part("P", {0, 0, 0}, {1, 1, 1}, f);
  select_inst(p);
  toggle_select(ViewHost::part("Q", {3, 0, 0}));
  g_sel.refPick = 0;
  g_sel.refTarget = p;
  view_hold(p, 1);
  undo_push();
  g_studio.dirty = 0;
  g_studio.activeField = 7;
  undo();
  EXPECT_EQ(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.nmsel, 0);
  EXPECT_EQ(g_sel.refPick, -1);
  EXPECT_EQ(g_sel.refTarget, nullptr);
  EXPECT_EQ(g_studio.activeField, -1);
  EXPECT_EQ(g_studio.dirty, 1);
  ASSERT_EQ(g_sel.nExpanded, 2);
  EXPECT_EQ(g_sel.expanded[0], world());
  EXPECT_EQ(g_sel.expanded[1], engine_service("ServerScripts"));
}

// A snapshot that does not load leaves both stacks, the world and dirty as they were: the
// snapshot is not lost and the current world does not land on the redo stack.
TEST_F(ViewUndo, ASnapshotThatDoesNotLoadMovesNothing) {
  ViewHost::part("P", {5, 0, 0});
  undo_push();
  char *bad = strdup("{\"format\": \"vek-world\", \"version\": 1, \"World\": [{\"ClassName\": ");
  g_undo.undoStack[g_undo.nUndo++] = bad;
  g_studio.dirty = 0;
  EXPECT_EQ(restore(g_undo.undoStack, &g_undo.nUndo, g_undo.redoStack, &g_undo.nRedo), 0);
  EXPECT_EQ(g_undo.nUndo, 2);
  EXPECT_EQ(g_undo.undoStack[1], bad);
  EXPECT_EQ(g_undo.nRedo, 0);
  EXPECT_EQ(g_studio.dirty, 0);
  EXPECT_FLOAT_EQ(x_of("P"), 5);
}

// Copies pasted three times land 1, 2 and 3 heights up; a cut pasted twice lands in place, then
// one height up; with nothing selected a copied GUI object returns to Screens; Paste Into a
// Players container is refused; copying only the game root keeps the old clipboard.
TEST_F(ViewUndo, WherePastesLand) {
  Instance *p = ViewHost::part("Crate", {1, 2, 3}, {2, 3, 2});
  select_inst(p);
  ASSERT_EQ(copy_sel(), 1);
  for (int k = 1; k <= 3; k++) {
    select_inst(p);
    paste(0);
    ASSERT_NE(g_sel.sel, nullptr);
    EXPECT_NE(g_sel.sel, p);
    EXPECT_FLOAT_EQ(g_sel.sel->position[1], 2 + 3.0f * k) << "paste " << k;
    EXPECT_FLOAT_EQ(g_sel.sel->position[0], 1);
  }
  select_inst(p);
  cut_sel();
  EXPECT_TRUE(host.noted(CON_INFO, "Cut 1 object - Ctrl+V to paste it."));
  for (float want : {2.0f, 5.0f}) {
    select_inst(nullptr);
    paste(0);
    ASSERT_NE(g_sel.sel, nullptr);
    EXPECT_EQ(g_sel.sel->parent, world());
    EXPECT_FLOAT_EQ(g_sel.sel->position[1], want);
  }
  Instance *screens = engine_service("Screens");
  ASSERT_NE(screens, nullptr);
  Instance *gui = ViewHost::make("ScreenGui", "Hud", screens);
  select_inst(gui);
  ASSERT_EQ(copy_sel(), 1);
  EXPECT_STREQ(g_undo.clipHome, "Screens");
  select_inst(nullptr);
  paste(0);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.sel->parent, screens);
  EXPECT_TRUE(host.noted(CON_INFO, "Pasted Hud into Screens."));
  Instance *players = engine_service("Players");
  ASSERT_NE(players, nullptr);
  select_inst(players);
  paste(1);
  EXPECT_TRUE(host.noted(CON_INFO, "Things can't go inside Players."));
  char *before = g_undo.clipJson;
  select_inst(g_engine.game);
  EXPECT_EQ(copy_sel(), 0);
  EXPECT_EQ(g_undo.clipJson, before);
}

// A pasted script gets scripts/<Name>.vek, then <Name>2.vek, holding its code as it was at copy
// time though its file is gone since; a file the game folder does not hold is never read.
TEST_F(ViewUndo, PastedScriptsGetFilesOfTheirOwn) {
  Instance *s = host.script("Main", world(), "ServerScripts/Main.vek", "print('main')\n");
  select_inst(s);
  ASSERT_EQ(copy_sel(), 1);
  std::filesystem::remove(host.game + "/ServerScripts/Main.vek");
  const char *want[] = {"scripts/Main.vek", "scripts/Main2.vek"};
  for (const char *w : want) {
    select_inst(nullptr);
    paste(0);
    ASSERT_NE(g_sel.sel, nullptr);
    EXPECT_STREQ(g_sel.sel->source, w);
    EXPECT_EQ(host.text(w), "print('main')\n");
  }
  // A world may name a file outside the game: its text never reaches the clipboard or the game.
  std::string outside = host.root + "/secret.txt";
  scratch_write(outside, "the key");
  Instance *sneaky = host.script("Sneaky", world(), "../secret.txt", nullptr);
  select_inst(sneaky);
  ASSERT_EQ(copy_sel(), 1);
  ASSERT_EQ(g_undo.nClipSrc, 1);
  EXPECT_EQ(g_undo.clipSrcCode[0], nullptr);
  select_inst(nullptr);
  paste(0);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_STRNE(g_sel.sel->source, "../secret.txt");
  if (g_sel.sel->source[0]) {
    EXPECT_NE(host.text(g_sel.sel->source), "the key");
  }
  EXPECT_EQ(scratch_read(outside), "the key");
}

// Deleting a ServerScripts script moves its file aside to the first free name (an older
// .deleted file is kept); undo moves it back, redo aside again. A file elsewhere stays, and a
// path that climbs out of the folder is never moved.
TEST_F(ViewUndo, DeletedScriptFilesMoveAsideAndBack) {
  Instance *scripts = engine_service("ServerScripts");
  ASSERT_NE(scripts, nullptr);
  Instance *s = host.script("Boot", scripts, "ServerScripts/Boot.vek", "print(1)\n");
  scratch_write(host.game + "/ServerScripts/Boot.vek.deleted", "older");
  select_inst(s);
  delete_sel();
  EXPECT_FALSE(host.file("ServerScripts/Boot.vek"));
  EXPECT_EQ(host.text("ServerScripts/Boot.vek.deleted"), "older");
  EXPECT_EQ(host.text("ServerScripts/Boot.vek.deleted2"), "print(1)\n");
  EXPECT_TRUE(host.noted(CON_INFO, "Removed Boot; its file was renamed to ServerScripts/Boot.vek.deleted2."));
  undo();
  ASSERT_NE(ViewHost::find(scripts, "Boot"), nullptr);
  EXPECT_EQ(host.text("ServerScripts/Boot.vek"), "print(1)\n");
  EXPECT_FALSE(host.file("ServerScripts/Boot.vek.deleted2"));
  redo();
  EXPECT_EQ(ViewHost::find(scripts, "Boot"), nullptr);
  EXPECT_FALSE(host.file("ServerScripts/Boot.vek"));

  Instance *lib = host.script("Lib", world(), "lib/Lib.vek", "return 1\n");
  select_inst(lib);
  delete_sel();
  EXPECT_EQ(host.text("lib/Lib.vek"), "return 1\n");
  EXPECT_TRUE(host.noted(CON_INFO, "Removed Lib (its file lib/Lib.vek is kept, in case you want it back)."));

  std::string outside = host.root + "/x";
  scratch_write(outside, "mine");
  Instance *sneaky = host.script("Sneaky", scripts, "ServerScripts/../../x", nullptr);
  select_inst(sneaky);
  delete_sel();
  EXPECT_EQ(scratch_read(outside), "mine");
  EXPECT_FALSE(std::filesystem::exists(outside + ".deleted"));
}

// A duplicated part sits one height up; a duplicated Model's script gets a file of its own; a
// Script alone is not duplicated.
TEST_F(ViewUndo, Duplicate) {
  Instance *p = ViewHost::part("Box", {0, 1, 0}, {2, 4, 2});
  select_inst(p);
  duplicate();
  ASSERT_NE(g_sel.sel, nullptr);
  ASSERT_NE(g_sel.sel, p);
  EXPECT_FLOAT_EQ(g_sel.sel->position[1], 5);
  Instance *m = ViewHost::make("Model", "Door", world());
  host.script("Swing", m, "scripts/Swing.vek", "swing()\n");
  select_inst(m);
  duplicate();
  ASSERT_NE(g_sel.sel, nullptr);
  ASSERT_NE(g_sel.sel, m);
  Instance *copy = ViewHost::find(g_sel.sel, "Swing");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->source, "scripts/Swing2.vek");
  EXPECT_EQ(host.text("scripts/Swing2.vek"), "swing()\n");
  Instance *s = host.script("Solo", world(), "scripts/Solo.vek", "");
  select_inst(s);
  int before = world()->child_count;
  duplicate();
  EXPECT_EQ(world()->child_count, before);
  EXPECT_TRUE(host.noted(CON_INFO, "Scripts can't be duplicated yet: insert a new one instead."));
}

// When a copied script's file can't be written (a plain file stands where the scripts folder
// goes), the paste or duplicate is undone whole and reported as an error: no copy keeps the
// source's file.
TEST_F(ViewUndo, UnwritableScriptFileUndoesTheOperation) {
  Instance *m = ViewHost::make("Model", "Door", world());
  host.script("Swing", m, "lib/Swing.vek", "swing()\n");
  scratch_write(host.game + "/scripts", "not a folder");
  for (int op = 0; op < 2; op++) {
    SCOPED_TRACE(op ? "duplicate" : "paste");
    select_inst(m);
    if (op == 0) {
      ASSERT_EQ(copy_sel(), 1);
      paste(0);
    } else {
      duplicate();
    }
    int doors = 0;
    for (int i = 0; i < world()->child_count; i++) doors += strcmp(world()->children[i]->name, "Door") == 0;
    EXPECT_EQ(doors, 1);
    EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't write the file scripts/Swing.vek for the script Swing."));
    host.notes.clear();
    m = ViewHost::find(world(), "Door");
    ASSERT_NE(m, nullptr);
  }
  std::filesystem::remove(host.game + "/scripts");
}

// Grouping makes a Model under the primary's parent and moves every root into it, wherever it
// lived; the Model is selected and opened.
TEST_F(ViewUndo, GroupMovesEveryRootIntoANewModel) {
  Instance *f = ViewHost::make("Folder", "F", world());
  Instance *a = ViewHost::part("A", {0, 0, 0}, {1, 1, 1}, f);
  Instance *b = ViewHost::part("B", {3, 0, 0});
  select_inst(a);
  toggle_select(b);
  group_sel();
  Instance *m = g_sel.sel;
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->class_name, "Model");
  EXPECT_EQ(m->parent, f);
  EXPECT_EQ(a->parent, m);
  EXPECT_EQ(b->parent, m);
  undo();
  EXPECT_EQ(ViewHost::find(f, "Model"), nullptr);
}

} // namespace
