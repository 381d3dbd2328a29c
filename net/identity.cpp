// identity.cpp - The per-user folder, the device secret and id, and the username-ticket calls.
#include "identity.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mp_wire.h"
#include "onlinejob.h"

static int parse_secret(const char *path, uint8_t secret[32]) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  char line[81] = "";
  int ok = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!ok) return 0;
  line[strcspn(line, "\r\n")] = 0;
  if (strlen(line) != 64) return 0;
  size_t bin_len = 0;
  int r = sodium_hex2bin(secret, 32, line, 64, nullptr, &bin_len, nullptr);
  sodium_memzero(line, sizeof line);
  return r == 0 && bin_len == 32;
}

static uint8_t dev_id[16];
static char dev_hex[33];

static void device_fill() {
  mp_crypto_init();
  const char *path = vek_user_file("vek_device.txt");
  uint8_t secret[32];
  if (!parse_secret(path, secret)) {
    uint8_t fresh[32];
    mp_random(fresh, 32);
    char text[66];
    sodium_bin2hex(text, sizeof text, fresh, 32);
    text[64] = '\n';
    // The secret is readable by its owner only.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int have = 0;
    if (fd >= 0) {
      if (write(fd, text, 65) != 65) {
      }
      close(fd);
      memcpy(secret, fresh, 32);
      have = 1;
    }
    for (int i = 0; i < 50 && !have; i++) {
      if (parse_secret(path, secret)) have = 1;
      else usleep(20000);
    }
    if (!have) {
      FILE *f = fopen(path, "wb");
      if (f) {
        fchmod(fileno(f), 0600);
        fwrite(text, 1, 65, f);
        fclose(f);
      }
      memcpy(secret, fresh, 32);
    }
    sodium_memzero(fresh, sizeof fresh);
    sodium_memzero(text, sizeof text);
  }
  mp_device_id(secret, dev_id);
  sodium_memzero(secret, sizeof secret);
  sodium_bin2hex(dev_hex, sizeof dev_hex, dev_id, 16);
}

static std::once_flag device_once;

const uint8_t *online_device() {
  std::call_once(device_once, device_fill);
  return dev_id;
}

const char *online_device_hex() {
  std::call_once(device_once, device_fill);
  return dev_hex;
}

// No web service exists in this copy unless vek_online.txt names one; the requests that need it
// belong to the web-service client.
const char *online_base() { return ""; }

void online_ticket_fetch(const char *, const char *) {}
int online_ticket_get(char *buf, int cap) {
  if (cap > 0) buf[0] = 0;
  return 1;
}
int online_ticket_check(const char *, const char *, const char *) {
  static int next = 0;
  return ++next;
}
int online_ticket_result(int) { return 3; }

void online_friends_refresh() {}
int online_friends_names(char *buf, int cap) {
  if (cap > 0) buf[0] = 0;
  return 0;
}
