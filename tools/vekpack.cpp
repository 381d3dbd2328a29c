// vekpack.cpp - Development tool: appends a game pack of a folder to a file, or lists a file's pack.
//
//   vekpack OUTPUT FOLDER [PREFIX]  appends a pack of every file below FOLDER to OUTPUT (created
//                                   when missing), each named PREFIX/path-below-FOLDER
//   vekpack -l FILE                 lists the names and sizes in the pack appended to FILE
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vfs.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: vekpack OUTPUT FOLDER [PREFIX]\n       vekpack -l FILE\n");
  return 2;
}

int list_pack(const char *file) {
  if (!vfs_mount_file(file)) {
    std::fprintf(stderr, "vekpack: %s holds no game pack\n", file);
    return 1;
  }
  char **names = nullptr;
  int n = vfs_names(&names);
  for (int i = 0; i < n; i++) {
    size_t size = 0;
    vfs_peek(names[i], &size);
    std::printf("%10zu %s\n", size, names[i]);
  }
  vfs_free_names(names, n);
  vfs_unmount();
  return 0;
}

int make_pack(const char *out, const char *folder, const char *prefix) {
  std::error_code ec;
  std::vector<std::string> rel;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) rel.push_back(fs::relative(it->path(), folder, ec).generic_string());
  }
  if (ec) {
    std::fprintf(stderr, "vekpack: can't list %s: %s\n", folder, ec.message().c_str());
    return 1;
  }
  std::sort(rel.begin(), rel.end());
  std::vector<std::string> sources, names;
  for (const std::string &r : rel) {
    sources.push_back((fs::path(folder) / r).string());
    names.push_back(prefix != nullptr && *prefix ? std::string(prefix) + "/" + r : r);
  }
  std::vector<const char *> sp, np;
  for (size_t i = 0; i < rel.size(); i++) {
    sp.push_back(sources[i].c_str());
    np.push_back(names[i].c_str());
  }
  FILE *f = std::fopen(out, fs::exists(out) ? "r+b" : "w+b");
  if (f == nullptr) {
    std::fprintf(stderr, "vekpack: can't open %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  char err[300];
  int ok = vfs_append_pack(f, sp.data(), np.data(), (int)sp.size(), err, sizeof err);
  if (std::fclose(f) != 0 && ok) {
    std::snprintf(err, sizeof err, "Couldn't write the .exe");
    ok = 0;
  }
  if (!ok) {
    std::fprintf(stderr, "vekpack: %s\n", err);
    return 1;
  }
  std::printf("packed %zu files into %s\n", rel.size(), out);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "-l") == 0) return list_pack(argv[2]);
  if (argc == 3 || argc == 4) return make_pack(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  return usage();
}
