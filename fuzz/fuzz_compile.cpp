// fuzz_compile.cpp - libFuzzer target: the source compiler on arbitrary bytes.
//
// Compiling must either fail with a message or give a function; every function the compiler
// makes must pass the chunk loader's verifier after a dump, stripped or not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lauxlib.h"
#include "lua.h"

namespace {

int stringwriter(lua_State *, const void *p, size_t sz, void *ud) {
  if (p != nullptr) static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  lua_State *L = luaL_newstate();
  if (L == nullptr) return 0;
  const char *src = reinterpret_cast<const char *>(data);
  int status = luaL_loadbufferx(L, src, size, "=fuzz", "t");
  if (status == LUA_OK) {
    for (int strip = 0; strip <= 1; strip++) {
      std::string chunk;
      int top = lua_gettop(L);
      if (lua_dump(L, stringwriter, &chunk, strip) != 0) std::abort();
      lua_settop(L, top);
      if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=dumped", "b") != LUA_OK) {
        std::fprintf(stderr, "compiled code refused: %s\n", lua_tostring(L, -1));
        std::abort();
      }
      lua_pop(L, 1);
    }
  } else if (lua_type(L, -1) != LUA_TSTRING) {
    std::abort(); // a failed compile leaves its message
  }
  lua_close(L);
  return 0;
}
