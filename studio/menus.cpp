// menus.cpp - The menu bar with its five menus, the open menu's pop-up, the commands the items
// run, and the studio's own caption (title and caption buttons) on the bar.
#include "studio.h"
#include "view.h"
#include "winframe.h"

#include "console.h"
#include "files.h"   // plat_open_folder
#include "gui.h"     // g_ui_scale
#include "online.h"  // online_url
#include "openurl.h" // plat_open_url
#include "startup.h" // engine_gamename

#include <cstdio>
#include <cstring>

namespace {

// One row of a menu: the label, the shortcut text drawn at its right, and the id that ties the
// tables to tab_of, checked and menu_command. Those three match ids as bare numbers, so an id
// keeps its meaning wherever its row stands, and a new row does nothing until menu_command or
// tab_of knows its id. The keys are only drawn here; no code in this file reads the keyboard.
struct MenuItem {
  const char *label, *keys;
  int id;
};

// Rows appear in table order, which need not be id order. The empty {} at the end has a null label
// and is what stops item_count, so every table must keep it.
const MenuItem kFile[] = {{"New game", "", 1},
                          {"Open game...", "", 2},
                          {"Save", "Ctrl+S", 3},
                          {"Open game folder", "", 4},
                          {"Import 3D model...", "", 7},
                          {"Export selection (.glb)", "", 8},
                          {"Export game...", "", 5},
                          {"Publish (host it live)...", "", 6},
                          {"Settings...", "", 9},
                          {"Exit", "", 10},
                          {}};
const MenuItem kEdit[] = {{"Undo", "Ctrl+Z", 11},       {"Redo", "Ctrl+Y", 12},
                          {"Cut", "Ctrl+X", 13},        {"Copy", "Ctrl+C", 14},
                          {"Paste", "Ctrl+V", 15},      {"Paste Into", "Ctrl+Shift+V", 16},
                          {"Duplicate", "Ctrl+D", 19},  {"Make Prefab", "", 17},
                          {"Update Prefab", "", 18},    {"Delete", "Del", 20},
                          {"Group into Model", "Ctrl+G", 21}, {}};
const MenuItem kView[] = {{"Explorer", "", 22},          {"Properties", "", 23},
                          {"Output", "", 24},            {"Problems", "", 35},
                          {"Find in scripts", "Ctrl+Shift+F", 36}, {"Assets", "", 37},
                          {"Stats", "", 38},             {"Profiler", "", 39},
                          {"Debugger", "", 41},          {"Animation editor", "", 42},
                          {"Terrain editor", "", 43},    {"Show UI", "", 31},
                          {"Bigger UI", "Ctrl+=", 32},   {"Smaller UI", "Ctrl+-", 33},
                          {"Normal UI Size", "Ctrl+0", 34}, {"Full screen", "F11", 44},
                          {}};
const MenuItem kTest[] = {{"Play", "F5", 25}, {"Play with 2 players", "", 26}, {"Stop", "Shift+F5", 27}, {}};
const MenuItem kHelp[] = {{"Controls", "", 28}, {"Open source licenses", "", 29}, {"Report a bug", "", 30}, {}};

// Indexed together with kMenuNames by openMenu, so both arrays must list the menus in the same
// order.
const MenuItem *const kMenus[MENU_COUNT] = {kFile, kEdit, kView, kTest, kHelp};
const char *const kMenuNames[MENU_COUNT] = {"File", "Edit", "View", "Test", "Help"};

constexpr Color kTitleUnfocused = {110, 110, 116, 255};
constexpr float kPopupW = 230, kRowH = 26;

int item_count(const MenuItem *m) {
  int n = 0;
  while (m[n].label) n++;
  return n;
}

// The 16 is 8 on each side of the name; draw_menubar draws the text at x + 8.
float title_w(int i) { return ui_text_w(kMenuNames[i], 15) + 16; }

// The x of menu i's title: from 6, each title as wide as its name plus 16.
float title_x(int i) {
  // Must add up exactly as the loop in draw_menubar does, or the pop-up no longer hangs under its
  // title.
  float x = 6;
  for (int k = 0; k < i; k++) x += title_w(k);
  return x;
}

// The bottom-panel tab a View item shows, or -1.
int tab_of(int id) {
  // An id listed here needs no case in menu_command, except 24, which that function handles
  // itself. Id 40 has no row in the tables above, so only a direct menu_command(40) gets to it.
  switch (id) {
  case 24: return TAB_OUTPUT;
  case 35: return TAB_PROBLEMS;
  case 36: return TAB_FIND;
  case 37: return TAB_ASSETS;
  case 38: return TAB_STATS;
  case 39: return TAB_PROFILER;
  case 40: return TAB_STATES;
  case 41: return TAB_DEBUGGER;
  case 42: return TAB_ANIMATION;
  case 43: return TAB_TERRAIN;
  default: return -1;
  }
}

int fullscreen() { return IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE | FLAG_FULLSCREEN_MODE); }

// The check mark an item shows.
int checked(int id) {
  const StudioState &s = g_studio;
  if (id == 22) return s.showExplorer;
  if (id == 23) return s.showProps;
  if (id == 44) return IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE);
  // bottomTab keeps its value while the panel is hidden, so showOutput is tested too. Ids without
  // a tab give -1 and stay unmarked, Show UI among them.
  int tab = tab_of(id);
  return tab >= 0 && s.showOutput && s.bottomTab == tab;
}

void notice(const char *text) { con_add(CON_INFO, text); }

void report_bug() {
  const char *base = online_url();
  if (!base[0]) {
    notice("There is no web service to report a bug to: vek_online.txt names none.");
    return;
  }
  char url[600];
  // A url longer than 599 bytes is cut by snprintf, not overrun.
  snprintf(url, sizeof url, "%s/bugs.html", base);
  // Only a plain web address is handed to the opener, never a program or a local file.
  if (!plat_open_url(url)) con_add(CON_ERROR, "Couldn't open the bug report page in the browser.");
}

// The own caption: the game's title centred in the bar's free part and the three buttons.
void draw_caption(float W, float lastTitleEnd) {
  StudioState &s = g_studio;
  char title[400];
  snprintf(title, sizeof title, "Vek Studio - %s%s", engine_gamename(), s.dirty ? " *" : "");
  float w = ui_text_w(title, 14);
  // Centred on the whole width first, then pushed right to stay 16 clear of the menus. With W 800,
  // a title 300 wide and menus ending at 300, x goes from 250 to 316.
  float x = (W - w) / 2;
  if (x < lastTitleEnd + 16) x = lastTitleEnd + 16;
  // 138 is the room of the three 46-wide buttons. A title that would come within 16 of them is
  // left out whole: in the case above 616 < 646 draws it, but at W 700 the limit is 546 and it is
  // dropped.
  if (x + w < W - 138 - 16)
    ui_text(title, x, (s.menuH - 14) / 2.0f, 14, IsWindowFocused() ? UI_DIM : kTitleUnfocused);
  if (bar_button(W - 46, 2)) s.quitRequested = 1;
  if (bar_button(W - 92, 1)) {
    if (IsWindowState(FLAG_WINDOW_MAXIMIZED)) RestoreWindow();
    else MaximizeWindow();
  }
  if (bar_button(W - 138, 0)) MinimizeWindow();
}

} // namespace

void menu_command(int id) {
  StudioState &s = g_studio;
  int tab = tab_of(id);
  // Relies on TAB_OUTPUT having the lowest tab value. Both -1 (no tab) and TAB_OUTPUT itself go on
  // to the switch, the latter because Output toggles while the other tabs only open.
  if (tab > TAB_OUTPUT) {
    s.showOutput = 1;
    s.bottomTab = tab;
    if (id == 36) find_focus();
    if (id == 37) list_assets();
    return;
  }
  switch (id) {
  case 1:
  case 2: list_games(); break;
  case 3: save_game(); break;
  case 4:
    if (s.gamedir[0]) plat_open_folder(s.gamedir);
    break;
  case 5: s.exportAsk = 1; break;
  case 6: s.exportAsk = 2; break;
  case 7: pick_and_import(); break;
  case 8: export_selection(); break;
  case 9: s.settingsOpen = 1; break;
  case 10: s.quitRequested = 1; break;
  case 11: undo(); break;
  case 12: redo(); break;
  case 13: cut_sel(); break;
  case 14: copy_sel(); break;
  case 15: paste(0); break;
  case 16: paste(1); break;
  case 17: make_prefab(); break;
  case 18: update_prefab(); break;
  case 19: duplicate(); break;
  case 20: delete_sel(); break;
  case 21: group_sel(); break;
  case 22: s.showExplorer = !s.showExplorer; break;
  case 23: s.showProps = !s.showProps; break;
  case 24:
    // Three cases: a hidden panel opens on Output, a panel already on Output closes, and a panel
    // on another tab stays open and just changes to Output.
    if (!s.showOutput || s.bottomTab == TAB_OUTPUT) s.showOutput = !s.showOutput;
    s.bottomTab = TAB_OUTPUT;
    break;
  case 31:
    s.showGui = !s.showGui;
    notice(s.showGui ? "UI shown over the 3D view." : "UI hidden.");
    break;
  case 32: set_ui_scale(g_ui_scale + 0.125f, 1); break;
  case 33: set_ui_scale(g_ui_scale - 0.125f, 1); break;
  case 34: set_ui_scale(1, 1); break;
  case 44: ToggleBorderlessWindowed(); break;
  case 25: play(); break;
  case 26: play_two(); break;
  case 27: stop_test(); break;
  case 28: s.helpOpen = 1; break;
  case 29: s.helpOpen = 2; break;
  case 30: report_bug(); break;
  default: break;
  }
  // The commands that open a window: its opening press never closes it.
  if (id == 1 || id == 2 || id == 5 || id == 6 || id == 9 || id == 28 || id == 29) s.popupFrame = s.frameNo;
}

// An empty rectangle when no menu is open. Otherwise the height is the rows plus 3 above and 3
// below: the Test menu has 3 items, so 26 * 3 + 6 = 84.
void menu_rect(Rectangle *out) {
  const StudioState &s = g_studio;
  *out = Rectangle{};
  if (s.openMenu < 0 || s.openMenu >= MENU_COUNT) return;
  *out = {title_x(s.openMenu), (float)s.menuH, kPopupW, kRowH * item_count(kMenus[s.openMenu]) + 6};
}

void draw_menubar() {
  StudioState &s = g_studio;
  // Layout is in UI units, window pixels divided by the scale and cut to a whole number: 1366
  // pixels at scale 1.125 give 1214.
  const float W = (float)(int)(GetScreenWidth() / g_ui_scale);
  DrawRectangleRec({0, 0, W, (float)s.menuH}, UI_BAR);
  float x = 6;
  for (int i = 0; i < MENU_COUNT; i++) {
    Rectangle r = {x, 0, title_w(i), (float)s.menuH};
    int over = hovered(r);
    if (over || s.openMenu == i) DrawRectangleRec(r, UI_HOVER);
    ui_text(kMenuNames[i], x + 8, (s.menuH - 15) / 2.0f, 15, UI_TEXT);
    // Pressing the open menu's title closes it. Taking the mouse keeps the same press from also
    // choosing a row in draw_menu_popup.
    if (over && !s.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      s.mouseTaken = 1;
      s.openMenu = s.openMenu == i ? -1 : i;
      s.popupFrame = s.frameNo;
    } else if (over && s.openMenu >= 0 && s.openMenu != i) {
      // Once a menu is open, moving along the bar switches menus without another press.
      s.openMenu = i;
    }
    x += r.width;
  }
  if (!s.ownBar) return;
  const int active = !fullscreen();
  // The winframe calls get window pixels, hence the multiplication back by the scale. The layout
  // is also passed on in full screen, with active 0, although no caption is drawn then.
  winframe_layout(active, (int)(s.menuH * g_ui_scale), (int)((W - 138) * g_ui_scale), 1);
  // After the loop x is the right end of the last title, which is also the left limit draw_caption
  // needs.
  winframe_drag_from((int)(x * g_ui_scale));
  if (active) draw_caption(W, x);
}

void draw_menu_popup() {
  StudioState &s = g_studio;
  if (s.openMenu < 0 || s.openMenu >= MENU_COUNT) return;
  const MenuItem *items = kMenus[s.openMenu];
  Rectangle r;
  menu_rect(&r);
  DrawRectangleRec(r, UI_BAR);
  DrawRectangleLinesEx(r, 1, UI_LINE);
  const int n = item_count(items);
  int chosen = -1;
  for (int i = 0; i < n; i++) {
    // 224 is kPopupW less the 3 left free at each side; the vertical 3 matches the 6 added in
    // menu_rect.
    Rectangle row = {r.x + 3, s.menuH + 3 + kRowH * i, 224, kRowH};
    int over = hovered(row);
    if (over) DrawRectangleRec(row, UI_SELECT);
    if (checked(items[i].id)) {
      ui_text("x", r.x + 11, row.y + 5, 15, UI_TEXT);
      char label[80];
      snprintf(label, sizeof label, "  %s", items[i].label);
      ui_text(label, r.x + 25, row.y + 5, 15, UI_TEXT);
    } else {
      ui_text(items[i].label, r.x + 25, row.y + 5, 15, UI_TEXT);
    }
    if (items[i].keys[0])
      ui_text(items[i].keys, row.x + row.width - 8 - ui_text_w(items[i].keys, 14), row.y + 6, 14, UI_DIM);
    // Only remembered here and run after the loop, so a command cannot change the state while rows
    // are still being drawn. Ids start at 1, which leaves -1 free for no choice.
    if (over && !s.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) chosen = items[i].id;
  }
  if (chosen >= 0) {
    s.mouseTaken = 1;
    // Closed before the command runs, so whatever the command opens or sets finds the menu already
    // gone.
    s.openMenu = -1;
    menu_command(chosen);
    return;
  }
  // A press below the bar and off the pop-up, after the opening frame, closes it.
  Vector2 m = GetMousePosition();
  // Presses on the bar are left to draw_menubar, which toggles or switches menus itself. The
  // closing press is marked as taken, so code that checks mouseTaken later in the frame does not
  // act on it as well.
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && m.y > s.menuH && !hovered(r) && s.frameNo != s.popupFrame) {
    s.openMenu = -1;
    s.mouseTaken = 1;
  }
}
