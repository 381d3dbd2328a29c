// assetfiles.h - The game's files as the studio lists them (the Assets tab), bringing outside files
// in, turning an asset into world objects, prefabs and their linked copies, and the recursive
// file lister.
//
// Contents:
//   list_tree                        every file below a folder (export/exporter.h)
//   StudioAssets g_assets            the asset list and the Assets tab's state (assets.cpp)
//   imports and placement            import_file_ex, import_model, place_model, place_sprite
//   prefabs                          write_prefab, find_copies, prefab_name (prefab.cpp)
//
// The calls the shell and the other tools use (file_matches, asset_kind, list_assets,
// draw_assets, drop_asset_in_world, pick_and_import, make_prefab, update_prefab, prefab_root,
// spawn_prefab) are declared in studio.h.
#pragma once

#include "exporter.h"
#include "raylib.h"

#include <cstdint>

struct Instance;

// ---- The file lister: list_tree, shared with the exports (exporter.h) ----

// ---- The asset list and the Assets tab (assets.cpp) ----

enum { ASSET_MAX = 1024 };

// One file of the game: its path relative to the game folder ("/" separators), kind (0
// picture, 1 sound, 2 model, 3 prefab, 4 other) and length in bytes.
struct StudioAsset {
  char path[300];
  int32_t kind;
  int32_t size;
};

struct StudioAssets {
  StudioAsset assets[ASSET_MAX];
  int32_t nAssets = 0;
  double assetsListedAt = -1e9;  // clock of the last scan
  char listedFor[512] = "";      // the game folder the list was scanned from
  int32_t assetFilter = -1;      // -1 all, else a kind
  char assetSearch[100] = "";
  int32_t assetSel = -1;         // the selected entry
  char assetTip[400] = "";       // the hovered entry's line, shown the next frame
  char previewName[300] = "";    // the sound being previewed
  Sound previewSnd{};
  int32_t previewOk = 0;
  int32_t audioTried = 0;        // the audio device was asked for once
};
extern StudioAssets g_assets;

// 1 when assetSearch is empty or occurs in text without regard to case; an empty text matches
// only an empty search.
int has_nocase(const char *text);
// Copies a picture or sound file into the game's images/ or sounds/ folder (a file of that name
// with the same bytes is reused, another gets "-2", "-3" ... before its extension) and, with
// place set in a 2D game, places a picture as a Sprite. Reports on the console; never fails.
void import_file_ex(const char *path, int place);
// Copies a model file into the game and, with place set, adds it as a MeshPart.
void import_model(const char *path, int place);
// Adds the game's model file path as a MeshPart named name (see assets.cpp for the sizes and the
// character body). A model that does not load, or whose bounds are not finite, adds nothing.
void place_model(const char *path, const char *name);
// Adds the game's picture path as a Sprite under World.
void place_sprite(const char *path);
// Stops and unloads a sound preview (a game closes, the studio ends).
void assets_stop_preview();

// ---- Prefabs (prefab.cpp) ----

// Writes prefabs/<name>.prefab of the open game from inst through a temporary file and a
// rename. Answers 1 when the whole file is in place, else 0 (the old file untouched).
int write_prefab(Instance *inst, const char *name);
// Appends to out (count entries so far, at most max) every instance below node, depth first,
// whose Prefab attribute equals name, not looking inside a found copy and skipping the subtree
// skip entirely; the game root itself is never taken. Answers the new count.
int find_copies(Instance *node, const char *name, Instance *skip, Instance **out, int count, int max);
// 1 when name is a prefab name as the studio makes them: 1 to 99 letters, digits, "-" and "_".
// A Prefab attribute that is not one (it may come from any world file) is refused.
int prefab_name_ok(const char *name);

// ---- The frame's asset drag and dropped files (assets.cpp) ----

// The frame's asset drag, after the bottom panel: a tile pressed and moved more than 6 units
// starts a drag of its path; releasing it over the 3D view (no script showing, a game open)
// drops it into the world. Ends the drag when the button is up.
void asset_drag_step();
// While a drag runs, the dragged file's name on a label beside the mouse (over everything).
void asset_drag_label();
// Files dropped on the window while the 3D view shows: models to import_model, every other file
// to import_file_ex, each placed.
void asset_drop_files();
