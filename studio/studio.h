// studio.h - The studio program vekstudio: the shell that every panel, tool and dialog of the
// editor runs inside. Its state has one owner, the record g_studio; each section below names the
// file that writes it.
//
// Contents:
//   colours, ui_text*, ui_scissor*      the studio's look and the interface-scale rules (widgets.cpp)
//   StudioField g_field, widgets       immediate-mode widgets and the one-line text field (widgets.cpp)
//   layout and preferences             studio_layout.txt, studio_settings.txt, splitters,
//                                      set_ui_scale (layout.cpp)
//   game library                       open_game, save_game, new games, the open dialog (library.cpp)
//   bottom panel                       the tab strip, Output and Problems tabs (bottom.cpp)
//   StudioProblem, ProblemList         the problems the Problems tab draws (filled by the test link)
//   the frame                          studio_start, studio_frame, studio_shutdown, the layout
//                                      arithmetic (frame.cpp); the test mode (testmode.cpp)
//   menus, toolbar, shortcuts, help    the bars, the keys and the help windows (menus.cpp,
//                                      toolbar.cpp, icons.cpp, shortcuts.cpp, help.cpp)
//   the tools' calls                   new objects, assets and prefabs, the side column, the test
//                                      link, terrain: each tool's own header has the rest
//
// One frame, read top-down (studio_frame): layout from the window size; who owns the mouse (an
// open pop-up or modal window takes it first); the splitters; the 3D view's rectangle and its
// texture; the bars; the side column; the bottom panel; the polling of the test run; the asset
// drag; terrain; the script tabs; the view area (3D view, script editor or modeler); the pop-ups
// and dialogs over everything, which see the mouse again; the shortcuts; the screenshot a
// self-test asked for; one garbage-collection step; the window title.
//
// Everything runs on the studio's one thread. All panel geometry is in interface units: the
// drawing matrix is scaled by g_ui_scale and the mouse position divided by it.
#pragma once

#include "raylib.h"

#include <cstdint>
#include <string>

struct Instance;

// ---- Colours (8-bit red, green, blue, alpha) ----

constexpr Color UI_WINDOW = {34, 34, 36, 255};    // window background
constexpr Color UI_PANEL = {37, 37, 39, 255};     // panel background
constexpr Color UI_HEADER = {46, 46, 50, 255};    // panel header and tab strip
constexpr Color UI_BAR = {44, 44, 47, 255};       // the menu bar, its pop-ups and the toolbar
constexpr Color UI_LINE = {24, 24, 26, 255};      // separator lines and widget outlines
constexpr Color UI_FILL = {28, 28, 30, 255};      // button, field and check-box fill
constexpr Color UI_HOVER = {64, 64, 69, 255};     // hover fill
constexpr Color UI_TEXT = {222, 222, 222, 255};   // text
constexpr Color UI_DIM = {135, 135, 140, 255};    // dim text and labels
constexpr Color UI_HINT = {100, 100, 106, 255};   // hint text
constexpr Color UI_ACCENT = {48, 140, 230, 255};  // focus outline, selected tab, splitters (ed_accent)
constexpr Color UI_SELECT = {12, 80, 132, 255};   // text selection
constexpr Color UI_ERROR = {255, 110, 100, 255};  // error
constexpr Color UI_WARN = {255, 190, 80, 255};    // warning
constexpr Color UI_NOTICE = {140, 175, 255, 255}; // studio notice

// The dialogs' colours are given as 32-bit values with red in the low byte (0xAABBGGRR).
constexpr Color ui_rgba32(uint32_t v) {
  return Color{(unsigned char)(v & 255), (unsigned char)((v >> 8) & 255), (unsigned char)((v >> 16) & 255),
               (unsigned char)(v >> 24)};
}
constexpr Color UI_DLG_FILL = ui_rgba32(0xFF272525);   // a dialog's panel
constexpr Color UI_DLG_BORDER = ui_rgba32(0xFF1A1818); // its border
constexpr Color UI_DLG_GREY = ui_rgba32(0xFF8C8787);   // its labels
constexpr Color UI_DLG_CHOSEN = ui_rgba32(0xFF84500C); // a chosen toggle, a hovered row
constexpr Color UI_DLG_OTHER = ui_rgba32(0xFF1E1C1C);  // a toggle not chosen, an open cell
constexpr Color UI_DLG_LINE = ui_rgba32(0xFF454040);   // separators, hover fill

// ---- The shell's state ----

// Tabs of the bottom panel, in strip order.
enum BottomTab {
  TAB_OUTPUT, TAB_PROBLEMS, TAB_FIND, TAB_ASSETS, TAB_STATS, TAB_PROFILER, TAB_DEBUGGER, TAB_ANIMATION,
  TAB_STATES, TAB_TERRAIN, TAB_COUNT
};

struct StudioState {
  // The frame (frame.cpp)
  Font font;                  // the interface font of every studio panel
  int32_t font_from_file;     // font was loaded from a file (unloaded at shutdown)
  int32_t menuH = 24;         // menu bar height; 32 when ownBar
  int32_t ownBar = 0;         // the menu bar doubles as the window's title bar
  Camera3D cam;               // the edit camera
  float camYaw = 0.78f, camPitch = 0.45f;
  Color ed_accent = UI_ACCENT;
  Rectangle viewRect;         // the 3D view this frame, interface units
  RenderTexture2D viewTex;    // off-screen target of the 3D view (id 0 = none made)
  int32_t viewTexW = 0, viewTexH = 0;
  float viewTexScale = 1.0f;
  int32_t frameNo = 0;
  int32_t quitRequested = 0;
  int32_t dirty = 0;          // the open game has unsaved changes
  int32_t selftest = 0;       // started with --selftest
  char stShot[64] = "";       // a screenshot the self-test asks for, taken at the end of the frame
  int32_t mouseTaken = 0;     // this frame's left click already belongs to a widget or pop-up
  int32_t activeField = -1;   // id of the focused text field, -1 none
  int32_t bottomTab = TAB_OUTPUT;
  int32_t ribbonTab = 0;      // the ribbon's tab: 0 Home, 1 Model, 2 Script, 3 Test (toolbar.cpp)
  int32_t showExplorer = 1, showProps = 1, showOutput = 1, showGui = 1;
  // A drag of an asset row out of the Assets tab
  int32_t assetPressed = -1;
  Vector2 assetPress;
  int32_t assetDragging = 0, assetDropped = 0;
  char assetDrag[300] = "";
  // The polling of the test run: the clock's times of the next script check (check_problems sets
  // it) and of the next read of the live statistics.
  double problemsCheckedAt = 0, statsReadAt = 0;

  // Layout and preferences (layout.cpp)
  int32_t layoutSideW = 350, layoutOutH = 150;
  float layoutSplit = 0.45f;
  float setCamSpeed = 1.0f, setLookSens = 1.0f, setZoomSpeed = 1.0f;
  int32_t setGizmo = 1;
  int32_t splitDrag = 0;      // 0 none, 1 side column edge, 2 explorer/properties edge, 3 bottom edge
  int32_t splitHover = 0;     // the splitter splitters() answered this frame (hovered or dragged)

  // Pop-up and modal flags; each belongs to the file that draws its window.
  int32_t openMenu = -1;      // the open menu, -1 none
  int32_t ctxOpen = 0;        // the explorer's context menu
  int32_t openDialog = 0;     // the open-a-game dialog (library.cpp)
  int32_t helpOpen = 0;       // the help window: 1 the Controls card, 2 the licences (help.cpp)
  float helpScroll = 0;       // the licences' scroll offset
  int32_t exportAsk = 0;
  int32_t settingsOpen = 0;
  int32_t insertOpen = 0;
  int32_t popupFrame = 0;     // frameNo when the last pop-up opened; its own press is ignored

  // The Insert Object window (insert.cpp)
  Instance *insertTarget = nullptr; // where new objects go; held (view_hold) while kept
  char insertSearch[64] = "";      // the committed search text
  float insertScroll = 0;          // the list's scroll offset, >= 0
  int32_t insertFresh = 0;         // opened this frame: the search field takes the focus

  // The game library (library.cpp)
  char gamedir[512] = "";     // the open game's folder as open_game got it; "" while none is open
  char lastGame[512] = "";    // studio_last.txt, "" when absent or stale
  char gameNames[64][64];
  int32_t nGames = 0;
  char newName[64] = "MyGame";
  int32_t newIs2D = 0;

  // The bottom panel (bottom.cpp)
  float btScroll[TAB_COUNT] = {};
  char cmdBuf[1024] = "";
  int32_t debugPaused = 0;    // the test run's debugger reports a pause (set by the test link)
};
extern StudioState g_studio;

// 1 while a pop-up or modal window is open (openMenu, ctxOpen, openDialog, helpOpen, exportAsk,
// settingsOpen, insertOpen): the panels, the 3D view and the shortcuts leave the mouse and keys
// alone.
int studio_blocked();

// ---- Drawing helpers and the interface scale (widgets.cpp) ----

// Text in the interface font at a size, spacing 0. Can't fail.
void ui_text(const char *text, float x, float y, float size, Color color);
float ui_text_w(const char *text, float size);
// A scissor rectangle in interface units, converted to pixels: with g_ui_scaling, x and y times
// the scale rounded down, width and height rounded up; otherwise unchanged.
void ui_scissor_rect(Rectangle r, int out[4]);
void ui_begin_scissor(Rectangle r);

// ---- Widgets (widgets.cpp) ----

// The one text field being edited. Its state belongs to the field whose id is activeField.
struct StudioField {
  int32_t fieldLastId = -1;
  char fieldBuf[1024] = "";
  int32_t fieldCur = 0, fieldAnchor = 0;
  float fieldScroll = 0;
  int32_t fieldDragging = 0;
  int32_t fieldClicks = 0;
  double fieldLastClick = 0;
  char fieldUndo[16][1024];
  int32_t fieldUndoN = 0;
  int32_t fieldKeysUsed = 0;  // a focused field or a dialog used the keyboard this frame
};
extern StudioField g_field;

// Each widget draws itself and answers 1 when it took this frame's left press; a press is taken
// only while mouseTaken is clear, and taking it sets mouseTaken.
// 1 when the mouse lies inside r. Can't fail.
int hovered(Rectangle r);
int small_button(Rectangle r, const char *label);
// The caller flips its value when this answers 1.
int checkbox(Rectangle r, int checked);
// A 22-unit bar with the title centred and a separator line below it.
void panel_header(float x, float y, float width, const char *title);
// A dim note at (14, y + 12) for a bottom-panel tab with nothing to list.
void tab_note(float y, const char *text);
// The scroll offset of slot (a bottom-panel tab), moved by the wheel over r and kept between 0
// and content_h - r.height + 6. 0 for a slot out of range.
float tab_scroll(int slot, Rectangle r, float content_h);
// value with three decimals, trailing zeros and point removed, "-0" as "0"; cut to size - 1 bytes.
void fmt(char *buf, int size, double value);
// A caption button of the studio's own title bar (kind 0 minimise, 1 maximise, 2 close): takes a
// press on it even when mouseTaken is set.
int bar_button(float x, int kind);
// Answers 1 when the edit is committed: the edited text is then in out (at most out_size - 1 bytes).
int text_field(int id, Rectangle r, const char *text, char *out, int out_size);
// The editing steps on fieldBuf, fieldCur and fieldAnchor; positions never split a UTF-8
// character. field_save_undo pushes fieldBuf on the ring of 16 (the oldest drops out);
// field_insert replaces the selection, drops line breaks, makes tabs spaces and keeps whole
// characters within 1023 bytes.
void field_save_undo();
void field_delete_sel();
void field_insert(const char *text);
// Width at size 15 of the first n bytes of fieldBuf.
float prefix_w(int n);
// The caret position for an offset x from the text's start: before the first character whose
// middle lies right of x, else the end.
int field_index_at(float x);

// ---- Layout, splitters and preference files (layout.cpp) ----

// Reads studio_layout.txt and then studio_settings.txt from the working directory; missing or
// malformed values keep their defaults.
void read_layout();
void read_studio_settings();
// Write the file through a temporary file and a rename; a file that cannot be written is
// silently left as it was.
void save_layout();
void save_studio_settings();
// The scale rounded to a multiple of 0.125 and kept to 0.75..3, and the mouse scale with it; a
// value that is not finite changes nothing. With announce the layout is saved and the notice
// "UI size: N%  (...)" goes to the console.
void set_ui_scale(float value, int announce);
// The splitter hovered or dragged this frame: 0 none, 1 side edge, 2 explorer/properties, 3 bottom.
int splitters(float W, float H, float top, float side_w, float bottom_h);

// ---- The game library (library.cpp) ----

void open_game(const char *path);
// Saves the open game; reports on the console. Answers 1 when the world was written.
int save_game();
void list_games();
int read_last_game(char *buffer, int size);
void draw_open_dialog();
// The dialog's Create: a new game from the typed name (filtered) in games/, opened and saved.
void new_game(const char *name, int is2d);
// Called when the window is asked to close: saves the open game when it changed and closes the
// script tabs; what could not be saved is kept in recovered/ in the per-user folder. Answers 1
// when the studio may close, 0 while edits would be lost (the window then stays open).
int studio_can_close();
// 1 when a path read from a game's files is relative and has no ".." component (so that it stays
// inside the game folder).
int game_rel_path_ok(const char *path);

// ---- The bottom panel (bottom.cpp) ----

// Draws the panel, its tab strip and the selected tab in r (x 0, the panel's top, view width,
// layoutOutH), and handles their input.
void draw_bottom_panel(Rectangle r);

// ---- Problems (the list is filled by the test link and the script check) ----

struct StudioProblem {
  Instance *script;   // null for a problem of the game as a whole; read it through problem_script
  int32_t serial;     // the script's creation serial: a script deleted since is never touched
  int32_t line;
  int32_t kind;       // 1 warning, 2 error
  int32_t count;      // repeat count
  int32_t testing;    // reported while testing
  char message[300];
};
struct ProblemList {
  StudioProblem problems[300];
  int32_t nProblems = 0;
  int32_t nScriptList = 0;  // scripts found in the open game
};
extern ProblemList g_problems;

// ---- The frame (frame.cpp) and the program (main.cpp) ----

// Start-up: window, font, interface scale, preference files, engine and presentation, then the
// game named on the command line (or the game library). Answers 0 when the window could not open.
int studio_start(int argc, char **argv);
// One frame; answers 0 once the loop should end (window closed or quitRequested).
int studio_frame();
void studio_shutdown();

// The test mode, set by VEK_STUDIO_SCRIPT=FILE (testmode.cpp): the file's events by frame (the
// input lines of gfx_script.h, and "FRAME shot FILE" a PNG of the window after the frame,
// "FRAME dump FILE" the console's lines as "LEVEL TEXT" after the frame, "FRAME quit"; and for
// the test link "play", "play_two", "stop", "debug COMMAND", "breakpoint FILE LINE" and
// "wait paused|ended", which holds the frame in real time); frames of 1/60 s on a held clock. studio_test_setup answers 0 with *err for a file it can't use; without
// the variable it does nothing and answers 1.
int studio_test_setup(std::string *err);
// Once the window is open: the first frame's input takes effect.
void studio_test_begin();
// Before EndDrawing: the frame's screenshots and dumps, and the next frame's input queued for
// EndDrawing's poll. After it: the clock moves on 1/60 s, and a quit of this frame sets
// quitRequested.
void studio_test_frame_drawn(int frame);
void studio_test_frame_shown(int frame);
void studio_test_finish();

// The frame's layout arithmetic, pure, for a window of W x H interface units.
struct StudioLayout {
  float W, H, top, P;         // window, the panels' top edge, the panel height
  float sideW, outH;          // layoutSideW and layoutOutH after the window's clamps
  float viewW, viewH;         // the view area
};
StudioLayout studio_layout(float W, float H);
// The interface scale a monitor's DPI scale gives: above 1.05 rounded to a multiple of 0.125 and
// clamped to 0.75..3, otherwise 1.
float studio_monitor_scale(float dpi_scale);

// ---- The selection, the explorer's expanded set and the 2D view camera ----
// Changed only through select_inst, toggle_select, forget and the expand_* calls.

struct StudioSelection {
  Instance *sel = nullptr;        // the primary selection
  Instance *msel[512];            // further selected instances, never the primary
  int32_t nmsel = 0;
  Instance *expanded[256];        // the explorer's open rows
  int32_t nExpanded = 0;
  float cam2dX = 0, cam2dY = 6, cam2dZoom = 40; // the 2D view: centre and studs shown on screen
  int32_t refPick = -1;           // a reference property of refTarget waiting for the next selection
  Instance *refTarget = nullptr;  // (slot index in its class property list), -1 none
};
extern StudioSelection g_sel;

// Adds an instance to the expanded set when it is not there yet and the set has room; the studio
// holds it while it is there.
void expand_add(Instance *inst);

// ---- The menu bar and its menus (menus.cpp) ----

enum { MENU_COUNT = 5 }; // File, Edit, View, Test, Help
// The bar with the menu titles and, on the studio's own title bar, the window's title and caption
// buttons; handles the titles' clicks. Called before the toolbar.
void draw_menubar();
// The open menu's pop-up; a chosen item runs its command. Called among the pop-ups.
void draw_menu_popup();
// The open pop-up's rectangle; all zero while no menu is open.
void menu_rect(Rectangle *out);
// Runs a menu command by its id (the shortcuts run the same ones).
void menu_command(int id);
// The View menu's "Find in scripts": focuses the Find tab's search field with its text.
void find_focus();

// ---- The toolbar, the ribbon and the icons (toolbar.cpp, icons.cpp) ----

// The toolbar (34 units below the menu bar) and the ribbon (72 units below it). Called after the
// menu bar.
void draw_toolbar();
void draw_ribbon();
// A large ribbon button with an icon over its label; answers 1 when an enabled one was pressed.
int ribbon_button(float x, const char *iconName, const char *label, int active, int enabled);
// A snap stepper: label, "-", the value ("off" for 0) and "+", moving along steps. Answers the
// x where the next control begins.
float snap_control(float x, const char *label, float *value, const float *steps, int count, const char *unit);
// One of the studio's icons centred at (cx, cy); an unknown name draws nothing.
void icon(const char *name, float cx, float cy, Color c);

// ---- Keyboard shortcuts (shortcuts.cpp) ----

// The frame's key presses as commands, once a frame after every panel, pop-up and dialog; keys a
// text field, the script editor or the modeler used are theirs. Clears fieldKeysUsed.
void shortcuts();

// ---- Help windows (help.cpp) ----

// The open-source notices of the libraries built into Vek, lines separated by line feeds, with
// lines of "=" between the libraries. Written beside exported games as THIRD_PARTY_NOTICES.txt.
extern const char VEK_LICENSES[];
// The Controls card or the licences while helpOpen is set; takes every click of the frame.
void draw_help();

// ---- The Export and Publish dialogs (exportdlg.cpp) ----

// Draws and runs the dialog exportAsk selects (1 Export, 2 Publish); nothing while it is 0.
// Takes every click of the frame while it shows.
void draw_export_dialog();

// ---- Scripts of the open game ----

bool is_script(const Instance *p);  // Script, LocalScript or ModuleScript (kinds 5 to 7)
// The script list: rebuilt from nothing by each user right before use (nScriptList = 0, then
// collect_scripts_in on the game root); nothing keeps it between uses.
extern Instance *g_scriptList[1024];
// Appends inst and everything below it (depth first, parent before children, children in order)
// that is a script with a source path, while the list holds fewer than 1024. Can't fail.
void collect_scripts_in(Instance *inst);

// ---- New objects, opening scripts and models (insert.cpp, open.cpp) ----

// Opens the Insert Object window for target (or the primary selection, or World: the first that
// can hold children).
void open_insert(Instance *target);
// The primary selection when it can hold children, else World.
Instance *container_for_new();
// Inserts one object of a class where it works (below target); nothing for an unknown class or
// without an open game.
void insert_object(const char *className, Instance *target);
// A Part-like class under the selection (or World) at the spawn point, selected, announced.
void insert_part(const char *className);
// A Model or Folder under the selection (or World), selected.
void insert_container(const char *className);
// A new Script with its file, in the selected container (not World) or in ServerScripts.
void new_script();
// The ready-made character "Rig" at the spawn point, in target when that lies inside World.
void insert_rig(Instance *target);
// True when query is empty or occurs in text, ASCII letters compared without case.
bool matches(const char *text, const char *query);
// Draws and runs the window while insertOpen is set.
void draw_insert_window();
// Opens a script's file (created empty when missing) in the script editor at a 1-based line
// (0: where it was). A path that would leave the game folder is refused at level 2. Answers the
// editor's result: 1 when the tab shows, else 0.
int open_script_at(Instance *script, int line);
// Opens a MeshPart's model (or a new model for null, another class or an empty MeshId) in the
// modeler, with a notice; a refused model is reported at level 2 and the modeler stays closed.
// The model's bounds are read as it opens, for modeler_saved.
void open_modeler(Instance *inst);
// What the studio does with a model the modeler saved at path (game-relative): a new one is placed
// in the world as a white MeshPart; an edited one resizes its users (one undo step) from the
// bounds read when the modeler opened to the saved file's, with the notice "Saved <path>.".
void modeler_saved(const char *path, int isNew);
// After the model file at path (game-relative) changed from the bounds oldb to newb (min x, y,
// z, max x, y, z): every MeshPart under root whose MeshId is exactly path keeps its proportions
// to the model. Position and Orientation stay. Bounds that are not finite are refused as an
// unreadable model (level 2) and change nothing. Answers the number of parts resized.
int resize_users(Instance *root, const char *path, const float oldb[6], const float newb[6]);
// What export_selection writes: the primary selection when it lies inside World, else World;
// path gets "exports/<name>.glb" with the instance's Name (the game's name for World) cut to 127
// bytes and \ / : * ? " < > | and spaces made "_". Null (path empty) without an open game.
Instance *export_choice(char *path, int size);
// Writes the selection (or the whole world) as exports/<name>.glb.
void export_selection();

// ---- Assets and prefabs (assets.cpp, prefab.cpp) ----

// 1 when the path's extension is in the list the property name selects ("Image", "SoundId",
// "MeshId", ...); 0 for a path without a ".".
int file_matches(const char *path, const char *propertyName);
// 0 picture, 1 sound, 2 model, 3 prefab, 4 anything else.
int asset_kind(const char *path);
// An asset dragged out of the Assets tab released over the 3D view (the path is assetDrag).
void drop_asset_in_world();
void pick_and_import();
// Makes a prefab of the primary selection; updates every copy from the selected one.
void make_prefab();
void update_prefab();
// The nearest instance from inst upwards whose Prefab attribute is not empty (its value copied
// into name, size bytes), or null when none is below the game root.
Instance *prefab_root(Instance *inst, char *name, int size);
// A new copy of prefabs/<name>.prefab under parent, or null (a missing file is reported).
Instance *spawn_prefab(const char *name, Instance *parent);

// ---- The side column: explorer, properties and value pickers (explorer.cpp, props.cpp, pickers.cpp)

void draw_explorer(Rectangle panel);
void draw_properties(Rectangle panel);
// The explorer's context menu and the properties panel's open lists, drawn over everything.
void draw_context_menu();
void draw_prop_lists();

// ---- The test link to the engine program (link.cpp) ----

// Play and "2 Players": save the game and start vekengine; Stop.
void play();
void play_two();
void stop_test();
// A debugger command for the paused engine ("continue", "step", "over", "out").
void debug_cmd(const char *command);

// ---- Terrain tool and animation (terraintool.cpp, animedit.cpp) ----

// Takes the newest terrain stroke off its list and, when the terrain still has that stroke's
// size, puts the heights back (dirty set); a stroke of another size is dropped unchanged.
// Answers 1 when the list held a stroke, 0 when it was empty.
int terr_undo_pop();
// Before a world undo or redo replaces the tree: the animation preview's rig back in its rest
// pose and forgotten, the state graph's pending transition and dragged box dropped.
void anim_world_replaced();

// ---- What the shell calls of its tools ----

// The script editor (editor_doc.cpp, more in editor.h): open tabs; whether a script tab shows;
// the interface font for its captions and bars; saving every modified tab (answers how many were
// saved).
int editor_count();
int editor_showing();
void editor_set_ui_font(Font f);
int editor_save_all();
// Closes every script tab, saving each; a tab whose save failed stays open (its text is never
// lost). Answers how many tabs were left open.
int editor_close_all();
// Writes the text of every tab with unsaved changes into folder (one file each, named after the
// script's file). Answers the number written, or -1 when one could not be written.
int editor_dump_unsaved(const char *folder);
// 1 while the modeler shows in the view area (the modeler's own answer).
int modeler_is_open();
// The test link's polling (link.cpp, problems.cpp; link.h has the rest): the Problems list once a
// second, the live numbers, the pause and the console records of a running test.
void check_problems();
void read_live_stats();
void read_paused();
void select_inst(Instance *inst);
void expand_to(Instance *inst);
void list_assets();
// The bottom panel's tabs, each drawn by its tool: Find and Terrain (findtab.cpp,
// terraintool.cpp), Assets (assets.cpp), Stats, Profiler and Debugger, the test link's
// (statsview.cpp, profview.cpp, debugview.cpp), Animation and States (animedit.cpp, stateedit.cpp).
void draw_find(Rectangle r);
void draw_assets(Rectangle r);
void draw_stats(Rectangle r);
void draw_profiler(Rectangle r);
void draw_debugger(Rectangle r);
void draw_animation(Rectangle r);
void draw_states(Rectangle r);
void draw_terrain_tab(float top);
// What opening another game resets in the tools.
void sel_clear();             // no selection
void expand_clear();          // no open rows
void free_stacks();           // no world undo or redo
void undo_push();             // one world snapshot before a change
void anim_forget_rig();       // the animation editor's rig put back in its rest pose and forgotten
void anim_rest_pose();        // the animation editor's posed rig put back in its rest pose (kept)
void terr_undo_clear();       // no terrain strokes to undo
void problems_reset();        // no test problems, the engine's file unknown, checked and counted at once
void props_close_pickers();   // value pickers and a pending reference pick closed
void ctx_clear();             // no context-menu target
void gui_drag_end();          // no 2D GUI drag
