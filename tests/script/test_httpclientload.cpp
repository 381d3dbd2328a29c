// test_httpclientload.cpp - The HTTP client's library is loaded on first use; when it cannot be, requests fail and say why.
#include <gtest/gtest.h>

#include <string>

#include "http.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"

namespace {

// Puts the usual library back however the test ends.
struct UsualLibrary {
  ~UsualLibrary() { http_testing_set_library(nullptr); }
};

// Runs web.fetch on `url` in a fresh state; answers its two results as "nil|message",
// or what went wrong instead.
std::string fetch(const char *url) {
  lua_State *L = luaL_newstate();
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  lua_pop(L, 1);
  luaB_openweb(L);
  luaL_openlibs(L);
  std::string out;
  std::string code = std::string("local b, e = web.fetch('") + url + "') return tostring(b) .. '|' .. tostring(e)";
  if (luaL_dostring(L, code.c_str()) == LUA_OK && lua_isstring(L, -1))
    out = lua_tostring(L, -1);
  else
    out = "script error: " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
  lua_close(L);
  return out;
}

TEST(HttpClientLoad, UnloadableLibraryFailsEveryRequestAndSaysWhy) {
  UsualLibrary restore;
  struct Case {
    const char *library;
    const char *reason;  // part of the loader's own words
  };
  const Case cases[] = {
      {"libvek-no-such-library.so.4", "cannot open shared object file"},
      {"libm.so.6", "curl_global_init"},  // loads, but has none of the functions
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.library);
    http_testing_set_library(c.library);
    EXPECT_EQ(http_client_error(), nullptr);  // nothing was tried yet
    HttpUrl parts;
    EXPECT_EQ(http_split_url("http://127.0.0.1:8080/x", &parts), HTTP_EOTHER);
    int err = HTTP_OK;
    EXPECT_EQ(http_open_session("test", &err), nullptr);
    EXPECT_EQ(err, HTTP_EOTHER);
    // The failure sticks: a second try answers the same without looking again.
    err = HTTP_OK;
    EXPECT_EQ(http_open_session("test", &err), nullptr);
    EXPECT_EQ(err, HTTP_EOTHER);
    ASSERT_NE(http_client_error(), nullptr);
    std::string why = http_client_error();
    EXPECT_EQ(why.rfind(std::string(c.library) + " could not be loaded: ", 0), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A script's request is answered with nil and a message: no script error, no crash.
    std::string answer = fetch("http://127.0.0.1:9/");
    EXPECT_EQ(answer.rfind("nil|web.fetch: reading URL failed (" + std::string(c.library) + " could not be loaded: ", 0), 0u)
        << answer;
  }

  // With the usual library back, the client starts.
  http_testing_set_library(nullptr);
  HttpUrl parts;
  EXPECT_EQ(http_split_url("http://127.0.0.1:8080/x?y", &parts), HTTP_OK);
  EXPECT_EQ(parts.port, 8080);
  EXPECT_EQ(parts.extra, "?y");
  int err = HTTP_EOTHER;
  HttpSession *s = http_open_session("test", &err);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(err, HTTP_OK);
  EXPECT_EQ(http_client_error(), nullptr);
  http_close_session(s);
}

}  // namespace
