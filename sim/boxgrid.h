// boxgrid.h - The humanoid passes' broad phase: every part's box for the pass and a hash grid
// over them, so the non-player humanoids and the ragdolls test only the parts near them.
#pragma once

#include <cstdint>
#include <vector>

// The boxes no longer hold (parts may have moved since): the next hbox_ensure makes them again.
// Called when the pass begins.
void hbox_begin();
// Makes every part's box (part_aabb) once per pass and brings the grid, kept from pass to
// pass, to them: only parts whose box changed are filed again.
void hbox_ensure();
// 1 once hbox_ensure ran in this pass.
int hbox_ready();
// Part i's box, lo then hi (hbox_ensure ran).
const float *hbox(int32_t i);
// Part i was moved or turned: its box is made again and every later query takes it.
void hbox_refresh(int32_t i);
// The parts after index `after` whose box may meet the box lo..hi (closed; bounds in double so a
// caller can widen a box without rounding it inward), in ascending order: a superset of those
// whose box meets it. 0 when the grid cannot serve the box (not finite, too large, reference
// build): the caller then tests every part after `after` itself, as the plain loop does.
int hbox_query(const double lo[3], const double hi[3], int32_t after, std::vector<int32_t> *out);
// Drops the grid and its boxes: the next pass makes them afresh. For whoever frees the parts
// the grid was made over (a test scene); the pass itself never needs it.
void hbox_forget();
