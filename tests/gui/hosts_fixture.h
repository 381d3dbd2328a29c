// hosts_fixture.h - The started engine behind the container tests (screen, surface and billboard
// GUIs): an 800 x 600 window on the capture backend, a Folder of the test's own under World that
// is destroyed afterwards, and helpers to set GUI properties and find a frame's nodes.
#pragma once

#include "gui.h"

#include "api_camera.h"
#include "assets.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "present_engine.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GuiHosts : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(800, 600, "gui hosts");
    ASSERT_TRUE(IsWindowReady());
    ASSERT_EQ(present_start_engine(VEK_ENGINE_HOST "/Empty", false), 1);
    // The new game's own parts (its spawn location) would stand in the tests' scenes.
    Instance *world = g_engine.workspace;
    for (int32_t i = world->child_count - 1; i >= 0; i--)
      if (world->children[i]->is_part) inst_destroy(engine_state(), world->children[i]);
  }
  static void TearDownTestSuite() {
    gui_shutdown();
    engine_shutdown();
    // The caches' textures die with the window: a later suite's window reuses their ids.
    asset_unload_all();
    asset_unload_fonts();
    CloseWindow();
  }
  void SetUp() override {
    g_top_inset = 0;
    root = present_make("Folder", "HostsTest");
    gui_begin();
  }
  void TearDown() override {
    gui_begin();
    gui_shutdown();
    g_top_inset = 0;
    if (root && !root->destroyed) inst_destroy(engine_state(), root);
    lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  }

public:
  // A new instance under parent (the test's folder when null).
  Instance *make(const char *cls, Instance *parent = nullptr, const char *name = nullptr) {
    return present_make(cls, name, parent ? parent : root);
  }
  // A part of size (sx, sy, sz) at (x, y, z), unrotated.
  Instance *part(Instance *parent, float x, float y, float z, float sx, float sy, float sz,
                 const char *cls = "Part") {
    Instance *p = make(cls, parent);
    p->position[0] = x, p->position[1] = y, p->position[2] = z;
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
    return p;
  }
  static void set4(Instance *inst, const char *prop, double a, double b, double c, double d) {
    if (PropSlot *s = present_slot(inst, prop)) s->v[0] = a, s->v[1] = b, s->v[2] = c, s->v[3] = d;
  }
  static void set2(Instance *inst, const char *prop, double x, double y) {
    if (PropSlot *s = present_slot(inst, prop)) s->v[0] = x, s->v[1] = y;
  }
  static void set_ref(Instance *inst, const char *prop, Instance *ref) {
    if (PropSlot *s = present_slot(inst, prop)) s->ref = ref;
  }
  static PropSlot *slot(Instance *inst, const char *prop) { return present_slot(inst, prop); }
  // Runs script text as a studio command would; "" when it ran through, else the error.
  static std::string run(const std::string &code) { return present_run(code); }
  // A Frame filling its parent (Size {1, 0, 1, 0}).
  Instance *filler(Instance *parent) {
    Instance *f = make("Frame", parent);
    set4(f, "Size", 1, 0, 1, 0);
    return f;
  }
  // World's child of that name, or null.
  static Instance *world_child(const char *name) { return inst_find_child(g_engine.workspace, name); }
  // This frame's node of inst, or null.
  static const GuiNode *node_of(const Instance *inst) {
    for (int i = 0; i < g_gui.nnodes; i++)
      if (g_gui.nodes[i].instance == inst) return &g_gui.nodes[i];
    return nullptr;
  }

  Instance *root = nullptr;
};
