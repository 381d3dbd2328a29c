// settings.cpp - The game Settings dialog: its frame and tabs, the row widgets, key capture and
// the KeyCode conversion, the picture import and the default character watcher.
#include "settings.h"

#include "studio.h"

#include "assets.h"
#include "bridge.h"
#include "catalog.h"
#include "console.h"
#include "files.h"
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// Draws the modal Settings dialog and writes each change straight into the open game's services or
// into the studio's own preferences. On each frame draw_settings lets tab_strip choose the tab,
// then the tab's function draws its rows, reads the current values and hands a changed one to a
// writer. Game values go through set_num or ps_set_str, which take an undo step before they write,
// while the Studio tab saves its preferences at once and without undo. The widgets share the
// mouseTaken flag, so one press reaches one widget, and the fieldKeysUsed flag, so a key used by a
// row does not also close the dialog. Beside the dialog, game_import_copy brings picked files into
// the game's folder, and watch_set_avatar builds and announces the default character while
// UseSetAvatar is on.
SettingsState g_settings;

namespace {

// In UI units, before g_ui_scale is applied. The Close button and the footer note sit at fixed
// offsets inside this size, so a change here means moving them too.
constexpr float kPanelW = 780, kPanelH = 700;

// The position in this list is the tab number kept in settingsTab, so the order must match the
// SET_ constants that draw_settings switches on.
const char *const kTabs[SET_TAB_COUNT] = {"Controls", "Game Window", "Built-in UI", "Graphics",
                                          "Multiplayer", "Permissions", "Studio"};

// One action of the Controls tab with the names of its PlayerSetup properties; second is null for
// an action that takes a single key.
struct KeyRow {
  const char *caption, *first, *second;
};
// The row count is also written out as 10 rows in tab_controls and as 20 cells in capture_key, so
// a new action needs both changed.
constexpr KeyRow kKeys[10] = {
    {"Move forward", "ForwardKey", "ForwardKey2"}, {"Move back", "BackKey", "BackKey2"},
    {"Move left", "LeftKey", "LeftKey2"},          {"Move right", "RightKey", "RightKey2"},
    {"Jump", "JumpKey", nullptr},                  {"Turn camera left", "CameraLeftKey", nullptr},
    {"Turn camera right", "CameraRightKey", nullptr}, {"Zoom in", "ZoomInKey", nullptr},
    {"Zoom out", "ZoomOutKey", nullptr},          {"Open chat", "ChatKey", nullptr},
};

// Entry 0 stands for no genre. The text itself is stored in the game, so renaming an entry makes
// games saved with the old text show "(none)".
const char *const kGenres[13] = {"",       "Obby",   "Adventure", "Roleplay", "Fighting", "Shooter", "Racing",
                                 "Simulator", "Horror", "Puzzle", "Sandbox",  "Hangout",  "Other"};
// The position is the number stored in ChatCorner, so reordering these would change what saved
// games mean.
const char *const kChatPos[2] = {"Top left", "Bottom left"};
const char *const kHealthPos[2] = {"Top right", "Bottom middle"};

// May answer null; the readers and writers below accept that, showing a fallback and writing
// nothing.
Instance *setup() { return engine_service("PlayerSetup"); }

// Writes a number into a property slot after one undo step, when it differs (a stored NaN
// always differs).
void set_num(Instance *inst, const char *property, double value) {
  PropSlot *slot = settings_slot(inst, property);
  // Comparing before undo_push keeps a commit of the unchanged value from leaving an undo step
  // that does nothing.
  if (!slot || slot->v[0] == value) return;
  undo_push();
  slot->v[0] = value;
}

bool game_open() { return g_studio.gamedir[0] != 0; }

// A press inside r that nobody took yet: taken now.
int take(Rectangle r) {
  // The taken flag is tested first and set on success, so where two widgets overlap the one drawn
  // earlier gets the press.
  if (g_studio.mouseTaken || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || !hovered(r)) return 0;
  g_studio.mouseTaken = 1;
  return 1;
}

void note(float x, float y, const char *text, float size = 14) { ui_text(text, x, y, size, UI_DLG_GREY); }
void heading(float x, float y, const char *text) { ui_text(text, x, y, 15, UI_ACCENT); }
// The text is set 4 lower so that it lines up with the 24 high fields and buttons drawn at the
// same y.
void label(float x, float y, const char *text) { ui_text(text, x, y + 4, 15, UI_TEXT); }

// An infinite hi is allowed and leaves only the lower bound, as the fog distance row uses it.
double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// A number row of a service's property, clamped on commit and written by writer.
void num_row(int id, float x, float y, const char *text, Instance *inst, const char *property, double shown,
             double lo, double hi, const char *help, void (*writer)(const char *, double)) {
  // shown is displayed when the service lacks the property. A commit is brought into range before
  // the write: for the mouse sensitivity, 20 becomes 10, and text that is no number reads as 0 and
  // becomes 0.05.
  double v = 0;
  if (setting_num(id, x, y, text, settings_num(inst, property, shown), &v, help))
    writer(property, clampd(v, lo, hi));
}

// A check of an Environment or World number property, written with its own writer.
void service_check(float x, float y, const char *text, Instance *inst, const char *property,
                   void (*writer)(const char *, double)) {
  // Any value but 0 counts as on, and a click writes exactly 0 or 1. A missing property is drawn
  // as off and a click on it changes nothing.
  if (setting_check(x, y, text, settings_num(inst, property, 0) != 0) && settings_has(inst, property))
    writer(property, settings_num(inst, property, 0) != 0 ? 0 : 1);
}

void world_set_num(const char *property, double value) { set_num(engine_service("World"), property, value); }

// ---- Tab 0: Controls ----

const char *key_name(const char *property) {
  Instance *ps = setup();
  if (!property || !settings_has(ps, property)) return "(none)";
  double v = settings_num(ps, property, 0);
  // The range is tested before the cast because converting a huge double to int is undefined.
  // Written with a negation, it also turns away NaN, for which both comparisons are false; 0, the
  // stored form of no key, fails it as well.
  if (!(v >= 1 && v <= 1e6)) return "(none)";
  const EnumItemRow *row = enum_find("KeyCode", (int)v);
  return row ? row->name : "(none)";
}

// The waiting cell takes this frame's next key press.
void capture_key() {
  // A cell is its row times 2 plus its column, so cell 5 is row 2, second key: LeftKey2. Any
  // number outside 0 to 19 means that no cell waits.
  int cell = g_settings.bindWaiting;
  if (cell < 0 || cell >= 20) return;
  const char *property = cell % 2 ? kKeys[cell / 2].second : kKeys[cell / 2].first;
  // Set even before a key arrives. On Escape the waiting ends below, and without this flag
  // draw_settings would take the same press as a request to close the dialog.
  g_field.fieldKeysUsed = 1;
  // raylib queues the presses of a frame. Keys that have no KeyCode are passed over and the cell
  // goes on waiting; the first usable one ends the loop.
  for (int key = GetKeyPressed(); key; key = GetKeyPressed()) {
    if (key == KEY_ESCAPE) {
      g_settings.bindWaiting = -1;
      return;
    }
    // These two clear the binding, so they can't be bound themselves.
    if (key == KEY_BACKSPACE || key == KEY_DELETE) {
      if (property) ps_set_num(property, 0);
      g_settings.bindWaiting = -1;
      return;
    }
    int code = key_code(key);
    if (!code) continue;
    if (property) ps_set_num(property, code);
    g_settings.bindWaiting = -1;
    return;
  }
}

void tab_controls(float x, float y) {
  note(x, y, "Click a key, then press the new one.  Delete: no key.  Esc: cancel.");
  // Runs before the buttons are drawn, so a new key's name shows in this same frame, and a click
  // on a cell below starts capturing from the next one.
  capture_key();
  float top = y + 28;
  note(x, top, "Action");
  note(x + 210, top, "Key");
  note(x + 370, top, "Second key");
  for (int row = 0; row < 10; row++) {
    float ry = top + 24 + row * 29;
    label(x, ry, kKeys[row].caption);
    for (int k = 0; k < 2; k++) {
      const char *property = k ? kKeys[row].second : kKeys[row].first;
      if (!property) continue;
      int cell = row * 2 + k;
      bool waiting = g_settings.bindWaiting == cell;
      Rectangle r = {x + (k ? 370.0f : 210.0f), ry, 150, 24};
      // A click on the waiting cell cancels it, and a click on another cell moves the waiting
      // there, so at most one cell waits.
      if (small_button(r, waiting ? "press a key..." : key_name(property)))
        g_settings.bindWaiting = waiting ? -1 : cell;
      if (waiting) DrawRectangleLinesEx(r, 2, UI_ACCENT);
    }
  }
  float by = top + 24 + 10 * 29 + 8;
  ps_toggle(x, by, "Show the keys at the bottom of the screen", "ShowControlsHint");
  num_row(7001, x, by + 32, "Mouse sensitivity", setup(), "CameraSensitivity", 1, 0.05, 10, "(1 = normal)",
          ps_set_num);
}

// ---- Tab 2: Built-in UI ----

void tab_builtin(float x, float y) {
  Instance *ps = setup();
  note(x, y, "The engine's own on-screen parts. Turn one off to make your own with Screens and scripts.");
  float ry = y + 30;
  ps_toggle(x, ry, "Chat (the / box and messages)", "ShowChat");
  // Read again after the toggle above has written, so the rows that depend on it appear or vanish
  // in the frame of the click.
  if (settings_num(ps, "ShowChat", 0) != 0) {
    // The clamp keeps the index inside the two options. A stored 5 is shown as option 1 and stays
    // stored until the other option is picked.
    int cur = (int)clampd(settings_num(ps, "ChatCorner", 0), 0, 1);
    int pick = setting_choice(x + 28, ry += 30, "Where", cur, kChatPos, 2);
    if (pick != cur) ps_set_num("ChatCorner", pick);
    num_row(7301, x + 28, ry += 30, "Fade after", ps, "ChatFadeSeconds", 30, 0, 3600, "seconds (0 = never)",
            ps_set_num);
  }
  ps_toggle(x, ry += 32, "Player list (top right)", "ShowPlayerList");
  ps_toggle(x, ry += 30, "Health bar", "ShowHealth");
  if (settings_num(ps, "ShowHealth", 0) != 0) {
    int cur = (int)clampd(settings_num(ps, "HealthCorner", 0), 0, 1);
    int pick = setting_choice(x + 28, ry += 30, "Where", cur, kHealthPos, 2);
    if (pick != cur) ps_set_num("HealthCorner", pick);
  }
  ps_toggle(x, ry += 32, "Tool hotbar (and keys 1-9)", "ShowHotbar");
  ps_toggle(x, ry += 30, "Game name and FPS (top left)", "ShowFPS");
  // The same property as the toggle at the foot of the Controls tab; both read it afresh each
  // frame and so agree.
  ps_toggle(x, ry += 30, "Controls hint (bottom left: WASD move, Space jump...)", "ShowControlsHint");
  heading(x, ry += 40, "Output console (F9: prints and errors)");
  ps_toggle(x, ry += 26, "While testing (Play in Studio)", "OutputConsole");
  ps_toggle(x, ry += 30, "In exported games (players can see your errors)", "OutputConsoleInExport");
  note(x, ry += 40, "Scripts can still switch chat, player list, health and hotbar during the game:", 13);
  note(x, ry += 18, "game:GetService(\"Screens\"):SetCoreGuiEnabled(Enum.CoreGuiType.Chat, false)", 13);
}

// ---- Tab 3: Graphics ----

void tab_graphics(float x, float y) {
  Instance *world = engine_service("World"), *env = engine_service("Environment");
  note(x, y, "How the game looks (Environment's and World's settings).");
  float ry = y + 30;
  service_check(x, ry, "2D game", world, "Mode2D", world_set_num);
  note(x + 300, ry + 4, "seen from the side; things move left/right and up/down", 13);
  if (settings_num(world, "Mode2D", 0) != 0)
    num_row(7206, x, ry += 30, "2D camera zoom", world, "Camera2DZoom", 40, 3, 1000, "studs tall on screen",
            world_set_num);
  // Read before its own check is drawn, so a click changes the dependent rows from the next frame
  // on.
  bool realistic = settings_num(env, "RealisticGraphics", 0) != 0;
  service_check(x, ry += 32, "Realistic graphics", env, "RealisticGraphics", env_set_num);
  note(x + 300, ry + 4, "lighting per pixel, sun shadows, reflections", 13);
  if (realistic) {
    service_check(x + 28, ry += 30, "Ultra realistic", env, "UltraGraphics", env_set_num);
    note(x + 300, ry + 4, "real materials (metal, wood, stone...), sharper shadows, smooth edges", 13);
  }
  service_check(x, ry += 32, "Shadows", env, "GlobalShadows", env_set_num);
  note(x + 300, ry + 4, realistic ? "(with realistic graphics)" : "(only with realistic graphics)", 13);
  num_row(7201, x, ry += 32, "Shadow softness", env, "ShadowSoftness", 0.2, 0, 1, "0 sharp .. 1 soft", env_set_num);
  double v = 0;
  // The hour wraps round instead of being clamped: 25 becomes 1, and -1 becomes 23 because 24 is
  // added to the negative remainder. The outer fmod brings a sum of 24 back to 0.
  if (setting_num(7202, x, ry += 32, "Time of day", settings_num(env, "ClockTime", 14), &v, "0..24  (14 = 2 pm)"))
    env_set_num("ClockTime", std::fmod(std::fmod(v, 24.0) + 24.0, 24.0));
  num_row(7203, x, ry += 32, "Sun brightness", env, "Brightness", 2, 0, 10, "(2 = normal)", env_set_num);
  num_row(7204, x, ry += 32, "Exposure", env, "ExposureCompensation", 0, -3, 3, "-3 darker .. 3 brighter",
          env_set_num);
  num_row(7205, x, ry += 32, "Fog distance", env, "FogEnd", 100000, 1, HUGE_VAL, "(100000 = no fog)", env_set_num);
}

// ---- Tab 4: Multiplayer ----

int genre_index(const char *text) {
  // Starts past the empty entry. Empty text and text that is not in the list both answer 0, which
  // the tab shows as "(none)".
  for (int i = 1; i < 13; i++)
    if (strcmp(text, kGenres[i]) == 0) return i;
  return 0;
}

void picture_frame(Rectangle box, const char *path) {
  DrawRectangleRec(box, UI_DLG_OTHER);
  // An empty path is not looked up at all. It ends in the caption below, as does a picture that
  // gives no texture or has no size.
  Texture2D *tex = *path ? asset_texture(path) : nullptr;
  if (tex && tex->width > 0 && tex->height > 0) {
    // The smaller ratio makes the whole picture fit without distortion. In a 128x72 box, 1280x720
    // is scaled by 0.1 and fills it, while 720x720 becomes 72x72 with 28 free on either side.
    float k = std::min(box.height / tex->height, box.width / tex->width);
    float w = tex->width * k, h = tex->height * k;
    DrawTexturePro(*tex, {0, 0, (float)tex->width, (float)tex->height},
                   {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h}, {0, 0}, 0, WHITE);
    return;
  }
  note(box.x + 30, box.y + 18, "a picture of", 13);
  note(box.x + 36, box.y + 36, "the game", 13);
}

void tab_multiplayer(float x, float y) {
  Instance *ps = setup();
  const char *nothing = "";
  heading(x, y, "In the list of games online");
  float ry = y + 28;
  label(x, ry, "Description");
  // Room for 120 bytes and the terminator.
  char text[121];
  if (text_field(7420, {x + 130, ry, 470, 24}, ps ? P_str(ps, prop_intern("Description")) : nothing, text,
                 sizeof text))
    ps_set_str("Description", text);
  label(x, ry += 32, "Genre");
  int g = genre_index(ps ? P_str(ps, prop_intern("Genre")) : nothing);
  // Adding 12 modulo 13 steps back by one without going negative: from 0, no genre, it goes to 12,
  // "Other". The ">" button wraps the other way, from 12 to 0, which stores empty text.
  if (small_button({x + 130, ry, 28, 24}, "<")) ps_set_str("Genre", kGenres[(g + 12) % 13]);
  DrawRectangleRec({x + 162, ry, 140, 24}, UI_DLG_OTHER);
  if (g) ui_text(kGenres[g], x + 168, ry + 4, 15, UI_TEXT);
  else note(x + 168, ry + 4, "(none)", 15);
  if (small_button({x + 306, ry, 28, 24}, ">")) ps_set_str("Genre", kGenres[(g + 1) % 13]);
  label(x, ry += 32, "Picture");
  const char *thumb = ps ? P_str(ps, prop_intern("Thumbnail")) : nothing;
  picture_frame({x + 130, ry, 128, 72}, thumb);
  if (small_button({x + 270, ry, 150, 24}, "Choose picture..."))
    pick_picture("Thumbnail", "Pick the picture for the games list");
  if (*thumb && small_button({x + 426, ry, 80, 24}, "Remove")) ps_set_str("Thumbnail", "");
  note(x + 270, ry + 32, "Wide, like 1280x720. None: the host takes", 12);
  note(x + 270, ry + 48, "a picture of the game when it starts.", 12);
  heading(x, ry += 84, "Scripts");
  ps_toggle(x, ry += 26, "RemoteEvents go between players (the host is the server)", "NetworkRemotes");
  note(x + 28, ry += 26, "Off: they stay on each player's computer. Each player still runs the whole game.", 13);
  heading(x, ry += 30, "Checking players");
  note(x, ry += 22, "When this game is hosted, the host checks how each player moves. Someone faster than");
  note(x, ry += 18, "this game allows, flying, teleporting or inside a thick wall is moved back.");
  ps_toggle(x, ry += 26, "Check players' movement", "CheckMovement");
  if (settings_num(ps, "CheckMovement", 0) != 0) {
    note(x, ry += 30, "If your scripts make players faster or jump higher, put the most they give here:");
    // The lower bound is the normal speed, so the limit can be raised but not set below it: typing
    // 10 stores 16. The jump row below works alike with 50.
    num_row(7411, x + 28, ry += 24, "Highest WalkSpeed", ps, "MaxWalkSpeed", 16, 16, 1000, "(normal: 16)", ps_set_num);
    num_row(7412, x + 28, ry += 30, "Highest JumpPower", ps, "MaxJumpPower", 50, 50, 1000, "(normal: 50)", ps_set_num);
    ps_toggle(x, ry += 30, "My scripts teleport players (teleport pads...)", "AllowTeleports");
    note(x + 28, ry += 24, "(Dying and spawning again, trusses, water and VehicleSeats are already fine.)", 13);
  }
  note(x, ry += 30, "Chat always has a limit: no more than 5 messages in a row, and no saying the same", 13);
  note(x, ry += 16, "thing three times.", 13);
}

// ---- Tab 5: Permissions ----

void tab_permissions(float x, float y) {
  struct Row {
    const char *caption, *property, *remark;
  };
  static constexpr Row kRows[] = {
      {"Save data  (Saves:GetDataStore)", "AllowSaveData",
       "Kept on the player's device, up to 1 MB. Players aren't asked about this one."},
      {"Internet  (Web:GetAsync, PostAsync, RequestAsync)", "AllowInternet",
       "Websites only, never the player's own computer or network. 60 requests a minute."},
      {"Open web pages and copy text  (Links:Open, Clipboard:Copy)", "AllowLinks",
       "Players also see each web address and say yes before it opens."},
      {"Play online with other players  (Multiplayer:Host, Join)", "AllowHosting",
       "Players you play with can see your IP address. No Vek account: a guest, with no chat."},
      {"Direct connections  (Net: TCP and UDP)", "AllowDirect",
       "For your own multiplayer. Never the player's PC; on their network, only ports 1024 and up."},
  };
  note(x, y, "What this game may do outside itself. Scripts can't change these.");
  float ry = y + 32;
  // The count must match kRows. Each row takes 58: the check, its remark 26 lower, and a gap.
  for (int i = 0; i < 5; i++) {
    // The heading comes after row 0 because saving data is the one permission here that players
    // are not asked about.
    if (i == 1) heading(x, ry, "Players are asked about these when the game starts:"), ry += 28;
    ps_toggle(x, ry, kRows[i].caption, kRows[i].property);
    note(x + 28, ry + 26, kRows[i].remark, 13);
    ry += 58;
  }
  note(x, ry + 4, "When you test with Play, everything ticked here is allowed without asking.", 13);
  note(x, ry + 22, "Test saves are kept apart from players' (vek_saves/test_...).", 13);
}

// ---- Tab 6: Studio ----

void studio_pref(int id, float x, float y, const char *text, float *value) {
  // These values belong to the studio and not to the game, so a commit is kept between 0.1 and 10
  // and saved at once, with no undo step and no effect on the game's dirty mark.
  double v = 0;
  if (!setting_num(id, x, y, text, *value, &v, "(1 = normal)")) return;
  *value = (float)clampd(v, 0.1, 10);
  save_studio_settings();
}

void tab_studio(float x, float y) {
  StudioState &s = g_studio;
  note(x, y, "Yours: how Studio works for every game you open.");
  float ry = y + 30;
  label(x, ry, "UI size");
  if (small_button({x + 210, ry, 28, 24}, "-")) set_ui_scale(g_ui_scale - 0.125f, 1);
  char pct[16];
  // Steps of 0.125 give half percents, which lround takes away from zero: 1.125 shows as 113%.
  snprintf(pct, sizeof pct, "%d%%", (int)std::lround(g_ui_scale * 100));
  // x + 269 is the middle of the gap between the two buttons, which runs from 238 to 300.
  ui_text(pct, x + 269 - ui_text_w(pct, 15) / 2, ry + 4, 15, UI_TEXT);
  if (small_button({x + 300, ry, 28, 24}, "+")) set_ui_scale(g_ui_scale + 0.125f, 1);
  studio_pref(7101, x, ry += 32, "Camera fly speed", &s.setCamSpeed);
  studio_pref(7102, x, ry += 32, "Mouse look sensitivity", &s.setLookSens);
  studio_pref(7103, x, ry += 32, "Scroll zoom speed", &s.setZoomSpeed);
  if (setting_check(x, ry += 32, "Show the X / Y / Z ball in the 3D view", s.setGizmo)) {
    s.setGizmo = !s.setGizmo;
    save_studio_settings();
  }
}

// ---- The dialog's frame ----

void end_focus() {
  // Both belong to widgets that are about to disappear. A cell left waiting would take the next
  // key press when the Controls tab is shown again.
  g_settings.bindWaiting = -1;
  g_studio.activeField = -1;
}

void close_dialog() {
  g_studio.settingsOpen = 0;
  end_focus();
  // Marks this frame's keys as used, so that code which honours the flag does not act on the
  // Escape that closed the dialog.
  g_field.fieldKeysUsed = 1;
}

// The tab strip; answers the tab to show.
int tab_strip(float px, float py) {
  const bool open = game_open();
  // The other tabs edit the services of an open game. Without one the choice is forced here on
  // every frame, so closing a game also leaves its tabs.
  if (!open) g_settings.settingsTab = SET_STUDIO;
  float tx = px + 12;
  for (int t = 0; t < SET_TAB_COUNT; t++) {
    float w = ui_text_w(kTabs[t], 15) + 28;
    Rectangle r = {tx, py + 30, w, 28};
    bool available = open || t == SET_STUDIO, current = g_settings.settingsTab == t;
    Color fill = current ? UI_DLG_OTHER : available && hovered(r) ? UI_DLG_LINE : UI_DLG_FILL;
    DrawRectangleRec(r, fill);
    if (current) DrawRectangleRec({r.x, r.y + 26, w, 2}, UI_ACCENT);
    ui_text(kTabs[t], r.x + 14, r.y + 6, 15, available ? UI_TEXT : UI_DLG_GREY);
    if (available && !current && take(r)) {
      g_settings.settingsTab = t;
      end_focus();
    }
    tx += w + 4;
  }
  // Read after the loop, so a tab clicked in this frame has its content drawn at once.
  return g_settings.settingsTab;
}

} // namespace

// ---- Reading the services ----

PropSlot *settings_slot(Instance *inst, const char *property) {
  // A missing service and a name that prop_intern answers with a negative id both end as null,
  // which is what lets settings_num fall back and the writers do nothing.
  int id = inst ? prop_intern(property) : -1;
  return id < 0 ? nullptr : prop_edit(inst, id);
}

double settings_num(Instance *inst, const char *property, double fallback) {
  PropSlot *slot = settings_slot(inst, property);
  return slot ? slot->v[0] : fallback;
}

int settings_has(Instance *inst, const char *property) { return settings_slot(inst, property) ? 1 : 0; }

// ---- Row widgets ----

int setting_num(int id, float x, float y, const char *text, double value, double *out, const char *help) {
  label(x, y, text);
  if (help) note(x + 300, y + 4, help, 13);
  char shown[64], typed[64];
  // %g keeps six significant digits, so a float preference of 0.1 shows as 0.1 and not with its
  // rounding tail. A million shows as 1e+06, which strtod can read back.
  snprintf(shown, sizeof shown, "%g", value);
  if (!text_field(id, {x + 210, y, 80, 24}, shown, typed, sizeof typed)) return 0;
  // Text that is no number, and "nan" or "inf", read as 0: a non-finite value would pass every
  // clamp and reach the game's services.
  char *end = nullptr;
  double v = strtod(typed, &end);
  // end stays at the start when no number could be read; a number followed by other text counts,
  // so "12abc" is 12. The 0 put in here still goes through the clamp of callers such as num_row.
  if (end == typed || !std::isfinite(v)) v = 0;
  if (out) *out = v;
  return 1;
}

int setting_check(float x, float y, const char *text, int on) {
  // Only reports the click. The caller flips and stores the value, and on is drawn as it was
  // before the click.
  int hit = checkbox({x, y + 3, 18, 18}, on);
  ui_text(text, x + 28, y + 4, 15, UI_TEXT);
  return hit;
}

int setting_choice(float x, float y, const char *text, int current, const char *const *options, int count) {
  label(x, y, text);
  // Without a click the current index comes back, so callers write only when the answer differs
  // from what they passed.
  int picked = current;
  float bx = x + 210;
  for (int i = 0; i < count; i++) {
    float w = ui_text_w(options[i], 15) + 22;
    Rectangle r = {bx, y, w, 24};
    DrawRectangleRec(r, i == current ? UI_DLG_CHOSEN : hovered(r) ? UI_DLG_LINE : UI_DLG_OTHER);
    ui_text(options[i], bx + 11, y + 4, 15, UI_TEXT);
    if (take(r)) picked = i;
    bx += w + 4;
  }
  return picked;
}

void ps_toggle(float x, float y, const char *text, const char *property) {
  Instance *ps = setup();
  double v = settings_num(ps, property, 0);
  // Without the property the check is drawn as off and clicks are ignored. Any stored value but 0
  // is switched to 0.
  if (setting_check(x, y, text, v != 0) && settings_has(ps, property)) ps_set_num(property, v == 0 ? 1 : 0);
}

void ps_set_num(const char *property, double value) { set_num(setup(), property, value); }
void env_set_num(const char *property, double value) { set_num(engine_service("Environment"), property, value); }

void ps_set_str(const char *property, const char *text) {
  Instance *ps = setup();
  int id = prop_intern(property);
  int slot = ps && id >= 0 ? prop_slot(ps, id) : -1;
  // Null text counts as empty. Equal text returns before undo_push, so committing an unchanged
  // description adds no undo step.
  if (slot < 0 || strcmp(P_str(ps, id), text ? text : "") == 0) return;
  undo_push();
  prop_set_string(ps, slot, text ? text : "");
}

// ---- Keys ----

int key_code(int key) {
  // raylib numbers letter keys by their capitals, while a KeyCode uses the small letter: KEY_A,
  // 65, becomes 97.
  if (key >= KEY_A && key <= KEY_Z) return key + 32;
  switch (key) {
  // raylib gives these keys their ASCII codes, which KeyCode shares, so they pass unchanged, as do
  // the digits further down.
  case 32: case 39: case 44: case 45: case 46: case 47: case 59: case 61: case 91: case 92: case 93: case 96:
    return key;
  case KEY_ENTER: return 13;
  case KEY_TAB: return 9;
  case KEY_INSERT: return 277;
  case KEY_RIGHT: return 275;
  case KEY_LEFT: return 276;
  case KEY_DOWN: return 274;
  case KEY_UP: return 273;
  case KEY_PAGE_UP: return 280;
  case KEY_PAGE_DOWN: return 281;
  case KEY_HOME: return 278;
  case KEY_END: return 279;
  case KEY_CAPS_LOCK: return 301;
  case KEY_KP_ENTER: return 271;
  case KEY_LEFT_SHIFT: return 304;
  case KEY_LEFT_CONTROL: return 306;
  case KEY_LEFT_ALT: return 308;
  case KEY_RIGHT_SHIFT: return 303;
  case KEY_RIGHT_CONTROL: return 305;
  case KEY_RIGHT_ALT: return 307;
  default: break;
  }
  if (key >= 48 && key <= 57) return key;
  // Consecutive runs on both sides, so an offset is enough: F1 gives 282 and F12 gives 293, and
  // keypad 0 to 9 give 256 to 265.
  if (key >= KEY_F1 && key <= KEY_F12) return key - KEY_F1 + 282;
  if (key >= KEY_KP_0 && key <= KEY_KP_9) return key - KEY_KP_0 + 256;
  // 0 means that the key can't be bound; capture_key then goes on waiting.
  return 0;
}

// ---- Pictures ----

namespace {
bool read_whole(const std::string &path, std::string &out) {
  // Binary mode keeps the bytes as they are on disk, which the comparison in game_import_copy
  // depends on. An empty file is a success with empty content.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
} // namespace

int game_import_copy(const char *src, const char *sub, char *rel, int size) {
  // Emptied first, so that the caller holds a valid empty string after any failure.
  if (rel && size > 0) rel[0] = 0;
  std::string data;
  struct stat st;
  // Folders and other things that are not regular files count as unreadable, which is answer -1;
  // trouble with the game's side is -2.
  if (!src || stat(src, &st) != 0 || !S_ISREG(st.st_mode) || !read_whole(src, data)) return -1;
  const std::string game = g_studio.gamedir;
  // The result is not looked at because the folder usually exists already.
  mkdir((game + "/" + sub).c_str(), 0755);
  const char *slash = strrchr(src, '/');
  const std::string name = slash ? slash + 1 : src;
  const size_t dot = name.rfind('.');
  // "cat.png" splits into "cat" and ".png". A name whose only dot comes first, such as ".png", is
  // all stem, so a number is added at its end.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
  std::string candidate = std::string(sub) + "/" + name;
  // The first name that is free or already holds these very bytes.
  for (int n = 2; n < 100000; n++) {
    std::string there;
    const std::string full = game + "/" + candidate;
    // A failing stat is taken as a free name. The copy goes there, and a copy that fails ends the
    // import instead of trying further names.
    if (stat(full.c_str(), &st) != 0) {
      if (!plat_copy_file(src, full.c_str())) return -2;
      break;
    }
    // The size is compared first, which spares reading files that can't match. Picking a file that
    // is already in the game's folder finds itself here and is used without a second copy.
    if (S_ISREG(st.st_mode) && (size_t)st.st_size == data.size() && read_whole(full, there) && there == data) break;
    // After images/cat.png come images/cat-2.png, images/cat-3.png and so on.
    candidate = std::string(sub) + "/" + stem + "-" + std::to_string(n) + ext;
  }
  // The path needs room for its terminator, so a length equal to size is already too long.
  if (!rel || (int)candidate.size() >= size) return -2;
  memcpy(rel, candidate.c_str(), candidate.size() + 1);
  return 1;
}

void pick_picture(const char *property, const char *title) {
  char path[1024];
  // Cancelling the file picker leaves the property alone and prints nothing.
  if (!game_open() ||
      !plat_pick_file(title, "Pictures (.png .jpg .bmp)|*.png;*.jpg;*.jpeg;*.bmp;*.tga|All files|*.*", path,
                      sizeof path))
    return;
  char rel[1024], line[1100];
  int got = game_import_copy(path, "images", rel, sizeof rel);
  if (got == 1) {
    // The game stores the path relative to its own folder, such as images/cat.png, and not the
    // place the picture was picked from.
    ps_set_str(property, rel);
    return;
  }
  snprintf(line, sizeof line, got == -1 ? "Couldn't read %s" : "Couldn't copy %s", path);
  con_add(2, line);
}

// ---- The default character ----

namespace {

// The character script: finds or makes DefaultCharacter and gives it a body, in the colours of
// its BodyColors when it holds one.
constexpr const char *kCharacterScript = R"(local ps = game:GetService("PlayerSetup")
local m = ps:FindFirstChild("DefaultCharacter")
if not m then m = Instance.new("Model") m.Name = "DefaultCharacter" end
local bc = m:FindFirstChildOfClass("BodyColors")
local function col(p, d) if bc then return bc[p] end return d end
local light = Color3.fromRGB(242, 242, 242)
local root = m:FindFirstChild("HumanoidRootPart")
if not root then
  root = Instance.new("Part") root.Name = "HumanoidRootPart" root.Size = Vector3.new(2, 2, 1)
  root.Position = Vector3.new(0, 3, 0) root.Transparency = 1 root.CanCollide = false root.Parent = m
end
local function limb(name, size, off, c)
  local p = Instance.new("Part") p.Name = name p.Size = size p.Position = root.Position + off
  p.Anchored = false p.CanCollide = false p.Color = c p.Parent = m
  return p
end
limb("Torso", Vector3.new(2, 2, 1), Vector3.new(0, 0, 0), col("TorsoColor3", Color3.fromRGB(27, 27, 30)))
local head = limb("Head", Vector3.new(2, 1, 1), Vector3.new(0, 1.5, 0), col("HeadColor3", light))
local face = Instance.new("Decal") face.Name = "face" face.Texture = "vek:face" face.Parent = head
limb("Left Arm", Vector3.new(1, 2, 1), Vector3.new(-1.5, 0, 0), col("LeftArmColor3", light))
limb("Right Arm", Vector3.new(1, 2, 1), Vector3.new(1.5, 0, 0), col("RightArmColor3", light))
limb("Left Leg", Vector3.new(1, 2, 1), Vector3.new(-0.5, -2, 0), col("LeftLegColor3", light))
limb("Right Leg", Vector3.new(1, 2, 1), Vector3.new(0.5, -2, 0), col("RightLegColor3", light))
if bc then bc:Destroy() end
if not m:FindFirstChildOfClass("Humanoid") then Instance.new("Humanoid").Parent = m end
m.PrimaryPart = root
m.Parent = ps
)";

// What watch_set_avatar remembers between calls. Both marks are cleared when UseSetAvatar goes
// off, so switching it on again announces the character anew and gives a failed script another
// try.
struct AvatarWatch {
  int seen = 0;    // UseSetAvatar was seen on and the character announced
  int failed = 0;  // the character script failed: wait for UseSetAvatar to be switched again
};
AvatarWatch g_watch;

void expand_character(Instance *ps, Instance *dc) {
  expand_add(ps);
  expand_add(dc);
}

// Runs the character script; a failure is remembered so that it is not retried every frame.
bool build_character() {
  // Set before the script runs, since one that fails halfway may already have changed the game.
  g_studio.dirty = 1;
  if (engine_command(kCharacterScript)) return true;
  g_watch.failed = 1;
  return false;
}

bool has_body(const Instance *dc) {
  for (int i = 0; i < dc->child_count; i++) {
    const Instance *c = dc->children[i];
    // The root part alone is no body: the script makes it invisible, so a model holding nothing
    // else would show nothing.
    if (c->is_part && strcmp(c->name, "HumanoidRootPart") != 0) return true;
  }
  return false;
}

} // namespace

void watch_set_avatar_reset() { g_watch = AvatarWatch{}; }

void watch_set_avatar() {
  // The name is interned on the first call only, as this function is meant to run every frame.
  static int useId = prop_intern("UseSetAvatar");
  Instance *ps = setup();
  if (!ps || !P_bool(ps, useId)) {
    g_watch.seen = 0;
    g_watch.failed = 0;
    return;
  }
  if (g_watch.failed) return;
  Instance *dc = inst_find_child(ps, "DefaultCharacter");
  if (!dc) {
    if (!build_character()) return;
    // The script reports only success, so the model it made has to be looked up.
    dc = inst_find_child(ps, "DefaultCharacter");
  } else if (!has_body(dc) && inst_find_class(dc, "BodyColors")) {
    undo_push();
    if (!build_character()) return;
    con_add(3, "DefaultCharacter now has a real body: Head (with its face), Torso, arms and legs. Save to keep it.");
    expand_character(ps, dc);
  }
  // Selecting and announcing happen once per switching on. Otherwise the selection would jump back
  // to the character on every call.
  if (g_watch.seen || !dc) return;
  expand_character(ps, dc);
  select_inst(dc);
  con_add(3, "Everyone now spawns as PlayerSetup > DefaultCharacter: change its parts' colors, the Head's face, or "
             "swap in your own parts.");
  g_watch.seen = 1;
}

// ---- The dialog ----

Vector2 settings_origin() {
  // Dividing by the scale turns window pixels into the units the panel is measured in: 1920x1080
  // at scale 1.5 is 1280x720, which puts the corner at 250, 10. The floor keeps the panel on whole
  // units.
  float W = GetScreenWidth() / g_ui_scale, H = GetScreenHeight() / g_ui_scale;
  return {std::floor(W / 2 - kPanelW / 2), std::floor(H / 2 - kPanelH / 2)};
}

void draw_settings() {
  StudioState &s = g_studio;
  if (!s.settingsOpen) return;
  const float W = GetScreenWidth() / g_ui_scale, H = GetScreenHeight() / g_ui_scale;
  const Vector2 o = settings_origin();
  const float px = o.x, py = o.y;
  DrawRectangleRec({0, 0, W, H}, Fade(BLACK, 0.4f));
  DrawRectangleRec({px, py, kPanelW, kPanelH}, UI_DLG_FILL);
  DrawRectangleLinesEx({px, py, kPanelW, kPanelH}, 1, UI_DLG_BORDER);
  char title[200];
  const char *name = engine_gamename();
  if (game_open() && name && *name) snprintf(title, sizeof title, "Settings - %s", name);
  else snprintf(title, sizeof title, "Settings");
  panel_header(px, py, kPanelW, title);
  // Has to come before the switch, as a click on the strip decides which tab is drawn below.
  const int tab = tab_strip(px, py);
  DrawRectangleRec({px, py + 58, kPanelW, 1}, UI_DLG_BORDER);
  const float cx = px + 24, cy = py + 72;
  switch (tab) {
  case SET_CONTROLS: tab_controls(cx, cy); break;
  case SET_WINDOW: tab_window(cx, cy); break;
  case SET_BUILTIN_UI: tab_builtin(cx, cy); break;
  case SET_GRAPHICS: tab_graphics(cx, cy); break;
  case SET_MULTIPLAYER: tab_multiplayer(cx, cy); break;
  case SET_PERMISSIONS: tab_permissions(cx, cy); break;
  default: tab_studio(cx, cy); break;
  }
  // The Studio tab goes without this note because its values are saved as they change.
  if (tab != SET_STUDIO) note(px + 24, py + 668, "Saved with this game (press Save).", 13);
  bool close = small_button({px + 680, py + 660, 90, 28}, "Close");
  // Tested after the tab has run, so a row that used Escape has set fieldKeysUsed by now. While a
  // key cell waits or a text field is active, Escape belongs to them and the dialog stays open.
  if (IsKeyPressed(KEY_ESCAPE) && g_settings.bindWaiting < 0 && s.activeField < 0 && !g_field.fieldKeysUsed)
    close = true;
  if (close) close_dialog();
  // The dialog is modal: nothing under it sees this frame's click.
  s.mouseTaken = 1;
}
