// fuzz_undump.cpp - libFuzzer target: the precompiled-chunk loader on arbitrary bytes.
//
// Whatever the input, loading must either fail cleanly or give a function that the dumper
// writes and the loader takes again, reaching the same bytes after one more round. Both
// load modes run: copied, and in place from an aligned buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"

namespace {

int stringwriter(lua_State *, const void *p, size_t sz, void *ud) {
  if (p != nullptr) static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
  return 0;
}

std::string dumptop(lua_State *L) {
  std::string out;
  int top = lua_gettop(L);
  if (lua_dump(L, stringwriter, &out, 0) != 0) std::abort();
  lua_settop(L, top);
  return out;
}

void roundtrip(lua_State *L) {
  std::string once = dumptop(L);
  if (luaL_loadbufferx(L, once.data(), once.size(), "=again", "b") != LUA_OK) std::abort();
  std::string twice = dumptop(L);
  if (luaL_loadbufferx(L, twice.data(), twice.size(), "=again", "b") != LUA_OK) std::abort();
  if (dumptop(L) != twice) std::abort();
  lua_pop(L, 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return 0;
  const char *chunk = reinterpret_cast<const char *>(data);
  if (luaL_loadbufferx(L, chunk, size, "=fuzz", "b") == LUA_OK) roundtrip(L);
  lua_settop(L, 0);
  // In place: the buffer must outlive the functions, so close the state first.
  std::vector<uint64_t> home(size / 8 + 1);
  std::memcpy(home.data(), data, size);
  if (luaL_loadbufferx(L, reinterpret_cast<const char *>(home.data()), size, "=fuzz", "B") == LUA_OK) roundtrip(L);
  lua_close(L);
  return 0;
}
