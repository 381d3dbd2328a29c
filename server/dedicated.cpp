// dedicated.cpp - The dedicated server's command line, hosting driver and frame loop.
#include <cstdio>

#include "server.h"

int server_main(int, char **, int) {
  // Hosting needs the multiplayer code, which is not built yet; say so rather than pretend.
  fprintf(stderr, "vekserver: the dedicated server is not built yet (run it under another name for the headless harness)\n");
  return 1;
}
