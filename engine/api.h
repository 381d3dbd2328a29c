// api.h - The engine functions for scripts, by area; api_register and api_reset call them in turn.
#pragma once

struct lua_State;

// Each sets its area's real functions into the table on top of the stack, over the stand-ins.
void api_open_query(lua_State *L);     // world queries, camera, humanoids, interface, notices
void api_open_online(lua_State *L);    // requests, WebSockets, permissions, saved data, links, sockets
void api_open_character(lua_State *L); // respawn and the player character
void api_open_path(lua_State *L);      // the path finder

// Each empties its area's state at engine shutdown (called in this order by api_reset).
void api_reset_online();
void api_reset_query();
