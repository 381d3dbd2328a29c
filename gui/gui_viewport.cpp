// gui_viewport.cpp - ViewportFrame pictures: the parts under a ViewportFrame rendered into a texture of its own, seen by its camera in its light.
#include "gui.h"

#include "geom.h"
#include "instance.h"
#include "parts.h"
#include "props.h"
#include "render.h"
#include "rlgl.h"
#include "world.h"

#include <algorithm>
#include <cmath>

namespace {

// A picture is at most this many pixels a side; a larger frame stretches it over its box.
constexpr int kPictureLimit = 1024;

struct VpIds {
  int camera, cframe, fov, ambient, lightColor, lightDir;
};

const VpIds &vp_ids() {
  static const VpIds ids = {prop_intern("CurrentCamera"), prop_intern("CFrame"),     prop_intern("FieldOfView"),
                            prop_intern("Ambient"),       prop_intern("LightColor"), prop_intern("LightDirection")};
  return ids;
}

// Calls f for every part among root's descendants, depth first, parents before their children.
template <typename F> void vp_parts(Instance *root, F f) {
  inst_walk_below(root, [&](Instance *i) {
    if (i->is_part) f(i);
    return 1;
  });
}

// The slot holding serial, else the first free one, else null (all 16 taken by other frames).
GuiViewport *vp_slot(int32_t serial) {
  GuiViewport *free = nullptr;
  for (GuiViewport &s : g_gui.vps) {
    if (s.serial == serial) return &s;
    if (!free && s.serial == 0) free = &s;
  }
  return free;
}

void vp_release(GuiViewport *s) {
  if (s->target.id != 0) UnloadRenderTexture(s->target);
  *s = GuiViewport{};
}

bool finite_all(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The frame's camera: its CurrentCamera's CFrame and FieldOfView when it has them, else a view
// that frames every part under it (from (1.8, 1, -2.4) at the origin when there is none).
Camera3D vp_camera(Instance *frame) {
  const VpIds &id = vp_ids();
  Camera3D cam{};
  cam.up = {0, 1, 0};
  cam.fovy = 70;
  cam.projection = CAMERA_PERSPECTIVE;
  Instance *camera = P_inst(frame, id.camera);
  const PropSlot *cf = camera ? prop_get(camera, id.cframe) : nullptr;
  if (cf && cf->array && cf->count >= 12 && finite_all(cf->array, 12)) {
    // Position, then the rotation by rows: the camera looks along its negative Z column, and
    // its Y column is up.
    const float *m = cf->array;
    cam.position = {m[0], m[1], m[2]};
    cam.target = {m[0] - m[5], m[1] - m[8], m[2] - m[11]};
    cam.up = {m[4], m[7], m[10]};
    if (const PropSlot *fov = prop_get(camera, id.fov); fov && std::isfinite(fov->v[0]))
      cam.fovy = static_cast<float>(fov->v[0]);
    return cam;
  }
  float lo[3] = {}, hi[3] = {};
  bool any = false;
  vp_parts(frame, [&](Instance *part) {
    float plo[3], phi[3];
    part_aabb(part, plo, phi);
    for (int c = 0; c < 3; c++) {
      lo[c] = any ? std::min(lo[c], plo[c]) : plo[c];
      hi[c] = any ? std::max(hi[c], phi[c]) : phi[c];
    }
    any = true;
  });
  if (!any) {
    cam.position = {1.8f, 1.0f, -2.4f};
    return cam;
  }
  Vector3 m = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  float e = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  cam.position = {m.x + 0.9f * e, m.y + 0.5f * e, m.z - 1.2f * e};
  cam.target = m;
  return cam;
}

// A colour channel of a world as light: not a number counts as 0.
float channel(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// The world light for the frame's scene: the default light with the frame's Ambient (x 0.78),
// LightColor (x 0.7) and a sun shining along LightDirection.
void vp_light(const Instance *frame) {
  const VpIds &id = vp_ids();
  render_default_light(&g_wl);
  if (const PropSlot *a = prop_get(frame, id.ambient))
    for (int c = 0; c < 3; c++) g_wl.ambient[c] = channel(a->v[c]) * 0.78f;
  if (const PropSlot *l = prop_get(frame, id.lightColor))
    for (int c = 0; c < 3; c++) g_wl.sunColor[c] = channel(l->v[c]) * 0.7f;
  if (const PropSlot *d = prop_get(frame, id.lightDir)) {
    double len = std::sqrt(d->v[0] * d->v[0] + d->v[1] * d->v[1] + d->v[2] * d->v[2]);
    if (len > 0.00001 && std::isfinite(len))
      for (int c = 0; c < 3; c++) g_wl.sunDir[c] = static_cast<float>(-d->v[c] / len);
  }
}

// A side of the picture in pixels: the node's side truncated, at most 1024; 0 when the side is
// under 2 pixels (or not a number), which leaves the frame without a picture.
int picture_side(float side) {
  if (!(side >= 2)) return 0;
  return side >= kPictureLimit ? kPictureLimit : static_cast<int>(side);
}

} // namespace

const RenderTexture2D *vp_render(const GuiNode *node) {
  if (!node || !node->instance) return nullptr;
  Instance *frame = node->instance;
  int w = picture_side(node->rect.width), h = picture_side(node->rect.height);
  if (w == 0 || h == 0) return nullptr;
  GuiViewport *slot = vp_slot(frame->serial);
  if (!slot) return nullptr;
  if (slot->target.id == 0 || slot->width != w || slot->height != h) {
    if (slot->target.id != 0) UnloadRenderTexture(slot->target);
    slot->target = LoadRenderTexture(w, h);
    if (slot->target.id != 0) SetTextureFilter(slot->target.texture, TEXTURE_FILTER_BILINEAR);
    slot->width = w;
    slot->height = h;
  }
  slot->serial = frame->serial;
  slot->used = 1;
  if (slot->target.id == 0) return nullptr;

  Camera3D camera = vp_camera(frame);
  rlDrawRenderBatchActive();
  gui_scaling_suspend(); // the studio's interface scale must not apply inside the picture
  BeginTextureMode(slot->target);
  ClearBackground(Color{0, 0, 0, 0});
  begin_3d_aspect(camera, static_cast<float>(w) / static_cast<float>(h));
  WorldLight world = g_wl;
  vp_light(frame);
  vp_parts(frame, [](Instance *part) { draw_part(part); });
  rlDrawRenderBatchActive();
  g_wl = world;
  EndMode3D();
  EndTextureMode();
  gui_scaling_restore();
  return &slot->target;
}

void vp_begin() {
  for (GuiViewport &s : g_gui.vps) {
    if (s.serial != 0 && !s.used) vp_release(&s);
    s.used = 0;
  }
}

void vp_shutdown() {
  for (GuiViewport &s : g_gui.vps) vp_release(&s);
}
