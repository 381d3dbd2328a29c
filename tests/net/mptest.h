// mptest.h - Helpers for multiplayer tests: a fresh multiplayer state and message reading.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mp_internal.h"

inline void mp_test_reset() {
  mp_close();
  g_mp = MpState{};
}

// Cuts the plaintext messages a connection has queued (before sealing) and empties its queue.
inline std::vector<std::pair<char, std::string>> mp_test_take(MpPeer *p) {
  std::vector<std::pair<char, std::string>> out;
  const uint8_t *b = p->out.data();
  size_t n = p->out.size(), at = 0;
  while (at + 5 <= n) {
    uint32_t len;
    memcpy(&len, b + at, 4);
    if (at + 4 + len > n) break;
    out.push_back({(char)b[at + 4], std::string((const char *)b + at + 5, len - 1)});
    at += 4 + len;
  }
  p->out.clear();
  return out;
}

// A host with one joined connection in slot 0 whose Hello is accepted and that is ready.
inline MpPeer *mp_test_host_with_player(const char *name) {
  mp_test_reset();
  g_mp.role = 1;
  snprintf(g_mp.my_name, sizeof g_mp.my_name, "Hosty");
  MpPeer *p = &g_mp.peers[0];
  p->in_use = 1;
  p->id = 2;
  std::vector<uint8_t> hello;
  uint8_t avatar[34] = {}, device[16] = {};
  mp_hello_payload(hello, name, avatar, device, "", 0, nullptr);
  mp_handle(p, 'H', hello.data(), hello.size());
  mp_handle(p, 'R', nullptr, 0);
  mp_test_take(p);
  return p;
}
