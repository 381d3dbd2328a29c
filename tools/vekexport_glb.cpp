// vekexport_glb.cpp - vekexport GAME glb [NAME]: the game opened in edit mode without a window
// (nothing runs), World or the instance of that Name below it written as exports/<name>.glb in
// the working directory, as the studio's export of the selection writes it.
#include "vekexport.h"

#include "../platform/files.h"  // plat_mkdir
#include "gfx_test.h"           // gfx_set_backend
#include "gltf_io.h"
#include "instance.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int export_open_game(const char *name) {
  Instance *world = g_engine.workspace;
  if (!world) {
    fprintf(stderr, "vekexport: the game has no World\n");
    return 1;
  }
  Instance *root = name ? find_child(world, name, 1) : world;
  if (!root) {
    fprintf(stderr, "vekexport: nothing named %s in World\n", name);
    return 1;
  }
  char file[128];
  gltf_file_name(root == world ? engine_gamename() : root->name, file, sizeof file);
  const std::string path = std::string("exports/") + file + ".glb";
  plat_mkdir("exports");
  // MeshParts load their models through the presentation's cache; the capture backend gives the
  // meshes their ids without OpenGL or a window.
  gfx_set_backend(GFX_BACKEND_CAPTURE);
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(16, 16, "vekexport");
  char message[400];
  const int ok = gltf_export(root, path.c_str(), message, sizeof message);
  CloseWindow();
  if (!ok) {
    fprintf(stderr, "vekexport: %s\n", message);
    return 1;
  }
  printf("Exported %s (%s) to %s\n", root->name, message, path.c_str());
  return 0;
}

}  // namespace

int vekexport_glb(const char *game, const char *name) {
  if (!is_dir(game)) {
    fprintf(stderr, "vekexport: %s is not a game folder\n", game);
    return 1;
  }
  // The runtime beside the game when there is one (its prelude there), else the source tree's.
  std::string g = game;
  const size_t slash = g.find_last_of('/');
  const std::string beside = (slash == std::string::npos ? std::string() : g.substr(0, slash + 1)) + "runtime";
  struct stat st;
  const std::string runtime = stat((beside + "/prelude.vek").c_str(), &st) == 0 ? beside : VEK_BUILT_RUNTIME_DIR;
  if (!engine_init_edit(game, runtime.c_str()) || engine_open_failed()) {
    fprintf(stderr, "vekexport: %s could not be opened (see the messages above)\n", game);
    engine_shutdown();
    return 1;
  }
  const int status = export_open_game(name);
  engine_shutdown();
  return status;
}
