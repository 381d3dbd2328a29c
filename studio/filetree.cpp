// filetree.cpp - The recursive file lister: every plain file below a folder, as the asset list
// and the game exports read a game.
#include "assetfiles.h"

#include "files.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNamesMax = 512;   // names of one folder level
constexpr size_t kPathMax = 899; // longest path listed or walked into

// Deleted scripts are set aside as "<name>.deleted": they are not part of the game.
bool set_aside(const char *name) {
  size_t n = strlen(name);
  return n > 8 && strcmp(name + n - 8, ".deleted") == 0;
}

bool append(char ***list, int *count, const std::string &path) {
  char *copy = strdup(path.c_str());
  if (!copy) return false;
  char **grown = (char **)realloc(*list, sizeof(char *) * (size_t)(*count + 1));
  if (!grown) {
    free(copy);
    return false;
  }
  *list = grown;
  (*list)[(*count)++] = copy;
  return true;
}

} // namespace

int list_tree(const char *folder, char ***list, int *count) {
  // The platform's lists hold no symbolic links, so a link never leads the walk out of the game
  // or back into a parent. A path that does not fit is left out whole: a cut one names another
  // file.
  std::unique_ptr<PlatName[]> names(new PlatName[kNamesMax]);
  const std::string base = folder;
  int n = plat_list_files(folder, names.get(), kNamesMax);
  for (int i = 0; i < n; i++) {
    if (set_aside(names[i])) continue;
    std::string path = base + "/" + names[i];
    if (path.size() > kPathMax) continue;
    if (!append(list, count, path)) return 0;
  }
  // The slots are filled again by every level below, so this level's folder names are kept apart.
  n = plat_list_dirs(folder, names.get(), kNamesMax);
  std::vector<std::string> dirs(names.get(), names.get() + n);
  for (const std::string &d : dirs) {
    std::string path = base + "/" + d;
    if (path.size() > kPathMax) continue;
    if (!list_tree(path.c_str(), list, count)) return 0;
  }
  return 1;
}
