// vekexport_apk.cpp - vekexport GAME apk: the game as a signed Android package, made in exports/
// under the working directory from the template vekgame.apk there, with the user's signing key.
#include "vekexport.h"

#include "apk.h"
#include "exporter.h"

#include "console.h"
#include "startup.h" // engine_shutdown

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_failed = 0;

// The export reports only through the console: an error there is the tool's failure.
void note_error(int level, const char *) {
  if (level == CON_ERROR) g_failed = 1;
}

} // namespace

int vekexport_apk(const char *game) {
  if (!vekexport_open_game(game)) return 1;
  g_failed = 0;
  g_con_hook = note_error;
  export_apk();
  g_con_hook = nullptr;
  const std::string target = std::string("exports/") + [] {
    char name[128];
    export_name(name);
    return std::string(name);
  }() + ".apk";
  engine_shutdown();
  struct stat st;
  return g_failed || stat(target.c_str(), &st) != 0 ? 1 : 0;
}
