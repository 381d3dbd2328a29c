// gui_billboards.cpp - BillboardGuis: GUI children shown on the screen at the projected position
// of a part, an attachment or a model, sized partly in studs and partly in pixels, hidden behind
// the camera, beyond MaxDistance or (unless AlwaysOnTop) behind a part.
#include "gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame.h" // engine_collect_parts
#include "geom.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "values.h" // num_to_int

namespace {

constexpr int kMaxBillboards = 256;

// One billboard that passed the tests this frame.
struct BbEntry {
  Instance *gui;
  float depth;  // distance of the anchor in front of the camera along the view direction
  Rectangle rect;
  int32_t on_top;
};

// The camera's basis: view direction F, right R, up U, focal length f in pixels and the
// screen centre.
struct BbCamera {
  float pos[3], F[3], R[3], U[3];
  float f, cx, cy;
};

// Tables kept from frame to frame (not on the stack): a frame with billboards allocates nothing
// once warm.
Instance *s_found[kMaxBillboards];
std::vector<BbEntry> s_entries;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// 0 when the camera has no direction to look along (its target is its position, or a number
// is not finite).
int bb_camera(Camera3D cam, Rectangle view, BbCamera *out) {
  float d[3] = {cam.target.x - cam.position.x, cam.target.y - cam.position.y, cam.target.z - cam.position.z};
  float len = std::sqrt(dot3(d, d));
  if (!(len > 0) || !std::isfinite(len)) return 0;
  float *F = out->F, *R = out->R, *U = out->U;
  for (int k = 0; k < 3; k++) F[k] = d[k] / len;
  float H = std::sqrt(F[0] * F[0] + F[2] * F[2]);
  if (H >= 0.0001f) {
    R[0] = -F[2] / H, R[1] = 0, R[2] = F[0] / H;
  } else { // looking straight up or down
    R[0] = 1, R[1] = 0, R[2] = 0;
  }
  U[0] = -R[2] * F[1];
  U[1] = R[2] * F[0] - R[0] * F[2];
  U[2] = R[0] * F[1];
  out->pos[0] = cam.position.x, out->pos[1] = cam.position.y, out->pos[2] = cam.position.z;
  out->f = (view.height / 2) / std::tan(cam.fovy * PI / 180 / 2);
  out->cx = view.x + view.width / 2;
  out->cy = view.y + view.height / 2;
  return 1;
}

// A Vector3 property's three numbers (zeros when absent).
void vec3_of(const Instance *inst, int id, float out[3]) {
  const PropSlot *s = prop_get(inst, id);
  for (int k = 0; k < 3; k++) out[k] = s ? (float)s->v[k] : 0;
}

// The first child of inst that is a part, or null.
Instance *first_part_child(const Instance *inst) {
  for (int32_t i = 0; i < inst->child_count; i++)
    if (inst->children[i]->is_part) return inst->children[i];
  return nullptr;
}

// The anchor's world position: a part's Position, an Attachment's Position in its part's frame,
// a Model's PrimaryPart (else its first part child); the origin otherwise.
void anchor_of(const Instance *adornee, float out[3]) {
  static int pos_id = -1, primary_id = -1;
  if (pos_id < 0) {
    pos_id = prop_intern("Position");
    primary_id = prop_intern("PrimaryPart");
  }
  out[0] = out[1] = out[2] = 0;
  const Instance *part = nullptr;
  if (adornee->is_part) {
    part = adornee;
  } else if (inst_isa(adornee, "Attachment")) {
    const Instance *p = adornee->parent;
    if (p && p->is_part) {
      float local[3];
      vec3_of(adornee, pos_id, local);
      Mat3 R;
      geom_rot_matrix(p->orientation, &R);
      geom_to_world(out, &R, p->position, local);
    }
    return;
  } else {
    const Instance *primary = P_inst(adornee, primary_id);
    part = primary && primary->is_part ? primary : first_part_child(adornee);
  }
  if (part) memcpy(out, part->position, sizeof(float) * 3);
}

// 1 when inst is own or lies inside it.
int inside(const Instance *inst, const Instance *own) {
  for (; inst; inst = inst->parent)
    if (inst == own) return 1;
  return 0;
}

// 1 when a part of World other than the billboard's own object blocks the ray from the camera
// along dir up to maxd.
int occluded(const BbCamera &cam, const float dir[3], float maxd, const Instance *own) {
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  for (int i = 0; i < n; i++) {
    const Instance *p = parts[i];
    if (!(p->transparency < 0.95f)) continue;
    float t, normal[3];
    if (!geom_ray_part(p, cam.pos, dir, maxd, &t, normal)) continue;
      if (!inside(p, own)) return 1;
  }
  return 0;
}

// Projects one billboard; 0 when it shows nothing this frame.
int place_billboard(Instance *gui, const BbCamera &cam, BbEntry *e) {
  static int adornee_id = -1, enabled_id, so_id, sows_id, eo_id, size_id, sizeoff_id, maxd_id, top_id;
  if (adornee_id < 0) {
    adornee_id = prop_intern("Adornee");
    enabled_id = prop_intern("Enabled");
    so_id = prop_intern("StudsOffset");
    sows_id = prop_intern("StudsOffsetWorldSpace");
    eo_id = prop_intern("ExtentsOffset");
    size_id = prop_intern("Size");
    sizeoff_id = prop_intern("SizeOffset");
    maxd_id = prop_intern("MaxDistance");
    top_id = prop_intern("AlwaysOnTop");
  }
  if (gui->destroyed) return 0;
  Instance *adornee = P_inst(gui, adornee_id);
  if (!adornee) adornee = gui->parent;
  if (!adornee || adornee->destroyed || !P_bool(gui, enabled_id)) return 0;
  if (!adornee->is_part && !inst_isa(adornee, "Attachment") && !inst_isa(adornee, "Model")) return 0;

  float P[3], so[3], sows[3];
  anchor_of(adornee, P);
  vec3_of(gui, so_id, so);
  vec3_of(gui, sows_id, sows);
  // StudsOffset is in camera space: right, up, towards the camera.
  for (int k = 0; k < 3; k++) P[k] += sows[k] + so[0] * cam.R[k] + so[1] * cam.U[k] - so[2] * cam.F[k];
  if (adornee->is_part) {
    float eo[3];
    vec3_of(gui, eo_id, eo);
    for (int k = 0; k < 3; k++) P[k] += eo[k] * adornee->size[k] / 2;
  }
  float D[3] = {P[0] - cam.pos[0], P[1] - cam.pos[1], P[2] - cam.pos[2]};
  float depth = dot3(D, cam.F);
  if (!(depth >= 0.1f)) return 0;
  float dist = std::sqrt(dot3(D, D));
  if (dist > P_num(gui, maxd_id)) return 0;
  e->on_top = P_bool(gui, top_id);
  if (!e->on_top && dist >= 0.01f) {
    const Instance *own = adornee->is_part ? adornee->parent : adornee;
    float dir[3] = {D[0] / dist, D[1] / dist, D[2] / dist};
    if (occluded(cam, dir, dist - 0.5f, own)) return 0;
  }
  float sx = cam.cx + dot3(D, cam.R) * cam.f / depth;
  float sy = cam.cy - dot3(D, cam.U) * cam.f / depth;
  const PropSlot *size = prop_get(gui, size_id);
  double w = 0, h = 0;
  if (size) {
    w = size->v[0] * cam.f / depth + size->v[1];
    h = size->v[2] * cam.f / depth + size->v[3];
  }
  const PropSlot *off = prop_get(gui, sizeoff_id);
  double ox = off ? off->v[0] : 0, oy = off ? off->v[1] : 0;
  e->gui = gui;
  e->depth = depth;
  e->rect = {(float)(sx - w / 2 + ox * w), (float)(sy - h / 2 - oy * h), (float)w, (float)h};
  return 1;
}

} // namespace

void gui_layout_billboards(Camera3D camera, Rectangle view, int studio) {
  static int clips_id = -1, zb_id = -1;
  if (clips_id < 0) {
    clips_id = prop_intern("ClipsDescendants");
    zb_id = prop_intern("ZIndexBehavior");
  }
  g_gui.studioMode = studio;
  if (!g_engine.workspace) return;
  BbCamera cam;
  if (!bb_camera(camera, view, &cam)) return;
  int n = gui_find_class(g_engine.workspace, "BillboardGui", s_found, 0, kMaxBillboards);
  n = gui_find_class(studio ? engine_service("Screens") : engine_player_gui(), "BillboardGui", s_found, n,
                     kMaxBillboards);

  // Every billboard is projected before any is laid out: layout may run change handlers, and
  // the parts list of the occlusion test is only valid until the engine collects it again.
  s_entries.clear();
  for (int i = 0; i < n; i++) {
    BbEntry e;
    if (place_billboard(s_found[i], cam, &e)) s_entries.push_back(e);
  }
  // Farthest first, so nearer billboards draw over farther ones.
  std::sort(s_entries.begin(), s_entries.end(), [](const BbEntry &a, const BbEntry &b) { return a.depth > b.depth; });
  for (const BbEntry &e : s_entries) layout_keep(e.gui);
  for (size_t i = 0; i < s_entries.size(); i++) {
    const BbEntry &e = s_entries[i];
    if (e.gui->destroyed) continue;
    Rectangle clip = P_bool(e.gui, clips_id) ? e.rect : view;
    int global_z = num_to_int(P_num(e.gui, zb_id)) == 0;
    layout_children(e.gui, e.rect, 1.0f, clip, 1, global_z, (e.on_top ? 900 : 100) + (int)i);
  }
}
