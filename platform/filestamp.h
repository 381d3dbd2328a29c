// filestamp.h - What tells a file's versions apart: its length, its modification time to the
// nanosecond and its file number. Every tool that notices files changed on disk compares stamps
// through here, so that a change within the same second as a load or save is not missed.
#pragma once

#include <cstdint>

struct PlatFileStamp {
  int64_t size;      // bytes; -1 when the file does not exist
  int64_t mtimeNs;   // modification time in nanoseconds since the epoch
  uint64_t inode;    // the file's number on its device (a replace by rename changes it)
  uint64_t device;
};

// Reads the stamp of the file at path. Answers 1 when a regular file is there; otherwise 0 and
// the stamp of a missing file (size -1, everything else 0). Can't fail otherwise.
int plat_file_stamp(const char *path, PlatFileStamp *out);
// 1 when two stamps name the same version of a file (all fields equal), else 0.
int plat_stamp_same(const PlatFileStamp &a, const PlatFileStamp &b);
