// exeinfo.h - The icon and version resources of an exported Windows executable, built in memory.
#pragma once

#include "pe.h"

#include "raylib.h"

#include <cstdint>
#include <vector>

// What a Windows export carries besides the game: the game's icon in the six sizes Windows
// shows (256 as PNG, the others as 32-bit bitmaps), the icon group naming them, and the version
// block Explorer shows under Properties > Details. exeinfo_write builds them and hands them to
// the platform layer (plat_set_resources), which writes them into the copied player.
//
// Every number in the resources is little-endian; every text is UTF-16LE with a 0 unit.

enum { EXEINFO_LANGUAGE = 1033, EXEINFO_ICONS = 6 };

// The icon sizes in order, ids 1 to 6.
extern const int EXEINFO_SIZES[EXEINFO_ICONS];

// ---- The byte buffer the writer appends to ----

typedef std::vector<unsigned char> ByteBuf;

// Appends n bytes, or n zero bytes when bytes is null. Can't fail.
void put(ByteBuf &buf, const void *bytes, size_t n);
// Appends a 32-bit (put32) or 16-bit (put16) little-endian value.
void put32(ByteBuf &buf, uint32_t v);
void put16(ByteBuf &buf, uint32_t v);
// Appends zero bytes until the length is a multiple of 4.
void pad4(ByteBuf &buf);
// Appends the UTF-16 form of a UTF-8 text with its 0 unit; answers the units written, the 0
// unit included. Bytes that are no valid UTF-8 still give one unit each, never a skipped byte.
int put_wstr(ByteBuf &buf, const char *utf8);
// Starts a version-block entry (length patched later with block_end): answers its offset.
size_t block_begin(ByteBuf &buf, const char *key, uint32_t value_length, uint32_t type);
// Writes the entry's length (the bytes from start to the end of buf).
void block_end(ByteBuf &buf, size_t start);
// A text entry of the string table; nothing for an empty value.
void put_string(ByteBuf &buf, const char *key, const char *value);

// ---- The resources ----

// The version numbers of a text: up to four decimal numbers, whatever stands between them, each
// keeping its low 16 bits; missing ones are 0. ms = first << 16 | second, ls = third << 16 | fourth.
void exeinfo_version(const char *text, uint32_t *ms, uint32_t *ls);

// The VS_VERSION_INFO block for the texts (any may be empty; empty strings are left out).
ByteBuf exeinfo_version_block(const char *product, const char *company, const char *version,
                              const char *file_name);

// The picture as a transparent s x s image (8-bit RGBA), fitted inside with its proportions kept
// and centred. The caller unloads it.
Image exeinfo_fit(const Image &picture, int s);

// The icon image of size s: PNG at 256, else the bitmap form (40-byte header of double height,
// rows bottom up in BGRA, an all-zero mask). Empty when the PNG could not be made.
ByteBuf exeinfo_icon_image(const Image &fitted, int s);

// The six icon images of a picture (EXEINFO_SIZES order) and the 90-byte icon group naming them.
// Answers 0 when an image could not be made.
int exeinfo_icons(const Image &picture, ByteBuf images[EXEINFO_ICONS], ByteBuf *group);

// Builds the resources and writes them into the executable: with an icon the six images, the
// group and the version block, without one (icon_path empty) the version block alone. Answers 1,
// or 0 with a sentence in err (err_size bytes): "Couldn't open the icon picture %s" when the
// picture does not load (nothing is written then), or the platform layer's reason.
int exeinfo_write(const char *exe_path, const char *icon_path, const char *product, const char *company,
                  const char *version, const char *file_name, char *err, int err_size);
