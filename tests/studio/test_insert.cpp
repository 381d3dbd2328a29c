// test_insert.cpp - New objects: where each kind of object really goes, the files of new scripts,
// the direct commands and the rig, and the Insert Object window driven by scripted input (its
// search, Enter, clicks on rows, the press that opened it, its target being destroyed).
#include "view_host.h"

#include "catalog.h"
#include "editor.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

struct Insert : ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    close_window();
    std::error_code ec;
    for (const char *d : {"scripts", "ServerScripts"}) std::filesystem::remove_all(host.game + "/" + d, ec);
    for (Instance *c : {engine_service("Environment"), engine_service("Teams"), engine_service("Chat")})
      for (int i = c->child_count - 1; i >= 0; i--) studio_destroy(c->children[i]);
  }
  void TearDown() override {
    close_window();
    for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
    editor_close_all();
  }
  static void close_window() {
    g_studio.insertOpen = 0;
    g_studio.activeField = -1;
    if (g_studio.insertTarget) view_hold(std::exchange(g_studio.insertTarget, nullptr), 0);
  }
  static Instance *screens() { return engine_service("Screens"); }
  static Instance *last_child(Instance *p) { return p && p->child_count ? p->children[p->child_count - 1] : nullptr; }
  static const double *slot(Instance *p, const char *name) {
    PropSlot *s = prop_edit(p, prop_intern(name));
    return s ? s->v : nullptr;
  }

  // One studio frame of the window over the view: this frame's input, the window, the clock.
  void frame() {
    gfx_input_poll();
    BeginDrawing();
    g_studio.frameNo++;
    view_frame_begin();
    g_studio.mouseTaken = 0; // the pop-ups see the mouse again
    draw_insert_window();
    EndDrawing();
    host.clock += 1.0 / 60;
    gfx_clock_set(host.clock);
  }
  void type(const char *text) {
    for (const char *c = text; *c; c++) gfx_input_char(*c);
    frame();
  }
  void key(int k) {
    gfx_input_key(k, true);
    frame();
    gfx_input_key(k, false);
    frame();
  }
  // The panel's corner in a window of 640 x 360 (the panel is taller than the window).
  static Vector2 panel() { return {std::floor((640 - 460) / 2.0f), std::floor((360 - 560) / 2.0f)}; }
};

// Where an object goes for a target, and what the author is told.
TEST_F(Insert, EachKindGoesWhereItWorks) {
  struct Case {
    const char *cls;
    std::function<Instance *()> target;   // what the author aimed at
    std::function<Instance *()> expected; // the new object's parent, after the insert
    const char *message;                  // a level-3 notice, "" for none
  };
  Instance *model = nullptr, *part = nullptr, *camera = nullptr, *frameGui = nullptr;
  const Case cases[] = {
      {"ScreenGui", [] { return world(); }, [] { return screens(); }, "ScreenGuis go in Screens (that's where they show up)."},
      {"ScreenGui", [] { return screens(); }, [] { return screens(); }, ""},
      {"PointLight", [&] { return part; }, [&] { return part; }, ""},
      {"PointLight", [&] { return model; }, [] { return last_child(world()); }, "A PointLight needs a part, so I made one for it."},
      {"SurfaceGui", [] { return screens(); }, [] { return screens(); }, ""},
      {"SurfaceGui", [] { return world(); }, [] { return last_child(world()); }, "A SurfaceGui needs a part, so I made one for it."},
      {"BloomEffect", [&] { return camera; }, [&] { return camera; }, ""},
      {"BloomEffect", [] { return world(); }, [] { return engine_service("Environment"); }, "BloomEffect works in Environment, so it went there."},
      {"Sky", [&] { return camera; }, [] { return engine_service("Environment"); }, "Sky works in Environment, so it went there."},
      {"Team", [] { return world(); }, [] { return engine_service("Teams"); }, ""},
      {"TextChatCommand", [] { return world(); }, [] { return engine_service("Chat"); }, ""},
      {"TextButton", [&] { return frameGui; }, [&] { return frameGui; }, ""},
      {"Folder", [] { return engine_service("Players"); }, [] { return world(); }, ""},
  };
  for (const Case &c : cases) {
    host.clear_world();
    host.notes.clear();
    model = ViewHost::make("Model", "M", world());
    part = ViewHost::part("P", {0, 0, 0}, {2, 2, 2}, model);
    camera = ViewHost::make("Camera", "Cam", world());
    frameGui = ViewHost::make("Frame", "Box", ViewHost::make("ScreenGui", "Hud", screens()));
    const int worldKids = world()->child_count;
    insert_object(c.cls, c.target());
    Instance *made = g_sel.sel;
    ASSERT_NE(made, nullptr) << c.cls;
    EXPECT_STREQ(made->class_name, c.cls);
    EXPECT_STREQ(made->name, c.cls);
    EXPECT_EQ(made->parent, c.expected()) << c.cls << " into " << c.target()->name;
    if (*c.message) EXPECT_TRUE(host.noted(CON_INFO, c.message)) << c.cls;
    else EXPECT_TRUE(host.notes.empty()) << c.cls << ": " << host.notes[0].second;
    // Only a class that needs a part makes one: an anchored "Part" under World.
    if (strstr(c.message, "needs a part")) {
      EXPECT_EQ(world()->child_count, worldKids + 1);
      EXPECT_STREQ(made->parent->name, "Part");
      EXPECT_TRUE(made->parent->anchored);
    } else if (c.expected() != world()) {
      EXPECT_EQ(world()->child_count, worldKids) << c.cls;
    }
    for (Instance *s : {engine_service("Environment"), engine_service("Teams"), engine_service("Chat"), screens()})
      for (int i = s->child_count - 1; i >= 0; i--) studio_destroy(s->children[i]);
  }
}

// A Frame aimed at World goes into Screens > ScreenGui, made (and shown open) when missing, and
// starts centred: Position scales 0.5 with its offsets kept, AnchorPoint (0.5, 0.5). A second
// Frame goes into the same ScreenGui; one put into that Frame keeps its own Position.
TEST_F(Insert, AGuiObjectGoesIntoAScreenGuiAndStartsCentred) {
  ASSERT_EQ(screens()->child_count, 0);
  select_inst(world());
  insert_object("Frame", g_sel.sel);
  Instance *gui = inst_find_child(screens(), "ScreenGui");
  ASSERT_NE(gui, nullptr) << "made when missing";
  EXPECT_STREQ(gui->class_name, "ScreenGui");
  Instance *frame = g_sel.sel;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parent, gui);
  EXPECT_TRUE(host.noted(CON_INFO, "GUI objects go in a ScreenGui: put the Frame in Screens > ScreenGui."));
  bool open = false;
  for (int i = 0; i < g_sel.nExpanded; i++) open = open || g_sel.expanded[i] == screens();
  EXPECT_TRUE(open);
  const double *pos = slot(frame, "Position"), *anchor = slot(frame, "AnchorPoint");
  ASSERT_TRUE(pos && anchor);
  Instance *plain = ViewHost::make("Frame", "Plain", world()); // a Frame's own defaults
  EXPECT_EQ(pos[0], 0.5);
  EXPECT_EQ(pos[1], slot(plain, "Position")[1]) << "offsets kept";
  EXPECT_EQ(pos[2], 0.5);
  EXPECT_EQ(pos[3], slot(plain, "Position")[3]);
  EXPECT_EQ(anchor[0], 0.5);
  EXPECT_EQ(anchor[1], 0.5);

  insert_object("TextLabel", world());
  EXPECT_EQ(g_sel.sel->parent, gui);
  EXPECT_EQ(screens()->child_count, 1);
  insert_object("TextLabel", frame);
  Instance *label = g_sel.sel;
  EXPECT_EQ(label->parent, frame);
  EXPECT_EQ(slot(label, "Position")[0], slot(plain, "Position")[0]);
  EXPECT_EQ(slot(label, "AnchorPoint")[0], slot(plain, "AnchorPoint")[0]);
}

// Unknown classes and a game without World insert nothing; a target that cannot hold children
// (the game root) becomes World; a part goes to the spawn point for its height.
TEST_F(Insert, UnknownClassesAndUnusableTargets) {
  const int undos = g_undo.nUndo;
  insert_object("NoSuchClass", world());
  insert_object(nullptr, world());
  EXPECT_EQ(g_undo.nUndo, undos);
  EXPECT_EQ(g_sel.sel, nullptr);
  // The spawn point for a new Part's height, taken before the part is there to be hit.
  Instance *probe = ViewHost::make("Part", "Probe", world());
  const float height = probe->size[1];
  studio_destroy(probe);
  const Vector3 spawn = spawn_point(height);
  insert_object("Part", g_engine.game);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.sel->parent, world());
  EXPECT_FLOAT_EQ(g_sel.sel->position[0], spawn.x);
  EXPECT_FLOAT_EQ(g_sel.sel->position[1], spawn.y);
  EXPECT_FLOAT_EQ(g_sel.sel->position[2], spawn.z);
  EXPECT_EQ(g_undo.nUndo, undos + 1);
}

// New scripts: each kind's first file byte for byte; a taken name counts on (the instance keeps
// the class name) and the taken file is left alone; the file opens in the editor.
TEST_F(Insert, NewScriptsGetFilesOfTheirOwn) {
  struct Kind {
    const char *cls, *file;
    size_t bytes;
    const char *text;
  };
  const Kind kinds[] = {
      {"Script", "scripts/Script.vek", 102,
       "-- A Script. It runs when the game starts if it's in\n-- World or ServerScripts.\nprint(\"Hello world!\")\n"},
      {"LocalScript", "scripts/LocalScript.vek", 143,
       "-- A LocalScript. It runs for the player when it's in\n-- PlayerSetup > PlayerScripts (or "
       "CharacterScripts).\nprint(\"Hello from a LocalScript!\")\n"},
      {"ModuleScript", "scripts/ModuleScript.vek", 163,
       "-- A ModuleScript. Other scripts get what it returns with require().\nlocal module = {}\n\nfunction "
       "module.hello()\n  print(\"Hello from a module!\")\nend\n\nreturn module\n"},
  };
  Instance *folder = ViewHost::make("Folder", "F", world());
  for (const Kind &k : kinds) {
    insert_object(k.cls, folder);
    Instance *s = g_sel.sel;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parent, folder);
    EXPECT_STREQ(s->source, k.file);
    const std::string text = host.text(k.file);
    EXPECT_EQ(text.size(), k.bytes) << k.cls;
    EXPECT_EQ(text, k.text);
    EXPECT_TRUE(host.noted(CON_INFO, std::string("Inserted a ") + k.cls + " (file " + k.file + ")."));
  }
  EXPECT_EQ(editor_count(), 3);
  ScriptDoc *shown = editor_shown();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::string(shown->path), host.game + "/scripts/ModuleScript.vek");

  scratch_write(host.game + "/scripts/Script2.vek", "-- mine\n");
  insert_object("Script", folder);
  EXPECT_STREQ(g_sel.sel->source, "scripts/Script3.vek");
  EXPECT_STREQ(g_sel.sel->name, "Script");
  EXPECT_EQ(host.text("scripts/Script2.vek"), "-- mine\n");
}

// A second Script gets scripts/Script2.vek and the Name "Script"; new_script puts it in the
// selected container, or in ServerScripts while World (or nothing) is selected.
TEST_F(Insert, NewScriptGoesToTheSelectionOrServerScripts) {
  Instance *ss = engine_service("ServerScripts");
  select_inst(world());
  new_script();
  EXPECT_EQ(g_sel.sel->parent, ss);
  EXPECT_STREQ(g_sel.sel->source, "scripts/Script.vek");
  Instance *model = ViewHost::make("Model", "M", world());
  select_inst(model);
  new_script();
  EXPECT_EQ(g_sel.sel->parent, model);
  EXPECT_STREQ(g_sel.sel->source, "scripts/Script2.vek");
  EXPECT_STREQ(g_sel.sel->name, "Script");
  select_inst(nullptr);
  new_script();
  EXPECT_EQ(g_sel.sel->parent, ss);
}

// A script file that cannot be made ("scripts" is a file): an error, no instance, no undo step.
TEST_F(Insert, AScriptFileThatCannotBeMadeMakesNothing) {
  scratch_write(host.game + "/scripts", "not a folder");
  const int undos = g_undo.nUndo, kids = world()->child_count;
  insert_object("Script", world());
  EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't create the script file."));
  EXPECT_EQ(g_undo.nUndo, undos);
  EXPECT_EQ(world()->child_count, kids);
  EXPECT_EQ(g_sel.sel, nullptr);
  std::filesystem::remove(host.game + "/scripts");
}

// The direct commands: a Part under the selection (or World) at the spawn point with a notice;
// a Model or Folder without one.
TEST_F(Insert, DirectCommands) {
  Instance *model = ViewHost::make("Model", "M", world());
  select_inst(model);
  EXPECT_EQ(container_for_new(), model);
  Instance *probe = ViewHost::make("SpawnLocation", "Probe", world());
  const Vector3 at = spawn_point(probe->size[1]);
  studio_destroy(probe);
  insert_part("SpawnLocation");
  Instance *spawn = g_sel.sel;
  ASSERT_NE(spawn, nullptr);
  EXPECT_STREQ(spawn->class_name, "SpawnLocation");
  EXPECT_EQ(spawn->parent, model);
  EXPECT_FLOAT_EQ(spawn->position[1], at.y);
  EXPECT_TRUE(host.noted(CON_INFO, "Inserted a SpawnLocation."));
  host.notes.clear();
  select_inst(spawn); // a part holds children too
  insert_container("Folder");
  EXPECT_EQ(g_sel.sel->parent, spawn);
  EXPECT_TRUE(host.notes.empty());
  select_inst(engine_service("Players"));
  EXPECT_EQ(container_for_new(), world());
}

// The rig: a Model "Rig" of seven parts around the spawn point for a height of 5, its face, body
// colours and Humanoid, the root as PrimaryPart; it goes into a target inside World, else World.
TEST_F(Insert, TheRig) {
  Instance *folder = ViewHost::make("Folder", "Chars", world());
  struct Want {
    Instance *target, *parent;
  } wants[] = {{folder, folder}, {screens(), world()}, {world(), world()}};
  for (const Want &w : wants) {
    host.notes.clear();
    const Vector3 p = spawn_point(5);
    insert_rig(w.target);
    Instance *rig = g_sel.sel;
    ASSERT_NE(rig, nullptr);
    EXPECT_STREQ(rig->name, "Rig");
    EXPECT_EQ(rig->parent, w.parent);
    EXPECT_TRUE(host.noted(CON_INFO, "Inserted a Rig: color it with its BodyColors, change its face (Head > "
                                     "face), or rename and script it."));
    struct Limb {
      const char *name;
      Vector3 size, offset;
    } limbs[] = {{"HumanoidRootPart", {2, 2, 1}, {0, 0, 0}}, {"Torso", {2, 2, 1}, {0, 0, 0}},
                 {"Head", {2, 1, 1}, {0, 1.5f, 0}},          {"Left Arm", {1, 2, 1}, {-1.5f, 0, 0}},
                 {"Right Arm", {1, 2, 1}, {1.5f, 0, 0}},     {"Left Leg", {1, 2, 1}, {-0.5f, -2, 0}},
                 {"Right Leg", {1, 2, 1}, {0.5f, -2, 0}}};
    for (const Limb &l : limbs) {
      Instance *part = inst_find_child(rig, l.name);
      ASSERT_NE(part, nullptr) << l.name;
      EXPECT_EQ(part->size[0], l.size.x);
      EXPECT_EQ(part->size[1], l.size.y);
      EXPECT_NEAR(part->position[0], p.x + l.offset.x, 1e-4) << l.name;
      EXPECT_NEAR(part->position[1], p.y + 0.5f + l.offset.y, 1e-4) << l.name;
      EXPECT_NEAR(part->position[2], p.z + l.offset.z, 1e-4) << l.name;
      EXPECT_EQ(part->can_collide != 0, !strcmp(l.name, "HumanoidRootPart")) << l.name;
    }
    EXPECT_EQ(inst_find_child(rig, "HumanoidRootPart")->transparency, 1);
    Instance *face = inst_find_child(inst_find_child(rig, "Head"), "face");
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(P_str(face, prop_intern("Texture")), "vek:face");
    EXPECT_NE(inst_find_class(rig, "BodyColors"), nullptr);
    EXPECT_NE(inst_find_class(rig, "Humanoid"), nullptr);
    PropSlot *primary = prop_edit(rig, prop_intern("PrimaryPart"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->ref, inst_find_child(rig, "HumanoidRootPart"));
  }
}

TEST(InsertMatches, CaseBlindSubstrings) {
  struct Case {
    const char *text, *query;
    bool want;
  } cases[] = {{"PointLight", "", true},  {"PointLight", "light", true}, {"PointLight", "LIGHT", true},
               {"PointLight", "tl", true}, {"PointLight", "lights", false}, {"Rig", "r", true},
               {"", "a", false},           {"Teams & Chat", "s & c", true}};
  for (const Case &c : cases) EXPECT_EQ(matches(c.text, c.query), c.want) << c.text << " / " << c.query;
}

// ---- The window ----

// The window opens on the target (or the selection, or World), with the focus in its search.
TEST_F(Insert, OpeningChoosesTheTargetAndFocusesTheSearch) {
  Instance *model = ViewHost::make("Model", "M", world());
  open_insert(model);
  EXPECT_EQ(g_studio.insertTarget, model);
  EXPECT_EQ(g_studio.insertOpen, 1);
  frame();
  EXPECT_EQ(g_studio.activeField, 95);
  close_window();
  select_inst(model);
  open_insert(engine_service("Players"));
  EXPECT_EQ(g_studio.insertTarget, model);
  close_window();
  select_inst(nullptr);
  open_insert(nullptr);
  EXPECT_EQ(g_studio.insertTarget, world());
}

// "rig" + Enter inserts the rig into the target and closes; "zzz" + Enter inserts nothing and
// the search keeps the focus; "light" + keypad Enter inserts the first class holding it.
TEST_F(Insert, EnterInsertsTheFirstMatch) {
  Instance *folder = ViewHost::make("Folder", "F", world());
  open_insert(folder);
  frame();
  type("zzz");
  const int kids = world()->child_count + folder->child_count;
  key(KEY_ENTER);
  EXPECT_EQ(world()->child_count + folder->child_count, kids);
  EXPECT_EQ(g_studio.insertOpen, 1);
  EXPECT_EQ(g_studio.activeField, 95);
  EXPECT_STREQ(g_studio.insertSearch, "zzz");
  // Typing goes on filtering after the refused Enter.
  for (int i = 0; i < 3; i++) key(KEY_BACKSPACE);
  type("rig");
  key(KEY_ENTER);
  EXPECT_EQ(g_studio.insertOpen, 0);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_STREQ(g_sel.sel->name, "Rig");
  EXPECT_EQ(g_sel.sel->parent, folder);
  EXPECT_EQ(g_studio.insertTarget, nullptr) << "let go when closed";

  open_insert(folder);
  frame();
  type("light");
  key(KEY_KP_ENTER);
  EXPECT_EQ(g_studio.insertOpen, 0);
  EXPECT_STREQ(g_sel.sel->class_name, "PointLight");

  // Tab commits the search but the field keeps the focus; Enter on an empty search inserts a
  // Part, the catalog's first row.
  open_insert(folder);
  frame();
  type("spot");
  key(KEY_TAB);
  EXPECT_EQ(g_studio.insertOpen, 1);
  EXPECT_EQ(g_studio.activeField, 95);
  EXPECT_STREQ(g_studio.insertSearch, "spot");
  for (int i = 0; i < 4; i++) key(KEY_BACKSPACE);
  key(KEY_ENTER);
  EXPECT_EQ(g_studio.insertOpen, 0);
  EXPECT_STREQ(g_sel.sel->class_name, "Part");
  EXPECT_EQ(g_sel.sel->parent, folder);
}

// A click on a row inserts its class into the target; the press that opened the window does
// not close it, the next press outside the panel does.
TEST_F(Insert, ClicksOnRowsAndOutside) {
  Instance *part = ViewHost::part("P", {0, 0, 0});
  // Opened by a press outside the panel (as a menu would, in the same frame).
  gfx_input_mouse_move(5, 5);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  gfx_input_poll();
  BeginDrawing();
  g_studio.frameNo++;
  g_studio.mouseTaken = 0;
  open_insert(part);
  draw_insert_window();
  EndDrawing();
  EXPECT_EQ(g_studio.insertOpen, 1) << "the opening press does not close";
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  frame();
  // "light" lists the Lights heading with three rows, then Effects with Highlight: the second
  // row is SpotLight.
  type("light");
  const Vector2 o = panel();
  const float rowY = o.y + 64 + 24 + 22 + 11;
  gfx_input_mouse_move(o.x + 100, rowY);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  frame();
  EXPECT_EQ(g_studio.insertOpen, 0);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_STREQ(g_sel.sel->class_name, "SpotLight");
  EXPECT_EQ(g_sel.sel->parent, part);
  EXPECT_EQ(g_studio.activeField, -1);

  open_insert(part);
  frame();
  gfx_input_mouse_move(5, 5);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  frame();
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  frame();
  EXPECT_EQ(g_studio.insertOpen, 0);
  open_insert(part);
  frame();
  key(KEY_ESCAPE);
  EXPECT_EQ(g_studio.insertOpen, 0);
}

// The wheel over the list scrolls 66 units a notch and stops at the end of the list and at its
// top.
TEST_F(Insert, TheListScrollsWithinItsLength) {
  open_insert(world());
  frame();
  const Vector2 o = panel();
  gfx_input_mouse_move(o.x + 200, 200);
  gfx_input_wheel(0, -1);
  frame();
  EXPECT_EQ(g_studio.insertScroll, 66);
  gfx_input_wheel(0, -1000);
  frame();
  const float end = g_studio.insertScroll;
  EXPECT_GT(end, 66);
  EXPECT_LT(end, 1000 * 66);
  gfx_input_wheel(0, -1);
  frame();
  EXPECT_EQ(g_studio.insertScroll, end);
  gfx_input_wheel(0, 1000);
  frame();
  EXPECT_EQ(g_studio.insertScroll, 0);
}

// The target is held while the window shows; forget, or its destruction behind the studio's
// back, clears it, and the window then inserts into World.
TEST_F(Insert, ADestroyedTargetBecomesWorld) {
  Instance *folder = ViewHost::make("Folder", "F", world());
  Instance *inner = ViewHost::make("Folder", "G", folder);
  open_insert(inner);
  frame();
  forget(folder);
  EXPECT_EQ(g_studio.insertTarget, nullptr);
  studio_destroy(folder);
  type("Folder");
  key(KEY_ENTER);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_EQ(g_sel.sel->parent, world());

  Instance *other = ViewHost::make("Folder", "H", world());
  open_insert(other);
  frame();
  studio_destroy(other);
  frame();
  EXPECT_EQ(g_studio.insertTarget, nullptr);
  EXPECT_EQ(g_studio.insertOpen, 1);
}

} // namespace
