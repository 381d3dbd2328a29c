// test_registrytamper.cpp - What script code that reaches the registry (the debug library) can
// do to the runtime's own native records: finalizers kept there, called on values of another
// kind, leave them alone; values of another kind put in the runtime's tables are not taken for
// its records.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "runscript.h"
#include "statetest.h"

namespace {

struct RegistryTamper : LibStateTest {
  void SetUp() override {
    LibStateTest::SetUp();
    if (HasFatalFailure()) return;
    luaL_openlibs(L);
  }
  void expect_runs(const std::string &code) { EXPECT_EQ(runscript_error(L, code), ""); }
};

TEST_F(RegistryTamper, FinalizersInTheRegistryRefuseForeignValues) {
  expect_runs(R"lua(
    -- A web request (refused or failed: no server listens there) and a string larger than the
    -- inline buffer, so that every kind of native record the runtime keeps has been made.
    web.fetch("http://127.0.0.1:1/", {timeout = 2})
    assert(#string.rep("x", 10000) == 10000)
    local called = 0
    for _, mt in pairs(debug.getregistry()) do
      if type(mt) == "table" then
        for _, ev in ipairs({"__gc", "__close"}) do
          local f = rawget(mt, ev)
          if type(f) == "function" then
            for _, v in ipairs({io.stdout, {}, 42}) do
              if getmetatable(v) ~= mt then pcall(f, v) called = called + 1 end
            end
          end
        end
      end
    end
    assert(called > 0)
    assert(io.stdout:write("") == io.stdout, "the file handle was damaged")
    assert(#string.rep("y", 10000) == 10000)
  )lua");
}

TEST_F(RegistryTamper, ForeignValuesInTheLibraryTableAreNotHandles) {
  // A full userdata among the opened native libraries is neither used as one nor closed as one
  // when the state closes (the fixture closes it).
  expect_runs(R"lua(
    local clibs = debug.getregistry()._CLIBS
    assert(type(clibs) == "table")
    clibs[#clibs + 1] = io.stdout
    clibs["/nonexistent/vek_module.so"] = io.stdout
    local f, err = package.loadlib("/nonexistent/vek_module.so", "luaopen_x")
    assert(f == nil and type(err) == "string", tostring(err))
    assert(io.stdout:write("") == io.stdout)
  )lua");
}

}  // namespace
