// api_game.h - The running game for scripts: its files, its scripts, whether it runs (api_game.cpp).
#pragma once

struct lua_State;

// ---- Natives ----
int l_readGameFile(lua_State *L); // readGameFile(path) -> text of a file inside the game folder, or nothing
int l_runScripts(lua_State *L);   // runScripts(instance): runs the scripts in and below it (not while editing)
int l_isRunning(lua_State *L);    // isRunning() -> false while editing
