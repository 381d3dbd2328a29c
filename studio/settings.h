// settings.h - The game Settings dialog (its tabs, row widgets and key capture), the game window
// tab with its title-bar preview, the picture import into the game folder, and the watcher that
// gives the game a default character when PlayerSetup's UseSetAvatar is switched on.
//
// The dialog is modal: the frame calls draw_settings in its pop-up step every frame; it draws
// nothing unless g_studio.settingsOpen is set. Game values live in the PlayerSetup and
// Environment services and in World; each change is one undo step and is saved with the game.
// The Studio tab writes studio_settings.txt at once.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;
struct PropSlot;

// ---- The dialog ----

enum SettingsTab {
  SET_CONTROLS, SET_WINDOW, SET_BUILTIN_UI, SET_GRAPHICS, SET_MULTIPLAYER, SET_PERMISSIONS, SET_STUDIO, SET_TAB_COUNT
};

// The dialog's own state. bindWaiting is the key cell waiting for a key: row x 2, + 1 for the
// second key; -1 none.
struct SettingsState {
  int32_t settingsTab = SET_CONTROLS;
  int32_t bindWaiting = -1;
};
extern SettingsState g_settings;

// Draws and runs the dialog while g_studio.settingsOpen is set; takes the mouse every frame it
// shows. With no game open only the Studio tab can be shown.
void draw_settings();
// The panel's top-left corner in interface units for the current window size.
Vector2 settings_origin();

// ---- Row widgets (shared with the export dialog) ----

// A label, a number field (id, 80 x 24 at x + 210) showing value as "%g" and a help text.
// Answers 1 when the field was committed, with out = the typed number; text that is no number,
// or a number that is not finite, reads as 0.
int setting_num(int id, float x, float y, const char *label, double value, double *out, const char *help);
// An 18 x 18 check box with a label; answers 1 on a click.
int setting_check(float x, float y, const char *label, int on);
// One button per option from x + 210; answers the option clicked this frame, else current.
int setting_choice(float x, float y, const char *label, int current, const char *const *options, int count);
// A check of a PlayerSetup number property; a click writes 1 when it is 0, else 0. A missing
// service or property shows unticked and changes nothing.
void ps_toggle(float x, float y, const char *label, const char *property);
// Write a number (or text) property of PlayerSetup or Environment when it differs from the stored
// one, after one undo step. A missing service or property changes nothing.
void ps_set_num(const char *property, double value);
void env_set_num(const char *property, double value);
void ps_set_str(const char *property, const char *text);

// ---- Reading the services ----

// The value slot of a property of inst, null when inst or the property is missing; its first
// number, or fallback; whether the property exists.
PropSlot *settings_slot(Instance *inst, const char *property);
double settings_num(Instance *inst, const char *property, double fallback);
int settings_has(Instance *inst, const char *property);

// ---- Keys ----

// The KeyCode number of a window-layer key code; 0 for keys that cannot be bound. Can't fail.
int key_code(int key);

// ---- Pictures ----

// Asks for a picture and stores it in the game under images/ (see game_import_copy), then writes
// its game-relative path into the PlayerSetup string property. A cancelled pick does nothing.
void pick_picture(const char *property, const char *title);
// Copies the file src into the open game's folder sub (made when missing) under the file's own
// name. A file of that name with the same bytes is reused; another gets "-2", "-3" ... before
// its extension. The copy goes through a temporary file and a rename, so a failed write never
// leaves a broken file behind. Answers 1 with the game-relative path in rel; -1 when src cannot
// be read; -2 when the copy cannot be written (rel empty then).
int game_import_copy(const char *src, const char *sub, char *rel, int size);

// ---- The default character ----

// Every frame while the 3D view shows: gives PlayerSetup a DefaultCharacter with a body when
// UseSetAvatar is on (see settings.cpp). After a failed build it waits until UseSetAvatar is
// switched off and on again.
void watch_set_avatar();
// Forgets what the watcher saw (a new game was opened).
void watch_set_avatar_reset();

// ---- The game window tab (window_settings.cpp) ----

// Draws and runs the "Game Window" tab with its content origin at (x, y).
void tab_window(float x, float y);
// The game's own title bar as the game will draw it, 600 units wide at (x, y).
void window_bar_preview(float x, float y);
