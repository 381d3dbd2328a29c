// link.cpp - The engine's side of the studio link files.
#include "program.h"

#include "console.h"

#include <string>

void link_start() {
  if (g_app.opt.studio) con_add(1, "vekengine: the studio link is not built yet");
}
void link_frame(float, float, float) {}
void link_console(int, const char *) {}
void link_stop() {}
int link_join_local(std::string *err) {
  *err = "joining a local test is not built yet";
  return 0;
}
int link_host_start(std::string *err) {
  *err = "hosting from the studio is not built yet";
  return 0;
}
