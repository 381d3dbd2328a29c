// main.cpp - vekstudio, the editor in which an author makes a game.
#include "selftest.h"
#include "studio.h"

int main(int argc, char **argv) {
  if (!studio_start(argc, argv)) return 1;
  while (studio_frame()) {
  }
  studio_shutdown();
  // A self-test ends with 1 unless every check passed and its log was written.
  return selftest_status();
}
