// gui_screens.cpp - The game GUI's frame start and its screen and surface containers: ScreenGuis
// laid out over the screen, SurfaceGuis laid out into render textures of their own and drawn on
// the faces of parts in the 3D world.
#include "gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api_camera.h" // g_top_inset
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "render.h" // rl_begin
#include "rlgl.h"
#include "startup.h"
#include "state.h"
#include "values.h" // num_to_int

namespace {

// One ScreenGui of the container being laid out.
struct ScreenEntry {
  Instance *gui;
  int32_t index; // among the container's children
  int32_t order; // DisplayOrder, saturated
};
std::vector<ScreenEntry> s_screens;
// The SurfaceGuis of this frame's search, and the search's stack.
Instance *s_found[GUI_SURFACES];
std::vector<Instance *> s_walk;

constexpr int kMaxScreens = 128;
constexpr int kMaxSurfaces = GUI_SURFACES;

// A layer number: base + order, kept inside the int range.
int32_t layer_of(int32_t base, int32_t order) {
  int64_t l = (int64_t)base + order;
  return (int32_t)std::clamp<int64_t>(l, INT32_MIN, INT32_MAX);
}

// ZIndexBehavior Global (0) lays the container's objects out with one z order across it.
int global_z_of(const Instance *container) {
  static int id = -1;
  if (id < 0) id = prop_intern("ZIndexBehavior");
  return num_to_int(P_num(container, id)) == 0;
}

// Lets go of the render texture of a surface slot and empties it; the slot count stays.
void surf_release(GuiSurface *s) {
  if (s->target.id) UnloadRenderTexture(s->target);
  *s = GuiSurface{};
}

} // namespace

int gui_find_class(Instance *root, const char *cls, Instance **found, int count, int max) {
  if (!root) return count;
  s_walk.clear();
  for (int32_t i = root->child_count - 1; i >= 0; i--) s_walk.push_back(root->children[i]);
  while (!s_walk.empty() && count < max) {
    Instance *inst = s_walk.back();
    s_walk.pop_back();
    if (strcmp(inst->class_name, cls) == 0) {
      found[count++] = inst;
      continue;
    }
    for (int32_t i = inst->child_count - 1; i >= 0; i--) s_walk.push_back(inst->children[i]);
  }
  return count;
}

void gui_scaling_suspend() {
  g_ui_saved = g_ui_scaling;
  g_ui_scaling = 0;
}

void gui_scaling_restore() {
  // Texture mode leaves the drawing matrix reset: the scaling goes back on it.
  if (g_ui_saved && g_ui_scale != 1.0f) {
    rlDrawRenderBatchActive();
    rlLoadIdentity();
    rlScalef(g_ui_scale, g_ui_scale, 1);
  }
  g_ui_scaling = g_ui_saved;
  g_ui_saved = 0;
}

void gui_begin() {
  layout_begin();
  for (GuiSurface &s : g_gui.surfs) s.used = 0;
  vp_begin();
}

void gui_layout_screen(Instance *container, Rectangle rect) {
  static int order_id = -1, inset_id = -1, enabled_id = -1, size_id = -1;
  if (order_id < 0) {
    order_id = prop_intern("DisplayOrder");
    inset_id = prop_intern("IgnoreGuiInset");
    enabled_id = prop_intern("Enabled");
    size_id = prop_intern("AbsoluteSize");
  }
  if (!container || container->destroyed) return;
  s_screens.clear();
  for (int32_t i = 0; i < container->child_count && (int)s_screens.size() < kMaxScreens; i++) {
    Instance *c = container->children[i];
    if (strcmp(c->class_name, "ScreenGui") != 0) continue;
    s_screens.push_back({c, i, num_to_int(P_num(c, order_id))});
  }
  std::sort(s_screens.begin(), s_screens.end(), [](const ScreenEntry &a, const ScreenEntry &b) {
    return a.order != b.order ? a.order < b.order : a.index < b.index;
  });
  // A change handler of one ScreenGui's layout may destroy another that is still to come.
  for (const ScreenEntry &e : s_screens) layout_keep(e.gui);
  for (const ScreenEntry &e : s_screens) {
    Instance *gui = e.gui;
    if (gui->destroyed || !P_bool(gui, enabled_id)) continue;
    Rectangle r = rect;
    if (g_top_inset > 0 && !P_bool(gui, inset_id)) {
      r.y += (float)g_top_inset;
      r.height -= (float)g_top_inset;
    }
    set_abs(gui, size_id, "AbsoluteSize", r.width, r.height);
    layout_children(gui, r, 1.0f, r, 1, global_z_of(gui), layer_of(1000, e.order));
  }
}

void face_frame(const Instance *part, int face, Vector3 *centre, Vector3 *u, Vector3 *v, float *width,
                float *height) {
  const float sx = part->size[0], sy = part->size[1], sz = part->size[2];
  // In the part's own frame: centre, canvas x axis (right seen from outside), canvas y axis (down).
  float c[3], a[3], b[3];
  float w, h;
  switch (face) {
  case 0: // Right
    c[0] = sx / 2, c[1] = 0, c[2] = 0, a[0] = 0, a[1] = 0, a[2] = -1, b[0] = 0, b[1] = -1, b[2] = 0, w = sz, h = sy;
    break;
  case 1: // Top
    c[0] = 0, c[1] = sy / 2, c[2] = 0, a[0] = 1, a[1] = 0, a[2] = 0, b[0] = 0, b[1] = 0, b[2] = 1, w = sx, h = sz;
    break;
  case 2: // Back
    c[0] = 0, c[1] = 0, c[2] = sz / 2, a[0] = 1, a[1] = 0, a[2] = 0, b[0] = 0, b[1] = -1, b[2] = 0, w = sx, h = sy;
    break;
  case 3: // Left
    c[0] = -sx / 2, c[1] = 0, c[2] = 0, a[0] = 0, a[1] = 0, a[2] = 1, b[0] = 0, b[1] = -1, b[2] = 0, w = sz, h = sy;
    break;
  case 4: // Bottom
    c[0] = 0, c[1] = -sy / 2, c[2] = 0, a[0] = 1, a[1] = 0, a[2] = 0, b[0] = 0, b[1] = 0, b[2] = -1, w = sx, h = sz;
    break;
  default: // Front, and any other value
    c[0] = 0, c[1] = 0, c[2] = -sz / 2, a[0] = -1, a[1] = 0, a[2] = 0, b[0] = 0, b[1] = -1, b[2] = 0, w = sx, h = sy;
    break;
  }
  Mat3 R;
  geom_rot_matrix(part->orientation, &R);
  float wc[3], wu[3], wv[3];
  geom_to_world(wc, &R, part->position, c);
  geom_dir_world(wu, &R, a);
  geom_dir_world(wv, &R, b);
  *centre = {wc[0], wc[1], wc[2]};
  *u = {wu[0], wu[1], wu[2]};
  *v = {wv[0], wv[1], wv[2]};
  *width = w;
  *height = h;
}

void gui_canvas_size(double w, double h, int32_t *cw, int32_t *ch) {
  // Each side whole, at least 4 (NaN and negative sides count as 0); a side beyond 2048 becomes
  // 2048 and the other keeps the aspect. All in double: a huge PixelsPerStud or CanvasSize from
  // a script never reaches an integer conversion out of range. The bound keeps side x 2048
  // finite, so the aspect of huge sides survives.
  auto whole = [](double x) { return std::max(std::trunc(std::isnan(x) ? 0.0 : std::min(x, 4e304)), 4.0); };
  w = whole(w);
  h = whole(h);
  if (w > 2048) {
    h = std::trunc(h * 2048 / w);
    w = 2048;
  }
  if (h > 2048) {
    w = std::trunc(w * 2048 / h);
    h = 2048;
  }
  *cw = (int32_t)std::clamp(w, 4.0, 2048.0);
  *ch = (int32_t)std::clamp(h, 4.0, 2048.0);
}

namespace {

// The slot for the SurfaceGui of serial: its own, else the first free one not used this frame,
// else a new one; -1 when all 32 are taken.
int surf_slot(int32_t serial) {
  for (int i = 0; i < g_gui.nsurfs; i++)
    if (g_gui.surfs[i].serial == serial) return i;
  for (int i = 0; i < g_gui.nsurfs; i++)
    if (!g_gui.surfs[i].used && g_gui.surfs[i].serial == 0) return i;
  if (g_gui.nsurfs < kMaxSurfaces) return g_gui.nsurfs++;
  return -1;
}

// Lays out and renders one SurfaceGui; nothing when it is disabled or has no part to sit on.
void render_surface(Instance *gui) {
  static int adornee_id = -1, enabled_id, face_id, mode_id, pps_id, canvas_id, top_id, bright_id;
  if (adornee_id < 0) {
    adornee_id = prop_intern("Adornee");
    enabled_id = prop_intern("Enabled");
    face_id = prop_intern("Face");
    mode_id = prop_intern("SizingMode");
    pps_id = prop_intern("PixelsPerStud");
    canvas_id = prop_intern("CanvasSize");
    top_id = prop_intern("AlwaysOnTop");
    bright_id = prop_intern("Brightness");
  }
  if (gui->destroyed) return;
  Instance *part = P_inst(gui, adornee_id);
  if (!part) part = gui->parent;
  if (!part || !part->is_part || part->destroyed || !P_bool(gui, enabled_id)) return;

  int32_t face = num_to_int(P_num(gui, face_id));
  Vector3 c, u, v;
  float fw, fh;
  face_frame(part, face, &c, &u, &v, &fw, &fh);
  double w = 4, h = 4;
  if (num_to_int(P_num(gui, mode_id)) == 1) {
    double pps = P_num(gui, pps_id);
    w = fw * pps;
    h = fh * pps;
  } else if (const PropSlot *cs = prop_get(gui, canvas_id)) {
    w = cs->v[0];
    h = cs->v[1];
  }
  int32_t cw, ch;
  gui_canvas_size(w, h, &cw, &ch);

  int idx = surf_slot(gui->serial);
  if (idx < 0) return;
  GuiSurface *s = &g_gui.surfs[idx];
  if (!s->target.id || s->width != cw || s->height != ch) {
    if (s->target.id) UnloadRenderTexture(s->target);
    s->target = LoadRenderTexture(cw, ch);
    if (s->target.id) SetTextureFilter(s->target.texture, TEXTURE_FILTER_BILINEAR);
    s->width = cw;
    s->height = ch;
  }
  s->serial = gui->serial;
  s->used = 1;
  s->gui = gui;
  s->part = part;
  s->face = face;
  s->on_top = P_bool(gui, top_id);
  s->brightness = (float)P_num(gui, bright_id);
  // Both are read again when the surface is drawn in the world, after handlers may have run.
  layout_keep(gui);
  layout_keep(part);

  Rectangle r = {0, 0, (float)cw, (float)ch};
  g_gui.curCanvas = idx + 1;
  layout_children(gui, r, 1.0f, r, 1, global_z_of(gui), 0);
  g_gui.curCanvas = 0;

  gui_scaling_suspend();
  BeginTextureMode(s->target);
  ClearBackground(Color{0, 0, 0, 0});
  int n = build_draw_list(idx + 1);
  for (int i = 0; i < n; i++) draw_node(g_gui.drawList[i].node);
  EndTextureMode();
  gui_scaling_restore();
}

} // namespace

void gui_render_surfaces(int studio) {
  g_gui.studioMode = studio;
  if (!g_engine.workspace) return;
  int n = gui_find_class(g_engine.workspace, "SurfaceGui", s_found, 0, kMaxSurfaces);
  n = gui_find_class(studio ? engine_service("Screens") : engine_player_gui(), "SurfaceGui", s_found, n, kMaxSurfaces);
  // A handler run by one surface's layout may destroy a SurfaceGui still to come.
  for (int i = 0; i < n; i++) layout_keep(s_found[i]);
  for (int i = 0; i < n; i++) render_surface(s_found[i]);
  for (int i = 0; i < g_gui.nsurfs; i++) {
    GuiSurface *s = &g_gui.surfs[i];
    if (s->serial && !s->used) surf_release(s);
  }
}

void gui_draw_surfaces_3d() {
  for (int i = 0; i < g_gui.nsurfs; i++) {
    const GuiSurface *s = &g_gui.surfs[i];
    if (!s->used || !s->target.id || !s->part || s->part->destroyed) continue;
    Vector3 c, u, v;
    float w, h;
    face_frame(s->part, s->face, &c, &u, &v, &w, &h);
    // u x v points into the part: the quad is lifted 0.02 studs out of it.
    Vector3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    c = {c.x - 0.02f * n.x, c.y - 0.02f * n.y, c.z - 0.02f * n.z};
    unsigned char g = 255;
    if (s->brightness > 0) g = (unsigned char)(std::min(s->brightness, 1.0f) * 255);
    Vector3 hu = {u.x * w / 2, u.y * w / 2, u.z * w / 2}, hv = {v.x * h / 2, v.y * h / 2, v.z * h / 2};
    // The canvas's top-left corner sits at -u, -v; the texture coordinates also turn the render
    // texture upright.
    const struct {
      float su, sv, tu, tv;
    } corners[4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    rlDrawRenderBatchActive();
    if (s->on_top) rlDisableDepthTest();
    rlDisableBackfaceCulling();
    rlCheckRenderBatchLimit(4);
    rl_begin(RL_QUADS, s->target.texture.id);
    rlColor4ub(g, g, g, 255);
    for (const auto &k : corners) {
      rlTexCoord2f(k.tu, k.tv);
      rlVertex3f(c.x + k.su * hu.x + k.sv * hv.x, c.y + k.su * hu.y + k.sv * hv.y, c.z + k.su * hu.z + k.sv * hv.z);
    }
    rlEnd();
    rlSetTexture(0);
    rlDrawRenderBatchActive();
    rlEnableBackfaceCulling();
    if (s->on_top) rlEnableDepthTest();
  }
}

void gui_shutdown() {
  vp_shutdown();
  for (int i = 0; i < g_gui.nsurfs; i++) surf_release(&g_gui.surfs[i]);
  g_gui.nsurfs = 0;
  g_gui.hoverSerial = g_gui.pressSerial = g_gui.press2Serial = 0;
  gui_input_reset();
  te_free(&g_gui.tbEdit); // the focused box's undo copy belongs to the game being closed
  g_gui.tbEditFor = 0;
  // The frame's holds go now, while the game whose instances they keep is still open.
  layout_begin();
}
