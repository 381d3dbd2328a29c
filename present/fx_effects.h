// fx_effects.h - The visual effects of the world: the particle pools of ParticleEmitters, Fire,
// Smoke, Sparkles and explosions, the two frame entry points that drive every effect, and the
// small drawing routines all effects share.
//
// Contents: the particle and emitter records (Particle, EmitterRecord) and the one state record
// of the effects (FxeState g_fxe: the emitter table, the two explosion pools, effects time and
// this frame's camera basis); the frame entry points (fxe_update, then fxe_draw, once a frame
// inside 3D mode; fxe_command for the scripts' effect commands; fxe_shutdown once); the shared
// routines (scene light, colour packing, quads, anchors) and the emitter routines the fixed
// looks and effect commands build on. Everything here runs on the game thread.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;

// ---- Particles and emitter records ----

// One living particle: a plain record of floats. A new particle is all zeros. The six look
// fields (color0 .. alpha1) are used by the fixed looks and bursts only; a ParticleEmitter's
// particles take their look from the emitter's sequences when drawn and keep them zero.
struct Particle {
  float position[3]; // world position, studs
  float velocity[3]; // studs per second
  float age;         // seconds since birth
  float lifetime;    // seconds; the particle dies when age reaches it
  float rotation;    // degrees, turn of the quad about its view axis
  float rotSpeed;    // degrees per second
  float color0[3];   // colour at birth, 0..1
  float color1[3];   // colour at death
  float size0;       // quad size at birth, studs
  float size1;       // quad size at death
  float alpha0;      // opacity at birth, 0..1
  float alpha1;      // opacity at death
};

// What an emitter record emits and how its particles step and draw.
enum FxeKind { FXE_EMITTER = 0, FXE_FIRE = 1, FXE_SMOKE = 2, FXE_SPARKLES = 3, FXE_BURST = 4 };

// The most particles one record holds, and the most its rate spawns in one frame.
constexpr int32_t FXE_POOL_MAX = 4000, FXE_SPAWN_MAX = 200;

// One emitter instance's particles, found again each frame by the instance's serial id; also
// the two explosion pools, which belong to no instance.
struct EmitterRecord {
  int32_t key;         // serial id of the emitter instance
  Instance *inst;      // the instance met in this frame's list; not owned, valid for the frame only
  int32_t kind;        // FxeKind
  int32_t seen;        // 1 when the instance was in this frame's emitters list
  int32_t additive;    // 1: additive blending, unsorted; 0: alpha-blended, sorted back to front
  float carry;         // the fraction of a particle owed to the next frame
  Particle *particles; // growable array, owned by the record
  int32_t count;       // living particles
  int32_t cap;         // allocated particles
  float lastPos[3];    // anchor position at the previous LockedToPart update
  float lastRot[9];    // anchor rotation (row-major 3x3) at that update
  int32_t hasLast;     // lastPos and lastRot are valid
};

// The state of the visual effects; zero at start, returned to zero by fxe_shutdown.
struct FxeState {
  EmitterRecord *ems; // the emitter records: first allocation 16, then doubling
  int32_t nems;       // records in use
  int32_t capems;     // records allocated
  // The explosion pools: [0] sparks and flashes (additive), [1] the explosion smoke
  // (alpha-blended). Their kind and blend flag are set by each explosion.
  EmitterRecord loose[2];
  float now;          // effects time in seconds: starts at 0, grows by every update's dt
  // This frame's camera position and unit basis, set at the start of fxe_draw and read by
  // every effect's drawing.
  float camPos[3], camFwd[3], camRight[3], camUp[3];
};

extern FxeState g_fxe;

// ---- Frame entry points ----

// Advances every visual effect by dt seconds: effects time, the emitter pass over this frame's
// emitters list (spawning, LockedToPart, stepping), retirement of records whose instance left
// the list, the explosion pools. The camera is not used. Can't fail; nothing is reported.
void fxe_update(Camera3D camera, float dt);

// Draws every visual effect seen from camera, inside 3D mode: particles without depth writes,
// each record as one batch (alpha-blended records back to front, additive ones unsorted).
void fxe_draw(Camera3D camera);

// One effect command a script queued ("explode", "emit", "clear") for inst, with its number.
void fxe_command(Instance *inst, const char *text, double value);

// Frees every emitter record's particles and the record table, and both explosion pools; the
// whole state returns to zero except effects time. Records are made again by the next update.
void fxe_shutdown();

// ---- Shared drawing routines ----

// The scene brightness factor from g_wl: (sun r + g + b) / 3 x 0.7 + (ambient r + g + b) / 3,
// limited to 0.05 .. 1.
float world_light();

// Packs a colour (0..1 per channel) red in the lowest byte, alpha in the highest. A channel is 0
// when x x 255 < 0 (or not a number), else truncate(min(x x 255, 255)).
uint32_t rgba(float r, float g, float b, float a);

// Sets the colour and emits one quad into the open quads batch: centre - a + b with texture
// coordinates (0, 0), centre - a - b (0, 1), centre + a - b (1, 1), centre + a + b (1, 0).
void quad(const float centre[3], const float a[3], const float b[3], uint32_t colour);

// The base a fixed look emits from: the world point of inst (fx_world_point) into pos and a
// half-width, min(Size.x, Size.z) / 2 for a part, 0.5 for another anchor; pos (0, 0, 0) and 0
// when inst has no world point.
float part_top(Instance *inst, float pos[3]);

// ---- Emitter routines (the fixed looks and the effect commands build on them) ----

// The record whose key is inst's serial id, else a new zeroed record with that key appended to
// the table. Null when the table cannot grow (the emitter then shows nothing this frame). The
// pointer is valid until the next call that may add or retire records.
EmitterRecord *find_emitter(Instance *inst);

// A new zeroed particle appended to rec, or null when rec already holds FXE_POOL_MAX particles
// or its array cannot grow. Every spawning loop stops at the first null.
Particle *new_particle(EmitterRecord *rec);

// Emits n ParticleEmitter particles of inst into rec from the shape of inst's parent, drawing
// the random numbers in their fixed order. Nothing without a parent that has a world point, or
// for n <= 0; stops early when the pool is full.
void spawn_emitter(EmitterRecord *rec, Instance *inst, int n);

// Ages, retires and moves rec's particles by dt seconds. inst is the ParticleEmitter whose
// Acceleration and Drag apply (kind 0 only), or null. A particle whose position is no longer
// finite dies.
void step_particles(EmitterRecord *rec, float dt, Instance *inst);

// Draws rec's particles as one batch; nothing when it has none.
void draw_emitter(EmitterRecord *rec);

// ---- Test seams ----

// While on, every growth of the emitter table or of a particle array fails, as when memory runs
// out.
void fxe_test_refuse_growth(int on);
