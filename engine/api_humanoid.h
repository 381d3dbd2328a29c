// api_humanoid.h - Humanoids for scripts and the script poses the presentation reads
// (api_humanoid.cpp).
#pragma once

struct lua_State;
struct Instance;

// ---- Shared with the presentation ----

extern int ref_poses; // registry reference of the pose table scripts gave; -2 when none

// Script poses. engine_pose answers 1 and four numbers (x, y, z, weight) when the pose table
// holds a table for inst with a table field named limb; engine_skin_track answers 1 when it
// holds a "__skin" table: its name (text in a buffer the next call reuses), time and weight.
// Both answer 0 without a script state, a pose table or such an entry. Never raise.
int engine_pose(Instance *inst, const char *limb, float out[4]);
int engine_skin_track(Instance *inst, const char **name, float *time, float *weight);

// ---- Natives ----
int l_humanoidMoveTo(lua_State *L); // humanoidMoveTo(humanoid, target [, part])
int l_humanoidMove(lua_State *L);   // humanoidMove(humanoid, direction [, relative])
int l_humanoidState(lua_State *L);  // humanoidState(humanoid) -> "Running", "Jumping", "Dead" ...
int l_humanoidMotion(lua_State *L); // humanoidMotion(humanoid) -> speed, vertical speed, grounded
int l_npcRemote(lua_State *L);      // npcRemote(humanoid, vector, number, flag)
int l_setPoses(lua_State *L);       // setPoses(table): the pose table the presentation reads
