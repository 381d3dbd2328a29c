// apk.h - The Android package export: the game's pack, name, label, version and icons put into
// the template package vekgame.apk, signed with the user's key, as exports/<name>.apk.
//
// The life of one export (export_apk, declared in exporter.h): the game is saved; the package
// name is checked (apk_package_problem) or derived (android_package); the game's pack is written
// to a temporary file and read back; the launcher icons are made from the game's Icon; the
// template is read; the per-user key is read or made once (vek_android_key.txt in the user's
// folder); the template's entries are copied, rewritten or dropped in their order (apk_rebuild)
// and the game pack goes last; the zip is aligned, signed with APK Signature Scheme v2 and
// written. Only after a success does AndroidVersionCode go up by one and the game get saved.
#pragma once

#include "apkzip.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The template package, in the working directory.
extern const char *const kApkTemplate; // "vekgame.apk"

// How the game is saved before an export and after the version code went up: engine_save_world
// until a program sets its own (the studio's save_game). Returns 1 when saved.
extern int (*g_apk_save_game)();

// ---- Names ----

// Null when name is an acceptable package name, else the reason (the first problem met from
// left to right). Can't fail.
const char *apk_package_problem(const char *name);
// The default package name "com.<company>.<product>" made of company and product (product
// falling back to game_name): ASCII letters lower-cased and digits kept, "g" before a leading
// digit, "n" or "g" for a part that keeps nothing, cut so that the name stays within 119 bytes.
// Any argument may be null. Can't fail.
void android_package_from(const char *company, const char *product, const char *game_name, char out[120]);

// ---- The package's pieces ----

// The launcher icons of one picture: for each density (mdpi to xxxhdpi) the legacy icon, the
// adaptive foreground and the adaptive background, as PNG bytes.
struct ApkIcons {
  std::vector<uint8_t> png[5][3];
};
// The launcher sizes of the densities, mdpi to xxxhdpi.
extern const int kApkIconSizes[5];
// Makes the icons from the picture at path. Returns 0 when it does not load.
int apk_icons_make(const char *path, ApkIcons *icons);

// The new assets/vek_assets.txt from the template's entry: the time now (low 32 bits, signed),
// the template's lines after its first, and "game.pack".
std::string apk_assets_text(const ApkEntry *entry, time_t now);

// Builds the package's entries from the template's (moved out of tmpl): the old signature and
// game pack dropped, the manifest and the asset list rewritten, the icons replaced when icons is
// not null, the rest copied; the game pack appended last. Returns 1, or 0 with err.
int apk_rebuild(std::vector<ApkEntry> &tmpl, const char *package, const char *label, const char *version,
                int32_t versionCode, const ApkIcons *icons, std::vector<uint8_t> pack, time_t now,
                std::vector<ApkEntry> &out, std::string &err);
