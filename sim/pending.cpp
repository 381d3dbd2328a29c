// pending.cpp - Stand-ins for the humanoid code still to come: the non-player humanoids, the
// rig and the ragdolls do nothing yet, so no assembly is held by them.
#include <cstddef>

#include "body.h"
#include "character.h"
#include "instance.h"
#include "sim.h"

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

// The rig and accessory placing come with the limb poser; until then a character carries no
// extra parts and its accessories stay where they were made.
void engine_char_rig_reset(Instance *) {}
void engine_char_rig_add(Instance *, const float *, const Mat3 *) {}
void engine_place_accessories(Instance *, const float *, float) {}
