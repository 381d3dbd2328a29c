// fuzz_seeds.h - What the fuzz targets that make their own seed corpus share: the
// `TARGET --write-seeds DIR` command line their build runs, and writing one seed file.
//
// The seeds are made by the engine's own writers each time a target is built, so they follow the
// formats as they change; a seed that cannot be written stops the build rather than leaving a
// thinner corpus behind without a word.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// When the command line is `TARGET --write-seeds DIR`: makes DIR (an existing one is kept), calls
// write_seeds(DIR) and exits with status 0. Any other command line returns, for libFuzzer to run.
inline void fuzz_seeds_option(int argc, char **argv, void (*write_seeds)(const char *dir)) {
  if (argc != 3 || std::strcmp(argv[1], "--write-seeds") != 0) return;
  mkdir(argv[2], 0755);
  write_seeds(argv[2]);
  std::exit(0);
}

// Writes size bytes as the seed dir/name. Can't fail: a seed that cannot be written whole ends
// the program with the path on stderr.
inline void fuzz_write_seed(const std::string &dir, const std::string &name, const void *bytes, size_t size) {
  const std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  bool whole = f && std::fwrite(bytes, 1, size, f) == size;
  if (f && std::fclose(f) != 0) whole = false;
  if (!whole) {
    std::fprintf(stderr, "can't write the fuzz seed %s\n", path.c_str());
    std::exit(1);
  }
}
inline void fuzz_write_seed(const std::string &dir, const std::string &name, const std::string &bytes) {
  fuzz_write_seed(dir, name, bytes.data(), bytes.size());
}
