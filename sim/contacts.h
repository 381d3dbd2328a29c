// contacts.h - Assembly contacts: the push-out, landing, friction, wheel-drive, terrain and water
// pass of the assembly step.
#pragma once

#include <cstdint>
#include <vector>

#include "cellgrid.h"

// Resolves the contacts of every free assembly of the frame (the assembly records of body.h)
// with the frame's other collidable parts, then with the terrain and its water, for a step of
// dt seconds. Other free assemblies share each push; fixed and driven ones do not move; held
// assemblies and the local character's parts are passed through. Positions move through
// move_body; velocities change in the assembly records only. Fires no events, allocates
// nothing, can't fail.
void contact_pass(float dt);

// The boxes the contact pass left for every part of the frame (g_sim.frame.parts): part_aabb
// as the pass ended, in slot i's box (lo then hi) for part i. Non-null while they still hold: from the end
// of this step's pass until contact_boxes_forget (each step's start, and whoever moves parts
// after the pass); null when the pass did not make them (reference build, a skipped step).
const GridSlot *contact_boxes();
void contact_boxes_forget();

// The frame's parts after index `after` whose box as the contact pass left it meets lo..hi
// (faces touching count; a box that is not finite always does), ascending, in *out: every
// collidable part a plain loop over the frame's parts would find overlapping lo..hi, and maybe
// some more. 1 while contact_boxes holds; 0 otherwise or when the box spans too many cells, and the
// caller then loops over the parts itself.
int contact_grid_query(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out);
// The same over every part of the frame, collidable or not: each part after `after` whose box
// as the contact pass left it meets lo..hi, and maybe some more, ascending.
int contact_grid_query_all(const float lo[3], const float hi[3], int32_t after, std::vector<int32_t> *out);
