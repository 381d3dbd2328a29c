// view_host.h - The studio's 3D view on a started engine: a scratch game opened in edit mode
// behind a capture-only (or headless) window of 640 x 360, the clock held, scripted input, and
// one frame that runs the view's calls in the studio frame's order.
#pragma once

#include "view.h"

#include "studio.h"

#include "bridge.h"
#include "console.h"
#include "frame.h"
#include "gfx_test.h"
#include "gui.h"
#include "instance.h"
#include "present_engine.h"
#include "process.h" // plat_play
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

struct ViewHost : ScratchGame {
  double clock = 100;
  int hot = 1;    // the frame's viewHot
  int handle = -1; // what the last frame's view_mouse answered
  std::vector<std::pair<int, std::string>> notes;

  static ViewHost *&current() {
    static ViewHost *h = nullptr;
    return h;
  }
  static void keep(int level, const char *text) {
    if (current()) current()->notes.emplace_back(level, text);
  }

  // Opens an empty scratch game (no baseplate) in edit mode behind a window of the backend (640 x
  // 360 unless said).
  int start(const char *prefix, GfxBackend backend = GFX_BACKEND_CAPTURE, int width = 640, int height = 360) {
    ScratchGame::make(prefix);
    if (root.empty()) return 0;
    scratch_write(game + "/World.json", R"({"format": "vek-world", "version": 1})");
    if (!present_start_engine(game.c_str(), true)) return 0;
    gfx_set_backend(backend);
    InitWindow(width, height, "view host");
    gfx_clock_set(clock);
    gui_init();
    current() = this;
    g_con_hook = keep;
    reset();
    return IsWindowReady();
  }
  void stop() {
    g_con_hook = nullptr;
    current() = nullptr;
    sel_clear();
    expand_clear();
    free_stacks();
    gui_begin();
    gui_shutdown();
    gui_release_shader();
    engine_shutdown();
    CloseWindow();
    gfx_clock_release();
    remove();
  }
  // The studio's view state as a game opens: the view 640 x 360 at the window's corner, the
  // camera at (0, 0, 20) looking along -Z, the Move tool with its snaps, nothing selected.
  void reset() {
    sel_clear();
    expand_clear();
    free_stacks();
    g_pick = ViewPick{};
    g_pick.heldRun = g_engine.game ? g_engine.game->serial : 0;
    g_drag.tool = TOOL_MOVE, g_drag.moveSnap = 1, g_drag.rotSnap = 15;
    view_drag_end();
    gui_drag_end();
    g_studio.viewRect = Rectangle{0, 0, 640, 360};
    g_studio.viewTexW = 640, g_studio.viewTexH = 360;
    g_studio.cam = Camera3D{{0, 0, 20}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
    g_studio.camYaw = 0, g_studio.camPitch = 0;
    g_studio.showGui = 1, g_studio.setGizmo = 1, g_studio.dirty = 0;
    g_sel.cam2dX = 0, g_sel.cam2dY = 6, g_sel.cam2dZoom = 40;
    notes.clear();
  }
  // Removes everything under World and Screens, and the game's scripts (internal ones stay).
  void clear_world() {
    for (Instance *c : {g_engine.workspace, engine_service("Screens"), engine_service("ServerScripts")})
      for (int i = c ? c->child_count - 1 : -1; i >= 0; i--)
        if (i < c->child_count) studio_destroy(c->children[i]);
  }

  // One studio frame of the view: input, the frame's start, the camera, the selection box, the
  // view's mouse, the 3D pass (selection box and handles), the GUI, the gizmo and the rectangle.
  void frame(int with_camera = 0) {
    gfx_input_poll();
    BeginDrawing();
    ClearBackground(Color{152, 196, 236, 255});
    g_studio.mouseTaken = 0;
    gui_begin();
    gui_layout_screen(engine_service("Screens"), g_studio.viewRect);
    view_frame_begin();
    if (with_camera) camera_controls(hot, 1.0f / 60);
    SelBox box;
    sel_box(&box);
    // As the frame's viewHot: the mouse over the axis gizmo does not act on the view.
    const Vector2 m = GetMousePosition();
    const float gx = m.x - (g_studio.viewRect.x + g_studio.viewRect.width - 52), gy = m.y - (g_studio.viewRect.y + 52);
    const bool overGizmo = g_studio.setGizmo && !engine_is_2d() && gx * gx + gy * gy < 48 * 48;
    handle = view_mouse(&box, hot && !overGizmo);
    BeginMode3D(g_studio.cam);
    if (box.valid) draw_selection_box(&box);
    draw_handles(&box, handle);
    EndMode3D();
    gui_draw();
    draw_axis_gizmo(hot);
    draw_box_rect();
    EndDrawing();
    clock += 1.0 / 60;
    gfx_clock_set(clock);
  }
  void move(float x, float y) { gfx_input_mouse_move(x, y), frame(); }
  // A left click (press and release) at a point, with keys held through it.
  void click(float x, float y, std::vector<int> keys = {}) { drag(x, y, x, y, keys); }
  // The left button pressed at (x0, y0), moved to (x1, y1) and released there.
  void drag(float x0, float y0, float x1, float y1, std::vector<int> keys = {}) {
    for (int k : keys) gfx_input_key(k, true);
    gfx_input_mouse_move(x0, y0);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame();
    gfx_input_mouse_move(x1, y1);
    frame();
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
    for (int k : keys) gfx_input_key(k, false);
    frame();
  }

  // A part named name under parent (World when null) at pos with size.
  static Instance *part(const char *name, Vector3 pos, Vector3 size = {2, 2, 2}, Instance *parent = nullptr) {
    Instance *p = studio_new("Part", parent ? parent : g_engine.workspace, name);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->position[0] = pos.x, p->position[1] = pos.y, p->position[2] = pos.z;
    p->size[0] = size.x, p->size[1] = size.y, p->size[2] = size.z;
    p->anchored = 1;
    return p;
  }
  static Instance *make(const char *cls, const char *name, Instance *parent) {
    Instance *p = studio_new(cls, parent, name);
    EXPECT_NE(p, nullptr) << cls;
    return p;
  }
  // A script with its file (game-relative path) holding code.
  Instance *script(const char *name, Instance *parent, const char *path, const char *code) {
    Instance *s = make("Script", name, parent);
    snprintf(s->source, sizeof s->source, "%s", path);
    if (code) {
      std::string full = game + "/" + path;
      std::filesystem::create_directories(std::filesystem::path(full).parent_path());
      scratch_write(full, code);
    }
    return s;
  }
  bool file(const std::string &rel) const { return std::filesystem::exists(game + "/" + rel); }
  std::string text(const std::string &rel) const { return scratch_read(game + "/" + rel); }
  // Starts a test run of a stand-in engine program that only waits (plat_stop ends it). Answers
  // 1 when it runs.
  int start_waiting_run() const {
    std::string exe = root + "/waiter.sh";
    scratch_write(exe, "#!/bin/sh\nexec sleep 30\n");
    chmod(exe.c_str(), 0755);
    return plat_play(exe.c_str(), game.c_str());
  }
  // 1 when a notice of that level holds the text.
  bool noted(int level, const std::string &part) const {
    for (const auto &n : notes)
      if (n.first == level && n.second.find(part) != std::string::npos) return true;
    return false;
  }
  static Instance *find(Instance *parent, const char *name) { return parent ? inst_find_child(parent, name) : nullptr; }
  // The screen point of a world point in the view.
  static Vector2 at(Vector3 p) {
    const float f[3] = {p.x, p.y, p.z};
    return to_screen(f);
  }
};

// The suites' fixture: one started host per suite, and each test starts from an empty world
// and the view as a game opens.
struct ViewTest : ::testing::Test {
  inline static ViewHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_view_test_"), 1); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    host.clear_world();
    host.reset();
  }
  static Instance *world() { return g_engine.workspace; }
};

// One frame of shortcuts with the keys in held down and key pressed in it, then one with all let go.
inline void press(int key, std::vector<int> held = {}) {
  for (int k : held) gfx_input_key(k, true);
  gfx_input_key(key, true);
  gfx_input_poll();
  shortcuts();
  gfx_input_key(key, false);
  for (int k : held) gfx_input_key(k, false);
  gfx_input_poll();
  shortcuts();
}
