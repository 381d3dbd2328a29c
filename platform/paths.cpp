// paths.cpp - Where the runtime folder is, seen from the game path and the program's own path;
// the per-user folder of the programs with a window.
#include "paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Everything up to and including the last '/' or '\\'; empty when there is none.
std::string folder_prefix(const char *path) {
  std::string s = path ? path : "";
  size_t at = s.find_last_of("/\\");
  return at == std::string::npos ? std::string() : s.substr(0, at + 1);
}

// Makes the folder unless it is there; 1 when it is a folder afterwards.
bool make_dir(const std::string &p) { return (mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) && is_dir(p); }

} // namespace

std::string plat_runtime_dir(const char *game_path, const char *argv0) {
  std::string beside = folder_prefix(game_path) + "runtime";
  if (is_dir(beside)) return beside;
  std::string prog = folder_prefix(argv0);
  if (exists("runtime") || prog.empty()) return "runtime";
  std::string mine = prog + "runtime";
  return exists(mine) ? mine : "runtime";
}

int plat_user_dir_default() {
  const char *set = getenv("VEK_USER_DIR");
  if (set && *set) return is_dir(set) ? 1 : 0;
  const char *xdg = getenv("XDG_DATA_HOME"), *home = getenv("HOME");
  std::string data;
  if (xdg && xdg[0] == '/') {
    data = xdg;
  } else if (home && *home) {
    // ~/.local/share, each level made when missing.
    if (!make_dir(std::string(home) + "/.local")) return 0;
    data = std::string(home) + "/.local/share";
  } else {
    return 0;
  }
  std::string dir = data + "/Vek";
  // A per-user folder longer than the per-user files allow would be ignored: keep the working
  // directory then.
  if (dir.size() >= 400 || !make_dir(data) || !make_dir(dir)) return 0;
  setenv("VEK_USER_DIR", dir.c_str(), 1);
  return 1;
}
