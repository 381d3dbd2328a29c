// sim.h - What the engine calls in the simulation: the world step, the terrain and character
// spawning, and what the simulation's own parts share with the character code.
#pragma once

#include "engine.h"
#include "geom.h"    // Mat3
#include "terrain.h" // the terrain heightmap: load, free, reset, sync and the queries

// One physics step of dt seconds with the frame's input; ends with engine_after_physics.
void physics_step(float dt, EngineInput input);

// Set by the script function respawn; the next physics step respawns the local character.
extern int g_respawn_request;
// The Z of the play plane of a 2D game, set at every spawn.
extern float plane_z_;

// Nanoseconds the local character took in the last step (set while g_sim.timing.on is set).
extern int64_t g_sim_char_ns;

// Spawns the local character.
void character_spawn();
// g_last_spawn (engine.h): the spawn point chosen by the last spawn, held by the spawning code.

// ---- The character code's share of the step ----
// Moves the local character through the frame's parts (after the assemblies moved).
void update_character(Instance **parts, int n, float dt, EngineInput *input);
// 1 when part is the local character's model or lies below it.
int phys_in_char(const Instance *part);
// 1 when part lies in the vehicle model of the VehicleSeat the local character sits in.
int phys_in_vehicle(const Instance *part);
// The vehicle model phys_in_vehicle tests against, or NULL when the character sits in no
// VehicleSeat.
Instance *phys_vehicle_model();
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

// ---- Instances the simulation keeps across frames ----
// Keeps inst alive for the simulation's own records (on = 1) or lets one such hold go (on = 0).
// Holds are counted apart from the engine's pin set, so two records holding the same part never
// release each other's hold. Nothing for NULL or without a script state.
void sim_keep(Instance *inst, int on);
// The same, answering 1 when the hold was taken or let go, 0 when it could not be (out of memory,
// or inst is being finalised): a record must not keep an instance it could not hold.
int sim_keep_try(Instance *inst, int on);
// Forgets the NPC records, ragdolls and the rig and releases g_sim (engine shutdown: their
// instances are gone).
void sim_reset();

// ---- Non-player humanoids as the character renderer sees them ----
// One drawn NPC of the last step: its model, Humanoid and root part, where its root is, its
// facing and walk and air weights; needs_body = 1 when it has no body parts of its own.
struct NpcView {
  Instance *model, *humanoid, *root;
  float position[3];
  float yaw, walk_phase, walk_blend, air_blend;
  int32_t alive, needs_body;
};
// The views of the last step (valid until the next step or rebuild); returns their count.
int engine_npcs(const NpcView **views);
// Rebuilds the views from World without simulating (the studio's edit view).
void engine_npc_views_still();

// ---- Limbs, rigs, accessories and held tools ----
// Places every Accessory and Hat of model at its body attachment for a body at position facing yaw.
void engine_place_accessories(Instance *model, const float position[3], float yaw);
// Puts the tool's Handle at the grip frame and carries the tool's other parts with it.
void engine_hold_tool(Instance *tool, const float grip_pos[3], const Mat3 *grip_rot);
// Starts a new rig for the local character's model (empties the entries).
void engine_char_rig_reset(Instance *model);
// Adds a part carried rigidly with the local character, offset and rotation in the body frame;
// ignored once the rig is full (256 entries).
void engine_char_rig_add(Instance *part, const float offset[3], const Mat3 *rot);
// 1 when the local character has a body of its own to pose (rig entries or limb parts).
int engine_char_part_body();
// A script pose (x, y, z degrees and a weight) of the limb named limb of model: 1 and out filled,
// or 0. Answered by the engine's humanoid functions.
int engine_pose(Instance *inst, const char *limb, float out[4]);

// ---- Ragdolls ----
// Steps the ragdoll of a dead six-part body and places its parts: 1 when it did, 0 when the model
// has no Torso part or no record is free. vel (the velocity at death) starts a new ragdoll.
int ragdoll_step(Instance *model, Instance *root, const float vel[3], float dt);

// ---- Path finding ----
struct PathParams {
  float radius, height; // agent size: obstacles grow by radius, height of clearance needed
  int32_t can_jump;
  float spacing; // waypoint spacing; 0.5 or less inserts none
};
struct PathPoint {
  float x, y, z;
  int32_t jump; // 1 when the agent jumps to reach this point
};
enum { PATH_OK = 0, PATH_NO_START = 3, PATH_NO_GOAL = 4, PATH_NO_PATH = 5 };
// A walking route from start to goal through World: writes at most max_points points to out and
// their number to *count; returns PATH_*. Out of memory answers PATH_NO_PATH with a console error.
int path_compute(const float start[3], const float goal[3], const PathParams *params, PathPoint *out,
                 int max_points, int *count);
// Frees the storage the path finder keeps between calls (engine shutdown, tests).
void path_release();
