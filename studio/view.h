// view.h - The studio's 3D view: what is selected and how a click or a dragged rectangle selects,
// the edit camera, world undo and the clipboard, the move, scale and rotate handles with the GUI
// object drags, and what the view draws over the world.
//
// Contents:
//   SelBox, ViewPick g_pick     selection, picking, box selection and the view camera (select.cpp)
//   WorldUndo g_undo            whole-world undo and redo, copy, cut, paste, delete, duplicate,
//                               group, script files of pasted and deleted scripts (undo.cpp)
//   ViewDrag g_drag             the tools, snaps, handle drags and GUI object drags (handles.cpp)
//   overlays                    selection outlines, the 2D grid, the axis gizmo, placement points
//                               (overlays.cpp)
//
// One frame of the view, read top-down (the frame calls these in this order): view_frame_begin
// drops what was destroyed behind the studio's back; camera_controls; sel_box; view_mouse
// continues a handle, GUI or box drag, or looks at a new press; then, inside the 3D pass,
// draw_grid_2d (2D games), the world, draw_selection_box and draw_handles; after the view's
// picture, draw_axis_gizmo and draw_box_rect.
//
// The studio keeps instances across frames (the selection, the explorer's open rows, the drag
// list, a pending reference pick). Each is held (inst_hold) while the studio keeps it, so a
// command or script that destroys it never leaves the studio with freed memory; view_frame_begin
// and view_drop_destroyed let go of every destroyed one.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;

// ---- Selection, picking and the view camera (select.cpp) ----

// The selection box: centre, the box's three axes (columns of a part's rotation, or the world
// axes for boxes made from bounds), the half extents along them. valid 0: nothing, all zero.
struct SelBox {
  float c[3];
  float ax[3][3];
  float h[3];
  int32_t valid;
};

enum { SEL_MAX = 512, SEL_LIST_MAX = SEL_MAX + 1 };

struct ViewPick {
  int32_t boxing = 0;          // a rectangle drag is under way
  float boxA[2] = {}, boxB[2] = {}; // the press point and the mouse now, interface units
  int32_t boxAdd = 0;          // Ctrl or Shift at the press: add instead of replacing
  int32_t looking = 0;         // right-button look (3D)
  int32_t panning = 0;         // right- or middle-button pan (2D)
  int32_t heldRun = 0;         // serial of the game root the studio's holds were taken under
};
extern ViewPick g_pick;

// Makes p the only selection (null clears it), opening its ancestors in the explorer; while a
// reference pick is pending it completes (or cancels) that pick instead. Can't fail.
void select_inst(Instance *p);
// Ctrl-click: adds p, removes it, or promotes the first further one when p is the primary.
void toggle_select(Instance *p);
// Opens every ancestor of p (not p) in the explorer while the set has room.
void expand_to(Instance *p);
// The selection's roots (the primary first, then the further ones that are not destroyed; one
// inside another is left out) into out (room for SEL_LIST_MAX). 0 without a primary.
int sel_list(Instance **out);
// Called before p is destroyed: nothing the studio holds stays at or inside p.
void forget(Instance *p);
// The selection and the explorer's rows emptied (another game opens).
void sel_clear();
void expand_clear();
// Once at the start of every frame: when another game runs than the one the studio's holds were
// taken in, every kept instance is dropped; otherwise view_drop_destroyed.
void view_frame_begin();
// Drops every destroyed instance from the selection, the open rows, the drag list and a pending
// reference pick, letting go of its hold. Call it after anything that runs script code (a
// command). Can't fail.
void view_drop_destroyed();
// Takes or lets go of the studio's hold on an instance (for the panels that keep one).
void view_hold(Instance *p, int on);

// Distance along ray to the part's oriented box, -1 on a miss; the exit distance when the ray
// starts inside.
float ray_part(Ray ray, const Instance *part);
// The nearest part under the mouse that is not fully transparent or Locked; *dist gets its
// distance (1e30 without a hit).
Instance *part_under_mouse(float *dist);
// The same for any view point (interface units).
Instance *part_at(Vector2 screen, float *dist);
// What a click on part p selects: the outermost Model of an unbroken Model/Folder chain above
// it, else p itself; p while Alt is held.
Instance *top_of(Instance *p);
// Grows min..max by every part in p's subtree; *found is set at the first part.
void bounds_rec(const Instance *p, float mn[3], float mx[3], int *found);
SelBox *box_of(SelBox *out, const Instance *p);
SelBox *sel_box(SelBox *out);
// Ends a box selection (or a click, under 5 units each way).
void finish_box();
int in_front(const float p[3]);
Vector2 to_screen(const float p[3]);
// The ray through a view point (interface units) of the edit camera.
Ray view_ray(Vector2 screen);
// One frame of camera input; hover is 1 when the mouse may act on the view.
void camera_controls(int hover, float dt);
// The F key: the camera looks at the selection box (3D), or centres and zooms on it (2D).
void focus_sel();
// The view's mouse for one frame (the frame's step 16.2): continues a running handle, GUI or
// box drag, or on a press over the view starts one. hot is the frame's viewHot. box is this
// frame's selection box and is recomputed after a drag step. Answers the hovered handle (-1).
int view_mouse(SelBox *box, int hot);

// ---- World undo and the clipboard (undo.cpp) ----

enum { UNDO_MAX = 60, CLIP_SRC_MAX = 128 };

struct WorldUndo {
  char *undoStack[UNDO_MAX] = {};  // world snapshots, oldest first, owned
  int32_t nUndo = 0;
  char *redoStack[UNDO_MAX] = {};
  int32_t nRedo = 0;
  char *clipJson = nullptr;        // the copied roots' world text, owned
  int32_t clipWasCut = 0, clipPastes = 0;
  char clipHome[64] = "";          // class of the top-level service above the first copied root
  char *clipSrcFile[CLIP_SRC_MAX] = {}; // script paths inside the copy
  char *clipSrcCode[CLIP_SRC_MAX] = {}; // their code at copy time (null: file missing)
  int32_t nClipSrc = 0;
};
extern WorldUndo g_undo;

// One world snapshot before a change; the oldest of 60 goes, redo empties, dirty is set.
// Nothing when the world can't be written out.
void undo_push();
// One step from one stack to the other. Answers 1 when the snapshot loaded; 0 (reported) leaves
// both stacks, the world and dirty as they were.
int restore(char **from, int32_t *nFrom, char **to, int32_t *nTo);
// Ctrl+Z and Ctrl+Y: "Nothing to undo." / "Nothing to redo." with an empty stack.
void undo();
void redo();
void free_stacks();
// Copies the selection's roots; answers how many (0: nothing copyable, clipboard unchanged).
int copy_sel();
void paste(int into);
void cut_sel();
void delete_sel();
void duplicate();
void group_sel();
int can_hold(const Instance *p);
void clip_keep_sources(Instance *root);
// Gives every script in root's subtree a file of its own under scripts/. Answers 1, or 0 when
// a file could not be written (reported at level 2; scripts already done keep their new files).
int new_script_files(Instance *root, int fromClipboard);
// The first free game-relative name: base + ext, then base + "2" + ext, 3 ... (past 999 it goes
// on counting); never a name that exists.
void free_name(const char *base, const char *ext, char *out, int size);

// ---- Handles and GUI object drags (handles.cpp) ----

enum { TOOL_SELECT = 0, TOOL_MOVE = 1, TOOL_SCALE = 2, TOOL_ROTATE = 3 };

struct ViewDrag {
  int32_t tool = TOOL_MOVE;
  float moveSnap = 1, rotSnap = 15;
  int32_t dragging = -1;               // the dragged handle, -1 none
  float dragStart[2] = {};
  float dragPos0[3] = {}, dragSize0[3] = {}, dragRot0[3] = {};
  Instance *dragParts[SEL_MAX];
  float dragPartPos0[SEL_MAX][3];
  int32_t nDragParts = 0;
  int32_t guiDrag = 0;                 // 0 none, 1 move, 2..5 the corners TL, TR, BL, BR
  float guiDragStart[2] = {};
  double guiPos0[4] = {}, guiSize0[4] = {};
  int32_t guiDragMoved = 0;
};
extern ViewDrag g_drag;

void handle_line(const SelBox *b, int i, Vector3 *start, Vector3 *end);
void ring_point(const SelBox *b, int a, float angle, Vector3 *out);
float seg_dist(Vector2 p, Vector2 a, Vector2 b);
// The handle of the current tool under the mouse, or -1.
int hit_handle(const SelBox *b, Vector2 mouse);
// Inside the 3D pass, over everything (no depth test).
void draw_handles(const SelBox *b, int hovered);
// Starts a drag of handle h at the mouse: one snapshot, the press values, the parts to move.
void drag_begin(int h, Vector2 mouse);
void update_drag(const SelBox *b);
void view_drag_end();
// Appends root's parts (root first, depth first) with their Positions to the drag list while it
// has room. Callers set nDragParts to 0 first.
void collect_drag_parts(Instance *root);
void shift_parts(Instance *root, const float d[3]);
void gui_drag_begin(int mode, Vector2 mouse);
void gui_drag_update(Vector2 mouse);
void gui_drag_end();

// ---- Overlays and placement points (overlays.cpp) ----

// The box's twelve edges grown by 0.03, in the accent colour, inside the 3D pass.
void draw_selection_box(const SelBox *b);
// The grid step of a 2D view of that zoom: 4, 16 above 40, 64 above 160.
float grid_step(float zoom);
void draw_grid_2d();
// The gizmo in the view's top-right corner; a press on an end turns the camera. Answers 1 when
// a press fell inside its circle.
int draw_axis_gizmo(int hover);
// A running box selection's rectangle over the view (wider or taller than 3 units).
void draw_box_rect();
void draw_parts_in(Instance *root);
int find_spawn_top(Instance *root, float out[3]);
Vector3 spawn_point(float height);
