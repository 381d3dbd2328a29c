// http.h - A small blocking HTTP and HTTPS client: URL splitting, a request sent, its status and body read in pieces.
//
// The calls follow the life of one request: open a session (agent, time-outs, an optional
// address filter), connect it to a host and port, open a request (method, path, TLS or
// not), optionally switch redirects off and add header lines, send it with an optional
// body, wait for the response, then read the status and the body. Only http and https are
// spoken, also on redirects; TLS certificates and host names are always verified. Every
// call blocks the calling thread; nothing is shared between requests.
#pragma once

#include <cstddef>
#include <string>

struct sockaddr;

// What went wrong. Calls that can fail return one of these (HTTP_OK on success).
enum HttpError {
  HTTP_OK = 0,
  HTTP_ENOMEM,     // out of memory
  HTTP_ETIMEOUT,   // a time-out fired
  HTTP_EBADURL,    // the URL is malformed, or its scheme is not one the client knows
  HTTP_ERESOLVE,   // the host name could not be resolved
  HTTP_ECONNECT,   // no connection could be made
  HTTP_ERESET,     // the connection broke before the exchange was complete
  HTTP_EREDIRECT,  // a redirect could not be followed
  HTTP_ETLS,       // the TLS handshake or the server's certificate failed
  HTTP_EREFUSED,   // the address filter refused every address of the server
  HTTP_EOTHER,     // anything else; http_error_code gives the underlying code
};

enum HttpScheme {
  HTTP_SCHEME_OTHER = 0,  // a scheme the client knows but does not speak (ftp, file, ...)
  HTTP_SCHEME_HTTP = 1,
  HTTP_SCHEME_HTTPS = 2,
};

// The parts of a URL. `extra` is the query with its '?' (empty without one); a fragment is
// not part of a request and is dropped.
struct HttpUrl {
  HttpScheme scheme = HTTP_SCHEME_OTHER;
  std::string host;  // empty when the URL names none; IPv6 literals keep their brackets
  int port = 0;      // the URL's port, or the scheme's default
  std::string user;
  std::string password;
  std::string path;  // empty when the URL has none
  std::string extra;
};

// The library the client speaks through is loaded when a call first needs it (splitting a
// URL, opening a session). If it cannot be loaded or started, those calls fail with
// HTTP_EOTHER, then and every time after. This gives the reason, naming the library
// ("libcurl.so.4 could not be loaded: ..."), or null while nothing has failed. The text
// stays valid for the life of the process. Can't fail.
const char *http_client_error();

// Splits the zero-ended `url`. HTTP_EBADURL when it has no scheme, a scheme the client does
// not know, a control character or a space, or is otherwise malformed; HTTP_ENOMEM. For a
// known scheme other than http and https only `scheme` is filled. A URL without a host
// gives HTTP_OK with an empty host. HTTP_EOTHER when the client cannot start.
int http_split_url(const char *url, HttpUrl *out);

// Answers nonzero when a connection to `addr` may be made.
typedef int (*HttpAddressFilter)(const struct sockaddr *addr, void *ud);

struct HttpSession;
struct HttpConnection;
struct HttpRequest;

// A session with the user agent `agent`, the environment's proxy settings and the default
// time-outs (resolving: none; connecting 60 s; sending and receiving: 30 s without
// progress). Null on memory exhaustion or when the client cannot start, with the reason in
// *err (HTTP_EOTHER when the client cannot start; http_client_error says why).
HttpSession *http_open_session(const char *agent, int *err);
// Time-outs in milliseconds, 0 meaning none. Resolving and connecting (TLS handshake
// included) share one limit, their sum; sending and receiving fire after that long
// without progress. Applies to requests opened afterwards. Can't fail.
void http_set_timeouts(HttpSession *s, int resolve_ms, int connect_ms, int send_ms, int receive_ms);
// Every address that the session's requests are about to connect to, redirects included,
// is first shown to `filter`; a refused address is not connected to. With a filter set,
// proxies are not used, so the filter sees the server's own address. Can't fail.
void http_set_address_filter(HttpSession *s, HttpAddressFilter filter, void *ud);
void http_close_session(HttpSession *s);  // null is allowed

// Names the server (host as http_split_url gives it, and port). No I/O happens yet. Null on
// memory exhaustion (*err = HTTP_ENOMEM).
HttpConnection *http_connect(HttpSession *s, const char *host, int port, int *err);
void http_close_connection(HttpConnection *c);  // null is allowed

// A request for `path` (path and query) with `method`, over TLS when `secure`. Redirects
// are followed (at most 10) until http_disable_redirects. Null with *err on failure.
HttpRequest *http_open_request(HttpConnection *c, const char *method, const char *path, bool secure, int *err);
int http_disable_redirects(HttpRequest *r);
// Adds the header lines of `block` ("Name: value\r\n" each), replacing any header the client
// would send by itself under the same name. HTTP_ENOMEM on failure.
int http_add_headers(HttpRequest *r, const char *block, size_t len);
// Connects and sends the request with `body` (null for none; it must stay valid until the
// request is closed). Returns once the request is sent or the answer started.
int http_send(HttpRequest *r, const char *body, size_t len);
// Waits until the headers of the final response are in.
int http_receive(HttpRequest *r);
// The final response's status code.
int http_status(HttpRequest *r, int *status);
// Waits until body bytes are available or the body is complete; *n is how many can be read
// now, 0 once the whole body has been read.
int http_available(HttpRequest *r, size_t *n);
// Copies up to `n` available body bytes into `buf`; *got is how many.
int http_read(HttpRequest *r, char *buf, size_t n, size_t *got);
// The underlying client's code of the last failure of HTTP_EOTHER (0 when there is none).
int http_error_code(const HttpRequest *r);
void http_close_request(HttpRequest *r);  // null is allowed

#if defined(VEK_TESTING)
// Tests only: trust the certificates in `path` (null: the system's) for requests opened later.
void http_testing_set_cafile(const char *path);
// Tests only: how many requests are open (not yet closed) in the process.
int http_testing_open_requests();
// Tests only: the client's library is looked for anew, under `name` (null: the usual one),
// when next needed. Call it only while no session is open; it ends the life of the text
// http_client_error gave.
void http_testing_set_library(const char *name);
#endif
