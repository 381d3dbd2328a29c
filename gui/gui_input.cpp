// gui_input.cpp - The game GUI's input and picking: the objects under a point on the screen or on
// a SurfaceGui in the world, hover, button, click and wheel events for scripts, scrolling,
// TextBox focus and typing; and the studio's picking, rectangle and selection outline.
#include "gui.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "api_interface.h" // g_textfocus, g_gui_at
#include "bridge.h"        // engine_set_prop
#include "frame.h"         // engine_collect_parts
#include "geom.h"          // geom_ray_part
#include "instance.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h" // engine_fire
#include "state.h"

namespace {

enum { kMaxUnder = 64 };

// The pointer state carried from one call of gui_input to the next.
struct InputState {
  Vector2 lastMouse;
  int32_t underPrev[kMaxUnder];
  int32_t nUnderPrev;
};
InputState s_in;

// The nodes under one point of one canvas, topmost first.
struct Hits {
  GuiNode *nodes[kMaxUnder];
  int32_t count;
};

// Collects canvas's nodes containing point, topmost first, at most max (and kMaxUnder).
void hit_canvas(int canvas, Vector2 point, Hits *hits, int max) {
  hits->count = 0;
  if (max > kMaxUnder) max = kMaxUnder;
  const int n = build_draw_list(canvas);
  for (int i = n - 1; i >= 0 && hits->count < max; i--) {
    GuiNode *node = g_gui.drawList[i].node;
    if (node_contains(node, point)) hits->nodes[hits->count++] = node;
  }
}

// Property ids, interned once.
struct Ids {
  int textEditable, text, multiLine, scrollingEnabled, canvasPosition;
};
const Ids &ids() {
  static const Ids k = {prop_intern("TextEditable"), prop_intern("Text"),
                        prop_intern("MultiLine"), prop_intern("ScrollingEnabled"),
                        prop_intern("CanvasPosition")};
  return k;
}

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// 1 when a part of the world other than own, and not nearly invisible, lies on the ray before
// dist.
int ray_blocked(Ray ray, const Instance *own, float dist) {
  Instance **parts = nullptr;
  const int n = engine_collect_parts(&parts);
  const float o[3] = {ray.position.x, ray.position.y, ray.position.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  for (int i = 0; i < n; i++) {
    const Instance *p = parts[i];
    if (p == own || p->destroyed) continue;
    if (p->transparency >= 0.95f) continue; // compared in the part's own precision
    float t, normal[3];
    if (geom_ray_part(p, o, d, dist, &t, normal)) return 1;
  }
  return 0;
}

// The nearest rendered SurfaceGui the pointer sees: its canvas (slot + 1) and the point in its
// canvas pixels, or 0 when none.
int surface_under(Vector2 pointer, Camera3D camera, Rectangle view, Vector2 *point) {
  int used = 0;
  for (int i = 0; i < g_gui.nsurfs; i++) used |= g_gui.surfs[i].used;
  if (!used) return 0;
  const int vw = std::isfinite(view.width) && view.width >= 1 && view.width < 1e6f ? (int)view.width : 1;
  const int vh = std::isfinite(view.height) && view.height >= 1 && view.height < 1e6f ? (int)view.height : 1;
  const Ray ray = GetScreenToWorldRayEx(pointer, camera, vw, vh);
  int best = 0;
  float bestT = 1e30f;
  for (int i = 0; i < g_gui.nsurfs; i++) {
    const GuiSurface *s = &g_gui.surfs[i];
    if (!s->used || !s->part || s->part->destroyed) continue;
    Vector3 c, u, v;
    float w, h;
    face_frame(s->part, s->face, &c, &u, &v, &w, &h);
    const Vector3 n = cross(u, v);
    const float dn = dot(ray.direction, n);
    if (!(std::fabs(dn) >= 0.000001f)) continue;
    const float t = dot(sub(c, ray.position), n) / dn;
    if (!(t >= 0) || t > bestT) continue;
    const Vector3 hit = {ray.position.x + ray.direction.x * t, ray.position.y + ray.direction.y * t,
                         ray.position.z + ray.direction.z * t};
    const Vector3 p = sub(hit, c);
    const float fu = 0.5f + dot(p, u) / w, fv = 0.5f + dot(p, v) / h;
    if (!(fu >= 0 && fu <= 1 && fv >= 0 && fv <= 1)) continue;
    if (ray_blocked(ray, s->part, t - 0.05f)) continue;
    best = i + 1;
    bestT = t;
    *point = Vector2{fu * (float)s->width, fv * (float)s->height};
  }
  return best;
}

// Fires an event with the event point as its "nn" arguments; nothing for a destroyed object.
void fire_at(Instance *object, const char *event, Vector2 at) {
  if (!object || object->destroyed) return;
  engine_fire(object, event, {pre_number(at.x), pre_number(at.y)});
}

// Fires an event without arguments; nothing for a destroyed object.
void fire(Instance *object, const char *event) {
  if (!object || object->destroyed) return;
  engine_fire(object, event);
}

// Releases the keyboard focus (not by Enter) when a box has it.
void release_focus() {
  if (g_textfocus) engine_call(PRE_FOCUS_BOX, {pre_nil(), pre_bool(0)});
}

// A ScrollingFrame under the pointer scrolls 60 pixels per wheel step, never above its top.
int scroll(const Hits &hits, float wheel) {
  for (int i = 0; i < hits.count; i++) {
    Instance *o = hits.nodes[i]->instance;
    if (o->destroyed || !inst_isa(o, "ScrollingFrame") || !P_bool(o, ids().scrollingEnabled)) continue;
    PropSlot *pos = prop_edit(o, ids().canvasPosition);
    const double x = pos ? pos->v[0] : 0, y = pos ? pos->v[1] : 0;
    double ny = y - 60.0 * wheel;
    if (!(ny > 0)) ny = 0; // NaN from a script's position counts as the top
    if (pos && pos->v[1] != ny) {
      // The stored value changes and the change is reported, as a script's assignment would.
      pos->v[0] = x;
      pos->v[1] = ny;
      if (o->watch_changed) engine_notify(o, "CanvasPosition");
    }
    return 1;
  }
  return 0;
}

} // namespace

void gui_input_reset() {
  s_in = InputState{};
}

int gui_hit_list(float x, float y, Instance **out, int max) {
  if (!out || max <= 0) return 0;
  Hits hits;
  hit_canvas(0, Vector2{x, y}, &hits, max);
  for (int i = 0; i < hits.count; i++) out[i] = hits.nodes[i]->instance;
  return hits.count;
}

Instance *gui_pick(Vector2 point) {
  Instance *found = nullptr;
  return gui_hit_list(point.x, point.y, &found, 1) ? found : nullptr;
}

int gui_rect_of(const Instance *object, Rectangle *rect) {
  if (!object) return 0;
  for (int i = 0; i < g_gui.nnodes; i++) {
    const GuiNode *n = &g_gui.nodes[i];
    if (n->instance != object || n->canvas != 0) continue;
    if (rect) *rect = n->rect;
    return 1;
  }
  return 0;
}

void gui_draw_outline(const Instance *object, Color colour) {
  Rectangle r;
  if (!gui_rect_of(object, &r)) return;
  DrawRectangleLinesEx(Rectangle{r.x - 1, r.y - 1, r.width + 2, r.height + 2}, 2, colour);
  const float xs[2] = {r.x, r.x + r.width}, ys[2] = {r.y, r.y + r.height};
  for (float cx : xs)
    for (float cy : ys) DrawRectangle((int)(cx - 3), (int)(cy - 3), 6, 6, colour);
}

int gui_input(Vector2 pointer, Camera3D camera, Rectangle view) {
  const int moved = pointer.x != s_in.lastMouse.x || pointer.y != s_in.lastMouse.y;
  s_in.lastMouse = pointer;
  g_gui.studioMode = 0;

  // What lies under the pointer: the screen first; the world's surfaces only where no screen
  // object is, interactive or not.
  Hits hits;
  Vector2 at = pointer;
  hit_canvas(0, pointer, &hits, kMaxUnder);
  if (!hits.count) {
    Vector2 canvasPoint;
    if (const int canvas = surface_under(pointer, camera, view, &canvasPoint)) {
      at = canvasPoint;
      hit_canvas(canvas, at, &hits, kMaxUnder);
    }
  }
  GuiNode *target = nullptr;
  for (int i = 0; i < hits.count && !target; i++)
    if (hits.nodes[i]->interactive) target = hits.nodes[i];
  // What the events need of the nodes, copied before any handler runs.
  int32_t serials[kMaxUnder];
  Instance *objects[kMaxUnder];
  for (int i = 0; i < hits.count; i++) serials[i] = hits.nodes[i]->serial, objects[i] = hits.nodes[i]->instance;
  const int count = hits.count;
  Instance *const targetObject = target ? target->instance : nullptr;
  const int32_t targetSerial = target ? target->serial : 0;

  // Handlers may destroy what the node list points at, and a collection may then free it: the
  // frame's nodes are held until the next layout before any script code runs. Without the
  // holds no event may fire this frame.
  const int events = layout_hold();

  // Hover: entering and moving over objects, then leaving those no longer under the pointer.
  for (int i = 0; i < count && events; i++) {
    int before = 0;
    for (int j = 0; j < s_in.nUnderPrev && !before; j++) before = s_in.underPrev[j] == serials[i];
    if (!before) fire_at(objects[i], "MouseEnter", at);
    else if (moved) fire_at(objects[i], "MouseMoved", at);
  }
  for (int j = 0; j < s_in.nUnderPrev && events; j++) {
    int still = 0;
    for (int i = 0; i < count && !still; i++) still = serials[i] == s_in.underPrev[j];
    if (still) continue;
    for (int n = 0; n < g_gui.nnodes; n++)
      if (g_gui.nodes[n].serial == s_in.underPrev[j]) {
        fire_at(g_gui.nodes[n].instance, "MouseLeave", at);
        break;
      }
  }
  s_in.nUnderPrev = count;
  memcpy(s_in.underPrev, serials, sizeof(int32_t) * (size_t)count);

  int took = 0;
  const int leftDown = IsMouseButtonPressed(MOUSE_BUTTON_LEFT), leftUp = IsMouseButtonReleased(MOUSE_BUTTON_LEFT);
  const int rightDown = IsMouseButtonPressed(MOUSE_BUTTON_RIGHT), rightUp = IsMouseButtonReleased(MOUSE_BUTTON_RIGHT);
  if (target) {
    g_gui.hoverSerial = targetSerial;
    const int button = inst_isa(targetObject, "GuiButton");
    if (leftDown) {
      g_gui.pressSerial = targetSerial;
      if (events) fire_at(targetObject, "MouseButton1Down", at);
      if (events && !targetObject->destroyed) {
        const int editable = inst_isa(targetObject, "TextBox") && P_bool(targetObject, ids().textEditable);
        if (editable && g_textfocus != targetObject) engine_call(PRE_FOCUS_BOX, {pre_inst(targetObject)});
        else if (!editable) release_focus();
      }
    }
    if (leftUp) {
      if (events) fire_at(targetObject, "MouseButton1Up", at);
      if (g_gui.pressSerial && g_gui.pressSerial == targetSerial && button && events) {
        fire(targetObject, "MouseButton1Click");
        fire(targetObject, "Activated");
      }
      g_gui.pressSerial = 0;
    }
    if (rightDown) {
      g_gui.press2Serial = targetSerial;
      if (events) fire_at(targetObject, "MouseButton2Down", at);
    }
    if (rightUp) {
      if (events) fire_at(targetObject, "MouseButton2Up", at);
      if (g_gui.press2Serial && g_gui.press2Serial == targetSerial && button && events)
        fire(targetObject, "MouseButton2Click");
      g_gui.press2Serial = 0;
    }
    took = 1;
  } else {
    g_gui.hoverSerial = 0;
    if (leftDown) {
      g_gui.pressSerial = 0;
      if (events) release_focus();
    }
    if (leftUp) g_gui.pressSerial = 0;
    if (rightDown || rightUp) g_gui.press2Serial = 0;
  }

  const float wheel = GetMouseWheelMove();
  if (wheel != 0 && std::isfinite(wheel) && count && events) {
    if (scroll(hits, wheel)) took = 1;
    if (target) fire_at(targetObject, wheel > 0 ? "MouseWheelForward" : "MouseWheelBackward", at);
  }
  return took;
}

int gui_wants_keyboard() {
  return g_textfocus && !g_textfocus->destroyed && P_bool(g_textfocus, ids().textEditable);
}

void gui_text_input() {
  Instance *box = g_textfocus;
  if (!box || box->destroyed || !P_bool(box, ids().textEditable)) return;
  const char *text = P_str(box, ids().text);
  if (!text) text = "";
  // The buffer holds the whole text and room for one frame's typing, paste or undo.
  const size_t len = strlen(text);
  std::vector<char> buffer(len + 16384);
  memcpy(buffer.data(), text, len + 1);
  if (g_gui.tbEditFor != box->serial) {
    te_reset(&g_gui.tbEdit, buffer.data());
    g_gui.tbEditFor = box->serial;
  }
  const int capacity = buffer.size() > 0x7fffffff ? 0x7fffffff : (int)buffer.size();
  const int r = te_keys(&g_gui.tbEdit, buffer.data(), capacity, P_bool(box, ids().multiLine), 0);
  // The box is held by the focus while its handlers run; the change event may release it.
  if (r & TE_CHANGED) engine_set_prop(box, "Text", pre_string(buffer.data()));
  if (r & TE_ENTER) {
    engine_call(PRE_FOCUS_BOX, {pre_nil(), pre_bool(1)});
    g_gui.tbEditFor = 0;
  } else if (r & TE_ESCAPE) {
    engine_call(PRE_FOCUS_BOX, {pre_nil(), pre_bool(0)});
    g_gui.tbEditFor = 0;
  }
}
