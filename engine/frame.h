// frame.h - One engine frame: the program's input, the step, and what the step fires after the
// physics (frame.cpp).
//
// engine_step is the frame, read top to bottom: the last frame's commands are done, the scripts
// run their step, the local character respawns when due, the world steps, the game hears what
// happened in the step, saved data goes to disk and the profiler takes the frame's times.
#pragma once

#include <cstdint>

struct Instance;
struct SimEvents;

// The frame's input, set by the program before each step.
struct EngineInput {
  float move_x, move_z; // -1..1
  float throttle, steer; // -1..1
  int32_t jump;          // 1: a jump is requested
};

// Sets the input of the next steps (NULL: nothing changes).
void engine_setinput(const EngineInput *input);
// One frame of dt seconds (at most 0.1 is stepped). Nothing without a running game.
void engine_step(double dt);
// The parts under World, depth first, parent before children, without the local character's root;
// the list stays valid until the next call. Answers their count.
int engine_collect_parts(Instance ***parts);
// Spawns the local character: the simulation picks the spawn point, the engine (re)makes the
// model (scripts run, a failure is logged), the simulation places it.
void engine_spawn_character();
// Before a physics step of dt: respawns the local character when a script asked or its respawn
// time ran out (engine_spawn_character). Nothing on a dedicated server.
void engine_respawn_due(float dt);
// Fires what a physics step returned (sim.h): destroys the fallen parts, then fires the touches
// and deaths as one batch, applies the seat change and fires the humanoid events and Changed
// notices, each callback under its own protected call. Nothing without a script state.
void engine_after_physics(const SimEvents *events);
// Frees the part list (shutdown).
void engine_frame_reset();
