// main.cpp - vekstudio, the editor in which an author makes a game.
#include "studio.h"

int main(int argc, char **argv) {
  if (!studio_start(argc, argv)) return 1;
  while (studio_frame()) {
  }
  studio_shutdown();
  return 0;
}
