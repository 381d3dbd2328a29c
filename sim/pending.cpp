// pending.cpp - Stand-ins for the simulation until it is built: nothing moves and no character spawns.
#include "sim.h"

void physics_step(float, EngineInput) {
  // No simulation yet: nothing is queued and nothing falls, so the after-physics pass is empty.
  engine_after_physics(nullptr, 0);
}

void character_spawn() {}
