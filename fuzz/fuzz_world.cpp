// fuzz_world.cpp - libFuzzer target: the world reader (engine/worldread.cpp) on arbitrary text.
//
// Each input is first parsed by the reader's own JSON parser and by json.decode: both must take
// or refuse the same texts, and what they take must be the same value (numbers of the same kind
// and value, strings byte for byte, tables with the same entries). Then the input replaces the
// world of a started engine, as the studio's undo does, and the world it leaves must save to text
// the reader takes back. Crashes and sanitizer reports are the rest of the check.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "startup.h"
#include "worldread.h"
#include "writer.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "world reader fault: %s\n", what);
  std::abort();
}

// Whether the values at a and b are the same JSON value (tables compared entry by entry).
bool same(lua_State *L, int a, int b, int depth) {
  a = lua_absindex(L, a);
  b = lua_absindex(L, b);
  int t = lua_type(L, a);
  if (t != lua_type(L, b)) return false;
  if (t == LUA_TNUMBER) {
    if (lua_isinteger(L, a) != lua_isinteger(L, b)) return false;
    if (lua_isinteger(L, a)) return lua_tointeger(L, a) == lua_tointeger(L, b);
    double x = lua_tonumber(L, a), y = lua_tonumber(L, b);
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (t != LUA_TTABLE) return lua_rawequal(L, a, b);
  if (depth > 250) fail("tables nested deeper than the parser allows");
  luaL_checkstack(L, 8, "deep");
  lua_pushnil(L);
  while (lua_next(L, a)) {
    lua_pushvalue(L, -2);
    lua_rawget(L, b);
    bool ok = !lua_isnil(L, -1) && same(L, -2, -1, depth + 1);
    lua_pop(L, 2);
    if (!ok) {
      lua_pop(L, 1);
      return false;
    }
  }
  lua_pushnil(L);
  while (lua_next(L, b)) {
    lua_pushvalue(L, -2);
    lua_rawget(L, a);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (!present) {
      lua_pop(L, 1);
      return false;
    }
  }
  return true;
}

int decode_body(lua_State *L) {
  size_t n = 0;
  const char *s = static_cast<const char *>(lua_touserdata(L, 1));
  n = (size_t)lua_tointeger(L, 2);
  lua_settop(L, 0);
  if (!wr_decode(L, s, n)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -2);
  return 2; // true, the value
}

lua_State *plain = nullptr;

void check_parser(const uint8_t *data, size_t size) {
  lua_State *L = plain;
  lua_settop(L, 0);
  lua_getglobal(L, "json");
  lua_getfield(L, -1, "decode");
  lua_pushlstring(L, reinterpret_cast<const char *>(data), size);
  bool decoded = lua_pcall(L, 1, 1, 0) == LUA_OK;
  int ref = lua_gettop(L);
  lua_pushcfunction(L, decode_body);
  lua_pushlightuserdata(L, const_cast<uint8_t *>(data));
  lua_pushinteger(L, (lua_Integer)size);
  if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
    // Only the state's memory errors may come out of the parser.
    if (!decoded) return;
    fail("the parser raised where json.decode took the text");
  }
  bool took = lua_toboolean(L, ref + 1);
  if (took != decoded) fail(took ? "the parser took a text json.decode refuses" : "the parser refused a text json.decode takes");
  if (took && !same(L, ref, ref + 2, 0)) fail("the parser's value differs from json.decode's");
  lua_settop(L, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  plain = luaL_newstate();
  luaL_openlibs(plain);
  char tmpl[] = "/tmp/vek_fuzz_world_XXXXXX";
  if (!mkdtemp(tmpl)) fail("no scratch folder");
  std::string game = std::string(tmpl) + "/Game";
  mkdir(game.c_str(), 0700);
  FILE *f = fopen((game + "/World.json").c_str(), "w");
  if (!f) fail("no scratch world");
  fputs("{\"format\": \"vek-world\", \"version\": 1}", f);
  fclose(f);
  if (!engine_init_edit(game.c_str(), VEK_RUNTIME_DIR)) fail("the engine did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_parser(data, size);
  std::string text(reinterpret_cast<const char *>(data), size);
  engine_load_world_json(text.c_str());
  char *saved = engine_world_json();
  if (!saved) fail("the world could not be saved");
  if (!engine_load_world_json(saved)) fail("the saved world does not load back");
  free(saved);
  return 0;
}
