// humanoid.h - What the NPC pass, the limb posing and the ragdolls share inside the simulation.
#pragma once

#include <cstdint>

#include "geom.h"

struct Instance;

// The six classic body parts, in the order posing and ragdolls visit them.
constexpr const char *LIMB_NAMES[6] = {"Torso", "Head", "Right Arm", "Left Arm", "Right Leg", "Left Leg"};

// What posing reads of a humanoid: its model and root part, velocity, facing and weights.
struct PoseRecord {
  Instance *model, *root;
  float vel[3];
  float yaw, walk_phase, walk_blend, air_blend;
};

// The body rotation of a humanoid facing yaw radians (local -Z is its front), tipped by tilt
// degrees about its X axis.
void body_rotation(float tilt, float yaw, Mat3 *out);
// Poses the six limb parts of the record's model around its root part for a living (dead = 0)
// or lying (dead = 1) body and holds them for this step.
void pose_limbs(const PoseRecord *rec, int dead);
// The number of limb names that are direct children of model, are parts, and are not root.
int limb_count(const Instance *model, const Instance *root);
// Drops the ragdoll and rig records (engine shutdown).
void ragdoll_reset();
void rig_reset();
