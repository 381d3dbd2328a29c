// filestamp.cpp - File stamps: length, nanosecond modification time and file number.
#include "filestamp.h"

#include <sys/stat.h>

int plat_file_stamp(const char *path, PlatFileStamp *out) {
  *out = PlatFileStamp{-1, 0, 0, 0};
  struct stat st;
  // stat follows symbolic links, so a link gets its target's stamp; a folder counts as missing.
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  out->size = (int64_t)st.st_size;
  // 2 s and 5 ns give 2000000005.
  out->mtimeNs = (int64_t)st.st_mtim.tv_sec * 1000000000LL + (int64_t)st.st_mtim.tv_nsec;
  out->inode = (uint64_t)st.st_ino;
  out->device = (uint64_t)st.st_dev;
  return 1;
}

int plat_stamp_same(const PlatFileStamp &a, const PlatFileStamp &b) {
  // Two missing-file stamps compare equal, so a file that stays absent reads as unchanged.
  return a.size == b.size && a.mtimeNs == b.mtimeNs && a.inode == b.inode && a.device == b.device;
}
