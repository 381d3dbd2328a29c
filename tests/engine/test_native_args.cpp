// test_native_args.cpp - Every native of the table, and the instance API built on them, called with
// hostile arguments in every position: none may crash, hang or raise anything but a clear error.
//
// The walks read engine_natives[], the class catalog, the property lists and the type tables, so
// a native, class, property or method added later is covered without a change here. They run in a
// started engine on an empty game. NativeArgs grants no permissions: the natives that would reach
// the network (requests, WebSockets, sockets, look-ups, hosting and joining), write saved data or
// open links refuse before they do, so it reaches no address. NativeArgsPermitted grants every
// permission, so those natives go on to check and use their arguments; it hosts, connects and
// looks names up, so CTest runs it alone in a network namespace of its own (engine.native_args_
// permitted), and it skips itself anywhere a network other than loopback is present. No native is
// skipped: none exits the process or waits by design (the debugger natives only answer when a
// debugger is attached, and none is here).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "natives.h"
#include "prelude.h"
#include "perms.h"
#include "props.h"
#include "scratchgame.h"
#include "script_face.h"
#include "startup.h"
#include "state.h"

namespace {

// The hostile values, in the order of their labels. 2^63 is a float one past every integer;
// the huge string is 16 MiB; a Vector3 is a value where natives expect an instance, and a Vector3
// that holds no finite point where they expect a position or a size.
constexpr const char *kHostile[] = {"nil",
                                    "NaN",
                                    "+inf",
                                    "-inf",
                                    "2^63",
                                    "-2^63",
                                    "-1",
                                    "0",
                                    "16 MiB string",
                                    "string with a zero byte",
                                    "table",
                                    "function",
                                    "boolean",
                                    "Vector3",
                                    "Vector3 of NaN",
                                    "Vector3 of infinities",
                                    "destroyed instance"};
constexpr int kHostileCount = (int)(sizeof kHostile / sizeof kHostile[0]);

// Plausible arguments that carry a function past its first checks, so the hostile value reaches
// the later positions: an instance in the world, a number, a class name, a value, a flag, a table
// and a function.
constexpr const char *kFiller[] = {"part", "1", "\"Part\"", "Vector3", "true", "table", "function"};
constexpr int kFillerCount = (int)(sizeof kFiller / sizeof kFiller[0]);

// Seven positions: the six that the native reading most (computePath) reads, and one more.
constexpr int kPositions = 7;

// Builds the two arrays (hostile values, fillers) from the Vector3 type, a part in the world and
// a destroyed part.
constexpr char kValuesChunk[] = R"(
local Vector3, part, dead = ...
local huge = string.rep("x", 16 << 20)
return {nil, 0/0, math.huge, -math.huge, 2^63, math.mininteger, -1, 0, huge, "a\0b", {}, function() end, true,
        Vector3.new(1, 2, 3), Vector3.new(0/0, 0/0, 0/0), Vector3.new(math.huge, -math.huge, 2^63), dead},
       {part, 1, "Part", Vector3.new(1, 2, 3), true, {}, function() end}
)";

// A script's assignment and read of a member, as scripts make them.
constexpr char kMemberChunk[] = "return function(inst, key, value) inst[key] = value local _ = inst[key] end";

// A method called on a new part in the world, destroyed after the call: a method that destroys or
// empties its instance must not take the fillers' part with it, and thousands of parts stacked in
// one place would make each frame's contacts the test's whole cost.
constexpr char kMethodChunk[] = R"(
local method, newPart, drop = ...
return function(...)
  local part = newPart()
  local ok, e = pcall(method, part, ...)
  drop(part)
  if not ok then error(e, 0) end
end
)";

// Pushes a new part named Probe in the world; one result.
int new_part(lua_State *L) {
  Instance *part = inst_create(L, "Part", "Probe");
  set_parent_raw(L, part, g_engine.workspace);
  return 1;
}

// Destroys the instance at 1 unless it is destroyed already.
int drop_part(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  if (!inst->destroyed) inst_destroy(L, inst);
  return 0;
}

struct NativeArgs : ::testing::Test {
  lua_State *L = nullptr;
  int hostile = 0, filler = 0; // registry references of the two arrays
  int devnull = -1;

  void SetUp() override { start(); }

  void start() {
    const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";
    testing::internal::CaptureStdout();
    int ok = engine_init((dir + "/Empty").c_str(), (dir + "/runtime").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    L = g_engine.L;
    ASSERT_NE(g_engine.workspace, nullptr);
    new_part(L);
    new_part(L);
    inst_destroy(L, inst_check(L, -1));
    ASSERT_EQ(luaL_loadbufferx(L, kValuesChunk, sizeof kValuesChunk - 1, "=values", "t"), LUA_OK);
    prelude_push(L, "native");
    ASSERT_EQ(lua_getfield(L, -1, "Vector3"), LUA_TTABLE);
    lua_remove(L, -2);
    lua_pushvalue(L, -4); // the part
    lua_pushvalue(L, -4); // the destroyed part
    ASSERT_EQ(lua_pcall(L, 3, 2, 0), LUA_OK) << lua_tostring(L, -1);
    filler = luaL_ref(L, LUA_REGISTRYINDEX);
    hostile = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 2); // the two parts
    devnull = open("/dev/null", O_WRONLY);
  }
  void TearDown() override {
    if (devnull >= 0) close(devnull);
    engine_shutdown();
  }

  // Every native of the table, then the frame after it runs. A crash or a sanitizer report ends
  // the test program; a hang shows as the test's time-out.
  void walk_natives() {
    for (int i = 0; i < engine_native_count; i++) {
      const EngineNative &native = engine_natives[i];
      lua_pushcfunction(L, native.fn);
      walk(native.name, lua_gettop(L), kPositions, native.area == NATIVE_CONSOLE);
      lua_pop(L, 1);
      engine_step(1.0 / 60);
    }
  }

  void push_from(int ref, int index) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_rawgeti(L, -1, index + 1);
    lua_remove(L, -2);
  }

  // Calls the function at fn with args: args[i] < 0 is nil, else filler args[i]; the position
  // `at` (when >= 0) holds hostile value `value` instead. quiet: its echo to the console goes
  // nowhere. Answers "" when the call works, else the error message, or a text starting
  // "NOT CLEAR" when the error is no message.
  std::string call(int fn, const std::vector<int> &args, int at, int value, bool quiet) {
    int top = lua_gettop(L);
    lua_pushvalue(L, fn);
    for (int i = 0; i < (int)args.size(); i++) {
      if (i == at)
        push_from(hostile, value);
      else if (args[i] < 0)
        lua_pushnil(L);
      else
        push_from(filler, args[i]);
    }
    // The console natives echo their arguments, 16 MiB at a time: keep that out of the test log.
    int saved_out = -1, saved_err = -1;
    if (quiet) {
      fflush(stdout), fflush(stderr);
      saved_out = dup(1), saved_err = dup(2);
      dup2(devnull, 1), dup2(devnull, 2);
    }
    int status = lua_pcall(L, (int)args.size(), 0, 0);
    if (quiet) {
      fflush(stdout), fflush(stderr);
      dup2(saved_out, 1), dup2(saved_err, 2);
      close(saved_out), close(saved_err);
    }
    std::string out;
    if (status != LUA_OK) {
      const char *m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
      out = status != LUA_ERRRUN || !m || !*m ? "NOT CLEAR (status " + std::to_string(status) + ")" : std::string(m);
    }
    lua_settop(L, top);
    return out;
  }

  // The fillers that carry the function at fn furthest: position by position, the first filler
  // with which the call works, else the first with which it fails for a reason other than that
  // position's argument.
  std::vector<int> learn(int fn, int positions, bool quiet) {
    std::vector<int> args(positions, -1);
    for (int p = 0; p < positions; p++) {
      const std::string mine = "#" + std::to_string(p + 1);
      int works = -1, passes = -1;
      for (int f = 0; f < kFillerCount && works < 0; f++) {
        args[p] = f;
        std::string e = call(fn, args, -1, 0, quiet);
        if (e.empty())
          works = f;
        else if (passes < 0 && e.find(mine) == std::string::npos)
          passes = f;
      }
      args[p] = works >= 0 ? works : passes;
    }
    return args;
  }

  static std::string describe(const std::vector<int> &args) {
    std::string s;
    for (int a : args) s += (s.empty() ? "" : ", ") + std::string(a < 0 ? "nil" : kFiller[a]);
    return "(" + s + ")";
  }

  // The function at fn, with nil fillers and with the fillers that carry it furthest, takes each
  // hostile value in each position: the call works or raises an error with a message.
  void walk(const std::string &name, int fn, int positions, bool quiet) {
    std::vector<std::vector<int>> bases = {std::vector<int>(positions, -1), learn(fn, positions, quiet)};
    for (const std::vector<int> &base : bases)
      for (int p = 0; p < positions; p++)
        for (int v = 0; v < kHostileCount; v++) {
          std::string e = call(fn, base, p, v, quiet);
          EXPECT_EQ(e.rfind("NOT CLEAR", 0), std::string::npos)
              << name << describe(base) << " with " << kHostile[v] << " at #" << p + 1 << ": " << e;
        }
  }

  // Calls fn(inst, key, value) with every hostile value; each works or raises an error with a
  // message.
  void assign_each(const std::string &what, int fn, int inst, const char *key) {
    for (int v = 0; v < kHostileCount; v++) {
      int top = lua_gettop(L);
      lua_pushvalue(L, fn);
      lua_pushvalue(L, inst);
      lua_pushstring(L, key);
      push_from(hostile, v);
      int status = lua_pcall(L, 3, 0, 0);
      bool clear = status == LUA_OK || (status == LUA_ERRRUN && lua_type(L, -1) == LUA_TSTRING && *lua_tostring(L, -1));
      EXPECT_TRUE(clear) << what << " " << key << " = " << kHostile[v] << ": status " << status;
      lua_settop(L, top);
    }
  }
};

TEST_F(NativeArgs, EveryNativeTakesEveryBadArgument) { walk_natives(); }

// Whether a network interface other than loopback is up: then this is no network namespace of
// the test's own, and a walk with every permission could reach other machines.
bool network_beyond_loopback() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return true;
  bool beyond = false;
  for (ifaddrs *a = list; a; a = a->ifa_next)
    if (a->ifa_addr && strcmp(a->ifa_name, "lo") != 0) beyond = true;
  freeifaddrs(list);
  return beyond;
}

// The same walk with every permission granted and saved data in a folder of the test's own.
struct NativeArgsPermitted : NativeArgs, ScratchGame {
  void SetUp() override {
    if (network_beyond_loopback()) GTEST_SKIP() << "runs only in a network namespace (engine.native_args_permitted)";
    make("vek_native_args_");
    setenv("VEK_USER_DIR", root.c_str(), 1);
    perms_setup(0, nullptr, nullptr);
    start();
    Instance *setup = engine_service("PlayerSetup");
    ASSERT_NE(setup, nullptr);
    for (const char *name : {"AllowSaveData", "AllowInternet", "AllowLinks", "AllowHosting", "AllowDirect"})
      prop_edit(setup, prop_intern(name))->v[0] = 1;
    perms_load();
    ASSERT_EQ(perms_allowed(), PERM_SAVE | PERM_ASKABLE);
  }
  void TearDown() override {
    NativeArgs::TearDown();
    unsetenv("VEK_USER_DIR");
    remove();
  }
};

TEST_F(NativeArgsPermitted, EveryNativeTakesEveryBadArgument) { walk_natives(); }

// The functions of the type tables the prelude receives (Instance.new, Vector3.new, Color3's and
// BrickColor's constructors ...) and every instance method, called on a new part.
TEST_F(NativeArgs, EveryTypeFunctionAndMethodTakesEveryBadArgument) {
  prelude_push(L, "native");
  int native = lua_gettop(L);
  for (const char *type : {"Instance", "Vector3", "Color3", "BrickColor", "Enum"}) {
    ASSERT_EQ(lua_getfield(L, native, type), LUA_TTABLE) << type;
    int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION)
        walk(std::string(type) + "." + lua_tostring(L, -2), lua_gettop(L), 4, false);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  ASSERT_EQ(luaL_getmetatable(L, VEK_MT_INSTANCE), LUA_TTABLE);
  ASSERT_EQ(lua_getfield(L, -1, "methods"), LUA_TTABLE);
  int methods = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, methods)) {
    std::string name = lua_tostring(L, -2);
    ASSERT_EQ(luaL_loadbufferx(L, kMethodChunk, sizeof kMethodChunk - 1, "=method", "t"), LUA_OK);
    lua_insert(L, -2); // the method after the chunk
    lua_pushcfunction(L, new_part);
    lua_pushcfunction(L, drop_part);
    ASSERT_EQ(lua_pcall(L, 3, 1, 0), LUA_OK) << lua_tostring(L, -1);
    walk("part:" + name, lua_gettop(L), 4, false);
    lua_pop(L, 1);
    engine_step(1.0 / 60);
  }
  lua_settop(L, native - 1);
}

// Every member of every class in the catalog, assigned each hostile value as a script assigns it
// and through the prelude's raw setter (which passes read-only properties), then read back; the
// instance sits in the world and the frame after each class runs with whatever it holds.
TEST_F(NativeArgs, EveryPropertyTakesEveryBadValue) {
  ASSERT_EQ(luaL_loadbufferx(L, kMemberChunk, sizeof kMemberChunk - 1, "=member", "t"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  int assign = lua_gettop(L);
  lua_pushcfunction(L, face_setRaw);
  int set_raw = lua_gettop(L);
  int count = 0;
  const ClassRow *rows = class_list(&count);
  for (int c = 0; c < count; c++) {
    const char *cls = rows[c].name;
    lua_pushcfunction(L, [](lua_State *S) {
      Instance *inst = inst_create(S, lua_tostring(S, 1), nullptr);
      set_parent_raw(S, inst, g_engine.workspace);
      return 1;
    });
    lua_pushstring(L, cls);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << cls << ": " << lua_tostring(L, -1);
    int inst = lua_gettop(L);
    const ClassProps *props = props_for(cls);
    std::vector<const char *> keys = {"Name", "Archivable"};
    for (int i = 0; props && i < props->count; i++) keys.push_back(props->descs[i]->name);
    keys.push_back("Parent"); // last: nil takes the instance out of the world
    for (const char *key : keys) {
      assign_each(cls, assign, inst, key);
      assign_each(cls, set_raw, inst, key);
    }
    engine_step(1.0 / 60);
    lua_settop(L, inst - 1);
  }
  lua_settop(L, assign - 1);
}

} // namespace
