// pending.cpp - Stand-ins for what the simulation asks of code still to come: no limb has a
// script pose yet.
#include "instance.h"
#include "sim.h"

// Script poses are answered by the engine's humanoid functions; until they are built, no limb
// has a pose. A definition there takes the place of this one.
__attribute__((weak)) int engine_pose(Instance *, const char *, float *) { return 0; }
