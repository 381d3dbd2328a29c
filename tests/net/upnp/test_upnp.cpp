// test_upnp.cpp - Router port mapping against the gateway stand-in; runs inside a network namespace of its own.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "listing.h"
#include "mp.h"
#include "onlinetest.h"
#include "portopen.h"

namespace {

// The gateway stand-in with its SOAP call log read from its standard output.
struct Gateway {
  pid_t pid = -1;
  int to_child = -1;
  FILE *from = nullptr;

  void start(const char *mode, const char *external, const char *service = nullptr) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string script = std::string(VEK_NET_TEST_DIR) + "/../standins/upnpgateway.py";
      if (service) execl("/usr/bin/python3", "python3", script.c_str(), mode, external, service, (char *)nullptr);
      else execl("/usr/bin/python3", "python3", script.c_str(), mode, external, (char *)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child = in[1];
    from = fdopen(out[0], "r");
    char line[200];
    ASSERT_NE(fgets(line, sizeof line, from), nullptr);
    ASSERT_STREQ(line, "ready\n");
  }
  std::string seen;  // lines read by wait_for
  // Reads the gateway's notes until one holds `text` or `seconds` pass.
  bool wait_for(const std::string &text, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int fd = fileno(from);
    while (seen.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, (int)left.count()) <= 0) continue;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, (size_t)n);
    }
    return true;
  }
  // Everything the gateway noted, once it has ended.
  std::string stop() {
    close(to_child);
    std::string all = seen;
    char line[300];
    while (fgets(line, sizeof line, from)) all += line;
    fclose(from);
    waitpid(pid, nullptr, 0);
    return all;
  }
};

constexpr char WAN_PPP[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";

TEST(Upnp, OpenRenewClose) {
  setenv("VEK_UPNP_TEST", "1", 1);
  struct Case {
    const char *mode, *external, *service;
    int ok;
    const char *ext_out, *err, *calls;
  } cases[] = {
      {"accept", "203.0.113.5", nullptr, 1, "203.0.113.5", "",
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nGetExternalIPAddress\n"
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nDeletePortMapping port=47820\n"},
      // Only permanent mappings: the second try with lease 0 maps it.
      {"leased", "203.0.113.5", nullptr, 1, "203.0.113.5", "",
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nAddPortMapping port=47820 lease=0 client=127.0.0.1\n"
       "GetExternalIPAddress\nAddPortMapping port=47820 lease=3600 client=127.0.0.1\n"
       "AddPortMapping port=47820 lease=0 client=127.0.0.1\nDeletePortMapping port=47820\n"},
      {"accept", "", WAN_PPP, 1, "", "",
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nGetExternalIPAddress\n"
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nDeletePortMapping port=47820\n"},
      // In test mode a private outside address is accepted.
      {"accept", "100.70.1.2", nullptr, 1, "100.70.1.2", "",
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nGetExternalIPAddress\n"
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nDeletePortMapping port=47820\n"},
      {"refuse", "203.0.113.5", nullptr, 0, "", "Your router said no to opening port 47820 for the game.",
       "AddPortMapping port=47820 lease=3600 client=127.0.0.1\nAddPortMapping port=47820 lease=0 client=127.0.0.1\n"},
      {"silent", "203.0.113.5", nullptr, 0, "", "Your router didn't answer (UPnP is off, or it doesn't have it).", ""},
  };
  for (const Case &c : cases) {
    Gateway g;
    g.start(c.mode, c.external, c.service);
    char ext[40] = "x", err[200] = "x";
    EXPECT_EQ(upnp_open(47820, ext, sizeof ext, err, sizeof err), c.ok) << c.mode;
    EXPECT_STREQ(ext, c.ext_out) << c.mode;
    EXPECT_STREQ(err, c.err) << c.mode;
    upnp_renew();  // nothing when nothing is mapped
    upnp_close();
    upnp_close();  // a second close sends nothing
    EXPECT_EQ(g.stop(), c.calls) << c.mode << " " << (c.service ? c.service : "");
  }
}

class UpnpListing : public OnlineTest {};

TEST_F(UpnpListing, MappedThenRemovedAtTheEnd) {
  setenv("VEK_UPNP_TEST", "1", 1);
  Gateway g;
  g.start("accept", "203.0.113.9");
  online_host_begin(47821, "Host", "Game", 8, 1);
  ASSERT_TRUE(online_wait([] { return online_host_state(nullptr, nullptr) != 0; }, 20));
  const char *msg = nullptr;
  ASSERT_EQ(online_host_state(nullptr, &msg), 1) << msg;
  EXPECT_EQ(svc.log_count("\\\"ip\\\":\\\"203.0.113.9\\\""), 1);
  online_host_end();
  EXPECT_EQ(svc.log_count("\\\"stop\\\":true"), 1);
  EXPECT_EQ(g.stop(),
            "AddPortMapping port=47821 lease=3600 client=127.0.0.1\nGetExternalIPAddress\n"
            "DeletePortMapping port=47821\n");
}

TEST_F(UpnpListing, RouterSaysNo) {
  setenv("VEK_UPNP_TEST", "1", 1);
  Gateway g;
  g.start("refuse", "203.0.113.9");
  online_host_begin(47822, "Host", "Game", 8, 1);
  ASSERT_TRUE(online_wait([] { return online_host_state(nullptr, nullptr) != 0; }, 20));
  const char *msg = nullptr;
  EXPECT_EQ(online_host_state(nullptr, &msg), -1);
  EXPECT_STREQ(msg, "Your router said no to opening port 47822 for the game.");
  online_host_end();
  g.stop();
  EXPECT_EQ(svc.log_count("/api/host"), 0);
}

// The router's lease is renewed on every 30th check-in, counting the first.
TEST_F(UpnpListing, LeaseRenewedEveryThirtyCheckIns) {
  setenv("VEK_UPNP_TEST", "1", 1);
  Gateway g;
  g.start("accept", "203.0.113.9");
  online_host_begin(47824, "Host", "Game", 8, 1);
  ASSERT_TRUE(online_wait([] { return online_host_state(nullptr, nullptr) != 0; }, 20));
  ASSERT_EQ(online_host_state(nullptr, nullptr), 1);
  // Ticks of 60 s each: a tick while a check-in runs is ignored, so tick until the count grows.
  auto reach = [&](int want) {
    return online_wait([&] {
      if (svc.log_count("/api/host") < want) online_host_tick(60.0f, 1);
      return svc.log_count("/api/host") >= want;
    }, 30);
  };
  ASSERT_TRUE(reach(29));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int n = svc.log_count("/api/host");
  g.wait_for("never", 0.3);
  auto adds = [&] {
    int k = 0;
    for (size_t at = g.seen.find("AddPortMapping"); at != std::string::npos; at = g.seen.find("AddPortMapping", at + 1))
      k++;
    return k;
  };
  EXPECT_EQ(adds(), 1 + n / 30) << n;
  ASSERT_TRUE(reach(30));
  ASSERT_TRUE(g.wait_for("GetExternalIPAddress\nAddPortMapping", 10)) << g.seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g.wait_for("never", 0.3);
  n = svc.log_count("/api/host");
  EXPECT_EQ(adds(), 1 + n / 30) << n;
  online_host_end();
  g.stop();
}

// The listing ends while its first check-in is still opening the port (longer than the end
// waits for it): the job removes its own mapping afterwards and sends no check-in.
TEST_F(UpnpListing, EndedWhileOpeningUndoesTheMapping) {
  setenv("VEK_UPNP_TEST", "1", 1);
  Gateway g;
  g.start("slow", "203.0.113.9");
  online_host_begin(47823, "Host", "Game", 8, 1);
  online_host_end();  // gives up waiting after about 10 s; the opening needs about 11.6 s
  EXPECT_EQ(online_host_state(nullptr, nullptr), 0);
  EXPECT_TRUE(g.wait_for("DeletePortMapping port=47823\n", 15)) << g.seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(svc.log_count("/api/host"), 0);
  g.stop();
}

} // namespace
