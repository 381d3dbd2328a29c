// sim.h - What the engine calls in the simulation: the world step, the terrain and character spawning.
#pragma once

#include "engine.h"

// One physics step of dt seconds with the frame's input; ends with engine_after_physics.
void physics_step(float dt, EngineInput input);

// The terrain heightmap.
void terrain_free();
int terrain_sync();
int terrain_load(const char *path); // 1 when loaded, 0 when missing or damaged
void terrain_reset();
int terrain_height(float x, float z, float *h);
const char *terrain_material_name(float x, float z); // NULL where there is no terrain
int terrain_water_at(float x, float z, float *level);

// Spawns the local character.
void character_spawn();
