// api_online.h - Multiplayer for scripts (api_online.cpp); api_open_online and api_reset_online
// are declared in api.h.
#pragma once

struct lua_State;

// ---- Natives ----
int l_mpRole(lua_State *L);      // mpRole() -> 0 alone, 1 hosting, 2 joined
int l_mpCode(lua_State *L);      // mpCode() -> the join code while hosting, else ""
int l_mpGuest(lua_State *L);     // mpGuest() -> whether this player plays as a guest
int l_mpSend(lua_State *L);      // mpSend(target, data) -> whether the message was queued
int l_mpKick(lua_State *L);      // mpKick(id, reason) -> true when hosting
int l_mpLeave(lua_State *L);     // mpLeave(): ends hosting or leaves the game
int l_mpJoinState(lua_State *L); // mpJoinState() -> state, reason when refused
int l_mpOnline(lua_State *L);    // mpOnline() -> listing state, address or message
int l_mpHost(lua_State *L);      // mpHost(list, max, public) -> join code, or nil and a message
int l_mpJoin(lua_State *L);      // mpJoin(codeOrAddress) -> true, or nil and a message
