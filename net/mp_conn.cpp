// mp_conn.cpp - The game connection: buffers, the opening exchange, sealed records, flush and pump.
#include <errno.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console.h"
#include "mp_internal.h"
#include "mp_wire.h"

// Moves bytes between a peer's socket and the message handler. Coming in, mp_pump reads the socket
// and mp_process runs the opening exchange, opens sealed records into dec and hands whole messages
// to mp_handle. Going out, mp_put queues plain bytes in out, and mp_flush seals them into
// sealed_out, frames them for a WebSocket and sends what the socket takes. MpBuf keeps waiting
// bytes behind a head that marks what was consumed. Pumping, processing and flushing can all end
// in mp_drop, which resets the peer, so in_use must be looked at again after them.
void MpBuf::append(const void *p, size_t n) {
  if (!n) return;
  if (head && head == b.size()) clear();
  size_t need = b.size() + n;
  if (b.capacity() < need) {
    if (head) { // drop consumed bytes before growing
      b.erase(b.begin(), b.begin() + (ptrdiff_t)head);
      head = 0;
      need = b.size() + n;
    }
    // Reserving double keeps a run of small appends from moving the buffer each time. Growing
    // moves the bytes, so p must not point into this buffer.
    if (b.capacity() < need) b.reserve(need * 2 + 4096);
  }
  size_t at = b.size();
  b.resize(need);
  memcpy(b.data() + at, p, n);
}

void MpBuf::consume(size_t n) {
  head += std::min(n, size());
  if (head == b.size()) clear();
}

// n uninitialised-in-meaning bytes at the end of the buffer, to be filled by the caller.
static uint8_t *buf_extend(MpBuf &buf, size_t n) {
  if (buf.head && buf.head == buf.b.size()) buf.clear();
  size_t need = buf.b.size() + n;
  if (buf.b.capacity() < need) {
    if (buf.head) {
      buf.b.erase(buf.b.begin(), buf.b.begin() + (ptrdiff_t)buf.head);
      buf.head = 0;
      need = buf.b.size() + n;
    }
    if (buf.b.capacity() < need) buf.b.reserve(buf.b.size() * 2 + 135168);
  }
  size_t at = buf.b.size();
  buf.b.resize(need);
  return buf.b.data() + at;
}

// Takes back the unused tail of the last buf_extend; a larger n would cut into bytes already
// waiting.
static void buf_unextend(MpBuf &buf, size_t n) { buf.b.resize(buf.b.size() - n); }

size_t mp_queued(const MpPeer *p) { return p->sealed_out.size() + p->out.size() + p->ws_out.size(); }

void mp_put(MpPeer *p, const void *bytes, size_t n) { p->out.append(bytes, n); }
// Bypasses sealing, for what must travel before there are keys: the magic, the public key and an
// early refusal.
void mp_put_enc(MpPeer *p, const void *bytes, size_t n) { p->sealed_out.append(bytes, n); }

void mp_make_keypair(MpPeer *p) {
  mp_random(p->sk, 32);
  mp_public_key(p->pk, p->sk);
}

// Both sides pass the client's public key first and the host's second, so they derive the same
// pair, and as_host then picks which key sends. The private key is wiped even on failure, so each
// call needs a fresh key pair.
int mp_keys_agree(MpPeer *p, const uint8_t their_pub[32], int as_host) {
  uint8_t c2h[32], h2c[32];
  const uint8_t *client_pub = as_host ? their_pub : p->pk;
  const uint8_t *host_pub = as_host ? p->pk : their_pub;
  int ok = mp_derive_keys(p->sk, client_pub, host_pub, their_pub, c2h, h2c);
  sodium_memzero(p->sk, 32);
  if (!ok) return 0;
  memcpy(p->send_key, as_host ? h2c : c2h, 32);
  memcpy(p->recv_key, as_host ? c2h : h2c, 32);
  sodium_memzero(c2h, 32);
  sodium_memzero(h2c, 32);
  p->sealed = 1;
  p->send_ctr = p->recv_ctr = 0;
  return 1;
}

void mp_peer_free(MpPeer *p) {
  tls_free(p->tls);
  if (p->sock >= 0) close(p->sock);
  sodium_memzero(p->send_key, 32);
  sodium_memzero(p->recv_key, 32);
  sodium_memzero(p->sk, 32);
  *p = MpPeer{};
}

// The id and ready flag are taken first because mp_peer_free wipes them. Only a ready peer was
// announced to the others, so only such a peer is announced as gone.
void mp_drop(MpPeer *p, const char *reason) {
  if (!p->in_use) return;
  int id = p->id, ready = p->ready;
  mp_peer_free(p);
  if (g_mp.role == 1) {
    if (ready) {
      mp_someone_left(id);
      uint8_t b = (uint8_t)id;
      mp_broadcast('L', &b, 1, nullptr);
    }
  } else {
    char text[260];
    snprintf(text, sizeof text, "Lost the connection to the host (%.200s).", reason);
    mp_set_status(text);
    chat_add_kind("", text, 1);
  }
}

void mp_flush(MpPeer *p) {
  if (!p->in_use) return;
  // Before the keys agree, plain bytes stay in out; this is how a client's Hello waits for the
  // host's answer.
  if (p->sealed && p->out.size()) {
    const uint8_t *src = p->out.data();
    size_t left = p->out.size();
    while (left) {
      size_t n = std::min(left, (size_t)MP_RECORD_MAX);
      uint8_t *rec = buf_extend(p->sealed_out, n + MP_RECORD_HEAD);
      mp_seal_record(p->send_key, p->send_ctr++, src, n, rec);
      src += n;
      left -= n;
    }
    p->out.clear();
  }
  if (p->ws) {
    while (p->sealed_out.size()) {
      size_t n = std::min(p->sealed_out.size(), (size_t)MP_RECORD_MAX);
      mp_ws_frame(p, 2, p->sealed_out.data(), n);
      p->sealed_out.consume(n);
    }
  }
  MpBuf &w = p->ws ? p->ws_out : p->sealed_out;
  if (p->sock < 0) return; // a connection made by a test, without a socket
  while (w.size()) {
    size_t n = std::min(w.size(), (size_t)65536);
    ssize_t r = net_send(p->sock, p->tls, w.data(), n);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (r <= 0) {
      mp_drop(p, "the connection broke");
      return;
    }
    w.consume((size_t)r);
    // Any progress resets the stall time that mp_step adds up.
    p->stall = 0;
  }
  if (!w.size()) p->stall = 0;
  // Everything sent to a peer that does not read would otherwise wait here for ever.
  if (mp_queued(p) > MP_QUEUE_DROP) mp_drop(p, "it stopped reading");
}

// One peer may not hold up a frame: at most this much is read per connection per step.
static const size_t read_cap = 1 << 20;

void mp_pump(MpPeer *p) {
  if (!p->in_use) return;
  const char *ended = nullptr;
  if (p->sock >= 0) {
    size_t total = 0;
    while (total < read_cap) {
      MpBuf &dst = p->ws ? p->ws_in : p->raw;
      uint8_t *at = buf_extend(dst, 65536);
      ssize_t r = net_recv(p->sock, p->tls, at, 65536);
      // Gives back what the read didn't fill: 1000 bytes received return 64536, and an error
      // returns all 65536.
      buf_unextend(dst, 65536 - (r > 0 ? (size_t)r : 0));
      if (r > 0) {
        total += (size_t)r;
        continue;
      }
      if (r == 0) ended = "it closed";
      else if (errno == EINTR) continue;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) ended = "it broke";
      break;
    }
  }
  // What arrived before the end of the stream (a refusal, say) is still read.
  mp_process(p);
  if (ended && p->in_use) mp_drop(p, ended);
}

static uint32_t rd32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; }

static void opening_host(MpPeer *p) {
  MpBuf &in = p->raw;
  if (in.size() < 4) return;
  if (memcmp(in.data(), MP_MAGIC, 4) != 0) {
    static const char text[] = "This game needs a newer version of Vek.";
    // The length 40 is the type byte plus the 39 characters of text, so a changed sentence needs
    // both numbers changed.
    uint8_t head[5] = {40, 0, 0, 0, 'K'};
    mp_put_enc(p, head, 5);
    mp_put_enc(p, text, 39);
    in.clear();
    p->leaving = 1;
    p->leave_timer = 1.5f;
    return;
  }
  if (in.size() < MP_OPENING_BYTES) return;
  mp_make_keypair(p);
  // The answer is queued before the keys are agreed, so it stands in sealed_out ahead of any
  // sealed record.
  mp_put_enc(p, MP_MAGIC, 4);
  mp_put_enc(p, p->pk, 32);
  uint8_t theirs[32];
  memcpy(theirs, in.data() + 4, 32);
  in.consume(MP_OPENING_BYTES);
  if (!mp_keys_agree(p, theirs, 1)) mp_drop(p, "it sent something wrong");
}

static void opening_client(MpPeer *p) {
  MpBuf &in = p->raw;
  if (in.size() < 4) return;
  if (memcmp(in.data(), MP_MAGIC, 4) != 0) {
    char text[400] = "The host runs an older version of Vek.";
    if (in.size() > 4 && in.data()[4] == 'K') {
      uint32_t len = rd32(in.data());
      text[0] = 0;
      // The subtraction is unsigned, so a length of 0 wraps to a huge number and is refused too. A
      // length of 40 copies 39 characters.
      if (len - 1 < 400) {
        if (in.size() < (size_t)len + 4) return;
        memcpy(text, in.data() + 5, len - 1);
        text[len - 1] = 0;
      }
    }
    mp_set_status(text);
    // Makes mp_join_poll and mp_join_state answer -1.
    g_mp.dl_done = -1;
    char reason[200];
    snprintf(reason, sizeof reason, "%s", g_mp.status);
    mp_drop(p, reason);
    return;
  }
  if (in.size() < MP_OPENING_BYTES) return;
  uint8_t theirs[32];
  memcpy(theirs, in.data() + 4, 32);
  in.consume(MP_OPENING_BYTES);
  if (!mp_keys_agree(p, theirs, 0)) mp_drop(p, "it sent something wrong");
}

void mp_process(MpPeer *p) {
  if (!p->in_use) return;
  // A browser-style request has to be spotted before opening_host, which would take it for a wrong
  // magic.
  if (g_mp.role == 1 && !p->ws && !p->sealed && p->raw.size() >= 4 && !memcmp(p->raw.data(), "GET ", 4)) {
    if (!mp_ws_handshake(p) || !p->in_use) return;
  }
  if (p->ws) {
    mp_ws_unframe(p);
    if (!p->in_use) return;
  }
  if (p->leaving) {
    // A peer told to leave is still read, but its bytes are thrown away so they can't pile up.
    p->raw.clear();
  } else {
    if (!p->sealed) {
      if (g_mp.role == 1) opening_host(p);
      else opening_client(p);
      if (!p->in_use) return;
    }
    if (p->sealed) {
      while (p->raw.size() >= MP_RECORD_HEAD) {
        const uint8_t *r = p->raw.data();
        size_t n = r[0] | (size_t)r[1] << 8;
        if (n > MP_RECORD_MAX) {
          mp_drop(p, "it sent something wrong");
          return;
        }
        if (p->raw.size() < n + MP_RECORD_HEAD) break;
        uint8_t *plain = buf_extend(p->dec, n + 1) ; // one spare byte keeps the pointer valid for n = 0
        if (!mp_open_record(p->recv_key, p->recv_ctr, r, plain)) {
          mp_drop(p, "a message was changed on the way");
          return;
        }
        buf_unextend(p->dec, 1);
        // Advances once per opened record, in step with the sender's send_ctr; a missed or doubled
        // step would make the next record fail.
        p->recv_ctr++;
        p->raw.consume(n + MP_RECORD_HEAD);
      }
    }
  }
  // Messages: u32 length (type byte included), type, payload. Each is copied out before it is
  // handled, since handling may end the connection and free its buffers.
  std::vector<uint8_t> msg;
  while (p->in_use && p->dec.size() >= 4) {
    uint32_t len = rd32(p->dec.data());
    // The length includes the type byte, so 0 is impossible, and len - 1 below would wrap.
    if (len == 0 || len > MP_MSG_MAX) {
      mp_drop(p, "it sent something wrong");
      return;
    }
    if (p->dec.size() < (size_t)len + 4) break;
    msg.assign(p->dec.data() + 4, p->dec.data() + 4 + len);
    p->dec.consume((size_t)len + 4);
    mp_handle(p, msg[0], msg.data() + 1, len - 1);
  }
}
