// camera.cpp - The play camera: Custom, Scriptable and 2D; the view size.
//
// Custom follows its subject (the local character unless a script names another), orbits with
// the right mouse button held, the camera keys or the locked mouse, and zooms with the wheel or
// the zoom keys within the Player's zoom distances. Scriptable (and Fixed) leave Camera.CFrame
// to scripts and draw from it. A 2D world looks at the play plane from its +Z side, as the
// studio's 2D view does. Each frame the camera is written back to Camera.CFrame, and the view's
// size to ViewportSize and g_viewW/g_viewH, so scripts' projections match the picture.
#include "program.h"

#include "api_camera.h"
#include "api_interface.h"
#include "avatars.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStartZoom = 12.5f, kStartPitch = 0.35f;
constexpr float kPitchMin = -1.35f, kPitchMax = 1.4f;
// Radians a pixel of mouse movement turns, and a second of a camera key, at sensitivity 1.
constexpr float kTurnPerPixel = 0.008f, kTurnPerSecond = 2.2f;
// Eye height above the root part's centre: the camera looks at the head, not the waist.
constexpr float kEye = 1.5f;
// The character fades between these distances of the camera from its eyes: opaque from
// kFadeFar, gone from kFadeNear (first person).
constexpr float kFadeNear = 1.0f, kFadeFar = 4.0f;
// How far before a wall the camera stops, so the near plane does not cut into it.
constexpr float kWallGap = 0.3f;

enum { CAM_FIXED = 0, CAM_CUSTOM = 5, CAM_SCRIPTABLE = 6 };

double num_of(const Instance *inst, const char *name, double fallback) {
  const PropSlot *slot = inst ? prop_get(inst, prop_intern(name)) : nullptr;
  return slot && std::isfinite(slot->v[0]) ? slot->v[0] : fallback;
}

Vector3 v3(const float *p) { return Vector3{p[0], p[1], p[2]}; }
Vector3 add(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scale(Vector3 a, float k) { return Vector3{a.x * k, a.y * k, a.z * k}; }
Vector3 cross(Vector3 a, Vector3 b) { return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vector3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vector3 unit(Vector3 a, Vector3 fallback) {
  float l = length(a);
  return l > 1e-6f && std::isfinite(l) ? scale(a, 1 / l) : fallback;
}
int finite3(Vector3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// The point a part-like instance stands at: a part's position; a model's PrimaryPart, its
// HumanoidRootPart or first part; a Humanoid's model. 0 when it has none.
int instance_point(const Instance *inst, Vector3 *out) {
  for (int depth = 0; inst && !inst->destroyed && depth < 3; depth++) {
    if (inst->is_part) {
      *out = v3(inst->position);
      return 1;
    }
    if (inst == g_engine.character.humanoid || inst == g_engine.character.model) {
      *out = v3(engine_char_pos());
      return 1;
    }
    if (std::strcmp(inst->class_name, "Humanoid") == 0) {
      inst = inst->parent;
      continue;
    }
    const Instance *next = P_inst(inst, prop_intern("PrimaryPart"));
    if (!next) next = inst_find_child(inst, "HumanoidRootPart");
    for (int32_t i = 0; !next && i < inst->child_count; i++)
      if (inst->children[i]->is_part) next = inst->children[i];
    inst = next;
  }
  return 0;
}

// The point the Custom camera looks at: its subject's eyes, else the local character's.
Vector3 subject_point(const Instance *cam) {
  Vector3 p{0, 0, 0};
  const Instance *subject = cam ? P_inst(cam, prop_intern("CameraSubject")) : nullptr;
  if (!instance_point(subject, &p)) p = v3(engine_char_pos());
  if (!finite3(p)) p = Vector3{0, 0, 0};
  return add(p, Vector3{0, kEye, 0});
}

// What the camera follows, whose own parts never block its view: the subject's model (a
// Humanoid's, or the subject itself), else the local character.
const Instance *subject_model(const Instance *cam) {
  const Instance *subject = cam ? P_inst(cam, prop_intern("CameraSubject")) : nullptr;
  if (!subject || subject->destroyed) return g_engine.character.model;
  if (std::strcmp(subject->class_name, "Humanoid") == 0) return subject->parent;
  return subject;
}

// The Player's zoom distances, kept sane: both finite and positive, the larger not below the
// smaller.
void zoom_limits(float *lo, float *hi) {
  double a = num_of(g_engine.player, "CameraMinZoomDistance", 0.5);
  double b = num_of(g_engine.player, "CameraMaxZoomDistance", 400);
  a = std::clamp(a, 0.0, 10000.0);
  b = std::clamp(b, a, 10000.0);
  *lo = (float)a, *hi = (float)b;
}

int is_within(const Instance *inst, const Instance *ancestor) {
  for (; inst; inst = inst->parent)
    if (inst == ancestor) return 1;
  return 0;
}

// A sure miss, cheaply: the segment from `from` along the unit dir for len studs passes the
// part's centre farther off than the part's corners lie. Most parts of a big world fail here,
// before the exact test builds the part's frame.
int misses_bounds(const Instance *p, const float from[3], const float dir[3], float len) {
  float c[3], along = 0;
  for (int k = 0; k < 3; k++) c[k] = p->position[k] - from[k], along += c[k] * dir[k];
  along = std::clamp(along, 0.0f, len);
  float off = 0, reach = 0;
  for (int k = 0; k < 3; k++) {
    float d = c[k] - along * dir[k];
    off += d * d;
    reach += p->size[k] * p->size[k];
  }
  return off > reach * 0.25f;
}

// How far the camera may stand from the eyes along the unit direction back, at most want: a
// solid part (CanCollide, not nearly see-through, not part of what the camera follows) in
// between brings it in to just before the part, so walls never hide the subject.
float clear_distance(Vector3 eye, Vector3 back, float want, const Instance *own) {
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  const float from[3] = {eye.x, eye.y, eye.z}, dir[3] = {back.x, back.y, back.z};
  float best = want + kWallGap;
  for (int i = 0; i < n; i++) {
    const Instance *p = parts[i];
    if (!p->can_collide || !(p->transparency < 0.95f) || misses_bounds(p, from, dir, best)) continue;
    if (own && is_within(p, own)) continue;
    float t, normal[3];
    if (geom_ray_part(p, from, dir, best, &t, normal)) best = t;
  }
  return std::clamp(best - kWallGap, 0.0f, want);
}

// Orbit and zoom from this frame's mouse and keys.
void custom_controls(AppCamera *c, float dt, int mouse_free, int keys_free) {
  double sens = std::clamp(num_of(g_engine.svc.starterplayer, "CameraSensitivity", 1), 0.05, 10.0);
  float dx = 0, dy = 0;
  if (g_app.input.mouse_locked || (mouse_free && IsMouseButtonDown(MOUSE_BUTTON_RIGHT))) {
    Vector2 d = GetMouseDelta();
    dx = d.x, dy = d.y;
  }
  float turn = 0, zoomSteps = 0;
  if (keys_free) {
    turn = (float)(app_setup_key_down("CameraLeftKey") - app_setup_key_down("CameraRightKey"));
    zoomSteps = (float)(app_setup_key_down("ZoomInKey") - app_setup_key_down("ZoomOutKey")) * 8 * dt;
  }
  if (mouse_free) zoomSteps += GetMouseWheelMove();
  // Dragging right turns the view right: the camera swings the other way round its subject.
  c->yaw += (float)sens * (-dx * kTurnPerPixel + turn * kTurnPerSecond * dt);
  c->yaw = std::remainder(c->yaw, 2 * kPi);
  c->pitch = std::clamp(c->pitch + (float)sens * dy * kTurnPerPixel, kPitchMin, kPitchMax);
  float lo, hi;
  zoom_limits(&lo, &hi);
  // Each wheel step comes 12 % closer, so the zoom feels the same near and far.
  if (std::isfinite(zoomSteps)) c->zoom *= std::pow(0.88f, zoomSteps);
  c->zoom = std::clamp(std::isfinite(c->zoom) ? c->zoom : kStartZoom, lo, hi);
}

// Reads a CFrame property's position and axes; 0 when it holds none.
int read_cframe(const Instance *cam, Vector3 *pos, Vector3 *look, Vector3 *up) {
  const PropSlot *slot = cam ? prop_get(cam, prop_intern("CFrame")) : nullptr;
  if (!slot || !slot->array || slot->count < 12) return 0;
  const float *m = slot->array;
  *pos = Vector3{m[0], m[1], m[2]};
  *up = Vector3{m[4], m[7], m[10]};
  *look = Vector3{-m[5], -m[8], -m[11]};
  return finite3(*pos) && finite3(*up) && finite3(*look);
}

// Writes the camera to Camera.CFrame (position, then the rotation's rows: the columns are the
// right, up and backward axes), as a script's assignment stores it.
void write_cframe(Instance *cam, const Camera3D &c) {
  int slot = cam ? prop_slot(cam, prop_intern("CFrame")) : -1;
  if (slot < 0) return;
  Vector3 look = unit(sub(c.target, c.position), Vector3{0, 0, -1});
  Vector3 right = unit(cross(look, c.up), Vector3{1, 0, 0});
  Vector3 up = cross(right, look);
  const float m[12] = {c.position.x, c.position.y, c.position.z, right.x, up.x, -look.x,
                       right.y,      up.y,         -look.y,      right.z, up.z, -look.z};
  prop_set_floats(cam, slot, m, 12);
}

void write_view(Instance *cam, Rectangle view) {
  g_viewW = std::max(1, (int)view.width);
  g_viewH = std::max(1, (int)view.height);
  if (PropSlot *size = cam ? prop_edit(cam, prop_intern("ViewportSize")) : nullptr) {
    size->v[0] = g_viewW;
    size->v[1] = g_viewH;
  }
}

} // namespace

Camera3D app_camera_update(float dt, Rectangle view, int mouse_free, int keys_free) {
  AppCamera &c = g_app.camera;
  Instance *cam = g_engine.camera;
  c.view = view;
  write_view(cam, view);
  if (!(dt >= 0 && dt < 1)) dt = 0;
  int type = (int)num_of(cam, "CameraType", CAM_CUSTOM);
  double fov = std::clamp(num_of(cam, "FieldOfView", 70), 1.0, 120.0);
  Vector3 eye = subject_point(cam);
  if (engine_is_2d()) {
    // The play plane seen square on from 400 studs out, Camera2DZoom studs tall.
    float tall = (float)std::clamp(num_of(g_engine.workspace, "Camera2DZoom", 40), 3.0, 1000.0);
    Vector3 at{eye.x, eye.y - kEye, engine_char_pos()[2]};
    if (!std::isfinite(at.z)) at.z = 0;
    c.cam = Camera3D{add(at, Vector3{0, 0, 400}), at, {0, 1, 0}, tall, CAMERA_ORTHOGRAPHIC};
    g_char_alpha = 1;
    write_cframe(cam, c.cam);
    return c.cam;
  }
  Vector3 pos, look, up;
  if ((type == CAM_SCRIPTABLE || type == CAM_FIXED) && read_cframe(cam, &pos, &look, &up)) {
    c.cam = Camera3D{pos, add(pos, unit(look, Vector3{0, 0, -1})), unit(up, Vector3{0, 1, 0}), (float)fov,
                     CAMERA_PERSPECTIVE};
  } else {
    if (!(c.zoom > 0)) {
      // The first frame of a game: behind the character, looking the way it faces.
      c.zoom = kStartZoom;
      c.pitch = kStartPitch;
      c.yaw = g_engine.character.yaw + kPi;
    }
    custom_controls(&c, dt, mouse_free, keys_free);
    Vector3 back{std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), std::cos(c.yaw) * std::cos(c.pitch)};
    float away = clear_distance(eye, back, c.zoom, subject_model(cam));
    // At the eyes themselves (first person with a smallest zoom of 0, or a wall at the face) the
    // camera looks past them the same way, never at its own position.
    Vector3 at = away > 0.01f ? eye : sub(eye, back);
    c.cam = Camera3D{add(eye, scale(back, away)), at, {0, 1, 0}, (float)fov, CAMERA_PERSPECTIVE};
    write_cframe(cam, c.cam);
  }
  // Close up the character fades, so it does not fill the view; in first person it is gone.
  float near = length(sub(c.cam.position, eye));
  g_char_alpha = std::clamp((near - kFadeNear) / (kFadeFar - kFadeNear), 0.0f, 1.0f);
  return c.cam;
}

int app_camera_first_person() {
  const AppCamera &c = g_app.camera;
  return c.zoom > 0 && c.zoom <= kFadeNear && !engine_is_2d() &&
         (int)num_of(g_engine.camera, "CameraType", CAM_CUSTOM) != CAM_SCRIPTABLE &&
         (int)num_of(g_engine.camera, "CameraType", CAM_CUSTOM) != CAM_FIXED;
}

Ray app_camera_ray(Vector2 pixel) {
  const AppCamera &c = g_app.camera;
  if (!(c.view.width >= 1 && c.view.height >= 1)) return GetScreenToWorldRay(pixel, c.cam);
  Vector2 local{pixel.x - c.view.x, pixel.y - c.view.y};
  return GetScreenToWorldRayEx(local, c.cam, (int)c.view.width, (int)c.view.height);
}

void app_camera_forward(float out[2]) {
  const Camera3D &c = g_app.camera.cam;
  Vector3 look = sub(c.target, c.position);
  // Looking straight down, the top of the screen is ahead.
  if (std::fabs(look.x) + std::fabs(look.z) < 1e-4f) look = c.up;
  float len = std::sqrt(look.x * look.x + look.z * look.z);
  if (!(len > 1e-6f) || !std::isfinite(len)) {
    out[0] = 0, out[1] = -1;
    return;
  }
  out[0] = look.x / len, out[1] = look.z / len;
}

void app_air_update(float dt) {
  const CharacterState &c = g_engine.character;
  if (!c.model || !c.alive || !(dt > 0)) {
    if (!c.model || !c.alive) g_air = 0;
    return;
  }
  float target = c.grounded || c.seat || c.climbing ? 0.0f : 1.0f;
  g_air += (target - g_air) * std::fmin(8 * dt, 1.0f);
}
