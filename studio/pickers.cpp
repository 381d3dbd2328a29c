// pickers.cpp - The value pickers of the properties panel: the inline colour picker (square, hue
// bar, quick and recent colours, hex field) and the BrickColor, enum and content-file lists that
// hang from a row's box over every panel.
#include "side.h"
#include "colour.h"
#include "studio.h"
#include "view.h"

#include "catalog.h"
#include "console.h"
#include "files.h"     // plat_list_files
#include "gui.h"       // g_ui_scale
#include "instance.h"
#include "props.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Color kListFill = {44, 44, 47, 255};
constexpr Color kCurrentItem = {74, 74, 80, 255};
constexpr float kListRowH = 22;
constexpr const char *kHexMessage = "A hex color is 6 digits/letters, like #ff8800.";

float window_bottom() { return (float)GetScreenHeight() / g_ui_scale; }

// A list of height h hangs 2 below its anchor, or 2 above it when it would pass the window's
// bottom.
Rectangle list_place(Rectangle anchor, float h) {
  Rectangle r = {anchor.x, anchor.y + anchor.height + 2, anchor.width, h};
  if (r.y + h > window_bottom()) r.y = anchor.y - 2 - h;
  return r;
}

// The primary's descriptor k of the given type, or null.
const PropDesc *desc_of(int k, int type) {
  Instance *p = g_sel.sel;
  if (!p || p->destroyed || !p->prop_list || k < 0 || k >= p->prop_list->count) return nullptr;
  const PropDesc *d = p->prop_list->descs[k];
  return d->type == type ? d : nullptr;
}

// The enum's items, the first row of each value only.
int enum_items(const char *type, const EnumItemRow **out, int max) {
  int n = 0;
  for (const EnumItemRow *e = enum_list(); e->type && n < max; e++)
    if (strcmp(e->type, type) == 0 && enum_find(type, e->value) == e) out[n++] = e;
  return n;
}

// Wheel, clamp, the press that closes the list (never the press that opened it), and the mouse
// taken while the list is open. Answers 1 when the list closed.
bool list_common(Rectangle r, float *scroll, float most, void (*close)()) {
  StudioState &st = g_studio;
  if (hovered(r)) *scroll -= GetMouseWheelMove() * 66;
  if (*scroll > most) *scroll = most;
  if (!(*scroll >= 0)) *scroll = 0;
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !hovered(r) && st.frameNo != st.popupFrame) {
    close();
    st.mouseTaken = 1;
    return true;
  }
  return false;
}

void close_bc() { g_side.bcOpen = 0; }
void close_enum() { g_side.enumOpen = -1; }
void close_content() { g_side.contentOpen = -1; }

void list_frame(Rectangle r) {
  DrawRectangleRec(r, kListFill);
  DrawRectangleLinesEx(r, 1, UI_LINE);
}

// A row's press on the open list: taken when nobody took the mouse yet.
bool row_pressed(Rectangle row, Rectangle list) {
  if (g_studio.mouseTaken || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || !hovered(row) || !hovered(list)) return false;
  g_studio.mouseTaken = 1;
  return true;
}

} // namespace

// ---- The colour picker ----

float picker_height(float width) {
  const float w = std::min(width - 24, 250.0f), c = (w - 21) / 8;
  return 3 * c + 151;
}

int picker_rows(float x, float width, const void *bound, float *r, float *g, float *b, int fieldId) {
  SideState &s = g_side;
  StudioState &st = g_studio;
  ColorPick &cp = g_colour.cp;
  const float x0 = x + 12, y0 = s.propY + 4, w = std::min(width - 24, 250.0f), c = (w - 21) / 8;
  const Rectangle area = s.propArea;

  // 1. Bound to this value, showing its colour; out of sight and not dragged, nothing more.
  float nrgb[3] = {*r, *g, *b};
  cp_bind(bound, nrgb);
  const float height = 3 * c + 151;
  if ((y0 > area.y + area.height || y0 + height < area.y) && !cp.dragPart) return 0;

  // 2-6. The square, the hue bar and the swatches (the modeler's paint colour uses the same).
  const bool reacts = hovered(area) && !st.mouseTaken;
  const bool press = IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  int result = cp_draw(x0, y0, w, reacts, hovered, bound, nrgb);
  if (cp.dragPart) st.mouseTaken = 1;
  const float nr = nrgb[0], ng = nrgb[1], nb = nrgb[2];

  // 7. The hex row.
  const float hy = y0 + 3 * c + 111;
  ui_text("Hex", x0, hy + 8, 15, UI_DIM);
  char shown[16], typed[64];
  auto byte = [](float v) { return (int)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); };
  snprintf(shown, sizeof shown, "#%02x%02x%02x", byte(nr), byte(ng), byte(nb));
  const Rectangle hexField = {x0 + 34, hy + 6, 90, 21};
  if (text_field(fieldId, hexField, shown, typed, sizeof typed)) {
    float rgb[3];
    if (cp_parse_hex(typed, rgb)) {
      undo_push();
      *r = rgb[0], *g = rgb[1], *b = rgb[2];
      cp_from_rgb(rgb[0], rgb[1], rgb[2]);
      cp_remember(rgb[0], rgb[1], rgb[2]);
      return 1;
    }
    con_add(CON_ERROR, kHexMessage);
  }

  // 8. A press inside the picker is its own.
  if (reacts && press && hovered({x0, y0, w, 3 * c + 141}) && !hovered(hexField)) st.mouseTaken = 1;

  // 9. A change that begins is one undo step; the rest of a drag writes without one.
  if (result == 2) undo_push();
  if (result) *r = nr, *g = ng, *b = nb;
  return result;
}

// ---- The BrickColor list ----

void bc_rect(Rectangle *out) {
  *out = g_side.bcOpen ? list_place(g_side.bcAnchor, 300) : Rectangle{};
}

void draw_brickcolor_list() {
  SideState &s = g_side;
  if (!s.bcOpen) return;
  Instance *p = g_sel.sel;
  if (!p || p->destroyed || (s.bcSlot == -1 ? !p->is_part : !desc_of(s.bcSlot, PT_BRICKCOLOR))) {
    s.bcOpen = 0;
    return;
  }
  int n = 0;
  const BrickColorRow *rows = brickcolor_list(&n);
  Rectangle r;
  bc_rect(&r);
  if (list_common(r, &s.bcScroll, (float)n * kListRowH - r.height + 4, close_bc)) return;
  list_frame(r);
  ui_begin_scissor(r);
  for (int i = 0; i < n; i++) {
    const float top = r.y + 2 + kListRowH * (float)i - s.bcScroll;
    if (top + kListRowH < r.y || top > r.y + r.height) continue;
    const Rectangle row = {r.x + 2, top, r.width - 4, kListRowH};
    if (hovered(row) && hovered(r)) DrawRectangleRec(row, UI_SELECT);
    swatch({r.x + 6, top + 4, 14, 14}, rows[i].r / 255.0f, rows[i].g / 255.0f, rows[i].b / 255.0f);
    ui_text(rows[i].name, r.x + 26, top + 3, 14, UI_TEXT);
    if (row_pressed(row, r)) {
      undo_push();
      if (s.bcSlot == -1) {
        p->color[0] = rows[i].r / 255.0f, p->color[1] = rows[i].g / 255.0f, p->color[2] = rows[i].b / 255.0f;
      } else {
        p->prop_slots[s.bcSlot].v[0] = rows[i].number;
        prop_mark_explicit(p, s.bcSlot); // set here on purpose: styles hold off
      }
      s.bcOpen = 0;
      break;
    }
  }
  EndScissorMode();
  g_studio.mouseTaken = 1;
}

// ---- The enum list ----

void enum_rect(Rectangle *out) {
  *out = Rectangle{};
  const PropDesc *d = desc_of(g_side.enumOpen, PT_ENUM);
  if (!d || !d->enum_type) return;
  const EnumItemRow *items[256];
  int n = enum_items(d->enum_type, items, 256);
  *out = list_place(g_side.enumAnchor, std::min((float)n * kListRowH + 4, 300.0f));
}

void draw_enum_list() {
  SideState &s = g_side;
  if (s.enumOpen < 0) return;
  const PropDesc *d = desc_of(s.enumOpen, PT_ENUM);
  if (!d || !d->enum_type) {
    s.enumOpen = -1;
    return;
  }
  const EnumItemRow *items[256];
  const int n = enum_items(d->enum_type, items, 256);
  Rectangle r;
  enum_rect(&r);
  if (list_common(r, &s.enumScroll, (float)n * kListRowH - r.height + 4, close_enum)) return;
  list_frame(r);
  PropSlot *slot = &g_sel.sel->prop_slots[s.enumOpen];
  ui_begin_scissor(r);
  for (int i = 0; i < n; i++) {
    const float top = r.y + 2 + kListRowH * (float)i - s.enumScroll;
    if (top + kListRowH < r.y || top > r.y + r.height) continue;
    const Rectangle row = {r.x + 2, top, r.width - 4, kListRowH};
    if (hovered(row) && hovered(r)) DrawRectangleRec(row, UI_SELECT);
    else if (slot->v[0] == items[i]->value) DrawRectangleRec(row, kCurrentItem);
    ui_text(items[i]->name, r.x + 8, top + 3, 14, UI_TEXT);
    if (row_pressed(row, r)) {
      undo_push();
      slot->v[0] = items[i]->value;
      prop_mark_explicit(g_sel.sel, s.enumOpen); // set here on purpose: styles hold off
      s.enumOpen = -1;
      break;
    }
  }
  EndScissorMode();
  g_studio.mouseTaken = 1;
}

// ---- The content-file list ----

void list_content_files(const char *propertyName) {
  SideState &s = g_side;
  s.nContentFiles = 0;
  const char *name = propertyName ? propertyName : "";
  const bool animation = strstr(name, "Animation") != nullptr;
  static const char *const kFolders[] = {"", "images", "sounds", "meshes", "textures", "audio", "music", "animations"};
  std::vector<PlatName> files(8192);
  for (const char *folder : kFolders) {
    if (!folder[0] && animation) continue;  // animations live in their folder, never loose
    std::string dir = std::string(g_studio.gamedir) + (folder[0] ? "/" : "") + folder;
    const int n = plat_list_files(dir.c_str(), files.data(), (int)files.size());
    std::vector<const char *> names(n);
    for (int i = 0; i < n; i++) names[i] = files[i];
    std::sort(names.begin(), names.end(), [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    for (const char *file : names) {
      if (s.nContentFiles >= CONTENT_FILES_MAX) return;
      if (!file_matches(file, name)) continue;
      char path[CONTENT_PATH_MAX];
      int len = snprintf(path, sizeof path, "%s%s%s", folder, folder[0] ? "/" : "", file);
      // A path cut short would name a file that is not there.
      if (len < 0 || len >= CONTENT_PATH_MAX) continue;
      memcpy(s.contentFiles[s.nContentFiles++], path, (size_t)len + 1);
    }
  }
}

void content_rect(Rectangle *out) {
  *out = Rectangle{};
  if (!desc_of(g_side.contentOpen, PT_CONTENT)) return;
  const int n = std::max(g_side.nContentFiles, 0);
  *out = list_place(g_side.contentAnchor, std::min((float)(n + 1) * kListRowH + 30, 260.0f));
}

void draw_content_list() {
  SideState &s = g_side;
  if (s.contentOpen < 0) return;
  const PropDesc *d = desc_of(s.contentOpen, PT_CONTENT);
  if (!d) {
    s.contentOpen = -1;
    return;
  }
  if (s.nContentFiles < 0) list_content_files(d->name);
  const int n = s.nContentFiles;
  Rectangle r;
  content_rect(&r);
  if (list_common(r, &s.contentScroll, (float)n * kListRowH + 22 - r.height + 34, close_content)) return;
  list_frame(r);
  const Rectangle rows = {r.x, r.y, r.width, r.height - 30};
  Instance *p = g_sel.sel;
  ui_begin_scissor(rows);
  for (int i = -1; i < n; i++) {
    const float top = r.y + 2 + kListRowH * (float)(i + 1) - s.contentScroll;
    if (top + kListRowH < rows.y || top > rows.y + rows.height) continue;
    const Rectangle row = {r.x + 2, top, r.width - 4, kListRowH};
    if (hovered(row) && hovered(rows)) DrawRectangleRec(row, UI_SELECT);
    ui_text(i < 0 ? "(none)" : s.contentFiles[i], r.x + 8, top + 3, 14, i < 0 ? UI_DIM : UI_TEXT);
    if (row_pressed(row, rows)) {
      undo_push();
      prop_set_string(p, s.contentOpen, i < 0 ? "" : s.contentFiles[i]);
      s.contentOpen = -1;
      break;
    }
  }
  EndScissorMode();
  ui_text(n > 0 ? "Files in your game folder" : "Put files in your game folder (e.g. images/)", r.x + 6,
          r.y + r.height - 24, 12, UI_DIM);
  g_studio.mouseTaken = 1;
}

void draw_prop_lists() {
  draw_brickcolor_list();
  draw_enum_list();
  draw_content_list();
}
