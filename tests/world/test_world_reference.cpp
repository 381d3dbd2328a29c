// test_world_reference.cpp - The native world reader gives what the script reader it replaced
// gave (tests/world/reference/world.vek): on good and faulty texts alike, the same tree with the
// same values (compared through the writer's text of the whole world), the same warnings and the
// same errors. Within one object the old reader reported faults in its table order and the new
// one in the order of the text, so messages are compared as sorted lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "lualib.h"
#include "worldload_gen.h"
#include "worldread.h"
#include "writer.h"

namespace {

std::vector<std::string> seen;
void keep(int level, const char *text) {
  if (level == CON_WARN || level == CON_ERROR) seen.push_back((level == CON_WARN ? "W " : "E ") + std::string(text));
}

struct Outcome {
  std::string answer, world;
  std::vector<std::string> messages;
};

struct ReferenceTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_world_ref_");
    g_con_hook = keep;
  }
  void TearDown() override {
    engine_shutdown();
    g_con_hook = nullptr;
    remove();
  }

  // Starts on an empty world with the given reader, loads text into the containers (or into
  // Shared as a paste) and answers what came of it.
  Outcome run(const std::string &reader, const std::string &text, bool paste) {
    Outcome o;
    scratch_write(runtime + "/prelude.vek", scratch_read(std::string(VEK_WORLD_TEST_DIR) + "/runtime/prelude.vek"));
    scratch_write(runtime + "/world.vek", scratch_read(reader));
    scratch_write(game + "/World.json", "{\"format\": \"vek-world\", \"version\": 1}");
    if (engine_init_edit(game.c_str(), runtime.c_str()) != 1) return o;
    lua_State *L = engine_state();
    const char *targets =
        paste ? "return {Items = G.Shared}"
              : "local T = {} for _, n in ipairs({'World', 'Environment', 'Shared', 'ServerScripts', 'ServerOnly', "
                "'Screens', 'StartingTools', 'Teams', 'Audio', 'Chat', 'PlayerSetup'}) do T[n] = G[n] end "
                "T.PlayerScripts = G.PlayerSetup.PlayerScripts T.CharacterScripts = G.PlayerSetup.CharacterScripts "
                "return T";
    inst_push(L, g_engine.game);
    lua_setglobal(L, "G");
    seen.clear();
    prelude_push_entry(L, PRE_LOAD_WORLD);
    lua_pushlstring(L, text.data(), text.size());
    if (luaL_dostring(L, targets) != LUA_OK || lua_pcall(L, 2, 1, 0) != LUA_OK) {
      o.answer = std::string("raised: ") + lua_tostring(L, -1);
    } else {
      o.answer = lua_toboolean(L, -1) ? "true" : "false";
    }
    lua_settop(L, 0);
    char *w = engine_world_json();
    o.world = w ? w : "";
    free(w);
    o.messages = seen;
    std::sort(o.messages.begin(), o.messages.end());
    engine_shutdown();
    return o;
  }

  void same(const std::string &text, bool paste = false) {
    Outcome old = run(std::string(VEK_WORLD_TEST_DIR) + "/reference/world.vek", text, paste);
    Outcome now = run(std::string(VEK_RUNTIME_DIR) + "/world.vek", text, paste);
    EXPECT_EQ(now.answer, old.answer) << text;
    EXPECT_EQ(now.world, old.world) << text;
    EXPECT_EQ(now.messages, old.messages) << text;
  }
};

TEST_F(ReferenceTest, RichAndGeneratedWorldsLoadAsBefore) {
  same(scratch_read(std::string(VEK_WORLD_TEST_DIR) + "/Rich/World.json"));
  WorldGen gen;
  gen.world(200);
  same(gen.text);
}

// Faulty and unusual texts, one fault kind a row; each row is loaded by both readers.
TEST_F(ReferenceTest, FaultyTextsLoadAsBefore) {
  const std::string head = R"({"format": "vek-world", "version": 1, )";
  const char *const worlds[] = {
      // Items: not objects, arrays, no class, unknown classes, a class text with a zero byte.
      R"("World": [42, [1, 2], {}, {"Name": "NoClass"}, {"ClassName": "Blorp", "Children": [{"ClassName": "Part"}]},
        {"ClassName": "Part\u0000x", "Name": "Zero"}, {"ClassName": null}, {"ClassName": 7, "Name": 8}]})",
      // Names: not texts, empty, longer than 99 bytes, escapes, a zero byte, a surrogate pair and a lone one.
      R"("World": [{"ClassName": "Folder", "Name": 5}, {"ClassName": "Folder", "Name": ""},
        {"ClassName": "Folder", "Name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"ClassName": "Folder", "Name": "tab\there \"q\" \\ \/ \b\f\n\r"}, {"ClassName": "Folder", "Name": "a\u0000b"},
        {"ClassName": "Folder", "Name": "\ud83d\ude00 \ud800x \udc00"}, {"ClassName": "Folder", "Name": null}]})",
      // Part fields: wrong kinds, short arrays, clamps, a field on a non-part, unknown members, repeats.
      R"("World": [{"ClassName": "Part", "Name": "P", "Position": [1, 2], "Size": [0.01, -3, 1e400],
        "Orientation": {"1": 0}, "Color": [300, -5, 127.5], "Transparency": 2, "Reflectance": -1, "Anchored": 1,
        "CanCollide": null, "CastShadow": false, "CanTouch": false, "CanQuery": false, "Massless": true,
        "Locked": true, "Shape": "Wedge", "Bogus": 1, "Color": [1, 2, 3], "Name": "Q"},
        {"ClassName": "Part", "Name": "S", "Shape": "Cylinder", "Size": [], "Position": {}, "Anchored": true},
        {"ClassName": "Folder", "Name": "F", "Position": [1, 2, 3], "Shape": "Ball"}]})",
      // Ids and references: repeats, floats, zero, negatives, missing, a reference to a float Id.
      R"("World": [{"ClassName": "Part", "Name": "A", "Id": 2.0}, {"ClassName": "Part", "Name": "B", "Id": 2},
        {"ClassName": "Part", "Name": "C", "Id": 0}, {"ClassName": "Part", "Name": "D", "Id": 1.5},
        {"ClassName": "Part", "Name": "E", "Id": "3"}, {"ClassName": "Part", "Name": "F", "Id": 12345678901234567890},
        {"ClassName": "Weld", "Name": "W", "Props": {"Part0": {"Ref": 2}, "Part1": {"Ref": 1.5}, "C0": [1, 2]}},
        {"ClassName": "Weld", "Name": "X", "Props": {"Part0": {"Ref": 0}, "Part1": {"Ref": 77}, "Enabled": "no"}},
        {"ClassName": "ObjectValue", "Name": "O", "Props": {"Value": {"Ref": "2"}}},
        {"ClassName": "ObjectValue", "Name": "Y", "Props": {"Value": [2]}},
        {"ClassName": "Model", "Name": "M", "Props": {"PrimaryPart": {"Ref": 12345678901234567890}}}]})",
      // Props: not objects, arrays, unknown and unsaved properties, every value type wrong and right.
      R"("World": [{"ClassName": "Frame", "Name": "F1", "Props": [1, 2]}, {"ClassName": "Frame", "Name": "F2", "Props": 3},
        {"ClassName": "Frame", "Name": "F3", "Props": {"AbsoluteSize": [1, 2], "Size": [0.5, 1, 0.5, 2],
          "AnchorPoint": [0.5], "AutomaticSize": "", "LayoutOrder": 2.5, "Visible": 1, "BackgroundColor3": [1, 2],
          "Rotation": "3", "ZIndex": null, "Position": {"a": 1}}},
        {"ClassName": "ParticleEmitter", "Name": "E", "Props": {"Color": [0, 1, 1, 1, 1, 0, 0], "Size": [0, 1, 0, 1, 2, 0],
          "Lifetime": [3, 1], "Squash": [0, 1], "EmissionDirection": 4, "Texture": 5, "Acceleration": [1, "2", 3]}},
        {"ClassName": "SpawnLocation", "Name": "S", "Props": {"TeamColor": 21.7, "Duration": true}},
        {"ClassName": "SpawnLocation", "Name": "T", "Props": {"TeamColor": "Bright red"}},
        {"ClassName": "CFrameValue", "Name": "C", "Props": {"Value": [1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1]}},
        {"ClassName": "Decal", "Name": "D", "Props": {"Face": "Sideways", "Texture": "a\u0000b", "Material": "Wood"}}]})",
      // Values, files, attributes and tags, right and wrong.
      R"("World": [{"ClassName": "StringValue", "Name": "S", "Value": "x\u0000y"}, {"ClassName": "StringValue", "Name": "T", "Value": 5},
        {"ClassName": "IntValue", "Name": "I", "Value": 2.5}, {"ClassName": "NumberValue", "Name": "N", "Value": true},
        {"ClassName": "BoolValue", "Name": "B", "Value": false}, {"ClassName": "Vector3Value", "Name": "V", "Value": [1, 2]},
        {"ClassName": "Color3Value", "Name": "C", "Value": [255, 0, 510]}, {"ClassName": "ObjectValue", "Name": "O", "Value": 1},
        {"ClassName": "Script", "Name": "Sc", "File": "scripts/a.vek"}, {"ClassName": "Script", "Name": "Up", "File": "../x.vek"},
        {"ClassName": "Folder", "Name": "NoFile", "File": "a.vek"}, {"ClassName": "LocalScript", "Name": "L", "File": 3},
        {"ClassName": "Folder", "Name": "A", "Attributes": {"ok": 1, "s": "t", "b": false, "bad name": 1, "": 2,
          "n": null, "arr": [1], "two": {"Vector3": [1, 2, 3], "Color3": [0, 0, 0]}, "v": {"Vector3": [1, 2]},
          "c": {"Color3": [2, 0.5, -1]}, "bc": {"BrickColor": 21}, "bc2": {"BrickColor": 999}, "bc3": {"BrickColor": "Bright red"},
          "u": {"UDim2": [1, 2, 3, 4]}, "u2": {"UDim": [1]}, "r": {"NumberRange": [1, 2]}, "cf": {"CFrame": [1, 2, 3]},
          "q": {"Quaternion": [1]}, "one": {"1": 2}, "same": {"Vector3": [1, 1, 1], "Vector3": [2, 2, 2]},
          "empty": {}, "ok": 2}, "Tags": ["x", 1, "y", "x", null]},
        {"ClassName": "Folder", "Name": "A2", "Attributes": [1], "Tags": {"a": 1}},
        {"ClassName": "Folder", "Name": "A3", "Attributes": "no", "Tags": {}, "Children": {}},
        {"ClassName": "Folder", "Name": "A4", "Children": {"a": 1}}, {"ClassName": "Folder", "Name": "A5", "Children": 3}]})",
      // Sections and services: not arrays, empty objects, null, unknown sections, Gravity kinds, services faults.
      R"("Gravity": "high", "Bogus": 1, "Screens": {}, "Teams": null, "Audio": {"a": 1},
        "Services": {"World": {"_": 0, "Props": {"Mode2D": true, "Nope": 1}, "x": 2}, "Environment": 3,
        "Shared": {"Props": {}}, "PlayerSetup": {"Props": [1]}},
        "World": [{"ClassName": "Part", "Name": "Kept"}]})",
      R"("Gravity": 12.5, "Services": [1, 2], "World": [], "Environment": [], "Items": null})",
      R"("Gravity": null, "Services": null, "World": [{"ClassName": "Model", "Name": "Deep", "Children": [
        {"ClassName": "Model", "Name": "D2", "Children": [{"ClassName": "Part", "Name": "Leaf", "Id": 1}]},
        {"ClassName": "Weld", "Name": "J", "Props": {"Part0": {"Ref": 1}}}]}]})",
  };
  for (const char *w : worlds) same(head + w);
  // Texts refused whole, and a top value that is an empty array.
  for (const char *t : {"", "[]", "[1]", "null", "{\"format\": \"vek-world\"}", "{\"format\": \"vek-world\", \"version\": 1.0}",
                        "{\"format\": \"vek-world\", \"version\": \"1\"}", "{\"format\": 1, \"version\": 1}",
                        "{\"format\": \"vek-world\", \"version\": 1, \"World\": [}", "{\"a\": 01}", "\"str\"",
                        "{\"format\": \"vek-world\", \"version\": 1} x", "{\"format\": \"vek-world\", \"version\": 1,}"})
    same(t);
}

// A paste links its own items; references to instances it does not carry stay empty quietly.
TEST_F(ReferenceTest, PastesLoadAsBefore) {
  same(R"({"format": "vek-world", "version": 1, "Items": [
    {"ClassName": "Part", "Name": "A", "Id": 7, "Children": [{"ClassName": "Weld", "Name": "W",
      "Props": {"Part0": {"Ref": 7}, "Part1": {"Ref": 8}}}]},
    {"ClassName": "ObjectValue", "Name": "Far", "Props": {"Value": {"Ref": 3}}}, 5]})",
       true);
}

// The reader's own JSON parser gives the very values json.decode gives, or refuses the same
// texts: integers stay integers up to what fits, floats are the nearest double (the shortcut
// for short decimals included), strings decode their escapes alike.
TEST(WorldParser, ReadsEveryValueAsJsonDecode) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L, R"(
    function same(a, b)
      if math.type(a) ~= math.type(b) or type(a) ~= type(b) then return false end
      if type(a) == "number" then return a == b and 1 / a == 1 / b end
      if type(a) ~= "table" then return a == b end
      for k, v in pairs(a) do if not same(v, b[k]) then return false end end
      for k in pairs(b) do if a[k] == nil then return false end end
      return true
    end)"),
            LUA_OK);
  std::string deep(200, '['), deeper(201, '[');
  deep += std::string(200, ']');
  deeper += std::string(201, ']');
  const std::string texts[] = {
      "0", "-0", "-0.0", "0.1", "0.3", "0.7", "1.1", "-2.675", "2.5", "-3.125", "1e2", "1E-7", "1.5e+3", "123456789012345678",
      "1234567890123456789", "12345678901234567890", "-9223372036854775808", "9223372036854775807",
      "0.30000000000000004", "3.141592653589793", "123456789012345.6", "1234567890123456.7", "1e400", "-1e400",
      "0.000001", "100000000000000000000000.5", "[1, 2.0, -0, 4e0]", "01", "1.", ".5", "-", "1e", "+1", "[1,]",
      R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20ac")", R"("\ud83d\ude00 \ud800x \udc00 \ud800\u0041")", R"("\u00")",
      "\"tab\there\"", "\"a\x01\"", R"({"a": 1, "a": 2, "b": [], "c": {}})", "{\"a\" 1}", "{1: 2}", "[1 2]",
      "  {\"k\": [true, false, null]}  ", "nul", "tru", "\"\\x\"", "[] []", "", " ", deep, deeper,
  };
  for (const std::string &t : texts) {
    lua_settop(L, 0);
    lua_getglobal(L, "json");
    lua_getfield(L, 1, "decode");
    lua_pushlstring(L, t.data(), t.size());
    bool decoded = lua_pcall(L, 1, 1, 0) == LUA_OK;
    int want = lua_gettop(L);
    bool took = wr_decode(L, t.data(), t.size()) == 1;
    ASSERT_EQ(took, decoded) << t;
    if (!took) continue;
    lua_getglobal(L, "same");
    lua_pushvalue(L, want);
    lua_pushvalue(L, want + 1);
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
    EXPECT_TRUE(lua_toboolean(L, -1)) << t;
  }
  lua_close(L);
}

} // namespace
