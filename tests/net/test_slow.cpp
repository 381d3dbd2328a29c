// test_slow.cpp - Peers that stop reading: the host bounds what waits for them and drops them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mptest.h"

namespace {

// A ready player on one end of a socket pair; the test holds the other end and decides whether
// anything is read from it.
struct SlowPeer {
  MpPeer *p;
  int far = -1;
  int id;
  SlowPeer() {
    p = mp_test_host_with_player("Ann");
    id = p->id;
    p->ticket_state = 2; // passed, whatever web service an earlier test set up
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL, 0) | O_NONBLOCK);
    fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL, 0) | O_NONBLOCK);
    p->sock = sv[0];
    far = sv[1];
  }
  ~SlowPeer() {
    if (far >= 0) close(far);
    mp_test_reset();
  }
  // Reads and throws away what the socket pair holds.
  void drain() {
    char scrap[65536];
    while (read(far, scrap, sizeof scrap) > 0) {
    }
  }
  // Fills the socket pair's buffers so that the next send would block.
  void fill_kernel() {
    std::vector<uint8_t> block(65536, 7);
    while (send(p->sock, block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
  }
};

TEST(MpSlow, AQueuePastFourMebibytesEndsTheConnection) {
  // The bytes wait in the outgoing queue (the connection is not sealed, so nothing of it is sent):
  // 4194304 waiting bytes are kept, one more ends the connection.
  struct Case {
    size_t queued;
    bool dropped;
  } cases[] = {{1, false}, {4194304, false}, {4194305, true}, {6000000, true}};
  for (const Case &c : cases) {
    SlowPeer s;
    std::vector<uint8_t> bytes(c.queued, 1);
    mp_put(s.p, bytes.data(), bytes.size());
    mp_flush(s.p);
    EXPECT_EQ(!s.p->in_use, c.dropped) << c.queued << " bytes queued";
    if (c.dropped) {
      EXPECT_EQ(g_mp.known[s.id].in_use, 0) << "the player left the game";
    }
  }
}

TEST(MpSlow, APeerThatTakesNothingForThirtySecondsIsDropped) {
  SlowPeer s;
  s.fill_kernel();
  uint8_t b = 1;
  mp_put_enc(s.p, &b, 1); // one byte waits for a socket that takes nothing
  // Steps of one second: the wait reaches 30 s after the 30th step and passes it at the 31st.
  for (int step = 1; step <= 30; step++) {
    mp_step(1.0f);
    ASSERT_TRUE(s.p->in_use) << "dropped after " << step << " s";
  }
  mp_step(1.0f);
  EXPECT_FALSE(s.p->in_use);
  EXPECT_EQ(g_mp.known[s.id].in_use, 0);
}

TEST(MpSlow, APeerThatKeepsReadingIsNeverDropped) {
  // The reader is slower than the queue: bytes always wait at the end of a step, but the socket
  // takes some in every step, so the wait starts over each time.
  SlowPeer s;
  std::vector<uint8_t> block(300000, 3);
  for (int step = 0; step < 120; step++) {
    if (s.p->sealed_out.size() < 1000000) mp_put_enc(s.p, block.data(), block.size());
    mp_step(1.0f);
    ASSERT_TRUE(s.p->in_use) << "dropped at step " << step;
    ASSERT_GT(s.p->sealed_out.size(), 0u) << "the queue never empties in this test";
    s.drain();
  }
}

TEST(MpSlow, AnEmptyQueueNeverCountsAsAWait) {
  // A quiet player who sends and receives nothing for minutes stays.
  SlowPeer s;
  for (int step = 0; step < 200; step++) mp_step(1.0f);
  EXPECT_TRUE(s.p->in_use);
}

} // namespace
