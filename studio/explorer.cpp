// explorer.cpp - The explorer: the game tree as an indented list that selects, opens scripts and
// mesh parts on a double click, moves instances by dragging rows onto rows, and its context menu.
#include "side.h"
#include "studio.h"
#include "view.h"

#include "bridge.h"
#include "console.h"
#include "files.h"     // plat_open_file
#include "gui.h"       // g_ui_scale
#include "instance.h"
#include "props.h"     // prop_intern, P_bool
#include "startup.h"   // engine_service
#include "state.h"     // g_engine

#include <cmath>
#include <cstdio>
#include <cstring>

// Draws the game tree as rows and turns mouse presses into selection, opening, dragging and a
// context menu. Each frame draw_explorer walks the tree through explorer_row, which draws rows and
// notes presses and the row under a drag; tree_drag runs after that walk because it reads the drop
// target the rows have just set. g_side carries what lasts between frames: the scroll offset, the
// dragged row, the last click and the menu's target. Instances remembered there are held through
// keep, and the side_ functions let go of them when they leave the game. st.mouseTaken is what
// stops one press from acting twice.
SideState g_side;

namespace {

constexpr float kRowH = 20;
constexpr float kDragStart = 6;          // units the mouse moves before a press becomes a drag
constexpr double kDoubleClick = 0.35;    // seconds
constexpr Color kMenuFill = {44, 44, 47, 255};
// The height is 14 rows of 24 plus a 3 unit margin above and below: 14 * 24 + 6 = 342. Adding a
// row means changing kMenuRows, kMenuH, CtxRow and kCtxLabels together.
constexpr float kMenuW = 190, kMenuH = 342, kMenuRowH = 24;
constexpr int kMenuRows = 14;

// The instance the explorer leaves out this frame: PlayerSetup's DefaultCharacter while
// UseSetAvatar is off.
Instance *s_hidden = nullptr;

bool ctrl_or_shift() {
  return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL) || IsKeyDown(KEY_LEFT_SHIFT) ||
         IsKeyDown(KEY_RIGHT_SHIFT);
}

bool is_open(const Instance *p) {
  for (int i = 0; i < g_sel.nExpanded; i++)
    if (g_sel.expanded[i] == p) return true;
  return false;
}

// Fills the gap with the last entry, so the order of the expanded list isn't kept; is_open
// searches the whole list and doesn't depend on it. The list's hold on the instance is released
// along with the entry.
void close_row(Instance *p) {
  for (int i = 0; i < g_sel.nExpanded; i++)
    if (g_sel.expanded[i] == p) {
      g_sel.expanded[i] = g_sel.expanded[--g_sel.nExpanded];
      view_hold(p, 0);
      return;
    }
}

// The selection is split in two: sel is the main instance and msel holds the further ones, so both
// have to be looked at.
bool is_selected(const Instance *p) {
  if (!p) return false;
  if (p == g_sel.sel) return true;
  for (int i = 0; i < g_sel.nmsel; i++)
    if (g_sel.msel[i] == p) return true;
  return false;
}

// 1 when x is anc or lies inside it.
bool inside(const Instance *x, const Instance *anc) {
  for (; x; x = x->parent)
    if (x == anc) return true;
  return false;
}

// Not null, not internal, with a parent, and not the Game: what the studio may move or change.
bool editable(const Instance *p) { return p && !p->internal && p->parent && p != g_engine.game; }

// Points a g_side slot at p and moves the hold with it. The new hold is taken before the old one
// is released, and the slot no longer names the old instance by the time that one is let go.
// Setting the same instance again returns early, so it isn't held twice for one slot.
void keep(Instance **slot, Instance *p) {
  if (*slot == p) return;
  view_hold(p, 1);
  Instance *old = *slot;
  *slot = p;
  view_hold(old, 0);
}

void drop_tree_drag() {
  keep(&g_side.treeDrag, nullptr);
  g_side.treeDragging = 0;
}

void notice(const char *text) { con_add(CON_INFO, text); }

// The instances a drop moves onto target: the selection's roots when the dragged row is
// selected, else the dragged instance alone.
void drop_on(Instance *dragged, Instance *target) {
  Instance *list[SEL_LIST_MAX];
  int n = 0;
  if (is_selected(dragged)) n = sel_list(list);
  else list[n++] = dragged;
  // Pushed before the first move, so that one undo step covers the whole drop.
  undo_push();
  int moved = 0;
  Instance *first = nullptr;
  for (int i = 0; i < n; i++) {
    Instance *p = list[i];
    // Parenting an instance to something inside itself would make a loop in the tree. Dropping a
    // model onto its own child is caught here: inside(child, model) climbs from the child and
    // meets the model. Such instances are skipped while the others still move.
    if (!editable(p) || p == target || inside(target, p)) continue;
    if (studio_set_parent(p, target)) {
      if (!first) first = p;
      moved++;
    }
  }
  // Moves can leave instances destroyed, so the remembered ones are dropped before the target is
  // expanded, and the target's own flag is checked next.
  view_drop_destroyed();
  char line[400];
  if (moved > 0 && !target->destroyed) {
    expand_add(target);
    char what[120];
    if (moved == 1) snprintf(what, sizeof what, "%s", first->name);
    else snprintf(what, sizeof what, "%d things", moved);
    snprintf(line, sizeof line, "Moved %s into %s.", what, target->name);
  } else {
    snprintf(line, sizeof line, "That can't go inside %s.", target->name);
  }
  notice(line);
}

// The label that follows the mouse during a tree drag.
void drag_label() {
  const Instance *d = g_side.treeDrag;
  char what[120], text[300];
  // nmsel leaves out the main selection, hence the + 1: with 2 further instances the label says "3
  // things".
  if (g_sel.nmsel > 0) snprintf(what, sizeof what, "%d things", g_sel.nmsel + 1);
  else snprintf(what, sizeof what, "%s", d->name);
  if (g_side.treeDropOn) snprintf(text, sizeof text, "Move %s into %s", what, g_side.treeDropOn->name);
  else snprintf(text, sizeof text, "Move %s...", what);
  Vector2 m = GetMousePosition();
  Rectangle box = {m.x + 14, m.y + 8, ui_text_w(text, 14) + 14, 22};
  DrawRectangleRec(box, UI_PANEL);
  DrawRectangleLinesEx(box, 1, g_studio.ed_accent);
  ui_text(text, m.x + 21, m.y + 11, 14, UI_TEXT);
}

// The tree drag after this frame's rows: begins past 6 units, shows its label, and on release
// moves what it carries or narrows a multi-selection to the pressed row.
void tree_drag(Rectangle list) {
  SideState &s = g_side;
  if (!s.treeDrag) return;
  // The held instance can be destroyed while the button is still down, so this is checked before
  // it is used.
  if (s.treeDrag->destroyed) {
    drop_tree_drag();
    return;
  }
  Instance *d = s.treeDrag;
  Vector2 m = GetMousePosition();
  if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
    float dx = m.x - s.treeDragFrom.x, dy = m.y - s.treeDragFrom.y;
    // Compares squared lengths, which saves a square root: a move of 4 by 5 gives 41, more than
    // 36, and starts the drag, while 3 by 5 gives 34 and doesn't. An instance that isn't editable
    // stays a plain press however far the mouse goes.
    if (!s.treeDragging && dx * dx + dy * dy > kDragStart * kDragStart && editable(d)) s.treeDragging = 1;
    if (s.treeDragging) {
      drag_label();
      g_studio.mouseTaken = 1;
    }
    return;
  }
  if (s.treeDragging) {
    // The rows of this frame have already run, so treeDropOn is the row under the mouse at the
    // release, or null when it is over none.
    Instance *target = s.treeDropOn;
    if (target && target != d && can_hold(target)) drop_on(d, target);
  } else if (g_sel.nmsel > 0 && is_selected(d) && hovered(list) && !ctrl_or_shift()) {
    select_inst(d);
  }
  drop_tree_drag();
}

// raylib draws a triangle only when its corners run counter-clockwise on screen, so the order of
// the points matters in both shapes.
void row_arrow(float x, float top, bool open) {
  if (open) DrawTriangle({x + 1, top + 7}, {x + 5, top + 13}, {x + 9, top + 7}, UI_DIM);
  else DrawTriangle({x + 3, top + 5}, {x + 3, top + 15}, {x + 11, top + 10}, UI_DIM);
}

// A left press on a row nobody took: double click, selection, and a drag candidate.
void row_press(Instance *inst) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  st.mouseTaken = 1;
  double now = GetTime();
  // The second press must land on the same instance within 0.35 seconds: presses at 10.0 and 10.3
  // open it, presses at 10.0 and 10.4 just select.
  if (s.lastClickInst == inst && now - s.lastClickTime < kDoubleClick) {
    if (is_script(inst)) open_script_at(inst, 0);
    else if (inst->is_part && inst->shape_kind == 5 && !modeler_is_open()) open_modeler(inst);
  }
  keep(&s.lastClickInst, inst);
  s.lastClickTime = now;
  if (inst->destroyed) return;  // opening ran code that took it away
  if (ctrl_or_shift()) toggle_select(inst);
  else if (!(is_selected(inst) && g_sel.nmsel > 0)) select_inst(inst);
  keep(&s.treeDrag, inst);
  s.treeDragging = 0;
  s.treeDragFrom = GetMousePosition();
}

} // namespace

// Draws one row and then, when it is open, its children one level deeper. A hidden instance
// returns before rowY moves on, so neither it nor its children take up any space.
void explorer_row(Rectangle list, Instance *inst, int depth) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  if (inst == s_hidden) return;
  float top = s.rowY - s.explorerScroll;
  // Moves on for rows outside the view too, because draw_explorer works out the full height of the
  // list from the final rowY.
  s.rowY += kRowH;
  // Read once, before the arrow is handled, so a click on the arrow shows or hides the children
  // from the next frame on.
  const bool open = inst->child_count > 0 && is_open(inst);
  // Rows that don't overlap the list are neither drawn nor tested for the mouse. With the list
  // starting at 100, a row at 85 still shows its lower 5 units, while one at 80 is skipped.
  if (top + kRowH > list.y && top < list.y + list.height) {
    const Rectangle row = {list.x, top, list.width, kRowH};
    const bool over = hovered(row) && hovered(list);
    const bool live = !studio_blocked();
    if (is_selected(inst)) DrawRectangleRec(row, UI_SELECT);
    else if (over) DrawRectangleRec(row, UI_HOVER);
    if (s.treeDragging && over) {
      s.treeDropOn = inst;
      DrawRectangleLinesEx(row, 2, st.ed_accent);
    }
    float x = list.x + 6 + 16 * (float)depth;
    if (inst->child_count > 0) {
      row_arrow(x, top, open);
      Rectangle box = {x - 2, top + 2, 14, 16};
      if (live && !st.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(box) && hovered(list)) {
        // Taken here so that the row_press test below doesn't also select the row whose arrow was
        // clicked.
        st.mouseTaken = 1;
        if (open) close_row(inst);
        else expand_add(inst);
      }
    }
    ui_text(inst->name, x + 16, top + 2, 15, UI_TEXT);
    if (live && over && !st.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) row_press(inst);
    if (live && over && IsMouseButtonPressed(MOUSE_BUTTON_RIGHT) && !inst->destroyed) {
      // Selected as well as remembered, because menu actions such as cut_sel and delete_sel take
      // no instance.
      select_inst(inst);
      keep(&s.ctxTarget, inst);
      st.ctxOpen = 1;
      // Lets draw_context_menu tell the press that opened the menu from a later one that should
      // close it.
      st.popupFrame = st.frameNo;
      s.ctxPos = GetMousePosition();
      st.mouseTaken = 1;
    }
  }
  // A press on this row may have destroyed the instance, so the flag is read again before its
  // children are walked. The loop also reads child_count anew on each pass, as a press on a child
  // can change it.
  if (open && !inst->destroyed)
    for (int i = 0; i < inst->child_count; i++) explorer_row(list, inst->children[i], depth + 1);
}

void draw_explorer(Rectangle panel) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  DrawRectangleRec(panel, UI_PANEL);
  panel_header(panel.x, panel.y, panel.width, "Explorer");
  const Rectangle list = {panel.x, panel.y + 23, panel.width, panel.height - 23};
  if (!studio_blocked() && hovered(panel)) s.explorerScroll -= GetMouseWheelMove() * 60;

  // PlayerSetup's default character is listed only while UseSetAvatar is on.
  static const int use_id = prop_intern("UseSetAvatar");
  Instance *setup = engine_service("PlayerSetup");
  s_hidden = setup && !P_bool(setup, use_id) ? inst_find_child(setup, "DefaultCharacter") : nullptr;

  ui_begin_scissor(list);
  // Cleared before the rows run, so a target from the last frame can't remain once the mouse has
  // left it.
  s.treeDropOn = nullptr;
  s.rowY = list.y + 2;
  Instance *game = g_engine.game;
  // The Game itself has no row; its children are the top level, at depth 0.
  for (int i = 0; game && i < game->child_count; i++) explorer_row(list, game->children[i], 0);
  EndScissorMode();
  const float total = s.rowY - (list.y + 2);

  tree_drag(list);

  // Leaves 20 units free below the last row: 30 rows make 600, so a list 300 high scrolls to 320
  // at most. A tree that fits gives 0.
  const float most = std::fmax(total - list.height + 20, 0);
  if (!(s.explorerScroll >= 0)) s.explorerScroll = 0;  // also a non-finite offset
  if (s.explorerScroll > most) s.explorerScroll = most;

  // No row or arrow took this press, so it fell on the empty part of the list and clears the
  // selection.
  if (!studio_blocked() && !st.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(list)) {
    select_inst(nullptr);
    st.mouseTaken = 1;
  }
}

// ---- The context menu ----

void ctx_rect(Rectangle *out) {
  *out = Rectangle{};
  // A closed menu gives an empty rectangle, which side_popup_hovered skips by its zero width.
  if (!g_studio.ctxOpen) return;
  Rectangle r = {g_side.ctxPos.x, g_side.ctxPos.y, kMenuW, kMenuH};
  const float bottom = (float)GetScreenHeight() / g_ui_scale;
  // Shifts the menu up when it would run off the window: opened at 500 in a window 600 units high,
  // it starts at 600 - 342 = 258.
  if (r.y + r.height > bottom) r.y = bottom - r.height;
  *out = r;
}

void ctx_clear() {
  g_studio.ctxOpen = 0;
  keep(&g_side.ctxTarget, nullptr);
}

namespace {

// The values are the indexes of kCtxLabels and of the rows as drawn, so the two lists must stay in
// the same order.
enum CtxRow {
  CTX_INSERT, CTX_INSERT_PART, CTX_OPEN_SCRIPT, CTX_CUT, CTX_COPY, CTX_PASTE, CTX_PASTE_INTO, CTX_DUPLICATE,
  CTX_DELETE, CTX_GROUP, CTX_MAKE_PREFAB, CTX_UPDATE_PREFAB, CTX_UNLINK_PREFAB, CTX_OTHER_EDITOR
};
constexpr const char *kCtxLabels[kMenuRows] = {
    "Insert Object...", "Insert Part", "Open Script", "Cut", "Copy", "Paste", "Paste Into", "Duplicate",
    "Delete", "Group into Model", "Make Prefab", "Update Prefab (all copies)", "Unlink from Prefab",
    "Open in Another Editor"};

bool ctx_enabled(int row, Instance *t, bool inPrefab) {
  const bool clip = g_undo.clipJson != nullptr;
  switch (row) {
  case CTX_INSERT:
  case CTX_INSERT_PART: return true;
  case CTX_OPEN_SCRIPT:
  case CTX_OTHER_EDITOR: return t && is_script(t);
  case CTX_PASTE: return clip;
  case CTX_PASTE_INTO: return clip && can_hold(t);
  case CTX_MAKE_PREFAB: return editable(t) && !is_script(t) && !inPrefab;
  case CTX_UPDATE_PREFAB:
  case CTX_UNLINK_PREFAB: return inPrefab;
  // Cut, Copy, Duplicate, Delete and Group end up here: they need an instance the studio may
  // change.
  default: return editable(t);
  }
}

// The script's file opened in the system's editor, after every open script is saved. The path
// comes from the game's files: one that leaves the game folder is refused.
void open_in_other_editor(const Instance *t) {
  // Saved first, so the other editor loads the current text and not an older file.
  editor_save_all();
  if (!t->source[0]) {
    con_add(CON_INFO, "Couldn't open the script.");
    return;
  }
  char line[400];
  if (!game_rel_path_ok(t->source)) {
    snprintf(line, sizeof line, "Couldn't open the script: its file %s is outside the game folder.", t->source);
    con_add(CON_ERROR, line);
    return;
  }
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", g_studio.gamedir, t->source);
  if (!plat_open_file(path)) con_add(CON_INFO, "Couldn't open the script.");
}

void unlink_prefab() {
  char name[200];
  // Starts from the selection, which the right press that opened the menu set to the menu's
  // target.
  Instance *root = prefab_root(g_sel.sel, name, sizeof name);
  if (!root) return;
  undo_push();
  studio_set_attr(root, "Prefab", nullptr);
  char line[400];
  snprintf(line, sizeof line, "%s is now on its own: Update Prefab won't change it any more.", root->name);
  con_add(CON_INFO, line);
}

// Relies on draw_context_menu passing on only rows that ctx_enabled allowed, so cases such as Open
// Script don't check t again.
void ctx_run(int row, Instance *t) {
  switch (row) {
  case CTX_INSERT: open_insert(t); break;
  // An instance that can't hold children sends the new part to the workspace.
  case CTX_INSERT_PART: insert_object("Part", can_hold(t) ? t : g_engine.workspace); break;
  case CTX_OPEN_SCRIPT: open_script_at(t, 0); break;
  case CTX_CUT: cut_sel(); break;
  case CTX_COPY: copy_sel(); break;
  case CTX_PASTE: paste(0); break;
  case CTX_PASTE_INTO: paste(1); break;
  case CTX_DUPLICATE: duplicate(); break;
  case CTX_DELETE: delete_sel(); break;
  case CTX_GROUP: group_sel(); break;
  case CTX_MAKE_PREFAB: make_prefab(); break;
  case CTX_UPDATE_PREFAB: update_prefab(); break;
  case CTX_UNLINK_PREFAB: unlink_prefab(); break;
  case CTX_OTHER_EDITOR: open_in_other_editor(t); break;
  }
}

} // namespace

void draw_context_menu() {
  StudioState &st = g_studio;
  if (!st.ctxOpen) return;
  Instance *t = g_side.ctxTarget;
  if (!t || t->destroyed) {
    ctx_clear();
    return;
  }
  Rectangle r;
  ctx_rect(&r);
  DrawRectangleRec(r, kMenuFill);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  char prefab[200];
  const bool inPrefab = prefab_root(t, prefab, sizeof prefab) != nullptr;
  int chosen = -1;
  for (int i = 0; i < kMenuRows; i++) {
    const float top = r.y + 3 + kMenuRowH * (float)i;
    const Rectangle row = {r.x + 3, top, r.width - 6, kMenuRowH};
    const bool on = ctx_enabled(i, t, inPrefab);
    if (on && hovered(row)) DrawRectangleRec(row, UI_SELECT);
    ui_text(kCtxLabels[i], r.x + 13, top + 4, 15, on ? UI_TEXT : UI_DIM);
    if (on && hovered(row) && !st.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      st.mouseTaken = 1;
      chosen = i;
    }
  }
  if (chosen >= 0) {
    // The menu counts as closed before the action runs, while the hold on t stays until the action
    // is done.
    st.ctxOpen = 0;
    ctx_run(chosen, t);  // held until the action is done; a delete lets go of it on its own
    keep(&g_side.ctxTarget, nullptr);
    return;
  }
  const bool press = IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || IsMouseButtonPressed(MOUSE_BUTTON_RIGHT);
  // Without the frame test, the right press that opened the menu could close it again in the same
  // frame.
  if (press && !hovered(r) && st.frameNo != st.popupFrame) {
    ctx_clear();
    st.mouseTaken = 1;
  }
}

// ---- What the selection's rules let go of ----

void side_forget(Instance *p) {
  // Called with the top of a branch: inside also catches a remembered instance anywhere below p,
  // not just p itself.
  if (!p) return;
  if (g_side.treeDrag && inside(g_side.treeDrag, p)) drop_tree_drag();
  if (g_side.ctxTarget && inside(g_side.ctxTarget, p)) ctx_clear();
  if (g_side.lastClickInst && inside(g_side.lastClickInst, p)) keep(&g_side.lastClickInst, nullptr);
  // This pointer has no hold of its own, so it is cleared without checking; the next walk over the
  // rows sets it again.
  g_side.treeDropOn = nullptr;
}

void side_drop_destroyed() {
  if (g_side.treeDrag && g_side.treeDrag->destroyed) drop_tree_drag();
  if (g_side.ctxTarget && g_side.ctxTarget->destroyed) ctx_clear();
  if (g_side.lastClickInst && g_side.lastClickInst->destroyed) keep(&g_side.lastClickInst, nullptr);
}

// Clears the slots by plain assignment, so unlike the two functions above it releases no holds
// through view_hold.
void side_drop_all() {
  g_side.treeDrag = nullptr;
  g_side.treeDragging = 0;
  g_side.treeDropOn = nullptr;
  g_side.ctxTarget = nullptr;
  g_side.lastClickInst = nullptr;
  g_studio.ctxOpen = 0;
}

int side_popup_hovered() {
  Rectangle r[4];
  ctx_rect(&r[0]);
  bc_rect(&r[1]);
  enum_rect(&r[2]);
  content_rect(&r[3]);
  for (const Rectangle &x : r)
    if (x.width > 0 && hovered(x)) return 1;
  return 0;
}
