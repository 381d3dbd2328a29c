// program.cpp - The vekengine program: start, one frame, stop.
#include "program.h"

#include <cstdio>

AppState g_app;

const char *const kAppUsage = "usage: vekengine GAME [--studio [--host NAME [--local-test]]] | GAME --join-local NAME\n";

int app_parse(int, char **, int, AppOptions *, std::string *err) {
  *err = "vekengine is not built yet";
  return 0;
}
int app_perm_mode(const AppOptions &) { return 1; }
int app_test_setup(std::string *) { return 1; }
void app_test_input(long) {}
void app_test_after_draw(long) {}
void app_test_log(const char *, ...) {}
void app_test_finish() {}
int app_start() { return 0; }
void app_frame() {}
void app_stop() {}

int app_main(int, char **) {
  fprintf(stderr, "vekengine: not built yet\n");
  return 1;
}
