// test_online.cpp - Games' requests, sockets, permissions and saved data on a started engine:
// the address rules and every refusal, the saved-data file, and round trips to servers on
// loopback (the only address these tests ever reach).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "natives.h"
#include "netaddr.h"
#include "perms.h"
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"

extern char **environ;

namespace {

// ---- The address rules, without any engine ----

TEST(OnlineRules, WebAddressesAndTheirHosts) {
  struct Case {
    const char *url;
    int ok;            // netaddr_url_ok for web addresses
    const char *host;  // netaddr_url_host
  } cases[] = {
      {"https://example.com/a?b#c", 1, "example.com"},
      {"http://example.com:8080/x", 1, "example.com"},
      {"ftp://example.com/", 0, "example.com"},
      {"http://exa mple.com/", 0, "exa mple.com"},
      {"http://example.com/\"", 0, "example.com"},
      {"http://example.com/{x}", 0, "example.com"},
      {"http://example.com/a|b", 0, "example.com"},
      // The authority ends at the first '/', '?' or '#': an '@' after any of them is not user
      // information, so the host checked is the host asked.
      {"http://127.0.0.1#@example.com/", 1, "127.0.0.1"},
      {"http://127.0.0.1?@example.com/", 1, "127.0.0.1"},
      {"http://127.0.0.1/@example.com/", 1, "127.0.0.1"},
      // User information ends at the last '@' of the authority.
      {"http://a@b@10.0.0.1/", 1, "10.0.0.1"},
      {"http://user:pw@example.com:81/", 1, "example.com"},
      {"http://[::1]:80/", 1, "["},
      {"http://:80/", 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(netaddr_url_ok(c.url, strlen(c.url), 0), c.ok);
    char host[300];
    netaddr_url_host(c.url, host, sizeof host);
    EXPECT_STREQ(host, c.host);
  }
  std::string longest = "http://a.com/" + std::string(2000 - 13, 'x');
  EXPECT_EQ(netaddr_url_ok(longest.c_str(), longest.size(), 0), 1);
  longest += "x";
  EXPECT_EQ(netaddr_url_ok(longest.c_str(), longest.size(), 0), 0);
  EXPECT_EQ(netaddr_url_ok("wss://a.com/", 12, 1), 1);
  EXPECT_EQ(netaddr_url_ok("https://a.com/", 14, 1), 0);
  EXPECT_EQ(netaddr_url_ok("ws://a.com/", 11, 0), 0);
}

TEST(OnlineRules, OddNumericHostsAndPrivateAddresses) {
  struct Odd {
    const char *host;
    int odd;
  } odd[] = {
      {"2130706433", 1},   // 127.0.0.1 as one number
      {"0x7f000001", 1},   // and in hex
      {"127.0.0.0x1", 1},  // a hex last part
      {"0177.0.0.1", 1},   // an octal part of four digits
      {"127.1", 1},        // the short form
      {"127.0.1", 1},
      {"1.2.3.4.5", 1},
      {"", 1},
      {"1.2.3.4", 0},
      {"example.com", 0},
      {"host9", 0},
      {"a.b.0x", 1},
  };
  for (const Odd &c : odd) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(netaddr_host_odd(c.host), c.odd);
  }
  // Numeric hosts resolve without asking any name server.
  struct Priv {
    const char *host;
    int priv;
  } priv[] = {
      {"127.0.0.1", 1},        {"127.255.1.2", 1},        {"0.0.0.0", 1},         {"10.1.2.3", 1},
      {"172.16.0.1", 1},       {"172.31.255.255", 1},     {"192.168.1.1", 1},     {"169.254.1.1", 1},
      {"100.64.0.1", 1},       {"224.0.0.1", 1},          {"255.255.255.255", 1}, {"::1", 1},
      {"::", 1},               {"::ffff:127.0.0.1", 1},   {"::ffff:10.0.0.1", 1}, {"::ffff:192.168.0.1", 1},
      {"fc00::1", 1},          {"fd12:3456::1", 1},       {"fe80::1", 1},         {"ff02::1", 1},
      {"localhost", 1},        {"8.8.8.8", 0},            {"172.32.0.1", 0},      {"172.15.255.255", 0},
      {"2001:4860::8888", 0},  {"::ffff:8.8.8.8", 0},
  };
  for (const Priv &c : priv) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(netaddr_host_private(c.host), c.priv);
  }
}

TEST(OnlineRules, SocketAddressesAndPorts) {
  auto ip = [](int a, int b, int c, int d) { return (unsigned long)a << 24 | b << 16 | c << 8 | d; };
  const char *special = "games can't connect to this computer or special addresses";
  const char *port = "games can't use that port (it's for email, remote desktop, databases...)";
  const char *low = "on the home network, games can only use ports 1024 and up";
  const char *web = "on the home network, games can't use web ports (routers and printers use them)";
  const char *all = "games can't send to everyone on the network at once";
  struct Case {
    unsigned long a;
    int port;
    const char *want;  // null: allowed
  } cases[] = {
      {ip(127, 0, 0, 1), 5000, special}, {ip(0, 1, 2, 3), 5000, special},    {ip(169, 254, 1, 1), 5000, special},
      {ip(239, 1, 1, 1), 5000, special}, {ip(255, 255, 255, 255), 9, special}, {ip(8, 8, 8, 8), 22, port},
      {ip(10, 0, 0, 5), 22, port},       {ip(8, 8, 8, 8), 27017, port},       {ip(192, 168, 1, 2), 80, low},
      {ip(10, 0, 0, 5), 1023, low},      {ip(10, 0, 0, 5), 8080, web},        {ip(172, 20, 0, 1), 9000, web},
      {ip(100, 64, 0, 1), 5000, web},    {ip(10, 0, 0, 255), 4000, all},      {ip(192, 168, 1, 2), 8081, nullptr},
      {ip(8, 8, 8, 255), 4000, nullptr}, {ip(8, 8, 8, 8), 80, nullptr},       {ip(172, 32, 0, 1), 80, nullptr},
      {ip(8, 8, 8, 8), 0, "a port is a number from 1 to 65535"},
      {ip(8, 8, 8, 8), 65536, "a port is a number from 1 to 65535"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a >> 24) + "." + std::to_string(c.a & 255) + " port " + std::to_string(c.port));
    const char *got = netaddr_raw_refusal(c.a, c.port);
    if (c.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

// ---- A started engine ----

// A local test server of tests/standins on 127.0.0.1 (plain HTTP, or WebSockets), stopped when
// its standard input closes.
struct EchoServer {
  pid_t pid = -1;
  int to_server = -1;
  int port = 0;
  bool start(const char *name = "httpserver.py", const std::vector<std::string> &extra = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    std::string script = std::string(VEK_ENGINE_TEST_DIR) + "/../standins/" + name;
    std::vector<std::string> args = {"/usr/bin/python3", script, "--lifetime", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_server = in[1];
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (rc == 0 && line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    return rc == 0 && sscanf(line.c_str(), "%d", &port) == 1 && port > 0;
  }
  void stop() {
    if (to_server >= 0) close(to_server);
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
    to_server = -1;
  }
};

struct Online : ::testing::Test, ScratchGame {
  std::string user;

  void SetUp() override {
    signal(SIGPIPE, SIG_DFL);  // a send to a closed peer must not raise it: the tests would die
    make("vek_online_test_");
    ASSERT_GT(scratch_copy_runtime(std::string(VEK_ENGINE_TEST_DIR) + "/../../runtime", runtime, "world"), 0);
    user = root + "/user";
    std::filesystem::create_directory(user);
    setenv("VEK_USER_DIR", user.c_str(), 1);
    for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    netaddr_allow_loopback(0);
    perms_setup(0, nullptr, nullptr);
  }
  void TearDown() override {
    engine_shutdown();
    netaddr_allow_loopback(0);
    perms_setup(0, nullptr, nullptr);
    unsetenv("VEK_USER_DIR");
    remove();
  }

  // Starts the engine on the scratch game and leaves the engine functions in the global A.
  void start() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int ok = engine_init(game.c_str(), runtime.c_str());
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, 1) << err;
    lua_State *L = engine_state();
    lua_newtable(L);
    engine_set_natives(L, -1, NATIVE_ALL);
    lua_setglobal(L, "A");
  }

  // Sets PlayerSetup's Allow properties from bits (and GameId), then loads the permissions.
  void want(int bits, const char *game_id = "") {
    Instance *setup = engine_service("PlayerSetup");
    ASSERT_NE(setup, nullptr);
    const char *names[] = {"AllowSaveData", "AllowInternet", "AllowLinks", "AllowHosting", "AllowDirect"};
    for (int i = 0; i < 5; i++) prop_edit(setup, prop_intern(names[i]))->v[0] = (bits >> i) & 1;
    prop_set_string(setup, prop_slot(setup, prop_intern("GameId")), game_id);
    perms_load();
  }

  // Runs code in the engine's state; answers its results joined by '|' (tostring of each), or
  // "error: " and the message.
  std::string run(const std::string &code) {
    lua_State *L = engine_state();
    int top = lua_gettop(L);
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      std::string msg = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, top);
      return msg;
    }
    std::string out;
    for (int i = top + 1; i <= lua_gettop(L); i++) {
      if (i > top + 1) out += "|";
      out += luaL_tolstring(L, i, nullptr);
      lua_pop(L, 1);
    }
    lua_settop(L, top);
    return out;
  }

  // Runs code once a millisecond (the polls of job results) until it answers something that is
  // not empty, for at most 10 seconds; answers the last result.
  std::string until(const std::string &code) {
    std::string got;
    for (int i = 0; i < 10000; i++) {
      got = run(code);
      if (!got.empty()) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }
};

TEST_F(Online, WithoutPlayerSetupWishesEveryGuardedFunctionSaysNo) {
  start();
  want(0);
  for (const char *call : {"A.httpStart('GET', 'https://example.com/')", "A.wsOpen('wss://example.com/')",
                           "A.saveWrite('x')", "A.linkOpen('https://example.com/')", "A.copyText('x')",
                           "A.mpHost(false, 8)", "A.mpJoin('AB-CD-EF')", "A.netTcp('example.com', 5000)",
                           "A.netListen(5000)", "A.netUdp()", "A.netResolve('example.com')"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(run(std::string("return ") + call), "nil|no");
  }
  EXPECT_EQ(run("return A.saveRead()"), "");
  EXPECT_EQ(run("return web.fetch('https://example.com/')"), "nil|no");
  EXPECT_EQ(run("return A.permState(1), A.permState(2), A.permWanted(2)"), "0|0|false");
}

TEST_F(Online, RequestRefusalsInTheirOrder) {
  start();
  want(PERM_INTERNET);
  const char *refused = "nil|games can only reach websites on the internet, not this computer or its network";
  struct Case {
    const char *args;
    std::string want;
  } cases[] = {
      {"'GET', 'example.com'", "nil|that isn't a web address (http:// or https://)"},
      {"'GET', 'http://exa mple.com/'", "nil|that isn't a web address (http:// or https://)"},
      {"'GET', 'http://2130706433/'", refused},
      {"'GET', 'http://0x7f000001/'", refused},
      {"'GET', 'http://0177.0.0.1/'", refused},
      {"'GET', 'http://127.1/'", refused},
      // The address check comes before the method check.
      {"'get', 'http://0x7f.1/'", refused},
      {"'get', 'https://example.com/'", "nil|the method must be GET, POST, PUT, PATCH or DELETE"},
      {"'HEAD', 'https://example.com/'", "nil|the method must be GET, POST, PUT, PATCH or DELETE"},
      {"'POST', 'https://example.com/', string.rep('x', 1048577)", "nil|what's sent can be 1 MB at most"},
      {"'GET', 'https://example.com/', nil, 'x'",
       "nil|the headers must be a table, like { Authorization = \"Bearer ...\" }"},
      {"'GET', 'https://example.com/', nil, {'x'}", "nil|each header needs a name (text) and a value (text or a number)"},
      {"'GET', 'https://example.com/', nil, {X = true}", "nil|each header needs a name (text) and a value (text or a number)"},
      {"'GET', 'https://example.com/', nil, {[string.rep('a', 65)] = 1}",
       "nil|each header needs a name (text) and a value (text or a number)"},
      {"'GET', 'https://example.com/', nil, {['a b'] = 1}", "nil|a header's name can only have letters, numbers, - and _"},
      {"'GET', 'https://example.com/', nil, {HOST = 'x'}", "nil|that header is set by Vek itself"},
      {"'GET', 'https://example.com/', nil, {['Proxy-Authorization'] = 'x'}", "nil|that header is set by Vek itself"},
      {"'GET', 'https://example.com/', nil, {['Transfer-Encoding'] = 'x'}", "nil|that header is set by Vek itself"},
      {"'GET', 'https://example.com/', nil, {X = 'a\\r\\nB: c'}",
       "nil|a header's value can only have plain letters, numbers and symbols (no ' or new lines)"},
      {"'GET', 'https://example.com/', nil, {X = \"it's\"}",
       "nil|a header's value can only have plain letters, numbers and symbols (no ' or new lines)"},
      {"'GET', 'https://example.com/', nil, (function() local t = {} for i = 1, 21 do t['h' .. i] = 'v' end return t end)()",
       "nil|too many headers (20 at most, 4 KB in all)"},
      // Two headers of 64 + 2000 + 3 bytes fit in 4096; a third does not.
      {"'GET', 'https://example.com/', nil, {[string.rep('a', 64)] = string.rep('v', 2000), [string.rep('b', 64)] = "
       "string.rep('v', 2000), c = 'v'}",
       "nil|too many headers (20 at most, 4 KB in all)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(std::string("return A.httpStart(") + c.args + ")"), c.want);
  }
  EXPECT_EQ(run("return select('#', A.httpPoll(0)), select('#', A.httpPoll(17)), select('#', A.httpPoll(3))"), "0|0|0");
}

TEST_F(Online, AHostOnTheLocalNetworkPollsAsRefused) {
  start();
  want(PERM_INTERNET);
  // Each is started (only the numeric forms are refused at once) and refused by its job before
  // any connection.
  for (const char *url : {"http://192.168.1.1/", "http://10.0.0.1:8080/x", "http://localhost/",
                          "http://127.0.0.1#@example.com/", "http://[::1]/", "http://169.254.169.254/latest"}) {
    SCOPED_TRACE(url);
    std::string id = run(std::string("return A.httpStart('GET', '") + url + "')");
    ASSERT_EQ(id.find("nil"), std::string::npos) << id;
    EXPECT_EQ(until("return A.httpPoll(" + id + ")"),
              "0||games can only reach websites on the internet, not this computer or its network");
  }
}

TEST_F(Online, RequestsReachALocalServerWithTheirHeaders) {
  EchoServer server;
  ASSERT_TRUE(server.start());
  start();
  want(PERM_INTERNET);
  netaddr_allow_loopback(1);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  std::string id = run("return A.httpStart('POST', '" + base + "/echo?q=1', 'hello', {['X-Api-Key'] = 'k1', N = 5})");
  std::string got = until("return A.httpPoll(" + id + ")");
  EXPECT_EQ(got.substr(0, 4), "200|") << got;
  EXPECT_NE(got.find("POST\n/echo?q=1\n"), std::string::npos) << got;
  EXPECT_NE(got.find("x-api-key: k1\n"), std::string::npos) << got;
  EXPECT_NE(got.find("n: 5\n"), std::string::npos) << got;
  EXPECT_NE(got.find("content-type: application/json\n"), std::string::npos) << got;
  EXPECT_NE(got.find("user-agent: Vek/1\n"), std::string::npos) << got;
  EXPECT_NE(got.find("body:hello"), std::string::npos) << got;
  // A content type named in any case replaces the default one.
  id = run("return A.httpStart('PUT', '" + base + "/echo', 'x', {['CONTENT-TYPE'] = 'text/plain'})");
  got = until("return A.httpPoll(" + id + ")");
  EXPECT_NE(got.find("content-type: text/plain\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("application/json"), std::string::npos) << got;
  // Statuses come through; redirects are not followed.
  id = run("return A.httpStart('GET', '" + base + "/status/404')");
  EXPECT_EQ(until("return A.httpPoll(" + id + ")"), "404|status 404|");
  id = run("return A.httpStart('GET', '" + base + "/redirect?to=/echo')");
  EXPECT_EQ(until("return A.httpPoll(" + id + ")").substr(0, 4), "302|");
  // web.fetch of the engine's state follows the same rules.
  EXPECT_EQ(run("return (web.fetch('" + base + "/status/201'))"), "status 201");
  netaddr_allow_loopback(0);
  EXPECT_EQ(run("return web.fetch('" + base + "/status/201')").substr(0, 4), "nil|");
  // The host part before a '#' is the host checked and the host asked: loopback, refused.
  id = run("return A.httpStart('GET', '" + base + "#@example.com/')");
  EXPECT_EQ(until("return A.httpPoll(" + id + ")"),
            "0||games can only reach websites on the internet, not this computer or its network");
  server.stop();
}

TEST_F(Online, FourRequestsRunAtOnceAndSixtyAMinute) {
  start();
  want(PERM_INTERNET);
  // A listener that never answers keeps requests running.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t sl = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &sl);
  netaddr_allow_loopback(1);
  std::string url = "'GET', 'http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/'";
  for (int i = 1; i <= 4; i++) EXPECT_EQ(run("return A.httpStart(" + url + ")"), std::to_string(i));
  EXPECT_EQ(run("return A.httpStart(" + url + ")"), "nil|busy");
  // Shutting down drops the running requests; their jobs free them when they end.
  engine_shutdown();
  close(fd);
  start();
  want(PERM_INTERNET);
  // The rate window: 60 starts in a minute of game time, then "busy" until the oldest is a
  // minute old. Refused requests end at once, which frees their slots.
  netaddr_allow_loopback(0);
  for (int i = 0; i < 60; i++) {
    g_engine.time = 100 + i * 0.5;
    std::string id = run("return A.httpStart('GET', 'http://10.9.9.9/')");
    ASSERT_EQ(id.find("nil"), std::string::npos) << i << " " << id;
    until("return A.httpPoll(" + id + ")");
  }
  g_engine.time = 159.9;  // the first start (at 100) is 59.9 s old
  EXPECT_EQ(run("return A.httpStart('GET', 'http://10.9.9.9/')"), "nil|busy");
  g_engine.time = 160.0;
  EXPECT_EQ(run("return A.httpStart('GET', 'http://10.9.9.9/')").find("nil"), std::string::npos);
}

TEST_F(Online, WebSocketsRefuseAndCountTheirSlots) {
  start();
  want(PERM_INTERNET);
  EXPECT_EQ(run("return A.wsOpen('https://example.com/')"), "nil|that isn't a WebSocket address (ws:// or wss://)");
  for (int i = 1; i <= 4; i++) EXPECT_EQ(run("return A.wsOpen('ws://192.168.0.9/')"), std::to_string(i));
  EXPECT_EQ(run("return A.wsOpen('ws://192.168.0.9/')"), "nil|a game can have 4 WebSockets open at most");
  EXPECT_EQ(until("local s, m = A.wsState(1) if s ~= 0 then return s, m end"),
            "-1|games can only reach websites on the internet, not this computer or its network");
  EXPECT_EQ(run("local t, closed = A.wsRecv(1) return #t, closed"), "0|true");
  EXPECT_EQ(run("return A.wsSend(1, 'x')"), "nil|it isn't open");
  EXPECT_EQ(run("A.wsClose(1) A.wsClose(99) return A.wsState(1)"), "-1|closed");
  EXPECT_EQ(run("return A.wsState(0)"), "-1|closed");
  EXPECT_EQ(run("return A.wsOpen('ws://192.168.0.9/')"), "1");
}

TEST_F(Online, WebSocketMessagesBothWaysInBatchesAndAtARate) {
  EchoServer server;
  ASSERT_TRUE(server.start("wsserver.py"));
  start();
  want(PERM_INTERNET);
  netaddr_allow_loopback(1);
  std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/chat";
  EXPECT_EQ(run("return A.wsOpen('" + url + "')"), "1");
  EXPECT_EQ(until("local s, m = A.wsState(1) if s ~= 0 then return s, m end"), "1|");
  // Messages between two polls come out at most 100 a call.
  g_engine.time = 500;
  EXPECT_EQ(run("return A.wsSend(1, 'burst 250')"), "true");
  std::string sizes;
  int total = 0;
  for (int i = 0; i < 10000 && total < 250; i++) {
    std::string got = run("local t, closed = A.wsRecv(1) return #t, closed, t[1], t[#t]");
    int n = atoi(got.c_str());
    if (n > 0) {
      sizes += got + ";";
      total += n;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(total, 250);
  // The burst may arrive in several reads, but no call hands out more than 100.
  EXPECT_LT(sizes.find("|false|m1|"), 4u) << sizes;
  EXPECT_NE(sizes.find("|m250;"), std::string::npos) << sizes;
  for (size_t p = 0; (p = sizes.find(';', p)) != std::string::npos; p++) {
    size_t start = sizes.rfind(';', p - 1);
    int n = atoi(sizes.c_str() + (start == std::string::npos ? 0 : start + 1));
    EXPECT_LE(n, 100) << sizes;
  }
  // After a long quiet time 400 sends go at once; the 401st is too many.
  g_engine.time = 600;
  EXPECT_EQ(run("for i = 1, 400 do assert(A.wsSend(1, 'x' .. i)) end return A.wsSend(1, 'one more')"),
            "nil|too many messages (200 a second at most)");
  g_engine.time = 601;
  EXPECT_EQ(run("return A.wsSend(1, 'close')"), "true");
  // The 400 echoes, then the close: the flag turns true and the state tells why.
  int echoes = 0;
  std::string closed = "false";
  for (int i = 0; i < 10000 && closed == "false"; i++) {
    std::string got = run("local t, closed = A.wsRecv(1) return #t, closed");
    echoes += atoi(got.c_str());
    closed = got.substr(got.find('|') + 1);
    if (closed == "false") std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(echoes, 400);
  EXPECT_EQ(closed, "true");
  EXPECT_EQ(run("return A.wsState(1)"), "-1|the connection closed");
  EXPECT_EQ(run("return A.wsSend(1, 'x')"), "nil|it isn't open");
  // A server that is not a WebSocket server fails the opening.
  EchoServer http;
  ASSERT_TRUE(http.start());
  run("A.wsClose(1)");
  EXPECT_EQ(run("return A.wsOpen('ws://127.0.0.1:" + std::to_string(http.port) + "/')"), "1");
  EXPECT_EQ(until("local s, m = A.wsState(1) if s ~= 0 then return s, m end"), "-1|127.0.0.1 didn't open a WebSocket");
  http.stop();
  server.stop();
}

// Makes the throwaway certificates of tests/standins/testcerts.py in dir: true when it worked.
bool make_test_certs(const std::string &dir) {
  std::string script = std::string(VEK_ENGINE_TEST_DIR) + "/../standins/testcerts.py";
  std::vector<std::string> args = {"/usr/bin/python3", script, dir};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Online, SecureWebSocketsCheckTheCertificateAndItsName) {
  std::string certs = root + "/certs";
  std::filesystem::create_directory(certs);
  ASSERT_TRUE(make_test_certs(certs));
  // Only the test's own authority is trusted.
  setenv("SSL_CERT_FILE", (certs + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (certs + "/no-such-folder").c_str(), 1);
  EchoServer good, wrong, stranger;
  ASSERT_TRUE(good.start("wsserver.py", {"--tls", certs + "/good.pem", certs + "/good.key"}));
  ASSERT_TRUE(wrong.start("wsserver.py", {"--tls", certs + "/wrongname.pem", certs + "/wrongname.key"}));
  ASSERT_TRUE(stranger.start("wsserver.py", {"--tls", certs + "/stranger.pem", certs + "/stranger.key"}));
  // A server that answers in plain HTTP whatever it is sent.
  int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(plain, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(plain, 4), 0);
  socklen_t sl = sizeof sa;
  getsockname(plain, reinterpret_cast<sockaddr *>(&sa), &sl);
  int plainPort = ntohs(sa.sin_port);
  std::thread plainServer([plain] {
    int c = accept(plain, nullptr, nullptr);
    if (c < 0) return;
    static const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    if (send(c, answer, sizeof answer - 1, MSG_NOSIGNAL) < 0) {
    }
    close(c);
  });
  start();
  want(PERM_INTERNET);
  g_engine.time = 10;  // the send rate counts in game time from each opening
  auto state = [&](int id) { return until("local s, m = A.wsState(" + std::to_string(id) + ") if s ~= 0 then return s, m end"); };
  // Loopback is refused to wss:// exactly as to ws://, before any handshake.
  std::string goodUrl = "wss://localhost:" + std::to_string(good.port) + "/chat";
  EXPECT_EQ(run("return A.wsOpen('" + goodUrl + "')"), "1");
  EXPECT_EQ(state(1), "-1|games can only reach websites on the internet, not this computer or its network");
  run("A.wsClose(1)");
  netaddr_allow_loopback(1);
  // By name: the name goes out as SNI and matches the certificate; messages go both ways, large
  // ones split over TLS records that the frame reader and writer never see.
  EXPECT_EQ(run("return A.wsOpen('" + goodUrl + "')"), "1");
  EXPECT_EQ(state(1), "1|");
  EXPECT_EQ(run("return A.wsSend(1, 'sni')"), "true");
  EXPECT_EQ(run("return A.wsSend(1, 'big 70000')"), "true");
  EXPECT_EQ(run("return A.wsSend(1, string.rep('x', 100000))"), "true");  // spans several TLS records
  EXPECT_EQ(run("return A.wsSend(1, 'burst 3')"), "true");
  std::string got;
  for (int i = 0; i < 10000 && got.find("m3") == std::string::npos; i++) {
    std::string r = run("local t = A.wsRecv(1) local o = {} for _, m in ipairs(t) do o[#o + 1] = #m > 20 and #m or m end "
                        "return table.concat(o, ',')");
    if (!r.empty()) got += (got.empty() ? "" : ",") + r;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, "sni localhost,70000,100000,m1,m2,m3");
  // By address: the certificate's address entry is checked and no server name is sent.
  EXPECT_EQ(run("return A.wsOpen('wss://127.0.0.1:" + std::to_string(good.port) + "/')"), "2");
  EXPECT_EQ(state(2), "1|");
  EXPECT_EQ(run("return A.wsSend(2, 'sni')"), "true");
  EXPECT_EQ(until("local t = A.wsRecv(2) if t[1] then return t[1] end"), "sni ");
  // Closing ends the session and the connection; the server's close answer is not waited for.
  EXPECT_EQ(run("return A.wsSend(1, 'close')"), "true");
  EXPECT_EQ(until("local t, closed = A.wsRecv(1) if closed then return 'closed' end"), "closed");
  EXPECT_EQ(run("return A.wsState(1)"), "-1|the connection closed");
  run("A.wsClose(1) A.wsClose(2)");
  // Certificates that fail end the opening with the reason; a server that speaks no TLS fails it
  // too. Each ends the attempt: nothing goes on in plain text.
  struct Case {
    std::string url, want;
  } cases[] = {
      {"wss://127.0.0.1:" + std::to_string(stranger.port) + "/",
       "-1|couldn't connect securely to 127.0.0.1: its certificate isn't trusted (unable to get local issuer certificate)"},
      {"wss://localhost:" + std::to_string(wrong.port) + "/",
       "-1|couldn't connect securely to localhost: its certificate is for another name"},
      {"wss://127.0.0.1:" + std::to_string(wrong.port) + "/",
       "-1|couldn't connect securely to 127.0.0.1: its certificate is for another name"},
      {"wss://127.0.0.1:" + std::to_string(plainPort) + "/",
       "-1|couldn't connect securely to 127.0.0.1: the secure connection failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(run("return A.wsOpen('" + c.url + "')"), "1");
    EXPECT_EQ(state(1), c.want);
    run("A.wsClose(1)");
  }
  // The good server is a stranger once the test's authority is not trusted.
  setenv("SSL_CERT_FILE", (certs + "/no-such-file.pem").c_str(), 1);
  EXPECT_EQ(run("return A.wsOpen('" + goodUrl + "')"), "1");
  EXPECT_EQ(state(1),
            "-1|couldn't connect securely to localhost: its certificate isn't trusted (unable to get local issuer certificate)");
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  plainServer.join();
  close(plain);
  for (EchoServer *s : {&good, &wrong, &stranger}) s->stop();
}

TEST_F(Online, TheGameKeyAndRememberedAnswers) {
  perms_setup(1, "My Studio", nullptr);
  start();
  want(PERM_SAVE | PERM_INTERNET | PERM_HOSTING, "Fun.Game");
  EXPECT_STREQ(perms_key(), "My_Studio-Fun_Game");
  // Nothing remembered: the askable wishes are asked, save data is granted.
  EXPECT_EQ(perms_to_ask(), PERM_INTERNET | PERM_HOSTING);
  EXPECT_EQ(run("return A.permState(1), A.permState(2), A.permState(8), A.permState(16)"), "1|-1|-1|0");
  // A remembered line answering 8 with allowed 0 (a later line replaces an earlier one); other
  // games' lines stay when the player answers.
  scratch_write(user + "/vek_permissions.txt",
                "Other 2 2\nMy_Studio-Fun_Game 2 2\n\nMy_Studio-Fun_Game 8 0\nThird 4 4\n");
  perms_load();
  EXPECT_EQ(run("return A.permState(8), A.permState(2)"), "0|-1");
  EXPECT_EQ(perms_to_ask(), PERM_INTERNET);
  perms_answer(PERM_INTERNET | PERM_LINKS);  // Links is not wanted: not granted
  EXPECT_EQ(perms_allowed(), PERM_SAVE | PERM_INTERNET);
  EXPECT_EQ(perms_to_ask(), 0);
  EXPECT_EQ(scratch_read(user + "/vek_permissions.txt"), "Other 2 2\nThird 4 4\nMy_Studio-Fun_Game 10 2\n");
  // Another start remembers.
  perms_load();
  EXPECT_EQ(run("return A.permState(2), A.permState(8)"), "1|0");
  // In a test run everything wanted is allowed, and nothing is asked.
  perms_setup(0, "", "Named");
  want(PERM_INTERNET | PERM_DIRECT);
  EXPECT_STREQ(perms_key(), "Named");
  EXPECT_EQ(perms_allowed(), PERM_INTERNET | PERM_DIRECT);
  EXPECT_EQ(perms_to_ask(), 0);
}

TEST_F(Online, SavedDataIsWrittenOnceASecondThroughANewFile) {
  perms_setup(1, "", "Saver");
  start();
  want(PERM_SAVE);
  std::string file = user + "/vek_saves/Saver.json";
  EXPECT_EQ(perms_save_path(), file);
  EXPECT_EQ(run("return A.saveRead()"), "");
  EXPECT_EQ(run("return A.saveWrite(string.rep('x', 1048577))"), "nil|a game's saved data can be 1 MB at most");
  g_engine.time = 50;
  EXPECT_EQ(run("return A.saveWrite('first'), A.saveWrite('second\\0cut')"), "true|true");
  EXPECT_EQ(run("return A.saveRead()"), "second");
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_EQ(scratch_read(file), "second");
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));
  // Within a second of the last write nothing is written; a full second later it is.
  run("A.saveWrite('third')");
  g_engine.time = 50.9;
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_EQ(scratch_read(file), "second");
  g_engine.time = 51.0;
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_EQ(scratch_read(file), "third");
  // A write that fails keeps the text and the old file, and is tried again.
  std::filesystem::create_directory(file + ".new");
  run("A.saveWrite('fourth')");
  g_engine.time = 60;
  testing::internal::CaptureStderr();
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("saved data"), std::string::npos);
  EXPECT_EQ(scratch_read(file), "third");
  EXPECT_EQ(run("return A.saveRead()"), "fourth");
  std::filesystem::remove(file + ".new");
  g_engine.time = 61;
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_EQ(scratch_read(file), "fourth");
  // Pending text is written at shutdown; a read afterwards comes from the file.
  run("A.saveWrite('fifth')");
  engine_shutdown();
  EXPECT_EQ(scratch_read(file), "fifth");
  start();
  want(PERM_SAVE);
  EXPECT_EQ(run("return A.saveRead()"), "fifth");
  // A test run keeps its own file.
  engine_shutdown();
  perms_setup(0, "", "Saver");
  start();
  want(PERM_SAVE);
  EXPECT_EQ(perms_save_path(), user + "/vek_saves/test_Saver.json");
  EXPECT_EQ(run("return A.saveRead()"), "");
}

// The frame hands saved data to the writer and goes on while the disk holds the write up. The
// temporary file is a pipe here: opening it for writing waits until the test opens it for
// reading, so a frame that wrote the file itself would never come back from the flush.
TEST_F(Online, SavedDataIsWrittenWhileTheFrameGoesOn) {
  perms_setup(1, "", "Saver");
  start();
  want(PERM_SAVE);
  std::string file = user + "/vek_saves/Saver.json";
  std::filesystem::create_directory(user + "/vek_saves");
  ASSERT_EQ(mkfifo((file + ".new").c_str(), 0600), 0);
  std::string big(200000, 'b');  // more than a pipe holds: the writer waits on the reader too
  g_engine.time = 10;
  EXPECT_EQ(run("return A.saveWrite(string.rep('b', 200000))"), "true");
  perms_save_flush(0);
  // Frames go on: the game writes again and reads its latest text, not the file's.
  EXPECT_EQ(run("return A.saveWrite('later')"), "true");
  g_engine.time = 12;
  perms_save_flush(0);
  EXPECT_EQ(run("return A.saveRead()"), "later");
  EXPECT_FALSE(std::filesystem::exists(file));
  // The writer put the frame's snapshot into the temporary file, byte for byte.
  FILE *pipe = fopen((file + ".new").c_str(), "rb");
  ASSERT_NE(pipe, nullptr);
  std::string got;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) got.append(chunk, n);
  fclose(pipe);
  EXPECT_TRUE(got == big) << got.size() << " bytes";
  // A pipe cannot be flushed to disk: the write fails, is reported, and the latest text is
  // written at the next flush.
  testing::internal::CaptureStderr();
  perms_save_wait();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't write the game's saved data"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));
  g_engine.time = 14;
  perms_save_flush(0);
  perms_save_wait();
  EXPECT_EQ(scratch_read(file), "later");
  EXPECT_EQ(run("return A.saveRead()"), "later");
  // The stop order waits for the write in progress.
  run("A.saveWrite('last')");
  g_engine.time = 16;
  perms_save_flush(0);
  engine_shutdown();
  EXPECT_EQ(scratch_read(file), "last");
}

TEST_F(Online, LinksAndTheClipboardWaitForTheProgram) {
  start();
  want(PERM_LINKS);
  EXPECT_EQ(run("return A.linkOpen('file:///etc/passwd')"), "nil|that isn't a web address (http:// or https://)");
  EXPECT_EQ(run("return A.linkOpen('https://example.com/a')"), "true");
  EXPECT_EQ(run("return A.linkOpen('https://example.com/b')"), "nil|busy");
  EXPECT_STREQ(perms_link_wanted(), "https://example.com/a");
  EXPECT_EQ(run("return A.linkPoll()"), "");
  perms_link_answer(0);
  EXPECT_STREQ(perms_link_wanted(), "");
  EXPECT_EQ(run("return A.linkPoll()"), "false");
  EXPECT_EQ(run("return A.linkPoll()"), "");
  EXPECT_EQ(run("return A.copyText(string.rep('x', 10001))"), "nil|10,000 letters at most");
  EXPECT_EQ(run("return A.copyText('one'), A.copyText('two\\0three')"), "true|true");
  EXPECT_STREQ(perms_clipboard_take(), "two");
  EXPECT_EQ(perms_clipboard_take(), nullptr);
}

// Hosting and joining are tested in network namespaces with the multiplayer tests; here only what
// touches no network: the state before any game, and online codes, which need the web service.
TEST_F(Online, MultiplayerFunctionsBeforeAnyGame) {
  start();
  want(PERM_HOSTING);
  EXPECT_EQ(run("return A.mpRole(), A.mpCode(), A.mpGuest()"), "0||false");
  // Six characters in pairs is an online code, looked up first; without vek_online.txt there is
  // no web service to ask.
  EXPECT_EQ(run("return A.mpJoin('AB-CD-EF')"), "nil|Online games aren't set up in this copy of Vek yet.");
  EXPECT_EQ(run("return A.mpOnline()"), "-1|");
  EXPECT_EQ(run("return A.mpSend(0, 'x')"), "false");
}

// A join a game's script starts follows the web's address rule (the player's own join, through
// the programs, may reach any address) and names no path of its own. Every refusal here comes
// before any connection is tried.
TEST_F(Online, ScriptJoinsFollowTheWebAddressRule) {
  start();
  want(PERM_HOSTING);
  const std::string away = "nil|Games can only join games on the internet, not this computer or its network.";
  const std::string pathed = "nil|A game can only join a ws:// or wss:// address of a host and a port, without a path.";
  struct Case {
    const char *address;
    int loopback;  // netaddr_allow_loopback, as programs' local tests set it
    const std::string &answer;
  } cases[] = {
      {"127.0.0.1:47800", 0, away},
      {"localhost", 0, away},
      {"10.0.0.5:47800", 0, away},
      {"192.168.1.20", 0, away},
      {"ws://127.0.0.1:47800/", 0, away},
      {"ws://localhost:47800", 0, away},
      {"wss://10.1.2.3/", 0, away},
      {"ws://0x7f000001:47800/", 0, away},  // an odd numeric spelling, refused before any look-up
      {"ws://127.0.0.1:47800/admin/reset", 1, pathed},
      {"ws://example.com/ws", 0, pathed},
      {"ws://example.com/?x=1", 0, pathed},
      {"ws://example.com#frag", 0, pathed},
      {"ws://user@example.com/", 0, pathed},  // no user information either
      {"ws://example.com/ x", 0, pathed},
      {"ws://10.0.0.5:47800/x", 0, pathed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    netaddr_allow_loopback(c.loopback);
    EXPECT_EQ(run(std::string("return A.mpJoin('") + c.address + "')"), c.answer);
    EXPECT_EQ(run("return A.mpRole()"), "0");
  }
}

// A listener on a free loopback port, for the sockets' tests.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  socklen_t sl = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &sl);
  close(fd);
  return ntohs(sa.sin_port) < 1024 ? 40000 : ntohs(sa.sin_port);
}

TEST_F(Online, SocketRefusals) {
  start();
  want(PERM_DIRECT);
  // Special addresses fail in the connect job, before any packet is sent.
  for (const char *host : {"127.0.0.1", "0.1.2.3", "169.254.1.1", "239.1.1.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string id = run(std::string("return A.netTcp('") + host + "', 5000)");
    EXPECT_EQ(until("local s, m = A.netState(" + id + ") if s ~= 0 then return s, m end"),
              "-1|games can't connect to this computer or special addresses");
    run("A.netClose(" + id + ")");
  }
  std::string id = run("return A.netTcp('10.1.2.3', 8080)");
  EXPECT_EQ(until("local s, m = A.netState(" + id + ") if s ~= 0 then return s, m end"),
            "-1|on the home network, games can't use web ports (routers and printers use them)");
  id = run("return A.netTcp('10.1.2.3', 22)");
  EXPECT_EQ(until("local s, m = A.netState(" + id + ") if s ~= 0 then return s, m end"),
            "-1|games can't use that port (it's for email, remote desktop, databases...)");
  EXPECT_EQ(run("return A.netTcp('a', 0)"), "nil|a port is a number from 1 to 65535");
  EXPECT_EQ(run("return A.netListen(80)"), "nil|games can listen on ports 1024 to 65535");
  EXPECT_EQ(run("return A.netListen(65536)"), "nil|games can listen on ports 1024 to 65535");
  EXPECT_EQ(run("return A.netListen(3306)"), "nil|games can't use that port");
  EXPECT_EQ(run("return A.netUdp(1023)"), "nil|games can listen on ports 1024 to 65535");
  EXPECT_EQ(run("return A.netResolve(string.rep('a', 251))"), "nil|that name is too long");
  EXPECT_EQ(run("return A.netState(0)"), "-1|it's closed");
  EXPECT_EQ(run("return A.netState(17)"), "-1|it's closed");
  EXPECT_EQ(run("return A.netPeer(5)"), "0.0.0.0|0");
  EXPECT_EQ(run("return A.netResolvePoll(9)"), "");
  // UDP: the address form, the rules, the size.
  std::string u = run("local id, port = A.netUdp() assert(port > 0) return id");
  struct Case {
    const char *args;
    const char *want;
  } cases[] = {
      {"'example.com', 4000, 'x'", "nil|the address must be numbers like 203.0.113.5 (Net:Resolve turns a name into one)"},
      {"'1.2.3', 4000, 'x'", "nil|the address must be numbers like 203.0.113.5 (Net:Resolve turns a name into one)"},
      {"'1.2.3.256', 4000, 'x'", "nil|the address must be numbers like 203.0.113.5 (Net:Resolve turns a name into one)"},
      {"'1.2.3.4 ', 4000, 'x'", "nil|the address must be numbers like 203.0.113.5 (Net:Resolve turns a name into one)"},
      {"'127.0.0.1', 4000, 'x'", "nil|games can't connect to this computer or special addresses"},
      {"'10.0.0.255', 4000, 'x'", "nil|games can't send to everyone on the network at once"},
      {"'203.0.113.5', 4000, string.rep('x', 8193)", "nil|a packet can be 8 KB at most"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run("return A.netSendTo(" + u + ", " + c.args + ")"), c.want);
  }
  EXPECT_EQ(run("return A.netSend(" + u + ", 'x')"), "nil|it isn't open");
  // Sixteen sockets at most.
  for (int i = 0; i < 16; i++) run("A.netUdp()");
  EXPECT_EQ(run("return A.netUdp()"), "nil|a game can have 16 connections at most");
  EXPECT_EQ(run("return A.netTcp('example.com', 5000)"), "nil|a game can have 16 connections at most");
}

TEST_F(Online, UdpSendsAreRateLimited) {
  start();
  want(PERM_DIRECT);
  netaddr_allow_loopback(1);
  // The socket clock follows game time at every send; new sockets start from it.
  g_engine.time = 10;
  run("A.netSendTo(99, '1.2.3.4', 1, '')");
  std::string got = run("local a, pa = A.netUdp() local b, pb = A.netUdp() return a, b, pb");
  std::string a = got.substr(0, got.find('|'));
  std::string rest = got.substr(got.find('|') + 1);
  std::string b = rest.substr(0, rest.find('|'));
  std::string pb = rest.substr(rest.find('|') + 1);
  // 400 packets in one instant, then the bucket is empty; a packet's worth comes back after
  // 1/200 s.
  EXPECT_EQ(run("for i = 1, 400 do assert(A.netSendTo(" + a + ", '127.0.0.1', " + pb + ", 'p' .. i)) end "
                "return A.netSendTo(" + a + ", '127.0.0.1', " + pb + ", 'x')"),
            "nil|sending too fast (200 packets a second at most)");
  g_engine.time = 10.005;
  EXPECT_EQ(run("return A.netSendTo(" + a + ", '127.0.0.1', " + pb + ", 'x')"), "true");
  // The datagrams arrive with their sender.
  std::string first = until("local t = A.netRecvFrom(" + b + ") if #t > 0 then return t[1][1], t[1][2], #t end");
  EXPECT_EQ(first.substr(0, 13), "p1|127.0.0.1|") << first;
}

TEST_F(Online, TcpRoundTripAndAPeerThatCloses) {
  start();
  want(PERM_DIRECT);
  netaddr_allow_loopback(1);
  int port = free_port();
  EXPECT_EQ(run("return A.netListen(" + std::to_string(port) + ")"), "1|" + std::to_string(port));
  EXPECT_EQ(run("return A.netListen(" + std::to_string(port) + ")"), "nil|port " + std::to_string(port) + " is in use");
  std::string c = run("return A.netTcp('127.0.0.1', " + std::to_string(port) + ")");
  EXPECT_EQ(until("local s = A.netState(" + c + ") if s ~= 0 then return s end"), "1");
  std::string s = until("local t = A.netAccept(1) if #t > 0 then return t[1] end");
  EXPECT_EQ(run("return A.netPeer(" + c + ")"), "127.0.0.1|" + std::to_string(port));
  EXPECT_EQ(run("return (A.netPeer(" + s + "))"), "127.0.0.1");
  g_engine.time = 20;
  EXPECT_EQ(run("return A.netSend(" + c + ", 'hello'), A.netSend(" + c + ", ' world')"), "true|true");
  std::string text;
  for (int i = 0; i < 5000 && text.size() < 11; i++) {
    std::string part = run("return (A.netRead(" + s + "))");
    text += part;
    if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(text, "hello world");
  // The other side sends, then closes: the bytes come first with false, then "" with true.
  EXPECT_EQ(run("return A.netSend(" + s + ", 'bye')"), "true");
  run("A.netClose(" + s + ")");
  EXPECT_EQ(until("local t, closed = A.netRead(" + c + ") if t ~= '' or closed then return t, closed end"),
            "bye|false");
  EXPECT_EQ(until("local t, closed = A.netRead(" + c + ") if t ~= '' or closed then return t, closed end"), "|true");
  EXPECT_EQ(run("return A.netState(" + c + ")"), "-1|the other side closed it");
  // Sending on it is refused plainly; the process gets no SIGPIPE.
  EXPECT_EQ(run("return A.netSend(" + c + ", 'x')"), "nil|it isn't open");
}

TEST_F(Online, SendingToAClosedPeerDoesNotKillTheProgram) {
  start();
  want(PERM_DIRECT);
  netaddr_allow_loopback(1);
  int port = free_port();
  run("A.netListen(" + std::to_string(port) + ")");
  std::string c = run("return A.netTcp('127.0.0.1', " + std::to_string(port) + ")");
  EXPECT_EQ(until("local s = A.netState(" + c + ") if s ~= 0 then return s end"), "1");
  std::string s = until("local t = A.netAccept(1) if #t > 0 then return t[1] end");
  run("A.netClose(" + s + ")");
  // Keep sending until the connection reports that it broke; without MSG_NOSIGNAL the first
  // send after the peer's reset would end this process.
  std::string state;
  for (int i = 0; i < 2000 && state.substr(0, 2) != "-1"; i++) {
    g_engine.time = 30 + i * 0.01;
    run("A.netSend(" + c + ", 'data')");
    state = run("return A.netState(" + c + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(state.substr(0, 2), "-1") << state;
}

TEST_F(Online, TcpSendRateAndTheOutgoingCap) {
  start();
  want(PERM_DIRECT);
  netaddr_allow_loopback(1);
  int port = free_port();
  run("A.netListen(" + std::to_string(port) + ")");
  g_engine.time = 40;
  run("A.netSend(99, '')");  // sets the socket clock, from which the new connection starts
  std::string c = run("return A.netTcp('127.0.0.1', " + std::to_string(port) + ")");
  EXPECT_EQ(until("local s = A.netState(" + c + ") if s ~= 0 then return s end"), "1");
  // A fresh connection's byte bucket holds 1 MiB: 1 MiB goes, one more byte is too fast.
  EXPECT_EQ(run("return A.netSend(" + c + ", string.rep('x', 1048576))"), "true");
  EXPECT_EQ(run("return A.netSend(" + c + ", 'x')"), "nil|sending too fast (1 MB a second at most)");
  // Half a second refills half a MiB.
  g_engine.time = 40.5;
  EXPECT_EQ(run("return A.netSend(" + c + ", string.rep('x', 524288))"), "true");
}

TEST_F(Online, NameLookUps) {
  start();
  want(PERM_DIRECT);
  std::string id = run("return A.netResolve('localhost')");
  EXPECT_EQ(until("return A.netResolvePoll(" + id + ")"), "127.0.0.1");
  EXPECT_EQ(run("return A.netResolvePoll(" + id + ")"), "");  // the slot was freed
  for (int i = 1; i <= 8; i++) EXPECT_EQ(run("return A.netResolve('localhost')"), std::to_string(i));
  EXPECT_EQ(run("return A.netResolve('localhost')"), "nil|busy");
}

TEST_F(Online, ShutdownEmptiesEverySlot) {
  start();
  want(PERM_DIRECT | PERM_INTERNET | PERM_LINKS);
  netaddr_allow_loopback(1);
  run("A.netUdp() A.netResolve('localhost') A.wsOpen('ws://10.0.0.1/') A.httpStart('GET', 'http://10.0.0.1/') "
      "A.linkOpen('https://example.com/') A.copyText('x')");
  engine_shutdown();
  start();
  want(PERM_DIRECT | PERM_INTERNET | PERM_LINKS);
  EXPECT_EQ(run("return A.netState(1)"), "-1|it's closed");
  EXPECT_EQ(run("return A.wsState(1)"), "-1|closed");
  EXPECT_EQ(run("return select('#', A.httpPoll(1))"), "0");
  EXPECT_EQ(run("return A.netResolvePoll(1)"), "");
  EXPECT_STREQ(perms_link_wanted(), "");
  EXPECT_EQ(perms_clipboard_take(), nullptr);
}

TEST_F(Online, TheServicesGiveGamesTheseFunctions) {
  start();
  inst_push(engine_state(), g_engine.game);
  lua_setglobal(engine_state(), "game");
  want(PERM_SAVE | PERM_DIRECT);
  netaddr_allow_loopback(1);
  EXPECT_EQ(run("local s = game.PlayerSetup return s:GetPermission('SaveData'), "
                "s:GetPermission('Internet'), s:WantsPermission('Direct')"),
            "allowed|denied|true");
  EXPECT_EQ(run("return game:GetService('Web'):GetAsync('https://example.com/')"), "nil|no");
  // Nothing saved yet reads as one nil, not as no value.
  EXPECT_EQ(run("local S = game:GetService('Saves') return select('#', S:Read()), S:Read()"), "1|nil");
  EXPECT_EQ(run("local S = game:GetService('Saves') return S:Write('data'), S:Read()"), "true|data");
  EXPECT_EQ(run("local sock, port = game:GetService('Net'):Udp() return sock.Kind, sock.Port > 0, (sock:GetState())"),
            "udp|true|open");
  EXPECT_EQ(run("return game:GetService('Net'):Listen(80)"), "nil|games can listen on ports 1024 to 65535");
  EXPECT_EQ(run("return game:GetService('Multiplayer'):GetRole()"), "none");
}

} // namespace
