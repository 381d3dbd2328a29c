// avatar.h - The local player's character and look: making and dressing the character model,
// and the player's identity from the profile (avatar.cpp).
#pragma once

struct lua_State;
struct Instance;

// engine_make_character (re)makes the model, raising script errors; engine_respawn_character
// does the same in a protected call and logs a failure.
void engine_make_character(lua_State *L);
void engine_respawn_character();
// Dresses model from a 34-byte look (nothing when an argument is missing or len is below 34).
void engine_dress(lua_State *L, Instance *model, const unsigned char *data, int len);
// Reads the player's profile (vek_profile.txt in the per-user folder) into name and display (40
// bytes each, emptied first) and hands a look it holds to mp_set_avatar. 1 when the user name
// passes the name rules; else the name is emptied and 0 (also without a profile).
int engine_read_identity(char *name, char *display);
// Forgets that a local character was spawned, and the character and spawn state (shutdown).
void engine_spawned_reset();
