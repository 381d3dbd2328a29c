// scripthost.h - The script host: loading chunks, the native table, running scripts, protected bodies.
#pragma once

#include "prelude.h"

struct lua_State;
struct Instance;

// Loads a game file (through the game pack file system) as a chunk named "@path" with the mode
// ("t", "b" or "bt"). Returns the load status with the function or the message on the stack; an
// unreadable file gives "cannot open <path>" with LUA_ERRFILE.
int load_file_chunk(lua_State *L, const char *path, const char *mode);
// The same for a file of the local runtime folder: read from disk only, never from a game pack.
int load_local_chunk(lua_State *L, const char *path, const char *mode);

// Pushes the native table handed to the prelude's setup: the values game, world, Loop,
// runtimeDir and the type tables Instance, Vector3, Color3, BrickColor and Enum (taken from the
// table engine_open_types made, at index types), then every native of natives.h. Raises only
// memory errors.
void engine_push_native_table(lua_State *L, int types, const char *runtime_dir);

// ---- Natives: the console and the clock ----
int l_print(lua_State *L);    // print(...): a console line of every argument as text
int l_warn(lua_State *L);     // warn(...): the same as a warning
int l_errorOut(lua_State *L); // errorOut(...): the same as an error
int l_infoOut(lua_State *L);  // infoOut(...): the same as information
int l_time(lua_State *L);     // time() -> the game clock in seconds

// ---- Natives: script files ----
int l_loadFile(lua_State *L);   // loadFile(path [, mode]) -> the chunk, or nil and the message
int l_readScript(lua_State *L); // readScript(script) -> its source text, or nil and why
int l_setFile(lua_State *L);    // setFile(script, path): the source file a script runs


// Running scripts.
void run_script_inst(lua_State *L, Instance *script);
void run_list(lua_State *L); // the array on top of the stack
void gather_scripts(lua_State *L, Instance *root, int kind, int *n);
void gather_any(lua_State *L, Instance *inst, int *n);
void run_scripts_in(lua_State *L, Instance *inst);
int step_scripts(lua_State *L); // protected body of the frame: argument 1 is dt

// Stores target into an Instance-typed property slot of inst as a forced assignment would
// (keeping the refs table current). Unprotected: call it inside a protected call.
void engine_set_ref(lua_State *L, Instance *inst, int slot, Instance *target);

// Runs body under a protected call with the light userdata ud as its only argument; a failure
// becomes a level-2 console line. Returns 1 when the body returned.
int engine_protected(lua_State *L, int (*body)(lua_State *), void *ud);

// Typed calls into scripts for native code (all protected; errors go to the console; calls of
// other prelude entries are engine_call, prelude.h).
// Fires inst's event (the prelude's fireNamed) with up to ENGINE_FIRE_MAX values (more are
// dropped). Nothing for NULL inst or without an engine.
enum { ENGINE_FIRE_MAX = 14 };
void engine_fire(Instance *inst, const char *event, const PreludeArg *args, int nargs);
inline void engine_fire(Instance *inst, const char *event, std::initializer_list<PreludeArg> args = {}) {
  engine_fire(inst, event, args.begin(), (int)args.size());
}
// Reports a change of inst's property key (the prelude's changed) when a script watches inst.
void engine_notify(Instance *inst, const char *key);
