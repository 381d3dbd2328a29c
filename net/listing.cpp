// listing.cpp - The hosted-game listing on the web service: opening the port, check-ins, the stop, the picture.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "identity.h"
#include "listing.h"
#include "mp.h"
#include "online.h"
#include "webjson.h"
#include "onlinejob.h"
#include "portopen.h"

namespace {

// online_list_parse drops games listed with a version other than its own constant, so the two
// values must change together.
constexpr int PROTOCOL_VERSION = 9;
constexpr float CHECKIN_EVERY = 60.0f;
// At one check-in a minute this renews about every 30 minutes.
constexpr int RENEW_EVERY = 30;  // check-ins per router lease renewal

// state is 0 while starting, 1 when listed, -1 when it failed or is off, and -2 when the service
// took the game off the list. busy means a job is running, and uploaded is the code the picture
// was last sent for. The online lock guards all of it.
struct Listing {
  int active, busy, state, port, max, players;
  unsigned gen;  // which begin a job belongs to
  char host_name[40], game_name[64], code[16], token[48], external[40], message[200], tunnel[200];
  int mapped, opened, renew, tunnel_running, mode;
  float countdown;
  char desc[124], genre[16];
  int is_private, friends_only;
  std::string picture;  // base64; empty when none
  char uploaded[16];
} ls;

// Called with the lock held: starts a job for the current listing.
struct JobArg {
  unsigned gen;
  int stop;
};

// Progress text shows only while the listing is starting, so a late call can't replace a final
// message. It takes the lock itself, so open_port calls it with the lock released.
void host_say(const char *text) {
  online_lock();
  if (ls.state == 0) snprintf(ls.message, sizeof ls.message, "%s", text);
  online_unlock();
}

// Uploads the picture when it was not yet uploaded for the current code.
void send_thumb() {
  std::string body;
  char code[16];
  online_lock();
  bool go = !ls.picture.empty() && ls.state == 1 && ls.code[0] && strcmp(ls.code, ls.uploaded) != 0;
  if (go) {
    snprintf(code, sizeof code, "%s", ls.code);
    body = std::string("{\"code\":\"") + ls.code + "\",\"token\":\"" + ls.token + "\",\"png\":\"" + ls.picture + "\"}";
  }
  online_unlock();
  if (!go) return;
  char url[340], answer[600];
  snprintf(url, sizeof url, "%s/api/thumb", online_url());
  if (online_http("POST", url, body.c_str(), answer, sizeof answer) == 200) {
    online_lock();
    // Records the code copied before the upload, not ls.code, which may have changed meanwhile. A
    // failed upload leaves the mark alone, so the next good check-in tries again.
    snprintf(ls.uploaded, sizeof ls.uploaded, "%s", code);
    online_unlock();
  }
}

void stop_checkin(const char *code, const char *token) {
  char body[200], url[340], answer[2000];
  snprintf(body, sizeof body, "{\"stop\":true,\"code\":\"%s\",\"token\":\"%s\"}", code, token);
  snprintf(url, sizeof url, "%s/api/host", online_url());
  online_http("POST", url, body, answer, sizeof answer);
}

// Opens the port on the first check-in. False when the listing failed or ended meanwhile.
bool open_port(unsigned gen) {
  online_lock();
  int mode = ls.mode, port = ls.port;
  // Set before the attempt, so later check-ins of this listing go straight to the request.
  ls.opened = 1;
  online_unlock();
  char ext[40] = "", upnp_err[200] = "", address[200] = "", tunnel_err[200] = "";
  int mapped = 0, tunneled = 0;
  if (mode == 1) {
    host_say("Asking your router to let players in...");
    mapped = upnp_open(port, ext, sizeof ext, upnp_err, sizeof upnp_err);
  } else {
    tunneled = tunnel_open(port, address, sizeof address, tunnel_err, sizeof tunnel_err, host_say);
  }
  online_lock();
  // online_host_end clears active and a new online_host_begin changes gen; either one means this
  // opening no longer has an owner.
  if (!ls.active || ls.gen != gen) {
    // The listing ended while the port was being opened: nobody else will undo this opening.
    online_unlock();
    if (mapped) upnp_close();
    if (tunneled) tunnel_close();
    return false;
  }
  ls.mapped = mapped;
  ls.tunnel_running = tunneled;
  snprintf(ls.external, sizeof ls.external, "%s", ext);
  if (tunneled) snprintf(ls.tunnel, sizeof ls.tunnel, "%s", address);
  if (!mapped && !tunneled) {
    // Only one of the two methods ran, so at most one of these texts is filled.
    snprintf(ls.message, sizeof ls.message, "%s", tunnel_err[0] ? tunnel_err : upnp_err);
    ls.state = -1;
    online_unlock();
    return false;
  }
  if (ls.state == 0) snprintf(ls.message, sizeof ls.message, "%s", "Listing the game online...");
  online_unlock();
  return true;
}

// Sends one check-in and applies the answer. Every return leaves the lock held, because
// checkin_job then compares gen and clears busy under that same lock; a new early return must do
// so too.
void checkin(unsigned gen) {
  const char *base = online_url();
  if (!base[0]) {
    online_lock();
    ls.state = -1;
    snprintf(ls.message, sizeof ls.message, "%s", "Online games aren't set up in this copy of Vek yet.");
    return;  // the caller clears busy and unlocks
  }
  online_lock();
  int opened = ls.opened;
  online_unlock();
  if (!opened && !open_port(gen)) {
    online_lock();
    return;
  }
  online_lock();
  bool renew = false;
  // Counts only while a router mapping exists: the 30th check-in raises renew to 30, which passes
  // the test and starts again from 0.
  if (ls.mapped && ++ls.renew > RENEW_EVERY - 1) {
    ls.renew = 0;
    renew = true;
  }
  // Everything the request needs is copied here, so the router and web calls below run without the
  // lock.
  char host[40], game[64], code[16], token[48], ext[40], tunnel[200], desc[124], genre[16];
  snprintf(host, sizeof host, "%s", ls.host_name);
  snprintf(game, sizeof game, "%s", ls.game_name);
  snprintf(code, sizeof code, "%s", ls.code);
  snprintf(token, sizeof token, "%s", ls.token);
  // A mapped port is announced by ip and a tunnel by url; the one not in use is sent empty.
  snprintf(ext, sizeof ext, "%s", ls.mapped ? ls.external : "");
  snprintf(tunnel, sizeof tunnel, "%s", ls.tunnel_running ? ls.tunnel : "");
  snprintf(desc, sizeof desc, "%s", ls.desc);
  snprintf(genre, sizeof genre, "%s", ls.genre);
  int players = ls.players, max = ls.max, port = ls.port, priv = ls.is_private, friends = ls.friends_only;
  online_unlock();
  if (renew) upnp_renew();

  char e_host[80], e_game[120], e_desc[260], e_genre[40], e_code[32], e_token[96], e_tunnel[400], key[80];
  jescape(host, e_host, sizeof e_host);
  jescape(game, e_game, sizeof e_game);
  jescape(desc, e_desc, sizeof e_desc);
  jescape(genre, e_genre, sizeof e_genre);
  jescape(code, e_code, sizeof e_code);
  jescape(token, e_token, sizeof e_token);
  jescape(tunnel, e_tunnel, sizeof e_tunnel);
  name_key(key, sizeof key);
  char body[2000];
  snprintf(body, sizeof body,
           "{\"name\":\"%s\",\"game\":\"%s\",\"players\":%d,\"max\":%d,\"port\":%d,\"ip\":\"%s\",\"url\":\"%s\","
           "\"code\":\"%s\",\"token\":\"%s\",\"version\":%d,\"device\":\"%s\",\"desc\":\"%s\",\"genre\":\"%s\","
           "\"claim\":true,\"key\":\"%s\",\"private\":%s,\"friends\":%s}",
           e_host, e_game, players, max, port, ext, e_tunnel, e_code, e_token, PROTOCOL_VERSION, online_device_hex(),
           e_desc, e_genre, key, priv ? "true" : "false", friends ? "true" : "false");
  char url[340], answer[2000];
  snprintf(url, sizeof url, "%s/api/host", base);
  int status = online_http("POST", url, body, answer, sizeof answer);
  char a_code[16], a_token[48], a_key[80], a_err[200];
  WebValue reply;
  webjson_parse(answer, &reply);
  webjson_str(reply, "code", a_code, 15);
  webjson_str(reply, "token", a_token, 47);
  webjson_str(reply, "key", a_key, 79);
  webjson_str(reply, "error", a_err, 199);
  if (status == 200 && a_code[0] && a_key[0]) name_key_save(a_key);
  bool upload = false;
  online_lock();
  // A newer listing has replaced ls while this request was out, so the answer must not touch it.
  if (ls.gen != gen) return;
  if (status == 200 && a_code[0]) {
    // The next check-in sends this code and token back. If the code differs from the one in
    // uploaded, the picture is sent again for it.
    snprintf(ls.code, sizeof ls.code, "%s", a_code);
    snprintf(ls.token, sizeof ls.token, "%s", a_token);
    ls.state = 1;
    upload = !ls.picture.empty() && strcmp(ls.uploaded, ls.code) != 0;
  } else if (ls.state == 1) {
    if (status == 403 || status == 410) {
      a_err[159] = 0;
      snprintf(ls.message, sizeof ls.message, "%s", a_err[0] ? a_err : "This game was taken off the list.");
      ls.code[0] = 0;
      ls.state = -2;
    }
  } else if (status == 403 && webjson_true(reply, "blocked")) {
    snprintf(ls.message, sizeof ls.message, "%s", a_err);
    ls.state = -1;
  } else {
    // Cut to 159 characters, the text and its 25-character lead-in make 184 and fit the 200-byte
    // message.
    a_err[159] = 0;
    if (a_err[0]) snprintf(ls.message, sizeof ls.message, "The Vek website said no: %.159s", a_err);
    else if (status == 0) snprintf(ls.message, sizeof ls.message, "Couldn't reach the Vek website (%.150s).", base);
    else if (status == 401 || status == 403)
      snprintf(ls.message, sizeof ls.message, "The Vek website is private (error %d): make it public on Netlify.", status);
    else snprintf(ls.message, sizeof ls.message, "The Vek website answered with error %d.", status);
    // Check-ins run only in state 1, so a failed start is not retried until online_host_begin is
    // called again.
    ls.state = -1;
  }
  if (upload) {
    // send_thumb takes the lock itself and waits for the network. busy stays set meanwhile, so no
    // second job starts.
    online_unlock();
    send_thumb();
    online_lock();
  }
}

void checkin_job(void *arg) {
  unsigned gen = (unsigned)(uintptr_t)arg;
  checkin(gen);  // returns with the lock held
  // After a new online_host_begin, busy belongs to that listing's job; clearing it here would let
  // a second one start beside it.
  if (ls.gen == gen) ls.busy = 0;
  online_unlock();
}

void thumb_job(void *arg) {
  unsigned gen = (unsigned)(uintptr_t)arg;
  send_thumb();
  online_lock();
  if (ls.gen == gen) ls.busy = 0;
  online_unlock();
}

} // namespace

void online_host_begin(int port, const char *host_name, const char *game_name, int max_players, int mode) {
  online_lock();
  std::string picture = std::move(ls.picture);
  char desc[124], genre[16];
  snprintf(desc, sizeof desc, "%s", ls.desc);
  snprintf(genre, sizeof genre, "%s", ls.genre);
  int priv = ls.is_private, friends = ls.friends_only;
  unsigned gen = ls.gen + 1;
  // Resets everything from the last listing, including code, token and countdown. The picture,
  // description, genre and the two flags are carried over, so they can be set before hosting
  // starts.
  ls = Listing{};
  ls.picture = std::move(picture);
  snprintf(ls.desc, sizeof ls.desc, "%s", desc);
  snprintf(ls.genre, sizeof ls.genre, "%s", genre);
  ls.is_private = priv;
  ls.friends_only = friends;
  // A new number even for Wi-Fi only, so that a job left from the previous listing finds its gen
  // outdated and drops its answer.
  ls.gen = gen;
  ls.mode = mode;
  if (mode == 0) {
    ls.state = -1;
    snprintf(ls.message, sizeof ls.message, "%s", "You chose Wi-Fi only.");
    online_unlock();
    return;
  }
  ls.active = 1;
  ls.port = port;
  ls.max = max_players;
  ls.players = 1;
  snprintf(ls.host_name, sizeof ls.host_name, "%s", host_name ? host_name : "");
  snprintf(ls.game_name, sizeof ls.game_name, "%s", game_name ? game_name : "");
  ls.busy = 1;
  online_unlock();
  online_job(checkin_job, (void *)(uintptr_t)gen);
}

void online_host_tick(float dt, int players) {
  online_lock();
  if (!ls.active) {
    online_unlock();
    return;
  }
  ls.players = players;
  bool start = false;
  if (ls.state == 1 && !ls.busy) {
    // Stands still while a job runs. It starts at 0, so the first tick after the game is listed
    // sends another check-in with the current player count.
    ls.countdown -= dt;
    if (ls.countdown <= 0) {
      ls.countdown = CHECKIN_EVERY;
      ls.busy = 1;
      start = true;
    }
  }
  unsigned gen = ls.gen;
  online_unlock();
  if (start) online_job(checkin_job, (void *)(uintptr_t)gen);
}

void online_host_end() {
  online_lock();
  if (!ls.active) {
    online_unlock();
    return;
  }
  // Cleared before waiting, so a job still opening the port notices and closes it again itself.
  ls.active = 0;
  // Waits up to 10 seconds, 100 steps of 0.1, for the running job, whose answer may bring the code
  // and token the stop needs. The lock is released in each step so that job can finish.
  for (int i = 0; i < 100 && ls.busy; i++) {
    online_unlock();
    usleep(100 * 1000);
    online_lock();
  }
  int listed = ls.state == 1, mapped = ls.mapped, tunneled = ls.tunnel_running;
  char code[16], token[48];
  snprintf(code, sizeof code, "%s", ls.code);
  snprintf(token, sizeof token, "%s", ls.token);
  // Cleared under the lock after copying, so the closing calls below can run without it.
  ls.mapped = 0;
  ls.tunnel_running = 0;
  online_unlock();
  if (listed) stop_checkin(code, token);
  if (mapped) upnp_close();
  if (tunneled) tunnel_close();
}

int online_host_state(const char **code, const char **message) {
  // The caller gets these copies and can read them without the lock, but the next call overwrites
  // them.
  static char code_copy[16], message_copy[200];
  online_lock();
  int state = ls.state;
  snprintf(code_copy, sizeof code_copy, "%s", ls.code);
  snprintf(message_copy, sizeof message_copy, "%s", ls.message);
  online_unlock();
  if (code) *code = code_copy;
  if (message) *message = message_copy;
  return state;
}

int online_host_tunnel() {
  online_lock();
  int running = ls.active && ls.tunnel_running;
  online_unlock();
  return running;
}

// Only stores the value; the service learns of it with the next check-in, as with the flags and
// texts set below.
void online_host_set_max(int max) {
  online_lock();
  ls.max = max;
  online_unlock();
}

void online_host_private(int flag) {
  online_lock();
  ls.is_private = flag;
  online_unlock();
}

void online_host_friends(int flag) {
  online_lock();
  ls.friends_only = flag;
  online_unlock();
}

void online_host_listing(const char *description, const char *genre) {
  online_lock();
  snprintf(ls.desc, sizeof ls.desc, "%s", description ? description : "");
  snprintf(ls.genre, sizeof ls.genre, "%s", genre ? genre : "");
  online_unlock();
}

void online_host_picture(const unsigned char *png, int size) {
  if (!png || size < 1 || size > 153599) return;
  // Rounding down loses at most one group of four characters, and the 8 covers that and the
  // terminator: 5 bytes reserve 12 and need 9.
  std::string text((size_t)size / 3 * 4 + 8, '\0');
  base64(png, (size_t)size, text.data());
  text.resize(strlen(text.c_str()));
  online_lock();
  ls.picture = std::move(text);
  // Forgets the earlier upload, so the new picture is sent even though the code is the same.
  ls.uploaded[0] = 0;
  // Before the game is listed there is no code to attach the picture to, so it waits in ls and
  // checkin sends it once a code arrives.
  bool start = ls.active && ls.state == 1 && !ls.busy;
  if (start) ls.busy = 1;
  unsigned gen = ls.gen;
  online_unlock();
  if (start) online_job(thumb_job, (void *)(uintptr_t)gen);
}
