// discovery.cpp - The games list, the online-code look-up and listing pictures from the web service.
#include "discovery.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "identity.h"
#include "mp.h"
#include "online.h"
#include "onlinejob.h"
#include "social.h"
#include "state.h"
#include "webjson.h"

namespace {

constexpr int LIST_MAX = 50;
constexpr int THUMB_SLOTS = 64;
constexpr int PROTOCOL_VERSION = 9;
constexpr int DEFAULT_PORT = 47800;

// Guarded by the online lock. online_list_refresh sets busy and list_job clears it; entries and
// count keep the last good list while a new one loads.
struct GameList {
  int busy, count;
  OnlineGameEntry entries[LIST_MAX];
} gl;

// state holds the numbers online_thumb returns, with 0 for a slot not used yet. The slot owns png
// until online_thumb hands it over.
struct ThumbSlot {
  char code[16];
  int state;
  unsigned char *png;
  int len;
} thumbs[THUMB_SLOTS];
// Slots are reused in a ring, so the 65th new code replaces the first. thumb_busy allows one
// download at a time, which also keeps a slot from being reused under its running job.
int thumb_next = 0, thumb_busy = 0;

void list_job(void *) {
  char url[340];
  snprintf(url, sizeof url, "%s/api/games", online_url());
  std::string answer(65536, '\0');
  int status = online_http("GET", url, nullptr, answer.data(), answer.size());
  // busy admits one list job at a time, so this static buffer has a single user. Parsing into it
  // first keeps the lock free meanwhile.
  static OnlineGameEntry kept[LIST_MAX];
  // A failed request gives -1 and the old list stays, while a good answer without games gives 0
  // and empties it.
  int n = status == 200 ? online_list_parse(answer.c_str(), kept, LIST_MAX) : -1;
  online_lock();
  if (n >= 0) {
    memcpy(gl.entries, kept, sizeof(OnlineGameEntry) * (size_t)n);
    gl.count = n;
  }
  gl.busy = 0;
  online_unlock();
}

int b64_value(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

void thumb_job(void *arg) {
  int slot = (int)(intptr_t)arg;
  char code[16], url[400];
  online_lock();
  snprintf(code, sizeof code, "%s", thumbs[slot].code);
  online_unlock();
  snprintf(url, sizeof url, "%s/api/thumb?c=%s&b64=1", online_url(), code);
  std::string answer(225280, '\0');
  int status = online_http("GET", url, nullptr, answer.data(), answer.size());
  unsigned char *png = nullptr;
  int len = 0;
  const char *text = answer.c_str();
  if (status == 200 && strncmp(text, "iVBORw0KGgo", 11) == 0) {
    size_t n = strlen(text);
    // Four characters carry three bytes and a remainder adds at most two, so this is enough: 10
    // characters reserve 9 bytes and decode to 7.
    png = static_cast<unsigned char *>(malloc(n / 4 * 3 + 3));
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; png && i < n; i++) {
      int v = b64_value(text[i]);
      if (v < 0) continue;
      // Each character adds 6 bits and a byte leaves once 8 are waiting: two characters make 12
      // bits, giving one byte and leaving 4; the third leaves 2 and the fourth 0.
      acc = (acc << 6) | (uint32_t)v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        png[len++] = (unsigned char)(acc >> bits);
      }
    }
  }
  online_lock();
  if (strcmp(thumbs[slot].code, code) == 0) {
    free(thumbs[slot].png);
    thumbs[slot].png = len > 0 ? png : nullptr;
    thumbs[slot].len = len;
    thumbs[slot].state = len > 0 ? 2 : 3;
    // The slot owns the buffer now; without this the free below would release it.
    if (len > 0) png = nullptr;
  }
  thumb_busy = 0;
  online_unlock();
  free(png);
}

} // namespace

int online_list_parse(const char *answer, OnlineGameEntry *out, int max) {
  // Each game's object is read on its own: a damaged entry, or the end of a list cut off by the
  // answer's buffer, loses only those games.
  int n = 0;
  const char *p = strchr(answer, '[');
  while (p && n < max) {
    const char *open = strchr(p, '{');
    const char *end = open ? webjson_object_end(open) : nullptr;
    if (!end) break;
    p = end;
    WebValue t;
    if (!webjson_parse(open, (size_t)(end - open), &t)) continue;
    // A game that states no version is kept; only a different one is dropped.
    if (webjson_get(t, "version") && webjson_int(t, "version", 0) != PROTOCOL_VERSION) continue;
    OnlineGameEntry &e = out[n];
    // n grows only at the end of the loop, so this element may still hold text from a game that
    // was skipped after filling it.
    memset(&e, 0, sizeof e);
    char ip[40], url[150];
    webjson_str(t, "game", e.game, 63);
    webjson_str(t, "host", e.host, 39);
    e.players = webjson_int(t, "players", 0);
    e.max = webjson_int(t, "max", 16);
    webjson_str(t, "ip", ip, 39);
    webjson_str(t, "url", url, 149);
    webjson_str(t, "code", e.code, 15);
    webjson_str(t, "desc", e.description, 123);
    webjson_str(t, "genre", e.genre, 15);
    e.thumbnail = webjson_true(t, "thumb");
    if (!webjson_get(t, "ip") && !webjson_get(t, "url")) continue;
    // A url wins when a game gives both forms.
    if (url[0]) snprintf(e.address, sizeof e.address, "%s", url);
    else snprintf(e.address, sizeof e.address, "%s:%d", ip, webjson_int(t, "port", DEFAULT_PORT));
    n++;
  }
  return n;
}

void online_list_refresh() {
  if (!online_url()[0]) return;
  online_lock();
  bool start = !gl.busy;
  gl.busy = 1;
  online_unlock();
  if (start) online_job(list_job, nullptr);
}

int online_list_get(OnlineGameEntry *dst, int max, int *busy_out) {
  online_lock();
  // A negative max copies nothing and is answered with 0.
  int n = max < gl.count ? max : gl.count;
  if (n > 0) memcpy(dst, gl.entries, sizeof(OnlineGameEntry) * (size_t)n);
  if (busy_out) *busy_out = gl.busy;
  online_unlock();
  return n < 0 ? 0 : n;
}

// Runs the request on the calling thread, unlike the list and the pictures, so the caller waits
// for the answer. On 1 the address is filled and the message stays empty; on 0 the message says
// why.
int online_lookup(const char *code_text, char *address, int address_size, char *message, int message_size) {
  if (address && address_size > 0) address[0] = 0;
  if (message && message_size > 0) message[0] = 0;
  char code[7];
  int n = 0;
  // Spaces and dashes are dropped and reading stops at six characters: "ab-12 cd9" becomes
  // "AB12CD".
  for (const char *p = code_text; *p && n < 6; p++) {
    if (*p == ' ' || *p == '-') continue;
    code[n++] = (char)toupper((unsigned char)*p);
  }
  code[n] = 0;
  auto say = [&](const char *text) {
    if (message && message_size > 0) snprintf(message, (size_t)message_size, "%s", text);
  };
  const char *base = online_url();
  if (!base[0]) {
    say("Online games aren't set up in this copy of Vek yet.");
    return 0;
  }
  char e_code[200], e_name[200], url[800], answer[2000];
  urlenc(code, e_code);
  urlenc(g_engine.player_name, e_name);
  snprintf(url, sizeof url, "%s/api/code?c=%s&device=%s&name=%s", base, e_code, online_device_hex(), e_name);
  int status = online_http("GET", url, nullptr, answer, sizeof answer);
  char err[2000], got_url[199], ip[39];
  WebValue reply;
  webjson_parse(answer, &reply);
  webjson_str(reply, "error", err, sizeof err - 1);
  webjson_str(reply, "url", got_url, 198);
  webjson_str(reply, "ip", ip, 38);
  if (status == 403 && err[0]) {
    say(err);
    online_standing_check(g_engine.player_name);
    return 0;
  }
  if (status == 200 && (got_url[0] || ip[0])) {
    if (address && address_size > 0) {
      if (got_url[0]) snprintf(address, (size_t)address_size, "%s", got_url);
      else snprintf(address, (size_t)address_size, "%s:%d", ip, webjson_int(reply, "port", DEFAULT_PORT));
    }
    return 1;
  }
  if (status == 404) {
    char text[80];
    snprintf(text, sizeof text, "No game is using the code %s right now.", code);
    say(text);
    return 0;
  }
  say("Couldn't reach the Vek service (are you online?).");
  return 0;
}

int online_thumb(const char *code, unsigned char **png_out, int *len_out) {
  if (!online_url()[0] || !code || !code[0]) return 3;
  online_lock();
  for (ThumbSlot &s : thumbs) {
    if (s.state && strncmp(s.code, code, 15) == 0) {
      int state = s.state;
      // The picture goes out once and the caller owns it from then on. Without png_out the slot
      // stays at 2, so a caller can ask for the state first.
      if (state == 2 && png_out) {
        *png_out = s.png;
        if (len_out) *len_out = s.len;
        s.png = nullptr;
        s.state = 4;
      }
      online_unlock();
      return state;
    }
  }
  // The code gets no slot yet, so the caller has to ask again later to start its download.
  if (thumb_busy) {
    online_unlock();
    return 0;
  }
  int slot = thumb_next;
  thumb_next = (thumb_next + 1) % THUMB_SLOTS;
  ThumbSlot &s = thumbs[slot];
  free(s.png);
  s.png = nullptr;
  s.len = 0;
  // Codes go into the address: only letters and digits are kept.
  int n = 0;
  for (const char *p = code; *p && n < 15; p++)
    if (isalnum((unsigned char)*p)) s.code[n++] = *p;
  s.code[n] = 0;
  s.state = 1;
  thumb_busy = 1;
  online_unlock();
  online_job(thumb_job, (void *)(intptr_t)slot);
  return 1;
}
