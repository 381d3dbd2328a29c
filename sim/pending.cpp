// pending.cpp - Stand-ins for the character code until it is built: the local character does
// nothing yet, and no limb has a script pose.
#include <cstring>

#include "body.h"
#include "instance.h"
#include "sim.h"

// Spawning comes with the character code; until then no character appears.
void character_spawn() {}

// The character controller comes with the character code; until then the character stands
// still and touches nothing.
void update_character(Instance **, int, float, EngineInput *) {}

// Script poses are answered by the engine's humanoid functions; until they are built, no limb
// has a pose. A definition there takes the place of this one.
__attribute__((weak)) int engine_pose(Instance *, const char *, float *) { return 0; }

// These two are the character controller's own tests, kept here until that file exists.
int phys_in_char(const Instance *part) {
  if (!g_char.model) return 0;
  for (const Instance *p = part; p; p = p->parent)
    if (p == g_char.model) return 1;
  return 0;
}

int phys_in_vehicle(const Instance *part) {
  const Instance *seat = g_char.seat;
  if (!seat || !seat->class_name || !inst_isa(seat, "VehicleSeat")) return 0;
  // The vehicle root: the seat raised through consecutive Model parents, stopping below World.
  const Instance *root = seat;
  while (root->parent && root->parent != g_workspace && root->parent->class_name &&
         !strcmp(root->parent->class_name, "Model"))
    root = root->parent;
  for (const Instance *p = part; p; p = p->parent)
    if (p == root) return 1;
  return 0;
}
