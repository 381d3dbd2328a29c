// The one table of natives: docs/api.md lists exactly its natives under their areas, and a real
// engine hands the prelude exactly those natives besides its values.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "lua.h"
#include "natives.h"
#include "prelude.h"
#include "startup.h"
#include "state.h"

#ifndef VEK_API_DOC
#define VEK_API_DOC "docs/api.md"
#endif

namespace {

// The native names docs/api.md lists under "## The native table", by the "### " heading they sit
// under: every line "- `name(...`" or "- `name`" of the section. A name listed twice lands twice.
std::multimap<std::string, std::string> documented_natives() {
  std::ifstream in(VEK_API_DOC);
  EXPECT_TRUE(in.good()) << "cannot read " << VEK_API_DOC;
  std::multimap<std::string, std::string> by_area;
  std::string line, area;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## The native table";
      area.clear();
    } else if (inside && line.rfind("### ", 0) == 0) {
      area = line.substr(4);
    } else if (inside && line.rfind("- `", 0) == 0) {
      size_t end = line.find_first_of("(`", 3);
      by_area.emplace(area, line.substr(3, end == std::string::npos ? std::string::npos : end - 3));
    }
  }
  return by_area;
}

// Every native of the table is listed once, under its area's heading; the section lists no name
// the table lacks and no heading that names no area.
TEST(Natives, DocsListEveryNativeUnderItsArea) {
  std::multimap<std::string, std::string> documented = documented_natives();
  ASSERT_FALSE(documented.empty()) << "docs/api.md has no \"## The native table\" section";
  std::map<std::string, std::string> table; // name -> area title
  for (int i = 0; i < engine_native_count; i++)
    table[engine_natives[i].name] = engine_native_area_title(engine_natives[i].area);

  std::set<std::string> titles;
  for (int a = 0; a < NATIVE_AREAS; a++) titles.insert(engine_native_area_title(a));
  std::map<std::string, int> seen;
  for (const auto &[area, name] : documented) {
    EXPECT_TRUE(titles.count(area)) << name << " is listed under \"" << area << "\", which names no area";
    seen[name]++;
    auto it = table.find(name);
    if (it == table.end())
      ADD_FAILURE() << "docs/api.md lists " << name << ", which the table of natives lacks";
    else
      EXPECT_EQ(area, it->second) << name << " is listed under the wrong area";
  }
  for (const auto &[name, area] : table) {
    EXPECT_EQ(seen[name], 1) << name << " (" << area << ") should be listed once in docs/api.md";
  }
}

// The native table of a started engine, as its prelude's setup received it: every function in it
// is the table's native of that name, every native is there, and the rest are the known values.
TEST(Natives, EngineHandsThePreludeExactlyTheTable) {
  const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";
  testing::internal::CaptureStdout();
  int ok = engine_init((dir + "/Empty").c_str(), (dir + "/runtime").c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1);
  lua_State *L = g_engine.L;
  prelude_push(L, "native");
  ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
  int native = lua_gettop(L);

  std::map<std::string, lua_CFunction> want;
  for (int i = 0; i < engine_native_count; i++) {
    EXPECT_NE(engine_natives[i].fn, nullptr) << engine_natives[i].name << " has no function";
    want[engine_natives[i].name] = engine_natives[i].fn;
  }
  const std::set<std::string> values = {"game",  "world",      "Loop",  "runtimeDir", "Instance",
                                        "Vector3", "Color3", "BrickColor", "Enum"};
  std::set<std::string> got_values;
  std::map<std::string, lua_CFunction> got;
  lua_pushnil(L);
  while (lua_next(L, native)) {
    ASSERT_EQ(lua_type(L, -2), LUA_TSTRING);
    std::string key = lua_tostring(L, -2);
    if (lua_iscfunction(L, -1))
      got[key] = lua_tocfunction(L, -1);
    else
      got_values.insert(key);
    lua_pop(L, 1);
  }
  lua_settop(L, native - 1);
  engine_shutdown();

  EXPECT_EQ(got_values, values);
  for (const auto &[name, fn] : got) {
    auto it = want.find(name);
    if (it == want.end())
      ADD_FAILURE() << name << " is registered but is not in the table of natives";
    else
      EXPECT_TRUE(it->second == fn) << name << " is registered with another function than the table's";
  }
  for (const auto &[name, fn] : want) EXPECT_TRUE(got.count(name)) << name << " is missing from the native table";
}

} // namespace
