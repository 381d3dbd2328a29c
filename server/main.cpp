// main.cpp - vekserver's entry: a dedicated server under its own name, else the headless harness.
#include <csignal>
#include <cstring>

#include "server.h"

int main(int argc, char **argv) {
  // Writing to a peer that went away must never end the process.
  signal(SIGPIPE, SIG_IGN);
  const char *base = argc > 0 ? argv[0] : "";
  for (const char *p = base; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  if (!strncmp(base, "vekserver", 9)) return server_main(argc, argv, 1);
  if (argc > 1 && !strcmp(argv[1], "--server")) return server_main(argc, argv, 2);
  return harness_main(argc, argv);
}
