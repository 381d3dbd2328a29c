// pe.h - Icon and version resources written into Windows executables (PE32 and PE32+), on any system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The life of one update: the executable is read whole; its resource tree (if any) is decoded
// into type / id / language leaves; every given resource replaces the leaf with the same type,
// id and language or joins the tree; the tree is encoded again as one resource section. When
// the old resource section is the image's last section it is rewritten in place (the section
// grows or shrinks); otherwise a new section is added after the last one, which needs room for
// one more 40-byte section header before the first section's data. The image size, the
// initialised-data size, the resource directory entry and the checksum follow; a certificate
// table is dropped (its signature no longer matches). Bytes after the last section that are not
// a certificate (an overlay) are kept after the new section. The file is then replaced through
// a temporary file and a rename, so a failure at any step leaves it as it was.

// One resource to write into an executable: type (3 icon image, 14 icon group, 16 version), id
// and language (the low 16 bits of each are used), and the bytes.
struct ExeResource {
  int32_t type;
  int32_t id;
  int32_t language;
  const void *data;
  uint32_t size;
};

// Writes the resources into the executable `exe`, keeping its others. Answers 1 on success, or 0
// with a one-line reason in message (size bytes); the file is then unchanged.
int plat_set_resources(const char *exe, const ExeResource *resources, int count, char *message, int size);

// The same on an executable held in memory: 1 with file rewritten, or 0 with the reason in why
// (a sentence without the file's name) and file unchanged.
int plat_pe_set_resources(std::vector<unsigned char> &file, const ExeResource *resources, int count,
                          std::string *why);

// Sets the checksum field of the executable exe for its bytes as they are now (after a pack was
// appended, for one). Answers 1 when written; 0 when exe is no PE image (it is left as it was)
// or can't be read or written.
int plat_pe_fix_checksum(const char *exe);

// The PE checksum of the image: 16-bit sums with the carries folded in, the 4 bytes at
// checksum_at (the optional header's CheckSum field) counted as 0, plus the file's length.
uint32_t plat_pe_checksum(const unsigned char *file, size_t size, size_t checksum_at);
