// program.h - The vekengine program: it plays one game in a window, alone or in multiplayer, for
// a player or for the studio. Its state has one owner, the record g_app; each section below owns
// its sub-record and its file.
//
// Contents:
//   AppOptions, app_parse         the command line (options.cpp)
//   AppWindow, app_window_*       the window's settings from PlayerSetup, opening it, the game's
//                                 own title bar (window.cpp)
//   AppInput, app_input_*         keys and mouse to the engine's input, chat, console, the mouse
//                                 lock (input.cpp)
//   AppCamera, app_camera_*       the camera: Custom, Scriptable, 2D; the view size (camera.cpp)
//   AppPrompts, app_prompts_*     the permission and web-page prompts, opening links, the
//                                 clipboard (prompts.cpp)
//   AppTest, app_test_*           the test mode set by environment variables (testmode.cpp)
//   AppLink, link_*               the engine's side of the studio link files (link.cpp)
//   AppDebug, debug_link_*        the debugger's pause and its link files (debug_link.cpp; its
//                                 record g_debug and inner functions in debug_link.h)
//   AppState g_app, app_*         the program: start, one frame, stop (program.cpp)
//
// One frame, read top-down (app_frame): the window's input and title bar; who holds the mouse
// and keys this frame (a permission or link prompt holds both); the engine's input; the engine
// step; the multiplayer step; the script commands handed to the presentation; the camera; the
// GUI's surfaces, the 3D pass and post-processing; billboards, the PlayerGui's layout, GUI
// input, typing and drawing; chat bubbles; the HUD panels; world prompts and dialogs; notices;
// the disconnect screen; last the permission and web-page prompts over everything; then the
// studio link. Scripts run only at fixed points: the step, the commands, input handlers,
// layout's change events and sound events.
#pragma once

#include "frame.h" // EngineInput
#include "raylib.h"
#include "textedit.h"

#include <cstdint>
#include <string>

// ---- The command line (options.cpp) ----

struct AppOptions {
  std::string game;        // game folder or a file carrying a pack; "" when this program carries one
  int studio = 0;          // --studio: started by the studio (link files, profiling)
  std::string host;        // --host NAME: host the game as NAME ("" = not hosting)
  int local_test = 0;      // --local-test: the two-player test's host
  std::string join_local;  // --join-local NAME: the two-player test's joiner, as NAME
  std::string runtime;     // the runtime folder (beside the game, else the working directory's,
                           // else beside the program)
  std::string program;     // this program's path (argv[0]), where its runtime folder may be
};

extern const char *const kAppUsage;

// Reads argv[1..]. Answers 1 with *opt filled, 0 with a one-line reason in *err (unknown option,
// missing value, no game, --local-test without --host ...), 2 for --help. A game may be left out
// when the program carries a pack (has_pack).
int app_parse(int argc, char **argv, int has_pack, AppOptions *opt, std::string *err);

// The permission mode of a run (perms_setup): 0 for test runs (--studio without --host,
// --local-test, --join-local), 1 for player runs and publishing.
int app_perm_mode(const AppOptions &opt);

// ---- The window (window.cpp) ----

// The window's settings, read from PlayerSetup (missing or bad values take their defaults,
// numbers are clamped to the ranges the studio sets).
struct AppWindow {
  char title[256];          // WindowTitle, or the game's name when empty
  int32_t width, height;    // WindowWidth 320..7680, WindowHeight 200..4320
  int32_t fullscreen, resizable, show_fps;
  int32_t title_bar;        // 0 the system's, 1 the game's own, 2 none
  Color bar, bar_text;      // TitleBarColor, TitleBarTextColor
  int32_t bar_height;       // TitleBarHeight 20..80
  int32_t bar_icon, bar_title, bar_min, bar_max, bar_close;
  char icon[256];           // Icon, a path in the game folder
  // The game's own bar while it runs: a drag in progress and where it started.
  int32_t dragging;
  Vector2 drag_from;
};

// Fills *w from the running engine's PlayerSetup.
void app_window_settings(AppWindow *w);
// Opens the window as *w says (size, title, full screen, resizable, undecorated for bars 1 and 2).
// Answers 1 when a window (or the test backend's screen) is ready.
int app_window_open(const AppWindow *w);
// Once a frame, before anything takes the mouse: with the game's own bar, drags the window, runs
// its buttons (Close asks the program to stop; they act on the press) and answers its height,
// which it also writes to g_top_inset; else 0 (and g_top_inset 0). The mouse over the bar (y
// below the height) is the bar's this frame. pointer is the mouse in window pixels;
// pressed/down the left button's state this frame.
int app_titlebar(Vector2 pointer, int pressed, int down);
// Draws the game's own bar over the top of the window as app_titlebar left it (hovered button
// lit): after the world, the game's GUI and the HUD, before the prompts. Nothing for bars 0, 2.
void app_titlebar_draw();
// The corner text of ShowFPS: the game's name and the frame rate.
void app_draw_fps();

// ---- Input (input.cpp) ----

struct AppInput {
  EngineInput engine;      // this frame's movement and jump
  int32_t chat_open;       // the chat line is open for typing
  char chat_text[256];
  TextEditState chat_edit;
  int32_t console_open;    // F9, where OutputConsole allows
  int32_t mouse_locked;    // the cursor is disabled for LockCenter
  int32_t cursor;          // the cursor's look as last set: 0 shown, 1 hidden, 2 locked
  int32_t setup_applied;   // PlayerSetup's Show* switches were applied to this game
};

// Once a frame before the step: builds g_app.input.engine from PlayerSetup's keys (nothing while
// keys_free is 0), opens and runs the chat line (ChatKey; Enter sends with engine_player_chat,
// Escape closes), toggles the console (F9 where OutputConsole allows), and applies g_mouse_lock
// and g_mouse_icon to the cursor.
void app_input_frame(int keys_free);
// Draws the chat window and the console as the HUD panels show them (setCoreGui switches and
// PlayerSetup's Show* switches respected).
void app_input_draw();
// Lets the cursor go and forgets the chat line (shutdown, a new game).
void app_input_reset();
// The window layer's key for a KeyCode number as PlayerSetup's key properties hold them; 0 for
// none, for a key that cannot be bound and for a number that is no key. Can't fail.
int app_key_of(double code);
// 1 while the key that PlayerSetup's key property name (ForwardKey, ZoomInKey ...) holds is down.
int app_setup_key_down(const char *name);
// 1 when this run may show the output console: OutputConsole in a run from the studio,
// OutputConsoleInExport in a player's run.
int app_console_allowed();

// ---- The camera (camera.cpp) ----

struct AppCamera {
  float yaw, pitch;        // the Custom camera's orbit, radians
  float zoom;              // distance from the subject, within the Player's zoom distances
  Camera3D cam;            // this frame's camera
  Rectangle view;          // the game's view in the window, below the title bar
};

// Once a frame after the step: moves the camera by its type (Custom follows the subject, orbits
// with the right mouse or the camera keys and zooms with the wheel or the zoom keys while
// mouse_free/keys_free; Scriptable keeps Camera.CFrame; a 2D world looks from the side), fades
// the local character close up (g_char_alpha), and writes Camera.CFrame, ViewportSize and
// g_viewW/g_viewH for the view. Answers the camera to draw with.
Camera3D app_camera_update(float dt, Rectangle view, int mouse_free, int keys_free);
// The ray under a window pixel, through this frame's camera and view.
Ray app_camera_ray(Vector2 pixel);
// Where the last frame's camera looks, flattened onto the ground: a unit (x, z) pair; straight
// ahead along -Z before the first frame. Movement keys walk this way.
void app_camera_forward(float out[2]);
// 1 while the Custom camera is zoomed into first person (at most 1 stud from the eyes): the
// mouse then turns it as LockCenter does.
int app_camera_first_person();
// After the step: moves g_air, the local character's airborne look, towards 1 while it is off the
// ground (not standing, sitting or climbing) and towards 0 otherwise, at the rate the non-player
// characters' look moves; 0 without a living character.
void app_air_update(float dt);

// ---- Permission and web-page prompts, links, the clipboard (prompts.cpp) ----

struct AppPrompts {
  int32_t selection;       // the ticked rows of the permission prompt
  int32_t asking;          // the permission prompt shows
  char link[2048];         // the link being asked about ("" when none)
};

// 1 while a permission or link prompt waits for the player: nothing else gets the mouse or keys.
int app_prompts_modal();
// Last in the frame, over everything: draws the prompt that waits and applies the answer
// (perms_answer, perms_link_answer; an agreed link that is http or https and passes
// netaddr_url_ok opens once through plat_open_url). Puts the clipboard text scripts asked for on
// the system clipboard.
void app_prompts_frame(Vector2 pointer, int clicked);

// ---- Test mode (testmode.cpp) ----

// Set by environment variables, as the harness's:
//   VEK_ENGINE_FRAMES=N    stop after N frames (0: run until closed)
//   VEK_ENGINE_DT=S        a fixed frame time; the clock is held and advanced by it
//   VEK_ENGINE_INPUT=FILE  scripted input, one event a line as gfx_script.h reads it ("FRAME key
//                          NAME down|up", "FRAME char TEXT", "FRAME move X Y", "FRAME button N
//                          down|up", "FRAME wheel DY", "FRAME drop FILE"), and "FRAME close"
//   VEK_ENGINE_SHOT=F:FILE[,F:FILE...]  a PNG of the window after frame F
//   VEK_ENGINE_LOG=FILE    a line for each event the program saw (chat sent, prompts answered,
//                          notices shown, the kick screen ...), and the end state
// The backend is VEK_GFX's (window, headless, capture).
struct AppTest {
  int32_t on;
  long frames;
  double dt;
  // the scripted input, screenshots and log, as parsed
  void *impl;
};

// Reads the environment; answers 0 with *err for a malformed setting.
int app_test_setup(std::string *err);
// Before the frame's input poll: queues frame's scripted input.
void app_test_input(long frame);
// After the frame is drawn: takes a screenshot due after this frame.
void app_test_after_draw(long frame);
// Writes a line to the test log (nothing when there is none).
void app_test_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void app_test_finish();

// ---- The studio link (link.cpp) ----

// Under --studio: clears this run's outputs in studio_link/, turns profiling on, reads
// breakpoints.txt and the hosting files. Nothing without --studio.
void link_start();
// Once a frame: stats.txt and profile.txt every 0.5 s, breakpoints.txt and host_access.txt when
// they change, host.txt when a value changes. ms_frame, ms_step, ms_draw: this frame's times.
void link_frame(float ms_frame, float ms_step, float ms_draw);
// Every console line (g_con_hook): output.txt, and problems.txt for warnings and errors.
void link_console(int level, const char *text);
void link_stop();
// --join-local, before the engine starts: waits up to 30 s for the host's studio_link/host.txt,
// joins the address it names as the option's name, downloads and mounts the game. Answers 1, or
// 0 with a one-line reason in *err. Writes no link file.
int link_join_local(std::string *err);
// --host NAME, after the engine started: hosts the game as NAME with studio_link/host_mode.txt's
// way (0 Wi-Fi only, 1 UPnP, 2 the tunnel) and host_access.txt's rules, and writes host.txt (a
// --local-test host lists nothing). Answers 1, or 0 with a one-line reason in *err.
int link_host_start(std::string *err);

// ---- The debugger's pause (debug_link.cpp) ----

// Installs the debugger's hook when the studio asked for breakpoints (or always under --studio).
// Called before engine_init: the runtime loads the debugger only when the hook is there as the
// game opens, and a breakpoint in a script's first lines stops there.
void debug_link_start();
// 1 while the game is stopped at a breakpoint or step.
int debug_link_paused();
// Once a frame, before the step: applies breakpoints.txt when the studio changed it, so a
// breakpoint added while the game runs takes effect. Nothing without --studio.
void debug_link_frame();

// ---- The program (program.cpp) ----

struct AppState {
  AppOptions opt;
  AppWindow win;
  AppInput input;
  AppCamera camera;
  AppPrompts prompts;
  AppTest test;
  int32_t perm_mode;
  int32_t running;         // 0 once the window closes, the title bar's Close or a stop signal
  long frame;              // frames drawn
  double dt;               // this frame's time in seconds
  int32_t modal;           // this frame: a prompt holds the mouse and keys
  int32_t gui_took;        // this frame: the GUI took the mouse
  int32_t keys_taken;      // this frame: a text box, the chat or console line has the keys
  float ms_frame, ms_step, ms_draw; // the last frame's times
};

extern AppState g_app;

// The whole program: parse, start, frames until stopped, stop. Answers the exit code.
int app_main(int argc, char **argv);
// Starts the engine on the game, opens the window and the presentation; 1 when started.
int app_start();
// One frame, top-down as above.
void app_frame();
// Ends hosting, closes multiplayer, shuts the engine down (saved data written) and the window.
void app_stop();
