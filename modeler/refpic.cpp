// refpic.cpp - The modeler's reference picture: one picture from a file (picked or dropped on the
// window) shown in the 3D view as a flat, see-through board in the front plane, the side plane or
// lying level, behind the model; and its controls in the side panel's "View" section. The picture
// belongs to the open modeler: it is never saved with the model, and Close or Done unloads it.
#include "view.h"

#include "rlgl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The platform's file picker (platform/files.h, whose name the modeler's own files.h shadows here).
int plat_pick_file(const char *title, const char *filter, char *out, int size);

RefState g_ref;

namespace {

constexpr const char *kUnreadable = "Couldn't open that picture (use a .png or .jpg).";
constexpr const char *kAdded = "Reference picture added (behind the model). Its size and see-through are under View.";
constexpr const char *kDropHint = "Drop a picture (.png or .jpg) on the 3D Model view to use it as a reference.";
constexpr const char *kNotAPicture =
    "Drop a picture (.png or .jpg) here to use it as a reference. Models go in from Studio's Import.";
constexpr const char *kPickTitle = "Pick a reference picture";
constexpr const char *kPickFilter = "Pictures (.png .jpg)|*.png;*.jpg;*.jpeg;*.bmp|All files|*.*";

// The extensions a dropped file is taken as a picture by. The comparison is exact: ".Png" is not
// among them.
constexpr const char *kPictureExts[] = {".png", ".jpg", ".jpeg", ".bmp", ".PNG", ".JPG", ".JPEG"};

constexpr const char *kPlaneLabels[3] = {"Front", "Side", "Top"};
constexpr Color kLabel = {135, 135, 140, 255};

// The plane a picture loaded now stands in: level when looking down steeply, the side plane when
// looking mostly along x, else the front plane.
int32_t plane_from_camera() {
  const ModelState &m = g_model;
  if (m.camPitch > 1) return REF_TOP;
  if (fabsf(sinf(m.camYaw)) > 0.7f) return REF_SIDE;
  return REF_FRONT;
}

void label(const char *text, float x, float y) { modeler_text(text, x, y + 4, g_model.FSZ - 2, kLabel); }

int picture_name(const char *path) {
  const char *dot = strrchr(path, '.');
  for (const char *e : kPictureExts)
    if (dot && strcmp(dot, e) == 0) return 1;
  return 0;
}

} // namespace

void ref_load(const char *path) {
  RefState &r = g_ref;
  Image img = LoadImage(path);
  if (!img.data) {
    model_msg(kUnreadable);
    return;
  }
  // The new texture is made before the old one goes, so that a picture the graphics can't take
  // (larger than its textures may be) leaves the one already loaded in place.
  Texture2D tex = LoadTextureFromImage(img);
  UnloadImage(img);
  if (!tex.id) {
    model_msg(kUnreadable);
    return;
  }
  if (r.refOn) UnloadTexture(r.refTex);
  r.refTex = tex;
  SetTextureFilter(r.refTex, TEXTURE_FILTER_BILINEAR);
  r.refOn = 1;
  r.refPlane = plane_from_camera();
  model_msg(kAdded);
}

void ref_pick() {
  char path[1024] = "";
  if (plat_pick_file(kPickTitle, kPickFilter, path, sizeof path)) ref_load(path);
  else model_msg(kDropHint);
}

void ref_unload() {
  RefState &r = g_ref;
  if (r.refOn) UnloadTexture(r.refTex);
  r.refTex = Texture2D{};
  r.refOn = 0;
}

void ref_drops() {
  if (!IsFileDropped()) return;
  FilePathList list = LoadDroppedFiles();
  if (list.count > 0) {
    if (picture_name(list.paths[0])) ref_load(list.paths[0]);
    else model_msg(kNotAPicture);
  }
  UnloadDroppedFiles(list);
}

void ref_clamp() {
  RefState &r = g_ref;
  r.refSize = std::clamp(r.refSize, REF_SIZE_MIN, REF_SIZE_MAX);
  r.refAlpha = std::clamp(r.refAlpha, REF_ALPHA_MIN, 1.0f);
}

int ref_corners(Vector3 pos[4], Vector2 uv[4]) {
  const RefState &r = g_ref;
  if (!r.refOn) return 0;
  const float w = r.refSize / 2;
  const float h = r.refTex.width ? r.refSize * r.refTex.height / r.refTex.width / 2 : r.refSize / 2;
  const float y = r.refY;
  if (r.refPlane == REF_TOP) {
    const Vector3 p[4] = {{-w, y, -h}, {-w, y, h}, {w, y, h}, {w, y, -h}};
    const Vector2 t[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::copy(p, p + 4, pos), std::copy(t, t + 4, uv);
  } else if (r.refPlane == REF_SIDE) {
    const Vector3 p[4] = {{0, y - h, w}, {0, y - h, -w}, {0, y + h, -w}, {0, y + h, w}};
    const Vector2 t[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::copy(p, p + 4, pos), std::copy(t, t + 4, uv);
  } else {
    const Vector3 p[4] = {{-w, y - h, 0}, {w, y - h, 0}, {w, y + h, 0}, {-w, y + h, 0}};
    const Vector2 t[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::copy(p, p + 4, pos), std::copy(t, t + 4, uv);
  }
  return 1;
}

// Drawn first in the camera pass and without writing depth, the board never hides the grid or the
// model: whatever is drawn after it lies in front. Culling is off so that it shows from behind too.
void ref_draw() {
  Vector3 pos[4];
  Vector2 uv[4];
  if (!ref_corners(pos, uv)) return;
  const unsigned char a = (unsigned char)(std::clamp(g_ref.refAlpha, REF_ALPHA_MIN, 1.0f) * 255);
  rlDrawRenderBatchActive();
  rlDisableDepthMask();
  rlDisableBackfaceCulling();
  rlSetTexture(g_ref.refTex.id);
  rlBegin(RL_QUADS);
  rlColor4ub(255, 255, 255, a);
  for (int i = 0; i < 4; i++) {
    rlTexCoord2f(uv[i].x, uv[i].y);
    rlVertex3f(pos[i].x, pos[i].y, pos[i].z);
  }
  rlEnd();
  rlSetTexture(0);
  rlDrawRenderBatchActive();
  rlEnableBackfaceCulling();
  rlEnableDepthMask();
}

void ref_controls(float left, float *y, RefFieldFn field) {
  RefState &r = g_ref;
  *y += 34;
  if (button({left, *y, 166, 26}, r.refOn ? "Change reference picture" : "Reference picture...", 0)) ref_pick();
  *y += 30;
  if (!r.refOn) {
    modeler_text("(or drop a .png / .jpg on the view)", left, *y, g_model.FSZ - 4, kLabel);
    *y += 20;
    return;
  }
  for (int i = 0; i < 3; i++)
    if (button({left + i * 56.333f, *y, 53.333f, 24}, kPlaneLabels[i], r.refPlane == i)) r.refPlane = i;
  // The three number fields: id, label, value, decimals. A stored size or see-through is clamped.
  const struct {
    int32_t id;
    const char *label;
    float *value;
    int decimals;
  } fields[3] = {{17, "Size", &r.refSize, 1}, {18, "See-through", &r.refAlpha, 2}, {19, "Up / down", &r.refY, 2}};
  for (const auto &f : fields) {
    *y += 28;
    label(f.label, left, *y);
    if (field && field({left + 84, *y, 82, 24}, f.id, f.value, f.decimals, 1)) ref_clamp();
  }
  *y += 28;
  if (button({left, *y, 166, 26}, "Remove the picture", 0)) ref_unload();
  *y += 30;
}
