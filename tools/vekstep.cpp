// vekstep.cpp - Development tool: runs a scene file through the physics step and prints the
// moving parts after every frame.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simscene.h"
#include "simstate.h" // g_sim.reference

int main(int argc, char **argv) {
  // --reference steps the contacts with the plain all-pairs scan, to compare traces with.
  if (argc > 1 && std::string(argv[1]) == "--reference") {
    g_sim.reference = 1;
    argv++;
    argc--;
  }
  if (argc < 2 || argc > 3) {
    fputs("usage: vekstep [--reference] SCENE [FRAMES]\n"
          "Runs the scene (see tools/simscene.h for its format) and prints, after every frame,\n"
          "each moving part's position, orientation and velocity, or the printed properties.\n",
          stderr);
    return 1;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "vekstep: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  Scene sc;
  std::string err;
  if (!scene_load(&sc, text.c_str(), &err)) {
    fprintf(stderr, "vekstep: %s: %s\n", argv[1], err.c_str());
    scene_free(&sc);
    return 1;
  }
  int frames = argc == 3 ? atoi(argv[2]) : sc.frames;
  for (int i = 1; i <= frames; i++) {
    scene_step(&sc, i);
    fputs(scene_report(&sc, i).c_str(), stdout);
  }
  scene_free(&sc);
  return 0;
}
