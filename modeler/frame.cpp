// frame.cpp - The modeler's frame: while the modeler is open it takes the studio's view area and
// modeler_frame, called once per frame, draws all of it and takes its input in the same pass: the
// top bar (name, modes, tools, switches, Done and Close), the 3D view rendered into a texture, its
// overlays and status lines. The camera orbits camTarget at camYaw, camPitch and camDist.
#include "modeler.h"
#include "view.h"

#include "gui.h" // g_ui_scale, g_ui_scaling, gui_scaling_suspend/restore
#include "raymath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kModeLabels[5] = {"Object (1)", "Vertex (2)", "Edge (3)", "Face (4)", "Sculpt (5)"};
constexpr const char *kToolLabels[3] = {"Move (G)", "Scale (S)", "Rotate (R)"};

// The preset views: the orbit angles each button sets (target and distance stay). "Top" stops at
// pitch 1.5, short of straight down, where the orbit's up vector would be undefined.
struct PresetView {
  const char *label;
  float yaw, pitch;
};
constexpr PresetView kViews[4] = {{"Front", 0, 0}, {"Side", 1.5707964f, 0}, {"Top", 0, 1.5f}, {"3D", 0.6f, 0.45f}};

constexpr Color kBarFill = {44, 44, 47, 255};
constexpr Color kBarLine = {24, 24, 26, 255};
constexpr Color kLabel = {135, 135, 140, 255};
constexpr Color kText = {222, 222, 222, 255};
constexpr Color kFieldFill = {28, 28, 30, 255};
constexpr Color kFocus = {48, 140, 230, 255};
constexpr Color kViewClear = {58, 60, 66, 255};
constexpr Color kMessage = {255, 214, 120, 255};

constexpr const char *kSculptNote = "Sculpt: drag on the model. Not enough points to shape? Press Add detail (in the panel).";
constexpr const char *kNameStays = "The name stays (other MeshParts use this model's file).";
constexpr const char *kCloseSure = "Close without saving? Press Close again (or Done to keep it).";

// A message is shown, and a pending Close warning kept, this long after it was set.
constexpr double kMessageSeconds = 6;

// The view rectangle of preset button i.
Rectangle view_button(int i) {
  const Rectangle &v = g_view.view;
  return {v.x + v.width - 214 + i * 52, v.y + v.height - 32, 48, 26};
}

// Step 7: the view texture, made again only when the view's whole-unit size or the interface
// scale changed (making one every frame would cost an upload every frame).
void frame_texture() {
  ViewState &v = g_view;
  const int w = (int)v.view.width, h = (int)v.view.height;
  if (v.rt.id && w == v.rtW && h == v.rtH && g_ui_scale == v.rtScale) return;
  if (v.rt.id) UnloadRenderTexture(v.rt);
  v.rt = LoadRenderTexture((int)(w * g_ui_scale), (int)(h * g_ui_scale));
  v.rtW = w, v.rtH = h, v.rtScale = g_ui_scale;
}

// Step 9: the camera from the orbit state.
void frame_camera() {
  const ModelState &m = g_model;
  const float cp = cosf(m.camPitch);
  Vector3 off = {cp * sinf(m.camYaw), sinf(m.camPitch), cp * cosf(m.camYaw)};
  g_view.cam.target = m.camTarget;
  g_view.cam.position = Vector3Add(m.camTarget, Vector3Scale(off, m.camDist));
  g_view.cam.up = {0, 1, 0};
  g_view.cam.fovy = 50;
  g_view.cam.projection = CAMERA_PERSPECTIVE;
}

// Step 15: the scene into the texture. The interface scaling must not apply inside it.
void frame_render() {
  const ModelState &m = g_model;
  gui_scaling_suspend();
  BeginTextureMode(g_view.rt);
  ClearBackground(kViewClear);
  BeginMode3D(g_view.cam);
  ref_draw();
  DrawGrid(40, 1);
  DrawLine3D({-20, 0.001f, 0}, {20, 0.001f, 0}, {200, 70, 70, 200});
  DrawLine3D({0, 0.001f, -20}, {0, 0.001f, 20}, {70, 110, 220, 200});
  if (m.mirrorX) DrawLine3D({0, -10, 0}, {0, 10, 0}, {200, 70, 70, 160});
  draw_mesh();
  if (m.mode == MODE_SCULPT) draw_brush_ring();
  else if (g_view.gizmoLen > 0) gizmo_draw();
  EndMode3D();
  EndTextureMode();
  gui_scaling_restore();
}

// The triangles the model file will hold: every face of a solid object (hidden ones too) as a fan.
int frame_triangles() {
  const ModelState &m = g_model;
  int n = 0;
  for (int32_t f = 0; f < m.nf; f++)
    if (!m.objNeg[face_object(f)]) n += m.F[f].n - 2;
  return n;
}

// Step 16: the texture into the view, upright, and the overlays clipped to the view.
void frame_overlays() {
  const ModelState &m = g_model;
  const ViewState &v = g_view;
  const Rectangle src = {0, 0, (float)v.rt.texture.width, -(float)v.rt.texture.height};
  DrawTexturePro(v.rt.texture, src, v.view, {0, 0}, 0, WHITE);

  Rectangle clip = {floorf(v.view.x), floorf(v.view.y), floorf(v.view.width), floorf(v.view.height)};
  if (g_ui_scaling) {
    const float s = g_ui_scale;
    BeginScissorMode((int)floorf(clip.x * s), (int)floorf(clip.y * s), (int)ceilf(clip.width * s),
                     (int)ceilf(clip.height * s));
  } else {
    BeginScissorMode((int)clip.x, (int)clip.y, (int)clip.width, (int)clip.height);
  }
  if (m.mode == MODE_VERTEX) draw_dots();
  if (v.boxing) pick_draw_box();
  input_draw_knife();
  if (v.dragAxis >= 0) gizmo_draw_readout();

  char line[64];
  const int tris = frame_triangles();
  snprintf(line, sizeof line, "%d triangles%s", tris, m.xray ? "   X-ray" : "");
  modeler_text(line, v.view.x + 10, v.view.y + v.view.height - 24, m.FSZ - 2,
               tris > 10000 ? Color{240, 140, 90, 255} : kLabel);

  const char *hint;
  if (m.mode == MODE_SCULPT)
    hint = "Left-drag: sculpt   Ctrl: the other way   Shift: smooth   [ ]: brush size   Right-drag: turn";
  else if (m.knifeOn)
    hint = "Knife: drag a line across the faces   Right-click or Esc: stop";
  else if (v.view.width > 760)
    hint = "Right-click: shapes and tools   Right-drag: turn   Middle-drag or Shift+right-drag: slide   Wheel: zoom   "
           "Alt+click: loop";
  else
    hint = "Right-click: shapes, tools   Right-drag: turn   Wheel: zoom";
  modeler_text(hint, v.view.x + 10, v.view.y + 8, m.FSZ - 3, {210, 210, 214, 255});

  if (m.msg[0] && GetTime() - m.msgAt < kMessageSeconds)
    modeler_text(m.msg, v.view.x + 10, v.view.y + 28, m.FSZ - 1, kMessage);
  EndScissorMode();
}

// The name field (top bar item 3). Only a new model's name can change: the file of a model in the
// game is what its MeshParts name.
void frame_name_field(float x, float y) {
  ModelState &m = g_model;
  const Rectangle r = {x + 54, y + 6, 150, 26};
  const float size = m.FSZ - 1;
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && g_view.mouseOk) {
    const int in = over(r);
    if (!m.isNewModel) {
      m.nameFocus = 0;
      if (in) model_msg(kNameStays);
    } else {
      m.nameFocus = in;
    }
  }
  if (m.nameFocus) {
    // Typing goes to the field whether or not the studio gives the keyboard.
    size_t len = strlen(m.nameBuf);
    for (int c = GetCharPressed(); c > 0; c = GetCharPressed()) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (ok && len < MODEL_NAME - 1) m.nameBuf[len++] = (char)c, m.nameBuf[len] = 0;
    }
    if ((IsKeyPressed(KEY_BACKSPACE) || IsKeyPressedRepeat(KEY_BACKSPACE)) && len > 0) m.nameBuf[--len] = 0;
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || IsKeyPressed(KEY_ESCAPE)) m.nameFocus = 0;
  }
  DrawRectangleRec(r, kFieldFill);
  DrawRectangleLinesEx(r, 1, m.nameFocus ? kFocus : kBarLine);
  modeler_text(m.nameBuf, x + 60, y + 11, size, kText);
  if (m.nameFocus && ((long long)floor(GetTime() * 2)) % 2 == 1)
    DrawRectangleRec({x + 61 + modeler_text_w(m.nameBuf, size), y + 11, 1, m.FSZ}, kText);
}

// Step 17: the top bar. Returns 1 when Done saved the model, 0 when Close closed it, -1 when the
// frame goes on.
int frame_top_bar(char *pathBuf, int pathSize, int *isNew) {
  ModelState &m = g_model;
  ViewState &v = g_view;
  const float x = v.area.x, y = v.area.y, w = v.area.width, T = v.topH;
  DrawRectangleRec({x, y, w, T}, kBarFill);
  DrawRectangleRec({x, y + T - 1, w, 1}, kBarLine);
  modeler_text("Name", x + 8, y + 11, m.FSZ - 1, kLabel);
  frame_name_field(x, y);

  for (int i = 0; i < 5; i++)
    if (button({x + 214 + i * 86.0f, y + 6, 84, 26}, kModeLabels[i], m.mode == i)) {
      m.mode = i;
      m.knifeOn = 0, m.knifeDrag = 0;
      if (i == MODE_SCULPT) model_msg(kSculptNote);
    }

  // The tools' row: beside the modes when the bar is one row, else the second row.
  const float rowY = T == 38 ? y + 6 : y + 38;
  const float toolX = T == 38 ? x + 654 : x + 8;
  for (int i = 0; i < 3; i++)
    if (button({toolX + i * 84.0f, rowY, 82, 26}, kToolLabels[i], m.tool == i && m.mode != MODE_SCULPT)) {
      m.tool = i;
      if (m.mode == MODE_SCULPT) m.mode = MODE_OBJECT;
    }
  const float mirrorX = toolX + 2 * 84 + 82 + 10;
  if (button({mirrorX, rowY, 82, 26}, "Mirror X", m.mirrorX)) m.mirrorX = !m.mirrorX;
  if (button({mirrorX + 84, rowY, 60, 26}, "Snap", m.snapOn)) m.snapOn = !m.snapOn;
  if (button({mirrorX + 84 + 62, rowY, 62, 26}, "X-ray", m.xray)) m.xray = !m.xray;

  // The open menu is drawn over the preset view buttons; a press on it is the menu's.
  for (int i = 0; i < 4; i++)
    if (button(view_button(i), kViews[i].label, 0) && !menu_covers(v.mouse))
      m.camYaw = kViews[i].yaw, m.camPitch = kViews[i].pitch;

  const int ctrl = IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL);
  const int done = button({x + w - 172, rowY, 80, 26}, "Done", 0);
  if (done || (v.keyboardGiven && ctrl && IsKeyPressed(KEY_ENTER))) {
    // A gesture under way ends first: saving reads the model as it stands.
    input_reset();
    int fresh = 0;
    if (finished(pathBuf, pathSize, &fresh)) {
      if (isNew) *isNew = fresh;
      return 1;
    }
  }
  if (button({x + w - 88, rowY, 80, 26}, m.closeSure ? "Sure?" : "Close", 0)) {
    if (m.changed && !m.closeSure) {
      m.closeSure = 1;
      model_msg(kCloseSure);
    } else {
      input_reset();
      ref_unload();
      m.isOpen = 0;
      m.nameFocus = 0;
      return 0;
    }
  }
  if (m.closeSure && GetTime() - m.msgAt > kMessageSeconds) m.closeSure = 0;
  return -1;
}

// The studio's interface font, or the layer's default one before the studio handed one in.
Font modeler_font() { return g_model.uiFont.texture.id ? g_model.uiFont : GetFontDefault(); }

} // namespace

void modeler_text(const char *text, float x, float y, float size, Color color) {
  DrawTextEx(modeler_font(), text, {x, y}, size, 0, color);
}

float modeler_text_w(const char *text, float size) { return MeasureTextEx(modeler_font(), text, size, 0).x; }

void cam_zoom(float wheel) {
  ModelState &m = g_model;
  if (wheel > 0) m.camDist *= 0.88f;
  else if (wheel < 0) m.camDist *= 1.14f;
  m.camDist = Clamp(m.camDist, 0.5f, 500);
}

void cam_orbit(Vector2 d) {
  ModelState &m = g_model;
  m.camYaw -= d.x * 0.008f;
  m.camPitch = Clamp(m.camPitch + d.y * 0.008f, -1.5f, 1.5f);
}

// The model follows the mouse: the target moves against the drag along the view's right and up.
void cam_pan(Vector2 d) {
  ModelState &m = g_model;
  const Vector3 f = Vector3Normalize(Vector3Subtract(g_view.cam.target, g_view.cam.position));
  const Vector3 r = Vector3Normalize(Vector3CrossProduct(f, {0, 1, 0}));
  const Vector3 u = Vector3CrossProduct(r, f);
  const float s = 0.0018f * m.camDist;
  m.camTarget = Vector3Add(m.camTarget, Vector3Add(Vector3Scale(r, -d.x * s), Vector3Scale(u, d.y * s)));
}

int frame_on_views(Vector2 p) {
  for (int i = 0; i < 4; i++)
    if (CheckCollisionPointRec(p, view_button(i))) return 1;
  return 0;
}

void modeler_view_unload() {
  ViewState &v = g_view;
  if (v.rt.id) UnloadRenderTexture(v.rt);
  v.rt = RenderTexture2D{};
  v.rtW = v.rtH = 0;
  v.rtScale = 0;
  ref_unload();
}

int modeler_frame(Rectangle rect, int mouse, int keyboard, char *pathBuf, int pathSize, int *isNew) {
  ModelState &m = g_model;
  ViewState &v = g_view;
  // 1-3: the modifiers, the top bar's rows; nothing at all while closed.
  v.ctrl = IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL);
  v.shift = IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT);
  v.alt = IsKeyDown(KEY_LEFT_ALT) || IsKeyDown(KEY_RIGHT_ALT);
  v.topH = rect.width >= 1306 ? 38 : 70;
  v.area = rect;
  if (!m.isOpen) return 0;
  // 4: a numeric field that was not drawn in the last frame loses its focus.
  numfield_frame_start();

  // 5-6: what the modeler may take, and the view left of the side panel.
  v.mouseOk = mouse;
  v.keyboardGiven = keyboard;
  v.keysOk = keyboard && !m.nameFocus && g_panel.numFocus < 0;
  v.mouse = GetMousePosition();
  v.view = {rect.x, rect.y + v.topH, rect.width - MODELER_PANEL_W, rect.height - v.topH};
  if (v.view.width < 50 || v.view.height < 50) return 0;

  // 7-11: the texture, dropped files, the camera, the gizmo, the hidden-vertex marks.
  frame_texture();
  ref_drops();
  frame_camera();
  gizmo_place();
  v.hiddenPts = hidden_points();

  // 12-14: the input.
  if (v.mouseOk && CheckCollisionPointRec(v.mouse, v.view)) input_mouse();
  input_gestures();
  if (v.keysOk) input_keys();

  // 15-16: the scene and the view with its overlays.
  frame_render();
  frame_overlays();
  v.hiddenPts.clear();

  // 17: the top bar, which may save or close.
  const int r = frame_top_bar(pathBuf, pathSize, isNew);
  if (r >= 0) return r;
  // 18-19: the side panel; the context menu.
  side_panel();
  if (v.menuOpen) draw_menu();
  return 0;
}
