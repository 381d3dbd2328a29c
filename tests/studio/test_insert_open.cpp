// test_insert_open.cpp - Opening a script's file in the editor (paths from the world that leave
// the game folder refused), the MeshParts of an edited model kept in proportion, and what the
// selection's export is named; the modeler and the writing of models answer that this build
// cannot do them yet.
#include "view_host.h"

#include "editor.h"
#include "openurl.h" // plat_open_reap

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// modeler_host.cpp
void modeler_host_close();

namespace {

struct Opening : ViewTest {
  void TearDown() override {
    for (int i = 0; i < editor_count(); i++) editor_doc(i)->modified = 0;
    editor_close_all();
  }
  static Instance *mesh(const char *name, const char *meshId, Vector3 size, Instance *parent = nullptr) {
    Instance *p = ViewHost::make("MeshPart", name, parent ? parent : world());
    PropSlot *s = prop_edit(p, prop_intern("MeshId"));
    EXPECT_NE(s, nullptr);
    prop_set_string(p, prop_slot(p, prop_intern("MeshId")), meshId);
    p->size[0] = size.x, p->size[1] = size.y, p->size[2] = size.z;
    p->position[0] = 7, p->orientation[1] = 30;
    return p;
  }
};

// A script's file opens in a tab at its line, made empty first when it is missing; the
// keyboard goes to the editor.
TEST_F(Opening, AScriptOpensAtItsLine) {
  Instance *s = host.script("Greeter", world(), "scripts/greeter.vek", "print(1)\nprint(2)\nprint(3)\n");
  g_studio.activeField = 7;
  EXPECT_EQ(open_script_at(s, 3), 1);
  ScriptDoc *d = editor_shown();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->path), host.game + "/scripts/greeter.vek");
  EXPECT_EQ(d->curLine, 2);
  EXPECT_EQ(g_studio.activeField, -1);

  Instance *missing = host.script("Later", world(), "scripts/later.vek", nullptr);
  EXPECT_EQ(open_script_at(missing, 0), 1);
  EXPECT_TRUE(host.file("scripts/later.vek"));
  EXPECT_EQ(host.text("scripts/later.vek"), "");
  EXPECT_EQ(editor_count(), 2);
}

// A world file may name any path: one that leaves the game folder, or none, is refused at
// level 2 and no file is made or opened anywhere.
TEST_F(Opening, PathsOutsideTheGameAreRefused) {
  const char *paths[] = {"../outside.vek", "scripts/../../outside.vek", "/tmp/vek_insert_open_abs.vek", ""};
  for (const char *p : paths) {
    host.notes.clear();
    Instance *s = ViewHost::make("Script", "Evil", world());
    snprintf(s->source, sizeof s->source, "%s", p);
    EXPECT_EQ(open_script_at(s, 1), 0) << p;
    EXPECT_TRUE(host.noted(CON_ERROR, "so it wasn't opened.")) << p;
  }
  EXPECT_EQ(editor_count(), 0);
  EXPECT_FALSE(std::filesystem::exists(host.root + "/outside.vek"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/vek_insert_open_abs.vek"));
}

// Three MeshParts of one model keep their own proportions when the model grows: each axis scales
// by new extent / old extent. A MeshId differing in case, another class, Position and
// Orientation are left alone; a flat axis takes the new extent; nothing goes below 0.05.
TEST_F(Opening, UsersOfAnEditedModelKeepTheirProportions) {
  Instance *a = mesh("A", "models/tree.glb", {1, 1, 1});
  Instance *b = mesh("B", "models/tree.glb", {2, 1, 1}, ViewHost::make("Model", "M", world()));
  Instance *c = mesh("C", "models/tree.glb", {4, 2, 0.5f});
  Instance *other = mesh("D", "models/Tree.glb", {1, 1, 1});
  // Old model: 2 x 0 x 1 (flat in y); new model: 4 x 3 x 0.0001.
  const float oldb[6] = {-1, 0, -0.5f, 1, 0, 0.5f}, newb[6] = {-2, -1, 0, 2, 2, 0.0001f};
  EXPECT_EQ(resize_users(g_engine.game, "models/tree.glb", oldb, newb), 3);
  struct Want {
    Instance *p;
    Vector3 size;
  } wants[] = {{a, {2, 3, 0.05f}}, {b, {4, 3, 0.05f}}, {c, {8, 3, 0.05f}}, {other, {1, 1, 1}}};
  for (const Want &w : wants) {
    EXPECT_FLOAT_EQ(w.p->size[0], w.size.x) << w.p->name;
    EXPECT_FLOAT_EQ(w.p->size[1], w.size.y) << w.p->name;
    EXPECT_FLOAT_EQ(w.p->size[2], w.size.z) << w.p->name;
    EXPECT_EQ(w.p->position[0], 7);
    EXPECT_EQ(w.p->orientation[1], 30);
  }
  // b stays twice as long as a.
  EXPECT_FLOAT_EQ(b->size[0] / a->size[0], 2);
}

// A model whose bounds are not finite is unreadable: refused at level 2, nothing changes (no NaN
// sizes).
TEST_F(Opening, NonFiniteBoundsAreRefused) {
  Instance *a = mesh("A", "models/bad.glb", {1, 2, 3});
  const float good[6] = {-1, -1, -1, 1, 1, 1};
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    for (int k = 0; k < 6; k++) {
      float b[6];
      memcpy(b, good, sizeof b);
      b[k] = bad;
      host.notes.clear();
      EXPECT_EQ(resize_users(g_engine.game, "models/bad.glb", good, b), 0);
      EXPECT_EQ(resize_users(g_engine.game, "models/bad.glb", b, good), 0);
      EXPECT_TRUE(host.noted(CON_ERROR, "The model models/bad.glb couldn't be read"));
    }
  }
  EXPECT_EQ(a->size[0], 1);
  EXPECT_EQ(a->size[1], 2);
  EXPECT_EQ(a->size[2], 3);
}

// The export's file: the selection inside World under its Name with unsafe characters made "_",
// else World under the game's name.
TEST_F(Opening, ExportNames) {
  char path[200];
  select_inst(nullptr);
  EXPECT_EQ(export_choice(path, sizeof path), world());
  EXPECT_EQ(std::string(path), std::string("exports/") + engine_gamename() + ".glb");
  Instance *tower = ViewHost::make("Model", "a: b c", world());
  select_inst(tower);
  EXPECT_EQ(export_choice(path, sizeof path), tower);
  EXPECT_STREQ(path, "exports/a__b_c.glb");
  snprintf(tower->name, sizeof tower->name, "%s", "x\\y/z*?\"<>|w");
  export_choice(path, sizeof path);
  EXPECT_STREQ(path, "exports/x_y_z______w.glb");
  select_inst(engine_service("Screens"));
  EXPECT_EQ(export_choice(path, sizeof path), world());

  host.notes.clear();
  open_modeler(nullptr);
  EXPECT_TRUE(host.noted(CON_INFO, "The 3D Model view: right-click for shapes and tools. Done puts it in your game."));
  EXPECT_EQ(modeler_is_open(), 1);
  modeler_host_close();
}

// Exporting writes exports/<name>.glb in the working directory and opens that folder in the
// file manager (a stand-in xdg-open here, which notes what it was given); with no visible part
// the exporter's reason is an error and nothing is written.
TEST_F(Opening, ExportingTheSelection) {
  const std::string home = std::filesystem::current_path(), path = getenv("PATH") ? getenv("PATH") : "";
  ASSERT_EQ(chdir(host.root.c_str()), 0);
  std::filesystem::create_directories(host.root + "/bin");
  scratch_write(host.root + "/bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + host.root + "/opened.txt'\n");
  chmod((host.root + "/bin/xdg-open").c_str(), 0755);
  setenv("PATH", (host.root + "/bin:" + path).c_str(), 1);

  Instance *tower = ViewHost::make("Model", "My Tower: 2", world());
  ViewHost::part("Wall", {0, 1, 0}, {4, 2, 1}, tower);
  ViewHost::part("Ground", {0, -1, 0}, {20, 2, 20});
  select_inst(tower);
  export_selection();
  EXPECT_TRUE(host.noted(CON_INFO, "Exported My Tower: 2 (1 parts) to exports/My_Tower__2.glb"));
  EXPECT_TRUE(std::filesystem::exists(host.root + "/exports/My_Tower__2.glb"));
  plat_open_reap(1);
  EXPECT_EQ(scratch_read(host.root + "/opened.txt"), host.root + "/exports\n");

  select_inst(nullptr);
  export_selection();
  const std::string whole = std::string("exports/") + engine_gamename() + ".glb";
  EXPECT_TRUE(host.noted(CON_INFO, "Exported World (2 parts) to " + whole));
  EXPECT_TRUE(std::filesystem::exists(host.root + "/" + whole));

  host.notes.clear();
  select_inst(ViewHost::make("Model", "Empty", world()));
  export_selection();
  EXPECT_TRUE(host.noted(CON_ERROR, "There are no visible parts in Empty to export."));
  EXPECT_FALSE(std::filesystem::exists(host.root + "/exports/Empty.glb"));

  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(chdir(home.c_str()), 0);
}

} // namespace
