// vekexport.cpp - Runs one export of a game without a window (a development tool): the model of a
// subtree as GLB, the game as an executable or beside one, or as an Android package.
#include "vekexport.h"

#include <cstdio>
#include <cstring>

static int usage() {
  fprintf(stderr, "usage: vekexport GAME glb [NAME]\n"
                  "       vekexport GAME exe|folder|apk\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const char *game = argv[1], *kind = argv[2];
  if (!strcmp(kind, "glb") && argc <= 4) return vekexport_glb(game, argc == 4 ? argv[3] : nullptr);
  if (argc != 3) return usage();
  if (!strcmp(kind, "exe")) return vekexport_exe(game, 0);
  if (!strcmp(kind, "folder")) return vekexport_exe(game, 1);
  if (!strcmp(kind, "apk")) return vekexport_apk(game);
  return usage();
}
