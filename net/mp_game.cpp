// mp_game.cpp - Multiplayer games: hosting, joining, the frame step, players, access and the script events.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "identity.h"
#include "instance.h"
#include "listing.h"
#include "lua.h"
#include "mp_internal.h"
#include "mp_wire.h"
#include "names.h"
#include "netaddr.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

// Runs a multiplayer session as host or client, with all its state in g_mp. mp_host opens the
// listening socket, while mp_join_at makes one connection and keeps it in peers[0]. From then on
// mp_step drives the session each frame: it accepts and reads peers, settles username checks and
// time limits, sends the local character's state, and flushes last. On the host a joiner goes from
// connected to hello to ready, and mp_peer_ready introduces it to the others. g_mp.role picks the
// half of the code that runs, and mp_close brings it back to 0.
MpState g_mp;

void mp_set_status(const char *text) { snprintf(g_mp.status, sizeof g_mp.status, "%s", text); }

static void set_err(char *err, int err_size, const char *text) {
  if (err && err_size > 0) snprintf(err, (size_t)err_size, "%s", text);
}

// ---- Events to the prelude ----

void mp_state_event(int id, const float f[7], int flags) {
  // The flags are split into two numbers, grounded and alive: 3 gives 1 and 1, while 2 gives 0 and
  // 1, a living player in the air.
  engine_call(PRE_MP_STATE, {pre_number(id), pre_number(f[0]), pre_number(f[1]), pre_number(f[2]), pre_number(f[3]),
                             pre_number(f[4]), pre_number(f[5]), pre_number(f[6]), pre_number(flags & 1),
                             pre_number(flags >> 1 & 1)});
}

// ---- Name lists and access ----

void mp_name_list(const char *text, char *out, int size) {
  // Any run of other characters separates names, so "Ann, bob;Cy" is first laid out as
  // ",Ann,bob,Cy,". The commas at both ends let mp_access_refused search for ",name," and match
  // whole names only. Null or a text without names gives a single comma.
  int k = 0;
  out[k++] = ',';
  int in_name = 0;
  for (const char *s = text ? text : ""; *s && k < size - 2; s++) {
    char c = *s;
    int word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (word) {
      out[k++] = c;
      in_name = 1;
    } else if (in_name) {
      out[k++] = ',';
      in_name = 0;
    }
  }
  if (in_name) {
    if (k >= size - 1) k = size - 2;
    out[k++] = ',';
  }
  out[k] = 0;
  // Names are listed in the form they are compared in; commas stay as they are.
  vek_name_key(out, out, size);
}

// Answers null when the player may join, else the sentence to show. Mode 1 admits only listed
// names, mode 2 all but the listed ones, mode 3 only friends, and any other mode everyone. A
// friends list with no names in it counts as not loaded, so it refuses with a sentence that asks
// for another try.
const char *mp_access_refused(const char *username) {
  char key[48] = ",";
  // The limit of 45 leaves room in key for the closing comma.
  vek_name_key(username, key + 1, 45);
  strcat(key, ",");
  switch (g_mp.access_mode) {
  case 3:
    if (!g_mp.friend_names[0] || !strcmp(g_mp.friend_names, ","))
      return "The host's friends list isn't loaded yet. Try again in a moment.";
    return strstr(g_mp.friend_names, key) ? nullptr : "This game is friends-only.";
  case 1: return strstr(g_mp.access_names, key) ? nullptr : "This game is invite-only, and you're not on the list.";
  case 2: return strstr(g_mp.access_names, key) ? "The host doesn't let you join this game." : nullptr;
  default: return nullptr;
  }
}

// ---- Players ----

void mp_someone_joined(int id, const char *name, const uint8_t *avatar, const uint8_t *device, const char *display) {
  // The id is an index into known, so it is checked before anything is stored.
  if (id < 1 || id > 255) return;
  MpKnown &k = g_mp.known[id];
  k.in_use = 1;
  snprintf(k.name, sizeof k.name, "%s", name);
  snprintf(k.display, sizeof k.display, "%s", display && display[0] ? display : name);
  memcpy(k.device, device, 16);
  engine_call(PRE_MP_JOIN, {pre_number(id), pre_string(k.name), pre_lstring(avatar, 34), pre_string(k.display)});
  // The line names the player by the name the host checked and made unique: a display name is
  // the player's own choice and could be anyone's.
  char line[120];
  snprintf(line, sizeof line, "%s joined the game.", k.name);
  chat_add_kind("", line, 1);
}

// Does nothing for an id that isn't known, so a second call for the same player announces nothing.
// The line is written before the record is cleared, because it needs the name.
void mp_someone_left(int id) {
  if (id < 1 || id > 255 || !g_mp.known[id].in_use) return;
  char line[120];
  snprintf(line, sizeof line, "%s left the game.", g_mp.known[id].name);
  chat_add_kind("", line, 1);
  g_mp.known[id] = MpKnown{};
  engine_call(PRE_MP_LEAVE, {pre_number(id)});
}

// Makes a joiner a player. It is first told of the host and of the players already ready, then
// those players are told of it, and last the host's own game hears of it. A dedicated host has no
// player of its own, so it leaves itself out.
void mp_peer_ready(MpPeer *p) {
  p->ready = 1;
  p->ready_req = 0;
  p->chat_tokens = 5;
  p->ev_tokens = 400;
  p->byte_tokens = 1048576;
  p->last_chat = p->last_remote = g_mp.clock;
  if (!g_mp.dedicated)
    mp_msg_join(p, g_mp.my_id, g_mp.my_name, g_mp.my_avatar, g_mp.my_device,
                g_mp.my_display[0] ? g_mp.my_display : g_mp.my_name);
  for (MpPeer &q : g_mp.peers)
    if (&q != p && q.in_use && q.ready)
      mp_msg_join(p, q.id, q.uname, q.avatar, q.device, q.display[0] ? q.display : q.uname);
  for (MpPeer &q : g_mp.peers)
    if (&q != p && q.in_use && q.ready)
      mp_msg_join(&q, p->id, p->uname, p->avatar, p->device, p->display[0] ? p->display : p->uname);
  if (p->id >= 1 && p->id <= 255 && p->id != g_mp.my_id)
    mp_someone_joined(p->id, p->uname, p->avatar, p->device, p->display[0] ? p->display : p->uname);
}

void mp_kick_id(int id, const char *reason) {
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use || q.id != id || q.leaving) continue;
    mp_msg(&q, 'K', reason, strlen(reason));
    mp_flush(&q);
    // The flush may have dropped the peer, and its reset record must not be marked as leaving.
    if (!q.in_use) continue;
    q.leaving = 1;
    // The connection stays open 1.5 s so the reason can arrive; mp_step counts this down and then
    // drops it.
    q.leave_timer = 1.5f;
  }
}

void mp_kick(int id, const char *reason) {
  if (g_mp.role == 1) mp_kick_id(id, reason ? reason : "");
}

// ---- Sockets ----

static void nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }
static void nodelay(int fd) {
  int one = 1;
  // Without this TCP may hold back small packets to join them together, which would delay the
  // frequent state messages.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
static void close_sock(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

static void clear_peers() {
  for (MpPeer &p : g_mp.peers) mp_peer_free(&p);
}

// The next id for a new connection: ids run 2..250 and wrap, skipping ids still in use.
static int take_id() {
  // 249 tries cover each id from 2 to 250 once; id 1 is the host's. Ids are handed out in turn, so
  // one that has just come free isn't reused at once.
  for (int tries = 0; tries < 249; tries++) {
    int id = g_mp.next_id;
    g_mp.next_id = id >= 250 ? 2 : id + 1;
    int used = 0;
    for (const MpPeer &q : g_mp.peers)
      if (q.in_use && q.id == id) used = 1;
    if (!used) return id;
  }
  return g_mp.next_id;
}

static void seed_random(unsigned extra) { srand((unsigned)time(nullptr) * 7919u + (unsigned)clock() + extra); }

int mp_host(const char *game_folder, const char *runtime_folder, const char *name, char *err, int err_size) {
  mp_crypto_init();
  // Ends any earlier session first. The player's name and the access, size and port settings
  // aren't touched by mp_close, so they may be set before hosting.
  mp_close();
  seed_random(0);
  clear_peers();
  if (name && name[0]) {
    snprintf(g_mp.my_name, sizeof g_mp.my_name, "%.39s", name);
    snprintf(g_engine.player_name, sizeof g_engine.player_name, "%s", g_mp.my_name);
  }
  if (!mp_build_pack(game_folder, runtime_folder, err, err_size)) return 0;
  mp_game_hash(game_folder, runtime_folder, g_mp.game_hash);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    g_mp.pack.clear();
    set_err(err, err_size, "Couldn't open a network connection.");
    return 0;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(g_mp.local_test ? INADDR_LOOPBACK : INADDR_ANY);
  int port = 0;
  // A wanted port is the only one tried; with 0 the first free port of the range is taken.
  for (int pt = g_mp.want_port ? g_mp.want_port : MP_PORT_FIRST; pt <= (g_mp.want_port ? g_mp.want_port : MP_PORT_LAST); pt++) {
    a.sin_port = htons((uint16_t)pt);
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0) {
      port = pt;
      break;
    }
  }
  if (!port || listen(fd, 8) != 0) {
    close(fd);
    g_mp.pack.clear();
    char text[120];
    snprintf(text, sizeof text, "Couldn't host: ports %d to %d are all in use.", MP_PORT_FIRST, MP_PORT_LAST);
    set_err(err, err_size, text);
    return 0;
  }
  nonblocking(fd);
  g_mp.lsock = fd;
  g_mp.host_port = port;
  uint32_t ip = 0x7f000001;
  // A local test listens on the loopback address alone, so it needs neither the broadcast socket
  // nor this machine's network address.
  if (!g_mp.local_test) {
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (u >= 0) {
      setsockopt(u, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
      nonblocking(u);
      g_mp.usock = u;
    }
    ip = mp_lan_ip();
  }
  mp_encode(ip, port, g_mp.code, sizeof g_mp.code);
  snprintf(g_mp.address, sizeof g_mp.address, "%lu.%lu.%lu.%lu:%d", (unsigned long)(ip >> 24),
           (unsigned long)(ip >> 16 & 255), (unsigned long)(ip >> 8 & 255), (unsigned long)(ip & 255), port);
  const char *slash = strrchr(game_folder, '/');
  const char *back = strrchr(game_folder, '\\');
  // The last part of the folder serves as the name, so "games/maze" gives "maze", until mp_start
  // puts the engine's name for the game in its place.
  const char *last = slash > back ? slash : back;
  snprintf(g_mp.game_name, sizeof g_mp.game_name, "%s", last ? last + 1 : game_folder);
  g_mp.announce_timer = 0;
  // The role is set only when nothing can fail any more, so a failed call leaves no half-open
  // session for mp_step to run.
  g_mp.role = 1;
  g_mp.my_id = 1;
  g_mp.next_id = 2;
  return 1;
}

// The hash is sent only for a join that a script started; mp_join_from_game has filled it in by
// then. The message goes into out, where it stays until the keys are agreed.
static void queue_hello() {
  std::vector<uint8_t> hello;
  mp_hello_payload(hello, g_mp.my_name, g_mp.my_avatar, g_mp.my_device, g_mp.my_display, g_mp.me_guest,
                   g_mp.script_join ? g_mp.game_hash : nullptr);
  mp_msg(&g_mp.peers[0], 'H', hello.data(), hello.size());
}

// Joins address. With games_rule (a join a game's script started) it follows the rule of the
// games' web requests: only addresses games may reach (netaddr_game_ok), and a ws:// address
// without a path of the script's choosing. The player's own joins may reach a game on the home
// network.
static int mp_join_at(const char *address, const char *name, int games_rule, char *err, int err_size) {
  mp_crypto_init();
  seed_random((unsigned)getpid());
  clear_peers();
  int ws_fd = -1;
  NetTls *ws_tls = nullptr;
  if (!strncmp(address, "ws://", 5) || !strncmp(address, "wss://", 6)) {
    ws_fd = mp_ws_connect(address, games_rule, &ws_tls, err, err_size);
    if (ws_fd < 0) return 0;
  }
  uint32_t ip;
  int port;
  // ip and port are filled in only here, so the later code uses them only when there is no
  // WebSocket connection.
  if (ws_fd < 0 && !mp_decode(address, &ip, &port)) {
    set_err(err, err_size, "That isn't a join code (it looks like 7KQ2M-9XW4A).");
    return 0;
  }
  if (ws_fd < 0 && games_rule) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    if (!netaddr_game_ok((const sockaddr *)&to)) {
      set_err(err, err_size, MP_JOIN_REFUSED_ADDRESS);
      return 0;
    }
  }
  if (name && name[0]) {
    snprintf(g_mp.my_name, sizeof g_mp.my_name, "%.39s", name);
    snprintf(g_engine.player_name, sizeof g_engine.player_name, "%s", g_mp.my_name);
  }
  int fd = ws_fd;
  if (fd >= 0) nonblocking(fd);
  else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      set_err(err, err_size, "Couldn't open a network connection.");
      return 0;
    }
    nonblocking(fd);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
      if (errno != EINPROGRESS && errno != EAGAIN) {
        close(fd);
        set_err(err, err_size, "Couldn't reach the host.");
        return 0;
      }
      // The connect is already under way, and this blocks the game thread for up to 6 s until it
      // settles. A signal starts the wait again at its full length.
      pollfd pf = {fd, POLLOUT, 0};
      int r;
      do r = poll(&pf, 1, 6000);
      while (r < 0 && errno == EINTR);
      if (r <= 0) {
        close(fd);
        set_err(err, err_size, "No game answered at that code. Is the host still playing, and on the same Wi-Fi as you?");
        return 0;
      }
      // A socket also turns writable when its connect failed, so the error has to be asked for.
      int soerr = 0;
      socklen_t sl = sizeof soerr;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl);
      if (soerr) {
        close(fd);
        set_err(err, err_size, "No game answered at that code. Is the host still playing?");
        return 0;
      }
    }
  }
  nodelay(fd);
  MpPeer &h = g_mp.peers[0];
  h.sock = fd;
  h.tls = ws_tls;
  h.in_use = 1;
  h.id = 1;
  h.ready = 1;
  h.ws = ws_fd >= 0 ? 2 : 0;  // 2: this side is the WebSocket client
  g_mp.role = 2;
  g_mp.ready_sent = 0;
  g_mp.held.clear();
  // The magic and public key go out unsealed at once, while the Hello waits in out. mp_keys_agree
  // wipes the private key, so each join needs this new pair.
  mp_make_keypair(&h);
  mp_put_enc(&h, MP_MAGIC, 4);
  mp_put_enc(&h, h.pk, 32);
  queue_hello();
  mp_flush(&h);
  g_mp.dl_got = g_mp.dl_total = g_mp.dl_done = 0;
  g_mp.ticket_state = 0;
  return 1;
}

int mp_join(const char *address, const char *name, char *err, int err_size) {
  return mp_join_at(address, name, 0, err, err_size);
}

int mp_join_from_game(const char *address, const char *name, const char *game_folder, const char *runtime_folder,
                      char *err, int err_size) {
  // The hash and script_join must be in place before mp_join_at, because it queues the Hello that
  // uses them. On failure the flag is taken back, so that a later join by the player doesn't send
  // the hash.
  mp_game_hash(game_folder, runtime_folder, g_mp.game_hash);
  g_mp.script_join = 1;
  g_mp.script_started = 0;
  if (mp_join_at(address, name, 1, err, err_size)) return 1;
  g_mp.script_join = 0;
  return 0;
}

int mp_join_poll() {
  MpPeer &h = g_mp.peers[0];
  if (g_mp.role != 2 || !h.in_use || g_mp.dl_done < 0) return -1;
  // This call moves the connection itself, so a caller can wait for the game without running
  // mp_step.
  mp_pump(&h);
  mp_flush(&h);
  if (!h.in_use) return -1;
  if (g_mp.dl_done == 1) {
    // Keeps mp_step from calling mp_start on its own, as it does for a script's join that has
    // finished downloading.
    g_mp.script_started = 1;
    return 1;
  }
  return 0;
}

int mp_join_state(const char **text) {
  // The text is filled in for every answer, and the refusal sentence stands in for an empty
  // status, so look at the returned number first.
  if (text) *text = g_mp.status[0] ? g_mp.status : "The host didn't let this player in.";
  if (g_mp.role != 2 || g_mp.dl_done < 0 || !g_mp.peers[0].in_use) return -1;
  return g_mp.script_started ? 1 : 0;
}

void mp_start() {
  if (g_mp.role == 1 && engine_gamename()[0]) snprintf(g_mp.game_name, sizeof g_mp.game_name, "%s", engine_gamename());
  if (g_mp.role != 0 && g_engine.player) {
    snprintf(g_engine.player->name, sizeof g_engine.player->name, "%s", g_mp.my_name);
    static int display_id = -1, user_id = -1;
    if (display_id < 0) display_id = prop_intern("DisplayName");
    if (user_id < 0) user_id = prop_intern("UserId");
    int slot = prop_slot(g_engine.player, display_id);
    // An empty display name falls back to the checked name.
    if (slot >= 0) prop_set_string(g_engine.player, slot, g_mp.my_display[0] ? g_mp.my_display : g_mp.my_name);
    if (PropSlot *s = prop_edit(g_engine.player, user_id)) s->v[0] = g_mp.my_id;
  }
  if (g_mp.role == 2 && g_mp.peers[0].in_use) {
    // The ready message must go first: the held script messages belong to a player, and this side
    // becomes one by saying it is ready.
    mp_msg(&g_mp.peers[0], 'R', nullptr, 0);
    for (const std::vector<uint8_t> &m : g_mp.held) mp_msg(&g_mp.peers[0], 'X', m.data(), m.size());
    mp_flush(&g_mp.peers[0]);
  }
  g_mp.held.clear();
  // From here on mp_remote_send queues directly instead of holding.
  g_mp.ready_sent = 1;
  g_mp.status[0] = 0;
}

// Tells the players and stops taking new ones, but leaves the connections and the role in place
// for 2 s; mp_step then runs nothing but mp_ending. A repeated call changes nothing, so the
// countdown can't be restarted.
void mp_end(const char *reason) {
  if (g_mp.role != 1 || g_mp.end_timer > 0) return;
  const char *r = reason ? reason : "";
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use) continue;
    mp_msg(&q, 'K', r, strlen(r));
    mp_flush(&q);
  }
  snprintf(g_engine.kick_msg, sizeof g_engine.kick_msg, "%s", r);
  close_sock(g_mp.lsock);
  close_sock(g_mp.usock);
  g_mp.end_timer = 2;
}

static void mp_ending(float dt) {
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use) continue;
    mp_flush(&q);
    if (!q.in_use || q.sock < 0) continue;
    uint8_t scrap[4096];
    // Closing a TCP socket with unread bytes can reset the connection, and the other side might
    // then lose the reason before reading it. So input is read and thrown away until the close.
    while (recv(q.sock, scrap, sizeof scrap, 0) > 0) {
    }
  }
  g_mp.end_timer -= dt;
  if (g_mp.end_timer <= 0) mp_close();
}

// May be called without a session, as mp_host does. Peers get one last flush that doesn't wait, so
// a reason that has to arrive needs mp_end instead.
void mp_close() {
  for (MpPeer &q : g_mp.peers) {
    if (q.in_use) mp_flush(&q);
    mp_peer_free(&q);
  }
  close_sock(g_mp.lsock);
  close_sock(g_mp.usock);
  g_mp.pack.clear();
  // clear alone keeps the memory, and the pack holds a whole game.
  g_mp.pack.shrink_to_fit();
  if (g_mp.dl_file) fclose(g_mp.dl_file);
  g_mp.dl_file = nullptr;
  for (MpKnown &k : g_mp.known) k = MpKnown{};
  g_mp.status[0] = 0;
  g_mp.role = 0;
  g_mp.script_started = g_mp.script_join = 0;
  g_mp.dl_done = g_mp.dl_total = g_mp.dl_got = 0;
  g_mp.ticket_state = 0;
  g_mp.end_timer = 0;
  g_mp.held.clear();
  g_mp.ready_sent = 0;
  g_mp.address[0] = g_mp.code[0] = 0;
}

// ---- The frame step ----

static const char joining_replaced[] = "Too many players are joining from your address at once. Try again in a moment.";

// Before another connection from addr is taken, keeps those of its connections still joining
// under MP_JOINING_PER_ADDRESS: one already told to leave goes first, else the one that has gone
// longest without a step towards joining. One that said Hello is told why.
static void joining_make_room(uint32_t addr) {
  // Each pass drops one joiner and counts again, until there is room for one more under the limit.
  for (;;) {
    MpPeer *idlest = nullptr;
    int joining = 0;
    for (MpPeer &q : g_mp.peers) {
      if (!q.in_use || q.ready || q.addr != addr) continue;
      joining++;
      if (!idlest || (q.leaving && !idlest->leaving) ||
          (q.leaving == idlest->leaving && q.join_timer > idlest->join_timer))
        idlest = &q;
    }
    if (joining < MP_JOINING_PER_ADDRESS) return;
    if (idlest->hello && !idlest->leaving) {
      mp_msg(idlest, 'K', joining_replaced, strlen(joining_replaced));
      mp_flush(idlest);
    }
    // If the flush above already dropped the peer, this returns at once, since the record is no
    // longer in use.
    mp_drop(idlest, "another join from its address took its place");
  }
}

static void accept_all() {
  while (g_mp.lsock >= 0) {
    // Asking first is far cheaper than an accept that finds nobody: the kernel makes and frees a
    // socket for every accept call, and most frames have no one waiting.
    pollfd pf = {g_mp.lsock, POLLIN, 0};
    if (poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLIN)) return;
    sockaddr_in from = {};
    socklen_t from_len = sizeof from;
    int fd = accept4(g_mp.lsock, (sockaddr *)&from, &from_len, SOCK_CLOEXEC);
    if (fd < 0) return;
    uint32_t addr = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    // Comes before the search for a free slot, because dropping an old joiner may free one.
    joining_make_room(addr);
    MpPeer *slot = nullptr;
    for (int i = 0; i < MP_PEERS - 1 && !slot; i++)
      if (!g_mp.peers[i].in_use) slot = &g_mp.peers[i];
    if (!slot) {
      // The length 19 is the type byte plus 18 characters. It goes unsealed, in the form
      // opening_client looks for when the magic is missing.
      static const uint8_t full[] = {19, 0, 0, 0, 'K', 'T', 'h', 'i', 's', ' ', 'g', 'a', 'm', 'e', ' ',
                                     'i', 's', ' ', 'f', 'u', 'l', 'l', '.'};
      // The new socket isn't non-blocking yet, so the flags keep the send from waiting, and from
      // raising a signal if the other side has gone.
      if (send(fd, full, sizeof full, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      }
      close(fd);
      continue;
    }
    nonblocking(fd);
    nodelay(fd);
    // Resets the record, so no timer, buffer or check of an earlier peer carries over.
    mp_peer_free(slot);
    slot->sock = fd;
    slot->in_use = 1;
    slot->id = take_id();
    slot->addr = addr;
  }
}

static int is_ticket_text(const char *t) {
  if (strlen(t) != 48) return 0;
  for (const char *s = t; *s; s++)
    if (!strchr("0123456789abcdef", *s)) return 0;
  return 1;
}

static const char ticket_fail[] = "Your username couldn't be checked with the Vek website. Restart Vek and try again.";

// The joiner may ask to be ready while the check is still running. ready_req remembers that, and
// the pass then makes it a player.
static void ticket_pass(MpPeer &q) {
  q.ticket_state = 2;
  if (q.ready_req && !q.ready) mp_peer_ready(&q);
}

void mp_step(float dt) {
  if (g_mp.role == 0) return;
  // Comes before all other work, so an ending session accepts nobody and runs no checks.
  if (g_mp.end_timer > 0) {
    mp_ending(dt);
    return;
  }
  if (g_mp.role == 2 && g_mp.script_join && g_mp.dl_done == 1 && !g_mp.script_started) {
    // Set before mp_start, so the next step can't start the game a second time.
    g_mp.script_started = 1;
    mp_start();
  }
  g_mp.clock += dt;
  if (g_mp.role == 1) online_host_tick(dt, mp_players());
  if (g_mp.role == 1) {
    for (MpPeer &q : g_mp.peers)
      if (q.in_use) {
        q.mv.back_cd -= dt;
        q.mv.con_cd -= dt;
      }
    // Accepting before the pump lets a newcomer's first bytes be read in the same step.
    accept_all();
    g_mp.announce_timer -= dt;
    if (g_mp.announce_timer <= 0) {
      // The timer starts at 0 when hosting begins, so the first announcement goes out in the first
      // step and then about every 2 s.
      g_mp.announce_timer = 2;
      mp_announce();
    }
  }
  for (MpPeer &q : g_mp.peers)
    if (q.in_use) mp_pump(&q);
  if (g_mp.role == 1) {
    for (MpPeer &q : g_mp.peers) {
      if (!q.in_use || !q.hello || q.leaving) continue;
      // The check moves from 0 (not begun) through 1 (running) to 2 (passed) or 3 (failed). An
      // empty ticket is waited for until ticket_wait runs out; after that the empty text fails the
      // format test and the joiner is told to leave.
      if (q.ticket_state == 0) {
        if (!q.ticket[0]) {
          q.ticket_wait -= dt;
          if (q.ticket_wait > 0) continue;
        }
        if (!is_ticket_text(q.ticket)) {
          q.ticket_state = 3;
          mp_kick_id(q.id, ticket_fail);
          continue;
        }
        char hex[33];
        for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", q.device[i]);
        q.ticket_job = online_ticket_check(q.ticket, q.username, hex);
        q.ticket_state = 1;
      } else if (q.ticket_state == 1) {
        // 0 means still running, so it is asked again next step. 2 fails in any game, while 3
        // fails only where access is limited.
        int r = online_ticket_result(q.ticket_job);
        if (r == 0) continue;
        // A check that could not reach the service must not let a restricted game's joiner in.
        if (r == 2 || (r == 3 && g_mp.access_mode != 0)) {
          q.ticket_state = 3;
          mp_kick_id(q.id, ticket_fail);
        } else {
          ticket_pass(q);
        }
      }
    }
    // A joiner that stops taking steps towards being a player would hold its record for ever.
    // Once it has asked to be ready only the username check is left, and that has limits of its own.
    for (MpPeer &q : g_mp.peers) {
      if (!q.in_use || q.ready || q.ready_req || q.leaving) continue;
      q.join_timer += dt;
      if (q.join_timer <= g_mp.join_limit) continue;
      // A joiner that said hello gets a reason; one that never did is simply dropped.
      if (q.hello) mp_refuse(&q, "Joining took too long. Try again.");
      else mp_drop(&q, "it never said hello");
    }
  }
  // The client's own ticket may come late, so it is asked for each step until there is one, then
  // sent once.
  if (g_mp.role == 2 && g_mp.ticket_state == 1 && g_mp.peers[0].in_use) {
    char t[100];
    if (online_ticket_get(t, sizeof t)) {
      mp_msg(&g_mp.peers[0], 'V', t, strlen(t));
      g_mp.ticket_state = 2;
    }
  }
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use || !q.leaving) continue;
    q.leave_timer -= dt;
    if (q.leave_timer <= 0) mp_drop(&q, "it was told to leave");
  }
  g_mp.send_timer -= dt;
  if (g_mp.send_timer <= 0 && !g_mp.dedicated) {
    // The timer is set afresh rather than added to, so the rate depends on frames: at 30 frames
    // per second a state goes out every second frame, 15 a second.
    g_mp.send_timer = 0.05f;
    uint8_t s[30];
    // Value 1 is grounded and 2 is alive with a model. mp_check_state on the host takes a record
    // without the 2 as a dead player's.
    int flags = (g_engine.character.grounded ? 1 : 0) | (g_engine.character.alive && g_engine.character.model ? 2 : 0);
    mp_state_payload(s, g_mp.my_id, engine_char_pos(), g_engine.character.yaw, g_engine.character.vel, flags);
    if (g_mp.role == 1) mp_broadcast('S', s, 30, nullptr);
    else if (g_mp.peers[0].in_use) mp_msg(&g_mp.peers[0], 'S', s, 30);
  }
  if (g_mp.role == 1)
    for (MpPeer &q : g_mp.peers)
      if (q.in_use && q.hello) mp_pace_pack(&q);
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use) continue;
    mp_flush(&q);
    // Only bytes the socket refused count: a client's Hello waiting for the keys does not.
    if (!q.in_use || q.sock < 0 || !(q.ws ? q.ws_out.size() : q.sealed_out.size())) continue;
    // mp_flush has just cleared this if any byte went out, so only time without progress adds up.
    q.stall += dt;
    if (q.stall > MP_STALL_DROP) mp_drop(&q, "it stopped reading");
  }
  engine_call(PRE_MP_FRAME, {pre_number(dt)});
}

// ---- Messages from the game ----

void mp_chat(const char *text) {
  // A guest's chat goes nowhere, and the host sends guests none. The text is cut to 398 bytes,
  // which fits b behind the id byte.
  if (g_mp.me_guest || g_mp.role == 0 || !text) return;
  size_t n = strlen(text);
  uint8_t b[400];
  n = std::min(n, (size_t)398);
  b[0] = (uint8_t)g_mp.my_id;
  memcpy(b + 1, text, n);
  if (g_mp.role == 1) {
    for (MpPeer &q : g_mp.peers)
      if (q.in_use && q.ready && !q.guest) mp_msg(&q, 'C', b, n + 1);
  } else if (g_mp.peers[0].in_use) {
    mp_msg(&g_mp.peers[0], 'C', b, n + 1);
  }
}

int mp_remote_send(int id, const char *data, int n) {
  const uint8_t *bytes = (const uint8_t *)data;
  if (n < 1 || n > 32000 || !bytes) return 0;
  if (g_mp.role == 1) {
    int sent = 0;
    for (MpPeer &q : g_mp.peers) {
      if (!q.in_use || !q.ready || q.leaving || (id != 0 && q.id != id)) continue;
      // A player with more than 2 MiB waiting is passed over and misses this message, so its queue
      // can't grow without end.
      if (mp_queued(&q) > 2097152) continue;
      mp_msg(&q, 'X', bytes, (size_t)n);
      sent = 1;
    }
    // A message to everyone counts as sent even when nobody got it; one to a single player must
    // really have been queued.
    return id == 0 || sent;
  }
  MpPeer &h = g_mp.peers[0];
  if (g_mp.role == 2 && h.in_use && g_mp.dl_done == 1 && !g_mp.ready_sent) {
    // The game's scripts start before this side says it is ready: hold what they send till then.
    if (g_mp.held.size() >= 64) return 0;
    // Up to 64 messages are held, in order; mp_start sends them after the ready message. Further
    // ones are refused with 0.
    g_mp.held.emplace_back(bytes, bytes + n);
    return 1;
  }
  if (g_mp.role == 2 && h.in_use && g_mp.dl_done == 1 && mp_queued(&h) <= 2097152) {
    mp_msg(&h, 'X', bytes, (size_t)n);
    return 1;
  }
  return 0;
}

// ---- Players and settings ----

int mp_players() {
  // Without a session the local player is the only one. In a session known holds the others, so
  // the local player is added, except on a dedicated host: with three joined it counts 3, and a
  // playing host 4.
  if (g_mp.role == 0) return 1;
  int n = g_mp.dedicated ? 0 : 1;
  for (const MpKnown &k : g_mp.known) n += k.in_use ? 1 : 0;
  return n;
}

static void hex16(const uint8_t *d, char *out) {
  for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
}

// Writes the local player's row first, then the others by rising id, and stops at max without a
// sign that rows were left out. The answer is the number of rows written.
int mp_player_list(PlayerRow *rows, int max) {
  if (g_mp.role == 0 || max <= 0) return 0;
  int n = 0;
  if (!g_mp.dedicated) {
    PlayerRow &r = rows[n++];
    r = PlayerRow{};
    r.id = g_mp.my_id;
    r.own = 1;
    snprintf(r.name, sizeof r.name, "%s", g_mp.my_name);
    snprintf(r.display, sizeof r.display, "%s", g_mp.my_display[0] ? g_mp.my_display : g_mp.my_name);
    hex16(g_mp.my_device, r.device_hex);
  }
  for (int id = 1; id < MP_KNOWN && n < max; id++) {
    const MpKnown &k = g_mp.known[id];
    if (!k.in_use || id == g_mp.my_id) continue;
    PlayerRow &r = rows[n++];
    r = PlayerRow{};
    r.id = id;
    snprintf(r.name, sizeof r.name, "%s", k.name);
    snprintf(r.display, sizeof r.display, "%s", k.display[0] ? k.display : k.name);
    hex16(k.device, r.device_hex);
  }
  return n;
}

// Kept between 2 and 16, so 1 becomes 2 and 40 becomes 16.
void mp_set_max(int n) { g_mp.max_players = n < 2 ? 2 : n > 16 ? 16 : n; }
int mp_max() { return g_mp.max_players; }
void mp_set_join_limit(float seconds) {
  // NaN gets the default because clamp would let it through: its comparisons are false.
  g_mp.join_limit = std::isnan(seconds) ? 15 : std::clamp(seconds, 0.1f, 3600.0f);
}

// An unknown mode becomes 0, which is open to all. Players already in the game aren't judged again
// until mp_recheck.
void mp_set_access(int mode, const char *names) {
  g_mp.access_mode = (mode >= 1 && mode <= 3) ? mode : 0;
  mp_name_list(names, g_mp.access_names, sizeof g_mp.access_names);
}

void mp_set_friends(const char *names) {
  // Null means the list isn't loaded, and until one with names arrives a friends-only game refuses
  // joiners.
  if (!names) g_mp.friend_names[0] = 0;
  else mp_name_list(names, g_mp.friend_names, sizeof g_mp.friend_names);
}

void mp_recheck() {
  if (g_mp.role != 1) return;
  // With no friends list loaded, mp_access_refused would refuse everyone, so nobody is judged
  // until there is one.
  if (g_mp.access_mode == 3 && (!g_mp.friend_names[0] || !strcmp(g_mp.friend_names, ","))) return;
  for (MpPeer &q : g_mp.peers) {
    if (!q.in_use || !q.hello || q.leaving || q.guest) continue;
    if (const char *why = mp_access_refused(q.username)) mp_kick_id(q.id, why);
  }
}

void mp_set_device(const uint8_t device[16]) { memcpy(g_mp.my_device, device, 16); }
void mp_set_avatar(const uint8_t avatar[34]) {
  memcpy(g_mp.my_avatar, avatar, 34);
  // The look is the local character's too.
  memcpy(g_engine.avatar, avatar, 34);
  g_engine.avatar_set = 1;
}
void mp_set_display(const char *text) {
  // A name that fails the check leaves the display name empty, and the checked name is then shown
  // in its place.
  if (text && vek_name_ok(text, 1)) snprintf(g_mp.my_display, sizeof g_mp.my_display, "%s", text);
  else g_mp.my_display[0] = 0;
  snprintf(g_engine.player_display, sizeof g_engine.player_display, "%s", g_mp.my_display);
}
void mp_set_guest(int flag) { g_mp.me_guest = flag ? 1 : 0; }
void mp_set_local_test(int flag) { g_mp.local_test = flag ? 1 : 0; }
// The port is read at the next mp_host, so changing it doesn't move a game already running; 0
// means any port of the usual range.
void mp_set_dedicated(int flag, int port) {
  g_mp.dedicated = flag ? 1 : 0;
  g_mp.want_port = port;
}

int mp_role() { return g_mp.role; }
const char *mp_code() { return g_mp.code; }
const char *mp_address() { return g_mp.address; }
const char *mp_game_name() { return g_mp.game_name; }
const char *mp_status() { return g_mp.status; }
int mp_is_guest() { return g_mp.role != 0 && g_mp.me_guest; }

MpPeer *mp_test_peer(int slot) { return &g_mp.peers[slot]; }
int mp_test_take_id() { return take_id(); }
