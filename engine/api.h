// api.h - The engine functions' state: opening and resetting each area once, and the anchor table
// that keeps the instances native code holds alive.
#pragma once

#include <cstddef>

#include "lua.h"

// ---- The whole ----

// Opens every area's state for a new script state (the anchor table, the queues, the web policy).
// Called once per state, after its native table is built. Raises only memory errors.
void api_open(lua_State *L);
// Empties every area's state at engine shutdown, so the next game starts clean. Can't fail.
void api_reset();

// ---- Each area, in the order api_open and api_reset call them ----

void api_open_anchors(lua_State *L); // a new anchor table in L's registry
void api_open_humanoid();            // no script poses yet
void api_open_interface();           // no queued commands, no focused box
void api_open_online(lua_State *L);  // web.fetch's permission and address rules
void api_reset_online();             // sockets, look-ups, WebSockets, saved data, requests
void api_reset_anchors();            // forgets the anchor table (its state is closed by now)
void api_reset_humanoid();           // the pose table and the local character's MoveTo
void api_reset_interface();          // HUD switches, mouse, focus, commands and notices
void api_reset_character();          // kick text, respawn request and last spawn

// ---- The anchor table ----
// The instances native code holds for the interface and humanoid natives live in one table of the
// script state: the queued commands' instances at 1..n, and the focused box and the MoveTo part by
// name. A table of our own rather than the shared pinned set, so that letting our holds go never
// releases a pin that someone else made.

// The state the anchor table (and the pose table) belong to; NULL when none.
lua_State *api_anchor_state();
// Whether the engine's current state g_engine.L owns a live anchor table.
bool api_anchors_live();
// Pushes the anchor table and answers its type (LUA_TTABLE when live).
int api_anchor_push(lua_State *L);
// Sets anchor[key] (an integer key when key is NULL) to the value on top of the stack, popping it.
void api_anchor_set(lua_State *L, const char *key, lua_Integer index);

// ---- Helpers of the area files ----

// Copies len bytes of src into dst (cap bytes), cut to cap - 1 and ended by a zero. Can't fail.
void api_copy_cut(char *dst, size_t cap, const char *src, size_t len);
// A native's soft failure: pushes nil and msg and answers 2, the count of values it pushed.
int api_fail(lua_State *L, const char *msg);
// The property id of name, interned on first use and kept in *cache (start it at -1).
int api_prop_id(int *cache, const char *name);
