// host.h - The side column on a started engine: a scratch game in edit mode behind a capture-only
// window of 900 x 1000, the explorer at (0, 0, 300, 500), the properties panel at (300, 0, 400,
// 1000), and one frame that runs them and their pop-ups in the studio frame's order.
#pragma once

#include "../view_host.h"
#include "side.h"

#include "colour.h"

#include "catalog.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

struct SideHost : ViewHost {
  Rectangle explorer = {0, 0, 300, 500};
  Rectangle props = {300, 0, 400, 1000};

  int start_side(const char *prefix) {
    ScratchGame::make(prefix);
    if (root.empty()) return 0;
    scratch_write(game + "/World.json", R"({"format": "vek-world", "version": 1})");
    if (!present_start_engine(game.c_str(), true)) return 0;
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(900, 1000, "side host");
    gfx_clock_set(clock);
    gui_init();
    current() = this;
    g_con_hook = keep;
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", game.c_str());
    reset_side();
    return IsWindowReady();
  }
  void reset_side() {
    reset();
    ctx_clear();
    props_close_pickers();
    g_side.explorerScroll = 0;
    g_side.propScroll = 0;
    g_side.nCollapsed = 0;
    g_colour.nRecent = 0;
    g_colour.cp = ColorPick{};
    g_studio.activeField = -1;
    g_studio.assetDragging = 0;
    free(g_undo.clipJson);
    g_undo.clipJson = nullptr;
    expand_add(g_engine.workspace);
  }

  // One studio frame of the side column: who owns the mouse, the two panels, then the pop-ups.
  void frame(int = 0) {
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(Color{34, 34, 36, 255});
    g_studio.frameNo++;
    view_frame_begin();
    g_studio.mouseTaken = side_popup_hovered();
    draw_explorer(explorer);
    draw_properties(props);
    g_studio.mouseTaken = 0;
    draw_context_menu();
    draw_prop_lists();
    EndDrawing();
    clock += 1.0 / 60;
    gfx_clock_set(clock);
  }
  void move(float x, float y) { gfx_input_mouse_move(x, y), frame(); }
  void button(int b, bool down) { gfx_input_mouse_button(b, down), frame(); }
  void click(float x, float y, std::vector<int> keys = {}) {
    for (int k : keys) gfx_input_key(k, true);
    move(x, y);
    button(MOUSE_BUTTON_LEFT, true);
    button(MOUSE_BUTTON_LEFT, false);
    for (int k : keys) gfx_input_key(k, false);
    frame();
  }
  void right_click(float x, float y) {
    move(x, y);
    button(MOUSE_BUTTON_RIGHT, true);
    button(MOUSE_BUTTON_RIGHT, false);
  }
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    button(MOUSE_BUTTON_LEFT, true);
    move((x0 + x1) / 2, (y0 + y1) / 2);
    move(x1, y1);
    button(MOUSE_BUTTON_LEFT, false);
  }
  void key(int k) {
    gfx_input_key(k, true);
    frame();
    gfx_input_key(k, false);
    frame();
  }
  // Focuses field id with text in it (as a click and typing would) and commits it with Enter.
  void commit(int id, const std::string &text) {
    g_studio.activeField = id;
    snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%s", text.c_str());
    g_field.fieldLastId = -1;
    key(KEY_ENTER);
  }

  // The explorer row of inst (the middle of its name), counting rows as the explorer lists them.
  float row_y(const Instance *inst) {
    float y = explorer.y + 23 + 2 - g_side.explorerScroll;
    bool found = false;
    std::function<void(Instance *)> walk = [&](Instance *p) {
      for (int i = 0; i < p->child_count && !found; i++) {
        Instance *c = p->children[i];
        if (!listed(c)) continue;
        if (c == inst) {
          found = true;
          return;
        }
        y += 20;
        bool open = false;
        for (int k = 0; k < g_sel.nExpanded; k++) open = open || g_sel.expanded[k] == c;
        if (open) walk(c);
      }
    };
    walk(g_engine.game);
    EXPECT_TRUE(found) << inst->name;
    return y + 10;
  }
  static bool listed(const Instance *c) {
    const Instance *setup = engine_service("PlayerSetup");
    static const int use_id = prop_intern("UseSetAvatar");
    return !(c->parent == setup && strcmp(c->name, "DefaultCharacter") == 0 && !P_bool(setup, use_id));
  }

  // The top of the properties row of catalog property k of a plain instance (no part, script or
  // value object) when every category but the property's own is collapsed.
  float prop_row_top(const Instance *p, int k) {
    const char *cat = p->prop_list->descs[k]->category;
    g_side.nCollapsed = 0;
    auto collapse = [&](const char *name) {
      for (int i = 0; i < g_side.nCollapsed; i++)
        if (strcmp(g_side.collapsedGroups[i], name) == 0) return;
      if (strcmp(name, cat) != 0) g_side.collapsedGroups[g_side.nCollapsed++] = name;
    };
    collapse("Data");
    float y = props.y + 23 + 2 - g_side.propScroll;
    y += strcmp(cat, "Data") == 0 ? 22 + 4 * 26 : 22;
    const char *seen[24];
    int ns = 0;
    for (int i = 0; i < p->prop_list->count; i++) {
      const PropDesc *d = p->prop_list->descs[i];
      if ((d->flags & PF_HIDDEN) || !d->category) continue;
      bool dup = false;
      for (int j = 0; j < ns; j++) dup = dup || strcmp(seen[j], d->category) == 0;
      if (dup) continue;
      seen[ns++] = d->category;
      collapse(d->category);
    }
    for (int j = 0; j < ns; j++) {
      y += 22;
      if (strcmp(seen[j], cat) != 0) continue;
      for (int i = 0; i < p->prop_list->count; i++) {
        const PropDesc *d = p->prop_list->descs[i];
        if ((d->flags & PF_HIDDEN) || !d->category || strcmp(d->category, cat) != 0) continue;
        if (i == k) return y;
        y += d->type == PT_CFRAME ? 52 : 26;
      }
    }
    ADD_FAILURE() << "no row";
    return y;
  }
  static int slot_of(const Instance *p, const char *name) { return prop_slot(p, prop_intern(name)); }
  // The value column's x for a point inside a field.
  float value_x(float dx = 20) const { return props.x + 168 + dx; }
};

struct SideTest : ::testing::Test {
  inline static SideHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start_side("vek_side_test_"), 1); }
  static void TearDownTestSuite() {
    ctx_clear();
    props_close_pickers();
    host.stop();
  }
  void SetUp() override {
    host.clear_world();
    host.reset_side();
  }
  static Instance *world() { return g_engine.workspace; }
};
