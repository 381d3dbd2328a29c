// vekexport_exe.cpp - vekexport GAME exe|folder: the game as one program carrying it, or as a
// program beside a copy of it, made in exports/ under the working directory.
#include "vekexport.h"

#include "exporter.h"

#include "startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int vekexport_open_game(const char *game) {
  // The runtime the export packs and copies is the working directory's, as for the studio; the
  // game is opened with it, or with the built tree's when there is none.
  struct stat st;
  const std::string runtime = stat("runtime", &st) == 0 && S_ISDIR(st.st_mode) ? "runtime" : VEK_BUILT_RUNTIME_DIR;
  if (!engine_init_edit(game, runtime.c_str())) {
    fprintf(stderr, "vekexport: %s didn't open\n", game);
    engine_shutdown();
    return 0;
  }
  g_export_show_folder = 0;
  return 1;
}

int vekexport_exe(const char *game, int folder) {
  if (!vekexport_open_game(game)) return 1;
  const int ok = folder ? export_folder(game) : export_packed(game);
  engine_shutdown();
  return ok ? 0 : 1;
}
