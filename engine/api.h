// api.h - The engine functions for scripts, by area; api_register and api_reset call them in turn.
#pragma once

struct lua_State;

// Sets the 72 engine functions for scripts into the table on top of the stack.
void api_register(lua_State *L);
// Empties the engine functions' state at engine shutdown, so the next game starts clean.
void api_reset();

// Each sets its area's functions into the table on top of the stack.
void api_open_query(lua_State *L);     // world queries, camera, humanoids, interface, notices
void api_open_online(lua_State *L);    // requests, WebSockets, permissions, saved data, links, sockets
void api_open_character(lua_State *L); // respawn and the player character
void api_open_path(lua_State *L);      // the path finder

// Each empties its area's state at engine shutdown (called in this order by api_reset).
void api_reset_online();
void api_reset_query();

// The presentation's command queue of the frame (released at the start of each frame).
void engine_cmds_done();
// Permissions and saved data.
void perms_setup(int mode, const char *owner, const char *name);
void perms_load();
void perms_save_flush(int force);
// Whether a local character was spawned before (cleared by shutdown).
void engine_spawned_reset();
// Natives of the player character for the prelude.
int l_newPlayer(lua_State *L);
int l_dress(lua_State *L);
int l_skinLength(lua_State *L);
