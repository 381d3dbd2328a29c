// toolbar.cpp - The two bars below the menu bar: the toolbar (the game's name, play and stop,
// the ribbon's tab names, Publish and Save) and the ribbon (large buttons grouped by tab, with
// the tools and the snap steppers).
#include "studio.h"
#include "view.h"

#include "console.h"
#include "files.h"    // plat_open_folder
#include "gui.h"      // g_ui_scale
#include "instance.h"
#include "process.h"  // plat_running
#include "startup.h"  // engine_gamename, engine_service

#include <cmath>
#include <cstdio>

namespace {

constexpr Color kRibbonFill = {50, 50, 54, 255};
constexpr Color kTabHover = {74, 74, 80, 255};
constexpr Color kPlay = {70, 140, 235, 255};
constexpr Color kStopLive = {222, 70, 60, 255};
constexpr Color kStopIdle = {110, 60, 60, 255};
// The index of a name here is the value of ribbonTab, so the order must match the cases of the
// switch in draw_ribbon.
const char *const kTabs[4] = {"Home", "Model", "Script", "Test"};
// Both step lists run upward from 0, which snap_control shows as "off"; its minus and plus move to
// the neighbouring entry. Their lengths, 7 and 5, are passed by hand in tool_group and must change
// with the lists.
const float kMoveSteps[] = {0, 0.1f, 0.25f, 0.5f, 1, 2, 4};
const float kRotSteps[] = {0, 5, 15, 45, 90};

bool left_press() { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT); }

// The selected instance if it is a live part, otherwise null; callers must handle null.
Instance *primary_part() {
  Instance *p = g_sel.sel;
  return p && !p->destroyed && p->is_part ? p : nullptr;
}

// The ribbon covers menuH + 34 to menuH + 106, so this line from 44 to 96 leaves 10 free above and
// below.
void separator(float x) { DrawRectangleRec({x, (float)g_studio.menuH + 44, 1, 52}, UI_HOVER); }

// The tools and the two snap steppers that begin the Home and Model tabs; answers where the
// tab's own group begins.
float tool_group() {
  static const char *const icons[4] = {"select", "move", "scale", "rotate"};
  static const char *const labels[4] = {"Select (1)", "Move (2)", "Scale (3)", "Rotate (4)"};
  // Buttons stand at 8, 78, 148 and 218. The loop index is itself the tool number kept in
  // g_drag.tool.
  for (int t = 0; t < 4; t++)
    if (ribbon_button(8 + 70.0f * t, icons[t], labels[t], g_drag.tool == t, 1)) g_drag.tool = t;
  separator(294);
  float x = snap_control(301, "Move snap", &g_drag.moveSnap, kMoveSteps, 7, "");
  x = snap_control(x, "Rotate snap", &g_drag.rotSnap, kRotSteps, 5, "deg");
  separator(x + 6);
  // Each snap_control answers its x plus 112: 301 gives 413, then 525. The separator falls at 531
  // and the tab's own group starts at 538.
  return x + 13;
}

// Anchor or Collide of the primary part: greyed without one; a press pushes an undo step first.
void part_toggle(float x, const char *iconName, const char *label, int Instance::*field) {
  // The test of p comes before the field is read, so an empty selection draws an unlit, disabled
  // button instead of following a null pointer.
  Instance *p = primary_part();
  if (ribbon_button(x, iconName, label, p && p->*field, p != nullptr) && p) {
    // The snapshot has to be taken before the flip, or undo would restore the new value. The
    // physics are told only once the field has changed.
    undo_push();
    p->*field = !(p->*field);
    inst_phys_changed(p);
  }
}

// Offsets are fixed, while ribbon_button widens with its label from a minimum of 54. A step of 60
// therefore leaves a gap of 6 after a short label; a longer label needs the offsets after it
// moved.
void home_tab(float g) {
  StudioState &s = g_studio;
  if (ribbon_button(g, "part", "Part", 0, 1)) insert_object("Part", container_for_new());
  if (ribbon_button(g + 60, "insert", "Insert", 0, 1)) open_insert(container_for_new());
  if (ribbon_button(g + 120, "script", "Script", 0, 1)) new_script();
  part_toggle(g + 180, "anchor", "Anchor", &Instance::anchored);
  separator(g + 246);
  if (ribbon_button(g + 253, "explorer", "Explorer", s.showExplorer, 1)) s.showExplorer = !s.showExplorer;
  if (ribbon_button(g + 319, "properties", "Properties", s.showProps, 1)) s.showProps = !s.showProps;
}

void model_tab(float g) {
  if (ribbon_button(g, "part", "Part", 0, 1)) insert_part("Part");
  if (ribbon_button(g + 60, "spawn", "Spawn", 0, 1)) insert_part("SpawnLocation");
  if (ribbon_button(g + 120, "model", "Model", 0, 1)) insert_container("Model");
  if (ribbon_button(g + 180, "folder", "Folder", 0, 1)) insert_container("Folder");
  if (ribbon_button(g + 240, "insert", "Insert", 0, 1)) open_insert(container_for_new());
  // Any selection enables the button; group_sel itself turns away instances that can't be moved.
  if (ribbon_button(g + 300, "model", "Group", 0, g_sel.sel != nullptr)) group_sel();
  Instance *sel = g_sel.sel;
  // The destroyed flag is checked before the class is asked for. The result picks both the label
  // and what the modeler opens: the selected mesh, or null for none.
  const int mesh = sel && !sel->destroyed && inst_isa(sel, "MeshPart");
  const int open = modeler_is_open();
  if (ribbon_button(g + 360, "part", mesh ? "Edit Mesh" : "3D Model", open, !open))
    open_modeler(mesh ? sel : nullptr);
  separator(g + 436);
  part_toggle(g + 443, "anchor", "Anchor", &Instance::anchored);
  part_toggle(g + 503, "collide", "Collide", &Instance::can_collide);
}

void script_tab() {
  StudioState &s = g_studio;
  if (ribbon_button(8, "script", "Script", 0, 1)) new_script();
  if (ribbon_button(68, "script", "LocalScript", 0, 1)) {
    // The engine makes PlayerSetup's first child its PlayerScripts.
    Instance *setup = engine_service("PlayerSetup");
    insert_object("LocalScript", setup && setup->child_count ? setup->children[0] : nullptr);
  }
  if (ribbon_button(146, "script", "ModuleScript", 0, 1)) insert_object("ModuleScript", engine_service("Shared"));
  // The button stands first in the condition so that it is drawn even when no game folder is set;
  // a press then opens nothing.
  if (ribbon_button(232, "folder", "Game Folder", 0, 1) && s.gamedir[0]) plat_open_folder(s.gamedir);
  separator(318);
  if (ribbon_button(325, "output", "Output", s.showOutput, 1)) s.showOutput = !s.showOutput;
}

void test_tab() {
  StudioState &s = g_studio;
  // Read once for the whole tab, so Play and Stop are never both enabled in the same frame, even
  // when a press starts a test.
  const int running = plat_running();
  if (ribbon_button(8, "play", "Play", 0, !running)) play();
  if (ribbon_button(68, "play", "2 Players", 0, !running)) play_two();
  if (ribbon_button(138, "stop", "Stop", 0, running)) stop_test();
  separator(204);
  if (ribbon_button(211, "save", "Save", 0, 1)) save_game();
  if (ribbon_button(271, "output", "Output", s.showOutput, 1)) s.showOutput = !s.showOutput;
}

} // namespace

// Draws the button and answers 1 only in the frame the press lands on it. The press is then
// claimed through mouseTaken, so later controls that check it ignore the same click. A disabled
// button never counts as hovered, so it can't answer 1.
int ribbon_button(float x, const char *iconName, const char *label, int active, int enabled) {
  StudioState &s = g_studio;
  const float y = (float)s.menuH + 38;
  float w = ui_text_w(label, 13) + 14;
  // A label 30 wide would give 44 and is widened to 54; one 60 wide gives 74.
  if (w < 54) w = 54;
  Rectangle r = {x, y, w, 64};
  int over = enabled && hovered(r);
  if (active) DrawRectangleRec(r, UI_SELECT);
  else if (over) DrawRectangleRec(r, UI_HOVER);
  Color ink = enabled ? UI_TEXT : UI_DIM;
  icon(iconName, x + w / 2, (float)s.menuH + 60, ink);
  ui_text(label, x + (w - ui_text_w(label, 13)) / 2, (float)s.menuH + 84 - 6.5f, 13, ink);
  if (!over || s.mouseTaken || !left_press()) return 0;
  s.mouseTaken = 1;
  return 1;
}

// Finds the current value in steps and lets the buttons move one entry, stopping at both ends.
// With the move steps, 0.25 is entry 2, so minus gives 0.1 and plus gives 0.5. A value not in the
// list counts as entry 0: minus does nothing and plus picks the second entry.
float snap_control(float x, const char *label, float *value, const float *steps, int count, const char *unit) {
  const float y = (float)g_studio.menuH;
  ui_text(label, x, y + 46, 13, UI_DIM);
  int at = 0;
  // Compared with a tolerance, so a value that differs only by float rounding still finds its
  // step.
  for (int i = 0; i < count; i++)
    if (std::fabs(steps[i] - *value) < 0.0001f) {
      at = i;
      break;
    }
  if (small_button({x, y + 64, 22, 22}, "-") && at > 0) *value = steps[at - 1];
  DrawRectangleRec({x + 24, y + 64, 56, 22}, UI_FILL);
  char text[32];
  if (*value == 0) snprintf(text, sizeof text, "off");
  else snprintf(text, sizeof text, "%g%s", *value, unit);
  ui_text(text, x + 24 + (56 - ui_text_w(text, 14)) / 2, y + 68, 14, UI_TEXT);
  if (small_button({x + 82, y + 64, 22, 22}, "+") && at + 1 < count) *value = steps[at + 1];
  return x + 112;
}

void draw_toolbar() {
  StudioState &s = g_studio;
  // Layout is in unscaled units: a screen 1500 wide at scale 1.25 gives W = 1200. The cast drops
  // any fraction.
  const float y0 = (float)s.menuH, W = (float)(int)(GetScreenWidth() / g_ui_scale);
  DrawRectangleRec({0, y0, W, 34}, UI_BAR);
  DrawRectangleRec({0, y0 + 33, W, 1}, UI_LINE);

  Rectangle name = {8, y0 + 5, 140, 24};
  DrawRectangleRec(name, UI_FILL);
  // Clips a long game name to its box; the scissor must end before anything else is drawn.
  ui_begin_scissor(name);
  ui_text(engine_gamename(), 14, y0 + 9, 15, UI_TEXT);
  EndScissorMode();

  const int running = plat_running();
  Rectangle playArea = {160, y0 + 4, 30, 26};
  if (hovered(playArea)) DrawRectangleRec(playArea, UI_HOVER);
  icon("play", 175, y0 + 17, running ? UI_DIM : kPlay);
  if (hovered(playArea) && !s.mouseTaken && left_press()) {
    s.mouseTaken = 1;
    play();
  }
  icon("pause", 209, y0 + 17, UI_DIM);
  Rectangle stopArea = {228, y0 + 4, 30, 26};
  if (hovered(stopArea)) DrawRectangleRec(stopArea, UI_HOVER);
  icon("stop", 243, y0 + 17, running ? kStopLive : kStopIdle);
  if (hovered(stopArea) && !s.mouseTaken && left_press()) {
    s.mouseTaken = 1;
    stop_test();
  }

  // The ribbon's tab names, centred as a group.
  float total = 0;
  // Uses the same width, text plus 40, as the drawing loop below, or the group would sit off
  // centre. With W = 1200 and a total of 400 it starts at 400.
  for (const char *t : kTabs) total += ui_text_w(t, 15) + 40;
  float x = std::floor((W - total) / 2);
  for (int i = 0; i < 4; i++) {
    float w = ui_text_w(kTabs[i], 15) + 40;
    // The box is 4 narrower than the tab's share, which leaves the gap between tabs; the remaining
    // 36 puts the text 18 in from the left.
    Rectangle r = {x, y0 + 5, w - 4, 24};
    int over = hovered(r);
    if (s.ribbonTab == i) DrawRectangleRec(r, UI_HOVER);
    else if (over) DrawRectangleRec(r, kTabHover);
    ui_text(kTabs[i], x + 18, y0 + 9, 15, s.ribbonTab == i ? UI_TEXT : UI_DIM);
    if (over && !s.mouseTaken && left_press()) {
      s.mouseTaken = 1;
      s.ribbonTab = i;
    }
    x += w;
  }

  if (small_button({W - 110, y0 + 5, 100, 24}, s.dirty ? "Save *" : "Saved")) save_game();
  if (small_button({W - 220, y0 + 5, 100, 24}, "Publish")) {
    g_studio.exportAsk = 2;
    g_studio.popupFrame = g_studio.frameNo;
  }
}

// Paints the background first, then the chosen tab over it; Home and Model run tool_group first
// and place their own buttons from the x it answers. The ribbon claims leftover presses only after
// the tab has run, because ribbon_button ignores a press once mouseTaken is set.
void draw_ribbon() {
  StudioState &s = g_studio;
  const float y = (float)s.menuH + 34, W = (float)(int)(GetScreenWidth() / g_ui_scale);
  DrawRectangleRec({0, y, W, 72}, kRibbonFill);
  DrawRectangleRec({0, (float)s.menuH + 105, W, 1}, UI_LINE);
  switch (s.ribbonTab) {
  case 0: home_tab(tool_group()); break;
  case 1: model_tab(tool_group()); break;
  case 2: script_tab(); break;
  default: test_tab(); break;
  }
  // Presses between the buttons stay in the ribbon.
  if (left_press() && hovered({0, y, W, 72})) s.mouseTaken = 1;
}
