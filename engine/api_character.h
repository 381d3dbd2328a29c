// api_character.h - The player and the character for scripts: players, looks, respawning, the last
// spawn and being kicked (api_character.cpp, avatar.cpp).
#pragma once

struct lua_State;

// Empties the kick text, the respawn request and the last spawn at engine shutdown. Can't fail.
void api_reset_character();

// ---- Natives (avatar.cpp) ----
int l_newPlayer(lua_State *L);   // newPlayer(name [, userId, displayName]) -> a Player under Players
int l_dress(lua_State *L);       // dress(model, look): dresses a character from a 34-byte look
int l_skinLength(lua_State *L);  // skinLength(instance, name) -> an animation's length, or nothing

// ---- Natives (api_character.cpp) ----
int l_respawn(lua_State *L);     // respawn(): the next physics step makes the local character again
int l_lastSpawn(lua_State *L);   // lastSpawn() -> the SpawnLocation last spawned at, or nil
int l_kick(lua_State *L);        // kick(text): the local player was disconnected with text
