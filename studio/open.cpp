// open.cpp - The small operations that join the shell to the script editor, the 3D modeler and
// the parts' exporter: opening a script's file at a line, opening the modeler, keeping the
// MeshParts that use an edited model in proportion, and exporting the selection as a .glb file.
#include "studio.h"
#include "assetfiles.h"

#include "assets.h" // asset_model, asset_model_bounds, asset_model_forget
#include "console.h"
#include "editor.h"
#include "files.h"    // plat_mkdir, plat_open_folder
#include "gltf_io.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "modeler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kNoGame = "Open or create a game first.";

bool inside(const Instance *x, const Instance *anc) {
  for (; x; x = x->parent)
    if (x == anc) return true;
  return false;
}

bool finite_box(const float b[6]) {
  for (int k = 0; k < 6; k++)
    if (!std::isfinite(b[k])) return false;
  return true;
}

// The model the modeler was opened on and its bounds at that moment.
struct ModelerOpened {
  std::string path;
  float bounds[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
};
ModelerOpened g_modelerOpened;

// The bounds of a game model file (min x, y, z, max x, y, z) as the asset cache loads it; not
// finite when the file cannot be loaded, so that no user is resized from a made-up box.
void model_bounds(const char *path, float out[6]) {
  if (!asset_model(path)) {
    for (int k = 0; k < 6; k++) out[k] = NAN;
    return;
  }
  const BoundingBox b = asset_model_bounds(path);
  const float v[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
  memcpy(out, v, sizeof v);
}

} // namespace

int open_script_at(Instance *script, int line) {
  if (!g_engine.game) {
    con_add(CON_INFO, kNoGame);
    return 0;
  }
  if (!script) return 0;
  char msg[400];
  // The path comes from the world file: only one that stays inside the game folder is opened
  // (or made).
  if (!script->source[0] || !game_rel_path_ok(script->source)) {
    if (!script->source[0])
      snprintf(msg, sizeof msg, "The script %s has no file, so it wasn't opened.", script->name);
    else
      snprintf(msg, sizeof msg, "The script %s names the file \"%s\", which is not inside the game folder, so it wasn't opened.",
               script->name, script->source);
    con_add(CON_ERROR, msg);
    return 0;
  }
  const std::string path = std::string(engine_gamedir() ? engine_gamedir() : ".") + "/" + script->source;
  // A script whose file is missing gets an empty one, so the editor always has a file to open.
  if (FILE *f = fopen(path.c_str(), "ab")) fclose(f);
  int shown = editor_open(path.c_str(), script->name, line);
  g_studio.activeField = -1;
  return shown;
}

void open_modeler(Instance *inst) {
  if (!g_engine.game) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  static const int meshId = prop_intern("MeshId");
  const char *mesh = inst && inst->is_part && strcmp(inst->class_name, "MeshPart") == 0 ? P_str(inst, meshId) : "";
  char err[300] = "";
  const Font font = g_studio.font.texture.id ? g_studio.font : GetFontDefault();
  if (!modeler_open(engine_gamedir() ? engine_gamedir() : ".", mesh, font, 15, err, sizeof err)) {
    con_add(CON_ERROR, err);
    return;
  }
  g_modelerOpened = ModelerOpened{};
  char msg[500];
  if (mesh[0]) {
    // The bounds the model has now, before Done writes it again: its users are resized from
    // these to the saved model's.
    g_modelerOpened.path = mesh;
    model_bounds(mesh, g_modelerOpened.bounds);
    snprintf(msg, sizeof msg, "Editing %s in the 3D Model view. Done saves it (every MeshPart using it changes).", mesh);
  } else {
    snprintf(msg, sizeof msg, "The 3D Model view: right-click for shapes and tools. Done puts it in your game.");
  }
  con_add(CON_INFO, msg);
}

void modeler_saved(const char *path, int isNew) {
  if (isNew) {
    // A fresh look at the file: a model of that name may have been cached before.
    asset_model_forget(path);
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    place_model(path, name.c_str());
    if (g_sel.sel && g_sel.sel->is_part)
      for (float &c : g_sel.sel->color) c = 1;
    return;
  }
  float oldb[6], newb[6];
  for (float &v : oldb) v = NAN;
  if (g_modelerOpened.path == path) memcpy(oldb, g_modelerOpened.bounds, sizeof oldb);
  asset_model_forget(path);
  model_bounds(path, newb);
  undo_push();
  resize_users(g_engine.game, path, oldb, newb);
  char msg[400];
  snprintf(msg, sizeof msg, "Saved %s.", path);
  con_add(CON_INFO, msg);
}

int resize_users(Instance *root, const char *path, const float oldb[6], const float newb[6]) {
  if (!root || !path) return 0;
  if (!finite_box(oldb) || !finite_box(newb)) {
    char msg[400];
    snprintf(msg, sizeof msg, "The model %s couldn't be read, so the MeshParts using it keep their size.", path);
    con_add(CON_ERROR, msg);
    return 0;
  }
  static const int meshId = prop_intern("MeshId");
  int n = 0;
  inst_walk_from(root, [&](Instance *p) {
    if (!p->is_part || strcmp(p->class_name, "MeshPart") != 0 || strcmp(P_str(p, meshId), path) != 0) return;
    float size[3];
    for (int k = 0; k < 3; k++) {
      const double e0 = (double)oldb[k + 3] - oldb[k], e1 = (double)newb[k + 3] - newb[k];
      // A model flat in an axis gives that axis the new extent outright.
      const double v = e0 > 0.00001 ? p->size[k] * e1 / e0 : e1;
      size[k] = (float)std::max(v, 0.05);
    }
    // A size past what a float holds would make the part unusable: such a model is not read.
    if (!std::isfinite(size[0]) || !std::isfinite(size[1]) || !std::isfinite(size[2])) return;
    memcpy(p->size, size, sizeof size);
    n++;
  });
  return n;
}

Instance *export_choice(char *path, int size) {
  if (size > 0) path[0] = 0;
  Instance *world = g_engine.workspace;
  if (!g_engine.game || !world) return nullptr;
  Instance *pick = g_sel.sel && !g_sel.sel->destroyed && inside(g_sel.sel, world) ? g_sel.sel : world;
  char file[128];
  gltf_file_name(pick == world ? engine_gamename() : pick->name, file, sizeof file);
  snprintf(path, size, "exports/%s.glb", file);
  return pick;
}

void export_selection() {
  char path[200];
  Instance *pick = export_choice(path, sizeof path);
  if (!pick) {
    con_add(CON_INFO, kNoGame);
    return;
  }
  // A folder that can't be made shows as the export's own "Couldn't write".
  plat_mkdir("exports");
  char msg[400];
  if (!gltf_export(pick, path, msg, sizeof msg)) {
    con_add(CON_ERROR, msg);
    return;
  }
  char line[800];
  snprintf(line, sizeof line, "Exported %s (%s) to %s", pick->name, msg, path);
  con_add(CON_INFO, line);
  plat_open_folder("exports");
}
