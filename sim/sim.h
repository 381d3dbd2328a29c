// sim.h - What the engine calls in the simulation: the world step, the terrain and character spawning.
#pragma once

#include "engine.h"
#include "terrain.h" // the terrain heightmap: load, free, reset, sync and the queries

// One physics step of dt seconds with the frame's input; ends with engine_after_physics.
void physics_step(float dt, EngineInput input);

// Spawns the local character.
void character_spawn();
