// mp_fetch.cpp - Joining a host and taking its game: the join, the download into a pack file and the mount.
#include <unistd.h>

#include <cstdio>

#include "mp.h"
#include "vfs.h"

int mp_join_game(const char *address, const char *name, const char *pack_path, long *bytes, char *err,
                 int err_size) {
  if (!mp_join(address, name, err, err_size)) return 0;
  int got = 0, total = 0, r = 0;
  // About ten seconds for the host to start sending; the download itself keeps it going.
  for (int i = 0; i < 600 && r == 0; i++) {
    r = mp_download(pack_path, &got, &total, err, err_size);
    if (r == 0) usleep(16000);
  }
  if (r == 0) snprintf(err, (size_t)err_size, "timed out");
  if (r != 1) {
    mp_close();
    return 0;
  }
  if (bytes) *bytes = total;
  if (!vfs_mount_file(pack_path)) {
    snprintf(err, (size_t)err_size, "the game file is damaged");
    mp_close();
    return 0;
  }
  return 1;
}
