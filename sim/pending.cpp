// pending.cpp - Stand-ins for the character code until it is built: the local character, the
// non-player humanoids, the rig and the ragdolls do nothing yet, so no assembly is held by them.
#include <cstring>

#include "body.h"
#include "instance.h"
#include "sim.h"

// Spawning comes with the character code; until then no character appears.
void character_spawn() {}

// The character controller comes with the character code; until then the character stands
// still and touches nothing.
void update_character(Instance **, int, float, EngineInput *) {}

// The NPC pass comes with the character code; until then Humanoids are filed but not moved.
void npc_pass(float) {}

// Non-player humanoids come with the NPC code; until then requests are dropped and no
// Humanoid has a record.
void engine_npc_move_to(Instance *, const float *, Instance *) {}
void engine_npc_move(Instance *, const float *) {}
int engine_npc_motion(Instance *, float *, int *) { return 0; }
void engine_npc_remote(Instance *, const float *, float, int) {}

// Rig posing comes with the character code; until then nothing is posed or held.
void char_rig_step(float) {}

// Ragdolls come with the character code; until then there are no records to drop.
void ragdoll_prune() {}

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
