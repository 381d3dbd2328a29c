// test_view_handles.cpp - The move, scale and rotate handles: where they lie on a turned part and
// a Model, what a drag does with the snap steps, the size floor, angles wrapping, several
// selected, Locked parts; and GUI objects moved and resized from each corner with the anchor,
// with a dead zone that pushes nothing.
#include "view_host.h"

#include <cmath>

namespace {

struct ViewHandles : ViewTest {
  // The screen point that lies t studs along handle h's axis from where the drag pressed, as
  // update_drag reads a movement (one stud is the screen vector of the box's axis).
  static Vector2 along(const SelBox &b, int h, Vector2 press, float t) {
    int a = h / 2;
    float s = (h & 1) ? -1.0f : 1.0f;
    float tip[3];
    for (int k = 0; k < 3; k++) tip[k] = b.c[k] + s * b.ax[a][k];
    Vector2 c0 = to_screen(b.c), c1 = to_screen(tip);
    return Vector2{press.x + (c1.x - c0.x) * t, press.y + (c1.y - c0.y) * t};
  }
  // A drag of handle h by the mouse from press to to, one update (as the frame runs it).
  static void drag_to(int h, Vector2 press, Vector2 to) {
    SelBox b;
    sel_box(&b);
    drag_begin(h, press);
    gfx_input_mouse_move(to.x, to.y);
    gfx_input_poll();
    update_drag(&b);
    view_drag_end();
  }
};

// Move snaps whole studs from the press position: x 0.3 goes to 1.3 and 2.3, not to whole
// numbers; with snap off it follows the mouse; every selected part moves together.
TEST_F(ViewHandles, MoveSnapsFromThePressPosition) {
  struct Case {
    float snap, t, want;
  } cases[] = {{1, 1.2f, 1.3f}, {1, 2.4f, 2.3f}, {1, 0.4f, 0.3f}, {0.25f, 0.9f, 1.3f}, {0, 0.7f, 1.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "snap " << c.snap << " t " << c.t);
    host.clear_world();
    Instance *p = ViewHost::part("P", {0.3f, 0, 0});
    Instance *q = ViewHost::part("Q", {0.3f, 5, 0});
    select_inst(p);
    toggle_select(q);
    g_drag.moveSnap = c.snap;
    SelBox b;
    sel_box(&b);
    Vector2 press = {100, 100};
    drag_to(0, press, along(b, 0, press, c.t));
    EXPECT_NEAR(p->position[0], c.want, 1e-4);
    EXPECT_NEAR(q->position[0], c.want, 1e-4);
    EXPECT_NEAR(q->position[1], 5, 1e-4);
  }
}

// Scale: the +X knob of a 4-wide part dragged by 2 makes it 6 wide with its centre 1 further
// along +X (the far face stays); the -X knob grows it the other way; no side gets thinner than
// 0.2. On a turned part the knob follows the part's own axis.
TEST_F(ViewHandles, ScaleKeepsTheOppositeFace) {
  struct Case {
    const char *name;
    float turnY;     // the part's Orientation Y
    int handle;
    float t;
    float size, dx, dz; // new width along local X, centre moved in world x and z
  } cases[] = {
      {"+X by 2", 0, 0, 2, 6, 1, 0},
      {"-X by 2", 0, 1, 2, 6, -1, 0},
      {"+X shrunk past the floor", 0, 0, -10, 0.2f, -1.9f, 0},
      // Turned 90 degrees about Y, the local X axis points along world -Z.
      {"turned part, +X by 2", 90, 0, 2, 6, 0, -1},
  };
  g_drag.tool = TOOL_SCALE;
  // From above and in front, so that every horizontal axis shows on the screen.
  g_studio.cam = Camera3D{{0, 20, 20}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host.clear_world();
    Instance *p = ViewHost::part("P", {0, 0, 0}, {4, 1, 2});
    p->orientation[1] = c.turnY;
    select_inst(p);
    SelBox b;
    sel_box(&b);
    Vector2 press = {300, 200};
    drag_to(c.handle, press, along(b, c.handle, press, c.t));
    EXPECT_NEAR(p->size[0], c.size, 1e-3);
    EXPECT_NEAR(p->position[0], c.dx, 1e-3);
    EXPECT_NEAR(p->position[2], c.dz, 1e-3);
  }
}

// Rotate: 0.6 degrees a unit of horizontal movement, snapped to rotSnap; 50 units at 15 is 30
// degrees; 170 turned by 30 wraps to -160; vertical movement does nothing.
TEST_F(ViewHandles, RotateSnapsAndWraps) {
  struct Case {
    float start, dx, dy, snap, want;
  } cases[] = {{0, 50, 0, 15, 30}, {170, 50, 0, 15, -160}, {0, 0, 80, 15, 0}, {-170, -50, 0, 15, 160}, {10, 7, 0, 0, 14.2f}};
  g_drag.tool = TOOL_ROTATE;
  Instance *p = ViewHost::part("P", {0, 0, 0});
  select_inst(p);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " by " << c.dx << "," << c.dy);
    p->orientation[1] = c.start;
    g_drag.rotSnap = c.snap;
    drag_to(1, Vector2{200, 200}, Vector2{200 + c.dx, 200 + c.dy});
    EXPECT_NEAR(p->orientation[1], c.want, 1e-3);
  }
}

// With two things selected, Scale and Rotate change nothing and the press explains why; Move
// still moves both.
TEST_F(ViewHandles, SeveralSelectedOnlyMove) {
  Instance *p = ViewHost::part("P", {0, 0, 0}, {4, 1, 2});
  Instance *q = ViewHost::part("Q", {6, 0, 0});
  select_inst(p);
  toggle_select(q);
  for (int tool : {TOOL_SCALE, TOOL_ROTATE}) {
    g_drag.tool = tool;
    host.notes.clear();
    SelBox b;
    sel_box(&b);
    drag_to(0, Vector2{200, 200}, along(b, 0, Vector2{200, 200}, 3));
    EXPECT_FLOAT_EQ(p->size[0], 4);
    EXPECT_FLOAT_EQ(p->position[0], 0);
    EXPECT_FLOAT_EQ(p->orientation[0], 0);
    EXPECT_TRUE(host.noted(CON_INFO, "With several things selected only Move works: group them (Ctrl+G) to scale or rotate together."));
  }
}

// Where handles are: on a part turned 30 degrees about Y the +X move arrow lies along the part's
// own X; on a Model the world axes of its bounds; a Locked part and the Select tool have none,
// and a Model gets no Scale knobs.
TEST_F(ViewHandles, HandlesFollowTheBoxAndTheRules) {
  g_studio.cam = Camera3D{{0, 12, 24}, {0, 0, 0}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
  Instance *p = ViewHost::part("P", {0, 0, 0}, {4, 2, 2});
  p->orientation[1] = 30;
  select_inst(p);
  SelBox b;
  sel_box(&b);
  Vector3 s, e;
  handle_line(&b, 0, &s, &e);
  // Local X turned 30 degrees about Y: (cos 30, 0, -sin 30); the arrow runs from 2.4 to 5.2.
  EXPECT_NEAR(e.x, 5.2f * std::cos(0.5235988f), 1e-4);
  EXPECT_NEAR(e.z, -5.2f * std::sin(0.5235988f), 1e-4);
  Vector3 mid = {(s.x + e.x) / 2, (s.y + e.y) / 2, (s.z + e.z) / 2};
  EXPECT_EQ(hit_handle(&b, ViewHost::at(mid)), 0);
  EXPECT_EQ(hit_handle(&b, Vector2{5, 5}), -1);
  p->locked = 1;
  EXPECT_EQ(hit_handle(&b, ViewHost::at(mid)), -1);
  p->locked = 0;
  g_drag.tool = TOOL_SELECT;
  EXPECT_EQ(hit_handle(&b, ViewHost::at(mid)), -1);

  Instance *m = ViewHost::make("Model", "M", g_engine.workspace);
  ViewHost::part("A", {10, 0, 0}, {2, 2, 2}, m);
  ViewHost::part("B", {14, 2, 0}, {2, 2, 2}, m);
  select_inst(m);
  sel_box(&b);
  EXPECT_FLOAT_EQ(b.c[0], 12);
  EXPECT_FLOAT_EQ(b.h[0], 3);
  EXPECT_FLOAT_EQ(b.ax[0][0], 1);
  g_drag.tool = TOOL_MOVE;
  handle_line(&b, 2, &s, &e); // +Y: from 2 + 0.4 above the top... of a box 1 + 2 high
  EXPECT_FLOAT_EQ(s.y, b.c[1] + b.h[1] + 0.4f);
  EXPECT_EQ(hit_handle(&b, ViewHost::at({(s.x + e.x) / 2, (s.y + e.y) / 2, (s.z + e.z) / 2})), 2);
  g_drag.tool = TOOL_SCALE;
  EXPECT_EQ(hit_handle(&b, ViewHost::at(e)), -1);
}

// A handle drag through the frame: the press pushes one snapshot, the drag moves the part, the
// release ends the drag; the hovered and dragged handle is drawn in yellow.
TEST_F(ViewHandles, HandleDragThroughTheFrame) {
  Instance *p = ViewHost::part("P", {0, 0, 0});
  select_inst(p);
  SelBox b;
  sel_box(&b);
  Vector3 s, e;
  handle_line(&b, 0, &s, &e);
  Vector2 grip = ViewHost::at({(s.x + e.x) / 2, 0, 0});
  host.move(grip.x, grip.y);
  EXPECT_EQ(host.handle, 0);
  gfx_capture_begin(true);
  host.frame();
  gfx_capture_end();
  int yellow = 0;
  for (const GfxDrawCall &d : gfx_capture().draws)
    for (const Color &c : d.colors) yellow += c.r == 253 && c.g == 249 && c.b == 0;
  EXPECT_GT(yellow, 0) << "the hovered arrow is yellow";
  host.drag(grip.x, grip.y, along(b, 0, grip, 3).x, grip.y);
  EXPECT_NEAR(p->position[0], 3, 1e-4);
  EXPECT_EQ(g_undo.nUndo, 1);
  EXPECT_EQ(g_drag.dragging, -1);
  EXPECT_EQ(g_sel.sel, p) << "a handle drag does not select";
}

// GUI objects: a move follows the mouse in whole pixels; each corner resizes so that the
// opposite corner stays where it is, whatever the AnchorPoint; a press that moves less than 3
// pixels selects but changes nothing and pushes no snapshot.
TEST_F(ViewHandles, GuiObjectDrags) {
  Instance *screens = engine_service("Screens");
  ASSERT_NE(screens, nullptr);
  Instance *sg = ViewHost::make("ScreenGui", "Hud", screens);
  Instance *f = ViewHost::make("Frame", "Box", sg);
  auto set = [&](const char *prop, double a, double b, double c = 0, double d = 0) {
    PropSlot *s = present_slot(f, prop);
    s->v[0] = a, s->v[1] = b, s->v[2] = c, s->v[3] = d;
  };
  auto off = [&](const char *prop, int k) { return present_slot(f, prop)->v[k]; };
  struct Case {
    const char *name;
    int mode;
    float ax, ay;
    float dx, dy;
    double px, py, w, h; // Position and Size offsets afterwards (from 100, 80 and 60 x 40)
  } cases[] = {
      {"move", 1, 0, 0, 10.4f, -5.6f, 110, 74, 60, 40},
      {"bottom-right, anchor 0.5", 5, 0.5f, 0.5f, 10, 10, 105, 85, 70, 50},
      {"bottom-right, anchor 0", 5, 0, 0, 10, 10, 100, 80, 70, 50},
      {"top-left, anchor 0", 2, 0, 0, 10, 10, 110, 90, 50, 30},
      {"top-right, anchor 1", 3, 1, 1, 10, 10, 110, 80, 70, 30},
      {"bottom-left, anchor 0.5", 4, 0.5f, 0.5f, -10, 10, 95, 85, 70, 50},
      {"under 3 pixels", 1, 0, 0, 2, -2, 100, 80, 60, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    set("Position", 0, 100, 0, 80);
    set("Size", 0, 60, 0, 40);
    set("AnchorPoint", c.ax, c.ay);
    free_stacks();
    select_inst(f);
    gui_drag_begin(c.mode, Vector2{200, 200});
    gui_drag_update(Vector2{200 + c.dx / 2, 200 + c.dy / 2});
    gui_drag_update(Vector2{200 + c.dx, 200 + c.dy});
    gui_drag_end();
    EXPECT_DOUBLE_EQ(off("Position", 1), c.px);
    EXPECT_DOUBLE_EQ(off("Position", 3), c.py);
    EXPECT_DOUBLE_EQ(off("Size", 1), c.w);
    EXPECT_DOUBLE_EQ(off("Size", 3), c.h);
    EXPECT_EQ(off("Position", 0), 0) << "scale parts never change";
    EXPECT_EQ(g_undo.nUndo, std::fabs(c.dx) < 3 && std::fabs(c.dy) < 3 ? 0 : 1);
  }
  // Through the frame: a click on the laid-out frame selects it, and a click that moves under 3
  // pixels pushes nothing.
  set("AnchorPoint", 0, 0);
  select_inst(nullptr);
  free_stacks();
  host.frame();
  host.drag(120, 90, 121, 91);
  EXPECT_EQ(g_sel.sel, f);
  EXPECT_EQ(g_undo.nUndo, 0);
  host.drag(120, 90, 140, 100);
  EXPECT_DOUBLE_EQ(off("Position", 1), 120);
  EXPECT_DOUBLE_EQ(off("Position", 3), 90);
  EXPECT_EQ(g_undo.nUndo, 1);
  // The snapshot holds the object as it was at the press.
  undo();
  Instance *back = ViewHost::find(ViewHost::find(screens, "Hud"), "Box");
  ASSERT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(present_slot(back, "Position")->v[1], 100);
}

} // namespace
