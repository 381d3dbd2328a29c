// side.h - The side column's state and calls: the explorer with its tree drags and context menu
// (explorer.cpp), the properties panel and its rows (props.cpp), and the value pickers that edit
// its values: the inline colour picker and the BrickColor, enum and content lists (pickers.cpp).
//
// One frame of the column, read top-down: draw_explorer lists the game tree and runs a tree drag;
// draw_properties shows the primary selection's rows (an open colour picker sits inside them);
// later, over every panel, draw_context_menu and draw_prop_lists (studio.h) draw the pop-ups.
// The frame asks ctx_rect, bc_rect, enum_rect and content_rect whether the mouse is over one.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;
struct PropDesc;
struct PropSlot;

enum { SIDE_COLLAPSED_MAX = 16, CONTENT_FILES_MAX = 160, CONTENT_PATH_MAX = 80 };

// The inline colour picker's state.

struct SideState {
  // The explorer. treeDrag, ctxTarget and lastClickInst are held (view_hold) while kept.
  float explorerScroll = 0;
  float rowY = 0;
  Instance *lastClickInst = nullptr;
  double lastClickTime = -1;
  Instance *treeDrag = nullptr;
  Vector2 treeDragFrom = {};
  int32_t treeDragging = 0;
  Instance *treeDropOn = nullptr;
  Vector2 ctxPos = {};
  Instance *ctxTarget = nullptr;

  // The properties panel.
  Rectangle propArea = {};
  float propY = 0, propScroll = 0;
  const char *collapsedGroups[SIDE_COLLAPSED_MAX];
  int32_t nCollapsed = 0;
  int32_t paletteOpen = 0;
  int32_t schemaPalette = -1;
  Instance *propsShown = nullptr;    // the primary the panel showed last (compared only)

  // The lists hanging from a row's box.
  int32_t bcOpen = 0, bcSlot = -1;
  Rectangle bcAnchor = {};
  float bcScroll = 0;
  int32_t enumOpen = -1;
  Rectangle enumAnchor = {};
  float enumScroll = 0;
  int32_t contentOpen = -1;
  Rectangle contentAnchor = {};
  float contentScroll = 0;
  char contentFiles[CONTENT_FILES_MAX][CONTENT_PATH_MAX];
  int32_t nContentFiles = -1;        // -1: to be read again

};
extern SideState g_side;

// ---- The explorer (explorer.cpp) ----

// One row of inst and, while it is open, its children's rows (depth + 1).
void explorer_row(Rectangle list, Instance *inst, int depth);
// The context menu's rectangle (190 x 342 at ctxPos, moved up to stay inside the window); all
// zero while it is closed.
void ctx_rect(Rectangle *out);
// What the studio keeps of the explorer, for the selection's rules: side_forget lets go of what
// lies at or inside p (before p is destroyed); side_drop_destroyed lets go of destroyed ones;
// side_drop_all forgets everything without letting go (the holds went with another game's run).
void side_forget(Instance *p);
void side_drop_destroyed();
void side_drop_all();

// ---- The properties panel (props.cpp) ----

// A category header row; answers 1 when the category is open.
int group(const char *name);
// The row of catalog property k of the primary selection.
void sp_row(int k);
void draw_schema_props();
// The text of a value for a read-only row, at most 256 bytes with its terminator, cut on
// character boundaries.
void prop_value_text(const PropDesc *desc, const PropSlot *slot, char *buf);
// Copies s with each line break written as backslash and n, stopping before the buffer would
// hold size - 2 bytes and never inside a UTF-8 character; always terminated.
void escape_nl(const char *s, char *buf, int size);
// Reads a number from the start of text (spaces first); answers 0 for text that is no number
// and for a number that is not finite (nan, inf, 1e999), which change nothing.
int side_read_number(const char *text, double *out);
// The Euler degrees (X, Y, Z) of a row-major rotation m[9] as a CFrame row shows them: X =
// asin(-m12), Y = atan2(m02, m22), Z = atan2(m10, m11); values within 0.0001 of 0 are 0.
void side_cframe_angles(const float *m, double out[3]);
// Copies src into a buffer of size bytes, cut on a character boundary; always terminated.
void side_copy_utf8(char *dst, int size, const char *src);
// A drawn filled swatch of a 0..1 colour with a 1-unit outline.
void swatch(Rectangle r, float red, float green, float blue);

// ---- The value pickers (pickers.cpp) ----

// The inline colour picker below a row: 0 nothing changed, 1 the colour changed during a drag or
// by a typed hex value, 2 a change began (the undo snapshot was pushed before the write).
int picker_rows(float x, float width, const void *bound, float *r, float *g, float *b, int fieldId);
// The picker's height for a row of that width.
float picker_height(float width);
void draw_brickcolor_list();
void draw_enum_list();
void draw_content_list();
void bc_rect(Rectangle *out);
void enum_rect(Rectangle *out);
void content_rect(Rectangle *out);
// Fills contentFiles with the game's files that suit the property; paths that do not fit are
// left out.
void list_content_files(const char *propertyName);
// 1 when the mouse lies over the context menu or an open list (the frame's mouse ownership).
int side_popup_hovered();
