// online.cpp - The web-service client frame on libcurl: base address, requests, JSON escapes and encodings.
#include "online.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http.h"
#include "onlinejob.h"

namespace {

// The built-in service: none. A copy that has a web service names it in vek_online.txt; without
// one, nothing is ever sent anywhere.
constexpr char ONLINE_BUILTIN[] = "";

char online_base_text[300];
bool online_base_read = false;

// Runs with online_lock held, as both callers do. A blank first line gives an empty base, while a
// file with nothing to read leaves the built-in one.
void online_base_fill() {
  snprintf(online_base_text, sizeof online_base_text, "%s", ONLINE_BUILTIN);
  FILE *f = fopen("vek_online.txt", "rb");
  if (f) {
    char line[400];
    if (fgets(line, sizeof line, f)) {
      line[strcspn(line, "\r\n ")] = 0;
      snprintf(online_base_text, sizeof online_base_text, "%.299s", line);
    }
    fclose(f);
  }
  // Callers append paths that begin with '/', so the base must not end in one.
  size_t n = strlen(online_base_text);
  while (n > 0 && online_base_text[n - 1] == '/') online_base_text[--n] = 0;
  online_base_read = true;
}

} // namespace

const char *online_url() {
  online_lock();
  if (!online_base_read) online_base_fill();
  online_unlock();
  return online_base_text;
}

void online_url_reload() {
  online_lock();
  online_base_fill();
  online_unlock();
}

int online_http(const char *method, const char *url, const char *body, char *out, size_t cap) {
  if (cap > 0) out[0] = 0;
  HttpUrl parts;
  if (http_split_url(url, &parts) != HTTP_OK) return 0;
  if (parts.scheme != HTTP_SCHEME_HTTP && parts.scheme != HTTP_SCHEME_HTTPS) return 0;
  std::string path = (parts.path.empty() ? std::string("/") : parts.path) + parts.extra;
  static const char block[] = "Content-Type: application/json\r\n";
  int err = 0, status = 0;
  HttpSession *s = http_open_session("Vek/1", &err);
  if (!s) return 0;
  http_set_timeouts(s, 5000, 5000, 8000, 8000);
  HttpConnection *c = http_connect(s, parts.host.c_str(), parts.port, &err);
  HttpRequest *q = c ? http_open_request(c, method, path.c_str(), parts.scheme == HTTP_SCHEME_HTTPS, &err) : nullptr;
  // The steps are chained so that the first failure skips the rest and leaves status at 0. With
  // redirects off, a body that carries a key is not passed on to another address.
  if (q && http_disable_redirects(q) == HTTP_OK && http_add_headers(q, block, sizeof block - 1) == HTTP_OK &&
      http_send(q, body, body ? strlen(body) : 0) == HTTP_OK && http_receive(q) == HTTP_OK) {
    // The whole answer is read before the status counts: a body cut by a broken connection
    // is no answer.
    size_t have = 0;
    bool whole = false;
    char buf[16384];
    for (;;) {
      size_t avail = 0, got = 0;
      if (http_available(q, &avail) != HTTP_OK) break;
      if (avail == 0) {
        whole = true;
        break;
      }
      if (avail > sizeof buf) avail = sizeof buf;
      if (http_read(q, buf, avail, &got) != HTTP_OK) break;
      // Bytes beyond the room left are read but dropped, so a long answer still reaches its end
      // and keeps its status. With cap 300 and 250 bytes held, 49 more fit beside the zero byte.
      size_t room = cap > have + 1 ? cap - 1 - have : 0;
      size_t take = got < room ? got : room;
      memcpy(out + have, buf, take);
      have += take;
    }
    if (cap > 0) out[have] = 0;
    if (whole && http_status(q, &status) != HTTP_OK) status = 0;
    // A partial answer is emptied so that no caller parses half a reply; status is still 0 here.
    if (!whole && cap > 0) out[0] = 0;
  }
  http_close_request(q);
  http_close_connection(c);
  http_close_session(s);
  return status;
}

void jescape(const char *src, char *dst, size_t cap) {
  size_t o = 0;
  if (cap == 0) return;
  // Room for two bytes and the zero is required before a character is taken, so an escape pair is
  // not split: with cap 8 the last pair may start at offset 5, leaving 7 for the zero.
  for (const unsigned char *p = (const unsigned char *)src; *p && o + 2 < cap; p++) {
    if (*p < 0x20) continue;
    if (*p == '"' || *p == '\\') {
      if (o + 3 > cap) break;
      dst[o++] = '\\';
    }
    dst[o++] = (char)*p;
  }
  dst[o] = 0;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. Missing bytes count as
// zero bits and '=' fills their places: the single byte 77 gives indexes 19 and 16, so "TQ==".
void base64(const uint8_t *data, size_t n, char *out) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t o = 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = (uint32_t)data[i] << 16;
    if (i + 1 < n) v |= (uint32_t)data[i + 1] << 8;
    if (i + 2 < n) v |= data[i + 2];
    out[o++] = abc[(v >> 18) & 63];
    out[o++] = abc[(v >> 12) & 63];
    out[o++] = i + 1 < n ? abc[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < n ? abc[v & 63] : '=';
  }
  out[o] = 0;
}

void urlenc(const char *src, char *out) {
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  // An encoded byte takes three places. The last start allowed is 195, which ends at 197 and puts
  // the zero at 198, inside the 200 bytes.
  for (const unsigned char *p = (const unsigned char *)src; *p && o <= 195; p++) {
    unsigned char ch = *p;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '.' || ch == '_') {
      out[o++] = (char)ch;
    } else {
      out[o++] = '%';
      out[o++] = hex[ch >> 4];
      out[o++] = hex[ch & 15];
    }
  }
  out[o] = 0;
}

int online_random(uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from where it stopped; other failures end it.
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      fprintf(stderr, "The system's secure random source failed (%s); no secret was made.\n", strerror(errno));
      return 0;
    }
    got += (size_t)r;
  }
  return 1;
}
