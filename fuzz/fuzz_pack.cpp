// fuzz_pack.cpp - libFuzzer target: the game pack reader on arbitrary host files and indexes.
//
// Every input is mounted twice: once as a whole host file, and once as a plain pack body
// ([u32 index length][index][data]) that the harness scrambles and closes with a correct
// trailer, so that mutations reach the index reader without first having to match the
// keystream and the trailer's lengths. A mount either fails cleanly or gives a pack whose names
// are sorted, unique and normalised, never leave their folder, and whose files lie in the
// data without sharing bytes; every file reads back the same through vfs_peek and vfs_load.
//
// `fuzz_pack --write-seeds DIR` writes the seed corpus (packs made by the engine's writer, in
// both input forms) and exits.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "vfs.h"

namespace {

[[noreturn]] void fail(const char *what, const char *name) {
  std::fprintf(stderr, "pack reader fault: %s (%s)\n", what, name ? name : "");
  std::abort();
}

uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(std::string &s, uint64_t v) {
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

// An absolute name, a drive letter or a ".." step.
bool leaves_folder(const std::string &name) {
  if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return true;
  return ("/" + name + "/").find("/../") != std::string::npos;
}

// Checks a mounted pack against what a sound reader promises, then unmounts it.
void check_mounted(size_t input_size) {
  if (!vfs_mounted()) return;
  char **names = nullptr;
  int n = vfs_names(&names);
  if (n < 0 || names == nullptr) fail("names failed", nullptr);
  uint64_t total = 0;
  std::vector<std::pair<uintptr_t, size_t>> ranges;
  char normed[VFS_NAME_MAX];
  for (int i = 0; i < n; i++) {
    const char *name = names[i];
    if (i > 0 && std::strcmp(names[i - 1], name) >= 0) fail("names not sorted and unique", name);
    if (std::strcmp(vfs_norm(name, normed), name) != 0) fail("name not normalised", name);
    if (leaves_folder(name)) fail("name leaves its folder", name);
    size_t plen = 0, llen = 0;
    const unsigned char *p = vfs_peek(name, &plen);
    char *l = vfs_load(name, &llen);
    if (p == nullptr || l == nullptr) fail("listed name not readable", name);
    if (plen != llen || std::memcmp(p, l, plen) != 0 || l[llen] != 0) fail("peek and load differ", name);
    std::free(l);
    if (!vfs_exists(name)) fail("listed name does not exist", name);
    total += plen;
    if (plen > 0) ranges.emplace_back((uintptr_t)p, plen);
  }
  // Files never share bytes, so together they fit in the input.
  if (total > input_size) fail("files larger than the input", nullptr);
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); i++) {
    if (ranges[i - 1].first + ranges[i - 1].second > ranges[i].first) fail("files overlap", nullptr);
  }
  if (n > 0) {
    // Listing the first name's folder finds it.
    std::string first = names[0];
    size_t slash = first.rfind('/');
    if (slash != std::string::npos) {
      char **rests = nullptr;
      int m = vfs_list(first.substr(0, slash).c_str(), "", &rests);
      bool found = false;
      for (int i = 0; i < m; i++) found = found || first.compare(slash + 1, std::string::npos, rests[i]) == 0;
      vfs_free_names(rests, m);
      if (!found) fail("listing misses a file", first.c_str());
    }
  }
  vfs_free_names(names, n);
  vfs_unmount();
}

// The plain body form of a pack: scrambled here and given a trailer with base 0.
std::string close_plain(const uint8_t *data, size_t size) {
  uint32_t ilen = get32(data);
  size_t rest = size - 4;
  if (ilen > rest) ilen = (uint32_t)rest;
  std::string body((const char *)data + 4 + ilen, rest - ilen); // the files' data
  size_t dlen = body.size();
  body.append((const char *)data + 4, ilen);                  // then the index
  vfs_scramble((unsigned char *)body.data(), body.size(), 0);
  put32(body, dlen);
  put32(body, ilen);
  put32(body, 0);
  put32(body, 0);
  put32(body, VFS_VERSION);
  body += "VEKPACK1";
  return body;
}

// Turns a whole host file with a valid pack into the plain body form.
std::string open_plain(const std::string &file) {
  const uint8_t *t = (const uint8_t *)file.data() + file.size() - VFS_TRAILER_SIZE;
  uint32_t ioff = get32(t), ilen = get32(t + 4);
  uint64_t base = get32(t + 8) | (uint64_t)get32(t + 12) << 32;
  std::string body = file.substr(base, (size_t)ioff + ilen);
  vfs_scramble((unsigned char *)body.data(), body.size(), 0);
  std::string out;
  put32(out, ilen);
  return out + body.substr(ioff) + body.substr(0, ioff);
}

void write_seeds(const char *dir) {
  struct Seed {
    const char *host;
    std::vector<std::pair<const char *, std::string>> files;
  };
  std::vector<Seed> seeds = {
      {"", {}},
      {"HOST", {{"game/World.json", "{\"World\": []}"}, {"game/empty.txt", ""}, {"runtime/prelude.vek", "-- prelude"}}},
      {"\x7f" "ELF", {{"game/ServerScripts/a.vek", "print(1)"}, {"game/ServerScripts/B.vek", "print(2)"},
                      {"game/ServerScripts/sub/c.vek", "x"}, {"game/x.bin", std::string("\0\1\2\3", 4)}}},
  };
  std::string src = std::string(dir) + "/source.tmp";
  int k = 0;
  for (const Seed &s : seeds) {
    std::string path = std::string(dir) + "/raw" + std::to_string(k);
    FILE *f = std::fopen(path.c_str(), "w+b");
    if (f == nullptr) fail("can't write seed", path.c_str());
    std::fputs(s.host, f);
    std::vector<std::string> srcs;
    std::vector<const char *> sp, np;
    for (size_t i = 0; i < s.files.size(); i++) {
      srcs.push_back(src + std::to_string(i));
      FILE *g = std::fopen(srcs.back().c_str(), "wb");
      if (g == nullptr) fail("can't write seed", srcs.back().c_str());
      std::fwrite(s.files[i].second.data(), 1, s.files[i].second.size(), g);
      std::fclose(g);
    }
    for (size_t i = 0; i < s.files.size(); i++) {
      sp.push_back(srcs[i].c_str());
      np.push_back(s.files[i].first);
    }
    char err[300];
    if (!vfs_append_pack(f, sp.data(), np.data(), (int)sp.size(), err, sizeof err)) fail(err, path.c_str());
    std::fseek(f, 0, SEEK_END);
    std::string file(std::ftell(f), '\0');
    std::rewind(f);
    if (std::fread(file.data(), 1, file.size(), f) != file.size()) fail("can't read seed back", path.c_str());
    std::fclose(f);
    for (const std::string &p : srcs) std::remove(p.c_str());
    fuzz_write_seed(dir, "plain" + std::to_string(k++), open_plain(file));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_seeds_option(*argc, *argv, write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vfs_mount_bytes(data, size);
  check_mounted(size);
  if (size >= 4) {
    std::string file = close_plain(data, size);
    if (!vfs_mount_bytes((const unsigned char *)file.data(), file.size())) {
      // The harness's own trailer is always right, so only the index can be at fault; an
      // index of just a zero count must then mount.
      if (size == 8 && get32(data) == 4 && get32(data + 4) == 0) fail("an empty index was refused", nullptr);
    }
    check_mounted(size);
  }
  return 0;
}
