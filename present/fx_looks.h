// fx_looks.h - The fixed looks of Fire, Smoke and Sparkles, the explosion burst and the effect
// commands scripts queue for the presentation ("explode", "emit", "clear").
//
// Fire, Smoke and Sparkles have only a few properties: each particle is born with its own start
// and end colour, size and opacity, which the particle drawing blends over its life. The emitter
// pass calls fxe_look_emit with the number of particles due this frame; the front end hands each
// queued effect command to fxe_command. Everything here runs on the game thread.
#pragma once

struct EmitterRecord;
struct Instance;

// Emits n particles of the record's fixed look (kind 1 Fire, 2 Smoke, 3 Sparkles) from the
// instance's parent into the record's pool. A full pool cuts the loop short; any other kind, or
// n <= 0, emits nothing. A parent without a world point puts the particles at the world origin.
void fxe_look_emit(EmitterRecord *rec, Instance *inst, int n);

// Runs one effect command on its target: "explode" throws an explosion burst of radius value
// (even for a destroyed target; nothing without a Position or with Visible false), "emit" emits
// value particles from a ParticleEmitter at once, enabled or not, "clear" empties a
// ParticleEmitter's particles. Anything else, and "emit" or "clear" on a destroyed target, does
// nothing. Can't fail.
void fxe_command(Instance *inst, const char *text, double value);

// How an "explode" number x sizes the burst: the radius (0.5 below 0.5, else up to 60) and the
// spark and smoke counts (30 and 10 up to radius 3, then radius x 10 sparks up to 160 and a
// third as many puffs). A NaN number counts as 0.
struct FxBurstSize {
  float radius;
  int sparks, smoke;
};
FxBurstSize fxe_burst_size(double x);

// How many particles an "emit" number asks for: 0..4000, truncated; NaN and negatives give 0.
int fxe_emit_count(double x);
