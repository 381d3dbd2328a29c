// identity.cpp - The device secret and id, the account key, username claims and username tickets.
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
#include "online.h"
#include "webjson.h"
#include "onlinejob.h"

namespace {

// Accepts only a first line of exactly 64 hex digits, with or without a line end. A missing, short
// or damaged file gives 0, which device_fill treats as having no secret yet.
int parse_secret(const char *path, uint8_t secret[32]) {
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

// Writes n bytes to a new file beside path, readable by its owner only. Returns the temporary
// name's length (0 on failure, nothing left behind).
size_t write_temp(const char *path, const char *data, size_t n, char *tmp, size_t tmp_cap) {
  // The temporary file shares path's directory, because link and rename in place_file work only
  // within one file system.
  int len = snprintf(tmp, tmp_cap, "%s.XXXXXX", path);
  if (len < 0 || (size_t)len >= tmp_cap) return 0;
  int fd = mkstemp(tmp);  // mode 0600
  if (fd < 0) return 0;
  bool ok = write(fd, data, n) == (ssize_t)n;
  // The data must reach the disk before place_file gives it the final name, or a crash could leave
  // that name on an incomplete file.
  if (fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp);
    return 0;
  }
  return (size_t)len;
}

// Puts the contents in place at path: only when no file is there yet (exclusive), or replacing
// it. Readers never see a half-written file. 1 when done.
int place_file(const char *path, const char *data, size_t n, bool exclusive) {
  char tmp[700];
  if (!write_temp(path, data, n, tmp, sizeof tmp)) return 0;
  // link fails when path already exists, which makes the exclusive case a single atomic test and
  // create. rename replaces an existing file in one step.
  int ok = exclusive ? link(tmp, path) == 0 : rename(tmp, path) == 0;
  unlink(tmp);  // after a rename the name is gone already
  return ok;
}

// Written once by device_fill and unchanged afterwards, so the pointers handed out stay valid and
// need no lock.
uint8_t dev_id[16];
char dev_hex[33];

// Reads the secret or makes one, then derives the id from it. If the file can't be written, the id
// comes from the fresh secret in memory and lasts only for this run.
void device_fill() {
  mp_crypto_init();
  const char *path = vek_user_file("vek_device.txt");
  uint8_t secret[32];
  if (!parse_secret(path, secret)) {
    uint8_t fresh[32];
    if (!online_random(fresh, 32)) {
      // No secret can be made: the id stays all zero and nothing is written.
      sodium_bin2hex(dev_hex, sizeof dev_hex, dev_id, 16);
      return;
    }
    char text[66];
    sodium_bin2hex(text, sizeof text, fresh, 32);
    // The newline takes the place of the terminator, so text is no longer a string and its length
    // of 65 is passed explicitly.
    text[64] = '\n';
    int have = place_file(path, text, 65, true);
    if (have) memcpy(secret, fresh, 32);
    // Another process of the same user may have made it at the same moment: use theirs.
    for (int i = 0; i < 50 && !have; i++) {
      if (parse_secret(path, secret)) have = 1;
      else usleep(20000);
    }
    // After 50 tries of 20 ms, about a second, the file is still missing or unreadable. A damaged
    // file also ends here, since it blocks the exclusive write, and is replaced; the device id
    // changes with it.
    if (!have) {
      place_file(path, text, 65, false);
      memcpy(secret, fresh, 32);
    }
    sodium_memzero(fresh, sizeof fresh);
    sodium_memzero(text, sizeof text);
  }
  mp_device_id(secret, dev_id);
  sodium_memzero(secret, sizeof secret);
  sodium_bin2hex(dev_hex, sizeof dev_hex, dev_id, 16);
}

std::once_flag device_once;

// Since only digits and a to f pass, a key can be put into a JSON body without escaping. An empty
// key fails.
bool key_ok(const char *key) {
  if (!key[0]) return false;
  for (const char *p = key; *p; p++)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  return true;
}

constexpr char MSG_NAME_OFF[] = "Usernames aren't set up in this copy of Vek yet.";
constexpr char MSG_NAME_FAIL[] = "Couldn't reach the Vek website. Picking a username needs the internet (just once).";

struct NameClaim {
  int busy, state;
  char name[40];
  char message[200];
} claim;

// gen counts the requests, so fetch_job can tell that host and own changed while it was waiting.
// busy means a job is running, done that the latest request has its answer.
struct TicketFetch {
  int busy, done;
  unsigned gen;
  char host[33], own[33];
  char ticket[100];
} fetch;

// A check's id picks its slot by remainder, so ids 1 and 65 share slot 1 and the later one takes
// it over.
constexpr int CHECK_SLOTS = 64;
struct TicketCheck {
  int id, state;
  char body[400];
} checks[CHECK_SLOTS];
int check_next = 0;

void name_job(void *) {
  char key[80], name[40], esc[80];
  name_key(key, sizeof key);
  online_lock();
  snprintf(name, sizeof name, "%s", claim.name);
  online_unlock();
  jescape(name, esc, sizeof esc);
  char body[400], url[340], answer[1000];
  snprintf(body, sizeof body, "{\"device\":\"%s\",\"key\":\"%s\",\"name\":\"%s\"}", online_device_hex(), key, esc);
  snprintf(url, sizeof url, "%s/api/name", online_url());
  int status = online_http("POST", url, body, answer, sizeof answer);
  char got_key[80], got_name[40], err[200];
  WebValue reply;
  webjson_parse(answer, &reply);
  webjson_str(reply, "key", got_key, 79);
  webjson_str(reply, "name", got_name, 39);
  webjson_str(reply, "error", err, 199);
  // The key is stored before state 2 is published, so whoever sees the claim succeed can already
  // read the key.
  if (status == 200) name_key_save(got_key);
  online_lock();
  if (status == 200) {
    snprintf(claim.name, sizeof claim.name, "%s", got_name);
    claim.state = 2;
    claim.message[0] = 0;
  } else {
    // These three codes count as a refusal; any other failure, such as no answer (0) or a 500,
    // counts as failed.
    claim.state = (status == 400 || status == 403 || status == 409) ? 3 : 4;
    snprintf(claim.message, sizeof claim.message, "%s", err[0] ? err : MSG_NAME_FAIL);
  }
  claim.busy = 0;
  online_unlock();
}

// One job serves whichever request is newest. online_ticket_fetch starts no second job while busy
// is set, so this one must loop when the request changes under it.
void fetch_job(void *) {
  char url[340], answer[600], body[300], key[80];
  snprintf(url, sizeof url, "%s/api/ticket", online_url());
  for (;;) {
    name_key(key, sizeof key);
    online_lock();
    unsigned gen = fetch.gen;
    snprintf(body, sizeof body, "{\"device\":\"%s\",\"key\":\"%s\",\"host\":\"%s\"}", fetch.own, key, fetch.host);
    online_unlock();
    char ticket[100] = "";
    for (int attempt = 0; attempt < 2; attempt++) {
      int status = online_http("POST", url, body, answer, sizeof answer);
      // No answer or a refusal ends the attempts at once; other failures get one more try after
      // 1.5 seconds.
      if (status == 0 || status == 403) break;
      WebValue reply;
      if (status == 200 && webjson_parse(answer, &reply) && webjson_get(reply, "ticket")) {
        webjson_str(reply, "ticket", ticket, 99);
        break;
      }
      if (attempt == 0) usleep(1500 * 1000);
    }
    online_lock();
    // A newer request arrived during the call: if this pass began with gen 5 and it is now 6, the
    // ticket belongs to the old host and is dropped.
    if (gen != fetch.gen) {
      online_unlock();
      continue;
    }
    snprintf(fetch.ticket, sizeof fetch.ticket, "%s", ticket);
    fetch.busy = 0;
    fetch.done = 1;
    online_unlock();
    return;
  }
}

void check_job(void *arg) {
  int id = (int)(intptr_t)arg;
  TicketCheck &slot = checks[id % CHECK_SLOTS];
  char body[400];
  online_lock();
  // With 64 newer checks the slot may already belong to another id, whose body and state must be
  // left alone. The same test guards the result below.
  bool mine = slot.id == id;
  if (mine) snprintf(body, sizeof body, "%s", slot.body);
  online_unlock();
  if (!mine) return;
  char url[340], answer[300];
  snprintf(url, sizeof url, "%s/api/ticket", online_url());
  // Three answers other than 200 leave this value, so a service that keeps failing counts as a
  // refusal, while one that can't be reached gives 3.
  int state = 2;
  static const int waits_ms[] = {2000, 4000};
  for (int attempt = 0; attempt < 3; attempt++) {
    int status = online_http("POST", url, body, answer, sizeof answer);
    if (status == 200) {
      WebValue reply;
      state = webjson_parse(answer, &reply) && webjson_true(reply, "ok") ? 1 : 2;
      break;
    }
    if (status == 0) {
      state = 3;
      break;
    }
    if (attempt < 2) usleep(waits_ms[attempt] * 1000);
  }
  online_lock();
  if (slot.id == id) slot.state = state;
  online_unlock();
}

} // namespace

const uint8_t *online_device() {
  std::call_once(device_once, device_fill);
  return dev_id;
}

const char *online_device_hex() {
  std::call_once(device_once, device_fill);
  return dev_hex;
}

const char *online_base() { return online_url(); }

void name_key(char *out, size_t cap) {
  out[0] = 0;
  FILE *f = fopen(vek_user_file("vek_name.txt"), "rb");
  if (!f) return;
  char line[81] = "";
  if (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    if (key_ok(line)) snprintf(out, cap, "%s", line);
  }
  fclose(f);
  sodium_memzero(line, sizeof line);
}

void name_key_save(const char *key) {
  // Readers use 80-byte buffers, so 79 digits is the limit. With its newline such a key is 80
  // characters, just what name_key's line buffer can take.
  if (!key_ok(key) || strlen(key) > 79) return;
  char text[82];
  int n = snprintf(text, sizeof text, "%s\n", key);
  place_file(vek_user_file("vek_name.txt"), text, (size_t)n, false);
  sodium_memzero(text, sizeof text);
}

void online_name_claim(const char *name) {
  const char *base = online_url();
  online_lock();
  // A claim made while another is running is dropped, and the state keeps describing the first
  // one.
  if (claim.busy) {
    online_unlock();
    return;
  }
  if (!base[0]) {
    claim.state = 4;
    snprintf(claim.message, sizeof claim.message, "%s", MSG_NAME_OFF);
    online_unlock();
    return;
  }
  claim.busy = 1;
  claim.state = 1;
  claim.message[0] = 0;
  snprintf(claim.name, sizeof claim.name, "%s", name ? name : "");
  online_unlock();
  online_job(name_job, nullptr);
}

int online_name_state(char *name_out, int name_cap, char *msg_out, int msg_cap) {
  online_lock();
  int state = claim.state;
  if (name_out && name_cap > 0) snprintf(name_out, (size_t)name_cap, "%s", claim.name);
  if (msg_out && msg_cap > 0) snprintf(msg_out, (size_t)msg_cap, "%s", claim.message);
  online_unlock();
  return state;
}

void online_ticket_fetch(const char *host_hex, const char *own_hex) {
  const char *base = online_url();
  online_lock();
  snprintf(fetch.host, sizeof fetch.host, "%s", host_hex ? host_hex : "");
  snprintf(fetch.own, sizeof fetch.own, "%s", own_hex ? own_hex : "");
  fetch.gen++;
  fetch.done = 0;
  fetch.ticket[0] = 0;
  bool start = false;
  if (!base[0]) {
    // With no service the request is finished at once with an empty ticket, so a caller polling
    // online_ticket_get doesn't wait forever.
    fetch.done = 1;
  } else if (!fetch.busy) {
    fetch.busy = 1;
    start = true;
  }
  online_unlock();
  if (start) online_job(fetch_job, nullptr);
}

int online_ticket_get(char *buf, int cap) {
  online_lock();
  int ready = fetch.done && !fetch.busy;
  if (ready && cap > 0) snprintf(buf, (size_t)cap, "%s", fetch.ticket);
  online_unlock();
  return ready;
}

int online_ticket_check(const char *ticket, const char *username, const char *joiner_hex) {
  char t[110], u[80];
  jescape(ticket ? ticket : "", t, sizeof t);
  jescape(username ? username : "", u, sizeof u);
  const char *base = online_url();
  // Fetched before taking the lock, because the first call may read or create the secret file and
  // wait for another process.
  const char *own = online_device_hex();
  online_lock();
  // Ids start at 1, which leaves 0 free as an id that names no check.
  int id = ++check_next;
  TicketCheck &slot = checks[id % CHECK_SLOTS];
  slot.id = id;
  slot.state = base[0] ? 0 : 3;
  snprintf(slot.body, sizeof slot.body, "{\"check\":\"%s\",\"name\":\"%s\",\"device\":\"%.32s\",\"host\":\"%s\"}", t, u,
           joiner_hex ? joiner_hex : "", own);
  online_unlock();
  if (base[0]) online_job(check_job, (void *)(intptr_t)id);
  return id;
}

int online_ticket_result(int id) {
  online_lock();
  const TicketCheck &slot = checks[id % CHECK_SLOTS];
  // Slot 0 starts with id 0, so without the first test an id of 0 would match it and stay pending.
  int state = (id > 0 && slot.id == id) ? slot.state : 2;
  online_unlock();
  return state;
}
