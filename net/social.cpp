// social.cpp - Friends list and actions, and the standing check, as web-service jobs.
#include "social.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "identity.h"
#include "online.h"
#include "onlinejob.h"
#include "state.h"
#include "webjson.h"

namespace {

constexpr int FRIENDS_MAX = 200;
// Name arrays handed to friends_parse and online_friends_get must have this many rows: the first
// may fill them all, and the second copies them all whatever the count.
constexpr int NAMES_MAX = 100;
constexpr char MSG_UNREACHABLE[] = "Couldn't reach the Vek website.";

double now_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (double)tv.tv_sec + tv.tv_usec / 1e6;
}

// Shared by friends_job and the calls below under online_lock. action and name hold a single
// waiting request: a new one replaces one not yet picked up. busy is 1 from the start of a job
// until it finds nothing waiting. loaded turns 1 with the first list received and stays so.
struct Friends {
  int busy, loaded;
  FriendRow rows[FRIENDS_MAX];
  int count;
  char incoming[NAMES_MAX][32], outgoing[NAMES_MAX][32];
  int n_in, n_out;
  char me[32];
  char message[200];
  double message_time;
  char action[16], name[40];
} fr;

// state is 0 for not blocked, 1 for a block that ends at until, 2 for a block with no end given. A
// check that gets no status 200 leaves these as they were.
struct Standing {
  int busy, state;
  double until;
  char message[200], reason[120], warning[120];
  char name[64];
} st;

// Reads the strings of the array under key into names (31 bytes each, at most NAMES_MAX);
// other values in the array are passed over.
int read_names(const WebValue &answer, const char *key, char (*names)[32]) {
  const WebValue *list = webjson_get(answer, key);
  if (!list || list->kind != WEB_ARRAY) return 0;
  int n = 0;
  for (const WebValue &v : list->items) {
    if (v.kind != WEB_STRING || n >= NAMES_MAX) continue;
    snprintf(names[n++], 32, "%.31s", v.text.c_str());
  }
  return n;
}

// Fills the caller's buffers and touches no shared state, so friends_job can run it without the
// lock.
int friends_read(const WebValue &answer, FriendRow *rows, int max_rows, char (*incoming)[32], int *n_in,
                 char (*outgoing)[32], int *n_out, char *me, int me_cap) {
  int count = 0;
  const WebValue *list = webjson_get(answer, "friends");
  if (list && list->kind == WEB_ARRAY) {
    for (const WebValue &entry : list->items) {
      if (count >= max_rows) break;
      if (entry.kind != WEB_OBJECT) continue;
      FriendRow &r = rows[count++];
      // friends_job reuses its rows, so without this a friend who has stopped playing could show
      // the game and code of an earlier answer.
      memset(&r, 0, sizeof r);
      webjson_str(entry, "name", r.name, 31);
      const WebValue *play = webjson_get(entry, "playing");
      if (play && play->kind == WEB_OBJECT) {
        r.playing = 1;
        webjson_str(*play, "game", r.game, 63);
        webjson_str(*play, "code", r.code, 15);
      }
    }
  }
  *n_in = read_names(answer, "incoming", incoming);
  *n_out = read_names(answer, "outgoing", outgoing);
  char tmp[32];
  webjson_str(answer, "me", tmp, 31);
  if (me_cap > 0) snprintf(me, (size_t)me_cap, "%s", tmp);
  return count;
}

// Serves requests until none waits. A pass takes the waiting action under the lock, posts it
// without the lock, then locks again to store the result. The test for another action and the
// clearing of busy share one locked stretch, so a request made at the last moment is either seen
// here or starts a new job.
void friends_job(void *) {
  char url[340];
  snprintf(url, sizeof url, "%s/api/friends", online_url());
  std::string answer(65536, '\0');
  for (;;) {
    char key[80], action[16], name[80];
    name_key(key, sizeof key);
    online_lock();
    snprintf(action, sizeof action, "%s", fr.action[0] ? fr.action : "list");
    jescape(fr.name, name, sizeof name);
    fr.action[0] = 0;
    fr.name[0] = 0;
    online_unlock();
    char body[512];
    snprintf(body, sizeof body, "{\"device\":\"%s\",\"key\":\"%s\",\"action\":\"%s\",\"name\":\"%s\"}",
             online_device_hex(), key, action, name);
    int status = online_http("POST", url, body, answer.data(), answer.size());
    WebValue reply;
    webjson_parse(answer.c_str(), &reply);
    char err[200], msg[200];
    webjson_str(reply, "error", err, 199);
    webjson_str(reply, "message", msg, 199);
    bool list = strcmp(action, "list") == 0;
    // Static keeps these large tables off the job's stack; fr.busy allows one friends_job at a
    // time, so two jobs do not share them.
    static FriendRow rows[FRIENDS_MAX];
    static char in[NAMES_MAX][32], out[NAMES_MAX][32];
    int count = 0, n_in = 0, n_out = 0;
    char me[32] = "";
    if (list && status == 200) count = friends_read(reply, rows, FRIENDS_MAX, in, &n_in, out, &n_out, me, sizeof me);
    online_lock();
    // After a failed list the earlier lists stay. This path leaves fr.message alone, so the
    // outcome of an action outlives the list that follows it.
    if (list && status == 200) {
      memcpy(fr.rows, rows, sizeof rows);
      memcpy(fr.incoming, in, sizeof in);
      memcpy(fr.outgoing, out, sizeof out);
      fr.count = count;
      fr.n_in = n_in;
      fr.n_out = n_out;
      snprintf(fr.me, sizeof fr.me, "%s", me);
      fr.loaded = 1;
      if (fr.action[0]) {
        online_unlock();
        continue;
      }
      fr.busy = 0;
      online_unlock();
      return;
    }
    // The service's error text comes first, then its message, then a text chosen by status: 200
    // gives an empty one, 500 "Something went wrong.", and 0 means no answer was had.
    const char *m = err[0] ? err : msg[0] ? msg : status == 200 ? "" : status ? "Something went wrong." : MSG_UNREACHABLE;
    snprintf(fr.message, sizeof fr.message, "%s", m);
    fr.message_time = now_seconds();
    // After a change the lists are asked for again, in this same job, unless another action
    // came in meanwhile (it is served first and asks for them itself).
    if (!list && !fr.action[0]) snprintf(fr.action, sizeof fr.action, "list");
    // A failed list with no new request waiting ends the job here instead of being asked for again
    // and again.
    if (fr.action[0]) {
      online_unlock();
      continue;
    }
    fr.busy = 0;
    online_unlock();
    return;
  }
}

void standing_job(void *) {
  char name[64], enc[200], url[700];
  online_lock();
  snprintf(name, sizeof name, "%s", st.name);
  online_unlock();
  urlenc(name, enc);
  snprintf(url, sizeof url, "%s/api/standing?device=%s&name=%s", online_url(), online_device_hex(), enc);
  char answer[2000];
  int status = online_http("GET", url, nullptr, answer, sizeof answer);
  WebValue reply;
  webjson_parse(answer, &reply);
  char message[200], reason[120], warning[120];
  webjson_str(reply, "message", message, 198);
  webjson_str(reply, "reason", reason, 118);
  webjson_str(reply, "warning", warning, 118);
  // The service's number is divided by 1000 to give seconds: 90000 becomes 90, and until is then
  // set 90 seconds ahead.
  double left = webjson_num(reply, "left", 0) / 1000.0;
  online_lock();
  if (status == 200 && webjson_true(reply, "blocked")) {
    // A block that comes with no time left is kept as state 2, which online_standing does not let
    // run out.
    st.state = left > 0 ? 1 : 2;
    st.until = now_seconds() + left;
    snprintf(st.message, sizeof st.message, "%s", message);
    snprintf(st.reason, sizeof st.reason, "%s", reason);
  } else if (status == 200) {
    st.state = 0;
    st.until = now_seconds();
    st.message[0] = st.reason[0] = 0;
    // An empty warning does not overwrite one still waiting to be fetched by
    // online_standing_warning.
    if (warning[0]) snprintf(st.warning, sizeof st.warning, "%s", warning);
  }
  st.busy = 0;
  online_unlock();
}

// again marks a state set since playing_job last copied it; stopped chooses which of the two
// messages is posted.
struct Playing {
  int busy, stopped, again;
  char code[16], game[64];
} pl;

// A kind of message the player sends to the service (a report, a bug), one at a time: its
// outcome is kept as a text, with the time it came, for the menus to show.
struct Outbox {
  const char *path;       // where it is posted
  size_t answer_cap;      // how much of the answer is read
  size_t error_max;       // how much of the service's own error text is kept
  const char *not_sent;   // the outcome's opening words when it was not sent
  int busy;
  char status[200];
  double time;
  std::string body;       // the message while its job sends it
};

// err in outbox_job has 160 bytes, so error_max must not exceed 159. The longest outcome here is
// 17 + 119 = 136 bytes, within the 159 that online_report_status copies; for bugs it is 10 + 159 =
// 169, within status.
Outbox rp = {"/api/report", 1000, 119, "Report not sent: ", 0, "", 0, {}};
Outbox bg = {"/api/bug", 600, 159, "Not sent: ", 0, "", 0, {}};

// Posts the latest state, not every change: if two updates arrive during a request, one more pass
// sends the second. The answer is not looked at, and a failed post is not repeated.
void playing_job(void *) {
  char url[340];
  snprintf(url, sizeof url, "%s/api/friends", online_url());
  for (;;) {
    char key[80], code[16], game[140], body[512], answer[300];
    name_key(key, sizeof key);
    online_lock();
    jescape(pl.code, code, sizeof code);
    jescape(pl.game, game, sizeof game);
    int stopped = pl.stopped;
    pl.again = 0;
    online_unlock();
    if (stopped)
      snprintf(body, sizeof body, "{\"device\":\"%s\",\"key\":\"%s\",\"action\":\"stopped\"}", online_device_hex(), key);
    else
      snprintf(body, sizeof body, "{\"device\":\"%s\",\"key\":\"%s\",\"action\":\"playing\",\"code\":\"%s\",\"game\":\"%s\"}",
               online_device_hex(), key, code, game);
    online_http("POST", url, body, answer, sizeof answer);
    online_lock();
    if (!pl.again) {
      pl.busy = 0;
      online_unlock();
      return;
    }
    online_unlock();
  }
}

// busy was set before this job was queued, so body belongs to the job and is used without the
// lock. status, time and busy are read by other calls and are written under it.
void outbox_job(void *arg) {
  Outbox *box = static_cast<Outbox *>(arg);
  char url[340], err[160];
  std::string answer(box->answer_cap, '\0');
  snprintf(url, sizeof url, "%s%s", online_url(), box->path);
  int status = online_http("POST", url, box->body.c_str(), answer.data(), answer.size());
  // Swapping with an empty string frees the memory, which clear() need not do; a report can hold a
  // whole picture.
  std::string().swap(box->body);
  WebValue reply;
  webjson_parse(answer.c_str(), &reply);
  webjson_str(reply, "error", err, box->error_max);
  online_lock();
  if (status == 200 && box == &rp)
    snprintf(box->status, sizeof box->status, "Report sent. Thanks for keeping Vek safe.");
  else if (status == 200)
    snprintf(box->status, sizeof box->status,
             "Sent, thanks. It's Anonymous #%d, and shows on the Bugs page once it's checked.", webjson_int(reply, "num", 0));
  else if (status && err[0])
    snprintf(box->status, sizeof box->status, "%s%s", box->not_sent, err);
  else
    snprintf(box->status, sizeof box->status, "%scouldn't reach the Vek website.", box->not_sent);
  box->time = now_seconds();
  box->busy = 0;
  online_unlock();
}

// Sends body through the outbox's job; the caller has marked it busy.
void outbox_send(Outbox *box, std::string body) {
  box->body.swap(body);
  online_job(outbox_job, box);
}

} // namespace

// A null game means the player stopped. The newest state is left in pl and a job is started if
// none is busy; a busy one sees again and posts once more.
void online_playing(const char *code, const char *game) {
  if (!online_url()[0]) return;
  online_lock();
  pl.stopped = game == nullptr;
  snprintf(pl.code, sizeof pl.code, "%s", code ? code : "");
  snprintf(pl.game, sizeof pl.game, "%s", game ? game : "");
  pl.again = 1;
  bool start = !pl.busy;
  pl.busy = 1;
  online_unlock();
  if (start) online_job(playing_job, nullptr);
}

int online_playing_busy() {
  online_lock();
  int busy = pl.busy;
  online_unlock();
  return busy;
}

// The buffers cut the fields so that the head fits: the escaped texts come to at most 1254 of its
// 2000 bytes.
std::string report_body(const char *target_hex, const char *target_name, const char *reason, const char *note,
                        const char *game, const uint8_t *shot, int shot_len) {
  char me[100], target[100], tname[100], why[100], text[700], where[160];
  jescape(g_engine.player_name, me, sizeof me);
  // The target's device text comes from another player: escaped like every other text.
  jescape(target_hex ? target_hex : "", target, sizeof target);
  jescape(target_name ? target_name : "", tname, sizeof tname);
  jescape(reason ? reason : "", why, sizeof why);
  jescape(note ? note : "", text, sizeof text);
  jescape(game ? game : "", where, sizeof where);
  char head[2000];
  snprintf(head, sizeof head,
           "{\"reporter\":\"%s\",\"reporterName\":\"%s\",\"target\":\"%s\",\"targetName\":\"%s\",\"reason\":\"%s\","
           "\"note\":\"%s\",\"game\":\"%s\",\"version\":%d,\"chat\":[",
           online_device_hex(), me, target, tname, why, text, where, 9);
  std::string body = head;
  // The last 15 chat lines, oldest first, while the body stays small enough to leave room for
  // the picture's text after it.
  int n = chat_count(), first = n > 15 ? n - 15 : 0;
  bool comma = false;
  // The size is tested before a line goes in, so the last one may carry the body beyond 13999 by a
  // comma, two quotes and up to 799 escaped bytes, 802 in all.
  for (int i = first; i < n && body.size() <= 13999; i++) {
    const char *name = "";
    const char *line = chat_line(i, &name, nullptr);
    char joined[400], esc[800];
    snprintf(joined, sizeof joined, "%s%s%s", name ? name : "", name && name[0] ? ": " : "", line);
    jescape(joined, esc, sizeof esc);
    if (comma) body += ',';
    body += '"';
    body += esc;
    body += '"';
    comma = true;
  }
  body += ']';
  if (shot && shot_len > 0) {
    // Four characters for a started group of three, plus the zero: 10 bytes need (10 + 2) / 3 * 4
    // + 1 = 17. Appending through c_str() then leaves the zero out of the body.
    std::string b64((size_t)(shot_len + 2) / 3 * 4 + 1, '\0');
    base64(shot, (size_t)shot_len, b64.data());
    body += ",\"shot\":\"";
    body += b64.c_str();
    body += '"';
  }
  body += '}';
  return body;
}

void online_report(const char *target_hex, const char *target_name, const char *reason, const char *note,
                   const char *game, const uint8_t *shot, int shot_len) {
  bool offline = !online_url()[0];  // (takes the lock itself)
  online_lock();
  if (offline) {
    snprintf(rp.status, sizeof rp.status, "Report not sent: online games aren't set up in this copy of Vek.");
    rp.time = now_seconds();
    online_unlock();
    return;
  }
  if (rp.busy) {
    online_unlock();
    return;
  }
  // Claimed before the lock is released, so a second call cannot start another job while this one
  // builds its text on the calling thread.
  rp.busy = 1;
  rp.status[0] = 0;
  online_unlock();
  outbox_send(&rp, report_body(target_hex, target_name, reason, note, game, shot, shot_len));
}

// The text is copied into a static buffer under the lock, so the caller can read it after the lock
// is released, until the next call overwrites it. The other text getters below work the same way.
const char *online_report_status(double *time_out) {
  static char copy[160];
  online_lock();
  snprintf(copy, sizeof copy, "%.159s", rp.status);
  if (time_out) *time_out = rp.time;
  online_unlock();
  return copy;
}

std::string bug_body(const char *kind, const char *text, const char *log) {
  char k[64], t[1000], head[1400];
  jescape(kind ? kind : "", k, sizeof k);
  jescape(text ? text : "", t, sizeof t);
  snprintf(head, sizeof head,
           "{\"device\":\"%s\",\"kind\":\"%s\",\"text\":\"%s\",\"where\":\"%s\",\"version\":\"net %d\",\"log\":\"",
           online_device_hex(), k, t, "Linux", 9);
  std::string body = head;
  // The log is escaped into what is left of a buffer of 2000 bytes plus twice the log's length,
  // stopping 7 bytes before its end; tabs and other control bytes are dropped.
  size_t cap = 2000 + 2 * (log ? strlen(log) : 0);
  // Escaped here and not with jescape, which would drop line breaks: a newline becomes a backslash
  // and an n. A byte grows to two at most, which is why cap counts the log's length twice.
  for (const char *p = log ? log : ""; *p && body.size() + 7 < cap; p++) {
    unsigned char c = (unsigned char)*p;
    if (c == '"' || c == '\\') {
      body += '\\';
      body += (char)c;
    } else if (c == '\n') {
      body += "\\n";
    } else if (c >= 0x20) {
      body += (char)c;
    }
  }
  body += "\"}";
  return body;
}

void online_bug(const char *kind, const char *text, const char *log) {
  bool offline = !online_url()[0];  // (takes the lock itself)
  online_lock();
  if (bg.busy) {
    online_unlock();
    return;
  }
  if (offline) {
    snprintf(bg.status, sizeof bg.status, "Not sent: online isn't set up in this copy of Vek.");
    online_unlock();
    return;
  }
  bg.status[0] = 0;
  bg.busy = 1;
  online_unlock();
  outbox_send(&bg, bug_body(kind, text, log));
}

const char *online_bug_status(int *busy_out) {
  static char copy[200];
  online_lock();
  snprintf(copy, sizeof copy, "%s", bg.status);
  if (busy_out) *busy_out = bg.busy;
  online_unlock();
  return copy;
}

int friends_parse(const char *answer, FriendRow *rows, int max_rows, char (*incoming)[32], int *n_in,
                  char (*outgoing)[32], int *n_out, char *me, int me_cap) {
  WebValue reply;
  webjson_parse(answer, &reply);
  return friends_read(reply, rows, max_rows, incoming, n_in, outgoing, n_out, me, me_cap);
}

// Leaves the request in fr and starts a job if none is busy; a busy one picks it up after its
// current request.
void online_friends_do(const char *action, const char *name) {
  if (!online_url()[0]) {
    online_lock();
    snprintf(fr.message, sizeof fr.message, "%s", MSG_UNREACHABLE);
    fr.message_time = now_seconds();
    online_unlock();
    return;
  }
  online_lock();
  snprintf(fr.action, sizeof fr.action, "%s", action ? action : "list");
  snprintf(fr.name, sizeof fr.name, "%s", name ? name : "");
  // A change clears the last outcome; a plain list keeps it, so a refresh does not wipe the text.
  if (strcmp(fr.action, "list") != 0) fr.message[0] = 0;
  bool start = !fr.busy;
  fr.busy = 1;
  online_unlock();
  if (start) online_job(friends_job, nullptr);
}

// Asking now would put "list" in place of a waiting action, and friends_job fetches the lists
// after that action anyway.
void online_friends_refresh() {
  online_lock();
  bool pending = fr.action[0] != 0;
  online_unlock();
  if (!pending) online_friends_do("list", "");
}

// Returns -1 until a list has been received, which tells that case from having no friends. With
// rows null it still gives the count, up to max.
int online_friends_get(FriendRow *rows, int max, char (*incoming)[32], int *incoming_count, char (*outgoing)[32],
                       int *outgoing_count, int *busy) {
  online_lock();
  int n = 0;
  if (fr.loaded) {
    n = max < fr.count ? max : fr.count;
    if (rows && n > 0) memcpy(rows, fr.rows, sizeof(FriendRow) * (size_t)n);
    if (incoming && incoming_count) {
      *incoming_count = fr.n_in;
      memcpy(incoming, fr.incoming, sizeof fr.incoming);
    }
    if (outgoing && outgoing_count) {
      *outgoing_count = fr.n_out;
      memcpy(outgoing, fr.outgoing, sizeof fr.outgoing);
    }
  } else {
    n = -1;
  }
  if (busy) *busy = fr.busy;
  online_unlock();
  return n;
}

const char *online_friends_msg(double *time_out) {
  static char copy[200];
  online_lock();
  snprintf(copy, sizeof copy, "%s", fr.message);
  if (time_out) *time_out = fr.message_time;
  online_unlock();
  return copy;
}

const char *online_friends_me() {
  static char copy[32];
  online_lock();
  snprintf(copy, sizeof copy, "%s", fr.me);
  online_unlock();
  return copy;
}

// Writes whole names with a comma after each, as in "anna,ben,", and stops at the first that would
// leave fewer than 34 bytes after its comma: with cap 40 a first name of 5 bytes fits and one of 6
// does not. A result of 0 means that no list has been received yet.
int online_friends_names(char *buf, int cap) {
  if (cap <= 0) return 0;
  buf[0] = 0;
  online_lock();
  size_t len = 0;
  for (int i = 0; i < fr.count; i++) {
    size_t n = strlen(fr.rows[i].name);
    if (len + n + 1 + 34 > (size_t)cap) break;
    memcpy(buf + len, fr.rows[i].name, n);
    buf[len + n] = ',';
    len += n + 1;
    buf[len] = 0;
  }
  int loaded = fr.loaded;
  online_unlock();
  return loaded;
}

// One check runs at a time; a call made during another is ignored, its name included.
void online_standing_check(const char *name) {
  if (!online_url()[0]) return;
  online_lock();
  if (st.busy) {
    online_unlock();
    return;
  }
  snprintf(st.name, sizeof st.name, "%s", name ? name : "");
  st.busy = 1;
  online_unlock();
  online_job(standing_job, nullptr);
}

int online_standing(double *seconds_left, const char **msg_out, const char **reason_out, int *busy_out) {
  static char msg[200], reason[120];
  online_lock();
  double now = now_seconds();
  // A timed block ends here by the clock, without a new request: the first reading at or after
  // until drops the state to 0.
  if (st.state == 1 && st.until <= now) st.state = 0;
  if (seconds_left) *seconds_left = st.state == 1 ? st.until - now : 0;
  snprintf(msg, sizeof msg, "%s", st.message);
  snprintf(reason, sizeof reason, "%s", st.reason);
  if (busy_out) *busy_out = st.busy;
  int state = st.state;
  online_unlock();
  if (msg_out) *msg_out = msg;
  if (reason_out) *reason_out = reason;
  return state;
}

// Fetching the warning clears it, so it is handed out once and the next call gives an empty text
// until a check brings another.
const char *online_standing_warning() {
  static char copy[120];
  online_lock();
  snprintf(copy, sizeof copy, "%s", st.warning);
  st.warning[0] = 0;
  online_unlock();
  return copy;
}
