// test_host.cpp - Hosting in local-test mode (loopback only): a wanted port that is taken.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "mptest.h"
#include "scratchgame.h"

namespace {

TEST(MpHost, AWantedPortThatIsTakenFailsWithoutTryingOthers) {
  // Hold a loopback port of the system's choosing, then ask to host on exactly that port.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, (sockaddr *)&a, sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof a;
  getsockname(holder, (sockaddr *)&a, &len);
  int port = ntohs(a.sin_port);

  ScratchGame g;
  g.make("vek_mphost_");
  scratch_write(g.runtime + "/prelude.vek", "return {}");
  mp_test_reset();
  mp_set_local_test(1);
  mp_set_dedicated(1, port);
  char err[200] = "";
  EXPECT_EQ(mp_host(g.game.c_str(), g.runtime.c_str(), "Hosty", err, sizeof err), 0);
  EXPECT_STREQ(err, "Couldn't host: ports 47800 to 47819 are all in use.");
  EXPECT_EQ(mp_role(), 0);
  EXPECT_TRUE(g_mp.pack.empty()); // nothing is left over from the failed start

  // Once the port is free the same call hosts on it, with a code for 127.0.0.1.
  close(holder);
  ASSERT_EQ(mp_host(g.game.c_str(), g.runtime.c_str(), "Hosty", err, sizeof err), 1) << err;
  EXPECT_EQ(std::string(mp_address()), "127.0.0.1:" + std::to_string(port));
  uint32_t addr = 0;
  int p = 0;
  ASSERT_TRUE(mp_decode(mp_code(), &addr, &p));
  EXPECT_EQ(addr, 0x7F000001u);
  EXPECT_EQ(p, port);
  EXPECT_EQ(mp_players(), 0); // a dedicated host with nobody joined
  mp_close();
  EXPECT_EQ(mp_role(), 0);
  mp_test_reset();
  g.remove();
}

} // namespace
