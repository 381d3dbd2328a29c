// test_closeself.cpp - A coroutine closing itself (coroutine.close() on the running coroutine)
// from under native frames that clean up after a protected call: the collector's finalizer
// call, the loader, the sandbox, coroutine.wrap's closing and protected calls in between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lauxlib.h"
#include "lgc.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"
#include "runscript.h"
#include "statetest.h"

namespace {

// A state on the counting allocator with every library open: closing it at the end checks
// that nothing leaked.
struct CloseSelf : StateTest {
  void SetUp() override {
    StateTest::SetUp();
    if (HasFatalFailure()) return;
    luaL_openlibs(L);
  }
  void expect_runs(const std::string &code) { EXPECT_EQ(runscript_error(L, code), ""); }
};

TEST_F(CloseSelf, FromAFinalizerTheCollectorKeepsCollecting) {
  expect_runs(R"(
    local co = coroutine.create(function()
      setmetatable({}, {__gc = function() coroutine.close() end})
      collectgarbage()  -- the finalizer runs on this coroutine and closes it
      error("not reached")
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == true and e == nil, tostring(e))
    assert(coroutine.status(co) == "dead")
    -- The collector is no longer "inside a finalizer": a new finalizer runs at the next cycle.
    local ran = false
    setmetatable({}, {__gc = function() ran = true end})
    collectgarbage()
    assert(ran, "the collector stopped")
    assert(collectgarbage("isrunning"))
  )");
  EXPECT_EQ(G(L)->gcstp, 0);
}

TEST_F(CloseSelf, FromAFinalizerDuringAStepTheUsersStopStays) {
  expect_runs(R"(
    collectgarbage("stop")
    local co = coroutine.create(function()
      setmetatable({}, {__gc = function() coroutine.close() end})
      for _ = 1, 100000 do collectgarbage("step") end  -- one of them reaches the finalizer
      error("not reached")
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == true and e == nil, tostring(e))
    assert(collectgarbage("isrunning") == false, "the user's stop was lost")
    collectgarbage("restart")
    assert(collectgarbage("isrunning") == true)
  )");
}

TEST_F(CloseSelf, FromALoadReaderTheParserFreesItsBuffers) {
  // The first piece opens a long string and a local declaration, so that the lexer's buffer and
  // the parser's variable list have grown when the reader closes the coroutine. The leak check
  // of the fixture sees anything left behind.
  expect_runs(R"(
    local pieces = {"local a, b, c = 1, 2, 3 local s = '" .. string.rep("x", 5000), "more"}
    local co = coroutine.create(function()
      local i = 0
      local f = load(function()
        i = i + 1
        if i == 2 then coroutine.close() end
        return pieces[i]
      end)
      error("not reached")
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == true and e == nil, tostring(e))
    -- Loading still works on the main thread afterwards.
    assert(load("return 7")() == 7)
  )");
}

// The collector's test hook stands in for a finalizer: it closes the coroutine from a
// collector step that the parser runs while loadfile has its file open.
int loadfile_fd = -1;        // the descriptor loadfile's file gets
lua_State *loadfile_co = nullptr;
bool loadfile_closed = false;

void loadfile_closer(lua_State *L) {
  if (L == loadfile_co && !loadfile_closed && fcntl(loadfile_fd, F_GETFD) != -1) {
    loadfile_closed = true;
    lua_closethread(L, L);
  }
}

TEST_F(CloseSelf, FromTheParserLoadfileClosesItsFile) {
  char path[] = "/tmp/vek_closeself_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string src;
  for (int i = 0; i < 3000; i++) src += "local function f" + std::to_string(i) + "() return 'text" + std::to_string(i) + "' end\n";
  ASSERT_EQ(write(fd, src.data(), src.size()), (ssize_t)src.size());
  close(fd);
  loadfile_fd = open("/dev/null", O_RDONLY);  // the lowest free descriptor, which fopen takes next
  close(loadfile_fd);
  // A collector that never pauses, so that the parser's collection checks run steps.
  lua_gc(L, LUA_GCPARAM, LUA_GCPPAUSE, 0);
  loadfile_co = lua_newthread(L);
  lua_getglobal(loadfile_co, "loadfile");
  lua_pushstring(loadfile_co, path);
  loadfile_closed = false;
  luaC_testhook = loadfile_closer;
  int nres = 0;
  int status = lua_resume(loadfile_co, L, 1, &nres);
  luaC_testhook = nullptr;
  unlink(path);
  EXPECT_EQ(status, LUA_OK);
  EXPECT_EQ(nres, 0);  // it died in loadfile, with no results
  EXPECT_TRUE(loadfile_closed) << "no collector step ran while the file was open";
  EXPECT_EQ(fcntl(loadfile_fd, F_GETFD), -1) << "the file stayed open";
  loadfile_co = nullptr;
  lua_settop(L, 0);
}

TEST_F(CloseSelf, FromImportedCodeTheSandboxRestoresTheKinds) {
  expect_runs(R"(
    local strmeta = getmetatable("")
    debug.setmetatable(10, {__index = {name = "number"}})
    local nummeta = getmetatable(10)
    function closer() coroutine.close() end
    local co = coroutine.create(function()
      return sandbox('import("func", "closer") closer() return "not reached"')
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == true and e == nil, tostring(e))
    assert(rawequal(getmetatable(""), strmeta), "the string kind kept the sandbox's metatable")
    assert(rawequal(getmetatable(10), nummeta), "the number kind kept the sandbox's metatable")
    assert((10).name == "number")
  )");
}

TEST_F(CloseSelf, FromAHandlerDuringWrapsClosingTheErrorStays) {
  expect_runs(R"(
    local seen = {}
    local f = coroutine.wrap(function()
      local y <close> = setmetatable({}, {__close = function(_, e) seen[#seen + 1] = "y:" .. tostring(e) end})
      local x <close> = setmetatable({}, {__close = function(_, e)
        seen[#seen + 1] = "x:" .. tostring(e)
        coroutine.close()  -- the coroutine is already being closed: this handler just ends
        seen[#seen + 1] = "not reached"
      end})
      error("boom", 0)
    end)
    local ok, e = pcall(f)
    assert(not ok and e == "boom", tostring(e))
    -- x closes first (declared last), then y, both with the error that killed the coroutine.
    assert(table.concat(seen, " ") == "x:boom y:boom", table.concat(seen, " "))
  )");
}

TEST_F(CloseSelf, ProtectedCallsOnTheWayCloseTheirVariablesInOrder) {
  // Each protected call between the closing point and the resume closes its own variables (with
  // no error object) before the ones of the frames below it; nothing catches the closing.
  expect_runs(R"(
    local seen = {}
    local function tbc(name)
      return setmetatable({}, {__close = function(_, e) seen[#seen + 1] = name .. ":" .. tostring(e) end})
    end
    local co = coroutine.create(function()
      local a <close> = tbc("a")
      local ok = pcall(function()
        local b <close> = tbc("b")
        table.sort({3, 2, 1}, function(p, q)  -- a native frame with a call back into scripts
          local c <close> = tbc("c")
          pcall(coroutine.close)
          seen[#seen + 1] = "not reached"
          return p < q
        end)
      end)
      seen[#seen + 1] = "pcall returned " .. tostring(ok)
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == true and e == nil, tostring(e))
    assert(table.concat(seen, " ") == "c:nil b:nil a:nil", table.concat(seen, " "))
    assert(coroutine.status(co) == "dead")
  )");
}

TEST_F(CloseSelf, AFailingCloseOnTheWayBecomesTheResumesError) {
  expect_runs(R"(
    local seen = {}
    local co = coroutine.create(function()
      local a <close> = setmetatable({}, {__close = function(_, e) seen[#seen + 1] = "a:" .. tostring(e) end})
      pcall(function()
        local b <close> = setmetatable({}, {__close = function() error("b failed", 0) end})
        coroutine.close()
      end)
    end)
    local ok, e = coroutine.resume(co)
    assert(ok == false and e == "b failed", tostring(e))
    -- a, closed after b, gets b's error.
    assert(seen[1] == "a:b failed", tostring(seen[1]))
    assert(coroutine.status(co) == "dead")
  )");
}

TEST_F(CloseSelf, AThreadNotRunningUnderAResumeCannotCloseItself) {
  lua_State *T = lua_newthread(L);
  ASSERT_EQ(luaL_loadstring(T, "coroutine.close()"), LUA_OK);
  ASSERT_NE(lua_pcall(T, 0, 0, 0), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(T, -1)).find("cannot close a coroutine that is not running under a resume"),
            std::string::npos)
      << lua_tostring(T, -1);
  lua_settop(L, 0);
}

}  // namespace
