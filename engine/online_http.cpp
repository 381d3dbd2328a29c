// online_http.cpp - Games' HTTP requests and WebSockets: slots polled by scripts, jobs on their own threads.
#include "online_api.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "api.h"
#include "http.h"
#include "jobslots.h"
#include "lauxlib.h"
#include "lua.h"
#include "mp.h"
#include "netaddr.h"
#include "perms.h"
#include "state.h"

namespace {

constexpr int HTTP_SLOTS = 16;
// Fewer than the 16 slots, because a slot stays taken after its job ends, until httpPoll collects
// the answer. Only running jobs count against this limit.
constexpr int HTTP_RUNNING_MAX = 4;
constexpr int HTTP_RATE_N = 60;
constexpr double HTTP_RATE_WINDOW = 60.0;
constexpr size_t HTTP_BODY_MAX = 1048576;
constexpr size_t HTTP_HEADERS_MAX = 4096;
constexpr int HTTP_HEADERS_N = 20;
constexpr int WS_SLOTS = 4;
constexpr size_t WS_MSG_MAX = 1048576;
constexpr int WS_RECV_BATCH = 100;

constexpr char MSG_REFUSED[] = "games can only reach websites on the internet, not this computer or its network";

// Header names the request layer sets itself.
const char *const http_refused[] = {"host", "content-length", "transfer-encoding", "connection", "upgrade",
                                    "te",   "trailer",        "keep-alive",        "expect"};

// A request: done once its job no longer holds it.
struct HttpReq : JobRecord {
  int status;
  // Holds the longest accepted method, "DELETE", with its zero byte (7 of 8). httpStart checks the
  // method against its list before copying it here.
  char method[8];
  std::string url, body, headers;
  // Tells a body of "" from no body at all: online_http_game sends a null pointer only for the
  // latter.
  bool has_body;
  std::string response;
  char message[120];
};

// A WebSocket: connecting while its job holds it, then open (client set) or closed.
struct WsReq : JobRecord {
  bool open;
  char url[2001];
  char message[160];
  // Set by ws_job when the connection succeeds, and null again once wsRecv finds the connection
  // gone.
  WsClient *client;
  // The send allowance left and the game time it was last worked out; wsSend refills one from the
  // other.
  double tokens, last;
};

// The delete goes through HttpReq rather than JobRecord so that the strings of the request are
// destroyed too.
void http_free(JobRecord *r) { delete static_cast<HttpReq *>(r); }

// The client goes first, since the record holds the pointer to it.
void ws_free(JobRecord *r) {
  WsReq *w = static_cast<WsReq *>(r);
  wsc_close(w->client);
  delete w;
}

JobRecord *http_table[HTTP_SLOTS];
JobSlots http_slots = {http_table, HTTP_SLOTS, http_free};
// Game times of the last accepted requests, oldest first; only the first http_time_n entries
// count.
double http_times[HTTP_RATE_N];
int http_time_n;
JobRecord *ws_table[WS_SLOTS];
JobSlots ws_slots = {ws_table, WS_SLOTS, ws_free};

// The host refusals and the look-up of the address rules. Answers "" when the host may be
// asked, else the message (into msg).
bool host_refused(const char *url, char *msg, size_t cap) {
  char host[300];
  netaddr_url_host(url, host, sizeof host);
  // An empty host, a bracketed IPv6 address or an odd spelling is turned down before any look-up
  // is made.
  if (host[0] == '\0' || host[0] == '[' || netaddr_host_odd(host)) {
    snprintf(msg, cap, "%s", MSG_REFUSED);
    return true;
  }
  // Negative means the name wasn't found, positive that it leads to a private address, and 0 lets
  // the request go on.
  int priv = netaddr_host_private(host);
  if (priv < 0) {
    // The host is cut at 60 characters so the sentence fits the callers' buffers: 14 + 60 + 22
    // characters is 96, and the smaller buffer holds 120.
    snprintf(msg, cap, "couldn't find %.60s (is the internet on?)", host);
    return true;
  }
  if (priv > 0) {
    snprintf(msg, cap, "%s", MSG_REFUSED);
    return true;
  }
  return false;
}

int http_filter(const struct sockaddr *addr, void *) { return netaddr_game_ok(addr); }

// One request as games make them: agent "Vek/1", 5 s to resolve and connect, 8 s without
// progress to send or receive, no redirects, the header text's lines sent with CR LF and a JSON
// content type unless one is named. The host the request goes to must be the host the rules
// judged (url_host), and every address connected to is checked again by the filter, so a name
// that resolves differently the second time reaches nothing. Answers the status, 0 when no
// answer came (refused is set when the rules refused the address).
int online_http_game(const HttpReq *r, std::string *out, bool *refused) {
  *refused = false;
  HttpUrl parts;
  // Leaving with 0 and refused unset makes http_job report that the host couldn't be reached.
  if (http_split_url(r->url.c_str(), &parts) != HTTP_OK) return 0;
  if (parts.scheme != HTTP_SCHEME_HTTP && parts.scheme != HTTP_SCHEME_HTTPS) return 0;
  char host[300];
  netaddr_url_host(r->url.c_str(), host, sizeof host);
  // Host names ignore case, so only a real difference between the two parsers' answers counts as a
  // refusal.
  if (strcasecmp(parts.host.c_str(), host) != 0) {
    *refused = true;
    return 0;
  }
  // A request line needs a path, so an empty one becomes "/"; with an extra of "?a=1" the result
  // is "/?a=1".
  std::string path = (parts.path.empty() ? std::string("/") : parts.path) + parts.extra;
  std::string block;
  bool typed = false;
  size_t start = 0;
  // Turns each "\n" ending into CR LF. For "A: 1\nB: 2\n" (10 bytes) the breaks are found at 4 and
  // 9, start moves to 5 and then 10, and the loop ends without adding an empty line, which would
  // end the headers early.
  while (start < r->headers.size()) {
    size_t nl = r->headers.find('\n', start);
    if (nl == std::string::npos) nl = r->headers.size();
    std::string line = r->headers.substr(start, nl - start);
    if (strncasecmp(line.c_str(), "content-type:", 13) == 0) typed = true;
    block += line + "\r\n";
    start = nl + 1;
  }
  if (!typed) block = "Content-Type: application/json\r\n" + block;

  int err = 0, status = 0;
  HttpSession *s = http_open_session("Vek/1", &err);
  if (!s) return 0;
  http_set_timeouts(s, 2500, 2500, 8000, 8000);
  // Set on the session before anything connects, so that the filter is in place for the first
  // address tried.
  http_set_address_filter(s, http_filter, nullptr);
  HttpConnection *c = http_connect(s, parts.host.c_str(), parts.port, &err);
  HttpRequest *q = c ? http_open_request(c, r->method, path.c_str(), parts.scheme == HTTP_SCHEME_HTTPS, &err) : nullptr;
  // Each step runs only if the one before it worked, so nothing is sent with redirects still on or
  // headers missing.
  bool ok = q && http_disable_redirects(q) == HTTP_OK && http_add_headers(q, block.data(), block.size()) == HTTP_OK;
  if (ok) {
    err = http_send(q, r->has_body ? r->body.data() : nullptr, r->has_body ? r->body.size() : 0);
    if (err == HTTP_OK) err = http_receive(q);
    // status stays 0 unless both the receive and the status read succeed, and 0 is what http_job
    // takes as no answer.
    if (err == HTTP_OK && http_status(q, &status) == HTTP_OK) {
      char buf[16384];
      for (;;) {
        size_t avail = 0, got = 0;
        if (http_available(q, &avail) != HTTP_OK || avail == 0) break;
        if (avail > sizeof buf) avail = sizeof buf;
        if (http_read(q, buf, avail, &got) != HTTP_OK) break;
        // Can't wrap below zero, because the loop stops as soon as the limit is reached. With
        // 1048000 bytes held and 16384 read, room is 576: those are kept, the rest is dropped and
        // the loop ends.
        size_t room = HTTP_BODY_MAX - out->size();
        out->append(buf, got < room ? got : room);
        if (out->size() >= HTTP_BODY_MAX) break;
      }
    }
    // The address filter's refusal arrives as an error of the send or receive; passing it on gives
    // the script the refusal message instead of "couldn't reach".
    if (err == HTTP_EREFUSED) *refused = true;
  }
  http_close_request(q);
  http_close_connection(c);
  http_close_session(s);
  return status;
}

void http_job(void *arg) {
  HttpReq *r = static_cast<HttpReq *>(arg);
  std::string out;
  char msg[120] = "";
  int status = 0;
  // Running out of memory becomes a message here, so the job still gets to jobslots_finish and the
  // request doesn't stay running.
  try {
    out.reserve(4096);
  } catch (...) {
    snprintf(msg, sizeof msg, "out of memory");
  }
  // When host_refused says no it has already filled msg, and the job goes straight to handing over
  // status 0 with that text.
  if (msg[0] == '\0' && !host_refused(r->url.c_str(), msg, sizeof msg)) {
    bool refused = false;
    try {
      status = online_http_game(r, &out, &refused);
    } catch (...) {
      status = 0;
      snprintf(msg, sizeof msg, "out of memory");
    }
    if (refused) {
      snprintf(msg, sizeof msg, "%s", MSG_REFUSED);
    } else if (status == 0 && msg[0] == '\0') {
      char host[300];
      netaddr_url_host(r->url.c_str(), host, sizeof host);
      snprintf(msg, sizeof msg, "couldn't reach %.60s", host);
    }
  }
  // The callback captures nothing, so the results reach it through this struct, which only points
  // at the job's own locals.
  struct Made {
    int status;
    std::string *out;
    const char *msg;
  } made = {status, &out, msg};
  bool kept = jobslots_finish(r, [](JobRecord *rec, void *made_arg) {
    HttpReq *q = static_cast<HttpReq *>(rec);
    Made *m = static_cast<Made *>(made_arg);
    q->status = m->status;
    // A swap hands over up to 1 MB without copying or allocating.
    q->response.swap(*m->out);
    // Copies the whole array, so msg must stay as long as HttpReq's message (120 bytes both).
    memcpy(q->message, m->msg, sizeof q->message);
  }, &made);
  // False means the slots gave the request up while it ran, which leaves the job as its last
  // owner.
  if (!kept) delete r;
}

// Checks the headers table at idx and builds the header text; "" or the refusal.
const char *http_header_text(lua_State *L, int idx, std::string *text) {
  int n = 0;
  // A nil key starts the walk. idx must be an absolute index, since the pushes below would shift a
  // relative one.
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    if (lua_type(L, -2) != LUA_TSTRING || (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)) {
      lua_pop(L, 2);
      return "each header needs a name (text) and a value (text or a number)";
    }
    size_t kl, vl;
    const char *k = lua_tolstring(L, -2, &kl);
    // lua_tolstring turns a number into text in place, so it works on a copy. The stack now holds
    // key, value and copy: a refusal pops all three, while a good header pops two and leaves the
    // key for lua_next.
    lua_pushvalue(L, -1);
    const char *v = lua_tolstring(L, -1, &vl);
    const char *why = nullptr;
    std::string lower;
    if (kl < 1 || kl > 64) why = "each header needs a name (text) and a value (text or a number)";
    for (size_t i = 0; !why && i < kl; i++) {
      unsigned char c = (unsigned char)k[i];
      if (!(isalnum(c) || c == '-' || c == '_')) why = "a header's name can only have letters, numbers, - and _";
      // Lower case lets the comparisons below catch "Host" and "HOST" alike.
      lower += (char)tolower(c);
    }
    if (!why) {
      for (const char *bad : http_refused)
        if (lower == bad) why = "that header is set by Vek itself";
      if (lower.compare(0, 6, "proxy-") == 0) why = "that header is set by Vek itself";
    }
    // Control characters must not pass: online_http_game splits the text at "\n", so a new line
    // inside a value would become a header of its own and get around the name checks.
    for (size_t i = 0; !why && i < vl; i++) {
      unsigned char c = (unsigned char)v[i];
      if (c < ' ' || c > '~' || c == '\'')
        why = "a header's value can only have plain letters, numbers and symbols (no ' or new lines)";
    }
    // The 3 covers ": " and "\n": "Accept" with "text/html" takes 6 + 9 + 3 = 18 bytes.
    if (!why && (++n > HTTP_HEADERS_N || text->size() + kl + vl + 3 > HTTP_HEADERS_MAX))
      why = "too many headers (20 at most, 4 KB in all)";
    if (why) {
      lua_pop(L, 3);
      return why;
    }
    *text += lower == "content-type" ? std::string("Content-Type") : std::string(k, kl);
    *text += ": ";
    text->append(v, vl);
    *text += "\n";
    lua_pop(L, 2);
  }
  return "";
}

} // namespace

// All checks come before the record is made, so a refusal leaves nothing to free. The look-up of
// the host can take a while and is left to http_job.
int l_httpStart(lua_State *L) {
  const char *method = luaL_checkstring(L, 1);
  size_t ul;
  const char *url = luaL_checklstring(L, 2, &ul);
  size_t bl = 0;
  const char *body = luaL_optlstring(L, 3, nullptr, &bl);
  if (!perms_ok(PERM_INTERNET)) return api_fail(L, "no");
  if (!netaddr_url_ok(url, ul, 0)) return api_fail(L, "that isn't a web address (http:// or https://)");
  char host[300];
  netaddr_url_host(url, host, sizeof host);
  if (netaddr_host_odd(host)) return api_fail(L, MSG_REFUSED);
  static const char *const methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  bool known = false;
  for (const char *m : methods) known = known || strcmp(m, method) == 0;
  if (!known) return api_fail(L, "the method must be GET, POST, PUT, PATCH or DELETE");
  if (bl > HTTP_BODY_MAX) return api_fail(L, "what's sent can be 1 MB at most");
  std::string headers;
  if (!lua_isnoneornil(L, 4)) {
    if (!lua_istable(L, 4)) return api_fail(L, "the headers must be a table, like { Authorization = \"Bearer ...\" }");
    const char *why = http_header_text(L, 4, &headers);
    if (*why) return api_fail(L, why);
  }
  // Checked before the rate window, so a call turned down for want of a slot doesn't use up one of
  // the 60.
  int slot = jobslots_free_slot(&http_slots);
  if (slot < 0 || jobslots_running(&http_slots) >= HTTP_RUNNING_MAX) return api_fail(L, "busy");
  // A sliding window: with 60 times stored and the oldest at 10, a request at 65 is refused (55 <
  // 60), while one at 70 drops the oldest and takes its place.
  if (http_time_n == HTTP_RATE_N) {
    if (g_engine.time - http_times[0] < HTTP_RATE_WINDOW) return api_fail(L, "busy");
    memmove(http_times, http_times + 1, sizeof(double) * (HTTP_RATE_N - 1));
    http_time_n--;
  }
  http_times[http_time_n++] = g_engine.time;

  HttpReq *r = new HttpReq();
  snprintf(r->method, sizeof r->method, "%s", method);
  r->url.assign(url, ul);
  r->has_body = body != nullptr;
  if (body) r->body.assign(body, strlen(body));  // the copy ends at the first zero byte
  r->headers = headers;
  // The record must be complete by now, as the job may read it at once from its own thread.
  lua_pushinteger(L, jobslots_start(&http_slots, slot, r, http_job));
  return 1;
}

// Answers nothing for an unknown id as well as for a running request. A finished answer is given
// once, since its slot is released here.
int l_httpPoll(lua_State *L) {
  lua_Integer id = luaL_checkinteger(L, 1);
  int running = 0;
  HttpReq *r = static_cast<HttpReq *>(jobslots_get(&http_slots, id, &running));
  if (!r || running) return 0;
  lua_pushinteger(L, r->status);
  lua_pushstring(L, r->response.c_str());  // up to the first zero byte
  lua_pushstring(L, r->message);
  // Comes after the pushes because Lua has its own copies by then; r must not be used after this.
  jobslots_let_go(&http_slots, (int)id - 1);
  return 3;
}

namespace {

void ws_job(void *arg) {
  WsReq *w = static_cast<WsReq *>(arg);
  char msg[160] = "";
  WsClient *client = nullptr;
  // The client stays in this local until jobslots_finish accepts it, so the script side never sees
  // a half-open one.
  if (!host_refused(w->url, msg, sizeof msg)) client = wsc_open_game(w->url, msg, sizeof msg);
  struct Made {
    WsClient *client;
    const char *msg;
  } made = {client, msg};
  bool kept = jobslots_finish(w, [](JobRecord *rec, void *made_arg) {
    WsReq *q = static_cast<WsReq *>(rec);
    Made *m = static_cast<Made *>(made_arg);
    q->client = m->client;
    memcpy(q->message, m->msg, sizeof q->message);
    q->open = m->client != nullptr;
  }, &made);
  // Nobody else knows of this client once the record was given up, so the job closes it along with
  // the record.
  if (!kept) {
    wsc_close(client);
    delete w;
  }
}

// The WebSocket of the script's number at argument 1 and its state: 1 connecting, 2 open,
// 3 closed or failed.
WsReq *ws_get(lua_State *L, int *state) {
  // state becomes 0 when no record has that number. An argument that isn't an integer raises a Lua
  // error.
  int running = 0;
  WsReq *w = static_cast<WsReq *>(jobslots_get(&ws_slots, luaL_checkinteger(L, 1), &running));
  *state = !w ? 0 : running ? 1 : w->open ? 2 : 3;
  return w;
}

} // namespace

int l_wsOpen(lua_State *L) {
  size_t n;
  const char *url = luaL_checklstring(L, 1, &n);
  if (!perms_ok(PERM_INTERNET)) return api_fail(L, "no");
  if (!netaddr_url_ok(url, n, 1)) return api_fail(L, "that isn't a WebSocket address (ws:// or wss://)");
  int slot = jobslots_free_slot(&ws_slots);
  if (slot < 0) return api_fail(L, "a game can have 4 WebSockets open at most");
  WsReq *w = new WsReq();
  snprintf(w->url, sizeof w->url, "%s", url);
  // Starts with a full bucket, so a game may send 400 messages in one burst.
  w->tokens = 400;
  w->last = g_engine.time;
  lua_pushinteger(L, jobslots_start(&ws_slots, slot, w, ws_job));
  return 1;
}

// Maps ws_get's states to the script's: 1 becomes 0, 2 becomes 1, and both 3 and an unknown id
// become -1.
int l_wsState(lua_State *L) {
  int state = 0;
  WsReq *w = ws_get(L, &state);
  if (!w) {
    lua_pushinteger(L, -1);
    lua_pushstring(L, "closed");
  } else if (state == 1 || state == 2) {
    lua_pushinteger(L, state == 1 ? 0 : 1);
    lua_pushstring(L, "");
  } else {
    lua_pushinteger(L, -1);
    lua_pushstring(L, w->message[0] ? w->message : "the connection closed");
  }
  return 2;
}

int l_wsRecv(lua_State *L) {
  int state = 0;
  WsReq *w = ws_get(L, &state);
  lua_newtable(L);
  if (!w || state == 3) {
    lua_pushboolean(L, 1);
    return 2;
  }
  if (state == 1 || !w->client) {
    lua_pushboolean(L, 0);
    return 2;
  }
  // At most 100 messages a call keeps one call short; what is left waits for the next one.
  for (int n = 1; n <= WS_RECV_BATCH; n++) {
    char *data = nullptr;
    int len = 0;
    int got = wsc_recv_msg(w->client, &data, &len);
    if (got == 0) break;
    if (got < 0) {
      // No job holds an open WebSocket: the script side alone changes it.
      wsc_close(w->client);
      w->client = nullptr;
      w->open = false;
      // Messages gathered before the end was noticed are still in the table, so the script gets
      // them together with the closed flag.
      lua_pushboolean(L, 1);
      return 2;
    }
    lua_pushlstring(L, data, (size_t)len);
    // The message buffer is ours to free, and lua_pushlstring has copied it.
    free(data);
    lua_rawseti(L, -2, n);
  }
  lua_pushboolean(L, 0);
  return 2;
}

int l_wsSend(lua_State *L) {
  int state = 0;
  WsReq *w = ws_get(L, &state);
  size_t n;
  const char *data = luaL_checklstring(L, 2, &n);
  if (!w || state != 2 || !w->client) return api_fail(L, "it isn't open");
  // Tested before the bucket, so an oversized message costs no allowance.
  if (n > WS_MSG_MAX) return api_fail(L, "a message can be 1 MB at most");
  // A bucket of 400 messages filling at 200 a second of game time.
  double e = (g_engine.time - w->last) * 200 + w->tokens;
  w->last = g_engine.time;
  // Caps the refill at 400 and takes this message off. With 0.5 left and 0.01 s gone, e is 2.5 and
  // 1.5 remains; after a full idle second e passes 400 and 399 remains.
  if (e > 400) {
    w->tokens = 399;
  } else {
    // Stored even when the send is refused, because last has already moved on and the part earned
    // so far would be lost.
    w->tokens = e;
    if (e < 1) return api_fail(L, "too many messages (200 a second at most)");
    w->tokens = e - 1;
  }
  if (!wsc_send_text(w->client, data, (int)n)) return api_fail(L, "the connection closed");
  lua_pushboolean(L, 1);
  return 1;
}

int l_wsClose(lua_State *L) {
  lua_Integer id = luaL_checkinteger(L, 1);
  // The id minus one is used directly as a slot index, so anything outside 1 to 4 is ignored.
  if (id >= 1 && id <= WS_SLOTS) jobslots_let_go(&ws_slots, (int)id - 1);
  return 0;
}

void online_ws_reset() { jobslots_reset(&ws_slots); }

void online_http_reset() {
  jobslots_reset(&http_slots);
  // Setting the count to 0 is enough, as times beyond it are never read.
  http_time_n = 0;
}
