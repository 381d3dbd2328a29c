// vekexport_apk.cpp - vekexport GAME apk: the game as a signed Android package, made in exports/
// under the working directory from the template vekgame.apk there, with the user's signing key.
#include "vekexport.h"

#include "apk.h"
#include "exporter.h"

#include "console.h"
#include "startup.h"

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
  struct stat st;
  const std::string runtime = stat("runtime", &st) == 0 && S_ISDIR(st.st_mode) ? "runtime" : VEK_BUILT_RUNTIME_DIR;
  if (!engine_init_edit(game, runtime.c_str())) {
    fprintf(stderr, "vekexport: %s didn't open\n", game);
    engine_shutdown();
    return 1;
  }
  g_export_show_folder = 0;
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
  return g_failed || stat(target.c_str(), &st) != 0 ? 1 : 0;
}
