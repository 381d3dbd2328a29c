// input.cpp - How the modeler turns the mouse over its view and the keyboard into actions: the
// camera drags, the right click, the left presses that begin a sculpt stroke, a knife line, a
// gizmo drag or a box; those gestures while they run; and the keyboard shortcuts.
//
// A gizmo drag works from per-vertex tables taken at its start. Anything else that changes the
// model (undo, redo, an operation) therefore ends the drag first, keeping what it did, so that no
// drag ever runs over a model it did not start on.
#include "view.h"

#include "raymath.h"

namespace {

// A right press becomes a camera drag once the mouse leaves this circle around it.
constexpr float kClickSlop = 4;
// A knife line this long or shorter cuts nothing.
constexpr float kKnifeMin = 6;
constexpr Color kKnifeColor = {255, 214, 120, 255};

int left_down() { return IsMouseButtonDown(MOUSE_BUTTON_LEFT); }

// Ends a drag under way before a change that is not the drag's own.
void end_drag() {
  if (g_view.dragAxis >= 0) drag_end();
}

void op(int32_t id) {
  end_drag();
  run_op(id);
}

void knife_off() {
  g_model.knifeOn = 0;
  g_model.knifeDrag = 0;
}

// With Control held: the first of these keys pressed acts, and nothing else.
void keys_control() {
  if (IsKeyPressed(KEY_Z)) end_drag(), do_undo();
  else if (IsKeyPressed(KEY_Y)) end_drag(), do_redo();
  else if (IsKeyPressed(KEY_D)) op(9);
  else if (IsKeyPressed(KEY_A)) op(21);
  else if (IsKeyPressed(KEY_L)) op(22);
  else if (g_view.alt && IsKeyPressed(KEY_H)) op(28);
}

// Neither Control nor Alt: the plain keys, several in one frame in the order of the table.
void keys_plain() {
  ModelState &m = g_model;
  ViewState &v = g_view;
  static const int kModeKeys[4] = {KEY_ONE, KEY_TWO, KEY_THREE, KEY_FOUR};
  for (int i = 0; i < 4; i++)
    if (IsKeyPressed(kModeKeys[i])) m.mode = i;
  if (IsKeyPressed(KEY_FIVE)) m.mode = MODE_SCULPT, knife_off();
  if (IsKeyPressed(KEY_Z)) m.xray = !m.xray;
  if (IsKeyPressed(KEY_H)) end_drag(), op_hide(v.shift ? 1 : 0);
  if (IsKeyPressed(KEY_ESCAPE)) {
    v.menuOpen = 0;
    if (m.knifeOn) knife_off();
    else clear_sel();
  }

  if (m.mode == MODE_SCULPT) {
    if (IsKeyPressed(KEY_RIGHT_BRACKET)) v.brushSize = fminf(v.brushSize * 1.2f, 50);
    if (IsKeyPressed(KEY_LEFT_BRACKET)) v.brushSize = fmaxf(v.brushSize / 1.2f, 0.02f);
    return;
  }
  if (IsKeyPressed(KEY_G) || IsKeyPressed(KEY_W)) m.tool = TOOL_MOVE;
  if (IsKeyPressed(KEY_S)) m.tool = TOOL_SCALE;
  if (IsKeyPressed(KEY_R)) m.tool = TOOL_ROTATE;
  // The operation keys and the ids they run.
  static const struct {
    int key;
    int32_t id;
  } kOpKeys[] = {{KEY_E, 1},  {KEY_I, 2},  {KEY_B, 3},  {KEY_L, 4},  {KEY_K, 5},
                 {KEY_M, 8},  {KEY_U, 11}, {KEY_N, 12}, {KEY_P, 13}, {KEY_A, 21},
                 {KEY_RIGHT_BRACKET, 23}, {KEY_LEFT_BRACKET, 24}};
  for (const auto &k : kOpKeys)
    if (IsKeyPressed(k.key)) op(k.id);
  if (IsKeyPressed(KEY_DELETE) || IsKeyPressed(KEY_X) || IsKeyPressed(KEY_BACKSPACE)) op(20);
  if (IsKeyPressed(KEY_F) && v.gizmoLen > 0) m.camTarget = v.gizmoAt;
}

} // namespace

void input_mouse() {
  ModelState &m = g_model;
  ViewState &v = g_view;
  const Vector2 p = v.mouse;

  cam_zoom(GetMouseWheelMove());

  if (IsMouseButtonPressed(MOUSE_BUTTON_RIGHT)) v.rightFrom = p, v.rightDrag = 0, v.panDrag = v.shift;
  if (IsMouseButtonPressed(MOUSE_BUTTON_MIDDLE)) v.rightFrom = p, v.panDrag = 1;
  const int middle = IsMouseButtonDown(MOUSE_BUTTON_MIDDLE);
  if (IsMouseButtonDown(MOUSE_BUTTON_RIGHT) || middle) {
    if (Vector2Distance(p, v.rightFrom) > kClickSlop) v.rightDrag = 1;
    if (v.rightDrag || middle) {
      if (v.panDrag) cam_pan(GetMouseDelta());
      else cam_orbit(GetMouseDelta());
    }
  }
  if (IsMouseButtonReleased(MOUSE_BUTTON_RIGHT) && !v.rightDrag && !v.panDrag) {
    if (m.knifeOn) {
      knife_off();
      model_msg("Knife stopped.");
    } else {
      pick_menu_point();
    }
  }

  // Left presses; the open menu takes them, and the preset view buttons over the view are the
  // top bar's, not the start of a selection.
  if (!v.menuOpen) {
    const int press = IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !frame_on_views(p);
    if (m.mode == MODE_SCULPT) {
      sculpt_hover();
      if (press && v.brushHit) sculpt_begin();
    } else if (m.knifeOn) {
      if (press) v.knifeA = p, m.knifeDrag = 1;
    } else if (press && v.dragAxis < 0) {
      const int32_t h = v.gizmoLen > 0 ? gizmo_hit(p) : -1;
      if (h >= 0) drag_start(h);
      else v.boxA = p, v.boxing = 1;
    }
  }
  v.hotAxis = v.dragAxis >= 0 ? v.dragAxis : v.gizmoLen > 0 ? gizmo_hit(p) : -1;
}

void input_gestures() {
  ModelState &m = g_model;
  ViewState &v = g_view;
  if (v.stroking) {
    if (left_down()) {
      // A Grab stroke keeps the point it took first.
      if (v.mouseOk && v.brush != 3) sculpt_hover();
      sculpt_step(GetFrameTime(), v.ctrl, v.shift);
    } else {
      v.stroking = 0;
    }
  } else if (m.mode == MODE_SCULPT && (!v.mouseOk || !CheckCollisionPointRec(v.mouse, v.view))) {
    v.brushHit = 0;
  }
  if (m.knifeDrag && !left_down()) {
    m.knifeDrag = 0;
    if (Vector2Distance(v.mouse, v.knifeA) > kKnifeMin) {
      end_drag();
      knife_cut(v.knifeA, v.mouse);
      m.knifeOn = 0;
    }
  }
  if (v.dragAxis >= 0) {
    if (left_down()) drag_update();
    else drag_end();
  }
  if (v.boxing && !left_down()) {
    pick_release();
    v.boxing = 0;
  }
}

void input_keys() {
  const ViewState &v = g_view;
  if (v.ctrl) keys_control();
  else if (v.alt) {
    if (IsKeyPressed(KEY_H)) op(28);
  } else {
    keys_plain();
  }
}

void input_draw_knife() {
  if (!g_model.knifeDrag) return;
  DrawLineEx(g_view.knifeA, g_view.mouse, 2, kKnifeColor);
  DrawCircleV(g_view.knifeA, 3, kKnifeColor);
}

void input_reset() {
  ViewState &v = g_view;
  end_drag();
  v.dragAxis = -1;
  v.hotAxis = -1;
  v.boxing = 0;
  v.stroking = 0;
  v.rightDrag = 0, v.panDrag = 0;
  v.menuOpen = 0;
  g_model.knifeDrag = 0;
}
