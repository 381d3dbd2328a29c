// test_sandbox.cpp - sandbox(): its environment, import's refusals and copies, the swapped basic-kind metatables, errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"
#include "runscript.h"

namespace {

// A state with every library open: the base library brings `sandbox` and `web`, and the
// built-in record covers them all (json too).
struct State {
  // The initializer runs before the constructor body, so L is set when luaL_openlibs gets it. The
  // destructor closes the state at the end of its scope, also when an ASSERT leaves the test
  // early, and a test that needs untouched globals and registry simply makes another State.
  lua_State *L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
};

// Runs host code that checks itself with assert; a failure names the failed assertion.
void expect_runs(lua_State *L, const std::string &code) { EXPECT_EQ(runscript_error(L, code), ""); }

// select("#", ...) counts the results, which tells no result at all from a nil one: the empty
// chunk must give 0, while reading x gives one nil although the host has x = 5. The last assertion
// looks from both sides: y is 1 inside and still nil in the host.
TEST(Sandbox, ReturnsWhatTheCodeReturnsAndSeesNoHostGlobals) {
  State s;
  expect_runs(s.L, R"(
    x = 5
    local a, b, c = sandbox("return 1, 2")
    assert(a == 1 and b == 2 and c == nil)
    assert(select("#", sandbox("return 1, 2")) == 2)
    assert(select("#", sandbox("")) == 0)
    assert(sandbox("return x") == nil)
    assert(sandbox("return os, io, string, require, load, _G, sandbox, web") == nil)
    -- The code gets no arguments, and further arguments of sandbox are ignored.
    assert(sandbox('return select("#", ...)', "extra") == 0)
    -- Globals the code sets stay in its own environment.
    assert(sandbox("y = 1; return y") == 1 and y == nil)
  )");
}

// The count of 19 is twelve functions, six kind names and import, so a new entry in the
// environment has to change it. Each kind name is a global holding its own name as a string, which
// lets code write import(value, "cfg") without quotes. The functions are compared with the host's
// by identity, and two calls must give two different tables.
TEST(Sandbox, EnvironmentHoldsTwelveFunctionsSixKindsAndImport) {
  State s;
  expect_runs(s.L, R"(
    local env = sandbox("return _ENV")
    local n = 0
    for k in pairs(env) do n = n + 1 end
    assert(n == 19, n)
    for _, k in ipairs({"variable", "func", "datatype", "tabletype", "value", "module"}) do
      assert(env[k] == k, k)
    end
    for _, f in ipairs({"assert", "error", "ipairs", "next", "pairs", "pcall", "print", "select",
                        "tonumber", "tostring", "type", "xpcall"}) do
      assert(type(env[f]) == "function" and env[f] == _G[f], f)
    end
    assert(type(env.import) == "function")
    assert(getmetatable(env) == nil)
    -- A fresh environment each call.
    assert(sandbox("return _ENV") ~= env)
  )");
}

// The sandbox's print is the base library's even after the host replaced the global.
TEST(Sandbox, PrintIsTheBaseLibrarys) {
  State s;
  lua_getglobal(s.L, "print");
  // The C pointer is taken before the host replaces the global, because afterwards the host has no
  // print of the base library to compare with. lua_tocfunction gives NULL for a Lua function, so
  // the host's replacement could not match base_print; the ASSERT_NE rules out two NULLs comparing
  // equal.
  lua_CFunction base_print = lua_tocfunction(s.L, -1);
  lua_pop(s.L, 1);
  ASSERT_NE(base_print, nullptr);
  expect_runs(s.L, "print = function() error('host print') end");
  ASSERT_EQ(luaL_dostring(s.L, "return sandbox('return print')"), LUA_OK);
  EXPECT_EQ(lua_tocfunction(s.L, -1), base_print);
  lua_settop(s.L, 0);
}

// The host changes its string table after the libraries were opened. Inside, upper must still be
// the old function and extra must be unknown, while the host's own strings follow the change at
// once. The chunk puts string.upper back at its end because the second chunk expects "ABC" from
// the host.
TEST(Sandbox, StringMethodsUseTheCopyMadeAtOpening) {
  State s;
  expect_runs(s.L, R"(
    local up = string.upper
    string.upper = function() return "host's" end
    string.extra = function() return "new" end
    assert(sandbox('return ("abc"):upper()') == "ABC")
    assert(sandbox('return ("abc"):rep(2)') == "abcabc")
    local ok, e = pcall(sandbox, 'return ("abc"):extra()')
    assert(not ok and e:find("extra"), e)
    -- The host's strings are as before, during and after.
    assert(("abc"):upper() == "host's")
    string.upper = up
  )");
  // Without the record strings have no methods inside.
  lua_pushnil(s.L);
  // Storing nil removes the registry field. The sandbox call that follows must then fail on
  // indexing a string, and the host's strings must keep their methods, since those do not depend
  // on this field.
  lua_setfield(s.L, LUA_REGISTRYINDEX, "_VEK_STRING_META");
  expect_runs(s.L, R"(
    local ok, e = pcall(sandbox, 'return ("abc"):upper()')
    assert(not ok and e:find("attempt to index a string value"), e)
    assert(("abc"):upper() == "ABC")
  )");
}

// Every refusal answers its message and stores nothing. `setup` runs in the host first; the
// sandbox then imports `name` through pcall (so no position is put in front).
struct Refusal {
  // The name passed to import, and also the key under which the sandbox's environment is checked
  // for a stored value.
  const char *name;
  // Host code that creates or replaces the global; an empty string runs as an empty chunk.
  const char *setup;
  // The complete message, compared for equality and not searched for a part.
  const char *message;
};

// The first group is refused by name, whatever the global holds: tostring stays refused after the
// host replaced it with a script function. The second group is refused by value under harmless
// names: M = math is caught though M is on no list, and print is found three tables deep in t, as
// is a userdata used as a key.
TEST(Sandbox, ImportRefusals) {
  const std::vector<Refusal> cases = {
      // Names of the built-in record and of the fixed list.
      {"print", "", "sandbox cannot import built-in 'print'"},
      {"json", "", "sandbox cannot import built-in 'json'"},
      {"math", "", "sandbox cannot import built-in 'math'"},
      {"tostring", "tostring = function() end", "sandbox cannot import built-in 'tostring'"},
      {"os", "", "sandbox cannot import built-in 'os'"},
      {"web", "", "sandbox cannot import built-in 'web'"},
      {"sandbox", "", "sandbox cannot import built-in 'sandbox'"},
      {"_ENV", "", "sandbox cannot import built-in '_ENV'"},
      {"loadstring", "loadstring = 1", "sandbox cannot import built-in 'loadstring'"},
      {"arg", "arg = {}", "sandbox cannot import built-in 'arg'"},
      {"nothing", "", "cannot import undefined global 'nothing'"},
      // Values that are or hold something the sandbox must not get.
      {"f", "f = string.format", "sandbox cannot import a built-in function"},
      {"t", "t = {a = {b = {c = print}}}", "sandbox cannot import a built-in function"},
      {"u", "u = io.stdout", "sandbox cannot import a userdata"},
      {"t", "t = {1, 2, {io.stderr}}", "sandbox cannot import a userdata"},
      {"t", "t = {[io.stdout] = 1}", "sandbox cannot import a userdata"},
      {"co", "co = coroutine.create(function() end)", "sandbox cannot import a thread"},
      {"t", "t = {x = coroutine.running()}", "sandbox cannot import a thread"},
      {"M", "M = math", "sandbox cannot import a built-in library value"},
      {"t", "t = {lib = string}", "sandbox cannot import a built-in library value"},
      {"t", "t = {mt = getmetatable('')}", "sandbox cannot import a built-in library value"},
  };
  // A new State for each case keeps one setup from reaching the next; a replaced tostring or a
  // leftover t would otherwise change what later cases test.
  for (const Refusal &c : cases) {
    State s;
    ASSERT_EQ(runscript_error(s.L, c.setup), "") << c.setup;
    // The sandboxed code returns three values: whether import succeeded, its message, and whether
    // the name still reads as it did before. Comparing with the earlier value and not with nil
    // matters for names the environment already has: for print it holds a function before and
    // after the refusal.
    std::string code = std::string("local a, b, c = sandbox([[\n") +
                       "  local before = _ENV['" + c.name + "']\n" +
                       "  local ok, e = pcall(import, 'value', '" + c.name + "')\n" +
                       "  return ok, e, _ENV['" + c.name + "'] == before\n" +
                       "]])\n" +
                       "assert(a == false, 'import succeeded')\n" +
                       "assert(c == true, 'something was stored')\n" +
                       "return b";
    // The outer chunk checks the two flags itself and returns the message, so on success the stack
    // top is the message and on failure it is the error text that the streamed output shows.
    ASSERT_EQ(luaL_dostring(s.L, code.c_str()), LUA_OK) << c.name << ": " << lua_tostring(s.L, -1);
    EXPECT_STREQ(lua_tostring(s.L, -1), c.message) << c.setup;
  }
}

TEST(Sandbox, ImportArgumentChecks) {
  State s;
  expect_runs(s.L, R"(
    cfg = 1
    local function try(code)
      local ok, e = pcall(sandbox, code)
      assert(not ok)
      return e
    end
    -- Called straight from the code, the error names the code's line.
    assert(try('import("bogus", "cfg")') == "sandbox:1: unknown sandbox import kind 'bogus'")
    assert(try('\nimport("Value", "cfg")') == "sandbox:2: unknown sandbox import kind 'Value'")
    -- The zero byte is refused before the kind is looked at.
    assert(try('import("bogus", "cf\\0g")') == "sandbox:1: sandbox import names cannot contain '\\0'")
    assert(try('import("value", "\\0")') == "sandbox:1: sandbox import names cannot contain '\\0'")
    assert(try('import("value")'):find("bad argument #2 to 'import'", 1, true))
    assert(try('import(nil, "cfg")'):find("bad argument #1 to 'import'", 1, true))
    -- The denied list is case-sensitive: OS is just an undefined global.
    assert(try('import("value", "OS")') == "sandbox:1: cannot import undefined global 'OS'")
    -- Every kind is accepted and means the same; import returns nothing.
    for _, k in ipairs({"variable", "func", "datatype", "tabletype", "value", "module"}) do
      assert(sandbox('return select("#", import(' .. k .. ', "cfg")), cfg', k) == 0)
      assert(select(2, sandbox('return select("#", import(' .. k .. ', "cfg")), cfg')) == 1)
    end
    -- A number as the name is converted, like any string argument.
    _G["7"] = "seven"
    assert(sandbox('import("value", 7) return _ENV["7"]') == "seven")
  )");
}

// A table met again has to lead to the copy already made for it. inner is reachable from shared by
// four paths that must end in one new table, cyc contains itself directly and through kids, and
// keyed uses the same table as key and value. The sandbox returns some copies, so the host can
// check that they differ from its own tables and that a write inside leaves inner.v at 1.
TEST(Sandbox, ImportCopiesDataKeepingSharingAndCycles) {
  State s;
  expect_runs(s.L, R"(
    local inner = {v = 1}
    shared = {a = inner, b = inner, list = {inner, inner}}
    cyc = {name = "c"}
    cyc.self = cyc
    cyc.kids = {cyc, {up = cyc}}
    local k = {}
    keyed = {[k] = k, [1.5] = "f", [true] = false}
    withmt = setmetatable({x = 1}, {__index = function() return "meta" end})

    local s1, s2, s3 = sandbox([[
      import("value", "shared")
      return shared.a == shared.b and shared.list[1] == shared.a and shared.a.v == 1,
             shared
    ]])
    assert(s1 == true)
    assert(s2 ~= shared and s2.a ~= inner, "a copy, not the host's table")

    local c1, c = sandbox([[
      import("value", "cyc")
      return cyc.self == cyc and cyc.kids[1] == cyc and cyc.kids[2].up == cyc, cyc
    ]])
    assert(c1 == true and c ~= cyc and c.name == "c")

    assert(sandbox([[
      import("value", "keyed")
      for key, v in pairs(keyed) do
        if type(key) == "table" then return key == v end
      end
    ]]) == true)
    assert(sandbox('import("value", "keyed") return keyed[1.5], keyed[true]') == "f")

    -- The copy has no metatable, whatever the source had.
    local w = sandbox('import("value", "withmt") return withmt')
    assert(getmetatable(w) == nil and w.x == 1 and w.y == nil)

    -- Changes inside do not reach the host's table.
    sandbox('import("value", "shared") shared.a.v = 99')
    assert(inner.v == 1)

    -- Plain values come as they are, json.null (a light userdata) included.
    num, str, flag, nul = 3.5, "s", false, json.null
    assert(sandbox([[import("value", "num") import("value", "str") import("value", "flag")
                     import("value", "nul") return num, str, flag, nul]]) == 3.5)
    assert(select(4, sandbox([[import("value", "nul") return 1, 2, 3, nul]])) == json.null)
    assert(select(3, sandbox([[import("value", "flag") return 1, 2, flag]])) == false)
  )");
}

// Script functions are shared: called from the sandbox they run with the host's globals.
TEST(Sandbox, ImportedScriptFunctionsRunWithTheHostsGlobals) {
  // A Lua function carries its globals in an upvalue set when it was created, so peek finds secret
  // and os although the calling code sees neither. Functions keep their identity on import, unlike
  // tables: holder is copied, but the fn in the copy is still peek itself.
  State s;
  expect_runs(s.L, R"(
    secret = "host"
    function peek() return secret, os ~= nil end
    local a, b = sandbox('import("func", "peek") return peek()')
    assert(a == "host" and b == true)
    assert(sandbox('import("func", "peek") return peek') == peek)
    holder = {fn = peek}
    assert(sandbox('import("value", "holder") return holder.fn') == peek)
  )");
}

// chain(n) builds n tables, one inside the other, since it starts with one and wraps it n - 1
// times; chain(100) is the deepest accepted and chain(101) the first refused. In keydeep the outer
// table is level 1 and the key adds 100 more, giving 101. wide has 5001 tables but only 2 levels,
// which shows that depth is limited here and not number.
TEST(Sandbox, NestingLimitIs100Levels) {
  State s;
  expect_runs(s.L, R"(
    local function chain(n)
      local t = {}
      for i = 2, n do t = {t} end
      return t
    end
    c100 = chain(100)
    assert(sandbox([[import("value", "c100")
      local d, t = 1, c100
      while t[1] do d, t = d + 1, t[1] end
      return d]]) == 100)
    c101 = chain(101)
    local ok, e = pcall(sandbox, 'import("value", "c101")')
    assert(not ok and e == "sandbox:1: sandbox cannot import tables nested more than 100 levels", e)
    assert(sandbox('pcall(import, "value", "c101") return c101') == nil)
    -- A table used as a key counts its nesting too.
    keydeep = {[chain(100)] = true}
    ok, e = pcall(sandbox, 'import("value", "keydeep")')
    assert(not ok and e == "sandbox:1: sandbox cannot import tables nested more than 100 levels", e)
    -- A wide table is not deep.
    wide = {}
    for i = 1, 5000 do wide[i] = {i} end
    assert(sandbox('import("value", "wide") return #wide, wide[5000][1]') == 5000)
  )");
}

TEST(Sandbox, MissingBuiltInRecord) {
  // The text is joined into the Lua chunks below inside a double-quoted literal, so it must not
  // contain a double quote, a backslash or a line break.
  const std::string norecord =
      "sandbox import is unavailable: the built-in record is missing (open the libraries with luaL_openlibs)";
  {
    // Each block has a State of its own, so the second starts with both records present and loses
    // just the other one.
    State s;
    lua_pushnil(s.L);
    lua_setfield(s.L, LUA_REGISTRYINDEX, "_VEK_BUILTIN_NAMES");
    expect_runs(s.L, R"(
      n = 1
      local ok, e = pcall(sandbox, 'import("value", "n")')
      assert(not ok and e == "sandbox:1: )" + norecord + R"(", e)
      -- The fixed list still answers first.
      ok, e = pcall(sandbox, 'import("value", "os")')
      assert(not ok and e == "sandbox:1: sandbox cannot import built-in 'os'", e)
    )");
  }
  {
    // Only the value set is missing: plain values still import, tables do not.
    State s;
    lua_pushnil(s.L);
    lua_setfield(s.L, LUA_REGISTRYINDEX, "_VEK_BUILTIN_VALUES");
    // A number needs no look at the value set, so n imports. Even the empty table t needs it and
    // gets the message about the missing record. print is refused by its name, which is decided
    // before the values matter, so its usual message remains.
    expect_runs(s.L, R"(
      n, t = 1, {}
      assert(sandbox('import("value", "n") return n') == 1)
      local ok, e = pcall(sandbox, 'import("value", "t")')
      assert(not ok and e == "sandbox:1: )" + norecord + R"(", e)
      ok, e = pcall(sandbox, 'import("value", "print")')
      assert(not ok and e == "sandbox:1: sandbox cannot import built-in 'print'", e)
    )");
  }
}

// For n = 13 the code is "return 3, 6, ..., 39", and table.pack keeps the count in r.n. Checking
// both the count and each value shows that restoring the metatables neither dropped nor overwrote
// a result lying on the stack. The sizes include neighbours (13, 14, 15) as well as much larger
// counts.
TEST(Sandbox, ManyResultsComeBackWholeAndTheKindsAreRestored) {
  State s;
  // The results sit above the native frame's checked room, where restoring the kinds'
  // metatables needs two more slots.
  expect_runs(s.L, R"(
    for _, n in ipairs({13, 14, 15, 40, 250}) do
      local parts = {}
      for i = 1, n do parts[i] = tostring(i * 3) end
      local r = table.pack(sandbox("return " .. table.concat(parts, ", ")))
      assert(r.n == n, n)
      for i = 1, n do assert(r[i] == i * 3, i) end
      assert(("abc"):upper() == "ABC")  -- the host's string methods are back
    end
  )");
}

// thrower is a host function that raises the host's own table, so rawequal shows that the error
// value crosses the sandbox as the same object, neither copied nor turned into text. For strings,
// level 0 leaves "plain" bare and the default level adds the position, "sandbox:1: ".
TEST(Sandbox, ErrorsComeBackUnchanged) {
  State s;
  expect_runs(s.L, R"(
    local E = {code = 7}
    function thrower() error(E) end
    local ok, e = pcall(sandbox, 'import("func", "thrower") thrower()')
    assert(not ok and rawequal(e, E), tostring(e))
    ok, e = pcall(sandbox, 'error({code = 8})')
    assert(not ok and type(e) == "table" and e.code == 8, tostring(e))
    ok, e = pcall(sandbox, 'error("plain", 0)')
    assert(not ok and e == "plain", e)
    ok, e = pcall(sandbox, 'error("where")')
    assert(not ok and e == "sandbox:1: where", e)
    -- An error without a value comes back as it would from the host's own pcall.
    ok, e = pcall(sandbox, 'error()')
    assert(not ok and e == select(2, pcall(error)), tostring(e))
    ok, e = pcall(sandbox, 'local t = nil; return t.x')
    assert(not ok and e:find("^sandbox:1: attempt to index a nil value"), e)
    -- The code's own pcall catches import errors.
    assert(sandbox('return (pcall(import, "value", "os"))') == false, "import error not caught")
  )");
}

// string.dump gives a precompiled chunk, which must be refused with a message that mentions
// "binary"; source text that does not compile reports its position under the chunk name sandbox. A
// missing argument and a table fail the argument check instead, before anything is compiled.
TEST(Sandbox, CompileErrorsAndBinaryChunksAreRefused) {
  State s;
  expect_runs(s.L, R"(
    local ok, e = pcall(sandbox, "x = = 1")
    assert(not ok and e:find("^sandbox:1:"), e)
    local bin = string.dump(function() return 1 end)
    ok, e = pcall(sandbox, bin)
    assert(not ok and e:find("binary"), e)
    ok, e = pcall(sandbox)
    assert(not ok and e:find("bad argument #1 to 'sandbox'", 1, true), e)
    ok, e = pcall(sandbox, {})
    assert(not ok and e:find("bad argument #1 to 'sandbox'", 1, true), e)
    -- A number is converted like any string argument ("1" is no statement).
    ok, e = pcall(sandbox, 1)
    assert(not ok and e:find("^sandbox:1:"), e)
  )");
}

// The basic kinds whose metatable is one per kind; strings are left out (theirs is the string
// library's and is checked on its own).
const char *const basic_kinds[] = {"nil", "boolean", "lightuserdata", "number", "function", "thread"};
// Taken from the array, so the loops follow a change to it. push_kind_sample must change along
// with it, because its cases are matched to the names by index alone.
constexpr int NBASIC_KINDS = sizeof basic_kinds / sizeof basic_kinds[0];

// Pushes a value of basic_kinds[k].
void push_kind_sample(lua_State *L, int k) {
  // Case k has to push a value of the type named at basic_kinds[k]. The default stands for the
  // last entry, thread, so a name added to the array without a case here would be tested with a
  // thread. Which value is pushed does not matter, since these types share one metatable among all
  // their values.
  switch (k) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 1); break;
    case 2: lua_pushlightuserdata(L, nullptr); break;
    case 3: lua_pushinteger(L, 1); break;
    case 4: lua_pushcfunction(L, luaB_sandbox); break;
    default: lua_pushthread(L); break;
  }
}

// The per-kind metatables of the basic kinds are swapped out while the code runs and come
// back after success and after an error.
TEST(Sandbox, BasicKindMetatablesAreSwappedAndRestored) {
  State s;
  lua_State *L = s.L;
  // Give every basic kind a metatable with an __index answering the kind's name.
  for (int k = 0; k < NBASIC_KINDS; k++) {
    push_kind_sample(L, k);
    lua_newtable(L);
    lua_pushstring(L, basic_kinds[k]);
    // The closure takes the name off the stack as its upvalue and returns it for whatever key is
    // read, so (5).k gives "number" once this metatable is set.
    lua_pushcclosure(L, [](lua_State *L) -> int {
      lua_pushvalue(L, lua_upvalueindex(1));
      return 1;
    }, 1);
    lua_setfield(L, -2, "__index");
    // lua_setfield and lua_setmetatable each pop a table, so a second reference is needed. The one
    // kept in the registry lets the end of the test check for the same table and not just for an
    // equal one.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, (std::string("test.mt.") + basic_kinds[k]).c_str());
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  // hostview reads a field from one value of each kind, so check passes only if all the metatables
  // are in place. Inside the sandbox those reads must raise, which the four false results show.
  // The last failing code relies on the swap too: with the host's metatable for nil still active,
  // t.x.y would yield "nil" and raise no error. check runs after a success, an explicit error and
  // a runtime error.
  expect_runs(L, R"(
    nothing, lud, thr = nil, json.null, coroutine.running()
    function hostview()
      return (5).k, (true).k, nothing.k, lud.k, print.k, thr.k, ("s").len
    end
    local function check()
      local a, b, c, d, e, f, g = hostview()
      assert(a == "number" and b == "boolean" and c == "nil" and d == "lightuserdata"
             and e == "function" and f == "thread" and g == string.len)
    end
    check()
    -- Inside, numbers and the rest have no metatable, strings have the sandbox's copy;
    -- host functions called from inside see the same.
    local inside = [[
      local ok1 = pcall(function() return (5).k end)
      local ok2 = pcall(function() return (true).k end)
      local ok3 = pcall(function() return print.k end)
      local ok4 = pcall(hostview)
      return ok1, ok2, ok3, ok4, ("s"):upper()
    ]]
    local a, b, c, d, e = sandbox('import("func", "hostview")' .. inside)
    assert(a == false and b == false and c == false and d == false and e == "S")
    check()
    local ok = pcall(sandbox, 'error("boom")')
    assert(not ok)
    check()
    ok = pcall(sandbox, 'local t = {} ; return t.x.y')
    assert(not ok)
    check()
  )");
  // The very same tables are back.
  for (int k = 0; k < NBASIC_KINDS; k++) {
    push_kind_sample(L, k);
    // lua_getmetatable pushes nothing when there is no metatable, which would shift the indices
    // used below, so the test stops here in that case. Otherwise -2 is the current metatable and
    // -1 the one kept in the registry.
    ASSERT_TRUE(lua_getmetatable(L, -1)) << basic_kinds[k];
    lua_getfield(L, LUA_REGISTRYINDEX, (std::string("test.mt.") + basic_kinds[k]).c_str());
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << basic_kinds[k];
    lua_settop(L, 0);
  }
  lua_pushliteral(L, "");
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_getglobal(L, "string");
  // The stack holds the empty string, its metatable and the string table, so -2 is the metatable;
  // its __index must be the host's string table again and not the sandbox's copy.
  lua_getfield(L, -2, "__index");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
}

// Kinds without a metatable before the call have none after it, even when the code raised.
TEST(Sandbox, KindsWithoutMetatablesStayWithout) {
  State s;
  // The failing call comes first and the successful one second, and the checks follow both. A
  // number must raise on indexing, which shows that no metatable was left behind for its kind, and
  // strings must have the host's table.
  expect_runs(s.L, R"(
    pcall(sandbox, 'error("x")')
    sandbox('return 1')
    local ok, e = pcall(function() return (5).k end)
    assert(not ok and e:find("attempt to index a number value"), e)
    assert(getmetatable("").__index == string)
  )");
}

// Memory running out anywhere in a sandbox call (building the environment, compiling,
// importing, running) raises the memory error, stores no partial import and leaves the
// kinds' metatables as they were.
TEST(Sandbox, MemoryFailureAnywhereRestoresTheMetatables) {
  // Declared before the state and used after lua_close, because the state allocates through it
  // until it is closed and in_use is read after that.
  FailAlloc ca;
  lua_State *L = failalloc_newstate(&ca);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  // The data is built before any refusal is set up. It has nested tables, strings and a reference
  // to itself, and the code calls string methods, so the rounds below can fail while copying,
  // compiling or running.
  ASSERT_EQ(runscript_error(L, R"(
    data = {}
    for i = 1, 40 do data[i] = {name = "n" .. i, list = {i, i + 1}} end
    data.self = data
    code = [[
      import("value", "data")
      local parts = {}
      for i = 1, #data do parts[i] = data[i].name:upper() .. ("x"):rep(i) end
      return #parts, data.self == data
    ]]
  )"), "");
  int failures = 0;
  // Each round repeats the same call with the refusals starting one allocation later: at the
  // first, then at the second, and so on. There is no fixed upper bound; the loop ends with the
  // first round that meets no refusal.
  for (long k = 1;; k++) {
    lua_getglobal(L, "sandbox");
    lua_getglobal(L, "code");
    // Refusals start after the function and its argument are pushed and stop right after the call.
    // An allocation error outside lua_pcall would have no protected call to catch it and would end
    // the process through Lua's panic path.
    ca.fail_from(k);
    int st = lua_pcall(L, 1, 2, 0);
    ca.stop_failing();
    if (st == LUA_OK) {
      // The two results are the number of parts, one for each of the 40 entries of data, and
      // whether the copy's self field leads back to the copy.
      EXPECT_EQ(lua_tointeger(L, -2), 40);
      EXPECT_TRUE(lua_toboolean(L, -1));
    } else {
      failures++;
      EXPECT_EQ(st, LUA_ERRMEM) << "refusing from allocation " << k << ": " << lua_tostring(L, -1);
    }
    lua_settop(L, 0);
    // The string kind has its own metatable back; numbers still have none.
    lua_pushliteral(L, "");
    ASSERT_TRUE(lua_getmetatable(L, -1)) << k;
    lua_getfield(L, -1, "__index");
    lua_getglobal(L, "string");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << k;
    lua_settop(L, 0);
    lua_pushinteger(L, 1);
    EXPECT_FALSE(lua_getmetatable(L, -1)) << k;
    lua_settop(L, 0);
    // The end is decided by the refusals counted and not by st, because a call can succeed
    // although an allocation was refused. It stands after the metatable checks so that the last
    // round is checked as well.
    if (ca.failures == 0) break;
  }
  // Guards against a loop that ends at once: without more than 20 failed calls, the checks above
  // would have covered few of the places where memory can run out.
  EXPECT_GT(failures, 20);
  lua_close(L);
  EXPECT_EQ(ca.in_use, 0u);  // nothing leaked on any failure path
}

TEST(Sandbox, OpeningNeedsTheBaseFunctions) {
  // No library is opened in this state, so there is no assert for the sandbox to take.
  // luaB_opensandbox raises an error then, which is why it is called from a C function under
  // lua_pcall and not directly from the test.
  lua_State *L = luaL_newstate();
  lua_pushcfunction(L, [](lua_State *L) -> int {
    luaB_opensandbox(L);
    return 0;
  });
  EXPECT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "sandbox needs the base library's own 'assert'");
  lua_close(L);
}

}  // namespace
