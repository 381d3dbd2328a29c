// test_auxlib.cpp - The auxiliary library: argument errors, buffers, references, tracebacks,
// metatables, conversions, loading, results of system calls, warnings and the panic function.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "statetest.h"

namespace {

// Checks the helper layer above the basic C interface, comparing exact messages, return values and
// stack heights. Small native functions call the helpers that may raise and run under lua_pcall,
// which turns the error into text that can be compared. Tests that expect a function's name in a
// message or traceback call load_globals first, since names are looked up in the table of loaded
// modules. Buffer sizes and the captured traceback leave their native functions through g_probe
// and g_traceback. The AuxState tests build their own states, because they examine the warning and
// panic functions that luaL_newstate installs.
struct AuxTest : StateTest {
  // Registers the globals under _LOADED._G, as opening the base library does.
  void load_globals() {
    // Pushes the existing table of loaded modules, or creates and registers it first.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, LUA_GNAME);
    lua_pop(L, 1);
  }
  // Calls global `fname` with the given number of arguments already pushed; answers the
  // error message ("" on success).
  std::string call_global(const char *fname, int nargs) {
    lua_getglobal(L, fname);
    // The arguments are already there, so the function is moved below them: with nargs = 2, a b f
    // becomes f a b.
    lua_insert(L, -(nargs + 1));
    int status = lua_pcall(L, nargs, 0, 0);
    // The message is copied before the stack is cleared, since its text belongs to a string on
    // that stack.
    std::string msg = status == LUA_OK ? "" : str(-1);
    lua_settop(L, 0);
    return msg;
  }
};

int wants_number(lua_State *L) {
  luaL_checknumber(L, 1);
  return 0;
}
int wants_integer(lua_State *L) {
  // Checks the second argument, so the tests also see that the reported position follows the index
  // given here.
  luaL_checkinteger(L, 2);
  return 0;
}
int wants_any(lua_State *L) {
  luaL_checkany(L, 1);
  return 0;
}
int wants_option(lua_State *L) {
  // The list ends with a null pointer, which is how luaL_checkoption knows where to stop. The
  // answer is the position counted from 0.
  static const char *const opts[] = {"one", "two", nullptr};
  lua_pushinteger(L, luaL_checkoption(L, 1, "two", opts));
  return 1;
}
int wants_vec(lua_State *L) {
  luaL_checkudata(L, 1, "Vec");
  return 0;
}
int wants_table(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return 0;
}

} // namespace

TEST_F(AuxTest, ArgumentErrorMessages) {
  load_globals();
  lua_register(L, "num", wants_number);
  lua_register(L, "int", wants_integer);
  lua_register(L, "any", wants_any);
  lua_register(L, "opt", wants_option);
  lua_register(L, "vec", wants_vec);
  lua_register(L, "tab", wants_table);
  // Registering the type also stores "Point" as __name in the metatable, and that is where the
  // "got Point" text below comes from.
  luaL_newmetatable(L, "Point");
  lua_pop(L, 1);

  lua_pushstring(L, "x");
  EXPECT_EQ(call_global("num", 1), "bad argument #1 to 'num' (number expected, got string)");
  // An argument that is absent is reported as "no value", not as nil.
  EXPECT_EQ(call_global("num", 0), "bad argument #1 to 'num' (number expected, got no value)");
  lua_pushinteger(L, 1);
  lua_pushnumber(L, 1.5);
  // 1.5 is a number, so the message speaks of its value rather than its type, unlike the boolean
  // case after it.
  EXPECT_EQ(call_global("int", 2), "bad argument #2 to 'int' (number has no integer representation)");
  lua_pushinteger(L, 1);
  lua_pushboolean(L, 1);
  EXPECT_EQ(call_global("int", 2), "bad argument #2 to 'int' (number expected, got boolean)");
  EXPECT_EQ(call_global("any", 0), "bad argument #1 to 'any' (value expected)");
  lua_pushstring(L, "zz");
  EXPECT_EQ(call_global("opt", 1), "bad argument #1 to 'opt' (invalid option 'zz')");
  lua_pushlightuserdata(L, &fa);
  EXPECT_EQ(call_global("vec", 1), "bad argument #1 to 'vec' (Vec expected, got light userdata)");
  lua_newuserdatauv(L, 4, 0);
  luaL_setmetatable(L, "Point");
  EXPECT_EQ(call_global("vec", 1), "bad argument #1 to 'vec' (Vec expected, got Point)");
  lua_pushinteger(L, 3);
  EXPECT_EQ(call_global("tab", 1), "bad argument #1 to 'tab' (table expected, got number)");

  // The default of an option applies to nil and to an absent argument.
  lua_getglobal(L, "opt");
  lua_pushnil(L);
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
  // "two" stands at position 1 of the option list.
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_settop(L, 0);
}

TEST_F(AuxTest, FunctionsAreNamedFromTheLoadedModules) {
  // A field of a module table: "mod.fn"; unknown functions: "?".
  load_globals();
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_newtable(L);
  lua_pushcfunction(L, wants_number);
  lua_setfield(L, -2, "fn");
  // The module table goes into the loaded table after its field is set; each lua_setfield pops the
  // value it stores.
  lua_setfield(L, -2, "mod");
  lua_pop(L, 1);

  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, "mod");
  lua_getfield(L, -1, "fn");
  lua_pushboolean(L, 0);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  // The name is found by comparing the running function with the fields of the loaded modules, so
  // it carries the module's name before the dot.
  EXPECT_EQ(str(-1), "bad argument #1 to 'mod.fn' (number expected, got boolean)");
  lua_settop(L, 0);

  lua_pushcfunction(L, wants_table); // found nowhere
  lua_pushboolean(L, 0);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "bad argument #1 to '?' (table expected, got boolean)");
}

namespace {
int wants_number_via_call(lua_State *L) {
  // Called through __call: argument 1 is the table that was called.
  luaL_checknumber(L, 1);
  return 0;
}
int checks_second_of_call(lua_State *L) {
  // The caller wrote only "s", but the native function sees it at index 2. The message subtracts
  // the inserted table and reports #1.
  luaL_checknumber(L, 2);
  return 0;
}
} // namespace

TEST_F(AuxTest, ArgumentsInsertedByCallAreExtraArguments) {
  struct Case { lua_CFunction f; const char *want; } cases[] = {
      {wants_number_via_call, "bad extra argument #1 to '?' (number expected, got table)"},
      {checks_second_of_call, "bad argument #1 to '?' (number expected, got string)"},
  };
  for (const Case &c : cases) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, c.f);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushstring(L, "s");
    // The count of 1 covers just the string; the called table is added by the call itself.
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(str(-1), c.want);
    lua_settop(L, 0);
  }
}

namespace {
int overflow_check(lua_State *L) {
  luaL_checkstack(L, 2000000, "too big");
  return 0;
}
int overflow_check_nomsg(lua_State *L) {
  // Without a text, the message stays plain, with no empty parentheses.
  luaL_checkstack(L, 2000000, nullptr);
  return 0;
}
} // namespace

TEST_F(AuxTest, StackChecksAndVersion) {
  lua_pushcfunction(L, overflow_check);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "stack overflow (too big)");
  lua_pushcfunction(L, overflow_check_nomsg);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "stack overflow");
  lua_settop(L, 0);

  luaL_checkversion(L); // must not raise
  // Combines the sizes of integers and floats in one number: 8 * 16 + 8 = 136. luaL_checkversion
  // compares it to detect modules built with other number types.
  EXPECT_EQ(LUAL_NUMSIZES, 136u);
}

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------

namespace {
// Snapshot taken inside build_1025, because the buffer exists only while that function runs.
struct BufferProbe {
  size_t size_at_1024 = 0;
  bool inline_at_1024 = false;
  size_t size_at_1025 = 0;
  int slot_type = -1;
  std::string slot_name;
  bool marked = false;
};
BufferProbe g_probe;

int build_1025(lua_State *L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // luaL_buffinit reserves one stack slot for the buffer, so this is the slot that later holds the
  // box.
  int base = lua_gettop(L);
  // Fills the inline storage to its last byte without growing it.
  for (int i = 0; i < 1024; i++) luaL_addchar(&b, static_cast<char>('a' + i % 26));
  g_probe.size_at_1024 = b.size;
  // The buffer still points at the array inside its own structure, so no memory has been allocated
  // for it.
  g_probe.inline_at_1024 = (b.b == b.init.b);
  // One character more than fits: the contents move into a userdata kept in the reserved slot.
  luaL_addchar(&b, '!');
  g_probe.size_at_1025 = b.size;
  g_probe.slot_type = lua_type(L, base);
  if (luaL_getmetafield(L, base, "__name") == LUA_TSTRING) g_probe.slot_name = lua_tostring(L, -1);
  // luaL_getmetafield leaves the name on the stack, but luaL_pushresult expects the buffer's slot
  // on top, so anything above it has to go first.
  lua_settop(L, base);
  luaL_pushresult(&b);
  return 1;
}

int build_then_fail(lua_State *L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  std::string chunk(64 * 1024, 'z');
  for (int i = 0; i < 16; i++) luaL_addlstring(&b, chunk.data(), chunk.size()); // 1 MiB
  // The buffer is left unfinished on purpose. Its box is a slot to be closed, so the error itself
  // releases the memory.
  return luaL_error(L, "failed after %d bytes", static_cast<int>(luaL_bufflen(&b)));
}

int build_mixed(lua_State *L) {
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, 3);
  std::memcpy(p, "abc", 3);
  // Writing into the prepared area does not change the length; this call counts the three bytes as
  // content.
  luaL_addsize(&b, 3);
  lua_pushinteger(L, 42);
  // Takes the value from the top, converts it to text and pops it, so the buffer's slot is on top
  // again.
  luaL_addvalue(&b);
  lua_pushnumber(L, 0.5);
  luaL_addvalue(&b);
  luaL_addstring(&b, "-");
  std::string big(3000, 'q');
  lua_pushlstring(L, big.data(), big.size());
  luaL_addvalue(&b); // grows while a value sits above the buffer's slot
  p = luaL_prepbuffsize(&b, 5);
  std::memcpy(p, "12345", 5);
  // Counts the five bytes and finishes the string in one step.
  luaL_pushresultsize(&b, 5);
  return 1;
}
} // namespace

TEST_F(AuxTest, BufferMovesIntoABoxPastItsInlineStorage) {
  lua_pushcfunction(L, build_1025);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << str(-1);
  EXPECT_EQ(g_probe.size_at_1024, 1024u);
  EXPECT_TRUE(g_probe.inline_at_1024);
  // Capacity grows by half: 1024 / 2 * 3 = 1536, which is enough for 1025 bytes.
  EXPECT_EQ(g_probe.size_at_1025, 1536u);
  EXPECT_EQ(g_probe.slot_type, LUA_TUSERDATA);
  EXPECT_EQ(g_probe.slot_name, "_UBOX*");
  std::string s = str(-1);
  ASSERT_EQ(s.size(), 1025u);
  EXPECT_EQ(s.substr(0, 3), "abc");
  EXPECT_EQ(s.back(), '!');
  // Just the string is returned; the reserved slot does not reach the caller.
  EXPECT_EQ(lua_gettop(L), 1);

  lua_settop(L, 0);
  lua_pushcfunction(L, build_mixed);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << str(-1);
  EXPECT_EQ(str(-1), "abc420.5-" + std::string(3000, 'q') + "12345");
}

TEST_F(AuxTest, GrownBufferIsFreedWhenAnErrorUnwinds) {
  size_t before = fa.in_use;
  lua_pushcfunction(L, build_then_fail);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "failed after 1048576 bytes");
  // The megabyte went back at once, not at some later collection.
  EXPECT_LT(fa.in_use, before + 64 * 1024);
}

TEST_F(AuxTest, Gsub) {
  // Search and replacement texts are plain, so "." matches only a dot and "%" needs no escape,
  // unlike in the script library's gsub.
  struct Case { const char *s, *p, *r, *want; } cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},       // left to right, no overlap
      {"hello", "xyz", "!", "hello"}, // no match
      {"", "a", "b", ""},
      {"abc", "", "-", "abc"},        // an empty pattern matches nothing
      {"%d%s", "%", "%%", "%%d%%s"},
  };
  for (const Case &c : cases) {
    // The returned pointer belongs to the string just pushed, so it is compared before the pop.
    EXPECT_STREQ(luaL_gsub(L, c.s, c.p, c.r), c.want) << c.s << " / " << c.p;
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

// ---------------------------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------------------------

TEST_F(AuxTest, RegistryReferencesReuseFreedSlots) {
  lua_pushstring(L, "a");
  int r1 = luaL_ref(L, LUA_REGISTRYINDEX);
  EXPECT_EQ(r1, 4) << "slots 1 to 3 of the registry are taken";
  lua_pushstring(L, "b");
  int r2 = luaL_ref(L, LUA_REGISTRYINDEX);
  EXPECT_EQ(r2, 5);
  EXPECT_EQ(lua_gettop(L), 0);
  luaL_unref(L, LUA_REGISTRYINDEX, r1);
  lua_pushstring(L, "c");
  // The freed slot 4 is used again before the table grows.
  EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, 4);
  EXPECT_EQ(str(-1), "c");
  lua_pop(L, 1);

  lua_pushnil(L);
  // Nil needs no storage, so a fixed constant comes back, but the value is popped as usual.
  EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), LUA_REFNIL);
  EXPECT_EQ(lua_gettop(L), 0);
  luaL_unref(L, LUA_REGISTRYINDEX, LUA_REFNIL); // ignored
  luaL_unref(L, LUA_REGISTRYINDEX, LUA_NOREF);
  lua_pushstring(L, "d");
  // The next fresh slot is 6, so neither the nil reference nor the two ignored releases took or
  // freed a slot.
  EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), 6);
}

TEST_F(AuxTest, ReferencesInAPlainTableFreeLastFirst) {
  lua_newtable(L);
  int t = lua_gettop(L);
  std::vector<int> refs;
  for (int i = 0; i < 4; i++) {
    lua_pushinteger(L, i);
    refs.push_back(luaL_ref(L, t));
  }
  // Numbering begins at 2, since slot 1 is kept by the reference mechanism itself.
  EXPECT_EQ(refs, (std::vector<int>{2, 3, 4, 5}));
  luaL_unref(L, t, 3);
  luaL_unref(L, t, 5);
  lua_pushboolean(L, 1);
  // Released slots come back in reverse order: 3 and then 5 were freed, so 5 is handed out first
  // and 3 next. With none left, the following reference takes 6.
  EXPECT_EQ(luaL_ref(L, t), 5);
  lua_pushboolean(L, 1);
  EXPECT_EQ(luaL_ref(L, t), 3);
  lua_pushboolean(L, 1);
  EXPECT_EQ(luaL_ref(L, t), 6);
  lua_rawgeti(L, t, 2);
  // Slot 2 was not released and still holds the first value, 0.
  EXPECT_EQ(lua_tointeger(L, -1), 0);
}

// ---------------------------------------------------------------------------------------------
// Tracebacks
// ---------------------------------------------------------------------------------------------

namespace {
int g_depth_left = 0;
std::string g_traceback;

// Recurses through native calls until the depth is used up, then takes a traceback from level 1.
int recurse(lua_State *L) {
  // Counts itself before testing, so a start value of 6 gives five calls that recurse and a sixth
  // that takes the traceback.
  if (--g_depth_left > 0) {
    lua_getglobal(L, "recurse");
    lua_call(L, 0, 0);
  } else {
    // Level 0 is this function, so starting at 1 leaves it out of the listing.
    luaL_traceback(L, L, "oops", 1);
    g_traceback = lua_tostring(L, -1);
  }
  return 0;
}

std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    // For the last line nl is npos, and the resulting huge length makes substr stop at the end of
    // the text.
    out.push_back(s.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}
} // namespace

TEST_F(AuxTest, TracebacksElideTheMiddleOfDeepStacks) {
  load_globals();
  lua_register(L, "recurse", recurse);
  // levels: how many activations lie from level 1 to the last one.
  struct Case { int levels; int shown; int skipped; } cases[] = {{5, 5, 0}, {22, 22, 0}, {23, 21, 2}, {30, 21, 9}};
  for (const Case &c : cases) {
    g_depth_left = c.levels + 1; // plus the function taking the traceback (level 0)
    lua_getglobal(L, "recurse");
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << str(-1);
    std::vector<std::string> lines = lines_of(g_traceback);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "oops");
    EXPECT_EQ(lines[1], "stack traceback:");
    int shown = 0, skipped = 0;
    // Starts after the message and the heading.
    for (size_t i = 2; i < lines.size(); i++) {
      if (lines[i] == "\t[C]: in function 'recurse'") {
        shown++;
      } else {
        int n = 0;
        // sscanf answers 1 only if the number was read, so a line of any other form fails here.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "\t...\t(skipping %d levels)", &n), 1) << lines[i];
        EXPECT_EQ(i, 2u + 10u) << "the skip line follows the first ten levels";
        skipped = n;
      }
    }
    EXPECT_EQ(shown, c.shown) << c.levels;
    EXPECT_EQ(skipped, c.skipped) << c.levels;
  }
}

namespace {
int traceback_handler(lua_State *L) {
  // The handler runs before the stack unwinds, so the failing functions are still visible. Level 1
  // leaves the handler itself out.
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}
} // namespace

TEST_F(AuxTest, TracebacksOfScriptFunctions) {
  std::string deep = "deep:2: attempt to call a nil value (local 'x')\nstack traceback:\n\tdeep:2: in upvalue 'rec'\n";
  for (int i = 0; i < 9; i++) deep += "\tdeep:3: in upvalue 'rec'\n";
  deep += "\t...\t(skipping 9 levels)\n";
  for (int i = 0; i < 9; i++) deep += "\tdeep:3: in upvalue 'rec'\n";
  deep += "\tdeep:3: in local 'rec'\n\tdeep:5: in main chunk";
  // The parentheses around rec(n - 1) prevent a tail call, so each activation stays on the stack.
  // In the second script mid does make a tail call: its frame is replaced by that of bottom, and
  // only the "(...tail calls...)" note remains.
  struct Case { const char *name; const char *src; std::string want; } cases[] = {
      // 29 activations of rec and the main chunk: 30 levels from level 1.
      {"=deep",
       "local function rec(n)\n"
       "  if n == 0 then local x = nil; x() end\n"
       "  return (rec(n - 1))\n"
       "end\n"
       "rec(28)\n",
       deep},
      {"=tail",
       "local function bottom() local x; x() end\n"
       "local function mid() return bottom() end\n"
       "mid()\n",
       "tail:1: attempt to call a nil value (local 'x')\nstack traceback:\n"
       "\ttail:1: in function <tail:1>\n\t(...tail calls...)\n\ttail:3: in main chunk"},
  };
  for (const Case &c : cases) {
    lua_pushcfunction(L, traceback_handler);
    ASSERT_EQ(luaL_loadbufferx(L, c.src, std::strlen(c.src), c.name, "t"), LUA_OK) << str(-1);
    // The handler was pushed first, so index 1 names it.
    ASSERT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_EQ(str(-1), c.want) << c.name;
    lua_settop(L, 0);
  }
}

TEST_F(AuxTest, TracebackOfAnotherThreadAndWithoutMessage) {
  lua_State *co = lua_newthread(L);
  // The fresh thread has no active function and there is no message, so only the heading is
  // produced.
  luaL_traceback(L, co, nullptr, 0);
  EXPECT_EQ(str(-1), "stack traceback:");
}

// ---------------------------------------------------------------------------------------------
// Metatables, conversions, modules
// ---------------------------------------------------------------------------------------------

namespace {
int tostring_meta(lua_State *L) {
  lua_pushstring(L, "<pt>");
  return 1;
}
int tostring_bad(lua_State *L) {
  lua_newtable(L);
  return 1;
}
int tostring_number(lua_State *L) {
  lua_pushinteger(L, 12);
  return 1;
}
int tolstring_of_arg(lua_State *L) {
  luaL_tolstring(L, 1, nullptr);
  return 1;
}
} // namespace

TEST_F(AuxTest, ToStringOfEveryKindOfValue) {
  lua_pushnil(L);
  lua_pushboolean(L, 0);
  lua_pushinteger(L, -3);
  lua_pushnumber(L, 100.0);
  lua_pushstring(L, "s");
  struct Case { int idx; const char *want; } cases[] = {{1, "nil"}, {2, "false"}, {3, "-3"}, {4, "100.0"}, {5, "s"}};
  for (const Case &c : cases) {
    // Reset for each case, so the length checked was written by this conversion.
    size_t len = 0;
    EXPECT_STREQ(luaL_tolstring(L, c.idx, &len), c.want);
    EXPECT_EQ(len, std::strlen(c.want));
    lua_pop(L, 1);
  }
  // luaL_tolstring pushes a new string and leaves its argument alone, unlike lua_tolstring, which
  // converts the slot.
  EXPECT_EQ(lua_type(L, 4), LUA_TNUMBER) << "the original stays a number";

  lua_newtable(L);
  std::string t = luaL_tolstring(L, -1, nullptr);
  // The address after the prefix differs between runs, so only the beginning is compared.
  EXPECT_EQ(t.rfind("table: ", 0), 0u) << t;
  lua_pop(L, 2);

  luaL_newmetatable(L, "Point");
  lua_pop(L, 1);
  lua_newuserdatauv(L, 1, 0);
  luaL_setmetatable(L, "Point");
  std::string u = luaL_tolstring(L, -1, nullptr);
  // The type's registered name takes the place of "userdata".
  EXPECT_EQ(u.rfind("Point: ", 0), 0u) << u;
  lua_pop(L, 2);

  // A number counts as a string result because it converts to one, while a table raises the error.
  struct Meta { lua_CFunction f; int status; const char *want; } metas[] = {
      {tostring_meta, LUA_OK, "<pt>"}, {tostring_number, LUA_OK, "12"},
      {tostring_bad, LUA_ERRRUN, "'__tostring' must return a string"}};
  for (const Meta &m : metas) {
    lua_pushcfunction(L, tolstring_of_arg);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, m.f);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), m.status);
    EXPECT_EQ(str(-1), m.want);
    // Keeps the five values pushed at the start and drops the result or the error message.
    lua_settop(L, 5);
  }
}

TEST_F(AuxTest, UserdataTypesAndMetafields) {
  EXPECT_EQ(luaL_newmetatable(L, "Vec"), 1);
  EXPECT_EQ(luaL_newmetatable(L, "Vec"), 0) << "the second call finds the first table";
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_getfield(L, -1, "__name");
  EXPECT_EQ(str(-1), "Vec");
  lua_settop(L, 0);

  void *block = lua_newuserdatauv(L, 8, 0);
  EXPECT_EQ(luaL_testudata(L, 1, "Vec"), nullptr) << "no metatable yet";
  luaL_setmetatable(L, "Vec");
  EXPECT_EQ(luaL_testudata(L, 1, "Vec"), block);
  // Nothing is registered under "Other", and such a name simply gives no match, without an error.
  EXPECT_EQ(luaL_testudata(L, 1, "Other"), nullptr);
  EXPECT_EQ(lua_gettop(L), 1);

  EXPECT_EQ(luaL_getmetafield(L, 1, "__name"), LUA_TSTRING);
  EXPECT_EQ(str(-1), "Vec");
  lua_pop(L, 1);
  EXPECT_EQ(luaL_getmetafield(L, 1, "__missing"), LUA_TNIL);
  EXPECT_EQ(lua_gettop(L), 1) << "nothing pushed for a missing field";
  lua_pushinteger(L, 1);
  EXPECT_EQ(luaL_getmetafield(L, 2, "__name"), LUA_TNIL);
  // Numbers have no metatable here, so nothing is called or pushed.
  EXPECT_EQ(luaL_callmeta(L, 2, "__tostring"), 0);
}

namespace {
int g_opened = 0;
int open_mod(lua_State *L) {
  g_opened++;
  lua_newtable(L);
  lua_pushstring(L, lua_tostring(L, 1)); // the module's name is its argument
  lua_setfield(L, -2, "name");
  return 1;
}
int plus_upvalue(lua_State *L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + lua_tointeger(L, lua_upvalueindex(1)));
  return 1;
}
} // namespace

TEST_F(AuxTest, ModulesAndFunctionTables) {
  g_opened = 0;
  luaL_requiref(L, "mymod", open_mod, 1);
  // The module is already in the loaded table, so open_mod is not called again and the same table
  // is pushed.
  luaL_requiref(L, "mymod", open_mod, 0);
  EXPECT_EQ(g_opened, 1) << "opened once";
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_getfield(L, -1, "name");
  EXPECT_EQ(str(-1), "mymod");
  lua_getglobal(L, "mymod");
  // The first call asked for a global with its last argument; slot 1 still holds the module from
  // that call.
  EXPECT_TRUE(lua_rawequal(L, -1, 1));
  lua_settop(L, 0);

  lua_newtable(L);
  EXPECT_EQ(luaL_getsubtable(L, 1, "sub"), 0);
  // The answer tells whether the field was already a table: 0 when it had to be created, 1 when it
  // was found.
  EXPECT_EQ(luaL_getsubtable(L, 1, "sub"), 1);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 1);

  // An entry without a function stores false under its name, reserving the field. The pair of
  // nulls ends the list.
  static const luaL_Reg funcs[] = {{"plus", plus_upvalue}, {"placeholder", nullptr}, {nullptr, nullptr}};
  lua_pushinteger(L, 100);
  // Takes the one value above the table as an upvalue for the functions it registers, then pops
  // it.
  luaL_setfuncs(L, funcs, 1);
  EXPECT_EQ(lua_gettop(L), 1) << "the upvalues are popped";
  EXPECT_EQ(lua_getfield(L, 1, "placeholder"), LUA_TBOOLEAN);
  lua_pop(L, 1);
  lua_getfield(L, 1, "plus");
  lua_pushinteger(L, 5);
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << str(-1);
  EXPECT_EQ(lua_tointeger(L, -1), 105);
}

TEST_F(AuxTest, ResultsOfSystemCalls) {
  // luaL_fileresult reads errno, so it is set immediately before the call.
  errno = ENOENT;
  EXPECT_EQ(luaL_fileresult(L, 0, "data.txt"), 3);
  EXPECT_TRUE(lua_isnil(L, -3));
  EXPECT_EQ(str(-2), std::string("data.txt: ") + std::strerror(ENOENT));
  EXPECT_EQ(lua_tointeger(L, -1), ENOENT);
  lua_settop(L, 0);
  errno = 0;
  EXPECT_EQ(luaL_fileresult(L, 0, nullptr), 3);
  EXPECT_EQ(str(-2), "(no extra info)");
  lua_settop(L, 0);
  // Success gives the single value true; the file name is not used.
  EXPECT_EQ(luaL_fileresult(L, 1, "x"), 1);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_settop(L, 0);

  // On POSIX systems a wait status keeps the exit code in bits 8 to 15 and the signal in the low
  // bits. So 3 << 8 = 768 decodes to exit code 3, and 9 to signal 9.
  struct Case { int stat; bool ok; const char *what; int code; } cases[] = {
      {0, true, "exit", 0},
      {3 << 8, false, "exit", 3}, // a wait status: exit code 3
      {9, false, "signal", 9},    // killed by signal 9
  };
  for (const Case &c : cases) {
    // A nonzero status with errno set is treated as a failed system call, so an old error would
    // hide the decoding tested here.
    errno = 0;
    EXPECT_EQ(luaL_execresult(L, c.stat), 3);
    EXPECT_EQ(lua_toboolean(L, -3), c.ok) << c.stat;
    EXPECT_EQ(str(-2), c.what) << c.stat;
    EXPECT_EQ(lua_tointeger(L, -1), c.code) << c.stat;
    lua_settop(L, 0);
  }
  errno = EACCES;
  EXPECT_EQ(luaL_execresult(L, -1), 3);
  // With errno set, -1 means that the command could not be run at all, and the answer has the form
  // of a failed file operation.
  EXPECT_EQ(str(-2), std::strerror(EACCES));
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

TEST_F(AuxTest, FileProblemsAreReportedNotRaised) {
  EXPECT_EQ(luaL_loadfilex(L, "/nonexistent/dir/x.vek", nullptr), LUA_ERRFILE);
  EXPECT_EQ(str(-1), std::string("cannot open /nonexistent/dir/x.vek: ") + std::strerror(ENOENT));
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  // luaL_loadstring accepts text only, so the escape byte at the start is refused without decoding
  // what follows.
  EXPECT_EQ(luaL_loadstring(L, "\x1bVek binary"), LUA_ERRSYNTAX);
  EXPECT_EQ(str(-1), "attempt to load a binary chunk (mode is 't')");
}

namespace {
std::string write_temp(const std::string &name, const std::string &bytes) {
  std::string path = ::testing::TempDir() + name;
  // Binary mode keeps the bytes exactly as given, which precompiled chunks need.
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}
} // namespace

TEST_F(AuxTest, FilesWithMarkAndCommentLineKeepTheirLineNumbers) {
  std::string path = write_temp("vek_aux_bom.vek", "\xEF\xBB\xBF#!/usr/bin/env vek\nlocal x = 1\nlocal y = x .. {}\n");
  ASSERT_EQ(luaL_loadfilex(L, path.c_str(), nullptr), LUA_OK) << str(-1);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  std::string msg = str(-1);
  // Searched for rather than compared whole, because the message starts with a path that depends
  // on the temporary directory.
  EXPECT_NE(msg.find(":3: attempt to concatenate a table value"), std::string::npos) << msg;
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// States made by the library: warnings and the panic function
// ---------------------------------------------------------------------------------------------

TEST(AuxState, WarningsAreOnFromTheStart) {
  lua_State *L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  ::testing::internal::CaptureStderr();
  lua_warning(L, "first", 0);
  // A single-piece message that begins with '@' controls the warning system and is not printed.
  // "hidden" is therefore swallowed until "@on" arrives.
  lua_warning(L, "@off", 0);
  lua_warning(L, "hidden", 0);
  lua_warning(L, "@on", 0);
  lua_warning(L, "a", 1);
  lua_warning(L, "@off", 1); // a continued piece is never a control message
  lua_warning(L, "c", 0);
  // An unknown control message is ignored, so it adds nothing to the output.
  lua_warning(L, "@unknown", 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Lua warning: first\nLua warning: a@offc\n");
  lua_close(L);
}

TEST(AuxState, UnprotectedErrorsReachThePanicFunction) {
  // In this style the child process runs the test anew instead of continuing from a fork, which is
  // the dependable choice when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no protected call to return to, lua_error ends in the panic function and the process
  // aborts, so this has to happen in a child process. The expected text is a regular expression,
  // hence the escaped parentheses.
  EXPECT_DEATH(
      {
        lua_State *L = luaL_newstate();
        lua_pushstring(L, "boom");
        lua_error(L);
      },
      "PANIC: unprotected error in call to Lua API \\(boom\\)");
}

namespace {
int write_to_string(lua_State *L, const void *p, size_t sz, void *ud) {
  (void)L;
  // Chunks contain zero bytes and arrive in pieces, so each piece is appended with its explicit
  // size.
  static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
  return 0;
}
} // namespace

TEST_F(AuxTest, PrecompiledFilesLoadInBinaryMode) {
  const char *src = "return 40 + 2";
  ASSERT_EQ(luaL_loadstring(L, src), LUA_OK) << str(-1);
  std::string chunk;
  ASSERT_EQ(lua_dump(L, write_to_string, &chunk, 0), 0);
  lua_settop(L, 0);
  ASSERT_FALSE(chunk.empty());
  EXPECT_EQ(chunk[0], '\x1b');

  // A first line starting with '#' is skipped before the chunk itself.
  for (const std::string &prefix : {std::string(), std::string("#!/usr/bin/env vekrun\n")}) {
    // The '#' line is plain text placed before binary data, so the loader has to skip it before it
    // can recognize the escape byte.
    std::string path = write_temp("vek_aux_bin.vekc", prefix + chunk);
    ASSERT_EQ(luaL_loadfilex(L, path.c_str(), "b"), LUA_OK) << str(-1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << str(-1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_settop(L, 0);
    // The same file is refused in text mode, with and without the '#' line, so the kind is judged
    // after the skip.
    EXPECT_EQ(luaL_loadfilex(L, path.c_str(), "t"), LUA_ERRSYNTAX);
    EXPECT_EQ(str(-1), "attempt to load a binary chunk (mode is 't')");
    lua_settop(L, 0);
    std::remove(path.c_str());
  }
  lua_pushinteger(L, 1);
  // The integer on top is not a function, so the answer is 1.
  EXPECT_EQ(lua_dump(L, write_to_string, &chunk, 0), 1) << "only script functions can be written";
}

namespace {
int len_float(lua_State *L) {
  lua_pushnumber(L, 2.5);
  return 1;
}
int len_of_arg(lua_State *L) {
  // luaL_len honours __len but returns a C integer, so it has to raise an error when the length
  // cannot be one.
  lua_pushinteger(L, luaL_len(L, 1));
  return 1;
}
} // namespace

TEST_F(AuxTest, LengthMustBeAnInteger) {
  lua_pushcfunction(L, len_of_arg);
  lua_pushstring(L, "abcd");
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 4);
  lua_settop(L, 0);
  lua_pushcfunction(L, len_of_arg);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, len_float);
  lua_setfield(L, -2, "__len");
  lua_setmetatable(L, -2);
  // The metamethod answers 2.5, which has no exact integer form.
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_ERRRUN);
  EXPECT_EQ(str(-1), "object length is not an integer");
}
