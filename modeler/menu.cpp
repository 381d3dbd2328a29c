// menu.cpp - The modeler's right-click menu: a column of eight rows over the 3D view, seven of
// which open a submenu beside it (the basic shapes, the parts kit, and the operations grouped as
// Select, Mesh, Objects, Faces and View), and Delete. It reaches every operation of run_op's table.
// pick_menu_point opens it (menuAt, addAt); draw_menu, the last step of the frame, draws it over
// everything else and takes the left presses while it is open.
#include "shapes.h"
#include "view.h"

#include <cmath>

namespace {

constexpr float kMenuW = 180, kMenuH = 198; // eight rows of 24 and a margin of 3 each side
constexpr float kRowH = 24;
constexpr int32_t kTopRows = 8;
constexpr int32_t kDeleteOp = 20;

constexpr Color kFill = {44, 44, 47, 255};
constexpr Color kBorder = {24, 24, 26, 255};
constexpr Color kHot = {12, 80, 132, 255};
constexpr Color kText = {222, 222, 222, 255};
constexpr Color kArrow = {135, 135, 140, 255};

constexpr const char *kKitAdded = "Added. Each kit part is its own object.";
constexpr const char *kStarterAdded = "A starter: each part is its own object. Move them, reshape them, Union them.";
// The kit's last two parts are whole starters built of several parts.
constexpr int32_t kFirstStarter = 10;

// The main menu: a row runs its operation, or opens submenu runs - 100 when runs is 100 or more.
struct TopRow {
  const char *label;
  int32_t runs;
};
constexpr TopRow kMenuTop[kTopRows] = {{"Add shape", 100}, {"Parts kit", 101}, {"Select", 102}, {"Mesh", 103},
                                       {"Objects", 104},   {"Faces", 105},     {"View", 106},   {"Delete  (Del)", kDeleteOp}};

// The submenus of operations, by id; their labels are the operation table's.
constexpr int32_t kMenuSelect[] = {21, 22, 23, 24, 25};
constexpr int32_t kMenuMesh[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int32_t kMenuObj[] = {9, 10, 11, 12, 13, 14, 15};
constexpr int32_t kMenuFaces[] = {16, 17, 18, 19};
constexpr int32_t kMenuView[] = {26, 27, 28, 29, 30};

// A submenu: its entries (ops null for the shapes and the kit, whose entries are their indices)
// and its width. Its height is 24 per entry and 6.
struct SubMenu {
  const int32_t *ops;
  int32_t n;
  float width;
};
constexpr SubMenu kSubMenus[7] = {{nullptr, SHAPE_COUNT, 160}, {nullptr, KIT_COUNT, 160}, {kMenuSelect, 5, 210},
                                  {kMenuMesh, 8, 210},         {kMenuObj, 7, 210},         {kMenuFaces, 4, 210},
                                  {kMenuView, 5, 210}};

const char *sub_label(int32_t sub, int32_t i) {
  if (sub == 0) return shapeNames[i];
  if (sub == 1) return kitNames[i];
  return op_label(kSubMenus[sub].ops[i]);
}

// Where the menu and the open submenu stand this frame. Both are kept inside the view where it
// is large enough: a view narrower or lower than the menu shows it from its left and top edges on.
struct MenuPlace {
  Rectangle main{};
  Rectangle sub{}; // zero size when no submenu is open
};

MenuPlace menu_place() {
  const ViewState &v = g_view;
  const Rectangle &view = v.view;
  const float right = view.x + view.width, bottom = view.y + view.height;
  MenuPlace p;
  p.main = {fmaxf(view.x, fminf(v.menuAt.x, right - kMenuW)), fmaxf(view.y, fminf(v.menuAt.y, bottom - kMenuH)),
            kMenuW, kMenuH};
  if (v.menuSub < 0 || v.menuSub >= kTopRows - 1) return p;
  const SubMenu &s = kSubMenus[v.menuSub];
  const float h = kRowH * (float)s.n + 6;
  // Beside the menu on the right, overlapping its border; on the left when that passes the view.
  float sx = p.main.x + kMenuW - 2;
  if (sx + s.width > right) sx = fmaxf(view.x, p.main.x - s.width + 2);
  const float sy = fmaxf(view.y, fminf(p.main.y + kRowH * (float)v.menuSub, bottom - h));
  p.sub = {sx, sy, s.width, h};
  return p;
}

Rectangle top_row(const MenuPlace &p, int32_t i) {
  return {p.main.x + 3, p.main.y + 3 + kRowH * (float)i, kMenuW - 6, kRowH};
}

Rectangle sub_row(const MenuPlace &p, int32_t i) {
  return {p.sub.x + 3, p.sub.y + 3 + kRowH * (float)i, p.sub.width - 6, kRowH};
}

void menu_close() {
  g_view.menuOpen = 0;
  g_view.menuSub = -1;
}

// Entry i of submenu sub chosen (the menu already closed).
void menu_choose(int32_t sub, int32_t i) {
  ModelState &m = g_model;
  ViewState &v = g_view;
  if (sub == 0) {
    add_shape(i, v.addAt);
  } else if (sub == 1) {
    const int32_t firstV = m.nv, firstF = m.nf;
    push_undo();
    kit_part(i, v.addAt);
    // Each kit part is an object of its own: Object mode moves them as they came.
    select_new(firstV, firstF);
    m.mode = MODE_OBJECT;
    model_msg(i >= kFirstStarter ? kStarterAdded : kKitAdded);
  } else {
    run_op(kSubMenus[sub].ops[i]);
  }
}

void draw_box(Rectangle r) {
  DrawRectangleRec(r, kFill);
  DrawRectangleLinesEx(r, 1, kBorder);
}

} // namespace

int menu_covers(Vector2 p) {
  if (!g_view.menuOpen) return 0;
  const MenuPlace at = menu_place();
  return CheckCollisionPointRec(p, at.main) || CheckCollisionPointRec(p, at.sub);
}

void draw_menu() {
  ViewState &v = g_view;
  if (v.menuSub < 0 || v.menuSub >= kTopRows - 1) v.menuSub = -1;
  MenuPlace p = menu_place();
  const int press = v.mouseOk && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);

  // The submenu takes the mouse first, so that the rows it covers in a narrow view stay asleep;
  // otherwise menuSub follows the main row under the mouse, and only then, so the submenu stays
  // open while the mouse crosses from its row onto it.
  const int onSub = over(p.sub);
  int32_t hotTop = -1;
  for (int32_t i = 0; i < kTopRows && !onSub; i++)
    if (over(top_row(p, i))) hotTop = i;
  if (hotTop >= 0) {
    v.menuSub = kMenuTop[hotTop].runs >= 100 ? kMenuTop[hotTop].runs - 100 : -1;
    p = menu_place();
  }
  int32_t hotSub = -1;
  const int32_t subN = v.menuSub >= 0 ? kSubMenus[v.menuSub].n : 0;
  for (int32_t i = 0; i < subN && onSub; i++)
    if (over(sub_row(p, i))) hotSub = i;

  if (press) {
    if (hotTop >= 0 && kMenuTop[hotTop].runs < 100) {
      menu_close();
      run_op(kMenuTop[hotTop].runs);
      return;
    }
    if (hotSub >= 0) {
      const int32_t sub = v.menuSub;
      menu_close();
      menu_choose(sub, hotSub);
      return;
    }
    // Anywhere else but on the menus: closed, and the press is spent (the view ignored it).
    if (!over(p.main) && !over(p.sub)) {
      menu_close();
      return;
    }
  }

  const float size = g_model.FSZ;
  draw_box(p.main);
  for (int32_t i = 0; i < kTopRows; i++) {
    const Rectangle r = top_row(p, i);
    const int opens = kMenuTop[i].runs >= 100;
    if (i == hotTop || (opens && kMenuTop[i].runs - 100 == v.menuSub)) DrawRectangleRec(r, kHot);
    modeler_text(kMenuTop[i].label, r.x + 8, r.y + 4, size, kText);
    if (opens) modeler_text(">", p.main.x + 163, r.y + 4, size, kArrow);
  }
  if (v.menuSub < 0) return;
  draw_box(p.sub);
  for (int32_t i = 0; i < subN; i++) {
    const Rectangle r = sub_row(p, i);
    if (i == hotSub) DrawRectangleRec(r, kHot);
    modeler_text(sub_label(v.menuSub, i), r.x + 8, r.y + 4, size, kText);
  }
}
