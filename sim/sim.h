// sim.h - What the engine calls in the simulation: the world step and what it returns, the
// terrain and character spawning, and what the simulation's own parts share with the character
// code.
#pragma once

#include "frame.h"
#include "geom.h"    // Mat3
#include "terrain.h" // the terrain heightmap: load, free, reset, sync and the queries

// ---- What one step returns ----
// Everything a step wants the game to hear about, in the order it happened within each kind.
// The engine fires them after the step (fallen parts destroyed, then touches and deaths as one
// batch, the seat change, the humanoid events, the Changed notices); the simulation never calls
// back into scripts. Each list has a fixed room: what does not fit is dropped silently.
enum {
  SIM_MAX_TOUCH = 256,   // touches of a step
  SIM_MAX_DIED = 8,      // humanoids that died in a step
  SIM_MAX_EVENTS = 64,   // humanoid events of a step
  SIM_MAX_CHANGED = 32,  // Changed notices of a step
  SIM_MAX_FALLEN = 64,   // parts that fell out of the world in a step
};

// A humanoid event. Its arguments by kind: STATE_CHANGED the old and new HumanoidStateType
// items (from, to); JUMPING, FREE_FALLING and MOVE_TO_FINISHED a flag (value 0 or 1: jumped,
// started falling or landed, reached or gave up); CLIMBING and RUNNING a speed (value).
enum SimEventKind : int32_t {
  SIM_EV_STATE_CHANGED,
  SIM_EV_JUMPING,
  SIM_EV_FREE_FALLING,
  SIM_EV_CLIMBING,
  SIM_EV_MOVE_TO_FINISHED,
  SIM_EV_RUNNING,
};
struct SimEvent {
  Instance *humanoid;
  SimEventKind kind;
  int32_t from, to; // HumanoidStateType values (STATE_CHANGED)
  double value;     // the flag or the speed
};
struct SimTouch {
  Instance *part, *other; // part's Touched fires with other
};
struct SimChange {
  Instance *inst;
  const char *prop; // the property's name (static text)
};
struct SimEvents {
  SimTouch touches[SIM_MAX_TOUCH];
  int32_t ntouches;
  Instance *died[SIM_MAX_DIED]; // Humanoids whose Died fires
  int32_t ndied;
  int32_t seat_request;         // 1: the local character changes seat (to seat_wanted)
  Instance *seat_wanted;        // the seat it sits in, or NULL to leave its seat
  SimEvent events[SIM_MAX_EVENTS];
  int32_t nevents;
  SimChange changes[SIM_MAX_CHANGED];
  int32_t nchanges;
  Instance *fallen[SIM_MAX_FALLEN]; // parts below the world's floor (Y < -500), to destroy
  int32_t nfallen;
};

// One physics step of dt seconds with the frame's input. Returns what happened during it; the
// record is the step's own and holds until the next step starts. Never fails.
const SimEvents *physics_step(float dt, EngineInput input);

// Recording into ev (the step's record, or one a test builds). Each drops silently what does
// not fit, and what nobody can hear: a touch of a part without a Touched signal, a death of a
// humanoid without a Died signal, a Changed notice of an instance no script watches.
void sim_ev_touch(SimEvents *ev, Instance *part, Instance *other);
void sim_ev_died(SimEvents *ev, Instance *humanoid);
void sim_ev_event(SimEvents *ev, Instance *humanoid, SimEventKind kind, double value);
void sim_ev_state(SimEvents *ev, Instance *humanoid, int32_t from, int32_t to);
void sim_ev_changed(SimEvents *ev, Instance *inst, const char *prop);
// Asks for the local character to sit in seat (NULL: leave its seat); the last request of a
// step wins.
void sim_ev_seat(SimEvents *ev, Instance *seat);
// The record of the step that runs is g_sim.events (simstate.h); the Z of a 2D game's play
// plane is g_sim.plane.z, set at every spawn; the time the local character took in the last
// step is g_sim.timing.char_ns.

// ---- Spawning the local character (the engine makes its model in between) ----
// 1 when a script asked for a respawn (the request is taken); 0 on a dedicated server, which
// keeps the request.
int sim_respawn_requested();
// Counts a dead local character's respawn time down by dt: 1 when it ran out and the character
// respawns now. 0 while alive and on a dedicated server.
int sim_respawn_countdown(float dt);
// Before the model is made: forgets the ground and picks and holds the spawn point.
void sim_spawn_choose();
// After the model is made: places the character above the chosen point (or the origin), on the
// terrain; without a root part the character stays dead and retries in 3 seconds.
void sim_spawn_place();
// g_engine.last_spawn (state.h): the spawn point chosen by the last spawn, held by the spawning
// code.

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
void sim_npc_move_to(Instance *humanoid, const float target[3], Instance *part);
// Sets the walk direction of a non-player Humanoid and stops its MoveTo (creates its record).
void sim_npc_move(Instance *humanoid, const float dir[3]);
// 1 and the velocity and grounded flag of a non-player Humanoid that has a record, else 0.
int sim_npc_motion(Instance *humanoid, float vel[3], int *grounded);
// Drives a non-player Humanoid from outside (a remote player's puppet); creates its record.
void sim_npc_remote(Instance *humanoid, const float vel[3], float yaw, int grounded);

// ---- Instances the simulation keeps across frames ----
// Keeps inst alive for the simulation's own records (on = 1) or lets one such hold go (on = 0),
// through the engine's counted holds (inst_hold). Answers 1 when the hold was taken or let go,
// 0 when it could not be (out of memory, or inst is being finalised; a failed hold is reported
// on the console): a record must not keep an instance it could not hold.
int sim_keep(Instance *inst, int on);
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
int sim_npcs(const NpcView **views);
// Rebuilds the views from World without simulating (the studio's edit view).
void sim_npc_views_still();

// ---- Limbs, rigs, accessories and held tools ----
// Places every Accessory and Hat of model at its body attachment for a body at position facing yaw.
void sim_place_accessories(Instance *model, const float position[3], float yaw);
// Puts the tool's Handle at the grip frame and carries the tool's other parts with it.
void sim_hold_tool(Instance *tool, const float grip_pos[3], const Mat3 *grip_rot);
// Starts a new rig for the local character's model (empties the entries).
void sim_char_rig_reset(Instance *model);
// Adds a part carried rigidly with the local character, offset and rotation in the body frame;
// ignored once the rig is full (256 entries).
void sim_char_rig_add(Instance *part, const float offset[3], const Mat3 *rot);
// 1 when the local character has a body of its own to pose (rig entries or limb parts).
int sim_char_part_body();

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
