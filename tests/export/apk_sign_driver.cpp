// apk_sign_driver.cpp - Test driver: builds a signed Android package from a template the way the
// export does at its end (manifest rewrite, old signature and game pack dropped, the new game
// pack stored last, aligned zip, v2 signature), so that outside tools can check the result.
//
// usage: apk_sign_driver TEMPLATE PACK OUT.apk KEYFILE PACKAGE LABEL VERSION CODE [CHECKDIR]
// With CHECKDIR it also writes there cert.der (the certificate), probe.bin and probe.sig (a
// message and its signature by the key).
#include "apkzip.h"
#include "axml.h"
#include "der.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

static int system_random(uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    got += (size_t)r;
  }
  return 1;
}

static bool read_file(const char *path, std::vector<uint8_t> &out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

static bool write_file(const std::string &path, const void *data, size_t n) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

static int fail(const std::string &why) {
  fprintf(stderr, "apk_sign_driver: %s\n", why.c_str());
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 9 && argc != 10) return fail("usage: TEMPLATE PACK OUT KEYFILE PACKAGE LABEL VERSION CODE [CHECKDIR]");
  std::vector<uint8_t> tmpl, pack;
  if (!read_file(argv[1], tmpl)) return fail(std::string("couldn't read ") + argv[1]);
  if (!read_file(argv[2], pack)) return fail(std::string("couldn't read ") + argv[2]);
  std::string err;
  std::vector<ApkEntry> in;
  if (!apk_zip_read(tmpl.data(), tmpl.size(), argv[1], in, err)) return fail(err);

  RsaKey key;
  ByteBuf cert;
  int made = 0;
  if (!apk_signing_key(argv[4], system_random, time(nullptr), &key, cert, &made, err)) return fail(err);

  std::vector<ApkEntry> out;
  for (ApkEntry &e : in) {
    if (strncmp(e.name, "META-INF/", 9) == 0 || strcmp(e.name, "assets/game.pack") == 0) continue;
    if (strcmp(e.name, "AndroidManifest.xml") == 0 &&
        !axml_rewrite_entry(&e, argv[5], argv[6], argv[7], atoi(argv[8]), err))
      return fail(err);
    out.push_back(std::move(e));
  }
  out.emplace_back();
  if (!apk_entry_stored(&out.back(), "assets/game.pack", pack)) return fail("the pack is too big");

  ByteBuf zip, apk;
  uint32_t cdOffset = 0, cdSize = 0;
  if (!apk_zip_write(out.data(), out.size(), zip, &cdOffset, &cdSize, err)) return fail(err);
  if (!apk_sign_v2(&key, cert.data(), cert.size(), zip.data(), zip.size(), cdOffset, apk, err)) return fail(err);
  if (!write_file(argv[3], apk.data(), apk.size())) return fail(std::string("couldn't write ") + argv[3]);

  if (argc == 10) {
    static const char probe[] = "bytes signed by the package's key";
    uint8_t sig[256];
    std::string dir = argv[9];
    if (!apk_rsa_sign(&key, probe, sizeof probe - 1, sig) || !write_file(dir + "/cert.der", cert.data(), cert.size()) ||
        !write_file(dir + "/probe.bin", probe, sizeof probe - 1) || !write_file(dir + "/probe.sig", sig, sizeof sig))
      return fail("couldn't write the check files");
  }
  apk_key_wipe(&key);
  printf("%s key\n", made ? "made a" : "reused the");
  return 0;
}
