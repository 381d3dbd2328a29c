// fuzz_mp.cpp - libFuzzer targets for the game connection: the record reader (built as
// fuzz_mp_record) and the message parser (fuzz_mp_message, with -DMP_FUZZ_MESSAGES).
//
// Record reader: the first byte picks the side and the state of the connection (host before the
// opening, host after it with fixed keys, host in WebSocket mode, client before the opening,
// client after it), the rest arrives as wire bytes in pieces whose sizes the input also picks.
// Message parser: the input is plaintext that this target seals itself with the link's key, so
// every message reaches the host's or the client's dispatcher through the sealed path; the
// unsealed path hands the same bytes to the dispatcher directly.
//
// Whatever arrives, a connection must end cleanly or stay consistent: its buffers never hold
// more than what arrived, and a connection that ended holds nothing.
//
// `fuzz_mp_record --write-seeds DIR` (or fuzz_mp_message) writes a seed corpus and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "mp_internal.h"
#include "mp_wire.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "connection fault: %s\n", what);
  std::abort();
}

const uint8_t fixed_key[32] = {7, 7, 7};

void reset(int role) {
  mp_close();
  g_mp = MpState{};
  g_mp.role = role;
}

// A connection in slot 1 (host) or 0 (client) in the given state.
MpPeer *make_peer(int role, int sealed, int ws) {
  reset(role);
  MpPeer *p = &g_mp.peers[role == 1 ? 1 : 0];
  p->in_use = 1;
  p->id = role == 1 ? 2 : 1;
  p->ready = role == 2;
  if (sealed) {
    memcpy(p->send_key, fixed_key, 32);
    memcpy(p->recv_key, fixed_key, 32);
    p->sealed = 1;
  } else {
    mp_make_keypair(p);
  }
  p->ws = ws;
  return p;
}

void check_after(MpPeer *p, size_t arrived) {
  if (!p->in_use && (p->raw.size() || p->dec.size() || p->out.size() || p->sealed_out.size()))
    fail("an ended connection still holds bytes");
  if (p->raw.size() > arrived || p->ws_in.size() > arrived) fail("more input than arrived");
}

void feed(MpPeer *p, const uint8_t *d, size_t n, const uint8_t *sizes, size_t nsizes) {
  size_t at = 0, k = 0, arrived = 0;
  while (at < n && p->in_use) {
    size_t step = nsizes ? (size_t)sizes[k++ % nsizes] + 1 : n;
    step = std::min(step, n - at);
    (p->ws ? p->ws_in : p->raw).append(d + at, step);
    at += step;
    arrived += step;
    mp_process(p);
    check_after(p, arrived);
  }
}

std::string seal_all(const uint8_t *plain, size_t n) {
  std::string out;
  uint64_t ctr = 0;
  for (size_t at = 0; at < n || (n == 0 && ctr == 0); at += MP_RECORD_MAX) {
    size_t k = std::min(n - at, (size_t)MP_RECORD_MAX);
    std::string rec(k + MP_RECORD_HEAD, 0);
    mp_seal_record(fixed_key, ctr++, plain + at, k, (uint8_t *)rec.data());
    out += rec;
    if (n == 0) break;
  }
  return out;
}

std::string msg(char type, const std::string &payload) {
  uint32_t n = (uint32_t)payload.size() + 1;
  return std::string((const char *)&n, 4) + type + payload;
}

void write_seeds(const char *dir) {
  std::vector<uint8_t> hello;
  uint8_t avatar[34] = {}, device[16] = {};
  mp_hello_payload(hello, "alice", avatar, device, "Alice A", 0, nullptr);
  std::string h((const char *)hello.data(), hello.size());
  std::string state(30, 0);
  state[29] = 3;
  std::string chats = msg('H', h) + msg('R', "") + msg('C', "\x02hello") + msg('S', state) + msg('X', "abc");
  std::string client = msg('W', std::string("\x02\x05\0\0\0\x05" "alice", 11) + std::string(16, 1) + "Game") +
                       msg('P', "abcde") + msg('E', "") + msg('J', std::string("\x03\x03" "bob", 5) + std::string(50, 0) + "\0") +
                       msg('C', "\x01hi") + msg('N', "note") + msg('T', std::string(12, 0) + "flying") + msg('K', "bye");
#ifdef MP_FUZZ_MESSAGES
  fuzz_write_seed(dir, "host", std::string(1, 0) + chats);
  fuzz_write_seed(dir, "client", std::string(1, 1) + client);
  fuzz_write_seed(dir, "direct", std::string(1, 2) + chats);
#else
  fuzz_write_seed(dir, "opening", std::string(1, 0) + "VKE1" + std::string(32, 9));
  fuzz_write_seed(dir, "refused", std::string(1, 3) + std::string("\x13\0\0\0K", 5) + "This game is full.");
  fuzz_write_seed(dir, "upgrade", std::string(1, 0) + "GET / HTTP/1.1\r\nSec-WebSocket-Key: abc\r\n\r\n\x82\x02hi");
  fuzz_write_seed(dir, "sealed", std::string(1, 1) + seal_all((const uint8_t *)chats.data(), chats.size()));
  fuzz_write_seed(dir, "frames", std::string(1, 2) + "\x82\x85" "abcd" "12345" "\x89\x00\x88\x00");
#endif
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_seeds_option(*argc, *argv, write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0];
  data++, size--;
#ifdef MP_FUZZ_MESSAGES
  switch (mode % 3) {
  case 0:
  case 1: {
    int role = mode % 3 == 0 ? 1 : 2;
    MpPeer *p = make_peer(role, 1, 0);
    if (role == 2) {
      g_mp.dl_file = fopen("/dev/null", "wb"); // chunks are written somewhere real
      g_mp.dl_total = 1 << 20;
    }
    std::string wire = seal_all(data, size);
    feed(p, (const uint8_t *)wire.data(), wire.size(), nullptr, 0);
    break;
  }
  default: {
    // The dispatcher alone: length-prefixed pieces of the input as (type, payload).
    MpPeer *p = make_peer(1, 1, 0);
    size_t at = 0;
    while (at + 2 <= size && p->in_use) {
      size_t n = std::min((size_t)data[at], size - at - 2);
      mp_handle(p, data[at + 1], data + at + 2, n);
      at += 2 + n;
    }
    break;
  }
  }
#else
  const uint8_t *sizes = data;
  size_t nsizes = size > 0 ? std::min((size_t)(mode >> 3), size) : 0;
  data += nsizes, size -= nsizes;
  switch (mode & 7) {
  case 0: feed(make_peer(1, 0, 0), data, size, sizes, nsizes); break;
  case 1: feed(make_peer(1, 1, 0), data, size, sizes, nsizes); break;
  case 2: feed(make_peer(1, 1, 1), data, size, sizes, nsizes); break;
  case 3: feed(make_peer(2, 0, 0), data, size, sizes, nsizes); break;
  default: feed(make_peer(2, 1, 0), data, size, sizes, nsizes); break;
  }
#endif
  mp_close();
  return 0;
}
