// statetest.h - The fixtures the script tests share: a state on the counting allocator that must
// give every byte back, and a state made the way programs make theirs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "failalloc.h"
#include "lauxlib.h"
#include "ldo.h"
#include "lobject.h"
#include "lstate.h"
#include "lua.h"

// Runs f() under a recovery point, as the runtime runs protected code. Returns the status that
// reached it (LUA_OK when f returned); on an error the error object is left on the stack.
template <class F>
int statetest_protected(lua_State *L, F &&f) {
  using Fn = std::remove_reference_t<F>; // may be const: the cast back restores it
  return luaD_rawrunprotected(
      L, [](lua_State *, void *ud) { (*static_cast<Fn *>(ud))(); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

// A state with the failing allocator. Closing it at the end of the test must give back every
// byte the allocator handed out, so each test is also a leak check.
struct StateTest : ::testing::Test {
  FailAlloc fa;
  lua_State *L = nullptr;
  unsigned seed = 0x5eed; // the state's hash seed; a fixture may set another before SetUp

  void SetUp() override {
    L = failalloc_newstate(&fa, seed);
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    // SetUp may have failed before the state existed; the leak check holds either way.
    if (L) lua_close(L);
    L = nullptr;
    EXPECT_EQ(fa.in_use, 0u);
  }

  // Closes the state now, for tests of what closing does; TearDown still checks that every
  // byte came back.
  void close_state() {
    lua_close(L);
    L = nullptr;
  }

  // The text of stack slot idx (numbers are converted in place, embedded zeros kept), or
  // "<not a string>" when the value has no text.
  std::string str(int idx) {
    size_t len = 0;
    const char *s = lua_tolstring(L, idx, &len);
    return s ? std::string(s, len) : std::string("<not a string>");
  }
  // The string on top of the stack; the top must be a string.
  std::string top_string() { return std::string(svalue(s2v(L->top.p - 1)), vslen(s2v(L->top.p - 1))); }
  // The bytes the state counts as allocated.
  lu_mem inuse() { return gettotalbytes(G(L)); }
};

// A state as programs make it: the library's allocator, panic and warning functions. No leak
// check here: that allocator keeps no count.
struct LibStateTest : ::testing::Test {
  lua_State *L = nullptr;

  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    if (L) lua_close(L);
    L = nullptr;
  }
};
