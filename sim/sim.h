// sim.h - What the engine calls in the simulation: the world step, the terrain and character
// spawning, and what the simulation's own parts share with the character code.
#pragma once

#include "engine.h"
#include "terrain.h" // the terrain heightmap: load, free, reset, sync and the queries

// One physics step of dt seconds with the frame's input; ends with engine_after_physics.
void physics_step(float dt, EngineInput input);

// Set by the script function respawn; the next physics step respawns the local character.
extern int g_respawn_request;
// The Z of the play plane of a 2D game, set at every spawn.
extern float plane_z_;

// Nanoseconds the local character took in the last step (set while g_sim_timing is on).
extern int64_t g_sim_char_ns;

// Spawns the local character.
void character_spawn();
// The spawn point chosen by the last spawn (pinned while held), NULL when none.
extern Instance *g_last_spawn;

// ---- The character code's share of the step ----
// Moves the local character through the frame's parts (after the assemblies moved).
void update_character(Instance **parts, int n, float dt, EngineInput *input);
// 1 when part is the local character's model or lies below it.
int phys_in_char(const Instance *part);
// 1 when part lies in the vehicle model of the VehicleSeat the local character sits in.
int phys_in_vehicle(const Instance *part);
// The non-player humanoids' pass over the frame's Humanoids, once the assemblies are built.
void npc_pass(float dt);
// Poses the local character's rig (or ragdolls it when dead), once the NPCs are done.
void char_rig_step(float dt);
// Drops ragdoll records that were not stepped this step or whose model is gone.
void ragdoll_prune();

// ---- Non-player humanoids as scripts drive them ----
// Starts a MoveTo for a Humanoid that is not the local one (creates its record).
void engine_npc_move_to(Instance *humanoid, const float target[3], Instance *part);
// Sets the walk direction of a non-player Humanoid and stops its MoveTo (creates its record).
void engine_npc_move(Instance *humanoid, const float dir[3]);
// 1 and the velocity and grounded flag of a non-player Humanoid that has a record, else 0.
int engine_npc_motion(Instance *humanoid, float vel[3], int *grounded);
// Drives a non-player Humanoid from outside (a remote player's puppet); creates its record.
void engine_npc_remote(Instance *humanoid, const float vel[3], float yaw, int grounded);
