// bottom.cpp - The bottom panel below the 3D view: its frame and tab strip, the Output tab (the
// engine's console with a one-line command prompt) and the Problems tab (the scripts' problems);
// the other tabs are drawn by their own tools.
#include "studio.h"
#include "link.h"
#include "view.h"

#include "bridge.h"
#include "console.h"
#include "instance.h"
#include "state.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char *TAB_NAMES[TAB_COUNT] = {"Output",   "Problems", "Find",      "Assets", "Stats",
                                              "Profiler", "Debugger", "Animation", "States", "Terrain"};
constexpr float STRIP_H = 22;   // the tab strip
constexpr float CONTENT_DY = 23; // the content's top below the panel's top
constexpr float LINE_H = 18;     // one console line
constexpr float ROW_H = 24;      // one problem row
constexpr int CMD_FIELD = 9000;  // the command line's text field
constexpr Color TAB_LABEL_SELECTED = {222, 222, 222, 255};
constexpr Color PROBLEM_TEXT = {222, 222, 222, 255};

int left_pressed() { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT); }

Color level_color(int level) {
  switch (level) {
  case CON_ERROR: return UI_ERROR;
  case CON_WARN: return UI_WARN;
  case CON_INFO: return UI_NOTICE;
  default: return UI_TEXT;
  }
}

// 1 while any problem is an error; -1 while there are only warnings; 0 without problems.
int problems_worst() {
  int worst = 0;
  for (int i = 0; i < g_problems.nProblems; i++) {
    if (g_problems.problems[i].kind == 2) return 1;
    worst = -1;
  }
  return worst;
}

// The label a tab shows this frame.
void tab_label(int tab, char *out, int size) {
  if (tab == TAB_PROBLEMS && g_problems.nProblems > 0) snprintf(out, size, "Problems (%d)", g_problems.nProblems);
  else if (tab == TAB_DEBUGGER && g_studio.debugPaused) snprintf(out, size, "Debugger (stopped)");
  else snprintf(out, size, "%s", TAB_NAMES[tab]);
}

// The space each tab adds to its label: 24, shrunk evenly (to no less than 6) when the ten labels
// would not fit the panel's width with room to spare.
float tab_margin(float view_w) {
  float sum = 0;
  for (const char *name : TAB_NAMES) sum += ui_text_w(name, 14) + 2;
  if (g_problems.nProblems > 0) sum += ui_text_w(" (00)", 14);
  float available = view_w - 12;
  if (240 + sum > available) return std::max((available - sum) / 10, 6.0f);
  return 24;
}

void draw_tab_strip(float y0, float view_w) {
  DrawRectangleRec({0, y0, view_w, STRIP_H}, UI_HEADER);
  const float margin = tab_margin(view_w);
  const int worst = problems_worst();
  ui_begin_scissor({0, y0, view_w, STRIP_H});
  float x = 6;
  for (int tab = 0; tab < TAB_COUNT; tab++) {
    char label[64];
    tab_label(tab, label, sizeof label);
    const Rectangle r = {x, y0, ui_text_w(label, 14) + margin, STRIP_H};
    const int selected = tab == g_studio.bottomTab;
    if (selected) {
      DrawRectangleRec(r, UI_PANEL);
      DrawRectangleRec({r.x, y0 + 20, r.width, 2}, g_studio.ed_accent);
    } else if (hovered(r)) {
      DrawRectangleRec(r, UI_HOVER);
    }
    Color color = selected ? TAB_LABEL_SELECTED : UI_DIM;
    if (tab == TAB_PROBLEMS && worst) color = worst > 0 ? UI_ERROR : UI_WARN;
    ui_text(label, x + margin / 2, y0 + 4, 14, color);
    if (left_pressed() && !g_studio.mouseTaken && hovered(r)) {
      g_studio.mouseTaken = 1;
      g_studio.bottomTab = tab;
      g_studio.activeField = -1;
      if (tab == TAB_ASSETS) list_assets();
    }
    x += r.width + 2;
  }
  EndScissorMode();
}

// The console's last lines above the command line, then the command line itself.
void draw_output(Rectangle panel) {
  const float y0 = panel.y, view_w = panel.width, out_h = panel.height;
  const Rectangle content = {0, y0 + CONTENT_DY, view_w, out_h - CONTENT_DY};
  const int count = con_count();
  const int visible = out_h > 56 ? (int)((out_h - 56) / LINE_H) : 0;
  ui_begin_scissor(content);
  for (int i = std::max(count - visible, 0), row = 0; i < count; i++, row++) {
    int level = 0;
    const char *line = con_line(i, &level, nullptr);
    ui_text(line, 10, y0 + 26 + row * LINE_H, 14, level_color(level));
  }
  EndScissorMode();

  StudioState &s = g_studio;
  ui_text(">", 6, y0 + out_h - 25, 15, UI_DIM);
  const Rectangle field = {20, y0 + out_h - 27, view_w - 26, 22};
  char text[1024];
  // A commit by a click elsewhere (the left button pressed this frame) only ends the editing.
  if (text_field(CMD_FIELD, field, s.activeField == CMD_FIELD ? s.cmdBuf : "", text, sizeof text) && !left_pressed() &&
      text[0]) {
    undo_push();
    char notice[1100];
    snprintf(notice, sizeof notice, "> %s", text);
    con_add(CON_INFO, notice);
    engine_command(text);
    view_drop_destroyed();
    // The command line stays focused and empty, so the next command can be typed at once (the
    // field takes a focus given by code with the text prepared in fieldBuf).
    s.cmdBuf[0] = 0;
    s.activeField = CMD_FIELD;
    g_field.fieldBuf[0] = 0;
  }
  if (s.activeField != CMD_FIELD) {
    // The hint stays inside the field, however narrow the panel.
    ui_begin_scissor(field);
    ui_text("Run a command (Vek code), e.g. world.Baseplate.Color = Color3.new(1, 0, 0)", 26, field.y + 3, 13, UI_HINT);
    EndScissorMode();
  }
}

void draw_problem_icon(int error, float y) {
  if (error) DrawCircleV({18, y + 12}, 6, UI_ERROR);
  else DrawTriangle({18, y + 5}, {12, y + 18}, {24, y + 18}, UI_WARN);
}

void draw_problems(Rectangle panel) {
  const float y0 = panel.y, view_w = panel.width;
  const Rectangle content = {0, y0 + CONTENT_DY, view_w, panel.height - CONTENT_DY};
  if (!g_studio.gamedir[0]) {
    tab_note(content.y, "Open a game to check its scripts.");
    return;
  }
  const int n = g_problems.nProblems;
  if (n <= 0) {
    tab_note(content.y, g_problems.nScriptList > 0 ? "No problems found in your scripts." : "No scripts yet.");
    ui_text("Syntax errors show up here as soon as you save a script. Errors from testing (Play) show up here too.", 14,
            y0 + 57, 13, UI_DIM);
    return;
  }
  // A row's script is found again by its creation serial in a fresh list: one deleted since the
  // last check is never touched.
  g_problems.nScriptList = 0;
  if (g_engine.game) collect_scripts_in(g_engine.game);
  const float scroll = tab_scroll(TAB_PROBLEMS, content, n * ROW_H + 6);
  ui_begin_scissor(content);
  for (int i = 0; i < n; i++) {
    const StudioProblem &p = g_problems.problems[i];
    Instance *script = problem_script(p);
    const float y = content.y + 4 - scroll + i * ROW_H;
    if (y + ROW_H <= content.y || y >= content.y + content.height) continue;
    const Rectangle row = {0, y, view_w, ROW_H};
    const int over = !g_studio.mouseTaken && hovered(row);
    if (over) DrawRectangleRec(row, UI_HOVER);
    const int error = p.kind == 2;
    const Color kind = error ? UI_ERROR : UI_WARN;
    draw_problem_icon(error, y);
    char place[160];
    if (script) snprintf(place, sizeof place, "%s  line %d", script->name, p.line);
    else snprintf(place, sizeof place, "(game)");
    ui_text(place, 34, y + 4, 14, PROBLEM_TEXT);
    const float mx = 34 + ui_text_w(place, 14) + 14;
    ui_text(p.message, mx, y + 4, 14, kind);
    if (p.count >= 2) {
      char times[24];
      snprintf(times, sizeof times, "x%d", p.count);
      ui_text(times, mx + ui_text_w(p.message, 14) + 12, y + 4, 13, UI_DIM);
    }
    if (p.testing) ui_text("while testing", view_w - 110, y + 5, 12, UI_DIM);
    if (over && script && left_pressed()) {
      g_studio.mouseTaken = 1;
      select_inst(script);
      expand_to(script);
      open_script_at(script, std::max(p.line, 1));
    }
  }
  EndScissorMode();
}

} // namespace

void draw_bottom_panel(Rectangle r) {
  const float y0 = r.y, view_w = r.width;
  DrawRectangleRec(r, UI_PANEL);
  draw_tab_strip(y0, view_w);
  DrawRectangleRec({0, y0 + STRIP_H, view_w, 1}, UI_LINE);

  const Rectangle content = {0, y0 + CONTENT_DY, view_w, r.height - CONTENT_DY};
  switch (g_studio.bottomTab) {
  case TAB_OUTPUT: draw_output(r); break;
  case TAB_PROBLEMS: draw_problems(r); break;
  case TAB_FIND: draw_find(content); break;
  case TAB_ASSETS: draw_assets(content); break;
  case TAB_STATS: draw_stats(content); break;
  case TAB_PROFILER: draw_profiler(content); break;
  case TAB_DEBUGGER: draw_debugger(content); break;
  case TAB_ANIMATION: draw_animation(content); break;
  case TAB_STATES: draw_states(content); break;
  case TAB_TERRAIN: draw_terrain_tab(content.y); break;
  default: break;
  }

  // Clicks on the panel never reach the 3D view.
  if (left_pressed() && !g_studio.mouseTaken && hovered(r)) g_studio.mouseTaken = 1;
  if (g_studio.splitDrag == 3 || g_studio.splitHover == 3) DrawRectangleRec({0, y0 - 1, view_w, 2}, g_studio.ed_accent);
}
