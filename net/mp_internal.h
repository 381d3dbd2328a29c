// mp_internal.h - The multiplayer code's shared state: connections, buffers and the game's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mp.h"
#include "tls.h"

// Leaves new elements uninitialised: a buffer is extended by 64 KiB before every read, and
// zeroing that each time cost more than the reads themselves.
template <class T> struct MpNoInit : std::allocator<T> {
  template <class U> struct rebind {
    using other = MpNoInit<U>;
  };
  MpNoInit() = default;
  template <class U> MpNoInit(const MpNoInit<U> &) {}
  template <class U> void construct(U *p) { ::new ((void *)p) U; }
  template <class U, class... A> void construct(U *p, A &&...a) { ::new ((void *)p) U(std::forward<A>(a)...); }
};

// A byte buffer that bytes are appended to and consumed from the front of. Growth follows the
// wire rule: (needed) x 2 + 4096; storage is kept for the life of the connection.
struct MpBuf {
  std::vector<uint8_t, MpNoInit<uint8_t>> b;
  size_t head = 0;
  uint8_t *data() { return b.data() + head; }
  size_t size() const { return b.size() - head; }
  void append(const void *p, size_t n);
  void consume(size_t n);
  void clear() { b.clear(), head = 0; }
};

// The host's record of one player's movement (the character-state checks).
struct MpMove {
  int32_t baseline, was_dead;
  float good[3], grounded[3];
  float last_h, ground_h, budget, air, dead_time;
  float back_cd, con_cd;
  double last_time, grace_until;
};

struct MpPeer {
  int sock = -1;
  NetTls *tls = nullptr;  // a wss:// join: the session that carries everything on sock
  int32_t in_use, id, ready, hello;
  char uname[40], display[40], username[40];
  uint8_t avatar[34];
  char ticket[100];
  int32_t ticket_state, ticket_job;
  float ticket_wait;
  int32_t ready_req;
  // Seconds this connection has gone without a step towards being a player: to its Hello, then
  // from its Hello or the last piece of the game it took. Past g_mp.join_limit it is dropped.
  float join_timer;
  uint32_t addr; // the IPv4 address it came from (host order; 0 for a connection made by a test)
  MpBuf dec, out;
  int32_t pack_pos;
  int32_t ws;
  MpBuf ws_in, ws_out;
  MpBuf raw, sealed_out;
  int32_t sealed, leaving;
  float leave_timer;
  uint8_t device[16];
  MpMove mv;
  float chat_tokens;
  double last_chat;
  float ev_tokens, byte_tokens;
  double last_remote;
  int32_t remote_warned, guest;
  char last_chat_txt[2][80];
  uint8_t sk[32], pk[32], send_key[32], recv_key[32];
  uint64_t send_ctr, recv_ctr;
  int32_t has_game; // the Hello carried the host's game hash
  float stall;      // seconds bytes have waited with the socket taking none of them
};

enum { MP_PEERS = 16, MP_KNOWN = 256 };

// At most this many connections from one address may be joining at once (a player who has
// finished joining no longer counts): a newer one replaces the one that has waited longest, so
// idle connections cannot fill the game while a player from the same address still gets in.
enum { MP_JOINING_PER_ADDRESS = 4 };

// A peer that stops reading is dropped ("it stopped reading") once its queue passes twice the
// RemoteEvent limit (what a game sends alone never gets there: events stop at 2 MiB), or when
// the socket has taken nothing of a waiting queue for this long.
constexpr size_t MP_QUEUE_DROP = 4194304;
constexpr float MP_STALL_DROP = 30;

struct MpKnown {
  int32_t in_use;
  char name[40], display[40];
  uint8_t device[16];
};

struct MpState {
  int role;
  int my_id = 1, next_id = 2, max_players = 16;
  float join_limit = 15; // seconds a joiner may go without a step towards being a player
  char my_name[40] = "Player", my_display[40];
  uint8_t my_avatar[34] = {242, 242, 242, 27, 27, 30, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242, 242};
  uint8_t my_device[16], host_device[16];
  char game_name[100], address[64], code[24], status[200];
  int want_port, host_port, dedicated, local_test, me_guest, script_join, script_started;
  int dl_done, dl_total, dl_got;
  FILE *dl_file;
  int ticket_state, access_mode;
  char access_names[1024], friend_names[8192];
  float end_timer, announce_timer, send_timer;
  double clock;
  int lsock = -1, usock = -1, dsock = -1;
  std::vector<uint8_t> pack;
  uint8_t game_hash[32];
  // A joiner's remote messages from before it told the host it is ready (the host drops them
  // until then), sent right after that.
  int ready_sent;
  std::vector<std::vector<uint8_t>> held;
  MpPeer peers[MP_PEERS];
  MpKnown known[MP_KNOWN];
};

extern MpState g_mp;

// Connection (mp_conn.cpp).
void mp_put(MpPeer *p, const void *bytes, size_t n);
void mp_put_enc(MpPeer *p, const void *bytes, size_t n);
void mp_make_keypair(MpPeer *p);
int mp_keys_agree(MpPeer *p, const uint8_t their_pub[32], int as_host);
// Also drops a connection whose queue has grown past MP_QUEUE_DROP.
void mp_flush(MpPeer *p);
// Reads what the socket has (at most about 1 MiB per call) and runs mp_process.
void mp_pump(MpPeer *p);
// Unframes, opens and dispatches what the buffers hold; no socket is read.
void mp_process(MpPeer *p);
void mp_peer_free(MpPeer *p);
void mp_drop(MpPeer *p, const char *reason);
size_t mp_queued(const MpPeer *p); // sealed output + outgoing + WebSocket output bytes

// Messages (mp_msg.cpp).
void mp_msg(MpPeer *p, uint8_t type, const void *payload, size_t n);
void mp_handle(MpPeer *p, uint8_t type, const uint8_t *payload, size_t n);
void mp_broadcast(uint8_t type, const void *payload, size_t n, const MpPeer *except);
void mp_refuse(MpPeer *p, const char *text);
void mp_msg_join(MpPeer *p, int id, const char *name, const uint8_t *avatar, const uint8_t *device,
                 const char *display);
void mp_hello_payload(std::vector<uint8_t> &out, const char *name, const uint8_t *avatar, const uint8_t *device,
                      const char *display, int guest, const uint8_t *hash);
void mp_state_payload(uint8_t out[30], int id, const float pos[3], float yaw, const float vel[3], int flags);

// Multiplayer game (mp_game.cpp).
void mp_peer_ready(MpPeer *p);
void mp_someone_joined(int id, const char *name, const uint8_t *avatar, const uint8_t *device, const char *display);
void mp_someone_left(int id);
const char *mp_access_refused(const char *username);
void mp_name_list(const char *text, char *out, int size);
void mp_set_status(const char *text);
// Reports another player's state to the prelude (mpState): id, then position, yaw and velocity
// as f, then the two flag bits of flags (bit 0, bit 1).
void mp_state_event(int id, const float f[7], int flags);
void mp_kick_id(int id, const char *reason);

// Game files (mp_pack.cpp).
struct MpFileSet {
  std::vector<std::string> paths, names;
};
int mp_file_set(const char *game_folder, const char *runtime_folder, MpFileSet *set);
void mp_game_hash(const char *game_folder, const char *runtime_folder, uint8_t hash[32]);
int mp_build_pack(const char *game_folder, const char *runtime_folder, char *err, int err_size);
void mp_pace_pack(MpPeer *p);

// LAN (mp_lan.cpp).
uint32_t mp_lan_ip();
void mp_announce();

// WebSocket upgrade on the host (mp_ws.cpp).
int mp_ws_handshake(MpPeer *p);
void mp_ws_frame(MpPeer *p, int opcode, const uint8_t *bytes, size_t n);
void mp_ws_unframe(MpPeer *p);
void mp_ws_accept_key(const char *key, char out[29]);
// Joining side: connects to a ws:// or wss:// address and completes the upgrade (blocking, 8 s
// limits). The connected socket, with the TLS session in *tls for wss:// (null for ws://), or -1
// with a sentence in err. With games_rule (a join a game's script started) the address must be
// a host and a port only (mp_ws_games_url) and the host must resolve to an address games may
// reach (netaddr_game_ok); MP_JOIN_REFUSED_* say why not.
int mp_ws_connect(const char *url, int games_rule, NetTls **tls, char *err, int err_size);
// Nonzero when url is "ws://" or "wss://", a host of letters, digits, '.' and '-', an optional
// ":port" and an optional "/": the only form a game's script may join, so the upgrade request's
// path is never the script's. Can't fail.
int mp_ws_games_url(const char *url);
#define MP_JOIN_REFUSED_ADDRESS "Games can only join games on the internet, not this computer or its network."
#define MP_JOIN_REFUSED_URL "A game can only join a ws:// or wss:// address of a host and a port, without a path."

// Character-state checks (mp_check.cpp).
void mp_check_state(MpPeer *p, const uint8_t *payload);

// Test seams: put a record into a connection without a socket.
MpPeer *mp_test_peer(int slot);
int mp_test_take_id();       // the id the next accepted connection would get (advances it)
void mp_check_reset_rules(); // the movement rules are read afresh at the next check
