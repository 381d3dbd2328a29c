// api_camera.cpp - The camera for scripts and the presentation: projecting points, rays through pixels, the view.
#include "api_camera.h"

#include <cmath>

#include "api.h"
#include "instance.h"
#include "lauxlib.h"
#include "prelude.h"
#include "props.h"
#include "state.h"
#include "values.h"

// Turns world points into view pixels and pixels back into world rays, using a pinhole camera.
// Both directions rebuild the frame from the camera's CFrame and FieldOfView and the current view
// size on each call, so nothing goes stale when these change. The script natives and the engine
// functions go through the same two helpers and so agree on every pixel.
int32_t g_viewW = 1280, g_viewH = 720;
int32_t g_top_inset = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct CamFrame {
  float pos[3];
  float right[3], up[3], look[3];
  float focal;
};

CamFrame cam_frame(const Instance *cam) {
  static int cf_id = -1, fov_id = -1;
  CamFrame f = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0};
  double fov = 70;
  if (cam) {
    const PropSlot *slot = prop_get(cam, api_prop_id(&cf_id, "CFrame"));
    if (slot && slot->array && slot->count >= 12) {
      const float *m = slot->array;
      for (int a = 0; a < 3; a++) {
        // The rotation follows the position row by row, so each axis is a column with its floats 3
        // apart. The third column points backward, hence the minus for look.
        f.pos[a] = m[a];
        f.right[a] = m[3 + 3 * a];
        f.up[a] = m[4 + 3 * a];
        f.look[a] = -m[5 + 3 * a];
      }
    }
    fov = P_num(cam, api_prop_id(&fov_id, "FieldOfView"));
  }
  // Half the vertical angle in radians is fov * pi / 360. At 70 degrees and 720 pixels, focal is
  // 360 / 0.7002, about 514 pixels. Below 1 degree the tangent of half a degree stands in, which
  // keeps the divisor above zero.
  double t = fov >= 1 ? std::tan((fov < 120 ? fov : 120) * kPi / 360) : 0.008726868;
  f.focal = (float)(g_viewH * 0.5 / t);
  return f;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int project(const Instance *cam, const float point[3], float *x, float *y, float *depth) {
  CamFrame f = cam_frame(cam);
  float d[3] = {point[0] - f.pos[0], point[1] - f.pos[1], point[2] - f.pos[2]};
  *depth = dot3(f.look, d);
  // Written as a negation so that a NaN depth also leaves here, before the division.
  if (!(*depth > 0.01f)) {
    *x = *y = -1000000.0f;
    return 0;
  }
  *x = dot3(f.right, d) * f.focal / *depth + 0.5f * g_viewW;
  *y = 0.5f * g_viewH - dot3(f.up, d) * f.focal / *depth;
  return *x >= 0 && *x <= g_viewW && *y >= 0 && *y <= g_viewH;
}

void pixel_ray(const Instance *cam, float x, float y, float origin[3], float direction[3]) {
  CamFrame f = cam_frame(cam);
  // Inverts project: the view's centre gives a = b = 0, the look direction itself. Pixel y grows
  // downward, so b is negated.
  float a = (x - 0.5f * g_viewW) / f.focal, b = -(y - 0.5f * g_viewH) / f.focal;
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = f.look[i] + a * f.right[i] + b * f.up[i];
  float len = std::sqrt(dot3(d, d));
  for (int i = 0; i < 3; i++) {
    origin[i] = f.pos[i];
    direction[i] = len > 0 ? d[i] / len : f.look[i];
  }
}

} // namespace

int l_worldToScreen(lua_State *L) {
  Instance *cam = inst_check(L, 1);
  float point[3], x, y, depth;
  v3_check(point, L, 2);
  int on = project(cam, point, &x, &y, &depth);
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  lua_pushnumber(L, depth);
  lua_pushboolean(L, on);
  return 4;
}

int l_screenRay(lua_State *L) {
  Instance *cam = inst_check(L, 1);
  float x = (float)luaL_checknumber(L, 2), y = (float)luaL_checknumber(L, 3);
  float origin[3], direction[3];
  pixel_ray(cam, x, y, origin, direction);
  v3_push(L, origin);
  v3_push(L, direction);
  return 2;
}

int l_viewport(lua_State *L) {
  const double size[2] = {(double)g_viewW, (double)g_viewH};
  push_dt(L, "Vector2", size, 2);
  return 1;
}

int engine_world_to_screen(Instance *camera, const float point[3], float *x, float *y, float *depth) {
  return project(camera ? camera : g_engine.camera, point, x, y, depth);
}

void engine_screen_ray(Instance *camera, float x, float y, float origin[3], float direction[3]) {
  pixel_ray(camera ? camera : g_engine.camera, x, y, origin, direction);
}
