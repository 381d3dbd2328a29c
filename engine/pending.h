// pending.h - Engine functions whose real bodies come with later work; each answers "not built yet".
#pragma once

struct lua_State;

// The 72 engine functions for scripts. Until they exist each name is registered and raises
// "<name> is not built yet" when called.
void api_register(lua_State *L);
void api_reset();
// The presentation's command queue of the frame (released at the start of each frame).
void engine_cmds_done();
// Permissions and saved data.
void perms_setup(int mode, const char *owner, const char *name);
void perms_load();
void perms_save_flush(int force);
// Whether a local character was spawned before (cleared by shutdown).
void engine_spawned_reset();
// Natives of the player character: raise "not built yet".
int l_newPlayer(lua_State *L);
int l_dress(lua_State *L);
int l_skinLength(lua_State *L);
