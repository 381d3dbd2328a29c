// http_curl.cpp - The blocking HTTP client of http.h, on libcurl's multi interface so that each step can wait on its own.
#include "http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

namespace {

using http_clock = std::chrono::steady_clock;

// Body bytes held between the network and the reader; past this the transfer pauses until
// the reader catches up, so a large body never sits whole in this buffer.
constexpr size_t HTTP_PENDING_MAX = 1 << 20;
constexpr long HTTP_MAXREDIRS = 10;

std::atomic<int> http_open_count{0};
#if defined(VEK_TESTING)
std::mutex http_cafile_lock;
std::string http_cafile;
#endif

// libcurl is opened when the first request needs it, not linked: linking it makes every
// program map it and its thirty-odd dependencies (TLS, LDAP, SSH, ...) at start-up, which
// costs most of a short script's run whether or not it ever makes a request.
constexpr char HTTP_CURL_LIBRARY[] = "libcurl.so.4";
constexpr char HTTP_MSG_NOTLOADED[] = " could not be loaded: ";

// The libcurl functions this client calls, looked up by name in the opened library.
struct HttpCurl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_free) free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Filled by http_client_start. Every way into libcurl passes through http_client_start (a
// request needs a session, and a session needs the client started), so the table is read
// only after it was filled, and without the lock: once filled it does not change.
HttpCurl http_curl;

std::mutex http_client_lock;     // guards what follows
bool http_client_tried = false;  // the library was looked for
bool http_client_ok = false;     // ... and http_curl holds its functions
std::string http_client_why;     // why it could not be used
#if defined(VEK_TESTING)
std::string http_client_library = HTTP_CURL_LIBRARY;
#endif

// Opens the library `name`, looks up every function of HttpCurl in it and starts libcurl.
// False with the reason in *why. A library that was started is never closed: libcurl is
// not made to be unloaded once initialised (its TLS library keeps process-wide state).
bool http_curl_load(const char *name, HttpCurl *c, std::string *why) {
  void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    *why = std::string(name) + HTTP_MSG_NOTLOADED + dlerror();
    return false;
  }
  bool found = true;
  auto find = [&](auto &fn, const char *symbol) {
    void *p = found ? dlsym(lib, symbol) : nullptr;
    if (found && p == nullptr) {
      *why = std::string(name) + HTTP_MSG_NOTLOADED + dlerror();
      found = false;
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  find(c->global_init, "curl_global_init");
  find(c->version_info, "curl_version_info");
  find(c->free, "curl_free");
  find(c->url, "curl_url");
  find(c->url_cleanup, "curl_url_cleanup");
  find(c->url_set, "curl_url_set");
  find(c->url_get, "curl_url_get");
  find(c->easy_init, "curl_easy_init");
  find(c->easy_cleanup, "curl_easy_cleanup");
  find(c->easy_setopt, "curl_easy_setopt");
  find(c->easy_getinfo, "curl_easy_getinfo");
  find(c->easy_pause, "curl_easy_pause");
  find(c->multi_init, "curl_multi_init");
  find(c->multi_cleanup, "curl_multi_cleanup");
  find(c->multi_add_handle, "curl_multi_add_handle");
  find(c->multi_remove_handle, "curl_multi_remove_handle");
  find(c->multi_perform, "curl_multi_perform");
  find(c->multi_poll, "curl_multi_poll");
  find(c->multi_info_read, "curl_multi_info_read");
  find(c->slist_append, "curl_slist_append");
  find(c->slist_free_all, "curl_slist_free_all");
  if (!found) {
    dlclose(lib);  // none of its code has run
    return false;
  }
  CURLcode rc = c->global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    *why = std::string(name) + " could not be started (error " + std::to_string((int)rc) + ")";
    return false;
  }
  return true;
}

// Loads and starts libcurl on the first call; answers whether the client can be used, the
// same for every later call. When it cannot, http_client_why says why.
bool http_client_start() {
  std::lock_guard<std::mutex> hold(http_client_lock);
  if (!http_client_tried) {
#if defined(VEK_TESTING)
    const char *name = http_client_library.c_str();
#else
    const char *name = HTTP_CURL_LIBRARY;
#endif
    HttpCurl c{};
    try {
      http_client_ok = http_curl_load(name, &c, &http_client_why);
      http_client_tried = true;
    } catch (const std::bad_alloc &) {
      return false;  // the reason could not be written down; the next call tries again
    }
    if (http_client_ok) {
      http_curl = c;
      http_client_why.clear();
    }
  }
  return http_client_ok;
}

bool http_nocase_prefix(const char *s, size_t n, const char *prefix) {
  size_t m = std::strlen(prefix);
  if (n < m) return false;
  for (size_t i = 0; i < m; i++) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a + 32);
    if (a != b) return false;
  }
  return true;
}

std::string http_lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return s;
}

}  // namespace

struct HttpSession {
  std::string agent;
  int resolve_ms = 0;
  int connect_ms = 60000;
  int send_ms = 30000;
  int receive_ms = 30000;
  HttpAddressFilter filter = nullptr;
  void *filter_ud = nullptr;
};

struct HttpConnection {
  HttpSession *session;
  std::string host;
  int port;
};

struct HttpRequest {
  HttpSession *session;
  CURL *easy = nullptr;
  CURLM *multi = nullptr;
  curl_slist *headers = nullptr;
  std::string url;
  std::string method;
  std::string user_headers;  // lower-cased names the caller set, each followed by '\n'
  bool follow = true;
  bool started = false;   // in the multi handle
  bool done = false;      // the transfer ended (result says how)
  CURLcode result = CURLE_OK;
  bool sent = false;      // the request head went out
  bool head_done = false; // the final response's headers are in
  bool location = false;  // the current response carries a Location header
  bool refused = false;   // the address filter refused an address
  bool nomem = false;     // a callback could not allocate
  bool paused = false;
  curl_off_t body_len = 0;
  curl_off_t uploaded = 0;
  std::string pending;    // received body bytes not yet read
  size_t pending_off = 0;
  http_clock::time_point last;  // last sign of progress
  int code = 0;
};

namespace {

size_t http_on_header(char *buf, size_t size, size_t n, void *ud) {
  HttpRequest *r = static_cast<HttpRequest *>(ud);
  size_t len = size * n;
  r->last = http_clock::now();
  if (http_nocase_prefix(buf, len, "http/")) {
    r->location = false;
  } else if (http_nocase_prefix(buf, len, "location:")) {
    r->location = true;
  } else if (len <= 2 && (len == 0 || buf[0] == '\r' || buf[0] == '\n')) {
    // End of one response's headers: it is the final one unless it is informational or a
    // redirect that is about to be followed.
    long status = 0;
    http_curl.easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
    bool redirect = r->follow && r->location && status >= 300 && status < 400;
    if (status >= 200 && !redirect) r->head_done = true;
  }
  return len;
}

size_t http_on_body(char *buf, size_t size, size_t n, void *ud) {
  HttpRequest *r = static_cast<HttpRequest *>(ud);
  size_t len = size * n;
  r->last = http_clock::now();
  r->head_done = true;  // body bytes only come from the final response
  if (r->pending.size() - r->pending_off >= HTTP_PENDING_MAX) {
    r->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes and offers them again on resume
  }
  try {
    if (r->pending_off > 0 && r->pending_off == r->pending.size()) {
      r->pending.clear();
      r->pending_off = 0;
    }
    r->pending.append(buf, len);
  } catch (const std::bad_alloc &) {
    r->nomem = true;
    return 0;  // ends the transfer
  }
  return len;
}

int http_on_debug(CURL *, curl_infotype type, char *, size_t, void *ud) {
  HttpRequest *r = static_cast<HttpRequest *>(ud);
  if (type == CURLINFO_HEADER_OUT) {
    r->sent = true;
    r->last = http_clock::now();
  }
  return 0;
}

curl_socket_t http_on_opensocket(void *ud, curlsocktype, struct curl_sockaddr *a) {
  HttpRequest *r = static_cast<HttpRequest *>(ud);
  HttpSession *s = r->session;
  if (s->filter != nullptr && !s->filter(&a->addr, s->filter_ud)) {
    r->refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

int http_fail(HttpRequest *r, CURLcode c) {
  if (r->nomem || c == CURLE_OUT_OF_MEMORY) return HTTP_ENOMEM;
  switch (c) {
    case CURLE_OPERATION_TIMEDOUT: return HTTP_ETIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HTTP_ERESOLVE;
    case CURLE_COULDNT_CONNECT: return r->refused ? HTTP_EREFUSED : HTTP_ECONNECT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM: return HTTP_ERESET;
    // The first URL was checked before the request was made, so a bad or refused URL can
    // only have come from a Location header.
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HTTP_EREDIRECT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return HTTP_ETLS;
    default: r->code = (int)c; return HTTP_EOTHER;
  }
}

enum HttpPhase { HTTP_PHASE_SEND, HTTP_PHASE_RECEIVE, HTTP_PHASE_READ };

bool http_ready(HttpRequest *r, HttpPhase phase) {
  if (r->done) return true;
  switch (phase) {
    case HTTP_PHASE_SEND: return r->head_done || (r->sent && r->uploaded >= r->body_len);
    case HTTP_PHASE_RECEIVE: return r->head_done;
    default: return r->pending.size() > r->pending_off;
  }
}

// Drives the transfer until `phase` is reached, the transfer ended or a time-out fired.
int http_pump(HttpRequest *r, HttpPhase phase) {
  HttpSession *s = r->session;
  for (;;) {
    int running = 0;
    CURLMcode mc = http_curl.multi_perform(r->multi, &running);
    if (mc != CURLM_OK) {
      r->code = (int)mc;
      return mc == CURLM_OUT_OF_MEMORY ? HTTP_ENOMEM : HTTP_EOTHER;
    }
    int left;
    while (CURLMsg *m = http_curl.multi_info_read(r->multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        r->done = true;
        r->result = m->data.result;
      }
    }
    curl_off_t up = 0;
    if (http_curl.easy_getinfo(r->easy, CURLINFO_SIZE_UPLOAD_T, &up) == CURLE_OK && up != r->uploaded) {
      r->uploaded = up;
      r->last = http_clock::now();
    }
    if (http_ready(r, phase)) break;
    // Until the request head is out, the connect limit (enforced by libcurl) applies.
    int limit = phase == HTTP_PHASE_SEND ? (r->sent ? s->send_ms : 0) : s->receive_ms;
    int wait = 1000;
    if (limit > 0) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(http_clock::now() - r->last).count();
      if (idle >= limit) return HTTP_ETIMEOUT;
      wait = (int)std::min<long long>(wait, limit - idle);
    }
    http_curl.multi_poll(r->multi, nullptr, 0, wait, nullptr);
  }
  if (r->done && r->result != CURLE_OK) {
    // Once the request is out, a failure belongs to the wait for the answer, however fast
    // it came (a refused redirect, a reset), so each failure has one step.
    if (phase == HTTP_PHASE_SEND && r->sent && r->uploaded >= r->body_len) return HTTP_OK;
    // Bytes that arrived before a failure are still handed out first.
    if (phase != HTTP_PHASE_READ || r->pending.size() == r->pending_off) return http_fail(r, r->result);
  }
  return HTTP_OK;
}

bool http_user_set(const HttpRequest *r, const char *lname) {
  std::string key = std::string(lname) + "\n";
  return r->user_headers.find(key) == 0 || r->user_headers.find("\n" + key) != std::string::npos;
}

bool http_append_header(HttpRequest *r, const std::string &line) {
  curl_slist *l = http_curl.slist_append(r->headers, line.c_str());
  if (l == nullptr) return false;
  r->headers = l;
  return true;
}

}  // namespace

int http_split_url(const char *url, HttpUrl *out) try {
  *out = HttpUrl();
  for (const char *p = url; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c <= 0x20 || c == 0x7F) return HTTP_EBADURL;
  }
  // The scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
  size_t n = 0;
  if (!((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z')) return HTTP_EBADURL;
  while (url[n] && url[n] != ':') {
    char c = url[n];
    bool ok = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return HTTP_EBADURL;
    n++;
  }
  if (url[n] != ':') return HTTP_EBADURL;
  std::string scheme = http_lower(std::string(url, n));
  if (scheme == "http") {
    out->scheme = HTTP_SCHEME_HTTP;
  } else if (scheme == "https") {
    out->scheme = HTTP_SCHEME_HTTPS;
  } else {
    if (!http_client_start()) return HTTP_EOTHER;
    const curl_version_info_data *v = http_curl.version_info(CURLVERSION_NOW);
    for (const char *const *p = v->protocols; p != nullptr && *p != nullptr; p++) {
      if (scheme == *p) return HTTP_OK;  // known, but not spoken here
    }
    return HTTP_EBADURL;
  }
  // The authority: libcurl would take "http:///x" as the host "x", so an empty host is
  // found here, before libcurl reads the URL.
  if (url[n + 1] != '/' || url[n + 2] != '/') return HTTP_EBADURL;
  const char *auth = url + n + 3;
  size_t alen = std::strcspn(auth, "/?#");
  const char *at = nullptr;
  for (size_t i = 0; i < alen; i++)
    if (auth[i] == '@') at = auth + i;
  const char *host = at != nullptr ? at + 1 : auth;
  if (host == auth + alen || *host == ':') return HTTP_OK;  // no host
  if (!http_client_start()) return HTTP_EOTHER;
  CURLU *u = http_curl.url();
  if (u == nullptr) return HTTP_ENOMEM;
  struct Guard {
    CURLU *u;
    ~Guard() { http_curl.url_cleanup(u); }
  } guard{u};
  CURLUcode rc = http_curl.url_set(u, CURLUPART_URL, url, CURLU_PATH_AS_IS);
  if (rc == CURLUE_NO_HOST) return HTTP_OK;
  if (rc == CURLUE_OUT_OF_MEMORY) return HTTP_ENOMEM;
  if (rc != CURLUE_OK) return HTTP_EBADURL;
  auto part = [&](CURLUPart what, std::string *to, unsigned flags) -> int {
    char *s = nullptr;
    CURLUcode c = http_curl.url_get(u, what, &s, flags);
    if (c == CURLUE_OUT_OF_MEMORY) return HTTP_ENOMEM;
    if (c == CURLUE_OK && s != nullptr) to->assign(s);
    http_curl.free(s);
    return HTTP_OK;
  };
  std::string port;
  int e = HTTP_OK;
  if ((e = part(CURLUPART_HOST, &out->host, 0)) != HTTP_OK) return e;
  if ((e = part(CURLUPART_PORT, &port, CURLU_DEFAULT_PORT)) != HTTP_OK) return e;
  if ((e = part(CURLUPART_USER, &out->user, 0)) != HTTP_OK) return e;
  if ((e = part(CURLUPART_PASSWORD, &out->password, 0)) != HTTP_OK) return e;
  if ((e = part(CURLUPART_PATH, &out->path, 0)) != HTTP_OK) return e;
  std::string query;
  if ((e = part(CURLUPART_QUERY, &query, 0)) != HTTP_OK) return e;
  if (!query.empty()) out->extra = "?" + query;
  out->port = std::atoi(port.c_str());
  if (out->port <= 0 || out->port > 65535) return HTTP_EBADURL;
  return HTTP_OK;
} catch (const std::bad_alloc &) {
  return HTTP_ENOMEM;
}

HttpSession *http_open_session(const char *agent, int *err) try {
  if (!http_client_start()) {
    *err = HTTP_EOTHER;
    return nullptr;
  }
  HttpSession *s = new HttpSession;
  s->agent = agent;
  *err = HTTP_OK;
  return s;
} catch (const std::bad_alloc &) {
  *err = HTTP_ENOMEM;
  return nullptr;
}

void http_set_timeouts(HttpSession *s, int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  s->resolve_ms = std::max(resolve_ms, 0);
  s->connect_ms = std::max(connect_ms, 0);
  s->send_ms = std::max(send_ms, 0);
  s->receive_ms = std::max(receive_ms, 0);
}

void http_set_address_filter(HttpSession *s, HttpAddressFilter filter, void *ud) {
  s->filter = filter;
  s->filter_ud = ud;
}

void http_close_session(HttpSession *s) { delete s; }

HttpConnection *http_connect(HttpSession *s, const char *host, int port, int *err) try {
  HttpConnection *c = new HttpConnection{s, host, port};
  *err = HTTP_OK;
  return c;
} catch (const std::bad_alloc &) {
  *err = HTTP_ENOMEM;
  return nullptr;
}

void http_close_connection(HttpConnection *c) { delete c; }

HttpRequest *http_open_request(HttpConnection *c, const char *method, const char *path, bool secure, int *err) {
  HttpRequest *r = new (std::nothrow) HttpRequest;
  if (r == nullptr) {
    *err = HTTP_ENOMEM;
    return nullptr;
  }
  http_open_count++;
  r->session = c->session;
  HttpSession *s = c->session;
  try {
    r->method = method;
    r->url = (secure ? "https://" : "http://") + c->host + ":" + std::to_string(c->port) + path;
  } catch (const std::bad_alloc &) {
    http_close_request(r);
    *err = HTTP_ENOMEM;
    return nullptr;
  }
  r->easy = http_curl.easy_init();
  r->multi = http_curl.multi_init();
  if (r->easy == nullptr || r->multi == nullptr) {
    http_close_request(r);
    *err = HTTP_ENOMEM;
    return nullptr;
  }
  CURL *e = r->easy;
  long connect_ms = s->connect_ms == 0 ? 0 : (long)s->connect_ms + s->resolve_ms;
  bool ok = http_curl.easy_setopt(e, CURLOPT_URL, r->url.c_str()) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_USERAGENT, s->agent.c_str()) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_MAXREDIRS, HTTP_MAXREDIRS) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, http_on_header) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_HEADERDATA, r) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, http_on_body) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_WRITEDATA, r) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_DEBUGFUNCTION, http_on_debug) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_DEBUGDATA, r) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_VERBOSE, 1L) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, http_on_opensocket) == CURLE_OK &&
            http_curl.easy_setopt(e, CURLOPT_OPENSOCKETDATA, r) == CURLE_OK;
  // A proxy would be what the filter sees, not the server: no proxy under a filter.
  if (ok && s->filter != nullptr) ok = http_curl.easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
#if defined(VEK_TESTING)
  if (ok) {
    std::lock_guard<std::mutex> hold(http_cafile_lock);
    if (!http_cafile.empty()) ok = http_curl.easy_setopt(e, CURLOPT_CAINFO, http_cafile.c_str()) == CURLE_OK;
  }
#endif
  if (!ok) {
    http_close_request(r);
    *err = HTTP_ENOMEM;
    return nullptr;
  }
  *err = HTTP_OK;
  return r;
}

int http_disable_redirects(HttpRequest *r) {
  r->follow = false;
  return http_curl.easy_setopt(r->easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK ? HTTP_OK : HTTP_EOTHER;
}

int http_add_headers(HttpRequest *r, const char *block, size_t len) try {
  const char *p = block;
  const char *end = block + len;
  while (p < end) {
    const char *eol = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
    const char *stop = eol ? eol : end;
    const char *next = eol ? eol + 1 : end;
    if (stop > p && stop[-1] == '\r') stop--;
    if (stop > p) {
      std::string line(p, stop);
      size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) return HTTP_EOTHER;
      std::string name = line.substr(0, colon);
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) v++;
      // libcurl reads "Name:" as "leave this header out"; "Name;" sends it empty.
      std::string out = v == line.size() ? name + ";" : name + ": " + line.substr(v);
      if (!http_append_header(r, out)) return HTTP_ENOMEM;
      r->user_headers += http_lower(name) + "\n";
    }
    p = next;
  }
  return HTTP_OK;
} catch (const std::bad_alloc &) {
  return HTTP_ENOMEM;
}

int http_send(HttpRequest *r, const char *body, size_t len) {
  CURL *e = r->easy;
  const std::string &m = r->method;
  bool ok = true;
  bool with_body = false;
  if (body == nullptr && m == "GET") {
    ok = http_curl.easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (m == "HEAD") {
    // The answer to HEAD has no body whatever its headers say; a body to send is dropped.
    ok = http_curl.easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else {
    // Any other method, or any method with a body, sends a body (an empty one makes the
    // length explicit, so the server does not wait for more).
    r->body_len = (curl_off_t)len;
    with_body = true;
    ok = http_curl.easy_setopt(e, CURLOPT_POSTFIELDS, body != nullptr ? body : "") == CURLE_OK &&
         http_curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)len) == CURLE_OK;
    if (ok && m != "POST") ok = http_curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str()) == CURLE_OK;
  }
  // libcurl adds headers of its own that the request did not ask for; leave them out
  // unless the caller set them.
  try {
    if (ok && !http_user_set(r, "accept")) ok = http_append_header(r, "Accept:");
    if (ok && !http_user_set(r, "expect")) ok = http_append_header(r, "Expect:");
    if (ok && with_body && !http_user_set(r, "content-type")) ok = http_append_header(r, "Content-Type:");
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  if (ok) ok = http_curl.easy_setopt(e, CURLOPT_HTTPHEADER, r->headers) == CURLE_OK;
  if (!ok) return HTTP_ENOMEM;
  if (http_curl.multi_add_handle(r->multi, e) != CURLM_OK) return HTTP_ENOMEM;
  r->started = true;
  r->last = http_clock::now();
  return http_pump(r, HTTP_PHASE_SEND);
}

int http_receive(HttpRequest *r) { return http_pump(r, HTTP_PHASE_RECEIVE); }

int http_status(HttpRequest *r, int *status) {
  long code = 0;
  if (http_curl.easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) {
    *status = 0;
    return HTTP_EOTHER;
  }
  *status = (int)code;
  return HTTP_OK;
}

int http_available(HttpRequest *r, size_t *n) {
  *n = 0;
  if (r->pending.size() == r->pending_off && !r->done) {
    if (r->paused) {
      r->paused = false;
      http_curl.easy_pause(r->easy, CURLPAUSE_CONT);
    }
    int e = http_pump(r, HTTP_PHASE_READ);
    if (e != HTTP_OK) return e;
  }
  if (r->pending.size() == r->pending_off && r->done && r->result != CURLE_OK) return http_fail(r, r->result);
  *n = r->pending.size() - r->pending_off;
  return HTTP_OK;
}

int http_read(HttpRequest *r, char *buf, size_t n, size_t *got) {
  size_t have = r->pending.size() - r->pending_off;
  size_t k = std::min(n, have);
  std::memcpy(buf, r->pending.data() + r->pending_off, k);
  r->pending_off += k;
  *got = k;
  return HTTP_OK;
}

int http_error_code(const HttpRequest *r) { return r->code; }

const char *http_client_error() {
  std::lock_guard<std::mutex> hold(http_client_lock);
  return http_client_tried && !http_client_ok ? http_client_why.c_str() : nullptr;
}

void http_close_request(HttpRequest *r) {
  if (r == nullptr) return;
  if (r->started) http_curl.multi_remove_handle(r->multi, r->easy);
  if (r->easy != nullptr) http_curl.easy_cleanup(r->easy);
  if (r->multi != nullptr) http_curl.multi_cleanup(r->multi);
  http_curl.slist_free_all(r->headers);
  delete r;
  http_open_count--;
}

#if defined(VEK_TESTING)
void http_testing_set_cafile(const char *path) {
  std::lock_guard<std::mutex> hold(http_cafile_lock);
  http_cafile = path != nullptr ? path : "";
}

int http_testing_open_requests() { return http_open_count.load(); }

void http_testing_set_library(const char *name) {
  std::lock_guard<std::mutex> hold(http_client_lock);
  http_client_library = name != nullptr ? name : HTTP_CURL_LIBRARY;
  http_client_tried = false;
  http_client_ok = false;
}
#endif
