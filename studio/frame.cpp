// frame.cpp - The studio's start-up, its frame and its shutdown: one window, one immediate-mode
// frame after another on the one thread, every panel drawn and hit-tested in a fixed order.
#include "studio.h"
#include "anim.h"
#include "assetfiles.h"
#include "settings.h"
#include "selftest.h"
#include "side.h"
#include "terraintool.h"
#include "view.h"
#include "winframe.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "api_camera.h" // g_viewW, g_viewH
#include "avatars.h"    // draw_character_preview
#include "bridge.h"     // studio_collect
#include "console.h"
#include "editor.h"     // editor_tabs, editor_draw
#include "files.h"      // plat_font_path
#include "frontend.h"
#include "gui.h"
#include "instance.h"   // inst_isa
#include "modeler.h"    // modeler_frame
#include "gfx_test.h"   // gfx_cancel_close
#include "paths.h"      // plat_user_dir_default
#include "process.h"    // plat_running, plat_stop
#include "props.h"      // prop_intern, P_bool
#include "rlgl.h"
#include "startup.h"
#include "state.h"      // g_engine
#include "styles.h"     // styles_apply
#include "terrain.h"    // terrain_sync
#include "world.h"

namespace {

// The window's background, under every panel.
constexpr Color kWindowClear = {34, 34, 36, 255};
// The side column's edge while no splitter is on it.
constexpr Color kColumnEdge = {24, 24, 26, 255};

// The interface font, or the layer's default one when the file is missing or does not load.
void frame_load_font() {
  StudioState &s = g_studio;
  s.font_from_file = 0;
  const char *path = plat_font_path();
  if (!path) {
    s.font = GetFontDefault();
  } else {
    s.font = LoadFontEx(path, 36, nullptr, 0);
    if (IsFontValid(s.font) && s.font.texture.id != GetFontDefault().texture.id) s.font_from_file = 1;
    else s.font = GetFontDefault();
    SetTextureFilter(s.font.texture, TEXTURE_FILTER_BILINEAR);
  }
  editor_set_ui_font(s.font);
}

// Puts the interface scaling on the drawing matrix (nothing at scale 1).
void frame_scale_matrix() {
  g_ui_scaling = 0;
  if (g_ui_scale == 1.0f) return;
  rlDrawRenderBatchActive();
  rlLoadIdentity();
  rlScalef(g_ui_scale, g_ui_scale, 1);
  g_ui_scaling = 1;
}

// The view texture is made again only when the view's size in whole units or the interface
// scale changed: making one each frame would cost a texture upload every frame.
void frame_view_texture(Rectangle view) {
  StudioState &s = g_studio;
  int w = (int)view.width, h = (int)view.height;
  if (s.viewTex.id && w == s.viewTexW && h == s.viewTexH && g_ui_scale == s.viewTexScale) return;
  if (s.viewTex.id) UnloadRenderTexture(s.viewTex);
  s.viewTex = LoadRenderTexture((int)(w * g_ui_scale), (int)(h * g_ui_scale));
  s.viewTexW = w, s.viewTexH = h;
  s.viewTexScale = g_ui_scale;
}

// The explorer over the properties panel, split by layoutSplit, and the column's edges.
void frame_side_column(const StudioLayout &l, int split) {
  const StudioState &s = g_studio;
  float x = l.viewW, expH = s.showProps ? l.P * s.layoutSplit : l.P;
  if (s.showExplorer) draw_explorer({x, l.top, l.sideW, expH});
  if (s.showProps) {
    float y = s.showExplorer ? l.top + expH : l.top;
    draw_properties({x, y, l.sideW, l.top + l.P - y});
  }
  DrawRectangleRec({x, l.top, 1, l.P}, split == 1 ? s.ed_accent : kColumnEdge);
  if (split == 2) DrawRectangleRec({x, l.top + expH - 1, l.sideW, 2}, s.ed_accent);
}

// What the test run and the scripts report is read whether the bottom panel shows or
// not, so the Problems count and the debugger's pause are current when it opens again.
void frame_poll() {
  StudioState &s = g_studio;
  double now = GetTime();
  if (g_engine.game && now >= s.problemsCheckedAt) check_problems();
  if (now >= s.statsReadAt) {
    s.statsReadAt = now + 0.5;
    if (plat_running()) read_live_stats();
  }
  read_paused();
}

// viewHot: the mouse is over the view, nothing modal is open, no script shows, and the mouse is
// not on the axis gizmo (a circle of 48 around the point 52 left of the view's right edge and 52
// below its top) while the gizmo shows in a 3D game.
int frame_view_hot() {
  const StudioState &s = g_studio;
  Vector2 m = GetMousePosition();
  const Rectangle &v = s.viewRect;
  if (m.x < v.x || m.y < v.y || m.x >= v.x + v.width || m.y >= v.y + v.height) return 0;
  if (studio_blocked() || editor_showing()) return 0;
  if (s.setGizmo && !engine_is_2d()) {
    float dx = m.x - (v.x + v.width - 52), dy = m.y - (v.y + 52);
    if (dx * dx + dy * dy < 48 * 48) return 0;
  }
  return 1;
}

// While the game's default character (PlayerSetup's DefaultCharacter, with UseSetAvatar on) or
// something in it is selected, it shows standing on the spawn: its own parts moved there for this
// drawing and moved back, or, when it has no body yet, the blocky preview facing the camera.
void frame_default_character(const Camera3D &cam) {
  static const int use_id = prop_intern("UseSetAvatar");
  Instance *setup = engine_service("PlayerSetup");
  if (!setup || !P_bool(setup, use_id) || !g_sel.sel) return;
  Instance *model = inst_find_child(setup, "DefaultCharacter");
  Instance *a = g_sel.sel;
  while (a && a != model) a = a->parent;
  if (!model || !a) return;
  float top[3] = {0, 3, 0};
  find_spawn_top(g_engine.workspace, top);
  bool body = false;
  inst_walk_below(model, [&](Instance *c) {
    if (c->is_part && strcmp(c->name, "HumanoidRootPart") != 0) body = true;
    return body ? -1 : 1;
  });
  if (!body) {
    draw_character_preview(model, top, atan2f(cam.position.x - top[0], cam.position.z - top[2]));
    return;
  }
  Instance *root = inst_find_child(model, "HumanoidRootPart");
  const float from[3] = {root && root->is_part ? root->position[0] : 0, root && root->is_part ? root->position[1] : 3,
                         root && root->is_part ? root->position[2] : 0};
  const float there[3] = {top[0] - from[0], top[1] - from[1], top[2] - from[2]};
  const float back[3] = {-there[0], -there[1], -there[2]};
  shift_parts(model, there);
  draw_parts_in(model);
  rlDrawRenderBatchActive();
  shift_parts(model, back);
}

// The camera and the view's mouse (a running handle, GUI or box drag, or a new press),
// the edited world rendered into the view texture with the selection's outlines and handles,
// copied into the window, and the game's 2D interface, the axis gizmo and a box selection over it.
void frame_view_3d() {
  StudioState &s = g_studio;
  const int hot = frame_view_hot();
  camera_controls(hot, GetFrameTime());
  SelBox box;
  sel_box(&box);
  int hovered = view_mouse(&box, hot);
  // A default character follows PlayerSetup's UseSetAvatar while the world is on screen.
  watch_set_avatar();
  if (s.selftest) selftest_frame();
  asset_drop_files();
  sel_box(&box);
  if (!box.valid) hovered = -1;
  Camera3D cam = s.cam;
  styles_apply(); // the edit view shows the styled look, as the game will
  gui_begin();
  gui_render_surfaces(1);
  frontend_begin(cam);
  // Inside the texture the interface scale must not apply.
  gui_scaling_suspend();
  BeginTextureMode(s.viewTex);
  ClearBackground(render_background());
  begin_3d_aspect(cam, (float)s.viewTexW / (float)s.viewTexH);
  frontend_sky(cam);
  if (engine_is_2d()) draw_grid_2d();
  draw_world(cam.position, 0);
  terr_draw_ring();
  frame_default_character(cam);
  frontend_world(cam, GetFrameTime());
  gui_draw_surfaces_3d();
  if (box.valid) draw_selection_box(&box);
  if (g_sel.nmsel > 0) {
    SelBox one;
    if (box_of(&one, g_sel.sel)->valid) draw_selection_box(&one);
    for (int i = 0; i < g_sel.nmsel; i++)
      if (!g_sel.msel[i]->destroyed && box_of(&one, g_sel.msel[i])->valid) draw_selection_box(&one);
  }
  draw_handles(&box, hovered);
  EndMode3D();
  EndTextureMode();
  gui_scaling_restore();

  Texture2D tex = s.viewTex.texture;
  DrawTexturePro(tex, {0, 0, (float)tex.width, -(float)tex.height},
                 {s.viewRect.x, s.viewRect.y, (float)s.viewTexW, (float)s.viewTexH}, {0, 0}, 0, WHITE);

  gui_layout_billboards(cam, s.viewRect, 1);
  if (s.showGui) gui_layout_screen(engine_service("Screens"), s.viewRect);
  gui_draw();
  if (s.showGui && g_sel.sel && inst_isa(g_sel.sel, "GuiObject")) gui_draw_outline(g_sel.sel, s.ed_accent);
  Vector2 m = GetMousePosition();
  const Rectangle &v = s.viewRect;
  int inView = m.x >= v.x && m.y >= v.y && m.x < v.x + v.width && m.y < v.y + v.height;
  draw_axis_gizmo(inView && s.openMenu == -1 && !s.ctxOpen);
  draw_box_rect();

  if (plat_running())
    ui_text("Playing in a separate window... press Stop to end", s.viewRect.x + 12, s.viewRect.y + 10, 15,
            Color{20, 20, 20, 255});
}

// The screenshot the self-test asked for, of the whole window at render size.
void frame_selftest_shot() {
  StudioState &s = g_studio;
  if (!s.selftest || !s.stShot[0]) return;
  Image shot = LoadImageFromScreen();
  if (IsImageValid(shot)) {
    ImageFormat(&shot, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    ExportImage(shot, s.stShot);
  }
  UnloadImage(shot);
  s.stShot[0] = 0;
}

// The title, set only when it changes (a window system call each frame is not free).
std::string g_title_shown; // the title last set; emptied when a window opens
void frame_title() {
  std::string &shown = g_title_shown;
  char title[400];
  snprintf(title, sizeof title, "Vek Studio - %s%s", engine_gamename(), g_studio.dirty ? " *" : "");
  if (shown == title) return;
  shown = title;
  SetWindowTitle(title);
}

} // namespace

float studio_monitor_scale(float dpi_scale) {
  if (!(dpi_scale > 1.05f)) return 1.0f;
  float s = std::round(dpi_scale / 0.125f) * 0.125f;
  return s < 0.75f ? 0.75f : s > 3.0f ? 3.0f : s;
}

StudioLayout studio_layout(float W, float H) {
  const StudioState &s = g_studio;
  StudioLayout l{};
  l.W = std::floor(W), l.H = std::floor(H);
  l.top = (float)(s.menuH + 106);
  // The view keeps at least 360 units beside the column; below a window of 580 units the column
  // keeps 220 and the view gets the rest.
  l.sideW = (float)s.layoutSideW;
  if (l.sideW >= l.W - 359) l.sideW = std::fmax(l.W, 580) - 360;
  l.P = l.H - l.top;
  l.outH = (float)s.layoutOutH;
  if (l.outH >= l.P - 119) l.outH = std::fmax(l.P, 190) - 120;
  l.viewW = l.W - (s.showExplorer || s.showProps ? l.sideW : 0);
  l.viewH = l.P - (s.showOutput ? l.outH : 0);
  return l;
}

int studio_start(int argc, char **argv) {
  StudioState &s = g_studio;
  // The command line: "--selftest", a game folder, or nothing (an empty argument is nothing).
  const char *game = nullptr;
  if (argc > 1 && argv[1] && argv[1][0]) {
    if (strcmp(argv[1], "--selftest") == 0) s.selftest = 1;
    else game = argv[1];
  }
  plat_user_dir_default();
  std::string err;
  if (!studio_test_setup(&err)) {
    fprintf(stderr, "vekstudio: %s\n", err.c_str());
    return 0;
  }

  // The window. Escape never closes it: it belongs to the dialogs and tools.
  SetTraceLogLevel(LOG_WARNING);
  SetConfigFlags(FLAG_VSYNC_HINT | FLAG_MSAA_4X_HINT | FLAG_WINDOW_RESIZABLE);
  InitWindow(1500, 880, "Vek Studio");
  if (!IsWindowReady()) {
    fprintf(stderr, "vekstudio: the window could not be opened (no display or no OpenGL)\n");
    studio_test_finish();
    return 0;
  }
  SetWindowMinSize(1000, 600);
  g_title_shown.clear();
  // The studio's own window frame: the menu bar becomes the title bar.
  s.ownBar = winframe_attach();
  s.menuH = s.ownBar ? 32 : 24;
  SetTargetFPS(60);
  SetExitKey(KEY_NULL);

  // The font, the interface scale from the monitor, then the preference files (a scale
  // in the layout file replaces the monitor's).
  frame_load_font();
  g_ui_scale = studio_monitor_scale(GetWindowScaleDPI().x);
  SetMouseScale(1 / g_ui_scale, 1 / g_ui_scale);
  read_layout();
  read_studio_settings();

  // The edit camera.
  s.cam = Camera3D{};
  s.cam.position = {30, 22, 30};
  s.cam.target = {0, 0, 0};
  s.cam.up = {0, 1, 0};
  s.cam.fovy = 70;
  s.cam.projection = CAMERA_PERSPECTIVE;
  s.camYaw = 0.78f, s.camPitch = 0.45f;
  s.ed_accent = UI_ACCENT;

  // The GUI and the presentation in studio mode (no audio device).
  gui_init();
  g_fx_studio = 1;
  frontend_init();

  // The game on the command line, or the library; a self-test opens its own game.
  if (game) open_game(game);
  else if (!s.selftest) list_games();
  studio_test_begin();
  return 1;
}

int studio_frame() {
  StudioState &s = g_studio;
  if (s.quitRequested || WindowShouldClose()) {
    // Edits that could be neither saved nor kept aside in recovered/ keep the window open.
    if (studio_can_close()) return 0;
    s.quitRequested = 0;
    gfx_cancel_close();
  }

  // Layout, in whole interface units. What a command or script destroyed since the last frame
  // leaves the selection and the other instances the studio keeps.
  s.frameNo++;
  view_frame_begin();
  StudioLayout l = studio_layout(GetScreenWidth() / g_ui_scale, GetScreenHeight() / g_ui_scale);
  s.layoutSideW = (int32_t)l.sideW;
  s.layoutOutH = (int32_t)l.outH;
  int side = s.showExplorer || s.showProps;

  // Who owns the mouse: a move or resize of the window by its own frame, a modal window, then
  // an open pop-up (a menu, the context menu or an open list).
  const int frameMouse = winframe_mouse();
  s.mouseTaken = frameMouse || s.openDialog || s.helpOpen || s.exportAsk || s.settingsOpen || s.insertOpen;
  Rectangle popup;
  menu_rect(&popup);
  if (hovered(popup) || side_popup_hovered()) s.mouseTaken = 1;

  // The splitters.
  int split = splitters(l.W, l.H, l.top, side ? l.sideW : 0, s.showOutput ? l.outH : 0);
  s.splitHover = split;
  if (split) s.mouseTaken = 1;

  // The view's rectangle (below the script tabs when there are any) and its texture.
  s.viewRect = {0, l.top, l.viewW, l.viewH};
  if (editor_count() > 0) s.viewRect.y += 28, s.viewRect.height -= 28;
  if (s.viewRect.width < 10) s.viewRect.width = 10;
  if (s.viewRect.height < 10) s.viewRect.height = 10;
  // The game's camera and GUI measure the view the game's interface is laid out in.
  g_viewW = (int32_t)s.viewRect.width;
  g_viewH = (int32_t)s.viewRect.height;
  frame_view_texture(s.viewRect);

  // The drawing begins, scaled to interface units.
  BeginDrawing();
  ClearBackground(kWindowClear);
  frame_scale_matrix();

  // The bars.
  draw_menubar();
  draw_toolbar();
  draw_ribbon();

  // The side column, the bottom panel, and the polling that runs even while the bottom
  // panel is hidden.
  if (side) frame_side_column(l, split);
  if (s.showOutput) draw_bottom_panel({0, l.H - l.outH, l.viewW, l.outH});
  frame_poll();
  asset_drag_step();

  // The animation preview poses its character while the Animation tab shows, else puts it back.
  anim_frame(GetFrameTime());

  // Terrain follows World's Terrain child; the terrain brush works under the mouse.
  terrain_sync();
  terr_update();

  // The script tabs over the view; a click on the strip is theirs.
  int blocked = studio_blocked();
  if (editor_count() > 0 && editor_tabs({0, l.top, l.viewW, 28}, !blocked && !s.mouseTaken)) {
    s.mouseTaken = 1;
    s.activeField = -1;
  }

  // The view area: the 3D view unless the script editor or the modeler has it.
  if (editor_showing()) {
    // A press in the editor takes the keyboard from a focused field.
    int press = !blocked && !s.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) &&
                CheckCollisionPointRec(GetMousePosition(), s.viewRect);
    if (press) s.activeField = -1;
    editor_draw(s.viewRect, press || (s.activeField == -1 && !blocked), press || (!blocked && !s.mouseTaken));
  } else if (modeler_is_open()) {
    // The modeler takes the view area, with the mouse and the keyboard as the editor gets them.
    const int press = !blocked && !s.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) &&
                      CheckCollisionPointRec(GetMousePosition(), s.viewRect);
    if (press) s.activeField = -1;
    char path[300];
    int isNew = 0;
    if (modeler_frame(s.viewRect, press || (!blocked && !s.mouseTaken), press || (s.activeField == -1 && !blocked),
                      path, sizeof path, &isNew))
      modeler_saved(path, isNew);
  } else {
    frame_view_3d();
  }

  // Pop-ups and dialogs see the mouse again; the later ones lie on top.
  s.mouseTaken = 0;
  draw_menu_popup();
  draw_context_menu();
  draw_prop_lists();
  draw_insert_window();
  draw_open_dialog();
  draw_help();
  draw_settings();
  draw_export_dialog();
  asset_drag_label();

  // The keyboard's shortcuts, after everything that may have used the keys.
  shortcuts();

  // Screenshots, then the frame is shown.
  frame_selftest_shot();
  studio_test_frame_drawn(s.frameNo);
  EndDrawing();
  studio_test_frame_shown(s.frameNo);

  // One small garbage-collection step while focused; the title.
  if (IsWindowFocused()) studio_collect();
  frame_title();
  return 1;
}

void studio_shutdown() {
  StudioState &s = g_studio;
  // Unsaved game changes are written without asking.
  editor_save_all();
  if (s.dirty) save_game();
  // No test run outlives the studio.
  if (plat_running()) {
    plat_stop();
    con_add(CON_INFO, "Stopped.");
  }
  free_stacks();
  assets_stop_preview();
  engine_shutdown();
  gui_shutdown();
  frontend_shutdown();
  if (s.viewTex.id) UnloadRenderTexture(s.viewTex);
  modeler_view_unload();
  s.viewTex = RenderTexture2D{};
  s.viewTexW = s.viewTexH = 0;
  if (s.font_from_file) UnloadFont(s.font);
  s.font = Font{};
  s.font_from_file = 0;
  if (IsWindowReady()) CloseWindow();
  studio_test_finish();
}
