// The editing bridge against the recording test prelude: what each function changes, what it
// refuses, what it calls in the prelude, and its neutral answers once the engine is shut down;
// the calls into the prelude themselves (each kind of typed argument, each call's failure
// handling) and the one chat filter every line, local or another player's, goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "chat.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

namespace {

const std::string dir = std::string(VEK_ENGINE_TEST_DIR) + "/host";

std::vector<std::string> errors;
void keep_error(const char *text) { errors.emplace_back(text); }

// Runs Lua code with the prelude table as its argument; one text result (or "").
std::string with_prelude(const char *code) {
  EXPECT_EQ(luaL_loadstring(g_engine.L, code), LUA_OK) << lua_tostring(g_engine.L, -1);
  lua_rawgeti(g_engine.L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  lua_call(g_engine.L, 1, 1);
  std::string s = lua_isstring(g_engine.L, -1) ? lua_tostring(g_engine.L, -1) : "";
  lua_pop(g_engine.L, 1);
  return s;
}

// The prelude's log of calls since the last clear, joined by "; ".
std::string prelude_joined() { return with_prelude("local P = ... return table.concat(P.log, '; ')"); }
void prelude_clear() { with_prelude("local P = ... P.log = {}"); }

// Replaces a prelude function with Lua code (the prelude table is P in the code).
void prelude_set(const char *name, const char *code) {
  ASSERT_EQ(luaL_loadstring(g_engine.L, code), LUA_OK) << lua_tostring(g_engine.L, -1);
  lua_rawgeti(g_engine.L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  lua_call(g_engine.L, 1, 1);
  lua_rawgeti(g_engine.L, LUA_REGISTRYINDEX, g_engine.ref.prelude);
  lua_insert(g_engine.L, -2);
  lua_setfield(g_engine.L, -2, name);
  lua_pop(g_engine.L, 1);
}

struct BridgeTest : ::testing::Test {
  void SetUp() override {
    errors.clear();
    g_err_hook = keep_error;
    testing::internal::CaptureStdout();
    int ok = engine_init_edit((dir + "/Empty").c_str(), (dir + "/runtime").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    // The calls of the bridge this recording prelude lacks, recorded the same way.
    with_prelude("local P = ... local function note(...) P.log[#P.log + 1] = table.concat({...}, ' ') end "
                 "function P.command(text) note('command', text) end "
                 "function P.styleList() return '' end "
                 "function P.styleSet(inst, key, value) note('styleSet', inst.Name, key, value) end "
                 "function P.reparented(inst) note('reparented', inst.Name) end");
    prelude_clear();
  }
  void TearDown() override {
    engine_shutdown();
    g_err_hook = nullptr;
  }
};

TEST_F(BridgeTest, NewMakesRegistryClassesOrScripts) {
  struct Case {
    const char *cls, *name, *want_class, *want_name;
  } cases[] = {
      {"Part", nullptr, "Part", "Part"},
      {"Folder", "Stuff", "Folder", "Stuff"},
      {"Blorp", nullptr, "Script", "Script"},
      {"Blorp", "Door", "Script", "Door"},
      {nullptr, nullptr, "Script", "Script"},
  };
  for (const Case &c : cases) {
    Instance *inst = studio_new(c.cls, g_engine.svc.replicated, c.name);
    ASSERT_NE(inst, nullptr) << (c.cls ? c.cls : "(null)");
    EXPECT_STREQ(inst->class_name, c.want_class);
    EXPECT_STREQ(inst->name, c.want_name);
    EXPECT_EQ(inst->parent, g_engine.svc.replicated);
  }
  // Parented without events: the prelude heard nothing.
  EXPECT_EQ(prelude_joined(), "");
  Instance *gone = studio_new("Folder", g_engine.workspace, "Gone");
  engine_pin(gone, 1); // a destroyed instance nothing holds may be collected
  studio_destroy(gone);
  EXPECT_EQ(studio_new("Part", nullptr, "X"), nullptr);
  EXPECT_EQ(studio_new("Part", gone, "X"), nullptr);
  EXPECT_EQ(gone->child_count, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BridgeTest, SetParentRefusesWhatWouldBreakTheTree) {
  Instance *model = studio_new("Model", g_engine.workspace, "M");
  Instance *inner = studio_new("Part", model, "Inner");
  Instance *part = studio_new("Part", g_engine.workspace, "P");
  Instance *gone = studio_new("Folder", g_engine.workspace, "Gone");
  engine_pin(gone, 1); // a destroyed instance nothing holds may be collected
  studio_destroy(gone);
  struct Case {
    const char *what;
    Instance *inst, *parent;
  } refused[] = {
      {"model under its own part", model, inner},
      {"model under itself", model, model},
      {"part under the game root", part, g_engine.game},
      {"the game root", g_engine.game, g_engine.workspace},
      {"an internal instance", g_engine.camera, g_engine.svc.replicated},
      {"under a destroyed instance", part, gone},
      {"no parent", part, nullptr},
      {"no instance", nullptr, g_engine.workspace},
  };
  prelude_clear();
  for (const Case &c : refused) {
    Instance *before = c.inst ? c.inst->parent : nullptr;
    EXPECT_EQ(studio_set_parent(c.inst, c.parent), 0) << c.what;
    if (c.inst) {
      EXPECT_EQ(c.inst->parent, before) << c.what;
    }
  }
  EXPECT_EQ(studio_set_parent(part, model), 1);
  EXPECT_EQ(part->parent, model);
  EXPECT_EQ(model->children[1], part);
  EXPECT_EQ(prelude_joined(), ""); // no reparented event
}

TEST_F(BridgeTest, DestroyAndCloneRefusals) {
  Instance *part = studio_new("Part", g_engine.workspace, "P");
  studio_new("Folder", part, "Inside");
  studio_destroy(g_engine.camera);
  studio_destroy(g_engine.game);
  studio_destroy(nullptr);
  EXPECT_FALSE(g_engine.camera->destroyed);
  EXPECT_FALSE(g_engine.game->destroyed);

  Instance *copy = studio_clone(part);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, part);
  EXPECT_EQ(copy->parent, g_engine.workspace);
  EXPECT_STREQ(copy->name, "P");
  ASSERT_EQ(copy->child_count, 1);
  EXPECT_STREQ(copy->children[0]->name, "Inside");
  // Not parented, not in the registry (a service), nothing.
  Instance *loose = studio_new("Part", g_engine.workspace, "Loose");
  ASSERT_EQ(studio_set_parent(loose, g_engine.svc.replicated), 1);
  engine_pin(loose, 1); // a destroyed instance nothing holds may be collected
  studio_destroy(loose); // destroyed: no parent any more
  EXPECT_EQ(studio_clone(loose), nullptr);
  EXPECT_EQ(studio_clone(g_engine.svc.players), nullptr);
  EXPECT_EQ(studio_clone(nullptr), nullptr);

  engine_pin(part, 1); // a destroyed instance nothing holds may be collected

  engine_pin(part, 1);
  studio_destroy(part);
  EXPECT_TRUE(part->destroyed);
  EXPECT_EQ(part->parent, nullptr);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BridgeTest, SetPropStoresForcedAndReportsChanges) {
  Instance *sound = studio_new("Sound", g_engine.workspace, "S");
  engine_set_prop(sound, "Volume", pre_number(0.25));
  EXPECT_EQ(P_num(sound, prop_id("Volume")), 0.25);
  // A read-only property is stored all the same.
  engine_set_prop(sound, "TimeLength", pre_number(12.0));
  EXPECT_EQ(P_num(sound, prop_id("TimeLength")), 12);
  // A property the class lacks is no error; a value of the wrong type is.
  engine_set_prop(sound, "Bogus", pre_number(1.0));
  EXPECT_TRUE(errors.empty());
  engine_set_prop(sound, "Volume", pre_string("loud"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Unable to assign property Volume"), std::string::npos) << errors[0];
  EXPECT_EQ(P_num(sound, prop_id("Volume")), 0.25);
  // No Changed report until a script watches the instance.
  EXPECT_EQ(prelude_joined(), "");
  sound->watch_changed = 1;
  engine_set_prop(sound, "Volume", pre_number(0.5));
  EXPECT_EQ(prelude_joined(), "changed S Volume");
  engine_set_prop(nullptr, "Volume", pre_number(0.5));
}

TEST_F(BridgeTest, SignalsCommandsAndStyles) {
  prelude_set("hasSignal", "local P = ... return function(inst, name) P.log[#P.log + 1] = 'hasSignal ' .. name "
                           "return name == 'Touched' end");
  Instance *part = studio_new("Part", g_engine.workspace, "P");
  // No script ever asked: 0, and the prelude is not asked either.
  EXPECT_EQ(engine_has_signal(part, "Touched"), 0);
  EXPECT_EQ(prelude_joined(), "");
  part->watch_changed = 1;
  EXPECT_EQ(engine_has_signal(part, "Touched"), 1);
  EXPECT_EQ(engine_has_signal(part, "Other"), 0);
  EXPECT_EQ(prelude_joined(), "hasSignal Touched; hasSignal Other");

  EXPECT_EQ(engine_command("print(1)"), 1);
  EXPECT_EQ(engine_command(nullptr), 0);
  prelude_set("command", "return function() error('no such thing', 0) end");
  EXPECT_EQ(engine_command("x"), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "no such thing");

  char buf[8] = "junk";
  EXPECT_EQ(studio_style_list(part, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  prelude_set("styleList", "return function() return 'abcdefghij' end");
  EXPECT_EQ(studio_style_list(part, buf, 4), 1);
  EXPECT_STREQ(buf, "abc");
  prelude_set("styleList", "return function() error('broken') end");
  strcpy(buf, "junk");
  EXPECT_EQ(studio_style_list(part, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(errors.size(), 1u); // a failed style list is not logged

  prelude_clear();
  studio_style_set(part, "", "x");
  studio_style_set(part, nullptr, "x");
  studio_style_set(nullptr, "Color", "x");
  studio_style_set(part, "Color", nullptr);
  studio_style_set(part, "Size", "2");
  EXPECT_EQ(prelude_joined(), "styleSet P Color ; styleSet P Size 2");
}

TEST_F(BridgeTest, CheckCodeGivesTheLineAndTheBareMessage) {
  char msg[256];
  EXPECT_EQ(engine_check_code("local a = 1\nreturn a\n", msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(engine_check_code(nullptr, msg, sizeof msg), -1);
  // The compiler's own message for the same text, to compare the bare form with.
  const char *bad = "local a = 1\na == 2\n";
  ASSERT_NE(luaL_loadbufferx(g_engine.L, bad, strlen(bad), "=script", "t"), LUA_OK);
  std::string full = lua_tostring(g_engine.L, -1);
  lua_pop(g_engine.L, 1);
  ASSERT_EQ(full.rfind("script:2: ", 0), 0u) << full;
  EXPECT_EQ(engine_check_code(bad, msg, sizeof msg), 2);
  EXPECT_EQ(std::string(msg), full.substr(strlen("script:2: ")));
  // Cut to the buffer.
  char small[5];
  EXPECT_EQ(engine_check_code(bad, small, sizeof small), 2);
  EXPECT_EQ(std::string(small), full.substr(strlen("script:2: "), 4));
  // Checking runs nothing.
  EXPECT_EQ(engine_check_code("error('ran')", msg, sizeof msg), -1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BridgeTest, RefsStringsAndCollecting) {
  Instance *ov = studio_new("ObjectValue", g_engine.workspace, "Link");
  Instance *part = studio_new("Part", g_engine.workspace, "P");
  int slot = prop_slot(ov, prop_id("Value"));
  ASSERT_GE(slot, 0);
  studio_set_ref(ov, slot, part);
  EXPECT_EQ(P_inst(ov, prop_id("Value")), part);
  studio_set_ref(ov, -1, nullptr);
  studio_set_ref(ov, ov->prop_list->count, nullptr);
  studio_set_ref(part, 0, ov); // slot 0 of a part is no reference: nothing
  EXPECT_EQ(P_inst(ov, prop_id("Value")), part);
  studio_set_ref(ov, slot, nullptr);
  EXPECT_EQ(P_inst(ov, prop_id("Value")), nullptr);
  EXPECT_EQ(prelude_joined(), "");

  Instance *sv = studio_new("StringValue", g_engine.workspace, "Text");
  studio_set_string(sv, "hello");
  EXPECT_STREQ(sv->str_value, "hello");
  studio_set_string(sv, nullptr);
  EXPECT_STREQ(sv->str_value, "");
  studio_set_string(part, "x");
  EXPECT_EQ(part->str_value, nullptr);
  studio_collect();
  EXPECT_TRUE(errors.empty());
}

// Two engines in one process: creation serials keep counting, and after each shutdown every
// bridge function answers its neutral result without touching anything.
TEST(BridgeShutdownTest, NeutralAfterShutdownAndSerialsKeepCounting) {
  int last_serial = 0;
  for (int round = 0; round < 2; round++) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(engine_init_edit((dir + "/Empty").c_str(), (dir + "/runtime").c_str()), 1);
    testing::internal::GetCapturedStdout();
    Instance *part = studio_new("Part", g_engine.workspace, "P");
    ASSERT_NE(part, nullptr);
    EXPECT_GT(part->serial, last_serial);
    last_serial = part->serial;
    engine_shutdown();

    char buf[16] = "junk";
    Instance *out[2] = {};
    EXPECT_EQ(studio_new("Part", nullptr, "X"), nullptr);
    EXPECT_EQ(engine_service("World"), nullptr);
    EXPECT_EQ(studio_set_parent(nullptr, nullptr), 0);
    EXPECT_EQ(engine_has_signal(nullptr, "Changed"), 0);
    EXPECT_EQ(engine_command("print(1)"), 0);
    EXPECT_EQ(engine_check_code("a ==", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "junk");
    EXPECT_EQ(studio_style_list(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(engine_world_json(), nullptr);
    Instance *none[1] = {nullptr};
    EXPECT_EQ(studio_copy_json(none, 1), nullptr);
    EXPECT_EQ(studio_paste_json("{}", nullptr, out, 2), 0);
    EXPECT_EQ(engine_load_world_json("{}"), 0);
    EXPECT_EQ(engine_save_world(), 0);
    studio_collect();
    engine_call(PRE_STEP, {pre_number(1.0)});
    engine_fire(nullptr, "Changed");
    engine_notify(nullptr, "Name");
  }
}

// The prelude's field `seen`, which the functions the tests below put in the prelude set.
std::string prelude_seen() { return with_prelude("local P = ... return P.seen or '(none)'"); }

// A function that records how many values it got and each one's type and text in P.seen.
const char *recorder = "local P = ... return function(...) local t = {select('#', ...)} "
                       "for i = 1, select('#', ...) do local v = select(i, ...) "
                       "t[#t + 1] = type(v) .. ':' .. (type(v) == 'string' and ('%q'):format(v) or tostring(v)) end "
                       "P.seen = table.concat(t, ' ') return 'r1', 'r2' end";

TEST(PreludeEntries, NamesAreDistinctFieldNames) {
  std::vector<std::string> names;
  for (int e = 0; e < PRE_COUNT; e++) {
    const char *name = prelude_entry_name((PreludeEntry)e);
    ASSERT_NE(name, nullptr) << e;
    EXPECT_NE(std::string(name), "") << e;
    for (const std::string &other : names) EXPECT_NE(other, name);
    names.emplace_back(name);
  }
  EXPECT_STREQ(prelude_entry_name(PRE_SETUP), "setup");
  EXPECT_STREQ(prelude_entry_name(PRE_FIRE_NAMED), "fireNamed");
  EXPECT_STREQ(prelude_entry_name(PRE_MP_FRAME), "mpFrame");
}

TEST_F(BridgeTest, EveryArgumentKindArrivesAsItsScriptValue) {
  lua_State *L = g_engine.L;
  prelude_set("fire", recorder);
  lua_pushliteral(L, "from the registry");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushinteger(L, 41);       // absolute index top - 1
  lua_pushliteral(L, "on top"); // relative -1
  int top = lua_gettop(L);
  const char bytes[] = {'a', 0, 'b'};
  PreludeArg args[] = {pre_nil(),
                       pre_number(3),
                       pre_number(0.5),
                       pre_integer(7),
                       pre_bool(1),
                       pre_bool(0),
                       pre_string("text"),
                       pre_lstring(bytes, 3),
                       pre_string(nullptr),
                       pre_inst(g_engine.workspace),
                       pre_inst(nullptr),
                       pre_enum("NormalId", 1),
                       pre_ref(ref),
                       pre_ref(-2),
                       pre_stack(-1),
                       pre_stack(top - 1)};
  int n = (int)(sizeof args / sizeof args[0]);
  prelude_invoke(L, PRE_FIRE, args, n, 2);
  EXPECT_EQ(prelude_seen(), "16 nil:nil number:3.0 number:0.5 number:7 boolean:true boolean:false string:\"text\" "
                    "string:\"a\\0b\" nil:nil userdata:World nil:nil userdata:Enum.NormalId.Top "
                    "string:\"from the registry\" nil:nil string:\"on top\" number:41");
  // The results are left; the values the call copied stay where they were.
  ASSERT_EQ(lua_gettop(L), top + 2);
  EXPECT_STREQ(lua_tostring(L, -2), "r1");
  EXPECT_STREQ(lua_tostring(L, -1), "r2");
  EXPECT_STREQ(lua_tostring(L, top), "on top");
  lua_settop(L, top - 2);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);

  // prelude_push_arg alone: a negative stack index counts from the top at the push.
  lua_pushliteral(L, "below");
  prelude_push_arg(L, pre_stack(-1));
  EXPECT_STREQ(lua_tostring(L, -1), "below");
  lua_pop(L, 2);
  EXPECT_TRUE(errors.empty());
}

// The three calls against a failing function, a missing one and one that returns.
TEST_F(BridgeTest, EachCallKeepsItsFailureHandlingAndTheStack) {
  lua_State *L = g_engine.L;
  prelude_set("fire", "return function(_, v) if v == 'boom' then error('went boom', 0) end end");
  prelude_set("mpFrame", "return nil"); // a prelude without this entry
  int top = lua_gettop(L);

  // Unprotected: the error reaches the caller's protected call.
  lua_pushcfunction(L, [](lua_State *S) {
    prelude_invoke(S, PRE_FIRE, {pre_nil(), pre_string("boom")});
    return 0;
  });
  ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "went boom");
  lua_pop(L, 1);
  lua_pushcfunction(L, [](lua_State *S) {
    prelude_invoke(S, PRE_MP_FRAME, {pre_number(1)});
    return 0;
  });
  ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("attempt to call a nil value"), std::string::npos);
  lua_pop(L, 1);
  EXPECT_TRUE(errors.empty());

  // Logged: the message becomes a console error line, nothing is left on the stack.
  PreludeArg boom[] = {pre_nil(), pre_string("boom")}, fine[] = {pre_nil(), pre_string("fine")};
  EXPECT_EQ(prelude_invoke_logged(L, PRE_FIRE, boom, 2, 1), 0);
  EXPECT_EQ(lua_gettop(L), top);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "went boom");
  EXPECT_EQ(prelude_invoke_logged(L, PRE_FIRE, fine, 2, 1), 1);
  EXPECT_EQ(lua_gettop(L), top + 1);
  lua_settop(L, top);

  // engine_call: a missing entry is skipped without a line; an error is one line; the stack is
  // left as it was either way.
  errors.clear();
  engine_call(PRE_MP_FRAME, {pre_number(1)});
  EXPECT_TRUE(errors.empty());
  engine_call(PRE_FIRE, {pre_nil(), pre_string("boom")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "went boom");
  EXPECT_EQ(lua_gettop(L), top);
}

TEST(ChatFilter, CleansEveryLineTheSameWay) {
  std::string two_hundred(200, 'x');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"hello", "hello"},
      {"", ""},
      {"     ", ""},
      {"  hi there  ", "hi there"},        // inner spaces stay, ends are trimmed
      {"hi\tthere\r\n", "hithere"},        // control characters are dropped, not turned into spaces
      {"\x01\x1f\x7f", ""},                // nothing left
      {" \t x", " x"},                     // spaces are skipped up to the first other byte, kept or not
      {"a\x7f" "b", "ab"},                 // DEL is a control character too
      {"h\xc3\xa9llo \xe2\x82\xac", "h\xc3\xa9llo \xe2\x82\xac"}, // UTF-8 passes whole
      {two_hundred + "yz", two_hundred},   // cut at 200 bytes
      {"   " + two_hundred, two_hundred},  // leading spaces do not count
      {two_hundred.substr(0, 199) + "   ", two_hundred.substr(0, 199)}, // trimmed after the cut
      {std::string("ab\0cd", 5), "ab"},    // a zero byte ends the line
  };
  for (const Case &c : cases) {
    char out[CHAT_MAX + 1];
    size_t n = chat_filter(c.in.data(), c.in.size(), out);
    EXPECT_EQ(std::string(out, n), c.out) << c.in;
    EXPECT_EQ(strlen(out), n) << c.in;
  }
  char out[CHAT_MAX + 1];
  EXPECT_EQ(chat_filter(nullptr, 5, out), 0u);
  EXPECT_STREQ(out, "");
}

// Another player's line takes the same filter as the local one and reaches the prelude's mpChat
// with the player's id; a line with nothing left after cleaning never reaches it.
TEST_F(BridgeTest, AnotherPlayersLineReachesMpChatCleaned) {
  prelude_set("mpChat", "local P = ... return function(id, text) "
                           "P.seen = (P.seen and P.seen .. '|' or '') .. tostring(id) .. ' ' .. text end");
  const char line[] = "  hi\tthere  ";
  chat_say(3, line, sizeof line - 1);
  chat_say(4, " \x01 ", 3);
  EXPECT_EQ(prelude_seen(), "3.0 hithere");
  EXPECT_TRUE(errors.empty());
}

} // namespace
