// view.h - The modeler's view and frame, as the files that draw it and take its input share them:
// the frame's state (the view rectangle, the camera, the render texture, what the modeler may take
// this frame), the gestures under way, the settings the side panel edits, and the calls between
// the frame, picking, the gizmo, the scene drawing and the tools that read the view.
//
// Contents (one file each under modeler/):
//   frame.cpp    modeler_frame: the order of one frame, the view texture, the camera, top bar,
//                overlays and status lines
//   input.cpp    the mouse over the view, the gestures under way, the keyboard shortcuts
//   pick.cpp     to_screen, mouse_ray, plane_hit, pick_face, visible, seg2; click, box and Alt
//                loop selection; the point where the context menu adds shapes
//   gizmo.cpp    the gizmo's place and length, drawing, hit test, drags and their readout
//   draw.cpp     the shaded model, cutters, X-ray, highlight, wireframe, vertex dots, brush ring
//   sculpt.cpp   the sculpt brushes and their strokes
//   colour.h     the colour picker's model, shared with the studio's property rows
//   paint.cpp    painting the selected faces
//   cuts.cpp     the knife (with the loop cut, which needs no view)
//   widgets.cpp  hit test, button, section header, numeric and hex fields, the colour picker
//   panel.cpp    the side panel and its sections
//   refpic.cpp   the reference picture: loading, its board, dropped files, its View controls
//   menu.cpp     the right-click menu and its submenus
//
// Everything runs on the studio's one thread, inside modeler_frame.
#pragma once

#include "colour.h"
#include "model.h"

#include <cstdint>
#include <vector>

// The side panel's width on the right of the modeler's area, in interface units.
constexpr float MODELER_PANEL_W = 186;

struct ViewState {
  // ---- The frame (frame.cpp) ----
  Rectangle area{};       // the studio's view area given to modeler_frame this frame
  Rectangle view{};       // the 3D view of this frame (interface units)
  float topH = 38;        // the top bar's height: 38 (one row) or 70 (two rows)
  RenderTexture2D rt{};   // the view is rendered into it
  int32_t rtW = 0, rtH = 0; // its size in whole interface units
  float rtScale = 0;      // the interface scale rt was made for
  Camera3D cam{};         // made from g_model's camTarget, camYaw, camPitch, camDist each frame
  int32_t keysOk = 0, mouseOk = 0; // the modeler may take the keyboard / the mouse this frame
  int32_t keyboardGiven = 0; // the studio leaves the keyboard (Ctrl+Enter saves even from the name field)
  Vector2 mouse{};        // the mouse in interface units this frame
  int ctrl = 0, shift = 0, alt = 0; // modifier keys held this frame
  std::vector<uint8_t> hiddenPts;   // this frame's hidden-vertex marks (hidden_points)

  // ---- Gestures (input.cpp, pick.cpp) ----
  Vector2 rightFrom{};    // where the right or middle button went down
  int32_t rightDrag = 0, panDrag = 0;
  int32_t boxing = 0;     // a left press began a box (or click) selection at boxA
  Vector2 boxA{};
  Vector2 knifeA{};       // start of the knife line while g_model.knifeDrag
  int32_t stroking = 0;   // a sculpt stroke is under way

  // ---- The context menu (the menu's own file; input.cpp opens it through pick.cpp) ----
  int32_t menuOpen = 0, menuSub = -1;
  Vector2 menuAt{};       // the screen point where the menu opened
  Vector3 addAt{};        // the model point where its shapes and kit parts are added

  // ---- The gizmo (gizmo.cpp); the drag tables are gizmo.cpp's own ----
  Vector3 gizmoAt{};
  float gizmoLen = 0;     // 0 = no gizmo this frame
  int32_t hotAxis = -1;   // 0 X, 1 Y, 2 Z, 3 centre, -1 none
  int32_t dragAxis = -1;  // the handle being dragged, -1 when no drag

  // ---- Sculpt brush (kept up to date by the sculpt brush; drawn by draw.cpp) ----
  Vector3 brushAt{}, brushN{0, 1, 0};
  int32_t brushHit = 0;

  // ---- Settings the side panel edits; they keep their values from one opening to the next ----
  float snapStep = 0.25f;
  float bevelW = 0.1f;
  int32_t arrCount = 3;
  Vector3 arrOff{2, 0, 0};
  int32_t spinSteps = 12;
  float spinAngle = 360;
  int32_t brush = 0;
  float brushSize = 0.6f, brushStr = 0.5f;
};

extern ViewState g_view; // defined in view.cpp

// ---- frame.cpp ----

// The status line's text is g_model.msg (model_msg sets it).
// Unloads the view texture (the studio calls it when it shuts down). Can't fail.
void modeler_view_unload();

// Text in the modeler's interface font (the studio's, handed in by modeler_open; the layer's
// default one when none was), and its width at that size.
void modeler_text(const char *text, float x, float y, float size, Color color);
float modeler_text_w(const char *text, float size);

// The camera gestures: zoom by one wheel step (its sign only), orbit and pan by a mouse movement
// of the frame in window pixels. camDist stays in 0.5..500 and camPitch in -1.5..1.5.
void cam_zoom(float wheel);
void cam_orbit(Vector2 d);
void cam_pan(Vector2 d);
// 1 when p lies on one of the preset view buttons at the view's bottom right.
int frame_on_views(Vector2 p);

// ---- widgets.cpp ----

// The side panel's own state and that of the numeric fields. Kept for the life of the program.
struct PanelState {
  uint8_t secOpen[8] = {1, 1, 1, 1, 0, 0, 0, 0}; // each section open, by id
  float sideScroll = 0;  // how far the panel is scrolled
  float sideFull = 400;  // the content height measured in the last frame
  int32_t clipOn = 0;    // over also asks for the mouse in clipR
  Rectangle clipR{};
  int32_t numFocus = -1; // the numeric field being edited
  int32_t numNext = -1;  // the field that takes the focus when it is next drawn
  char numBuf[24] = "";  // the edit text
  int32_t numFresh = 0;  // the next typed character replaces the whole edit text
  int32_t numSeen = 0;   // the focused field was drawn this frame
  float turn[3] = {};    // the "Turn by" fields, 0 after every frame
};
extern PanelState g_panel;

// The modeler's hit test: 1 when the mouse is given to the modeler this frame and lies in r (and
// in clipR while clipOn is set).
int over(Rectangle r);
// Draws a button (lit, hovered or plain) with its label centred; 1 when a left press falls on it.
int button(Rectangle r, const char *label, int lit);
// A section header at (x, *y): toggles on a click, advances *y by 26; answers the open flag.
int section(float x, float *y, int id, const char *title);
// A numeric field with that id (its place in the Tab order) on *value, shown with decimals.
// Answers 1 in the frame a typed number finite as a 32-bit float is stored into *value. A
// disabled field shows "-" and loses the focus.
int numfield(Rectangle r, int id, float *value, int decimals, int enabled);
// The hex colour field (id 41): 1 in the frame a typed colour is stored into rgb; a text that is
// no colour keeps rgb and sets the hex message.
int hexfield(Rectangle r, float rgb[3]);
// The colour picker at (x, y), w wide, on rgb: 0 nothing changed, 1 a drag changed it, 2 a change
// begins.
int colorpick(float x, float y, float w, int enabled, float rgb[3]);
// Frame step 4: a focused field that was not drawn in the last frame loses the focus unstored.
void numfield_frame_start();

// ---- panel.cpp ----

// The side panel (frame step 18) in the area's right 186 units under the top bar.
void side_panel();
// The "Color" section's content at (left, *y): the picker, hex field and the painting.
void color_section(float left, float *y);

// ---- input.cpp ----

void input_mouse();       // the mouse over the view (frame step 12)
void input_gestures();    // the gestures under way, wherever the mouse is (step 13)
void input_keys();        // the keyboard shortcuts (step 14)
void input_draw_knife();  // the knife line being dragged (step 16)
// Drops every gesture under way (a drag ends keeping what it did): the modeler closed.
void input_reset();

// ---- pick.cpp ----

Vector2 to_screen(Vector3 p);                     // a model point on the screen (interface units)
Ray mouse_ray();                                  // the ray under the mouse through the view
Vector3 plane_hit(Ray r, Vector3 q, Vector3 n);   // the ray's hit with the plane (q, n)
int32_t pick_face(Ray r, float *t);               // nearest visible face hit, or -1 with t 1e30
int visible(Vector3 p, float limit);              // in front of the eye and not behind the surface
float seg2(Vector2 p, Vector2 a, Vector2 b);      // distance from p to the segment a-b
// The camera's projection of this frame, made once for the passes that project many points; a
// point comes out exactly where to_screen puts it.
struct ScreenProj {
  Matrix vp{};           // view times projection
  float w = 1, h = 1;    // rtW, rtH
  Vector2 origin{};      // view.x, view.y
  Vector3 eye{}, fwd{};  // cam.position and the way it looks (cam.target - eye)
};
ScreenProj screen_proj();
Vector2 screen_at(const ScreenProj &sp, Vector3 p);
// 1 when p lies in front of the eye (the front half of visible); only such points project sanely.
int screen_front(const ScreenProj &sp, Vector3 p);
// This frame's hidden-vertex marks: g_view.hiddenPts, made again when they no longer have one
// byte per vertex (an operation of this frame changed the vertex count).
const uint8_t *view_hidden();
// The left release that ends a box: a click (less than 4 units from boxA) or a box selection.
void pick_release();
// A right click that opens the context menu: sets menuAt, menuOpen, menuSub and addAt.
void pick_menu_point();
// The box being dragged, drawn over the view (frame step 16).
void pick_draw_box();

// ---- gizmo.cpp ----

void gizmo_place();            // sets gizmoAt and gizmoLen (frame step 10)
void gizmo_draw();             // arms, heads and centre, inside the camera pass (step 15)
int32_t gizmo_hit(Vector2 p);  // 0..2 arm, 3 centre, -1 none
void drag_start(int32_t handle);
void drag_update();
// Ends a drag under way, keeping what it did; everything that changes the model outside the
// drag (undo, redo, operations) calls it first.
void drag_end();
void gizmo_draw_readout();     // the text next to the mouse while dragging (step 16)
// The readout's text of this frame ("moved ...", "size ...", "turned ..."), empty when no drag is
// under way.
void gizmo_readout_text(char *out, int size);

// ---- draw.cpp ----

void draw_mesh();              // opaque faces, see-through faces, wireframe (step 15)
void draw_faces(int pass);     // 0 opaque, 1 see-through
void draw_dots();              // Vertex mode's dots (step 16)
void draw_brush_ring();        // Sculpt mode's ring (step 15)

// ---- sculpt.cpp ----

void sculpt_hover();                                  // sets brushAt, brushN, brushHit
void sculpt_begin();                                  // starts a stroke (one undo step)
// One frame of a stroke: dt seconds (at most 0.05 count), Ctrl inverts, Shift smooths instead.
// A stroke whose model changed under it (another vertex count) ends instead.
void sculpt_step(float dt, int invert, int smooth);
// Ends the stroke under way; whatever changes the model outside the stroke calls it first.
void sculpt_end();

// ---- paint.cpp (the picker's colour model is colour.h's) ----

// Paints the selection's faces (every face when it covers none) with rgb and marks the model
// changed; the caller has taken the undo step.
void paint_faces(const float rgb[3]);

// ---- cuts.cpp ----

// Cuts the faces (the selected ones, else all) along the line dragged from a to b (window
// coordinates): the plane through the eye and both points splits each face it crosses from side
// to side; their neighbours gain the crossing points. Selects the new edges in Edge mode; a line
// that splits nothing changes nothing but the message and the selection.
void knife_cut(Vector2 a, Vector2 b);

// ---- refpic.cpp ----

// The reference picture's planes (refPlane).
enum { REF_FRONT = 0, REF_SIDE = 1, REF_TOP = 2 };
// The ranges a stored size and see-through are clamped to (the height is not clamped).
constexpr float REF_SIZE_MIN = 0.1f, REF_SIZE_MAX = 500, REF_ALPHA_MIN = 0.05f;

// The reference picture. The settings keep their values for the life of the program, across
// pictures and models; only the picture itself goes with the modeler.
struct RefState {
  int32_t refOn = 0;      // a picture is loaded
  Texture2D refTex{};     // the picture, filtered bilinearly
  int32_t refPlane = REF_FRONT; // Front (the plane z = 0), Side (x = 0), Top (level at refY)
  float refSize = 8;      // width of the board in model units (field 17, one decimal)
  float refAlpha = 0.5f;  // opacity of the board, "See-through" (field 18, two decimals)
  float refY = 0;         // height of the board's centre (Front, Side) or of the board (Top) (field 19)
};
extern RefState g_ref;

// Loads the picture at path (opened as given). An unreadable file, or one the graphics can't
// make a texture of, leaves the message "Couldn't open that picture ..." and the picture already
// loaded in place. Otherwise the old picture goes, the new one is shown in the plane the camera
// looks at (Top when camPitch > 1, else Side when |sin camYaw| > 0.7, else Front) and the
// message says where its settings are.
void ref_load(const char *path);
// Asks for a picture with the system's file picker and loads it; a cancelled picker leaves the
// drop hint as the message.
void ref_pick();
// Unloads the picture (refOn 0); the settings stay. Can't fail; nothing when none is loaded.
void ref_unload();
// Files dropped on the window this frame (frame step 8): only the first counts; a .png, .jpg,
// .jpeg or .bmp name (lower case, or .PNG, .JPG, .JPEG) is loaded, anything else is told that
// models go in from the studio's Import.
void ref_drops();
// Clamps refSize to 0.1..500 and refAlpha to 0.05..1, as a field storing them does.
void ref_clamp();
// The board's four corners and their texture coordinates for the plane, size and height of this
// moment, the picture's proportions kept; 0 (nothing written) when no picture is loaded.
int ref_corners(Vector3 pos[4], Vector2 uv[4]);
// The board, first in the camera pass (frame step 15), behind everything drawn after it.
void ref_draw();
// A number field as the side panel draws it: rectangle, id, in/out value, decimals, enabled;
// 1 in the frame it stores a new value.
using RefFieldFn = int (*)(Rectangle r, int32_t id, float *value, int decimals, int enabled);
// The picture's rows of the "View" section from y (advanced past them), with left the content x:
// the load (or change) button; without a picture the drop note; with one the Front / Side / Top
// buttons, fields 17-19 ("Size", "See-through", "Up / down") drawn with field, and "Remove the
// picture". Without field the fields' rows keep their place but stay empty.
void ref_controls(float left, float *y, RefFieldFn field = nullptr);

// ---- menu.cpp ----

// The open context menu (frame step 19): draws it and its submenu over everything else and takes
// the left presses: a choice closes it and runs, a press anywhere else closes it and does nothing.
void draw_menu();
// 1 when the open menu or its open submenu lies under p (the view's own buttons beneath them
// leave such presses to the menu). 0 while the menu is closed.
int menu_covers(Vector2 p);
