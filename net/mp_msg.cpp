// mp_msg.cpp - The game messages: framing, the host's and the client's dispatchers, chat and RemoteEvent limits.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "chat.h"
#include "console.h"
#include "identity.h"
#include "instance.h"
#include "mp_internal.h"
#include "mp_wire.h"
#include "names.h"
#include "prelude.h"
#include "state.h"

// Frames the messages between a host and its clients and acts on the ones that arrive. Each is
// queued as a little-endian length, a type letter and a payload, and mp_handle passes an arriving
// one to the host's or the client's switch by g_mp.role. A joiner's 'H' has to come first:
// host_hello checks it and answers 'W', then the pack or an immediate 'E' follows, and the ticket
// and the 'R' request lead to mp_peer_ready. The host heeds chat, states and RemoteEvents only
// from a ready peer, and keeps its limits and timers for them in that MpPeer.
static void put32(uint8_t *b, uint32_t v) {
  for (int i = 0; i < 4; i++) b[i] = (uint8_t)(v >> (8 * i));
}

// The length field counts the type byte too: a payload of 5 bytes is announced as 6, an empty 'E'
// as 1. Header and payload go in as two puts, so nothing else may be queued for this peer between
// them. The size isn't checked here; callers keep n at 32831 or less to stay within MP_MSG_MAX.
void mp_msg(MpPeer *p, uint8_t type, const void *payload, size_t n) {
  uint8_t head[5];
  put32(head, (uint32_t)n + 1);
  head[4] = type;
  mp_put(p, head, 5);
  mp_put(p, payload, n);
}

// Peers still joining are passed over, since they aren't ready. except is compared by address, so
// null leaves nobody out.
void mp_broadcast(uint8_t type, const void *payload, size_t n, const MpPeer *except) {
  for (MpPeer &q : g_mp.peers)
    if (q.in_use && q.ready && &q != except) mp_msg(&q, type, payload, n);
}

// The peer isn't dropped here but marked as leaving with a short timer, so that the queued text
// still has time to go out. From then on count_players no longer counts it.
void mp_refuse(MpPeer *p, const char *text) {
  mp_msg(p, 'K', text, strlen(text));
  p->leaving = 1;
  p->leave_timer = 1.5f;
}

static void msg_text(MpPeer *p, uint8_t type, const char *text) { mp_msg(p, type, text, strlen(text)); }

static void msg_id_text(MpPeer *p, int id, const char *text, size_t n) {
  uint8_t b[400];
  n = std::min(n, (size_t)398);
  b[0] = (uint8_t)id;
  memcpy(b + 1, text, n);
  mp_msg(p, 'C', b, n + 1);
}

// Layout: id, name length, name, 34 avatar bytes, 16 device bytes, display length, display. At its
// largest that is 1 + 1 + 40 + 34 + 16 + 1 + 40 = 133 bytes, which fits b. The 'J' case in
// handle_client reads the same offsets, so both must change together.
void mp_msg_join(MpPeer *p, int id, const char *name, const uint8_t *avatar, const uint8_t *device,
                 const char *display) {
  uint8_t b[140];
  size_t n = std::min(strlen(name), (size_t)40), m = std::min(strlen(display), (size_t)40);
  size_t k = 0;
  b[k++] = (uint8_t)id;
  b[k++] = (uint8_t)n;
  memcpy(b + k, name, n), k += n;
  memcpy(b + k, avatar, 34), k += 34;
  memcpy(b + k, device, 16), k += 16;
  b[k++] = (uint8_t)m;
  memcpy(b + k, display, m), k += m;
  mp_msg(p, 'J', b, k);
}

// The result is n + m + 87 bytes long, the very size host_hello asks for before it reads the guest
// flag and the hash. A null hash goes out as 32 zeros, which the host takes to mean that this
// player has no copy of the game and needs the pack.
void mp_hello_payload(std::vector<uint8_t> &out, const char *name, const uint8_t *avatar, const uint8_t *device,
                      const char *display, int guest, const uint8_t *hash) {
  static const uint8_t zero[32] = {};
  size_t n = std::min(strlen(name), (size_t)30), m = std::min(strlen(display), (size_t)30);
  out.clear();
  out.push_back(MP_VERSION);
  // This is the high byte of the version, which the host reads as a 16-bit little-endian number;
  // it can stay 0 while MP_VERSION is below 256.
  out.push_back(0);
  out.push_back((uint8_t)n);
  out.insert(out.end(), name, name + n);
  out.insert(out.end(), avatar, avatar + 34);
  out.insert(out.end(), device, device + 16);
  out.push_back((uint8_t)m);
  out.insert(out.end(), display, display + m);
  out.push_back(guest ? 1 : 0);
  const uint8_t *h = hash ? hash : zero;
  out.insert(out.end(), h, h + 32);
}

// One id byte, seven raw floats and one flags byte make 1 + 28 + 1 = 30, the least length both
// dispatchers accept for an 'S'.
void mp_state_payload(uint8_t out[30], int id, const float pos[3], float yaw, const float vel[3], int flags) {
  float f[7] = {pos[0], pos[1], pos[2], yaw, vel[0], vel[1], vel[2]};
  out[0] = (uint8_t)id;
  memcpy(out + 1, f, 28); // little-endian host
  out[29] = (uint8_t)flags;
}

// Copies at most max bytes of a text without a terminator into a field of size cap (cap - 1
// bytes at most), ending on a whole UTF-8 character.
static void copy_field(char *dst, size_t cap, const uint8_t *src, size_t n) {
  // src[n] is the first byte left out. While it is a UTF-8 continuation byte the cut lies inside a
  // character, so n moves back. With cap 5 and "abcé" (5 bytes), n starts at 4, src[4] is the
  // second half of the é, n becomes 3 and "abc" is kept.
  if (n > cap - 1) {
    n = cap - 1;
    while (n > 0 && (src[n] & 0xC0) == 0x80) n--;
  }
  memcpy(dst, src, n);
  dst[n] = 0;
}

// ---- Host ----

static int count_players(const MpPeer *except) {
  // A host that isn't dedicated fills one of the places itself. Peers count from their accepted
  // hello on, so a joiner that is still downloading already holds its place.
  int count = g_mp.dedicated ? 0 : 1;
  for (const MpPeer &q : g_mp.peers)
    if (&q != except && q.in_use && q.hello && !q.leaving) count++;
  return count;
}

// Names that differ only in capitals are the same name: one of them is renamed.
static int unique_taken(const char *name, const MpPeer *self) {
  // The host's own name is taken too. Peers are compared by uname, the name after any renaming,
  // and not by the username they asked for.
  if (vek_name_same(name, g_mp.my_name)) return 1;
  for (const MpPeer &q : g_mp.peers)
    if (&q != self && q.in_use && q.hello && vek_name_same(q.uname, name)) return 1;
  return 0;
}

// With a name of n bytes and a display name of m, the hello holds the name at 3, the avatar at 3 +
// n, the device at 37 + n, m at 53 + n, the display name at 54 + n, the guest flag at 54 + n + m
// and the hash after it. p->hello is set only once every check has passed, so a refused peer's
// other messages stay ignored by handle_host.
static void host_hello(MpPeer *p, const uint8_t *b, size_t len) {
  if (p->hello || p->leaving) {
    p->leaving = 1;
    p->leave_timer = 0.2f;
    return;
  }
  if (len < 2 || (b[0] | b[1] << 8) != MP_VERSION) {
    mp_refuse(p, "This game was made with a different version of Vek.");
    return;
  }
  size_t n = len > 2 ? b[2] : 0;
  // n + 53 is the version, the name length, the name, the avatar and the device (3 + n + 34 + 16).
  // The copies further down rely on this check to stay inside the payload.
  if (len == 2 || n > 30 || len < n + 53) {
    mp_refuse(p, "Something went wrong joining.");
    return;
  }
  size_t m = len > n + 53 ? b[53 + n] : 0;
  int guest = 0, has_hash = 0;
  // The flag and the hash are read only when the whole tail is there. A shorter hello counts as a
  // player who isn't a guest and has no copy of the game.
  if (len > n + 53 && len >= n + m + 87) {
    guest = b[54 + n + m] & 1;
    const uint8_t *h = b + 55 + n + m;
    static const uint8_t zero[32] = {};
    // Three outcomes: a zero hash means the pack has to be sent, an equal one means it can be
    // skipped, and a different one ends the join.
    if (memcmp(h, zero, 32) != 0) {
      if (memcmp(h, g_mp.game_hash, 32) != 0) {
        mp_refuse(p, "You have a different version of this game than the host.");
        return;
      }
      has_hash = 1;
    }
  }
  char username[40];
  if (guest) {
    if (g_mp.access_mode != 0) {
      mp_refuse(p, "Only invited players can join this game (guests can't).");
      return;
    }
    snprintf(username, sizeof username, "Guest%04d", 1000 + rand() % 9000);
  } else {
    copy_field(username, 31, b + 3, n);
    // A zero byte inside the name would make strlen come out below n, so such a name is refused as
    // well.
    if (strlen(username) != n || !vek_name_ok(username, 0)) {
      mp_refuse(p, "Pick a username in the Vek app (Settings) to play.");
      return;
    }
  }
  if (count_players(p) >= g_mp.max_players) {
    mp_refuse(p, "This game is full.");
    return;
  }
  if (!guest && g_mp.access_mode != 0) {
    const char *why = mp_access_refused(username);
    if (why) {
      mp_refuse(p, why);
      return;
    }
  }
  memcpy(p->avatar, b + 3 + n, 34);
  memcpy(p->device, b + 37 + n, 16);
  snprintf(p->username, sizeof p->username, "%s", username);
  p->guest = guest;
  p->display[0] = 0;
  // The display name is optional: when it is missing, too long or not acceptable it stays empty,
  // and the join goes on.
  if (m >= 1 && m <= 39 && len >= n + 54 + m) {
    copy_field(p->display, sizeof p->display, b + 54 + n, m);
    if (guest || !vek_name_ok(p->display, 1)) p->display[0] = 0;
  }
  snprintf(p->uname, sizeof p->uname, "%s", username);
  // Each try starts again from username, so the suffixes don't pile up: a second "Ann" becomes
  // "Ann (2)", a third "Ann (3)".
  for (int k = 2; k <= 99 && unique_taken(p->uname, p); k++) snprintf(p->uname, sizeof p->uname, "%.30s (%d)", username, k);

  uint8_t w[6 + 40 + 16 + 100];
  size_t un = strlen(p->uname), gn = strlen(g_mp.game_name), k = 0;
  w[k++] = (uint8_t)p->id;
  // A joiner that already has the game is told 0 bytes, so the 'E' sent right after finds nothing
  // missing and its download counts as complete.
  put32(w + k, has_hash ? 0 : (uint32_t)g_mp.pack.size()), k += 4;
  w[k++] = (uint8_t)un;
  memcpy(w + k, p->uname, un), k += un;
  memcpy(w + k, g_mp.my_device, 16), k += 16;
  memcpy(w + k, g_mp.game_name, gn), k += gn;
  mp_msg(p, 'W', w, k);
  p->hello = 1;
  p->join_timer = 0;
  p->has_game = has_hash;
  p->pack_pos = 0;
  if (has_hash) {
    mp_msg(p, 'E', nullptr, 0);
    p->pack_pos = -1;
  }
  // Without a web service nobody has a ticket: the check passes at once.
  p->ticket_state = (guest || g_mp.local_test || !online_base()[0]) ? 2 : 0;
  p->ticket_wait = 60;
}

static void host_chat(MpPeer *p, const uint8_t *b, size_t len) {
  if (!p->ready || p->guest || len < 1) return;
  // The line is cleaned as the game cleans every chat line, before the limits see it: what is
  // counted, compared and passed on is what the players read.
  char text[CHAT_MAX + 1];
  size_t n = chat_filter((const char *)b + 1, len - 1, text);
  if (!n) return;
  double now = g_mp.clock;
  // Tokens are refilled from the time passed, one for every 1.5 on the clock and 5 at most. After
  // five lines in a row the sixth has to wait until a whole token is back.
  p->chat_tokens = (float)std::min(p->chat_tokens + (now - p->last_chat) / 1.5, 5.0);
  p->last_chat = now;
  if (p->chat_tokens < 1) {
    msg_text(p, 'N', "You're sending messages too fast.");
    return;
  }
  // The comparison ignores spaces and the case of A to Z, so "Hi all" and "HIALL" are the same
  // line. Only the first 79 bytes kept take part.
  char norm[80];
  size_t k = 0;
  for (size_t i = 0; i < n && k < 79; i++) {
    char c = text[i];
    if (c == ' ') continue;
    norm[k++] = (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
  }
  norm[k] = 0;
  // The same line may be said twice; the third in a row is refused. A refused line costs no token
  // and leaves the history as it is.
  if (k && !strcmp(norm, p->last_chat_txt[0]) && !strcmp(norm, p->last_chat_txt[1])) {
    msg_text(p, 'N', "You already said that.");
    return;
  }
  memcpy(p->last_chat_txt[1], p->last_chat_txt[0], 80);
  memcpy(p->last_chat_txt[0], norm, 80);
  p->chat_tokens -= 1;
  chat_say(p->id, text, n);
  // Guests can't send chat and don't receive it either, and the sender gets no copy back.
  for (MpPeer &q : g_mp.peers)
    if (q.in_use && q.ready && !q.guest && &q != p) msg_id_text(&q, p->id, text, n);
}

static void host_remote(MpPeer *p, const uint8_t *b, size_t len) {
  if (!p->ready || len < 1 || len > 32000) return;
  double now = g_mp.clock, dt = now - p->last_remote;
  p->last_remote = now;
  // Two limits run side by side: 200 events per unit of the clock with 400 saved up at most, and
  // 524288 bytes with 1048576 at most. An event that fails either is left out and takes nothing
  // from the other.
  p->ev_tokens = (float)std::min(p->ev_tokens + dt * 200, 400.0);
  p->byte_tokens = (float)std::min(p->byte_tokens + dt * 524288, 1048576.0);
  if (p->ev_tokens >= 1 && p->byte_tokens >= (float)len) {
    p->ev_tokens -= 1;
    p->byte_tokens -= (float)len;
    engine_call(PRE_MP_REMOTE, {pre_number(p->id), pre_lstring(b, len)});
    return;
  }
  // The warning comes once per peer, so a flood of events doesn't flood the console too.
  if (!p->remote_warned) {
    p->remote_warned = 1;
    char line[120];
    snprintf(line, sizeof line, "%.40s sends RemoteEvents too fast: some are left out.", p->uname);
    con_add(CON_WARN, line);
  }
}

static void handle_host(MpPeer *p, uint8_t type, const uint8_t *b, size_t len) {
  if (!p->hello && type != 'H') return;
  switch (type) {
  case 'H': host_hello(p, b, len); break;
  case 'V':
    if (p->ticket_state == 0) {
      copy_field(p->ticket, sizeof p->ticket, b, len);
      p->ticket_wait = 0;
    }
    break;
  case 'R':
    // A request that comes before the ticket check has passed is remembered in ready_req instead
    // of being lost; once the peer is ready, a repeat does nothing.
    if (p->ticket_state != 2) p->ready_req = 1;
    else if (!p->ready) mp_peer_ready(p);
    break;
  case 'C': host_chat(p, b, len); break;
  case 'S':
    if (len >= 30 && p->ready) mp_check_state(p, b);
    break;
  case 'X': host_remote(p, b, len); break;
  default: break;
  }
}

// ---- Client ----

static float rdf(const uint8_t *b) {
  float f;
  // Copied rather than cast, because a float inside a payload can lie at an unaligned address.
  memcpy(&f, b, 4);
  return f;
}

// dl_done carries the join through these cases: 0 while the game is coming in, 1 when it is whole,
// -1 when the join has failed. 'W' sets the size to expect, 'P' adds chunks and 'E' decides
// between 1 and -1.
static void handle_client(MpPeer *p, uint8_t type, const uint8_t *b, size_t len) {
  switch (type) {
  case 'W': {
    if (len < 6) return;
    g_mp.my_id = b[0];
    g_mp.dl_total = (int)(b[1] | b[2] << 8 | b[3] << 16 | (uint32_t)b[4] << 24);
    size_t n = b[5];
    if (len >= n + 22) {
      copy_field(g_mp.my_name, sizeof g_mp.my_name, b + 6, n);
      snprintf(g_engine.player_name, sizeof g_engine.player_name, "%s", g_mp.my_name);
      memcpy(g_mp.host_device, b + 6 + n, 16);
      copy_field(g_mp.game_name, sizeof g_mp.game_name, b + 22 + n, len - 22 - n);
    }
    // These are the joiner's own grounds for doing without a ticket. State 1 means one has been
    // asked for, and mp_download sends it on when it arrives.
    if (!g_mp.me_guest && !g_mp.local_test) {
      // The ticket names the device this side sent in its Hello: the host checks it against
      // that one.
      char host_hex[33], own_hex[33];
      for (int i = 0; i < 16; i++) {
        snprintf(host_hex + 2 * i, 3, "%02x", g_mp.host_device[i]);
        snprintf(own_hex + 2 * i, 3, "%02x", g_mp.my_device[i]);
      }
      online_ticket_fetch(host_hex, own_hex);
      g_mp.ticket_state = 1;
    }
    break;
  }
  case 'P':
    // A chunk past the announced size, or with no download open, is refused.
    if (!g_mp.dl_file || g_mp.dl_done != 0) return;
    // Both counts are widened so that their sum can't overflow an int.
    if ((int64_t)g_mp.dl_got + (int64_t)len > (int64_t)g_mp.dl_total) {
      fclose(g_mp.dl_file);
      g_mp.dl_file = nullptr;
      g_mp.dl_done = -1;
      mp_set_status("The host sent more of the game than it announced.");
      return;
    }
    // A short write isn't counted, so dl_got falls behind the announced size and the comparison at
    // 'E' shows the loss.
    if (fwrite(b, 1, len, g_mp.dl_file) == len) g_mp.dl_got += (int)len;
    break;
  case 'E':
    if (g_mp.dl_file) {
      // Buffered bytes may be written only at fclose, so its failure also has to spoil the count.
      if (fclose(g_mp.dl_file) != 0) g_mp.dl_got = -1;
      g_mp.dl_file = nullptr;
    }
    if (g_mp.dl_done == 0) g_mp.dl_done = g_mp.dl_got == g_mp.dl_total ? 1 : -1;
    break;
  case 'J': {
    if (len < 2 || len < (size_t)b[1] + 52) return;
    size_t n = b[1];
    char name[41], display[41] = "";
    copy_field(name, sizeof name, b + 2, n);
    if (len >= n + 53) {
      size_t m = b[52 + n];
      if (m > 0 && len >= n + m + 53) copy_field(display, sizeof display, b + 53 + n, m);
    }
    if (b[0] != 0 && b[0] != g_mp.my_id) mp_someone_joined(b[0], name, b + 2 + n, b + 36 + n, display);
    break;
  }
  case 'L':
    if (len >= 1) mp_someone_left(b[0]);
    break;
  case 'C': {
    if (len < 1) return;
    chat_say(b[0], (const char *)b + 1, len - 1);
    break;
  }
  case 'N': {
    char text[191];
    copy_field(text, sizeof text, b, std::min(len, (size_t)190));
    chat_add_kind("", text, 1);
    break;
  }
  case 'K': {
    char text[200];
    copy_field(text, sizeof text, b, std::min(len, (size_t)199));
    mp_set_status(text);
    // Once the game is here the text goes to the engine as the kick message; before that it ends
    // the download, and mp_download returns the status as its error.
    if (g_mp.dl_done == 1) snprintf(g_engine.kick_msg, sizeof g_engine.kick_msg, "%.*s", (int)std::min(len, (size_t)255), (const char *)b);
    else g_mp.dl_done = -1;
    break;
  }
  case 'S': {
    if (len < 30) return;
    float f[7];
    for (int i = 0; i < 7; i++) f[i] = rdf(b + 1 + 4 * i);
    mp_state_event(b[0], f, b[29]);
    break;
  }
  case 'T': {
    if (len < 12 || !g_engine.character.alive) return;
    float x = rdf(b), y = rdf(b + 4), z = rdf(b + 8);
    // A NaN or infinite coordinate is turned away before anything of the character is changed.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    float *pos = engine_char_pos();
    pos[0] = x, pos[1] = y, pos[2] = z;
    g_engine.character.vel[0] = g_engine.character.vel[1] = g_engine.character.vel[2] = 0;
    // The character is moved each time, but the note appears at most once in 5 of the engine's
    // time. The far negative start lets the first one through.
    static double last_told = -1e9;
    if (g_engine.time - last_told > 5) {
      last_told = g_engine.time;
      char line[120];
      snprintf(line, sizeof line, "The host moved you back (%.*s).", (int)std::min(len - 12, (size_t)40),
               (const char *)b + 12);
      chat_add_kind("", line, 1);
    }
    break;
  }
  case 'X':
    if (g_mp.dl_done == 1 && len >= 1 && len <= 32000) engine_call(PRE_MP_REMOTE, {pre_number(1), pre_lstring(b, len)});
    break;
  default: break;
  }
  (void)p;
}

void mp_handle(MpPeer *p, uint8_t type, const uint8_t *payload, size_t n) {
  if (g_mp.role == 1) handle_host(p, type, payload, n);
  else if (g_mp.role == 2) handle_client(p, type, payload, n);
}
