// lwebfetch.cpp - web.fetch: one synchronous HTTP or HTTPS request from a script, with the host's address policy.
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "http.h"
#include "lauxlib.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"
#include "netaddr.h"

namespace {

constexpr const char WEB_AGENT[] = "Vek/5.5.1";
constexpr size_t WEB_MAXBODY = 16777216;  // 16 MiB; a body of exactly this size is accepted

constexpr const char WEB_MSG_SERVERFORM[] = "web.fetch is currently available only in Windows builds";
constexpr const char WEB_MSG_BADURL[] = "web.fetch: invalid URL (it must start with http:// or https://)";
constexpr const char WEB_MSG_REFUSED[] =
    "web.fetch: games can only reach websites on the internet, not this computer or its network";

// Header names that switch automatic redirects off when the caller did not choose.
const char *const web_sensitive[] = {"authorization", "proxy-authorization", "cookie"};

// One request's resources. It lives on web.fetch's own native frame, whose guard releases
// them however the call ends (an answer, or an error unwinding through it); no script ever
// holds it. All fields are zero at creation and after cleanup.
struct WebRequest {
  HttpSession *session;
  HttpConnection *connection;
  HttpRequest *request;
  char *url;
  char *method;
  char *host;
  char *path;
  char *headers;
  WebPolicy policy;  // a copy: the filter's data must live as long as the session
  int has_policy;
};

// Releases everything the request holds; a second call does nothing.
void web_cleanup(WebRequest *w) {
  http_close_request(w->request);
  http_close_connection(w->connection);
  http_close_session(w->session);
  std::free(w->url);
  std::free(w->method);
  std::free(w->host);
  std::free(w->path);
  std::free(w->headers);
  std::memset(w, 0, sizeof *w);
}

// Releases the request when web.fetch's frame goes, by return or by an unwinding error.
struct WebGuard {
  WebRequest *w;
  ~WebGuard() { web_cleanup(w); }
};

// A zero-ended copy of s[0..n), or null when memory ran out.
char *web_dup(const char *s, size_t n) {
  char *d = static_cast<char *>(std::malloc(n + 1));
  if (d != nullptr) {
    std::memcpy(d, s, n);
    d[n] = '\0';
  }
  return d;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence.
bool web_utf8ok(const char *s, size_t n) {
  if (n > (size_t)INT_MAX) return false;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  const unsigned char *end = p + n;
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    unsigned cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p < more) return false;
    for (int i = 0; i < more; i++) {
      unsigned d = *p++;
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

bool web_isletter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A header name character: letters, digits and ! # $ % & ' * + - . ^ _ ` | ~.
bool web_istoken(unsigned char c) {
  return web_isletter(c) || (c >= '0' && c <= '9') || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool web_issensitive(const char *name, size_t n) {
  for (const char *s : web_sensitive) {
    if (std::strlen(s) != n) continue;
    size_t i = 0;
    while (i < n) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
      if (c != s[i]) break;
      i++;
    }
    if (i == n) return true;
  }
  return false;
}

// Answers nil and `msg` after releasing the request.
int web_answer(lua_State *L, WebRequest *w, const char *msg) {
  web_cleanup(w);
  lua_pushnil(L);
  lua_pushstring(L, msg);
  return 2;
}

// Answers nil and the message for `err`, which happened in `step`.
int web_fail(lua_State *L, WebRequest *w, int err, const char *step) {
  const char *reason = nullptr;
  int code = w->request != nullptr ? http_error_code(w->request) : 0;
  web_cleanup(w);
  lua_pushnil(L);
  switch (err) {
    case HTTP_ENOMEM: reason = "out of memory"; break;
    case HTTP_ETIMEOUT: reason = "timed out"; break;
    case HTTP_ERESOLVE: reason = "could not find host"; break;
    case HTTP_ECONNECT: reason = "could not connect"; break;
    case HTTP_ERESET: reason = "connection was reset"; break;
    case HTTP_EREDIRECT: reason = "redirect failed"; break;
    case HTTP_ETLS: reason = "HTTPS certificate problem"; break;
    case HTTP_EBADURL: lua_pushstring(L, WEB_MSG_BADURL); return 2;
    case HTTP_EREFUSED: lua_pushstring(L, WEB_MSG_REFUSED); return 2;
    default:
      // A client that could not start says why (the library it failed to load).
      if (const char *why = http_client_error()) lua_pushfstring(L, "web.fetch: %s failed (%s)", step, why);
      else lua_pushfstring(L, "web.fetch: %s failed (error %d)", step, code);
      return 2;
  }
  lua_pushfstring(L, "web.fetch: %s (%s)", reason, step);
  return 2;
}

int web_filter(const struct sockaddr *addr, void *ud) {
  const WebPolicy *p = static_cast<const WebPolicy *>(ud);
  return p->allow_address != nullptr ? p->allow_address(addr, p->ud) : netaddr_is_public(addr);
}

// Stack slots of luaB_webfetch.
enum {
  WEB_URL = 1,
  WEB_OPTIONS,
  WEB_METHOD,
  WEB_BODY,
  WEB_TIMEOUT,
  WEB_REDIRECTS,
  WEB_HEADERS,
  WEB_BLOCK,  // the header block text, or nil
};

// Validates options.headers (at WEB_HEADERS) and leaves the header block, or nil, at
// WEB_BLOCK. Answers whether a sensitive header is among them. Raises on a bad entry.
bool web_headerblock(lua_State *L) {
  bool sensitive = false;
  lua_newtable(L);  // the lines, in traversal order
  int lines = lua_gettop(L);
  lua_Integer n = 0;
  lua_pushnil(L);
  while (lua_next(L, WEB_HEADERS)) {
    if (lua_type(L, -2) != LUA_TSTRING) luaL_error(L, "web.fetch: header names must be strings");
    size_t nl, vl;
    const char *name = lua_tolstring(L, -2, &nl);
    int vt = lua_type(L, -1);
    if (vt != LUA_TSTRING && vt != LUA_TNUMBER) luaL_error(L, "web.fetch: header '%s' must be a string", name);
    lua_pushvalue(L, -1);
    const char *value = lua_tolstring(L, -1, &vl);  // a number turns into its text here, not in the table
    bool nameok = nl > 0;
    for (size_t i = 0; i < nl && nameok; i++) nameok = web_istoken((unsigned char)name[i]);
    if (!nameok) luaL_error(L, "web.fetch: invalid header name '%s'", name);
    for (size_t i = 0; i < vl; i++) {
      if (value[i] == '\r' || value[i] == '\n' || value[i] == '\0')
        luaL_error(L, "web.fetch: header '%s' contains a line break", name);
    }
    if (web_issensitive(name, nl)) sensitive = true;
    lua_pushfstring(L, "%s: %s\r\n", name, value);
    lua_rawseti(L, lines, ++n);
    lua_pop(L, 2);
  }
  if (n == 0) {
    lua_pushnil(L);
  } else {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (lua_Integer i = 1; i <= n; i++) {
      lua_rawgeti(L, lines, i);
      luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
  }
  lua_replace(L, lines);  // lands at WEB_BLOCK
  return sensitive;
}

}  // namespace

LUALIB_API int luaB_webfetch(lua_State *L) {
  global_State *g = G(L);
  if (g->webserverform) {
    lua_pushnil(L);
    lua_pushstring(L, WEB_MSG_SERVERFORM);
    return 2;
  }

  // 1. The URL and the options, checked before anything else happens.
  size_t url_len;
  const char *url = luaL_checklstring(L, WEB_URL, &url_len);
  int ot = lua_type(L, WEB_OPTIONS);
  if (ot != LUA_TNONE && ot != LUA_TNIL) luaL_checktype(L, WEB_OPTIONS, LUA_TTABLE);
  lua_settop(L, WEB_OPTIONS);
  bool hasopts = lua_istable(L, WEB_OPTIONS);
  for (const char *field : {"method", "body", "timeout", "redirects", "headers"}) {
    if (hasopts)
      lua_getfield(L, WEB_OPTIONS, field);
    else
      lua_pushnil(L);
  }

  const char *method = "GET";
  size_t method_len = 3;
  if (!lua_isnil(L, WEB_METHOD)) {
    if (lua_type(L, WEB_METHOD) != LUA_TSTRING) luaL_error(L, "web.fetch: options.method must be a string");
    method = lua_tolstring(L, WEB_METHOD, &method_len);
    if (method_len == 0) luaL_error(L, "web.fetch: options.method is empty");
    for (size_t i = 0; i < method_len; i++) {
      if (!web_isletter((unsigned char)method[i])) luaL_error(L, "web.fetch: invalid method '%s'", method);
    }
  }
  const char *body = nullptr;
  size_t body_len = 0;
  if (!lua_isnil(L, WEB_BODY)) {
    if (lua_type(L, WEB_BODY) != LUA_TSTRING) luaL_error(L, "web.fetch: options.body must be a string");
    body = lua_tolstring(L, WEB_BODY, &body_len);
    if ((unsigned long long)body_len >= 4294967296ull) luaL_error(L, "web.fetch: options.body is too large");
  }
  int timeout_ms = 0;  // 0: the client's own time-outs
  if (!lua_isnil(L, WEB_TIMEOUT)) {
    if (lua_type(L, WEB_TIMEOUT) != LUA_TNUMBER) luaL_error(L, "web.fetch: options.timeout must be a number of seconds");
    lua_Number t = lua_tonumber(L, WEB_TIMEOUT);
    if (!(t > 0)) luaL_error(L, "web.fetch: options.timeout must be above 0");
    if (t >= 2147483.647) {
      timeout_ms = INT_MAX;
    } else {
      timeout_ms = (int)(t * 1000);
      if (timeout_ms < 1) timeout_ms = 1;
    }
  }
  int redirects = -1;  // -1: not chosen
  if (!lua_isnil(L, WEB_REDIRECTS)) {
    if (!lua_isboolean(L, WEB_REDIRECTS)) luaL_error(L, "web.fetch: options.redirects must be true or false");
    redirects = lua_toboolean(L, WEB_REDIRECTS);
  }
  bool sensitive = false;
  if (!lua_isnil(L, WEB_HEADERS)) {
    if (!lua_istable(L, WEB_HEADERS)) luaL_error(L, "web.fetch: options.headers must be a table");
    sensitive = web_headerblock(L);
  } else {
    lua_pushnil(L);
  }

  // 2. The host's policy, before any I/O.
  bool haspolicy = g->webhaspolicy != 0;
  WebPolicy pcopy = g->webpolicy;  // the callbacks may change the state's policy
  if (haspolicy && pcopy.allow_request != nullptr && !pcopy.allow_request(L, pcopy.ud)) {
    lua_pushnil(L);
    lua_pushliteral(L, "no");
    return 2;
  }

  // 3. The request record; from here on every outcome is an answer, not an error.
  WebRequest req;
  std::memset(&req, 0, sizeof req);
  WebGuard guard{&req};
  WebRequest *w = &req;
  w->policy = pcopy;
  w->has_policy = haspolicy;

  if (url_len == 0 || !web_utf8ok(url, url_len)) return web_answer(L, w, "web.fetch: URL is empty or not valid UTF-8");
  if ((w->url = web_dup(url, url_len)) == nullptr) return web_fail(L, w, HTTP_ENOMEM, "preparing request");
  if ((w->method = web_dup(method, method_len)) == nullptr) return web_fail(L, w, HTTP_ENOMEM, "preparing request");
  size_t block_len = 0;
  if (!lua_isnil(L, WEB_BLOCK)) {
    const char *block = lua_tolstring(L, WEB_BLOCK, &block_len);
    if (!web_utf8ok(block, block_len)) return web_answer(L, w, "web.fetch: headers are not valid UTF-8");
    if ((w->headers = web_dup(block, block_len)) == nullptr) return web_fail(L, w, HTTP_ENOMEM, "preparing request");
  }

  // 4. and 5. Host, port and path from the URL. A zero byte would cut the URL short.
  HttpUrl parts;
  int err = std::memchr(url, '\0', url_len) != nullptr ? (int)HTTP_EBADURL : http_split_url(w->url, &parts);
  if (err != HTTP_OK) return web_fail(L, w, err, "reading URL");
  if (parts.scheme != HTTP_SCHEME_HTTP && parts.scheme != HTTP_SCHEME_HTTPS)
    return web_answer(L, w, "web.fetch: URL must start with http:// or https://");
  if (parts.host.empty()) return web_answer(L, w, "web.fetch: URL has no host name");
  if (!parts.user.empty() || !parts.password.empty())
    return web_answer(L, w, "web.fetch: put logins in an Authorization header, not in the URL (user:pass@...)");
  w->host = web_dup(parts.host.data(), parts.host.size());
  const char *path = parts.path.empty() ? "/" : parts.path.c_str();
  size_t path_len = std::strlen(path);
  w->path = static_cast<char *>(std::malloc(path_len + parts.extra.size() + 1));
  if (w->host == nullptr || w->path == nullptr) return web_fail(L, w, HTTP_ENOMEM, "preparing request");
  std::memcpy(w->path, path, path_len);
  std::memcpy(w->path + path_len, parts.extra.data(), parts.extra.size());
  w->path[path_len + parts.extra.size()] = '\0';

  // 6. to 10. Session, connection, request, redirect policy, headers.
  if ((w->session = http_open_session(WEB_AGENT, &err)) == nullptr) return web_fail(L, w, err, "starting WinHTTP");
  if (timeout_ms > 0) http_set_timeouts(w->session, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
  if (w->has_policy) http_set_address_filter(w->session, web_filter, &w->policy);
  if ((w->connection = http_connect(w->session, w->host, parts.port, &err)) == nullptr)
    return web_fail(L, w, err, "connecting");
  bool secure = parts.scheme == HTTP_SCHEME_HTTPS;
  if ((w->request = http_open_request(w->connection, w->method, w->path, secure, &err)) == nullptr)
    return web_fail(L, w, err, "opening request");
  if (redirects == 0 || (redirects < 0 && sensitive)) {
    if ((err = http_disable_redirects(w->request)) != HTTP_OK) return web_fail(L, w, err, "opening request");
  }
  if (w->headers != nullptr && (err = http_add_headers(w->request, w->headers, block_len)) != HTTP_OK)
    return web_fail(L, w, err, "adding headers");

  // 11. and 12. The exchange and the status.
  if ((err = http_send(w->request, body, body_len)) != HTTP_OK) return web_fail(L, w, err, "sending request");
  if ((err = http_receive(w->request)) != HTTP_OK) return web_fail(L, w, err, "waiting for response");
  int status = 0;
  http_status(w->request, &status);

  // 13. The body, with the cap applied before each read. The buffer's slot must stay on
  // top, so nothing else is pushed until it is finished; an early answer leaves it there
  // and the return closes it.
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t total = 0;
  for (;;) {
    size_t avail;
    if ((err = http_available(w->request, &avail)) != HTTP_OK) return web_fail(L, w, err, "reading response");
    if (avail == 0) break;
    if (avail > WEB_MAXBODY || total + avail > WEB_MAXBODY)
      return web_answer(L, w, "web.fetch: response is larger than 16 MB");
    char *dst = luaL_prepbuffsize(&b, avail);
    size_t got = 0;
    if ((err = http_read(w->request, dst, avail, &got)) != HTTP_OK) return web_fail(L, w, err, "reading response");
    luaL_addsize(&b, got);
    total += got;
  }
  luaL_pushresult(&b);
  web_cleanup(w);
  lua_pushinteger(L, status);
  return 2;
}

LUALIB_API void luaB_openweb(lua_State *L) {
  static const luaL_Reg web_funcs[] = {{"fetch", luaB_webfetch}, {nullptr, nullptr}};
  lua_createtable(L, 0, 1);
  luaL_setfuncs(L, web_funcs, 0);
  lua_setglobal(L, "web");
}

LUALIB_API void web_set_policy(lua_State *L, const WebPolicy *policy) {
  global_State *g = G(L);
  g->webpolicy = policy != nullptr ? *policy : WebPolicy{};
  g->webhaspolicy = policy != nullptr;
}

LUALIB_API void web_use_server_form(lua_State *L) { G(L)->webserverform = 1; }

LUALIB_API int web_address_public(const struct sockaddr *addr) { return netaddr_is_public(addr); }
