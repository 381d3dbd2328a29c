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

// Pushes the native table handed to the prelude's setup, with its fields in their fixed order;
// types is the index of the table engine_open_types made (the engine functions are added
// afterwards by api_register).
void engine_push_native_table(lua_State *L, int types, const char *runtime_dir);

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
