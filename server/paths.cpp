// paths.cpp - Where the runtime folder is, seen from the game path and the program's own path.
#include <sys/stat.h>

#include <string>

#include "server.h"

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

} // namespace

std::string server_runtime_dir(const char *game_path, const char *argv0) {
  std::string beside = folder_prefix(game_path) + "runtime";
  if (is_dir(beside)) return beside;
  std::string prog = folder_prefix(argv0);
  if (exists("runtime") || prog.empty()) return "runtime";
  std::string mine = prog + "runtime";
  return exists(mine) ? mine : "runtime";
}
