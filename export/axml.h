// axml.h - Rewrites the template's binary Android manifest for one game: the placeholder
// package, label and version name become the game's, and the integer versionCode attribute
// takes the game's version code.
//
// The manifest is a tree of chunks whose texts live in one string pool at the front. Whole
// strings are swapped: the pool is decoded (UTF-8 or UTF-16), the three placeholders replaced,
// and a new pool written, always UTF-8, with every string at its old index, so that every
// reference in the rest of the document still points at the right text. The rest is copied
// byte for byte, then the versionCode value is set in place. Every offset and length read from
// the document is checked against the chunk it lies in.
#pragma once

#include "apkzip.h"

#include <cstdint>
#include <string>
#include <vector>

// The placeholder texts of the template's manifest.
extern const char *const kAxmlPackagePlaceholder; // "com.quorvel.vekgame"
extern const char *const kAxmlLabelPlaceholder; // "Vek Game Template"
extern const char *const kAxmlVersionPlaceholder; // "0.0.0-template"
// The text of a manifest whose layout is not the expected one (or of a template without one).
extern const char *const kAxmlNotExpected;

// Rewrites a whole manifest document (decompressed). Returns 1 with the new document in out,
// or 0 with err = "the template's manifest isn't the one Vek expects (rebuild it with
// build_android.bat)" when its layout is not the expected one, or "the app's <what> is too
// long for its manifest" when a replacement does not fit a pool string.
int axml_rewrite(const uint8_t *doc, size_t length, const char *package, const char *label, const char *version,
                 int32_t versionCode, std::vector<uint8_t> &out, std::string &err);
// Rewrites the template's "AndroidManifest.xml" entry in place: inflated when deflated (it must
// inflate to its recorded size, else "the template's manifest can't be read"), rewritten, then
// stored uncompressed with its new sizes and CRC-32. Returns 1, or 0 with err.
int axml_rewrite_entry(ApkEntry *entry, const char *package, const char *label, const char *version,
                       int32_t versionCode, std::string &err);
// Inflates an entry's raw deflate data to exactly its recorded size. Returns 0 when the data do
// not inflate to that size.
int apk_inflate(const ApkEntry *entry, std::vector<uint8_t> &out);
