// test_gizmo.cpp - The transform gizmo: where it stands, which handle lies under the mouse, and
// what drags on its handles do to the selected points, with snapping, Mirror X partners, the
// readout, and drags that something else interrupts.
#include "test_pick_fixtures.h"
#include "model_fixtures.h"

#include "raymath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr float EPS = 1e-3f;

// The front camera on a unit cube about the origin (object 0, selected in Object mode): the gizmo
// stands at the origin, 10 units from the eye, so its arms are 0.15 x 10 = 1.5 long and one arm
// length spans 1.5 x FIX_PPU = 16.08 screen units. Vertex 0 is the corner (-0.5, -0.5, -0.5).
void cube_scene(int32_t tool) {
  fix_front();
  fix_cube({0, 0, 0}, 0.5f, 0);
  g_model.mode = MODE_OBJECT;
  g_model.tool = tool;
  g_model.objs[0] = 1;
  gizmo_place();
}

// A drag on a handle from the mouse at the gizmo's centre by (dx, dy).
void drag(int32_t handle, float dx, float dy = 0) {
  g_view.mouse = to_screen(g_view.gizmoAt);
  drag_start(handle);
  g_view.mouse.x += dx, g_view.mouse.y += dy;
  drag_update();
}

Vector3 vat(int32_t i) { return {g_model.V[i].x, g_model.V[i].y, g_model.V[i].z}; }

std::string readout() {
  char text[96];
  gizmo_readout_text(text, sizeof text);
  return text;
}

TEST(GizmoPlace, OnlyWithSomethingToMove) {
  struct Row {
    const char *what;
    std::function<void()> setup;
    float len;
  } rows[] = {
      {"selected", [] {}, 1.5f},
      {"nothing selected", [] { clear_sel(); }, 0},
      {"knife on", [] { g_model.knifeOn = 1; }, 0},
      {"Sculpt mode", [] { g_model.mode = MODE_SCULPT; }, 0},
      {"no vertex", [] { model_reset(); }, 0},
      // 1.5 units away 0.15 x 1.5 = 0.225 is too short: the 0.3 floor.
      {"eye close", [] { g_view.cam.position = {0, 0, 1.5f}; }, 0.3f},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    cube_scene(TOOL_MOVE);
    r.setup();
    gizmo_place();
    EXPECT_NEAR(g_view.gizmoLen, r.len, 1e-5f);
  }
  // The centre is the mean of the selected points.
  cube_scene(TOOL_MOVE);
  g_model.mode = MODE_VERTEX;
  g_model.vs[0] = g_model.vs[7] = g_model.vs[1] = 1; // (-.5,-.5,-.5) (.5,.5,.5) (.5,-.5,-.5)
  gizmo_place();
  EXPECT_NEAR(g_view.gizmoAt.x, 0.5f / 3, 1e-5f);
  EXPECT_NEAR(g_view.gizmoAt.y, -0.5f / 3, 1e-5f);
  EXPECT_NEAR(g_view.gizmoAt.z, -0.5f / 3, 1e-5f);
}

TEST(GizmoHit, HandlesOnTheScreen) {
  cube_scene(TOOL_MOVE);
  // The X arm's grip runs from 0.45 to 1.25 arm lengths: 7.2 to 20.1 screen units right of the
  // centre; Y's as far up; Z points at the eye and shrinks onto the centre.
  struct Row {
    Vector2 off;
    int32_t want;
  } rows[] = {{{5, 5}, 3},  {{10.9f, 0}, 3}, {{15, 0}, 0},  {{15, 8.9f}, 0},
              {{15, 9}, -1}, {{0, -15}, 1},  {{30, 30}, -1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.off.x + r.off.y);
    EXPECT_EQ(gizmo_hit({FIX_CENTRE.x + r.off.x, FIX_CENTRE.y + r.off.y}), r.want);
  }
  g_view.gizmoLen = 0;
  EXPECT_EQ(gizmo_hit(FIX_CENTRE), -1);
}

TEST(GizmoDrag, MoveAlongAnArmInSnapSteps) {
  // An arm drag of dx screen units moves dx / FIX_PPU units along X; Snap rounds that to 0.25.
  struct Row {
    int snap;
    float travel, moved;
  } rows[] = {{1, 0.3f, 0.25f}, {1, 0.4f, 0.5f}, {1, -0.13f, -0.25f}, {1, 0.12f, 0}, {0, 0.3f, 0.3f}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.travel);
    cube_scene(TOOL_MOVE);
    g_model.snapOn = r.snap;
    drag(0, r.travel * FIX_PPU, 7); // the part across the arm does nothing
    for (int32_t i = 0; i < 8; i++) {
      Vector3 p = vat(i);
      EXPECT_NEAR(p.x, (i & 1 ? 0.5f : -0.5f) + r.moved, EPS);
      EXPECT_EQ(p.y, i & 2 ? 0.5f : -0.5f);
    }
    // Every frame starts from the drag's start: the same mouse gives the same points.
    drag_update();
    EXPECT_NEAR(vat(0).x, -0.5f + r.moved, EPS);
  }
  cube_scene(TOOL_MOVE);
  drag(0, 0.5f * FIX_PPU);
  EXPECT_EQ(readout(), "moved 0.50, 0.00, 0.00");
}

TEST(GizmoDrag, ScaleOnAnArmHasNoFloor) {
  // k arm lengths of travel scale X by k + 1: through 0 to a mirror image.
  struct Row {
    float k, x0;
  } rows[] = {{0.5f, -0.75f}, {-1, 0}, {-2, 0.5f}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.k);
    cube_scene(TOOL_SCALE);
    g_model.snapOn = 0;
    drag(0, r.k * 1.5f * FIX_PPU);
    EXPECT_NEAR(vat(0).x, r.x0, EPS);
    EXPECT_NEAR(vat(0).y, -0.5f, 1e-6f);
    EXPECT_NEAR(vat(0).z, -0.5f, 1e-6f);
  }
  // Scaled to 1.5 along X: the selection's box is 1.5 x 1 x 1.
  cube_scene(TOOL_SCALE);
  g_model.snapOn = 0;
  drag(0, 0.5f * 1.5f * FIX_PPU);
  EXPECT_EQ(readout(), "size 1.50 x 1.00 x 1.00");
}

TEST(GizmoDrag, CentreScaleStopsAtAFloor) {
  // s = max(dx / 150 + 1, 0.01); with Snap rounded to tenths, at least 0.1.
  struct Row {
    int snap;
    float dx, s;
  } rows[] = {{0, -300, 0.01f}, {1, -300, 0.1f}, {0, 15, 1.1f}, {1, 80, 1.5f}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.dx);
    cube_scene(TOOL_SCALE);
    g_model.snapOn = r.snap;
    drag(3, r.dx, 40);
    EXPECT_NEAR(vat(0).x, -0.5f * r.s, 1e-5f);
    EXPECT_NEAR(vat(0).y, -0.5f * r.s, 1e-5f);
    EXPECT_NEAR(vat(7).z, 0.5f * r.s, 1e-5f);
  }
}

TEST(GizmoDrag, CentreMoveFollowsTheMouseOnAFacingPlane) {
  // The plane through the centre faces the eye (z = 0 here): 2 x FIX_PPU right, 1 x FIX_PPU down
  // moves the points by (2, -1, 0).
  cube_scene(TOOL_MOVE);
  g_model.snapOn = 0;
  drag(3, 2 * FIX_PPU, FIX_PPU);
  EXPECT_NEAR(vat(0).x, 1.5f, EPS);
  EXPECT_NEAR(vat(0).y, -1.5f, EPS);
  EXPECT_NEAR(vat(0).z, -0.5f, EPS);
}

TEST(GizmoDrag, RotateSnapsTo15DegreesWhileTheReadoutCountsRawDegrees) {
  // The Y arm turns by dx x 0.01 radians about +Y through the centre. A right-handed turn by a
  // about +Y takes (x, z) to (x cos a + z sin a, -x sin a + z cos a); vertex 1 is (0.5, -0.5, -0.5).
  struct Row {
    int snap;
    float dx, deg;
    const char *text;
  } rows[] = {
      {1, 20, 15, "turned 11 degrees"},   // 0.2 rad = 11.5 degrees, one 15-degree step
      {1, 40, 30, "turned 23 degrees"},   // 0.4 rad = 22.9 degrees, two steps
      {1, -5, 0, "turned 3 degrees"},     // -2.9 degrees rounds to no turn; the readout has no sign
      {0, 20, 11.459156f, "turned 11 degrees"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.dx);
    cube_scene(TOOL_ROTATE);
    g_model.snapOn = r.snap;
    drag(1, r.dx, 25); // vertical travel does not turn
    float a = r.deg * DEG2RAD;
    EXPECT_NEAR(vat(1).x, 0.5f * cosf(a) - 0.5f * sinf(a), EPS);
    EXPECT_NEAR(vat(1).y, -0.5f, EPS);
    EXPECT_NEAR(vat(1).z, -0.5f * sinf(a) - 0.5f * cosf(a), EPS);
    EXPECT_EQ(readout(), r.text);
  }
}

TEST(GizmoDrag, MirrorXPartners) {
  // Vertex mode, Snap on: 1 and 3 are moved +0.5 along X. Vertex 1's image (-0.3, 0.2, 0.1) is
  // held by both 0 and 2: the lower index follows mirrored, the other stays. Vertex 3 stands
  // within 0.001 of the mirror plane and stays on it.
  for (int mirror : {0, 1}) {
    SCOPED_TRACE(mirror);
    fix_front();
    add_v(-0.3f, 0.2f, 0.1f, 0);
    add_v(0.3f, 0.2f, 0.1f, 0);
    add_v(-0.3f, 0.2f, 0.1f, 0);
    add_v(0.0005f, 1, 0, 0);
    g_model.mode = MODE_VERTEX;
    g_model.mirrorX = mirror;
    g_model.vs[1] = g_model.vs[3] = 1;
    gizmo_place();
    drag(0, 0.5f * FIX_PPU); // a little under 0.5 at the gizmo's depth; the snap makes it 0.5
    EXPECT_NEAR(vat(1).x, 0.8f, EPS);
    EXPECT_NEAR(vat(0).x, mirror ? -0.8f : -0.3f, EPS);
    EXPECT_NEAR(vat(2).x, -0.3f, EPS);
    EXPECT_NEAR(vat(3).x, mirror ? 0 : 0.5005f, EPS);
    EXPECT_EQ(vat(3).y, 1);
  }
}

TEST(GizmoDrag, AnOutsideChangeEndsTheDragKeepingWhatItDid) {
  // Undo during a drag: the drag ends first, so undo takes back the whole drag and the next
  // frame moves nothing.
  cube_scene(TOOL_MOVE);
  drag(0, 0.5f * FIX_PPU);
  do_undo();
  EXPECT_EQ(g_view.dragAxis, -1);
  EXPECT_EQ(vat(0).x, -0.5f);
  g_view.mouse.x += 3 * FIX_PPU;
  drag_update();
  EXPECT_EQ(vat(0).x, -0.5f);

  // An operation during a drag (delete): the drag's move stays one undo step of its own.
  cube_scene(TOOL_MOVE);
  drag(0, 0.5f * FIX_PPU);
  op_delete();
  EXPECT_EQ(g_view.dragAxis, -1);
  EXPECT_EQ(g_model.nv, 0);
  drag_update(); // nothing left to write to
  do_undo();
  ASSERT_EQ(g_model.nv, 8);
  EXPECT_NEAR(vat(0).x, 0, EPS);
  do_undo();
  EXPECT_EQ(vat(0).x, -0.5f);

  // A vertex appended under the drag without an undo step: the tables no longer describe the
  // model, so the drag ends and neither the old points nor the new one are written.
  cube_scene(TOOL_MOVE);
  drag(0, 0.5f * FIX_PPU);
  int32_t extra = add_v(4, 4, 4, 0);
  g_view.mouse.x += FIX_PPU;
  drag_update();
  EXPECT_EQ(g_view.dragAxis, -1);
  EXPECT_NEAR(vat(0).x, 0, EPS);
  EXPECT_EQ(vat(extra).x, 4);
  EXPECT_EQ(readout(), "");

  // The knife going on ends the drag with the gizmo.
  cube_scene(TOOL_MOVE);
  drag(0, 0.5f * FIX_PPU);
  g_model.knifeOn = 1;
  gizmo_place();
  EXPECT_EQ(g_view.dragAxis, -1);
  EXPECT_NEAR(vat(0).x, 0, EPS);
}

} // namespace
