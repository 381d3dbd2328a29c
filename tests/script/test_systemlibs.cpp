// test_systemlibs.cpp - The io, os, package and debug libraries where C++ reaches what scripts cannot:
// environment paths, native modules, process exit, the debug console, hooks set from C, memory
// failures and file-size limits.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "failalloc.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Opens the base, string, table, coroutine and math libraries and the four libraries under
// test (package, io, os, debug).
void syslibs_open(lua_State *L) {
  // The final 0 is the set of libraries to register in package.preload without opening them; none
  // are wanted here.
  luaL_openselectedlibs(L, LUA_GLIBK | LUA_STRLIBK | LUA_TABLIBK | LUA_COLIBK | LUA_MATHLIBK | LUA_LOADLIBK |
                               LUA_IOLIBK | LUA_OSLIBK | LUA_DBLIBK, 0);
}

// Owns one state with the libraries open. The package library reads the environment while it
// opens, so a test that changes variables must do so before it constructs this object.
struct SysLibsState {
  lua_State *L = luaL_newstate();
  SysLibsState() { syslibs_open(L); }
  ~SysLibsState() {
    if (L != nullptr) lua_close(L);
  }
};

// Runs code; answers its results as text joined by spaces, or "error: " and the message.
std::string syslibs_run(lua_State *L, const std::string &code) {
  // Results are counted from this height, so values the caller already has on the stack are
  // neither reported nor removed.
  int base = lua_gettop(L);
  int st = luaL_loadbuffer(L, code.data(), code.size(), "=test");
  // The chunk runs only if it compiled. Either kind of failure leaves one error value on top of
  // the stack, so both are reported by the same branch below.
  if (st == LUA_OK) st = lua_pcall(L, 0, LUA_MULTRET, 0);
  std::string out;
  if (st != LUA_OK) {
    // lua_tostring gives null for an error value that is neither a string nor a number, and a null
    // pointer must not be added to a std::string.
    const char *msg = lua_tostring(L, -1);
    out = std::string("error: ") + (msg != nullptr ? msg : "(not a string)");
  } else {
    for (int i = base + 1; i <= lua_gettop(L); i++) {
      if (i > base + 1) out += " ";
      // luaL_tolstring honours __tostring and pushes the text it makes. The pop after it restores
      // the height, which the loop condition reads again on each pass. Text is appended up to its
      // first zero byte.
      out += luaL_tolstring(L, i, nullptr);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, base);
  return out;
}

// A directory for one test, removed with everything in it at the end.
struct SysLibsTempDir {
  // Empty when the directory could not be made; the destructor then runs no command, and tests can
  // check for it.
  std::string path;
  SysLibsTempDir() {
    // mkdtemp writes the unique name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char buff[] = "/tmp/vek_syslibs_XXXXXX";
    const char *p = mkdtemp(buff);
    path = p != nullptr ? p : "";
  }
  ~SysLibsTempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// Both streams close when the function returns, so the copy is flushed to disk before a caller
// loads it.
void syslibs_copy(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

void syslibs_write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives an empty string for a file that cannot be opened as well as for an empty one.
std::string syslibs_read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets or clears the path variables for the lifetime of the object.
struct SysLibsEnv {
  // Name and former value, in the order of the calls to set. A variable that existed is stored
  // with a leading "=", so one set to the empty text is kept as "=" and differs from one that was
  // unset, kept as "".
  std::vector<std::pair<std::string, std::string>> saved;
  void set(const char *name, const char *value) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    const char *old = std::getenv(name);
    saved.emplace_back(name, old != nullptr ? std::string("=") + old : std::string());
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~SysLibsEnv() {
    // Undone last to first: if a name was set twice, its oldest value is the one written last and
    // so the one that stays.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second.empty()) unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str() + 1, 1);
    }
  }
};

// Compared character by character with package.path, and also expected wherever a ";;" in a
// variable is expanded.
const char *const LIBS2_PATH_DEFAULT =
    "/usr/local/share/vek/5.5/?.vek;/usr/local/share/vek/5.5/?/init.vek;"
    "/usr/local/lib/vek/5.5/?.vek;/usr/local/lib/vek/5.5/?/init.vek;./?.vek;./?/init.vek";
const char *const LIBS2_CPATH_DEFAULT = "/usr/local/lib/vek/5.5/?.so;/usr/local/lib/vek/5.5/loadall.so;./?.so";

// ---------------------------------------------------------------------------------------------
// Search paths from the environment
// ---------------------------------------------------------------------------------------------

TEST(PackagePaths, EnvironmentVariablesAndDefaults) {
  const std::string D = LIBS2_PATH_DEFAULT;
  // The cases fix these rules: the versioned variable wins over the plain one even when it is
  // empty; the first ";;" becomes the default path, with a separator only on a side that has text;
  // a later ";;" stays as written, so "a;;b;;c" gives "a;", the default, then ";b;;c". With noenv
  // both variables are ignored.
  struct Case {
    const char *versioned;  // VEK_PATH_5_5
    const char *plain;      // VEK_PATH
    bool noenv;             // registry LUA_NOENV set before opening
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, false, D},
      {nullptr, "mods/?.vek", false, "mods/?.vek"},
      {nullptr, "mods/?.vek;;", false, "mods/?.vek;" + D},
      {";;x/?.vek", nullptr, false, D + ";x/?.vek"},
      {";;", nullptr, false, D},
      {"a/?.vek;;b/?.vek", nullptr, false, "a/?.vek;" + D + ";b/?.vek"},
      {"a;;b;;c", nullptr, false, "a;" + D + ";b;;c"},
      {"versioned/?.vek", "plain/?.vek", false, "versioned/?.vek"},
      {"", "plain/?.vek", false, ""},
      {nullptr, "!/?.vek;./?.vek", false, "!/?.vek;./?.vek"},
      {"set/?.vek", "plain/?.vek", true, D},
  };
  for (const Case &c : cases) {
    // Made anew for each case, so the previous case's variables are restored before the next ones
    // are set.
    SysLibsEnv env;
    env.set("VEK_PATH_5_5", c.versioned);
    env.set("VEK_PATH", c.plain);
    lua_State *L = luaL_newstate();
    if (c.noenv) {
      // This has to be in the registry before luaL_requiref, since package.path is computed once,
      // while the library opens.
      lua_pushboolean(L, 1);
      lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
    }
    // Leaves the package table on top of the stack, where the next line reads its path field.
    luaL_requiref(L, LUA_LOADLIBNAME, luaopen_package, 1);
    lua_getfield(L, -1, "path");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), c.expected)
        << "VEK_PATH_5_5=" << (c.versioned ? c.versioned : "(unset)") << " VEK_PATH=" << (c.plain ? c.plain : "(unset)");
    lua_close(L);
  }
}

TEST(PackagePaths, NativePathHasItsOwnVariables) {
  SysLibsEnv env;
  // Unset so that the plain VEK_PATH below takes effect; for the native path the versioned
  // variable is set and hides the plain one.
  env.set("VEK_PATH_5_5", nullptr);
  env.set("VEK_PATH", "script/?.vek");
  env.set("VEK_CPATH_5_5", "native/?.so;;");
  env.set("VEK_CPATH", "ignored/?.so");
  SysLibsState s;
  EXPECT_EQ(syslibs_run(s.L, "return package.path"), "script/?.vek");
  EXPECT_EQ(syslibs_run(s.L, "return package.cpath"), std::string("native/?.so;") + LIBS2_CPATH_DEFAULT);
}

TEST(PackagePaths, DefaultsWithoutVariables) {
  SysLibsEnv env;
  // Clears all four, so values inherited from the shell that runs the tests cannot change the
  // result.
  for (const char *v : {"VEK_PATH_5_5", "VEK_PATH", "VEK_CPATH_5_5", "VEK_CPATH"}) env.set(v, nullptr);
  SysLibsState s;
  EXPECT_EQ(syslibs_run(s.L, "return package.path"), LIBS2_PATH_DEFAULT);
  EXPECT_EQ(syslibs_run(s.L, "return package.cpath"), LIBS2_CPATH_DEFAULT);
}

// The not-found report lists the templates of the environment's path, default included.
TEST(PackagePaths, NotFoundReportFollowsTheEnvironment) {
  SysLibsEnv env;
  env.set("VEK_PATH_5_5", "mods/?.vek;;");
  env.set("VEK_CPATH_5_5", "lib/?.so");
  SysLibsState s;
  // select(2, ...) drops the false from pcall and keeps the message. Its order is the search
  // order: preload, the script templates with the dot turned into a slash, the native template for
  // the full name, and last the native template for the root name, which turns lib/?.so into
  // lib/m.so.
  EXPECT_EQ(syslibs_run(s.L, "return select(2, pcall(require, 'm.n'))"),
            "module 'm.n' not found:\n"
            "\tno field package.preload['m.n']\n"
            "\tno file 'mods/m/n.vek'\n"
            "\tno file '/usr/local/share/vek/5.5/m/n.vek'\n"
            "\tno file '/usr/local/share/vek/5.5/m/n/init.vek'\n"
            "\tno file '/usr/local/lib/vek/5.5/m/n.vek'\n"
            "\tno file '/usr/local/lib/vek/5.5/m/n/init.vek'\n"
            "\tno file './m/n.vek'\n"
            "\tno file './m/n/init.vek'\n"
            "\tno file 'lib/m/n.so'\n"
            "\tno file 'lib/m.so'");
}

// ---------------------------------------------------------------------------------------------
// Native modules
// ---------------------------------------------------------------------------------------------

struct NativeFixture : ::testing::Test {
  // Declared first and so destroyed last: TearDown closes the state, then env puts the variables
  // back, then the directory with the loaded files is removed.
  SysLibsTempDir dir;
  SysLibsEnv env;
  // Null until SetUp gets past its assertion, and again after a test closes the state itself;
  // TearDown relies on this to avoid closing it twice.
  lua_State *L = nullptr;

  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    // One library under five file names. The exported entry points are the same in each copy, so
    // only the name given to require decides which symbol is looked up and whether it exists.
    for (const char *name : {"vekmod.so", "vekmod-v2.so", "old-vekmod.so", "x-y.so", "nomod.so"}) {
      syslibs_copy(VEK_TEST_NATIVE_MODULE, dir.file(name));
    }
    syslibs_write(dir.file("notalib.so"), "this is not a shared object\n");
    // Neither value contains ";;", so the defaults drop out and the reports list files of this
    // directory only. Both must be set before syslibs_open.
    env.set("VEK_CPATH_5_5", (dir.path + "/?.so").c_str());
    env.set("VEK_PATH_5_5", (dir.path + "/?.vek").c_str());
    L = luaL_newstate();
    syslibs_open(L);
  }
  void TearDown() override {
    if (L != nullptr) lua_close(L);
  }
  // The result with the test directory shown as DIR.
  std::string run(const std::string &code) {
    std::string r = syslibs_run(L, code);
    // The directory name is random, so it is replaced to allow comparison with fixed text. The
    // loop ends because "DIR" does not contain the path; an empty path would match forever, which
    // the assertion in SetUp rules out.
    for (size_t p; (p = r.find(dir.path)) != std::string::npos;) r.replace(p, dir.path.size(), "DIR");
    return r;
  }
};

TEST_F(NativeFixture, RequireThroughTheNativePath) {
  // The file that was found is passed to the entry point as its second argument and is also the
  // second result of require, hence the path appears twice.
  EXPECT_EQ(run("local m, data = require('vekmod') return m.entry, m.name, m.data, data, m.add(2, 3)"),
            "luaopen_vekmod vekmod DIR/vekmod.so DIR/vekmod.so 5");
  // Once the module is loaded, require answers from package.loaded and gives one result, without
  // the file name.
  EXPECT_EQ(run("return require('vekmod') == package.loaded.vekmod, select('#', require('vekmod'))"), "true 1");
}

TEST_F(NativeFixture, EntryPointNames) {
  // Whichever entry point is chosen, the module receives the full name passed to require, so
  // m.name keeps the hyphen or the dot.
  struct Case {
    const char *name;
    const char *expected;
  } cases[] = {
      // the part before the ignore mark names the entry point
      {"vekmod-v2", "luaopen_vekmod vekmod-v2"},
      // when that entry point is missing, the part after it
      {"old-vekmod", "luaopen_vekmod old-vekmod"},
      // a submodule found in the root library's file
      {"vekmod.inner", "luaopen_vekmod_inner vekmod.inner"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string("local m = require('") + c.name + "') return m.entry, m.name"), c.expected) << c.name;
  }
  // The call is not last in the list, so it is cut to its first result and the loader data does
  // not show. It runs before package.loaded is read, so the second value is what require stored.
  EXPECT_EQ(run("return require('vekmod.quiet'), package.loaded['vekmod.quiet']"), "true true");
}

TEST_F(NativeFixture, LoaderErrorsAndReports) {
  // a library without the entry point the name asks for: the loader's message
  EXPECT_EQ(run("return select(2, pcall(require, 'nomod'))"),
            "error loading module 'nomod' from file 'DIR/nomod.so':\n"
            "\tDIR/nomod.so: undefined symbol: luaopen_nomod");
  // For a hyphenated name the part before the mark, luaopen_x, is tried first; the message names
  // only the last attempt, luaopen_y.
  EXPECT_EQ(run("return select(2, pcall(require, 'x-y'))"),
            "error loading module 'x-y' from file 'DIR/x-y.so':\n"
            "\tDIR/x-y.so: undefined symbol: luaopen_y");
  // a file that is not a library fails to open
  EXPECT_EQ(run("local ok, m = pcall(require, 'notalib') return m:match('^[^\\n]*')"),
            "error loading module 'notalib' from file 'DIR/notalib.so':");
  // the root library lacks the submodule's entry point: a report, not an error
  EXPECT_EQ(run("return select(2, pcall(require, 'vekmod.none'))"),
            "module 'vekmod.none' not found:\n"
            "\tno field package.preload['vekmod.none']\n"
            "\tno file 'DIR/vekmod/none.vek'\n"
            "\tno file 'DIR/vekmod/none.so'\n"
            "\tno module 'vekmod.none' in file 'DIR/vekmod.so'");
}

TEST_F(NativeFixture, Loadlib) {
  // loadlib hands back the entry point without calling it, so the test passes the two arguments
  // that require would otherwise supply.
  EXPECT_EQ(run("local f = package.loadlib('" + dir.path + "/vekmod.so', 'luaopen_vekmod') local m = f('x', 'y') "
                "return m.entry, m.name, m.data"),
            "luaopen_vekmod x y");
  // "*" opens the library without looking up a function, so the result is true and not a function.
  EXPECT_EQ(run("return package.loadlib('" + dir.path + "/vekmod.so', '*')"), "true");
  // The third result tells which step failed: "init" when the library opened but lacks the
  // function, "open" when the file itself could not be loaded, as in the two checks after this
  // one.
  EXPECT_EQ(run("return package.loadlib('" + dir.path + "/vekmod.so', 'luaopen_missing')"),
            "nil DIR/vekmod.so: undefined symbol: luaopen_missing init");
  EXPECT_EQ(run("return package.loadlib('" + dir.path + "/absent.so', 'luaopen_x')"),
            "nil DIR/absent.so: cannot open shared object file: No such file or directory open");
  EXPECT_EQ(run("local f, msg, where = package.loadlib('" + dir.path + "/notalib.so', 'luaopen_x') return f, where"),
            "nil open");
}

// A library opened several times is opened once; closing the state unloads it.
TEST_F(NativeFixture, LibrariesAreKeptOnceAndUnloadedAtClose) {
  std::string lib = dir.file("vekmod.so");
  // Three requests reach the same file, yet the list part of the registry table has length 1; the
  // same table also maps the path to the handle.
  EXPECT_EQ(run("require('vekmod') require('vekmod.inner') package.loadlib('" + lib +
                "', 'luaopen_vekmod') local c = debug.getregistry()._CLIBS return #c, type(c['" + lib + "'])"),
            "1 userdata");
  // RTLD_NOLOAD loads nothing and succeeds only if the library is already in the process. Success
  // adds a reference, which dlclose must give back, or the library would outlast lua_close and the
  // second probe would fail the test.
  void *probe = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  dlclose(probe);
  lua_close(L);
  // Keeps TearDown from closing the state a second time.
  L = nullptr;
  probe = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(probe, nullptr);
  if (probe != nullptr) dlclose(probe);
}

// ---------------------------------------------------------------------------------------------
// os.exit
// ---------------------------------------------------------------------------------------------

void syslibs_exitwith(const char *code) {
  // Runs in the child process of EXPECT_EXIT and does not return to the test. The exit code 99
  // below matches none of the expected codes, so a script that comes back from os.exit fails the
  // test.
  lua_State *L = luaL_newstate();
  syslibs_open(L);
  syslibs_run(L, code);
  std::_Exit(99);  // not reached when os.exit works
}

TEST(OsExitDeathTest, StatusFromTheArgument) {
  EXPECT_EXIT(syslibs_exitwith("os.exit()"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(syslibs_exitwith("os.exit(true)"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(syslibs_exitwith("os.exit(false)"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(syslibs_exitwith("os.exit(7)"), ::testing::ExitedWithCode(7), "");
}

TEST(OsExitDeathTest, CloseRunsFinalizersFirst) {
  // The second argument, true, closes the state before the process exits, and closing calls the
  // pending __gc functions. The text is matched against the child's stderr.
  const char *code = "setmetatable({}, {__gc = function() io.stderr:write('finalizer ran\\n') end}) os.exit(3, true)";
  EXPECT_EXIT(syslibs_exitwith(code), ::testing::ExitedWithCode(3), "finalizer ran");
}

// ---------------------------------------------------------------------------------------------
// io: failures reported with what was written
// ---------------------------------------------------------------------------------------------

TEST(IoWrite, FullDeviceReportsNothingWritten) {
  struct stat st;
  // Each write to /dev/full fails for lack of space; systems without that device skip the test.
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  SysLibsState s;
  // Without buffering the failure surfaces in write itself. The results are nil, the message, the
  // error number 28 and the count of bytes written, here 0.
  EXPECT_EQ(syslibs_run(s.L, "local f = assert(io.open('/dev/full', 'w')) f:setvbuf('no') return f:write('abc', 1)"),
            "nil No space left on device 28 0");
  // buffered data that cannot be written shows up when the file is closed
  EXPECT_EQ(syslibs_run(s.L, "local f = assert(io.open('/dev/full', 'w')) local w = f:write('abc') return w == f, f:close()"),
            "true nil No space left on device 28");
}

void syslibs_partialwrite(const std::string &file) {
  // Exceeding the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error number instead.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, rl;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) std::_Exit(98);
  rl = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. With 5 bytes allowed,
  // '1234' takes 4, 'abc' gets 1 byte in, and 'never' is not attempted.
  rl.rlim_cur = 5;
  lua_State *L = luaL_newstate();
  syslibs_open(L);
  if (setrlimit(RLIMIT_FSIZE, &rl) != 0) std::_Exit(98);
  std::string r = syslibs_run(L, "local f = assert(io.open('" + file +
                                   "', 'w')) f:setvbuf('no') return f:write('1234', 'abc', 'never')");
  setrlimit(RLIMIT_FSIZE, &saved);  // the death test's own output goes to a file too
  // The brackets mark both ends of the result, so the caller's pattern has to match the whole of
  // it.
  std::fprintf(stderr, "[%s]\n", r.c_str());
  std::_Exit(0);
}

// Bytes that reached the file before the failure are counted, and nothing after it is written.
TEST(IoWriteDeathTest, PartialWriteCountsBytes) {
  SysLibsTempDir dir;
  std::string file = dir.file("limited.txt");
  EXPECT_EXIT(syslibs_partialwrite(file), ::testing::ExitedWithCode(0), "\\[nil File too large 27 5\\]");
  EXPECT_EQ(syslibs_read(file), "1234a");
}

// ---------------------------------------------------------------------------------------------
// debug: the console, hooks set from C, the hook table
// ---------------------------------------------------------------------------------------------

// Runs debug.debug() with stdin read from `input`; answers what it wrote to stderr.
std::string syslibs_console(lua_State *L, const std::string &input, SysLibsTempDir &dir) {
  // The console uses the C streams stdin and stderr, so the descriptors beneath them, 0 and 2, are
  // redirected to files and put back afterwards.
  std::string in = dir.file("console.in"), err = dir.file("console.err");
  syslibs_write(in, input);
  std::fflush(stdin);
  // Text still waiting in the stream must go to the real stderr before descriptor 2 is replaced.
  std::fflush(stderr);
  int savedin = dup(0), savederr = dup(2);
  int fin = open(in.c_str(), O_RDONLY);
  int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fin, 0);
  dup2(ferr, 2);
  // Descriptors 0 and 2 now refer to these files, so the extra ones can go.
  close(fin);
  close(ferr);
  // The end-of-file mark stays on the stream after an earlier console has read all its input; left
  // set, it could end this one at its first read.
  clearerr(stdin);
  std::string r = syslibs_run(L, "debug.debug() return 'back'");
  // Flushed before the descriptors are switched back, or the last output would miss the file.
  std::fflush(stderr);
  dup2(savedin, 0);
  dup2(savederr, 2);
  close(savedin);
  close(savederr);
  clearerr(stdin);
  // Getting "back" shows that errors in console lines did not leave debug.debug.
  EXPECT_EQ(r, "back");
  return syslibs_read(err);
}

TEST(DebugConsole, RunsLinesUntilCont) {
  SysLibsTempDir dir;
  SysLibsState s;
  std::string err = syslibs_console(s.L,
                                  "x = 40 + 2\n"
                                  "error('stopped here')\n"
                                  "error(setmetatable({}, {__tostring = function() return 'an object' end}))\n"
                                  "return (\n"
                                  "cont\n"
                                  "after = 1\n",
                                  dir);
  // Five prompts: one for each of the four commands and one for "cont". The assignment prints
  // nothing, so its prompt is directly followed by the next.
  EXPECT_EQ(err,
            "lua_debug> "
            "lua_debug> (debug command):1: stopped here\n"
            "lua_debug> an object\n"
            "lua_debug> (debug command):2: unexpected symbol near <eof>\n"
            "lua_debug> ");
  EXPECT_EQ(syslibs_run(s.L, "return x, after"), "42 nil");
}

TEST(DebugConsole, EndOfInputEndsTheLoop) {
  SysLibsTempDir dir;
  SysLibsState s;
  // "cont" must be the whole line: with more on it, it is a command (here a syntax error)
  std::string err = syslibs_console(s.L, "y = 1\ncont  \ny = 2", dir);
  // Four prompts: three for the lines and one that meets the end of input. The last line has no
  // newline but still runs, as y being 2 shows.
  EXPECT_EQ(err,
            "lua_debug> lua_debug> (debug command):2: syntax error near <eof>\n"
            "lua_debug> lua_debug> ");
  EXPECT_EQ(syslibs_run(s.L, "return y"), "2");
}

void syslibs_nativehook(lua_State *, lua_Debug *) {}

TEST(DebugHooks, HookSetFromCIsExternal) {
  SysLibsState s;
  lua_sethook(s.L, syslibs_nativehook, LUA_MASKCALL | LUA_MASKLINE, 0);
  // A hook that is not a script function is shown as the text "external hook", followed by its
  // mask, c for calls and l for lines, and its count.
  EXPECT_EQ(syslibs_run(s.L, "return debug.gethook()"), "external hook cl 0");
  lua_sethook(s.L, nullptr, 0, 0);
  EXPECT_EQ(syslibs_run(s.L, "return debug.gethook()"), "nil");
}

TEST(DebugHooks, ScriptHookOnlyOnItsThread) {
  SysLibsState s;
  // The first three resumes stop at the yields and the fourth finishes the coroutine. The count
  // saved in inmain must not change while the main thread runs further lines.
  EXPECT_EQ(syslibs_run(s.L,
                      "local n = 0\n"
                      "local co = coroutine.create(function() for i = 1, 3 do coroutine.yield() end end)\n"
                      "debug.sethook(co, function() n = n + 1 end, 'l')\n"
                      "for i = 1, 4 do coroutine.resume(co) end\n"
                      "local inmain = n\n"
                      "local k = 1\nk = 2\n"
                      "return n > 0, n == inmain, debug.gethook() == nil"),
            "true true true");
  EXPECT_EQ(lua_gethook(s.L), nullptr);
}

TEST(DebugHooks, HookTableDoesNotKeepThreadsAlive) {
  SysLibsState s;
  // Each coroutine is local to make, so once it returns only the hook table could still hold it. A
  // count of 0 means both keys were collected.
  EXPECT_EQ(syslibs_run(s.L,
                      "local function make()\n"
                      "  local co = coroutine.create(function() end)\n"
                      "  debug.sethook(co, print, 'l')\n"
                      "end\n"
                      "make() make()\n"
                      "collectgarbage() collectgarbage()\n"
                      "local n = 0\n"
                      "for k in pairs(debug.getregistry()._HOOKKEY) do if type(k) == 'thread' then n = n + 1 end end\n"
                      "return n"),
            "0");
}

// ---------------------------------------------------------------------------------------------
// Memory failures
// ---------------------------------------------------------------------------------------------

// Every allocation of opening the libraries and of a script using them fails once in turn: the
// run either finishes or reports the memory error, and nothing leaks (the sanitizer checks).
TEST(SysLibsMemory, EveryAllocationMayFail) {
  SysLibsTempDir dir;
  std::string file = dir.file("mem.txt");
  // The file has two lines, 'line one' and '42', so a complete run answers "2 1 1970-01-01"; the
  // "!" in the format asks for UTC, which keeps the date the same in every time zone.
  std::string code =
      "local f = assert(io.open('" + file + "', 'w')) f:write('line one\\n', 42, '\\n') f:close()\n"
      "local t = {} for l in io.lines('" + file + "') do t[#t + 1] = l end\n"
      "package.preload.m = function() return 1 end local m = require('m')\n"
      "pcall(require, 'nowhere')\n"
      "local d = os.date('!%Y-%m-%d', 0) local tt = os.date('!*t', 0) local ti = os.time(tt)\n"
      "local info = debug.getinfo(1, 'SlnutrL') local tb = debug.traceback('x')\n"
      "debug.sethook(function() end, 'l') debug.sethook()\n"
      "return #t, m, d";
  int completed = 0;
  // Fails allocation 1, then 2, and so on, until n lies beyond the last allocation of a run. 5000
  // only bounds the loop.
  for (long n = 1; n < 5000; n++) {
    // Declared before the state is made because the state allocates through it until lua_close.
    FailAlloc fa;
    fa.fail_at = n;
    lua_State *L = failalloc_newstate(&fa);
    // The failure hit the creation of the state itself, so there is nothing to run or close.
    if (L == nullptr) continue;
    // Opening the libraries inside a protected call turns a memory error into a status; raised
    // outside one, it would reach the panic function and abort.
    lua_pushcfunction(L, [](lua_State *L) {
      syslibs_open(L);
      return 0;
    });
    int st = lua_pcall(L, 0, 0, 0);
    std::string r = (st == LUA_OK) ? syslibs_run(L, code) : std::string("error: open");
    lua_close(L);
    // No allocation failed, so n has passed the end and the script must have given its full
    // result.
    if (fa.failures == 0) {
      EXPECT_EQ(r, "2 1 1970-01-01");
      completed++;
      break;
    }
    // A run with a failure may still finish, for instance when the error falls inside the script's
    // pcall of require.
    EXPECT_TRUE(r == "2 1 1970-01-01" || r.find("not enough memory") != std::string::npos || r == "error: open")
        << "failing allocation " << n << ": " << r;
  }
  // Fails if the loop reached its bound first, which would leave later allocations untested.
  EXPECT_EQ(completed, 1);
}

}  // namespace
