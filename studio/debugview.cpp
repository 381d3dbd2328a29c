// debugview.cpp - The Debugger tab: the step buttons and, while the tested game is paused, its
// call stack and the variables of the chosen entry with their tables' fields; otherwise the
// script editor's breakpoints.
#include "link.h"

#include "editor.h"

#include "instance.h"
#include "process.h"
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Row heights in pixels. The same values place the rows, size their click areas and give the
// scroll heights, so a change here keeps all three in step.
constexpr float VAR_ROW = 21, STACK_ROW = 22, BP_ROW = 22;
constexpr Color STOP_TEXT = {255, 210, 80, 255};
constexpr Color BUTTON_OFF_TEXT = {90, 90, 96, 255};
constexpr Color BP_DOT = {222, 70, 60, 255};
constexpr Color HEADER = {48, 140, 230, 255};

// Compares the type name as text, so type must not be null. A type not listed here gets the plain
// text colour.
Color value_color(const char *type) {
  if (!strcmp(type, "string")) return {173, 241, 149, 255};
  if (!strcmp(type, "number")) return {255, 198, 0, 255};
  if (!strcmp(type, "boolean") || !strcmp(type, "nil")) return {248, 109, 124, 255};
  if (!strcmp(type, "table")) return {132, 214, 247, 255};
  return UI_TEXT;
}

int left_pressed() { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT); }

// A press on r while the mouse is free: taken.
int take(Rectangle r) {
  // Setting mouseTaken makes every later take() in the frame fail, so one press triggers one
  // action and, where areas overlap, the one tested first wins.
  if (g_studio.mouseTaken || !left_pressed() || !hovered(r)) return 0;
  g_studio.mouseTaken = 1;
  return 1;
}

// The last part of a full name (after its last "."), or the whole name.
const char *short_name(const char *full) {
  // "world.Door.Main" gives "Main". The result points into full and lives only as long as it does.
  const char *dot = strrchr(full, '.');
  return dot ? dot + 1 : full;
}

void draw_stack(Rectangle r, float top) {
  const StudioLink &k = g_link;
  ui_text("Call stack", r.x + 12, top, 14, HEADER);
  float y = top + 22;
  // The stack doesn't scroll: drawing stops at the first row that would not fit whole. With 100
  // pixels below the heading, four rows (88) are shown and a fifth (110) is not.
  for (int i = 0; i < k.nFrames && y + STACK_ROW <= r.y + r.height; i++, y += STACK_ROW) {
    const DebugFrame &f = k.dFrames[i];
    const Rectangle row = {r.x + 6, y, 294, STACK_ROW};
    if (i == k.dFrameSel) DrawRectangleRec(row, UI_SELECT);
    else if (!g_studio.mouseTaken && hovered(row)) DrawRectangleRec(row, UI_HOVER);
    char label[400];
    snprintf(label, sizeof label, "%s  (%s %d)", f.func, short_name(f.script), f.line);
    ui_text(label, r.x + 12, y + 4, 14, UI_TEXT);
    if (take(row)) show_frame(i);
  }
}

// The variables of the chosen entry; each expanded table adds a row per field.
void draw_vars(Rectangle r, float top) {
  StudioLink &k = g_link;
  ui_text("Variables", r.x + 318, top, 14, HEADER);
  const Rectangle list = {r.x + 318, top + 22, r.width - 318, r.y + r.height - top - 22};
  float content = 0;
  int shown = 0;
  // The first pass only measures. Its frame filter and row heights must match the drawing pass
  // below, or the scroll range would be wrong. An expanded variable with 3 fields counts 21 + 3 *
  // 21 = 84.
  for (int i = 0; i < k.nDVars; i++) {
    const DebugVar &v = k.dVars[i];
    if (v.frame != k.dFrameSel) continue;
    shown++;
    content += VAR_ROW + (v.expanded ? v.nFields * VAR_ROW : 0);
  }
  if (!shown) {
    ui_text("(no variables here)", list.x, list.y + 2, 13, UI_DIM);
    return;
  }
  const float scroll = tab_scroll(TAB_DEBUGGER, list, content);
  ui_begin_scissor(list);
  float y = list.y - scroll;
  for (int i = 0; i < k.nDVars; i++) {
    DebugVar &v = k.dVars[i];
    if (v.frame != k.dFrameSel) continue;
    const Rectangle row = {list.x, y, list.width, VAR_ROW};
    // Rows outside the list are neither drawn nor clickable, but y still advances past them so
    // that later rows keep their places.
    const bool visible = y + VAR_ROW > list.y && y < list.y + list.height;
    if (visible) {
      if (v.nFields > 0) {
        const float cx = r.x + 322, cy = y + 10;
        if (v.expanded) DrawTriangle({cx - 4, cy - 3}, {cx, cy + 3}, {cx + 4, cy - 3}, UI_DIM);
        else DrawTriangle({cx - 3, cy - 4}, {cx - 3, cy + 4}, {cx + 3, cy}, UI_DIM);
      }
      ui_text(v.name, r.x + 332, y + 3, 14, !strcmp(v.scope, "upvalue") ? UI_DIM : UI_TEXT);
      // Values line up in a column 160 pixels after the name's start until a name is too long: one
      // 170 wide pushes its value to 186.
      ui_text(v.value, r.x + 332 + std::max(ui_text_w(v.name, 14) + 16, 160.0f), y + 3, 14, value_color(v.type));
      // The toggle takes effect in this same pass, so the field rows below follow at once, while
      // content was measured with the old state and catches up next frame.
      if (v.nFields > 0 && take(row)) v.expanded = !v.expanded;
    }
    y += VAR_ROW;
    if (!v.expanded) continue;
    for (int f = 0; f < v.nFields; f++, y += VAR_ROW) {
      if (y + VAR_ROW <= list.y || y >= list.y + list.height) continue;
      // All variables share one field array, each owning a run of it: firstField 10 with nFields 3
      // covers entries 10 to 12.
      const DebugField &d = k.dFields[v.firstField + f];
      ui_text(d.key, r.x + 350, y + 4, 13, UI_DIM);
      ui_text(d.value, r.x + 350 + std::max(ui_text_w(d.key, 13) + 16, 142.0f), y + 4, 13, UI_TEXT);
    }
  }
  EndScissorMode();
}

// The editor's breakpoints, each named after the first script using its file.
void draw_breakpoints(Rectangle r, float top) {
  const int n = editor_bp_count();
  if (n == 0) {
    ui_text("No breakpoints yet.", r.x + 12, top, 14, UI_DIM);
    return;
  }
  ui_text("Breakpoints", r.x + 12, top, 14, HEADER);
  if (small_button({r.x + 120, top - 3, ui_text_w("Remove all", 14) + 22, 22}, "Remove all")) {
    editor_bp_clear();
    // n was read before the clearing, so going on would walk entries that are gone.
    return;
  }
  const Rectangle list = {r.x, top + 24, r.width, r.y + r.height - top - 24};
  // Uses the same scroll key as the variables list; draw_debugger shows only one of the two in a
  // frame.
  const float scroll = tab_scroll(TAB_DEBUGGER, list, n * BP_ROW);
  // The shared script list is refilled every frame, so the lookup below never meets a script from
  // an earlier frame. Without a game it stays empty and rows fall back to file names.
  g_problems.nScriptList = 0;
  if (g_engine.game) collect_scripts_in(g_engine.game);
  ui_begin_scissor(list);
  for (int i = 0; i < n; i++) {
    const float y = list.y - scroll + i * BP_ROW;
    if (y + BP_ROW <= list.y || y >= list.y + list.height) continue;
    int line = 0;
    const char *path = editor_bp(i, &line);
    if (!path) continue;
    Instance *script = nullptr;
    // Stops at the first match. The path must equal the game folder, "/" and the script's source
    // exactly.
    for (int s = 0; s < g_problems.nScriptList && !script; s++)
      if (std::string(g_studio.gamedir) + "/" + g_scriptList[s]->source == path) script = g_scriptList[s];
    DrawCircleV({r.x + 20, y + 11}, 5, BP_DOT);
    char label[400];
    if (script) {
      snprintf(label, sizeof label, "%s  line %d", script->name, line);
    } else {
      // The file name without its folder and extension.
      const char *base = strrchr(path, '/');
      std::string file = base ? base + 1 : path;
      size_t dot = file.rfind('.');
      // Only the last extension goes: "a.b.txt" becomes "a.b". A name whose only dot comes first,
      // like ".cfg", stays whole.
      if (dot != std::string::npos && dot > 0) file.resize(dot);
      snprintf(label, sizeof label, "%s  line %d", file.c_str(), line);
    }
    ui_text(label, r.x + 32, y + 4, 14, script ? UI_TEXT : UI_DIM);
    const Rectangle x = {r.x + 274, y + 2, 18, 18};
    const int over_x = !g_studio.mouseTaken && hovered(x);
    ui_text("x", x.x + 5, y + 3, 14, over_x ? UI_TEXT : UI_DIM);
    // Tested before the row that contains it; otherwise a press on the x would open the script
    // instead.
    if (take(x)) {
      std::string keep(path); // the toggle changes the list the path lives in
      editor_bp_toggle(keep.c_str(), line);
      // The count and the remaining indexes may no longer fit the changed list, so the other rows
      // wait for the next frame.
      break;
    }
    const Rectangle row = {r.x, y, r.width, BP_ROW};
    if (script && take(row)) open_script_at(script, std::max(line, 1));
  }
  EndScissorMode();
}

} // namespace

// Draws one button at *x and moves *x past it plus a 6 pixel gap, enabled or not, so the row keeps
// its layout. Returns small_button's result, or 0 when disabled.
int debug_button(float *x, float y, const char *label, int enabled) {
  const Rectangle r = {*x, y, ui_text_w(label, 14) + 22, 26};
  *x += r.width + 6;
  if (enabled) return small_button(r, label);
  DrawRectangleRec(r, UI_FILL);
  ui_text(label, r.x + 11, r.y + 5, 14, BUTTON_OFF_TEXT);
  return 0;
}

void draw_debugger(Rectangle r) {
  // Read once, so the buttons, the status and the body agree for the whole frame even if a command
  // changes the state.
  const int paused = g_studio.debugPaused;
  const float by = r.y + 8;
  float x = r.x + 12;
  static const char *const kLabels[4] = {"Continue  F5", "Step over  F10", "Step into  F11", "Step out  Shift+F11"};
  // Matched to kLabels by index; reorder both together.
  static const char *const kCommands[4] = {"continue", "over", "into", "out"};
  for (int i = 0; i < 4; i++)
    if (debug_button(&x, by, kLabels[i], paused)) debug_cmd(kCommands[i]);
  // Takes back the gap after the last button and leaves 8 instead: a button ending at 500 leaves x
  // at 506 and the text starts at 508.
  const float sx = x - 6 + 8, sy = by + 5;
  if (paused) {
    char status[320];
    snprintf(status, sizeof status, "Stopped at %s, line %d", g_link.pausedAt, g_link.pausedLine);
    ui_text(status, sx, sy, 14, STOP_TEXT);
  } else if (plat_running()) {
    ui_text("Running. The game stops at your breakpoints.", sx, sy, 14, UI_DIM);
  } else {
    ui_text("Not testing. Click a line number in a script (or press F9 there) to add a breakpoint, then press Play.",
            sx, sy, 13, UI_DIM);
  }
  const float top = by + 36;
  if (paused) {
    draw_stack(r, top);
    // The divider stands between the stack rows, which end at 300, and the variables, which start
    // at 318.
    DrawRectangleRec({r.x + 304, top, 1, r.y + r.height - top}, UI_LINE);
    draw_vars(r, top);
  } else {
    draw_breakpoints(r, top);
  }
}
