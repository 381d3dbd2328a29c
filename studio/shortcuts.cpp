// shortcuts.cpp - The studio's keyboard shortcuts: once a frame, after every panel, pop-up and
// dialog has had the keys, the frame's presses map to the menu's commands.
#include "studio.h"
#include "view.h"

#include "editor.h"  // editor_showing

namespace {

bool pressed(int key) { return IsKeyPressed(key); }
bool ctrl() { return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL); }
bool shift() { return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT); }

// F5 plays, Shift+F5 stops a running test. Answers 1 when either fired.
int play_keys() {
  if (!pressed(KEY_F5)) return 0;
  if (!shift()) play();
  else stop_test();
  return 1;
}

// The debugger's step keys while a test is paused; answers 1 when one fired.
int debugger_keys() {
  if (pressed(KEY_F5) && !shift()) debug_cmd("continue");
  else if (pressed(KEY_F10)) debug_cmd("over");
  else if (pressed(KEY_F11)) debug_cmd(shift() ? "out" : "into");
  else return 0;
  return 1;
}

// The Ctrl keys of the 3D view; answers 1 when one ended the frame's shortcuts.
int view_ctrl_keys() {
  if (pressed(KEY_I)) {
    open_insert(container_for_new());
    return 1;
  }
  if (pressed(KEY_EQUAL) || pressed(KEY_KP_ADD)) return menu_command(32), 1;
  if (pressed(KEY_MINUS) || pressed(KEY_KP_SUBTRACT)) return menu_command(33), 1;
  if (pressed(KEY_ZERO) || pressed(KEY_KP_0)) return menu_command(34), 1;
  if (pressed(KEY_S)) save_game();
  if (pressed(KEY_Z)) {
    // On the Terrain tab the newest stroke goes first; without one, the world's undo.
    if (!(g_studio.showOutput && g_studio.bottomTab == TAB_TERRAIN && terr_undo_pop())) undo();
  }
  if (pressed(KEY_Y)) redo();
  if (pressed(KEY_D)) duplicate();
  if (pressed(KEY_X)) cut_sel();
  if (pressed(KEY_C)) copy_sel();
  if (pressed(KEY_V)) paste(shift() ? 1 : 0);
  if (pressed(KEY_G)) group_sel();
  return 0;
}

} // namespace

void shortcuts() {
  StudioState &s = g_studio;
  if (pressed(KEY_F11) && !s.debugPaused) ToggleBorderlessWindowed();
  if (g_field.fieldKeysUsed) {
    g_field.fieldKeysUsed = 0;
    return;
  }
  if (s.activeField >= 0 || s.openDialog || s.helpOpen || s.exportAsk || s.settingsOpen || s.insertOpen) return;
  if (ctrl() && shift() && pressed(KEY_F)) {
    menu_command(36);
    return;
  }
  if (s.debugPaused && !(ctrl() && shift() && pressed(KEY_F5)) && debugger_keys()) return;
  if (modeler_is_open() && !editor_showing()) {
    if (ctrl() && pressed(KEY_S)) save_game();
    return;
  }
  if (editor_showing()) {
    if (ctrl() && pressed(KEY_S)) save_game();
    play_keys();
    return;
  }
  if (ctrl() && view_ctrl_keys()) return;
  const int tools[4][2] = {{KEY_ONE, KEY_KP_1}, {KEY_TWO, KEY_KP_2}, {KEY_THREE, KEY_KP_3}, {KEY_FOUR, KEY_KP_4}};
  for (int t = 0; t < 4; t++)
    if (pressed(tools[t][0]) || pressed(tools[t][1])) g_drag.tool = t;
  if (pressed(KEY_DELETE)) delete_sel();
  play_keys();
  if (pressed(KEY_ESCAPE)) {
    select_inst(nullptr);
    s.openMenu = -1;
    s.ctxOpen = 0;
  }
  if (pressed(KEY_F) && !ctrl()) focus_sel();
}
