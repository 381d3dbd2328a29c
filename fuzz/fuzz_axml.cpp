// fuzz_axml.cpp - libFuzzer target: the Android template's readers on arbitrary bytes.
//
// As a binary manifest: the rewrite either refuses with its one text or gives a document that
// the rewrite takes again (its pool is UTF-8, its versionCode attribute still there). As a zip:
// the template reader either refuses or gives entries whose data lie inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apkzip.h"
#include "axml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact copy, so that a read past the input is a read past its allocation.
  std::vector<uint8_t> doc(data, data + size);
  std::vector<uint8_t> out, again;
  std::string err;
  if (axml_rewrite(doc.data(), doc.size(), "com.example.game", "G\xF0\x9F\x8E\xAE", "1.0", 7, out, err)) {
    if (!axml_rewrite(out.data(), out.size(), "com.example.game", "G", "1.0", 8, again, err)) abort();
  } else if (err.empty() || !out.empty()) {
    abort();
  }

  std::vector<ApkEntry> entries;
  if (apk_zip_read(doc.data(), doc.size(), "vekgame.apk", entries, err)) {
    for (const ApkEntry &e : entries)
      if (e.data < doc.data() || e.data + e.csize > doc.data() + doc.size() || strlen(e.name) > 255) abort();
    for (ApkEntry &e : entries)
      if (!strcmp(e.name, "AndroidManifest.xml")) axml_rewrite_entry(&e, "com.example.game", "G", "1.0", 7, err);
  } else if (err != "vekgame.apk isn't a working app file") {
    abort();
  }
  return 0;
}
