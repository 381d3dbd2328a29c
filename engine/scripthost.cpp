// scripthost.cpp - The script host: chunks, the native table, running scripts and protected bodies.
#include "scripthost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalog.h"
#include "chat.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "natives.h"
#include "prelude.h"
#include "profiler.h"
#include "props.h"
#include "script_face.h"
#include "sim.h"
#include "startup.h"
#include "state.h"
#include "values.h"
#include "vfs.h"

namespace {

// Filled by engine_push_native_table. While it is still empty, in_runtime_dir answers false for
// every path, so loadFile goes through the pack file system.
char runtime_dir_[1024];

// Takes ownership of data and frees it whether or not the load succeeds. One value is left on the
// stack: the function, or the error message.
int load_bytes(lua_State *L, char *data, size_t len, const char *path, const char *mode) {
  lua_pushfstring(L, "@%s", path);
  // The chunk name stays on the stack during the load because lua_tostring's pointer is only good
  // while its string is held there.
  int status = luaL_loadbufferx(L, data, len, lua_tostring(L, -1), mode);
  free(data);
  lua_remove(L, -2); // the chunk name
  return status;
}

int cannot_open(lua_State *L, const char *path) {
  lua_pushfstring(L, "cannot open %s", path);
  return LUA_ERRFILE;
}

// Console natives: every argument through the to-string conversion, joined by single spaces.
int log_args(lua_State *L, int level) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; i++) {
    if (i > 1) luaL_addchar(&b, ' ');
    luaL_tolstring(L, i, nullptr);
    // luaL_addvalue takes the converted string off the top. The buffer may keep its own value on
    // the stack, so nothing else may be left above it between rounds.
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  con_add(level, lua_tostring(L, -1));
  return 0;
}

} // namespace

int l_print(lua_State *L) { return log_args(L, CON_PRINT); }
int l_warn(lua_State *L) { return log_args(L, CON_WARN); }
int l_errorOut(lua_State *L) { return log_args(L, CON_ERROR); }
int l_infoOut(lua_State *L) { return log_args(L, CON_INFO); }

int l_time(lua_State *L) {
  lua_pushnumber(L, g_engine.time);
  return 1;
}

namespace {

// Whether path lies in the local runtime folder. Files there are the engine's own code: they are
// read from disk only, so that a game pack carrying a runtime folder cannot replace them.
bool in_runtime_dir(const char *path) {
  size_t n = strlen(runtime_dir_);
  // The separator test stops a mere name prefix from matching: with the folder "rt", "rt/a.lua" is
  // inside, but "rt2/a.lua" is not, since path[2] is '2'.
  return n && !strncmp(path, runtime_dir_, n) && (path[n] == '/' || path[n] == '\\');
}

} // namespace

int l_loadFile(lua_State *L) {
  const char *path = luaL_checkstring(L, 1);
  const char *mode = luaL_optstring(L, 2, "t");
  int status = in_runtime_dir(path) ? load_local_chunk(L, path, mode) : load_file_chunk(L, path, mode);
  if (status == LUA_OK) return 1;
  lua_pushnil(L);
  // The message is already on top, so nil is moved beneath it to give the order nil, message.
  lua_insert(L, -2);
  return 2;
}

namespace {

// Relies on the script kinds being consecutive in the enum; a kind placed between these two would
// count as a script.
bool is_script_kind(const Instance *inst) { return inst->kind >= KIND_SCRIPT && inst->kind <= KIND_MODULESCRIPT; }

} // namespace

int l_readScript(lua_State *L) {
  Instance *s = inst_check(L, 1);
  if (!is_script_kind(s) || !s->source[0]) {
    lua_pushnil(L);
    lua_pushstring(L, "this script has no source file");
    return 2;
  }
  char path[1300];
  snprintf(path, sizeof path, "%s/%s", engine_gamedir(), s->source);
  size_t len = 0;
  char *text = static_cast<char *>(vfs_load(path, &len));
  if (!text) {
    lua_pushnil(L);
    lua_pushfstring(L, "can't read %s", s->source);
    return 2;
  }
  lua_pushlstring(L, text, len);
  free(text);
  return 1;
}

// An instance that is not a script, or a path containing "..", leaves the source as it was and
// raises no error.
int l_setFile(lua_State *L) {
  Instance *s = inst_check(L, 1);
  const char *path = luaL_checkstring(L, 2);
  if (is_script_kind(s) && !strstr(path, "..")) {
    size_t n = strlen(path);
    // Leaves room for the terminator, so a longer path is cut to fit the field.
    if (n > sizeof s->source - 1) n = sizeof s->source - 1;
    memcpy(s->source, path, n);
    s->source[n] = '\0';
  }
  return 0;
}

namespace {

// Appends inst to the array on top of the stack when it matches.
void append(lua_State *L, Instance *inst, int *n) {
  inst_push(L, inst);
  // n holds the last index used, so several gathers can fill one array by sharing the same
  // counter.
  lua_rawseti(L, -2, ++*n);
}

// Depth first, parent before children, children in order: an explicit stack keeps deep trees
// off the native stack.
template <class F>
void walk_below(Instance *root, F &&visit) {
  std::vector<Instance *> todo;
  // Children go on in reverse so that the first is popped first. With children A and B, and A1
  // under A, the visits run A, A1, B. The root itself is not visited.
  for (int i = root->child_count - 1; i >= 0; i--) todo.push_back(root->children[i]);
  while (!todo.empty()) {
    Instance *inst = todo.back();
    todo.pop_back();
    if (!visit(inst)) continue; // false: skip the subtree
    for (int i = inst->child_count - 1; i >= 0; i--) todo.push_back(inst->children[i]);
  }
}

// Carries native arguments through the single light userdata of engine_protected. It only borrows
// its pointers, which must stay good until that call returns.
struct TypedCall {
  Instance *inst;
  const char *name;
  const PreludeArg *args;
  int nargs;
};

int s_fire(lua_State *L) {
  TypedCall *c = static_cast<TypedCall *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  PreludeArg all[2 + ENGINE_FIRE_MAX] = {pre_inst(c->inst), pre_string(c->name)};
  int n = 2;
  // The instance and event name fill the first two places, so 20 arguments end with n at 16: the
  // loop stops after 14.
  for (int i = 0; i < c->nargs && i < ENGINE_FIRE_MAX; i++) all[n++] = c->args[i];
  prelude_invoke(L, PRE_FIRE_NAMED, all, n, 0);
  return 0;
}

int s_notify(lua_State *L) {
  TypedCall *c = static_cast<TypedCall *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  // Tested here so that an unwatched instance costs no call into the prelude.
  if (!c->inst->watch_changed) return 0;
  prelude_invoke(L, PRE_CHANGED, {pre_inst(c->inst), pre_string(c->name)});
  return 0;
}

// (instance as light userdata, slot, target or nil): a forced assignment of an Instance slot.
int set_ref_body(lua_State *L) {
  Instance *inst = static_cast<Instance *>(lua_touserdata(L, 1));
  int slot = (int)lua_tointeger(L, 2);
  // set_prop reads the value from stack index 3, which is where engine_set_ref's third argument
  // lands. The final 1 forces the write past a read-only property. The slot must be a valid index
  // into descs.
  set_prop(L, inst, slot, inst->prop_list->descs[slot]->name, 1);
  return 0;
}

} // namespace

int load_file_chunk(lua_State *L, const char *path, const char *mode) {
  size_t len = 0;
  char *data = vfs_load(path, &len);
  if (!data) return cannot_open(L, path);
  return load_bytes(L, data, len, path, mode);
}

int load_local_chunk(lua_State *L, const char *path, const char *mode) {
  size_t len = 0;
  char *data = vfs_load_disk(path, &len);
  if (!data) return cannot_open(L, path);
  return load_bytes(L, data, len, path, mode);
}

void engine_push_native_table(lua_State *L, int types, const char *runtime_dir) {
  // Made absolute first, because a relative index would point elsewhere once the new table is
  // pushed.
  types = lua_absindex(L, types);
  snprintf(runtime_dir_, sizeof runtime_dir_, "%s", runtime_dir);
  static const char *const type_tables[] = {"Instance", "Vector3", "Color3", "BrickColor", "Enum"};
  // A size hint: the natives, four single values (game, world, Loop, runtimeDir) and the five type
  // tables.
  lua_createtable(L, 0, engine_native_count + 4 + (int)(sizeof type_tables / sizeof type_tables[0]));
  // The values first: the game's root, World, the Loop service, the type tables, the runtime folder.
  inst_push(L, g_engine.game);
  lua_setfield(L, -2, "game");
  inst_push(L, g_engine.workspace);
  lua_setfield(L, -2, "world");
  inst_push(L, g_engine.svc.run);
  lua_setfield(L, -2, "Loop");
  for (const char *name : type_tables) {
    lua_getfield(L, types, name);
    lua_setfield(L, -2, name);
  }
  lua_pushstring(L, runtime_dir_);
  lua_setfield(L, -2, "runtimeDir");
  // Then every native, from the one table of them.
  engine_set_natives(L, -1, NATIVE_ALL);
}

void run_script_inst(lua_State *L, Instance *script) {
  if (!script->source[0]) return;
  char path[1300];
  snprintf(path, sizeof path, "%s/%s", engine_gamedir(), script->source);
  size_t len = 0;
  char *text = static_cast<char *>(vfs_load(path, &len));
  char full[700];
  fullname_escaped(script, full, sizeof full - 1);
  if (!text) {
    char msg[1200];
    snprintf(msg, sizeof msg, "Script %s: file %s is missing", full, script->source);
    con_add(CON_WARN, msg);
    return;
  }
  lua_pushlstring(L, text, len);
  free(text);
  lua_pushfstring(L, "=%s", full);
  // The source text and chunk name are passed by stack position and stay there until the pop
  // below, which expects prelude_invoke to leave the stack height unchanged.
  prelude_invoke(L, PRE_RUN_SCRIPT, {pre_stack(-2), pre_stack(-1), pre_inst(script)});
  lua_pop(L, 2);
}

void run_list(lua_State *L) {
  int list = lua_gettop(L);
  // The length is read once, so entries added while scripts run are not reached.
  lua_Integer n = luaL_len(L, list);
  for (lua_Integer i = 1; i <= n; i++) {
    lua_rawgeti(L, list, i);
    Instance *s = inst_test(L, -1);
    lua_pop(L, 1);
    // Checked just before each run, since an earlier script in the list may have destroyed this
    // one.
    if (s && !s->destroyed) run_script_inst(L, s);
  }
}

// The root is not tested itself, only what lies below it. A null root adds nothing.
void gather_scripts(lua_State *L, Instance *root, int kind, int *n) {
  if (!root) return;
  walk_below(root, [&](Instance *inst) {
    if (g_engine.character.model && inst == g_engine.character.model) return false; // the local character's scripts are its own
    if (inst->kind == kind) append(L, inst, n);
    return true;
  });
}

// Unlike gather_scripts, this includes the starting instance and does not skip the local
// character. Module scripts are left out.
void gather_any(lua_State *L, Instance *inst, int *n) {
  if (!inst) return;
  auto take = [&](Instance *i) {
    if (i->kind == KIND_SCRIPT || i->kind == KIND_LOCALSCRIPT) append(L, i, n);
    return true;
  };
  take(inst);
  walk_below(inst, take);
}

void run_scripts_in(lua_State *L, Instance *inst) {
  if (g_engine.editmode || !inst) return;
  lua_newtable(L);
  int n = 0;
  // Gathering finishes before anything runs, so scripts that change the tree cannot disturb the
  // walk.
  gather_any(L, inst, &n);
  run_list(L);
  lua_pop(L, 1);
}

int step_scripts(lua_State *L) {
  double dt = lua_tonumber(L, 1);
  lua_settop(L, 0);
  // -2 is Lua's LUA_NOREF: with no heartbeat signal referenced yet, the prelude gets nil in its
  // place.
  PreludeArg heartbeat = g_engine.svc.run && g_engine.svc.run->sig_heartbeat != -2 ? pre_ref(g_engine.svc.run->sig_heartbeat) : pre_nil();
  prelude_invoke(L, PRE_STEP, {pre_number(dt), pre_number(g_engine.time), heartbeat});
  return 0;
}

void engine_set_ref(lua_State *L, Instance *inst, int slot, Instance *target) {
  // Calling through a new C function gives the body its own stack frame, so the target sits at
  // index 3 whatever the caller has on its stack.
  lua_pushcfunction(L, set_ref_body);
  lua_pushlightuserdata(L, inst);
  lua_pushinteger(L, slot);
  inst_push(L, target);
  lua_call(L, 3, 0);
}

int engine_protected(lua_State *L, int (*body)(lua_State *), void *ud) {
  lua_pushcfunction(L, body);
  lua_pushlightuserdata(L, ud);
  if (lua_pcall(L, 1, 0, 0) == LUA_OK) return 1;
  // Null when the error value is neither a string nor a number, hence the fallback text. The pop
  // comes after con_add because msg points into the value on the stack.
  const char *msg = lua_tostring(L, -1);
  con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
  lua_pop(L, 1);
  return 0;
}

void engine_fire(Instance *inst, const char *event, const PreludeArg *args, int nargs) {
  if (!g_engine.L || !inst) return;
  // A local is enough here, since engine_protected runs the body before it returns.
  TypedCall c = {inst, event, args, nargs};
  engine_protected(g_engine.L, s_fire, &c);
}

void engine_notify(Instance *inst, const char *key) {
  if (!g_engine.L || !inst) return;
  TypedCall c = {inst, key, nullptr, 0};
  engine_protected(g_engine.L, s_notify, &c);
}
