// gui_layout.cpp - GUI layout: each container's tree of GUI objects turned into the frame's
// flat node list, with the geometry written back into the objects' read-only properties.
//
// Layout runs from scratch every frame. A container's children are placed from Size,
// Position and AnchorPoint (or by a UIListLayout or UIGridLayout), shaped by UIPadding, UIScale
// and UIAspectRatioConstraint, clipped by ClipsDescendants and ScrollingFrames, and appended to
// g_gui.nodes in a depth-first walk: a parent before its children, siblings in ZIndex order.
//
// Change handlers run at once: set_abs tells scripts about a moved object while the walk still
// points at instances, and a handler may destroy GUI objects and collect them. So whatever the
// walk and the node list point at is held (counted holds) from the moment a script can first
// run in a frame until the next frame starts, and destroyed objects are skipped.
#include "gui.h"

#include "console.h"
#include "instance.h"
#include "props.h"
#include "scripthost.h"
#include "state.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Children laid out per parent and GUI levels laid out below a container: a script can multiply
// and nest objects at will, and every player lays the result out every frame.
enum { KIDS_MAX = 512, DEPTH_MAX = 64, NODES_FIRST = 256, LIST_FIRST = 64 };

// A candidate child: the instance, its index (among the parent's children, later its place in
// the layout order), its sort key (ZIndex or LayoutOrder) and, under a list or grid, its cell.
struct Kid {
  Instance *inst;
  int32_t index;
  double key;
  Rectangle cell;
};

// A growable list of instances, doubling from LIST_FIRST.
struct InstList {
  Instance **items;
  int32_t count, cap;
};

// The layout's own working state. The candidate tables live on the heap, one per level, made
// on first use and reused every frame, so a deep tree costs no native stack and a steady frame
// allocates nothing.
struct LayoutWork {
  Kid *levels[DEPTH_MAX];    // KIDS_MAX candidates each
  int32_t counts[DEPTH_MAX]; // candidates in the table of each active level
  int32_t depth;             // layout_children calls under way (the active levels)
  InstList kept;             // kept while no script could run yet: held once one can
  InstList held;             // every hold taken this frame, let go by layout_begin
  lua_State *held_in;        // the script state those holds belong to
  int32_t holding;           // script code may run: whatever is kept is held at once
  int32_t hold_failed;       // a hold failed: no change handler runs until the next frame
};

LayoutWork lw;

int list_push(InstList *list, Instance *inst) {
  if (list->count == list->cap) {
    if (list->cap > (1 << 28)) return 0;
    int32_t cap = list->cap ? list->cap * 2 : LIST_FIRST;
    void *p = realloc(list->items, (size_t)cap * sizeof *list->items);
    if (!p) return 0;
    list->items = static_cast<Instance **>(p);
    list->cap = cap;
  }
  list->items[list->count++] = inst;
  return 1;
}

// After a failed hold nothing more may be freed under the layout: the change handlers, the
// only script code the layout runs, stay silent until the next frame. Said once a frame.
void hold_fail() {
  if (!lw.hold_failed)
    con_add(CON_ERROR, "The game GUI could not keep its objects this frame (out of memory): change events wait.");
  lw.hold_failed = 1;
}

// One counted hold on inst, recorded for layout_begin to let go of.
void hold_one(Instance *inst) {
  if (!inst || lw.hold_failed) return;
  if (!list_push(&lw.held, inst)) return hold_fail();
  if (!inst_hold(inst, 1)) {
    lw.held.count--;
    hold_fail();
  }
}

// Keeps inst valid for the rest of the frame: held now when scripts may run, else remembered.
void keep(Instance *inst) {
  if (!inst) return;
  if (lw.holding) return hold_one(inst);
  if (!list_push(&lw.kept, inst)) hold_fail();
}

// An f32 UDim term: extent x scale + offset x s, computed in f64.
float udim(double extent, const PropSlot *slot, int at, double s) {
  return slot ? (float)(extent * slot->v[at] + slot->v[at + 1] * s) : 0.0f;
}

// An enum or integer property as an int (NaN 0, saturated).
int enum_of(const Instance *object, int id) { return num_to_int(P_num(object, id)); }

// What layout asks of a class: a GuiObject, a GuiButton. Asking the class registry walks the
// superclass chain by name, hundreds of text comparisons an object, every frame; class names
// are texts that live for the process, so the answers are kept by the name's address.
enum { CLASS_KNOWN = 1, CLASS_GUI_OBJECT = 2, CLASS_BUTTON = 4, CLASS_SLOTS = 256 };
struct ClassFlags {
  const char *name;
  int32_t flags;
};
ClassFlags class_cache[CLASS_SLOTS];

int class_ask(const Instance *inst) {
  return CLASS_KNOWN | (inst_isa(inst, "GuiObject") ? CLASS_GUI_OBJECT : 0) |
         (inst_isa(inst, "GuiButton") ? CLASS_BUTTON : 0);
}

int class_flags(const Instance *inst) {
  const char *name = inst->class_name;
  size_t h = (reinterpret_cast<uintptr_t>(name) >> 3) % CLASS_SLOTS;
  for (int probe = 0; probe < 8; probe++, h = (h + 1) % CLASS_SLOTS) {
    ClassFlags &e = class_cache[h];
    if (e.name == name) return e.flags;
    if (e.name) continue;
    e = {name, class_ask(inst)};
    return e.flags;
  }
  return class_ask(inst); // a crowded neighbourhood: asked every time
}

int is_gui_object(const Instance *inst) { return inst->prop_list && (class_flags(inst) & CLASS_GUI_OBJECT); }

// The candidate table of level d, made on first use; null when it cannot be made.
Kid *level_table(int d) {
  if (!lw.levels[d]) lw.levels[d] = static_cast<Kid *>(malloc(KIDS_MAX * sizeof(Kid)));
  return lw.levels[d];
}

GuiNode *node_add() {
  if (g_gui.nnodes == g_gui.capnodes) {
    if (g_gui.capnodes > (1 << 28)) return nullptr;
    int32_t cap = g_gui.capnodes ? g_gui.capnodes * 2 : NODES_FIRST;
    void *p = realloc(g_gui.nodes, (size_t)cap * sizeof(GuiNode));
    if (!p) return nullptr;
    g_gui.nodes = static_cast<GuiNode *>(p);
    g_gui.capnodes = cap;
  }
  return &g_gui.nodes[g_gui.nnodes++];
}

// The sibling orders. kid_cmp_order compares the sort keys (ZIndex, or LayoutOrder under a
// list or grid), kid_cmp_name the Names in byte order; both break ties by the index, so the
// order is total. A NaN key is unordered with every number and counts as greater: it sorts
// after them all.
int kid_cmp_order(const Kid &a, const Kid &b) {
  bool an = std::isnan(a.key), bn = std::isnan(b.key);
  if (an != bn) return an ? 1 : -1;
  if (!an && a.key != b.key) return a.key < b.key ? -1 : 1;
  return a.index < b.index ? -1 : a.index > b.index;
}
int kid_cmp_name(const Kid &a, const Kid &b) {
  int c = strcmp(a.inst->name, b.inst->name);
  if (c) return c;
  return a.index < b.index ? -1 : a.index > b.index;
}

// Sorts kids by their property key (ZIndex or LayoutOrder), or by Name.
void sort_kids(Kid *kids, int n, int key_id, int by_name) {
  if (by_name) {
    std::sort(kids, kids + n, [](const Kid &a, const Kid &b) { return kid_cmp_name(a, b) < 0; });
    return;
  }
  for (int i = 0; i < n; i++) kids[i].key = P_num(kids[i].inst, key_id);
  std::sort(kids, kids + n, [](const Kid &a, const Kid &b) { return kid_cmp_order(a, b) < 0; });
}

// The cells of a UIListLayout: kids in layout order inside the padded rect r at scale s.
Vector2 list_cells(const Instance *list, Kid *kids, int n, Rectangle r, float s) {
  static const int fill_id = prop_intern("FillDirection"), pad_id = prop_intern("Padding"),
                   ha_id = prop_intern("HorizontalAlignment"), va_id = prop_intern("VerticalAlignment"),
                   visible_id = prop_intern("Visible");
  int vertical = enum_of(list, fill_id) == 1, ha = enum_of(list, ha_id), va = enum_of(list, va_id);
  float pad = udim(vertical ? r.height : r.width, prop_get(list, pad_id), 0, s);
  float cursor = 0, cross = 0;
  for (int i = 0; i < n; i++) {
    Vector2 size = wanted_size(kids[i].inst, r.width, r.height, s);
    kids[i].cell = {0, 0, size.x, size.y};
    if (!P_bool(kids[i].inst, visible_id)) continue; // no room, and no node either
    (vertical ? kids[i].cell.y : kids[i].cell.x) = cursor;
    cursor += pad + (vertical ? size.y : size.x);
    cross = std::max(cross, vertical ? size.x : size.y);
  }
  float total = cursor - pad;
  for (int i = 0; i < n; i++) {
    Rectangle &c = kids[i].cell;
    if (vertical) {
      c.y += va == 0 ? (r.height - total) / 2 : va == 2 ? r.height - total : 0;
      c.x = ha == 0 ? (r.width - c.width) / 2 : ha == 2 ? r.width - c.width : 0;
    } else {
      c.x += ha == 0 ? (r.width - total) / 2 : ha == 2 ? r.width - total : 0;
      c.y = va == 0 ? (r.height - c.height) / 2 : va == 2 ? r.height - c.height : 0;
    }
    c.x += r.x;
    c.y += r.y;
  }
  return vertical ? Vector2{cross, total} : Vector2{total, cross};
}

// The cells of a UIGridLayout, like list_cells; *cell receives the cell size.
Vector2 grid_cells(const Instance *grid, Kid *kids, int n, Rectangle r, float s, Vector2 *cell) {
  static const int cell_id = prop_intern("CellSize"), gap_id = prop_intern("CellPadding"),
                   fill_id = prop_intern("FillDirection"), max_id = prop_intern("FillDirectionMaxCells"),
                   ha_id = prop_intern("HorizontalAlignment"), va_id = prop_intern("VerticalAlignment"),
                   corner_id = prop_intern("StartCorner"), visible_id = prop_intern("Visible");
  const PropSlot *cs = prop_get(grid, cell_id), *gs = prop_get(grid, gap_id);
  float cw = udim(r.width, cs, 0, s), ch = udim(r.height, cs, 2, s);
  float gx = udim(r.width, gs, 0, s), gy = udim(r.height, gs, 2, s);
  float sx = cw + gx, sy = ch + gy;
  int vertical = enum_of(grid, fill_id) == 1, ha = enum_of(grid, ha_id), va = enum_of(grid, va_id);
  int corner = enum_of(grid, corner_id);
  // Cells per line: a huge or NaN frame must not reach the integer. There are never more
  // candidates than KIDS_MAX, so more cells per line than that change nothing.
  double fit = vertical ? std::floor((r.height + gy) / std::fmax(sy, 1.0f)) : std::floor((r.width + gx) / std::fmax(sx, 1.0f));
  int per_line = fit >= (double)KIDS_MAX ? (int)KIDS_MAX : fit >= 1 ? (int)fit : 1;
  double max_cells = P_num(grid, max_id);
  int m = max_cells >= 1 && max_cells < per_line ? (int)max_cells : per_line;
  int visible = 0;
  for (int i = 0; i < n; i++) visible += P_bool(kids[i].inst, visible_id);
  int lines = std::max(1, (m - 1 + visible) / m), along = std::min(m, visible);
  float content_w = vertical ? lines * sx - gx : along * sx - gx;
  float content_h = vertical ? along * sy - gy : lines * sy - gy;
  float ox = ha == 0 ? (r.width - content_w) / 2 : ha == 2 ? r.width - content_w : 0;
  float oy = va == 0 ? (r.height - content_h) / 2 : va == 2 ? r.height - content_h : 0;
  for (int i = 0, k = 0; i < n; i++) {
    if (!P_bool(kids[i].inst, visible_id)) {
      kids[i].cell = {0, 0, cw, ch};
      continue;
    }
    int column = vertical ? k / m : k % m, row = vertical ? k % m : k / m;
    k++;
    float cx = column * sx, cy = row * sy;
    if (corner == 1 || corner == 3) cx = content_w - cw - cx;
    if (corner == 2 || corner == 3) cy = content_h - ch - cy;
    kids[i].cell = {r.x + ox + cx, r.y + oy + cy, cw, ch};
  }
  *cell = {cw, ch};
  return {content_w, content_h};
}

// A ScrollingFrame's window and canvas: sets *inner to the rect its children are laid out in
// and *clip to their clip. s is the scale handed to the frame; node indexes its node. Answers 0
// when a change handler destroyed the frame.
int scroll_canvas(Instance *frame, int32_t node, Rectangle r, float s, Rectangle clip, int clip_on,
                  Rectangle *inner, Rectangle *inner_clip) {
  static const int thick_id = prop_intern("ScrollBarThickness"), dir_id = prop_intern("ScrollingDirection"),
                   canvas_id = prop_intern("CanvasSize"), auto_id = prop_intern("AutomaticCanvasSize"),
                   content_id = prop_intern("AbsoluteContentSize"), window_id = prop_intern("AbsoluteWindowSize"),
                   pos_id = prop_intern("CanvasPosition"), position_id = prop_intern("Position"),
                   size_id = prop_intern("Size");
  int dir = enum_of(frame, dir_id);
  // Only a vertical bar takes room: the window height is always the frame's.
  float ww = dir == 2 || dir == 4 ? (float)(r.width - P_num(frame, thick_id) * s) : r.width;
  const PropSlot *cs = prop_get(frame, canvas_id);
  float cw = udim(ww, cs, 0, s), ch = udim(r.height, cs, 2, s);
  int automatic = enum_of(frame, auto_id);
  if (automatic) {
    // The list or grid wrote its content size in the previous frame: the children come later.
    const Instance *lay = child_of_class(frame, "UIListLayout");
    if (!lay) lay = child_of_class(frame, "UIGridLayout");
    double content_w = 0, content_h = 0;
    if (lay) {
      if (const PropSlot *c = prop_get(lay, content_id)) content_w = c->v[0], content_h = c->v[1];
    } else {
      for (int i = 0; i < frame->child_count; i++) {
        const Instance *c = frame->children[i];
        if (!is_gui_object(c)) continue;
        const PropSlot *p = prop_get(c, position_id), *z = prop_get(c, size_id);
        content_w = std::fmax(content_w, ((p ? p->v[1] : 0) + (z ? z->v[1] : 0)) * s);
        content_h = std::fmax(content_h, ((p ? p->v[3] : 0) + (z ? z->v[3] : 0)) * s);
      }
    }
    if (automatic & 1) cw = std::fmax(cw, (float)content_w);
    if (automatic & 2) ch = std::fmax(ch, (float)content_h);
  }
  float full_w = std::fmax(ww, cw), full_h = std::fmax(r.height, ch);
  g_gui.nodes[node].scroll_canvas = {full_w, full_h};
  set_abs(frame, window_id, "AbsoluteWindowSize", ww, r.height);
  if (frame->destroyed) return 0;
  // CanvasPosition stays inside the canvas; the frame rewrites it without telling scripts (a
  // NaN position counts as 0).
  double cx = 0, cy = 0;
  if (PropSlot *p = prop_edit(frame, pos_id)) {
    double max_x = std::fmax(cw - ww, 0.0f), max_y = std::fmax(ch - r.height, 0.0f);
    cx = p->v[0], cy = p->v[1];
    if (!(cx >= 0 && cx <= max_x && cy >= 0 && cy <= max_y)) {
      cx = std::isnan(cx) ? 0 : std::min(max_x, std::max(cx, 0.0));
      cy = std::isnan(cy) ? 0 : std::min(max_y, std::max(cy, 0.0));
      p->v[0] = cx, p->v[1] = cy;
    }
  }
  *inner = {(float)(r.x - cx), (float)(r.y - cy), full_w, full_h};
  Rectangle window = {r.x, r.y, ww, r.height};
  *inner_clip = clip_on ? rect_isect(window, clip) : window;
  return 1;
}

// layout_object without keeping object (the walk's candidates are kept by their tables).
void lay_object(Instance *object, Rectangle parent, float s, Rectangle clip, int clip_on, int global_z,
                int layer, const Rectangle *fixed) {
  static const int visible_id = prop_intern("Visible"), scale_id = prop_intern("Scale"),
                   position_id = prop_intern("Position"), anchor_id = prop_intern("AnchorPoint"),
                   rotation_id = prop_intern("Rotation"), z_id = prop_intern("ZIndex"),
                   active_id = prop_intern("Active"), abs_pos_id = prop_intern("AbsolutePosition"),
                   abs_size_id = prop_intern("AbsoluteSize"), abs_rot_id = prop_intern("AbsoluteRotation"),
                   clips_id = prop_intern("ClipsDescendants");
  if (!object || object->destroyed || !object->prop_list || !P_bool(object, visible_id)) return;
  const Instance *ui_scale = child_of_class(object, "UIScale");
  float t = ui_scale ? (float)(s * P_num(ui_scale, scale_id)) : s;
  Rectangle r;
  if (fixed) {
    r = *fixed;
  } else {
    // The position's offsets use the scale handed in: an object's own UIScale resizes it and
    // what is inside it, but does not move it.
    Vector2 size = wanted_size(object, parent.width, parent.height, s);
    const PropSlot *pos = prop_get(object, position_id), *anchor = prop_get(object, anchor_id);
    float ax = anchor ? (float)(anchor->v[0] * size.x) : 0.0f, ay = anchor ? (float)(anchor->v[1] * size.y) : 0.0f;
    r = {udim(parent.width, pos, 0, s) + parent.x - ax, udim(parent.height, pos, 2, s) + parent.y - ay, size.x,
         size.y};
  }
  int32_t index = g_gui.nnodes;
  GuiNode *node = node_add();
  if (!node) return; // no room this frame: no node, and the subtree is skipped
  const char *cls = object->class_name;
  int scrolling = strcmp(cls, "ScrollingFrame") == 0;
  *node = {};
  node->instance = object;
  node->serial = object->serial;
  node->rect = r;
  node->rotation = (float)P_num(object, rotation_id);
  node->clip = clip;
  node->clip_on = clip_on;
  node->scale = t;
  node->z_index = enum_of(object, z_id);
  node->order = g_gui.orderCounter++;
  node->canvas = g_gui.curCanvas;
  node->global_z = global_z;
  node->layer = layer;
  node->interactive = scrolling || (class_flags(object) & CLASS_BUTTON) || strcmp(cls, "TextBox") == 0 ||
                      P_bool(object, active_id);
  node->opacity = 1.0f;
  if (PropSlot *rot = prop_edit(object, abs_rot_id)) rot->v[0] = node->rotation;
  set_abs(object, abs_pos_id, "AbsolutePosition", r.x, r.y);
  set_abs(object, abs_size_id, "AbsoluteSize", r.width, r.height);
  if (object->destroyed) return;
  Rectangle inner = r, inner_clip = clip;
  int inner_clip_on = clip_on;
  if (scrolling || P_bool(object, clips_id)) {
    inner_clip = clip_on ? rect_isect(r, clip) : r;
    inner_clip_on = 1;
  }
  if (scrolling && !scroll_canvas(object, index, r, s, clip, clip_on, &inner, &inner_clip)) return;
  layout_children(object, inner, t, inner_clip, inner_clip_on, global_z, layer);
}

} // namespace

void layout_begin() {
  // Holds taken in a script state that has since closed went with it.
  if (lw.held_in == g_engine.L)
    for (int32_t i = 0; i < lw.held.count; i++) inst_hold(lw.held.items[i], 0);
  lw.held.count = lw.kept.count = 0;
  lw.held_in = nullptr;
  lw.holding = lw.hold_failed = 0;
  lw.depth = 0;
  g_gui.nnodes = 0;
  g_gui.orderCounter = 0;
  g_gui.curCanvas = 0;
}

void layout_keep(Instance *object) { keep(object); }

// A hold costs a protected call: taking and letting go of one per object costs about as much
// as laying the object out, and most frames run no script code at all during layout (nothing
// moved, or nothing moved is watched). Until script code first may run in a frame nothing can
// be freed under the layout, so nothing is held before then: at that moment everything the
// node list, the candidate tables and the kept list point at is held at once, and from there
// on every instance as the walk takes it.
int layout_hold() {
  if (lw.hold_failed) return 0;
  if (lw.holding) return 1;
  lw.holding = 1;
  lw.held_in = g_engine.L;
  for (int32_t i = 0; i < g_gui.nnodes; i++) hold_one(g_gui.nodes[i].instance);
  for (int32_t d = 0; d < lw.depth; d++)
    for (int32_t i = 0; i < lw.counts[d]; i++) hold_one(lw.levels[d][i].inst);
  for (int32_t i = 0; i < lw.kept.count; i++) hold_one(lw.kept.items[i]);
  lw.kept.count = 0;
  return !lw.hold_failed;
}

void set_abs(Instance *object, int id, const char *name, double x, double y) {
  PropSlot *slot = prop_edit(object, id);
  if (!slot) return;
  if (std::fabs(slot->v[0] - x) < 0.01 && std::fabs(slot->v[1] - y) < 0.01) return;
  slot->v[0] = x;
  slot->v[1] = y;
  // The studio's edit view lays out without telling scripts; an unwatched object has no
  // handler to tell.
  if (g_gui.studioMode || !object->watch_changed) return;
  if (!layout_hold()) return;
  hold_one(object); // the caller may still look at it afterwards
  if (lw.hold_failed) return;
  engine_notify(object, name);
}

Instance *child_of_class(const Instance *object, const char *cls) {
  static const int enabled_id = prop_intern("Enabled");
  if (!object) return nullptr;
  for (int32_t i = 0; i < object->child_count; i++) {
    Instance *c = object->children[i];
    if (strcmp(c->class_name, cls) != 0) continue;
    const PropSlot *enabled = prop_get(c, enabled_id);
    if (!enabled || enabled->v[0] != 0) return c;
  }
  return nullptr;
}

Rectangle rect_isect(Rectangle a, Rectangle b) {
  float x = std::fmax(a.x, b.x), y = std::fmax(a.y, b.y);
  float w = std::fmax(std::fmin(a.x + a.width, b.x + b.width) - x, 0.0f);
  float h = std::fmax(std::fmin(a.y + a.height, b.y + b.height) - y, 0.0f);
  return {x, y, w, h};
}

Vector2 wanted_size(const Instance *object, float pw, float ph, float scale) {
  static const int size_id = prop_intern("Size"), auto_id = prop_intern("AutomaticSize"),
                   text_id = prop_intern("Text"), ratio_id = prop_intern("AspectRatio"),
                   type_id = prop_intern("AspectType"), axis_id = prop_intern("DominantAxis"),
                   scale_id = prop_intern("Scale");
  const PropSlot *size = prop_get(object, size_id);
  float w = udim(pw, size, 0, scale), h = udim(ph, size, 2, scale);
  int automatic = enum_of(object, auto_id);
  if (automatic && prop_get(object, text_id)) {
    TextStyle style;
    text_style(object, &style, scale, 1.0f, 0);
    Vector2 text = text_box(&style, {0, 0, automatic & 1 ? 100000.0f : w, 100000.0f}, 0, 0);
    if (automatic & 1) w = std::fmax(w, text.x + 4 * scale);
    if (automatic & 2) h = std::fmax(h, text.y + 2 * scale);
  }
  if (const Instance *aspect = child_of_class(object, "UIAspectRatioConstraint")) {
    double ratio = P_num(aspect, ratio_id);
    if (ratio > 0) {
      int type = enum_of(aspect, type_id), axis = enum_of(aspect, axis_id);
      if ((type == 1 && axis == 1) || (type == 0 && ratio < w / std::fmax(h, 0.001f)))
        w = (float)(ratio * h);
      else
        h = (float)(w / ratio);
    }
  }
  if (const Instance *ui_scale = child_of_class(object, "UIScale")) {
    double f = P_num(ui_scale, scale_id);
    w = (float)(w * f);
    h = (float)(h * f);
  }
  return {w, h};
}

void layout_object(Instance *object, Rectangle parent, float scale, Rectangle clip, int clip_on, int global_z,
                   int layer, const Rectangle *fixed) {
  keep(object);
  lay_object(object, parent, scale, clip, clip_on, global_z, layer, fixed);
}

void layout_children(Instance *parent, Rectangle rect, float scale, Rectangle clip, int clip_on, int global_z,
                     int layer) {
  static const int left_id = prop_intern("PaddingLeft"), right_id = prop_intern("PaddingRight"),
                   top_id = prop_intern("PaddingTop"), bottom_id = prop_intern("PaddingBottom"),
                   z_id = prop_intern("ZIndex"), order_id = prop_intern("LayoutOrder"),
                   sort_id = prop_intern("SortOrder"), content_id = prop_intern("AbsoluteContentSize"),
                   cell_id = prop_intern("AbsoluteCellSize");
  // Objects deeper than DEPTH_MAX levels get no node.
  if (!parent || parent->destroyed || lw.depth >= DEPTH_MAX) return;
  if (lw.depth == 0) keep(parent); // a container: the caller may look at it afterwards
  int32_t level = lw.depth;
  Kid *kids = level_table(level);
  if (!kids) return;
  if (const Instance *pad = child_of_class(parent, "UIPadding")) {
    float l = udim(rect.width, prop_get(pad, left_id), 0, scale);
    float r = udim(rect.width, prop_get(pad, right_id), 0, scale);
    float t = udim(rect.height, prop_get(pad, top_id), 0, scale);
    float b = udim(rect.height, prop_get(pad, bottom_id), 0, scale);
    rect = {rect.x + l, rect.y + t, std::fmax(rect.width - l - r, 0.0f), std::fmax(rect.height - t - b, 0.0f)};
  }
  // The candidates are copied before any is laid out: a handler that changes the children
  // does not disturb this walk.
  int n = 0;
  for (int32_t i = 0; i < parent->child_count && n < KIDS_MAX; i++) {
    Instance *c = parent->children[i];
    if (is_gui_object(c)) kids[n++] = {c, i, 0, {}};
  }
  Instance *list = child_of_class(parent, "UIListLayout");
  Instance *grid = list ? nullptr : child_of_class(parent, "UIGridLayout");
  lw.counts[level] = n;
  lw.depth++;
  if (lw.holding)
    for (int i = 0; i < n; i++) hold_one(kids[i].inst);
  if (!list && !grid) {
    sort_kids(kids, n, z_id, 0);
    for (int i = 0; i < n; i++) lay_object(kids[i].inst, rect, scale, clip, clip_on, global_z, layer, nullptr);
  } else {
    Instance *lay = list ? list : grid;
    sort_kids(kids, n, order_id, enum_of(lay, sort_id) == 0);
    Vector2 cell = {}, content = list ? list_cells(list, kids, n, rect, scale)
                                      : grid_cells(grid, kids, n, rect, scale, &cell);
    // ZIndex decides the running order (and so the drawing order), the layout the places.
    for (int i = 0; i < n; i++) kids[i].index = i;
    sort_kids(kids, n, z_id, 0);
    if (grid) set_abs(grid, cell_id, "AbsoluteCellSize", cell.x, cell.y);
    if (!lay->destroyed) set_abs(lay, content_id, "AbsoluteContentSize", content.x, content.y);
    for (int i = 0; i < n; i++)
      lay_object(kids[i].inst, rect, scale, clip, clip_on, global_z, layer, &kids[i].cell);
  }
  lw.depth--;
}
