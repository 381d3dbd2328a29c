// test_webfetch.cpp - web.fetch against a local HTTP and HTTPS server: options, headers, redirects, time-outs, limits, errors, policy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "http.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"
#include "netaddr.h"
#include "runscript.h"

extern char **environ;

namespace {

std::string source_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/'));
}

// Runs argv (no shell) with standard output and error silenced; answers the exit status.
int run_quiet(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test server of tests/standins on 127.0.0.1 with a self-signed certificate made here;
// it stops when its standard input closes. One is started per test program, when the first
// test needs it (see web_server), and stopped when the program ends.
struct TestServer {
  pid_t pid = -1;
  int to_server = -1;
  int http_port = 0;
  int https_port = 0;
  std::string dir;
  std::string cert;
  std::string error;

  bool start() {
    char tmpl[] = "/tmp/vek_webfetch_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return fail("mkdtemp failed");
    dir = tmpl;
    cert = dir + "/cert.pem";
    std::string key = dir + "/key.pem";
    if (run_quiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"}) != 0)
      return fail("openssl could not make the test certificate");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return fail("pipe failed");
    std::string script = source_dir() + "/../standins/httpserver.py";
    // The system's own interpreter: a version manager's shim on the path costs seconds a start.
    std::vector<std::string> args = {"/usr/bin/python3", script, "--cert", cert, "--key", key, "--lifetime", "900"};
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
    if (rc != 0) {
      close(out[0]);
      pid = -1;
      return fail("python3 could not be started");
    }
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    if (std::sscanf(line.c_str(), "%d %d", &http_port, &https_port) != 2 || http_port <= 0)
      return fail("the test server did not start");
    return true;
  }

  bool fail(const char *why) {
    error = why;
    return false;
  }

  void stop() {
    if (to_server >= 0) close(to_server);
    to_server = -1;
    if (pid > 0) {
      int status;
      for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(50000);
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
    pid = -1;
    if (!dir.empty()) run_quiet({"rm", "-rf", dir});
  }
};

TestServer *server = nullptr;

// The test server of this program, started at the first call (a failed start is not
// retried: server->error says why).
TestServer *web_server() {
  if (server == nullptr) {
    server = new TestServer;
    if (!server->start()) server->stop();
  }
  return server;
}

// Stops the server, if a test started one, when the program's tests are over.
struct WebServerEnvironment : ::testing::Environment {
  void TearDown() override {
    if (server != nullptr) server->stop();
    delete server;
    server = nullptr;
  }
};
const ::testing::Environment *const web_environment = ::testing::AddGlobalTestEnvironment(new WebServerEnvironment);

class WebFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    // The requests of these tests go straight to loopback, whatever the environment says.
    for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    web_server();
  }
  static void TearDownTestSuite() { http_testing_set_cafile(nullptr); }

  lua_State *L = nullptr;

  void SetUp() override {
    ASSERT_NE(server, nullptr);
    ASSERT_GT(server->http_port, 0) << "the test server did not start: " << server->error;
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushfstring(L, "http://127.0.0.1:%d", server->http_port);
    lua_setglobal(L, "base");
    lua_pushfstring(L, "https://127.0.0.1:%d", server->https_port);
    lua_setglobal(L, "sbase");
    lua_pushinteger(L, server->http_port);
    lua_setglobal(L, "port");
  }

  void TearDown() override {
    if (L != nullptr) lua_close(L);
    http_testing_set_cafile(nullptr);
  }

  // Runs code that checks itself with assert; answers "" or the error.
  std::string run(const std::string &code) { return runscript_error(L, code); }

  void expect_script(const std::string &code) { EXPECT_EQ(run(code), ""); }
};


// A TCP listener on 127.0.0.1 that accepts nothing by itself, to see whether a connection
// was attempted.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && listen(fd, 4) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  bool connected() {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return false;
    close(c);
    return true;
  }
};

TEST_F(WebFetch, WebTableHoldsOnlyFetch) {
  expect_script(R"lua(
    assert(type(web) == "table" and type(web.fetch) == "function")
    local n = 0
    for k in pairs(web) do n = n + 1 end
    assert(n == 1)
  )lua");
}

TEST_F(WebFetch, PlainGetSendsAgentAndNothingElseUnasked) {
  expect_script(R"lua(
    local body, status = web.fetch(base .. "/echo")
    assert(status == 200 and math.type(status) == "integer", status)
    assert(body:find("^GET\n/echo\n"), body)
    assert(body:find("\nuser-agent: Vek/5.5.1\n", 1, true), body)
    assert(not body:find("\naccept:", 1, true), body)
    assert(not body:find("\ncontent-type:", 1, true), body)
    assert(not body:find("\ncontent-length:", 1, true), body)
    assert(body:sub(-6) == "\nbody:", body)
  )lua");
}

TEST_F(WebFetch, EveryStatusIsAnAnswer) {
  expect_script(R"lua(
    for _, code in ipairs({200, 201, 204, 400, 404, 418, 500, 503}) do
      local body, status = web.fetch(base .. "/status/" .. code)
      assert(status == code, tostring(status))
      assert(body == (code == 204 and "" or "status " .. code), body)
    end
    local body, status = web.fetch(base .. "/nowhere")
    assert(body == "not found" and status == 404)
  )lua");
}

TEST_F(WebFetch, PathQueryAndDefaults) {
  expect_script(R"lua(
    local function line2(url) return (web.fetch(url)):match("^[^\n]*\n([^\n]*)") end
    for url, want in pairs({[base] = "/", [base .. "/echo?a=1&b=two"] = "/echo?a=1&b=two",
                            [base .. "/echo?q#frag"] = "/echo?q"}) do
      assert(line2(url) == want, url .. " asked for " .. tostring(line2(url)))
    end
    -- The scheme's letter case does not matter.
    assert(select(2, web.fetch((base:gsub("^http", "HTTP")) .. "/echo")) == 200)
  )lua");
}

TEST_F(WebFetch, MethodsAndBodies) {
  expect_script(R"lua(
    local body, status = web.fetch(base .. "/echo", {method = "PATCH", body = "a\0b\255"})
    assert(status == 200)
    assert(body:find("^PATCH\n"), body)
    assert(body:find("\ncontent-length: 4\n", 1, true), body)
    assert(body:sub(-10) == "\nbody:a\0b\255", body)
    -- A body gets no content type it did not ask for.
    assert(not body:find("\ncontent-type:", 1, true), body)

    body = web.fetch(base .. "/echo", {method = "POST", body = "x=1",
                                       headers = {["Content-Type"] = "text/plain"}})
    assert(body:find("^POST\n") and body:find("\ncontent-type: text/plain\n", 1, true), body)
    assert(body:sub(-9) == "\nbody:x=1")

    -- Methods go out with their letter case unchanged; a POST without a body says so.
    body = web.fetch(base .. "/echo", {method = "post"})
    assert(body:find("^post\n") and body:find("\ncontent-length: 0\n", 1, true), body)
    body = web.fetch(base .. "/echo", {method = "DELETE"})
    assert(body:find("^DELETE\n"), body)
    body = web.fetch(base .. "/echo", {method = "GET", body = "g"})
    assert(body:find("^GET\n") and body:sub(-7) == "\nbody:g", body)

    body, status = web.fetch(base .. "/echo", {method = "HEAD"})
    assert(body == "" and status == 200)
    body, status = web.fetch(base .. "/echo", {method = "HEAD", body = "ignored", timeout = 5})
    assert(body == "" and status == 200, status)
  )lua");
}

TEST_F(WebFetch, HeadersAreSentAsGiven) {
  expect_script(R"lua(
    local body = web.fetch(base .. "/echo", {headers = {
      ["X-Api-Key"] = "k1", ["X-Number"] = 42, ["X-Float"] = 1.5, ["X-Empty"] = "",
      ["User-Agent"] = "Other/1", ["Accept"] = "text/html", ["x-odd_!#$%&'*+-.^`|~"] = "v",
      ["X-Utf8"] = "é"}})
    assert(body:find("\nx-api-key: k1\n", 1, true), body)
    assert(body:find("\nx-number: 42\n", 1, true), body)
    assert(body:find("\nx-float: 1.5\n", 1, true), body)
    assert(body:find("\nx-empty: \n", 1, true), body)
    assert(body:find("\nx-odd_!#$%&'*+-.^`|~: v\n", 1, true), body)
    assert(body:find("\naccept: text/html\n", 1, true), body)
    -- A header of the caller replaces the client's own.
    assert(body:find("\nuser-agent: Other/1\n", 1, true), body)
    assert(not body:find("Vek/5.5.1", 1, true), body)
    -- An empty headers table sends nothing extra.
    assert(select(2, web.fetch(base .. "/echo", {headers = {}})) == 200)
  )lua");
}

// Option and header errors are raised before anything is sent; a URL that would answer
// "could not connect" proves no I/O happened.
TEST_F(WebFetch, OptionErrorsAreRaised) {
  struct Case {
    const char *options;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"{method = 5}", "web.fetch: options.method must be a string"},
      {"{method = ''}", "web.fetch: options.method is empty"},
      {"{method = 'GE T'}", "web.fetch: invalid method 'GE T'"},
      {"{method = 'G3T'}", "web.fetch: invalid method 'G3T'"},
      {"{method = 'GET\\n'}", "web.fetch: invalid method 'GET\n'"},
      {"{body = 5}", "web.fetch: options.body must be a string"},
      {"{body = {}}", "web.fetch: options.body must be a string"},
      {"{timeout = '5'}", "web.fetch: options.timeout must be a number of seconds"},
      {"{timeout = 0}", "web.fetch: options.timeout must be above 0"},
      {"{timeout = -1}", "web.fetch: options.timeout must be above 0"},
      {"{timeout = 0/0}", "web.fetch: options.timeout must be above 0"},
      {"{redirects = 1}", "web.fetch: options.redirects must be true or false"},
      {"{redirects = 'no'}", "web.fetch: options.redirects must be true or false"},
      {"{headers = 'x'}", "web.fetch: options.headers must be a table"},
      {"{headers = {'x'}}", "web.fetch: header names must be strings"},
      {"{headers = {A = true}}", "web.fetch: header 'A' must be a string"},
      {"{headers = {A = {}}}", "web.fetch: header 'A' must be a string"},
      {"{headers = {['Bad Name'] = 'x'}}", "web.fetch: invalid header name 'Bad Name'"},
      {"{headers = {[''] = 'x'}}", "web.fetch: invalid header name ''"},
      {"{headers = {['X:Y'] = 'x'}}", "web.fetch: invalid header name 'X:Y'"},
      {"{headers = {['X\\128'] = 'x'}}", "web.fetch: invalid header name 'X\x80'"},
      {"{headers = {A = 'x\\ny'}}", "web.fetch: header 'A' contains a line break"},
      {"{headers = {A = 'x\\ry'}}", "web.fetch: header 'A' contains a line break"},
      {"{headers = {A = 'x\\0y'}}", "web.fetch: header 'A' contains a line break"},
      // The fields are checked in order: method before body before timeout.
      {"{method = '', body = 5, timeout = 0}", "web.fetch: options.method is empty"},
      {"{body = 5, timeout = 0}", "web.fetch: options.body must be a string"},
  };
  Listener idle;
  for (const Case &c : cases) {
    std::string code = "return select(2, pcall(web.fetch, 'http://127.0.0.1:" + std::to_string(idle.port) +
                       "/', " + c.options + "))";
    ASSERT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), c.message) << c.options;
    lua_settop(L, 0);
  }
  EXPECT_FALSE(idle.connected());
  expect_script(R"lua(
    local ok, e = pcall(web.fetch, base, 5)
    assert(not ok and e:find("bad argument #2", 1, true) and e:find("table expected", 1, true), e)
    ok, e = pcall(web.fetch, {})
    assert(not ok and e:find("bad argument #1", 1, true), e)
    ok, e = pcall(web.fetch)
    assert(not ok and e:find("bad argument #1", 1, true), e)
    -- A script calling it directly gets its own position in front.
    ok, e = pcall(function() web.fetch(base, {method = 1}) end)
    assert(not ok and e:find("^%[string .-%]:%d+: web.fetch: options.method must be a string$"), e)
    -- Options come through ordinary indexing, metamethods included.
    local opts = setmetatable({}, {__index = function(_, k) if k == "method" then return "PUT" end end})
    assert((web.fetch(base .. "/echo", opts)):find("^PUT\n"))
    -- nil options are no options; a number URL is converted.
    assert(select(2, web.fetch(base .. "/echo", nil)) == 200)
  )lua");
}

TEST_F(WebFetch, UrlProblemsAreAnswered) {
  struct Case {
    std::string url;
    const char *message;
  };
  const std::string p = std::to_string(server->http_port);
  const std::vector<Case> cases = {
      {"", "web.fetch: URL is empty or not valid UTF-8"},
      {"http://127.0.0.1/\xff", "web.fetch: URL is empty or not valid UTF-8"},
      {"http://127.0.0.1/\xc0\xaf", "web.fetch: URL is empty or not valid UTF-8"},      // overlong
      {"http://127.0.0.1/\xed\xa0\x80", "web.fetch: URL is empty or not valid UTF-8"},  // surrogate
      {"ftp://127.0.0.1/", "web.fetch: URL must start with http:// or https://"},
      {"file:///etc/passwd", "web.fetch: URL must start with http:// or https://"},
      {"nosuchscheme://127.0.0.1/", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"127.0.0.1:" + p + "/echo", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http://127.0.0.1:" + p + "/a b", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http://127.0.0.1:" + p + "/a\tb", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http://127.0.0.1:" + p + "/a\r\nX: y", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http://127.0.0.1:" + p + std::string("/\0evil", 6), "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http://127.0.0.1:99999/", "web.fetch: invalid URL (it must start with http:// or https://)"},
      {"http:///path", "web.fetch: URL has no host name"},
      {"http://", "web.fetch: URL has no host name"},
      {"http://user:pass@127.0.0.1:" + p + "/", "web.fetch: put logins in an Authorization header, not in the URL (user:pass@...)"},
      {"http://user@127.0.0.1:" + p + "/", "web.fetch: put logins in an Authorization header, not in the URL (user:pass@...)"},
  };
  for (const Case &c : cases) {
    lua_getglobal(L, "web");
    lua_getfield(L, -1, "fetch");
    lua_pushlstring(L, c.url.data(), c.url.size());
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_isnil(L, -2)) << c.url;
    EXPECT_STREQ(lua_tostring(L, -1), c.message) << c.url;
    lua_settop(L, 0);
  }
  expect_script(R"lua(
    local b, e = web.fetch(base .. "/echo", {headers = {X = "\255"}})
    assert(b == nil and e == "web.fetch: headers are not valid UTF-8", e)
  )lua");
}

TEST_F(WebFetch, RedirectPolicy) {
  expect_script(R"lua(
    local to = base .. "/redirect?to=/echo"
    local body, status = web.fetch(to)
    assert(status == 200 and body:find("^GET\n/echo\n"), body)
    body, status = web.fetch(to, {redirects = false})
    assert(status == 302 and body == "moved", body)
    -- A sensitive header switches following off unless the caller chose.
    for _, h in ipairs({"Authorization", "AUTHORIZATION", "proxy-authorization", "Cookie"}) do
      body, status = web.fetch(to, {headers = {[h] = "secret"}})
      assert(status == 302, h)
      body, status = web.fetch(to, {headers = {[h] = "secret"}, redirects = true})
      assert(status == 200, h)
    end
    body, status = web.fetch(to, {headers = {["X-Other"] = "1"}})
    assert(status == 200)
    -- Every 3xx with a location is followed; 303 turns a POST into a GET.
    body, status = web.fetch(base .. "/redirect?code=303&to=/echo", {method = "POST", body = "b"})
    assert(status == 200 and body:find("^GET\n"), body)
    body, status = web.fetch(base .. "/redirect?code=307&to=/echo", {method = "POST", body = "b"})
    assert(status == 200 and body:find("^POST\n") and body:sub(-7) == "\nbody:b", body)
    -- Ten hops are followed, the eleventh is not.
    body, status = web.fetch(base .. "/chain/10")
    assert(status == 200 and body == "end of chain", body)
    body, status = web.fetch(base .. "/chain/11")
    assert(body == nil and status == "web.fetch: redirect failed (waiting for response)", status)
    -- Redirects lead to http and https only.
    for _, target in ipairs({"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) do
      body, status = web.fetch(base .. "/redirect?to=" .. target)
      assert(body == nil and status == "web.fetch: redirect failed (waiting for response)", target .. " " .. status)
    end
  )lua");
}

TEST_F(WebFetch, TimeOuts) {
  expect_script(R"lua(
    local b, e = web.fetch(base .. "/slow?ms=3000", {timeout = 0.3})
    assert(b == nil and e == "web.fetch: timed out (waiting for response)", e)
    b, e = web.fetch(base .. "/stall-body?ms=3000", {timeout = 0.3})
    assert(b == nil and e == "web.fetch: timed out (reading response)", e)
    -- A tiny time-out is at least a millisecond, a huge one is the largest there is.
    b, e = web.fetch(base .. "/slow?ms=500", {timeout = 0.0001})
    assert(b == nil and e:find("^web.fetch: timed out %("), e)
    b, e = web.fetch(base .. "/echo", {timeout = 1e10})
    assert(e == 200, e)
    b, e = web.fetch(base .. "/slow?ms=50", {timeout = 10})
    assert(b == "slow" and e == 200, e)
  )lua");
}

TEST_F(WebFetch, BodyLimitIs16MiB) {
  expect_script(R"lua(
    local body, status = web.fetch(base .. "/large?n=16777216")
    assert(status == 200 and #body == 16777216, status)
    assert(body:sub(1, 26) == "abcdefghijklmnopqrstuvwxyz")
    body, status = web.fetch(base .. "/large?n=16777217")
    assert(body == nil and status == "web.fetch: response is larger than 16 MB", status)
    body, status = web.fetch(base .. "/large?n=40000000")
    assert(body == nil and status == "web.fetch: response is larger than 16 MB", status)
    body = web.fetch(base .. "/large?n=3000001")
    local expect = ("abcdefghijklmnopqrstuvwxyz"):rep(2520)
    assert(#body == 3000001 and body:sub(1, #expect) == expect)
    body = web.fetch(base .. "/large?n=0")
    assert(body == "")
    assert(web.fetch(base .. "/nolength") == "until close")
  )lua");
  EXPECT_EQ(http_testing_open_requests(), 0);
}

TEST_F(WebFetch, NetworkFailuresAreAnswered) {
  int closed_port;
  {
    Listener gone;
    closed_port = gone.port;
  }
  std::string code = "local b, e = web.fetch('http://127.0.0.1:" + std::to_string(closed_port) + "/')\n" +
                     "assert(b == nil and e == 'web.fetch: could not connect (sending request)', e)";
  expect_script(code);
  expect_script(R"lua(
    local b, e = web.fetch(base .. "/close")
    assert(b == nil and e == "web.fetch: connection was reset (waiting for response)", e)
    -- The server keeps working afterwards.
    assert(select(2, web.fetch(base .. "/echo")) == 200)
  )lua");
}

TEST_F(WebFetch, HttpsIsVerified) {
  // Without trusting the test certificate the handshake fails.
  expect_script(R"lua(
    local b, e = web.fetch(sbase .. "/echo")
    assert(b == nil and e == "web.fetch: HTTPS certificate problem (sending request)", e)
  )lua");
  http_testing_set_cafile(server->cert.c_str());
  expect_script(R"lua(
    local body, status = web.fetch(sbase .. "/echo?x=1", {method = "POST", body = "secret"})
    assert(status == 200 and body:find("^POST\n/echo%?x=1\n") and body:sub(-12) == "\nbody:secret", body)
    -- An https redirect to plain http is followed (both are allowed).
    local plain = base .. "/echo"
    body, status = web.fetch(sbase .. "/redirect?to=" .. plain)
    assert(status == 200 and body:find("^GET\n/echo\n"), body)
  )lua");
}

int g_requests_asked = 0;
int refuse_all(lua_State *, void *ud) {
  g_requests_asked++;
  return *static_cast<int *>(ud);
}

// Lets only 127.0.0.1 through, standing in for a public address.
int loopback_one_only(const sockaddr *addr, void *ud) {
  if (addr->sa_family != AF_INET) return 0;
  const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(addr);
  ++*static_cast<int *>(ud);
  return ntohl(a->sin_addr.s_addr) == INADDR_LOOPBACK;
}

TEST_F(WebFetch, PolicyRefusesRequestsBeforeAnyIo) {
  Listener watch;
  int allow = 0;
  WebPolicy p{refuse_all, nullptr, &allow};
  web_set_policy(L, &p);
  std::string url = "'http://127.0.0.1:" + std::to_string(watch.port) + "/'";
  expect_script("local b, e = web.fetch(" + url + ") assert(b == nil and e == 'no', e)");
  EXPECT_EQ(g_requests_asked, 1);
  EXPECT_FALSE(watch.connected());
  // Option errors are still raised first.
  expect_script("assert(not pcall(web.fetch, " + url + ", {method = 1}))");
  EXPECT_EQ(g_requests_asked, 1);
  // Allowed requests go on to the address rule, which keeps this computer out.
  allow = 1;
  expect_script("local b, e = web.fetch(" + url + ")\n" +
                "assert(b == nil and e == 'web.fetch: games can only reach websites on the internet, not this "
                "computer or its network', e)");
  EXPECT_FALSE(watch.connected());
  expect_script(R"lua(
    local b, e = web.fetch("http://localhost:" .. port .. "/echo")
    assert(b == nil and e:find("not this computer", 1, true), e)
    b, e = web.fetch("http://2130706433:" .. port .. "/echo")
    assert(b == nil and e:find("not this computer", 1, true), e)
  )lua");
  // Removing the policy opens the way again.
  web_set_policy(L, nullptr);
  expect_script("assert(select(2, web.fetch(base .. '/echo')) == 200)");
}

TEST_F(WebFetch, PolicyChecksEveryAddressRedirectsIncluded) {
  int asked = 0;
  WebPolicy p{nullptr, loopback_one_only, &asked};
  web_set_policy(L, &p);
  expect_script(R"lua(
    assert(select(2, web.fetch(base .. "/echo")) == 200)
    -- 127.0.0.2 is refused by this filter, so the second hop is never connected to.
    local b, e = web.fetch(base .. "/redirect?to=http://127.0.0.2:" .. port .. "/echo")
    assert(b == nil and e == "web.fetch: games can only reach websites on the internet, not this computer or its network", e)
    -- Not following redirects answers the redirect itself.
    b, e = web.fetch(base .. "/redirect?to=http://127.0.0.2:" .. port .. "/echo", {redirects = false})
    assert(b == "moved" and e == 302)
  )lua");
  EXPECT_GE(asked, 3);
}

// Under a policy the environment's proxy is not used: the address checked is the server's.
TEST_F(WebFetch, PolicyBypassesProxies) {
  Listener proxy;
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port);
  setenv("http_proxy", proxy_url.c_str(), 1);
  int asked = 0;
  WebPolicy p{nullptr, loopback_one_only, &asked};
  web_set_policy(L, &p);
  std::string result = run("assert(select(2, web.fetch(base .. '/echo', {timeout = 5})) == 200)");
  unsetenv("http_proxy");
  EXPECT_EQ(result, "");
  EXPECT_FALSE(proxy.connected());
}

// Script code that reaches the registry (the debug library) can neither replace nor remove the
// host's settings: they are not kept there. Every registry entry with a text key is first
// swapped for a foreign userdata, then removed.
TEST_F(WebFetch, RegistryChangesLeaveTheHostsSettings) {
  int allow = 0;
  WebPolicy p{refuse_all, nullptr, &allow};
  web_set_policy(L, &p);
  const char *tamper[] = {
      R"lua(local r = debug.getregistry()
            for k in pairs(r) do if type(k) == "string" then r[k] = io.stdout end end)lua",
      R"lua(local r = debug.getregistry()
            for k in pairs(r) do if type(k) == "string" then r[k] = nil end end)lua",
  };
  for (const char *t : tamper) {
    expect_script(t);
    expect_script(R"lua(
      local b, e = web.fetch(base .. "/echo")
      assert(b == nil and e == "no", tostring(e))
    )lua");
  }
  web_use_server_form(L);
  for (const char *t : tamper) {
    expect_script(t);
    expect_script(R"lua(
      local b, e = web.fetch(base .. "/echo")
      assert(b == nil and e == "web.fetch is currently available only in Windows builds", tostring(e))
    )lua");
  }
}

TEST_F(WebFetch, ServerFormAnswersWithoutLookingAtArguments) {
  web_use_server_form(L);
  expect_script(R"lua(
    local msg = "web.fetch is currently available only in Windows builds"
    for _, args in ipairs({{base .. "/echo"}, {}, {5, 5}, {base, {method = 1}}}) do
      local a, b, c = web.fetch(table.unpack(args))
      assert(a == nil and b == msg and c == nil, tostring(b))
      assert(select("#", web.fetch(table.unpack(args))) == 2)
    end
  )lua");
}

// Refuses allocations of a megabyte or more, so that the body buffer cannot grow.
void *small_only(void *ud, void *ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  if (nsize >= (1u << 20) && *static_cast<bool *>(ud)) return nullptr;
  return std::realloc(ptr, nsize);
}

// A script error in the middle of a fetch (here: no memory for the body) releases the request
// on its way out, as a finished fetch does.
TEST_F(WebFetch, AnInterruptedRequestIsReleasedAtOnce) {
  bool limit = false;
  lua_State *S = lua_newstate(small_only, &limit, 1);
  luaL_openlibs(S);
  std::string url = "http://127.0.0.1:" + std::to_string(server->http_port) + "/large?n=4000000";
  ASSERT_EQ(http_testing_open_requests(), 0);
  limit = true;
  lua_getglobal(S, "web");
  lua_getfield(S, -1, "fetch");
  lua_pushstring(S, url.c_str());
  EXPECT_EQ(lua_pcall(S, 1, 2, 0), LUA_ERRMEM);
  limit = false;
  lua_settop(S, 0);
  EXPECT_EQ(http_testing_open_requests(), 0);
  // The state goes on working, and a finished fetch leaves nothing open.
  lua_getglobal(S, "web");
  lua_getfield(S, -1, "fetch");
  lua_pushstring(S, url.c_str());
  ASSERT_EQ(lua_pcall(S, 1, 2, 0), LUA_OK);
  EXPECT_EQ(lua_rawlen(S, -2), 4000000u);
  EXPECT_EQ(http_testing_open_requests(), 0);
  lua_close(S);
  EXPECT_EQ(http_testing_open_requests(), 0);
}

TEST(WebAddress, PublicAndPrivateAddresses) {
  struct Case {
    const char *addr;
    int is_public;
  };
  const std::vector<Case> cases = {
      {"8.8.8.8", 1},          {"1.1.1.1", 1},         {"0.0.0.0", 0},         {"0.1.2.3", 0},
      {"10.0.0.1", 0},         {"100.63.255.255", 1},  {"100.64.0.0", 0},      {"100.127.255.255", 0},
      {"100.128.0.0", 1},      {"127.0.0.1", 0},       {"127.255.255.254", 0}, {"169.254.1.1", 0},
      {"172.15.255.255", 1},   {"172.16.0.1", 0},      {"172.31.255.255", 0},  {"172.32.0.0", 1},
      {"192.0.0.8", 0},        {"192.0.1.1", 1},       {"192.168.1.1", 0},     {"198.17.255.255", 1},
      {"198.18.0.1", 0},       {"198.19.255.255", 0},  {"198.20.0.0", 1},      {"223.255.255.255", 1},
      {"224.0.0.1", 0},        {"255.255.255.255", 0}, {"2001:4860::8888", 1}, {"::", 0},
      {"::1", 0},              {"::2", 0},             {"::ffff:8.8.8.8", 1},
      {"::ffff:127.0.0.1", 0}, {"::ffff:10.1.2.3", 0}, {"fc00::1", 0},         {"fdff::1", 0},
      {"fe80::1", 0},          {"febf::1", 0},         {"fec0::1", 1},         {"ff02::1", 0},
      // IPv6 forms that carry an IPv4 address are judged by it. IPv4-compatible, ::/96:
      {"::127.0.0.1", 0},      {"::10.0.0.1", 0},      {"::8.8.8.8", 1},
      // IPv4-translated, ::ffff:0:0:0/96:
      {"::ffff:0:127.0.0.1", 0}, {"::ffff:0:192.168.0.1", 0}, {"::ffff:0:8.8.8.8", 1},
      // NAT64, 64:ff9b::/96 (the last 32 bits); the local-use /48 places it where the network
      // chooses, so all of it is refused:
      {"64:ff9b::7f00:1", 0},  {"64:ff9b::10.0.0.1", 0}, {"64:ff9b::8.8.8.8", 1}, {"64:ff9b:1::8.8.8.8", 0},
      {"64:ff9b:1:ffff::1", 0},
      // 6to4, 2002::/16 with the IPv4 address in bits 16-47: 7f00:0001 is 127.0.0.1,
      // c0a8:0101 is 192.168.1.1, 0808:0808 is 8.8.8.8.
      {"2002:7f00:1::1", 0},   {"2002:c0a8:101::1", 0}, {"2002:808:808::1", 1},
      // Teredo, 2001::/32 with the client's address inverted in the last 32 bits:
      // 80ff:fffe inverted is 7f00:0001 (127.0.0.1), f7f7:f7f7 is 0808:0808 (8.8.8.8),
      // ffff:ffff is 0.0.0.0.
      {"2001:0:4136:e378:8000:63bf:80ff:fffe", 0}, {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", 1},
      {"2001::ffff:ffff", 0},
      // The rest of ::/8 is refused; benchmarking 2001:2::/48 too.
      {"::1:0", 0},            {"0:1::1", 0},          {"ff::1", 0},           {"100::1", 1},
      {"2001:2::1", 0},        {"2001:3::1", 1},
  };
  for (const Case &c : cases) {
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    const sockaddr *sa;
    if (inet_pton(AF_INET, c.addr, &a4.sin_addr) == 1) {
      a4.sin_family = AF_INET;
      sa = reinterpret_cast<const sockaddr *>(&a4);
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, c.addr, &a6.sin6_addr), 1) << c.addr;
      a6.sin6_family = AF_INET6;
      sa = reinterpret_cast<const sockaddr *>(&a6);
    }
    EXPECT_EQ(web_address_public(sa), c.is_public) << c.addr;
    EXPECT_EQ(netaddr_is_public(sa), c.is_public) << c.addr;
  }
  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ(web_address_public(&other), 0);
}

}  // namespace
