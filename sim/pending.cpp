// pending.cpp - Stand-ins for the simulation until it is built: nothing moves and there is no terrain.
#include "sim.h"

void physics_step(float, EngineInput) {
  // No simulation yet: nothing is queued and nothing falls, so the after-physics pass is empty.
  engine_after_physics(nullptr, 0);
}

void terrain_free() {}
int terrain_sync() { return 0; }
int terrain_load(const char *) { return 0; } // the start-up warns that the terrain is missing
void terrain_reset() {}
int terrain_height(float, float, float *) { return 0; }
const char *terrain_material_name(float, float) { return nullptr; }
int terrain_water_at(float, float, float *) { return 0; }

void character_spawn() {}
