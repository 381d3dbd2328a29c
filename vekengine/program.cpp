// program.cpp - The vekengine program: start, one frame, stop.
#include "program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_camera.h" // g_top_inset
#include "api_interface.h" // EngineNotice
#include "assets.h"
#include "avatar.h"     // engine_read_identity
#include "avatars.h"    // g_char_alpha
#include "console.h"
#include "frame.h"
#include "frontend.h"
#include "gfx_test.h"
#include "gui.h"
#include "hud.h"
#include "lvekadd.h" // lua_stopscripts
#include "mp.h"
#include "paths.h"
#include "perms.h"
#include "signals.h"
#include "startup.h"
#include "state.h"
#include "styles.h"
#include "vfs.h"
#include "world.h"

#ifndef VEK_BUILT_RUNTIME_DIR
#define VEK_BUILT_RUNTIME_DIR "runtime"
#endif

AppState g_app;

namespace {

// The longest frame the engine steps: a stall (a dragged window, a breakpoint) never becomes one
// huge step.
constexpr double kMaxFrame = 0.1;

double app_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The name a game is shown by: the path's last component, without a final ".exe".
std::string app_game_name(const std::string &path) {
  std::string base = path;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
  return base.size() > 199 ? base.substr(0, 199) : base;
}

// Every console line goes to the studio link and, in test mode, to the log.
void app_console(int level, const char *text) {
  link_console(level, text);
  app_test_log("console %d %s", level, text);
}

// What the test log tells of this frame: the chat lines added, the notices taken and the
// disconnect screen the first time it shows. Reads only what the frame already produced.
struct AppSeen {
  int chat_count = 0;          // chat lines seen (the history keeps the last CHAT_LINES)
  std::string chat_last;       // the newest line seen: its time, name and text
  double notice_taken = -1e18; // the newest notice logged
  int kick = 0;
};
AppSeen g_seen;

std::string app_chat_key(int i) {
  const char *name = "";
  double t = 0;
  const char *text = chat_line(i, &name, &t);
  return std::to_string(t) + '\n' + name + '\n' + text;
}

void app_log_frame() {
  if (!g_app.test.on) return;
  // Until the history is full, the new lines are the ones past the count seen; once it is full,
  // the ones after the newest line seen.
  int n = chat_count(), first = g_seen.chat_count;
  if (g_seen.chat_count >= CHAT_LINES) {
    first = n;
    while (first > 0 && app_chat_key(first - 1) != g_seen.chat_last) first--;
  }
  for (int i = first; i < n; i++) {
    const char *name = "";
    const char *text = chat_line(i, &name, nullptr);
    app_test_log("chat %s: %s", name, text);
  }
  if (n > 0) g_seen.chat_last = app_chat_key(n - 1);
  g_seen.chat_count = n;

  double latest = g_seen.notice_taken;
  for (int i = 0; i < hud_notice_count(); i++) {
    double taken = 0;
    const EngineNotice *notice = hud_notice_at(i, &taken);
    if (!notice || taken <= g_seen.notice_taken) continue;
    app_test_log("notice %s: %s", notice->title, notice->text);
    if (taken > latest) latest = taken;
  }
  g_seen.notice_taken = latest;

  if (g_engine.kick_msg[0] && !g_seen.kick) app_test_log("disconnect screen: %s", g_engine.kick_msg);
  g_seen.kick = g_engine.kick_msg[0] != 0;
}

// The runtime folder for a game path as every program finds it; the build's own when none is
// there (a program run from the build tree).
std::string app_runtime_dir(const char *game_path, const char *program) {
  std::string dir = plat_runtime_dir(game_path, program);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 ? dir : VEK_BUILT_RUNTIME_DIR;
}

// The folder "game" beside this program (an exported program beside its game), "" when there is none.
std::string app_beside_game() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  const std::string path = self;
  const std::string game = path.substr(0, path.rfind('/') + 1) + "game";
  struct stat st;
  return stat(game.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? game : "";
}

} // namespace

int app_start() {
  AppOptions &opt = g_app.opt;
  const std::string &program = opt.program;
  std::string game_dir = opt.game;
  std::string shown = app_game_name(opt.game.empty() ? program : opt.game);

  // Who plays: the studio names its host and joiner; a player's run is the player's profile
  // (name, display name and look). A profile without a valid name plays as the default.
  if (!opt.host.empty()) snprintf(g_engine.player_name, sizeof g_engine.player_name, "%s", opt.host.c_str());
  else if (!opt.join_local.empty())
    snprintf(g_engine.player_name, sizeof g_engine.player_name, "%s", opt.join_local.c_str());
  else if (!opt.studio) engine_read_identity(g_engine.player_name, g_engine.player_display);

  // Where the game and its runtime are. The runtime always comes from this machine's runtime
  // folder for a game this program carries or one it joined, never from their packs.
  if (!opt.join_local.empty()) {
    std::string err;
    if (!link_join_local(&err)) {
      fprintf(stderr, "vekengine: %s\n", err.c_str());
      return 0;
    }
    game_dir = "game";
    opt.runtime = app_runtime_dir("", program.c_str());
  } else if (opt.game.empty() && vfs_mounted()) {
    game_dir = "game";
    opt.runtime = app_runtime_dir("", program.c_str());
  } else if (opt.game.empty()) {
    // An exported program beside its game folder (and its runtime folder).
    game_dir = app_beside_game();
    opt.runtime = app_runtime_dir(game_dir.c_str(), program.c_str());
  } else {
    struct stat st;
    if (stat(opt.game.c_str(), &st) != 0) {
      fprintf(stderr, "vekengine: can't find %s\n", opt.game.c_str());
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (!vfs_mount_file(opt.game.c_str())) {
        fprintf(stderr, "vekengine: %s isn't a Vek game (no game packed inside it, or the pack is damaged)\n",
                opt.game.c_str());
        return 0;
      }
      game_dir = "game";
      // A pack made without the runtime runs on this machine's, found as for a game folder.
      opt.runtime = vfs_exists("runtime/prelude.vek") ? "runtime" : app_runtime_dir(opt.game.c_str(), program.c_str());
    } else {
      opt.runtime = app_runtime_dir(opt.game.c_str(), program.c_str());
    }
  }

  g_con_hook = app_console;
  g_app.perm_mode = app_perm_mode(opt);
  perms_setup(g_app.perm_mode, "", shown.c_str());
  if (opt.studio) g_engine.prof_on = 1;
  // The debugger's hook is there before the game opens, so a breakpoint in a script's first
  // lines stops too.
  debug_link_start();
  if (!engine_init(game_dir.c_str(), opt.runtime.c_str()) || engine_open_failed()) {
    fprintf(stderr, "vekengine: %s could not be opened (see the messages above)\n",
            opt.game.empty() ? shown.c_str() : opt.game.c_str());
    engine_shutdown();
    return 0;
  }
  engine_set_gamename(shown.c_str());

  // The window and the presentation. A held clock starts at 0 before the window opens, so the
  // first frame's time counts from it exactly and every run repeats.
  SetTraceLogLevel(LOG_WARNING);
  if (g_app.test.dt > 0) gfx_clock_set(0);
  app_window_settings(&g_app.win);
  if (!app_window_open(&g_app.win)) {
    fprintf(stderr, "vekengine: the window could not be opened (no display or no OpenGL)\n");
    if (IsWindowReady()) CloseWindow();
    gfx_clock_release();
    engine_shutdown();
    return 0;
  }
  if (g_app.test.dt <= 0) SetTargetFPS(60);
  g_fx_studio = 0;
  frontend_init();
  gui_init();
  link_start();

  if (!opt.host.empty()) {
    std::string err;
    if (!link_host_start(&err)) {
      fprintf(stderr, "vekengine: couldn't host: %s\n", err.c_str());
      app_stop();
      return 0;
    }
  }
  mp_start();

  // What the game queued while it opened (an Explosion read with the world, a Sound playing
  // on start) is handed over before the first step, which would drop it.
  frontend_commands();
  // The first frame's scripted input takes effect now; every later frame's at the poll of the
  // frame before it.
  app_test_input(1);
  gfx_input_poll();
  g_app.running = 1;
  return 1;
}

void app_frame() {
  double start = app_now();
  long frame = ++g_app.frame;
  double dt = g_app.test.dt > 0 ? g_app.test.dt : GetFrameTime();
  if (!(dt >= 0)) dt = 0;
  if (dt > kMaxFrame) dt = kMaxFrame;
  g_app.dt = dt;
  if (WindowShouldClose()) {
    app_test_log("window closed");
    g_app.running = 0;
  }

  // Who holds the mouse and keys this frame. A waiting prompt holds both, so nothing the game
  // draws can cover or click through it; a text box or the chat line holds the keys.
  Vector2 pointer = GetMousePosition();
  int pressed = IsMouseButtonPressed(MOUSE_BUTTON_LEFT), down = IsMouseButtonDown(MOUSE_BUTTON_LEFT);
  int right = IsMouseButtonPressed(MOUSE_BUTTON_RIGHT);
  // The game's own title bar answers the mouse before anything of the game: the GUI keeps its
  // height free (g_top_inset, which it writes) and nothing of the game sees a pointer over it.
  int bar = app_titlebar(pointer, pressed, down);
  int on_bar = bar > 0 && pointer.y < bar;
  g_app.modal = app_prompts_modal();
  int keys_free = !g_app.modal && !gui_wants_keyboard();
  app_input_frame(keys_free);
  g_app.keys_taken = gui_wants_keyboard() || g_app.input.chat_open;

  // The game: its step (scripts, physics), the other players, then the commands the step
  // queued for the presentation.
  double step_start = app_now();
  engine_setinput(&g_app.input.engine);
  debug_link_frame();
  if (!debug_link_paused()) engine_step(dt);
  mp_step((float)dt);
  frontend_commands();
  app_air_update((float)dt);
  g_app.ms_step = (float)((app_now() - step_start) * 1000);

  // The camera: the mouse is the camera's unless the GUI took it last frame.
  double draw_start = app_now();
  Rectangle view = {0, 0, (float)GetScreenWidth(), (float)GetScreenHeight()};
  if (view.width < 1) view.width = 1;
  if (view.height < 1) view.height = 1;
  int mouse_free = !g_app.modal && !g_app.gui_took && !on_bar;
  Camera3D cam = app_camera_update((float)dt, view, mouse_free, keys_free && !g_app.keys_taken);

  BeginDrawing();
  // Style sheets first: what the GUI lays out and draws below is the styled look.
  styles_apply();
  // SurfaceGuis are rendered into their textures before the world, which shows them.
  gui_begin();
  gui_render_surfaces(0);
  frontend_begin(cam);
  ClearBackground(render_background());
  begin_3d_aspect(cam, view.width / view.height);
  frontend_sky(cam);
  draw_world(cam.position, g_char_alpha <= 0.02f);
  frontend_world(cam, (float)dt);
  gui_draw_surfaces_3d();
  EndMode3D();
  frontend_post(cam);

  // The GUI: billboards, the player's screen, its input and typing, then its drawing.
  gui_layout_billboards(cam, view, 0);
  gui_layout_screen(engine_player_gui(), view);
  g_app.gui_took = 0;
  if (!g_app.modal && !on_bar) g_app.gui_took = gui_input(pointer, cam, view);
  if (!g_app.modal && gui_wants_keyboard()) gui_text_input();
  gui_draw();
  frontend_bubbles(cam);

  // The HUD panels; a click on the hotbar equips and is the hotbar's alone.
  int mouse_blocked = g_app.modal || on_bar || g_app.gui_took;
  hud_draw_leaderboard();
  hud_draw_health();
  hud_draw_vehicle();
  hud_draw_hotbar(pointer);
  if (!mouse_blocked && pressed && hud_hotbar_click(pointer)) mouse_blocked = 1;
  app_input_draw();

  // The world's prompts and dialogs, told what holds the mouse and keys; a click one of them
  // takes goes to no other.
  int click = pressed && !mouse_blocked;
  int keys_blocked = g_app.modal || g_app.keys_taken;
  if (hud_prompts(cam, (float)dt, keys_blocked, pointer, click) && click) click = 0;
  if (hud_dialogs(cam, pointer, click)) click = 0;
  hud_click_detectors(app_camera_ray(pointer), mouse_blocked || (pressed && !click), click, right && !mouse_blocked);
  hud_draw_notices();
  hud_draw_kick();
  if (g_app.win.show_fps) app_draw_fps();
  app_titlebar_draw();
  // Last, over everything: the permission and web-page prompts.
  app_prompts_frame(pointer, pressed);

  app_log_frame();
  app_test_after_draw(frame);
  // The next frame's scripted input is queued for the poll EndDrawing runs.
  app_test_input(frame + 1);
  EndDrawing();
  if (g_app.test.dt > 0) gfx_clock_advance(g_app.test.dt);
  g_app.ms_draw = (float)((app_now() - draw_start) * 1000);
  g_app.ms_frame = (float)((app_now() - start) * 1000);
  link_frame(g_app.ms_frame, g_app.ms_step, g_app.ms_draw);

  if (g_app.test.frames > 0 && frame >= g_app.test.frames) g_app.running = 0;
  if (plat_stop_requested()) g_app.running = 0;
}

void app_stop() {
  // Saved data is written first: nothing after it may lose it.
  if (g_app.opt.host.size()) online_host_end();
  // A host tells its players why the game went away: they see the disconnect screen, not a
  // game that froze.
  if (mp_role() == 1) mp_end("The host ended the game.");
  mp_close();
  perms_save_flush(1);
  link_stop();
  app_input_reset();
  hud_reset();
  gui_shutdown();
  frontend_shutdown();
  asset_unload_all();
  if (IsWindowReady()) CloseWindow();
  gfx_clock_release();
  engine_shutdown();
  g_con_hook = nullptr;
}

int app_main(int argc, char **argv) {
  // A stop signal ends the frame loop, and stops a script that runs away inside a frame, so the
  // stop order always runs.
  plat_signals_install(lua_stopscripts);
  std::string err;
  // A program that carries its game, or stands beside a game folder, needs no game argument.
  int has_pack = vfs_mount_self() || !app_beside_game().empty();
  int parsed = app_parse(argc, argv, has_pack, &g_app.opt, &err);
  if (parsed == 2) {
    fputs(kAppUsage, stdout);
    return 0;
  }
  if (parsed == 0) {
    fprintf(stderr, "vekengine: %s\n", err.c_str());
    return 1;
  }
  if (!app_test_setup(&err)) {
    fprintf(stderr, "vekengine: %s\n", err.c_str());
    app_test_finish();
    return 1;
  }
  plat_user_dir_default();
  g_app.opt.program = argc > 0 ? argv[0] : "";
  if (!app_start()) {
    app_test_finish();
    return 1;
  }
  while (g_app.running && !plat_stop_requested()) app_frame();
  if (plat_stop_requested()) app_test_log("stopped by a signal");
  const float *pos = engine_char_pos();
  app_test_log("end: %ld frames, character at %.2f, %.2f, %.2f", g_app.frame, pos[0], pos[1], pos[2]);
  app_stop();
  app_test_finish();
  return 0;
}
