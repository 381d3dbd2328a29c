// contacts.h - Assembly contacts: the push-out, landing, friction, wheel-drive, terrain and water
// pass of the assembly step.
#pragma once

// Resolves the contacts of every free assembly of the frame (the assembly records of body.h)
// with the frame's other collidable parts, then with the terrain and its water, for a step of
// dt seconds. Other free assemblies share each push; fixed and driven ones do not move; held
// assemblies and the local character's parts are passed through. Positions move through
// move_body; velocities change in the assembly records only. Fires no events, allocates
// nothing, can't fail.
void assembly_contacts(float dt);

// Nonzero: the plain algorithms the fast ones must match exactly: the contact pass tests every
// member against every part, and the path finder runs its plainly written search. Starts as
// the VEK_SIM_REFERENCE build option says.
extern int g_sim_reference;
