// test_joining.cpp - A joiner that stops taking steps towards being a player is dropped after the join limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mptest.h"

namespace {

std::vector<uint8_t> hello_of(const char *name) {
  std::vector<uint8_t> h;
  uint8_t avatar[34] = {}, device[16] = {};
  mp_hello_payload(h, name, avatar, device, "", 0, nullptr);
  return h;
}

// The Kick text queued for a connection, "" when none; the queue is emptied.
std::string kick_of(MpPeer *p) {
  for (auto &m : mp_test_take(p))
    if (m.first == 'K') return m.second;
  return "";
}

TEST(MpJoining, AJoinerIsDroppedOnlyAfterTheLimitWithoutAStep) {
  // A limit of 2 s, stepped in quarter seconds for 4 s. Each case sets up one connection in
  // slot 0 of a host whose game is 600 KiB (20 pieces of 32 KiB, at most 8 sent a step while
  // nothing is taken); "taking" empties its queue every step as a reading joiner would.
  enum Stage { NO_HELLO, HELLO, READY_ASKED, READY };
  struct Case {
    const char *what;
    Stage stage;
    bool taking;     // the joiner takes what the host sends
    float gone_at;   // seconds after which it is dropped or told to leave (0: it stays)
    const char *why; // the Kick text it is told ("" for none)
  } cases[] = {
      {"no Hello", NO_HELLO, false, 2.25f, ""},
      // The first 8 pieces go out in the first step (a step towards joining); none is taken.
      {"a Hello and then silence", HELLO, false, 2.5f, "Joining took too long. Try again."},
      // 8 pieces a step: the last goes in the third step, and the limit runs from there.
      {"a Hello and the whole game taken", HELLO, true, 3.0f, "Joining took too long. Try again."},
      // Asking to be ready leaves only the username check, whose own wait is 60 s.
      {"Ready asked, the username check waiting", READY_ASKED, false, 0, ""},
      {"a player", READY, false, 0, ""},
  };
  for (const Case &k : cases) {
    mp_test_reset();
    g_mp.role = 1;
    g_mp.dedicated = 1;
    g_mp.local_test = 1;
    g_mp.pack.assign(600 * 1024, 1);
    mp_set_join_limit(2);
    MpPeer *p = &g_mp.peers[0];
    p->in_use = 1;
    p->id = 2;
    if (k.stage != NO_HELLO) {
      auto h = hello_of("Ann");
      mp_handle(p, 'H', h.data(), h.size());
      ASSERT_TRUE(p->hello) << k.what;
    }
    if (k.stage == READY_ASKED) {
      p->ticket_state = 0; // as with a web service: the joiner's ticket has not come yet
      p->ticket_wait = 60;
      mp_handle(p, 'R', nullptr, 0);
      ASSERT_TRUE(p->ready_req && !p->ready) << k.what;
    }
    if (k.stage == READY) mp_handle(p, 'R', nullptr, 0);
    mp_test_take(p);
    float gone = 0;
    std::string why;
    for (int i = 1; i <= 16 && !gone; i++) {
      mp_step(0.25f);
      if (!p->in_use || p->leaving) {
        gone = 0.25f * (float)i;
        why = p->in_use ? kick_of(p) : "";
      } else if (k.taking) {
        mp_test_take(p);
      }
    }
    EXPECT_FLOAT_EQ(gone, k.gone_at) << k.what;
    EXPECT_EQ(why, k.why) << k.what;
  }
  mp_test_reset();
}

TEST(MpJoining, TheLimitIsKeptWithinBounds) {
  struct Case {
    float set, kept;
  } cases[] = {{3, 3}, {0, 0.1f}, {-5, 0.1f}, {1e9f, 3600}, {NAN, 15}, {INFINITY, 3600}};
  for (const Case &k : cases) {
    mp_set_join_limit(k.set);
    EXPECT_FLOAT_EQ(g_mp.join_limit, k.kept) << k.set;
  }
  mp_set_join_limit(15);
}

} // namespace
