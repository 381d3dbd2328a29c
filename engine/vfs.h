// vfs.h - The game pack file system: game files read from a pack appended to an executable, or from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A pack sits at the end of a host file: the game files' bytes, then the index (u32 count, then
// per entry u16 name length, the name, u32 offset from the pack's start, u32 size), both
// scrambled as one stream, then a plain 28-byte trailer (u32 index offset, u32 index length,
// u64 host length before the pack, u32 version 1, "VEKPACK1"). All integers little-endian.
enum {
  VFS_NAME_MAX = 1200,    // normalised names are at most VFS_NAME_MAX - 1 bytes
  VFS_TRAILER_SIZE = 28,
  VFS_VERSION = 1,
};

// ---- Reading game files ----

// The whole file with a zero byte after it, in a new buffer the caller frees with free(); the
// size goes to len when given. The mounted pack is asked first under the normalised name,
// otherwise the disk file at the path is read (a backslash counts as a separator there too).
// NULL when neither has it, it is a folder, or it can't be read. The path is not checked:
// callers that take paths from scripts or game files refuse ".." and absolute paths themselves.
char *vfs_load(const char *path, size_t *len);

// Like vfs_load but never asks the pack: for files that must come from the local installation
// (the runtime folder), whatever a mounted game carries.
char *vfs_load_disk(const char *path, size_t *len);

// 1 when the mounted pack has the normalised name or a file (not a folder) opens on disk.
int vfs_exists(const char *path);

// The file's bytes inside the mounted pack, without copying, and its size in len when given.
// NULL when nothing is mounted or the pack lacks the name (the disk is not asked). The pointer
// stays valid until vfs_unmount, that is for the life of the process in the programs.
const unsigned char *vfs_peek(const char *path, size_t *len);

// ---- The mounted pack ----

// Mounts the pack appended to the file: 1 on success; 0 when a pack is already mounted, the
// file can't be read or holds no valid pack (a damaged index also logs a console warning).
// Nothing stays mounted after a failure.
int vfs_mount_file(const char *path);

// vfs_mount_file on the running program's own executable file; 0 when its path can't be found.
int vfs_mount_self();

// Mounts a pack from the bytes of a whole host file held in memory (they are copied). The same
// checks and result as vfs_mount_file, without the console warning; for tests and fuzzing.
int vfs_mount_bytes(const unsigned char *file, size_t size);

// 1 while a pack is mounted.
int vfs_mounted();

// Frees the mounted pack. Programs keep a pack mounted for the life of the process (vfs_peek
// pointers rely on it); tests and tools call this to mount another one. Nothing when none is
// mounted.
void vfs_unmount();

// The number of entries of the mounted pack; out receives a new array of new copies of their
// names in byte-wise order (an allocated empty array when there are none or nothing is
// mounted). Free with vfs_free_names. -1 with out set to NULL when memory runs out.
int vfs_names(char ***out);

// The entries lying directly in the normalised folder (name = folder "/" rest, no '/' in rest)
// whose names end with suffix: out receives new copies of the rests in byte-wise order. NULL
// and 0 when no pack is mounted (disk folders are not listed); -1 when memory runs out.
int vfs_list(const char *folder, const char *suffix, char ***out);

// Frees an array from vfs_names or vfs_list. Nothing for NULL.
void vfs_free_names(char **names, int count);

// ---- Names and the scrambler ----

// Normalises a game file name into out (VFS_NAME_MAX bytes, always zero-terminated): leading
// "./" pairs removed, backslashes become '/', runs of separators collapse, "/./" steps drop,
// ".." is kept, case is kept, cut at VFS_NAME_MAX - 1 bytes. Returns out.
char *vfs_norm(const char *name, char *out);

// XORs data in place with the keystream at stream positions pos, pos + 1, ... Applying it twice
// with the same positions restores the data.
void vfs_scramble(unsigned char *data, size_t len, uint64_t pos);

// ---- Writing packs ----

// Appends a pack to the end of an open, writable file (its current length becomes the pack's
// base; the caller closes the file). File i is read from sources[i] through vfs_load (so from
// the mounted pack or from disk) and stored under the normalised names[i]. Returns 1, or 0 with
// a message in err (cut to err_size). Names that would leave the game folder (absolute, a ".."
// step), empty, too long or given twice, and a pack that would reach 4 GiB, are refused before
// anything is written; a read or write failure later stops at once and leaves the bytes
// written so far.
int vfs_append_pack(FILE *file, const char *const *sources, const char *const *names, int count,
                    char *err, size_t err_size);

// Test seam: lowers the largest pack (data plus index) the writer accepts, so that the limit can
// be tested without writing 4 GiB; 0 restores the real limit. It can only lower the limit.
void vfs_test_set_pack_limit(uint64_t limit);
