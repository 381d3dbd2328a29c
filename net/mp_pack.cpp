// mp_pack.cpp - The game's file set, its hash, the pack sent to joiners and the joiner's download.
#include <dirent.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "mp_internal.h"
#include "mp_wire.h"
#include "vfs.h"

// Files that must never leave this machine or that the multiplayer code itself writes.
static int private_file(const char *name) {
  size_t n = strlen(name);
  // The length test asks for at least one character between the two ends: "vek_a.txt" (9) is
  // private, "vek_.txt" (8) is not.
  if (!strncmp(name, "vek_", 4) && n > 8 && !strcmp(name + n - 4, ".txt")) return 1;
  return !strcmp(name, "mp_hostpack.tmp") || !strcmp(name, "mp_join.pack") || !strcmp(name, "World.backup.json");
}

// The slash after the root matters: without it "/games/ab" would pass as lying inside "/games/a".
static int inside(const std::string &path, const std::string &root) {
  return path == root || (path.size() > root.size() && !path.compare(0, root.size(), root) && path[root.size()] == '/');
}

// Appends every file below path; links are followed only when they stay inside root.
static void list_dir(const std::string &path, const std::string &prefix, const std::string &root, MpFileSet *set,
                     int depth) {
  // The limit also ends the walk when a link inside root leads back to one of its own parents.
  if (depth >= 9) return;
  DIR *d = opendir(path.c_str());
  if (!d) return;
  // The names are gathered and the directory closed before going deeper, so nested folders don't
  // each hold a handle open.
  std::vector<std::string> entries;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') entries.push_back(e->d_name);
  closedir(d);
  for (const std::string &name : entries) {
    std::string src = path + "/" + name, pname = prefix + "/" + name;
    if (src.size() > 1199 || pname.size() > 1199) continue;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      // On success stat replaces the link's own data in st with its target's, which the folder and
      // file tests below need. Broken links fail here and are skipped.
      if (!realpath(src.c_str(), real) || !inside(real, root) || stat(src.c_str(), &st) != 0) continue;
    }
    if (S_ISDIR(st.st_mode)) list_dir(src, pname, root, set, depth + 1);
    else if (S_ISREG(st.st_mode) && !private_file(name.c_str())) {
      set->paths.push_back(src);
      set->names.push_back(pname);
    }
  }
}

// inside compares against results of realpath, so the root has to be resolved the same way; a path
// that can't be resolved is used as given.
static std::string real_or_same(const char *path) {
  char real[PATH_MAX];
  return realpath(path, real) ? std::string(real) : std::string(path);
}

// paths[i] says where to load a file from and names[i] what it is called in the pack, so the two
// lists must grow together. With a mounted vfs both are the same and the folders aren't looked at.
// Otherwise only the runtime's .vek files are taken, followed by the game's own files.
int mp_file_set(const char *game_folder, const char *runtime_folder, MpFileSet *set) {
  *set = MpFileSet{};
  if (vfs_mounted()) {
    char **names = nullptr;
    int n = vfs_names(&names);
    for (int i = 0; i < n; i++) {
      set->paths.push_back(names[i]);
      set->names.push_back(names[i]);
    }
    if (names) vfs_free_names(names, n < 0 ? 0 : n);
    return n >= 0;
  }
  MpFileSet rt;
  list_dir(runtime_folder, "runtime", real_or_same(runtime_folder), &rt, 0);
  for (size_t i = 0; i < rt.names.size(); i++) {
    const std::string &nm = rt.names[i];
    if (nm.size() >= 4 && !nm.compare(nm.size() - 4, 4, ".vek")) {
      set->paths.push_back(rt.paths[i]);
      set->names.push_back(nm);
    }
  }
  list_dir(game_folder, "game", real_or_same(game_folder), set, 0);
  return 1;
}

// The files are sorted by name, because the order a directory lists them in can differ between
// machines. Each adds its name with the closing zero, an 8-byte length and its content; without
// these marks, moving bytes from one file to the next could leave the hash unchanged. host_hello
// compares the joiner's hash with the host's.
void mp_game_hash(const char *game_folder, const char *runtime_folder, uint8_t hash[32]) {
  mp_crypto_init();
  MpFileSet set;
  mp_file_set(game_folder, runtime_folder, &set);
  std::vector<size_t> order(set.names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return set.names[a] < set.names[b]; });
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  for (size_t i : order) {
    const std::string &nm = set.names[i];
    crypto_generichash_update(&st, (const uint8_t *)nm.c_str(), nm.size() + 1);
    size_t len = 0;
    char *data = vfs_load(set.paths[i].c_str(), &len);
    if (!data || len > UINT32_MAX) len = 0;
    uint8_t head[8] = {(uint8_t)len, (uint8_t)(len >> 8), (uint8_t)(len >> 16), (uint8_t)(len >> 24), 0, 0, 0, 0};
    crypto_generichash_update(&st, head, 8);
    if (len) crypto_generichash_update(&st, (const uint8_t *)data, len);
    free(data);
  }
  crypto_generichash_final(&st, hash, 32);
}

int mp_build_pack(const char *game_folder, const char *runtime_folder, char *err, int err_size) {
  MpFileSet set;
  mp_file_set(game_folder, runtime_folder, &set);
  // An unnamed temporary file: two hosts in one folder never share it, and nothing is left behind.
  FILE *f = tmpfile();
  if (!f) {
    snprintf(err, (size_t)err_size, "Couldn't make the game's file for the players.");
    return 0;
  }
  // These point into the strings of set, which must stay unchanged until vfs_append_pack has
  // returned.
  std::vector<const char *> src, names;
  for (size_t i = 0; i < set.names.size(); i++) {
    src.push_back(set.paths[i].c_str());
    names.push_back(set.names[i].c_str());
  }
  if (!vfs_append_pack(f, src.data(), names.data(), (int)src.size(), err, (size_t)err_size)) {
    fclose(f);
    return 0;
  }
  fflush(f);
  long size = ftell(f);
  g_mp.pack.assign(size > 0 ? (size_t)size : 0, 0);
  rewind(f);
  if (size < 0 || fread(g_mp.pack.data(), 1, g_mp.pack.size(), f) != g_mp.pack.size()) {
    fclose(f);
    g_mp.pack.clear();
    snprintf(err, (size_t)err_size, "Couldn't make the game's file for the players.");
    return 0;
  }
  fclose(f);
  return 1;
}

// Filling stops once more than 262143 bytes are queued, so a slow joiner can't make the queue hold
// the whole pack. A pack of 70000 bytes goes out as 32768, 32768 and 4464, then 'E'. Setting
// pack_pos to -1 makes sure that 'E' is sent only once; an empty pack gets it right away.
void mp_pace_pack(MpPeer *p) {
  size_t len = g_mp.pack.size();
  while (p->pack_pos >= 0 && (size_t)p->pack_pos < len && mp_queued(p) <= 262143) {
    size_t n = std::min(len - (size_t)p->pack_pos, (size_t)32768);
    mp_msg(p, 'P', g_mp.pack.data() + p->pack_pos, n);
    p->pack_pos += (int)n;
    p->join_timer = 0; // the joiner took more of the game: a step towards joining
  }
  if (p->pack_pos >= 0 && (size_t)p->pack_pos >= len) {
    mp_msg(p, 'E', nullptr, 0);
    p->pack_pos = -1;
  }
}

// One step of the join, to be called again as long as it returns 0; 1 means the game is complete
// and -1 means failure with err filled. The pump lets handle_client write the chunks to the file
// opened here.
int mp_download(const char *path, int *got, int *total, char *err, int err_size) {
  MpPeer &h = g_mp.peers[0];
  if (!g_mp.dl_file && g_mp.dl_done == 0 && g_mp.dl_got == 0) {
    g_mp.dl_file = fopen(path, "wb");
    if (!g_mp.dl_file) {
      snprintf(err, (size_t)err_size, "Couldn't save the game to %s.", path);
      return -1;
    }
  }
  if (h.in_use) {
    mp_pump(&h);
    // in_use is asked again because the link may have ended during the pump.
    if (g_mp.ticket_state == 1 && h.in_use) {
      extern int online_ticket_get(char *, int);
      char t[100];
      if (online_ticket_get(t, sizeof t)) {
        mp_msg(&h, 'V', t, strlen(t));
        g_mp.ticket_state = 2;
      }
    }
    mp_flush(&h);
  }
  if (got) *got = g_mp.dl_got;
  if (total) *total = g_mp.dl_total;
  // A complete download counts as a success even if the host has gone by now.
  if (g_mp.dl_done != -1 && (h.in_use || g_mp.dl_done == 1)) return g_mp.dl_done == 1 ? 1 : 0;
  if (g_mp.dl_file) fclose(g_mp.dl_file);
  g_mp.dl_file = nullptr;
  snprintf(err, (size_t)err_size, "%s", g_mp.status[0] ? g_mp.status : "The host stopped sending the game.");
  return -1;
}
