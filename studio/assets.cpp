// assets.cpp - The game's pictures, sounds, models and prefabs: the asset list, the Assets tab
// with its filters, search and sound preview, imports of outside files, and turning an asset
// into world objects (a Decal, Sprite, Sound, MeshPart, character body or prefab copy).
#include "assetfiles.h"
#include "studio.h"
#include "view.h"

#include "assets.h"     // asset_texture, asset_model, asset_model_bounds (present)
#include "bridge.h"     // studio_new, studio_set_ref
#include "console.h"
#include "files.h"      // plat_pick_file, plat_open_folder
#include "gltf_io.h"    // gltf_is_model_file, gltf_copy_import (modeler)
#include "instance.h"
#include "props.h"
#include "raylib_audio.h"
#include "settings.h"   // game_import_copy
#include "skin.h"       // skin_is_skinned, skin_clip_names
#include "startup.h"    // engine_is_2d
#include "state.h"      // g_engine

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps the asset list and the tab's state in one shared record. A scan of the game folder fills
// the list, a pass each frame filters it into g_shown, and the grid draws tiles from those
// indices. A press on a tile leaves its index and position in g_studio; asset_drag_step turns them
// into a drag that carries a path, and on release over the 3D view the file's kind decides what is
// built. Imports copy the outside file into the game first, then hand the copy's relative path to
// the same placement functions a drop uses.
StudioAssets g_assets;

namespace {

// The extension lists a property name selects, and the files the list leaves out.
constexpr const char *kSoundExts[] = {"wav", "ogg", "mp3", "flac", "qoa"};
constexpr const char *kMeshExts[] = {"obj", "gltf", "glb", "iqm", "vox", "m3d"};
constexpr const char *kAnimExts[] = {"json"};
constexpr const char *kPictureExts[] = {"png", "jpg", "jpeg", "bmp", "tga", "gif"};
// These keep their dot, unlike the lists above, because list_assets compares from the dot on (e -
// 1).
constexpr const char *kNotAssets[] = {".vek", ".lua", ".json", ".txt", ".bin"};

// Chip k selects filter k - 1, so "All" is -1 and the others must stay in the order of the kind
// numbers asset_kind answers.
constexpr const char *kChips[] = {"All", "Pictures", "Sounds", "Models", "Prefabs", "Other"};
constexpr int kSearchField = 7601;
// The steps leave 8 units between columns and 30 under each tile, where draw_tile_name puts the
// name.
constexpr float kTile = 96, kTileStepX = 104, kTileStepY = 126;
constexpr Color kChipChosen = ui_rgba32(0xFF84500C);
constexpr Color kChipHover = ui_rgba32(0xFF454040);
constexpr Color kChipOther = ui_rgba32(0xFF1E1C1C);
constexpr Color kSearchHint = ui_rgba32(0xFF6A6464);
constexpr Color kSpeakerIdle = {135, 135, 140, 255};
constexpr const char *kNoGame = "Open or create a game first.";

// The open game's folder, or null while none is open.
const char *game_dir() { return g_engine.game && g_studio.gamedir[0] ? g_studio.gamedir : nullptr; }

// The text after the path's last "." (in its last component), or null.
const char *ext_of(const char *path) {
  // The dot is searched after the last "/", so a folder name such as "v1.2/readme" gives no
  // extension. A name that ends in a dot gives an empty text, not null.
  const char *slash = strrchr(path, '/');
  const char *dot = strrchr(slash ? slash + 1 : path, '.');
  return dot ? dot + 1 : nullptr;
}

template <size_t N> bool ext_in(const char *path, const char *const (&list)[N]) {
  const char *e = ext_of(path);
  if (!e) return false;
  for (const char *x : list)
    if (strcasecmp(e, x) == 0) return true;
  return false;
}

const char *file_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The file name without its extension, at most size - 1 bytes.
void stem_of(const char *path, char *out, int size) {
  const char *name = file_name(path);
  const char *dot = strrchr(name, '.');
  // A leading dot does not start an extension: ".hidden" stays whole, while "a.b.png" gives "a.b".
  int n = dot && dot != name ? (int)(dot - name) : (int)strlen(name);
  snprintf(out, size, "%.*s", std::min(n, size - 1), name);
}

// fmt_text is a printf format with at most two %s. File names go in as a or b, never inside the
// format, since a "%" in a name would be read as a conversion. A format with one %s ignores b.
void note(int level, const char *fmt_text, const char *a, const char *b = "") {
  char line[1200];
  snprintf(line, sizeof line, fmt_text, a, b);
  con_add(level, line);
}

void set_text_prop(Instance *inst, const char *property, const char *text) {
  prop_set_string(inst, prop_slot(inst, prop_intern(property)), text);
}

void set_num_prop(Instance *inst, const char *property, double value) {
  // A property that answers no slot is left alone, so v[0] is never written through null.
  if (PropSlot *slot = prop_edit(inst, prop_intern(property))) slot->v[0] = value;
}

// The primary selection when a new MeshPart may go into it: alive, a Model or Folder that the
// user may edit.
Instance *model_parent() {
  Instance *p = g_sel.sel;
  if (p && !p->destroyed && !p->internal && p->parent && p != g_engine.game &&
      (strcmp(p->class_name, "Model") == 0 || strcmp(p->class_name, "Folder") == 0))
    return p;
  // Everything else falls back to the workspace; place_model compares against it to decide whether
  // to look for a character.
  return g_engine.workspace;
}

// Walks up the parents, counting p itself; null, or a chain that ends before the workspace,
// answers false.
bool inside_world(const Instance *p) {
  for (const Instance *a = p; a; a = a->parent)
    if (a == g_engine.workspace) return true;
  return false;
}

// The point on the mouse ray at distance dist.
Vector3 mouse_hit(float dist) {
  // The mouse is read again here, so dist has to come from a pick at the same mouse position, as
  // in drop_asset_in_world.
  Ray ray = view_ray(GetMousePosition());
  return Vector3{ray.position.x + ray.direction.x * dist, ray.position.y + ray.direction.y * dist,
                 ray.position.z + ray.direction.z * dist};
}

// The NormalId of the part's face nearest the point: the box axis along which the point lies
// farthest out, measured in half sizes (0 Right, 1 Top, 2 Back, 3 Left, 4 Bottom, 5 Front).
int face_at(const Instance *part, Vector3 hit) {
  SelBox b;
  box_of(&b, part);
  const float p[3] = {hit.x - b.c[0], hit.y - b.c[1], hit.z - b.c[2]};
  int best = 0;
  float bestD = -1, sign = 1;
  for (int k = 0; k < 3; k++) {
    // Projects the offset from the centre on axis k and divides by the half size, so a long side
    // does not win by length alone. With half sizes 2, 1, 4 and a local point (1, 1, 2) the ratios
    // are 0.5, 1, 0.5, which picks axis 1, Top. The floor avoids dividing by zero on a flat box.
    float d = (p[0] * b.ax[k][0] + p[1] * b.ax[k][1] + p[2] * b.ax[k][2]) / std::max(b.h[k], 0.0001f);
    if (std::fabs(d) > bestD) bestD = std::fabs(d), best = k, sign = d;
  }
  // The opposite faces are numbered 3 higher: axis 1 with a negative ratio gives 4, Bottom.
  return sign < 0 ? best + 3 : best;
}

// ---- The preview ----

// The device is opened on the first preview: a studio that never previews holds no device.
bool audio_ready() {
  // The second query tells whether opening worked; after a failure the next preview tries again.
  if (!IsAudioDeviceReady()) InitAudioDevice();
  return IsAudioDeviceReady();
}

void toggle_preview(const char *path) {
  StudioAssets &a = g_assets;
  // Must be worked out before the stop below, which clears previewOk and previewName. Clicking the
  // sound being previewed therefore just ends it.
  const bool same = a.previewOk && strcmp(a.previewName, path) == 0;
  assets_stop_preview();
  if (same) return;
  if (!audio_ready()) {
    con_add(CON_INFO, "No sound device.");
    return;
  }
  // List paths are relative to the game folder, while LoadSound opens the path it is given. A game
  // must be open here; draw_assets returns before drawing tiles when none is.
  std::string full = std::string(game_dir()) + "/" + path;
  a.previewSnd = LoadSound(full.c_str());
  // After a failed load previewOk stays 0, so the tile is not lit and assets_stop_preview has
  // nothing to unload.
  if (!IsSoundValid(a.previewSnd)) return;
  a.previewOk = 1;
  snprintf(a.previewName, sizeof a.previewName, "%s", path);
  PlaySound(a.previewSnd);
}

// ---- Tiles ----

void draw_speaker(float cx, float cy, Color c) {
  DrawRectangleRec({cx - 14, cy - 5, 7, 10}, c);
  // The cone is two triangles with their corners counter-clockwise on screen, the order raylib
  // needs; reversed ones would not show.
  DrawTriangle({cx - 7, cy - 5}, {cx - 7, cy + 5}, {cx - 1, cy + 10}, c);
  DrawTriangle({cx - 7, cy - 5}, {cx - 1, cy + 10}, {cx - 1, cy - 10}, c);
  DrawRing({cx - 1, cy}, 8, 10, -50, 50, 12, c);
  DrawRing({cx - 1, cy}, 14, 16, -50, 50, 12, c);
}

// A part: a block seen from above a corner.
void draw_part_icon(float cx, float cy, Color c) {
  // The corners run back, right, front, left, and low holds the ones under right, front and left.
  // The back vertical edge would be hidden by the block, so it is not drawn.
  const Vector2 top[4] = {{cx, cy - 14}, {cx + 14, cy - 7}, {cx, cy}, {cx - 14, cy - 7}};
  const Vector2 low[3] = {{cx + 14, cy + 9}, {cx, cy + 16}, {cx - 14, cy + 9}};
  for (int i = 0; i < 4; i++) DrawLineEx(top[i], top[(i + 1) % 4], 2, c);
  DrawLineEx(top[1], low[0], 2, c);
  DrawLineEx(top[2], low[1], 2, c);
  DrawLineEx(top[3], low[2], 2, c);
  DrawLineEx(low[0], low[1], 2, c);
  DrawLineEx(low[1], low[2], 2, c);
}

void draw_prefab_icon(float cx, float cy, Color c) {
  DrawRectangleLinesEx({cx - 15, cy - 2, 14, 12}, 2, c);
  DrawRectangleLinesEx({cx + 1, cy - 2, 14, 12}, 2, c);
  DrawRectangleLinesEx({cx - 7, cy - 14, 14, 12}, 2, c);
}

void draw_card(const char *path, float cx, float cy) {
  DrawRectangleRec({cx - 10, cy - 13, 20, 26}, UI_DIM);
  const char *e = ext_of(path);
  char label[8];
  // At most four letters fit the card, so "jpeg" shows whole and a longer extension is cut; a
  // missing one leaves the card blank.
  snprintf(label, sizeof label, "%.4s", e ? e : "");
  ui_text(label, cx - ui_text_w(label, 12) / 2, cy - 6, 12, UI_WINDOW);
}

void draw_tile_picture(const StudioAsset &e, Rectangle t) {
  const float cx = t.x + t.width / 2, cy = t.y + t.height / 2;
  switch (e.kind) {
  case 0: {
    Texture2D *tex = asset_texture(e.path);
    // Without a usable texture the tile falls through to the plain card, which still shows the
    // extension.
    if (!tex || tex->width <= 0 || tex->height <= 0) break;
    // The smaller ratio fits both sides into 88 units and keeps the proportions: 352 x 176 gives k
    // = 0.25 and 88 x 44. Small pictures are enlarged the same way.
    float k = std::min(88.0f / tex->width, 88.0f / tex->height);
    float w = tex->width * k, h = tex->height * k;
    DrawTexturePro(*tex, {0, 0, (float)tex->width, (float)tex->height}, {cx - w / 2, cy - h / 2, w, h}, {0, 0}, 0,
                   WHITE);
    return;
  }
  case 1: {
    // Follows the held preview, so the tile stays lit until assets_stop_preview clears it.
    const bool playing = g_assets.previewOk && strcmp(g_assets.previewName, e.path) == 0;
    draw_speaker(cx, cy, playing ? g_studio.ed_accent : kSpeakerIdle);
    return;
  }
  case 2: draw_part_icon(cx, cy, UI_TEXT); return;
  case 3: draw_prefab_icon(cx, cy, g_studio.ed_accent); return;
  default: break;
  }
  draw_card(e.path, cx, cy);
}

void draw_tile_name(const char *path, Rectangle t) {
  const char *name = file_name(path);
  char shown[32];
  snprintf(shown, sizeof shown, "%s", name);
  // Measures the full name, not the copy, so a name already cut by the 32-byte buffer also gets
  // its dots.
  if (ui_text_w(name, 12) > kTile) snprintf(shown, sizeof shown, "%.11s...", name);
  ui_text(shown, t.x + (t.width - ui_text_w(shown, 12)) / 2, t.y + t.height + 4, 12, UI_TEXT);
}

// One tile: fill, picture, name; hover sets the hint, a free click selects it, marks it for the
// frame's drag and toggles a sound's preview.
void draw_tile(int i, Rectangle t, bool inGrid) {
  StudioAssets &a = g_assets;
  const StudioAsset &e = a.assets[i];
  const bool over = inGrid && hovered(t);
  DrawRectangleRec(t, i == a.assetSel ? kChipChosen : over ? kChipHover : kChipOther);
  draw_tile_picture(e, t);
  draw_tile_name(e.path, t);
  if (!over) return;
  snprintf(a.assetTip, sizeof a.assetTip, "%s  (%.1f KB)", e.path, e.size / 1024.0);
  // mouseTaken means something else already answered this click; setting it below keeps later
  // widgets that check it from answering too.
  if (g_studio.mouseTaken || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return;
  a.assetSel = i;
  // A press is not yet a drag: asset_drag_step compares assetPress with the mouse each frame and
  // decides.
  g_studio.assetPressed = i;
  g_studio.assetPress = GetMousePosition();
  g_studio.mouseTaken = 1;
  if (e.kind == 1) toggle_preview(e.path);
}

// The chips, the search field, Import... and Open folder, and the hint line; answers the top of
// the grid.
float draw_bar(Rectangle r) {
  StudioAssets &a = g_assets;
  const float y = r.y + 8;
  float x = r.x + 12;
  for (int k = 0; k < 6; k++) {
    const Rectangle c = {x, y, ui_text_w(kChips[k], 14) + 20, 24};
    const bool chosen = a.assetFilter == k - 1, over = hovered(c);
    DrawRectangleRec(c, chosen ? kChipChosen : over ? kChipHover : kChipOther);
    ui_text(kChips[k], c.x + 10, c.y + 4, 14, UI_TEXT);
    if (over && !g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      g_studio.mouseTaken = 1;
      a.assetFilter = k - 1;
      // The new selection may have far fewer rows, so the grid goes back to its top; a changed
      // search does the same.
      g_studio.btScroll[TAB_ASSETS] = 0;
    }
    x += c.width + 4;
  }
  x += 6;
  const Rectangle field = {x, y, 180, 24};
  char edited[100];
  // The field writes into its own buffer, and the search text changes when it reports an edit.
  if (text_field(kSearchField, field, a.assetSearch, edited, sizeof edited)) {
    snprintf(a.assetSearch, sizeof a.assetSearch, "%s", edited);
    g_studio.btScroll[TAB_ASSETS] = 0;
  }
  if (!a.assetSearch[0] && g_studio.activeField != kSearchField) ui_text("Search", x + 4, y + 5, 13, kSearchHint);
  const float ix = x + 190;
  if (small_button({ix, y, 90, 24}, "Import...")) {
    char path[1024];
    if (!game_dir()) {
      con_add(CON_INFO, kNoGame);
    } else if (plat_pick_file("Add a file to the game",
                              "Pictures, sounds and models|*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.ogg;*.mp3;*.wav;"
                              "*.flac;*.glb;*.gltf;*.obj|All files|*.*",
                              path, sizeof path)) {
      // From the tab a file is copied without being placed (0), then the list is scanned at once
      // instead of waiting for the timed scan.
      if (gltf_is_model_file(path)) import_model(path, 0);
      else import_file_ex(path, 0);
      list_assets();
    }
  }
  if (small_button({ix + 96, y, 110, 24}, "Open folder") && game_dir()) plat_open_folder(game_dir());
  ui_text(a.assetTip[0] ? a.assetTip : "Drag onto the world or onto a property", ix + 220, y + 5, 12, UI_DIM);
  // Cleared after drawing: the tiles come later in the frame and set it again while the mouse is
  // over one, so the default hint returns once it leaves.
  a.assetTip[0] = 0;
  return y + 32;
}

// The search runs over the whole relative path, so typing a folder name finds the files in it.
bool shown(const StudioAsset &e) {
  return (g_assets.assetFilter < 0 || e.kind == g_assets.assetFilter) && has_nocase(e.path);
}

// The entries that pass the filter and the search this frame, in list order (one pass over the
// list a frame, however many times the grid looks at it).
int g_shown[ASSET_MAX];

} // namespace

// ---- The list ----

int file_matches(const char *path, const char *propertyName) {
  // The property is matched by a word inside its name, so "SoundId" selects the sound list and
  // "MeshId" the mesh list. Names with none of the three words, and a null name, fall through to
  // pictures.
  if (!path || !ext_of(path)) return 0;
  const char *p = propertyName ? propertyName : "";
  if (strstr(p, "Sound")) return ext_in(path, kSoundExts);
  if (strstr(p, "Mesh")) return ext_in(path, kMeshExts);
  if (strstr(p, "Animation")) return ext_in(path, kAnimExts);
  return ext_in(path, kPictureExts);
}

// Asks file_matches with sample property names, so the kinds and the property check share the same
// extension lists. path must not be null, as ext_of does not test for it.
int asset_kind(const char *path) {
  if (file_matches(path, "Image")) return 0;
  if (file_matches(path, "SoundId")) return 1;
  if (file_matches(path, "MeshId")) return 2;
  const char *e = ext_of(path);
  return e && strcasecmp(e, "prefab") == 0 ? 3 : 4;
}

int has_nocase(const char *text) {
  const char *q = g_assets.assetSearch;
  if (!q[0]) return 1;
  if (!text || !text[0]) return 0;
  const size_t n = strlen(q);
  // Comparing the first letter spares most positions the longer comparison. The unsigned char cast
  // matters because tolower is undefined for negative values, which bytes above 127 can be.
  const int head = tolower((unsigned char)q[0]);
  for (const char *t = text; *t; t++)
    if (tolower((unsigned char)*t) == head && strncasecmp(t, q, n) == 0) return 1;
  return 0;
}

void list_assets() {
  StudioAssets &a = g_assets;
  a.nAssets = 0;
  // The time and folder are stored even with no game open, so the record always describes the
  // latest scan.
  a.assetsListedAt = GetTime();
  const char *dir = game_dir();
  snprintf(a.listedFor, sizeof a.listedFor, "%s", dir ? dir : "");
  if (!dir) return;
  char **files = nullptr;
  int n = 0;
  list_tree(dir, &files, &n);
  // Skips the folder and its "/": with "/g/demo" (7 characters) skip is 8, and
  // "/g/demo/images/a.png" becomes "images/a.png".
  const size_t skip = strlen(dir) + 1;
  for (int i = 0; i < n; i++) {
    const char *rel = files[i] + skip;
    const char *e = ext_of(rel);
    // A file needs an extension, and names starting with a dot at the top of the game are left
    // out. A path too long for the entry is dropped rather than cut, because a cut path would name
    // another file.
    bool keep = e && strcmp(rel, "World.json") != 0 && rel[0] != '.' && a.nAssets < ASSET_MAX &&
                strlen(rel) < sizeof a.assets[0].path;
    for (const char *x : kNotAssets)
      if (keep && strcmp(e - 1, x) == 0) keep = false;
    if (keep) {
      StudioAsset &s = a.assets[a.nAssets++];
      snprintf(s.path, sizeof s.path, "%s", rel);
      s.kind = asset_kind(rel);
      struct stat st;
      // The length is capped to fit int32_t; a file whose stat fails is still listed, with size 0.
      s.size = stat(files[i], &st) == 0 ? (int32_t)std::min<long long>(st.st_size, INT32_MAX) : 0;
    }
    // The array and each path in it are freed here. The loop goes on after the list is full so
    // that the remaining paths are freed too.
    free(files[i]);
  }
  free(files);
  // The selection is an index, so a shorter list could leave it past the end.
  if (a.assetSel >= a.nAssets) a.assetSel = -1;
}

void draw_assets(Rectangle r) {
  StudioAssets &a = g_assets;
  if (!game_dir()) {
    tab_note(r.y, "Open a game to see its files.");
    return;
  }
  // Another game's list is never shown, nor its sound heard.
  if (strcmp(a.listedFor, game_dir()) != 0) {
    assets_stop_preview();
    a.assetSel = -1;
    list_assets();
  }
  // Rescanning every three seconds shows files added or removed by other programs; list_assets
  // resets the clock.
  if (GetTime() - a.assetsListedAt > 3) list_assets();
  const float gy = draw_bar(r);
  // A tab shorter than the bar would give a negative height, so it stops at 0.
  const Rectangle grid = {r.x, gy, r.width, std::max(r.y + r.height - gy, 0.0f)};

  if (a.nAssets == 0) {
    ui_text("No pictures, sounds or models yet. Import some, or drop files on the Studio window.", r.x + 14, gy + 4,
            13, UI_DIM);
    return;
  }
  // A width of 644 gives 632 / 104, so 6 columns. At least one is kept, since the row arithmetic
  // below divides by cols.
  const int cols = std::max((int)((r.width - 12) / kTileStepX), 1);
  int count = 0;
  for (int i = 0; i < a.nAssets; i++)
    if (shown(a.assets[i])) g_shown[count++] = i;
  if (count == 0) {
    ui_text("No files like that.", r.x + 14, gy + 4, 13, UI_DIM);
    return;
  }
  // Rounds up so a partly filled row counts: 13 tiles in 6 columns give 18 / 6 = 3 rows.
  const int rows = (count + cols - 1) / cols;
  const float scroll = tab_scroll(TAB_ASSETS, grid, rows * kTileStepY + 8);
  ui_begin_scissor(grid);
  // A tile cut off by the tab's edge answers only where it shows.
  const bool inGrid = hovered(grid);
  // Tiles outside the visible band are skipped, so a long list costs only what shows.
  const int first = std::max((int)(scroll / kTileStepY) - 1, 0) * cols;
  // With scroll 300, height 250 and 6 columns, first is (2 - 1) * 6 = 6 and last is (4 + 1) * 6 =
  // 30. The range is slightly too wide on purpose; the test inside the loop drops tiles that are
  // fully out of view.
  const int last = ((int)((scroll + grid.height) / kTileStepY) + 1) * cols;
  for (int at = first; at <= last && at < count; at++) {
    const Rectangle t = {r.x + 12 + (at % cols) * kTileStepX, gy + 4 + (at / cols) * kTileStepY - scroll, kTile,
                         kTile};
    if (t.y + kTileStepY < grid.y || t.y > grid.y + grid.height) continue;
    draw_tile(g_shown[at], t, inGrid);
  }
  // The early returns above all come before the scissor starts, so each start meets its end.
  EndScissorMode();
}

void assets_stop_preview() {
  StudioAssets &a = g_assets;
  // The sound is stopped and unloaded while previewOk says one is held; the reset below makes a
  // repeated call harmless.
  if (a.previewOk) {
    StopSound(a.previewSnd);
    UnloadSound(a.previewSnd);
  }
  a.previewSnd = Sound{};
  a.previewOk = 0;
  a.previewName[0] = 0;
}

// ---- Imports ----

void import_file_ex(const char *path, int place) {
  const bool picture = IsFileExtension(path, ".png;.jpg;.jpeg;.bmp;.tga");
  const char *folder = picture ? "images" : IsFileExtension(path, ".ogg;.mp3;.wav;.flac") ? "sounds" : nullptr;
  if (!folder) {
    note(CON_INFO, "%s: Vek can import .glb, .gltf, .obj, images and sounds.", file_name(path));
    return;
  }
  if (!game_dir()) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  // The same bytes under the same name are reused; a different file never replaces one that
  // the game's objects already show.
  char rel[1024];
  // rel receives the copy's path inside the game, whose name can differ from the source
  // ("hat-2.png" for "hat.png"). Everything after this uses rel.
  if (game_import_copy(path, folder, rel, sizeof rel) != 1) {
    note(CON_ERROR, "Couldn't copy %s", path);
    return;
  }
  if (place && engine_is_2d() && picture) place_sprite(rel);
  else note(CON_INFO, "Copied %s into %s/ - pick it from an image or sound property.", file_name(rel), folder);
}

void import_model(const char *path, int place) {
  if (!game_dir()) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  char rel[1024], msg[400];
  if (!gltf_copy_import(path, game_dir(), rel, sizeof rel, msg, sizeof msg)) {
    con_add(CON_ERROR, msg);
    return;
  }
  if (place) {
    char stem[300];
    // The object is named after the picked file, while its MeshId points at the copy in rel.
    stem_of(path, stem, sizeof stem);
    place_model(rel, stem);
  } else {
    note(CON_INFO, "Copied %s into the game (%s).", file_name(path), rel);
  }
}

void pick_and_import() {
  if (!game_dir()) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  char path[1024];
  if (!plat_pick_file("Import a 3D model", "3D models (.glb .gltf .obj)|*.glb;*.gltf;*.obj|All files|*.*", path,
                      sizeof path)) {
    con_add(CON_INFO, "Tip: you can also drag .glb, .gltf or .obj files onto the Studio window.");
    return;
  }
  // The dialog also offers all files, so a non-model can arrive here; import_file_ex sorts it out
  // or reports it. The new file appears in the list with the tab's next timed scan.
  if (gltf_is_model_file(path)) import_model(path, 1);
  else import_file_ex(path, 1);
}

// ---- Placement ----

void place_model(const char *path, const char *name) {
  Model *model = asset_model(path);
  const BoundingBox b = asset_model_bounds(path);
  float ext[3] = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
  // A model whose bounds are not finite would give NaN sizes.
  if (!model || !std::isfinite(ext[0]) || !std::isfinite(ext[1]) || !std::isfinite(ext[2])) {
    note(CON_ERROR, "%s is in the game folder, but Vek couldn't read it.", path);
    return;
  }
  // Tiny and huge models (units of metres or millimetres) come in at a size one can see.
  const float c = std::max({ext[0], ext[1], ext[2]});
  // Scales the largest side to 8 and keeps the proportions: 0.2 x 0.4 x 0.1 is multiplied by 20
  // into 4 x 8 x 2. The lower bound keeps an empty or almost empty box from dividing by zero.
  if ((c < 0.5f && c > 0.000001f) || c > 2000)
    for (float &e : ext) e *= 8 / c;

  // Comes after the checks, so an unreadable model adds no undo step, and before the first change
  // to the world.
  undo_push();
  Instance *parent = model_parent();
  Instance *root = nullptr;
  bool body = false;
  if (parent != g_engine.workspace) {
    root = inst_find_child(parent, "HumanoidRootPart");
    if (root && !root->is_part) root = nullptr;
    // The mesh becomes a character body when its parent has a root part and a Humanoid and the
    // model is skinned; otherwise it is an ordinary MeshPart.
    body = root && inst_find_class(parent, "Humanoid") && skin_is_skinned(model);
  }
  Instance *mp = studio_new("MeshPart", parent, name);
  if (!mp) return;
  set_text_prop(mp, "MeshId", path);
  // A flat model, such as a plane with no height, still gets a thickness of 0.05.
  for (int k = 0; k < 3; k++) mp->size[k] = std::max(ext[k], 0.05f);
  if (body) {
    // Bodies are brought to a height of 5.6: a size of 1 x 2.8 x 0.5 has k = 2 and becomes 2 x 5.6
    // x 1.
    const float k = 5.6f / std::max(mp->size[1], 0.01f);
    for (float &s : mp->size) s *= k;
    mp->can_collide = 0;
  }
  // Anchored when placed straight in the workspace, loose inside a Model or Folder; a body takes
  // its root's setting further down.
  mp->anchored = parent == g_engine.workspace;
  if (root) {
    memcpy(mp->position, root->position, sizeof mp->position);
  } else {
    Vector3 p = spawn_point(mp->size[1]);
    mp->position[0] = p.x, mp->position[1] = p.y, mp->position[2] = p.z;
  }
  if (!body) {
    select_inst(mp);
    note(CON_INFO, "Added %s as a MeshPart.", path);
    return;
  }
  mp->anchored = root->anchored;
  // Puts the underside 3 units below the root's centre: with the root at height 10 and a size of
  // 5.6 the centre lands at 10 - 3 + 2.8 = 9.8.
  mp->position[1] = root->position[1] - 3 + mp->size[1] / 2;
  // A character kept outside the workspace gets no weld.
  if (inside_world(parent)) {
    // The body follows the root part that the character controller moves.
    if (Instance *weld = studio_new("WeldConstraint", mp, "BodyWeld")) {
      studio_set_ref(weld, prop_slot(weld, prop_intern("Part0")), root);
      studio_set_ref(weld, prop_slot(weld, prop_intern("Part1")), mp);
    }
  }
  select_inst(mp);
  char clips[400];
  // An error or an empty result must still leave text in clips, because the message below prints
  // it.
  if (skin_clip_names(path, clips, sizeof clips) <= 0 || !clips[0]) snprintf(clips, sizeof clips, "(none)");
  note(CON_INFO,
       "Added %s as this character's body. Its animations: %s. Idle, walk, run, jump and fall play by "
       "themselves; play any other with an Animation whose AnimationId is \"#Name\". Delete the blocky "
       "Head/Torso/arm/leg parts if there are any.",
       path, clips);
}

void place_sprite(const char *path) {
  undo_push();
  char name[100];
  stem_of(path, name, sizeof name);
  Instance *sp = studio_new("Sprite", g_engine.workspace, name);
  if (!sp) return;
  set_text_prop(sp, "Image", path);
  Texture2D *tex = asset_texture(path);
  // The new Sprite's own height serves until the picture's size is known; spawn_point needs the
  // final one, so it is called after the sizing.
  float height = sp->size[1];
  if (tex && tex->width > 0 && tex->height > 0) {
    // The sprite is 4 units tall and as wide as the picture's proportions ask: 200 x 100 gives 8 x
    // 4. Starting with 4.0f keeps the division in floating point.
    sp->size[0] = 4.0f * tex->width / tex->height;
    sp->size[1] = height = 4;
  }
  Vector3 p = spawn_point(height);
  sp->position[0] = p.x, sp->position[1] = p.y, sp->position[2] = p.z;
  select_inst(sp);
  note(CON_INFO, "Added %s as a Sprite.", path);
}

void drop_asset_in_world() {
  const char *path = g_studio.assetDrag;
  const char *fname = file_name(path);
  char name[100];
  stem_of(path, name, sizeof name);
  float dist = 1e30f;
  switch (asset_kind(path)) {
  case 0: {
    if (engine_is_2d()) {
      place_sprite(path);
      return;
    }
    Instance *part = part_under_mouse(&dist);
    if (!part) {
      con_add(CON_INFO, "Drop a picture on a part to put it on that part (as a Decal).");
      return;
    }
    const int face = face_at(part, mouse_hit(dist));
    undo_push();
    Instance *decal = studio_new("Decal", part, name);
    if (!decal) return;
    set_text_prop(decal, "Texture", path);
    set_num_prop(decal, "Face", face);
    select_inst(decal);
    note(CON_INFO, "Put %s on %s as a Decal.", fname, part->name);
    return;
  }
  case 1: {
    Instance *parent = part_under_mouse(&dist);
    // A drop on empty space, or on something that should not hold a Sound, puts it in the
    // workspace.
    if (!parent || parent->internal || !parent->parent || parent == g_engine.game) parent = g_engine.workspace;
    undo_push();
    Instance *snd = studio_new("Sound", parent, name);
    if (!snd) return;
    set_text_prop(snd, "SoundId", path);
    select_inst(snd);
    note(CON_INFO, "Added a Sound playing %s to %s.", fname, parent->name);
    return;
  }
  case 2: place_model(path, name); return;
  case 3: {
    // The pick is made before the copy exists, so the ray cannot hit the copy itself.
    Instance *part = part_under_mouse(&dist);
    undo_push();
    Instance *copy = spawn_prefab(name, g_engine.workspace);
    if (!copy) return;
    Vector3 at = part && !engine_is_2d() ? mouse_hit(dist) : spawn_point(0);
    float mn[3], mx[3];
    int found = 0;
    bounds_rec(copy, mn, mx, &found);
    // The copy is built first and measured where it stands, then moved by the difference. A prefab
    // without parts has no bounds and stays put.
    if (found) {
      // The copy stands centred on the rounded point, its bottom at the point's height.
      const float d[3] = {std::round(at.x) - (mn[0] + mx[0]) / 2, at.y - mn[1], std::round(at.z) - (mn[2] + mx[2]) / 2};
      // For a point (3.4, 2, -1.6) and bounds from (0, 0, 0) to (4, 6, 2) the shift is (1, 2, -3):
      // the centre lands on x 3, z -2 and the bottom at height 2.
      shift_parts(copy, d);
    }
    select_inst(copy);
    note(CON_INFO, "Placed a copy of the prefab %s.", name);
    return;
  }
  default: note(CON_INFO, "Vek doesn't know what to do with %s in the world.", fname); return;
  }
}

// ---- The frame's drag and dropped files ----

void asset_drag_step() {
  StudioState &s = g_studio;
  const bool down = IsMouseButtonDown(MOUSE_BUTTON_LEFT);
  const Vector2 m = GetMousePosition();
  // The pressed index is checked against the list again, since a rescan between press and movement
  // may have shortened it.
  if (down && s.assetPressed >= 0 && !s.assetDragging && s.assetPressed < g_assets.nAssets) {
    const float dx = m.x - s.assetPress.x, dy = m.y - s.assetPress.y;
    // Compares squares, which saves a root: a move of (4, 4) gives 32 and stays a click, (4, 5)
    // gives 41 and starts the drag.
    if (dx * dx + dy * dy > 6 * 6) {
      s.assetDragging = 1, s.assetDropped = 0;
      // The path is copied, so a rescan during the drag cannot change what is being carried.
      snprintf(s.assetDrag, sizeof s.assetDrag, "%s", g_assets.assets[s.assetPressed].path);
    }
  }
  if (down) {
    if (s.assetDragging) SetMouseCursor(MOUSE_CURSOR_POINTING_HAND);
    return;
  }
  if (s.assetDragging) {
    SetMouseCursor(MOUSE_CURSOR_DEFAULT);
    // assetDropped, when set during the drag, keeps the file from also landing in the world.
    if (!s.assetDropped && CheckCollisionPointRec(m, s.viewRect) && !editor_showing() && g_engine.game)
      drop_asset_in_world();
  }
  // Runs on every frame with the button up, also after a plain click, so an old press cannot start
  // a drag later. It has to follow the drop, which reads assetDrag.
  s.assetDragging = 0;
  s.assetPressed = -1;
  s.assetDrag[0] = 0;
}

void asset_drag_label() {
  const StudioState &s = g_studio;
  if (!s.assetDragging) return;
  const Vector2 m = GetMousePosition();
  const char *name = file_name(s.assetDrag);
  DrawRectangleRec({m.x + 14, m.y + 10, ui_text_w(name, 14) + 16, 24}, Color{12, 80, 132, 230});
  ui_text(name, m.x + 22, m.y + 14, 14, Color{222, 222, 222, 255});
}

void asset_drop_files() {
  if (!IsFileDropped()) return;
  FilePathList dropped = LoadDroppedFiles();
  for (unsigned i = 0; i < dropped.count; i++) {
    if (gltf_is_model_file(dropped.paths[i])) import_model(dropped.paths[i], 1);
    else import_file_ex(dropped.paths[i], 1);
  }
  // The paths belong to the dropped list, so it is released after the last import; one scan then
  // covers the whole batch.
  UnloadDroppedFiles(dropped);
  list_assets();
}
