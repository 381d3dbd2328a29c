// overlays.cpp - What the 3D view draws over the world besides the handles: the selection
// outlines, the axis gizmo (which also turns the camera to look along an axis), the grid of a 2D
// game, the box-selection rectangle; and where new objects are placed.
#include "view.h"

#include "studio.h"

#include "console.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "parts.h"
#include "startup.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr Color AXIS_COLOR[3] = {{222, 70, 60, 255}, {90, 190, 90, 255}, {70, 140, 235, 255}};
// Entry i and entry i + 3 are opposite ends of one axis. draw_axis_gizmo relies on this order: i %
// 3 gives the axis and i < 3 means its positive end.
constexpr float GIZMO_DIR[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
constexpr const char *AXIS_NAME[3] = {"X", "Y", "Z"};
// Corners are numbered by bits: bit a is set on the positive side of box axis a. Each edge joins
// two corners that differ in one bit, as 4 and 6 differ in bit 1.
constexpr int BOX_EDGE[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                 {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// The most lines a grid direction draws: a 1000-stud view at the finest step needs 251.
constexpr long GRID_MAX_LINES = 2048;

// Moves each channel the fraction k of its way to 255, so k from 0 to 1 can't overflow a byte: 222
// at 0.3 becomes 232. Alpha stays.
Color brighten(Color c, float k) {
  auto up = [k](unsigned char v) { return (unsigned char)std::lround(v + (255 - v) * k); };
  return Color{up(c.r), up(c.g), up(c.b), c.a};
}

void circle_lines(Vector2 c, float r, Color col) {
  constexpr int N = 24;
  for (int i = 0; i < N; i++) {
    float a0 = i * 6.28318531f / N, a1 = (i + 1) * 6.28318531f / N;
    DrawLineV(Vector2{c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
              Vector2{c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, col);
  }
}

// One line of the grid per multiple of step from the largest multiple not above lo up to hi,
// counted with a bounded integer: from a far-off centre the floats would never step past hi.
template <typename Line> void grid_lines(float lo, float hi, float step, Line line) {
  // For lo -50, hi 50 and step 16, first is -4 and count is 7, which gives lines from -64 to 48.
  double first = std::floor((double)lo / step);
  // Converting a value that isn't finite to long would be undefined, so such a view draws no
  // lines.
  if (!std::isfinite(first) || !std::isfinite(hi)) return;
  long count = (long)std::min(std::floor(((double)hi - first * step) / step), (double)GRID_MAX_LINES);
  for (long i = 0; i <= count; i++) {
    double v = (first + (double)i) * step;
    line((float)v, std::fabs(v) <= 0.01);
  }
}

} // namespace

void draw_selection_box(const SelBox *b) {
  if (!b->valid) return;
  Vector3 corner[8];
  for (int k = 0; k < 8; k++) {
    float p[3];
    for (int j = 0; j < 3; j++) {
      p[j] = b->c[j];
      // The extra 0.03 keeps the lines just off the faces they outline. Corner 5 (binary 101) lies
      // on the plus side of axes 0 and 2 and the minus side of axis 1.
      for (int a = 0; a < 3; a++) p[j] += ((k >> a) & 1 ? 1 : -1) * (b->h[a] + 0.03f) * b->ax[a][j];
    }
    corner[k] = Vector3{p[0], p[1], p[2]};
  }
  for (const auto &e : BOX_EDGE) DrawLine3D(corner[e[0]], corner[e[1]], UI_ACCENT);
}

float grid_step(float zoom) { return zoom > 160 ? 64.0f : zoom > 40 ? 16.0f : 4.0f; }

void draw_grid_2d() {
  const StudioSelection &v = g_sel;
  const float step = grid_step(v.cam2dZoom), hh = v.cam2dZoom / 2;
  // Until the view texture has a height, the view counts as square, which avoids a division by
  // zero.
  const float hw = g_studio.viewTexH > 0 ? g_studio.viewTexW * hh / g_studio.viewTexH : hh;
  const Color faint = {0, 0, 0, 20}, axis = {0, 0, 0, 51};
  grid_lines(v.cam2dX - hw, v.cam2dX + hw, step, [&](float x, bool on_axis) {
    DrawLine3D(Vector3{x, v.cam2dY - hh, -300}, Vector3{x, v.cam2dY + hh, -300}, on_axis ? axis : faint);
  });
  grid_lines(v.cam2dY - hh, v.cam2dY + hh, step, [&](float y, bool on_axis) {
    DrawLine3D(Vector3{v.cam2dX - hw, y, -300}, Vector3{v.cam2dX + hw, y, -300}, on_axis ? axis : faint);
  });
}

// Draws the gizmo and handles its click in one call. Answers 1 when it took the press, even one
// that hit no axis end, and 0 otherwise.
int draw_axis_gizmo(int hover) {
  StudioState &s = g_studio;
  if (!s.setGizmo || editor_showing() || engine_is_2d()) return 0;
  const Vector2 G = {s.viewRect.x + s.viewRect.width - 52, s.viewRect.y + 52};
  const Camera3D &cam = s.cam;
  float f[3] = {cam.target.x - cam.position.x, cam.target.y - cam.position.y, cam.target.z - cam.position.z};
  float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (fl > 0)
    for (float &c : f) c /= fl;
  // The right vector is forward crossed with world up (0, 1, 0): looking along -Z gives +X.
  float r[3] = {-f[2], 0, f[0]};
  float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  // Looking almost straight up or down, that cross product shrinks to nothing, so X stands in as
  // right.
  if (rl < 0.01f) {
    r[0] = 1, r[1] = 0, r[2] = 0;
  } else {
    r[0] /= rl, r[2] /= rl;
  }
  const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  Vector2 end[6];
  float depth[6];
  int order[6];
  for (int i = 0; i < 6; i++) {
    const float *d = GIZMO_DIR[i];
    // The up part is subtracted because screen y grows downwards.
    end[i] = Vector2{G.x + 34 * (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]), G.y - 34 * (d[0] * u[0] + d[1] * u[1] + d[2] * u[2])};
    depth[i] = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    order[i] = i;
  }
  // Drawing follows this order so near ends cover far ones; the hover search runs it backwards, so
  // where two ends overlap the one on top wins.
  std::stable_sort(order, order + 6, [&](int a, int b) { return depth[a] > depth[b]; }); // farthest first
  const Vector2 m = GetMousePosition();
  const float mdx = m.x - G.x, mdy = m.y - G.y;
  const bool inCircle = mdx * mdx + mdy * mdy <= 48 * 48;
  int hot = -1;
  if (hover || inCircle)
    for (int k = 5; k >= 0 && hot < 0; k--) { // nearest first
      int i = order[k];
      float ex = m.x - end[i].x, ey = m.y - end[i].y;
      if (ex * ex + ey * ey <= 100) hot = i;
    }
  DrawCircleV(G, 48, Color{0, 0, 0, (unsigned char)(inCircle ? 71 : 41)});
  for (int k = 0; k < 6; k++) {
    int i = order[k], a = i % 3;
    Color c = AXIS_COLOR[a];
    if (i < 3) {
      DrawLineEx(G, end[i], 2.5f, c);
      DrawCircleV(end[i], 9, i == hot ? brighten(c, 0.3f) : c);
      float w = ui_text_w(AXIS_NAME[a], 13);
      ui_text(AXIS_NAME[a], end[i].x - w / 2, end[i].y - 7, 13, Color{20, 20, 24, 255});
    } else {
      DrawCircleV(end[i], 7, Fade(c, i == hot ? 0.8f : 0.45f));
      circle_lines(end[i], 7, c);
    }
  }
  if (!IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || !inCircle || s.mouseTaken) return 0;
  s.mouseTaken = 1;
  if (hot < 0) return 1;
  const float *d = GIZMO_DIR[hot];
  float point[3], dist;
  SelBox b;
  // The camera will look at the selection's centre, from further away the larger it is: half sizes
  // 2, 1 and 4 give 22. With no selection it turns about the point 30 ahead, which must be worked
  // out before the camera moves.
  if (sel_box(&b)->valid) {
    for (int k = 0; k < 3; k++) point[k] = b.c[k];
    dist = 3 * std::max({b.h[0], b.h[1], b.h[2]}) + 10;
  } else {
    for (int k = 0; k < 3; k++) point[k] = (&cam.position.x)[k] + 30 * f[k];
    dist = 30;
  }
  if (d[1] == 0) {
    s.camPitch = 0;
    s.camYaw = std::atan2(d[0], d[2]);
    s.cam.position = Vector3{point[0] + dist * d[0], point[1], point[2] + dist * d[2]};
  } else {
    s.camYaw = 0;
    // Just short of a quarter turn (about 1.571), so the view is never exactly vertical and its
    // heading still follows from the yaw.
    s.camPitch = d[1] > 0 ? 1.5f : -1.5f;
  }
  // The view direction of camera_controls: (-sin yaw cos pitch, -sin pitch, -cos yaw cos pitch).
  const float cy = std::cos(s.camYaw), sy = std::sin(s.camYaw), cp = std::cos(s.camPitch), sp = std::sin(s.camPitch);
  const Vector3 fwd = {-sy * cp, -sp, -cy * cp};
  // As the pitch isn't quite vertical, the camera backs off along the real view direction;
  // stepping along the axis itself would leave the point off centre.
  if (d[1] != 0) s.cam.position = Vector3{point[0] - dist * fwd.x, point[1] - dist * fwd.y, point[2] - dist * fwd.z};
  s.cam.target = Vector3{s.cam.position.x + fwd.x, s.cam.position.y + fwd.y, s.cam.position.z + fwd.z};
  char line[64];
  // The camera stands on the clicked side and looks back, so clicking the +X end reports "-X".
  snprintf(line, sizeof line, "Looking along %s%s.", hot < 3 ? "-" : "+", AXIS_NAME[hot % 3]);
  con_add(CON_INFO, line);
  return 1;
}

void draw_box_rect() {
  if (!g_pick.boxing) return;
  const float x0 = std::min(g_pick.boxA[0], g_pick.boxB[0]), y0 = std::min(g_pick.boxA[1], g_pick.boxB[1]);
  const float w = std::fabs(g_pick.boxB[0] - g_pick.boxA[0]), h = std::fabs(g_pick.boxB[1] - g_pick.boxA[1]);
  // A press that has moved 3 or less both ways shows no rectangle.
  if (w <= 3 && h <= 3) return;
  ui_begin_scissor(g_studio.viewRect);
  DrawRectangleRec(Rectangle{x0, y0, w, h}, Fade(UI_ACCENT, 0.15f));
  DrawRectangleLinesEx(Rectangle{x0, y0, w, h}, 1, UI_ACCENT);
  EndScissorMode();
}

void draw_parts_in(Instance *root) {
  if (!root) return;
  inst_walk_from(root, [](Instance *p) {
    if (p->is_part && p->transparency < 1) draw_part(p);
  });
}

// Gives a point 3 above the top of the first SpawnLocation found, root included: one at y 0.5 with
// height 1 gives 4. Rotation is not considered. Without one it answers 0 and leaves out as it was.
int find_spawn_top(Instance *root, float out[3]) {
  if (!root) return 0;
  const Instance *found = nullptr;
  auto is_spawn = [](const Instance *p) { return p->is_part && strcmp(p->class_name, "SpawnLocation") == 0; };
  if (is_spawn(root)) {
    found = root;
  } else {
    inst_walk_below(root, [&](Instance *c) {
      if (!is_spawn(c)) return 1;
      found = c;
      return -1;
    });
  }
  if (!found) return 0;
  out[0] = found->position[0];
  out[1] = found->position[1] + found->size[1] / 2 + 3;
  out[2] = found->position[2];
  return 1;
}

// Places an object of the given height where the middle of the view meets a part, resting on the
// hit point. A hit at y 2.3 rounds to 2.5, so height 4 puts the centre at 4.5.
Vector3 spawn_point(float height) {
  auto half = [](float y) { return std::round(2 * y) / 2; };
  if (engine_is_2d()) return Vector3{std::round(g_sel.cam2dX), half(g_sel.cam2dY) + height / 2, 0};
  const StudioState &s = g_studio;
  Ray ray = GetScreenToWorldRayEx(Vector2{s.viewTexW / 2.0f, s.viewTexH / 2.0f}, s.cam, s.viewTexW, s.viewTexH);
  const float o[3] = {ray.position.x, ray.position.y, ray.position.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  // Both the reach and the fallback: with no part nearer than 60, the object goes 60 along the
  // ray.
  float best = 60;
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  for (int i = 0; i < n; i++) {
    float lo[3], hi[3];
    part_aabb(parts[i], lo, hi);
    // The ray is inside the box between t0 and t1. Each axis narrows that span, and an empty span
    // is a miss.
    float t0 = -1e30f, t1 = 1e30f;
    bool hit = true;
    for (int k = 0; k < 3 && hit; k++) {
      // A ray parallel to this pair of faces can't be divided by d[k]; it can hit only if it
      // starts between them.
      if (std::fabs(d[k]) < 1e-8f) {
        hit = o[k] >= lo[k] && o[k] <= hi[k];
        continue;
      }
      float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a), t1 = std::min(t1, b);
      hit = t0 <= t1;
    }
    if (!hit || t1 < 0) continue;
    // When the camera is inside the box, t0 is not positive, so the point where the ray leaves is
    // used.
    float t = t0 > 0 ? t0 : t1;
    if (t < best) best = t;
  }
  return Vector3{std::round(o[0] + d[0] * best), half(o[1] + d[1] * best) + height / 2, std::round(o[2] + d[2] * best)};
}
