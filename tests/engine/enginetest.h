// enginetest.h - The fixture of the engine's instance tests: a leak-checked script state set up
// as the engine sets up its own (value types, instance metatable), with the recording test
// prelude installed and its setup called with the natives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "instance.h"
#include "lualib.h"
#include "prelude.h"
#include "script_face.h"
#include "state.h"
#include "statetest.h"

#ifndef VEK_ENGINE_TEST_DIR
#define VEK_ENGINE_TEST_DIR "tests/engine"
#endif

// Resets the engine globals a test may have set.
inline void enginetest_reset_globals() {
  g_engine.L = nullptr;
  g_engine.game = g_engine.workspace = g_engine.player = nullptr;
  g_engine.gravity = 196.2f;
  g_engine.dedicated = 0;
  g_engine.character = CharacterState{};
  g_engine.ref.prelude = g_engine.ref.instmap = g_engine.ref.pinned = g_engine.ref.types = -2;
}

// Opens the engine's types in L and installs the test prelude; the natives table, the prelude
// and the value constructors become globals N, P, Instance, Vector3, Color3, BrickColor, Enum.
// Answers "" or the failure's message.
inline std::string enginetest_setup(lua_State *L) {
  luaL_openlibs(L);
  g_engine.L = L;
  int top = lua_gettop(L);
  int st = statetest_protected(L, [&] {
    engine_open_types(L);
    lua_setglobal(L, "N");
  });
  if (st != LUA_OK) return lua_tostring(L, -1);
  if (luaL_loadfile(L, VEK_ENGINE_TEST_DIR "/testprelude.vek") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
    return lua_tostring(L, -1);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "P");
  engine_set_prelude(L, -1);
  lua_settop(L, top);
  const char *boot =
      "P.setup(N) Instance, Vector3, Color3, BrickColor, Enum = N.Instance, N.Vector3, N.Color3, "
      "N.BrickColor, N.Enum";
  if (luaL_loadbufferx(L, boot, strlen(boot), "=boot", "t") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
    return lua_tostring(L, -1);
  return "";
}

struct EngineTest : StateTest {
  void SetUp() override {
    StateTest::SetUp();
    std::string e = enginetest_setup(L);
    ASSERT_EQ(e, "");
  }
  void TearDown() override {
    StateTest::TearDown();
    enginetest_reset_globals();
  }

  // Runs code as chunk "t"; answers "" or the error message without its "t:N: " prefix.
  std::string run(const std::string &code, int nresults = 0) {
    int top = lua_gettop(L);
    if (luaL_loadbufferx(L, code.data(), code.size(), "=t", "t") != LUA_OK) return "load: " + str(-1);
    if (lua_pcall(L, 0, nresults, 0) != LUA_OK) {
      std::string m = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
      lua_settop(L, top);
      if (m.rfind("t:", 0) == 0) {
        size_t p = m.find(": ");
        if (p != std::string::npos) m = m.substr(p + 2);
      }
      return m.empty() ? "(empty error)" : m;
    }
    if (nresults == 0) lua_settop(L, top);
    return "";
  }
  // The script must run without error.
  void ok(const std::string &code) { ASSERT_EQ(run(code), "") << code; }
  // The text (tostring) of what code returns; "error: ..." when it fails.
  std::string val(const std::string &code) {
    int top = lua_gettop(L);
    std::string e = run(code, 1);
    if (!e.empty()) return "error: " + e;
    std::string s = luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
    return s;
  }
  // The number code returns.
  double num(const std::string &code) {
    int top = lua_gettop(L);
    std::string e = run(code, 1);
    EXPECT_EQ(e, "") << code;
    double d = e.empty() ? lua_tonumber(L, -1) : -1e300;
    lua_settop(L, top);
    return d;
  }
  // The instance code returns (NULL when it is none).
  Instance *inst(const std::string &code) {
    int top = lua_gettop(L);
    std::string e = run(code, 1);
    EXPECT_EQ(e, "") << code;
    Instance *i = e.empty() ? inst_test(L, -1) : nullptr;
    lua_settop(L, top);
    return i;
  }
  void full_gc() {
    lua_gc(L, LUA_GCCOLLECT);
    lua_gc(L, LUA_GCCOLLECT);
  }
  // Makes a game root with a World under it, as globals game and world (pinned).
  void make_game() {
    ok("game = nil");
    ASSERT_EQ(statetest_protected(L, [&] {
                g_engine.game = inst_create(L, "DataModel", "Game");
                lua_setglobal(L, "game");
                inst_pin(L, g_engine.game, 1);
                g_engine.workspace = inst_create(L, "World", nullptr);
                set_parent_raw(L, g_engine.workspace, g_engine.game);
                lua_setglobal(L, "world");
              }),
              LUA_OK);
  }
};
