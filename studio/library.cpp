// library.cpp - The open game: opening a game folder (closing the last one cleanly), saving it,
// keeping edits that could not be saved, new games in the game library games/, studio_last.txt
// and the "Open a game" dialog.
#include "studio.h"
#include "settings.h"

#include "assets.h"
#include "console.h"
#include "files.h"
#include "gui.h"
#include "instance.h"
#include "onlinejob.h"
#include "process.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "terrain.h"
#include "bridge.h"
#include "writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The file that remembers the last opened game, in the working directory.
constexpr const char *LAST_FILE = "studio_last.txt";
constexpr const char *LIBRARY = "games"; // the game library, in the working directory
constexpr int NAME_KEEP = 60; // characters a new game's name keeps

// Makes one folder level; 1 when it was made now (never for an existing one).
int lib_mkdir_new(const char *path) { return mkdir(path, 0755) == 0; }

// The runtime folder the engine starts with: the working directory's "runtime", else the one of
// the source tree the program was built from.
const char *lib_runtime_dir() {
#ifdef VEK_BUILT_RUNTIME_DIR
  struct stat st;
  if (stat("runtime", &st) != 0 || !S_ISDIR(st.st_mode)) return VEK_BUILT_RUNTIME_DIR;
#endif
  return "runtime";
}

// A new folder for the edits of the open game under recovered/ in the per-user folder, named
// after the game and the local time ("Name-20260101-120000", then "-2", "-3" ... when taken).
// Answers 1 with its path in out; 0 when no folder could be made.
int lib_recovery_folder(char *out, int size) {
  const char *root = vek_user_file("recovered");
  if (!plat_mkdir(root)) return 0;
  char name[64];
  int n = 0;
  for (const char *c = engine_gamename(); *c && n < 40; c++)
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')
      name[n++] = *c;
  name[n] = 0;
  if (!n) snprintf(name, sizeof name, "game");
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
  for (int i = 1; i < 1000; i++) {
    int len = i == 1 ? snprintf(out, size, "%s/%s-%s", root, name, stamp)
                     : snprintf(out, size, "%s/%s-%s-%d", root, name, stamp, i);
    if (len < 0 || len >= size) return 0;
    if (lib_mkdir_new(out)) return 1;
    if (errno != EEXIST) return 0;
  }
  return 0;
}

// Keeps the edits a failed save would lose: the world's text as World.json and the script tabs'
// unsaved texts, in a new folder under recovered/. Says where (level 2). Answers 1 when every
// edit is kept there.
int lib_recover(int with_world) {
  char folder[700];
  char msg[900];
  char *world = with_world ? engine_world_json() : nullptr;
  int ok = (!with_world || world) && lib_recovery_folder(folder, sizeof folder);
  if (ok && world) {
    std::string path = std::string(folder) + "/World.json";
    ok = plat_write_file(path.c_str(), world, strlen(world));
  }
  free(world);
  if (ok) ok = editor_dump_unsaved(folder) >= 0;
  if (ok) {
    snprintf(msg, sizeof msg, "Your unsaved changes were kept in %s (copy its World.json into the game folder to get them back).",
             folder);
    con_add(CON_ERROR, msg);
    return 1;
  }
  snprintf(msg, sizeof msg,
           "Couldn't keep your unsaved changes in %s either, so Studio stays on this game. Make the game folder "
           "writable (or free some disk space) and save again.",
           vek_user_file("recovered"));
  con_add(CON_ERROR, msg);
  return 0;
}

// Before the open game is left (another game opens, or the studio closes): saves it when it
// changed and closes the script tabs. When that loses edits, they are kept in recovered/.
// Answers 1 when the game may be left; 0 when edits would be lost.
int lib_leave_game() {
  if (!g_studio.gamedir[0]) return 1;
  int saved = g_studio.dirty ? save_game() : 1;
  int tabs_left = editor_close_all();
  if (saved && tabs_left == 0) return 1;
  if (!lib_recover(!saved)) return 0;
  // The edits now live in recovered/: leaving never tries the failed save again.
  g_studio.dirty = 0;
  return 1;
}

// The game id: 16 lower-case hexadecimal digits mixed from the clock, the calendar time and 16
// random draws, so two games made the same second still differ.
void lib_make_game_id(char out[17]) {
  double now = GetTime() * 1e9;
  uint64_t h = (std::isfinite(now) && now >= 0 && now < 1.8e19) ? (uint64_t)now : 0;
  h ^= (uint64_t)time(nullptr) * 0x9E3779B1ull;
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    uint64_t r = (uint64_t)GetRandomValue(0, 2147483647);
    h = h * 0x5851F42D4C957F2Dull + r + 0x14057B7EF767814Full;
    out[i] = hex[(h >> 59) & 15];
  }
  out[16] = 0;
}

// An empty GameId of PlayerSetup gets a new id, straight into the property: no undo step and
// the game is not marked changed; the next save writes it.
void lib_ensure_game_id() {
  static int id = -1;
  if (id < 0) id = prop_intern("GameId");
  Instance *setup = engine_service("PlayerSetup");
  if (!setup || P_str(setup, id)[0]) return;
  char game_id[17];
  lib_make_game_id(game_id);
  prop_set_string(setup, prop_slot(setup, id), game_id);
}

// Opens path; 0 when it was refused (a path too long, or the open game's edits could not be kept)
// and the game that was open stays open.
int lib_open(const char *path) {
  char msg[700];
  size_t len = path ? strlen(path) : 0;
  if (!path || !len || len >= sizeof g_studio.gamedir) {
    snprintf(msg, sizeof msg, "Couldn't open that game: its folder's path is %zu bytes long, and Studio takes at most %zu.",
             len, sizeof g_studio.gamedir - 1);
    con_add(CON_ERROR, msg);
    return 0;
  }
  std::string target(path); // path may point into state that the close below changes
  if (!lib_leave_game()) return 0;

  anim_forget_rig();
  terr_undo_clear();
  remove("studio_link/problems.txt");
  problems_reset();
  if (plat_running()) {
    plat_stop();
    con_add(CON_INFO, "Stopped.");
  }
  free_stacks();
  sel_clear();
  ctx_clear();
  expand_clear();
  watch_set_avatar_reset();
  g_studio.activeField = -1;
  engine_shutdown();
  gui_shutdown();
  asset_unload_all();
  props_close_pickers();
  gui_drag_end();

  snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", target.c_str());
  if (!engine_init_edit(g_studio.gamedir, lib_runtime_dir())) con_add(CON_ERROR, "This game could not be opened.");
  expand_add(g_engine.workspace);
  expand_add(engine_service("ServerScripts"));
  lib_ensure_game_id();

  g_studio.dirty = 0;
  char title[400];
  snprintf(title, sizeof title, "Vek Studio - %s", engine_gamename());
  if (IsWindowReady()) SetWindowTitle(title);
  snprintf(msg, sizeof msg, "Opened %s - Play tests this game.", g_studio.gamedir);
  con_add(CON_INFO, msg);

  FILE *f = fopen(LAST_FILE, "wb");
  if (f) {
    fwrite(g_studio.gamedir, 1, strlen(g_studio.gamedir), f);
    fclose(f);
  }
  return 1;
}

// A new game's name from typed text: letters, digits, space, "-" and "_" kept (others dropped),
// at most 60 of them, trailing spaces stripped; "MyGame" when nothing is left.
std::string lib_filter_name(const char *typed) {
  std::string name;
  for (const char *c = typed ? typed : ""; *c && (int)name.size() < NAME_KEEP; c++)
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == ' ' || *c == '-' ||
        *c == '_')
      name += *c;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "MyGame" : name;
}

// The script that turns a new game's default world into a 2D one seen from the side.
constexpr const char *NEW_2D_SCRIPT =
    "world.Mode2D = true\n"
    "local ground = world:FindFirstChild(\"Baseplate\")\n"
    "if ground then\n"
    "  ground.Name = \"Ground\"\n"
    "  ground.Size = Vector3.new(200, 8, 8)\n"
    "  ground.Position = Vector3.new(0, -4, 0)\n"
    "  ground.Color = Color3.fromRGB(96, 160, 84)\n"
    "end\n"
    "local spawn = world:FindFirstChildOfClass(\"SpawnLocation\")\n"
    "if spawn then\n"
    "  spawn.Size = Vector3.new(6, 1, 8)\n"
    "  spawn.Position = Vector3.new(0, 0.5, 0)\n"
    "end\n";

} // namespace

void open_game(const char *path) { lib_open(path); }

int studio_can_close() { return lib_leave_game(); }

int save_game() {
  if (!g_studio.gamedir[0]) {
    con_add(CON_ERROR, "No game is open, so there is nothing to save.");
    return 0;
  }
  anim_rest_pose(); // the saved world holds the rest pose, never a pose being edited
  editor_save_all();
  if (engine_open_failed()) {
    engine_save_world(); // only for its refusal: World.json stays as it was
    return 0;
  }
  if (terrain_on()) {
    std::string path = std::string(g_studio.gamedir) + "/terrain.bin";
    if (!terrain_save(path.c_str())) con_add(CON_ERROR, "Couldn't save the terrain (terrain.bin).");
  }
  if (!engine_save_world()) {
    con_add(CON_ERROR, "Saving failed! Is the game folder read-only?");
    return 0;
  }
  g_studio.dirty = 0;
  char msg[600];
  snprintf(msg, sizeof msg, "Saved %s/World.json", g_studio.gamedir);
  con_add(CON_INFO, msg);
  return 1;
}

void list_games() {
  g_studio.nGames = plat_list_dirs(LIBRARY, g_studio.gameNames, 64);
  read_last_game(g_studio.lastGame, sizeof g_studio.lastGame);
  g_studio.openDialog = 1;
  g_studio.popupFrame = g_studio.frameNo;
}

int read_last_game(char *buffer, int size) {
  buffer[0] = 0;
  FILE *f = fopen(LAST_FILE, "rb");
  if (!f) return 0;
  int cap = size < 512 ? size : 512;
  size_t n = fread(buffer, 1, (size_t)cap - 1, f);
  fclose(f);
  buffer[n] = 0;
  while (n && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n')) buffer[--n] = 0;
  if (!n || !plat_exists(buffer)) {
    buffer[0] = 0;
    return 0;
  }
  return 1;
}

void new_game(const char *typed, int is2d) {
  // The open game is left first, so no folder is made for a game that can't be opened.
  if (!lib_leave_game()) return;
  std::string name = lib_filter_name(typed);
  plat_mkdir(LIBRARY);
  // The first free name; past 999 the count goes on, so an existing game is never taken over.
  std::string folder = std::string(LIBRARY) + "/" + name;
  for (long i = 2; plat_exists(folder.c_str()) && i < 1000000; i++)
    folder = std::string(LIBRARY) + "/" + name + std::to_string(i);
  char msg[700];
  if (!lib_mkdir_new(folder.c_str())) {
    snprintf(msg, sizeof msg, "Couldn't make the game folder %s (%s).", folder.c_str(), strerror(errno));
    con_add(CON_ERROR, msg);
    return;
  }
  for (const char *sub : {"ServerScripts", "ServerOnly", "Shared"}) {
    std::string path = folder + "/" + sub;
    if (!lib_mkdir_new(path.c_str())) {
      snprintf(msg, sizeof msg, "Couldn't make the folder %s (%s).", path.c_str(), strerror(errno));
      con_add(CON_ERROR, msg);
      return;
    }
  }
  if (!lib_open(folder.c_str())) return;
  save_game();
  if (!is2d || !g_engine.game) return;
  engine_command(NEW_2D_SCRIPT);
  g_sel.cam2dX = 0, g_sel.cam2dY = 6, g_sel.cam2dZoom = 40;
  save_game();
  con_add(CON_INFO,
          "A 2D game: seen from the side. A / D move the player, Space jumps. Drop pictures on the window to add Sprites.");
}

int game_rel_path_ok(const char *path) {
  if (!path || !path[0] || path[0] == '/' || path[0] == '\\') return 0;
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') return 0;
  for (const char *p = path; *p;) {
    size_t n = strcspn(p, "/\\");
    if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
    p += n;
    if (*p) p++;
  }
  return 1;
}

// ---- The "Open a game" dialog ----

namespace {

constexpr float DLG_W = 480, DLG_H = 440;
constexpr int DLG_ROWS = 10;

// A click that an element may act on this frame: a left press over r that nothing took yet and
// that is not the press which opened the dialog.
int dlg_click(Rectangle r) {
  if (g_studio.mouseTaken || g_studio.frameNo == g_studio.popupFrame) return 0;
  if (!IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || !hovered(r)) return 0;
  g_studio.mouseTaken = 1;
  return 1;
}

// The 3D / 2D choice.
void dlg_toggle(float x, float y, const char *label, int value) {
  Rectangle r = {x, y, 46, 22};
  DrawRectangleRec(r, g_studio.newIs2D == value ? UI_DLG_CHOSEN : UI_DLG_OTHER);
  ui_text(label, x + 14, y + 3, 15, UI_TEXT);
  if (dlg_click(r)) g_studio.newIs2D = value;
}

// Copies text into out (size bytes), cut before a character that would not fit whole.
void lib_copy_cut(char *out, size_t size, const char *text) {
  size_t n = strlen(text);
  if (n >= size) {
    n = size - 1;
    while (n && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  }
  memcpy(out, text, n);
  out[n] = 0;
}

// One game row; answers 1 when it was clicked.
int dlg_row(float x, float y, const char *text) {
  Rectangle r = {x, y, 456, 25};
  if (hovered(r)) DrawRectangleRec(r, UI_DLG_CHOSEN);
  ui_text(text, x + 10, y + 4, 15, UI_TEXT);
  return dlg_click(r);
}

} // namespace

void draw_open_dialog() {
  StudioState &s = g_studio;
  if (!s.openDialog) return;
  const int open = s.gamedir[0] != 0;
  const float W = GetScreenWidth() / g_ui_scale, H = GetScreenHeight() / g_ui_scale;
  DrawRectangleRec({0, 0, W, H}, Fade(BLACK, open ? 0.45f : 0.75f));
  const float x = floorf((W - DLG_W) / 2), y = floorf((H - DLG_H) / 2);
  DrawRectangleRec({x, y, DLG_W, DLG_H}, UI_DLG_FILL);
  DrawRectangleLinesEx({x, y, DLG_W, DLG_H}, 1, UI_DLG_BORDER);
  panel_header(x, y, DLG_W, open ? "Open a game" : "Vek Studio");

  ui_text("New game", x + 16, y + 34, 16, UI_TEXT);
  ui_text("Name", x + 16, y + 64, 15, UI_DLG_GREY);
  char typed[1024];
  if (text_field(90, {x + 64, y + 60, 260, 24}, s.newName, typed, sizeof typed))
    lib_copy_cut(s.newName, sizeof s.newName, typed);
  dlg_toggle(x + 230, y + 32, "3D", 0);
  dlg_toggle(x + 278, y + 32, "2D", 1);
  if (small_button({x + 334, y + 60, 130, 24}, "Create")) {
    if (s.activeField == 90) lib_copy_cut(s.newName, sizeof s.newName, g_field.fieldBuf);
    s.openDialog = 0;
    s.activeField = -1;
    new_game(s.newName, s.newIs2D);
    s.mouseTaken = 1;
    return;
  }
  DrawRectangleRec({x + 12, y + 98, 456, 1}, UI_DLG_LINE);
  ui_text("Your games", x + 16, y + 108, 16, UI_TEXT);

  // The rows: the last opened game first, then the library's folders, at most ten in all.
  std::string pick;
  int rows = 0;
  char text[600];
  if (s.lastGame[0]) {
    const char *slash = strrchr(s.lastGame, '/');
    std::string last = std::string(slash ? slash + 1 : s.lastGame) + "   (last opened)";
    lib_copy_cut(text, sizeof text, last.c_str());
    if (dlg_row(x + 12, y + 134, text)) pick = s.lastGame;
    rows++;
  }
  for (int i = 0; i < s.nGames && rows < DLG_ROWS; i++) {
    std::string path = std::string(LIBRARY) + "/" + s.gameNames[i];
    if (path == s.lastGame) continue;
    if (!strcmp(s.gameNames[i], "Demo")) snprintf(text, sizeof text, "Demo   (example game)");
    else snprintf(text, sizeof text, "%s", s.gameNames[i]);
    if (dlg_row(x + 12, y + 134 + 26 * rows, text)) pick = path;
    rows++;
  }
  if (!rows) ui_text("No games yet - make one above.", x + 22, y + 140, 15, UI_DLG_GREY);

  if (small_button({x + 380, y + 406, 90, 26}, open ? "Cancel" : "Quit")) {
    if (open) s.openDialog = 0;
    else s.quitRequested = 1;
  }
  if (!pick.empty()) {
    s.openDialog = 0;
    open_game(pick.c_str());
  }
  s.mouseTaken = 1;
}
