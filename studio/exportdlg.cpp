// exportdlg.cpp - The Export and Publish dialogs: the game's export details, the three exports,
// and hosting the open game live through the engine program.
#include "studio.h"

#include "link.h"     // link_engine_path, send_breakpoints
#include "settings.h" // ps_set_str, ps_set_num, pick_picture, settings_num

#include "apk.h"      // g_apk_save_game
#include "assets.h"   // asset_texture
#include "console.h"
#include "exporter.h"
#include "files.h"    // plat_mkdir
#include "gui.h"      // g_ui_scale
#include "names.h"    // vek_name_problem
#include "process.h"  // plat_play_host, plat_running, plat_stop
#include "props.h"
#include "publish.h"
#include "startup.h"
#include "state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr Color kBackdrop = {0, 0, 0, 102};    // black at 40 %
constexpr Color kOrange = {230, 160, 100, 255};
constexpr Color kTunnelNote = {230, 170, 100, 255};
constexpr Color kRed = {235, 120, 100, 255};
constexpr Color kBlue = {48, 140, 230, 255};
const char *const kNoGame = "Open or create a game first.";
const char *const kNoUser = "Pick your username in the Vek app first (Settings).";

// Null while no game is open, so engine_service isn't asked without one.
Instance *player_setup() { return g_engine.game ? engine_service("PlayerSetup") : nullptr; }

std::string ps_text(const char *property) { return export_ps_text(property); }

// Also takes the focus from any text field, as -1 means none is active, and marks this frame's
// keys as used so that the Escape that closed the dialog isn't acted on again by code that checks
// the flag.
void close_dialog() {
  g_studio.exportAsk = 0;
  g_studio.activeField = -1;
  g_field.fieldKeysUsed = 1;
}

// ---- The Export dialog ----

// One row: label, a 260 x 24 text field showing shown, and a hint. A commit stores the text.
void export_field(int id, float x, float y, const char *label, const char *property, const char *shown,
                  const char *hint) {
  ui_text(label, x, y + 4, 15, UI_TEXT);
  char out[256];
  if (text_field(id, {x + 130, y, 260, 24}, shown, out, sizeof out)) ps_set_str(property, out);
  ui_text(hint, x + 400, y + 4, 13, UI_DIM);
}

// An export button with its two lines of explanation at x + 224.
int export_button(float x, float y, const char *label, const char *line1, const char *line2) {
  const int pressed = small_button({x, y, 210, 30}, label);
  ui_text(line1, x + 224, y, 14, UI_TEXT);
  ui_text(line2, x + 224, y + 18, 14, UI_DIM);
  return pressed;
}

// Runs one export with the dialog gone, within this frame.
void run_export(int folder) {
  // Closed before the checks, so the dialog also goes away when there is no game to export.
  close_dialog();
  if (!g_engine.game || !g_studio.gamedir[0]) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  // The export is given the game's folder, so unsaved work has to reach the disk first.
  save_game();
  if (folder) export_folder(g_studio.gamedir);
  else export_packed(g_studio.gamedir);
}

void icon_row(float x, float y) {
  ui_text("Icon", x, y + 4, 15, UI_TEXT);
  const Rectangle box = {x + 130, y, 48, 48};
  DrawRectangleRec(box, UI_FILL);
  const std::string icon = ps_text("Icon");
  const Texture2D *tex = icon.empty() ? nullptr : asset_texture(icon.c_str());
  if (tex && tex->width > 0) {
    // Scales the longer side to 48 and keeps the proportions: a 256 x 128 picture gets k = 0.1875
    // and is drawn 48 x 24, moved down by 12 to sit in the middle of the box.
    const float k = 48.0f / (float)(tex->width > tex->height ? tex->width : tex->height);
    const float w = tex->width * k, h = tex->height * k;
    DrawTexturePro(*tex, {0, 0, (float)tex->width, (float)tex->height},
                   {box.x + (48 - w) / 2, box.y + (48 - h) / 2, w, h}, {0, 0}, 0, WHITE);
  } else {
    ui_text("none", box.x + 8, box.y + 15, 13, UI_DIM);
  }
  if (small_button({x + 190, y, 140, 24}, "Choose picture...")) pick_picture("Icon", "Pick the game's icon");
  // An empty Icon property stands for no icon, which is also how the preview above reads it.
  if (!icon.empty() && small_button({x + 336, y, 80, 24}, "Remove")) ps_set_str("Icon", "");
  ui_text("Also the game window's icon. Square PNG, 256x256 or bigger.", x + 190, y + 30, 13, UI_DIM);
}

void separator(float left, float width, float y) { DrawRectangleRec({left + 12, y, width - 24, 1}, UI_LINE); }

// Lays the dialog out from top to bottom with a running y. Every text field has its own id from
// 7401 to 7406, which is how the focused one is told apart. A property is stored when its field
// commits, so Cancel doesn't take back values already committed.
void export_contents(float wx, float wy, float ww) {
  const float x = wx + 18;
  char name[128];
  export_name(name);
  export_field(7401, x, wy + 40, "File name", "ExportFileName", name, ".exe");
  float y = wy + 74;
  icon_row(x, y);
  y += 62;
  export_field(7402, x, y, "Product name", "ProductName", ps_text("ProductName").c_str(), "(empty: the game's name)");
  y += 32;
  export_field(7403, x, y, "Studio", "Company", ps_text("Company").c_str(), "(your name or studio's)");
  y += 32;
  export_field(7404, x, y, "Version", "Version", ps_text("Version").c_str(), "like 1.0 or 1.2.3");
  y += 30;
  ui_text("Shown in the .exe's Properties > Details.", x + 130, y, 13, UI_DIM);
  y += 28;
  separator(wx, ww, y);
  y += 14;
  if (export_button(x, y, "One .exe file", "Everything is packed inside the .exe, scrambled",
                    "so players can't open or change your files.")) {
    run_export(0);
    // run_export has closed the dialog, so nothing more of it is drawn this frame.
    return;
  }
  y += 60;
  if (export_button(x, y, ".exe + game folder", "The .exe plays the game files next to it.",
                    "Easy to change afterwards; zip the folder to share.")) {
    run_export(1);
    return;
  }
  y += 50;
  separator(wx, ww, y);
  y += 12;
  std::string package = ps_text("AndroidPackage");
  // With no package name stored, a derived one is shown. It isn't written to the property here
  // unless the field commits it.
  if (package.empty()) {
    char derived[120] = "";
    android_package(derived);
    package = derived;
  }
  export_field(7405, x, y, "Package name", "AndroidPackage", package.c_str(), "never change it later");
  y += 32;
  ui_text("Version code", x, y + 4, 15, UI_TEXT);
  char code[32], out[64];
  snprintf(code, sizeof code, "%d", (int)settings_num(player_setup(), "AndroidVersionCode", 1));
  if (text_field(7406, {x + 130, y, 80, 24}, code, out, sizeof out)) {
    char *end;
    // strtod stops at the first character that doesn't fit, so "12abc" counts as 12 and "2.7" is
    // stored as 2. "abc" leaves end at out, and "0.5", "inf" and "nan" fail the later tests.
    const double v = strtod(out, &end);
    // Only a number of 1 or more counts, rounded down; anything else changes nothing.
    if (end != out && std::isfinite(v) && v >= 1) ps_set_num("AndroidVersionCode", std::floor(v));
  }
  ui_text("goes up by 1 each export", x + 222, y + 4, 13, UI_DIM);
  y += 34;
  if (export_button(x, y, "Android app (.apk)", "For Android phones: signed with your own key,",
                    "which Studio makes once. Keep a copy of it.")) {
    // Closed before the export starts, so draw_export_dialog leaves out its Cancel button for the
    // rest of this frame.
    g_studio.exportAsk = 0;
    g_studio.activeField = -1;
    g_apk_save_game = save_game; // the studio's save also keeps the editors' unsaved work
    export_apk();
  }
}

// ---- The Publish dialog ----

const char *const kWays[3] = {"Wi-Fi only", "Online, through your router (UPnP)", "Online, through Cloudflare's tunnel"};
const char *const kWayNotes[3] = {
    "Only players on the same Wi-Fi as you.",
    "Fastest, but only when your router allows it; many mobile connections and phone hotspots don't.",
    "Works on almost any internet. Free with no promises, so it might not work every time."};

// A round choice: the ring, the dot when chosen, the caption. 1 on a left press inside hit.
int radio(float x, float y, const char *caption, int chosen, Rectangle hit) {
  DrawCircle((int)(x + 8), (int)(y + 9), 8, UI_FILL);
  DrawCircleLines((int)(x + 8), (int)(y + 9), 8, chosen ? kBlue : UI_LINE);
  if (chosen) DrawCircleV({x + 8, y + 9}, 4.5f, kBlue);
  ui_text(caption, x + 24, y + 1, 15, chosen ? UI_TEXT : UI_DIM);
  if (!g_studio.mouseTaken && hovered(hit) && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
    g_studio.mouseTaken = 1;
    return 1;
  }
  return 0;
}

// A grey text drawn inside an empty, unfocused field.
void field_placeholder(int id, Rectangle r, const char *value, const char *text) {
  // Drawn over the field by its caller after text_field; it goes away as soon as the field gets
  // the focus, even while it is still empty.
  if (!value[0] && g_studio.activeField != id) ui_text(text, r.x + 6, r.y + 5, 15, UI_DIM);
}

// "Who can play", the names field and "Max players"; answers the y below the block.
float publish_rules_ui(float x, float y) {
  PublishState &p = g_pub;
  ui_text("Who can play", x, y + 2, 15, UI_TEXT);
  // The value is what pubAccess stores and differs from the place on screen: "Friends only" is
  // shown second but stored as 3. Reordering the captions is fine as long as each keeps its value.
  struct Option {
    const char *caption;
    int value;
  } const options[4] = {{"Everyone", 0}, {"Friends only", 3}, {"Only these names", 1}, {"Everyone except these names", 2}};
  // Fills two columns row by row: options 0 and 1 share the first row at x + 120 and x + 320, and
  // options 2 and 3 sit 26 lower.
  for (int i = 0; i < 4; i++) {
    const float ox = x + (i % 2 ? 320 : 120), oy = y + 26 * (i / 2);
    if (radio(ox, oy, options[i].caption, p.pubAccess == options[i].value, {ox, oy, i % 2 ? 260.0f : 190.0f, 22}))
      p.pubAccess = options[i].value;
  }
  y += 56;
  // The block below takes 56 units for the two name lists, 40 for friends and none for everyone,
  // so what follows moves with the choice. That is why the function answers the y where it ended.
  if (p.pubAccess == 1 || p.pubAccess == 2) {
    const Rectangle r = {x + 120, y, 420, 26};
    char out[600];
    if (text_field(7430, r, p.pubNames, out, sizeof out)) snprintf(p.pubNames, sizeof p.pubNames, "%s", out);
    field_placeholder(7430, r, p.pubNames, "Usernames, like: Sam, Alex_2");
    ui_text(p.pubAccess == 1 ? "Invite-only: it isn't listed online or on the Wi-Fi. Give your friends the code."
                             : "Everyone else can join. It's listed as usual.",
            x + 120, y + 32, 12, UI_DIM);
    y += 56;
  } else if (p.pubAccess == 3) {
    ui_text("Only your friends (Friends in the Vek app). It isn't in the list of games online;", x + 120, y, 12, UI_DIM);
    ui_text("friends see it in their Friends tab and join from there.", x + 120, y + 16, 12, UI_DIM);
    y += 40;
  }
  ui_text("Max players", x, y + 6, 15, UI_TEXT);
  // The two buttons keep the number between 2 and 16: minus works down from 3, and plus still
  // works at 15 and then stops.
  if (small_button({x + 120, y, 30, 28}, "-") && p.pubMax > 2) p.pubMax--;
  char n[16];
  snprintf(n, sizeof n, "%d", p.pubMax);
  ui_text(n, x + 162, y + 6, 15, UI_TEXT);
  if (small_button({x + 190, y, 30, 28}, "+") && p.pubMax <= 15) p.pubMax++;
  ui_text("(you count too)", x + 232, y + 7, 12, UI_DIM);
  return y + 40;
}

// Checks everything that can refuse first, so a refusal leaves nothing saved and no process
// started. After that come the saves and the settings, and the engine program is launched last,
// when what it is to read has been written.
void start_hosting() {
  PublishState &p = g_pub;
  g_studio.activeField = -1;
  if (!g_engine.game || !g_studio.gamedir[0]) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  if (!p.pubUser[0]) {
    con_add(CON_INFO, kNoUser);
    return;
  }
  // An empty field shows the username as the display name, and that is what it stands for.
  if (!p.pubName[0]) snprintf(p.pubName, sizeof p.pubName, "%s", p.pubUser);
  // A null answer means the name is fine; otherwise the text says what is wrong with it.
  if (const char *why = vek_name_problem(p.pubName, 1)) {
    con_add(CON_INFO, (std::string("Display name: ") + why).c_str());
    return;
  }
  std::string why;
  // A display name that couldn't be stored gives a warning but doesn't stop the hosting.
  if (!publish_store_name(&why)) con_add(CON_WARN, ("Your display name wasn't stored: " + why).c_str());
  save_game();
  send_breakpoints(1);
  plat_mkdir("studio_link");
  // Removes what an earlier run may have left before the new host starts. The result isn't looked
  // at, since a missing file is just as good.
  remove(publish_link_file("host.txt").c_str());
  publish_save_mode();
  publish_save_rules();
  publish_clear_report();
  // hosting is set only once the launch has worked; the next frame then shows the live page in
  // place of this one.
  if (plat_play_host(link_engine_path().c_str(), g_studio.gamedir, p.pubUser)) {
    p.hosting = 1;
    con_add(CON_INFO, "Publishing: the game is starting as the host...");
  } else {
    con_add(CON_ERROR, "Couldn't start vekengine (build it with ./run.sh).");
  }
}

// The Publish page while nothing is hosted: it shows the profile, lets the player choose how
// others get in and under which rules, and hands over to start_hosting.
void publish_idle(float wx, float wy) {
  PublishState &p = g_pub;
  const float x = wx + 18;
  float y = wy + 40;
  ui_text("Your PC hosts the game while it's open, and you play in it too.", x, y, 15, UI_TEXT);
  ui_text("Players join it with the Vek app (vek.exe).", x, y + 22, 15, UI_TEXT);
  y += 62;
  ui_text("Username", x, y, 15, UI_TEXT);
  if (p.pubUser[0]) {
    ui_text((std::string("@") + p.pubUser).c_str(), x + 130, y, 15, UI_TEXT);
    ui_text("Picked in the Vek app. It can't be changed.", x + 362, y + 2, 12, UI_DIM);
  } else {
    ui_text(kNoUser, x + 130, y, 14, kOrange);
  }
  y += 32;
  ui_text("Display name", x, y + 5, 15, UI_TEXT);
  const Rectangle nr = {x + 130, y, 220, 26};
  char out[256];
  if (text_field(7410, nr, p.pubName, out, sizeof out)) {
    // strnlen stops at the limit even when the typed text is longer. The closing zero goes at
    // index n, so pubName needs room for PUB_NAME_MAX bytes and one more.
    const size_t n = strnlen(out, PUB_NAME_MAX); // the first 30 bytes
    memcpy(p.pubName, out, n);
    p.pubName[n] = 0;
  }
  // Shows the username as a hint, matching start_hosting, which uses it when the display name is
  // left empty.
  if (p.pubUser[0]) field_placeholder(7410, nr, p.pubName, p.pubUser);
  ui_text("What others see. Change it anytime.", x + 362, y + 7, 12, UI_DIM);
  y += 40;
  ui_text("Who can join", x, y, 15, UI_TEXT);
  y += 24;
  for (int i = 0; i < 3; i++, y += 26)
    if (radio(x, y, kWays[i], p.pubHow == i, {x, y, 520, 22})) p.pubHow = i;
  // A negative pubHow matches none of the three choices, so no dot is drawn; the note below then
  // falls back to the first one, as kWayNotes can't be indexed with it.
  const int how = p.pubHow < 0 ? 0 : p.pubHow;
  ui_text(kWayNotes[how], x, y, 13, how == 2 ? kTunnelNote : UI_DIM);
  y += 30;
  y = publish_rules_ui(x, y);
  if (small_button({x, y, 200, 32}, "Start hosting")) {
    start_hosting();
    return;
  }
  y += 50;
  if (how == 1) ui_text("Online, players can see your internet address (like any game you host yourself).", x, y, 13, UI_DIM);
  if (how == 2) ui_text("The first time, Vek downloads Cloudflare's tunnel program (about 55 MB).", x, y, 13, UI_DIM);
  ui_text("Windows may ask to let Vek through the firewall: click Allow.", x, y + 18, 13, UI_DIM);
}

// The page while the host runs. pubState picks the text under the code: 1 is online, 0 is still
// checking, -2 means the game was removed, and other values leave it on Wi-Fi only, with the
// reason in pubWhy unless Wi-Fi was the choice.
void publish_live(float wx, float wy, float wh) {
  PublishState &p = g_pub;
  const float x = wx + 18;
  float y = wy + 40;
  const bool online = p.pubState == 1;
  // The online code is preferred once there is one; until then the Wi-Fi code is shown and copied.
  const char *code = online && p.pubOnline[0] ? p.pubOnline : p.pubCode;
  ui_text(online ? "Hosting online! Anyone can join with this code in the Vek app:"
                 : "Hosting! Players on your Wi-Fi join with this code in the Vek app:",
          x, y, 15, UI_TEXT);
  y += 28;
  // Stays empty until the host has reported its code, so there is nothing to copy before that.
  if (!p.pubCode[0]) {
    ui_text("Starting the game...", x, y, 15, UI_DIM);
  } else {
    const Rectangle box = {x, y, 300, 52};
    DrawRectangleRec(box, UI_FILL);
    ui_text(code, box.x + (box.width - ui_text_w(code, 30)) / 2, box.y + (box.height - 30) / 2, 30, kBlue);
    if (small_button({x + 312, y + 12, 110, 28}, "Copy code")) {
      SetClipboardText(code);
      con_add(CON_INFO, (std::string("Copied ") + code).c_str());
    }
    const float ly = y + 58;
    if (online) {
      const std::string both = std::string("(") + (p.pubTunnel ? "through Cloudflare's tunnel; " : "") +
                               "on your Wi-Fi the code " + p.pubCode + " works too)";
      ui_text(both.c_str(), x, ly, 12, UI_DIM);
    } else if (p.pubState == 0) {
      ui_text(p.pubWhy[0] ? p.pubWhy : "Checking whether players outside your Wi-Fi can get in...", x, ly, 12, UI_DIM);
    } else if (p.pubState == -2) {
      // The first 19 characters are exactly "You are not trusted"; a reason that begins so is
      // shown as it is, and any other gets the general text.
      ui_text(strncmp(p.pubWhy, "You are not trusted", 19) == 0 ? p.pubWhy
                                                                 : "A Vek moderator removed this game, so it ended.",
              x, ly, 12, kRed);
    } else if (p.pubHow <= 0) {
      ui_text("Wi-Fi only, as you chose.", x, ly, 12, UI_DIM);
    } else {
      ui_text((std::string("Wi-Fi only: ") + p.pubWhy).c_str(), x, ly, 12, kOrange);
    }
  }
  // The same step whether or not the code box was drawn, so the controls below don't jump when the
  // code arrives.
  y += 96;
  y = publish_rules_ui(x, y);
  if (small_button({x, y, 160, 30}, "Save changes")) {
    g_studio.activeField = -1;
    publish_save_rules();
    con_add(CON_INFO, "Saved: players who can't play anymore are sent out of the game.");
  }
  y += 44;
  ui_text("The game stays open to others until you close it or press Stop.", x, y, 13, UI_DIM);
  ui_text("If Windows asks about the firewall: Allow.", x, y + 18, 13, UI_DIM);
  if (small_button({x, wy + wh - 44, 140, 30}, "Stop hosting")) {
    // The host may have ended by itself since the frame began, so it is asked again before the
    // stop; hosting is cleared in either case.
    if (plat_running()) {
      plat_stop();
      con_add(CON_INFO, "Stopped.");
    }
    p.hosting = 0;
  }
}

} // namespace

// Draws whichever dialog exportAsk names, 2 for Publish and any other value but 0 for Export, and
// acts on its buttons in the same pass. For Publish it first refreshes g_pub and then picks the
// live or the idle page. The contents can close the dialog while they are drawn, so exportAsk is
// read again before the Close button.
void draw_export_dialog() {
  StudioState &s = g_studio;
  if (!s.exportAsk) return;
  const int publish = s.exportAsk == 2;
  // The window's size in interface units, cut to whole numbers so that the lines and text of the
  // centred dialog land on whole units: a width of 1281 gives 640 - 300 = 340 for wx.
  const float W = (float)(int)(GetScreenWidth() / g_ui_scale), H = (float)(int)(GetScreenHeight() / g_ui_scale);
  const float ww = publish ? 700 : 600, wh = publish ? 580 : 600;
  const float wx = (float)(int)(W / 2) - ww / 2, wy = (float)(int)(H / 2) - wh / 2;

  // The press that opened the dialog belongs to the menu or the toolbar.
  if (s.frameNo == s.popupFrame) s.mouseTaken = 1;

  // The Publish state is read before drawing: the profile, what the host reports, the last choices.
  bool live = false;
  if (publish) {
    PublishState &p = g_pub;
    const double now = GetTime();
    // Both are needed: hosting says the running program was started as a host, and plat_running
    // says it is still there. A plain play run therefore doesn't bring up the live page.
    live = p.hosting && plat_running();
    publish_read_profile(now);
    if (live) publish_read_host(now);
    publish_read_choices();
    // Cleared as soon as the host is gone, or a later play run would be taken for it.
    if (!live) p.hosting = 0;
  }

  DrawRectangleRec({0, 0, W, H}, kBackdrop);
  DrawRectangleRec({wx, wy, ww, wh}, UI_PANEL);
  DrawRectangleLinesEx({wx, wy, ww, wh}, 1, UI_LINE);
  panel_header(wx, wy, ww, publish ? "Publish" : "Export game");
  if (!publish) export_contents(wx, wy, ww);
  else if (live) publish_live(wx, wy, wh);
  else publish_idle(wx, wy);

  // An export or Start hosting may have closed the dialog already.
  if (s.exportAsk) {
    const int button = small_button({wx + ww - 100, wy + wh - 40, 90, 28}, publish ? "Close" : "Cancel");
    // Escape closes the dialog only when no text field has the focus and no field has used this
    // frame's keys, so leaving a field with Escape doesn't close the dialog as well.
    if (button || (IsKeyPressed(KEY_ESCAPE) && s.activeField < 0 && !g_field.fieldKeysUsed)) close_dialog();
  }
  // Taken whether or not something was pressed, so code that runs later this frame and checks the
  // flag ignores the mouse behind the dialog.
  s.mouseTaken = 1;
}
